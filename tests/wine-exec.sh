#!/usr/bin/env bash
# CTest's emulator: runs a cross-built test under Wine, inside the throwaway prefix that
# tests/testbed.sh made. It refuses to run without one, so no test can create or use a prefix
# in $HOME. Executables below the build tree run from the copy inside the prefix (drive Z: is
# gone, so the build tree itself is out of Wine's reach).
set -u
if [ -z "${WINEPREFIX:-}" ] || [ -z "${PV_TESTBED:-}" ]; then
    echo "wine-exec.sh: no test prefix; run the tests through tests/testbed.sh" >&2
    exit 97
fi
exe="$1"; shift
case "$exe" in
    "$PV_BUILD_ROOT"/*)
        rel="${exe#"$PV_BUILD_ROOT"/}"
        exe="C:\\pvbuild\\${rel//\//\\}"
        ;;
esac
# A program that ends within a fraction of a second without a word is a start that Wine did not
# complete (seen rarely under load); such a run is repeated once, and said so: in the test's own
# output and in the list that tests/testbed.sh prints at the end of the run.
start=$(date +%s%N)
out=$(mktemp); err=$(mktemp)
"$PV_WINE" "$exe" "$@" >"$out" 2>"$err"
rc=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
if [ $rc -ne 0 ] && [ $elapsed_ms -lt 500 ] && ! grep -q . "$out"; then
    note="wine-exec.sh: $exe $* ended after ${elapsed_ms} ms with code $rc and no output; started again"
    echo "$note" >&2
    echo "$note" >> "$PV_TESTBED/reruns.log"
    cat "$err" >&2
    "$PV_WINE" "$exe" "$@" >"$out" 2>"$err"
    rc=$?
fi
[ -n "${note:-}" ] && echo "$note (second run: code $rc)" >&2
cat "$out"
cat "$err" >&2
rm -f "$out" "$err"
exit $rc
