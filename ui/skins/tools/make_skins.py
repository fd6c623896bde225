#!/usr/bin/env python3
"""Generates the skins of Korvath Purvane FREE: skins/default, skins/dark and the pictures that
all skins share (skins/stripe.png, back.png, the stars ...).

Sources: the Papirus icon theme (Debian package papirus-icon-theme, GPL-3) for the icons of the
stripe, and drawings of our own (SVG written below) for badges, buttons and backgrounds.
Tools: rsvg-convert (librsvg2-bin) and ImageMagick's convert (imagemagick).

    apt-get install papirus-icon-theme librsvg2-bin imagemagick
    python3 ui/skins/tools/make_skins.py      # rewrites skins/ in place

The output is committed; building the programs does not need these packages. The run is
deterministic: the same packages give byte-identical files.
"""

import math
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SKINS = pathlib.Path(__file__).resolve().parents[3] / "skins"
PAPIRUS = pathlib.Path(os.environ.get("PAPIRUS_DIR", "/usr/share/icons/Papirus"))
CELL = 64
PNG_FLAGS = ["-strip", "-define", "png:exclude-chunks=date,time"]


def fail(message):
    sys.stderr.write("make_skins: " + message + "\n")
    sys.exit(1)


def find_tool(*names):
    for n in names:
        p = shutil.which(n)
        if p:
            return p
    return None


RSVG = find_tool("rsvg-convert")
# The real ImageMagick first (a wrapper of the same name may stand in front of it on PATH).
CONVERT = find_tool("convert-im6.q16", "convert")


def run(args):
    r = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail("command failed: " + " ".join(str(a) for a in args) + "\n" + r.stderr.decode(errors="replace"))


class Work:
    """A scratch folder for intermediate pictures."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="pvskins_"))
        self.n = 0

    def path(self, ext="png"):
        self.n += 1
        return self.dir / ("w%05d.%s" % (self.n, ext))

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


W = None  # the Work of this run


# ---- SVG drawing helpers -------------------------------------------------------------------

def svg(w, h, body, defs=""):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
            '<defs>%s</defs>%s</svg>' % (w, h, w, h, defs, body))


def vgrad(gid, top, bottom):
    return ('<linearGradient id="%s" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
            % (gid, top, bottom))


def hgrad(gid, left, right):
    return ('<linearGradient id="%s" x1="0" y1="0" x2="1" y2="0">'
            '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
            % (gid, left, right))


def render_svg_text(text, w, h):
    src = W.path("svg")
    src.write_text(text, encoding="utf-8")
    out = W.path()
    run([RSVG, "-w", str(w), "-h", str(h), str(src), "-o", str(out)])
    return out


def render_theme(name, size):
    """Papirus icon 'category/name' rendered at size × size."""
    for folder in ("64x64", "48x48", "32x32"):
        f = PAPIRUS / folder / (name + ".svg")
        if f.exists():
            out = W.path()
            run([RSVG, "-w", str(size), "-h", str(size), str(f), "-o", str(out)])
            return out
    fail("icon not found in the Papirus theme: " + name + " (is papirus-icon-theme installed?)")


# Our own round badges and glyphs, drawn on a 64 × 64 canvas.
GLYPHS = {
    "check": "M17 33 L28 44 L47 22",
    "plus": "M32 16 V48 M16 32 H48",
    "minus": "M16 32 H48",
    "cross": "M21 21 L43 43 M43 21 L21 43",
    "down": "M32 14 V46 M20 34 L32 46 L44 34",
    "back": "M46 32 H20 M31 20 L19 32 L31 44",
}
GREEN, RED, BLUE, ORANGE = "#43a047", "#e53935", "#1e88e5", "#fb8c00"


def round_badge(colour, glyph, shadow=True):
    body = ""
    if shadow:
        body += '<circle cx="32" cy="33.5" r="29" fill="#000" opacity=".2"/>'
    body += '<circle cx="32" cy="32" r="29" fill="%s"/>' % colour
    body += '<circle cx="32" cy="32" r="29" fill="#fff" opacity=".1" clip-path="url(#top)"/>'
    body += ('<path d="%s" fill="none" stroke="#fff" stroke-width="7" stroke-linecap="round" '
             'stroke-linejoin="round"/>' % GLYPHS[glyph])
    defs = '<clipPath id="top"><rect width="64" height="32"/></clipPath>'
    return svg(64, 64, body, defs)


def compass():
    """A compass face: stands for the Safari browser."""
    defs = vgrad("g", "#4fc3f7", "#1565c0")
    ticks = ""
    for k in range(24):
        a = 2 * math.pi * k / 24
        r1, r2 = 23, (19 if k % 6 == 0 else 21)
        ticks += '<line x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f" stroke="#fff" stroke-width="1.5"/>' % (
            32 + r1 * math.sin(a), 32 - r1 * math.cos(a), 32 + r2 * math.sin(a), 32 - r2 * math.cos(a))
    body = ('<circle cx="32" cy="33.5" r="29" fill="#000" opacity=".2"/>'
            '<circle cx="32" cy="32" r="29" fill="#e0e0e0"/>'
            '<circle cx="32" cy="32" r="26" fill="url(#g)"/>' + ticks +
            '<path d="M32 32 L47 17 L35 35 Z" fill="#f44336"/>'
            '<path d="M32 32 L17 47 L29 29 Z" fill="#fff"/>'
            '<circle cx="32" cy="32" r="2.5" fill="#fff"/>')
    return svg(64, 64, body, defs)


# ---- stripe cells --------------------------------------------------------------------------
# Recipes: ("theme", "category/name"), ("own", svg text), ("badge", base, badge),
# ("grey", recipe) for the quiet (not selected) navigation icons.

def T(name):
    return ("theme", name)


def OWN(text):
    return ("own", text)


def BADGE(base, badge):
    return ("badge", base, badge)


NAVI = [  # first-level navigation entries 1..7: active cell 223 + k, normal cell 230 + k
    ("Overview", T("apps/kfm_home")),
    ("Programs", T("apps/applications-all")),
    ("Install", T("apps/system-software-install")),
    ("Windows apps", T("apps/org.gnome.Software")),
    ("Plug-ins", T("apps/preferences-plugin")),
    ("Snapshots", T("apps/accessories-camera")),
    ("Tools", T("apps/applications-utilities")),
]

BROOM = T("apps/gcleaner")
EDGE = T("apps/microsoft-edge")

CELLS = {
    0: ("all right / nothing found / badge: worth doing", OWN(round_badge(GREEN, "check"))),
    1: ("unknown icon number (drawn instead of a missing cell)", T("status/image-missing")),
    2: ("question", T("status/dialog-question")),
    3: ("information", T("status/dialog-information")),
    4: ("warning", T("status/dialog-warning")),
    5: ("error", T("status/dialog-error")),
    6: ("service starts automatically", T("status/state_running")),
    7: ("disabled / not needed", OWN(round_badge(RED, "minus"))),
    8: ("service starts on demand", T("status/state_paused")),
    9: ("service starts delayed", T("apps/alarm-clock")),
    10: ("please wait / refreshing", T("apps/accessories-clock")),
    12: ("filter: all entries", T("apps/applications-other")),
    15: ("searching / show details", T("apps/preferences-system-search")),
    17: ("add an entry", OWN(round_badge(GREEN, "plus"))),
    18: ("shortcut (LNK)", T("emblems/emblem-symbolic-link")),
    19: ("command line", T("apps/utilities-terminal")),
    20: ("current user", T("apps/user-info")),
    23: ("settings", T("apps/preferences-system")),
    24: ("language", T("apps/preferences-desktop-locale")),
    25: ("computer (restart notice, tools page)", T("devices/computer")),
    26: ("help", T("apps/help-browser")),
    29: ("backups", T("apps/deja-dup")),
    30: ("exit", T("apps/system-log-out")),
    37: ("feedback", T("apps/preferences-desktop-feedback")),
    44: ("downloading", T("places/folder-download")),
    47: ("free disk space", T("devices/drive-harddisk")),
    48: ("folder", T("places/folder")),
    49: ("file", T("mimetypes/text-x-generic")),
    55: ("internet / home page", T("apps/applications-webapps")),
    57: ("update", T("apps/system-software-update")),
    58: ("registry", T("apps/regedit")),
    59: ("all browsers", T("apps/epiphany-browser")),
    66: ("logged installations", T("mimetypes/text-x-log")),
    71: ("analysing", T("apps/gnome-logs")),
    73: ("drop files here", BADGE(T("mimetypes/text-x-generic"), OWN(round_badge(BLUE, "down")))),
    85: ("Drive Cleaner", BADGE(T("devices/drive-harddisk"), BROOM)),
    86: ("Registry Cleaner", BADGE(T("apps/regedit"), BROOM)),
    87: ("Internet Cleaner", BADGE(T("apps/epiphany-browser"), BROOM)),
    89: ("services", T("apps/preferences-system-services")),
    90: ("autostart", T("apps/cs-startup-programs")),
    94: ("File Wiper", BADGE(T("mimetypes/text-x-generic"), OWN(round_badge(RED, "cross")))),
    99: ("file associations", BADGE(T("mimetypes/text-x-generic"), T("emblems/emblem-symbolic-link"))),
    100: ("uninstall", BADGE(T("apps/system-software-install"), OWN(round_badge(RED, "minus")))),
    105: ("Undeleter", T("apps/cronopete_restore")),
    111: ("Internet Explorer", T("apps/internet-web-browser")),
    112: ("Firefox", T("apps/firefox")),
    113: ("Opera", T("apps/opera")),
    114: ("Safari", OWN(compass())),
    115: ("Chrome", T("apps/google-chrome")),
    187: ("recycle bin", T("places/user-trash-full")),
    212: ("Edge (running-browser warning)", EDGE),
    220: ("Edge", EDGE),
    246: ("Registry Defrag", BADGE(T("apps/regedit"), T("apps/io.github.jonmagon.kdiskmark"))),
}
for k, (name, recipe) in enumerate(NAVI):
    CELLS[223 + k] = ("navigation, selected: " + name, recipe)
    CELLS[230 + k] = ("navigation: " + name, ("grey", recipe))


def render_recipe(recipe, size, variant):
    kind = recipe[0]
    if kind == "theme":
        return render_theme(recipe[1], size)
    if kind == "own":
        return render_svg_text(recipe[1], size, size)
    if kind == "badge":
        base = render_recipe(recipe[1], size, variant)
        b = round(size * 30 / 64)
        at = size - b - round(size * 3 / 64)
        badge = render_recipe(recipe[2], b, variant)
        out = W.path()
        run([CONVERT, str(base), str(badge), "-geometry", "+%d+%d" % (at, at), "-composite", "PNG32:" + str(out)])
        return out
    if kind == "grey":
        src = render_recipe(recipe[1], size, variant)
        out = W.path()
        # Quiet grey, squeezed into a band that reads well on the skin's navigation background:
        # darker on the light skin, lighter on the dark one.
        band = "12%,72%" if variant == "default" else "45%,92%"
        run([CONVERT, str(src), "-modulate", "100,0", "-channel", "RGB", "+level", band, "+channel",
             "PNG32:" + str(out)])
        return out
    fail("unknown recipe " + repr(recipe))


def make_stripe(target, variant):
    count = max(CELLS) + 1
    args = [CONVERT, "-size", "%dx%d" % (count * CELL, CELL), "xc:none"]
    for index in sorted(CELLS):
        cell = render_recipe(CELLS[index][1], CELL, variant)
        args += [str(cell), "-geometry", "+%d+0" % (index * CELL), "-composite"]
    args += PNG_FLAGS + ["PNG32:" + str(target)]
    run(args)


def write_cell_list(target):
    lines = ["Cells of the icon stripe (stripe.png): 64 x 64 pixels each, cell N at columns 64*N .. 64*N+63.",
             "Generated by ui/skins/tools/make_skins.py; cells not listed are empty.", ""]
    for index in sorted(CELLS):
        lines.append("%3d  %s" % (index, CELLS[index][0]))
    target.write_text("\r\n".join(lines) + "\r\n", encoding="utf-8")


# ---- pictures of a skin --------------------------------------------------------------------

PALETTES = {
    "default": dict(
        header="#1f3b57", header2="#2b5378", navi="#eef2f6", navi2="#dde5ed", page="#ffffff",
        panel="#f5f8fb", panel2="#e8eef4", border="#c3ceda", accent="#2a7ab0", accent2="#1f5f8b",
        text="#1d2a36", muted="#6b7a89", glyph="#dbe6f0", hover="#3b8fcb", close="#d84a3a",
        warn1="#b23a1f", warn2="#e2792b",
        # Texts the pages draw on their own fills: the Programs list's rows and the tool tiles.
        row_text="#000000", row_second="#404040", row_defective="#d80000", row_selection="#fff6e6",
        row_selection_line="#ffb83c", tile_text="#202020"),
    "dark": dict(
        header="#14171c", header2="#1c2027", navi="#20252d", navi2="#181c22", page="#262b33",
        panel="#2d333c", panel2="#242930", border="#46505d", accent="#4aa3df", accent2="#2f7fb8",
        text="#e6e9ee", muted="#9aa5b1", glyph="#c9d1da", hover="#3a4452", close="#c8453a",
        warn1="#8e2d18", warn2="#c4612a",
        row_text="#e6e9ee", row_second="#aeb7c2", row_defective="#ff9494", row_selection="#27405a",
        row_selection_line="#4aa3df", tile_text="#e6e9ee"),
}


def save(src, target, fmt, background=None):
    target.parent.mkdir(parents=True, exist_ok=True)
    if fmt == "png":
        run([CONVERT, str(src)] + PNG_FLAGS + ["PNG32:" + str(target)])
    elif fmt == "bmp":
        run([CONVERT, str(src), "-background", background or "#ffffff", "-flatten", "-alpha", "off",
             "-type", "TrueColor", "BMP3:" + str(target)])
    elif fmt == "gif":
        run([CONVERT, str(src), "GIF:" + str(target)])
    else:
        fail("unknown format " + fmt)


def picture(target, w, h, body, defs="", fmt=None, background=None):
    fmt = fmt or target.suffix.lstrip(".").lower()
    save(render_svg_text(svg(w, h, body, defs), w, h), target, fmt, background)


def animation(target, w, h, frames, delay):
    """An endless animated GIF from SVG bodies (transparent where nothing is drawn)."""
    paths = [str(render_svg_text(svg(w, h, body, defs), w, h)) for body, defs in frames]
    target.parent.mkdir(parents=True, exist_ok=True)
    run([CONVERT, "-delay", str(delay), "-dispose", "Background", "-loop", "0"] + paths + ["GIF:" + str(target)])


def icon_file(target, recipe, size, variant="default"):
    save(render_recipe(recipe, size, variant), target, "png")


def header_glyph(kind, colour):
    """Glyphs of the window header buttons on a 28 × 24 canvas."""
    s = 'fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"' % colour
    if kind == "close":
        return '<path d="M9.5 7.5 L18.5 16.5 M18.5 7.5 L9.5 16.5" %s/>' % s
    if kind == "maximize":
        return '<rect x="9" y="7" width="10" height="10" rx="1" %s/>' % s
    if kind == "unmax":
        return ('<rect x="8.5" y="9.5" width="8" height="8" rx="1" %s/>'
                '<path d="M11.5 9.5 V6.5 H19.5 V14.5 H16.5" %s/>' % (s, s))
    if kind == "minimize":
        return '<path d="M9 16.5 H19" %s/>' % s
    if kind == "help":
        return ('<path d="M10.8 9.2 A3.3 3.3 0 1 1 15.3 12.3 C14.3 12.8 14 13.4 14 14.6" %s/>'
                '<circle cx="14" cy="17.6" r="1.2" fill="%s"/>' % (s, colour))
    if kind == "settings":
        teeth = ""
        for k in range(8):
            a = 2 * math.pi * k / 8
            teeth += '<line x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f" stroke="%s" stroke-width="2.4" ' \
                     'stroke-linecap="round"/>' % (14 + 4.6 * math.cos(a), 12 + 4.6 * math.sin(a),
                                                   14 + 6.2 * math.cos(a), 12 + 6.2 * math.sin(a), colour)
        return teeth + '<circle cx="14" cy="12" r="3.6" %s/>' % s
    if kind == "internet":
        return ('<circle cx="14" cy="12" r="6" %s/><ellipse cx="14" cy="12" rx="2.6" ry="6" %s/>'
                '<path d="M8 12 H20" %s/>' % (s, s, s))
    if kind == "feedback":
        return '<path d="M8 7.5 H20 V15 H13 L10 18 V15 H8 Z" %s/>' % s
    fail("unknown glyph " + kind)


def make_header_buttons(folder, p):
    kinds = [("close", "but_close"), ("maximize", "but_maximize"), ("minimize", "but_minimize"),
             ("unmax", "but_unmax"), ("help", "but_help"), ("settings", "but_settings"),
             ("internet", "but_internet"), ("feedback", "but_feedback")]
    for kind, stem in kinds:
        normal_name = stem + (".png" if kind in ("close", "maximize", "minimize") else "_normal.png")
        picture(folder / normal_name, 28, 24, header_glyph(kind, p["glyph"]))
        fill = p["close"] if kind == "close" else p["hover"]
        body = '<rect x="1" y="1" width="26" height="22" rx="3" fill="%s"/>' % fill + header_glyph(kind, "#ffffff")
        picture(folder / (stem + "_hover.png"), 28, 24, body)
    picture(folder / "but_maximize_disabled.png", 28, 24,
            '<g opacity=".35">%s</g>' % header_glyph("maximize", p["glyph"]))


def logo_mark(x, y, s, p):
    """The product mark: a rounded square with a white sweep and a check."""
    return ('<g transform="translate(%g %g) scale(%g)">'
            '<rect width="40" height="40" rx="9" fill="%s"/>'
            '<path d="M9 29 C15 11 26 9 33 9" fill="none" stroke="#fff" stroke-width="4" stroke-linecap="round"/>'
            '<path d="M12 21 L18 28 L31 16" fill="none" stroke="#bfe3ff" stroke-width="4" '
            'stroke-linecap="round" stroke-linejoin="round"/></g>' % (x, y, s / 40.0, p["accent"]))


def star_path(cx, cy, r_out, r_in):
    pts = []
    for k in range(10):
        r = r_out if k % 2 == 0 else r_in
        a = -math.pi / 2 + k * math.pi / 5
        pts.append("%.2f,%.2f" % (cx + r * math.cos(a), cy + r * math.sin(a)))
    return "M" + " L".join(pts) + " Z"


def star(size, fill, half=False, outline="#b0b7bf"):
    c = size / 2.0
    d = star_path(c, c + size * 0.03, size * 0.47, size * 0.2)
    body = '<path d="%s" fill="#ffffff" stroke="%s" stroke-width="%.2f" stroke-linejoin="round"/>' % (
        d, outline, size / 16.0)
    if fill:
        clip = '<clipPath id="h"><rect width="%g" height="%g"/></clipPath>' % (c if half else size, size)
        body += '<path d="%s" fill="%s" clip-path="url(#h)"/>' % (d, fill)
        return svg(size, size, body, clip)
    return svg(size, size, body)


def make_common(folder):
    """Pictures every skin shares: the fallback stripe and ProgramFolder\\skins\\*.png, WARNING.bmp."""
    p = PALETTES["default"]
    make_stripe(folder / "stripe.png", "default")
    write_cell_list(folder / "STRIPE-CELLS.txt")
    defs = vgrad("g", p["warn2"], p["warn1"])
    stripes = "".join('<path d="M%d 0 L%d 0 L%d 14 L%d 14 Z" fill="#000" opacity=".25"/>' % (x, x + 14, x, x - 14)
                      for x in range(0, 680, 28))
    picture(folder / "WARNING.bmp", 640, 250,
            '<rect width="640" height="250" fill="url(#g)"/>' + stripes +
            '<rect y="236" width="640" height="14" fill="#000" opacity=".15"/>'
            '<g transform="translate(28 70) scale(1.6)"><path d="M32 4 L62 58 H2 Z" fill="#ffd54f" '
            'stroke="#fff" stroke-width="3" stroke-linejoin="round"/><rect x="29" y="20" width="6" height="22" '
            'rx="3" fill="#5d4037"/><circle cx="32" cy="49" r="3.6" fill="#5d4037"/></g>', defs)
    save(render_svg_text(round_badge(p["accent"], "back", shadow=False), 24, 24), folder / "back.png", "png")
    save(render_svg_text(round_badge(GREEN, "back", shadow=False), 24, 24), folder / "back_Cleaner.png", "png")
    gold, blue = "#ffb300", "#1e88e5"
    for name, size, fill, half in [("star_empty.png", 16, None, False), ("star_half.png", 16, gold, True),
                                   ("star_full.png", 16, gold, False), ("star_half_user.png", 16, blue, True),
                                   ("star_full_user.png", 16, blue, False), ("feedbackstar_empty.png", 24, None, False),
                                   ("feedbackstar_full.png", 24, gold, False)]:
        save(render_svg_text(star(size, fill, half), size, size), folder / name, "png")
    picture(folder / "searchbar_icon.png", 16, 16,
            '<circle cx="6.5" cy="6.5" r="4.5" fill="none" stroke="#6b7a89" stroke-width="1.8"/>'
            '<path d="M10 10 L14.5 14.5" stroke="#6b7a89" stroke-width="2.2" stroke-linecap="round"/>')
    picture(folder / "tooltip_icon_hover.png", 16, 16,
            '<circle cx="8" cy="8" r="7.5" fill="%s"/><rect x="7" y="7" width="2" height="5.5" rx="1" fill="#fff"/>'
            '<circle cx="8" cy="4.6" r="1.2" fill="#fff"/>' % BLUE)


def spinner_frames(size, colour, n=8):
    frames = []
    c = size / 2.0
    for f in range(n):
        body = ""
        for k in range(n):
            a = 2 * math.pi * k / n
            op = 0.15 + 0.85 * (((k - f) % n) / (n - 1.0))
            body += '<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s" opacity="%.2f"/>' % (
                c + size * 0.36 * math.sin(a), c - size * 0.36 * math.cos(a), size * 0.09, colour, op)
        frames.append((body, ""))
    return frames


def make_skin(name, folder, p, info):
    folder.mkdir(parents=True, exist_ok=True)
    if name == "default":
        make_stripe(folder / "stripe.png", "default")
    else:
        make_stripe(folder / "stripe.png", name)
    write_ini(folder / "skin.ini", p, info)

    # Main window.
    make_header_buttons(folder, p)
    picture(folder / "grip.png", 16, 16, "".join(
        '<rect x="%d" y="%d" width="2" height="2" fill="%s"/>' % (x, y, p["muted"])
        for x, y in [(12, 4), (8, 8), (12, 8), (4, 12), (8, 12), (12, 12)]))
    picture(folder / "breadnavi_logo.bmp", 200, 80,
            '<rect width="200" height="80" fill="url(#g)"/>' + logo_mark(18, 16, 48, p) +
            '<rect x="78" y="30" width="96" height="6" rx="3" fill="#fff" opacity=".85"/>'
            '<rect x="78" y="44" width="64" height="4" rx="2" fill="#fff" opacity=".45"/>',
            vgrad("g", p["header2"], p["header"]))
    picture(folder / "breadnavi_tile.bmp", 200, 8, '<rect width="200" height="8" fill="url(#g)"/>',
            hgrad("g", p["navi"], p["navi2"]))
    picture(folder / "breadnavi_down.bmp", 8, 48,
            '<rect width="8" height="48" fill="%s"/><rect width="4" height="48" fill="%s"/>' % (p["navi"], p["accent"]))
    picture(folder / "Background_Asker.bmp", 460, 212,
            '<rect width="460" height="212" fill="url(#g)"/><rect width="460" height="4" fill="%s"/>'
            '<rect x="0" y="176" width="460" height="36" fill="%s" opacity=".6"/>' % (p["accent"], p["panel2"]),
            vgrad("g", p["page"], p["panel"]))

    # Settings dialog category column.
    picture(folder / "navi.bmp", 180, 600, '<rect width="180" height="600" fill="url(#g)"/>'
            '<rect x="179" width="1" height="600" fill="%s"/>' % p["border"], vgrad("g", p["navi"], p["navi2"]))
    picture(folder / "menu_active.png", 180, 42,
            '<rect x="2" y="2" width="176" height="38" rx="5" fill="%s" opacity=".9"/>'
            '<rect x="2" y="2" width="4" height="38" rx="2" fill="#fff" opacity=".8"/>' % p["accent"])
    picture(folder / "menu_hover.png", 180, 42,
            '<rect x="2" y="2" width="176" height="38" rx="5" fill="%s" opacity=".22"/>'
            '<rect x="2.5" y="2.5" width="175" height="37" rx="5" fill="none" stroke="%s" opacity=".6"/>'
            % (p["accent"], p["accent"]))

    # Tools page tiles.
    picture(folder / "tools.bmp", 142, 128,
            '<rect width="142" height="128" fill="%s"/><rect x="4.5" y="4.5" width="133" height="119" rx="8" '
            'fill="%s" stroke="%s"/>' % (p["page"], p["panel"], p["border"]))
    picture(folder / "tools_hover.bmp", 142, 128,
            '<rect width="142" height="128" fill="%s"/><rect x="4.5" y="4.5" width="133" height="119" rx="8" '
            'fill="%s" stroke="%s" stroke-width="2"/>' % (p["page"], p["panel2"], p["accent"]))
    picture(folder / "Navi_Top_tiled.bmp", 8, 40, '<rect width="8" height="40" fill="url(#g)"/>',
            vgrad("g", p["navi"], p["navi2"]))

    # Start page.
    sp = folder / "startpage"
    picture(sp / "headerbg_left.gif", 320, 110,
            '<rect width="320" height="110" fill="url(#g)"/>' + logo_mark(24, 27, 56, p), hgrad("g", p["header"],
                                                                                            p["header2"]))
    picture(sp / "headerbg_tile.bmp", 8, 110, '<rect width="8" height="110" fill="%s"/>' % p["header2"])
    picture(sp / "header_ring.png", 110, 110,
            '<circle cx="55" cy="55" r="46" fill="none" stroke="#fff" stroke-width="8" opacity=".25"/>'
            '<path d="M55 9 A46 46 0 1 1 14 76" fill="none" stroke="%s" stroke-width="8" stroke-linecap="round"/>'
            % p["accent"])
    for state, fill, stroke in [("normal", p["panel"], p["border"]), ("hover", p["panel2"], p["accent"]),
                                ("down", p["panel2"], p["accent2"])]:
        picture(sp / ("statistic_box_%s.bmp" % state), 190, 96,
                '<rect width="190" height="96" fill="%s"/><rect x="1.5" y="1.5" width="187" height="93" rx="6" '
                'fill="%s" stroke="%s" stroke-width="1.5"/>' % (p["page"], fill, stroke))
    for kind, mark in [("noprotocol", p["border"]), ("protocol", GREEN)]:
        picture(sp / ("app_box_%s.bmp" % kind), 220, 64,
                '<rect width="220" height="64" fill="%s"/><rect x="1.5" y="1.5" width="217" height="61" rx="6" '
                'fill="%s" stroke="%s"/><rect x="1.5" y="8" width="4" height="48" rx="2" fill="%s"/>'
                % (p["page"], p["panel"], p["border"], mark))
    for state, colour in [("on", GREEN), ("off", "#9e9e9e"), ("wait", ORANGE)]:
        picture(sp / ("status_%s.gif" % state), 16, 16,
                '<circle cx="8" cy="8" r="6.5" fill="%s"/><circle cx="6" cy="6" r="2" fill="#fff" opacity=".5"/>'
                % colour)
    for stem, recipe in [("apps", NAVI[1][1]), ("install", NAVI[2][1]), ("plugin", NAVI[4][1]),
                         ("protocol", CELLS[66][1]), ("snapshots", NAVI[5][1]), ("update", CELLS[57][1])]:
        icon_file(sp / ("stat_icon_%s.png" % stem), recipe, 32)

    # Uninstall run.
    un = folder / "Uninstall"
    picture(un / "uninstall_bg.bmp", 700, 460, '<rect width="700" height="460" fill="url(#g)"/>'
            '<rect width="700" height="70" fill="%s"/>' % p["header2"], vgrad("g", p["page"], p["panel"]))
    animation(un / "uninstall_progress_loop.gif", 32, 32, spinner_frames(32, p["accent"]), 8)
    icon_file(un / "uninstall_idc_icon.png", CELLS[100][1], 64)
    save(render_svg_text(round_badge(GREEN, "check", shadow=False), 24, 24), un / "uninstall_idc_badge.png", "png")
    save(render_svg_text(round_badge(GREEN, "check"), 48, 48), un / "Uninstall_success_icon.gif", "gif")
    save(render_svg_text(round_badge(RED, "cross"), 48, 48), un / "Uninstall_error_icon.gif", "gif")
    picture(un / "result_box_blue.png", 320, 90,
            '<rect x="1" y="1" width="318" height="88" rx="8" fill="%s"/>' % p["accent"])
    picture(un / "result_box_white.png", 320, 90,
            '<rect x="1.5" y="1.5" width="317" height="87" rx="8" fill="%s" stroke="%s"/>' % (p["page"], p["border"]))
    for kind, mark in [("noprotocol", p["border"]), ("protocol", GREEN)]:
        picture(un / ("app_box_white_%s.png" % kind), 220, 64,
                '<rect x="1.5" y="1.5" width="217" height="61" rx="6" fill="%s" stroke="%s"/>'
                '<rect x="1.5" y="8" width="4" height="48" rx="2" fill="%s"/>' % (p["page"], p["border"], mark))
    for side, d in [("left", "M15 12 L7 24 L15 36"), ("right", "M9 12 L17 24 L9 36")]:
        for state, colour in [("normal", p["muted"]), ("hover", p["accent"])]:
            picture(un / ("slider_arrow_%s_%s.png" % (side, state)), 24, 48,
                    '<path d="%s" fill="none" stroke="%s" stroke-width="3.5" stroke-linecap="round" '
                    'stroke-linejoin="round"/>' % (d, colour))

    # Drop area, snapshots and logger windows.
    frames = []
    for dy in (0, 4, 8, 12, 8, 4):
        frames.append(('<rect x="24" y="92" width="80" height="22" rx="6" fill="none" stroke="%s" stroke-width="5"/>'
                       '<path d="M64 %d V%d M48 %d L64 %d L80 %d" fill="none" stroke="%s" stroke-width="8" '
                       'stroke-linecap="round" stroke-linejoin="round"/>'
                       % (p["muted"], 20 + dy, 70 + dy, 54 + dy, 70 + dy, 54 + dy, p["accent"]), ""))
    animation(folder / "DropHere.gif", 128, 128, frames, 12)
    picture(folder / "Background_Log.bmp", 400, 140,
            '<rect width="400" height="140" fill="url(#g)"/><rect width="400" height="28" fill="%s"/>'
            '<rect x="0.5" y="0.5" width="399" height="139" fill="none" stroke="%s"/>' % (p["header2"], p["border"]),
            vgrad("g", p["page"], p["panel"]))
    picture(folder / "Background_LogWait_Alpha.bmp", 400, 200,
            '<rect width="400" height="200" fill="#ffffff"/><rect x="4" y="4" width="392" height="192" rx="12" '
            'fill="%s" stroke="%s"/><rect x="4" y="4" width="392" height="30" rx="12" fill="%s"/>'
            % (p["panel"], p["border"], p["header2"]))
    camera = render_recipe(NAVI[5][1], 64, name)
    flash = W.path()
    run([CONVERT, str(camera), "-modulate", "140,60", "PNG32:" + str(flash)])
    for k, seq in [(1, [camera, camera, camera, flash]), (2, [camera, flash, camera, flash])]:
        target = folder / ("anim_snapshot_%d_64x64.gif" % k)
        run([CONVERT, "-delay", "25", "-dispose", "Background", "-loop", "0"] + [str(s) for s in seq] +
            ["GIF:" + str(target)])
    pulse = []
    for f in range(8):
        r = 8 + f * 3.2
        pulse.append(('<circle cx="32" cy="32" r="%.1f" fill="none" stroke="%s" stroke-width="4" opacity="%.2f"/>'
                      '<circle cx="32" cy="32" r="7" fill="%s"/>' % (r, p["accent"], 1.0 - f / 8.0, p["accent"]), ""))
    animation(folder / "monitoring.gif", 64, 64, pulse, 10)
    make_logger_status(folder, p)

    # Preview for the skin list.
    picture(folder / "preview_small.png", 128, 84,
            '<rect width="128" height="84" fill="%s"/><rect width="128" height="14" fill="%s"/>'
            '<rect y="14" width="34" height="70" fill="%s"/><rect y="24" width="3" height="10" fill="%s"/>'
            '<rect x="42" y="22" width="38" height="26" rx="3" fill="%s" stroke="%s"/>'
            '<rect x="84" y="22" width="38" height="26" rx="3" fill="%s" stroke="%s"/>'
            '<rect x="42" y="54" width="80" height="6" rx="3" fill="%s"/>'
            '<rect x="42" y="66" width="56" height="6" rx="3" fill="%s"/>'
            '<rect x="0.5" y="0.5" width="127" height="83" fill="none" stroke="%s"/>'
            % (p["page"], p["header"], p["navi"], p["accent"], p["panel"], p["border"], p["panel"], p["border"],
               p["muted"], p["accent"], p["border"]))


def make_logger_status(folder, p):
    """The status pictures of the logger's notifications: a tick that grows in on a green disc
    (something was recorded), an exclamation mark on a red disc that swells once (nothing, or a
    warning)."""
    ok, bad = "#2e9e5b", p["close"]
    tick = []
    for f in range(6):
        k = (f + 1) / 6.0
        tick.append(('<circle cx="24" cy="24" r="21" fill="%s"/><path d="M13 25 L21 33 L36 16" fill="none" '
                     'stroke="#ffffff" stroke-width="5" stroke-linecap="round" stroke-linejoin="round" '
                     'stroke-dasharray="40" stroke-dashoffset="%.1f"/>' % (ok, 40 * (1 - k)), ""))
    animation(folder / "monitoring_success.gif", 48, 48, tick, 8)
    mark = []
    for r in (19, 20, 21, 22, 21, 21):
        mark.append(('<circle cx="24" cy="24" r="%d" fill="%s"/><rect x="21.5" y="11" width="5" height="18" rx="2.5" '
                     'fill="#ffffff"/><circle cx="24" cy="35" r="3" fill="#ffffff"/>' % (r, bad), ""))
    animation(folder / "monitoring_fail.gif", 48, 48, mark, 8)


def ini_colour(hex_rgb):
    """'#rrggbb' -> '$RRGGBB' (web order, as skin.ini takes it)."""
    return "$" + hex_rgb.lstrip("#").upper()


def ini_argb(hex_rgb, alpha="FF"):
    """A brush colour for the category buttons: their 8-digit texts are used as 32-bit values
    with alpha in the first pair, blue in the second, green in the third and red in the last."""
    h = hex_rgb.lstrip("#").upper()
    return "$" + alpha + h[4:6] + h[2:4] + h[0:2]


def write_ini(target, p, info):
    lines = [
        "; Colours: a colour name (clWhite, clBtnFace ...), a decimal number, $RRGGBB (web order)",
        "; or $AARRGGBB. The [Navi] values are brush colours with alpha: $AA BB GG RR.",
        "[SkinInfo]",
        "DisplayName=" + info[0],
        "Display1=" + info[1],
        "Display2=" + info[2],
        "",
        "[BrioButtons]",
        "FontColor=" + ini_colour(p["text"]),
        "ActionButtonFontColor=clWhite",
        "BorderColor_Normal=" + ini_colour(p["accent2"]),
        "BorderColor_Hover=" + ini_colour(p["accent"]),
        "BorderColor_Disabled=" + ini_colour(p["panel2"]),
        "",
        "[Navi]",
        "Font_Normal=" + ini_argb(p["text"]),
        "Font_Normal_Shadow=" + ini_argb("#000000" if p is PALETTES["dark"] else "#ffffff", "80"),
        "Font_Down=" + ini_argb("#ffffff"),
        "Font_Down_Shadow=" + ini_argb(p["accent2"], "C0"),
        "",
        "[HX14_MainMenuButton]",
        "Color=" + ini_colour(p["panel"]),
        "ColorTo=" + ini_colour(p["panel2"]),
        "ColorMirror=" + ini_colour(p["panel2"]),
        "ColorMirrorTo=" + ini_colour(p["panel"]),
        "",
        "[PV9]",
        "NaviFontColorDown=" + ini_colour(p["accent"]),
        "HeaderColor=" + ini_colour(p["header"]),
        "ToolsPageTileFontColor=" + ini_colour(p["tile_text"]),
        "ToolsPageHeaderFontColorHTML=" + p["accent"],
        "",
        "[StartPage]",
        "BackgroundColor=" + ini_colour(p["page"]),
        "FontColorOnBackground=" + ini_colour(p["text"]),
        "LastLogBoxFontColor=" + ini_colour(p["text"]),
        "StatusFontColorSmall=" + ini_colour(p["muted"]),
        "IconBackgroundKacheln=" + ini_colour(p["panel"]),
        "IconBackgroundLastLoged=" + ini_colour(p["panel2"]),
        "UninstallKachel_FontColor=" + ini_colour(p["text"]),
        "UninstallButton_BorderColor=" + ini_colour(p["accent"]),
        "UninstallButton_FontColor=" + ini_colour(p["accent"]),
        "InfoBoxFontColor=" + ini_colour(p["muted"]),
        "InfoBoxFontColorBIG=" + ini_colour(p["text"]),
        "HTML_TextColor_StatusOn=#43a047",
        "HTML_TextColor_StatusOff=#9e9e9e",
        "",
        "[StartScreens]",
        "FontColor_Logger_Normal=" + ini_colour(p["text"]),
        "",
        "[Navi_resizeable]",
        "Selector_ColorFrom=" + ini_colour(p["accent"]),
        "Selector_ColorTo=" + ini_colour(p["accent2"]),
        "FontColor_Normal=" + ini_colour(p["text"]),
        "FontColor_Down=" + ini_colour(p["accent"]),
        "",
        "[ProgramsList]",
        "FontColor=" + ini_colour(p["row_text"]),
        "FontColorSecondLine=" + ini_colour(p["row_second"]),
        "FontColorDefective=" + ini_colour(p["row_defective"]),
        "SelectionColor=" + ini_colour(p["row_selection"]),
        "SelectionLineColor=" + ini_colour(p["row_selection_line"]),
    ]
    target.write_text("\r\n".join(lines) + "\r\n", encoding="ascii")


def main():
    global W
    if not RSVG or not CONVERT:
        fail("rsvg-convert and ImageMagick's convert are needed: apt-get install librsvg2-bin imagemagick")
    if not (PAPIRUS / "64x64" / "apps").is_dir():
        fail("the Papirus icon theme is needed: apt-get install papirus-icon-theme")
    W = Work()
    try:
        make_common(SKINS)
        make_skin("default", SKINS / "default", PALETTES["default"],
                  ("Purvane Light", "The standard look: light pages, dark blue header.",
                   "Icons based on the Papirus icon theme."))
        make_skin("dark", SKINS / "dark", PALETTES["dark"],
                  ("Purvane Dark", "Dark pages and header for dim rooms.",
                   "Icons based on the Papirus icon theme."))
    finally:
        W.close()


if __name__ == "__main__":
    main()
