/*
 * Reads sections and keys from protocol lines that text::SplitLines produced. Each lookup starts
 * after the first matching header and stops at the next line beginning with "[", so only the first
 * section of a repeated name is read.
 */
#include "monitoring/protocol_parse.h"

#include "foundation/text_parse.h"

namespace pv::protocol {

Lines SplitProtocol(std::u16string_view text) { return text::SplitLines(text); }

size_t FindSection(const Lines& lines, std::u16string_view section) {
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u16string& l = lines[i];
        // The header is the whole line between its first and last character.
        if (l.size() >= 2 && l[0] == u'[' && text::EqualsI(std::u16string_view(l).substr(1, l.size() - 2), section))
            return i + 1;
    }
    return std::u16string::npos;
}

std::optional<std::u16string> Value(const Lines& lines, std::u16string_view section, std::u16string_view key) {
    size_t i = FindSection(lines, section);
    if (i == std::u16string::npos) return std::nullopt;
    for (; i < lines.size(); ++i) {
        const std::u16string_view l = lines[i];
        if (!l.empty() && l[0] == u'[') break;
        const size_t eq = l.find(u'=');
        // Lines without "=" are skipped. The key is a prefix match, so key "File" also finds
        // "FileCount = 12" and returns "12".
        if (eq == std::u16string_view::npos) continue;
        if (text::StartsWithI(l, key)) return std::u16string(text::Trim(l.substr(eq + 1)));
    }
    return std::nullopt;
}

std::optional<int32_t> Integer(const Lines& lines, std::u16string_view section, std::u16string_view key) {
    const auto v = Value(lines, section, key);
    if (!v) return std::nullopt;
    return text::ParseInt32(*v);
}

std::optional<uint32_t> Cardinal(const Lines& lines, std::u16string_view section, std::u16string_view key) {
    const auto v = Value(lines, section, key);
    if (!v) return std::nullopt;
    // Parsed as 64-bit so that negative values and values above 32 bits are refused rather than
    // wrapped.
    const auto n = text::ParseInt64(*v);
    if (!n || *n < 0 || *n > 4294967295LL) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

Lines Section(const Lines& lines, std::u16string_view section) {
    Lines out;
    size_t i = FindSection(lines, section);
    if (i == std::u16string::npos) return out;
    for (; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == u'[') break;
        // Blank lines are dropped inside the section; the next header ends it.
        if (!lines[i].empty()) out.push_back(lines[i]);
    }
    return out;
}

bool IsCurrent(const Lines& lines) {
    const auto v = Value(lines, u"Info", u"Protocolversion");
    if (!v) return false;
    const auto n = text::ParseInt64(*v);
    // Requires 103 or more; a missing or non-numeric version counts as not current.
    return n && *n > 102;
}

}  // namespace pv::protocol
