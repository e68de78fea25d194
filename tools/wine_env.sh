#!/usr/bin/env bash
# The Wine environment in which kel is run and tested on Linux.
#
#   wine_env.sh prefix  BUILD_DIR [run]   create the prefix once (Korean)
#   wine_env.sh pick    BUILD_DIR [run]   choose a free X display and device-
#                                         server port, keep them for this build,
#                                         print them as export lines
#   wine_env.sh start   BUILD_DIR [run]   prefix, then a kept wineserver, Xvfb and
#                                         the virtual device server
#   wine_env.sh stop    BUILD_DIR [run]   stop all that 'start' started
#   source <(wine_env.sh env BUILD_DIR [run])   the variables Wine programs need
#
# Everything lives inside BUILD_DIR: the prefix is never the user's ~/.wine.
# Two environments can live there side by side: the tests' (default; prefix
# BUILD_DIR/wineprefix, state BUILD_DIR/test-env) and the run command's ("run",
# or KEL_WINE_ENV=run; prefix BUILD_DIR/run-wineprefix, state
# BUILD_DIR/run-env). Each has its own wineserver, display and device server,
# so a test run never touches the kel a user has open, nor the other way round.
#
# The display and the port: KEL_DISPLAY_NUMBER / KEL_VDEVICE_PORT when given
# (used as they are; 'pick' and 'start' stop with a message when something
# else holds them); else the ones kept for this environment in its state
# folder (display, vdevice-port); else free ones, picked and kept.
set -euo pipefail

cmd=${1:?usage: wine_env.sh prefix|pick|start|stop|env BUILD_DIR [run]}
build=$(cd "${2:?build dir}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
place=${3:-${KEL_WINE_ENV:-test}}
case "$place" in
    test) state="$build/test-env"; prefix="$build/wineprefix" ;;
    run)  state="$build/run-env"; prefix="$build/run-wineprefix" ;;
    *) echo "wine_env: unknown environment '$place' (test or run)" >&2; exit 2 ;;
esac

# -- the display and the device server's port

display_busy() {  # prints what holds display $1; fails when it is free
    local n=$1 lock=/tmp/.X$1-lock pid
    if [ -e "$lock" ]; then
        pid=$(tr -dc 0-9 <"$lock" 2>/dev/null || true)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            [ "$pid" = "$(cat "$state/xvfb.pid" 2>/dev/null)" ] && return 1  # ours: 'start' restarts it
            echo "display :$n is in use by process $pid ($(ps -o args= -p "$pid" 2>/dev/null | cut -c1-80))"
            return 0
        fi
    fi
    if [ -e "/tmp/.X11-unix/X$n" ] && [ ! -e "$lock" ]; then
        echo "display :$n is in use (/tmp/.X11-unix/X$n exists)"
        return 0
    fi
    return 1
}

port_busy() {  # prints what holds TCP port $1 on 127.0.0.1; fails when it is free
    local n=$1 owner
    # With SO_REUSEADDR, as the device server binds: connections of an earlier
    # server still in TIME_WAIT do not count, a listener does.
    python3 -c 'import socket,sys; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$n" 2>/dev/null && return 1
    owner=$(ss -ltnpH "sport = :$n" 2>/dev/null | grep -o 'users:.*' | head -1 || true)
    local ours
    ours=$(cat "$state/vdevice.pid" 2>/dev/null || echo none)
    case "$owner" in *"pid=$ours,"*) return 1 ;; esac  # ours: 'start' restarts it
    echo "device-server port $n is in use${owner:+ ($owner)}"
    return 0
}

# First candidate from the state folder's path, so that two build folders (or
# a build's two environments) start their search at different places.
first_candidate() {  # first_candidate LOW COUNT
    local sum
    sum=$(printf '%s' "$state" | cksum | cut -d' ' -f1)
    echo $(( $1 + sum % $2 ))
}

find_free() {  # find_free busy_function LOW COUNT
    local busy=$1 low=$2 count=$3 start n i
    start=$(first_candidate "$low" "$count")
    for (( i = 0; i < count; i++ )); do
        n=$(( low + (start - low + i) % count ))
        "$busy" "$n" >/dev/null || { echo "$n"; return 0; }
    done
    echo "wine_env: no free one among $low..$((low + count - 1))" >&2
    return 1
}

# The value to use. "check" (pick, start): a given one must be free, a kept one
# is kept while free, else a free one is picked; the result is kept. "quiet"
# (env, stop, prefix): given, else kept, else a free one, kept.
choose() {  # choose GIVEN KEPT_FILE busy_function LOW COUNT check|quiet
    local given=$1 kept_file=$2 busy=$3 low=$4 count=$5 mode=$6 value="" why
    if [ -n "$given" ]; then
        if [ "$mode" = check ] && why=$("$busy" "$given"); then
            echo "wine_env: $why; choose another, or leave it unset to have a free one picked" >&2
            return 1
        fi
        value=$given
    elif [ -f "$kept_file" ]; then
        value=$(cat "$kept_file")
        # Taken by something else since it was picked: pick again.
        if [ "$mode" = check ] && "$busy" "$value" >/dev/null; then value=""; fi
    fi
    [ -n "$value" ] || value=$(find_free "$busy" "$low" "$count")
    mkdir -p "$state"
    [ "$(cat "$kept_file" 2>/dev/null)" = "$value" ] || echo "$value" >"$kept_file"
    echo "$value"
}

mode=quiet
case "$cmd" in pick|start) mode=check ;; esac
display_number=$(choose "${KEL_DISPLAY_NUMBER:-}" "$state/display" display_busy 100 300 "$mode")
vdevice_port=$(choose "${KEL_VDEVICE_PORT:-}" "$state/vdevice-port" port_busy 47600 1000 "$mode")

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
export WINEPREFIX="$prefix"
export WINEARCH=$arch
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ko_KR.UTF-8
export LC_ALL=ko_KR.UTF-8
export DISPLAY=:$display_number
export KEL_DISPLAY_NUMBER=$display_number
export KEL_VDEVICE_PORT=$vdevice_port
export KEL_WINE_ENV=$place
VARS
}
eval "$(print_env)"

# Marlett draws the title bar's buttons (minimize, maximize, close); without it
# they show its letters "0 1 r". Debian's fonts-wine has it, but this Wine
# looks for fonts only in the prefix's Fonts folder, not in its data folder.
# Only Marlett goes there: the other fonts of fonts-wine would change the
# faces the dialogs are drawn and measured with.
install_symbol_font() {
    local font=/usr/share/wine/fonts/marlett.ttf fonts="$WINEPREFIX/drive_c/windows/Fonts"
    [ -f "$fonts/marlett.ttf" ] && return 0
    [ -f "$font" ] || { echo "wine_env: $font is missing (tools/setup.sh installs fonts-wine)" >&2; return 0; }
    mkdir -p "$fonts"
    cp "$font" "$fonts/marlett.ttf"
}

make_prefix() {
    if [ -f "$WINEPREFIX/.kel-ready" ]; then
        install_symbol_font  # also into a prefix made before it was installed
        return 0
    fi
    rm -rf "$WINEPREFIX"
    echo "wine_env: creating the $place prefix in $WINEPREFIX"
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
    install_symbol_font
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
    if ! running "$(cat "$state/xvfb.pid")"; then
        # Taken between the check and the start: say so rather than let every
        # window fail later.
        echo "wine_env: Xvfb could not open display :$display_number: $(tail -3 "$state/xvfb.log" | tr '\n' ' ')" >&2
        stop_env quiet
        exit 1
    fi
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
    if ! running "$(cat "$state/vdevice.pid")"; then
        echo "wine_env: the device server could not start on port $vdevice_port: $(tail -1 "$state/vdevice.log")" >&2
        stop_env quiet
        exit 1
    fi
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
    pick)   echo "export KEL_DISPLAY_NUMBER=$display_number KEL_VDEVICE_PORT=$vdevice_port" ;;
    start)  start_env ;;
    stop)   stop_env ;;
    env)    print_env ;;
    *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
