/*
 * The Registry Optimizer page builds its navigation buttons, category filter and result list, and
 * runs the engine's search on a job whose progress counts whole checks. When the job ends, the
 * saved exceptions are applied and the list is refilled from the engine's tree. Each list node's
 * Data points at a node of that tree, so the tree is only rebuilt with the list cleared or
 * refilled around it, and check marks are copied back before deletion. Deletion runs on the
 * window's thread, pumping messages, into a backup set made first. showingSummary_ switches
 * between the summary panel and the list, and fillingFilter_ mutes the combo box while the page
 * sets it itself.
 */
#include "cleaners/ui/registry_optimizer_page.h"

#include "cleaners/ui/report_time.h"

#include <algorithm>

#include "backup/registry_backup.h"
#include "cleaners/ui/registry_optimizer_texts.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"

namespace pv {

namespace {
// Width of the navigation column; the filter combo box starts just right of it, at kNaviWidth + 8.
constexpr int kNaviWidth = 200;
// Command ids returned by Popup for the list's context menu, in the order the menu items are added
// below.
enum Command { kMark = 1, kUnmark, kAddExceptions, kOpenInRegEdit };

// The engine reports each check's own items; the page counts whole checks, so the engine's
// positions stay out of the job's progress while its cancellation goes through.
class CheckCounter : public IJobProgress {
public:
    explicit CheckCounter(IJobProgress& outer) : outer_(outer) {}
    // Swallowed, so the engine's per-item text and positions never reach the job; the page reports
    // categories and whole steps through the outer progress itself.
    void Status(const std::wstring&) override {}
    void Position(uint64_t, uint64_t) override {}
    // Forwarded, so Stop on the page still cancels the engine's current check.
    bool Cancelled() const override { return outer_.Cancelled(); }

private:
    IJobProgress& outer_;
};

}  // namespace

TForm_RC::TForm_RC(ui::TWinControl* parent)
    : TCleanerPage(parent, {L"TForm_RC", L"RC", kNaviWidth, false, L"Angezeigt:", L"", true, 80, 160}),
      naviReport_(navi_->Add<ui::TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_NaviReport", 1, 12, 10, L"Zusammenfassung")),
      filter_(Add<ui::TComboBox>(L"ComboBox_RC_Filter", 0, kNaviWidth + 8, 8, 280)) {
    // Navigation: "all" and the twelve categories, captioned like the Options dialog's boxes.
    for (int i = 0; i <= kRCCategoryCount; ++i) {
        // Index 0 is the "all" entry; 1..kRCCategoryCount take the category captions, matching the
        // filter combo box's indexes.
        const std::wstring caption = i == 0 ? Msg(MessageId::MESSAGE_DC_FILTER_TYP0) : RC_Category(i)->Caption;
        auto& b = navi_->Add<ui::TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_Navi" + std::to_wstring(i), i == 0 ? 0 : 1,
                                                      12, 40 + i * 24, caption);
        // i is captured by value, so each button opens its own category; the button index doubles
        // as the filter index.
        b.OnClick = [this, i](ui::TWinControl&) { ShowCategory(i); };
        naviButtons_.push_back(&b);
    }
    naviReport_.OnClick = [this](ui::TWinControl&) { ShowSummary(); };

    tree_.Columns = {{L"Eintrag", 560, true}};
    tree_.DefaultNodeHeight = 36;
    // The single column shows both parts of the description, joined by " | ".
    tree_.OnGetText = [this](ui::TTreeNode& n, int) {
        std::wstring text1, text2;
        Get_ItemDescription_and_Icon(NodeOf(n).data, text1, text2);
        return text1 + L" | " + text2;
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int, const RECT& cell, bool selected) {
        // A selected row is drawn in the light texts whether or not the list has the focus: the list
        // marks selected rows in its dark selection colour either way.
        DefaultEvent_DrawNode(dc, cell, NodeOf(n).data, selected, true, nullptr);
    };
    // The check is written into the engine's node at once, so the summary and counters, which read
    // the list, and deletion, which reads the engine, agree.
    tree_.OnChecked = [this](ui::TTreeNode& n) {
        NodeOf(n).checked = n.Checked;
        RefreshCounters();
        RefreshStatus();
        Update_Zusammenfassung();
    };
    tree_.OnChange = [this](ui::TTreeNode*) { RefreshStatus(); };
    AddMenuItem(L"MenuItem_RC_MarkSelected", L"Ausgewählte Einträge zum Löschen markieren", kMark);
    AddMenuItem(L"MenuItem_RC_UnmarkSelected", L"Ausgewählte Einträge nicht zum Löschen markieren", kUnmark);
    AddMenuItem(L"MenuItem_RC_AddToExceptions", L"Ausgewählte Einträge als Ausnahmen festlegen", kAddExceptions);
    AddMenuItem(L"MenuItem_RC_OpenInRegEdit", L"Ausgewählten Eintrag in Regedit öffnen", kOpenInRegEdit);
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT at) {
        const size_t chosen = SelectedResults().size();
        // "Open in Regedit" is enabled only with exactly one selected result, the other commands
        // with at least one; with three rows selected, mark, unmark and exceptions are enabled and
        // Regedit is not.
        const int command = Popup(at, [chosen](int c) { return c == kOpenInRegEdit ? chosen == 1 : chosen > 0; });
        if (command == kMark || command == kUnmark) {
            CheckSelectedRows(command == kMark);
        } else if (command == kAddExceptions) {
            AddSelectedToExceptions();
        } else if (command == kOpenInRegEdit) {
            OpenSelectedInRegEdit();
        }
    };

    filter_.OnChange = [this](ui::TComboBox& c) {
        // Ignores changes the page makes itself through SetItems or SetItemIndex.
        if (fillingFilter_) return;
        // From the summary, picking an entry switches to the list for that category; in the list
        // it only re-filters.
        if (showingSummary_ && c.ItemIndex() >= 0) ShowCategory(c.ItemIndex());
        else ApplyFilter();
    };
    // True only when the answer is 6 (yes).
    AskAddExceptions = [](const std::wstring& html) { return AskYesOrNo(html, 7) == 6; };
    // System-modal, so the error box stays in front even without an owner window.
    ShowBackupError = [](const std::wstring& text) {
        ::MessageBoxW(nullptr, text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    };
}

// A search still running owns the engine until it has returned.
TForm_RC::~TForm_RC() { EndJob(); }

void TForm_RC::PageShown() {
    // The captions as translated.
    categoryCaptions_.clear();
    // The captions are read here because by now they are translated; RefreshCaptions later appends
    // counts to the buttons, so this list keeps the plain texts.
    for (auto* b : naviButtons_) categoryCaptions_.push_back(b->Caption());
    categoryCaptions_[0] = Msg(MessageId::MESSAGE_DC_FILTER_TYP0);
    RefreshCaptions();
    filter_.SetItemIndex(0);
    RefreshStatus();
    RefreshCounters();
    Layout();
    ShowSummary();
    // The search starts on its own shortly after the page first appears.
    StartSearchSoon(100);
}

std::wstring TForm_RC::CategoryCaption(int index) const {
    // Captions captured in PageShown win; before that, or for an index past them, the category
    // table is used, and an unknown index gives an empty caption.
    if (index >= 0 && static_cast<size_t>(index) < categoryCaptions_.size()) return categoryCaptions_[static_cast<size_t>(index)];
    const TRCCategoryInfo* info = RC_Category(index);
    return info ? info->Caption : std::wstring();
}

int TForm_RC::LayoutFilters(int x0) {
    filter_.SetBounds(x0, 8, 280, 300);
    // Returns the x just right of the 280-wide combo box plus a 12-pixel gap: x0 = 208 gives 500.
    return x0 + 292;
}

void TForm_RC::FitColumns(int width) {
    // The one column fills the width less 24 but never drops below 100: 600 gives 576, 110 gives
    // 100.
    if (!tree_.Columns.empty()) tree_.Columns[0].Width = std::max(100, width - 24);
}

void TForm_RC::JobProgressed(const JobSnapshot& now) {
    // The status carries the category number set by the job's Status callback; _wtoi yields 0 for
    // an empty or non-numeric text, so only a real category changes the line.
    const int category = _wtoi(now.status.c_str());
    if (category > 0)
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_RC_STATUS_SEARCHING_HX15) + L" " + HtmlEscape(CategoryCaption(category)));
}

void TForm_RC::EnableOwnControls(bool enable) {
    filter_.SetEnabled(enable);
    for (auto* b : naviButtons_) b->SetEnabled(enable);
    naviReport_.SetEnabled(enable);
}

void TForm_RC::Search() {
    // A second search never starts while a search or deletion is running.
    if (job_.Running() || deleting_) return;
    AbortRequested = false;
    const TRCCategories cats = TRCCategories::FromSettings([](const std::wstring& name) { return AppSettings().Checked(name); });
    // The number of steps sets the progress range; at least 1 is used so the bar never gets an
    // empty range.
    searchSteps_ = TRegistryCleaner::SearchSteps(cats);
    // The list is cleared before the engine's tree because its nodes point into that tree.
    tree_.Clear();
    engine_.Tree().Clear();
    // Atomic, because FoundSoFar is read on the window's thread while the job writes it.
    foundSoFar_ = 0;
    SetBusy(true);
    ResetCounters(L"0");
    progress_.SetRange(std::max(1, searchSteps_));
    progress_.SetPosition(0);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_RC_STATUS_SEARCHING_HX15));
    RefreshCaptions();
    StartCountTimer(250);
    // Copied so the worker does not read the member.
    const int steps = searchSteps_;
    const bool started = job_.Start(Handle(), [this, cats, steps](IJobProgress& progress) {
        CheckCounter checks(progress);
        // Set only for the run and cleared before checks goes out of scope at the end of the
        // lambda.
        engine_.Job = &checks;
        uint64_t done = 0;
        engine_.Search(
            cats, [&progress](int category) { progress.Status(std::to_wstring(category)); },
            [&] {
                foundSoFar_ = engine_.Tree().Count();
                // One step per finished check: with 13 steps, the fifth reports Position(5, 13).
                progress.Position(++done, static_cast<uint64_t>(steps));
            });
        engine_.Job = nullptr;
        foundSoFar_ = engine_.Tree().Count();
    });
    // If the job could not start, the busy state is undone and nothing else changes.
    if (!started) {
        StopCountTimer();
        SetBusy(false);
        RefreshStatus();
        return;
    }
    Update_Zusammenfassung();
}

void TForm_RC::JobEnded() {
    // Finish reports whether the search was stopped rather than completed.
    const bool stopped = job_.Finish();
    StopCountTimer();
    // When the program is closing, only the job and timer are wound down and the page is left as
    // it is.
    if (Terminating) return;
    std::vector<TRCException> exceptions;
    RC_LoadExceptions(RC_ExceptionsFile(), exceptions);
    // Exceptions saved on disk are applied to the engine's results before the list is built, and
    // the number hidden is logged.
    const int hidden = engine_.Apply_Exceptions(exceptions);
    DebugLine(L"(RC) search " + std::wstring(stopped ? L"stopped" : L"done") + L" ; " +
              std::to_wstring(engine_.Tree().Count()) + L" results ; " + std::to_wstring(hidden) + L" exceptions");
    searched_ = true;
    AddStatistic(L"Registry_ValuesScanned", engine_.Stat_ValuesScanned);
    AddStatistic(L"Registry_KeysScanned", engine_.Stat_KeysScanned);
    AbortRequested = false;
    // Cleared so the status shows the new results, not the last deletion.
    lastDeletionStatus_.clear();
    SetBusy(false);
    FillTree();
    RefreshStatus();
}

// Rebuilds the list from the engine's tree; each list node carries a pointer to its engine node
// and that node's check mark.
void TForm_RC::FillTree() {
    tree_.BeginUpdate();
    tree_.Clear();
    for (size_t i = 0; i < engine_.Tree().Count(); ++i) {
        auto& node = engine_.Tree().At(i);
        ui::TTreeNode* n = tree_.AddChild(nullptr, &node);
        n->Checked = node.checked;
    }
    tree_.EndUpdate();
    // Re-applies the current filter to the freshly built rows.
    ApplyFilter();
    RefreshCaptions();
    Update_Zusammenfassung();
    // The list is shown only when the summary panel is not.
    if (!showingSummary_) tree_.SetVisible(true);
}

void TForm_RC::ChecksChanged() {
    SyncChecks();
    RefreshCounters();
    RefreshStatus();
    Update_Zusammenfassung();
}

void TForm_RC::SyncChecks() {
    // Copies the list's check marks into the engine's nodes; DeleteChecked depends on this before
    // it counts or deletes.
    for (const auto& n : tree_.RootNodes()) NodeOf(*n).checked = n->Checked;
}

void TForm_RC::ApplyFilter() {
    // A combo box with no selection (-1) counts as "all".
    const int index = std::max(0, filter_.ItemIndex());
    // Upper-cased once here; RC_FilterShows compares it against upper-cased fields.
    const std::wstring text = Upper(searchText_.Text());
    for (const auto& n : tree_.RootNodes()) n->Visible = RC_FilterShows(NodeOf(*n).data, index, text);
    tree_.Refresh();
    RefreshCounters();
}

void TForm_RC::RefreshCounters() {
    size_t visible = 0, checkedVisible = 0;
    for (const auto& n : tree_.RootNodes())
        if (n->Visible) {
            ++visible;
            if (n->Checked) ++checkedVisible;
        }
    const size_t total = tree_.TotalCount();
    found_.SetCaption(std::to_wstring(total));
    // Counts checked rows among the visible ones only.
    selected_.SetCaption(std::to_wstring(checkedVisible));
    visible_.SetCaption(std::to_wstring(visible));
    // While busy the counters still update, but the buttons keep the state SetBusy gave them.
    if (job_.Running() || deleting_) return;
    const bool any = total > 0;
    selectAll_.SetEnabled(any && !showingSummary_);
    selectNone_.SetEnabled(any && !showingSummary_);
    report_.SetEnabled(any);
    size_t checked = 0;
    for (const auto& n : tree_.RootNodes())
        if (n->Checked) ++checked;
    // Delete counts checks over every row, hidden ones too: with the filter on a category holding
    // no checks and 2 checked elsewhere, "selected" shows 0 yet Delete is enabled.
    delete_.SetEnabled(any && checked > 0);
}

void TForm_RC::RefreshCaptions() {
    // While a search runs its results belong to the job: the captions count nothing then.
    const bool running = job_.Running();
    std::vector<std::wstring> items;
    // While a search runs its results belong to the job, so every count shows 0.
    items.push_back(RC_CountedCaption(CategoryCaption(0), running ? 0 : static_cast<int>(engine_.Tree().Count())));
    for (int i = 1; i <= kRCCategoryCount; ++i)
        items.push_back(RC_CountedCaption(CategoryCaption(i), running ? 0 : engine_.Count_ItemsWithThisComboBoxIndex(i)));
    // Replacing the items would fire OnChange; the flag mutes it and the previous index is put
    // back.
    fillingFilter_ = true;
    const int keep = std::max(0, filter_.ItemIndex());
    filter_.SetItems(items);
    filter_.SetItemIndex(keep);
    fillingFilter_ = false;
    // The navigation buttons get the same counted captions as the combo box.
    for (size_t i = 0; i < naviButtons_.size() && i < items.size(); ++i) naviButtons_[i]->SetCaption(items[i]);
}

void TForm_RC::RefreshStatus() {
    if (job_.Running() || deleting_) return;
    const auto chosen = SelectedResults();
    // A selected row's key and action take precedence, but only in the list view; next comes the
    // last deletion's result, then the general list state.
    if (!chosen.empty() && !showingSummary_) {
        status_.SetHtmlText(RC_SelectionStatus(chosen.front()->data, ConsoleUserSid));
        return;
    }
    if (!lastDeletionStatus_.empty()) {
        status_.SetHtmlText(lastDeletionStatus_);
        return;
    }
    TRCListState s;
    s.searched = searched_;
    s.results = tree_.TotalCount();
    s.checked = 0;
    for (const auto& n : tree_.RootNodes())
        if (n->Checked) ++s.checked;
    s.deleteVisible = delete_.Visible();
    s.selectAllVisible = selectAll_.Visible();
    status_.SetHtmlText(RC_ListStatus(s));
}

std::vector<TRegCleanerTree::Node*> TForm_RC::SelectedResults() {
    std::vector<TRegCleanerTree::Node*> out;
    for (const auto& n : tree_.RootNodes())
        if (n->Selected) out.push_back(&NodeOf(*n));
    return out;
}

void TForm_RC::Update_Zusammenfassung() {
    summary_.Update_Begin();
    // Draws the search or deletion state while busy, or the "nothing found" state after a search
    // with no results.
    if (job_.Running() || deleting_) summary_.Update_PaintSearch_or_Delete(4, deleting_);
    else if (searched_ && engine_.Tree().Count() == 0) summary_.Update_PaintNothingFound(4);
    // During a deletion no job runs, so the category rows are drawn as well.
    if (!job_.Running()) {
        int y = 4;
        for (int i = 1; i <= kRCCategoryCount; ++i) {
            int total = 0, checked = 0;
            for (const auto& n : tree_.RootNodes()) {
                if (NodeOf(*n).data.ComboBoxIndex != i) continue;
                ++total;
                if (n->Checked) ++checked;
            }
            // Categories with no results get no row; each listed one moves y down by one summary
            // row height.
            if (total == 0) continue;
            const TRCCategoryInfo* info = RC_Category(i);
            summary_.AddTo_Zusammenfassung(y, info->SkinIcon, true, L"BrioUnicodeSTButton_Navi" + std::to_wstring(i), 0,
                                           checked, total,
                                           L"<b><FONT color=\"%col%\">" + HtmlEscape(CategoryCaption(i)) +
                                               L"</FONT></b><br>" + Msg(info->SummaryText));
            y += ui::kSummaryRowHeight;
        }
    }
    summary_.Update_End();
}

// The filter is reset to "all" quietly, so every row becomes visible again behind the hidden list.
void TForm_RC::ShowSummary() {
    showingSummary_ = true;
    fillingFilter_ = true;
    filter_.SetItemIndex(0);
    fillingFilter_ = false;
    ApplyFilter();
    tree_.SetVisible(false);
    summary_.SetVisible(true);
    Update_Zusammenfassung();
    RefreshCounters();
    RefreshStatus();
}

void TForm_RC::ShowCategory(int filterIndex) {
    showingSummary_ = false;
    fillingFilter_ = true;
    filter_.SetItemIndex(filterIndex);
    fillingFilter_ = false;
    ApplyFilter();
    summary_.SetVisible(false);
    tree_.SetVisible(true);
    // The first visible result is selected.
    for (const auto& n : tree_.RootNodes())
        if (n->Visible) {
            // Selecting the first visible row lets the status show that result at once.
            tree_.SelectOnly(n.get());
            tree_.ScrollIntoView(n.get());
            break;
        }
    RefreshCounters();
    RefreshStatus();
}

void TForm_RC::DeleteChecked() {
    if (job_.Running() || deleting_) return;
    SyncChecks();
    int64_t n = 0;
    for (size_t i = 0; i < engine_.Tree().Count(); ++i)
        if (engine_.Tree().At(i).checked) ++n;
    // With nothing checked, no backup set is created.
    if (n == 0) return;
    // The backup set is made before anything is deleted; if it cannot be made, the error box is
    // shown and nothing is touched.
    const std::wstring set = Backup_CreateFile(BackupsFolder(), L"RC");
    if (set.empty()) {
        ShowBackupError(L"Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n"
                        L"-Insufficient rights\r\n- Operation blocked by another Software (Security-Software)");
        return;
    }
    AbortRequested = false;
    deleting_ = true;
    SetBusy(true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_RC_STATUS_DELETING));
    // The range is clamped to the largest int.
    progress_.SetRange(static_cast<int>(std::min<int64_t>(n, 0x7FFFFFFF)));
    progress_.SetPosition(0);
    Update_Zusammenfassung();
    // The backup writer works on this thread; the window stays alive between the results.
    engine_.Progress = [this](size_t position, size_t) {
        // Pumping messages keeps the window repainting and responsive while the deletion runs on
        // this thread.
        progress_.SetPosition(static_cast<int>(position));
        ProcessMessages();
    };
    engine_.DeleteCheckedEntries(set);
    // Cleared because the callback captures this page.
    engine_.Progress = nullptr;
    deleting_ = false;
    // When the program is closing, the page's busy state and list are left untouched.
    if (Terminating) return;
    SetBusy(false);
    engine_.RemoveDeletedFilesFromTree();
    AddStatistic(L"Registry_ValuesScanned", engine_.Stat_ValuesScanned);
    AddStatistic(L"Registry_ValuesDeleted", engine_.Stat_ValuesDeleted);
    AddStatistic(L"Registry_KeysScanned", engine_.Stat_KeysScanned);
    AddStatistic(L"Registry_KeysDeleted", engine_.Stat_KeysDeleted);
    int64_t stillChecked = 0;
    for (size_t i = 0; i < engine_.Tree().Count(); ++i)
        if (engine_.Tree().At(i).checked) ++stillChecked;
    // Deleted count is checked minus still checked: 10 checked with 2 left gives 8, reported as 8
    // deleted and 2 failed.
    const int64_t d = n - stillChecked;
    // A set that received nothing (every entry was gone already, or no save succeeded) is not
    // left behind as an empty set.
    if (FileExists(set)) Backup_WriteInfo(set, L"RC", L"RC_DELETED", true, std::to_wstring(d));
    else Backup_Finish(set);
    AbortRequested = false;
    // Kept so RefreshStatus shows this result until a row is selected or a new search clears it.
    lastDeletionStatus_ = RC_DeletionStatus(d, n);
    FillTree();
    status_.SetHtmlText(lastDeletionStatus_);
}

void TForm_RC::WriteReport() {
    const std::wstring file = ProgramFolder + L"\\RC_export.txt";
    ::DeleteFileW(file.c_str());
    if (tree_.TotalCount() == 0) return;
    std::vector<const TTreeData_RegCleaner*> rows;
    // Every row goes into the report, hidden ones included, in list order.
    for (const auto& n : tree_.RootNodes()) rows.push_back(&NodeOf(*n).data);
    // Written as ANSI text; the file is opened only if writing succeeded.
    if (!WriteFileAtomic(file, ToAnsi(RC_ReportText(ReportCreatedAtText(), rows)))) return;
    OpenFile(file);
}

void TForm_RC::AddSelectedToExceptions() {
    const auto chosen = SelectedResults();
    if (chosen.empty()) return;
    if (!AskAddExceptions(MsgFormat(MessageId::MESSAGEHTML_RC_SURETO_ADDEXCEPTIONS, {std::to_wstring(chosen.size())})))
        return;
    std::vector<TRCException> list;
    RC_LoadExceptions(RC_ExceptionsFile(), list);
    std::vector<TRCException> added;
    for (const auto* node : chosen) {
        const TRCException e = RC_ExceptionFor(node->data);
        // The saved list gains only exceptions it does not yet hold, while every chosen one is
        // applied to the current results.
        if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
        added.push_back(e);
    }
    engine_.Apply_Exceptions(added);
    // The list is rebuilt from the engine's tree after the exceptions are applied.
    FillTree();
    RefreshStatus();
    // A failed save is only logged; the results stay hidden for this session.
    if (!RC_SaveExceptions(RC_ExceptionsFile(), list)) DebugLine(L"(RC) exceptions not saved: " + RC_ExceptionsFile());
}

void TForm_RC::OpenSelectedInRegEdit() {
    const auto chosen = SelectedResults();
    if (chosen.size() != 1) return;
    const auto& d = chosen.front()->data;
    const std::wstring applet = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";
    HKEY root = HKEY_CURRENT_USER;
    std::wstring key = applet;
    // When a console user's SID is known, the Regedit setting is written under that user's hive in
    // HKEY_USERS instead of this process's HKEY_CURRENT_USER.
    if (!ConsoleUserSid.empty()) {
        root = HKEY_USERS;
        key = ConsoleUserSid + L"\\" + applet;
    }
    // Regedit reads LastKey from this key when it starts, so it opens at the result's key.
    RegWriteString(root, key, L"LastKey", RootKeyName(d.Delete_Root) + L"\\" + d.Delete_Key);
    OpenFile(L"regedit.exe");
}

}  // namespace pv
