/*
 * Drives the program's windows from a test. It finds top windows and controls by title, class or
 * the component name a window carries as an atom property, sends clicks and characters, and reads
 * text, rows and items. Reads first ask the control through the registered PurvaneControlQuery
 * message, and the control answers with WM_COPYDATA to a message-only Receiver window. Screenshot
 * saves the window's screen area as a PNG through WIC, while Capture copies it into memory.
 * HostProcess starts a process, waits for its top window, and on destruction asks it to close
 * before ending it.
 */
#include "tests/uidriver/driver.h"

#include <wincodec.h>

#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pvdriver {

namespace {
// These are the window property names under which a component stores global atoms holding its name
// and its class name.
constexpr const wchar_t* kNameProp = L"PvComponentName";
constexpr const wchar_t* kClassProp = L"PvComponentClass";

std::wstring AtomText(HWND hwnd, const wchar_t* prop) {
    // The property holds the atom number itself, not a pointer, and zero means the window has no
    // such property.
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(::GetPropW(hwnd, prop)));
    if (!atom) return {};
    wchar_t buf[256] = {};
    // A name longer than the buffer comes back truncated, and n is the count of characters copied.
    const UINT n = ::GlobalGetAtomNameW(atom, buf, 256);
    return std::wstring(buf, n);
}

UINT QueryMessage() {
    // Every process that registers the same string gets the same message number, so the driver and
    // the controls agree on it.
    static const UINT msg = ::RegisterWindowMessageW(L"PurvaneControlQuery");
    return msg;
}

// Receives the answers to queries as WM_COPYDATA.
struct Receiver {
    HWND hwnd = nullptr;
    std::wstring answer;
    bool got = false;
    // RegisterClassW fails when an earlier Receiver already registered the class, and the window
    // is still created from that existing class.
    Receiver() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_COPYDATA) {
                // The user data points back at the Receiver only after SetWindowLongPtrW below. A
                // message arriving before that finds null and is ignored.
                auto* self = reinterpret_cast<Receiver*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
                auto* cds = reinterpret_cast<COPYDATASTRUCT*>(l);
                if (self && cds) {
                    // cbData counts bytes, so it is divided by the wide character size: 10 bytes
                    // give 5 characters.
                    self->answer.assign(static_cast<const wchar_t*>(cds->lpData), cds->cbData / sizeof(wchar_t));
                    self->got = true;
                }
                return TRUE;
            }
            return ::DefWindowProcW(h, m, w, l);
        };
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PvDriverReceiver";
        ::RegisterClassW(&wc);
        // HWND_MESSAGE makes a message-only window. It can receive WM_COPYDATA but is never shown,
        // and EnumWindows does not list it.
        hwnd = ::CreateWindowW(L"PvDriverReceiver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~Receiver() {
        if (hwnd) ::DestroyWindow(hwnd);
    }
    bool Ask(HWND control, WPARAM query, std::wstring& out) {
        // Clears the previous answer so a stale reply cannot pass for this one.
        got = false;
        answer.clear();
        DWORD_PTR result = 0;
        // This window's handle goes in lParam so the control knows where to reply. The reply is a
        // sent message that this thread handles while it waits inside SendMessageTimeoutW, so got
        // is set before the call returns. The answer counts only if the call did not time out
        // within 10 s, returned non-zero, and a reply arrived.
        if (!::SendMessageTimeoutW(control, QueryMessage(), query, reinterpret_cast<LPARAM>(hwnd), SMTO_NORMAL, 10000,
                                   &result) ||
            !result || !got)
            return false;
        out = answer;
        return true;
    }
};

struct Search {
    const std::wstring* name;
    HWND found = nullptr;
};
}  // namespace

std::wstring ComponentName(HWND hwnd) { return AtomText(hwnd, kNameProp); }
std::wstring ComponentClassName(HWND hwnd) { return AtomText(hwnd, kClassProp); }

HWND FindTopWindow(const std::wstring& titleOrClass, DWORD pid, DWORD timeoutMs) {
    struct State {
        const std::wstring* want;
        DWORD pid;
        HWND found;
    };
    // Polls every 50 ms. waited counts sleeps, not elapsed time, and a timeout of 0 makes exactly
    // one pass.
    for (DWORD waited = 0;; waited += 50) {
        State s{&titleOrClass, pid, nullptr};
        ::EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<State*>(lp);
                if (!::IsWindowVisible(h)) return TRUE;
                DWORD owner = 0;
                ::GetWindowThreadProcessId(h, &owner);
                // A pid of 0 matches windows of any process.
                if (s->pid && owner != s->pid) return TRUE;
                wchar_t title[512] = {}, cls[256] = {};
                ::GetWindowTextW(h, title, 512);
                ::GetClassNameW(h, cls, 256);
                // The wanted text must equal the title, the window class or the component class
                // exactly, with case counting.
                if (*s->want == title || *s->want == cls || *s->want == ComponentClassName(h)) {
                    s->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        if (s.found || waited >= timeoutMs) return s.found;
        ::Sleep(50);
    }
}

HWND FindControl(HWND top, const std::wstring& name, DWORD timeoutMs) {
    for (DWORD waited = 0;; waited += 50) {
        Search s{&name};
        ::EnumChildWindows(
            top,
            [](HWND h, LPARAM lp) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lp);
                // Only the component name is compared here, ignoring case. EnumChildWindows walks
                // all descendants, not only direct children.
                if (pv::EqualsI(ComponentName(h), *s->name)) {
                    s->found = h;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        if (s.found || waited >= timeoutMs) return s.found;
        ::Sleep(50);
    }
}

std::vector<std::pair<std::wstring, std::wstring>> ListControls(HWND top) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    ::EnumChildWindows(
        top,
        [](HWND h, LPARAM lp) -> BOOL {
            const std::wstring name = ComponentName(h);
            // Windows without a component name are left out. Each entry pairs the name with the
            // component class.
            if (!name.empty())
                reinterpret_cast<std::vector<std::pair<std::wstring, std::wstring>>*>(lp)->emplace_back(name,
                                                                                                      ComponentClassName(h));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

bool Click(HWND control) {
    if (!control || !::IsWindow(control)) return false;
    wchar_t cls[64] = {};
    ::GetClassNameW(control, cls, 64);
    // A standard button gets BM_CLICK, which runs its click handling. Any other control gets a
    // mouse press sent to the centre of its client area, so a 100x30 control is clicked at
    // (50,15).
    if (_wcsicmp(cls, L"Button") == 0) {
        ::SendMessageW(control, BM_CLICK, 0, 0);
        return true;
    }
    RECT rc;
    ::GetClientRect(control, &rc);
    return ClickAt(control, rc.right / 2, rc.bottom / 2);
}

bool PostClick(HWND control) {
    if (!control || !::IsWindow(control)) return false;
    RECT rc;
    ::GetClientRect(control, &rc);
    const LPARAM at = MAKELPARAM(rc.right / 2, rc.bottom / 2);
    // The messages are posted, not sent, so this returns without waiting for the control to handle
    // the click. A click that opens a modal loop therefore does not block the caller. The && stops
    // posting after the first failure.
    return ::PostMessageW(control, WM_MOUSEMOVE, 0, at) && ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at) &&
           ::PostMessageW(control, WM_LBUTTONUP, 0, at);
}

bool ClickAt(HWND control, int x, int y) {
    if (!control || !::IsWindow(control)) return false;
    // MAKELPARAM keeps the low 16 bits of each coordinate, which is the form mouse messages carry.
    const LPARAM at = MAKELPARAM(x, y);
    ::SendMessageW(control, WM_MOUSEMOVE, 0, at);
    ::SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(control, WM_LBUTTONUP, 0, at);
    return true;
}

bool Type(HWND control, const std::wstring& text) {
    if (!control) return false;
    // Each character goes out as WM_CHAR with repeat count 1. No key-down or key-up messages are
    // sent.
    for (wchar_t c : text) ::SendMessageW(control, WM_CHAR, c, 1);
    return true;
}

std::wstring ReadText(HWND control) {
    Receiver r;
    std::wstring text;
    // Query 1 asks the control for its text. When no answer comes, standard WM_GETTEXT is used
    // instead.
    if (r.Ask(control, 1, text)) return text;
    const LRESULT n = ::SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    // One extra character makes room for the terminating zero that WM_GETTEXT writes, and the
    // string is then cut back to n.
    text.assign(static_cast<size_t>(n) + 1, L'\0');
    ::SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(n));
    return text;
}

namespace {
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == L'\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    // Splits on line feeds and keeps a last line that has none, while a final line feed adds no
    // empty line. "a\nb\n" and "a\nb" both give "a","b", empty text gives nothing, and any '\r'
    // stays in the lines.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}
}  // namespace

std::vector<std::wstring> ReadRows(HWND control) {
    Receiver r;
    std::wstring text;
    // Query 2 asks for rows. An unanswered query gives an empty list, just like a control with no
    // rows.
    return r.Ask(control, 2, text) ? Lines(text) : std::vector<std::wstring>{};
}

std::vector<std::wstring> ReadItems(HWND control) {
    Receiver r;
    std::wstring text;
    // Query 4 asks for items, with the same empty result when there is no answer.
    return r.Ask(control, 4, text) ? Lines(text) : std::vector<std::wstring>{};
}

bool Screenshot(HWND top, const std::wstring& pngPath) {
    RECT rc;
    if (!::GetWindowRect(top, &rc)) return false;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    ::RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so row 0 is the window's top row, the order
    // WritePixels expects.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // Rows of a 32-bit bitmap need no padding, so the stride below is exactly w*4.
    HBITMAP bmp = ::CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);

    bool ok = false;
    // CoUninitialize runs only when this call succeeded (S_OK or S_FALSE). A thread already in
    // another apartment mode gets RPC_E_CHANGED_MODE and is left as it was.
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    if (SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                     reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromFilename(pngPath.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(static_cast<UINT>(w), static_cast<UINT>(h)))) {
        // Each pixel is blue, green, red and one unused byte, which is the 32bppBGR layout.
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
        if (SUCCEEDED(frame->SetPixelFormat(&format)) &&
            SUCCEEDED(frame->WritePixels(static_cast<UINT>(h), static_cast<UINT>(w * 4), static_cast<UINT>(w * h * 4),
                                         static_cast<BYTE*>(bits))) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
            ok = true;
    }
    // Releases run in the reverse order of creation, and only for objects actually obtained.
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(init)) ::CoUninitialize();
    ::DeleteObject(bmp);
    return ok;
}

bool Capture(HWND top, Pixels& out) {
    RECT rc;
    if (!::GetWindowRect(top, &rc)) return false;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    // The screen DC, memory DC and bitmap sit in owners, so every early return releases them.
    struct ScreenDC {
        HDC dc = ::GetDC(nullptr);
        ~ScreenDC() { ::ReleaseDC(nullptr, dc); }
    } screen;
    pv::UniqueDC mem(::CreateCompatibleDC(screen.dc));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    pv::UniqueGdiObject bmp(::CreateDIBSection(screen.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!mem || !bmp || !bits) return false;
    HGDIOBJ old = ::SelectObject(mem.get(), bmp.get());
    const bool copied = ::BitBlt(mem.get(), 0, 0, w, h, screen.dc, rc.left, rc.top, SRCCOPY) != FALSE;
    ::SelectObject(mem.get(), old);
    if (!copied) return false;
    out.width = w;
    out.height = h;
    const auto* p = static_cast<const uint32_t*>(bits);
    out.rgb.assign(p, p + static_cast<size_t>(w) * static_cast<size_t>(h));
    for (uint32_t& v : out.rgb) v &= 0xFFFFFF;
    return true;
}

HostProcess::~HostProcess() {
    // Stop runs first so the process has ended before its handle is closed.
    Stop();
    if (process_) ::CloseHandle(process_);
}

void HostProcess::Stop() {
    // WaitForSingleObject with 0 gives WAIT_TIMEOUT only while the process still runs, so nothing
    // happens for a process never started or already ended.
    if (!process_ || ::WaitForSingleObject(process_, 0) != WAIT_TIMEOUT) return;
    AskToClose();
    // After WM_CLOSE the process gets closeWaitMs_ to end by itself. After that it is terminated
    // and given up to 5 s more.
    if (::WaitForSingleObject(process_, closeWaitMs_) != WAIT_OBJECT_0) {
        ::TerminateProcess(process_, 1);
        ::WaitForSingleObject(process_, 5000);
    }
}

void HostProcess::AskToClose() {
    // The message is posted so the caller does not wait on the host's message loop.
    if (top_ && ::IsWindow(top_)) ::PostMessageW(top_, WM_CLOSE, 0, 0);
}

HWND HostProcess::Start(const std::wstring& commandLine, const std::wstring& topClass, DWORD waitMs) {
    std::wstring cmd = commandLine;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A HostProcess runs at most one process, so a second Start returns null without starting
    // anything.
    if (process_ || !::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return nullptr;
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
    // A null top window still leaves the process running and owned, so the destructor stops it.
    top_ = FindTopWindow(topClass, pid_, waitMs);
    return top_;
}

DWORD HostProcess::ExitCode(DWORD timeoutMs) const {
    // STILL_ACTIVE means the process was never started, is still running, or did not end within
    // timeoutMs. A process that exits with that number looks the same.
    if (!process_ || ::WaitForSingleObject(process_, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    ::GetExitCodeProcess(process_, &code);
    return code;
}

}  // namespace pvdriver
