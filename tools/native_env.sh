#!/usr/bin/env bash
# The environment of the native Linux tests: the virtual serial device server
# alone (no Wine, no display). Its devices are ptys linked into
# BUILD_DIR/vdevice/dosdevices/, where the native kelcli opens them by path.
#
#   native_env.sh start BUILD_DIR   start the device server
#   native_env.sh stop  BUILD_DIR   stop it
#   native_env.sh port              the device server's port
set -euo pipefail

cmd=${1:?usage: native_env.sh start|stop|port [BUILD_DIR]}
here=$(cd "$(dirname "$0")" && pwd)
# Beside the Windows suite's server (KEL_VDEVICE_PORT), never on it: both
# suites of one checkout may run at once.
port=${KEL_NATIVE_VDEVICE_PORT:-$(( ${KEL_VDEVICE_PORT:-47470} + 1000 ))}

if [ "$cmd" = port ]; then echo "$port"; exit 0; fi
build=$(cd "${2:?build dir}" && pwd)
state="$build/test-env"

running() {
    local stat
    stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ "${stat:0:1}" != Z ]
}

stop_env() {
    [ -f "$state/vdevice.pid" ] || return 0
    pid=$(cat "$state/vdevice.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do running "$pid" || break; sleep 0.1; done
    rm -f "$state/vdevice.pid"
}

case "$cmd" in
    start)
        stop_env
        mkdir -p "$state" "$build/vdevice/dosdevices"
        python3 "$here/vdevice.py" serve --port "$port" --prefix "$build/vdevice" >"$state/vdevice.log" 2>&1 &
        echo $! >"$state/vdevice.pid"
        for _ in $(seq 1 100); do
            python3 "$here/vdevice.py" ping --port "$port" 2>/dev/null && break
            sleep 0.1
        done
        python3 "$here/vdevice.py" ping --port "$port"
        echo "native_env: device server on port $port"
        ;;
    stop) stop_env; echo "native_env: stopped" ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
