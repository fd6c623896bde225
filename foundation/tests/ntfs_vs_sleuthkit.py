#!/usr/bin/env python3
"""Holds the volume parser's listing of a fresh mkntfs image against sleuthkit's fls/istat/icat
and against a walk of the same image mounted through ntfs-3g.

    ntfs_vs_sleuthkit.py NTFS_LIST_PROGRAM [WORK_FOLDER]

Exit 0 when every file, size, time, stream and the deleted file agree; 77 when the image cannot
be made here (no FUSE); 1 with the differences otherwise."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EPOCH = 116444736000000000  # FILETIME of 1970-01-01


def unix(ft):
    return (int(ft) - EPOCH) // 10_000_000


def fls(image, flags):
    out = subprocess.run(["fls", "-r", "-p", "-m", "/"] + flags + [image], check=True,
                         capture_output=True).stdout.decode("utf-8", "surrogateescape")
    entries = {}
    for line in out.splitlines():
        f = line.split("|")
        if len(f) < 11:
            continue
        name = f[1]
        if name.endswith(" ($FILE_NAME)") or f[3][2:3] == "-":
            continue  # a name's second entry, or a freed name whose record now holds another file
        deleted = name.endswith(" (deleted)")
        if deleted:
            name = name[: -len(" (deleted)")]
        if name.startswith("/$") or name.startswith("/$OrphanFiles"):
            continue  # the volume's own metadata files
        base, _, stream = name.rpartition("/")[2].partition(":")
        path = name[: len(name) - len(name.rpartition("/")[2])] + base
        e = entries.setdefault(path, {"streams": {}})
        if stream:
            e["streams"][stream] = int(f[6])
        else:
            e.update(inode=int(f[2].split("-")[0]), dir=f[3].startswith("d"), size=int(f[6]),
                     atime=int(f[7]), mtime=int(f[8]), crtime=int(f[10]), deleted=deleted)
    return entries


def ours(program, image, deleted=False):
    args = [program, image] + (["--deleted"] if deleted else [])
    out = subprocess.run(args, check=True, capture_output=True).stdout.decode("utf-8", "surrogateescape")
    entries = {}
    for line in out.splitlines():
        path, record, mark, size, cr, wr, ac, streams = line.split("\t")
        entries[path] = dict(inode=int(record), size=int(size), crtime=unix(cr), mtime=unix(wr), atime=unix(ac),
                             deleted=mark == "D",
                             streams={s.split("=")[0]: int(s.split("=")[1]) for s in streams.split("|") if s})
    return entries


def main():
    program = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="pv-ntfs-")
    os.makedirs(work, exist_ok=True)
    image = os.path.join(work, "features.img")
    made = subprocess.run([os.path.join(HERE, "make_ntfs_image.sh"), image, "64", "features"])
    if made.returncode == 77:
        return 77
    made.check_returncode()
    faults = []
    checks = {}
    theirs = {p: e for p, e in fls(image, ["-u"]).items() if "inode" in e}
    mine = ours(program, image)
    for p in sorted(set(theirs) | set(mine)):
        if p not in mine:
            # fls also takes a freed name left in a folder's index for a live one; its record says.
            istat = subprocess.run(["istat", image, str(theirs[p]["inode"])], capture_output=True, text=True).stdout
            if "Not Allocated" in istat:
                checks["freed names fls lists as live"] = checks.get("freed names fls lists as live", 0) + 1
                continue
            faults.append(f"missing from the parser's listing: {p}")
            continue
        if p not in theirs:
            faults.append(f"not listed by fls: {p}")
            continue
        t, m = theirs[p], mine[p]
        for key in ("inode", "crtime", "mtime", "atime"):
            if t[key] != m[key]:
                faults.append(f"{p}: {key} fls {t[key]} parser {m[key]}")
        if not t["dir"] and t["size"] != m["size"]:
            faults.append(f"{p}: size fls {t['size']} parser {m['size']}")
        if t["streams"] != m["streams"]:
            faults.append(f"{p}: streams fls {t['streams']} parser {m['streams']}")
    checks["files and folders"] = len(mine)

    # Names beyond Latin, the stream, the big folder and the fragmented file are in the image.
    for p in ["/日本語フォルダ/ファイル.bin", "/Docs/Привет мир.txt", "/Docs/smile 😀.txt", "/fragmented.bin"]:
        if p not in mine:
            faults.append(f"expected entry missing: {p}")
    if mine.get("/Docs/streams.txt", {}).get("streams") != {"Zone.Identifier": 22}:
        faults.append("the alternate stream is not listed with its size")
    big = [p for p in mine if p.startswith("/big/")]
    if len(big) != 5000:
        faults.append(f"the big folder lists {len(big)} entries, not 5000")
    frag = mine.get("/fragmented.bin", {}).get("inode")
    runs = 0
    if frag is not None:
        istat = subprocess.run(["istat", image, str(frag)], check=True, capture_output=True, text=True).stdout
        # istat lists the clusters of each $DATA attribute; count the breaks between them.
        clusters = [int(x) for line in istat.split("Type: $DATA")[1].splitlines()[1:] for x in line.split()
                    if x.isdigit()]
        runs = 1 + sum(1 for a, b in zip(clusters, clusters[1:]) if b != a + 1)
        if runs < 2:
            faults.append("the fragmented file is not fragmented in the image")
    checks["extents of the fragmented file"] = runs

    # Every file's bytes read through the parser equal sleuthkit's.
    compared = 0
    for p, m in mine.items():
        t = theirs.get(p)
        if not t or t["dir"] or m["size"] == 0 or p.startswith("/big/"):
            continue
        for stream in [""] + list(m["streams"]):
            out = os.path.join(work, "read.bin")
            args = [program, image, "--read", str(m["inode"])] + ([stream] if stream else []) + [out]
            subprocess.run(args, check=True)
            target = f"{m['inode']}-128" + (f"-{stream}" if stream else "")
            if stream:  # icat names an attribute by its type and id, which fls gives
                ids = subprocess.run(["istat", image, str(m["inode"])], capture_output=True, text=True).stdout
                line = [l for l in ids.splitlines() if f"Name: {stream}" in l]
                target = f"{m['inode']}-" + line[0].split("(")[1].split(")")[0] if line else target
            ref = subprocess.run(["icat", image, target], check=True, capture_output=True).stdout
            with open(out, "rb") as f:
                if f.read() != ref:
                    faults.append(f"{p}:{stream}: bytes differ from icat")
            compared += 1
    checks["streams read back equal to icat"] = compared

    # The deleted file: listed as deleted with its size, and its clusters read back byte-equal.
    deleted_fls = {p: e for p, e in fls(image, ["-d"]).items() if "inode" in e}
    mine_all = ours(program, image, deleted=True)
    d = mine_all.get("/Docs/deleted me.bin")
    if "/Docs/deleted me.bin" not in deleted_fls:
        faults.append("fls does not list the deleted file (the image is not as meant)")
    if not d or not d["deleted"] or d["size"] != 50000:
        faults.append(f"the deleted file is not listed as deleted with its size: {d}")
    else:
        if deleted_fls.get("/Docs/deleted me.bin", {}).get("inode") != d["inode"]:
            faults.append("the deleted file's record differs from fls's")
        out = os.path.join(work, "deleted.bin")
        subprocess.run([program, image, "--read", str(d["inode"]), out], check=True)
        with open(out, "rb") as f, open(image + ".deleted", "rb") as g:
            if f.read() != g.read():
                faults.append("the deleted file's clusters do not read back byte-equal")
            else:
                checks["deleted file read back (bytes)"] = 50000
    if any(not e["deleted"] for p, e in mine_all.items() if p not in mine):
        faults.append("a live entry appears only in the listing with deleted records")

    # A walk of the image mounted through ntfs-3g names the same files with the same sizes.
    mnt = tempfile.mkdtemp(prefix="pv-ntfs-mnt-")
    if subprocess.run(["ntfs-3g", "-o", "ro", image, mnt]).returncode == 0:
        try:
            walked = {}
            for folder, dirs, files in os.walk(mnt):
                for n in dirs + files:
                    full = os.path.join(folder, n)
                    walked["/" + os.path.relpath(full, mnt)] = 0 if os.path.isdir(full) else os.path.getsize(full)
        finally:
            subprocess.run(["umount", mnt])
        walked = {p: s for p, s in walked.items() if not p.startswith("/$")}
        if set(walked) != set(mine):
            faults.append(f"the mounted walk differs: {sorted(set(walked) ^ set(mine))[:10]}")
        for p, s in walked.items():
            if p in mine and mine[p]["size"] != s:
                faults.append(f"{p}: mounted size {s}, parser {mine[p]['size']}")
        checks["mounted walk entries"] = len(walked)
    os.rmdir(mnt)

    for k, v in checks.items():
        print(f"{k}: {v}")
    for f in faults[:50]:
        print("FAULT", f)
    if len(sys.argv) <= 2:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
