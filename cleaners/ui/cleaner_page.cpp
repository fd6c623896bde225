/*
 * Builds the common body of a cleaner module page: an optional navigation panel, a filter edit, a
 * checkbox tree and a summary view in the same rectangle, result counters, a status label, a
 * progress bar and a button row. Control names are made from the module name in TCleanerPageParts,
 * and parts that the page does not use stay null. A background job (job_) reports by posting
 * JobMessage tagged with its cookie. HandleMessage turns these into the JobProgressed and JobEnded
 * hooks, and SetBusy locks the controls while the job runs. Two window timers refresh the found
 * counter during a job and start a search once after the page appears.
 */
#include "cleaners/ui/cleaner_page.h"

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "ui/options_opener.h"

namespace pv {

namespace {
// kCountTimer repeats until stopped. kAutoStartTimer is killed on its first tick, so it acts once.
constexpr UINT_PTR kCountTimer = 1, kAutoStartTimer = 2;

// For example, prefix "Label_", module "X" and suffix "_Result_Found" give "Label_X_Result_Found".
std::wstring Named(const wchar_t* prefix, const TCleanerPageParts& p, const wchar_t* suffix = L"") {
    return std::wstring(prefix) + p.module + suffix;
}
}  // namespace

// navi_, sizeCaption_, size_ and mainMenu_ are only created when the parts ask for them. Every
// later use checks them for null.
TCleanerPage::TCleanerPage(ui::TWinControl* parent, const TCleanerPageParts& p)
    : TModulePage(parent, p.className, 854, 696),
      navi_(p.naviWidth > 0 ? &Add<ui::TPanel>(L"AdvSmoothPanel_Navi", 0, 0, 0, p.naviWidth, 600, RGB(255, 255, 255)) : nullptr),
      searchText_(Add<ui::TEdit>(L"CurvyEdit_Filter", 0, p.naviWidth + 8, 8, 200)),
      tree_(Add<ui::TTreeList>(Named(L"VirtualDrawTree_", p), 1, p.naviWidth + 8, 40, 600, 400)),
      summary_(Add<ui::TCleanerZusammenfassung>(L"Zusammenfassung", p.naviWidth + 8, 40, 600, 400)),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, p.naviWidth + 8, 500, 600, 40, L"")),
      progress_(Add<ui::TProgressBar>(Named(L"ProgressBar_", p), p.naviWidth + 8, 560, 600, 14)),
      foundCaption_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Found_Caption"), 1, 0, 0, 80, 18, L"Gefunden:")),
      selectedCaption_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Selected_Caption"), 1, 0, 0, 80, 18, L"Markiert:")),
      visibleCaption_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Visible_Caption"), 1, 0, 0, 80, 18, p.visibleCaption)),
      found_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Found"), 0, 0, 0, 60, 18, L"0")),
      selected_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Selected"), 0, 0, 0, 60, 18, L"0")),
      visible_(Add<ui::TLabel>(Named(L"Label_", p, L"_Result_Visible"), 0, 0, 0, 60, 18, L"0")),
      sizeCaption_(p.sizeCounter ? &Add<ui::TLabel>(Named(L"Label_", p, L"_Result_MB_Caption"), 1, 0, 0, 80, 18, p.sizeCaption)
                                 : nullptr),
      size_(p.sizeCounter ? &Add<ui::TLabel>(Named(L"Label_", p, L"_Result_MB"), 0, 0, 0, 90, 18, L"0") : nullptr),
      searchButton_(Add<ui::TBrioButton>(L"BrioButton_Search", 1, 0, 0, L"Erneut suchen")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 0, 0, L"Abbrechen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_Delete", 1, 0, 0, L"Jetzt löschen")),
      report_(Add<ui::TBrioButton>(L"BrioButton_Report", 1, 0, 0, L"Bericht erstellen")),
      selectAll_(Add<ui::TBrioButton>(L"BrioButton_SelectAll", 1, 0, 0, L"Alle markieren")),
      selectNone_(Add<ui::TBrioButton>(L"BrioButton_SelectNone", 1, 0, 0, L"Keine markieren")),
      options_(Add<ui::TBrioButton>(L"BrioButton_Options", 1, 0, 0, L"Optionen")),
      mainMenu_(p.mainMenuButton ? &Add<ui::TBrioButton>(L"BrioButton_MainMenu", 0, 0, 0, L"") : nullptr),
      summaryButton_(Add<ui::TBrioButton>(L"BrioButton_Zusammenfassung", 1, 0, 0, L"< Zusammenfassung")),
      parts_(p) {
    tree_.CheckBoxes = true;
    tree_.MultiSelect = true;

    summary_.str_Objects = Msg(MessageId::MESSAGE_IC_ZUSAMMENFASSUNG_OBJECTS);
    summary_.str_DeleteButtonCaption = Msg(MessageId::MESSAGE_ZEP_DELETENOW_BUTTONTEXT);
    summary_.str_NothingFound = Msg(MessageId::MESSAGE_IC_ZUSAMMENFASSUNG_HEADER4);
    summary_.str_Status_Deleting = Msg(MessageId::MESSAGE_IC_ZUSAMMENFASSUNG_HEADER3);
    summary_.NaviLeiste = navi_;

    // fillingFilter_ lets code set the edit text without running ApplyFilter on each change.
    searchText_.OnChange = [this](ui::TEdit&) {
        if (!fillingFilter_) ApplyFilter();
    };
    delete_.SetActionButton(true);
    searchButton_.OnClick = [this](ui::TWinControl&) { Search(); };
    // Stop only raises AbortRequested and cancels the job. The page returns to idle through the
    // kJobDone message, which calls JobEnded.
    stop_.OnClick = [this](ui::TWinControl&) {
        AbortRequested = true;
        job_.Cancel();
    };
    delete_.OnClick = [this](ui::TWinControl&) { DeleteChecked(); };
    report_.OnClick = [this](ui::TWinControl&) { WriteReport(); };
    // Select-all and select-none change the visible results only.
    selectAll_.OnClick = [this](ui::TWinControl&) {
        tree_.CheckAll(true, false, true);
        // ChecksChanged runs after any bulk check so that the counters follow.
        ChecksChanged();
    };
    selectNone_.OnClick = [this](ui::TWinControl&) {
        tree_.CheckAll(false, false, true);
        ChecksChanged();
    };
    options_.OnClick = [this](ui::TWinControl&) { ui::OpenOptions(::GetAncestor(Handle(), GA_ROOT), parts_.className); };
    summaryButton_.OnClick = [this](ui::TWinControl&) { ShowSummary(); };
    // The main-menu button first brings back the summary. Only when the summary is already shown
    // does it call ShowMainmenu, and only if that is set.
    if (mainMenu_)
        mainMenu_->OnClick = [this](ui::TWinControl&) {
            if (!SummaryShown()) ShowSummary();
            else if (ShowMainmenu) ShowMainmenu();
        };
    OpenFile = [this](const std::wstring& file) { ShellOpen(Handle(), file, L""); };
    // The page starts idle with the tree hidden. The summary shares the tree's bounds (see
    // Layout).
    stop_.SetEnabled(false);
    progress_.SetVisible(false);
    tree_.SetVisible(false);
}

// Ends the job so that nothing is still running while the members are destroyed.
TCleanerPage::~TCleanerPage() { EndJob(); }

// Timers are killed only while a window handle exists. Wait after Cancel blocks until the job has
// finished.
void TCleanerPage::EndJob() {
    if (Handle()) {
        ::KillTimer(Handle(), kCountTimer);
        ::KillTimer(Handle(), kAutoStartTimer);
    }
    job_.Cancel();
    job_.Wait();
}

// The bottom 40 pixels hold the buttons, and the list ends 120 pixels above them. At the default
// 696 height, bottomBar is 656 and listBottom is 536. That makes the tree 496 high, the counters
// at y 542, the status at 566 and the progress bar at 620.
void TCleanerPage::Layout() {
    const int W = Width(), H = Height();
    const int x0 = parts_.naviWidth + 8, right = W - 8;
    const int bottomBar = H - 40;
    if (navi_) navi_->SetBounds(0, 0, parts_.naviWidth, bottomBar - 4);
    options_.SetBounds(right - options_.Width(), 8, options_.Width(), 26);
    const int searchLeft = LayoutFilters(x0);
    // LayoutFilters returns the x at which the filter edit begins. The edit keeps at least 80
    // pixels before the options button.
    searchText_.SetBounds(searchLeft, 9, std::max(80, right - options_.Width() - 12 - searchLeft), 24);
    const int listBottom = bottomBar - 120;
    tree_.SetBounds(x0, 40, right - x0, listBottom - 40);
    FitColumns(right - x0);
    summary_.SetBounds(x0, 40, right - x0, listBottom - 40);
    const int y = listBottom + 6, captionWidth = parts_.counterCaptionWidth;
    std::vector<std::pair<ui::TLabel*, ui::TLabel*>> counters{
        {&foundCaption_, &found_}, {&selectedCaption_, &selected_}, {&visibleCaption_, &visible_}};
    if (size_) counters.emplace_back(sizeCaption_, size_);
    int x = x0;
    for (size_t i = 0; i < counters.size(); ++i) {
        counters[i].first->SetBounds(x, y, captionWidth, 18);
        // The last value may use the rest of the row (a size needs more room than a count).
        const int valueWidth = i + 1 == counters.size() ? std::max(60, std::min(120, right - x - captionWidth - 2))
                                                        : parts_.counterStep - captionWidth - 4;
        counters[i].second->SetBounds(x + captionWidth + 2, y, valueWidth, 18);
        x += parts_.counterStep;
    }
    status_.SetBounds(x0, y + 24, right - x0, 48);
    progress_.SetBounds(x0, y + 78, right - x0, 14);
    int bx = 8;
    if (mainMenu_) {
        mainMenu_->SetBounds(bx, bottomBar + 4, 32, 30);
        bx += 40;
    }
    // Left buttons go left to right with 8-pixel gaps, after the 32-pixel main-menu button if
    // present (which moves the start from 8 to 48).
    for (ui::TBrioButton* b : {&summaryButton_, &selectAll_, &selectNone_, &report_}) {
        b->SetBounds(bx, bottomBar + 4, b->Width(), 30);
        bx += b->Width() + 8;
    }
    int rx = right;
    // Right buttons go right to left, so Delete sits at the far right, then Stop, then Search.
    for (ui::TBrioButton* b : {&delete_, &stop_, &searchButton_}) {
        rx -= b->Width();
        b->SetBounds(rx, bottomBar + 4, b->Width(), 30);
        rx -= 8;
    }
}

LRESULT TCleanerPage::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages are matched by the current job's cookie, so posts from an earlier job are ignored.
    // Progress is applied only while the job still runs.
    if (msg == JobMessage() && static_cast<LPARAM>(lp) == job_.Cookie()) {
        if (wp == kJobDone) {
            JobEnded();
        } else if (job_.Running()) {
            const JobSnapshot now = job_.Snapshot();
            progress_.SetPosition(static_cast<int>(now.position));
            JobProgressed(now);
        }
        return 0;
    }
    switch (msg) {
        case WM_SIZE: {
            // The base class handles WM_SIZE before Layout reads the new width and height.
            const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
            Layout();
            return r;
        }
        case WM_TIMER:
            if (wp == kCountTimer) {
                found_.SetCaption(std::to_wstring(FoundSoFar()));
                return 0;
            }
            if (wp == kAutoStartTimer) {
                ::KillTimer(Handle(), kAutoStartTimer);
                if (AutoStartSearch) {
                    // AutoStartSearch is cleared before Search runs, so the delayed start happens
                    // once. Clearing it before the tick cancels it.
                    AutoStartSearch = false;
                    Search();
                }
                return 0;
            }
            // Other timer IDs go to the base class.
            break;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

// Stop is enabled only while busy, the opposite of the other controls. EnableOwnControls and
// EnableDisable_Modulwechsel let the module and the host follow the same busy state.
void TCleanerPage::SetBusy(bool busy) {
    for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{&searchButton_, &delete_, &report_, &selectAll_,
                                                                        &selectNone_, &tree_, &searchText_, &summaryButton_})
        c->SetEnabled(!busy);
    if (mainMenu_) mainMenu_->SetEnabled(!busy);
    EnableOwnControls(!busy);
    stop_.SetEnabled(busy);
    progress_.SetVisible(busy);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(!busy);
}

void TCleanerPage::StartCountTimer(UINT ms) { ::SetTimer(Handle(), kCountTimer, ms, nullptr); }

void TCleanerPage::StopCountTimer() { ::KillTimer(Handle(), kCountTimer); }

void TCleanerPage::StartSearchSoon(UINT ms) {
    // The timer is armed only when an automatic search is wanted.
    if (AutoStartSearch) ::SetTimer(Handle(), kAutoStartTimer, ms, nullptr);
}

void TCleanerPage::ResetCounters(const std::wstring& text) {
    for (ui::TLabel* l : {&found_, &selected_, &visible_, size_})
        if (l) l->SetCaption(text);
}

void TCleanerPage::AddMenuItem(const wchar_t* name, const wchar_t* caption, int command) {
    // Items live as long as the page and are reused by every Popup.
    menu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
    Own(menu_.back().get());
}

int TCleanerPage::Popup(POINT at, const std::function<bool(int command)>& visible) {
    std::vector<ui::TMenuItem*> items;
    for (auto& m : menu_) {
        // Visibility is decided again on each popup by asking the callback with each item's
        // command.
        m->Visible = visible(m->Command);
        items.push_back(m.get());
    }
    return ui::PopupMenu(Handle(), at, items);
}

void TCleanerPage::CheckSelectedRows(bool on) {
    // Only top-level rows are looked at. A selected child row is left as it is.
    for (const auto& row : tree_.RootNodes())
        if (row->Selected) tree_.SetChecked(row.get(), on);
    ChecksChanged();
}

}  // namespace pv
