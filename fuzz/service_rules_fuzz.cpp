// The Service Manager's rules (services/service_rules): the needed-services list, dependency
// lists as the registry and the service manager give them, and the walk over dependencies built
// from them: names come back without the line breaks and zeros that separate them, and every
// walk ends with each name once.
#include <set>

#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"
#include "services/service_rules.h"

using namespace pv;
using namespace pv::services;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pvfuzz::Utf16(data, size);

    for (const std::u16string& name : ParseNeededServices(text)) {
        PV_FUZZ_CHECK(!name.empty() && name == text::Upper(name));
        PV_FUZZ_CHECK(name.find(u'\n') == std::u16string::npos && name.find(u'\r') == std::u16string::npos);
    }

    const std::vector<std::u16string> units = ParseMultiString(std::u16string_view(text));
    const std::vector<std::u16string> bytes = ParseMultiString(pvfuzz::Bytes(data, size));
    PV_FUZZ_CHECK(units == bytes);
    for (const std::u16string& s : units) PV_FUZZ_CHECK(!s.empty() && s.find(u'\0') == std::u16string::npos);

    // A graph of the strings: each depends on the next two (loops included), the first on all.
    std::vector<ServiceNode> graph;
    for (size_t i = 0; i < units.size(); ++i) {
        ServiceNode n{units[i], i % 2 ? units[i] + u" shown" : u"", {}};
        for (size_t k = 1; k <= 2 && units.size() > 1; ++k) n.dependsOn.push_back(units[(i + k) % units.size()]);
        if (i == 0) n.dependsOn.insert(n.dependsOn.end(), units.begin(), units.end());
        graph.push_back(std::move(n));
    }
    if (!units.empty()) {
        for (bool dependents : {false, true}) {
            const auto names = DependencyNames(graph, units[0], dependents);
            std::set<std::u16string> once;
            for (const auto& n : names) PV_FUZZ_CHECK(!n.empty() && once.insert(text::Upper(n)).second);
            PV_FUZZ_CHECK(names.size() <= units.size() + graph.size());
        }
    }

    pvfuzz::Reader r(data, size);
    const int type = r.Int32();
    const float average = static_cast<float>(r.Int32() % 600) / 100.0f;
    const int32_t votes = r.Int32();
    const Advice a = AdviceFor(false, type, average, votes);
    if (IsUnneeded(type, average, votes)) PV_FUZZ_CHECK(a == Advice::BadSwitchOff);
    if (const auto v = StartValuesFor(type, true)) PV_FUZZ_CHECK(StartTypeOf(v->start, v->delayedAutostart, true) == type);
    return 0;
}
