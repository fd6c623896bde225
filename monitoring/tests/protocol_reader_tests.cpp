/*
 * Checks the file layer over the protocol parser. The Read functions take a path, report success
 * as a bool or a count, and write through their out parameter. ProtocolText loads a file once and
 * answers IsCurrent from it. Every test writes its inputs into a pvtest::ScratchDir, so the inputs
 * are only files it made. The safety tests cover LocateProtocolFile, which sorts a path into the
 * log folder, the older version's folder or outside, and ProtocolPathGuard, which refuses lines
 * naming a protected folder or anything other than an absolute drive path.
 */
#include <gtest/gtest.h>

#include "monitoring/protocol_reader.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// The same protocol as the parser tests, stored as narrow bytes, so reading it exercises the file
// decoding as well.
const char kProtocol[] =
    "[Info]\r\n"
    "Protocolversion = 103\r\n"
    "Install took ms = 1500\r\n"
    "FileCount = 2\r\n"
    "FileCount_RenameOnReboot = 1\r\n"
    "TotalBytes = 5000000000\r\n"
    "RegistryValues = -4\r\n"
    "InstallDate = 20240131\r\n"
    "\r\n"
    "[DisplayNames]\r\n"
    "Tool 1.0\r\n"
    "\r\n"
    "[UninstallFullKeys]\r\n"
    "MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\TOOL\r\n"
    "\r\n"
    "[Files_Added]\r\n"
    "C:\\Tool\\a.exe\r\n"
    "C:\\Tool\\b.dll\r\n"
    "[files_added_not_this]\r\n"
    "C:\\x\r\n";

TEST(ProtocolReader, KeysSectionsAndNumbers) {
    pvtest::ScratchDir dir;
    // ASSERT stops here if the write fails, since every later read would then fail for an
    // unrelated reason.
    ASSERT_TRUE(dir.WriteFile(L"p.txt", kProtocol));
    const std::wstring f = dir / L"p.txt";

    // The cases of the text itself are in protocol_parse_tests.cpp; here the file reaches them.
    int32_t v = 0;
    EXPECT_TRUE(ReadProtocolInteger(f, L"Info", L"RegistryValues", v));
    EXPECT_EQ(v, -4);
    // A failed read returns false; what it leaves in v is not checked.
    EXPECT_FALSE(ReadProtocolInteger(f, L"Info", L"TotalBytes", v));
    uint32_t u = 0;
    EXPECT_TRUE(ReadProtocolCardinal(f, L"INFO", L"Install took ms", u));
    EXPECT_EQ(u, 1500u);
    EXPECT_FALSE(ReadProtocolCardinal(f, L"Info", L"TotalBytes", u));      // above 4294967295
    EXPECT_FALSE(ReadProtocolCardinal(f, L"Info", L"RegistryValues", u));  // negative

    // The vector starts non-empty to show that ReadProtocolSection appends to it and returns only
    // the number of lines it added.
    std::vector<std::wstring> lines{L"kept"};
    EXPECT_EQ(ReadProtocolSection(lines, f, L"files_added"), 2);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"kept", L"C:\\Tool\\a.exe", L"C:\\Tool\\b.dll"}));
    EXPECT_EQ(ReadProtocolSection(lines, f, L"Services"), 0);

    ProtocolText p;
    ASSERT_TRUE(p.Load(f));
    EXPECT_TRUE(p.IsCurrent());
}

// A missing file is an ordinary failure: false from the number reader and 0 lines from the section
// reader.
TEST(ProtocolReader, MissingFilesAndOldVersions) {
    pvtest::ScratchDir dir;
    int32_t v = 7;
    EXPECT_FALSE(ReadProtocolInteger(dir / L"missing.txt", L"Info", L"FileCount", v));
    std::vector<std::wstring> lines;
    EXPECT_EQ(ReadProtocolSection(lines, dir / L"missing.txt", L"Files_Added"), 0);

    ASSERT_TRUE(dir.WriteFile(L"old.txt", "[Info]\r\nProtocolversion = 102\r\n"));
    ASSERT_TRUE(dir.WriteFile(L"bad.txt", "[Info]\r\nProtocolversion = x\r\n"));
    ASSERT_TRUE(dir.WriteFile(L"lf.txt", "[Info]\nProtocolversion=200\n"));
    // One ProtocolText is reused, so each Load must replace the previous text; the LF file reading
    // as current again after bad.txt shows this.
    ProtocolText p;
    ASSERT_TRUE(p.Load(dir / L"old.txt"));
    EXPECT_FALSE(p.IsCurrent());
    ASSERT_TRUE(p.Load(dir / L"bad.txt"));
    EXPECT_FALSE(p.IsCurrent());
    ASSERT_TRUE(p.Load(dir / L"lf.txt"));
    EXPECT_TRUE(p.IsCurrent());
}

TEST(ProtocolReader, AnsiTextIsDecodedWithTheSystemCodePage) {
    pvtest::ScratchDir dir;
    // "Café" in the ANSI code page (1252 under the test bed).
    ASSERT_TRUE(dir.WriteFile(L"a.txt", std::string("[DisplayNames]\r\nCaf\xE9\r\n")));
    std::vector<std::wstring> lines;
    ASSERT_EQ(ReadProtocolSection(lines, dir / L"a.txt", L"DisplayNames"), 1);
    EXPECT_EQ(lines[0], L"Caf\u00e9");
}

}  // namespace

namespace {

// ---- where protocols come from and what their lines may name ---------------------------------

TEST(ProtocolSafety, ProtocolFilesOnlyDirectlyInTheLogFolders) {
    // logs stands for the protocol folder and legacy for an older version's folder. sub gives a
    // subfolder, and folder.txt gives a directory with a protocol-like name.
    pvtest::ScratchDir logs(L"logs"), legacy(L"legacy"), other(L"other");
    ASSERT_TRUE(logs.MakeDir(L"sub"));
    ASSERT_TRUE(logs.MakeDir(L"folder.txt"));
    // The bare folder name builds the forward-slash case and a sibling folder whose name only
    // begins with it. That sibling must count as outside, so a plain string prefix is not enough.
    // The forward-slash case also assumes the scratch folders sit under C:\pvtest.
    const std::wstring logsName = logs.path().substr(logs.path().rfind(L'\\') + 1);
    struct Case {
        std::wstring file;
        ProtocolLocation where;
    } cases[] = {
        {logs / L"p.txt", ProtocolLocation::Logs},
        {logs / L"p.reg", ProtocolLocation::Logs},
        {logs.path() + L"\\\\p.txt", ProtocolLocation::Logs},
        {L"c:/pvtest/" + logsName + L"/P.TXT", ProtocolLocation::Logs},
        {legacy / L"p.txt", ProtocolLocation::Legacy},
        {logs / L"sub\\p.txt", ProtocolLocation::Outside},         // below the folder
        {logs / L"sub\\..\\p.txt", ProtocolLocation::Logs},        // resolves into it
        {logs / L"..\\p.txt", ProtocolLocation::Outside},          // leaves it
        {logs / L"..\\" + logsName + L"x\\p.txt", ProtocolLocation::Outside},
        {other / L"p.txt", ProtocolLocation::Outside},
        {logs / L"p.exe", ProtocolLocation::Outside},              // not a protocol name
        {logs / L"folder.txt", ProtocolLocation::Outside},         // a folder
        {L"p.txt", ProtocolLocation::Outside},                     // relative
        {L"\\\\server\\share\\p.txt", ProtocolLocation::Outside},
        {L"\\\\?\\" + logs / L"p.txt", ProtocolLocation::Outside},
        {L"", ProtocolLocation::Outside},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocateProtocolFile(c.file, logs.path(), legacy.path()), c.where) << c.file;
    // Without an older version's folder nothing counts as in it.
    EXPECT_EQ(LocateProtocolFile(legacy / L"p.txt", logs.path(), L""), ProtocolLocation::Outside);
}

// Check trims blanks, accepts / as a separator, resolves .., drops trailing dots and separators,
// and compares without case. A line that then equals a listed folder or a drive root is
// ProtectedFolder; for example, C:\pvtest\.. becomes C:\. Paths below a listed folder are Ok and
// come back normalized with their case kept.
TEST(ProtocolSafety, LinesNamingProtectedFoldersAreRefused) {
    pvtest::ScratchDir dir(L"guard");
    const ProtocolPathGuard guard({L"C:\\windows", L"C:\\windows\\system32", L"C:\\Program Files\\",
                                   L"C:\\Program Files (x86)"});
    using V = ProtocolPathGuard::Verdict;
    struct Case {
        std::wstring line;
        V verdict;
        std::wstring normalized;
    } cases[] = {
        {L"C:\\Windows", V::ProtectedFolder},
        {L"c:\\WINDOWS\\", V::ProtectedFolder},
        {L"C:\\Windows.", V::ProtectedFolder},
        {L"  C:\\Windows\\System32  ", V::ProtectedFolder},
        {L"C:\\Windows\\System32\\drivers\\..", V::ProtectedFolder},
        {L"C:/Program Files", V::ProtectedFolder},
        {L"C:\\PROGRAM FILES (X86)\\", V::ProtectedFolder},
        {L"C:\\", V::ProtectedFolder},
        {L"d:", V::NotADrivePath},  // the current folder of drive D
        {L"D:\\", V::ProtectedFolder},
        {L"C:\\pvtest\\..", V::ProtectedFolder},
        {L"C:\\Windows\\System32\\app.dll", V::Ok, L"C:\\Windows\\System32\\app.dll"},
        {L"C:\\Program Files\\App\\app.exe", V::Ok, L"C:\\Program Files\\App\\app.exe"},
        {L"C:\\Program Files\\App\\..\\..\\x.txt", V::Ok, L"C:\\x.txt"},
        {L"C:/Program Files/App/", V::Ok, L"C:\\Program Files\\App"},
        {L"app\\file.txt", V::NotADrivePath},
        {L"\\\\server\\share\\file.txt", V::NotADrivePath},
        {L"\\\\?\\C:\\Windows", V::NotADrivePath},
        {L"\\Windows", V::NotADrivePath},
        {L"", V::NotADrivePath},
    };
    for (const auto& c : cases) {
        std::wstring n;
        // n is compared only for Ok verdicts; for refusals its contents are left unchecked.
        EXPECT_EQ(guard.Check(c.line, &n), c.verdict) << c.line;
        if (c.verdict == V::Ok) {
            EXPECT_EQ(n, c.normalized) << c.line;
        }
    }
}

}  // namespace
