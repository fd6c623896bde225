// The record of uninstalled programs: one small text file per program removed through the
// uninstall dialog (identity, duration, files seen going during its own uninstaller, the
// leftovers that were removed, and every leftover found with what became of it and why it was
// found), the note of which programs had a leftover search, and the list the page of uninstalled
// programs shows (records plus logged programs that are gone without us).
//
// Record files and the note are written whole to a temporary file that then replaces the old
// one, so a crash never leaves half a file. Nothing throws.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "foundation/nodelist.h"
#include "uninstall/uninstall_records_parse.h"

namespace pv {

struct TTreeData_Uninstall;
class TUninstallReste;
class TDoUninstall;

struct TTreeData_Uninstalled {
    std::wstring ProtocolFile;     // a logged program no longer installed: its install protocol
    std::wstring RecordFile;       // an uninstall record
    std::wstring Name, Version, Publisher, InstallLocation;
    uint32_t SizeKB = 0;
    double UninstallDate = 0;      // OLE date, 0 when unknown
    bool DeepScanDone = false;
    bool Visible = true;           // the page's filter
};
using TUninstalledTree = TNodeList<TTreeData_Uninstalled>;

// A small INI reader for the record files and protocols: sections in order, lines as read.
class TIniText {
public:
    bool Load(const std::wstring& path);  // ANSI text
    void LoadLines(const std::vector<std::wstring>& lines);
    std::wstring Read(const std::wstring& section, const std::wstring& key) const;  // ignoring case
    // The raw lines of a section (without empty lines).
    const std::vector<std::wstring>& Lines(const std::wstring& section) const;
    bool HasSection(const std::wstring& section) const;

private:
    std::map<std::wstring, std::vector<std::wstring>> sections_;  // upper-case name
};

// The record's root word of a registry root ("MACHINE", "USER", "CLASSES", "HKCU"); empty for others.
std::wstring RecordRootWord(HKEY root);
// A record line of a registry value ("ROOT\key\\*VAL*\\value") or key ("ROOT\key"); empty for
// a root without a word.
std::wstring RecordRegistryValueLine(HKEY root, const std::wstring& key, const std::wstring& value);
std::wstring RecordRegistryKeyLine(HKEY root, const std::wstring& key);
// The record file's name for a display name: forbidden characters removed, ".txt" added; a
// device name ("CON", "NUL"...) gets a leading "_".
std::wstring RecordFileNameFor(const std::wstring& displayName);

class TUninstalledManager {
public:
    explicit TUninstalledManager(TUninstalledTree* tree = nullptr) : fTree(tree) {}

    // ---- during an uninstall run, per program ----
    void StartUninstall(const TTreeData_Uninstall& software);
    void AddDeletedFile(const std::wstring& fileName);
    void Add_DeepScan_File(const std::wstring& fileName);
    void Add_DeepScan_RegistryValue(HKEY root, const std::wstring& key, const std::wstring& value);
    void Add_DeepScan_RegistryKey(HKEY root, const std::wstring& key);
    // One line of [Leftovers] (uninstall_records_parse.h: "<outcome>|<kind>|<reason>|<path>").
    void Add_Leftover(const std::wstring& line);
    // Writes the record and the search note; returns the record file (empty when not written).
    std::wstring StopUninstall(const TTreeData_Uninstall& software, bool deepScanDone);
    // Rewrites the leftover sections of a written record with what became of the leftovers
    // (records::WithLeftovers); the rest of the record stays as it is.
    static bool Write_LeftoverOutcome(const std::wstring& recordFile, const records::LeftoverOutcome& outcome);

    // ---- the list ----
    void Read();
    void Add_ProtcolledInstalls();
    void Read_DeepScanDone();
    // Sets Visible by the search text; returns the number visible.
    size_t Filter(const std::wstring& searchText);
    // Deletes a node's record, protocol and the protocol's ".reg" twin, and its search-note key.
    bool DeleteFiles(const TTreeData_Uninstalled& node);
    void Open_Folder_in_Explorer(HWND owner) const;

    // ---- the search note (DeepScanDone.ini) ----
    static bool Write_DeepScanDone(const std::wstring& displayName, bool done);
    static bool Remove_DeepScanDone(const std::wstring& displayName);
    static std::optional<bool> DeepScanDoneOf(const std::wstring& displayName);
    static std::wstring DeepScanDoneFile();

    TUninstalledTree* fTree;
    std::vector<std::wstring> fList_FilesDeleted, fList_DeepScanFiles, fList_Registry, fList_RegistryKeys;
    std::vector<std::wstring> fList_Leftovers;
    uint32_t fTickCountStarted = 0;
};

// The leftover search on its own, for a program removed earlier: sets up the searcher
// (protected folders, the programs still installed) and runs it. The findings are in reste.Nodes.
uint32_t ResteSucheOnly(TUninstallReste& reste, const std::wstring& displayName, const std::wstring& installLocation,
                        const std::wstring& protocolFile);
// The same search as the work of a job (JobRunner::Start): it runs on the job's thread, reports
// to the job and stops when the job is cancelled. reste belongs to the job until it is finished.
JobRunner::Work ResteSucheOnlyJob(TUninstallReste& reste, const std::wstring& displayName,
                                  const std::wstring& installLocation, const std::wstring& protocolFile);

}  // namespace pv
