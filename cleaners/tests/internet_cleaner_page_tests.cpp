// The Internet Cleaner page as a user meets it: a page host searches by itself, the summary shows
// a row for the browser whose traces were planted, the user opens that browser's list and deletes
// what is checked; a running browser is asked to close first, and ended by force only when the
// user says so a second time.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cleaners/internet_cleaner.h"
#include "cleaners/sqlite_database.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "cleaners/tests/cleaner_page_host.h"
#include "cleaners/tests/sqlite_test_support.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// Test programs find the program folder next to their own folder. PlantedChrome passes it to
// CurrentUserPlaces, so the traces land in the local folder the cleaner resolves for the current
// user.
std::wstring ProgramDir() { return pvtest::ExeFolder() + L"\\..\\Purvane"; }

class PageHost : public pvtest::CleanerPageHost {
public:
    // Opens the page whose form class is TForm_IC. The record file collects what the page reports,
    // and extra carries command-line options such as the browser-ending choices. A null handle
    // means the page did not come up, and each test stops on it.
    HWND Start(const std::wstring& record, const std::wstring& extra = L"") { return StartPage(L"TForm_IC", record, extra); }
};

// A plain, case-sensitive substring test.
bool Contains(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }

// Chrome's traces in this prefix's user profile, removed again afterwards.
class PlantedChrome {
public:
    // Removes any Default folder left from an earlier run so it adds no rows. It then plants two
    // cache files, History, and a cookie table with two rows. That makes five items, which is
    // where the summary's "5 " and the filter's "Chrome (5)" come from.
    PlantedChrome() {
        const pv::InternetCleanerPlaces places = pv::CurrentUserPlaces(ProgramDir());
        userData_ = places.local + L"Google\\Chrome\\User Data";
        def_ = userData_ + L"\\Default";
        pvtest::RemoveTree(def_);
        // Write creates each file's parent folders itself. Network holds no planted file, so the
        // next line creates that folder by hand.
        for (const wchar_t* f : {L"\\Cache\\Cache_Data\\f_000001", L"\\Cache\\Cache_Data\\f_000002", L"\\History"}) Write(def_ + f);
        ::SHCreateDirectoryExW(nullptr, (def_ + L"\\Network").c_str(), nullptr);
        // The Network folder created just above must exist, because SQLite cannot create a
        // database file in a missing folder.
        auto db = pvtest::OpenDb(Cookies(), pv::sqlite::TDatabase::Mode::ReadWriteCreate);
        // ok_ becomes true only if the database opened and both statements succeeded. The && chain
        // skips the insert when the table could not be made.
        ok_ = db && db->Execute("CREATE TABLE cookies (creation_utc INTEGER, host_key TEXT, name TEXT, value TEXT)").Ok() &&
              db->Execute("INSERT INTO cookies VALUES (13300000000000007, '.tracker.example', 'id', 'x'), "
                          "(13300000000000008, 'ads.example', 'id', 'y')")
                  .Ok();
    }
    // Removes all of User Data, not just Default, so anything else placed beside the profile goes
    // too.
    ~PlantedChrome() { pvtest::RemoveTree(userData_); }
    bool Ok() const { return ok_; }
    std::wstring Cookies() const { return def_ + L"\\Network\\Cookies"; }
    std::wstring File(const wchar_t* rel) const { return def_ + rel; }
    // Counts the rows in the file afresh on every call, so it shows what the cleaner left on disk.
    int64_t CookieRows() const { return pvtest::CountRows(Cookies(), "cookies"); }

private:
    // Creates every folder up to the last backslash, then writes 2048 bytes of 'c'.
    static void Write(const std::wstring& path) {
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
        pv::WriteFileAtomic(path, std::string(2048, 'c'));
    }
    std::wstring userData_, def_;
    bool ok_ = false;
};

// A process named chrome.exe with a window.
class FakeChrome {
public:
    // Starts the helper chrome.exe from the test folder, adding the argument "stubborn" when
    // asked. It keeps only the process handle. WaitForInputIdle, for at most 5 s, gives the helper
    // time to make its window before a page looks for it. If CreateProcessW fails, process_ stays
    // null.
    explicit FakeChrome(bool stubborn) {
        std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\icbrowser\\chrome.exe\"" + (stubborn ? L" stubborn" : L"");
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ::CloseHandle(pi.hThread);
            process_ = pi.hProcess;
            ::WaitForInputIdle(process_, 5000);
        }
    }
    // Ends the helper by force if it was ever started, whether or not the page already ended it.
    ~FakeChrome() {
        if (!process_) return;
        ::TerminateProcess(process_, 0);
        ::CloseHandle(process_);
    }
    bool Started() const { return process_ != nullptr; }
    // A zero-timeout wait returns WAIT_TIMEOUT only while the process has not exited. A helper
    // that never started counts as not running.
    bool Running() const { return process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

private:
    HANDLE process_ = nullptr;
};

// Counts the rows whose text contains the given part, so a duplicate row shows up as 2 rather than
// passing.
int RowsMentioning(const std::vector<std::wstring>& rows, const std::wstring& text) {
    return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](const std::wstring& r) { return Contains(r, text); }));
}

}  // namespace

TEST(InternetCleanerPage, SearchesByItselfShowsChromeInTheSummaryAndDeletesWhatIsChecked) {
    PlantedChrome chrome;
    ASSERT_TRUE(chrome.Ok());
    pvtest::ScratchDir dir(L"icpage");
    const std::wstring record = dir.path() + L"\\record.txt";
    PageHost host;
    ASSERT_NE(host.Start(record), nullptr);
    // The page must begin searching without any click, within 10 s. Up to 120 s is then allowed
    // for that search to finish.
    ASSERT_TRUE(host.WaitSearchedByItself(10000)) << "the page did not start its search by itself";
    ASSERT_TRUE(host.WaitIdle(120000));

    // Rows of the summary control. Each Chrome row mentions the name of the button that opens
    // Chrome's list.
    const std::vector<std::wstring> summary = host.Rows(L"Zusammenfassung");
    ASSERT_EQ(RowsMentioning(summary, L"BrioUnicodeSTButton_Navi4"), 1) << "no Chrome row in the summary";
    // The trailing space keeps a count such as "50" from matching "5".
    for (const auto& row : summary)
        if (Contains(row, L"BrioUnicodeSTButton_Navi4")) EXPECT_TRUE(Contains(row, L"5 ")) << pv::ToUtf8(row);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    // The screenshot check is only an EXPECT, so a failed capture does not stop the test.
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\ic_summary.png"));

    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioUnicodeSTButton_Navi4")));
    const std::vector<std::wstring> rows = host.Rows(L"VirtualDrawTree_IC");
    // Five rows: the two cache files, History, and one per cookie host.
    EXPECT_EQ(rows.size(), 5u);
    EXPECT_EQ(RowsMentioning(rows, L"f_00000"), 2);
    EXPECT_EQ(RowsMentioning(rows, L"History"), 1);
    EXPECT_EQ(RowsMentioning(rows, L"tracker.example"), 1);
    EXPECT_EQ(RowsMentioning(rows, L"ads.example"), 1);
    EXPECT_TRUE(Contains(host.Text(L"ComboBox_IC_Filter_Browser"), L"Chrome (5)")) << pv::ToUtf8(host.Text(L"ComboBox_IC_Filter_Browser"));
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\ic_chrome_list.png"));

    // Nothing is unchecked before this, so every listed item is expected to go.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Delete")));
    ASSERT_TRUE(host.WaitIdle(60000));
    EXPECT_FALSE(pvtest::FileThere(chrome.File(L"\\Cache\\Cache_Data\\f_000001")));
    EXPECT_FALSE(pvtest::FileThere(chrome.File(L"\\History")));
    // Both cookie rows are removed from the table, while the database file itself stays.
    EXPECT_EQ(chrome.CookieRows(), 0);
    EXPECT_TRUE(Contains(host.Text(L"HTMLabel_Status"), L"deleted")) << pv::ToUtf8(host.Text(L"HTMLabel_Status"));
    // Deleted items leave the list, so fewer rows remain than before.
    EXPECT_TRUE(host.Rows(L"VirtualDrawTree_IC").size() < rows.size());
}

TEST(InternetCleanerPage, ARunningBrowserIsAskedToCloseAndEndedByForceOnlyWhenTheUserSaysSoAgain) {
    // stubborn makes the helper ignore the request to close. extra holds the page's options.
    // asksTwice expects a FORCE line in the record, stillRunning is the helper's state afterwards,
    // and chromeSearched is whether Chrome gets a summary row.
    struct Case {
        bool stubborn;
        const wchar_t* extra;
        bool asksTwice, stillRunning, chromeSearched;
    } const cases[] = {
        {false, L"--end-browser", false, false, true},                           // closes when asked
        {true, L"--end-browser --force no --close-wait 1500", true, true, false},  // stays; the user keeps it
        {true, L"--end-browser --force yes --close-wait 1500", true, false, true},  // stays; ended by force
    };
    // Each case plants a fresh profile and a fresh helper, so one case's leftovers cannot decide
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(pv::ToUtf8(c.extra));
        PlantedChrome chrome;
        ASSERT_TRUE(chrome.Ok());
        FakeChrome running(c.stubborn);
        ASSERT_TRUE(running.Started());
        pvtest::ScratchDir dir(L"icrun");
        const std::wstring record = dir.path() + L"\\record.txt";
        {
            PageHost host;
            ASSERT_NE(host.Start(record, c.extra), nullptr);
            ASSERT_TRUE(host.WaitSearchedByItself(10000));
            ASSERT_TRUE(host.WaitIdle(120000));
            const std::wstring said = pvtest::ReadUtf8File(record);
            // Every case records the RUNNING line. Only a helper that stayed after the first
            // request records a FORCE line.
            EXPECT_TRUE(Contains(said, L"RUNNING\t3")) << pv::ToUtf8(said);
            EXPECT_EQ(Contains(said, L"FORCE\t3"), c.asksTwice) << pv::ToUtf8(said);
            EXPECT_EQ(running.Running(), c.stillRunning);
            EXPECT_EQ(RowsMentioning(host.Rows(L"Zusammenfassung"), L"BrioUnicodeSTButton_Navi4"), c.chromeSearched ? 1 : 0);
        }
        // Nothing of a browser that still runs was deleted or searched.
        EXPECT_EQ(chrome.CookieRows(), 2);
    }
}
