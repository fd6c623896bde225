#!/usr/bin/env bash
# The Undeleter's listing of an NTFS image with many records, half of them deleted, against the
# volume reader's bare listing of the same image.
#   bench/undelete_bench.sh BUILD_DIR [FILES]   (default 200,000 files; needs FUSE for ntfs-3g)
# The image is drive X: of the throwaway prefix (raw).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1; files=${2:-200000}
cmake --build "$build" --target bench_undelete undelete >/dev/null
work=$(mktemp -d /tmp/pv-undelbench.XXXXXX)
trap 'fusermount -u "$work/mnt" 2>/dev/null || umount "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
echo "making an image of $files files..."
"$src/foundation/tests/make_ntfs_image.sh" "$work/many.img" $(( files / 200 + 256 )) many "$files"
echo "deleting every other file..."
mkdir "$work/mnt"
ntfs-3g "$work/many.img" "$work/mnt"
find "$work/mnt" -name 'file*[02468].txt' -delete
sync
fusermount -u "$work/mnt" || umount "$work/mnt"
export PV_LIST_IMAGE="$work/many.img"
"$src/tests/testbed.sh" "$build" bash -c '
    ln -sfn "$PV_LIST_IMAGE" "$WINEPREFIX/dosdevices/x::"; mkdir -p "$WINEPREFIX/xdir"; ln -sfn "$WINEPREFIX/xdir" "$WINEPREFIX/dosdevices/x:"
    "$PV_WINE" "C:\\pvbuild\\out\\bench\\bench_undelete.exe" X 3'
