/*
 * Removes the browser plug-ins the user chose through the uninstall window, and lets the plug-in
 * engine list and remove extensions that are store packages. UninstallPlugins drops null entries,
 * fills the window with one row per entry, then hands the window three callbacks.
 * ConfirmOtherItems runs once before any removal: it deals with running browsers, then opens a
 * backup set and gives it to the engine. RemoveOtherItem runs the engine for one row index, and
 * OtherItemsDone records and closes the backup set. The callbacks share backupSet, firefoxRestart,
 * items and the engine by reference, so they are valid only while UninstallPlugins runs.
 */
#include "app/uninstall_plugins.h"

#include <tlhelp32.h>

#include "apps/apps.h"
#include "backup/registry_backup.h"
#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "uninstall/ui/uninstall_dialog.h"

namespace pv {

namespace {
// Finds the message whose key equals the engine's status key by a linear search over all message
// ids. An empty key gives empty text, which clears the label, and a key that matches no message is
// shown as it is.
std::wstring StatusText(const std::wstring& key) {
    if (key.empty()) return {};
    for (int i = 0; i < kMessageCount; ++i)
        if (key == MessageKey(static_cast<MessageId>(i))) return Msg(static_cast<MessageId>(i));
    return key;
}
}  // namespace

void ConnectEdgeExtensions(TToolBars& engine) {
    // Lists packages with system and user apps turned off and extensions on, and with folder size
    // counting off. Each folder gets one trailing backslash, which EdgeUninstall strips again:
    // "C:\Pkg" is stored as "C:\Pkg\" and handed back as "C:\Pkg".
    engine.EdgeSearch = [](std::vector<TTreeData_ToolBar>& into) {
        TApps apps;
        apps.FLAG_DONT_CALCULATE_SIZE = true;
        apps.Search(false, false, true);
        for (const auto& a : apps.Items) {
            TTreeData_ToolBar e;
            e.DisplayName = a->DisplayName;
            e.CLSID = a->ID;
            e.RelevantFolder = a->RelevantFolder;
            if (!e.RelevantFolder.empty() && e.RelevantFolder.back() != L'\\') e.RelevantFolder += L'\\';
            e.FileDesc = a->FileDesc;
            e.FileCompany = a->FileCompany;
            e.FileVersion = a->FileVersion;
            // Carries the store-component check into the engine's entry, so those packages stay
            // marked in its list.
            e.Untouchable = a->isUnsafeToRemove;
            into.push_back(std::move(e));
        }
    };
    // Removal goes through a fresh TApps, which deletes no registry entries, so only the file and
    // byte counters in c can grow here.
    engine.EdgeUninstall = [](const TTreeData_ToolBar& e, TToolbarCounters& c) {
        TApps apps;
        std::wstring folder = e.RelevantFolder;
        if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
        return apps.UninstallThis(e.CLSID, folder, c.FilesDeleted, c.BytesDeleted, c.RegKeysDeleted,
                                  c.RegValuesDeleted);
    };
}

// Compares the upper-cased file name of each snapshot entry with the upper-cased exeName. A
// process that cannot be opened with terminate and synchronize rights is skipped. One that is
// terminated counts as ended even when the 3-second wait for its exit runs out. A failed snapshot
// gives 0.
int EndProcessesNamed(const std::wstring& exeName) {
    int ended = 0;
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return 0;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) {
        if (Upper(pe.szExeFile) != Upper(exeName)) continue;
        UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID));
        if (p && ::TerminateProcess(p.get(), 1)) {
            ::WaitForSingleObject(p.get(), 3000);
            ++ended;
        }
    }
    return ended;
}

int UninstallPlugins(HWND owner, TToolBars& engine, const std::vector<const TTreeData_ToolBar*>& chosen) {
    std::vector<const TTreeData_ToolBar*> items;
    for (const TTreeData_ToolBar* e : chosen)
        if (e) items.push_back(e);
    // With no non-null entry left, no window is created and the result is the same as a cancel in
    // step 1.
    if (items.empty()) return kDoUninstall_Cancelled;
    TForm_DoUninstall form;
    form.UNINSTALL_TYP = uninstallType_ToolBars;
    // Returns before any callback is set, so nothing is backed up or removed.
    if (!form.CreateHandle()) return kDoUninstall_NotShown;

    std::vector<TOtherUninstallItem> shown;
    // Rows keep the order of items, so the index the window passes to RemoveOtherItem selects the
    // same entry that row shows.
    for (const TTreeData_ToolBar* e : items) shown.push_back({e->DisplayName + L" (" + BrowserName(e->Browser) + L")"});
    form.Add_OtherItems_To_UninstallList(shown);

    std::wstring backupSet;
    bool firefoxRestart = false;
    // If a chosen entry belongs to the browser checked first and its process runs, the user is
    // asked, with no as the default. On yes its processes are ended and messages are pumped twice
    // with 100 ms pauses before the check below. A browser that still runs only earns one warning,
    // because this callback always returns true and removal goes on.
    form.ConfirmOtherItems = [&] {
        bool firefox = false, chrome = false, edge = false, opera = false;
        for (const TTreeData_ToolBar* e : items) {
            firefox |= e->Browser == browser_FireFox;
            chrome |= e->Browser == browser_Chrome;
            edge |= e->Browser == browser_Edge;
            opera |= e->Browser == browser_Opera;
        }
        if (firefox && ProcessRunning(L"firefox.exe") &&
            AskYesOrNo(Msg(MessageId::MESSAGEHTML_UNINSTALL_STEP1_OPEN_FF), kAnswerNo) == kAnswerYes) {
            EndProcessesNamed(L"firefox.exe");
            for (int i = 0; i < 2; ++i) {
                ProcessMessages();
                ::Sleep(100);
            }
        }
        if ((firefox && ProcessRunning(L"firefox.exe")) || (chrome && ProcessRunning(L"chrome.exe")) ||
            (opera && ProcessRunning(L"opera.exe")) || (edge && ProcessRunning(L"MicrosoftEdge.exe")))
            Show_Warning(Msg(MessageId::MESSAGEHTML_UNINSTALL_STEP1_OPENBROWSER));
        // One backup set for the run: every registry entry a removal deletes is saved into it first.
        backupSet = Backup_CreateFile(BackupsFolder(), L"TOOLBARS");
        engine.RegistryBackupFile = backupSet;
        return true;
    };
    // An index past the end fails without touching the totals. The status hook captures the window
    // by reference and is cleared right after the one engine call, so the engine keeps no
    // reference to the window afterwards. The restart flag is sticky: once any removal sets it, it
    // stays set for the rest of the run.
    form.RemoveOtherItem = [&](size_t index, TUninstallTotals& totals) {
        if (index >= items.size()) return false;
        engine.StatusLabel_Uninstall = [&form](const std::wstring& key) {
            form.StatusLabel().SetCaption(StatusText(key));
            ProcessMessages();
        };
        TToolbarCounters c;
        const bool ok = engine.UninstallThis(*items[index], c);
        engine.StatusLabel_Uninstall = nullptr;
        totals.FilesDeleted += c.FilesDeleted;
        totals.BytesDeleted += c.BytesDeleted;
        totals.RegKeysDeleted += c.RegKeysDeleted;
        totals.RegValuesDeleted += c.RegValuesDeleted;
        totals.OtherActions += c.OtherActions;
        if (engine.RESULT_FIREFOX_NEED_RESTART) firefoxRestart = true;
        return ok;
    };
    // backupSet is empty when confirmation never ran; then no backup is written. The info record
    // is written only when at least one key or value was saved, with the success count as decimal
    // text. The engine's backup file is cleared either way, so the engine no longer names the
    // finished set. The restart note appears only if a removal asked for it and the process is
    // running again.
    form.OtherItemsDone = [&](uint32_t successes) {
        if (!backupSet.empty()) {
            if (Backup_SavedKeys() + Backup_SavedValues() > 0)
                Backup_WriteInfo(backupSet, L"TOOLBARS", L"REMOVED_IE", true,
                                 MsgFormat(MessageId::MESSAGE_BACKUPACTION_TOOLBARS_IE_REMOVED, {std::to_wstring(successes)}));
            Backup_Finish(backupSet);
        }
        engine.RegistryBackupFile.clear();
        if (firefoxRestart && ProcessRunning(L"firefox.exe"))
            Show_Info(Msg(MessageId::MESSAGEHTML_UNINSTALL_STEP4_RESTART_FF));
    };
    // A negative result means the window could not be shown. Otherwise the result is ReadAgain
    // whenever the run got past step 1, even if every removal failed.
    if (form.Execute(owner) < 0) return kDoUninstall_NotShown;
    return form.RESULT_ABORTED_STEP1 ? kDoUninstall_Cancelled : kDoUninstall_ReadAgain;
}

}  // namespace pv
