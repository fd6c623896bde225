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
# A 64-bit prefix with WOW64: Inno setups and their uninstallers are 32-bit programs, and the
# tests need Program Files (x86) and the 32-bit registry view. A 32-bit program that cannot
# start still leaves Wine with exit code 0, so one is run for its exit code.
set +e
"$PV_WINE" 'C:\windows\syswow64\cmd.exe' /c exit 7 </dev/null >/dev/null 2>&1
wow64=$?
set -e
if [ $wow64 -ne 7 ] || [ ! -d "$WINEPREFIX/drive_c/Program Files (x86)" ]; then
    echo "testbed.sh: the prefix cannot run 32-bit programs; Wine's 32-bit part is missing" \
         "(Debian: wine32:i386; tests/install_deps.sh installs it)" >&2
    exit 1
fi
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -w
# Profile folders are symlinks into $HOME; keep them inside the scratch folder (they already are).
rm -f "$WINEPREFIX/dosdevices/z:"

# Each module makes its own fixtures in C:\pvfixtures: <module>/tests/fixtures.sh, run with
# fx set to that folder (links and hard links are made on the Linux side, as Wine cannot).
fx="$WINEPREFIX/drive_c/pvfixtures"
mkdir -p "$fx"
src=$(cd "$(dirname "$0")/.." && pwd)
for script in "$src"/*/tests/fixtures.sh; do
    [ -f "$script" ] || continue
    fx="$fx" bash "$script" || { echo "testbed.sh: $script failed" >&2; exit 1; }
done

mkdir -p "$WINEPREFIX/drive_c/pvbuild"
if [ -d "$build/out" ]; then cp -a "$build/out" "$WINEPREFIX/drive_c/pvbuild/out"; fi

"$WINESERVER" -p </dev/null >/dev/null 2>&1
("$PV_WINE" cmd /c exit 0 </dev/null >/dev/null 2>&1 &)
sleep 1

set +e
"$@"
rc=$?
set -e
# Test programs that Wine had to start a second time are named at the end of every run.
if [ -s "$scratch/reruns.log" ]; then
    echo "testbed.sh: test programs started again after an incomplete start:"
    cat "$scratch/reruns.log"
fi
exit $rc
