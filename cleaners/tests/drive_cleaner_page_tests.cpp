// The Drive Cleaner page as a user meets it: a page host searches by itself in a folder that
// stands for the system's folders and in a folder given as a drive; the summary shows a row per
// category that found files, a row opens that category's list, the user narrows and checks the
// list and deletes; the rest stays. The search runs as a job: the window answers and Stop ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "ui/cleaner_summary.h"

namespace {

class PageHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& record, const std::wstring& root, const std::wstring& drives) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_DC --lang en-us --record \"" +
                                      record + L"\" --dc-root \"" + root + L"\" --dc-drives \"" + drives + L"\"",
                                  L"TForm_PageHost");
    }
    bool Enabled(const wchar_t* name) const { return ::IsWindowEnabled(Control(name)) != FALSE; }
    bool WaitIdle(DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 100, ::Sleep(100))
            if (Enabled(L"BrioButton_Search") && !Enabled(L"BrioButton_Stop")) return true;
        return false;
    }
    bool WaitStarted(DWORD ms) const {
        for (DWORD waited = 0; waited < ms; waited += 20, ::Sleep(20))
            if (Enabled(L"BrioButton_Stop")) return true;
        return false;
    }
    std::vector<std::wstring> Rows(const wchar_t* name = L"VirtualDrawTree_DC") const {
        return pvdriver::ReadRows(Control(name));
    }
    // Clicks the arrow of the summary's row with this keyword ("*1"); false when there is none.
    bool OpenRow(const std::wstring& keyword) const {
        const std::vector<std::wstring> rows = Rows(L"Zusammenfassung");
        HWND panel = Control(L"Zusammenfassung");
        RECT rc{};
        ::GetClientRect(panel, &rc);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].size() < keyword.size() || rows[i].compare(rows[i].size() - keyword.size(), keyword.size(), keyword) != 0)
                continue;
            pv::ui::TSummaryRow row;
            row.Y = 4 + static_cast<int>(i) * pv::ui::kSummaryRowHeight;
            row.ShowArrow = true;
            row.Keyword = keyword;
            const auto l = pv::ui::LayoutSummaryRow(static_cast<int>(i), row, rc.right, 0);
            return pvdriver::ClickAt(panel, (l.Arrow.left + l.Arrow.right) / 2, (l.Arrow.top + l.Arrow.bottom) / 2);
        }
        return false;
    }
};

bool Contains(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }

TEST(DriveCleanerPage, FindsPlantedFilesByCategoryAndDeletesTheChosenOnes) {
    pv::DetectEnvironment();
    pvtest::ScratchDir dir(L"dcpage");
    const std::wstring root = dir / L"sys", drive = dir / L"drive";
    struct Plant {
        std::wstring rel;
        std::wstring row;  // the summary row that counts it, "" when nothing may find it
    } plants[] = {
        {L"sys\\Windows\\Temp\\a.tmp", L"*1"},
        {L"sys\\Windows\\Temp\\sub\\b.log", L"*1"},
        {L"sys\\Users\\bob\\Temp\\c.dat", L"*1"},
        {L"sys\\Windows\\Minidump\\m.dmp", L"*10"},
        {L"sys\\Windows\\win.ini", L""},
        {L"drive\\old\\report.bak", L"*998"},
        {L"drive\\old\\report.doc", L""},
    };
    for (const auto& p : plants) ASSERT_TRUE(dir.WriteFile(p.rel, "data"));
    const std::wstring record = dir / L"record.txt";

    PageHost host;
    ASSERT_NE(host.Start(record, root, drive), nullptr);
    // The search starts by itself (and is over quickly here): the summary fills.
    std::vector<std::wstring> summary;
    for (int i = 0; i < 300 && summary.size() < 3; ++i, ::Sleep(100)) summary = host.Rows(L"Zusammenfassung");
    ASSERT_TRUE(host.WaitIdle(60000));

    // The summary: one row for each category that found files, with its counts.
    summary = host.Rows(L"Zusammenfassung");
    ASSERT_EQ(summary.size(), 3u) << "the page did not search by itself";
    EXPECT_TRUE(Contains(summary[0], L"3 ") && pv::EndsWithI(summary[0], L"\t*1")) << pv::ToUtf8(summary[0]);
    EXPECT_TRUE(pv::EndsWithI(summary[1], L"\t*10")) << pv::ToUtf8(summary[1]);
    EXPECT_TRUE(pv::EndsWithI(summary[2], L"\t*998")) << pv::ToUtf8(summary[2]);
    EXPECT_EQ(host.Text(L"Label_DC_Result_Found"), L"5");
    EXPECT_TRUE(host.Enabled(L"BrioButton_Delete"));
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\dc_summary.png"));

    // The report lists every result and is opened.
    const std::wstring report = pvtest::ExeFolder() + L"\\..\\Purvane\\DC_export.txt";
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Report")));
    std::string text;
    for (int i = 0; i < 40 && !pv::ReadFileBytes(report, text); ++i) ::Sleep(50);
    ::DeleteFileW(report.c_str());
    const std::vector<std::wstring> lines = pv::Split(pv::FromAnsi(text), L'\n');
    ASSERT_EQ(lines.size(), 9u) << text;  // three heading lines, five paths, the last line's end
    EXPECT_TRUE(pv::StartsWith(lines[0], L"Report created: ")) << text;
    EXPECT_EQ(lines[1], L"Files found: 5\r");
    EXPECT_EQ(lines[2], L"\r");
    EXPECT_TRUE(std::count(lines.begin(), lines.end(), root + L"\\Windows\\Minidump\\m.dmp\r") == 1) << text;
    EXPECT_TRUE(Contains(pvtest::ReadUtf8File(record), L"OPEN\t" + report));

    // The temporary files' row opens their list: three files, all checked.
    ASSERT_TRUE(host.OpenRow(L"*1"));
    for (int i = 0; i < 40 && !::IsWindowVisible(host.Control(L"VirtualDrawTree_DC")); ++i) ::Sleep(50);
    ASSERT_TRUE(::IsWindowVisible(host.Control(L"VirtualDrawTree_DC")));
    EXPECT_TRUE(host.Enabled(L"BrioButton_Zusammenfassung"));
    EXPECT_EQ(host.Text(L"Label_DC_Result_Visible"), L"3");
    std::vector<std::wstring> rows = host.Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& r : rows) EXPECT_TRUE(pv::StartsWith(r, L"[x] ")) << pv::ToUtf8(r);

    // None chosen, then only what the search text leaves: the ".tmp" and the ".log" file.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_SelectNone")));
    EXPECT_EQ(host.Text(L"Label_DC_Result_Selected"), L"0");
    ASSERT_TRUE(pvdriver::Type(host.Control(L"CurvyEdit_Filter"), L"\\Windows\\Temp"));
    for (int i = 0; i < 40; ++i, ::Sleep(50))
        if ((rows = host.Rows()).size() == 2) break;
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_SelectAll")));
    EXPECT_EQ(host.Text(L"Label_DC_Result_Selected"), L"2");
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\dc_list.png"));

    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Delete")));
    ASSERT_TRUE(host.WaitIdle(30000));
    EXPECT_FALSE(pvtest::FileThere(dir / L"sys\\Windows\\Temp\\a.tmp"));
    EXPECT_FALSE(pvtest::FileThere(dir / L"sys\\Windows\\Temp\\sub\\b.log"));
    EXPECT_FALSE(pvtest::FolderThere(dir / L"sys\\Windows\\Temp\\sub")) << "emptied subfolders of the temporary folder go";
    // Unchosen, filtered out or never found: all still there.
    for (const wchar_t* rel : {L"sys\\Users\\bob\\Temp\\c.dat", L"sys\\Windows\\Minidump\\m.dmp", L"sys\\Windows\\win.ini",
                               L"drive\\old\\report.bak", L"drive\\old\\report.doc"})
        EXPECT_TRUE(pvtest::FileThere(dir / rel)) << pv::ToUtf8(rel);
    EXPECT_TRUE(Contains(host.Text(L"HTMLabel_Status"), L"2")) << pv::ToUtf8(host.Text(L"HTMLabel_Status"));
    EXPECT_EQ(host.Text(L"Label_DC_Result_Found"), L"3");

    // Back to the summary: the temporary files' row now counts the one left.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Zusammenfassung")));
    const std::vector<std::wstring> after = host.Rows(L"Zusammenfassung");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(pv::StartsWith(after[0], L"0/1 ")) << "the one left, still unchosen: " << pv::ToUtf8(after[0]);
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\dc_after.png"));
    host.Stop();
}

// A drive scan of the whole system drive takes long enough to watch: the window answers at once,
// shows its progress, and Stop ends the search within moments. Nothing is deleted.
TEST(DriveCleanerPage, TheWindowAnswersDuringTheSearchAndStopEndsIt) {
    pv::DetectEnvironment();
    pvtest::ScratchDir dir(L"dcstop");
    PageHost host;
    ASSERT_NE(host.Start(dir / L"record.txt", dir / L"sys", L"C:"), nullptr);
    ASSERT_TRUE(host.WaitStarted(10000));
    DWORD_PTR answer = 0;
    const ULONGLONG before = ::GetTickCount64();
    ASSERT_NE(::SendMessageTimeoutW(host.Top(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0);
    EXPECT_LT(::GetTickCount64() - before, 500u);
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"ProgressBar_DC")));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Delete"));
    const ULONGLONG stopAt = ::GetTickCount64();
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Stop")));
    ASSERT_TRUE(host.WaitIdle(10000));
    const ULONGLONG took = ::GetTickCount64() - stopAt;
    std::printf("stop to idle: %llu ms\n", static_cast<unsigned long long>(took));
    EXPECT_LT(took, 5000u);
    EXPECT_FALSE(::IsWindowVisible(host.Control(L"ProgressBar_DC")));
    host.Stop();
}

}  // namespace
