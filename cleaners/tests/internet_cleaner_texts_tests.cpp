// What the Internet Cleaner page decides without windows: the searches the settings ask for, the
// browsers asked about, the filter, the report and the host a cookie is made safe by.
#include <gtest/gtest.h>

#include <set>

#include "cleaners/ui/internet_cleaner_texts.h"
#include "foundation/textutil.h"

using namespace pv;

namespace {
// Builds an IsChecked that is true only for the names given.
IsChecked Only(std::set<std::wstring> boxes) {
    return [boxes](const std::wstring& option) { return boxes.count(option) > 0; };
}
// Builds a node with only browser, kind, display, location and path set.
TTreeData_IC Node(TBrowserType b, int typ, std::wstring display, std::wstring location, std::wstring path = L"") {
    TTreeData_IC d;
    d.Browser = b;
    d.Typ = typ;
    d.Display = std::move(display);
    d.Location = std::move(location);
    d.FullPath = std::move(path);
    return d;
}
}  // namespace

TEST(InternetCleanerTexts, ThePlanFollowsTheCheckedBoxesInBrowserOrder) {
    // The set passes the boxes in name order, Chrome first, yet the plan runs IE, Firefox, Chrome.
    // The IE history box adds both History and WindowsHistory, and Chrome's cookie box adds
    // Cookies and ChromeFlashCookies.
    const auto plan = IC_SearchPlan(Only({L"CheckBox_IC_Chrome_Cookies", L"CheckBox_IC_IE_History", L"CheckBox_IC_FireFox_Cache",
                                         L"CheckBox_IC_Chrome_Passwords"}));
    struct Want {
        TBrowserType b;
        IcSearch s;
    } const want[] = {{bt_ie, IcSearch::History}, {bt_ie, IcSearch::WindowsHistory}, {bt_FireFox, IcSearch::Cache},
                      {bt_Chrome, IcSearch::Cookies}, {bt_Chrome, IcSearch::ChromeFlashCookies}};
    ASSERT_EQ(plan.size(), std::size(want));
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].browser, want[i].b) << i;
        EXPECT_EQ(plan[i].search, want[i].s) << i;
    }
    // Boxes, not searches, make the progress bar's steps; a password box starts no search.
    EXPECT_EQ(IC_SearchBoxCount(Only({L"CheckBox_IC_Chrome_Cookies", L"CheckBox_IC_IE_History", L"CheckBox_IC_Chrome_Passwords"})), 2);
    // No checked box means an empty plan.
    EXPECT_TRUE(IC_SearchPlan(Only({})).empty());
}

TEST(InternetCleanerTexts, BrowsersAskedAboutAreThoseWithAnyCheckedBoxThePasswordBoxToo) {
    // The result keeps a fixed browser order whatever the boxes. In the first call the IE cache
    // box adds no browser.
    EXPECT_EQ(IC_WarnBrowsers(Only({L"CheckBox_IC_Edge_Passwords", L"CheckBox_IC_Opera_Icons", L"CheckBox_IC_IE_Cache"})),
              (std::vector<TBrowserType>{bt_opera, bt_Edge}));
    EXPECT_EQ(IC_WarnBrowsers(Only({L"CheckBox_IC_Safari_FormData", L"CheckBox_IC_FireFox_Session"})),
              (std::vector<TBrowserType>{bt_FireFox, bt_Safari}));
}

// Browser 0 and kind 0 show everything. Kind 2 shows a cookie that kind 3 hides, and kind 4 shows
// kIcOther and kIcWindowsHistory but not kIcHistory. Text is matched without regard to case
// against the location and the path, never the display name.
TEST(InternetCleanerTexts, Filter) {
    struct Case {
        TTreeData_IC node;
        int browser, kind;
        const wchar_t* text;
        bool shown;
    } const cases[] = {
        {Node(bt_Chrome, kIcCache, L"f_1", L"C:\\x"), 0, 0, L"", true},
        {Node(bt_Chrome, kIcCache, L"f_1", L"C:\\x"), 4, 0, L"", true},   // Chrome
        {Node(bt_Chrome, kIcCache, L"f_1", L"C:\\x"), 2, 0, L"", false},  // Firefox
        {Node(bt_FireFox, kIcCookie, L"1", L"ads.example"), 2, 2, L"", true},
        {Node(bt_FireFox, kIcCookie, L"1", L"ads.example"), 2, 3, L"", false},
        {Node(bt_ie, kIcOther, L"3 URLs", L"typed"), 0, 4, L"", true},
        {Node(bt_ie, kIcWindowsHistory, L"Windows history", L"9"), 0, 4, L"", true},  // "other" shows both
        {Node(bt_ie, kIcHistory, L"a", L"b"), 0, 4, L"", false},
        {Node(bt_Chrome, kIcCookie, L"1", L"ADS.example"), 0, 0, L"ADS.EX", true},
        {Node(bt_Chrome, kIcCache, L"f_1", L"C:\\x", L"C:\\Cache\\f_1"), 0, 0, L"CACHE\\F", true},
        {Node(bt_Chrome, kIcCache, L"CACHE", L"C:\\x", L"C:\\y"), 0, 0, L"CACHE", false},  // the name is not searched
    };
    for (const Case& c : cases)
        EXPECT_EQ(IC_FilterShows(c.node, c.browser, c.kind, c.text), c.shown) << ToUtf8(c.node.Display) << " " << c.browser << c.kind;
}

TEST(InternetCleanerTexts, ReportNumbersItsLinesFrom0001) {
    const TTreeData_IC a = Node(bt_Chrome, kIcCache, L"f_1", L"C:\\Cache"), b = Node(bt_FireFox, kIcCookie, L"17", L"ads.example");
    // A header line, the item count and an empty line come first. Each item is then numbered with
    // four zero-padded digits, followed by its display and location, and every line ends in CRLF.
    EXPECT_EQ(IC_ReportText(L"14.12.2026 05:00", {&a, &b}),
              L"Report created: 14.12.2026 05:00\r\nItems found: 2\r\n\r\n#0001 f_1 C:\\Cache\r\n#0002 17 ads.example\r\n");
    // An empty list still gives the header and the empty line.
    EXPECT_EQ(IC_ReportText(L"x", {}), L"Report created: x\r\nItems found: 0\r\n\r\n");
}

// Chrome and Firefox locations are trimmed of spaces and a trailing slash. An IE URL yields the
// text between '@' and '/', and an IE cookie file yields its name after '@' without "[2]", keeping
// ".txt". Opera cookies and non-cookie nodes give empty.
TEST(InternetCleanerTexts, HostACookieIsMadeSafeBy) {
    struct Case {
        TTreeData_IC node;
        const wchar_t* host;
    } const cases[] = {
        {Node(bt_Chrome, kIcCookie, L"133", L"bank.example"), L"bank.example"},
        {Node(bt_FireFox, kIcCookie, L"4", L" bank.example/ "), L"bank.example"},
        {Node(bt_ie, kIcCookie, L"x", L"Cookie:bob@bank.example/"), L"bank.example"},
        {Node(bt_ie, kIcCookie, L"bob@bank.example[2].txt", L"C:\\Users\\bob\\Cookies\\"), L"bank.example.txt"},
        {Node(bt_opera, kIcCookie, L"cookies4.dat", L"C:\\o"), L""},  // Opera's are files
        {Node(bt_Chrome, kIcCache, L"f", L"bank.example"), L""},
    };
    for (const Case& c : cases) EXPECT_EQ(IC_SafeCookieHostOf(c.node), c.host) << ToUtf8(c.node.Location);
}
