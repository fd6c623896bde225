#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cleaners/file_wiper.h"
#include "foundation/link_safe_delete.h"
#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

constexpr int64_t kBlock = TFileWiper::kBlockSize;

std::string ReadAll(const std::wstring& path) {
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<unreadable>";
    std::string data;
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
    return data;
}

// Index of the first byte that differs from what the pattern writes there; npos when none.
size_t FirstMismatch(const std::string& data, const TWipePattern& p, const uint8_t* random) {
    for (size_t i = 0; i < data.size(); ++i) {
        const uint8_t want = p.Random ? random[i % kBlock] : p.Byte;
        if (static_cast<uint8_t>(data[i]) != want) return i;
    }
    return std::string::npos;
}

BY_HANDLE_FILE_INFORMATION FileInfo(const std::wstring& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    UniqueFile f(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (f) ::GetFileInformationByHandle(f.get(), &info);
    return info;
}

std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW d;
    UniqueFind h(::FindFirstFileW((folder + L"\\*").c_str(), &d));
    if (!h) return names;
    do {
        const std::wstring n = d.cFileName;
        if (n != L"." && n != L"..") names.push_back(n);
    } while (::FindNextFileW(h.get(), &d));
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> FailedPaths(const TFileWiper& w, TWipeFailReason reason) {
    std::vector<std::wstring> paths;
    for (const auto& f : w.Failures())
        if (f.Reason == reason) paths.push_back(f.Path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every test starts and ends with the stop flag cleared.
class FileWiper : public ::testing::Test {
protected:
    void SetUp() override { AbortRequested = false; }
    void TearDown() override { AbortRequested = false; }
};

// The pattern tables written out once more, independently of the engine.
TEST_F(FileWiper, MethodPassTablesAndOptionButtons) {
    const TWipePattern z{false, 0x00}, o{false, 0xFF}, r{true, 0};
    const auto b = [](uint8_t v) { return TWipePattern{false, v}; };
    const std::vector<TWipePattern> gutmann = {
        r, r, r, r, b(0x55), b(0xAA), b(0x92), b(0x49), b(0x24), b(0x00), b(0x11), b(0x22), b(0x33), b(0x44), b(0x55),
        b(0x66), b(0x77), b(0x88), b(0x99), b(0xAA), b(0xBB), b(0xCC), b(0xDD), b(0xEE), b(0xFF), b(0x92), b(0x49),
        b(0x24), b(0x6D), b(0xB6), b(0xDB), r, r, r, r};
    struct {
        TWipeMethod method;
        std::vector<TWipePattern> passes;
        std::vector<TWipePattern> afterZeroFill;  // free-space dummy files
    } cases[] = {
        {TWipeMethod::OnePass, {z}, {}},
        {TWipeMethod::ThreePasses, {z, o, z}, {o, z}},
        {TWipeMethod::SevenPasses, {z, o, z, o, z, o, r}, {o, z, o, z, o, r}},
        {TWipeMethod::ThirtyFivePasses, gutmann, gutmann},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WipePasses(c.method), c.passes) << static_cast<int>(c.method);
        EXPECT_EQ(WipePasses(c.method, true), c.afterZeroFill) << static_cast<int>(c.method);
    }
    EXPECT_EQ(gutmann.size(), 35u);

    struct {
        bool m0, m1, m2, m3;
        TWipeMethod want;
    } buttons[] = {
        {true, false, false, false, TWipeMethod::OnePass},     {false, true, false, false, TWipeMethod::ThreePasses},
        {false, false, true, false, TWipeMethod::SevenPasses}, {false, false, false, true, TWipeMethod::ThirtyFivePasses},
        {false, false, false, false, TWipeMethod::ThreePasses},
    };
    for (const auto& c : buttons)
        EXPECT_EQ(WipeMethodFromButtons(c.m0, c.m1, c.m2, c.m3), c.want) << c.m0 << c.m1 << c.m2 << c.m3;
}

// Which reparse points count as links: junctions and symbolic links, and reparse points whose
// tag the system does not tell (Wine shows Unix folder links so). Placeholders of cloud files,
// deduplicated and compressed files hold the file's own data and are wiped like files.
TEST_F(FileWiper, LinksAreTellingReparsePoints) {
    const DWORD dir = FILE_ATTRIBUTE_DIRECTORY, rp = FILE_ATTRIBUTE_REPARSE_POINT, file = FILE_ATTRIBUTE_ARCHIVE;
    struct {
        DWORD attrs, tag;
        bool link;
    } cases[] = {
        {dir | rp, IO_REPARSE_TAG_MOUNT_POINT, true},  // junction
        {dir | rp, IO_REPARSE_TAG_SYMLINK, true},      {file | rp, IO_REPARSE_TAG_SYMLINK, true},
        {dir | rp, 0, true},                           {file | rp, 0, true},
        {file | rp, IO_REPARSE_TAG_DEDUP, false},      {file | rp, IO_REPARSE_TAG_WOF, false},
        {file | rp, IO_REPARSE_TAG_CLOUD, false},      {dir | rp, IO_REPARSE_TAG_CLOUD, false},
        {dir, IO_REPARSE_TAG_SYMLINK, false},  // the tag field means nothing without the attribute
        {file, 0, false},                              {INVALID_FILE_ATTRIBUTES, IO_REPARSE_TAG_SYMLINK, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWipeLink(c.attrs, c.tag), c.link) << std::hex << c.attrs << " " << c.tag;
}

TEST_F(FileWiper, TimeAndProgressTexts) {
    struct {
        int64_t seconds;
        const wchar_t* text;
    } times[] = {{0, L"00:00:00"}, {59, L"00:00:59"}, {3661, L"01:01:01"}, {86399, L"23:59:59"}, {360000, L"100:00:00"}};
    for (const auto& c : times) EXPECT_EQ(FormatElapsed(c.seconds), c.text) << c.seconds;

    struct {
        int64_t max, position, elapsed, remaining;
    } rest[] = {
        {100, 25, 10, 30}, {100, 100, 42, 0}, {100, 0, 10, -1}, {6, 2, 4, 8},
        {4000000000LL, 1, 3600, 4000000000LL * 3600 - 3600},  // would overflow as max × elapsed in 32 bits
    };
    for (const auto& c : rest)
        EXPECT_EQ(RemainingSeconds(c.max, c.position, c.elapsed), c.remaining) << c.max << "/" << c.position;

    wchar_t sep[8] = L".";
    ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8);
    EXPECT_EQ(ProgressPercentText(200, 1), std::wstring(L"0") + sep + L"50%");
    EXPECT_EQ(ProgressPercentText(3, 2), std::wstring(L"66") + sep + L"67%");
    EXPECT_EQ(ProgressPercentText(3, 3), std::wstring(L"100") + sep + L"00%");
}

TEST_F(FileWiper, ListKeepsEachItemOnce) {
    TFileWiper w;
    ASSERT_TRUE(w.Ready());
    EXPECT_EQ(w.Add_Folder(L"C:\\Data\\Old"), 0);
    EXPECT_EQ(w.Add_Folder(L"c:\\data\\OLD"), -1);    // other case
    EXPECT_EQ(w.Add_Folder(L"C:\\Data\\Old\\"), -1);  // trailing backslash
    EXPECT_EQ(w.Add_File(L"C:\\Data\\Old"), 1);       // the same path as another type
    EXPECT_EQ(w.Add_File(L""), -1);
    EXPECT_EQ(w.Add_RecycleBin(L"Recycle bin contents"), 2);
    EXPECT_EQ(w.Add_RecycleBin(L"other text"), -1);
    EXPECT_EQ(w.Add_FreeDiskSpace(L'd', L"Free space D:\\"), 3);
    EXPECT_EQ(w.Add_FreeDiskSpace(L'D', L"Free space D:\\"), -1);
    EXPECT_EQ(w.Add_FreeDiskSpace(L'1', L"Free space 1"), -1);
    EXPECT_EQ(w.Items()[3].Drive, L'D');
    EXPECT_EQ(w.Exists(L"C:\\DATA\\OLD\\", TWipeItemType::Folder), 0);
    EXPECT_EQ(w.Exists(L"C:\\Data\\Old", TWipeItemType::File), 1);
    EXPECT_EQ(w.Exists(L"C:\\Data", TWipeItemType::Folder), -1);

    int files = 0, folders = 0;
    w.Count_Items(files, folders);
    EXPECT_EQ(files, 1);
    EXPECT_EQ(folders, 3);
    EXPECT_TRUE(w.Remove(1));
    EXPECT_FALSE(w.Remove(7));
    w.Count_Items(files, folders);
    EXPECT_EQ(files, 0);
    EXPECT_EQ(folders, 3);
    EXPECT_TRUE(w.Clear());
    EXPECT_TRUE(w.Items().empty());
}

// Each method's passes are checked on the disk: the victim's second hard link (made on the
// Linux side by the test bed) keeps the inode, so after the wipe the witness shows what the
// last pass wrote over the whole original length.
TEST_F(FileWiper, LastPassPatternReachesTheFileThroughAHardLink) {
    const std::wstring fx = L"C:\\pvfixtures\\wipehard";
    struct {
        TWipeMethod method;
        const wchar_t* name;
        size_t passes;
        TWipePattern last;
    } cases[] = {
        {TWipeMethod::ThreePasses, L"m0", 3, {false, 0x00}},
        {TWipeMethod::OnePass, L"m1", 1, {false, 0x00}},
        {TWipeMethod::SevenPasses, L"m2", 7, {true, 0}},
        {TWipeMethod::ThirtyFivePasses, L"m3", 35, {true, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring victimDir = fx + L"\\victim\\" + c.name, victim = victimDir + L"\\data.bin";
        const std::wstring witness = fx + L"\\witness\\" + c.name + L".bin";
        const auto before = FileInfo(victim), seen = FileInfo(witness);
        ASSERT_EQ(before.nNumberOfLinks, 2u) << "test bed hard link missing";
        ASSERT_EQ(before.nFileIndexLow, seen.nFileIndexLow);
        ASSERT_EQ(before.nFileIndexHigh, seen.nFileIndexHigh);
        const std::string original = ReadAll(witness);
        ASSERT_EQ(original.size(), static_cast<size_t>(kBlock + 1000));

        TFileWiper w;
        w.USE_WIPE_METHOD = c.method;
        std::vector<TWipePattern> written;
        w.OnPassDone = [&](const std::wstring& path, int pass, const TWipePattern& p) {
            EXPECT_TRUE(EqualsI(path, victim));
            EXPECT_EQ(pass, static_cast<int>(written.size()) + 1);
            written.push_back(p);
        };
        ASSERT_EQ(w.Add_File(victim), 0);
        int64_t files = 0, bytes = 0, blocks = 0;
        w.Prepare_CountFiles_and_TotalSize(files, bytes, blocks);
        EXPECT_EQ(files, 1);
        EXPECT_EQ(bytes, kBlock + 1000);
        EXPECT_EQ(blocks, static_cast<int64_t>(2 * c.passes));  // one whole block and a rest per pass

        const TWipeResult r = w.Wipe();
        EXPECT_FALSE(r.Aborted);
        EXPECT_EQ(r.FilesDeleted, 1);
        EXPECT_EQ(r.Errors, 0);
        EXPECT_TRUE(w.Items().empty());
        EXPECT_EQ(written, WipePasses(c.method));
        EXPECT_EQ(written.size(), c.passes);
        EXPECT_EQ(w.Progress().BlocksDone, blocks);

        // The victim's name is gone, and no renamed copy is left in its folder.
        EXPECT_EQ(Entries(victimDir), std::vector<std::wstring>{});
        const std::string after = ReadAll(witness);
        ASSERT_EQ(after.size(), original.size()) << "the wipe must overwrite in place, not truncate";
        EXPECT_EQ(FirstMismatch(after, c.last, w.RandomPattern()), std::string::npos);
        EXPECT_EQ(FileInfo(witness).nNumberOfLinks, 1u);
        if (c.last.Random) {
            // Random data: not one byte value repeated.
            EXPECT_NE(FirstMismatch(after, {false, static_cast<uint8_t>(after[0])}, nullptr), std::string::npos);
        }
    }
}

// Watches one folder for file-name changes.
class NameWatch {
public:
    explicit NameWatch(const std::wstring& folder)
        : dir_(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        ov_.hEvent = event_.get();
        Arm();
    }
    ~NameWatch() {
        if (armed_) {
            ::CancelIoEx(dir_.get(), &ov_);
            DWORD n = 0;
            ::GetOverlappedResult(dir_.get(), &ov_, &n, TRUE);
        }
    }
    // (action, name) pairs until nothing more arrives for quietMs.
    std::vector<std::pair<DWORD, std::wstring>> Collect(DWORD quietMs = 500) {
        std::vector<std::pair<DWORD, std::wstring>> events;
        while (armed_ && ::WaitForSingleObject(event_.get(), quietMs) == WAIT_OBJECT_0) {
            DWORD n = 0;
            armed_ = false;
            if (!::GetOverlappedResult(dir_.get(), &ov_, &n, FALSE) || n == 0) break;
            for (size_t off = 0;;) {
                const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buf_ + off);
                events.emplace_back(info->Action, std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t)));
                if (!info->NextEntryOffset) break;
                off += info->NextEntryOffset;
            }
            ::ResetEvent(event_.get());
            Arm();
        }
        return events;
    }

private:
    void Arm() {
        armed_ = dir_ && ::ReadDirectoryChangesW(dir_.get(), buf_, sizeof buf_, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                                 nullptr, &ov_, nullptr);
    }
    UniqueFile dir_;
    UniqueHandle event_;
    OVERLAPPED ov_{};
    bool armed_ = false;
    alignas(DWORD) char buf_[16384];
};

bool AllDigits(const std::wstring& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// A 5 MiB file takes two blocks per pass; an empty file takes no pass at all. Both leave
// under a random numeric name, and the statistics count them.
TEST_F(FileWiper, FilesAreRenamedToRandomNumbersAndDeleted) {
    pvtest::ScratchDir dir(L"wipe");
    ASSERT_TRUE(dir.WriteFile(L"five.bin", std::string(5 * 1024 * 1024, 'x')));
    ASSERT_TRUE(dir.WriteFile(L"empty.txt", ""));
    ::SetFileAttributesW((dir / L"five.bin").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

    TFileWiper w;
    std::map<std::wstring, int64_t> stats;
    std::vector<std::wstring> passOn;
    w.OnStatistic = [&](const std::wstring& name, int64_t n) { stats[name] += n; };
    w.OnPassDone = [&](const std::wstring& path, int, const TWipePattern&) { passOn.push_back(path); };
    ASSERT_EQ(w.Add_File(dir / L"five.bin"), 0);
    ASSERT_EQ(w.Add_File(dir / L"empty.txt"), 1);

    NameWatch watch(dir.path());
    const TWipeResult r = w.Wipe();
    const auto events = watch.Collect();

    EXPECT_EQ(r.FilesDeleted, 2);
    EXPECT_EQ(r.Errors, 0);
    EXPECT_EQ(w.Progress().BlocksTotal, 6);
    EXPECT_EQ(w.Progress().BlocksDone, 6);
    EXPECT_EQ(passOn, std::vector<std::wstring>(3, dir / L"five.bin"));  // none for the empty file
    EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{});
    EXPECT_EQ(stats[L"Files_wiped"], 2);
    EXPECT_EQ(stats[L"Wiped_Bytes"], 5 * 1024 * 1024);

    // Each name was renamed to digits, and the digits were removed.
    for (const wchar_t* original : {L"five.bin", L"empty.txt"}) {
        SCOPED_TRACE(original);
        auto from = std::find(events.begin(), events.end(), std::make_pair(DWORD(FILE_ACTION_RENAMED_OLD_NAME), std::wstring(original)));
        ASSERT_NE(from, events.end());
        ASSERT_NE(from + 1, events.end());
        EXPECT_EQ((from + 1)->first, static_cast<DWORD>(FILE_ACTION_RENAMED_NEW_NAME));
        const std::wstring digits = (from + 1)->second;
        EXPECT_TRUE(AllDigits(digits)) << digits;
        EXPECT_GE(digits.size(), 3u);
        EXPECT_LE(digits.size(), 18u);
        EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(DWORD(FILE_ACTION_REMOVED), digits)), events.end());
    }
}

// A file another program holds open without share-write/share-delete is left exactly as it
// was, attributes included, and listed; once released it is wiped on the next run.
TEST_F(FileWiper, FileInUseStaysUntouchedWithItsAttributes) {
    pvtest::ScratchDir dir(L"wipe");
    ASSERT_TRUE(dir.WriteFile(L"held.txt", "precious"));
    const std::wstring held = dir / L"held.txt";
    const DWORD attrs = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    ASSERT_TRUE(::SetFileAttributesW(held.c_str(), attrs));
    const DWORD before = ::GetFileAttributesW(held.c_str());

    TFileWiper w;
    ASSERT_EQ(w.Add_File(held), 0);
    {
        UniqueFile user(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(user);
        const TWipeResult r = w.Wipe();
        EXPECT_FALSE(r.Aborted);
        EXPECT_EQ(r.FilesDeleted, 0);
        EXPECT_EQ(r.Errors, 1);
        EXPECT_EQ(FailedPaths(w, TWipeFailReason::InUse), std::vector<std::wstring>{held});
        ASSERT_EQ(w.Failures().size(), 1u);
        EXPECT_EQ(w.Failures()[0].Error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(::GetFileAttributesW(held.c_str()), before);
        EXPECT_EQ(ReadAll(held), "precious");
        ASSERT_EQ(w.Items().size(), 1u);
        EXPECT_FALSE(w.Items()[0].Done);
    }
    const TWipeResult again = w.Wipe();
    EXPECT_EQ(again.FilesDeleted, 1);
    EXPECT_EQ(again.Errors, 0);
    EXPECT_TRUE(w.Failures().empty());
    EXPECT_FALSE(Exists(held));
    EXPECT_TRUE(w.Items().empty());
}

// A folder is done only when every file and every subfolder below it was wiped: one file in
// use anywhere keeps the folder listed, whatever the order of the entries.
TEST_F(FileWiper, FolderIsDoneOnlyWhenEverythingInsideWasWiped) {
    const std::vector<std::wstring> tree = {L"top.txt", L"a\\1.txt", L"b\\2.txt", L"c\\3.txt", L"c\\d\\4.txt"};
    const wchar_t* cases[] = {nullptr, L"top.txt", L"a\\1.txt", L"c\\d\\4.txt"};
    for (const wchar_t* locked : cases) {
        SCOPED_TRACE(locked ? locked : L"(nothing in use)");
        pvtest::ScratchDir dir(L"wipe");
        const std::wstring root = dir / L"root";
        for (const auto& rel : tree) ASSERT_TRUE(dir.WriteFile(L"root\\" + rel, "data of " + ToUtf8(rel)));
        ASSERT_TRUE(::SetFileAttributesW((root + L"\\c").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(::SetFileAttributesW((root + L"\\b\\2.txt").c_str(), FILE_ATTRIBUTE_READONLY));

        UniqueFile user;
        if (locked) {
            user.reset(::CreateFileW((root + L"\\" + locked).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(user);
        }
        TFileWiper w;
        w.USE_WIPE_METHOD = TWipeMethod::OnePass;
        ASSERT_EQ(w.Add_Folder(root), 0);
        const TWipeResult r = w.Wipe();
        user.reset();

        EXPECT_FALSE(r.Aborted);
        for (const auto& rel : tree) {
            const bool isLocked = locked && rel == locked;
            EXPECT_EQ(Exists(root + L"\\" + rel), isLocked) << ToUtf8(rel);
        }
        if (locked) {
            EXPECT_EQ(r.Errors, 1) << "one file in use is one error";
            EXPECT_EQ(r.FilesDeleted, static_cast<int64_t>(tree.size()) - 1);
            EXPECT_EQ(FailedPaths(w, TWipeFailReason::InUse), std::vector<std::wstring>{root + L"\\" + locked});
            ASSERT_EQ(w.Items().size(), 1u);
            EXPECT_FALSE(w.Items()[0].Done);
            EXPECT_TRUE(Exists(root));
        } else {
            EXPECT_EQ(r.Errors, 0);
            EXPECT_EQ(r.FilesDeleted, static_cast<int64_t>(tree.size()));
            EXPECT_TRUE(w.Items().empty());
            EXPECT_FALSE(Exists(root)) << "the emptied folder tree goes with the item";
            EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{});
        }
    }
}

// Folders nested beyond the classic 260-character path limit are wiped like any other.
TEST_F(FileWiper, DeepFolderBeyondTheClassicPathLimit) {
    pvtest::ScratchDir dir(L"wipe");
    std::wstring deep = L"\\\\?\\" + dir.path() + L"\\root";
    ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr));
    for (int i = 0; i < 6; ++i) {
        deep += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(::CreateDirectoryW(deep.c_str(), nullptr)) << i;
    }
    const std::wstring file = deep + L"\\deep.txt";
    ASSERT_GT(file.size(), 300u);
    {
        UniqueFile f(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        DWORD n = 0;
        ASSERT_TRUE(f && ::WriteFile(f.get(), "deep", 4, &n, nullptr));
    }
    TFileWiper w;
    ASSERT_EQ(w.Add_Folder(dir / L"root"), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(r.Errors, 0) << (w.Failures().empty() ? "" : ToUtf8(w.Failures()[0].Path));
    EXPECT_EQ(r.FilesDeleted, 1);
    EXPECT_TRUE(w.Items().empty());
    EXPECT_EQ(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{});
}

// C:\pvfixtures\wipelink holds jump -> wipelinktarget and sub\toempty -> wipelinkempty (made on
// the Linux side by the test bed). The wipe never enters a link, and removes a link only as
// the link itself: what the links lead to survives. Where the system cannot remove a link
// without touching its target (Wine resolves links on open), the link stays, is listed, and
// the folder is not done.
TEST_F(FileWiper, FolderLinksAreNeverFollowedAndTheirTargetsSurvive) {
    const std::wstring fx = L"C:\\pvfixtures", holder = fx + L"\\wipelink";
    const std::wstring target = fx + L"\\wipelinktarget", empty = fx + L"\\wipelinkempty";
    const std::wstring links[] = {holder + L"\\jump", holder + L"\\sub\\toempty"};
    for (const auto& l : links) ASSERT_TRUE(IsReparsePoint(l)) << "test bed link missing: " << ToUtf8(l);
    ASSERT_TRUE(DirectoryExists(empty));

    TFileWiper w;
    w.USE_WIPE_METHOD = TWipeMethod::ThreePasses;
    ASSERT_EQ(w.Add_Folder(holder), 0);
    int64_t files = 0, bytes = 0, blocks = 0;
    w.Prepare_CountFiles_and_TotalSize(files, bytes, blocks);
    EXPECT_EQ(files, 2) << "files behind a link are not counted";
    const TWipeResult r = w.Wipe();

    EXPECT_EQ(r.FilesDeleted, 2);
    EXPECT_FALSE(Exists(holder + L"\\a.txt"));
    EXPECT_FALSE(Exists(holder + L"\\sub\\b.txt"));
    // The targets, untouched.
    EXPECT_EQ(ReadAll(target + L"\\keep.txt"), "keep\n");
    EXPECT_EQ(ReadAll(target + L"\\inner\\deep.txt"), "deep\n");
    EXPECT_TRUE(DirectoryExists(empty)) << "removing the link must not remove the empty folder it leads to";
    EXPECT_EQ(Entries(target), (std::vector<std::wstring>{L"inner", L"keep.txt"}));

    // Each link is either gone as a link or listed as not removed; the folder is done (and
    // gone) exactly when no link is left.
    std::vector<std::wstring> left;
    for (const auto& l : links)
        if (Exists(l)) left.push_back(l);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(FailedPaths(w, TWipeFailReason::LinkNotRemoved), left);
    EXPECT_EQ(r.Errors, static_cast<int64_t>(left.size()));
    EXPECT_EQ(w.Progress().LinksRemoved, static_cast<int64_t>(std::size(links) - left.size()));
    EXPECT_EQ(w.Items().size(), left.empty() ? 0u : 1u);
    EXPECT_EQ(Exists(holder), !left.empty());
}

// A folder link listed on its own is removed as a link or reported; its target keeps everything.
TEST_F(FileWiper, ListedFolderLinkLeavesItsTargetAlone) {
    const std::wstring link = L"C:\\pvfixtures\\wipeitemlink", target = L"C:\\pvfixtures\\wipelinktarget";
    ASSERT_TRUE(IsReparsePoint(link)) << "test bed link missing";
    TFileWiper w;
    ASSERT_EQ(w.Add_Folder(link), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(r.FilesDeleted, 0);
    EXPECT_EQ(ReadAll(target + L"\\keep.txt"), "keep\n");
    EXPECT_EQ(ReadAll(target + L"\\inner\\deep.txt"), "deep\n");
    const bool linkLeft = Exists(link);
    EXPECT_EQ(FailedPaths(w, TWipeFailReason::LinkNotRemoved), linkLeft ? std::vector<std::wstring>{link}
                                                                         : std::vector<std::wstring>{});
    EXPECT_EQ(w.Items().size(), linkLeft ? 1u : 0u);
}

// A link to a file that shows as a plain file (as Wine shows a Unix link) is never written
// through: the file it leads to keeps its content, and the link is reported.
TEST_F(FileWiper, FileLinkNeverWipesWhatItLeadsTo) {
    const std::wstring link = L"C:\\pvfixtures\\wipefilelink.txt", target = L"C:\\pvfixtures\\wipefiletarget.txt";
    ASSERT_EQ(ReadAll(link), "precious\n") << "test bed link missing";
    TFileWiper w;
    ASSERT_EQ(w.Add_File(link), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(ReadAll(target), "precious\n");
    EXPECT_EQ(r.FilesDeleted, 0);
    if (Exists(link)) {
        EXPECT_EQ(FailedPaths(w, TWipeFailReason::LinkNotRemoved), std::vector<std::wstring>{link});
        EXPECT_EQ(w.Items().size(), 1u);
    }
    // Wiping the single file directly is refused the same way.
    EXPECT_FALSE(w.Wipe_File(link));
    EXPECT_EQ(ReadAll(target), "precious\n");
}

// Recycle bins as Windows lays them out: per-user subfolders below \$Recycle.Bin and
// \RECYCLER, deleted folders inside them. The bookkeeping files stay.
class RecycleBins : public FileWiper {
protected:
    const std::wstring vista = L"C:\\$Recycle.Bin", xp = L"C:\\RECYCLER";
    const std::wstring user = L"S-1-5-21-0-0-0-1000";
    void SetUp() override {
        FileWiper::SetUp();
        ASSERT_FALSE(Exists(vista)) << "the test prefix has a recycle bin of its own";
        ASSERT_FALSE(Exists(xp));
        Write(vista + L"\\" + user + L"\\$RAB12CD.txt", "deleted file");
        Write(vista + L"\\" + user + L"\\$IAB12CD.txt", "record");
        Write(vista + L"\\" + user + L"\\$RDIR001\\inner\\nested.txt", "file of a deleted folder");
        Write(vista + L"\\" + user + L"\\desktop.ini", "[.ShellClassInfo]");
        Write(vista + L"\\S-1-5-18\\$RSYS.dat", "other account");
        Write(xp + L"\\" + user + L"\\Dc1.txt", "old bin");
        Write(xp + L"\\" + user + L"\\INFO2", "index");
        ::SetFileAttributesW(vista.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    void TearDown() override {
        pvtest::RemoveTree(vista);
        pvtest::RemoveTree(xp);
        FileWiper::TearDown();
    }
    static void Write(const std::wstring& path, const std::string& text) {
        std::wstring folder;
        for (const auto& part : Split(ExtractFolder(path), L'\\')) {
            folder += folder.empty() ? part : L"\\" + part;
            ::CreateDirectoryW(folder.c_str(), nullptr);
        }
        UniqueFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD n = 0;
        ASSERT_TRUE(f && ::WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    }
    std::vector<std::wstring> Wiped() const {
        return {vista + L"\\" + user + L"\\$RAB12CD.txt", vista + L"\\" + user + L"\\$IAB12CD.txt",
                vista + L"\\" + user + L"\\$RDIR001\\inner\\nested.txt", vista + L"\\S-1-5-18\\$RSYS.dat",
                xp + L"\\" + user + L"\\Dc1.txt"};
    }
};

TEST_F(RecycleBins, PerUserSubfoldersAreWiped) {
    TFileWiper w;
    std::vector<std::wstring> found;
    w.RecycleBin_GetFiles(found);
    std::vector<std::wstring> want = Wiped();
    for (auto* v : {&found, &want}) std::sort(v->begin(), v->end(), [](auto& a, auto& b) { return Upper(a) < Upper(b); });
    EXPECT_EQ(found, want);
    EXPECT_EQ(w.RecycleBin_GetFileCount(), 5);

    ASSERT_EQ(w.Add_RecycleBin(L"Recycle bin contents"), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(r.FilesDeleted, 5);
    EXPECT_EQ(r.Errors, 0);
    EXPECT_TRUE(w.Items().empty());
    for (const auto& f : want) EXPECT_FALSE(Exists(f)) << ToUtf8(f);
    EXPECT_FALSE(Exists(vista + L"\\" + user + L"\\$RDIR001")) << "emptied deleted-folder entries go too";
    EXPECT_TRUE(Exists(vista + L"\\" + user + L"\\desktop.ini"));
    EXPECT_TRUE(Exists(xp + L"\\" + user + L"\\INFO2"));
    EXPECT_TRUE(DirectoryExists(vista + L"\\S-1-5-18")) << "the per-user folders themselves stay";
    EXPECT_EQ(w.RecycleBin_GetFileCount(), 0);
}

TEST_F(RecycleBins, FileInUseKeepsTheItemListed) {
    const std::wstring held = vista + L"\\" + user + L"\\$RDIR001\\inner\\nested.txt";
    UniqueFile holder(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    TFileWiper w;
    ASSERT_EQ(w.Add_RecycleBin(L"Recycle bin contents"), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(r.FilesDeleted, 4);
    EXPECT_EQ(r.Errors, 1);
    EXPECT_EQ(FailedPaths(w, TWipeFailReason::InUse), std::vector<std::wstring>{held});
    ASSERT_EQ(w.Items().size(), 1u);
    EXPECT_FALSE(w.Items()[0].Done);
    EXPECT_EQ(ReadAll(held), "file of a deleted folder");
    EXPECT_EQ(w.RecycleBin_GetFileCount(), 1);
}

// Free space is filled with dummy files up to a bound (the test bed's drive is the host's
// disk), each dummy file gets the method's passes after its zero filling, and all of them are
// deleted again. A file that happens to carry a dummy file's name is never touched.
TEST_F(FileWiper, BoundedFreeSpaceFillIsWipedAndRemoved) {
    const int64_t limit = 2 * kBlock + 4097;  // three dummy files
    struct {
        TWipeMethod method;
        size_t dummyPasses;
        TWipePattern last;
    } cases[] = {
        {TWipeMethod::OnePass, 0, {false, 0x00}},
        {TWipeMethod::ThreePasses, 2, {false, 0x00}},
        {TWipeMethod::SevenPasses, 6, {true, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        pvtest::ScratchDir dir(L"freespace");
        ASSERT_TRUE(dir.WriteFile(L"crappydata_0.dat", "not a dummy file"));
        TFileWiper w;
        w.USE_WIPE_METHOD = c.method;
        w.SetFreeSpaceLimit(limit);
        w.SetFreeSpaceFolder(dir.path());
        ASSERT_EQ(w.Add_FreeDiskSpace(L'C', L"Free space C:\\"), 0);

        std::map<std::wstring, std::vector<TWipePattern>> passes;
        w.OnPassDone = [&](const std::wstring& path, int, const TWipePattern& p) { passes[Upper(path)].push_back(p); };
        int64_t announced = -1, sizes = 0, doneEvents = 0;
        std::vector<std::wstring> dummies;
        w.OnDeleteDummyCrappyFiles = [&](int64_t count) {
            announced = count;
            for (const auto& name : Entries(dir.path())) {
                if (name == L"crappydata_0.dat") continue;
                dummies.push_back(name);
                const std::string data = ReadAll(dir / name);
                sizes += static_cast<int64_t>(data.size());
                EXPECT_EQ(FirstMismatch(data, c.last, w.RandomPattern()), std::string::npos) << ToUtf8(name);
            }
        };
        w.OnDeleteDummyCrappyFilesDone = [&](int64_t) { ++doneEvents; };

        int64_t files = 0, bytes = 0, blocks = 0;
        w.Prepare_CountFiles_and_TotalSize(files, bytes, blocks);
        EXPECT_EQ(bytes, limit);
        EXPECT_EQ(blocks, static_cast<int64_t>(3 * (1 + c.dummyPasses)));

        const TWipeResult r = w.Wipe();
        EXPECT_FALSE(r.Aborted);
        EXPECT_EQ(r.Errors, 0);
        EXPECT_EQ(announced, 3);
        EXPECT_EQ(doneEvents, 1);
        EXPECT_EQ(dummies, (std::vector<std::wstring>{L"crappydata_1.dat", L"crappydata_2.dat", L"crappydata_3.dat"}));
        EXPECT_EQ(sizes, limit);
        for (const auto& d : dummies) EXPECT_EQ(passes[Upper(dir / d)], WipePasses(c.method, true)) << ToUtf8(d);
        EXPECT_EQ(w.Progress().BlocksDone, blocks);
        EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{L"crappydata_0.dat"});
        EXPECT_EQ(ReadAll(dir / L"crappydata_0.dat"), "not a dummy file");
        EXPECT_TRUE(w.Items().empty());
    }
}

// Without a folder the dummy files go to the drive's root.
TEST_F(FileWiper, FreeSpaceDummyFilesGoToTheDriveRoot) {
    TFileWiper w;
    w.USE_WIPE_METHOD = TWipeMethod::OnePass;
    w.SetFreeSpaceLimit(100000);
    ASSERT_EQ(w.Add_FreeDiskSpace(L'C', L"Free space C:\\"), 0);
    std::vector<std::wstring> atRoot;
    w.OnDeleteDummyCrappyFiles = [&](int64_t) {
        for (const auto& n : Entries(L"C:"))
            if (StartsWithI(n, L"crappydata_")) atRoot.push_back(n);
    };
    const TWipeResult r = w.Wipe();
    EXPECT_EQ(r.Errors, 0);
    ASSERT_EQ(atRoot.size(), 1u);
    EXPECT_EQ(FileSize64(L"C:\\" + atRoot[0]), -1) << "deleted afterwards";
    EXPECT_TRUE(w.Items().empty());
}

// A stop while the dummy files are wiped still deletes every one of them (that part cannot
// be stopped), and the item stays listed.
TEST_F(FileWiper, StoppedFreeSpaceWipeStillRemovesTheDummyFiles) {
    pvtest::ScratchDir dir(L"freespace");
    TFileWiper w;
    w.USE_WIPE_METHOD = TWipeMethod::ThreePasses;
    w.SetFreeSpaceLimit(3 * kBlock);
    w.SetFreeSpaceFolder(dir.path());
    ASSERT_EQ(w.Add_FreeDiskSpace(L'C', L"Free space C:\\"), 0);
    int passes = 0;
    int64_t announced = -1, onDisk = -1;
    w.OnPassDone = [&](const std::wstring&, int, const TWipePattern&) {
        if (++passes == 1) AbortRequested = true;
    };
    w.OnDeleteDummyCrappyFiles = [&](int64_t count) {
        announced = count;
        onDisk = static_cast<int64_t>(Entries(dir.path()).size());
    };
    const TWipeResult r = w.Wipe();
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(announced, 3);
    EXPECT_EQ(onDisk, 3);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{});
    EXPECT_EQ(w.Progress().DummyFilesDeleted, 3);
    ASSERT_EQ(w.Items().size(), 1u);
    EXPECT_FALSE(w.Items()[0].Done);
}

// Dummy files that cannot be created for another reason than a full drive end the fill at
// once and are reported; the item stays listed.
TEST_F(FileWiper, FreeSpaceFillThatCannotStartIsReported) {
    pvtest::ScratchDir dir(L"freespace");
    const std::wstring missing = dir / L"no such folder";
    TFileWiper w;
    w.SetFreeSpaceLimit(kBlock);
    w.SetFreeSpaceFolder(missing);
    ASSERT_EQ(w.Add_FreeDiskSpace(L'C', L"Free space C:\\"), 0);
    const TWipeResult r = w.Wipe();
    EXPECT_FALSE(r.Aborted);
    EXPECT_EQ(r.Errors, 1);
    ASSERT_EQ(w.Failures().size(), 1u);
    EXPECT_EQ(w.Failures()[0].Reason, TWipeFailReason::NotOpened);
    EXPECT_EQ(w.Failures()[0].Error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(StartsWithI(w.Failures()[0].Path, missing + L"\\crappydata_"));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::wstring>{});
    ASSERT_EQ(w.Items().size(), 1u);
    EXPECT_FALSE(w.Items()[0].Done);
}

// Stopping between two passes leaves the file in place under its own name, partly
// overwritten, with its attributes back; a stop before the start touches nothing.
TEST_F(FileWiper, StopLeavesTheFileUnderItsOwnName) {
    pvtest::ScratchDir dir(L"wipe");
    ASSERT_TRUE(dir.WriteFile(L"a.txt", "0123456789"));
    ASSERT_TRUE(dir.WriteFile(L"b.txt", "untouched"));
    const std::wstring a = dir / L"a.txt", b = dir / L"b.txt";
    ASSERT_TRUE(::SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_READONLY));
    const DWORD attrs = ::GetFileAttributesW(a.c_str());

    TFileWiper w;
    w.USE_WIPE_METHOD = TWipeMethod::ThreePasses;
    ASSERT_EQ(w.Add_File(a), 0);
    ASSERT_EQ(w.Add_File(b), 1);
    int passes = 0;
    w.OnPassDone = [&](const std::wstring&, int, const TWipePattern&) {
        if (++passes == 2) AbortRequested = true;  // after the 0xFF pass
    };
    const TWipeResult r = w.Wipe();
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(r.FilesDeleted, 0);
    EXPECT_EQ(r.Errors, 0);
    EXPECT_TRUE(w.Failures().empty());
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(ReadAll(a), std::string(10, '\xFF'));
    EXPECT_EQ(::GetFileAttributesW(a.c_str()), attrs);
    EXPECT_EQ(ReadAll(b), "untouched");
    EXPECT_EQ(w.Items().size(), 2u);

    // Still set: nothing at all happens.
    const TWipeResult none = w.Wipe();
    EXPECT_TRUE(none.Aborted);
    EXPECT_EQ(ReadAll(b), "untouched");
    EXPECT_EQ(w.Items().size(), 2u);
}

// The page's view while the wipe runs: phases, current file, blocks and times.
TEST_F(FileWiper, ProgressReportsPhaseFileAndBlocks) {
    pvtest::ScratchDir dir(L"wipe");
    ASSERT_TRUE(dir.WriteFile(L"big.bin", std::string(3 * kBlock, 'q')));
    TFileWiper w;
    w.USE_WIPE_METHOD = TWipeMethod::SevenPasses;
    ASSERT_EQ(w.Add_File(dir / L"big.bin"), 0);
    std::set<TWipePhase> phases;
    int64_t lastDone = -1;
    bool monotonic = true, sawFile = false;
    // Each pass takes longer than one reporting slice.
    w.OnPassDone = [](const std::wstring&, int, const TWipePattern&) { ::Sleep(25); };
    w.OnProgress = [&](const TWipeProgress& p) {
        phases.insert(p.Phase);
        if (p.Phase == TWipePhase::Wiping) {
            EXPECT_EQ(p.BlocksTotal, 21);
            EXPECT_LE(p.BlocksDone, p.BlocksTotal);
            monotonic = monotonic && p.BlocksDone >= lastDone;
            lastDone = p.BlocksDone;
            if (p.CurrentPath == dir / L"big.bin") {
                sawFile = true;
                EXPECT_EQ(p.PassCount, 7);
                EXPECT_GE(p.Pass, 1);
                EXPECT_EQ(p.ItemIndex, 0);
            }
        }
    };
    w.Wipe();
    EXPECT_TRUE(monotonic);
    EXPECT_TRUE(sawFile);
    EXPECT_EQ(phases, (std::set<TWipePhase>{TWipePhase::Idle, TWipePhase::Counting, TWipePhase::Wiping}));
    const TWipeProgress end = w.Progress();
    EXPECT_EQ(end.Phase, TWipePhase::Idle);
    EXPECT_EQ(end.BlocksDone, 21);
    EXPECT_EQ(end.RemainingSeconds, 0);
    EXPECT_GE(end.ElapsedSeconds, 0);
}

}  // namespace
