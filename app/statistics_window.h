// The Statistics window of the Help menu: what the suite has done on this machine so far.
#pragma once
#include <windows.h>

#include "ui/controls.h"
#include "ui/htmllabel.h"

namespace pv {

class TForm_Stats : public ui::TForm {
public:
    TForm_Stats();
    // Fills the texts from the counters (after the catalogue is loaded).
    void Refresh();

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_DLGMODALFRAME; }

private:
    ui::TLabel& version_;
    ui::THTMLabel& text_;
    ui::TBrioButton& ok_;
    std::wstring versionDesign_;
};

// Shows the Statistics window modally over owner.
void ShowStatistics(HWND owner);

}  // namespace pv
