// Ini text without files: the encodings, the tidy reading, and the profile functions' lookup.
// Builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/ini_parse.h"
#include "foundation/tests/ini_profile_cases.h"

using namespace pv;

namespace {

// Puts the mark in front and widens each byte unchanged, so a test can see which decoder
// DecodeIniBytes chose and exactly which bytes it passed on.
std::u16string Marked(const char16_t* mark, std::string_view b) {
    std::u16string s = mark;
    for (unsigned char ch : b) s.push_back(ch);
    return s;
}
std::u16string MarkAnsi(std::string_view b) { return Marked(u"ansi:", b); }
std::u16string MarkUtf8(std::string_view b) { return Marked(u"utf8:", b); }

// FF FE makes the rest UTF-16 little-endian, and an odd last byte is dropped. EF BB BF sends the
// rest to the UTF-8 decoder without the mark. Anything else goes whole to the ANSI decoder, FE FF
// and empty input included.
TEST(IniParse, EncodingsByByteOrderMark) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {std::string("\xFF\xFE" "[\x00\xAC\x20", 6), u"[\u20ac"},
        {std::string("\xFF\xFE" "a\x00" "b", 5), u"a"},  // odd last byte
        {std::string("\xEF\xBB\xBF" "k=v", 6), u"utf8:k=v"},
        {std::string("\xFE\xFF" "\x00" "a", 4), std::u16string(u"ansi:\xFE\xFF\0a", 9)},  // no big-endian files
        {std::string("k=v"), u"ansi:k=v"},
        {std::string(), u"ansi:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::DecodeIniBytes(c.bytes, MarkAnsi, MarkUtf8), c.text) << c.bytes.size();
}

// ParseIniText keeps every section and entry in file order, repeats and case variants included. It
// drops ; lines, lines without =, lines whose name is empty after trimming, and lines before the
// first header.
TEST(IniParse, SectionsAndEntries) {
    using S = ini::Section;
    using V = std::vector<S>;
    struct Case {
        const char* what;
        std::u16string_view text;
        V sections;
    } cases[] = {
        {"plain", u"[Backup]\r\nModul=REG\r\nSavedKeys=3\r\n", V{S{u"Backup", {{u"Modul", u"REG"}, {u"SavedKeys", u"3"}}}}},
        {"blanks trimmed", u"  [ Backup ]  \r\n  Modul =  REG  \r\n", V{S{u"Backup", {{u"Modul", u"REG"}}}}},
        {"value with =", u"[F]\r\nTarget=C:\\a=b\r\n", V{S{u"F", {{u"Target", u"C:\\a=b"}}}}},
        {"empty value", u"[F]\r\nK=\r\n", V{S{u"F", {{u"K", u""}}}}},
        {"comments, no key, no =", u"[F]\r\n;K=1\r\n=1\r\n  = 2\r\nnoequals\r\n\r\n", V{S{u"F", {}}}},
        {"before any section", u"K=1\r\n[F]\r\n", V{S{u"F", {}}}},
        {"repeats come back", u"[F]\r\nK=1\r\nk=2\r\n[f]\r\nK=3\r\n",
         V{S{u"F", {{u"K", u"1"}, {u"k", u"2"}}}, S{u"f", {{u"K", u"3"}}}}},
        {"half header is an entry line", u"[F]\r\n[G=1\r\n", V{S{u"F", {{u"[G", u"1"}}}}},
        {"empty header", u"[]\r\nK=1\r\n", V{S{u"", {{u"K", u"1"}}}}},
        {"LF and CR endings", u"[F]\nA=1\rB=2", V{S{u"F", {{u"A", u"1"}, {u"B", u"2"}}}}},
        {"nothing", u"", V{}},
    };
    for (const auto& c : cases) EXPECT_EQ(ini::ParseIniText(c.text), c.sections) << c.what;
}

// Shown turns both sides into printable text, so an absent key and a wrong value read differently
// in the failure message.
TEST(IniProfile, FindsWhatTheProfileFunctionsFind) {
    for (const auto& c : initest::ProfileCases()) {
        const auto profile = ini::ProfileText::Parse(c.text);
        ASSERT_TRUE(profile) << c.what;
        for (const auto& q : c.queries) {
            const std::u16string* got = profile->Find(q.section, q.key);
            EXPECT_EQ(initest::Shown(got), initest::Shown(q.found)) << initest::Describe(c, q);
        }
    }
}

}  // namespace
