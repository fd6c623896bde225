// The logger's watch lists and its process-tree rules: which new process is watched, to which
// root setup it belongs and where its raw log goes; which registry changes are recorded. Pure:
// the caller makes folders, sends the driver's commands and writes the undo records.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::watch {

struct WATCHLIST_ENTRY {
    uint32_t PID = 0;
    uint32_t ParentPID = 0;
    uint32_t OriginalSetupPID = 0;
    uint32_t StartTime = 0;  // tick count when the entry was made
    bool is_msi = false;
    bool SignalReceived_SetupIsDone = false;  // finished, waiting for evaluation
    bool ended = false;                       // a root whose process has ended; kept until evaluated
    std::u16string ProcessName;               // at most 255 units
    std::u16string FolderName;                // the raw log folder
    bool IsRoot() const { return PID == OriginalSetupPID; }
};

class TPIDWatchList {
public:
    void Clear() { entries_.clear(); }
    // None when the id is listed already. folder = logFolder\PID, or rawLogsFolder\PID without
    // one. The caller empties and creates the folder.
    WATCHLIST_ENTRY* StartWatch_NormalProcess(uint32_t pid, uint32_t parentPid, std::u16string_view logFolder,
                                              std::u16string_view processName, uint32_t originalSetupPid,
                                              uint32_t now, std::u16string_view rawLogsFolder);
    // An installer or service process: folder exactly as given (empty: none).
    WATCHLIST_ENTRY* StartWatch_MsiExec(uint32_t pid, uint32_t parentPid, std::u16string_view logFolder,
                                        std::u16string_view processName, uint32_t originalSetupPid, uint32_t now);
    void StopWatch(uint32_t pid);
    WATCHLIST_ENTRY* FindPID(uint32_t pid);
    const WATCHLIST_ENTRY* FindPID(uint32_t pid) const;
    WATCHLIST_ENTRY* FindFirstTerminated();
    WATCHLIST_ENTRY& Add_Reboot_Auswertung(uint32_t pid, uint32_t startTime, std::u16string_view rawLogsFolder);
    const std::vector<WATCHLIST_ENTRY>& Entries() const { return entries_; }
    std::vector<WATCHLIST_ENTRY>& Entries() { return entries_; }
    bool Empty() const { return entries_.empty(); }

private:
    WATCHLIST_ENTRY* Append(uint32_t pid, uint32_t parentPid, std::u16string folder, std::u16string_view processName,
                            uint32_t originalSetupPid, uint32_t now, bool isMsi);
    std::vector<WATCHLIST_ENTRY> entries_;
};

// A process to attach besides the new one (installer and service processes, rules 4 and 5, and
// the installer processes known when a root starts): the caller creates the folder and sends
// the watch command.
struct Attach {
    uint32_t pid = 0, parentPid = 0, originalSetupPid = 0;
    std::u16string folder;
    bool operator==(const Attach&) const = default;
};

struct Decision {
    bool watch = false;
    bool root = false;  // rule 1: the setup itself
    uint32_t originalSetupPid = 0;
    std::u16string folder;  // the new entry's raw log folder (empty folder: caller empties and creates it)
    std::vector<Attach> attach;
    const char* rule = "";  // for the debug line
};

// The process names never attached, as the options file or the built-in list gives them.
std::vector<std::u16string> BuiltInNeverAttach();
// The upper-cased image path contains "\" + a listed name (upper-cased), or "\SONGLOFT.EXE".
bool IsNeverAttached(std::u16string_view imagePath, const std::vector<std::u16string>& names);
// The upper-cased kernel key path contains one of the ignored registry paths.
bool IsIgnoredRegistryPath(std::u16string_view kernelKeyPath);

struct RegistryTarget {
    std::u16string root;  // "HKEY_LOCAL_MACHINE", "HKEY_USERS" or "HKEY_CLASSES_ROOT"
    std::u16string key;   // below it, in its own case, without a leading backslash
    bool operator==(const RegistryTarget&) const = default;
};
// "\REGISTRY\MACHINE\..." and the like; nullopt for any other form.
std::optional<RegistryTarget> TranslateKernelKeyPath(std::u16string_view kernelKeyPath);

// The logger's shared state. Not locked: the caller serialises access.
class TWatchState {
public:
    std::u16string rawLogsFolder;
    std::vector<std::u16string> neverAttach = BuiltInNeverAttach();
    std::u16string setupPath;      // full path of the setup
    std::u16string setupFileName;  // upper-cased file name of setupPath
    uint32_t setupPid = 0;
    bool SetupStarted = false;
    uint64_t registryAccesses = 0;
    uint32_t restartPid = 0, restartStartTime = 0;
    TPIDWatchList main, msiexec;

    void SetSetupPath(std::u16string_view path);
    // A process the driver reports as created. parentImage is asked only when needed.
    Decision OnProcessCreated(uint32_t pid, uint32_t parentPid, std::u16string_view image,
                              const std::function<std::u16string()>& parentImage, uint32_t now);
    // A process the driver reports as ended. A root is kept (marked ended) until it is evaluated;
    // when no watched process runs any more, every root is marked finished. True when that
    // happened with this end.
    bool OnProcessEnded(uint32_t pid);
    // The installation is declared finished: every root not yet marked is marked.
    void FinishAll();
    // The folder of the watched process whose registry change is to be recorded; nullopt when
    // the process is not watched.
    std::optional<std::u16string> FolderOf(uint32_t pid) const;
    // The installer processes known now, attached to a root that has just started.
    std::vector<Attach> AttachKnownInstallers(const WATCHLIST_ENTRY& root, uint32_t now);
};

}  // namespace pv::watch
