// A stand-in for a running browser in the Internet Cleaner's page tests: a process of the
// browser's file name with a visible window. It closes when its window is asked to, unless it was
// started with "stubborn", which ignores that (as a browser busy with a dialog does).
#include <windows.h>

#include <cstring>

namespace {
bool g_stubborn = false;

LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        if (!g_stubborn) ::DestroyWindow(w);
        return 0;
    }
    if (msg == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(w, msg, wp, lp);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    g_stubborn = std::strstr(commandLine, "stubborn") != nullptr;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"PvFakeBrowser";
    ::RegisterClassW(&wc);
    HWND w = ::CreateWindowW(L"PvFakeBrowser", L"Fake browser", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, instance, nullptr);
    if (!w) return 1;
    // Never longer than two minutes, whatever happens to the test.
    ::SetTimer(w, 1, 120000, [](HWND, UINT, UINT_PTR, DWORD) { ::PostQuitMessage(0); });
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    return 0;
}
