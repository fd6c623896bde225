#!/usr/bin/env bash
# The Drive Cleaner's drive scan through undelete.dll on a fresh NTFS image mapped as drive X: of
# the test prefix (dosdevices/x:: is the image, x: an empty folder, so only the volume reader can
# see the files). The image gets its files with ntfscp; the test program is told which files with
# which sizes the scan must list. Runs inside tests/testbed.sh (through CTest); 77 when mkntfs or
# ntfscp is missing.
set -euo pipefail
[ -n "${WINEPREFIX:-}" ] && [ -n "${PV_TESTBED:-}" ] || { echo "run through tests/testbed.sh" >&2; exit 97; }
command -v mkntfs >/dev/null && command -v ntfscp >/dev/null || { echo "mkntfs/ntfscp missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"; rm -f "$WINEPREFIX/dosdevices/x:" "$WINEPREFIX/dosdevices/x::"' EXIT
image="$work/volume.img"
truncate -s 32M "$image"
mkntfs -F -Q -q -L DCSCAN "$image" >/dev/null 2>&1
expect=""
# name:size:listed
for spec in "setup.tmp:10:1" "letter.bak:70000:1" "Thumbs.db:3:1" "keep.txt:5:0" "noext:4:0" "Grüße.old:17:1"; do
    IFS=: read -r name size listed <<<"$spec"
    head -c "$size" /dev/zero > "$work/payload"
    ntfscp -q "$image" "$work/payload" "$name"
    [ "$listed" = 1 ] && expect="$expect|X:\\$name=$size"
done
dev="$WINEPREFIX/dosdevices"
mkdir -p "$WINEPREFIX/drive_x_mount"
ln -sfn "$WINEPREFIX/drive_x_mount" "$dev/x:"
ln -sfn "$image" "$dev/x::"
PV_DC_ROOT='X:\' PV_DC_EXPECT="${expect#|}" \
    "$PV_WINE" 'C:\pvbuild\out\tests\dc_tests.exe' --gtest_also_run_disabled_tests \
    --gtest_filter=DriveCleaner.DISABLED_MappedVolumeThroughTheVolumeReader 2>&1 | tr -d '\r' |
    grep -E '^\[ +(OK|FAILED|PASSED) |Failure|Expected|Which is|Value of|Actual|got '
exit "${PIPESTATUS[0]}"
