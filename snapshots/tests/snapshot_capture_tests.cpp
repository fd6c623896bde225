#include "snapshots/snapshot_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cwctype>
#include <map>

#include "foundation/handles.h"
#include "snapshots/snapshot_compare.h"
#include "snapshots/snapshot_files.h"
#include "snapshots/snapshot_format.h"

using namespace pv::snapshots;

namespace {

// An ASSERT inside a void helper leaves only the helper, so the test runs on after a value that
// failed to be set.
void SetValue(HKEY key, const wchar_t* name, const std::vector<uint8_t>& data) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
}

// Reads the whole file as raw bytes. If the file cannot be opened, the result is empty.
std::string Slurp(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(SnapshotCapture, RegistryValuesUpTo1024BytesWithTheirSumAndTextsThatFit) {
    // Clears what an earlier aborted run left, so the counts start from a known tree.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PvSnapTest");
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\PvSnapTest\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                              nullptr), ERROR_SUCCESS);
    pv::UniqueHKey sub(raw);
    SetValue(sub.get(), L"small", {1, 2, 3});
    SetValue(sub.get(), L"exact", std::vector<uint8_t>(1024, 1));
    SetValue(sub.get(), L"over", std::vector<uint8_t>(1025, 1));
    // With the 24-character prefix "Software\PvSnapTest\Sub\", the text would be 274 characters
    // long.
    SetValue(sub.get(), std::wstring(250, L'n').c_str(), {1});  // the text would be 255 or more
    std::string out;
    RegistryCapture c{&out};
    CaptureOptions o;
    CaptureRegistryKey(HKEY_CURRENT_USER, L"Software\\PvSnapTest", o, c);
    // The two keys are PvSnapTest and Sub.
    EXPECT_EQ(c.keys, 2u);
    // The 1025-byte value and the value with the long name are both left out.
    ASSERT_EQ(c.values, 2u) << "only the 3- and 1024-byte values";
    ASSERT_EQ(out.size(), 2 * kRegistryRecordSize);
    std::map<std::string, RegistryRecordView> got;
    // Records are keyed by their text, which starts below HKEY_CURRENT_USER and carries no root.
    for (size_t i = 0; i < out.size(); i += kRegistryRecordSize) {
        auto v = ReadRegistryRecord(std::string_view(out).substr(i, kRegistryRecordSize));
        got[std::string(v.text)] = v;
    }
    ASSERT_TRUE(got.count("Software\\PvSnapTest\\Sub\\small"));
    // The sum is 1 + 2 + 3 = 6.
    EXPECT_EQ(got["Software\\PvSnapTest\\Sub\\small"].dataSum, 6u);
    ASSERT_TRUE(got.count("Software\\PvSnapTest\\Sub\\exact"));
    EXPECT_EQ(got["Software\\PvSnapTest\\Sub\\exact"].dataSize, 1024u);
    EXPECT_EQ(got["Software\\PvSnapTest\\Sub\\exact"].dataSum, 0u) << "1024 bytes have no sum";
    // The handle is closed before the tree is deleted.
    sub.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\PvSnapTest");
}

TEST(SnapshotCapture, WalkedSnapshotsWrittenAsFilesCompareToTheAddedFile) {
    const std::wstring dir = L"C:\\pvsnaptest\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"sub").c_str(), nullptr);
    std::ofstream(std::filesystem::path(dir + L"sub\\a.txt")) << "12345";
    std::ofstream(std::filesystem::path(dir + L"b.txt")) << "1";
    CaptureOptions o;
    // Only the test folder is walked, but the registry is still captured by default, so registry
    // values are expected.
    o.drives = {dir};
    o.alternative = true;
    o.computerName = L"TESTPC";
    auto first = CaptureSnapshot(dir + L"one", o);
    ASSERT_TRUE(first.written);
    EXPECT_FALSE(first.usedVolumeReader);
    EXPECT_GT(first.registryValues, 0u);
    // Between the two captures a file is added, and "b.txt" grows from one byte to two, so it
    // shows as changed.
    std::ofstream(std::filesystem::path(dir + L"sub\\new.bin")) << "abcdefg";
    std::ofstream(std::filesystem::path(dir + L"b.txt")) << "22";
    auto second = CaptureSnapshot(dir + L"two", o);
    ASSERT_TRUE(second.written);
    // The file holds exactly the records its header counts, the folders walked and the name.
    std::string bytes = Slurp(dir + L"one.snapshot");
    auto header = ParseHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->records, first.files);
    // The two folders are the test folder and "sub".
    EXPECT_EQ(header->folders, 2u);
    EXPECT_EQ(header->computer, u"TESTPC");
    // The file holds only the header and the records, with nothing after them.
    EXPECT_EQ(bytes.size(), kHeaderSize + header->records * kFileRecordSize);

    FileSource a, b;
    ASSERT_TRUE(a.Open(dir + L"one.snapshot", kFileRecordSize));
    ASSERT_TRUE(b.Open(dir + L"two.snapshot", kFileRecordSize));
    CompareOptions co;
    CompareCounters c;
    std::vector<CompareEntry> e;
    // Default options compare file records.
    ASSERT_TRUE(Compare(a, b, co, c, e));
    std::map<std::u16string, uint32_t> kinds;
    for (const auto& x : e) kinds[x.path] = x.kind;
    EXPECT_EQ(kinds[u"C:\\pvsnaptest\\sub\\new.bin"], kAdded);
    EXPECT_EQ(kinds[u"C:\\pvsnaptest\\b.txt"], kChanged);
    // The snapshot files themselves appear too (one.* existed before two was taken).
    for (const auto& x : e) EXPECT_NE(x.path, u"C:\\pvsnaptest\\sub\\a.txt");
    FileSource r1, r2;
    ASSERT_TRUE(r1.Open(dir + L"one.reg1", kRegistryRecordSize));
    // ".reg1" is compared with itself, so no entry is listed and every record counts as compared.
    ASSERT_TRUE(r2.Open(dir + L"one.reg1", kRegistryRecordSize));
    CompareOptions ro;
    ro.kind = RecordKind::Registry;
    CompareCounters rc;
    std::vector<CompareEntry> re;
    ASSERT_TRUE(Compare(r1, r2, ro, rc, re));
    EXPECT_TRUE(re.empty());
    EXPECT_EQ(rc.compared, r1.Count());
}

// The system drive as a user would snapshot it: the volume reader cannot read C: here, so the
// capture walks it instead, and the snapshot holds the drive's files with their sizes.
TEST(SnapshotCapture, TheSystemDriveFallsBackToTheWalkAndHoldsItsFiles) {
    const std::wstring dir = L"C:\\pvsnapdrive\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"deep").c_str(), nullptr);
    // A file of 4321 bytes, one folder down, shows that the walk descends into folders.
    std::ofstream(std::filesystem::path(dir + L"deep\\planted.dat")) << std::string(4321, 'x');
    wchar_t windows[MAX_PATH] = {};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    // The real size of kernel32.dll is read beforehand and compared later with what the snapshot
    // records.
    const std::wstring kernel = std::wstring(windows) + L"\\system32\\kernel32.dll";
    WIN32_FILE_ATTRIBUTE_DATA kd{};
    ASSERT_TRUE(GetFileAttributesExW(kernel.c_str(), GetFileExInfoStandard, &kd));

    CaptureOptions o;
    o.drives = {L"C:\\"};
    // With the registry off, only the drive's files are captured.
    o.registry = false;
    o.libraryPath = L"C:\\pvbuild\\out\\Purvane\\undelete.dll";
    o.computerName = L"TESTPC";
    const std::wstring base = L"C:\\pvsnapdrive_result";
    const CaptureResult r = CaptureSnapshot(base, o);
    ASSERT_TRUE(r.written);
    EXPECT_FALSE(r.usedVolumeReader);
    // Over 1000 files is a rough bound for a captured system drive.
    EXPECT_GT(r.files, 1000u);

    FileSource f;
    ASSERT_TRUE(f.Open(base + L".snapshot", kFileRecordSize));
    EXPECT_EQ(f.Count(), r.files);
    std::map<std::u16string, uint64_t> sizes;
    std::string buffer(kFileRecordSize, '\0');
    for (uint32_t i = 0; i < f.Count(); ++i) {
        ASSERT_TRUE(f.Read(i, 1, buffer.data()));
        const FileRecordView v = ReadFileRecord(buffer);
        sizes[v.Path()] = v.size;
    }
    // Compares each character after towupper, because the walk may store a path in a case other
    // than the one built here. An absent path gives -1, so a miss shows up plainly.
    auto sizeOf = [&](const std::wstring& path) -> int64_t {
        for (const auto& [p, size] : sizes)
            if (p.size() == path.size() && std::equal(p.begin(), p.end(), path.begin(), [](char16_t a, wchar_t b) {
                    return towupper(a) == towupper(static_cast<wint_t>(b));
                }))
                return static_cast<int64_t>(size);
        return -1;
    };
    EXPECT_EQ(sizeOf(dir + L"deep\\planted.dat"), 4321);
    // Only the low 32 bits of the size are compared.
    EXPECT_EQ(sizeOf(kernel), static_cast<int64_t>(kd.nFileSizeLow));
    DeleteFileW((dir + L"deep\\planted.dat").c_str());
    RemoveDirectoryW((dir + L"deep").c_str());
    RemoveDirectoryW(dir.c_str());
    DeleteFileW((base + L".snapshot").c_str());
}

// Run by snapshot_codepage_test.sh under the Japanese user locale (code page 932, two bytes for
// each of these characters): a registry text is kept only when its bytes in that code page fit
// the 256-byte field, byte for byte as the code page writes it; a character the code page lacks
// becomes its replacement character.
TEST(SnapshotCaptureCodePage, DISABLED_TextsFitTheFieldInTheirAnsiBytes) {
    // Fails at once under any other code page.
    ASSERT_EQ(GetACP(), 932u) << "run under a Japanese user locale";
    const std::wstring base = L"Software\\PvSnapJa";
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw, nullptr),
              ERROR_SUCCESS);
    pv::UniqueHKey key(raw);
    // "Software\PvSnapJa\" is 18 bytes; each U+65E5 two.
    const std::wstring fits(118, L'\x65E5');     // 18 + 236 = 254 bytes: kept
    const std::wstring tooLong(119, L'\x65E5');  // 256 bytes: 137 characters, yet left out
    const std::wstring foreign = L"caf\x00E9";   // no e-acute in 932
    // All three values hold one byte of data.
    for (const auto& n : {fits, tooLong, foreign}) SetValue(key.get(), n.c_str(), {7});
    std::string out;
    RegistryCapture c{&out};
    CaptureOptions o;
    CaptureRegistryKey(HKEY_CURRENT_USER, base, o, c);
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, base.c_str());
    // Only tooLong is dropped for its length. The foreign name is kept in its replaced form.
    EXPECT_EQ(c.skippedTooLong, 1u);
    ASSERT_EQ(c.values, 2u);
    std::map<std::string, RegistryRecordView> got;
    for (size_t i = 0; i < out.size(); i += kRegistryRecordSize) {
        auto v = ReadRegistryRecord(std::string_view(out).substr(i, kRegistryRecordSize));
        got[std::string(v.text)] = v;
    }
    std::string sjis = "Software\\PvSnapJa\\";
    // 118 two-byte pairs follow the 18-byte prefix, 254 bytes in all.
    for (int i = 0; i < 118; ++i) sjis += "\x93\xFA";
    ASSERT_EQ(sjis.size(), 254u);
    EXPECT_EQ(got.count(sjis), 1u);
    std::string cafe = "Software\\PvSnapJa\\caf";
    // Accepts either replacement, whichever one the map holds.
    cafe += got.count(cafe + "e") ? "e" : "?";  // the code page's best fit or its default character
    EXPECT_EQ(got.count(cafe), 1u);
}

// Run by snapshot_image_test.sh with an NTFS image mapped as a drive whose folder view is empty:
// the capture lists it through undelete.dll, with the files and sizes the script put there.
TEST(SnapshotCapture, DISABLED_MappedVolumeThroughTheVolumeReader) {
    // The drive root comes from the calling script.
    wchar_t buf[4096];
    DWORD n = GetEnvironmentVariableW(L"PV_CAPTURE_ROOT", buf, 4096);
    ASSERT_GT(n, 0u) << "run by snapshot_image_test.sh";
    const std::wstring root(buf, n);
    // The expected files come as "path=size" items joined by "|". Splitting at the last "=" gives
    // "X:\a=5|X:\b=7" two entries, of sizes 5 and 7.
    n = GetEnvironmentVariableW(L"PV_CAPTURE_EXPECT", buf, 4096);
    const std::wstring expectText(buf, n);
    std::map<std::u16string, uint64_t> expected;
    for (size_t start = 0; start < expectText.size();) {
        size_t bar = expectText.find(L'|', start);
        if (bar == std::wstring::npos) bar = expectText.size();
        const std::wstring item = expectText.substr(start, bar - start);
        const size_t eq = item.rfind(L'=');
        expected[std::u16string(item.begin(), item.begin() + eq)] = std::stoull(item.substr(eq + 1));
        start = bar + 1;
    }
    GetModuleFileNameW(nullptr, buf, 4096);
    std::wstring exe(buf);
    // The library is found relative to the folder of the test executable.
    const std::wstring dll = exe.substr(0, exe.rfind(L'\\')) + L"\\..\\Purvane\\undelete.dll";
    const std::wstring base = L"C:\\pvsnapimage";
    CaptureOptions o;
    o.drives = {root};
    o.libraryPath = dll;
    o.registry = false;
    o.computerName = L"IMAGEPC";
    const CaptureResult r = CaptureSnapshot(base, o);
    ASSERT_TRUE(r.written);
    EXPECT_TRUE(r.usedVolumeReader) << "the drive's folder view is empty: only the volume reader sees its files";
    FileSource f;
    ASSERT_TRUE(f.Open(base + L".snapshot", kFileRecordSize));
    // Reads every record in one call.
    std::string records(static_cast<size_t>(f.Count()) * kFileRecordSize, '\0');
    ASSERT_TRUE(f.Read(0, f.Count(), records.data()));
    std::map<std::u16string, uint64_t> got;
    for (size_t i = 0; i < records.size(); i += kFileRecordSize) {
        const auto v = ReadFileRecord(std::string_view(records).substr(i, kFileRecordSize));
        got[v.Path()] = v.size;
    }
    // Deleted before the checks, so that a failing ASSERT leaves no snapshot file behind.
    DeleteFileW((base + L".snapshot").c_str());
    // Each expected file must be present with its exact size. The checks below then require
    // nothing beyond them, in the records or in the header count.
    for (const auto& [path, size] : expected) {
        auto it = got.find(path);
        ASSERT_NE(it, got.end()) << "got no record of " << std::string(path.begin(), path.end());
        EXPECT_EQ(it->second, size);
    }
    EXPECT_EQ(got.size(), expected.size()) << "only the files put there (the volume's own files are skipped)";
    EXPECT_EQ(f.FileHeader().records, expected.size());
}
