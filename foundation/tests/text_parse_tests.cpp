// The pure text helpers of the parsers: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/text_parse.h"

using namespace pv;

namespace {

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
    EXPECT_TRUE(text::StartsWithI(u"FileCount_X", u"filecount"));
    EXPECT_FALSE(text::StartsWithI(u"File", u"filecount"));
    EXPECT_EQ(text::Trim(u" \t\x01 a b \r\n"), u"a b");
    EXPECT_EQ(text::Trim(u"   "), u"");
    EXPECT_EQ(text::FromAscii("Ab="), u"Ab=");
}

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
