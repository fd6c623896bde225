/*
 * Lists the file types that the associator engine reads from the registry, and lets the user
 * filter, search, edit, mark for removal, undo and apply changes, with details of the selection
 * shown beside the list. Refresh clears the tree and runs engine_.Read in a job; the job's done
 * message reaches HandleMessage, which calls ReadDone to sort the engine's records, and then
 * ApplyFilter rebuilds the tree with nodes that point into engine_.FTree. SelectionChanged then
 * sets the buttons, counters, picture and status text from the selection. Edits go through the
 * engine (SetEdited, Reverse, RecountChanged), and Apply passes them to engine_.Apply with the
 * backup folder and then reads everything again. read_ blocks every action until a read has
 * finished, and filling_ keeps the status note while the tree is being rebuilt. FileTypeVisible is
 * the filter rule that the tests check; TFAPicture shows an icon or a stripe cell, and
 * TForm_FA_Edit is the modal dialog for one record's command and icon.
 */
#include "associations/ui/file_associator_page.h"

#include <shellapi.h>
#include <shlobj.h>
#include <commctrl.h>

#include <algorithm>

#include "associations/association_rules.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/file_dialogs.h"
#include "ui/options_opener.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Pixel positions of the button row, the filter row and the top of the list; kRightPanel is the
// width of the info column to the right of the list.
constexpr int kButtonTop = 8, kFilterTop = 50, kListTop = 84, kRightPanel = 200;
// Id and delay of the type-ahead timer: typed characters add up until 1000 ms pass without a key,
// and then HandleMessage clears typed_.
constexpr UINT_PTR kTypeAheadTimer = 1;
constexpr UINT kTypeAheadResetMs = 1000;

// ApplyFilter sets each node's Data to a record in engine_.FTree, and this cast relies on that;
// Refresh clears the tree before the engine reads again.
TTreeData_FA& RecordOf(ui::TTreeNode& n) { return *static_cast<TTreeData_FA*>(n.Data); }

// Three-way comparison that ignores case: column 1 sorts by description, column 2 by command, and
// any other column by extension. For example, "jpg" against "MP3" compares "JPG" with "MP3" and
// gives a negative value.
int CompareRecords(const TTreeData_FA& a, const TTreeData_FA& b, int column) {
    switch (column) {
        case 1: return Upper(a.Display_Format).compare(Upper(b.Display_Format));
        case 2: return Upper(a.Command).compare(Upper(b.Command));
        default: return Upper(a.Display_Endung).compare(Upper(b.Display_Endung));
    }
}

// Apply shows this in a message box when no backup set could be made, and also as the status note
// with its line breaks turned into <br>.
const wchar_t kBackupError[] =
    L"Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n-Insufficient rights\r\n"
    L"- Operation blocked by another Software (Security-Software)";

// Returns the text after the last backslash or slash, or the whole path when it has neither;
// "C:\a\b.exe" gives "b.exe".
std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Returns an icon that the caller must destroy, or null. It tries the icon file and index first,
// then the shell's icon for the extension; a size above 16 picks the large icon, otherwise the
// small one.
HICON LoadSmallIcon(const std::wstring& file, int index, const std::wstring& extension, int size) {
    HICON icon = nullptr;
    // -1 asks for the number of icons, not for an icon; "%1" is the document itself.
    if (!file.empty() && file != L"%1" && index != -1) {
        HICON large = nullptr, small = nullptr;
        // ExtractIconExW fills a large and a small handle; the one not returned is destroyed here,
        // so only the returned handle needs freeing.
        if (::ExtractIconExW(file.c_str(), index, &large, &small, 1) > 0) {
            icon = size > 16 ? large : small;
            if (icon == large && small) ::DestroyIcon(small);
            if (icon == small && large) ::DestroyIcon(large);
        }
        if (icon) return icon;
    }
    // With SHGFI_USEFILEATTRIBUTES the shell gives the icon of a name such as "*.jpg" without any
    // such file existing.
    if (!extension.empty()) {
        SHFILEINFOW info{};
        if (::SHGetFileInfoW((L"*" + extension).c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_ICON | SHGFI_USEFILEATTRIBUTES | (size > 16 ? SHGFI_LARGEICON : SHGFI_SMALLICON)))
            icon = info.hIcon;
    }
    return icon;
}

}  // namespace

// Filters 1 to 5 use the Options list at index filter-1, where a missing list counts as empty
// text. Filter 6 keeps only broken records, 7 keeps only changed records or those to be removed,
// and 0 or any other value adds no condition. In the tests, filter 5 with "  " trims to an empty
// list and shows everything, and the list ".mp3,wav" shows the registered "MP3".
bool FileTypeVisible(const TTreeData_FA& d, int filter, const std::vector<std::wstring>& optionFilters,
                     const std::wstring& search) {
    if (filter >= 1 && filter <= 5) {
        const std::wstring text = static_cast<size_t>(filter - 1) < optionFilters.size() ? optionFilters[filter - 1] : L"";
        if (!assoc::FilterShows(assoc::ParseExtensionFilter(ToU16(Trim(text))), ToU16(d.Display_Endung))) return false;
    } else if (filter == 6) {
        if (!d.defekt) return false;
    } else if (filter == 7) {
        if (!TFileAssociator::is_Changed(d)) return false;
    }
    // The search is checked after the filter, against extension, description and command; in the
    // tests an empty search matches every record.
    return assoc::SearchMatches(ToU16(search), ToU16(d.Display_Endung), ToU16(d.Display_Format), ToU16(d.Command));
}

// ---- the picture ----------------------------------------------------------------------

TFAPicture::TFAPicture(ui::TWinControl* parent, std::wstring name, int x, int y, int size)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, size, size), size_(size) {}

// Tries the record's own icon file first, then the shell's icon for its extension, then the
// fallback stripe cell. description_ records which source was used, for text queries.
void TFAPicture::ShowRecord(const TTreeData_FA& d, int fallbackStripe) {
    icon_.reset(LoadSmallIcon(d.IconFile_File, d.IconFile_Index, L"", size_));
    if (icon_) {
        description_ = L"icon:" + d.IconFile_File + L"," + std::to_wstring(d.IconFile_Index);
    } else {
        icon_.reset(LoadSmallIcon(L"", -1, d.Key_Endung, size_));
        if (icon_) description_ = L"shell:" + d.Key_Endung;
    }
    if (!icon_) {
        ShowStripe(fallbackStripe);
        return;
    }
    Invalidate();
}

// Resetting icon_ makes Paint draw the stripe instead.
void TFAPicture::ShowStripe(int cell) {
    icon_.reset();
    const std::wstring description = L"stripe:" + std::to_wstring(cell);
    // The same cell is already loaded, so this only repaints.
    if (description == description_ && !stripe_.Empty()) {
        Invalidate();
        return;  // the same cell is shown already: the stripe is not read again
    }
    TStripeSkinner stripe;
    // If the main stripe cannot be loaded, stripe_ becomes an empty picture and Paint draws only
    // the background.
    stripe_ = LoadMainStripe(stripe) ? ui::PictureFromSkinImage(stripe.GetOnePngImage(size_, cell, false, 1.0f)) : ui::TPicture{};
    description_ = description;
    Invalidate();
}

// An icon is drawn in preference to the stripe; ShowRecord can keep an old stripe_ while it sets
// an icon, so this order matters.
void TFAPicture::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    PaintBackground(dc, rc);
    if (icon_) ::DrawIconEx(dc, 0, 0, icon_.get(), size_, size_, 0, nullptr, DI_NORMAL);
    else if (!stripe_.Empty()) stripe_.Draw(dc, 0, 0, size_, size_);
}

bool TFAPicture::AnswerQuery(ui::Query q, std::wstring& answer) {
    if (q != ui::Query::Text) return TWinControl::AnswerQuery(q, answer);
    answer = description_;
    return true;
}

// ---- the edit dialog ------------------------------------------------------------------

TForm_FA_Edit::TForm_FA_Edit(const TTreeData_FA& d)
    : TDialogForm(L"TForm_FA_Edit", L"Form_FA_Edit", 560, 250),
      extension_(Add<ui::TLabel>(L"Label_Endung", 0, 72, 16, 470, 20, d.Key_Endung)),
      description_(Add<ui::TLabel>(L"Label_Format", 0, 72, 40, 470, 20, d.Display_Format)),
      picture_(Add<TFAPicture>(L"Image_Icon", 16, 16, 48)),
      command_edit_((Add<ui::TLabel>(L"Label_Command", 1, 16, 78, 500, 18, L"Wird geöffnet mit:"),
                     Add<ui::TEdit>(L"Edit_Command", 0, 16, 98, 486, d.Command))),
      command_browse_(Add<ui::TBrioButton>(L"BrioButton_BrowseCommand", 1, 508, 96, L"..")),
      icon_edit_((Add<ui::TLabel>(L"Label_IconFile", 1, 16, 130, 500, 18, L"Symbol:"),
                  Add<ui::TEdit>(L"Edit_IconFile", 0, 16, 150, 486, d.IconFile_FullString))),
      icon_browse_(Add<ui::TBrioButton>(L"BrioButton_BrowseIcon", 1, 508, 148, L"..")),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 340, 200, L"OK")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 440, 200, L"Abbrechen")),
      command_(d.Command),
      icon_(d.IconFile_FullString) {
    SetCaption(L"Dateiformat bearbeiten");
    // AutoWidth is turned off so that the fixed 36×26 bounds below are kept.
    command_browse_.AutoWidth = icon_browse_.AutoWidth = false;
    command_browse_.SetBounds(508, 96, 36, 26);
    icon_browse_.SetBounds(508, 148, 36, 26);
    // Shows the record's icon, or the warning stripe for a broken record and the question stripe
    // otherwise.
    picture_.ShowRecord(d, d.defekt ? stripe::Warning : stripe::Question);
    // OK copies both edit texts into command_ and icon_ so they are kept after the dialog closes,
    // then closes with 1, the only result Edit accepts; Cancel closes with 2 and leaves the values
    // taken from the record.
    ok_.OnClick = [this](ui::TWinControl&) {
        command_ = command_edit_.Text();
        icon_ = icon_edit_.Text();
        Close(1);
    };
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    command_browse_.OnClick = [this](ui::TWinControl&) { BrowseProgram(); };
    icon_browse_.OnClick = [this](ui::TWinControl&) { BrowseIcon(); };
    AddTabStop(ok_);
    AddTabStop(cancel_);
    // Translation runs last, once every named control exists.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
}

// A cancelled file picker leaves the command text unchanged; otherwise the text becomes the
// command that assoc::CommandForProgram builds for the chosen program.
void TForm_FA_Edit::BrowseProgram() {
    std::wstring file;
    if (ui::AskOpenFile(Handle(), L"Executeable Files", L"*.exe", L"", file))
        command_edit_.SetText(FromU16(assoc::CommandForProgram(ToU16(file))));
}

void TForm_FA_Edit::BrowseIcon() {
    // Where the picker starts: the current icon when its file exists, else the command's program,
    // else the shell's own icons.
    const assoc::IconLocation current = assoc::SplitIconLocation(ToU16(ExpandEnvironment(icon_edit_.Text())));
    std::wstring file = FromU16(current.file);
    int index = current.index;
    if (file.empty() || !FileExists(file)) {
        index = 0;
        file = TFileAssociator::ProgramOfCommand(command_edit_.Text());
        if (file.empty() || !FileExists(file)) file = L"shell32.dll";
    }
    // PickIconDlg edits the path in place, so it gets a writable buffer of MAX_PATH*2 characters;
    // the copy is cut short so a terminating zero always remains.
    std::vector<wchar_t> buffer(MAX_PATH * 2, 0);
    std::copy_n(file.begin(), std::min(file.size(), buffer.size() - 1), buffer.begin());
    // Cancelling the picker changes nothing.
    if (!::PickIconDlg(Handle(), buffer.data(), static_cast<UINT>(buffer.size()), &index)) return;
    const std::wstring chosen(buffer.data());
    // The edit field gets the chosen path as returned together with its index; the preview expands
    // environment variables so that ShowRecord can load the file.
    icon_edit_.SetText(FromU16(assoc::IconLocationText(ToU16(chosen), index)));
    TTreeData_FA shown;
    shown.IconFile_File = ExpandEnvironment(chosen);
    shown.IconFile_Index = index;
    picture_.ShowRecord(shown, stripe::Question);
}

// ---- the list -------------------------------------------------------------------------

// The list with the page's keys: typed characters select by extension, a double click edits.
class TForm_FA::Tree : public ui::TTreeList {
public:
    Tree(ui::TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h)
        : TTreeList(parent, std::move(name), tag, x, y, w, h) {}
    std::function<void(wchar_t)> OnKeyPress;
    std::function<void()> OnDblClick;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // Asking for arrows and characters stops the dialog manager from taking those keys, so
        // WM_CHAR reaches the branch below.
        if (msg == WM_GETDLGCODE) return DLGC_WANTARROWS | DLGC_WANTCHARS;
        // Characters go to OnKeyPress and double clicks to OnDblClick, and neither reaches the
        // base class while a handler is set; every other message goes to the base class.
        if (msg == WM_CHAR && OnKeyPress) {
            OnKeyPress(static_cast<wchar_t>(wp));
            return 0;
        }
        if (msg == WM_LBUTTONDBLCLK && OnDblClick) {
            OnDblClick();
            return 0;
        }
        return TTreeList::HandleMessage(msg, wp, lp);
    }
};

// ---- the page -------------------------------------------------------------------------

TForm_FA::TForm_FA(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_FA", 800, 600),
      engine_(Is64BitWindows),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 8, kButtonTop, L"Neu einlesen")),
      apply_(Add<ui::TBrioButton>(L"BrioButton_Apply", 1, 130, kButtonTop, L"Änderungen anwenden")),
      reverse_(Add<ui::TBrioButton>(L"BrioButton_Reverse", 1, 300, kButtonTop, L"Änderung zurücknehmen")),
      edit_(Add<ui::TBrioButton>(L"BrioButton_Edit", 1, 480, kButtonTop, L"Bearbeiten")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_Delete", 1, 580, kButtonTop, L"Entfernen")),
      options_(Add<ui::TBrioButton>(L"BrioButton_Options", 1, 680, kButtonTop, L"Optionen")),
      mainMenu_(Add<ui::TBrioButton>(L"BrioButton_MainMenu", 0, 0, 0, L"")),
      filterLabel_(Add<ui::TLabel>(L"Label_Filter", 1, 8, kFilterTop + 3, 150, 18, L"Dateiformate anzeigen:")),
      filter_(Add<ui::TComboBox>(L"ComboBoxEx_Filter", 0, 160, kFilterTop, 220)),
      search_(Add<ui::TEdit>(L"CurvyEdit_Filter", 0, 390, kFilterTop, 200)),
      total_(Add<ui::TLabel>(L"Label_FA_Total", 1, 0, 0, 200, 18, L"Formate gesamt:")),
      broken_(Add<ui::TLabel>(L"Label_FA_Defekt", 1, 0, 0, 200, 18, L"Formate defekt:")),
      changes_(Add<ui::TLabel>(L"Label_FA_Changes", 1, 0, 0, 200, 18, L"Änderungen:")),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 0, 0, 200, 200, L"")),
      picture_(Add<TFAPicture>(L"Image_Status", 0, 0, 48)),
      userChoice_(Add<ui::TLabel>(L"Label_FA_UserChoice", 1, 0, 0, 200, 100,
                                  L"Ihre eigene Wahl in den Windows-Einstellungen (Standard-Apps) bestimmt, mit welchem "
                                  L"Programm ein Dateityp geöffnet wird; seit Windows 8 können Programme sie nicht ändern. "
                                  L"Bitte wählen Sie dort das Programm für:")),
      tree_(Add<Tree>(L"VirtualDrawTree_FA", 1, 8, kListTop, 560, 400)) {
    tree_.CheckBoxes = false;
    tree_.MultiSelect = true;
    tree_.SortColumn = 0;
    tree_.Columns = {{L"Datei-Endung", 120}, {L"Format-Beschreibung", 300}, {L"Wird geöffnet mit", 348}};
    // DrawCell uses this same callback for its text, so the columns shown and the sort columns
    // match.
    tree_.OnGetText = [](ui::TTreeNode& n, int column) -> std::wstring {
        const TTreeData_FA& d = RecordOf(n);
        switch (column) {
            case 0: return d.Display_Endung;
            case 1: return d.Display_Format;
            default: return d.Command;
        }
    };
    tree_.OnDrawNode = [this](HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected) {
        DrawCell(dc, n, column, cell, selected);
    };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareRecords(RecordOf(a), RecordOf(b), column);
    };
    // The note (for example, the backup error) is cleared only by selection changes the user
    // makes, not by those that happen while Refresh or ApplyFilter rebuild the tree with filling_
    // set.
    tree_.OnChange = [this](ui::TTreeNode*) {
        if (!filling_) note_.clear();
        SelectionChanged();
    };
    // tree_ is created through Add<Tree>, which is what makes this downcast to reach the key and
    // double-click hooks valid.
    auto& tree = static_cast<Tree&>(tree_);
    tree.OnKeyPress = [this](wchar_t c) { TypeAhead(c); };
    // Edit is enabled only when exactly one record that is not marked for removal is selected.
    tree.OnDblClick = [this] {
        if (edit_.Enabled()) Edit();
    };

    // The order of the items sets the indices that FileTypeVisible expects: 0 all, 1 to 5 the
    // Options lists, 6 broken, 7 changed.
    filter_.SetItems({Msg(MessageId::MESSAGE_FA_FILTER_ALL), Msg(MessageId::MESSAGE_FA_FILTER_PICTURES),
                      Msg(MessageId::MESSAGE_FA_FILTER_VIDEO), Msg(MessageId::MESSAGE_FA_FILTER_AUDIO),
                      Msg(MessageId::MESSAGE_FA_FILTER_DOCS), Msg(MessageId::MESSAGE_FA_FILTER_USER),
                      Msg(MessageId::MESSAGE_FA_FILTER_DEFEKTE), Msg(MessageId::MESSAGE_FA_FILTER_CHANGED)});
    filter_.SetItemIndex(0);
    filter_.OnChange = [this](ui::TComboBox&) { ApplyFilter(); };
    search_.OnChange = [this](ui::TEdit&) { ApplyFilter(); };
    refresh_.OnClick = [this](ui::TWinControl&) { Refresh(); };
    apply_.OnClick = [this](ui::TWinControl&) { Apply(); };
    reverse_.OnClick = [this](ui::TWinControl&) { Reverse(); };
    edit_.OnClick = [this](ui::TWinControl&) { Edit(); };
    delete_.OnClick = [this](ui::TWinControl&) { Delete(); };
    options_.OnClick = [this](ui::TWinControl&) { ui::OpenOptions(::GetAncestor(Handle(), GA_ROOT), L"TForm_FA"); };
    options_.SetVisible(ui::CanOpenOptions());
    mainMenu_.OnClick = [this](ui::TWinControl&) {
        if (ShowMainmenu) ShowMainmenu();
    };
    mainMenu_.SetVisible(false);
    userChoice_.SetVisible(false);

    // Apply reaches the user only through these callbacks, and it checks each one before use.
    AskYes = [](const std::wstring& html) { return AskYesOrNo(html, kAnswerYes) == kAnswerYes; };
    ShowError = [this](const std::wstring& text) {
        ::MessageBoxW(Handle(), text.c_str(), ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
    };
    ShowWarning = [](const std::wstring& html) { Show_Warning(html); };
    OpenSettings = [this](const std::wstring& address) { ShellOpen(Handle(), address, L""); };
    // The Options' extension lists filter the list anew when they change.
    settingsListener_ = AppSettings().Subscribe([this](const std::wstring& control) {
        // Before the first read has finished there are no records to filter, so the change is
        // ignored.
        if (StartsWithI(control, L"Edit_FA_Filter") && read_) ApplyFilter();
    });
    // Until a read has finished, the counters show their captions without numbers.
    SetCounters(true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FA_PLEASEWAIT));
    picture_.ShowStripe(stripe::PleaseWait);
}

// The job is cancelled and waited for before engine_, which it writes into, is destroyed; after
// that the cached icons are freed.
TForm_FA::~TForm_FA() {
    AppSettings().Unsubscribe(settingsListener_);
    readJob_.Cancel();
    if (readJob_.Running()) readJob_.Finish();
    ClearIcons();
}

void TForm_FA::PageShown() {
    ::SendMessageW(search_.Handle(), EM_SETCUEBANNER, TRUE,
                   reinterpret_cast<LPARAM>(Msg(MessageId::MESSAGE_SEARCHBOXES_EMPTYTEXT).c_str()));
    // The counters' captions as translated; the numbers follow them.
    counterCaptions_ = {total_.Caption(), broken_.Caption(), changes_.Caption()};
    Layout();
    // Each time the page is shown, the registry is read again.
    Refresh();
}

// After a resize the controls are laid out again, and the message still goes on to the base class.
LRESULT TForm_FA::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE) Layout();
    if (msg == WM_TIMER && wp == kTypeAheadTimer) {
        ::KillTimer(Handle(), kTypeAheadTimer);
        typed_.clear();
        return 0;
    }
    // Only job messages that carry the current job's cookie are handled; of those, only kJobDone
    // leads to ReadDone, and all of them are swallowed.
    if (msg == JobMessage() && lp == readJob_.Cookie()) {
        if (wp == kJobDone) ReadDone();
        return 0;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

// Visible buttons are placed left to right, so a hidden Options button leaves no gap. The list
// takes the width minus the right panel and at least 200; for a width of 800, listW = 800-200-24 =
// 576 and the info column starts at x = 596.
void TForm_FA::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    for (ui::TBrioButton* b : {&refresh_, &apply_, &reverse_, &edit_, &delete_, &options_}) {
        if (!b->Visible()) continue;
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        x += b->Width() + 8;
    }
    filterLabel_.SetBounds(8, kFilterTop + 3, 150, 18);
    filter_.SetBounds(160, kFilterTop, 220, 240);
    search_.SetBounds(390, kFilterTop, 200, 22);
    const int listW = std::max(200, w - kRightPanel - 24);
    tree_.SetBounds(8, kListTop, listW, std::max(60, h - kListTop - 8));
    const int rx = listW + 20, rw = kRightPanel;
    total_.SetBounds(rx, kListTop, rw, 18);
    broken_.SetBounds(rx, kListTop + 20, rw, 18);
    changes_.SetBounds(rx, kListTop + 40, rw, 18);
    picture_.SetBounds(rx, kListTop + 70, 48, 48);
    status_.SetBounds(rx, kListTop + 124, rw, 180);
    userChoice_.SetBounds(rx, kListTop + 310, rw, std::max(40, h - kListTop - 318));
}

void TForm_FA::SetCounters(bool empty) {
    // The captions are taken here if PageShown has not yet taken them, so the numbers are always
    // appended to the bare captions, as in "Formate gesamt: 312".
    if (counterCaptions_.empty()) counterCaptions_ = {total_.Caption(), broken_.Caption(), changes_.Caption()};
    if (empty) {
        total_.SetCaption(counterCaptions_[0]);
        broken_.SetCaption(counterCaptions_[1]);
        changes_.SetCaption(counterCaptions_[2]);
        return;
    }
    total_.SetCaption(counterCaptions_[0] + L" " + std::to_wstring(engine_.FTree.size()));
    broken_.SetCaption(counterCaptions_[1] + L" " + std::to_wstring(engine_.Defekt));
    changes_.SetCaption(counterCaptions_[2] + L" " + std::to_wstring(engine_.Changed));
}

void TForm_FA::Refresh() {
    // A second Refresh while a read is still running is ignored.
    if (readJob_.Running()) return;
    read_ = false;
    // filling_ is set around Clear so that the resulting OnChange keeps the note.
    filling_ = true;
    tree_.Clear();
    filling_ = false;
    ClearIcons();
    SetCounters(true);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_FA_PLEASEWAIT));
    picture_.ShowStripe(stripe::PleaseWait);
    // Every action is disabled during the read; ReadDone enables the filter, search and refresh
    // again, and SelectionChanged enables the rest according to the selection.
    for (ui::TWinControl* c :
         std::initializer_list<ui::TWinControl*>{&refresh_, &apply_, &reverse_, &edit_, &delete_, &filter_, &search_})
        c->SetEnabled(false);
    // The list is read by a job that the page cancels when it closes: switching to another
    // module meanwhile stays allowed.
    if (!readJob_.Start(Handle(), [this](IJobProgress& progress) { engine_.Read(&progress); })) {
        // When the job cannot start, the read runs at once on this thread and finishes in the same
        // call.
        engine_.Read();
        ReadDone();
    }
}

void TForm_FA::ReadDone() {
    if (readJob_.Running()) readJob_.Finish();
    read_ = true;
    // The records are ordered by the tree's sort column and direction, with a negative column
    // meaning column 0; a stable sort keeps the read order among equal keys.
    std::stable_sort(engine_.FTree.begin(), engine_.FTree.end(), [this](const TTreeData_FA& a, const TTreeData_FA& b) {
        const int c = CompareRecords(a, b, tree_.SortColumn < 0 ? 0 : tree_.SortColumn);
        return tree_.SortAscending ? c < 0 : c > 0;
    });
    filter_.SetEnabled(true);
    search_.SetEnabled(true);
    refresh_.SetEnabled(true);
    ApplyFilter();
}

void TForm_FA::ApplyFilter() {
    if (!read_) return;
    // No selected item (-1) counts as filter 0.
    const int filter = std::max(0, filter_.ItemIndex());
    std::vector<std::wstring> lists;
    // The Options lists are read anew on every call, so a changed setting takes effect at once.
    for (int i = 1; i <= 5; ++i) lists.push_back(AppSettings().Text(L"Edit_FA_Filter" + std::to_wstring(i)));
    const std::wstring search = Trim(search_.Text());
    // The selection survives where its records stay visible.
    std::vector<const TTreeData_FA*> selected;
    // Selected records are remembered by address; FTree is not resized here, so the addresses stay
    // valid across the rebuild.
    for (TTreeData_FA* d : Selected()) selected.push_back(d);
    filling_ = true;
    tree_.BeginUpdate();
    tree_.Clear();
    for (TTreeData_FA& d : engine_.FTree) {
        if (!FileTypeVisible(d, filter, lists, search)) continue;
        ui::TTreeNode* n = tree_.AddChild(nullptr, &d);
        n->Selected = std::find(selected.begin(), selected.end(), &d) != selected.end();
    }
    tree_.EndUpdate();
    filling_ = false;
    SelectionChanged();
}

// Only root nodes that are both selected and visible count.
std::vector<TTreeData_FA*> TForm_FA::Selected() const {
    std::vector<TTreeData_FA*> out;
    for (const auto& n : tree_.RootNodes())
        if (n->Selected && n->Visible) out.push_back(static_cast<TTreeData_FA*>(n->Data));
    return out;
}

void TForm_FA::SelectionChanged() {
    if (!read_) return;
    SetCounters(false);
    // Apply is enabled whenever the engine counts any change, whatever is selected.
    apply_.SetEnabled(engine_.Changed != 0);
    const std::vector<TTreeData_FA*> chosen = Selected();
    if (chosen.empty()) {
        reverse_.SetEnabled(false);
        edit_.SetEnabled(false);
        delete_.SetEnabled(false);
        status_.SetHtmlText(note_.empty() ? Msg(MessageId::MESSAGEHTML_FA_PLEASESELECT) : note_);
        picture_.ShowStripe(stripe::Question);
        return;
    }
    // With several records selected, they can be removed or reverted but not edited.
    if (chosen.size() > 1) {
        edit_.SetEnabled(false);
        delete_.SetEnabled(true);
        reverse_.SetEnabled(true);
        status_.SetHtmlText(MsgFormat(MessageId::MESSAGEHTML_FA_MULTISELECT, {std::to_wstring(chosen.size())}));
        picture_.ShowStripe(stripe::Question);
        return;
    }
    const TTreeData_FA& d = *chosen.front();
    // A record marked for removal can still be reverted, but it cannot be edited or removed again.
    edit_.SetEnabled(!d.RemoveThis);
    delete_.SetEnabled(!d.RemoveThis);
    const bool changed = TFileAssociator::is_Changed(d);
    reverse_.SetEnabled(changed);
    picture_.ShowRecord(d, d.defekt ? stripe::Warning : stripe::Question);
    std::wstring text;
    if (d.RemoveThis) {
        text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_REMOVE_HX15);
    } else if (changed) {
        text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_CHANGED_HX15);
    } else {
        // info names the extension and the file name of its program, and is empty when no program
        // is known.
        const std::wstring info = d.Command_ForIcon.empty()
                                      ? std::wstring()
                                      : MsgFormat(MessageId::MESSAGEHTML_FA_SELECTEDINFO,
                                                  {L"." + d.Display_Endung, FileNameOf(d.Command_ForIcon)});
        // Not broken with a command gives "OK"; not broken without a command gives the placeholder
        // (as for a type named only through OpenWithProgIDs); broken with neither command nor
        // description gives "no data"; any other broken record gives "program missing".
        if (!d.defekt) {
            if (!d.Command.empty()) text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_OK) + L"<br>" + info;
            else text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_PLACEHOLDER);
        } else if (d.Command.empty() && d.Display_Format.empty()) {
            text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_NODATA) + L"<br>" + info;
        } else {
            text = Msg(MessageId::MESSAGEHTML_FA_SELECTEDINFO_MISSINGEXE) + L"<br>" + info;
        }
    }
    // The extension heads the text, with its description.
    std::wstring head = L"<b>" + HtmlEscape(d.Key_Endung) + L"</b>";
    if (!d.Display_Format.empty()) head += L"<br>" + HtmlEscape(d.Display_Format);
    text = head + L"<br><br>" + text;
    // A pending note, such as the backup error, stays above the details.
    if (!note_.empty()) text = note_ + L"<br><br>" + text;
    status_.SetHtmlText(text);
}

void TForm_FA::Delete() {
    if (!read_) return;
    // The marks are set directly on the records, so RecountChanged must update the engine's
    // Changed count afterwards.
    for (TTreeData_FA* d : Selected()) d->RemoveThis = true;
    engine_.RecountChanged();
    tree_.Invalidate();
    SelectionChanged();
}

void TForm_FA::Reverse() {
    if (!read_) return;
    // The engine's Reverse puts each selected record back to what was read.
    for (TTreeData_FA* d : Selected()) engine_.Reverse(*d);
    tree_.Invalidate();
    SelectionChanged();
}

void TForm_FA::Edit() {
    const std::vector<TTreeData_FA*> chosen = Selected();
    if (!read_ || chosen.size() != 1 || chosen.front()->RemoveThis) return;
    TTreeData_FA& d = *chosen.front();
    TForm_FA_Edit dialog(d);
    if (dialog.ShowModal(Handle()) != 1) return;
    // Both texts unchanged (case ignored) is no edit.
    if (EqualsI(dialog.Command(), d.Command) && EqualsI(dialog.IconLocation(), d.IconFile_FullString)) return;
    engine_.SetEdited(d, dialog.Command(), dialog.IconLocation());
    // The cached icons for columns 0 and 2 are keyed by the column digit plus the extension;
    // dropping them makes DrawCell load icons from the edited values.
    for (const std::wstring& key : {L"0" + d.Key_Endung, L"2" + d.Key_Endung}) {
        auto it = icons_.find(key);
        if (it == icons_.end()) continue;
        if (it->second) ::DestroyIcon(it->second);
        icons_.erase(it);
    }
    tree_.Invalidate();
    SelectionChanged();
}

void TForm_FA::Apply() {
    // Nothing happens without counted changes or without a yes to the confirmation.
    if (!read_ || engine_.Changed <= 0) return;
    if (!AskYes || !AskYes(MsgFormat(MessageId::MESSAGE_FA_SURETOAPPLY, {std::to_wstring(engine_.Changed)}))) return;
    // Switching modules is disabled while the engine writes and enabled again afterwards.
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    const TFileAssociatorApply r = engine_.Apply(ProgramFolder + L"\\Backups");
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
    // Without a backup set the engine writes nothing (the tests check this); the records keep
    // their edits, and the note stays until the user changes the selection.
    if (!r.backupCreated) {
        note_ = ReplaceAll(HtmlEscape(kBackupError), L"\r\n", L"<br>");
        SelectionChanged();
        if (ShowError) ShowError(kBackupError);
        return;
    }
    if (r.failures > 0 && ShowWarning)
        ShowWarning(MsgFormat(MessageId::MESSAGEHTML_FA_UNABLE_TO_WRITE, {std::to_wstring(r.failures)}));
    note_.clear();
    // The label is shown only when the user's own choice overrides written associations, with
    // those extensions appended.
    userChoice_.SetVisible(!r.overriddenByUser.empty());
    if (!r.overriddenByUser.empty()) {
        std::wstring list;
        for (const auto& e : r.overriddenByUser) list += (list.empty() ? L"" : L", ") + e;
        // The label keeps its translated text; the extensions follow it.
        if (userChoiceCaption_.empty()) userChoiceCaption_ = userChoice_.Caption();
        userChoice_.SetCaption(userChoiceCaption_ + L" " + list);
        // The settings page exists since Windows 8, where only the user may make that choice.
        if (IsWindows8OrLater && OpenSettings) OpenSettings(kDefaultAppsSettings);
    }
    // Reading again shows what the registry now holds and drops the edits that were applied.
    Refresh();
}

void TForm_FA::TypeAhead(wchar_t c) {
    // Only characters accepted by TypeAheadKey and none below a space are used. The timer restarts
    // on each key, so "j" then "p" within a second searches for "jp"; the first visible row whose
    // extension matches is selected alone and scrolled into view.
    if (!read_ || !assoc::TypeAheadKey(static_cast<char16_t>(c)) || c < L' ') return;
    ::KillTimer(Handle(), kTypeAheadTimer);
    typed_ += c;
    for (size_t i = 0; i < tree_.VisibleRowCount(); ++i) {
        ui::TTreeNode* n = tree_.RowNode(i);
        if (n && assoc::TypeAheadMatches(ToU16(typed_), ToU16(RecordOf(*n).Display_Endung))) {
            tree_.SelectOnly(n);
            tree_.ScrollIntoView(n);
            break;
        }
    }
    ::SetTimer(Handle(), kTypeAheadTimer, kTypeAheadResetMs, nullptr);
}

// Every cached handle is destroyed before the map is emptied, so no icon is leaked.
void TForm_FA::ClearIcons() {
    for (auto& [key, icon] : icons_)
        if (icon) ::DestroyIcon(icon);
    icons_.clear();
}

// Loads an icon on the first request for a key and reuses it afterwards; a null result is cached
// too, so a failed load is not retried until ClearIcons or Edit drops the key. key.substr(1) drops
// the column digit, which leaves the extension, such as ".jpg".
HICON TForm_FA::SmallIcon(const std::wstring& key, const std::wstring& file, int index, bool shellForExtension) {
    auto it = icons_.find(key);
    if (it == icons_.end())
        it = icons_.emplace(key, LoadSmallIcon(file, index, shellForExtension ? key.substr(1) : L"", 16)).first;
    return it->second;
}

void TForm_FA::DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected) {
    const TTreeData_FA& d = RecordOf(node);
    const auto& theme = ui::CurrentTheme();
    ::SetBkMode(dc, TRANSPARENT);
    // Broken in red, changed in bold.
    ::SetTextColor(dc, d.defekt ? (selected ? RGB(255, 190, 190) : RGB(220, 0, 0)) : selected ? theme.selectionText : theme.windowText);
    HFONT old = nullptr;
    UniqueGdiObject bold;
    // Changed records are drawn in a bold copy of the current font, also struck out when marked
    // for removal. The old font is selected back before bold is deleted at the end of the
    // function.
    if (TFileAssociator::is_Changed(d)) {
        LOGFONTW lf{};
        if (::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf)) {
            lf.lfWeight = FW_BOLD;
            if (d.RemoveThis) lf.lfStrikeOut = TRUE;
            bold.reset(::CreateFontIndirectW(&lf));
            if (bold) old = static_cast<HFONT>(::SelectObject(dc, bold.get()));
        }
    }
    int left = cell.left + 4;
    // Centres the 16-pixel icon vertically in the cell.
    const int iconY = cell.top + (cell.bottom - cell.top - 16) / 2;
    if (column == 0) {
        if (HICON icon = SmallIcon(L"0" + d.Key_Endung, d.IconFile_File, d.IconFile_Index, true))
            ::DrawIconEx(dc, left, iconY, icon, 16, 16, 0, nullptr, DI_NORMAL);
        // Column 0 always reserves 20 pixels, so the extensions line up even without an icon;
        // column 2 moves its text only when an icon was drawn.
        left += 20;
    } else if (column == 2 && !d.Command_ForIcon.empty()) {
        if (HICON icon = SmallIcon(L"2" + d.Key_Endung, d.Command_ForIcon, 0, false)) {
            ::DrawIconEx(dc, left, iconY, icon, 16, 16, 0, nullptr, DI_NORMAL);
            left += 20;
        }
    }
    // The text is the same as OnGetText gives, cut with an ellipsis when too wide; DT_NOPREFIX
    // draws '&' as it is.
    const std::wstring s = tree_.OnGetText(node, column);
    RECT r{left, cell.top, cell.right - 4, cell.bottom};
    ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (old) ::SelectObject(dc, old);
}

}  // namespace pv
