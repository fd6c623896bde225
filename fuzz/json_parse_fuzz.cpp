// The JSON reader and writer of the browsers' files (plugins/json_parse): any bytes; what was read
// and written reads again to the same tree, and writing is then a fixed point; every string's text
// decodes.
#include "fuzz/fuzz_input.h"
#include "plugins/json_parse.h"

namespace {
void Walk(const pv::json::Value& v, size_t depth) {
    PV_FUZZ_CHECK(depth <= pv::json::kMaxDepth);
    if (v.kind == pv::json::Value::String) {
        const std::u16string t = pv::json::Text(v);
        PV_FUZZ_CHECK(t.size() <= v.raw.size());
    }
    for (const auto& i : v.items) Walk(i, depth + 1);
    for (const auto& m : v.members) {
        (void)pv::json::Utf8(m.rawKey);
        Walk(m.value, depth + 1);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto v = pv::json::Parse(pvfuzz::Bytes(data, size));
    if (!v) return 0;
    Walk(*v, 0);
    const std::string once = pv::json::Write(*v);
    PV_FUZZ_CHECK(once.size() <= size);  // only white space and the mark are dropped
    const auto again = pv::json::Parse(once);
    PV_FUZZ_CHECK(again.has_value());
    PV_FUZZ_CHECK(pv::json::Write(*again) == once);
    return 0;
}
