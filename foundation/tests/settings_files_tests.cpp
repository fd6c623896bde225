/*
 * Exercises the settings stores against real files and registry values. Covered are the guard
 * options file (its exact default bytes, formatting rules, parsing, which files count and what
 * missing values become), the SafeCookies list file, adding list entries, the proxy password kept
 * as a DPAPI-protected registry blob, and the check for dangerous file patterns. Tests work under
 * a pvtest::ScratchDir folder or a pvtest::ScratchKey registry key. Most tests save, then either
 * read the raw bytes back with FileBytes or load into a fresh object and compare. Save failures
 * are staged beforehand by a parameterized fixture, which then checks that both savers refuse and
 * leave prior contents as they were.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/handles.h"
#include "foundation/guard_options.h"
#include "foundation/proxy_password.h"
#include "foundation/settings_files.h"
#include "foundation/textfile.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Reads the whole file as raw bytes, so comparisons see the exact layout including CR LF. A read
// failure is only a non-fatal expectation, and the function then returns whatever ReadFileBytes
// left in the string.
std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(path, bytes)) << "cannot read the file";
    return bytes;
}

// Byte search used to prove a blob holds no clear text. An empty needle is refused up front
// because std::search matches an empty range at the start, which would make every blob "contain"
// it. A haystack shorter than the needle also returns false, e.g. 2 bytes searched for 3.
bool Contains(const std::vector<uint8_t>& haystack, const void* needle, size_t size) {
    if (size == 0 || haystack.size() < size) return false;
    const auto* n = static_cast<const uint8_t*>(needle);
    return std::search(haystack.begin(), haystack.end(), n, n + size) != haystack.end();
}

// The file a fresh installation writes.
const char kDefaultOptionsIni[] =
    "[Info]\r\n"
    "OptionsFileVersion = 101\r\n"
    "\r\n"
    "[RemoveThisFileNamesFromLogFiles]\r\n"
    "ie.exe\r\n"
    "iexplore.exe\r\n"
    "firefox.exe\r\n"
    "chrome.exe\r\n"
    "opera.exe\r\n"
    "notepad.exe\r\n"
    "wordpad.exe\r\n"
    "toolbars.example\\updater\\updater.exe\r\n"
    "\r\n"
    "[IgnoreThisSetupFileNames]\r\n"
    "*uninst*.exe\r\n"
    "*deinstall*.exe\r\n"
    "avast.setup\r\n"
    "plugins-setup.exe\r\n"
    "OneDriveSetup.exe\r\n"
    "\r\n"
    "[SetupFileNames]\r\n"
    "*setup*.exe\r\n"
    "*install*.exe\r\n"
    "appinst.exe\r\n"
    "asinstal.exe\r\n"
    "instalcd.exe\r\n"
    "tuavinst.exe\r\n"
    "wininst.exe\r\n"
    "winsetup.exe\r\n"
    "wsetup.exe\r\n"
    "wksbinst.exe\r\n"
    "wrar*.exe\r\n"
    "\r\n"
    "[Ressources]\r\n"
    "Setup\r\n"
    "Install\r\n"
    "Installation\r\n"
    "\r\n"
    "[ParentNames]\r\n"
    "explorer.exe\r\n"
    "ie.exe\r\n"
    "iexplore.exe\r\n"
    "firefox.exe\r\n"
    "chrome.exe\r\n"
    "opera.exe\r\n"
    "MicrosoftEdge.exe\r\n"
    "\r\n"
    "[Options]\r\n"
    "Flag_Guard_CheckParent=1\r\n"
    "Flag_Guard_Ressources_Description=1\r\n"
    "Flag_Guard_Ressources_ProductName=1\r\n"
    "Flag_Guard_Ressources_Comments=1\r\n"
    "Flag_Guard_MonitorUninstalls=1\r\n"
    "Flag_Guard_MonitorUninstalls_QuickScan=0\r\n"
    "MonitorUninstalls_Interval=15\r\n";

// ---- options.ini ---------------------------------------------------------------------------

TEST(GuardOptionsFile, DefaultsAreWrittenByteForByte) {
    // Compared in memory first, so a formatting mismatch is told apart from a problem in writing
    // the file.
    EXPECT_EQ(FormatGuardOptions(DefaultGuardOptions()), std::string(kDefaultOptionsIni));

    pvtest::ScratchDir dir(L"guard");
    const std::wstring path = GuardOptionsPath(dir.path());
    // The options file is always the folder joined with "\options.ini".
    EXPECT_EQ(path, dir.path() + L"\\options.ini");
    ASSERT_TRUE(SaveGuardOptions(path, DefaultGuardOptions()));
    // The file must hold exactly the formatted bytes, so the save adds nothing before or after
    // them.
    EXPECT_EQ(FileBytes(path), std::string(kDefaultOptionsIni));
}

// The counts 7 and 11 equal the lines under [ParentNames] and [SetupFileNames] in
// kDefaultOptionsIni, so the defaults and the file text describe the same lists.
TEST(GuardOptionsFile, DefaultValues) {
    const GuardOptions d = DefaultGuardOptions();
    EXPECT_TRUE(d.checkParent);
    EXPECT_TRUE(d.resourceDescription);
    EXPECT_TRUE(d.resourceProductName);
    EXPECT_TRUE(d.resourceComments);
    EXPECT_TRUE(d.monitorUninstalls);
    EXPECT_FALSE(d.monitorUninstallsQuickScan);
    EXPECT_EQ(d.monitorInterval, 15);
    EXPECT_EQ(d.parentNames.size(), 7u);
    EXPECT_EQ(d.setupNames.size(), 11u);
}

// Pins down formatting rules through the expected bytes. A section whose list is empty is left
// out, except [ParentNames], which is always written. The interval is clamped to 5..99999 on
// writing. [Info] always comes first and [Options] last.
TEST(GuardOptionsFile, LayoutOfOtherSettings) {
    // A default-constructed GuardOptions has empty lists. The expected bytes show its flags are 1
    // except quick scan, and the messy case shows its interval is 15.
    GuardOptions onlyParents;
    onlyParents.parentNames = {L"a.exe"};
    onlyParents.checkParent = false;
    onlyParents.resourceComments = false;
    onlyParents.monitorUninstallsQuickScan = true;
    // 99999 is the top of the written range, so it is kept as is.
    onlyParents.monitorInterval = 99999;

    GuardOptions messy;
    messy.removeFromLogs = {L"  spaced.exe  ", L"", L"   "};                 // trimmed; blanks dropped
    messy.ignoreSetupNames = {L"[looks like a section", L"two\r\nlines"};   // indented; cannot stand on a line
    // The expected bytes have no [SetupFileNames] section, so this entry is dropped rather than
    // indented, and with no entry left the section is omitted.
    messy.setupNames = {L"[Options]"};                                       // a header of the file
    messy.resourceWords = {L"Setup"};
    messy.parentNames = {L"p.exe"};

    GuardOptions tooShort = onlyParents;
    // Below the range the value is raised, not kept: -1 is written as 5. The case after it shows
    // 100000 lowered to 99999.
    tooShort.monitorInterval = -1;
    GuardOptions tooLong = onlyParents;
    tooLong.monitorInterval = 100000;

    // Shared [Options] block; each case appends its own interval line, since that is the value
    // that varies.
    const std::string flagsOnlyParents =
        "[Options]\r\n"
        "Flag_Guard_CheckParent=0\r\n"
        "Flag_Guard_Ressources_Description=1\r\n"
        "Flag_Guard_Ressources_ProductName=1\r\n"
        "Flag_Guard_Ressources_Comments=0\r\n"
        "Flag_Guard_MonitorUninstalls=1\r\n"
        "Flag_Guard_MonitorUninstalls_QuickScan=1\r\n";
    const std::string head = "[Info]\r\nOptionsFileVersion = 101\r\n\r\n";
    const std::string parentsA = "[ParentNames]\r\na.exe\r\n\r\n";
    GuardOptions noParents = onlyParents;  // the section is written all the same
    noParents.parentNames.clear();

    struct {
        const char* what;
        GuardOptions options;
        std::string bytes;
    } cases[] = {
        {"only parents", onlyParents, head + parentsA + flagsOnlyParents + "MonitorUninstalls_Interval=99999\r\n"},
        {"interval below range", tooShort, head + parentsA + flagsOnlyParents + "MonitorUninstalls_Interval=5\r\n"},
        {"interval above range", tooLong, head + parentsA + flagsOnlyParents + "MonitorUninstalls_Interval=99999\r\n"},
        {"no parents", noParents, head + "[ParentNames]\r\n\r\n" + flagsOnlyParents + "MonitorUninstalls_Interval=99999\r\n"},
        {"messy entries", messy,
         head + "[RemoveThisFileNamesFromLogFiles]\r\nspaced.exe\r\n\r\n" +
             "[IgnoreThisSetupFileNames]\r\n [looks like a section\r\n\r\n[Ressources]\r\nSetup\r\n\r\n" +
             "[ParentNames]\r\np.exe\r\n\r\n" +
             "[Options]\r\nFlag_Guard_CheckParent=1\r\nFlag_Guard_Ressources_Description=1\r\n"
             "Flag_Guard_Ressources_ProductName=1\r\nFlag_Guard_Ressources_Comments=1\r\n"
             "Flag_Guard_MonitorUninstalls=1\r\nFlag_Guard_MonitorUninstalls_QuickScan=0\r\n"
             "MonitorUninstalls_Interval=15\r\n"},
    };
    // The whole text is compared, so the section order and the blank line after each list are
    // checked along with the values.
    for (const auto& c : cases) EXPECT_EQ(FormatGuardOptions(c.options), c.bytes) << c.what;
}

// Every case is saved and loaded back into a separate object. A Loaded result plus equality shows
// each field survives the file, including clamped-range edges, empty lists and bracketed entries.
TEST(GuardOptionsFile, RoundTrip) {
    GuardOptions changed = DefaultGuardOptions();
    changed.checkParent = false;
    changed.resourceDescription = false;
    changed.resourceProductName = false;
    changed.resourceComments = false;
    changed.monitorUninstalls = false;
    changed.monitorUninstallsQuickScan = true;
    // 5 is the bottom of the written range, so it round-trips unchanged.
    changed.monitorInterval = 5;
    // An inner blank survives because trimming only touches the ends of an entry.
    changed.setupNames.push_back(L"my setup.exe");
    changed.resourceWords = {L"Einrichtung", L"Installationsprogramm"};

    GuardOptions sparse;  // four lists empty: their sections are absent and read back empty
    sparse.parentNames = {L"explorer.exe"};
    sparse.monitorInterval = 99999;

    GuardOptions accented = DefaultGuardOptions();  // system code page text
    accented.resourceWords = {L"Instalaci\u00f3n", L"Install\u00e9"};

    // Entries beginning with "[" are read as entries and written so; when they were all a list
    // had, or a list is empty, the file still counts and every option comes back.
    GuardOptions brackets = changed;
    brackets.parentNames = {L"[setup].exe"};
    brackets.setupNames = {L"[a].exe", L"b.exe", L"[c"};
    // Saving writes the [ParentNames] header even for an empty list, so this file still carries
    // the header the reader requires and loads.
    GuardOptions noParents = changed;
    noParents.parentNames.clear();

    struct {
        const char* what;
        GuardOptions options;
    } cases[] = {{"defaults", DefaultGuardOptions()}, {"changed", changed}, {"sparse", sparse},
                 {"accented", accented}, {"brackets", brackets}, {"no parents", noParents}};
    pvtest::ScratchDir dir(L"guard");
    const std::wstring path = GuardOptionsPath(dir.path());
    // All cases reuse one path, each save replacing the previous file.
    for (const auto& c : cases) {
        ASSERT_TRUE(SaveGuardOptions(path, c.options)) << c.what;
        GuardOptions read;  // starts from the defaults: the file must replace every value
        // A value no case saves, so equality proves the file overwrote it.
        read.monitorInterval = 1234;
        EXPECT_EQ(LoadGuardOptions(path, read), GuardFileState::Loaded) << c.what;
        EXPECT_EQ(read, c.options) << c.what;
    }
}

// A file counts only when [Info] holds OptionsFileVersion as a whole number of at least 101 and a
// [ParentNames] header exists. Section and key names match in any case, and blanks around "=" are
// optional. Otherwise the result is Ignored, e.g. "10x1" fails as not a number, and 100 fails as
// too low.
TEST(GuardOptionsFile, WhichFilesCount) {
    // Shared tail with a parent header and one flag, so most cases vary only the [Info] part.
    const std::wstring rest = L"\r\n[ParentNames]\r\nx.exe\r\n\r\n[Options]\r\nFlag_Guard_CheckParent=0\r\n";
    struct {
        const char* what;
        std::wstring text;
        GuardFileState state;
    } cases[] = {
        {"version 101", L"[Info]\r\nOptionsFileVersion = 101\r\n" + rest, GuardFileState::Loaded},
        {"no blanks", L"[Info]\r\nOptionsFileVersion=101\r\n" + rest, GuardFileState::Loaded},
        {"later version", L"[Info]\r\nOptionsFileVersion = 250\r\n" + rest, GuardFileState::Loaded},
        {"section names in other case", L"[INFO]\r\noptionsfileversion = 101\r\n" + rest, GuardFileState::Loaded},
        {"version 100", L"[Info]\r\nOptionsFileVersion = 100\r\n" + rest, GuardFileState::Ignored},
        {"version 99", L"[Info]\r\nOptionsFileVersion = 99\r\n" + rest, GuardFileState::Ignored},
        {"no version", L"[Info]\r\n" + rest, GuardFileState::Ignored},
        {"version not a number", L"[Info]\r\nOptionsFileVersion = 10x1\r\n" + rest, GuardFileState::Ignored},
        {"version in another section", L"[Other]\r\nOptionsFileVersion = 101\r\n" + rest, GuardFileState::Ignored},
        {"no parent names",
         L"[Info]\r\nOptionsFileVersion = 101\r\n\r\n[SetupFileNames]\r\nx.exe\r\n\r\n[Options]\r\n",
         GuardFileState::Ignored},
        {"empty", L"", GuardFileState::Ignored},
    };
    for (const auto& c : cases) {
        GuardOptions o = DefaultGuardOptions();
        EXPECT_EQ(ParseGuardOptions(c.text, o), c.state) << c.what;
        // An ignored file must leave every field untouched, checked against fresh defaults.
        if (c.state == GuardFileState::Ignored) {
            EXPECT_EQ(o, DefaultGuardOptions()) << c.what << ": an ignored file changes nothing";
        } else {
            // A loaded file replaces the default list with its single entry and reads
            // CheckParent=0 as false.
            EXPECT_EQ(o.parentNames, std::vector<std::wstring>{L"x.exe"}) << c.what;
            EXPECT_FALSE(o.checkParent) << c.what;
        }
    }
}

// A list ends at its first empty or blank line or at the next header; later lines under it are not
// read. Entries are trimmed and LF endings work. Because o starts from the defaults, an empty
// expected list shows that a bare header or an absent section clears the list instead of keeping
// the defaults.
TEST(GuardOptionsFile, ReadingRules) {
    const std::wstring head = L"[Info]\r\nOptionsFileVersion = 101\r\n\r\n";
    using L = std::vector<std::wstring>;
    struct {
        const char* what;
        std::wstring text;
        L setupNames;
        L parentNames;
    } cases[] = {
        {"stops at the first empty line", head + L"[SetupFileNames]\r\na.exe\r\n\r\nb.exe\r\n[ParentNames]\r\np\r\n",
         L{L"a.exe"}, L{L"p"}},
        {"stops at the next section", head + L"[SetupFileNames]\r\na.exe\r\n[ParentNames]\r\np\r\nq\r\n",
         L{L"a.exe"}, L{L"p", L"q"}},
        {"blank line ends the list", head + L"[SetupFileNames]\r\na.exe\r\n   \r\nb.exe\r\n[ParentNames]\r\np\r\n",
         L{L"a.exe"}, L{L"p"}},
        {"entries trimmed, LF endings", head + L"[SetupFileNames]\n  a.exe \nb.exe\n\n[ParentNames]\np\n", L{L"a.exe", L"b.exe"},
         L{L"p"}},
        {"header without entries", head + L"[SetupFileNames]\r\n\r\n[ParentNames]\r\np\r\n", L{}, L{L"p"}},
        {"section absent", head + L"[ParentNames]\r\np\r\n", L{}, L{L"p"}},
    };
    for (const auto& c : cases) {
        GuardOptions o = DefaultGuardOptions();
        ASSERT_EQ(ParseGuardOptions(c.text, o), GuardFileState::Loaded) << c.what;
        EXPECT_EQ(o.setupNames, c.setupNames) << c.what;
        EXPECT_EQ(o.parentNames, c.parentNames) << c.what;
    }

    GuardOptions o = DefaultGuardOptions();
    // Only the header case differs from the first table case, and it is still read.
    ASSERT_EQ(ParseGuardOptions(head + L"[setupfilenames]\r\na.exe\r\n\r\n[ParentNames]\r\np.exe\r\n", o),
              GuardFileState::Loaded);
    EXPECT_EQ(o.setupNames, L{L"a.exe"}) << "list headers are matched without regard to case";
    EXPECT_EQ(ParseGuardOptions(head + L"[PARENTNAMES]\r\np.exe\r\n", o), GuardFileState::Ignored)
        << "the file counts only with \"[ParentNames]\" as written";
}

// The GuardMissingValues mode decides what an absent or non-numeric option becomes.
// FalseAndMinusOne gives false flags and interval -1. Defaults gives the default values:
// CheckParent true, quick scan false, interval 15. Any nonzero number counts as true ("7"), and
// quoted numbers are read.
TEST(GuardOptionsFile, MissingValues) {
    const std::wstring base = L"[Info]\r\nOptionsFileVersion = 101\r\n\r\n[ParentNames]\r\np\r\n\r\n";
    struct {
        const char* what;
        std::wstring options;
        GuardMissingValues missing;
        bool checkParent, quickScan;
        int32_t interval;
    } cases[] = {
        {"dialog: none", L"", GuardMissingValues::FalseAndMinusOne, false, false, -1},
        {"dialog: empty section", L"[Options]\r\n", GuardMissingValues::FalseAndMinusOne, false, false, -1},
        {"dialog: not numbers", L"[Options]\r\nFlag_Guard_CheckParent=yes\r\nMonitorUninstalls_Interval=ten\r\n",
         GuardMissingValues::FalseAndMinusOne, false, false, -1},
        {"logger: none", L"", GuardMissingValues::Defaults, true, false, 15},
        {"logger: not numbers", L"[Options]\r\nFlag_Guard_CheckParent=yes\r\nMonitorUninstalls_Interval=ten\r\n",
         GuardMissingValues::Defaults, true, false, 15},
        {"present", L"[Options]\r\nflag_guard_checkparent = 7\r\nFlag_Guard_MonitorUninstalls_QuickScan=1\r\n"
                    L"MonitorUninstalls_Interval = 42\r\n",
         GuardMissingValues::FalseAndMinusOne, true, true, 42},
        {"quoted", L"[Options]\r\nFlag_Guard_CheckParent=\"0\"\r\nMonitorUninstalls_Interval=\"30\"\r\n",
         GuardMissingValues::Defaults, false, false, 30},
    };
    for (const auto& c : cases) {
        GuardOptions o = DefaultGuardOptions();
        // 777 is a value neither mode produces, so seeing -1 or 15 proves the missing-value rule
        // replaced the prior field.
        o.monitorInterval = 777;
        ASSERT_EQ(ParseGuardOptions(base + c.options, o, c.missing), GuardFileState::Loaded) << c.what;
        EXPECT_EQ(o.checkParent, c.checkParent) << c.what;
        EXPECT_EQ(o.monitorUninstallsQuickScan, c.quickScan) << c.what;
        EXPECT_EQ(o.monitorInterval, c.interval) << c.what;
        // No case text sets these two flags, so they always come from the mode: false for
        // FalseAndMinusOne, true for Defaults.
        const bool otherFlag = c.missing == GuardMissingValues::Defaults;
        EXPECT_EQ(o.resourceDescription, otherFlag) << c.what;
        EXPECT_EQ(o.monitorUninstalls, otherFlag) << c.what;
    }
}

// A version-100 file is ignored on load. Saving the untouched defaults then overwrites it with the
// full version-101 text, which loads again.
TEST(GuardOptionsFile, Version100FileIsIgnoredAndReplacedOnSave) {
    pvtest::ScratchDir dir(L"guard");
    const std::wstring path = GuardOptionsPath(dir.path());
    ASSERT_TRUE(dir.WriteFile(L"options.ini",
                              "[Info]\r\nOptionsFileVersion = 100\r\n\r\n[ParentNames]\r\nold.exe\r\n\r\n"
                              "[Options]\r\nFlag_Guard_CheckParent=0\r\nMonitorUninstalls_Interval=60\r\n"));
    GuardOptions o = DefaultGuardOptions();
    EXPECT_EQ(LoadGuardOptions(path, o), GuardFileState::Ignored);
    EXPECT_EQ(o, DefaultGuardOptions()) << "the defaults stay";

    ASSERT_TRUE(SaveGuardOptions(path, o));
    EXPECT_EQ(FileBytes(path), std::string(kDefaultOptionsIni)) << "version 101 and all five lists";
    // Default-constructed, so its lists start empty; equality with DefaultGuardOptions shows the
    // saved file restores all five lists.
    GuardOptions again;
    EXPECT_EQ(LoadGuardOptions(path, again), GuardFileState::Loaded);
    EXPECT_EQ(again, DefaultGuardOptions());
}

// A missing file reports Missing, distinct from Ignored, and leaves the options untouched.
TEST(GuardOptionsFile, MissingFile) {
    pvtest::ScratchDir dir(L"guard");
    GuardOptions o = DefaultGuardOptions();
    EXPECT_EQ(LoadGuardOptions(dir / L"options.ini", o), GuardFileState::Missing);
    EXPECT_EQ(o, DefaultGuardOptions());
}

TEST(GuardOptionsFile, ReadOnlyOldFileIsReplaced) {
    // Saving replaces the old file whatever its attributes.
    pvtest::ScratchDir dir(L"guard");
    const std::wstring path = GuardOptionsPath(dir.path());
    ASSERT_TRUE(dir.WriteFile(L"options.ini", "old"));
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SaveGuardOptions(path, DefaultGuardOptions()));
    // The whole old content "old" is gone, replaced by the default text.
    EXPECT_EQ(FileBytes(path), std::string(kDefaultOptionsIni));
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Ways a save can fail. Each must report failure and leave the old file as it was.
enum class Breakage { FolderIsAFile, TemporaryNameTaken, OldFileLocked };

// One parameter of the failure fixture: a label for messages and the breakage to stage.
struct FailedSave {
    const char* what;
    Breakage breakage;
};

// Lets gtest print the parameter as its label in failure messages instead of raw bytes.
void PrintTo(const FailedSave& f, std::ostream* os) { *os << f.what; }

class SettingsSaveFailure : public ::testing::TestWithParam<FailedSave> {};

// Stages one breakage, then both SaveGuardOptions and SaveSafeCookies must return false. Where old
// files existed they must keep their exact bytes. Where the folder is a file, that file must keep
// its text.
TEST_P(SettingsSaveFailure, ReportsFailureAndKeepsTheOldFile) {
    pvtest::ScratchDir dir(L"fail");
    std::wstring folder = dir / L"data";
    ASSERT_TRUE(dir.MakeDir(L"data"));
    const std::string oldBytes = "[Info]\r\nOptionsFileVersion = 101\r\n\r\n[ParentNames]\r\nold.exe\r\n\r\n";
    // Declared outside the switch so the handle stays open across both save attempts.
    UniqueFile lock;
    switch (GetParam().breakage) {
        case Breakage::FolderIsAFile:
            // The data folder has been replaced by a file of that name.
            folder = dir / L"notafolder";
            ASSERT_TRUE(dir.WriteFile(L"notafolder", "a file"));
            break;
        case Breakage::TemporaryNameTaken:
            // The temporary file beside the target (see WriteFileAtomic) cannot be created.
            ASSERT_TRUE(dir.WriteFile(L"data\\options.ini", oldBytes));
            ASSERT_TRUE(dir.WriteFile(L"data\\SafeCookies.txt", oldBytes));
            // Folders occupy the exact temporary names, the target plus ".tmp" plus this process
            // id, e.g. "options.ini.tmp4242" for process 4242, so neither save can create its
            // temporary file.
            ASSERT_TRUE(dir.MakeDir(L"data\\options.ini.tmp" + std::to_wstring(::GetCurrentProcessId())));
            ASSERT_TRUE(dir.MakeDir(L"data\\SafeCookies.txt.tmp" + std::to_wstring(::GetCurrentProcessId())));
            break;
        case Breakage::OldFileLocked:
            ASSERT_TRUE(dir.WriteFile(L"data\\options.ini", oldBytes));
            ASSERT_TRUE(dir.WriteFile(L"data\\SafeCookies.txt", oldBytes));
            break;
    }
    UniqueFile lock2;
    if (GetParam().breakage == Breakage::OldFileLocked) {
        // Another program holds both files open and lets nobody replace them.
        lock.reset(::CreateFileW((folder + L"\\options.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
        lock2.reset(::CreateFileW((folder + L"\\SafeCookies.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
        // Both handles must be valid, or the failure checks below would not test a lock.
        ASSERT_TRUE(lock && lock2);
    }

    // With FolderIsAFile the target lies beneath a plain file, so no file can be created there.
    const std::wstring ini = GuardOptionsPath(folder);
    const std::wstring cookies = folder + L"\\SafeCookies.txt";
    EXPECT_FALSE(SaveGuardOptions(ini, DefaultGuardOptions())) << GetParam().what;
    EXPECT_FALSE(SaveSafeCookies(cookies, {L"example.com"})) << GetParam().what;
    lock.reset();
    lock2.reset();
    // Only the other two breakages wrote old files; with FolderIsAFile the blocking file itself is
    // checked instead.
    if (GetParam().breakage != Breakage::FolderIsAFile) {
        EXPECT_EQ(FileBytes(ini), oldBytes) << GetParam().what;
        EXPECT_EQ(FileBytes(cookies), oldBytes) << GetParam().what;
    } else {
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(dir / L"notafolder", bytes));
        EXPECT_EQ(bytes, "a file");
    }
}

// The naming lambda derives each test's name from the breakage, giving names such as
// Breakages/SettingsSaveFailure.ReportsFailureAndKeepsTheOldFile/OldFileLocked.
INSTANTIATE_TEST_SUITE_P(Breakages, SettingsSaveFailure,
                         ::testing::Values(FailedSave{"folder is a file", Breakage::FolderIsAFile},
                                           FailedSave{"temporary name taken", Breakage::TemporaryNameTaken},
                                           FailedSave{"old file locked", Breakage::OldFileLocked}),
                         [](const ::testing::TestParamInfo<FailedSave>& info) {
                             switch (info.param.breakage) {
                                 case Breakage::FolderIsAFile: return std::string("FolderIsAFile");
                                 case Breakage::TemporaryNameTaken: return std::string("TemporaryNameTaken");
                                 case Breakage::OldFileLocked: return std::string("OldFileLocked");
                             }
                             // Fallback name for a value outside the three listed.
                             return std::string("Unknown");
                         });

// ---- safe cookies and list editing -----------------------------------------------------------

TEST(SettingsLists, AddListEntry) {
    using L = std::vector<std::wstring>;
    struct {
        const char* what;
        L before;
        const wchar_t* text;
        bool added;
        L after;
    } cases[] = {
        {"appends", L{L"a.com"}, L"b.com", true, L{L"a.com", L"b.com"}},
        {"trims", L{}, L"  site.org \t", true, L{L"site.org"}},
        {"blank", L{L"a"}, L"   ", false, L{L"a"}},
        {"empty", L{}, L"", false, L{}},
        {"present", L{L"site.org"}, L"site.org", false, L{L"site.org"}},
        {"present in other case", L{L"site.org"}, L" SITE.Org ", false, L{L"site.org"}},
    };
    // Taken by value because AddListEntry changes c.before in place. It returns true only when it
    // appends. The text is trimmed first, blank or empty text is refused, and an entry already
    // present in any case is refused ("present in other case").
    for (auto c : cases) {
        EXPECT_EQ(AddListEntry(c.before, c.text), c.added) << c.what;
        EXPECT_EQ(c.before, c.after) << c.what;
    }
}

TEST(SafeCookiesFile, PathAndRoundTrip) {
    // The data subfolder and file name are appended, and a trailing backslash on the folder gives
    // no doubled separator.
    EXPECT_EQ(SafeCookiesPath(L"C:\\Prog"), L"C:\\Prog\\data\\SafeCookies.txt");
    EXPECT_EQ(SafeCookiesPath(L"C:\\Prog\\"), L"C:\\Prog\\data\\SafeCookies.txt");

    using L = std::vector<std::wstring>;
    struct {
        const char* what;
        L saved;
        std::string bytes;
        L loaded;
    } cases[] = {
        {"two sites", L{L"example.com", L"mail.example.org"}, "example.com\r\nmail.example.org\r\n",
         L{L"example.com", L"mail.example.org"}},
        {"trimmed and once", L{L"  site.net ", L"SITE.net", L"", L"other.net"}, "site.net\r\nother.net\r\n",
         L{L"site.net", L"other.net"}},
        {"empty list", L{}, "", L{}},
        {"code page text", L{L"m\u00fcller.de"}, "m\xfcller.de\r\n", L{L"m\u00fcller.de"}},
    };
    pvtest::ScratchDir dir(L"cookies");
    // The data folder does not exist yet: saving creates it.
    const std::wstring path = SafeCookiesPath(dir / L"prog");
    // Saving trims, drops empty entries, keeps only the first of repeats that differ in case, and
    // ends every line with CR LF including the last. An empty list gives an empty file. The
    // non-ASCII name is stored as single-byte code page text.
    for (const auto& c : cases) {
        ASSERT_TRUE(SaveSafeCookies(path, c.saved)) << c.what;
        EXPECT_EQ(FileBytes(path), c.bytes) << c.what;
        // Seeded with a stale entry, so the comparison proves loading replaces the list rather
        // than appending to it.
        L read{L"stale"};
        EXPECT_TRUE(LoadSafeCookies(path, read)) << c.what;
        EXPECT_EQ(read, c.loaded) << c.what;
    }
}

// Loading trims, skips blank lines, accepts LF and a missing final break, and drops repeats that
// differ only in case ("A.COM"). ListFileEntries alone keeps such repeats.
TEST(SafeCookiesFile, ReadingRules) {
    using L = std::vector<std::wstring>;
    struct {
        const char* what;
        std::string bytes;
        L loaded;
    } cases[] = {
        {"LF endings, no final break", "a.com\nb.com", L{L"a.com", L"b.com"}},
        {"blank lines and blanks", "\r\n  a.com  \r\n\r\n\tb.com\r\n", L{L"a.com", L"b.com"}},
        {"repeated", "a.com\r\nA.COM\r\n", L{L"a.com"}},
    };
    pvtest::ScratchDir dir(L"cookies");
    for (const auto& c : cases) {
        ASSERT_TRUE(dir.WriteFile(L"SafeCookies.txt", c.bytes));
        L read;
        EXPECT_TRUE(LoadSafeCookies(dir / L"SafeCookies.txt", read)) << c.what;
        EXPECT_EQ(read, c.loaded) << c.what;
    }
    // A missing file returns false and still clears the list, as the message states.
    L read{L"stale"};
    EXPECT_FALSE(LoadSafeCookies(dir / L"missing.txt", read));
    EXPECT_TRUE(read.empty()) << "a missing file gives an empty list";
}

// ---- proxy password ------------------------------------------------------------------------

class ProxyPasswordStore : public ::testing::Test {
protected:
    // Declared before key_, so the view scope is active when the key is created and, with members
    // destroyed in reverse order, still active when the key is removed.
    pv::RegistryViewScope view_{true};  // the scratch key lives in the 64-bit view
    pvtest::ScratchKey key_{HKEY_LOCAL_MACHINE, L"proxy"};

    // Reads the value's raw bytes and registry type; type is reset first so a failed read leaves
    // 0, not a leftover.
    std::vector<uint8_t> Stored(DWORD& type) const {
        std::vector<uint8_t> data;
        type = 0;
        EXPECT_TRUE(RegReadRaw(key_.root(), key_.path(), kProxyPasswordValue, data, type));
        return data;
    }
    // The value must be REG_BINARY and contain neither the UTF-16 bytes of the password nor its
    // single-byte form.
    void ExpectEncrypted(const std::wstring& password, const char* what) const {
        DWORD type = 0;
        const std::vector<uint8_t> data = Stored(type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY)) << what;
        // Two or four bytes can turn up in any blob by chance; longer texts cannot.
        ASSERT_GE(password.size(), 3u) << what;
        EXPECT_FALSE(Contains(data, password.data(), password.size() * sizeof(wchar_t)))
            << what << ": UTF-16 clear text stored: " << password;
        // Each UTF-16 unit is converted to char, which for ASCII text gives the single-byte form a
        // clear-text store would hold.
        const std::string narrow(password.begin(), password.end());
        if (narrow.size() >= 3) {
            EXPECT_FALSE(Contains(data, narrow.data(), narrow.size())) << what << ": 8-bit clear text stored";
        }
    }
};

// Covers plain text, blanks including a trailing one, non-Latin characters, and "abc", the
// shortest length the clear-text search accepts. Each save overwrites the previous value.
TEST_F(ProxyPasswordStore, StoredEncryptedAndReadBack) {
    const wchar_t* passwords[] = {L"secret", L"P@ss w0rd with blanks ", L"\u00e4\u00f6\u00fc\u00df\u20ac\u4e2d",
                                  L"abc"};
    for (const wchar_t* p : passwords) {
        const std::wstring password = p;
        ASSERT_TRUE(SaveProxyPassword(key_.root(), key_.path(), password));
        ExpectEncrypted(password, "saved");
        std::wstring read = L"stale";
        ProxyPasswordSource source = ProxyPasswordSource::None;
        EXPECT_TRUE(LoadProxyPassword(key_.root(), key_.path(), read, &source));
        EXPECT_EQ(read, password);
        EXPECT_EQ(source, ProxyPasswordSource::Encrypted);
    }
    // Round trip only: too short, or too repetitive, for the clear-text search.
    const std::wstring others[] = {L"x", std::wstring(3000, L'k')};
    for (const auto& password : others) {
        ASSERT_TRUE(SaveProxyPassword(key_.root(), key_.path(), password));
        DWORD type = 0;
        // Called only for the value type; the bytes are not checked here.
        Stored(type);
        EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
        std::wstring read;
        EXPECT_TRUE(LoadProxyPassword(key_.root(), key_.path(), read));
        EXPECT_EQ(read, password);
    }
}

// The password's own protect and unprotect pair round-trips. A DPAPI blob of the same text made
// with a different description and no entropy must be refused, and the output cleared.
TEST_F(ProxyPasswordStore, OnlyOwnBlobsDecrypt) {
    std::vector<uint8_t> own;
    ASSERT_TRUE(ProtectProxyPassword(L"secret", own));
    std::wstring back;
    EXPECT_TRUE(UnprotectProxyPassword(own, back));
    EXPECT_EQ(back, L"secret");

    // A blob of the same text protected for another purpose (no entropy) is refused.
    const std::wstring text = L"secret";
    DATA_BLOB in{static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                 reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()))};
    DATA_BLOB out{};
    // CRYPTPROTECT_LOCAL_MACHINE ties the blob to this machine rather than to the current user.
    ASSERT_TRUE(::CryptProtectData(&in, L"other", nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
    // CryptProtectData allocates out.pbData with LocalAlloc, so it must be released with
    // LocalFree; the owner does so at scope end.
    UniqueLocal owner(out.pbData);
    // Copied while the buffer is still owned, so the vector outlives the allocation.
    const std::vector<uint8_t> foreign(out.pbData, out.pbData + out.cbData);
    back = L"stale";
    EXPECT_FALSE(UnprotectProxyPassword(foreign, back));
    EXPECT_EQ(back, L"");
}

// A value stored as a plain string is returned on the first load, reported as
// MigratedFromClearText, and rewritten as an encrypted binary blob. The next load reports
// Encrypted.
TEST_F(ProxyPasswordStore, ClearTextIsMigrated) {
    const wchar_t* passwords[] = {L"old clear text", L"\u00fcml\u00e4ut"};
    for (const wchar_t* p : passwords) {
        const std::wstring password = p;
        ASSERT_TRUE(RegWriteString(key_.root(), key_.path(), kProxyPasswordValue, password));
        std::wstring read;
        ProxyPasswordSource source = ProxyPasswordSource::None;
        EXPECT_TRUE(LoadProxyPassword(key_.root(), key_.path(), read, &source));
        EXPECT_EQ(read, password);
        EXPECT_EQ(source, ProxyPasswordSource::MigratedFromClearText);
        ExpectEncrypted(password, "migrated");

        // Cleared so the second read has to produce the password from the new blob.
        read.clear();
        EXPECT_TRUE(LoadProxyPassword(key_.root(), key_.path(), read, &source));
        EXPECT_EQ(read, password);
        EXPECT_EQ(source, ProxyPasswordSource::Encrypted) << "read once, then encrypted";
    }
}

// An absent value loads as success with an empty password and source None, overwriting the
// Encrypted seed. Saving an empty password deletes the value, and deleting an absent value still
// succeeds. A binary value that is not a valid blob, or a DWORD, fails with an empty password and
// source Unreadable.
TEST_F(ProxyPasswordStore, EmptyAndBrokenValues) {
    std::wstring read = L"stale";
    ProxyPasswordSource source = ProxyPasswordSource::Encrypted;
    EXPECT_TRUE(LoadProxyPassword(key_.root(), key_.path(), read, &source));
    EXPECT_EQ(read, L"");
    EXPECT_EQ(source, ProxyPasswordSource::None);

    ASSERT_TRUE(SaveProxyPassword(key_.root(), key_.path(), L"secret"));
    ASSERT_TRUE(SaveProxyPassword(key_.root(), key_.path(), L""));
    EXPECT_FALSE(RegValueExists(key_.root(), key_.path(), kProxyPasswordValue)) << "empty password removes the value";
    EXPECT_TRUE(SaveProxyPassword(key_.root(), key_.path(), L"")) << "removing twice is fine";

    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const DWORD number = 1234;
    struct {
        const char* what;
        const void* data;
        DWORD size;
        DWORD type;
    } broken[] = {
        {"binary that is no protected blob", garbage, sizeof garbage, REG_BINARY},
        {"a number", &number, sizeof number, REG_DWORD},
    };
    for (const auto& b : broken) {
        ASSERT_TRUE(RegWriteValue(key_.root(), key_.path(), kProxyPasswordValue, b.data, b.size, b.type)) << b.what;
        read = L"stale";
        EXPECT_FALSE(LoadProxyPassword(key_.root(), key_.path(), read, &source)) << b.what;
        EXPECT_EQ(read, L"") << b.what;
        EXPECT_EQ(source, ProxyPasswordSource::Unreadable) << b.what;
    }
}

// ---- Drive Cleaner patterns ----------------------------------------------------------------

TEST(DangerousPattern, Table) {
    struct {
        const wchar_t* pattern;
        bool dangerous;
    } cases[] = {
        // refused by name
        {L"*", true}, {L"?", true}, {L"?*.*", true}, {L"*.*", true},
        // anything else that matches every name
        {L"**", true}, {L"*?", true}, {L"*.?*", true}, {L"??", true}, {L"*.*.*", true}, {L".*", true},
        {L"*.", true}, {L"*..*", true}, {L" *.* ", true}, {L"* .*", true}, {L"\t*\t", true}, {L"<", true},
        {L"<.*", true}, {L"*\"*", true}, {L">>>", true}, {L"", true}, {L"   ", true}, {L"...", true},
        // reaching outside the folder searched
        {L"..\\*.tmp", true}, {L"C:\\*.*", true}, {L"sub/*.log", true}, {L"file.txt:stream", true},
        // ordinary filters
        {L"*.tmp", false}, {L"*.TMP", false}, {L"a*", false}, {L"*a", false}, {L"?a", false},
        {L"*.~*", false}, {L"*~.*", false}, {L"*.??~", false}, {L"FILE*.CHK", false}, {L"THUMBS.DB", false},
        {L"*.$$$", false}, {L"  *.bak  ", false}, {L"*.*x", false}, {L"x.*", false}, {L"_", false},
    };
    // The pattern is quoted in the message so blank and padded cases stay visible.
    for (const auto& c : cases) EXPECT_EQ(IsDangerousPattern(c.pattern), c.dangerous) << "\"" << c.pattern << "\"";
}

}  // namespace
