/*
 * Turns the page's option boxes into an ordered list of searches and answers the page's other
 * questions without touching any window. Plan() is one fixed table, and the search plan, the box
 * count and the warned browsers are all read from it. The `checked` callback is asked once per
 * table row by the search plan and the box count, and again for each row of a browser when the
 * warned browsers are worked out. The filter rule, the status line, the report, the counted
 * captions and the safe-cookie host work on single results or counts the caller passes in.
 */
#include "cleaners/ui/internet_cleaner_texts.h"

#include "foundation/textutil.h"
#include "ui/controls.h"

namespace pv {

namespace {
// One option box: the browser it belongs to, the Options name that is tested, how the status line
// names it, and the searches it starts, in the order they run.
struct PlanRow {
    TBrowserType browser;
    const wchar_t* option;
    IcItemText text;
    std::vector<IcSearch> searches;
};

// Built once, on the first call. Rows are grouped by browser and keep each browser's items in
// their order, which fixes the order of the search plan.
const std::vector<PlanRow>& Plan() {
    using S = IcSearch;
    using T = IcItemText;
    static const std::vector<PlanRow> rows = {
        {bt_ie, L"CheckBox_IC_IE_Cache", T::Cache, {S::Cache}},
        {bt_ie, L"CheckBox_IC_IE_Cookies", T::Cookies, {S::Cookies}},
        {bt_ie, L"CheckBox_IC_IE_History", T::History, {S::History, S::WindowsHistory}},
        {bt_ie, L"CheckBox_IC_IE_TypedURLs", T::BoxCaption, {S::TypedURLs}},
        {bt_FireFox, L"CheckBox_IC_FireFox_Cache", T::Cache, {S::Cache}},
        {bt_FireFox, L"CheckBox_IC_FireFox_Cookies", T::Cookies, {S::Cookies}},
        {bt_FireFox, L"CheckBox_IC_FireFox_History_HX8", T::History, {S::History}},
        {bt_FireFox, L"CheckBox_IC_FireFox_DownloadHistory", T::BoxCaption, {S::FireFoxDownloads}},
        {bt_FireFox, L"CheckBox_IC_FireFox_FormData", T::BoxCaption, {S::FireFoxForms}},
        {bt_FireFox, L"CheckBox_IC_FireFox_Session", T::BoxCaption, {S::FireFoxSession}},
        {bt_opera, L"CheckBox_IC_Opera_Cache", T::Cache, {S::Cache}},
        {bt_opera, L"CheckBox_IC_Opera_Cookies", T::Cookies, {S::Cookies}},
        {bt_opera, L"CheckBox_IC_Opera_History", T::History, {S::History}},
        {bt_opera, L"CheckBox_IC_Opera_Icons", T::BoxCaption, {S::OperaIcons}},
        {bt_opera, L"CheckBox_IC_Opera_DownloadHistory", T::BoxCaption, {S::OperaDownloads}},
        {bt_Chrome, L"CheckBox_IC_Chrome_Cache", T::Cache, {S::Cache}},
        {bt_Chrome, L"CheckBox_IC_Chrome_Cookies", T::Cookies, {S::Cookies, S::ChromeFlashCookies}},
        {bt_Chrome, L"CheckBox_IC_Chrome_History_andMore", T::History, {S::History}},
        {bt_Chrome, L"CheckBox_IC_Chrome_Other", T::BoxCaption, {S::ChromeSession}},
        {bt_Safari, L"CheckBox_IC_Safari_Cache", T::Cache, {S::Cache}},
        {bt_Safari, L"CheckBox_IC_Safari_Cookies", T::Cookies, {S::Cookies}},
        {bt_Safari, L"CheckBox_IC_Safari_History", T::History, {S::History}},
        {bt_Safari, L"CheckBox_IC_Safari_FormData", T::BoxCaption, {S::SafariForms}},
        {bt_Edge, L"CheckBox_IC_Edge_Cache", T::Cache, {S::Cache}},
        {bt_Edge, L"CheckBox_IC_Edge_Cookies", T::Cookies, {S::Cookies}},
        {bt_Edge, L"CheckBox_IC_Edge_History", T::History, {S::History}},
        {bt_Edge, L"CheckBox_IC_Edge_Other", T::BoxCaption, {S::EdgeOther}},
    };
    return rows;
}

const wchar_t* PasswordOption(TBrowserType b) {
    switch (b) {
        case bt_FireFox: return L"CheckBox_IC_FireFox_Passwords";
        case bt_opera: return L"CheckBox_IC_Opera_Passwords";
        case bt_Chrome: return L"CheckBox_IC_Chrome_Passwords";
        case bt_Edge: return L"CheckBox_IC_Edge_Passwords";
        default: return nullptr;
    }
}
}  // namespace

// Each search of a checked row becomes its own step. For example, a checked IE history box gives
// two steps, History then WindowsHistory, both carrying that box's option and text.
std::vector<IcStep> IC_SearchPlan(const IsChecked& checked) {
    std::vector<IcStep> out;
    for (const PlanRow& r : Plan())
        if (checked(r.option))
            for (IcSearch s : r.searches) out.push_back(IcStep{r.browser, s, r.option, r.text});
    return out;
}

// Counts boxes, not steps. With only the IE history and Chrome cookies boxes checked, the plan has
// four steps but this returns 2.
int IC_SearchBoxCount(const IsChecked& checked) {
    int n = 0;
    for (const PlanRow& r : Plan())
        if (checked(r.option)) ++n;
    return n;
}

// IE is never in the list. A browser is added when its password box or any of its table boxes is
// checked.
std::vector<TBrowserType> IC_WarnBrowsers(const IsChecked& checked) {
    std::vector<TBrowserType> out;
    for (TBrowserType b : {bt_FireFox, bt_opera, bt_Chrome, bt_Safari, bt_Edge}) {
        // PasswordOption is null for Safari, so the `&&` keeps `checked` from ever being given a
        // null option.
        bool any = PasswordOption(b) && checked(PasswordOption(b));
        for (const PlanRow& r : Plan())
            if (r.browser == b && checked(r.option)) any = true;
        if (any) out.push_back(b);
    }
    return out;
}

const wchar_t* IC_HideMessageValue(TBrowserType b) {
    switch (b) {
        case bt_FireFox: return L"IC_Hide_Message_FireFox";
        case bt_opera: return L"IC_Hide_Message_Opera";
        case bt_Chrome: return L"IC_Hide_Message_Chrome";
        case bt_Safari: return L"IC_Hide_Message_Safari";
        case bt_Edge: return L"IC_Hide_Message_Edge";
        default: return L"";
    }
}

const wchar_t* IC_WarningOption(TBrowserType b) {
    switch (b) {
        case bt_FireFox: return L"CheckBox_IC_Firefox_Warning";
        case bt_opera: return L"CheckBox_IC_Opera_Warning";
        case bt_Chrome: return L"CheckBox_IC_Chrome_Warning";
        case bt_Safari: return L"CheckBox_IC_Safari_Warning";
        case bt_Edge: return L"CheckBox_IC_Edge_Warning";
        default: return L"";
    }
}

std::wstring IC_BrowserName(TBrowserType b) {
    static const MessageId names[] = {MessageId::MESSAGE_IC_FILTER_BROWSER1, MessageId::MESSAGE_IC_FILTER_BROWSER3,
                                      MessageId::MESSAGE_IC_FILTER_BROWSER2, MessageId::MESSAGE_IC_FILTER_BROWSER4,
                                      MessageId::MESSAGE_IC_FILTER_BROWSER5, MessageId::MESSAGE_IC_FILTER_BROWSER6};
    // The browser value indexes the table directly. bt_Any, and anything beyond it, gets the
    // all-browsers name.
    return b < bt_Any ? Msg(names[b]) : Msg(MessageId::MESSAGE_IC_FILTER_BROWSER0);
}

TBrowserType IC_BrowserOfIndex(int browserIndex) {
    static const TBrowserType order[] = {bt_Any, bt_ie, bt_FireFox, bt_opera, bt_Chrome, bt_Safari, bt_Edge};
    // Indexes outside 0..6 fall back to bt_Any, so the browser test below lets every result
    // through.
    return browserIndex >= 0 && browserIndex < 7 ? order[browserIndex] : bt_Any;
}

bool IC_FilterShows(const TTreeData_IC& d, int browserIndex, int kindIndex, const std::wstring& upperText) {
    const TBrowserType b = IC_BrowserOfIndex(browserIndex);
    if (b != bt_Any && d.Browser != b) return false;
    // Kind indexes 1..3 must equal the result's Typ exactly. Index 4 takes two kinds. Index 0, or
    // any other value, does not filter by kind.
    if (kindIndex >= 1 && kindIndex <= 3 && d.Typ != kindIndex) return false;
    if (kindIndex == 4 && d.Typ != kIcOther && d.Typ != kIcWindowsHistory) return false;
    // The text is expected already upper-cased. Only the result's path and location are
    // upper-cased here before searching.
    if (upperText.empty()) return true;
    return Upper(d.FullPath).find(upperText) != std::wstring::npos || Upper(d.Location).find(upperText) != std::wstring::npos;
}

std::wstring IC_ListStatus(const IcListState& s) {
    // Nothing was found, so the other fields are not used.
    if (s.total == 0) return Msg(MessageId::MESSAGEHTML_IC_STATUS_NOTHINGFOUND);
    std::wstring t = Msg(MessageId::MESSAGEHTML_IC_STATUS_FOUND_HX15);
    if (!s.selectAllVisible && !s.deleteVisible) t = Msg(MessageId::MESSAGEHTML_IC_STATUS_DELETED_ZEP);
    else if (s.deleteVisible) t += L" " + Msg(MessageId::MESSAGEHTML_IC_STATUS_FOUND_ADDER);
    // %1 is the total, %2 the checked count and %3 the checked size as text, escaped for HTML. For
    // example, total 5 and checked 2 fill "%1" with 5 and "%2" with 2.
    t = ReplaceAll(t, L"%1", std::to_wstring(s.total));
    t = ReplaceAll(t, L"%2", std::to_wstring(s.checked));
    return ReplaceAll(t, L"%3", HtmlEscape(ui::SizeToText(s.checkedBytes)));
}

std::wstring IC_ReportText(const std::wstring& createdAt, const std::vector<const TTreeData_IC*>& rows) {
    std::wstring out = L"Report created: " + createdAt + L"\r\nItems found: " + std::to_wstring(rows.size()) + L"\r\n\r\n";
    size_t number = 0;
    for (const TTreeData_IC* r : rows) {
        std::wstring n = std::to_wstring(++number);
        // Numbers are zero-padded to four digits: 7 becomes "0007". From 10000 on they are written
        // as they are.
        if (n.size() < 4) n.insert(0, 4 - n.size(), L'0');
        out += L"#" + n + L" " + r->Display + L" " + r->Location + L"\r\n";
    }
    return out;
}

std::wstring IC_CountedCaption(const std::wstring& caption, int count) {
    return caption + L" (" + std::to_wstring(count) + L")";
}

std::wstring IC_SafeCookieHostOf(const TTreeData_IC& d) {
    if (d.Typ != kIcCookie || (d.Browser != bt_ie && d.Browser != bt_FireFox && d.Browser != bt_Chrome)) return {};
    std::wstring host = d.Location;
    // An IE cookie whose location contains ":\" is a file path, so the host is taken from the
    // displayed name instead. Everything from the first "[" to the last "]" is cut out:
    // "user@site[1]" becomes "user@site".
    if (d.Browser == bt_ie && host.find(L":\\") != std::wstring::npos) {
        host = d.Display;
        const size_t open = host.find(L'['), close = host.rfind(L']');
        if (open != std::wstring::npos && close != std::wstring::npos && close >= open) host.erase(open, close - open + 1);
    }
    const size_t at = host.find(L'@');
    // Everything up to and including the first "@" goes, so "user@site" becomes "site".
    if (at != std::wstring::npos) host.erase(0, at + 1);
    host = Trim(host);
    // The backslash is tested before the slash, so "site/\" loses both, while "site\/" loses only
    // the slash.
    if (!host.empty() && host.back() == L'\\') host.pop_back();
    if (!host.empty() && host.back() == L'/') host.pop_back();
    return Trim(host);
}

}  // namespace pv
