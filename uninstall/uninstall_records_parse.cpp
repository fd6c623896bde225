/*
 * Splits the text of uninstall records and of the search note into parts, and writes the leftover
 * sections of a record anew. RecordSections groups lines under bracketed headers. ParseNote walks
 * the lines through three states: before, inside and after the note section. FormatLeftoverLine
 * and ParseLeftoverLine write and read the same "outcome|kind|reason|path" line. WithLeftovers
 * drops every leftover section from a record and appends the four sections rebuilt from an
 * outcome, using FormatLeftoverLine for the last one.
 */
#include "uninstall/uninstall_records_parse.h"

#include "foundation/text_parse.h"

namespace pv::records {

std::vector<RawSection> RecordSections(std::u16string_view text) {
    return RecordSectionsOfLines(text::SplitLines(text));
}

std::vector<RawSection> RecordSectionsOfLines(const std::vector<std::u16string>& lines) {
    std::vector<RawSection> sections;
    for (const auto& raw : lines) {
        const std::u16string_view t = text::Trim(raw);
        // A line is a header only when, after trimming, it starts with "[" and ends with "]". "[]"
        // gives an empty name, while "[x] y" is an ordinary line.
        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            sections.push_back({std::u16string(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        // Lines that come before any header have no section to join and are dropped, as are blank
        // lines.
        if (!sections.empty() && !t.empty()) sections.back().lines.emplace_back(t);
    }
    return sections;
}

NoteText ParseNote(std::u16string_view text) {
    NoteText note;
    const std::u16string header = u"[" + std::u16string(kNoteSection) + u"]";
    // A repeated [DeepScanDone] header switches back to Inside, so the entries of both copies land
    // in the same list.
    enum { Before, Inside, After } where = Before;
    for (const auto& l : text::SplitLines(text)) {
        const std::u16string_view t = text::Trim(l);
        // Any line starting with "[" ends the note section, even without a closing bracket. That
        // header line then falls through to the After branch and is kept there.
        if (!t.empty() && t[0] == u'[') {
            if (text::EqualsI(t, header)) {
                where = Inside;
                continue;
            }
            if (where == Inside) where = After;
        }
        if (where == Inside) {
            const size_t eq = t.find(u'=');
            if (eq != std::u16string_view::npos)
                note.entries.emplace_back(text::Trim(t.substr(0, eq)), text::Trim(t.substr(eq + 1)));
        } else if (where == Before) {
            // Before keeps the untrimmed line and drops blank ones, while After keeps every line,
            // blank ones included.
            if (!t.empty()) note.before.push_back(l);
        } else {
            note.after.push_back(l);
        }
    }
    return note;
}

bool NoteValueIsDone(std::u16string_view value) {
    // The comparisons for "1" and "-1" are exact, so " 1" does not count; ParseNote hands over
    // values already trimmed.
    return value == u"1" || value == u"-1" || text::EqualsI(value, u"TRUE");
}

namespace {
// A line break inside a path would start a new line of the record.
std::u16string OneLine(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        if (c == u'\r' || c == u'\n') c = u' ';
    return r;
}
// The same for the words, which must not hold the separator either.
std::u16string Word(std::u16string_view s) {
    std::u16string r = OneLine(s);
    for (auto& c : r)
        if (c == u'|') c = u'_';
    return r;
}
constexpr std::u16string_view kLeftoverSections[] = {u"Files_DeepScan", u"Registry", u"Registry_Keys", kLeftoverSection};
}  // namespace

std::u16string FormatLeftoverLine(const LeftoverLine& l) {
    // Example: outcome "o", kind "k", reason "r|s", path "P|Q" gives "o|k|r_s|P|Q". The reason
    // loses its "|", but the path keeps it, because parsing takes everything after the third
    // separator.
    return Word(l.outcome) + u"|" + Word(l.kind) + u"|" + Word(l.reason) + u"|" + OneLine(l.path);
}

std::optional<LeftoverLine> ParseLeftoverLine(std::u16string_view line) {
    const std::u16string_view t = text::Trim(line);
    // Holds the positions of the first three separators; the fourth field is whatever follows the
    // last of them.
    size_t at[3] = {};
    size_t from = 0;
    for (size_t& a : at) {
        a = t.find(u'|', from);
        if (a == std::u16string_view::npos) return std::nullopt;
        from = a + 1;
    }
    LeftoverLine l{std::u16string(t.substr(0, at[0])), std::u16string(t.substr(at[0] + 1, at[1] - at[0] - 1)),
                   std::u16string(t.substr(at[1] + 1, at[2] - at[1] - 1)), std::u16string(t.substr(at[2] + 1))};
    // Empty outcome, kind or reason fields are accepted; only an empty path rejects the line.
    if (l.path.empty()) return std::nullopt;
    return l;
}

std::u16string WithLeftovers(std::u16string_view record, const LeftoverOutcome& outcome) {
    std::vector<std::u16string> kept;
    bool skipping = false;
    for (const auto& l : text::SplitLines(record)) {
        const std::u16string_view t = text::Trim(l);
        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            const std::u16string_view name = t.substr(1, t.size() - 2);
            skipping = false;
            // Skipping is decided anew at every header, so an ordinary section that follows a
            // dropped one is kept again.
            for (std::u16string_view s : kLeftoverSections) skipping = skipping || text::EqualsI(name, s);
        }
        if (!skipping) kept.push_back(l);
    }
    // The blank lines that stood before a dropped section go with it.
    while (!kept.empty() && text::Trim(kept.back()).empty()) kept.pop_back();
    std::u16string out;
    // Kept lines are joined again with CR LF, whatever line ends the record had before.
    for (const auto& l : kept) out += l + u"\r\n";
    // With `always` set, the section is written even when it has no lines. A blank line separates
    // it from earlier text only when there is earlier text.
    auto section = [&out](std::u16string_view name, const std::vector<std::u16string>& lines, bool always) {
        if (lines.empty() && !always) return;
        if (!out.empty()) out += u"\r\n";
        out += u"[" + std::u16string(name) + u"]\r\n";
        for (const auto& l : lines) out += OneLine(l) + u"\r\n";
    };
    section(u"Files_DeepScan", outcome.files, true);
    section(u"Registry", outcome.registryValues, true);
    section(u"Registry_Keys", outcome.registryKeys, false);
    std::vector<std::u16string> lines;
    for (const auto& l : outcome.lines) lines.push_back(FormatLeftoverLine(l));
    section(kLeftoverSection, lines, false);
    return out;
}

}  // namespace pv::records
