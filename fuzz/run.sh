#!/usr/bin/env bash
# Builds the fuzz targets, replays each target's checked-in corpus and reproducers, then fuzzes
# each target for a bounded time.
#   fuzz/run.sh [BUILD_DIR] [TARGET...]
# PV_FUZZ_SECONDS: fuzzing time per target (default 60; 0 only replays).
# PV_FUZZ_BUDGET: instead, the whole fuzzing time in seconds, shared among the targets (each gets
#   at least 10 s), so that a run's length stays the same as targets are added.
# PV_FUZZ_JOBS: targets fuzzed at once (default: one per processor).
# PV_FUZZ_CORPUS: folder kept between runs for the corpus the fuzzer grows (default: a folder
#   in BUILD_DIR, emptied first); the checked-in corpus is only read.
# Any crash, leak, sanitizer report, broken property or time-out fails the run; the input that
# caused it is printed and kept in BUILD_DIR/artifacts/<target>/.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-fuzz}
[ $# -gt 0 ] && shift
seconds=${PV_FUZZ_SECONDS:-60}
jobs=${PV_FUZZ_JOBS:-$(nproc)}

cmake -S "$src/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$build/targets.txt"; fi
if [ -n "${PV_FUZZ_BUDGET:-}" ]; then
    seconds=$(( PV_FUZZ_BUDGET * jobs / ${#targets[@]} ))
    [ "$seconds" -ge 10 ] || seconds=10
fi

# One input may take this long; a slower one counts as a fault (quadratic work, a loop).
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Prints the input that failed, so that the log alone is enough to reproduce it.
show_input() {
    local file=$1 target=$2
    echo "---- reproducer for $target: $file ($(stat -c %s "$file") bytes)"
    echo "---- base64:"
    head -c 4096 "$file" | base64 -w 100
    echo "---- to reproduce: $build/fuzz_$target $file"
    echo "---- to keep it: copy it to fuzz/reproducers/$target/ and fix the parser"
}

# Replays the checked-in inputs of one target; their outcomes are all that counts.
replay() {
    local t=$1 log=$build/logs/$1.replay.log files=()
    for d in "$src/fuzz/corpus/$t" "$src/fuzz/reproducers/$t"; do
        [ -d "$d" ] && while IFS= read -r -d '' f; do files+=("$f"); done < <(find "$d" -type f -print0)
    done
    [ ${#files[@]} -gt 0 ] || { echo "replay $t: no inputs"; return 0; }
    # Each input runs in the same process; a failure names the file on the line before it.
    if "$build/fuzz_$t" "${limits[@]}" "${files[@]}" >"$log" 2>&1; then
        echo "replay $t: ${#files[@]} inputs, no fault"
        return 0
    fi
    echo "replay $t: FAILED"
    tail -n 60 "$log"
    local bad
    bad=$(grep -o "Running: .*" "$log" | tail -n 1 | sed 's/^Running: //')
    [ -n "$bad" ] && show_input "$bad" "$t"
    return 1
}

# Fuzzes one target for $seconds; prints its executions. The grown corpus stays in $work.
fuzz() {
    local t=$1 log=$build/logs/$1.fuzz.log work art
    work=${PV_FUZZ_CORPUS:-$build/grown}/$t
    art=$build/artifacts/$t
    [ -n "${PV_FUZZ_CORPUS:-}" ] || rm -rf "$work"
    rm -rf "$art"
    mkdir -p "$work" "$art"
    local dirs=("$work" "$src/fuzz/corpus/$t")
    [ -d "$src/fuzz/reproducers/$t" ] && dirs+=("$src/fuzz/reproducers/$t")
    local rc=0
    "$build/fuzz_$t" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$art/" "${dirs[@]}" >"$log" 2>&1 || rc=$?
    local runs
    runs=$(grep -o "stat::number_of_executed_units: [0-9]*" "$log" | tail -n 1 | grep -o "[0-9]*$" || true)
    if [ $rc -eq 0 ]; then
        printf 'fuzz %-24s %12s executions in %ss, no fault, corpus %s\n' "$t" "${runs:-?}" "$seconds" \
            "$(find "$work" -type f | wc -l)"
        return 0
    fi
    echo "fuzz $t: FAILED after ${runs:-?} executions"
    tail -n 60 "$log"
    local bad
    bad=$(ls -t "$art"/* 2>/dev/null | head -n 1 || true)
    [ -n "$bad" ] && show_input "$bad" "$t"
    return 1
}

mkdir -p "$build/logs"
failed=0
for t in "${targets[@]}"; do replay "$t" || failed=1; done
if [ "$seconds" -gt 0 ]; then
    # Up to $jobs targets at once; each prints its lines when it ends and leaves its outcome in
    # a file, as a job's exit status is lost to the shell once another wait has reaped it.
    for t in "${targets[@]}"; do
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
        rm -f "$build/logs/$t.ok"
        (fuzz "$t" && touch "$build/logs/$t.ok") &
    done
    wait
    for t in "${targets[@]}"; do [ -e "$build/logs/$t.ok" ] || failed=1; done
fi
if [ $failed -ne 0 ]; then
    echo "fuzz: FAILED (see above; logs in $build/logs)"
    exit 1
fi
echo "fuzz: ${#targets[@]} targets, no fault"
