/*
 * Checks the byte layout of snapshot headers and records, then runs Compare over file and registry
 * records built in memory and wrapped in MemorySource. A slow match-and-remove reference checks
 * Compare's entries on seeded random lists with duplicate paths. A progress callback shows what an
 * early stop keeps.
 */
#include "snapshots/snapshot_compare.h"

#include <gtest/gtest.h>

#include <list>
#include <random>

#include "snapshots/snapshot_format.h"

using namespace pv::snapshots;

namespace {

// Concatenates file records in the given order, with no header, each kFileRecordSize bytes long.
std::string Files(const std::vector<std::pair<std::u16string, uint64_t>>& files) {
    std::string out;
    for (const auto& [p, s] : files) AppendFileRecord(out, p, s);
    return out;
}

struct Reg { std::string text; uint32_t size; uint32_t sum; };
std::string Regs(const std::vector<Reg>& regs) {
    std::string out;
    for (const auto& r : regs) AppendRegistryRecord(out, r.text, r.size, r.sum);
    return out;
}

// Runs Compare over two record buffers of one kind and fails the test if Compare returns false;
// the counters are copied out only when a pointer is given.
std::vector<CompareEntry> CompareAll(const std::string& a, const std::string& b, RecordKind kind, bool protocol = false,
                              CompareCounters* counters = nullptr) {
    size_t rs = kind == RecordKind::File ? kFileRecordSize : kRegistryRecordSize;
    // The record count is the buffer length divided by the record size, so three file records give
    // 1608 / 536 = 3.
    MemorySource x(a, rs, static_cast<uint32_t>(a.size() / rs)), y(b, rs, static_cast<uint32_t>(b.size() / rs));
    CompareOptions o;
    o.kind = kind;
    o.protocolMode = protocol;
    o.registryRoot = u"HKEY_LOCAL_MACHINE\\";
    CompareCounters c;
    std::vector<CompareEntry> e;
    EXPECT_TRUE(Compare(x, y, o, c, e));
    if (counters) *counters = c;
    return e;
}

// The match-and-remove list the result must equal: each first record takes the first unmatched
// record of the second with the same key; what is left is added.
std::vector<CompareEntry> Naive(const std::string& a, const std::string& b) {
    // A std::list lets a matched record be erased from the middle while the rest keep the second
    // snapshot's order, and that order is the order of the added entries at the end.
    std::list<std::pair<std::u16string, uint64_t>> rest;
    for (size_t i = 0; i < b.size(); i += kFileRecordSize) {
        auto v = ReadFileRecord(std::string_view(b).substr(i, kFileRecordSize));
        rest.emplace_back(v.Path(), v.size);
    }
    std::vector<CompareEntry> out;
    for (size_t i = 0; i < a.size(); i += kFileRecordSize) {
        auto v = ReadFileRecord(std::string_view(a).substr(i, kFileRecordSize));
        // Paths compare exactly, case included, and among duplicates the earliest unmatched record
        // wins.
        auto it = std::find_if(rest.begin(), rest.end(), [&](const auto& e) { return e.first == v.Path(); });
        if (it == rest.end()) {
            out.push_back({v.Path(), kRemoved, 0});
            continue;
        }
        // A match lists an entry only when the sizes differ. Erasing the match either way keeps
        // one second record from answering two first records of the same path.
        if (it->second != v.size) out.push_back({v.Path(), kChanged, 0});
        rest.erase(it);
    }
    for (const auto& [p, s] : rest) out.push_back({p, kAdded, s});
    return out;
}

}  // namespace

TEST(SnapshotFormat, HeaderAndRecordsHaveTheirFixedBytes) {
    // A header is 148 bytes: 12 fixed bytes, the two counts at bytes 12 and 16, and the computer
    // name in UTF-16LE from byte 20. The Ä is unit 8 of the name, so it sits at 20 + 2 * 8 = 36.
    std::string h = EncodeHeader({7, 3, u"RECHNER-Ä"});
    ASSERT_EQ(h.size(), 148u);
    EXPECT_EQ(h.substr(0, 12), std::string("P\0V\0" "6\0\0\0" "\1\0\0\0", 12));
    EXPECT_EQ(h[12], 7);
    EXPECT_EQ(h[16], 3);
    EXPECT_EQ(static_cast<uint8_t>(h[20 + 2 * 8]), 0xC4);  // the Ä, UTF-16LE
    auto parsed = ParseHeader(h);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->computer, u"RECHNER-Ä");
    // Bytes 20 to 147 hold 64 units, so a 100-unit name keeps 63 units and ends in a zero unit at
    // byte 146.
    EXPECT_EQ(EncodeHeader({0, 0, std::u16string(100, u'x')}).substr(20 + 126, 2), std::string("\0\0", 2))
        << "the name keeps at most 63 units and a zero";
    EXPECT_FALSE(ParseHeader(h.substr(0, 147)));
    std::string wrong = h;
    wrong[8] = 2;
    EXPECT_FALSE(ParseHeader(wrong));

    std::string f;
    // A 536-byte file record holds the path's unit count at byte 520 (8 for C:\a.txt) and the size
    // little-endian at byte 528. So 0x55 sits at 528 and 0x11, the fifth byte, sits at 532.
    AppendFileRecord(f, u"C:\\a.txt", 0x1122334455ull);
    ASSERT_EQ(f.size(), 536u);
    EXPECT_EQ(f[520], 8);
    EXPECT_EQ(static_cast<uint8_t>(f[528]), 0x55);
    EXPECT_EQ(static_cast<uint8_t>(f[532]), 0x11);
    // Path lengths at the limits: 255 keeps its length byte, 256 stores 0, 259 is the longest kept.
    for (auto [units, lengthByte, fits] : {std::tuple{255, 255, true}, {256, 0, true}, {259, 0, true}, {260, 0, false}}) {
        std::u16string p = u"C:\\" + std::u16string(units - 3, u'p');
        EXPECT_EQ(FilePathFits(p), fits) << units;
        if (!fits) continue;
        std::string r;
        AppendFileRecord(r, p, 1);
        // Lengths up to 255 go into the length byte; longer kept paths store 0 there and still
        // read back whole.
        EXPECT_EQ(static_cast<uint8_t>(r[520]), lengthByte) << units;
        EXPECT_EQ(ReadFileRecord(r).Path(), p) << units;
    }

    std::string g;
    AppendRegistryRecord(g, "SOFTWARE\\V\\P\\Version", 5, 500);
    ASSERT_EQ(g.size(), 268u);
    EXPECT_EQ(ReadRegistryRecord(g).text, "SOFTWARE\\V\\P\\Version");
    EXPECT_EQ(ReadRegistryRecord(g).dataSize, 5u);
    EXPECT_EQ(ReadRegistryRecord(g).dataSum, 500u);
    EXPECT_TRUE(RegistryTextFits(std::string(254, 'a')));
    EXPECT_FALSE(RegistryTextFits(std::string(255, 'a')));
    // A stored length beyond the field reads as the field.
    std::string crafted = g;
    // Bytes 256 and 257 hold the stored text length; a value of 0xFFFF is capped to the 256-byte
    // field.
    crafted[256] = '\xFF'; crafted[257] = '\xFF';
    EXPECT_EQ(ReadRegistryRecord(crafted).text.size(), 256u);

    // DataSum adds the bytes as unsigned values. 1023 × 2 gives 2046, and 1000 × 0xFF gives 255000
    // with no wrap to a byte. 1024 bytes, or none, give 0.
    std::vector<uint8_t> data(1023, 2);
    EXPECT_EQ(DataSum(data), 2046u);
    data.push_back(2);
    EXPECT_EQ(DataSum(data), 0u) << "1024 bytes have no sum";
    EXPECT_EQ(DataSum({}), 0u);
    std::vector<uint8_t> wrap(1000, 0xFF);
    EXPECT_EQ(DataSum(wrap), 255000u);
}

// The result is the smaller of the header's count and the whole records that fit after the
// 148-byte header. Room for 3 caps a count of 10 to 3, one record plus 100 spare bytes gives 1,
// and a 100-byte file gives 0.
TEST(SnapshotFormat, HeaderCountsAreClampedToTheFileSize) {
    EXPECT_EQ(RecordsInFile(10, 148 + 3 * 536, 536), 3u);
    EXPECT_EQ(RecordsInFile(2, 148 + 3 * 536, 536), 2u);
    EXPECT_EQ(RecordsInFile(0xFFFFFFFF, 148 + 536 + 100, 536), 1u);
    EXPECT_EQ(RecordsInFile(5, 100, 268), 0u);
}

TEST(SnapshotCompare, FindsAddedRemovedAndChangedFilesInTheListOrder) {
    std::u16string longA = u"C:\\" + std::u16string(300, u'x') + u"A", longB = u"C:\\" + std::u16string(300, u'x') + u"B";
    // keep.txt matches unchanged and lists nothing, and grow.txt changes size. The two long paths
    // match once they are cut. Case.txt and case.txt differ only in case.
    auto a = Files({{u"C:\\keep.txt", 1}, {u"C:\\grow.txt", 10}, {u"C:\\gone.txt", 3}, {longA, 1}, {u"C:\\Case.txt", 1}});
    auto b = Files({{u"C:\\new1.txt", 7}, {u"C:\\keep.txt", 1}, {u"C:\\grow.txt", 11}, {longB, 1}, {u"C:\\case.txt", 1}});
    CompareCounters c;
    auto e = CompareAll(a, b, RecordKind::File, false, &c);
    std::u16string longAKept = longA.substr(0, 259), longBKept = longB.substr(0, 259);
    // Paths beyond 259 units are cut when stored; both cut paths are still told apart here only
    // when they differ within the kept units, as these do not: they count as one file.
    ASSERT_EQ(longAKept, longBKept);
    std::vector<std::pair<std::u16string, uint32_t>> got;
    for (const auto& x : e) got.emplace_back(x.path, x.kind);
    std::vector<std::pair<std::u16string, uint32_t>> want{
        {u"C:\\grow.txt", kChanged}, {u"C:\\gone.txt", kRemoved}, {u"C:\\Case.txt", kRemoved},
        {u"C:\\new1.txt", kAdded}, {u"C:\\case.txt", kAdded}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.added, 2u);
    EXPECT_EQ(c.removed, 2u);
    EXPECT_EQ(c.changed, 1u);
    // compared counts the three matched pairs: keep, grow and the cut long path. e[3] is new1.txt,
    // whose size comes from the second list.
    EXPECT_EQ(c.compared, 3u);
    EXPECT_EQ(e[3].size, 7u) << "an added file carries its size";

    // Two paths longer than 255 units that differ within the stored 259 are told apart.
    std::u16string p1 = u"C:\\" + std::u16string(252, u'y') + u"1", p2 = u"C:\\" + std::u16string(252, u'y') + u"2";
    // Each path is 3 + 252 + 1 = 256 units, so both store a length byte of 0 and differ only in
    // their last unit.
    auto e2 = CompareAll(Files({{p1, 1}}), Files({{p2, 1}}), RecordKind::File);
    ASSERT_EQ(e2.size(), 2u);
    EXPECT_EQ(e2[0].path, p1);
    EXPECT_EQ(e2[1].path, p2);

    EXPECT_TRUE(CompareAll(a, a, RecordKind::File).empty()) << "a snapshot compared with itself lists nothing";
    // Protocol mode lists and counts only added entries; removed and changed ones are neither
    // listed nor counted.
    auto protocol = CompareAll(a, b, RecordKind::File, true, &c);
    ASSERT_EQ(protocol.size(), 2u);
    EXPECT_EQ(c.changed + c.removed, 0u);
    EXPECT_EQ(c.added, 2u);
}

// The fixed seed makes all 30 rounds repeat. Twelve names spread over up to 60 records make
// duplicates. The second list drops some records, bumps some sizes and adds size-9 records from
// fourteen names that may match the first's, and it is then shuffled.
TEST(SnapshotCompare, EqualsTheMatchAndRemoveListOnRandomPairsWithDuplicates) {
    std::mt19937 rng(7);
    for (int round = 0; round < 30; ++round) {
        std::vector<std::pair<std::u16string, uint64_t>> x, y;
        int n = 1 + rng() % 60;
        for (int i = 0; i < n; ++i) x.emplace_back(u"C:\\f" + std::u16string(1, u'a' + rng() % 12), rng() % 3);
        for (const auto& e : x) {
            if (rng() % 5 == 0) continue;                                  // removed
            y.emplace_back(e.first, rng() % 4 == 0 ? e.second + 1 : e.second);  // changed now and then
            if (rng() % 6 == 0) y.emplace_back(u"C:\\f" + std::u16string(1, u'a' + rng() % 14), 9);  // added
        }
        std::shuffle(y.begin(), y.end(), rng);
        auto a = Files(x), b = Files(y);
        auto got = CompareAll(a, b, RecordKind::File), want = Naive(a, b);
        ASSERT_EQ(got.size(), want.size()) << round;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].path, want[i].path) << round << " " << i;
            EXPECT_EQ(got[i].kind, want[i].kind) << round << " " << i;
            EXPECT_EQ(got[i].size, want[i].size) << round << " " << i;
        }
    }
}

TEST(SnapshotCompare, RegistryRecordsMatchByTextAndChangeBySizeOrSum) {
    auto a = Regs({{"SOFTWARE\\A\\v", 4, 10}, {"SOFTWARE\\A\\same", 4, 10}, {"SOFTWARE\\A\\sum", 4, 10},
                   {"SOFTWARE\\A\\gone", 1, 1}});
    auto b = Regs({{"SOFTWARE\\A\\v", 5, 10}, {"SOFTWARE\\A\\same", 4, 10}, {"SOFTWARE\\A\\sum", 4, 11},
                   {"SOFTWARE\\B\\new", 9, 0}});
    auto e = CompareAll(a, b, RecordKind::Registry);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].path, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\v");
    EXPECT_EQ(e[0].kind, kChanged);
    EXPECT_EQ(e[1].path, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\sum");
    EXPECT_EQ(e[2].kind, kRemoved);
    EXPECT_EQ(e[3].path, u"HKEY_LOCAL_MACHINE\\SOFTWARE\\B\\new");
    EXPECT_EQ(e[3].size, 9u);
    // Data that changed but kept its size and byte sum looks the same: the records cannot tell.
    EXPECT_TRUE(CompareAll(Regs({{"K\\v", 2, 3}}), Regs({{"K\\v", 2, 3}}), RecordKind::Registry).empty());
}

// The test uses 10000 records over 500 distinct paths, each path 20 times (ten digits times fifty
// z-lengths), against one unrelated record. The callback returns true once 4096 records are done.
// Compare then returns false, keeps the 4096 removals found so far, and counts nothing as added.
TEST(SnapshotCompare, StopKeepsWhatWasFoundAndSkipsTheAddedPhase) {
    std::vector<std::pair<std::u16string, uint64_t>> x, y;
    for (int i = 0; i < 10000; ++i) x.emplace_back(u"C:\\r" + std::u16string(1, u'0' + i % 10) + std::u16string(i / 10 % 50, u'z'), i);
    y = {{u"C:\\added", 1}};
    std::string a = Files(x), b = Files(y);
    MemorySource s1(a, kFileRecordSize, 10000), s2(b, kFileRecordSize, 1);
    CompareOptions o;
    o.progress = [](uint64_t done) { return done >= 4096; };
    CompareCounters c;
    std::vector<CompareEntry> e;
    EXPECT_FALSE(Compare(s1, s2, o, c, e));
    EXPECT_EQ(c.removed, 4096u);
    EXPECT_EQ(c.added, 0u);
}
