// OLE dates (foundation/ole_date): calendar dates in and out.
#include <cmath>

#include "foundation/ole_date.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pvfuzz::Reader r(data, size);
    const int y = r.Int32(), m = r.Int32(), d = r.Int32();
    const int h = r.Int32(), mi = r.Int32(), s = r.Int32(), ms = r.Int32();
    if (const auto date = EncodeDate(y, m, d)) {
        int y2, m2, d2;
        DecodeDate(*date, y2, m2, d2);
        PV_FUZZ_CHECK(y2 == y && m2 == m && d2 == d);
        PV_FUZZ_CHECK(OleFromParts(y, m, d, 0, 0, 0, 0) == *date);
    } else {
        PV_FUZZ_CHECK(OleFromParts(y, m, d, h, mi, s, ms) == 0);
    }
    (void)OleFromParts(y, m, d, h, mi, s, ms);

    // Any day of the valid range decodes to a valid date that encodes back to that day.
    const double first = *EncodeDate(1, 1, 1), last = *EncodeDate(9999, 12, 31);
    const double x = r.Double();
    if (std::isfinite(x) && x >= first && x < last + 1) {
        int y3, m3, d3;
        DecodeDate(x, y3, m3, d3);
        const auto back = EncodeDate(y3, m3, d3);
        PV_FUZZ_CHECK(back && *back == std::floor(x));
    }
    return 0;
}
