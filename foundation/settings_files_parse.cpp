/*
 * Turns the text of one-entry-a-line settings files into entries, and judges whether a Drive
 * Cleaner file pattern would select every file of a folder or reach outside it, without touching
 * any file.
 */
#include "foundation/settings_files_parse.h"

#include "foundation/text_parse.h"

namespace pv::settings {

std::vector<std::u16string> ListFileEntries(std::u16string_view text) {
    std::vector<std::u16string> entries;
    for (const auto& line : text::SplitLines(text)) {
        const std::u16string_view entry = text::Trim(line);
        if (!entry.empty()) entries.emplace_back(entry);
    }
    return entries;
}

bool IsDangerousFilePattern(std::u16string_view pattern) {
    const std::u16string_view p = text::Trim(pattern);
    static constexpr std::u16string_view kRefused[] = {u"*", u"?", u"?*.*", u"*.*"};
    for (const auto r : kRefused)
        if (p == r) return true;
    // Refused before the character scan, which would accept any pattern holding a letter:
    // "sub\*.txt" is refused here.
    if (p.find_first_of(u"\\/:") != std::u16string_view::npos) return true;
    // The first character other than a wildcard, dot or blank ends the scan with false; "*." holds
    // none, so it reaches true.
    for (const char16_t c : p) {
        switch (c) {
            case u'*': case u'?': case u'<': case u'>': case u'"': case u'.': case u' ': case u'\t':
                continue;
            default:
                return false;
        }
    }
    return true;  // blank, or wildcards, dots and blanks only
}

}  // namespace pv::settings
