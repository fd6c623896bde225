#!/usr/bin/env bash
# Listing an NTFS image of many files through undelete.dll against a folder walk of the same tree.
#   bench/snapshot_list_bench.sh BUILD_DIR [FILES]   (default 200,000 files; needs FUSE for ntfs-3g)
# The image is drive X: of the throwaway prefix (raw), and its ntfs-3g mount is drive Y: (walked).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$1; files=${2:-200000}
cmake --build "$build" --target bench_snapshots undelete >/dev/null
work=$(mktemp -d /tmp/pv-listbench.XXXXXX)
trap 'umount "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
echo "making an image of $files files..."
"$src/foundation/tests/make_ntfs_image.sh" "$work/many.img" $(( files / 200 + 256 )) many "$files"
mkdir "$work/mnt"
ntfs-3g -o ro "$work/many.img" "$work/mnt"
export PV_LIST_IMAGE="$work/many.img" PV_LIST_MOUNT="$work/mnt"
"$src/tests/testbed.sh" "$build" bash -c '
    ln -sfn "$PV_LIST_IMAGE" "$WINEPREFIX/dosdevices/x::"; mkdir -p "$WINEPREFIX/xdir"; ln -sfn "$WINEPREFIX/xdir" "$WINEPREFIX/dosdevices/x:"
    ln -sfn "$PV_LIST_MOUNT" "$WINEPREFIX/dosdevices/y:"
    "$PV_WINE" "C:\\pvbuild\\out\\bench\\bench_snapshots.exe" list "X:\\" "Y:\\"'
