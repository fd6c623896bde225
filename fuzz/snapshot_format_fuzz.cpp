// The snapshot files (snapshots/snapshot_format) as the comparison reads them: a header, then the
// records of two files compared with each other, each with the count it claims cut to its size.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "snapshots/snapshot_compare.h"
#include "snapshots/snapshot_format.h"

using namespace pv::snapshots;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    const auto header = ParseHeader(bytes);
    if (!header) return 0;
    PV_FUZZ_CHECK(header->computer.size() <= 64);
    PV_FUZZ_CHECK(ParseHeader(EncodeHeader(*header)).has_value());
    const std::string_view body = bytes.substr(kHeaderSize);
    for (const bool files : {true, false}) {
        const size_t recordSize = files ? kFileRecordSize : kRegistryRecordSize;
        const uint32_t count = RecordsInFile(header->records, size, recordSize);
        PV_FUZZ_CHECK(kHeaderSize + static_cast<uint64_t>(count) * recordSize <= size);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string_view record = body.substr(i * recordSize, recordSize);
            if (files) {
                PV_FUZZ_CHECK(ReadFileRecord(record).Path().size() < kFilePathUnits + 1);
            } else {
                PV_FUZZ_CHECK(ReadRegistryRecord(record).text.size() <= kRegistryTextBytes);
            }
        }
        // The file against itself: every record is matched, nothing is listed.
        MemorySource a(body, recordSize, count), b(body, recordSize, count);
        CompareOptions o;
        o.kind = files ? RecordKind::File : RecordKind::Registry;
        o.registryRoot = u"HKEY_LOCAL_MACHINE\\";
        o.decode = pvfuzz::Widen;
        CompareCounters counters;
        std::vector<CompareEntry> entries;
        PV_FUZZ_CHECK(Compare(a, b, o, counters, entries));
        PV_FUZZ_CHECK(entries.empty() && counters.compared == count);
        // Against its first half: the rest is added, nothing removed.
        MemorySource half(body, recordSize, count / 2), whole(body, recordSize, count);
        CompareCounters c2;
        std::vector<CompareEntry> e2;
        PV_FUZZ_CHECK(Compare(half, whole, o, c2, e2));
        PV_FUZZ_CHECK(c2.removed == 0 && c2.compared == count / 2 && c2.added == count - count / 2);
    }
    return 0;
}
