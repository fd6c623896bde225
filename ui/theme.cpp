/*
 * Builds the default theme from system colours plus fixed row colours, keeps one process-wide
 * current theme, and caches a brush for each colour requested.
 */
#include "ui/theme.h"

#include <map>

#include "foundation/handles.h"

namespace pv::ui {

Theme SystemTheme() {
    return Theme{::GetSysColor(COLOR_BTNFACE),   ::GetSysColor(COLOR_BTNTEXT),       ::GetSysColor(COLOR_WINDOW),
                 ::GetSysColor(COLOR_WINDOWTEXT), ::GetSysColor(COLOR_HIGHLIGHT),    ::GetSysColor(COLOR_HIGHLIGHTTEXT),
                 ::GetSysColor(COLOR_BTNFACE),   ::GetSysColor(COLOR_BTNTEXT),       RGB(128, 128, 128),
                 RGB(0, 0, 0xC0),
                 // The light design's own colours for what the pages draw themselves.
                 RGB(0, 0, 0),                   RGB(0x40, 0x40, 0x40),              RGB(255, 0, 0),
                 RGB(0xFF, 0xF6, 0xE6),          RGB(0xFF, 0xB8, 0x3C),              RGB(32, 32, 32)};
}

namespace {
// The function-local static is first set to the system theme on first use; SetTheme overwrites it
// in place, so references from CurrentTheme see the new colours.
Theme& Current() {
    static Theme theme = SystemTheme();
    return theme;
}
}  // namespace

const Theme& CurrentTheme() { return Current(); }
void SetTheme(const Theme& theme) { Current() = theme; }

// A brush is created on the first request for a colour and then owned by the map. Callers receive
// a borrowed handle and must not delete it.
HBRUSH ThemeBrush(COLORREF color) {
    static std::map<COLORREF, UniqueGdiObject> brushes;
    auto it = brushes.find(color);
    if (it == brushes.end()) it = brushes.emplace(color, UniqueGdiObject(::CreateSolidBrush(color))).first;
    return static_cast<HBRUSH>(it->second.get());
}

}  // namespace pv::ui
