#!/usr/bin/env bash
# Makes an NTFS image for the volume reader's tests: mkntfs, then filled through ntfs-3g.
#   make_ntfs_image.sh IMAGE SIZE_MB KIND [COUNT]
# KIND "features": names in several scripts, a fragmented file, a file with an alternate stream,
#   a folder of 5,000 entries, a deleted file (its bytes kept beside the image as IMAGE.deleted),
#   fixed times. KIND "many": COUNT files spread over folders of 100 (for the benchmark).
# Mounting needs FUSE; without it the script says so and exits 77 (a skip for the callers).
set -euo pipefail
image=$1; size=$2; kind=$3; count=${4:-0}
rm -f "$image"
truncate -s "${size}M" "$image"
mkntfs -F -q -Q -c 4096 -L PVTEST "$image" >/dev/null 2>&1
mnt=$(mktemp -d)
if ! ntfs-3g -o streams_interface=windows "$image" "$mnt" 2>/dev/null; then
    rmdir "$mnt"; echo "FUSE is not available here: ntfs-3g cannot mount the image" >&2; exit 77
fi
cleanup() { umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null || true; rmdir "$mnt" 2>/dev/null || true; }
trap cleanup EXIT
case $kind in
features)
    mkdir -p "$mnt/Docs/Unter Ordner" "$mnt/日本語フォルダ" "$mnt/big"
    printf 'hello\r\n' > "$mnt/Docs/readme.txt"
    printf 'tiny' > "$mnt/Docs/Unter Ordner/klein.dat"
    head -c 70000 /dev/urandom > "$mnt/日本語フォルダ/ファイル.bin"
    printf 'cyr' > "$mnt/Docs/Привет мир.txt"
    printf 'emoji' > "$mnt/Docs/smile 😀.txt"
    head -c 3000 /dev/zero > "$mnt/Docs/empty-ish.dat"
    : > "$mnt/Docs/zero.txt"
    # An alternate stream beside a main stream.
    printf 'main data' > "$mnt/Docs/streams.txt"
    printf 'the hidden stream text' > "$mnt/Docs/streams.txt:Zone.Identifier"
    # A folder of 5,000 entries.
    for i in $(seq 1 5000); do : > "$mnt/big/entry_$i.txt"; done
    # A fragmented file: a row of small files, the rest of the volume filled, every other small
    # file freed, then a file larger than any hole written.
    mkdir "$mnt/frag"
    for i in $(seq 1 300); do head -c 8192 /dev/urandom > "$mnt/frag/f$i"; done
    head -c "$(df --output=avail -B1 "$mnt" | tail -1)" /dev/zero > "$mnt/filler" 2>/dev/null || true
    sync
    for i in $(seq 1 2 300); do rm "$mnt/frag/f$i"; done
    sync
    head -c 1000000 /dev/urandom > "$mnt/fragmented.bin"
    rm "$mnt/filler"
    for i in $(seq 2 2 300); do rm "$mnt/frag/f$i"; done
    # A file deleted after it was written: its record stays, marked free.
    head -c 50000 /dev/urandom > "$image.deleted"
    cp "$image.deleted" "$mnt/Docs/deleted me.bin"
    sync
    rm "$mnt/Docs/deleted me.bin"
    # Fixed times on a few files (creation time is set by the file system).
    touch -m -d '2001-02-03 04:05:06' "$mnt/Docs/readme.txt"
    touch -a -d '2010-11-12 13:14:15' "$mnt/Docs/readme.txt"
    ;;
many)
    python3 - "$mnt" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%04d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%06d.txt" % i), "wb") as f:
        if i % 10 == 0:
            f.write(b"x" * (i % 997))
PY
    ;;
esac
sync
