#include "foundation/path_text_parse.h"

#include <vector>

#include "foundation/text_parse.h"

namespace pv::pathtext {

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsBadNameUnit(char16_t c) {
    if (c < 0x20) return true;
    switch (c) {
        case u':': case u'*': case u'?': case u'"': case u'<': case u'>': case u'|': return true;
        default: return false;
    }
}

DrivePath Refused(Refusal r) { return DrivePath{{}, r}; }

// Blanks, tabs and line ends around a path are how it was written down, not part of it. Other
// control characters are kept, so that the name check refuses them.
std::u16string_view TrimBlanks(std::u16string_view s) {
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The text without blanks around it and without one pair of double quotes around it.
std::u16string_view Unquoted(std::u16string_view s) {
    s = TrimBlanks(s);
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = TrimBlanks(s.substr(1, s.size() - 2));
    return s;
}

bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

DrivePath PlainDrivePath(std::u16string_view input) {
    std::u16string s(Unquoted(input));
    if (s.empty()) return Refused(Refusal::Empty);
    for (auto& c : s)
        if (c == u'/') c = u'\\';
    std::u16string_view v = s;
    if (StartsWith(v, u"\\\\?\\") || StartsWith(v, u"\\??\\")) {
        v.remove_prefix(4);
        if (text::StartsWithI(v, u"UNC\\")) return Refused(Refusal::NotADrivePath);
    }
    if (v.size() < 2 || !IsAsciiLetter(v[0]) || v[1] != u':') return Refused(Refusal::NotADrivePath);
    if (v.size() > 2 && v[2] != u'\\') return Refused(Refusal::NotADrivePath);
    const char16_t drive = text::UpperUnit(v[0]);
    std::vector<std::u16string_view> names;
    for (size_t pos = 2; pos < v.size();) {
        while (pos < v.size() && v[pos] == u'\\') ++pos;
        const size_t end = v.find(u'\\', pos);
        const std::u16string_view name = v.substr(pos, end == std::u16string_view::npos ? end : end - pos);
        pos = end == std::u16string_view::npos ? v.size() : end;
        if (name.empty() || name == u".") continue;
        if (name == u"..") return Refused(Refusal::ParentStep);
        for (char16_t c : name)
            if (IsBadNameUnit(c)) return Refused(Refusal::BadName);
        if (name.back() == u'.' || name.back() == u' ') return Refused(Refusal::BadName);
        names.push_back(name);
    }
    DrivePath out;
    out.path = std::u16string{drive, u':', u'\\'};
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) out.path += u'\\';
        out.path += names[i];
    }
    return out;
}

bool IsSameOrBelow(std::u16string_view inner, std::u16string_view outer) {
    if (outer.empty() || inner.size() < outer.size()) return false;
    if (!text::EqualsI(inner.substr(0, outer.size()), outer)) return false;
    if (inner.size() == outer.size()) return true;
    // "C:\" holds everything on the drive; otherwise the next unit must start a new name.
    return outer.back() == u'\\' || inner[outer.size()] == u'\\';
}

}  // namespace pv::pathtext
