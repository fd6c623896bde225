/*
 * Runs the File Wiper page. The engine in engine_ holds the items to wipe (files, folders, the
 * recycle bin, a drive's free space), and the list's nodes carry only indices into
 * engine_.Items(), rebuilt by RefreshList after each change. Items arrive through the Add menu,
 * from files dropped on the page or the list, or, on the first showing, from a command-line
 * argument that adds the recycle bin. StartWipe calls engine_.Wipe() directly and waits for it,
 * while the engine's callbacks update the bar, the time labels and the status. wiping_ blocks
 * every change to the list until the wipe has returned.
 */
#include "cleaners/ui/file_wiper_page.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "foundation/message_table.h"
#include "foundation/program_arguments.h"
#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/debuglog.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "foundation/settings_store.h"
#include "ui/dropped_files.h"
#include "ui/file_dialogs.h"
#include "ui/options_opener.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"

namespace pv {

namespace {
// The list starts here; the button row sits above it.
constexpr int kTop = 44;
enum Command { kAddFolder = 1, kAddFiles, kAddRecycler, kAddFreeSpace, kDeleteList, kRemoveFromList, kWipe };
// A drive's command adds the letter's offset from 'A', so D is 103, and 'A' + 103 - 100 gives D
// back.
constexpr int kDriveCommand = 100;  // + drive letter index

// The wipe method chosen in the Options window.
TWipeMethod ChosenMethod() {
    // Each flag passed on is true when the checked radio button is that method's button, compared
    // case-insensitively.
    const std::wstring chosen = AppSettings().CheckedRadio(L"RadioButton_FW_Methode0");
    return WipeMethodFromButtons(EqualsI(chosen, L"RadioButton_FW_Methode0"), EqualsI(chosen, L"RadioButton_FW_Methode1"),
                                 EqualsI(chosen, L"RadioButton_FW_Methode2"), EqualsI(chosen, L"RadioButton_FW_Methode3"));
}

}  // namespace

TForm_FW::TForm_FW(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_FW", 854, 696),
      list_(Add<ui::TTreeList>(L"VirtualDrawTree_FW", 1, 0, kTop, 854, 520)),
      status_(Add<ui::THTMLabel>(L"HTMLabel_FW_Status", 0, 8, 10, 600, 28, L"")),
      add_(Add<ui::TBrioButton>(L"BrioButton_Add", 1, 0, 0, L"Hinzufügen")),
      deleteList_(Add<ui::TBrioButton>(L"BrioButton_DeleteList", 1, 0, 0, L"Liste löschen")),
      removeSelected_(Add<ui::TBrioButton>(L"BrioButton_DeleteSelectedFromList", 1, 0, 0, L"Aus Liste entfernen")),
      start_(Add<ui::TBrioButton>(L"BrioButton_Start", 1, 0, 0, L"Vernichten")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 0, 0, L"Abbrechen")),
      options_(Add<ui::TBrioButton>(L"BrioButton_Options", 1, 0, 0, L"Optionen")),
      files_(Add<ui::TLabel>(L"Label_FW_Files", 1, 0, 0, 80, 18, L"Dateien:")),
      folders_(Add<ui::TLabel>(L"Label_FW_Folders", 1, 0, 0, 80, 18, L"Ordner:")),
      progressText_(Add<ui::TLabel>(L"Label_FW_Progress", 1, 0, 0, 80, 18, L"Fortschritt:")),
      time1_(Add<ui::TLabel>(L"Label_Time1", 1, 0, 0, 80, 18, L"Verstrichen:")),
      time2_(Add<ui::TLabel>(L"Label_Time2", 1, 0, 0, 80, 18, L"Verbleibend:")),
      filesValue_(Add<ui::TLabel>(L"Label_FW_FilesValue", 0, 0, 0, 60, 18, L"0")),
      foldersValue_(Add<ui::TLabel>(L"Label_FW_FoldersValue", 0, 0, 0, 60, 18, L"0")),
      progressValue_(Add<ui::TLabel>(L"Label_FW_ProgressValue", 0, 0, 0, 80, 18, L"")),
      time1Value_(Add<ui::TLabel>(L"Label_Time1Value", 0, 0, 0, 80, 18, L"")),
      time2Value_(Add<ui::TLabel>(L"Label_Time2Value", 0, 0, 0, 80, 18, L"")),
      progress_(Add<ui::TProgressBar>(L"ProgressBar_FW", 0, 0, 300, 16)),
      nothingYet_(Add<ui::TPanel>(L"Panel_NothingDoneYet", 0, 0, 0, 420, 140, RGB(255, 255, 255))) {
    list_.Columns = {{L"Datei / Ordner", 800, true}};
    list_.CheckBoxes = false;
    list_.MultiSelect = true;
    list_.DefaultNodeHeight = 22;
    list_.OnGetText = [this](ui::TTreeNode& n, int) {
        const auto i = reinterpret_cast<size_t>(n.Data);
        // An index outside the items gives an empty text.
        return i < engine_.Items().size() ? engine_.Items()[i].Path : std::wstring();
    };
    list_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    // Any change in the list, selection included, updates the counters and the Remove button.
    list_.OnChange = [this](ui::TTreeNode*) { RefreshCounters(); };
    nothingYet_.Add<ui::THTMLabel>(L"HTMLabel_NothingDoneYet_HX15", 1, 90, 20, 320, 100,
                                   L"Ziehen Sie Dateien und Ordner hierher oder fügen Sie sie mit <b>Hinzufügen</b> "
                                   L"hinzu.");
    TStripeSkinner stripe;
    // Without the stripe, the hint image and the two row pictures are not set.
    if (LoadMainStripe(stripe)) {
        auto& hint = nothingYet_.Add<ui::TOskevMouseImage3State>(L"Image_NothingDoneYet", 0, 16, 30, 64, 64);
        hint.Move_If_MousePressed = false;
        const ui::TPicture p = ui::PictureFromSkinImage(stripe.GetOnePngImage(64, 73, false, 1.0f));
        hint.SetPicture_Normal(p);
        hint.Picture_Highlight = hint.Picture_Pressed = p;
        recyclePicture_ = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 187, false, 1.0f));
        freeSpacePicture_ = ui::PictureFromSkinImage(stripe.GetOnePngImage(16, 47, false, 1.0f));
    }
    // Every item is kept in menu_; ShowAddMenu shows only those up to kAddFreeSpace.
    auto item = [&](const wchar_t* name, const wchar_t* caption, int command) {
        menu_.push_back(std::make_unique<ui::TMenuItem>(name, 1, caption, command));
        Own(menu_.back().get());
    };
    item(L"MenuItem_FW_AddFolder", L"Ordner hinzufügen", kAddFolder);
    item(L"MenuItem_FW_AddFiles", L"Dateien hinzufügen", kAddFiles);
    item(L"MenuItem_FW_AddRecycler", L"Inhalt des Papierkorbs hinzufügen", kAddRecycler);
    item(L"MenuItem_FW_AddFreeDiskSpace", L"Freier Speicherplatz hinzufügen", kAddFreeSpace);
    item(L"MenuItem_FW_DeleteList", L"Liste löschen", kDeleteList);
    item(L"MenuItem_FW_RemoveFromList", L"Aus Liste entfernen", kRemoveFromList);
    item(L"MenuItem_FW_Wipe", L"Vernichten", kWipe);

    start_.SetActionButton(true);
    stop_.SetEnabled(false);
    progress_.SetVisible(false);
    add_.SetDropDownArrow(true);
    add_.OnClick = [this](ui::TWinControl&) { ShowAddMenu(); };
    deleteList_.OnClick = [this](ui::TWinControl&) {
        // Clearing the list asks first, and only Yes empties the engine's items.
        if (::MessageBoxExW(Handle(), Msg(MessageId::MESSAGE_FW_SURETODELETELIST).c_str(), ProgramTitle.c_str(),
                            MB_YESNO | MB_ICONQUESTION, 0) != IDYES)
            return;
        engine_.Clear();
        RefreshList();
    };
    removeSelected_.OnClick = [this](ui::TWinControl&) { RemoveSelected(); };
    start_.OnClick = [this](ui::TWinControl&) { StartWipe(); };
    // Stop only sets the shared AbortRequested flag; StartWipe clears it before and after a wipe.
    stop_.OnClick = [](ui::TWinControl&) { AbortRequested = true; };
    options_.OnClick = [this](ui::TWinControl&) {
        ui::OpenOptions(::GetAncestor(Handle(), GA_ROOT), L"TForm_FW");
    };
    AskWipe = [](const std::wstring& html) { return AskYesOrNo(html, 7) == 6; };
    ShowResult = [this](const std::wstring& text, bool warning) {
        ::MessageBoxExW(Handle(), text.c_str(), ProgramTitle.c_str(), MB_OK | (warning ? MB_ICONWARNING : MB_ICONINFORMATION), 0);
    };
    engine_.OnProgress = [this](const TWipeProgress& p) { OnProgress(p); };
    // While the engine deletes its dummy files, Stop is disabled and the status shows their count;
    // the done callback enables Stop again and restores the wipe status.
    engine_.OnDeleteDummyCrappyFiles = [this](int64_t count) {
        stop_.SetEnabled(false);
        status_.SetHtmlText(MsgFormat(MessageId::MESSAGEHTML_FW_STATUS_WIPE_DELETECRAPPYFILES, {std::to_wstring(count)}));
    };
    engine_.OnDeleteDummyCrappyFilesDone = [this](int64_t) {
        stop_.SetEnabled(true);
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_WIPE));
    };
    engine_.OnStatistic = [](const std::wstring& name, int64_t count) {
        // Each statistic adds count to the value stored under StatsKey in HKEY_LOCAL_MACHINE.
        const int64_t before = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, name);
        RegWriteInt64(HKEY_LOCAL_MACHINE, StatsKey, name, before + count);
    };
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_DEFAULT_HX15));
}

TForm_FW::~TForm_FW() {
    // Drop acceptance is switched off only while the window still exists.
    if (Handle()) ui::AcceptDroppedFiles(Handle(), false);
}

void TForm_FW::PageShown() {
    // Files dropped from a normal Explorer reach the elevated program too.
    ui::AcceptDroppedFiles(Handle(), true);
    // The list takes drops as well as the page, so files dropped on either arrive as WM_DROPFILES.
    ui::AcceptDroppedFiles(list_.Handle(), true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_DEFAULT_HX15));
    Layout();
    RefreshList();
    // Started from the recycle bin's context menu: wipe its contents (after the usual question).
    ::SetTimer(Handle(), 1, 150, nullptr);
}

void TForm_FW::Layout() {
    // bottom = H - 120 leaves 120 pixels below the list. At H 696 the list spans 44 to 576, the
    // status starts at 584, the label rows at 624 and 646, the buttons at 660 and the bar at 674.
    const int W = Width(), H = Height();
    int x = 0;
    // The three left buttons keep their widths, with 8-pixel gaps.
    for (ui::TBrioButton* b : {&add_, &deleteList_, &removeSelected_}) {
        b->SetBounds(x, 8, b->Width(), 28);
        x += b->Width() + 8;
    }
    options_.SetBounds(W - options_.Width(), 8, options_.Width(), 28);
    const int bottom = H - 120;
    list_.SetBounds(0, kTop, W, bottom - kTop);
    // The single column fills the width less 32 pixels, but is never narrower than 100.
    if (!list_.Columns.empty()) list_.Columns[0].Width = std::max(100, W - 32);
    // The hint panel is centred over the list area.
    nothingYet_.SetBounds((W - nothingYet_.Width()) / 2, kTop + (bottom - kTop - nothingYet_.Height()) / 2,
                          nothingYet_.Width(), nothingYet_.Height());
    status_.SetBounds(0, bottom + 8, W - 260, 36);
    int y = bottom + 48;
    files_.SetBounds(0, y, 90, 18);
    filesValue_.SetBounds(92, y, 60, 18);
    folders_.SetBounds(160, y, 90, 18);
    foldersValue_.SetBounds(252, y, 60, 18);
    progressText_.SetBounds(320, y, 90, 18);
    progressValue_.SetBounds(412, y, 80, 18);
    y += 22;
    time1_.SetBounds(0, y, 90, 18);
    time1Value_.SetBounds(92, y, 80, 18);
    time2_.SetBounds(160, y, 90, 18);
    time2Value_.SetBounds(252, y, 80, 18);
    progress_.SetBounds(0, H - 22, W - 260, 16);
    // Start sits left of Stop with an 8-pixel gap, and Stop ends at the right edge.
    start_.SetBounds(W - stop_.Width() - start_.Width() - 8, H - 36, start_.Width(), 30);
    stop_.SetBounds(W - stop_.Width(), H - 36, stop_.Width(), 30);
}

LRESULT TForm_FW::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE: {
            // The base handles the size first, then the controls are placed for the new size.
            const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
            Layout();
            return r;
        }
        case WM_DROPFILES: {
            const std::vector<std::wstring> paths = ui::TakeDroppedFiles(reinterpret_cast<HDROP>(wp));
            // Drops made while Stop is enabled, that is during a wipe, are taken but not added.
            if (!stop_.Enabled())
                for (const std::wstring& path : paths) AddPath(path);
            return 0;
        }
        case WM_TIMER:
            if (wp == 1) {
                ::KillTimer(Handle(), 1);
                if (!contextChecked_) {
                    contextChecked_ = true;
                    if (EqualsI(FirstProgramArgument(), L"-CONTEXTFWRECYCLE")) {
                        AddRecycleBin();
                        // The wipe starts only if the bin actually added an item, and StartWipe
                        // still asks first.
                        if (!engine_.Items().empty()) StartWipe();
                    }
                }
                return 0;
            }
            break;
        case WM_KEYDOWN:
            // Delete removes the selected rows unless a wipe runs; the key still goes on to the
            // base handler.
            if (wp == VK_DELETE && !wiping_) RemoveSelected();
            break;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

void TForm_FW::AddPath(const std::wstring& path) {
    if (wiping_ || path.empty()) return;
    const DWORD attr = ::GetFileAttributesW(path.c_str());
    // Paths that do not exist are dropped silently.
    if (attr == INVALID_FILE_ATTRIBUTES) return;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) engine_.Add_Folder(path);
    else engine_.Add_File(path);
    RefreshList();
}

void TForm_FW::AddRecycleBin() {
    if (wiping_) return;
    // An empty recycle bin is reported instead of being added.
    if (engine_.RecycleBin_GetFileCount() > 0) engine_.Add_RecycleBin(Msg(MessageId::MESSAGE_FW_DISPLAYTEXT));
    else ShowResult(Msg(MessageId::MESSAGE_FW_RECYLEBIN_EMPTY), false);
    RefreshList();
}

void TForm_FW::AddFreeSpace(wchar_t drive) {
    if (wiping_) return;
    const std::wstring root = std::wstring(1, drive) + L":\\";
    // The Windows drive is matched by its first letter, ignoring case; its free space gets an
    // information box first and is then added anyway.
    if (!WindowsFolder.empty() && towupper(WindowsFolder[0]) == towupper(drive))
        Show_Info(Msg(MessageId::MESSAGEHTML_FW_INFO_WIPEFREESPACE_WINDRV));
    engine_.Add_FreeDiskSpace(drive, Msg(MessageId::MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT) + L" " + root);
    RefreshList();
}

void TForm_FW::RemoveSelected() {
    if (wiping_) return;
    std::vector<int> selected;
    for (const auto& n : list_.RootNodes())
        if (n->Selected) selected.push_back(static_cast<int>(reinterpret_cast<size_t>(n->Data)));
    // Highest index first, so that removing one item leaves the lower indices still to remove
    // naming the same items even if later items move down.
    std::sort(selected.rbegin(), selected.rend());
    for (int i : selected) engine_.Remove(i);
    RefreshList();
}

void TForm_FW::RefreshList() {
    list_.BeginUpdate();
    list_.Clear();
    // Each node's data is its item's index, which OnGetText and DrawCell read back.
    for (size_t i = 0; i < engine_.Items().size(); ++i) list_.AddChild(nullptr, reinterpret_cast<void*>(i));
    list_.EndUpdate();
    RefreshCounters();
}

void TForm_FW::RefreshCounters() {
    int files = 0, folders = 0;
    engine_.Count_Items(files, folders);
    filesValue_.SetCaption(std::to_wstring(files));
    foldersValue_.SetCaption(std::to_wstring(folders));
    const bool empty = engine_.Items().empty();
    // Start and Clear need items and no wipe, Remove needs a selection, and the hint shows only
    // for an empty list. Because StartWipe clears wiping_ before RefreshList, this is what enables
    // these buttons again after a wipe.
    start_.SetEnabled(!empty && !wiping_);
    deleteList_.SetEnabled(!empty && !wiping_);
    bool anySelected = false;
    for (const auto& n : list_.RootNodes()) anySelected = anySelected || n->Selected;
    removeSelected_.SetEnabled(anySelected && !wiping_);
    nothingYet_.SetVisible(empty);
}

void TForm_FW::ShowAddMenu() {
    RECT rc;
    ::GetWindowRect(add_.Handle(), &rc);
    std::vector<ui::TMenuItem*> items;
    // Only the four add commands go into the Add menu.
    for (auto& m : menu_)
        if (m->Command <= kAddFreeSpace) items.push_back(m.get());
    switch (ui::PopupMenu(Handle(), POINT{rc.left, rc.bottom}, items)) {
        case kAddFolder: {
            std::wstring folder;
            if (ui::AskFolder(Handle(), folder)) AddPath(folder);
            break;
        }
        case kAddFiles: {
            std::vector<std::wstring> paths;
            // The file dialog opens in LastAddedFolder; cancelling changes nothing.
            if (!ui::AskOpenFiles(Handle(), L"", L"", engine_.LastAddedFolder, paths)) break;
            for (const std::wstring& p : paths) AddPath(p);
            // The next dialog opens in the folder of the first chosen file.
            engine_.LastAddedFolder = ExtractFolder(paths.front());
            break;
        }
        case kAddRecycler: AddRecycleBin(); break;
        case kAddFreeSpace: ShowFreeSpaceMenu(); break;
        default: break;
    }
}

void TForm_FW::ShowFreeSpaceMenu() {
    std::vector<std::unique_ptr<ui::TMenuItem>> drives;
    std::vector<ui::TMenuItem*> items;
    // Letters B to Z are tried, and only fixed and removable drives are offered.
    for (wchar_t d = L'B'; d <= L'Z'; ++d) {
        const std::wstring root = std::wstring(1, d) + L":\\";
        const UINT type = ::GetDriveTypeW(root.c_str());
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        bool listed = false;
        // A drive whose free space is already listed is left out; the item's letter is upper-cased
        // for the comparison.
        for (const TWipeItem& i : engine_.Items()) listed = listed || (i.Typ == TWipeItemType::FreeSpace && towupper(i.Drive) == d);
        if (listed) continue;  // its free space is listed already
        drives.push_back(std::make_unique<ui::TMenuItem>(L"MenuItem_FW_Drive", 0,
                                                         Msg(MessageId::MESSAGE_FW_FREEDISKSPACE_DISPLAYTEXT) + L" " + root,
                                                         kDriveCommand + (d - L'A')));
        // The items live in drives until the function returns, so they outlast the popup.
        items.push_back(drives.back().get());
    }
    RECT rc;
    ::GetWindowRect(add_.Handle(), &rc);
    const int chosen = ui::PopupMenu(Handle(), POINT{rc.left, rc.bottom}, items);
    // No choice (0), or any value below 100, is ignored.
    if (chosen >= kDriveCommand) AddFreeSpace(static_cast<wchar_t>(L'A' + chosen - kDriveCommand));
}

void TForm_FW::StartWipe() {
    if (wiping_ || engine_.Items().empty()) return;
    // The question comes before anything changes; No leaves the page as it was.
    if (!AskWipe(Msg(MessageId::MESSAGEHTML_FW_SURETOWIPE_PV9))) return;
    AbortRequested = false;
    // The method is read at each wipe, so option changes apply.
    engine_.USE_WIPE_METHOD = ChosenMethod();
    wiping_ = true;
    start_.SetEnabled(false);
    stop_.SetEnabled(true);
    add_.SetEnabled(false);
    deleteList_.SetEnabled(false);
    removeSelected_.SetEnabled(false);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_PREPARING));
    progress_.SetVisible(false);
    // Module switching is forbidden during the wipe and allowed again once Wipe returns.
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    // The engine counts, then wipes; its progress reports drive the bar and the labels.
    time1Value_.SetCaption(L"00:00:00");
    time2Value_.SetCaption(L"00:00:00");
    // Wipe returns only when done; until then the page changes only through the engine's
    // callbacks.
    const TWipeResult result = engine_.Wipe();
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
    // wiping_ is cleared before RefreshList, whose counter refresh enables Start, Clear and Remove
    // again.
    wiping_ = false;
    time1Value_.SetCaption(L"");
    time2Value_.SetCaption(L"");
    progressValue_.SetCaption(L"");
    stop_.SetEnabled(false);
    add_.SetEnabled(true);
    progress_.SetVisible(false);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_DEFAULT_HX15));
    RefreshList();
    // Each path that could not be wiped is logged.
    for (const TWipeFailure& f : engine_.Failures()) DebugLine(L"(FileWiper) not wiped: " + f.Path);
    // Errors are named as errors; an aborted wipe says how far it came.
    const std::wstring wiped = std::to_wstring(result.FilesDeleted), errors = std::to_wstring(result.Errors);
    // An abort is reported before errors, and errors (with a warning icon) before success. Nothing
    // wiped and no errors shows no message.
    if (result.Aborted) ShowResult(MsgFormat(MessageId::MESSAGE_FW_RESULT_ABORT, {wiped, errors}), false);
    else if (result.Errors > 0) ShowResult(MsgFormat(MessageId::MESSAGE_FW_RESULT_ERRORS, {wiped, errors}), true);
    else if (result.FilesDeleted > 0) ShowResult(MsgFormat(MessageId::MESSAGE_FW_RESULT_ALLDONE, {wiped}), false);
    // Cleared again so that a Stop click near the end does not carry over to the next wipe.
    AbortRequested = false;
}

void TForm_FW::OnProgress(const TWipeProgress& p) {
    // The first report of the wiping phase switches the status and shows the bar; earlier phases
    // keep the bar hidden.
    if (p.Phase == TWipePhase::Wiping && !progress_.Visible()) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FW_STATUS_WIPE));
        progress_.SetVisible(true);
    }
    // The total is at least 1, which avoids dividing by zero. 3 of 7 blocks put the bar at
    // 3*1000/7 = 428 of 1000.
    const int64_t max = std::max<int64_t>(p.BlocksTotal, 1);
    // The bar counts in thousandths so that huge block counts fit its range.
    progress_.SetRange(1000);
    progress_.SetPosition(static_cast<int>(p.BlocksDone * 1000 / max));
    if (p.Phase == TWipePhase::Wiping || p.Phase == TWipePhase::DeletingDummyFiles) {
        time1Value_.SetCaption(FormatElapsed(p.ElapsedSeconds));
        // A negative remaining time means it is not known yet, so the remaining time and
        // percentage keep their last text.
        if (p.RemainingSeconds >= 0) {
            time2Value_.SetCaption(FormatElapsed(p.RemainingSeconds));
            progressValue_.SetCaption(ProgressPercentText(max, p.BlocksDone));
        }
    }
}

void TForm_FW::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    if (column != 0) return;
    const auto i = reinterpret_cast<size_t>(node.Data);
    if (i >= engine_.Items().size()) return;
    const TWipeItem& item = engine_.Items()[i];
    // The 16-pixel icon is centred vertically: in a 22-pixel cell it starts 3 pixels down.
    const int iconY = cell.top + (cell.bottom - cell.top - 16) / 2;
    if (item.Typ == TWipeItemType::RecycleBin) {
        recyclePicture_.Draw(dc, cell.left + 2, iconY);
    } else if (item.Typ == TWipeItemType::FreeSpace) {
        freeSpacePicture_.Draw(dc, cell.left + 2, iconY);
    } else {
        SHFILEINFOW info{};
        // Plain files and folders get their shell small icon, held in a UniqueIcon while it is
        // drawn.
        if (::SHGetFileInfoW(item.Path.c_str(), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON) && info.hIcon) {
            UniqueIcon icon(info.hIcon);
            ::DrawIconEx(dc, cell.left + 2, iconY, icon.get(), 16, 16, 0, nullptr, DI_NORMAL);
        }
    }
    // The text starts 22 pixels in, past the icon, and ends 20 pixels before the cell's right edge
    // but never before its start. Long paths are shortened with an ellipsis inside the path.
    RECT text = cell;
    text.left += 22;
    text.right = std::max(text.left, cell.right - 20);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, selected ? ui::CurrentTheme().selectionText : ui::CurrentTheme().windowText);
    ::DrawTextW(dc, item.Path.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS | DT_NOPREFIX);
}

}  // namespace pv
