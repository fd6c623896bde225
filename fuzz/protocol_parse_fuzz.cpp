// The text of an install protocol (monitoring/protocol_parse).
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    static const char16_t* const sections[] = {u"Info", u"Files_Added", u"Registry", u"DisplayNames", u""};
    static const char16_t* const keys[] = {u"Protocolversion", u"FileCount", u"TotalBytes", u"", u"x"};
    // One byte each picks a section and a key from five choices, the empty string and "x" among
    // them, so lookups of absent and empty names run alongside the named ones.
    const char16_t* section = sections[r.Byte() % 5];
    const char16_t* key = keys[r.Byte() % 5];
    const protocol::Lines lines = protocol::SplitProtocol(r.Rest16());

    const size_t at = protocol::FindSection(lines, section);
    // A found section index must lie between 1 and lines.size() inclusive and is never 0; npos
    // stands for not found.
    PV_FUZZ_CHECK(at == std::u16string::npos || (at >= 1 && at <= lines.size()));
    const auto value = protocol::Value(lines, section, key);
    if (value) PV_FUZZ_CHECK(text::Trim(*value) == *value);
    // Integer and Cardinal may only succeed where Value found text for the same section and key.
    if (const auto n = protocol::Integer(lines, section, key)) PV_FUZZ_CHECK(value.has_value());
    if (const auto n = protocol::Cardinal(lines, section, key)) PV_FUZZ_CHECK(value.has_value());
    // No line handed back by Section may be empty.
    for (const auto& line : protocol::Section(lines, section)) PV_FUZZ_CHECK(!line.empty());
    (void)protocol::IsCurrent(lines);
    return 0;
}
