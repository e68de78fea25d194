#!/usr/bin/env bash
# Makes a serial port arrive or go while kel is open (from tools/run.sh), the
# way a USB serial adapter plugged in or pulled out does: the port is added to
# (or taken out of) the registry's serial device map, then kel's window gets
# the system's device-change notice, and kel's port list follows.
#
#   tools/port.sh arrive COM7
#   tools/port.sh go COM7
#
# Only the list changes: an arrived port has no device behind it (opening it
# fails), a port that went keeps its device. KEL_BUILD_DIR names the build
# folder (default build/); KEL_WINE_ENV=test reaches the tests' environment.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
usage() { echo "usage: tools/port.sh arrive|go COMn" >&2; exit 2; }
action=${1:-}; port=${2:-}
[ -n "$port" ] || usage
case "$action" in
    arrive) event=arrival ;;
    go)     event=removal ;;
    *)      usage ;;
esac
port=${port^^}

build=${KEL_BUILD_DIR:-build}
cd "$root"
[ -d "$build" ] || { echo "port: no build folder $build: start tools/run.sh first" >&2; exit 1; }
build=$(cd "$build" && pwd)
place=${KEL_WINE_ENV:-run}
source <(bash tools/wine_env.sh env "$build" "$place")
tests="$build/$KEL_TEST_ARCH"
probe="$tests/bin/guiprobe.exe"
[ -f "$probe" ] || { echo "port: $probe is missing: tools/run.sh builds it" >&2; exit 1; }
key='HKLM\Hardware\DeviceMap\SerialComm'

# kel's window, by its title (the program's name): found before anything
# changes, so that a kel that is not open leaves the list as it was.
if ! "$WINE" "$probe" wait kel 2000 >/dev/null 2>&1; then
    echo "port: kel is not open in the $place environment of $build" >&2
    exit 1
fi

if [ "$event" = arrival ]; then
    "$WINE" reg add "$key" /v "\\Device\\$port" /t REG_SZ /d "$port" /f >/dev/null 2>&1
else
    # Every value that names the port, whatever its name (run.sh's COM5 is
    # "VirtualDevice").
    names=$("$WINE" reg query "$key" 2>/dev/null | tr -d '\r' |
            awk -v port="$port" '$2 == "REG_SZ" && toupper($3) == port { print $1 }')
    [ -n "$names" ] || { echo "port: $port is not in the list" >&2; exit 1; }
    while read -r name; do
        "$WINE" reg delete "$key" /v "$name" /f >/dev/null 2>&1
    done <<<"$names"
fi
"$WINE" "$probe" devicechange kel "$event" "$port" >/dev/null
echo "port: $port $( [ "$event" = arrival ] && echo arrived || echo went ); kel reads its list half a second later"
