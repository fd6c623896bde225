// The Internet Cleaner: the traces web browsers leave (caches, cookies, history, session and form
// files, download lists, icons, typed addresses) for six browsers, found into one checked list and
// deleted. Database traces are rows in the browsers' SQLite files, deleted with bound statements
// in one transaction per file; a row counts as deleted only once its transaction is committed.
// The journal or WAL file of a database that is kept is never deleted: the database is opened
// first, which rolls the journal back or folds the WAL in.
//
// Runs on a worker: it reports through IJobProgress and stops when the job is cancelled.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/internet_cleaner_rules.h"
#include "cleaners/sqlite_database.h"
#include "foundation/job_runner.h"

namespace pv {

enum TBrowserType : uint8_t { bt_ie = 0, bt_opera = 1, bt_FireFox = 2, bt_Chrome = 3, bt_Safari = 4, bt_Edge = 5, bt_Any = 6 };

// Kinds of trace.
enum : int { kIcCache = 1, kIcCookie = 2, kIcHistory = 3, kIcOther = 4, kIcWindowsHistory = 5 };

// One listed object.
struct TTreeData_IC {
    TBrowserType Browser = bt_ie;
    int Typ = kIcCache;
    int32_t Size = 0;
    bool Deleted = false;
    int ImageIndex = -1;
    std::wstring Display;       // file name, cookie key or a summary
    std::wstring Location;      // folder, host, URL or a count text
    std::wstring FullPath;      // a file's path; empty for rows, cache entries and registry values
    std::wstring URL;           // an Internet Explorer cache entry's source
    std::wstring DatabaseFile;  // the SQLite file of a row
    std::wstring RowKey;        // the key that deletes the row
    bool Checked = true;
};
using TICTree = std::vector<TTreeData_IC>;

// What the engine reads of the machine, passed in so that tests can point it elsewhere.
struct InternetCleanerPlaces {
    std::wstring roaming;        // the user's roaming application data, with a trailing "\"
    std::wstring local;          // the local application data, with a trailing "\"
    std::wstring programFolder;  // where "sqlite3.dll" lies
    // Whether a process of this image name runs; unset: the system's process list.
    std::function<bool(const std::wstring& exeName)> processRunning;
};
// The current user's places.
InternetCleanerPlaces CurrentUserPlaces(const std::wstring& programFolder);

class TInternetCleaner {
public:
    explicit TInternetCleaner(InternetCleanerPlaces places);

    std::wstring OperaPath, OperaPath_Roaming, FUserDataPath_Roaming, FUserDataPath_Local, FUserDataPath_LocalLow;
    std::vector<std::wstring> FireFox_ProfileDirs;
    std::wstring FCurrentUser;
    std::vector<std::wstring> FUserFolders;
    ic::SafeHosts LIST_COOKIES_TRUST;  // upper-cased
    bool Status_Search = false, Status_Delete = false;
    uint32_t Stat_DeletedFiles = 0;
    int64_t Stat_DeletedBytes = 0;
    uint32_t Stat_DeletedRegValues = 0, Stat_DeletedDBEntries = 0, Stat_ScannedFiles = 0, Stat_ScannedFolders = 0,
             Stat_ScannedRegValues = 0, Stat_ScannedDBEntries = 0;
    int64_t FoundBytes = 0;
    bool FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX = false, FLAG_SEARCHOTHERUSERFOLDERS_CHROME = false,
         FLAG_SEARCHOTHERUSERFOLDERS_OPERA = false, FLAG_SEARCHOTHERUSERFOLDERS_EDGE = false;
    IJobProgress* Job = nullptr;
    // The word for history entries in the places.sqlite node (translated).
    std::wstring HistoryEntriesText;
    // What could not be done, in words for the user (a database held by a running browser, a
    // file that could not be deleted). Cleared by NewSearch.
    std::vector<std::wstring> Problems;

    void NewSearch();
    bool is_Browser_running(TBrowserType b) const;
    static const wchar_t* BrowserExe(TBrowserType b);
    // Asks the browser's windows to close and waits up to waitMs for its processes to end; true
    // when none runs any more. Nothing is ended by force here.
    bool Ask_Browser_To_Close(TBrowserType b, DWORD waitMs);
    // Ends every process of the browser (after the user confirmed it a second time).
    int Close_running_Browser(TBrowserType b);

    int Search_Cache(TICTree& tree, TBrowserType b);
    int Search_Cookies(TICTree& tree, TBrowserType b);
    int Search_History(TICTree& tree, TBrowserType b);
    int Search_FireFox_DownloadHistory(TICTree& tree);
    int Search_FireFox_FormHistory(TICTree& tree);
    int SEARCH_FireFox_Other(TICTree& tree);
    int SEARCH_Chrome_SessionFiles(TICTree& tree);
    int SEARCH_CHROME_FLASHCOOKIES(TICTree& tree);
    int SEARCH_OPERA_ICONS(TICTree& tree);
    int SEARCH_Opera_DownloadHistory(TICTree& tree);
    int SEARCH_FORMDATA_SAFARI(TICTree& tree);
    int SEARCH_OTHER_EDGE(TICTree& tree);
    int Search_IE_TypedURLs(TICTree& tree, const std::wstring& text);
    // The system's list of visited addresses as one node (none for a single entry).
    int Search_WindowsVerlauf(TICTree& tree, const std::wstring& display, const std::wstring& details);

    // The database rows, then the files (and registry values). Each returns what it deleted.
    int Delete_FireFox_Cookies(TICTree& tree, bool visibleOnly = false);
    int Delete_Chrome_Cookies(TICTree& tree, bool visibleOnly = false);
    int Delete_FireFox_HistoryVisits(TICTree& tree);
    int Delete_IE_TypedURLs(TICTree& tree);
    int Delete_IE_Cookies(TICTree& tree);
    int Delete_IE_History(TICTree& tree);
    bool Delete_WindowsVerlauf(TICTree& tree);
    int Delete(TICTree& tree);
    // All of the above in their order.
    int DeleteAll(TICTree& tree);

    void Uncheck_Safe_Cookies_inTree(TICTree& tree);
    static void RemoveDeletedObjects(TICTree& tree);
    static int Count_Objects_Typ(const TICTree& tree, TBrowserType b, int typ);
    static int Count_Objects_BrowserType(const TICTree& tree, TBrowserType b, int& checkedCount, int64_t& checkedBytes);
    static int DefaultEvent_CompareNodes(const TTreeData_IC& a, const TTreeData_IC& b, int column);

private:
    void SwitchUser(const std::wstring& user);
    template <typename F>
    int MultiUser(bool flag, F perUser);
    bool Cancelled() const { return Job && Job->Cancelled(); }
    void AddFileObject(TICTree& tree, const std::wstring& path, int typ, TBrowserType b, int64_t size = -2);
    void AddExistingFile(TICTree& tree, const std::wstring& path, int typ, TBrowserType b);
    // Every file matching mask in folder (and its subfolders when deep); links are not entered.
    // checkInUse: admitted only when not in use.
    int AddFolder(TICTree& tree, const std::wstring& folder, const std::wstring& mask, bool deep, int typ, TBrowserType b,
                  bool checkInUse = false, const std::function<bool(const std::wstring& name)>& accept = {});
    // Internet Explorer's URL cache: the entries of a kind found by pattern and filter, each
    // accepted entry listed once; with remove, the entries a checked node names are deleted.
    int SearchUrlCache(TICTree& tree, const wchar_t* pattern, DWORD filter, DWORD entryKind);
    int DeleteUrlCache(TICTree& tree, const wchar_t* pattern, DWORD filter);
    int AddCookieRows(TICTree& tree, const std::wstring& db, TBrowserType b);
    int AddHistoryVisits(TICTree& tree, const std::wstring& db);
    int DeleteRows(TICTree& tree, TBrowserType b, int typ, bool visibleOnly, const char* sql);
    // Before a journal, WAL or shared-memory file is deleted: false (keep it) when its database
    // exists and is not deleted in this run; the database is then opened once, so the library
    // rolls back or folds in what the file holds.
    bool SideFileMayGo(const std::wstring& path, const TICTree& tree);
    std::shared_ptr<const sqlite::TLibrary> Sqlite();

    InternetCleanerPlaces places_;
    std::wstring cachedRoaming_, cachedLocal_, cachedLocalLow_, cachedOpera_, cachedOperaRoaming_;
    std::shared_ptr<const sqlite::TLibrary> sqlite_;
    bool sqliteTried_ = false;
};

}  // namespace pv
