// The volume-reading library as the snapshot capture loads it: through its entry and table, on a
// drive letter that the test bed maps to an NTFS image. DISABLED_ by default; the script
// snapshots/tests/undelete_list.sh runs it with the drive, the arguments and the output named
// in the environment, and holds what it writes against sleuthkit.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/tests/escaped_utf8.h"

#include "foundation/handles.h"
#include "foundation/undelete_api.h"

namespace {

// Returns an empty string when the variable is unset, because the call gives 0. It also returns
// empty when the value does not fit: for a 2000-character value the call returns the 2001 wchar_t
// it would need, which fails the n < 1024 test.
std::wstring Env(const wchar_t* name) {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::string Utf8(const char16_t* s, uint32_t n) { return pvtest::EscapedUtf8(s, n); }

// Writes one tab-separated line per item that is not marked kUndeleteItemSkip. The columns are:
// path, record number, D for deleted or -, size of the unnamed stream (0 for directories), the
// three times as raw numbers, and the named streams as name=size joined by |. Recursion stops past
// depth 512.
void Walk(const UndeleteFileRecord* folder, const std::string& path, FILE* out, int depth) {
    if (depth > 512) return;
    for (uint32_t i = 0; i < folder->itemCount; ++i) {
        const UndeleteDirItem& item = folder->items[i];
        if (item.flags & kUndeleteItemSkip) continue;
        const UndeleteFileRecord* r = item.record;
        std::string p = path + "/" + Utf8(item.name, item.nameLength);
        uint64_t size = 0;
        std::string streams;
        for (uint32_t s = 0; s < r->streamCount; ++s) {
            const UndeleteStream& st = r->streams[s];
            // An empty stream name marks the unnamed stream, whose size counts as the file's size;
            // every named stream goes to the last column instead.
            if (st.nameLength == 0) size = st.size;
            else streams += (streams.empty() ? "" : "|") + Utf8(st.name, st.nameLength) + "=" + std::to_string(st.size);
        }
        std::fprintf(out, "%s\t%llu\t%s\t%llu\t%llu\t%llu\t%llu\t%s\n", p.c_str(), (unsigned long long)r->recordNumber,
                     (r->flags & kUndeleteDeleted) ? "D" : "-", (unsigned long long)(r->isDirectory ? 0 : size),
                     (unsigned long long)r->creationTime, (unsigned long long)r->lastWriteTime,
                     (unsigned long long)r->lastAccessTime, streams.c_str());
        // Deleted directories are listed but never entered.
        if (r->isDirectory && !(r->flags & kUndeleteDeleted)) Walk(r, p, out, depth + 1);
    }
}

// Depth-first search by record number. A skipped item can still be returned as the match, but its
// subtree is never searched.
const UndeleteFileRecord* FindRecord(const UndeleteFileRecord* folder, uint64_t number, int depth) {
    if (depth > 512) return nullptr;
    for (uint32_t i = 0; i < folder->itemCount; ++i) {
        const UndeleteFileRecord* r = folder->items[i].record;
        if (r->recordNumber == number) return r;
        if (r->isDirectory && !(folder->items[i].flags & kUndeleteItemSkip))
            if (auto* f = FindRecord(r, number, depth + 1)) return f;
    }
    return nullptr;
}

// Progress callback handed to UpdateSnapshot: it returns 0 for kind 0 and -1 for every other kind.
int32_t PV_UNDELETE_CALL Progress(uint32_t kind, const char16_t*, uint32_t, uintptr_t) { return kind == 0 ? 0 : -1; }

}  // namespace

TEST(VolumeReader, DISABLED_ListOrReadTheMappedVolume) {
    const std::wstring root = Env(L"PV_UNDELETE_ROOT"), args = Env(L"PV_UNDELETE_ARGS"), outPath = Env(L"PV_UNDELETE_OUT");
    ASSERT_FALSE(root.empty());
    pv::UniqueModule dll(LoadLibraryW(L"C:\\pvbuild\\out\\Purvane\\undelete.dll"));
    ASSERT_TRUE(dll);
    auto entry = reinterpret_cast<UndeleteDLLEntryWFunction>(GetProcAddress(dll.get(), "UndeleteDLLEntryW"));
    ASSERT_TRUE(entry);
    const TUNDELETE_EXPORT_TABLE* t = entry();
    UndeleteVolume* volume = t->NewVolume();
    ASSERT_TRUE(t->OpenVolume(volume, reinterpret_cast<const char16_t*>(root.c_str())))
        << "system error " << t->GetSysError();
    EXPECT_EQ(t->GetVolumeClusterSize(volume), 4096u);
    UndeleteSnapshot* snapshot = t->NewSnapshot(volume);
    ASSERT_TRUE(snapshot);
    // Reading also asks for deleted records, since the record to read may be a deleted one; both
    // flags add the cluster map to the request.
    const bool deleted = args.find(L"--deleted") != std::wstring::npos || args.find(L"--read") != std::wstring::npos;
    const UndeleteFileRecord* top = nullptr;
    const UndeleteClusterMap* map = nullptr;
    ASSERT_TRUE(t->UpdateSnapshot(snapshot, kUndeleteLiveFiles | (deleted ? kUndeleteDeletedFiles | kUndeleteClusterMap : 0),
                                  &top, Progress, 0, deleted ? &map : nullptr));
    ASSERT_TRUE(top);
    // Binary mode, so stream bytes and the listing's \n reach the file untranslated.
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    ASSERT_TRUE(out);
    if (args.rfind(L"--read ", 0) == 0) {
        // "--read RECORD [STREAM]": the stream's clusters through a stream reader, cut to its size.
        std::wstring rest = args.substr(7);
        size_t space = rest.find(L' ');
        // Example: "--read 1234 Zone" gives rest "1234 Zone", number 1234 and stream "Zone"; with
        // no space the stream name is empty and matches the unnamed stream.
        uint64_t number = std::wcstoull(rest.substr(0, space).c_str(), nullptr, 10);
        std::wstring stream = space == std::wstring::npos ? L"" : rest.substr(space + 1);
        const UndeleteFileRecord* r = FindRecord(top, number, 0);
        ASSERT_TRUE(r) << "record " << number;
        const UndeleteStream* st = nullptr;
        for (uint32_t s = 0; s < r->streamCount; ++s)
            if (std::wstring(r->streams[s].name, r->streams[s].name + r->streams[s].nameLength) == stream) st = &r->streams[s];
        ASSERT_TRUE(st);
        UndeleteStreamReader* reader = t->NewStreamReader(volume, st);
        ASSERT_TRUE(reader);
        // Sixteen clusters of the 4096 bytes checked above, so 65536 bytes per read.
        std::vector<uint8_t> buf(16 * 4096);
        uint64_t left = st->size;
        while (left > 0 && t->ReadStreamClusters(reader, buf.data(), 16)) {
            // Each write is cut to what remains: a 100000-byte stream is written as 65536 and then
            // 34464 bytes.
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
            std::fwrite(buf.data(), 1, n, out);
            left -= n;
        }
        // A failed read ends the loop early and leaves left above zero.
        EXPECT_EQ(left, 0u);
        t->FreeStreamReader(reader);
    } else {
        Walk(top, "", out, 0);
    }
    std::fclose(out);
    if (map) {
        EXPECT_GT(map->clusterCount, 0u);
        EXPECT_TRUE(map->bits[0] & 1) << "the boot sector's cluster is in use";
        t->FreeClusterMap(map);
    }
    // Released in reverse order of creation.
    t->FreeSnapshot(snapshot);
    t->CloseVolume(volume);
    t->FreeVolume(volume);
}
