/*
 * Finds and removes browser traces for several browsers: cache files, cookies, history and session
 * files, bt_ie URL-cache entries, the Windows URL history and the typed addresses in the registry.
 * The Search_* methods append TTreeData_IC nodes to a TICTree, and the fields set on a node decide
 * how it is removed later: files carry FullPath, database rows carry DatabaseFile and RowKey,
 * URL-cache entries carry URL, and summary nodes carry none of these. The path fields
 * (FUserDataPath_*, OperaPath*, FireFox_ProfileDirs) are shared state that SwitchUser rewrites,
 * and MultiUser runs one search per user folder and then restores the current user's paths.
 * Deleting acts only on nodes that are Checked and not yet Deleted, and sets Deleted on each node
 * it removes. DeleteAll removes database rows and cache entries before it deletes files. Failures
 * collect as text in Problems, and the Stat_* counters and FoundBytes grow until NewSearch resets
 * them.
 */
#include "cleaners/internet_cleaner.h"

#include <shlobj.h>
#include <urlhist.h>
#include <wininet.h>
#include <tlhelp32.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/link_safe_delete.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

// Appends one backslash unless the text is empty or already ends in one: "C:\a" becomes "C:\a\",
// and "" stays "".
std::wstring WithSlash(std::wstring p) {
    if (!p.empty() && p.back() != L'\\') p += L'\\';
    return p;
}
// Strips every trailing backslash, so "C:\a\\" becomes "C:\a" and a lone "\" becomes empty.
std::wstring NoSlash(std::wstring p) {
    while (!p.empty() && p.back() == L'\\') p.pop_back();
    return p;
}
// Returns the text after the last backslash, or the whole path when it has none.
std::wstring NameOf(const std::wstring& path) {
    const size_t s = path.rfind(L'\\');
    return s == std::wstring::npos ? path : path.substr(s + 1);
}
// Returns the text before the last backslash, or an empty string when there is none: "C:\a\b.txt"
// gives "C:\a".
std::wstring FolderOf(const std::wstring& path) {
    const size_t s = path.rfind(L'\\');
    return s == std::wstring::npos ? std::wstring() : path.substr(0, s);
}
// Returns names, not full paths, of the direct subfolders. Reparse points are left out, and so is
// every name that starts with a dot, which covers "." and "..". An unlistable folder gives an
// empty list.
std::vector<std::wstring> Subfolders(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW d{};
    UniqueFind f(::FindFirstFileExW((NoSlash(folder) + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
    if (!f) return out;
    do {
        if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            d.cFileName[0] != L'.')
            out.emplace_back(d.cFileName);
    } while (::FindNextFileW(f.get(), &d));
    return out;
}
// Compares executable names without regard to case. When no snapshot can be taken the answer is
// false, so an unreadable process list reads as "not running".
bool ProcessListHas(const std::wstring& exeName) {
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe))
        if (EqualsI(pe.szExeFile, exeName)) return true;
    return false;
}
// Returns the IDs of every process with that executable name, compared without regard to case; the
// list is empty when no snapshot can be taken.
std::vector<DWORD> ProcessIds(const std::wstring& exeName) {
    std::vector<DWORD> out;
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof(pe);
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe))
        if (EqualsI(pe.szExeFile, exeName)) out.push_back(pe.th32ProcessID);
    return out;
}

// The package container below the local app-data folder that the bt_Edge searches use. It ends in
// a backslash so that subpaths can be appended directly.
constexpr const wchar_t* kEdgePackage = L"Packages\\Microsoft.MicrosoftEdge_8wekyb3d8bbwe\\AC\\";
// The bt_Chrome user-data folder relative to the local app-data folder. It ends in a backslash so
// that "Default" and other subfolders follow it directly.
constexpr const wchar_t* kChromeUserData = L"Google\\Chrome\\User Data\\";

}  // namespace

// Takes the shell's roaming and local app-data folders, each with a trailing backslash.
// processRunning is left unset so that the constructor installs the default probe.
InternetCleanerPlaces CurrentUserPlaces(const std::wstring& programFolder) {
    InternetCleanerPlaces p;
    p.roaming = WithSlash(GetShellFolder(CSIDL_APPDATA));
    p.local = WithSlash(GetShellFolder(CSIDL_LOCAL_APPDATA));
    p.programFolder = programFolder;
    return p;
}

TInternetCleaner::TInternetCleaner(InternetCleanerPlaces places) : places_(std::move(places)) {
    HistoryEntriesText = Msg(MessageId::MESSAGE_IC_FILTER_TYP3_HX8);
    // Without an injected probe, ProcessListHas answers is_Browser_running, which means the real
    // process list is read.
    if (!places_.processRunning) places_.processRunning = ProcessListHas;
    // Zeroes the counters and Problems before anything can add to them.
    NewSearch();
    FUserDataPath_Roaming = places_.roaming.empty() ? std::wstring() : WithSlash(places_.roaming);
    FUserDataPath_Local = places_.local.empty() ? std::wstring() : WithSlash(places_.local);
    FUserDataPath_LocalLow =
        FUserDataPath_Local.size() > 8 ? FUserDataPath_Local.substr(0, FUserDataPath_Local.size() - 1) + L"Low\\" : L"";
    // The first entry of this list that exists as a folder wins, so earlier layouts take
    // precedence when several are present.
    for (const wchar_t* rel : {L"Opera\\Opera75\\profile", L"Opera\\Opera7\\profile", L"Opera\\Opera\\profile", L"Opera\\Opera",
                               L"Opera Software\\Opera Stable"})
        if (!FUserDataPath_Local.empty() && DirectoryExists(FUserDataPath_Local + rel)) {
            OperaPath = FUserDataPath_Local + rel;
            break;
        }
    for (const wchar_t* rel : {L"Opera\\Opera", L"Opera Software\\Opera Stable"})
        if (!FUserDataPath_Roaming.empty() && DirectoryExists(FUserDataPath_Roaming + rel)) {
            OperaPath_Roaming = FUserDataPath_Roaming + rel;
            break;
        }
    // Keeps the current user's paths so that SwitchUser can restore them and can derive other
    // users' paths from them.
    cachedRoaming_ = FUserDataPath_Roaming;
    cachedLocal_ = FUserDataPath_Local;
    cachedLocalLow_ = FUserDataPath_LocalLow;
    cachedOpera_ = OperaPath;
    cachedOperaRoaming_ = OperaPath_Roaming;
    // ic::SplitUserFolders splits the local path into the users' root folder and the current
    // user's name. The other users are the root's subfolders as ic::OtherUsers filters them
    // against the current name.
    const ic::UserFolders users = ic::SplitUserFolders(ToU16(FUserDataPath_Local));
    FCurrentUser = FromU16(users.currentUser);
    if (!users.root.empty()) {
        std::vector<std::u16string> names;
        for (const auto& n : Subfolders(FromU16(users.root))) names.push_back(ToU16(n));
        for (const auto& n : ic::OtherUsers(names, users.currentUser)) FUserFolders.push_back(FromU16(n));
        DebugLine(L"Dir=" + FromU16(users.root));
        DebugLine(L"CurrentUser=" + FCurrentUser);
    }
    // Lists FireFox_ProfileDirs for the current user.
    SwitchUser(L"");
}

// Resets the results of one search: found bytes, status flags, the scan and delete counters, and
// Problems. It leaves the paths, the user list and the loaded database library as they are.
void TInternetCleaner::NewSearch() {
    FoundBytes = 0;
    Status_Search = Status_Delete = false;
    Stat_DeletedFiles = Stat_DeletedRegValues = Stat_DeletedDBEntries = 0;
    Stat_DeletedBytes = 0;
    Stat_ScannedFiles = Stat_ScannedFolders = Stat_ScannedRegValues = Stat_ScannedDBEntries = 0;
    Problems.clear();
}

// Always starts again from the cached paths of the current user, so going from one other user to
// the next never builds one rewrite on another. An empty user stands for the current user.
void TInternetCleaner::SwitchUser(const std::wstring& user) {
    FUserDataPath_Roaming = cachedRoaming_;
    FUserDataPath_Local = cachedLocal_;
    FUserDataPath_LocalLow = cachedLocalLow_;
    OperaPath = cachedOpera_;
    OperaPath_Roaming = cachedOperaRoaming_;
    if (!user.empty()) {
        const std::u16string cur = ToU16(FCurrentUser), to = ToU16(user);
        // ic::SwitchUserPath replaces the current user's name with the chosen one in each of the
        // five paths, for example the local folder of user A becomes the same folder under user B.
        for (std::wstring* p : {&FUserDataPath_Roaming, &FUserDataPath_Local, &FUserDataPath_LocalLow, &OperaPath, &OperaPath_Roaming})
            *p = FromU16(ic::SwitchUserPath(ToU16(*p), cur, to));
    }
    // Profiles are listed again for whichever user's roaming folder is now set, and an empty
    // roaming path gives no profiles.
    FireFox_ProfileDirs = FUserDataPath_Roaming.empty() ? std::vector<std::wstring>()
                                                        : Subfolders(FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles");
}

// Calls perUser once for the current user and, when flag is set, once more for each other user
// folder with the paths switched, adding up the results. Cancelled() stops the loop between users.
// The current user's paths are restored at the end, including after a cancel, so later calls see
// that user's folders again.
template <typename F>
int TInternetCleaner::MultiUser(bool flag, F perUser) {
    SwitchUser(L"");
    int n = perUser();
    if (flag)
        for (const auto& user : FUserFolders) {
            if (Cancelled()) break;
            SwitchUser(user);
            n += perUser();
        }
    SwitchUser(L"");
    return n;
}

// Gives the process image name looked for per browser. bt_ie and any other type give an empty
// name.
const wchar_t* TInternetCleaner::BrowserExe(TBrowserType b) {
    switch (b) {
        case bt_FireFox: return L"firefox.exe";
        case bt_opera: return L"opera.exe";
        case bt_Chrome: return L"chrome.exe";
        case bt_Safari: return L"Safari.exe";
        case bt_Edge: return L"MicrosoftEdge.exe";
        default: return L"";
    }
}

// A browser counts as running only when its data folder exists for the paths now set and its
// process is found. When the data is missing the answer is false without reading the processes, so
// an absent browser never blocks a search. bt_ie always answers false, and bt_Edge always asks the
// process probe.
bool TInternetCleaner::is_Browser_running(TBrowserType b) const {
    switch (b) {
        case bt_ie: return false;
        case bt_FireFox:
            if (FireFox_ProfileDirs.empty()) return false;
            break;
        case bt_opera:
            if (OperaPath.empty() && OperaPath_Roaming.empty()) return false;
            break;
        case bt_Chrome:
            if (!DirectoryExists(FUserDataPath_Local + kChromeUserData + L"Default")) return false;
            break;
        case bt_Safari:
            if (!DirectoryExists(FUserDataPath_Roaming + L"Apple Computer\\Safari")) return false;
            break;
        case bt_Edge: break;
        default: return false;
    }
    return places_.processRunning(BrowserExe(b));
}

// Returns true when no such process exists or when all of them have ended within waitMs. It
// returns false on timeout or when Cancelled() becomes true, checking every 100 ms.
bool TInternetCleaner::Ask_Browser_To_Close(TBrowserType b, DWORD waitMs) {
    const std::vector<DWORD> pids = ProcessIds(BrowserExe(b));
    if (pids.empty()) return true;
    // Every top-level window of the browser is asked to close, as its own close button would.
    struct Ask {
        // A lambda without captures is needed to convert into the callback pointer, so the process
        // IDs travel through LPARAM inside this struct.
        const std::vector<DWORD>* pids;
    } ask{&pids};
    ::EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            const auto* a = reinterpret_cast<Ask*>(lp);
            // Only visible top-level windows of the browser's processes get WM_CLOSE. The message
            // is posted, so the loop below is what waits for the processes to end.
            if (std::find(a->pids->begin(), a->pids->end(), pid) != a->pids->end() && ::IsWindowVisible(w))
                ::PostMessageW(w, WM_CLOSE, 0, 0);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ask));
    // Uses the 64-bit tick count so that the deadline comparison cannot wrap.
    const ULONGLONG until = ::GetTickCount64() + waitMs;
    while (ProcessListHas(BrowserExe(b))) {
        if (::GetTickCount64() >= until || Cancelled()) return false;
        ::Sleep(100);
    }
    return true;
}

// Ends every process of the browser by force with exit code 1 and waits up to 3 seconds for each
// one. A process counts once TerminateProcess succeeds, even when the wait times out. Processes
// that cannot be opened are skipped.
int TInternetCleaner::Close_running_Browser(TBrowserType b) {
    int ended = 0;
    for (DWORD pid : ProcessIds(BrowserExe(b))) {
        UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (p && ::TerminateProcess(p.get(), 1)) {
            ::WaitForSingleObject(p.get(), 3000);
            ++ended;
        }
    }
    return ended;
}

// ---- admitting objects ----------------------------------------------------------------------

void TInternetCleaner::AddFileObject(TICTree& tree, const std::wstring& path, int typ, TBrowserType b, int64_t size) {
    // Every admitted file counts as scanned. Files skipped before this point (missing, locked,
    // filtered out) are not counted.
    ++Stat_ScannedFiles;
    TTreeData_IC d;
    d.Browser = b;
    d.Typ = typ;
    d.Display = NameOf(path);
    d.Location = FolderOf(path);
    d.FullPath = path;
    // A size of -2 means the size is read from the disk.
    if (size == -2) size = FileSize64(path);
    d.Size = static_cast<int32_t>(static_cast<uint32_t>(size));
    // FoundBytes adds up the Size stored on the node.
    FoundBytes += d.Size;
    tree.push_back(std::move(d));
}

void TInternetCleaner::AddExistingFile(TICTree& tree, const std::wstring& path, int typ, TBrowserType b) {
    // Missing files and files that another program holds locked are skipped silently, with no
    // entry in Problems.
    if (!FileExists(path) || IsFileLocked(path)) return;
    AddFileObject(tree, path, typ, b);
}

// Walks folders depth-first with an explicit stack and returns how many nodes were added.
// Cancelled() is checked between folders only, so the current folder is always listed to its end.
int TInternetCleaner::AddFolder(TICTree& tree, const std::wstring& folder, const std::wstring& mask, bool deep, int typ,
                                TBrowserType b, bool checkInUse, const std::function<bool(const std::wstring&)>& accept) {
    const std::wstring base = NoSlash(folder);
    // Returns 0, without touching the tree, when the root is empty, missing, or itself a reparse
    // point.
    if (base.empty() || !DirectoryExists(base) || IsReparsePoint(base)) return 0;
    const size_t before = tree.size();
    std::vector<std::wstring> pending{base};
    while (!pending.empty() && !Cancelled()) {
        const std::wstring dir = std::move(pending.back());
        pending.pop_back();
        ++Stat_ScannedFolders;
        WIN32_FIND_DATAW d{};
        UniqueFind f(::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH));
        if (!f) continue;
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Junctions and folder links are never entered.
                if (deep && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) pending.push_back(dir + L"\\" + name);
                continue;
            }
            // The mask and the optional accept filter test file names only, never folder names.
            if (!MatchesMask(name, mask) || (accept && !accept(name))) continue;
            const std::wstring path = dir + L"\\" + name;
            // With checkInUse set, each file is checked for existence and lock before it is
            // listed. Otherwise the size comes from the find data and no lock is checked, so
            // Delete meets locked files later and skips them there.
            if (checkInUse) {
                AddExistingFile(tree, path, typ, b);
            } else {
                // Joins the high and low halves of the size: high 1 and low 0 make 4294967296.
                AddFileObject(tree, path, typ, b, (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
            }
        } while (::FindNextFileW(f.get(), &d));
    }
    return static_cast<int>(tree.size() - before);
}

// Loads the library at most once per cleaner. A failure records its reason in Problems once, and
// every later call returns null. This is why callers add a per-database problem only while
// Sqlite() is non-null.
std::shared_ptr<const sqlite::TLibrary> TInternetCleaner::Sqlite() {
    if (!sqliteTried_) {
        sqliteTried_ = true;
        std::wstring error;
        sqlite_ = sqlite::LoadLibraryFrom(places_.programFolder, &error);
        if (!sqlite_) Problems.push_back(error);
    }
    return sqlite_;
}

int TInternetCleaner::AddCookieRows(TICTree& tree, const std::wstring& db, TBrowserType b) {
    // Missing or locked databases are skipped silently.
    if (!FileExists(db) || IsFileLocked(db)) return 0;
    // Opened for writing even to read: only such a connection can roll back a hot journal that
    // an ended browser left, or fold in its WAL.
    sqlite::Outcome o;
    // Opens the database for writing, for the reason given above; an open that fails because no
    // library is loaded adds no second message.
    auto d = sqlite::TDatabase::Open(Sqlite(), db, sqlite::TDatabase::Mode::ReadWrite, &o);
    if (!d) {
        if (Sqlite()) Problems.push_back(db + L": " + FromUtf8(o.message));
        return 0;
    }
    const bool firefox = b == bt_FireFox;
    const char* table = firefox ? "moz_cookies" : "cookies";
    // A database without the table gives no rows and records no problem.
    if (!d->HasTable(table)) return 0;
    const size_t before = tree.size();
    // The two browsers put their columns in a different order. For bt_FireFox the row key is ID
    // and the host comes second; for the other browser the host comes first and the key is
    // CREATION_UTC. The swaps below follow this, and the key later selects the row in DeleteRows.
    const std::string sql = firefox ? "SELECT ID, HOST, NAME, VALUE FROM moz_cookies"
                                    : "SELECT HOST_KEY, CREATION_UTC, NAME, VALUE  FROM cookies";
    o = d->Query(sql, {}, [&](const std::vector<std::string_view>& c) {
        ++Stat_ScannedDBEntries;
        // Rows with fewer than four columns are counted as scanned and skipped. Returning
        // !Cancelled() keeps the query going unless a cancel is requested.
        if (c.size() < 4) return !Cancelled();
        std::wstring key = FromUtf8(firefox ? c[0] : c[1]);
        std::wstring host = FromUtf8(firefox ? c[1] : c[0]);
        // Strips one leading dot, so ".host.test" becomes "host.test" for both the trust check and
        // the Location shown.
        if (!host.empty() && host[0] == L'.') host.erase(0, 1);
        // With an empty trust list no host is kept back.
        if (!LIST_COOKIES_TRUST.empty() && ic::IsSafeCookieHost(ToU16(host), LIST_COOKIES_TRUST)) return !Cancelled();
        TTreeData_IC n;
        n.Browser = b;
        n.Typ = kIcCookie;
        n.Display = key;
        n.Location = host;
        // Estimates a size: host characters plus the UTF-8 bytes of name and value, plus 21. A
        // host of 9 characters, a name of 3 bytes and a value of 10 bytes give 43.
        n.Size = static_cast<int32_t>(host.size() + c[2].size() + c[3].size() + 21);
        n.DatabaseFile = db;
        n.RowKey = key;
        FoundBytes += n.Size;
        tree.push_back(std::move(n));
        return !Cancelled();
    });
    // Rows read before a query error stay in the tree, and the error is added to Problems.
    if (!o.Ok()) Problems.push_back(db + L": " + FromUtf8(o.message));
    return static_cast<int>(tree.size() - before);
}

int TInternetCleaner::AddHistoryVisits(TICTree& tree, const std::wstring& db) {
    // The path arrives with a trailing dot. For the existence check the dot and any trailing
    // backslashes are removed, so "...\places.sqlite." is tested as "...\places.sqlite". Unlike
    // AddCookieRows, no lock check is made.
    if (!FileExists(NoSlash(db.back() == L'.' ? db.substr(0, db.size() - 1) : db))) return 0;
    sqlite::Outcome o;
    auto d = sqlite::TDatabase::Open(Sqlite(), db, sqlite::TDatabase::Mode::ReadWrite, &o);
    if (!d) {
        if (Sqlite()) Problems.push_back(db + L": " + FromUtf8(o.message));
        return 0;
    }
    if (!d->HasTable("moz_historyvisits")) return 0;
    int64_t n = 0;
    // Returning false after the first row reads only the count and ends the query.
    o = d->Query("SELECT count(*) FROM moz_historyvisits", {}, [&](const std::vector<std::string_view>& c) {
        n = c.empty() ? 0 : std::atoll(std::string(c[0]).c_str());
        return false;
    });
    ++Stat_ScannedDBEntries;
    if (!o.Ok()) Problems.push_back(db + L": " + FromUtf8(o.message));
    // A count of zero, or a count that failed, adds no node.
    if (n <= 0) return 0;
    // One summary node stands for all visits. It has no RowKey, so DeleteRows binds no parameter
    // and Delete_FireFox_HistoryVisits removes every visit. It has no FullPath, so Delete does not
    // treat it as a file.
    TTreeData_IC v;
    v.Browser = bt_FireFox;
    v.Typ = kIcHistory;
    v.Display = HistoryEntriesText;
    v.Location = std::to_wstring(n) + L" " + HistoryEntriesText + L" (places.sqlite)";
    v.DatabaseFile = db;
    tree.push_back(std::move(v));
    return 1;
}

// ---- searches -----------------------------------------------------------------------------

int TInternetCleaner::Search_Cache(TICTree& tree, TBrowserType b) {
    int n = 0;
    switch (b) {
        // bt_ie has no running check here, and neither does bt_Safari below. Every other branch
        // returns 0 while its browser runs.
        case bt_ie: {
            // Leaves out the cache's own index and desktop.ini files, comparing names in upper
            // case.
            auto notIndex = [](const std::wstring& name) {
                const std::wstring up = Upper(name);
                return up != L"DESKTOP.INI" && up != L"INDEX.DAT" && up != L"COUNTERS.DAT";
            };
            std::wstring tif = FUserDataPath_Local + L"Microsoft\\Windows\\Temporary Internet Files\\";
            // Falls back to the shell's cache folder. Results of 3 characters or fewer, such as an
            // empty result or a bare drive root like "C:\", are not searched.
            if (!DirectoryExists(tif)) {
                const std::wstring shell = GetShellFolder(CSIDL_INTERNET_CACHE);
                tif = shell.size() > 3 ? WithSlash(shell) : std::wstring();
            }
            n += AddFolder(tree, tif, L"*.*", true, kIcCache, b, true, notIndex);
            n += AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Feeds Cache\\", L"*.*", true, kIcCache, b, true);
            return n;
        }
        case bt_FireFox:
            if (is_Browser_running(b)) return 0;
            return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX, [&] {
                int m = 0;
                for (const auto& prof : FireFox_ProfileDirs) {
                    const std::wstring roam = FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof;
                    const std::wstring loc = FUserDataPath_Local + L"Mozilla\\Firefox\\Profiles\\" + prof;
                    m += AddFolder(tree, roam + L"\\Cache\\", L"*.*", true, kIcCache, b);
                    m += AddFolder(tree, loc + L"\\Cache\\", L"*.*", true, kIcCache, b);
                    m += AddFolder(tree, roam + L"\\jumpListCache\\", L"*.ico", true, kIcCache, b);
                    m += AddFolder(tree, loc + L"\\jumpListCache\\", L"*.ico", true, kIcCache, b);
                    // ic::FirefoxCacheParent reads a custom cache parent from prefs.js. When it
                    // finds none it returns an empty string and no extra folder is searched.
                    std::string prefs;
                    if (ReadFileBytes(roam + L"\\prefs.js", prefs)) {
                        const std::wstring custom = FromU16(ic::FirefoxCacheParent(ToU16(FromUtf8(prefs))));
                        if (!custom.empty()) m += AddFolder(tree, WithSlash(custom) + L"Cache\\", L"*.*", true, kIcCache, b);
                    }
                    m += AddFolder(tree, loc + L"\\Cache2\\", L"*.*", true, kIcCache, b);
                }
                return m;
            });
        case bt_opera:
            if (is_Browser_running(b)) return 0;
            return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_OPERA, [&] {
                int m = 0;
                if (!OperaPath.empty())
                    for (const wchar_t* rel : {L"\\Cache4\\", L"\\Cache\\", L"\\opCache\\", L"\\temporary_downloads\\", L"\\icons\\cache\\"})
                        m += AddFolder(tree, OperaPath + rel, L"*.*", true, kIcCache, b);
                if (!OperaPath_Roaming.empty()) {
                    m += AddFolder(tree, OperaPath_Roaming + L"\\GPUCache\\", L"*.*", true, kIcCache, b);
                    m += AddFolder(tree, OperaPath_Roaming + L"\\ShaderCache\\", L"*.*", true, kIcCache, b);
                    // Not deep: only the journal files that lie directly in the roaming folder are
                    // listed.
                    m += AddFolder(tree, OperaPath_Roaming, L"*-journal", false, kIcCache, b);
                }
                return m;
            });
        case bt_Chrome:
            if (is_Browser_running(b)) return 0;
            return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_CHROME, [&] {
                const std::wstring ud = FUserDataPath_Local + kChromeUserData;
                // Without a local folder, ud would be a relative path, so nothing is searched.
                if (FUserDataPath_Local.empty()) return 0;
                int m = 0;
                struct {
                    const wchar_t* rel;
                    const wchar_t* mask;
                    bool deep;
                } const places[] = {
                    {L"Default\\Cache\\", L"*.*", true},
                    {L"Default\\Code Cache\\", L"*.*", true},
                    {L"Default\\Local Storage\\", L"*.localstorage-journal", true},
                    {L"Default\\Local Storage\\", L"http*.localstorage", true},
                    {L"Default\\Media Cache\\", L"*.*", true},
                    {L"Default\\GPUCache\\", L"*.*", true},
                    {L"Default\\Storage\\ext\\chrome-signin\\def\\GPUCache\\", L"*.*", true},
                    {L"", L"*-journal", false},
                    {L"ShaderCache\\GPUCache\\", L"*.*", true},
                    {L"Default\\Service Worker\\ScriptCache\\", L"*.*", true},
                    {L"Default\\Service Worker\\Database\\", L"*.*", true},
                    {L"Default\\Service Worker\\CacheStorage\\", L"*.*", true},
                    {L"Default\\File System\\", L"*.*", true},
                };
                // No in-use check here, so locked files can be listed; Delete skips them later.
                for (const auto& p : places) m += AddFolder(tree, ud + p.rel, p.mask, p.deep, kIcCache, b);
                return m;
            });
        case bt_Safari:
            if (FUserDataPath_Roaming.size() >= 4)
                AddExistingFile(tree, FUserDataPath_Roaming + L"Apple Computer\\Safari\\cache.db", kIcCache, b);
            // Returns 1 when the tree's last node is a bt_Safari cache node, otherwise 0.
            return static_cast<int>(!tree.empty() && tree.back().Browser == bt_Safari && tree.back().Typ == kIcCache);
        case bt_Edge:
            if (is_Browser_running(b)) return 0;
            return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_EDGE, [&] {
                const std::wstring ac = FUserDataPath_Local + kEdgePackage;
                int m = AddFolder(tree, ac + L"MicrosoftEdge\\Cache\\", L"*.*", true, kIcCache, b);
                for (const auto& sub : Subfolders(ac)) {
                    // Only subfolders whose names start with "#!" are searched.
                    if (sub.compare(0, 2, L"#!") != 0) continue;
                    for (const wchar_t* rel : {L"\\MicrosoftEdge\\Cache\\", L"\\MicrosoftEdge\\User\\Default\\AppCache\\", L"\\Temp\\"})
                        m += AddFolder(tree, ac + sub + rel, L"*.*", true, kIcCache, b);
                }
                return m;
            });
        default: return 0;
    }
}

int TInternetCleaner::Search_Cookies(TICTree& tree, TBrowserType b) {
    switch (b) {
        case bt_ie: {
            // The test uses the file's name: a name that IsSafeCookieHost accepts as trusted keeps
            // that file off the list.
            auto notSafe = [this](const std::wstring& name) { return !ic::IsSafeCookieHost(ToU16(name), LIST_COOKIES_TRUST); };
            int n = SearchUrlCache(tree, L"cookie:", 0x100001, COOKIE_CACHE_ENTRY);
            n += AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Internet Explorer\\DOMStore\\", L"*.xml", true, kIcCookie, b, true, notSafe);
            n += AddFolder(tree, FUserDataPath_LocalLow + L"Microsoft\\Internet Explorer\\DOMStore\\", L"*.xml", true, kIcCookie, b, true, notSafe);
            n += AddFolder(tree, FUserDataPath_Roaming + L"Microsoft\\Internet Explorer\\UserData\\Low\\", L"*.xml", true, kIcCookie, b, true, notSafe);
            n += AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Windows\\INetCookies\\", L"*.txt", true, kIcCookie, b, true, notSafe);
            n += AddFolder(tree, FUserDataPath_Roaming + L"Microsoft\\Windows\\Cookies\\Low\\", L"*.txt", true, kIcCookie, b, true, notSafe);
            return n;
        }
        case bt_opera: {
            if (is_Browser_running(b)) return 0;
            const size_t before = tree.size();
            // In the local Opera folder only cookies4.dat is looked for.
            if (!OperaPath.empty()) AddExistingFile(tree, OperaPath + L"\\cookies4.dat", kIcCookie, b);
            if (!OperaPath_Roaming.empty()) {
                for (const wchar_t* f : {L"\\cookies4.dat", L"\\cookies", L"\\cookies-journal"})
                    AddExistingFile(tree, OperaPath_Roaming + f, kIcCookie, b);
                // The return value is not needed, because the count comes from the growth of the
                // tree.
                AddFolder(tree, OperaPath_Roaming + L"\\Local Storage\\", L"http*.localstorage", true, kIcCookie, b);
            }
            return static_cast<int>(tree.size() - before);
        }
        case bt_FireFox: {
            if (is_Browser_running(b)) return 0;
            int n = 0;
            for (const auto& prof : FireFox_ProfileDirs)
                n += AddCookieRows(tree, FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof + L"\\cookies.sqlite", b);
            return n;
        }
        case bt_Chrome: {
            if (is_Browser_running(b)) return 0;
            // Chromium keeps its cookies in "Network" since version 96; older profiles beside it.
            const std::wstring def = FUserDataPath_Local + kChromeUserData + L"Default";
            // Both cookie databases are read. A cookie present in both gives two nodes, each with
            // its own DatabaseFile.
            return AddCookieRows(tree, def + L"\\Network\\Cookies", b) + AddCookieRows(tree, def + L"\\Cookies", b);
        }
        case bt_Safari: {
            int n = AddFolder(tree, FUserDataPath_Roaming + L"Apple Computer\\Safari\\LocalStorage\\", L"*.*", true, kIcCookie, b);
            return n + AddFolder(tree, FUserDataPath_Roaming + L"Apple Computer\\Safari\\Cookies\\", L"*.*", true, kIcCookie, b);
        }
        case bt_Edge:
            if (is_Browser_running(b)) return 0;
            return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_EDGE, [&] {
                const std::wstring ac = FUserDataPath_Local + kEdgePackage;
                int m = AddFolder(tree, ac + L"MicrosoftEdge\\Cookies\\", L"*.txt", true, kIcCookie, b);
                for (const auto& sub : Subfolders(ac)) {
                    if (sub.compare(0, 2, L"#!") != 0) continue;
                    m += AddFolder(tree, ac + sub + L"\\MicrosoftEdge\\Cookies\\", L"*.txt", true, kIcCookie, b);
                    m += AddFolder(tree, ac + sub + L"\\MicrosoftEdge\\User\\Default\\DOMStore\\", L"*.xml", true, kIcCookie, b);
                }
                return m;
            });
        default: return 0;
    }
}

int TInternetCleaner::Search_History(TICTree& tree, TBrowserType b) {
    const size_t before = tree.size();
    // Skips an empty folder, so that names starting with a backslash are never tried against the
    // root of the current drive.
    auto files = [&](const std::wstring& folder, std::initializer_list<const wchar_t*> names, TBrowserType br) {
        if (folder.empty()) return;
        for (const wchar_t* f : names) AddExistingFile(tree, folder + f, kIcHistory, br);
    };
    switch (b) {
        case bt_ie:
            // The count comes from the growth of the tree, which includes the URL-cache entries
            // added here.
            SearchUrlCache(tree, L"visited:", 0x200001, URLHISTORY_CACHE_ENTRY);
            AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Internet Explorer\\Recovery\\High\\", L"*.*", true, kIcHistory, b, true);
            AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Internet Explorer\\Recovery\\Last Active\\", L"*.*", true, kIcHistory, b, true);
            AddFolder(tree, FUserDataPath_Local + L"Microsoft\\Windows\\History\\Low\\History.IE5\\", L"*.*", true, kIcHistory, b, true,
                      [](const std::wstring& name) { return Upper(name) != L"DESKTOP.INI"; });
            break;
        case bt_opera:
            if (is_Browser_running(b)) return 0;
            // The per-user lambdas return 0 and the result of MultiUser is ignored, because the
            // tree's growth gives the count.
            MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_OPERA, [&] {
                // These six names are looked for in both Opera folders.
                const auto six = {L"\\vlink4.dat", L"\\opera.dir", L"\\global.dat", L"\\viewers.dat", L"\\global_history.dat",
                                  L"\\typed_history.xml"};
                files(OperaPath, six, b);
                files(OperaPath_Roaming, six, b);
                files(OperaPath_Roaming,
                      {L"\\Archived History", L"\\Archived History-journal", L"\\History", L"\\History Provider Cache",
                       L"\\History-journal", L"\\session.db", L"\\session.db-journal", L"\\session.dbak", L"\\Visited Links",
                       L"\\stash.db-journal", L"\\Thumbnails-journal", L"\\Thumbnails.db-journal", L"\\Web Data-journal",
                       L"\\favorites.db-journal", L"\\Origin Bound Certs-journal", L"\\Current Tabs", L"\\Last Tabs",
                       L"\\Network Action Predictor", L"\\Current Session", L"\\Last Session"},
                      b);
                if (!OperaPath_Roaming.empty()) {
                    AddFolder(tree, OperaPath_Roaming + L"\\Local Storage\\", L"*.localstorage-journal", true, kIcHistory, b, true);
                    AddFolder(tree, OperaPath_Roaming + L"\\sessions\\", L"*.*", true, kIcHistory, b, true);
                    AddFolder(tree, OperaPath_Roaming + L"\\Extension State\\", L"*.*", true, kIcHistory, b, true);
                }
                if (!OperaPath.empty()) AddFolder(tree, OperaPath + L"\\vps\\", L"md.dat", true, kIcHistory, b, true);
                return 0;
            });
            break;
        case bt_FireFox:
            if (is_Browser_running(b)) return 0;
            MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX, [&] {
                for (const auto& prof : FireFox_ProfileDirs) {
                    const std::wstring p = FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof;
                    files(p, {L"\\history.dat", L"\\history.sqlite"}, b);
                    // The trailing dot names the same file.
                    AddHistoryVisits(tree, p + L"\\places.sqlite.");
                    AddFolder(tree, p + L"\\thumbnails\\", L"*.png", true, kIcHistory, b);
                }
                return 0;
            });
            break;
        case bt_Chrome:
            if (is_Browser_running(b)) return 0;
            MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_CHROME, [&] {
                const std::wstring def = FUserDataPath_Local + kChromeUserData + L"Default";
                if (FUserDataPath_Local.empty() || !DirectoryExists(def)) return 0;
                files(def,
                      {L"\\History", L"\\History-journal", L"\\Archived History", L"\\Visited Links", L"\\Current Tabs",
                       L"\\Last Tabs", L"\\Top Sites", L"\\Top Sites-journal", L"\\History Provider Cache",
                       L"\\Network Action Predictor", L"\\Network Action Predictor-journal"},
                      b);
                // Not deep: this matches only files directly in the profile folder.
                AddFolder(tree, def, L"History Index*", false, kIcHistory, b, true);
                AddFolder(tree, def + L"\\JumpListIcons", L"*.tmp", true, kIcHistory, b, true);
                AddFolder(tree, def + L"\\JumpListIconsOld", L"*.tmp", true, kIcHistory, b, true);
                return 0;
            });
            break;
        case bt_Safari: {
            const std::wstring s = FUserDataPath_Roaming + L"Apple Computer\\Safari\\";
            // Drops the trailing backslash because the names start with one. An empty roaming path
            // passes "", which files() skips.
            files(FUserDataPath_Roaming.empty() ? L"" : s.substr(0, s.size() - 1),
                  {L"\\History.plist", L"\\LastSession.plist", L"\\TopSites.plist", L"\\downloads.plist"}, b);
            AddFolder(tree, s + L"History\\", L"*.*", true, kIcHistory, b, true);
            AddFolder(tree, s + L"Webpage Previews\\", L"*.*", true, kIcHistory, b, true);
            break;
        }
        case bt_Edge:
            if (is_Browser_running(b)) return 0;
            MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_EDGE, [&] {
                const std::wstring ac = FUserDataPath_Local + kEdgePackage;
                AddExistingFile(tree, ac + L"MicrosoftEdge\\History\\container.dat", kIcHistory, b);
                AddExistingFile(tree, ac + L"MicrosoftEdge\\User\\Default\\DownloadHistory\\container.dat", kIcHistory, b);
                for (const auto& sub : Subfolders(ac))
                    if (sub.compare(0, 2, L"#!") == 0) AddExistingFile(tree, ac + sub + L"\\MicrosoftEdge\\History\\container.dat", kIcHistory, b);
                return 0;
            });
            break;
        default: break;
    }
    return static_cast<int>(tree.size() - before);
}

// Searches the current paths only, with no MultiUser and no running check.
int TInternetCleaner::Search_FireFox_DownloadHistory(TICTree& tree) {
    const size_t before = tree.size();
    for (const auto& prof : FireFox_ProfileDirs)
        AddExistingFile(tree, FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof + L"\\downloads.sqlite", kIcOther, bt_FireFox);
    return static_cast<int>(tree.size() - before);
}

// The -wal and -shm files listed here are handled last by Delete, and SideFileMayGo decides
// whether they go.
int TInternetCleaner::Search_FireFox_FormHistory(TICTree& tree) {
    const size_t before = tree.size();
    for (const auto& prof : FireFox_ProfileDirs)
        for (const wchar_t* f : {L"\\formhistory.dat", L"\\formhistory.sqlite", L"\\content-prefs.sqlite", L"\\places.sqlite-wal",
                                 L"\\places.sqlite-shm"})
            AddExistingFile(tree, FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof + f, kIcOther, bt_FireFox);
    return static_cast<int>(tree.size() - before);
}

int TInternetCleaner::SEARCH_FireFox_Other(TICTree& tree) {
    // There is no running check for this search, unlike most bt_FireFox searches.
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_FIREFOX, [&] {
        int n = 0;
        for (const auto& prof : FireFox_ProfileDirs) {
            const std::wstring p = FUserDataPath_Roaming + L"Mozilla\\Firefox\\Profiles\\" + prof;
            const size_t before = tree.size();
            AddExistingFile(tree, p + L"\\sessionstore.js", kIcOther, bt_FireFox);
            // Not deep: only backups that lie directly in the profile folder are listed.
            AddFolder(tree, p, L"sessionstore.bak*", false, kIcOther, bt_FireFox);
            AddExistingFile(tree, p + L"\\sessionCheckpoints.json", kIcOther, bt_FireFox);
            AddFolder(tree, p + L"\\sessionstore-backups\\", L"*.*", true, kIcOther, bt_FireFox);
            n += static_cast<int>(tree.size() - before);
        }
        return n;
    });
}

int TInternetCleaner::SEARCH_Chrome_SessionFiles(TICTree& tree) {
    if (is_Browser_running(bt_Chrome)) return 0;
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_CHROME, [&] {
        const std::wstring def = FUserDataPath_Local + kChromeUserData + L"Default";
        const size_t before = tree.size();
        AddExistingFile(tree, def + L"\\Current Session", kIcOther, bt_Chrome);
        AddExistingFile(tree, def + L"\\Last Session", kIcOther, bt_Chrome);
        AddFolder(tree, def + L"\\Sessions\\", L"*.*", true, kIcOther, bt_Chrome);
        AddFolder(tree, def + L"\\Session Storage\\", L"*.*", true, kIcOther, bt_Chrome);
        AddFolder(tree, def + L"\\Extension State\\", L"*.*", true, kIcOther, bt_Chrome);
        return static_cast<int>(tree.size() - before);
    });
}

// Lists shared-object files below the profile, for each user when the flag is set and without a
// running check.
int TInternetCleaner::SEARCH_CHROME_FLASHCOOKIES(TICTree& tree) {
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_CHROME, [&] {
        return AddFolder(tree, FUserDataPath_Local + kChromeUserData + L"Default\\Pepper Data\\Shockwave Flash\\", L"*.sol", true,
                         kIcOther, bt_Chrome);
    });
}

int TInternetCleaner::SEARCH_OPERA_ICONS(TICTree& tree) {
    if (is_Browser_running(bt_opera)) return 0;
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_OPERA, [&] {
        int n = 0;
        if (!OperaPath_Roaming.empty()) {
            n += AddFolder(tree, OperaPath_Roaming + L"\\Jump List Icons\\", L"*.tmp", false, kIcOther, bt_opera);
            n += AddFolder(tree, OperaPath_Roaming + L"\\Jump List IconsOld\\", L"*.tmp", false, kIcOther, bt_opera);
        }
        if (OperaPath.empty()) return n;
        const std::wstring icons = OperaPath + L"\\Icons";
        std::string persistent;
        if (!ReadFileBytes(icons + L"\\Persistent.txt", persistent) || persistent.empty()) return n;
        std::vector<std::u16string> idx, ico;
        std::vector<std::wstring> list;
        FindFiles(icons, L"*.idx", list);
        for (const auto& f : list) idx.push_back(ToU16(NameOf(f)));
        list.clear();
        FindFiles(icons, L"*.ico", list);
        for (const auto& f : list) ico.push_back(ToU16(NameOf(f)));
        // Persistent.txt is read as bytes and converted from the ANSI code page.
        for (const auto& name : ic::OrphanedOperaIcons(ToU16(FromAnsi(persistent)), idx, ico)) {
            AddFileObject(tree, icons + L"\\" + FromU16(name), kIcOther, bt_opera);
            ++n;
        }
        return n;
    });
}

int TInternetCleaner::SEARCH_Opera_DownloadHistory(TICTree& tree) {
    if (is_Browser_running(bt_opera)) return 0;
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_OPERA, [&] {
        const size_t before = tree.size();
        if (!OperaPath.empty()) AddExistingFile(tree, OperaPath + L"\\download.dat", kIcHistory, bt_opera);
        if (!OperaPath_Roaming.empty()) AddExistingFile(tree, OperaPath_Roaming + L"\\download.dat", kIcHistory, bt_opera);
        return static_cast<int>(tree.size() - before);
    });
}

int TInternetCleaner::SEARCH_FORMDATA_SAFARI(TICTree& tree) {
    const size_t before = tree.size();
    if (!FUserDataPath_Roaming.empty())
        AddExistingFile(tree, FUserDataPath_Roaming + L"Apple Computer\\Safari\\Form Values.plist", kIcOther, bt_Safari);
    return static_cast<int>(tree.size() - before);
}

int TInternetCleaner::SEARCH_OTHER_EDGE(TICTree& tree) {
    return MultiUser(FLAG_SEARCHOTHERUSERFOLDERS_EDGE, [&] {
        return AddFolder(tree, FUserDataPath_Local + kEdgePackage + L"MicrosoftEdge\\User\\Default\\Recovery\\Active\\", L"*.dat",
                         true, kIcOther, bt_Edge);
    });
}

// Adds one summary node for all values under TypedURLs, or none when the key is missing or has no
// values.
int TInternetCleaner::Search_IE_TypedURLs(TICTree& tree, const std::wstring& text) {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring key = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
    // Root and key pass through MapCurrentUserRoot before the key is opened. Delete_IE_TypedURLs
    // does the same, so that both address the same key.
    MapCurrentUserRoot(root, key);
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return 0;
    UniqueHKey h(raw);
    uint32_t n = 0;
    int64_t size = 0;
    RegForEachValue(h.get(), true, RegEnumOnError::Skip, [&](const wchar_t*, DWORD nameLength, DWORD, const uint8_t*, DWORD bytes) {
        ++n;
        // Adds the name's length and half the data bytes for each value: a 4-character name with
        // 40 data bytes adds 24.
        size += nameLength + bytes / 2;
        return true;
    });
    Stat_ScannedRegValues += n;
    if (n == 0) return 0;
    TTreeData_IC d;
    d.Browser = bt_ie;
    d.Typ = kIcOther;
    d.Size = static_cast<int32_t>(size);
    // Replaces "%1" in the text with the count, so "%1 typed" with 3 values becomes "3 typed".
    d.Location = ReplaceAll(text, L"%1", std::to_wstring(n));
    d.Display = std::to_wstring(n) + L" URLs";
    FoundBytes += d.Size;
    tree.push_back(std::move(d));
    return 1;
}

// ---- Internet Explorer's URL cache and the Windows URL history ------------------------------

namespace {
// Initial size of the shared entry buffer. It grows only when the system reports that an entry
// needs more.
constexpr DWORD kUrlCacheBuffer = 4 * 1024 * 1024;

// One walk over the URL cache with one buffer, grown only when the system asks for more. Where
// the filtered walk is not offered (Wine answers "file not found"), every entry is walked and the
// pattern and filter are applied here.
template <typename Each>
void ForEachUrlCacheEntry(const wchar_t* pattern, DWORD filter, const std::function<bool()>& cancelled, Each each) {
    // entry() is computed again at every use because assign() may move the buffer.
    std::vector<uint8_t> buffer(kUrlCacheBuffer);
    auto entry = [&] { return reinterpret_cast<INTERNET_CACHE_ENTRY_INFOW*>(buffer.data()); };
    DWORD size = static_cast<DWORD>(buffer.size());
    bool filteredHere = false;
    HANDLE find = ::FindFirstUrlCacheEntryExW(pattern, 0, filter, 0, entry(), &size, nullptr, nullptr, nullptr);
    // If the first call finds the buffer too small, it is retried once with the size the system
    // reported.
    if (!find && ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        buffer.assign(size, 0);
        find = ::FindFirstUrlCacheEntryExW(pattern, 0, filter, 0, entry(), &size, nullptr, nullptr, nullptr);
    }
    // Any other failure except "no more items" switches to an unfiltered walk from the first
    // entry, and wanted() then does the filtering.
    if (!find && ::GetLastError() != ERROR_NO_MORE_ITEMS) {
        filteredHere = true;
        size = static_cast<DWORD>(buffer.size());
        find = ::FindFirstUrlCacheEntryW(nullptr, entry(), &size);
    }
    // Nothing to walk, or the fallback failed too: each is never called.
    if (!find) return;
    const std::wstring prefix = pattern ? pattern : L"";
    auto wanted = [&](const INTERNET_CACHE_ENTRY_INFOW& e) {
        if (!filteredHere) return true;
        if (!(e.CacheEntryType & filter)) return false;
        // A normal entry matches the filter of every kind; the pattern tells the kinds apart.
        return prefix.empty() || (e.lpszSourceUrlName && StartsWithI(e.lpszSourceUrlName, prefix));
    };
    // Checks Cancelled() before each entry. each() returns false to end the walk early.
    for (;;) {
        if (cancelled()) break;
        if (wanted(*entry()) && !each(*entry())) break;
        // The size is reset before every call because each call overwrites it with the size the
        // entry needed.
        size = static_cast<DWORD>(buffer.size());
        const BOOL next = filteredHere ? ::FindNextUrlCacheEntryW(find, entry(), &size)
                                       : ::FindNextUrlCacheEntryExW(find, entry(), &size, nullptr, nullptr, nullptr);
        if (next) continue;
        const DWORD error = ::GetLastError();
        if (error == ERROR_NO_MORE_ITEMS) break;
        DebugLine(L"HX: IC IE_SEARCHCACHETYPE FindNextUrlCacheEntryEx -> Error " + std::to_wstring(error));
        // Errors other than a too-small buffer end the walk; that error is also logged.
        if (error != ERROR_INSUFFICIENT_BUFFER) break;
        // The entry that did not fit is skipped; the next one gets the larger buffer.
        buffer.assign(size, 0);
    }
    ::FindCloseUrlCache(find);
}

// Uses the body size when it is non-zero. Otherwise it uses the header size plus the struct
// itself: an entry with no body and 200 header bytes gives 200 +
// sizeof(INTERNET_CACHE_ENTRY_INFOW).
int32_t UrlEntrySize(const INTERNET_CACHE_ENTRY_INFOW& e) {
    return e.dwSizeLow ? static_cast<int32_t>(e.dwSizeLow) : static_cast<int32_t>(e.dwHeaderInfoSize + sizeof(e));
}

std::wstring AfterLast(const std::wstring& s, wchar_t c) {
    const size_t at = s.rfind(c);
    return at == std::wstring::npos ? s : s.substr(at + 1);
}
}  // namespace

// Adds one node per cache entry whose URL is not yet listed. URLs of bt_ie nodes that are checked
// and not deleted count as listed, and so does every URL added earlier in this walk. Returns how
// many nodes were added.
int TInternetCleaner::SearchUrlCache(TICTree& tree, const wchar_t* pattern, DWORD filter, DWORD entryKind) {
    std::unordered_set<std::wstring> listed;
    for (const auto& n : tree)
        if (n.Browser == bt_ie && n.Checked && !n.Deleted && !n.URL.empty()) listed.insert(n.URL);
    const size_t before = tree.size();
    ForEachUrlCacheEntry(pattern, filter, [this] { return Cancelled(); }, [&](const INTERNET_CACHE_ENTRY_INFOW& e) {
        ++Stat_ScannedDBEntries;
        const std::wstring url = e.lpszSourceUrlName ? e.lpszSourceUrlName : L"";
        if (url.empty()) return true;
        // A cookie entry is skipped when the part of its URL after the last '@' is a trusted host.
        if ((e.CacheEntryType & COOKIE_CACHE_ENTRY) &&
            ic::IsSafeCookieHost(ToU16(AfterLast(url, L'@')), LIST_COOKIES_TRUST))
            return true;
        // insert() fails for a URL already seen, so each URL is listed once.
        if (!listed.insert(url).second) return true;
        TTreeData_IC d;
        d.Browser = bt_ie;
        // The cookie bit decides first. Otherwise a history walk gives kIcHistory and any other
        // walk gives kIcCache.
        d.Typ = (e.CacheEntryType & COOKIE_CACHE_ENTRY) ? kIcCookie : entryKind == URLHISTORY_CACHE_ENTRY ? kIcHistory : kIcCache;
        // Shows the last URL segment for history walks and for entries without a local file;
        // otherwise it shows the local file's name.
        d.Display = entryKind == URLHISTORY_CACHE_ENTRY || !e.lpszLocalFileName ? AfterLast(url, L'/') : AfterLast(e.lpszLocalFileName, L'\\');
        d.Location = d.URL = url;
        d.Size = UrlEntrySize(e);
        FoundBytes += d.Size;
        tree.push_back(std::move(d));
        return true;
    });
    return static_cast<int>(tree.size() - before);
}

// Deletes the cache entries whose URL belongs to a checked, not yet deleted bt_ie node. When
// several nodes share a URL, emplace keeps the first one, and only that node is marked Deleted.
int TInternetCleaner::DeleteUrlCache(TICTree& tree, const wchar_t* pattern, DWORD filter) {
    std::unordered_map<std::wstring, size_t> chosen;
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].Browser == bt_ie && tree[i].Checked && !tree[i].Deleted && !tree[i].URL.empty()) chosen.emplace(tree[i].URL, i);
    if (chosen.empty()) return 0;
    // The entries are named while walking and deleted afterwards, so that the walk does not
    // step over entries that move.
    std::vector<std::pair<std::wstring, int32_t>> found;
    ForEachUrlCacheEntry(pattern, filter, [this] { return Cancelled(); }, [&](const INTERNET_CACHE_ENTRY_INFOW& e) {
        if (e.lpszSourceUrlName && chosen.count(e.lpszSourceUrlName)) found.emplace_back(e.lpszSourceUrlName, UrlEntrySize(e));
        return true;
    });
    int deleted = 0;
    for (const auto& [url, size] : found) {
        // A refused deletion is added to Problems with the last error text, and the node stays as
        // it is.
        if (!::DeleteUrlCacheEntryW(url.c_str())) {
            Problems.push_back(url + L": " + LastErrorText());
            continue;
        }
        tree[chosen[url]].Deleted = true;
        ++Stat_DeletedDBEntries;
        // Counts the entry size found during this walk, not the node's Size.
        Stat_DeletedBytes += size;
        ++deleted;
    }
    return deleted;
}

// Uses the same pattern and filter as the matching search, so the walk meets the same entries.
int TInternetCleaner::Delete_IE_Cookies(TICTree& tree) { return DeleteUrlCache(tree, L"cookie:", 0x100001); }
int TInternetCleaner::Delete_IE_History(TICTree& tree) { return DeleteUrlCache(tree, L"visited:", 0x200001); }

namespace {
// The system's URL history object, or null.
IUrlHistoryStg2* UrlHistory() {
    // Returns an object with a reference the caller must Release, or null when creation fails, for
    // example on a thread where COM is not initialised.
    IUrlHistoryStg2* stg = nullptr;
    static const CLSID kUrlHistory = {0x3C374A40, 0xBAE4, 0x11CF, {0xBF, 0x7D, 0x00, 0xAA, 0x00, 0x69, 0x46, 0xEE}};
    if (FAILED(::CoCreateInstance(kUrlHistory, nullptr, CLSCTX_INPROC_SERVER, IID_IUrlHistoryStg2, reinterpret_cast<void**>(&stg))))
        return nullptr;
    return stg;
}
}  // namespace

// Counts the history entries one by one, freeing the two strings of each. More than one entry
// produces a single summary node.
int TInternetCleaner::Search_WindowsVerlauf(TICTree& tree, const std::wstring& display, const std::wstring& details) {
    int count = 0;
    if (IUrlHistoryStg2* stg = UrlHistory()) {
        IEnumSTATURL* urls = nullptr;
        if (SUCCEEDED(stg->EnumUrls(&urls)) && urls) {
            STATURL item{};
            item.cbSize = sizeof(item);
            ULONG got = 0;
            for (;;) {
                const HRESULT hr = urls->Next(1, &item, &got);
                if (hr != S_OK || got != 1) {
                    // An enumeration error throws the count away, so no node is added.
                    if (FAILED(hr)) count = 0;
                    break;
                }
                ++count;
                ::CoTaskMemFree(item.pwcsUrl);
                ::CoTaskMemFree(item.pwcsTitle);
                // Clears the struct so that the next Next() gets it fresh, with cbSize set again.
                item = STATURL{};
                item.cbSize = sizeof(item);
                if (Cancelled()) break;
            }
            urls->Release();
        }
        stg->Release();
    }
    Stat_ScannedDBEntries += count;
    if (count <= 1) return 0;
    TTreeData_IC d;
    d.Browser = bt_ie;
    d.Typ = kIcWindowsHistory;
    d.Display = display;
    d.Location = ReplaceAll(details, L"%1", std::to_wstring(count));
    tree.push_back(std::move(d));
    return 1;
}

// For every checked, not yet deleted Windows-history node, the whole history is cleared and the
// node is marked Deleted. The return value says whether any node was handled.
bool TInternetCleaner::Delete_WindowsVerlauf(TICTree& tree) {
    bool any = false;
    for (auto& n : tree) {
        if (!n.Checked || n.Deleted || n.Typ != kIcWindowsHistory) continue;
        if (IUrlHistoryStg2* stg = UrlHistory()) {
            stg->ClearHistory();
            stg->Release();
        }
        n.Deleted = true;
        ++Stat_DeletedDBEntries;
        any = true;
    }
    return any;
}

// ---- deleting -------------------------------------------------------------------------------

namespace {
// A JSON array of texts, for one bound parameter that names many rows (json_each).
std::string JsonTextArray(const std::vector<std::wstring>& items) {
    // Builds the JSON text that is bound as ?1 and read by json_each. Numbers go in bare and
    // everything else goes in as strings.
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ',';
        // Whole numbers (the browsers' row ids and creation times) go in as numbers.
        if (!item.empty() && item.size() < 19 && (item.size() == 1 || item[0] != L'0') && std::all_of(item.begin(), item.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            out.append(item.begin(), item.end());
            continue;
        }
        out += '"';
        for (char c : ToUtf8(item)) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += esc;
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out + "]";
}
}  // namespace

int TInternetCleaner::DeleteRows(TICTree& tree, TBrowserType b, int typ, bool visibleOnly, const char* sql) {
    // While the browser runs, none of its databases is opened; one problem is recorded and 0 is
    // returned.
    if (is_Browser_running(b)) {
        Problems.push_back(std::wstring(BrowserExe(b)) + L" runs: its databases were left as they are");
        return 0;
    }
    (void)visibleOnly;
    // The chosen rows by database, in the order the list first names each database.
    std::vector<std::pair<std::wstring, std::vector<size_t>>> files;
    for (size_t i = 0; i < tree.size(); ++i) {
        const TTreeData_IC& n = tree[i];
        // Takes only nodes of this browser and type that name a database and carry no FullPath.
        // File nodes are left for Delete.
        if (!n.Checked || n.Deleted || n.Browser != b || n.Typ != typ || n.DatabaseFile.empty() || !n.FullPath.empty()) continue;
        // Groups the nodes by database name without regard to case, keeping the order in which
        // each name first appears.
        auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return EqualsI(f.first, n.DatabaseFile); });
        if (it == files.end()) it = files.insert(files.end(), {n.DatabaseFile, {}});
        it->second.push_back(i);
    }
    int deleted = 0;
    size_t done = 0;
    for (const auto& [file, rows] : files) {
        if (Cancelled()) break;
        // One transaction per database and one statement for all its rows: the keys go in as one
        // bound JSON array, so that no key becomes SQL and no row costs a scan of its own.
        sqlite::Outcome o;
        auto db = sqlite::TDatabase::Open(Sqlite(), file, sqlite::TDatabase::Mode::ReadWrite, &o);
        // A transaction is started only when the database opened.
        if (db) o = db->Begin();
        if (db && o.Ok()) {
            std::vector<std::wstring> keys;
            for (size_t i : rows)
                if (!tree[i].RowKey.empty()) keys.push_back(tree[i].RowKey);
            std::vector<sqlite::Value> params;
            // With no row keys no parameter is bound, so a statement without ?1, such as the
            // visits statement, runs on its own.
            if (!keys.empty()) params.push_back(sqlite::Value::Of(JsonTextArray(keys)));
            o = db->Execute(sql, params);
            if (o.Ok()) o = db->Commit();
            // A failed execute or commit is rolled back, and nothing of that database is counted.
            if (!o.Ok()) db->Rollback();
        }
        if (!o.Ok()) {
            // A held database answers busy: nothing of it is counted.
            Problems.push_back(file + L": " + FromUtf8(o.message));
        } else {
            // On success every node of the group is marked Deleted, including nodes whose key
            // matched no row.
            for (size_t i : rows) {
                tree[i].Deleted = true;
                ++Stat_DeletedDBEntries;
                Stat_DeletedBytes += tree[i].Size;
                ++deleted;
            }
        }
        done += rows.size();
        // Reports progress against the size of the whole tree, not the number of rows.
        if (Job) Job->Position(done, tree.size());
    }
    return deleted;
}

int TInternetCleaner::Delete_FireFox_Cookies(TICTree& tree, bool visibleOnly) {
    // Firefox rows are selected by the ID that AddCookieRows stored as RowKey.
    return DeleteRows(tree, bt_FireFox, kIcCookie, visibleOnly, "DELETE FROM moz_cookies WHERE ID IN (SELECT value FROM json_each(?1))");
}
int TInternetCleaner::Delete_Chrome_Cookies(TICTree& tree, bool visibleOnly) {
    // Rows are selected by CREATION_UTC, the key AddCookieRows stored for this browser.
    return DeleteRows(tree, bt_Chrome, kIcCookie, visibleOnly, "DELETE FROM cookies WHERE CREATION_UTC IN (SELECT value FROM json_each(?1))");
}
int TInternetCleaner::Delete_FireFox_HistoryVisits(TICTree& tree) {
    // No ?1 in this statement: every visit in each chosen database is deleted.
    return DeleteRows(tree, bt_FireFox, kIcHistory, false, "DELETE FROM moz_historyvisits");
}

// Deletes every value under the key and counts a value as gone when it no longer exists
// afterwards. Returns 0 when the value names cannot be listed. The tree argument is not used.
int TInternetCleaner::Delete_IE_TypedURLs(TICTree&) {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring key = L"Software\\Microsoft\\Internet Explorer\\TypedURLs";
    MapCurrentUserRoot(root, key);
    std::vector<std::wstring> names;
    if (!RegListValueNames(root, key, names)) return 0;
    int gone = 0;
    for (const auto& name : names) {
        RegDeleteValue(root, key, name);
        if (!RegValueExists(root, key, name)) ++gone;
    }
    Stat_DeletedRegValues += gone;
    return gone;
}

bool TInternetCleaner::SideFileMayGo(const std::wstring& path, const TICTree& tree) {
    static const wchar_t* const kSides[] = {L"-journal", L"-wal", L"-shm"};
    for (const wchar_t* side : kSides) {
        if (!EndsWithI(path, side)) continue;
        const std::wstring database = path.substr(0, path.size() - wcslen(side));
        // A side file whose database no longer exists may go.
        if (!FileExists(database)) return true;
        for (const auto& n : tree)
            if (n.Deleted && EqualsI(n.FullPath, database)) return true;
        // Opening the kept database lets the library roll back or fold in the file; it is then
        // the library's to remove.
        sqlite::Outcome o;
        auto db = sqlite::TDatabase::Open(Sqlite(), database, sqlite::TDatabase::Mode::ReadWrite, &o);
        if (!db) DebugLine(L"(IC) " + database + L": " + FromUtf8(o.message));
        // The database stays, so the side file stays too. An open that fails is only logged.
        return false;
    }
    // Files that are not side files may always go.
    return true;
}

int TInternetCleaner::Delete(TICTree& tree) {
    // Nothing of a browser that runs is deleted (Internet Explorer's entries go through the
    // system's cache, which may be changed while it runs).
    bool runs[bt_Any] = {};
    for (TBrowserType b : {bt_opera, bt_FireFox, bt_Chrome, bt_Safari, bt_Edge}) {
        runs[b] = is_Browser_running(b);
        if (runs[b]) Problems.push_back(std::wstring(BrowserExe(b)) + L" runs: its files were left as they are");
    }
    int deleted = 0;
    // The side files of databases go last, so that a database deleted in this run is known.
    std::vector<size_t> order, sides;
    for (size_t i = 0; i < tree.size(); ++i) {
        const std::wstring& p = tree[i].FullPath;
        (EndsWithI(p, L"-journal") || EndsWithI(p, L"-wal") || EndsWithI(p, L"-shm") ? sides : order).push_back(i);
    }
    order.insert(order.end(), sides.begin(), sides.end());
    size_t done = 0;
    for (size_t i : order) {
        if (Cancelled()) break;
        TTreeData_IC& n = tree[i];
        // Progress advances for every node, skipped ones included, so it reaches order.size().
        if (Job) Job->Position(++done, order.size());
        if (!n.Checked || n.Deleted) continue;
        // Nodes without a path (rows, cache entries, summaries) and nodes of a running browser are
        // not deleted as files.
        if (n.FullPath.empty() || (n.Browser < bt_Any && runs[n.Browser])) {
            // The bt_ie typed-address summary is the one pathless node deleted here.
            // Delete_IE_TypedURLs removes every value under the key.
            if (n.Browser == bt_ie && n.Typ == kIcOther && n.FullPath.empty() && Delete_IE_TypedURLs(tree) > 0) {
                n.Deleted = true;
                Stat_DeletedBytes += n.Size;
                ++deleted;
            }
            continue;
        }
        const DirEntryInfo e = ReadDirEntry(n.FullPath);
        // A file that is already gone counts as deleted but adds nothing to the file statistics.
        if (!e.exists) {
            n.Deleted = true;
            ++deleted;
            continue;
        }
        // Locked files are skipped silently and stay unchecked-off and not deleted.
        if (IsFileLocked(n.FullPath)) continue;
        // When SideFileMayGo refuses, opening the database may already have made the side file
        // vanish, which is what the check below looks at.
        if (!SideFileMayGo(n.FullPath, tree)) {
            // Opening the database folded the file in and the library removed it; else it stays.
            if (ReadDirEntry(n.FullPath).exists) {
                Problems.push_back(n.FullPath + L": kept, its database stays");
            } else {
                n.Deleted = true;
                ++deleted;
            }
            continue;
        }
        DWORD error = 0;
        if (DeleteFileNoFollow(n.FullPath, &error)) {
            n.Deleted = true;
            ++Stat_DeletedFiles;
            Stat_DeletedBytes += n.Size;
            ++deleted;
        } else {
            // The node stays as it is and the error text goes into Problems.
            Problems.push_back(n.FullPath + L": " + ErrorText(error));
        }
    }
    return deleted;
}

// Runs the steps in order: database rows, URL-cache entries, Windows history, then files. Nodes
// already marked Deleted by an earlier step are skipped by Delete. The Windows history adds 1
// however many of its nodes were handled, and Status_Delete is true only while this runs.
int TInternetCleaner::DeleteAll(TICTree& tree) {
    Status_Delete = true;
    int n = Delete_FireFox_Cookies(tree) + Delete_Chrome_Cookies(tree) + Delete_FireFox_HistoryVisits(tree);
    n += Delete_IE_Cookies(tree) + Delete_IE_History(tree);
    if (Delete_WindowsVerlauf(tree)) ++n;
    n += Delete(tree);
    Status_Delete = false;
    return n;
}

// ---- the list ------------------------------------------------------------------------------

void TInternetCleaner::Uncheck_Safe_Cookies_inTree(TICTree& tree) {
    // Unchecks cookie nodes of bt_ie, bt_FireFox and bt_Chrome whose host, taken from Location by
    // ic::CookieHostOfLocation, is trusted. Nodes are never checked again here.
    for (auto& n : tree) {
        if (!n.Checked || n.Typ != kIcCookie) continue;
        if (n.Browser != bt_ie && n.Browser != bt_FireFox && n.Browser != bt_Chrome) continue;
        if (ic::IsSafeCookieHost(ic::CookieHostOfLocation(ToU16(n.Location)), LIST_COOKIES_TRUST)) n.Checked = false;
    }
}

void TInternetCleaner::RemoveDeletedObjects(TICTree& tree) {
    // Drops every Deleted node, keeping the others in their order.
    tree.erase(std::remove_if(tree.begin(), tree.end(), [](const TTreeData_IC& n) { return n.Deleted; }), tree.end());
}

// bt_Any matches every browser.
int TInternetCleaner::Count_Objects_Typ(const TICTree& tree, TBrowserType b, int typ) {
    return static_cast<int>(std::count_if(tree.begin(), tree.end(), [&](const TTreeData_IC& n) {
        return n.Typ == typ && (b == bt_Any || n.Browser == b);
    }));
}

// Returns the number of nodes for the browser (every browser for bt_Any). The two outputs are
// reset first, then count and sum the checked nodes among them.
int TInternetCleaner::Count_Objects_BrowserType(const TICTree& tree, TBrowserType b, int& checkedCount, int64_t& checkedBytes) {
    int n = 0;
    checkedCount = 0;
    checkedBytes = 0;
    for (const auto& d : tree) {
        if (b != bt_Any && d.Browser != b) continue;
        ++n;
        if (d.Checked) {
            ++checkedCount;
            checkedBytes += d.Size;
        }
    }
    return n;
}

// Columns 0 and 1 compare upper-cased copies of Display or Location. Any other column compares
// Size, where equal sizes give -1, so this branch never answers 0.
int TInternetCleaner::DefaultEvent_CompareNodes(const TTreeData_IC& a, const TTreeData_IC& b, int column) {
    auto cmp = [](const std::wstring& x, const std::wstring& y) {
        const std::wstring ux = Upper(x), uy = Upper(y);
        return ux < uy ? -1 : ux > uy ? 1 : 0;
    };
    switch (column) {
        case 0: return cmp(a.Display, b.Display);
        case 1: return cmp(a.Location, b.Location);
        default: return a.Size <= b.Size ? -1 : 1;
    }
}

}  // namespace pv
