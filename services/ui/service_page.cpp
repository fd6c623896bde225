/*
 * Builds the services page: a sortable tree list of the services the engine reads, with a filter
 * box, a search field, counters, rating and description panes, and buttons to start, stop, change
 * the start type, show details, rate online and fetch ratings. Refresh runs engine_.READ on
 * readJob_, and HandleMessage routes its completion to ReadDone, which sorts engine_.FTree and
 * calls ApplyFilter. ApplyFilter rebuilds tree nodes whose Data points into FTree, and
 * SelectionChanged then sets counters, buttons and panes from the focused record. Start and stop
 * run on actionJob_ against a copy of the record, and ActionDone writes the status back by
 * RegName. The flags searched_, applying_ and captioning_ silence handlers during rebuilds, and
 * refreshPending_ holds back a reread asked for while a job is busy.
 */
#include "services/ui/service_page.h"

#include <commctrl.h>

#include <algorithm>

#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "services/service_rules.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"
#include "ui/font_scope.h"
#include "ui/theme.h"

namespace pv {

namespace {

// kButtonTop is the y of the button row and kListTop the y where the tree and the right-hand
// counters begin; Layout takes kRightPanel, the width of the right column, off the page width.
constexpr int kButtonTop = 8, kListTop = 84, kRightPanel = 190;
// Command ids returned by the popup menus. The start-type ids are 100 plus the services start
// type, so StartTypeMenu gets the type back by subtracting 100, and they stay clear of the small
// list-menu ids.
enum Command {
    kDetails = 1, kStart, kStop, kOnline, kStartTypeSub,
    kTypeDisabled = 100 + services::kStartDisabled, kTypeManual = 100 + services::kStartManual,
    kTypeAutomatic = 100 + services::kStartAutomatic, kTypeDelayed = 100 + services::kStartDelayed,
};
// Stripe icons of the info bar.
constexpr int kIconNone = 3, kIconReading = 10, kIconDownload = 44;

// Every node's Data is set in ApplyFilter to a record inside engine_.FTree, so this cast depends
// on nodes being rebuilt after FTree is read or sorted again.
TTreeData_Dienst& ServiceOf(ui::TTreeNode& n) { return *static_cast<TTreeData_Dienst*>(n.Data); }

int CompareServices(const TTreeData_Dienst& a, const TTreeData_Dienst& b, int column) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (column) {
        case 1: return cmp(a.Autostart, b.Autostart);
        case 2: return cmp(a.Status, b.Status);
        case 3: {
            const int c = cmp(a.Community_average, b.Community_average);
            return c != 0 ? c : cmp(a.Community_count, b.Community_count);
        }
        default: return Upper(a.Name).compare(Upper(b.Name));
    }
}

// Text for the start-type column. Any other value, including -1 for "no start type", boot and
// system, gets MESSAGE_SM_AUTOSTART_0.
std::wstring StartTypeText(int type) {
    switch (type) {
        case services::kStartAutomatic: return Msg(MessageId::MESSAGE_SM_AUTOSTART_2);
        case services::kStartManual: return Msg(MessageId::MESSAGE_SM_AUTOSTART_3);
        case services::kStartDisabled: return Msg(MessageId::MESSAGE_SM_AUTOSTART_4);
        case services::kStartDelayed: return Msg(MessageId::MESSAGE_SM_AUTOSTART_99);
        default: return Msg(MessageId::MESSAGE_SM_AUTOSTART_0);
    }
}

// The info bar's picture of a start type.
int StartTypeIcon(int type) {
    switch (type) {
        case services::kStartAutomatic: return 6;
        case services::kStartManual: return 8;
        case services::kStartDisabled: return 7;
        case services::kStartDelayed: return 9;
        // Boot, system and unknown types all share stripe index 2.
        default: return 2;
    }
}

// Message texts mark line breaks with %CRLF; the error boxes in ActionDone and ChangeStartType
// need real CR LF pairs.
std::wstring Lines(const std::wstring& text) { return ReplaceAll(text, L"%CRLF", L"\r\n"); }

// A read-only text of several lines.
class TMemo : public ui::TEdit {
public:
    using TEdit::TEdit;

protected:
    // Without ES_AUTOHSCROLL a multi-line edit wraps at its width instead of scrolling sideways;
    // the vertical scroll bar covers long descriptions.
    DWORD Style() const override {
        return (TEdit::Style() & ~static_cast<DWORD>(ES_AUTOHSCROLL)) | ES_MULTILINE | ES_READONLY | WS_VSCROLL;
    }
};

class TReadOnlyEdit : public ui::TEdit {
public:
    using TEdit::TEdit;

protected:
    // Keeps the base style and only adds ES_READONLY, so the text can still be selected but not
    // edited.
    DWORD Style() const override { return TEdit::Style() | ES_READONLY; }
};

}  // namespace

// The filter index follows the combo order: 1 running, 2 Untouchable, 3 and 4 split the others at
// 3 votes (so their counts add up to all non-Untouchable services), 5 what the engine calls
// unneeded. Search then matches a case-insensitive substring of the name or the description; an
// empty search keeps every service. Example: "proc" becomes "PROC" and matches a name containing
// "Procedure".
bool ServiceVisible(const TServiceManager& engine, const TTreeData_Dienst& d, int filter, const std::wstring& search) {
    switch (filter) {
        case 1: if (d.Status != services::kStateRunning) return false; break;
        case 2: if (!d.Untouchable) return false; break;
        case 3: if (d.Untouchable || d.Community_count < 3) return false; break;
        case 4: if (d.Untouchable || d.Community_count >= 3) return false; break;
        case 5: if (!engine.is_Unneeded(d)) return false; break;
        default: break;
    }
    if (search.empty()) return true;
    const std::wstring s = Upper(search);
    return Upper(d.Name).find(s) != std::wstring::npos || Upper(d.Beschreibung).find(s) != std::wstring::npos;
}

// ---- the details dialog -------------------------------------------------------------------

TForm_SMDetails::TForm_SMDetails(const TServiceDetails& d) : TDialogForm(L"TForm_SMDetails", L"Form_SMDetails", 560, 520) {
    SetCaption(L"Details zum ausgewählten Dienst");
    int y = 12;
    // Puts one label and read-only edit row at y, then moves y down 30. The label sits 3 px lower
    // so its text lines up with the edit's text.
    auto field = [&](const wchar_t* label, const wchar_t* caption, const wchar_t* edit, const std::wstring& text) {
        Add<ui::TLabel>(label, 1, 16, y + 3, 120, 18, caption);
        Add<TReadOnlyEdit>(edit, 0, 140, y, 404, text);
        y += 30;
    };
    field(L"Label_Dienst", L"Dienst:", L"Edit_Dienst", d.Name);
    field(L"Label_DienstID", L"Dienst-ID:", L"Edit_DienstID", d.RegName);
    field(L"Label_Kommandozeile", L"Kommandozeile:", L"Edit_Kommandozeile", d.ImagePath);
    Add<ui::TLabel>(L"Label_Beschreibung", 1, 16, y, 528, 18, L"Beschreibung:");
    // The memo is created and then resized to 70 px high; y then skips 100, that is 20 for the
    // label, 70 for the memo and a 10 px gap.
    auto& memo = Add<TMemo>(L"Memo_Beschreibung", 0, 16, y + 20, 528, d.Beschreibung);
    memo.SetBounds(16, y + 20, 528, 70);
    y += 100;
    // Adds a label and a 110 px list box at y, then moves y down 140 (20 + 110 + 10).
    auto list = [&](const wchar_t* label, const wchar_t* caption, const wchar_t* name, const std::vector<std::wstring>& items) {
        Add<ui::TLabel>(label, 1, 16, y, 528, 18, caption);
        auto& box = Add<ui::TListBox>(name, 0, 16, y + 20, 528, 110);
        box.SetItems(items);
        y += 140;
    };
    list(L"Label_DependsOn", L"Ist abhängig von diesen Diensten:", L"ListBox_DependsOn", d.DependsOn);
    list(L"Label_Dependents", L"Diese Dienste sind abhängig vom gewählten Dienst:", L"ListBox_Dependents", d.Dependents);
    // Placed at the y the rows above have left, so it always sits below the second list.
    auto& ok = Add<ui::TBrioButton>(L"BrioButton_Ok", 1, 460, y, L"Ok");
    ok.OnClick = [this](ui::TWinControl&) { Close(1); };
    AddTabStop(ok);
    SetFocusedButton(&ok);
    // Called after every control has been added.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
}

// ---- the page -----------------------------------------------------------------------------

TForm_SM::TForm_SM(ui::TWinControl* parent, TServicePlaces places)
    : TModulePage(parent, L"TForm_SM", 800, 600),
      engine_(std::move(places)),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 8, kButtonTop, L"Neu einlesen")),
      download_(Add<ui::TBrioButton>(L"BrioButton_DownloadDB", 1, 120, kButtonTop, L"Bewertungen abrufen")),
      abort_(Add<ui::TBrioButton>(L"BrioButton_AbortDownload", 1, 120, kButtonTop, L"Abbrechen")),
      details_(Add<ui::TBrioButton>(L"BrioButton_Details", 1, 260, kButtonTop, L"Details")),
      start_(Add<ui::TBrioButton>(L"BrioButton_Start", 1, 340, kButtonTop, L"Start")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 420, kButtonTop, L"Stop")),
      startType_(Add<ui::TBrioButton>(L"BrioButton_ChangeStartTyp", 1, 500, kButtonTop, L"Starttyp")),
      online_(Add<ui::TBrioButton>(L"BrioButton_Online", 1, 600, kButtonTop, L"Online bewerten")),
      filter_(Add<ui::TComboBox>(L"ComboBox_Filter_SM", 0, 8, 52, 220)),
      search_(Add<ui::TEdit>(L"CurvyEdit_Filter", 0, 236, 52, 200)),
      total_(Add<ui::TLabel>(L"Label_SM_Total", 1, 0, 0, 200, 18, L"Dienste gesamt:")),
      running_(Add<ui::TLabel>(L"Label_SM_Running", 1, 0, 0, 200, 18, L"Dienste gestartet:")),
      voted_(Add<ui::TLabel>(L"Label_SM_Voted", 1, 0, 0, 200, 18, L"Bewertete:")),
      unneeded_(Add<ui::TLabel>(L"Label_SM_Unneeded", 1, 0, 0, 200, 18, L"Unnütze aktiv:")),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 0, 0, 200, 160, L"")),
      status2_(Add<ui::THTMLabel>(L"HTMLabel_Status2", 0, 0, 0, 600, 60, L"")),
      infoPicture_(Add<ui::TOskevMouseImage3State>(L"Image_InfoBar", 0, 0, 0, 32, 32)),
      tree_(Add<ui::TTreeList>(L"VirtualDrawTree_SM", 1, 8, kListTop, 560, 400)) {
    // The unique_ptr in the given vector keeps each item, and the command id is what ChooseMenu
    // returns when the item is picked.
    auto item = [&](std::vector<std::unique_ptr<ui::TMenuItem>>& menu, const wchar_t* name, const wchar_t* caption,
                    int command) {
        menu.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(menu.back().get());
    };
    // Every start-type command encodes its type; see StartTypeMenu.
    item(typeMenu_, L"MenuItem_SM_4", L"Deaktivieren", kTypeDisabled);
    item(typeMenu_, L"MenuItem_SM_3", L"Manuell", kTypeManual);
    item(typeMenu_, L"MenuItem_SM_2", L"Automatisch", kTypeAutomatic);
    item(typeMenu_, L"MenuItem_SM_99", L"Automatisch (verzögerter Start)", kTypeDelayed);
    item(listMenu_, L"MenuItem_SM_Details", L"Details zu diesem Dienst anzeigen", kDetails);
    item(listMenu_, L"MenuItem_SM_Start", L"Dienst starten", kStart);
    item(listMenu_, L"MenuItem_SM_Stop", L"Dienst beenden", kStop);
    item(listMenu_, L"MenuItem_SM_Online", L"Dienst online bewerten", kOnline);
    // Picking this item opens typeMenu_ as a popup of its own (see ContextMenu).
    item(listMenu_, L"MenuItem_SM_Starttyp", L"Starttyp festlegen", kStartTypeSub);
    infoPicture_.Move_If_MousePressed = false;

    // Column indices 0 to 3 here match those used by OnGetText, CompareServices and DrawCell.
    tree_.CheckBoxes = false;
    tree_.SortColumn = 0;
    tree_.Columns = {{L"Dienst", 300}, {L"Starttyp", 180}, {L"Gestartet", 72}, {L"Bewertung", 120}};
    // Column 3 shows the needed text for Untouchable services, nothing without votes, and
    // otherwise the average with two decimals, e.g. 3.456 becomes "3.46". DrawCell uses the same
    // texts when it draws.
    tree_.OnGetText = [](ui::TTreeNode& n, int column) -> std::wstring {
        const TTreeData_Dienst& d = ServiceOf(n);
        switch (column) {
            case 0: return d.Name;
            case 1: return StartTypeText(d.Autostart);
            case 2: return d.Status == services::kStateRunning ? Msg(MessageId::MESSAGE_YES) : L"";
            default: {
                if (d.Untouchable) return Msg(MessageId::MESSAGE_SM_TREE_NEEDED);
                if (d.Community_count <= 0) return L"";
                wchar_t buf[16];
                swprintf(buf, 16, L"%.2f", d.Community_average);
                return buf;
            }
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    // Header sorting uses the same comparison ReadDone uses for the first sort by name.
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareServices(ServiceOf(a), ServiceOf(b), column);
    };
    tree_.OnChange = [this](ui::TTreeNode*) { SelectionChanged(); };
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT screen) { ContextMenu(screen); };
    tree_.OnDoubleClick = [this](ui::TTreeNode&) { ShowDetails(); };

    // These items are placeholders; after each filter pass UpdateFilterCaptions replaces them with
    // message texts plus counts.
    filter_.SetItems({L"All", L"Running", L"Needed", L"Rated", L"Unrated", L"Rated as useless"});
    filter_.SetItemIndex(0);
    // If SetItems or SetItemIndex in UpdateFilterCaptions raise OnChange, captioning_ stops that
    // from calling ApplyFilter, which would call UpdateFilterCaptions again.
    filter_.OnChange = [this](ui::TComboBox&) {
        if (!captioning_) ApplyFilter();
    };
    search_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    refresh_.OnClick = [this](ui::TWinControl&) { Refresh(); };
    details_.OnClick = [this](ui::TWinControl&) { ShowDetails(); };
    start_.OnClick = [this](ui::TWinControl&) { RunAction(true); };
    stop_.OnClick = [this](ui::TWinControl&) { RunAction(false); };
    // The start-type menu opens at the button's lower-left corner, in screen coordinates.
    startType_.OnClick = [this](ui::TWinControl& b) {
        RECT r{};
        ::GetWindowRect(b.Handle(), &r);
        StartTypeMenu({r.left, r.bottom});
    };
    online_.OnClick = [this](ui::TWinControl&) { RateSelected(); };
    // Asked for by hand: not quiet and not limited to when a download is due.
    download_.OnClick = [this](ui::TWinControl&) { StartDownload(false, false); };
    abort_.OnClick = [this](ui::TWinControl&) { ratingsDownload_.Abort(); };
    abort_.SetVisible(false);
    // Swaps the abort button back for the download button. After a successful download the
    // download button stays disabled; after any other result it is enabled again so the user can
    // retry.
    ratingsDownload_.OnDone = [this](const TRatingHelper::DownloadOutcome& o) {
        abort_.SetVisible(false);
        download_.SetVisible(true);
        download_.SetEnabled(o.result != TRatingHelper::DownloadResult::Done);
        // New ratings: the list is read again with them (once the read under way, if any, is over).
        if (o.result == TRatingHelper::DownloadResult::Done) {
            // A busy page can't refresh now; ReadDone or ActionDone pick up refreshPending_ when
            // their job ends.
            if (Busy()) refreshPending_ = true;
            else Refresh();
        }
    };

    // Callers check these callbacks before they use them, so an empty one simply shows nothing.
    ShowError = [this](const std::wstring& text) {
        ::MessageBoxExW(Handle(), text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONERROR, 0);
    };
    ShowWarning = [this](const std::wstring& text) {
        ::MessageBoxExW(Handle(), text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONWARNING, 0);
    };
    // Returns the command id of the chosen item; callers treat 0 as nothing chosen, which matches
    // no command.
    ChooseMenu = [this](const std::vector<ui::TMenuItem*>& items, POINT screen) { return ui::PopupMenu(Handle(), screen, items); };
    status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_STATUS_NONESELECTED));
}

TForm_SM::~TForm_SM() = default;

void TForm_SM::PageShown() {
    ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    // Saves the labels' captions as they are now, without counts. Refresh and SelectionChanged
    // build on them, so this has to happen before the Refresh below.
    counterCaptions_ = {total_.Caption(), running_.Caption(), voted_.Caption(), unneeded_.Caption()};
    Layout();
    Refresh();
    // The ratings are fetched once a day while the list is already shown; new ones read it again.
    if (AppSettings().Checked(L"CheckBox_AutoDownload_SM_PV7")) StartDownload(true, true);
}

// On WM_SIZE the layout runs, and the message then still reaches the base handler.
LRESULT TForm_SM::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) Layout();
    // lp carries the job's cookie so each job's messages are told apart; only kJobDone acts, and
    // other wp values of these jobs are swallowed.
    if (msg == JobMessage() && lp == readJob_.Cookie()) {
        if (wp == kJobDone) ReadDone();
        return 0;
    }
    if (msg == JobMessage() && lp == actionJob_.Cookie()) {
        if (wp == kJobDone) ActionDone();
        return 0;
    }
    if (ratingsDownload_.HandleJobMessage(msg, wp, lp)) return 0;
    return TModulePage::HandleMessage(msg, wp, lp);
}

// Lays the buttons out left to right, each at its own width with 8 px gaps. abort_ takes
// download_'s place because only one of the two is visible at a time.
void TForm_SM::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    for (ui::TBrioButton* b : {&refresh_, &download_, &details_, &start_, &stop_, &startType_, &online_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        if (b == &download_) abort_.SetBounds(x, kButtonTop, abort_.Width(), 33);
        x += b->Width() + 8;
    }
    filter_.SetBounds(8, 50, 220, 200);
    search_.SetBounds(236, 50, 200, 22);
    // Example: page width 800 gives a list 800 - 190 - 24 = 586 wide and the right column at x
    // 606; the list is never narrower than 200.
    const int listW = std::max(200, w - kRightPanel - 24);
    tree_.SetBounds(8, kListTop, listW, std::max(60, h - kListTop - 76));
    const int rx = listW + 20, rw = kRightPanel;
    total_.SetBounds(rx, kListTop, rw, 18);
    running_.SetBounds(rx, kListTop + 20, rw, 18);
    voted_.SetBounds(rx, kListTop + 40, rw, 18);
    unneeded_.SetBounds(rx, kListTop + 60, rw, 18);
    status_.SetBounds(rx, kListTop + 90, rw, std::max(40, h - kListTop - 170));
    // The info bar sits near the bottom edge but never rises above kListTop + 60.
    infoPicture_.SetBounds(8, std::max(kListTop + 60, h - 62), 32, 32);
    status2_.SetBounds(48, std::max(kListTop + 60, h - 66), w - 56, 60);
}

// Caches pictures by size * 1000 + index, e.g. size 32 and index 10 give 32010. A stripe that
// fails to load caches an empty picture, so it isn't loaded again, and callers check Empty().
const ui::TPicture& TForm_SM::StripePicture(int size, int index) {
    const int key = size * 1000 + index;
    auto it = stripePictures_.find(key);
    if (it == stripePictures_.end()) {
        TStripeSkinner stripe;
        ui::TPicture p;
        if (LoadMainStripe(stripe)) p = ui::PictureFromSkinImage(stripe.GetOnePngImage(size, index, false, 1.0f));
        it = stripePictures_.emplace(key, p).first;
    }
    return it->second;
}

// The same picture is used for normal, highlight and pressed, so the info bar looks the same on
// hover and on click.
void TForm_SM::SetInfoPicture(int stripeIndex) {
    const ui::TPicture& p = StripePicture(32, stripeIndex);
    infoPicture_.SetPicture_Normal(p);
    infoPicture_.Picture_Highlight = infoPicture_.Picture_Pressed = p;
}

// Off disables every button and field; on re-enables only refresh, filter and search. The buttons
// that depend on the selection get their state from SelectionChanged afterwards.
void TForm_SM::EnableControls(bool on) {
    for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{&refresh_, &filter_, &search_}) c->SetEnabled(on);
    if (!on) {
        for (ui::TWinControl* c : std::initializer_list<ui::TWinControl*>{&details_, &start_, &stop_, &startType_, &online_})
            c->SetEnabled(false);
    }
}

// Returns at once while busy, so callers that need a reread set refreshPending_ instead. searched_
// false keeps ApplyFilter and SelectionChanged out until ReadDone, and applying_ keeps the clear
// from changing the panes.
void TForm_SM::Refresh() {
    if (Busy()) return;
    searched_ = false;
    applying_ = true;
    tree_.Clear();
    applying_ = false;
    SetInfoPicture(kIconReading);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_PLEASEWAIT_HX15));
    status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_PLEASEWAIT_HX15));
    // Stored so ReadDone and ActionDone can restore the download button the way it was.
    downloadWasEnabled_ = download_.Enabled();
    download_.SetEnabled(false);
    EnableControls(false);
    for (size_t i = 0; i < 4; ++i)
        (i == 0 ? total_ : i == 1 ? running_ : i == 2 ? voted_ : unneeded_).SetCaption(counterCaptions_[i]);
    // If the job can't start, the read runs here on the calling thread and finishes at once.
    if (!readJob_.Start(Handle(), [this](IJobProgress& p) { engine_.READ(&p); })) {
        engine_.READ();
        ReadDone();
    }
}

// On the inline path the job isn't running, so Finish is skipped.
void TForm_SM::ReadDone() {
    if (readJob_.Running()) readJob_.Finish();
    // A download finished during the read: the list is read again right away and this one isn't
    // shown.
    if (refreshPending_) {
        refreshPending_ = false;
        Refresh();
        return;
    }
    searched_ = true;
    tree_.SortColumn = 0;
    tree_.SortAscending = true;
    // Sorting by name before ApplyFilter adds nodes in name order, which matches the sort state
    // set just above.
    std::stable_sort(engine_.FTree.begin(), engine_.FTree.end(), [](const TTreeData_Dienst& a, const TTreeData_Dienst& b) {
        return CompareServices(a, b, 0) < 0;
    });
    EnableControls(true);
    download_.SetEnabled(downloadWasEnabled_ && !ratingsDownload_.Running());
    ApplyFilter();
}

// Counts use an empty search, so the numbers in the filter box ignore the search text.
void TForm_SM::UpdateFilterCaptions() {
    int counts[6] = {};
    for (const auto& d : engine_.FTree)
        for (int f = 0; f < 6; ++f)
            if (ServiceVisible(engine_, d, f, L"")) ++counts[f];
    const MessageId ids[] = {MessageId::MESSAGE_SM_FILTER0, MessageId::MESSAGE_SM_FILTER1, MessageId::MESSAGE_SM_FILTER2,
                             MessageId::MESSAGE_SM_FILTER3, MessageId::MESSAGE_SM_FILTER4, MessageId::MESSAGE_SM_ST_UNNEEDED};
    std::vector<std::wstring> items;
    for (int f = 0; f < 6; ++f) items.push_back(Msg(ids[f]) + L" (" + std::to_wstring(counts[f]) + L")");
    // See the filter box's OnChange; a lost index (-1) falls back to "All".
    captioning_ = true;
    const int index = filter_.ItemIndex();
    filter_.SetItems(items);
    filter_.SetItemIndex(index < 0 ? 0 : index);
    captioning_ = false;
}

// Does nothing before the first read is done or while a start or stop runs.
void TForm_SM::ApplyFilter() {
    if (!searched_ || actionJob_.Running()) return;
    const int filter = std::max(0, filter_.ItemIndex());
    const std::wstring search = search_.Text();
    // The focused record is kept by address and selected again if it is still shown after the
    // rebuild; applying_ holds SelectionChanged back until the single call at the end.
    const TTreeData_Dienst* selected = Focused();
    applying_ = true;
    tree_.BeginUpdate();
    tree_.Clear();
    ui::TTreeNode* keep = nullptr;
    for (TTreeData_Dienst& d : engine_.FTree) {
        if (!ServiceVisible(engine_, d, filter, search)) continue;
        ui::TTreeNode* n = tree_.AddChild(nullptr, &d);
        if (&d == selected) keep = n;
    }
    tree_.EndUpdate();
    if (keep) tree_.SelectOnly(keep);
    applying_ = false;
    UpdateFilterCaptions();
    SelectionChanged();
}

// Scans the visible rows and returns the first selected one's record, or nullptr when none is
// selected.
TTreeData_Dienst* TForm_SM::Focused() const {
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->Selected) return static_cast<TTreeData_Dienst*>(n->Data);
    }
    return nullptr;
}

std::wstring TForm_SM::RatingText(const TTreeData_Dienst& d) const {
    std::wstring t;
    switch (services::AdviceFor(d.Untouchable, d.Autostart, d.Community_average, d.Community_count)) {
        case services::Advice::Needed: return Msg(MessageId::MESSAGE_SM_BEWERTUNG_NEEDED);
        case services::Advice::NoRating: t = Msg(MessageId::MESSAGE_SM_BEWERTUNG_NONE_HX15); break;
        case services::Advice::BadSwitchOff:
            t = Msg(MessageId::MESSAGE_SM_BEWERTUNG_BAD) + L" " + Msg(MessageId::MESSAGE_SM_ADVISE_DEACTIVATE);
            break;
        case services::Advice::BadKeep:
            t = Msg(MessageId::MESSAGE_SM_BEWERTUNG_BAD) + L" " + Msg(MessageId::MESSAGE_SM_ADVISE_DONT_CHANGE);
            break;
        case services::Advice::GoodKeep:
            t = Msg(MessageId::MESSAGE_SM_BEWERTUNG_GOOD) + L" " + Msg(MessageId::MESSAGE_SM_ADVISE_DONT_CHANGE);
            break;
        case services::Advice::GoodSwitchOn:
            t = Msg(MessageId::MESSAGE_SM_BEWERTUNG_GOOD) + L" " + Msg(MessageId::MESSAGE_SM_ADVISE_ACTIVATE);
            break;
    }
    t = HtmlEscape(t);
    if (d.Community_count > 0) {
        wchar_t avg[16];
        swprintf(avg, 16, L"%.2f", d.Community_average);
        t += L"<br><br>" + std::to_wstring(d.Community_count) + L" " + HtmlEscape(Msg(MessageId::MESSAGE_SM_TREE_VOTES)) +
             L"<br>" + HtmlEscape(Msg(MessageId::MESSAGE_SM_AVERAGE_VOTE)) + L" " + avg;
    }
    return t;
}

// The counters always count the whole FTree, whatever the filter. While an action runs the record
// counts as unselected, so its buttons stay off and the status panes keep the action's message.
void TForm_SM::SelectionChanged() {
    if (!searched_ || applying_) return;
    int running = 0;
    for (const auto& d : engine_.FTree)
        if (d.Status == services::kStateRunning) ++running;
    total_.SetCaption(counterCaptions_[0] + L" " + std::to_wstring(engine_.FTree.size()));
    running_.SetCaption(counterCaptions_[1] + L" " + std::to_wstring(running));
    voted_.SetCaption(counterCaptions_[2] + L" " + std::to_wstring(engine_.RatedCount));
    unneeded_.SetCaption(counterCaptions_[3] + L" " + std::to_wstring(engine_.Count_Running_Unneeded()));
    const TTreeData_Dienst* d = actionJob_.Running() ? nullptr : Focused();
    details_.SetEnabled(d != nullptr);
    online_.SetEnabled(d != nullptr && !d->Untouchable);
    if (!d) {
        start_.SetEnabled(false);
        stop_.SetEnabled(false);
        startType_.SetEnabled(false);
        if (actionJob_.Running()) return;
        SetInfoPicture(kIconNone);
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_PLEASESELECT_HX15));
        status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_STATUS_NONESELECTED));
        return;
    }
    // Windows' own services are neither started, stopped nor changed from here.
    start_.SetEnabled(!d->Untouchable && d->Status == services::kStateStopped);
    stop_.SetEnabled(!d->Untouchable && d->Status != services::kStateStopped);
    startType_.SetEnabled(!d->Untouchable);
    status2_.SetHtmlText(HtmlEscape(d->Beschreibung.empty() ? Msg(MessageId::MESSAGE_SM_NO_DESCRIPTION) : d->Beschreibung));
    status_.SetHtmlText(RatingText(*d));
    SetInfoPicture(StartTypeIcon(d->Autostart));
}

// Works on copies of the record and its RegName, so the job never touches FTree, which ActionDone
// may find read anew; 30000 is the timeout handed to the engine.
void TForm_SM::RunAction(bool start) {
    TTreeData_Dienst* d = Focused();
    if (!searched_ || !d || d->Untouchable || Busy()) return;
    actionStart_ = start;
    actionName_ = d->RegName;
    actionRecord_ = *d;
    status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_CHANGING_DEPENDENT));
    EnableControls(false);
    auto work = [this](IJobProgress& p) {
        actionResult_ = actionStart_ ? engine_.StartService(actionRecord_, 30000, &p)
                                     : engine_.StopService(actionRecord_, 30000, &p);
    };
    // If no job can start, the work runs here with InlineProgress and ActionDone follows at once.
    if (!actionJob_.Start(Handle(), work)) {
        InlineProgress inline_;
        work(inline_);
        ActionDone();
    }
}

void TForm_SM::ActionDone() {
    // Only Status is copied back, to each record whose RegName matches; if no record has that
    // name, nothing changes.
    if (actionJob_.Running()) actionJob_.Finish();
    // The list may have been read anew meanwhile: the result goes to the service of that name.
    for (TTreeData_Dienst& d : engine_.FTree)
        if (d.RegName == actionName_) d.Status = actionRecord_.Status;
    EnableControls(true);
    download_.SetEnabled(downloadWasEnabled_ && !ratingsDownload_.Running());
    tree_.Invalidate();
    SelectionChanged();
    // Failed puts the general error text before the engine's own; the two warnings cover a service
    // that stopped right after starting and one that did not stop.
    switch (actionResult_.change) {
        case TServiceChange::Failed:
            if (ShowError) ShowError(Lines(Msg(MessageId::MESSAGE_SM_ERROR)) + actionResult_.errorText);
            break;
        case TServiceChange::StoppedAgain:
            if (ShowWarning)
                ShowWarning(L"This service started, but stopped immediatly. Maybe the service needs hardware connected to your "
                            L"system or an application need to be started first.");
            break;
        case TServiceChange::StillRunning:
            if (ShowWarning)
                ShowWarning(L"This service could not be stopped. Maybe the service is needed to operate connected hardware or an "
                            L"running application needs this service.");
            break;
        default: break;
    }
    // The reread a finished download asked for happens only after the action's result has been
    // shown.
    if (refreshPending_) {
        refreshPending_ = false;
        Refresh();
    }
}

// Runs on the calling thread, with no job.
void TForm_SM::ChangeStartType(int startType) {
    TTreeData_Dienst* d = Focused();
    if (!searched_ || !d || Busy()) return;
    const TServiceResult r = engine_.ChangeAutoStartType(*d, startType);
    tree_.Invalidate();
    SelectionChanged();
    // NoBackup shows the engine's text alone; Failed puts the general error message before it.
    if (r.change == TServiceChange::NoBackup) {
        if (ShowError) ShowError(r.errorText);
    } else if (r.change == TServiceChange::Failed) {
        if (ShowError) ShowError(Lines(Msg(MessageId::MESSAGE_SM_ERROR)) + r.errorText);
    }
}

void TForm_SM::StartTypeMenu(POINT screen) {
    const TTreeData_Dienst* d = Focused();
    std::vector<ui::TMenuItem*> items;
    for (auto& m : typeMenu_) {
        // Example: command 100 + kStartManual gives back kStartManual.
        const int type = m->Command - 100;
        // Delayed start is hidden before Vista; an item is disabled for the current type, for
        // Untouchable services, with nothing selected, or while busy.
        m->Visible = type != services::kStartDelayed || engine_.Places().vistaOrLater;
        m->Enabled = d && !d->Untouchable && d->Autostart != type && !Busy();
        items.push_back(m.get());
    }
    // A choice acts only when it matches an item that is both visible and enabled.
    const int chosen = ChooseMenu ? ChooseMenu(items, screen) : 0;
    for (auto& m : typeMenu_)
        if (m->Command == chosen && m->Visible && m->Enabled) ChangeStartType(chosen - 100);
}

// Each list-menu item copies the enabled state of the button it matches; the default case covers
// kDetails.
void TForm_SM::ContextMenu(POINT screen) {
    const TTreeData_Dienst* d = Focused();
    if (!d || !searched_) return;
    for (auto& m : listMenu_) {
        switch (m->Command) {
            case kStart: m->Enabled = start_.Enabled(); break;
            case kStop: m->Enabled = stop_.Enabled(); break;
            case kOnline: m->Enabled = online_.Enabled(); break;
            case kStartTypeSub: m->Enabled = startType_.Enabled(); break;
            default: m->Enabled = details_.Enabled(); break;
        }
    }
    std::vector<ui::TMenuItem*> items;
    for (auto& m : listMenu_) items.push_back(m.get());
    switch (ChooseMenu ? ChooseMenu(items, screen) : 0) {
        case kDetails: ShowDetails(); break;
        case kStart: RunAction(true); break;
        case kStop: RunAction(false); break;
        case kOnline: RateSelected(); break;
        // The start types follow as a menu of their own at the same place.
        case kStartTypeSub: StartTypeMenu(screen); break;
        default: break;
    }
}

// The dialog is modal and built from the engine's details of the focused service.
void TForm_SM::ShowDetails() {
    const TTreeData_Dienst* d = Focused();
    if (!d || Busy()) return;
    TForm_SMDetails dialog(engine_.Details(*d));
    dialog.ShowModal(Handle());
}

void TForm_SM::RateSelected() {
    TTreeData_Dienst* d = Focused();
    if (!d || d->Untouchable) return;
    // A negative vote count is clamped to 0 before the unsigned cast.
    RateOnline(Handle(), ratingHelper_, d->Name, d->RegName, static_cast<uint32_t>(std::max(0, d->Community_count)), 0);
}

void TForm_SM::StartDownload(bool quiet, bool onlyWhenDue) {
    if (ratingsDownload_.Running()) return;
    // If the download doesn't start, the page is left as it was.
    if (!ratingsDownload_.Start(Handle(), quiet, onlyWhenDue)) return;
    if (!quiet) {
        SetInfoPicture(kIconDownload);
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_DOWNLOADINGDB));
        status2_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SM_DOWNLOADINGDB));
    }
    // Even a quiet download swaps in the abort button; only the info bar and the texts stay
    // unchanged.
    download_.SetVisible(false);
    abort_.SetVisible(true);
    abort_.SetEnabled(true);
}

// Rows the engine calls unneeded are drawn bold. The rating column draws stars when the service
// has votes and the stars are loaded; every other cell draws the text from OnGetText.
void TForm_SM::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_Dienst& d = ServiceOf(node);
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
    // A service the community advises to switch off is drawn bold.
    const ui::TBoldFontScope bold(dc, engine_.is_Unneeded(d));
    const int middle = (cell.top + cell.bottom) / 2;
    // Untouchable services never get stars, even with votes.
    if (column == 3 && !d.Untouchable && d.Community_count > 0 && stars_.Loaded()) {
        stars_.Draw(dc, cell.left + 4, middle, d.Community_average);
    } else {
        int left = cell.left + 4;
        if (column == 3 && d.Untouchable) {
            // Windows' own: its picture, and the text 20 pixels to the right.
            const ui::TPicture& windows = StripePicture(16, kIconNone);
            if (!windows.Empty()) windows.Draw(dc, left, middle - 8, 16, 16);
            left += 20;
        }
        // For Untouchable rows the 16 px picture is centred on the row (middle - 8) and the text
        // starts 20 px further right.
        const std::wstring s = tree_.OnGetText(node, column);
        // 6 px are kept free at the right edge; DT_NOPREFIX shows an "&" in a name as it is.
        RECT r{left, cell.top, cell.right - 6, cell.bottom};
        ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
}

}  // namespace pv
