// The browser plug-ins of the current user: Internet Explorer toolbars, helper objects and
// ActiveX controls, Chrome and Opera extensions, Firefox add-ons, and (through the apps engine,
// which the program hands in) Edge extensions. TToolBars lists them and removes one at a time:
// it edits the browsers' own files (replaced whole, never half-written), deletes the plug-in's
// files without ever following a link, and saves registry entries into the backup set before
// deleting them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pv {

class IJobProgress;

enum TBrowser { browser_ie, browser_Opera, browser_FireFox, browser_Chrome, browser_Edge };
enum TToolbarTyp { typ_ActiveX, typ_BHO, typ_Toolbar, typ_Chrome, typ_FireFox, typ_Edge };
// The browser's name as the lists show it ("Google Chrome").
const wchar_t* BrowserName(TBrowser b);

struct TTreeData_ToolBar {
    std::wstring DisplayName;
    // IE: the class id; Chrome/Opera: the extension id; Firefox: the add-on id; Edge: the
    // package's full name. With Browser it names the entry.
    std::wstring CLSID;
    std::wstring RelevantFolder;      // Chrome/Opera/Firefox/Edge: the plug-in's folder (with "\")
    std::wstring FireFox_ConfigFile;  // Firefox: the profile's "extensions.json"
    std::wstring Community_InternalID;
    float Community_Rating = 0;
    int32_t Community_Votes = 0;
    int32_t Community_ThisUsersVote = 0;
    bool Deactivated = false;
    TBrowser Browser = browser_ie;
    TToolbarTyp TypeInfo = typ_Toolbar;
    std::wstring FullPath;  // IE: the in-process server; Firefox: the add-on file
    std::wstring FileDesc, FileCompany, FileVersion;
    bool is_32Bit = false;
    bool Untouchable = false;
    HKEY RootKey = nullptr;
    std::wstring Key, Value;
    bool Checked = false;  // the list's check box
};

// What a removal did, added to the caller's totals.
struct TToolbarCounters {
    int64_t FilesDeleted = 0, BytesDeleted = 0, RegKeysDeleted = 0, RegValuesDeleted = 0, OtherActions = 0;
};

// The registry keys the IE search and removal use.
extern const wchar_t kIEToolbarKey[];      // HKLM
extern const wchar_t kIEBhoKey[];          // HKLM
extern const wchar_t kIEExtKey[];          // HKCU: "...\Ext"; Stats, PreApproved and Settings below it
// The 64-bit view's name of a key that a 32-bit entry was found under: its first "SOFTWARE\"
// becomes "SOFTWARE\Wow6432Node\" (case ignored).
std::wstring Wow6432Path(const std::wstring& key);

class TToolBars {
public:
    TToolBars();

    // ---- where the browsers keep their data (the user's folders unless set) ----
    std::wstring LocalAppData;    // "...\AppData\Local"
    std::wstring RoamingAppData;  // "...\AppData\Roaming"
    std::wstring ChromeUserData() const;  // "<local>\Google\Chrome\User Data\Default\"
    std::wstring OperaUserData() const;   // "<roaming>\Opera Software\Opera Stable\"
    std::wstring FirefoxProfiles() const; // "<roaming>\Mozilla\Firefox\Profiles\"

    // ---- the list ----
    std::vector<TTreeData_ToolBar> fTree;
    std::vector<std::wstring> fFireFox_ProfileDirs;
    // Fills fTree: IE (each view on 64-bit Windows), Chrome, Firefox, Edge, Opera, then the
    // ratings. With a progress, it reports each browser as it goes and stops between entries
    // when the job is cancelled (keeping what it found); it may run on a worker thread.
    void Search_all(IJobProgress* progress = nullptr);
    void Search_IE_Toolbars(bool is_32Bit);
    void Search_IE_BHO(bool is_32Bit);
    void Search_IE_ActiveX(bool is_32Bit);
    void Search_Chrome_Extensions();
    void Search_Opera();
    void Search_FireFox();
    void Search_Edge();
    // The rating fields from the ratings the program has (none set: they stay 0).
    void Calc_Community_Stuff();

    // ---- removal ----
    bool FLAG_RECYLE_FILES = false;
    bool RESULT_FIREFOX_NEED_RESTART = false;
    std::wstring RegistryBackupFile;  // IE entries are removed only after their save into it
    // Receives the status message keys ("MESSAGE_PV7_DOUNINSTALL_STATUS_..."); empty to clear.
    std::function<void(const std::wstring& messageKey)> StatusLabel_Uninstall;
    // Why the last UninstallThis removed nothing or only part (a browser running, a path
    // outside its profile, a failed backup); empty when it went through.
    std::wstring LastRefusal;
    // Removes one entry; true when something was removed.
    bool UninstallThis(const TTreeData_ToolBar& entry, TToolbarCounters& counts);

    // ---- what the program hands in ----
    // Edge extensions come from the apps engine: the search appends its entries, the removal
    // removes one package. Unset: Edge lists nothing and removes nothing.
    std::function<void(std::vector<TTreeData_ToolBar>& into)> EdgeSearch;
    std::function<bool(const TTreeData_ToolBar&, TToolbarCounters&)> EdgeUninstall;
    // Fills the rating fields of the entries (the ratings reader); unset: they stay 0.
    std::function<void(std::vector<TTreeData_ToolBar>&)> RatingsJoin;
    // Whether a browser's process runs (file name); the system's process list unless set.
    std::function<bool(const std::wstring& exeName)> ProcessRunning;
    // Tested after every file of a walk; true ends it.
    std::function<bool()> Aborted;

    // Whether a search in progress was asked to stop.
    bool SearchCancelled() const;

private:
    IJobProgress* progress_ = nullptr;
    void Add(TTreeData_ToolBar e);
    void ReadVersionTexts(TTreeData_ToolBar& e);
    void SearchChromium(const std::wstring& extensionsRoot, TBrowser browser);
    bool UninstallChromium(const TTreeData_ToolBar& e, const std::wstring& userData, const wchar_t* exe,
                           bool registry, TToolbarCounters& c);
    bool UninstallFirefox(const TTreeData_ToolBar& e, TToolbarCounters& c);
    bool UninstallIE(const TTreeData_ToolBar& e, TToolbarCounters& c);
    bool ReplaceConfigFile(const std::wstring& path, const std::string& bytes);
    bool DeleteFileCounted(const std::wstring& path, TToolbarCounters& c);
    void DeleteFolderFiles(const std::wstring& folder, TToolbarCounters& c);
    void Status(const std::wstring& key);
    bool Running(const std::wstring& exe) const;
};

// Whether `path` lies inside `folder` (both canonical drive paths, the folder itself excluded),
// and no step from the folder down to it is a junction or symbolic link.
bool PathInsideFolderNoLinks(const std::wstring& path, const std::wstring& folder);

}  // namespace pv
