// The device context's font in bold for as long as the scope lives (a list row the community
// advises against, for instance); nothing changes when `bold` is false or no font can be made.
#pragma once
#include <windows.h>

#include "foundation/handles.h"

namespace pv::ui {

class TBoldFontScope {
public:
    TBoldFontScope(HDC dc, bool bold) : dc_(dc) {
        if (!bold) return;
        LOGFONTW lf{};
        if (!::GetObjectW(::GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf)) return;
        lf.lfWeight = FW_BOLD;
        font_.reset(::CreateFontIndirectW(&lf));
        if (font_) old_ = ::SelectObject(dc, font_.get());
    }
    ~TBoldFontScope() {
        if (old_) ::SelectObject(dc_, old_);
    }
    TBoldFontScope(const TBoldFontScope&) = delete;
    TBoldFontScope& operator=(const TBoldFontScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
    UniqueGdiObject font_;
};

}  // namespace pv::ui
