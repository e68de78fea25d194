#!/usr/bin/env bash
# Builds the product and packs the release a Windows user downloads:
#   tools/package.sh                 -> dist/kel-VERSION-win32.zip
#                                       dist/kel-VERSION-win32.msi
#   tools/package.sh --bin DIR --out DIR
#                                    packs the programs of DIR (built already)
# The zip holds kel.exe, kelcli.exe, the Korean user guide (사용설명서.txt), the
# user README (README.txt, from docs/README-user.txt) with the pictures it
# names, the release notes (CHANGES.md) and SHA256SUMS; the
# MSI installs the same files (tools/kel.wxs). The same commit gives the same
# bytes (see tools/package_zip.py, tools/package_msi.py). KEL_BUILD_DIR names
# the build folder (default build/).
#
# Signed when KEL_SIGN_PFX names a code-signing key (tools/sign.sh: with
# KEL_SIGN_PASSWORD_FILE, and KEL_SIGN_TIMESTAMP_URL when set): the programs
# before they are packed (SHA256SUMS lists the signed programs), then the MSI.
# Prints the paths of the zip and the MSI.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bin="" out="$root/dist"
while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin=${2:?--bin needs a folder}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        *) echo "usage: tools/package.sh [--bin DIR] [--out DIR]" >&2; exit 2 ;;
    esac
done
if [ -z "$bin" ]; then
    bash tools/setup.sh >/dev/null
    bash tools/build.sh
    bin="${KEL_BUILD_DIR:-build}/bin"
fi

# The programs are signed as copies: the build's own stay as they were linked.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$bin/kel.exe" "$bin/kelcli.exe" "$stage/"
if [ -n "${KEL_SIGN_PFX:-}" ]; then
    bash tools/sign.sh "$stage/kel.exe" "$stage/kelcli.exe"
    [ -n "${KEL_SIGN_TIMESTAMP_URL:-}" ] || echo "package: signed without a time stamp (KEL_SIGN_TIMESTAMP_URL is not set)" >&2
else
    echo "package: the release is not signed (KEL_SIGN_PFX is not set)" >&2
fi
zip=$(python3 tools/package_zip.py --bin "$stage" --out "$out")
msi=$(python3 tools/package_msi.py --bin "$stage" --out "$out")
[ -z "${KEL_SIGN_PFX:-}" ] || bash tools/sign.sh "$msi"
echo "$zip"
echo "$msi"
