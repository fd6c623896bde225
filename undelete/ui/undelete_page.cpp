/*
 * Lets the user pick a local drive, search it for deleted files on a background job, list the
 * found items with check boxes, narrow them by folder, and restore the checked ones into a chosen
 * folder. PageShown fills the drive box and arms two one-shot timers that may start a recycle-bin
 * search or an ordinary search. Search and Undelete each start a job on job_ that writes its
 * result into searchResult_ or restoreResult_. Job messages reach HandleMessage, which moves the
 * progress bar or calls JobEnded; restoring_ then picks SearchEnded or UndeleteEnded. Each tree
 * node carries an index into engine_->Items() as its Data, and check state is kept both on the
 * node and on the item.
 */
#include "undelete/ui/undelete_page.h"

#include <shellapi.h>

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/program_arguments.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/file_dialogs.h"
#include "ui/options_opener.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"
#include "undelete/undelete_rules.h"

namespace pv {

namespace {

// The list starts this many pixels from the top; the filter label, filter box and options button
// sit in the band above it.
constexpr int kTop = 44;
// Both timers are one-shot: HandleMessage kills each one on its first tick.
constexpr UINT_PTR kSearchTimer = 1, kContextTimer = 2;
// These are the menu item commands; ContextMenu compares PopupMenu's result with them, and any
// other value does nothing.
enum Command { kMarkSelected = 1, kUnmarkSelected, kMarkAll, kMarkNone, kSetAsFilter };


// The drives a search may read: local drives with a root, no network, CD-ROM or RAM drives.
std::vector<std::wstring> LocalDrives() {
    std::vector<std::wstring> roots;
    const DWORD mask = ::GetLogicalDrives();
    // Bit i of the mask stands for drive letter 'A'+i; for example, bit 2 set gives the root
    // "C:\".
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const std::wstring root = std::wstring(1, static_cast<wchar_t>(L'A' + i)) + L":\\";
        const UINT type = ::GetDriveTypeW(root.c_str());
        // Only removable and fixed drives pass this test.
        if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_REMOTE || type == DRIVE_CDROM || type == DRIVE_RAMDISK ||
            type == DRIVE_UNKNOWN)
            continue;
        roots.push_back(root);
    }
    return roots;
}

// Formats value with the given number of decimals, using the user's decimal and thousands
// separators. The number is first printed with swprintf, because GetNumberFormatW takes a plain
// digit string as input; for example, 1234.5 with one decimal becomes "1,234.5" with the default
// separators. If formatting fails, the plain string is returned.
std::wstring LocaleNumber(double value, int decimals) {
    const std::wstring plain = [&] {
        wchar_t buffer[64];
        swprintf(buffer, 64, L"%.*f", decimals, value);
        return std::wstring(buffer);
    }();
    NUMBERFMTW fmt{};
    // These defaults stay in place when GetLocaleInfoW cannot fill the buffers.
    wchar_t decimal[8] = L".", thousand[8] = L",";
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8);
    ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, 8);
    fmt.NumDigits = static_cast<UINT>(decimals);
    fmt.LeadingZero = 1;
    fmt.Grouping = 3;
    fmt.lpDecimalSep = decimal;
    fmt.lpThousandSep = thousand;
    // Order 1 puts a leading minus sign with no space before negative numbers.
    fmt.NegativeOrder = 1;
    wchar_t out[64];
    if (::GetNumberFormatW(LOCALE_USER_DEFAULT, 0, plain.c_str(), &fmt, out, 64) > 0) return out;
    return plain;
}

}  // namespace

// The drive picker dialog. The preselection is clamped into the list: with three drives, a chosen
// value of 5 selects index 2 and -1 selects index 0. With no drives, nothing is selected.
TForm_UNDELETE_Drive::TForm_UNDELETE_Drive(const std::vector<std::wstring>& drives, int chosen)
    : TDialogForm(L"TForm_UNDELETE_Drive", L"Form_UNDELETE_Drive", 360, 150),
      back_(Add<TDialogPicture>(L"Image_Back", 0, 0, 360, 150)),
      label_(Add<ui::TLabel>(L"Label1", 1, 16, 16, 320, 20, L"Bitte Laufwerk auswählen")),
      drives_(Add<ui::TComboBox>(L"DriveComboBoxEx1", 0, 16, 44, 328)),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 0, 150, 100, Msg(MessageId::MESSAGE_OK))),
      abort_(Add<ui::TBrioButton>(L"BrioButton_Abort", 0, 250, 100, Msg(MessageId::MESSAGE_ABORT))) {
    SetCaption(L"Bitte Laufwerk auswählen");
    const ui::TPicture background = ui::PictureFromSkinImage(LoadSkinPicture(L"Background_Asker.bmp"));
    SetBackdrop(background);
    back_.SetPicture(background, L"Background_Asker.bmp");
    back_.Backdrop = Backdrop();
    drives_.SetItems(drives);
    drives_.SetItemIndex(drives.empty() ? -1 : std::clamp(chosen, 0, static_cast<int>(drives.size()) - 1));
    // Close code 1 means a drive was picked and 2 means none was; AskDrive accepts only 1, so
    // pressing OK with no selection counts as an abort.
    ok_.OnClick = [this](ui::TWinControl&) {
        chosen_ = drives_.ItemIndex();
        Close(chosen_ >= 0 ? 1 : 2);
    };
    abort_.OnClick = [this](ui::TWinControl&) { Close(2); };
    AddTabStop(ok_);
    AddTabStop(abort_);
    SetFocusedButton(&ok_);
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
}

// Reordering needs the window handle, so nothing is done before the picture window exists.
void TForm_UNDELETE_Drive::Arrange() {
    if (!back_.Handle()) return;
    // The background picture stays under the drive box, the text and the buttons.
    ::SetWindowPos(back_.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Every control is added with zero bounds here; Layout places them once the page has a size.
TForm_UNDELETE::TForm_UNDELETE(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_UNDELETE", 854, 696),
      list_(Add<ui::TTreeList>(L"VirtualDrawTree_Undeleter", 1, 0, kTop, 854, 480)),
      search_(Add<ui::TBrioButton>(L"BrioButton_Search", 1, 0, 0, L"Gelöschte Dateien suchen")),
      undelete_(Add<ui::TBrioButton>(L"BrioButton_Undelete", 1, 0, 0, L"Wiederherstellen")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 0, 0, L"Abbrechen")),
      options_(Add<ui::TBrioButton>(L"BrioButton_Options", 1, 0, 0, L"Optionen")),
      mainMenu_(Add<ui::TBrioButton>(L"BrioButton_MainMenu", 1, 0, 0, L"")),
      recycle_(Add<ui::TBrioButton>(L"ButtonTest", 1, 0, 0, L"Papierkorb")),
      driveBox_(Add<ui::TComboBox>(L"DriveComboBoxEx1", 0, 0, 0, 120)),
      filterLabel_(Add<ui::TLabel>(L"Label_Filter", 0, 0, 0, 200, 18, Msg(MessageId::MESSAGE_UNDELETER_FILTERBOX_LABEL_HX15))),
      filter_(Add<ui::TDirectoryEdit>(L"AdvDirectoryEdit_Filter", 0, 0, 0, 400, L"")),
      statusImage_(Add<ui::TOskevMouseImage3State>(L"Image_Status", 0, 0, 0, 16, 16)),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 0, 0, 600, 36, L"")),
      total_(Add<ui::TLabel>(L"Label_Status_Total", 1, 0, 0, 80, 18, L"Gefunden:")),
      visible_(Add<ui::TLabel>(L"Label_Status_Visible", 1, 0, 0, 80, 18, L"Sichtbar:")),
      selected_(Add<ui::TLabel>(L"Label_Status_Selected", 1, 0, 0, 80, 18, L"Ausgewählt:")),
      selectedMB_(Add<ui::TLabel>(L"Label_Status_SelectedMB", 1, 0, 0, 80, 18, L"Größe:")),
      totalValue_(Add<ui::TLabel>(L"Label_Status_TotalValue", 0, 0, 0, 80, 18, L"0")),
      visibleValue_(Add<ui::TLabel>(L"Label_Status_VisibleValue", 0, 0, 0, 80, 18, L"0")),
      selectedValue_(Add<ui::TLabel>(L"Label_Status_SelectedValue", 0, 0, 0, 80, 18, L"0")),
      selectedMBValue_(Add<ui::TLabel>(L"Label_Status_SelectedMBValue", 0, 0, 0, 100, 18, L"0")),
      progress_(Add<ui::TProgressBar>(L"ProgressBar1", 0, 0, 300, 16)),
      nothingYet_(Add<ui::TPanel>(L"Panel_NothingDoneYet", 0, 0, 0, 420, 120, RGB(255, 255, 255))) {
    // The library is loaded here, on the window's thread; the jobs only call into it.
    engine_ = std::make_unique<TUndeleter>(ProgramFolder + L"\\undelete.dll");
    // The first column's width is recomputed by Layout to fill whatever the other three columns
    // leave.
    list_.Columns = {{L"Datei/Ordner", 516, true}, {L"Endung", 64, true}, {L"Größe", 80, true}, {L"Status", 100, true}};
    list_.CheckBoxes = true;
    list_.MultiSelect = true;
    // Gives each cell's text. The fourth column maps condition 3 to poor, 4 to lost, and any other
    // value to unknown. A node whose index is no longer valid shows empty text.
    list_.OnGetText = [this](ui::TTreeNode& n, int column) -> std::wstring {
        const TTreeData_Undelete* d = ItemOf(n);
        if (!d) return L"";
        switch (column) {
            case 0: return d->FullPath;
            case 1: return d->Extension;
            case 2: return FromU16(undel::SizeCellText(d->Size));
            default: break;
        }
        switch (d->Condition) {
            case 3: return Msg(MessageId::MESSAGE_UNDELETER_CONDITION_POOR);
            case 4: return Msg(MessageId::MESSAGE_UNDELETER_CONDITION_LOST);
            default: return Msg(MessageId::MESSAGE_UNDELETER_CONDITION_UNKNOWN);
        }
    };
    list_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    // Converts both paths and extensions to UTF-16 and leaves the ordering to
    // undel::CompareForColumn. Nodes without a valid item compare as equal.
    list_.OnCompareNodes = [this](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        const TTreeData_Undelete *x = ItemOf(a), *y = ItemOf(b);
        if (!x || !y) return 0;
        const std::u16string px = ToU16(x->FullPath), py = ToU16(y->FullPath), ex = ToU16(x->Extension),
                             ey = ToU16(y->Extension);
        return undel::CompareForColumn({px, ex, x->Size, x->Condition}, {py, ey, y->Size, y->Condition}, column);
    };
    // The check is copied onto the engine item because FillList rebuilds nodes from the items'
    // Checked flags.
    list_.OnChecked = [this](ui::TTreeNode& n) {
        if (TTreeData_Undelete* d = ItemOf(n)) d->Checked = n.Checked;
        Update_Labels();
    };
    list_.OnRightClick = [this](ui::TTreeNode&, POINT screen) { ContextMenu(screen); };
    // menu_ owns the items; Own also registers each one with the page.
    auto item = [&](const wchar_t* name, const wchar_t* caption, int command) {
        menu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(menu_.back().get());
    };
    item(L"PopUp_MarkSelected", L"Markierte Dateien auswählen", kMarkSelected);
    item(L"PopUp_UnmarkSelected", L"Markierte Dateien nicht auswählen", kUnmarkSelected);
    item(L"PopUp_MarkAll", L"Alle Dateien markieren", kMarkAll);
    item(L"PopUp_MarkNone", L"Keine Datei markieren", kMarkNone);
    item(L"PopUp_SetAsFilter", L"Nur Dateien aus diesem Ordner zeigen", kSetAsFilter);

    nothingYet_.Add<ui::THTMLabel>(L"HTMLabel_NothingDoneYet_HX15", 1, 90, 20, 320, 80,
                                   Msg(MessageId::MESSAGEHTML_UNDELETER_STARTED_HX15));
    // The pictures are pushed in the order DrawCell indexes them. If the stripe fails to load, the
    // vector stays empty and DrawCell draws no condition picture.
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) {
        // Status pictures: 0 lost, 1 poor, 2 fair, 3 good.
        for (int index : {stripe::Error, stripe::Warning, stripe::Information, stripe::Question})
            conditionPictures_.push_back(ui::PictureFromSkinImage(stripe.GetOnePngImage(16, index, false, 1.0f)));
    }
    // Initial state: Undelete stays off until Update_Labels sees checked items, Stop only works
    // while a job runs, and the filter waits until a search has found items.
    driveBox_.SetVisible(false);
    recycle_.SetVisible(false);
    mainMenu_.SetVisible(false);
    undelete_.SetActionButton(true);
    undelete_.SetEnabled(false);
    stop_.SetEnabled(false);
    filter_.SetEnabled(false);
    progress_.SetVisible(false);
    filter_.SetText(L"");
    filter_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    // The folder dialog starts at the filter text when it contains ":\". Otherwise it starts at
    // the selected drive root; for example, the filter "docs" with drive "C:\" selected starts at
    // "C:\".
    filter_.PickFolder = [this](std::wstring& folder) {
        std::wstring start = filter_.Text();
        if (start.find(L":\\") == std::wstring::npos && driveBox_.ItemIndex() >= 0)
            start = driveBox_.Items()[static_cast<size_t>(driveBox_.ItemIndex())];
        folder = start;
        return ui::AskFolder(Handle(), folder);
    };
    search_.OnClick = [this](ui::TWinControl&) { Search(); };
    undelete_.OnClick = [this](ui::TWinControl&) { Undelete(); };
    // Stopping only requests cancellation; the page returns to idle when the job's done message
    // reaches JobEnded.
    stop_.OnClick = [this](ui::TWinControl&) {
        AbortRequested = true;
        job_.Cancel();
    };
    options_.OnClick = [this](ui::TWinControl&) { ui::OpenOptions(::GetAncestor(Handle(), GA_ROOT), L"TForm_UNDELETE"); };
    // A recycle-only search; the button stays disabled until SearchEnded turns it back on.
    recycle_.OnClick = [this](ui::TWinControl&) {
        recycle_.SetEnabled(false);
        recycleMode_ = true;
        Search();
    };
    // The drive and folder callbacks are checked for emptiness before use in PageShown, Search and
    // Undelete; the constructor fills them with the real Windows versions.
    Drives = LocalDrives;
    // Returns the picked index, or -1 when the dialog was aborted or closed without a choice.
    AskDrive = [this](const std::vector<std::wstring>& drives, int chosen) {
        TForm_UNDELETE_Drive dialog(drives, chosen);
        return dialog.ShowModal(::GetAncestor(Handle(), GA_ROOT)) == 1 ? dialog.Chosen() : -1;
    };
    AskTargetFolder = [this](std::wstring& folder) { return ui::AskFolder(Handle(), folder); };
    Ask = [](const std::wstring& text) {
        return ::MessageBoxExW(nullptr, text.c_str(), ProgramTitle.c_str(), MB_YESNO | MB_ICONQUESTION, 0) == IDYES;
    };
    // kind 2 shows an error icon, kind 1 a warning icon, and any other value an information icon.
    ShowBox = [](const std::wstring& text, int kind) {
        const UINT icon = kind == 2 ? MB_ICONERROR : kind == 1 ? MB_ICONWARNING : MB_ICONINFORMATION;
        ::MessageBoxExW(nullptr, text.c_str(), ProgramTitle.c_str(), MB_OK | icon, 0);
    };
    SetStatus(Msg(MessageId::MESSAGEHTML_UNDELETER_STARTED_HX15), stripe::Information);
}

TForm_UNDELETE::~TForm_UNDELETE() {
    if (Handle()) {
        ::KillTimer(Handle(), kSearchTimer);
        ::KillTimer(Handle(), kContextTimer);
    }
    // A job still running owns the engine until it has returned.
    job_.Cancel();
    // The job's lambda holds raw pointers to engine_, searchResult_ and restoreResult_, so it must
    // return before these members are destroyed.
    job_.Wait();
}

// Data holds an index, not an address. An index past the end of the engine's items yields nullptr,
// and every caller skips such nodes.
TTreeData_Undelete* TForm_UNDELETE::ItemOf(ui::TTreeNode& node) {
    const auto i = reinterpret_cast<size_t>(node.Data);
    return i < engine_->Items().size() ? &engine_->Items()[i] : nullptr;
}

// Runs on each show. It refills the drive box, reselects the first drive and arms the start
// timers. If the library or its entry points failed to load, an error box is shown, Search is
// disabled and no timer is set, so no search starts on its own.
void TForm_UNDELETE::PageShown() {
    Layout();
    // The hint lies over the empty list until a search starts.
    nothingYet_.SetVisible(true);
    if (nothingYet_.Handle())
        ::SetWindowPos(nothingYet_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    std::vector<std::wstring> drives = Drives ? Drives() : std::vector<std::wstring>{};
    driveBox_.SetItems(drives);
    driveBox_.SetItemIndex(drives.empty() ? -1 : 0);
    Update_Labels();
    if (engine_->LoadState() == TUndeleterLoad::NoLibrary) {
        ShowBox(L"Error loading Undelete-DLL! Handle=0 ?", 2);
        search_.SetEnabled(false);
        return;
    }
    if (engine_->LoadState() == TUndeleterLoad::NoEntry) {
        ShowBox(L"Error in accessing Undelete.dll!", 2);
        search_.SetEnabled(false);
        return;
    }
    ::SetTimer(Handle(), kContextTimer, 150, nullptr);
    ::SetTimer(Handle(), kSearchTimer, 150, nullptr);
}

// Worked example with W=854 and H=696: bottom is 576, so the list is 532 pixels high and the first
// column is max(200, 854-272) = 582 wide. The four status pairs sit 206 pixels apart on row 626.
// The action buttons are right-aligned with 8-pixel gaps: Stop at the right edge, then Undelete,
// then Search.
void TForm_UNDELETE::Layout() {
    const int W = Width(), H = Height();
    filterLabel_.SetBounds(0, 13, 200, 18);
    filter_.SetBounds(204, 9, std::max(120, W - 204 - options_.Width() - 12), 24);
    options_.SetBounds(W - options_.Width(), 8, options_.Width(), 28);
    const int bottom = H - 120;
    list_.SetBounds(0, kTop, W, bottom - kTop);
    // The first column takes the width the other three columns and a 28-pixel margin leave, but
    // never less than 200.
    if (list_.Columns.size() == 4) list_.Columns[0].Width = std::max(200, W - 64 - 80 - 100 - 28);
    nothingYet_.SetBounds((W - nothingYet_.Width()) / 2, kTop + (bottom - kTop - nothingYet_.Height()) / 2,
                          nothingYet_.Width(), nothingYet_.Height());
    statusImage_.SetBounds(0, bottom + 12, 16, 16);
    status_.SetBounds(22, bottom + 8, W - 22, 36);
    int x = 0;
    const int y = bottom + 50;
    for (auto [caption, value] : {std::pair{&total_, &totalValue_}, std::pair{&visible_, &visibleValue_},
                                  std::pair{&selected_, &selectedValue_}, std::pair{&selectedMB_, &selectedMBValue_}}) {
        caption->SetBounds(x, y, 84, 18);
        value->SetBounds(x + 86, y, 110, 18);
        x += 206;
    }
    progress_.SetBounds(0, H - 28, W - 420, 16);
    int rx = W;
    for (ui::TBrioButton* b : {&stop_, &undelete_, &search_}) {
        rx -= b->Width();
        b->SetBounds(rx, H - 36, b->Width(), 30);
        rx -= 8;
    }
}

// Job messages are recognised by the message id and by the cookie in lp matching the current job,
// so messages from an earlier job are not taken as this job's. Progress is shown in thousandths of
// the total; the position is clamped to the total, so position 5000 of total 4000 shows 1000. A
// total of 0 leaves the bar as it is.
LRESULT TForm_UNDELETE::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == JobMessage() && static_cast<LPARAM>(lp) == job_.Cookie()) {
        if (wp == kJobDone) {
            JobEnded();
        } else if (job_.Running()) {
            const JobSnapshot now = job_.Snapshot();
            if (now.total > 0) {
                progress_.SetRange(1000);
                progress_.SetPosition(static_cast<int>(std::min<uint64_t>(now.position, now.total) * 1000 / now.total));
            }
        }
        return 0;
    }
    switch (msg) {
        case WM_SIZE: {
            // The base class handles the resize first, so Layout reads the new Width and Height.
            const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
            Layout();
            return r;
        }
        case WM_TIMER:
            if (wp == kContextTimer) {
                ::KillTimer(Handle(), kContextTimer);
                // PageShown re-arms this timer on every show; contextChecked_ makes sure the
                // program argument is acted on only once.
                if (!contextChecked_) {
                    contextChecked_ = true;
                    // With this argument, a recycle-bin search replaces the ordinary automatic
                    // search, which is why the search timer is killed first.
                    if (EqualsI(FirstProgramArgument(), L"-CONTEXTUNDELETERECYCLE")) {
                        ::KillTimer(Handle(), kSearchTimer);
                        recycle_.SetEnabled(false);
                        recycleMode_ = true;
                        Search();
                    }
                }
                return 0;
            }
            if (wp == kSearchTimer) {
                ::KillTimer(Handle(), kSearchTimer);
                // The automatic search runs only while nothing has been found and no job is
                // running, so showing the page again after a search does not start a new one.
                if (!job_.Running() && engine_->Items().empty()) Search();
                return 0;
            }
            break;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

// If the stripe cannot be loaded, the text changes but the previous status picture stays.
void TForm_UNDELETE::SetStatus(const std::wstring& html, int stripeIcon) {
    status_.SetHtmlText(html);
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) {
        const ui::TPicture p = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, stripeIcon, false, 1.0f));
        statusImage_.SetPicture_Normal(p);
        statusImage_.Picture_Highlight = statusImage_.Picture_Pressed = p;
    }
}

// Undelete is always disabled here; Update_Labels enables it again once the page is idle and items
// are checked.
void TForm_UNDELETE::SetBusy(bool busy) {
    search_.SetEnabled(!busy);
    driveBox_.SetEnabled(!busy);
    undelete_.SetEnabled(false);
    stop_.SetEnabled(busy);
    progress_.SetVisible(busy);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(!busy);
}

// In normal mode the user confirms a drive, starting from the current selection, and an index out
// of range cancels the search. In recycle mode no question is asked and the first letter of every
// listed drive is passed; for example, {"C:\","D:\"} gives "CD".
void TForm_UNDELETE::Search() {
    if (job_.Running()) return;
    const std::vector<std::wstring>& drives = driveBox_.Items();
    if (!recycleMode_) {
        const int chosen = AskDrive ? AskDrive(drives, driveBox_.ItemIndex()) : -1;
        if (chosen < 0 || chosen >= static_cast<int>(drives.size())) return;
        driveBox_.SetItemIndex(chosen);
    }
    std::wstring letters;
    if (recycleMode_) {
        for (const auto& d : drives) letters += d.substr(0, 1);
    } else {
        letters = drives[static_cast<size_t>(driveBox_.ItemIndex())].substr(0, 1);
    }
    AbortRequested = false;
    list_.Clear();
    // The options are read at the start of each search, so a changed option applies to the next
    // search.
    const Settings& s = AppSettings();
    engine_->FLAG_DontShowZeroBytes = s.Checked(L"CheckBox_Undeleter_DontShowZeroBytes");
    engine_->FLAG_DontShowLost = s.Checked(L"CheckBox_Undeleter_DontShowLost");
    engine_->FLAG_DontShowIcon = s.Checked(L"CheckBox_Undeleter_DontShowIcon");
    engine_->FLAG_IgnoreFolderStructures = s.Checked(L"CheckBox_Undeleter_IgnoreFolderStructures");
    engine_->FLAG_RECYCLERFILES_ONLY = recycleMode_;
    engine_->FreeVolumes();
    Update_Labels();
    SetBusy(true);
    restoring_ = false;
    nothingYet_.SetVisible(false);
    SetStatus(Msg(MessageId::MESSAGEHTML_UNDELETER_SEARCHING_HX15), 15);
    progress_.SetRange(1000);
    progress_.SetPosition(0);
    // The job captures raw pointers rather than this. The worker writes searchResult_, and the
    // window thread reads it only after the done message reaches JobEnded.
    TUndeleter* engine = engine_.get();
    TUndeleteSearchResult* result = &searchResult_;
    DebugLine(L"(Undeleter) search " + letters);
    if (!job_.Start(Handle(), [engine, result, letters](IJobProgress& progress) {
            *result = engine->SearchDriveLetters(letters, &progress);
        })) {
        // If the job cannot start, the page returns to idle and recycle mode is dropped.
        SetBusy(false);
        recycleMode_ = false;
    }
}

// Finish is called before any check, so a finished job is always closed. When Terminating is set,
// no interface updates follow.
void TForm_UNDELETE::JobEnded() {
    job_.Finish();
    if (Terminating) return;
    if (restoring_) UndeleteEnded();
    else SearchEnded();
}

// The engine's and the page's recycle flags are both cleared, so the next search is an ordinary
// one unless recycle mode is requested again.
void TForm_UNDELETE::SearchEnded() {
    engine_->FLAG_RECYCLERFILES_ONLY = false;
    recycleMode_ = false;
    recycle_.SetEnabled(true);
    SetBusy(false);
    AbortRequested = false;
    DebugLine(L"(Undeleter) search " + std::wstring(searchResult_.stopped ? L"stopped" : L"done") + L" ; " +
              std::to_wstring(engine_->Items().size()) + L" files");
    if (searchResult_.failure == TUndeleteSearchResult::NewVolumeFailed) {
        ShowBox(L"NewVolume failed!", 2);
    } else if (searchResult_.failure == TUndeleteSearchResult::DriveFailed) {
        ShowBox(Msg(MessageId::MESSAGE_UNDELETER_DRIVEFAILED), 1);
    }
    FillList();
    if (!engine_->Items().empty()) {
        SetStatus(Msg(MessageId::MESSAGEHTML_UNDELETER_SELECTFILES_HX15), 2);
        filter_.SetText(L"");
        filter_.SetEnabled(true);
    } else {
        SetStatus(Msg(MessageId::MESSAGEHTML_UNDELETER_STARTED_HX15), stripe::Information);
        nothingYet_.SetVisible(true);
        ::SetWindowPos(nothingYet_.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The "nothing found" box appears only after a search that neither failed nor was stopped,
        // so a failure or a stop is not also reported as an empty result.
        if (searchResult_.failure == TUndeleteSearchResult::None && !searchResult_.stopped)
            ShowBox(Msg(MessageId::MESSAGE_UNDELETER_NOTHINGFOUND), 0);
    }
}

// Each root node stores its item index as Data, and its check state comes from the item. The
// previous sort column and the current filter are applied again afterwards.
void TForm_UNDELETE::FillList() {
    list_.BeginUpdate();
    list_.Clear();
    for (size_t i = 0; i < engine_->Items().size(); ++i) {
        ui::TTreeNode* n = list_.AddChild(nullptr, reinterpret_cast<void*>(i));
        n->Checked = engine_->Items()[i].Checked;
    }
    list_.EndUpdate();
    if (list_.SortColumn >= 0) list_.Sort(list_.SortColumn, list_.SortAscending);
    ApplyFilter();
}

// Sets each root node's visibility from undel::VisibleUnderFilter on its full path. Nodes without
// a valid item keep their visibility.
void TForm_UNDELETE::ApplyFilter() {
    const std::u16string filter = ToU16(filter_.Text());
    for (const auto& n : list_.RootNodes())
        if (const TTreeData_Undelete* d = ItemOf(*n)) n->Visible = undel::VisibleUnderFilter(ToU16(d->FullPath), filter);
    list_.Refresh();
    Update_Labels();
}

// Total and visible counts come from the list, while the checked count and byte sum come from the
// engine. The byte sum is turned by SizeLabelOf into a value, a number of decimals and a unit, and
// the number gets the user's separators.
void TForm_UNDELETE::Update_Labels() {
    int64_t checkedItems = 0, checkedBytes = 0;
    engine_->GetCurrent_Checked_Values(checkedItems, checkedBytes);
    totalValue_.SetCaption(std::to_wstring(list_.TotalCount()));
    visibleValue_.SetCaption(std::to_wstring(list_.VisibleRowCount()));
    selectedValue_.SetCaption(std::to_wstring(checkedItems));
    const undel::SizeLabel label = undel::SizeLabelOf(static_cast<uint64_t>(checkedBytes));
    selectedMBValue_.SetCaption(LocaleNumber(label.value, label.decimals) + FromU16(label.unit));
    undelete_.SetEnabled(checkedItems > 0 && !job_.Running());
}

// The set-as-filter entry is shown only when exactly one visible row is selected.
void TForm_UNDELETE::ContextMenu(POINT screen) {
    std::vector<ui::TMenuItem*> items;
    size_t selectedCount = 0;
    for (const auto& n : list_.RootNodes()) selectedCount += n->Selected && n->Visible ? 1 : 0;
    for (auto& m : menu_) {
        m->Visible = m->Command != kSetAsFilter || selectedCount == 1;
        items.push_back(m.get());
    }
    const int command = ui::PopupMenu(Handle(), screen, items);
    // Only visible rows are changed, so items hidden by the filter keep their check state. Node
    // and item are set together so a later FillList keeps the change.
    auto mark = [this](bool on, bool selectedOnly) {
        for (const auto& n : list_.RootNodes())
            if (n->Visible && (!selectedOnly || n->Selected)) {
                n->Checked = on;
                if (TTreeData_Undelete* d = ItemOf(*n)) d->Checked = on;
            }
        list_.Refresh();
        Update_Labels();
    };
    switch (command) {
        case kMarkSelected: mark(true, true); break;
        case kUnmarkSelected: mark(false, true); break;
        case kMarkAll: mark(true, false); break;
        case kMarkNone: mark(false, false); break;
        // Uses the folder of the first selected visible item; the break leaves the node loop after
        // the first match.
        case kSetAsFilter:
            for (const auto& n : list_.RootNodes())
                if (n->Selected && n->Visible)
                    if (const TTreeData_Undelete* d = ItemOf(*n)) {
                        filter_.SetText(FromU16(undel::FolderOf(ToU16(d->FullPath))));
                        ApplyFilter();
                        break;
                    }
            break;
        default: break;
    }
}

// Restores the checked items into a folder the user picks. It first runs these checks: the
// same-drive question, free space for the caller, and the encryption question. It then asks about
// each target file that already exists, and only after that starts the job.
void TForm_UNDELETE::Undelete() {
    if (job_.Running()) return;
    int64_t checkedItems = 0, checkedBytes = 0;
    engine_->GetCurrent_Checked_Values(checkedItems, checkedBytes);
    if (checkedItems == 0) return;
    std::wstring folder;
    if (!AskTargetFolder || !AskTargetFolder(folder) || Trim(folder).empty()) return;
    folder = Trim(folder);
    // The target drive is the first character of the folder, uppercased; for example, "d:\restore"
    // gives 'D'.
    const wchar_t targetDrive = static_cast<wchar_t>(towupper(folder[0]));
    if (engine_->GetDrivesUndeleterWillUndeleteFrom().find(targetDrive) != std::wstring::npos &&
        !Ask(Msg(MessageId::MESSAGE_UNDELETER_SURE_SAMEDRIVE)))
        return;
    const std::wstring root = std::wstring(1, targetDrive) + L":\\";
    DWORD fsFlags = 0;
    // If GetVolumeInformationW fails, the volume is treated as not supporting encryption.
    const bool supportsEncryption = ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &fsFlags, nullptr, 0) &&
                                    (fsFlags & FILE_SUPPORTS_ENCRYPTION);
    ULARGE_INTEGER freeForCaller{};
    // When GetDiskFreeSpaceExW fails, the space check is skipped rather than blocking the restore.
    if (::GetDiskFreeSpaceExW(root.c_str(), &freeForCaller, nullptr, nullptr) &&
        freeForCaller.QuadPart < static_cast<uint64_t>(checkedBytes)) {
        ShowBox(Msg(MessageId::MESSAGE_UNDELETER_NOTENOUGHSPACE), 1);
        return;
    }
    if (engine_->CheckedEncrypted() && !supportsEncryption &&
        !Ask(Msg(MessageId::MESSAGE_UNDELETER_CANT_RESTORE_ENCRYPTEDHERE)))
        return;
    // The overwrite questions are asked here, before the job: a declined file is skipped.
    engine_->FLAG_IgnoreFolderStructures = AppSettings().Checked(L"CheckBox_Undeleter_IgnoreFolderStructures");
    engine_->FLAG_DontShowIcon = AppSettings().Checked(L"CheckBox_Undeleter_DontShowIcon");
    overwriteApproved_.clear();
    for (const auto& item : engine_->Items()) {
        if (!item.Checked) continue;
        const std::optional<std::wstring> t = engine_->TargetOf(item, folder);
        if (t && ::GetFileAttributesW(t->c_str()) != INVALID_FILE_ATTRIBUTES &&
            Ask(MsgFormat(MessageId::MESSAGE_UNDELETER_ASK_OVERWRITEFILE, {*t})))
            overwriteApproved_.insert(*t);
    }
    target_ = folder;
    AbortRequested = false;
    restoring_ = true;
    SetBusy(true);
    filter_.SetEnabled(false);
    SetStatus(Msg(MessageId::MESSAGEHTML_UNDELETER_UNDELETING_HX15), 105);
    progress_.SetRange(1000);
    progress_.SetPosition(0);
    TUndeleter* engine = engine_.get();
    TUndeleteResult* result = &restoreResult_;
    // The job gets its own copy of the approved set, so the worker never reads overwriteApproved_.
    const std::set<std::wstring> approved = overwriteApproved_;
    if (!job_.Start(Handle(), [engine, result, folder, supportsEncryption, approved](IJobProgress& progress) {
            *result = engine->UndeleteFiles(folder, supportsEncryption,
                                             [&approved](const std::wstring& t) { return approved.count(t) > 0; },
                                             &progress);
        })) {
        // If the job cannot start, restoring_ is reset so a later done message is not taken for a
        // restore.
        restoring_ = false;
        SetBusy(false);
    }
}

// Shows up to 12 error texts in one box and counts the rest; 15 errors give 12 texts followed by
// "(+3)". It adds the restored count to the stored statistics, drops the items the engine flagged,
// and shows a final summary box.
void TForm_UNDELETE::UndeleteEnded() {
    restoring_ = false;
    AbortRequested = false;
    SetBusy(false);
    filter_.SetEnabled(!engine_->Items().empty());
    const TUndeleteResult& r = restoreResult_;
    DebugLine(L"(Undeleter) restored " + std::to_wstring(r.Restored) + L" ; failed " + std::to_wstring(r.Failed) +
              L" ; skipped " + std::to_wstring(r.Skipped));
    // Every failure names its file; they are shown together, after the work.
    if (!r.Errors.empty()) {
        std::wstring text;
        const size_t shown = std::min<size_t>(r.Errors.size(), 12);
        for (size_t i = 0; i < shown; ++i) text += r.Errors[i] + L"\r\n\r\n";
        if (r.Errors.size() > shown) text += L"(+" + std::to_wstring(r.Errors.size() - shown) + L")";
        ShowBox(text, 2);
    }
    const int64_t before = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"Files_undeleted");
    RegWriteInt64(HKEY_LOCAL_MACHINE, StatsKey, L"Files_undeleted", before + r.Restored);
    // Removing items shifts their indices, so FillList must rebuild every node's Data right after.
    engine_->Delete_ItemsFromTree_RemovedFlagSet();
    FillList();
    SetStatus(engine_->Items().empty() ? Msg(MessageId::MESSAGEHTML_UNDELETER_STARTED_HX15)
                                       : Msg(MessageId::MESSAGEHTML_UNDELETER_SELECTFILES_HX15),
              engine_->Items().empty() ? stripe::Information : 2);
    const std::wstring restored = std::to_wstring(r.Restored), failed = std::to_wstring(r.Failed);
    // All restored shows information, all failed shows an error, a mix shows a warning. Nothing
    // restored and nothing failed shows no box.
    if (r.Failed == 0) {
        if (r.Restored > 0) ShowBox(MsgFormat(MessageId::MESSAGE_UNDELETER_DONE_NOERRORS, {restored, target_}), 0);
    } else if (r.Restored == 0) {
        ShowBox(Msg(MessageId::MESSAGE_UNDELETER_DONE_ALLERRORS), 2);
    } else {
        ShowBox(MsgFormat(MessageId::MESSAGE_UNDELETER_DONE_SOMEERRORS, {restored, target_, failed}), 1);
    }
}

// Paints one cell. Encrypted items are drawn in green unless the row is selected. Column 0 can
// show the shell's small icon for the extension, and the last column can show the condition
// picture.
void TForm_UNDELETE::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_Undelete* d = ItemOf(node);
    if (!d) return;
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? ui::CurrentTheme().selectionText
                                : (d->Encrypted() ? RGB(0, 128, 0) : ui::CurrentTheme().windowText));
    RECT text = cell;
    text.left += 2;
    std::wstring shown;
    const int iconY = cell.top + (cell.bottom - cell.top - 16) / 2;
    switch (column) {
        case 0:
            shown = d->FullPath;
            if (!engine_->FLAG_DontShowIcon) {
                SHFILEINFOW info{};
                const std::wstring pattern = L"*." + d->Extension;
                // SHGFI_USEFILEATTRIBUTES looks the icon up by the "*.ext" pattern alone, with no
                // file on disk. UniqueIcon releases the icon after it is drawn.
                if (::SHGetFileInfoW(pattern.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                                     SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES) &&
                    info.hIcon) {
                    UniqueIcon icon(info.hIcon);
                    ::DrawIconEx(dc, cell.left + 2, iconY, icon.get(), 16, 16, 0, nullptr, DI_NORMAL);
                }
                // The text is shifted by the icon's width whenever icons are enabled, even when no
                // icon was found, so paths stay aligned.
                text.left += 20;
            }
            break;
        case 1: shown = d->Extension; break;
        case 2: shown = FromU16(undel::SizeCellText(d->Size)); break;
        default: {
            int picture = -1;
            // Condition 4 uses picture 0 and condition 3 uses picture 1; any other condition gets
            // text but no picture.
            if (d->Condition == 4) {
                shown = Msg(MessageId::MESSAGE_UNDELETER_CONDITION_LOST);
                picture = 0;
            } else if (d->Condition == 3) {
                shown = Msg(MessageId::MESSAGE_UNDELETER_CONDITION_POOR);
                picture = 1;
            } else {
                shown = Msg(MessageId::MESSAGE_UNDELETER_CONDITION_UNKNOWN);
            }
            if (picture >= 0 && static_cast<size_t>(picture) < conditionPictures_.size()) {
                conditionPictures_[static_cast<size_t>(picture)].Draw(dc, cell.left + 2, iconY);
                text.left += 20;
            }
            break;
        }
    }
    ::DrawTextW(dc, shown.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace pv
