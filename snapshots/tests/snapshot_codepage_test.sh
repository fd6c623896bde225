#!/usr/bin/env bash
# The snapshot capture's registry texts under code page 932: the test program started anew under
# the Japanese user locale (Wine takes the code page from LC_ALL at start). Runs inside
# tests/testbed.sh (through CTest).
set -u
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh"; exit 97; }
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
    echo "FAIL: locale ja_JP.UTF-8 is not installed on this machine (tests/install_deps.sh generates it)"; exit 1
fi
LC_ALL=ja_JP.UTF-8 "$PV_WINE" 'C:\pvbuild\out\tests\snapshots_tests.exe' --gtest_also_run_disabled_tests \
    --gtest_filter=SnapshotCaptureCodePage.DISABLED_TextsFitTheFieldInTheirAnsiBytes 2>&1 | tr -d '\r' |
    grep -E '^\[ +(OK|FAILED|PASSED) |Failure|Expected|Which is|Value of|Actual' 
exit "${PIPESTATUS[0]}"
