/*
 * Tests the NTFS parser against volumes that Builder writes in memory: the boot sector check,
 * mapping-pair decoding, update-sequence restoration, parsing of single records with their damage
 * flags, and loading a whole volume into a folder tree. Most tests first show a good image is
 * accepted, then overwrite a few bytes and expect refusal or a damage flag. Volume-level tests go
 * through Load, which opens and loads a Volume from a read callback over the image vector; stream
 * reads then go through the same callback.
 */
#include "foundation/ntfs_parse.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/ntfs_image_builder.h"

using namespace pv::ntfs;
using pvtest::ntfs::Builder;
using pvtest::ntfs::Data;
using pvtest::ntfs::FileName;
using pvtest::ntfs::NonResident;
using pvtest::ntfs::Pairs;
using pvtest::ntfs::StandardInfo;

namespace {

// Builder puts the boot sector at offset 0, so the first 512 bytes are the whole sector.
std::span<const uint8_t> Boot(const Builder& b) { return {b.image.data(), 512}; }

struct Loaded {
    Volume volume;
    bool ok = false;
    std::u16string error;
};

// The callback keeps only a pointer to image, and ReadStream reads through the volume after Load
// has returned, so the vector must outlive the returned Loaded.
std::unique_ptr<Loaded> Load(const std::vector<uint8_t>& image, bool deleted = false) {
    auto l = std::make_unique<Loaded>();
    const std::vector<uint8_t>* img = &image;
    ReadFunction read = [img](uint64_t offset, uint8_t* out, size_t size) {
        // offset is checked first and size is compared against the bytes left, so offset + size is
        // never formed and cannot wrap; a 0-byte read at the very end succeeds.
        if (offset > img->size() || size > img->size() - offset) return false;
        std::memcpy(out, img->data() + offset, size);
        return true;
    };
    // Load runs only after Open succeeds. With deleted set, records that are not in use are kept
    // too.
    l->ok = l->volume.Open(read, l->error) && l->volume.Load(deleted, nullptr, l->error);
    return l;
}

// Items flagged skip, such as the $Volume record below, are dropped; the volume's order is kept,
// so callers sort before comparing.
std::vector<std::u16string> Names(const Volume& v, uint64_t folder) {
    std::vector<std::u16string> out;
    for (const auto& item : v.Items(folder))
        if (!item.skip) out.push_back(*item.name);
    return out;
}

}  // namespace

TEST(NtfsBootSector, AcceptsSaneValuesAndRefusesEachBrokenField) {
    Builder b;
    auto boot = ParseBootSector(Boot(b));
    ASSERT_TRUE(boot);
    EXPECT_EQ(boot->clusterSize, 512u);
    EXPECT_EQ(boot->recordSize, 1024u);
    EXPECT_EQ(boot->mftCluster, 16u);
    EXPECT_EQ(boot->ClusterCount(), 512u);
    struct Case { const char* what; size_t at; std::vector<uint8_t> bytes; };
    // Each case writes into a fresh Builder, so exactly one field is broken. The file table case
    // sets cluster 0x1000, 4096, on a 512-cluster volume. Record sizes are stored as negative
    // powers of two, and 2^7 and 2^30 both fall outside the accepted range.
    const Case cases[] = {
        {"signature", 3, {'F', 'A', 'T'}},
        {"sector size not a power of two", 0x0B, {0x00, 0x03}},
        {"sector size 128", 0x0B, {0x80, 0x00}},
        {"zero sectors per cluster", 0x0D, {0}},
        {"three sectors per cluster", 0x0D, {3}},
        {"record size 2^7", 0x40, {static_cast<uint8_t>(-7)}},
        {"record size 2^30", 0x40, {static_cast<uint8_t>(-30)}},
        {"file table beyond the volume", 0x30, {0, 0x10, 0, 0, 0, 0, 0, 0}},
        {"file table at cluster 0", 0x30, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"no sectors", 0x28, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Builder bad;
        std::memcpy(bad.image.data() + c.at, c.bytes.data(), c.bytes.size());
        EXPECT_FALSE(ParseBootSector(Boot(bad))) << c.what;
    }
    // A 100-byte span is shorter than a sector and is refused.
    EXPECT_FALSE(ParseBootSector(std::span<const uint8_t>(b.image.data(), 100))) << "a short sector";
}

// DecodeRuns takes the pairs, the starting VCN, the volume's cluster count (512 here) and the
// output; an expected Run is {vcn, cluster, length}, with cluster -1 for sparse.
TEST(NtfsRuns, DecodesExtentsAndRefusesBrokenPairs) {
    struct Case { const char* what; std::vector<uint8_t> bytes; bool ok; std::vector<pv::ntfs::Run> runs; };
    // For "forward and back", 0x11 means one length byte and one offset byte: 4 clusters at 0x20.
    // Then 0xF0 is a delta of -16, giving 0x10 for VCN 4. In "extent past the volume's end", 0x21
    // reads 16 clusters at 0x01FF = 511, which runs past cluster 511.
    const Case cases[] = {
        {"one extent", {0x11, 0x04, 0x20, 0x00}, true, {{0, 0x20, 4}}},
        {"forward and back", {0x11, 0x04, 0x20, 0x11, 0x02, 0xF0, 0x00}, true, {{0, 0x20, 4}, {4, 0x10, 2}}},
        {"sparse in the middle", {0x11, 0x01, 0x30, 0x01, 0x05, 0x11, 0x01, 0x02, 0x00}, true,
         {{0, 0x30, 1}, {1, -1, 5}, {6, 0x32, 1}}},
        {"no terminator", {0x11, 0x04, 0x20}, false, {}},
        {"length runs past the bytes", {0x14, 0x04}, false, {}},
        {"zero length", {0x11, 0x00, 0x20, 0x00}, false, {}},
        {"nine length bytes", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x20, 0}, false, {}},
        {"cluster before the volume", {0x11, 0x01, 0x80, 0x00}, false, {}},
        {"extent past the volume's end", {0x21, 0x10, 0xFF, 0x01, 0x00}, false, {}},
        {"cluster past the end", {0x21, 0x01, 0x00, 0x10, 0x00}, false, {}},
        {"empty", {}, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<pv::ntfs::Run> runs;
        EXPECT_EQ(DecodeRuns(c.bytes, 0, 512, runs), c.ok) << c.what;
        if (!c.ok) continue;
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].vcn, c.runs[i].vcn) << c.what;
            EXPECT_EQ(runs[i].cluster, c.runs[i].cluster) << c.what;
            EXPECT_EQ(runs[i].length, c.runs[i].length) << c.what;
        }
    }
    std::vector<pv::ntfs::Run> runs;
    // Starting at VCN 10, extents of 3, 2, 7 and 1 clusters sit at VCN 10, 13, 15 and 22. The
    // second extent's delta of -60 from 100 gives the absolute cluster 40.
    EXPECT_TRUE(DecodeRuns(Pairs({{3, 100}, {2, 40}, {7, -1}, {1, 200}}), 10, 512, runs));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].cluster, 40);
    EXPECT_EQ(runs[3].vcn, 22u);
}

TEST(NtfsFixups, RestoresSectorEndsAndRejectsTornOrMalformedRecords) {
    Builder b;
    std::vector<uint8_t> r(b.RecordBytes(5), b.RecordBytes(5) + 1024);
    auto good = r;
    EXPECT_TRUE(ApplyFixups(good));
    // After restoration byte 510 holds the saved byte again, not the 0x01 of the sequence number
    // 0x0101.
    EXPECT_NE(good[510], 0x01) << "the sector end was not put back";
    auto torn = r;
    // The second sector's end no longer carries the sequence number.
    torn[1022] ^= 0xFF;
    EXPECT_FALSE(ApplyFixups(torn));
    auto count = r;
    // A count of 9 would mean eight sectors, more than the 1024-byte record holds.
    count[6] = 9;
    EXPECT_FALSE(ApplyFixups(count));
    auto offset = r;
    offset[4] = 0xFE; offset[5] = 0x03;  // the array would run past the record
    EXPECT_FALSE(ApplyFixups(offset));
    // 1000 bytes is not a whole number of 512-byte sectors.
    std::vector<uint8_t> odd(1000, 0);
    EXPECT_FALSE(ApplyFixups(odd));
}

TEST(NtfsRecord, ReadsNamesTimesAndStreamsAndMarksDamage) {
    Builder b;
    // ParseRecord takes the restored bytes, the record number, 512, a torn flag and the output
    // record.
    b.Record(20, 3, 1, 0, {StandardInfo(111, 222, 333, 0x20), FileName(5, 5, 1, u"Long name.txt"),
                           FileName(5, 5, 2, u"LONGNA~1.TXT"), Data("abc"), Data("zone", u"Zone.Identifier"),
                           NonResident(0x80, u"big", Pairs({{2, 40}}), 0, 1, 1024, 1000, 600)});
    std::vector<uint8_t> bytes(b.RecordBytes(20), b.RecordBytes(20) + 1024);
    ASSERT_TRUE(ApplyFixups(bytes));
    Record r;
    ASSERT_EQ(ParseRecord(bytes, 20, 512, false, r), RecordStatus::Ok);
    EXPECT_TRUE(r.inUse);
    EXPECT_FALSE(r.directory);
    EXPECT_EQ(r.sequence, 3);
    EXPECT_EQ(r.creationTime, 111u);
    EXPECT_EQ(r.lastWriteTime, 222u);
    EXPECT_EQ(r.lastAccessTime, 333u);
    EXPECT_EQ(r.attributes, 0x20u);
    ASSERT_EQ(r.names.size(), 2u);
    EXPECT_EQ(r.names[0].name, u"Long name.txt");
    // Both the long name and the DOS short name are kept, in attribute order.
    EXPECT_EQ(r.names[1].nameSpace, kNameSpaceDos);
    // Stream order follows the attributes: unnamed, Zone.Identifier, big; resident sizes come from
    // the value length.
    ASSERT_EQ(r.streams.size(), 3u);
    EXPECT_EQ(r.streams[0].size, 3u);
    EXPECT_EQ(r.streams[1].name, u"Zone.Identifier");
    EXPECT_EQ(r.streams[2].size, 1000u);
    EXPECT_EQ(r.streams[2].validSize, 600u);
    EXPECT_EQ(r.streams[2].runs.size(), 1u);

    // Lengths from the volume that point outside the record: each is caught, never followed.
    struct Case { const char* what; size_t at; std::vector<uint8_t> bytes; };
    // The first attribute starts at 0x38: standard information, resident, 0x60 bytes long. The
    // cases break its length, the first-attribute offset at 0x14, the used size at 0x18 (0x800 =
    // 2048 > 1024), and its value offset, set to 0xF0 past its 0x60 bytes. They write after
    // restoration, so only the named field is wrong.
    const Case cases[] = {
        {"attribute length past the record", 0x38 + 4, {0xF0, 0xFF, 0, 0}},
        {"attribute length not a multiple of 8", 0x38 + 4, {0x4C, 0, 0, 0}},
        {"first attribute offset past the used bytes", 0x14, {0xF0, 0x03}},
        {"used bytes above the record", 0x18, {0x00, 0x08, 0, 0}},
        {"value offset past the attribute", 0x38 + 0x14, {0xF0, 0x00}},
    };
    for (const auto& c : cases) {
        auto bad = bytes;
        std::memcpy(bad.data() + c.at, c.bytes.data(), c.bytes.size());
        Record out;
        EXPECT_EQ(ParseRecord(bad, 20, 512, false, out), RecordStatus::Damaged) << c.what;
        EXPECT_NE(out.damage, 0u) << c.what;
    }
    Record torn;
    // The torn flag comes from the caller; the bytes here are intact, yet the record is reported
    // Damaged and nothing is parsed.
    EXPECT_EQ(ParseRecord(bytes, 20, 512, true, torn), RecordStatus::Damaged);
    EXPECT_EQ(torn.damage & kRecordTorn, kRecordTorn);
    EXPECT_TRUE(torn.names.empty()) << "nothing is read from a torn record";
    std::vector<uint8_t> empty(1024, 0);
    // An all-zero record is Empty, a state apart from Damaged.
    EXPECT_EQ(ParseRecord(empty, 21, 512, false, torn), RecordStatus::Empty);
}

TEST(NtfsRecord, NameLengthAndFileNameValueAreBoundsChecked) {
    // A file name attribute whose length byte claims more units than its value holds.
    Builder b;
    auto fn = FileName(5, 5, 1, u"ab");
    // With no name, the value starts at 0x18, so this is the name-length byte at value offset
    // 0x40. 200 units claim 400 bytes where the value holds 4.
    fn.bytes[0x18 + 0x40] = 200;
    b.Record(20, 1, 1, 0, {StandardInfo(1, 1, 1, 0), fn});
    std::vector<uint8_t> bytes(b.RecordBytes(20), b.RecordBytes(20) + 1024);
    ASSERT_TRUE(ApplyFixups(bytes));
    Record r;
    EXPECT_EQ(ParseRecord(bytes, 20, 512, false, r), RecordStatus::Damaged);
    EXPECT_TRUE(r.names.empty());
}

TEST(NtfsVolume, BuildsTheTreeWithHardLinksDeletedAndOrphanedRecords) {
    Builder b;
    // The trailing 0 ends the string, so the name is these 5 units.
    const char16_t odd[] = {u'x', 0xD800, u'\\', u'/', u':', 0};  // an unpaired surrogate and separators
    // Flags 3 make record 16 a folder in use.
    b.Record(16, 1, 3, 0, {StandardInfo(1, 1, 1, 0), FileName(5, 5, 1, u"Folder")});
    // Two names make a hard link, listed in Folder and under the root.
    b.Record(17, 1, 1, 0, {StandardInfo(1, 1, 1, 0), FileName(16, 1, 1, u"in folder.txt"), FileName(5, 5, 1, u"link.txt"),
                           Data("12345")});
    // Flags 0 mean not in use: a deleted file, shown only when Load asks for deleted records.
    b.Record(18, 2, 0, 0, {StandardInfo(1, 1, 1, 0), FileName(16, 1, 1, u"gone.txt"), Data("deleted!")});
    // Parent record 25 is never written, so the name has no folder.
    b.Record(19, 1, 1, 0, {StandardInfo(1, 1, 1, 0), FileName(25, 7, 1, u"orphan.txt"), Data("o")});
    b.Record(20, 1, 1, 0, {StandardInfo(1, 1, 1, 0), FileName(5, 5, 1, odd), Data("")});
    // The name expects parent sequence 9, but record 16 has sequence 1, so its folder counts as
    // reused.
    b.Record(21, 1, 1, 0, {StandardInfo(1, 1, 1, 0), FileName(16, 9, 1, u"stale parent.txt"), Data("s")});
    // $Volume sits under the root but comes back flagged skip.
    b.Record(3, 1, 1, 0, {StandardInfo(1, 1, 1, 0), FileName(5, 5, 3, u"$Volume")});

    auto live = Load(b.image);
    ASSERT_TRUE(live->ok) << std::string(live->error.begin(), live->error.end());
    const Volume& v = live->volume;
    auto root = Names(v, kRootRecord);
    std::sort(root.begin(), root.end());
    std::vector<std::u16string> want{u"Folder", u"link.txt", u"orphan.txt", u"stale parent.txt", odd};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(root, want) << "an orphan and a record whose folder was reused hang under the root";
    EXPECT_EQ(Names(v, 16), std::vector<std::u16string>{u"in folder.txt"});
    EXPECT_FALSE(v.Find(18)) << "deleted records are left out unless asked for";
    bool metadataSkipped = false;
    for (const auto& item : v.Items(kRootRecord))
        if (item.record == 3) metadataSkipped = item.skip;
    EXPECT_TRUE(metadataSkipped);

    auto all = Load(b.image, true);
    ASSERT_TRUE(all->ok);
    ASSERT_TRUE(all->volume.Find(18));
    EXPECT_FALSE(all->volume.Find(18)->inUse);
    auto folder = Names(all->volume, 16);
    std::sort(folder.begin(), folder.end());
    EXPECT_EQ(folder, (std::vector<std::u16string>{u"gone.txt", u"in folder.txt"}));
}

TEST(NtfsVolume, MergesExtensionRecordsAndReadsStreamsByCluster) {
    Builder b;
    // Clusters 100, 200 and 300 lie past the file table's clusters 16 to 79.
    b.Fill(100, std::string(512, 'A'));
    b.Fill(200, std::string(512, 'B'));
    b.Fill(300, std::string(100, 'C'));
    // The main stream's first extent is in the base record, its second in an extension record.
    b.Record(16, 1, 1, 0, {StandardInfo(5, 6, 7, 0), FileName(5, 5, 1, u"split.bin"),
                           NonResident(0x80, u"", Pairs({{1, 100}, {1, -1}}), 0, 1, 1536, 1400, 1400)});
    // Extension record 17 names 16 as its base and carries VCN 2 and 3. Pairs restarts its deltas
    // at 0, so 200 is absolute, and the merged stream keeps the base's sizes.
    b.Record(17, 1, 1, 16, {NonResident(0x80, u"", Pairs({{1, 200}, {1, 300}}), 2, 3, 0, 0, 0)});
    auto l = Load(b.image);
    ASSERT_TRUE(l->ok);
    const Record* r = l->volume.Find(16);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->streams.size(), 1u);
    const Stream& s = r->streams[0];
    EXPECT_EQ(s.size, 1400u);
    ASSERT_EQ(s.runs.size(), 4u);
    EXPECT_EQ(r->damage, 0u);
    // Four clusters: VCN 0 'A', VCN 1 sparse, VCN 2 'B', VCN 3 'C', each 512 bytes apart in out.
    std::vector<uint8_t> out(4 * 512);
    ASSERT_TRUE(l->volume.ReadStream(s, 0, 4, out.data()));
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[512], 0) << "a sparse extent reads as zeros";
    EXPECT_EQ(out[1024], 'B');
    EXPECT_EQ(out[1536], 'C');
    EXPECT_FALSE(l->volume.Find(17)) << "an extension record is no file of its own";
    // Clusters 511 and 512 are asked for, but the volume ends at cluster 511.
    EXPECT_FALSE(l->volume.ReadClusters(511, 2, out.data())) << "a read past the volume's end";

    // An extension that does not continue where the base stopped marks the data as lost.
    Builder gap;
    gap.Record(16, 1, 1, 0, {StandardInfo(5, 6, 7, 0), FileName(5, 5, 1, u"gap.bin"),
                             NonResident(0x80, u"", Pairs({{1, 100}}), 0, 0, 1536, 1400, 1400)});
    // The base stopped after VCN 0 while this extension starts at VCN 5.
    gap.Record(17, 1, 1, 16, {NonResident(0x80, u"", Pairs({{1, 200}}), 5, 5, 0, 0, 0)});
    auto g = Load(gap.image);
    ASSERT_TRUE(g->ok);
    EXPECT_EQ(g->volume.Find(16)->damage & kRecordMostDataLost, kRecordMostDataLost);
}

TEST(NtfsVolume, RefusesVolumesWithoutAFileTableOrRoot) {
    Builder noRoot;
    // Zeroing record 5 leaves the volume without its root.
    std::memset(noRoot.RecordBytes(5), 0, 1024);
    EXPECT_FALSE(Load(noRoot.image)->ok);
    Builder tornTable;
    // This changes the first sector end of record 0, so the file table itself fails restoration.
    tornTable.RecordBytes(0)[510] ^= 0x55;
    EXPECT_FALSE(Load(tornTable.image)->ok);
    Builder shortImage;
    // 8 * 512 = 4096 bytes, while the table starts at 16 * 512 = 8192, so reads of it fail.
    shortImage.image.resize(8 * 512);
    EXPECT_FALSE(Load(shortImage.image)->ok);
}
