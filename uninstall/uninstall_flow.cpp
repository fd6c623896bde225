#include "uninstall/uninstall_flow.h"

#include "backup/registry_backup.h"
#include "cleaners/registry_optimizer.h"
#include "foundation/cancellation.h"
#include "foundation/canonical_path.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "uninstall/leftover_places.h"

namespace pv {

namespace {
// A finding as its program's record lists it.
records::LeftoverLine RecordLineOf(const TTreeData_Reste& n) {
    return {std::u16string(leftover::OutcomeWord(n.Outcome)), std::u16string(leftover::KindWord(n.Typ)),
            std::u16string(leftover::ReasonWord(n.Reason)), ToU16(n.Path)};
}
std::wstring ValueName(const TTreeData_Reste& n) { return n.Value == L"(default)" ? L"" : n.Value; }
}  // namespace

std::vector<TResteRegEntry> RegistryReferencesInto(const std::wstring& uppedDir, IJobProgress* job) {
    std::vector<TResteRegEntry> found;
    const std::wstring own = ProcessUserSid();
    for (const TTreeData_RegCleaner& r : RC_FindReferencesToFolder(uppedDir, nullptr, nullptr, job)) {
        if (!r.DeleteKey && !r.DeleteValue) continue;
        TResteRegEntry e;
        // A finding under another user's branch of HKEY_USERS keeps that name: this program runs
        // elevated, possibly as another account, whose HKEY_CURRENT_USER is not that user's, and
        // the backup set must restore into the same branch. This account's own branch is its
        // HKEY_CURRENT_USER, the same key, which the search also finds there: one entry, one name.
        e.root = r.Delete_Root;
        e.Key = r.Delete_Key;
        if (e.root == HKEY_USERS && !own.empty() && StartsWithI(e.Key, own + L"\\")) {
            e.root = HKEY_CURRENT_USER;
            e.Key.erase(0, own.size() + 1);
        }
        e.Value = r.Delete_Value;
        e.DeleteKey = r.DeleteKey;
        e.File = r.FullPath;
        found.push_back(std::move(e));
    }
    return found;
}

UninstallFlow::UninstallFlow(TUninstallReste& leftovers, TUninstalledManager& record)
    : leftovers_(&leftovers), record_(&record) {
    leftovers_->RegistrySearch = RegistryReferencesInto;
}

UninstallFlow::UninstallFlow() : UninstallFlow(ownLeftovers_, ownRecord_) {}

void UninstallFlow::Attach(TDoUninstall& run, bool deepScan) {
    run.Options.DeepScan = deepScan;
    run.OnProgramStart = [this](const TTreeData_Uninstall& item) { ProgramStarted(item); };
    run.OnDeletedFile = [this](const std::wstring& path) { DeletedFile(path); };
    run.OnProgramDone = [this, &run, deepScan](const TTreeData_Uninstall& item, const TUninstallItemResult& r) {
        ProgramDone(item, run.SearchResteInDirs(), deepScan, run.STOP, &r);
    };
}

void UninstallFlow::ProgramStarted(const TTreeData_Uninstall& item) {
    leftovers_->DisplayName = item.DisplayName;
    leftovers_->ProtocolFile = item.Protokollfile;
    leftovers_->InstallLocation = item.InstallLocation;
    // Known before its uninstaller runs: the folders that name the program's other places.
    leftovers_->ProgramFolders = ProgramFoldersOf(item);
    record_->StartUninstall(item);
}

void UninstallFlow::DeletedFile(const std::wstring& path) { record_->AddDeletedFile(path); }

std::wstring UninstallFlow::ProgramDone(const TTreeData_Uninstall& item, const std::set<std::wstring>& removalFolders,
                                        bool deepScan, bool runStopped, const TUninstallItemResult* result) {
    const void* cp = &item;
    const bool declined = result && result->GoOnDeclined;
    std::vector<std::wstring> ownFolders;
    if (deepScan && !runStopped && !declined) {
        // What stays installed is read after this program's own uninstaller; a program that is
        // still installed is one of them.
        const bool stillInstalled = result && result->StillInstalled;
        leftovers_->Others = OtherProgramsFromInventory(stillInstalled ? nullptr : &item, item.DisplayName,
                                                        leftovers_->Protected);
        // Its folders stay protected even when its protocol undo has taken its entry away.
        if (stillInstalled) {
            leftovers_->Others.Add(item.InstallLocation, leftovers_->Protected);
            if (!item.IconFile_File.empty()) leftovers_->Others.Add(ExtractFolder(item.IconFile_File), leftovers_->Protected);
            if (!Trim(item.Command).empty())
                leftovers_->Others.Add(ExtractFolder(Extract_FileFromCommandLine(item.Command)), leftovers_->Protected);
        }
        // A program whose entry names no folder (as Windows Installer packages often do): where its
        // uninstaller was seen deleting below the program folders is its folder, unless another
        // installed program's place is the same, holds it or lies in it (a shared vendor folder).
        const CanonicalPathResult location = CanonicalPath(item.InstallLocation);
        if (!location && !stillInstalled)
            for (const std::wstring& dir : removalFolders) {
                const std::wstring product = ProductPathOf(dir, leftovers_->Protected);
                if (product.empty() || !IsBelowProgramFilesRoot(dir) || leftovers_->Others.OverlapsProductPath(product))
                    continue;
                ownFolders.push_back(dir);
                leftovers_->ProgramFolders.push_back(dir);
            }
        leftovers_->MakeDeepScan(cp);
        for (const std::wstring& dir : ownFolders) {
            leftovers_->SearchFolderWhole(dir, cp);
            leftovers_->Scan_Registry(dir, cp);
        }
        // A folder where the uninstaller was seen deleting is searched whole only inside the
        // program's install folder. Elsewhere (a shared vendor folder, a browser profile under
        // AppData) only its own files are offered, not the folders below it.
        for (const std::wstring& dir : removalFolders) {
            if (leftovers_->Job ? leftovers_->Job->Cancelled() : AbortRequested.load()) break;
            const CanonicalPathResult watched = CanonicalPath(dir);
            if (!watched) continue;
            const bool inside = location && location.path.size() > 3 &&
                                pathtext::IsSameOrBelow(ToU16(watched.path), ToU16(location.path));
            leftovers_->SucheFiles(watched.path, cp, inside,
                                   inside ? leftover::FileSource::InstallFolder : leftover::FileSource::WatchedFolder);
        }
        // Until the user has chosen, every finding stays: the record lists them as not chosen,
        // and RecordOutcome writes what became of them.
        for (const auto& n : leftovers_->Nodes)
            if (n.CustomPointer == cp && n.Typ <= resteRegValue)
                record_->Add_Leftover(FromU16(records::FormatLeftoverLine(RecordLineOf(n))));
    }
    const std::wstring file = record_->StopUninstall(item, deepScan);
    recordFiles_.push_back(file);
    programRecords_.emplace_back(cp, file);
    return file;
}

void UninstallFlow::RecordOutcome() {
    for (const auto& [program, file] : programRecords_) {
        if (file.empty()) continue;
        records::LeftoverOutcome o;
        for (const auto& n : leftovers_->Nodes) {
            if (n.CustomPointer != program || n.Typ > resteRegValue) continue;
            o.lines.push_back(RecordLineOf(n));
            if (!leftover::WentAway(n.Outcome)) continue;
            std::wstring line;
            if (n.Typ == resteFile) line = n.Path;
            else if (n.Typ == resteRegValue) line = RecordRegistryValueLine(n.root, n.Key, ValueName(n));
            else if (n.Typ == resteRegKey) line = RecordRegistryKeyLine(n.root, n.Key);
            if (line.empty()) continue;
            (n.Typ == resteFile ? o.files : n.Typ == resteRegKey ? o.registryKeys : o.registryValues).push_back(ToU16(line));
        }
        TUninstalledManager::Write_LeftoverOutcome(file, o);
    }
}

void UninstallFlow::LeftoversRemoved(const TResteDeleteResult& removal, TUninstallTotals& totals) {
    RecordOutcome();
    totals.Add(TotalsOf(removal));
}

TUninstallTotals TotalsOf(const TResteDeleteResult& r) {
    TUninstallTotals t;
    t.FilesDeleted = r.FilesDeleted;
    t.BytesDeleted = r.BytesDeleted;
    t.RegKeysDeleted = r.RegKeysDeleted;
    t.RegValuesDeleted = r.RegValuesDeleted;
    t.OtherActions = r.FoldersDeleted;
    t.DeepScanObjectsDeleted = r.DeepScanObjectsDeleted;
    return t;
}

void ChooseLeftovers(TUninstallReste& leftovers, LeftoverClass cls) {
    for (auto& n : leftovers.Nodes) {
        const bool actionable = n.Typ <= resteRegValue;
        n.Checked = actionable && (cls == LeftoverClass::All ||
                                   (cls == LeftoverClass::HighConfidence && leftover::IsPreselected(n.Reason)));
    }
}

TResteDeleteResult RemoveChosenLeftovers(TUninstallReste& leftovers, bool wipe) {
    leftovers.RecycleFiles = AppSettings().Checked(kOption_RecycleLeftovers);
    return leftovers.DeleteChecked(wipe);
}

void AddLeftoverStatistics(const TResteDeleteResult& r) {
    const int64_t objects = r.RegKeysDeleted + r.RegValuesDeleted + r.FilesDeleted;
    if (objects > 0) AddBackupStatistic(L"TotalDeletedObjectsDuringUninstalls", objects);
    if (r.BytesDeleted > 0) AddBackupStatistic(L"TotalDeletedObjectsDuringUninstalls_Bytes", r.BytesDeleted);
}

UnattendedResult RunUnattendedUninstall(const TTreeData_Uninstall& program, const UnattendedUninstall& how) {
    UnattendedResult out;
    const std::function<uint64_t()> now = how.Now ? how.Now : [] { return static_cast<uint64_t>(::GetTickCount64()); };
    TDoUninstall run;
    run.UNINSTALL_TYP = uninstallType_Software;
    // No one can press "the uninstaller has finished": the end is always detected.
    run.Options.AutoWait = true;
    run.Options.HideOrgSetups = how.Quiet;
    run.Options.AutoUseOrgSetups = how.Quiet;
    run.Items = {program};
    const bool search = how.Leftovers != LeftoverClass::None;
    UninstallFlow flow;
    flow.Attach(run, search);
    // No one to ask: a program left installed stays as it is, a protocol of another account is
    // not used, and a protocol's plan is undone as far as its own refusals allow.
    run.ConfirmAfterIncomplete = nullptr;
    run.ConfirmForeignProtocol = nullptr;
    run.ConfirmUndoPlan = [](const TTreeData_Uninstall&, const TUndoPlan&) { return true; };
    uint64_t started = 0;
    bool waiting = false;
    const auto flowStart = run.OnProgramStart;
    run.OnProgramStart = [&](const TTreeData_Uninstall& item) {
        flowStart(item);
        started = now();
        waiting = true;
    };
    run.OnProgramDone = [&](const TTreeData_Uninstall& item, const TUninstallItemResult& r) {
        waiting = false;
        out.Searched = search && !r.GoOnDeclined;
        out.RecordFile = flow.ProgramDone(item, run.SearchResteInDirs(), search, run.STOP, &r);
    };
    run.OnIdle = [&] {
        if (!waiting || how.TimeoutMs == 0 || out.TimedOut) return;
        if (now() - started < how.TimeoutMs) return;
        out.TimedOut = true;
        run.StopWaiting();
    };
    run.Run();
    if (!run.Results.empty()) out.Item = run.Results.front();
    // An uninstall that timed out leaves the program installed: no search ran, nothing goes.
    TUninstallReste& reste = flow.Leftovers();
    const bool remove = out.Searched && (how.Leftovers == LeftoverClass::HighConfidence || how.Leftovers == LeftoverClass::All);
    if (remove) {
        ChooseLeftovers(reste, how.Leftovers);
        out.Removal = RemoveChosenLeftovers(reste, false);
        flow.LeftoversRemoved(out.Removal, run.Totals);
    }
    for (const auto& n : reste.Nodes)
        if (n.Typ <= resteRegValue) out.Findings.push_back(n);
    out.Summary = run.Prepare_ResultScreen();
    return out;
}

}  // namespace pv
