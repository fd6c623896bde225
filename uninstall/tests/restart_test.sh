#!/usr/bin/env bash
# A file the protocol undo could not delete is scheduled for the next restart. The restart is
# simulated by ending the Wine server; the next start performs the pending deletion.
set -u
if [ -z "${PV_TESTBED:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
    echo "restart_test.sh: run the tests through tests/testbed.sh" >&2
    exit 97
fi
exe='C:\pvbuild\out\tests\uninstall_run_restart.exe'
dir='C:\pvtest\restart_test'
"$PV_WINE" "$exe" schedule "$dir" || exit 1
"$WINESERVER" -k >/dev/null 2>&1
"$WINESERVER" -w
# The test bed's own server again, as it was started, and the start that performs the deletion.
"$WINESERVER" -p </dev/null >/dev/null 2>&1
"$PV_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1
"$PV_WINE" "$exe" check "$dir"
rc=$?
"$PV_WINE" cmd /c rmdir /s /q "$dir" </dev/null >/dev/null 2>&1
exit $rc
