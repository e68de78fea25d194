#!/usr/bin/env bash
# Sets up a Debian 12 machine (as root), builds kel and opens it under Wine,
# wired to a virtual serial device on COM5 that plays the real device: it takes
# the download-mode frame and receives the image by XMODEM-1K. kel opens with a
# sample image (build/sample/firmware.bin) in its file box, as "Open with"
# would open it; choose COM5, press 시 작. When kel closes, the device tells
# what it received.
#
# With DISPLAY set, kel opens on that display; without one it opens on a
# virtual display (Xvfb :77), and `import -display :77 -window root shot.png`
# takes a picture of it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
cd "$root"
user_display=${DISPLAY:-}

bash tools/setup.sh
bash tools/build.sh
build=${KEL_BUILD_DIR:-build}
build=$(cd "$build" && pwd)  # absolute from here on; KEL_BUILD_DIR may be either
source <(bash tools/wine_env.sh env "$build")
if [ "$KEL_TEST_ARCH" = win32 ]; then
    program="$build/bin/kel.exe"
else
    # This kernel cannot run wine32: open the 64-bit build of the same sources.
    cmake -S . -B "$build/win64" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
          -DKEL_BUILD_TESTS=ON -DKEL_BUILD_ROOT="$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build/win64" --target kel -j"$(nproc)"
    program="$build/win64/bin/kel.exe"
fi

bash tools/wine_env.sh start "$build"
trap 'bash tools/wine_env.sh stop "$build" >/dev/null' EXIT
[ -n "$user_display" ] && export DISPLAY="$user_display"

mkdir -p "$build/sample"
sample="$build/sample/firmware.bin"
received="$build/sample/received.bin"
[ -f "$sample" ] || python3 -c "import random,sys; r=random.Random(7); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(200000)))" >"$sample"
rm -f "$received"

python3 - "$KEL_VDEVICE_PORT" "$received" <<'EOF'
import json, socket, sys
port, output = int(sys.argv[1]), sys.argv[2]
with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
    conn.sendall(("OPEN " + json.dumps({"role": "xmodem", "com": "com5", "output": output, "repeat": True}) + "\n").encode())
    print("run: virtual device on", conn.recv(100).decode().strip().split()[-1])
EOF
# The port list comes from the registry's serial device map.
"$WINE" reg add 'HKLM\Hardware\DeviceMap\SerialComm' /v VirtualDevice /t REG_SZ /d COM5 /f >/dev/null 2>&1

sample_windows="Z:${sample//\//\\}"
echo "run: kel is open with the sample image $sample_windows"
"$WINE" "$program" "$sample_windows" || true

if [ -f "$received" ]; then
    python3 - "$sample" "$received" <<'EOF'
import sys
image, got = (open(p, "rb").read() for p in sys.argv[1:3])
same = got[:len(image)] == image and set(got[len(image):]) <= {0x1A}
print("run: the device received %d bytes: %s" % (len(got), "the image, intact" if same else "NOT the image"))
EOF
else
    echo "run: the device received no complete image"
fi
