#!/usr/bin/env bash
# Runs a Windows program in a prefix of tools/wine_env.sh: wine_run.sh PROGRAM.exe ARGS...
# KEL_BUILD_ROOT names the build folder that holds the prefix (default: build/).
# The tests' prefix by default (ctest uses this as its emulator); with
# KEL_WINE_ENV=run, the run command's, where kel is open beside its device:
#   KEL_WINE_ENV=run bash tools/wine_run.sh build/win64/bin/kelcli.exe --list
here=$(cd "$(dirname "$0")" && pwd)
root=${KEL_BUILD_ROOT:-$here/../build}
mkdir -p "$root"
source <(bash "$here/wine_env.sh" env "$root")
exec "$WINE" "$@"
