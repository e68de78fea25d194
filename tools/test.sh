#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds kel and runs every test.
#   tools/test.sh [ctest arguments...]
# KEL_BUILD_DIR names the build folder (default build/); two runs side by side
# also need their own KEL_DISPLAY_NUMBER and KEL_VDEVICE_PORT.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"

bash tools/setup.sh
# The product: 32-bit Windows programs in build/bin/.
build=${KEL_BUILD_DIR:-build}
bash tools/build.sh
# The tests run where Wine can run them: a 32-bit build where the kernel runs
# wine32, else a 64-bit build of the same sources on wine64.
source <(bash tools/wine_env.sh env "$build")
if [ "$KEL_TEST_ARCH" = win32 ]; then tests=$build; toolchain=cmake/mingw-i686.cmake
else tests=$build/win64; toolchain=cmake/mingw-x86_64.cmake; fi
cmake -S . -B "$tests" -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" -DKEL_BUILD_TESTS=ON \
      -DKEL_BUILD_ROOT="$root/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tests" -j"$(nproc)"
cd "$tests"
ctest --output-on-failure "$@"
