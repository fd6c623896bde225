// The guard's options file (foundation/guard_options_parse): read, written back, read again.
#include "foundation/guard_options_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const auto parsed = guard::ParseOptionsText(s);
    if (!parsed) return 0;
    guard::OptionsValues values;
    for (size_t i = 0; i < parsed->lists.size(); ++i) {
        for (const auto& entry : parsed->lists[i]) {
            PV_FUZZ_CHECK(!entry.empty() && text::Trim(entry) == entry);
            // Whatever the reader takes as an entry, the writer can write.
            PV_FUZZ_CHECK(guard::ListLine(entry).has_value());
        }
        values.lists[i] = parsed->lists[i];
    }
    for (size_t i = 0; i < parsed->flags.size(); ++i) values.flags[i] = parsed->flags[i].value_or(0) != 0;
    values.interval = parsed->interval.value_or(15);

    // Saved and read again, the file counts and gives the same lists and options.
    const auto again = guard::ParseOptionsText(guard::FormatOptionsText(values, 101));
    PV_FUZZ_CHECK(again.has_value());
    PV_FUZZ_CHECK(again->lists == parsed->lists);
    for (size_t i = 0; i < values.flags.size(); ++i) PV_FUZZ_CHECK(again->flags[i] == (values.flags[i] ? 1 : 0));
    PV_FUZZ_CHECK(again->interval == values.interval);
    return 0;
}
