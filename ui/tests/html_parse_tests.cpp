// The markup parser of the HTML label: the pieces and styles it makes of edge cases of the
// markup, its single-value parsers, the plain text and the joined items. Builds for Windows and
// natively.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/time_scaling.h"
#include "ui/html_parse.h"

using namespace pv;
using namespace pv::html;

namespace {

// ASCII as it is, every other unit as \uXXXX: readable failure messages on every platform.
std::string Show(std::u16string_view s) {
    std::string out;
    for (const char16_t c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

std::string Hex6(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<unsigned>(v));
    return buf;
}

// A style in short: b i u for the flags, c=<the stored value 0xBBGGRR>, pt=<points>,
// d=<size change>, f=<face>, a=<link index>; empty for the base style.
std::string Describe(const Style& s) {
    std::string out;
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : ",") + part; };
    std::string flags = std::string(s.bold ? "b" : "") + (s.italic ? "i" : "") + (s.underline ? "u" : "");
    if (!flags.empty()) add(flags);
    if (s.hasColor) add("c=" + Hex6(s.color));
    if (s.sizePt) add("pt=" + std::to_string(s.sizePt));
    if (s.sizeDelta) add("d=" + std::string(s.sizeDelta > 0 ? "+" : "") + std::to_string(s.sizeDelta));
    if (!s.face.empty()) add("f=" + Show(s.face));
    if (s.link >= 0) add("a=" + std::to_string(s.link));
    return out;
}

// Every piece in short: a word as it is, "_" for a blank, "|" for a break, "[l" "[c" "[r" for a
// paragraph start with its alignment, "]" for its end, "img<N><b|m|t>", "ind<N>"; then "@" and
// the style when it is not the base style.
std::vector<std::string> Describe(const Document& doc) {
    std::vector<std::string> out;
    for (const Piece& p : doc.pieces) {
        std::string s;
        switch (p.kind) {
            case PieceKind::Text: s = Show(p.text); break;
            case PieceKind::Space: s = p.text == u" " ? "_" : "_?" + Show(p.text); break;
            case PieceKind::Break: s = "|"; break;
            case PieceKind::ParaStart:
                s = p.align == Align::Center ? "[c" : p.align == Align::Right ? "[r" : "[l";
                break;
            case PieceKind::ParaEnd: s = "]"; break;
            case PieceKind::Image:
                s = "img" + std::to_string(p.value) +
                    (p.imageAlign == ImageAlign::Middle ? "m" : p.imageAlign == ImageAlign::Top ? "t" : "b");
                break;
            case PieceKind::Indent: s = "ind" + std::to_string(p.value); break;
        }
        if (p.style < 0 || static_cast<size_t>(p.style) >= doc.styles.size()) {
            s += "@<bad style>";
        } else if (const std::string style = Describe(doc.styles[p.style]); !style.empty()) {
            s += "@" + style;
        }
        out.push_back(s);
    }
    return out;
}

std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
    return out;
}

Document ParseOk(std::u16string_view html) {
    auto doc = Parse(html);
    EXPECT_TRUE(doc.has_value()) << Show(html);
    return doc ? std::move(*doc) : Document{};
}

struct PieceCase {
    std::u16string_view html;
    std::string pieces;  // Describe(doc) joined by blanks
};

void CheckPieces(const PieceCase* begin, const PieceCase* end) {
    for (const PieceCase* c = begin; c != end; ++c) {
        const Document doc = ParseOk(c->html);
        EXPECT_EQ(Join(Describe(doc)), c->pieces) << "html: " << Show(c->html);
    }
}

// ---------------------------------------------------------------------------------------------
// Text, blanks and what is no markup

TEST(HtmlMarkup, BlanksCollapseAndLinesTrim) {
    const PieceCase cases[] = {
        {u"", ""},
        {u"   ", ""},
        {u"a", "a"},
        {u"a  \t\r\n\f b", "a _ b"},
        {u"  lead and trail  ", "lead _ and _ trail"},
        {u"a\x01\x1F b", "a _ b"},                       // control characters are blanks
        {u"a <br> b", "a | b"},                          // blanks around a break vanish
        {u"<br> <br>", "| |"},
        {u"a <p> b </p> c", "a [l b ] c"},
        {u"a<b> </b>b", "a _@b b"},                      // the blank takes the style in force
        {u"<b> x </b> y", "x@b _@b y"},                  // one blank from two, styled by the first
        {u"a&nbsp;&nbsp;b", "a\\u00A0\\u00A0b"},         // &nbsp; neither collapses nor splits
        {u"a &nbsp; b", "a _ \\u00A0 _ b"},
        {u"&nbsp;", "\\u00A0"},                          // nor vanishes at a line's start or end
        {u"a\u00A0b", "a\\u00A0b"},                      // the character itself is no blank either
        {u"a&#9;&#10;&#32;b", "a _ b"},                  // entities of blanks are blanks
        {u"a&#1;b", "a _ b"},
        {u"a&#160;b", "a\\u00A0b"},
        {u"x\U0001F600y", "x\\uD83D\\uDE00y"},           // surrogate pairs pass untouched
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

TEST(HtmlMarkup, WhatIsNoTagStaysText) {
    const PieceCase cases[] = {
        {u"1 < 2 and 3 > 2", "1 _ < _ 2 _ and _ 3 _ > _ 2"},
        {u"a<", "a<"},
        {u"a<1b>", "a<1b>"},                             // '<' before a digit opens nothing
        {u"a< b>", "a< _ b>"},
        {u"<>", "<>"},
        {u"x <b", "x _ <b"},                             // never closed: ordinary text
        {u"<b x='y", "<b _ x='y"},
        {u"a<!-- <b>no</b> -->b", "ab"},
        {u"a<!---->b", "ab"},
        {u"a<!-->b-->c", "ac"},                          // the comment's end is looked for after "<!--"
        {u"a<!-- never closed", "a<!-- _ never _ closed"},
        {u"<!DOCTYPE html>x", "x"},                      // other "<!" tags are skipped
        {u"</>x", "x"},
        {u"<span class=\"x\">kept</span> <blink>too</blink><hr>", "kept _ too"},
        {u"<a href=\"a>b\">link</a>", "link@a=0"},      // '>' inside a quoted value
        {u"<a title = 'a>b'>t</a>", "t"},                // blanks between '=' and the quote
        {u"<b>don't</b> <i>it's</i>", "don't@b _ it's@i"},  // an apostrophe in text starts no value
        {u"<a href='x>y", "y@a=0"},                      // a quote never closed: the first '>' ends
        {u"<b<i>x", "x@b"},                              // "<b<i>" is one tag named b
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------------------------
// Styles

TEST(HtmlMarkup, FlagsNestAndCount) {
    const PieceCase cases[] = {
        {u"<b>a<i>b<u>c</u></i></b>d", "a@b b@bi c@biu d"},
        {u"<b><b>x</b>y</b>z", "x@b y@b z"},             // counted, not toggled
        {u"</b></b><b>x", "x@b"},                        // stray closes do not go below zero
        {u"<b>x</b></b><b>y</b>z", "x@b y@b z"},
        {u"<i><em>x</i>y</em>z", "x@i y@i z"},           // <i> and <em> share one count
        {u"<strong><b>x</strong>y</b>z", "x@b y@b z"},
        {u"<U>a</U></u><u>b", "a@u b@u"},
        {u"<B>X</B>Y", "X@b Y"},
        {u"<b/>x", "x@b"},                               // a self-closing form still opens
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

TEST(HtmlMarkup, FontColourFaceAndSize) {
    const PieceCase cases[] = {
        // Colours are stored red in the low byte.
        {u"<font color=\"#C00010\">r</font>n", "r@c=1000C0 n"},
        {u"<font color=\"00ff00\">g", "g@c=00FF00"},
        {u"<font color=\" #0000FF \">b", "b@c=FF0000"},
        {u"<font color=\"#12345\">a</font><font color=\"#GG0000\">b</font><font color=red>c", "a b c"},
        {u"<font color=\"#1234567\">a<font color=\"\">b<font color>c", "a b c"},
        {u"<font color=#FF0000><font color=#XX>x", "x@c=0000FF"},  // a bad colour keeps the outer one
        {u"<font color=#FF0000 color=#00FF00>x", "x@c=0000FF"},    // the first of two attributes
        // Absolute sizes in points; 0, signs alone and other text change nothing.
        {u"<font size=\"12\">a</font>b", "a@pt=12 b"},
        {u"<font size=\" 12pt \">a", "a@pt=12"},
        {u"<font size=\"1000\">a", "a@pt=400"},
        {u"<font size=\"99999999999\">a", "a@pt=400"},
        {u"<font size=\"0\">a<font size=\"x\">b<font size=\"+\">c<font size=\"\">d<font size=\"1.5\">e",
         "a b c d e@pt=1"},
        // Relative sizes: a change of the base size until an absolute size is in force.
        {u"<font size=\"+2\">a<font size=\"-1\">b</font></font>c", "a@d=+2 b@d=+1 c"},
        {u"<font size=\"-500\">a", "a@d=-400"},
        {u"<font size=\"+99999\">a", "a@d=+400"},
        {u"<font size=\"12\">a<font size=\"+2\">b<font size=\"-20\">c", "a@pt=12 b@pt=14 c@pt=1"},
        {u"<font size=\"+3\">a<font size=\"10\">b<font size=\"+2\">c", "a@d=+3 b@pt=10 c@pt=12"},
        {u"<font size=\"12\">a<font size=\"+500\">b", "a@pt=12 b@pt=400"},
        // Faces: trimmed; a blank face changes nothing.
        {u"<font face=\"  Courier New \">a<font face=\"  \">b", "a@f=Courier New b@f=Courier New"},
        {u"<FONT FACE=Arial SIZE='9' COLOR=#010203>a", "a@c=030201,pt=9,f=Arial"},
        // A face is kept up to the longest name a font has.
        {u"<font face=\"0123456789012345678901234567890123456789\">a", "a@f=0123456789012345678901234567890"},
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

TEST(HtmlMarkup, FontStackAndSizeTags) {
    const PieceCase cases[] = {
        {u"<font color=#FF0000>r<font color=#00FF00>g</font>r</font>n", "r@c=0000FF g@c=00FF00 r@c=0000FF n"},
        {u"</font>x", "x"},                                         // a stray close
        {u"<fontsize=\"20\">big</fontsize>base", "big@pt=20 base"},
        {u"<fontsize=20>a<fontsize=\"+2\">b", "a@pt=20 b@pt=22"},
        {u"<fontsize>a<fontsize=\"x\">b", "a b"},
        {u"<fontsize=\"20\" size=\"8\">a", "a@pt=20"},            // the size tag reads only its own value
        {u"<font fontsize=\"20\">a", "a"},                         // and <font> only "size"
        // </font> closes the innermost <font>, </fontsize> the innermost <fontsize>; what was
        // opened inside the closed one ends with it.
        {u"<fontsize=20><font color=#FF0000>a</fontsize>b", "a@c=0000FF,pt=20 b"},
        {u"<font color=#FF0000><fontsize=20>a</font>b", "a@c=0000FF,pt=20 b"},
        {u"<fontsize=20><font color=#FF0000>a</font>b</fontsize>c", "a@c=0000FF,pt=20 b@pt=20 c"},
        {u"<font color=#FF0000>a</fontsize>b", "a@c=0000FF b@c=0000FF"},
        // The tools page: size tags never closed.
        {u"<fontsize=\"20\"><FONT color=\"#f0ac2b\">Name<fontsize=\"12\"><Font color=\"#000000\"><br><br>desc",
         "Name@c=2BACF0,pt=20 |@c=000000,pt=12 |@c=000000,pt=12 desc@c=000000,pt=12"},
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

TEST(HtmlMarkup, Links) {
    const PieceCase cases[] = {
        {u"<a href=\"help\">Help</a> me", "Help@a=0 _ me"},
        {u"<a href=x>a</a><a href=y>b</a>", "a@a=0 b@a=1"},
        {u"<a name=\"x\">anchor</a>", "anchor"},                   // no href: no link
        {u"<a href=x>a<a href=y>b</a>c", "a@a=0 b@a=1 c"},          // links do not nest
        {u"<a href=x>a<a name=y>b", "a@a=0 b@a=0"},                 // an <a> without href keeps the link
        {u"<a href=\"\">e</a>", "e@a=0"},
        {u"</a>x", "x"},
        {u"<b><a href=x>y</b>z", "y@b,a=0 z@a=0"},
    };
    CheckPieces(std::begin(cases), std::end(cases));

    const Document doc = ParseOk(u"<a href=\"First\">a</a> <A HREF='s e c'>b</A><a href=\"\">c</a>");
    EXPECT_EQ(doc.links, (std::vector<std::u16string>{u"First", u"s e c", u""}));  // as written, case kept
}

// ---------------------------------------------------------------------------------------------
// Structure: breaks, paragraphs, images, indents

TEST(HtmlMarkup, BreaksParagraphsImagesAndIndents) {
    const PieceCase cases[] = {
        {u"a<br>b<br/>c<BR />d", "a | b | c | d"},
        {u"a<br>", "a |"},
        {u"</br>x", "| x"},                                          // a closing break is a break too
        {u"<p align=\"center\">x</p>", "[c x ]"},
        {u"<p align=right>x<p>y", "[r x [l y"},
        {u"<P ALIGN=\" RIGHT \">x", "[r x"},
        {u"<p align=\"justify\">x<p align>y<p align=\"\">z", "[l x [l y [l z"},
        {u"</p align=center>", "]"},
        {u"<img src=\"idx:3\"><img src=\"idx:0\" align=\"middle\"><img src=\"idx:1\" align=center>"
         u"<img src=\"idx:2\" align=TOP><img src=\"idx:4\" align=\"bottom\"><img src=\"idx:5\" align=\"left\">",
         "img3b img0m img1m img2t img4b img5b"},
        {u"<img src=\"IDX: 7 \">", "img7b"},
        {u"<img src=\"idx:3px\">", "img3b"},
        {u"<img src=\"idx:99999999999\">", "img100000b"},
        {u"<img src=\"pic.png\"><img src=\"idx:-1\"><img src=\"idx:+1\"><img src=\"idx:\"><img src=\"idx:x\">"
         u"<img><img src=\" idx:2\"></img src=\"idx:1\">t",
         "img2b t"},
        {u"<ind x=\"12\">t", "ind12 t"},
        {u"<ind x=\"+5\"><IND X=7><ind x=\"99999\">", "ind5 ind7 ind10000"},
        {u"<ind x=\"0\"><ind x=\"-4\"><ind><ind x=\"a\"></ind x=\"3\">t", "t"},
        {u"<b><img src=\"idx:1\"><ind x=2>a</b>", "img1b@b ind2@b a@b"},
        {u"a <img src=\"idx:1\"> b", "a _ img1b _ b"},
    };
    CheckPieces(std::begin(cases), std::end(cases));
}

// ---------------------------------------------------------------------------------------------
// Entities

struct EntityCase {
    std::u16string_view text;  // the entity starts at 0
    size_t length;             // 0: no entity
    char16_t ch;
};

TEST(HtmlMarkup, EntitiesDecode) {
    const EntityCase cases[] = {
        {u"&amp;", 5, u'&'},         {u"&lt;", 4, u'<'},          {u"&gt;", 4, u'>'},
        {u"&quot;", 6, u'"'},        {u"&apos;", 6, u'\''},       {u"&nbsp;", 6, 0x00A0},
        {u"&amp;rest", 5, u'&'},     {u"&#65;", 5, u'A'},         {u"&#x42;", 6, u'B'},
        {u"&#X43;", 6, u'C'},        {u"&#xfffd;", 8, 0xFFFD},     {u"&#65535;", 8, 0xFFFF},
        {u"&#xFFFF;", 8, 0xFFFF},    {u"&#00000065;", 11, u'A'},  // ten units from '&' to ';'
        {u"&#1;", 4, 0x0001},
    };
    for (const EntityCase& c : cases) {
        const Entity e = DecodeEntity(c.text, 0);
        EXPECT_EQ(e.length, c.length) << Show(c.text);
        EXPECT_EQ(static_cast<int>(e.ch), static_cast<int>(c.ch)) << Show(c.text);
    }
}

TEST(HtmlMarkup, MalformedOrUnknownEntitiesAreNone) {
    const std::u16string_view cases[] = {
        u"&",          u"&amp",        u"&;",          u"&foo;",     u"&AMP;",      u"&Amp;",
        u"&amp x;",    u"&#;",         u"&#x;",        u"&#X;",      u"&#xZZ;",     u"&#12a;",
        u"&#-1;",      u"&#+1;",       u"&# 65;",      u"&#0;",      u"&#x0;",      u"&#65536;",
        u"&#x10000;",  u"&#1114111;",  u"&#99999999;", u"&#000000065;",  // one unit too long
        u"&nbspnbsp;",
    };
    for (const std::u16string_view c : cases) EXPECT_EQ(DecodeEntity(c, 0).length, 0u) << Show(c);
}

TEST(HtmlMarkup, EntitiesInText) {
    const PieceCase cases[] = {
        {u"a &amp; b &lt;c&gt; &quot;q&quot; &apos;", "a _ & _ b _ <c> _ \"q\" _ '"},
        {u"&lt;b&gt;x&lt;/b&gt;", "<b>x</b>"},                     // decoded, never markup
        {u"&#65;&#x42;&#X43;", "ABC"},
        {u"&foo; &amp &#; &#xZZ; &#0; x&", "&foo; _ &amp _ &#; _ &#xZZ; _ &#0; _ x&"},
        {u"&#65536;&#x10000;&#xFFFF;", "&#65536;&#x10000;\\uFFFF"},
        {u"&amp;amp;", "&amp;"},                                    // decoded once
        {u"&&amp;", "&&"},
        {u"<a href=\"a&amp;b\">x</a>", "x@a=0"},
    };
    CheckPieces(std::begin(cases), std::end(cases));

    const Document doc = ParseOk(u"<a href=\"a&amp;b\">x</a>");
    ASSERT_EQ(doc.links.size(), 1u);
    EXPECT_EQ(doc.links[0], u"a&amp;b");  // attribute values are taken as written
}

TEST(HtmlMarkup, EntityFoundInsideLongerText) {
    const std::u16string_view s = u"ab&lt;cd &x;";
    const Entity e = DecodeEntity(s, 2);
    EXPECT_EQ(e.length, 4u);
    EXPECT_EQ(e.ch, u'<');
    EXPECT_EQ(DecodeEntity(s, 9).length, 0u);
}

// ---------------------------------------------------------------------------------------------
// Single values

TEST(HtmlMarkup, ColourValues) {
    const struct {
        std::u16string_view text;
        bool ok;
        uint32_t value;  // 0x00BBGGRR
    } cases[] = {
        {u"#FF0000", true, 0x0000FF}, {u"#00FF00", true, 0x00FF00}, {u"#0000FF", true, 0xFF0000},
        {u"#123456", true, 0x563412}, {u"abcdef", true, 0xEFCDAB},  {u" \t#A0b0C0 ", true, 0xC0B0A0},
        {u"#000000", true, 0},        {u"#FFFFFF", true, 0xFFFFFF},
        {u"", false, 0},              {u"#", false, 0},              {u"#12345", false, 0},
        {u"#1234567", false, 0},      {u"##123456", false, 0},      {u"# 123456", false, 0},
        {u"#GG0000", false, 0},       {u"#12 456", false, 0},       {u"red", false, 0},
        {u"0x1234", false, 0},        {u"#12345\u0660", false, 0},  // an Arabic-Indic zero is no digit
    };
    for (const auto& c : cases) {
        const auto v = ParseColor(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << Show(c.text);
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << Show(c.text);
        }
    }
}

TEST(HtmlMarkup, SizeValues) {
    const struct {
        std::u16string_view text;
        bool ok;
        bool relative;
        int number;
    } cases[] = {
        {u"12", true, false, 12},          {u"0", true, false, 0},           {u" 8 ", true, false, 8},
        {u"12pt", true, false, 12},        {u"1.5", true, false, 1},         {u"007", true, false, 7},
        {u"+2", true, true, 2},            {u"-3", true, true, -3},          {u"-0", true, true, 0},
        {u"99999999999", true, false, 100000}, {u"-99999999999", true, true, -100000},
        {u"100000", true, false, 100000},  {u"100001", true, false, 100000},
        {u"", false, false, 0},            {u"+", false, false, 0},          {u"-", false, false, 0},
        {u"x1", false, false, 0},          {u"--1", false, false, 0},        {u"+ 1", false, false, 0},
        {u"\u0661", false, false, 0},
    };
    for (const auto& c : cases) {
        const auto v = ParseSize(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << Show(c.text);
        if (v && c.ok) {
            EXPECT_EQ(*v, (SizeValue{c.relative, c.number})) << Show(c.text);
        }
    }
}

TEST(HtmlMarkup, TagEnds) {
    constexpr size_t npos = std::u16string_view::npos;
    const struct {
        std::u16string_view text;
        size_t open;
        size_t end;
    } cases[] = {
        {u"<b>", 0, 2},
        {u"x<b>y", 1, 3},
        {u"<b", 0, npos},
        {u"<a href=\"a>b\">", 0, 13},
        {u"<a href='a>b'>", 0, 13},
        {u"<a href = \"a>b\">", 0, 15},
        {u"<a title=\"it's\">", 0, 15},   // the other quote inside a value
        {u"<b>don't</b>", 0, 2},
        {u"<b don't>", 0, 8},             // a quote not after '=' is an ordinary character
        {u"<b x'y>z'>", 0, 6},
        {u"<a href='x>y", 0, 10},         // never closed: the first '>' counts
        {u"<a href='x", 0, npos},
        {u"<a href=\"x\" b>", 0, 13},
    };
    for (const auto& c : cases) EXPECT_EQ(FindTagEnd(c.text, c.open), c.end) << Show(c.text);
}

TEST(HtmlMarkup, TagsAndAttributes) {
    using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;
    const struct {
        std::u16string_view inside;
        std::u16string name;
        bool closing;
        Attributes attributes;
    } cases[] = {
        {u"b", u"b", false, {}},
        {u"/B", u"b", true, {}},
        {u"br/", u"br", false, {}},
        {u"BR /", u"br", false, {}},
        {u"h1 x", u"h1", false, {{u"x", u""}}},
        {u"FONT Color=#FF0000 SIZE='12' face=\"Tahoma Bold\"", u"font", false,
         {{u"color", u"#FF0000"}, {u"size", u"12"}, {u"face", u"Tahoma Bold"}}},
        {u"fontsize=\"20\"", u"fontsize", false, {{u"fontsize", u"20"}}},  // a value of the tag itself
        {u"img src = \"idx:3\"   align=top", u"img", false, {{u"src", u"idx:3"}, {u"align", u"top"}}},
        {u"p align", u"p", false, {{u"align", u""}}},
        {u"p align=", u"p", false, {{u"align", u""}}},
        {u"a href=\"x", u"a", false, {{u"href", u"x"}}},                   // a quote never closed
        {u"a href=\"x\"y=1", u"a", false, {{u"href", u"x"}, {u"y", u"1"}}},
        {u"a href='\"q\"'", u"a", false, {{u"href", u"\"q\""}}},
        {u"a href=x/y", u"a", false, {{u"href", u"x/y"}}},                  // '/' inside a bare value
        {u"", u"", false, {}},
        {u"/", u"", true, {}},
    };
    for (const auto& c : cases) {
        const auto t = ParseTag(c.inside);
        ASSERT_TRUE(t.has_value()) << Show(c.inside);
        EXPECT_EQ(t->name, c.name) << Show(c.inside);
        EXPECT_EQ(t->closing, c.closing) << Show(c.inside);
        EXPECT_EQ(t->attributes, c.attributes) << Show(c.inside);
    }

    const auto t = ParseTag(u"font color=#111111 COLOR=#222222");
    ASSERT_TRUE(t.has_value());
    ASSERT_NE(t->Attribute(u"color"), nullptr);
    EXPECT_EQ(*t->Attribute(u"color"), u"#111111");
    EXPECT_EQ(t->Attribute(u"size"), nullptr);
    EXPECT_EQ(t->Attribute(u"COLOR"), nullptr);  // names are compared as stored: lower case
}

// ---------------------------------------------------------------------------------------------
// The document as a whole

TEST(HtmlMarkup, StylesAreSharedInOrderOfFirstUse) {
    const Document doc = ParseOk(u"a<b>b</b>c<b>d<i>e</i></b> f");
    ASSERT_EQ(doc.styles.size(), 3u);
    EXPECT_EQ(Describe(doc.styles[0]), "");
    EXPECT_EQ(Describe(doc.styles[1]), "b");
    EXPECT_EQ(Describe(doc.styles[2]), "bi");
    EXPECT_EQ(Join(Describe(doc)), "a b@b c d@b e@bi _ f");
}

TEST(HtmlMarkup, PlainTextOfTheDocument) {
    const struct {
        std::u16string_view html;
        std::u16string_view plain;
    } cases[] = {
        {u"", u""},
        {u"<b>bold</b> text", u"bold text"},
        {u"a<br>b", u"a\r\nb"},
        {u"a<br>", u"a"},                            // a final break adds no line
        {u"a<br><br>", u"a\r\n"},
        {u"<br>a", u"\r\na"},
        {u"<br>", u""},
        {u"<br><br>", u"\r\n"},
        {u"a<br><br>b", u"a\r\n\r\nb"},
        {u"x<p align=\"center\">y</p>z", u"x\r\ny\r\nz"},
        {u"<p>only</p>", u"only"},
        {u"<p></p><p>x</p><p></p>", u"x"},            // empty paragraphs make no lines
        {u"a<p><img src=\"idx:1\"></p>b", u"a\r\n\r\nb"},  // an image line is a line without text
        {u"<ind x=3><p>x", u"\r\nx"},
        {u"a&nbsp;b &amp; c", u"a\u00A0b & c"},
        {u"<a href=x>link</a> <b>and</b> <!--c-->more", u"link and more"},
    };
    for (const auto& c : cases) {
        const auto plain = PlainText(ParseOk(c.html));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(*plain, c.plain) << Show(c.html) << " gave " << Show(*plain);
    }
}

TEST(HtmlMarkup, ItemsJoinWordsOfOneLook) {
    const Document doc = ParseOk(
        u"a b<b>c d</b> e<br><p align=right><a href=\"h\">l k</a></p><img src=\"idx:4\" align=top><ind x=9>"
        u"<font color=#010203 size=+1 face=F>z</font>");
    const auto items = Items(doc);
    ASSERT_TRUE(items.has_value());
    using K = Item::Kind;
    const std::vector<K> kinds = {K::Text,           K::Text,           K::Text, K::LineBreak, K::ParagraphStart,
                                  K::Text,           K::ParagraphEnd,   K::Image, K::Indent,   K::Text};
    ASSERT_EQ(items->size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ((*items)[i].kind, kinds[i]) << i;
    EXPECT_EQ((*items)[0].text, u"a b");
    EXPECT_FALSE((*items)[0].bold);
    EXPECT_EQ((*items)[1].text, u"c d");
    EXPECT_TRUE((*items)[1].bold);
    EXPECT_EQ((*items)[2].text, u" e");
    EXPECT_EQ((*items)[4].align, Align::Right);
    EXPECT_EQ((*items)[5].text, u"l k");
    EXPECT_EQ((*items)[5].href, u"h");
    EXPECT_EQ((*items)[7].value, 4);
    EXPECT_EQ((*items)[7].imageAlign, ImageAlign::Top);
    EXPECT_EQ((*items)[8].value, 9);
    const Item& z = (*items)[9];
    EXPECT_EQ(z.text, u"z");
    EXPECT_TRUE(z.hasColor);
    EXPECT_EQ(z.color, 0x030201u);
    EXPECT_EQ(z.sizeDelta, 1);
    EXPECT_EQ(z.face, u"F");
}

TEST(HtmlMarkup, ItemsKeepLooksApart) {
    // Neighbouring text items are joined only when every part of their look is the same.
    const struct {
        std::u16string_view html;
        size_t items;
    } cases[] = {
        {u"a <b></b>b", 1},
        {u"a<i>b</i>", 2},
        {u"a<u>b</u>", 2},
        {u"a<font color=#000000>b</font>", 2},        // a colour, even black, is a different look
        {u"a<font size=8>b</font>", 2},
        {u"a<font size=+0>b</font>", 1},
        {u"a<font face=X>b</font>", 2},
        {u"<a href=x>a</a><a href=x>b</a>", 1},      // two links to the same place join
        {u"<a href=x>a</a><a href=y>b</a>", 2},
        {u"<a href=\"\">a</a>b", 1},                  // an empty href has nothing to tell apart
        {u"a<br>b", 3},
        {u"a<img src=idx:0>b", 3},
    };
    for (const auto& c : cases) {
        const auto items = Items(ParseOk(c.html));
        ASSERT_TRUE(items.has_value());
        EXPECT_EQ(items->size(), c.items) << Show(c.html);
    }
}

TEST(HtmlMarkup, DeepAndHostileInput) {
    std::u16string deep;
    for (int i = 0; i < 5000; ++i) deep += u"<b><font color=\"#010203\"><a href=\"x\">";
    deep += u"x";
    const Document doc = ParseOk(deep);
    EXPECT_EQ(Join(Describe(doc)), "x@b,c=030201,a=4999");
    EXPECT_EQ(doc.links.size(), 5000u);
    EXPECT_EQ(doc.styles.size(), 1u);

    const std::u16string_view hostile[] = {u"<<<>>>&&&;;;", u"<", u"&", u"<b", u"<font color=\"#FF0000",
                                           u"<a href='x>y", u"</>", u"<!---->", u"<br", u"<p align=",
                                           u"<img src=\"idx:99999999999999\">", u"&#", u"&#x", u"<!--",
                                           std::u16string_view(u"a\0b<\0>", 6)};
    for (const std::u16string_view h : hostile) {
        const auto d = Parse(h);
        ASSERT_TRUE(d.has_value()) << Show(h);
        for (const Piece& p : d->pieces) {
            EXPECT_GE(p.style, 0) << Show(h);
            EXPECT_LT(static_cast<size_t>(p.style), d->styles.size()) << Show(h);
        }
        EXPECT_TRUE(PlainText(*d).has_value());
        EXPECT_TRUE(Items(*d).has_value());
    }
}

TEST(HtmlMarkup, TagEndsFoundInOrderAsOneByOne) {
    // The finder the parser uses gives, for every '<' in turn, what FindTagEnd gives alone.
    const std::u16string_view texts[] = {
        u"<a <b x='>' <c>", u"<a x=\"<b>\" <c", u"<a=' <b=\" <c=' <d=\" > ' \" >", u"<a x='>  <b y=\">",
        u"<<<>>>", u"<a href='x>y <b>z", u"<a = 'q' <b = \"", u"no tag < here > <i x='",
    };
    for (const std::u16string_view t : texts) {
        TagEndFinder finder(t);
        for (size_t open = t.find(u'<'); open != std::u16string_view::npos; open = t.find(u'<', open + 1))
            EXPECT_EQ(finder.Find(open), FindTagEnd(t, open)) << Show(t) << " at " << open;
    }
}

TEST(HtmlMarkup, CraftedTextTakesLinearTime) {
    // Each shape repeated to about 1 MB and 4 MB of text (UTF-16): the time may grow about four
    // times, not sixteen.
    const struct {
        const char* what;
        std::u16string unit, tail;
        bool linkFirst;  // the text starts with a link whose href is an eighth of the text
    } cases[] = {
        {"'<' never closed", u"<a", u"", false},
        {"comments never closed", u"<!--", u"", false},
        {"'>' only inside a quoted value", u"<a ", u"x='>'", false},
        {"quoted values that never line up", u"<a=' <b=\" ", u">", false},
        {"'&' that starts no entity", u"&amp ", u"", false},
        {"a new link per word", u"<a href=x>w</a>", u"", false},
        {"closing size tags among font tags", u"<font></fontsize>", u"", false},
        {"many words in one long link", u"x ", u"", true},
        {"many styles in one long link", u"x<b>y</b>", u"", true},
    };
    auto make = [](const auto& c, size_t bytes) {
        std::u16string s;
        if (c.linkFirst) s = u"<a href=\"" + std::u16string(bytes / 16, u'h') + u"\">";
        while (s.size() * 2 < bytes) s += c.unit;
        return s + c.tail;
    };
    for (const auto& c : cases) {
        const std::u16string small = make(c, 1 << 20), large = make(c, 4 << 20);
        auto work = [](const std::u16string& text) {
            const auto doc = Parse(text);
            ASSERT_TRUE(doc.has_value());
            ASSERT_TRUE(Items(*doc).has_value());
            ASSERT_TRUE(PlainText(*doc).has_value());
        };
        const double t1 = pvtest::FastestSeconds([&] { work(small); }, 2);
        const double t4 = pvtest::FastestSeconds([&] { work(large); }, 2);
        EXPECT_TRUE(pvtest::GrowsLinearly(t1, t4)) << c.what << ": 1 MB " << t1 << " s, 4 MB " << t4 << " s";
    }
}

}  // namespace
