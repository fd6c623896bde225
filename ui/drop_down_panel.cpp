/*
 * Places a drop-down panel just below a button, kept inside its parent, and draws a one-pixel
 * frame in the button's border colour over the panel's normal painting.
 */
#include "ui/drop_down_panel.h"

#include <algorithm>

#include "foundation/handles.h"
#include "ui/theme.h"

namespace pv::ui {

TDropDownPanel::TDropDownPanel(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TPanel(parent, std::move(name), 0, x, y, w, h, CLR_INVALID) {}

void TDropDownPanel::ShowBelow(const TBrioButton& button) {
    FrameColor = button.BorderColor;  // the skin's colour by now
    int x = button.Left();
    const int room = Parent() ? Parent()->Width() : x + Width() + 4;
    // Example: with a parent 300 wide, a panel 120 wide and a button at 250, 370 exceeds 296, so x
    // becomes 176. Without a parent, room is chosen so that this never triggers.
    if (x + Width() > room - 4) x = std::max(4, room - 4 - Width());
    SetBounds(x, button.Top() + button.Height() + 2, Width(), Height());
    SetVisible(true);
    if (Handle()) ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void TDropDownPanel::Paint(HDC dc) {
    TPanel::Paint(dc);
    RECT rc{0, 0, Width(), Height()};
    UniqueGdiObject brush(::CreateSolidBrush(FrameColor));
    ::FrameRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}

}  // namespace pv::ui
