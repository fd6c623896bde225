#include "monitoring/protocol_reader.h"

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
