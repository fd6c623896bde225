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

// What became of the leftovers of one program, as its record keeps it.
//  - [Files_DeepScan], [Registry] and [Registry_Keys] keep their meaning for every reader: the
//    leftover files, registry values ("ROOT\key\\*VAL*\\value") and keys ("ROOT\key") that
//    were removed;
//  - [Leftovers] lists every finding, removed or not, one per line:
//    "<outcome>|<kind>|<reason>|<path>" (uninstall/leftover_reason.h words; the path last, so a
//    registry name holding "|" reads back whole).
inline constexpr std::u16string_view kLeftoverSection = u"Leftovers";
struct LeftoverLine {
    std::u16string outcome, kind, reason, path;
    bool operator==(const LeftoverLine&) const = default;
};
std::u16string FormatLeftoverLine(const LeftoverLine& line);
// Nothing for a line without three separators or with an empty path.
std::optional<LeftoverLine> ParseLeftoverLine(std::u16string_view line);

struct LeftoverOutcome {
    std::vector<std::u16string> files, registryValues, registryKeys;
    std::vector<LeftoverLine> lines;
};
// The record text with its leftover sections written anew from `outcome`: the lines of every
// other section stay as they are, the four leftover sections (any case, also repeated ones) are
// dropped and written at the end in the order above; [Registry_Keys] and [Leftovers] only when
// they have lines. Lines end in CR LF.
std::u16string WithLeftovers(std::u16string_view record, const LeftoverOutcome& outcome);

}  // namespace pv::records
