// The registry-file reader, without the registry: builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/reg_file_parse.h"

using namespace pv;
using regfile::Key;
using regfile::LineProblem;
using regfile::Problem;
using regfile::Root;
using regfile::Value;

namespace {

std::string Utf16File(std::u16string_view text) {
    std::string b("\xFF\xFE", 2);
    for (char16_t c : text) {
        b.push_back(static_cast<char>(c & 0xFF));
        b.push_back(static_cast<char>(c >> 8));
    }
    return b;
}

// A code page in which 0x80 is the euro sign and everything else stands for itself, so the tests
// see whether the reader decoded through it.
std::u16string Cp(std::string_view bytes) {
    std::u16string s;
    for (unsigned char c : bytes) s.push_back(c == 0x80 ? u'\u20AC' : c);
    return s;
}
// UTF-8 of the two-byte range only, enough for these texts.
std::u16string Utf8(std::string_view bytes) {
    std::u16string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0xC0 && i + 1 < bytes.size()) s.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (bytes[++i] & 0x3F)));
        else s.push_back(c);
    }
    return s;
}

std::vector<uint8_t> Units(std::u16string_view s, bool closingZero = true) {
    std::vector<uint8_t> b;
    for (char16_t c : s) b.push_back(static_cast<uint8_t>(c & 0xFF)), b.push_back(static_cast<uint8_t>(c >> 8));
    if (closingZero) b.push_back(0), b.push_back(0);
    return b;
}

Value Val(std::u16string name, uint32_t type, std::vector<uint8_t> data, size_t line) {
    Value v;
    v.name = std::move(name);
    v.type = type;
    v.data = std::move(data);
    v.line = line;
    return v;
}
Value Removed(std::u16string name, size_t line) {
    Value v;
    v.name = std::move(name);
    v.remove = true;
    v.line = line;
    return v;
}

TEST(RegFileParse, Utf16FileWithEveryKindOfValue) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App]\r\n"                     // 3
        u"\"Path\"=\"C:\\\\Program Files\\\\App \\\"quoted\\\"\"\r\n"         // 4
        u"@=\"default\"\r\n"                                                   // 5
        u"\"Count\"=dword:0000002a\r\n"                                        // 6
        u"\"Gone\"=-\r\n"                                                      // 7
        u"\"Back\\\\slash\"=hex(2):25,00,41,00,\\\r\n"                         // 8
        u"  25,00,00,00\r\n"                                                   //   continued
        u"\"Lines\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"                  // 10
        u"\"Big\"=hex(b):08,07,06,05,04,03,02,01\r\n"                          // 11
        u"\"Untyped\"=hex(0):07\r\n"                                           // 12
        u"\"Empty\"=hex:\r\n"                                                  // 13
        u"; a comment\r\n"
        u"[-HKEY_USERS\\S-1-5-21-1\\Software\\Vendor]\r\n"                     // 15
        u"\r\n"
        u"[hkey_classes_root\\.app]\r\n"                                       // 17
        u"@=-\r\n";                                                            // 18
    const auto f = regfile::ParseBytes(Utf16File(text), Cp, Utf8);
    EXPECT_EQ(f.format, regfile::Format::Regedit5);
    EXPECT_TRUE(f.problems.empty());
    ASSERT_EQ(f.keys.size(), 3u);

    EXPECT_EQ(f.keys[0].root, Root::LocalMachine);
    EXPECT_EQ(f.keys[0].path, u"SOFTWARE\\Vendor\\App");
    EXPECT_FALSE(f.keys[0].remove);
    EXPECT_EQ(f.keys[0].line, 3u);
    const std::vector<Value> values = {
        Val(u"Path", regfile::kTypeSz, Units(u"C:\\Program Files\\App \"quoted\""), 4),
        Val(u"", regfile::kTypeSz, Units(u"default"), 5),
        Val(u"Count", regfile::kTypeDword, {0x2a, 0, 0, 0}, 6),
        Removed(u"Gone", 7),
        Val(u"Back\\slash", regfile::kTypeExpandSz, Units(u"%A%"), 8),
        Val(u"Lines", regfile::kTypeMultiSz, Units(std::u16string(u"a\0b\0", 4)), 10),
        Val(u"Big", regfile::kTypeQword, {8, 7, 6, 5, 4, 3, 2, 1}, 11),
        Val(u"Untyped", regfile::kTypeNone, {7}, 12),
        Val(u"Empty", regfile::kTypeBinary, {}, 13),
    };
    ASSERT_EQ(f.keys[0].values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(f.keys[0].values[i], values[i]) << "value " << i;

    EXPECT_EQ(f.keys[1].root, Root::Users);
    EXPECT_EQ(f.keys[1].path, u"S-1-5-21-1\\Software\\Vendor");
    EXPECT_TRUE(f.keys[1].remove);
    EXPECT_TRUE(f.keys[1].values.empty());

    // Root names in any case; a deleted default value.
    EXPECT_EQ(f.keys[2].root, Root::ClassesRoot);
    EXPECT_EQ(f.keys[2].path, u".app");
    ASSERT_EQ(f.keys[2].values.size(), 1u);
    EXPECT_EQ(f.keys[2].values[0], Removed(u"", 18));
}

TEST(RegFileParse, OlderFormAndUtf8AreReadWithTheirOwnTextEncoding) {
    struct Case {
        const char* what;
        std::string bytes;
        regfile::Format format;
        std::u16string name, text, expand;
    } cases[] = {
        // REGEDIT4 in the code page: strings are ANSI, and so are the bytes of hex(2).
        {"REGEDIT4", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"Pr\xE4is\"=\"5 \x80\"\r\n"
                     "\"Exp\"=hex(2):25,80,25,00\r\n",
         regfile::Format::Regedit4, u"Pr\u00E4is", u"5 \u20AC", std::u16string(u"%\u20AC%\0", 4)},
        // UTF-8 with its mark (the undo files made from two snapshots): hex(2) stays UTF-16.
        {"UTF-8", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n"
                  "\"Pr\xC3\xA4is\"=\"5 \xC3\xBC\"\r\n\"Exp\"=hex(2):25,00,ac,20,25,00,00,00\r\n",
         regfile::Format::Regedit5, u"Pr\u00E4is", u"5 \u00FC", std::u16string(u"%\u20AC%\0", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto f = regfile::ParseBytes(c.bytes, Cp, Utf8);
        EXPECT_EQ(f.format, c.format);
        EXPECT_TRUE(f.problems.empty());
        ASSERT_EQ(f.keys.size(), 1u);
        ASSERT_EQ(f.keys[0].values.size(), 2u);
        EXPECT_EQ(f.keys[0].values[0].name, c.name);
        EXPECT_EQ(f.keys[0].values[0].data, Units(c.text));
        EXPECT_EQ(f.keys[0].values[1].type, regfile::kTypeExpandSz);
        EXPECT_EQ(f.keys[0].values[1].data, Units(c.expand, false));
    }
}

TEST(RegFileParse, AFileWithoutHeaderYieldsNothing) {
    for (const std::u16string& text : {std::u16string(u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=\"y\"\r\n"),
                                      std::u16string(u"Windows Registry Editor Version 4.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n"),
                                      std::u16string(u"\r\n\r\n")}) {
        const auto f = regfile::ParseText(text, nullptr);
        EXPECT_EQ(f.format, regfile::Format::Unknown);
        EXPECT_TRUE(f.keys.empty());
        ASSERT_EQ(f.problems.size(), 1u);
        EXPECT_EQ(f.problems[0].problem, Problem::NoHeader);
    }
}

TEST(RegFileParse, BadLinesAreReportedAndLeftOutWhileTheRestIsRead) {
    struct Case {
        const char16_t* line;
        Problem problem;
    } cases[] = {
        {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\A", Problem::BadKeyLine},
        {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\A]", Problem::BadKeyLine},
        {u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\]", Problem::BadKeyLine},
        {u"[HKLM\\SOFTWARE\\A]", Problem::UnknownRoot},
        {u"[HKEY_NOWHERE\\SOFTWARE\\A]", Problem::UnknownRoot},
        {u"\"open=\"x\"", Problem::BadName},          // the name's quote closes after "open="
        {u"\"name\"", Problem::BadName},              // no "="
        {u"\"na\\me\"=\"x\"", Problem::BadName},      // a backslash that escapes nothing
        {u"\"path\"=\"C:\\ab\"", Problem::BadData},   // the same in the data (regedit would drop it)
        {u"\"open\"=\"x", Problem::BadData},          // no closing quote
        {u"\"text\"=\"x\" trailing", Problem::BadData},
        {u"\"d\"=dword:123456789", Problem::BadData},  // more than eight digits
        {u"\"d\"=dword:12g4", Problem::BadData},
        {u"\"d\"=dword:", Problem::BadData},
        {u"\"b\"=hex:1,,2", Problem::BadData},
        {u"\"b\"=hex:123", Problem::BadData},
        {u"\"b\"=hex(zz):00", Problem::BadData},
        {u"\"b\"=hex(2)00", Problem::BadData},
        {u"\"q\"=qword:1", Problem::BadData},
        {u"#comment", Problem::UnknownLine},
        {u"garbage", Problem::UnknownLine},
    };
    for (const auto& c : cases) {
        const std::u16string bad = c.line;
        SCOPED_TRACE(std::string(bad.begin(), bad.end()));
        const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Good]\r\n" +
                                    bad + u"\r\n\"after\"=\"kept\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Next]\r\n@=\"n\"\r\n";
        const auto f = regfile::ParseText(text, nullptr);
        // A bad key line leaves its values without a key (and says so); any other bad line costs
        // only itself.
        const bool keyLine = bad[0] == u'[';
        std::vector<LineProblem> expected = {{4, c.problem, bad}};
        if (keyLine) expected.push_back({5, Problem::ValueOutsideKey, u"\"after\"=\"kept\""});
        EXPECT_EQ(f.problems, expected);
        ASSERT_EQ(f.keys.size(), 2u);
        EXPECT_EQ(f.keys[0].path, u"SOFTWARE\\Good");
        EXPECT_EQ(f.keys[0].values.size(), keyLine ? 0u : 1u);
        EXPECT_EQ(f.keys[1].path, u"SOFTWARE\\Next");
        ASSERT_EQ(f.keys[1].values.size(), 1u);
        EXPECT_EQ(f.keys[1].values[0].line, 7u);
    }
}

TEST(RegFileParse, ValuesWithoutAKeyOrBelowADeletedKeyAreReported) {
    const std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\"early\"=\"x\"\r\n"                                  // 2: before any key
        u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
        u"\"under\"=\"x\"\r\n"                                  // 4: below a deletion
        u"[HKEY_BOGUS\\A]\r\n"                                  // 5
        u"\"orphan\"=\"x\"\r\n"                                 // 6: its key was refused
        u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tail]\r\n"
        u"\"bytes\"=hex:01,02,\\\r\n";                          // 8: continued past the end
    const auto f = regfile::ParseText(text, nullptr);
    const std::vector<LineProblem> expected = {
        {2, Problem::ValueOutsideKey, u"\"early\"=\"x\""},
        {4, Problem::ValueUnderRemovedKey, u"\"under\"=\"x\""},
        {5, Problem::UnknownRoot, u"[HKEY_BOGUS\\A]"},
        {6, Problem::ValueOutsideKey, u"\"orphan\"=\"x\""},
        {8, Problem::UnfinishedLine, u"\"bytes\"=hex:01,02,"},
    };
    EXPECT_EQ(f.problems, expected);
    ASSERT_EQ(f.keys.size(), 2u);
    EXPECT_TRUE(f.keys[0].remove);
    EXPECT_TRUE(f.keys[0].values.empty());
    EXPECT_TRUE(f.keys[1].values.empty());
}

}  // namespace
