// The uninstall run without its windows: what the uninstall dialog does for each program the
// user chose. It adapts and starts the program's own uninstaller, watches the file system while
// it runs, waits for it and checks that it really finished, removes broken entries after a
// backup, undoes the program's install protocol, and keeps the counts the results page and the
// statistics show. The dialog fills the options from the Options window, sets the hooks and
// calls Run; plug-ins and apps are handed to the hooks their own modules provide.
//
// Everything runs on the calling (main) thread. Waits sleep alertably in 20 ms slices and call
// OnIdle between them, so the page can process its messages and its buttons can call
// StopWaiting or Abort. Nothing here throws; failures come back in the results.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/handles.h"
#include "uninstall/inventory.h"
#include "uninstall/undo_plan.h"

namespace pv {

enum TUninstallType { uninstallType_Unknown, uninstallType_Software, uninstallType_ToolBars, uninstallType_Apps };

// ---- options -----------------------------------------------------------------------------

// The settings the run reads, by the names of their controls.
inline const wchar_t kOption_AutoWait[] = L"CheckBox_Progs_AutoWait";
inline const wchar_t kOption_HideOrgSetups[] = L"CheckBox_Progs_HideOrgSetups";
inline const wchar_t kOption_AutoUseOrgSetups[] = L"CheckBox_Progs_AutoUseOrgSetups";

struct TDoUninstallOptions {
    bool AutoWait = false;          // end the wait for the uninstaller by itself
    bool HideOrgSetups = false;     // run uninstallers silently where the command allows it
    bool AutoUseOrgSetups = false;  // run uninstallers unattended where the command allows it
    bool DeepScan = true;           // the dialog's leftover-search box: also arms the folder watchers
    bool RestorePoint = false;      // the dialog's restore-point box

    // The three settings through the page's reader, e.g.
    //   FromSettings([](const std::wstring& n) { return FormOptions()->Checked(n); })
    template <typename CheckedFn>
    static TDoUninstallOptions FromSettings(CheckedFn&& checked) {
        TDoUninstallOptions o;
        o.AutoWait = checked(std::wstring(kOption_AutoWait));
        o.HideOrgSetups = checked(std::wstring(kOption_HideOrgSetups));
        o.AutoUseOrgSetups = checked(std::wstring(kOption_AutoUseOrgSetups));
        return o;
    }
};

// ---- the uninstall command ---------------------------------------------------------------

bool is_InnoUninstaller(const std::wstring& command);  // "\UNINS0" in it
bool is_MsiUninstaller(const std::wstring& command);   // "MSIEXEC" in it

// The silent (hide) or unattended (answer) form of an MSI or Inno command; empty for any other
// command. Switches given to MSI go right after the program token, so a quoted or unquoted
// program path with blanks stays whole; a switch at the very end counts as present.
std::wstring Adapt_UninstallCommand(const std::wstring& command, bool hide, bool answer);
// The command the options ask for: silent form with HideOrgSetups, unattended form with
// AutoUseOrgSetups, else (or when the command cannot be adapted) the command itself.
std::wstring Choose_UninstallCommand(const std::wstring& command, const TDoUninstallOptions& options);

// The program token of a command line: the quoted text, or up to and including the first
// ".EXE" that ends a word, or the first word. `rest` receives what follows, trimmed.
std::wstring Split_ProgramToken(const std::wstring& command, std::wstring* rest = nullptr);

// How a command is started.
struct TUninstallLaunch {
    enum Kind { None, Process, Shell } kind = None;
    std::wstring commandLine;  // Process: the command line (program quoted when it has blanks)
    std::wstring program;      // Shell: the program or document
    std::wstring parameters;   // Shell: its parameters
};
// Environment variables expanded (registry values of the expandable kind are stored that way
// and read unexpanded). A command with ".EXE" starts as a process; any other is handed to the
// shell as program and parameters (e.g. "RunDll32 advpack.dll,LaunchINFSection ...").
TUninstallLaunch Plan_UninstallLaunch(const std::wstring& command);

// ---- processes ---------------------------------------------------------------------------

// A started program and every process it starts, directly or further down. Processes are held
// open once seen, so their ids cannot be reused while the tree is watched; a process only
// counts as a child when it was created after its parent.
class TProcessTree {
public:
    void SetRoot(UniqueHandle process);
    // Adopts new descendants of the processes known so far.
    void Refresh();
    // Every known process has ended (true for an empty tree).
    bool AllEnded() const;
    size_t Count() const { return procs_.size(); }
    bool Empty() const { return procs_.empty(); }

private:
    struct Proc {
        DWORD pid;
        uint64_t created;
        UniqueHandle handle;
    };
    std::vector<Proc> procs_;
};

// ---- folder watchers ---------------------------------------------------------------------

// Reports the files removed below a folder. The watch is armed first and the tree is then
// listed once, so that removals in nested folders are seen from the start. Notifications come
// from the watcher's own thread.
class TDirWatcher {
public:
    using NotifyFn = std::function<void(const std::wstring& fullPath)>;
    using ErrorFn = std::function<void(DWORD code, const std::wstring& text)>;
    ~TDirWatcher();
    // False when the folder cannot be watched.
    bool Start(const std::wstring& folder, NotifyFn onRemoved, ErrorFn onError);
    void Stop();
    const std::wstring& Folder() const { return folder_; }

private:
    void Loop();
    std::wstring folder_;  // with a trailing backslash
    NotifyFn notify_;
    ErrorFn error_;
    UniqueFile dir_;
    UniqueHandle stop_, armed_;
    std::atomic<bool> running_{false};  // the watch was armed
    std::thread thread_;
};

// ---- results -----------------------------------------------------------------------------

struct TUninstallTotals {
    int64_t FilesDeleted = 0;
    int64_t BytesDeleted = 0;
    int64_t RegKeysDeleted = 0;
    int64_t RegValuesDeleted = 0;
    int64_t OtherActions = 0;
    int64_t DeepScanObjectsDeleted = 0;
    void Add(const TUninstallTotals& o);
};

enum class TUninstallOutcome {
    Done,                // the uninstaller ran; its entry is gone and its processes have ended
    NotDone,             // it ran, but its entry is still there or its processes still run
    StartFailed,         // the uninstaller could not be started
    EntryRemoved,        // broken entry, or one without a command: removed after its backup (an
                         // install protocol, if any, is undone as well)
    EntryKept,           // such an entry, but its backup (and so its removal) failed
};

struct TUninstallItemResult {
    std::wstring DisplayName;
    TUninstallOutcome Outcome = TUninstallOutcome::NotDone;
    bool Success = false;
    std::wstring CommandRun;      // as started
    DWORD StartError = 0;         // system error of a failed start
    bool EndDetected = false;     // the wait ended by detection, not by the button or Abort
    bool EntryGone = false;       // checked after everything else
    bool ProcessesEnded = false;  // every process of the uninstaller had ended
    bool ProtocolUndone = false;
    // The entry and the uninstaller were still there afterwards (cancelled or failed): the
    // program is still installed.
    bool StillInstalled = false;
    // The person chose not to go on with the protocol undo and the leftover search after such
    // an uninstall (or was not asked, having no one to ask).
    bool GoOnDeclined = false;
    bool UndoPlanShown = false;   // a protocol's undo plan was put to the person
    bool ForeignProtocol = false; // that protocol was written by another account
    bool UndoDeclined = false;    // the plan (or the foreign protocol) was not confirmed: nothing undone
    std::wstring ErrorBox;        // text for the error box (backup failure)
    TUninstallTotals Counts;
};

struct TResultSummary {
    uint32_t Total = 0, Successes = 0, Errors = 0;
    bool AllOk = false;  // successes equal the item count and no error
    TUninstallTotals Totals;
    int64_t FilesDeleteOnReboot = 0;
};

// ---- the run -----------------------------------------------------------------------------

class TDoUninstall {
public:
    TDoUninstall();
    ~TDoUninstall();
    TDoUninstall(const TDoUninstall&) = delete;
    TDoUninstall& operator=(const TDoUninstall&) = delete;

    TUninstallType UNINSTALL_TYP = uninstallType_Unknown;
    TDoUninstallOptions Options;

    // Programs: copies of the caller's records, in list order.
    std::vector<TTreeData_Uninstall> Items;
    // Plug-ins and apps: how many there are; each is removed through RemoveOtherItem.
    size_t OtherItemCount = 0;

    // Copies the checked records of a tree (or the selected one when none is checked) and
    // returns their total size in bytes; programs without a size get theirs from their folder
    // (stored in the size cache).
    int64_t Add_SourceTree_To_UninstallList(const TUninstallTree& tree);
    size_t ItemCount() const { return UNINSTALL_TYP == uninstallType_Software ? Items.size() : OtherItemCount; }

    // ---- hooks (all optional) ----
    std::function<void()> OnIdle;                                            // between wait slices
    std::function<void(size_t index, size_t total)> OnProgress;              // before each item
    std::function<void(const std::wstring& statusKey, const std::wstring& object)> OnStatus;
    std::function<void(const TTreeData_Uninstall&)> OnProgramStart;          // record, leftover search
    std::function<void(const TTreeData_Uninstall&, const TUninstallItemResult&)> OnProgramDone;
    std::function<void(const std::wstring& path)> OnDeletedFile;             // from the watchers
    // After an uninstall whose entry and uninstaller are still there: true to go on with the
    // protocol undo and the leftover search. Without it, neither is done.
    std::function<bool(const TTreeData_Uninstall&, const TUninstallItemResult&)> ConfirmAfterIncomplete;
    // A protocol (or undo file) written by another account than an administrator, the system or
    // this one: true to use it all the same. Asked before its plan; without it, it is not used.
    std::function<bool(const TTreeData_Uninstall&, const TUndoPlan&)> ConfirmForeignProtocol;
    // The undo plan of a protocol, refused items among it: true to undo what it accepts, and
    // nothing else. Without it, nothing of a protocol is undone.
    std::function<bool(const TTreeData_Uninstall&, const TUndoPlan&)> ConfirmUndoPlan;
    // The owner of a file as SID text; the file's security information when not set.
    std::function<std::wstring(const std::wstring& path)> OwnerOf;
    // Plug-ins and apps: removes item `index`, adding to the totals; true on success.
    std::function<bool(size_t index, TUninstallTotals& totals)> RemoveOtherItem;

    // Runs every item. False when there is nothing to do.
    bool Run();
    // The Abort button after the start: ends the current wait and the loop after this item.
    void Abort();
    // The "uninstaller has finished" button.
    void StopWaiting() { Stop_waiting_for_OriginalSetup = true; }

    // One program.
    TUninstallItemResult DoUninstall_Software(const TTreeData_Uninstall& data);

    // The protocol undo steps. Each does what the confirmed plan accepts, nothing else.
    // Services: stopped and deleted. Processes: ended when still running the planned program.
    void Protocol_RemoveServices(const TUndoPlan& plan, TUninstallTotals& t);
    void Protocol_TerminateExes(const TUndoPlan& plan, TUninstallTotals& t);
    // Files: deleted as themselves (never through a link); one in use is left for the next
    // restart. Then the planned folders that are empty.
    void Protocol_DeleteFiles(const TUndoPlan& plan, TUninstallTotals& t);
    // The undo file's values and keys, applied one by one through the registry after their
    // present state is saved into one backup set of the uninstall module; an object whose save
    // failed stays as it is. False when nothing was applied.
    bool Protocol_ImportRegUndo(const TUndoPlan& plan, TUninstallTotals& t);
    // The protocol's uninstall entries, saved into the same backup set first.
    void Protocol_DeleteUninstallKeys(const TUndoPlan& plan, TUninstallTotals& t);
    // The backup set of the last plan's registry changes; empty when none was needed or made.
    const std::wstring& UndoBackupSet() const { return undoBackupSet_; }
    // The record's protocol when it lies directly in LogsFolder or LegacyLogsFolder; empty
    // otherwise. undoFile receives its ".reg" twin when that exists beside it.
    std::wstring ProtocolOf(const TTreeData_Uninstall& data, std::wstring* undoFile = nullptr) const;

    // Adds the run's counts to the statistics and gives what the results page shows.
    TResultSummary Prepare_ResultScreen();

    // Asks Windows for a restore point. 0 when one was made, otherwise the error code (and its
    // text); a system without restore points reports ERROR_NOT_SUPPORTED, never success.
    DWORD Create_RestorePoint(std::wstring* errorText = nullptr);

    // State the page shows.
    uint32_t STATS_TOTALOBJECTS = 0, STATS_SUCCESS = 0, STATS_ERRORS = 0;
    TUninstallTotals Totals;
    int64_t GLOBAL_COUNT_FILES_DELETE_ONREBOOT = 0;
    bool STOP = false;
    bool RESULT_ABORTED_STEP1 = true;
    bool Stop_waiting_for_OriginalSetup = false;
    std::vector<TUninstallItemResult> Results;
    // Folders in which the watchers saw removals during the current program.
    std::set<std::wstring> SearchResteInDirs() const;
    int64_t DirWatcherFilesDeleted() const;

private:
    void Status(const wchar_t* key, const std::wstring& object = {});
    bool WaitSlice();  // one 20 ms slice; false when the wait must end (button or Abort)
    void DirWatcher_Notify(const std::wstring& path);
    void DirWatcher_Error(DWORD code, const std::wstring& text);
    bool EntryStillThere(const TTreeData_Uninstall& data) const;
    bool UninstallerStillThere(const TTreeData_Uninstall& data) const;
    void LogUndoPlan(const TUndoPlan& plan) const;

    void DeliverDeletedFiles();  // hands the watchers' findings to OnDeletedFile (this thread)

    mutable std::mutex dirWatcherLock_;  // CriticalSection_DirWatcher
    std::vector<std::wstring> pendingDeleted_;
    int64_t fDirWatcher_FilesDeleted = 0;
    std::set<std::wstring> GLOBAL_SEARCH_RESTE_IN_DIRS;
    std::vector<std::unique_ptr<TDirWatcher>> watchers_;
    bool entryHadUninstallString_ = false;
    int64_t protocolBytes_ = 0;
    // The registry saves of the plan being undone: one flag per registry item.
    void SaveUndoRegistry(const TUndoPlan& plan);
    const TUndoPlan* undoSavedFor_ = nullptr;
    std::vector<bool> undoSaved_;
    std::wstring undoBackupSet_;
};

}  // namespace pv
