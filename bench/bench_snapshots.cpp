// Snapshot benchmarks, each against its baseline in the same run.
//   bench_snapshots compare [RECORDS] [CHURN_PERCENT]
//     two synthesised snapshot files of RECORDS file records (default 1,000,000), the second with
//     the churn's share removed, changed and added; the comparison from the files against a plain
//     hash join of both lists held in memory. Prints times, the ratio and the peak working set.
//   bench_snapshots capture [FOLDERS] [FILES_PER_FOLDER]
//     a synthesised tree (default 400 folders of 100 files) taken as a snapshot's file part (the
//     walk, the records and the file written as a stream) against a bare folder walk that only
//     counts the files; best of three rounds each, alternating.
//   bench_snapshots list DRIVE WALK_ROOT
//     the files of an NTFS drive listed through undelete.dll against a folder walk of the same
//     tree (the drive's image mounted elsewhere).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/handles.h"
#include "foundation/undelete_api.h"
#include "snapshots/snapshot_capture.h"
#include "snapshots/snapshot_compare.h"
#include "snapshots/snapshot_files.h"
#include "snapshots/snapshot_format.h"

using namespace pv::snapshots;
using Clock = std::chrono::steady_clock;

namespace {

// Seconds elapsed since the given point, on the steady clock.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Peak working set of the whole process since it started, in MiB. In Compare it therefore also
// covers the writing of both files and their 8 MiB write buffers.
double PeakMb() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return c.PeakWorkingSetSize / 1048576.0;
}

// Writes a placeholder header with a zero count, appends every record through a buffer, and then
// rewrites the header with the real count. With churn the period is 100 / churn * 3; churn 1 gives
// 300. Indices at 0 mod 300 are dropped, those at 1 get size + 1, and those at 2 gain an extra
// ".new" record, so each kind affects one record in 300.
bool WriteSnapshot(const std::wstring& path, uint32_t records, uint32_t churn, bool second) {
    pv::UniqueFile f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!f) return false;
    std::string buf = EncodeHeader({0, 0, u"BENCH"});
    uint32_t written = 0;
    auto flush = [&](bool force) {
        // Unforced calls write only once the buffer holds at least 8 MiB, keeping the number of
        // WriteFile calls low.
        if (!force && buf.size() < (8u << 20)) return true;
        DWORD n = 0;
        bool ok = WriteFile(f.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr) && n == buf.size();
        buf.clear();
        return ok;
    };
    for (uint32_t i = 0; i < records; ++i) {
        std::u16string p = u"C:\\Program Files\\Vendor " + std::u16string(1, u'A' + i % 26) + u"\\folder" +
                           std::u16string(1, u'0' + (i / 26) % 10) + u"\\file";
        // Digits go in lowest first, so i = 123 gives "file321" and i = 0 gives plain "file". The
        // reversed digits are still unique for each i.
        for (uint32_t v = i; v; v /= 10) p.push_back(static_cast<char16_t>(u'0' + v % 10));
        p += u".dat";
        uint64_t size = i * 7ull;
        // A removed record skips both the write and the count.
        if (second && churn && i % (100 / churn * 3) == 0) continue;                   // removed
        if (second && churn && i % (100 / churn * 3) == 1) size += 1;                   // changed
        AppendFileRecord(buf, p, size);
        ++written;
        if (second && churn && i % (100 / churn * 3) == 2) {                            // added
            AppendFileRecord(buf, p + u".new", 5);
            ++written;
        }
        if (!flush(false)) return false;
    }
    if (!flush(true)) return false;
    // The count goes into the header last, as the capture does.
    std::string head = EncodeHeader({written, 1, u"BENCH"});
    // Overwrites the placeholder at offset 0, so both headers must encode to the same length.
    SetFilePointer(f.get(), 0, nullptr, FILE_BEGIN);
    DWORD n = 0;
    return WriteFile(f.get(), head.data(), static_cast<DWORD>(head.size()), &n, nullptr) && n == head.size();
}

// Reads the whole file in chunks of at most 64 MiB, because ReadFile takes a DWORD length. A
// failed or empty read stops the loop and leaves the rest zero-filled.
std::string ReadAll(const std::wstring& path) {
    pv::UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size{};
    GetFileSizeEx(f.get(), &size);
    std::string s(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < s.size()) {
        DWORD n = 0;
        if (!ReadFile(f.get(), s.data() + done, static_cast<DWORD>(std::min<size_t>(s.size() - done, 1u << 26)), &n, nullptr) || !n) break;
        done += n;
    }
    return s;
}

// Times the file-based comparison, including opening both files, and then a hash join that also
// reads both files whole. It checks that both give the same counts and returns 0 only when the
// comparison succeeded and the counts agree.
int Compare(uint32_t records, uint32_t churn) {
    CreateDirectoryW(L"C:\\snapbench", nullptr);
    const std::wstring a = L"C:\\snapbench\\a.snapshot", b = L"C:\\snapbench\\b.snapshot";
    if (!WriteSnapshot(a, records, 0, false) || !WriteSnapshot(b, records, churn, true)) {
        std::printf("cannot write the snapshots\n");
        return 1;
    }
    auto t0 = Clock::now();
    FileSource x, y;
    if (!x.Open(a, kFileRecordSize) || !y.Open(b, kFileRecordSize)) return 1;
    CompareOptions o;
    CompareCounters c;
    std::vector<CompareEntry> entries;
    bool ok = pv::snapshots::Compare(x, y, o, c, entries);
    double ours = Seconds(t0), peak = PeakMb();

    // Baseline: both lists in memory, joined through a hash map of the second's paths.
    auto t1 = Clock::now();
    std::string fa = ReadAll(a), fb = ReadAll(b);
    // Record counts come from the file sizes, assuming a fixed-size header followed by fixed-size
    // records.
    size_t na = (fa.size() - kHeaderSize) / kFileRecordSize, nb = (fb.size() - kHeaderSize) / kFileRecordSize;
    std::unordered_map<std::string_view, size_t> map;
    map.reserve(nb);
    // The map is keyed on the first 520 bytes of each record of the second file, as views into fb.
    // fb must therefore outlive the map.
    for (size_t i = 0; i < nb; ++i) map.emplace(std::string_view(fb).substr(kHeaderSize + i * kFileRecordSize, 520), i);
    // Marks which records of the second file were matched. Those never marked are counted as added
    // afterwards.
    std::vector<uint8_t> seen(nb, 0);
    uint64_t bAdded = 0, bRemoved = 0, bChanged = 0;
    for (size_t i = 0; i < na; ++i) {
        auto rec = std::string_view(fa).substr(kHeaderSize + i * kFileRecordSize, kFileRecordSize);
        auto it = map.find(rec.substr(0, 520));
        // A record of the first file with no match in the second counts as removed.
        if (it == map.end()) { ++bRemoved; continue; }
        seen[it->second] = 1;
        auto other = std::string_view(fb).substr(kHeaderSize + it->second * kFileRecordSize, kFileRecordSize);
        if (ReadFileRecord(rec).size != ReadFileRecord(other).size) ++bChanged;
    }
    for (size_t i = 0; i < nb; ++i) bAdded += !seen[i];
    double base = Seconds(t1);
    std::printf("records: %u and %u, churn %u%%\n", x.Count(), y.Count(), churn);
    std::printf("comparison from the files: %.3f s, added %llu removed %llu changed %llu (%s)\n", ours,
                (unsigned long long)c.added, (unsigned long long)c.removed, (unsigned long long)c.changed, ok ? "ok" : "FAILED");
    std::printf("peak working set during the comparison: %.1f MB\n", peak);
    std::printf("baseline in-memory hash join: %.3f s, added %llu removed %llu changed %llu\n", base,
                (unsigned long long)bAdded, (unsigned long long)bRemoved, (unsigned long long)bChanged);
    std::printf("ratio comparison / baseline: %.2f\n", ours / base);
    // With the defaults (1,000,000 records, churn 1) both sides should report 3,334 added, 3,334
    // removed and 3,334 changed: indices 0 to 999,900 in steps of 300 give 3,334 for each
    // remainder.
    bool same = c.added == bAdded && c.removed == bRemoved && c.changed == bChanged;
    std::printf("results agree: %s\n", same ? "yes" : "NO");
    DeleteFileW(a.c_str());
    DeleteFileW(b.c_str());
    return ok && same ? 0 : 1;
}

// Counts non-directory items below a record, recursing into directories and skipping items flagged
// kUndeleteItemSkip. At depth 512 the loop does not run, so anything that deep adds nothing.
uint64_t CountTree(const UndeleteFileRecord* r, int depth) {
    uint64_t n = 0;
    for (uint32_t i = 0; i < r->itemCount && depth < 512; ++i) {
        const UndeleteDirItem& item = r->items[i];
        if (item.flags & kUndeleteItemSkip) continue;
        if (item.record->isDirectory) n += CountTree(item.record, depth + 1);
        else ++n;
    }
    return n;
}

// Counts files under a folder whose path ends in a backslash, skipping "." and "..". It does not
// descend into reparse-point directories, so junctions neither loop nor count a tree twice. A
// folder that cannot be opened gives 0.
uint64_t Walk(const std::wstring& folder) {
    uint64_t n = 0;
    WIN32_FIND_DATAW d;
    pv::UniqueFind h(FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return 0;
    do {
        if (d.cFileName[0] == L'.' && (!d.cFileName[1] || (d.cFileName[1] == L'.' && !d.cFileName[2]))) continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) n += Walk(folder + d.cFileName + L"\\");
        } else {
            ++n;
        }
    } while (FindNextFileW(h.get(), &d));
    return n;
}

// Loads undelete.dll from a fixed path and times the reader from creating the volume to freeing
// it. It then times a folder walk of walkRoot and returns 0 only if both find the same number of
// files.
int List(const std::wstring& drive, const std::wstring& walkRoot) {
    pv::UniqueModule dll(LoadLibraryW(L"C:\\pvbuild\\out\\Purvane\\undelete.dll"));
    auto entry = dll ? reinterpret_cast<UndeleteDLLEntryWFunction>(GetProcAddress(dll.get(), "UndeleteDLLEntryW")) : nullptr;
    if (!entry) return 1;
    const TUNDELETE_EXPORT_TABLE* t = entry();
    auto t0 = Clock::now();
    UndeleteVolume* v = t->NewVolume();
    // wchar_t is 16 bits on Windows, so the drive string is passed as char16_t without conversion.
    if (!t->OpenVolume(v, reinterpret_cast<const char16_t*>(drive.c_str()))) return 1;
    UndeleteSnapshot* s = t->NewSnapshot(v);
    const UndeleteFileRecord* root = nullptr;
    if (!t->UpdateSnapshot(s, kUndeleteLiveFiles, &root, nullptr, 0, nullptr)) return 1;
    uint64_t listed = CountTree(root, 0);
    t->FreeSnapshot(s);
    t->CloseVolume(v);
    t->FreeVolume(v);
    double ours = Seconds(t0);
    auto t1 = Clock::now();
    uint64_t walked = Walk(walkRoot);
    double base = Seconds(t1);
    std::printf("files listed through the volume reader: %llu in %.3f s\n", (unsigned long long)listed, ours);
    std::printf("files found by the folder walk: %llu in %.3f s\n", (unsigned long long)walked, base);
    std::printf("speed-up walk / reader: %.1fx\n", base / ours);
    return listed == walked ? 0 : 1;
}

// Builds a tree of one "sub d" folder per d, grouped twenty to a "folder d / 20" parent; file f
// holds f % 11 bytes. The defaults give 20 parents, 400 subfolders and 40,000 files. Three rounds
// then alternate a walk and a capture, and the best time of each is kept.
int Capture(uint32_t folders, uint32_t perFolder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + L"pv_bench_capture_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    const std::wstring tree = root + L"tree\\";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(tree.c_str(), nullptr);
    for (uint32_t d = 0; d < folders; ++d) {
        const std::wstring folder = tree + L"folder " + std::to_wstring(d / 20) + L"\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring sub = folder + L"sub " + std::to_wstring(d) + L"\\";
        CreateDirectoryW(sub.c_str(), nullptr);
        for (uint32_t f = 0; f < perFolder; ++f) {
            pv::UniqueFile h(CreateFileW((sub + L"file " + std::to_wstring(f) + L".dat").c_str(), GENERIC_WRITE, 0, nullptr,
                                         CREATE_ALWAYS, 0, nullptr));
            DWORD n = 0;
            if (h) WriteFile(h.get(), "0123456789", f % 11, &n, nullptr);
        }
    }
    const uint64_t total = static_cast<uint64_t>(folders) * perFolder;
    CaptureOptions o;
    // Only the synthesised tree is captured, and the registry is left out, so the figure covers
    // the file part alone.
    o.drives = {tree};
    o.alternative = true;
    o.registry = false;
    o.computerName = L"BENCH";
    double bestCapture = 1e9, bestWalk = 1e9;
    uint64_t walked = 0;
    CaptureResult r;
    for (int round = 0; round < 3; ++round) {
        auto t0 = Clock::now();
        walked = Walk(tree);
        bestWalk = std::min(bestWalk, Seconds(t0));
        auto t1 = Clock::now();
        // The result is overwritten each round, so the last capture is the one checked on return.
        r = CaptureSnapshot(root + L"bench", o);
        bestCapture = std::min(bestCapture, Seconds(t1));
    }
    std::printf("files in the tree: %llu\n", (unsigned long long)total);
    std::printf("bare walk (baseline): %llu files in %.3f s\n", (unsigned long long)walked, bestWalk);
    std::printf("capture of the file part: %u files, %u folders in %.3f s\n", r.files, r.folders, bestCapture);
    std::printf("ratio capture / walk: %.2fx (goal <= 1.3x)\n", bestCapture / bestWalk);
    // Clean up the tree.
    std::vector<std::wstring> files;
    // The capture's output lies next to the tree, under root.
    DeleteFileW((root + L"bench.snapshot").c_str());
    for (uint32_t d = 0; d < folders; ++d) {
        const std::wstring folder = tree + L"folder " + std::to_wstring(d / 20) + L"\\";
        const std::wstring sub = folder + L"sub " + std::to_wstring(d) + L"\\";
        for (uint32_t f = 0; f < perFolder; ++f) DeleteFileW((sub + L"file " + std::to_wstring(f) + L".dat").c_str());
        RemoveDirectoryW(sub.c_str());
        // A parent is not empty until its twentieth subfolder is gone, so only that call succeeds,
        // and earlier calls fail without effect.
        RemoveDirectoryW(folder.c_str());
    }
    RemoveDirectoryW(tree.c_str());
    RemoveDirectoryW(root.c_str());
    // Succeeds only if the snapshot was written and both the capture and the walk found every file
    // created.
    return r.written && r.files == total && walked == total ? 0 : 1;
}

}  // namespace

// The mode defaults to compare. The list mode needs both a drive and a walk root, and anything
// else prints the usage and returns 2.
int wmain(int argc, wchar_t** argv) {
    std::wstring mode = argc > 1 ? argv[1] : L"compare";
    if (mode == L"compare")
        return Compare(argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 1000000, argc > 3 ? std::wcstoul(argv[3], nullptr, 10) : 1);
    if (mode == L"list" && argc > 3) return List(argv[2], argv[3]);
    if (mode == L"capture")
        return Capture(argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 400, argc > 3 ? std::wcstoul(argv[3], nullptr, 10) : 100);
    std::printf("usage: bench_snapshots compare [RECORDS] [CHURN] | capture [FOLDERS] [FILES] | list DRIVE WALK_ROOT\n");
    return 2;
}
