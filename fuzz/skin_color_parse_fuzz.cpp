// The colour texts of skin.ini (ui/skins/skin_color_parse).
#include "fuzz/fuzz_input.h"
#include "ui/skins/skin_color_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    uint32_t named = 1;
    // FromName is only run on the text; neither its result nor its output is checked.
    if (!skincolor::FromName(s, named)) (void)named;
    uint32_t c = 1;
    const bool ok = skincolor::FromText(s, c);
    // c starts at 1, so a failed FromText that leaves it untouched fails the check. Empty text
    // must succeed with 0.
    PV_FUZZ_CHECK(ok || c == 0);
    if (s.empty()) PV_FUZZ_CHECK(ok && c == 0);
    return 0;
}
