// Ini text (foundation/ini_parse): the encodings, the tidy reading and the profile lookup.
#include "foundation/ini_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = ini::DecodeIniBytes(pvfuzz::Bytes(data, size), &pvfuzz::Widen, &pvfuzz::Widen);

    const auto sections = ini::ParseIniText(text);
    // Written back as the suite writes its own files, the text reads the same.
    std::u16string again;
    for (const auto& s : sections) {
        again += u"[" + s.name + u"]\r\n";
        for (const auto& e : s.entries) {
            PV_FUZZ_CHECK(!e.key.empty() && text::Trim(e.key) == e.key && text::Trim(e.value) == e.value);
            again += e.key + u"=" + e.value + u"\r\n";
        }
    }
    PV_FUZZ_CHECK(ini::ParseIniText(again) == sections);

    const auto profile = ini::ProfileText::Parse(text);
    PV_FUZZ_CHECK(profile.has_value());
    for (const auto& s : sections)
        for (const auto& e : s.entries)
            if (const std::u16string* v = profile->Find(s.name, e.key)) PV_FUZZ_CHECK(v->size() <= text.size());
    (void)profile->Find(u"", u"");
    return 0;
}
