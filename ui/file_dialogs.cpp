/*
 * Wraps the shell's folder picker and the common open and save dialogs: each fills a Win32
 * structure, runs the modal dialog and writes the chosen path or paths to the caller's output only
 * on success. The open helpers share one runner with a 32768-character buffer, and multi-selection
 * results are split into full paths. OFN_NOCHANGEDIR keeps the process's current directory as it
 * was.
 */
#include "ui/file_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <cwchar>

namespace pv::ui {

namespace {
std::wstring FilterText(const std::wstring& filter, const std::wstring& pattern) {
    // Win32 filter strings are nul-separated pairs ending in an empty string; when both parts are
    // empty the dialogs get no filter at all.
    if (filter.empty() && pattern.empty()) return {};
    return filter + L'\0' + pattern + L'\0' + L'\0';
}
std::wstring WithBackslash(const std::wstring& folder) {
    return !folder.empty() && folder.back() != L'\\' ? folder + L'\\' : folder;
}
}  // namespace

bool AskFolder(HWND owner, std::wstring& folder) {
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    PIDLIST_ABSOLUTE pidl = ::SHBrowseForFolderW(&bi);
    if (!pidl) return false;
    // On failure folder keeps its old value; the item list is freed either way.
    wchar_t path[MAX_PATH] = {};
    const bool ok = ::SHGetPathFromIDListW(pidl, path) != FALSE;
    ::CoTaskMemFree(pidl);
    if (ok) folder = path;
    return ok;
}

std::vector<std::wstring> SplitMultiSelection(const wchar_t* buffer, size_t size) {
    std::vector<std::wstring> parts;
    size_t i = 0;
    // Explorer-style multi-select output is a folder, then names, each nul-terminated, ending at
    // an empty string. Example: "C:\Dir", "a.txt", "b.txt" yields C:\Dir\a.txt and C:\Dir\b.txt; a
    // single entry is already a full path and is returned as is.
    while (i < size && buffer[i]) {
        const size_t n = wcsnlen(buffer + i, size - i);
        parts.emplace_back(buffer + i, n);
        i += n + 1;
    }
    if (parts.size() <= 1) return parts;
    std::vector<std::wstring> paths;
    for (size_t k = 1; k < parts.size(); ++k) paths.push_back(WithBackslash(parts[0]) + parts[k]);
    return paths;
}

namespace {
// The system's open dialog; the buffer receives what was chosen.
bool RunOpenDialog(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& initialFolder,
                   DWORD flags, std::vector<wchar_t>& buffer) {
    const std::wstring filters = FilterText(filter, pattern);
    // Large enough for many selected names; the leading nul gives the dialog an empty initial file
    // name.
    buffer.assign(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | flags;
    return ::GetOpenFileNameW(&ofn) != FALSE;
}
}  // namespace

bool AskOpenFile(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& initialFolder,
                 std::wstring& path) {
    std::vector<wchar_t> buffer;
    if (!RunOpenDialog(owner, filter, pattern, initialFolder, OFN_ENABLESIZING | OFN_FORCESHOWHIDDEN, buffer)) return false;
    path = buffer.data();
    return !path.empty();
}

bool AskOpenFiles(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& initialFolder,
                  std::vector<std::wstring>& paths) {
    std::vector<wchar_t> buffer;
    if (!RunOpenDialog(owner, filter, pattern, initialFolder, OFN_ALLOWMULTISELECT, buffer)) return false;
    std::vector<std::wstring> chosen = SplitMultiSelection(buffer.data(), buffer.size());
    if (chosen.empty()) return false;
    paths = std::move(chosen);
    return true;
}

bool AskSaveFile(HWND owner, const std::wstring& filter, const std::wstring& pattern, const std::wstring& ext,
                 std::wstring& path) {
    const std::wstring filters = FilterText(filter, pattern);
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    // The extension is appended when the user types a name without one.
    ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!::GetSaveFileNameW(&ofn)) return false;
    path = file;
    return true;
}

}  // namespace pv::ui
