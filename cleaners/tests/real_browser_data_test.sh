#!/usr/bin/env bash
# The Internet Cleaner on real browser data: Chromium and Firefox (headless, on the Linux side)
# visit two pages of a local web server, one as 127.0.0.1 and one as localhost, each page setting
# two cookies. Their profiles are copied into the prefix's user profile, Chromium's cookie
# database with a hot journal beside it (Firefox leaves its WAL files itself), cleaned there by
# sqlite_tests.exe (RealBrowserData), copied back and opened by both browsers again.
# Runs inside tests/testbed.sh.
set -u
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh"; exit 97; }
if ! command -v chromium >/dev/null || ! command -v firefox-esr >/dev/null; then
    echo "FAIL: chromium and firefox-esr are not installed (tests/install_deps.sh installs them)"; exit 1
fi
work="$PV_TESTBED/icbrowsers"
rm -rf "$work" && mkdir -p "$work/site"
cat >"$work/site/index.html" <<'HTML'
<html><head><title>Test page</title></head><body>
<script>document.cookie = "visit=1; max-age=86400; path=/"; document.cookie = "pref=dark; max-age=86400; path=/";</script>
<p>A page that sets two cookies.</p></body></html>
HTML
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/site" >"$work/server.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 50); do python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break; sleep 0.1; done

chromium_run() { timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$1" --dump-dom "$2"; }
firefox_run() { timeout 120 firefox-esr --headless --no-remote --profile "$1" --screenshot "$work/ff.png" "$2"; }
for host in 127.0.0.1 localhost; do
    chromium_run "$work/chrome" "http://$host:$port/index.html" >>"$work/chrome-make.log" 2>&1 || { echo "FAIL: Chromium ($host)"; exit 1; }
    mkdir -p "$work/firefox"
    firefox_run "$work/firefox" "http://$host:$port/index.html" >>"$work/firefox-make.log" 2>&1 || { echo "FAIL: Firefox ($host)"; exit 1; }
done
python3 - "$work" <<'PY' || { echo "FAIL: the browsers did not keep the visits"; exit 1; }
import sqlite3, sys
w = sys.argv[1]
c = sqlite3.connect(f"file:{w}/chrome/Default/Cookies?mode=ro", uri=True)
hosts = sorted(h for (h,) in c.execute("SELECT host_key FROM cookies"))
assert hosts == ["127.0.0.1"] * 2 + ["localhost"] * 2, hosts
print("Chromium's cookies:", hosts)
PY
[ -f "$work/firefox/places.sqlite-wal" ] || { echo "FAIL: Firefox left no WAL to fold in"; exit 1; }

user=$(ls "$WINEPREFIX/drive_c/users" | grep -v -x -e Public -e Default | head -1)
home="$WINEPREFIX/drive_c/users/$user"
local="$home/AppData/Local" roaming="$home/AppData/Roaming"
chrome="$local/Google/Chrome/User Data/Default"
ff="$roaming/Mozilla/Firefox/Profiles/pvic.default"
mkdir -p "$(dirname "$chrome")" "$(dirname "$ff")" "$local/Mozilla/Firefox/Profiles/pvic.default"
rm -rf "$chrome" "$ff" && cp -a "$work/chrome/Default" "$chrome" && cp -a "$work/firefox" "$ff"
# On Windows Firefox keeps its disk cache in the local profile folder.
[ -d "$ff/cache2" ] && mv "$ff/cache2" "$local/Mozilla/Firefox/Profiles/pvic.default/cache2"
# A browser ended in the middle of a change to its cookies: the database with a hot journal.
python3 - "$work/chrome/Default/Cookies" "$chrome/Cookies" <<'PY' || { echo "FAIL: no hot journal"; exit 1; }
import shutil, sqlite3, sys
src, dst = sys.argv[1:]
db = sqlite3.connect(src, isolation_level=None)
db.execute("PRAGMA journal_mode=DELETE")
db.execute("BEGIN")
db.execute("UPDATE cookies SET value = 'half-made', encrypted_value = x''")
shutil.copy(src, dst)
shutil.copy(src + "-journal", dst + "-journal")
db.execute("ROLLBACK")
PY

"$PV_WINE" 'C:\pvbuild\out\tests\sqlite_tests.exe' --gtest_also_run_disabled_tests --gtest_filter='RealBrowserData.*' 2>&1 |
    tr -d '\r' | tee "$work/clean.log" | grep -E '^\[ +(OK|FAILED|PASSED|RUN) |Failure|Expected|Which is|Value of|Actual|  '
rc=${PIPESTATUS[0]}
grep -q '\[  PASSED  \] 1 test' "$work/clean.log" || { echo "FAIL: the cleaning did not pass"; exit 1; }
[ "$rc" -eq 0 ] || exit "$rc"

# Both browsers open what the cleaning left, and the safe cookies are still theirs.
back="$work/back"
rm -rf "$back" && mkdir -p "$back/chrome" && cp -a "$chrome" "$back/chrome/Default" && cp -a "$ff" "$back/firefox"
chromium_run "$back/chrome" "http://localhost:$port/index.html" >"$work/chrome-back.log" 2>&1
crc=$?
firefox_run "$back/firefox" "http://localhost:$port/index.html" >"$work/firefox-back.log" 2>&1
frc=$?
echo "Chromium on the cleaned profile: exit $crc; Firefox: exit $frc"
[ $crc -eq 0 ] && [ $frc -eq 0 ] || { tail -5 "$work/chrome-back.log" "$work/firefox-back.log"; echo "FAIL: a browser did not open its cleaned profile"; exit 1; }
if grep -i -E "profile error|database (disk image )?is malformed|corrupt" "$work/chrome-back.log" "$work/firefox-back.log"; then
    echo "FAIL: a browser reported a damaged profile"; exit 1
fi
python3 - "$back" <<'PY' || { echo "FAIL: the browsers' data after the second visit"; exit 1; }
import sqlite3, sys
b = sys.argv[1]
for path, sql in ((f"{b}/chrome/Default/Cookies", "SELECT host_key FROM cookies"),
                  (f"{b}/firefox/cookies.sqlite", "SELECT host FROM moz_cookies")):
    db = sqlite3.connect(path)
    assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok", path
    hosts = sorted(h for (h,) in db.execute(sql))
    assert "127.0.0.1" not in hosts and hosts.count("localhost") == 2, (path, hosts)
    print(path.split("/")[-1], hosts)
PY
rm -rf "$ff" "$local/Mozilla/Firefox/Profiles/pvic.default"
echo "PASS"
