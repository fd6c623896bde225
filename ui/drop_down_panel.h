// A drop-down menu of a page: a panel of named link buttons or check boxes that opens below the
// button that shows it, framed in that button's colour, above the page's other controls.
#pragma once
#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/stdcontrols.h"

namespace pv::ui {

class TDropDownPanel : public TPanel {
public:
    // The page's colour (white in the light skin), which is also what check boxes on it paint
    // behind their text.
    TDropDownPanel(TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    // Opens below the button, moved left as far as needed to stay inside the parent.
    void ShowBelow(const TBrioButton& button);
    COLORREF FrameColor = RGB(0x80, 0x80, 0x80);

protected:
    void Paint(HDC dc) override;
};

}  // namespace pv::ui
