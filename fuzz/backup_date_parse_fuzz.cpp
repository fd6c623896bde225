// The dates of a backup set (backup/backup_date_parse): [Backup] DateTime and the name stamp.
#include <cmath>

#include "backup/backup_date_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    // A date that parses is written in the fixed form, which reads back as the same second.
    for (const auto& date : {backupdate::ParseDateTime(s), backupdate::ParseNameStamp(s)}) {
        if (!date) continue;
        PV_FUZZ_CHECK(std::isfinite(*date));
        const std::u16string fixed = backupdate::Format(*date);
        const auto again = backupdate::ParseDateTime(fixed);
        PV_FUZZ_CHECK(again.has_value());
        PV_FUZZ_CHECK(std::fabs(*again - *date) * 86400.0 <= 0.5 + 1e-3);
        PV_FUZZ_CHECK(backupdate::Format(*again) == fixed);
    }
    return 0;
}
