#include "foundation/guard_options_parse.h"

#include "foundation/text_parse.h"

namespace pv::guard {

namespace {

using Lines = std::vector<std::u16string>;

bool IsHeader(std::u16string_view trimmedLine, std::u16string_view section) {
    return trimmedLine.size() >= 2 && trimmedLine.front() == u'[' && trimmedLine.back() == u']' &&
           text::EqualsI(trimmedLine.substr(1, trimmedLine.size() - 2), section);
}

std::optional<std::u16string_view> ProfileValue(const Lines& lines, std::u16string_view section,
                                                std::u16string_view key) {
    size_t i = 0;
    while (i < lines.size() && !IsHeader(text::Trim(lines[i]), section)) ++i;
    if (i == lines.size()) return std::nullopt;
    for (++i; i < lines.size(); ++i) {
        const std::u16string_view line = text::Trim(lines[i]);
        if (!line.empty() && line.front() == u'[') break;
        const size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos || !text::EqualsI(text::Trim(line.substr(0, eq)), key)) continue;
        std::u16string_view value = text::Trim(line.substr(eq + 1));
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<int32_t> ProfileInteger(const Lines& lines, std::u16string_view section, std::u16string_view key) {
    const auto value = ProfileValue(lines, section, key);
    if (!value) return std::nullopt;
    return text::ParseInt32(*value);
}

std::vector<std::u16string> ListOf(const Lines& lines, std::u16string_view section) {
    std::vector<std::u16string> list;
    size_t i = 0;
    while (i < lines.size() && !IsHeader(text::Trim(lines[i]), section)) ++i;
    if (i == lines.size()) return list;
    for (++i; i < lines.size(); ++i) {
        const std::u16string_view entry = text::Trim(lines[i]);
        if (entry.empty() || (!lines[i].empty() && lines[i][0] == u'[')) break;
        list.emplace_back(entry);
    }
    return list;
}

}  // namespace

std::optional<OptionsText> ParseOptionsText(std::u16string_view text) {
    if (text.find(u"[ParentNames]") == std::u16string_view::npos) return std::nullopt;
    const Lines lines = text::SplitLines(text);
    if (ProfileInteger(lines, u"Info", u"OptionsFileVersion").value_or(0) <= 100) return std::nullopt;
    OptionsText out;
    for (size_t i = 0; i < kListSections.size(); ++i) out.lists[i] = ListOf(lines, kListSections[i]);
    for (size_t i = 0; i < kFlagKeys.size(); ++i) out.flags[i] = ProfileInteger(lines, u"Options", kFlagKeys[i]);
    out.interval = ProfileInteger(lines, u"Options", kIntervalKey);
    return out;
}

}  // namespace pv::guard
