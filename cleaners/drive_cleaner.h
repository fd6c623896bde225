// Drive Cleaner engine: finds superfluous files (temporary files, backup copies, thumbnail caches,
// installer leftovers and files matching the user's own patterns), lists them with their sizes and
// deletes the checked ones, optionally into the recycle bin.
//
// Two ways of searching: Search() walks the folders of the checked categories, each with its own
// file pattern; ScanWholeDrive() walks a whole drive and matches every file against the enabled
// fixed groups and the user's own patterns. Both only read: no file's attributes or times change
// while searching (a read-only file loses its flag only when it is deleted, and gets it back when
// the deletion fails). No walk ever enters a junction or symbolic link, and a file that is a link
// is removed as the link itself, never through it.
//
// The engine owns no window. Long work runs on the caller's thread or as the work of a job
// (SearchJob, DeleteJob): it reports through IJobProgress and stops at the next entry when the
// job is cancelled (or AbortRequested / Terminating is set). The results belong to the job until
// it is finished; only FoundCount may be read while it runs. Nothing throws.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cleaners/drive_cleaner_rules.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"

namespace pv {

class Settings;

// One file found (a row of the result list).
struct TDCResult {
    std::wstring FullPath;
    std::wstring FileName;
    std::wstring Location;   // the full path again: shown as the folder, used by folder exceptions
    std::wstring Extension;  // text after the last '.' when one occurs after the first character
    uint64_t Size = 0;
    int32_t IconIndex = -1;
    int32_t TypeID = 0;      // the category, or dc::kDriveScanId / dc::kUserPatternId
    bool Deleted = false;
    bool Checked = true;     // created checked; only checked results are deleted
    bool Visible = true;     // the page's filter; DeleteFiles(visibleOnly) skips hidden ones
};

// One category of the category tree, with its search places as parallel lists.
struct TTreeData_DC_Type {
    std::wstring Display;           // the category's name
    std::wstring ShortDescription;  // the line under the name in the summary
    int32_t ID = 0;
    int32_t StripeIndex = 0;
    bool UseTranslation = true;
    bool Hardcoded = true;
    bool Checked = true;  // the check box of the tree
    std::vector<std::wstring> Dirs;
    std::vector<std::wstring> Filters;
    std::vector<bool> Rekursiv;
    std::vector<bool> RemoveEmptySubDirs;
    std::vector<bool> DontAddTo_ManualScan_IgnoreThisFolders;
};
// The shipped categories with their names and descriptions in the current language; all are
// checked except the installer caches (21), which remove whole folders other programs made.
std::vector<TTreeData_DC_Type> DC_DefaultTypes();

// The user's choice of categories as the settings keep it: one "<ID>=1" or "<ID>=0" per category.
// Applying it to the shipped categories changes only the check boxes it names; a category it does
// not name (a new one, or no choice made yet) keeps its default.
std::vector<std::wstring> DC_TypeChoice(const std::vector<TTreeData_DC_Type>& types);
void DC_ApplyTypeChoice(const std::vector<std::wstring>& choice, std::vector<TTreeData_DC_Type>& types);
// The shipped categories with the choice kept in the settings ("VirtualDrawTree_DC_Types").
std::vector<TTreeData_DC_Type> DC_ChosenTypes(const Settings& s);

// Which fixed groups a drive scan uses (the check boxes of the drive-scan page, all on by default).
struct TDCDriveScanGroups {
    bool Temp = true, Backup = true, Backup2 = true, ThumbsDb = true, Useless = true;
};
TDCDriveScanGroups DC_DriveScanGroups(const Settings& s);

// The check-in-use modes.
enum : int32_t { kCheckInUseAlways = 0, kCheckInUseSomeCategories = 1, kCheckInUseNever = 2 };

class TDriveCleaner {
public:
    TDriveCleaner();
    TDriveCleaner(const TDriveCleaner&) = delete;
    TDriveCleaner& operator=(const TDriveCleaner&) = delete;

    // ---- options (after creation FLAG_IGNOREWRITEPROTECTED is set, all others off) ----
    bool FLAG_IGNOREWRITEPROTECTED = true;
    bool FLAG_SEARCHOTHERUSERFOLDERS_DC = false;
    bool FLAG_RECYCLEFILES = false;
    int64_t FLAG_MIN_FILEAGE = 0;  // minutes; 0 = off
    bool FLAG_IGNORE_USERFILTERS = false;
    bool FLAG_SKIP_RECYCLEBIN = false;
    bool FLAG_PRIVATE_DELETE_IMMEDIATLY = false;
    int32_t OPTION_MODUS_CheckInUse = kCheckInUseAlways;
    // Reads the search options from the settings store (the minimum age is stored in days).
    void LoadOptions(const Settings& settings);

    // ---- exceptions ----
    std::vector<std::wstring> Ausnahmen_Files;  // file names or full paths
    std::vector<std::wstring> Ausnahmen_Ordner;  // folders (a path containing one is excepted)
    // Adds text to the list when its trimmed form is not blank and not in it yet (case ignored).
    static bool Add_To_Ausnahmen(const std::wstring& text, std::vector<std::wstring>& Liste);
    // Refreshes the upper-case copies and unchecks every checked result that is now excepted (by
    // file name, full path, or a folder exception its location contains).
    void Update_Ausnahmen_in_Tree();

    // Folders the drive scan skips (filled by the category search with the folders it searched;
    // a new search adds to what the list holds, the page empties it first).
    std::vector<std::wstring> ManualScan_IgnoreThisFolders;
    std::vector<std::wstring> ID21_InstallerCache_Detected_Folders;

    // Folder values the placeholders stand for; filled from the environment at creation, tests
    // may point them elsewhere. ProgramDataFolder and DriverRoots are the installer-cache places.
    dc::Placeholders Folders;
    std::wstring ProgramDataFolder;
    std::vector<std::wstring> DriverRoots;  // "C:\NVIDIA\DisplayDriver\" ...
    std::wstring LocalAppDataFolder;        // the profile the other users' folders derive from

    // The drive scan reads a whole drive's listing through the volume-reading library when it can
    // (an NTFS drive root, the library in place); otherwise it walks the folders. Set from
    // "CheckBox_DC_DontUseUndeleterDLL"; the library's path defaults to the program folder's.
    bool FLAG_DONT_USE_UNDELETE_DLL = false;
    std::wstring UndeleteLibrary;
    bool UsedVolumeReader = false;  // the last drive scan read the volume through the library

    // ---- the searches ----
    // Category search over the checked categories, in order; OnSearchTypeChange is called as each
    // starts. The folders searched are added to ManualScan_IgnoreThisFolders.
    void Search(const std::vector<TTreeData_DC_Type>& types);
    // Drive scan of one root ("C:\") with the given fixed groups and user patterns (the user's
    // list as stored: blank, repeated and match-everything patterns are refused here).
    void ScanWholeDrive(const std::wstring& drive, const TDCDriveScanGroups& groups,
                        const std::vector<std::wstring>& userPatterns);
    std::function<void(const TTreeData_DC_Type&)> OnSearchTypeChange;
    // The work of a job: the category search, then every drive. Made on the window's thread: the
    // volume-reading library is loaded here (loading it on a worker thread can hang).
    JobRunner::Work SearchJob(std::vector<TTreeData_DC_Type> types, std::vector<std::wstring> drives,
                              TDCDriveScanGroups groups, std::vector<std::wstring> userPatterns);

    // ---- results ----
    std::vector<TDCResult>& Results() { return FResults; }
    const std::vector<TDCResult>& Results() const { return FResults; }
    void ClearResults();
    // Results found so far; may be read while a job runs.
    std::atomic<int64_t> FoundCount{0};
    void RemoveDeletedFilesFromTree();
    void RemoveNONDeletedFilesFromTree();
    // Results of that TypeID; checkedCount and checkedBytes receive the checked ones' count and size.
    int64_t Count_FilesInThisGroup(int32_t id, int64_t& checkedCount, uint64_t& checkedBytes) const;

    // ---- deletion ----
    // Deletes the checked results (visible ones only when asked), three attempts each, then removes
    // the empty subfolders the categories ask for and the installer-cache folders found.
    void DeleteFiles(const std::vector<TTreeData_DC_Type>& types, bool visibleNodesOnly);
    JobRunner::Work DeleteJob(std::vector<TTreeData_DC_Type> types, bool visibleNodesOnly);

    // ---- recycle bin ----
    bool RecycleBin_Count(int64_t& objects, int64_t& bytes);
    bool RecycleBin_EmptyNow();

    // ---- report ----
    // "Report created: " + date, "Files found: " + count, an empty line, every full path; CR LF.
    std::wstring ReportText(const std::wstring& dateText) const;
    bool WriteReport(const std::wstring& path, const std::wstring& dateText) const;

    // The job the engine runs in; null on the caller's thread.
    IJobProgress* Job = nullptr;

    bool Status_Search = false;
    bool Status_Delete = false;
    int64_t Stat_Scanned_Folders = 0;
    int64_t Stat_Scanned_Files = 0;
    int64_t Stat_DeletedFiles = 0;
    int64_t Stat_DeletedFolders = 0;
    uint64_t Stat_DeletedBytes = 0;
    int64_t Stat_DeletedTreeObjects_forWartungsScan = 0;
    uint64_t FoundBytes = 0;
    int64_t RecycleBin_Objects = 0;
    int64_t RecycleBin_Bytes = 0;
    std::wstring FUsersDir;
    std::wstring FCurrentUser;
    std::vector<std::wstring> FUserFolders;

private:
    bool Stopped() const;
    // A category's folder with its placeholders and environment variables replaced; empty when a
    // placeholder's value is too short.
    std::wstring PlaceFolder(const std::wstring& dir) const;
    // Admits one file found by a finder; attrs, size and write time from the folder listing.
    void AdmitFile(const std::wstring& fullPath, const std::wstring& fileName, int32_t typeId,
                   const WIN32_FIND_DATAW& data);
    void ScanFolder(const std::wstring& folder, const std::wstring& pattern, bool recursive);
    void SearchPlace(const std::wstring& folder, const std::wstring& pattern, bool recursive, bool addToIgnore);
    void InstallerCacheSearch(bool addToIgnore);
    void WalkDrive(const std::wstring& folder, const dc::PatternMatcher& matcher);
    bool FolderSkipped(const std::wstring& folder) const;
    // The drive's listing through the volume-reading library; false when it could not be read.
    bool ReadVolume(const std::wstring& root, const dc::PatternMatcher& matcher);
    void WalkSnapshot(const void* folderRecord, const std::wstring& folder, const dc::PatternMatcher& matcher, int depth);
    bool DeleteOne(const TDCResult& r);
    void RemoveEmptySubfoldersOf(const std::wstring& folder, bool removeItself);
    void DetectUsers();
    void RefreshExceptions();
    void RefreshIgnoredFolders();

    std::vector<TDCResult> FResults;
    std::unordered_set<std::wstring> FPaths;        // full paths of FResults
    std::unordered_set<std::wstring> FIgnoreUpper;  // upper-case ManualScan_IgnoreThisFolders
    dc::Exceptions FExceptions;
    int32_t CurrentTypeId = 0;
    FILETIME FNow{};
    UniqueModule FVolumeLibrary;  // loaded for a job by SearchJob
};

}  // namespace pv
