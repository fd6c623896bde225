#include "ui/dropped_files.h"

namespace pv::ui {

void AcceptDroppedFiles(HWND window, bool on) {
    if (!window) return;
    if (on) {
        // Only for this window: the drop message and the data copy that comes with it.
        ::ChangeWindowMessageFilterEx(window, WM_DROPFILES, MSGFLT_ALLOW, nullptr);
        ::ChangeWindowMessageFilterEx(window, 0x0049 /* WM_COPYGLOBALDATA */, MSGFLT_ALLOW, nullptr);
    }
    ::DragAcceptFiles(window, on ? TRUE : FALSE);
}

std::vector<std::wstring> TakeDroppedFiles(HDROP drop) {
    std::vector<std::wstring> paths;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT len = ::DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(len + 1, L'\0');
        ::DragQueryFileW(drop, i, path.data(), len + 1);
        path.resize(len);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    ::DragFinish(drop);
    return paths;
}

}  // namespace pv::ui
