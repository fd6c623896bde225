#!/usr/bin/env python3
"""Makes the seed corpus of the fuzz targets from the test fixtures: the strings the parsers'
table tests use, a head of the shipped catalogue and index, the skins' ini files and the data
files of the version-4 test builder.

    fuzz/make_corpus.py [V4_SEEDS_PROGRAM]

Writes fuzz/corpus/<target>/<sha1 of the content>; files already there stay. The corpus is
checked in; run this again when the tests gain new fixtures."""
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.dirname(HERE)
MAX_SEED = 4096  # bytes; larger seeds slow every run of the fuzzer

# target -> (test sources, how a string becomes input bytes)
TARGETS = {
    "text_parse": (["foundation/tests/text_parse_tests.cpp"], "utf16"),
    "translation_parse": (["foundation/tests/translation_parse_tests.cpp"], "file"),
    "guard_options_parse": (["foundation/tests/guard_options_parse_tests.cpp",
                             "foundation/tests/settings_files_tests.cpp"], "utf16"),
    "settings_files_parse": (["foundation/tests/settings_files_parse_tests.cpp"], "utf16"),
    "ini_parse": (["foundation/tests/ini_parse_tests.cpp", "foundation/tests/ini_profile_cases.h"], "file"),
    "path_text_parse": (["foundation/tests/path_text_parse_tests.cpp"], "utf16"),
    "backup_date_parse": (["backup/tests/backup_date_parse_tests.cpp"], "utf16"),
    "protocol_parse": (["monitoring/tests/protocol_parse_tests.cpp"], "selector2"),
    "uninstall_records_parse": (["uninstall/tests/uninstall_records_parse_tests.cpp"], "utf16"),
    "command_line_parse": (["uninstall/tests/command_line_parse_tests.cpp"], "utf16"),
    "class_keys": (["uninstall/tests/class_keys_tests.cpp"], "selector1"),
    "skin_color_parse": (["ui/skins/tests/skin_color_parse_tests.cpp"], "utf16"),
    "html_parse": (["ui/tests/html_parse_tests.cpp"], "utf16"),
    "reg_file_parse": (["monitoring/tests/reg_file_parse_tests.cpp"], "file"),
    "leftover_reason": (["uninstall/tests/leftover_reason_tests.cpp"], "selector1"),
    "program_paths_parse": (["uninstall/tests/program_paths_parse_tests.cpp"], "selector1"),
    "snapshot_protocol": (["snapshots/tests/snapshot_protocol_tests.cpp",
                           "snapshots/tests/snapshot_preselect_tests.cpp"], "selector1"),
    "undo_journal_parse": (["monitoring/tests/undo_journal_parse_tests.cpp"], "utf16"),
    "gif_parse": (["ui/skins/tests/gif_parse_tests.cpp"], "file"),
    "raw_log_parse": (["monitoring/tests/raw_log_parse_tests.cpp"], "utf16"),
    "protocol_view_tree": (["monitoring/tests/protocol_view_tree_tests.cpp"], "selector1"),
    "appx_manifest_parse": (["apps/tests/appx_manifest_parse_tests.cpp"], "file"),
    "app_rules": (["apps/tests/app_rules_tests.cpp"], "utf16"),
    "association_rules": (["associations/tests/association_rules_tests.cpp"], "utf16"),
    "ratings_parse": (["ratings/tests/ratings_parse_tests.cpp"], "file"),
    "json_parse": (["plugins/tests/json_parse_tests.cpp", "plugins/tests/browser_config_parse_tests.cpp"], "file"),
    "browser_config_parse": (["plugins/tests/browser_config_parse_tests.cpp"], "selector5"),
    "internet_cleaner_rules": (["cleaners/tests/internet_cleaner_rules_tests.cpp"], "utf16"),
    "drive_cleaner_rules": (["cleaners/tests/drive_cleaner_rules_tests.cpp"], "utf16"),
    "startup_rules": (["startup/tests/startup_rules_tests.cpp"], "utf16"),
    "console_args": (["programs/console/tests/console_args_tests.cpp",
                      "programs/console/tests/console_output_tests.cpp"], "utf16"),
    "service_rules": (["services/tests/service_rules_tests.cpp"], "utf16"),
}

# Whole command lines of the console program, one word a line.
CONSOLE_LINES = [
    "list\n--json\n--all", "list\n--csv", "uninstall\nmachine/App_1\n--quiet\n--leftovers\nhigh-confidence\n--json",
    "uninstall\n--timeout=30\n--\n-odd name-", "leftovers\nA.txt\nOther\n--leftovers=all",
    "backups\nrestore\nUNINSTALL_1\n--json", "backups\nlist", "uninstall\nx\n--timeout\n99999999999",
]


def ntfs_seeds():
    """A boot sector of a small volume (512-byte sectors, 8 per cluster, file table at cluster 4,
    1024-byte records) and a file record with its update sequence, as the volume parser reads them."""
    boot = bytearray(512)
    boot[0:3] = b"\xeb\x52\x90"
    boot[3:11] = b"NTFS    "
    struct.pack_into("<HB", boot, 11, 512, 8)
    struct.pack_into("<qqqb", boot, 40, 4096, 4, 2, -10)
    boot[510:512] = b"\x55\xaa"
    record = bytearray(1024)
    record[0:4] = b"FILE"
    struct.pack_into("<HHQHHHHII", record, 4, 48, 3, 0, 1, 1, 56, 1, 0x98, 1024)
    struct.pack_into("<HHH", record, 48, 7, 0, 0)  # update sequence number and the saved words
    struct.pack_into("<H", record, 510, 7)  # each sector ends with the sequence number
    struct.pack_into("<H", record, 1022, 7)
    struct.pack_into("<II", record, 56, 0x10, 0x60)  # standard information, resident
    struct.pack_into("<BBHHH", record, 64, 0, 0, 0, 0, 0)
    struct.pack_into("<IH", record, 72, 0x48, 0x18)
    struct.pack_into("<I", record, 56 + 0x60, 0xFFFFFFFF)
    return [bytes(boot), bytes(record), bytes(boot) + bytes(record)]


def snapshot_seeds():
    """Snapshot files: the header, then file records or registry value records."""
    def header(records, folders):
        h = bytearray(148)
        h[0:6] = "PV6".encode("utf-16-le")
        struct.pack_into("<III", h, 8, 1, records, folders)
        h[20:20 + 12] = "TESTPC".encode("utf-16-le")
        return bytes(h)

    def file_record(path, size):
        r = bytearray(536)
        p = path.encode("utf-16-le")[:520]
        r[0:len(p)] = p
        r[520] = len(path) if len(path) <= 255 else 0
        struct.pack_into("<Q", r, 528, size)
        return bytes(r)

    def reg_record(text, size, total):
        r = bytearray(268)
        t = text.encode("latin-1")[:255]
        r[0:len(t)] = t
        struct.pack_into("<III", r, 256, len(t), size, total)
        return bytes(r)

    files = [file_record("C:\\a.txt", 5), file_record("C:\\b\\c.bin", 1 << 40), file_record("C:\\" + "x" * 253, 1)]
    regs = [reg_record("SOFTWARE\\App\\Version", 4, 10), reg_record("SOFTWARE\\App\\", 0, 0)]
    return [header(3, 2) + b"".join(files), header(2, 1) + b"".join(regs), header(1000, 0) + files[0],
            header(0, 0)]

# The undo plan's input is a protocol and an undo file: each protocol text of its tests with
# each undo-file text, behind the two bytes that give the protocol's length.
UNDO_PLAN_TESTS = "uninstall/tests/undo_plan_parse_tests.cpp"
PROTOCOL_HEAD = [ord(c) for c in "[Info]\r\nProtocolversion = 103\r\n\r\n"]

LITERAL = re.compile(r'(?<![A-Za-z0-9_])(u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')


def message_seeds():
    """Channel messages: envelopes and bare messages of every code, and an account name."""
    path = "C:\\Setups\\s\u00e9tup \u65e5\u672c.exe".encode("utf-16-le")
    add_setup = struct.pack("<II", 991, len(path) // 2) + path
    seeds = [struct.pack("<I", code) for code in (992, 993, 994, 995, 4711)]
    seeds += [add_setup, struct.pack("<I", 0) + add_setup, struct.pack("<II", 4, 992), struct.pack("<II", 0, 995),
              struct.pack("<I", 4711) + b"xy", "DOMAIN\\Max M%".encode("utf-16-le")]
    return seeds


def unescape(body):
    """The code units of a C++ string literal's body."""
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        n = body[i + 1]
        i += 2
        simple = {"n": 10, "r": 13, "t": 9, "0": 0, "\\": 92, '"': 34, "'": 39, "a": 7, "b": 8, "f": 12,
                  "v": 11, "?": 63}
        if n == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i:])
            out.append(int(m.group(0), 16) & 0xFFFF)
            i += len(m.group(0))
        elif n in "uU":
            width = 4 if n == "u" else 8
            out.append(int(body[i:i + width], 16))
            i += width
        elif n in "01234567":
            m = re.match(r"[0-7]{0,2}", body[i:])
            out.append(int(n + m.group(0), 8))
            i += len(m.group(0))
        elif n in simple:
            out.append(simple[n])
        else:
            out.append(ord(n))
    return out


def literals(path):
    """Every string literal, adjacent literals joined as the compiler joins them."""
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"//[^\n]*", "", text)
    found, last_end, current = [], None, None
    for m in LITERAL.finditer(text):
        units = unescape(m.group(2))
        wide = m.group(1) in ("u", "U", "L")
        if current is not None and text[last_end:m.start()].strip() == "":
            current = (current[0] + units, current[1] or wide)
        else:
            if current is not None:
                found.append(current)
            current = (units, wide)
        last_end = m.end()
    if current is not None:
        found.append(current)
    return found


def utf16(units):
    return b"".join(struct.pack("<H", u if u <= 0xFFFF else 0xFFFD) for u in units)


def narrow(units):
    return bytes(u & 0xFF for u in units)


def inputs(kind, units, wide):
    if kind == "utf16":
        return [utf16(units)]
    if kind == "selector1":
        return [bytes([root]) + utf16(units) for root in range(4)]
    if kind == "selector5":
        return [bytes([s]) + narrow(units) for s in range(5)]
    if kind == "selector2":
        return [bytes([s, k]) + utf16(units) for s, k in ((0, 0), (1, 1), (3, 4))]
    # file bytes: a narrow literal is the bytes themselves; a wide one as each encoding a file has
    if not wide:
        return [narrow(units)]
    text = "".join(chr(u) if u < 0xD800 or u > 0xDFFF else "\ufffd" for u in units)
    return [b"\xff\xfe" + utf16(units), b"\xef\xbb\xbf" + text.encode("utf-8"), text.encode("latin-1", "replace")]


def write(target, data, written):
    if not data or len(data) > MAX_SEED:
        return
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, hashlib.sha1(data).hexdigest())
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(data)
        written[target] = written.get(target, 0) + 1


def head(path, size, unit):
    """The first lines of a file, up to about `size` bytes, cut after a line end."""
    data = open(path, "rb").read()
    cut = data.rfind(b"\n\x00" if unit == 2 else b"\n", 0, size)
    return data[: cut + unit] if cut > 0 else data[:size]


def main():
    written = {}
    for target, (sources, kind) in TARGETS.items():
        for source in sources:
            for units, wide in literals(os.path.join(SRC, source)):
                for data in inputs(kind, units, wide):
                    write(target, data, written)
    write("translation_parse", head(os.path.join(SRC, "translation/en-us.nlang3"), MAX_SEED, 2), written)
    write("translation_parse", head(os.path.join(SRC, "translation/index.txt"), MAX_SEED, 1), written)
    for skin in sorted(os.listdir(os.path.join(SRC, "skins"))):
        ini = os.path.join(SRC, "skins", skin, "skin.ini")
        if os.path.isfile(ini):
            write("ini_parse", open(ini, "rb").read(), written)
    # year, month, day, hour, minute, second, millisecond, then a day number
    for date in ((2026, 12, 13, 16, 42, 53, 250, 46369.7), (1899, 12, 30, 0, 0, 0, 0, 0.0),
                 (2024, 2, 29, 23, 59, 59, 999, -693593.0), (9999, 12, 31, 12, 0, 0, 0, 2958465.5),
                 (2023, 2, 29, 24, 60, 60, 1000, 1e300)):
        write("ole_date", struct.pack("<7id", *date), written)
    texts = [units for units, wide in literals(os.path.join(SRC, UNDO_PLAN_TESTS)) if len(units) > 8]
    undos = [t for t in texts if "Windows Registry Editor" in "".join(map(chr, t))]
    protocols = [PROTOCOL_HEAD + t for t in texts if "[" in "".join(map(chr, t)) and t not in undos]
    for protocol in protocols:
        for undo in [[]] + undos[:6]:
            write("undo_plan_parse", struct.pack("<H", min(len(protocol), 0xFFFF)) + utf16(protocol + undo), written)
    for line in CONSOLE_LINES:
        write("console_args", utf16([ord(c) for c in line]), written)
    for seed in ntfs_seeds():
        write("ntfs_parse", seed, written)
    for seed in snapshot_seeds():
        write("snapshot_format", seed, written)
    for seed in message_seeds():
        write("message_codec", seed, written)
    if len(sys.argv) > 1:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.argv[1], tmp], check=True)
            for name in sorted(os.listdir(tmp)):
                write("protocol_v4_parse", open(os.path.join(tmp, name), "rb").read(), written)
    for target in sorted(TARGETS) + ["ole_date", "protocol_v4_parse", "undo_plan_parse", "ntfs_parse",
                                     "snapshot_format", "message_codec"]:
        print(f"{target}: {written.get(target, 0)} new seeds")


if __name__ == "__main__":
    main()
