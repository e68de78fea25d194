#!/usr/bin/env bash
# The sample image that the run command opens kel with and that the README's
# commands send: BUILD_DIR/sample/firmware.bin, 200000 bytes of a fixed
# pseudo-random sequence (the same on every machine), made once.
#   tools/sample_image.sh BUILD_DIR      prints its path
set -euo pipefail
build=${1:?usage: sample_image.sh BUILD_DIR}
sample="$build/sample/firmware.bin"
if [ ! -f "$sample" ]; then
    mkdir -p "$build/sample"
    python3 -c "import random,sys; r=random.Random(7); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(200000)))" >"$sample.part"
    mv "$sample.part" "$sample"
fi
echo "$sample"
