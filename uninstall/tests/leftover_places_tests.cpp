// The places a removed program keeps outside its install folder, by the names its folders give
// and in both registry views: data folders, own keys, COM classes, the user's file types, App
// Paths and compatibility layers of the 32-bit view; and what is never taken: the places of a
// program that stays, a vendor's shared folder and key, shared names, and keys of a single name
// that do not name the program's folder.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/cancellation.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_places.h"
#include "uninstall/leftover_search.h"
#include "uninstall/uninstall_flow.h"

namespace {

using pv::RegView;
using pv::TUninstallReste;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";


// Builds the key that all expectations compare by: the node's type number, a bar, then the path in
// upper case, so that case never decides a match. For example, F(1, L"C:\\a") gives "1|C:\\A". The
// expected lists below use 0 for a file, 1 for a folder, 2 for a key and 3 for a value.
std::wstring F(int typ, const std::wstring& path) { return std::to_wstring(typ) + L"|" + pv::Upper(path); }
// Drops every resteRegKeyContent node and sorts the rest, so the scan's own order never matters
// and a sorted expected list can be compared whole with EXPECT_EQ.
std::vector<std::wstring> Findings(const TUninstallReste& r) {
    std::vector<std::wstring> v;
    for (const auto& n : r.Nodes)
        if (n.Typ != pv::resteRegKeyContent) v.push_back(F(n.Typ, n.Path));
    std::sort(v.begin(), v.end());
    return v;
}

// Writes a text value in a view through the system directly; the key is deleted at the end with
// everything below it, in that view.
class ViewKey {
public:
    // The constructor writes nothing; the key exists only once Set has created it.
    ViewKey(HKEY root, std::wstring path, REGSAM view) : root_(root), path_(std::move(path)), view_(view) {}
    // RegDeleteTreeW with a null subkey empties the key but leaves the key itself, so
    // RegDeleteKeyExW must follow in the same view. When Set never ran, both calls fail and the
    // destructor does nothing.
    ~ViewKey() {
        pv::UniqueHKey h;
        if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_ALL_ACCESS | view_, h.put()) == ERROR_SUCCESS)
            ::RegDeleteTreeW(h.get(), nullptr);
        ::RegDeleteKeyExW(root_, path_.c_str(), view_, 0);
    }
    // Copying is deleted so that each key has exactly one owner, and that owner deletes it.
    ViewKey(const ViewKey&) = delete;
    ViewKey& operator=(const ViewKey&) = delete;
    // An empty sub writes on the key itself, and an empty name writes the key's default value. The
    // byte count includes the terminating null: for "abc" it is (3 + 1) * 2 = 8 bytes. Returns
    // false when either the key cannot be created or the value cannot be written.
    bool Set(const std::wstring& sub, const std::wstring& name, const std::wstring& text) const {
        pv::UniqueHKey h;
        const std::wstring path = sub.empty() ? path_ : path_ + L"\\" + sub;
        if (::RegCreateKeyExW(root_, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, h.put(), nullptr) !=
            ERROR_SUCCESS)
            return false;
        return ::RegSetValueExW(h.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    const std::wstring& Path() const { return path_; }

private:
    HKEY root_;
    std::wstring path_;
    // The view flag is OR-ed into every open, create and delete, so a 32-bit ViewKey writes and
    // removes only in that view.
    REGSAM view_;
};

// Where the system put a key (or a value of it) written in the 32-bit view: its own path when
// the 64-bit view shares it, else its Wow6432Node path.
std::wstring SixtyFourBitNameOf(HKEY root, const std::wstring& path, const std::wstring& wowPath,
                                const std::wstring& value = L"") {
    pv::UniqueHKey h;
    // When the key cannot be opened through the 64-bit view, the 32-bit write must have gone below
    // Wow6432Node.
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, h.put()) != ERROR_SUCCESS) return wowPath;
    // With no value to look for, the key's existence in the 64-bit view already proves the path is
    // shared.
    if (value.empty()) return path;
    // A key such as Layers exists in both views anyway, so only the value written through the
    // 32-bit view shows which of the two keys took it.
    return ::RegQueryValueExW(h.get(), value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? path : wowPath;
}

// The 32-bit view's classes have two names in the 64-bit view; one of them is given.
std::wstring OneClassesName(std::wstring finding) {
    // Runs on findings already upper-cased by F, which is why the pattern is in upper case.
    // Applying it to both the expected and the found lists lets either spelling match.
    return pv::ReplaceAll(finding, L"\\SOFTWARE\\CLASSES\\WOW6432NODE\\", L"\\SOFTWARE\\WOW6432NODE\\CLASSES\\");
}

class LeftoverPlacesTest : public ::testing::Test {
protected:
    // Each test starts from the detected environment, with logs going to its own scratch folder
    // and no cancellation left over from an earlier test.
    void SetUp() override {
        pv::DetectEnvironment();
        pv::LogsFolder = logs_.path();
        pv::LegacyLogsFolder = logs_.path() + L"\\legacy";
        pv::SetConsoleUserSidForRegistry(L"");
        pv::AbortRequested = false;
        // Everything below depends on a 32-bit program folder that differs from the 64-bit one. On
        // a system without that split, the tests stop here.
        ASSERT_NE(pvtest::ProgramFilesFolder(), pvtest::ProgramFilesX86Folder()) << "the test bed is a 64-bit prefix";
    }
    pvtest::ScratchDir logs_{L"logs"};

private:
    pvtest::ScopedEnvironment environment_;
};

// A 32-bit program of a vendor whose other, 64-bit program stays: the removed program's data
// folders, keys of both views and of the user, COM classes of both views, its user file type,
// App Paths and layer are offered; the vendor's shared folder and key and everything of the other
// program stay.
TEST_F(LeftoverPlacesTest, AProgramsPlacesInBothViewsButNotItsVendorsNorItsNeighbours) {
    // The unique part keeps the folders, keys and uninstall entries of repeated or parallel runs
    // apart.
    const std::wstring u = pvtest::UniqueName(L"p");
    const std::wstring vendor = L"PvPlaces " + u;
    // The removed program lies in the 32-bit Program Files folder and the staying one in the
    // 64-bit folder, both under the same vendor name. The vendor level is therefore shared by the
    // two.
    const std::wstring app = pvtest::ProgramFilesX86Folder() + L"\\" + vendor + L"\\App";
    const std::wstring other = pvtest::ProgramFilesFolder() + L"\\" + vendor + L"\\Other";
    const std::wstring roaming = pv::GetKnownFolder(FOLDERID_RoamingAppData), local = pv::GetKnownFolder(FOLDERID_LocalAppData),
                       common = pv::GetKnownFolder(FOLDERID_ProgramData);
    // Removes the trees when the test leaves, including through a failing ASSERT. It is declared
    // before the ViewKeys, so it outlives them.
    struct Cleanup {
        std::vector<std::wstring> folders;
        ~Cleanup() {
            for (const auto& f : folders) pvtest::RemoveTree(f);
        }
    } cleanup{{pv::ExtractFolder(app), pv::ExtractFolder(other), roaming + L"\\" + vendor, local + L"\\" + vendor,
               common + L"\\" + vendor}};
    // The removed program gets files in its install folder and in the App folder of roaming, local
    // and common data. The vendor level and the Other program get data too, and the expectations
    // must leave that data alone.
    for (const std::wstring& f : {app + L"\\app.exe", app + L"\\x.dll", other + L"\\other.exe",
                                  roaming + L"\\" + vendor + L"\\App\\settings.ini", local + L"\\" + vendor + L"\\App\\cache\\c.bin",
                                  common + L"\\" + vendor + L"\\App\\shared.dat", roaming + L"\\" + vendor + L"\\vendor.ini",
                                  roaming + L"\\" + vendor + L"\\Other\\o.ini"}) {
        ::SHCreateDirectoryExW(nullptr, pv::ExtractFolder(f).c_str(), nullptr);
        ASSERT_TRUE(pv::WriteFileAtomic(f, "x")) << pv::ToUtf8(f);
    }
    // The other program is installed; its entry names its folder.
    ViewKey otherEntry(HKEY_LOCAL_MACHINE, kUninstall + L"\\PvPlacesOther_" + u, KEY_WOW64_64KEY);
    ASSERT_TRUE(otherEntry.Set(L"", L"DisplayName", vendor + L" Other"));
    ASSERT_TRUE(otherEntry.Set(L"", L"InstallLocation", other));
    ASSERT_TRUE(otherEntry.Set(L"", L"UninstallString", L"\"" + other + L"\\other.exe\""));

    const std::wstring appExe = app + L"\\app.exe";
    const std::wstring guid32 = L"{5D7F0A11-3232-4A32-9A32-000000000032}", guid64 = L"{5D7F0A11-6464-4A64-9A64-000000000064}",
                       guidUser = L"{5D7F0A11-7575-4A75-9A75-000000000075}";
    // These are the removed program's keys in both machine views and in the user's hive, its COM
    // classes of every kind, a user file type and a 32-bit App Paths entry. Each one is deleted
    // when the test ends.
    ViewKey vendor64(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + vendor, KEY_WOW64_64KEY),
        vendor32(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + vendor, KEY_WOW64_32KEY),
        vendorUser(HKEY_CURRENT_USER, L"Software\\" + vendor, KEY_WOW64_64KEY),
        com32(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\" + guid32, KEY_WOW64_32KEY),
        com64(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\" + guid64, KEY_WOW64_64KEY),
        comUser(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID\\" + guidUser, KEY_WOW64_64KEY),
        fileType(HKEY_CURRENT_USER, L"Software\\Classes\\PvPlaces." + u, KEY_WOW64_64KEY),
        appPath32(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvplaces_" + u + L".exe",
                  KEY_WOW64_32KEY);
    const std::wstring layersKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    // Layers is a key the system shares, so only the value named after the exe is removed, and
    // only in the 32-bit view. The whole key is never deleted as a ViewKey would do.
    struct DropLayer {
        std::wstring name;
        ~DropLayer() {
            pv::UniqueHKey h;
            if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0,
                                KEY_SET_VALUE | KEY_WOW64_32KEY, h.put()) == ERROR_SUCCESS)
                ::RegDeleteValueW(h.get(), name.c_str());
        }
    } dropLayer{appExe};
    // Only the App subkey names the install folder. The Shared value sits at the vendor level and
    // must not be offered.
    ASSERT_TRUE(vendor32.Set(L"App", L"InstallDir", app));
    ASSERT_TRUE(vendor32.Set(L"", L"Shared", L"by the whole vendor"));
    // Other's subkey lies in the 64-bit vendor key and names Other's folder, so it has to stay.
    ASSERT_TRUE(vendor64.Set(L"Other", L"InstallDir", other));
    // The user's App key names only a document and not the folder, so it can be found only through
    // its name.
    ASSERT_TRUE(vendorUser.Set(L"App", L"LastFile", L"C:\\Users\\doc.txt"));
    ASSERT_TRUE(com32.Set(L"InprocServer32", L"", app + L"\\x.dll"));
    ASSERT_TRUE(com64.Set(L"LocalServer32", L"", L"\"" + appExe + L"\" /automation"));
    ASSERT_TRUE(comUser.Set(L"InprocServer32", L"", app + L"\\x.dll"));
    // The open verb runs the program, while the type's default text names nothing. The expected
    // finding is therefore shell\open and not the type key.
    ASSERT_TRUE(fileType.Set(L"shell\\open\\command", L"", L"\"" + appExe + L"\" \"%1\""));
    ASSERT_TRUE(fileType.Set(L"", L"", L"PvPlaces document"));
    ASSERT_TRUE(appPath32.Set(L"", L"", appExe));
    // Not the removed program's: a class of the other program.
    ViewKey comOther(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\{5D7F0A11-0000-4A00-9A00-0000000000AA}", KEY_WOW64_64KEY);
    ASSERT_TRUE(comOther.Set(L"InprocServer32", L"", other + L"\\o.dll"));
    {
        pv::UniqueHKey h;
        // The layer value takes the exe's full path as its name, as compatibility layers do, and
        // is written through the 32-bit view.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, layersKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                    nullptr, h.put(), nullptr),
                  ERROR_SUCCESS);
        const std::wstring flag = L"~ RUNASADMIN";
        // Two bytes per character plus the null: "~ RUNASADMIN" has 12 characters, so 26 bytes.
        ASSERT_EQ(::RegSetValueExW(h.get(), appExe.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(flag.c_str()),
                                   static_cast<DWORD>((flag.size() + 1) * 2)),
                  ERROR_SUCCESS);
    }

    TUninstallReste r;
    // OtherProgramsFromInventory fills r.Protected as well. Both are set before MakeDeepScan,
    // which this test expects to respect the staying program.
    r.Others = pv::OtherProgramsFromInventory(nullptr, vendor + L" App", r.Protected);
    r.DisplayName = vendor + L" App";
    r.InstallLocation = app;
    r.MakeDeepScan(nullptr);

    const std::wstring hklm = L"HKEY_LOCAL_MACHINE\\", hkcu = L"HKEY_CURRENT_USER\\";
    // Whether a 32-bit key was redirected depends on the system, so the expected names are read
    // back at run time rather than fixed.
    const std::wstring key32 = SixtyFourBitNameOf(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + vendor + L"\\App",
                                                  L"SOFTWARE\\Wow6432Node\\" + vendor + L"\\App");
    const std::wstring class32 = SixtyFourBitNameOf(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\CLSID\\" + guid32,
                                                    L"SOFTWARE\\Wow6432Node\\Classes\\CLSID\\" + guid32);
    const std::wstring appPathKey = SixtyFourBitNameOf(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvplaces_" + u + L".exe",
        L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvplaces_" + u + L".exe");
    const std::wstring layerKey = SixtyFourBitNameOf(
        HKEY_LOCAL_MACHINE, layersKey, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
        appExe);
    // The expectation lists the App folders with their files and the nested cache folder, the App
    // keys, the three COM classes, the open verb, the App Path and the layer as a value (type 3,
    // key then value name). It omits the vendor folders and keys, vendor.ini, Other's files, data
    // and class, and the file type's own key.
    std::vector<std::wstring> want = {
        F(0, appExe), F(0, app + L"\\x.dll"), F(1, app),
        F(0, roaming + L"\\" + vendor + L"\\App\\settings.ini"), F(1, roaming + L"\\" + vendor + L"\\App"),
        F(0, local + L"\\" + vendor + L"\\App\\cache\\c.bin"), F(1, local + L"\\" + vendor + L"\\App"),
        F(1, local + L"\\" + vendor + L"\\App\\cache"),
        F(0, common + L"\\" + vendor + L"\\App\\shared.dat"), F(1, common + L"\\" + vendor + L"\\App"),
        F(2, hklm + key32), F(2, hkcu + L"Software\\" + vendor + L"\\App"),
        F(2, hklm + class32), F(2, hklm + L"SOFTWARE\\Classes\\CLSID\\" + guid64),
        F(2, hkcu + L"Software\\Classes\\CLSID\\" + guidUser), F(2, hkcu + L"Software\\Classes\\PvPlaces." + u + L"\\shell\\open"),
        F(2, hklm + appPathKey), F(3, hklm + layerKey + L"\\" + appExe),
    };
    std::vector<std::wstring> got = Findings(r);
    // Renaming can change the order, so both lists are sorted again after the classes names are
    // made uniform.
    for (auto* list : {&want, &got}) {
        for (auto& f : *list) f = OneClassesName(f);
        std::sort(list->begin(), list->end());
    }
    EXPECT_EQ(got, want);
    // Places found by the folder's name say so and wait for the user's choice; what lies in the
    // folder or names only it comes chosen.
    const struct {
        int kind;
        std::wstring path;
        const char16_t* reason;
        bool preselected;
    } reasons[] = {
        {0, roaming + L"\\" + vendor + L"\\App\\settings.ini", u"ProductPlace", false},
        {1, roaming + L"\\" + vendor + L"\\App", u"ProductPlace", false},
        {1, local + L"\\" + vendor + L"\\App\\cache", u"ProductPlace", false},
        {2, hkcu + L"Software\\" + vendor + L"\\App", u"ProductPlace", false},
        {0, appExe, u"OwnFolder", true},
        {2, hklm + L"SOFTWARE\\Classes\\CLSID\\" + guid64, u"OwnReference", true},
    };
    for (const auto& w : reasons) {
        SCOPED_TRACE(pv::ToUtf8(w.path));
        // A missing node stops the whole test here, because ASSERT returns from the test function
        // and not just from the loop.
        const pv::TTreeData_Reste* n = r.Find_Node(w.path, w.kind);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(pv::leftover::ReasonWord(n->Reason), std::u16string_view(w.reason));
        // Checked is what the user sees preselected: the places found by name are not checked,
        // while own-folder and own-reference ones are.
        EXPECT_EQ(n->Checked, w.preselected);
    }
}

// A file type whose verb runs the program: the verb is offered, in the 64-bit view through the
// machine's classes and in the 32-bit view where that view keeps its own, also while other
// programs stay installed; the type itself and its other verbs stay.
TEST_F(LeftoverPlacesTest, FileTypeVerbsOfBothViewsAreOfferedBesideInstalledPrograms) {
    // The removed program's exe is the only file this test needs, since the file types' verbs
    // point at it.
    const std::wstring u = pvtest::UniqueName(L"t");
    const std::wstring app = pvtest::ProgramFilesX86Folder() + L"\\PvTypes " + u + L"\\App";
    const std::wstring other = pvtest::ProgramFilesFolder() + L"\\PvTypes Other " + u;
    struct Cleanup {
        std::vector<std::wstring> folders;
        ~Cleanup() {
            for (const auto& f : folders) pvtest::RemoveTree(f);
        }
    } cleanup{{pv::ExtractFolder(app), other}};
    ::SHCreateDirectoryExW(nullptr, app.c_str(), nullptr);
    ::SHCreateDirectoryExW(nullptr, other.c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(app + L"\\app.exe", "x"));
    // Other is registered as installed so that the search runs with a staying program in the
    // inventory.
    ViewKey otherEntry(HKEY_LOCAL_MACHINE, kUninstall + L"\\PvTypesOther_" + u, KEY_WOW64_64KEY);
    ASSERT_TRUE(otherEntry.Set(L"", L"DisplayName", L"PvTypes Other " + u));
    ASSERT_TRUE(otherEntry.Set(L"", L"InstallLocation", other));
    const std::wstring command = L"\"" + app + L"\\app.exe\" \"%1\"";
    // One type sits in each machine view, each with an open verb that runs the program and a print
    // verb that runs notepad. Only the open verbs may be offered.
    ViewKey type64(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\PvTypes64." + u, KEY_WOW64_64KEY),
        type32(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\PvTypes32." + u, KEY_WOW64_32KEY);
    for (const ViewKey* t : {&type64, &type32}) {
        ASSERT_TRUE(t->Set(L"", L"", L"PvTypes document"));
        ASSERT_TRUE(t->Set(L"shell\\open\\command", L"", command));
        ASSERT_TRUE(t->Set(L"shell\\print\\command", L"", L"notepad.exe /p \"%1\""));
    }

    TUninstallReste r;
    // The registry search is set to pv::RegistryReferencesInto for this scan.
    r.RegistrySearch = pv::RegistryReferencesInto;
    r.Others = pv::OtherProgramsFromInventory(nullptr, L"PvTypes App " + u, r.Protected);
    r.DisplayName = L"PvTypes App " + u;
    r.InstallLocation = app;
    r.MakeDeepScan(nullptr);
    std::vector<std::wstring> keys;
    // Only keys and values count here; files, folders and key contents are left out.
    for (const auto& n : r.Nodes)
        if (n.Typ == pv::resteRegKey || n.Typ == pv::resteRegValue) keys.push_back(OneClassesName(F(n.Typ, n.Path)));
    std::sort(keys.begin(), keys.end());
    // This tells whether the 32-bit classes key ended up shared with the 64-bit view or below
    // Wow6432Node.
    const std::wstring class32 = SixtyFourBitNameOf(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\PvTypes32." + u,
                                                    L"SOFTWARE\\Wow6432Node\\Classes\\PvTypes32." + u);
    // A shared 32-bit key is reported under HKEY_CLASSES_ROOT: substr(17) strips
    // "SOFTWARE\Classes\" (8 + 1 + 7 + 1 characters), so "SOFTWARE\Classes\PvTypes32.t1" becomes
    // "PvTypes32.t1". Otherwise the finding keeps its HKEY_LOCAL_MACHINE Wow6432Node path.
    std::vector<std::wstring> want = {
        F(2, L"HKEY_CLASSES_ROOT\\PvTypes64." + u + L"\\shell\\open"),
        OneClassesName(F(2, (pv::StartsWith(class32, L"SOFTWARE\\Classes\\") ? L"HKEY_CLASSES_ROOT\\" + class32.substr(17)
                                                                             : L"HKEY_LOCAL_MACHINE\\" + class32) +
                                 L"\\shell\\open"))};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(keys, want);
}

// Which names are taken: a key of a single name only when it names the folder, never a place of
// a shared name, and nothing inside the places of a program that stays and names the vendor's
// folder as its own.
TEST_F(LeftoverPlacesTest, SingleSharedAndOverlappingNames) {
    const std::wstring u = pvtest::UniqueName(L"n");
    const std::wstring pf = pvtest::ProgramFilesFolder(), roaming = pv::GetKnownFolder(FOLDERID_RoamingAppData);
    // product is the path below Program Files, and its first part is the vendor or single name.
    // The two bools at the end are what the scan must and must not offer.
    struct Case {
        const char* what;
        std::wstring product;         // below Program Files
        std::wstring stayingProduct;  // a program that stays (empty: none)
        bool keyNamesFolder;
        bool dataOffered, keyOffered;
    } cases[] = {
        {"single name, key names the folder", L"PvSolo " + u, L"", true, true, true},
        {"single name, key names something else", L"PvSolo " + u, L"", false, true, false},
        {"vendor and product", L"PvVend " + u + L"\\Tool", L"", false, true, true},
        {"shared first name", L"Microsoft\\PvShared " + u, L"", true, false, false},
        {"second version stays beside it", L"PvTwin " + u + L"\\1.0", L"PvTwin " + u + L"\\2.0", false, true, true},
        {"a staying program names the vendor folder", L"PvTwin " + u + L"\\1.0", L"PvTwin " + u, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring app = pf + L"\\" + c.product, data = roaming + L"\\" + c.product;
        // Takes the vendor or single name. Without a backslash, find gives npos and substr keeps
        // the whole product: "PvSolo n1" stays "PvSolo n1", while "PvVend n1\Tool" gives "PvVend
        // n1".
        const std::wstring first = c.product.substr(0, c.product.find(L'\\'));
        struct Cleanup {
            std::vector<std::wstring> folders;
            ~Cleanup() {
                for (const auto& f : folders) pvtest::RemoveTree(f);
            }
        } cleanup{{pf + L"\\" + first, roaming + L"\\" + first}};
        // The directory must be newly created here, because SHCreateDirectoryExW reports an error
        // when it already exists.
        ASSERT_TRUE(::SHCreateDirectoryExW(nullptr, app.c_str(), nullptr) == ERROR_SUCCESS);
        ::SHCreateDirectoryExW(nullptr, data.c_str(), nullptr);
        ASSERT_TRUE(pv::WriteFileAtomic(data + L"\\data.ini", "x"));
        ViewKey key(HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + c.product, KEY_WOW64_64KEY);
        // Depending on the case, the key's value either names the program's folder (with a
        // trailing backslash) or a folder of no program.
        ASSERT_TRUE(key.Set(L"Settings", L"Folder", c.keyNamesFolder ? app + L"\\" : L"D:\\elsewhere"));
        // When a staying program is set, its entry lives only for this iteration. The next case
        // that needs one can then reuse the same key name.
        std::unique_ptr<ViewKey> staying;
        if (!c.stayingProduct.empty()) {
            staying = std::make_unique<ViewKey>(HKEY_LOCAL_MACHINE, kUninstall + L"\\PvStaying_" + u, KEY_WOW64_64KEY);
            ASSERT_TRUE(staying->Set(L"", L"DisplayName", L"Pv Staying " + u));
            ASSERT_TRUE(staying->Set(L"", L"InstallLocation", pf + L"\\" + c.stayingProduct));
            ::SHCreateDirectoryExW(nullptr, (pf + L"\\" + c.stayingProduct).c_str(), nullptr);
        }
        TUninstallReste r;
        r.Others = pv::OtherProgramsFromInventory(nullptr, L"Pv Removed " + u, r.Protected);
        r.DisplayName = L"Pv Removed " + u;
        r.InstallLocation = app;
        r.UseDirectRegistrySearch = false;
        r.MakeDeepScan(nullptr);
        const auto found = Findings(r);
        auto has = [&](const std::wstring& f) { return std::find(found.begin(), found.end(), f) != found.end(); };
        // The data folder and its file are expected together, both offered or both kept.
        EXPECT_EQ(has(F(0, data + L"\\data.ini")), c.dataOffered);
        EXPECT_EQ(has(F(1, data)), c.dataOffered);
        EXPECT_EQ(has(F(2, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + c.product)), c.keyOffered);
        // Never the vendor's level.
        if (c.product.find(L'\\') != std::wstring::npos) {
            // Whatever the case, the vendor's data folder and the vendor's key are never offered.
            EXPECT_FALSE(has(F(1, roaming + L"\\" + first)));
            EXPECT_FALSE(has(F(2, L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + first)));
        }
    }
}

TEST_F(LeftoverPlacesTest, ProductPathsOfFolders) {
    // No folder is protected here, so only the place rules decide.
    pv::TProtectedFolders none;
    const std::wstring pf = pvtest::ProgramFilesFolder(), pf86 = pvtest::ProgramFilesX86Folder();
    const std::wstring user = pv::GetKnownFolder(FOLDERID_LocalAppData) + L"\\Programs";
    // A folder below either Program Files root or LocalAppData\Programs gives its path below that
    // root. A folder elsewhere gives its own name, like C:\Tools\PvTool giving PvTool. Common
    // Files, a Microsoft folder, the roots themselves, a drive root, an empty path and a path with
    // .. give no name.
    const struct {
        std::wstring folder, product;
    } cases[] = {
        {pf + L"\\Vendor\\Product", L"Vendor\\Product"},
        {pf86 + L"\\Vendor\\Product\\", L"Vendor\\Product"},
        {user + L"\\Vendor\\App", L"Vendor\\App"},
        {L"C:\\Tools\\PvTool", L"PvTool"},
        {pf + L"\\Common Files\\Vendor", L""},
        {pf + L"\\Microsoft\\Edge", L""},
        {pf, L""},
        {pf86, L""},
        {L"C:\\", L""},
        {L"", L""},
        {L"C:\\Apps\\..\\Windows", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(pv::ProductPathOf(c.folder, none), c.product) << pv::ToUtf8(c.folder);
    // A protected folder gives no name, whatever its place.
    const pv::TProtectedFolders system = pv::TProtectedFolders::FromSystem();
    // Documents is in the system's protected set, so it gives no name even though it would
    // otherwise have one.
    EXPECT_EQ(pv::ProductPathOf(pv::GetKnownFolder(FOLDERID_Documents), system), L"");

    // The folders of a program: its install folder, and its uninstaller's and icon's folders
    // below the program-files roots.
    pv::TTreeData_Uninstall d;
    // The install location carries a trailing backslash, and the uninstaller and icon lie in other
    // folders below the same vendor.
    d.InstallLocation = pf86 + L"\\Vendor\\App\\";
    d.Command = L"\"" + pf86 + L"\\Vendor\\App\\Uninstall\\unins000.exe\" /x";
    d.IconFile_File = pf86 + L"\\Vendor\\Shared Icons\\app.ico";
    d.Key = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App";
    std::vector<std::wstring> products;
    // ProgramFoldersOf returns the install folder, then the uninstaller's folder, then the icon's
    // folder, and the test relies on that order.
    for (const auto& f : pv::ProgramFoldersOf(d)) products.push_back(pv::ProductPathOf(f, none));
    EXPECT_EQ(products, (std::vector<std::wstring>{L"Vendor\\App", L"Vendor\\App\\Uninstall", L"Vendor\\Shared Icons"}));
    // An MsiExec command names no folder of the program, and the icon lies below the Windows
    // folder, so only the install folder remains.
    d.Command = L"MsiExec.exe /X{12345678-1234-1234-1234-123456789012}";
    d.IconFile_File = L"C:\\Windows\\Installer\\{1234}\\icon.exe";
    products.clear();
    for (const auto& f : pv::ProgramFoldersOf(d)) products.push_back(pv::ProductPathOf(f, none));
    EXPECT_EQ(products, (std::vector<std::wstring>{L"Vendor\\App"}));
}

}  // namespace
