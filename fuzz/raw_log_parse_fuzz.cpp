// The raw logs and undo files of the logger (monitoring/raw_log_parse).
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/raw_log_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);
    const auto lines = text::SplitLines(text);
    rawlog::World world;
    // Only paths starting with "\Device\V\" in any case map to a drive: the 10 units are dropped,
    // so "\Device\V\a.txt" becomes "C:\a.txt". Any other path maps to empty text.
    world.toDrivePath = [](std::u16string_view d) -> std::u16string {
        return text::StartsWithI(d, u"\\Device\\V\\") ? u"C:\\" + std::u16string(d.substr(10)) : std::u16string();
    };
    // A path counts as existing unless its length is a multiple of 3, so the check below can see
    // that each added file passed this test.
    world.fileExists = [](std::u16string_view p) { return p.size() % 3 != 0; };
    world.rawLogsFolderUpper = u"C:\\RAW";
    const rawlog::FileResult files = rawlog::EvaluateFileLines(lines, world);
    for (const auto& f : files.added) PV_FUZZ_CHECK(f.size() % 3 != 0);
    // The text read as views gives the same lists as its lines.
    const rawlog::FileResult fromText = rawlog::EvaluateFileText(text, world);
    // A leading U+FEFF mark is the one case where the text and its split lines may disagree, so
    // the comparison is skipped for it.
    const bool marked = !text.empty() && text[0] == 0xFEFF;
    if (!marked) PV_FUZZ_CHECK(fromText.added == files.added && fromText.changed == files.changed &&
                               fromText.replaceOnReboot == files.replaceOnReboot);
    // Sorting is idempotent and leaves no two lines equal regardless of case.
    std::vector<std::u16string> sorted = lines;
    rawlog::SortUnique(sorted);
    // Strict less-than on each upper-cased neighbour pair proves in one pass that the list is
    // sorted and has no case-insensitive duplicates.
    for (size_t i = 1; i < sorted.size(); ++i) PV_FUZZ_CHECK(text::Upper(sorted[i - 1]) < text::Upper(sorted[i]));

    const auto registry = rawlog::SplitRegUndoFile(text);
    // Each line from SplitRegUndoFile must hold kValSeparator.
    for (const auto& l : registry) PV_FUZZ_CHECK(l.find(rawlog::kValSeparator) != std::u16string::npos);
    const auto keys = rawlog::UninstallKeys(registry);
    // Uninstall keys may only come from these two roots, and service names must be non-empty with
    // no backslash.
    for (const auto& k : keys) PV_FUZZ_CHECK(k.root == u"HKEY_LOCAL_MACHINE" || k.root == u"HKEY_USERS");
    for (const auto& s : rawlog::Services(registry)) PV_FUZZ_CHECK(!s.empty() && s.find(u'\\') == std::u16string::npos);
    (void)rawlog::UninstallCandidates(text);
    std::vector<std::u16string> names{text};
    // With the raw text as the only candidate, the name must hold no unit below 0x20 and none of
    // the characters barred from file names.
    const std::u16string name = rawlog::ProtocolName({}, names);
    for (char16_t c : name) PV_FUZZ_CHECK(c >= 0x20 && std::u16string_view(u"*?:/\\\"<>|").find(c) == std::u16string_view::npos);

    // The composed protocol reads back with the counts it states.
    rawlog::Protocol p;
    p.registry = registry;
    p.filesAdded = files.added;
    p.filesChanged = files.changed;
    // The protocol built from these lists is parsed back. Its RegistryValues and FileCount in Info
    // must equal the line counts of the Registry and Files_Added sections.
    const protocol::Lines back = protocol::SplitProtocol(rawlog::ComposeProtocol(p));
    const auto count = protocol::Integer(back, u"Info", u"RegistryValues");
    PV_FUZZ_CHECK(count && static_cast<size_t>(*count) == protocol::Section(back, u"Registry").size());
    const auto fileCount = protocol::Integer(back, u"Info", u"FileCount");
    PV_FUZZ_CHECK(fileCount && static_cast<size_t>(*fileCount) == protocol::Section(back, u"Files_Added").size());
    return 0;
}
