// The snapshots of a folder as the Snapshots page lists them, their deletion, the comparison of
// two of them (files, then the registry files) and the protocol written from the added entries.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "snapshots/snapshot_compare.h"
#include "snapshots/snapshot_preselect.h"
#include "snapshots/snapshot_protocol.h"

namespace pv::snapshots {

// One snapshot: N.snapshot with N.reg1, N.reg2 (and the older N.reg3, N.reg4 when present).
struct TTreeData_SnapShot {
    std::wstring filename;     // full path of the ".snapshot" file
    std::wstring DisplayName;  // its name without ".snapshot"
    FILETIME Date{};           // the ".snapshot" file's last write (UTC)
    uint64_t SnapShopSize = 0; // the five files that exist
    uint32_t count_Files = 0, count_Folders = 0, count_RegistryValues = 0;
    std::wstring ComputerName;
};

// Every "*.snapshot" of the folder with its header values, in the folder's order.
std::vector<TTreeData_SnapShot> ListSnapshots(const std::wstring& folder);
bool SnapshotExists(const std::wstring& folder, const std::wstring& name);
// Deletes the files of the snapshot that exist; false when one of them stays.
bool DeleteSnapshot(const std::wstring& folder, const std::wstring& name);
// `base` when no snapshot has that name, else base + " 2", " 3"...
std::wstring FreeSnapshotName(const std::wstring& folder, const std::wstring& base);
// A name the page accepts: not empty when trimmed, none of * ? : \ / | " > <.
bool ValidSnapshotName(const std::wstring& name);

struct Comparison {
    CompareCounters counters;
    std::vector<CompareEntry> entries;
    bool complete = false;  // false: stopped or a file could not be read
};

// Which part a comparison is in, for its status text.
enum class ComparePart { Files, Machine, Users, Machine3 };
// Called with the part and the records of the first snapshot done in it; true stops.
using CompareProgress = std::function<bool(ComparePart part, uint64_t done)>;

// The first snapshot against the second: the files, then ".reg1" (HKEY_LOCAL_MACHINE), ".reg2"
// (HKEY_USERS) and ".reg3" (HKEY_LOCAL_MACHINE); a registry file missing in either is skipped.
// In protocol mode only added entries are listed and counted.
bool CompareSnapshots(const std::wstring& folder, const std::wstring& first, const std::wstring& second,
                      bool protocolMode, const CompareProgress& progress, Comparison& result);
// The records of the first snapshot, the progress bar's maximum.
uint64_t CompareWork(const std::wstring& folder, const std::wstring& first);

// Whether a value exists in the registry (64-bit view on 64-bit Windows).
bool LiveValueExists(std::u16string_view root, std::u16string_view key, std::u16string_view value);

// The protocol's content of two snapshots before the person's choice: added entries that are
// no noise, whether each is offered checked (what the system wrote by itself meanwhile is not),
// and the uninstall entries among them.
struct ProtocolDraft {
    std::vector<CompareEntry> entries;
    std::vector<Preselection> preselection;  // one per entry
    std::vector<std::u16string> uninstallKeys;
};
ProtocolDraft DraftProtocol(const std::vector<CompareEntry>& added, std::u16string_view upperDataFolder,
                            const PreselectFolders& folders, const ValueExists& exists);
// The entries of a draft that are offered checked.
std::vector<CompareEntry> PreselectedEntries(const ProtocolDraft& draft);
// The Windows folder and the system's and the user's temporary folders of this machine.
PreselectFolders SystemPreselectFolders();

// The live "DisplayName" of an uninstall key ("HKEY_LOCAL_MACHINE\..." or "HKEY_USERS\..."),
// trimmed; empty when none.
std::wstring LiveDisplayName(const std::u16string& uninstallKey);

struct ProtocolWrite {
    bool ok = false;
    std::wstring protocol, undo;  // undo empty when no registry entry was written
    std::wstring error;           // what failed
};
// Writes <logsFolder>\<name>.txt (ANSI, CR LF) and, with registry entries, <name>.reg (UTF-16LE
// with its mark); an undo file left beside an older protocol of the same name is removed when
// this one has none. checked: the chosen entries (files and registry values).
ProtocolWrite WriteSnapshotProtocol(const std::wstring& logsFolder, const std::vector<CompareEntry>& checked,
                                    const std::vector<std::u16string>& uninstallKeys,
                                    const std::vector<std::u16string>& displayNames, const ValueExists& exists);

// The comparison report's text (CR LF); each list holds the visible paths of its kind.
struct ReportInput {
    std::wstring created;  // the date and time it was made
    std::wstring firstName, firstDate, secondName, secondDate;
    std::vector<std::u16string> added, removed, changed;
};
std::wstring ReportText(const ReportInput& in);
// Rewrites the report file in the ANSI code page; false when it could not be written.
bool WriteReport(const std::wstring& path, const ReportInput& in);

}  // namespace pv::snapshots
