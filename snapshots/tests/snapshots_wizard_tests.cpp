// The protocol wizard, Stop during a capture and the comparison window's report and regedit
// buttons, on the page shown by the page host and driven by component name. The snapshots are
// written directly, so that each test holds exactly the entries it is about.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "snapshots/tests/snapshots_page_host.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

using namespace snaptest;

namespace {

const std::string kUninstallEntry = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SynthApp\\";

std::wstring Cell(const std::wstring& row, size_t column) {
    const auto cells = pv::Split(row, L'\t');
    return column < cells.size() ? cells[column] : std::wstring();
}

// The row of a tree list whose path column (after the check box) is `path`; -1 when absent.
int RowWithPath(const std::vector<std::wstring>& rows, const std::wstring& path) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (pv::EqualsI(Cell(rows[i], 0).substr(4), path)) return static_cast<int>(i);
    return -1;
}

void ClickTreeRow(HWND tree, int row) {
    const int y = 24 + row * 20 + 10;
    ::SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, y));
    ::SendMessageW(tree, WM_LBUTTONUP, 0, MAKELPARAM(200, y));
}

// Ends a process that a test made the page start, found by one of its top windows.
void EndProcessOf(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (HANDLE p = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        ::TerminateProcess(p, 0);
        ::WaitForSingleObject(p, 5000);
        ::CloseHandle(p);
    }
}

// A visible top window of that class whose title contains `part` (any case); nullptr after timeoutMs.
HWND FindWindowWithTitle(const wchar_t* windowClass, const std::wstring& part, DWORD timeoutMs) {
    HWND found = nullptr;
    pvtest::WaitUntil(
        [&] {
            for (HWND w = ::FindWindowW(windowClass, nullptr); w; w = ::FindWindowExW(nullptr, w, windowClass, nullptr)) {
                wchar_t title[512] = {};
                ::GetWindowTextW(w, title, 512);
                if (::IsWindowVisible(w) && pv::Upper(title).find(pv::Upper(part)) != std::wstring::npos) found = w;
            }
            return found != nullptr;
        },
        timeoutMs, 200);
    return found;
}

// The visible top windows as "class: title" lines, for a failure's message.
std::string TopWindows() {
    std::string out;
    ::EnumWindows(
        [](HWND w, LPARAM lp) {
            if (!::IsWindowVisible(w)) return TRUE;
            wchar_t cls[256] = {}, title[512] = {};
            ::GetClassNameW(w, cls, 256);
            ::GetWindowTextW(w, title, 512);
            *reinterpret_cast<std::string*>(lp) += pv::ToAnsi(std::wstring(cls) + L": " + title) + "\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<std::string> Lines(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

}  // namespace

// Only one snapshot, the same snapshot twice, and two snapshots between which no program was
// installed: each refused with its message; nothing installed leads back to the choice.
TEST(SnapshotsWizard, RefusesOneSnapshotTheSameTwiceAndNothingInstalled) {
    pvtest::ScratchDir store(L"snapstore"), logs(L"snaplogs");
    const SnapshotContent before{{{L"C:\\Synth\\old.txt", 10}}, {{"SOFTWARE\\Synth\\Old", 4, 1}}, {}};
    WriteSnapshot(store.path(), L"Before", before, 10);
    PageHost host;
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\" --logs \"" + logs.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(host.Rows().size(), 1u);
    pvdriver::PostClick(host.Control(L"BrioButton_Protocol"));
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok", L"wizard_refused_one_snapshot"),
              pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NEED2PROTS));
    EXPECT_EQ(pvdriver::FindTopWindow(L"TForm_SnapShots_Protocoll", host.Pid(), 1000), nullptr);

    // A second snapshot with a new file and a new value, but no uninstall entry.
    SnapshotContent after = before;
    after.files.push_back({L"C:\\Synth\\new.txt", 20});
    after.machine.push_back({"SOFTWARE\\Synth\\New", 4, 2});
    WriteSnapshot(store.path(), L"After", after, 5);
    pvdriver::Click(host.Control(L"BrioButton_Refresh"));
    ASSERT_TRUE(host.WaitRows(2, 10000));

    pvdriver::PostClick(host.Control(L"BrioButton_Protocol"));
    HWND wizard = pvdriver::FindTopWindow(L"TForm_SnapShots_Protocoll", host.Pid(), 10000);
    ASSERT_NE(wizard, nullptr);
    HWND first = pvdriver::FindControl(wizard, L"ListBox_First", 2000);
    HWND second = pvdriver::FindControl(wizard, L"ListBox_Second", 2000);
    HWND next = pvdriver::FindControl(wizard, L"BrioButton_Next", 2000);
    HWND added = pvdriver::FindControl(wizard, L"VirtualTree_Added", 2000);
    // Preset: the earlier in the first list, the later in the second.
    EXPECT_EQ(::SendMessageW(first, LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(::SendMessageW(second, LB_GETCURSEL, 0, 0), 1);

    // The same snapshot in both lists.
    ASSERT_TRUE(PickListItem(second, 0));
    Screenshot(wizard, L"wizard_same_twice");
    pvdriver::PostClick(next);
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok", L"wizard_refused_same_twice"),
              pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NEED_DIFF_PROTS));
    EXPECT_TRUE(::IsWindowVisible(first)) << "the choice stays";
    EXPECT_FALSE(::IsWindowVisible(added));

    // Two different ones, but nothing was installed between them.
    ASSERT_TRUE(PickListItem(second, 1));
    pvdriver::PostClick(next);
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok", L"wizard_refused_nothing_installed"),
              pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NOTHING_INSTALLED));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(first) != FALSE; }, 5000)) << "back to the choice";
    EXPECT_TRUE(::IsWindowVisible(second));
    EXPECT_FALSE(::IsWindowVisible(added));
    EXPECT_TRUE(::IsWindowEnabled(next));
    Screenshot(wizard, L"wizard_back_to_choice");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Cancel", 2000));
    EXPECT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(wizard); }, 5000));
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\wizard_page_after.png"));
}

// The added entries as the wizard offers them: the program's checked, what the system wrote by
// itself unchecked with its reason. Without a checked file the protocol is refused and the list
// stays; with the file checked again the protocol holds only the checked entries.
TEST(SnapshotsWizard, OffersTheSystemsEntriesUncheckedAndRefusesAProtocolWithoutFiles) {
    pvtest::ScratchDir store(L"snapstore"), logs(L"snaplogs");
    const SnapshotContent before{{{L"C:\\Synth\\old.txt", 10}}, {{"SOFTWARE\\Synth\\Old", 4, 1}}, {}};
    SnapshotContent after = before;
    const std::wstring app = L"C:\\Program Files\\Synth App\\synth.exe";
    after.files.push_back({app, 5000});
    after.files.push_back({L"C:\\windows\\Temp\\setup.tmp", 300});
    after.files.push_back({L"C:\\windows\\Prefetch\\SETUP.EXE-0A1B2C3D.pf", 200});
    after.machine.push_back({kUninstallEntry + "DisplayName", 20, 900});
    after.machine.push_back({kUninstallEntry + "UninstallString", 40, 1800});
    after.machine.push_back({"SOFTWARE\\Synth\\Version", 4, 3});
    after.machine.push_back({"HARDWARE\\DEVICEMAP\\VIDEO\\\\Device\\Video0", 80, 4000});
    after.machine.push_back({"SYSTEM\\CurrentControlSet\\Control\\Video\\{03d50122}\\0000\\DriverDesc", 30, 2000});
    after.users.push_back({"S-1-5-21-0-0-0-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.txt\\0",
                           60, 3000});
    WriteSnapshot(store.path(), L"Before", before, 10);
    WriteSnapshot(store.path(), L"After", after, 5);

    PageHost host;
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\" --logs \"" + logs.path() + L"\"");
    ASSERT_NE(top, nullptr);
    pvdriver::PostClick(host.Control(L"BrioButton_Protocol"));
    HWND wizard = pvdriver::FindTopWindow(L"TForm_SnapShots_Protocoll", host.Pid(), 10000);
    ASSERT_NE(wizard, nullptr);
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    HWND added = pvdriver::FindControl(wizard, L"VirtualTree_Added", 2000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(added); }, 30000)) << "no list of added entries";

    const auto rows = pvdriver::ReadRows(added);
    struct Expected {
        std::wstring path;
        bool checked;
        std::wstring reason;
    } expected[] = {
        {app, true, L""},
        {L"C:\\windows\\Temp\\setup.tmp", false, L"Temporärer Ordner"},
        {L"C:\\windows\\Prefetch\\SETUP.EXE-0A1B2C3D.pf", false, L"Arbeitsdaten von Windows"},
        {L"HKEY_LOCAL_MACHINE\\" + pv::FromAnsi(kUninstallEntry) + L"DisplayName", true, L""},
        {L"HKEY_LOCAL_MACHINE\\" + pv::FromAnsi(kUninstallEntry) + L"UninstallString", true, L""},
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Synth\\Version", true, L""},
        {L"HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO\\\\Device\\Video0", false, L"Hardware (bei jedem Start neu)"},
        {L"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{03d50122}\\0000\\DriverDesc", false,
         L"Geräteverwaltung"},
        {L"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.txt\\0",
         false, L"Zuletzt verwendet, Explorer"},
    };
    ASSERT_EQ(rows.size(), std::size(expected));
    for (const auto& e : expected) {
        const int row = RowWithPath(rows, e.path);
        ASSERT_GE(row, 0) << pv::ToAnsi(e.path);
        EXPECT_EQ(rows[static_cast<size_t>(row)].substr(0, 4), e.checked ? L"[x] " : L"[ ] ") << pv::ToAnsi(e.path);
        EXPECT_EQ(Cell(rows[static_cast<size_t>(row)], 1), e.reason) << pv::ToAnsi(e.path);
    }
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(wizard, L"Label_Unchecked", 2000)),
              L"5 Einträge hat das System selbst geschrieben; sie sind nicht markiert.");
    Screenshot(wizard, L"wizard_preselection");

    // The program's file unchecked as well: no checked file, refused, the list stays.
    ClickTreeRow(added, RowWithPath(rows, app));
    pvdriver::Click(pvdriver::FindControl(wizard, L"BrioButton_UncheckSelected", 2000));
    EXPECT_EQ(pvdriver::ReadRows(added)[static_cast<size_t>(RowWithPath(rows, app))].substr(0, 4), L"[ ] ");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok", L"wizard_refused_no_file"),
              pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NOTENOUGH_CHECKED));
    EXPECT_TRUE(::IsWindowVisible(added)) << "the list stays";
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(wizard, L"HTMLabel_Summary", 2000)));

    // Checked again: the summary names the uninstall entry (gone from the live registry: its key's
    // name), then the protocol holds the checked entries only.
    pvdriver::Click(pvdriver::FindControl(wizard, L"BrioButton_CheckSelected", 2000));
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    HWND summary = pvdriver::FindControl(wizard, L"HTMLabel_Summary", 2000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(summary); }, 10000));
    const std::wstring text = pvdriver::ReadText(summary);
    EXPECT_NE(text.find(L"SYNTHAPP"), std::wstring::npos) << pv::ToAnsi(text);
    EXPECT_NE(text.find(pv::HtmlEscape(pv::Msg(pv::MessageId::MESSAGE_SNAPSHOTS2PROT_DONE_ADDER_FILES) + L"1")),
              std::wstring::npos)
        << pv::ToAnsi(text);
    EXPECT_NE(text.find(pv::HtmlEscape(pv::Msg(pv::MessageId::MESSAGE_SNAPSHOTS2PROT_DONE_ADDER_REGVALUES) + L"3")),
              std::wstring::npos)
        << pv::ToAnsi(text);
    Screenshot(wizard, L"wizard_summary_preselected");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok"), pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_SUCCESS));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(wizard); }, 10000));
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(logs / L"FromSnapshot_1.txt"));
    EXPECT_EQ(p.Section(L"Files_Added"), (std::vector<std::wstring>{app}));
    EXPECT_EQ(p.Section(L"Registry"),
              (std::vector<std::wstring>{L"MACHINE\\" + pv::FromAnsi(kUninstallEntry) + L"\\*VAL*\\\\DisplayName",
                                         L"MACHINE\\" + pv::FromAnsi(kUninstallEntry) + L"\\*VAL*\\\\UninstallString",
                                         L"MACHINE\\SOFTWARE\\Synth\\\\*VAL*\\\\Version"}));
    EXPECT_EQ(p.Section(L"UninstallFullKeys"),
              (std::vector<std::wstring>{L"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\SYNTHAPP"}));
}

// Stop while a snapshot is taken: the walk ends early, the page comes back without a message,
// and the partial snapshot is listed with fewer files than a whole one and all of the registry.
TEST(SnapshotsPage, StopEndsACaptureEarly) {
    pvtest::ScratchDir store(L"snapstore"), drive(L"snapdrive");
    // Enough files that the walk is still under way when Stop is clicked, also on a fast machine.
    constexpr int kFolders = 40, kFilesEach = 250, kFiles = kFolders * kFilesEach;
    for (int d = 0; d < kFolders; ++d)
        for (int f = 0; f < kFilesEach; ++f)
            ASSERT_TRUE(drive.WriteFile(L"folder" + std::to_wstring(d) + L"\\file" + std::to_wstring(f) + L".bin", "x"));
    PageHost host;
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\" --snapdrive \"" + drive.path() + L"\"");
    ASSERT_NE(top, nullptr);
    HWND stop = host.Control(L"BrioButton_Stop");
    EXPECT_FALSE(::IsWindowEnabled(stop)) << "nothing to stop yet";

    NameSnapshot(host, L"Stopped");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(stop) != FALSE; }, 10000, 20)) << "no capture running";
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Create")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Protocol")));
    pvdriver::Click(stop);
    EXPECT_FALSE(::IsWindowEnabled(stop)) << "Stop disables itself";
    ASSERT_TRUE(host.WaitRows(1, 60000));
    EXPECT_EQ(pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 1000), nullptr) << "a stop is no failure";
    Screenshot(top, L"snapshots_stopped");

    NameSnapshot(host, L"Whole");
    ASSERT_TRUE(host.WaitRows(2, 120000));
    auto counts = [&](const std::wstring& name) {
        const int row = host.RowOf(name);
        EXPECT_GE(row, 0) << pv::ToAnsi(name);
        if (row < 0) return 0ull;
        const std::wstring r = host.Rows()[static_cast<size_t>(row)];
        return std::stoull(Cell(r, 4)) + std::stoull(Cell(r, 6));  // files and registry values
    };
    const uint64_t stopped = counts(L"Stopped"), whole = counts(L"Whole");
    EXPECT_LT(stopped, whole) << "the stopped snapshot holds less";
    const int stoppedRow = host.RowOf(L"Stopped");
    ASSERT_GE(stoppedRow, 0);
    EXPECT_LT(std::stoull(Cell(host.Rows()[static_cast<size_t>(stoppedRow)], 4)), static_cast<uint64_t>(kFiles))
        << "the walk ended early";
    EXPECT_GT(std::stoull(Cell(host.Rows()[static_cast<size_t>(stoppedRow)], 6)), 1000u) << "the registry is written whole";
    EXPECT_GE(whole, static_cast<uint64_t>(kFiles));
    for (const wchar_t* ext : {L".snapshot", L".reg1", L".reg2"}) EXPECT_TRUE(pvtest::FileThere(store / (std::wstring(L"Stopped") + ext)));
}

// The comparison window: the report holds the visible entries of each kind and is opened; an
// empty result writes none; a value's key opens in regedit, which shows that key.
TEST(SnapshotsCompare, ReportAndRegeditOpenWhatIsShown) {
    pvtest::ScratchDir store(L"snapstore");
    pvtest::ScratchKey key;
    {
        HKEY h = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path().c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                    nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(h, L"Val", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
        ::RegCloseKey(h);
    }
    const SnapshotContent before{{{L"C:\\Synth\\kept.txt", 10}, {L"C:\\Synth\\gone.txt", 5}, {L"C:\\Synth\\grown.txt", 1}},
                                 {{"SOFTWARE\\Synth\\Old", 4, 1}},
                                 {}};
    SnapshotContent after{{{L"C:\\Synth\\kept.txt", 10}, {L"C:\\Synth\\grown.txt", 100}, {L"C:\\Synth\\new.txt", 7}},
                          {{"SOFTWARE\\Synth\\Old", 4, 1}, {pv::ToAnsi(key.path()) + "\\Val", 4, 120}},
                          {}};
    WriteSnapshot(store.path(), L"Before", before, 10);
    WriteSnapshot(store.path(), L"After", after, 5);
    WriteSnapshot(store.path(), L"Same", after, 1);
    // The page host takes its own folder as the program folder.
    const std::wstring report = pvtest::ExeFolder() + L"\\SnapShotComparison_export.txt";
    ::DeleteFileW(report.c_str());

    // Text files open in the text editor, as on any Windows (a fresh Wine prefix lacks ".txt").
    struct TextAssociation {
        bool made = false;
        TextAssociation() {
            HKEY h = nullptr;
            if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, L".txt", 0, KEY_READ, &h) == ERROR_SUCCESS) {
                ::RegCloseKey(h);
                return;
            }
            made = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.txt", nullptr, REG_SZ, L"txtfile", 16) ==
                   ERROR_SUCCESS;
        }
        ~TextAssociation() {
            if (made) ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\.txt");
        }
    } association;
    PageHost host;
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\"");
    ASSERT_NE(top, nullptr);
    // Two snapshots alike: an empty result writes no report.
    host.ClickRow(host.RowOf(L"After"));
    host.ClickRow(host.RowOf(L"Same"), MK_CONTROL);
    pvdriver::PostClick(host.Control(L"BrioButton_Compare"));
    HWND result = pvdriver::FindTopWindow(L"TForm_Snapshots_Compare", host.Pid(), 30000);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(pvdriver::ReadRows(pvdriver::FindControl(result, L"VirtualTree_Compare", 2000)).empty());
    pvdriver::Click(pvdriver::FindControl(result, L"BrioButton_Report", 2000));
    EXPECT_FALSE(pvtest::FileThere(report)) << "nothing to report";
    pvdriver::PostClick(pvdriver::FindControl(result, L"BrioButton_Close", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(result); }, 10000));

    host.ClickRow(host.RowOf(L"Before"));
    host.ClickRow(host.RowOf(L"After"), MK_CONTROL);
    pvdriver::PostClick(host.Control(L"BrioButton_Compare"));
    result = pvdriver::FindTopWindow(L"TForm_Snapshots_Compare", host.Pid(), 30000);
    ASSERT_NE(result, nullptr);
    HWND list = pvdriver::FindControl(result, L"VirtualTree_Compare", 2000);
    const std::wstring value = L"HKEY_LOCAL_MACHINE\\" + key.path() + L"\\Val";
    EXPECT_EQ(pvdriver::ReadRows(list),
              (std::vector<std::wstring>{L"-\tC:\\Synth\\gone.txt", L"*\tC:\\Synth\\grown.txt", L"+\tC:\\Synth\\new.txt",
                                         L"+\t" + value}));

    // The report of everything, opened by the shell (here: the text editor).
    pvdriver::Click(pvdriver::FindControl(result, L"BrioButton_Report", 2000));
    const auto all = Lines(report);
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[0].rfind("Report created: ", 0), 0u);
    EXPECT_EQ(all[1].rfind("Compare Snapshot: Before (", 0), 0u);
    EXPECT_EQ(all[2].rfind("Compare with Snapshot: After (", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              (std::vector<std::string>{"", "Objects added: 2", "C:\\Synth\\new.txt", pv::ToAnsi(value), "",
                                        "Objects removed: 1", "C:\\Synth\\gone.txt", "Objects changed: 1",
                                        "C:\\Synth\\grown.txt"}));
    HWND editor = FindWindowWithTitle(L"Notepad", L"SnapShotComparison_export", 30000);
    EXPECT_NE(editor, nullptr) << "the report was not opened; windows:\n" << TopWindows();
    if (editor) {
        Screenshot(editor, L"snapshots_report_opened");
        EndProcessOf(editor);
    }

    // Only the files shown: the report holds only them.
    HWND tabs = pvdriver::FindControl(result, L"AdvOfficeTabSet_Filter", 2000);
    ASSERT_TRUE(PickTab(tabs, pv::Msg(pv::MessageId::MESSAGE_FILES)));
    EXPECT_EQ(pvdriver::ReadRows(list).size(), 3u);
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(result, L"Label_Added", 2000)), L"Hinzugefügt: 1");
    Screenshot(result, L"snapshots_compare_files_only");
    pvdriver::Click(pvdriver::FindControl(result, L"BrioButton_Report", 2000));
    const auto files = Lines(report);
    ASSERT_GE(files.size(), 5u);
    EXPECT_EQ(files[4], "Objects added: 1");
    EXPECT_EQ(files[5], "C:\\Synth\\new.txt");
    if (HWND again = FindWindowWithTitle(L"Notepad", L"SnapShotComparison_export", 30000)) EndProcessOf(again);

    // The value's key in regedit: written as the key it opens at, and shown selected.
    ASSERT_TRUE(PickTab(tabs, pv::Msg(pv::MessageId::MESSAGE_ALL)));
    ClickTreeRow(list, 3);
    HWND regeditButton = pvdriver::FindControl(result, L"BrioButton_OpenRegedit", 2000);
    ASSERT_TRUE(::IsWindowEnabled(regeditButton));
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit", L"LastKey");
    pvdriver::Click(regeditButton);
    wchar_t last[1024] = {};
    DWORD size = sizeof(last);
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit",
                             L"LastKey", RRF_RT_REG_SZ, nullptr, last, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(last), L"HKEY_LOCAL_MACHINE\\" + key.path());
    HWND regedit = pvdriver::FindTopWindow(L"Registry Editor", 0, 30000);
    ASSERT_NE(regedit, nullptr) << "regedit did not start";
    // Its status bar names the selected key.
    HWND status = ::FindWindowExW(regedit, nullptr, L"msctls_statusbar32", nullptr);
    std::wstring shown;
    pvtest::WaitUntil(
        [&] {
            wchar_t text[1024] = {};
            ::SendMessageW(status, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
            shown = text;
            return pv::EndsWithI(shown, L"\\HKEY_LOCAL_MACHINE\\" + key.path());
        },
        10000, 200);
    EXPECT_TRUE(pv::EndsWithI(shown, L"\\HKEY_LOCAL_MACHINE\\" + key.path())) << pv::ToAnsi(shown);
    Screenshot(regedit, L"snapshots_regedit_at_key");
    EndProcessOf(regedit);
    pvdriver::PostClick(pvdriver::FindControl(result, L"BrioButton_Close", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(result); }, 10000));
    ::DeleteFileW(report.c_str());
}
