// The Internet Cleaner on a planted user profile: browser folders with caches, sessions and
// history files, and real SQLite databases for the cookies and the visit history, some of them
// left as a browser that was ended leaves them (an uncheckpointed WAL, a hot journal).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cleaners/internet_cleaner.h"
#include "cleaners/sqlite_database.h"
#include "cleaners/tests/sqlite_test_support.h"
#include <shlobj.h>
#include <wininet.h>

#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;
using namespace pv::sqlite;

namespace {

// The cleaner takes its program folder from here, the same folder the page tests use.
std::wstring ProgramFolder() { return pvtest::ExeFolder() + L"\\..\\Purvane"; }

// The default mode only opens an existing file. Planting passes ReadWriteCreate to make a new one.
std::unique_ptr<TDatabase> Db(const std::wstring& path, TDatabase::Mode mode = TDatabase::Mode::ReadWrite) {
    return pvtest::OpenDb(path, mode);
}

// A failed ASSERT in this void helper ends only the helper. The planting functions are therefore
// wrapped in ASSERT_NO_FATAL_FAILURE so that the test stops too.
void Exec(TDatabase& db, const std::string& sql) {
    const Outcome o = db.Execute(sql);
    ASSERT_TRUE(o.Ok()) << sql << ": " << o.message;
}

int64_t Count(const std::wstring& path, const std::string& what) { return pvtest::CountRows(path, what); }
std::string Integrity(const std::wstring& path) { return pvtest::IntegrityOf(path); }

// A user's profile with two browsers.
class PlantedProfile {
public:
    // All paths lie under a scratch folder shaped like Users\bob. roaming and local end in a
    // backslash, so names are appended to them directly.
    PlantedProfile() : dir_(L"icprofile") {
        roaming = dir_ / L"Users\\bob\\AppData\\Roaming\\";
        local = dir_ / L"Users\\bob\\AppData\\Local\\";
        chrome = local + L"Google\\Chrome\\User Data\\Default";
        firefox = roaming + L"Mozilla\\Firefox\\Profiles\\abcd.default";
    }
    // Writes thirteen files of 1000 bytes and stops at the first failed write. Preferences,
    // prefs.js and formhistory.sqlite are planted alongside the traces so the tests can check what
    // stays.
    bool Plant() {
        const std::string data(1000, 'c');
        for (const std::wstring& f :
             {chrome + L"\\Cache\\Cache_Data\\data_0", chrome + L"\\Cache\\Cache_Data\\f_000001", chrome + L"\\Code Cache\\js\\index",
              chrome + L"\\History", chrome + L"\\Visited Links", chrome + L"\\Current Session", chrome + L"\\Sessions\\Tabs_1",
              chrome + L"\\Preferences", firefox + L"\\sessionstore-backups\\recovery.jsonlz4",
              firefox + L"\\thumbnails\\a.png", local + L"Mozilla\\Firefox\\Profiles\\abcd.default\\cache2\\entries\\E1",
              firefox + L"\\prefs.js", firefox + L"\\formhistory.sqlite"})
            if (!Write(f, data)) return false;
        return true;
    }
    bool Write(const std::wstring& path, const std::string& data) {
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
        return WriteFileAtomic(path, data);
    }
    // processRunning answers from a copy of the given set of exe names. The default empty set
    // means no browser runs.
    InternetCleanerPlaces Places(std::set<std::wstring> running = {}) const {
        InternetCleanerPlaces p;
        p.roaming = roaming;
        p.local = local;
        p.programFolder = ProgramFolder();
        p.processRunning = [running](const std::wstring& exe) { return running.count(exe) > 0; };
        return p;
    }
    std::wstring roaming, local, chrome, firefox;

private:
    pvtest::ScratchDir dir_;
};

// Chrome's cookie table as the browser makes it, with three hosts.
void PlantChromeCookies(const std::wstring& path) {
    auto db = Db(path, TDatabase::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    Exec(*db, "CREATE TABLE cookies (creation_utc INTEGER NOT NULL, host_key TEXT NOT NULL, name TEXT NOT NULL, "
              "value TEXT NOT NULL, UNIQUE (host_key, name))");
    Exec(*db, "INSERT INTO cookies VALUES (13300000000000001, '.tracker.example', 'id', 'x'), "
              "(13300000000000002, 'bank.example', 'session', 'y'), (13300000000000003, '.www.bank.example', 'pref', 'z'), "
              "(13300000000000004, 'o''brien.example', 'q', 'w')");
}

// Firefox's cookies and visits; the visits' last rows only in a WAL file that was never folded in.
void PlantFirefox(const std::wstring& profile) {
    {
        auto db = Db(profile + L"\\cookies.sqlite", TDatabase::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        Exec(*db, "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, host TEXT, name TEXT, value TEXT)");
        Exec(*db, "INSERT INTO moz_cookies (host, name, value) VALUES ('.ads.example', 'a', '1'), ('bank.example', 'b', '2')");
    }
    const std::wstring live = profile + L"\\live-places.sqlite";
    auto db = Db(live, TDatabase::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    Exec(*db, "PRAGMA journal_mode=WAL");
    // With automatic checkpoints off, every row written after the switch to WAL stays in the -wal
    // file.
    Exec(*db, "PRAGMA wal_autocheckpoint=0");
    Exec(*db, "CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT)");
    Exec(*db, "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, place_id INTEGER)");
    Exec(*db, "INSERT INTO moz_places (url) VALUES ('https://a.example/'), ('https://b.example/')");
    Exec(*db, "INSERT INTO moz_historyvisits (place_id) VALUES (1), (2), (2)");
    // The browser was ended here: the database and its WAL as they lie on the disk.
    ASSERT_TRUE(::CopyFileW(live.c_str(), (profile + L"\\places.sqlite").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((live + L"-wal").c_str(), (profile + L"\\places.sqlite-wal").c_str(), FALSE));
}

// Nodes with a path are listed by the part after under; std::min keeps substr valid when a path is
// shorter than that prefix. Nodes without a path, such as cookie rows, appear as Display @
// Location.
std::set<std::wstring> Listed(const TICTree& tree, const std::wstring& under) {
    std::set<std::wstring> out;
    for (const auto& n : tree)
        out.insert(n.FullPath.empty() ? n.Display + L" @ " + n.Location : n.FullPath.substr(std::min(n.FullPath.size(), under.size())));
    return out;
}

}  // namespace

TEST(InternetCleaner, FindsEachBrowsersTracesAndKeepsSafeCookies) {
    PlantedProfile p;
    ASSERT_TRUE(p.Plant());
    ASSERT_NO_FATAL_FAILURE(PlantChromeCookies(p.chrome + L"\\Network\\Cookies"));
    ASSERT_NO_FATAL_FAILURE(PlantFirefox(p.firefox));
    TInternetCleaner ic(p.Places());
    ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts({u"bank.example"});
    ic.HistoryEntriesText = L"History entries";
    TICTree tree;
    // Three cache items: data_0, f_000001 and Code Cache\js\index. History gives History and
    // Visited Links, and the session search gives Current Session and Sessions\Tabs_1. Preferences
    // is never listed.
    EXPECT_EQ(ic.Search_Cache(tree, bt_Chrome), 3);
    EXPECT_EQ(ic.Search_History(tree, bt_Chrome), 2);
    EXPECT_EQ(ic.SEARCH_Chrome_SessionFiles(tree), 2);
    const std::set<std::wstring> chrome = Listed(tree, p.chrome);
    EXPECT_EQ(chrome, (std::set<std::wstring>{L"\\Cache\\Cache_Data\\data_0", L"\\Cache\\Cache_Data\\f_000001",
                                              L"\\Code Cache\\js\\index", L"\\History", L"\\Visited Links",
                                              L"\\Current Session", L"\\Sessions\\Tabs_1"}));
    tree.clear();
    // Safe: bank.example itself and, through its www entry rule, not www.bank.example.
    EXPECT_EQ(ic.Search_Cookies(tree, bt_Chrome), 3);
    std::set<std::wstring> hosts;
    // host, name and value lengths and 21
    const std::map<std::wstring, int32_t> sizes = {{L"tracker.example", 15 + 2 + 1 + 21}, {L"www.bank.example", 16 + 4 + 1 + 21},
                                                   {L"o'brien.example", 15 + 1 + 1 + 21}};
    for (const auto& n : tree) {
        hosts.insert(n.Location);
        EXPECT_EQ(n.RowKey, n.Display);
        EXPECT_EQ(n.Typ, kIcCookie);
        EXPECT_EQ(n.DatabaseFile, p.chrome + L"\\Network\\Cookies");
        if (sizes.count(n.Location)) EXPECT_EQ(n.Size, sizes.at(n.Location)) << ToUtf8(n.Location);
    }
    EXPECT_EQ(hosts, (std::set<std::wstring>{L"tracker.example", L"www.bank.example", L"o'brien.example"}));
    tree.clear();
    // Firefox has two cookies; bank.example is safe, which leaves ads.example without its leading
    // dot.
    EXPECT_EQ(ic.Search_Cookies(tree, bt_FireFox), 1);
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(tree[0].Location, L"ads.example");
    tree.clear();
    // The visits are one node that counts the rows, the WAL's among them.
    EXPECT_EQ(ic.Search_History(tree, bt_FireFox), 2);
    const auto visits = std::find_if(tree.begin(), tree.end(), [](const TTreeData_IC& n) { return !n.DatabaseFile.empty(); });
    ASSERT_NE(visits, tree.end());
    // The count in the Location is built from HistoryEntriesText set above.
    EXPECT_EQ(visits->Location, L"3 History entries (places.sqlite)");
    // gtest builds the message only on failure, so front() is called only when Problems is not
    // empty.
    EXPECT_TRUE(ic.Problems.empty()) << ToUtf8(ic.Problems.front());
}

TEST(InternetCleaner, DeletesRowsAndFilesAndNeverLosesAKeptDatabasesWal) {
    PlantedProfile p;
    ASSERT_TRUE(p.Plant());
    const std::wstring cookies = p.chrome + L"\\Network\\Cookies";
    ASSERT_NO_FATAL_FAILURE(PlantChromeCookies(cookies));
    ASSERT_NO_FATAL_FAILURE(PlantFirefox(p.firefox));
    TInternetCleaner ic(p.Places());
    ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts({u"bank.example"});
    TICTree tree;
    ic.Search_Cache(tree, bt_Chrome);
    ic.Search_Cookies(tree, bt_Chrome);
    ic.Search_Cookies(tree, bt_FireFox);
    // The form data lists places.sqlite-wal; places.sqlite itself is kept. (Its visits are not
    // searched here: that search opens the database and so folds the WAL in at once.)
    ic.Search_FireFox_FormHistory(tree);
    ASSERT_TRUE(std::any_of(tree.begin(), tree.end(), [](const TTreeData_IC& n) { return EndsWithI(n.FullPath, L"places.sqlite-wal"); }));
    // The user keeps one cookie.
    for (auto& n : tree)
        if (n.Location == L"o'brien.example") n.Checked = false;

    const int deleted = ic.DeleteAll(tree);
    EXPECT_GT(deleted, 0);
    // The safe bank.example and the one the user kept stay.
    EXPECT_EQ(Count(cookies, "cookies"), 2);
    EXPECT_EQ(Count(cookies, "cookies WHERE host_key IN ('bank.example', 'o''brien.example')"), 2);
    EXPECT_EQ(Count(p.firefox + L"\\cookies.sqlite", "moz_cookies"), 1);
    // What only the WAL held survived: it was folded in, not deleted.
    EXPECT_EQ(Count(p.firefox + L"\\places.sqlite", "moz_historyvisits"), 3);
    EXPECT_EQ(Count(p.firefox + L"\\places.sqlite", "moz_places"), 2);
    EXPECT_FALSE(pvtest::FileThere(p.firefox + L"\\places.sqlite-wal"));
    for (const std::wstring& db : {cookies, p.firefox + L"\\cookies.sqlite", p.firefox + L"\\places.sqlite"})
        EXPECT_EQ(Integrity(db), "ok") << ToUtf8(db);
    EXPECT_FALSE(pvtest::FileThere(p.chrome + L"\\Cache\\Cache_Data\\data_0"));
    // Preferences was never listed, so it must still be there.
    EXPECT_TRUE(pvtest::FileThere(p.chrome + L"\\Preferences"));
    // Every checked database row is marked Deleted, and the statistic counts exactly those rows.
    int rows = 0;
    for (const auto& n : tree) {
        if (!n.DatabaseFile.empty() && n.Checked) {
            EXPECT_TRUE(n.Deleted) << ToUtf8(n.Display);
            ++rows;
        }
        if (!n.Checked) EXPECT_FALSE(n.Deleted);
    }
    EXPECT_EQ(static_cast<int>(ic.Stat_DeletedDBEntries), rows);
}

TEST(InternetCleaner, AHeldDatabaseCountsNothingAndIsReported) {
    PlantedProfile p;
    ASSERT_TRUE(p.Plant());
    const std::wstring cookies = p.chrome + L"\\Network\\Cookies";
    ASSERT_NO_FATAL_FAILURE(PlantChromeCookies(cookies));
    TInternetCleaner ic(p.Places());
    TICTree tree;
    // No safe list is set here, so all four cookies are listed.
    ASSERT_EQ(ic.Search_Cookies(tree, bt_Chrome), 4);
    // The browser's own connection holds the file while the rows are deleted.
    auto holder = Db(cookies);
    ASSERT_TRUE(holder);
    // The exclusive transaction with a pending write keeps the file locked until COMMIT, so the
    // cleaner cannot delete anything.
    Exec(*holder, "BEGIN EXCLUSIVE");
    Exec(*holder, "UPDATE cookies SET value = value");
    // It deletes nothing, counts nothing, marks no node, and reports a problem that names the
    // Cookies file.
    EXPECT_EQ(ic.Delete_Chrome_Cookies(tree), 0);
    EXPECT_EQ(ic.Stat_DeletedDBEntries, 0u);
    for (const auto& n : tree) EXPECT_FALSE(n.Deleted);
    ASSERT_FALSE(ic.Problems.empty());
    EXPECT_NE(ic.Problems.front().find(L"Cookies"), std::wstring::npos) << ToUtf8(ic.Problems.front());
    Exec(*holder, "COMMIT");
    holder.reset();
    // After the holder commits, all four rows are still there.
    EXPECT_EQ(Count(cookies, "cookies"), 4);
}

TEST(InternetCleaner, ARunningBrowserIsNeitherSearchedNorCleaned) {
    PlantedProfile p;
    ASSERT_TRUE(p.Plant());
    ASSERT_NO_FATAL_FAILURE(PlantFirefox(p.firefox));
    ASSERT_NO_FATAL_FAILURE(PlantChromeCookies(p.chrome + L"\\Network\\Cookies"));
    TICTree tree;
    {
        TInternetCleaner idle(p.Places());
        idle.Search_Cookies(tree, bt_FireFox);
        idle.SEARCH_FireFox_Other(tree);
        idle.Search_Cookies(tree, bt_Chrome);
        idle.Search_Cache(tree, bt_Chrome);
    }
    // Two Firefox cookies, one other Firefox item, four Chrome cookies (no safe list) and three
    // Chrome cache files.
    ASSERT_EQ(tree.size(), 2u + 1 + 4 + 3);
    TInternetCleaner ic(p.Places({L"firefox.exe", L"chrome.exe"}));
    EXPECT_TRUE(ic.is_Browser_running(bt_FireFox));
    EXPECT_FALSE(ic.is_Browser_running(bt_ie));
    TICTree none;
    // Each search returns 0 and adds no node while its browser runs.
    EXPECT_EQ(ic.Search_Cookies(none, bt_FireFox) + ic.Search_History(none, bt_FireFox) + ic.Search_Cache(none, bt_Chrome), 0);
    EXPECT_TRUE(none.empty());
    // The running check applies at deletion too: the tree built earlier loses nothing.
    EXPECT_EQ(ic.DeleteAll(tree), 0);
    EXPECT_TRUE(pvtest::FileThere(p.firefox + L"\\sessionstore-backups\\recovery.jsonlz4"));
    EXPECT_TRUE(pvtest::FileThere(p.chrome + L"\\Cache\\Cache_Data\\data_0"));
    EXPECT_EQ(Count(p.firefox + L"\\cookies.sqlite", "moz_cookies"), 2);
    EXPECT_EQ(Count(p.chrome + L"\\Network\\Cookies", "cookies"), 4);
}

TEST(InternetCleaner, AKeptDatabasesHotJournalIsRolledBackNotDeleted) {
    PlantedProfile p;
    ASSERT_TRUE(p.Plant());
    const std::wstring userData = p.local + L"Google\\Chrome\\User Data";
    // The kept database is named like a Chrome cookie file under User Data, so the Chrome cache
    // search lists its journal.
    const std::wstring live = userData + L"\\live", kept = userData + L"\\Safe Browsing Cookies";
    {
        auto db = Db(live, TDatabase::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        Exec(*db, "CREATE TABLE cookies (host_key TEXT, value TEXT)");
        // 2000 rows with 200-character keys span many pages. With a cache of one page, the
        // uncommitted update spills to the file, so the copies hold half-changed pages together
        // with a hot journal.
        Exec(*db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                  "INSERT INTO cookies SELECT printf('%0200d', i), 'v' FROM n");
        Exec(*db, "PRAGMA cache_size=1");
        Exec(*db, "BEGIN");
        Exec(*db, "UPDATE cookies SET value = 'half-made'");
        ASSERT_TRUE(::CopyFileW(live.c_str(), kept.c_str(), FALSE));
        ASSERT_TRUE(::CopyFileW((live + L"-journal").c_str(), (kept + L"-journal").c_str(), FALSE));
        // Rolling back leaves the live file consistent. It is then deleted, so only the copy with
        // the hot journal remains.
        Exec(*db, "ROLLBACK");
    }
    ::DeleteFileW(live.c_str());
    TInternetCleaner ic(p.Places());
    TICTree tree;
    ic.Search_Cache(tree, bt_Chrome);
    ASSERT_TRUE(std::any_of(tree.begin(), tree.end(), [](const TTreeData_IC& n) { return EndsWithI(n.FullPath, L"Cookies-journal"); }));
    ic.Delete(tree);
    // The library rolled the journal back when the database was opened and removed it itself.
    EXPECT_EQ(Count(kept, "cookies WHERE value = 'half-made'"), 0);
    // All 2000 rows are present and none carries the half-made value.
    EXPECT_EQ(Count(kept, "cookies"), 2000);
    EXPECT_EQ(Integrity(kept), "ok");
}

TEST(InternetCleaner, InternetExplorersCookieAndVisitEntriesExceptSafeOnesAreListedAndDeleted) {
    // Entries of the system's URL cache as Internet Explorer writes them.
    struct Entry {
        const wchar_t* url;
        DWORD type;
    } const entries[] = {
        {L"Cookie:pvtest@tracker.example/", COOKIE_CACHE_ENTRY},
        {L"Cookie:pvtest@bank.example/", COOKIE_CACHE_ENTRY},
        {L"Visited: pvtest@http://visited.example/page.html", URLHISTORY_CACHE_ENTRY},
    };
    for (const Entry& e : entries) {
        wchar_t file[MAX_PATH] = L"";
        // This creates an entry in the system's URL cache with an expected size of 16 and the
        // extension txt, and writes its local file name into file.
        ASSERT_TRUE(::CreateUrlCacheEntryW(e.url, 16, L"txt", file, 0)) << ::GetLastError();
        {
            HANDLE h = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD n = 0;
            ::WriteFile(h, "cookie=1\n", 9, &n, nullptr);
            ::CloseHandle(h);
        }
        // Zero times for expiry and last change, then the entry is committed with the cookie or
        // history type.
        FILETIME zero{};
        ASSERT_TRUE(::CommitUrlCacheEntryW(e.url, file, zero, zero, e.type, nullptr, 0, nullptr, nullptr)) << ::GetLastError();
    }
    // The profile is not planted. Only its Places are needed, because these entries live in the
    // system's URL cache.
    PlantedProfile p;
    TInternetCleaner ic(p.Places());
    ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts({u"bank.example"});
    TICTree tree;
    ic.Search_Cookies(tree, bt_ie);
    ic.Search_History(tree, bt_ie);
    std::set<std::wstring> urls;
    for (const auto& n : tree) urls.insert(n.URL);
    EXPECT_TRUE(urls.count(L"Cookie:pvtest@tracker.example/"));
    EXPECT_FALSE(urls.count(L"Cookie:pvtest@bank.example/"));
    EXPECT_TRUE(urls.count(L"Visited: pvtest@http://visited.example/page.html"));
    for (const auto& n : tree)
        if (n.URL == L"Visited: pvtest@http://visited.example/page.html") {
            EXPECT_EQ(n.Typ, kIcHistory);
            // A visit shows the last segment of its URL.
            EXPECT_EQ(n.Display, L"page.html");
        }
    ic.DeleteAll(tree);
    for (const Entry& e : entries) {
        DWORD size = 0;
        ::GetUrlCacheEntryInfoW(e.url, nullptr, &size);
        // With no buffer, GetUrlCacheEntryInfoW fails with ERROR_INSUFFICIENT_BUFFER only for an
        // entry that still exists. Only the safe bank entry should remain.
        const bool there = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        EXPECT_EQ(there, std::wstring(e.url).find(L"bank") != std::wstring::npos) << ToUtf8(e.url);
        ::DeleteUrlCacheEntryW(e.url);
    }
}
