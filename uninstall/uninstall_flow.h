// One uninstall as the program performs it, without windows: per program the uninstall record is
// started, the watchers' removals are noted, and after the program's own uninstaller (and its
// protocol undo) the leftover search looks in its install folder and in the folders where
// removals were seen, together with the Registry Optimizer's search for references into that
// folder; the record is then written, with every finding as not (yet) chosen. The findings stay
// in Leftovers().Nodes for the caller's choice: the uninstall window lets the user choose, a test
// or the benchmark inspects them. After the removal, RecordOutcome rewrites each record with what
// was removed, what stayed and why. CustomPointer of a finding is the program's record.
#pragma once
#include <cstdint>
#include <functional>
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
    // After the removal of the chosen leftovers: the records say what became of them (RecordOutcome)
    // and the run's totals count what the removal deleted.
    void LeftoversRemoved(const TResteDeleteResult& removal, TUninstallTotals& totals);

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

// The counts of a leftover removal as an uninstall run adds them to its totals.
TUninstallTotals TotalsOf(const TResteDeleteResult& removal);

// Which findings a removal without anyone to choose takes.
enum class LeftoverClass {
    None,            // no search: the record is written without one
    Preview,         // searched and listed, nothing removed
    HighConfidence,  // the findings the list preselects (leftover::IsPreselected)
    All,             // every finding the search may offer
};

// Marks the findings of the class as chosen (and every other one as not chosen).
void ChooseLeftovers(TUninstallReste& leftovers, LeftoverClass cls);
// Removes the chosen findings as the leftover window does (to the recycle bin when the setting
// says so); adds nothing to the statistics.
TResteDeleteResult RemoveChosenLeftovers(TUninstallReste& leftovers, bool wipe);
// Adds a removal of leftovers found on their own to the statistics, as an uninstall run counts them.
void AddLeftoverStatistics(const TResteDeleteResult& removal);

// One program uninstalled with no one to ask: the program's own uninstaller (its silent form with
// Quiet), the wait for its real end, the protocol undo within the undo plan's own refusals (a
// protocol written by another account is not used; a program its uninstaller left installed is
// left alone), the leftover search, the removal of the chosen class of findings, the record with
// what became of each finding, and the statistics.
struct UnattendedUninstall {
    bool Quiet = false;
    LeftoverClass Leftovers = LeftoverClass::Preview;
    // How long the uninstaller may take before the wait gives up on it (it is then taken to wait
    // for input that no one gives); 0: no limit.
    uint32_t TimeoutMs = 0;
    // The tick count; replaceable in tests.
    std::function<uint64_t()> Now;
};
struct UnattendedResult {
    TUninstallItemResult Item;
    bool TimedOut = false;        // the wait was ended by the time limit
    bool Searched = false;        // the leftover search ran
    std::vector<TTreeData_Reste> Findings;  // kinds 0 to 3, with their outcome
    TResteDeleteResult Removal;
    std::wstring RecordFile;
    TResultSummary Summary;
};
UnattendedResult RunUnattendedUninstall(const TTreeData_Uninstall& program, const UnattendedUninstall& how);

}  // namespace pv
