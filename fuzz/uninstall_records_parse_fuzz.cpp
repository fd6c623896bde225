// The uninstall records and the search note (uninstall/uninstall_records_parse).
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "uninstall/uninstall_records_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const auto sections = records::RecordSections(s);
    // Written back section by section, the record reads the same.
    std::u16string again;
    for (const auto& sec : sections) {
        again += u"[" + sec.name + u"]\r\n";
        for (const auto& line : sec.lines) {
            PV_FUZZ_CHECK(!line.empty() && text::Trim(line) == line);
            again += line + u"\r\n";
        }
    }
    PV_FUZZ_CHECK(records::RecordSections(again) == sections);

    const records::NoteText note = records::ParseNote(s);
    for (const auto& [key, value] : note.entries) {
        PV_FUZZ_CHECK(text::Trim(key) == key && text::Trim(value) == value);
        (void)records::NoteValueIsDone(value);
    }
    // The note as written back: the lines before, the section, the lines after.
    std::u16string note2;
    for (const auto& l : note.before) note2 += l + u"\r\n";
    note2 += u"[" + std::u16string(records::kNoteSection) + u"]\r\n";
    for (const auto& [key, value] : note.entries) note2 += key + u"=" + value + u"\r\n";
    const records::NoteText back = records::ParseNote(note2);
    PV_FUZZ_CHECK(back.entries == note.entries);
    return 0;
}
