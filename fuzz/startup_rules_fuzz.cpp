// The StartUp Tuner's rules (startup/startup_rules): command lines and registry data of start
// entries, lines of the rating database and marks of the StartupApproved list.
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "startup/startup_rules.h"

using namespace pv;
using namespace pv::startup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);
    const std::u16string upper = text::Upper(text);

    const RealFileText real = CutRundllCommand(upper);
    PV_FUZZ_CHECK(real.text.size() <= upper.size());
    if (!real.lookUp) PV_FUZZ_CHECK(real.text.find(u',') == std::u16string::npos);

    (void)IsNotActiveKey(text);
    PV_FUZZ_CHECK(ParentKey(text).size() < text.size() || text.empty());
    PV_FUZZ_CHECK(ShortcutDisplayName(text).find(u'.') == std::u16string::npos);

    if (auto r = ParseRatingLine(text)) {
        (void)RatingUsable(*r);
        (void)RatingMatches(*r, r->md5, r->company, r->exeName);
    }
    PV_FUZZ_CHECK(RatingAnswerCode(text) == 0 || RatingAnswerCode(text) == 200 || RatingAnswerCode(text) == 300 ||
                  RatingAnswerCode(text) == 500);

    // A mark switched off disables its entry, switched on again it does not, and a valid mark
    // keeps its length and every byte after the first.
    const std::vector<uint8_t> bytes(data, data + size);
    for (uint32_t type : {kRegBinary, 1u}) {
        const auto off = ApprovedMarkAfter(true, type, bytes, false);
        PV_FUZZ_CHECK(off && ApprovedDisables(kRegBinary, *off));
        if (ApprovedMarkValid(type, bytes)) {
            PV_FUZZ_CHECK(off->size() == bytes.size() && std::equal(off->begin() + 1, off->end(), bytes.begin() + 1));
            const auto on = ApprovedMarkAfter(true, type, *off, true);
            PV_FUZZ_CHECK(on && !ApprovedDisables(type, *on));
        }
    }

    const std::string b64 = Base64Encode(pvfuzz::Bytes(data, size));
    PV_FUZZ_CHECK(b64.size() == (size + 2) / 3 * 4);
    const std::string pct = PercentEncode(b64);
    PV_FUZZ_CHECK(pct.find_first_of("+/= ") == std::string::npos);
    return 0;
}
