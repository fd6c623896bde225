// The Internet Cleaner on the real profiles that Chromium and Firefox made on the Linux side and
// real_browser_data_test.sh copied into this prefix's user profile (disabled: only that script
// runs them). The safe-cookie list holds "localhost"; the pages of both hosts set two cookies.
#include <gtest/gtest.h>

#include <algorithm>

#include "cleaners/internet_cleaner.h"
#include "cleaners/sqlite_database.h"
#include "cleaners/tests/sqlite_test_support.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;
using namespace pv::sqlite;

namespace {

std::wstring ProgramFolder() { return pvtest::ExeFolder() + L"\\..\\Purvane"; }

int64_t Count(const std::wstring& path, const std::string& what) { return pvtest::CountRows(path, what); }
std::string Integrity(const std::wstring& path) { return pvtest::IntegrityOf(path); }

}  // namespace

TEST(RealBrowserData, DISABLED_ChosenTracesGoSafeCookiesStayEveryDatabaseStaysSound) {
    const InternetCleanerPlaces places = CurrentUserPlaces(ProgramFolder());
    const std::wstring chrome = places.local + L"Google\\Chrome\\User Data\\Default";
    const std::wstring firefox = places.roaming + L"Mozilla\\Firefox\\Profiles\\pvic.default";
    ASSERT_TRUE(pvtest::FileThere(chrome + L"\\Cookies-journal")) << "no hot journal was left before the run";
    ASSERT_TRUE(pvtest::FileThere(firefox + L"\\places.sqlite-wal")) << "no WAL was left before the run";

    TInternetCleaner ic(places);
    ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts({u"localhost"});
    TICTree tree;
    for (TBrowserType b : {bt_Chrome, bt_FireFox}) {
        ic.Search_Cache(tree, b);
        ic.Search_Cookies(tree, b);
        ic.Search_History(tree, b);
    }
    ic.SEARCH_Chrome_SessionFiles(tree);
    ic.Search_FireFox_FormHistory(tree);
    ic.SEARCH_FireFox_Other(tree);
    for (const auto& p : ic.Problems) ADD_FAILURE() << ToUtf8(p);
    auto listed = [&](TBrowserType b, int typ) { return TInternetCleaner::Count_Objects_Typ(tree, b, typ); };
    // Each browser's two cookies of 127.0.0.1; the localhost ones are safe and not listed.
    EXPECT_EQ(listed(bt_Chrome, kIcCookie), 2);
    EXPECT_EQ(listed(bt_FireFox, kIcCookie), 2);
    for (const auto& n : tree)
        if (n.Typ == kIcCookie) EXPECT_EQ(n.Location, L"127.0.0.1");
    EXPECT_GT(listed(bt_Chrome, kIcCache), 0);
    EXPECT_GT(listed(bt_FireFox, kIcCache), 0);
    EXPECT_GT(listed(bt_Chrome, kIcHistory), 0);
    EXPECT_GT(listed(bt_FireFox, kIcHistory), 0);

    const int deleted = ic.DeleteAll(tree);
    for (const auto& p : ic.Problems) ADD_FAILURE() << ToUtf8(p);
    EXPECT_GT(deleted, 0);
    EXPECT_EQ(Count(chrome + L"\\Cookies", "cookies WHERE host_key = '127.0.0.1'"), 0);
    EXPECT_EQ(Count(chrome + L"\\Cookies", "cookies WHERE host_key = 'localhost'"), 2);
    // The change the hot journal held was rolled back, and the journal went with it.
    EXPECT_EQ(Count(chrome + L"\\Cookies", "cookies WHERE value = 'half-made'"), 0);
    EXPECT_FALSE(pvtest::FileThere(chrome + L"\\Cookies-journal"));
    EXPECT_EQ(Count(firefox + L"\\cookies.sqlite", "moz_cookies WHERE host = '127.0.0.1'"), 0);
    EXPECT_EQ(Count(firefox + L"\\cookies.sqlite", "moz_cookies WHERE host = 'localhost'"), 2);
    EXPECT_EQ(Count(firefox + L"\\places.sqlite", "moz_historyvisits"), 0);
    EXPECT_FALSE(pvtest::FileThere(chrome + L"\\History"));
    // Every database the browsers keep is sound; no journal or WAL of a kept one was deleted by
    // hand (the library folded them in).
    for (const wchar_t* db : {L"\\Cookies", L"\\Web Data", L"\\Favicons", L"\\Login Data"})
        if (pvtest::FileThere(chrome + db)) EXPECT_EQ(Integrity(chrome + db), "ok") << ToUtf8(db);
    for (const wchar_t* db : {L"\\cookies.sqlite", L"\\places.sqlite", L"\\favicons.sqlite", L"\\permissions.sqlite"})
        if (pvtest::FileThere(firefox + db)) EXPECT_EQ(Integrity(firefox + db), "ok") << ToUtf8(db);
    for (const auto& n : tree)
        if (n.Checked && !n.FullPath.empty() && !n.Deleted && n.Browser != bt_ie)
            ADD_FAILURE() << "not deleted: " << ToUtf8(n.FullPath);
}
