/*
 * Runs the uninstall window for a list of installed-program entries and connects its callbacks to
 * a shared leftover search and an uninstall record. Each given program is copied into a tree,
 * marked checked and handed to the form. When a program starts, its name, protocol file and
 * install location go into the leftover search. After its own uninstaller has run, that search
 * runs, and the findings tagged with that program are written to the record. After the last
 * program, the leftover window lets the user pick what is deleted, and its counts are added to the
 * form's totals.
 */
#include "uninstall/uninstall_wiring.h"

#include <shellapi.h>

#include "cleaners/nogui_RC.h"
#include "foundation/abort.h"
#include "foundation/brio_REG.h"
#include "foundation/textutil.h"
#include "foundation/debuglog.h"
#include "uninstall/Form_PV7Uninstalled.h"
#include "uninstall/Form_PV7_DoUninstall.h"
#include "uninstall/nogui_PV8_Uninstalled.h"
#include "uninstall/nogui_UninstallReste.h"

namespace pv {

std::vector<TResteRegEntry> RegistryReferencesInto(const std::wstring& uppedDir) {
    std::vector<TResteRegEntry> found;
    for (const TTreeData_RegCleaner& r : RC_FindReferencesToFolder(uppedDir)) {
        // Hits that delete neither a key nor a value give the leftover entry nothing to remove, so
        // they are skipped.
        if (!r.DeleteKey && !r.DeleteValue) continue;
        TResteRegEntry e;
        e.root = r.Delete_Root;
        e.Key = r.Delete_Key;
        // The console user's branch of HKEY_USERS is HKEY_CURRENT_USER: one entry, one name.
        const std::wstring& sid = ConsoleUserSidForRegistry();
        // Example: the HKEY_USERS key "<sid>\Software\A" becomes HKEY_CURRENT_USER "Software\A".
        // The +1 also drops the backslash.
        if (e.root == HKEY_USERS && !sid.empty() && StartsWithI(e.Key, sid + L"\\")) {
            e.root = HKEY_CURRENT_USER;
            e.Key = e.Key.substr(sid.size() + 1);
        }
        e.Value = r.Delete_Value;
        e.DeleteKey = r.DeleteKey;
        e.File = r.FullPath;
        found.push_back(std::move(e));
    }
    return found;
}

int UninstallPrograms(HWND owner, const std::vector<const TTreeData_Uninstall*>& programs) {
    TUninstallTree tree;
    for (const TTreeData_Uninstall* p : programs) {
        if (!p) continue;
        TTreeData_Uninstall& d = tree.Add();
        d = *p;
        // Add() appends, so the entry at Count()-1 is the copy just made.
        tree.At(tree.Count() - 1).checked = true;
    }
    // An empty or all-null list returns before any window is created.
    if (tree.Count() == 0) return kDoUninstall_Cancelled;
    TForm_DoUninstall form;
    form.UNINSTALL_TYP = uninstallType_Software;
    if (!form.CreateHandle()) return kDoUninstall_NotShown;

    TUninstallReste reste;
    reste.RegistrySearch = RegistryReferencesInto;
    TUninstalledManager record;
    form.DeepScan_OnProgramStart = [&reste](const TTreeData_Uninstall& item) {
        reste.DisplayName = item.DisplayName;
        reste.ProtocolFile = item.Protokollfile;
        reste.InstallLocation = item.InstallLocation;
    };
    form.Record_StartUninstall = [&record](const TTreeData_Uninstall& item) { record.StartUninstall(item); };
    form.DeepScan_OnProgramDone = [&reste, &record](const TTreeData_Uninstall& item, const TUninstallItemResult&,
                                                    const std::set<std::wstring>& folders) {
        // The item's address tags this pass's nodes in the shared reste.Nodes, so the loop below
        // records only this program's findings and not those of earlier programs.
        const void* cp = &item;
        // What stays installed is read after this program's own uninstaller.
        reste.Others = OtherProgramsFromInventory(&item, item.DisplayName, reste.Protected);
        reste.MakeDeepScan(cp);
        for (const std::wstring& dir : folders) {
            // An abort stops the search of the remaining folders, but whatever was already found
            // is still recorded.
            if (AbortRequested) break;
            reste.SucheFiles(dir, cp);
        }
        for (const auto& n : reste.Nodes) {
            if (n.CustomPointer != cp) continue;
            // "(default)" is passed on as an empty value name, which is how the registry names a
            // key's default value.
            if (n.Typ == resteFile) record.Add_DeepScan_File(n.Path);
            else if (n.Typ == resteRegKey) record.Add_DeepScan_RegistryKey(n.root, n.Key);
            else if (n.Typ == resteRegValue)
                record.Add_DeepScan_RegistryValue(n.root, n.Key, n.Value == L"(default)" ? L"" : n.Value);
        }
    };
    form.Record_StopUninstall = [&record](const TTreeData_Uninstall& item, const TUninstallItemResult&, bool deep) {
        return record.StopUninstall(item, deep);
    };
    // After the last program the user chooses which leftovers go, in the leftover window.
    form.DeepScan_SelectAndDelete = [&reste](TForm_DoUninstall& f, TUninstallTotals& totals) {
        // If no pass found anything, the leftover window is not shown.
        if (reste.Nodes.empty()) return;
        TForm_ResteSucheOnly choice(reste.DisplayName, reste.InstallLocation, reste.ProtocolFile);
        choice.UseFindings(reste);
        choice.Execute(f.Handle());
        const TResteDeleteResult& r = choice.Result();
        TUninstallTotals add;
        add.FilesDeleted = r.FilesDeleted;
        add.BytesDeleted = r.BytesDeleted;
        add.RegKeysDeleted = r.RegKeysDeleted;
        add.RegValuesDeleted = r.RegValuesDeleted;
        // Deleted folders are counted as other actions.
        add.OtherActions = r.FoldersDeleted;
        add.DeepScanObjectsDeleted = r.DeepScanObjectsDeleted;
        totals.Add(add);
    };
    form.ShowUninstallRecord = [&form](const std::wstring& file) {
        if (!file.empty()) ::ShellExecuteW(form.Handle(), L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    };
    form.Add_SourceTree_To_UninstallList(tree);
    // A negative result means the window never ran. Otherwise an abort in step 1 reports a cancel,
    // and anything else asks the caller to read the program list again.
    if (form.Execute(owner) < 0) return kDoUninstall_NotShown;
    return form.RESULT_ABORTED_STEP1 ? kDoUninstall_Cancelled : kDoUninstall_ReadAgain;
}

}  // namespace pv
