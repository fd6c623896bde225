// Files dropped on a window from the shell.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace pv::ui {

// Lets files be dropped on the window, also from a normal Explorer onto the elevated program.
void AcceptDroppedFiles(HWND window, bool on);
// The paths of a drop, in order; the drop is released.
std::vector<std::wstring> TakeDroppedFiles(HDROP drop);

}  // namespace pv::ui
