#!/usr/bin/env bash
# Builds the product and packs the release a Windows user downloads:
#   tools/package.sh                 -> dist/kel-VERSION-win32.zip
#   tools/package.sh --bin DIR --out DIR
#                                    packs the programs of DIR (built already)
# The zip holds kel.exe, kelcli.exe, the Korean user guide (사용설명서.txt), the
# README and SHA256SUMS; the same commit gives the same bytes (see
# tools/package_zip.py). KEL_BUILD_DIR names the build folder (default build/).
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
python3 tools/package_zip.py --bin "$bin" --out "$out"
