// The logger's undo journals (monitoring/undo_journal_parse).
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "monitoring/raw_log_parse.h"
#include "monitoring/undo_journal_parse.h"

using namespace pv;

namespace {
// The non-empty lines, each closed with a line feed; sequence-like lines of foreign text are
// read as sequence lines once joined, so they are left out of the comparison.
std::u16string NonEmpty(const std::u16string& text) {
    std::u16string out;
    for (const auto& l : text::SplitLines(text))
        if (!l.empty() && l.rfind(u";#", 0) != 0) out += l + u"\n";
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);
    const auto records = journal::ParseJournal(text);
    for (const auto& r : records) {
        // Every record ends with its empty line, so records never run into one another.
        PV_FUZZ_CHECK(r.text.size() >= 2 && r.text.compare(r.text.size() - 2, 2, u"\r\n") == 0);
    }
    // Joined and read again: the same records, in sequence order, without sequence lines.
    const std::u16string joined = journal::JoinJournals({records});
    // Joined straight from the text: the same.
    PV_FUZZ_CHECK(journal::JoinJournalTexts({text}) == joined);
    PV_FUZZ_CHECK(joined.compare(0, journal::kHeader.size(), journal::kHeader) == 0);
    // Read again, the joined text holds the same lines in the same order.
    std::u16string expected, again;
    for (const auto& r : records) expected += NonEmpty(r.text);
    for (const auto& r : journal::ParseJournal(joined)) {
        again += NonEmpty(r.text);
    }
    PV_FUZZ_CHECK(again == expected);
    // The registry lines of the joined text, split from the records where they lie: the same.
    std::vector<std::u16string_view> parts;
    for (const auto& r : journal::JoinedRecords({text})) parts.push_back(r.text);
    PV_FUZZ_CHECK(rawlog::SplitRegUndoParts(parts) == rawlog::SplitRegUndoFile(joined));
    return 0;
}
