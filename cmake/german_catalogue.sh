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

pv_step=german_catalogue.sh pv_need="to write the German catalogue"
# shellcheck source=/dev/null
. "$(dirname "${BASH_SOURCE[0]}")/wine_build_prefix.sh"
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
