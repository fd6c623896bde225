// The guard's options file (foundation/guard_options_parse).
#include "foundation/guard_options_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const auto parsed = guard::ParseOptionsText(s);
    if (!parsed) return 0;
    for (const auto& list : parsed->lists)
        for (const auto& entry : list) PV_FUZZ_CHECK(!entry.empty() && text::Trim(entry) == entry);
    return 0;
}
