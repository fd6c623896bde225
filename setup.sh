#!/usr/bin/env bash
# Sets everything up on a Debian 12 machine, builds the suite and starts it under Wine.
# With a display ($DISPLAY) the main window opens there; without one it runs on a virtual
# display and a screenshot is saved to build/screenshot.png.
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
build="$src/build"
"$src/tests/install_deps.sh"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"

# The suite gets a Wine prefix of its own, kept between runs, with the host's root drive unmapped.
export WINEPREFIX="${PURVANE_WINEPREFIX:-$HOME/.purvane-wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe,winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
if [ ! -d "$WINEPREFIX" ]; then
    "$wine" wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -w
    "$wine" winecfg /v win10 >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -k || true
    /usr/lib/wine/wineserver64 -w
fi
rm -f "$WINEPREFIX/dosdevices/z:"
mkdir -p "$WINEPREFIX/drive_c/Program Files/Purvane"
cp -a "$build/out/Purvane/." "$WINEPREFIX/drive_c/Program Files/Purvane/"
exe='C:\Program Files\Purvane\PVFREE.exe'

if [ -n "${DISPLAY:-}" ]; then
    echo "Starting the suite on $DISPLAY"
    exec "$wine" "$exe"
fi
echo "No display: starting the suite on a virtual display for a screenshot"
exec 9<> "$build/.display"
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do d=$(head -n1 "$build/.display" 2>/dev/null || true); [ -n "$d" ] && break; sleep 0.1; done
export DISPLAY=":$d"
log="$WINEPREFIX/drive_c/purvane-start.txt"
rm -f "$log"
PV_DEBUGLOG='C:\purvane-start.txt' "$wine" "$exe" &
for _ in $(seq 180); do grep -q "(Uninstallmodul) Read" "$log" 2>/dev/null && break; sleep 0.5; done
sleep 2
import -window root "$build/screenshot.png" && echo "Screenshot: $build/screenshot.png"
/usr/lib/wine/wineserver64 -k || true
