// The About window of the Help menu: the program's name, version and notices.
#pragma once
#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/htmllabel.h"

namespace pv {

class TForm_About : public ui::TForm {
public:
    TForm_About();
    // Fills the version line (after the window is translated).
    void Refresh();

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_DLGMODALFRAME; }

private:
    ui::TLabel& version_;
    std::wstring versionDesign_;
};

// Shows the About window modally over owner; caption is the menu entry's caption without "&".
void ShowAbout(HWND owner, const std::wstring& caption);

}  // namespace pv
