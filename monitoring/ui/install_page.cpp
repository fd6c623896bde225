/*
 * Runs the Install page: the constructor builds a header, a white drop panel with an animated
 * picture, hint text and a browse button, plus a hidden label that only carries the confirmation
 * question, and sets default hooks for starting the logger, asking for a file and confirming.
 * PageShown lays out the page, lets it accept dropped files and subclasses the top-level window so
 * drops there reach FilesDropped too; the destructor undoes both. Dropped files pass one
 * confirmation before each is started, while a browsed file starts without one and its folder is
 * remembered for the next dialog.
 */
#include "monitoring/ui/install_page.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "foundation/settings_store.h"
#include "ui/animated_picture.h"
#include "ui/dialogs.h"
#include "ui/dropped_files.h"
#include "ui/file_dialogs.h"

namespace pv {

namespace {

// The same id goes to SetWindowSubclass and RemoveWindowSubclass; the removal only finds the hook
// when both match.
constexpr UINT_PTR kMainWindowHook = 0x50564931;  // "PVI1"
constexpr int kPanelW = 360, kPanelH = 250;

}  // namespace

bool Do_Installation(HWND owner, const std::wstring& file, const std::wstring& loggerProgram) {
    // An empty loggerProgram falls back to PVFREELog.exe in ProgramFolder.
    const std::wstring logger = loggerProgram.empty() ? ProgramFolder + L"\\PVFREELog.exe" : loggerProgram;
    DebugLine(L"(Install) PVFREELog.exe \"" + file + L"\"");
    std::wstring error;
    bool cancelled = false;
    // The file is quoted so a path with spaces arrives as one argument. A cancelled start returns
    // false without a message; any other failure shows the logger path and the error, both
    // HTML-escaped because the message text carries <br> markup.
    if (ShellOpen(owner, logger, L"\"" + file + L"\"", &error, &cancelled)) return true;
    if (!cancelled) Show_Error(L"Error:<br>" + HtmlEscape(logger) + L"<br>" + HtmlEscape(error));
    return false;
}

TForm_PV7Install::TForm_PV7Install(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_PV7Install", 854, 696),
      header_(Add<ui::THTMLabel>(L"HTMLabel_Header", 0, 40, 60, 774, 80,
                                 L"<p align=\"center\"><fontsize=\"16\">Wir protokollieren Ihre Installation, damit Sie "
                                 L"später ohne Rückstände deinstalliert werden kann.</fontsize></p>")),
      panel_(Add<ui::TPanel>(L"Panel_Drop", 0, 247, 200, kPanelW, kPanelH, RGB(255, 255, 255))),
      picture_(panel_.Add<TAnimatedPicture>(L"Image_DropHere", 0, 20, 12, kPanelW - 40, 130)),
      dropText_(panel_.Add<ui::THTMLabel>(L"HTMLabel_DropHere", 0, 20, 148, kPanelW - 40, 44,
                                          L"<p align=\"center\">Installationsdatei hier reinziehen<br>oder</p>")),
      browse_(panel_.Add<ui::TBrioButton>(L"BrioButton_Browse", 1, (kPanelW - 120) / 2, 200, L"Durchsuchen")),
      confirmText_(Add<ui::TLabel>(L"Label_ConfirmDrop", 1, 0, 0, 10, 10,
                                   L"Soll die Installation dieser Datei jetzt protokolliert werden?")) {
    // Never shown: its caption is only read into the confirmation question, so the question is
    // translated along with the page.
    confirmText_.SetVisible(false);
    picture_.LoadSkin(L"DropHere.gif");
    picture_.SetAnimate(AppSettings().Checked(L"CheckBox_Other_Anims"));
    dropText_.Background = panel_.Color;
    dropText_.ThemeTextColor = false;
    // These defaults capture this; callers may replace the std::function members after
    // construction, and none of them may outlive the page.
    browse_.OnClick = [this](ui::TWinControl&) { BrioButton_BrowseClick(); };
    StartLogger = [this](const std::wstring& file) { return Do_Installation(Handle(), file, LoggerProgram); };
    AskSetupFile = [this](const std::wstring& folder, std::wstring& file) {
        return ui::AskOpenFile(Handle(), Msg(MessageId::MESSAGE_PV8_INSTALL_OPENFILESDIALOG_TYPES), L"*.EXE;*.MSI", folder,
                               file);
    };
    Confirm = [](const std::wstring& html) { return AskYesOrNo(html, kAnswerNo) == kAnswerYes; };
}

// The main window's hook is removed only when PageShown installed it; both windows then stop
// accepting drops.
TForm_PV7Install::~TForm_PV7Install() {
    if (mainWindow_) {
        ui::AcceptDroppedFiles(mainWindow_, false);
        ::RemoveWindowSubclass(mainWindow_, MainWindowProc, kMainWindowHook);
    }
    if (Handle()) ui::AcceptDroppedFiles(Handle(), false);
}

void TForm_PV7Install::PageShown() {
    Layout();
    ui::AcceptDroppedFiles(Handle(), true);
    // Files dropped anywhere on the main window count as dropped on the page.
    HWND root = ::GetAncestor(Handle(), GA_ROOT);
    // Only a distinct top-level window is hooked, and mainWindow_ is set only when subclassing
    // succeeds. If PageShown runs again, SetWindowSubclass with the same procedure and id updates
    // the existing hook instead of adding a second one.
    if (root && root != Handle() && ::SetWindowSubclass(root, MainWindowProc, kMainWindowHook,
                                                        reinterpret_cast<DWORD_PTR>(this))) {
        mainWindow_ = root;
        ui::AcceptDroppedFiles(root, true);
    }
}

LRESULT CALLBACK TForm_PV7Install::MainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR self) {
    // self is the page pointer stored at subclassing; the drop is handled here and not passed on
    // to the main window's own procedure.
    if (msg == WM_DROPFILES) {
        reinterpret_cast<TForm_PV7Install*>(self)->FilesDropped(ui::TakeDroppedFiles(reinterpret_cast<HDROP>(wp)));
        return 0;
    }
    return ::DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT TForm_PV7Install::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE: {
            // The base handles the size first so that Width and Height are current when Layout
            // runs.
            const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
            Layout();
            return r;
        }
        case WM_DROPFILES:
            FilesDropped(ui::TakeDroppedFiles(reinterpret_cast<HDROP>(wp)));
            return 0;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

void TForm_PV7Install::Layout() {
    const int W = Width(), H = Height();
    // The header sits 120 pixels above the centred panel but never above y=20; e.g. H=696 gives
    // 348-125-120=103, and W=854 gives width 774.
    header_.SetBounds(40, std::max(20, H / 2 - kPanelH / 2 - 120), std::max(200, W - 80), 80);
    // Centred panel; e.g. W=854, H=696 gives x=247, y=223, and y never goes above 110.
    panel_.SetBounds((W - kPanelW) / 2, std::max(110, (H - kPanelH) / 2), kPanelW, kPanelH);
    // Uses the button's actual width rather than the 120 assumed in the constructor.
    browse_.SetBounds((kPanelW - browse_.Width()) / 2, 200, browse_.Width(), browse_.Height());
}

void TForm_PV7Install::FilesDropped(const std::vector<std::wstring>& paths) {
    std::vector<std::wstring> files;
    for (const std::wstring& p : paths) {
        if (p.size() > MAX_PATH) continue;  // the shell hands no longer names to a drop
        const DWORD attributes = ::GetFileAttributesW(p.c_str());
        // Paths whose attributes cannot be read are kept; only paths known to be directories are
        // left out.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        files.push_back(p);
    }
    DebugLine(L"(Install) dropped: " + std::to_wstring(paths.size()) + L", files: " + std::to_wstring(files.size()));
    // When filtering leaves nothing, no question is asked.
    if (files.empty()) return;
    // The elevated program starts nothing that was merely dropped on it without the user's word.
    std::wstring html = HtmlEscape(confirmText_.Caption()) + L"<br>";
    for (const std::wstring& f : files) html += L"<br><b>" + HtmlEscape(f) + L"</b>";
    // A missing Confirm hook counts as No. Every file is then started in turn; StartLogger's
    // result is ignored, so one failed start does not stop the rest.
    if (!Confirm || !Confirm(html)) {
        DebugLine(L"(Install) dropped files not started");
        return;
    }
    for (const std::wstring& f : files)
        if (StartLogger) StartLogger(f);
}

void TForm_PV7Install::BrioButton_BrowseClick() {
    // COM is uninitialised only when this call succeeded (S_FALSE included), which keeps the calls
    // balanced; a failed call such as a different apartment mode is not undone.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::wstring file;
    const bool chosen = AskSetupFile && AskSetupFile(FLastAddedFolder, file);
    if (SUCCEEDED(com)) ::CoUninitialize();
    if (!chosen) return;
    // Keeps the folder with its trailing backslash, e.g. C:\Downloads\Setup.exe gives
    // C:\Downloads\; a name without a backslash leaves the previous folder in place.
    const size_t slash = file.rfind(L'\\');
    if (slash != std::wstring::npos) FLastAddedFolder = file.substr(0, slash + 1);
    if (StartLogger) StartLogger(file);
}

}  // namespace pv
