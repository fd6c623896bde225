// The system's file and folder choosers, as the pages ask them. Each returns false when the
// user cancels (or the dialog cannot be shown) and leaves the out-parameter alone then.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace pv::ui {

bool AskFolder(HWND owner, std::wstring& folder);
// One or more existing files. filter is the shown name of pattern ("" offers no filter);
// initialFolder may be "".
bool AskOpenFiles(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& initialFolder,
                  std::vector<std::wstring>& paths);
// One existing file, in a resizable dialog that also shows hidden files.
bool AskOpenFile(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& initialFolder,
                 std::wstring& path);
// A file to write, with the overwrite question; ext is added when the user types none.
bool AskSaveFile(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& ext,
                 std::wstring& path);

// What a multi-select open dialog leaves in its buffer: one full path; or the folder, then the
// names, each ended by a zero, with an empty name last. Gives the full paths.
std::vector<std::wstring> SplitMultiSelection(const wchar_t* buffer, size_t size);

}  // namespace pv::ui
