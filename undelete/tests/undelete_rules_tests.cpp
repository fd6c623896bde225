// The Undeleter's decisions as tables of cases: which deleted records are listed under which
// path, where they are restored to, how their clusters are copied, and how sizes are shown. The
// walk is also run over volumes built in memory and read by the volume parser, loops included.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "foundation/ntfs_parse.h"
#include "foundation/tests/ntfs_image_builder.h"
#include "foundation/undelete_records.h"
#include "undelete/undelete_rules.h"

using namespace pv::undel;

namespace {

std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// A tree of records made by hand: folders hold items pointing at other records.
struct Tree {
    // Parallel arrays indexed by record number: items[i] and streams[i] are what records[i] will
    // point at once Root() runs.
    std::vector<UndeleteFileRecord> records;
    std::vector<std::vector<UndeleteDirItem>> items;
    std::vector<std::vector<UndeleteStream>> streams;
    std::deque<std::u16string> names;  // stable addresses for the items

    // All vectors get their final size here and never grow, because Item() stores &records[record]
    // and a reallocation would leave those pointers dangling.
    explicit Tree(size_t count) : records(count), items(count), streams(count) {}
    // Sets only isDirectory; the flags stay zero (not deleted) unless the caller sets them, as
    // record 3 does below.
    UndeleteFileRecord& Folder(size_t i) {
        records[i].isDirectory = 1;
        return records[i];
    }
    // Each size becomes one unnamed stream whose three size fields all equal that size and which
    // has no content pointer; the listing adds the sizes, so {10, 5} is listed as 15 bytes.
    UndeleteFileRecord& File(size_t i, uint32_t flags, std::vector<uint64_t> sizes) {
        records[i].flags = flags;
        for (uint64_t s : sizes) streams[i].push_back(UndeleteStream{u"", 0, 0, s, s, s, nullptr});
        return records[i];
    }
    // The name is copied into `names` first and the item points at that copy; the length is in
    // UTF-16 code units.
    void Item(size_t folder, const std::u16string& name, size_t record, uint32_t flags = 0) {
        names.push_back(name);
        items[folder].push_back(UndeleteDirItem{names.back().c_str(), static_cast<uint32_t>(name.size()), flags, &records[record]});
    }
    // Must be called after the last Folder/File/Item call, since a later push_back may move a
    // vector's data; calling it again, as the depth test does after adding near.txt, refreshes
    // every pointer.
    const UndeleteFileRecord* Root() {
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].items = items[i].data();
            records[i].itemCount = static_cast<uint32_t>(items[i].size());
            records[i].streams = streams[i].data();
            records[i].streamCount = static_cast<uint32_t>(streams[i].size());
        }
        return &records[0];
    }
};

// The root path is "X:\\" and no stop callback is given, so the walk runs to its end; files come
// back in the order the walk hands them over.
std::vector<DeletedFile> Walk(const UndeleteFileRecord* root, const ListOptions& o, WalkResult* result = nullptr) {
    std::vector<DeletedFile> out;
    WalkResult r = WalkDeleted(root, u"X:\\", o, [&](DeletedFile&& f) { out.push_back(std::move(f)); }, nullptr);
    if (result) *result = r;
    return out;
}

// Only the full paths are compared, so a case fails on a wrong order as well as on a wrong set.
std::vector<std::u16string> Paths(const std::vector<DeletedFile>& files) {
    std::vector<std::u16string> p;
    for (const auto& f : files) p.push_back(f.fullPath);
    return p;
}

}  // namespace

TEST(UndeleteRules, ListsDeletedFilesByTheOptions) {
    constexpr uint32_t D = kUndeleteDeleted;
    Tree t(12);
    t.Folder(0);
    t.Folder(1);  // "Docs"
    t.Folder(2);  // "System Volume Information"
    t.Folder(3);  // "$Recycle.Bin", deleted itself
    // Folder() left the flags at zero; the recycle-bin folder is marked deleted afterwards, and
    // its file is still listed in every case.
    t.records[3].flags = D;
    t.File(4, D, {10, 5});                               // two streams: 15 bytes
    t.File(5, D, {0});                                   // empty
    t.File(6, D | kUndeleteMostDataLost, {100});         // lost
    // The extra low flag bit is what turns this file's condition into 3 (checked below), while
    // "lost.bin" gets 4 and the plain deleted file 0.
    t.File(7, D | 1, {7});                               // partly damaged
    t.File(8, D, {3});                                   // Thumbs.db
    // Not deleted, so it is absent from every case's expected list.
    t.File(9, 0, {3});                                   // in use
    // Sits below "System Volume Information" and appears in no case, though it is deleted.
    t.File(10, D, {4});                                  // in a skipped folder
    t.File(11, D, {6});                                  // in the recycle bin
    t.Item(0, u"Docs", 1);
    t.Item(0, u"System Volume Information", 2);
    t.Item(0, u"$Recycle.Bin", 3);
    t.Item(1, u"  Report.DOCX ", 4);
    t.Item(1, u"empty.txt", 5);
    t.Item(1, u"lost.bin", 6);
    t.Item(1, u"torn.dat", 7);
    t.Item(1, u"thumbs.DB", 8);
    t.Item(1, u"live.txt", 9);
    t.Item(2, u"tracking.log", 10);
    t.Item(3, u"$R1.txt", 11);
    // An item flagged kUndeleteItemSkip pointing at the live record 9; nothing named "$MFT" is
    // listed in any case.
    t.Item(0, u"$MFT", 9, kUndeleteItemSkip);
    const UndeleteFileRecord* root = t.Root();

    // The three cases read: default options hide empty and lost files; all three options false
    // shows them; all three true leaves only the file in "$Recycle.Bin". "thumbs.DB" is missing in
    // every case despite its mixed case, and the padded name "  Report.DOCX " is listed trimmed.
    struct Case {
        const char* what;
        ListOptions options;
        std::vector<std::u16string> paths;
    } cases[] = {
        {"defaults: no empty, no lost", {}, {u"X:\\Docs\\Report.DOCX", u"X:\\Docs\\torn.dat", u"X:\\$Recycle.Bin\\$R1.txt"}},
        {"empty and lost too", {false, false, false},
         {u"X:\\Docs\\Report.DOCX", u"X:\\Docs\\empty.txt", u"X:\\Docs\\lost.bin", u"X:\\Docs\\torn.dat",
          u"X:\\$Recycle.Bin\\$R1.txt"}},
        {"recycle bin only", {true, true, true}, {u"X:\\$Recycle.Bin\\$R1.txt"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Paths(Walk(root, c.options)), c.paths) << c.what;

    // With all three options false the order is Report, empty, lost, torn, $R1, which gives the
    // indices used below: [2] is lost.bin, [3] is torn.dat.
    const auto files = Walk(root, ListOptions{false, false, false});
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].size, 15u);
    // The extension is lower-cased while the name keeps its case, and `record` points at the
    // tree's own record, the one a restore would read.
    EXPECT_EQ(files[0].extension, u"docx");
    EXPECT_EQ(files[0].name, u"Report.DOCX");
    EXPECT_EQ(files[0].record, &t.records[4]);
    EXPECT_EQ(files[2].condition, 4);
    EXPECT_EQ(files[3].condition, 3);
    EXPECT_EQ(files[0].condition, 0);
}

TEST(UndeleteRules, NamesFromTheVolumeCannotLeaveTheirFolder) {
    struct Case {
        std::u16string name, safe;
        bool replaced;
    } cases[] = {
        {u"plain.txt", u"plain.txt", false},
        {u"..", u"__", true},
        {u".", u"_", true},
        {u"", u"_", true},
        {u"..\\..\\Windows\\evil.dll", u"_____\\Windows\\evil.dll", true},
        {u"a/b", u"a_b", true},
        {u"C:evil", u"C_evil", true},
        {u"x...y", u"x__.y", true},
        {u"ok.name.txt", u"ok.name.txt", false},
        {u"tab\there", u"tab_here", true},
        {u"q?*<>|\"", u"q______", true},
        {u"Grüße 😀.txt", u"Grüße 😀.txt", false},
    };
    // Example of the replacement traced through the expected text: "..\\..\\Windows\\evil.dll" has
    // five characters before its second backslash, all replaced, plus that backslash, giving
    // "______Windows_evil.dll".
    for (const auto& c : cases) {
        bool replaced = false;
        std::u16string safe = SafeComponent(c.name, &replaced);
        // The backslashes of the expected text stand for replaced ones.
        std::u16string expected = c.safe;
        for (char16_t& ch : expected)
            if (ch == u'\\') ch = u'_';
        EXPECT_EQ(safe, expected) << Narrow(c.name);
        EXPECT_EQ(replaced, c.replaced) << Narrow(c.name);
        // Checked apart from the table: whatever came in, the result holds no backslash, slash,
        // colon or "..", so it cannot name another folder or a stream.
        EXPECT_EQ(safe.find_first_of(u"\\/:"), std::u16string::npos);
        EXPECT_EQ(safe.find(u".."), std::u16string::npos);
    }
}

TEST(UndeleteRules, TargetPathsStayUnderTheChosenFolder) {
    struct Case {
        std::u16string folder, fullPath, name;
        bool ignoreFolders;
        std::optional<std::u16string> target;
    } cases[] = {
        {u"D:\\Restored", u"C:\\Docs\\a.txt", u"a.txt", false, u"D:\\Restored\\Docs\\a.txt"},
        {u"  D:\\Restored\\  ", u"C:\\Docs\\a.txt", u"a.txt", false, u"D:\\Restored\\Docs\\a.txt"},
        {u"D:\\Restored", u"C:\\Docs\\a.txt", u"a.txt", true, u"D:\\Restored\\a.txt"},
        // Into a drive's root the recycle-bin folder is dropped; into a sub-folder it is kept.
        {u"D:\\", u"C:\\RECYCLER\\S-1-5\\Dc1.txt", u"Dc1.txt", false, u"D:\\S-1-5\\Dc1.txt"},
        {u"D:\\", u"C:\\Recycled\\Dc1.txt", u"Dc1.txt", false, u"D:\\Dc1.txt"},
        {u"D:\\", u"C:\\$Recycle.Bin\\S-1-5\\$R1.txt", u"$R1.txt", false, u"D:\\S-1-5\\$R1.txt"},
        {u"D:\\Sub", u"C:\\$Recycle.Bin\\$R1.txt", u"$R1.txt", false, u"D:\\Sub\\$Recycle.Bin\\$R1.txt"},
        // Paths that would leave the folder, or hold no file at all.
        {u"D:\\Restored", u"C:\\..\\..\\evil.txt", u"evil.txt", false, std::nullopt},
        {u"D:\\Restored", u"C:\\Docs\\..\\..\\evil.txt", u"evil.txt", false, std::nullopt},
        {u"D:\\Restored", u"C:\\Docs\\a.txt", u"..", true, std::nullopt},
        {u"D:\\Restored", u"C:\\Docs\\x:y", u"x:y", false, std::nullopt},
        {u"D:\\Restored", u"C:\\Docs\\a/b", u"a/b", false, std::nullopt},
        {u"D:\\Restored", u"C:\\Docs\\\\a.txt", u"a.txt", false, std::nullopt},
        {u"D:\\Restored", u"C:\\", u"", false, std::nullopt},
        {u"   ", u"C:\\Docs\\a.txt", u"a.txt", false, std::nullopt},
    };
    // Examples from the table: the folder is trimmed of spaces and its last backslash, the drive
    // of the source path is dropped and the rest appended; a "..", a colon, a slash, an empty
    // component ("\\\\"), an empty name or a blank folder gives no path at all rather than a
    // renamed one.
    for (const auto& c : cases) {
        auto t = TargetPath(c.folder, c.fullPath, c.name, c.ignoreFolders);
        EXPECT_EQ(t.has_value(), c.target.has_value()) << Narrow(c.fullPath) << " " << (t ? Narrow(*t) : "none");
        // The value is compared only when both sides hold one; a mismatch in presence was already
        // reported above.
        if (t && c.target) EXPECT_EQ(*t, *c.target) << Narrow(c.fullPath);
    }
    EXPECT_EQ(StreamTargetPath(u"D:\\R\\a.txt", u"Zone.Identifier"), u"D:\\R\\a.txt:Zone.Identifier");
    // The stream name goes through the same replacement as a file name: "..\\..\\x" has six
    // characters replaced before the "x", and the result joins the file path with a single colon.
    EXPECT_EQ(StreamTargetPath(u"D:\\R\\a.txt", u"..\\..\\x"), u"D:\\R\\a.txt:______x");
}

TEST(UndeleteRules, StreamsAndCopyPlans) {
    struct StreamCase {
        std::u16string name;
        uint64_t size;
        bool restored;
    } streams[] = {{u"", 10, true}, {u"", 0, false}, {u"Zone.Identifier", 5, true}, {u"kavichs_stream", 5, false}};
    // An unnamed stream is restored only when it holds bytes; among named streams only
    // "Zone.Identifier" is restored in these cases.
    for (const auto& c : streams) EXPECT_EQ(StreamRestored(c.name, c.size), c.restored) << Narrow(c.name);

    struct PlanCase {
        uint32_t cluster;
        bool ok;
        uint32_t perRead;
        uint64_t bytes;
    } plans[] = {
        {0, false, 0, 0},
        {512, true, 512, 262144},
        {4096, true, 64, 262144},
        {65536, true, 4, 262144},
        {3000, true, 87, 261000},
        // Clusters at or above the old fixed buffer: one cluster per read, a buffer that holds it.
        {262144, true, 1, 262144},
        {524288, true, 1, 524288},
        {2097152, true, 1, 2097152},
    };
    // The buffer aims at 262144 bytes: clustersPerRead is 262144 divided by the cluster size,
    // rounded down, so 3000 gives 87 clusters and 87 × 3000 = 261000 bytes; from 262144 up one
    // cluster is read and the buffer equals the cluster; a cluster size of 0 gives no plan.
    for (const auto& c : plans) {
        auto p = PlanCopy(c.cluster);
        ASSERT_EQ(p.has_value(), c.ok) << c.cluster;
        if (!p) continue;
        EXPECT_EQ(p->clustersPerRead, c.perRead) << c.cluster;
        EXPECT_EQ(p->bufferBytes, c.bytes) << c.cluster;
        EXPECT_GE(p->bufferBytes, c.cluster);
    }
    // Steps over a stream cover it exactly and never read more than the buffer holds.
    for (uint32_t cluster : {512u, 4096u, 2097152u})
        for (uint64_t size : {1ull, 4095ull, 262144ull, 262145ull, 5000000ull}) {
            const CopyPlan plan = *PlanCopy(cluster);
            uint64_t left = size, steps = 0;
            while (left > 0) {
                CopyStep s = NextCopyStep(plan, cluster, left);
                ASSERT_GT(s.bytes, 0u);
                ASSERT_LE(static_cast<uint64_t>(s.clusters) * cluster, plan.bufferBytes);
                ASSERT_LE(s.bytes, static_cast<uint64_t>(s.clusters) * cluster);
                // `left` is unsigned, so a step larger than what remained would wrap it to a huge
                // value; the step counter then ends the loop with a failure instead of a hang.
                left -= s.bytes;
                ASSERT_LT(++steps, 100000u);
            }
        }
    // A cluster size of 0 at step time yields a step of no clusters.
    EXPECT_EQ(NextCopyStep(*PlanCopy(4096), 0, 100).clusters, 0u);
}

TEST(UndeleteRules, SizesFiltersAndOrder) {
    struct Cell {
        uint64_t bytes;
        std::u16string text;
    } cells[] = {{0, u"0"}, {10239, u"10239"}, {10240, u"10 KB"}, {10485759, u"10240 KB"},
                 {10485760, u"10 MB"}, {5368709120ull, u"5120 MB"}};
    // The switch of unit is made on the byte count, not on the rounded value: 10485759 bytes is
    // 10239.999 KB and shows as "10240 KB", one byte more shows "10 MB", and the cell never goes
    // beyond MB.
    for (const auto& c : cells) EXPECT_EQ(SizeCellText(c.bytes), c.text) << c.bytes;
    struct Label {
        uint64_t bytes;
        std::u16string unit;
        int decimals;
        double value;
    } labels[] = {{512, u" KB", 1, 0.5}, {1048575, u" KB", 1, 1048575 / 1024.0}, {1048576, u" MB", 2, 1.0},
                  {1048575999, u" MB", 2, 1048575999 / 1048576.0}, {1048576000, u" GB", 2, 1048576000 / 1073741824.0}};
    // KB with one decimal below 1048576 bytes, MB with two below 1048576000, GB from there; so the
    // GB label starts at 1000 MB, where the value is 1048576000 / 1073741824 ≈ 0.977.
    for (const auto& c : labels) {
        SizeLabel l = SizeLabelOf(c.bytes);
        EXPECT_EQ(l.unit, c.unit) << c.bytes;
        EXPECT_EQ(l.decimals, c.decimals) << c.bytes;
        EXPECT_DOUBLE_EQ(l.value, c.value) << c.bytes;
    }
    EXPECT_TRUE(VisibleUnderFilter(u"C:\\Docs\\a.txt", u""));
    // The filter matches the start of the path without regard to case, including non-ASCII letters
    // such as Ä/ä; an empty filter shows everything.
    EXPECT_TRUE(VisibleUnderFilter(u"C:\\Docs\\Ä.txt", u"c:\\docs\\ä"));
    EXPECT_FALSE(VisibleUnderFilter(u"C:\\Other\\a.txt", u"C:\\Docs\\"));
    // The folder keeps its trailing backslash, and a path without one has no folder.
    EXPECT_EQ(FolderOf(u"C:\\Docs\\a.txt"), u"C:\\Docs\\");
    EXPECT_EQ(FolderOf(u"nofolder"), u"");
    // a and b differ in path, extension and the fourth field but share the size, so columns 0, 1
    // and 3 each give an order and column 2 a tie.
    SortKey a{u"C:\\a.txt", u"txt", 10, 0}, b{u"c:\\B.doc", u"doc", 10, 4};
    EXPECT_LT(CompareForColumn(a, b, 0), 0);
    EXPECT_GT(CompareForColumn(a, b, 1), 0);
    EXPECT_EQ(CompareForColumn(a, b, 2), 0);
    EXPECT_LT(CompareForColumn(a, b, 3), 0);
    // Only the text after the last dot counts, lower-cased.
    EXPECT_EQ(ExtensionOf(u"Archive.TAR.GZ"), u"gz");
    EXPECT_EQ(ExtensionOf(u"noext"), u"");
}

// The walk over records the volume parser read from a volume built in memory: directory items
// that form a loop end the walk instead of hanging it, and a crafted name stays inside its folder.
TEST(UndeleteRules, WalkOverAParsedVolumeBreaksLoopsAndReplacesCraftedNames) {
    using namespace pvtest::ntfs;
    Builder b;
    // Folder 16 "A" under the root and, under a second name, inside its own sub-folder 17 "B".
    b.Record(16, 1, 3, 0, {StandardInfo(1, 1, 1, 0x10), FileName(5, 5, 1, u"A"), FileName(17, 1, 0, u"again")});
    b.Record(17, 1, 3, 0, {StandardInfo(1, 1, 1, 0x10), FileName(16, 1, 1, u"B")});
    b.Record(18, 2, 0, 0, {StandardInfo(1, 1, 1, 0x20), FileName(17, 1, 1, u"lost.txt"), Data("abc")});
    b.Record(19, 2, 0, 0, {StandardInfo(1, 1, 1, 0x20), FileName(16, 1, 1, u"..\\..\\evil.txt"), Data("xy")});
    b.Record(20, 2, 0, 0, {StandardInfo(1, 1, 1, 0x20), FileName(5, 5, 1, u"Thumbs.db"), Data("t")});
    // The bound is checked as offset > size, then n > size - offset, so offset + n is never
    // computed and cannot overflow; reads past the built image fail.
    pv::ntfs::ReadFunction read = [&b](uint64_t offset, uint8_t* out, size_t n) {
        if (offset > b.image.size() || n > b.image.size() - offset) return false;
        std::memcpy(out, b.image.data() + offset, n);
        return true;
    };
    pv::ntfs::Volume v;
    std::u16string error;
    ASSERT_TRUE(v.Open(read, error)) << Narrow(error);
    ASSERT_TRUE(v.Load(true, nullptr, error)) << Narrow(error);
    pv::ntfs::SnapshotRecords records;
    // Turns the parsed volume into the same UndeleteFileRecord tree the hand-made tests build,
    // with a root the walk can start from.
    pv::ntfs::BuildSnapshotRecords(v, records);
    ASSERT_NE(records.root, nullptr);
    WalkResult result;
    const auto files = Walk(records.root, ListOptions{}, &result);
    EXPECT_FALSE(result.stopped);
    // The way back from "B" to "A" is the only loop, so one is broken; "Thumbs.db" is left out and
    // the crafted name sits in "A" with its five leading characters and backslash replaced.
    EXPECT_EQ(result.loopsBroken, 1u);
    EXPECT_EQ(Paths(files), (std::vector<std::u16string>{u"X:\\A\\B\\lost.txt", u"X:\\A\\______evil.txt"}));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_FALSE(files[0].renamed);
    EXPECT_TRUE(files[1].renamed);
    EXPECT_EQ(files[0].size, 3u);

    // A stop asked at the first folder ends the walk with nothing listed.
    std::vector<DeletedFile> none;
    // The stop callback answers true from the start, so the walk ends before handing over any
    // file.
    WalkResult stopped = WalkDeleted(records.root, u"X:\\", ListOptions{}, [&](DeletedFile&& f) { none.push_back(f); },
                                     [] { return true; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(none.empty());
}

TEST(UndeleteRules, HandMadeLoopsAndDeepChainsEnd) {
    // Every folder lists the root and itself again; the walk enters each folder once, and not
    // below its depth limit.
    constexpr size_t kDepth = 3000;
    // Records 0 to kDepth are folders, each one below the previous under the name "d"; record
    // kDepth + 1 is the only file.
    Tree t(kDepth + 2);
    t.Folder(0);
    for (size_t i = 1; i <= kDepth; ++i) {
        t.Folder(i);
        t.Item(i - 1, u"d", i);
        t.Item(i, u"up", 0);
        t.Item(i, u"self", i);
    }
    t.File(kDepth + 1, kUndeleteDeleted, {1});
    t.Item(kDepth, u"deep.txt", kDepth + 1);
    WalkResult r;
    const auto files = Walk(t.Root(), ListOptions{}, &r);
    // deep.txt sits kDepth folders down, below the limit, so nothing is listed.
    EXPECT_TRUE(files.empty());
    // The root plus kMaxFolderDepth folders are entered; the next one down is counted once as too
    // deep.
    EXPECT_EQ(r.folders, kMaxFolderDepth + 1);
    EXPECT_EQ(r.tooDeep, 1u);
    // Each entered folder below the root holds two items leading back ("up" and "self"), and the
    // root holds none, so the count is 2 × kMaxFolderDepth.
    EXPECT_EQ(r.loopsBroken, 2 * kMaxFolderDepth);
    // Within the limit the deepest file is found.
    t.Item(kMaxFolderDepth - 1, u"near.txt", kDepth + 1);
    // Walk calls Root() again, which picks up the item just added.
    const auto near = Walk(t.Root(), ListOptions{}, &r);
    ASSERT_EQ(near.size(), 1u);
    // "X:\\" is 3 characters, each of the kMaxFolderDepth - 1 folders adds "d\\" (2), and
    // "near.txt" adds 8.
    EXPECT_EQ(near[0].fullPath.size(), 3 + (kMaxFolderDepth - 1) * 2 + 8);
}
