#!/usr/bin/env bash
# The start-up language choice under different user locales. Wine takes the user locale from
# LC_ALL when a program starts, so each case starts the test program anew with its own LC_ALL.
# Runs inside tests/testbed.sh (through CTest).
set -u
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh"; exit 97; }
dir="$WINEPREFIX/drive_c/pvlocale"
rm -rf "$dir"; mkdir -p "$dir"
for f in en-us de-de de fr; do echo x > "$dir/$f.nlang3"; done
fail=0
check() {  # locale expected-code
    if ! locale -a 2>/dev/null | grep -qi "^${1%%.*}\.utf-\?8$"; then
        echo "FAIL: locale $1 is not installed on this machine (tests/install_deps.sh generates it)"; fail=1; return
    fi
    rm -f "$dir/choice.txt"
    LC_ALL="$1" PV_LANGUAGE_CHILD='C:\pvlocale|C:\pvlocale\choice.txt' "$PV_WINE" \
        'C:\pvbuild\out\tests\foundation_tests.exe' --gtest_also_run_disabled_tests \
        --gtest_filter=Languages.DISABLED_ReportChoice >/dev/null 2>&1
    got=$(cat "$dir/choice.txt" 2>/dev/null || echo "(nothing)")
    if [ "$got" = "$2" ]; then echo "ok: $1 -> $got"; else echo "FAIL: $1 -> $got, expected $2"; fail=1; fi
}
check de_DE.UTF-8 de-de   # language-country before the bare language
check de_AT.UTF-8 de      # no de-at catalogue: the bare language
check fr_CA.UTF-8 fr
check it_IT.UTF-8 en-us   # no Italian: the first English catalogue stays
check en_GB.UTF-8 en-us
rm -rf "$dir"
exit $fail
