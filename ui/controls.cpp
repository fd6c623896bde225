/*
 * Implements the suite's own controls and the helpers around them. Pictures are built from
 * premultiplied 32-bit pixels and alpha-blended onto a DC. A label and two button kinds measure
 * their captions; while AutoWidth is on, every change of caption, glyph or drop-down arrow resizes
 * the button through ApplyAutoWidth, and Paint places icons and text with the same measurements. A
 * three-state picture button switches its shown picture on mouse messages. A timer's detached
 * worker thread hands ticks to the main thread, sharing one State with the timer object through a
 * shared_ptr. Byte-count formatting, a module lookup table and a pop-up menu helper complete the
 * file.
 */
#include "ui/controls.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "ui/theme.h"

namespace pv::ui {

// ---- pictures --------------------------------------------------------------------------

TPicture TPicture::FromPixels(int width, int height, const uint32_t* bgra) {
    TPicture p;
    // A zero or negative size gives an empty picture, which Draw skips because Empty() sees no
    // bitmap.
    if (width <= 0 || height <= 0) return p;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so the first row of the caller's pixels is the top
    // row and one memcpy copies all of them in order.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp) return p;
    // The caller's buffer must hold width*height*4 bytes. The size_t cast keeps that product from
    // overflowing int; for example, 40000*40000*4 would overflow int.
    std::memcpy(bits, bgra, static_cast<size_t>(width) * height * 4);
    // The bitmap is held by a shared_ptr, so copies of a TPicture share one GDI object instead of
    // each owning a bitmap.
    p.bitmap = std::make_shared<UniqueGdiObject>(bmp);
    p.width = width;
    p.height = height;
    return p;
}

void TPicture::Draw(HDC dc, int x, int y, int w, int h) const {
    if (Empty()) return;
    UniqueDC memory(::CreateCompatibleDC(dc));
    HDC mem = memory.get();
    if (!mem) return;
    HGDIOBJ old = ::SelectObject(mem, bitmap->get());
    // AC_SRC_ALPHA blends with per-pixel alpha, which AlphaBlend expects premultiplied. A negative
    // w or h draws at the picture's own size, and any other value stretches the picture.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(dc, x, y, w < 0 ? width : w, h < 0 ? height : h, mem, 0, 0, width, height, bf);
    ::SelectObject(mem, old);
}

namespace {
// lfHeight may be negative when it gives the character height rather than the cell height; abs
// yields a pixel count either way.
int FontPixelHeight(HFONT font) {
    LOGFONTW lf{};
    ::GetObjectW(font, sizeof lf, &lf);
    return std::abs(lf.lfHeight);
}

// Selects the font only for the measurement and restores the DC's previous font afterwards.
int TextWidth(HDC dc, HFONT font, const std::wstring& text) {
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE sz{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
    ::SelectObject(dc, old);
    return sz.cx;
}

void ImageListSize(HIMAGELIST il, int& w, int& h) {
    w = h = 0;
    if (il) ::ImageList_GetIconSize(il, &w, &h);
}

void FillSolid(HDC dc, const RECT& rc, COLORREF color) {
    UniqueGdiObject brush(::CreateSolidBrush(color));
    ::FillRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}

void FrameSolid(HDC dc, const RECT& rc, COLORREF color) {
    UniqueGdiObject brush(::CreateSolidBrush(color));
    ::FrameRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}

// A measuring DC for widths computed outside painting.
struct ScreenDC {
    // ApplyAutoWidth runs outside painting and has no paint DC, so it measures on the screen DC,
    // which this struct releases when it goes out of scope.
    HDC dc = ::GetDC(nullptr);
    ~ScreenDC() { ::ReleaseDC(nullptr, dc); }
};
}  // namespace

// ---- TLabel ---------------------------------------------------------------------------

void TLabel::Paint(HDC dc) {
    // The colour is chosen in this order: the theme's disabled colour when disabled, otherwise the
    // theme text colour while FontColor is CLR_INVALID, otherwise FontColor. DT_NOPREFIX shows '&'
    // literally.
    RECT rc{0, 0, Width(), Height()};
    ::SetTextColor(dc, !Enabled() ? CurrentTheme().disabledText : FontColor == CLR_INVALID ? CurrentTheme().text : FontColor);
    ::DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &rc, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

// ---- TBrioButton -----------------------------------------------------------------------

TBrioButton::TBrioButton(TWinControl* parent, std::wstring name, int tag, int x, int y, const std::wstring& caption)
    : TWinControl(parent, std::move(name), ComponentClass::Button, tag, x, y, 100, 33) {
    caption_ = caption;
}

void TBrioButton::AfterCreate() {
    ::SetClassLongPtrW(Handle(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(::LoadCursorW(nullptr, IDC_HAND)));
    // GCLP_HCURSOR changes the window class, so every window of this class gets the hand cursor.
    // The width is applied here because the control now has a handle.
    ApplyAutoWidth();
}

int TBrioButton::AutoWidthFor(HDC dc) const {
    const int w = TextWidth(dc, Font(), caption_);
    // For example, a 50-pixel caption with no glyph (width 0) and no arrow gives 50 + 4 + 16 = 70,
    // which is raised to the AutoWidthMin of 80. With a drop-down arrow the sum is 86, so 86 is
    // kept.
    const int width = w + (glyph_.width + 4) + 16 + (dropDown_ ? 16 : 0);
    return width < AutoWidthMin ? AutoWidthMin : width;
}

void TBrioButton::ApplyAutoWidth() {
    if (!AutoWidth) return;
    ScreenDC s;
    const int w = AutoWidthFor(s.dc);
    if (w != Width()) SetBounds(Left(), Top(), w, Height());
}

void TBrioButton::SetCaption(const std::wstring& text) {
    // Setting the same text returns early, so no resize or repaint happens.
    if (text == caption_) return;
    TWinControl::SetCaption(text);
    ApplyAutoWidth();
}

void TBrioButton::TextChanged() {
    ApplyAutoWidth();
    Invalidate();
}

void TBrioButton::SetGlyph(const TPicture& glyph) {
    glyph_ = glyph;
    ApplyAutoWidth();
    Invalidate();
}

void TBrioButton::SetActionButton(bool on) {
    action_ = on;
    Invalidate();
}

void TBrioButton::SetDropDownArrow(bool on, bool up) {
    dropDown_ = on;
    dropDownUp_ = up;
    ApplyAutoWidth();
    Invalidate();
}

void TBrioButton::Paint(HDC dc) {
    const int W = Width(), H = Height();
    const bool enabled = Enabled();
    const int y = (H - FontPixelHeight(Font())) / 2 - 2;
    const int w = TextWidth(dc, Font(), caption_);
    // Centres the caption; with a drop-down arrow it shifts 8 pixels left to leave room for the
    // arrow on its right. Example: W=100 and w=40 give x=30, or 22 with an arrow.
    int x = (W - w) / 2 - (dropDown_ ? 8 : 0);
    int lw = 0, lh = 0;
    ImageListSize(ImageList, lw, lh);
    const bool listIcon = ImageList && ImageIndex != -1;
    // Without a caption, the glyph is centred on its own width. With a caption, x moves right by
    // half the glyph width, so 30 becomes 38 for a 16-pixel glyph.
    if (!glyph_.Empty()) x = caption_.empty() ? (W - glyph_.width) / 2 : x + glyph_.width / 2;
    if (listIcon) x = caption_.empty() ? (W - lw) / 2 : x + lw / 2;
    // A caption wider than the button would make x negative; it is clamped to the left edge.
    if (x < 0) x = 0;

    // An enabled action button is filled with the border colour (the hover colour while the mouse
    // is inside) instead of being framed; the frame below is skipped for it.
    if (enabled && action_) FillSolid(dc, RECT{0, 0, W - 1, H - 1}, mouseInside_ ? BorderColorHover : BorderColor);
    glyph_.Draw(dc, x, (H - glyph_.height) / 2);
    if (listIcon) ::ImageList_Draw(ImageList, ImageIndex, dc, x, (H - lh) / 2, ILD_TRANSPARENT);

    const COLORREF textColor = !enabled ? RGB(128, 128, 128) : action_ ? ActionButtonFontColor : FontColor;
    if (!caption_.empty()) {
        ::SetTextColor(dc, textColor);
        ::TextOutW(dc, x, y, caption_.c_str(), static_cast<int>(caption_.size()));
    }
    if (dropDown_) {
        UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, textColor));
        HGDIOBJ old = ::SelectObject(dc, pen.get());
        // The arrow starts after the caption at x + w. Without a caption, a = -6 puts its first
        // row at x = 2 to 10.
        const int a = caption_.empty() ? -6 : x + w;
        for (int k = 0; k < 4; ++k) {
            // Rows of 8, 6, 4 and 2 pixels: pointing down, or mirrored for the up arrow.
            const int row = dropDownUp_ ? y + 8 - k : y + 4 + k;
            ::MoveToEx(dc, a + 8 + k, row, nullptr);
            ::LineTo(dc, a + 16 - k, row);
        }
        ::SelectObject(dc, old);
    }
    if (!(enabled && action_)) {
        const COLORREF border = !enabled ? BorderColorDisabled : mouseInside_ ? BorderColorHover : BorderColor;
        // An icon-only drop-down gets 2-pixel strips on its top, bottom and right but none on the
        // left.
        if (dropDown_ && caption_.empty()) {
            FillSolid(dc, RECT{0, 0, W, 2}, border);
            FillSolid(dc, RECT{0, H - 2, W, H}, border);
            FillSolid(dc, RECT{W - 2, 0, W, H}, border);
        } else {
            // Two nested one-pixel frames make a 2-pixel border.
            FrameSolid(dc, RECT{0, 0, W, H}, border);
            FrameSolid(dc, RECT{1, 1, W - 1, H - 1}, border);
        }
    }
}

// ---- TBrioUnicodeSTButton --------------------------------------------------------------

TBrioUnicodeSTButton::TBrioUnicodeSTButton(TWinControl* parent, std::wstring name, int tag, int x, int y,
                                           const std::wstring& caption)
    : TWinControl(parent, std::move(name), ComponentClass::UnicodeButton, tag, x, y, 88, 25) {
    caption_ = caption;
}

void TBrioUnicodeSTButton::AfterCreate() {
    ::SetClassLongPtrW(Handle(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(::LoadCursorW(nullptr, IDC_HAND)));
    ApplyAutoWidth();
}

void TBrioUnicodeSTButton::ApplyAutoWidth() {
    if (!AutoWidth) return;
    ScreenDC s;
    // A few pixels more than measured: some text renderers draw wider than they measure.
    const int w = TextWidth(s.dc, Font(), caption_) + (Shadow ? 1 : 0) + glyph_.width + 4 + 6;
    if (w != Width()) SetBounds(Left(), Top(), w, Height());
}

void TBrioUnicodeSTButton::SetGlyph(const TPicture& glyph) {
    glyph_ = glyph;
    ApplyAutoWidth();
    Invalidate();
}

void TBrioUnicodeSTButton::TextChanged() {
    ApplyAutoWidth();
    Invalidate();
}

LRESULT TBrioUnicodeSTButton::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SETTEXT) {
        // The base handler stores the new text first, so the width is then measured from the new
        // caption.
        LRESULT r = TWinControl::HandleMessage(msg, wp, lp);
        ApplyAutoWidth();
        return r;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

void TBrioUnicodeSTButton::Paint(HDC dc) {
    const int W = Width(), H = Height();
    const int y = (H - FontPixelHeight(Font())) / 2 - 2;
    const int w = TextWidth(dc, Font(), caption_) + (Shadow ? 1 : 0);
    int lw = 0, lh = 0;
    ImageListSize(ImageList, lw, lh);
    const bool listIcon = ImageList && ImageIndex != -1;
    // In left alignment the text starts after the glyph plus a 4-pixel gap, and after the list
    // icon plus 4 if there is one. The icons are then drawn to the left of x.
    int x = glyph_.width + 4 + (listIcon ? lw + 4 : 0);
    if (Alignment == Align::Right) x = W - w;
    if (Alignment == Align::Center) {
        // Example: W=100, w=40 and a 16-pixel glyph give 30 + 8 = 38, and the glyph is drawn at 38
        // - 16 - 4 = 18.
        x = (W - w) / 2 + glyph_.width / 2 + (listIcon ? lw / 2 : 0);
        if (x < 0) x = 0;
    }
    glyph_.Draw(dc, x - glyph_.width - 4, (H - glyph_.height) / 2);
    if (listIcon) ::ImageList_Draw(ImageList, ImageIndex, dc, x - lw - 4, (H - lh) / 2, ILD_TRANSPARENT);
    // The right-side glyph is drawn at its fixed offsets whatever the alignment, and before the
    // empty-caption return, so it also shows on a button without text.
    GlyphRightSide.Draw(dc, GlyphRightSide_OffsetX, GlyphRightSide_OffsetY);
    if (caption_.empty()) return;
    HFONT font = Font();
    UniqueGdiObject hot;
    // While the mouse is inside, an underlined copy of the font is made. hot deletes it when the
    // function returns, which is after the old font has been selected back.
    if (mouseInside_ && UnderlineHot) {
        LOGFONTW lf{};
        ::GetObjectW(font, sizeof lf, &lf);
        lf.lfUnderline = TRUE;
        hot.reset(::CreateFontIndirectW(&lf));
        font = static_cast<HFONT>(hot.get());
    }
    HGDIOBJ old = ::SelectObject(dc, font);
    // The shadow is drawn one pixel down and right first, so the main text lands on top of it.
    if (Shadow) {
        ::SetTextColor(dc, ShadowColor);
        ::TextOutW(dc, x + 1, y + 1, caption_.c_str(), static_cast<int>(caption_.size()));
    }
    const COLORREF normal = FontColor == CLR_INVALID ? CurrentTheme().link : FontColor;
    // FontColorHot falls back to the normal colour, which itself falls back to the theme's link
    // colour.
    const COLORREF hotColor = FontColorHot == CLR_INVALID ? normal : FontColorHot;
    ::SetTextColor(dc, !Enabled() ? CurrentTheme().disabledText : mouseInside_ ? hotColor : normal);
    ::TextOutW(dc, x, y, caption_.c_str(), static_cast<int>(caption_.size()));
    ::SelectObject(dc, old);
}

// ---- TOskevMouseImage3State ------------------------------------------------------------

TOskevMouseImage3State::TOskevMouseImage3State(TWinControl* parent, std::wstring name, int tag, int x, int y, int w,
                                               int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, tag, x, y, w, h) {}

void TOskevMouseImage3State::SetPicture_Normal(const TPicture& p) {
    normal_ = p;
    // Replacing the normal picture also makes it the shown one, dropping any highlight or pressed
    // state.
    shown_ = &normal_;
    Invalidate();
}

// Whichever picture is current is stretched to the control's size.
void TOskevMouseImage3State::Paint(HDC dc) { shown_->Draw(dc, 0, 0, Width(), Height()); }

LRESULT TOskevMouseImage3State::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEMOVE:
            // Switches to the highlight only on a move while the mouse is not yet counted as
            // inside. Every message is still passed on to the base handler at the end.
            if (!mouseInside_ && Enabled()) shown_ = &Picture_Highlight;
            break;
        case WM_MOUSELEAVE:
            if (Enabled()) shown_ = &normal_;
            break;
        case WM_LBUTTONDOWN:
            if (Enabled()) {
                // While pressed, the control is shifted one pixel down and right, and it is
                // shifted back on release, which gives a pushed look.
                if (Move_If_MousePressed) SetBounds(Left() + 1, Top() + 1, Width(), Height());
                shown_ = &Picture_Pressed;
                Invalidate();
            }
            break;
        case WM_LBUTTONUP:
            if (Enabled()) {
                if (Move_If_MousePressed) SetBounds(Left() - 1, Top() - 1, Width(), Height());
                if (mouseInside_) shown_ = &Picture_Highlight;
                Invalidate();
            }
            break;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

// ---- TBrioThreadTimer ------------------------------------------------------------------

TBrioThreadTimer::TBrioThreadTimer() : state_(std::make_shared<State>()) {
    // The thread captures its own shared_ptr copy, so State stays alive after the timer object is
    // destroyed, until the thread ends.
    std::shared_ptr<State> state = state_;
    std::thread([state] {
        ::SetThreadPriority(::GetCurrentThread(), state->priority);
        int priority = state->priority;
        while (!state->stop) {
            // SetThreadPriority on the timer only stores the value; the thread applies a change on
            // its next loop.
            if (priority != state->priority) {
                priority = state->priority;
                ::SetThreadPriority(::GetCurrentThread(), priority);
            }
            // The period is measured from before the tick is dispatched, so the handler's time
            // counts against the interval.
            const auto t0 = std::chrono::steady_clock::now();
            if (state->enabled) {
                SendToMainThread([state] {
                    // stop is checked again on the main thread, so a timer destroyed after the
                    // tick was handed over does not run its handler. onTimer is only touched on
                    // the main thread.
                    if (!state->stop && state->onTimer) state->onTimer();
                });
            }
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
            // Example: an interval of 100 with a 30 ms tick sleeps 70 ms. A 95 ms tick gives 5,
            // which is raised to 10, and an interval of 0 also sleeps 10.
            const long long rest = static_cast<long long>(state->interval) - spent;
            ::Sleep(static_cast<DWORD>(rest > 10 ? rest : 10));
        }
    }).detach();
}

// The destructor only sets stop; the detached thread sees it and ends after its current sleep.
TBrioThreadTimer::~TBrioThreadTimer() { state_->stop = true; }

void TBrioThreadTimer::SetThreadPriority(int priority) { state_->priority = priority; }
void TBrioThreadTimer::SetOnTimer(std::function<void()> handler) { state_->onTimer = std::move(handler); }

// ---- helpers ---------------------------------------------------------------------------

namespace {
// nearbyint follows the current rounding mode, which by default rounds halves to even: 2.5 gives 2
// and 3.5 gives 4.
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

}  // namespace

// Examples: 0 gives the singular byte word, and 10239 gives "10239" with the plural word. 10240
// gives "10 KB", 10485759 rounds to "10240 KB", and 10485760 gives "10 MB". Negative counts fall
// into the bytes branch.
std::wstring SizeToText(int64_t n) {
    if (n == 0) return L"0 " + Msg(MessageId::MESSAGE_BYTE);
    if (n < 10240) return std::to_wstring(n) + L" " + Msg(MessageId::MESSAGE_BYTES);
    if (n < 10485760) return std::to_wstring(RoundHalfEven(n / 1024.0)) + L" KB";
    return std::to_wstring(RoundHalfEven(n / 1048576.0)) + L" MB";
}

std::wstring SizeToTextExact(int64_t n) {
    // Below 1024 the singular byte word is used for every count. For example, 1048575 rounds to
    // "1024 KB" because it is just under the MB limit.
    if (n < 1024) return std::to_wstring(n) + L" " + Msg(MessageId::MESSAGE_BYTE);
    if (n < 1048576) return std::to_wstring(RoundHalfEven(n / 1024.0)) + L" KB";
    if (n < 1073741824) return FormatFixedFourDigits(n / 1048576.0) + L" MB";
    return FormatFixedFourDigits(n / 1073741824.0) + L" GB";
}

namespace {
// The description text is used only when hasDescription is true.
struct ModuleRow {
    const wchar_t* id;
    MessageId name;
    int icon;
    MessageId description;
    bool hasDescription;
};
const ModuleRow kModules[] = {
    {L"OPTIONS", MessageId::MESSAGE_MODULE_OPTIONS, 23, MessageId::MESSAGEHTML_MODULE_DESC_OPTIONS_HX14, true},
    {L"BACKUPS", MessageId::MESSAGE_MODULE_BACKUPS, 29, MessageId::MESSAGEHTML_MODULE_DESC_BACKUPS_HX14, true},
    {L"UNINSTALL", MessageId::MESSAGE_MODULNAME_UNINSTALL, 100, MessageId::MESSAGE_YES, false},
    {L"TOOLBARS", MessageId::MESSAGE_MODULENAME_TOOLBARS, 226, MessageId::MESSAGE_YES, false},
    {L"DC", MessageId::MESSAGE_MODULNAME_DC, 85, MessageId::MESSAGEHTML_MODULE_DESC_DC_HX14, true},
    {L"RC", MessageId::MESSAGE_MODULNAME_RC, 86, MessageId::MESSAGEHTML_MODULE_DESC_RC_HX14, true},
    {L"IC", MessageId::MESSAGE_MODULNAME_IC, 87, MessageId::MESSAGEHTML_MODULE_DESC_IC_HX14, true},
    {L"ST", MessageId::MESSAGE_MODULNAME_ST, 90, MessageId::MESSAGEHTML_MODULE_DESC_ST_HX14, true},
    {L"SM", MessageId::MESSAGE_MODULNAME_SM, 89, MessageId::MESSAGEHTML_MODULE_DESC_SM_HX15, true},
    {L"FA", MessageId::MESSAGE_MODULNAME_FA, 99, MessageId::MESSAGEHTML_MODULE_DESC_FA_HX14, true},
    {L"UNDELETER", MessageId::MESSAGE_MODULNAME_UNDELETER, 105, MessageId::MESSAGEHTML_MODULE_DESC_UNDELETER_HX14, true},
    {L"FW", MessageId::MESSAGE_MODULNAME_FW, 94, MessageId::MESSAGEHTML_MODULE_DESC_FW_HX14, true},
    {L"REGDEFRAG", MessageId::MESSAGE_MODULENAME_REGDEFRAG, 246, MessageId::MESSAGEHTML_MODULE_DESC_REGDEFRAG_HX14, true},
};

// This is a linear search of the table. An unknown id makes the three lookups below return an
// empty string, -1 and an empty string.
const ModuleRow* FindModule(const std::wstring& id) {
    for (const auto& m : kModules)
        if (id == m.id) return &m;  // exact and case-sensitive
    return nullptr;
}
}  // namespace

std::wstring ModuleDisplayName(const std::wstring& id) {
    const ModuleRow* m = FindModule(id);
    return m ? Msg(m->name) : std::wstring();
}

int ModuleIconIndex(const std::wstring& id) {
    const ModuleRow* m = FindModule(id);
    return m ? m->icon : -1;
}

std::wstring ModuleDescription(const std::wstring& id) {
    const ModuleRow* m = FindModule(id);
    return m && m->hasDescription ? Msg(m->description) : std::wstring();
}

// ---- pop-up menus ---------------------------------------------------------------------

int PopupMenu(HWND owner, POINT screen, const std::vector<TMenuItem*>& items) {
    // These traits let UniqueHandleT destroy the menu on every return path.
    struct MenuTraits {
        using type = HMENU;
        static type invalid() noexcept { return nullptr; }
        static void close(type h) noexcept { ::DestroyMenu(h); }
    };
    UniqueHandleT<MenuTraits> menu(::CreatePopupMenu());
    if (!menu) return 0;
    // Hidden items and items whose Command is 0 or less are left out, because TrackPopupMenu with
    // TPM_RETURNCMD returns 0 when nothing is chosen.
    for (const TMenuItem* item : items)
        if (item->Visible && item->Command > 0)
            ::AppendMenuW(menu.get(), MF_STRING | (item->Checked ? MF_CHECKED : 0) | (item->Enabled ? 0 : MF_GRAYED),
                          static_cast<UINT_PTR>(item->Command),
                          item->Caption().c_str());
    ::SetForegroundWindow(owner);
    const int chosen = static_cast<int>(::TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                         screen.x, screen.y, 0, owner, nullptr));
    ::PostMessageW(owner, WM_NULL, 0, 0);
    return chosen;
}

}  // namespace pv::ui
