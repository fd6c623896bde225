#!/usr/bin/env bash
# Writes the German catalogue (de-de.nlang3) the way the program itself does: the freshly built
# PVFREE.exe runs with -SAVE in a folder of its own inside a throwaway Wine prefix, and the file
# it writes is copied out. The built-in texts of the program are German, so this file is the
# catalogue a German user gets.
#   cmake/german_catalogue.sh PVFREE.exe OUTPUT
# The prefix lives in a scratch folder (HOME and the XDG folders too), has no Z: drive and no
# display, and is removed at the end. Without a display the program's closing message box cannot
# be shown, so the run ends by itself once the file is written.
set -euo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
out=$2

wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -x "$server" ] || server=$(command -v wineserver || true)
if [ -z "$wine" ] || [ -z "$server" ]; then
    echo "german_catalogue.sh: Wine (wine64, wineserver) is needed to write the German catalogue" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pvcatalogue.XXXXXX")
cleanup() {
    WINEPREFIX="$scratch/prefix" "$server" -k >/dev/null 2>&1 || true
    WINEPREFIX="$scratch/prefix" "$server" -w >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINELOADER="$wine" WINESERVER="$server" WINEDEBUG=-all
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"
# The texts do not depend on the locale, but the build should not depend on the builder's.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

"$wine" wineboot -i >/dev/null 2>&1 </dev/null
"$server" -w
rm -f "$WINEPREFIX/dosdevices/z:"
# A crash must fail the build, not be caught by a debugger.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    >/dev/null 2>&1 </dev/null
"$server" -w

# The program folder for the run: the program and an empty translation folder, so that no
# catalogue is loaded and every window keeps its built-in texts.
prog="$WINEPREFIX/drive_c/pvcatalogue"
mkdir -p "$prog/translation" "$prog/data"
cp "$exe" "$prog/PVFREE.exe"
PV_PUBLIC_DOCUMENTS='C:\pvcatalogue\data' timeout 300 "$wine" 'C:\pvcatalogue\PVFREE.exe' -SAVE \
    >/dev/null 2>&1 </dev/null || true
"$server" -w

written="$prog/translation/de-de.nlang3"
# The messages are written last, in the same save as the last window: a file with them is whole.
iconv -f UTF-16 -t UTF-8 "$written" >"$scratch/check.txt" 2>/dev/null || true
if ! grep -q '^MESSAGES\.MESSAGE_YES=' "$scratch/check.txt"; then
    echo "german_catalogue.sh: PVFREE.exe -SAVE did not write a complete $written" >&2
    exit 1
fi
mkdir -p "$(dirname "$out")"
cp "$written" "$out.tmp"
mv -f "$out.tmp" "$out"
