/*
 * Reads install protocol files and decides which paths they and their lines may name.
 * ProtocolText::Load reads the raw bytes, decodes them from ANSI and hands UTF-16 text to the
 * protocol parser, keeping the parser's lines and a wide copy side by side. The Read* helpers each
 * load a fresh ProtocolText and ask the parser for one value or section. NormalizeDrivePath builds
 * the full, long form of a drive path through the Windows path functions, and LocateProtocolFile
 * and ProtocolPathGuard compare paths only in that form, so different spellings of one folder
 * match.
 */
#include "monitoring/protocol_reader.h"

#include <windows.h>

#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_parse.h"

namespace pv {

bool ProtocolText::Load(const std::wstring& file) {
    // Both vectors are cleared first so a failed load leaves an empty text, not the previous
    // file's lines, for Value, Section and IsCurrent.
    lines_.clear();
    text_.clear();
    std::string bytes;
    if (!ReadFileBytes(file, bytes, 4, 25)) return false;
    // The bytes are decoded from the ANSI code page to wide text, then to UTF-16 because the
    // parser works on char16_t lines.
    text_ = protocol::SplitProtocol(ToU16(FromAnsi(bytes)));
    lines_.reserve(text_.size());
    // lines_ is filled index for index from text_, so Lines() and Text() always describe the same
    // lines.
    for (const auto& l : text_) lines_.push_back(FromU16(l));
    return true;
}

// value is written only on success, so on false the caller's string keeps its old content.
bool ProtocolText::Value(const std::wstring& section, const std::wstring& key, std::wstring& value) const {
    const auto v = protocol::Value(text_, ToU16(section), ToU16(key));
    if (!v) return false;
    value = FromU16(*v);
    return true;
}

std::vector<std::wstring> ProtocolText::Section(const std::wstring& section) const {
    std::vector<std::wstring> out;
    for (const auto& l : protocol::Section(text_, ToU16(section))) out.push_back(FromU16(l));
    return out;
}

bool ProtocolText::IsCurrent() const { return protocol::IsCurrent(text_); }

// Each call reads and parses the whole file again; a caller reading several keys is better served
// by one ProtocolText.
bool ReadProtocolInteger(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                         int32_t& value) {
    ProtocolText p;
    if (!p.Load(file)) return false;
    const auto n = protocol::Integer(p.Text(), ToU16(section), ToU16(key));
    if (!n) return false;
    value = *n;
    return true;
}

bool ReadProtocolCardinal(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                          uint32_t& value) {
    ProtocolText p;
    if (!p.Load(file)) return false;
    const auto n = protocol::Cardinal(p.Text(), ToU16(section), ToU16(key));
    if (!n) return false;
    value = *n;
    return true;
}

// Returns 0 both for an unreadable file and for an empty section; list is appended to, never
// cleared.
int ReadProtocolSection(std::vector<std::wstring>& list, const std::wstring& file, const std::wstring& section) {
    ProtocolText p;
    if (!p.Load(file)) return 0;
    auto lines = p.Section(section);
    list.insert(list.end(), lines.begin(), lines.end());
    return static_cast<int>(lines.size());
}

}  // namespace pv

namespace pv {

std::wstring NormalizeDrivePath(const std::wstring& path) {
    const std::wstring t = Trim(path);
    auto isDrivePath = [](const std::wstring& s) {
        // Accepts only an ASCII letter, a colon and a slash or backslash, so drive-relative "C:x",
        // UNC and "\\?\" forms fail here.
        return s.size() >= 3 && ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z')) && s[1] == L':' &&
               (s[2] == L'\\' || s[2] == L'/');
    };
    // The Windows API reads only up to the first NUL, so text with an embedded NUL would name a
    // shorter path than the string holds.
    if (!isDrivePath(t) || t.find(L'\0') != std::wstring::npos) return {};
    // The first call asks for the needed size, including the terminating NUL; the second returns
    // the length without it.
    DWORD n = ::GetFullPathNameW(t.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(t.c_str(), n, full.data(), nullptr);
    // A result not smaller than the buffer means the text did not fit, and the path is refused.
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    // Checked again because the resolved form is what gets compared and returned.
    if (!isDrivePath(full)) return {};
    // Short (8.3) components name the same folder as their long form.
    if (full.find(L'~') != std::wstring::npos) {
        // GetLongPathNameW fails for a path that does not exist; then the short form is kept as it
        // is.
        DWORD m = ::GetLongPathNameW(full.c_str(), nullptr, 0);
        if (m > 0) {
            std::wstring longer(m, L'\0');
            m = ::GetLongPathNameW(full.c_str(), longer.data(), m);
            if (m > 0 && m < longer.size()) {
                longer.resize(m);
                full = longer;
            }
        }
    }
    while (full.size() > 3 && full.back() == L'\\') full.pop_back();
    return full;
}

ProtocolLocation LocateProtocolFile(const std::wstring& file, const std::wstring& logsFolder,
                                    const std::wstring& legacyLogsFolder) {
    const std::wstring full = NormalizeDrivePath(file);
    if (full.empty()) return ProtocolLocation::Outside;
    const size_t slash = full.rfind(L'\\');
    // A path ending in a backslash has no file name.
    if (slash == std::wstring::npos || slash + 1 >= full.size()) return ProtocolLocation::Outside;
    const std::wstring name = full.substr(slash + 1);
    if (!EndsWithI(name, L".txt") && !EndsWithI(name, L".reg")) return ProtocolLocation::Outside;
    // For "X:\name" the slash is at index 2, so the parent keeps its backslash ("X:\") to match a
    // normalized drive root; "C:\Logs\a.txt" gives "C:\Logs".
    const std::wstring parent = full.substr(0, slash == 2 ? 3 : slash);
    auto same = [&](const std::wstring& folder) {
        if (folder.empty()) return false;
        const std::wstring f = NormalizeDrivePath(folder);
        // Each folder is normalized on every call and compared case-insensitively; a folder that
        // is not a drive path never matches.
        return !f.empty() && EqualsI(f, parent);
    };
    ProtocolLocation where = ProtocolLocation::Outside;
    // The log folder is tried first, so when both folders are the same the file counts as Logs.
    if (same(logsFolder))
        where = ProtocolLocation::Logs;
    else if (same(legacyLogsFolder))
        where = ProtocolLocation::Legacy;
    if (where == ProtocolLocation::Outside) return where;
    // A link placed in the folder would lead elsewhere; a missing file is judged by its name.
    const DWORD a = ::GetFileAttributesW(full.c_str());
    // A directory named like a protocol is refused as well as a link.
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return ProtocolLocation::Outside;
    return where;
}

ProtocolPathGuard::ProtocolPathGuard(std::vector<std::wstring> protectedFolders) {
    for (const auto& f : protectedFolders) {
        const std::wstring n = NormalizeDrivePath(f);
        // Upper-cased once here so Check can compare with plain equality; folders that are not
        // drive paths are dropped.
        if (!n.empty()) protected_.push_back(Upper(n));
    }
}

ProtocolPathGuard::Verdict ProtocolPathGuard::Check(const std::wstring& line, std::wstring* normalized) const {
    const std::wstring full = NormalizeDrivePath(line);
    if (full.empty()) return Verdict::NotADrivePath;
    if (full.size() <= 3) return Verdict::ProtectedFolder;  // "X:\"
    const std::wstring up = Upper(full);
    // Only an exact match is refused: "C:\Windows\x.dll" passes where "C:\Windows" does not.
    for (const auto& p : protected_)
        if (up == p) return Verdict::ProtectedFolder;
    // normalized is written only for an accepted path.
    if (normalized) *normalized = full;
    return Verdict::Ok;
}

}  // namespace pv
