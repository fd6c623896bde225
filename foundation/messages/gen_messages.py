#!/usr/bin/env python3
"""Generate the message table and the English catalogue from messages.tsv.

messages.tsv (UTF-8, next to this script) is the one place where the texts of the
message table live: a header line "key<TAB>de<TAB>en", then one line per message in
table order. A line break inside a text is written as %CRLF, as in the catalogue
files. This script checks the file and writes:

  foundation/message_table_texts.inc   PV_MESSAGE(KEY, L"German text") per message
  translation/en-us.nlang3               the English catalogue (UTF-16LE, BOM, CR LF)
  translation/index.txt                  MESSAGES.<KEY>=<TEXT|HTML>,0,9.00.00 (ASCII, CR LF)

Usage: gen_messages.py [--check]
  --check   only check messages.tsv, write nothing.

Exit status: 0 on success, 1 when a check fails (every problem is listed on stderr),
2 when a file cannot be read or written.
"""

import os
import re
import sys
import tempfile

MESSAGE_COUNT = 727
VERSION = "9.00.00"

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
SOURCE = os.path.join(HERE, "messages.tsv")
TABLE_INC = os.path.join(ROOT, "foundation", "message_table_texts.inc")
ENGLISH = os.path.join(ROOT, "translation", "en-us.nlang3")
INDEX = os.path.join(ROOT, "translation", "index.txt")
# Texts of the windows' own controls ("Form.Control", German design text, English).
WINDOWS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows.tsv")

HEADER = ["key", "de", "en"]
KEY_RE = re.compile(r"^MESSAGE(?:HTML)?_[A-Z0-9_]+$")
CRLF_RE = re.compile(r"%CRLF", re.IGNORECASE)

# Placeholders the callers substitute: %1 .. %7 and these named ones (spelled exactly so).
NAMED_PLACEHOLDERS = ("DisplayName", "Displayname", "Filename", "Key", "Value", "col%")
PLACEHOLDER_RE = re.compile(r"%(?:(col%)|(\d+)|([A-Za-z]+))")

# The HTML label understands only this subset.
VOID_TAGS = {"br", "img"}
PAIRED_TAGS = {"b", "i", "u", "font", "p", "a"}
TAG_RE = re.compile(r"<[^<>]*>")
ATTR_RE = re.compile(r'\s+([A-Za-z]+)="([^"]*)"')
COLOR_RE = re.compile(r"^(?:#[0-9A-Fa-f]{6}|%col%)$")
LOOKS_LIKE_TAG_RE = re.compile(r"<\s*/?\s*[A-Za-z][^<>]*>")
ENTITY_RE = re.compile(r"&(?:amp|lt|gt|quot|nbsp);")


def is_html_key(key):
    return "MESSAGEHTML_" in key


def placeholders(text):
    """The set of placeholders in text, and a list of problems with stray ones."""
    found, problems = set(), []
    for m in PLACEHOLDER_RE.finditer(CRLF_RE.sub("", text)):
        col, number, name = m.groups()
        if col:
            found.add("%col%")
        elif number is not None:
            if len(number) == 1 and "1" <= number <= "7":
                found.add("%" + number)
            else:
                problems.append("placeholder %%%s is outside %%1..%%7" % number)
        elif name in NAMED_PLACEHOLDERS:
            found.add("%" + name)
        else:
            problems.append("unknown placeholder %%%s" % name)
    return found, problems


def check_attributes(name, attrs_text):
    """Problems with the attributes of one opening tag."""
    problems = []
    rest = ATTR_RE.sub("", attrs_text).strip()
    if rest:
        problems.append("<%s> has malformed attributes: %r" % (name, attrs_text.strip()))
    attrs = {}
    for attr, value in ATTR_RE.findall(attrs_text):
        attr = attr.lower()
        if attr in attrs:
            problems.append("<%s> repeats the attribute %s" % (name, attr))
        attrs[attr] = value
    allowed = {"b": set(), "i": set(), "u": set(), "br": set(),
               "font": {"color", "size", "face"}, "p": {"align"}, "img": {"src"}, "a": {"href"}}[name]
    for attr, value in attrs.items():
        if attr not in allowed:
            problems.append("<%s> may not have the attribute %s" % (name, attr))
        elif attr == "color" and not COLOR_RE.match(value):
            problems.append('<font color="%s"> is not #RRGGBB' % value)
        elif attr == "size" and not re.match(r"^\d+$", value):
            problems.append('<font size="%s"> is not a number' % value)
        elif attr == "face" and not value.strip():
            problems.append("<font face> is empty")
        elif attr == "align" and value.lower() not in ("left", "center", "right"):
            problems.append('<p align="%s"> is not left, center or right' % value)
        elif attr == "src" and not re.match(r"^idx:\d+$", value):
            problems.append('<img src="%s"> is not idx:N' % value)
        elif attr == "href" and not value.strip():
            problems.append("<a href> is empty")
    if name == "font" and not attrs:
        problems.append("<font> without attributes")
    if name in ("img", "a") and not attrs:
        problems.append("<%s> needs its %s attribute" % (name, "src" if name == "img" else "href"))
    return problems


def check_html(text):
    """Problems with the HTML of one text: only the supported subset, properly nested."""
    problems, stack = [], []
    for m in TAG_RE.finditer(text):
        tag = m.group(0)
        tm = re.match(r"^<\s*(/?)\s*([A-Za-z]+)(.*?)(/?)\s*>$", tag, re.DOTALL)
        if not tm:
            problems.append("not a tag: %s" % tag)
            continue
        closing, name, attrs_text, self_closing = tm.group(1) == "/", tm.group(2).lower(), tm.group(3), tm.group(4)
        if name not in VOID_TAGS and name not in PAIRED_TAGS:
            problems.append("tag <%s> is not supported by the HTML label" % name)
            continue
        if self_closing:
            problems.append("write %s as <%s>" % (tag, name))
        if closing:
            if name in VOID_TAGS or attrs_text.strip():
                problems.append("bad closing tag %s" % tag)
            elif not stack or stack[-1] != name:
                problems.append("%s does not close the innermost open tag" % tag)
            else:
                stack.pop()
            continue
        problems.extend(check_attributes(name, attrs_text))
        if name in PAIRED_TAGS:
            stack.append(name)
    if stack:
        problems.append("unclosed tag(s): %s" % ", ".join("<%s>" % t for t in stack))
    outside = TAG_RE.sub("", text)
    if "<" in outside or ">" in outside:
        problems.append("stray '<' or '>' outside a tag")
    if "&" in ENTITY_RE.sub("", outside):
        problems.append("stray '&' (write &amp;)")
    return problems


def check_text(key, lang, text):
    problems = []
    if not text.strip():
        problems.append("empty text")
    if any(ord(c) < 32 or ord(c) == 127 for c in text):
        problems.append("control character in text (write line breaks as %CRLF)")
    if is_html_key(key):
        problems.extend(check_html(text))
    elif LOOKS_LIKE_TAG_RE.search(text):
        problems.append("HTML tag in a plain-text message")
    _, stray = placeholders(text)
    problems.extend(stray)
    return ["%s [%s]: %s" % (key, lang, p) for p in problems]


def read_source(path):
    """Rows (line number, key, de, en) and the problems found while reading."""
    with open(path, "r", encoding="utf-8-sig", newline="") as f:
        raw = f.read()
    lines = [l[:-1] if l.endswith("\r") else l for l in raw.split("\n")]
    while lines and lines[-1] == "":
        lines.pop()
    problems, rows = [], []
    if not lines or lines[0].split("\t") != HEADER:
        problems.append("line 1: the header must be %r" % "\t".join(HEADER))
        return rows, problems
    for number, line in enumerate(lines[1:], start=2):
        fields = line.split("\t")
        if len(fields) != 3:
            problems.append("line %d: %d fields instead of 3 (no tabs inside texts)" % (number, len(fields)))
            continue
        rows.append((number, fields[0], fields[1], fields[2]))
    return rows, problems


def check(rows):
    problems, seen = [], {}
    if len(rows) != MESSAGE_COUNT:
        problems.append("%d messages instead of %d" % (len(rows), MESSAGE_COUNT))
    for number, key, de, en in rows:
        if not KEY_RE.match(key):
            problems.append("line %d: %r is not a message key" % (number, key))
        if key in seen:
            problems.append("line %d: %s repeats line %d" % (number, key, seen[key]))
        seen.setdefault(key, number)
        problems.extend(check_text(key, "de", de))
        problems.extend(check_text(key, "en", en))
        de_set, _ = placeholders(de)
        en_set, _ = placeholders(en)
        if de_set != en_set:
            problems.append("%s: placeholders differ: de %s, en %s"
                            % (key, " ".join(sorted(de_set)) or "(none)", " ".join(sorted(en_set)) or "(none)"))
    return problems


def cpp_wide_literal(text):
    """text as an ASCII-only C++ wide string literal; %CRLF becomes \\r\\n."""
    out, prev = ['L"'], ""
    for part_index, part in enumerate(CRLF_RE.split(text)):
        if part_index:
            out.append("\\r\\n")
            prev = ""
        for c in part:
            o = ord(c)
            if c == "\\":
                out.append("\\\\")
            elif c == '"':
                out.append('\\"')
            elif c == "?" and prev == "?":
                out.append("\\?")  # never form a trigraph
            elif 32 <= o < 127:
                out.append(c)
            elif o <= 0xFFFF:
                out.append("\\u%04X" % o)
            else:
                out.append("\\U%08X" % o)
            prev = c
    out.append('"')
    return "".join(out)


def write_file(path, data):
    """Replace path with data, through a temporary file in the same folder."""
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".gen_messages_", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(tmp, 0o666 & ~umask)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def read_windows():
    """Rows (name, de, en) of the window texts; empty when the file does not exist."""
    if not os.path.exists(WINDOWS):
        return []
    rows, problems = read_source(WINDOWS)
    for number, name, de, en in rows:
        if "." not in name or not de or not en:
            problems.append("windows.tsv line %d: %r needs Form.Control and both texts" % (number, name))
        elif placeholders(de)[0] != placeholders(en)[0]:
            problems.append("windows.tsv line %d: %s: placeholders differ" % (number, name))
    if problems:
        raise ValueError("; ".join(problems))
    return [(name, de, en) for _, name, de, en in rows]


def generate(rows):
    table = ["// Built-in German texts of the message table, in table order.\n",
             "// Generated by foundation/messages/gen_messages.py from messages.tsv; edit that file instead.\n"]
    table += ["PV_MESSAGE(%s, %s)\n" % (key, cpp_wide_literal(de)) for _, key, de, _ in rows]
    write_file(TABLE_INC, "".join(table).encode("ascii"))

    windows = read_windows()
    english = "".join("MESSAGES.%s=%s\r\n" % (key, en) for _, key, _, en in rows)
    english += "".join("%s=%s\r\n" % (name, en) for name, _, en in windows)
    write_file(ENGLISH, b"\xff\xfe" + english.encode("utf-16-le"))

    index = "".join("MESSAGES.%s=%s,0,%s\r\n" % (key, "HTML" if is_html_key(key) else "TEXT", VERSION)
                    for _, key, _, _ in rows)
    index += "".join("%s=%s,0,%s\r\n" % (name, "HTML" if ".HTMLabel" in name else "TEXT", VERSION)
                     for name, _, _ in windows)
    write_file(INDEX, index.encode("ascii"))


def main(argv):
    check_only = False
    for arg in argv[1:]:
        if arg == "--check":
            check_only = True
        else:
            print("usage: %s [--check]" % os.path.basename(argv[0]), file=sys.stderr)
            return 2
    try:
        rows, problems = read_source(SOURCE)
    except (OSError, UnicodeDecodeError) as e:
        print("error: cannot read %s: %s" % (SOURCE, e), file=sys.stderr)
        return 2
    problems += check(rows)
    if problems:
        print("error: %s has %d problem(s):" % (os.path.relpath(SOURCE, ROOT), len(problems)), file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
        print("nothing was written.", file=sys.stderr)
        return 1
    if check_only:
        print("%d messages checked, no problems." % len(rows))
        return 0
    try:
        generate(rows)
    except (OSError, ValueError) as e:
        print("error: cannot write the generated files: %s" % e, file=sys.stderr)
        return 2
    for path in (TABLE_INC, ENGLISH, INDEX):
        print("wrote %s" % os.path.relpath(path, ROOT))
    print("%d messages." % len(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
