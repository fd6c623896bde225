// The Registry Optimizer page as a user meets it: a page host searches by itself for the
// categories chosen in the settings, the summary shows the categories found, the user narrows the
// list to the planted entries, checks them and deletes them; the Backups page restores the set the
// deletion wrote, and they are back. The search runs as a job: the window answers and Stop ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cleaners/registry_optimizer.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "cleaners/tests/cleaner_page_host.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// These three paths sit under HKEY_LOCAL_MACHINE, where the tests plant entries. The summary check
// ties App Paths to category 7 (Navi7, "Application paths"), Fonts to category 4 (Navi4) and Help
// to category 6 (Navi6, "Help files").
const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kFonts = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::wstring kHelp = L"SOFTWARE\\Microsoft\\Windows\\Help";

// Reports, backup sets and the exceptions file are read from this folder. It is shared across
// runs, so the tests compare before and after states rather than expecting it to be empty.
std::wstring ProgramDir() { return pvtest::ExeFolder() + L"\\..\\Purvane"; }

class PageHost : public pvtest::CleanerPageHost {
public:
    // categories: those ticked in the Options window, e.g. "4,7" (empty: all).
    HWND Start(const std::wstring& record, const std::wstring& categories = L"") {
        return StartPage(L"TForm_RC", record, categories.empty() ? L"" : L"--rc-categories " + categories);
    }
    // By default this reads the result tree. The summary list is read by passing its control name
    // instead.
    std::vector<std::wstring> Rows(const wchar_t* name = L"VirtualDrawTree_RC") const { return CleanerPageHost::Rows(name); }
};

// Returns the full paths of the RC_*.reg backup sets in the folder, or an empty vector when there
// are none or the folder is missing. The paths are sorted so that std::set_difference can compare
// two listings.
std::vector<std::wstring> SetsIn(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = ::FindFirstFileW((folder + L"\\RC_*.reg").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out.push_back(folder + L"\\" + fd.cFileName);
    while (::FindNextFileW(h, &fd));
    ::FindClose(h);
    std::sort(out.begin(), out.end());
    return out;
}

bool Contains(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }

TEST(RegistryOptimizerPage, FindsPlantedEntriesDeletesThemAfterABackupThatRestoresThem) {
    pv::DetectEnvironment();
    pvtest::ScratchDir dir(L"rcpage");
    // A unique token makes the filter match only the entries this run planted.
    const std::wstring token = pvtest::UniqueName(L"rcpage");
    const std::wstring appKey = kAppPaths + L"\\" + token + L".exe";
    // Neither this exe nor the font file below is ever created, so the App Paths entry and the
    // font value both point to missing files.
    const std::wstring gone = dir.path() + L"\\" + token + L"_gone.exe";
    const std::wstring fontName = token + L" Sans (TrueType)";
    const std::wstring fontFile = dir.path() + L"\\" + token + L"_gone.ttf";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, appKey, L"", gone));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, appKey, L"Path", dir.path()));
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, kFonts, fontName, fontFile));
    // A look-alike that is fine stays.
    ASSERT_TRUE(dir.WriteFile(token + L"_here.exe", "MZ"));
    // This entry points to a file that does exist (written just above), so the search must not
    // list it and deleting must leave it in place.
    const std::wstring okKey = kAppPaths + L"\\" + token + L"_ok.exe";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, okKey, L"", dir.path() + L"\\" + token + L"_here.exe"));
    // A broken entry of a category that is not chosen (help files) is not looked for.
    const std::wstring helpName = token + L".hlp";
    // The Help value holds a folder. Since only categories 4 and 7 are searched, this entry must
    // never be looked at.
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, kHelp, helpName, dir.path()));
    // The destructor runs at scope exit, including an early return from a failed ASSERT, and
    // removes every key and value the test planted.
    struct Cleanup {
        std::wstring appKey, okKey, fontName, helpName;
        ~Cleanup() {
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, appKey);
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, okKey);
            pv::RegDeleteValue(HKEY_LOCAL_MACHINE, kFonts, fontName);
            pv::RegDeleteValue(HKEY_LOCAL_MACHINE, kHelp, helpName);
        }
    } cleanup{appKey, okKey, fontName, helpName};
    // The sets taken before the run let the one new set be found afterwards by difference.
    const std::vector<std::wstring> setsBefore = SetsIn(ProgramDir() + L"\\Backups");
    const std::wstring record = dir.path() + L"\\record.txt";

    PageHost host;
    // Passes "4,7" as the categories, as if Fonts and Application paths were the only ones ticked
    // in the Options window.
    ASSERT_NE(host.Start(record, L"4,7"), nullptr);
    // The page must begin its search without a click within 10 s, and then finish it within 120 s.
    ASSERT_TRUE(host.WaitSearchedByItself(10000)) << "the page did not start its search by itself";
    ASSERT_TRUE(host.WaitIdle(120000));

    // The summary: a row for each chosen category that has results, and for no other.
    const std::vector<std::wstring> summary = host.Rows(L"Zusammenfassung");
    // Every summary row has to belong to Navi4 or Navi7, and each of the two must have at least
    // one row.
    ASSERT_FALSE(summary.empty());
    bool fonts = false, paths = false;
    for (const auto& row : summary) {
        fonts |= Contains(row, L"BrioUnicodeSTButton_Navi4") && Contains(row, L"Fonts");
        paths |= Contains(row, L"BrioUnicodeSTButton_Navi7") && Contains(row, L"Application paths");
        EXPECT_TRUE(Contains(row, L"BrioUnicodeSTButton_Navi4") || Contains(row, L"BrioUnicodeSTButton_Navi7"))
            << pv::ToUtf8(row);
    }
    EXPECT_TRUE(fonts && paths);
    // The count stays 0 even though a broken Help entry was planted, because that category was not
    // searched.
    EXPECT_EQ(host.Text(L"BrioUnicodeSTButton_Navi6"), L"Help files (0)");
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\rc_summary.png"));

    // The user opens the whole list, unchecks everything, narrows it to the planted entries and
    // checks those.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioUnicodeSTButton_Navi0")));
    // Clicking Navi0 must show the full result tree.
    ASSERT_TRUE(::IsWindowVisible(host.Control(L"VirtualDrawTree_RC")));
    const int found = _wtoi(host.Text(L"Label_RC_Result_Found").c_str());
    // At least the two planted broken entries must have been found; other broken entries on the
    // machine may add to the count.
    ASSERT_GE(found, 2);
    // Everything is unchecked first, so that after filtering only the planted entries end up
    // checked.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_SelectNone")));
    EXPECT_EQ(host.Text(L"Label_RC_Result_Selected"), L"0");
    EXPECT_FALSE(host.Enabled(L"BrioButton_Delete"));
    ASSERT_TRUE(pvdriver::Type(host.Control(L"CurvyEdit_Filter"), token));
    std::vector<std::wstring> rows;
    // Waits up to 2 s for the filter to leave exactly the App Paths key and the font value. The ok
    // entry is not among the results.
    for (int i = 0; i < 40; ++i, ::Sleep(50))
        if ((rows = host.Rows()).size() == 2) break;
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_TRUE(pv::StartsWith(r, L"[ ] ")) << pv::ToUtf8(r);
    EXPECT_EQ(host.Text(L"Label_RC_Result_Visible"), L"2");
    // Filtering changes the Visible count but not the Found count.
    EXPECT_EQ(_wtoi(host.Text(L"Label_RC_Result_Found").c_str()), found);
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_SelectAll")));
    // After Select All on the filtered list, the Selected count reads 2, the number of visible
    // rows.
    EXPECT_EQ(host.Text(L"Label_RC_Result_Selected"), L"2");
    EXPECT_TRUE(host.Enabled(L"BrioButton_Delete"));
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\rc_list.png"));

    // The report lists every result, ours among them.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Report")));
    std::string report;
    // The report is written into the program folder and read here as ANSI text.
    ASSERT_TRUE(pv::ReadFileBytes(ProgramDir() + L"\\RC_export.txt", report));
    const std::wstring reportText = pv::FromAnsi(report);
    EXPECT_TRUE(pv::StartsWith(reportText, L"Report created: "));
    // The report counts every result, not just the filtered ones, and its first entry, #0001,
    // follows a blank line.
    EXPECT_TRUE(Contains(reportText, L"\r\nEntries found: " + std::to_wstring(found) + L"\r\n\r\n#0001 "));
    EXPECT_TRUE(Contains(reportText, L" Delete key HKEY_LOCAL_MACHINE\\" + appKey + L">"));
    EXPECT_TRUE(Contains(reportText, L" Delete value \"" + fontName + L"\" in HKEY_LOCAL_MACHINE\\" + kFonts + L">"));
    std::string recorded;
    pv::ReadFileBytes(record, recorded);
    // The report click also leaves an OPEN line in the record.
    EXPECT_TRUE(Contains(pv::FromUtf8(recorded), L"OPEN\t"));

    // Delete: the two checked entries go, nothing else; the status says so.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Delete")));
    // Waits up to 30 s for the delete to finish, then up to 2 s more for the status to show the
    // bold count of 2.
    ASSERT_TRUE(host.WaitIdle(30000));
    std::wstring status;
    for (int i = 0; i < 40; ++i, ::Sleep(50))
        if (Contains(status = host.Text(L"HTMLabel_Status"), L"<b>2</b>")) break;
    EXPECT_TRUE(Contains(status, L"<b>2</b>")) << pv::ToUtf8(status);
    EXPECT_FALSE(Contains(status, L"#C00000")) << pv::ToUtf8(status);  // no failures reported
    EXPECT_FALSE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, appKey));
    EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, kFonts, fontName));
    EXPECT_TRUE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, okKey));
    // The Found count drops by exactly the two deleted entries, and the filter still hides every
    // other result.
    EXPECT_EQ(_wtoi(host.Text(L"Label_RC_Result_Found").c_str()), found - 2);
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\rc_deleted.png"));

    // One new backup set, described as the Registry Optimizer's, and importing it restores both.
    std::vector<std::wstring> setsAfter = SetsIn(ProgramDir() + L"\\Backups");
    std::vector<std::wstring> added;
    // Both listings are sorted, which set_difference requires. The one path left over is the set
    // this deletion wrote.
    std::set_difference(setsAfter.begin(), setsAfter.end(), setsBefore.begin(), setsBefore.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    // The .ini sits beside the .reg under the same base name; the substr drops the four characters
    // of ".reg".
    const std::wstring ini = added[0].substr(0, added[0].size() - 4) + L".ini";
    std::string info;
    ASSERT_TRUE(pv::ReadFileBytes(ini, info));
    std::wstring infoText;
    // A leading FF FE is the UTF-16 little-endian byte order mark, so the rest is read as wide
    // characters; anything else is read as ANSI.
    if (info.size() >= 2 && static_cast<unsigned char>(info[0]) == 0xFF && static_cast<unsigned char>(info[1]) == 0xFE)
        infoText.assign(reinterpret_cast<const wchar_t*>(info.data() + 2), (info.size() - 2) / 2);
    else
        infoText = pv::FromAnsi(info);
    // The description names the Registry Optimizer's deletions and a count of 2.
    EXPECT_TRUE(Contains(infoText, L"RC_DELETED")) << pv::ToUtf8(infoText);
    EXPECT_TRUE(Contains(infoText, L"=2")) << pv::ToUtf8(infoText);
    // The Backups page lists the set and restores it: both entries come back.
    const std::wstring sets = dir.path() + L"\\sets";
    ::CreateDirectoryW(sets.c_str(), nullptr);
    // setName keeps its leading backslash, so appending it to sets gives a full path.
    const std::wstring setName = added[0].substr(added[0].find_last_of(L'\\'));
    // The set and its .ini are copied into a folder of their own, so the Backups page lists this
    // set and nothing else.
    ASSERT_TRUE(::CopyFileW(added[0].c_str(), (sets + setName).c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(ini.c_str(), (sets + setName.substr(0, setName.size() - 4) + L".ini").c_str(), FALSE));
    // The optimizer's host is stopped before the Backups page is started in a second host.
    host.Stop();
    pvdriver::HostProcess backups;
    ASSERT_NE(backups.Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_MainNavi_Backups --lang en-us --backups \"" +
                                sets + L"\"",
                            L"TForm_PageHost"),
              nullptr);
    HWND list = backups.Control(L"VirtualTree_Backups");
    // Waits up to 3 s for the single set to be listed.
    for (int i = 0; i < 60 && pvdriver::ReadRows(list).size() != 1; ++i) ::Sleep(50);
    ASSERT_EQ(pvdriver::ReadRows(list).size(), 1u);
    ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 10));
    ::SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(200, 10));
    HWND restore = backups.Control(L"BrioButton_Restore");
    // Restore becomes enabled only once a row is selected, which the simulated click above does.
    ASSERT_TRUE(::IsWindowEnabled(restore));
    // The click on Restore runs on its own thread, so the main thread stays free to answer the two
    // dialogs the restore shows.
    std::thread clicker([restore] { pvdriver::Click(restore); });
    // The first dialog is answered with Button_Ja and the second with Button_Ok. Each is awaited
    // for up to 10 s, and then the test waits up to 5 s for it to close; otherwise the same dialog
    // would be found again for the next button.
    for (const wchar_t* button : {L"Button_Ja", L"Button_Ok"}) {
        HWND dialog = nullptr;
        for (int i = 0; i < 200 && !dialog; ++i, ::Sleep(50)) dialog = pvdriver::FindTopWindow(L"TForm_YesNo", backups.Pid(), 0);
        ASSERT_NE(dialog, nullptr) << pv::ToUtf8(button);
        pvdriver::Click(pvdriver::FindControl(dialog, button, 2000));
        for (int i = 0; i < 100 && ::IsWindow(dialog) && ::IsWindowVisible(dialog); ++i) ::Sleep(50);
    }
    // The thread is joined before the registry is checked, so the restore has finished.
    clicker.join();
    // The key's default and Path values and the font value must all be back with their original
    // data.
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, appKey, L""), gone);
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, appKey, L"Path"), dir.path());
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, kFonts, fontName), fontFile);
    backups.Stop();
    ::DeleteFileW(added[0].c_str());
    ::DeleteFileW(ini.c_str());
}

TEST(RegistryOptimizerPage, TheWindowAnswersDuringTheSearchAndStopEndsIt) {
    pv::DetectEnvironment();
    pvtest::ScratchDir dir(L"rcstop");
    PageHost host;
    ASSERT_NE(host.Start(dir.path() + L"\\record.txt"), nullptr);
    // WaitStarted only waits for the search to begin, so the checks below run while the search is
    // still going.
    ASSERT_TRUE(host.WaitStarted(10000));
    // While the checks run, the window answers at once and shows its progress.
    DWORD_PTR answer = 0;
    const ULONGLONG before = ::GetTickCount64();
    // WM_NULL is sent with a 2 s timeout and SMTO_ABORTIFHUNG; a zero result means a timeout or a
    // hung window. A reply in under 500 ms shows the window's thread is not held up by the search.
    ASSERT_NE(::SendMessageTimeoutW(host.Top(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer), 0);
    EXPECT_LT(::GetTickCount64() - before, 500u);
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"ProgressBar_RC")));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Delete"));
    // Times the span from the Stop click until the page is idle, which must stay under 5 s.
    const ULONGLONG stopAt = ::GetTickCount64();
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Stop")));
    ASSERT_TRUE(host.WaitIdle(10000));
    const ULONGLONG took = ::GetTickCount64() - stopAt;
    std::printf("stop to idle: %llu ms\n", static_cast<unsigned long long>(took));
    EXPECT_LT(took, 5000u);
    // Once the page is idle, the progress bar is hidden again.
    EXPECT_FALSE(::IsWindowVisible(host.Control(L"ProgressBar_RC")));
}

TEST(RegistryOptimizerPage, AnEntryMadeAnExceptionLeavesTheListAndStaysAwayFromTheNextSearch) {
    pv::DetectEnvironment();
    pvtest::ScratchDir dir(L"rcexc");
    const std::wstring token = pvtest::UniqueName(L"rcexc");
    const std::wstring appKey = kAppPaths + L"\\" + token + L".exe";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, appKey, L"", dir.path() + L"\\" + token + L".exe"));
    // The exceptions file is shared, so its bytes are saved first. Cleanup writes them back, or
    // deletes the file when there was none before.
    const std::wstring exceptions = ProgramDir() + L"\\data\\rc_exceptions.txt";
    std::string before;
    const bool hadExceptions = pv::ReadFileBytes(exceptions, before);
    struct Cleanup {
        std::wstring appKey, exceptions;
        bool had;
        std::string before;
        ~Cleanup() {
            pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, appKey);
            if (had) pv::WriteFileAtomic(exceptions, before);
            else ::DeleteFileW(exceptions.c_str());
        }
    } cleanup{appKey, exceptions, hadExceptions, before};
    const std::wstring record = dir.path() + L"\\record.txt";
    PageHost host;
    // Only category 7 is searched, so the planted entry is the one row the token filter leaves.
    ASSERT_NE(host.Start(record, L"7"), nullptr);
    ASSERT_TRUE(host.WaitSearchedByItself(10000));
    ASSERT_TRUE(host.WaitIdle(60000));
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioUnicodeSTButton_Navi0")));
    ASSERT_TRUE(pvdriver::Type(host.Control(L"CurvyEdit_Filter"), token));
    std::vector<std::wstring> rows;
    for (int i = 0; i < 40; ++i, ::Sleep(50))
        if ((rows = host.Rows()).size() == 1) break;
    ASSERT_EQ(rows.size(), 1u);
    const int found = _wtoi(host.Text(L"Label_RC_Result_Found").c_str());

    // A right click on the row, and the menu's third entry.
    HWND tree = host.Control(L"VirtualDrawTree_RC");
    ::PostMessageW(tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(100, 24 + 18));
    HWND menu = nullptr;
    // "#32768" is the system window class of popup menus. The loop waits up to 5 s for one owned
    // by the host.
    for (int i = 0; i < 100 && !menu; ++i, ::Sleep(50)) menu = pvdriver::FindTopWindow(L"#32768", host.Pid(), 0);
    ASSERT_NE(menu, nullptr) << "no menu";
    for (WPARAM key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) {
        ::PostMessageW(tree, WM_KEYDOWN, key, 0);
        ::Sleep(50);
    }
    std::string recorded;
    // Waits up to 5 s for a CONFIRM line. The read is checked too, because the record file may not
    // exist yet.
    for (int i = 0; i < 100; ++i, ::Sleep(50))
        if (pv::ReadFileBytes(record, recorded) && recorded.find("CONFIRM\t") != std::string::npos) break;
    // The confirmation names one entry, in bold.
    EXPECT_NE(recorded.find("<b>1</b>"), std::string::npos) << recorded;
    for (int i = 0; i < 40 && !host.Rows().empty(); ++i) ::Sleep(50);
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_EQ(_wtoi(host.Text(L"Label_RC_Result_Found").c_str()), found - 1);
    std::string saved;
    // The exception is stored as CRLF lines: a "1" line, the root, the key, then a blank line.
    ASSERT_TRUE(pv::ReadFileBytes(exceptions, saved));
    EXPECT_NE(pv::FromAnsi(saved).find(L"1\r\nHKEY_LOCAL_MACHINE\r\n" + appKey + L"\r\n\r\n"), std::wstring::npos)
        << saved;

    // The next search does not bring it back; the entry itself is still there.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Search")));
    // A new search must not bring the exception back, so the Found count stays one lower.
    ASSERT_TRUE(host.WaitIdle(60000));
    ::Sleep(200);
    EXPECT_EQ(_wtoi(host.Text(L"Label_RC_Result_Found").c_str()), found - 1);
    EXPECT_TRUE(host.Rows().empty());
    // Making an entry an exception only hides it; the key itself stays in the registry.
    EXPECT_TRUE(pv::RegKeyExists(HKEY_LOCAL_MACHINE, appKey));
}

}  // namespace
