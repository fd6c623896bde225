#include "shell/inventory_window.h"

#include <commctrl.h>

#include "foundation/abort.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "shell/global.h"

namespace pv {

namespace {
const wchar_t* const kClassName = L"TForm_Main";
enum { kListId = 100, kStatusId = 101 };
}  // namespace

InventoryWindow::InventoryWindow() : manager_(&normal_, &updates_) {
    normal_.SortColumn = 0;
    updates_.SortColumn = 0;
}

InventoryWindow::~InventoryWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);
    if (font_) ::DeleteObject(font_);
}

bool InventoryWindow::Create() {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &InventoryWindow::WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    ::RegisterClassExW(&wc);
    hwnd_ = ::CreateWindowExW(WS_EX_APPWINDOW, kClassName, ProgramTitle.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 1050, 732, nullptr, nullptr, wc.hInstance, this);
    if (!hwnd_) return false;
    NONCLIENTMETRICSW ncm{sizeof ncm};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) font_ = ::CreateFontIndirectW(&ncm.lfMessageFont);
    list_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS,
                              0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(kListId), wc.hInstance, nullptr);
    status_ = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 0, 0, hwnd_,
                                reinterpret_cast<HMENU>(kStatusId), wc.hInstance, nullptr);
    if (font_) {
        ::SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
        ::SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES | LVS_EX_GRIDLINES);
    const struct {
        const wchar_t* text;
        int width;
    } cols[] = {{L"Name", 330}, {L"Version", 110}, {L"Publisher", 200}, {L"Date", 90}, {L"Size", 90}, {L"Status", 140}};
    for (int i = 0; i < 6; ++i) {
        LVCOLUMNW c{};
        c.mask = LVCF_TEXT | LVCF_WIDTH;
        c.pszText = const_cast<wchar_t*>(cols[i].text);
        c.cx = cols[i].width;
        ListView_InsertColumn(list_, i, &c);
    }
    Layout();
    ::ShowWindow(hwnd_, SW_SHOW);
    ::UpdateWindow(hwnd_);
    return true;
}

void InventoryWindow::ReadPrograms() {
    const DWORD t0 = ::GetTickCount();
    manager_.Read();
    FillList();
    std::wstring status = std::to_wstring(normal_.Count()) + L" programs, " + std::to_wstring(manager_.Updates) +
                          L" updates, " + std::to_wstring(manager_.Defekt) + L" with a missing uninstaller, " +
                          std::to_wstring(manager_.ProtokolliertCount) + L" logged";
    ::SetWindowTextW(status_, status.c_str());
    DebugLine(L"(Uninstallmodul) Read " + std::to_wstring(normal_.Count()) + L" programs in " +
              std::to_wstring(::GetTickCount() - t0) + L" ms");
}

void InventoryWindow::FillList() {
    ::SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list_);
    for (size_t i = 0; i < normal_.Count(); ++i) {
        const auto& d = normal_.At(i).data;
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = static_cast<int>(i);
        it.pszText = const_cast<wchar_t*>(d.DisplayName.c_str());
        const int row = ListView_InsertItem(list_, &it);
        const std::wstring cells[] = {d.Version, d.Publisher, ShortDateText(d.InstallDate), GetTextString_SizeKB(d),
                                      !d.Protokollfile.empty() ? L"logged"
                                      : d.IsSystemComponent    ? L"system component"
                                      : d.defekt               ? L"uninstaller missing"
                                                               : L""};
        for (int c = 0; c < 5; ++c) ListView_SetItemText(list_, row, c + 1, const_cast<wchar_t*>(cells[c].c_str()));
    }
    ::SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list_, nullptr, TRUE);
}

void InventoryWindow::SelectOnly(size_t row) {
    for (size_t i = 0; i < normal_.Count(); ++i) {
        normal_.At(i).checked = false;
        normal_.At(i).selected = i == row;
        ListView_SetCheckState(list_, static_cast<int>(i), FALSE);
        ListView_SetItemState(list_, static_cast<int>(i), i == row ? LVIS_SELECTED | LVIS_FOCUSED : 0,
                              LVIS_SELECTED | LVIS_FOCUSED);
    }
    ListView_EnsureVisible(list_, static_cast<int>(row), FALSE);
}

void InventoryWindow::Layout() {
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    const int statusHeight = 24;
    ::MoveWindow(list_, 0, 0, rc.right, rc.bottom - statusHeight, TRUE);
    ::MoveWindow(status_, 6, rc.bottom - statusHeight + 4, rc.right - 12, statusHeight - 6, TRUE);
}

LRESULT CALLBACK InventoryWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    InventoryWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<InventoryWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<InventoryWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) return ::DefWindowProcW(hwnd, msg, wp, lp);
    try {
        return self->Handle(hwnd, msg, wp, lp);
    } catch (...) {
        DebugLine(L"*** ERROR unexpected failure in the main window");
        return 0;
    }
}

LRESULT InventoryWindow::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SHOWWINDOW:
            if (wp && !shown_) {
                shown_ = true;
                ::SetForegroundWindow(hwnd_);
                DebugLine(L"MainForm -> OnShow Done");
            }
            break;
        case WM_SIZE:
            if (list_) Layout();
            return 0;
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (hdr->idFrom == kListId && hdr->code == LVN_COLUMNCLICK) {
                const int col = reinterpret_cast<NMLISTVIEW*>(lp)->iSubItem;
                const int engineColumn = col == 0 ? 0 : col == 3 ? 1 : col == 4 ? 2 : -1;
                if (engineColumn >= 0) {
                    normal_.HeaderClick(engineColumn);
                    FillList();
                }
            }
            break;
        }
        case WM_CLOSE:
            Terminating = true;
            AbortRequested = true;
            ::DestroyWindow(hwnd_);
            return 0;
        case WM_DESTROY:
            hwnd_ = nullptr;
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace pv
