// The pure text helpers of the parsers: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/text_parse.h"

using namespace pv;

namespace {

// Each row gives what ParseInt32, ParseInt64 and ParseUInt64 must return for one text, with
// nullopt meaning rejection. The rows sit on the edges of each type: 2147483648 is one past the
// int32 maximum, so only ParseInt32 refuses it. Blanks around the number pass, and so does one
// sign. ParseUInt64 takes "-0" as 0 but refuses "-1". Inner blanks, a hex prefix, trailing letters
// and non-ASCII digits all fail.
TEST(TextParse, DecimalNumbers) {
    struct Case {
        const char16_t* text;
        std::optional<int32_t> i32;
        std::optional<int64_t> i64;
        std::optional<uint64_t> u64;
    } cases[] = {
        {u"0", 0, 0, 0u},
        {u" 42\t", 42, 42, 42u},
        {u"+7", 7, 7, 7u},
        {u"-0", 0, 0, 0u},
        {u"-1", -1, -1, std::nullopt},
        {u"2147483647", 2147483647, 2147483647LL, 2147483647u},
        {u"2147483648", std::nullopt, 2147483648LL, 2147483648u},
        {u"-2147483648", INT32_MIN, -2147483648LL, std::nullopt},
        {u"-2147483649", std::nullopt, -2147483649LL, std::nullopt},
        {u"9223372036854775807", std::nullopt, INT64_MAX, 9223372036854775807ULL},
        {u"9223372036854775808", std::nullopt, std::nullopt, 9223372036854775808ULL},
        {u"-9223372036854775808", std::nullopt, INT64_MIN, std::nullopt},
        {u"18446744073709551615", std::nullopt, std::nullopt, UINT64_MAX},
        {u"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {u"99999999999999999999999999", std::nullopt, std::nullopt, std::nullopt},
        {u"", std::nullopt, std::nullopt, std::nullopt},
        {u"  ", std::nullopt, std::nullopt, std::nullopt},
        {u"-", std::nullopt, std::nullopt, std::nullopt},
        {u"+-1", std::nullopt, std::nullopt, std::nullopt},
        {u"1 2", std::nullopt, std::nullopt, std::nullopt},
        {u"12a", std::nullopt, std::nullopt, std::nullopt},
        {u"0x10", std::nullopt, std::nullopt, std::nullopt},
        {u"\uFF11", std::nullopt, std::nullopt, std::nullopt},  // a full-width digit
    };
    for (const auto& c : cases) {
        const std::u16string t = c.text;
        // Narrows each unit to a char only to label failures; the checks themselves use the UTF-16
        // text.
        SCOPED_TRACE(std::string(t.begin(), t.end()));
        EXPECT_EQ(text::ParseInt32(c.text), c.i32);
        EXPECT_EQ(text::ParseInt64(c.text), c.i64);
        EXPECT_EQ(text::ParseUInt64(c.text), c.u64);
    }
}

TEST(TextParse, CaseAndBlanks) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } cases[] = {
        {u"Info", u"INFO", true},
        {u"caf\u00e9", u"CAF\u00c9", true},
        {u"\u00ff", u"\u0178", true},
        {u"\u00f7", u"\u00d7", false},  // division and multiplication signs are no letters
        {u"a", u"ab", false},
        {u"", u"", true},
        {u"[", u"{", false},
        {u"\u0131nfo", u"INFO", true},  // dotless i
        {u"\u017Fetup", u"SETUP", true},  // long s
        {u"\u0130", u"I", false},       // capital I with dot stays itself
    };
    for (const auto& c : cases) EXPECT_EQ(text::EqualsI(c.a, c.b), c.equal);
    // StartsWithI ignores case in the prefix, and a prefix longer than the text never matches.
    EXPECT_TRUE(text::StartsWithI(u"FileCount_X", u"filecount"));
    EXPECT_FALSE(text::StartsWithI(u"File", u"filecount"));
    // Trim strips spaces, tabs, CR, LF and control units such as 0x01 from both ends, but keeps
    // the blank inside.
    EXPECT_EQ(text::Trim(u" \t\x01 a b \r\n"), u"a b");
    EXPECT_EQ(text::Trim(u"   "), u"");
    EXPECT_EQ(text::FromAscii("Ab="), u"Ab=");
}

// Decoders that mark their work, so a case shows which one was used.
std::u16string MarkAnsi(std::string_view b) { return u"ansi:" + text::FromAscii(b); }
// Both decoders widen bytes one by one, so the expected text after the prefix shows exactly the
// bytes the decoder got, with or without the mark.
std::u16string MarkUtf8(std::string_view b) { return u"utf8:" + text::FromAscii(b); }

// DecodeFile picks the encoding by the byte order mark. It decodes UTF-16 itself, dropping an odd
// last byte, and passes the UTF-8 decoder only the bytes after the mark. A mark that is not
// accepted, an incomplete mark or no mark sends all bytes, mark included, to the ANSI decoder, so
// UTF-8 without a mark is not detected.
TEST(TextParse, FileBytesDecodeByTheirMark) {
    // As the cases show, the three flags accept the UTF-8, UTF-16LE and UTF-16BE marks in that
    // order: ini refuses only FE FF, utf8Only refuses FF FE as well, and ansiOnly refuses even EF
    // BB BF.
    const text::FileEncodings all{true, true, true}, ini{true, true, false}, utf8Only{true, false, false},
        ansiOnly{false, false, false};
    const struct {
        const char* what;
        std::string bytes;
        text::FileEncodings accepted;
        TextEncoding encoding;
        std::u16string text;
    } cases[] = {
        {"UTF-16LE", std::string("\xFF\xFE" "A\x00\xAC\x20\x3D\xD8\x00\xDE", 10), all, TextEncoding::Utf16Le,
         u"A\u20ac\U0001F600"},
        {"UTF-16LE, odd last byte", std::string("\xFF\xFE" "A\x00" "B", 5), ini, TextEncoding::Utf16Le, u"A"},
        {"UTF-16LE, mark only", std::string("\xFF\xFE", 2), ini, TextEncoding::Utf16Le, u""},
        {"UTF-16LE keeps NUL and line ends", std::string("\xFF\xFE" "a\x00\x00\x00\r\x00\n\x00", 10), ini,
         TextEncoding::Utf16Le, std::u16string(u"a\0\r\n", 4)},
        {"UTF-16BE", std::string("\xFE\xFF" "\x00" "A\x20\xAC", 6), all, TextEncoding::Utf16Be, u"A\u20ac"},
        {"UTF-16BE not taken: ANSI", std::string("\xFE\xFF" "A", 3), ini, TextEncoding::Ansi, u"ansi:\xFE\xFF" u"A"},
        {"UTF-16LE not taken: ANSI", std::string("\xFF\xFE" "A", 3), utf8Only, TextEncoding::Ansi,
         u"ansi:\xFF\xFE" u"A"},
        {"UTF-8 with mark", std::string("\xEF\xBB\xBF" "ab", 5), utf8Only, TextEncoding::Utf8Bom, u"utf8:ab"},
        {"UTF-8 mark not taken", std::string("\xEF\xBB\xBF" "ab", 5), ansiOnly, TextEncoding::Ansi,
         u"ansi:\xEF\xBB\xBF" u"ab"},
        {"half a UTF-8 mark", std::string("\xEF\xBB" "ab", 4), all, TextEncoding::Ansi, u"ansi:\xEF\xBB" u"ab"},
        {"UTF-8 without mark is ANSI", "caf\xC3\xA9", all, TextEncoding::Ansi, u"ansi:caf\xC3\xA9"},
        {"one byte", std::string("\xFF", 1), all, TextEncoding::Ansi, u"ansi:\xFF"},
        {"empty", std::string(), all, TextEncoding::Ansi, u"ansi:"},
    };
    for (const auto& c : cases) {
        const text::DecodedFile d = text::DecodeFile(c.bytes, MarkAnsi, MarkUtf8, c.accepted);
        EXPECT_EQ(d.encoding, c.encoding) << c.what;
        EXPECT_EQ(d.text, c.text) << c.what;
    }
    // Without decoders every byte stands for the unit of its number.
    EXPECT_EQ(text::DecodeFile("x\xE9", nullptr, nullptr).text, u"x\u00e9");
    // A missing decoder does not stop the mark check: the UTF-8 mark is still stripped, and the
    // lone byte 0xC3 is then widened to U+00C3 rather than decoded.
    EXPECT_EQ(text::DecodeFile("\xEF\xBB\xBF" "\xC3", nullptr, nullptr).text, u"\u00c3");
}

// EncodeUtf16 writes little-endian with a mark by default; the second argument picks the byte
// order, and a false third argument leaves the mark out.
TEST(TextParse, Utf16BytesRoundTrip) {
    const std::u16string text = u"A\u20ac\r\n\U0001F600";
    const std::string le = text::EncodeUtf16(text);
    // Fourteen bytes: two for the mark plus two for each of six units, since U+1F600 becomes a
    // surrogate pair, each unit written low byte first.
    EXPECT_EQ(le, std::string("\xFF\xFE" "A\x00\xAC\x20\r\x00\n\x00\x3D\xD8\x00\xDE", 14));
    EXPECT_EQ(text::EncodeUtf16(u"A", TextEncoding::Utf16Be), std::string("\xFE\xFF\x00" "A", 4));
    EXPECT_EQ(text::EncodeUtf16(u"A", TextEncoding::Utf16Le, false), std::string("A\x00", 2));
    for (const TextEncoding order : {TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        const text::DecodedFile back = text::DecodeFile(text::EncodeUtf16(text, order), nullptr, nullptr, {true, true, true});
        EXPECT_EQ(back.encoding, order);
        EXPECT_EQ(back.text, text);
    }
}

// Line breaks are found wherever they sit among the units looked at together, and only CR and LF
// are breaks (not units that merely hold their bytes, such as U+0D0A or U+0A00).
TEST(TextParse, LineBreaksAndLines) {
    // FindLineBreak returns the index of the first CR or LF at or after from, or the text length
    // if there is none. In the long row, units 0 to 8 are letters or units that merely hold a 0x0D
    // or 0x0A byte, so the LF at index 9 is the first break.
    struct Case {
        std::u16string text;
        size_t from, expected;
    } cases[] = {
        {u"abc", 0, 3},
        {u"abcdefgh\r", 0, 8},
        {u"abcdefg\nh", 0, 7},
        {u"a\rb", 0, 1},
        {u"a\rb\n", 2, 3},
        {u"\u0D0A\u0A00\u0D00\u000D", 0, 3},
        {u"\u0D0A\u0A00\u0D00\u010Dxyz\u0A0D\u0D0D\u000A", 0, 9},
        {u"", 0, 0},
        {u"ab", 2, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(text::FindLineBreak(c.text, c.from), c.expected) << c.from;
    // SplitLines takes CR LF as one break and a lone CR or LF as one break each, so the doubled CR
    // LF yields one empty line.
    EXPECT_EQ(text::SplitLines(u"one\r\ntwo\nthree\rfour five six seven\r\n\r\nlast"),
              (std::vector<std::u16string>{u"one", u"two", u"three", u"four five six seven", u"", u"last"}));
    EXPECT_EQ(text::SplitLines(u"a\r\n"), std::vector<std::u16string>{u"a"});
}

// SplitNonEmpty drops the empty pieces that leading, doubled and trailing separators would make,
// so separators alone or empty text give no parts.
TEST(TextParse, NonEmptyParts) {
    using Parts = std::vector<std::u16string_view>;
    struct Case {
        const char16_t* text;
        Parts parts;
    } cases[] = {
        {u"SOFTWARE\\Vendor\\App", {u"SOFTWARE", u"Vendor", u"App"}},
        {u"\\lead\\\\double\\trail\\", {u"lead", u"double", u"trail"}},
        {u"one", {u"one"}},
        {u"\\", {}},
        {u"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(text::SplitNonEmpty(c.text, u'\\'), c.parts);
}

}  // namespace
