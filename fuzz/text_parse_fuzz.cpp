// Lines, trimming, upper case and strict numbers of foundation/text_parse.
#include <string>

#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);

    size_t units = 0;
    for (const auto& line : text::SplitLines(s)) {
        PV_FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string::npos);
        units += line.size();
    }
    // Lines lose only their breaks, so their summed lengths cannot exceed the input's.
    PV_FUZZ_CHECK(units <= s.size());

    const std::u16string_view t = text::Trim(s);
    // Trim leaves no unit at or below a space at either end, and trimming again changes nothing.
    PV_FUZZ_CHECK(t.empty() || (t.front() > u' ' && t.back() > u' '));
    PV_FUZZ_CHECK(text::Trim(t) == t);

    const std::u16string up = text::Upper(s);
    PV_FUZZ_CHECK(up.size() == s.size() && text::EqualsI(up, s) && text::Upper(up) == up);
    // Any text starts, ignoring case, with the upper-cased first half of itself.
    PV_FUZZ_CHECK(text::StartsWithI(s, up.substr(0, up.size() / 2)));

    // A number that parses is written back as the same number.
    if (const auto v = text::ParseInt32(s)) {
        // The number written out by std::to_string must parse back to the same value, and an int32
        // must also parse as the equal int64.
        const std::string a = std::to_string(*v);
        PV_FUZZ_CHECK(text::ParseInt32(text::FromAscii(a)) == v);
        PV_FUZZ_CHECK(text::ParseInt64(s) == int64_t{*v});
    }
    if (const auto v = text::ParseInt64(s)) PV_FUZZ_CHECK(text::ParseInt64(text::FromAscii(std::to_string(*v))) == v);
    if (const auto v = text::ParseUInt64(s)) PV_FUZZ_CHECK(text::ParseUInt64(text::FromAscii(std::to_string(*v))) == v);

    // File bytes: UTF-16 decodes unit for unit and encodes back to the same bytes.
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    const text::DecodedFile d = text::DecodeFile(bytes, &pvfuzz::Widen, &pvfuzz::Widen, {true, true, true});
    if (d.encoding == TextEncoding::Utf16Le || d.encoding == TextEncoding::Utf16Be) {
        // Re-encoding must give back the first two bytes plus the input's whole two-byte units.
        // With 7 bytes, 2 + 2*((7-2)/2) = 6 bytes are compared.
        PV_FUZZ_CHECK(text::EncodeUtf16(d.text, d.encoding) == bytes.substr(0, 2 + 2 * ((size - 2) / 2)));
    } else if (d.encoding == TextEncoding::Ansi) {
        PV_FUZZ_CHECK(d.text == pvfuzz::Widen(bytes));
    }
    // With all three flags off, the file must be read as ANSI and widened byte for byte.
    const text::DecodedFile ansiOnly = text::DecodeFile(bytes, &pvfuzz::Widen, &pvfuzz::Widen, {false, false, false});
    PV_FUZZ_CHECK(ansiOnly.encoding == TextEncoding::Ansi && ansiOnly.text == pvfuzz::Widen(bytes));
    return 0;
}
