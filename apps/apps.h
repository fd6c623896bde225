// TApps: the store apps registered for the console user. It lists them from the user's package
// state and repository keys and their manifests, with sizes (kept in a size cache), ratings and
// tile pictures, and removes one package by a PowerShell script that it writes to the program
// folder and runs elevated. The apps page shows its list; the uninstall dialog calls
// UninstallThis; the browser plug-ins list finds Edge extensions through Search.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"

namespace pv {

// One app: the node data of the apps list.
struct TTreeData_Apps {
    std::wstring ID;             // package full name
    std::wstring DisplayName;
    std::wstring RelevantFolder;  // package root folder
    std::wstring Community_InternalID;
    float Community_Rating = 0;
    uint32_t Community_Votes = 0;
    uint32_t Community_ThisUsersVote = 0;
    std::wstring FileCompany;
    std::wstring FileVersion;
    std::wstring FileDesc;       // Edge extensions only
    double InstallDate = 0;      // day of the manifest's last change; 0 unknown
    uint32_t SizeKB = 0;         // 0 unknown
    bool isUnsafeToRemove = false;
    COLORREF Logo_BackGroundColor = 0;
    std::wstring Logo_FileName;  // empty: none
};

// The user's keys the apps are read from (below HKEY_CURRENT_USER, mapped to the console user).
extern const wchar_t* const kAppsStateKey;
extern const wchar_t* const kAppsRepositoryKey;
// The size cache below HKEY_LOCAL_MACHINE: one REG_QWORD per package root folder, in bytes.
std::wstring AppsSizeCacheKey();
// The ratings of apps in the program folder's data folder.
std::wstring AppsRatingsFile();

// What the apps page shows of the navigation's second level.
enum AppsCategory { kAppsAll = 0, kAppsRecent = 1, kAppsLarge = 2, kAppsBadRated = 3 };
struct AppsFilter {
    int category = kAppsAll;
    bool hideMicrosoft = false;
    int latestDays = 30;   // AdvSpinEdit_PV8Apps_LatestDays
    int minSizeMB = 100;   // AdvSpinEdit_PV8Apps_MinSize
    double now = 0;        // local date-time
    std::wstring search;   // upper-cased; empty for none
};
bool PassesAppsFilter(const TTreeData_Apps& d, const AppsFilter& f);

// The size column's text with the system's decimal separator.
std::wstring AppSizeText(uint32_t sizeKB);

class TApps {
public:
    TApps();

    bool FLAG_SHOW_SHELL = false;
    bool FLAG_UNINSTALL_ALLUSERS = false;
    bool FLAG_DELETE_PROVISIONED = false;
    bool FLAG_DONT_CALCULATE_SIZE = false;
    bool FLAG_ONLY_APPCOUNT = false;
    // Status texts during UninstallThis (empty text: clear); optional.
    std::function<void(const std::wstring&)> StatusLabel_Uninstall;
    // The window the elevation prompt belongs to.
    HWND Window = nullptr;

    // The apps found, in the order found; their addresses stay while the engine lives and
    // nothing is cleared.
    std::vector<std::unique_ptr<TTreeData_Apps>> Items;
    void Clear() { Items.clear(); }

    // Appends the apps found to Items, then Calc_Community_Stuff. With a progress, it reports the
    // package it reads and stops when cancelled (keeping what it found); without one it stops on
    // AbortRequested. Safe on a worker thread.
    void Search(bool List_SystemApps, bool List_UserApps, bool List_EdgeExtensions, IJobProgress* progress = nullptr);
    // Fills the four community fields of every item from the ratings file and the user's votes.
    void Calc_Community_Stuff();

    // Removes one package. False at once, with nothing written or started, for an empty text or
    // a full name outside the package-name character set. Adds the files and bytes of the
    // package folder when it is gone afterwards; the registry counters are never changed.
    bool UninstallThis(const std::wstring& FullPackageName, const std::wstring& PackageFolder, int64_t& FilesDeleted,
                       int64_t& BytesDeleted, int64_t& RegKeysDeleted, int64_t& RegValuesDeleted);
    // Registers every installed package again (the page's "reinstall the default apps").
    bool ReinstallDefaultApps();

    static bool Helper_return_isUnsafeToUninstallThis(const TTreeData_Apps* entry);
    // -1, 0 or 1: column 0 the upper-cased name, 1 the date, 2 the size, 3 the rating.
    static int DefaultEvent_CompareNodes(const TTreeData_Apps& a, const TTreeData_Apps& b, int column);
    // The logo file to draw: the first existing of the name and its scaled variants; empty when
    // none exists.
    static std::wstring ExistingLogoFile(const std::wstring& logoFileName);

    // ---- what the engine starts (tests replace these) ----
    // PowerShell by its full path; by default below the system folder.
    std::wstring PowerShellExe;
    // Folder of the script files; by default the program folder (only administrators write there).
    std::wstring ScriptFolder;
    // Runs the batch file and waits; by default elevated through the shell ("runas").
    std::function<bool(const std::wstring& batchFile, int showCmd)> RunBatch;
    // Resolves an indirect string ("@..."); empty when it cannot. By default the system's loader.
    std::function<std::wstring(const std::wstring&)> ResolveIndirectString;
    // Whether the package is still registered for the console user (state key walk).
    bool PackageStillRegistered(const std::wstring& fullName) const;
    // The last script lines written, for the debug output and the tests.
    std::vector<std::wstring> LastScript;

private:
    bool RunScript(const std::wstring& baseName, const std::vector<std::u16string>& lines);
    void Status(const std::wstring& text) {
        if (StatusLabel_Uninstall) StatusLabel_Uninstall(text);
    }
};

// Counts the files and bytes below a folder as the apps list does: links are not followed and
// folders whose name begins with "." are not entered. False when it was stopped.
bool CountAppFolder(const std::wstring& folder, int64_t& files, int64_t& bytes, IJobProgress* progress);

}  // namespace pv
