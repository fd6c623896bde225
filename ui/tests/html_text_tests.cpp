// Tests of the HTML label engine: parsing, layout against fonts measured here, link hit-testing,
// image placement through a fake image list, and painting checked pixel by pixel.
#include <gtest/gtest.h>

#include <objbase.h>
#include <wincodec.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "ui/html_text.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// ---------------------------------------------------------------------------------------------
// Helpers: a memory DC with a 32-bit DIB, fonts made the way the engine's rule says (point size
// at the DC's resolution), and measurements through GDI.

struct DcTraits {
    using type = HDC;
    // Traits for UniqueHandleT: nullptr is given as the value of no DC, and a DC from
    // CreateCompatibleDC is released with DeleteDC rather than ReleaseDC.
    static type invalid() noexcept { return nullptr; }
    static void close(type h) noexcept { ::DeleteDC(h); }
};
using UniqueDc = UniqueHandleT<DcTraits>;

// The background each Canvas starts with, and the default colour that CountNot and InkBox treat as
// no ink.
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Owns a memory DC with a 32-bit top-down DIB section selected into it, so tests can draw through
// GDI and then read pixels straight from bits_ without GetPixel. The DC is made in the initializer
// list, and the bitmap is made and selected in the body; the destructor puts the old bitmap back
// before the members release theirs.
class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), dc_(::CreateCompatibleDC(nullptr)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = w;
        // A negative height makes row 0 the top row, so pixel (x, y) is bits_[y * w + x], the same
        // order as screen coordinates.
        bi.bmiHeader.biHeight = -h;  // top-down
        bi.bmiHeader.biPlanes = 1;
        // With 32 bits and BI_RGB each pixel is one DWORD laid out as 0x00RRGGBB. A row is w * 4
        // bytes, which is already DWORD-aligned, so there is no row padding.
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        // CreateDIBSection writes the address of the pixel memory into bits. If it fails, bits
        // stays null, and ok() reports the failure.
        bmp_.reset(::CreateDIBSection(dc_.get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
        bits_ = static_cast<DWORD*>(bits);
        // The bitmap a fresh memory DC holds is kept here so the destructor can select it back.
        old_ = ::SelectObject(dc_.get(), bmp_.get());
        // Every canvas starts fully white, so any pixel that is not kWhite was drawn by the code
        // under test.
        Clear(kWhite);
    }
    // Deselecting first means the DIB is no longer selected when bmp_ deletes it. Members are
    // destroyed in reverse order, so bmp_ goes before dc_.
    ~Canvas() { ::SelectObject(dc_.get(), old_); }
    // A copy would give two owners the same DC and bitmap.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // All three must exist; bits_ is null whenever the DIB could not be created.
    bool ok() const { return dc_ && bmp_ && bits_; }
    HDC dc() const { return dc_.get(); }
    int width() const { return w_; }
    int height() const { return h_; }
    // GdiFlush pushes batched GDI drawing into the DIB memory before the caller reads it; without
    // it, recent text could be missing.
    const DWORD* bits() const {
        ::GdiFlush();
        return bits_;
    }
    void Clear(COLORREF c) {
        ::GdiFlush();
        // A COLORREF is 0x00BBGGRR but the DIB pixel is 0x00RRGGBB, so the bytes are swapped. For
        // example, RGB(0x10, 0x20, 0x30) is 0x302010 and is stored as 0x102030.
        const DWORD v = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
        std::fill(bits_, bits_ + size_t(w_) * h_, v);
    }
    COLORREF At(int x, int y) const {
        ::GdiFlush();
        // Row-major index into the top-down DIB; callers keep x in [0, w) and y in [0, h).
        const DWORD v = bits_[size_t(y) * w_ + x];
        // The reverse of the swap in Clear, turning 0x00RRGGBB back into a COLORREF so it can be
        // compared with RGB() values.
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    }
    template <typename Pred>
    int Count(RECT r, Pred pred) const {
        int n = 0;
        for (int y = std::max<LONG>(0, r.top); y < std::min<LONG>(h_, r.bottom); ++y)
            for (int x = std::max<LONG>(0, r.left); x < std::min<LONG>(w_, r.right); ++x)
                if (pred(At(x, y))) ++n;
        return n;
    }
    // The number of pixels that differ from bg anywhere on the canvas; tests use it to tell
    // whether anything was drawn at all.
    int CountNot(COLORREF bg) const {
        return Count(RECT{0, 0, w_, h_}, [bg](COLORREF c) { return c != bg; });
    }
    // The smallest rectangle that holds every pixel that is not bg; empty when there is none.
    RECT InkBox(COLORREF bg = kWhite) const {
        // Starts inverted, with left = w and right = 0, so a canvas with no ink returns a
        // rectangle whose right is left of its left. A single ink pixel at (3, 4) gives {3, 4, 4,
        // 5}, with exclusive right and bottom.
        RECT r{w_, h_, 0, 0};
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (At(x, y) != bg) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }

private:
    // Pixel size, used for every index and bound in the accessors.
    int w_, h_;
    UniqueDc dc_;
    UniqueGdiObject bmp_;
    // Points into memory owned by the DIB section in bmp_, so it stays valid only as long as bmp_
    // does.
    DWORD* bits_ = nullptr;
    // The bitmap that was selected before ours, restored in the destructor.
    HGDIOBJ old_ = nullptr;
};

// A font by the documented rule: -MulDiv(points, LOGPIXELSY, 72) pixels.
UniqueGdiObject MakeFont(HDC dc, int pt, bool bold = false, bool italic = false, bool underline = false,
                         const wchar_t* face = L"Tahoma") {
    // Zero-initialised so every LOGFONT field not set below keeps its default, including a
    // terminated face name.
    LOGFONTW lf{};
    // A negative lfHeight asks for that character height rather than cell height. At 96 dpi, 8
    // points gives -MulDiv(8, 96, 72) = -11, since 10.67 rounds to 11. Tests rely on this matching
    // the engine so their measurements agree with its layout.
    lf.lfHeight = -::MulDiv(pt, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = italic;
    lf.lfUnderline = underline;
    lf.lfCharSet = DEFAULT_CHARSET;
    // Copying at most LF_FACESIZE - 1 characters leaves the last element zero from the
    // value-initialisation, so the name is always terminated.
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return UniqueGdiObject(::CreateFontIndirectW(&lf));
}

// Measures text in font by selecting it, asking GDI for the extent, and selecting back what was
// there, so the DC is left as found. Only the width is returned.
int Extent(HDC dc, const UniqueGdiObject& font, const std::wstring& text) {
    const HGDIOBJ old = ::SelectObject(dc, font.get());
    SIZE s{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
    ::SelectObject(dc, old);
    return s.cx;
}

// Same select and restore pattern as Extent, returning ascent, descent and height for the expected
// line geometry.
TEXTMETRICW Metrics(HDC dc, const UniqueGdiObject& font) {
    const HGDIOBJ old = ::SelectObject(dc, font.get());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    return tm;
}

// The engine's base style. The default of 8 points matches the MakeFont(dc, 8) calls that tests
// use to compute expected widths and heights, so the two must change together.
HtmlStyle Style(int pt = 8, COLORREF color = RGB(0, 0, 0), COLORREF link = RGB(0, 0, 255)) {
    HtmlStyle s;
    s.fontFace = L"Tahoma";
    s.fontSizePt = pt;
    s.color = color;
    s.linkColor = link;
    return s;
}

// Splits on single blanks and drops empty pieces, so double blanks or leading blanks never yield
// an empty word.
std::vector<std::wstring> Words(const std::wstring& s) {
    std::vector<std::wstring> out;
    for (auto& w : Split(s, L' '))
        if (!w.empty()) out.push_back(w);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(HtmlParse, PlainTextRules) {
    // Each case pairs markup with its expected plain text. The comments beside cases state the
    // rule that case pins down.
    struct {
        const wchar_t* html;
        const wchar_t* plain;
    } cases[] = {
        {L"plain", L"plain"},
        {L"", L""},
        {L"<b>bold</b> text", L"bold text"},
        {L"<b>a<i>b<u>c</u></i></b>d", L"abcd"},
        {L"<span class=\"x\">kept</span> <blink>too</blink><hr>", L"kept too"},
        {L"a &amp; b &lt;c&gt; &quot;q&quot; &apos;", L"a & b <c> \"q\" '"},
        {L"a&nbsp;&nbsp;b", L"a\u00A0\u00A0b"},
        {L"&#65;&#x42;&#X43;", L"ABC"},
        {L"&foo; &amp &#; &#xZZ; &#0; x&", L"&foo; &amp &#; &#xZZ; &#0; x&"},
        {L"1 < 2 and 3 > 2", L"1 < 2 and 3 > 2"},
        {L"Zeichen: * ? : \\ / | \" < >", L"Zeichen: * ? : \\ / | \" < >"},
        {L"x <b", L"x <b"},                      // a tag that never closes is text
        {L"x <b>y", L"x y"},                     // an element that never closes is fine
        {L"a  \t\r\n b", L"a b"},                // blanks collapse
        {L"  lead and trail  ", L"lead and trail"},
        {L"a<br>b<br/>c<BR />d", L"a\r\nb\r\nc\r\nd"},
        {L"a <br> b", L"a\r\nb"},                // blanks around a break vanish
        {L"a<br>", L"a"},                        // a final break adds no line
        {L"a<br><br>", L"a\r\n"},
        {L"<br>a", L"\r\na"},
        {L"a<br><br>b", L"a\r\n\r\nb"},
        {L"x<p align=\"center\">y</p>z", L"x\r\ny\r\nz"},
        {L"<P align=\"center\">only</P>", L"only"},
        {L"a<!-- <b>no</b> -->b", L"ab"},
        {L"a<!-- never closed", L"a<!-- never closed"},
        {L"<img src=\"idx:0\"><ind x=\"12\">text", L"text"},
        {L"<a href=\"a>b\">link</a>", L"link"},  // '>' inside a quoted value
        {L"<b>don't</b> <i>it's</i>", L"don't it's"},
        {L"<B>X</B><FONT color=\"#FF0000\">Y</FONT>", L"XY"},
        {L"<b> spaced </b>words", L"spaced words"},
        {L"one<b> </b>two", L"one two"},
    };
    // A fresh HtmlText per case, so no state carries over from the one before.
    for (const auto& c : cases) {
        HtmlText t;
        ASSERT_TRUE(t.SetText(c.html));
        EXPECT_EQ(t.PlainText(), c.plain) << c.html;
        // Raw must give back the input exactly as passed, even though PlainText changed it.
        EXPECT_EQ(t.Raw(), c.html);
    }
}

// The expected fields of one text item; the defaults mean no style, no colour, no size, no face
// and no link.
struct ExpectedRun {
    std::wstring text;
    // Any order of the letters works, because each flag is checked with find.
    const char* flags = "";  // b, i, u
    // -1 means hasColor must be false; any other value is compared through Rgb.
    int color = -1;          // 0xRRGGBB or -1 for none
    // An absolute point size, with 0 meaning none; sizeDelta is the relative +n/-n from font size,
    // summed through nesting.
    int sizePt = 0;
    int sizeDelta = 0;
    std::wstring face;
    std::wstring href;
};

// Turns 0xRRGGBB into a COLORREF; for example, 0xC00000 becomes RGB(0xC0, 0, 0).
COLORREF Rgb(int rrggbb) { return RGB((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF); }

TEST(HtmlParse, StylesNestAndClose) {
    // A sentinel in the expected lists: a run whose text is exactly this must be a LineBreak item,
    // and its style fields are not checked.
    const std::wstring br = L"\n";  // stands for a line break item
    struct {
        const wchar_t* html;
        std::vector<ExpectedRun> runs;
    } cases[] = {
        {L"<b>a<i>b</i>c</b>d", {{L"a", "b"}, {L"b", "bi"}, {L"c", "b"}, {L"d"}}},
        {L"<b><b>x</b>y</b>z", {{L"xy", "b"}, {L"z"}}},  // counted, not toggled
        {L"</b>a<b>b", {{L"a"}, {L"b", "b"}}},             // stray close; unclosed bold runs on
        {L"<u>u</u><em>e</em><strong>s</strong>", {{L"u", "u"}, {L"e", "i"}, {L"s", "b"}}},
        {L"<font color=\"#C00000\">r<font color=\"#008000\">g</font>r2</font>n",
         {{L"r", "", 0xC00000}, {L"g", "", 0x008000}, {L"r2", "", 0xC00000}, {L"n"}}},
        {L"<font face=\"Courier New\" size=\"12\">x</font>y", {{L"x", "", -1, 12, 0, L"Courier New"}, {L"y"}}},
        {L"<font size=\"+2\">a<font size=\"-1\">b</font></font>", {{L"a", "", -1, 0, 2}, {L"b", "", -1, 0, 1}}},
        {L"<font size=\"12\">a<font size=\"+2\">b</font></font>", {{L"a", "", -1, 12}, {L"b", "", -1, 14}}},
        {L"<font size=\"0\" color=\"red\">x</font>", {{L"x"}}},  // invalid values change nothing
        {L"<font color=\"#12345\">x</font><font color=\"#GG0000\">y</font>", {{L"xy"}}},
        // The tools page: size tags without closing tags.
        {L"<fontsize=\"20\"><FONT color=\"#f0ac2b\">Name<fontsize=\"12\"><Font color=\"#000000\"><br><br>desc",
         {{L"Name", "", 0xF0AC2B, 20}, {br}, {br}, {L"desc", "", 0x000000, 12}}},
        {L"<fontsize=\"20\">big</fontsize>base", {{L"big", "", -1, 20}, {L"base"}}},
        // The summary rows' colour replacement.
        {L"<font color=\"#404040\" size=\"12\">Edge</font>", {{L"Edge", "", 0x404040, 12}}},
        {L"<a href=\"help\">Help</a> me", {{L"Help", "", -1, 0, 0, L"", L"help"}, {L" me"}}},
        {L"<a name=\"x\">anchor</a>", {{L"anchor"}}},
        {L"<b><font color=\"#FF0000\">x</b>y</font>z", {{L"x", "b", 0xFF0000}, {L"y", "", 0xFF0000}, {L"z"}}},
        {L"a<br>b", {{L"a"}, {br}, {L"b"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "html: " << ToUtf8(c.html));
        HtmlText t;
        ASSERT_TRUE(t.SetText(c.html));
        const auto items = t.Items();
        // The counts must match before indexing, since both lists are walked with the same index.
        ASSERT_EQ(items.size(), c.runs.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const ExpectedRun& want = c.runs[i];
            const HtmlItem& got = items[i];
            SCOPED_TRACE(testing::Message() << "item " << i);
            // Break items carry no style, so only their kind is checked.
            if (want.text == br) {
                EXPECT_EQ(got.kind, HtmlItem::Kind::LineBreak);
                continue;
            }
            ASSERT_EQ(got.kind, HtmlItem::Kind::Text);
            EXPECT_EQ(got.text, want.text);
            // The expected flags hold a letter for each style that must be set; a missing letter
            // means that flag must be false.
            const std::string flags = want.flags;
            EXPECT_EQ(got.bold, flags.find('b') != std::string::npos);
            EXPECT_EQ(got.italic, flags.find('i') != std::string::npos);
            EXPECT_EQ(got.underline, flags.find('u') != std::string::npos);
            // Whether a colour is set is checked separately from its value, so an item coloured
            // black (#000000) differs from one with no colour.
            EXPECT_EQ(got.hasColor, want.color >= 0);
            if (want.color >= 0) {
                EXPECT_EQ(got.color, Rgb(want.color));
            }
            EXPECT_EQ(got.sizePt, want.sizePt);
            EXPECT_EQ(got.sizeDelta, want.sizeDelta);
            EXPECT_EQ(got.face, want.face);
            EXPECT_EQ(got.href, want.href);
        }
    }
}

TEST(HtmlParse, ParagraphsImagesAndIndents) {
    struct {
        const wchar_t* html;
        std::vector<HtmlItem::Kind> kinds;
        // How each value is read depends on the item kind; -1 skips the value check and compares
        // only the kind.
        std::vector<int> values;  // align, image index or pixels per item (-1: not checked)
    } cases[] = {
        {L"<p align=\"center\">x</p>",
         {HtmlItem::Kind::ParagraphStart, HtmlItem::Kind::Text, HtmlItem::Kind::ParagraphEnd},
         {int(HtmlAlign::Center), -1, -1}},
        {L"<p align=right>x<p>y", {HtmlItem::Kind::ParagraphStart, HtmlItem::Kind::Text, HtmlItem::Kind::ParagraphStart,
                                    HtmlItem::Kind::Text},
         {int(HtmlAlign::Right), -1, int(HtmlAlign::Left), -1}},
        {L"<p align=\"justify\">x", {HtmlItem::Kind::ParagraphStart, HtmlItem::Kind::Text}, {int(HtmlAlign::Left), -1}},
        {L"<IMG src=\"idx:3\" align=\"middle\"><IND x=\"12\">t",
         {HtmlItem::Kind::Image, HtmlItem::Kind::Indent, HtmlItem::Kind::Text}, {3, 12, -1}},
        {L"<img src=\"IDX: 7 \">", {HtmlItem::Kind::Image}, {7}},
        {L"<img src=\"pic.png\"><img src=\"idx:-1\"><img src=\"idx:x\"><img>t", {HtmlItem::Kind::Text}, {-1}},
        {L"<ind x=\"0\"><ind x=\"-4\"><ind>t", {HtmlItem::Kind::Text}, {-1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.html));
        HtmlText t;
        ASSERT_TRUE(t.SetText(c.html));
        const auto items = t.Items();
        ASSERT_EQ(items.size(), c.kinds.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].kind, c.kinds[i]) << i;
            // Negative expectations are skipped, so text items and unchecked fields need no real
            // value.
            if (c.values[i] < 0) continue;
            // ParagraphStart carries its alignment in align; Image and Indent carry the image
            // index or the indent pixels in value.
            if (items[i].kind == HtmlItem::Kind::ParagraphStart)
                EXPECT_EQ(int(items[i].align), c.values[i]) << i;
            else
                EXPECT_EQ(items[i].value, c.values[i]) << i;
        }
    }
    // The image alignment is checked apart from the table, as it is a separate field from value.
    HtmlText t;
    t.SetText(L"<img src=\"idx:1\" align=\"top\"><img src=\"idx:2\" align=\"bottom\"><img src=\"idx:2\" align=\"middle\">");
    const auto items = t.Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].imageAlign, HtmlImageAlign::Top);
    EXPECT_EQ(items[1].imageAlign, HtmlImageAlign::Bottom);
    EXPECT_EQ(items[2].imageAlign, HtmlImageAlign::Middle);
}

// The message texts are filled with arguments holding characters that are markup in HTML, such as
// <, &, quotes and backslashes. The expected plain text shows them come through literally rather
// than being read as tags or entities.
TEST(HtmlParse, RealMessageTexts) {
    struct {
        MessageId id;
        std::vector<std::wstring> args;
        const wchar_t* plain;
    } cases[] = {
        {MessageId::MESSAGEHTML_REBOOT_NEEDED_V2, {},
         L"Neustart erforderlich\r\nDamit alle Änderungen wirksam werden, muss Windows neu gestartet werden."},
        {MessageId::MESSAGEHTML_UNINSTALL_DETAILS_DEFEKT, {},
         L"Defekter Eintrag: Das Deinstallationsprogramm dieses Eintrags ist nicht mehr vorhanden. Der Eintrag kann "
         L"nach einer Sicherung entfernt werden."},
        {MessageId::MESSAGEHTML_ST_STATUS_DESCRIPTION_HX15, {L"aktiv", L"\"C:\\Tools\\a&b.exe\" /min", L"Run"},
         L"Status: aktiv\r\nKommandozeile: \"C:\\Tools\\a&b.exe\" /min\r\nEingetragen in: Run"},
        {MessageId::MESSAGEHTML_STATISTIK, {L"3", L"4", L"5", L"6 MB"},
         L"Protokollierte Installationen: 3\r\n\r\nDeinstallierte Programme: 4\r\n\r\nEntfernte Objekte: "
         L"5\r\n\r\nFreigegebener Speicherplatz: 6 MB"},
        {MessageId::MESSAGEHTML_REGDEFRAG_STATUS_OPTIMIZEPOSSIBLE, {L"12", L"30"},
         L"Die Registry lässt sich um 12 % (30 MB) verkleinern. Die kompakte Registry wird beim nächsten Neustart "
         L"übernommen."},
        {MessageId::MESSAGEHTML_UNINSTALL_PV5_SURETOIMPORT_WRONGUSER, {L"<Tool> & Co.log", L"bob"},
         L"Die Protokolldatei <Tool> & Co.log wurde vom Benutzer bob aufgezeichnet. Änderungen, die nur dieses "
         L"Benutzerkonto betreffen, lassen sich unter Ihrem Konto eventuell nicht rückgängig machen.\r\n\r\nSoll die "
         L"Datei trotzdem importiert werden?"},
        {MessageId::MESSAGE_SNAPSHOTS_INVALIDNAME, {},
         L"Bitte geben Sie einen gültigen Namen ein. Diese Zeichen sind nicht erlaubt: * ? : \\ / | \" < >"},
    };
    for (const auto& c : cases) {
        HtmlText t;
        // MsgFormat puts the arguments into the message before parsing, so the markup and the
        // argument text pass through SetText together.
        ASSERT_TRUE(t.SetText(MsgFormat(c.id, c.args)));
        EXPECT_EQ(t.PlainText(), c.plain) << ToUtf8(MessageKey(c.id));
    }
}

// Every message of the table, against a plain rule: tags out, <br> as a line end, blanks collapsed.
TEST(HtmlParse, EveryMessageLosesOnlyItsMarkup) {
    // Builds a simple model of what parsing should give, using regexes: a break with any blanks
    // around it becomes CRLF, tags vanish, and runs of blanks collapse.
    const std::wregex br(L"[ ]*<br>[ ]*", std::regex::icase);
    // A tag must start with a letter or '/', so stray characters such as the '< >' listed as
    // forbidden in a message stay as text, and comments do not match.
    const std::wregex tag(L"<[A-Za-z/][^<>]*>");
    const std::wregex blanks(L"[ ]{2,}");
    const std::wregex lineEnds(L"[\t\r\n]");
    int withMarkup = 0;
    // Casts each index below kMessageCount to a MessageId and checks that message.
    for (int i = 0; i < kMessageCount; ++i) {
        const MessageId id = static_cast<MessageId>(i);
        const std::wstring text = Msg(id);
        // Texts with '&' are skipped because the model does not decode entities.
        if (text.find(L'&') != std::wstring::npos) continue;  // none carries entities today
        // Line ends become blanks before breaks become CRLF. In the other order, the CRLF added
        // for <br> would be turned back into blanks.
        std::wstring want = std::regex_replace(text, lineEnds, L" ");  // line ends are blanks in HTML
        want = std::regex_replace(want, br, L"\r\n");
        want = std::regex_replace(want, tag, L"");
        want = std::regex_replace(want, blanks, L" ");
        // Trims leading and trailing blanks the same way the parser does; a text of only blanks
        // becomes empty.
        const size_t b = want.find_first_not_of(L' '), e = want.find_last_not_of(L' ');
        want = b == std::wstring::npos ? L"" : want.substr(b, e - b + 1);
        // Removes only one trailing CRLF, matching "a<br>" giving "a" and "a<br><br>" giving
        // "a\r\n" in PlainTextRules.
        if (want.size() >= 2 && want.compare(want.size() - 2, 2, L"\r\n") == 0) want.resize(want.size() - 2);
        // A text the model changed must have held markup or extra blanks; the count guards against
        // a table that somehow loads without markup.
        if (want != text) ++withMarkup;
        HtmlText t;
        ASSERT_TRUE(t.SetText(text));
        EXPECT_EQ(t.PlainText(), want) << ToUtf8(MessageKey(id));
    }
    EXPECT_GT(withMarkup, 100);  // the table holds well over a hundred marked-up texts
}

TEST(HtmlParse, HostileInputParses) {
    // 20000 repeats of three opening tags give 60000 unclosed elements around a single character.
    std::wstring deep;
    for (int i = 0; i < 20000; ++i) deep += L"<b><font color=\"#010203\"><a href=\"x\">";
    deep += L"x";
    // Truncated tags, unterminated quotes, empty tags and comments, and an image index too large
    // for an int. Each must still parse, lay out and paint.
    const wchar_t* cases[] = {L"<<<>>>&&&;;;", L"<", L"&", L"<b", L"<font color=\"#FF0000", L"<a href='x>y",
                              L"</>", L"<!---->", L"<br", L"<p align=", L"<img src=\"idx:99999999999999\">"};
    for (const wchar_t* c : cases) {
        HtmlText t;
        EXPECT_TRUE(t.SetText(c)) << ToUtf8(c);
        // A new canvas per case, so one case's drawing cannot affect the next.
        Canvas canvas(50, 50);
        t.Layout(canvas.dc(), 10, Style());
        // Paint must succeed after any Layout, even when the input leaves no visible item.
        EXPECT_TRUE(t.Paint(canvas.dc(), 0, 0));
    }
    HtmlText t;
    ASSERT_TRUE(t.SetText(deep));
    // None of the 60000 open tags adds text, so only the one character remains.
    EXPECT_EQ(t.PlainText(), L"x");
    Canvas canvas(50, 50);
    // A width of 40 makes the layout run through the wrapping code with the full style stack
    // active.
    EXPECT_GT(t.Layout(canvas.dc(), 40, Style()).cx, 0);
    // The innermost link is open at the character, so its href answers at the top-left pixel.
    EXPECT_EQ(t.LinkAt(POINT{1, 1}), L"x");
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(HtmlLayout, GreedyWrapAtBlanks) {
    // The canvas only supplies a DC for measuring; its 10x10 size does not limit layout.
    Canvas c(10, 10);
    ASSERT_TRUE(c.ok());
    // Same face and size as Style(), so Extent here agrees with the widths the engine measures.
    const auto font = MakeFont(c.dc(), 8);
    const std::wstring texts[] = {
        Msg(MessageId::MESSAGEHTML_MODULE_DESC_FW_HX14),
        Msg(MessageId::MESSAGEHTML_MODULE_DESC_IC_HX14),
        L"Short and long words: i i i i i i i i i a b c Registry-Werte",
    };
    // The smallest width is 100. The check below makes sure every word fits in it, so only
    // blank-based wrapping is being tested, not breaks inside words.
    const int widths[] = {100, 150, 250, 400};
    for (const auto& text : texts) {
        for (const auto& word : Words(text)) ASSERT_LE(Extent(c.dc(), font, word), widths[0]) << ToUtf8(word);
        for (const int w : widths) {
            SCOPED_TRACE(testing::Message() << "width " << w << " text " << ToUtf8(text));
            HtmlText t;
            ASSERT_TRUE(t.SetText(text));
            // Layout returns the size it used: the widest line and the total height.
            const SIZE used = t.Layout(c.dc(), w, Style());
            const auto& lines = t.Lines();
            ASSERT_FALSE(lines.empty());
            // No text lost or added: the lines are the words in order.
            std::wstring joined;
            // Joining the lines with single blanks must give the plain text back. This shows each
            // wrap drops exactly the one blank it replaces and loses no word.
            for (const auto& l : lines) joined += (joined.empty() ? L"" : L" ") + l.text;
            EXPECT_EQ(joined, t.PlainText());
            int widest = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                const auto& l = lines[i];
                // A line's stored width must equal the GDI extent of its text in the 8-point font.
                EXPECT_EQ(l.width, Extent(c.dc(), font, l.text)) << ToUtf8(l.text);
                EXPECT_LE(l.width, w) << ToUtf8(l.text);
                if (i + 1 < lines.size()) {
                    // Greedy: the next line's first word would not have fitted.
                    const std::wstring more = l.text + L" " + Words(lines[i + 1].text).front();
                    EXPECT_GT(Extent(c.dc(), font, more), w) << ToUtf8(more);
                }
                widest = std::max(widest, l.width);
            }
            // The used width is the widest line, not the width that was asked for.
            EXPECT_EQ(used.cx, widest);
        }
    }
}

TEST(HtmlLayout, WordWiderThanTheWidthBreaksBetweenCharacters) {
    Canvas c(10, 10);
    const auto font = MakeFont(c.dc(), 8);
    struct {
        const wchar_t* word;
        int width;
    } cases[] = {{L"Donaudampfschifffahrtsgesellschaft", 40}, {L"Registrierungsdatenbank", 25}, {L"WWWWW", 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << ToUtf8(k.word) << " at " << k.width);
        HtmlText t;
        t.SetText(k.word);
        t.Layout(c.dc(), k.width, Style());
        const auto& lines = t.Lines();
        ASSERT_GT(lines.size(), 1u);
        std::wstring joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            joined += lines[i].text;
            // Every line gets at least one character, even when that character alone is wider than
            // the width.
            ASSERT_FALSE(lines[i].text.empty());
            // Only lines of more than one character must fit; a single character is allowed to
            // exceed the width.
            if (lines[i].text.size() > 1) {
                EXPECT_LE(lines[i].width, k.width);
            }
            if (i + 1 < lines.size()) {
                // Greedy at character level: adding the next line's first character would have
                // gone past the width.
                EXPECT_GT(Extent(c.dc(), font, lines[i].text + lines[i + 1].text.substr(0, 1)), k.width);
            }
        }
        // The pieces join without blanks, because the breaks fall inside the word.
        EXPECT_EQ(joined, k.word);
    }
}

TEST(HtmlLayout, BreaksMakeLinesOfTheFontHeight) {
    Canvas c(10, 10);
    const auto font = MakeFont(c.dc(), 8);
    const auto big = MakeFont(c.dc(), 20);
    // The expected heights come from these metrics: tmHeight for lines in one font, and ascent
    // plus descent for mixed sizes.
    const TEXTMETRICW tm = Metrics(c.dc(), font), tmBig = Metrics(c.dc(), big);
    struct {
        const wchar_t* html;
        std::vector<std::wstring> lines;
        std::vector<int> heights;
    } cases[] = {
        {L"one<br>two<br><br>four", {L"one", L"two", L"", L"four"}, {tm.tmHeight, tm.tmHeight, tm.tmHeight, tm.tmHeight}},
        {L"<br>x", {L"", L"x"}, {tm.tmHeight, tm.tmHeight}},
        {L"x<br>", {L"x"}, {tm.tmHeight}},
        {L"x<br><font size=\"20\"><br>y</font>", {L"x", L"", L"y"}, {tm.tmHeight, tmBig.tmHeight, tmBig.tmHeight}},
        {L"small <font size=\"20\">BIG</font> small",
         {L"small BIG small"},
         {std::max(tm.tmAscent, tmBig.tmAscent) + std::max(tm.tmDescent, tmBig.tmDescent)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(ToUtf8(k.html));
        HtmlText t;
        t.SetText(k.html);
        // 500 pixels is wide enough that no case wraps, so lines come only from breaks.
        const SIZE used = t.Layout(c.dc(), 500, Style());
        const auto& lines = t.Lines();
        ASSERT_EQ(lines.size(), k.lines.size());
        // Lines are stacked with no gap: each top is the sum of the heights above it, and the sum
        // of all heights is used.cy.
        int y = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, k.lines[i]);
            EXPECT_EQ(lines[i].height, k.heights[i]) << i;
            EXPECT_EQ(lines[i].top, y) << i;
            y += k.heights[i];
        }
        EXPECT_EQ(used.cy, y);
    }
    // One baseline for mixed sizes: at the taller ascent.
    HtmlText t;
    t.SetText(L"small <font size=\"20\">BIG</font>");
    t.Layout(c.dc(), 500, Style());
    ASSERT_EQ(t.Lines().size(), 1u);
    // With mixed sizes, the line's baseline sits at the larger ascent, so the small text drops to
    // share the big font's baseline.
    EXPECT_EQ(t.Lines()[0].baseline, tmBig.tmAscent);
    // The line width is the sum of each run measured in its own font, with the blank measured in
    // the small font.
    EXPECT_EQ(t.Lines()[0].width, Extent(c.dc(), font, L"small ") + Extent(c.dc(), big, L"BIG"));
}

TEST(HtmlLayout, AlignmentOffsets) {
    Canvas c(10, 10);
    const auto font = MakeFont(c.dc(), 8);
    // The reference width for the aligned cases. Centring uses integer division: a 31-pixel word
    // gives (300 - 31) / 2 = 134.
    const int W = 300;
    const int wa = Extent(c.dc(), font, L"Alpha"), wb = Extent(c.dc(), font, L"Bravo Charlie"),
              wc = Extent(c.dc(), font, L"Delta");
    struct {
        const wchar_t* html;
        int width;
        std::vector<int> lefts;
    } cases[] = {
        {L"Alpha", W, {0}},
        {L"<p align=\"left\">Alpha</p>", W, {0}},
        {L"<p align=\"center\">Alpha</p>", W, {(W - wa) / 2}},
        {L"<P align=\"right\">Alpha</P>", W, {W - wa}},
        {L"Alpha<p align=\"right\">Bravo Charlie</p>Delta", W, {0, W - wb, 0}},
        {L"<p align=\"center\">Alpha<br>Bravo Charlie</p>", W, {(W - wa) / 2, (W - wb) / 2}},
        {L"<p align=\"right\">Alpha</p><p align=\"center\">Delta</p>", W, {W - wa, (W - wc) / 2}},
        // Without a width the widest line is the reference.
        {L"<p align=\"right\">Alpha<br>Bravo Charlie</p>", 0, {wb - wa, 0}},
        {L"<p align=\"center\">Alpha<br>Bravo Charlie</p>", 0, {(wb - wa) / 2, 0}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(ToUtf8(k.html));
        HtmlText t;
        t.SetText(k.html);
        t.Layout(c.dc(), k.width, Style());
        ASSERT_EQ(t.Lines().size(), k.lefts.size());
        // Only each line's left offset is checked; alignment must not change widths or line
        // breaks.
        for (size_t i = 0; i < k.lefts.size(); ++i) EXPECT_EQ(t.Lines()[i].left, k.lefts[i]) << i;
    }
    // Every wrapped line of a centred paragraph is centred on its own width.
    HtmlText t;
    t.SetText(L"<p align=\"center\">" + Msg(MessageId::MESSAGEHTML_MODULE_DESC_IC_HX14) + L"</p>");
    t.Layout(c.dc(), 180, Style());
    ASSERT_GT(t.Lines().size(), 2u);
    // Each wrapped line is centred by its own width in the 180-pixel box, not by the paragraph's
    // widest line.
    for (const auto& l : t.Lines()) EXPECT_EQ(l.left, (180 - Extent(c.dc(), font, l.text)) / 2) << ToUtf8(l.text);
}

TEST(HtmlLayout, NoWidthMeansNoWrap) {
    Canvas c(10, 10);
    const auto font = MakeFont(c.dc(), 8);
    const std::wstring text = Msg(MessageId::MESSAGEHTML_MODULE_DESC_IC_HX14);
    // Zero and negative widths both mean no wrapping: the whole text stays on one line at its full
    // extent.
    for (int w : {0, -5}) {
        HtmlText t;
        t.SetText(text);
        const SIZE s = t.Layout(c.dc(), w, Style());
        ASSERT_EQ(t.Lines().size(), 1u);
        EXPECT_EQ(s.cx, Extent(c.dc(), font, text));
        EXPECT_EQ(s.cy, Metrics(c.dc(), font).tmHeight);
    }
    HtmlText empty;
    empty.SetText(L"");
    // An empty text lays out to no lines and zero height.
    EXPECT_EQ(empty.Layout(c.dc(), 100, Style()).cy, 0);
    EXPECT_TRUE(empty.Lines().empty());
    HtmlText nodc;
    nodc.SetText(L"x");
    // Without a DC, layout measures nothing and returns zero width. Nothing is laid out, so the
    // next Paint reports failure even on a valid DC.
    EXPECT_EQ(nodc.Layout(nullptr, 100, Style()).cx, 0);
    EXPECT_FALSE(nodc.Paint(c.dc(), 0, 0));
}

TEST(HtmlLayout, FontsAreCachedPerFaceSizeAndFlags) {
    Canvas c(10, 10);
    struct {
        const wchar_t* html;
        size_t fonts;
    } cases[] = {
        {L"plain text only", 1},
        {L"<b>a</b>b<b>c</b>d", 2},
        {L"<b>a</b><i>b</i><u>c</u><b><i>d</i></b>e", 5},
        {L"<font color=\"#FF0000\">a</font><font color=\"#00FF00\">b</font>", 1},  // colour is no font
        {L"<font size=\"12\">a</font><fontsize=\"12\">b</fontsize>c", 2},
        {L"<font size=\"+4\">a</font><font size=\"12\">b</font>", 1},              // 8 + 4 = 12
        {L"<font face=\"Courier New\">a</font>b", 2},
        {L"<a href=\"x\">a</a><u>b</u>", 1},                                        // links are underlined
    };
    for (const auto& k : cases) {
        HtmlText t;
        t.SetText(k.html);
        t.Layout(c.dc(), 200, Style());
        EXPECT_EQ(t.CachedFontCount(), k.fonts) << ToUtf8(k.html);
        // A second layout at another width must reuse the cached fonts rather than add more.
        t.Layout(c.dc(), 100, Style());
        EXPECT_EQ(t.CachedFontCount(), k.fonts) << ToUtf8(k.html);
    }
    // Kept across texts; a new size adds one.
    HtmlText t;
    t.SetText(L"<b>a</b>b");
    t.Layout(c.dc(), 100, Style());
    t.SetText(L"b<b>a</b>");
    t.Layout(c.dc(), 100, Style());
    EXPECT_EQ(t.CachedFontCount(), 2u);
    // The cache outlives SetText, so the second text adds nothing. Changing the base size to 9
    // adds a 9-point plain and a 9-point bold font, raising the count from 2 to 4.
    t.Layout(c.dc(), 100, Style(9));
    EXPECT_EQ(t.CachedFontCount(), 4u);
}

// ---------------------------------------------------------------------------------------------
// Links

TEST(HtmlLinks, HitTestingByPoint) {
    Canvas c(10, 10);
    const auto font = MakeFont(c.dc(), 8);
    // Link runs are drawn underlined, so the link's right edge is measured in the underlined font.
    const auto ufont = MakeFont(c.dc(), 8, false, false, true);
    const int x1 = Extent(c.dc(), font, L"Click ");
    const int x2 = x1 + Extent(c.dc(), ufont, L"here");
    const int h = Metrics(c.dc(), font).tmHeight;
    HtmlText t;
    t.SetText(L"Click <a href=\"more\">here</a> for more.");
    // Before any layout there are no positions, so every point misses.
    EXPECT_EQ(t.LinkAt(POINT{x1 + 1, 1}), L"");  // before the layout there is nothing
    t.Layout(c.dc(), 400, Style());
    struct {
        int x, y;
        const wchar_t* href;
    } cases[] = {
        {x1, h / 2, L"more"},     {x1 - 1, h / 2, L""},  {x2 - 1, h / 2, L"more"}, {x2, h / 2, L""},
        {(x1 + x2) / 2, 0, L"more"}, {(x1 + x2) / 2, h - 1, L"more"}, {(x1 + x2) / 2, h, L""},
        {(x1 + x2) / 2, -1, L""}, {0, 0, L""},
    };
    for (const auto& k : cases) EXPECT_EQ(t.LinkAt(POINT{k.x, k.y}), k.href) << k.x << "," << k.y;
}

TEST(HtmlLinks, SeveralLinksAndWrappedLinks) {
    Canvas c(10, 10);
    const auto ufont = MakeFont(c.dc(), 8, false, false, true);
    HtmlText t;
    t.SetText(L"<a href=\"a\">one</a> <a href=\"b\">two</a>");
    t.Layout(c.dc(), 400, Style());
    // The blank between the links lies outside both anchors, so it is measured in the plain font.
    const int one = Extent(c.dc(), ufont, L"one"), sp = Extent(c.dc(), MakeFont(c.dc(), 8), L" ");
    EXPECT_EQ(t.LinkAt(POINT{one / 2, 2}), L"a");
    EXPECT_EQ(t.LinkAt(POINT{one + sp / 2, 2}), L"");  // the blank between belongs to neither
    EXPECT_EQ(t.LinkAt(POINT{one + sp + 2, 2}), L"b");

    // A link over two lines answers on both, at each line's own position.
    HtmlText w;
    w.SetText(L"<p align=\"right\"><a href=\"long\">first second</a></p>");
    // One pixel narrower than the whole link, so "first" and "second" cannot share a line.
    const int W = Extent(c.dc(), ufont, L"first second") - 1;
    w.Layout(c.dc(), W, Style());
    ASSERT_EQ(w.Lines().size(), 2u);
    for (const auto& l : w.Lines()) {
        // Each wrapped piece answers with the same href at its own right-aligned position.
        EXPECT_EQ(w.LinkAt(POINT{l.left + 1, l.top + 1}), L"long") << ToUtf8(l.text);
        // Just left of each line's start lies the empty part of the right-aligned line, which
        // holds no link.
        EXPECT_EQ(w.LinkAt(POINT{l.left - 1, l.top + 1}), L"") << ToUtf8(l.text);
    }
}

TEST(HtmlLinks, ClickCallsBackWithTheHref) {
    Canvas c(10, 10);
    HtmlText t;
    t.SetText(L"<a href=\"options\">Options</a> text");
    t.Layout(c.dc(), 400, Style());
    std::vector<std::wstring> clicked;
    t.OnLinkClick = [&](const std::wstring& href) { clicked.push_back(href); };
    // ClickAt reports whether a link was hit and calls OnLinkClick with its href; a miss makes no
    // call.
    EXPECT_TRUE(t.ClickAt(POINT{2, 2}));
    // The last pixel of the line falls in " text", which is not a link, so the click returns false
    // and adds nothing.
    EXPECT_FALSE(t.ClickAt(POINT{t.Lines()[0].width - 1, 2}));
    EXPECT_EQ(clicked, std::vector<std::wstring>{L"options"});
    // A throwing handler does not escape.
    t.OnLinkClick = [](const std::wstring&) { throw 1; };
    // The handler throws, yet ClickAt still returns true, so the exception is kept inside the
    // engine.
    EXPECT_TRUE(t.ClickAt(POINT{2, 2}));
}

// ---------------------------------------------------------------------------------------------
// Images

class FakeImages : public HtmlImageSource {
public:
    // Indexes 0, 1 and 3 exist; any other index, such as 2 or 7, is unknown to ImageSize.
    std::map<int, SIZE> sizes{{0, {16, 16}}, {1, {40, 40}}, {3, {10, 6}}};
    struct Draw {
        int index, x, y;
    };
    std::vector<Draw> draws;
    bool fill = false;

    // Unknown indexes return false and leave size untouched, which the engine treats as an image
    // of no size.
    bool ImageSize(int index, SIZE& size) override {
        auto it = sizes.find(index);
        if (it == sizes.end()) return false;
        size = it->second;
        return true;
    }
    void DrawImage(HDC dc, int index, int x, int y) override {
        draws.push_back({index, x, y});
        if (fill) {
            UniqueGdiObject brush(::CreateSolidBrush(RGB(0x20, 0x80, 0xE0)));
            // Fills exactly the image's box, so the sample image shows where the engine placed it.
            RECT r{x, y, x + sizes[index].cx, y + sizes[index].cy};
            ::FillRect(dc, &r, static_cast<HBRUSH>(brush.get()));
        }
    }
};

TEST(HtmlImages, PlacedOnTheLineByTheirAlignment) {
    Canvas c(300, 200);
    const auto font = MakeFont(c.dc(), 8);
    const TEXTMETRICW tm = Metrics(c.dc(), font);
    const int wA = Extent(c.dc(), font, L"A");
    // A bottom-aligned image stands on the baseline: the line's baseline is the larger of the text
    // ascent and the image's 16 pixels, and the image top is that baseline minus 16.
    const int bottomBase = std::max<int>(tm.tmAscent, 16);
    // A middle-aligned image is centred on the text cell, so the baseline moves down by half the
    // overhang. With ascent 11 and height 13, (13 - 40) / 2 truncates to -13, giving 11 + 13 = 24.
    const int middleAscent = tm.tmAscent - (tm.tmHeight - 40) / 2;  // image 1 is 40 high
    struct {
        const wchar_t* html;
        int index, x, y;      // expected draw
        int lineHeight;
        int lineWidth;
    } cases[] = {
        {L"A<img src=\"idx:0\">B", 0, wA, bottomBase - 16, bottomBase + tm.tmDescent,
         wA + 16 + Extent(c.dc(), font, L"B")},
        {L"<IMG src=\"idx:1\" align=\"middle\"><IND x=\"12\">text", 1, 0, 0, 40,
         40 + 12 + Extent(c.dc(), font, L"text")},
        {L"A<img src=\"idx:1\" align=\"top\">", 1, wA, 0, tm.tmAscent + std::max<int>(tm.tmDescent, 40 - tm.tmAscent),
         wA + 40},
        {L"A<img src=\"idx:3\" align=\"middle\">", 3, wA, tm.tmAscent - (tm.tmAscent - (tm.tmHeight - 6) / 2),
         tm.tmHeight, wA + 10},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(ToUtf8(k.html));
        FakeImages images;
        HtmlText t;
        t.SetImageSource(&images);
        t.SetText(k.html);
        // 280 pixels holds each case on one line.
        t.Layout(c.dc(), 280, Style());
        ASSERT_EQ(t.Lines().size(), 1u);
        EXPECT_EQ(t.Lines()[0].height, k.lineHeight);
        EXPECT_EQ(t.Lines()[0].width, k.lineWidth);
        // The paint origin (5, 7) must shift every image position by exactly that offset.
        ASSERT_TRUE(t.Paint(c.dc(), 5, 7));
        ASSERT_EQ(images.draws.size(), 1u);
        EXPECT_EQ(images.draws[0].index, k.index);
        EXPECT_EQ(images.draws[0].x, 5 + k.x);
        EXPECT_EQ(images.draws[0].y, 7 + k.y);
    }
    // The middle case by the rule: top = baseline - ascent + (cell - image) / 2.
    FakeImages images;
    HtmlText t;
    t.SetImageSource(&images);
    t.SetText(L"<IMG src=\"idx:1\" align=\"middle\">x");
    t.Layout(c.dc(), 280, Style());
    t.Paint(c.dc(), 0, 0);
    ASSERT_EQ(images.draws.size(), 1u);
    const int baseline = t.Lines()[0].baseline;
    EXPECT_EQ(baseline, middleAscent);
    // The same placement written as a formula: top = baseline - ascent + (cell - image) / 2.
    EXPECT_EQ(images.draws[0].y, baseline - tm.tmAscent + (tm.tmHeight - 40) / 2);
}

TEST(HtmlImages, UnknownImagesAndNoSourceTakeNoSpace) {
    Canvas c(300, 100);
    const auto font = MakeFont(c.dc(), 8);
    const int ab = Extent(c.dc(), font, L"A") + Extent(c.dc(), font, L"B");
    FakeImages images;
    HtmlText t;
    t.SetImageSource(&images);
    t.SetText(L"A<img src=\"idx:7\">B");
    t.Layout(c.dc(), 280, Style());
    // Index 7 is unknown to the source, so the image adds no width: the line is just "A" plus "B".
    EXPECT_EQ(t.Lines()[0].width, ab);
    t.Paint(c.dc(), 0, 0);
    EXPECT_TRUE(images.draws.empty());

    HtmlText none;
    // Without an image source every image is skipped, but painting the text still succeeds.
    none.SetText(L"A<img src=\"idx:0\">B");
    none.Layout(c.dc(), 280, Style());
    EXPECT_EQ(none.Lines()[0].width, ab);
    EXPECT_TRUE(none.Paint(c.dc(), 0, 0));
}

TEST(HtmlImages, ImagesWrapLikeWords) {
    Canvas c(300, 100);
    const auto font = MakeFont(c.dc(), 8);
    FakeImages images;
    HtmlText t;
    t.SetImageSource(&images);
    t.SetText(L"word <img src=\"idx:1\"> end");
    // "word " plus 20 pixels cannot hold the 40-pixel image, so the image wraps like a word and
    // "end" goes to a third line.
    const int W = Extent(c.dc(), font, L"word ") + 20;  // the 40-pixel image does not fit
    t.Layout(c.dc(), W, Style());
    ASSERT_EQ(t.Lines().size(), 3u);
    t.Paint(c.dc(), 0, 0);
    ASSERT_EQ(images.draws.size(), 1u);
    EXPECT_EQ(images.draws[0].x, 0);
    EXPECT_EQ(images.draws[0].y, t.Lines()[1].top);
    // The second line holds only the image, standing on the baseline with no descent below it, so
    // its height is exactly 40.
    EXPECT_EQ(t.Lines()[1].height, 40);  // the image alone: it stands on the baseline, nothing below
}

// ---------------------------------------------------------------------------------------------
// Painting

int Ink(const wchar_t* html, int pt) {
    // Lays out and paints html at pt points on a fresh white canvas and returns the number of
    // non-white pixels, a rough measure of how much ink it drew.
    Canvas c(400, 80);
    HtmlText t;
    t.SetText(html);
    t.Layout(c.dc(), 400, Style(pt));
    t.Paint(c.dc(), 0, 0);
    return c.CountNot(kWhite);
}

TEST(HtmlPaint, BoldAndUnderlineCoverMorePixels) {
    struct {
        const wchar_t* more;
        const wchar_t* less;
    } cases[] = {
        {L"<b>Sample text</b>", L"Sample text"},
        {L"<u>Sample text</u>", L"Sample text"},
        {L"<font size=\"16\">Sample text</font>", L"Sample text"},
        {L"<b>Sample</b> text", L"Sample text"},
    };
    for (const auto& k : cases) {
        const int more = Ink(k.more, 12), less = Ink(k.less, 12);
        // The plain text must leave a real mark first, or the comparison below proves nothing.
        EXPECT_GT(less, 50) << ToUtf8(k.less);
        EXPECT_GT(more, less) << ToUtf8(k.more);
    }
}

TEST(HtmlPaint, ColouredRunsPaintTheirColour) {
    Canvas c(400, 60);
    const auto font = MakeFont(c.dc(), 16);
    const auto bold = MakeFont(c.dc(), 16, true);
    const int sp = Extent(c.dc(), font, L" ");
    // The red word is bold, so its range is measured in the bold font; the blanks and other words
    // use the regular one.
    const int r0 = 0, r1 = Extent(c.dc(), bold, L"RRRR");
    const int g0 = r1 + sp, g1 = g0 + Extent(c.dc(), font, L"GGGG");
    const int k0 = g1 + sp, k1 = k0 + Extent(c.dc(), font, L"KKKK");
    HtmlText t;
    t.SetText(L"<font color=\"#C00000\"><b>RRRR</b></font> <font color=\"#008000\">GGGG</font> KKKK");
    t.Layout(c.dc(), 400, Style(16));
    ASSERT_TRUE(t.Paint(c.dc(), 0, 0));
    const int h = t.Lines()[0].height;
    struct {
        int x0, x1;
        COLORREF colour;
    } runs[] = {{r0, r1, RGB(0xC0, 0, 0)}, {g0, g1, RGB(0, 0x80, 0)}, {k0, k1, RGB(0, 0, 0)}};
    for (const auto& run : runs) {
        const RECT r{run.x0, 0, run.x1, h};
        // Each run's range must hold more than 20 pixels of exactly its own colour, and none of
        // the other runs' colours.
        EXPECT_GT(c.Count(r, [&](COLORREF x) { return x == run.colour; }), 20) << std::hex << run.colour;
        for (const auto& other : runs) {
            if (other.colour == run.colour) continue;
            EXPECT_EQ(c.Count(r, [&](COLORREF x) { return x == other.colour; }), 0) << std::hex << other.colour;
        }
    }
}

TEST(HtmlPaint, BaseAndLinkColoursAndTheLinkUnderline) {
    Canvas c(400, 60);
    const auto font = MakeFont(c.dc(), 14);
    const COLORREF base = RGB(0x10, 0x60, 0x20), linkc = RGB(0x00, 0x30, 0xD0);
    HtmlText t;
    t.SetText(L"Text <a href=\"x\">Link text</a>");
    t.Layout(c.dc(), 400, Style(14, base, linkc));
    ASSERT_TRUE(t.Paint(c.dc(), 0, 0));
    // The link starts after "Text " measured in the base font; the line width marks its end.
    const int x0 = Extent(c.dc(), font, L"Text ");
    const int x1 = t.Lines()[0].width;
    const HtmlLine& l = t.Lines()[0];
    // The range stops one pixel before x0, so the pixel at the boundary is left out of both
    // checks.
    EXPECT_GT(c.Count(RECT{0, 0, x0 - 1, l.height}, [&](COLORREF x) { return x == base; }), 20);
    EXPECT_EQ(c.Count(RECT{0, 0, x0 - 1, l.height}, [&](COLORREF x) { return x == linkc; }), 0);
    EXPECT_GT(c.Count(RECT{x0, 0, x1, l.height}, [&](COLORREF x) { return x == linkc; }), 20);
    // Some row below the baseline is link colour across nearly the whole link: the underline.
    int best = 0;
    // Scans each row from the baseline to the bottom of the line for the one with the most
    // link-coloured pixels.
    for (int y = l.baseline; y < l.top + l.height; ++y)
        best = std::max(best, c.Count(RECT{x0, y, x1, y + 1}, [&](COLORREF x) { return x == linkc; }));
    // An underline fills at least 90 percent of the link's width in one row; letter strokes alone
    // would not.
    EXPECT_GE(best, (x1 - x0) * 9 / 10);
    // The plain text has no such row.
    int bestPlain = 0;
    for (int y = l.baseline; y < l.top + l.height; ++y)
        bestPlain = std::max(bestPlain, c.Count(RECT{0, y, x0 - 1, y + 1}, [&](COLORREF x) { return x == base; }));
    // Below the baseline the plain text has only descenders, so no row of it is even half covered.
    EXPECT_LT(bestPlain, (x0 - 1) / 2);
}

TEST(HtmlPaint, OffsetAndAlignmentMoveTheInk) {
    struct {
        const wchar_t* html;
        int x, y;
        int width;
    } cases[] = {
        {L"Offset", 30, 20, 300},
        {L"<p align=\"center\">Centre</p>", 10, 5, 300},
        {L"<p align=\"right\">Right</p>", 0, 0, 300},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(ToUtf8(k.html));
        Canvas c(400, 80);
        const auto font = MakeFont(c.dc(), 12);
        HtmlText t;
        t.SetText(k.html);
        t.Layout(c.dc(), k.width, Style(12));
        ASSERT_TRUE(t.Paint(c.dc(), k.x, k.y));
        const RECT ink = c.InkBox();
        const HtmlLine& l = t.Lines()[0];
        // Measured at 12 points to match Style(12), giving the expected width of the line's cell.
        const int textW = Extent(c.dc(), font, l.text);
        // The ink lies within the text's cell, with at most a pixel or two of side bearing outside.
        EXPECT_GE(ink.left, k.x + l.left - 2);
        EXPECT_LE(ink.right, k.x + l.left + textW + 2);
        EXPECT_GE(ink.top, k.y);
        EXPECT_LE(ink.bottom, k.y + l.height);
        // The inner bounds show the ink really starts and ends near the cell's edges, rather than
        // being merely inside it.
        EXPECT_LE(ink.left, k.x + l.left + 3);  // and starts near its left edge
        EXPECT_GE(ink.right, k.x + l.left + textW - 4);
    }
}

TEST(HtmlPaint, LeavesTheDcAsItWas) {
    Canvas c(200, 40);
    const auto font = MakeFont(c.dc(), 10);
    ::SelectObject(c.dc(), font.get());
    ::SetTextColor(c.dc(), RGB(1, 2, 3));
    ::SetBkMode(c.dc(), OPAQUE);
    ::SetTextAlign(c.dc(), TA_TOP | TA_LEFT);
    HtmlText t;
    t.SetText(L"<b><font color=\"#FF0000\">x</font></b> <a href=\"y\">y</a>");
    t.Layout(c.dc(), 200, Style());
    t.Paint(c.dc(), 0, 0);
    EXPECT_EQ(::GetCurrentObject(c.dc(), OBJ_FONT), font.get());
    EXPECT_EQ(::GetTextColor(c.dc()), RGB(1, 2, 3));
    EXPECT_EQ(::GetBkMode(c.dc()), OPAQUE);
    EXPECT_EQ(::GetTextAlign(c.dc()), UINT(TA_TOP | TA_LEFT));
}

TEST(HtmlPaint, NothingWithoutALayout) {
    Canvas c(100, 30);
    HtmlText t;
    t.SetText(L"text");
    // Without a layout, Paint reports false and leaves the canvas untouched.
    EXPECT_FALSE(t.Paint(c.dc(), 0, 0));
    EXPECT_EQ(c.CountNot(kWhite), 0);
    t.Layout(c.dc(), 100, Style());
    EXPECT_TRUE(t.Paint(c.dc(), 0, 0));
    EXPECT_GT(c.CountNot(kWhite), 0);
    // SetText drops the old layout, so painting fails again until Layout is called for the new
    // text.
    t.SetText(L"other");  // a new text drops the old layout
    c.Clear(kWhite);
    EXPECT_FALSE(t.Paint(c.dc(), 0, 0));
    EXPECT_EQ(c.CountNot(kWhite), 0);
}

// ---------------------------------------------------------------------------------------------
// A rendered sample of real message texts at 400 pixels, saved as PNG beside the test program.

template <typename T>
class Com {
public:
    // Owns one COM interface pointer and calls Release on it in its destructor. It cannot be
    // copied, so each reference is released once.
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    // Gives the address of the pointer to functions that create objects into an out-parameter;
    // each wrapper here is filled only once.
    T** put() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// Writes the first height rows of the canvas as a PNG through WIC: factory, file stream, encoder,
// then a single frame. It stops at the first failing call and returns its HRESULT. The wrappers
// are destroyed in reverse order, so the frame is released before the encoder and stream.
HRESULT SavePng(const Canvas& c, int height, const std::wstring& path) {
    Com<IWICImagingFactory> factory;
    HRESULT hr = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.put()));
    if (FAILED(hr)) return hr;
    Com<IWICStream> stream;
    if (FAILED(hr = factory->CreateStream(stream.put()))) return hr;
    if (FAILED(hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE))) return hr;
    Com<IWICBitmapEncoder> encoder;
    if (FAILED(hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.put()))) return hr;
    if (FAILED(hr = encoder->Initialize(stream.get(), WICBitmapEncoderNoCache))) return hr;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> props;
    // The encoder returns both the frame and a property bag of encoder options, which is passed
    // unchanged to the frame's Initialize.
    if (FAILED(hr = encoder->CreateNewFrame(frame.put(), props.put()))) return hr;
    if (FAILED(hr = frame->Initialize(props.get()))) return hr;
    if (FAILED(hr = frame->SetSize(c.width(), height))) return hr;
    // SetPixelFormat may switch to the nearest format the encoder supports. Anything but BGRA is
    // refused because the pixels are written unconverted.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (FAILED(hr = frame->SetPixelFormat(&format))) return hr;
    if (!IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) return E_FAIL;
    // The DIB leaves its fourth byte zero; make every pixel opaque.
    std::vector<DWORD> pixels(c.bits(), c.bits() + size_t(c.width()) * height);
    // Sets alpha to 0xFF, since a zero fourth byte would make the PNG fully transparent.
    for (auto& p : pixels) p |= 0xFF000000u;
    // Rows are packed with no padding, so the stride is width * 4 and the buffer is stride *
    // height bytes.
    const UINT stride = c.width() * 4;
    if (FAILED(hr = frame->WritePixels(height, stride, stride * height, reinterpret_cast<BYTE*>(pixels.data()))))
        return hr;
    if (FAILED(hr = frame->Commit())) return hr;
    // The frame is committed before the encoder, which finishes writing the file.
    return encoder->Commit();
}

TEST(HtmlSample, RendersRealMessagesToPng) {
    const int W = 400, margin = 10;
    // The summary message loses its bold tags, and its colour placeholder becomes a grey colour
    // with a 12-point size, as in the summary rows case of StylesNestAndClose.
    std::wstring summary = ReplaceAllI(Msg(MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_EDGE_HX15), L"<b>", L"");
    summary = ReplaceAllI(summary, L"</b>", L"");
    summary = ReplaceAllI(summary, L"%col%\"", L"#404040\" size=\"12\"");
    // The tools page markup: size and colour tags that never close, so the second pair stays in
    // force for the whole description.
    const std::wstring tools = L"<fontsize=\"20\"><FONT color=\"#f0ac2b\">Dateien vernichten"
                               L"<fontsize=\"12\"><Font color=\"#000000\"><br><br>" +
                               Msg(MessageId::MESSAGEHTML_MODULE_DESC_FW_HX14) + L"<br><br>" +
                               MsgFormat(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_USAGE, {L"3", L"01.02.2024"});
    struct Block {
        std::wstring html;
        int pt;
    };
    const Block blocks[] = {
        {Msg(MessageId::MESSAGEHTML_REBOOT_NEEDED_V2), 8},
        {Msg(MessageId::MESSAGEHTML_UNINSTALL_DETAILS_DEFEKT), 8},
        {MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETEDERRORS, {L"1.234", L"17"}), 8},
        {MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_PV5_SURETOIMPORT_WRONGUSER, {L"Tool <x64> & Co.log", L"bob"}), 8},
        {Msg(MessageId::MESSAGEHTML_REGEXPORT_NOTICE), 8},
        {Msg(MessageId::MESSAGEHTML_PV8_STARTPAGE_GUARDSTATUS_ON), 8},
        {L"<P align=\"center\">" + Msg(MessageId::MESSAGEHTML_DOUNINSTALL_STEP2_PROGS) + L"</P>", 8},
        {MsgFormat(MessageId::MESSAGEHTML_STATISTIK, {L"12", L"7", L"1.532", L"245 MB"}), 8},
        {summary, 8},
        {tools, 8},
        {L"<IMG src=\"idx:1\" align=\"middle\"><IND x=\"12\">" +
             Msg(MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_GENERAL),
         12},
        {L"<p align=\"right\">Mehr dazu in der <a href=\"help\">Hilfe</a> &amp; im <a href=\"forum\">Forum</a>.</p>", 8},
    };
    // With fill set each image appears as a solid square, so the sample shows where images were
    // placed.
    FakeImages images;
    images.fill = true;
    // First pass: heights.
    int total = margin;
    {
        // Measuring needs only a DC, so a tiny canvas is enough.
        Canvas measure(10, 10);
        for (const auto& b : blocks) {
            HtmlText t;
            t.SetImageSource(&images);
            ASSERT_TRUE(t.SetText(b.html));
            const SIZE s = t.Layout(measure.dc(), W, Style(b.pt));
            EXPECT_GT(s.cy, 0);
            // No block may be wider than the 400-pixel column.
            EXPECT_LE(s.cx, W) << ToUtf8(b.html);
            total += s.cy + 2 * margin;
        }
    }
    Canvas c(W + 2 * margin, total);
    ASSERT_TRUE(c.ok());
    // Guides mark the column's edges at margin - 1 and margin + W; rules separate the blocks in a
    // different grey.
    UniqueGdiObject guide(::CreatePen(PS_SOLID, 1, RGB(0xD0, 0xD0, 0xFF)));
    UniqueGdiObject rule(::CreatePen(PS_SOLID, 1, RGB(0xE0, 0xE0, 0xE0)));
    const HGDIOBJ oldPen = ::SelectObject(c.dc(), guide.get());
    ::MoveToEx(c.dc(), margin - 1, 0, nullptr);
    ::LineTo(c.dc(), margin - 1, total);
    ::MoveToEx(c.dc(), margin + W, 0, nullptr);
    ::LineTo(c.dc(), margin + W, total);
    ::SelectObject(c.dc(), rule.get());
    // Each block is painted at y, its rule drawn a margin below its bottom, and the next block
    // starts a margin below the rule. That is cy + 2 * margin per block, as in the measuring pass.
    int y = margin;
    for (const auto& b : blocks) {
        HtmlText t;
        t.SetImageSource(&images);
        t.SetText(b.html);
        const SIZE s = t.Layout(c.dc(), W, Style(b.pt));
        ASSERT_TRUE(t.Paint(c.dc(), margin, y));
        y += s.cy + margin;
        ::MoveToEx(c.dc(), 0, y, nullptr);
        ::LineTo(c.dc(), W + 2 * margin, y);
        y += margin;
    }
    ::SelectObject(c.dc(), oldPen);
    // Nothing painted outside the 400-pixel column (besides the guides and rules).
    EXPECT_EQ(c.Count(RECT{0, 0, margin - 1, total}, [](COLORREF x) { return x != kWhite && x != RGB(0xE0, 0xE0, 0xE0); }), 0);
    EXPECT_EQ(c.Count(RECT{margin + W + 1, 0, c.width(), total},
                      [](COLORREF x) { return x != kWhite && x != RGB(0xE0, 0xE0, 0xE0); }),
              0);

    // COM must be started before WIC is created. It is shut down only if this call succeeded,
    // which includes S_FALSE when it was already started.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring path = pvtest::ExeFolder() + L"\\htmltext_sample.png";
    ::DeleteFileW(path.c_str());
    const HRESULT hr = SavePng(c, total, path);
    if (SUCCEEDED(init)) ::CoUninitialize();
    ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a));
    // More than 1000 bytes shows the encoder wrote real image data rather than only headers.
    EXPECT_GT(a.nFileSizeLow, 1000u);
}

}  // namespace
