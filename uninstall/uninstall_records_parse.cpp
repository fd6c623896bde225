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
        if (t.size() >= 2 && t.front() == u'[' && t.back() == u']') {
            sections.push_back({std::u16string(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        if (!sections.empty() && !t.empty()) sections.back().lines.emplace_back(t);
    }
    return sections;
}

NoteText ParseNote(std::u16string_view text) {
    NoteText note;
    const std::u16string header = u"[" + std::u16string(kNoteSection) + u"]";
    enum { Before, Inside, After } where = Before;
    for (const auto& l : text::SplitLines(text)) {
        const std::u16string_view t = text::Trim(l);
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
            if (!t.empty()) note.before.push_back(l);
        } else {
            note.after.push_back(l);
        }
    }
    return note;
}

bool NoteValueIsDone(std::u16string_view value) {
    return value == u"1" || value == u"-1" || text::EqualsI(value, u"TRUE");
}

}  // namespace pv::records
