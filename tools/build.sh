#!/usr/bin/env bash
# Builds the product (kel.exe, kelcli.exe) for 32-bit Windows into build/bin/
# (KEL_BUILD_DIR/bin/ when that is set), and the native Linux kelcli into
# build/linux-release/bin/ with its Debian package beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${KEL_BUILD_DIR:-build}
# Times written into the packages (the Debian package's entries) are the
# commit's, not the build's: the same commit packs to the same bytes.
# (Outside a git checkout, without SOURCE_DATE_EPOCH given, they are the
# build's.)
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && commit_time=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
    export SOURCE_DATE_EPOCH=$commit_time
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DKEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"
release=$build/linux-release
cmake -S . -B "$release" -DKEL_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j"$(nproc)"
(cd "$release" && cpack -G DEB >/dev/null)
