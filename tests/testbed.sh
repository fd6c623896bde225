#!/usr/bin/env bash
# Makes a throwaway Wine prefix, runs one command inside it, and tears everything down.
#   tests/testbed.sh BUILD_DIR COMMAND [ARGS...]
# Inside the command: WINEPREFIX, HOME and XDG_DATA_HOME point into a scratch folder, drive Z:
# is removed, a private wineserver and Xvfb display run, and BUILD_DIR/out is copied to C:\pvbuild\out.
set -euo pipefail
build=$(cd "$1" && pwd); shift

export PV_WINE=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
[ -x "$PV_WINE" ] || PV_WINE=$(command -v wine64 || command -v wine)
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver)
export WINELOADER="$PV_WINE"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pvtestbed.XXXXXX")
export PV_TESTBED="$scratch"
export PV_BUILD_ROOT="$build"
export WINEPREFIX="$scratch/prefix"
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/home/.local/share"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

xvfb_pid=""
cleanup() {
    # Screenshots taken by the tests are kept beside the build.
    if [ -d "$WINEPREFIX/drive_c/pvscreens" ]; then
        mkdir -p "$build/screenshots" && cp -a "$WINEPREFIX/drive_c/pvscreens/." "$build/screenshots/" || true
    fi
    "$WINESERVER" -k >/dev/null 2>&1 || true
    "$WINESERVER" -w >/dev/null 2>&1 || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1 || true
    [ -n "${PV_KEEP_TESTBED:-}" ] || rm -rf "$scratch"
}
trap cleanup EXIT

# A display for the windows the tests open.
if command -v Xvfb >/dev/null 2>&1; then
    exec 9<> "$scratch/display"
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -auth /dev/null >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        d=$(head -n1 "$scratch/display" 2>/dev/null || true)
        [ -n "$d" ] && break
        sleep 0.1
    done
    [ -n "$d" ] && export DISPLAY=":$d"
fi

"$PV_WINE" wineboot -i >/dev/null 2>&1
"$WINESERVER" -w
rm -f "$WINEPREFIX/dosdevices/z:"
# No debugger may catch a crash: a crashing test must fail, not exit 0.
"$PV_WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
"$PV_WINE" winecfg /v win10 >/dev/null 2>&1
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w
# Profile folders are symlinks into $HOME; keep them inside the scratch folder (they already are).
rm -f "$WINEPREFIX/dosdevices/z:"

# A folder link for the walk tests: C:\pvfixtures\linkwalk\jump -> C:\pvfixtures\linktarget.
fx="$WINEPREFIX/drive_c/pvfixtures"
mkdir -p "$fx/linkwalk/sub" "$fx/linktarget/empty"
echo a > "$fx/linkwalk/a.txt"; echo b > "$fx/linkwalk/sub/b.txt"; echo c > "$fx/linktarget/c.txt"
ln -s "$fx/linktarget" "$fx/linkwalk/jump"

# File Wiper links: C:\pvfixtures\wipelink holds files and two folder links leading out of it,
# jump -> wipelinktarget (with files) and sub\toempty -> wipelinkempty (an empty folder, which a
# careless removal of the link would delete); wipeitemlink is a folder link listed on its own.
mkdir -p "$fx/wipelink/sub" "$fx/wipelinktarget/inner" "$fx/wipelinkempty"
echo wipe-a > "$fx/wipelink/a.txt"; echo wipe-b > "$fx/wipelink/sub/b.txt"
echo keep > "$fx/wipelinktarget/keep.txt"; echo deep > "$fx/wipelinktarget/inner/deep.txt"
ln -s "$fx/wipelinktarget" "$fx/wipelink/jump"
ln -s "$fx/wipelinkempty" "$fx/wipelink/sub/toempty"
ln -s "$fx/wipelinktarget" "$fx/wipeitemlink"
# A file link, which some systems show as a plain file: wipefilelink.txt -> wipefiletarget.txt.
echo precious > "$fx/wipefiletarget.txt"
ln -s "$fx/wipefiletarget.txt" "$fx/wipefilelink.txt"

# File Wiper passes: per method a file of 4 MiB + 1000 bytes (one whole block and a rest) in
# wipehard\victim\mN, with a second hard link in wipehard\witness: the wiped inode stays
# readable through the witness after the victim's name is gone.
for m in 0 1 2 3; do
    mkdir -p "$fx/wipehard/victim/m$m" "$fx/wipehard/witness"
    { yes "Purvane hard link fixture $m" || true; } | head -c 4195304 > "$fx/wipehard/victim/m$m/data.bin"
    ln "$fx/wipehard/victim/m$m/data.bin" "$fx/wipehard/witness/m$m.bin"
done

# Leftover search links: C:\pvfixtures\restelink holds files, a folder link jump ->
# restelinktarget, sub\toempty -> restelinkempty (an empty folder) and a file link
# filelink.txt -> restelinktarget\c.txt. None of the targets may be touched.
mkdir -p "$fx/restelink/sub" "$fx/restelinktarget" "$fx/restelinkempty"
echo a > "$fx/restelink/a.txt"; echo b > "$fx/restelink/sub/b.txt"; echo c > "$fx/restelinktarget/c.txt"
ln -s "$fx/restelinktarget" "$fx/restelink/jump"
ln -s "$fx/restelinkempty" "$fx/restelink/sub/toempty"
ln -s "$fx/restelinktarget/c.txt" "$fx/restelink/filelink.txt"

mkdir -p "$WINEPREFIX/drive_c/pvbuild"
if [ -d "$build/out" ]; then cp -a "$build/out" "$WINEPREFIX/drive_c/pvbuild/out"; fi

"$WINESERVER" -p </dev/null >/dev/null 2>&1
("$PV_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 &)
sleep 1

set +e
"$@"
rc=$?
set -e
exit $rc
