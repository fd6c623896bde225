/*
 * Reads and writes the options text line by line, close to how the profile interface reads it. The
 * text is split into lines once, and each value or list is found by scanning from the top for its
 * section header. ParseOptionsText first checks the two conditions that make a file count, then
 * gathers the five lists and the raw integers. FormatOptionsText writes every list entry through
 * ListLine, so ListOf reads back exactly what was written.
 */
#include "foundation/guard_options_parse.h"

#include "foundation/text_parse.h"

namespace pv::guard {

namespace {

using Lines = std::vector<std::u16string>;

// Both brackets are needed after trimming. The name inside is compared without regard to case but
// is not trimmed, so "[ Options ]" does not match "Options".
bool IsHeader(std::u16string_view trimmedLine, std::u16string_view section) {
    return trimmedLine.size() >= 2 && trimmedLine.front() == u'[' && trimmedLine.back() == u']' &&
           text::EqualsI(trimmedLine.substr(1, trimmedLine.size() - 2), section);
}

std::optional<std::u16string_view> ProfileValue(const Lines& lines, std::u16string_view section,
                                                std::u16string_view key) {
    size_t i = 0;
    while (i < lines.size() && !IsHeader(text::Trim(lines[i]), section)) ++i;
    // An absent section gives no value, which the callers turn into their fallback.
    if (i == lines.size()) return std::nullopt;
    for (++i; i < lines.size(); ++i) {
        const std::u16string_view line = text::Trim(lines[i]);
        // Any line beginning with "[" ends the section, even one that is not a complete header.
        // Only the first matching key is returned; later duplicates are never reached.
        if (!line.empty() && line.front() == u'[') break;
        const size_t eq = line.find(u'=');
        // Lines without "=" and lines with other keys are skipped.
        if (eq == std::u16string_view::npos || !text::EqualsI(text::Trim(line.substr(0, eq)), key)) continue;
        std::u16string_view value = text::Trim(line.substr(eq + 1));
        // Exactly one matching pair of quotes is removed, so '15' reads as 15. A mismatched pair
        // such as "15' is kept as it is.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<int32_t> ProfileInteger(const Lines& lines, std::u16string_view section, std::u16string_view key) {
    const auto value = ProfileValue(lines, section, key);
    if (!value) return std::nullopt;
    // The result is empty when the value is not a number, as OptionsText expects for its flags and
    // interval.
    return text::ParseInt32(*value);
}

// Whether the trimmed line is the header of one of the file's sections.
bool IsFileHeader(std::u16string_view trimmedLine) {
    if (IsHeader(trimmedLine, u"Info") || IsHeader(trimmedLine, u"Options")) return true;
    for (const auto name : kListSections)
        if (IsHeader(trimmedLine, name)) return true;
    return false;
}

std::vector<std::u16string> ListOf(const Lines& lines, std::u16string_view section) {
    std::vector<std::u16string> list;
    size_t i = 0;
    while (i < lines.size() && !IsHeader(text::Trim(lines[i]), section)) ++i;
    if (i == lines.size()) return list;
    for (++i; i < lines.size(); ++i) {
        const std::u16string_view entry = text::Trim(lines[i]);
        // A list ends at an empty line, at a raw line with "[" in its first column, or at any file
        // header even when indented. An entry written as " [x]" survives because its raw line
        // begins with a blank, while " [Options]" still ends the list.
        if (entry.empty() || (!lines[i].empty() && lines[i][0] == u'[') || IsFileHeader(entry)) break;
        list.emplace_back(entry);
    }
    return list;
}

}  // namespace

std::optional<OptionsText> ParseOptionsText(std::u16string_view text) {
    // This is a raw, case-sensitive search of the whole text, done before splitting. Text inside a
    // list entry counts too.
    if (text.find(u"[ParentNames]") == std::u16string_view::npos) return std::nullopt;
    const Lines lines = text::SplitLines(text);
    // An absent or non-numeric version counts as 0 and is rejected. 101 passes.
    if (ProfileInteger(lines, u"Info", u"OptionsFileVersion").value_or(0) <= 100) return std::nullopt;
    OptionsText out;
    for (size_t i = 0; i < kListSections.size(); ++i) out.lists[i] = ListOf(lines, kListSections[i]);
    for (size_t i = 0; i < kFlagKeys.size(); ++i) out.flags[i] = ProfileInteger(lines, u"Options", kFlagKeys[i]);
    out.interval = ProfileInteger(lines, u"Options", kIntervalKey);
    return out;
}

std::optional<std::u16string> ListLine(std::u16string_view raw) {
    const std::u16string_view entry = text::Trim(raw);
    // An entry with a CR or LF would be read back as two lines. An entry equal to a file header,
    // such as "[Info]", would end the list that holds it.
    if (entry.empty() || entry.find_first_of(u"\r\n") != std::u16string_view::npos || IsFileHeader(entry))
        return std::nullopt;
    // "[abc]" is written as " [abc]", which keeps it from ending the list and trims back to
    // "[abc]" when read.
    return entry.front() == u'[' ? u" " + std::u16string(entry) : std::u16string(entry);
}

std::u16string FormatOptionsText(const OptionsValues& values, int32_t fileVersion) {
    // The blanks around "=" do no harm, because ProfileValue trims both sides of it.
    std::u16string out = u"[Info]\r\nOptionsFileVersion = " + text::FromAscii(std::to_string(fileVersion)) + u"\r\n\r\n";
    for (size_t i = 0; i < kListSections.size(); ++i) {
        std::u16string body;
        for (const auto& entry : values.lists[i])
            if (const auto line = ListLine(entry)) body += *line + u"\r\n";
        // [ParentNames] is written even when empty, because ParseOptionsText rejects a text
        // without it.
        if (body.empty() && kListSections[i] != u"ParentNames") continue;  // other empty lists are left out
        out += u"[" + std::u16string(kListSections[i]) + u"]\r\n" + body + u"\r\n";
    }
    out += u"[Options]\r\n";
    for (size_t i = 0; i < kFlagKeys.size(); ++i)
        out += std::u16string(kFlagKeys[i]) + (values.flags[i] ? u"=1\r\n" : u"=0\r\n");
    out += std::u16string(kIntervalKey) + u"=" + text::FromAscii(std::to_string(values.interval)) + u"\r\n";
    return out;
}

}  // namespace pv::guard
