// What the Internet Cleaner page decides without windows: which searches the settings ask for and
// in which order, which browsers need the running-browser question, the filter rule, the status
// line, the report, the box captions and the host a cookie is made safe by.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cleaners/internet_cleaner.h"
#include "foundation/message_table.h"

namespace pv {

enum class IcSearch {
    Cache, Cookies, History, WindowsHistory, TypedURLs, FireFoxDownloads, FireFoxForms, FireFoxSession,
    OperaIcons, OperaDownloads, ChromeFlashCookies, ChromeSession, SafariForms, EdgeOther
};
// What the status line calls a step: the kind's own word, or the caption of its option box.
enum class IcItemText { Cache, Cookies, History, BoxCaption };
struct IcStep {
    TBrowserType browser;
    IcSearch search;
    const wchar_t* option;  // the option box that asks for it
    IcItemText text;
};
using IsChecked = std::function<bool(const std::wstring& option)>;

// The searches the checked option boxes ask for, browser by browser (IE, Firefox, Opera, Chrome,
// Safari, Edge), each browser's items in their order.
std::vector<IcStep> IC_SearchPlan(const IsChecked& checked);
// The option boxes whose count the progress bar takes: one per checked box that starts a search.
int IC_SearchBoxCount(const IsChecked& checked);
// The browsers (Firefox, Opera, Chrome, Safari, Edge, in this order) that any checked box of
// theirs (their password box too) puts under the running-browser question.
std::vector<TBrowserType> IC_WarnBrowsers(const IsChecked& checked);
// The Options values that hide the question for a browser, and its warning box.
const wchar_t* IC_HideMessageValue(TBrowserType b);
const wchar_t* IC_WarningOption(TBrowserType b);
// The browser's name as the texts call it.
std::wstring IC_BrowserName(TBrowserType b);

// Whether a result stays visible: browser box index 0..6 (all, IE, Firefox, Opera, Chrome,
// Safari, Edge), kind box index 0..4 (all, cache, cookies, history, other: kinds 4 and 5), and
// the upper-cased search text found in the path or the location.
bool IC_FilterShows(const TTreeData_IC& d, int browserIndex, int kindIndex, const std::wstring& upperText);
TBrowserType IC_BrowserOfIndex(int browserIndex);  // bt_Any for 0

// The status line without a running search or deletion.
struct IcListState {
    size_t total = 0, checked = 0;
    int64_t checkedBytes = 0;
    bool deleteVisible = true, selectAllVisible = true;
};
std::wstring IC_ListStatus(const IcListState& s);

// The report: "Report created: ", "Items found: ", an empty line, then "#0001 Display Location"
// per result; CR LF after every line.
std::wstring IC_ReportText(const std::wstring& createdAt, const std::vector<const TTreeData_IC*>& rows);

// "caption (count)".
std::wstring IC_CountedCaption(const std::wstring& caption, int count);

// The host a chosen cookie is made safe by (empty when the node is no cookie of IE, Firefox or
// Chrome): its location, or for an IE cookie file its name without the "[n]" part; then what is
// up to the first "@" removed, a trailing backslash and "/" removed, blanks trimmed.
std::wstring IC_SafeCookieHostOf(const TTreeData_IC& d);

}  // namespace pv
