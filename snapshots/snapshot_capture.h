// Taking a snapshot: the file records of drives and the registry value records, each file
// written as a stream of records (never the whole snapshot in memory) with its counts put into
// the header at the end.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace pv::snapshots {

struct CaptureOptions {
    std::vector<std::wstring> drives;      // roots such as "C:\"
    std::vector<std::wstring> exclusions;  // upper-cased, trimmed folder texts
    bool alternative = false;              // walk folders instead of reading the volume
    std::wstring libraryPath;              // undelete.dll; the walk is taken when it cannot be loaded
    std::wstring computerName;
    bool registry = true;  // false: only N.snapshot is written
    const std::atomic<bool>* stop = nullptr;
    std::function<void(const std::wstring&)> status;
};

struct CaptureResult {
    bool written = false;      // false: stopped before a fast listing, or a file could not be written
    bool stopped = false;
    bool usedVolumeReader = false;
    uint32_t files = 0, folders = 0, registryValues = 0, registryKeys = 0;
};

// Writes N.snapshot, N.reg1 and N.reg2 for the path without extension `base`.
CaptureResult CaptureSnapshot(const std::wstring& base, const CaptureOptions& options);

// The file records of one drive into `records` (appended); used by the capture and the benchmark.
struct FileCapture {
    std::string* out = nullptr;
    uint32_t files = 0, folders = 0;
    std::function<bool()> flush;  // called after each folder, so that records go to disk as they come
};
bool WalkFolder(const std::wstring& folder, const CaptureOptions& options, FileCapture& capture, int depth = 0);

// The value records of a registry key and its subkeys (text relative to the root), appended.
struct RegistryCapture {
    std::string* out = nullptr;
    uint32_t values = 0, keys = 0;
    uint32_t skippedTooLong = 0;  // texts whose ANSI bytes would not fit the field
    std::function<bool()> flush;  // called after each key, so that records go to disk as they come
};
void CaptureRegistryKey(HKEY root, const std::wstring& key, const CaptureOptions& options, RegistryCapture& capture,
                        int depth = 0);

}  // namespace pv::snapshots
