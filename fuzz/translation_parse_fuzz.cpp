// The translation catalogue and its index (foundation/translation_parse).
#include "foundation/text_parse.h"
#include "foundation/translation_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

// Each input is read twice, once with no decoder and once with pvfuzz::Widen as both decoders, so
// both ways of turning the catalogue bytes into text are exercised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    for (auto decoder : {static_cast<catalog::ByteDecoder>(nullptr), &pvfuzz::Widen}) {
        TextEncoding encoding = TextEncoding::Ansi;
        // The encoding starts as Ansi and is passed by pointer, so CatalogueLines may change it
        // while it reads the bytes.
        const auto lines = catalog::CatalogueLines(bytes, decoder, decoder, &encoding);
        for (const auto& line : lines) {
            // A returned line must never keep a carriage return or a line feed, whichever decoder
            // was used.
            PV_FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string::npos);
            const std::u16string_view name = catalog::LineName(line), value = catalog::LineValue(line);
            PV_FUZZ_CHECK(name.find(u'=') == std::u16string_view::npos);
            // The name and the value together never take more units than their line.
            PV_FUZZ_CHECK(name.size() + value.size() <= line.size());
            const std::u16string shown = catalog::ExpandLineBreaks(value);
            // Expanding line breaks may shorten the value but must never lengthen it.
            PV_FUZZ_CHECK(shown.size() <= value.size());
            // Only a value that ParseIndexValue accepts is checked, and its version must be
            // shorter than that value.
            if (const auto entry = catalog::ParseIndexValue(value)) {
                // The width is a number as written: "HTML," or "TEXT," then digits.
                PV_FUZZ_CHECK(entry->version.size() < value.size());
            }
        }
    }
    return 0;
}
