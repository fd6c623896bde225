// What the guard makes of the uninstall entries it reads at every check: a new entry is a new
// installation (the main program is told), an entry that is gone and stays gone is an uninstall
// done by other means (the leftover search is started for it). Pure: the entries are read and
// the actions are carried out by the guard program.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace pv::guard {

struct UninstallEntry {
    std::u16string id;  // where the entry lives (root, view, key name); compared without regard to case
    std::u16string displayName;
    std::u16string installLocation;
    std::u16string protocolFile;  // the install protocol that belongs to it, empty when none
    bool operator==(const UninstallEntry&) const = default;
};

struct WatchSettings {
    bool monitoring = true;          // the guard is on
    bool monitorUninstalls = true;   // Flag_Guard_MonitorUninstalls
    bool quickScan = false;          // Flag_Guard_MonitorUninstalls_QuickScan
};

struct GuardAction {
    enum class Kind { ReportNewInstallation, DeepScan };
    Kind kind = Kind::ReportNewInstallation;
    UninstallEntry entry;  // DeepScan: the program that was removed
    bool operator==(const GuardAction&) const = default;
};

// Questions about a removed program that only the system can answer.
struct RemovalFacts {
    // The suite itself is removing or has removed it (its leftover search is its own business).
    std::function<bool(const UninstallEntry&)> handledBySuite;
    // A quick look found something of it (its install folder is still there).
    std::function<bool(const UninstallEntry&)> leftoverFound;
};

// Entries of `after` whose id is not in `before`, and entries of `before` whose id is not in
// `after`; each in its list's order, an id counted once.
struct EntryChanges {
    std::vector<UninstallEntry> added, removed;
};
EntryChanges CompareEntries(const std::vector<UninstallEntry>& before, const std::vector<UninstallEntry>& after);

// The checks one after another. The first check only learns the entries. Then:
// - entries with a display name that appeared: one ReportNewInstallation per check;
// - an entry with a display name that disappeared is held for one check, so that its
//   uninstaller can finish and an update that removes and writes the entry again is not taken
//   for an uninstall; still gone at the next check, it gives one DeepScan, unless uninstall
//   monitoring is off, the suite handles it, or (with the quick scan) nothing of it was found.
//   Programs of the same display name removed together give one DeepScan.
// While monitoring is off nothing is reported and nothing is held, but the entries are still
// learned, so switching on does not report what happened meanwhile.
class UninstallWatch {
public:
    std::vector<GuardAction> Check(const std::vector<UninstallEntry>& entries, const WatchSettings& settings,
                                   const RemovalFacts& facts);
    size_t Pending() const { return pending_.size(); }

private:
    bool first_ = true;
    std::vector<UninstallEntry> known_;
    std::vector<UninstallEntry> pending_;
};

// One argument quoted so that the system's command-line splitter gives it back unchanged.
std::u16string QuoteArgument(const std::u16string& arg);
// The main program's arguments for a leftover search: -DEEPSCAN "<name>" "<location>" "<protocol>".
std::u16string DeepScanParameters(const UninstallEntry& entry);

}  // namespace pv::guard
