// The Internet Cleaner on large browser databases, each against one bound DELETE of the same rows
// on a copy of the same file, both in this run:
//  1. a Firefox visit history of 100,000 rows: the engine's search and deletion (goal: at most
//     1.5 times the bare DELETE);
//  2. 100,000 cookies of which the safe-cookie list keeps one host: the engine's search (each
//     row read and tested) and deletion of the rest.
// Run: bench/run_bench.sh BUILD internet_cleaner [ROUNDS]   (default 3; the fastest round counts)
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "cleaners/internet_cleaner.h"
#include "cleaners/sqlite_database.h"
#include "foundation/textutil.h"

using namespace pv;
using namespace pv::sqlite;

namespace {

// Row count of each seeded table, and the change count the bare visit DELETE must report, since
// its condition matches every id.
constexpr int kRows = 100000;

// Seconds read from the performance counter. Only differences between two calls mean anything.
double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Folder of the running executable: the module path cut at its last backslash, without a trailing
// one.
std::wstring SelfFolder() {
    wchar_t p[MAX_PATH];
    ::GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return s.substr(0, s.rfind(L'\\'));
}

// Opens the library from the sibling program folder. It is called anew for every database open
// here, and the cleaner is given the same folder through where.programFolder.
std::shared_ptr<const TLibrary> Lib() { return LoadLibraryFrom(SelfFolder() + L"\\..\\Purvane", nullptr); }

// Executes one statement and prints it with the error message on failure. It returns success so
// that callers can chain steps with && and stop at the first failure.
bool Run(TDatabase& db, const std::string& sql) {
    const Outcome o = db.Execute(sql);
    if (!o.Ok()) std::printf("failed: %s: %s\n", sql.c_str(), o.message.c_str());
    return o.Ok();
}

// Builds a seed database from nothing. The old file is deleted first, so ReadWriteCreate always
// starts empty and a stale table cannot make CREATE TABLE fail.
bool Make(const std::wstring& path, bool cookies) {
    ::DeleteFileW(path.c_str());
    Outcome o;
    auto db = TDatabase::Open(Lib(), path, TDatabase::Mode::ReadWriteCreate, &o);
    if (!db) return false;
    // Recursive CTE yielding i = 1 to kRows. It is prefixed to each INSERT so that all rows come
    // from one statement.
    const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kRows) + ") ";
    // Every hundredth row gets the kept host (i = 100, 200, …), so 1,000 of 100,000 cookies stay
    // and 99,000 are to be deleted. Each value is i zero-padded to 40 characters.
    if (cookies)
        return Run(*db, "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, host TEXT, name TEXT, value TEXT)") &&
               Run(*db, rows + "INSERT INTO moz_cookies (host, name, value) SELECT CASE WHEN i % 100 = 0 THEN 'keep.example' "
                               "ELSE 'host' || i || '.example' END, 'name' || i, printf('%040d', i) FROM n");
    // Visits: from_visit points at the previous row, place_id cycles through 5000 values, and
    // visit_date rises by one per row.
    return Run(*db, "CREATE TABLE moz_historyvisits (id INTEGER PRIMARY KEY, from_visit INTEGER, place_id INTEGER, visit_date INTEGER)") &&
           Run(*db, rows + "INSERT INTO moz_historyvisits (from_visit, place_id, visit_date) SELECT i - 1, i % 5000, 1700000000000000 + i FROM n");
}

// Reference timing. It covers the open, one transaction, the bound DELETE, the commit and the
// close, because db.reset() runs before the clock is read. The result is -1 if any step fails;
// changes receives the affected row count.
double BareDelete(const std::wstring& path, const std::string& sql, const std::string& value, int64_t& changes) {
    const double t0 = Now();
    Outcome o;
    auto db = TDatabase::Open(Lib(), path, TDatabase::Mode::ReadWrite, &o);
    // The || chain stops at the first failure, so Commit runs only after a successful Execute.
    if (!db || !db->Begin().Ok() || !db->Execute(sql, {Value::Of(value)}, &changes).Ok() || !db->Commit().Ok()) return -1;
    db.reset();
    return Now() - t0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // _wtoi returns 0 for text that is not a number, and max clamps that (or a negative count) to
    // one round.
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 3;
    const std::wstring root = L"C:\\pvbench_ic";
    // The scratch tree copies a roaming profile layout, so the cleaner, pointed at root\Roaming\,
    // finds the profile folder there.
    const std::wstring profile = root + L"\\Roaming\\Mozilla\\Firefox\\Profiles\\bench.default";
    ::SHCreateDirectoryExW(nullptr, profile.c_str(), nullptr);
    ::SHCreateDirectoryExW(nullptr, (root + L"\\Local").c_str(), nullptr);
    const std::wstring places = profile + L"\\places.sqlite", cookies = profile + L"\\cookies.sqlite";
    // Seeds are kept outside the profile. Each measured pass gets a fresh copy, so both sides
    // start from identical files.
    const std::wstring placesSeed = root + L"\\places.seed", cookiesSeed = root + L"\\cookies.seed";
    if (!Make(placesSeed, false) || !Make(cookiesSeed, true)) {
        std::printf("failed: the databases could not be made (is sqlite3.dll in the program folder?)\n");
        return 1;
    }
    // Every location the cleaner looks at is redirected into the scratch tree. processRunning
    // always answers false, so no browser counts as running.
    InternetCleanerPlaces where;
    where.roaming = root + L"\\Roaming\\";
    where.local = root + L"\\Local\\";
    where.programFolder = SelfFolder() + L"\\..\\Purvane";
    where.processRunning = [](const std::wstring&) { return false; };

    // Large start values for the per-measure minima below.
    double searchCookies = 1e18, bareVisits = 1e18, engineVisits = 1e18, bareCookies = 1e18, engineCookies = 1e18;
    for (int round = 1; round <= rounds; ++round) {
        int64_t changes = 0;
        ::CopyFileW(placesSeed.c_str(), places.c_str(), FALSE);
        // Binding "0" to id > ?1 matches every row, so anything other than kRows changes means the
        // seed is wrong.
        const double bv = BareDelete(places, "DELETE FROM moz_historyvisits WHERE id > ?1", "0", changes);
        if (bv < 0 || changes != kRows) return std::printf("failed: bare visits (%lld)\n", static_cast<long long>(changes)), 2;
        ::CopyFileW(placesSeed.c_str(), places.c_str(), FALSE);
        double t0 = Now();
        {
            TInternetCleaner ic(where);
            TICTree tree;
            ic.Search_History(tree, bt_FireFox);
            // The history-visit deletion must report 1 here; any other value ends the run with
            // exit code 3.
            if (ic.Delete_FireFox_HistoryVisits(tree) != 1) return std::printf("failed: engine visits\n"), 3;
        }
        const double ev = Now() - t0;

        ::CopyFileW(cookiesSeed.c_str(), cookies.c_str(), FALSE);
        // Deletes every cookie whose host is not the kept one. Its change count (99,000 with this
        // seed) becomes the count the engine must match.
        const double bc = BareDelete(cookies, "DELETE FROM moz_cookies WHERE host <> ?1", "keep.example", changes);
        if (bc < 0) return std::printf("failed: bare cookies\n"), 4;
        const int64_t expected = changes;
        ::CopyFileW(cookiesSeed.c_str(), cookies.c_str(), FALSE);
        t0 = Now();
        {
            TInternetCleaner ic(where);
            // The kept host goes on the safe list, so the search must read each row and leave the
            // kept host's rows out of the tree.
            ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts({u"keep.example"});
            TICTree tree;
            ic.Search_Cookies(tree, bt_FireFox);
            // Uses the same t0 as ec, so this is the search alone while ec covers search plus
            // deletion.
            searchCookies = std::min(searchCookies, Now() - t0);
            const int deleted = ic.Delete_FireFox_Cookies(tree);
            if (deleted != expected) return std::printf("failed: engine cookies %d of %lld\n", deleted, static_cast<long long>(expected)), 5;
        }
        const double ec = Now() - t0;
        std::printf("round %d: visits bare %.3f s, engine %.3f s; cookies bare %.3f s, engine %.3f s\n", round, bv, ev, bc, ec);
        // Each minimum is taken on its own, so the printed ratios can pair values from different
        // rounds.
        bareVisits = std::min(bareVisits, bv);
        engineVisits = std::min(engineVisits, ev);
        bareCookies = std::min(bareCookies, bc);
        engineCookies = std::min(engineCookies, ec);
    }
    std::printf("rows: %d visits; %d cookies (1 in 100 kept)\n", kRows, kRows);
    std::printf("fastest of %d rounds each:\n", rounds);
    std::printf("visit history: bare DELETE %.3f s, engine %.3f s, ratio %.2f (goal <= 1.5)\n", bareVisits, engineVisits,
                engineVisits / bareVisits);
    std::printf("cookies:       bare DELETE %.3f s, engine %.3f s (its search %.3f s), ratio %.2f\n", bareCookies,
                engineCookies, searchCookies, engineCookies / bareCookies);
    return 0;
}
