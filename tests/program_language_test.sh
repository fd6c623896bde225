#!/usr/bin/env bash
# The shipped program folder under different user locales: PVFREE.exe as the build made it
# (C:\pvbuild\out\Purvane) starts anew for each locale, with its own LC_ALL, and the UI driver
# reads captions of the main window once the start-up is complete. A German locale gets the German
# catalogue (Austria has none of its own and takes the German one); French has no catalogue and
# gets English. Runs inside tests/testbed.sh (through CTest).
set -u
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh"; exit 97; }
prog='C:\pvbuild\out\Purvane\PVFREE.exe'
driver='C:\pvbuild\out\tests\uidriver.exe'
options='HKLM\SOFTWARE\Korvath\Korvath Purvane FREE\Options'
data="$WINEPREFIX/drive_c/pvlanguage"
fail=0

caption() {  # control [items]: the driver's answer, first line, without CR
    "$PV_WINE" "$driver" "${2:-text}" TForm_HX7 "$1" 2>/dev/null </dev/null | head -n1 | tr -d '\r'
}

check() {  # locale expected-bread-caption expected-first-column
    if ! locale -a 2>/dev/null | grep -qi "^${1%%.*}\.utf-\?8$"; then
        echo "FAIL: locale $1 is not installed on this machine (tests/install_deps.sh generates it)"; fail=1; return
    fi
    rm -rf "$data"; mkdir -p "$data/docs"
    # A language chosen in the Options would win over the locale.
    "$PV_WINE" reg delete "$options" /v ForceLanguage_LCID /f >/dev/null 2>&1 </dev/null
    LC_ALL="$1" PV_DEBUGLOG='C:\pvlanguage\debug.txt' PV_PUBLIC_DOCUMENTS='C:\pvlanguage\docs' \
        "$PV_WINE" "$prog" </dev/null >/dev/null 2>&1 &
    local pid=$! ready=0
    # The window shows its built-in texts until the catalogue is loaded; the Programs module reads
    # its list only after that.
    for _ in $(seq 120); do
        grep -q '(Uninstallmodul) Read ' "$data/debug.txt" 2>/dev/null && { ready=1; break; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    local bread="" column=""
    if [ $ready -eq 1 ]; then
        bread=$(caption Label_BreadNavi_Big2)
        column=$(caption VirtualTree_Programs items)
    fi
    if [ "$bread" = "$2" ] && [ "$column" = "$3" ]; then
        echo "ok: $1 -> \"$bread\", \"$column\""
    else
        echo "FAIL: $1 -> \"$bread\", \"$column\" (ready=$ready), expected \"$2\", \"$3\""; fail=1
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

check de_DE.UTF-8 Programme Programm
check de_AT.UTF-8 Programme Programm
check fr_FR.UTF-8 Programs Program
rm -rf "$data"
exit $fail
