#!/usr/bin/env bash
# A long run of every fuzz target: the hours are split evenly among the targets.
#   bench/fuzz_long.sh HOURS [BUILD_DIR]
# PV_FUZZ_JOBS: targets fuzzed at once (default 1; the hours are wall time either way).
# The corpus the fuzzer grows is kept in BUILD_DIR/long-corpus, so a later run goes on from it.
# Prints each target's executions and any crash (with its reproducer), and the hours run.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
hours=${1:?usage: bench/fuzz_long.sh HOURS [BUILD_DIR]}
build=${2:-$src/build-fuzz}
jobs=${PV_FUZZ_JOBS:-1}
cmake -S "$src/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
count=$(grep -c . "$build/targets.txt")
# Each target's share of the wall time, with $jobs of them running at once.
seconds=$(awk -v h="$hours" -v n="$count" -v j="$jobs" 'BEGIN { s = int(h * 3600 * j / n); print (s < 1 ? 1 : s) }')
echo "fuzz_long: $count targets, ${seconds}s each, $jobs at once, started $(date -u '+%F %T') UTC"
start=$(date +%s)
rc=0
PV_FUZZ_SECONDS=$seconds PV_FUZZ_JOBS=$jobs PV_FUZZ_CORPUS="$build/long-corpus" "$src/fuzz/run.sh" "$build" || rc=$?
awk -v s="$(( $(date +%s) - start ))" 'BEGIN { printf "fuzz_long: %.2f hours of wall time\n", s / 3600 }'
if [ $rc -eq 0 ]; then
    echo "fuzz_long: no crash"
else
    echo "fuzz_long: CRASH (see above)"
fi
exit $rc
