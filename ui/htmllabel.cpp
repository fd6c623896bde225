/*
 * Hosts the HTML engine in a window control. The label keeps its raw HTML as window text, answers
 * the engine's image queries from its image list, and forwards link clicks to OnAnchorClick.
 * Layout is redone at creation, on each text change and on resize, at the control's width, with
 * theme colours when ThemeTextColor is set.
 */
#include "ui/htmllabel.h"

#include "ui/theme.h"

namespace pv::ui {

THTMLabel::THTMLabel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, const std::wstring& html)
    : TWinControl(parent, std::move(name), ComponentClass::HtmlLabel, tag, x, y, w, h), html_(html) {
    // Parsing happens at once, but layout waits for AfterCreate, when a window exists to measure
    // with.
    engine_.SetText(html_);
    engine_.SetImageSource(this);
    engine_.OnLinkClick = [this](const std::wstring& href) {
        if (OnAnchorClick) OnAnchorClick(*this, href);
    };
}

void THTMLabel::AfterCreate() {
    ::SetWindowTextW(Handle(), html_.c_str());  // the raw HTML is the window text too
    Relayout();
}

void THTMLabel::SetHtmlText(const std::wstring& html) {
    // Unchanged text triggers no relayout or repaint.
    if (html == html_) return;
    html_ = html;
    engine_.SetText(html_);
    if (Handle()) ::SetWindowTextW(Handle(), html_.c_str());
    Relayout();
    Invalidate();
}

void THTMLabel::Relayout() {
    HDC dc = ::GetDC(Handle());
    HtmlStyle style = Style;
    if (ThemeTextColor) {
        style.color = CurrentTheme().text;
        style.linkColor = CurrentTheme().link;
    }
    // Before the window exists, GetDC gets no usable dc and Layout returns {0, 0}.
    size_ = engine_.Layout(dc, Width(), style);
    ::ReleaseDC(Handle(), dc);
    // The height follows the text only once the window exists.
    if (AutoSizeHeight && Handle() && size_.cy != Height()) SetBounds(Left(), Top(), Width(), size_.cy);
}

bool THTMLabel::ImageSize(int index, SIZE& size) {
    int w = 0, h = 0;
    // Indices outside the list are refused; every image reports the list's single icon size.
    if (!Images || index < 0 || index >= ::ImageList_GetImageCount(Images) || !::ImageList_GetIconSize(Images, &w, &h))
        return false;
    size = SIZE{w, h};
    return true;
}

void THTMLabel::DrawImage(HDC dc, int index, int x, int y) {
    if (Images) ::ImageList_Draw(Images, index, dc, x, y, ILD_TRANSPARENT);
}

void THTMLabel::Paint(HDC dc) {
    if (Background != CLR_INVALID) {
        RECT rc{0, 0, Width(), Height()};
        UniqueGdiObject brush(::CreateSolidBrush(Background));
        ::FillRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
    }
    engine_.Paint(dc, 0, 0);
}

LRESULT THTMLabel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            Relayout();
            Invalidate();
            break;
        case WM_SETCURSOR: {
            POINT p;
            ::GetCursorPos(&p);
            ::ScreenToClient(Handle(), &p);
            // Over a link the hand cursor is shown; elsewhere default handling decides.
            if (!engine_.LinkAt(p).empty()) {
                ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
                return TRUE;
            }
            break;
        }
        case WM_LBUTTONUP: {
            // The short casts keep coordinates left of or above the client area negative.
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            // A disabled label follows no link; a link click consumes the message.
            if (Enabled() && engine_.ClickAt(p)) {
                ::ReleaseCapture();
                return 0;
            }
            // Not on a link: a click of the label itself (its OnClick).
            break;
        }
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

}  // namespace pv::ui
