// The one-entry-a-line lists of foundation/settings_files_parse.
#include "foundation/settings_files_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const auto entries = settings::ListFileEntries(s);
    for (const auto& e : entries) {
        PV_FUZZ_CHECK(!e.empty() && text::Trim(e) == e);
        PV_FUZZ_CHECK(e.find_first_of(u"\r\n") == std::u16string::npos);
    }
    // Written back one a line, the list reads the same.
    std::u16string again;
    for (const auto& e : entries) again += e + u"\r\n";
    PV_FUZZ_CHECK(settings::ListFileEntries(again) == entries);
    return 0;
}
