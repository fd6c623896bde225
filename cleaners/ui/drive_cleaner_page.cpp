/*
 * Runs the Drive Cleaner page on top of the shared cleaner frame, with the engine in engine_
 * owning every result. Search reloads options, categories and exception lists, then hands the
 * engine's search work to job_ wrapped in a StepCounter; JobEnded then fills the list, whose nodes
 * carry only an index into engine_.Results(). Check boxes live in two places, the nodes and the
 * results: SyncChecks copies node to result, while FillTree and AddExceptions copy result to node.
 * ShowGroup switches between the summary panel (group 0) and the list filtered to one group.
 * DeleteChecked runs the engine's deletion as a second job that ends in the same JobEnded.
 */
#include "cleaners/ui/drive_cleaner_page.h"

#include "cleaners/ui/report_time.h"

#include <algorithm>

#include "cleaners/registry_optimizer.h"
#include "cleaners/ui/drive_cleaner_texts.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
// The commands start at 1 because Popup returns 0 when nothing is chosen.
enum Command { kMark = 1, kUnmark, kExceptFullPath, kExceptName, kExceptFolder, kExplorer };

// The engine names each category and drive as it starts it; the page counts those as its steps.
class StepCounter : public IJobProgress {
public:
    StepCounter(IJobProgress& outer, uint64_t total) : outer_(outer), total_(total) {}
    // Each Status call from the engine counts as one step: it forwards the text and moves the
    // outer bar to the next step of total. With 2 drives and 3 checked categories, total is 5 and
    // the third Status call sets position 3 of 5.
    void Status(const std::wstring& text) override {
        outer_.Status(text);
        outer_.Position(++step_, total_);
    }
    // The engine's own positions are dropped, so the bar counts only steps.
    void Position(uint64_t, uint64_t) override {}
    // Stop requests still reach the engine through the wrapped progress.
    bool Cancelled() const override { return outer_.Cancelled(); }

private:
    IJobProgress& outer_;
    uint64_t step_ = 0, total_;
};


// The drive-scan groups are rows of the summary as the categories are.
struct GroupRow {
    // The id matches a result's TypeID, which DC_FilterShows compares with the shown group.
    // Prefixed with "*", it is also the keyword that a summary row hands back when clicked.
    int32_t id;
    std::wstring display, description;
};
}  // namespace

// The parts give module "DC", no navigation column, a size counter (so size_ exists for
// RefreshCounters) and counters 180 pixels apart.
TForm_DC::TForm_DC(ui::TWinControl* parent)
    : TCleanerPage(parent, {L"TForm_DC", L"DC", 0, true, L"Angezeigt:", L"Größe:", false, 80, 180}),
      showGroup_(Add<ui::TLabel>(L"Label_ShowGroup", 0, 0, 0, 10, 10, L"")) {
    // types_ is loaded here so the summary has its category rows before the first search; Search
    // loads it again.
    types_ = DC_ChosenTypes(AppSettings());
    showGroup_.SetVisible(false);

    tree_.Columns = {{L"Datei", 200, true}, {L"Typ", 60, true}, {L"Ordner", 280, true}, {L"Größe", 80, true}};
    tree_.OnGetText = [this](ui::TTreeNode& n, int column) {
        const TDCResult& r = ResultOf(n);
        switch (column) {
            case 0: return r.FileName;
            case 1: return r.Extension;
            case 2: return r.Location;
            default: return DC_SizeColumnText(r.Size);
        }
    };
    tree_.OnCompareNodes = [this](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        const TDCResult &x = ResultOf(a), &y = ResultOf(b);
        // Column 3 compares sizes as numbers. The other columns compare text case-insensitively
        // with CompareStringOrdinal, whose results 1, 2 and 3 (less, equal, greater) minus 2 give
        // -1, 0 and 1.
        if (column == 3) return x.Size < y.Size ? -1 : x.Size > y.Size ? 1 : 0;
        const std::wstring& s = column == 0 ? x.FileName : column == 1 ? x.Extension : x.Location;
        const std::wstring& t = column == 0 ? y.FileName : column == 1 ? y.Extension : y.Location;
        return ::CompareStringOrdinal(s.c_str(), static_cast<int>(s.size()), t.c_str(), static_cast<int>(t.size()), TRUE) - 2;
    };
    tree_.OnHeaderClicked = [this](int column) { tree_.HeaderClick(column); };
    tree_.OnChecked = [this](ui::TTreeNode&) { ChecksChanged(); };
    AddMenuItem(L"MenuItem_DC_MarkSelected", L"Ausgewählte Dateien zum Löschen markieren", kMark);
    AddMenuItem(L"MenuItem_DC_UnmarkSelected", L"Ausgewählte Dateien nicht zum Löschen markieren", kUnmark);
    AddMenuItem(L"MenuItem_DC_AddAusnahme_FullPath", L"Ausgewählte Dateien als Ausnahmen festlegen", kExceptFullPath);
    AddMenuItem(L"MenuItem_DC_AddAusnahme_Filename", L"Ausgewählte Dateinamen als Ausnahme festlegen", kExceptName);
    AddMenuItem(L"MenuItem_DC_AddAusnahme_Ordner", L"Ordner der ausgewählten Dateien als Ausnahmen festlegen", kExceptFolder);
    AddMenuItem(L"MenuItem_DC_Explorer", L"Ordner dieser Datei im Explorer öffnen", kExplorer);
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT at) {
        const size_t chosen = SelectedResults().size();
        // Explorer is offered only when exactly one row is chosen, every other command when at
        // least one is; SelectedResults counts only selected rows that are visible.
        const int command = Popup(at, [chosen](int c) { return c == kExplorer ? chosen == 1 : chosen > 0; });
        if (command == kMark || command == kUnmark) {
            CheckSelectedRows(command == kMark);
        } else if (command == kExceptFullPath || command == kExceptName || command == kExceptFolder) {
            // Maps the menu commands to AddExceptions' kinds: file name 0, full path 1, folder 2.
            AddExceptions(command == kExceptName ? 0 : command == kExceptFullPath ? 1 : 2);
        } else if (command == kExplorer) {
            const auto one = SelectedResults();
            if (one.size() == 1) OpenFile(ExtractFolder(one.front()->FullPath));
        }
    };

    summary_.str_NothingFound = Msg(MessageId::MESSAGEHTML_DC_STATUS_NOTHINGFOUND);
    summary_.OnClickCallThisLabel = [this](const std::wstring& keyword) {
        showGroup_.SetCaption(keyword);
        // Everything after the keyword's first character is parsed as the group, so "*12" shows
        // group 12. A keyword of one character or none shows the summary.
        ShowGroup(keyword.size() > 1 ? _wtoi(keyword.c_str() + 1) : 0);
    };

    ShowError = [](const std::wstring& text) {
        ::MessageBoxW(nullptr, text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    };
    // Each row of the drives list with at least three characters gives its first three as a root,
    // such as "C:\"; shorter rows are skipped.
    Drives = [] {
        std::vector<std::wstring> roots;
        for (const auto& row : AppSettings().List(L"ListView_Drives"))
            if (row.size() >= 3) roots.push_back(row.substr(0, 3));
        return roots;
    };
    // The button stays disabled while the summary itself is shown, as ShowGroup and FillTree also
    // keep it.
    summaryButton_.SetEnabled(false);
}

// A job still running owns the engine until it has returned.
TForm_DC::~TForm_DC() { EndJob(); }

// The engine gets the current exception lists on every showing, then the page starts on the
// summary and asks for a search after 150 ms.
void TForm_DC::PageShown() {
    DC_LoadExceptions(DC_ExceptionFilesFile(), engine_.Ausnahmen_Files);
    DC_LoadExceptions(DC_ExceptionFoldersFile(), engine_.Ausnahmen_Ordner);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_CLICKSEARCH));
    RefreshCounters();
    Layout();
    ShowGroup(0);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_CLICKSEARCH));
    StartSearchSoon(150);
}

void TForm_DC::FitColumns(int width) {
    // The folder column takes what the other columns and margins leave: at width 800 it gets
    // 800-24-200-60-90 = 426, and never less than 120.
    if (tree_.Columns.size() == 4) tree_.Columns[2].Width = std::max(120, width - 24 - 200 - 60 - 90);
}

void TForm_DC::JobProgressed(const JobSnapshot& now) {
    // Only a search shows the engine's text; during deletion the status line keeps its deleting
    // message.
    if (!deleting_ && !now.status.empty())
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_SEARCHING_HX15) + L" " + HtmlEscape(now.status));
}

void TForm_DC::Search() {
    // One job at a time: while a search or deletion runs, this does nothing.
    if (job_.Running() || deleting_) return;
    AbortRequested = false;
    Settings& s = AppSettings();
    // Options, categories and exceptions are read again so that changes made in the Options window
    // apply to this search.
    engine_.LoadOptions(s);
    types_ = DC_ChosenTypes(s);
    DC_LoadExceptions(DC_ExceptionFilesFile(), engine_.Ausnahmen_Files);
    DC_LoadExceptions(DC_ExceptionFoldersFile(), engine_.Ausnahmen_Ordner);
    const std::vector<std::wstring> drives = Drives ? Drives() : std::vector<std::wstring>{};
    std::vector<std::wstring> patterns = s.List(L"ListView_DC_OwnFilters");
    // One step per drive plus one per checked category, matching StepCounter's count of Status
    // calls.
    searchSteps_ = static_cast<int>(drives.size());
    for (const auto& t : types_)
        if (t.Checked) ++searchSteps_;
    // Tree and results are cleared together, since the nodes hold indices into the results.
    tree_.Clear();
    engine_.ClearResults();
    engine_.ManualScan_IgnoreThisFolders.clear();
    // Clearing the last deletion message lets RefreshStatus show search results again.
    lastDeletionStatus_.clear();
    SetBusy(true);
    ResetCounters(L"0");
    // The range is at least 1, so the bar has a valid range even with no steps.
    progress_.SetRange(std::max(1, searchSteps_));
    progress_.SetPosition(0);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_SEARCHING_HX15));
    StartCountTimer(400);
    auto work = engine_.SearchJob(types_, drives, DC_DriveScanGroups(s), patterns);
    const uint64_t steps = static_cast<uint64_t>(searchSteps_);
    // The worker captures the search work and the step count by value, and reports through a
    // StepCounter built on the job's own progress.
    const bool started = job_.Start(Handle(), [work, steps](IJobProgress& progress) {
        StepCounter counter(progress, steps);
        work(counter);
    });
    // If the job cannot start, the page returns to its idle state: timer stopped, not busy, status
    // redrawn.
    if (!started) {
        StopCountTimer();
        SetBusy(false);
        RefreshStatus();
        return;
    }
    // Runs after the start, so the summary sees job_.Running() and paints its searching state.
    Update_Zusammenfassung();
}

void TForm_DC::JobEnded() {
    // Finish comes first so the job has returned before the engine's results are read. Its result
    // decides whether the log says "stopped" or "done".
    const bool stopped = job_.Finish();
    StopCountTimer();
    // While the program terminates, nothing past the count timer is touched.
    if (Terminating) return;
    // deleting_ is read before it is cleared, because it decides which half below runs.
    const bool wasDeleting = deleting_;
    deleting_ = false;
    AbortRequested = false;
    SetBusy(false);
    if (!wasDeleting) {
        DebugLine(L"(DC) search " + std::wstring(stopped ? L"stopped" : L"done") + L" ; " +
                  std::to_wstring(engine_.Results().size()) + L" results");
        searched_ = true;
        AddStatistic(L"Files_scanned", engine_.Stat_Scanned_Files);
        AddStatistic(L"Folders_scanned", engine_.Stat_Scanned_Folders);
        // FillTree builds the rows from the new results, and its ApplyFilter call sets their
        // visibility.
        FillTree();
        RefreshStatus();
        return;
    }
    // After a deletion, the deleted files leave the engine's results before anything is counted.
    engine_.RemoveDeletedFilesFromTree();
    // The error box appears only when the bin held objects and emptying it reports failure.
    if (engine_.RecycleBin_Objects > 0 && !engine_.RecycleBin_EmptyNow())
        ShowError(Msg(MessageId::MESSAGE_DC_NOTHINTODELETE));
    AddStatistic(L"Files_deleted", engine_.Stat_DeletedFiles);
    AddStatistic(L"Folders_deleted", engine_.Stat_DeletedFolders);
    AddStatistic(L"Deleted_Bytes", static_cast<int64_t>(engine_.Stat_DeletedBytes));
    int64_t left = 0;
    // left counts results that are still checked and visible after removal. With deleteCount_ 10
    // and 2 left, the status reports 8 deleted and 2 not.
    for (const auto& r : engine_.Results())
        if (r.Checked && r.Visible) ++left;
    lastDeletionStatus_ = DC_DeletionStatus(deleteCount_, left);
    FillTree();
    // The message also stays in lastDeletionStatus_, so later RefreshStatus calls repeat it until
    // the next search.
    status_.SetHtmlText(lastDeletionStatus_);
}

void TForm_DC::FillTree() {
    tree_.BeginUpdate();
    tree_.Clear();
    for (size_t i = 0; i < engine_.Results().size(); ++i) {
        // Each node's data is its result's index, which ResultOf casts back; each check box starts
        // from its result.
        ui::TTreeNode* n = tree_.AddChild(nullptr, reinterpret_cast<void*>(i));
        n->Checked = engine_.Results()[i].Checked;
    }
    tree_.EndUpdate();
    ApplyFilter();
    Update_Zusammenfassung();
    summaryButton_.SetEnabled(group_ != 0);
}

void TForm_DC::SyncChecks() {
    // Node check boxes are copied into the results, which the status, the summary and the deletion
    // count read.
    for (const auto& n : tree_.RootNodes()) ResultOf(*n).Checked = n->Checked;
}

void TForm_DC::ChecksChanged() {
    SyncChecks();
    RefreshCounters();
    RefreshStatus();
    Update_Zusammenfassung();
}

void TForm_DC::ApplyFilter() {
    // The search text is upper-cased once here, as DC_FilterShows expects.
    const std::wstring text = Upper(searchText_.Text());
    for (const auto& n : tree_.RootNodes()) {
        TDCResult& r = ResultOf(*n);
        // The result's Visible flag is kept in step with the node's, because DeleteChecked and
        // JobEnded count results by it.
        r.Visible = DC_FilterShows(r, group_, text);
        n->Visible = r.Visible;
    }
    tree_.Refresh();
    RefreshCounters();
}

void TForm_DC::RefreshCounters() {
    // Only visible rows count toward the selected and size counters; the found counter shows all
    // rows.
    size_t visible = 0, checkedVisible = 0;
    uint64_t bytes = 0;
    for (const auto& n : tree_.RootNodes())
        if (n->Visible) {
            ++visible;
            if (n->Checked) {
                ++checkedVisible;
                bytes += ResultOf(*n).Size;
            }
        }
    const size_t total = tree_.TotalCount();
    found_.SetCaption(std::to_wstring(total));
    selected_.SetCaption(std::to_wstring(checkedVisible));
    visible_.SetCaption(std::to_wstring(visible));
    size_->SetCaption(ui::SizeToText(static_cast<int64_t>(bytes)));
    // While a job runs, the buttons are left as they are and only the counters move.
    if (job_.Running() || deleting_) return;
    // A non-empty recycle bin counts as something found even with an empty list, so Delete stays
    // available for it alone.
    const bool any = total > 0 || engine_.RecycleBin_Objects > 0;
    selectAll_.SetEnabled(any);
    selectNone_.SetEnabled(any);
    report_.SetEnabled(any);
    delete_.SetEnabled(any && (checkedVisible > 0 || engine_.RecycleBin_Objects > 0));
}

void TForm_DC::RefreshStatus() {
    // Order of precedence: nothing while busy, then the last deletion message, then the prompt to
    // search, then the counts.
    if (job_.Running() || deleting_) return;
    if (!lastDeletionStatus_.empty()) {
        status_.SetHtmlText(lastDeletionStatus_);
        return;
    }
    if (!searched_) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_CLICKSEARCH));
        return;
    }
    TDCListState s;
    s.results = engine_.Results().size();
    // Unlike RefreshCounters, these counts take every checked result, visible or not.
    for (const auto& r : engine_.Results())
        if (r.Checked) {
            ++s.checked;
            s.checkedBytes += r.Size;
        }
    s.recycleObjects = engine_.RecycleBin_Objects;
    s.recycleBytes = engine_.RecycleBin_Bytes;
    s.deleteVisible = delete_.Visible();
    s.selectAllVisible = selectAll_.Visible();
    status_.SetHtmlText(DC_ListStatus(s));
}

void TForm_DC::Update_Zusammenfassung() {
    summary_.Update_Begin();
    const bool busy = job_.Running() || deleting_;
    // While busy, the panel shows only the searching or deleting state, with no group rows.
    if (busy) summary_.Update_PaintSearch_or_Delete(4, deleting_);
    else if (searched_ && engine_.Results().empty() && engine_.RecycleBin_Objects == 0) summary_.Update_PaintNothingFound(4);
    if (!busy) {
        std::vector<GroupRow> rows;
        // The rows are every category, then the drive scan, then the user patterns; groups without
        // results are skipped below.
        for (const auto& t : types_) rows.push_back({t.ID, t.Display, t.ShortDescription});
        rows.push_back({dc::kDriveScanId, Msg(MessageId::MESSAGE_DC_FILTER_ID_FINDER_HX8),
                        Msg(MessageId::MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_FINDER_HX15)});
        rows.push_back({dc::kUserPatternId, L"Eigene Dateifilter",
                        Msg(MessageId::MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_OWNFILTER_HX15)});
        int y = 4;
        for (const GroupRow& g : rows) {
            const std::wstring text = L"<b><FONT color=\"%col%\">" + HtmlEscape(g.display) + L"</FONT></b><br>" + g.description;
            // The recycle bin row gives its object count as both checked and total, and is left
            // out when the bin is empty.
            if (g.id == dc::kRecycleBinId) {
                if (engine_.RecycleBin_Objects <= 0) continue;
                summary_.AddTo_Zusammenfassung(y, ui::ModuleIconIndex(L"DC"), false, L"*" + std::to_wstring(g.id), engine_.RecycleBin_Bytes,
                                               static_cast<int>(engine_.RecycleBin_Objects),
                                               static_cast<int>(engine_.RecycleBin_Objects), text);
            } else {
                int64_t checked = 0;
                uint64_t bytes = 0;
                const int64_t total = engine_.Count_FilesInThisGroup(g.id, checked, bytes);
                if (total == 0) continue;
                summary_.AddTo_Zusammenfassung(y, ui::ModuleIconIndex(L"DC"), true, L"*" + std::to_wstring(g.id), static_cast<int64_t>(bytes),
                                               static_cast<int>(checked), static_cast<int>(total), text);
            }
            // y advances only for rows that were added, so skipped groups leave no gap.
            y += ui::kSummaryRowHeight;
        }
    }
    summary_.Update_End();
}

void TForm_DC::ShowGroup(int32_t id) {
    group_ = id;
    ApplyFilter();
    // Group 0 shows the summary and hides the list; any other id shows the list filtered to that
    // group.
    summary_.SetVisible(id == 0);
    tree_.SetVisible(id != 0);
    summaryButton_.SetEnabled(id != 0 && !job_.Running());
    if (id == 0) Update_Zusammenfassung();
    RefreshCounters();
    RefreshStatus();
}

void TForm_DC::DeleteChecked() {
    if (job_.Running() || deleting_) return;
    // Checks are synced first, so the count below sees the latest clicks.
    SyncChecks();
    // n counts recycle bin objects plus checked visible results; with none, no job starts.
    int64_t n = engine_.RecycleBin_Objects;
    for (const auto& r : engine_.Results())
        if (r.Checked && r.Visible) ++n;
    if (n == 0) return;
    AbortRequested = false;
    deleteCount_ = n;
    // The statistics are zeroed so that JobEnded adds only this deletion's numbers.
    engine_.Stat_DeletedFiles = engine_.Stat_DeletedFolders = 0;
    engine_.Stat_DeletedBytes = 0;
    engine_.FLAG_RECYCLEFILES = AppSettings().Checked(L"CheckBox_Optionen_DC_RecycleFiles");
    deleting_ = true;
    SetBusy(true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_DC_STATUS_DELETING));
    // The bar's range is n, capped at the largest int.
    progress_.SetRange(static_cast<int>(std::min<int64_t>(n, 0x7FFFFFFF)));
    progress_.SetPosition(0);
    Update_Zusammenfassung();
    // If the job cannot start, deleting_ and the busy state are undone so a new search or deletion
    // is allowed.
    if (!job_.Start(Handle(), engine_.DeleteJob(types_, true))) {
        deleting_ = false;
        SetBusy(false);
        RefreshStatus();
    }
}

void TForm_DC::WriteReport() {
    const std::wstring file = ProgramFolder + L"\\DC_export.txt";
    ::DeleteFileW(file.c_str());
    // The old report is removed first, so no results or a failed write leave no stale file; the
    // report is opened only when it was written.
    if (engine_.Results().empty()) return;
    if (!WriteFileAtomic(file, ToAnsi(engine_.ReportText(ReportCreatedAtText())))) return;
    OpenFile(file);
}

std::vector<TDCResult*> TForm_DC::SelectedResults() {
    std::vector<TDCResult*> out;
    for (const auto& n : tree_.RootNodes())
        if (n->Selected && n->Visible) out.push_back(&ResultOf(*n));
    return out;
}

void TForm_DC::AddExceptions(int kind) {
    const auto chosen = SelectedResults();
    if (chosen.empty()) return;
    for (const TDCResult* r : chosen) {
        if (kind == 0) TDriveCleaner::Add_To_Ausnahmen(r->FileName, engine_.Ausnahmen_Files);
        else if (kind == 1) TDriveCleaner::Add_To_Ausnahmen(r->FullPath, engine_.Ausnahmen_Files);
        else TDriveCleaner::Add_To_Ausnahmen(ExtractFolder(r->Location), engine_.Ausnahmen_Ordner);
    }
    // The engine applies the new exceptions to its results, and the next line copies their checks
    // back into the nodes, the opposite direction to SyncChecks.
    engine_.Update_Ausnahmen_in_Tree();
    for (const auto& n : tree_.RootNodes()) n->Checked = ResultOf(*n).Checked;
    tree_.Refresh();
    RefreshCounters();
    RefreshStatus();
    Update_Zusammenfassung();
    // A failed save is only logged; the exceptions still apply in memory.
    if (!DC_SaveExceptions(DC_ExceptionFilesFile(), engine_.Ausnahmen_Files) ||
        !DC_SaveExceptions(DC_ExceptionFoldersFile(), engine_.Ausnahmen_Ordner))
        DebugLine(L"(DC) exceptions not saved");
}

}  // namespace pv
