#!/usr/bin/env bash
# Runs a Windows program in the test prefix: wine_run.sh PROGRAM.exe ARGS...
# KEL_BUILD_ROOT names the build folder that holds the prefix (default: build/).
here=$(cd "$(dirname "$0")" && pwd)
root=${KEL_BUILD_ROOT:-$here/../build}
mkdir -p "$root"
source <(bash "$here/wine_env.sh" env "$root")
exec "$WINE" "$@"
