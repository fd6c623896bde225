// The StartUp Tuner's decisions on command lines, StartupApproved marks, rating lines and the
// online request, as tables of cases.
#include <gtest/gtest.h>

#include "startup/startup_rules.h"

using namespace pv::startup;

TEST(StartupRules, RundllCommandsNameTheirLibrary) {
    struct Case {
        std::u16string command, text;
        bool lookUp;
    } cases[] = {
        {u"RUNDLL32.EXE SHELL32.DLL,CONTROL_RUNDLL X", u"SHELL32.DLL", false},
        // A full program path: the library is what follows the program, not the 14th character on.
        {u"C:\\WINDOWS\\SYSTEM32\\RUNDLL32.EXE C:\\APP\\HOOK.DLL,START", u"C:\\APP\\HOOK.DLL", false},
        {u"\"C:\\WINDOWS\\SYSTEM32\\RUNDLL32.EXE\" \"C:\\PROGRAM FILES\\A B\\X.DLL\",RUN", u"C:\\PROGRAM FILES\\A B\\X.DLL", false},
        {u"RUNDLL32.EXE C:\\LIB.OCX,ENTRY", u"C:\\LIB.OCX", false},
        {u"RUNDLL32.EXE", u"", false},
        {u"  C:\\APP\\APP.EXE /MIN  ", u"C:\\APP\\APP.EXE /MIN", true},
        {u"", u"", true},
    };
    for (const auto& c : cases) {
        const RealFileText r = CutRundllCommand(c.command);
        EXPECT_EQ(r.text, c.text) << std::string(c.command.begin(), c.command.end());
        EXPECT_EQ(r.lookUp, c.lookUp);
    }
}

TEST(StartupRules, KeysNamesAndOwnEntries) {
    const auto keys = RunKeyList(false);
    ASSERT_EQ(keys.size(), 8u);
    EXPECT_EQ(keys[0], u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(keys[1], u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\not active");
    EXPECT_EQ(keys[7], u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce\\not active");
    EXPECT_EQ(RunKeyList(true)[2], u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunOnce");

    EXPECT_TRUE(IsNotActiveKey(u"SOFTWARE\\X\\Run\\NOT ACTIVE"));
    EXPECT_FALSE(IsNotActiveKey(u"SOFTWARE\\X\\Run\\not active2"));
    EXPECT_FALSE(IsNotActiveKey(u"not active"));  // no parent to move back to
    EXPECT_EQ(ParentKey(u"A\\Run\\not active"), u"A\\Run");

    EXPECT_EQ(ShortcutDisplayName(u"C:\\S\\Start Menu\\My.Tool.lnk"), u"My");
    EXPECT_EQ(ShortcutDisplayName(u"Tool"), u"Tool");

    EXPECT_TRUE(IsUntouchable(u"\"c:\\program files\\purvane\\guard.exe\" /x", u"C:\\PROGRAM FILES\\PURVANE"));
    EXPECT_FALSE(IsUntouchable(u"c:\\other\\guard.exe", u"C:\\PROGRAM FILES\\PURVANE"));
    EXPECT_FALSE(IsUntouchable(u"c:\\x.exe", u""));
}

TEST(StartupRules, ApprovedMarks) {
    using B = std::vector<uint8_t>;
    struct Case {
        uint32_t type;
        B data;
        bool disables;
    } cases[] = {
        {kRegBinary, B{2, 0, 0}, false}, {kRegBinary, B{3, 0}, true}, {kRegBinary, B{6, 0, 0, 0}, true},
        {kRegBinary, B{3}, false},        // too short to count
        {kRegBinary, B(100, 3), false},   // too long to count
        {kRegBinary, B(99, 3), true},     {4, B{3, 0, 0, 0}, false},  // not binary
    };
    for (const auto& c : cases) EXPECT_EQ(ApprovedDisables(c.type, c.data), c.disables) << c.data.size();

    // Switching off a valid mark keeps its length and the bytes after the first.
    const B stamped{2, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    auto off = ApprovedMarkAfter(true, kRegBinary, stamped, false);
    ASSERT_TRUE(off);
    B expect = stamped;
    expect[0] = 3;
    EXPECT_EQ(*off, expect);
    EXPECT_TRUE(ApprovedDisables(kRegBinary, *off));
    auto on = ApprovedMarkAfter(true, kRegBinary, *off, true);
    ASSERT_TRUE(on);
    EXPECT_EQ(*on, stamped);
    // No mark (or an invalid one): off writes 3 and eleven zeros, on writes nothing.
    EXPECT_EQ(*ApprovedMarkAfter(false, 0, {}, false), (B{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(*ApprovedMarkAfter(true, 1, B{2, 0}, false), (B{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(ApprovedMarkAfter(false, 0, {}, true));
    EXPECT_FALSE(ApprovedMarkAfter(true, kRegBinary, B{3}, true));
}

TEST(StartupRules, UnneededEntries) {
    struct Case {
        bool active, untouchable, exception;
        float average;
        int count;
        bool unneeded;
    } cases[] = {
        {true, false, false, 1.5f, 3, true},   {true, false, false, 1.5f, 2, false},
        {false, false, false, 1.5f, 3, false}, {true, true, false, 1.0f, 9, false},
        {true, false, true, 1.0f, 9, false},   {true, false, false, 1.6f, 9, false},  // 1.60000002 > 1.6
        {true, false, false, 1.59f, 9, true},  {true, false, false, 0.0f, 3, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUnneeded(c.active, c.untouchable, c.exception, c.average, c.count), c.unneeded)
            << c.average << " " << c.count;
}

TEST(StartupRules, RatingLinesAndMatches) {
    auto r = ParseRatingLine(u"ABCDEF0123;Acme Corp;tool.exe;A tool;12;1.25");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->company, u"Acme Corp");
    EXPECT_EQ(r->exeName, u"tool.exe");
    EXPECT_EQ(r->votes, 12);
    EXPECT_DOUBLE_EQ(r->average, 1.25);
    EXPECT_TRUE(RatingUsable(*r));

    for (const char16_t* bad : {u"no separators", u"a;b;c;d;e", u"a;b;c;d;x;1.0", u"a;b;c;d;3;1,5", u"a;b;c;d;3;"})
        EXPECT_FALSE(ParseRatingLine(bad)) << std::u16string(bad).size();
    EXPECT_FALSE(RatingUsable(*ParseRatingLine(u"m;c;e;d;2;3.0")));      // too few votes
    EXPECT_FALSE(RatingUsable(*ParseRatingLine(u"m;c;e;d;5;0.004")));    // rounds to 0
    EXPECT_TRUE(RatingUsable(*ParseRatingLine(u"m;c;e;d;5;0.005")));

    const RatingRecord rec = *ParseRatingLine(u"ABC;Acme;TOOL.EXE;d;5;2.0");
    struct Case {
        std::u16string md5, company, exe;
        bool match;
    } cases[] = {
        {u"", u"acme", u"tool.exe", true},
        {u"", u"acme", u"other.exe", false},
        {u"abc", u"", u"tool.exe", true},                  // by digest
        {u"abd", u"acme", u"tool.exe", false},             // a digest decides alone
        {u"0000000000000000", u"acme", u"tool.exe", true}, // the empty digest falls back to the company
        {u"", u"", u"tool.exe", false},                    // empty fields never match
    };
    for (const auto& c : cases) EXPECT_EQ(RatingMatches(rec, c.md5, c.company, c.exe), c.match);
}

TEST(StartupRules, OnlineRequestIsEncodedForTheAddress) {
    RatingRequest q;
    q.uniqueId = u"{1234}";
    q.version = u"9.00.00";
    q.language = u"de-DE";
    q.sysLanguage = u"de-de";
    q.partnerId = 7;
    q.os = u"10.0";
    q.exeName = u"tool.exe";
    q.company = u"";
    q.fileDesc = u"A\r\n&*Rating=5";  // a description cannot add a line of its own
    q.md5 = u"ABC";
    q.rating = 2;
    EXPECT_EQ(RatingRequestText(q),
              u"&*uniqueid={1234}\r\n&*Version=9.00.00\r\n&*Language=de-DE\r\n&*SysLanguage=de-de\r\n"
              u"&*PartnerID=7\r\n&*OS=10.0\r\n&*exe_name=tool.exe\r\n&*company=\r\n&*filedesc=A  &*Rating=5\r\n"
              u"&*md5=ABC&*Rating=2");
    q.company = u"Acme";
    EXPECT_EQ(RatingRequestText(q).find(u"md5"), std::u16string::npos);

    struct B64 {
        const char* in;
        const char* out;
    } b64[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
    for (const auto& c : b64) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    EXPECT_EQ(PercentEncode("a+b/c=d ~_.-\xe4"), "a%2Bb%2Fc%3Dd%20~_.-%E4");
    // "+", "/" and "=" of the Base64 text reach the server as themselves, not as blanks.
    EXPECT_EQ(RatingRequestUrl("https://r.example/", "\xfb\xff"), "https://r.example/startup/?encoded=%2B%2F8%3D");

    EXPECT_EQ(RatingAnswerCode(u" 200 \r\nmore"), 200);
    EXPECT_EQ(RatingAnswerCode(u"300"), 300);
    EXPECT_EQ(RatingAnswerCode(u"500\n"), 500);
    EXPECT_EQ(RatingAnswerCode(u"2000"), 0);
    EXPECT_EQ(RatingAnswerCode(u""), 0);
}

// The identity a vote names becomes a line of the ratings file that rates the same entry again:
// the service exports its fields joined by ";" with the votes and the average.
TEST(StartupRules, RatingIdentityComesBackAsALineThatMatchesTheEntry) {
    struct Case {
        std::u16string md5, company, exe, description, identity;
    };
    const Case cases[] = {
        {u"", u"Contoso Ltd", u"tray.exe", u"Tray helper", u"\tContoso Ltd\ttray.exe\tTray helper"},
        {u"0123456789ABCDEF0123456789ABCDEF", u"", u"agent.exe", u"", u"0123456789ABCDEF0123456789ABCDEF\t\tagent.exe\t"},
        // Separators of requests and of the file's lines become blanks; blanks at the ends go.
        {u"", u" A;B=C ", u"x\ty.exe", u"line\r\nbreak;", u"\tA B C\tx y.exe\tline  break"},
    };
    for (const Case& c : cases) {
        const std::u16string id = RatingIdentity(c.md5, c.company, c.exe, c.description);
        EXPECT_EQ(id, c.identity);
        std::u16string line = id;
        for (char16_t& ch : line)
            if (ch == u'\t') ch = u';';
        line += u";7;1.43";
        const auto record = ParseRatingLine(line);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->votes, 7);
        // Rated again by what the engine compares: the digest (or the company) and the file name.
        const std::u16string exe = c.exe == u"x\ty.exe" ? u"x y.exe" : c.exe;
        const std::u16string company = c.company == u" A;B=C " ? u"A B C" : c.company;
        EXPECT_TRUE(RatingMatches(*record, c.md5, company, exe));
    }
    // Without an executable name nothing is rated.
    EXPECT_EQ(RatingIdentity(u"ABC", u"Contoso", u"  ", u"d"), u"");
}
