// The engine behind the suite's HTML label: parses the small HTML subset of the message texts
// (through the pure parser of ui/html_parse.h), lays it out with word wrap and paints it with GDI.
// It owns no window; the label control hosts it.
//
// Markup it understands (tag and attribute names ignore case):
//   <b> <strong>, <i> <em>, <u>       bold, italic, underline; they nest and count, so <b><b>x</b>y</b>
//                                    keeps y bold; a stray closing tag does nothing.
//   <br>, <br/>                      a forced line break. A break at the very end adds no empty line.
//   <font color="#RRGGBB" size="N" face="Name"> ... </font>
//                                    size is a point size (the texts use 12 or 20 beside an 8 pt base);
//                                    "+N"/"-N" is relative to the size in force. Unknown or malformed
//                                    values leave that property as it was.
//   <fontsize="N">                   the tools page's size tag: the same as <font size="N">, usually
//                                    never closed; </fontsize> ends it.
//   <p align="left|center|right"> ... </p>
//                                    a paragraph: it starts and ends on a line of its own, and every
//                                    line in it (also those wrapped) is aligned. No extra spacing.
//   <img src="idx:N" align="bottom|middle|top">
//                                    image N of the host's image source. bottom (the default): the
//                                    image stands on the baseline; top: its top is at the text's top;
//                                    middle: centred on the text cell, top = baseline - ascent +
//                                    (cell height - image height) / 2, rounded toward zero.
//   <ind x="N">                      N pixels of empty space (used to keep text clear of an image).
//   <a href="name"> ... </a>         a link: painted in the link colour and underlined; LinkAt and
//                                    ClickAt find it by point.
//   &amp; &lt; &gt; &quot; &nbsp; &#N; &#xN;
//                                    entities; an unknown or malformed one stays as written.
// Any other tag is skipped and its text kept; <!-- comments --> are skipped. A '<' that does not
// open a tag (not followed by a letter, '/' or '!', or never closed by '>') is ordinary text.
// Blanks, tabs and line ends collapse to one blank, and blanks at the start and end of a line
// vanish, as in HTML. &nbsp; is a blank that neither collapses nor allows a break.
//
// Word wrap breaks at blanks only; a word wider than the whole width is broken between
// characters. Text of different sizes on one line shares one baseline. A line is as high as the
// ascent plus descent of its tallest content (GDI's tmAscent and tmDescent, no external leading);
// an empty line (from <br><br>) is as high as the font in force at its break.
//
// No exception leaves the engine: failures show as return values (false, an empty size or text).
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/handles.h"
#include "ui/html_parse.h"

namespace pv {

// The base look of a label; markup changes it from there.
struct HtmlStyle {
    std::wstring fontFace = L"Tahoma";
    int fontSizePt = 8;
    COLORREF color = RGB(0, 0, 0);
    COLORREF linkColor = RGB(0, 0, 255);
};

// The host's image list. Both calls may be made any number of times; exceptions are swallowed.
class HtmlImageSource {
public:
    virtual ~HtmlImageSource() = default;
    // The size of image index, or false when there is no such image (it then takes no space).
    virtual bool ImageSize(int index, SIZE& size) = 0;
    // Draws image index with its top-left corner at x, y.
    virtual void DrawImage(HDC dc, int index, int x, int y) = 0;
};

enum class HtmlAlign { Left, Center, Right };
enum class HtmlImageAlign { Bottom, Middle, Top };

// One element of the parsed text, for hosts and tests that want the structure.
struct HtmlItem {
    enum class Kind { Text, LineBreak, ParagraphStart, ParagraphEnd, Image, Indent };
    Kind kind = Kind::Text;
    std::wstring text;  // Text: consecutive words of one style, blanks included
    bool bold = false, italic = false, underline = false;
    bool hasColor = false;
    COLORREF color = 0;
    std::wstring face;   // empty: the base face
    int sizePt = 0;      // 0: the base size plus sizeDelta
    int sizeDelta = 0;
    std::wstring href;   // non-empty inside a link
    int value = 0;       // Image: image index; Indent: pixels
    HtmlAlign align = HtmlAlign::Left;  // ParagraphStart
    HtmlImageAlign imageAlign = HtmlImageAlign::Bottom;
};

// One laid-out line, in pixels relative to the top-left corner the text is painted at.
struct HtmlLine {
    int left = 0;      // after alignment
    int top = 0;
    int width = 0;     // of its content
    int height = 0;
    int baseline = 0;  // y of the baseline
    std::wstring text; // its text (images and indents leave nothing)
};

class HtmlText {
public:
    HtmlText() noexcept = default;
    ~HtmlText() = default;
    HtmlText(const HtmlText&) = delete;
    HtmlText& operator=(const HtmlText&) = delete;
    HtmlText(HtmlText&&) noexcept = default;
    HtmlText& operator=(HtmlText&&) noexcept = default;

    // Parses html (placeholders already filled in). The markup is lenient: any text parses.
    // False only when the engine ran out of memory; it is then empty. Drops the previous layout.
    bool SetText(const std::wstring& html) noexcept;
    // The text exactly as given to SetText.
    const std::wstring& Raw() const noexcept { return raw_; }
    // The text without markup: entities decoded, blanks collapsed, lines joined by CR LF.
    std::wstring PlainText() const noexcept;
    std::vector<HtmlItem> Items() const noexcept;

    // Not owned; null means no images. Takes effect at the next Layout.
    void SetImageSource(HtmlImageSource* images) noexcept { images_ = images; }

    // Measures with dc's resolution and wraps at width pixels (width <= 0: no wrapping, lines
    // end only at <br> and paragraphs). Returns the widest line's width and the total height;
    // {0, 0} for an empty text or on failure.
    SIZE Layout(HDC dc, int width, const HtmlStyle& style) noexcept;
    // Paints the last layout with its top-left corner at x, y (transparent background). False
    // when there is no layout. Leaves dc's selected objects, colours and modes as they were.
    bool Paint(HDC dc, int x, int y) const noexcept;
    const std::vector<HtmlLine>& Lines() const noexcept { return lines_; }

    // The href of the link at p (relative to the painted top-left corner), or empty. A link
    // covers the full height of its lines.
    std::wstring LinkAt(POINT p) const noexcept;
    // Calls OnLinkClick with the link at p; true when p is on a link.
    bool ClickAt(POINT p) const noexcept;
    std::function<void(const std::wstring& href)> OnLinkClick;

    // Fonts made so far, one per face, size, bold, italic and underline (kept across texts).
    size_t CachedFontCount() const noexcept { return fonts_.size(); }

private:
    using PieceKind = html::PieceKind;
    struct Font {
        UniqueGdiObject owner;  // null when the stock font stands in
        HFONT font = nullptr;
        TEXTMETRICW metrics{};
    };
    struct Placed {
        int line = 0;
        int x = 0;
        int width = 0;
        int piece = 0;
        size_t begin = 0, length = 0;  // part of the piece's text
        int ascent = 0;                // images: height above the baseline
    };

    int FontFor(HDC dc, int style, const HtmlStyle& base);
    void DoLayout(HDC dc, int width, const HtmlStyle& base);

    std::wstring raw_;
    html::Document doc_;
    std::vector<std::wstring> texts_;  // piece -> its text as GDI takes it
    HtmlImageSource* images_ = nullptr;

    // Font cache: (face, size in points, bold, italic, underline) -> index into fonts_.
    using FontKey = std::tuple<std::wstring, int, bool, bool, bool>;
    std::map<FontKey, size_t> fontIndex_;
    std::vector<Font> fonts_;
    int fontDpi_ = 0;

    // The last layout.
    bool laidOut_ = false;
    std::vector<int> styleFont_;        // style -> font
    std::vector<COLORREF> styleColor_;  // style -> text colour
    std::vector<Placed> placed_;
    std::vector<HtmlLine> lines_;
};

}  // namespace pv
