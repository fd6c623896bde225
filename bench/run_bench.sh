#!/usr/bin/env bash
# Builds the benchmarks and runs the inventory benchmark under Wine in a throwaway prefix.
#   bench/run_bench.sh [BUILD_DIR] [bench_inventory arguments...]
# BUILD_DIR defaults to <source>/build-bench; use a folder of your own so parallel builds of
# other people do not collide with yours.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-bench}
[ $# -gt 0 ] && shift
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_inventory
# Arguments go through the environment: the command below runs in a new shell.
export PV_BENCH_ARGS="$*"
exec "$src/tests/testbed.sh" "$build" bash -c \
    '"$PV_WINE" "C:\\pvbuild\\out\\bench\\bench_inventory.exe" $PV_BENCH_ARGS'
