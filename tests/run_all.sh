#!/usr/bin/env bash
# Builds everything and runs every test under Wine in a throwaway prefix.
#   tests/run_all.sh [BUILD_DIR] [extra ctest arguments...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
[ $# -gt 0 ] && shift
# The layers: nothing includes upward or a sibling it does not declare (ARCHITECTURE.md).
python3 "$src/tools/check_layers_test.py"
python3 "$src/tools/check_layers.py" "$src"
# The pure parsers natively with clang, before anything runs under Wine.
native="$build-native"
cmake -S "$src/native" -B "$native" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$native" -j"$(nproc)"
ctest --test-dir "$native" --output-on-failure
# The parsers' fuzz targets: the checked-in corpus and reproducers, then three minutes of fuzzing
# shared among them (two targets at a time on two processors), so that the whole run stays within
# its time as targets are added; bench/fuzz_long.sh runs them for hours.
PV_FUZZ_BUDGET=${PV_FUZZ_BUDGET:-180} "$src/fuzz/run.sh" "$build-fuzz"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    --graphviz="$build/graph/libraries.dot" >/dev/null
python3 "$src/tools/check_library_cycles.py" "$build/graph/libraries.dot"
cmake --build "$build" -j"$(nproc)"
exec "$src/tests/testbed.sh" "$build" ctest --test-dir "$build" --output-on-failure "$@"
