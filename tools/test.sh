#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds kel and runs every test.
#   tools/test.sh [--busy N] [ctest arguments...]
# --busy N keeps N processes spinning on the processor for the whole run, so
# the suite is shown to hold on a loaded machine (the CI machine is shared).
# KEL_BUILD_DIR names the build folder (default build/). The tests' X display
# and device-server port are picked free and kept for the build folder
# (KEL_DISPLAY_NUMBER / KEL_VDEVICE_PORT choose them; a given one that another
# program holds stops the run at once, saying what holds it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"

hogs=0
if [ "${1:-}" = --busy ]; then hogs=${2:?--busy needs a count}; shift 2; fi

bash tools/setup.sh
build=${KEL_BUILD_DIR:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # absolute from here on; KEL_BUILD_DIR may be either
# Before building: the display and port, exported so that the test tree's
# configuration below hands them to every test and to the fixture.
picked=$(bash tools/wine_env.sh pick "$build" test)
eval "$picked"
export KEL_WINE_ENV=test
echo "test.sh: display :$KEL_DISPLAY_NUMBER, device server port $KEL_VDEVICE_PORT"
# The product: 32-bit Windows programs in build/bin/.
KEL_BUILD_DIR=$build bash tools/build.sh
# The native Linux kelcli and its tests, with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a folder of their own (build/linux). They run
# first, then the Windows suite; the ctest arguments select among both (a
# selection that matches none of the one runs none of it).
native=$build/linux
cmake -S . -B "$native" -DKEL_BUILD_TESTS=ON -DKEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$native" -j"$(nproc)"
# The tests run where Wine can run them: a 32-bit build where the kernel runs
# wine32, else a 64-bit build of the same sources on wine64. Either test tree
# has a folder of its own, so the product's release build stays as it is.
source <(bash tools/wine_env.sh env "$build" test)
if [ "$KEL_TEST_ARCH" = win32 ]; then tests=$build/win32; toolchain=cmake/mingw-i686.cmake
else tests=$build/win64; toolchain=cmake/mingw-x86_64.cmake; fi
cmake -S . -B "$tests" -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" -DKEL_BUILD_TESTS=ON \
      -DKEL_BUILD_ROOT="$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tests" -j"$(nproc)"
cd "$tests"
hog_pids=()
stop_hogs() { [ ${#hog_pids[@]} -eq 0 ] || kill "${hog_pids[@]}" 2>/dev/null || true; }
trap stop_hogs EXIT
for _ in $(seq 1 "$hogs"); do
    (while :; do :; done) &
    hog_pids+=($!)
done
[ "$hogs" -eq 0 ] || echo "test.sh: $hogs busy processes run beside the tests"
native_status=0
(cd "$native" && ctest --output-on-failure --no-tests=ignore "$@") || native_status=$?
windows_status=0
ctest --output-on-failure "$@" || windows_status=$?
[ "$native_status" -eq 0 ] && [ "$windows_status" -eq 0 ]
