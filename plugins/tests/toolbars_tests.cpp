// The plug-in engine against fabricated browser folders and registry entries: what is listed,
// what a removal changes, and what it refuses to touch.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iostream>
#include <string>

#include "backup/registry_backup.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "plugins/browser_config_parse.h"
#include "plugins/toolbars.h"
#include "tests/support/test_support.h"

using namespace pv;
using pvtest::ScratchDir;

namespace {

// The success flag of ReadFileBytes is not checked, so a test compares whatever bytes end up in b.
// When the read fails, that is normally an empty string.
std::string Read(const std::wstring& path) {
    std::string b;
    ReadFileBytes(path, b);
    return b;
}

// Sets a folder's last-write time to daysAgo days before now. The folder times have to be set
// after its files are written, because writing into a folder changes its time again.
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder handle at all.
void SetWriteTime(const std::wstring& folder, int daysAgo) {
    HANDLE h = ::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    // A FILETIME counts 100-nanosecond ticks, so one day is 86400 s × 10,000,000 = 864,000,000,000
    // ticks. For example, daysAgo 1 moves the time back exactly one day.
    t.QuadPart -= static_cast<ULONGLONG>(daysAgo) * 864000000000ULL;
    FILETIME ft{t.LowPart, t.HighPart};
    ::SetFileTime(h, nullptr, nullptr, &ft);
    ::CloseHandle(h);
}

// A linear search by browser and an exact, case-sensitive CLSID. It returns a pointer into
// t.fTree, so the pointer is only good until that vector is cleared or grows.
const TTreeData_ToolBar* Find(const TToolBars& t, TBrowser b, const std::wstring& id) {
    for (const auto& e : t.fTree)
        if (e.Browser == b && e.CLSID == id) return &e;
    return nullptr;
}

// The same 32-letter id in narrow form, for the preference JSON, and in wide form, for paths and
// CLSID comparisons.
const char kId[] = "abcdefghijklmnopabcdefghijklmnop";
const wchar_t kIdW[] = L"abcdefghijklmnopabcdefghijklmnop";

// A Chromium-style profile with one extension in two version folders, a TEMP folder and a
// second extension, and preference files that list both.
void MakeChromiumProfile(const ScratchDir& d, const std::wstring& userData) {
    // userData ends with a backslash, and every path here is relative to the scratch folder d.
    const std::wstring ext = userData + L"Extensions\\" + kIdW + L"\\";
    // The older version folder. Its name and version must never show up in the listing.
    ASSERT_TRUE(d.WriteFile(ext + L"1.0_0\\manifest.json", R"({"name":"Old name","version":"1.0"})"));
    // The name and description are message references, and default_locale points at "de".
    // SearchChromium resolves them through the locale files below.
    ASSERT_TRUE(d.WriteFile(ext + L"2.0_0\\manifest.json",
                            R"({"name":"__MSG_AppName__","version":"2.0","author":"Author","description":"__MSG_desc__","default_locale":"de"})"));
    // The key is found in lower case; the description only in the "en" messages.
    ASSERT_TRUE(d.WriteFile(ext + L"2.0_0\\_locales\\de\\messages.json", R"({"appname":{"message":"Gr\u00fcne Leiste"}})"));
    // The "de" file has no "desc" key, so the description comes from the "en" fallback that
    // SearchChromium tries second.
    ASSERT_TRUE(d.WriteFile(ext + L"2.0_0\\_locales\\en\\messages.json", R"({"desc":{"message":"A bar"}})"));
    // This script is one of the six files the Chrome removal test counts.
    ASSERT_TRUE(d.WriteFile(ext + L"2.0_0\\js\\main.js", "x"));
    // The listing picks the version folder by last-write time, not by name. 2.0_0 is made newer (0
    // days) than 1.0_0 (1 day).
    SetWriteTime(d / (ext + L"1.0_0"), 1);
    SetWriteTime(d / (ext + L"2.0_0"), 0);
    // A folder named Temp, in any case, is skipped by SearchChromium even though it holds a
    // manifest.
    ASSERT_TRUE(d.WriteFile(userData + L"Extensions\\Temp\\x\\manifest.json", R"({"name":"temp"})"));
    // A second extension, which must survive the removal of kId in every browser.
    ASSERT_TRUE(d.WriteFile(userData + L"Extensions\\otherotherotherotherotherother12\\3_0\\manifest.json",
                            R"({"name":"Other","version":"3"})"));
    // The per-extension settings folder that UninstallChromium deletes besides the extension
    // folder. Its log is the sixth counted file.
    ASSERT_TRUE(d.WriteFile(userData + L"Local Extension Settings\\" + kIdW + L"\\000003.log", "data"));
    // kId appears in three places: extensions.settings, the toolbar array and the protection MAC
    // map. The trailing "n":1.50 checks that the rewrite keeps a number's text byte for byte.
    const std::string prefs = std::string(R"({"extensions":{"settings":{")") + kId +
                              R"(":{"path":"p"},"otherotherotherotherotherother12":{"path":"q"}},"toolbar":[")" + kId +
                              R"("]},"protection":{"macs":{"extensions":{"settings":{")" + kId +
                              R"(":"AA","otherotherotherotherotherother12":"BB"}}}},"n":1.50})";
    ASSERT_TRUE(d.WriteFile(userData + L"Preferences", prefs));
    // This file does not list kId. The removal test expects its rewrite not to be counted as an
    // action.
    ASSERT_TRUE(d.WriteFile(userData + L"Secure Preferences", R"({"extensions":{"settings":{}},"protection":{"super_mac":"S"}})"));
}

// Points both app-data roots into the scratch folder, so every browser path the engine derives
// lands there.
class ToolbarsFolders : public ::testing::Test {
protected:
    void SetUp() override {
        t.LocalAppData = d / L"Local";
        t.RoamingAppData = d / L"Roaming";
        // Replaces the process check: a browser counts as running only when its exe name equals
        // running exactly.
        t.ProcessRunning = [this](const std::wstring& exe) { return running == exe; };
    }
    ScratchDir d{L"plugins"};
    TToolBars t;
    // Empty means no browser is running.
    std::wstring running;
};

}  // namespace

TEST_F(ToolbarsFolders, ChromeAndOperaListTheNewestVersionLocalizedAndApart) {
    MakeChromiumProfile(d, L"Local\\Google\\Chrome\\User Data\\Default\\");
    MakeChromiumProfile(d, L"Roaming\\Opera Software\\Opera Stable\\");
    t.Search_Chrome_Extensions();
    t.Search_Opera();
    // kId and the second extension in each of the two browsers. The Temp folder gives no entry.
    ASSERT_EQ(t.fTree.size(), 4u);  // two per browser, TEMP left out
    for (TBrowser b : {browser_Chrome, browser_Opera}) {
        // The same extension in two browsers is two separate entries, each resolved from its own
        // profile folders.
        const TTreeData_ToolBar* e = Find(t, b, kIdW);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->DisplayName, L"Gr\u00fcne Leiste");
        EXPECT_EQ(e->FileVersion, L"2.0");
        EXPECT_EQ(e->FileCompany, L"Author");
        EXPECT_EQ(e->FileDesc, L"A bar");
        EXPECT_EQ(e->TypeInfo, typ_Chrome);
        EXPECT_FALSE(e->Checked);
    }
    // RelevantFolder is the extension folder with a trailing backslash. UninstallChromium requires
    // that exact shape.
    EXPECT_EQ(Find(t, browser_Chrome, kIdW)->RelevantFolder, t.ChromeUserData() + L"Extensions\\" + kIdW + L"\\");
}

TEST_F(ToolbarsFolders, RemovingTheChromeExtensionLeavesOperaAndTheOtherExtension) {
    MakeChromiumProfile(d, L"Local\\Google\\Chrome\\User Data\\Default\\");
    MakeChromiumProfile(d, L"Roaming\\Opera Software\\Opera Stable\\");
    t.Search_all();
    // The entry is copied out of fTree, so the removals below work on a value that does not depend
    // on the vector.
    const TTreeData_ToolBar chrome = *Find(t, browser_Chrome, kIdW);
    // A snapshot taken before any removal, to show that Chrome's removal leaves Opera's
    // preferences byte-identical.
    const std::string operaPrefs = Read(t.OperaUserData() + L"Preferences");

    // While Chrome runs its preferences stay as they are, and so does everything else.
    running = L"chrome.exe";
    TToolbarCounters c;
    // The running check comes before any file is read or written, so the refusal leaves the
    // counters at zero.
    EXPECT_FALSE(t.UninstallThis(chrome, c));
    EXPECT_NE(t.LastRefusal.find(L"chrome.exe"), std::wstring::npos);
    EXPECT_TRUE(pvtest::FolderThere(chrome.RelevantFolder));
    EXPECT_EQ(c.FilesDeleted + c.OtherActions, 0);

    running.clear();
    // The same counters are reused. Since the refused call changed nothing, the totals below count
    // only this removal.
    EXPECT_TRUE(t.UninstallThis(chrome, c));
    EXPECT_FALSE(pvtest::FolderThere(chrome.RelevantFolder));
    EXPECT_FALSE(pvtest::FolderThere(t.ChromeUserData() + L"Local Extension Settings\\" + kIdW));
    EXPECT_EQ(c.FilesDeleted, 6);  // two manifests, two message files, the script, the settings log
    EXPECT_EQ(c.OtherActions, 1);  // Preferences; Secure Preferences does not list it
    const std::string prefs = Read(t.ChromeUserData() + L"Preferences");
    // Every mention of kId is gone: its settings entry, its toolbar item and its MAC. Everything
    // else, including 1.50, is unchanged.
    EXPECT_EQ(prefs, R"({"extensions":{"settings":{"otherotherotherotherotherother12":{"path":"q"}},"toolbar":[]},)"
                     R"("protection":{"macs":{"extensions":{"settings":{"otherotherotherotherotherother12":"BB"}}}},"n":1.50})");
    EXPECT_TRUE(pvtest::FolderThere(t.ChromeUserData() + L"Extensions\\otherotherotherotherotherother12"));
    // The same extension in Opera is still there, and its preferences unchanged.
    EXPECT_TRUE(pvtest::FolderThere(t.OperaUserData() + L"Extensions\\" + kIdW));
    EXPECT_EQ(Read(t.OperaUserData() + L"Preferences"), operaPrefs);
    // Opera's entry is removed on its own, from Opera's folders.
    const TTreeData_ToolBar opera = *Find(t, browser_Opera, kIdW);
    // Fresh counters, so Opera's removal is judged on its own.
    TToolbarCounters o;
    EXPECT_TRUE(t.UninstallThis(opera, o));
    EXPECT_FALSE(pvtest::FolderThere(t.OperaUserData() + L"Extensions\\" + kIdW));
    EXPECT_TRUE(pvtest::FolderThere(t.OperaUserData() + L"Extensions\\otherotherotherotherotherother12"));
    // ChromeSettingsIds lists the ids left under extensions.settings. Only the second extension
    // remains.
    EXPECT_EQ(plugins::ChromeSettingsIds(Read(t.OperaUserData() + L"Preferences")),
              std::vector<std::u16string>{u"otherotherotherotherotherother12"});
    // No temporary file is left beside the preferences.
    EXPECT_FALSE(pvtest::FileThere(t.ChromeUserData() + L"Preferences.tmp" + std::to_wstring(::GetCurrentProcessId())));
}

// Ids that are not plain names are refused before any deletion. RelevantFolder is built to match
// each id, so only the id check decides.
TEST_F(ToolbarsFolders, AChromeEntryOutsideItsExtensionsFolderIsRefused) {
    MakeChromiumProfile(d, L"Local\\Google\\Chrome\\User Data\\Default\\");
    ASSERT_TRUE(d.WriteFile(L"victim\\keep.txt", "keep"));
    TTreeData_ToolBar e;
    e.Browser = browser_Chrome;
    for (const std::wstring& id : {std::wstring(L".."), std::wstring(L"..\\..\\..\\..\\..\\victim"), std::wstring()}) {
        e.CLSID = id;
        e.RelevantFolder = t.ChromeUserData() + L"Extensions\\" + id + L"\\";
        TToolbarCounters c;
        // The id is streamed so a failure shows which of "..", the traversal or the empty id got
        // through.
        EXPECT_FALSE(t.UninstallThis(e, c)) << id;
        EXPECT_EQ(c.FilesDeleted, 0);
    }
    // A folder that is not the one its id names.
    e.CLSID = kIdW;
    e.RelevantFolder = d / L"victim\\";
    TToolbarCounters c;
    EXPECT_FALSE(t.UninstallThis(e, c));
    EXPECT_TRUE(pvtest::FileThere(d / L"victim\\keep.txt"));
    // Neither the victim nor the real extension folder is touched by the refused call.
    EXPECT_TRUE(pvtest::FolderThere(t.ChromeUserData() + L"Extensions\\" + kIdW));
}

namespace {
// Builds an extensions.json with an active add-on stored at xpi, an inactive one recorded at the
// outside path, and a theme with no path.
std::string FirefoxList(const std::wstring& xpi, const std::wstring& outside) {
    // Doubles each backslash for JSON and narrows each wide character by a plain cast, so the
    // paths are assumed to be ASCII.
    auto esc = [](std::wstring p) {
        std::string s;
        for (wchar_t ch : p) {
            if (ch == L'\\') s += "\\\\";
            else s += static_cast<char>(ch);
        }
        return s;
    };
    // The test below expects the theme to be left out of the listing.
    return R"({"schemaVersion":36,"addons":[)"
           R"({"id":"good@test","type":"extension","version":"1.5","active":true,"path":")" + esc(xpi) +
           R"(","defaultLocale":{"name":"Good","creator":"Me","description":"fine"}},)"
           R"({"id":"bad@test","type":"extension","version":"6.6","active":false,"path":")" + esc(outside) +
           R"(","defaultLocale":{"name":"Bad"}},)"
           R"({"id":"theme@test","type":"theme","version":"1","defaultLocale":{"name":"A theme"}}]})";
}
}  // namespace

TEST_F(ToolbarsFolders, FirefoxListsAddOnsNotThemesAndDeletesOnlyInsideTheProfile) {
    const std::wstring profile = L"Roaming\\Mozilla\\Firefox\\Profiles\\ab12.default-release\\";
    ASSERT_TRUE(d.WriteFile(profile + L"extensions\\good@test.xpi", "PK-xpi"));
    ASSERT_TRUE(d.WriteFile(L"victim\\bad.dll", "keep me"));
    // The absolute path the list records for the good add-on. It lies inside the profile's
    // extensions folder.
    const std::wstring xpi = d / (profile + L"extensions\\good@test.xpi");
    // The recorded path steps out of the profile through "..": canonical, it is the victim.
    const std::wstring crafted = d / (profile + L"extensions\\..\\..\\..\\..\\..\\..\\victim\\bad.dll");
    // The bad add-on's recorded path points outside the profile, at the victim file.
    ASSERT_TRUE(d.WriteFile(profile + L"extensions.json", FirefoxList(xpi, d / L"victim\\bad.dll")));
    t.Search_all();
    // The good and bad add-ons only: the theme gives no entry.
    ASSERT_EQ(t.fTree.size(), 2u);
    const TTreeData_ToolBar good = *Find(t, browser_FireFox, L"good@test");
    TTreeData_ToolBar bad = *Find(t, browser_FireFox, L"bad@test");
    EXPECT_EQ(good.FullPath, xpi);
    EXPECT_EQ(good.FileVersion, L"1.5");
    EXPECT_FALSE(good.Deactivated);
    // The list's "active":false becomes Deactivated.
    EXPECT_TRUE(bad.Deactivated);
    // Profile folders are recorded by name only, not as full paths.
    EXPECT_EQ(t.fFireFox_ProfileDirs, std::vector<std::wstring>{L"ab12.default-release"});

    const std::string before = Read(good.FireFox_ConfigFile);
    // Both the direct outside path and the ".." path are refused by the containment check. That
    // check comes before any registry key, the list or a file is changed.
    for (const std::wstring& path : {d / L"victim\\bad.dll", crafted}) {
        bad.FullPath = path;
        TToolbarCounters c;
        EXPECT_FALSE(t.UninstallThis(bad, c)) << path;
        EXPECT_TRUE(pvtest::FileThere(d / L"victim\\bad.dll"));
        EXPECT_EQ(Read(good.FireFox_ConfigFile), before);  // the list is not touched either
    }
    // While Firefox runs, nothing.
    running = L"firefox.exe";
    TToolbarCounters c;
    EXPECT_FALSE(t.UninstallThis(good, c));
    EXPECT_TRUE(pvtest::FileThere(xpi));
    running.clear();
    EXPECT_TRUE(t.UninstallThis(good, c));
    EXPECT_FALSE(pvtest::FileThere(xpi));
    // One file of 6 bytes, since "PK-xpi" is six characters.
    EXPECT_EQ(c.FilesDeleted, 1);
    EXPECT_EQ(c.BytesDeleted, 6);
    // The one other action is the rewrite of extensions.json.
    EXPECT_EQ(c.OtherActions, 1);
    // The list was rewritten, so no restart is needed even though a file was deleted.
    EXPECT_FALSE(t.RESULT_FIREFOX_NEED_RESTART);
    auto left = plugins::ParseFirefoxExtensions(Read(good.FireFox_ConfigFile));
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    // Only the bad add-on remains in the rewritten list.
    EXPECT_EQ((*left)[0].Id, u"bad@test");
}

// With no extensions.json, files are still deleted, but UninstallFirefox then sets
// RESULT_FIREFOX_NEED_RESTART.
TEST_F(ToolbarsFolders, FirefoxFilesDeletedWithoutAListNeedARestart) {
    const std::wstring profile = L"Roaming\\Mozilla\\Firefox\\Profiles\\p1\\";
    ASSERT_TRUE(d.WriteFile(profile + L"extensions\\x@test\\a.js", "abc"));
    TTreeData_ToolBar e;
    e.Browser = browser_FireFox;
    e.CLSID = L"x@test";
    // The folder lies inside the profile's extensions folder, so the containment check passes.
    // FullPath is empty, so the folder is the target.
    e.RelevantFolder = d / (profile + L"extensions\\x@test\\");
    e.FireFox_ConfigFile = d / (profile + L"extensions.json");  // not there
    TToolbarCounters c;
    // The call returns true because FilesDeleted changed (a.js), even though the list could not be
    // read.
    EXPECT_TRUE(t.UninstallThis(e, c));
    EXPECT_FALSE(pvtest::FolderThere(e.RelevantFolder));
    EXPECT_TRUE(t.RESULT_FIREFOX_NEED_RESTART);
}

// ---- Internet Explorer --------------------------------------------------------------------

namespace {

// Fixed class ids for the registry entries the fixture writes in SetUp and deletes in TearDown.
const wchar_t kClsid[] = L"{0E5CBF21-D15F-11D0-8301-00AA005B4383}";
const wchar_t kBhoClsid[] = L"{1E5CBF21-D15F-11D0-8301-00AA005B4384}";

// The result of RegCreateKeyExW is not checked. Callers test the returned handle, which stays
// nullptr when no key was opened.
HKEY Open(HKEY root, const std::wstring& key, REGSAM view) {
    HKEY h = nullptr;
    ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &h, nullptr);
    return h;
}
// The data size includes the terminating null: (size + 1) × 2 bytes, for example 4 bytes for L"1".
void SetString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value, REGSAM view) {
    HKEY h = Open(root, key, view);
    ASSERT_TRUE(h);
    ::RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
}
// Tests only for existence: the query passes no buffers, in the given registry view.
bool ValueThere(HKEY root, const std::wstring& key, const std::wstring& name, REGSAM view) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    const bool there = ::RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(h);
    return there;
}
// Skips the first two bytes of the backup file and joins the remaining byte pairs little-endian;
// for example, 41 00 becomes L'A'. A trailing odd byte is dropped.
std::wstring ReadUtf16(const std::wstring& path) {
    std::string b = Read(path);
    std::wstring w;
    for (size_t i = 2; i + 1 < b.size(); i += 2)
        w += static_cast<wchar_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
    return w;
}

class ToolbarsIE : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp fixes the environment and registry view before writing keys, because every
        // SetString below names its view explicitly.
        DetectEnvironment();
        SetRegistryView64(Is64BitWindows);
        SetConsoleUserSidForRegistry(L"");
        // TearDown deletes the 32-bit entries by their Wow6432Node paths, which only matches on
        // 64-bit Windows.
        ASSERT_TRUE(Is64BitWindows) << "the test bed's prefix is 64-bit";
        // Not a real DLL, so ReadVersionTexts finds no version texts. FileDesc then keeps only its
        // bracketed type prefix.
        d.WriteFile(L"bar.dll", "not really a DLL");
        // A 32-bit toolbar: its value and class in the 32-bit view only.
        SetString(HKEY_LOCAL_MACHINE, kIEToolbarKey, kClsid, L"Toolbar value name", KEY_WOW64_32KEY);
        // The class name replaces the value's text as the display name. The test expects "Test
        // Toolbar 32".
        SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsid, L"", L"Test Toolbar 32", KEY_WOW64_32KEY);
        SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kClsid + L"\\InprocServer32", L"", d / L"bar.dll",
                  KEY_WOW64_32KEY);
        // A 64-bit helper object with its class.
        SetString(HKEY_LOCAL_MACHINE, std::wstring(kIEBhoKey) + L"\\" + kBhoClsid, L"", L"Helper", KEY_WOW64_64KEY);
        SetString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kBhoClsid + L"\\InprocServer32", L"", d / L"bar.dll",
                  KEY_WOW64_64KEY);
        // The toolbar's traces in the user's settings: Stats with "iexplore", PreApproved, Settings.
        for (const wchar_t* b : {L"\\Stats\\", L"\\PreApproved\\", L"\\Settings\\"})
            SetString(HKEY_CURRENT_USER, std::wstring(kIEExtKey) + b + kClsid, L"x", L"1", KEY_WOW64_64KEY);
        // The iexplore subkey under Stats is what makes Search_IE_ActiveX list the class as an
        // ActiveX control.
        SetString(HKEY_CURRENT_USER, std::wstring(kIEExtKey) + L"\\Stats\\" + kClsid + L"\\iexplore", L"Count", L"1",
                  KEY_WOW64_64KEY);
        // App data goes to the scratch folder, so the browser searches in Search_all find no
        // extensions.
        t.LocalAppData = d / L"Local";
        t.RoamingAppData = d / L"Roaming";
    }
    // Keys are deleted by their real paths, so the fixture's keys are removed even when a test
    // fails before removing them.
    void TearDown() override {
        ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar", kClsid);
        for (const std::wstring& k : {std::wstring(L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\") + kClsid,
                                      std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kBhoClsid,
                                      std::wstring(kIEBhoKey) + L"\\" + kBhoClsid})
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
        for (const wchar_t* b : {L"\\Stats\\", L"\\PreApproved\\", L"\\Settings\\"})
            ::RegDeleteTreeW(HKEY_CURRENT_USER, (std::wstring(kIEExtKey) + b + kClsid).c_str());
    }
    pvtest::ScopedEnvironment environment_;
    ScratchDir d{L"ie"};
    TToolBars t;
};

}  // namespace

TEST_F(ToolbarsIE, ListsTheToolbarIn32BitViewTheHelperAndTheControlOnce) {
    t.Search_all();
    const TTreeData_ToolBar* bar = nullptr;
    int activeX = 0, bho = 0;
    for (const auto& e : t.fTree) {
        // Entries are told apart by kind: the same kClsid can appear as toolbar and as ActiveX.
        if (e.CLSID == kClsid && e.TypeInfo == typ_Toolbar) bar = &e;
        if (e.CLSID == kClsid && e.TypeInfo == typ_ActiveX) ++activeX;
        if (e.CLSID == kBhoClsid && e.TypeInfo == typ_BHO) ++bho;
    }
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->is_32Bit);
    EXPECT_EQ(bar->DisplayName, L"Test Toolbar 32");
    EXPECT_EQ(bar->FullPath, d / L"bar.dll");
    // FileDesc starts with the bracketed type prefix, because the fake DLL adds no description.
    EXPECT_EQ(bar->FileDesc.rfind(L"[", 0), 0u);
    // The user's Stats key is one key in both views; the helper has no 32-bit registration.
    EXPECT_EQ(activeX, 1);
    EXPECT_EQ(bho, 1);
}

TEST_F(ToolbarsIE, RemovalSavesFirstUnderWow6432NodeAndTheSiblingKeys) {
    t.Search_all();
    const TTreeData_ToolBar* found = nullptr;
    for (const auto& e : t.fTree)
        if (e.CLSID == kClsid && e.TypeInfo == typ_Toolbar) found = &e;
    ASSERT_TRUE(found);
    const TTreeData_ToolBar bar = *found;

    // Without a backup set, or when the save fails, nothing is deleted.
    TToolbarCounters c;
    // No RegistryBackupFile is set, so UninstallIE refuses before touching the registry.
    EXPECT_FALSE(t.UninstallThis(bar, c));
    // A backup file in a folder that does not exist makes the first save fail. UninstallIE then
    // returns before deleting anything.
    t.RegistryBackupFile = d / L"no such folder\\set.reg";
    EXPECT_FALSE(t.UninstallThis(bar, c));
    EXPECT_TRUE(ValueThere(HKEY_LOCAL_MACHINE, kIEToolbarKey, kClsid, KEY_WOW64_32KEY));
    EXPECT_TRUE(pvtest::KeyThere(HKEY_CURRENT_USER, std::wstring(kIEExtKey) + L"\\Settings\\" + kClsid));
    EXPECT_EQ(c.RegKeysDeleted + c.RegValuesDeleted, 0);

    // A real backup set; from here on each value and key is saved before it is deleted.
    t.RegistryBackupFile = Backup_CreateFile(d / L"Backups", L"TOOLBARS");
    ASSERT_FALSE(t.RegistryBackupFile.empty());
    EXPECT_TRUE(t.UninstallThis(bar, c));
    EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, kIEToolbarKey, kClsid, KEY_WOW64_32KEY));
    // The toolbar registration is a value, not a key. The three keys are the Stats, PreApproved
    // and Settings traces.
    EXPECT_EQ(c.RegValuesDeleted, 1);
    EXPECT_EQ(c.RegKeysDeleted, 3);
    for (const wchar_t* b : {L"\\Stats\\", L"\\PreApproved\\", L"\\Settings\\"})
        EXPECT_FALSE(pvtest::KeyThere(HKEY_CURRENT_USER, std::wstring(kIEExtKey) + b + kClsid)) << b;
    const std::wstring set = ReadUtf16(t.RegistryBackupFile);
    // The value is saved under its real Wow6432Node path, as exported text with the value's data.
    EXPECT_NE(set.find(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar]\r\n\"" +
                       std::wstring(kClsid) + L"\"=\"Toolbar value name\""),
              std::wstring::npos)
        << set;
    for (const wchar_t* b : {L"\\Stats\\", L"\\PreApproved\\", L"\\Settings\\"})
        EXPECT_NE(set.find(std::wstring(kIEExtKey) + b + kClsid + L"]"), std::wstring::npos) << b;
    Backup_Finish(t.RegistryBackupFile);
}

// ---- real profiles (run by real_profiles_test.sh after it installed them) ---------------------

namespace {

// GetEnvironmentVariableW returns 0 when the variable is missing, or the needed size (≥ 512) when
// it is too long. Both cases give an empty string.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[512] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 512);
    return n > 0 && n < 512 ? std::wstring(buf, n) : std::wstring();
}

// Runs against browser profiles installed by an outside script. The script supplies the Chrome
// extension id in PV_CHROME_ID.
class RealProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        DetectEnvironment();
        SetRegistryView64(Is64BitWindows);
        chromeId = Env(L"PV_CHROME_ID");
        ASSERT_FALSE(chromeId.empty()) << "PV_CHROME_ID is not set: run real_profiles_test.sh";
        // No browser ever counts as running, so the removals below are never refused for that
        // reason.
        t.ProcessRunning = [](const std::wstring&) { return false; };
        // Each test lists the real profiles afresh in SetUp.
        t.Search_all();
    }
    const TTreeData_ToolBar* Get(TBrowser b, const std::wstring& id) const { return Find(t, b, id); }
    pvtest::ScopedEnvironment environment_;
    std::wstring chromeId;
    TToolBars t;
};

}  // namespace

// The DISABLED_ prefix makes gtest skip these unless --gtest_also_run_disabled_tests is given.
TEST_F(RealProfiles, DISABLED_ListsTheExtensionsWithNamesAndVersions) {
    const TTreeData_ToolBar* chrome = Get(browser_Chrome, chromeId);
    ASSERT_TRUE(chrome);
    EXPECT_EQ(chrome->DisplayName, L"Testerweiterung Gr\u00fcn");  // from the default locale
    EXPECT_EQ(chrome->FileVersion, L"2.5.1");                      // the newer of two version folders
    EXPECT_EQ(chrome->FileCompany, L"Purvane Tests");
    EXPECT_EQ(chrome->FileDesc, L"Eine kleine Erweiterung");        // key found in lower case
    const TTreeData_ToolBar* opera = Get(browser_Opera, chromeId);
    ASSERT_TRUE(opera);  // the same extension in a second browser is a second entry
    EXPECT_EQ(opera->DisplayName, chrome->DisplayName);
    const TTreeData_ToolBar* ff = Get(browser_FireFox, L"purvane-test@example.org");
    ASSERT_TRUE(ff);
    EXPECT_EQ(ff->DisplayName, L"Purvane Test Add-on");
    EXPECT_EQ(ff->FileVersion, L"3.1");
    EXPECT_TRUE(pvtest::FileThere(ff->FullPath)) << ff->FullPath;
    for (const auto& e : t.fTree) EXPECT_NE(e.CLSID, L"default-theme@mozilla.org") << "a theme is listed";
    std::wstring all;
    // Prints the whole listing, to inspect what the real profiles produced.
    for (const auto& e : t.fTree) all += std::to_wstring(e.Browser) + L" " + e.CLSID + L" " + e.DisplayName + L" " + e.FileVersion + L"\n";
    std::wcout << all;
}

TEST_F(RealProfiles, DISABLED_RemovesTheChromiumExtensionAndItsPreferences) {
    const TTreeData_ToolBar* chrome = Get(browser_Chrome, chromeId);
    ASSERT_TRUE(chrome);
    TToolbarCounters c;
    EXPECT_TRUE(t.UninstallThis(*chrome, c)) << t.LastRefusal;
    // Its files are gone; the link in its folder goes as itself or stays (Wine removes no link
    // as itself), and what it leads to is untouched.
    const std::wstring folder = t.ChromeUserData() + L"Extensions\\" + chromeId;
    EXPECT_FALSE(pvtest::FileThere(folder + L"\\2.5.1_0\\manifest.json"));
    EXPECT_FALSE(pvtest::FolderThere(folder + L"\\2.4.0_0"));
    // When the folder survives, it is only because the link inside it could not be removed as
    // itself.
    if (pvtest::FolderThere(folder)) EXPECT_TRUE(pvtest::FolderThere(folder + L"\\2.5.1_0\\linked"));
    // The file the link leads to, outside the profile, must still exist.
    EXPECT_TRUE(pvtest::FileThere(ExtractFolder(ExtractFolder(t.RoamingAppData)) + L"\\victim\\linked\\inside.js"));
    const auto ids = plugins::ChromeSettingsIds(Read(t.ChromeUserData() + L"Preferences"));
    EXPECT_FALSE(ids.empty());
    for (const auto& id : ids) EXPECT_NE(FromU16(id), chromeId);
    EXPECT_GE(c.FilesDeleted, 3);
    EXPECT_GE(c.OtherActions, 1);
    // Opera's copy stays until it is removed itself.
    EXPECT_TRUE(pvtest::FolderThere(t.OperaUserData() + L"Extensions\\" + chromeId));
}

// Each crafted add-on must be refused with no file deleted and the add-on list byte-identical.
TEST_F(RealProfiles, DISABLED_AddOnPathsLeavingTheProfileDeleteNothing) {
    for (const wchar_t* id : {L"crafted@test", L"jump@test"}) {
        const TTreeData_ToolBar* e = Get(browser_FireFox, id);
        ASSERT_TRUE(e) << id;
        const std::string list = Read(e->FireFox_ConfigFile);
        TToolbarCounters c;
        EXPECT_FALSE(t.UninstallThis(*e, c)) << id;
        EXPECT_EQ(c.FilesDeleted, 0) << id;
        EXPECT_TRUE(Read(e->FireFox_ConfigFile) == list) << id << ": the add-on list was changed";
        std::wcout << id << L": " << t.LastRefusal << L"\n";
    }
    const std::wstring victim = ExtractFolder(ExtractFolder(t.RoamingAppData)) + L"\\victim\\";
    EXPECT_TRUE(pvtest::FileThere(victim + L"evil.dll")) << victim;
    EXPECT_TRUE(pvtest::FileThere(victim + L"linked\\inside.js")) << victim;
}

TEST_F(RealProfiles, DISABLED_RemovesTheFirefoxAddOn) {
    const TTreeData_ToolBar* ff = Get(browser_FireFox, L"purvane-test@example.org");
    ASSERT_TRUE(ff);
    TToolbarCounters c;
    EXPECT_TRUE(t.UninstallThis(*ff, c)) << t.LastRefusal;
    EXPECT_FALSE(pvtest::FileThere(ff->FullPath));
    EXPECT_EQ(c.FilesDeleted, 1);
    EXPECT_FALSE(t.RESULT_FIREFOX_NEED_RESTART);
    auto left = plugins::ParseFirefoxExtensions(Read(ff->FireFox_ConfigFile));
    ASSERT_TRUE(left);
    for (const auto& a : *left) EXPECT_NE(a.Id, u"purvane-test@example.org");
    // Other add-ons stay in the list, so the removal took out one entry, not the whole list.
    EXPECT_FALSE(left->empty());
}
