// The Undeleter's engine over a stand-in for the volume-reading library: a drive Q: whose deleted
// records and cluster bytes the test makes, so that cluster sizes, crafted names, loops, declined
// overwrites and the encrypted-file import can be shown without an image.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "undelete/undeleter.h"

using namespace pv;

namespace {

// The stand-in volume: one drive letter, a cluster size, and records made by the test.
struct FakeVolume {
    // OpenVolume accepts only a root that starts with this letter followed by a colon.
    wchar_t letter = L'Q';
    uint32_t clusterSize = 4096;
    // Deques keep every element where it is when more are pushed, so references returned by Add
    // and the c_str and content pointers handed to the engine stay valid while the test adds
    // records.
    std::deque<UndeleteFileRecord> records;
    std::deque<std::vector<UndeleteDirItem>> items;
    std::deque<std::vector<UndeleteStream>> streams;
    std::deque<std::u16string> names;
    std::deque<std::string> bytes;  // a stream's content, pointed at by `internal`
    // Filled by UpdateSnapshot with the user value the engine passed, and with what the progress
    // callback answered.
    uintptr_t lastUserData = 0;
    int32_t callbackAnswer = 0;
    // Counted by OpenVolume and FreeVolume, so a test can see whether a volume that failed to open
    // was released.
    int opened = 0, freed = 0;

    // Grows records, items and streams together so one index addresses all three; the returned
    // reference stays valid across later Adds.
    UndeleteFileRecord& Add(bool folder, uint32_t flags = 0, uint32_t attributes = 0) {
        records.push_back(UndeleteFileRecord{});
        items.emplace_back();
        streams.emplace_back();
        auto& r = records.back();
        r.isDirectory = folder;
        r.flags = flags;
        r.attributes = attributes;
        return r;
    }
    // Found by address, since Add hands out references rather than indices.
    size_t Index(const UndeleteFileRecord& r) {
        for (size_t i = 0; i < records.size(); ++i)
            if (&records[i] == &r) return i;
        return SIZE_MAX;
    }
    // All three size fields equal the content's length, and `internal` points at the stored copy
    // that NewStreamReader later reads.
    void Stream(UndeleteFileRecord& r, const std::u16string& name, const std::string& content) {
        names.push_back(name);
        bytes.push_back(content);
        streams[Index(r)].push_back(UndeleteStream{names.back().c_str(), static_cast<uint32_t>(name.size()), 0,
                                                   content.size(), content.size(), content.size(), &bytes.back()});
    }
    void Item(UndeleteFileRecord& folder, const std::u16string& name, UndeleteFileRecord& r) {
        names.push_back(name);
        items[Index(folder)].push_back(UndeleteDirItem{names.back().c_str(), static_cast<uint32_t>(name.size()), 0, &r});
    }
    // Called from UpdateSnapshot at each search, so records added after the Fixture was built, as
    // the encrypted-file test does, are part of the listing.
    const UndeleteFileRecord* Root() {
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].items = items[i].data();
            records[i].itemCount = static_cast<uint32_t>(items[i].size());
            records[i].streams = streams[i].data();
            records[i].streamCount = static_cast<uint32_t>(streams[i].size());
        }
        return &records.front();
    }
};

// The exported functions get no pointer to the test's data, so they reach the current FakeVolume
// through this global; Fixture sets it and clears it, so only one Fixture can be alive at a time.
FakeVolume* g_fake = nullptr;

// `next` is the index of the next cluster to hand out.
struct Reader {
    const std::string* data;
    uint64_t next = 0;
};

// A heap int serves as the handle; FreeVolume deletes it and counts the release.
UndeleteVolume* PV_UNDELETE_CALL NewVolume() { return reinterpret_cast<UndeleteVolume*>(new int(0)); }
// The comparison is against upper-case 'Q', so the search with "q:" succeeding shows the engine
// passes an upper-case root.
int32_t PV_UNDELETE_CALL OpenVolume(UndeleteVolume*, const char16_t* root) {
    ++g_fake->opened;
    return root && root[0] == static_cast<char16_t>(g_fake->letter) && root[1] == u':';
}
uint32_t PV_UNDELETE_CALL ClusterSize(UndeleteVolume*) { return g_fake->clusterSize; }
void PV_UNDELETE_CALL CloseVolume(UndeleteVolume*) {}
void PV_UNDELETE_CALL FreeVolume(UndeleteVolume* v) {
    ++g_fake->freed;
    delete reinterpret_cast<int*>(v);
}
UndeleteSnapshot* PV_UNDELETE_CALL NewSnapshot(UndeleteVolume*) { return reinterpret_cast<UndeleteSnapshot*>(new int(1)); }
// Calls the progress callback once at 50 with the engine's user value; a non-zero answer makes the
// update fail, as does a call without kUndeleteDeletedFiles.
int32_t PV_UNDELETE_CALL UpdateSnapshot(UndeleteSnapshot*, uint32_t flags, const UndeleteFileRecord** root,
                                        UndeleteProgressCallback progress, uintptr_t user, const UndeleteClusterMap**) {
    g_fake->lastUserData = user;
    // The callback gets back what was given; a stop answer ends the listing.
    g_fake->callbackAnswer = progress ? progress(kUndeleteProgress, u"", 50, user) : 0;
    if (g_fake->callbackAnswer) return 0;
    if (!(flags & kUndeleteDeletedFiles)) return 0;
    *root = g_fake->Root();
    return 1;
}
void PV_UNDELETE_CALL FreeSnapshot(UndeleteSnapshot* s) { delete reinterpret_cast<int*>(s); }
UndeleteStreamReader* PV_UNDELETE_CALL NewStreamReader(UndeleteVolume*, const UndeleteStream* s) {
    return reinterpret_cast<UndeleteStreamReader*>(new Reader{static_cast<const std::string*>(s->internal)});
}
// Reading starts at next × cluster size; past the end it returns 0. The whole buffer for `count`
// clusters is zeroed before the copy, so the tail of the last cluster reads as zeros and the
// byte-equal checks show the engine writes only the stream's size.
int32_t PV_UNDELETE_CALL ReadStreamClusters(UndeleteStreamReader* r, void* buffer, uint32_t count) {
    auto* reader = reinterpret_cast<Reader*>(r);
    const uint64_t cs = g_fake->clusterSize, from = reader->next * cs;
    if (from >= reader->data->size()) return 0;
    std::memset(buffer, 0, count * cs);
    std::memcpy(buffer, reader->data->data() + from, std::min<uint64_t>(count * cs, reader->data->size() - from));
    reader->next += count;
    return 1;
}
void PV_UNDELETE_CALL FreeStreamReader(UndeleteStreamReader* r) { delete reinterpret_cast<Reader*>(r); }
// The reader itself serves as the import context, and FreeImportContext releases nothing.
UndeleteImportContext* PV_UNDELETE_CALL NewImportContext(UndeleteStreamReader* r, uint64_t) {
    return reinterpret_cast<UndeleteImportContext*>(r);
}
// Reports zero bytes at once.
uint32_t PV_UNDELETE_CALL ImportCallback(uint8_t*, void*, unsigned long* length) {
    *length = 0;
    return 0;
}
void PV_UNDELETE_CALL FreeImportContext(UndeleteImportContext*) {}

TUNDELETE_EXPORT_TABLE FakeTable() {
    // Value-initialised, so any entry not set below is null.
    TUNDELETE_EXPORT_TABLE t{};
    t.NewVolume = NewVolume;
    t.OpenVolume = OpenVolume;
    t.GetVolumeClusterSize = ClusterSize;
    t.CloseVolume = CloseVolume;
    t.FreeVolume = FreeVolume;
    t.NewSnapshot = NewSnapshot;
    t.UpdateSnapshot = UpdateSnapshot;
    t.FreeSnapshot = FreeSnapshot;
    t.NewStreamReader = NewStreamReader;
    t.ReadStreamClusters = ReadStreamClusters;
    t.FreeStreamReader = FreeStreamReader;
    t.NewImportContext = NewImportContext;
    t.EncryptedFileImportCallback = ImportCallback;
    t.FreeImportContext = FreeImportContext;
    return t;
}

// The process id in the name keeps concurrent test processes apart; CreateDirectoryW failing
// because the folder exists is ignored, so the folder is reused.
std::wstring TempFolder(const wchar_t* name) {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + name + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    // "<missing>" differs from every content the tests write, so a missing file fails the
    // comparisons.
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Byte i is seed + 7i + i / 4093, cut to a char; e.g. i = 4093 gives seed + 28652. Used with 3 MiB
// + 17 bytes, which no tested cluster size divides, so the last read is always partial.
std::string Pattern(size_t size, char seed) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 + i / 4093);
    return s;
}

// Progress that can be told to stop.
struct TestProgress : IJobProgress {
    bool cancel = false;
    uint64_t last = 0;
    void Status(const std::wstring&) override {}
    void Position(uint64_t p, uint64_t) override { last = p; }
    bool Cancelled() const override { return cancel; }
};

// Q:\Docs with deleted files: two streams, one of them named; a crafted name; an empty file.
struct Fixture {
    FakeVolume fake;
    TUNDELETE_EXPORT_TABLE table = FakeTable();
    std::string main = Pattern(3 * 1024 * 1024 + 17, 'a'), named = "the hidden stream text";
    Fixture() {
        g_fake = &fake;
        auto& root = fake.Add(true);
        auto& docs = fake.Add(true);
        fake.Item(root, u"Docs", docs);
        auto& file = fake.Add(false, kUndeleteDeleted);
        fake.Stream(file, u"", main);
        fake.Stream(file, u"Zone.Identifier", named);
        fake.Item(docs, u"big.bin", file);
        auto& crafted = fake.Add(false, kUndeleteDeleted);
        fake.Stream(crafted, u"", "escape");
        fake.Item(docs, u"..\\..\\..\\escape.txt", crafted);
        // A loop: Docs lists the root again.
        fake.Item(docs, u"up", root);
    }
    ~Fixture() { g_fake = nullptr; }
};

}  // namespace

TEST(Undeleter, RestoresStreamsByteEqualWithClustersOfEverySize) {
    // Cluster sizes below, at the usual and above the 262144-byte buffer; each pass builds a new
    // Fixture, so g_fake and the records start fresh.
    for (uint32_t cluster : {512u, 4096u, 65536u, 524288u, 2097152u}) {
        Fixture f;
        f.fake.clusterSize = cluster;
        TUndeleter engine(&f.table);
        TestProgress progress;
        const TUndeleteSearchResult found = engine.SearchDriveLetters(L"q:", &progress);
        ASSERT_EQ(found.failure, TUndeleteSearchResult::None);
        EXPECT_EQ(found.loopsBroken, 1u);
        ASSERT_EQ(engine.Items().size(), 2u);
        EXPECT_EQ(engine.Items()[0].FullPath, L"Q:\\Docs\\big.bin");
        // The listed size adds both streams of big.bin.
        EXPECT_EQ(engine.Items()[0].Size, f.main.size() + f.named.size());
        for (auto& i : engine.Items()) i.Checked = true;
        const std::wstring target = TempFolder(L"undel_sizes") + L"\\" + std::to_wstring(cluster);
        const TUndeleteResult r = engine.UndeleteFiles(target, false, nullptr, &progress);
        // Both listed files are restored, the crafted one too, under its replaced name.
        EXPECT_EQ(r.Restored, 2) << cluster;
        EXPECT_EQ(r.Failed, 0) << cluster;
        EXPECT_TRUE(ReadAll(target + L"\\Docs\\big.bin") == f.main) << cluster;
        EXPECT_EQ(ReadAll(target + L"\\Docs\\big.bin:Zone.Identifier"), f.named) << cluster;
        // Both items were restored, so removing the flagged ones leaves the list empty.
        engine.Delete_ItemsFromTree_RemovedFlagSet();
        EXPECT_TRUE(engine.Items().empty());
    }
}

TEST(Undeleter, AClusterSizeOfZeroFailsTheFileAndTheRestGoesOn) {
    Fixture f;
    f.fake.clusterSize = 0;
    TUndeleter engine(&f.table);
    // A drive letter without a colon is accepted, and the search succeeds although the cluster
    // size is 0.
    ASSERT_EQ(engine.SearchDriveLetters(L"Q").failure, TUndeleteSearchResult::None);
    for (auto& i : engine.Items()) i.Checked = true;
    const std::wstring target = TempFolder(L"undel_zero");
    const TUndeleteResult r = engine.UndeleteFiles(target, false, nullptr);
    EXPECT_EQ(r.Restored, 0);
    // Each checked file fails on its own with an error naming the cluster size, and no file is
    // created.
    EXPECT_EQ(r.Failed, 2);
    ASSERT_EQ(r.Errors.size(), 2u);
    EXPECT_NE(r.Errors[0].find(L"cluster size"), std::wstring::npos);
    EXPECT_EQ(::GetFileAttributesW((target + L"\\Docs\\big.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Undeleter, CraftedNamesStayInsideTheTargetFolder) {
    Fixture f;
    TUndeleter engine(&f.table);
    ASSERT_EQ(engine.SearchDriveLetters(L"Q").failure, TUndeleteSearchResult::None);
    ASSERT_EQ(engine.Items().size(), 2u);
    TTreeData_Undelete& crafted = engine.Items()[1];
    EXPECT_TRUE(crafted.Renamed);
    EXPECT_EQ(crafted.FullPath.find(L".."), std::wstring::npos);
    const std::wstring base = TempFolder(L"undel_crafted");
    // Restoring two folders below `base` lets the checks below see that nothing reached `base` or
    // `base\in`.
    const std::wstring target = base + L"\\in\\deeper";
    crafted.Checked = true;
    TUndeleteResult r = engine.UndeleteFiles(target, false, nullptr);
    EXPECT_EQ(r.Restored, 1);
    EXPECT_EQ(ReadAll(target + L"\\Docs\\" + crafted.Name), "escape");
    EXPECT_EQ(::GetFileAttributesW((base + L"\\escape.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(::GetFileAttributesW((base + L"\\in\\escape.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    // A path that leads out of the folder is refused, even with folders ignored.
    for (bool ignore : {false, true}) {
        engine.FLAG_IgnoreFolderStructures = ignore;
        // The first restore set Restored; it is cleared before each attempt, so each starts from
        // an unrestored item.
        crafted.Restored = false;
        // The path and name are set by hand to climb out of the target; with or without folders
        // the engine refuses and counts a failure.
        crafted.FullPath = L"Q:\\Docs\\..\\..\\..\\escape.txt";
        crafted.Name = L"..\\..\\escape.txt";
        r = engine.UndeleteFiles(target, false, nullptr);
        EXPECT_EQ(r.Restored, 0) << ignore;
        EXPECT_EQ(r.Failed, 1) << ignore;
        EXPECT_EQ(::GetFileAttributesW((base + L"\\escape.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(Undeleter, ADeclinedOverwriteIsNeitherRestoredNorFailed) {
    Fixture f;
    TUndeleter engine(&f.table);
    ASSERT_EQ(engine.SearchDriveLetters(L"Q").failure, TUndeleteSearchResult::None);
    engine.Items()[0].Checked = true;
    const std::wstring target = TempFolder(L"undel_overwrite");
    ::CreateDirectoryW((target + L"\\Docs").c_str(), nullptr);
    const std::wstring existing = target + L"\\Docs\\big.bin";
    {
        std::ofstream out(existing.c_str(), std::ios::binary | std::ios::trunc);
        out << "keep me";
    }
    std::vector<std::wstring> asked;
    // The question gets the full target path; answering false counts the file as skipped only,
    // leaves the item unrestored and the old bytes in place.
    TUndeleteResult r = engine.UndeleteFiles(target, false, [&](const std::wstring& t) {
        asked.push_back(t);
        return false;
    });
    EXPECT_EQ(asked, std::vector<std::wstring>{existing});
    EXPECT_EQ(r.Restored, 0);
    EXPECT_EQ(r.Failed, 0);
    EXPECT_EQ(r.Skipped, 1);
    EXPECT_FALSE(engine.Items()[0].Restored);
    EXPECT_EQ(ReadAll(existing), "keep me");
    // Answering yes replaces "keep me" with the whole main stream, so the shorter old content
    // leaves nothing behind.
    r = engine.UndeleteFiles(target, false, [](const std::wstring&) { return true; });
    EXPECT_EQ(r.Restored, 1);
    EXPECT_TRUE(ReadAll(existing) == f.main);
}

TEST(Undeleter, EncryptedFilesAreRefusedWhereTheImportDoesNotExist) {
    Fixture f;
    // The encrypted record is added after the Fixture, so it is listed third, under Docs
    // (records[1]).
    auto& secret = f.fake.Add(false, kUndeleteDeleted, FILE_ATTRIBUTE_ENCRYPTED);
    f.fake.Stream(secret, u"", "raw export bytes");
    f.fake.Item(f.fake.records[1], u"secret.txt", secret);
    TUndeleter engine(&f.table);
    ASSERT_EQ(engine.SearchDriveLetters(L"Q").failure, TUndeleteSearchResult::None);
    ASSERT_EQ(engine.Items().size(), 3u);
    TTreeData_Undelete& item = engine.Items()[2];
    ASSERT_TRUE(item.Encrypted());
    item.Checked = true;
    EXPECT_TRUE(engine.CheckedEncrypted());
    const std::wstring target = TempFolder(L"undel_encrypted");
    struct Case {
        bool supports;
        const wchar_t* message;
    } cases[] = {{false, L"cannot hold encrypted files"}, {true, L"OpenEncryptedFileRaw"}};
    for (const auto& c : cases) {
        const TUndeleteResult r = engine.UndeleteFiles(target, c.supports, nullptr);
        EXPECT_EQ(r.Restored, 0) << c.supports;
        EXPECT_EQ(r.Failed, 1) << c.supports;
        ASSERT_EQ(r.Errors.size(), 1u);
        EXPECT_NE(r.Errors[0].find(c.message), std::wstring::npos) << c.supports;
        // Nothing half-made is left.
        EXPECT_EQ(::GetFileAttributesW((target + L"\\Docs\\secret.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    }
}

TEST(Undeleter, TheListingCallbackGetsItsWholePointerAndStops) {
    Fixture f;
    TUndeleter engine(&f.table);
    TestProgress progress;
    progress.cancel = true;
    const TUndeleteSearchResult r = engine.SearchDriveLetters(L"Q", &progress);
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(engine.Items().empty());
    // The callback found the engine's progress through the user data and answered with its stop:
    // on 64-bit Windows the pointer's upper half is not cut off on the way.
    EXPECT_NE(f.fake.lastUserData, 0u);
    EXPECT_NE(f.fake.callbackAnswer, 0);
}

TEST(Undeleter, DrivesThatCannotBeOpenedAndMissingLibraries) {
    Fixture f;
    TUndeleter engine(&f.table);
    // R does not match the fake drive, so OpenVolume fails; the search reports that drive, and the
    // volume handle is freed once.
    const TUndeleteSearchResult r = engine.SearchDriveLetters(L"R");
    EXPECT_EQ(r.failure, TUndeleteSearchResult::DriveFailed);
    EXPECT_EQ(r.failedDrive, L'R');
    EXPECT_EQ(f.fake.freed, 1);
    // A path that does not exist cannot be loaded; kernel32.dll loads but lacks the entry the
    // engine looks for.
    EXPECT_EQ(TUndeleter(L"C:\\no such folder\\undelete.dll").LoadState(), TUndeleterLoad::NoLibrary);
    EXPECT_EQ(TUndeleter(L"kernel32.dll").LoadState(), TUndeleterLoad::NoEntry);
    TUndeleter none(L"C:\\no such folder\\undelete.dll");
    // An engine whose library did not load refuses to search.
    EXPECT_EQ(none.SearchDriveLetters(L"Q").failure, TUndeleteSearchResult::NoLibrary);
}
