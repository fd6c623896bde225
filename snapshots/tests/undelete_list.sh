#!/usr/bin/env bash
# Lists or reads an NTFS image through undelete.dll under Wine, in the form of the native lister
# (foundation/tests/ntfs_list_tool.cpp), so that foundation/tests/ntfs_vs_sleuthkit.py can hold it
# against sleuthkit:  undelete_list.sh IMAGE [--deleted | --read RECORD [STREAM] OUT]
# The image becomes drive X: of the test prefix (dosdevices/x:: is the image, x: an empty folder).
set -euo pipefail
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh" >&2; exit 97; }
image=$1; shift
dev="$WINEPREFIX/dosdevices"
mkdir -p "$WINEPREFIX/drive_x_mount"
ln -sfn "$WINEPREFIX/drive_x_mount" "$dev/x:"
ln -sfn "$(readlink -f "$image")" "$dev/x::"
out="$WINEPREFIX/drive_c/undelete_out.bin"
rm -f "$out"
args="$*"; target=""
if [ "${1:-}" = "--read" ]; then
    target=${!#}; args="${*:1:$#-1}"
fi
PV_UNDELETE_ROOT='X:\' PV_UNDELETE_ARGS="$args" PV_UNDELETE_OUT='C:\undelete_out.bin' \
    "$PV_WINE" 'C:\pvbuild\out\tests\snapshots_tests.exe' --gtest_also_run_disabled_tests \
    --gtest_filter=VolumeReader.DISABLED_ListOrReadTheMappedVolume >"$WINEPREFIX/undelete_test.log" 2>&1 \
    || { cat "$WINEPREFIX/undelete_test.log" >&2; exit 1; }
if [ -n "$target" ]; then cp "$out" "$target"; else cat "$out"; fi
