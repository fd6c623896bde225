// The Install page: a setup file dropped on the window or chosen in the file dialog is started
// under the logger, so that the installation is recorded.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/animated_picture.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"

namespace pv {

// Starts the logger on the setup: "<ProgramFolder>\PVFREELog.exe" "<file>" through the shell
// (another logger program when given). False (with the reason shown) when it could not be
// started.
bool Do_Installation(HWND owner, const std::wstring& file, const std::wstring& logger = L"");

class TForm_PV7Install : public TModulePage {
public:
    explicit TForm_PV7Install(ui::TWinControl* parent);
    ~TForm_PV7Install() override;
    void PageShown() override;

    // Files dropped on the page or the main window: after one question that names them, each
    // file (folders are left out) is started under the logger.
    void FilesDropped(const std::vector<std::wstring>& paths);
    // "Durchsuchen": the file dialog, then the logger.
    void BrioButton_BrowseClick();

    // What the page asks of its surroundings; the system's by default.
    std::function<bool(const std::wstring& file)> StartLogger;
    std::function<bool(const std::wstring& folder, std::wstring& file)> AskSetupFile;
    std::function<bool(const std::wstring& html)> Confirm;

    std::wstring FLastAddedFolder;
    std::wstring LoggerProgram;  // empty: the program folder's PVFREELog.exe

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    static LRESULT CALLBACK MainWindowProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);

    ui::THTMLabel& header_;
    ui::TPanel& panel_;
    TAnimatedPicture& picture_;
    ui::THTMLabel& dropText_;
    ui::TBrioButton& browse_;
    ui::TLabel& confirmText_;  // the question before dropped files start, translated with the page
    HWND mainWindow_ = nullptr;
};

}  // namespace pv
