// The evaluation of a finished root setup: its raw log tree turned into install protocols
// ("<name>.txt" with "<name>.reg") in the log folder, one per process subtree that created an
// uninstall entry. Also the undo journal writer the logger uses while a setup runs.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "monitoring/watch_rules.h"

namespace pv {

struct Final_LogFile_Information {
    std::wstring LogFile;      // the protocol's path
    std::wstring DisplayName;  // when the protocol has exactly one
    uint64_t TotalBytes = 0;
    uint64_t FileCount = 0;      // files added plus files to replace at restart
    uint64_t RegistryCount = 0;  // registry values
    uint32_t Tookms = 0;
    uint32_t InstallEntriesCreated = 0;
    std::vector<std::wstring> protocols;  // every protocol written by this evaluation
};

struct EvaluationPlaces {
    std::wstring rawLogsFolder;
    std::wstring logsFolder;
    const std::atomic<bool>* abort = nullptr;  // polled by the folder walks
};

// ---- undo journals -----------------------------------------------------------------------

// Appends one record to "<folder>\undo.reg" (creating it with its header), in one write, up to
// 4 attempts 50 ms apart. False when it could not be written; earlier records stay untouched.
bool AppendUndoRecord(const std::wstring& folder, const std::u16string& record);
// The record of a value's present state: its data in the backup sets' text (every type kept,
// names and strings escaped), or its deletion when it does not exist.
std::u16string ValueUndoRecord(uint64_t seq, const std::wstring& rootName, const std::wstring& key,
                               const std::wstring& valueName);
// The root handle of "HKEY_LOCAL_MACHINE", "HKEY_USERS" or "HKEY_CLASSES_ROOT"; null otherwise.
void* RootHandle(const std::wstring& rootName);

// The undo journals of one logger: each journal stays open for appending, and the registry keys
// read for records stay open, so that a held registry change costs a value query and one write.
// A record is in the file (handed to the system) when Append returns. Thread-safe.
class TUndoJournals {
public:
    TUndoJournals() = default;
    ~TUndoJournals() { CloseAll(); }
    TUndoJournals(const TUndoJournals&) = delete;
    TUndoJournals& operator=(const TUndoJournals&) = delete;
    bool Append(const std::wstring& folder, const std::u16string& record);
    std::u16string ValueRecord(uint64_t seq, const std::wstring& rootName, const std::wstring& key,
                               const std::wstring& valueName);
    // Closes every journal (before they are read or removed) and every key.
    void CloseAll();

private:
    std::mutex lock_;
    std::map<std::wstring, void*> files_;  // folder (upper-cased) -> open journal
    std::map<std::wstring, void*> keys_;   // root\key (upper-cased) -> open key
};

// ---- the evaluation ---------------------------------------------------------------------

// Makes the thread the evaluations work with beside their own, so that the first evaluation does
// not wait for it (the logger calls it when it begins to watch).
void PrepareEvaluation();

// RawLogFile_Auswerten: every protocol of one finished root. A root whose processes created no
// uninstall entry yields none.
Final_LogFile_Information RawLogFile_Auswerten(const watch::WATCHLIST_ENTRY& root, const EvaluationPlaces& places,
                                               uint32_t nowTick);

// The folders of the raw log tree whose process created an uninstall entry (marked with
// "hasuninstallentry.txt"), in the order found.
std::vector<std::wstring> RawLogFile_UninstallEintragSuchen(const std::wstring& folder, const EvaluationPlaces& places);

// Writes one protocol from a joined log and the undo journals of its processes (joined here).
Final_LogFile_Information RawLogFile_Finalize(const watch::WATCHLIST_ENTRY& root, const std::wstring& joinedLog,
                                              const std::u16string& logText, const std::vector<std::u16string>& journals,
                                              const EvaluationPlaces& places, uint32_t nowTick);

// A kernel device path as a drive path; empty when no drive holds the device.
std::wstring DevicePathToDrivePath(const std::wstring& devicePath);

}  // namespace pv
