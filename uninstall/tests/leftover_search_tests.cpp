// The leftover search and the uninstall record: protected folders as install locations (a
// table), folders of programs that stay installed, links made on the Linux side, the empty-folder
// pass, the Explorer question for locked DLLs, the registry references, and a whole run against
// a real NSIS program that leaves things behind, with its record and search note.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "backup/registry_backup.h"
#include "foundation/environment.h"
#include "foundation/link_safe_delete.h"
#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/canonical_path.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "uninstall/uninstall_run.h"
#include "uninstall/uninstall_records.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_search.h"
#include "uninstall/uninstall_flow.h"

namespace {

using pv::TUninstallReste;
using pv::TTreeData_Reste;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kLayers = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const std::wstring kRules = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

using pvtest::FixtureFile;
bool Exists(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }
std::string ReadAll(const std::wstring& p) {
    std::string b;
    pv::ReadFileBytes(p, b);
    return b;
}
std::wstring Shell(int csidl) {
    wchar_t b[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, b);
    return b;
}
std::wstring ShortOf(const std::wstring& path) {
    wchar_t b[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(path.c_str(), b, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(b, n) : std::wstring();
}
std::wstring Slashed(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}
std::wstring Known(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    std::wstring r;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) r = p;
    if (p) ::CoTaskMemFree(p);
    return r;
}

// "kind|path" of every finding, sorted, for exact comparisons.
std::vector<std::wstring> Findings(const TUninstallReste& r, bool withContent = false) {
    std::vector<std::wstring> v;
    for (const auto& n : r.Nodes)
        if (withContent || n.Typ != pv::resteRegKeyContent) v.push_back(std::to_wstring(n.Typ) + L"|" + pv::Upper(n.Path));
    std::sort(v.begin(), v.end());
    return v;
}
std::wstring F(int typ, const std::wstring& path) { return std::to_wstring(typ) + L"|" + pv::Upper(path); }

class ResteTest : public ::testing::Test {
protected:
    void SetUp() override {
        pv::DetectEnvironment();
        pv::LogsFolder = logs_.path();
        pv::LegacyLogsFolder = legacy_.path();
        pv::UninstallLogsFolder = records_.path();
        pv::SetConsoleUserSidForRegistry(L"");
        pv::AbortRequested = false;
    }
    pvtest::ScratchDir logs_{L"logs"}, legacy_{L"legacylogs"}, records_{L"UninstallLogs"};

private:
    pvtest::ScopedEnvironment environment_;
};

// ---- protected folders ---------------------------------------------------------------------

// Whatever the install location says, a protected folder is neither listed nor offered nor
// deleted. Each folder gets a planted file, so a search that did look would find something.
TEST_F(ResteTest, ProtectedFoldersAsInstallLocationOfferNothing) {
    const std::wstring user = Shell(CSIDL_PROFILE);
    // The user's own program folder exists once a program was installed for the user alone.
    ::CreateDirectoryW((Shell(CSIDL_LOCAL_APPDATA) + L"\\Programs").c_str(), nullptr);
    const struct {
        const wchar_t* what;
        std::wstring folder;
    } cases[] = {
        {L"drive root", L"C:\\"},
        {L"drive root without backslash", L"C:"},
        {L"Windows", Shell(CSIDL_WINDOWS)},
        {L"System", Shell(CSIDL_SYSTEM)},
        {L"Windows subfolder", Shell(CSIDL_WINDOWS) + L"\\Fonts"},
        {L"Program Files", Shell(CSIDL_PROGRAM_FILES)},
        {L"Program Files with backslash", Shell(CSIDL_PROGRAM_FILES) + L"\\"},
        {L"Program Files (x86)", Shell(CSIDL_PROGRAM_FILESX86)},
        {L"Common Files", Shell(CSIDL_PROGRAM_FILES_COMMON)},
        {L"Common Files (x86)", Shell(CSIDL_PROGRAM_FILES_COMMONX86)},
        {L"the user's own program folder", Shell(CSIDL_LOCAL_APPDATA) + L"\\Programs"},
        {L"Users", pv::ExtractFolder(user)},
        {L"profile", user},
        {L"Documents", Shell(CSIDL_PERSONAL)},
        {L"Documents lower case", pv::Lower(Shell(CSIDL_PERSONAL))},
        {L"Downloads", Known(FOLDERID_Downloads)},
        {L"Desktop", Shell(CSIDL_DESKTOPDIRECTORY)},
        {L"Pictures", Shell(CSIDL_MYPICTURES)},
        {L"Music", Shell(CSIDL_MYMUSIC)},
        {L"Videos", Shell(CSIDL_MYVIDEO)},
        {L"AppData Roaming", Shell(CSIDL_APPDATA)},
        {L"AppData Local", Shell(CSIDL_LOCAL_APPDATA)},
        {L"AppData", pv::ExtractFolder(Shell(CSIDL_APPDATA))},
        {L"ProgramData", Shell(CSIDL_COMMON_APPDATA)},
        // The same places written in other forms the system accepts.
        {L"Program Files with forward slashes", Slashed(Shell(CSIDL_PROGRAM_FILES))},
        {L"Program Files with a long-path prefix", L"\\\\?\\" + Shell(CSIDL_PROGRAM_FILES)},
        {L"Program Files in quotes", L"\"" + Shell(CSIDL_PROGRAM_FILES) + L"\""},
        {L"Program Files by its short name", ShortOf(Shell(CSIDL_PROGRAM_FILES))},
        {L"Program Files through a parent step", Shell(CSIDL_PROGRAM_FILES) + L"\\Common Files\\.."},
        {L"Program Files with a trailing dot", Shell(CSIDL_PROGRAM_FILES) + L"."},
        {L"Common Files through a link", L"C:\\pvfixtures\\aliasroot\\pf\\Common Files"},
        {L"Program Files through a link", L"C:\\pvfixtures\\aliasroot\\pf"},
        {L"Windows by its short name, slashed", Slashed(ShortOf(Shell(CSIDL_WINDOWS)))},
        {L"profile by its short name", ShortOf(user)},
        {L"Documents with forward slashes", Slashed(Shell(CSIDL_PERSONAL)) + L"/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(pv::ToUtf8(std::wstring(c.what) + L": " + c.folder));
        ASSERT_FALSE(c.folder.empty());
        const std::wstring planted = pv::IncludeTrailingBackslash(c.folder) + L"pv_reste_planted.txt";
        const bool made = !pv::StartsWithI(c.folder, Shell(CSIDL_WINDOWS)) && c.folder.size() > 3 &&
                          pv::WriteFileAtomic(planted, "planted");
        TUninstallReste r;
        EXPECT_TRUE(r.Protected.IsProtectedFolder(c.folder));
        r.DisplayName = L"Bogus";
        r.InstallLocation = c.folder;
        EXPECT_EQ(r.MakeDeepScan(nullptr), 0u);
        EXPECT_EQ(Findings(r, true), std::vector<std::wstring>{});
        // Even a list that names the folder does not delete it.
        TTreeData_Reste n;
        n.Path = c.folder;
        n.Typ = pv::resteFolder;
        n.Checked = true;
        r.Nodes.push_back(n);
        r.DeleteChecked(false);
        const pv::CanonicalPathResult plain = pv::CanonicalPath(c.folder);
        EXPECT_TRUE(Exists(plain ? plain.path : c.folder));
        if (made) ::DeleteFileW(planted.c_str());
    }
    // Folders below them are ordinary ones.
    TUninstallReste r;
    for (const std::wstring& ok : {Shell(CSIDL_PROGRAM_FILES) + L"\\Vendor\\App", Shell(CSIDL_APPDATA) + L"\\Vendor",
                                   Shell(CSIDL_PERSONAL) + L"\\My Game Saves", std::wstring(L"D:\\Tools\\App")})
        EXPECT_FALSE(r.Protected.IsProtected(ok)) << pv::ToUtf8(ok);
}

// Another account's profile on the same machine is as protected as this account's: its root and
// its folders from the profile list, and a folder its own shell settings moved elsewhere.
TEST_F(ResteTest, AnotherProfilesFoldersAsInstallLocationOfferNothing) {
    const std::wstring sid = L"S-1-5-21-9-9-9-1002";
    const std::wstring profileKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    const std::wstring shellKey = sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Cleanup {
        std::wstring profileKey, sid;
        ~Cleanup() {
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, profileKey);
            pv::RegDeleteKeyTree(HKEY_USERS, sid);
        }
    } cleanup{profileKey, sid};
    pvtest::ScratchDir base(L"otherprofile");
    const std::wstring root = base / L"erika", moved = base / L"ErikasDocuments";
    for (const wchar_t* f : {L"erika\\planted.txt", L"erika\\Documents\\planted.txt",
                             L"erika\\AppData\\Roaming\\planted.txt", L"ErikasDocuments\\planted.txt",
                             L"erika\\AppData\\Roaming\\Vendor\\App\\app.dat"})
        ASSERT_TRUE(base.WriteFile(f, "planted"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, profileKey, L"ProfileImagePath", root));
    ASSERT_TRUE(pv::RegWriteString(HKEY_USERS, shellKey, L"Personal", moved));

    for (const std::wstring& folder : {root, root + L"\\Documents", root + L"\\AppData\\Roaming", moved, Slashed(moved)}) {
        SCOPED_TRACE(pv::ToUtf8(folder));
        TUninstallReste r;
        EXPECT_TRUE(r.Protected.IsProtectedFolder(folder));
        r.DisplayName = L"Bogus";
        r.InstallLocation = folder;
        EXPECT_EQ(r.MakeDeepScan(nullptr), 0u);
        EXPECT_EQ(Findings(r, true), std::vector<std::wstring>{});
    }
    // A program's folder inside that profile is an ordinary one.
    const std::wstring app = root + L"\\AppData\\Roaming\\Vendor\\App";
    TUninstallReste r;
    r.UseDirectRegistrySearch = false;
    EXPECT_FALSE(r.Protected.IsProtected(app));
    r.InstallLocation = app;
    r.MakeDeepScan(nullptr);
    EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, app + L"\\app.dat"), F(1, app)}));
    r.CheckAll(true);
    r.DeleteChecked(false);
    EXPECT_FALSE(Exists(app));
    for (const std::wstring& f : {root + L"\\planted.txt", root + L"\\Documents\\planted.txt",
                                  root + L"\\AppData\\Roaming\\planted.txt", moved + L"\\planted.txt"})
        EXPECT_EQ(ReadAll(f), "planted") << pv::ToUtf8(f);
}

// An install location written in another form still finds the program's own files, and the
// findings carry the one form the rules were checked against.
TEST_F(ResteTest, InstallLocationInAnotherFormFindsTheProgramByItsLongName) {
    const std::wstring app = Shell(CSIDL_PROGRAM_FILES) + L"\\PvCanonical Vendor\\Long App Name";
    for (const std::wstring& f : {pv::ExtractFolder(app), app, app + L"\\bin"}) ::CreateDirectoryW(f.c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(app + L"\\bin\\tool.dll", "x"));
    const std::wstring shortApp = ShortOf(app);
    ASSERT_FALSE(shortApp.empty());
    for (const std::wstring& form : {shortApp, Slashed(shortApp) + L"/", L"\\\\?\\" + app, L"\"" + app + L"\\\""}) {
        SCOPED_TRACE(pv::ToUtf8(form));
        TUninstallReste r;
        r.DisplayName = L"Long App Name";
        r.InstallLocation = form;
        r.UseDirectRegistrySearch = false;
        r.MakeDeepScan(nullptr);
        EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, app + L"\\bin\\tool.dll"), F(1, app),
                                                          F(1, app + L"\\bin")}));
    }
    pvtest::RemoveTree(pv::ExtractFolder(app));
}

// A protocol-only program whose files lay in Common Files: that folder is not searched.
TEST_F(ResteTest, ProtocolOnlyProgramSkipsCommonFilesAndSearchesProgramFiles) {
    const std::wstring pf = Shell(CSIDL_PROGRAM_FILES), cf = Shell(CSIDL_PROGRAM_FILES_COMMON);
    const std::wstring app = pf + L"\\" + pvtest::UniqueName(L"PvProtoApp"), common = cf + L"\\" + pvtest::UniqueName(L"PvProtoShared");
    ASSERT_TRUE(::CreateDirectoryW(app.c_str(), nullptr));
    ASSERT_TRUE(pv::WriteFileAtomic(app + L"\\left.dat", "x"));
    ::CreateDirectoryW(common.c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(common + L"\\shared.dll", "x"));
    const std::wstring proto = logs_ / L"proto.txt";
    ASSERT_TRUE(pv::WriteAnsiLines(proto, {L"[Info]", L"Protocolversion=103", L"[Files_Added]", app + L"\\main.exe",
                                           common + L"\\shared.dll"}));
    TUninstallReste r;
    r.DisplayName = L"Proto App";
    r.ProtocolFile = proto;
    r.MakeDeepScan(nullptr);
    EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, app + L"\\left.dat")}));
    pvtest::RemoveTree(app);
    pvtest::RemoveTree(common);
}

// ---- programs that stay installed ----------------------------------------------------------

// Vendor\AppA goes, Vendor\AppB stays (its entry names its folder, its icon lies in Vendor\Icons):
// a search told that AppA lives in Vendor offers AppA's things only.
TEST_F(ResteTest, FoldersOfInstalledProgramsAreNeverOffered) {
    pvtest::ScratchDir base(L"vendors");
    const std::wstring vendor = base / L"Vendor";
    for (const wchar_t* f : {L"AppA\\a.dat", L"AppA\\sub\\a2.dat", L"AppB\\b.dat", L"AppB\\sub\\b2.dat", L"Icons\\b.ico",
                             L"readme.txt"})
        ASSERT_TRUE(base.WriteFile(std::wstring(L"Vendor\\") + f, "x"));
    pvtest::ScratchKey dummy;  // keeps the test's keys apart
    const std::wstring keyB = kUninstall + L"\\" + pvtest::UniqueName(L"PvVendorB");
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, keyB, L"DisplayName", L"Vendor App B"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, keyB, L"UninstallString", L"\"" + vendor + L"\\AppB\\unins.exe\""));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, keyB, L"InstallLocation", vendor + L"\\AppB"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, keyB, L"DisplayIcon", vendor + L"\\Icons\\b.ico,0"));

    TUninstallReste r;
    r.Others = pv::OtherProgramsFromInventory(nullptr, L"Vendor App A", r.Protected);
    r.DisplayName = L"Vendor App A";
    r.InstallLocation = vendor;  // the shared folder, as some setups write it
    r.MakeDeepScan(nullptr);
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, keyB);
    EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, vendor + L"\\AppA\\a.dat"), F(0, vendor + L"\\AppA\\sub\\a2.dat"),
                                                      F(0, vendor + L"\\readme.txt"), F(1, vendor + L"\\AppA"),
                                                      F(1, vendor + L"\\AppA\\sub")}));
    // Deleting everything offered leaves AppB and Vendor whole.
    r.CheckAll(true);
    const auto res = r.DeleteChecked(false);
    EXPECT_EQ(res.FilesDeleted, 3);
    EXPECT_EQ(res.FoldersDeleted, 2);
    EXPECT_EQ(ReadAll(vendor + L"\\AppB\\sub\\b2.dat"), "x");
    EXPECT_EQ(ReadAll(vendor + L"\\Icons\\b.ico"), "x");
    EXPECT_FALSE(Exists(vendor + L"\\AppA"));
}

// A search on its own for a name under which a program is installed again: that program's
// folder is not offered, whatever the search is told.
TEST_F(ResteTest, ASearchOnItsOwnNeverOffersAnInstalledProgramOfTheSameName) {
    pvtest::ScratchDir base(L"reinstalled");
    const std::wstring folder = base / L"Reinstalled App";
    ASSERT_TRUE(base.WriteFile(L"Reinstalled App\\app.exe", "x"));
    const std::wstring key = kUninstall + L"\\" + pvtest::UniqueName(L"PvReinstalled");
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Reinstalled App"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"UninstallString", L"\"" + folder + L"\\unins.exe\""));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"InstallLocation", folder));
    TUninstallReste r;
    r.UseDirectRegistrySearch = false;
    pv::ResteSucheOnly(r, L"Reinstalled App", folder, L"");
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    EXPECT_EQ(Findings(r), std::vector<std::wstring>{});
    r.CheckAll(true);
    r.DeleteChecked(false);
    EXPECT_EQ(ReadAll(folder + L"\\app.exe"), "x");
}

TEST(OtherPrograms, TouchesInsideAndAboveButNotBeside) {
    const auto prot = pv::TProtectedFolders::FromSystem();
    pv::TOtherPrograms o;
    o.Add(L"D:\\Vendor\\AppB\\", prot);
    o.Add(L"C:\\", prot);  // protected: would hold everything, left out
    EXPECT_EQ(o.Size(), 1u);
    const struct {
        const wchar_t* path;
        bool touches;
    } cases[] = {{L"D:\\Vendor\\AppB", true}, {L"d:\\vendor\\appb\\x.dll", true}, {L"D:\\Vendor", true},
                 {L"D:\\Vendor\\", true},     {L"D:\\Vendor\\AppA", false},        {L"D:\\Vendor\\AppBB", false},
                 {L"D:\\Vendor\\AppA\\x.dll", false}};
    for (const auto& c : cases) EXPECT_EQ(o.Touches(c.path), c.touches) << pv::ToUtf8(c.path);
}

// ---- links -----------------------------------------------------------------------------------

// C:\pvfixtures\restelink (made by the test bed) holds files, a folder link to a folder outside
// it, a link to an empty folder and a file link. The links are never entered, and deleting
// everything offered leaves every target untouched.
TEST_F(ResteTest, LinksInTheFolderAreNotFollowedAndTheirTargetsSurvive) {
    const std::wstring fx = L"C:\\pvfixtures", holder = fx + L"\\restelink";
    const std::wstring target = fx + L"\\restelinktarget", empty = fx + L"\\restelinkempty";
    for (const auto& l : {holder + L"\\jump", holder + L"\\sub\\toempty"})
        ASSERT_TRUE(pv::IsReparsePoint(l)) << "test bed link missing: " << pv::ToUtf8(l);
    // Wine shows a Unix link to a file as a plain file (and opens it as its target).
    ASSERT_TRUE(Exists(holder + L"\\filelink.txt"));
    TUninstallReste r;
    r.InstallLocation = holder;
    r.DisplayName = L"Link Holder";
    r.MakeDeepScan(nullptr);
    EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, holder + L"\\a.txt"), F(0, holder + L"\\filelink.txt"),
                                                      F(0, holder + L"\\sub\\b.txt"), F(1, holder),
                                                      F(1, holder + L"\\jump"), F(1, holder + L"\\sub"),
                                                      F(1, holder + L"\\sub\\toempty")}))
        << "nothing behind a link is listed";
    // An install location that is itself a link: the link is offered, nothing behind it.
    TUninstallReste viaLink;
    viaLink.InstallLocation = holder + L"\\jump";
    viaLink.MakeDeepScan(nullptr);
    EXPECT_EQ(Findings(viaLink), (std::vector<std::wstring>{F(1, holder + L"\\jump")}));

    r.CheckAll(true);
    const auto res = r.DeleteChecked(false);
    EXPECT_FALSE(Exists(holder + L"\\a.txt"));
    EXPECT_FALSE(Exists(holder + L"\\sub\\b.txt"));
    EXPECT_EQ(ReadAll(target + L"\\c.txt"), "c\n");
    EXPECT_TRUE(Exists(empty)) << "removing a link must not remove the empty folder it leads to";
    // A link is either gone as a link or reported as left; the holder goes only without links.
    std::vector<std::wstring> left;
    for (const auto& l : {holder + L"\\filelink.txt", holder + L"\\jump", holder + L"\\sub\\toempty"})
        if (Exists(l)) left.push_back(l);
    for (const auto& l : left)
        EXPECT_NE(std::find(res.Failed.begin(), res.Failed.end(), l), res.Failed.end()) << pv::ToUtf8(l);
    EXPECT_EQ(Exists(holder), !left.empty());

    // What is left, searched again and wiped: nothing is written through a link either.
    TUninstallReste again;
    again.InstallLocation = holder;
    again.MakeDeepScan(nullptr);
    again.CheckAll(true);
    again.DeleteChecked(true);
    EXPECT_EQ(ReadAll(target + L"\\c.txt"), "c\n");
    EXPECT_TRUE(Exists(empty));
}

TEST(ResteRemoval, HelpersRefuseLinksAndFollowNothing) {
    const std::wstring fx = L"C:\\pvfixtures";
    // The helpers never act through a link on what it leads to.
    EXPECT_FALSE(pv::DeleteFileNoFollow(fx + L"\\restelink\\filelink.txt") &&
                 !Exists(fx + L"\\restelinktarget\\c.txt"));
    EXPECT_TRUE(Exists(fx + L"\\restelinktarget\\c.txt"));
    EXPECT_FALSE(pv::RemoveFolderNoFollow(fx + L"\\restelink\\sub\\toempty"));
    EXPECT_TRUE(Exists(fx + L"\\restelinkempty"));
    EXPECT_FALSE(pv::RemoveLinkNoFollow(fx + L"\\restelinktarget")) << "a plain folder is not a link";
    EXPECT_TRUE(Exists(fx + L"\\restelinktarget"));
}

// ---- deletion --------------------------------------------------------------------------------

// Three levels emptied of files go in one pass, children first; a folder with a file that was
// not chosen stays, and so does its parent; unchecked folders stay.
TEST_F(ResteTest, EmptyFoldersGoChildrenFirstInOnePass) {
    pvtest::ScratchDir base(L"emptyfolders");
    const std::wstring app = base / L"App";
    ASSERT_TRUE(base.WriteFile(L"App\\a\\b\\c\\deep.txt", "d"));
    ASSERT_TRUE(base.WriteFile(L"App\\keep\\kept.txt", "k"));
    ASSERT_TRUE(base.MakeDir(L"App\\unchecked"));
    TUninstallReste r;
    r.InstallLocation = app;
    r.MakeDeepScan(nullptr);
    for (auto& n : r.Nodes) n.Checked = !pv::EndsWithI(n.Path, L"\\kept.txt") && !pv::EndsWithI(n.Path, L"\\unchecked");
    const auto res = r.DeleteChecked(false);
    EXPECT_EQ(res.FilesDeleted, 1);
    EXPECT_EQ(res.BytesDeleted, 1);
    EXPECT_EQ(res.FoldersDeleted, 3);  // c, b, a; App and keep are not empty
    EXPECT_FALSE(Exists(app + L"\\a"));
    EXPECT_TRUE(Exists(app + L"\\keep\\kept.txt"));
    EXPECT_TRUE(Exists(app + L"\\unchecked"));
    EXPECT_EQ(res.DeepScanObjectsDeleted, 4);
    // With nothing checked nothing goes (what came chosen in advance is unchecked here).
    TUninstallReste none;
    none.InstallLocation = app;
    none.MakeDeepScan(nullptr);
    none.CheckAll(false);
    const auto r2 = none.DeleteChecked(false);
    EXPECT_EQ(r2.Checked, 0);
    EXPECT_EQ(r2.Successes(), 0);
    EXPECT_TRUE(Exists(app + L"\\keep\\kept.txt"));
}

// The same file reached through the install folder and through an upper-cased folder the
// watchers reported is one finding; the count of a second search is 0.
TEST_F(ResteTest, SameFileFromTwoSearchesIsOneFinding) {
    pvtest::ScratchDir base(L"dupes");
    ASSERT_TRUE(base.WriteFile(L"App\\x.txt", "x"));
    TUninstallReste r;
    r.InstallLocation = base / L"App";
    r.MakeDeepScan(nullptr);
    EXPECT_EQ(r.SucheFiles(pv::Upper(base / L"App"), nullptr), 0u);
    EXPECT_EQ(r.Count_Types(pv::resteFile, false, false, nullptr), 1u);
    EXPECT_NE(r.Find_Node(base / L"App\\x.txt", pv::resteFile), nullptr);
}

// A DLL held open without delete sharing: the question comes once per run; on yes Explorer is
// ended (here: the holder lets go), the DLL is tried again and goes, and Explorer is started again.
TEST_F(ResteTest, LockedDllAsksOnceToRestartExplorer) {
    pvtest::ScratchDir base(L"lockeddll");
    ASSERT_TRUE(base.WriteFile(L"App\\one.dll", "1"));
    ASSERT_TRUE(base.WriteFile(L"App\\two.dll", "2"));
    pv::UniqueFile one(::CreateFileW((base / L"App\\one.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    pv::UniqueFile two(::CreateFileW((base / L"App\\two.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(one && two);
    TUninstallReste r;
    r.InstallLocation = base / L"App";
    r.MakeDeepScan(nullptr);
    int asked = 0, ended = 0, started = 0;
    r.AskRestartExplorer = [&] { return ++asked, true; };
    r.EndExplorer = [&] { ++ended, one.reset(); };
    r.StartExplorer = [&] { ++started; };
    r.CheckAll(true);
    const auto res = r.DeleteChecked(false);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(res.ExplorerRestarted);
    EXPECT_FALSE(Exists(base / L"App\\one.dll"));
    EXPECT_TRUE(Exists(base / L"App\\two.dll")) << "the second locked DLL stays, without a second question";
    EXPECT_EQ(res.FilesDeleted, 1);
    EXPECT_EQ(std::count(res.Failed.begin(), res.Failed.end(), base / L"App\\two.dll"), 1);
    EXPECT_TRUE(Exists(base / L"App")) << "a folder that is not empty stays";
}

// Wiping goes through the File Wiper and removes the file as well.
TEST_F(ResteTest, ChosenFilesAreWipedWhenAsked) {
    pvtest::ScratchDir base(L"wiped");
    ASSERT_TRUE(base.WriteFile(L"App\\secret.txt", std::string(10000, 's')));
    TUninstallReste r;
    r.InstallLocation = base / L"App";
    r.MakeDeepScan(nullptr);
    r.CheckAll(true);
    const auto res = r.DeleteChecked(true);
    EXPECT_EQ(res.FilesDeleted, 1);
    EXPECT_EQ(res.BytesDeleted, 10000);
    EXPECT_FALSE(Exists(base / L"App"));
}

// A leftover that is another name of a user's document (a hard link, made by the test bed):
// wiping it would overwrite the document. Only the name goes; plain files are still wiped.
TEST_F(ResteTest, AHardLinkedLeftoverLosesItsNameButTheDocumentKeepsItsContent) {
    const std::wstring fx = L"C:\\pvfixtures\\restehard";
    const std::wstring leftover = fx + L"\\app\\notes.txt", document = fx + L"\\Documents\\notes.txt";
    ASSERT_EQ(ReadAll(document), "my precious notes\n");
    ASSERT_EQ(ReadAll(leftover), "my precious notes\n") << "test bed hard link missing";
    TUninstallReste r;
    r.InstallLocation = fx + L"\\app";
    r.UseDirectRegistrySearch = false;
    r.MakeDeepScan(nullptr);
    ASSERT_NE(r.Find_Node(leftover, pv::resteFile), nullptr);
    ASSERT_EQ(r.Find_Node(document, pv::resteFile), nullptr);
    r.CheckAll(true);
    const auto res = r.DeleteChecked(true);
    EXPECT_EQ(res.FilesDeleted, 2);
    EXPECT_TRUE(res.Failed.empty());
    EXPECT_FALSE(Exists(leftover));
    EXPECT_FALSE(Exists(fx + L"\\app\\plain.txt"));
    EXPECT_EQ(ReadAll(document), "my precious notes\n");
}

// Only what the system calls "not found" counts as gone. A finding that cannot even be looked at
// (here a registry root that does not answer; on Windows also one without access) is reported as
// left, not counted as removed.
TEST_F(ResteTest, WhatCannotBeLookedAtIsReportedNotTakenAsGone) {
    pvtest::ScratchDir base(L"unreadable");
    TUninstallReste r;
    r.BackupFolder = base / L"Backups";
    auto add = [&](TTreeData_Reste n) {
        n.Checked = true;
        r.Nodes.push_back(n);
    };
    TTreeData_Reste missing;
    missing.Typ = pv::resteFile;
    missing.Path = base / L"never-there.txt";
    add(missing);
    const HKEY broken = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7654321));
    TTreeData_Reste value;
    value.Typ = pv::resteRegValue;
    value.root = broken;
    value.Key = L"Software\\PvUnreadable";
    value.Value = L"v";
    value.Path = L"(broken)\\Software\\PvUnreadable\\v";
    add(value);
    TTreeData_Reste key = value;
    key.Typ = pv::resteRegKey;
    key.Path = L"(broken)\\Software\\PvUnreadable";
    add(key);
    const auto res = r.DeleteChecked(false);
    EXPECT_EQ(res.FilesDeleted, 0);
    EXPECT_EQ(res.RegValuesDeleted, 0);
    EXPECT_EQ(res.RegKeysDeleted, 0);
    std::set<std::wstring> failed(res.Failed.begin(), res.Failed.end());
    EXPECT_EQ(failed, (std::set<std::wstring>{value.Path, key.Path})) << "the missing file is simply gone";
}

// ---- registry references ---------------------------------------------------------------------

// Planted references into the folder are found; look-alikes for a folder with the same beginning
// and references elsewhere are not. A key comes with its content; deleting counts it all.
TEST_F(ResteTest, RegistryReferencesIntoTheFolderOnly) {
    pvtest::ScratchDir base(L"regrefs");
    const std::wstring app = base / L"App", twin = base / L"App2";
    ASSERT_TRUE(base.WriteFile(L"App\\app.exe", "x"));
    const std::wstring id = pvtest::UniqueName(L"pvref");
    const std::wstring apKey = kAppPaths + L"\\" + id + L".exe", apTwin = kAppPaths + L"\\" + id + L"_twin.exe";
    const std::wstring apPathOnly = kAppPaths + L"\\" + id + L"_path.exe", apNoProgram = kAppPaths + L"\\" + id + L"_bare.exe";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apKey, L"", L"\"" + app + L"\\app.exe\""));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apKey + L"\\Sub", L"x", L"y"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apTwin, L"", twin + L"\\app.exe"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apPathOnly, L"", L"C:\\elsewhere\\x.exe"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apPathOnly, L"Path", app));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apNoProgram, L"Path", app));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CURRENT_USER, kLayers, app + L"\\app.exe", L"~ WIN7RTM"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CURRENT_USER, kLayers, twin + L"\\app.exe", L"~ WIN7RTM"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, kRules, id, L"v2.30|Action=Allow|App=" + app + L"\\app.exe|Name=x|"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, kRules, id + L"_twin", L"v2.30|Action=Allow|App=" + twin + L"\\app.exe|"));
    const std::wstring mui = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
    ASSERT_TRUE(pv::RegWriteString(HKEY_CURRENT_USER, mui, app + L"\\app.exe.FriendlyAppName", L"App"));

    TUninstallReste r;
    r.InstallLocation = app;
    r.MakeDeepScan(nullptr);
    const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\", hkcu = L"HKEY_CURRENT_USER\\";
    std::vector<std::wstring> expected{F(0, app + L"\\app.exe"), F(1, app),
                                       F(2, hklm + apKey), F(2, hklm + apNoProgram),
                                       F(3, hkcu + kLayers + L"\\" + app + L"\\app.exe"),
                                       F(3, hklm + kRules + L"\\" + id),
                                       F(3, hkcu + mui + L"\\" + app + L"\\app.exe.FriendlyAppName")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Findings(r), expected);
    const auto* key = r.Find_Node(hklm + apKey, pv::resteRegKey);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->SubKeyCount, 1u);
    EXPECT_EQ(key->ValueCount, 2u);  // (default) and Sub\x
    EXPECT_EQ(pv::Upper(key->AdditionalInfo), pv::Upper(app + L"\\app.exe"));

    // A hook (the Registry Optimizer's folder mode) adds its findings; duplicates appear once.
    TUninstallReste h;
    h.InstallLocation = app;
    int calls = 0;
    h.RegistrySearch = [&](const std::wstring& dir, pv::IJobProgress* job) {
        ++calls;
        EXPECT_EQ(job, nullptr) << "no job: the search runs on the caller's thread";
        EXPECT_EQ(dir, pv::Upper(app) + L"\\");
        return std::vector<pv::TResteRegEntry>{{HKEY_LOCAL_MACHINE, kRules, id, false, app + L"\\app.exe"},
                                              {HKEY_CURRENT_USER, L"Software\\PvHooked", L"v", false, app + L"\\app.exe"}};
    };
    h.MakeDeepScan(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(h.Count_Types(pv::resteRegValue, false, false, nullptr), 4u);

    r.CheckAll(true);
    const auto res = r.DeleteChecked(false);
    EXPECT_EQ(res.RegKeysDeleted, 3);    // two keys and one subkey
    EXPECT_EQ(res.RegValuesDeleted, 6);  // 3 values, (default) and Sub/x, Path
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apKey));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apTwin));
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apNoProgram));
    // Another program's key that only lists the folder in its Path stays.
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, apPathOnly, L""), L"C:\\elsewhere\\x.exe");
    EXPECT_FALSE(pv::RegValueExists(HKEY_CURRENT_USER, kLayers, app + L"\\app.exe"));
    EXPECT_TRUE(pv::RegValueExists(HKEY_CURRENT_USER, kLayers, twin + L"\\app.exe"));
    EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, kRules, id));
    EXPECT_TRUE(pv::RegValueExists(HKEY_LOCAL_MACHINE, kRules, id + L"_twin"));
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, apTwin);
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, apPathOnly);
    pv::RegDeleteValue(HKEY_CURRENT_USER, kLayers, twin + L"\\app.exe");
    pv::RegDeleteValue(HKEY_LOCAL_MACHINE, kRules, id + L"_twin");
}

// A program that took over a file type's open command: the type's class key belongs to
// Windows (or to whoever registered the type), so only the verb that runs the program goes,
// and what is removed lands in a backup set first, which restores it. Another program stays
// installed elsewhere, as on any real machine.
TEST_F(ResteTest, ATakenOverFileTypeKeepsItsClassKeyAndTheRemovedVerbIsBackedUp) {
    pvtest::ScratchDir base(L"classkeys"), backups(L"leftoverbackups");
    const std::wstring app = base / L"App";
    ASSERT_TRUE(base.WriteFile(L"App\\app.exe", "x"));
    const std::wstring cls = pvtest::UniqueName(L"pvtxtfile");
    const std::wstring open = cls + L"\\shell\\open", edit = cls + L"\\shell\\edit";
    const std::wstring command = L"\"" + app + L"\\app.exe\" \"%1\"";
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, cls, L"", L"Text Document"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, cls + L"\\DefaultIcon", L"", L"%SystemRoot%\\notepad.exe,0"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, open + L"\\command", L"", command));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, edit + L"\\command", L"", L"notepad.exe \"%1\""));
    std::wstring before, after;
    ASSERT_TRUE(pv::RegExportKeyText(HKEY_CLASSES_ROOT, cls, before));

    TUninstallReste r;
    r.InstallLocation = app;
    r.BackupFolder = backups.path();
    r.RegistrySearch = pv::RegistryReferencesInto;
    r.Others.Add(base / L"Other Program", r.Protected);
    r.MakeDeepScan(nullptr);
    const std::wstring hkcr = L"HKEY_CLASSES_ROOT\\";
    EXPECT_EQ(r.Find_Node(hkcr + cls, pv::resteRegKey), nullptr) << "the class key itself is never offered";
    EXPECT_NE(r.Find_Node(hkcr + open, pv::resteRegKey), nullptr);
    for (const auto& n : r.Nodes) {
        if (n.Typ == pv::resteRegKey || n.Typ == pv::resteRegValue) {
            EXPECT_TRUE(pv::StartsWithI(n.Path, hkcr + open)) << pv::ToUtf8(n.Path);
        }
    }

    r.CheckAll(true);
    const auto res = r.DeleteChecked(false);
    EXPECT_TRUE(res.Failed.empty());
    EXPECT_FALSE(pv::RegKeyExists(HKEY_CLASSES_ROOT, open));
    EXPECT_EQ(pv::RegReadString(HKEY_CLASSES_ROOT, cls, L""), L"Text Document");
    EXPECT_TRUE(pv::RegKeyExists(HKEY_CLASSES_ROOT, edit + L"\\command"));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_CLASSES_ROOT, cls + L"\\DefaultIcon"));

    // One set for the run, marked as the uninstall module's, that brings the verb back.
    std::vector<std::wstring> sets;
    pv::FindFiles(backups.path(), L"UNINSTALL_*.reg", sets);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(pvtest::Run(L"reg.exe import \"" + sets[0] + L"\""), 0);
    ASSERT_TRUE(pv::RegExportKeyText(HKEY_CLASSES_ROOT, cls, after));
    EXPECT_EQ(after, before);
    pv::RegDeleteKeyTree(HKEY_CLASSES_ROOT, cls);
}

// The program runs elevated, maybe as another account than the user at the console: a finding
// in that user's branch of HKEY_USERS keeps its root, and its backup restores into that branch.
TEST_F(ResteTest, AFindingInAUsersBranchKeepsItsRootAndItsBackupNamesIt) {
    // Another user's branch beside this account's own (Wine lets a test make one directly).
    const std::wstring sid = L"S-1-5-21-9-9-9-1001";
    ASSERT_NE(sid, pv::ProcessUserSid());
    ASSERT_TRUE(pv::RegWriteString(HKEY_USERS, sid + L"\\Software\\PurvaneTest", L"v", L"x"));
    pv::SetConsoleUserSidForRegistry(sid);
    pvtest::ScratchDir base(L"usersbranch"), backups(L"usersbranchbackups");
    const std::wstring app = base / L"App";
    ASSERT_TRUE(base.WriteFile(L"App\\app.exe", "x"));
    // A compatibility layer of the user's for the program, which the Registry Optimizer reads in
    // the console user's branch.
    const std::wstring key = kLayers, value = app + L"\\app.exe";
    ASSERT_TRUE(pv::RegWriteString(HKEY_USERS, sid + L"\\" + key, value, L"~ WIN7RTM"));
    TUninstallReste r;
    r.InstallLocation = app;
    r.BackupFolder = backups.path();
    r.UseDirectRegistrySearch = false;
    r.RegistrySearch = pv::RegistryReferencesInto;
    r.MakeDeepScan(nullptr);
    const auto* found = r.Find_Node(L"HKEY_USERS\\" + sid + L"\\" + key + L"\\" + value, pv::resteRegValue);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->root, HKEY_USERS);
    EXPECT_EQ(r.Find_Node(L"HKEY_CURRENT_USER\\" + key + L"\\" + value, pv::resteRegValue), nullptr);
    r.CheckAll(true);
    EXPECT_TRUE(r.DeleteChecked(false).Failed.empty());
    EXPECT_FALSE(pv::RegValueExists(HKEY_USERS, sid + L"\\" + key, value));
    std::vector<std::wstring> sets;
    pv::FindFiles(backups.path(), L"UNINSTALL_*.reg", sets);
    ASSERT_EQ(sets.size(), 1u);
    std::string bytes;
    ASSERT_TRUE(pv::ReadFileBytes(sets[0], bytes));
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_TRUE(pv::ContainsI(text, L"[HKEY_USERS\\" + sid + L"\\" + key + L"]")) << pv::ToUtf8(text);
    pv::RegDeleteKeyTree(HKEY_USERS, sid);
    pv::SetConsoleUserSidForRegistry(L"");
}

// The same value of the console user's, met by the Registry Optimizer in that user's branch of
// HKEY_USERS and by the direct search under HKEY_CURRENT_USER, is one finding (the user's branch),
// removed once.
TEST_F(ResteTest, AUsersValueMetAlsoAsTheCurrentUsersIsOneFinding) {
    const std::wstring sid = L"S-1-5-21-0-0-0-1000";  // the test prefix's user, also this process's
    pv::SetConsoleUserSidForRegistry(sid);
    pvtest::ScratchDir base(L"userstwice"), backups(L"userstwicebackups");
    const std::wstring app = base / L"App", value = app + L"\\app.exe";
    ASSERT_TRUE(base.WriteFile(L"App\\app.exe", "x"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_USERS, sid + L"\\" + kLayers, value, L"~ WIN7RTM"));
    ASSERT_TRUE(pv::RegValueExists(HKEY_CURRENT_USER, kLayers, value)) << "the same user";
    TUninstallReste r;
    r.InstallLocation = app;
    r.BackupFolder = backups.path();
    r.RegistrySearch = pv::RegistryReferencesInto;
    r.MakeDeepScan(nullptr);
    std::vector<std::wstring> values;
    for (const auto& n : r.Nodes)
        if (n.Typ == pv::resteRegValue) values.push_back(n.Path);
    ASSERT_EQ(values.size(), 1u) << pv::ToUtf8(values.empty() ? L"" : values.back());
    // This account's own branch carries the name HKEY_CURRENT_USER.
    EXPECT_TRUE(pv::StartsWithI(values[0], L"HKEY_CURRENT_USER\\")) << pv::ToUtf8(values[0]);
    const auto res = r.DeleteChecked(false);
    EXPECT_TRUE(res.Failed.empty());
    EXPECT_EQ(res.RegValuesDeleted, 1);
    EXPECT_FALSE(pv::RegValueExists(HKEY_USERS, sid + L"\\" + kLayers, value));
    pv::SetConsoleUserSidForRegistry(L"");
}

// ---- a real program ---------------------------------------------------------------------------

// A real NSIS program that leaves files, an App Paths key, a compatibility layer and a firewall
// rule behind. After its own silent uninstall, the search offers exactly those, all chosen in
// advance as they lie in its folder or name only it; deleting them removes them; the record and
// the search note say what was seen, what was removed and why it was found.
TEST_F(ResteTest, RealNsisProgramLeftoversFoundRecordedAndDeleted) {
    const std::wstring id = pvtest::UniqueName(L"reste");
    const std::wstring folder = Shell(CSIDL_PROGRAM_FILES) + L"\\Purvane Reste " + id;
    const std::wstring key = kUninstall + L"\\PurvaneFixtureApp_" + id;
    ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id +
                          L" /SILENTUNINSTALL /LEFTOVERS /D=" + folder),
              0);
    ASSERT_TRUE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, key));
    pv::TTreeData_Uninstall rec;
    {
        pv::TUninstallTree normal;
        pv::TUninstallManager m(&normal, nullptr);
        m.FLAG_DO_NOT_USE_DB = true;
        m.Read();
        for (size_t i = 0; i < normal.Count(); ++i)
            if (pv::EqualsI(normal.At(i).data.Key, key)) rec = normal.At(i).data;
    }
    ASSERT_EQ(rec.DisplayName, L"Purvane Fixture App " + id);

    pv::TDoUninstall run;
    run.UNINSTALL_TYP = pv::uninstallType_Software;
    run.Options.AutoWait = true;
    const ULONGLONG start = ::GetTickCount64();
    run.OnIdle = [&] {
        if (::GetTickCount64() - start > 90000) run.StopWaiting();
    };
    // The uninstall flow as the program runs it, with the Registry Optimizer's folder search.
    pv::UninstallFlow flow;
    flow.Attach(run, true);
    TUninstallReste& reste = flow.Leftovers();
    const std::vector<std::wstring>& recordFiles = flow.RecordFiles();
    run.Items = {rec};
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_TRUE(run.Results[0].EntryGone);

    const std::wstring exe = folder + L"\\dummyapp.exe";
    const std::wstring apKey = kAppPaths + L"\\pvfixture_" + id + L".exe";
    const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\", hkcu = L"HKEY_CURRENT_USER\\";
    std::vector<std::wstring> expected{F(0, folder + L"\\settings.ini"), F(0, folder + L"\\data\\cache\\cache.bin"),
                                       F(1, folder), F(1, folder + L"\\data"), F(1, folder + L"\\data\\cache"),
                                       F(2, hklm + apKey), F(3, hkcu + kLayers + L"\\" + exe),
                                       F(3, hklm + kRules + L"\\PurvaneFixtureRule_" + id)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Findings(reste), expected);
    for (const auto& n : reste.Nodes) {
        EXPECT_EQ(n.CustomPointer, &run.Items[0]);
        if (n.Typ == pv::resteRegKeyContent) continue;
        EXPECT_TRUE(n.Checked) << pv::ToUtf8(n.Path);
        EXPECT_EQ(pv::leftover::ReasonWord(n.Reason),
                  n.Typ <= pv::resteFolder ? std::u16string_view(u"OwnFolder") : std::u16string_view(u"OwnReference"))
            << pv::ToUtf8(n.Path);
    }

    // The record: identity and the three files the uninstaller removed. Before the choice nothing
    // is removed: the old sections are empty and every finding is listed as not chosen.
    ASSERT_EQ(recordFiles.size(), 1u);
    EXPECT_EQ(recordFiles[0], records_ / (L"Purvane Fixture App " + id + L".txt"));
    pv::TIniText ini;
    ASSERT_TRUE(ini.Load(recordFiles[0]));
    EXPECT_EQ(ini.Read(L"Info", L"Name"), L"Purvane Fixture App " + id);
    EXPECT_EQ(ini.Read(L"Info", L"Version"), L"1.2.3");
    EXPECT_EQ(ini.Read(L"Info", L"Publisher"), L"Purvane Fixture Works");
    EXPECT_EQ(ini.Read(L"Info", L"WebSite"), L"https://fixture.example.invalid/app");
    EXPECT_EQ(pv::Upper(pv::ExcludeTrailingBackslash(ini.Read(L"Info", L"InstallLocation"))), pv::Upper(folder));
    EXPECT_EQ(ini.Read(L"Info", L"SizeKB"), L"1536");
    EXPECT_TRUE(pv::ParseInt64(ini.Read(L"Info", L"Uninstall_Time_in_ms")).has_value());
    EXPECT_FALSE(ini.Read(L"Info", L"UninstallDate").empty());
    auto upped = [](std::vector<std::wstring> v) {
        for (auto& s : v) s = pv::Upper(s);
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(upped(ini.Lines(L"Files")),
              upped({folder + L"\\dummyapp.exe", folder + L"\\fixture.ini", folder + L"\\uninstall.exe"}));
    EXPECT_TRUE(ini.HasSection(L"Files_DeepScan"));
    EXPECT_EQ(ini.Lines(L"Files_DeepScan"), std::vector<std::wstring>{});
    EXPECT_EQ(ini.Lines(L"Registry"), std::vector<std::wstring>{});
    EXPECT_FALSE(ini.HasSection(L"Registry_Keys"));
    // Every finding with what became of it, its kind and why it was found.
    auto lines = [&](const wchar_t* outcome) {
        const std::wstring o = outcome;
        return upped({o + L"|File|OwnFolder|" + folder + L"\\settings.ini",
                      o + L"|File|OwnFolder|" + folder + L"\\data\\cache\\cache.bin", o + L"|Folder|OwnFolder|" + folder,
                      o + L"|Folder|OwnFolder|" + folder + L"\\data", o + L"|Folder|OwnFolder|" + folder + L"\\data\\cache",
                      o + L"|RegKey|OwnReference|" + hklm + apKey, o + L"|RegValue|OwnReference|" + hkcu + kLayers + L"\\" + exe,
                      o + L"|RegValue|OwnReference|" + hklm + kRules + L"\\PurvaneFixtureRule_" + id});
    };
    EXPECT_EQ(upped(ini.Lines(L"Leftovers")), lines(L"NotChosen"));
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"Purvane Fixture App " + id), std::optional<bool>(true));
    pv::TIniText note;
    ASSERT_TRUE(note.Load(records_ / L"DeepScanDone.ini"));
    EXPECT_EQ(note.Read(L"DeepScanDone", L"Purvane Fixture App " + id), L"1");

    // Delete everything offered.
    reste.CheckAll(true);
    const auto res = reste.DeleteChecked(false);
    EXPECT_TRUE(res.Failed.empty());
    EXPECT_EQ(res.FilesDeleted, 2);
    EXPECT_EQ(res.FoldersDeleted, 3);
    EXPECT_FALSE(Exists(folder));
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apKey));
    EXPECT_FALSE(pv::RegValueExists(HKEY_CURRENT_USER, kLayers, exe));
    EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, kRules, L"PurvaneFixtureRule_" + id));

    // Now the record lists what was removed: the two files, the two values, the key; and every
    // finding as removed.
    flow.RecordOutcome();
    pv::TIniText after;
    ASSERT_TRUE(after.Load(recordFiles[0]));
    EXPECT_EQ(after.Read(L"Info", L"Name"), L"Purvane Fixture App " + id);
    EXPECT_EQ(after.Read(L"Info", L"Uninstall_Time_in_ms"), ini.Read(L"Info", L"Uninstall_Time_in_ms"));
    EXPECT_EQ(upped(after.Lines(L"Files")), upped(ini.Lines(L"Files")));
    EXPECT_EQ(upped(after.Lines(L"Files_DeepScan")), upped({folder + L"\\settings.ini", folder + L"\\data\\cache\\cache.bin"}));
    EXPECT_EQ(upped(after.Lines(L"Registry")),
              upped({L"HKCU\\" + kLayers + L"\\\\*VAL*\\\\" + exe, L"MACHINE\\" + kRules + L"\\\\*VAL*\\\\PurvaneFixtureRule_" + id}));
    EXPECT_EQ(upped(after.Lines(L"Registry_Keys")), upped({L"MACHINE\\" + apKey}));
    EXPECT_EQ(upped(after.Lines(L"Leftovers")), lines(L"Removed"));

    // Searching afterwards finds nothing more.
    TUninstallReste again;
    EXPECT_EQ(pv::ResteSucheOnly(again, rec.DisplayName, folder, L""), 0u);
}

// Two programs removed in one run: two records, each with only its own files and findings, and
// findings told apart by their program.
TEST_F(ResteTest, TwoProgramsInOneRunWriteTwoRecords) {
    pvtest::ScratchDir base(L"tworun");
    std::vector<pv::TTreeData_Uninstall> recs;
    std::vector<std::wstring> ids, folders;
    for (int i = 0; i < 2; ++i) {
        ids.push_back(pvtest::UniqueName(L"two"));
        folders.push_back(base / (L"Prog" + std::to_wstring(i)));
        ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + ids[i] +
                              L" /SILENTUNINSTALL /D=" + folders[i]),
                  0);
        ASSERT_TRUE(pv::WriteFileAtomic(folders[i] + L"\\own" + std::to_wstring(i) + L".dat", "x"));
    }
    {
        pv::TUninstallTree normal;
        pv::TUninstallManager m(&normal, nullptr);
        m.FLAG_DO_NOT_USE_DB = true;
        m.Read();
        for (const auto& id : ids)
            for (size_t i = 0; i < normal.Count(); ++i)
                if (pv::EndsWithI(normal.At(i).data.Key, L"PurvaneFixtureApp_" + id)) recs.push_back(normal.At(i).data);
    }
    ASSERT_EQ(recs.size(), 2u);
    pv::TDoUninstall run;
    run.UNINSTALL_TYP = pv::uninstallType_Software;
    run.Options.AutoWait = true;
    const ULONGLONG start = ::GetTickCount64();
    run.OnIdle = [&] {
        if (::GetTickCount64() - start > 90000) run.StopWaiting();
    };
    pv::UninstallFlow flow;
    flow.Attach(run, true);
    TUninstallReste& reste = flow.Leftovers();
    const std::vector<std::wstring>& files = flow.RecordFiles();
    run.Items = recs;
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    // Both programs' leftovers are removed together; each record then names only its own.
    reste.CheckAll(true);
    EXPECT_TRUE(reste.DeleteChecked(false).Failed.empty());
    flow.RecordOutcome();
    for (int i = 0; i < 2; ++i) {
        pv::TIniText ini;
        ASSERT_TRUE(ini.Load(files[i]));
        EXPECT_EQ(ini.Lines(L"Files").size(), 3u);
        for (const auto& l : ini.Lines(L"Files")) EXPECT_TRUE(pv::StartsWithI(l, folders[i] + L"\\")) << pv::ToUtf8(l);
        const std::wstring own = folders[i] + L"\\own" + std::to_wstring(i) + L".dat";
        EXPECT_EQ(ini.Lines(L"Files_DeepScan"), std::vector<std::wstring>{own});
        EXPECT_EQ(ini.Lines(L"Leftovers"),
                  (std::vector<std::wstring>{L"Removed|File|OwnFolder|" + own, L"Removed|Folder|OwnFolder|" + folders[i]}));
        EXPECT_EQ(reste.Count_Types(pv::resteFile, true, false, &run.Items[i]), 1u);
        EXPECT_EQ(reste.Count_Types(pv::resteFolder, true, false, &run.Items[i]), 1u);
    }
}

// Folders where the uninstaller was seen deleting: inside the install folder they are searched
// whole; elsewhere (a profile folder that a browser keeps under AppData) only their own files are
// offered, never the folders below them.
TEST_F(ResteTest, AWatchedFolderOutsideTheInstallFolderOffersOnlyItsOwnFiles) {
    pvtest::ScratchDir base(L"watched");
    for (const wchar_t* f : {L"App\\bin\\left.dll", L"App\\bin\\deeper\\left2.dll", L"Profiles\\app-cache.dat",
                             L"Profiles\\default\\bookmarks.db", L"Profiles\\default\\cookies.db"})
        ASSERT_TRUE(base.WriteFile(f, "x"));
    pv::TTreeData_Uninstall item;
    item.DisplayName = L"Watched App";
    item.InstallLocation = base / L"App";
    pv::UninstallFlow flow;
    flow.Leftovers().UseDirectRegistrySearch = false;
    flow.Leftovers().RegistrySearch = nullptr;
    flow.ProgramStarted(item);
    flow.ProgramDone(item, {pv::Upper(base / L"App\\bin"), pv::Upper(base / L"Profiles")}, true, false);
    std::set<std::wstring> files;
    for (const auto& n : flow.Leftovers().Nodes)
        if (n.Typ == pv::resteFile) files.insert(pv::Upper(n.Path));
    EXPECT_EQ(files, (std::set<std::wstring>{pv::Upper(base / L"App\\bin\\left.dll"),
                                             pv::Upper(base / L"App\\bin\\deeper\\left2.dll"),
                                             pv::Upper(base / L"Profiles\\app-cache.dat")}));
}

// ---- reasons and preselection ---------------------------------------------------------------

// Every finding says why it was found. Chosen in advance is only what surely is the program's:
// what lies in its install folder, and registry data that names that folder and nothing else. A
// file where the uninstaller was seen deleting elsewhere, an App Paths key whose Path also names
// another folder, and a verb that also keeps Windows' own text wait for the user. After the
// removal of what was chosen, the record lists each finding with what became of it.
TEST_F(ResteTest, EveryFindingSaysWhyAndOnlyTheCertainOnesArePreselected) {
    pvtest::ScratchDir base(L"reasons");
    const std::wstring app = base / L"App", data = base / L"Data";
    for (const wchar_t* f : {L"App\\app.exe", L"App\\data\\cache.bin", L"AppX\\other.dll", L"Data\\state.dat",
                             L"Data\\Sub\\deeper.dat"})
        ASSERT_TRUE(base.WriteFile(f, "x"));
    const std::wstring exe = app + L"\\app.exe";
    const std::wstring id = pvtest::UniqueName(L"pvreason");
    const std::wstring apOwn = kAppPaths + L"\\" + id + L"_own.exe", apShared = kAppPaths + L"\\" + id + L"_shared.exe";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apOwn, L"", exe));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apOwn, L"Path", app));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apShared, L"", exe));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, apShared, L"Path", app + L";" + base / L"AppX"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CURRENT_USER, kLayers, exe, L"~ RUNASADMIN"));
    // Two file types whose open verb the program took over; the first verb also keeps the menu
    // text Windows gave it.
    const std::wstring shared = pvtest::UniqueName(L"pvsharedfile"), own = pvtest::UniqueName(L"pvownfile");
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, shared + L"\\shell\\open\\command", L"", L"\"" + exe + L"\" \"%1\""));
    ASSERT_TRUE(pv::RegWriteExpandString(HKEY_CLASSES_ROOT, shared + L"\\shell\\open", L"MUIVerb",
                                         L"@%SystemRoot%\\system32\\shell32.dll,-8496"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_CLASSES_ROOT, own + L"\\shell\\open\\command", L"", L"\"" + exe + L"\" \"%1\""));

    pv::TTreeData_Uninstall item;
    item.DisplayName = L"Reason App " + id;
    item.InstallLocation = app;
    pv::UninstallFlow flow;
    flow.ProgramStarted(item);
    const std::wstring record = flow.ProgramDone(item, {pv::Upper(data)}, true, false);
    TUninstallReste& r = flow.Leftovers();

    const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\", hkcu = L"HKEY_CURRENT_USER\\", hkcr = L"HKEY_CLASSES_ROOT\\";
    const struct {
        int kind;
        std::wstring path;
        const char16_t* reason;
        bool preselected;
    } want[] = {
        {pv::resteFile, exe, u"OwnFolder", true},
        {pv::resteFile, app + L"\\data\\cache.bin", u"OwnFolder", true},
        {pv::resteFolder, app, u"OwnFolder", true},
        {pv::resteFolder, app + L"\\data", u"OwnFolder", true},
        {pv::resteFile, data + L"\\state.dat", u"WatchedFolder", false},
        {pv::resteRegKey, hklm + apOwn, u"OwnReference", true},
        {pv::resteRegKey, hklm + apShared, u"SharedReference", false},
        {pv::resteRegValue, hkcu + kLayers + L"\\" + exe, u"OwnReference", true},
        {pv::resteRegKey, hkcr + shared + L"\\shell\\open", u"SharedReference", false},
        {pv::resteRegKey, hkcr + own + L"\\shell\\open", u"OwnReference", true},
    };
    std::vector<std::wstring> expected;
    for (const auto& w : want) expected.push_back(F(w.kind, w.path));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Findings(r), expected);
    for (const auto& w : want) {
        SCOPED_TRACE(pv::ToUtf8(w.path));
        const TTreeData_Reste* n = r.Find_Node(w.path, w.kind);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(pv::leftover::ReasonWord(n->Reason), std::u16string_view(w.reason));
        EXPECT_EQ(n->Checked, w.preselected);
    }

    // The user keeps the choice as it came: only the certain ones go.
    const auto res = r.DeleteChecked(false);
    EXPECT_TRUE(res.Failed.empty());
    EXPECT_FALSE(Exists(app));
    EXPECT_EQ(ReadAll(data + L"\\state.dat"), "x");
    EXPECT_EQ(ReadAll(base / L"AppX\\other.dll"), "x");
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apOwn));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, apShared));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_CLASSES_ROOT, shared + L"\\shell\\open\\command"));
    EXPECT_FALSE(pv::RegKeyExists(HKEY_CLASSES_ROOT, own + L"\\shell\\open"));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_CLASSES_ROOT, own)) << "the file type itself stays";

    flow.RecordOutcome();
    pv::TIniText ini;
    ASSERT_TRUE(ini.Load(record));
    std::set<std::wstring> lines;
    for (const auto& l : ini.Lines(L"Leftovers")) lines.insert(pv::Upper(l));
    std::set<std::wstring> wantLines;
    for (const auto& w : want) {
        const std::u16string kind(pv::leftover::KindWord(w.kind));
        wantLines.insert(pv::Upper((w.preselected ? L"Removed|" : L"NotChosen|") + pv::FromU16(kind) + L"|" +
                                   pv::FromU16(w.reason) + L"|" + w.path));
    }
    EXPECT_EQ(lines, wantLines);
    std::set<std::wstring> files;
    for (const auto& l : ini.Lines(L"Files_DeepScan")) files.insert(pv::Upper(l));
    EXPECT_EQ(files, (std::set<std::wstring>{pv::Upper(exe), pv::Upper(app + L"\\data\\cache.bin")}));
    ASSERT_EQ(ini.Lines(L"Registry").size(), 1u);
    EXPECT_TRUE(pv::EqualsI(ini.Lines(L"Registry")[0], L"HKCU\\" + kLayers + L"\\\\*VAL*\\\\" + exe))
        << pv::ToUtf8(ini.Lines(L"Registry")[0]);

    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, apShared);
    pv::RegDeleteKeyTree(HKEY_CLASSES_ROOT, shared);
    pv::RegDeleteKeyTree(HKEY_CLASSES_ROOT, own);
}

// A program without an install folder: the folders of its protocol's added files are searched,
// and what is found there is offered, never chosen in advance; found through a protocol that was
// matched only by the program's name, it says so.
TEST_F(ResteTest, ProtocolFoldersAreOfferedUncheckedAndANameMatchSaysSo) {
    const std::wstring pf = Shell(CSIDL_PROGRAM_FILES);
    const std::wstring name = pvtest::UniqueName(L"PvProtoReason");
    const std::wstring app = pf + L"\\" + name;
    ASSERT_TRUE(::CreateDirectoryW(app.c_str(), nullptr));
    ASSERT_TRUE(pv::WriteFileAtomic(app + L"\\left.dat", "x"));
    const std::wstring proto = logs_ / (name + L".txt");
    ASSERT_TRUE(pv::WriteAnsiLines(proto, {L"[Info]", L"Protocolversion=103", L"[DisplayNames]", name, L"[Files_Added]",
                                           app + L"\\main.exe"}));
    const struct {
        const char* what;
        std::wstring protocol;
        const char16_t* reason;
    } cases[] = {
        {"the program's own protocol", proto, u"ProtocolFolder"},
        {"a protocol found by the name", L"", u"NameMatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUninstallReste r;
        r.UseDirectRegistrySearch = false;
        r.DisplayName = name;
        r.ProtocolFile = c.protocol;
        r.MakeDeepScan(nullptr);
        ASSERT_EQ(Findings(r), (std::vector<std::wstring>{F(0, app + L"\\left.dat")}));
        EXPECT_EQ(pv::leftover::ReasonWord(r.Nodes[0].Reason), std::u16string_view(c.reason));
        EXPECT_FALSE(r.Nodes[0].Checked);
    }
    pvtest::RemoveTree(app);
}

// A search on its own for a location that is an installed program's folder, or lies in it, in
// whatever form it is written, is refused: nothing is searched and the program is named. A
// folder beside it that merely shares the beginning of its name is searched.
TEST_F(ResteTest, ASearchOnItsOwnRefusesTheFolderOfAnInstalledProgram) {
    const std::wstring pf = Shell(CSIDL_PROGRAM_FILES);
    const std::wstring name = pvtest::UniqueName(L"PvInstalled");
    const std::wstring folder = pf + L"\\" + name, twin = pf + L"\\" + name + L"X";
    for (const std::wstring& f : {folder + L"\\bin\\tool.dll", folder + L"\\app.exe", twin + L"\\twin.dll"}) {
        ::SHCreateDirectoryExW(nullptr, pv::ExtractFolder(f).c_str(), nullptr);
        ASSERT_TRUE(pv::WriteFileAtomic(f, "x"));
    }
    const std::wstring key = kUninstall + L"\\" + name;
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Installed " + name));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"UninstallString", L"\"" + folder + L"\\unins.exe\""));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key, L"InstallLocation", folder));
    const struct {
        const char* what;
        std::wstring location;
        bool refused;
    } cases[] = {
        {"the folder", folder, true},
        {"with a trailing backslash, other case", pv::Upper(folder) + L"\\", true},
        {"a folder in it", folder + L"\\bin", true},
        {"by its short name", ShortOf(folder), true},
        {"with forward slashes", Slashed(folder + L"\\bin"), true},
        {"with a long-path prefix", L"\\\\?\\" + folder, true},
        {"a folder beside it with the same beginning", twin, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + pv::ToUtf8(c.location));
        ASSERT_FALSE(c.location.empty());
        TUninstallReste r;
        r.UseDirectRegistrySearch = false;
        const uint32_t found = pv::ResteSucheOnly(r, L"Old " + name, c.location, L"");
        EXPECT_EQ(r.Refused.has_value(), c.refused);
        if (c.refused) {
            EXPECT_EQ(found, 0u);
            EXPECT_EQ(Findings(r, true), std::vector<std::wstring>{});
            if (r.Refused) {
                EXPECT_EQ(r.Refused->program, L"Installed " + name);
                EXPECT_TRUE(pv::EqualsI(r.Refused->folder, folder)) << pv::ToUtf8(r.Refused->folder);
            }
        } else {
            EXPECT_EQ(Findings(r), (std::vector<std::wstring>{F(0, twin + L"\\twin.dll"), F(1, twin)}));
        }
    }
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    pvtest::RemoveTree(folder);
    pvtest::RemoveTree(twin);
}

// ---- the recycle bin ---------------------------------------------------------------------------

// The recycle bin of the test bed is the XDG trash below its scratch HOME, which this program
// reaches through the Unix side of the file system.
std::wstring TrashFolder(const wchar_t* part) {
    wchar_t data[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"XDG_DATA_HOME", data, 1024);
    if (n == 0 || n >= 1024 || data[0] != L'/') return {};
    std::wstring unix = std::wstring(data, n) + L"/Trash/" + part;
    std::replace(unix.begin(), unix.end(), L'/', L'\\');
    return L"\\\\?\\unix" + unix;
}

// With the recycle bin on, a removed leftover file arrives in the recycle bin with its content;
// off, it is deleted; wiping wins over both. A file with a second name is moved by that name
// only: the other name keeps its content.
TEST_F(ResteTest, RemovedLeftoverFilesGoToTheRecycleBinUnlessWiped) {
    ASSERT_FALSE(TrashFolder(L"files").empty()) << "the test bed sets XDG_DATA_HOME";
    pvtest::ScratchDir base(L"recycle");
    const struct {
        const char* what;
        bool recycle, wipe;
        bool inBin;
        const char16_t* outcome;
    } cases[] = {
        {"recycle bin on", true, false, true, u"Recycled"},
        {"recycle bin off", false, false, false, u"Removed"},
        {"wiping with the recycle bin on", true, true, false, u"Removed"},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = pvtest::UniqueName(L"pvbinned") + L".txt";
        const std::string content = "leftover " + std::to_string(i);
        const std::wstring sub = L"App" + std::to_wstring(i++), folder = base / sub;
        ASSERT_TRUE(base.WriteFile(sub + L"\\" + name, content));
        TUninstallReste r;
        r.UseDirectRegistrySearch = false;
        r.InstallLocation = folder;
        r.RecycleFiles = c.recycle;
        r.MakeDeepScan(nullptr);
        const auto res = r.DeleteChecked(c.wipe);
        EXPECT_TRUE(res.Failed.empty());
        EXPECT_EQ(res.FilesDeleted, 1);
        EXPECT_FALSE(Exists(folder + L"\\" + name));
        EXPECT_FALSE(Exists(folder)) << "the emptied folder goes";
        const TTreeData_Reste* file = r.Find_Node(folder + L"\\" + name, pv::resteFile);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(pv::leftover::OutcomeWord(file->Outcome), std::u16string_view(c.outcome));
        const std::wstring binned = TrashFolder(L"files") + L"\\" + name;
        EXPECT_EQ(Exists(binned), c.inBin) << pv::ToUtf8(binned);
        if (c.inBin) {
            EXPECT_EQ(ReadAll(binned), content);
            // The recycle bin knows where it came from.
            const std::string info = ReadAll(TrashFolder(L"info") + L"\\" + name + L".trashinfo");
            EXPECT_NE(info.find("Path="), std::string::npos) << info;
            EXPECT_NE(info.find(pv::ToUtf8(name)), std::string::npos) << info;
        }
    }

    // The second name of a user's document goes to the recycle bin; the document keeps its name
    // and content.
    const std::wstring fx = base / L"hard";
    ASSERT_TRUE(base.WriteFile(L"hard\\Documents\\notes.txt", "my binned notes\n"));
    ASSERT_TRUE(base.MakeDir(L"hard\\app"));
    ASSERT_TRUE(::CreateHardLinkW((fx + L"\\app\\notes.txt").c_str(), (fx + L"\\Documents\\notes.txt").c_str(), nullptr));
    ASSERT_EQ(ReadAll(fx + L"\\app\\notes.txt"), "my binned notes\n");
    TUninstallReste r;
    r.UseDirectRegistrySearch = false;
    r.InstallLocation = fx + L"\\app";
    r.RecycleFiles = true;
    r.MakeDeepScan(nullptr);
    EXPECT_TRUE(r.DeleteChecked(false).Failed.empty());
    EXPECT_FALSE(Exists(fx + L"\\app\\notes.txt"));
    EXPECT_EQ(ReadAll(fx + L"\\Documents\\notes.txt"), "my binned notes\n");
}

// ---- the record ------------------------------------------------------------------------------

TEST_F(ResteTest, RecordNamesListAndSearchNote) {
    const struct {
        const wchar_t* name;
        const wchar_t* file;
    } names[] = {{L"App: \"Pro\" <x64> 1/2 | a*b? c\\d", L"App Pro x64 12  ab cd.txt"}, {L"*?:/|<>\"\\", L".txt"},
                 {L"Plain", L"Plain.txt"}, {L"CON", L"_CON.txt"}, {L"nul.app", L"_nul.app.txt"},
                 {L"Console", L"Console.txt"}};
    for (const auto& n : names) EXPECT_EQ(pv::RecordFileNameFor(n.name), n.file) << pv::ToUtf8(n.name);

    // Two programs of the same name: the second record replaces the first.
    pv::TUninstalledManager m;
    pv::TTreeData_Uninstall a;
    a.DisplayName = L"Same Name";
    a.Version = L"1";
    m.StartUninstall(a);
    m.AddDeletedFile(L"C:\\x\\one.txt");
    const std::wstring f1 = m.StopUninstall(a, false);
    a.Version = L"2";
    m.StartUninstall(a);
    m.Add_DeepScan_File(L"C:\\x\\two.txt");
    m.Add_DeepScan_RegistryValue(HKEY_CURRENT_CONFIG, L"Ignored", L"v");  // not one of the four roots
    m.Add_DeepScan_RegistryValue(HKEY_USERS, L"S-1\\Soft", L"");
    const std::wstring f2 = m.StopUninstall(a, true);
    EXPECT_EQ(f1, f2);
    pv::TIniText ini;
    ASSERT_TRUE(ini.Load(f2));
    EXPECT_EQ(ini.Read(L"Info", L"Version"), L"2");
    EXPECT_EQ(ini.Lines(L"Files"), std::vector<std::wstring>{});
    EXPECT_EQ(ini.Lines(L"Files_DeepScan"), std::vector<std::wstring>{L"C:\\x\\two.txt"});
    EXPECT_EQ(ini.Lines(L"Registry"), std::vector<std::wstring>{L"USER\\S-1\\Soft\\\\*VAL*\\\\"});
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"Same Name"), std::optional<bool>(true));

    // Logged programs: version 103 and not installed appears; 102 never; an installed one not.
    auto proto = [&](const std::wstring& file, int version, const std::wstring& name, const wchar_t* bytes) {
        ASSERT_TRUE(pv::WriteAnsiLines(logs_ / file, {L"[Info]", L"Protocolversion=" + std::to_wstring(version),
                                                       std::wstring(L"TotalBytes=") + bytes, L"[DisplayNames]", name}));
    };
    proto(L"gone.txt", 103, L"Gone Program", L"10240");
    proto(L"old.txt", 102, L"Old Program", L"2048");
    proto(L"neg.txt", 104, L"Negative Program", L"-5");
    const std::wstring installedKey = kUninstall + L"\\" + pvtest::UniqueName(L"PvStill");
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, installedKey, L"DisplayName", L"Still Here Program"));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, installedKey, L"UninstallString", L"C:\\x\\u.exe"));
    proto(L"still.txt", 105, L"still here program", L"1");
    ASSERT_TRUE(pv::WriteFileAtomic(logs_ / L"gone.reg", "undo"));

    pv::TUninstalledTree tree;
    pv::TUninstalledManager list(&tree);
    list.Read();
    list.Add_ProtcolledInstalls();
    list.Read_DeepScanDone();
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, installedKey);
    std::vector<std::wstring> seen;
    for (size_t i = 0; i < tree.Count(); ++i) {
        const auto& d = tree.At(i).data;
        seen.push_back(d.Name + L"|" + std::to_wstring(d.SizeKB) + L"|" + (d.DeepScanDone ? L"1" : L"0") + L"|" +
                       (d.RecordFile.empty() ? L"P" : L"R"));
        if (d.RecordFile.size()) {
            EXPECT_GT(d.UninstallDate, 40000.0);
        }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"Gone Program|10|0|P", L"Negative Program|0|0|P", L"Same Name|0|1|R"}));

    // Filter by name or publisher.
    EXPECT_EQ(list.Filter(L"gone"), 1u);
    EXPECT_EQ(list.Filter(L""), 3u);
    EXPECT_EQ(list.Filter(L"PROGRAM"), 2u);

    // Deleting a logged program takes its protocol and undo file; a record's removes its note key.
    for (size_t i = 0; i < tree.Count(); ++i) {
        const auto& d = tree.At(i).data;
        if (d.Name == L"Gone Program" || d.Name == L"Same Name") {
            EXPECT_TRUE(list.DeleteFiles(d));
        }
    }
    EXPECT_FALSE(Exists(logs_ / L"gone.txt"));
    EXPECT_FALSE(Exists(logs_ / L"gone.reg"));
    EXPECT_FALSE(Exists(f2));
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"Same Name"), std::nullopt);

    // The note keeps other names, and odd names stay one key.
    EXPECT_TRUE(pv::TUninstalledManager::Write_DeepScanDone(L"A=B [x]", true));
    EXPECT_TRUE(pv::TUninstalledManager::Write_DeepScanDone(L"Other", false));
    EXPECT_TRUE(pv::TUninstalledManager::Write_DeepScanDone(L"a=b [X]", false));
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"A=B [x]"), std::optional<bool>(false));
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"Other"), std::optional<bool>(false));
    EXPECT_TRUE(pv::TUninstalledManager::Remove_DeepScanDone(L"Other"));
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"Other"), std::nullopt);
    EXPECT_EQ(pv::TUninstalledManager::DeepScanDoneOf(L"A=B [x]"), std::optional<bool>(false));
}

// Without the record folder nothing is written.
TEST_F(ResteTest, NoRecordFolderNoRecord) {
    pv::UninstallLogsFolder.clear();
    pv::TUninstalledManager m;
    pv::TTreeData_Uninstall a;
    a.DisplayName = L"Nowhere";
    m.StartUninstall(a);
    EXPECT_EQ(m.StopUninstall(a, true), L"");
    EXPECT_FALSE(pv::TUninstalledManager::Write_DeepScanDone(L"Nowhere", true));
}

}  // namespace

// ---- the search as a job -------------------------------------------------------------------

namespace {

// A job's progress that counts what it hears and asks to stop after a number of positions.
struct CountingJob : pv::IJobProgress {
    void Status(const std::wstring& text) override { statuses.push_back(text); }
    void Position(uint64_t, uint64_t) override { ++positions; }
    bool Cancelled() const override { return stopAfter && positions >= stopAfter; }
    std::vector<std::wstring> statuses;
    uint64_t positions = 0, stopAfter = 0;
};

}  // namespace

// Run as a job, the search finds what it finds on the caller's thread, on the job's thread, and
// calls none of the window hooks (which pump messages); the registry search gets the job.
TEST_F(ResteTest, SearchAsAJobFindsTheSameWithoutCallingTheHooks) {
    pvtest::ScratchDir apps(L"jobapps");
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(apps.WriteFile(L"Tool\\sub" + std::to_wstring(i % 3) + L"\\f" + std::to_wstring(i) + L".txt", "x"));
    const std::wstring folder = apps / L"Tool";

    pv::TUninstallReste here;
    pv::ResteSucheOnly(here, L"Job Tool", folder, L"");
    ASSERT_EQ(here.Count_Types(pv::resteFile, false, false, nullptr), 300u);

    pv::TUninstallReste r;
    int hookCalls = 0;
    r.OnIdle = [&] { ++hookCalls; };
    r.OnStatus = [&](const std::wstring&) { ++hookCalls; };
    DWORD registryThread = 0;
    bool registryGotJob = false;
    r.RegistrySearch = [&](const std::wstring&, pv::IJobProgress* job) {
        registryThread = ::GetCurrentThreadId();
        registryGotJob = job != nullptr;
        return std::vector<pv::TResteRegEntry>{};
    };
    pv::JobRunner job;
    ASSERT_TRUE(job.Start(nullptr, pv::ResteSucheOnlyJob(r, L"Job Tool", folder, L"")));
    EXPECT_FALSE(job.Wait());
    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(registryGotJob);
    EXPECT_NE(registryThread, ::GetCurrentThreadId()) << "searched on the job's thread";
    EXPECT_EQ(r.Job, nullptr) << "handed back after the job";
    EXPECT_EQ(r.Nodes.size(), here.Nodes.size());
    for (const auto& n : here.Nodes) EXPECT_NE(r.Find_Node(n.Path, n.Typ), nullptr) << pv::ToUtf8(n.Path);
    EXPECT_EQ(job.Snapshot().status, pv::Msg(pv::MessageId::MESSAGE_REGISTRY)) << "the last step it reported";
}

// The job's cancellation is tested per entry: asked to stop after n entries (the folder's "."
// and ".." among them), the walk looks at no further entry, whatever the size of the folder.
TEST_F(ResteTest, CancelledJobStopsAtTheNextEntry) {
    pvtest::ScratchDir apps(L"jobstop");
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(apps.WriteFile(L"Big\\f" + std::to_wstring(i) + L".txt", "x"));
    const struct {
        uint64_t stopAfter;
        uint32_t mostFiles;
    } cases[] = {{1, 1}, {10, 10}, {50, 50}};
    for (const auto& c : cases) {
        pv::TUninstallReste r;
        r.UseDirectRegistrySearch = false;
        r.InstallLocation = apps / L"Big";
        CountingJob job;
        job.stopAfter = c.stopAfter;
        r.Job = &job;
        r.MakeDeepScan(nullptr);
        const uint32_t files = r.Count_Types(pv::resteFile, false, false, nullptr);
        EXPECT_LE(files, c.mostFiles) << "stop after " << c.stopAfter;
        EXPECT_GE(files + 2, c.mostFiles) << "stop after " << c.stopAfter;
        EXPECT_EQ(job.positions, c.stopAfter) << "no entry after the stop";
        ASSERT_FALSE(job.statuses.empty());
        EXPECT_EQ(job.statuses.front(), apps / L"Big");
    }
}
