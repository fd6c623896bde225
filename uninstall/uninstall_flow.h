// One uninstall as the program performs it, without windows: per program the uninstall record is
// started, the watchers' removals are noted, and after the program's own uninstaller (and its
// protocol undo) the leftover search looks in its install folder and in the folders where
// removals were seen, together with the Registry Optimizer's search for references into that
// folder; the record is then written, with every finding as not (yet) chosen. The findings stay
// in Leftovers().Nodes for the caller's choice: the uninstall window lets the user choose, a test
// or the benchmark inspects them. After the removal, RecordOutcome rewrites each record with what
// was removed, what stayed and why. CustomPointer of a finding is the program's record.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "uninstall/inventory.h"
#include "uninstall/leftover_search.h"
#include "uninstall/uninstall_records.h"
#include "uninstall/uninstall_run.h"

namespace pv {

// The Registry Optimizer's search for the entries that refer into a removed program's folder
// (upper case, trailing backslash), as the leftover search takes them; a finding under a user's
// branch of HKEY_USERS keeps that root. Run in a job (job
// not null), it reports to the job and stops when the job is cancelled.
std::vector<TResteRegEntry> RegistryReferencesInto(const std::wstring& uppedDir, IJobProgress* job);

class UninstallFlow {
public:
    // The flow over a leftover search and a record the caller keeps.
    UninstallFlow(TUninstallReste& leftovers, TUninstalledManager& record);
    // The flow with its own leftover search and record.
    UninstallFlow();
    UninstallFlow(const UninstallFlow&) = delete;
    UninstallFlow& operator=(const UninstallFlow&) = delete;

    // Hooks the flow into a run that has no window: deepScan false writes the records without a
    // search. The run's own hooks for the same events are replaced.
    void Attach(TDoUninstall& run, bool deepScan);

    // The steps, for a caller that drives the run itself (the uninstall window).
    void ProgramStarted(const TTreeData_Uninstall& item);
    void DeletedFile(const std::wstring& path);
    // Searches what the program left (unless deepScan is false, the run was stopped or the
    // person chose not to go on after an uninstall that left the program installed) and writes
    // its record; returns the record file ("" when none was written). A program still installed
    // after its uninstaller stays protected like every other installed program.
    std::wstring ProgramDone(const TTreeData_Uninstall& item, const std::set<std::wstring>& removalFolders, bool deepScan,
                             bool runStopped, const TUninstallItemResult* result = nullptr);
    // After the removal of the chosen leftovers (Leftovers().DeleteChecked): each record written
    // in this run lists the leftovers that went, and every finding with its outcome and reason.
    void RecordOutcome();

    TUninstallReste& Leftovers() { return *leftovers_; }
    TUninstalledManager& Record() { return *record_; }
    // The record files written, one per program, in the order of the run.
    const std::vector<std::wstring>& RecordFiles() const { return recordFiles_; }

private:
    TUninstallReste ownLeftovers_;
    TUninstalledManager ownRecord_;
    TUninstallReste* leftovers_;
    TUninstalledManager* record_;
    std::vector<std::wstring> recordFiles_;
    std::vector<std::pair<const void*, std::wstring>> programRecords_;  // the findings' program, its record
};

}  // namespace pv
