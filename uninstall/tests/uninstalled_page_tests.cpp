// The page of uninstalled programs shown alone by the page host and driven by component name:
// records and a logged program that is gone, the counter and the filter, deleting a record
// after the question, and the leftover search afterwards in its own window (search, choose,
// delete, result, search note).
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "uninstall/uninstall_records.h"
#include "uninstall/inventory.h"

namespace {

using namespace pv;

class PageHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Uninstalled " + args,
                                  L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Uninstalled")); }
    int RowWith(const std::wstring& text) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::wstring::npos) return static_cast<int>(i);
        return -1;
    }
    void ClickRow(int row) const {
        HWND tree = Control(L"VirtualTree_Uninstalled");
        const int y = 24 + row * 36 + 18;
        ::SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, y));
        ::SendMessageW(tree, WM_LBUTTONUP, 0, MAKELPARAM(200, y));
    }
};

void Screenshot(HWND top, const std::wstring& name) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    const std::wstring path = L"C:\\pvscreens\\" + name + L".png";
    ASSERT_TRUE(pvdriver::Screenshot(top, path));
    EXPECT_GT(FileSize64(path), 1000);
}

bool WaitFor(const std::function<bool()>& ok, DWORD ms = 15000) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!ok()) {
        if (::GetTickCount64() > end) return false;
        ::Sleep(50);
    }
    return true;
}

// A record as the uninstall run writes it.
std::wstring MakeRecord(const std::wstring& name, const std::wstring& publisher, const std::wstring& location) {
    TUninstalledManager m;
    TTreeData_Uninstall d;
    d.DisplayName = name;
    d.Publisher = publisher;
    d.Version = L"4.2";
    d.InstallLocation = location;
    StoreSizeKB(d, 2048);
    m.StartUninstall(d);
    m.AddDeletedFile(location + L"\\main.exe");
    return m.StopUninstall(d, false);
}

class UninstalledPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UninstallLogsFolder = records_.path();
    }
    // Shows the page over the test's records and logs, selects the program's row and opens the
    // leftover search for it: the search window, or null.
    HWND SearchFromThePage(PageHost& host, const std::wstring& program) const {
        if (!host.Start(L"--records \"" + records_.path() + L"\" --logs \"" + logs_.path() + L"\"")) return nullptr;
        if (!WaitFor([&] { return host.RowWith(program) != -1; })) return nullptr;
        host.ClickRow(host.RowWith(program));
        if (!pvdriver::PostClick(host.Control(L"BrioButton_SearchLeftovers"))) return nullptr;
        return pvdriver::FindTopWindow(L"TForm_ResteSucheOnly", host.Pid(), 15000);
    }

    pvtest::ScratchDir records_{L"records"}, logs_{L"logs"}, apps_{L"apps"};
    pvtest::ScopedEnvironment environment_;
};

TEST_F(UninstalledPageTest, ListsFiltersDeletesAndSearchesLeftoversAfterwards) {
    const std::wstring leftover = apps_ / L"Old Editor";
    ASSERT_TRUE(apps_.WriteFile(L"Old Editor\\prefs.cfg", "p"));
    ASSERT_TRUE(apps_.WriteFile(L"Old Editor\\cache\\c.bin", "c"));
    const std::wstring appPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" +
                                 pvtest::UniqueName(L"pvpage") + L".exe";
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, appPath, L"", leftover + L"\\editor.exe"));
    const std::wstring editor = MakeRecord(L"Old Editor", L"Quill Works", leftover);
    const std::wstring viewer = MakeRecord(L"Photo Viewer", L"Lens Soft", apps_ / L"Photo Viewer");
    ASSERT_FALSE(editor.empty());
    ASSERT_TRUE(WriteAnsiLines(logs_ / L"gone.txt", {L"[Info]", L"Protocolversion=103", L"TotalBytes=5242880",
                                                      L"[DisplayNames]", L"Logged Game"}));

    PageHost host;
    HWND top = host.Start(L"--records \"" + records_.path() + L"\" --logs \"" + logs_.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 3; })) << host.Rows().size();
    EXPECT_NE(host.RowWith(L"Old Editor"), -1);
    EXPECT_NE(host.RowWith(L"Photo Viewer"), -1);
    const int logged = host.RowWith(L"Logged Game");
    ASSERT_NE(logged, -1);
    {
        TTreeData_Uninstall five;  // the size as the Programs page writes 5 MB
        StoreSizeKB(five, 5120);
        EXPECT_NE(host.Rows()[logged].find(GetTextString_SizeKB(five)), std::wstring::npos) << ToUtf8(host.Rows()[logged]);
    }
    EXPECT_EQ(host.Text(L"Label_Counter"), L"Deinstallierte Programme: 3");
    // Nothing selected: nothing to view, delete or search.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_DeleteProtocols")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_SearchLeftovers")));
    Screenshot(top, L"uninstalled_page_list");

    // The filter: by name or publisher, with the count of what is visible.
    ASSERT_TRUE(pvdriver::Type(host.Control(L"Edit_Search"), L"lens"));
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 1; }));
    EXPECT_NE(host.RowWith(L"Photo Viewer"), -1);
    EXPECT_EQ(host.Text(L"Label_Counter"), L"Deinstallierte Programme: 3 (1 sichtbar)");
    ASSERT_TRUE(pvdriver::Type(host.Control(L"Edit_Search"), L"xyz"));  // "lensxyz"
    ASSERT_TRUE(WaitFor([&] { return host.Rows().empty(); }));
    EXPECT_NE(host.Text(L"HTMLabel_Nothing").find(L"passen"), std::wstring::npos) << ToUtf8(host.Text(L"HTMLabel_Nothing"));
    ASSERT_TRUE(pvdriver::Type(host.Control(L"Edit_Search"), std::wstring(20, L'\b')));
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 3; }));

    // Deleting a record asks first; No keeps it, Yes deletes it.
    auto deleteRow = [&](const std::wstring& name, const wchar_t* button) {
        host.ClickRow(host.RowWith(name));
        ASSERT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_DeleteProtocols")));
        ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_DeleteProtocols")));
        HWND ask = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
        ASSERT_NE(ask, nullptr);
        EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(ask, L"HTMLabel1", 2000)).find(L"1"), std::wstring::npos);
        pvdriver::Click(pvdriver::FindControl(ask, button, 2000));
    };
    deleteRow(L"Photo Viewer", L"Button_Nein");
    ::Sleep(300);
    EXPECT_TRUE(FileExists(viewer));
    deleteRow(L"Photo Viewer", L"Button_Ja");
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 2; }));
    EXPECT_FALSE(FileExists(viewer));

    // Searching leftovers afterwards: the window lists the two files, two folders and the App
    // Paths key, all chosen in advance as they lie in the program's folder or name only it;
    // removed, the result says so and the program is noted as searched.
    host.ClickRow(host.RowWith(L"Old Editor"));
    ASSERT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_SearchLeftovers")));
    EXPECT_EQ(host.Text(L"BrioButton_ViewProtocol"), L"Deinstallationsprotokoll anzeigen");
    ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_SearchLeftovers")));
    HWND dlg = pvdriver::FindTopWindow(L"TForm_ResteSucheOnly", host.Pid(), 15000);
    ASSERT_NE(dlg, nullptr);
    HWND tree = pvdriver::FindControl(dlg, L"VirtualDrawTree_Reste", 3000);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(tree) && pvdriver::ReadRows(tree).size() == 5; }))
        << pvdriver::ReadRows(tree).size();
    std::vector<std::wstring> rows = pvdriver::ReadRows(tree);
    std::sort(rows.begin(), rows.end());
    std::vector<std::wstring> want{leftover, leftover + L"\\cache", leftover + L"\\cache\\c.bin", leftover + L"\\prefs.cfg",
                                   L"HKEY_LOCAL_MACHINE\\" + appPath};
    for (size_t i = 0; i < want.size() && i < rows.size(); ++i)
        EXPECT_NE(rows[i].find(want[i]), std::wstring::npos) << ToUtf8(rows[i]);
    for (const auto& row : rows) EXPECT_EQ(row.substr(0, 4), L"[x] ") << ToUtf8(row);
    HWND del = pvdriver::FindControl(dlg, L"BrioButton_DeleteReste_PV8", 2000);
    EXPECT_EQ(pvdriver::ReadText(del), L"Tiefenreinigung durchführen");
    Screenshot(dlg, L"uninstalled_leftover_choice");
    const int64_t objectsBefore = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalDeletedObjectsDuringUninstalls");
    pvdriver::Click(pvdriver::FindControl(dlg, L"BrioButton_CheckNone", 2000));
    EXPECT_EQ(pvdriver::ReadText(del), L"Nichts entfernen");
    pvdriver::Click(pvdriver::FindControl(dlg, L"BrioButton_CheckAll", 2000));
    EXPECT_EQ(pvdriver::ReadText(del), L"Tiefenreinigung durchführen");
    pvdriver::Click(del);
    HWND close = pvdriver::FindControl(dlg, L"BrioButton_Close", 2000);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(close) != FALSE; }));
    EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(dlg, L"HTMLabel_Info", 2000)).find(L"entfernt"), std::wstring::npos);
    EXPECT_FALSE(FileExists(leftover + L"\\prefs.cfg"));
    EXPECT_FALSE(DirectoryExists(leftover));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, appPath));
    // Two files, the key and its value.
    EXPECT_EQ(RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalDeletedObjectsDuringUninstalls"), objectsBefore + 4);
    Screenshot(dlg, L"uninstalled_leftover_done");
    pvdriver::Click(close);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg); }));
    ASSERT_TRUE(WaitFor([&] { return TUninstalledManager::DeepScanDoneOf(L"Old Editor") == std::optional<bool>(true); }));
    Screenshot(top, L"uninstalled_page_searched");
}

// Closing the search window while it searches stops the search; the program is not noted as
// searched and the page stays.
TEST_F(UninstalledPageTest, ClosingTheSearchWindowEarlyStopsIt) {
    ASSERT_TRUE(apps_.WriteFile(L"Early\\left.txt", "l"));
    MakeRecord(L"Closed Early", L"", apps_ / L"Early");
    PageHost host;
    HWND top = host.Start(L"--records \"" + records_.path() + L"\" --logs \"" + logs_.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 1; }));
    host.ClickRow(0);
    ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_SearchLeftovers")));
    HWND dlg = pvdriver::FindTopWindow(L"TForm_ResteSucheOnly", host.Pid(), 15000);
    ASSERT_NE(dlg, nullptr);
    ::PostMessageW(dlg, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg) || !::IsWindowVisible(dlg); }, 10000));
    EXPECT_TRUE(::IsWindow(top));
    EXPECT_EQ(TUninstalledManager::DeepScanDoneOf(L"Closed Early"), std::optional<bool>(false));
    EXPECT_TRUE(FileExists(apps_ / L"Early\\left.txt"));
    EXPECT_EQ(host.Rows().size(), 1u);
}

// A search over 100,000 files runs as a job: while it searches, the window answers the UI
// driver at once, and "Abbrechen" ends the search within 100 ms. A stopped search does not note
// the program as searched.
TEST_F(UninstalledPageTest, SearchOfAHundredThousandFilesStaysResponsiveAndStopsWithin100Ms) {
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    const std::wstring big = apps_ / L"Huge Suite";
    const auto made = Clock::now();
    size_t files = 0;
    for (int d = 0; d < 100; ++d) {
        const std::wstring dir = big + L"\\part" + std::to_wstring(d);
        ASSERT_EQ(::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr), ERROR_SUCCESS) << ToUtf8(dir);
        for (int f = 0; f < 1000; ++f) {
            UniqueFile h(::CreateFileW((dir + L"\\file" + std::to_wstring(f) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(h) << f;
            ++files;
        }
    }
    std::printf("made %zu files in %.0f ms\n", files, msSince(made));
    MakeRecord(L"Huge Suite", L"", big);
    PageHost host;
    HWND top = host.Start(L"--records \"" + records_.path() + L"\" --logs \"" + logs_.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(WaitFor([&] { return host.Rows().size() == 1; }));
    host.ClickRow(0);
    const auto clicked = Clock::now();
    ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_SearchLeftovers")));
    HWND dlg = pvdriver::FindTopWindow(L"TForm_ResteSucheOnly", host.Pid(), 15000);
    ASSERT_NE(dlg, nullptr);
    HWND stop = pvdriver::FindControl(dlg, L"BrioButton_Stop", 3000);
    HWND info = pvdriver::FindControl(dlg, L"HTMLabel_Info", 3000);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(stop) != FALSE; }, 10000));
    std::printf("search started %.0f ms after the click\n", msSince(clicked));

    // For a while (twenty questions) the window answers the driver promptly as it searches; the
    // status it shows is the folder being searched.
    double slowest = 0;
    std::wstring status;
    int reads = 0;
    for (; reads < 200 && (reads < 20 || status.find(L"Huge Suite") == std::wstring::npos); ++reads) {
        const auto asked = Clock::now();
        status = pvdriver::ReadText(info);
        slowest = std::max(slowest, msSince(asked));
        ::Sleep(20);
    }
    std::printf("status read %d times through the driver while searching: slowest answer %.1f ms, text \"%s\"\n",
                reads, slowest, ToUtf8(status).c_str());
    EXPECT_LT(slowest, 250.0);
    EXPECT_NE(status.find(L"Huge Suite"), std::wstring::npos) << ToUtf8(status);
    ASSERT_TRUE(::IsWindowVisible(stop)) << "the search must still run when it is stopped";

    // Stop: the job ends and the window shows it within 100 ms.
    const auto stopped = Clock::now();
    ASSERT_TRUE(pvdriver::Click(stop));
    const double clickMs = msSince(stopped);
    while (::IsWindowVisible(stop) && msSince(stopped) < 5000) ::Sleep(1);
    const double endMs = msSince(stopped);
    std::printf("stop clicked after %.0f ms of searching: click handled in %.1f ms, search ended after %.1f ms\n",
                std::chrono::duration<double, std::milli>(stopped - clicked).count(), clickMs, endMs);
    EXPECT_FALSE(::IsWindowVisible(stop));
    EXPECT_LT(endMs, 100.0);
    Screenshot(dlg, L"uninstalled_leftover_stopped");

    // What was found before the stop is offered; the program is not noted as searched.
    HWND tree = pvdriver::FindControl(dlg, L"VirtualDrawTree_Reste", 3000);
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowVisible(tree) || ::IsWindowVisible(pvdriver::FindControl(dlg, L"BrioButton_Close", 100)); }));
    ::PostMessageW(dlg, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg); }, 10000));
    EXPECT_EQ(TUninstalledManager::DeepScanDoneOf(L"Huge Suite"), std::optional<bool>(false));
    EXPECT_TRUE(FileExists(big + L"\\part0\\file0.dat"));
}

// The content of a file of that name in the recycle bin, which in the test bed is the XDG trash
// below its scratch HOME (reached through the Unix side of the file system); nothing when none.
std::optional<std::string> InRecycleBin(const std::wstring& name) {
    wchar_t data[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"XDG_DATA_HOME", data, 1024);
    if (n == 0 || n >= 1024) return std::nullopt;
    std::wstring binned = std::wstring(data, n) + L"/Trash/files/" + name;
    std::replace(binned.begin(), binned.end(), L'/', L'\\');
    std::string bytes;
    if (!ReadFileBytes(L"\\\\?\\unix" + binned, bytes)) return std::nullopt;
    return bytes;
}

// Puts the mouse back where it was when the test began: it is shared with the tests that run
// after this one, whose windows would otherwise open under it and see it move.
struct MouseBack {
    POINT at{};
    MouseBack() { ::GetCursorPos(&at); }
    ~MouseBack() { ::SetCursorPos(at.x, at.y); }
};

// Moves the mouse to a point of a control, as a user would.
void MoveMouse(HWND control, int x, int y) {
    POINT p{x, y};
    ::ClientToScreen(control, &p);
    ::SetCursorPos(p.x, p.y);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>(p.x * 65535LL / std::max(1, ::GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = static_cast<LONG>(p.y * 65535LL / std::max(1, ::GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    ::SendInput(1, &in, sizeof in);
    ::PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

// The tool tip the host process shows for a point of a control: the mouse first goes where no
// row is (the header) until no tip shows, then to the point; the text of the tip that comes,
// or "" when none came.
std::wstring HoverText(HWND control, DWORD pid, int x, int y) {
    MoveMouse(control, x, 5);
    WaitFor([&] { return pvdriver::FindTopWindow(L"tooltips_class32", pid) == nullptr; }, 5000);
    MoveMouse(control, x, y);
    std::wstring text;
    WaitFor([&] {
        HWND tip = pvdriver::FindTopWindow(L"tooltips_class32", pid);
        text = tip ? pvdriver::ReadText(tip) : std::wstring();
        return !text.empty();
    }, 5000);
    return text;
}

// Only what surely is the program's comes chosen: its files and folder and the App Paths key
// that names only its folder. The key whose Path also names another folder is offered unchecked,
// and pointing at a row tells why it was found. Removing what came chosen sends the file to the
// recycle bin (the setting's default) and leaves the unchecked key.
TEST_F(UninstalledPageTest, PreselectsWhatIsCertainAndTellsWhyOnHover) {
    const std::wstring folder = apps_ / L"Shared Tool";
    const std::wstring cfg = pvtest::UniqueName(L"tool") + L".cfg";
    ASSERT_TRUE(apps_.WriteFile(L"Shared Tool\\" + cfg, "settings"));
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    const std::wstring own = appPaths + pvtest::UniqueName(L"pvown") + L".exe";
    const std::wstring shared = appPaths + pvtest::UniqueName(L"pvshared") + L".exe";
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, own, L"", folder + L"\\tool.exe"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, shared, L"", folder + L"\\tool.exe"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, shared, L"Path", folder + L";C:\\Windows"));
    MakeRecord(L"Shared Tool", L"Tool Works", folder);

    const MouseBack mouseBack;
    PageHost host;
    HWND dlg = SearchFromThePage(host, L"Shared Tool");
    ASSERT_NE(dlg, nullptr);
    HWND tree = pvdriver::FindControl(dlg, L"VirtualDrawTree_Reste", 3000);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(tree) && pvdriver::ReadRows(tree).size() == 4; }))
        << pvdriver::ReadRows(tree).size();
    const std::vector<std::wstring> rows = pvdriver::ReadRows(tree);
    auto rowOf = [&](const std::wstring& path) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(path + L"   (") != std::wstring::npos ||
                (rows[i].size() >= path.size() && rows[i].compare(rows[i].size() - path.size(), path.size(), path) == 0))
                return static_cast<int>(i);
        return -1;
    };
    const struct {
        std::wstring path;
        bool preselected;
        const wchar_t* why;
    } want[] = {
        {folder + L"\\" + cfg, true, L"Liegt im Installationsordner des entfernten Programms."},
        {folder, true, L"Liegt im Installationsordner des entfernten Programms."},
        {L"HKEY_LOCAL_MACHINE\\" + own, true, L"Registry-Eintrag, der nur auf den Ordner des entfernten Programms verweist."},
        {L"HKEY_LOCAL_MACHINE\\" + shared, false,
         L"Verweist auf den Ordner des entfernten Programms, aber auch auf andere Orte."},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(ToUtf8(w.path));
        const int row = rowOf(w.path);
        ASSERT_NE(row, -1);
        EXPECT_EQ(rows[static_cast<size_t>(row)].substr(0, 4), w.preselected ? L"[x] " : L"[ ] ");
        const std::wstring hint = HoverText(tree, host.Pid(), 200, 24 + row * 34 + 17);
        EXPECT_EQ(hint, std::wstring(w.why) + L"\r\n" +
                            (w.preselected ? L"Sicher ein Rest des Programms: vorausgewählt."
                                           : L"Nicht sicher: nicht vorausgewählt. Prüfen Sie, ob es entfernt werden soll."));
        if (!w.preselected) Screenshot(dlg, L"uninstalled_leftover_reason_hover");
    }
    EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(dlg, L"HTMLabel_Info", 2000)).find(L"Gefundene Reste: 4"),
              std::wstring::npos);

    // Removing what came chosen.
    pvdriver::Click(pvdriver::FindControl(dlg, L"BrioButton_DeleteReste_PV8", 2000));
    HWND close = pvdriver::FindControl(dlg, L"BrioButton_Close", 2000);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(close) != FALSE; }));
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, own));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, shared, L"Path"), folder + L";C:\\Windows");
    // The file is in the recycle bin.
    EXPECT_EQ(InRecycleBin(cfg), std::optional<std::string>("settings"));
    pvdriver::Click(close);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg); }));
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, shared);
}

// Removed leftover files go to the recycle bin while the setting is on (its default) and are
// deleted when it is off.
TEST_F(UninstalledPageTest, RemovedLeftoverFilesFollowTheRecycleBinSetting) {
    const struct {
        const wchar_t* what;
        int setting;  // -1: not stored (the default)
        bool inBin;
    } cases[] = {{L"not stored: on", -1, true}, {L"off", 0, false}, {L"on", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.what));
        pvtest::ScopedOption option(L"CheckBox_Progs_Reste_UseRecycleBin");
        if (c.setting < 0) option.Remove();
        else option.Set(c.setting);
        const std::wstring program = L"Bin Tool " + pvtest::UniqueName(L"b");
        const std::wstring file = pvtest::UniqueName(L"left") + L".dat";
        ASSERT_TRUE(apps_.WriteFile(program + L"\\" + file, "leftover"));
        MakeRecord(program, L"", apps_ / program);
        PageHost host;
        HWND dlg = SearchFromThePage(host, program);
        ASSERT_NE(dlg, nullptr);
        HWND tree = pvdriver::FindControl(dlg, L"VirtualDrawTree_Reste", 3000);
        ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(tree) && pvdriver::ReadRows(tree).size() == 2; }));
        pvdriver::Click(pvdriver::FindControl(dlg, L"BrioButton_DeleteReste_PV8", 2000));
        HWND close = pvdriver::FindControl(dlg, L"BrioButton_Close", 2000);
        ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(close) != FALSE; }));
        EXPECT_FALSE(FileExists(apps_ / (program + L"\\" + file)));
        EXPECT_EQ(InRecycleBin(file), c.inBin ? std::optional<std::string>("leftover") : std::nullopt);
        pvdriver::Click(close);
        ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg); }));
    }
}

// A record whose location is the folder of a program that is installed (again) there: the
// search is refused with a message naming that program, nothing is offered or touched, and the
// record is not noted as searched.
TEST_F(UninstalledPageTest, RefusesToSearchTheFolderOfAnInstalledProgram) {
    const std::wstring folder = apps_ / L"Installed Tool";
    ASSERT_TRUE(apps_.WriteFile(L"Installed Tool\\tool.exe", "x"));
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + pvtest::UniqueName(L"PvInstalledTool");
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Installed Tool 2"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, L"UninstallString", L"\"" + folder + L"\\unins.exe\""));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, key, L"InstallLocation", folder));
    MakeRecord(L"Installed Tool", L"", folder);

    PageHost host;
    HWND dlg = SearchFromThePage(host, L"Installed Tool");
    ASSERT_NE(dlg, nullptr);
    HWND close = pvdriver::FindControl(dlg, L"BrioButton_Close", 3000);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(close) != FALSE; }));
    const std::wstring info = pvdriver::ReadText(pvdriver::FindControl(dlg, L"HTMLabel_Info", 2000));
    EXPECT_NE(info.find(L"Die Suche wurde nicht ausgeführt"), std::wstring::npos) << ToUtf8(info);
    EXPECT_NE(info.find(L"Installed Tool 2"), std::wstring::npos) << ToUtf8(info);
    EXPECT_NE(info.find(folder), std::wstring::npos) << ToUtf8(info);
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(dlg, L"VirtualDrawTree_Reste", 2000)));
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(dlg, L"BrioButton_DeleteReste_PV8", 2000)));
    Screenshot(dlg, L"uninstalled_leftover_refused");
    pvdriver::Click(close);
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(dlg); }));
    EXPECT_TRUE(FileExists(folder + L"\\tool.exe"));
    EXPECT_NE(TUninstalledManager::DeepScanDoneOf(L"Installed Tool"), std::optional<bool>(true));
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
}

TEST_F(UninstalledPageTest, EmptyListSaysSo) {
    PageHost host;
    HWND top = host.Start(L"--records \"" + records_.path() + L"\" --logs \"" + logs_.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ::IsWindowVisible(host.Control(L"HTMLabel_Nothing")) != FALSE; }));
    EXPECT_NE(host.Text(L"HTMLabel_Nothing").find(L"noch keine"), std::wstring::npos) << ToUtf8(host.Text(L"HTMLabel_Nothing"));
    EXPECT_EQ(host.Text(L"Label_Counter"), L"Deinstallierte Programme: 0");
    Screenshot(top, L"uninstalled_page_empty");
}

}  // namespace
