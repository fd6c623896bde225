// "undelete.dll": reads an NTFS volume's file table directly through the volume parser and hands
// out its records in the layout of foundation/undelete_api.h.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/ntfs_parse.h"
#include "foundation/undelete_api.h"
#include "foundation/undelete_records.h"

namespace {

using pv::ntfs::Record;
using pv::ntfs::Stream;

// Kept per thread, so each calling thread reads through GetError and GetSysError the text and
// system code of its own last failure; a successful call leaves them unchanged.
thread_local std::u16string g_error;
thread_local DWORD g_sysError = 0;

void SetError(std::u16string text, DWORD sys = 0) {
    g_error = std::move(text);
    g_sysError = sys;
}

}  // namespace

// One opened volume: the raw device handle, the NTFS parser that reads through Read, and the
// sector size Read aligns to. open is true only between a successful OpenVolume and CloseVolume.
struct UndeleteVolume {
    pv::UniqueFile file;
    pv::ntfs::Volume volume;
    // Stays 512 until OpenVolume replaces it with the boot sector's bytes per sector, so the
    // parser's first reads during Volume::Open use this value.
    uint32_t sectorSize = 512;
    bool open = false;

    // Reads on a volume handle must start and end on sector bounds.
    bool Read(uint64_t offset, uint8_t* out, size_t size) {
        // Widens the request to whole sectors. With 512-byte sectors, offset 1000 and size 100
        // give first 512 and last 1536, so 1024 bytes go into a bounce buffer and its bytes 488 to
        // 587 are copied out.
        uint64_t first = offset - offset % sectorSize;
        uint64_t end = offset + size;
        uint64_t last = (end + sectorSize - 1) / sectorSize * sectorSize;
        bool aligned = first == offset && last == end;
        std::vector<uint8_t> bounce;
        uint8_t* target = out;
        if (!aligned) {
            bounce.resize(static_cast<size_t>(last - first));
            target = bounce.data();
        }
        uint64_t done = 0, total = last - first;
        while (done < total) {
            LARGE_INTEGER at;
            at.QuadPart = static_cast<LONGLONG>(first + done);
            if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return false;
            // Reads at most 64 MiB per call so the count fits a DWORD; a short read counts as a
            // failure.
            DWORD want = static_cast<DWORD>(std::min<uint64_t>(total - done, 64u << 20)), got = 0;
            if (!ReadFile(file.get(), target + done, want, &got, nullptr) || got != want) {
                SetError(u"The volume cannot be read.", GetLastError());
                return false;
            }
            done += got;
        }
        if (!aligned) std::memcpy(out, bounce.data() + (offset - first), size);
        return true;
    }
};

// Borrows the volume. built owns the records whose root UpdateSnapshot hands out, so that root
// stays valid only until the next UpdateSnapshot or FreeSnapshot.
struct UndeleteSnapshot {
    UndeleteVolume* volume = nullptr;
    pv::ntfs::SnapshotRecords built;  // the parser's kept records in the interface's layout
};

// stream points into the parser's records, next is the index of the next cluster to read, and
// clusters is the stream's size rounded up to whole clusters.
struct UndeleteStreamReader {
    UndeleteVolume* volume = nullptr;
    const Stream* stream = nullptr;
    uint64_t next = 0;
    uint64_t clusters = 0;
};

// left is the number of bytes still to hand out, buffer holds the last cluster read, and at is the
// position of the next byte in it.
struct UndeleteImportContext {
    UndeleteStreamReader* reader = nullptr;
    uint64_t left = 0;
    std::vector<uint8_t> buffer;
    size_t at = 0;
};

namespace {

// Lists fixed and removable drives as three-character roots such as C:\. The strings live in
// thread-local storage that the next call on the same thread replaces, and FreeVolumeList frees
// only the list, so roots must be used or copied before then.
UndeleteVolumeList* WINAPI ListVolumes() {
    auto* list = new UndeleteVolumeList{};
    static thread_local std::vector<std::u16string> roots;
    static thread_local std::vector<const char16_t*> pointers;
    roots.clear();
    pointers.clear();
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit i of the mask stands for drive letter A plus i; a mask of 0x4 yields only C.
        if (!(mask & (1u << i))) continue;
        wchar_t root[4] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
        UINT type = GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        roots.push_back(std::u16string(root, root + 3));
    }
    for (auto& r : roots) pointers.push_back(r.c_str());
    list->count = static_cast<uint32_t>(pointers.size());
    list->roots = pointers.data();
    return list;
}

void WINAPI FreeVolumeList(UndeleteVolumeList* list) { delete list; }

UndeleteVolume* WINAPI NewVolume() { return new UndeleteVolume; }

int32_t WINAPI OpenVolume(UndeleteVolume* v, const char16_t* root) {
    if (!v || !root || !root[0] || root[1] != u':') {
        SetError(u"No drive root was given.");
        return 0;
    }
    std::wstring device = L"\\\\.\\";
    device += static_cast<wchar_t>(root[0]);
    device += L':';
    // Sharing read, write and delete lets the volume be opened while the system and other programs
    // keep using it.
    v->file.reset(CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!v->file) {
        SetError(u"The volume cannot be opened.", GetLastError());
        return 0;
    }
    std::u16string error;
    UndeleteVolume* self = v;
    // The parser reads through a lambda that holds this UndeleteVolume's address, so the object
    // from NewVolume must not be freed while its parser is in use.
    if (!v->volume.Open([self](uint64_t offset, uint8_t* out, size_t size) { return self->Read(offset, out, size); },
                        error)) {
        SetError(error);
        // On a parser failure the device handle is closed again and open stays false.
        v->file.reset();
        return 0;
    }
    v->sectorSize = v->volume.Boot().bytesPerSector;
    v->open = true;
    return 1;
}

uint32_t WINAPI GetVolumeClusterSize(UndeleteVolume* v) { return v && v->open ? v->volume.Boot().clusterSize : 0; }

// Closes only the device handle; the parser object is kept until FreeVolume, and the calls that
// check open refuse the volume from now on.
void WINAPI CloseVolume(UndeleteVolume* v) {
    if (!v) return;
    v->file.reset();
    v->open = false;
}

void WINAPI FreeVolume(UndeleteVolume* v) { delete v; }

// Returns the shell's small or large icon for the root, or null; the caller owns the icon handle.
void* WINAPI GetDriveIcon(const char16_t* root, int32_t large) {
    if (!root) return nullptr;
    SHFILEINFOW info{};
    std::wstring r(reinterpret_cast<const wchar_t*>(root));
    if (!SHGetFileInfoW(r.c_str(), 0, &info, sizeof info, SHGFI_ICON | (large ? SHGFI_LARGEICON : SHGFI_SMALLICON)))
        return nullptr;
    return info.hIcon;
}

uint32_t WINAPI GetVolumeName(const char16_t* root, char16_t* buffer, uint32_t capacity) {
    if (!root || !buffer || capacity == 0) return 0;
    wchar_t label[MAX_PATH + 1] = {};
    std::wstring r(reinterpret_cast<const wchar_t*>(root));
    if (!GetVolumeInformationW(r.c_str(), label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
        SetError(u"The volume's name cannot be read.", GetLastError());
        buffer[0] = 0;
        return 0;
    }
    // Copies at most capacity minus one characters and always ends with a zero. With capacity 4
    // and label DATA01, the buffer gets DAT and 3 is returned.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(wcslen(label), capacity - 1));
    for (uint32_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(label[i]);
    buffer[n] = 0;
    return n;
}

UndeleteSnapshot* WINAPI NewSnapshot(UndeleteVolume* v) {
    if (!v || !v->open) {
        SetError(u"The volume is not open.");
        return nullptr;
    }
    auto* s = new UndeleteSnapshot;
    s->volume = v;
    return s;
}

int32_t WINAPI UpdateSnapshot(UndeleteSnapshot* s, uint32_t flags, const UndeleteFileRecord** root,
                              UndeleteProgressCallback progress, uintptr_t userData, const UndeleteClusterMap** map) {
    // Both outputs are cleared first, so on any failure both are null.
    if (root) *root = nullptr;
    if (map) *map = nullptr;
    if (!s || !s->volume || !s->volume->open) {
        SetError(u"The volume is not open.");
        return 0;
    }
    pv::ntfs::Volume& vol = s->volume->volume;
    std::u16string error;
    auto report = [&](uint32_t percent) { return progress && progress(kUndeleteProgress, u"", percent, userData) != 0; };
    // The previous records are dropped before loading, so a root from an earlier call is no longer
    // valid.
    s->built = {};
    // Deleted files are loaded only when kUndeleteDeletedFiles is set. report forwards the
    // parser's percentages to the caller's progress and returns true when the callback answers
    // nonzero.
    if (!vol.Load((flags & kUndeleteDeletedFiles) != 0, report, error)) {
        SetError(error);
        // A load that ends with the text Stopped. is not passed to progress as a read error; the
        // text stays available through GetError.
        if (progress && error != u"Stopped.") progress(kUndeleteReadError, error.c_str(), 0, userData);
        return 0;
    }
    pv::ntfs::BuildSnapshotRecords(vol, s->built);
    if (root) *root = s->built.root;
    if (map && (flags & kUndeleteClusterMap)) {
        // Record 6 of the NTFS file table is $Bitmap, whose unnamed data stream holds one bit per
        // cluster; the map is built only when kUndeleteClusterMap is set.
        const Record* bitmap = vol.Find(6);
        const Stream* data = nullptr;
        if (bitmap)
            for (const auto& st : bitmap->streams)
                if (st.name.empty()) data = &st;
        // Bitmaps of 4 GiB or more are skipped because the cluster count goes to ReadStream as 32
        // bits. The buffer is whole clusters, so a 10000-byte bitmap with 4096-byte clusters reads
        // 3 clusters into 12288 bytes.
        if (data && data->size < (1ull << 32)) {
            uint32_t cs = vol.Boot().clusterSize;
            uint64_t clusters = (data->size + cs - 1) / cs;
            auto* m = new UndeleteClusterMap{};
            auto* bits = new uint8_t[clusters * cs];
            if (vol.ReadStream(*data, 0, static_cast<uint32_t>(clusters), bits)) {
                // Limited to the volume's cluster count, since the bitmap's last bytes may hold
                // more bits than the volume has clusters. The caller owns the map and returns it
                // through FreeClusterMap.
                m->clusterCount = std::min<uint64_t>(vol.Boot().ClusterCount(), data->size * 8);
                m->bits = bits;
                *map = m;
            } else {
                delete[] bits;
                delete m;
            }
        }
    }
    return 1;
}

void WINAPI FreeSnapshot(UndeleteSnapshot* s) { delete s; }

// stream->internal must be the parser's Stream pointer; the reader borrows both it and the volume.
// Its cluster count rounds up, so 5000 bytes at 4096-byte clusters give 2.
UndeleteStreamReader* WINAPI NewStreamReader(UndeleteVolume* v, const UndeleteStream* stream) {
    if (!v || !v->open || !stream || !stream->internal) {
        SetError(u"No stream was given.");
        return nullptr;
    }
    auto* r = new UndeleteStreamReader;
    r->volume = v;
    r->stream = static_cast<const Stream*>(stream->internal);
    uint32_t cs = v->volume.Boot().clusterSize;
    r->clusters = (r->stream->size + cs - 1) / cs;
    return r;
}

int32_t WINAPI ReadStreamClusters(UndeleteStreamReader* r, void* buffer, uint32_t count) {
    // Returns 0 once every cluster of the stream has been read. Otherwise it reads count clusters
    // from next into buffer, which must hold count times the cluster size, and advances next.
    if (!r || !buffer || count == 0 || r->next >= r->clusters) return 0;
    if (!r->volume->volume.ReadStream(*r->stream, r->next, count, static_cast<uint8_t*>(buffer))) {
        SetError(u"The stream's clusters cannot be read.");
        return 0;
    }
    r->next += count;
    return 1;
}

void WINAPI FreeStreamReader(UndeleteStreamReader* r) { delete r; }

UndeleteImportContext* WINAPI NewImportContext(UndeleteStreamReader* reader, uint64_t size) {
    if (!reader) return nullptr;
    auto* c = new UndeleteImportContext;
    c->reader = reader;
    c->left = size;
    return c;
}

// Matches the import callback that WriteEncryptedFileRaw calls repeatedly. Each call fills up to
// *length bytes from the stream, one cluster at a time, and sets *length to what was given, which
// is 0 once left reaches 0. With 4096-byte clusters, left 5000 and length 8192, cluster 0 gives
// 4096 bytes and cluster 1 gives 904.
uint32_t WINAPI EncryptedFileImportCallback(uint8_t* data, void* context, unsigned long* length) {
    auto* c = static_cast<UndeleteImportContext*>(context);
    if (!c || !length) return ERROR_INVALID_PARAMETER;
    unsigned long given = 0;
    const uint32_t cs = c->reader->volume->volume.Boot().clusterSize;
    while (given < *length && c->left > 0) {
        // A new cluster is read only when the buffer is used up; the first call finds it empty.
        if (c->at >= c->buffer.size()) {
            c->buffer.assign(cs, 0);
            c->at = 0;
            if (!ReadStreamClusters(c->reader, c->buffer.data(), 1)) return ERROR_READ_FAULT;
        }
        size_t n = static_cast<size_t>(std::min<uint64_t>({c->buffer.size() - c->at, *length - given, c->left}));
        std::memcpy(data + given, c->buffer.data() + c->at, n);
        c->at += n;
        given += static_cast<unsigned long>(n);
        c->left -= n;
    }
    *length = given;
    return ERROR_SUCCESS;
}

void WINAPI FreeImportContext(UndeleteImportContext* c) { delete c; }

// Returns the cluster of the first run whose cluster number is zero or more, or -1 when there is
// no such run or no stream.
int64_t WINAPI GetFirstCluster(const UndeleteStream* stream) {
    if (!stream || !stream->internal) return -1;
    for (const auto& run : static_cast<const Stream*>(stream->internal)->runs)
        if (run.cluster >= 0) return run.cluster;
    return -1;
}

// The text stays valid until the next failure on the same thread.
const char16_t* WINAPI GetError() { return g_error.c_str(); }
uint32_t WINAPI GetSysError() { return g_sysError; }

void WINAPI FreeClusterMap(const UndeleteClusterMap* map) {
    if (!map) return;
    delete[] map->bits;
    delete map;
}

int32_t WINAPI ReadVolumeClusters(UndeleteVolume* v, uint64_t first, uint32_t count, void* buffer) {
    if (!v || !v->open || !buffer) return 0;
    return v->volume.ReadClusters(first, count, static_cast<uint8_t*>(buffer)) ? 1 : 0;
}

// Filled by position, so this order must match the fields of TUNDELETE_EXPORT_TABLE.
const TUNDELETE_EXPORT_TABLE kTable = {
    ListVolumes, FreeVolumeList, NewVolume, OpenVolume, GetVolumeClusterSize, CloseVolume, FreeVolume,
    GetDriveIcon, GetVolumeName, NewSnapshot, UpdateSnapshot, FreeSnapshot, NewStreamReader, ReadStreamClusters,
    FreeStreamReader, NewImportContext, EncryptedFileImportCallback, FreeImportContext, GetFirstCluster, GetError,
    GetSysError, FreeClusterMap, ReadVolumeClusters,
};

}  // namespace

// The only exported function: callers reach every other entry point through this table.
extern "C" __declspec(dllexport) const TUNDELETE_EXPORT_TABLE* WINAPI UndeleteDLLEntryW() { return &kTable; }
