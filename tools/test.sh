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
# beside the Windows suite (their own device server, no display; they mostly
# wait on the line, a fifth of one processor in all) and their report follows
# the Windows one; the ctest arguments select among both (a selection that
# matches none of the one runs none of it).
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
native_pid=
stop_helpers() {
    [ ${#hog_pids[@]} -eq 0 ] || kill "${hog_pids[@]}" 2>/dev/null || true
    # A run cut short takes the native tests with it (ctest stops its tests).
    [ -z "$native_pid" ] || kill "$native_pid" 2>/dev/null || true
}
trap stop_helpers EXIT
for _ in $(seq 1 "$hogs"); do
    (while :; do :; done) &
    hog_pids+=($!)
done
[ "$hogs" -eq 0 ] || echo "test.sh: $hogs busy processes run beside the tests"
native_log=$build/native-tests.log
(cd "$native" && exec ctest --output-on-failure --no-tests=ignore "$@") >"$native_log" 2>&1 &
native_pid=$!
echo "test.sh: the native tests run beside the Windows suite; their report follows it ($native_log)"
windows_status=0
# Two at a time: a test that shares the desktop (tests/CMakeLists.txt) runs
# only beside one that keeps to its own devices and files.
ctest --output-on-failure -j2 "$@" || windows_status=$?
native_status=0
wait "$native_pid" || native_status=$?
native_pid=
echo "test.sh: the native tests (build/linux):"
cat "$native_log"
echo "test.sh: native tests exit $native_status, Windows tests exit $windows_status"
[ "$native_status" -eq 0 ] && [ "$windows_status" -eq 0 ]
