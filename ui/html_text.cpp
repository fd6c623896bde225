/*
 * Turns the parsed markup into positioned runs and draws them with GDI. SetText parses once and
 * keeps each piece's text in texts_, indexed like doc_.pieces. Layout resolves one font and colour
 * per style, measures every piece, fills lines greedily into placed_ and sets each line's geometry
 * in lines_. Paint, LinkAt and ClickAt read only that last layout and refuse to run unless
 * laidOut_ is set, so each SetText needs a new Layout. Fonts stay cached by face, size and flags
 * across texts and are dropped only when the device resolution changes.
 */
#include "ui/html_text.h"

#include <algorithm>

#include "foundation/textutil.h"

namespace pv {

namespace {

// The public enums mirror the parser's one for one.
template <typename A, typename B>
constexpr bool Same(A a, B b) {
    // Compares underlying values, so reordering either enum breaks the static_asserts below at
    // compile time; that is what lets the conversions further down be plain casts.
    return static_cast<int>(a) == static_cast<int>(b);
}
static_assert(Same(HtmlAlign::Left, html::Align::Left) && Same(HtmlAlign::Center, html::Align::Center) &&
              Same(HtmlAlign::Right, html::Align::Right));
static_assert(Same(HtmlImageAlign::Bottom, html::ImageAlign::Bottom) &&
              Same(HtmlImageAlign::Middle, html::ImageAlign::Middle) && Same(HtmlImageAlign::Top, html::ImageAlign::Top));
static_assert(Same(HtmlItem::Kind::Text, html::Item::Kind::Text) &&
              Same(HtmlItem::Kind::LineBreak, html::Item::Kind::LineBreak) &&
              Same(HtmlItem::Kind::ParagraphStart, html::Item::Kind::ParagraphStart) &&
              Same(HtmlItem::Kind::ParagraphEnd, html::Item::Kind::ParagraphEnd) &&
              Same(HtmlItem::Kind::Image, html::Item::Kind::Image) && Same(HtmlItem::Kind::Indent, html::Item::Kind::Indent));

// Valid only because the static_asserts above pin both enums to the same values.
HtmlAlign ToHtmlAlign(html::Align a) { return static_cast<HtmlAlign>(a); }
HtmlImageAlign ToHtmlImageAlign(html::ImageAlign a) { return static_cast<HtmlImageAlign>(a); }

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

bool HtmlText::SetText(const std::wstring& html) noexcept {
    // The old layout and document are dropped before parsing, so a failed parse leaves an empty
    // engine rather than the previous text.
    laidOut_ = false;
    placed_.clear();
    lines_.clear();
    doc_ = html::Document{};
    texts_.clear();
    try {
        raw_ = html;
        // A parser result with no value falls through to the failure path, the same as an
        // exception.
        if (auto doc = html::Parse(ToU16(html))) {
            texts_.reserve(doc->pieces.size());
            // texts_[i] mirrors doc->pieces[i]; layout and painting index both with one piece
            // number.
            for (const html::Piece& p : doc->pieces) texts_.push_back(FromU16(p.text));
            // doc_ is replaced only after texts_ is complete; if a conversion throws, doc_ keeps
            // the empty Document assigned above.
            doc_ = std::move(*doc);
            return true;
        }
    } catch (...) {
    }
    raw_.clear();
    texts_.clear();
    return false;
}

std::wstring HtmlText::PlainText() const noexcept {
    try {
        // A parser result with no value gives an empty string, the same as an exception.
        const auto plain = html::PlainText(doc_);
        return plain ? FromU16(*plain) : std::wstring();
    } catch (...) {
        return {};
    }
}

std::vector<HtmlItem> HtmlText::Items() const noexcept {
    try {
        const auto items = html::Items(doc_);
        if (!items) return {};
        std::vector<HtmlItem> out;
        out.reserve(items->size());
        for (const html::Item& i : *items) {
            HtmlItem item;
            // The kind is a plain cast because of the static_assert mapping; the remaining fields
            // are copied one to one, with strings converted from UTF-16.
            item.kind = static_cast<HtmlItem::Kind>(i.kind);
            item.text = FromU16(i.text);
            item.bold = i.bold;
            item.italic = i.italic;
            item.underline = i.underline;
            item.hasColor = i.hasColor;
            item.color = i.color;
            item.face = FromU16(i.face);
            item.sizePt = i.sizePt;
            item.sizeDelta = i.sizeDelta;
            item.href = FromU16(i.href);
            item.value = i.value;
            item.align = ToHtmlAlign(i.align);
            item.imageAlign = ToHtmlImageAlign(i.imageAlign);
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
    // The caller must pass an index below doc_.styles.size(); DoLayout loops over exactly that
    // range.
    const html::Style& s = doc_.styles[style];
    const std::wstring face = s.face.empty() ? base.fontFace : FromU16(s.face);
    // An explicit sizePt wins; otherwise the delta applies to the base size. Example: base 8 with
    // sizeDelta -10 gives -2, clamped to 1; sizePt 20 gives 20 whatever the base.
    const int size = std::clamp(s.sizePt > 0 ? s.sizePt : base.fontSizePt + s.sizeDelta, 1, html::kMaxPointSize);
    // Link text is always underlined, so it shares a cache entry with underlined plain text of the
    // same face and size.
    const bool underline = s.underline || s.link >= 0;
    FontKey key{face, size, s.bold, s.italic, underline};
    if (auto it = fontIndex_.find(key); it != fontIndex_.end()) return static_cast<int>(it->second);

    Font f;
    LOGFONTW lf{};
    // A negative height asks GDI for the character height in pixels: 12 pt at 96 dpi gives
    // -MulDiv(12, 96, 72) = -16.
    lf.lfHeight = -::MulDiv(size, fontDpi_, 72);
    lf.lfWeight = s.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = s.italic;
    lf.lfUnderline = underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
    // At most LF_FACESIZE - 1 characters are copied; lf was zeroed, so the name stays terminated.
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    f.owner.reset(::CreateFontIndirectW(&lf));
    f.font = static_cast<HFONT>(f.owner.get());
    // If creation fails, the stock GUI font stands in and owner stays empty, matching the Font
    // comment.
    if (!f.font) f.font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    // Metrics are read with the font selected, then the old object goes back, so FontFor leaves
    // dc's selection as it found it. Failed metrics become all zeros.
    const HGDIOBJ old = ::SelectObject(dc, f.font);
    if (!::GetTextMetricsW(dc, &f.metrics)) f.metrics = TEXTMETRICW{};
    ::SelectObject(dc, old);

    fonts_.push_back(std::move(f));
    // The new font's index is its position in fonts_, and fontIndex_ maps the key to it.
    fontIndex_.emplace(std::move(key), fonts_.size() - 1);
    return static_cast<int>(fonts_.size() - 1);
}

void HtmlText::DoLayout(HDC dc, int width, const HtmlStyle& base) {
    // A device that reports no vertical resolution is treated as 96 dpi.
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY) > 0 ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    // Cached fonts were sized for fontDpi_; a new resolution discards them all, and styleFont_ is
    // rebuilt right below, so no stale index survives.
    if (dpi != fontDpi_) {
        fontIndex_.clear();
        fonts_.clear();
        fontDpi_ = dpi;
    }
    const auto& styles = doc_.styles;
    const auto& pieces = doc_.pieces;
    styleFont_.assign(styles.size(), -1);
    styleColor_.assign(styles.size(), base.color);
    for (size_t s = 0; s < styles.size(); ++s) {
        styleFont_[s] = FontFor(dc, static_cast<int>(s), base);
        // Link colour wins over an explicit colour, which wins over the base colour.
        styleColor_[s] = styles[s].link >= 0 ? base.linkColor : styles[s].hasColor ? styles[s].color : base.color;
    }

    // Measured size of every piece.
    struct Measure {
        int width = 0, ascent = 0, descent = 0;
    };
    std::vector<Measure> m(pieces.size());
    HFONT selected = nullptr;
    // Selects a font only when it differs from the last one; the selection stays in dc, and
    // Layout's SaveDC/RestoreDC undoes it.
    auto select = [&](int style) {
        const HFONT f = fonts_[styleFont_[style]].font;
        if (f != selected) ::SelectObject(dc, selected = f);
        return fonts_[styleFont_[style]].metrics;
    };
    // Zero length skips the GDI call, and a failed measurement counts as width 0.
    auto extent = [&](const std::wstring& text, size_t begin, size_t length) {
        SIZE sz{};
        if (length && !::GetTextExtentPoint32W(dc, text.c_str() + begin, static_cast<int>(length), &sz)) sz.cx = 0;
        return static_cast<int>(sz.cx);
    };
    for (size_t i = 0; i < pieces.size(); ++i) {
        const html::Piece& p = pieces[i];
        const TEXTMETRICW tm = select(p.style);
        switch (p.kind) {
            case PieceKind::Text:
            case PieceKind::Space:
                m[i] = {extent(texts_[i], 0, texts_[i].size()), tm.tmAscent, tm.tmDescent};
                break;
            case PieceKind::Image: {
                SIZE sz{};
                bool known = false;
                // The host is asked under Guarded; an unknown image or a negative size becomes 0 x
                // 0 and takes no space.
                if (images_) Guarded([&] { known = images_->ImageSize(p.value, sz); });
                if (!known || sz.cx < 0 || sz.cy < 0) sz = SIZE{};
                int ascent = sz.cy;  // Bottom: stands on the baseline
                // Top puts the image's top at the text ascent. Middle example: tmAscent 13,
                // tmHeight 16, image 10 high gives ascent 13 - 3 = 10 and descent 0, so the image
                // centre matches the text cell's centre.
                if (p.imageAlign == html::ImageAlign::Top)
                    ascent = tm.tmAscent;
                else if (p.imageAlign == html::ImageAlign::Middle)
                    ascent = tm.tmAscent - (tm.tmHeight - sz.cy) / 2;
                // A zero-height image adds no ascent or descent, so it cannot stretch its line.
                m[i] = {static_cast<int>(sz.cx), sz.cy ? ascent : 0, sz.cy ? sz.cy - ascent : 0};
                break;
            }
            case PieceKind::Indent: m[i] = {p.value, 0, 0}; break;
            // Breaks and paragraph marks have no size.
            default: break;
        }
    }

    // Greedy line filling.
    struct LineAcc {
        // The line being filled: width is the sum of its runs, ascent and descent the maxima over
        // them.
        int width = 0, ascent = 0, descent = 0;
        bool empty = true;
        HtmlAlign align = HtmlAlign::Left;
        size_t firstPlaced = 0;
    };
    LineAcc line;
    // The style of the last piece seen; it gives the final line its height if that line has none.
    int lineFallbackStyle = 0;
    HtmlAlign align = HtmlAlign::Left;
    std::vector<LineAcc> done;
    // A line with no height (an empty line from two breaks) takes the ascent and descent of the
    // given style's font. The line is then stored and a fresh one starts with the current
    // paragraph alignment.
    auto finish = [&](int style) {
        if (line.ascent + line.descent == 0 && !styles.empty()) {
            const TEXTMETRICW& tm = fonts_[styleFont_[style]].metrics;
            line.ascent = tm.tmAscent;
            line.descent = tm.tmDescent;
        }
        done.push_back(line);
        line = LineAcc{};
        line.align = align;
        line.firstPlaced = placed_.size();
    };
    // pl.line is done.size() because finish will store the current line at exactly that index.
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
    // Index of the last Space since the previous word; it is deferred so that blanks at a line
    // start vanish and a blank at a wrap point is never placed.
    int pendingSpace = -1;
    for (size_t i = 0; i < pieces.size();) {
        const html::Piece& p = pieces[i];
        lineFallbackStyle = p.style;
        switch (p.kind) {
            // A break ends the line even when it is empty, which is how <br><br> yields an empty
            // line.
            case PieceKind::Break:
                finish(p.style);
                pendingSpace = -1;
                ++i;
                continue;
            case PieceKind::ParaStart:
            case PieceKind::ParaEnd:
                // ParaStart sets the alignment for the lines that follow and ParaEnd resets it to
                // Left. A non-empty line is closed so the paragraph starts on a line of its own;
                // an empty line just takes the new alignment.
                align = p.kind == PieceKind::ParaStart ? ToHtmlAlign(p.align) : HtmlAlign::Left;
                if (!line.empty)
                    finish(p.style);
                else
                    line.align = align;
                pendingSpace = -1;
                ++i;
                continue;
            case PieceKind::Space:
                // Among consecutive blanks only the last is kept.
                pendingSpace = static_cast<int>(i);
                ++i;
                continue;
            default: break;
        }
        // A word: pieces up to the next blank or break.
        size_t j = i;
        // A word is the longest run of Text, Image and Indent pieces; its total width decides
        // whether it moves to the next line.
        int wordWidth = 0;
        while (j < pieces.size() && (pieces[j].kind == PieceKind::Text || pieces[j].kind == PieceKind::Image ||
                                     pieces[j].kind == PieceKind::Indent)) {
            wordWidth += m[j].width;
            ++j;
        }
        // A blank counts only between content on the same line.
        int spaceWidth = pendingSpace >= 0 && !line.empty ? m[pendingSpace].width : 0;
        // Example: width 100, line at 80, blank 4, word 20 gives 104 > 100, so the word starts a
        // new line and the blank is dropped.
        if (wrap && !line.empty && line.width + spaceWidth + wordWidth > width) {
            finish(p.style);
            spaceWidth = 0;
        }
        // The blank is placed as its piece's first character.
        if (spaceWidth) place(pendingSpace, 0, 1, spaceWidth);
        pendingSpace = -1;
        for (size_t k = i; k < j; ++k) {
            const html::Piece& q = pieces[k];
            const std::wstring& qText = texts_[k];
            // Without wrapping, every piece is placed whole.
            if (!wrap || line.width + m[k].width <= width) {
                place(k, 0, qText.size(), m[k].width);
                continue;
            }
            // An image or indent that does not fit starts a new line unless the line is already
            // empty, and is then placed whole even if wider than the width.
            if (q.kind != PieceKind::Text) {
                if (!line.empty) finish(q.style);
                place(k, 0, qText.size(), m[k].width);
                continue;
            }
            // Wider than what is left of the width: break between characters.
            select(q.style);
            size_t begin = 0;
            while (begin < qText.size()) {
                const int rest = static_cast<int>(qText.size() - begin);
                const int avail = std::max(0, width - line.width);
                int fit = 0;
                SIZE total{};
                // fit receives how many characters fit into avail; if the call fails, the whole
                // rest is treated as fitting.
                if (!::GetTextExtentExPointW(dc, qText.c_str() + begin, rest, avail, &fit, nullptr, &total)) fit = rest;
                if (fit >= rest) {
                    // The tail that fits stays on this line, and the word continues after it.
                    place(k, begin, rest, extent(qText, begin, rest));
                    break;
                }
                // On an empty line at least one character is placed, so the loop always advances;
                // on a line with content, nothing is placed and the text retries on a fresh line.
                if (fit == 0 && line.empty) fit = 1;  // at least one character per line
                if (fit > 0) place(k, begin, fit, extent(qText, begin, fit));
                begin += fit;
                finish(q.style);
            }
        }
        i = j;
    }
    // A break at the very end has already closed its line, so no empty trailing line is added.
    if (!line.empty) finish(lineFallbackStyle);

    // Positions: alignment against the width (or the widest line when not wrapping).
    int widest = 0;
    for (const LineAcc& l : done) widest = std::max(widest, l.width);
    // When not wrapping, lines are aligned against the widest line.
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
        // Lines are stacked with no gap between them.
        y += out.height;
    }
    // Each line's text is built from its text and blank runs in placement order; images and
    // indents add nothing.
    for (const Placed& pl : placed_) {
        const html::Piece& p = pieces[pl.piece];
        if (p.kind == PieceKind::Text || p.kind == PieceKind::Space)
            lines_[pl.line].text.append(texts_[pl.piece], pl.begin, pl.length);
    }
}

SIZE HtmlText::Layout(HDC dc, int width, const HtmlStyle& style) noexcept {
    // The old layout is cleared first, so a failure leaves laidOut_ false and Paint refuses to
    // draw.
    laidOut_ = false;
    placed_.clear();
    lines_.clear();
    if (!dc) return SIZE{};
    // Restores the fonts DoLayout selected; if SaveDC returns 0, nothing is restored.
    const int saved = ::SaveDC(dc);
    try {
        DoLayout(dc, width, style);
        laidOut_ = true;
    } catch (...) {
        placed_.clear();
        lines_.clear();
    }
    if (saved) ::RestoreDC(dc, saved);
    // Computed from lines_, which is empty after a failure, giving {0, 0}.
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
    // Without a saved state to return to, nothing is painted.
    if (!saved) return false;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextAlign(dc, TA_LEFT | TA_BASELINE | TA_NOUPDATECP);
    HFONT selected = nullptr;
    // CLR_INVALID matches no real colour, so the first run always sets its colour.
    COLORREF colour = CLR_INVALID;
    bool ok = true;
    try {
        std::vector<int> advances;
        for (const Placed& pl : placed_) {
            const html::Piece& p = doc_.pieces[pl.piece];
            const HtmlLine& line = lines_[pl.line];
            const int px = x + line.left + pl.x;
            if (p.kind == PieceKind::Text || p.kind == PieceKind::Space) {
                const HFONT f = fonts_[styleFont_[p.style]].font;
                if (f != selected) ::SelectObject(dc, selected = f);
                if (styleColor_[p.style] != colour) ::SetTextColor(dc, colour = styleColor_[p.style]);
                // Every glyph at the advance the layout measured: GDI's own spacing may differ
                // from its reported extents (Wine's does), and the runs must meet where measured.
                const wchar_t* text = texts_[pl.piece].c_str() + pl.begin;
                const int length = static_cast<int>(pl.length);
                advances.resize(pl.length);
                SIZE total{};
                // With a zero maximum extent, only the per-character cumulative widths are wanted.
                if (::GetTextExtentExPointW(dc, text, length, 0, nullptr, advances.data(), &total)) {
                    // Turns cumulative widths into per-character advances, working from the end so
                    // each step reads a value not yet changed. Example: 7, 14, 20 becomes 7, 7, 6.
                    for (int k = length - 1; k > 0; --k) advances[k] -= advances[k - 1];
                    ::ExtTextOutW(dc, px, y + line.baseline, 0, nullptr, text, length, advances.data());
                } else {
                    ::TextOutW(dc, px, y + line.baseline, text, length);
                }
            } else if (p.kind == PieceKind::Image && images_ && pl.width > 0) {
                // The image's top is its measured ascent above the baseline; zero-width images are
                // skipped.
                Guarded([&] { images_->DrawImage(dc, p.value, px, y + line.baseline - pl.ascent); });
            }
        }
    } catch (...) {
        ok = false;
    }
    ::RestoreDC(dc, saved);
    // RestoreDC above puts back the font, colour and modes changed here.
    return ok;
}

std::wstring HtmlText::LinkAt(POINT pt) const noexcept {
    try {
        if (!laidOut_) return {};
        for (const Placed& pl : placed_) {
            // A negative link index in the run's style means the run is not a link.
            const int link = doc_.styles[doc_.pieces[pl.piece].style].link;
            if (link < 0) continue;
            const HtmlLine& line = lines_[pl.line];
            const int left = line.left + pl.x;
            // The hit box spans the run's width and its whole line's height; the first matching
            // run in placement order wins.
            if (pt.x >= left && pt.x < left + pl.width && pt.y >= line.top && pt.y < line.top + line.height)
                return FromU16(doc_.links[link]);
        }
    } catch (...) {
    }
    return {};
}

bool HtmlText::ClickAt(POINT p) const noexcept {
    try {
        const std::wstring href = LinkAt(p);
        if (href.empty()) return false;  // also a link with an empty href: nothing to follow
        // The callback runs under Guarded; the click counts as handled even with no handler set.
        if (OnLinkClick) Guarded([&] { OnLinkClick(href); });
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace pv
