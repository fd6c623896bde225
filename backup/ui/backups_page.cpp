/*
 * Shows the backup sets of one folder in a sorted, multi-select tree and lets the user restore one
 * set, delete the selection, or delete the sets older than a chosen period; it also runs the
 * automatic deletion of old sets once per process. TBackups (backups_) holds one record per set in
 * list_. The tree's nodes point at those records, so Read_Backups clears the tree before
 * rereading, and CopySelectionToList copies the tree's selection into the records before every
 * Get_SelectionInfo. Settings come from AppSettings through ReadBackupSettings.
 * TBackupAutoCleanup::Run makes a plan with TBackups, asks through Ask or a dialog, applies the
 * answer, and stores the choice through StoreAutoDeleteChoice.
 */
#include "backup/ui/backups_page.h"

#include <shellapi.h>
#include <shlobj.h>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "foundation/settings_table.h"
#include "foundation/settings_store.h"
#include "ui/drop_down_panel.h"
#include "ui/options_opener.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {

constexpr const wchar_t* kUseRecycleBin = L"CheckBox_Backups_UseRecycleBin";
constexpr const wchar_t* kDeleteAfterRestore = L"CheckBox_Backups_DeleteAfterSuccessfullRestore";
constexpr const wchar_t* kAskBeforeAutoDelete = L"CheckBox_Backups_Ask_Before_AutoDelete";
// Also serves as the lookup key of the whole radio group in ReadBackupSettings.
constexpr const wchar_t* kAutoDelete30 = L"RadioButton_Backups_AutoDelete_30";
constexpr const wchar_t* kAutoDelete14 = L"RadioButton_Backups_AutoDelete_14";
constexpr const wchar_t* kAutoDelete7 = L"RadioButton_Backups_AutoDelete_7";
constexpr const wchar_t* kAutoDeleteNever = L"RadioButton_Backups_AutoDelete_Never";

// The compact list is always 12 rows high, whatever the page height.
constexpr int kCompactRows = 12;
constexpr int kButtonTop = 8;
constexpr int kListTop = 52;
constexpr int kDetailsHeight = 104;
constexpr int kStatusHeight = 20;

// Compares names case-insensitively. Never gives 0, and any other name, including an empty or
// unknown one such as "RadioButton_Gone", gives 30.
int DaysOfChoice(const std::wstring& button) {
    if (EqualsI(button, kAutoDeleteNever)) return 0;
    if (EqualsI(button, kAutoDelete7)) return 7;
    if (EqualsI(button, kAutoDelete14)) return 14;
    return 30;
}

std::wstring ModuleName(const std::wstring& modul) {
    // Sets of the module "AUTO" are named after the main menu. A module without a display name
    // shows its raw code.
    if (modul == L"AUTO") return Msg(MessageId::MESSAGE_MODULENAME_MAINMENU);
    const std::wstring name = ui::ModuleDisplayName(modul);
    return name.empty() ? modul : name;
}

AutoDeleteAnswer AskWithDialog(const AutoDeletePlan& plan) {
    AutoDeleteAnswer a;
    // The dialog defaults to No, and the state of its checkbox ends up in dontAskAgain.
    a.yes = AskYesOrNo_Custom(plan.questionHtml, plan.checkBoxText, a.dontAskAgain, true, kAnswerNo, kIconQuestion) ==
            kAnswerYes;
    return a;
}

// The period menu of "delete old backups": a panel over the list, framed in the skin's button
// border colour so it stands out from the white list below it.
TBackupTree::Node& NodeOf(ui::TTreeNode& n) { return *static_cast<TBackupTree::Node*>(n.Data); }

// The columns follow tree_.Columns. OnGetText and DrawCell both use this, so the text that is read
// and the text that is drawn are the same.
std::wstring CellText(const TTreeData_Backup& d, int column) {
    switch (column) {
        case 0: return ModuleName(d.Modul);
        case 1: return Backup_ActionText(d);
        case 2: return Backup_SizeText(d);
        case 3: return d.User;
        case 4: return Backup_DateTimeText(d.DateTime);
        default: return {};
    }
}

}  // namespace

// ---- settings ----------------------------------------------------------------------------

BackupSettings ReadBackupSettings() {
    BackupSettings s;
    // The stored value is read straight from the registry, apart from AppSettings, so the plan can
    // tell an option that was never stored from one that is off.
    s.storedAskExists = RegValueExists(HKEY_LOCAL_MACHINE, OptionsKey, kAskBeforeAutoDelete);
    if (s.storedAskExists) s.storedAskValue = RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, kAskBeforeAutoDelete);
    const Settings& settings = AppSettings();
    s.useRecycleBin = settings.Checked(kUseRecycleBin);
    s.deleteAfterRestore = settings.Checked(kDeleteAfterRestore);
    s.askBeforeAutoDelete = settings.Checked(kAskBeforeAutoDelete);
    // The checked button of the group becomes days: for example "_14" gives 14 and "_Never" gives
    // 0.
    s.autoDeleteDays = DaysOfChoice(settings.CheckedRadio(kAutoDelete30));
    return s;
}

// `never` = false leaves the period as it is. The result is whether the whole store could be
// saved.
bool StoreAutoDeleteChoice(bool ask, bool never) {
    Settings& settings = AppSettings();
    settings.SetChecked(kAskBeforeAutoDelete, ask);
    if (never) settings.SetRadio(kAutoDeleteNever);
    return settings.Save();
}

// ---- automatic deletion ------------------------------------------------------------------

AutoDeleteOutcome TBackupAutoCleanup::Run(bool startedWithoutArguments) {
    AutoDeleteOutcome outcome;
    if (done_) return outcome;
    // Set before any work, so every later call returns an empty outcome, even when this run
    // deletes nothing or fails.
    done_ = true;
    const BackupSettings settings = ReadBackupSettings();
    TBackups backups(nullptr, Folder);
    // A replacement clock, when one is set, decides the ages of the sets.
    if (Now) backups.Now = Now;
    backups.FLAG_USE_RECYCLEBIN = settings.useRecycleBin;
    AutoDeleteSettings in;
    in.startedWithArguments = !startedWithoutArguments;
    in.storedAskExists = settings.storedAskExists;
    in.storedAskValue = settings.storedAskValue;
    in.askOption = settings.askBeforeAutoDelete;
    in.dayChoice = settings.autoDeleteDays;
    const AutoDeletePlan plan = backups.Plan_AutoDelete(in);
    AutoDeleteAnswer answer;
    // The Ask callback, when set, replaces the dialog. Without a question, the answer stays
    // default-constructed.
    if (plan.ask) answer = Ask ? Ask(plan) : AskWithDialog(plan);
    outcome = backups.Apply_AutoDelete(plan, answer);
    // The choice is stored only when the outcome asks for it. A failure is logged and not reported
    // further.
    if (outcome.storeSettings && !StoreAutoDeleteChoice(outcome.askOption, outcome.chooseNever))
        DebugLine(L"Backups: the automatic deletion settings could not be stored");
    if (outcome.deleteOld)
        DebugLine(L"Backups: " + std::to_wstring(outcome.deleted) + L" old sets deleted automatically");
    return outcome;
}

bool RunAutomaticBackupCleanup(bool startedWithoutArguments, const std::wstring& folder) {
    // One object per process: the folder is taken only before the first run, and later calls do
    // nothing.
    static TBackupAutoCleanup cleanup;
    if (!cleanup.Done()) cleanup.Folder = folder;
    // True only if this call deleted at least one set.
    return cleanup.Run(startedWithoutArguments).deleted > 0;
}

bool StartedWithoutArguments() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv) ::LocalFree(argv);
    // argc counts the program itself, so 1 means no arguments. A failed split leaves argc at 0,
    // which also counts as none.
    return argc <= 1;
}

// ---- the page ----------------------------------------------------------------------------

TForm_MainNavi_Backups::TForm_MainNavi_Backups(ui::TWinControl* parent, const std::wstring& folder)
    : TModulePage(parent, L"TForm_MainNavi_Backups", 854, 696),
      backups_(&list_, folder),
      restore_(Add<ui::TBrioButton>(L"BrioButton_Restore", 1, 8, kButtonTop, L"Wiederherstellen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_Delete", 1, 140, kButtonTop, L"Löschen")),
      deleteOld_(Add<ui::TBrioButton>(L"BrioButton_DeleteOld", 1, 240, kButtonTop, L"Alte Backups löschen")),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 420, kButtonTop, L"Neu einlesen")),
      openFolder_(Add<ui::TBrioButton>(L"BrioButton_OpenFolder", 1, 540, kButtonTop, L"Backup-Ordner anzeigen")),
      view_(Add<ui::TBrioButton>(L"BrioButton_View", 0, 720, kButtonTop, L"")),
      compactLabel_(Add<ui::TLabel>(L"Label_LastBackups", 0, 8, kListTop, 600, 20, L"")),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Backups", 1, 8, kListTop, 838, 400)),
      menu_(Add<ui::TDropDownPanel>(L"Panel_DeleteOld", 240, kButtonTop + 35, 200, 88)),
      details_(Add<ui::THTMLabel>(L"HTMLabel_Details", 0, 8, 480, 838, kDetailsHeight, L"")),
      totalCaption_(Add<ui::TLabel>(L"Label_TotalCaption", 1, 8, 670, 110, kStatusHeight, L"Backups insgesamt:")),
      total_(Add<ui::TLabel>(L"Label_Total", 0, 120, 670, 60, kStatusHeight, L"0")),
      selectedCaption_(Add<ui::TLabel>(L"Label_SelectedCaption", 1, 190, 670, 110, kStatusHeight, L"Ausgewählt:")),
      selected_(Add<ui::TLabel>(L"Label_Selected", 0, 300, 670, 60, kStatusHeight, L"0")) {
    list_.SortColumn = 4;  // newest first
    list_.SortAscending = false;
    // The tree sorts like list_, so rows and records keep the same order.
    tree_.SortColumn = 4;
    tree_.SortAscending = false;
    tree_.CheckBoxes = false;
    tree_.MultiSelect = true;
    tree_.Columns = {{L"Modul", 170}, {L"Aktion", 330}, {L"Größe", 80}, {L"Benutzer", 110}, {L"Erstellt am", 140}};
    tree_.OnGetText = [](ui::TTreeNode& n, int column) { return CellText(NodeOf(n).data, column); };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return Backup_CompareNodes(NodeOf(a).data, NodeOf(b).data, column);
    };
    tree_.OnChange = [this](ui::TTreeNode*) {
        ShowDeleteOldMenu(false);
        SelectionChanged();
    };
    tree_.OnHeaderClicked = [this](int column) {
        list_.SortColumn = column;
        // Copies the sort the header click chose into list_, so later rereads keep the order
        // shown.
        list_.SortAscending = tree_.SortAscending;
    };

    restore_.OnClick = [this](ui::TWinControl&) { BrioButton_RestoreClick(); };
    delete_.OnClick = [this](ui::TWinControl&) { BrioButton_DeleteClick(); };
    deleteOld_.SetDropDownArrow(true);
    // The drop-down button only toggles the menu. The other buttons close it before they act.
    deleteOld_.OnClick = [this](ui::TWinControl&) { ShowDeleteOldMenu(!menu_.Visible()); };
    refresh_.OnClick = [this](ui::TWinControl&) {
        ShowDeleteOldMenu(false);
        Read_Backups();
    };
    openFolder_.OnClick = [this](ui::TWinControl&) {
        ShowDeleteOldMenu(false);
        if (OpenFolder) OpenFolder(backups_.Folder());
    };
    view_.OnClick = [this](ui::TWinControl&) {
        ShowDeleteOldMenu(false);
        SetCompactView(!compact_);
    };
    OpenFolder = [this](const std::wstring& folder) {
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        std::wstring error;
        if (!ShellOpen(Handle(), folder, L"", &error)) DebugLine(L"Backups: folder not opened: " + error);
    };

    // The period menu of "delete old backups".
    menu_.SetVisible(false);
    const int days[] = {7, 14, 30};
    const wchar_t* captions[] = {L"Älter als 7 Tage", L"Älter als 14 Tage", L"Älter als 30 Tage"};
    // The items sit at y = 6, 32 and 58, which fits the panel height of 3 × 26 + 10 = 88.
    for (int i = 0; i < 3; ++i) {
        auto& item = menu_.Add<ui::TBrioUnicodeSTButton>(L"BrioUnicodeSTButton_DeleteOld" + std::to_wstring(days[i]), 1, 12,
                                                         6 + i * 26, captions[i]);
        const int d = days[i];
        // `d` is captured by value, so each item deletes by its own period.
        item.OnClick = [this, d](ui::TWinControl&) { DeleteOldBackups(d); };
    }

    details_.AutoSizeHeight = false;
    compactLabel_.SetCaption(Msg(MessageId::MESSAGE_MAIN_BACKUPS_HEADER2_HX10));
    SetCompactView(true);
}

TForm_MainNavi_Backups::~TForm_MainNavi_Backups() = default;

void TForm_MainNavi_Backups::PageShown() {
    Layout();
    Read_Backups();
}

void TForm_MainNavi_Backups::Read_Backups() {
    tree_.Clear();  // before the records it points to go
    backups_.Read_Backups();
    tree_.BeginUpdate();
    // Each node gets the address of a record in list_, valid until the next reread.
    for (size_t i = 0; i < list_.Count(); ++i) tree_.AddChild(nullptr, &list_.At(i));
    tree_.EndUpdate();
    SelectionChanged();
}

void TForm_MainNavi_Backups::SetCompactView(bool compact) {
    compact_ = compact;
    // The view button shows the title of the other view, the one it switches to.
    view_.SetCaption(Msg(compact ? MessageId::MESSAGE_MAIN_BACKUPS_HEADER_HX15 : MessageId::MESSAGE_MAIN_BACKUPS_HEADER2_HX10));
    compactLabel_.SetVisible(compact);
    tree_.SetShowHeader(!compact);
    tree_.SetScrollBars(!compact);
    Layout();
}

void TForm_MainNavi_Backups::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    // Buttons follow one another with 8-pixel gaps at their own widths, so longer translated
    // captions push the next button right instead of overlapping it.
    for (ui::TBrioButton* b : {&restore_, &delete_, &deleteOld_, &refresh_, &openFolder_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        x += b->Width() + 8;
    }
    // Right-aligned, but never further left than the end of the other buttons.
    view_.SetBounds(std::max(x, w - 8 - view_.Width()), kButtonTop, view_.Width(), 33);
    menu_.SetBounds(deleteOld_.Left(), kButtonTop + 35, std::max(deleteOld_.Width(), 180), 3 * 26 + 10);

    const int statusTop = h - kStatusHeight - 6;
    int listBottom;
    if (compact_) {
        compactLabel_.SetBounds(8, kListTop, w - 16, 20);
        // With node height 20 the list is 12 × 20 + 4 = 244 pixels, starting 24 below the label.
        // The details go 12 below it, with a height clamped to 20..104.
        const int listHeight = kCompactRows * tree_.DefaultNodeHeight + 4;
        tree_.SetBounds(8, kListTop + 24, w - 16, listHeight);
        listBottom = kListTop + 24 + listHeight;
        details_.SetBounds(8, listBottom + 12, w - 16, std::max(20, std::min(kDetailsHeight, statusTop - listBottom - 20)));
    } else {
        // The details are pinned above the status line, and the list takes the rest, at least 60.
        // At height 696: statusTop 670, detailsTop 558, list 558 − 12 − 52 = 494.
        const int detailsTop = statusTop - 8 - kDetailsHeight;
        tree_.SetBounds(8, kListTop, w - 16, std::max(60, detailsTop - 12 - kListTop));
        details_.SetBounds(8, detailsTop, w - 16, kDetailsHeight);
    }
    tree_.FitColumns({1});
    totalCaption_.SetBounds(8, statusTop, 130, kStatusHeight);
    total_.SetBounds(140, statusTop, 60, kStatusHeight);
    selectedCaption_.SetBounds(210, statusTop, 110, kStatusHeight);
    selected_.SetBounds(322, statusTop, 60, kStatusHeight);
}

void TForm_MainNavi_Backups::CopySelectionToList() {
    for (const auto& n : tree_.RootNodes()) NodeOf(*n).selected = n->Selected;
}

void TForm_MainNavi_Backups::SelectionChanged() {
    CopySelectionToList();
    // ModuleName is passed so the details text can name modules. The button handlers pass nullptr
    // because they only need the flags.
    const SelectionInfo s = backups_.Get_SelectionInfo(ModuleName);
    details_.SetHtmlText(s.html);
    delete_.SetEnabled(s.canDelete);
    restore_.SetEnabled(s.canRestore);
    total_.SetCaption(std::to_wstring(list_.Count()));
    selected_.SetCaption(std::to_wstring(s.selected));
}

void TForm_MainNavi_Backups::ShowDeleteOldMenu(bool show) {
    // Nothing to do when the menu already has the wanted state.
    if (show == menu_.Visible()) return;
    if (show) static_cast<ui::TDropDownPanel&>(menu_).ShowBelow(deleteOld_);
    else menu_.SetVisible(false);
}

void TForm_MainNavi_Backups::Busy(bool busy) {
    // Switching modules is turned off while a long operation runs, if the host supplied the
    // callback.
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(!busy);
}

uint32_t TForm_MainNavi_Backups::DeleteSelectedWithOption() {
    // The recycle bin option is read again on every deletion, so a change in the options applies
    // at once.
    backups_.FLAG_USE_RECYCLEBIN = ReadBackupSettings().useRecycleBin;
    Busy(true);
    const uint32_t deleted = backups_.Delete_Selected_Backups();
    Busy(false);
    return deleted;
}

void TForm_MainNavi_Backups::BrioButton_RestoreClick() {
    ShowDeleteOldMenu(false);
    CopySelectionToList();
    // Checked again here, since the selection was just copied from the tree.
    if (!backups_.Get_SelectionInfo(nullptr).canRestore) return;
    // Another user's set gets only the warning, without a question.
    if (backups_.created_by_different_User()) {
        Show_Warning(Msg(MessageId::MESSAGEHTML_BACKUPS_WRONG_USER));
        return;
    }
    if (AskYesOrNo(Msg(MessageId::MESSAGEHTML_BACKUPS_ASK_RESTORE), kAnswerYes) != kAnswerYes) return;
    Busy(true);
    const RestoreResult r = backups_.Restore_SelectedChecked();
    Busy(false);
    switch (r.outcome) {
        case RestoreOutcome::Restored:
            Show_Info(Msg(r.message));
            // Runs only after a successful restore. It deletes the selection, which is still the
            // restored set, and rereads the list.
            if (ReadBackupSettings().deleteAfterRestore) {
                DeleteSelectedWithOption();
                Read_Backups();
            }
            break;
        case RestoreOutcome::WrongUser:
            Show_Warning(Msg(r.message));
            break;
        case RestoreOutcome::Failed:
            Show_Error(Msg(r.message));
            break;
        case RestoreOutcome::NothingSelected:
            break;
    }
}

void TForm_MainNavi_Backups::BrioButton_DeleteClick() {
    ShowDeleteOldMenu(false);
    CopySelectionToList();
    if (!backups_.Get_SelectionInfo(nullptr).canDelete) return;
    // The question defaults to No.
    if (AskYesOrNo(HtmlEscape(Msg(MessageId::MESSAGE_BACKUPS_ASK_DELETE)), kAnswerNo) != kAnswerYes) return;
    DeleteSelectedWithOption();
    Read_Backups();
}

void TForm_MainNavi_Backups::DeleteOldBackups(int dayCount) {
    ShowDeleteOldMenu(false);
    Read_Backups();  // count what the folder holds now
    // If nothing is old enough, the page says so and asks nothing.
    const uint32_t old = backups_.Get_OldCount(dayCount);
    if (old == 0) {
        Show_Info(Msg(MessageId::MESSAGEHTML_BACKUPS_ASK_DELETE_NO_OLD));
        return;
    }
    if (AskYesOrNo(HtmlEscape(MsgFormat(MessageId::MESSAGE_BACKUPS_ASK_DELETE_OLD, {std::to_wstring(old)})), kAnswerNo) !=
        kAnswerYes)
        return;
    // Selects the old sets in the records and deletes that selection, then rereads.
    backups_.Select_OldBackups(dayCount);
    DeleteSelectedWithOption();
    Read_Backups();
}

const ui::TPicture& TForm_MainNavi_Backups::ModuleIcon(const std::wstring& modul) {
    // Pictures are cached per module, empty ones too, so a module without an icon is looked up
    // only once. The stripe is loaded on the first icon that needs it.
    auto it = icons_.find(modul);
    if (it != icons_.end()) return it->second;
    ui::TPicture picture;
    const int index = ui::ModuleIconIndex(modul);
    if (index >= 0) {
        if (!stripe_) {
            stripe_ = std::make_unique<TStripeSkinner>();
            if (!LoadMainStripe(*stripe_)) DebugLine(L"Backups: no stripe for the module symbols");
        }
        picture = ui::PictureFromSkinImage(stripe_->GetOnePngImage(16, index, false, 1.0f));
    }
    return icons_.emplace(modul, picture).first->second;
}

void TForm_MainNavi_Backups::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_Backup& d = NodeOf(node).data;
    // The size column is right-aligned with a 12-pixel margin. Column 0 gives up 20 pixels for a
    // 16-pixel icon, centred vertically.
    RECT text{cell.left + 2, cell.top, cell.right - (column == 2 ? 12 : 4), cell.bottom};
    if (column == 0) {
        const ui::TPicture& icon = ModuleIcon(d.Modul);
        if (!icon.Empty()) icon.Draw(dc, cell.left + 2, cell.top + (cell.bottom - cell.top - 16) / 2, 16, 16);
        text.left += 20;
    }
    const std::wstring s = CellText(d, column);
    ::SetTextColor(dc, selected ? ui::CurrentTheme().selectionText : ui::CurrentTheme().windowText);
    ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | (column == 2 ? DT_RIGHT : DT_LEFT));
}

LRESULT TForm_MainNavi_Backups::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) {
        // Layout runs after the base class has handled the resize.
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    // A click on the page itself closes the period menu.
    if (msg == WM_LBUTTONDOWN) ShowDeleteOldMenu(false);
    return TModulePage::HandleMessage(msg, wp, lp);
}

}  // namespace pv
