// The catalogue and index text, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/translation_parse.h"

using namespace pv;

namespace {

// Decoders that mark their work, so a case sees which one was used.
std::u16string Marked(const char16_t* mark, std::string_view b) {
    // Widens through unsigned char, so bytes from 0x80 up become U+0080 to U+00FF rather than
    // sign-extended units.
    std::u16string s = mark;
    for (unsigned char ch : b) s.push_back(ch);
    return s;
}
std::u16string MarkAnsi(std::string_view b) { return Marked(u"ansi:", b); }
std::u16string MarkUtf8(std::string_view b) { return Marked(u"utf8:", b); }

// DecodeText takes no flags, and every mark is taken here. As with DecodeFile, an odd last UTF-16
// byte is dropped, and a partial UTF-8 mark falls to the ANSI decoder with its bytes kept.
TEST(CatalogueParse, EncodingsByByteOrderMark) {
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::u16string text;
    } cases[] = {
        {std::string("\xFF\xFE" "A\x00\xAC\x20", 6), TextEncoding::Utf16Le, u"A\u20ac"},
        {std::string("\xFF\xFE" "A\x00" "B", 5), TextEncoding::Utf16Le, u"A"},  // odd last byte
        {std::string("\xFF\xFE", 2), TextEncoding::Utf16Le, u""},
        {std::string("\xFE\xFF" "\x00" "A\x20\xAC", 6), TextEncoding::Utf16Be, u"A\u20ac"},
        {std::string("\xEF\xBB\xBF" "ab", 5), TextEncoding::Utf8Bom, u"utf8:ab"},
        {std::string("\xEF\xBB" "ab", 4), TextEncoding::Ansi, u"ansi:\xEF\xBB" u"ab"},
        {std::string("ab"), TextEncoding::Ansi, u"ansi:ab"},
        {std::string(), TextEncoding::Ansi, u"ansi:"},
        {std::string("\xFF", 1), TextEncoding::Ansi, u"ansi:\xFF"},
    };
    for (const auto& c : cases) {
        const auto d = catalog::DecodeText(c.bytes, MarkAnsi, MarkUtf8);
        EXPECT_EQ(d.encoding, c.encoding) << c.bytes.size();
        EXPECT_EQ(d.text, c.text) << c.bytes.size();
    }
    // Without decoders the bytes stand for themselves.
    EXPECT_EQ(catalog::DecodeText("x\xE9", nullptr, nullptr).text, u"x\u00e9");
}

TEST(CatalogueParse, LinesNamesAndValues) {
    // Starts as Ansi, so the check below shows that CatalogueLines wrote the encoding it found.
    TextEncoding enc = TextEncoding::Ansi;
    // The mark plus the six units a, =, 1, CR, LF and b make 14 bytes; CR LF splits them into two
    // lines.
    const auto lines = catalog::CatalogueLines(std::string("\xFF\xFE" "a\x00=\x00" "1\x00\r\x00\n\x00" "b\x00", 14),
                                               MarkAnsi, MarkUtf8, &enc);
    EXPECT_EQ(enc, TextEncoding::Utf16Le);
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"a=1", u"b"}));

    struct Case {
        std::u16string_view line, name, value;
    } cases[] = {
        {u"Form.Label=Text", u"Form.Label", u"Text"},
        {u"Form.Label=a=b", u"Form.Label", u"a=b"},
        {u"Form.Label=", u"Form.Label", u""},
        {u"no value", u"no value", u""},
        {u"=x", u"", u"x"},
        {u"", u"", u""},
    };
    // LineName and LineValue split at the first '=' only; a line without one is all name, with an
    // empty value.
    for (const auto& c : cases) {
        EXPECT_EQ(catalog::LineName(c.line), c.name);
        EXPECT_EQ(catalog::LineValue(c.line), c.value);
    }
}

// %CRLF in any case becomes CR LF, while an incomplete mark and a lone percent stay as they are.
// In "%%CRLFF" the first percent stays literal, the next five units become CR LF, and the last F
// stays.
TEST(CatalogueParse, LineBreakMarks) {
    struct Case {
        std::u16string_view value, shown;
    } cases[] = {
        {u"Zeile 1%crlfZeile 2", u"Zeile 1\r\nZeile 2"},
        {u"%CRLF%CrLf", u"\r\n\r\n"},
        {u"%CRL", u"%CRL"},
        {u"%%CRLFF", u"%\r\nF"},
        {u"100%", u"100%"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog::ExpandLineBreaks(c.value), c.shown);
}

// ParseIndexValue splits kind, width and version at the first two commas. Only the exact
// upper-case kind HTML sets the first field. The width must be a whole int32, with blanks allowed,
// so x, an empty width and 99999999999 fail. The version is the rest of the text, commas included,
// and is empty when missing.
TEST(CatalogueParse, IndexEntries) {
    using E = catalog::IndexEntry;
    struct Case {
        std::u16string_view value;
        std::optional<E> entry;
    } cases[] = {
        {u"HTML,120,5.3", E{true, 120, u"5.3"}},
        {u"TEXT,0,", E{false, 0, u""}},
        {u"TEXT,-5,1,2", E{false, -5, u"1,2"}},
        {u"TEXT, 42 ", E{false, 42, u""}},  // no version
        {u"html,1,v", E{false, 1, u"v"}},   // the kind is upper case
        {u"HTML,x,1", std::nullopt},
        {u"HTML,,1", std::nullopt},
        {u"HTML", std::nullopt},
        {u"", std::nullopt},
        {u"TEXT,99999999999,1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog::ParseIndexValue(c.value), c.entry);
}

}  // namespace
