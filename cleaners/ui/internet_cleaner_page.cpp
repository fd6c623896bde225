/*
 * Runs the internet-cleaner engine behind a page that shows its findings either as a per-browser
 * summary or as a filterable tree. Search builds a step plan from the options and runs it in a
 * background job that fills results_. JobProgressed shows each step's text, and JobEnded gathers
 * statistics and rebuilds the tree with FillTree. Every tree node points at an entry of results_,
 * and check marks live in both places, so SyncChecks copies node marks into the data before they
 * are read. The combo boxes, showingSummary_ and fillingFilter_ decide which rows and captions are
 * visible.
 */
#include "cleaners/ui/internet_cleaner_page.h"

#include "cleaners/ui/report_time.h"

#include <algorithm>

#include "cleaners/registry_optimizer.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/settings_files.h"
#include "foundation/settings_store.h"
#include "foundation/settings_table.h"
#include "foundation/translation_catalog.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"

namespace pv {

namespace {
// The navigation column's width; the filter label and combos in the constructor are placed at
// offsets right of it.
constexpr int kNaviWidth = 200;
// Command ids given to AddMenuItem and compared with what Popup returns.
enum Command { kMark = 1, kUnmark, kMakeSafe };
// The stripe icons of the browsers in the summary and on the info bar (IE, Opera, Firefox,
// Chrome, Safari, Edge, by browser type).
constexpr int kBrowserIcon[] = {111, 113, 112, 115, 114, 220};
// Indexed by browser type, like kBrowserIcon and kNaviOfBrowser, so all three tables must keep the
// same order.
const MessageId kSummaryText[] = {MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_IE_HX15, MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_OPERA_HX15,
                                  MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_FIREFOX_HX15,
                                  MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_CHROME_HX15,
                                  MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_SAFARI_HX15,
                                  MessageId::MESSAGEHTML_IC_ZUSAMMENFASSUNG_EDGE_HX15};
// The navigation button of each browser type.
constexpr int kNaviOfBrowser[] = {1, 3, 2, 4, 5, 6};


// Used as the option predicate for IC_SearchPlan and IC_WarnBrowsers, and for single reads in this
// file.
bool OptionChecked(const std::wstring& option) { return AppSettings().Checked(option); }

// One search step on the engine.
int RunStep(TInternetCleaner& ic, TICTree& tree, const IcStep& step) {
    // Browser-bound searches pass step.browser. The others need no browser or only their display
    // texts. Search ignores the returned number.
    switch (step.search) {
        case IcSearch::Cache: return ic.Search_Cache(tree, step.browser);
        case IcSearch::Cookies: return ic.Search_Cookies(tree, step.browser);
        case IcSearch::History: return ic.Search_History(tree, step.browser);
        case IcSearch::WindowsHistory:
            // Windows history gets its own caption and a "%1 ..." text built from translated
            // messages.
            return ic.Search_WindowsVerlauf(tree, L"Windows " + Msg(MessageId::MESSAGE_IC_STATUS_HISTORY),
                                            L"%1 " + Msg(MessageId::MESSAGE_IC_FILTER_TYP3_HX8));
        case IcSearch::TypedURLs: return ic.Search_IE_TypedURLs(tree, Msg(MessageId::MESSAGE_IC_TYPEDURLS_TEXT));
        case IcSearch::FireFoxDownloads: return ic.Search_FireFox_DownloadHistory(tree);
        case IcSearch::FireFoxForms: return ic.Search_FireFox_FormHistory(tree);
        case IcSearch::FireFoxSession: return ic.SEARCH_FireFox_Other(tree);
        case IcSearch::OperaIcons: return ic.SEARCH_OPERA_ICONS(tree);
        case IcSearch::OperaDownloads: return ic.SEARCH_Opera_DownloadHistory(tree);
        case IcSearch::ChromeFlashCookies: return ic.SEARCH_CHROME_FLASHCOOKIES(tree);
        case IcSearch::ChromeSession: return ic.SEARCH_Chrome_SessionFiles(tree);
        case IcSearch::SafariForms: return ic.SEARCH_FORMDATA_SAFARI(tree);
        case IcSearch::EdgeOther: return ic.SEARCH_OTHER_EDGE(tree);
    }
    // Reached only when step.search holds a value that no case names.
    return 0;
}
}  // namespace

// Builds the navigation buttons, the tree's columns and callbacks, the context menu, the filter
// handlers and the dialog hooks that the engine-facing code calls.
TForm_IC::TForm_IC(ui::TWinControl* parent)
    : TCleanerPage(parent, {L"TForm_IC", L"IC", kNaviWidth, true, L"Sichtbar:", L"Belegen:", true, 70, 150}),
      engine_(std::make_unique<TInternetCleaner>(CurrentUserPlaces(ProgramFolder))),
      naviReport_(navi_->Add<ui::TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_NaviReport", 1, 12, 10, L"Zusammenfassung")),
      filterLabel_(Add<ui::TLabel>(L"Label_Filter_HX15", 1, kNaviWidth + 8, 12, 70, 18, L"Anzeigen:")),
      browserFilter_(Add<ui::TComboBox>(L"ComboBox_IC_Filter_Browser", 0, kNaviWidth + 80, 8, 200)),
      kindFilter_(Add<ui::TComboBox>(L"ComboBox_IC_Filter_Typ", 0, kNaviWidth + 290, 8, 200)) {
    // Seven buttons for indexes 0 to 6, stacked 24 apart (index 3 sits at y = 40 + 72 = 112). Only
    // index 0 gets style 0, and each button opens the browser view of its index.
    for (int i = 0; i <= 6; ++i) {
        auto& b = navi_->Add<ui::TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_Navi" + std::to_wstring(i), i == 0 ? 0 : 1, 12,
                                                      40 + i * 24, IC_BrowserName(IC_BrowserOfIndex(i)));
        b.OnClick = [this, i](ui::TWinControl&) { ShowBrowser(i); };
        naviButtons_.push_back(&b);
    }
    naviReport_.OnClick = [this](ui::TWinControl&) { ShowSummary(); };

    tree_.Columns = {{L"Objekt", 260, true}, {L"Ort", 300, true}, {L"Größe", 80, true}};
    // Column 0 shows the display text, column 1 the location, and any other column the size as a
    // plain number.
    tree_.OnGetText = [this](ui::TTreeNode& n, int column) {
        const TTreeData_IC& d = NodeOf(n);
        return column == 0 ? d.Display : column == 1 ? d.Location : std::to_wstring(d.Size);
    };
    tree_.OnCompareNodes = [this](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return TInternetCleaner::DefaultEvent_CompareNodes(NodeOf(a), NodeOf(b), column);
    };
    // Copies the node's new mark into its data right away, so counters, status and summary read
    // the current state.
    tree_.OnChecked = [this](ui::TTreeNode& n) {
        NodeOf(n).Checked = n.Checked;
        RefreshCounters();
        RefreshStatus();
        Update_Zusammenfassung();
    };
    AddMenuItem(L"MenuItem_IC_MarkSelected", L"Ausgewählte Objekte zum Löschen markieren", kMark);
    AddMenuItem(L"MenuItem_IC_UnmarkSelected", L"Ausgewählte Objekte nicht zum Löschen markieren", kUnmark);
    AddMenuItem(L"MenuItem_IC_MakeSafeCookies", L"Ausgewählte Cookies als \"Sichere Cookies\" merken", kMakeSafe);
    // Scans every root row: any selected row enables the menu, and a selected row with a
    // safe-cookie host also enables the make-safe command.
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT at) {
        bool anySelected = false, anyCookie = false;
        for (const auto& row : tree_.RootNodes())
            if (row->Selected) {
                anySelected = true;
                if (!IC_SafeCookieHostOf(NodeOf(*row)).empty()) anyCookie = true;
            }
        // Making safe is offered when the selection holds a cookie of IE, Firefox or Chrome.
        const int command = Popup(at, [&](int c) { return anySelected && (c != kMakeSafe || anyCookie); });
        if (command == kMark || command == kUnmark) {
            CheckSelectedRows(command == kMark);
        } else if (command == kMakeSafe) {
            MakeSelectedCookiesSafe();
        }
    };

    // fillingFilter_ ignores changes made by the code itself. While the summary is shown, picking
    // a browser switches to that browser's tree.
    browserFilter_.OnChange = [this](ui::TComboBox& c) {
        if (fillingFilter_) return;
        if (showingSummary_ && c.ItemIndex() >= 0) ShowBrowser(c.ItemIndex());
        else ApplyFilter();
    };
    kindFilter_.OnChange = [this](ui::TComboBox&) {
        if (!fillingFilter_) ApplyFilter();
    };
    // Shows the browser's icon and lets the user tick "remember"; WarnRunningBrowsers acts only on
    // an answer of 6.
    AskRunningBrowser = [](TBrowserType b, bool& remember) {
        return AskCustomOrOkDialog(kBrowserIcon[b], MsgFormat(MessageId::MESSAGEHTML_IC_WARN_OPEN_BROWSER, {IC_BrowserName(b)}),
                                       ProgramTitle, remember, true, Msg(MessageId::MESSAGE_IC_WARN_OPEN_BROWSER_CLOSE),
                                       Msg(MessageId::MESSAGE_REBOOT_NEEDED_CHECKBOX));
    };
    // Returns true only when the dialog returns 6.
    AskEndBrowserByForce = [](TBrowserType b) {
        // The same warning again, now that the browser did not close when asked: only its button
        // ends the browser.
        return AskTwoButtonsDialog(kBrowserIcon[b], MsgFormat(MessageId::MESSAGEHTML_IC_WARN_OPEN_BROWSER, {IC_BrowserName(b)}),
                                   ProgramTitle, 7, L"OK", Msg(MessageId::MESSAGE_IC_WARN_OPEN_BROWSER_CLOSE)) == 6;
    };
    // True only when the user answers Yes.
    AskMakeCookiesSafe = [this] {
        return ::MessageBoxW(Handle(), Msg(MessageId::MESSAGE_IC_SURESAFECOOKIE).c_str(), ProgramTitle.c_str(),
                             MB_YESNO | MB_ICONQUESTION) == IDYES;
    };
}

// A job still running owns the engine and the results until it has returned.
TForm_IC::~TForm_IC() { EndJob(); }

// Resets both filters to their first entry, shows the start prompt and the summary, then schedules
// a search with StartSearchSoon(100).
void TForm_IC::PageShown() {
    RefreshCaptions();
    browserFilter_.SetItemIndex(0);
    kindFilter_.SetItemIndex(0);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_IC_STATUS_CLICKSEARCH3));
    RefreshCounters();
    Layout();
    ShowSummary();
    StartSearchSoon(100);
}

// Places the label and both combos from x0 and returns the next free x; with x0 = 200 it returns
// 668.
int TForm_IC::LayoutFilters(int x0) {
    filterLabel_.SetBounds(x0, 12, 70, 18);
    browserFilter_.SetBounds(x0 + 72, 8, 190, 300);
    kindFilter_.SetBounds(x0 + 270, 8, 190, 300);
    return x0 + 468;
}

// The search job reports its step index as the status string. Snapshots during deletion, empty
// ones, or indexes past the plan leave the text as it is.
void TForm_IC::JobProgressed(const JobSnapshot& now) {
    if (work_ != Work::Searching || now.status.empty()) return;
    const size_t step = static_cast<size_t>(_wtoi(now.status.c_str()));
    if (step < plan_.size()) status_.SetHtmlText(StepText(step));
}

// Builds "searching <browser> - <item>". Only the browser name and item are escaped, because the
// leading message is already HTML.
std::wstring TForm_IC::StepText(size_t step) const {
    const IcStep& s = plan_[step];
    std::wstring item;
    switch (s.text) {
        case IcItemText::Cache: item = Msg(MessageId::MESSAGE_IC_STATUS_CACHE); break;
        case IcItemText::Cookies: item = Msg(MessageId::MESSAGE_IC_STATUS_COOKIES); break;
        case IcItemText::History: item = Msg(MessageId::MESSAGE_IC_STATUS_HISTORY); break;
        case IcItemText::BoxCaption: {
            // The option box's caption, as translated when a catalogue is loaded.
            const OptionSetting* o = FindOptionSetting(s.option);
            // A missing option or caption leaves the item empty unless the catalogue supplies one.
            item = o && o->caption ? o->caption : L"";
            if (TLang* lang = CurrentLang()) lang->Get_StringW(L"Form_Options", s.option, item);
            break;
        }
    }
    return Msg(MessageId::MESSAGEHTML_IC_STATUS_SEARCHING_HX15) + L" " + HtmlEscape(IC_BrowserName(s.browser) + L" - " + item);
}

// Switches the filters and every navigation button, including the summary button, together.
void TForm_IC::EnableOwnControls(bool enable) {
    browserFilter_.SetEnabled(enable);
    kindFilter_.SetEnabled(enable);
    for (auto* b : naviButtons_) b->SetEnabled(enable);
    naviReport_.SetEnabled(enable);
}

// Asks only about browsers whose warning option is on, that were not silenced in the registry, and
// that are running now. Returns true on every path.
bool TForm_IC::WarnRunningBrowsers() {
    for (TBrowserType b : IC_WarnBrowsers(OptionChecked)) {
        if (RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, IC_HideMessageValue(b)) == 1) continue;
        if (!engine_->is_Browser_running(b)) continue;
        bool remember = false;
        const unsigned answer = AskRunningBrowser(b, remember);
        // Writes the hide value and clears the warning option, so this browser is not asked about
        // again.
        if (remember) {
            RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, IC_HideMessageValue(b), 1);
            AppSettings().SetChecked(IC_WarningOption(b), false);
        }
        // Any other answer leaves the browser running and goes on to the next one.
        if (answer != 6) continue;
        // Asked to close first; ended by force only when the user confirms it a second time. The
        // journals such an end leaves are never deleted: opening the database rolls them back.
        if (!engine_->Ask_Browser_To_Close(b, BrowserCloseWaitMs) && AskEndBrowserByForce(b)) {
            engine_->Close_running_Browser(b);
            ::Sleep(500);
        }
    }
    return true;
}

// Prepares the engine (plan, trusted cookie hosts, multi-user flags), warns about running
// browsers, then starts the background job.
void TForm_IC::Search() {
    // A click while any job runs does nothing.
    if (job_.Running()) return;
    AbortRequested = false;
    plan_ = IC_SearchPlan(OptionChecked);
    // The tree is cleared before results_, because its nodes hold pointers into that vector.
    tree_.Clear();
    results_.clear();
    foundSoFar_ = 0;
    lastDeletionStatus_.clear();
    TInternetCleaner& ic = *engine_;
    ic.NewSearch();
    ic.LIST_COOKIES_TRUST.clear();
    // Safe sites are read from the file and turned into the engine's trust set, which the search
    // then consults.
    if (OptionChecked(L"CheckBox_KeepCookies_PV6")) {
        std::vector<std::wstring> sites;
        LoadSafeCookies(SafeCookiesPath(ProgramFolder), sites);
        std::vector<std::u16string> entries;
        for (const auto& s : sites) entries.push_back(ToU16(s));
        ic.LIST_COOKIES_TRUST = ic::MakeSafeHosts(entries);
    }
    ic.FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = OptionChecked(L"CheckBox_IC_FireFox_MultiUser");
    ic.FLAG_SEARCHOTHERUSERFOLDERS_CHROME = OptionChecked(L"CheckBox_IC_Chrome_MultiUser");
    ic.FLAG_SEARCHOTHERUSERFOLDERS_OPERA = OptionChecked(L"CheckBox_IC_Opera_MultiUser");
    ic.FLAG_SEARCHOTHERUSERFOLDERS_EDGE = OptionChecked(L"CheckBox_IC_Edge_MultiUser");
    WarnRunningBrowsers();
    work_ = Work::Searching;
    ic.Status_Search = true;
    SetBusy(true);
    ResetCounters(Msg(MessageId::MESSAGE_IC_SEARCHING));
    // The range is at least 1, so an empty plan still gives the bar a positive range.
    progress_.SetRange(std::max(1, static_cast<int>(plan_.size())));
    progress_.SetPosition(0);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_IC_STATUS_SEARCHING_HX15));
    StartCountTimer(250);
    // The job gets its own copy of the plan, while plan_ stays for JobProgressed on the window's
    // thread.
    const std::vector<IcStep> plan = plan_;
    const bool started = job_.Start(Handle(), [this, plan](IJobProgress& progress) {
        TInternetCleaner& engine = *engine_;
        engine.Job = &progress;
        // Cancelling takes effect between steps. Each step first reports its index, then the
        // position i + 1 of the plan size, so after the third of 12 steps the bar stands at 3 of
        // 12.
        for (size_t i = 0; i < plan.size() && !progress.Cancelled(); ++i) {
            progress.Status(std::to_wstring(i));
            RunStep(engine, results_, plan[i]);
            foundSoFar_ = results_.size();
            progress.Position(i + 1, plan.size());
        }
        // The engine's job pointer is cleared before the job returns, so it never refers to a
        // finished job.
        engine.Job = nullptr;
    });
    // If the job could not start, the busy state set above is undone here.
    if (!started) {
        work_ = Work::None;
        ic.Status_Search = false;
        StopCountTimer();
        SetBusy(false);
        RefreshStatus();
        return;
    }
    // Called only after the start, so Update_Zusammenfassung sees the running job and paints the
    // searching state.
    Update_Zusammenfassung();
}

// Node marks are copied into the data first, because the deletion reads only results_.
void TForm_IC::DeleteChecked() {
    if (job_.Running()) return;
    SyncChecks();
    // Kept so JobEnded can work out how many checked objects went away.
    deleteChecked_ = static_cast<size_t>(std::count_if(results_.begin(), results_.end(), [](const TTreeData_IC& d) { return d.Checked; }));
    if (deleteChecked_ == 0) return;
    AbortRequested = false;
    TInternetCleaner& ic = *engine_;
    ic.Status_Delete = true;
    work_ = Work::Deleting;
    SetBusy(true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_IC_STATUS_DELETING));
    // The count is capped at 0x7FFFFFFF so the conversion to int cannot overflow.
    progress_.SetRange(static_cast<int>(std::min<size_t>(results_.size(), 0x7FFFFFFF)));
    progress_.SetPosition(0);
    Update_Zusammenfassung();
    WarnRunningBrowsers();
    // The counters start at zero, so JobEnded reports this run only.
    ic.Stat_DeletedFiles = ic.Stat_DeletedRegValues = ic.Stat_DeletedDBEntries = 0;
    ic.Stat_DeletedBytes = 0;
    ic.Problems.clear();
    // The option boxes are read here on the window's thread and copied into the job by value.
    struct Boxes {
        bool ieCookies, ieHistory, ffCookies, ffHistory, chromeCookies;
    } const boxes{OptionChecked(L"CheckBox_IC_IE_Cookies"), OptionChecked(L"CheckBox_IC_IE_History"),
                  OptionChecked(L"CheckBox_IC_FireFox_Cookies"), OptionChecked(L"CheckBox_IC_FireFox_History_HX8"),
                  OptionChecked(L"CheckBox_IC_Chrome_Cookies")};
    const bool started = job_.Start(Handle(), [this, boxes](IJobProgress& progress) {
        TInternetCleaner& engine = *engine_;
        engine.Job = &progress;
        // The specialised deletions run per option before the general Delete over all results. IE
        // history also takes the Windows history with it.
        if (boxes.ieCookies) engine.Delete_IE_Cookies(results_);
        if (boxes.ieHistory) {
            engine.Delete_IE_History(results_);
            engine.Delete_WindowsVerlauf(results_);
        }
        if (boxes.ffCookies) engine.Delete_FireFox_Cookies(results_);
        if (boxes.ffHistory) engine.Delete_FireFox_HistoryVisits(results_);
        if (boxes.chromeCookies) engine.Delete_Chrome_Cookies(results_);
        engine.Delete(results_);
        engine.Job = nullptr;
    });
    if (!started) {
        work_ = Work::None;
        ic.Status_Delete = false;
        SetBusy(false);
        RefreshStatus();
    }
}

// Finish tells whether the job was stopped. The engine's status flags are cleared even when the
// program is terminating.
void TForm_IC::JobEnded() {
    const bool stopped = job_.Finish();
    StopCountTimer();
    const Work was = work_;
    work_ = Work::None;
    TInternetCleaner& ic = *engine_;
    ic.Status_Search = ic.Status_Delete = false;
    // While terminating, only the state above is reset and the window is not touched.
    if (Terminating) return;
    AbortRequested = false;
    SetBusy(false);
    if (was == Work::Searching) {
        DebugLine(L"(IC) search " + std::wstring(stopped ? L"stopped" : L"done") + L" ; " + std::to_wstring(results_.size()) +
                  L" results");
        searched_ = true;
        AddStatistic(L"Files_scanned", ic.Stat_ScannedFiles);
        AddStatistic(L"Folders_scanned", ic.Stat_ScannedFolders);
        AddStatistic(L"Registry_ValuesScanned", ic.Stat_ScannedRegValues);
        AddStatistic(L"DBEntries_scanned", ic.Stat_ScannedDBEntries);
        FillTree();
    } else if (was == Work::Deleting) {
        // Deleted entries leave results_ first, so the entries still checked are the ones that
        // failed. With 10 checked and 3 left, 7 are reported.
        TInternetCleaner::RemoveDeletedObjects(results_);
        const int64_t objects = static_cast<int64_t>(ic.Stat_DeletedFiles) + ic.Stat_DeletedRegValues + ic.Stat_DeletedDBEntries;
        AddStatistic(L"Files_deleted", ic.Stat_DeletedFiles);
        AddStatistic(L"Deleted_Bytes", ic.Stat_DeletedBytes);
        AddStatistic(L"Registry_ValuesDeleted", ic.Stat_DeletedRegValues);
        AddStatistic(L"DBEntries_deleted", ic.Stat_DeletedDBEntries);
        AddStatistic(L"IC_TotalObjectsDeleted", objects);
        const size_t stillChecked =
            static_cast<size_t>(std::count_if(results_.begin(), results_.end(), [](const TTreeData_IC& d) { return d.Checked; }));
        // std::min keeps the unsigned subtraction from wrapping below zero.
        const size_t d = deleteChecked_ - std::min(deleteChecked_, stillChecked);
        lastDeletionStatus_ = MsgFormat(MessageId::MESSAGEHTML_IC_STATUS_DELETED, {std::to_wstring(d)});
        // What could not be deleted is said plainly under the count.
        if (!ic.Problems.empty()) {
            // Shows the first problem and the count of the rest, e.g. three problems give the
            // first one plus " (+2)". All of them are logged.
            lastDeletionStatus_ += L"<br>" + HtmlEscape(ic.Problems.front());
            if (ic.Problems.size() > 1) lastDeletionStatus_ += L" (+" + std::to_wstring(ic.Problems.size() - 1) + L")";
            for (const auto& p : ic.Problems) DebugLine(L"(IC) " + p);
        }
        // Rebuilds the nodes, because the removal above changed results_ and with it the entries
        // the old nodes pointed at.
        FillTree();
    }
    RefreshStatus();
}

// Creates one root node per result, pointing at that entry and taking its mark. It then repeats
// the last sort, filter, captions and summary, and shows the tree only outside the summary view.
void TForm_IC::FillTree() {
    tree_.BeginUpdate();
    tree_.Clear();
    for (auto& d : results_) {
        ui::TTreeNode* n = tree_.AddChild(nullptr, &d);
        n->Checked = d.Checked;
    }
    tree_.EndUpdate();
    if (tree_.SortColumn >= 0) tree_.Sort(tree_.SortColumn, tree_.SortAscending);
    ApplyFilter();
    RefreshCaptions();
    Update_Zusammenfassung();
    if (!showingSummary_) tree_.SetVisible(true);
}

// Used after bulk check changes, which unlike OnChecked did not update the data one by one.
void TForm_IC::ChecksChanged() {
    SyncChecks();
    RefreshCounters();
    RefreshStatus();
    Update_Zusammenfassung();
}

// Copies marks from nodes to data, the opposite of the copy in MakeSelectedCookiesSafe.
void TForm_IC::SyncChecks() {
    for (const auto& n : tree_.RootNodes()) NodeOf(*n).Checked = n->Checked;
}

// A combo with nothing chosen counts as index 0. The search text is upper-cased before
// IC_FilterShows compares it.
void TForm_IC::ApplyFilter() {
    const int browser = std::max(0, browserFilter_.ItemIndex()), kind = std::max(0, kindFilter_.ItemIndex());
    const std::wstring text = Upper(searchText_.Text());
    for (const auto& n : tree_.RootNodes()) n->Visible = IC_FilterShows(NodeOf(*n), browser, kind, text);
    tree_.Refresh();
    RefreshCounters();
    RefreshCaptions();
}

// Counts visible rows, and the checked visible rows with their bytes. While a job runs, only the
// numbers change and the buttons stay as they are.
void TForm_IC::RefreshCounters() {
    size_t visible = 0, checkedVisible = 0;
    int64_t bytes = 0;
    for (const auto& n : tree_.RootNodes())
        if (n->Visible) {
            ++visible;
            if (n->Checked) {
                ++checkedVisible;
                bytes += NodeOf(*n).Size;
            }
        }
    const size_t total = tree_.TotalCount();
    found_.SetCaption(std::to_wstring(total));
    selected_.SetCaption(std::to_wstring(checkedVisible));
    visible_.SetCaption(std::to_wstring(visible));
    size_->SetCaption(ui::SizeToText(bytes));
    if (job_.Running()) return;
    const bool any = total > 0;
    selectAll_.SetEnabled(any && !showingSummary_);
    selectNone_.SetEnabled(any && !showingSummary_);
    report_.SetEnabled(any);
    // Delete needs at least one row that is both visible and checked.
    delete_.SetEnabled(any && checkedVisible > 0);
    // In the summary view all count labels are hidden.
    for (ui::TLabel* l : {&foundCaption_, &selectedCaption_, &visibleCaption_, sizeCaption_, &found_, &selected_, &visible_, size_})
        l->SetVisible(!showingSummary_);
}

// Rebuilds both combos' entries with counts. Kinds are counted within the chosen browser: 0 is
// everything, 1 to 3 match Typ exactly, and 4 takes every Typ from kIcOther up.
void TForm_IC::RefreshCaptions() {
    const int browserIndex = std::max(0, browserFilter_.ItemIndex());
    const TBrowserType b = IC_BrowserOfIndex(browserIndex);
    std::vector<std::wstring> browsers, kinds;
    for (int i = 0; i <= 6; ++i) {
        const TBrowserType bi = IC_BrowserOfIndex(i);
        int n = 0;
        for (const auto& d : results_)
            if (bi == bt_Any || d.Browser == bi) ++n;
        browsers.push_back(IC_CountedCaption(IC_BrowserName(bi), n));
    }
    const MessageId kindNames[] = {MessageId::MESSAGE_IC_FILTER_TYP0, MessageId::MESSAGE_IC_FILTER_TYP1_HX8,
                                   MessageId::MESSAGE_IC_FILTER_TYP2, MessageId::MESSAGE_IC_FILTER_TYP3_HX8,
                                   MessageId::MESSAGE_IC_FILTER_TYP4};
    for (int k = 0; k <= 4; ++k) {
        int n = 0;
        for (const auto& d : results_)
            if ((b == bt_Any || d.Browser == b) && (k == 0 || (k == 4 ? d.Typ >= kIcOther : d.Typ == k))) ++n;
        kinds.push_back(IC_CountedCaption(Msg(kindNames[k]), n));
    }
    // SetItems and SetItemIndex fire OnChange. Without this guard, OnChange would call
    // ApplyFilter, which calls this method again.
    fillingFilter_ = true;
    // The kind index is saved before SetItems replaces the list, and then restored.
    const int keepKind = std::max(0, kindFilter_.ItemIndex());
    browserFilter_.SetItems(browsers);
    browserFilter_.SetItemIndex(browserIndex);
    kindFilter_.SetItems(kinds);
    kindFilter_.SetItemIndex(keepKind);
    fillingFilter_ = false;
    // Kinds cannot be chosen in the summary view or while a job runs.
    kindFilter_.SetEnabled(!showingSummary_ && !job_.Running());
}

// Priority order: a running job keeps its own text, then the last deletion result, then the search
// prompt, then the state of the list.
void TForm_IC::RefreshStatus() {
    if (job_.Running()) return;
    if (!lastDeletionStatus_.empty()) {
        status_.SetHtmlText(lastDeletionStatus_);
        return;
    }
    if (!searched_) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_IC_STATUS_CLICKSEARCH3));
        return;
    }
    IcListState s;
    s.total = results_.size();
    for (const auto& d : results_)
        if (d.Checked) {
            ++s.checked;
            s.checkedBytes += d.Size;
        }
    // IC_ListStatus is told which buttons exist, so it can refer to them.
    s.deleteVisible = delete_.Visible();
    s.selectAllVisible = selectAll_.Visible();
    status_.SetHtmlText(IC_ListStatus(s));
}

// A running job paints the search or delete state, and a search without results paints "nothing
// found". Otherwise it adds one row for each browser with results, starting at y = 4 and moving
// down kSummaryRowHeight each time.
void TForm_IC::Update_Zusammenfassung() {
    summary_.Update_Begin();
    if (job_.Running()) summary_.Update_PaintSearch_or_Delete(4, work_ == Work::Deleting);
    else if (searched_ && results_.empty()) summary_.Update_PaintNothingFound(4);
    if (!job_.Running()) {
        int y = 4;
        for (TBrowserType b : {bt_ie, bt_FireFox, bt_opera, bt_Chrome, bt_Safari, bt_Edge}) {
            int checked = 0;
            int64_t bytes = 0;
            const int total = TInternetCleaner::Count_Objects_BrowserType(results_, b, checked, bytes);
            if (total == 0) continue;
            // Each row names the navigation button of its browser, found through kNaviOfBrowser.
            summary_.AddTo_Zusammenfassung(y, kBrowserIcon[b], true, L"BrioUnicodeSTButton_Navi" + std::to_wstring(kNaviOfBrowser[b]),
                                           bytes, checked, total, Msg(kSummaryText[b]));
            y += ui::kSummaryRowHeight;
        }
    }
    summary_.Update_End();
}

// Resets the browser filter to its first entry without firing OnChange, then hides the tree and
// the search box behind the summary.
void TForm_IC::ShowSummary() {
    showingSummary_ = true;
    fillingFilter_ = true;
    browserFilter_.SetItemIndex(0);
    fillingFilter_ = false;
    ApplyFilter();
    tree_.SetVisible(false);
    searchText_.SetEnabled(false);
    summary_.SetVisible(true);
    Update_Zusammenfassung();
    RefreshCounters();
    RefreshStatus();
}

// Reached from the navigation buttons and from the browser combo while the summary is shown. The
// guard keeps the combo from handling its own change.
void TForm_IC::ShowBrowser(int browserIndex) {
    showingSummary_ = false;
    fillingFilter_ = true;
    browserFilter_.SetItemIndex(browserIndex);
    fillingFilter_ = false;
    ApplyFilter();
    summary_.SetVisible(false);
    tree_.SetVisible(true);
    searchText_.SetEnabled(true);
    RefreshCounters();
    RefreshCaptions();
    RefreshStatus();
}

// Any old export is removed first, so an empty list leaves no stale file. Every root row is
// written, hidden ones included, as ANSI text, and the file is opened only if writing succeeded.
void TForm_IC::WriteReport() {
    const std::wstring file = ProgramFolder + L"\\IC_export.txt";
    ::DeleteFileW(file.c_str());
    if (tree_.TotalCount() == 0) return;
    std::vector<const TTreeData_IC*> rows;
    for (const auto& n : tree_.RootNodes()) rows.push_back(&NodeOf(*n));
    if (!WriteFileAtomic(file, ToAnsi(IC_ReportText(ReportCreatedAtText(), rows)))) return;
    OpenFile(file);
}

// Hosts not yet trusted are added to the trust set in upper case and to the saved list as shown,
// and every chosen row is unchecked. The file is saved only if something was added.
void TForm_IC::MakeSelectedCookiesSafe() {
    std::vector<TTreeData_IC*> chosen;
    for (const auto& n : tree_.RootNodes())
        if (n->Selected && !IC_SafeCookieHostOf(NodeOf(*n)).empty()) chosen.push_back(&NodeOf(*n));
    if (chosen.empty() || !AskMakeCookiesSafe()) return;
    std::vector<std::wstring> sites;
    LoadSafeCookies(SafeCookiesPath(ProgramFolder), sites);
    TInternetCleaner& ic = *engine_;
    bool added = false;
    for (TTreeData_IC* d : chosen) {
        const std::wstring host = IC_SafeCookieHostOf(*d);
        // A host the trust set already covers is not added twice, but its row is still unchecked.
        if (!ic::IsSafeCookieHost(ToU16(host), ic.LIST_COOKIES_TRUST)) {
            ic.LIST_COOKIES_TRUST.insert(ToU16(Upper(host)));
            sites.push_back(host);
            added = true;
        }
        d->Checked = false;
    }
    if (added && !SaveSafeCookies(SafeCookiesPath(ProgramFolder), sites)) DebugLine(L"(IC) safe cookies not saved");
    // Other results matching the new hosts are unchecked too, and the nodes then take their marks
    // from the data.
    ic.Uncheck_Safe_Cookies_inTree(results_);
    for (const auto& n : tree_.RootNodes()) n->Checked = NodeOf(*n).Checked;
    tree_.Refresh();
    RefreshCounters();
    RefreshStatus();
    Update_Zusammenfassung();
}

}  // namespace pv
