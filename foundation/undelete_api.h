// The volume-reading library "undelete.dll": its one entry "UndeleteDLLEntryW" returns the table
// of functions below, in this order. This header fixes every record the library hands out; the
// library owns them, and they stay valid until the snapshot that made them is freed.
//
// Names in the records come from the volume as stored: any UTF-16 units, including unpaired
// surrogates, control characters, backslashes, slashes and colons. A caller that builds paths,
// shows names or writes them to files must treat them as untrusted text. Every name is given with
// its length in units and is also zero-terminated (a name may hold zeros of its own).
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define PV_UNDELETE_CALL __stdcall
#else
#define PV_UNDELETE_CALL
#endif

extern "C" {

struct UndeleteVolume;
struct UndeleteSnapshot;
struct UndeleteStreamReader;
struct UndeleteImportContext;

// Record flags.
constexpr uint32_t kUndeleteDeleted = 0x80000000u;        // the record's slot is marked free
constexpr uint32_t kUndeleteMostDataLost = 0x00000004u;   // a data stream's extents are unreadable
constexpr uint32_t kUndeletePartlyDamaged = 0x00000003u;  // an attribute was unreadable, or the record torn
// Directory item flags: the top bit marks an item a listing skips (the volume's own metadata).
constexpr uint32_t kUndeleteItemSkip = 0x80000000u;
// UpdateSnapshot flags.
constexpr uint32_t kUndeleteLiveFiles = 0x01;      // records in use (every caller sets it)
constexpr uint32_t kUndeleteDeletedFiles = 0x02;   // also records marked free that still hold a name
constexpr uint32_t kUndeleteClusterMap = 0x20;     // also fill the cluster map (the volume's bitmap)
// Progress callback kinds.
constexpr uint32_t kUndeleteProgress = 0;      // `progress` is the share done, 0 to 100
constexpr uint32_t kUndeleteReadError = 1;     // `message` says what could not be read
constexpr uint32_t kUndeleteDamaged = 2;       // a record is damaged; `message` names it
constexpr uint32_t kUndeleteQuestion = 3;      // reserved

struct UndeleteName {
    const char16_t* longName;   // the long name (POSIX or Win32 name space)
    const char16_t* shortName;  // the 8.3 name when the volume keeps one apart, else ""
    uint32_t longLength;
    uint32_t shortLength;
    uint64_t parentRecord;
};

struct UndeleteStream {
    const char16_t* name;  // "" for the main stream
    uint32_t nameLength;
    uint32_t streamFlags;  // 0x0001 compressed, 0x4000 encrypted, 0x8000 sparse, 0x10000 resident
    uint64_t size;
    uint64_t validSize;
    uint64_t allocatedSize;
    const void* internal;  // the library's own description of the stream's clusters
};

struct UndeleteFileRecord;

struct UndeleteDirItem {
    const char16_t* name;
    uint32_t nameLength;
    uint32_t flags;  // kUndeleteItemSkip
    const UndeleteFileRecord* record;
};

struct UndeleteFileRecord {
    uint32_t isDirectory;
    uint32_t attributes;  // Windows file attributes
    uint32_t flags;       // kUndeleteDeleted, kUndeleteMostDataLost, kUndeletePartlyDamaged
    uint32_t sequence;
    uint64_t recordNumber;
    uint64_t creationTime;  // FILETIME values (UTC)
    uint64_t lastWriteTime;
    uint64_t lastAccessTime;
    uint32_t nameCount;
    uint32_t streamCount;
    const UndeleteName* names;
    const UndeleteStream* streams;
    uint32_t itemCount;
    uint32_t reserved;
    const UndeleteDirItem* items;
};

struct UndeleteVolumeList {
    uint32_t count;
    const char16_t* const* roots;  // such as "C:\"
};

struct UndeleteClusterMap {
    uint64_t clusterCount;
    const uint8_t* bits;  // one bit per cluster, set when in use
};

// Nonzero stops the work that called it. `userData` is handed back as given: pointer-sized, so a
// caller's object can travel in it on 64-bit Windows too.
typedef int32_t(PV_UNDELETE_CALL* UndeleteProgressCallback)(uint32_t kind, const char16_t* message, uint32_t progress,
                                                             uintptr_t userData);

struct TUNDELETE_EXPORT_TABLE {
    UndeleteVolumeList*(PV_UNDELETE_CALL* ListVolumes)();
    void(PV_UNDELETE_CALL* FreeVolumeList)(UndeleteVolumeList* list);
    UndeleteVolume*(PV_UNDELETE_CALL* NewVolume)();
    int32_t(PV_UNDELETE_CALL* OpenVolume)(UndeleteVolume* volume, const char16_t* root);
    uint32_t(PV_UNDELETE_CALL* GetVolumeClusterSize)(UndeleteVolume* volume);
    void(PV_UNDELETE_CALL* CloseVolume)(UndeleteVolume* volume);
    void(PV_UNDELETE_CALL* FreeVolume)(UndeleteVolume* volume);
    void*(PV_UNDELETE_CALL* GetDriveIcon)(const char16_t* root, int32_t large);  // an HICON the caller destroys
    uint32_t(PV_UNDELETE_CALL* GetVolumeName)(const char16_t* root, char16_t* buffer, uint32_t capacity);
    UndeleteSnapshot*(PV_UNDELETE_CALL* NewSnapshot)(UndeleteVolume* volume);
    int32_t(PV_UNDELETE_CALL* UpdateSnapshot)(UndeleteSnapshot* snapshot, uint32_t flags, const UndeleteFileRecord** root,
                                              UndeleteProgressCallback progress, uintptr_t userData,
                                              const UndeleteClusterMap** clusterMap);
    void(PV_UNDELETE_CALL* FreeSnapshot)(UndeleteSnapshot* snapshot);
    UndeleteStreamReader*(PV_UNDELETE_CALL* NewStreamReader)(UndeleteVolume* volume, const UndeleteStream* stream);
    // The next `count` clusters of the stream into `buffer` (count * cluster size bytes); zeros
    // past its end. False once nothing is left, or when a read fails.
    int32_t(PV_UNDELETE_CALL* ReadStreamClusters)(UndeleteStreamReader* reader, void* buffer, uint32_t count);
    void(PV_UNDELETE_CALL* FreeStreamReader)(UndeleteStreamReader* reader);
    // For the system's raw import of encrypted files: the callback hands out the stream's bytes.
    UndeleteImportContext*(PV_UNDELETE_CALL* NewImportContext)(UndeleteStreamReader* reader, uint64_t size);
    uint32_t(PV_UNDELETE_CALL* EncryptedFileImportCallback)(uint8_t* data, void* context, unsigned long* length);
    void(PV_UNDELETE_CALL* FreeImportContext)(UndeleteImportContext* context);
    int64_t(PV_UNDELETE_CALL* GetFirstCluster)(const UndeleteStream* stream);  // -1 when it has none
    const char16_t*(PV_UNDELETE_CALL* GetError)();                              // the calling thread's last error
    uint32_t(PV_UNDELETE_CALL* GetSysError)();                                  // and its system error code
    void(PV_UNDELETE_CALL* FreeClusterMap)(const UndeleteClusterMap* map);
    int32_t(PV_UNDELETE_CALL* ReadVolumeClusters)(UndeleteVolume* volume, uint64_t first, uint32_t count, void* buffer);
};

typedef const TUNDELETE_EXPORT_TABLE*(PV_UNDELETE_CALL* UndeleteDLLEntryWFunction)();

}  // extern "C"
