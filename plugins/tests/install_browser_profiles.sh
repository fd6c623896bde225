#!/usr/bin/env bash
# Copies the profiles make_browser_profiles.sh made in WORK into a prefix's user folder HOME
# (whose Windows name is WINHOME): Chromium's as Chrome's and as Opera's, Firefox's as a
# Firefox profile, whose add-on paths become the Windows paths Firefox writes there. Adds two
# add-ons whose recorded paths leave the profile: one through "..", one through a link, and a
# link in the Chrome extension's folder.
set -eu
work=$1 home=$2 winhome=$3
local="$home/AppData/Local" roaming="$home/AppData/Roaming"
mkdir -p "$local/Google/Chrome/User Data" "$roaming/Opera Software/Opera Stable" "$roaming/Mozilla/Firefox/Profiles"
rm -rf "$local/Google/Chrome/User Data/Default"
cp -a "$work/chrome/Default" "$local/Google/Chrome/User Data/Default"
cp -a "$work/chrome/Default/." "$roaming/Opera Software/Opera Stable/"
prof="$roaming/Mozilla/Firefox/Profiles/pvtest.default-release"
rm -rf "$prof" && cp -a "$work/firefox" "$prof"
# Outside the profile: what a crafted path and a link lead to.
mkdir -p "$home/victim/linked"
echo keep >"$home/victim/evil.dll"
echo keep >"$home/victim/linked/inside.js"
ln -sfn "$home/victim/linked" "$prof/extensions/jump@test"
# A link inside the Chrome extension's folder: its removal takes the link, not what it leads to.
ln -sfn "$home/victim/linked" "$local/Google/Chrome/User Data/Default/Extensions/$(cat "$work/chrome_id")/2.5.1_0/linked"
python3 - "$prof/extensions.json" "$work/firefox" "$winhome\\AppData\\Roaming\\Mozilla\\Firefox\\Profiles\\pvtest.default-release" "$winhome" <<'PY'
import json, sys
path, linux, win, winhome = sys.argv[1:]
data = json.load(open(path, encoding="utf-8"))
for a in data["addons"]:
    p = a.get("path")
    if p and p.startswith(linux):
        a["path"] = win + p[len(linux):].replace("/", "\\")
def extra(aid, name, p):
    return {"id": aid, "type": "extension", "version": "6.6", "active": True, "path": p,
            "defaultLocale": {"name": name, "creator": "Nobody", "description": "leaves the profile"}}
data["addons"].append(extra("crafted@test", "Crafted Path", win + "\\extensions\\..\\..\\..\\..\\..\\..\\..\\victim\\evil.dll"))
data["addons"].append(extra("jump@test", "Linked Folder", win + "\\extensions\\jump@test"))
json.dump(data, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
