/*
 * Tests the path, mask, file, folder-walk and volume helpers against real files on disk. Most
 * tests build their own tree in a pvtest::ScratchDir. The link test and the drive test instead
 * need a prepared test bed: fixtures under C:\pvfixtures and no drive Z:. Walk results are
 * compared as paths relative to the walked folder through Relative, and they are sorted first
 * wherever the test does not pin an order. The abort test sets the shared AbortRequested flag, so
 * it clears the flag again before any expectation is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// Cuts base and the one separator after it from each path, so C:\t\s1\c.txt with base C:\t becomes
// s1\c.txt. Every path must start with base and a separator; substr throws when a path is shorter
// than base.size() + 1.
std::vector<std::wstring> Relative(const std::wstring& base, std::vector<std::wstring> paths) {
    for (auto& p : paths) p = p.substr(base.size() + 1);
    return paths;
}

TEST(PathText, ExtractFolderAndTextAfterLast) {
    struct {
        const wchar_t* in;
        const wchar_t* folder;
    } folders[] = {{L"C:\\a\\b.txt", L"C:\\a"}, {L"b.txt", L""}, {L"C:\\", L"C:"}, {L"", L""}};
    for (const auto& c : folders) EXPECT_EQ(ExtractFolder(c.in), c.folder) << c.in;

    struct {
        const wchar_t* text;
        const wchar_t* sep;
        const wchar_t* want;
    } after[] = {
        {L"C:\\a\\b.txt", L"\\", L"b.txt"},
        {L"C:\\a\\b\\", L"\\", L"b\\"},  // the last character is not tested
        {L"nothing", L"\\", L""},
        {L"x::y::z", L"::", L"z"},
        {L"x::y::", L"::", L""},
        {L"", L"\\", L""},
    };
    // Without the separator the result is empty rather than the whole text, and a separator at the
    // very end of x::y:: also gives an empty result.
    for (const auto& c : after) EXPECT_EQ(TextAfterLast(c.text, c.sep), c.want) << c.text;
}

// The 5000-character value checks that the expansion is not cut off at some fixed length. Text
// without variables, and a variable that is not set, come back exactly as written, percent signs
// included.
TEST(PathText, ExpandEnvironmentIsNotCutShort) {
    const std::wstring longValue(5000, L'x');
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_LONG_VALUE", longValue.c_str()));
    EXPECT_EQ(ExpandEnvironment(L"<%PV_LONG_VALUE%>"), L"<" + longValue + L">");
    EXPECT_EQ(ExpandEnvironment(L"no variables"), L"no variables");
    EXPECT_EQ(ExpandEnvironment(L"%PV_NOT_SET_ANYWHERE%"), L"%PV_NOT_SET_ANYWHERE%");
}

// Matching ignores letter case. A * spans any run of characters, dots and the empty run included,
// and ? stands for exactly one character. The readme case shows that *.* also matches a name
// without a dot.
TEST(Masks, WildcardMatching) {
    struct {
        const wchar_t* name;
        const wchar_t* mask;
        bool match;
    } cases[] = {
        {L"setup.msi", L"*.msi", true}, {L"SETUP.MSI", L"*.msi", true}, {L"setup.msix", L"*.msi", false},
        {L"readme", L"*.*", true},      {L"a.txt", L"?.txt", true},     {L"ab.txt", L"?.txt", false},
        {L"log.txt", L"*", true},       {L"x.tmp.bak", L"*.bak", true}, {L"abc", L"a*c", true},
        {L"abd", L"a*c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

TEST(Files, SizesTimesAndLocks) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"f.bin", std::string(1234, 'x')));
    const std::wstring f = dir / L"f.bin", missing = dir / L"missing.bin";
    // FileSize64 gives -1 both for a missing path and for a folder. FileTimeLocal gives a value
    // above 40000 for an existing file and 0.0 for a missing one.
    EXPECT_EQ(FileSize64(f), 1234);
    EXPECT_EQ(FileSize64(missing), -1);
    EXPECT_EQ(FileSize64(dir.path()), -1);
    EXPECT_GT(FileTimeLocal(f), 40000.0);
    EXPECT_EQ(FileTimeLocal(missing), 0.0);

    // A missing file counts as locked for IsFileLocked but not for IsExistingFileLocked, so a
    // caller picks which answer an absent file should get.
    EXPECT_TRUE(IsFileLocked(missing));
    EXPECT_FALSE(IsExistingFileLocked(missing));
    EXPECT_FALSE(IsFileLocked(f));
    EXPECT_FALSE(IsExistingFileLocked(f));
    {
        // Share mode 0 refuses every other open while this handle lives, which is the lock both
        // checks must see. The handle closes at the end of the block, and after that the file
        // reads as free again.
        UniqueFile held(::CreateFileW(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(held);
        EXPECT_TRUE(IsFileLocked(f));
        EXPECT_TRUE(IsExistingFileLocked(f));
    }
    EXPECT_FALSE(IsFileLocked(f));
}

TEST(Files, DeleteFileForceClearsReadOnly) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"ro.txt", "x"));
    const std::wstring f = dir / L"ro.txt";
    // The read-only attribute makes a plain delete fail. The second DeleteFileForce, on the file
    // that is now gone, returns false.
    ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(DeleteFileForce(f));
    EXPECT_FALSE(FileExists(f));
    EXPECT_FALSE(DeleteFileForce(f));
}

TEST(Walks, DeepListingsKeepTheirOrderAndSkipNothingElse) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"a.txt", "1"));
    ASSERT_TRUE(dir.WriteFile(L"b.log", "22"));
    ASSERT_TRUE(dir.WriteFile(L"s1\\c.txt", "333"));
    ASSERT_TRUE(dir.WriteFile(L"s1\\s2\\d.txt", "4444"));
    // The .hidden folder checks that ListSubfolderNames skips names that begin with a dot.
    ASSERT_TRUE(dir.MakeDir(L".hidden"));

    std::vector<std::wstring> files;
    FindFilesDeep(dir.path(), L"*.txt", files);
    // The folder's own matches come before those of its subfolders.
    EXPECT_EQ(Relative(dir.path(), files), (std::vector<std::wstring>{L"a.txt", L"s1\\c.txt", L"s1\\s2\\d.txt"}));

    files.clear();
    // FindFiles looks only in the folder itself, so c.txt and d.txt are absent. Its order is not
    // pinned, hence the sort.
    FindFiles(dir.path(), L"*.*", files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Relative(dir.path(), files), (std::vector<std::wstring>{L"a.txt", L"b.log"}));

    std::vector<std::wstring> names;
    ListSubfolderNames(dir.path(), names);
    EXPECT_EQ(names, std::vector<std::wstring>{L"s1"});  // names beginning with "." are skipped

    std::vector<std::wstring> deep;
    // The deep listing holds three folders, s1, s1\s2 and .hidden, so unlike ListSubfolderNames it
    // keeps the dot folder. Only the order of parents before their children is checked.
    ListSubfoldersDeep(dir.path(), deep);
    auto rel = Relative(dir.path(), deep);
    ASSERT_EQ(rel.size(), 3u);
    const auto s1 = std::find(rel.begin(), rel.end(), L"s1"), s2 = std::find(rel.begin(), rel.end(), L"s1\\s2");
    ASSERT_NE(s1, rel.end());
    ASSERT_NE(s2, rel.end());
    EXPECT_LT(s1, s2);  // parents before their children

    int64_t count = 0, bytes = 0;
    // The four files hold 1, 2, 3 and 4 bytes, so the walk must give a count of 4 and 10 bytes.
    CountFilesDeep(dir.path(), count, bytes);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(bytes, 10);

    int seen = 0;
    // The callback gets the folder and the find data separately, so joining them with a backslash
    // must name an existing file.
    EnumFilesDeep(dir.path(), L"*.txt", [&](const std::wstring& folder, const WIN32_FIND_DATAW& d) {
        ++seen;
        EXPECT_TRUE(FileExists(folder + L"\\" + d.cFileName));
    });
    EXPECT_EQ(seen, 3);
}

TEST(Walks, AbortRequestedStopsAtOnce) {
    pvtest::ScratchDir dir;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(dir.WriteFile(L"s\\f" + std::to_wstring(i) + L".txt", "x"));
    // With the flag already set, all three walks return at once: no files, no callbacks, and the
    // count stays at 0.
    AbortRequested = true;
    std::vector<std::wstring> files;
    FindFilesDeepAbortable(dir.path(), L"*", files);
    int calls = 0;
    EnumFilesDeep(dir.path(), L"*", [&](const std::wstring&, const WIN32_FIND_DATAW&) { ++calls; });
    int64_t count = 0, bytes = 0;
    CountFilesDeep(dir.path(), count, bytes);
    AbortRequested = false;
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(count, 0);

    // An abort during the walk stops it after the current entry.
    EnumFilesDeep(dir.path(), L"*", [&](const std::wstring&, const WIN32_FIND_DATAW&) {
        ++calls;
        AbortRequested = true;
    });
    AbortRequested = false;
    // calls is still 0 from the first part, so the value 1 shows that the walk stopped after one
    // of its 20 entries.
    EXPECT_EQ(calls, 1);
}

// C:\pvfixtures\linkwalk\jump is a folder link to C:\pvfixtures\linktarget (made by the test bed).
TEST(Walks, FolderLinksAreNeverFollowed) {
    const std::wstring walk = L"C:\\pvfixtures\\linkwalk", target = L"C:\\pvfixtures\\linktarget";
    // jump's target holds c.txt, so any walk that followed the link would show a jump\... path in
    // its results.
    ASSERT_TRUE(IsReparsePoint(walk + L"\\jump")) << "test bed link missing";
    ASSERT_TRUE(FileExists(walk + L"\\jump\\c.txt"));

    std::vector<std::wstring> files;
    FindFilesDeep(walk, L"*", files);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(Relative(walk, files), (std::vector<std::wstring>{L"a.txt", L"sub\\b.txt"}));
    int64_t count = 0, bytes = 0;
    CountFilesDeep(walk, count, bytes);
    EXPECT_EQ(count, 2);
    std::vector<std::wstring> deep;
    ListSubfoldersDeep(walk, deep);
    EXPECT_EQ(Relative(walk, deep), std::vector<std::wstring>{L"sub"});

    // Removing empty folders neither removes the link nor empties anything behind it.
    RemoveEmptySubfolders(walk);
    EXPECT_TRUE(DirectoryExists(target + L"\\empty"));
    EXPECT_TRUE(IsReparsePoint(walk + L"\\jump"));
    // Even when called on the link itself, the tree removal must leave both the link and the empty
    // folder in its target.
    RemoveEmptyFolderTree(walk + L"\\jump");
    EXPECT_TRUE(DirectoryExists(target + L"\\empty"));
    EXPECT_TRUE(IsReparsePoint(walk + L"\\jump"));
}

TEST(Walks, RemoveEmptyFolders) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.MakeDir(L"root\\e1\\e2\\e3"));
    ASSERT_TRUE(dir.MakeDir(L"root\\keep\\empty"));
    ASSERT_TRUE(dir.WriteFile(L"root\\keep\\file.txt", "x"));
    // e1\e2\e3 is a chain of empty folders whose middle folder is read-only, so removing the chain
    // must get past that attribute.
    ASSERT_TRUE(::SetFileAttributesW((dir / L"root\\e1\\e2").c_str(), FILE_ATTRIBUTE_READONLY));

    // Removes keep\empty but keeps keep itself, which still holds file.txt.
    RemoveEmptySubfolders(dir / L"root\\keep");
    EXPECT_FALSE(DirectoryExists(dir / L"root\\keep\\empty"));
    EXPECT_TRUE(DirectoryExists(dir / L"root\\keep"));

    // The whole empty chain under e1 goes, but root stays while keep\file.txt is in it. Once the
    // file is deleted, the second call removes root as well.
    RemoveEmptyFolderTree(dir / L"root");
    EXPECT_FALSE(DirectoryExists(dir / L"root\\e1"));
    EXPECT_TRUE(FileExists(dir / L"root\\keep\\file.txt"));
    EXPECT_TRUE(DirectoryExists(dir / L"root"));  // not empty: stays

    ASSERT_TRUE(DeleteFileForce(dir / L"root\\keep\\file.txt"));
    RemoveEmptyFolderTree(dir / L"root");
    EXPECT_FALSE(DirectoryExists(dir / L"root"));
}

TEST(Volumes, FixedDrivesAndSpace) {
    const std::wstring drives = ListFixedDrives();
    EXPECT_NE(drives.find(L'C'), std::wstring::npos);
    EXPECT_EQ(drives.find(L'A'), std::wstring::npos);
    // The test bed must have a fixed C: and no A:, Z: or Q:. For a drive that does not exist,
    // GetDiskSpace sets both outputs to -1 instead of leaving them as they were.
    EXPECT_EQ(drives.find(L'Z'), std::wstring::npos) << "the test bed must remove drive Z:";
    int64_t freeBytes = 0, total = 0;
    EXPECT_TRUE(GetDiskSpace(L'C', freeBytes, total));
    EXPECT_GT(total, 0);
    EXPECT_LE(freeBytes, total);
    EXPECT_FALSE(GetDiskSpace(L'Q', freeBytes, total));
    EXPECT_EQ(freeBytes, -1);
    EXPECT_EQ(total, -1);
    VolumeDetails v;
    EXPECT_TRUE(GetVolumeDetails(L'C', v));
    EXPECT_FALSE(v.fileSystem.empty());
    EXPECT_FALSE(GetVolumeDetails(L'Q', v));
}

}  // namespace
