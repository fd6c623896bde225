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

}  // namespace pv::settings
