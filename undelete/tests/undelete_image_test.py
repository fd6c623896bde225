#!/usr/bin/env python3
"""The Undeleter under Wine on NTFS images made now (mkntfs, filled and emptied through ntfs-3g),
each mapped as drive X: of the test prefix (dosdevices/x:: is the image, x: an empty folder, so
only the volume reader sees its files).

1. Deleted files in folders, with an alternate stream, a non-ASCII name, an empty file and a name
   holding backslashes and "..": the Undeleter lists what sleuthkit's fls lists as deleted (names,
   with the unsafe one replaced, and sizes), restores every file byte for byte (the stream as the
   sibling file "name:stream" that Wine keeps), and nothing lands outside the target folder.
2. A folder that is also listed, under a second name, inside its own sub-folder: the listing ends
   and finds the deleted file below once.

Runs inside tests/testbed.sh (through CTest): exit 0 when all holds, 77 when the image cannot be
made here (no mkntfs, ntfs-3g or FUSE), 1 with the differences otherwise."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

PREFIX = os.environ.get("WINEPREFIX", "")
WINE = os.environ.get("PV_WINE", "wine")
TEST_EXE = r"C:\pvbuild\out\tests\undelete_tests.exe"
problems = []


def check(ok, what):
    if not ok:
        problems.append(what)


def safe_component(name):
    """The Undeleter's replacement of a name that could leave its folder (undelete_rules)."""
    out = "".join("_" if (ord(c) < 0x20 or c in '\\/:*?"<>|') else c for c in name)
    out = out.replace("..", "__")
    return "_" if out in ("", ".") else out


def make_image(path, fill):
    subprocess.run(["truncate", "-s", "24M", path], check=True)
    subprocess.run(["mkntfs", "-F", "-q", "-Q", "-c", "4096", "-L", "UNDEL", path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mnt = tempfile.mkdtemp()
    if subprocess.run(["ntfs-3g", "-o", "streams_interface=windows", path, mnt],
                      stderr=subprocess.DEVNULL).returncode != 0:
        os.rmdir(mnt)
        print("FUSE is not available here: ntfs-3g cannot mount the image")
        sys.exit(77)
    try:
        fill(mnt)
        subprocess.run(["sync"])
    finally:
        if subprocess.run(["fusermount", "-u", mnt], stderr=subprocess.DEVNULL).returncode != 0:
            subprocess.run(["umount", mnt], stderr=subprocess.DEVNULL)
        os.rmdir(mnt)


def run_undeleter(image, target=None):
    dev = os.path.join(PREFIX, "dosdevices")
    os.makedirs(os.path.join(PREFIX, "drive_x_mount"), exist_ok=True)
    for link, to in (("x:", os.path.join(PREFIX, "drive_x_mount")), ("x::", os.path.abspath(image))):
        p = os.path.join(dev, link)
        if os.path.lexists(p):
            os.remove(p)
        os.symlink(to, p)
    listing = os.path.join(PREFIX, "drive_c", "undel_list.txt")
    if os.path.exists(listing):
        os.remove(listing)
    env = dict(os.environ, PV_UNDEL_ROOT="X", PV_UNDEL_LIST=r"C:\undel_list.txt",
               PV_UNDEL_TARGET=target or "")
    try:
        r = subprocess.run([WINE, TEST_EXE, "--gtest_also_run_disabled_tests",
                            "--gtest_filter=UndeleterImage.DISABLED_ListAndRestoreTheMappedVolume"],
                           env=env, capture_output=True, timeout=120)
    except subprocess.TimeoutExpired:
        problems.append("the Undeleter did not end within 120 s on " + os.path.basename(image))
        return {}, 0
    out = r.stdout.decode("utf-8", "replace").replace("\r", "")
    if r.returncode != 0:
        problems.append("the listing run failed:\n" + "\n".join(
            l for l in out.splitlines() if "Failure" in l or "FAILED" in l or "Expected" in l or "Which is" in l
            or "Value of" in l or "error" in l.lower()))
    entries, loops = {}, 0
    if os.path.exists(listing):
        for line in open(listing, encoding="utf-8").read().splitlines():
            name, _, value = line.rpartition("\t")
            if name == "#loops":
                loops = int(value)
            elif name:
                check(name not in entries, "listed twice: " + name)
                entries[name] = int(value)
    return entries, loops


def fls_deleted(image):
    """Deleted regular files as fls lists them: X:\\ path -> size of all streams."""
    out = subprocess.run(["fls", "-r", "-d", "-p", "-m", "/", image], check=True,
                         capture_output=True).stdout.decode("utf-8", "surrogateescape")
    sizes = {}
    for line in out.splitlines():
        f = line.split("|")
        if len(f) < 11 or f[3][2:3] != "r":
            continue
        name = f[1][: -len(" (deleted)")] if f[1].endswith(" (deleted)") else f[1]
        if name.endswith(" ($FILE_NAME)") or name.startswith("/$"):
            continue  # the volume's own files and the orphan records
        folder, _, last = name.rpartition("/")
        base = last.partition(":")[0]
        if base.upper() == "THUMBS.DB":
            continue  # never listed by the Undeleter
        parts = [p for p in folder.split("/") if p] + [base]
        path = "X:\\" + "\\".join(safe_component(p) for p in parts)
        sizes[path] = sizes.get(path, 0) + int(f[6])
    return sizes


# ---- 1. deleted files, held against fls and restored ----------------------------------------
CRAFTED = "..\\..\\escape.txt"
expected_bytes = {}  # path under the image's root ("/" separated) -> bytes, streams as "name:stream"


def fill_deleted(mnt):
    os.makedirs(os.path.join(mnt, "Docs", "Unter Ordner"))
    files = {
        "Docs/report.txt": os.urandom(70000),
        "Docs/Unter Ordner/klein.dat": b"tiny",
        "Docs/streams.txt": b"main data",
        "Docs/streams.txt:Zone.Identifier": b"the hidden stream text",
        "Grüße 😀.bin": os.urandom(5000),
        "Docs/" + CRAFTED: b"escape",
        "Docs/zero.txt": b"",
        "Docs/Thumbs.db": b"t",
        "Docs/keep.txt": b"still here",
    }
    for rel, data in files.items():
        with open(os.path.join(mnt, rel), "wb") as f:
            f.write(data)
    subprocess.run(["sync"])
    for rel, data in files.items():
        if rel != "Docs/keep.txt":
            expected_bytes[rel] = data
        if ":" not in rel and rel != "Docs/keep.txt":
            os.remove(os.path.join(mnt, rel))


# ---- 2. a folder inside its own sub-folder ------------------------------------------------------
def fill_loop(mnt):
    os.makedirs(os.path.join(mnt, "LongFolderName", "B"))
    lost = os.path.join(mnt, "LongFolderName", "B", "lost.txt")
    with open(lost, "wb") as f:
        f.write(b"lost data")
    subprocess.run(["sync"])
    os.remove(lost)
    # A short name beside the long one: a second name attribute in the folder's record.
    os.setxattr(os.path.join(mnt, "LongFolderName"), "system.ntfs_dos_name", b"LONGFO~1")


def patch_loop(image):
    """Moves the folder's short name into its own sub-folder "B", as a long name: the folder's
    items then reach the folder again."""
    with open(image, "r+b") as f:
        boot = f.read(512)
        bps = struct.unpack_from("<H", boot, 0x0B)[0]
        cluster = bps * boot[0x0D]
        mft = struct.unpack_from("<Q", boot, 0x30)[0] * cluster
        rs = boot[0x40]
        record_size = 1 << (256 - rs) if rs >= 0x80 else rs * cluster
        records = {}
        for n in range(16, 128):
            f.seek(mft + n * record_size)
            raw = bytearray(f.read(record_size))
            if raw[:4] != b"FILE":
                continue
            usa, count = struct.unpack_from("<HH", raw, 4)
            fixed = bytearray(raw)
            for i in range(1, count):
                end = i * bps - 2
                fixed[end:end + 2] = raw[usa + 2 * i:usa + 2 * i + 2]
            names = []
            at = struct.unpack_from("<H", fixed, 0x14)[0]
            while at + 8 <= record_size:
                kind, length = struct.unpack_from("<II", fixed, at)
                if kind == 0xFFFFFFFF or length == 0:
                    break
                if kind == 0x30 and fixed[at + 8] == 0:
                    value = at + struct.unpack_from("<H", fixed, at + 0x14)[0]
                    parent = struct.unpack_from("<Q", fixed, value)[0] & 0xFFFFFFFFFFFF
                    ns = fixed[value + 0x41]
                    name = fixed[value + 0x42:value + 0x42 + 2 * fixed[value + 0x40]].decode("utf-16-le")
                    names.append((value, parent, ns, name))
                at += length
            records[n] = dict(raw=raw, fixed=fixed, usa=usa, count=count, names=names,
                              seq=struct.unpack_from("<H", fixed, 0x10)[0])
        folder = next(n for n, r in records.items() if any(nm[3] == "LongFolderName" for nm in r["names"]))
        sub = next(n for n, r in records.items() if any(nm[3] == "B" and nm[1] == folder for nm in r["names"]))
        r = records[folder]
        short = [nm for nm in r["names"] if nm[2] == 2]
        if not short:
            return False
        value = short[0][0]
        struct.pack_into("<Q", r["fixed"], value, sub | (records[sub]["seq"] << 48))
        r["fixed"][value + 0x41] = 0
        out = bytearray(r["fixed"])
        usn = r["raw"][r["usa"]:r["usa"] + 2]
        for i in range(1, r["count"]):
            end = i * bps - 2
            out[r["usa"] + 2 * i:r["usa"] + 2 * i + 2] = r["fixed"][end:end + 2]
            out[end:end + 2] = usn
        f.seek(mft + folder * record_size)
        f.write(out)
    return True


def main():
    if not PREFIX or not os.environ.get("PV_TESTBED"):
        print("run through tests/testbed.sh")
        return 97
    for tool in ("mkntfs", "ntfs-3g", "fls"):
        if not shutil.which(tool):
            print(tool + " is missing")
            return 77
    work = tempfile.mkdtemp()
    target_unix = os.path.join(PREFIX, "drive_c", "undel_out")
    shutil.rmtree(target_unix, ignore_errors=True)
    try:
        image = os.path.join(work, "deleted.img")
        make_image(image, fill_deleted)
        want = fls_deleted(image)
        got, _ = run_undeleter(image, r"C:\undel_out\in")
        check(got == want, "listing differs from fls:\n  fls:  %s\n  ours: %s" % (sorted(want.items()), sorted(got.items())))
        print("fls and the Undeleter list %d and %d deleted files" % (len(want), len(got)))
        check(len(want) == 6, "fls lists %d deleted files besides Thumbs.db, 6 were made" % len(want))
        root = os.path.join(target_unix, "in")
        for rel, data in expected_bytes.items():
            if rel.endswith("Thumbs.db"):
                check(not os.path.exists(os.path.join(root, rel)), "Thumbs.db was restored")
                continue
            folder, _, last = rel.rpartition("/")
            base, colon, stream = last.partition(":")
            parts = [p for p in folder.split("/") if p] + [safe_component(base) + (":" + stream if colon else "")]
            path = os.path.join(root, *parts)
            check(os.path.exists(path), "not restored: " + rel)
            if os.path.exists(path):
                check(open(path, "rb").read() == data, "restored bytes differ: " + rel)
        # The page on the same drive, driven as a user drives it.
        expect = os.path.join(PREFIX, "drive_c", "undel_expect_report.bin")
        with open(expect, "wb") as f:
            f.write(expected_bytes["Docs/report.txt"])
        shutil.rmtree(os.path.join(PREFIX, "drive_c", "undel_page"), ignore_errors=True)
        try:
            r = subprocess.run([WINE, TEST_EXE, "--gtest_also_run_disabled_tests",
                                "--gtest_filter=UndeletePage.DISABLED_*"],
                               env=dict(os.environ, PV_UNDEL_PAGE_EXPECT=r"C:\undel_expect_report.bin"),
                               capture_output=True, timeout=180)
            out = r.stdout.decode("utf-8", "replace").replace("\r", "")
            check(r.returncode == 0, "the page test failed:\n" + out[-3000:])
            print("page tests: " + " ".join(l for l in out.splitlines() if l.startswith("[  PASSED  ]")))
        except subprocess.TimeoutExpired:
            problems.append("the page test did not end within 180 s")
        shutil.rmtree(os.path.join(PREFIX, "drive_c", "undel_page"), ignore_errors=True)
        # The crafted name stayed inside: nothing named escape.txt anywhere above the target.
        for base in (PREFIX, os.path.join(PREFIX, "drive_c"), target_unix, root, os.path.join(root, "Docs"), work):
            check(not os.path.exists(os.path.join(base, "escape.txt")), "escaped to " + base)

        loop = os.path.join(work, "loop.img")
        make_image(loop, fill_loop)
        if not patch_loop(loop):
            problems.append("ntfs-3g made no short name; the loop image could not be made")
        else:
            got, loops = run_undeleter(loop)
            check(got == {"X:\\LongFolderName\\B\\lost.txt": 9}, "loop image listing: %s" % sorted(got.items()))
            check(loops >= 1, "the loop was not seen (loops=%d)" % loops)
            print("loop image: %d item(s) led back into a walked folder" % loops)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(target_unix, ignore_errors=True)
        for link in ("x:", "x::"):
            p = os.path.join(PREFIX, "dosdevices", link)
            if os.path.lexists(p):
                os.remove(p)
    for p in problems:
        print("PROBLEM:", p)
    print("%d problem(s)" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
