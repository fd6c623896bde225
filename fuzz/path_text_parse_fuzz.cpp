// Paths as text (foundation/path_text_parse): the plain form that the safety rules compare.
#include <algorithm>

#include "foundation/path_text_parse.h"
#include "foundation/text_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const pathtext::DrivePath p = pathtext::PlainDrivePath(s);
    PV_FUZZ_CHECK(p.path.empty() == (p.refusal != pathtext::Refusal::None));
    if (p.refusal != pathtext::Refusal::None) return 0;
    // The plain form is a fixed point, holds no step that could lead elsewhere, and is below its drive.
    PV_FUZZ_CHECK(pathtext::PlainDrivePath(p.path) == p);
    PV_FUZZ_CHECK(p.path.size() >= 3 && p.path[1] == u':' && p.path[2] == u'\\');
    PV_FUZZ_CHECK(p.path.find(u'/') == std::u16string::npos && p.path.find(u"\\\\") == std::u16string::npos);
    for (size_t at = 3; at < p.path.size();) {
        const size_t end = std::min(p.path.find(u'\\', at), p.path.size());
        const std::u16string_view name = std::u16string_view(p.path).substr(at, end - at);
        PV_FUZZ_CHECK(name != u"." && name != u".." && name.back() != u'.' && name.back() != u' ');
        at = end + 1;
    }
    PV_FUZZ_CHECK(p.path.size() == 3 || p.path.back() != u'\\');
    PV_FUZZ_CHECK(pathtext::IsSameOrBelow(p.path, p.path));
    PV_FUZZ_CHECK(pathtext::IsSameOrBelow(p.path, p.path.substr(0, 3)));
    PV_FUZZ_CHECK(pathtext::IsSameOrBelow(text::Upper(p.path), p.path));
    // A sibling whose name merely starts like this one is not below it.
    if (p.path.size() > 3) PV_FUZZ_CHECK(!pathtext::IsSameOrBelow(p.path + u"x", p.path));
    PV_FUZZ_CHECK(pathtext::IsSameOrBelow(p.path + u"\\x", p.path));
    return 0;
}
