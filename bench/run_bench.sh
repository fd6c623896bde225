#!/usr/bin/env bash
# Builds the benchmarks and runs one of them under Wine in a throwaway prefix.
#   bench/run_bench.sh [BUILD_DIR] [inventory|backup|regcleaner|leftovers|logger|protocol_view|internet_cleaner|ratings|drive_cleaner] [benchmark arguments...]
# The benchmark defaults to inventory (bench_inventory); backup runs bench_backup, regcleaner
# bench_regcleaner, leftovers bench_leftovers, logger bench_logger, protocol_view bench_protocol_view,
# ratings bench_ratings.
# BUILD_DIR defaults to <source>/build-bench; use a folder of your own so parallel builds of
# other people do not collide with yours.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
[ $# -gt 0 ] && shift
bench=inventory
case "${1:-}" in
    inventory|backup|regcleaner|leftovers|snapshots|logger|protocol_view|internet_cleaner|ratings|drive_cleaner) bench=$1; shift ;;
esac
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "bench_$bench"
# Arguments go through the environment: the command below runs in a new shell.
export PV_BENCH_ARGS="$*"
export PV_BENCH_EXE="C:\\pvbuild\\out\\bench\\bench_$bench.exe"
exec "$src/tests/testbed.sh" "$build" bash -c '"$PV_WINE" "$PV_BENCH_EXE" $PV_BENCH_ARGS'
