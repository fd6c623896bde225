/*
 * Two windows: a leftover window that searches for, or is given, a removed program's leftovers,
 * and a page that lists uninstalled programs. The leftover window either runs the search as a
 * background job (Search, then job messages, SearchEnded and ShowFindings) or takes preloaded
 * findings through UseFindings; either way the user checks rows and DeleteChosen removes them on
 * this thread. busy_ and closeWhenDone_ make a close request wait until the search, the short
 * pause or the deletion ends. The page has manager_ read the records into list_, builds the tree
 * from the rows the filter lets through, and acts on the selection; a completed leftover search
 * marks the program as searched.
 */
#include "uninstall/ui/uninstalled_page.h"
#include "monitoring/protocol_reader.h"
#include "monitoring/ui/protocol_viewer.h"
#include "uninstall/ui/uninstall_programs.h"
#include "uninstall/uninstall_flow.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/settings_store.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/translation_catalog.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "ui/skinning.h"
#include "ui/theme.h"
#include "backup/registry_backup.h"
#include "uninstall/inventory.h"

namespace pv {

namespace {

// Client size of the leftover window; Execute turns it into an outer size, and the controls are
// laid out against it.
constexpr int kDialogW = 720, kDialogH = 540;
// Top of the page's button row and of its list; ApplyFilter also places the no-results text at
// kListTop.
constexpr int kButtonTop = 8, kListTop = 84;
// One-shot timer that keeps the search page up briefly after a quick search; HandleMessage kills
// it when it fires or when a close arrives.
constexpr UINT_PTR kStayUpTimer = 1;
// Design caption of the delete button; Execute reads the possibly translated caption back into
// deleteCaption_.
const wchar_t kDeleteDesign[] = L"Tiefenreinigung durchführen";

// Valid only for nodes whose Data was added as that type: the page tree stores
// TUninstalledTree::Node pointers, and the leftover tree stores TTreeData_Reste pointers.
TUninstalledTree::Node& NodeOf(ui::TTreeNode& n) { return *static_cast<TUninstalledTree::Node*>(n.Data); }
TTreeData_Reste& ResteOf(ui::TTreeNode& n) { return *static_cast<TTreeData_Reste*>(n.Data); }

// Shows a text centred in an area: the label is laid out at the area's width, then moved so
// that its text sits in the middle.
void ShowCentred(ui::THTMLabel& label, const std::wstring& html, int x, int y, int w, int h) {
    label.SetBounds(x, y, w, h);
    label.SetHtmlText(html);
    const SIZE sz = label.TextSize();
    // The label shrinks to the text plus 4 px, capped at the area and at least 20 px high.
    // Example: an area at (12,12), 696×460, with text 300×30 gives 304×34, moved to (208,225).
    const int tw = std::min<int>(w, sz.cx + 4), th = std::min<int>(h, std::max<int>(20, sz.cy + 4));
    label.SetBounds(x + (w - tw) / 2, y + (h - th) / 2, tw, th);
}

// The hover texts of the reasons, by the names of their labels.
struct ReasonText {
    leftover::Reason reason;
    const wchar_t* label;
    const wchar_t* design;
};
// One entry per reason; HintOf takes the last entry that matches, so a reason missing here gives
// an empty first hint line.
const ReasonText kReasonTexts[] = {
    {leftover::Reason::OwnFolder, L"Label_Reason_OwnFolder", L"Liegt im Installationsordner des entfernten Programms."},
    {leftover::Reason::OwnReference, L"Label_Reason_OwnReference",
     L"Registry-Eintrag, der nur auf den Ordner des entfernten Programms verweist."},
    {leftover::Reason::SharedReference, L"Label_Reason_SharedReference",
     L"Verweist auf den Ordner des entfernten Programms, aber auch auf andere Orte."},
    {leftover::Reason::Reference, L"Label_Reason_Reference",
     L"Verweist in den Ordner des entfernten Programms, in einer Form, die nicht genau gelesen werden konnte."},
    {leftover::Reason::WatchedFolder, L"Label_Reason_WatchedFolder",
     L"Liegt in einem Ordner, in dem die Deinstallation des Programms Dateien gelöscht hat."},
    {leftover::Reason::ProtocolFolder, L"Label_Reason_ProtocolFolder",
     L"Liegt in einem Ordner, den das Installationsprotokoll des Programms nennt."},
    {leftover::Reason::NameMatch, L"Label_Reason_NameMatch", L"Nur über den Namen des Programms gefunden."},
    {leftover::Reason::ProductPlace, L"Label_Reason_ProductPlace",
     L"Trägt den Namen des Programmordners, liegt aber außerhalb davon."},
    {leftover::Reason::None, L"Label_Reason_None", L"Nicht sicher dem Programm zuzuordnen."},
};

// One-line form used by OnGetText; the drawn row puts the extra info on a second line instead.
std::wstring ResteText(const TTreeData_Reste& d) {
    if (d.AdditionalInfo.empty()) return d.Path;
    return d.Path + L"   (" + Msg(MessageId::MESSAGE_RC_DESC_USERASSIST) + L" " + d.AdditionalInfo + L")";
}

std::wstring SizeText(uint32_t kb) {
    // A size of 0 leaves the cell empty rather than showing a zero size.
    if (kb == 0) return {};
    TTreeData_Uninstall d;
    // Goes through a temporary uninstall record so the size reads the same as in the uninstall
    // list.
    StoreSizeKB(d, kb);
    return GetTextString_SizeKB(d);
}

// Three-way result (-1, 0, 1) used both by list_ and by the tree, so both sort alike. Column 1
// sorts by date, 2 by size, 3 by the searched flag (false before true), and any other column by
// name regardless of case.
int CompareUninstalled(const TTreeData_Uninstalled& a, const TTreeData_Uninstalled& b, int column) {
    // Needs only operator<, so it serves dates, sizes, flags and strings alike.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case 1: return cmp(a.UninstallDate, b.UninstallDate);
    case 2: return cmp(a.SizeKB, b.SizeKB);
    case 3: return cmp(a.DeepScanDone, b.DeepScanDone);
    default: return cmp(Upper(a.Name), Upper(b.Name));
    }
}

}  // namespace

// ---- the leftover search on its own --------------------------------------------------------

TForm_ResteSucheOnly::TForm_ResteSucheOnly(const std::wstring& displayName, const std::wstring& installLocation,
                                           const std::wstring& protocolFile)
    : ui::TForm(L"TForm_ResteSucheOnly", L"Form_ResteSucheOnly", kDialogW, kDialogH),
      name_(displayName),
      location_(installLocation),
      protocol_(protocolFile),
      info_(Add<ui::THTMLabel>(L"HTMLabel_Info", 0, 12, 12, kDialogW - 24, 48, L"")),
      tree_(Add<ui::TTreeList>(L"VirtualDrawTree_Reste", 1, 12, 66, kDialogW - 24, kDialogH - 170)),
      checkAll_(Add<ui::TBrioButton>(L"BrioButton_CheckAll", 1, 12, kDialogH - 96, L"Alle auswählen")),
      checkNone_(Add<ui::TBrioButton>(L"BrioButton_CheckNone", 1, 150, kDialogH - 96, L"Keine auswählen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_DeleteReste_PV8", 1, kDialogW - 260, kDialogH - 50, kDeleteDesign)),
      wipe_(Add<ui::TCheckBox>(L"AdvOfficeCheckBox_UseFW", 1, 12, kDialogH - 52, 380,
                               L"Dateireste spurlos vernichten (dauert länger)", false)),
      close_(Add<ui::TBrioButton>(L"BrioButton_Close", 1, kDialogW - 120, kDialogH - 50, L"Schließen")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, kDialogW - 120, kDialogH - 50, L"Abbrechen")),
      found_(Add<ui::TLabel>(L"Label_Found", 1, 0, 0, 10, 10,
                             L"Gefundene Reste: %1. Vorausgewählt ist nur, was sicher zum Programm gehört; zeigen Sie auf "
                             L"einen Eintrag, um zu sehen, warum er gefunden wurde.")),
      preselectedText_(Add<ui::TLabel>(L"Label_Preselected", 1, 0, 0, 10, 10,
                                       L"Sicher ein Rest des Programms: vorausgewählt.")),
      notPreselectedText_(Add<ui::TLabel>(L"Label_NotPreselected", 1, 0, 0, 10, 10,
                                          L"Nicht sicher: nicht vorausgewählt. Prüfen Sie, ob es entfernt werden soll.")),
      refusedText_(Add<ui::TLabel>(L"Label_Refused", 1, 0, 0, 10, 10,
                                   L"Die Suche wurde nicht ausgeführt: %1 ist der Ordner des installierten Programms "
                                   L"„%2“ oder liegt darin. Was zu einem installierten Programm gehört, wird nie "
                                   L"angeboten.")) {
    // Each reason gets a hidden label named after it; the stored pointer is how HintOf finds the
    // text for a finding's reason.
    for (const ReasonText& r : kReasonTexts) reasonTexts_.emplace_back(r.reason, &Add<ui::TLabel>(r.label, 1, 0, 0, 10, 10, r.design));
    // These labels only carry texts; HintOf, FillTree and ShowFindings read their captions.
    for (ui::TLabel* l : {&found_, &preselectedText_, &notPreselectedText_, &refusedText_}) l->SetVisible(false);
    for (auto& [reason, label] : reasonTexts_) label->SetVisible(false);
    tree_.CheckBoxes = true;
    tree_.MultiSelect = false;
    tree_.Columns = {{L"Fundstelle", kDialogW - 50}};
    tree_.OnGetText = [](ui::TTreeNode& n, int) { return ResteText(ResteOf(n)); };
    // Tall enough for the two 16 px text bands drawn by OnDrawNode.
    tree_.DefaultNodeHeight = 34;
    // The path, and for registry findings a grey second line with the file they refer to.
    tree_.OnDrawNode = [](HDC dc, ui::TTreeNode& n, int, const RECT& cell, bool selected) {
        const TTreeData_Reste& d = ResteOf(n);
        const auto& theme = ui::CurrentTheme();
        ::SetBkMode(dc, TRANSPARENT);
        // DT_PATH_ELLIPSIS shortens long paths in the middle and keeps the file name; DT_NOPREFIX
        // keeps '&' in paths from turning into an underline.
        const UINT flags = DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;
        ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
        // A finding without extra info is one line, centred vertically in the row.
        if (d.AdditionalInfo.empty()) {
            RECT r{cell.left + 2, cell.top, cell.right - 4, cell.bottom};
            ::DrawTextW(dc, d.Path.c_str(), static_cast<int>(d.Path.size()), &r, flags | DT_VCENTER);
            return;
        }
        // The path goes in the top 16 px and the info in the rest of the row.
        RECT r1{cell.left + 2, cell.top + 1, cell.right - 4, cell.top + 17};
        RECT r2{cell.left + 2, cell.top + 17, cell.right - 4, cell.bottom};
        ::DrawTextW(dc, d.Path.c_str(), static_cast<int>(d.Path.size()), &r1, flags);
        const std::wstring info = Msg(MessageId::MESSAGE_RC_DESC_USERASSIST) + L" " + d.AdditionalInfo;
        ::SetTextColor(dc, selected ? theme.selectionText : RGB(0x80, 0x80, 0x80));
        ::DrawTextW(dc, info.c_str(), static_cast<int>(info.size()), &r2, flags);
    };
    // The delete button's caption follows whether anything is checked.
    tree_.OnChecked = [this](ui::TTreeNode&) { UpdateDeleteButton(); };
    tree_.OnGetHint = [this](ui::TTreeNode& n) {
        // Only rows with a check box get a hint; registry content rows under a key have none.
        return n.HasCheckBox ? HintOf(ResteOf(n)) : std::wstring();
    };
    checkAll_.OnClick = [this](ui::TWinControl&) {
        tree_.CheckAll(true);
        UpdateDeleteButton();
    };
    checkNone_.OnClick = [this](ui::TWinControl&) {
        tree_.CheckAll(false);
        UpdateDeleteButton();
    };
    delete_.OnClick = [this](ui::TWinControl&) { DeleteChosen(); };
    // Result 1 only after a completed search; Execute turns that into true, and RunResteSucheOnly
    // then records the program as searched.
    close_.OnClick = [this](ui::TWinControl&) { Close(searched_ ? 1 : 0); };
    // Cancelling only asks the job to stop; its done message still ends in SearchEnded.
    stop_.OnClick = [this](ui::TWinControl&) { search_.Cancel(); };
    stop_.SetVisible(false);
    // UseFindings copies the idle, status and Explorer hooks from ownReste_, so they are set here,
    // before any findings can be passed in.
    reste_->RegistrySearch = RegistryReferencesInto;  // the Registry Optimizer's folder search
    // For the deletion, which runs on this thread; the search runs as a job and calls no hook.
    reste_->OnIdle = [] { ProcessMessages(); };
    reste_->OnStatus = [this](const std::wstring& s) { info_.SetHtmlText(HtmlEscape(s)); };
    reste_->AskRestartExplorer = [] {
        // The question defaults to No.
        return AskYesOrNo(Msg(MessageId::MESSAGEHTML_ASK_UNINSTALL_RESTART_EXPLORER), kAnswerNo) == kAnswerYes;
    };
}

// First line: the reason's text. Second line: whether leftover::IsPreselected treats that reason
// as surely the program's.
std::wstring TForm_ResteSucheOnly::HintOf(const TTreeData_Reste& d) const {
    std::wstring why;
    for (const auto& [reason, label] : reasonTexts_)
        if (reason == d.Reason) why = label->Caption();
    return why + L"\r\n" + (leftover::IsPreselected(d.Reason) ? preselectedText_ : notPreselectedText_).Caption();
}

// Call before Execute. reste_ then points at the caller's findings, which must outlive the window.
// preloaded_ makes Execute skip the search and DeleteChosen leave the statistics to the uninstall
// run.
void TForm_ResteSucheOnly::UseFindings(TUninstallReste& found) {
    // The window's status, idle and Explorer handling go with the findings.
    found.OnIdle = ownReste_.OnIdle;
    found.OnStatus = ownReste_.OnStatus;
    found.AskRestartExplorer = ownReste_.AskRestartExplorer;
    reste_ = &found;
    preloaded_ = true;
}

// True only when the window closes with result 1.
bool TForm_ResteSucheOnly::Execute(HWND owner) {
    if (!CreateHandle()) return false;
    // Owned by the window it is shown over (the window is made before the modal loop names it).
    if (owner) ::SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    ui::ApplyButtonSkin(*this);
    // Read after translation, so UpdateDeleteButton restores the translated caption and not the
    // design text.
    deleteCaption_ = delete_.Caption();
    SetCaption(name_);
    RECT want{0, 0, kDialogW, kDialogH};
    ::AdjustWindowRectEx(&want, Style(), FALSE, ExStyle());
    RECT base{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (owner) ::GetWindowRect(owner, &base);
    // Centred over the owner, or over the screen when there is none. Example: a 736×579 outer size
    // over an owner at (100,100)-(1100,900) goes to (232,210).
    const int w = want.right - want.left, h = want.bottom - want.top;
    ::SetWindowPos(Handle(), nullptr, base.left + (base.right - base.left - w) / 2,
                   base.top + (base.bottom - base.top - h) / 2, w, h, SWP_NOZORDER);
    // Until results are ready only the header shows; during a search the Stop button or closing
    // the window is the way out.
    for (ui::TWinControl* c : {static_cast<ui::TWinControl*>(&tree_), static_cast<ui::TWinControl*>(&checkAll_),
                               static_cast<ui::TWinControl*>(&checkNone_), static_cast<ui::TWinControl*>(&delete_),
                               static_cast<ui::TWinControl*>(&wipe_), static_cast<ui::TWinControl*>(&close_)})
        c->SetVisible(false);
    info_.SetHtmlText(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_HEADER1));
    // Posting defers the work until ShowModal's loop runs, so the window is on screen before the
    // search or the list starts.
    if (preloaded_) {
        // The findings are there already: straight to the choice.
        ui::PostToMainThread([this] {
            // Preloaded findings count as searched, so closing afterwards returns 1.
            searched_ = true;
            if (reste_->Nodes.empty()) ShowDone(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_NONE));
            else FillTree();
        });
    } else {
        ui::PostToMainThread([this] { Search(); });
    }
    return ShowModal(owner) == 1;
}

LRESULT TForm_ResteSucheOnly::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // The cookie in lParam ties the message to this window's current job; messages of any other
    // job fall through to the default handling.
    if (msg == JobMessage() && lp == search_.Cookie()) {
        if (wp == kJobDone) {
            SearchEnded();
        } else if (search_.Running()) {
            const JobSnapshot now = search_.Snapshot();
            // The HTML is set again only when the status text changes, not on every progress
            // message.
            if (now.status != shownStatus_) {
                shownStatus_ = now.status;
                info_.SetHtmlText(HtmlEscape(now.status));
            }
        }
        return 0;
    }
    // The timer is one-shot: it is killed as soon as it fires.
    if (msg == WM_TIMER && wp == kStayUpTimer) {
        ::KillTimer(Handle(), kStayUpTimer);
        ShowFindings();
        return 0;
    }
    // A close during work is held back. While the search runs it is cancelled and SearchEnded
    // closes later; when only the pause timer was pending, KillTimer succeeds and the window
    // closes now; otherwise the deletion is running and AbortRequested stops it.
    if (msg == WM_CLOSE && busy_) {
        closeWhenDone_ = true;
        if (search_.Running()) {
            search_.Cancel();
        } else if (!::KillTimer(Handle(), kStayUpTimer)) {
            AbortRequested = true;  // the deletion, which runs on this thread
        } else {
            ShowFindings();
        }
        // Returning 0 swallows WM_CLOSE, so the default close does not happen while busy.
        return 0;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

void TForm_ResteSucheOnly::Search() {
    // Clears any abort left from an earlier deletion or close.
    AbortRequested = false;
    searchStart_ = ::GetTickCount64();
    busy_ = true;
    stop_.SetVisible(true);
    // The job reports to this window's handle; HandleMessage matches its messages by cookie.
    if (!search_.Start(Handle(), ResteSucheOnlyJob(*reste_, name_, location_, protocol_))) {
        stop_.SetVisible(false);
        // If the job cannot start, nothing is busy and the window goes straight to the "nothing
        // found" message.
        busy_ = false;
        ShowDone(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_NONE));
    }
}

void TForm_ResteSucheOnly::SearchEnded() {
    // From here on the findings are this window's again.
    const bool stopped = search_.Finish();
    stop_.SetVisible(false);
    const auto stopTook = search_.CancelToReturnUs();
    DebugLine(L"ResteSucheOnly ; search " + std::wstring(stopped ? L"stopped" : L"done") + L" ; " +
              std::to_wstring(reste_->Nodes.size()) + L" findings" +
              (stopTook ? L" ; stop took " + std::to_wstring(*stopTook) + L" us" : std::wstring()));
    // searched_ is true only for a search that ran to the end.
    searched_ = !stopped;
    // After a whole search the page stays up for a moment, so the user sees what happened.
    const ULONGLONG elapsed = ::GetTickCount64() - searchStart_;
    // Example: a search that took 600 ms starts a 1400 ms timer; one that took 2000 ms or more, a
    // stopped one, a pending close or a failed SetTimer shows the findings at once.
    if (!stopped && !closeWhenDone_ && elapsed < 2000 &&
        ::SetTimer(Handle(), kStayUpTimer, static_cast<UINT>(2000 - elapsed), nullptr))
        return;
    ShowFindings();
}

void TForm_ResteSucheOnly::ShowFindings() {
    busy_ = false;
    // A close asked during the work ends the window with 0, so the program is not recorded as
    // searched.
    if (closeWhenDone_) {
        Close(0);
        return;
    }
    if (reste_->Refused) {
        // The location is an installed program's: nothing was searched, and the program is not
        // noted as searched.
        searched_ = false;
        // The placeholders are filled in before escaping, so the location and program name are
        // escaped too.
        ShowDone(HtmlEscape(ReplaceAll(ReplaceAll(refusedText_.Caption(), L"%1", location_), L"%2",
                                       reste_->Refused->program)));
        return;
    }
    if (reste_->Nodes.empty()) {
        ShowDone(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_NONE));
        return;
    }
    FillTree();
}

// A registry content finding right after a key becomes an unchecked child of that key; one with no
// key before it becomes a top-level row. count includes top-level rows only. Example: key,
// content, content, file gives 2 rows with children under the key.
void TForm_ResteSucheOnly::FillTree() {
    tree_.Clear();
    tree_.BeginUpdate();
    ui::TTreeNode* lastKey = nullptr;
    size_t count = 0;
    for (auto& n : reste_->Nodes) {
        if (n.Typ == resteRegKeyContent && lastKey) {
            ui::TTreeNode* c = tree_.AddChild(lastKey, &n);
            c->HasCheckBox = false;
            continue;
        }
        ui::TTreeNode* t = tree_.AddChild(nullptr, &n);
        t->Expanded = false;
        t->Checked = n.Checked;  // chosen in advance when it surely is the program's
        // Any other top-level row resets lastKey, so content never attaches to an earlier key.
        lastKey = n.Typ == resteRegKey ? t : nullptr;
        ++count;
    }
    tree_.EndUpdate();
    // Puts the header back in place after ShowDone may have stretched the label over the window.
    info_.SetBounds(12, 12, kDialogW - 24, 48);
    info_.SetHtmlText(HtmlEscape(ReplaceAll(found_.Caption(), L"%1", std::to_wstring(count))));
    for (ui::TWinControl* c : {static_cast<ui::TWinControl*>(&tree_), static_cast<ui::TWinControl*>(&checkAll_),
                               static_cast<ui::TWinControl*>(&checkNone_), static_cast<ui::TWinControl*>(&delete_),
                               static_cast<ui::TWinControl*>(&wipe_)})
        c->SetVisible(true);
    UpdateDeleteButton();
}

// Keeps only findings that were chosen and whose Path appears in result_.Failed, without check
// boxes. With nothing left, the tree is hidden.
void TForm_ResteSucheOnly::FillTreeRemaining() {
    // What could not be removed stays listed.
    tree_.Clear();
    tree_.BeginUpdate();
    for (auto& n : reste_->Nodes)
        if (n.Checked && std::find(result_.Failed.begin(), result_.Failed.end(), n.Path) != result_.Failed.end())
            tree_.AddChild(nullptr, &n)->HasCheckBox = false;
    tree_.EndUpdate();
    tree_.SetVisible(tree_.TotalCount() > 0);
}

void TForm_ResteSucheOnly::UpdateDeleteButton() {
    // With nothing checked the button shows the "no" caption, and clicking it ends at the "nothing
    // found" message.
    delete_.SetCaption(tree_.CheckedCount() > 0 ? deleteCaption_ : Msg(MessageId::MESSAGE_GUARD_UNINSTALLED_BUTTON_NO));
}

void TForm_ResteSucheOnly::DeleteChosen() {
    // Hidden first, because the deletion pumps messages through OnIdle and the choice must not be
    // changed or started twice meanwhile.
    for (ui::TWinControl* c : {static_cast<ui::TWinControl*>(&checkAll_), static_cast<ui::TWinControl*>(&checkNone_),
                               static_cast<ui::TWinControl*>(&delete_), static_cast<ui::TWinControl*>(&wipe_)})
        c->SetVisible(false);
    // The tree's check marks are the choice; only the top-level rows carry one.
    for (auto& n : reste_->Nodes) n.Checked = false;
    size_t checked = 0;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->HasCheckBox && n->Checked) {
            ResteOf(*n).Checked = true;
            ++checked;
        }
    }
    if (checked == 0) {
        ShowDone(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_NONE));
        return;
    }
    // Cleared so that only a close during this deletion can abort it.
    AbortRequested = false;
    busy_ = true;
    // result_ is kept for FillTreeRemaining.
    result_ = RemoveChosenLeftovers(*reste_, wipe_.Checked());
    busy_ = false;
    // The same statistics as an uninstall run's results. Findings of an uninstall run are counted
    // by that run, with its totals, once.
    if (!preloaded_) AddLeftoverStatistics(result_);
    // What stayed is counted as it is, not derived from the counters.
    const size_t errors = result_.Failed.size();
    if (errors > 0)
        ShowDone(ReplaceAll(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_ERRORS), L"%1", std::to_wstring(errors)));
    else
        ShowDone(Msg(MessageId::MESSAGEHTML_PV8_RESTESUCHEONLY_DONE_OK));
    FillTreeRemaining();
    // A close asked during the deletion closes now with 1.
    if (closeWhenDone_) Close(1);
}

// Replaces the choice with a message centred over nearly the whole window and offers only Close.
void TForm_ResteSucheOnly::ShowDone(const std::wstring& html) {
    for (ui::TWinControl* c : {static_cast<ui::TWinControl*>(&checkAll_), static_cast<ui::TWinControl*>(&checkNone_),
                               static_cast<ui::TWinControl*>(&delete_), static_cast<ui::TWinControl*>(&wipe_)})
        c->SetVisible(false);
    ShowCentred(info_, html, 12, 12, kDialogW - 24, kDialogH - 80);
    close_.SetVisible(true);
}

// The searched flag is written only when Execute returns true: after a completed search or
// preloaded findings, closed with result 1.
bool RunResteSucheOnly(HWND owner, const std::wstring& displayName, const std::wstring& installLocation,
                       const std::wstring& protocolFile) {
    TForm_ResteSucheOnly form(displayName, installLocation, protocolFile);
    const bool done = form.Execute(owner);
    if (done) TUninstalledManager::Write_DeepScanDone(displayName, true);
    return done;
}

// ---- the page ------------------------------------------------------------------------------

TForm_PV7Uninstalled::TForm_PV7Uninstalled(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7Uninstalled", 800, 600),
      manager_(&list_),
      counter_(Add<ui::TLabel>(L"Label_Counter", 0, 8, 56, 500, 20, L"")),
      search_(Add<ui::TEdit>(L"Edit_Search", 0, 580, 54, 210)),
      view_(Add<ui::TBrioButton>(L"BrioButton_ViewProtocol", 1, 8, kButtonTop, L"Deinstallationsprotokoll anzeigen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_DeleteProtocols", 1, 250, kButtonTop, L"Protokolle löschen")),
      leftovers_(Add<ui::TBrioButton>(L"BrioButton_SearchLeftovers", 1, 400, kButtonTop, L"Nachträglich nach Resten suchen")),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 600, kButtonTop, L"Neu einlesen")),
      openFolder_(Add<ui::TBrioButton>(L"BrioButton_OpenFolder", 1, 700, kButtonTop, L"Deinstallationsprotokoll-Ordner öffnen")),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Uninstalled", 1, 8, kListTop, 784, 500)),
      nothing_(Add<ui::THTMLabel>(L"HTMLabel_Nothing", 0, 8, kListTop + 60, 784, 60, L"")),
      deleteFailed_(Add<ui::TLabel>(L"Label_DeleteFailed", 1, 0, 0, 10, 10,
                                    L"Einige Protokolle konnten nicht gelöscht werden.")) {
    // The label only holds the error text shown by BrioButton_DeleteClick.
    deleteFailed_.SetVisible(false);
    list_.SortColumn = 0;
    // list_ uses the same comparison as the tree, so Refresh's sort matches the order shown.
    list_.Compare = CompareUninstalled;
    tree_.SortColumn = 0;
    tree_.CheckBoxes = false;
    // Several rows can be chosen for deleting; viewing and searching need exactly one.
    tree_.MultiSelect = true;
    tree_.DefaultNodeHeight = 36;
    tree_.Columns = {{L"Programm", 470}, {L"Deinstalliert am", 120}, {L"Größe", 90}, {L"Reste gesucht", 100}};
    // DrawCell also uses this for columns 1 to 3.
    tree_.OnGetText = [](ui::TTreeNode& n, int column) -> std::wstring {
        const auto& d = NodeOf(n).data;
        switch (column) {
        case 0: return d.Name;
        // A date of 0 leaves the cell empty.
        case 1: return d.UninstallDate > 0 ? ShortDateText(d.UninstallDate) : std::wstring();
        case 2: return SizeText(d.SizeKB);
        default: return d.DeepScanDone ? L"\u2713" : L"";
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareUninstalled(NodeOf(a).data, NodeOf(b).data, column);
    };
    tree_.OnChange = [this](ui::TTreeNode*) { SelectionChanged(); };
    // Stores the column and direction in list_, so the next Refresh sorts the list the same way.
    tree_.OnHeaderClicked = [this](int column) {
        list_.SortColumn = column;
        list_.SortAscending = tree_.SortAscending;
    };
    // The filter runs again on each change of the search text.
    search_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    view_.OnClick = [this](ui::TWinControl&) { BrioButton_ViewClick(); };
    delete_.OnClick = [this](ui::TWinControl&) { BrioButton_DeleteClick(); };
    leftovers_.OnClick = [this](ui::TWinControl&) { BrioButton_SearchLeftoversClick(); };
    refresh_.OnClick = [this](ui::TWinControl&) { Refresh(); };
    openFolder_.OnClick = [this](ui::TWinControl&) {
        if (OpenFolder) OpenFolder();
    };
    ViewProtocol = [this](const TTreeData_Uninstalled& d) {
        // Viewers are owned by the top-level window, not by the page.
        HWND owner = ::GetAncestor(Handle(), GA_ROOT);
        // An uninstall record is shown only if its file still exists; without one, the install
        // protocol is shown when LocateProtocolFile finds it in either logs folder.
        if (!d.RecordFile.empty()) {
            if (FileExists(d.RecordFile)) ShowUninstallRecord(owner, d.RecordFile);
        } else if (LocateProtocolFile(d.ProtocolFile, LogsFolder, LegacyLogsFolder) != ProtocolLocation::Outside) {
            ShowInstallProtocol(owner, d.ProtocolFile, true);
        }
    };
    SearchLeftovers = [this](const TTreeData_Uninstalled& d) {
        // Returns whether the leftover window ended with result 1.
        return RunResteSucheOnly(::GetAncestor(Handle(), GA_ROOT), d.Name, d.InstallLocation, d.ProtocolFile);
    };
    OpenFolder = [this] {
        // The folder is created first, with any missing parents, so Explorer opens an existing
        // folder.
        if (!UninstallLogsFolder.empty()) ::SHCreateDirectoryExW(nullptr, UninstallLogsFolder.c_str(), nullptr);
        manager_.Open_Folder_in_Explorer(Handle());
    };
    // Stays until PageShown runs the first Refresh.
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    nothing_.SetVisible(false);
}

TForm_PV7Uninstalled::~TForm_PV7Uninstalled() = default;

void TForm_PV7Uninstalled::PageShown() {
    ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    Layout();
    // The records are read again each time the page is shown.
    Refresh();
}

LRESULT TForm_PV7Uninstalled::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) Layout();
    // A double click on the page opens the selected protocol, as the view button does.
    if (msg == WM_LBUTTONDBLCLK) BrioButton_ViewClick();
    return TModulePage::HandleMessage(msg, wp, lp);
}

void TForm_PV7Uninstalled::Layout() {
    const int w = Width(), h = Height();
    // Buttons are laid out left to right at their own widths with 8 px gaps. Example: widths 230
    // and 140 put them at x 8 and 246, and the next at 394.
    int x = 8;
    for (ui::TBrioButton* b : {&view_, &delete_, &leftovers_, &refresh_, &openFolder_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        x += b->Width() + 8;
    }
    // Right-aligned, but never left of x 8.
    search_.SetBounds(std::max(8, w - 218), 52, 210, 22);
    counter_.SetBounds(8, 54, std::max(50, w - 240), 20);
    // At least 60 px high however small the page is.
    tree_.SetBounds(8, kListTop, w - 16, std::max(60, h - kListTop - 8));
}

void TForm_PV7Uninstalled::Refresh() {
    tree_.Clear();
    // Reads the records, adds the logged installs, then the searched flags, and only then sorts,
    // so sorting by any column sees complete data.
    manager_.Read();
    manager_.Add_ProtcolledInstalls();
    manager_.Read_DeepScanDone();
    list_.Sort();
    tree_.BeginUpdate();
    for (size_t i = 0; i < list_.Count(); ++i) tree_.AddChild(nullptr, &list_.At(i));
    tree_.EndUpdate();
    // ApplyFilter rebuilds the tree again from the rows the filter lets through.
    ApplyFilter();
}

void TForm_PV7Uninstalled::ApplyFilter() {
    // Filter sets each record's Visible flag and returns how many are visible.
    const size_t visible = manager_.Filter(search_.Text());
    // The rows are the records the filter lets through.
    tree_.BeginUpdate();
    tree_.Clear();
    for (size_t i = 0; i < list_.Count(); ++i)
        if (list_.At(i).data.Visible) tree_.AddChild(nullptr, &list_.At(i));
    tree_.EndUpdate();
    std::wstring text = ReplaceAll(Msg(MessageId::MESSAGE_UNINSTALLED_HEADER), L"%1", std::to_wstring(list_.Count()));
    // Example: 12 records with 3 matching show the 12 count followed by the filtered note with 3.
    if (visible < list_.Count())
        text += L" (" + ReplaceAll(Msg(MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED), L"%1", std::to_wstring(visible)) + L")";
    counter_.SetCaption(text);
    const bool none = visible == 0;
    tree_.SetVisible(!none);
    nothing_.SetVisible(none);
    // The empty-list text differs between having no records at all and having no match.
    if (none)
        ShowCentred(nothing_,
                    Msg(list_.Count() == 0 ? MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_UNINSTALLED_NONE
                                           : MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_UNINSTALLED_NOMATCH),
                    8, kListTop, std::max(60, Width() - 16), std::max(60, Height() - kListTop - 8));
    // The rows were rebuilt, so the buttons are set again from the new selection.
    SelectionChanged();
}

// Walks the visible rows in order and returns the list_ nodes behind the selected ones.
std::vector<TUninstalledTree::Node*> TForm_PV7Uninstalled::Selected() const {
    std::vector<TUninstalledTree::Node*> out;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->Selected) out.push_back(static_cast<TUninstalledTree::Node*>(n->Data));
    }
    return out;
}

void TForm_PV7Uninstalled::SelectionChanged() {
    const auto sel = Selected();
    view_.SetEnabled(sel.size() == 1);
    leftovers_.SetEnabled(sel.size() == 1);
    delete_.SetEnabled(!sel.empty());
    // The view button names either the uninstall record or the install protocol, depending on what
    // that program has.
    if (sel.size() == 1)
        view_.SetCaption(Msg(sel[0]->data.RecordFile.empty() ? MessageId::MESSAGE_PV8_UNINSTALLED_BUTTON_VIEW_PROTOCOL
                                                             : MessageId::MESSAGE_PV8_UNINSTALLED_BUTTON_VIEW_UNINSTALLPROTOCOL));
}

void TForm_PV7Uninstalled::BrioButton_ViewClick() {
    const auto sel = Selected();
    if (sel.size() == 1 && ViewProtocol) ViewProtocol(sel[0]->data);
}

void TForm_PV7Uninstalled::BrioButton_DeleteClick() {
    const auto sel = Selected();
    if (sel.empty()) return;
    // The question includes the count and defaults to No.
    if (AskYesOrNo(HtmlEscape(ReplaceAll(Msg(MessageId::MESSAGE_UNINSTALLED_SURETODELETE), L"%1", std::to_wstring(sel.size()))),
                   kAnswerNo) != kAnswerYes)
        return;
    bool allOk = true;
    // DeleteFiles is on the left of &&, so it runs for every selected record even after a failure.
    for (auto* n : sel) allOk = manager_.DeleteFiles(n->data) && allOk;
    if (!allOk) Show_Error(HtmlEscape(deleteFailed_.Caption()));
    // Rebuilds the page so deleted records disappear.
    Refresh();
}

void TForm_PV7Uninstalled::BrioButton_SearchLeftoversClick() {
    const auto sel = Selected();
    if (sel.size() != 1 || !SearchLeftovers) return;
    TTreeData_Uninstalled& d = sel[0]->data;
    // On success the flag is set in memory and written out, and the list is repainted instead of
    // read again.
    if (SearchLeftovers(d)) {
        d.DeepScanDone = true;
        TUninstalledManager::Write_DeepScanDone(d.Name, true);
        ::InvalidateRect(tree_.Handle(), nullptr, FALSE);
    }
}

// Columns 1 to 3 are one line, with size right-aligned. Column 0 has two lines: the name, then
// either a warning for a logged program with no uninstall record, or the publisher and version.
void TForm_PV7Uninstalled::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const auto& d = NodeOf(node).data;
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    if (column != 0) {
        const std::wstring s = tree_.OnGetText(node, column);
        RECT r{cell.left + 4, cell.top, cell.right - 6, cell.bottom};
        ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
        ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r,
                    DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | (column == 2 ? DT_RIGHT : DT_LEFT));
        return;
    }
    int left = cell.left + 4;
    if (d.RecordFile.empty()) {
        // A logged program that was removed without us: the warning mark.
        HICON warn = ::LoadIconW(nullptr, IDI_WARNING);
        // The mark is 16×16, centred vertically, and shifts the text 22 px right.
        if (warn) ::DrawIconEx(dc, left, cell.top + (cell.bottom - cell.top - 16) / 2, warn, 16, 16, 0, nullptr, DI_NORMAL);
        left += 22;
    }
    std::wstring second = d.RecordFile.empty() ? Msg(MessageId::MESSAGE_PV8_UNINSTALLED_TREEADDER_FALSCH_DEINSTALLIERT)
                                               : d.Publisher;
    if (!d.RecordFile.empty() && !d.Version.empty())
        second = second.empty() ? d.Version : second + L" (" + Msg(MessageId::MESSAGE_VERSION) + L" " + d.Version + L")";
    RECT r1{left, cell.top + 2, cell.right - 4, cell.top + 18};
    RECT r2{left, cell.top + 18, cell.right - 4, cell.bottom - 1};
    ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
    ::DrawTextW(dc, d.Name.c_str(), static_cast<int>(d.Name.size()), &r1, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SetTextColor(dc, selected ? theme.selectionText : RGB(0x60, 0x60, 0x60));
    ::DrawTextW(dc, second.c_str(), static_cast<int>(second.size()), &r2, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace pv
