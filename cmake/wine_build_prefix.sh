# Sourced by the build steps that run a program under Wine: makes a throwaway 64-bit prefix in a
# scratch folder (HOME and the XDG folders too), with no Z: drive, no display and no crash
# debugger, and removes it when the sourcing script exits. Before sourcing, set:
#   pv_step   the script's name, for messages and the scratch folder
#   pv_need   what Wine is needed for, for the message when it is missing
# Afterwards $wine, $server, $scratch and $WINEPREFIX are set.
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -x "$server" ] || server=$(command -v wineserver || true)
if [ -z "$wine" ] || [ -z "$server" ]; then
    echo "$pv_step: Wine (wine64, wineserver) is needed $pv_need" >&2
    exit 1
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/${pv_step%.sh}.XXXXXX")
pv_cleanup_prefix() {
    WINEPREFIX="$scratch/prefix" "$server" -k >/dev/null 2>&1 || true
    WINEPREFIX="$scratch/prefix" "$server" -w >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap pv_cleanup_prefix EXIT

export WINEPREFIX="$scratch/prefix" WINEARCH=win64 WINELOADER="$wine" WINESERVER="$server" WINEDEBUG=-all
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"
# What the steps write does not depend on the locale, and the build should not depend on the
# builder's.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"

"$wine" wineboot -i >/dev/null 2>&1 </dev/null
"$server" -w
rm -f "$WINEPREFIX/dosdevices/z:"
# A crash must fail the build, not be caught by a debugger.
"$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /t REG_SZ /d '' /f \
    >/dev/null 2>&1 </dev/null
