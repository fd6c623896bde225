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
exec "$PV_WINE" "$exe" "$@"
