#!/usr/bin/env bash
# The Wine environment in which kel is run and tested on Linux.
#
#   wine_env.sh prefix  BUILD_DIR   create the test prefix once (32-bit, Korean)
#   wine_env.sh start   BUILD_DIR   prefix, then a kept wineserver, Xvfb and the
#                                   virtual device server for a test run
#   wine_env.sh stop    BUILD_DIR   stop all that 'start' started
#   source <(wine_env.sh env BUILD_DIR)   the variables that Wine programs need
#
# Everything lives inside BUILD_DIR: the prefix is never the user's ~/.wine.
set -euo pipefail

cmd=${1:?usage: wine_env.sh prefix|start|stop|env BUILD_DIR}
build=$(cd "${2:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
state="$build/test-env"
display_number=${KEL_DISPLAY_NUMBER:-77}
vdevice_port=${KEL_VDEVICE_PORT:-47470}

# Some kernels (this project's VMs among them) cannot run 32-bit Linux programs,
# and so not wine32: the tests then run a 64-bit build of the same sources on
# wine64. The product itself is always built for 32-bit Windows.
test_arch() {
    if [ -n "${KEL_TEST_ARCH:-}" ]; then echo "$KEL_TEST_ARCH"
    elif /usr/lib/wine/wineserver32 --version >/dev/null 2>&1; then echo win32
    else echo win64
    fi
}

print_env() {
    local arch loader server
    arch=$(test_arch)
    if [ "$arch" = win32 ]; then loader=/usr/lib/wine/wine; server=/usr/lib/wine/wineserver32
    else loader=/usr/lib/wine/wine64; server=/usr/lib/wine/wineserver64; fi
    cat <<VARS
export KEL_TEST_ARCH=$arch
export WINE=$loader
export WINELOADER=$loader
export WINESERVER=$server
export WINEPREFIX="$build/wineprefix"
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ko_KR.UTF-8
export LC_ALL=ko_KR.UTF-8
export DISPLAY=:$display_number
export KEL_VDEVICE_PORT=$vdevice_port
VARS
}
eval "$(print_env)"

make_prefix() {
    [ -f "$WINEPREFIX/.kel-ready" ] && return 0
    rm -rf "$WINEPREFIX"
    echo "wine_env: creating the test prefix in $WINEPREFIX"
    # No display while the prefix is made: wineboot then shows no window.
    DISPLAY= "$WINE" wineboot.exe -i >/dev/null 2>&1 || true
    "$WINESERVER" -w
    # Without a window manager under Xvfb, Wine draws captions itself and every
    # close would otherwise wait for a manager that never answers.
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d Y /f >/dev/null 2>&1
    # Hangul renders only with a CJK font; the replacements make the choice fixed.
    for face in Gulim GulimChe Dotum DotumChe Batang "MS Shell Dlg" "MS Shell Dlg 2" Tahoma; do
        "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d NanumGothic /f >/dev/null 2>&1
    done
    "$WINESERVER" -w
    touch "$WINEPREFIX/.kel-ready"
}

start_env() {
    make_prefix
    mkdir -p "$state"
    stop_env quiet
    # The display comes first: Wine's desktop process (explorer), started with
    # the first program below, cannot create the desktop without it, and then
    # no later program of this server can open a window.
    Xvfb ":$display_number" -screen 0 1280x800x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display_number" ] && break; sleep 0.1; done
    # A kept server makes each Wine process start in a few hundredths of a second.
    ("$WINESERVER" -p -f >"$state/wineserver.log" 2>&1 & echo $! >"$state/wineserver.pid")
    # Wine's helper processes (services, explorer, device host) start with the
    # first program and live as long as the server: start them here, with quiet
    # output, or they would inherit the first test's pipes and keep ctest waiting.
    "$WINE" cmd.exe /c exit >>"$state/wineserver.log" 2>&1 </dev/null || true
    python3 "$here/vdevice.py" serve --port "$vdevice_port" --prefix "$WINEPREFIX" \
        >"$state/vdevice.log" 2>&1 &
    echo $! >"$state/vdevice.pid"
    for _ in $(seq 1 100); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && python3 "$here/vdevice.py" ping --port "$vdevice_port" 2>/dev/null && break
        sleep 0.1
    done
    echo "wine_env: started (display :$display_number, device server port $vdevice_port)"
}

# A process that exists and has not ended (a zombie has ended).
running() {
    local stat
    stat=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [ "${stat:0:1}" != Z ]
}

stop_env() {
    for name in vdevice xvfb; do
        if [ -f "$state/$name.pid" ]; then
            pid=$(cat "$state/$name.pid")
            kill "$pid" 2>/dev/null || true
            # Wait until it is gone: an X server still shutting down would
            # take the display (and its socket) away from the next start.
            for _ in $(seq 1 50); do running "$pid" || break; sleep 0.1; done
            rm -f "$state/$name.pid"
        fi
    done
    "$WINESERVER" -k 2>/dev/null || true
    rm -f "$state/wineserver.pid"
    [ "${1:-}" = quiet ] || echo "wine_env: stopped"
}

case "$cmd" in
    prefix) make_prefix ;;
    start)  start_env ;;
    stop)   stop_env ;;
    env)    print_env ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
