// The text of the uninstall records and of the search note (DeepScanDone.ini), apart from the
// files. Pure.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::records {

// A section of a record or protocol as written: the name between the brackets, and its lines
// trimmed, empty lines left out. Sections come in file order; a name may come again.
struct RawSection {
    std::u16string name;
    std::vector<std::u16string> lines;
    bool operator==(const RawSection&) const = default;
};
// Lines before the first section header are left out.
std::vector<RawSection> RecordSections(std::u16string_view text);
std::vector<RawSection> RecordSectionsOfLines(const std::vector<std::u16string>& lines);

// The search note: the [DeepScanDone] section (header matched without regard to case) as
// "key=value" entries, trimmed; lines without "=" inside it are dropped. The lines before it
// (non-blank ones, as written) and after it (all, as written) are kept for writing back.
struct NoteText {
    std::vector<std::u16string> before, after;
    std::vector<std::pair<std::u16string, std::u16string>> entries;
};
inline constexpr std::u16string_view kNoteSection = u"DeepScanDone";
NoteText ParseNote(std::u16string_view text);

// A note value that says the search was done: "1", "-1" or "true" in any case.
bool NoteValueIsDone(std::u16string_view value);

}  // namespace pv::records
