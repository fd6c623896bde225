// The Registry Defrag page as a user meets it, on a hive of its own that the test system saves:
// the list shows the hive, the analysis finds the compact copy and predicts the saving, and
// "Defragment" asks the system to put the copy in place (the request is recorded, the system here
// cannot carry it out) and offers the restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaners/tests/loaded_hive.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// Drives the page inside its own process. The record file collects what the page would otherwise
// ask or do (lines such as ASK, REPLACE and REBOOTASK, each tab-separated and ending in CRLF). The
// hives argument replaces the page's own list of hives.
class PageHost : public pvdriver::HostProcess {
public:
    // The hives argument is a '|'-separated list of "ROOT\key=file" pairs, as the tests build it.
    // The tests treat a nullptr result as a start that failed.
    HWND Start(const std::wstring& record, const std::wstring& hives) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_RegDefrag --lang en-us --record \"" +
                                      record + L"\" --hives \"" + hives + L"\"",
                                  L"TForm_PageHost");
    }
    // Each row comes back as one string: a "[x] " or "[ ] " check marker and the hive name, then
    // the size, compact-copy and saving columns, separated by tabs.
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualDrawTree_RegDefrag_HX15")); }
};

// Empty fields are kept, so n separators always give n+1 parts; for example "a\t\tb" gives {"a",
// "", "b"}. The four-cell assertion relies on this: a missing column would show up as a wrong
// count, not be skipped.
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
    std::vector<std::wstring> out;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) return out;
        start = at + 1;
    }
}

// The result of ReadFileBytes is ignored, so the polling loops below simply try again until the
// file holds the line they look for.
std::wstring Recorded(const std::wstring& file) {
    std::string bytes;
    pv::ReadFileBytes(file, bytes);
    return pv::FromUtf8(bytes);
}

TEST(RegistryDefragPage, AnalysesAHiveAndRequestsItsReplacement) {
    pvtest::ScratchDir dir(L"defragpage");
    pvtest::LoadedHive hive(dir.path());
    ASSERT_EQ(hive.loaded, ERROR_SUCCESS);
    // The size is taken before the page starts. The first row must show exactly this number in its
    // size column.
    const int64_t original = pv::FileSize64(hive.file);
    const std::wstring record = dir.path() + L"\\record.txt";
    // This file is never created, so the page must leave its hive out of the list, and exactly one
    // row appears.
    const std::wstring missing = dir.path() + L"\\missing.hive";  // not listed
    PageHost host;
    ASSERT_NE(host.Start(record, L"HKEY_USERS\\" + hive.Key() + L"=" + hive.file + L"|HKEY_USERS\\Other=" + missing),
              nullptr);
    std::vector<std::wstring> rows;
    // The page fills its list after its window appears, so this polls up to 40 times at 50 ms
    // (about 2 s) until a row shows.
    for (int i = 0; i < 40 && rows.empty(); ++i, ::Sleep(50)) rows = host.Rows();
    ASSERT_EQ(rows.size(), 1u);
    // Before any analysis, both the compact and the saving columns read "Not analyzed", and
    // Replace stays disabled.
    EXPECT_EQ(rows[0], L"[x] HKEY_USERS\\" + hive.Key() + L"\t" + std::to_wstring(original) + L"\tNot analyzed\tNot analyzed");
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Replace")));

    // From here the page must stay responsive, so the test polls it instead of waiting on the
    // click.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Analyse")));
    // The analysis runs as a job; the page answers and ends with the prediction.
    std::wstring status;
    // Waits up to 300 × 50 ms = 15 s. The wait ends once Analyse is enabled again and the status
    // names megabytes. A timeout is not asserted here; it shows up in the checks that follow.
    for (int i = 0; i < 300; ++i, ::Sleep(50)) {
        status = host.Text(L"HTMLabel_Status");
        if (::IsWindowEnabled(host.Control(L"BrioButton_Analyse")) && pv::ContainsI(status, L"MB")) break;
    }
    // The page has to ask its question during the analysis, and that question lands in the record
    // as an ASK line.
    EXPECT_NE(Recorded(record).find(L"ASK\t"), std::wstring::npos);
    rows = host.Rows();
    ASSERT_EQ(rows.size(), 1u);
    const auto cells = Split(rows[0], L'\t');
    ASSERT_EQ(cells.size(), 4u);
    // _wtoi64 reads the leading digits of the compact cell. A cell holding no number yields 0,
    // which the EXPECT_GT below catches.
    const int64_t compact = _wtoi64(cells[2].c_str());
    std::printf("hive %lld bytes, compact copy %lld bytes, saving %s\n", static_cast<long long>(original),
                static_cast<long long>(compact), pv::ToUtf8(cells[3]).c_str());
    EXPECT_GT(compact, 0);
    EXPECT_LT(compact, original);
    EXPECT_TRUE(pv::EndsWithI(cells[3], L"%")) << pv::ToUtf8(cells[3]);
    // The whole saving is ours: the status names its percentage and megabytes.
    const double percent = 100.0 - static_cast<double>(compact) * 100.0 / static_cast<double>(original);
    // The saving cell without its trailing '%' must appear inside the status text. For example, a
    // cell of "66.67%" is looked for as "66.67". The computed percent is printed only when this
    // check fails, to help compare.
    EXPECT_NE(status.find(cells[3].substr(0, cells[3].size() - 1)), std::wstring::npos) << pv::ToUtf8(status) << " " << percent;
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Replace")));
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"AdvSmoothCapacityBar_RegDefrag")));
    // The copy is written under the program folder's RegDefrag subfolder, named after the hive key
    // with ".hive" added. Its size on disk must equal the compact column.
    const std::wstring copy = pvtest::ExeFolder() + L"\\..\\Purvane\\RegDefrag\\" + hive.Key() + L".hive";
    EXPECT_EQ(pv::FileSize64(copy), compact);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\regdefrag_analysed.png"));

    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Replace")));
    std::wstring recorded;
    // Waits up to 5 s for the REBOOTASK line, which the page writes after its REPLACE lines.
    for (int i = 0; i < 100; ++i, ::Sleep(50))
        if ((recorded = Recorded(record)).find(L"REBOOTASK\t") != std::wstring::npos) break;
    // The REPLACE line names, tab-separated, the key, the copy to put in place, and a backup name
    // made from the copy's path by adding a suffix.
    EXPECT_NE(recorded.find(L"REPLACE\tHKEY_USERS\\" + hive.Key() + L"\t" + copy + L"\t" + copy + L"_HX9backup\r\n"),
              std::wstring::npos)
        << pv::ToUtf8(recorded);
    // The restart question names one replaced hive, in bold.
    EXPECT_NE(recorded.find(L"REBOOTASK\t<b>1</b>"), std::wstring::npos) << pv::ToUtf8(recorded);
    EXPECT_EQ(recorded.find(L"REBOOT\r\n"), std::wstring::npos);  // answered "later"
    // After the request is made, the page locks Analyse, Replace and the list, so nothing can be
    // analysed or requested twice.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Analyse")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Replace")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"VirtualDrawTree_RegDefrag_HX15")));
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\regdefrag_replaced.png"));
    // The copy lives in the shared program folder, not in the scratch folder, so it is deleted by
    // hand once the host has stopped.
    host.Stop();
    ::DeleteFileW(copy.c_str());
}

TEST(RegistryDefragPage, TheWaitWindowCoversTheDesktopAndItsStopEndsTheAnalysis) {
    pvtest::ScratchDir dir(L"defragstop");
    pvtest::LoadedHive hive(dir.path());
    ASSERT_EQ(hive.loaded, ERROR_SUCCESS);
    // Many hives (small files under their own names, all of the same key: each is saved once),
    // so that the analysis takes a while.
    constexpr int kHives = 300;
    std::wstring hives;
    for (int i = 0; i < kHives; ++i) {
        const std::wstring name = L"h" + std::to_wstring(i);
        // Each file gets four bytes because the list skips empty hive files; a zero-length file
        // would never be analysed.
        ASSERT_TRUE(dir.WriteFile(name, "hive"));
        // A '|' goes only between entries, so the list never starts with a separator.
        hives += (hives.empty() ? L"" : L"|") + (L"HKEY_USERS\\" + hive.Key() + L"=" + dir.path() + L"\\" + name);
    }
    const std::wstring program = pvtest::ExeFolder() + L"\\..\\Purvane";
    PageHost host;
    ASSERT_NE(host.Start(dir.path() + L"\\record.txt", hives), nullptr);
    for (int i = 0; i < 40 && host.Rows().empty(); ++i) ::Sleep(50);
    ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_Analyse")));
    // Waits up to 10 s for a wait window of this class owned by the host's process.
    HWND wait = pvdriver::FindTopWindow(L"TForm_RegDefragWait", host.Pid(), 10000);
    ASSERT_NE(wait, nullptr);
    RECT r{};
    ::GetWindowRect(wait, &r);
    // Both dimensions are compared with the virtual screen, which spans every monitor, not just
    // the primary one.
    EXPECT_EQ(r.right - r.left, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(r.bottom - r.top, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // The picture of the desktop is kept in memory, not written beside the program.
    EXPECT_FALSE(pv::FileExists(program + L"\\screenshot.bmp"));
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(wait, L"C:\\pvscreens\\regdefrag_wait.png"));
    // The failure message tells whether the wait window had already closed before its Stop button
    // could be found.
    HWND stop = pvdriver::FindControl(wait, L"BrioButton_WaitStop", 2000);
    ASSERT_NE(stop, nullptr) << "wait window still there: " << ::IsWindow(wait);
    ASSERT_TRUE(pvdriver::Click(stop)) << "visible " << ::IsWindowVisible(stop);
    std::wstring status;
    // Waits up to 10 s. Because of the && short-circuit, the status is read only once Analyse is
    // enabled, so while the analysis still runs, status keeps its last value (empty at first).
    for (int i = 0; i < 200; ++i, ::Sleep(50))
        if (::IsWindowEnabled(host.Control(L"BrioButton_Analyse")) &&
            (status = host.Text(L"HTMLabel_Status")).find(L"cancelled") != std::wstring::npos)
            break;
    EXPECT_NE(status.find(L"cancelled"), std::wstring::npos) << pv::ToUtf8(status);
    // The window passes if it has been destroyed or is merely hidden.
    EXPECT_FALSE(::IsWindow(wait) && ::IsWindowVisible(wait));
    // A cancelled analysis leaves nothing to replace, so Replace stays disabled.
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Replace")));
    host.Stop();
}

}  // namespace
