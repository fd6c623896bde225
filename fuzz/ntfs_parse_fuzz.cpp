// The NTFS volume parser (foundation/ntfs_parse): raw records and mapping pairs as given, and a
// small valid volume patched at the places the input names, read whole, then turned into the
// volume reader's records and walked by the Undeleter.
#include <cstring>

#include "foundation/ntfs_parse.h"
#include "foundation/tests/ntfs_image_builder.h"
#include "foundation/undelete_records.h"
#include "undelete/undelete_rules.h"
#include "fuzz/fuzz_input.h"

using namespace pv::ntfs;

namespace {

const std::vector<uint8_t>& Base() {
    static const std::vector<uint8_t> image = [] {
        using namespace pvtest::ntfs;
        Builder b;
        b.Fill(100, std::string(1024, 'A'));
        b.Record(16, 1, 3, 0, {StandardInfo(1, 2, 3, 0), FileName(5, 5, 1, u"Folder")});
        b.Record(17, 1, 1, 0, {StandardInfo(1, 2, 3, 0), FileName(16, 1, 1, u"a.txt"), FileName(16, 1, 2, u"A~1.TXT"),
                               Data("abc"), Data("zz", u"ads"),
                               NonResident(0x80, u"big", Pairs({{2, 100}, {1, -1}}), 0, 2, 1536, 1500, 1400)});
        b.Record(18, 2, 0, 0, {StandardInfo(1, 2, 3, 0), FileName(16, 1, 1, u"gone.txt"), Data("x")});
        b.Record(19, 1, 1, 17, {NonResident(0x80, u"", Pairs({{1, 102}}), 0, 0, 512, 10, 10)});
        return b.image;
    }();
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    // The pieces on their own.
    (void)ParseBootSector(in);
    std::vector<Run> runs;
    if (DecodeRuns(in, 0, 1 << 20, runs))
        for (const Run& r : runs) PV_FUZZ_CHECK(r.length > 0 && (r.cluster < 0 || r.cluster + r.length <= (1 << 20)));
    std::vector<uint8_t> record(in.begin(), in.end());
    record.resize(1024);
    bool torn = !ApplyFixups(record);
    Record r;
    (void)ParseRecord(record, 1, 1 << 20, torn, r);
    (void)ParseAttributeList(in);

    // The whole volume with the input's patches: pairs of a 2-byte offset into the boot sector and
    // file table and a byte to put there.
    std::vector<uint8_t> image = Base();
    const size_t table = 16 * 512, span = 32 * 1024;
    for (size_t i = 0; i + 3 <= size; i += 3) {
        size_t at = data[i] | (data[i + 1] << 8);
        size_t where = at < 512 ? at : table + (at % span);
        image[where] = data[i + 2];
    }
    ReadFunction read = [&image](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > image.size() || n > image.size() - offset) return false;
        std::memcpy(out, image.data() + offset, n);
        return true;
    };
    Volume v;
    std::u16string error;
    if (v.Open(read, error) && v.Load(true, nullptr, error)) {
        // Every item points at a kept record, and every stream reads within its buffer.
        std::vector<uint8_t> buffer(4 * v.Boot().clusterSize);
        for (uint64_t n = 0; n < v.RecordSlots(); ++n) {
            for (const TreeItem& item : v.Items(n)) PV_FUZZ_CHECK(v.Find(item.record) != nullptr && item.name);
            if (const Record* rec = v.Find(n))
                for (const Stream& s : rec->streams) (void)v.ReadStream(s, 0, 4, buffer.data());
        }
        // The Undeleter's walk ends, and whatever the names on the volume, every listed file is
        // restored inside the chosen folder or not at all.
        SnapshotRecords records;
        BuildSnapshotRecords(v, records);
        PV_FUZZ_CHECK(records.root != nullptr);
        const auto walked = pv::undel::WalkDeleted(
            records.root, u"X:\\", pv::undel::ListOptions{false, false, false},
            [](pv::undel::DeletedFile&& f) {
                PV_FUZZ_CHECK(f.fullPath.starts_with(u"X:\\") && f.fullPath.find(u':', 2) == std::u16string::npos);
                PV_FUZZ_CHECK(f.fullPath.find(u"..") == std::u16string::npos);
                for (bool ignore : {false, true}) {
                    auto target = pv::undel::TargetPath(u"D:\\R", f.fullPath, f.name, ignore);
                    PV_FUZZ_CHECK(target && pv::undel::LiesUnder(u"D:\\R\\", *target));
                }
            },
            nullptr);
        PV_FUZZ_CHECK(!walked.stopped && walked.folders <= v.RecordSlots());
    } else {
        PV_FUZZ_CHECK(!error.empty());
    }
    return 0;
}
