#!/usr/bin/env bash
# Real browser profiles: Chromium and Firefox make them on the Linux side, each with a small
# extension written here; they are copied into the prefix's user profile (Chrome, Opera, Firefox),
# listed and removed there by the engine (plugins_tests.exe, the RealProfiles tests), and the
# Chromium profile is copied back and opened by Chromium again. Runs inside tests/testbed.sh.
# PV_BROWSER_FIXTURES=folder keeps the prepared prefix folders there for the page tests.
set -u
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh"; exit 97; }
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v chromium >/dev/null || ! command -v firefox-esr >/dev/null; then
    echo "FAIL: chromium and firefox-esr are not installed (tests/install_deps.sh installs them)"; exit 1
fi
work="$PV_TESTBED/browsers"
rm -rf "$work" && mkdir -p "$work"
"$here/make_browser_profiles.sh" "$work" || { echo "FAIL: the browser profiles could not be made"; exit 1; }
id=$(cat "$work/chrome_id")

# The prefix's user folders, as the engine finds them through the shell.
user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x -e Public -e Default | head -1)
home="$WINEPREFIX/drive_c/users/$user"
"$here/install_browser_profiles.sh" "$work" "$home" "C:\\users\\$user" || exit 1

export PV_CHROME_ID="$id"

# The page first: it lists the profiles and removes the Chromium extension through the
# uninstall window; Chromium then opens what that removal left.
"$PV_WINE" 'C:\pvbuild\out\tests\plugins_page_tests.exe' --gtest_also_run_disabled_tests \
    --gtest_filter='PluginsPage.*' 2>&1 | tr -d '\r' | tee "$work/page.log" |
    grep -E '^\[ +(OK|FAILED|PASSED|RUN) |Failure|Expected|Which is|Value of|Actual|  '
prc=${PIPESTATUS[0]}
grep -q '\[  PASSED  \] 2 tests' "$work/page.log" || { echo "FAIL: the page's tests did not all pass"; exit 1; }
[ "$prc" -eq 0 ] || exit "$prc"
check_chromium() {
    local back="$work/chrome-back-$1"
    rm -rf "$back" && mkdir -p "$back"
    cp -a "$home/AppData/Local/Google/Chrome/User Data/Default" "$back/Default"
    python3 - "$back/Default/Preferences" "$id" <<'PY' || { echo "FAIL: the edited Preferences ($1)"; return 1; }
import json, sys
prefs = json.load(open(sys.argv[1], encoding="utf-8"))
settings = prefs["extensions"]["settings"]
assert sys.argv[2] not in settings, "the extension is still in the preferences"
assert sys.argv[2] not in prefs["protection"]["macs"]["extensions"]["settings"], "its MAC is still there"
assert len(settings) > 0, "the other extensions went too"
PY
    # Nothing of the extension is left (a link in its folder may stay where it cannot be removed
    # as itself; cp -a copied it as a link).
    if [ -e "$back/Default/Extensions/$id" ] && [ -n "$(find "$back/Default/Extensions/$id" -type f)" ]; then
        echo "FAIL: files of the extension are still there ($1)"; return 1
    fi
    timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$back" \
        --dump-dom about:blank >"$work/chrome-back-$1.log" 2>&1
    local crc=$?
    echo "Chromium on the profile copied back after the $1 removal: exit $crc"
    [ $crc -eq 0 ] || { tail -20 "$work/chrome-back-$1.log"; echo "FAIL: Chromium did not open the profile"; return 1; }
    if grep -i -E "profile error|PREF_READ_ERROR|Preferences.*(corrupt|invalid)|Failed to (read|parse).*Preferences" \
        "$work/chrome-back-$1.log"; then
        echo "FAIL: Chromium reported a profile error"; return 1
    fi
    python3 - "$back/Default/Preferences" "$id" <<'PY' || { echo "FAIL: Chromium's own preferences afterwards ($1)"; return 1; }
import json, sys
prefs = json.load(open(sys.argv[1], encoding="utf-8"))
assert sys.argv[2] not in prefs["extensions"]["settings"], "Chromium brought the extension back"
assert "preference_reset_time" not in prefs.get("prefs", {}), "Chromium reset the preferences"
print("Chromium kept the profile: %d extensions registered, no reset" % len(prefs["extensions"]["settings"]))
PY
}
check_chromium page || exit 1
[ -e "$home/victim/linked/inside.js" ] || { echo "FAIL: the removal went through the link in the extension's folder"; exit 1; }

# Afresh for the engine's own cases.
"$here/install_browser_profiles.sh" "$work" "$home" "C:\\users\\$user" || exit 1
"$PV_WINE" 'C:\pvbuild\out\tests\plugins_tests.exe' --gtest_also_run_disabled_tests \
    --gtest_filter='RealProfiles.*' 2>&1 | tr -d '\r' | tee "$work/engine.log" |
    grep -E '^\[ +(OK|FAILED|PASSED|RUN) |Failure|Expected|Which is|Value of|Actual|  '
rc=${PIPESTATUS[0]}
grep -q '\[  PASSED  \] 4 tests' "$work/engine.log" || { echo "FAIL: the engine's tests did not all pass"; exit 1; }
[ "$rc" -eq 0 ] || exit "$rc"

check_chromium engine || exit 1
