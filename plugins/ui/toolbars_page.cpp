/*
 * Lists the browser plug-ins that a TToolBars engine finds in a tree with check boxes, filters
 * them by browser view and by search text, and starts removal, ratings and shell actions on them.
 * Refresh runs Search_all on a job thread, or on this thread when the job cannot start. The job's
 * done message reaches HandleMessage, which calls SearchDone; SearchDone sorts engine_.fTree and
 * rebuilds the tree through ApplyFilter. Tree nodes point straight into engine_.fTree, so the tree
 * is cleared before every search. searched_ blocks filtering and most actions until a search has
 * finished, and UpdateButtons recomputes the buttons from the selection, the search job and the
 * ratings download.
 */
#include "plugins/ui/toolbars_page.h"

#include <shellapi.h>
#include <commctrl.h>

#include <algorithm>

#include "foundation/debuglog.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Vertical offsets: the buttons sit at the top, and the list starts below the row that holds the
// counter and the search box (y 52 to 54).
constexpr int kButtonTop = 8, kListTop = 84;
// The values PopupMenu returns for the menu items; they start at 1, so 0 matches no item.
enum Command { kMenuUninstall = 1, kMenuFolder, kMenuProperties, kMenuSearch, kMenuRate, kMenuDownload };

// Each node's Data is the address of an element of engine_.fTree, set by ApplyFilter's AddChild;
// it is valid only until fTree is refilled.
TTreeData_ToolBar& EntryOf(ui::TTreeNode& n) { return *static_cast<TTreeData_ToolBar*>(n.Data); }


// Sets the whole box first so TextSize measures the HTML at that width. It then shrinks the label
// to the text plus 4 px (height at least 20), clamped to the box, and centres it. Example: with
// w=784 and text 300 wide, tw=304 and the label starts at x+240.
void ShowCentred(ui::THTMLabel& label, const std::wstring& html, int x, int y, int w, int h) {
    label.SetBounds(x, y, w, h);
    label.SetHtmlText(html);
    const SIZE sz = label.TextSize();
    const int tw = std::min<int>(w, sz.cx + 4), th = std::min<int>(h, std::max<int>(20, sz.cy + 4));
    label.SetBounds(x + (w - tw) / 2, y + (h - th) / 2, tw, th);
}

// A three-way comparison per column. Text compares case-insensitively through Upper, the rating
// compares numerically, and the browser compares by its shown name. Column 0 and any unknown
// column sort by name.
int CompareEntries(const TTreeData_ToolBar& a, const TTreeData_ToolBar& b, int column) {
    switch (column) {
        case 1: return Upper(a.FileCompany).compare(Upper(b.FileCompany));
        case 2: return a.Community_Rating < b.Community_Rating ? -1 : a.Community_Rating > b.Community_Rating ? 1 : 0;
        case 3: return Upper(a.FileVersion).compare(Upper(b.FileVersion));
        case 4: return std::wstring(BrowserName(a.Browser)).compare(BrowserName(b.Browser));
        default: return Upper(a.DisplayName).compare(Upper(b.DisplayName));
    }
}

}  // namespace

// The view limits the browser. view_BadRated keeps entries rated 2.49 or lower with more than 2
// votes, so 2.4 with 3 votes shows and 2.4 with 2 votes does not. The filter then needs a
// case-insensitive substring of the name, description or company; an empty filter passes every
// entry in the view.
bool ToolbarVisible(const TTreeData_ToolBar& e, int view, const std::wstring& filter) {
    switch (view) {
        case view_IE: if (e.Browser != browser_ie) return false; break;
        case view_Chrome: if (e.Browser != browser_Chrome) return false; break;
        case view_Firefox: if (e.Browser != browser_FireFox) return false; break;
        case view_Edge: if (e.Browser != browser_Edge) return false; break;
        case view_Opera: if (e.Browser != browser_Opera) return false; break;
        case view_BadRated: if (!(e.Community_Rating <= 2.49f && e.Community_Votes > 2)) return false; break;
        default: break;
    }
    if (filter.empty()) return true;
    const std::wstring f = Upper(filter);
    for (const std::wstring* s : {&e.DisplayName, &e.FileDesc, &e.FileCompany})
        if (Upper(*s).find(f) != std::wstring::npos) return true;
    return false;
}

// Builds the controls and the context menu and wires the tree's callbacks. abortDownload_ takes
// the same place as download_, and UpdateButtons shows only one of the two.
TForm_PV7Toolbars::TForm_PV7Toolbars(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7Toolbars", 800, 600),
      counter_(Add<ui::TLabel>(L"Label_Counter", 0, 8, 56, 500, 20, L"")),
      search_(Add<ui::TEdit>(L"Edit_Search", 0, 580, 54, 210)),
      uninstall_(Add<ui::TBrioButton>(L"BrioButton_Uninstall", 1, 8, kButtonTop, L"Deinstallieren")),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 160, kButtonTop, L"Neu einlesen")),
      rate_(Add<ui::TBrioButton>(L"BrioButton_Online", 1, 300, kButtonTop, L"Online bewerten")),
      download_(Add<ui::TBrioButton>(L"BrioButton_DownloadDB", 1, 440, kButtonTop, L"Bewertungen abrufen")),
      abortDownload_(Add<ui::TBrioButton>(L"BrioButton_AbortDownload", 1, 440, kButtonTop, L"Abbrechen")),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Toolbars", 1, 8, kListTop, 784, 500)),
      nothing_(Add<ui::THTMLabel>(L"HTMLabel_Nothing", 0, 8, kListTop + 60, 784, 60, L"")) {
    // menu_ owns the items and also hands them to Own; ContextMenu matches each item's command
    // against the Command values.
    auto item = [&](const wchar_t* name, const wchar_t* caption, int command) {
        menu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(menu_.back().get());
    };
    item(L"MenuItem_Uninstall", L"Deinstallieren", kMenuUninstall);
    item(L"MenuItem_OpenFolder", L"Ordner anzeigen", kMenuFolder);
    item(L"MenuItem_FileProperties", L"Eigenschaften der Datei anzeigen", kMenuProperties);
    item(L"MenuItem_SearchOnline", L"Online suchen", kMenuSearch);
    item(L"MenuItem_Community_Rate", L"Online bewerten", kMenuRate);
    item(L"MenuItem_Community_Download", L"Datenbank herunterladen", kMenuDownload);

    tree_.SortColumn = 0;
    tree_.CheckBoxes = true;
    tree_.MultiSelect = true;
    tree_.DefaultNodeHeight = 36;
    tree_.Columns = {{L"Name", 380}, {L"Hersteller", 150}, {L"Bewertung", 70}, {L"Version", 80}, {L"Browser", 110}};
    // Without votes the rating cell is empty. Otherwise to_wstring gives six decimals, and substr
    // keeps three characters, which cuts the value rather than rounding it: 3.75 becomes
    // "3.750000" and then "3.7".
    tree_.OnGetText = [](ui::TTreeNode& n, int column) -> std::wstring {
        const TTreeData_ToolBar& e = EntryOf(n);
        switch (column) {
            case 0: return e.DisplayName;
            case 1: return e.FileCompany;
            case 2: return e.Community_Votes > 0 ? std::to_wstring(e.Community_Rating).substr(0, 3) : L"";
            case 3: return e.FileVersion;
            default: return BrowserName(e.Browser);
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareEntries(EntryOf(a), EntryOf(b), column);
    };
    tree_.OnChange = [this](ui::TTreeNode*) { UpdateButtons(); };
    // The check state is copied into the entry so it survives ApplyFilter, which rebuilds every
    // node.
    tree_.OnChecked = [this](ui::TTreeNode& n) {
        EntryOf(n).Checked = n.Checked;
        UpdateButtons();
    };
    tree_.OnRightClick = [this](ui::TTreeNode&, POINT screen) { ContextMenu(screen); };
    search_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    uninstall_.OnClick = [this](ui::TWinControl&) { BrioButton_UninstallClick(); };
    refresh_.OnClick = [this](ui::TWinControl&) { Refresh(); };
    rate_.OnClick = [this](ui::TWinControl&) { BrioButton_OnlineClick(); };
    download_.OnClick = [this](ui::TWinControl&) { BrioButton_DownloadDBClick(); };
    abortDownload_.OnClick = [this](ui::TWinControl&) { ratingsDownload_.Abort(); };
    abortDownload_.SetVisible(false);
    // Ratings are recomputed only when a finished search exists and no new one is running, because
    // Calc_Community_Stuff writes fTree while the worker may be filling it. ApplyFilter then also
    // replaces the downloading caption with the counter.
    ratingsDownload_.OnDone = [this](const TRatingHelper::DownloadOutcome& o) {
        if (o.result == TRatingHelper::DownloadResult::Done && searched_ && !searchJob_.Running()) {
            engine_.Calc_Community_Stuff();
            tree_.Invalidate();
        }
        ApplyFilter();
        UpdateButtons();
    };
    // By default an address opens through the shell; it can be replaced.
    OpenAddress = [this](const std::wstring& address) {
        ::ShellExecuteW(Handle(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    // The please-wait caption stays until the first search finishes.
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    nothing_.SetVisible(false);
}

TForm_PV7Toolbars::~TForm_PV7Toolbars() = default;

// Each time the page is shown it sets the search box's cue text, lays out and starts a rescan;
// Refresh ignores the call while a search is still running.
void TForm_PV7Toolbars::PageShown() {
    ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    Layout();
    Refresh();
}

// Entries outside view_All..view_Opera fall back to view_All. Every check is cleared, so entries
// checked in another view cannot stay checked when the view changes.
void TForm_PV7Toolbars::NavigationFilterChanged(int entry) {
    // The list belongs to the search until it is done; it applies the view then.
    view_ = entry >= view_All && entry <= view_Opera ? entry : view_All;
    if (!searched_) return;
    for (TTreeData_ToolBar& e : engine_.fTree) e.Checked = false;
    ApplyFilter();
}

// WM_SIZE still goes on to the download handler and the base class. The search job's messages are
// recognised by the cookie in lp; only kJobDone acts, and the others stop here.
LRESULT TForm_PV7Toolbars::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) Layout();
    if (ratingsDownload_.HandleJobMessage(msg, wp, lp)) return 0;
    if (msg == JobMessage() && lp == searchJob_.Cookie()) {
        if (wp == kJobDone) SearchDone();
        return 0;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

// The buttons are chained left to right, 8 px apart, each keeping its own width; the abort button
// covers the download button. The search box is right-aligned but never left of x=8, and the list
// fills the rest, at least 60 px high.
void TForm_PV7Toolbars::Layout() {
    const int w = Width(), h = Height();
    uninstall_.SetBounds(8, kButtonTop, uninstall_.Width(), 33);
    refresh_.SetBounds(16 + uninstall_.Width(), kButtonTop, refresh_.Width(), 33);
    rate_.SetBounds(refresh_.Left() + refresh_.Width() + 8, kButtonTop, rate_.Width(), 33);
    download_.SetBounds(rate_.Left() + rate_.Width() + 8, kButtonTop, download_.Width(), 33);
    abortDownload_.SetBounds(download_.Left(), kButtonTop, abortDownload_.Width(), 33);
    search_.SetBounds(std::max(8, w - 218), 52, 210, 22);
    counter_.SetBounds(8, 54, std::max(50, w - 240), 20);
    tree_.SetBounds(8, kListTop, w - 16, std::max(60, h - kListTop - 8));
}

// The tree is cleared before Search_all refills fTree, because the nodes point into it.
// searched_=false keeps ApplyFilter and the actions off until SearchDone. When the job cannot
// start, the search runs here and SearchDone is called directly.
void TForm_PV7Toolbars::Refresh() {
    if (searchJob_.Running()) return;
    tree_.Clear();
    nothing_.SetVisible(false);
    uninstall_.SetEnabled(false);
    refresh_.SetEnabled(false);
    counter_.SetCaption(Msg(MessageId::MESSAGE_TOOLBARS_PLEASE_WAIT_SHORT));
    searched_ = false;
    if (!searchJob_.Start(Handle(), [this](IJobProgress& progress) { engine_.Search_all(&progress); })) {
        engine_.Search_all();  // no thread: on this one
        SearchDone();
    }
}

// Only the first finished search may start the automatic ratings download, and only if the setting
// is checked. stable_sort uses the tree's column and direction, so entries with equal keys keep
// their search order.
void TForm_PV7Toolbars::SearchDone() {
    if (searchJob_.Running()) searchJob_.Finish();
    searched_ = true;
    refresh_.SetEnabled(true);
    if (!firstSearchDone_) {
        firstSearchDone_ = true;
        if (AppSettings().Checked(L"CheckBox_AutoDownload_ToolBars")) {
            DebugLine(L"Toolbars : Read DB");
            ratingsDownload_.Start(Handle(), true, true);
            UpdateButtons();
        }
    }
    std::stable_sort(engine_.fTree.begin(), engine_.fTree.end(),
                     [this](const TTreeData_ToolBar& a, const TTreeData_ToolBar& b) {
                         const int c = CompareEntries(a, b, tree_.SortColumn);
                         return tree_.SortAscending ? c < 0 : c > 0;
                     });
    ApplyFilter();
}

// inView counts the entries in the view, ignoring the text; visible counts those that also match
// the text. Example: with 12 in view and 3 matching, the header shows 12 followed by the filtered
// text with 3. When nothing is visible, the tree is hidden and a centred message shows instead,
// with its own text for the bad-rated view.
void TForm_PV7Toolbars::ApplyFilter() {
    if (!searched_) return;
    const std::wstring filter = search_.Text();
    size_t inView = 0, visible = 0;
    tree_.BeginUpdate();
    tree_.Clear();
    for (TTreeData_ToolBar& e : engine_.fTree) {
        if (!ToolbarVisible(e, view_, L"")) continue;
        ++inView;
        if (!ToolbarVisible(e, view_, filter)) continue;
        ++visible;
        ui::TTreeNode* n = tree_.AddChild(nullptr, &e);
        n->Checked = e.Checked;
    }
    tree_.EndUpdate();
    std::wstring text = ReplaceAll(Msg(MessageId::MESSAGE_TOOLBARS_HEADER), L"%1", std::to_wstring(inView));
    if (visible < inView)
        text += L" (" + ReplaceAll(Msg(MessageId::MESSAGE_TOOLBARS_HEADER_FILTERED), L"%1", std::to_wstring(visible)) + L")";
    counter_.SetCaption(text);
    const bool none = visible == 0;
    tree_.SetVisible(!none);
    nothing_.SetVisible(none);
    if (none)
        ShowCentred(nothing_,
                    L"<P align=\"center\">" +
                        Msg(view_ == view_BadRated ? MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_TOOLBAR_BADRATING
                                                   : MessageId::MESSAGEHTML_NOTHINGFOUND_SOFTWARE_TOOLBAR) +
                        L"</P>",
                    8, kListTop, std::max(60, Width() - 16), std::max(60, Height() - kListTop - 8));
    UpdateButtons();
}

// Only rows shown in the tree count, so entries hidden by the view or the filter are never chosen
// even if they are checked.
std::vector<const TTreeData_ToolBar*> TForm_PV7Toolbars::Chosen() const {
    std::vector<const TTreeData_ToolBar*> checked, selected;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (!n) continue;
        if (n->Checked) checked.push_back(static_cast<const TTreeData_ToolBar*>(n->Data));
        if (n->Selected) selected.push_back(static_cast<const TTreeData_ToolBar*>(n->Data));
    }
    // The checked entries; without any, the selected ones.
    return checked.empty() ? selected : checked;
}

// The first selected row in display order.
const TTreeData_ToolBar* TForm_PV7Toolbars::Focused() const {
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && n->Selected) return static_cast<const TTreeData_ToolBar*>(n->Data);
    }
    return nullptr;
}

namespace {
// Rating needs the ratings id of the entry and no earlier rating by this user for that id and
// browser.
bool CanRate(const TTreeData_ToolBar* e, TRatingHelper& helper) {
    return e && !e->Community_InternalID.empty() &&
           !helper.Rating_isAlreadyRatedByThisUser(e->Community_InternalID, e->Browser);
}
}  // namespace

// Null when no row or more than one row is selected.
const TTreeData_ToolBar* TForm_PV7Toolbars::SingleSelected() const {
    const TTreeData_ToolBar* found = nullptr;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (!n || !n->Selected) continue;
        if (found) return nullptr;
        found = static_cast<const TTreeData_ToolBar*>(n->Data);
    }
    return found;
}

void TForm_PV7Toolbars::UpdateButtons() {
    uninstall_.SetEnabled(searched_ && !Chosen().empty());
    rate_.SetEnabled(searched_ && !searchJob_.Running() && CanRate(SingleSelected(), ratingHelper_));
    // The download stays disabled while it runs and once it is done for today.
    download_.SetEnabled(!ratingsDownload_.Running() && !ratingsDownload_.DoneForToday());
    // While the ratings are downloaded, "Abbrechen" stands in the download button's place.
    download_.SetVisible(!ratingsDownload_.Running());
    abortDownload_.SetVisible(ratingsDownload_.Running());
}

// The checks are repeated because the context menu also calls this. A result of 0 from RateOnline
// leaves the ratings as they are. Votes are clamped to 0 before the unsigned cast, so -1 becomes 0
// and not a huge count.
void TForm_PV7Toolbars::BrioButton_OnlineClick() {
    const TTreeData_ToolBar* e = SingleSelected();
    if (!searched_ || searchJob_.Running() || !CanRate(e, ratingHelper_)) return;
    if (RateOnline(Handle(), ratingHelper_, e->DisplayName, e->Community_InternalID,
                   static_cast<uint32_t>(std::max(0, e->Community_Votes)), e->Browser) == 0)
        return;
    engine_.Calc_Community_Stuff();
    tree_.Invalidate();
    UpdateButtons();
}

void TForm_PV7Toolbars::BrioButton_DownloadDBClick() {
    DebugLine(L"Toolbars : Read DB");
    // The counter caption shows the downloading text until the download's OnDone calls
    // ApplyFilter.
    if (!ratingsDownload_.Start(Handle(), false, false)) return;
    counter_.SetCaption(Msg(MessageId::MESSAGE_DOWNLOADING_RATINGS));
    UpdateButtons();
}

// The removal itself is left to the OnUninstall handler; FLAG_RECYLE_FILES is reset before each
// call. A nonzero result starts a rescan, which clears the tree, so the pointers in chosen must
// not be used after that.
void TForm_PV7Toolbars::BrioButton_UninstallClick() {
    if (!searched_) return;
    const auto chosen = Chosen();
    if (chosen.empty() || !OnUninstall) return;
    engine_.FLAG_RECYLE_FILES = false;
    if (OnUninstall(engine_, chosen) != 0) Refresh();
}

// Each item's visibility is computed from the current state just before the menu opens. The chosen
// action then works on e, taken before the popup.
void TForm_PV7Toolbars::ContextMenu(POINT screen) {
    const TTreeData_ToolBar* e = Focused();
    const bool any = !Chosen().empty();
    for (auto& m : menu_) {
        switch (m->Command) {
            case kMenuUninstall: m->Visible = any; break;
            case kMenuFolder: m->Visible = e && !e->RelevantFolder.empty(); break;
            case kMenuProperties: m->Visible = e && !e->FullPath.empty(); break;
            case kMenuSearch: m->Visible = e != nullptr; break;
            case kMenuRate: m->Visible = searched_ && CanRate(SingleSelected(), ratingHelper_); break;
            case kMenuDownload: m->Visible = !ratingsDownload_.Running() && !ratingsDownload_.DoneForToday(); break;
        }
    }
    std::vector<ui::TMenuItem*> items;
    for (auto& m : menu_) items.push_back(m.get());
    switch (ui::PopupMenu(Handle(), screen, items)) {
        case kMenuUninstall: BrioButton_UninstallClick(); break;
        case kMenuRate: BrioButton_OnlineClick(); break;
        case kMenuDownload: BrioButton_DownloadDBClick(); break;
        case kMenuFolder:
            if (e) ::ShellExecuteW(Handle(), L"explore", e->RelevantFolder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
            break;
        case kMenuProperties:
            if (e) {
                SHELLEXECUTEINFOW info{};
                info.cbSize = sizeof(info);
                info.fMask = SEE_MASK_INVOKEIDLIST;
                info.hwnd = Handle();
                info.lpVerb = L"properties";
                info.lpFile = e->FullPath.c_str();
                info.nShow = SW_SHOW;
                ::ShellExecuteExW(&info);
            }
            break;
        case kMenuSearch:
            if (e && OpenAddress) {
                std::wstring q;
                // ASCII letters and digits stay, a space becomes '+', and other ASCII characters
                // become %XX ('&' gives "%26"). Characters from 0x80 up are passed on as they are.
                for (wchar_t c : e->DisplayName) {
                    if ((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z')) q += c;
                    else if (c == L' ') q += L'+';
                    else {
                        wchar_t buf[8];
                        swprintf(buf, 8, L"%%%02X", static_cast<unsigned>(c) & 0xFF);
                        q += c < 0x80 ? std::wstring(buf) : std::wstring(1, c);
                    }
                }
                OpenAddress(L"https://duckduckgo.com/?q=" + q);
            }
            break;
        default: break;
    }
}

// Columns other than 0 draw OnGetText's text on one line, vertically centred, with an ellipsis.
// Column 0 draws the name in the top 16 px and the description in grey below it, in parentheses
// when the entry is deactivated; the node height of 36 fits both lines. DT_NOPREFIX keeps '&' as a
// literal character.
void TForm_PV7Toolbars::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_ToolBar& e = EntryOf(node);
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? theme.selectionText : theme.windowText);
    if (column != 0) {
        const std::wstring s = tree_.OnGetText(node, column);
        RECT r{cell.left + 4, cell.top, cell.right - 6, cell.bottom};
        ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        return;
    }
    const std::wstring second = e.Deactivated ? L"(" + e.FileDesc + L")" : e.FileDesc;
    RECT r1{cell.left + 4, cell.top + 2, cell.right - 4, cell.top + 18};
    RECT r2{cell.left + 4, cell.top + 18, cell.right - 4, cell.bottom - 1};
    ::DrawTextW(dc, e.DisplayName.c_str(), static_cast<int>(e.DisplayName.size()), &r1,
                DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SetTextColor(dc, selected ? theme.selectionText : RGB(0x60, 0x60, 0x60));
    ::DrawTextW(dc, second.c_str(), static_cast<int>(second.size()), &r2, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace pv
