#include "ui/html_text.h"

#include <algorithm>
#include <cwctype>

namespace pv {

namespace {

constexpr wchar_t kNbsp = 0x00A0;
constexpr int kMaxPointSize = 400;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }
bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

std::wstring LowerAscii(std::wstring s) {
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

std::wstring TrimBlanks(const std::wstring& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "#RRGGBB" (the '#' may be missing).
bool ParseColor(const std::wstring& value, COLORREF& out) {
    std::wstring v = TrimBlanks(value);
    if (!v.empty() && v[0] == L'#') v.erase(0, 1);
    if (v.size() != 6) return false;
    int d[6];
    for (int i = 0; i < 6; ++i)
        if ((d[i] = HexDigit(v[i])) < 0) return false;
    out = RGB(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
    return true;
}

// Decimal digits with an optional sign; trailing text ("12pt") is ignored.
bool ParseSize(const std::wstring& value, bool& relative, int& number) {
    const std::wstring v = TrimBlanks(value);
    size_t i = 0;
    int sign = 1;
    relative = false;
    if (i < v.size() && (v[i] == L'+' || v[i] == L'-')) {
        relative = true;
        sign = v[i] == L'-' ? -1 : 1;
        ++i;
    }
    if (i >= v.size() || v[i] < L'0' || v[i] > L'9') return false;
    long n = 0;
    for (; i < v.size() && v[i] >= L'0' && v[i] <= L'9'; ++i) n = std::min<long>(n * 10 + (v[i] - L'0'), 100000);
    number = static_cast<int>(n) * sign;
    return true;
}

struct Tag {
    std::wstring name;  // lower case, without '/'
    bool closing = false;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;  // names in lower case

    const std::wstring* Attribute(const wchar_t* name) const {
        for (const auto& a : attributes)
            if (a.first == name) return &a.second;
        return nullptr;
    }
};

// Parses the inside of "<...>" (without the brackets).
Tag ParseTag(const std::wstring& s) {
    Tag t;
    size_t i = 0;
    if (i < s.size() && s[i] == L'/') {
        t.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < s.size() && (IsAsciiAlpha(s[i]) || (s[i] >= L'0' && s[i] <= L'9'))) ++i;
    t.name = LowerAscii(s.substr(nameStart, i - nameStart));
    while (i < s.size()) {
        while (i < s.size() && (IsBlank(s[i]) || s[i] == L'/')) ++i;
        if (i >= s.size()) break;
        const size_t ns = i;
        while (i < s.size() && !IsBlank(s[i]) && s[i] != L'=' && s[i] != L'/') ++i;
        // "<fontsize="20">": a value right after the tag name belongs to the tag itself.
        std::wstring name = i == ns ? t.name : LowerAscii(s.substr(ns, i - ns));
        while (i < s.size() && IsBlank(s[i])) ++i;
        std::wstring value;
        if (i < s.size() && s[i] == L'=') {
            ++i;
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i < s.size() && (s[i] == L'"' || s[i] == L'\'')) {
                const wchar_t q = s[i++];
                const size_t vs = i;
                while (i < s.size() && s[i] != q) ++i;
                value = s.substr(vs, i - vs);
                if (i < s.size()) ++i;
            } else {
                const size_t vs = i;
                while (i < s.size() && !IsBlank(s[i])) ++i;
                value = s.substr(vs, i - vs);
            }
        } else if (i == ns) {
            ++i;  // a stray character; skip it
            continue;
        }
        t.attributes.emplace_back(std::move(name), std::move(value));
    }
    return t;
}

// The position of the '>' that ends the tag opened at s[open], or npos. Quoted values may hold '>'.
size_t FindTagEnd(const std::wstring& s, size_t open) {
    wchar_t quote = 0;
    for (size_t i = open + 1; i < s.size(); ++i) {
        const wchar_t c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == L'"' || c == L'\'') {
            // Only a quote that starts a value counts ("<b>don't</b>" has none in its tags).
            size_t j = i;
            while (j > open && IsBlank(s[j - 1])) --j;
            if (j > open && s[j - 1] == L'=') quote = c;
        } else if (c == L'>') {
            return i;
        }
    }
    // An unterminated quote: fall back to the first '>'.
    return quote ? s.find(L'>', open + 1) : std::wstring::npos;
}

// Decodes the entity at s[amp] ('&'). Returns the characters consumed, 0 when it is not one.
size_t DecodeEntity(const std::wstring& s, size_t amp, wchar_t& out) {
    const size_t semi = s.find(L';', amp + 1);
    if (semi == std::wstring::npos || semi - amp > 10 || semi == amp + 1) return 0;
    const std::wstring name = s.substr(amp + 1, semi - amp - 1);
    if (name[0] == L'#') {
        unsigned long code = 0;
        size_t i = 1;
        const bool hex = i < name.size() && (name[i] == L'x' || name[i] == L'X');
        if (hex) ++i;
        if (i >= name.size()) return 0;
        for (; i < name.size(); ++i) {
            const int d = hex ? HexDigit(name[i]) : (name[i] >= L'0' && name[i] <= L'9' ? name[i] - L'0' : -1);
            if (d < 0) return 0;
            code = code * (hex ? 16 : 10) + d;
            if (code > 0xFFFF) return 0;  // one UTF-16 unit only
        }
        if (code == 0) return 0;
        out = static_cast<wchar_t>(code);
        return semi - amp + 1;
    }
    static const struct {
        const wchar_t* name;
        wchar_t ch;
    } kNames[] = {{L"amp", L'&'}, {L"lt", L'<'}, {L"gt", L'>'}, {L"quot", L'"'}, {L"nbsp", kNbsp}, {L"apos", L'\''}};
    for (const auto& n : kNames)
        if (name == n.name) {
            out = n.ch;
            return semi - amp + 1;
        }
    return 0;
}

// Calls a host callback; nothing it throws gets through.
template <typename F>
void Guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsing

int HtmlText::StyleIndex(const Style& s) {
    for (size_t i = 0; i < styles_.size(); ++i)
        if (styles_[i] == s) return static_cast<int>(i);
    styles_.push_back(s);
    return static_cast<int>(styles_.size() - 1);
}

void HtmlText::Parse(const std::wstring& html) {
    struct FontState {
        std::wstring face;
        int sizePt = 0, sizeDelta = 0;
        bool hasColor = false;
        COLORREF color = 0;
        bool bySizeTag = false;  // pushed by <fontsize>
    };
    std::vector<FontState> fontStack{FontState{}};
    int bold = 0, italic = 0, underline = 0, link = -1;

    auto current = [&]() {
        const FontState& f = fontStack.back();
        Style s;
        s.face = f.face;
        s.sizePt = f.sizePt;
        s.sizeDelta = f.sizeDelta;
        s.hasColor = f.hasColor;
        s.color = f.color;
        s.bold = bold > 0;
        s.italic = italic > 0;
        s.underline = underline > 0;
        s.link = link;
        return StyleIndex(s);
    };

    std::wstring word;
    auto flushWord = [&]() {
        if (word.empty()) return;
        pieces_.push_back({PieceKind::Text, current(), std::move(word)});
        word.clear();
    };
    auto lineStart = [&]() {
        if (pieces_.empty()) return true;
        const PieceKind k = pieces_.back().kind;
        return k == PieceKind::Space || k == PieceKind::Break || k == PieceKind::ParaStart || k == PieceKind::ParaEnd;
    };
    auto addSpace = [&]() {
        flushWord();
        if (!lineStart()) pieces_.push_back({PieceKind::Space, current(), L" "});
    };
    auto dropTrailingSpace = [&]() {
        while (!pieces_.empty() && pieces_.back().kind == PieceKind::Space) pieces_.pop_back();
    };
    auto applyFont = [&](const Tag& t, FontState f) {
        COLORREF c;
        if (const auto* v = t.Attribute(L"color"); v && ParseColor(*v, c)) {
            f.hasColor = true;
            f.color = c;
        }
        if (const auto* v = t.Attribute(L"face"); v && !TrimBlanks(*v).empty()) f.face = TrimBlanks(*v);
        const std::wstring* size = t.Attribute(t.name == L"fontsize" ? L"fontsize" : L"size");
        bool relative;
        int n;
        if (size && ParseSize(*size, relative, n)) {
            if (!relative) {
                if (n > 0) f.sizePt = std::min(n, kMaxPointSize), f.sizeDelta = 0;
            } else if (f.sizePt > 0) {
                f.sizePt = std::clamp(f.sizePt + n, 1, kMaxPointSize);
            } else {
                f.sizeDelta = std::clamp(f.sizeDelta + n, -kMaxPointSize, kMaxPointSize);
            }
        }
        f.bySizeTag = t.name == L"fontsize";
        fontStack.push_back(std::move(f));
    };
    auto popFont = [&](bool bySizeTag) {
        for (size_t i = fontStack.size(); i-- > 1;)
            if (fontStack[i].bySizeTag == bySizeTag) {
                fontStack.resize(i);
                return;
            }
    };

    const size_t n = html.size();
    for (size_t i = 0; i < n;) {
        const wchar_t c = html[i];
        if (c == L'<' && i + 1 < n && (IsAsciiAlpha(html[i + 1]) || html[i + 1] == L'/' || html[i + 1] == L'!')) {
            if (html.compare(i, 4, L"<!--") == 0) {
                const size_t end = html.find(L"-->", i + 4);
                if (end != std::wstring::npos) {
                    i = end + 3;
                    continue;
                }
            } else if (const size_t end = FindTagEnd(html, i); end != std::wstring::npos) {
                const Tag t = ParseTag(html.substr(i + 1, end - i - 1));
                i = end + 1;
                flushWord();
                const std::wstring& name = t.name;
                if (name == L"b" || name == L"strong") {
                    bold = t.closing ? std::max(0, bold - 1) : bold + 1;
                } else if (name == L"i" || name == L"em") {
                    italic = t.closing ? std::max(0, italic - 1) : italic + 1;
                } else if (name == L"u") {
                    underline = t.closing ? std::max(0, underline - 1) : underline + 1;
                } else if (name == L"br") {
                    dropTrailingSpace();
                    pieces_.push_back({PieceKind::Break, current(), {}});
                } else if (name == L"p") {
                    dropTrailingSpace();
                    Piece p{t.closing ? PieceKind::ParaEnd : PieceKind::ParaStart, current(), {}};
                    if (const auto* a = t.Attribute(L"align")) {
                        const std::wstring v = LowerAscii(TrimBlanks(*a));
                        p.value = static_cast<int>(v == L"center"  ? HtmlAlign::Center
                                                   : v == L"right" ? HtmlAlign::Right
                                                                   : HtmlAlign::Left);
                    }
                    pieces_.push_back(std::move(p));
                } else if (name == L"font" || name == L"fontsize") {
                    if (t.closing)
                        popFont(name == L"fontsize");
                    else
                        applyFont(t, fontStack.back());
                } else if (name == L"a") {
                    if (t.closing) {
                        link = -1;
                    } else if (const auto* href = t.Attribute(L"href")) {
                        links_.push_back(*href);
                        link = static_cast<int>(links_.size() - 1);
                    }
                } else if (name == L"img" && !t.closing) {
                    const auto* src = t.Attribute(L"src");
                    const std::wstring s = src ? LowerAscii(TrimBlanks(*src)) : L"";
                    bool relative = false;
                    int index = -1;
                    if (s.compare(0, 4, L"idx:") == 0 && ParseSize(s.substr(4), relative, index) && !relative) {
                        Piece p{PieceKind::Image, current(), {}, index};
                        if (const auto* a = t.Attribute(L"align")) {
                            const std::wstring v = LowerAscii(TrimBlanks(*a));
                            p.imageAlign = static_cast<int>(v == L"middle" || v == L"center" ? HtmlImageAlign::Middle
                                                            : v == L"top"                    ? HtmlImageAlign::Top
                                                                                             : HtmlImageAlign::Bottom);
                        }
                        pieces_.push_back(std::move(p));
                    }
                } else if (name == L"ind" && !t.closing) {
                    bool relative = false;
                    int x = 0;
                    const auto* a = t.Attribute(L"x");
                    if (a && ParseSize(*a, relative, x) && x > 0)
                        pieces_.push_back({PieceKind::Indent, current(), {}, std::min(x, 10000)});
                }
                continue;
            }
            // Never closed: an ordinary '<'.
        }
        if (c == L'&') {
            wchar_t ch = 0;
            if (const size_t len = DecodeEntity(html, i, ch)) {
                i += len;
                if (ch == kNbsp || !(IsBlank(ch) || ch < 0x20))
                    word.push_back(ch);
                else
                    addSpace();
                continue;
            }
        }
        if (IsBlank(c) || c < 0x20) {
            addSpace();
        } else {
            word.push_back(c);
        }
        ++i;
    }
    flushWord();
    dropTrailingSpace();
}

bool HtmlText::SetText(const std::wstring& html) noexcept {
    laidOut_ = false;
    placed_.clear();
    lines_.clear();
    pieces_.clear();
    styles_.clear();
    links_.clear();
    try {
        raw_ = html;
        Parse(html);
        return true;
    } catch (...) {
        raw_.clear();
        pieces_.clear();
        styles_.clear();
        links_.clear();
        return false;
    }
}

std::wstring HtmlText::PlainText() const noexcept {
    try {
        std::wstring out, line;
        bool content = false, any = false;
        auto endLine = [&]() {
            if (any) out += L"\r\n";
            out += line;
            line.clear();
            content = false;
            any = true;
        };
        for (const Piece& p : pieces_) {
            switch (p.kind) {
                case PieceKind::Text:
                case PieceKind::Space:
                    line += p.text;
                    content = true;
                    break;
                case PieceKind::Image:
                case PieceKind::Indent:
                    content = true;
                    break;
                case PieceKind::Break:
                    endLine();
                    break;
                case PieceKind::ParaStart:
                case PieceKind::ParaEnd:
                    if (content) endLine();
                    break;
            }
        }
        if (content) endLine();
        return out;
    } catch (...) {
        return {};
    }
}

std::vector<HtmlItem> HtmlText::Items() const noexcept {
    try {
        std::vector<HtmlItem> out;
        for (const Piece& p : pieces_) {
            const Style& s = styles_[p.style];
            HtmlItem item;
            item.bold = s.bold;
            item.italic = s.italic;
            item.underline = s.underline;
            item.hasColor = s.hasColor;
            item.color = s.color;
            item.face = s.face;
            item.sizePt = s.sizePt;
            item.sizeDelta = s.sizeDelta;
            if (s.link >= 0) item.href = links_[s.link];
            switch (p.kind) {
                case PieceKind::Text:
                case PieceKind::Space: {
                    item.kind = HtmlItem::Kind::Text;
                    item.text = p.text;
                    // Words and blanks of one style become one item.
                    if (!out.empty()) {
                        HtmlItem& last = out.back();
                        if (last.kind == HtmlItem::Kind::Text && last.bold == item.bold && last.italic == item.italic &&
                            last.underline == item.underline && last.hasColor == item.hasColor &&
                            last.color == item.color && last.face == item.face && last.sizePt == item.sizePt &&
                            last.sizeDelta == item.sizeDelta && last.href == item.href) {
                            last.text += p.text;
                            continue;
                        }
                    }
                    break;
                }
                case PieceKind::Break: item.kind = HtmlItem::Kind::LineBreak; break;
                case PieceKind::ParaStart:
                    item.kind = HtmlItem::Kind::ParagraphStart;
                    item.align = static_cast<HtmlAlign>(p.value);
                    break;
                case PieceKind::ParaEnd: item.kind = HtmlItem::Kind::ParagraphEnd; break;
                case PieceKind::Image:
                    item.kind = HtmlItem::Kind::Image;
                    item.value = p.value;
                    item.imageAlign = static_cast<HtmlImageAlign>(p.imageAlign);
                    break;
                case PieceKind::Indent:
                    item.kind = HtmlItem::Kind::Indent;
                    item.value = p.value;
                    break;
            }
            out.push_back(std::move(item));
        }
        return out;
    } catch (...) {
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Fonts and layout

int HtmlText::FontFor(HDC dc, int style, const HtmlStyle& base) {
    const Style& s = styles_[style];
    const std::wstring face = s.face.empty() ? base.fontFace : s.face;
    const int size = std::clamp(s.sizePt > 0 ? s.sizePt : base.fontSizePt + s.sizeDelta, 1, kMaxPointSize);
    const bool underline = s.underline || s.link >= 0;
    FontKey key{face, size, s.bold, s.italic, underline};
    if (auto it = fontIndex_.find(key); it != fontIndex_.end()) return static_cast<int>(it->second);

    Font f;
    LOGFONTW lf{};
    lf.lfHeight = -::MulDiv(size, fontDpi_, 72);
    lf.lfWeight = s.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = s.italic;
    lf.lfUnderline = underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    f.owner.reset(::CreateFontIndirectW(&lf));
    f.font = static_cast<HFONT>(f.owner.get());
    if (!f.font) f.font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    const HGDIOBJ old = ::SelectObject(dc, f.font);
    if (!::GetTextMetricsW(dc, &f.metrics)) f.metrics = TEXTMETRICW{};
    ::SelectObject(dc, old);

    fonts_.push_back(std::move(f));
    fontIndex_.emplace(std::move(key), fonts_.size() - 1);
    return static_cast<int>(fonts_.size() - 1);
}

void HtmlText::DoLayout(HDC dc, int width, const HtmlStyle& base) {
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY) > 0 ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dpi != fontDpi_) {
        fontIndex_.clear();
        fonts_.clear();
        fontDpi_ = dpi;
    }
    styleFont_.assign(styles_.size(), -1);
    styleColor_.assign(styles_.size(), base.color);
    for (size_t s = 0; s < styles_.size(); ++s) {
        styleFont_[s] = FontFor(dc, static_cast<int>(s), base);
        styleColor_[s] = styles_[s].link >= 0 ? base.linkColor : styles_[s].hasColor ? styles_[s].color : base.color;
    }

    // Measured size of every piece.
    struct Measure {
        int width = 0, ascent = 0, descent = 0;
    };
    std::vector<Measure> m(pieces_.size());
    HFONT selected = nullptr;
    auto select = [&](int style) {
        const HFONT f = fonts_[styleFont_[style]].font;
        if (f != selected) ::SelectObject(dc, selected = f);
        return fonts_[styleFont_[style]].metrics;
    };
    auto extent = [&](const std::wstring& text, size_t begin, size_t length) {
        SIZE sz{};
        if (length && !::GetTextExtentPoint32W(dc, text.c_str() + begin, static_cast<int>(length), &sz)) sz.cx = 0;
        return static_cast<int>(sz.cx);
    };
    for (size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        const TEXTMETRICW tm = select(p.style);
        switch (p.kind) {
            case PieceKind::Text:
            case PieceKind::Space:
                m[i] = {extent(p.text, 0, p.text.size()), tm.tmAscent, tm.tmDescent};
                break;
            case PieceKind::Image: {
                SIZE sz{};
                bool known = false;
                if (images_) Guarded([&] { known = images_->ImageSize(p.value, sz); });
                if (!known || sz.cx < 0 || sz.cy < 0) sz = SIZE{};
                int ascent = sz.cy;  // Bottom: stands on the baseline
                if (p.imageAlign == static_cast<int>(HtmlImageAlign::Top))
                    ascent = tm.tmAscent;
                else if (p.imageAlign == static_cast<int>(HtmlImageAlign::Middle))
                    ascent = tm.tmAscent - (tm.tmHeight - sz.cy) / 2;
                m[i] = {static_cast<int>(sz.cx), sz.cy ? ascent : 0, sz.cy ? sz.cy - ascent : 0};
                break;
            }
            case PieceKind::Indent: m[i] = {p.value, 0, 0}; break;
            default: break;
        }
    }

    // Greedy line filling.
    struct LineAcc {
        int width = 0, ascent = 0, descent = 0;
        bool empty = true;
        HtmlAlign align = HtmlAlign::Left;
        size_t firstPlaced = 0;
    };
    LineAcc line;
    int lineFallbackStyle = 0;
    HtmlAlign align = HtmlAlign::Left;
    std::vector<LineAcc> done;
    auto finish = [&](int style) {
        if (line.ascent + line.descent == 0 && !styles_.empty()) {
            const TEXTMETRICW& tm = fonts_[styleFont_[style]].metrics;
            line.ascent = tm.tmAscent;
            line.descent = tm.tmDescent;
        }
        done.push_back(line);
        line = LineAcc{};
        line.align = align;
        line.firstPlaced = placed_.size();
    };
    auto place = [&](size_t piece, size_t begin, size_t length, int w) {
        Placed pl;
        pl.line = static_cast<int>(done.size());
        pl.x = line.width;
        pl.width = w;
        pl.piece = static_cast<int>(piece);
        pl.begin = begin;
        pl.length = length;
        pl.ascent = m[piece].ascent;
        placed_.push_back(pl);
        line.width += w;
        line.ascent = std::max(line.ascent, m[piece].ascent);
        line.descent = std::max(line.descent, m[piece].descent);
        line.empty = false;
    };
    const bool wrap = width > 0;
    int pendingSpace = -1;
    for (size_t i = 0; i < pieces_.size();) {
        const Piece& p = pieces_[i];
        lineFallbackStyle = p.style;
        switch (p.kind) {
            case PieceKind::Break:
                finish(p.style);
                pendingSpace = -1;
                ++i;
                continue;
            case PieceKind::ParaStart:
            case PieceKind::ParaEnd:
                align = p.kind == PieceKind::ParaStart ? static_cast<HtmlAlign>(p.value) : HtmlAlign::Left;
                if (!line.empty)
                    finish(p.style);
                else
                    line.align = align;
                pendingSpace = -1;
                ++i;
                continue;
            case PieceKind::Space:
                pendingSpace = static_cast<int>(i);
                ++i;
                continue;
            default: break;
        }
        // A word: pieces up to the next blank or break.
        size_t j = i;
        int wordWidth = 0;
        while (j < pieces_.size() && (pieces_[j].kind == PieceKind::Text || pieces_[j].kind == PieceKind::Image ||
                                      pieces_[j].kind == PieceKind::Indent)) {
            wordWidth += m[j].width;
            ++j;
        }
        int spaceWidth = pendingSpace >= 0 && !line.empty ? m[pendingSpace].width : 0;
        if (wrap && !line.empty && line.width + spaceWidth + wordWidth > width) {
            finish(p.style);
            spaceWidth = 0;
        }
        if (spaceWidth) place(pendingSpace, 0, 1, spaceWidth);
        pendingSpace = -1;
        for (size_t k = i; k < j; ++k) {
            const Piece& q = pieces_[k];
            if (!wrap || line.width + m[k].width <= width) {
                place(k, 0, q.text.size(), m[k].width);
                continue;
            }
            if (q.kind != PieceKind::Text) {
                if (!line.empty) finish(q.style);
                place(k, 0, q.text.size(), m[k].width);
                continue;
            }
            // Wider than what is left of the width: break between characters.
            select(q.style);
            size_t begin = 0;
            while (begin < q.text.size()) {
                const int rest = static_cast<int>(q.text.size() - begin);
                const int avail = std::max(0, width - line.width);
                int fit = 0;
                SIZE total{};
                if (!::GetTextExtentExPointW(dc, q.text.c_str() + begin, rest, avail, &fit, nullptr, &total)) fit = rest;
                if (fit >= rest) {
                    place(k, begin, rest, extent(q.text, begin, rest));
                    break;
                }
                if (fit == 0 && line.empty) fit = 1;  // at least one character per line
                if (fit > 0) place(k, begin, fit, extent(q.text, begin, fit));
                begin += fit;
                finish(q.style);
            }
        }
        i = j;
    }
    if (!line.empty) finish(lineFallbackStyle);

    // Positions: alignment against the width (or the widest line when not wrapping).
    int widest = 0;
    for (const LineAcc& l : done) widest = std::max(widest, l.width);
    const int reference = wrap ? width : widest;
    lines_.resize(done.size());
    int y = 0;
    for (size_t l = 0; l < done.size(); ++l) {
        HtmlLine& out = lines_[l];
        out.width = done[l].width;
        out.height = done[l].ascent + done[l].descent;
        out.top = y;
        out.baseline = y + done[l].ascent;
        const int free = std::max(0, reference - done[l].width);
        out.left = done[l].align == HtmlAlign::Center ? free / 2 : done[l].align == HtmlAlign::Right ? free : 0;
        y += out.height;
    }
    for (const Placed& pl : placed_) {
        const Piece& p = pieces_[pl.piece];
        if (p.kind == PieceKind::Text || p.kind == PieceKind::Space) lines_[pl.line].text.append(p.text, pl.begin, pl.length);
    }
}

SIZE HtmlText::Layout(HDC dc, int width, const HtmlStyle& style) noexcept {
    laidOut_ = false;
    placed_.clear();
    lines_.clear();
    if (!dc) return SIZE{};
    const int saved = ::SaveDC(dc);
    try {
        DoLayout(dc, width, style);
        laidOut_ = true;
    } catch (...) {
        placed_.clear();
        lines_.clear();
    }
    if (saved) ::RestoreDC(dc, saved);
    SIZE size{};
    for (const HtmlLine& l : lines_) {
        size.cx = std::max<LONG>(size.cx, l.width);
        size.cy += l.height;
    }
    return size;
}

// ---------------------------------------------------------------------------------------------
// Painting and links

bool HtmlText::Paint(HDC dc, int x, int y) const noexcept {
    if (!dc || !laidOut_) return false;
    const int saved = ::SaveDC(dc);
    if (!saved) return false;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
    HFONT selected = nullptr;
    COLORREF colour = CLR_INVALID;
    bool ok = true;
    try {
        std::vector<int> advances;
        for (const Placed& pl : placed_) {
            const Piece& p = pieces_[pl.piece];
            const HtmlLine& line = lines_[pl.line];
            const int px = x + line.left + pl.x;
            if (p.kind == PieceKind::Text || p.kind == PieceKind::Space) {
                const HFONT f = fonts_[styleFont_[p.style]].font;
                if (f != selected) ::SelectObject(dc, selected = f);
                if (styleColor_[p.style] != colour) ::SetTextColor(dc, colour = styleColor_[p.style]);
                // Every glyph at the advance the layout measured: GDI's own spacing may differ
                // from its reported extents (Wine's does), and the runs must meet where measured.
                const wchar_t* text = p.text.c_str() + pl.begin;
                const int length = static_cast<int>(pl.length);
                advances.resize(pl.length);
                SIZE total{};
                if (::GetTextExtentExPointW(dc, text, length, 0, nullptr, advances.data(), &total)) {
                    for (int k = length - 1; k > 0; --k) advances[k] -= advances[k - 1];
                    ::ExtTextOutW(dc, px, y + line.baseline, 0, nullptr, text, length, advances.data());
                } else {
                    ::TextOutW(dc, px, y + line.baseline, text, length);
                }
            } else if (p.kind == PieceKind::Image && images_ && pl.width > 0) {
                Guarded([&] { images_->DrawImage(dc, p.value, px, y + line.baseline - pl.ascent); });
            }
        }
    } catch (...) {
        ok = false;
    }
    ::RestoreDC(dc, saved);
    return ok;
}

std::wstring HtmlText::LinkAt(POINT pt) const noexcept {
    try {
        if (!laidOut_) return {};
        for (const Placed& pl : placed_) {
            const int link = styles_[pieces_[pl.piece].style].link;
            if (link < 0) continue;
            const HtmlLine& line = lines_[pl.line];
            const int left = line.left + pl.x;
            if (pt.x >= left && pt.x < left + pl.width && pt.y >= line.top && pt.y < line.top + line.height)
                return links_[link];
        }
    } catch (...) {
    }
    return {};
}

bool HtmlText::ClickAt(POINT p) const noexcept {
    try {
        const std::wstring href = LinkAt(p);
        if (href.empty()) return false;  // also a link with an empty href: nothing to follow
        if (OnLinkClick) Guarded([&] { OnLinkClick(href); });
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace pv
