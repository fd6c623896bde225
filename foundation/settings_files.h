// The small settings files of the Options dialog and the rules of its list pages, without any
// window: the safe-cookie list, the list-editing rule shared by every list page, the Drive
// Cleaner's guard against match-everything file patterns, and the atomic save used by every
// settings file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// ---- saving a settings file --------------------------------------------------------------
// Writes the bytes to a temporary file beside `path` and moves it over the old file, so a
// failed save never leaves a half-written or missing file behind. A read-only old file is
// replaced as well (its read-only flag is cleared first and put back when the save fails).
// The folder must exist. False when the new content is not in place; the old file is then
// unchanged.
bool SaveSettingsFile(const std::wstring& path, const std::string& bytes);
// Creates a folder and its missing parents; true when the folder exists afterwards.
bool ForceSettingsFolder(const std::wstring& folder);

// ---- list pages --------------------------------------------------------------------------
// The rule of every list page of the Options dialog: the text is trimmed; blank text and text
// already in the list (compared without regard to case) are not added. True when appended.
bool AddListEntry(std::vector<std::wstring>& list, std::wstring_view text);

// ---- safe cookies ------------------------------------------------------------------------
// ProgramFolder\data\SafeCookies.txt: the sites whose cookies the Internet Cleaner keeps, one per
// line, system code page, CR LF after every line.
std::wstring SafeCookiesPath(const std::wstring& programFolder);
// Reads the list in file order; entries are trimmed, blank lines and repeated sites (compared
// without regard to case) are left out. A missing or unreadable file gives an empty list and
// false.
bool LoadSafeCookies(const std::wstring& path, std::vector<std::wstring>& sites);
// Writes the list (trimmed, blank and repeated entries left out; an empty list gives an empty
// file), creating the folder when missing. Atomic as SaveSettingsFile; false on failure.
bool SaveSafeCookies(const std::wstring& path, const std::vector<std::wstring>& sites);

// ---- Drive Cleaner file patterns ---------------------------------------------------------
// True for a user file pattern that must not be added because it selects every file of a
// folder: "*", "?", "?*.*", "*.*" and every other pattern that, once trimmed and with its
// wildcards removed ('*', '?' and the DOS wildcards '<', '>', '"'), holds nothing but dots and
// blanks (the file system drops trailing dots and blanks, so "*." or "* " match everything).
// Blank text counts as dangerous too, and so does a pattern holding a path separator or a drive
// colon ('\', '/', ':'), which could reach files outside the folder searched (for example
// "..\*.*"). Case does not matter.
bool IsDangerousPattern(std::wstring_view pattern);

}  // namespace pv
