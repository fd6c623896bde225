/*
 * Lists the autostart entries an engine finds, filters and sorts them, and lets the user switch
 * them on or off, delete, edit, add, mark as exceptions and rate online. Refresh disables the
 * controls and runs engine_.Search and Compare_With_DV as a job, or inline if the job cannot
 * start; the job's done message reaches SearchDone, which sorts engine_.FTree and calls
 * ApplyFilter to build tree nodes whose Data points into FTree. Because nodes point into FTree,
 * the tree is cleared before anything changes that list. searched_ holds actions back until a read
 * has finished, applying_ mutes the tree's callbacks while nodes are rebuilt, captioning_ mutes
 * the filter box while its captions are rewritten, and refreshPending_ defers a refresh asked for
 * during a read. Each change ends with Refresh, so the list shows what the system holds
 * afterwards.
 */
#include "startup/ui/startup_page.h"

#include <shellapi.h>
#include <commctrl.h>

#include <algorithm>

#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "startup/startup_rules.h"
#include "ui/file_dialogs.h"
#include "ui/font_scope.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Pixel layout: the y of the button row, the y where the list and counters start, and the width of
// the right-hand panel.
constexpr int kButtonTop = 8, kListTop = 84, kRightPanel = 180;
// Command ids of the context menu items, starting at 1; ContextMenu matches PopupMenu's result
// against them, and any other value falls to its default and does nothing.
enum Command { kShowProperties = 1, kActivate, kDeactivate, kDelete, kEdit, kOnline, kAddException, kRemoveException };

// Data is set by ApplyFilter to an element of engine_.FTree, so a node is only valid until that
// list is rebuilt or changed.
TTreeData_Autostart& EntryOf(ui::TTreeNode& n) { return *static_cast<TTreeData_Autostart*>(n.Data); }

// Three-way compare for sorting: column 1 compares upper-cased descriptions, column 2 compares the
// average and then the vote count, and any other column compares display names. Example: equal
// averages of 2.0 with 3 and 5 votes give -1.
int CompareEntries(const TTreeData_Autostart& a, const TTreeData_Autostart& b, int column) {
    switch (column) {
        case 1: return Upper(a.FileDesc).compare(Upper(b.FileDesc));
        case 2:
            if (a.Community_average != b.Community_average) return a.Community_average < b.Community_average ? -1 : 1;
            return a.Community_count < b.Community_count ? -1 : a.Community_count > b.Community_count ? 1 : 0;
        default: return Upper(a.DisplayName).compare(Upper(b.DisplayName));
    }
}

std::wstring RootName(HKEY root) { return RootKeyName(root); }

}  // namespace

// Filter indexes follow the combo box order: 1 keeps types 1 and 2, 2 keeps 4 and 8, 3 keeps 1 and
// 4, 4 keeps 2 and 8, 5 keeps unneeded entries, and any other index keeps every type. A non-empty
// search then needs a case-insensitive substring of the display name or description; for example
// filter 3 hides an entry of type 2 whatever the search text.
bool StartupEntryVisible(const TAutoStartManager& engine, const TTreeData_Autostart& e, int filter,
                         const std::wstring& search) {
    const int k = e.AutostartType;
    switch (filter) {
        case 1: if (k != 1 && k != 2) return false; break;
        case 2: if (k != 4 && k != 8) return false; break;
        case 3: if (k != 1 && k != 4) return false; break;
        case 4: if (k != 2 && k != 8) return false; break;
        case 5: if (!engine.is_Unneeded(e)) return false; break;
        default: break;
    }
    if (search.empty()) return true;
    const std::wstring s = Upper(search);
    return Upper(e.DisplayName).find(s) != std::wstring::npos || Upper(e.FileDesc).find(s) != std::wstring::npos;
}

// ---- dialogs --------------------------------------------------------------------------

TForm_VLQT_ST_CommandLine::TForm_VLQT_ST_CommandLine(const std::wstring& command)
    : TDialogForm(L"TForm_VLQT_ST_CommandLine", L"Form_VLQT_ST_CommandLine", 520, 120),
      edit_(Add<ui::TEdit>(L"Edit1", 0, 16, 24, 488, command)),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 300, 72, L"OK")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 400, 72, L"Abbrechen")) {
    SetCaption(L"Kommandozeile ändern");
    // The text is stored before Close(1) so CommandLine() can read it after ShowModal returns;
    // Enter in the edit accepts just as OK does.
    auto accept = [this] {
        text_ = edit_.Text();
        Close(1);
    };
    ok_.OnClick = [accept](ui::TWinControl&) { accept(); };
    edit_.OnEnter = [accept](ui::TEdit&) { accept(); };
    // Callers treat any result other than 1 as cancelled.
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    AddTabStop(ok_);
    AddTabStop(cancel_);
    // Translation runs after every control exists so that their captions can be replaced.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
}

TForm_VLQT_ST_NewEntry::TForm_VLQT_ST_NewEntry()
    : TDialogForm(L"TForm_VLQT_ST_NewEntry", L"Form_VLQT_ST_NewEntry", 520, 210),
      name_edit_((Add<ui::TLabel>(L"Label_Name", 1, 16, 10, 480, 18, L"Name des Autostart-Eintrages:"),
                  Add<ui::TEdit>(L"Edit_Name", 0, 16, 30, 488))),
      command_edit_((Add<ui::TLabel>(L"Label_CommandLine", 1, 16, 62, 480, 18, L"Kommandozeile:"),
                     Add<ui::TEdit>(L"Edit_CommandLine", 0, 16, 82, 448))),
      browse_(Add<ui::TBrioButton>(L"BrioButton_Browse", 1, 470, 80, L"...")),
      all_users_(Add<ui::TCheckBox>(L"CheckBox_AllUsers", 1, 16, 116, 488, L"Dieser Autostart-Eintrag soll für alle Benutzer gelten")),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 300, 160, L"OK")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 400, 160, L"Abbrechen")) {
    SetCaption(L"Neuen Autostart-Eintrag hinzufügen");
    ok_.OnClick = [this](ui::TWinControl&) { Accept(); };
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    browse_.OnClick = [this](ui::TWinControl&) {
        std::wstring file;
        // The chosen path replaces the whole command line as it stands, without quotes or
        // arguments.
        if (ui::AskOpenFile(Handle(), L"Executeable", L"*.exe", L"", file)) command_edit_.SetText(file);
    };
    AddTabStop(ok_);
    AddTabStop(cancel_);
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
}

// Both fields are trimmed; if either is empty a warning appears and the dialog stays open,
// otherwise the results are stored and the dialog closes with 1.
void TForm_VLQT_ST_NewEntry::Accept() {
    const std::wstring n = Trim(name_edit_.Text()), c = Trim(command_edit_.Text());
    if (n.empty() || c.empty()) {
        Show_Warning(HtmlEscape(Msg(MessageId::MESSAGE_ST_COMMAND_OR_NAME_EMPTY)));
        return;
    }
    name_ = n;
    command_ = c;
    allUsers_ = all_users_.Checked();
    Close(1);
}

// ---- the page -------------------------------------------------------------------------

TForm_ST::TForm_ST(ui::TWinControl* parent, TAutoStartPlaces places)
    : TModulePage(parent, L"TForm_ST", 800, 600),
      engine_(std::move(places)),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 8, kButtonTop, L"Neu einlesen")),
      new_(Add<ui::TBrioButton>(L"BrioButton_New", 1, 130, kButtonTop, L"Hinzufügen")),
      download_(Add<ui::TBrioButton>(L"BrioButton_DownloadDB", 1, 250, kButtonTop, L"Bewertungen abrufen")),
      abort_(Add<ui::TBrioButton>(L"BrioButton_AbortDownload", 1, 250, kButtonTop, L"Abbrechen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_Delete", 1, 400, kButtonTop, L"Löschen")),
      edit_(Add<ui::TBrioButton>(L"BrioButton_Edit", 1, 500, kButtonTop, L"Bearbeiten")),
      online_(Add<ui::TBrioButton>(L"BrioButton_Online", 1, 600, kButtonTop, L"Online bewerten")),
      filter_(Add<ui::TComboBox>(L"ComboBox_Filter_ST", 0, 8, 52, 200)),
      search_(Add<ui::TEdit>(L"CurvyEdit_Filter", 0, 220, 52, 200)),
      total_(Add<ui::TLabel>(L"Label_ST_Total", 1, 0, 0, 200, 18, L"Einträge gesamt:")),
      running_(Add<ui::TLabel>(L"Label_ST_Running", 1, 0, 0, 200, 18, L"Aktiv:")),
      voted_(Add<ui::TLabel>(L"Label_ST_Voted", 1, 0, 0, 200, 18, L"Bewertete:")),
      unneeded_(Add<ui::TLabel>(L"Label_ST_Unneeded", 1, 0, 0, 200, 18, L"Unnütze aktiv:")),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 0, 0, 200, 160, L"")),
      status2_(Add<ui::THTMLabel>(L"HTMLabel_Status2", 0, 0, 0, 600, 60, L"")),
      tree_(Add<ui::TTreeList>(L"VirtualDrawTree_ST", 1, 8, kListTop, 560, 400)) {
    // menu_ keeps each item alive for the page's lifetime and Own registers it with the page;
    // items keep this order in the popup.
    auto item = [&](const wchar_t* name, const wchar_t* caption, int command) {
        menu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(menu_.back().get());
    };
    item(L"MenuItem_ST_ShowProperties", L"Eigenschaften der Datei anzeigen", kShowProperties);
    item(L"MenuItem_ST_Activate", L"Aktivieren", kActivate);
    item(L"MenuItem_ST_Deactivate", L"Deaktivieren", kDeactivate);
    item(L"MenuItem_ST_Delete", L"Löschen", kDelete);
    item(L"MenuItem_ST_Edit", L"Bearbeiten", kEdit);
    item(L"MenuItem_ST_Online", L"Eintrag online bewerten", kOnline);
    item(L"MenuItem_ST_AddToException_HX15", L"Eintrag als Ausnahme festlegen (Bewertung ignorieren)", kAddException);
    item(L"MenuItem_ST_RemoveException", L"Als Ausnahme entfernen", kRemoveException);

    engine_.FLAG_RECYCLEFILES = true;
    tree_.CheckBoxes = true;
    tree_.MultiSelect = true;
    tree_.SortColumn = 0;
    tree_.Columns = {{L"Eintrag", 250}, {L"Beschreibung", 310}, {L"Bewertung", 108}};
    // Column 0 adds " (32Bit)" when the key contains WOW6432NODE in any case; column 2 shows the
    // exception text, blank for untouchable entries or no votes, otherwise the average with two
    // decimals (1.25 gives "1.25"). DrawCell uses this text whenever it draws no stars.
    tree_.OnGetText = [this](ui::TTreeNode& n, int column) -> std::wstring {
        const TTreeData_Autostart& e = EntryOf(n);
        switch (column) {
            case 0: {
                std::wstring s = e.DisplayName;
                if (Upper(e.key).find(L"WOW6432NODE") != std::wstring::npos) s += L" (32Bit)";
                return s;
            }
            case 1: return e.FileDesc;
            default:
                if (e.is_Exception) return Msg(MessageId::MESSAGE_ST_EXCEPTION_RATING);
                if (e.Untouchable || e.Community_count <= 0) return L"";
                wchar_t buf[16];
                swprintf(buf, 16, L"%.2f", e.Community_average);
                return buf;
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareEntries(EntryOf(a), EntryOf(b), column);
    };
    // A failure note is cleared only on a selection the user makes: not while nodes are rebuilt
    // nor while a read runs, so the note survives the Refresh that follows a failed change.
    tree_.OnChange = [this](ui::TTreeNode*) {
        if (!applying_ && !searchJob_.Running()) note_.clear();
        SelectionChanged();
    };
    // Checking a box is the switch itself; Toggle ignores the checks ApplyFilter sets while
    // applying_ is true.
    tree_.OnChecked = [this](ui::TTreeNode& n) { Toggle(n); };
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT screen) { ContextMenu(screen); };

    // Placeholder captions; UpdateFilterCaptions replaces them after each filter run with
    // translated ones carrying counts.
    filter_.SetItems({L"All", L"Registry", L"LNK", L"All users", L"Current User", L"Unneeded"});
    filter_.SetItemIndex(0);
    // Rewriting the items in UpdateFilterCaptions may raise this event, which would filter again
    // in a loop without the guard.
    filter_.OnChange = [this](ui::TComboBox&) {
        if (!captioning_) ApplyFilter();
    };
    search_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    refresh_.OnClick = [this](ui::TWinControl&) { Refresh(); };
    new_.OnClick = [this](ui::TWinControl&) { AddNew(); };
    delete_.OnClick = [this](ui::TWinControl&) { Delete(); };
    edit_.OnClick = [this](ui::TWinControl&) { Edit(); };
    // Enabled only by ShowSelection, once an entry with a rating identity is selected.
    online_.SetEnabled(false);
    online_.OnClick = [this](ui::TWinControl&) { RateSelected(); };
    download_.OnClick = [this](ui::TWinControl&) { StartDownload(false, false); };
    abort_.OnClick = [this](ui::TWinControl&) { ratingsDownload_.Abort(); };
    abort_.SetVisible(false);
    // The abort and download buttons swap back whatever the download's outcome.
    ratingsDownload_.OnDone = [this](const TRatingHelper::DownloadOutcome& o) {
        abort_.SetVisible(false);
        download_.SetVisible(true);
        // New ratings: the list is read again with them (once the read under way, if any, is over).
        if (o.result == TRatingHelper::DownloadResult::Done) {
            // Refresh returns at once while a read runs, so the request is kept and SearchDone
            // starts it afterwards.
            if (searchJob_.Running()) refreshPending_ = true;
            else Refresh();
        }
    };

    // An answer counts as yes only when AskYesOrNo returns 6, the Win32 IDYES value; every action
    // treats an unset AskYes as no.
    AskYes = [](const std::wstring& text) { return AskYesOrNo(text, 7) == 6; };
    // A system-modal error box titled with the program title.
    ShowError = [this](const std::wstring& text) {
        ::MessageBoxW(Handle(), text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    };
    status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_STATUS_NONESELECTED));
}

TForm_ST::~TForm_ST() = default;

// The counter captions are taken here, after translation, so numbers are appended to the
// translated text; Refresh resets the labels to them, so this must come first.
void TForm_ST::PageShown() {
    ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    // The counters' captions as translated; the numbers follow them.
    counterCaptions_ = {total_.Caption(), running_.Caption(), voted_.Caption(), unneeded_.Caption()};
    // Layout runs before the first fill so the list and panels have their sizes.
    Layout();
    Refresh();
    // The ratings are fetched once a day while the list is already shown; new ones read it again.
    if (AppSettings().Checked(L"CheckBox_AutoDownload_ST_PV7")) StartDownload(true, true);
}

// The download helper sees every message first; a job message carrying the read's cookie ends in
// SearchDone on kJobDone and is swallowed otherwise. WM_SIZE relays the controls and still goes on
// to the base class.
LRESULT TForm_ST::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) Layout();
    if (ratingsDownload_.HandleJobMessage(msg, wp, lp)) return 0;
    if (msg == JobMessage() && lp == searchJob_.Cookie()) {
        if (wp == kJobDone) SearchDone();
        return 0;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

// Buttons run left to right at their own widths with 8-pixel gaps, and abort takes download's
// place because only one of them is visible. Example: a width of 800 gives a list 596 wide and a
// right panel at x 616; the list is never narrower than 200 or shorter than 60.
void TForm_ST::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    for (ui::TBrioButton* b : {&refresh_, &new_, &download_, &delete_, &edit_, &online_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        if (b == &download_) abort_.SetBounds(x, kButtonTop, abort_.Width(), 33);
        x += b->Width() + 8;
    }
    filter_.SetBounds(8, 50, 200, 200);
    search_.SetBounds(216, 50, 200, 22);
    const int listW = std::max(200, w - kRightPanel - 24);
    tree_.SetBounds(8, kListTop, listW, std::max(60, h - kListTop - 76));
    const int rx = listW + 20, rw = kRightPanel;
    total_.SetBounds(rx, kListTop, rw, 18);
    running_.SetBounds(rx, kListTop + 20, rw, 18);
    voted_.SetBounds(rx, kListTop + 40, rw, 18);
    unneeded_.SetBounds(rx, kListTop + 60, rw, 18);
    status_.SetBounds(rx, kListTop + 90, rw, std::max(40, h - kListTop - 170));
    status2_.SetBounds(8, std::max(kListTop + 60, h - 66), w - 16, 60);
}

// A second read is refused while one runs. The tree is cleared first because Search rewrites
// FTree, which the nodes point into, and the controls stay disabled so no action can reach the
// list mid-read; delete and edit come back only through ShowSelection.
void TForm_ST::Refresh() {
    if (searchJob_.Running()) return;
    searched_ = false;
    applying_ = true;
    tree_.Clear();
    applying_ = false;
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_PLEASEWAIT));
    status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_PLEASEWAIT));
    for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{&refresh_, &new_, &delete_, &edit_, &filter_, &search_})
        c->SetEnabled(false);
    // Labels are picked in the same order as counterCaptions_, so each shows its bare caption
    // until counts are known.
    for (size_t i = 0; i < 4; ++i)
        (i == 0 ? total_ : i == 1 ? running_ : i == 2 ? voted_ : unneeded_).SetCaption(counterCaptions_[i]);
    const std::wstring database = engine_.Places().programFolder + L"\\data\\startup.dat";
    auto work = [this, database] {
        engine_.Search();
        // The number of rated entries comes from the comparison with the ratings database and is
        // shown by ShowSelection.
        votedCount_ = engine_.Compare_With_DV(database);
    };
    // If the job cannot start, the same work runs on this thread and SearchDone is called
    // directly, so the page still ends up filled.
    if (!searchJob_.Start(Handle(), [work](IJobProgress&) { work(); })) {
        work();
        SearchDone();
    }
}

// FTree is sorted stably by the tree's current column and direction before ApplyFilter builds
// nodes, so the rows come out in that order and ties keep the engine's order.
void TForm_ST::SearchDone() {
    if (searchJob_.Running()) searchJob_.Finish();
    searched_ = true;
    std::stable_sort(engine_.FTree.begin(), engine_.FTree.end(),
                     [this](const TTreeData_Autostart& a, const TTreeData_Autostart& b) {
                         const int c = CompareEntries(a, b, tree_.SortColumn);
                         return tree_.SortAscending ? c < 0 : c > 0;
                     });
    for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{&refresh_, &new_, &filter_, &search_})
        c->SetEnabled(true);
    ApplyFilter();
    // A refresh deferred during the read runs now, after the list has been shown once.
    if (refreshPending_) {
        refreshPending_ = false;
        Refresh();
    }
}

// Counts each filter over the whole list, ignoring the search text; an entry of type 1 counts
// under filters 0, 1 and 3. The chosen index survives the rewrite, and none chosen (-1) becomes 0.
void TForm_ST::UpdateFilterCaptions() {
    int counts[6] = {};
    for (const auto& e : engine_.FTree)
        for (int f = 0; f < 6; ++f)
            if (StartupEntryVisible(engine_, e, f, L"")) ++counts[f];
    std::vector<std::wstring> items;
    const MessageId ids[] = {MessageId::MESSAGE_ST_FILTER0, MessageId::MESSAGE_ST_FILTER1, MessageId::MESSAGE_ST_FILTER2,
                             MessageId::MESSAGE_ST_FILTER3, MessageId::MESSAGE_ST_FILTER4, MessageId::MESSAGE_SM_ST_UNNEEDED};
    for (int f = 0; f < 6; ++f) items.push_back(Msg(ids[f]) + L" (" + std::to_wstring(counts[f]) + L")");
    captioning_ = true;
    const int index = filter_.ItemIndex();
    filter_.SetItems(items);
    filter_.SetItemIndex(index < 0 ? 0 : index);
    captioning_ = false;
}

// Nothing is shown before the first read ends. Nodes are rebuilt from FTree with Checked mirroring
// Active, while applying_ keeps OnChecked from turning that into a change.
void TForm_ST::ApplyFilter() {
    if (!searched_) return;
    const int filter = std::max(0, filter_.ItemIndex());
    const std::wstring search = search_.Text();
    applying_ = true;
    tree_.BeginUpdate();
    tree_.Clear();
    for (TTreeData_Autostart& e : engine_.FTree) {
        if (!StartupEntryVisible(engine_, e, filter, search)) continue;
        ui::TTreeNode* n = tree_.AddChild(nullptr, &e);
        n->Checked = e.Active;
    }
    tree_.EndUpdate();
    applying_ = false;
    UpdateFilterCaptions();
    SelectionChanged();
}

// Returns the first selected row in display order, the topmost of a multiple selection, or nullptr
// when no row is selected.
TTreeData_Autostart* TForm_ST::Focused() const {
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->Selected) return static_cast<TTreeData_Autostart*>(n->Data);
    }
    return nullptr;
}

// Fewer than 3 votes, or an average strictly between 1.6 and 4, gives the no-rating text. The long
// double compare keeps a float average of 1.6f (1.60000002) above 1.6L, so it is not rated bad.
// Example: 5 votes averaging 4.2 on an active entry give the good text with the advice not to
// change it, then the count and "4.20".
std::wstring TForm_ST::RatingText(const TTreeData_Autostart& e) const {
    if (e.Untouchable) return Msg(MessageId::MESSAGE_ST_BEWERTUNG_NEEDED);
    std::wstring t;
    if (e.Community_count < 3) {
        t = Msg(MessageId::MESSAGE_ST_BEWERTUNG_NONE_HX15);
    } else if (static_cast<long double>(e.Community_average) <= 1.6L) {
        t = Msg(MessageId::MESSAGE_ST_BEWERTUNG_BAD) + L"<br>" +
            Msg(engine_.is_Unneeded(e) ? MessageId::MESSAGE_ST_ADVISE_DEACTIVATE : MessageId::MESSAGE_ST_ADVISE_DONT_CHANGE);
    } else if (e.Community_average >= 4) {
        t = Msg(MessageId::MESSAGE_ST_BEWERTUNG_GOOD) + L"<br>" +
            Msg(e.Active ? MessageId::MESSAGE_ST_ADVISE_DONT_CHANGE : MessageId::MESSAGE_ST_ADVISE_ACTIVATE);
    } else {
        t = Msg(MessageId::MESSAGE_ST_BEWERTUNG_NONE_HX15);
    }
    if (e.Community_count > 0) {
        wchar_t avg[16];
        swprintf(avg, 16, L"%.2f", e.Community_average);
        t += L"<br><br>" + std::to_wstring(e.Community_count) + L" " + Msg(MessageId::MESSAGE_SM_TREE_VOTES) + L"<br>" +
             Msg(MessageId::MESSAGE_SM_AVERAGE_VOTE) + L" " + avg;
    }
    return t;
}

// Runs after every rebuild, so a pending note is written again over the description ShowSelection
// puts in the same label.
void TForm_ST::SelectionChanged() {
    if (!searched_) return;
    ShowSelection();
    // What the last change could not do stays in view until the user selects another entry.
    if (!note_.empty()) status2_.SetHtmlText(note_);
}

// Counters cover the whole list, not only the filtered rows. The description template takes the
// state, the command, the location (the registry path when there is no file name, otherwise the
// file's folder) and the company, each HTML-escaped.
void TForm_ST::ShowSelection() {
    int active = 0, unneeded = 0;
    for (const auto& e : engine_.FTree) {
        if (e.Active) ++active;
        if (engine_.is_Unneeded(e)) ++unneeded;
    }
    total_.SetCaption(counterCaptions_[0] + L" " + std::to_wstring(engine_.FTree.size()));
    running_.SetCaption(counterCaptions_[1] + L" " + std::to_wstring(active));
    voted_.SetCaption(counterCaptions_[2] + L" " + std::to_wstring(votedCount_));
    unneeded_.SetCaption(counterCaptions_[3] + L" " + std::to_wstring(unneeded));
    const TTreeData_Autostart* e = Focused();
    delete_.SetEnabled(e != nullptr);
    edit_.SetEnabled(e != nullptr);
    // Rating needs an entry that is not untouchable and has an identity; RatingIdentity yields an
    // empty one when there is no executable name.
    online_.SetEnabled(e != nullptr && !e->Untouchable && !RatingId(*e).empty());
    if (engine_.FTree.empty()) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_STATUS_NONEFOUND));
        status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_STATUS_NONESELECTED));
        return;
    }
    if (!e) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_PLEASESELECT_HX15));
        status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_ST_STATUS_NONESELECTED));
        return;
    }
    std::wstring d = Msg(MessageId::MESSAGEHTML_ST_STATUS_DESCRIPTION_HX15);
    if (!e->FileCompany.empty()) d += Msg(MessageId::MESSAGEHTML_ST_STATUS_DESCRIPTION_ADDER_COMPANY_HX15);
    const std::wstring where =
        e->Filename.empty() ? RootName(e->rootkey) + L"\\" + e->key : ExtractFolder(e->Filename);
    d = ReplaceAll(d, L"%1",
                   Msg(e->Active ? MessageId::MESSAGEHTML_ST_STATUS_DESCRIPTION_ACTIVE
                                 : MessageId::MESSAGEHTML_ST_STATUS_DESCRIPTION_DEACTIVE));
    d = ReplaceAll(d, L"%2", HtmlEscape(e->Command));
    d = ReplaceAll(d, L"%3", HtmlEscape(where));
    d = ReplaceAll(d, L"%4", HtmlEscape(e->FileCompany));
    status2_.SetHtmlText(d);
    status_.SetHtmlText(RatingText(*e));
}

// Done and NotPossible stay silent; any other result shows the engine's last error, or a fixed
// text when it is empty, both in the status label as HTML and in an error box.
void TForm_ST::ReportChange(TAutoStartChange result) {
    if (result == TAutoStartChange::Done || result == TAutoStartChange::NotPossible) return;
    const std::wstring text = engine_.LastError.empty() ? L"The change could not be made." : engine_.LastError;
    note_ = ReplaceAll(HtmlEscape(text), L"\r\n", L"<br>");
    status2_.SetHtmlText(note_);
    if (ShowError) ShowError(text);
}

void TForm_ST::SetActive(TTreeData_Autostart& e, bool on) {
    const TAutoStartChange r = engine_.ChangeActiveStatus(e, on);
    ReportChange(r);
    Refresh();  // the list shows the state the system now has
}

// Checked already holds the new state the user clicked.
void TForm_ST::Toggle(ui::TTreeNode& node) {
    if (applying_ || !searched_) return;
    SetActive(EntryOf(node), node.Checked);
}

// BHO entries are never deleted here. The question names only the focused entry, yet every
// selected row is deleted; indexes come from each node's pointer minus FTree.data(), which holds
// only while the nodes still point into FTree, so they are collected before the clear. Fewer
// removals than chosen rows are reported as a failure.
void TForm_ST::Delete() {
    TTreeData_Autostart* e = Focused();
    if (!searched_ || !e || e->is_BHO) return;
    if (!AskYes || !AskYes(ReplaceAll(Msg(MessageId::MESSAGE_ST_SURETODELETE), L"%1", e->DisplayName))) return;
    std::vector<size_t> chosen;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->Selected) chosen.push_back(static_cast<size_t>(&EntryOf(*n) - engine_.FTree.data()));
    }
    applying_ = true;
    tree_.Clear();  // the nodes point into the list the deletion changes
    applying_ = false;
    const int removed = engine_.DeleteEntries(chosen);
    if (removed < static_cast<int>(chosen.size())) ReportChange(TAutoStartChange::Failed);
    Refresh();
}

// Acts on the first selected entry only; a cancelled dialog or an unchanged command line asks
// nothing.
void TForm_ST::Edit() {
    TTreeData_Autostart* e = Focused();
    if (!searched_ || !e || e->is_BHO) return;
    TForm_VLQT_ST_CommandLine dialog(e->Command);
    if (dialog.ShowModal(Handle()) != 1 || dialog.CommandLine() == e->Command) return;
    if (!AskYes || !AskYes(ReplaceAll(Msg(MessageId::MESSAGE_ST_SURETOCHANGECOMMAND), L"%1", e->DisplayName))) return;
    ReportChange(engine_.ChangeCommandLine(*e, dialog.CommandLine()));
    Refresh();
}

// The dialog already refuses an empty name or command line, so the engine only sees trimmed,
// non-empty values.
void TForm_ST::AddNew() {
    if (!searched_) return;
    TForm_VLQT_ST_NewEntry dialog;
    if (dialog.ShowModal(Handle()) != 1) return;
    if (!AskYes || !AskYes(Msg(MessageId::MESSAGE_ST_SURETOADD))) return;
    ReportChange(engine_.AddEntry(dialog.Name(), dialog.CommandLine(), dialog.AllUsers()));
    Refresh();
}

// The exception is a value named by the upper-cased display name, set to 1 or deleted under the
// machine key, in the registry view RegistryViewScope picks for Is64BitWindows; Refresh rereads
// is_Exception for every entry.
void TForm_ST::SetException(bool on) {
    TTreeData_Autostart* e = Focused();
    if (!e) return;
    RegistryViewScope view(Is64BitWindows);
    if (on) RegWriteInteger(HKEY_LOCAL_MACHINE, AutoStartExceptionsKey(), Upper(e->DisplayName), 1);
    else RegDeleteValue(HKEY_LOCAL_MACHINE, AutoStartExceptionsKey(), Upper(e->DisplayName));
    Refresh();
}

// Items are shown or hidden for the first selected entry: properties only when its real file
// exists, activate or deactivate by its state, online rating just when the button allows it, and
// add or remove exception by its current mark.
void TForm_ST::ContextMenu(POINT screen) {
    TTreeData_Autostart* e = Focused();
    if (!e || !searched_) return;
    for (auto& m : menu_) {
        switch (m->Command) {
            case kShowProperties: m->Visible = e->RealFile_Exists; break;
            case kActivate: m->Visible = !e->Active; break;
            case kDeactivate: m->Visible = e->Active; break;
            case kOnline: m->Visible = online_.Enabled(); break;
            case kAddException: m->Visible = !e->is_Exception; break;
            case kRemoveException: m->Visible = e->is_Exception; break;
            default: m->Visible = true; break;
        }
    }
    std::vector<ui::TMenuItem*> items;
    for (auto& m : menu_) items.push_back(m.get());
    switch (ui::PopupMenu(Handle(), screen, items)) {
        case kShowProperties: {
            // The properties verb with SEE_MASK_INVOKEIDLIST opens the shell's properties sheet
            // for the resolved file.
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof(info);
            info.fMask = SEE_MASK_INVOKEIDLIST;
            info.hwnd = Handle();
            info.lpVerb = L"properties";
            info.lpFile = e->RealFile_Full.c_str();
            info.nShow = SW_SHOW;
            ::ShellExecuteExW(&info);
            break;
        }
        case kActivate: SetActive(*e, true); break;
        case kDeactivate: SetActive(*e, false); break;
        case kDelete: Delete(); break;
        case kEdit: Edit(); break;
        case kOnline: RateSelected(); break;
        case kAddException: SetException(true); break;
        case kRemoveException: SetException(false); break;
        default: break;
    }
}

// Entries judged unneeded are drawn bold in every column; the rating column draws stars only for
// rated entries that are neither exceptions nor untouchable, and only once the star image is
// loaded, otherwise the cell text. DT_NOPREFIX keeps an ampersand in a name visible instead of
// underlining.
void TForm_ST::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_Autostart& e = EntryOf(node);
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
    // An entry the community advises to switch off is drawn bold.
    const ui::TBoldFontScope bold(dc, engine_.is_Unneeded(e));
    if (column == 2 && !e.is_Exception && !e.Untouchable && e.Community_count > 0 && stars_.Loaded()) {
        // Five stars for the community's rating.
        stars_.Draw(dc, cell.left + 4, (cell.top + cell.bottom) / 2, e.Community_average);
    } else {
        const std::wstring s = tree_.OnGetText(node, column);
        RECT r{cell.left + 4, cell.top, cell.right - 6, cell.bottom};
        ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}

// The digest, company, executable part and description are converted to UTF-16 for the rules, so
// the identity matches what the ratings file compares.
std::wstring TForm_ST::RatingId(const TTreeData_Autostart& e) const {
    return FromU16(startup::RatingIdentity(ToU16(FromAnsi(e.MD5)), ToU16(e.FileCompany), ToU16(e.RealFile_ExePart),
                                           ToU16(e.FileDesc)));
}

// The current vote count is passed along, with a negative count sent as 0.
void TForm_ST::RateSelected() {
    const TTreeData_Autostart* e = Focused();
    if (!e || e->Untouchable) return;
    const std::wstring id = RatingId(*e);
    if (id.empty()) return;
    RateOnline(Handle(), ratingHelper_, e->DisplayName, id, static_cast<uint32_t>(std::max(0, e->Community_count)), 0);
}

// The buttons swap only when the helper actually starts; quiet and onlyWhenDue are passed through,
// which PageShown uses for the daily fetch.
void TForm_ST::StartDownload(bool quiet, bool onlyWhenDue) {
    if (ratingsDownload_.Running()) return;
    if (!ratingsDownload_.Start(Handle(), quiet, onlyWhenDue)) return;
    download_.SetVisible(false);
    abort_.SetVisible(true);
    abort_.SetEnabled(true);
}

}  // namespace pv
