#!/usr/bin/env bash
# Makes real browser profiles in OUT: Chromium's ("chrome/Default") with a small extension of its
# own, installed in the profile's Extensions folder, in two version folders; and Firefox's
# ("firefox") with a small unsigned add-on in its extensions folder. Both browsers run headless.
# Writes the extension's id to OUT/chrome_id.
set -eu
out=$1
src="$out/src"
mkdir -p "$src/ext" "$src/ffext"
# A fixed key makes the id: the first 32 hex digits of the key's SHA-256, as letters a to p.
openssl genrsa -out "$src/key.pem" 2048 2>/dev/null
openssl rsa -in "$src/key.pem" -pubout -outform DER -out "$src/pub.der" 2>/dev/null
id=$(sha256sum "$src/pub.der" | cut -c1-32 | tr '0-9a-f' 'a-p')
echo "$id" >"$out/chrome_id"
cat >"$src/ext/manifest.json" <<JSON
{"manifest_version":3,"name":"__MSG_extName__","version":"2.5.1","description":"__MSG_extDesc__",
 "author":"Purvane Tests","default_locale":"de","key":"$(base64 -w0 "$src/pub.der")"}
JSON
mkdir -p "$src/ext/_locales/de"
printf '%s' '{"extName":{"message":"Testerweiterung Gr\u00fcn"},"extdesc":{"message":"Eine kleine Erweiterung"}}' \
    >"$src/ext/_locales/de/messages.json"
ext="$out/chrome/Default/Extensions/$id"
mkdir -p "$ext"
# An older version folder: its manifest must not be the one read.
mkdir -p "$ext/2.4.0_0" && echo '{"name":"Alte Fassung","version":"2.4.0"}' >"$ext/2.4.0_0/manifest.json"
touch -d '2 days ago' "$ext/2.4.0_0"
cp -r "$src/ext" "$ext/2.5.1_0"
timeout 120 chromium --headless=new --no-sandbox --disable-gpu --no-first-run --user-data-dir="$out/chrome" \
    --load-extension="$ext/2.5.1_0" --dump-dom about:blank >"$out/chrome-make.log" 2>&1
python3 - "$out/chrome/Default/Preferences" "$id" <<'PY'
import json, sys
prefs = json.load(open(sys.argv[1], encoding="utf-8"))
assert sys.argv[2] in prefs["extensions"]["settings"], "Chromium did not register the extension"
PY
touch -d '2 days ago' "$ext/2.4.0_0"

cat >"$src/ffext/manifest.json" <<'JSON'
{"manifest_version":2,"name":"Purvane Test Add-on","version":"3.1","description":"Ein Test-Add-on",
 "author":"Purvane Tests","browser_specific_settings":{"gecko":{"id":"purvane-test@example.org"}}}
JSON
(cd "$src/ffext" && zip -q "$src/addon.xpi" manifest.json)
ff="$out/firefox"
mkdir -p "$ff/extensions"
cp "$src/addon.xpi" "$ff/extensions/purvane-test@example.org.xpi"
cat >"$ff/user.js" <<'JS'
user_pref("xpinstall.signatures.required", false);
user_pref("extensions.autoDisableScopes", 0);
user_pref("extensions.enabledScopes", 15);
JS
timeout 120 firefox-esr --headless --no-remote --profile "$ff" --screenshot "$out/ff.png" about:blank \
    >"$out/firefox-make.log" 2>&1
python3 - "$ff/extensions.json" <<'PY'
import json, sys
addons = json.load(open(sys.argv[1], encoding="utf-8"))["addons"]
assert any(a["id"] == "purvane-test@example.org" for a in addons), "Firefox did not register the add-on"
assert any(a["type"] == "theme" for a in addons), "no theme to leave out"
PY
