// The Drive Cleaner's text rules (cleaners/drive_cleaner_rules): the user's own file patterns and
// exception lists as stored in the settings, and folder texts with placeholders.
#include <unordered_set>

#include "cleaners/drive_cleaner_rules.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;
using namespace pv::dc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);
    std::vector<std::u16string> lines;
    for (auto p : text::SplitNonEmpty(text, u'\n')) lines.emplace_back(p);

    // No usable own pattern selects ordinary names of every kind: two names that share nothing
    // but the dot are never both matched.
    const std::vector<std::u16string> usable = UsablePatterns(lines);
    for (const auto& p : usable) {
        const PatternMatcher one({{{p}, kUserPatternId}});
        PV_FUZZ_CHECK(!(one.Match(u"QZ.WJ", u"C:\\") && one.Match(u"EK.RV", u"C:\\")));
        PV_FUZZ_CHECK(!text::Trim(p).empty() && text::Upper(p) == p);
    }
    const std::unordered_set<std::u16string> unique(usable.begin(), usable.end());
    PV_FUZZ_CHECK(unique.size() == usable.size());

    // A pattern without wildcards matches itself; '*' matches everything.
    for (const auto& l : lines) {
        const std::u16string u = text::Upper(l);
        if (u.find_first_of(u"*?") == std::u16string::npos) PV_FUZZ_CHECK(WildcardMatch(u, u));
        PV_FUZZ_CHECK(WildcardMatch(u, u"*"));
        (void)WildcardMatch(text, u);
        // A listed file is excepted by its name; a listed folder excepts every path below it.
        const Exceptions e({l}, {l});
        if (!text::Trim(l).empty()) {
            PV_FUZZ_CHECK(e.FileExcepted(u, u"X"));
            PV_FUZZ_CHECK(e.FolderExcepted(u + u"\\SUB"));
        }
    }
    const PatternMatcher all({{lines, kUserPatternId}, {TempPatterns(), kDriveScanId}});
    (void)all.Match(text::Upper(text), u"C:\\");

    Placeholders v{u"C:\\L", u"C:\\R", u"C:\\W", u"C:\\W\\S", u"C:\\W\\T", u"C:\\T"};
    const std::u16string replaced = ReplacePlaceholders(text, v);
    if (text.find(u'%') == std::u16string::npos) PV_FUZZ_CHECK(replaced == text);
    (void)ExtensionOf(text);
    (void)IsSystemFolder(text);
    return 0;
}
