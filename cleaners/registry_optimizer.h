// Registry Optimizer engine: finds registry entries that point to things that no longer exist
// (missing files and folders, missing type libraries, empty keys left behind by removed
// software, stale history lists), describes them, and deletes the checked ones after saving
// each into a backup set.
//
// The engine owns no window. Its results are the records of a TRegCleanerTree (the data side
// of the page's list), one per broken entry, created checked. A page runs Search() for the
// categories chosen in the settings (or the single checks), applies the user's exceptions,
// and calls DeleteCheckedEntries() with a backup set; the leftover deep scan calls
// RC_FindReferencesToFolder() to find the registry entries that refer into one folder.
//
// Rules every check follows:
// - per-user keys are reached in the console user's hive (MapCurrentUserRoot); the root and
//   key a result records are the mapped ones;
// - an entry is reported only when the key that its fix touches opens with full access;
// - a path that is not local absolute ("X:\...") is never reported, nor one on a drive that is
//   not a fixed or RAM disk, nor one below the excluded folders (see AddResult);
// - everything runs on the calling thread. Without a job, window messages are pumped once per
//   time slice and AbortRequested or Terminating make the running check skip its remaining
//   items. Run as a job (Job set, on the job's worker thread), nothing pumps messages: the checks
//   report their position to the job and test its cancellation per item.
// Nothing throws; failures come back as counts and as entries left in the list.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/job_runner.h"
#include "foundation/message_table.h"
#include "foundation/nodelist.h"

namespace pv {

// One result: the entry found and how it is fixed.
struct TTreeData_RegCleaner {
    std::wstring DisplayName;     // the item's name (value name, subkey name, program name, ...)
    std::wstring AdditionalInfo;  // extra text, detail line of some groups
    std::wstring FullPath;        // the file or folder the entry refers to (normalised)
    std::wstring Filename;        // FullPath after its last backslash
    std::wstring Folder;          // FullPath before its last backslash
    std::wstring MissingKey;      // the missing registry key referred to (group 32)
    HKEY RootKey = nullptr;       // where the entry was found
    std::wstring Key;
    std::wstring Value;
    bool DeleteKey = false;       // the fix deletes Delete_Key with all its subkeys
    bool DeleteValue = false;     // the fix deletes Delete_Value in Delete_Key
    HKEY Delete_Root = nullptr;
    std::wstring Delete_Key;
    std::wstring Delete_Value;    // empty: the key's default value
    int32_t GroupIndex = 0;       // the check that found it
    int32_t ComboBoxIndex = 0;    // the category 1..12
    bool RemoveFromTree = false;  // deleted, or found already gone
};

using TRegCleanerTree = TNodeList<TTreeData_RegCleaner>;

// ---- categories ------------------------------------------------------------------------

constexpr int kRCCategoryCount = 12;

struct TRCCategoryInfo {
    int Index;                   // 1..12
    const wchar_t* SettingName;  // the check box on the Options dialog's Registry Optimizer tab
    const wchar_t* Caption;      // German design caption of that check box (filter box, summary)
    MessageId SummaryText;       // second line of the summary row
    int SkinIcon;                // skin icon number
};
// The twelve categories; nullptr outside 1..12.
const TRCCategoryInfo* RC_Category(int index);

// The categories a search runs (the settings' check boxes). Category 12 has no check.
struct TRCCategories {
    std::bitset<kRCCategoryCount + 1> On;  // bit i = category i
    static TRCCategories All();
    bool Has(int index) const { return index >= 1 && index <= kRCCategoryCount && On.test(static_cast<size_t>(index)); }
    TRCCategories& Set(int index, bool on = true) {
        if (index >= 1 && index <= kRCCategoryCount) On.set(static_cast<size_t>(index), on);
        return *this;
    }
    // From the settings by check-box name (e.g. the Options dialog's Checked(name)).
    static TRCCategories FromSettings(const std::function<bool(const std::wstring& settingName)>& checked);
};

// Category numbers.
enum : int32_t {
    RC_CAT_FILEFORMATS = 1, RC_CAT_COM = 2, RC_CAT_SHARED = 3, RC_CAT_FONTS = 4, RC_CAT_MEDIA = 5, RC_CAT_HELP = 6,
    RC_CAT_APPPATHS = 7, RC_CAT_STARTMENU = 8, RC_CAT_SOFTWARE = 9, RC_CAT_HISTORY = 10, RC_CAT_FIREWALL = 11,
    RC_CAT_OTHER = 12,
};

// ---- user exceptions -------------------------------------------------------------------

// An entry the user never wants to see again: a key fix or a value fix at one place.
struct TRCException {
    bool IsKey = false;
    std::wstring RootName;  // "HKEY_LOCAL_MACHINE", ...
    std::wstring Key;
    std::wstring Value;     // empty for key exceptions
    bool operator==(const TRCException&) const = default;
};
// The exception that suppresses this result.
TRCException RC_ExceptionFor(const TTreeData_RegCleaner& data);
// An item of the Options dialog's exceptions list: the caption is the text of MESSAGE_RC_KEY
// or MESSAGE_RC_VALUE, sub-items root name, key and value. nullopt for any other caption.
std::optional<TRCException> RC_ExceptionFromListItem(const std::wstring& caption, const std::wstring& rootName,
                                                     const std::wstring& key, const std::wstring& value);
// The caption such an item shows.
std::wstring RC_ExceptionCaption(const TRCException& e);

// "\data\rc_exceptions.txt" below the program folder.
std::wstring RC_ExceptionsFile();
// Four lines per exception: "1" for a key exception else "0", root name, key, value (empty
// line for keys). Written in the ANSI code page with CR LF; when a name cannot be written in
// that code page the file is written as UTF-8 with byte-order mark instead. Replaced atomically.
bool RC_SaveExceptions(const std::wstring& file, const std::vector<TRCException>& list);
// Reads either encoding; a missing file gives an empty list and true. Incomplete or malformed
// groups at the end are ignored.
bool RC_LoadExceptions(const std::wstring& file, std::vector<TRCException>& list);

// ---- statistics ------------------------------------------------------------------------

// Adds count to the REG_QWORD counter `name` under the product's "Stats" key.
bool AddStatistic(const std::wstring& name, int64_t count);

// ---- path helpers (shared with the Programs page) ---------------------------------------

// The program file that a command line names (quotes, arguments and switches dropped; a bare
// name is looked up in the system folders and on PATH).
std::wstring CommandLineToPath(const std::wstring& commandLine);
// "X:\..." (characters 2 and 3 are a colon and a backslash).
bool IsLocalAbsolute(const std::wstring& path);
// The long form of a path with short (8.3) names, as far as the path exists.
std::wstring LongFormOfExistingPart(const std::wstring& path);
// Rot13 of letters a-z and A-Z; everything else unchanged.
std::wstring Rot13(const std::wstring& text);

// ---- the engine ------------------------------------------------------------------------

class TRegistryCleaner {
public:
    // tree: the result list; null makes the engine keep its own.
    explicit TRegistryCleaner(TRegCleanerTree* tree = nullptr);
    ~TRegistryCleaner();
    TRegistryCleaner(const TRegistryCleaner&) = delete;
    TRegistryCleaner& operator=(const TRegistryCleaner&) = delete;

    TRegCleanerTree& Tree() { return *FTree; }
    const TRegCleanerTree& Tree() const { return *FTree; }

    // Fixed or RAM-disk drive letters (B..Z) found at creation; references to other drives
    // are never reported while FLAG_CHECK_ONLY_HDDS is set.
    std::wstring HDDS;
    std::wstring ProgramDir_W6432;  // trimmed %ProgramW6432%, empty when absent
    // Restricted-folder mode: upper-case folder with trailing backslash. A reference counts as
    // missing exactly when its upper-case path is longer than the folder and begins with it;
    // no file is looked at. Empty: normal mode.
    std::wstring FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR;
    bool FLAG_CHECK_ONLY_HDDS = true;
    bool Status_Search = false;
    bool Status_Delete = false;

    // Called once per time slice while a check walks its items (position, item count) and
    // while DeleteCheckedEntries works (checked results done, checked results).
    std::function<void(size_t position, size_t maximum)> Progress;
    // The job the engine runs in (see the rules above); null on the caller's thread.
    IJobProgress* Job = nullptr;

    uint32_t Stat_ValuesScanned = 0;
    uint32_t Stat_KeysScanned = 0;
    uint32_t Stat_ValuesDeleted = 0;
    uint32_t Stat_KeysDeleted = 0;
    uint32_t Stat_DeletedTreeObjects_forWartungsScan = 0;

    // ---- the whole search as the page runs it ----
    // Number of check calls Search() makes for these categories (the page's progress steps).
    static int SearchSteps(const TRCCategories& categories);
    // Runs the catalogue for the chosen categories in the page's order. onCategory is called
    // before each category, onStep after each check call. Stops between checks when
    // AbortRequested is set and at once when Terminating is set. Clears the lookup caches first.
    void Search(const TRCCategories& categories, const std::function<void(int category)>& onCategory = {},
                const std::function<void()>& onStep = {});
    // The same search as the work of a job (JobRunner::Start): Search() on the job's thread with
    // Job set while it runs. The engine and its results belong to the job until it is finished.
    JobRunner::Work SearchJob(const TRCCategories& categories);
    // Forgets what the checks looked up (file existence, key lists); Search() does it itself.
    // Call it before running single checks again after the registry or the disk changed.
    void ClearCaches();

    // ---- the checks (group, category[, variant]) ----
    // wow: the 32-bit copy (explicit Wow6432Node paths); does nothing on 32-bit Windows.
    void SEARCH_SHARED(int group, int category, bool wow);
    void SEARCH_HELPFILES(int group, int category, const std::wstring& subKey, bool wow);
    void SEARCH_HELPFILES_ZEROBYTES(int group, int category, const std::wstring& subKey, bool wow);
    void SEARCH_MMC(int group, int category);
    void SEARCH_APPPATHS(int group, int category);
    void SEARCH_APPPATHS_EMPTY(int group, int category);
    void SEARCH_APPPATHS_VALUES(int group, int category);
    void SEARCH_FONTS(int group, int category);
    void SEARCH_MEDIA(int group, int category);
    void SEARCH_MISSING_STARTMENU(int group, int category);
    void SEARCH_INSTALLERPATH(int group, int category);
    void SEARCH_INSTALLERARP(int group, int category);
    void SEARCH_UNINSTALLKEYS_INSTALLPATH(int group, int category, bool wow);
    void SEARCH_EMPTY_SOFTWAREKEYS(int group, int category, bool wow, HKEY scanRoot);
    void SEARCH_EMPTY_UNINSTALLKEYS(int group, int category, bool wow);
    void SEARCH_WINDOWSHISTORY_USERASSIST(int group, int category);
    void SEARCH_LOSTMRU(int group, int category);
    void SEARCH_MUI_CACHE(int group, int category);
    void SEARCH_MRU_APPLETS(int group, int category, const std::wstring& key, HKEY root);
    // keyList: the names of all top-level keys of HKEY_CLASSES_ROOT (ListClassesRootKeys).
    void SEARCH_FILEFORMAT_WRONGEXE(const std::vector<std::wstring>& keyList, int group, int category);
    void SEARCH_FILEFORMAT_EMPTY(const std::vector<std::wstring>& keyList, int group, int category);
    void SEARCH_FILEFORMAT_LINKMISSING(const std::vector<std::wstring>& keyList, int group, int category);
    void SEARCH_FILEFORMAT_WRONGICON(const std::vector<std::wstring>& keyList, int group, int category);
    void SEARCH_EMPTYOPENWITH(int group, int category);
    void SEARCH_INVALID_OPENWITH(int group, int category);
    void SEARCH_FILEFORMAT_APPLICATIONS(int group, int category);
    // keyList: the subkey names of HKCR "CLSID" (wow: "WOW6432Node\CLSID"), ListClsidKeys.
    void SEARCH_COM_TOOLBOXBITMAP(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_COM_INPROCSERVER32(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_COM_EMPTY_TOOLBOXBITMAP(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_COM_EMPTY_INPROCSERVER32(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_COM_EMPTY_INPROCSERVER(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_COM_TYPELIB_INVALID(const std::vector<std::wstring>& keyList, int group, int category, bool wow);
    void SEARCH_TYPELIB_EMPTY_HELPDIR(int group, int category, bool wow);
    void SEARCH_INTERFACE_TYPELIB_INVALID(int group, int category, bool wow);
    void SEARCH_FIREWALL_RULES(int group, int category);

    // The key lists the file-format and COM checks take; their count is added to
    // Stat_KeysScanned.
    std::vector<std::wstring> ListClassesRootKeys();
    std::vector<std::wstring> ListClsidKeys(bool wow);

    // ---- results ----
    // Removes the results that match an exception; returns how many.
    int Apply_Exceptions(const std::vector<TRCException>& exceptions);
    // Saves each checked result into backupFile, then fixes it; a result is fixed only when its
    // save succeeded (an entry already gone counts as fixed without a save). Returns the
    // number fixed. An empty backupFile fixes nothing but the entries already gone.
    int DeleteCheckedEntries(const std::wstring& backupFile);
    void RemoveDeletedFilesFromTree();     // drops the results marked RemoveFromTree
    void RemoveNONDeletedFilesFromTree();  // drops the others
    int Count_ItemsWithThisComboBoxIndex(int category) const;
    const TTreeData_RegCleaner* FindResultByKey(int group, HKEY root, const std::wstring& key);
    const TTreeData_RegCleaner* FindResultByValue(int group, HKEY root, const std::wstring& key,
                                                  const std::wstring& value);

    // ---- path rules (public for the tests and the deep scan) ----
    std::wstring NormalizeReferencedPath(const std::wstring& text);
    std::wstring FixProgramFilesMacro(const std::wstring& text) const;
    bool FileExistsEx(const std::wstring& path);
    bool ReferencedFileExists(const std::wstring& path);
    bool ReferencedFolderExists(const std::wstring& text);
    // Appends a checked result unless the path lies below an excluded folder or has wildcards;
    // the fix is given with it. Null when nothing was added.
    TTreeData_RegCleaner* AddResult(const std::wstring& fullPath, const std::wstring& displayName,
                                    const std::wstring& value, const std::wstring& key, HKEY rootKey, int category,
                                    int group, bool fixIsKey, const std::wstring& deleteKey,
                                    const std::wstring& deleteValue);
    static bool IsExcludedPath(const std::wstring& fullPath);

private:
    // The checks of a whole search, in the page's order: one row per progress step.
    struct SearchRun;
    struct CheckStep {
        int category;   // RC_CAT_*: the step runs when the category is chosen
        bool x64Only;   // the 32-bit copies, which 32-bit Windows has not
        void (*run)(TRegistryCleaner& cleaner, SearchRun& run);
    };
    static const std::vector<CheckStep>& Checks();

    struct ClassInfo;   // one top-level HKCR key, read once per search
    struct ClsidInfo;   // one class id, read once per search and view
    const ClassInfo& Class(const std::wstring& name);
    const ClsidInfo& Clsid(const std::wstring& name, bool wow);
    const std::unordered_map<std::wstring, std::wstring>& DotKeyByProgId(const std::vector<std::wstring>& keyList);
    bool ClassesRootHas(const std::wstring& name);
    bool TypeLibExists(const std::wstring& guid);
    bool Writable(HKEY root, const std::wstring& key);
    bool FileTest(const std::wstring& path) { return IsLocalAbsolute(path) && !ReferencedFileExists(path); }
    std::wstring FixForView(const std::wstring& text, bool wow) const;
    void Tick(size_t position, size_t maximum);
    bool Stopped() const;
    // The values (with their data when withData) or the subkeys of an open key, counted in the
    // statistics; each is visited with the progress ticked, until the search is stopped.
    template <typename Visit>
    void EachValue(HKEY h, bool withData, Visit visit);
    template <typename Visit>
    void EachSubKey(HKEY h, Visit visit);
    void RebuildIndex();
    void ScanAppCompatValues(HKEY root, std::wstring key, int group, int category);
    void ScanMenuOrderKey(HKEY root, const std::wstring& key, const std::wstring& base, int group, int category,
                          const std::vector<std::wstring>& folders);
    void ScanComEmpty(const std::vector<std::wstring>& keyList, int group, int category, bool wow, int which);

    TRegCleanerTree own_;
    TRegCleanerTree* FTree;
    class Pump;
    std::unique_ptr<Pump> pump_;
    std::unordered_map<std::wstring, bool> fileCache_;
    std::unordered_map<std::wstring, bool> writableCache_;
    std::unordered_map<std::wstring, std::unique_ptr<ClassInfo>> classCache_;
    std::unordered_map<std::wstring, std::unique_ptr<ClsidInfo>> clsidCache_;
    std::unordered_map<std::wstring, std::wstring> dotKeyByProgId_;
    bool dotKeyMapBuilt_ = false;
    std::unordered_set<std::wstring> classesRoot_;
    bool classesRootBuilt_ = false;
    std::unordered_set<std::wstring> typeLibs_;
    bool typeLibsBuilt_ = false;
    std::unordered_map<std::wstring, size_t> index_;  // "group|root|key|value" -> node
    size_t indexedCount_ = 0;
};

// ---- descriptions ----------------------------------------------------------------------

// Icon index (into the page's 25-entry category icon list), description line and detail line
// of a result. An unknown group gives icon 0 and empty texts.
int Get_ItemDescription_and_Icon(const TTreeData_RegCleaner& data, std::wstring& text1, std::wstring& text2);

// Draws a result into a list cell: icon at the left, description on the first line and detail
// on the second, both 36 pixels in and shortened with an ellipsis; white and silver on a
// selected row of a focused list, black and grey otherwise. icons may be null.
void DefaultEvent_DrawNode(HDC dc, const RECT& cell, const TTreeData_RegCleaner& data, bool selected, bool focused,
                           HIMAGELIST icons);

// ---- the deep scan's entry point -------------------------------------------------------

// The registry entries that refer to files inside folder (the program folder of a program
// just removed): recently used files, UserAssist and MUI cache entries, file types whose open
// command runs a program there, firewall rules, application paths and compatibility entries.
// Runs the restricted-folder mode: no file is looked at, so the result does not depend on
// what is still on disk. Returns nothing for an empty folder, a folder that is not local
// absolute, or a drive root. Each record tells the fix (DeleteKey/DeleteValue, Delete_Root,
// Delete_Key, Delete_Value) and the referenced path (FullPath). Stops early on AbortRequested,
// or, given a job's progress, when the job is cancelled (it then pumps no messages).
// keysScanned/valuesScanned, when given, receive the engine's counters.
std::vector<TTreeData_RegCleaner> RC_FindReferencesToFolder(const std::wstring& folder, uint32_t* keysScanned = nullptr,
                                                            uint32_t* valuesScanned = nullptr,
                                                            IJobProgress* job = nullptr);

}  // namespace pv
