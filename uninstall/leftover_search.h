// The leftover search after a program's own uninstaller, and the deletion of what the user
// chose from it. Findings are files, folders and registry entries that still lie in or point
// into the program's install folder, and files in folders where the uninstaller was seen
// deleting. Each finding carries the reason it was found (uninstall/leftover_reason.h); only
// those of high confidence (inside the program's own install folder, or registry data that
// names only that folder) are chosen in advance, the rest wait for the user's choice.
//
// Safety rules that hold whatever the install location says:
//  - protected folders (drive roots, the Windows and System folders, the Program Files roots and
//    Common Files, profile roots, the known user folders, the AppData roots, their parents and
//    everything below the Windows folder) are never offered and never deleted;
//  - nothing that lies in, or holds, the install folder or icon of another installed program is
//    offered;
//  - links (junctions, symbolic links) are never followed. A link is removed only as itself,
//    through a handle that was checked to be the link; where the system resolves links on open
//    (Wine does), the link stays and the failure is reported.
//
// Runs on the calling thread. Without a job (Job null) it reports through OnStatus, calls OnIdle
// once per time slice (never per entry) and stops on AbortRequested. Run as a job (Job set, on
// the job's worker thread), it reports to the job only, tests the job's cancellation per entry
// and calls no hook: nothing of it pumps messages then. Nothing throws.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/canonical_path.h"
#include "foundation/job_runner.h"
#include "uninstall/leftover_reason.h"

namespace pv {

struct TTreeData_Uninstall;

enum TResteTyp : int32_t {
    resteFile = 0,
    resteFolder = 1,
    resteRegKey = 2,
    resteRegValue = 3,
    resteRegKeyContent = 4,  // one subkey or value of a found key (shown, never acted on)
};

// What the removal did with a finding.
using TResteOutcome = leftover::Outcome;

// One finding (a node of the leftover tree).
struct TTreeData_Reste {
    std::wstring Path;            // file/folder: full path; registry: root name\key[\value]
    std::wstring AdditionalInfo;  // registry: the file the entry refers to
    int32_t Typ = resteFile;
    int64_t Size = 0;             // files
    const void* CustomPointer = nullptr;  // the program the finding belongs to; null when searching only
    bool IsSubKey = false, IsSubValue = false;  // kind 4
    HKEY root = nullptr;
    std::wstring Key;
    std::wstring Value;           // "(default)" for the unnamed value
    uint32_t SubKeyCount = 0, ValueCount = 0;  // kind 2: below the key, all levels
    bool IsLink = false;          // a junction or symbolic link (removed as itself only)
    leftover::Reason Reason = leftover::Reason::None;  // why it was found
    bool Checked = false;         // the user's choice; preselected when its reason is certain
    TResteOutcome Outcome = TResteOutcome::NotChosen;  // set by DeleteChecked
};

// A registry entry that refers into a folder, as a registry search restricted to that folder
// reports it: a key to delete, or a value of a key.
struct TResteRegEntry {
    HKEY root = nullptr;
    std::wstring Key;
    std::wstring Value;     // the value to delete; ignored when DeleteKey
    bool DeleteKey = false;
    std::wstring File;      // the referenced file
};
// folder (upper case, trailing backslash) -> registry entries that refer into it. job: the job
// the leftover search runs in, which the registry search reports to and stops on; null when it
// runs on the caller's thread.
using TResteRegistrySearch =
    std::function<std::vector<TResteRegEntry>(const std::wstring& uppedDir, IJobProgress* job)>;

// The registry references this search checks itself: App Paths keys (both views, machine and
// user) whose program or path lies in the folder, AppCompat layer values (machine and user)
// named by a file in it, firewall rules whose program lies in it, and MUI cache values of
// programs in it.
std::vector<TResteRegEntry> Search_DirectRegistryReferences(const std::wstring& uppedDir);

// The setting that sends removed leftover files to the recycle bin (on by default).
inline const wchar_t kOption_RecycleLeftovers[] = L"CheckBox_Progs_Reste_UseRecycleBin";

// Folders that are never offered and never deleted.
class TProtectedFolders {
public:
    // The system's folders (drive roots come from the path form itself).
    static TProtectedFolders FromSystem();
    void Add(const std::wstring& folder);  // the folder and its parents
    // The folder is protected: a drive root, a listed folder or a parent of one, or anything
    // below the Windows folder. Compared in the canonical form (foundation/canonical_path.h), so
    // case, slashes, quotes, "\\?\" and short names do not matter; a path that has no canonical
    // form (a ".." step, a share, a name the system would change) counts as protected.
    bool IsProtected(const std::wstring& folder) const;
    // The same, and also when the folder is a listed one reached by another name (a junction on
    // the way): asks the file system, so it is for the folders a search starts from.
    bool IsProtectedFolder(const std::wstring& folder) const;
    // A path that must not be touched: protected itself, or below the Windows folder.
    bool Contains(const std::wstring& path) const { return IsProtected(path); }
    const std::unordered_set<std::wstring>& Folders() const { return folders_; }

private:
    std::unordered_set<std::wstring> folders_;  // upper case, no trailing backslash
    std::unordered_set<FileIdentity, FileIdentityHash> identities_;  // of those that exist
    std::wstring windowsPrefix_;                // upper case, trailing backslash
};

// Install folders and icon folders of the programs that stay installed.
class TOtherPrograms {
public:
    // Folders that are protected themselves are left out (they would hold everything). program:
    // the display name of the program the folder is of (for messages).
    void Add(const std::wstring& folder, const TProtectedFolders& protectedFolders, const std::wstring& program = L"");
    // The path lies in one of the folders, or (for folders) holds one.
    bool Touches(const std::wstring& path) const;
    // The folder that is the path or holds it, with its program; nothing when none does.
    struct Holder {
        std::wstring folder, program;
    };
    std::optional<Holder> HolderOf(const std::wstring& path) const;
    size_t Size() const { return folders_.size(); }
    // The names the programs' folders give their data folders and keys ("Vendor\Product", see
    // leftover_places.h); a place of the removed program that is one of them, holds one or lies
    // in one is theirs as well.
    void AddProductPath(const std::wstring& productPath);
    bool OverlapsProductPath(const std::wstring& productPath) const;

private:
    std::unordered_set<std::wstring> folders_;   // upper, no trailing backslash
    std::unordered_set<std::wstring> parents_;   // every parent of those
    std::unordered_map<std::wstring, Holder> holders_;  // by folder (as in folders_)
    std::unordered_set<std::wstring> products_;  // upper
};
// From the installed-program inventory: every program except `self` (same key, or same name
// when self has no key). Without self (a search on its own) every installed program counts.
TOtherPrograms OtherProgramsFromInventory(const TTreeData_Uninstall* self, const std::wstring& selfName,
                                          const TProtectedFolders& protectedFolders);

struct TResteDeleteResult {
    int64_t FilesDeleted = 0, BytesDeleted = 0;
    int64_t RegKeysDeleted = 0, RegValuesDeleted = 0;
    int64_t FoldersDeleted = 0;          // counted as other actions
    int64_t DeepScanObjectsDeleted = 0;
    int64_t Checked = 0;                 // checked findings (kinds 0 to 3)
    bool ExplorerRestarted = false;
    bool Aborted = false;
    std::vector<std::wstring> Failed;    // checked findings that stayed (paths)
    int64_t Successes() const { return FilesDeleted + FoldersDeleted + RegValuesDeleted + RegKeysDeleted; }
};

class TUninstallReste {
public:
    TUninstallReste();

    // The program to search for.
    std::wstring DisplayName, InstallLocation, ProtocolFile;
    // Other folders of the program that name it (its uninstaller's, its icon's), for its places
    // by name (leftover_places.h); the install location always counts.
    std::vector<std::wstring> ProgramFolders;

    // Hooks (all optional), for runs on the caller's thread.
    std::function<void(const std::wstring&)> OnStatus;  // current activity
    std::function<void()> OnIdle;                       // once per time slice
    // The job the search runs in: while set, the hooks above are not called. Set by the work
    // of a job for the time it runs (see ResteSucheOnlyJob).
    IJobProgress* Job = nullptr;
    // Registry references from the Registry Optimizer's mode restricted to one folder.
    TResteRegistrySearch RegistrySearch;
    bool UseDirectRegistrySearch = true;  // Search_DirectRegistryReferences as well
    // A DLL could not be deleted: may Explorer be ended and restarted? Asked once per run.
    std::function<bool()> AskRestartExplorer;
    // Ends and restarts Explorer (replaceable in tests).
    std::function<void()> EndExplorer, StartExplorer;

    TProtectedFolders Protected;
    TOtherPrograms Others;
    // Where the backup set of removed registry entries goes; empty: the program's Backups folder.
    std::wstring BackupFolder;
    // Removed files go to the recycle bin (unless they are wiped); a file that cannot be moved
    // there stays. Off: plain deletion.
    bool RecycleFiles = false;
    // A search on its own that was refused because an installed program's folder is the
    // location or holds it: that program and its folder (see ResteSucheOnly).
    std::optional<TOtherPrograms::Holder> Refused;

    std::vector<TTreeData_Reste> Nodes;
    void Clear();  // forgets all findings

    // Upper-case system folders, as read at creation.
    std::wstring fUpped_DIR_Program_Files, fUpped_DIR_Program_FilesX86;
    std::wstring fUpped_DIR_Program_Files_Common, fUpped_DIR_Program_Files_CommonX86;

    uint32_t MakeDeepScan(const void* customPointer);
    // The files in dir that may be offered; with its subfolders' files unless withSubfolders is
    // false (a folder where only something was seen deleted: its subtree may be anyone's).
    // source: how the folder came to be searched; with the install folder of the last
    // MakeDeepScan it decides each file's reason.
    uint32_t SucheFiles(const std::wstring& dir, const void* customPointer, bool withSubfolders = true,
                        leftover::FileSource source = leftover::FileSource::InstallFolder);
    uint32_t Scan_Registry(const std::wstring& dir, const void* customPointer);
    // The program's data folders and own keys by the names its folders give (leftover_places.h).
    uint32_t SearchOwnPlaces(const void* customPointer);
    // A folder that is the program's own as a whole: its files, its subfolders and itself.
    // source: how it came to be searched (decides the findings' reason, as for SucheFiles).
    uint32_t SearchFolderWhole(const std::wstring& dir, const void* customPointer,
                               leftover::FileSource source = leftover::FileSource::InstallFolder);
    uint32_t Count_Types(int32_t typ, bool compareCustomPointer, bool checkedOnly, const void* customPointer) const;

    bool Is_ScanableFolder(const std::wstring& folder) const;
    bool Is_InProgramFiles(const std::wstring& folder) const;
    // Whether a path may be offered at all (protected folders, other programs).
    bool MayOffer(const std::wstring& path, bool isFolder) const;

    void CheckAll(bool on);
    // Deletes the checked files, values and keys (files wiped when `wipe`, else moved to the
    // recycle bin when RecycleFiles is on), then removes the checked folders that are empty,
    // children first. The registry entries are saved into one backup set of the uninstall module
    // first; an entry that could not be saved stays. Every finding's Outcome says what became of it.
    TResteDeleteResult DeleteChecked(bool wipe);
    // One pass over the checked folders, deepest first: each folder that is empty goes.
    uint32_t Delete_EmptyFolders_FromTree(TResteDeleteResult* result = nullptr);

    const TTreeData_Reste* Find_Node(const std::wstring& path, int32_t typ) const;

private:
    bool AddNode(TTreeData_Reste node);  // false when already there; preselects by the reason
    void Idle();
    bool Stopped() const;
    void Status(const std::wstring& text);
    void AddSubfolders(const std::wstring& dir, const void* customPointer,
                       leftover::FileSource source = leftover::FileSource::InstallFolder);
    void AddClassKeyParts(const TResteRegEntry& whole, const std::wstring& uppedDir, std::vector<TResteRegEntry>& out);
    void Add_RegKeyContent(HKEY root, const std::wstring& key, const std::wstring& reference,
                           const void* customPointer, uint32_t& subKeys, uint32_t& values, int depth);
    bool DeleteFileNode(TTreeData_Reste& n, class TFileWiper* wiper, TResteDeleteResult& r);

    std::unordered_set<std::wstring> index_;  // kind + '|' + upper-case path
    std::wstring ownFolder_;  // the install folder of the last MakeDeepScan (canonical; "" for none)
    uint64_t lastIdle_ = 0;
    uint64_t entriesSeen_ = 0;
};

}  // namespace pv
