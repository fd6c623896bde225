// The apps list's rules (apps/app_rules): that no text refused as a package
// name ever makes a script, while every accepted one ends up single-quoted in it unchanged.
#include "apps/app_rules.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;
using namespace pv::apps;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);

    const auto script = RemovalScriptLines(text, size & 1, size & 2, size & 4);
    PV_FUZZ_CHECK(script.has_value() == IsSafePackageFullName(text));
    if (script) PV_FUZZ_CHECK((*script)[0].find(u"'" + text + u"'") != std::u16string::npos);

    // A quoted text holds an even number of each quote unit between its outer quotes.
    const std::u16string q = PowerShellQuote(text);
    PV_FUZZ_CHECK(q.size() >= 2 && q.front() == u'\'' && q.back() == u'\'');
    size_t run = 0;
    for (size_t i = 1; i + 1 < q.size(); ++i) {
        const char16_t c = q[i];
        const bool quote = c == u'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B;
        if (quote) ++run;
        if (!quote || i + 2 == q.size()) {
            PV_FUZZ_CHECK(run % 2 == 0);
            run = 0;
        }
    }

    if (const auto bat = ScriptBatchLines(u"C:\\ps.exe", text, u"C:\\P", false))
        for (const auto& line : *bat) PV_FUZZ_CHECK(line.find(u'\n') == std::u16string::npos);
    (void)LogoCandidates(text);
    (void)IndirectDescription(text, text);
    (void)SizeKBText(static_cast<uint32_t>(size * 977), u'.');
    return 0;
}
