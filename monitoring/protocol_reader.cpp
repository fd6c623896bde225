#include "monitoring/protocol_reader.h"

#include <windows.h>

#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

bool ProtocolText::Load(const std::wstring& file) {
    lines_.clear();
    return ReadAnsiLines(file, lines_, 4, 25);
}

size_t ProtocolText::FindSection(const std::wstring& section) const {
    const std::wstring want = Upper(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const std::wstring& l = lines_[i];
        if (l.size() >= 2 && l[0] == L'[' && Upper(l.substr(1, l.size() - 2)) == want) return i + 1;
    }
    return std::wstring::npos;
}

bool ProtocolText::Value(const std::wstring& section, const std::wstring& key, std::wstring& value) const {
    size_t i = FindSection(section);
    if (i == std::wstring::npos) return false;
    const std::wstring ukey = Upper(key);
    for (; i < lines_.size(); ++i) {
        const std::wstring& l = lines_[i];
        if (!l.empty() && l[0] == L'[') break;
        const size_t eq = l.find(L'=');
        if (eq == std::wstring::npos) continue;
        // Prefix test: "FileCount" is written before "FileCount_RenameOnReboot", so it is found first.
        if (l.size() >= ukey.size() && Upper(l.substr(0, ukey.size())) == ukey) {
            value = Trim(std::wstring_view(l).substr(eq + 1));
            return true;
        }
    }
    return false;
}

std::vector<std::wstring> ProtocolText::Section(const std::wstring& section) const {
    std::vector<std::wstring> out;
    size_t i = FindSection(section);
    if (i == std::wstring::npos) return out;
    for (; i < lines_.size(); ++i) {
        if (!lines_[i].empty() && lines_[i][0] == L'[') break;
        if (!lines_[i].empty()) out.push_back(lines_[i]);
    }
    return out;
}

bool ProtocolText::IsCurrent() const {
    std::wstring v;
    if (!Value(L"Info", L"Protocolversion", v)) return false;
    auto n = ParseInt64(v);
    return n && *n > 102;
}

bool ReadProtocolInteger(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                         int32_t& value) {
    ProtocolText p;
    std::wstring text;
    if (!p.Load(file) || !p.Value(section, key, text)) return false;
    auto n = ParseInt32(text);
    if (!n) return false;
    value = *n;
    return true;
}

bool ReadProtocolCardinal(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                          uint32_t& value) {
    ProtocolText p;
    std::wstring text;
    if (!p.Load(file) || !p.Value(section, key, text)) return false;
    auto n = ParseInt64(text);
    if (!n || *n < 0 || *n > 4294967295LL) return false;
    value = static_cast<uint32_t>(*n);
    return true;
}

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
        return s.size() >= 3 && ((s[0] >= L'A' && s[0] <= L'Z') || (s[0] >= L'a' && s[0] <= L'z')) && s[1] == L':' &&
               (s[2] == L'\\' || s[2] == L'/');
    };
    if (!isDrivePath(t) || t.find(L'\0') != std::wstring::npos) return {};
    DWORD n = ::GetFullPathNameW(t.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring full(n, L'\0');
    n = ::GetFullPathNameW(t.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return {};
    full.resize(n);
    if (!isDrivePath(full)) return {};
    // Short (8.3) components name the same folder as their long form.
    if (full.find(L'~') != std::wstring::npos) {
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
    if (slash == std::wstring::npos || slash + 1 >= full.size()) return ProtocolLocation::Outside;
    const std::wstring name = full.substr(slash + 1);
    if (!EndsWithI(name, L".txt") && !EndsWithI(name, L".reg")) return ProtocolLocation::Outside;
    const std::wstring parent = full.substr(0, slash == 2 ? 3 : slash);
    auto same = [&](const std::wstring& folder) {
        if (folder.empty()) return false;
        const std::wstring f = NormalizeDrivePath(folder);
        return !f.empty() && EqualsI(f, parent);
    };
    ProtocolLocation where = ProtocolLocation::Outside;
    if (same(logsFolder))
        where = ProtocolLocation::Logs;
    else if (same(legacyLogsFolder))
        where = ProtocolLocation::Legacy;
    if (where == ProtocolLocation::Outside) return where;
    // A link placed in the folder would lead elsewhere; a missing file is judged by its name.
    const DWORD a = ::GetFileAttributesW(full.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        return ProtocolLocation::Outside;
    return where;
}

ProtocolPathGuard::ProtocolPathGuard(std::vector<std::wstring> protectedFolders) {
    for (const auto& f : protectedFolders) {
        const std::wstring n = NormalizeDrivePath(f);
        if (!n.empty()) protected_.push_back(Upper(n));
    }
}

ProtocolPathGuard::Verdict ProtocolPathGuard::Check(const std::wstring& line, std::wstring* normalized) const {
    const std::wstring full = NormalizeDrivePath(line);
    if (full.empty()) return Verdict::NotADrivePath;
    if (full.size() <= 3) return Verdict::ProtectedFolder;  // "X:\"
    const std::wstring up = Upper(full);
    for (const auto& p : protected_)
        if (up == p) return Verdict::ProtectedFolder;
    if (normalized) *normalized = full;
    return Verdict::Ok;
}

}  // namespace pv
