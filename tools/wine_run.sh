#!/usr/bin/env bash
# Runs a Windows program in a prefix of tools/wine_env.sh: wine_run.sh PROGRAM.exe ARGS...
# KEL_BUILD_ROOT names the build folder that holds the prefix (default: build/).
# The tests' prefix by default (ctest uses this as its emulator); with
# KEL_WINE_ENV=run, the run command's, where kel is open beside its device:
#   KEL_WINE_ENV=run bash tools/wine_run.sh kelcli.exe --list
# A bare kel.exe or kelcli.exe is the build this machine's Wine runs: the
# 32-bit product (build/bin/) where wine32 runs, else the 64-bit build of the
# same sources (build/win64/bin/; tools/run.sh and tools/test.sh build it).
here=$(cd "$(dirname "$0")" && pwd)
root=${KEL_BUILD_ROOT:-$here/../build}
mkdir -p "$root"
source <(bash "$here/wine_env.sh" env "$root")
program=$1
case "$program" in
    kel.exe|kelcli.exe)
        if [ "$KEL_TEST_ARCH" = win32 ]; then program="$root/bin/$1"; else program="$root/win64/bin/$1"; fi
        if [ ! -f "$program" ]; then
            echo "wine_run: $program is not built yet (bash tools/run.sh or bash tools/test.sh builds it)" >&2
            exit 2
        fi ;;
esac
shift
exec "$WINE" "$program" "$@"
