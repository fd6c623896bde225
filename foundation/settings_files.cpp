/*
 * Reads and writes small settings files. SaveSettingsFile lifts a read-only attribute, writes
 * through WriteFileAtomic, and restores the attribute on failure. ForceSettingsFolder creates a
 * missing folder chain. AddListEntry keeps lists trimmed and free of case-insensitive duplicates.
 * The safe-cookies list lives in a data folder under the program folder: it is loaded as ANSI,
 * split by the settings parser, and saved as one site per CRLF line.
 */
#include "foundation/settings_files.h"

#include <windows.h>

#include "foundation/settings_files_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

// The read-only flag is cleared first so the atomic write can replace the file. If clearing it
// fails, nothing is written.
bool SaveSettingsFile(const std::wstring& path, const std::string& bytes) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    const bool oldIsFile = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool readOnly = oldIsFile && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        return false;
    if (WriteFileAtomic(path, bytes)) return true;
    if (readOnly) ::SetFileAttributesW(path.c_str(), attributes);
    return false;
}

// Parents are created first by recursion. An existing path that is a file, not a folder, gives
// false.
bool ForceSettingsFolder(const std::wstring& folder) {
    const std::wstring f = ExcludeTrailingBackslash(folder);
    if (f.empty()) return false;
    const DWORD a = ::GetFileAttributesW(f.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t slash = f.find_last_of(L"\\/");
    if (slash != std::wstring::npos && slash > 0) {
        const std::wstring parent = f.substr(0, slash);
        // "C:" is a drive, not a folder to create.
        if (!(parent.size() == 2 && parent[1] == L':') && !ForceSettingsFolder(parent)) return false;
    }
    // A failed create is still accepted when the folder exists afterwards.
    if (::CreateDirectoryW(f.c_str(), nullptr)) return true;
    const DWORD b = ::GetFileAttributesW(f.c_str());
    return b != INVALID_FILE_ATTRIBUTES && (b & FILE_ATTRIBUTE_DIRECTORY);
}

// Entries are trimmed before comparing, so after " a.com " is added, "A.COM" is rejected.
bool AddListEntry(std::vector<std::wstring>& list, std::wstring_view text) {
    std::wstring entry = Trim(text);
    if (entry.empty()) return false;
    for (const auto& e : list)
        if (EqualsI(e, entry)) return false;
    list.push_back(std::move(entry));
    return true;
}

std::wstring SafeCookiesPath(const std::wstring& programFolder) {
    return IncludeTrailingBackslash(programFolder) + L"data\\SafeCookies.txt";
}

// The list is cleared even when the read fails. An empty file returns true with an empty list.
bool LoadSafeCookies(const std::wstring& path, std::vector<std::wstring>& sites) {
    sites.clear();
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    for (const auto& entry : settings::ListFileEntries(ToU16(FromAnsi(bytes)))) AddListEntry(sites, FromU16(entry));
    return true;
}

// The folder is created first. A path without a backslash skips this step.
bool SaveSafeCookies(const std::wstring& path, const std::vector<std::wstring>& sites) {
    const size_t slash = path.find_last_of(L'\\');
    if (slash != std::wstring::npos && !ForceSettingsFolder(path.substr(0, slash))) return false;
    std::vector<std::wstring> clean;
    for (const auto& s : sites) AddListEntry(clean, s);
    std::wstring text;
    for (const auto& s : clean) {
        // A site never spans lines: a line break inside an entry would split it on reading.
        if (s.find_first_of(L"\r\n") != std::wstring::npos) continue;
        text += s;
        text += L"\r\n";
    }
    return SaveSettingsFile(path, ToAnsi(text));
}

// Copies each wchar_t unit into a char16_t string for the shared parser.
bool IsDangerousPattern(std::wstring_view pattern) {
    return settings::IsDangerousFilePattern(std::u16string(pattern.begin(), pattern.end()));
}

}  // namespace pv
