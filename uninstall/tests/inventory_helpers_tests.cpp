/*
 * Checks the inventory's text helpers against tables of fixed inputs: command lines, icon
 * locations, date strings, display names, sizes, path lists, registry key lines and column
 * comparisons. Each table pairs an input with the expected result, and a loop feeds every case to
 * one helper. The failing input is streamed as narrow text so a failure names its own case. The
 * fixture runs DetectEnvironment once per suite before any case builds expected values from
 * SystemFolder or WindowsFolder. The plain InventoryText tests do not use the fixture.
 */
#include <gtest/gtest.h>

#include "foundation/registry.h"
#include "foundation/filetime.h"
#include "foundation/environment.h"
#include "uninstall/inventory.h"

using namespace pv;

namespace {

class InventoryHelpers : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so every fixture test sees the same detected
    // folders.
    static void SetUpTestSuite() { DetectEnvironment(); }
};

TEST_F(InventoryHelpers, ProgramFileOfACommandLine) {
    // Copied up front so the MsiExec case can expect the bare program name to resolve into the
    // system folder.
    const std::wstring sys = SystemFolder;
    // The %PV_APPS% case expands this process variable. The assert stops the test early, because
    // that case cannot pass without it.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_APPS", L"C:\\Apps"));
    struct {
        // The cases expect quotes stripped and arguments after the program file dropped. rundll32
        // yields its DLL argument rather than itself. Variables expand. A bare MsiExec resolves
        // into the system folder, and a name found nowhere comes back unchanged.
        std::wstring command, file;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\uninst.exe\" /S", L"C:\\Program Files\\App\\uninst.exe"},
        {L"\"C:\\A B\\u.exe\"", L"C:\\A B\\u.exe"},
        {L"C:\\Apps\\unins000.exe /SILENT", L"C:\\Apps\\unins000.exe"},
        {L"C:\\App\\app.exe -uninstall now", L"C:\\App\\app.exe"},
        {L"  rundll32.exe C:\\X\\y.dll,Entry 5", L"C:\\X\\y.dll"},
        {L"RunDll32 C:\\X\\y.dll,Entry", L"C:\\X\\y.dll"},
        {L"C:\\Tools\\x.exe\\run.exe /x", L"C:\\Tools\\x.exe\\run.exe"},  // ".EXE\" is a folder name
        {L"C:\\App\\prog.com arg", L"C:\\App\\prog.com"},
        {L"%PV_APPS%\\Tool\\remove.exe /u", L"C:\\Apps\\Tool\\remove.exe"},
        {L"MsiExec.exe /I{11111111-2222-3333-4444-555555555555}", sys + L"\\MsiExec.exe"},
        {L"no-such-program-anywhere.exe", L"no-such-program-anywhere.exe"},
    };
    // The narrowing copy serves only the failure message.
    for (const auto& c : cases) EXPECT_EQ(Extract_FileFromCommandLine(c.command), c.file) << std::string(c.command.begin(), c.command.end());
}

TEST_F(InventoryHelpers, IconFileOfAnUninstallCommand) {
    const std::wstring sys = SystemFolder;
    struct {
        // Unlike the command-line cases, a .msi target is also kept as the icon file, and
        // %SystemRoot% expands into WindowsFolder.
        std::wstring command, file;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\uninst.exe\" /S", L"C:\\Program Files\\App\\uninst.exe"},
        {L"MsiExec.exe /X{11111111-2222-3333-4444-555555555555}", sys + L"\\MsiExec.exe"},
        {L"C:\\App\\u.exe -x", L"C:\\App\\u.exe"},
        {L"C:\\App\\u.exe remove all", L"C:\\App\\u.exe"},
        {L"C:\\Setup\\pkg.msi -uninstall", L"C:\\Setup\\pkg.msi"},
        {L"%SystemRoot%\\unins.exe", WindowsFolder + L"\\unins.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Extract_IconFileFromUninstallString(c.command), c.file) << std::string(c.command.begin(), c.command.end());
}

TEST(InventoryText, IconLocations) {
    // The cases of the text are in command_line_parse_tests.cpp; here the reader reaches them.
    std::wstring file;
    // Starts at 99 so a helper that left the index untouched would fail the check below.
    int32_t index = 99;
    // A quoted file, a comma and a negative number: the quotes go and the sign of the index stays.
    Split_IconLocation(L"\"C:\\A\\b.exe\",-101", file, index);
    EXPECT_EQ(file, L"C:\\A\\b.exe");
    EXPECT_EQ(index, -101);
}

TEST(InventoryText, InstallDates) {
    // A date is accepted as YYYYMMDD or as two-digit-year slashes, with years taken as 20YY
    // (12/31/99 gives 2099). Impossible dates such as 02/29/19 or month 13 give 0. The packed ymd
    // is split for EncodeDate: 20190315/10000 = 2019, 20190315/100%100 = 3, 20190315%100 = 15.
    struct {
        const wchar_t* text;
        int ymd;  // 0 = no date
    } cases[] = {
        {L"20190315", 20190315}, {L"03/15/19", 20190315}, {L"15/03/19", 20190315},  // DD/MM/YY when MM/DD/YY fails
        {L"12/31/99", 20991231}, {L"02/29/20", 20200229}, {L"02/29/19", 0},        {L"20191340", 0},
        {L"2019-3-1", 0},        {L"1/2/2019", 0},        {L"2019031", 0},         {L"", 0},
        {L"abcdefgh", 0},
    };
    for (const auto& c : cases) {
        const double d = ParseInstallDate(c.text);
        if (c.ymd == 0) {
            // 0.0 is the helper's result for any text it cannot read as a date.
            EXPECT_EQ(d, 0.0) << c.text;
        } else {
            EXPECT_EQ(d, EncodeDate(c.ymd / 10000, c.ymd / 100 % 100, c.ymd % 100).value()) << c.text;
        }
    }
}

TEST(InventoryText, VersionIndependentIdentity) {
    // The first dotted number is cut down to its integer part, so "7-Zip 9.20" becomes "7-Zip 9"
    // and all 9.x releases share one identity. A "v." before the number goes too, and text after
    // the version stays.
    struct {
        const wchar_t* name;
        const wchar_t* id;
    } cases[] = {
        {L"7-Zip 9.20", L"7-Zip 9"},
        {L"Tool v.2.1", L"Tool 2"},
        {L"Notepad++ 8.5.3 (64-bit)", L"Notepad++ 8 (64-bit)"},
        {L"Ab 1.2.3.4 x", L"Ab 1 x"},
        {L"App 2.0 and 2.0", L"App 2 and 2.0"},  // only the first occurrence
        {L"Foo. 1.5", L"Foo. 1"},                // a dot without digits is passed over
        {L"A.B tool 1.2", L"A.B tool 1.2"},      // first dot at position 2: never changed
        {L"1.5 x", L"1.5 x"},
        {L"12.5 x", L"12 x"},  // the span never reaches the first character
        {L"Version 10.", L"Version 10."},
        {L"No version", L"No version"},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildInternalID(c.name), c.id) << c.name;
}

TEST(InventoryText, SizeTexts) {
    // Starts as '.' and is overwritten with the user's decimal separator when GetLocaleInfoW
    // succeeds, so the expected texts follow the current locale.
    wchar_t sep[8] = L".";
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    // Replaces each dot in a fixed expected number with the first character of that separator.
    auto num = [&](const wchar_t* fixed) {
        std::wstring s = fixed;
        for (auto& c : s)
            if (c == L'.') c = sep[0];
        return s;
    };
    // Values below 1024 are whole KB, from 1024 they are MB with two decimals, and from 1048576
    // they are GB. 0 gives an empty text. For example, 1536/1024 = 1.5 gives "1.50 MB".
    // 1048575/1024 is about 1023.999, which rounds to "1024.00 MB" instead of moving up to GB.
    struct {
        uint32_t kb;
        std::wstring text;
    } cases[] = {
        {0, L""},
        {1, L"1 KB"},
        {1023, L"1023 KB"},
        {1024, num(L"1.00") + L" MB"},
        {1536, num(L"1.50") + L" MB"},
        {126413, num(L"123.50") + L" MB"},    // 123.45: four significant digits, then two decimals
        {1048575, num(L"1024.00") + L" MB"},
        {1048576, num(L"1.00") + L" GB"},
        {5242880, num(L"5.00") + L" GB"},
    };
    for (const auto& c : cases) {
        TTreeData_Uninstall d;
        d.SizeKB = c.kb;
        EXPECT_EQ(GetTextString_SizeKB(d), c.text) << c.kb;
    }
}

TEST(InventoryText, SearchPathList) {
    // The first case expands this variable as its last part.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_SOME_DIR", L"C:\\Some"));
    // The first case shows a doubled semicolon skipped, a trailing backslash trimmed and a
    // variable expanded. A blank path yields an empty list.
    struct {
        const wchar_t* path;
        std::vector<std::wstring> list;
    } cases[] = {
        {L"C:\\a;;C:\\b\\;%PV_SOME_DIR%", {L"C:\\a", L"C:\\b", L"C:\\Some"}},
        {L"C:\\a;;;C:\\b", {L"C:\\a"}},  // an empty part ends the list
        {L"C:\\a;x", {L"C:\\a"}},        // a rest of 2 characters or less ends it too
        {L"  ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(BuildSearchPathList(c.path), c.list) << c.path;
}

TEST(InventoryText, ProtocolKeysMatchOnlyWholeKeys) {
    // The key has no hive word while each line starts with "MACHINE\", so a match lies inside the
    // line. It counts only when a backslash or the line's end follows it, not more name characters
    // such as " BETA" or "BAR".
    const std::wstring key = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\FOO";
    const std::wstring base = L"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
    struct {
        std::wstring line;
        bool match;
    } cases[] = {
        {base + L"FOO", true},
        {base + L"FOO BETA", false},
        {base + L"FOOBAR", false},
        {base + L"FOO\\SUB", true},
        {base + L"FOO BETA;" + base + L"FOO", true},  // a later whole occurrence still counts
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ContainsKeyAtBoundary(c.line, key), c.match) << std::string(c.line.begin(), c.line.end());
}

TEST(InventoryText, CompareByColumn) {
    // Column 0 compares names without regard to case: "alpha" against "BETA" gives -1, while an
    // ordinal compare would put 'a' (97) after 'B' (66). Column 1 compares install dates (2 > 1
    // gives 1). Column 2 compares sizes unsigned, because 0x80000000 read as signed would be
    // negative. Column 3 compares the equal ratings.
    TTreeData_Uninstall a, b;
    a.DisplayName = L"alpha";
    b.DisplayName = L"BETA";
    a.InstallDate = 2;
    b.InstallDate = 1;
    a.SizeKB = 0x80000000u;  // compared unsigned
    b.SizeKB = 1;
    a.Community_Rating = 3.5f;
    b.Community_Rating = 3.5f;
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 0), -1);
    EXPECT_EQ(DefaultEvent_CompareNodes(b, a, 0), 1);
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 1), 1);
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 2), 1);
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 3), 0);
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 4), 0);
    // Names that differ only in case now compare equal.
    b.DisplayName = L"ALPHA";
    EXPECT_EQ(DefaultEvent_CompareNodes(a, b, 0), 0);
}

TEST_F(InventoryHelpers, ProgramFilesExpansionOnlyInThe64BitView) {
    // No trees are passed, since only the expansion method is called.
    TUninstallManager m(nullptr, nullptr);
    // The 64-bit program folder that the expansion substitutes, set directly so no real folder is
    // involved.
    m.ProgramDir_W6432 = L"D:\\PF64";
    {
        // Inside the 64-bit view, the %programfiles% token is replaced even behind a leading '@'
        // and in any case. A path without the token is returned as is.
        RegistryViewScope view(true);
        EXPECT_EQ(m.Expand_ProgramFiles_W6432(L"@%programfiles%\\X\\u.exe"), L"D:\\PF64\\X\\u.exe");
        EXPECT_EQ(m.Expand_ProgramFiles_W6432(L"C:\\X\\u.exe"), L"C:\\X\\u.exe");
        // With no folder known, the token stays as written.
        m.ProgramDir_W6432.clear();
        EXPECT_EQ(m.Expand_ProgramFiles_W6432(L"%ProgramFiles%\\u.exe"), L"%ProgramFiles%\\u.exe");
        m.ProgramDir_W6432 = L"D:\\PF64";
    }
    // Outside the 64-bit view the token is kept, even though a folder is set again.
    RegistryViewScope view(false);
    EXPECT_EQ(m.Expand_ProgramFiles_W6432(L"%ProgramFiles%\\u.exe"), L"%ProgramFiles%\\u.exe");
}

}  // namespace
