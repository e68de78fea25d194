#!/usr/bin/env bash
# Starts N virtual serial devices for a production station and prints the
# port list to give kelcli; they run until Ctrl+C, then each says what it
# received, run by run (matched by SHA-256 with the sample image
# build/sample/firmware.bin and the files given with --image: whole, or cut
# short).
#
#   tools/devices.sh N                  for the native kelcli: the devices are
#                                       ptys, the list holds their paths
#   tools/devices.sh --wine N           for kelcli.exe and kel under Wine: COM
#                                       ports (COM101 and up) of the tests' prefix,
#                                       or with KEL_WINE_ENV=run of the run
#                                       command's, in its serial device map (the
#                                       list of kel's port box, kelcli --list and
#                                       --watch) until they end
#   ... --fast                          the devices take bytes as fast as they
#                                       come; by default no faster than the line's
#                                       speed carries them (10 bits a byte)
#   ... --script JSON                   the devices' role (default: the XMODEM
#                                       receiver of tools/vdevice_xmodem.py,
#                                       taking any number of runs)
#   ... --image FILE                    a file to name when a run matches it
#
# KEL_BUILD_DIR names the build folder (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${KEL_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

usage() { echo "usage: tools/devices.sh [--wine] [--fast] [--script JSON] [--image FILE]... N" >&2; exit 2; }
wine=0 count="" extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --wine) wine=1; shift ;;
        --fast) extra+=(--fast); shift ;;
        --script) extra+=(--script "${2:?--script needs JSON}"); shift 2 ;;
        --image) extra+=(--image "${2:?--image needs a file}"); shift 2 ;;
        [1-9]|[1-9][0-9]) [ -z "$count" ] || usage; count=$1; shift ;;
        *) usage ;;
    esac
done
[ -n "$count" ] || usage
# The sample image (made here when missing), which the README's commands send.
extra+=(--image "$(bash "$here/sample_image.sh" "$build")")

if [ "$wine" = 1 ]; then
    mkdir -p "$build"
    # The prefix the kelcli.exe of tools/wine_run.sh runs in (made once).
    bash "$here/wine_env.sh" prefix "$build" >/dev/null
    # WINE and WINEPREFIX for the serial device map; guiprobe.exe (built with
    # the test tree, as for tools/port.sh) tells an open kel of the ports.
    source <(bash "$here/wine_env.sh" env "$build")
    exec python3 "$here/vdevice.py" devices --count "$count" --prefix "$WINEPREFIX" \
        --serial-map --probe "$build/$KEL_TEST_ARCH/bin/guiprobe.exe" "${extra[@]}"
fi
exec python3 "$here/vdevice.py" devices --count "$count" "${extra[@]}"
