#!/bin/bash
# Runs the sender's simulation on random seeds for as long as asked (a soak):
#   bash tools/simulate.sh --seconds N [--from SEED]
#   bash tools/simulate.sh --seed SEED        # one seed, with its trace
#   bash tools/simulate.sh --search K         # every schedule with up to K faults
# Builds the simulation in the native test tree (build/linux, with the
# sanitizers) when it is missing or out of date. Exit status 1 when a run
# failed; each failure is printed with its seed, its shortened schedule and
# the trace of that schedule.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${KEL_BUILD_DIR:-build}
native=$build/linux
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -DKEL_BUILD_TESTS=ON -DKEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$native" --target kel_simulate -j"$(nproc)" >/dev/null
exec "$native/bin/kel_simulate" "$@"
