// Uninstalling from the Programs page, end to end, against real 32-bit and per-user programs: the
// page host runs the page with the real uninstall window (as the main window does), the test
// drives it by control name. A 32-bit Inno Setup program, a per-user one and a 32-bit MSI package
// are each listed with their name, version, publisher, size and icon; uninstalling one runs its
// own uninstaller silently, waits for its real end, offers its planted leftovers, removes those
// chosen, counts one uninstall and writes the record; a 64-bit program of the same vendor stays
// as it was.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "uninstall/inventory.h"

namespace {

using pvtest::FileThere;
using pvtest::FolderThere;
using pvtest::KeyThere;
using pvtest::WaitUntil;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kLayers = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const std::wstring kRules = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
const std::wstring kPackage32Code = L"{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A32}";
const std::wstring kPackage64Code = L"{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A71}";


int64_t Stat(const wchar_t* name) { return pv::RegReadInt64(HKEY_LOCAL_MACHINE, pv::StatsKey, name); }

// A registry place as the tests name it: root, key in the 64-bit view, optional value.
struct RegPlace {
    HKEY root;
    std::wstring key, value;
    std::wstring Row() const { return pv::RootKeyName(root) + L"\\" + key + (value.empty() ? L"" : L"\\" + value); }
    bool There() const {
        pv::UniqueHKey h;
        if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, h.put()) != ERROR_SUCCESS) return false;
        return value.empty() || ::RegQueryValueExW(h.get(), value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
};

// A key written through the 32-bit view, named as the 64-bit view names it: below Wow6432Node
// unless the system shares the key between the views.
std::wstring WrittenThrough32BitView(HKEY root, const std::wstring& key, const std::wstring& value = L"") {
    const size_t software = 9;  // "SOFTWARE\"
    const std::wstring wow = key.substr(0, software) + L"Wow6432Node\\" + key.substr(software);
    RegPlace plain{root, key, value};
    return plain.There() ? key : wow;
}

void PutText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text, REGSAM view) {
    pv::UniqueHKey h;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, h.put(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExW(h.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}
void DropKey(HKEY root, const std::wstring& key, REGSAM view) {
    pv::UniqueHKey h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | view, h.put()) == ERROR_SUCCESS) ::RegDeleteTreeW(h.get(), nullptr);
    ::RegDeleteKeyExW(root, key.c_str(), view, 0);
}

// The page host with the real uninstall window, and its own data folder (records, backups).
class Host : public pvdriver::HostProcess {
public:
    explicit Host(const std::wstring& docs) : HostProcess(20000) {
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs.c_str());
        ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", L"C:\\pvscreens\\programs_uninstall_debug.log");
        Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7_Uninstall --uninstall", L"TForm_PageHost");
    }
    ~Host() override { Stop(); }
    HWND Control(const std::wstring& name) const { return pvdriver::FindControl(Top(), name, 5000); }
    void Search(const std::wstring& text) const {
        ::SendMessageW(Control(L"CurvyEdit_Filter"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Programs")); }
    // The cells of the first visible row (check mark removed).
    std::vector<std::wstring> Cells(size_t row = 0) const {
        const auto rows = Rows();
        if (row >= rows.size()) return {};
        return pv::Split(rows[row].substr(4), L'\t');
    }
    std::wstring Text(const std::wstring& name) const { return pvdriver::ReadText(Control(name)); }
};

// Every row of a tree list: it answers with the rows it shows, so it is paged through by its
// keyboard, from the first row to the last.
std::vector<std::wstring> AllRows(HWND tree) {
    std::vector<std::wstring> all;
    ::SendMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
    for (int page = 0; page < 100; ++page) {
        size_t added = 0;
        for (const auto& r : pvdriver::ReadRows(tree))
            if (std::find(all.begin(), all.end(), r) == all.end()) {
                all.push_back(r);
                ++added;
            }
        if (page > 0 && added == 0) break;
        ::SendMessageW(tree, WM_KEYDOWN, VK_NEXT, 0);
    }
    return all;
}

// The rows of the leftover window, each as its path (without the check mark and any note).
std::vector<std::wstring> LeftoverPaths(HWND tree) {
    std::vector<std::wstring> out;
    for (const auto& r : AllRows(tree)) {
        std::wstring t = r.size() > 4 && r[0] == L'[' ? r.substr(4) : r;
        const size_t note = t.find(L"   (");
        out.push_back(pv::Upper(note == std::wstring::npos ? t : t.substr(0, note)));
    }
    return out;
}

// Toggles the check mark of one row of a tree list through its keyboard: Home, Down, Space.
void ToggleRow(HWND tree, size_t row) {
    ::SendMessageW(tree, WM_KEYDOWN, VK_HOME, 0);
    for (size_t i = 0; i < row; ++i) ::SendMessageW(tree, WM_KEYDOWN, VK_DOWN, 0);
    ::SendMessageW(tree, WM_KEYDOWN, VK_SPACE, 0);
}

// The icon cell of a row: what the screen shows in its first 40 pixels.
std::vector<uint32_t> IconArea(HWND top, HWND tree, size_t row) {
    pvdriver::Pixels px;
    if (!pvdriver::Capture(top, px)) return {};
    RECT t{}, w{};
    ::GetWindowRect(tree, &t);
    ::GetWindowRect(top, &w);
    const int x0 = t.left - w.left, y0 = t.top - w.top + 24 + static_cast<int>(row) * 44 + 6;
    std::vector<uint32_t> out;
    for (int y = y0; y < y0 + 32 && y < px.height; ++y)
        for (int x = x0; x < x0 + 40 && x < px.width; ++x) out.push_back(px.At(x, y));
    return out;
}

// What a case installs and plants, and what must become of it.
struct Scene {
    std::wstring name, version, publisher;
    HKEY entryRoot = HKEY_LOCAL_MACHINE;
    std::wstring entryKey;  // 64-bit view name
    std::wstring folder;
    std::vector<std::wstring> offeredPaths;  // upper case: files, folders, registry rows
    RegPlace kept{};                         // a planted registry leftover the user leaves unchosen
    std::vector<RegPlace> goneKeys;          // chosen registry leftovers: gone afterwards
    std::vector<std::wstring> neighbourPaths;  // the 64-bit program of the same vendor: never offered, nor what is in them
    std::vector<std::wstring> vendorPaths;     // the vendor's folders and keys: never offered themselves
    std::function<bool()> neighbourWhole;      // the 64-bit program is untouched
    std::vector<std::function<void()>> cleanup;
    std::unique_ptr<pvtest::InnoInstall> inno, innoNeighbour;
    ~Scene() {
        for (auto it = cleanup.rbegin(); it != cleanup.rend(); ++it) (*it)();
    }
};

std::wstring U(const std::wstring& s) { return pv::Upper(s); }

class ProgramsUninstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        pv::DetectEnvironment();
        autoWait_.Set(1);
        hide_.Set(1);
        answer_.Set(0);
        ASSERT_NE(pvtest::ProgramFilesFolder(), pvtest::ProgramFilesX86Folder()) << "the test bed is a 64-bit prefix";
    }
    pvtest::ScratchDir docs_{L"pgdocs"};
    pvtest::ScopedOption autoWait_{L"CheckBox_Progs_AutoWait"}, hide_{L"CheckBox_Progs_HideOrgSetups"},
        answer_{L"CheckBox_Progs_AutoUseOrgSetups"};
};

// A real Inno Setup program with its leftovers (fixture_inno.iss), installed below its vendor's
// folder, beside a 64-bit program of the same vendor.
void InnoScene(Scene& s, pvtest::InnoKind kind) {
    const bool user = kind == pvtest::InnoKind::PerUser;
    const std::wstring id = pvtest::UniqueName(L"e2e"), tag = user ? L"User" : L"32";
    const std::wstring vendor = L"Purvane Fixture Works";
    const std::wstring product = L"Inno App " + tag + L" " + id;
    const std::wstring base = user ? pv::GetKnownFolder(FOLDERID_LocalAppData) + L"\\Programs" : pvtest::ProgramFilesX86Folder();
    pvtest::InnoOptions o;
    o.folder = base + L"\\" + vendor + L"\\" + product;
    o.leftovers = true;
    s.inno = std::make_unique<pvtest::InnoInstall>(kind, id, o);
    ASSERT_TRUE(s.inno->Installed()) << "setup exit code " << s.inno->ExitCode();
    const std::wstring id64 = pvtest::UniqueName(L"e2e64");
    pvtest::InnoOptions o64;
    o64.folder = pvtest::ProgramFilesFolder() + L"\\" + vendor + L"\\Inno App 64 " + id64;
    o64.leftovers = true;
    s.innoNeighbour = std::make_unique<pvtest::InnoInstall>(pvtest::InnoKind::Machine64, id64, o64);
    ASSERT_TRUE(s.innoNeighbour->Installed()) << "setup exit code " << s.innoNeighbour->ExitCode();

    s.name = s.inno->DisplayName();
    s.version = L"3.4.5";
    s.publisher = vendor;
    s.entryRoot = s.inno->Root();
    s.entryKey = s.inno->EntryPathIn64BitView();
    s.folder = s.inno->Folder();
    const std::wstring f = s.folder;
    const std::wstring data = (user ? pv::GetKnownFolder(FOLDERID_RoamingAppData) : pv::GetKnownFolder(FOLDERID_ProgramData)) + L"\\" + vendor + L"\\" + product;
    const HKEY own = user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const std::wstring ownKey = WrittenThrough32BitView(own, L"SOFTWARE\\" + vendor + L"\\" + product);
    const std::wstring appPath = WrittenThrough32BitView(own, kAppPaths + L"\\pvinno" + pv::Lower(tag) + L"_" + id + L".exe");
    s.goneKeys = {RegPlace{own, ownKey, L""}, RegPlace{own, appPath, L""}};
    s.offeredPaths = {U(f + L"\\settings.ini"), U(f + L"\\data\\cache\\cache.bin"), U(f), U(f + L"\\data"),
                      U(f + L"\\data\\cache"), U(data + L"\\settings.ini"), U(data),
                      U(pv::RootKeyName(own) + L"\\" + ownKey), U(pv::RootKeyName(own) + L"\\" + appPath)};
    const RegPlace layer{HKEY_CURRENT_USER, kLayers, f + L"\\dummyapp.exe"};
    if (user) {
        s.kept = layer;
    } else {
        s.offeredPaths.push_back(U(layer.Row()));
        s.goneKeys.push_back(layer);
        s.kept = RegPlace{HKEY_LOCAL_MACHINE, kRules, L"PurvaneInnoRule32_" + id};
    }
    s.offeredPaths.push_back(U(s.kept.Row()));
    // The 64-bit program of the same vendor.
    const std::wstring f64 = s.innoNeighbour->Folder();
    const std::wstring data64 = pv::GetKnownFolder(FOLDERID_ProgramData) + L"\\" + vendor + L"\\Inno App 64 " + id64;
    const RegPlace key64{HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + vendor + L"\\Inno App 64 " + id64, L"InstallDir"};
    const RegPlace appPath64{HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvinno64_" + id64 + L".exe", L""};
    const RegPlace layer64{HKEY_CURRENT_USER, kLayers, f64 + L"\\dummyapp.exe"};
    const RegPlace rule64{HKEY_LOCAL_MACHINE, kRules, L"PurvaneInnoRule64_" + id64};
    s.neighbourPaths = {U(f64), U(data64), U(key64.Row().substr(0, key64.Row().rfind(L'\\'))), U(appPath64.Row()),
                        U(layer64.Row()), U(rule64.Row())};
    s.vendorPaths = {U(pv::GetKnownFolder(FOLDERID_ProgramData) + L"\\" + vendor), U(pv::GetKnownFolder(FOLDERID_RoamingAppData) + L"\\" + vendor),
                     U(base + L"\\" + vendor), U(pvtest::ProgramFilesFolder() + L"\\" + vendor),
                     U(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\" + vendor), U(L"HKEY_CURRENT_USER\\SOFTWARE\\" + vendor)};
    pvtest::InnoInstall* neighbour = s.innoNeighbour.get();
    s.neighbourWhole = [=] {
        return neighbour->EntryThere() && FileThere(f64 + L"\\dummyapp.exe") && FileThere(f64 + L"\\settings.ini") &&
               FileThere(data64 + L"\\settings.ini") && key64.There() && appPath64.There() && layer64.There() &&
               rule64.There();
    };
}

// The 32-bit MSI package with leftovers planted by hand, beside the 64-bit package of the same
// vendor with its own. The packages' entries name no install folder.
void MsiScene(Scene& s) {
    const std::wstring f = pvtest::ProgramFilesX86Folder() + L"\\Purvane Fixture Package 32";
    const std::wstring f64 = pvtest::ProgramFilesFolder() + L"\\Purvane Fixture Package";
    const std::wstring roaming = pv::GetKnownFolder(FOLDERID_RoamingAppData);
    const std::wstring data = roaming + L"\\Purvane Fixture Package 32", data64 = roaming + L"\\Purvane Fixture Package";
    s.cleanup.push_back([=] {
        for (const auto& code : {kPackage32Code, kPackage64Code})
            if (KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + code, KEY_WOW64_32KEY) ||
                KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + code, KEY_WOW64_64KEY))
                pvtest::Run(L"msiexec.exe /x " + code + L" /qn");
        for (const auto& d : {f, f64, data, data64}) pvtest::RemoveTree(d);
        DropKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package 32", KEY_WOW64_32KEY);
        DropKey(HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvpackage32.exe", KEY_WOW64_32KEY);
        DropKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package", KEY_WOW64_64KEY);
    });
    ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + pvtest::FixtureFile(L"fixture_package_x86.msi") + L"\" /qn"), 0);
    ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + pvtest::FixtureFile(L"fixture_package.msi") + L"\" /qn"), 0);
    ASSERT_TRUE(FileThere(f + L"\\dummyapp.exe"));
    ASSERT_TRUE(pv::WriteFileAtomic(f + L"\\settings.ini", "[Settings]\r\n"));
    ::SHCreateDirectoryExW(nullptr, data.c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(data + L"\\user.ini", "[User]\r\n"));
    PutText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package 32", L"InstallDir", f + L"\\", KEY_WOW64_32KEY);
    PutText(HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvpackage32.exe", L"", f + L"\\dummyapp.exe", KEY_WOW64_32KEY);
    ::SHCreateDirectoryExW(nullptr, data64.c_str(), nullptr);
    ASSERT_TRUE(pv::WriteFileAtomic(data64 + L"\\user.ini", "[User]\r\n"));
    PutText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package", L"InstallDir", f64 + L"\\", KEY_WOW64_64KEY);

    s.name = L"Purvane Fixture Package 32";
    s.version = L"2.5.2";
    s.publisher = L"Purvane Fixture Packaging";
    s.entryRoot = HKEY_LOCAL_MACHINE;
    s.entryKey = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kPackage32Code;
    s.folder = f;
    const std::wstring ownKey = WrittenThrough32BitView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package 32");
    s.kept = RegPlace{HKEY_LOCAL_MACHINE, WrittenThrough32BitView(HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvpackage32.exe"), L""};
    s.offeredPaths = {U(f + L"\\settings.ini"), U(f), U(data + L"\\user.ini"), U(data),
                      U(L"HKEY_LOCAL_MACHINE\\" + ownKey), U(s.kept.Row())};
    s.goneKeys = {RegPlace{HKEY_LOCAL_MACHINE, ownKey, L""}};
    const RegPlace key64{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Purvane Fixture Package", L"InstallDir"};
    s.neighbourPaths = {U(f64), U(data64), U(key64.Row().substr(0, key64.Row().rfind(L'\\')))};
    s.neighbourWhole = [=] {
        return KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + kPackage64Code, KEY_WOW64_64KEY) &&
               FileThere(f64 + L"\\dummyapp.exe") && FileThere(data64 + L"\\user.ini") && key64.There();
    };
}

TEST_F(ProgramsUninstallTest, ThirtyTwoBitAndPerUserProgramsAreListedAndRemovedWithTheirLeftovers) {
    enum Kind { Inno32, InnoUser, Msi32 };
    const struct {
        const char* what;
        Kind kind;
    } cases[] = {{"32-bit Inno Setup program", Inno32}, {"per-user Inno Setup program", InnoUser}, {"32-bit MSI package", Msi32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        if (c.kind == Msi32) MsiScene(s);
        else InnoScene(s, c.kind == Inno32 ? pvtest::InnoKind::Machine32 : pvtest::InnoKind::PerUser);
        if (::testing::Test::HasFatalFailure()) return;
        const std::wstring recordsFolder = pv::DataFolderFrom(docs_.path(), pv::WindowsFolder) + L"\\UninstallLogs";
        std::vector<std::wstring> recordsBefore;
        pv::FindFiles(recordsFolder, L"*.txt", recordsBefore);
        const int64_t uninstallsBefore = Stat(L"TotalUninstalls");
        const int64_t objectsBefore = Stat(L"TotalDeletedObjectsDuringUninstalls");
        // A program without an icon of its own, for the default picture.
        const std::wstring plain = L"Pv Without Icon " + pvtest::UniqueName(L"i");
        PutText(HKEY_LOCAL_MACHINE, kUninstall + L"\\PvWithoutIcon", L"DisplayName", plain, KEY_WOW64_64KEY);
        s.cleanup.push_back([] { DropKey(HKEY_LOCAL_MACHINE, kUninstall + L"\\PvWithoutIcon", KEY_WOW64_64KEY); });

        Host host(docs_.path());
        ASSERT_NE(host.Top(), nullptr);
        ASSERT_TRUE(WaitUntil([&] { return host.Text(L"Label_Counter").find(L"...") == std::wstring::npos; }, 30000));
        // Listed by its name with its size; found by its publisher too.
        host.Search(s.publisher);
        const auto byPublisher = host.Rows();
        EXPECT_TRUE(std::any_of(byPublisher.begin(), byPublisher.end(),
                                [&](const std::wstring& r) { return r.find(L"] " + s.name + L"\t") != std::wstring::npos; }));
        host.Search(s.name);
        ASSERT_EQ(host.Rows().size(), 1u);
        const auto cells = host.Cells();
        ASSERT_GE(cells.size(), 3u);
        EXPECT_EQ(cells[0], s.name);
        DWORD sizeKB = 0, size = sizeof sizeKB;
        {
            pv::UniqueHKey entry;
            ASSERT_EQ(::RegOpenKeyExW(s.entryRoot, s.entryKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, entry.put()), ERROR_SUCCESS);
            EXPECT_EQ(::RegQueryValueExW(entry.get(), L"EstimatedSize", nullptr, nullptr, reinterpret_cast<BYTE*>(&sizeKB), &size),
                      ERROR_SUCCESS);
        }
        pv::TTreeData_Uninstall sized;
        sized.SizeKB = sizeKB;
        EXPECT_EQ(cells[2], sizeKB ? pv::GetTextString_SizeKB(sized) : std::wstring()) << "size";
        if (c.kind != Msi32) EXPECT_GT(sizeKB, 0u);
        // Its version in the row's information.
        HWND tree = host.Control(L"VirtualTree_Programs");
        ::SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(300, 24 + 20));
        HWND infoIcon = host.Control(L"Image_InfoHint");
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(infoIcon) != FALSE; }, 3000));
        pvdriver::Click(infoIcon);
        EXPECT_NE(host.Text(L"HTMLabel_HoverInfo").find(L"Version:</b> " + s.version), std::wstring::npos)
            << pv::ToUtf8(host.Text(L"HTMLabel_HoverInfo"));
        ::SendMessageW(infoIcon, WM_MOUSELEAVE, 0, 0);
        // Its own icon: the Inno programs name the payload's, which is not the default picture of a
        // program without one. (The package names none.)
        if (c.kind != Msi32) {
            ::SendMessageW(tree, WM_MOUSEMOVE, 0, MAKELPARAM(300, 400));
            ::Sleep(300);
            const auto own = IconArea(host.Top(), tree, 0);
            host.Search(plain);
            ::Sleep(300);
            const auto fallback = IconArea(host.Top(), tree, 0);
            host.Search(s.name);
            EXPECT_FALSE(own.empty());
            EXPECT_NE(own, fallback) << "the row shows the default picture, not the program's icon";
        }

        // Chosen and removed through the uninstall window.
        pvdriver::ClickAt(tree, 10, 24 + 22);
        pvdriver::PostClick(host.Control(L"BrioButton_Uninstall"));
        HWND dialog = pvdriver::FindTopWindow(L"TForm_DoUninstall", host.Pid(), 20000);
        ASSERT_NE(dialog, nullptr);
        HWND go = pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(go) != FALSE; }, 10000));
        pvdriver::PostClick(go);
        // The leftovers are offered once the uninstaller has really ended.
        HWND leftovers = pvdriver::FindTopWindow(L"TForm_ResteSucheOnly", host.Pid(), 180000);
        ASSERT_NE(leftovers, nullptr) << "no leftovers were offered";
        EXPECT_FALSE(KeyThere(s.entryRoot, s.entryKey, KEY_WOW64_64KEY)) << "the entry stayed";
        EXPECT_FALSE(FileThere(s.folder + L"\\dummyapp.exe"));
        HWND list = pvdriver::FindControl(leftovers, L"VirtualDrawTree_Reste", 5000);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(list) && !pvdriver::ReadRows(list).empty(); }, 60000));
        const std::vector<std::wstring> offered = LeftoverPaths(list);
        std::wstring all;
        for (const auto& o : offered) all += o + L"\n";
        for (const auto& want : s.offeredPaths)
            EXPECT_NE(std::find(offered.begin(), offered.end(), want), offered.end())
                << "not offered: " << pv::ToUtf8(want) << "\noffered:\n" << pv::ToUtf8(all);
        for (const auto& row : offered) {
            for (const auto& n : s.neighbourPaths)
                EXPECT_FALSE(row == n || pv::StartsWith(row, n + L"\\")) << "offered of the program that stays: " << pv::ToUtf8(row);
            for (const auto& v : s.vendorPaths) EXPECT_NE(row, v) << "the vendor's place was offered";
        }
        pvdriver::Screenshot(leftovers, L"C:\\pvscreens\\programs_uninstall_leftovers.png");
        // Everything but one registry leftover is chosen.
        pvdriver::Click(pvdriver::FindControl(leftovers, L"BrioButton_CheckAll", 2000));
        const auto keptRow = std::find(offered.begin(), offered.end(), U(s.kept.Row()));
        ASSERT_NE(keptRow, offered.end());
        ToggleRow(list, static_cast<size_t>(keptRow - offered.begin()));
        const auto rows = AllRows(list);
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::wstring& r) { return pv::StartsWith(r, L"[ ] "); }), 1);
        pvdriver::Click(pvdriver::FindControl(leftovers, L"BrioButton_DeleteReste_PV8", 2000));
        HWND closeLeftovers = pvdriver::FindControl(leftovers, L"BrioButton_Close", 2000);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(closeLeftovers) != FALSE; }, 30000));
        pvdriver::PostClick(closeLeftovers);

        // The results: one program removed, nothing failed.
        HWND done = pvdriver::FindControl(dialog, L"TabSheet_Done", 5000);
        ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(done) != FALSE; }, 60000));
        EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Stats_Removed_Value", 2000)), L"1");
        // The statistics grow by what the results show, the removed leftovers counted once.
        auto tile = [&](const wchar_t* name) -> int64_t {
            HWND t = pvdriver::FindControl(dialog, name, 2000);
            return t && ::IsWindowVisible(t) ? pv::ParseInt64(pvdriver::ReadText(t)).value_or(-1) : 0;
        };
        const int64_t shownObjects = tile(L"Label_Stats_Files_Value") + tile(L"Label_Stats_Registry_Value");
        EXPECT_GT(tile(L"Label_Stats_DeepScan_Value"), 0) << "no leftover was counted";
        EXPECT_EQ(Stat(L"TotalDeletedObjectsDuringUninstalls"), objectsBefore + shownObjects);
        EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(dialog, L"HTMLabel_Failed", 2000)))
            << pv::ToUtf8(pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel_Failed", 2000)));
        pvdriver::Screenshot(dialog, L"C:\\pvscreens\\programs_uninstall_results.png");
        pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Close", 2000));
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(dialog); }, 20000));

        EXPECT_EQ(Stat(L"TotalUninstalls"), uninstallsBefore + 1);
        std::vector<std::wstring> recordsAfter;
        pv::FindFiles(recordsFolder, L"*.txt", recordsAfter);
        EXPECT_EQ(recordsAfter.size(), recordsBefore.size() + 1) << "one uninstall record";
        bool named = false;
        for (const auto& r : recordsAfter) {
            std::string bytes;
            if (std::find(recordsBefore.begin(), recordsBefore.end(), r) == recordsBefore.end() && pv::ReadFileBytes(r, bytes))
                named = bytes.find(pv::ToAnsi(s.name)) != std::string::npos;
        }
        EXPECT_TRUE(named) << "the record names the program";
        // The program and its chosen leftovers are gone; the unchosen one stayed.
        EXPECT_FALSE(FolderThere(s.folder)) << pv::ToUtf8(s.folder);
        EXPECT_FALSE(KeyThere(s.entryRoot, s.entryKey, KEY_WOW64_64KEY));
        for (const auto& p : s.offeredPaths) {
            if (p == U(s.kept.Row()) || p.rfind(L"HKEY_", 0) == 0) continue;
            EXPECT_FALSE(FileThere(p) || FolderThere(p)) << "not removed: " << pv::ToUtf8(p);
        }
        for (const auto& k : s.goneKeys) EXPECT_FALSE(k.There()) << "not removed: " << pv::ToUtf8(k.Row());
        EXPECT_TRUE(s.kept.There()) << "an unchosen leftover went";
        EXPECT_TRUE(s.neighbourWhole()) << "the 64-bit program of the same vendor was touched";
    }
}

}  // namespace
