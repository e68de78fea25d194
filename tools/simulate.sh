#!/bin/bash
# Runs the sender's simulation on random seeds for as long as asked (a soak):
#   bash tools/simulate.sh --seconds N [--from SEED] [--jobs J]
#   bash tools/simulate.sh --seed SEED        # one seed, with its trace
#   bash tools/simulate.sh --search K [--jobs J]
#                                             # every schedule with up to K faults on every
#                                             # searched receiver and line and image size
# --jobs J spreads the work over J processes: the search's (receiver, image)
# pairs dealt out in turn, the soak's seeds in J ranges of their own (the
# J-th from SEED + J * 1000000000). Their reports are printed one after the
# other, then the sum of their runs.
# Builds the simulation in the native test tree (build/linux, with the
# sanitizers) when it is missing or out of date; KEL_SIM_TREE names another
# (e.g. a release tree for a deep search: about four times the runs a second).
# Exit status 1 when a run failed; each failure is printed with its seed,
# its shortened schedule and the trace of that schedule.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${KEL_BUILD_DIR:-build}
native=${KEL_SIM_TREE:-$build/linux}
if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -DKEL_BUILD_TESTS=ON -DKEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
cmake --build "$native" --target kel_simulate -j"$(nproc)" >/dev/null
program=$native/bin/kel_simulate

jobs=1
args=()
from=1
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs=$2; shift 2 ;;
        --from) from=$2; shift 2 ;;
        *) args+=("$1"); shift ;;
    esac
done
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "simulate.sh: --jobs takes a number of processes, not '$jobs'" >&2
    exit 2
fi
if [ "$jobs" -eq 1 ]; then
    exec "$program" "${args[@]}" --from "$from"
fi
case " ${args[*]} " in
    *" --search "*|*" --seconds "*) ;;
    *) echo "simulate.sh: --jobs goes with --search or --seconds" >&2; exit 2 ;;
esac

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
pids=()
for ((i = 0; i < jobs; i++)); do
    case " ${args[*]} " in
        *" --search "*) "$program" "${args[@]}" --part "$i/$jobs" >"$reports/$i" 2>&1 & ;;
        *) "$program" "${args[@]}" --from $((from + i * 1000000000)) >"$reports/$i" 2>&1 & ;;
    esac
    pids+=($!)
done
status=0
for ((i = 0; i < jobs; i++)); do
    wait "${pids[$i]}" || status=1
done
for ((i = 0; i < jobs; i++)); do
    echo "== process $((i + 1)) of $jobs"
    cat "$reports/$i"
done
# Each process ends its report with "N runs in S s, ..."; their sum.
cat "$reports"/* | awk '/ runs in .* s, / { runs += $1; if ($4 > longest) longest = $4 }
    END { printf "in all: %d runs in %d processes, the longest %.1f s\n", runs, '"$jobs"', longest }'
exit $status
