// The raw logs' file lines, undo-file lines and the protocol text, without files: builds for
// Windows and natively.
#include <gtest/gtest.h>

#include <set>

#include "foundation/text_parse.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/raw_log_parse.h"

using namespace pv;
using namespace pv::rawlog;

namespace {

World FakeWorld(std::set<std::u16string> existing) {
    World w;
    w.toDrivePath = [](std::u16string_view device) -> std::u16string {
        const std::u16string_view vol = u"\\Device\\HarddiskVolume1\\";
        if (text::StartsWithI(device, vol)) return u"C:\\" + std::u16string(device.substr(vol.size()));
        return {};
    };
    w.fileExists = [existing = std::move(existing)](std::u16string_view p) {
        return existing.count(text::Upper(p)) > 0;
    };
    w.rawLogsFolderUpper = u"C:\\DATA\\RAWLOGS";
    return w;
}

TEST(RawLog, FilesAddedChangedAndDropped) {
    const std::vector<std::u16string> lines = {
        u"C:\\App\\a.exe",
        u"C:\\APP\\A.EXE",             // the same file again
        u"*C:\\Windows\\shared.ini",   // existed before the setup wrote it
        u"C:\\Windows\\shared.ini",
        u"C:\\App\\gone.tmp",          // deleted again before the evaluation
        u"+C:\\App\\ignored.txt",
        u"-C:\\App\\ignored2.txt",
        u"[123456C:\\App\\b.dll",     // a prefix of seven characters
        u"C:\\Data\\RawLogs\\100\\log.txt",
        u"C:\\System Volume Information\\x",
        u"",
    };
    const FileResult r = EvaluateFileLines(
        lines, FakeWorld({u"C:\\APP\\A.EXE", u"C:\\WINDOWS\\SHARED.INI", u"C:\\APP\\B.DLL", u"C:\\APP\\IGNORED.TXT",
                          u"C:\\DATA\\RAWLOGS\\100\\LOG.TXT", u"C:\\SYSTEM VOLUME INFORMATION\\X"}));
    EXPECT_EQ(r.added, (std::vector<std::u16string>{u"C:\\App\\a.exe", u"C:\\App\\b.dll"}));
    EXPECT_EQ(r.changed, (std::vector<std::u16string>{u"C:\\Windows\\shared.ini"}));
    EXPECT_TRUE(r.replaceOnReboot.empty());
}

TEST(RawLog, FolderRenameAppliesToEarlierAndLaterLines) {
    const std::vector<std::u16string> lines = {
        u"C:\\Temp\\inst\\a.dll",
        u"<#\\Device\\HarddiskVolume1\\Temp\\inst",
        u"[00000]>>\\Device\\HarddiskVolume1\\App",
        u"c:\\temp\\INST\\b.dll",
        u"C:\\Temp\\installer.log",  // only whole folder steps are renamed
    };
    const FileResult r =
        EvaluateFileLines(lines, FakeWorld({u"C:\\APP\\A.DLL", u"C:\\APP\\B.DLL", u"C:\\TEMP\\INSTALLER.LOG"}));
    EXPECT_EQ(r.added, (std::vector<std::u16string>{u"C:\\App\\a.dll", u"C:\\App\\b.dll", u"C:\\Temp\\installer.log"}));
    ASSERT_EQ(r.renamedFolders.size(), 1u);
}

TEST(RawLog, FileMovesAndBrokenPairs) {
    const std::vector<std::u16string> lines = {
        u"<-\\Device\\HarddiskVolume1\\App\\new.dll.tmp",
        u"->\\Device\\HarddiskVolume1\\App\\new.dll",
        u"<-\\Device\\HarddiskVolume9\\x",  // a device no drive holds
        u"->\\Device\\HarddiskVolume9\\y",
        u"<#\\Device\\HarddiskVolume1\\A",  // unknown target: the pair is dropped, nothing renamed
        u"->\\Device\\HarddiskVolume7\\B",
        u"<-\\Device\\HarddiskVolume1\\last",  // a last line without its partner
    };
    const FileResult r = EvaluateFileLines(lines, FakeWorld({u"C:\\APP\\NEW.DLL", u"C:\\APP\\NEW.DLL.TMP"}));
    EXPECT_EQ(r.added, (std::vector<std::u16string>{u"C:\\App\\new.dll"}));
    EXPECT_EQ(r.replaceOnReboot, (std::vector<std::u16string>{u"C:\\App\\new.dll.tmp"}));
    EXPECT_TRUE(r.renamedFolders.empty());
}

// The whole text of a joined log read as views gives what its lines give, whatever ends its lines.
TEST(RawLog, LogTextReadsAsItsLines) {
    const World w = FakeWorld({u"C:\\APP\\A.EXE", u"C:\\WINDOWS\\SHARED.INI", u"C:\\APP\\NEW.DLL", u"C:\\APP\\NEW.DLL.TMP",
                               u"C:\\APP\\B.DLL"});
    const std::u16string texts[] = {
        u"C:\\App\\a.exe\r\n*C:\\Windows\\shared.ini\r\nC:\\APP\\A.EXE\r\n",
        u"\xFEFF" u"C:\\App\\a.exe\nC:\\Windows\\shared.ini\r*C:\\Windows\\shared.ini",  // the mark, LF and lone CR
        u"<-\\Device\\HarddiskVolume1\\App\\new.dll.tmp\r\n->\\Device\\HarddiskVolume1\\App\\new.dll\r\n"
        u"<#\\Device\\HarddiskVolume1\\Temp\r\n[00000]>>\\Device\\HarddiskVolume1\\App\r\nc:\\temp\\b.dll\r\n",
        u"",
        u"<-\\Device\\HarddiskVolume1\\App\\new.dll.tmp",
    };
    for (const auto& t : texts) {
        const std::u16string_view body = !t.empty() && t[0] == 0xFEFF ? std::u16string_view(t).substr(1) : std::u16string_view(t);
        const FileResult a = EvaluateFileText(t, w), b = EvaluateFileLines(text::SplitLines(body), w);
        EXPECT_EQ(a.added, b.added);
        EXPECT_EQ(a.changed, b.changed);
        EXPECT_EQ(a.replaceOnReboot, b.replaceOnReboot);
        EXPECT_EQ(a.renamedFolders, b.renamedFolders);
    }
    EXPECT_EQ(EvaluateFileText(texts[1], w).changed, (std::vector<std::u16string>{u"C:\\Windows\\shared.ini"}));
    EXPECT_EQ(EvaluateFileText(texts[2], w).added, (std::vector<std::u16string>{u"C:\\App\\new.dll", u"C:\\App\\b.dll"}));
}

// Sorting ignores case and keeps the first of lines that differ only in case; lines that share a
// long beginning, or are prefixes of one another, sort as their whole text does.
TEST(RawLog, SortUniqueOrdersWholeLinesIgnoringCase) {
    struct Case {
        std::vector<std::u16string> in, out;
    } cases[] = {
        {{u"b", u"A", u"a", u"B", u"c"}, {u"A", u"b", u"c"}},
        {{u"MACHINE\\K\\\\*VAL*\\\\v10", u"MACHINE\\K\\\\*VAL*\\\\v9", u"MACHINE\\K\\\\*VAL*\\\\V1",
          u"MACHINE\\K\\Sub\\\\*VAL*\\\\", u"MACHINE\\K\\\\*VAL*\\\\", u"machine\\k\\\\*val*\\\\v9"},
         // "S" comes before the separator's backslash.
         {u"MACHINE\\K\\Sub\\\\*VAL*\\\\", u"MACHINE\\K\\\\*VAL*\\\\", u"MACHINE\\K\\\\*VAL*\\\\V1",
          u"MACHINE\\K\\\\*VAL*\\\\v10", u"MACHINE\\K\\\\*VAL*\\\\v9"}},
        {{u"C:\\App\\x", u"C:\\App", u"C:\\App\\", u"C:\\app"}, {u"C:\\App", u"C:\\App\\", u"C:\\App\\x"}},
        {{u"\u00e9t\u00e9", u"\u00c9T\u00c9", u"ete"}, {u"ete", u"\u00e9t\u00e9"}},
        // Lines that agree in their first four units after what all share, are shorter than four,
        // hold units above U+7FFF, or a zero.
        {{u"PFX\\abcd2", u"PFX\\abcd1", u"pfx\\ABCD1x", u"PFX\\ab", u"pfx\\ABCD1"},
         {u"PFX\\ab", u"PFX\\abcd1", u"pfx\\ABCD1x", u"PFX\\abcd2"}},
        {{u"x\uFFFF", u"abcdZ", u"x\u0100", u"abc", u"abcdA", u"ABCDa"}, {u"abc", u"abcdA", u"abcdZ", u"x\u0100", u"x\uFFFF"}},
        {{std::u16string(u"A\0", 2), u"A"}, {u"A", std::u16string(u"A\0", 2)}},
        {{}, {}},
    };
    for (auto& c : cases) {
        SortUnique(c.in);
        EXPECT_EQ(c.in, c.out);
        SortUnique(c.in);  // sorted already: stays as it is
        EXPECT_EQ(c.in, c.out);
    }
}

const char16_t kUndo[] =
    u"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool]\r\n"
    u"\"DisplayName\"=-\r\n\r\n"
    u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool\\New]\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tool]\r\n"
    u"@=\"x\"\r\n\r\n"
    u"[HKEY_USERS\\S-1\\Software\\Tool]\r\n"
    u"\"a\\\"b\\\\c\"=dword:00000001\r\n"
    u"\"bin\"=hex:01,02,\\\r\n"
    u"  03\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ToolSvc]\r\n"
    u"\"ImagePath\"=-\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\EventLog]\r\n"
    u"\"DisplayName\"=-\r\n\r\n"
    u"[HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\Other\\Parameters]\r\n"
    u"\"ImagePath\"=-\r\n\r\n"
    u"[HKEY_CLASSES_ROOT\\.tool]\r\n"
    u"\"unclosed=-\r\n";

TEST(RawLog, SplitRegUndoFile) {
    const auto lines = SplitRegUndoFile(kUndo);
    const std::vector<std::u16string> expected = {
        u"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool\\\\*VAL*\\\\DisplayName",
        u"MACHINE\\SOFTWARE\\Tool\\\\*VAL*\\\\",
        u"USER\\S-1\\Software\\Tool\\\\*VAL*\\\\a\"b\\c",
        u"USER\\S-1\\Software\\Tool\\\\*VAL*\\\\bin",
        u"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\ToolSvc\\\\*VAL*\\\\ImagePath",
        u"MACHINE\\SYSTEM\\ControlSet001\\Services\\EventLog\\\\*VAL*\\\\DisplayName",
        u"MACHINE\\SYSTEM\\ControlSet001\\Services\\Other\\Parameters\\\\*VAL*\\\\ImagePath",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(Services(lines), (std::vector<std::u16string>{u"TOOLSVC"}));
    const auto keys = UninstallKeys(lines);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].fullKey, u"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\TOOL");
    EXPECT_EQ(keys[0].root, u"HKEY_LOCAL_MACHINE");
    EXPECT_EQ(keys[0].key, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool");
    EXPECT_EQ(UninstallCandidates(kUndo),
              (std::vector<std::u16string>{u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool"}));
    // A value other than DisplayName in an uninstall key is no candidate.
    EXPECT_TRUE(UninstallCandidates(u"[HKEY_LOCAL_MACHINE\\S\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\T]\r\n"
                                    u"\"Publisher\"=-\r\n")
                    .empty());
    // One by one in order, each once regardless of case, until one is taken.
    const std::u16string three = u"[HKEY_LOCAL_MACHINE\\S\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\A]\r\n\"DisplayName\"=-\r\n"
                                 u"[HKEY_LOCAL_MACHINE\\S\\MICROSOFT\\Windows\\CurrentVersion\\Uninstall\\a]\r\n\"displayname\"=-\r\n"
                                 u"[HKEY_USERS\\U\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\C]\n\"DisplayName\"=\"c\"";
    std::vector<std::u16string> asked;
    EXPECT_FALSE(TakeUninstallCandidate(three, [&](const std::u16string& k) { asked.push_back(k); return false; }));
    EXPECT_EQ(asked, UninstallCandidates(three));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], u"HKEY_USERS\\U\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\C");
    asked.clear();
    EXPECT_TRUE(TakeUninstallCandidate(three, [&](const std::u16string& k) { asked.push_back(k); return true; }));
    EXPECT_EQ(asked.size(), 1u);
}

TEST(RawLog, ProtocolNames) {
    const struct {
        std::vector<std::u16string> keys, names;
        const char16_t* expected;
    } cases[] = {
        {{u"MACHINE\\S\\UNINSTALL\\{AB-12}"}, {u"Tool"}, u"{AB-12}"},
        {{u"MACHINE\\S\\UNINSTALL\\a:b*c?d\"e<f>g|h"}, {}, u"abcdefgh"},
        {{u"MACHINE\\S\\UNINSTALL\\..."}, {u"My Tool 1.0"}, u"My Tool 1.0"},
        {{}, {u"  Tool/2 "}, u"Tool2"},
        {{u"MACHINE\\S\\UNINSTALL\\con"}, {}, u"_con"},
        {{}, {u"?*"}, u""},
        {{}, {}, u""},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtocolName(c.keys, c.names), c.expected);
}

TEST(RawLog, ComposedProtocolReadsBack) {
    Protocol p;
    p.tookMs = 1500;
    p.totalBytes = 5000000000ull;
    p.installDate = u"20240131";
    p.displayNames = {u"Tool 1.0"};
    p.uninstallFullKeys = {u"MACHINE\\X\\UNINSTALL\\TOOL"};
    p.registry = {u"MACHINE\\b\\\\*VAL*\\\\v", u"MACHINE\\A\\\\*VAL*\\\\v", u"machine\\a\\\\*val*\\\\V"};
    p.filesAdded = {u"C:\\z.exe", u"C:\\a.dll", u"C:\\bad\r\nline"};
    p.filesChanged = {u"C:\\Windows\\shared.ini"};
    p.replaceOnReboot = {u"C:\\r.tmp"};
    const protocol::Lines lines = protocol::SplitProtocol(ComposeProtocol(p));
    EXPECT_TRUE(protocol::IsCurrent(lines));
    EXPECT_EQ(protocol::Integer(lines, u"Info", u"FileCount"), 2);
    EXPECT_EQ(protocol::Integer(lines, u"Info", u"FileCount_RenameOnReboot"), 1);
    EXPECT_EQ(protocol::Integer(lines, u"Info", u"FileCount_Changed"), 1);
    EXPECT_EQ(protocol::Integer(lines, u"Info", u"RegistryValues"), 2);
    EXPECT_EQ(protocol::Value(lines, u"Info", u"TotalBytes"), u"5000000000");
    EXPECT_EQ(protocol::Value(lines, u"Info", u"InstallDate"), u"20240131");
    EXPECT_EQ(protocol::Section(lines, u"Files_Added"), (protocol::Lines{u"C:\\a.dll", u"C:\\z.exe"}));
    EXPECT_EQ(protocol::Section(lines, u"Files_Changed"), (protocol::Lines{u"C:\\Windows\\shared.ini"}));
    EXPECT_EQ(protocol::Section(lines, u"Registry"),
              (protocol::Lines{u"MACHINE\\A\\\\*VAL*\\\\v", u"MACHINE\\b\\\\*VAL*\\\\v"}));
    EXPECT_EQ(protocol::Section(lines, u"ReplaceFilesOnReboot"), (protocol::Lines{u"C:\\r.tmp"}));
    EXPECT_TRUE(protocol::Section(lines, u"Services").empty());
}

// The stored bytes: ASCII as it is; only a piece with other units goes through the conversion.
TEST(RawLog, ComposedProtocolBytesNarrowOnlyWhatIsNotAscii) {
    Protocol p;
    p.installDate = u"20240131";
    p.registry = {u"MACHINE\\b\\\\*VAL*\\\\v", u"MACHINE\\A\\\\*VAL*\\\\v"};
    p.filesAdded = {u"C:\\z.exe", u"C:\\a.dll"};
    std::vector<std::u16string> asked;
    const auto narrow = [&asked](std::u16string_view piece) {
        asked.emplace_back(piece);
        return std::string("<") + std::to_string(piece.size()) + ">";
    };
    const std::u16string text = ComposeProtocol(p);
    EXPECT_EQ(ComposeProtocolBytes(p, narrow), std::string(text.begin(), text.end()));
    EXPECT_TRUE(asked.empty());
    p.filesChanged = {u"C:\\caf\u00e9.ini"};
    const std::string bytes = ComposeProtocolBytes(p, narrow);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"C:\\caf\u00e9.ini"}));
    EXPECT_NE(bytes.find("[Files_Changed]\r\n<11>\r\n"), std::string::npos);
}

}  // namespace
