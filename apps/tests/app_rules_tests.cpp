// The apps list's rules without the system: which package names reach a script and how, the
// scripts, the size text and the logo names. Builds for Windows and natively.
#include <gtest/gtest.h>

#include "apps/app_rules.h"

using namespace pv;
using namespace pv::apps;

// Letters, digits, ".", "_", "-" and "~" pass. Blanks, quotes (typographic ones too), shell and
// PowerShell metacharacters, line breaks, non-ASCII letters and path separators are refused, and
// so is the empty text. The limit is 127 units: 127 passes and 128 fails. The length is streamed
// so a failure shows which case broke without printing the text.
TEST(AppRules, PackageNamesAScriptMayCarry) {
    for (const char16_t* ok : {u"Microsoft.WindowsCalculator_10.2103.8.0_x64__8wekyb3d8bbwe",
                               u"Microsoft.Foo_1.0.0.0_neutral_~_8wekyb3d8bbwe", u"a", u"Contoso-App_1.0.0.0_x86__abc"})
        EXPECT_TRUE(IsSafePackageFullName(ok)) << std::u16string(ok).size();
    for (const char16_t* bad : {u"", u"a;Remove-Item C:\\", u"a$(calc)", u"a'b", u"a b", u"a`b", u"a\"b", u"a\u2019b",
                                u"a|b", u"a&b", u"a\r\nb", u"\u00e9", u"a/b", u"a\\b", u"a*b"})
        EXPECT_FALSE(IsSafePackageFullName(bad)) << std::u16string(bad).size();
    EXPECT_TRUE(IsSafePackageFullName(std::u16string(127, u'a')));
    EXPECT_FALSE(IsSafePackageFullName(std::u16string(128, u'a')));
}

// The full name is placed inside single quotes. The provisioned line matches the part before the
// first "_" with wildcards on both sides, so every version and architecture of that package is
// covered. The third flag adds seven lines to the one removal line.
TEST(AppRules, RemovalScript) {
    const std::u16string full = u"Contoso.Notes_1.0.0.0_x64__abcdefghjkmnp";
    auto lines = RemovalScriptLines(full, false, false, false);
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, std::vector<std::u16string>{u"Remove-AppxPackage '" + full + u"'"});
    lines = RemovalScriptLines(full, true, true, false);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0], u"Remove-AppxPackage -AllUsers '" + full + u"'");
    EXPECT_EQ((*lines)[1], u"Get-AppxProvisionedPackage -Online | Where-Object {$_.PackageName -like '*Contoso.Notes*'} | "
                           u"Remove-AppxProvisionedPackage -Online");
    // Without "_", or with a package name of 4 characters or without ".", no provisioned line.
    for (const char16_t* name : {u"Contoso.Notes", u"Co.n_1_x64__p", u"Contoso_1_x64__p"})
        EXPECT_EQ(RemovalScriptLines(name, false, true, false)->size(), 1u);
    EXPECT_EQ(RemovalScriptLines(full, false, false, true)->size(), 8u);  // the seven debug lines
    // Refused names give no script at all.
    EXPECT_FALSE(RemovalScriptLines(u"Contoso.Notes_1;Remove-Item -Recurse C:\\", true, true, false));
    EXPECT_FALSE(RemovalScriptLines(u"Contoso.$(calc)_1", false, false, false));
}

// Inside single quotes, PowerShell treats "$", backquotes and double quotes literally. Only single
// quotes, including the four typographic ones, are doubled. For a batch file, "%" is doubled,
// while a double quote or a line break refuses the path.
TEST(AppRules, QuotingForPowerShellAndBatch) {
    EXPECT_EQ(PowerShellQuote(u"C:\\Program Files\\P"), u"'C:\\Program Files\\P'");
    EXPECT_EQ(PowerShellQuote(u"C:\\O'Brien\\x"), u"'C:\\O''Brien\\x'");
    EXPECT_EQ(PowerShellQuote(u"a\u2018b\u2019c\u201Ad\u201Be"), u"'a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be'");
    EXPECT_EQ(PowerShellQuote(u"$(x) `y` \"z\""), u"'$(x) `y` \"z\"'");
    EXPECT_EQ(BatchQuotedPath(u"C:\\100%\\a&b"), u"C:\\100%%\\a&b");
    EXPECT_FALSE(BatchQuotedPath(u"C:\\a\"b"));
    EXPECT_FALSE(BatchQuotedPath(u"C:\\a\nb"));

    // The script's path is quoted twice: once for PowerShell (O''Neil) inside the command's double
    // quotes, and once for the batch file (100%%). The folder needs only the batch quoting.
    const auto bat = ScriptBatchLines(u"C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                      u"C:\\Tools\\O'Neil 100%\\temp_uninstall_app.ps1", u"C:\\Tools\\O'Neil 100%", true);
    ASSERT_TRUE(bat);
    EXPECT_EQ(*bat, (std::vector<std::u16string>{
                        u"@echo off",
                        u"cd /d \"C:\\Tools\\O'Neil 100%%\"",
                        u"\"C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -ExecutionPolicy "
                        u"Bypass -Command \"& 'C:\\Tools\\O''Neil 100%%\\temp_uninstall_app.ps1'\"",
                        u"pause"}));
    // The last argument adds "pause", giving four lines instead of three. An empty PowerShell path
    // gives no lines at all.
    EXPECT_EQ(ScriptBatchLines(u"p.exe", u"s.ps1", u"C:\\", false)->size(), 3u);
    EXPECT_FALSE(ScriptBatchLines(u"", u"s.ps1", u"C:\\", false));
}

// The package name is the text before the first "_", or empty without one. The community ID
// removes ";" and "=" from it and keeps the whole text when there is no "_". The unsafe check
// matches the folder's package name ignoring case, so a mere prefix such as "Microsoft.Stor" does
// not match.
TEST(AppRules, IdentitiesAndUnsafeComponents) {
    EXPECT_EQ(PackageNameOf(u"A.B_1_x64__p"), u"A.B");
    EXPECT_EQ(PackageNameOf(u"A.B"), u"");
    EXPECT_EQ(CommunityInternalID(u"A;B=C_1_x64__p"), u"ABC");
    EXPECT_EQ(CommunityInternalID(u"A.B"), u"A.B");
    EXPECT_TRUE(IsUnsafeToUninstall(u"C:\\Program Files\\WindowsApps\\microsoft.windowsstore_1_x64__8we"));
    EXPECT_TRUE(IsUnsafeToUninstall(u"C:\\x\\Microsoft.DesktopAppInstaller_1"));
    EXPECT_FALSE(IsUnsafeToUninstall(u"C:\\Program Files\\WindowsApps\\Microsoft.Stor_1"));
    EXPECT_FALSE(IsUnsafeToUninstall(u""));
}

// Below 1024 KB whole kilobytes are shown, then MB and GB with two decimals. At 1048575 KB the
// value rounds to "1024,00 MB" because GB starts only at 1048576. Zero gives empty text, and the
// separator is the one passed in.
TEST(AppRules, SizeText) {
    struct Case {
        uint32_t kb;
        const char16_t* text;
    } cases[] = {{0, u""},           {1, u"1 KB"},           {1023, u"1023 KB"},       {1024, u"1,00 MB"},
                 {1536, u"1,50 MB"}, {1048575, u"1024,00 MB"}, {1048576, u"1,00 GB"}, {0xFFFFFFFFu, u"4096,00 GB"}};
    for (const Case& c : cases) EXPECT_EQ(SizeKBText(c.kb, u','), c.text) << c.kb;
    EXPECT_EQ(SizeKBText(1024, u'.'), u"1.00 MB");
}

// The ".png" extension is matched ignoring case. The scale variants are inserted at the first "."
// of the file name and end in lowercase ".png". Other extensions give only the name itself. An
// "ms-resource:" prefix, in any case, turns into an indirect string when the full name has a "_";
// otherwise it is just removed.
TEST(AppRules, LogoNamesAndDescriptions) {
    EXPECT_EQ(LogoCandidates(u"C:\\p\\Assets\\Small.PNG"),
              (std::vector<std::u16string>{u"C:\\p\\Assets\\Small.PNG", u"C:\\p\\Assets\\Small.scale-100.png",
                                           u"C:\\p\\Assets\\Small.scale-200.png"}));
    EXPECT_EQ(LogoCandidates(u"C:\\p\\a.png.png"),
              (std::vector<std::u16string>{u"C:\\p\\a.png.png", u"C:\\p\\a.scale-100.png.png", u"C:\\p\\a.scale-200.png.png"}));
    EXPECT_EQ(LogoCandidates(u"C:\\p\\a.jpg"), std::vector<std::u16string>{u"C:\\p\\a.jpg"});
    EXPECT_EQ(IndirectDescription(u"A.B_1_x64__p", u"MS-Resource:Desc"), u"@{A.B_1_x64__p? ms-resource://A.B/resources/Desc}");
    EXPECT_EQ(IndirectDescription(u"AB", u"ms-resource:Desc"), u"Desc");
    EXPECT_EQ(IndirectDescription(u"A_1", u"plain"), u"plain");
}

// The last argument is the star's position. With 3 votes and a 3.5 rating, stars 3, 4 and 5 give
// 2, 1 and 0. With 2 votes, the own vote of 4 gives 4 up to the fourth star and 0 beyond it, and
// without an own vote even a 5.0 rating gives 0.
TEST(AppRules, Stars) {
    // Community rating with more than 2 votes; else the user's own vote; else empty.
    EXPECT_EQ(StarImage(3.5f, 3, 0, 3), 2);
    EXPECT_EQ(StarImage(3.5f, 3, 0, 4), 1);
    EXPECT_EQ(StarImage(3.5f, 3, 0, 5), 0);
    EXPECT_EQ(StarImage(3.5f, 2, 4, 4), 4);
    EXPECT_EQ(StarImage(3.5f, 2, 4, 5), 0);
    EXPECT_EQ(StarImage(5.0f, 2, 0, 1), 0);
}
