// The colours every window of the suite paints with. They start as the system's colours and
// come from the active skin once it is applied.
#pragma once
#include <windows.h>

namespace pv::ui {

struct Theme {
    COLORREF face;           // page and dialog background
    COLORREF text;           // text on the face
    COLORREF window;         // lists and edits
    COLORREF windowText;
    COLORREF selection;      // selected rows
    COLORREF selectionText;
    COLORREF header;         // list headers and inactive tabs
    COLORREF headerText;
    COLORREF disabledText;
    COLORREF link;           // link buttons and links in HTML texts
    // Rows the Programs list draws itself: the name and the cells, the second line under the name,
    // a broken entry's name, and a selected row's fill and frame lines.
    COLORREF rowText;
    COLORREF rowTextSecondLine;
    COLORREF rowTextDefective;
    COLORREF rowSelection;
    COLORREF rowSelectionLine;
    COLORREF tileText;       // captions of the tiles on the tools page
};

Theme SystemTheme();
const Theme& CurrentTheme();
void SetTheme(const Theme& theme);
// A solid brush of the colour, kept for the life of the process (a few theme colours only).
HBRUSH ThemeBrush(COLORREF color);

}  // namespace pv::ui
