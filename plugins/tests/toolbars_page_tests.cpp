// The plug-ins page as a user sees it, over the real browser profiles real_profiles_test.sh
// installed: the list with names and versions, the views and the filter, the empty text, and the
// removal of the Chromium extension through the uninstall window.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

constexpr int kRowHeight = 36;

class Host : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Toolbars " + args,
                                  L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Toolbars")); }
    int RowOf(const std::wstring& start) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(start) != std::wstring::npos) return static_cast<int>(i);
        return -1;
    }
};

void Shot(HWND top, const std::wstring& name) {
    ::Sleep(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

std::wstring Env(const wchar_t* name) {
    wchar_t buf[512] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 512);
    return n > 0 && n < 512 ? std::wstring(buf, n) : std::wstring();
}

std::string All(const std::vector<std::wstring>& rows) {
    std::wstring s;
    for (const auto& r : rows) s += r + L"\n";
    return pv::ToUtf8(s);
}

}  // namespace

TEST(PluginsPage, DISABLED_ListsTheRealProfilesByBrowserAndFilters) {
    Host host;
    ASSERT_NE(host.Start(L""), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Testerweiterung") >= 0; }, 30000)) << All(host.Rows());
    const auto rows = host.Rows();
    // Name, company, rating, version, browser; the same extension once per browser.
    auto has = [&](const std::wstring& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    EXPECT_TRUE(has(L"[ ] Testerweiterung Gr\u00fcn\tPurvane Tests\t\t2.5.1\tGoogle Chrome")) << All(rows);
    EXPECT_TRUE(has(L"[ ] Testerweiterung Gr\u00fcn\tPurvane Tests\t\t2.5.1\tOpera")) << All(rows);
    EXPECT_TRUE(has(L"[ ] Purvane Test Add-on\tPurvane Tests\t\t3.1\tMozilla Firefox")) << All(rows);
    for (const auto& r : rows) EXPECT_EQ(r.find(L"System theme"), std::wstring::npos) << "a theme is listed";
    EXPECT_EQ(host.Text(L"Label_Counter"),
              pv::ReplaceAll(pv::Msg(pv::MessageId::MESSAGE_TOOLBARS_HEADER), L"%1", std::to_wstring(rows.size())));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")));
    Shot(host.Top(), L"plugins_all");

    // The filter keeps what contains the text in its name, description or company.
    pvdriver::Type(host.Control(L"Edit_Search"), L"kleine erweiterung");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 2; }, 5000)) << All(host.Rows());
    EXPECT_NE(host.Text(L"Label_Counter").find(
                  pv::ReplaceAll(pv::Msg(pv::MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED), L"%1", L"2")),
              std::wstring::npos)
        << pv::ToUtf8(host.Text(L"Label_Counter"));
    Shot(host.Top(), L"plugins_filtered");
    host.Stop();

    // The Chrome view, and the badly rated one, empty with its own text.
    Host chrome;
    ASSERT_NE(chrome.Start(L"--category 2"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return chrome.RowOf(L"Testerweiterung") >= 0; }, 30000));
    for (const auto& r : chrome.Rows()) EXPECT_NE(r.find(L"\tGoogle Chrome"), std::wstring::npos) << pv::ToUtf8(r);
    chrome.Stop();
    Host bad;
    ASSERT_NE(bad.Start(L"--category 5"), nullptr);
    HWND nothing = bad.Control(L"HTMLabel_Nothing");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(nothing) != FALSE; }, 30000));
    EXPECT_NE(pvdriver::ReadText(nothing).find(pv::Msg(pv::MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_TOOLBAR_BADRATING)),
              std::wstring::npos);
    EXPECT_FALSE(::IsWindowVisible(bad.Control(L"VirtualTree_Toolbars")));
    Shot(bad.Top(), L"plugins_badrated_empty");
}

TEST(PluginsPage, DISABLED_RemovesTheChromiumExtensionThroughTheUninstallWindow) {
    const std::wstring id = Env(L"PV_CHROME_ID");
    ASSERT_FALSE(id.empty());
    wchar_t local[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%LOCALAPPDATA%", local, MAX_PATH);
    const std::wstring folder = std::wstring(local) + L"\\Google\\Chrome\\User Data\\Default\\Extensions\\" + id;
    ASSERT_TRUE(pvtest::FolderThere(folder));

    Host host;
    ASSERT_NE(host.Start(L"--category 2 --uninstall"), nullptr);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(L"Testerweiterung") >= 0; }, 30000));
    HWND tree = host.Control(L"VirtualTree_Toolbars");
    const int row = host.RowOf(L"Testerweiterung");
    pvdriver::ClickAt(tree, 10, 24 + row * kRowHeight + kRowHeight / 2);  // its check box
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows()[static_cast<size_t>(row)].rfind(L"[x]", 0) == 0; }, 3000))
        << All(host.Rows());
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Uninstall")));
    pvdriver::PostClick(host.Control(L"BrioButton_Uninstall"));
    HWND dialog = pvdriver::FindTopWindow(L"TForm_DoUninstall", host.Pid(), 20000);
    ASSERT_NE(dialog, nullptr);
    HWND go = pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(go) != FALSE; }, 10000));
    ::Sleep(700);  // the window paints its buttons after it is shown
    Shot(dialog, L"plugins_uninstall_confirm");
    pvdriver::PostClick(go);
    HWND close = pvdriver::FindControl(dialog, L"BrioButton_Close", 5000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(close) != FALSE; }, 60000)) << "no results page";
    Shot(dialog, L"plugins_uninstall_done");
    // Everything of the extension is gone; a link in its folder goes as itself, or stays where
    // the system will not remove a link (Wine) and keeps its folder with it.
    EXPECT_FALSE(pvtest::FileThere(folder + L"\\2.5.1_0\\manifest.json"));
    EXPECT_FALSE(pvtest::FolderThere(folder + L"\\2.4.0_0"));
    if (pvtest::FolderThere(folder)) EXPECT_TRUE(pvtest::FolderThere(folder + L"\\2.5.1_0\\linked")) << "the folder stayed";
    pvdriver::PostClick(close);
    // The page reads the list again: the Chrome entry is gone.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return pvdriver::FindTopWindow(L"TForm_DoUninstall", host.Pid(), 0) == nullptr; }, 10000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(host.Control(L"HTMLabel_Nothing")) != FALSE; }, 10000))
        << All(host.Rows());
    Shot(host.Top(), L"plugins_chrome_after_removal");
}
