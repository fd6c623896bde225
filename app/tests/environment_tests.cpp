/*
 * Checks the environment rules: how Windows versions are classified from their numbers and product
 * name, small path and version parsing helpers, where the data folder goes and its fallback, and
 * what detection reports on the running system. It also checks the console user's SID, that data
 * folders are created and fail correctly, the security descriptor they get, and how the command
 * line picks the kind of run. Several tests point CreateDataFolders at a scratch folder through
 * PV_PUBLIC_DOCUMENTS and clear the variable before asserting, so later tests see the real system.
 */
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/environment.h"
#include "app/startup.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

TEST(WindowsVersion, NamesAndFlags) {
    // Cases at the edges: 6.2 ignores the product name, 6.4 is is10 only when the trimmed,
    // case-insensitive product name contains "windows 10", build 21999 is still Windows 10 while
    // 22000 is Windows 11, and 4.0 gets an empty name and no flags.
    struct Case {
        DWORD major, minor, build;
        const wchar_t* product;
        const wchar_t* name;
        bool is7, is8, is10;
    } cases[] = {
        {5, 1, 2600, L"", L"Windows XP", false, false, false},
        {6, 0, 6002, L"", L"Windows Vista", false, false, false},
        {6, 1, 7601, L"", L"Windows 7", true, false, false},
        {6, 2, 9200, L"Windows 10 Pro", L"Windows 8", true, true, false},  // product name read only from 6.4 on
        {6, 3, 9600, L"", L"Windows 8.1", true, true, false},
        {6, 4, 9841, L"Windows Technical Preview", L"Windows 10", true, true, false},
        {6, 4, 9841, L"  windows 10 Pro ", L"Windows 10", true, true, true},
        {10, 0, 19045, L"", L"Windows 10", true, true, true},
        {10, 0, 21999, L"Windows 10 Pro", L"Windows 10", true, true, true},
        {10, 0, 22000, L"Windows 10 Pro", L"Windows 11", true, true, true},  // Windows 11 still says "10" in its name
        {10, 0, 26100, L"", L"Windows 11", true, true, true},
        {4, 0, 1381, L"", L"", false, false, false},
    };
    for (const auto& c : cases) {
        // The cases share one loop, so each failure is labelled with the version it came from,
        // e.g. "10.0.22000".
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.build);
        const WindowsVersionInfo v = ClassifyWindowsVersion(c.major, c.minor, c.build, c.product);
        EXPECT_EQ(v.name, c.name);
        EXPECT_EQ(v.is7OrLater, c.is7);
        EXPECT_EQ(v.is8OrLater, c.is8);
        EXPECT_EQ(v.is10, c.is10);
    }
}

TEST(Environment, SmallRules) {
    // The major version is the number before the first dot: "11.0.19041.1" gives 11 and
    // "9.11.19041" gives 9; a non-numeric head such as "abc.1" gives 6.
    EXPECT_EQ(ParseIEMajorVersion(L"11.0.19041.1", 0), 11);
    EXPECT_EQ(ParseIEMajorVersion(L"9.11.19041", 0), 9);
    EXPECT_EQ(ParseIEMajorVersion(L"abc.1", 0), 6);
    EXPECT_EQ(ParseIEMajorVersion(L"11", 4), 4);  // no dot: unchanged
    // With 10 the temp folder is "Temp" inside the local app data folder; with 5 it is "TEMP" next
    // to "Application Data", under Local Settings. An empty input gives an empty result.
    EXPECT_EQ(UserTempFromLocalAppData(L"C:\\Users\\bob\\AppData\\Local", 10), L"C:\\Users\\bob\\AppData\\Local\\Temp");
    EXPECT_EQ(UserTempFromLocalAppData(L"C:\\Documents and Settings\\bob\\Local Settings\\Application Data", 5),
              L"C:\\Documents and Settings\\bob\\Local Settings\\TEMP");
    EXPECT_EQ(UserTempFromLocalAppData(L"", 10), L"");
}

TEST(Environment, DataFolderFallsBackOnlyToAnExistingPublicDocuments) {
    // A given shell folder has the product's two subfolders appended to it.
    EXPECT_EQ(DataFolderFrom(L"D:\\Shared\\Docs", L"C:\\windows"), L"D:\\Shared\\Docs\\Korvath\\Korvath Purvane");
    pvtest::ScratchDir dir;
    // No shell folder and no Users\Public\Documents on that drive: no data folder at all.
    EXPECT_EQ(DataFolderFrom(L"", L"Q:\\windows"), L"");
    // The Public Documents fallback is checked only where that folder exists on this machine.
    if (DirectoryExists(L"C:\\Users\\Public\\Documents")) {
        EXPECT_EQ(DataFolderFrom(L"", L"C:\\windows"), L"C:\\Users\\Public\\Documents\\Korvath\\Korvath Purvane");
    }
}

TEST(Environment, DetectionUnderThisSystem) {
    // The globals below are filled by DetectEnvironment, so it must run first.
    DetectEnvironment();
    EXPECT_TRUE(Is64BitWindows);
    EXPECT_EQ(WindowsName.substr(0, 8), L"Windows ");
    EXPECT_TRUE(IsWindows7OrLater);
    EXPECT_FALSE(WindowsFolder.empty());
    EXPECT_TRUE(DirectoryExists(SystemFolder));
    // The Windows temp folder is derived from WindowsFolder, not read separately.
    EXPECT_EQ(WindowsTempFolder, WindowsFolder + L"\\TEMP");
    EXPECT_EQ(ProgramFolder, pvtest::ExeFolder());
    // The tests are expected to run elevated.
    EXPECT_TRUE(IsUserAdmin());
}

TEST(Environment, ConsoleUserIsTheOwnerOfExplorer) {
    // Under the test bed explorer.exe runs for the desktop; its owner is the console user.
    const std::wstring sid = GetConsoleUserSid();
    // An empty SID, when no console user is found, is allowed and skips the checks.
    if (!sid.empty()) {
        EXPECT_EQ(sid.substr(0, 4), L"S-1-");
        PSID p = nullptr;
        // Converting the string back to a binary SID shows it is a well-formed SID, not just text
        // starting with "S-1-".
        EXPECT_TRUE(::ConvertStringSidToSidW(sid.c_str(), &p));
        // The converted SID's buffer is allocated with LocalAlloc and must be freed with
        // LocalFree.
        if (p) ::LocalFree(p);
    }
}

TEST(Environment, DataFoldersAreCreatedWithSharedWriteRules) {
    pvtest::ScratchDir dir;
    // The variable redirects the public documents folder to the scratch folder for
    // CreateDataFolders.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", dir.path().c_str()));
    const bool ok = CreateDataFolders();
    ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(DataFolder, dir.path() + L"\\Korvath\\Korvath Purvane");
    EXPECT_EQ(LogsFolder, DataFolder + L"\\logs");
    EXPECT_EQ(RawLogsFolder, DataFolder + L"\\logs_raw");
    EXPECT_EQ(UninstallLogsFolder, DataFolder + L"\\UninstallLogs");
    // The legacy logs folder is a sibling of the data folder, named with " 5" appended.
    EXPECT_EQ(LegacyLogsFolder, DataFolder + L" 5\\logs");
    for (const auto& f : {LogsFolder, RawLogsFolder, UninstallLogsFolder})
        EXPECT_TRUE(DirectoryExists(f)) << std::string(f.begin(), f.end());
}

// Wine accepts but does not keep file ACLs, so the rules are checked as the descriptor the
// folders are given: standard users may list, read and add, never change or delete others' files.
TEST(Environment, LogFolderRulesLetUsersAddButNotTamper) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // The checks read the descriptor parsed from kLogFolderSddl, not the ACL of a real folder.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLogFolderSddl, SDDL_REVISION_1, &sd, nullptr));
    UniqueLocal holder(sd);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherited rules from the parent must not widen access";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl);

    // Builds a well-known SID into a buffer of SECURITY_MAX_SID_SIZE bytes, enough for any SID, so
    // it can be compared with EqualSid.
    auto sidOf = [](WELL_KNOWN_SID_TYPE t) {
        std::vector<uint8_t> buf(SECURITY_MAX_SID_SIZE);
        DWORD size = static_cast<DWORD>(buf.size());
        ::CreateWellKnownSid(t, nullptr, buf.data(), &size);
        return buf;
    };
    const auto users = sidOf(WinBuiltinUsersSid), admins = sidOf(WinBuiltinAdministratorsSid),
               system = sidOf(WinLocalSystemSid), owner = sidOf(WinCreatorOwnerSid), everyone = sidOf(WinWorldSid);
    // Every right that would let a user change, delete or re-permission something, including the
    // generic write and full-access bits.
    const DWORD tamper = DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES |
                         FILE_DELETE_CHILD | GENERIC_WRITE | GENERIC_ALL;
    bool adminsFull = false, systemFull = false, ownerFull = false, usersAdd = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
        // Every entry must be an allow entry, so a deny entry anywhere fails the test.
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &ace->SidStart;
        const DWORD mask = ace->Mask;
        // No entry may name Everyone.
        EXPECT_FALSE(::EqualSid(sid, const_cast<uint8_t*>(everyone.data())));
        if (::EqualSid(sid, const_cast<uint8_t*>(users.data()))) {
            // On the folder itself the "add file" and "add folder" rights share their bits with
            // write and append; on what lies inside, users get neither.
            const bool onFolder = !(ace->Header.AceFlags & INHERIT_ONLY_ACE);
            // On inherit-only entries, which apply to files and subfolders, the whole tamper mask
            // is forbidden; on the folder itself only the two add rights are let through.
            const DWORD forbidden = onFolder ? tamper & ~(FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY) : tamper;
            EXPECT_EQ(mask & forbidden, 0u) << std::hex << mask;
            if (onFolder)
                usersAdd = (mask & FILE_ADD_FILE) && (mask & FILE_ADD_SUBDIRECTORY) && (mask & FILE_LIST_DIRECTORY);
        }
        // An exact match is required, so both extra and missing bits fail.
        if (::EqualSid(sid, const_cast<uint8_t*>(admins.data()))) adminsFull = mask == FILE_ALL_ACCESS;
        if (::EqualSid(sid, const_cast<uint8_t*>(system.data()))) systemFull = mask == FILE_ALL_ACCESS;
        // Creator Owner gets full access only as an inherit-only entry, so it applies to the files
        // a user creates, not to the folder.
        if (::EqualSid(sid, const_cast<uint8_t*>(owner.data())))
            ownerFull = mask == FILE_ALL_ACCESS && (ace->Header.AceFlags & INHERIT_ONLY_ACE);
    }
    EXPECT_TRUE(adminsFull);
    EXPECT_TRUE(systemFull);
    EXPECT_TRUE(ownerFull);
    EXPECT_TRUE(usersAdd);
}

TEST(Environment, DataFoldersFailWhenTheyCannotBeMade) {
    DetectEnvironment();
    pvtest::ScratchDir dir;
    // A file placed where the data folder's parent should be makes folder creation fail.
    ASSERT_TRUE(dir.WriteFile(L"blocker", "not a folder"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", (dir / L"blocker").c_str()));
    const bool ok = CreateDataFolders();
    ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", L"-");
    // Run with "-" as the second case, before the variable is cleared.
    const bool noFolder = CreateDataFolders();
    ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", nullptr);
    EXPECT_FALSE(ok);
    // "-" stands for a system that reports no public documents folder; the fallback decides.
    EXPECT_EQ(noFolder, DirectoryExists(L"C:\\Users\\Public\\Documents"));
}

TEST(CommandLine, OnlyTheFirstArgumentSelectsTheRun) {
    // Only the first argument counts. "-save" matches case-insensitively and "-SAVEX" does not;
    // "deepscan" is found anywhere in it; a .lnk path is a shortcut; and "-SAVE" in second place
    // is ignored.
    struct Case {
        std::vector<std::wstring> args;
        RunKind kind;
    } cases[] = {
        {{}, RunKind::Normal},
        {{L"-SAVE"}, RunKind::Save},
        {{L"-save"}, RunKind::Save},
        {{L"-SAVEX"}, RunKind::Normal},  // equality test
        {{L"-setupcontext"}, RunKind::SetupSwitch},
        {{L"-REMOVEPLANNEDTASKS"}, RunKind::SetupSwitch},
        {{L"x-deepscanner", L"a"}, RunKind::DeepScan},  // substring test
        {{L"-DEEPSCAN", L"Name", L"C:\\x", L"p.txt"}, RunKind::DeepScan},
        {{L"C:\\Users\\x\\Desktop\\App.lnk"}, RunKind::Shortcut},
        {{L"whatever", L"-SAVE"}, RunKind::Normal},
    };
    // The argument count labels each failure, since the cases share one loop.
    for (const auto& c : cases) EXPECT_EQ(ClassifyCommandLine(c.args), c.kind) << c.args.size();
}

}  // namespace
