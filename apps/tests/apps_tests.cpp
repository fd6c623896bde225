// The apps engine under Wine, over packages made for the test (fabricated_apps.h): which packages
// are listed and with what, the size cache, the ratings, and the removal through the recording
// PowerShell, including the names and folders that must not break the script.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <shlobj.h>

#include "apps/apps.h"
#include "apps/tests/fabricated_apps.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

namespace {

using namespace pv;
using apptest::FabricatedApps;
using apptest::Package;
using apptest::RecordingPowerShell;

// Fixture that puts a unique id into every package name, so Ours can pick this test's packages out
// of everything installed on the machine, and gives each test a scratch folder for package and
// script folders.
class AppsEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        DetectEnvironment();
        id_ = pvtest::UniqueName(L"p");
        // Underscores become hyphens because the full name built by Full uses '_' between its
        // parts, and the tests take the identity as everything before the first '_'; an id such as
        // p_7 would cut that identity short, so it becomes p-7.
        for (wchar_t& c : id_)
            if (c == L'_') c = L'-';
    }
    std::wstring Full(const std::wstring& name) const { return L"PvTest." + name + L"-" + id_ + L"_1.2.3.0_x64__pvtest8wekyb3"; }
    // The folder is the full name under WindowsApps in the scratch folder; all other fields keep
    // Package's defaults until a test overrides them.
    Package Make(const std::wstring& name, const std::wstring& display) const {
        Package p;
        p.fullName = Full(name);
        p.displayName = display;
        p.folder = dir_ / (L"WindowsApps\\" + p.fullName);
        return p;
    }
    // The test's own packages among what the engine found.
    std::vector<const TTreeData_Apps*> Ours(const TApps& apps) const {
        std::vector<const TTreeData_Apps*> out;
        // Matching the id anywhere in ID leaves out packages from other runs and those the machine
        // already has.
        for (const auto& d : apps.Items)
            if (d->ID.find(id_) != std::wstring::npos) out.push_back(d.get());
        // Sorting by display name gives each test a fixed order to index, for example Contoso
        // Notes before Plain Tool.
        std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->DisplayName < b->DisplayName; });
        return out;
    }
    std::wstring id_;
    // Everything the tests create, whether package folders, script folders or the quoted program
    // folder, lives below this folder.
    pvtest::ScratchDir dir_{L"apps"};
};

// Five packages are made, but with system apps not asked for only Notes and Plain should come
// back; the framework, the one without a manifest and the one below the Windows folder are each
// left out.
TEST_F(AppsEngineTest, ListsOnlyNormalPackagesWithTheirFields) {
    FabricatedApps apps;
    Package normal = Make(L"Notes", L"Contoso Notes");
    normal.payloadBytes = 5000;
    apps.Add(normal);
    Package framework = Make(L"Runtime", L"Contoso Runtime");
    framework.framework = 1;
    apps.Add(framework);
    Package noManifest = Make(L"Broken", L"Contoso Broken");
    noManifest.manifest = false;
    apps.Add(noManifest);
    Package system = Make(L"Shell", L"Contoso System Shell");
    // Putting the folder below WindowsFolder's SystemApps is all that turns this package into a
    // system app.
    system.folder = WindowsFolder + L"\\SystemApps\\" + system.fullName;
    apps.Add(system);
    Package plain = Make(L"Plain", L"Plain Tool");
    // Plain drops its colour and logo to check the fallbacks read at the end. Its Microsoft
    // publisher does not stop Search from listing it, because hiding Microsoft is left to the page
    // filter.
    plain.colour.clear();
    plain.logo = false;
    plain.publisher = L"Microsoft Corporation";
    apps.Add(plain);

    TApps engine;
    // As the tests use them, the first argument asks for system apps, the second for the apps
    // page's form and the third for the Edge extensions form.
    engine.Search(false, true, false);
    const auto ours = Ours(engine);
    ASSERT_EQ(ours.size(), 2u);  // not the framework, the one without manifest, nor the system app
    const TTreeData_Apps& n = *ours[0];
    EXPECT_EQ(n.DisplayName, L"Contoso Notes");
    EXPECT_EQ(n.ID, normal.fullName);
    EXPECT_EQ(n.RelevantFolder, normal.folder);
    EXPECT_EQ(n.FileCompany, L"Contoso Ltd");
    EXPECT_EQ(n.FileVersion, L"1.2.3.0");
    EXPECT_EQ(n.Logo_BackGroundColor, RGB(0, 120, 215));
    EXPECT_EQ(n.Logo_FileName, normal.folder + L"\\Assets\\Small.png");
    // Logo_FileName keeps the name given in the manifest, while ExistingLogoFile maps it to the
    // scaled file that exists on disk.
    EXPECT_EQ(TApps::ExistingLogoFile(n.Logo_FileName), normal.folder + L"\\Assets\\Small.scale-100.png");
    // SizeKB is the whole folder's byte count rounded to the nearest KB. That folder holds the
    // manifest and logo as well, so the payload alone (5000 bytes, 4.88 KB) already rounds to 5,
    // which the next check tests against 4.
    EXPECT_EQ(n.SizeKB, static_cast<uint32_t>(std::llround(FabricatedApps::FolderBytes(normal) / 1024.0)));
    EXPECT_GT(n.SizeKB, 4u);
    // The install date is the manifest's local file time with its fraction cut off, so only the
    // whole-day part remains.
    EXPECT_EQ(n.InstallDate, std::trunc(FileTimeLocal(normal.folder + L"\\AppxManifest.xml")));
    EXPECT_FALSE(n.isUnsafeToRemove);
    const TTreeData_Apps& p = *ours[1];
    EXPECT_EQ(p.DisplayName, L"Plain Tool");
    EXPECT_EQ(p.Logo_BackGroundColor, 0u);  // no colour attribute: black
    EXPECT_EQ(p.Logo_FileName, L"");        // no logo attribute and no assets logo

    // With the system apps asked for, the one below the Windows folder comes too.
    TApps withSystem;
    withSystem.Search(true, true, false);
    // The three are Notes, Plain and the system Shell.
    EXPECT_EQ(Ours(withSystem).size(), 3u);
    // The plug-ins' form (Edge extensions only) lists none of these.
    TApps edge;
    edge.Search(false, false, true);
    EXPECT_TRUE(Ours(edge).empty());
}

TEST_F(AppsEngineTest, EdgeExtensionsAndIndirectTexts) {
    FabricatedApps apps;
    // The display name is in the indirect @{...} form, which the engine passes to
    // ResolveIndirectString.
    Package edge = Make(L"Blocker", L"@{Blocker?ms-resource://Blocker/resources/AppName}");
    edge.edgeExtension = true;
    edge.description = L"ms-resource:Desc";
    apps.Add(edge);
    Package app = Make(L"Plain", L"@{unresolvable}");
    apps.Add(app);
    const std::wstring name = edge.fullName.substr(0, edge.fullName.find(L'_'));
    std::vector<std::wstring> asked;
    auto resolver = [&](const std::wstring& s) -> std::wstring {
        asked.push_back(s);
        if (s == edge.displayName) return L"  Ad Blocker  ";
        if (s == L"@{" + edge.fullName + L"? ms-resource://" + name + L"/resources/Desc}") return L"Blocks ads";
        return L"";
    };
    // The plug-ins' form lists the Edge extension alone, with its resolved texts.
    TApps plugins;
    plugins.ResolveIndirectString = resolver;
    plugins.Search(false, false, true);
    ASSERT_EQ(Ours(plugins).size(), 1u);
    EXPECT_EQ(Ours(plugins)[0]->DisplayName, L"Ad Blocker");
    EXPECT_EQ(Ours(plugins)[0]->FileDesc, L"Blocks ads");
    // The apps page's form leaves it out; a display name that cannot be resolved stays as it is.
    TApps page;
    page.ResolveIndirectString = resolver;
    page.Search(false, true, false);
    ASSERT_EQ(Ours(page).size(), 1u);
    // An empty result leaves the raw @{...} display name unchanged.
    EXPECT_EQ(Ours(page)[0]->DisplayName, L"@{unresolvable}");
    EXPECT_EQ(Ours(page)[0]->FileDesc, L"");  // only Edge extensions carry a description
    // Both forms together list both.
    TApps both;
    both.ResolveIndirectString = resolver;
    both.Search(false, true, true);
    EXPECT_EQ(Ours(both).size(), 2u);
    // An indirect description that cannot be resolved becomes empty.
    TApps unresolved;
    // Every string resolves to empty here. The display name then stays raw while the description
    // becomes empty, so the two texts fall back differently.
    unresolved.ResolveIndirectString = [](const std::wstring&) { return std::wstring(); };
    unresolved.Search(false, false, true);
    ASSERT_EQ(Ours(unresolved).size(), 1u);
    EXPECT_EQ(Ours(unresolved)[0]->DisplayName, edge.displayName);
    EXPECT_EQ(Ours(unresolved)[0]->FileDesc, L"");
}

TEST_F(AppsEngineTest, SizeCacheIsUsedAsStored) {
    FabricatedApps apps;
    Package p = Make(L"Sized", L"Sized App");
    p.payloadBytes = 20000;
    apps.Add(p);
    TApps first;
    first.Search(false, true, false);
    ASSERT_EQ(Ours(first).size(), 1u);
    // The cache sits under HKEY_LOCAL_MACHINE at AppsSizeCacheKey, with one value per package
    // folder holding its size in bytes.
    const int64_t stored = RegReadInt64(HKEY_LOCAL_MACHINE, AppsSizeCacheKey(), p.folder);
    EXPECT_EQ(stored, FabricatedApps::FolderBytes(p));
    // The folder grows, the cached size stays; a size put into the cache is taken as it is.
    FabricatedApps::Write(p.folder + L"\\more.bin", std::string(300000, 'y'));
    TApps second;
    second.Search(false, true, false);
    EXPECT_EQ(Ours(second)[0]->SizeKB, Ours(first)[0]->SizeKB);
    // 5 × 1024 × 1024 bytes = 5242880, which is 5120 KB, so the value is taken without any
    // recount.
    ASSERT_TRUE(RegWriteInt64(HKEY_LOCAL_MACHINE, AppsSizeCacheKey(), p.folder, 5LL * 1024 * 1024));
    TApps third;
    third.Search(false, true, false);
    EXPECT_EQ(Ours(third)[0]->SizeKB, 5120u);
    // Without sizes asked for, nothing is counted.
    TApps count;
    // With both flags set, the app is still listed, but neither its size nor its publisher is
    // read.
    count.FLAG_DONT_CALCULATE_SIZE = true;
    count.FLAG_ONLY_APPCOUNT = true;
    count.Search(false, true, false);
    ASSERT_EQ(Ours(count).size(), 1u);
    EXPECT_EQ(Ours(count)[0]->SizeKB, 0u);
    EXPECT_EQ(Ours(count)[0]->FileCompany, L"");
}

TEST_F(AppsEngineTest, RatingsAndOwnVotes) {
    FabricatedApps apps;
    Package p = Make(L"Rated", L"Rated App");
    apps.Add(p);
    const std::wstring ratings = AppsRatingsFile();
    std::string old;
    // The existing ratings file is kept so it can be put back after the search.
    const bool hadFile = ReadFileBytes(ratings, old);
    ::SHCreateDirectoryExW(nullptr, (ProgramFolder + L"\\data").c_str(), nullptr);
    const std::wstring identity = p.fullName.substr(0, p.fullName.find(L'_'));
    // Each line is IDENTITY=rating;votes. The identity is written in upper case while the package
    // uses mixed case, and the other line must not match it; this package gets 2.25 with 14 votes.
    ASSERT_TRUE(WriteFileAtomic(ratings, ToAnsi(L"other=1;1\r\n" + Upper(identity) + L"=2.25;14\r\n")));
    const std::wstring votes = ProductKey + L"\\Votings\\Apps";
    // The user's own vote is stored under ProductKey\Votings\Apps, named by the identity, and
    // comes back as Community_ThisUsersVote.
    ASSERT_TRUE(RegWriteInteger(HKEY_LOCAL_MACHINE, votes, identity, 4));
    TApps engine;
    engine.Search(false, true, false);
    // The file and the vote are restored before any ASSERT, since a failing ASSERT returns from
    // the test and would leave them changed.
    if (hadFile) WriteFileAtomic(ratings, old);
    else ::DeleteFileW(ratings.c_str());
    RegDeleteValue(HKEY_LOCAL_MACHINE, votes, identity);
    ASSERT_EQ(Ours(engine).size(), 1u);
    const TTreeData_Apps& d = *Ours(engine)[0];
    // The internal id keeps the identity's own case, not the upper case used in the file.
    EXPECT_EQ(d.Community_InternalID, identity);
    EXPECT_FLOAT_EQ(d.Community_Rating, 2.25f);
    EXPECT_EQ(d.Community_Votes, 14u);
    EXPECT_EQ(d.Community_ThisUsersVote, 4u);
}

TEST_F(AppsEngineTest, RemovalSendsTheQuotedScriptToPowerShell) {
    RecordingPowerShell ps;
    // The recording PowerShell writes a log of its command line, folder, script lines and
    // removals, which the checks below read through Log().
    ASSERT_TRUE(ps.Installed());
    FabricatedApps apps;
    Package p = Make(L"Gone", L"Gone App");
    apps.Add(p);
    // A program folder with a quote and a percent sign must not break the batch file or the script.
    const std::wstring folder = dir_ / L"O'Brien 100% Tools";
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    TApps engine;
    engine.ScriptFolder = folder;
    engine.FLAG_UNINSTALL_ALLUSERS = true;
    // These two flags add -AllUsers to the removal line and the provisioned-package line.
    engine.FLAG_DELETE_PROVISIONED = true;
    const int64_t bytes = FabricatedApps::FolderBytes(p);
    // keys and values start at 7 and 9 to show that UninstallThis leaves them unchanged, while
    // files and counted are filled from the removed folder.
    int64_t files = 0, counted = 0, keys = 7, values = 9;
    std::vector<std::wstring> status;
    engine.StatusLabel_Uninstall = [&](const std::wstring& s) { status.push_back(s); };
    ASSERT_TRUE(engine.UninstallThis(p.fullName, p.folder, files, counted, keys, values));
    EXPECT_EQ(counted, bytes);
    EXPECT_EQ(files, 3);  // manifest, logo, payload
    EXPECT_EQ(keys, 7);
    EXPECT_EQ(values, 9);
    EXPECT_FALSE(pvtest::FolderThere(p.folder));
    EXPECT_FALSE(engine.PackageStillRegistered(p.fullName));
    // The status label is set three times, and the last call passes an empty string.
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status.back(), L"");

    const std::wstring log = RecordingPowerShell::Log();
    const std::wstring name = p.fullName.substr(0, p.fullName.find(L'_'));
    // PowerShell was started by its full path, in the pinned folder, with the script it was given.
    EXPECT_NE(log.find(L"CMDLINE\t\"" + ps.Path() + L"\" -NoProfile -ExecutionPolicy Bypass -Command"), std::wstring::npos)
        << ToUtf8(log);
    EXPECT_NE(log.find(L"CWD\t" + folder), std::wstring::npos) << ToUtf8(log);
    EXPECT_NE(log.find(L"SCRIPT\t" + folder + L"\\temp_uninstall_app.ps1"), std::wstring::npos) << ToUtf8(log);
    // The full name is single-quoted, and each script line ends in CRLF.
    EXPECT_NE(log.find(L"LINE\tRemove-AppxPackage -AllUsers '" + p.fullName + L"'\r\n"), std::wstring::npos) << ToUtf8(log);
    // The provisioned package is matched by its identity inside a *...* wildcard, not by its full
    // name.
    EXPECT_NE(log.find(L"LINE\tGet-AppxProvisionedPackage -Online | Where-Object {$_.PackageName -like '*" + name +
                       L"*'} | Remove-AppxProvisionedPackage -Online"),
              std::wstring::npos)
        << ToUtf8(log);
    EXPECT_NE(log.find(L"REMOVED\t" + p.fullName), std::wstring::npos);
    // The script files are gone afterwards.
    EXPECT_FALSE(pvtest::FileThere(folder + L"\\temp_uninstall_app.bat"));
    EXPECT_FALSE(pvtest::FileThere(folder + L"\\temp_uninstall_app.ps1"));
}

TEST_F(AppsEngineTest, FolderKeptButUnregisteredIsSuccessWithoutCounts) {
    RecordingPowerShell ps;
    ASSERT_TRUE(ps.Installed());
    FabricatedApps apps;
    Package p = Make(L"Kept", L"Kept App");
    apps.Add(p);
    // By the test's name and checks, the keepfolder file makes the recording PowerShell unregister
    // the package but leave its folder.
    FabricatedApps::Write(p.folder + L"\\keepfolder", "");
    TApps engine;
    engine.ScriptFolder = dir_.path();
    int64_t files = 0, bytes = 0, keys = 0, values = 0;
    // Being unregistered counts as success, yet the kept folder means no files or bytes are
    // counted.
    EXPECT_TRUE(engine.UninstallThis(p.fullName, p.folder, files, bytes, keys, values));
    EXPECT_EQ(files, 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(pvtest::FolderThere(p.folder));
    // Without FLAG_UNINSTALL_ALLUSERS the removal line has no -AllUsers.
    EXPECT_NE(RecordingPowerShell::Log().find(L"LINE\tRemove-AppxPackage '" + p.fullName + L"'"), std::wstring::npos);
}

TEST_F(AppsEngineTest, StillInstalledAfterTheScriptIsAFailure) {
    // PowerShell is the test bed's own here, which removes nothing: the package stays.
    FabricatedApps apps;
    Package p = Make(L"Stays", L"Staying App");
    apps.Add(p);
    TApps engine;
    engine.ScriptFolder = dir_.path();
    int ran = 0;
    // The comma expression counts the call and returns true, so the engine believes the batch ran
    // even though nothing was removed.
    engine.RunBatch = [&](const std::wstring&, int) { return ++ran, true; };
    int64_t files = 0, bytes = 0, keys = 0, values = 0;
    // The package is still registered after the batch, so the call fails and leaves the counts at
    // zero.
    EXPECT_FALSE(engine.UninstallThis(p.fullName, p.folder, files, bytes, keys, values));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(files + bytes, 0);
    EXPECT_TRUE(engine.PackageStillRegistered(p.fullName));
}

TEST_F(AppsEngineTest, UnsafeNamesAreRefusedAndNothingIsStarted) {
    RecordingPowerShell ps;
    ASSERT_TRUE(ps.Installed());
    // The names carry a semicolon, $( ), a quote and a backtick, and the last one is empty; each
    // must be refused before any script is written or run.
    for (const std::wstring& evil : {L"PvTest.Evil;calc_1.0.0.0_x64__p", L"PvTest.$(calc)_1.0.0.0_x64__p",
                                     L"PvTest.Q'uote_1.0.0.0_x64__p", L"PvTest.Tick`n_1_x64__p", L""}) {
        TApps engine;
        engine.ScriptFolder = dir_.path();
        int ran = 0;
        engine.RunBatch = [&](const std::wstring&, int) { return ++ran, true; };
        int64_t files = 0, bytes = 0, keys = 0, values = 0;
        EXPECT_FALSE(engine.UninstallThis(evil, dir_ / L"pkg", files, bytes, keys, values)) << ToUtf8(evil);
        EXPECT_EQ(ran, 0) << ToUtf8(evil);
        EXPECT_FALSE(pvtest::FileThere(dir_ / L"temp_uninstall_app.bat"));
        EXPECT_FALSE(pvtest::FileThere(dir_ / L"temp_uninstall_app.ps1"));
    }
    // The empty log shows the recording PowerShell was never started for any of them.
    EXPECT_EQ(RecordingPowerShell::Log(), L"");
}

TEST_F(AppsEngineTest, ReinstallingTheDefaultAppsRegistersEveryPackageAgain) {
    RecordingPowerShell ps;
    ASSERT_TRUE(ps.Installed());
    TApps engine;
    engine.ScriptFolder = dir_.path();
    EXPECT_TRUE(engine.ReinstallDefaultApps());
    const std::wstring log = RecordingPowerShell::Log();
    EXPECT_NE(log.find(L"SCRIPT\t" + dir_.path() + L"\\temp_reinstall_apps.ps1"), std::wstring::npos) << ToUtf8(log);
    // The line registers each package again from its install location's AppXManifest.xml.
    EXPECT_NE(log.find(L"LINE\tGet-AppXPackage -AllUsers | Foreach {Add-AppxPackage -DisableDevelopmentMode -Register "
                       L"\"$($_.InstallLocation)\\AppXManifest.xml\"}\r\n"),
              std::wstring::npos)
        << ToUtf8(log);
    // Not in debug mode: nothing waits for a key (the batch file's "pause" would hold the run).
    EXPECT_EQ(log.find(L"ReadKey"), std::wstring::npos);
    // Both script files are removed after the run.
    EXPECT_FALSE(pvtest::FileThere(dir_ / L"temp_reinstall_apps.bat"));
    EXPECT_FALSE(pvtest::FileThere(dir_ / L"temp_reinstall_apps.ps1"));
}

TEST(AppsRules, SizeTextWithTheSystemsSeparator) {
    wchar_t sep[8] = {};
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    // The decimal separator comes from the user's locale, with '.' used if the call returns
    // nothing.
    const std::wstring s = sep[0] ? std::wstring(1, sep[0]) : L".";
    // Sizes below 1024 KB show as whole KB. 1024 KB shows as 1.00 MB and 1048576 KB as 1.00 GB,
    // with two decimals, and 0 gives empty text.
    EXPECT_EQ(AppSizeText(1023), L"1023 KB");
    EXPECT_EQ(AppSizeText(1024), L"1" + s + L"00 MB");
    EXPECT_EQ(AppSizeText(1048576), L"1" + s + L"00 GB");
    EXPECT_EQ(AppSizeText(0), L"");
}

TEST(AppsRules, FilterOfThePage) {
    // Dates are day numbers, so now - 30 is thirty days before now.
    const double now = 45000;
    // The cases fix these edges. Recent covers up to 30 days and excludes date 0. Large needs more
    // than 102400 KB. Bad needs a rating below 2.5 with at least 3 votes. Hiding Microsoft drops
    // that publisher only when hideMs is set. Search ignores case and matches either the publisher
    // or the name.
    struct Case {
        const char* what;
        int category;
        double date;
        uint32_t sizeKB;
        float rating;
        uint32_t votes;
        const wchar_t* publisher;
        bool hideMs;
        const wchar_t* search;
        bool passes;
    } cases[] = {
        {"all", kAppsAll, 0, 0, 0, 0, L"X", false, L"", true},
        {"recent 30 days", kAppsRecent, now - 30, 0, 0, 0, L"X", false, L"", true},
        {"recent 31 days", kAppsRecent, now - 31, 0, 0, 0, L"X", false, L"", false},
        {"recent unknown", kAppsRecent, 0, 0, 0, 0, L"X", false, L"", false},
        {"large over", kAppsLarge, 0, 102401, 0, 0, L"X", false, L"", true},
        {"large equal", kAppsLarge, 0, 102400, 0, 0, L"X", false, L"", false},
        {"bad 2.49/3", kAppsBadRated, 0, 0, 2.49f, 3, L"X", false, L"", true},
        {"bad 2.49/2", kAppsBadRated, 0, 0, 2.49f, 2, L"X", false, L"", false},
        {"bad 2.5/9", kAppsBadRated, 0, 0, 2.5f, 9, L"X", false, L"", false},
        {"microsoft hidden", kAppsAll, 0, 0, 0, 0, L"Microsoft Corporation", true, L"", false},
        {"microsoft shown", kAppsAll, 0, 0, 0, 0, L"Microsoft Corporation", false, L"", true},
        {"search publisher", kAppsAll, 0, 0, 0, 0, L"Contoso", false, L"CONT", true},
        {"search name", kAppsAll, 0, 0, 0, 0, L"X", false, L"NOTE", true},
        {"search misses", kAppsAll, 0, 0, 0, 0, L"X", false, L"ZZZ", false},
    };
    // Every case uses the display name Notes, so NOTE matches the name while CONT can only match
    // the publisher Contoso.
    for (const Case& c : cases) {
        TTreeData_Apps d;
        d.DisplayName = L"Notes";
        d.InstallDate = c.date;
        d.SizeKB = c.sizeKB;
        d.Community_Rating = c.rating;
        d.Community_Votes = c.votes;
        d.FileCompany = c.publisher;
        AppsFilter f;
        f.category = c.category;
        f.now = now;
        f.hideMicrosoft = c.hideMs;
        f.search = c.search;
        EXPECT_EQ(PassesAppsFilter(d, f), c.passes) << c.what;
    }
}

}  // namespace
