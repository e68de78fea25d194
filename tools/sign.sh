#!/usr/bin/env bash
# Signs Windows programs and installer packages in place with Authenticode
# (SHA-256), using Debian's osslsigncode:
#   KEL_SIGN_PFX=key.pfx KEL_SIGN_PASSWORD_FILE=pass.txt tools/sign.sh FILE...
# KEL_SIGN_PFX names a PKCS#12 file with the code-signing key and its
# certificates; KEL_SIGN_PASSWORD_FILE a file holding its password, which
# osslsigncode reads itself (-readpass): the password is never on a command
# line, in the environment or printed. KEL_SIGN_TIMESTAMP_URL, when set, names
# an RFC 3161 time-stamp server whose stamp keeps the signature valid after
# the certificate expires; without it the signature holds only while the
# certificate does.
set -euo pipefail
die() { echo "sign: $*" >&2; exit 2; }
[ -n "${KEL_SIGN_PFX:-}" ] || die "KEL_SIGN_PFX names no key"
[ -r "$KEL_SIGN_PFX" ] || die "cannot read the key $KEL_SIGN_PFX"
[ -n "${KEL_SIGN_PASSWORD_FILE:-}" ] || die "KEL_SIGN_PASSWORD_FILE names no password file"
[ -r "$KEL_SIGN_PASSWORD_FILE" ] || die "cannot read the password file $KEL_SIGN_PASSWORD_FILE"
[ $# -gt 0 ] || die "no file to sign"
stamp=()
[ -z "${KEL_SIGN_TIMESTAMP_URL:-}" ] || stamp=(-ts "$KEL_SIGN_TIMESTAMP_URL")

for file in "$@"; do
    signed="$file.signed"
    # osslsigncode says "Succeeded" on success; on failure its words (never
    # the password) go to the user with the file's name.
    if ! said=$(osslsigncode sign -pkcs12 "$KEL_SIGN_PFX" -readpass "$KEL_SIGN_PASSWORD_FILE" \
                    -h sha256 -n kel "${stamp[@]}" -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        die "signing $file failed:"$'\n'"$said"
    fi
    mv "$signed" "$file"
done
