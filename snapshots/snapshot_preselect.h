// Which added entries of two snapshots the protocol wizard offers checked. Everything the
// installation added is listed; what a running system writes by itself in the meantime (its
// temporary and prefetch files, logs and caches, the registry's hardware and device branches,
// the shell's recently-used lists and window state, Wine's own settings, the hive files) is
// listed unchecked, because undoing it later with the program damages the machine: deleting the
// display device values Wine writes on the first window of a fresh system leaves every later
// program without a visible window. The person can still check such an entry by hand.
//
// Pure: the path in, the decision and its reason out; the folders the rules depend on are passed in.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pv::snapshots {

// Why an entry is left unchecked; None: it is checked.
enum class NoiseKind {
    None,
    TempFolder,         // a temporary folder
    WindowsInternals,   // the Windows folder's own working data (prefetch, servicing, caches)
    SystemLog,          // a log file the system keeps
    Cache,              // a cache of the shell, the browser engine or the crash reporting
    HiveFiles,          // the registry's own files (hives and their transaction logs)
    VolumeInternals,    // the drive's own files (recycle bin, paging file, restore points)
    HardwareRegistry,   // HKEY_LOCAL_MACHINE\HARDWARE, rebuilt at every start
    DeviceRegistry,     // device, display and network registrations of the current control set
    ShellState,         // recently-used lists, shell folders, window state
    SystemBookkeeping,  // compatibility, tracing, certificate and update bookkeeping
    WineBookkeeping,    // Wine's own settings
};

struct Preselection {
    bool checked = true;
    NoiseKind kind = NoiseKind::None;
    std::u16string_view rule;  // the part of the path that decided it (upper case); empty when checked
};

// The folders the rules of files depend on, in any case, with or without a trailing backslash;
// empty ones are ignored.
struct PreselectFolders {
    std::u16string windows;                 // e.g. C:\Windows
    std::vector<std::u16string> temporary;  // the system's and the user's temporary folders
};

// The decision for one added entry: a file path ("C:\...") or a registry path
// ("HKEY_LOCAL_MACHINE\..." / "HKEY_USERS\..." + key + "\" + value name).
Preselection Preselect(std::u16string_view path, const PreselectFolders& folders);

// The kind in a few English words, for debug lines and test messages.
const char* NoiseKindName(NoiseKind kind);

}  // namespace pv::snapshots
