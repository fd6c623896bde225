// The plug-ins page as a user sees it, over the real browser profiles real_profiles_test.sh
// installed: the list with names and versions, the views and the filter, the empty text, and the
// removal of the Chromium extension through the uninstall window.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/tests/rating_service.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// The pixel height the tests assume for one row of VirtualTree_Toolbars. Clicks land at y = 24 +
// row * 36 + 18, so row 2 is hit at 24 + 72 + 18 = 114, the middle of that row if rows start 24
// pixels down.
constexpr int kRowHeight = 36;

class Host : public pvdriver::HostProcess {
public:
    // Runs pagehost.exe with the plug-ins page form, appending options such as "--category 2" or
    // "--uninstall". It returns the TForm_PageHost window, which every test checks against
    // nullptr.
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Toolbars " + args,
                                  L"TForm_PageHost");
    }
    // Each row comes back as one line of text. The tests rely on rows starting with "[ ]" or "[x]"
    // for the check box, followed by tab-separated columns.
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Toolbars")); }
    // Checks the row holding `text`, presses "Deinstallieren" and, in the uninstall window,
    // its own "Deinstallieren"; the window (nullptr when it did not come up ready).
    HWND StartRemoval(const std::wstring& text) const {
        // RowOf matches anywhere in a row, so the first row containing the text is used. At -1
        // nothing is clicked.
        const int row = RowOf(text);
        if (row < 0) return nullptr;
        pvdriver::ClickAt(Control(L"VirtualTree_Toolbars"), 10, 24 + row * 36 + 18);
        // Rows is read again on every poll until that row's text begins with "[x]", or 3 s pass.
        if (!pvtest::WaitUntil([&] { return Rows()[static_cast<size_t>(row)].rfind(L"[x]", 0) == 0; }, 3000)) return nullptr;
        pvdriver::PostClick(Control(L"BrioButton_Uninstall"));
        // The uninstall window is a separate top-level window of the host process, searched for up
        // to 20 s.
        HWND dialog = pvdriver::FindTopWindow(L"TForm_DoUninstall", Pid(), 20000);
        if (!dialog) return nullptr;
        HWND go = pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000);
        // Returning only once the window's own Uninstall button is visible (up to 10 s) keeps the
        // caller's next click from going to a window that is not ready.
        if (!pvtest::WaitUntil([&] { return ::IsWindowVisible(go) != FALSE; }, 10000)) return nullptr;
        return dialog;
    }
    // Finds the first row containing start anywhere, not only at its beginning. Returns -1 when no
    // row matches or the list is empty.
    int RowOf(const std::wstring& start) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(start) != std::wstring::npos) return static_cast<int>(i);
        return -1;
    }
};

// Waits 300 ms so the window can finish painting, then creates the screenshot folder; a failure
// because it already exists is ignored. A failed capture is only a non-fatal expectation.
void Shot(HWND top, const std::wstring& name) {
    ::Sleep(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// GetEnvironmentVariableW returns 0 when the variable is missing, and the needed size (512 or
// more) when the value does not fit. Both cases yield an empty string, which the caller asserts
// against.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[512] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 512);
    return n > 0 && n < 512 ? std::wstring(buf, n) : std::wstring();
}

// Joins the rows with newlines and converts to UTF-8 so a failure message shows the whole list.
std::string All(const std::vector<std::wstring>& rows) {
    std::wstring s;
    for (const auto& r : rows) s += r + L"\n";
    return pv::ToUtf8(s);
}

}  // namespace

// The DISABLED_ prefix makes gtest skip this test unless it is run with
// --gtest_also_run_disabled_tests. It depends on the profiles installed by the script.
TEST(PluginsPage, DISABLED_ListsTheRealProfilesByBrowserAndFilters) {
    Host host;
    ASSERT_NE(host.Start(L""), nullptr);
    // Polls up to 30 s for the list to fill. On timeout every row is printed.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Testerweiterung") >= 0; }, 30000)) << All(host.Rows());
    const auto rows = host.Rows();
    // Name, company, rating, version, browser; the same extension once per browser.
    auto has = [&](const std::wstring& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    // Whole rows must match exactly: check box, name, company, an empty rating column, version and
    // browser.
    EXPECT_TRUE(has(L"[ ] Testerweiterung Gr\u00fcn\tPurvane Tests\t\t2.5.1\tGoogle Chrome")) << All(rows);
    EXPECT_TRUE(has(L"[ ] Testerweiterung Gr\u00fcn\tPurvane Tests\t\t2.5.1\tOpera")) << All(rows);
    EXPECT_TRUE(has(L"[ ] Purvane Test Add-on\tPurvane Tests\t\t3.1\tMozilla Firefox")) << All(rows);
    // No row may contain the theme's name.
    for (const auto& r : rows) EXPECT_EQ(r.find(L"System theme"), std::wstring::npos) << "a theme is listed";
    // The counter shows the header message with %1 replaced by the number of rows.
    EXPECT_EQ(host.Text(L"Label_Counter"),
              pv::ReplaceAll(pv::Msg(pv::MessageId::MESSAGE_TOOLBARS_HEADER), L"%1", std::to_wstring(rows.size())));
    // Uninstall stays disabled while no row is checked.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")));
    Shot(host.Top(), L"plugins_all");

    // The filter keeps what contains the text in its name, description or company.
    pvdriver::Type(host.Control(L"Edit_Search"), L"kleine erweiterung");
    // The filter does not apply at once, so the test polls until exactly two rows are left.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 2; }, 5000)) << All(host.Rows());
    // With a filter set, the counter uses the filtered message, checked as a substring.
    EXPECT_NE(host.Text(L"Label_Counter").find(
                  pv::ReplaceAll(pv::Msg(pv::MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED), L"%1", L"2")),
              std::wstring::npos)
        << pv::ToUtf8(host.Text(L"Label_Counter"));
    Shot(host.Top(), L"plugins_filtered");
    // Each view is opened in a fresh host process, so the previous one is stopped first.
    host.Stop();

    // The Chrome view, and the badly rated one, empty with its own text.
    Host chrome;
    ASSERT_NE(chrome.Start(L"--category 2"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return chrome.RowOf(L"Testerweiterung") >= 0; }, 30000));
    // Every row in category 2's view must carry that browser in its last column.
    for (const auto& r : chrome.Rows()) EXPECT_NE(r.find(L"\tGoogle Chrome"), std::wstring::npos) << pv::ToUtf8(r);
    chrome.Stop();
    Host bad;
    ASSERT_NE(bad.Start(L"--category 5"), nullptr);
    // HTMLabel_Nothing is shown in place of the tree when a view has no rows.
    HWND nothing = bad.Control(L"HTMLabel_Nothing");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(nothing) != FALSE; }, 30000));
    EXPECT_NE(pvdriver::ReadText(nothing).find(pv::Msg(pv::MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_TOOLBAR_BADRATING)),
              std::wstring::npos);
    EXPECT_FALSE(::IsWindowVisible(bad.Control(L"VirtualTree_Toolbars")));
    Shot(bad.Top(), L"plugins_badrated_empty");
}

TEST(PluginsPage, DISABLED_RemovesTheChromiumExtensionThroughTheUninstallWindow) {
    // The extension's identifier comes from the environment and names its folder under the default
    // profile in %LOCALAPPDATA%.
    const std::wstring id = Env(L"PV_CHROME_ID");
    ASSERT_FALSE(id.empty());
    wchar_t local[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%LOCALAPPDATA%", local, MAX_PATH);
    const std::wstring folder = std::wstring(local) + L"\\Google\\Chrome\\User Data\\Default\\Extensions\\" + id;
    // The extension must be installed before the page is opened.
    ASSERT_TRUE(pvtest::FolderThere(folder));

    Host host;
    ASSERT_NE(host.Start(L"--category 2 --uninstall"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Testerweiterung") >= 0; }, 30000));
    HWND tree = host.Control(L"VirtualTree_Toolbars");
    const int row = host.RowOf(L"Testerweiterung");
    pvdriver::ClickAt(tree, 10, 24 + row * kRowHeight + kRowHeight / 2);  // its check box
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows()[static_cast<size_t>(row)].rfind(L"[x]", 0) == 0; }, 3000))
        << All(host.Rows());
    // Checking one row enables Uninstall.
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")));
    pvdriver::PostClick(host.Control(L"BrioButton_Uninstall"));
    HWND dialog = pvdriver::FindTopWindow(L"TForm_DoUninstall", host.Pid(), 20000);
    ASSERT_NE(dialog, nullptr);
    HWND go = pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(go) != FALSE; }, 10000));
    ::Sleep(700);  // the window paints its buttons after it is shown
    Shot(dialog, L"plugins_uninstall_confirm");
    // After the window's own Uninstall is clicked, BrioButton_Close becomes visible only on the
    // results page, waited for up to 60 s.
    pvdriver::PostClick(go);
    HWND close = pvdriver::FindControl(dialog, L"BrioButton_Close", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(close) != FALSE; }, 60000)) << "no results page";
    Shot(dialog, L"plugins_uninstall_done");
    // Everything of the extension is gone; a link in its folder goes as itself, or stays where
    // the system will not remove a link (Wine) and keeps its folder with it.
    EXPECT_FALSE(pvtest::FileThere(folder + L"\\2.5.1_0\\manifest.json"));
    // The older version folder must be removed as well.
    EXPECT_FALSE(pvtest::FolderThere(folder + L"\\2.4.0_0"));
    if (pvtest::FolderThere(folder)) EXPECT_TRUE(pvtest::FolderThere(folder + L"\\2.5.1_0\\linked")) << "the folder stayed";
    pvdriver::PostClick(close);
    // The page reads the list again: the Chrome entry is gone.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return pvdriver::FindTopWindow(L"TForm_DoUninstall", host.Pid(), 0) == nullptr; }, 10000));
    // With this view's only entry gone, the page shows the nothing-found label instead of the
    // tree.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(host.Control(L"HTMLabel_Nothing")) != FALSE; }, 10000))
        << All(host.Rows());
    Shot(host.Top(), L"plugins_chrome_after_removal");
}

// ---- Internet Explorer through the page and the uninstall window ---------------------------

namespace {

const wchar_t kPageClsid[] = L"{5A1B2C3D-0000-4E5F-8A9B-0C1D2E3F4A5B}";
// Opened through the 32-bit registry view by the helpers below.
const wchar_t kToolbarKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";

// Creates the key if needed in the 32-bit view (KEY_WOW64_32KEY). On 64-bit Windows, HKLM\SOFTWARE
// therefore lands under SOFTWARE\Wow6432Node and HKCR\CLSID under SOFTWARE\Classes\Wow6432Node.
// The size includes the terminating null, so an empty value takes 2 bytes.
void SetString32(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    HKEY h = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(h);
}

// True only when the key opens in the 32-bit view and a value of that name exists, whatever its
// type.
bool Value32There(const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS) return false;
    const bool there = ::RegQueryValueExW(h, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(h);
    return there;
}

// Skips the first two bytes (the byte order mark) and joins the rest as little-endian pairs,
// ignoring a final odd byte. A 6-byte file gives 2 characters. Returns empty when the file cannot
// be opened.
std::wstring ReadUtf16File(const std::wstring& path) {
    HANDLE f = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string b(static_cast<size_t>(::GetFileSize(f, nullptr)), '\0');
    DWORD got = 0;
    ::ReadFile(f, b.data(), static_cast<DWORD>(b.size()), &got, nullptr);
    ::CloseHandle(f);
    std::wstring w;
    for (size_t i = 2; i + 1 < got; i += 2)
        w += static_cast<wchar_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8));
    return w;
}

}  // namespace

TEST(PluginsPageIE, A32BitToolbarIsSavedUnderWow6432NodeBeforeItIsRemoved) {
    pvtest::ScratchDir d(L"iepage");
    // The DLL only needs to exist on disk as the InprocServer32 path; its contents are never
    // loaded by the test.
    d.WriteFile(L"pagebar.dll", "not really a DLL");
    SetString32(HKEY_LOCAL_MACHINE, kToolbarKey, kPageClsid, L"");
    SetString32(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kPageClsid, L"", L"Page Test Toolbar");
    SetString32(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kPageClsid + L"\\InprocServer32", L"", d / L"pagebar.dll");
    // Deletes the Wow6432Node paths that SetString32 actually wrote to. Being a destructor, it
    // also runs when an ASSERT ends the test early.
    struct Cleanup {
        ~Cleanup() {
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar", kPageClsid);
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\") + kPageClsid).c_str());
        }
    } cleanup;
    const std::wstring backups = pvtest::ExeFolder() + L"\\..\\Purvane\\Backups";
    // Lists the names of the TOOLBARS_*.reg backup sets, or nothing when there are none.
    auto sets = [&] {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW fd;
        HANDLE f = ::FindFirstFileW((backups + L"\\TOOLBARS_*.reg").c_str(), &fd);
        if (f == INVALID_HANDLE_VALUE) return names;
        do names.push_back(fd.cFileName);
        while (::FindNextFileW(f, &fd));
        ::FindClose(f);
        return names;
    };
    // Taken before removal so the new set can be found afterwards by difference.
    const auto before = sets();

    Host host;
    ASSERT_NE(host.Start(L"--category 1 --uninstall"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Page Test Toolbar") >= 0; }, 30000)) << All(host.Rows());
    // Category 1 lists only Internet Explorer rows.
    for (const auto& r : host.Rows()) EXPECT_NE(r.find(L"\tInternet Explorer"), std::wstring::npos) << pv::ToUtf8(r);
    HWND dialog = host.StartRemoval(L"Page Test Toolbar");
    ASSERT_NE(dialog, nullptr);
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000));
    HWND close = pvdriver::FindControl(dialog, L"BrioButton_Close", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(close) != FALSE; }, 60000)) << "no results page";
    Shot(dialog, L"plugins_ie_done");
    pvdriver::PostClick(close);
    EXPECT_FALSE(Value32There(kToolbarKey, kPageClsid)) << "the toolbar value stayed";

    // One new set of the plug-in removal, holding the value under its real 64-bit path.
    std::vector<std::wstring> added;
    for (const auto& n : sets())
        if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
    // Exactly one new .reg backup must have appeared.
    ASSERT_EQ(added.size(), 1u);
    const std::wstring reg = ReadUtf16File(backups + L"\\" + added[0]);
    // The backup names the key by its Wow6432Node path, with the CLSID as value name and an empty
    // string as data.
    EXPECT_NE(reg.find(L"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar]\r\n\"" +
                       std::wstring(kPageClsid) + L"\"=\"\""),
              std::wstring::npos)
        << pv::ToUtf8(reg);
    // The matching .ini has the same name with ".reg" (4 characters) replaced by ".ini".
    const std::wstring ini = ReadUtf16File(backups + L"\\" + added[0].substr(0, added[0].size() - 4) + L".ini");
    EXPECT_NE(ini.find(L"Modul=TOOLBARS"), std::wstring::npos) << pv::ToUtf8(ini);
    EXPECT_NE(ini.find(L"Action=REMOVED_IE"), std::wstring::npos) << pv::ToUtf8(ini);
}

// ---- Firefox running while its add-on is removed ---------------------------------------------

TEST(PluginsPageFirefox, TheRunningBrowserIsEndedWhenTheUserSaysSoAndTheAddOnGoes) {
    wchar_t roaming[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%APPDATA%", roaming, MAX_PATH);
    // A profile folder made only for this test, under the Firefox profiles in %APPDATA%.
    const std::wstring profile = std::wstring(roaming) + L"\\Mozilla\\Firefox\\Profiles\\pvui.running";
    const std::wstring xpi = profile + L"\\extensions\\running@test.xpi";
    std::wstring escaped;
    // Backslashes are doubled so the path is valid inside a JSON string.
    for (wchar_t c : xpi) escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
    // A minimal extensions.json listing one active add-on whose path is the .xpi. Its
    // defaultLocale name is the text the page shows.
    const std::string list = R"({"schemaVersion":36,"addons":[{"id":"running@test","type":"extension","version":"0.9",)"
                             R"("active":true,"defaultLocale":{"name":"Running Browser Add-on","creator":"Tests"},"path":")" +
                             pv::ToUtf8(escaped) + R"("}]})";
    ::SHCreateDirectoryExW(nullptr, (profile + L"\\extensions").c_str(), nullptr);
    // Removes the whole profile tree when the test ends, however it ends.
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() { pvtest::RemoveTree(folder); }
    } cleanup{profile};
    for (const auto& [path, bytes] : {std::pair<std::wstring, std::string>{xpi, "PK-xpi"},
                                      std::pair<std::wstring, std::string>{profile + L"\\extensions.json", list}}) {
        // CREATE_ALWAYS replaces any file already at that path.
        HANDLE f = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        ::CloseHandle(f);
    }
    // "firefox.exe" runs.
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    // The fake browser program, named firefox.exe, sleeps 60 s.
    std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\fakebrowser\\firefox.exe\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    // Terminates and closes the browser process on any exit from the test.
    struct Process {
        HANDLE h;
        ~Process() {
            ::TerminateProcess(h, 0);
            ::CloseHandle(h);
        }
    } browser{pi.hProcess};

    Host host;
    // Category 3 is the Firefox view.
    ASSERT_NE(host.Start(L"--category 3 --uninstall"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Running Browser Add-on") >= 0; }, 30000)) << All(host.Rows());
    HWND dialog = host.StartRemoval(L"Running Browser Add-on");
    ASSERT_NE(dialog, nullptr);
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000));
    // The question whether Firefox may be closed: yes.
    HWND box = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    ASSERT_NE(box, nullptr) << "no question about the running browser";
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(box, L"HTMLabel1", 2000)),
              pv::Msg(pv::MessageId::MESSAGEHTML_UNINSTALL_STEP1_OPEN_FF));
    Shot(box, L"plugins_firefox_question");
    pvdriver::PostClick(pvdriver::FindControl(box, L"Button_Ja", 2000));
    // The fake would run for 60 s on its own, so an end within 10 s shows the page closed it after
    // Yes.
    EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << "firefox.exe was not ended";
    HWND close = pvdriver::FindControl(dialog, L"BrioButton_Close", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(close) != FALSE; }, 60000)) << "no results page";
    // The add-on's .xpi must be deleted.
    EXPECT_FALSE(pvtest::FileThere(xpi)) << "the add-on stayed";
    pvdriver::PostClick(close);
}

// ---- Ratings -----------------------------------------------------------------------------------

// The plug-ins' ratings from the reference rating service: downloaded when the page opens, shown
// for the entry's own browser only, and the user's vote for the one selected plug-in.
TEST(PluginsPageRatings, AreDownloadedShownForTheirBrowserAndVotedFor) {
    const wchar_t kRatedClsid[] = L"{5A1B2C3D-1111-4E5F-8A9B-0C1D2E3F4A5B}";
    // The rating service must be running and reset, so only the votes below exist.
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    // Ties the toolbars' ratings file and day value to the host's folder for the test's duration.
    pvtest::ScopedRatingsState state(pv::ratingType_ToolBars, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_ToolBars");
    // In Internet Explorer (0) 5, 4 and 4; the same identifier in Chrome (3) once with 1.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(service.Vote(pv::ratingType_ToolBars, L"m" + std::to_wstring(i), kRatedClsid, "\5\4\4"[i], 0));
    // One vote of 1 for the same identifier, given for browser 3.
    ASSERT_TRUE(service.Vote(pv::ratingType_ToolBars, L"m9", kRatedClsid, 1, 3));
    // The key where the page keeps the user's own votes; cleanup deletes the one this test casts.
    const std::wstring voteKey = pv::ProductKey + L"\\Votings\\plugins";
    SetString32(HKEY_LOCAL_MACHINE, kToolbarKey, kRatedClsid, L"");
    SetString32(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + kRatedClsid, L"", L"Rated Test Toolbar");
    struct Cleanup {
        std::wstring clsid, voteKey;
        ~Cleanup() {
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar", clsid.c_str());
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\" + clsid).c_str());
            pv::RegDeleteValue(HKEY_LOCAL_MACHINE, voteKey, clsid);
        }
    } cleanup{kRatedClsid, voteKey};

    Host host;
    ASSERT_NE(host.Start(L"--category 1"), nullptr);
    // Returns an empty string while the toolbar is not listed, so the split below has fewer than
    // three fields.
    auto row = [&] {
        const int r = host.RowOf(L"Rated Test Toolbar");
        return r < 0 ? std::wstring() : host.Rows()[static_cast<size_t>(r)];
    };
    // Field 2 of a row is the rating. It shows 4.3 because (5 + 4 + 4) / 3 = 4.33; counting
    // browser 3's vote would give (5 + 4 + 4 + 1) / 4 = 3.5.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return pv::Split(row(), L'\t').size() > 2 && pv::Split(row(), L'\t')[2] == L"4.3"; },
                                  30000))
        << pv::ToUtf8(row());
    // After the automatic download, the stored day number is today.
    EXPECT_EQ(state.Day(), pv::TodayDayNumber());
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_DownloadDB")));  // done for today
    Shot(host.Top(), L"plugins_ratings");

    HWND online = host.Control(L"BrioButton_Online");
    EXPECT_FALSE(::IsWindowEnabled(online));  // nothing selected
    // Clicks at x 200 rather than the check box's x 10, which selects the row.
    pvdriver::ClickAt(host.Control(L"VirtualTree_Toolbars"), 200, 24 + host.RowOf(L"Rated Test Toolbar") * kRowHeight + 18);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(online) != FALSE; }));
    pvdriver::PostClick(online);
    HWND dialog = pvdriver::FindTopWindow(L"TForm_RateOnline", host.Pid(), 10000);
    ASSERT_NE(dialog, nullptr);
    // Three users, because only browser 0's votes count for this entry.
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Rate_UserCount", 2000)),
              L"3 Benutzer haben dieses Objekt bisher bewertet");
    pvdriver::Click(pvdriver::FindControl(dialog, L"Image2", 2000));
    HWND go = pvdriver::FindControl(dialog, L"BrioButton_Rate", 2000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(go) != FALSE; }));
    pvdriver::PostClick(go);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(dialog); }, 10000));
    // The service records a tab-separated line with the CLSID, browser 0 and rating 2.
    ASSERT_TRUE(pvtest::WaitUntil(
        [&] { return service.Votes().find("\t" + pv::ToAnsi(kRatedClsid) + "\t0\t2\n") != std::string::npos; }, 10000))
        << service.Votes();
    EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, voteKey, kRatedClsid), 2);
    // No copy is kept under the Chrome subkey, since the entry belongs to browser 0.
    EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, voteKey + L"\\Chrome", kRatedClsid));
    // Online is disabled again once the vote is cast.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(online) == FALSE; }));
}

// The badly rated view: at most 2.49 with more than two votes, for the entry's own browser.
TEST(PluginsPageRatings, TheBadlyRatedViewShowsTheBadlyRatedPlugIns) {
    const wchar_t kBad[] = L"{5A1B2C3D-2222-4E5F-8A9B-0C1D2E3F4A5B}", kGood[] = L"{5A1B2C3D-3333-4E5F-8A9B-0C1D2E3F4A5B}";
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(pv::ratingType_ToolBars, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_ToolBars");
    // kBad gets three votes of 2 for browser 0: an average of 2.0, under 2.49, from more than two
    // votes.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(service.Vote(pv::ratingType_ToolBars, L"m" + std::to_wstring(i), kBad, 2, 0));
        // The good one is badly rated only in Chrome, which does not count for Internet Explorer.
        ASSERT_TRUE(service.Vote(pv::ratingType_ToolBars, L"m" + std::to_wstring(i), kGood, 5, 0));
        ASSERT_TRUE(service.Vote(pv::ratingType_ToolBars, L"m" + std::to_wstring(i), kGood, 1, 3));
    }
    struct Cleanup {
        std::vector<std::wstring> ids;
        ~Cleanup() {
            for (const auto& id : ids) {
                ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node\\Microsoft\\Internet Explorer\\Toolbar", id.c_str());
                ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Classes\\Wow6432Node\\CLSID\\" + id).c_str());
            }
        }
    } cleanup{{kBad, kGood}};
    // Registers both toolbars through the 32-bit view, where cleanup looks for them.
    for (const auto& [id, name] : {std::pair{kBad, L"Bad Test Toolbar"}, std::pair{kGood, L"Good Test Toolbar"}}) {
        SetString32(HKEY_LOCAL_MACHINE, kToolbarKey, id, L"");
        SetString32(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + id, L"", name);
    }
    Host host;
    ASSERT_NE(host.Start(L"--category 5"), nullptr);  // the badly rated view
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Bad Test Toolbar") >= 0; }, 30000)) << All(host.Rows());
    // The good one is absent because its browser-0 average is 5.
    EXPECT_EQ(host.RowOf(L"Good Test Toolbar"), -1) << All(host.Rows());
}

// A download the service answers with 404 is reported in an error box; one the user aborts is
// not. Both keep the old ratings file and the day value.
TEST(PluginsPageRatings, AFailedDownloadIsReportedAnAbortedOneNotAndBothKeepTheOldFile) {
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    ASSERT_TRUE(service.Reset());
    pvtest::ScopedRatingsState state(pv::ratingType_ToolBars, pvtest::ExeFolder() + L"\\..\\Purvane");
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_ToolBars", false);
    // A one-line ratings file that must survive both attempts byte for byte.
    const std::string old = "{OLD}=1.00;0;3\r\n";
    ASSERT_TRUE(pv::WriteFileAtomic(state.File(), old));
    // True only when the file still holds exactly the old bytes and no download day was saved.
    auto unchanged = [&] {
        std::string now;
        return pv::ReadFileBytes(state.File(), now) && now == old &&
               !pv::RegValueExists(HKEY_LOCAL_MACHINE, pv::ProductKey, pv::DownloadDayValue(pv::ratingType_ToolBars));
    };
    Host host;
    ASSERT_NE(host.Start(L"--category 1"), nullptr);
    HWND download = host.Control(L"BrioButton_DownloadDB"), abort = host.Control(L"BrioButton_AbortDownload");
    // The enabled download button shows the page is ready; the abort button stays hidden while
    // nothing downloads.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(download) != FALSE; }, 30000));
    EXPECT_FALSE(::IsWindowVisible(abort));

    // The next request for the ratings path is answered with 404.
    ASSERT_TRUE(service.SetMode(L"/export/addon-ratings.dat", 404));
    pvdriver::PostClick(download);
    HWND box = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    ASSERT_NE(box, nullptr) << "no error box";
    const std::wstring text = pvdriver::ReadText(pvdriver::FindControl(box, L"HTMLabel1", 2000));
    // The label shows HTML, so the message is expected in escaped form.
    EXPECT_NE(text.find(pv::HtmlEscape(pv::Msg(pv::MessageId::MESSAGE_ERROR_DOWNLOAD))), std::wstring::npos) << pv::ToUtf8(text);
    EXPECT_NE(text.find(L"Code: 404"), std::wstring::npos) << pv::ToUtf8(text);
    EXPECT_NE(text.find(L"ratings_Plugins_new.dat"), std::wstring::npos) << pv::ToUtf8(text);
    Shot(box, L"plugins_ratings_404");
    pvdriver::Click(pvdriver::FindControl(box, L"Button_Ok", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(box); }));
    EXPECT_TRUE(unchanged());
    // The failed download is requested once, not retried.
    EXPECT_EQ(service.Requests(L"/export/addon-ratings.dat"), 1);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(download) != FALSE; }));

    // A late answer, aborted by the user: no box.
    ASSERT_TRUE(service.SetMode(L"/export/addon-ratings.dat", 0, 5.0));
    pvdriver::PostClick(download);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(abort) != FALSE; }, 5000));
    Shot(host.Top(), L"plugins_ratings_downloading");
    pvdriver::Click(abort);
    // After the abort, the download button returns and the abort button hides.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(download) && !::IsWindowVisible(abort); }, 3000));
    // Waits 1.5 s for a box that must not appear.
    EXPECT_EQ(pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 1500), nullptr) << "an abort was reported";
    EXPECT_TRUE(unchanged());
}
