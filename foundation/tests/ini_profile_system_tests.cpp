// The pure profile lookup against the system's own: every text of the shared table, written to
// a file in each encoding the profile functions read, must give GetPrivateProfileStringW and
// ini::ProfileText the same answer. The rules were measured this way under Wine; a case where
// Wine reads more than the lookup does is listed on its own with both answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/ini_parse.h"
#include "foundation/tests/ini_profile_cases.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

std::u16string Ansi(std::string_view b) { return ToU16(FromAnsi(b)); }
std::u16string Utf8(std::string_view b) { return ToU16(FromUtf8(b)); }

// Each file gets a name of its own: the system keeps files it read, and a file written again
// within one tick of its clock could be taken for the one it kept.
class ProfileFiles {
public:
    std::wstring Write(const std::string& bytes) {
        const std::wstring path = dir_ / (L"p" + std::to_wstring(++count_) + L".ini");
        EXPECT_TRUE(WriteFileAtomic(path, bytes)) << "cannot write " << FromWide(path);
        return path;
    }

private:
    static std::string FromWide(const std::wstring& s) { return std::string(s.begin(), s.end()); }
    pvtest::ScratchDir dir_{L"ini"};
    int count_ = 0;
};

std::optional<std::u16string> SystemText(const std::wstring& file, std::u16string_view section,
                                         std::u16string_view key) {
    static const wchar_t kAbsent[] = L"\x01\x02<absent>\x02\x01";
    std::vector<wchar_t> buf(1 << 17);
    const DWORD n = ::GetPrivateProfileStringW(FromU16(section).c_str(), FromU16(key).c_str(), kAbsent, buf.data(),
                                               static_cast<DWORD>(buf.size()), file.c_str());
    const std::wstring text(buf.data(), n);
    if (text == kAbsent) return std::nullopt;
    return ToU16(text);
}

std::optional<std::u16string> PureText(const std::string& bytes, std::u16string_view section, std::u16string_view key) {
    const auto profile = ini::ProfileText::Parse(ini::DecodeIniBytes(bytes, Ansi, Utf8));
    if (!profile) return std::nullopt;
    const std::u16string* text = profile->Find(section, key);
    if (!text) return std::nullopt;
    return *text;
}

std::string Shown(const std::optional<std::u16string>& s) { return s ? initest::Shown(*s) : initest::Shown(nullptr, 0); }

std::string Utf16File(std::u16string_view text) {
    std::string b = "\xFF\xFE";
    for (char16_t c : text) {
        b.push_back(static_cast<char>(c & 0xFF));
        b.push_back(static_cast<char>(c >> 8));
    }
    return b;
}

TEST(IniProfileSystem, TheTableIsWhatTheSystemFinds) {
    ProfileFiles files;
    for (const auto& c : initest::ProfileCases()) {
        struct Encoded {
            const char* name;
            std::string bytes;
        };
        std::vector<Encoded> encodings = {{"UTF-16", Utf16File(c.text)},
                                          {"UTF-8", "\xEF\xBB\xBF" + ToUtf8(FromU16(c.text))}};
        bool ascii = true;
        for (char16_t u : c.text) ascii = ascii && u < 0x80;
        if (ascii) encodings.push_back({"ANSI", std::string(c.text.begin(), c.text.end())});

        for (const auto& e : encodings) {
            const std::wstring file = files.Write(e.bytes);
            for (const auto& q : c.queries) {
                const std::string expected = initest::Shown(q.found);
                EXPECT_EQ(Shown(SystemText(file, q.section, q.key)), expected) << e.name << ", " << initest::Describe(c, q);
                EXPECT_EQ(Shown(PureText(e.bytes, q.section, q.key)), expected) << e.name << ", " << initest::Describe(c, q);
            }
        }
    }
}

TEST(IniProfileSystem, EncodingsAndOddBytesReadAlike) {
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string_view section, key;
    } cases[] = {
        {"UTF-8 mark, then the first header", "\xEF\xBB\xBF[S]\r\nA=\xE2\x82\xAC\r\n", u"S", u"A"},
        {"UTF-8 mark, bytes that are no UTF-8", "\xEF\xBB\xBF[S]\r\nB=\xFF\xC3\r\n", u"S", u"B"},
        {"no mark: the code page", "[S]\r\nA=\x80\xE9\xFF\r\n", u"S", u"A"},
        {"no mark: a code page name", "[\xC4]\r\nA=1\r\n", u"\u00C4", u"A"},
        {"UTF-16 without its mark is read as the code page", std::string("[\0S\0]\0\r\0\n\0A\0=\0" "1\0", 16), u"S",
         u"A"},
        {"a NUL byte", std::string("[S]\r\nA=x\0y\r\n", 12), u"S", u"A"},
        {"only a UTF-8 mark", "\xEF\xBB\xBF", u"S", u"A"},
        {"only a UTF-16 mark", "\xFF\xFE", u"S", u"A"},
        {"a long value", "[S]\r\nA=" + std::string(70000, 'x') + "\r\n", u"S", u"A"},
    };
    ProfileFiles files;
    for (const auto& c : cases) {
        const std::wstring file = files.Write(c.bytes);
        EXPECT_EQ(Shown(PureText(c.bytes, c.section, c.key)), Shown(SystemText(file, c.section, c.key))) << c.what;
    }
    // Some of them with what both give, so an agreement on a wrong decoding shows too.
    EXPECT_EQ(PureText(cases[0].bytes, u"S", u"A"), u"\u20AC");
    EXPECT_EQ(PureText(cases[1].bytes, u"S", u"B"), u"\uFFFD\uFFFD");
    EXPECT_EQ(PureText(cases[4].bytes, u"S", u"A"), std::nullopt);
    EXPECT_EQ(PureText(cases[5].bytes, u"S", u"A"), u"x");
    EXPECT_EQ(PureText(cases[8].bytes, u"S", u"A"), std::u16string(70000, u'x'));
}

// Where Wine's reader goes further than files are read here. Neither is what a skin author
// writes; the lookup keeps the decoding the backup information files have always had.
TEST(IniProfileSystem, WhereWineReadsMore) {
    ProfileFiles files;

    // A UTF-16 big-endian mark: Wine reads the file as UTF-16BE; here it is code page text, in
    // which the header does not stand at the start of its line.
    std::string bigEndian = "\xFE\xFF";
    for (char16_t c : std::u16string_view(u"[S]\r\nA=\u20AC\r\n")) {
        bigEndian.push_back(static_cast<char>(c >> 8));
        bigEndian.push_back(static_cast<char>(c & 0xFF));
    }
    EXPECT_EQ(SystemText(files.Write(bigEndian), u"S", u"A"), u"\u20AC");
    EXPECT_EQ(PureText(bigEndian, u"S", u"A"), std::nullopt);

    // UTF-16 of an odd length: the lone last byte is dropped here. Wine makes a character of it
    // together with the byte that follows the file in its memory (0 when measured), so only the
    // start of Wine's answer is certain.
    const std::string odd = Utf16File(u"[S]\r\nA=12") + "3";
    const std::optional<std::u16string> wine = SystemText(files.Write(odd), u"S", u"A");
    ASSERT_TRUE(wine);
    EXPECT_EQ(wine->substr(0, 2), u"12");
    EXPECT_EQ(PureText(odd, u"S", u"A"), u"12");
}

}  // namespace
