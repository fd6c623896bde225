// The File Associator's rules (associations/association_rules): icon locations, open commands
// and extension filters as file-type keys and the Options hold them.
#include "associations/association_rules.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;
using namespace pv::assoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);

    // A location split and written back splits the same way.
    const IconLocation l = SplitIconLocation(text);
    PV_FUZZ_CHECK(l.file.size() <= text.size());
    const IconLocation again = SplitIconLocation(IconLocationText(l.file, l.index));
    if (l.file.find(u'"') == std::u16string::npos && text::Trim(l.file) == l.file) PV_FUZZ_CHECK(again == l);

    const std::u16string program = ProgramFileOf(text);
    PV_FUZZ_CHECK(program.size() <= text.size() + 4);
    // Judged only when the program must be looked for; nothing else asks the file system.
    const AssociationText a{text, u"", u"", program};
    bool asked = false;
    const bool broken = IsBroken(a, [&](std::u16string_view) {
        asked = true;
        return false;
    });
    PV_FUZZ_CHECK(asked == NeedsProgramCheck(a));
    PV_FUZZ_CHECK(broken == (text.empty() || asked));
    (void)CommandHasProgram(text);

    // Every part of a filter is shown by it; a part has no blanks, commas or leading dots.
    const auto filter = ParseExtensionFilter(text);
    for (const auto& part : filter) {
        PV_FUZZ_CHECK(!part.empty() && part.find_first_of(u" ,") == std::u16string::npos && part.front() != u'.');
        PV_FUZZ_CHECK(FilterShows(filter, part));
    }
    PV_FUZZ_CHECK(SearchMatches(text, text, u"", u""));

    const std::u16string half = text.substr(0, text.size() / 2);
    const auto verb = ChooseVerb(half, {{text, true}, {u"open", false}});
    PV_FUZZ_CHECK(verb && *verb == text);
    PV_FUZZ_CHECK(NewTypeKeyName(half, [&](std::u16string_view k) { return k == half + u"file"; }) == half + u"file_HX");
    return 0;
}
