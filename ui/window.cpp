/*
 * Implements the window framework. Each TWinControl creates either a window of the framework's own
 * class, whose procedure is Trampoline, or a standard control that is then subclassed; both routes
 * end in Dispatch, which calls the virtual HandleMessage. Attach ties the window to its object
 * through a property and publishes name and class atoms, and Detach undoes this at WM_NCDESTROY.
 * The base HandleMessage answers the registered query message with WM_COPYDATA, paints own-class
 * controls off screen, and passes commands, colours and owner-draw requests on to the child
 * objects. TForm adds a modal loop, and a message-only window runs work handed to the main thread.
 */
#include "ui/window.h"

#include <commctrl.h>

#include "foundation/debuglog.h"
#include "foundation/textutil.h"
#include "ui/theme.h"

namespace pv::ui {

namespace {
// The property under which each attached window keeps its TWinControl pointer; ObjectOf reads it
// back.
constexpr const wchar_t* kObjectProp = L"PvObject";
// The dispatch window's message; lParam carries a heap-allocated std::function that its window
// procedure takes over and frees.
constexpr UINT kDispatchMessage = WM_APP + 100;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// Null for a window that was never attached or is already detached, so every caller checks the
// result.
TWinControl* ObjectOf(HWND hwnd) { return static_cast<TWinControl*>(::GetPropW(hwnd, kObjectProp)); }

// Stays null until InitMainThreadDispatch runs; until then PostToMainThread and SendToMainThread
// drop their work.
HWND g_dispatch = nullptr;
}  // namespace

// Registered on the first call only; the same string yields the same number in every process, so
// an outside driver can send this message too.
UINT QueryMessage() {
    static const UINT msg = ::RegisterWindowMessageW(L"PurvaneControlQuery");
    return msg;
}

// Built once and kept for the life of the process; Tahoma at height -11 is used only when
// SystemParametersInfo fails.
HFONT DefaultFont() {
    static UniqueGdiObject font = [] {
        NONCLIENTMETRICSW ncm{};
        ncm.cbSize = sizeof ncm;
        LOGFONTW lf{};
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
            lf = ncm.lfMessageFont;
        } else {
            lf.lfHeight = -11;
            wcscpy(lf.lfFaceName, L"Tahoma");
        }
        return UniqueGdiObject(::CreateFontIndirectW(&lf));
    }();
    return static_cast<HFONT>(font.get());
}

// ---- TWinControl -----------------------------------------------------------------------

TWinControl::TWinControl(TWinControl* parent, std::wstring name, ComponentClass cls, int tag, int x, int y, int w, int h)
    : TComponent(std::move(name), cls, tag), parent_(parent), x_(x), y_(y), w_(w), h_(h) {}

// The children go first, each destroying its own window while this one still exists.
TWinControl::~TWinControl() {
    children_.clear();
    if (hwnd_) ::DestroyWindow(hwnd_);
}

// Returns true when the window already exists. Returns false when the parent has no window yet or
// creation fails. Children are created last because their ParentHandle reads this hwnd_.
bool TWinControl::CreateHandle() {
    if (hwnd_) return true;
    if (parent_ && !parent_->hwnd_) return false;  // made together with the parent later
    const wchar_t* cls = WindowClass();
    const bool own = wcscmp(cls, L"PvControl") == 0;
    if (own) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // The class is registered by the first own-class control; later ones find it and skip
        // this.
        if (!::GetClassInfoExW(Instance(), L"PvControl", &wc)) {
            wc.cbSize = sizeof wc;
            // CS_DBLCLKS lets own-class windows receive double-click messages.
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = &TWinControl::Trampoline;
            wc.hInstance = Instance();
            wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
            wc.lpszClassName = L"PvControl";
            if (!::RegisterClassExW(&wc)) return false;
        }
    }
    // Only own-class windows get this as create parameter, so Trampoline attaches them at
    // WM_NCCREATE. Standard controls are attached and subclassed after creation, so messages sent
    // while they are created never reach the object.
    HWND h = ::CreateWindowExW(ExStyle(), cls, caption_.c_str(), Style(), x_, y_, w_, h_, ParentHandle(), nullptr,
                               Instance(), own ? this : nullptr);
    if (!h) {
        DebugLine(L"*** ERROR window " + Name + L" could not be created");
        return false;
    }
    if (!own) {
        Attach(h);
        // Subclass id 1 carries the object as reference data; subclassed_ then makes Default use
        // DefSubclassProc.
        subclassed_ = ::SetWindowSubclass(h, &TWinControl::SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    }
    ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    // Applies a SetEnabled(false) that was made before the window existed.
    if (!enabled_) ::EnableWindow(h, FALSE);
    AfterCreate();
    // Creates the children that were added before this window existed.
    for (auto& c : children_) c->CreateHandle();
    return true;
}

// Global atoms can be read from other processes; an empty name is stored as "-".
void TWinControl::Attach(HWND hwnd) {
    hwnd_ = hwnd;
    ::SetPropW(hwnd, kObjectProp, this);
    nameAtom_ = ::GlobalAddAtomW(Name.empty() ? L"-" : Name.c_str());
    classAtom_ = ::GlobalAddAtomW(ClassName().c_str());
    ::SetPropW(hwnd, kNameProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(nameAtom_)));
    ::SetPropW(hwnd, kClassProp, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(classAtom_)));
}

// Dispatch calls this at WM_NCDESTROY. Clearing hwnd_ turns SetBounds, Invalidate and the other
// window calls into no-ops, and the early return makes a second call harmless.
void TWinControl::Detach() {
    if (!hwnd_) return;
    ::RemovePropW(hwnd_, kObjectProp);
    ::RemovePropW(hwnd_, kNameProp);
    ::RemovePropW(hwnd_, kClassProp);
    if (nameAtom_) ::GlobalDeleteAtom(nameAtom_);
    if (classAtom_) ::GlobalDeleteAtom(classAtom_);
    nameAtom_ = classAtom_ = 0;
    if (subclassed_) ::RemoveWindowSubclass(hwnd_, &TWinControl::SubclassProc, 1);
    subclassed_ = false;
    hwnd_ = nullptr;
}

LRESULT CALLBACK TWinControl::Trampoline(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    TWinControl* self = nullptr;
    // Messages that arrive before WM_NCCREATE find no property and go to DefWindowProc.
    if (msg == WM_NCCREATE) {
        self = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        if (self) self->Attach(hwnd);
    } else {
        self = ObjectOf(hwnd);
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    return self->Dispatch(msg, wp, lp);
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    return reinterpret_cast<TWinControl*>(data)->Dispatch(msg, wp, lp);
}

LRESULT TWinControl::Dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    // The handle is taken before the handler runs, so the fallback in the catch uses the window
    // the message came for.
    const HWND hwnd = hwnd_;
    LRESULT result = 0;
    try {
        result = HandleMessage(msg, wp, lp);
    } catch (...) {
        DebugLine(L"*** ERROR unexpected failure in window " + Name);
        // A failed handler still gives the message its default processing.
        result = subclassed_ ? ::DefSubclassProc(hwnd, msg, wp, lp) : ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    // Detaching after the handler lets HandleMessage use its handle while handling WM_NCDESTROY.
    if (msg == WM_NCDESTROY) Detach();
    return result;
}

LRESULT TWinControl::Default(UINT msg, WPARAM wp, LPARAM lp) {
    return subclassed_ ? ::DefSubclassProc(hwnd_, msg, wp, lp) : ::DefWindowProcW(hwnd_, msg, wp, lp);
}

void TWinControl::Click() {
    if (OnClick) OnClick(*this);
}

// ItemCaptions puts a newline after each caption; for example, A and B give "A\nB\n". Other
// queries return false.
bool TWinControl::AnswerQuery(Query q, std::wstring& answer) {
    if (q == Query::Text) {
        answer = HasHtmlText() ? HtmlText() : caption_;
        return true;
    }
    if (q == Query::ItemCaptions) {
        for (const auto& c : ItemCaptions()) answer += c + L"\n";
        return true;
    }
    return false;
}

LRESULT TWinControl::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // wp holds the query and lp the asking window. The answer goes out synchronously, so its
    // buffer stays valid during the send. cbData counts bytes and has no terminator: "ab" gives 4.
    // Returns 0 when the control has no answer.
    if (msg == QueryMessage()) {
        std::wstring answer;
        if (!AnswerQuery(static_cast<Query>(wp), answer)) return 0;
        COPYDATASTRUCT cds{};
        cds.dwData = wp;
        cds.cbData = static_cast<DWORD>(answer.size() * sizeof(wchar_t));
        cds.lpData = answer.data();
        ::SendMessageW(reinterpret_cast<HWND>(lp), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd_),
                       reinterpret_cast<LPARAM>(&cds));
        return 1;
    }
    // Painting, capture and click detection apply only to own-class windows; subclassed standard
    // controls do their own.
    const bool own = !subclassed_;
    switch (msg) {
        case WM_ERASEBKGND:
            // Skipping the erase avoids flicker, since WM_PAINT copies the whole client area from
            // the memory bitmap.
            if (own) return 1;
            break;
        case WM_PAINT:
            if (own) {
                PAINTSTRUCT ps;
                HDC dc = ::BeginPaint(hwnd_, &ps);
                RECT rc;
                ::GetClientRect(hwnd_, &rc);
                // Painted off screen first, so nothing flickers.
                UniqueDC memory(::CreateCompatibleDC(dc));
                HDC mem = memory.get();
                // At least 1x1, so an empty client area still gets a valid bitmap.
                UniqueGdiObject bmp(::CreateCompatibleBitmap(dc, rc.right > 0 ? rc.right : 1, rc.bottom > 0 ? rc.bottom : 1));
                HGDIOBJ oldBmp = ::SelectObject(mem, bmp.get());
                HGDIOBJ oldFont = ::SelectObject(mem, Font());
                // The font, text colour and mode are set again after the background, because
                // PaintBackground may run the parent's Paint into this same DC.
                PaintBackground(mem, rc);
                ::SelectObject(mem, Font());
                ::SetTextColor(mem, CurrentTheme().text);
                ::SetBkMode(mem, TRANSPARENT);
                Paint(mem);
                ::BitBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, SRCCOPY);
                ::SelectObject(mem, oldFont);
                ::SelectObject(mem, oldBmp);
                ::EndPaint(hwnd_, &ps);
                return 0;
            }
            break;
        case WM_MOUSEMOVE:
            // Leave tracking is requested once per entry, because WM_MOUSELEAVE ends it; the
            // repaint shows the hover state.
            if (!mouseInside_) {
                mouseInside_ = true;
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd_, 0};
                ::TrackMouseEvent(&tme);
                if (own) Invalidate();
            }
            break;
        case WM_MOUSELEAVE:
            mouseInside_ = false;
            if (own) Invalidate();
            break;
        case WM_LBUTTONDOWN:
            // The capture makes the button-up arrive here even when it is released outside the
            // window.
            if (own) ::SetCapture(hwnd_);
            break;
        case WM_LBUTTONUP:
            if (own) {
                ::ReleaseCapture();
                // The signed casts make points left of or above the window negative, so they fail
                // PtInRect and give no click.
                POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
                RECT rc;
                ::GetClientRect(hwnd_, &rc);
                if (enabled_ && ::PtInRect(&rc, p)) Click();
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            // Standard child controls paint on the theme's face.
            HDC dc = reinterpret_cast<HDC>(wp);
            ::SetTextColor(dc, CurrentTheme().text);
            ::SetBkColor(dc, CurrentTheme().face);
            return reinterpret_cast<LRESULT>(ThemeBrush(CurrentTheme().face));
        }
        case WM_CTLCOLOREDIT: {
            HDC dc = reinterpret_cast<HDC>(wp);
            ::SetTextColor(dc, CurrentTheme().windowText);
            ::SetBkColor(dc, CurrentTheme().window);
            return reinterpret_cast<LRESULT>(ThemeBrush(CurrentTheme().window));
        }
        // lp is zero for menu and accelerator commands. BN_CLICKED goes to Click only when the
        // child reports clicks; every other code goes to Notify.
        case WM_COMMAND:
            // Standard child controls report their clicks to their parent.
            if (lp)
                if (TWinControl* child = ObjectOf(reinterpret_cast<HWND>(lp))) {
                    if (HIWORD(wp) == BN_CLICKED && child->ReportsClicks()) child->Click();
                    else child->Notify(HIWORD(wp));
                }
            break;
        case WM_DRAWITEM: {
            // Owner-drawn standard controls draw themselves.
            auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            // Menu items have no hwndItem, so they are left to default handling.
            if (dis && dis->CtlType != ODT_MENU)
                if (TWinControl* child = ObjectOf(dis->hwndItem)) {
                    child->DrawItem(*dis);
                    return TRUE;
                }
            break;
        }
    }
    // For subclassed controls, default processing is the control's own window procedure.
    return Default(msg, wp, lp);
}

// The viewport is shifted by the control's position so the parent paints at its own coordinates; a
// control at (10,20) moves the origin to (-10,-20). A parent that also has ParentBackground
// repeats this with its own parent.
void TWinControl::PaintBackground(HDC dc, const RECT& rc) {
    if (!ParentBackground || !parent_) {
        ::FillRect(dc, &rc, ThemeBrush(CurrentTheme().face));
        return;
    }
    // What the parent paints under this control shows through.
    POINT old{};
    ::OffsetViewportOrgEx(dc, -x_, -y_, &old);
    // Uses the parent's stored size while it has no window yet.
    RECT parentRc{0, 0, parent_->w_, parent_->h_};
    if (parent_->hwnd_) ::GetClientRect(parent_->hwnd_, &parentRc);
    parent_->PaintBackground(dc, parentRc);
    ::SetBkMode(dc, TRANSPARENT);
    parent_->Paint(dc);
    ::SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

// The values are kept even without a window, and CreateHandle uses them later.
void TWinControl::SetBounds(int x, int y, int w, int h) {
    x_ = x;
    y_ = y;
    w_ = w;
    h_ = h;
    if (hwnd_) ::MoveWindow(hwnd_, x, y, w, h, TRUE);
}

void TWinControl::SetEnabled(bool on) {
    enabled_ = on;
    if (hwnd_) ::EnableWindow(hwnd_, on);
    Invalidate();
}

void TWinControl::SetVisible(bool on) {
    visible_ = on;
    // SW_SHOWNA shows the window without activating it.
    if (hwnd_) ::ShowWindow(hwnd_, on ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::Invalidate() {
    // No erase is requested, because own-class painting covers the whole client area.
    if (hwnd_) ::InvalidateRect(hwnd_, nullptr, FALSE);
}

// Inherited up the parent chain, with DefaultFont at the root.
HFONT TWinControl::Font() const {
    if (font_) return font_;
    return parent_ ? parent_->Font() : DefaultFont();
}

void TWinControl::SetFont(HFONT font) {
    font_ = font;
    if (hwnd_) ::SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
    Invalidate();
}

void TWinControl::SetCaption(const std::wstring& text) {
    // Unchanged text causes no window update and no repaint.
    if (text == caption_) return;
    caption_ = text;
    if (hwnd_) ::SetWindowTextW(hwnd_, text.c_str());
    Invalidate();
}

TWinControl* TWinControl::FindControl(const std::wstring& name) {
    return static_cast<TWinControl*>(FindComponent(name));
}

// ---- TForm -----------------------------------------------------------------------------

TForm::TForm(std::wstring formClass, std::wstring name, int width, int height)
    : TWinControl(nullptr, std::move(name), ComponentClass::Form, 0, CW_USEDEFAULT, CW_USEDEFAULT, width, height),
      formClass_(std::move(formClass)) {}

void TForm::Show() {
    if (!Handle() && !CreateHandle()) return;
    ::ShowWindow(Handle(), SW_SHOW);
    ::UpdateWindow(Handle());
}

// Returns -1 when the window cannot be created; otherwise returns the result given to Close.
int TForm::ShowModal(HWND owner) {
    owner_ = owner;
    if (!Handle() && !CreateHandle()) return -1;
    modal_ = true;
    modalResult_ = 0;
    if (owner) ::EnableWindow(owner, FALSE);
    ::ShowWindow(Handle(), SW_SHOW);
    MSG msg;
    // Ends when Close clears modal_ and its WM_NULL wakes GetMessage, or on WM_QUIT or an error.
    while (modal_ && ::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // A WM_QUIT taken by this loop is posted again so the outer loop ends as well.
    if (msg.message == WM_QUIT && modal_) ::PostQuitMessage(static_cast<int>(msg.wParam));
    if (owner) {
        ::EnableWindow(owner, TRUE);
        ::SetForegroundWindow(owner);
    }
    // Hidden rather than destroyed, so the same form can be shown modally again.
    if (Handle()) ::ShowWindow(Handle(), SW_HIDE);
    return modalResult_;
}

void TForm::CenterClientOver(HWND owner, int clientWidth, int clientHeight) {
    if (!Handle()) return;
    RECT want{0, 0, clientWidth, clientHeight};
    ::AdjustWindowRectEx(&want, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
    // Centres within the owner's rectangle or the screen; a 400-pixel-wide window over a
    // 1024-pixel screen gets left 312.
    RECT base{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    if (owner) ::GetWindowRect(owner, &base);
    const int w = want.right - want.left, h = want.bottom - want.top;
    ::SetWindowPos(Handle(), nullptr, base.left + (base.right - base.left - w) / 2, base.top + (base.bottom - base.top - h) / 2,
                   w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A modal form keeps its window and only wakes the loop; a non-modal form is destroyed.
void TForm::Close(int result) {
    modalResult_ = result;
    if (modal_) {
        modal_ = false;
        ::PostMessageW(Handle(), WM_NULL, 0, 0);  // wakes the modal loop
    } else if (Handle()) {
        ::DestroyWindow(Handle());
    }
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // Returning 0 keeps DefWindowProc from destroying the window, so Close decides what
        // happens.
        case WM_CLOSE:
            if (OnClose) OnClose(*this);
            Close(modalResult_);
            return 0;
        case WM_ERASEBKGND: {
            RECT rc;
            ::GetClientRect(Handle(), &rc);
            ::FillRect(reinterpret_cast<HDC>(wp), &rc, ThemeBrush(CurrentTheme().face));
            return 1;
        }
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

// ---- main-thread dispatch --------------------------------------------------------------

void InitMainThreadDispatch() {
    // Runs once; the work later runs on the thread that made this window.
    if (g_dispatch) return;
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == kDispatchMessage) {
            // The unique_ptr frees the function even when the work throws.
            std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(l));
            try {
                (*work)();
            } catch (...) {
                DebugLine(L"*** ERROR unexpected failure in work handed to the main thread");
            }
            return 0;
        }
        return ::DefWindowProcW(h, m, w, l);
    };
    wc.hInstance = Instance();
    wc.lpszClassName = L"PvDispatch";
    ::RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window that is never shown.
    g_dispatch = ::CreateWindowW(L"PvDispatch", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
}

void PostToMainThread(std::function<void()> work) {
    auto* p = new std::function<void()>(std::move(work));
    // When the post fails, nothing else will free the function, so it is deleted here.
    if (!g_dispatch || !::PostMessageW(g_dispatch, kDispatchMessage, 0, reinterpret_cast<LPARAM>(p))) delete p;
}

void SendToMainThread(std::function<void()> work) {
    auto* p = new std::function<void()>(std::move(work));
    if (!g_dispatch) {
        delete p;
        return;
    }
    // SendMessage runs the work on the window's thread and returns when it is done; the
    // window procedure frees it.
    ::SendMessageW(g_dispatch, kDispatchMessage, 0, reinterpret_cast<LPARAM>(p));
}

}  // namespace pv::ui
