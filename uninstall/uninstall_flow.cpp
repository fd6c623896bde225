#include "uninstall/uninstall_flow.h"

#include "cleaners/registry_optimizer.h"
#include "foundation/cancellation.h"
#include "foundation/canonical_path.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "uninstall/leftover_places.h"

namespace pv {

std::vector<TResteRegEntry> RegistryReferencesInto(const std::wstring& uppedDir, IJobProgress* job) {
    std::vector<TResteRegEntry> found;
    for (const TTreeData_RegCleaner& r : RC_FindReferencesToFolder(uppedDir, nullptr, nullptr, job)) {
        if (!r.DeleteKey && !r.DeleteValue) continue;
        TResteRegEntry e;
        // A finding under a user's branch of HKEY_USERS keeps that name: this program runs
        // elevated, possibly as another account, whose HKEY_CURRENT_USER is not that user's, and
        // the backup set must restore into the same branch.
        e.root = r.Delete_Root;
        e.Key = r.Delete_Key;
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
    run.OnProgramDone = [this, &run, deepScan](const TTreeData_Uninstall& item, const TUninstallItemResult&) {
        ProgramDone(item, run.SearchResteInDirs(), deepScan, run.STOP);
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
                                        bool deepScan, bool runStopped) {
    const void* cp = &item;
    if (deepScan && !runStopped) {
        // What stays installed is read after this program's own uninstaller.
        leftovers_->Others = OtherProgramsFromInventory(&item, item.DisplayName, leftovers_->Protected);
        // A program whose entry names no folder (as Windows Installer packages often do): where its
        // uninstaller was seen deleting below the program folders is its folder, unless another
        // installed program's place is the same, holds it or lies in it (a shared vendor folder).
        const CanonicalPathResult location = CanonicalPath(item.InstallLocation);
        std::vector<std::wstring> ownFolders;
        if (!location)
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
            leftovers_->SucheFiles(watched.path, cp, inside);
        }
        for (const auto& n : leftovers_->Nodes) {
            if (n.CustomPointer != cp) continue;
            if (n.Typ == resteFile) record_->Add_DeepScan_File(n.Path);
            else if (n.Typ == resteRegKey) record_->Add_DeepScan_RegistryKey(n.root, n.Key);
            else if (n.Typ == resteRegValue)
                record_->Add_DeepScan_RegistryValue(n.root, n.Key, n.Value == L"(default)" ? L"" : n.Value);
        }
    }
    const std::wstring file = record_->StopUninstall(item, deepScan);
    recordFiles_.push_back(file);
    return file;
}

}  // namespace pv
