#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds kel and opens it under Wine,
# wired to a virtual serial device on COM5 that plays the real device: it takes
# the download-mode frame and receives the image by XMODEM-1K. kel opens with a
# sample image (build/sample/firmware.bin) in its file box, as "Open with"
# would open it; choose COM5, press 시 작. When kel closes, the device tells
# every run it saw (of kel, or of kelcli run beside it with
# KEL_WINE_ENV=run tools/wine_run.sh kelcli.exe): which file each image is,
# by SHA-256, whole or cut short.
#
# kel runs in an environment of its own (Wine prefix build/run-wineprefix,
# its own wineserver, X display and device server), apart from the tests',
# so tools/test.sh can run meanwhile. The display and the device server's
# port are picked free (KEL_DISPLAY_NUMBER / KEL_VDEVICE_PORT choose them).
# With DISPLAY set, kel opens on that display; without one it opens on the
# virtual display, which `import -display :N -window root shot.png` takes a
# picture of (N is printed at the start).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
user_display=${DISPLAY:-}

bash tools/setup.sh
build=${KEL_BUILD_DIR:-build}
mkdir -p "$build"
build=$(cd "$build" && pwd)  # absolute from here on; KEL_BUILD_DIR may be either
# At once, before building: a display or port given but held by another
# program stops here, with what holds it.
bash tools/wine_env.sh pick "$build" run >/dev/null
KEL_BUILD_DIR=$build bash tools/build.sh

arch=$(bash tools/wine_env.sh env "$build" run | sed -n 's/^export KEL_TEST_ARCH=//p')
if [ "$arch" = win32 ]; then
    tests="$build/win32"; toolchain=cmake/mingw-i686.cmake; program="$build/bin/kel.exe"
else
    # This kernel cannot run wine32: open the 64-bit build of the same sources.
    tests="$build/win64"; toolchain=cmake/mingw-x86_64.cmake; program="$build/win64/bin/kel.exe"
fi
# The test tree also builds guiprobe.exe, which tools/port.sh uses, and the
# kelcli.exe that tools/wine_run.sh runs beside kel on this machine's Wine.
cmake -S . -B "$tests" -DCMAKE_TOOLCHAIN_FILE="$root/$toolchain" \
      -DKEL_BUILD_TESTS=ON -DKEL_BUILD_ROOT="$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tests" --target kel kelcli guiprobe -j2

bash tools/wine_env.sh start "$build" run
trap 'bash tools/wine_env.sh stop "$build" run >/dev/null' EXIT
# After the start: it may have had to pick again (a kept display taken meanwhile).
source <(bash tools/wine_env.sh env "$build" run)
[ -n "$user_display" ] && export DISPLAY="$user_display"

sample=$(bash tools/sample_image.sh "$build")

python3 - "$KEL_VDEVICE_PORT" <<'EOF'
import json, socket, sys
port = int(sys.argv[1])
with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
    # At the line's rate (10 bits a byte at 115200), as a device on a cable.
    conn.sendall(("OPEN " + json.dumps({"role": "xmodem", "com": "com5", "repeat": True, "wire": True}) + "\n").encode())
    print("run: virtual device on", conn.recv(100).decode().strip().split()[-1])
EOF
# The port list comes from the registry's serial device map.
"$WINE" reg add 'HKLM\Hardware\DeviceMap\SerialComm' /v VirtualDevice /t REG_SZ /d COM5 /f >/dev/null 2>&1

sample_windows="Z:${sample//\//\\}"
echo "run: kel is open with the sample image $sample_windows (display $DISPLAY)"
echo "run: tools/port.sh arrive|go COMn makes a port arrive or go; KEL_WINE_ENV=run tools/wine_run.sh kelcli.exe runs kelcli here"
"$WINE" "$program" "$sample_windows" || true

python3 tools/run_outcome.py COM5 "$sample"
