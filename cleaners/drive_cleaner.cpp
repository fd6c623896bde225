/*
 * Finds files of chosen cleanup categories and, for whole drives, files matching name patterns; it
 * then deletes the checked ones and prunes the folders left empty. Search walks each category's
 * places through SearchPlace and ScanFolder. ScanWholeDrive reads a drive root from the volume
 * library's snapshot (WalkSnapshot) or else walks it with FindFirstFile (WalkDrive). Every
 * candidate goes through AdmitFile, which applies the exception, read-only, in-use and age rules
 * and keeps one TDCResult per path, tracked in FPaths. DeleteFiles removes checked results through
 * DeleteOne and then empty subfolders. Job is set only while a SearchJob or DeleteJob runs and
 * feeds progress and cancellation through Stopped.
 */
#include "cleaners/drive_cleaner.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/link_safe_delete.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/undelete_api.h"

namespace pv {

namespace {

bool IsDirectory(const WIN32_FIND_DATAW& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
// The reparse tag in dwReserved0 is only meaningful when the reparse attribute is set, so 0 is
// passed otherwise.
bool IsLink(const WIN32_FIND_DATAW& d) {
    return IsWipeLink(d.dwFileAttributes, (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0);
}
// True only for "." and ".."; names such as ".git" or "..x" are ordinary entries.
bool IsDots(const wchar_t* name) { return name[0] == L'.' && (!name[1] || (name[1] == L'.' && !name[2])); }

// Lists one folder's entries for a pattern; the callback returns false to stop.
template <typename F>
void ForEach(const std::wstring& pattern, F&& f) {
    WIN32_FIND_DATAW d;
    // When the folder is missing or nothing matches, the handle is invalid and the callback is
    // never called; the handle closes when ForEach returns.
    UniqueFind h(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return;
    do {
        if (IsDots(d.cFileName)) continue;
        if (!f(d)) return;
    } while (::FindNextFileW(h.get(), &d));
}

// Linear search over every message id comparing keys; an unknown key yields a static empty string,
// so the returned reference stays valid.
const std::wstring& MsgByKey(const std::u16string& key) {
    for (int i = 0; i < kMessageCount; ++i)
        if (ToU16(MessageKey(static_cast<MessageId>(i))) == key) return Msg(static_cast<MessageId>(i));
    static const std::wstring kNone;
    return kNone;
}

// Joins the two FILETIME halves into one 64-bit count of 100-nanosecond ticks, so ages can be
// computed by subtraction.
uint64_t Ticks(const FILETIME& f) { return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

// In use: another program holds the file so that it cannot be opened alone. A read-only file is
// opened for reading only (opening it for writing would fail for its flag, not for its use).
bool InUse(const std::wstring& path, DWORD attrs) {
    const DWORD access = (attrs & FILE_ATTRIBUTE_READONLY) ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // Share mode 0 fails while any other handle is open. Every failure, including a vanished file
    // or denied access, counts as in use and keeps the file out of the list.
    UniqueFile f(::CreateFileW(path.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !f;
}

// The name is a file of its own: no link, and a handle opened on it is what the name says.
bool IsPlainEntry(const std::wstring& path) {
    // Both checks must pass: the directory entry must not be a link, and the opened handle must
    // resolve to the same path.
    if (IsLinkEntry(ReadDirEntry(path))) return false;
    UniqueFile h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return h && HandleIsPath(h.get(), path);
}

}  // namespace

std::vector<TTreeData_DC_Type> DC_DefaultTypes() {
    // Each place of a category becomes one entry at the same index in Dirs, Filters, Rekursiv,
    // RemoveEmptySubDirs and the ignore-folder flags, so these vectors run in parallel.
    std::vector<TTreeData_DC_Type> out;
    for (const dc::Category& c : dc::DefaultCategories()) {
        TTreeData_DC_Type t;
        t.Display = MsgByKey(c.displayKey);
        t.ShortDescription = MsgByKey(c.descriptionKey);
        t.ID = c.id;
        t.StripeIndex = c.stripeIndex;
        // The installer caches are whole folders of other programs: searched only when chosen.
        t.Checked = c.id != 21;
        for (const dc::SearchPlace& p : c.places) {
            t.Dirs.push_back(FromU16(p.dir));
            t.Filters.push_back(FromU16(p.filter));
            t.Rekursiv.push_back(p.recursive);
            t.RemoveEmptySubDirs.push_back(p.removeEmptySubDirs);
            t.DontAddTo_ManualScan_IgnoreThisFolders.push_back(p.dontAddToIgnoreFolders);
        }
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::wstring> DC_TypeChoice(const std::vector<TTreeData_DC_Type>& types) {
    std::vector<std::wstring> out;
    // One "id=state" entry per type; for example, an unchecked type with ID 21 gives "21=0".
    for (const auto& t : types) out.push_back(std::to_wstring(t.ID) + (t.Checked ? L"=1" : L"=0"));
    return out;
}

void DC_ApplyTypeChoice(const std::vector<std::wstring>& choice, std::vector<TTreeData_DC_Type>& types) {
    // Entries without '=', with an id that is not an integer, or with a state other than "0" or
    // "1" are skipped. Unknown ids change nothing, and a later entry for the same id wins.
    for (const std::wstring& entry : choice) {
        const size_t eq = entry.find(L'=');
        if (eq == std::wstring::npos) continue;
        const auto id = ParseInt32(entry.substr(0, eq));
        const std::wstring state = entry.substr(eq + 1);
        if (!id || (state != L"0" && state != L"1")) continue;
        for (auto& t : types)
            if (t.ID == *id) t.Checked = state == L"1";
    }
}

std::vector<TTreeData_DC_Type> DC_ChosenTypes(const Settings& s) {
    // The saved choice is laid over the defaults, so a category missing from the settings keeps
    // its default checked state.
    std::vector<TTreeData_DC_Type> types = DC_DefaultTypes();
    DC_ApplyTypeChoice(s.List(L"VirtualDrawTree_DC_Types"), types);
    return types;
}

TDCDriveScanGroups DC_DriveScanGroups(const Settings& s) {
    TDCDriveScanGroups g;
    g.Temp = s.Checked(L"Checkbox_DC_Format_TMP");
    g.Backup = s.Checked(L"CheckBox_DC_Format_Backup");
    g.Backup2 = s.Checked(L"CheckBox_DC_Format_Backup2");
    g.ThumbsDb = s.Checked(L"CheckBox_DC_Format_ThumbsDB");
    g.Useless = s.Checked(L"CheckBox_DC_Format_Useless");
    return g;
}

TDriveCleaner::TDriveCleaner() {
    LocalAppDataFolder = GetShellFolder(CSIDL_LOCAL_APPDATA);
    Folders.localAppData = ToU16(LocalAppDataFolder);
    Folders.appData = ToU16(GetShellFolder(CSIDL_APPDATA));
    Folders.windows = ToU16(WindowsFolder);
    Folders.system = ToU16(SystemFolder);
    Folders.windowsTemp = ToU16(WindowsTempFolder);
    Folders.userTemp = ToU16(UserTempFolder);
    UndeleteLibrary = ProgramFolder + L"\\undelete.dll";
    ProgramDataFolder = ExpandEnvironment(L"%ProgramData%");
    // A '%' left after expansion means the variable was not set; the empty folder then makes
    // InstallerCacheSearch skip ProgramData.
    if (ProgramDataFolder.find(L'%') != std::wstring::npos) ProgramDataFolder.clear();
    DriverRoots = {L"C:\\NVIDIA\\DisplayDriver\\", L"C:\\ATI\\Support\\", L"C:\\AMD\\Support\\"};
}

void TDriveCleaner::LoadOptions(const Settings& s) {
    FLAG_IGNOREWRITEPROTECTED = s.Checked(L"CheckBox_Optionen_DC_IgnoreWriteProtected");
    FLAG_SEARCHOTHERUSERFOLDERS_DC = s.Checked(L"CheckBox_Optionen_DC_MultiUser");
    const std::wstring radio = s.CheckedRadio(L"RadioButton_DC_CheckInUse_Never");
    // Any radio name other than the two tested, including none, maps to always checking.
    OPTION_MODUS_CheckInUse = EqualsI(radio, L"RadioButton_DC_CheckInUse_TempOnly_HX12") ? kCheckInUseSomeCategories
                              : EqualsI(radio, L"RadioButton_DC_CheckInUse_Never")      ? kCheckInUseNever
                                                                                        : kCheckInUseAlways;
    // Days become minutes: 7 days gives 7 * 24 * 60 = 10080. An unchecked box gives 0, which turns
    // the age rule off in AdmitFile.
    FLAG_MIN_FILEAGE = s.Checked(L"CheckBox_Optionen_DC_MinAge") ? int64_t{s.Value(L"AdvSpinEdit_DC_MinAge")} * 24 * 60 : 0;
    FLAG_RECYCLEFILES = s.Checked(L"CheckBox_Optionen_DC_RecycleFiles");
    FLAG_DONT_USE_UNDELETE_DLL = s.Checked(L"CheckBox_DC_DontUseUndeleterDLL");
}

// The entry is added only when dc::CanAddException accepts it against the current list; otherwise
// the list is left unchanged and false is returned.
bool TDriveCleaner::Add_To_Ausnahmen(const std::wstring& text, std::vector<std::wstring>& Liste) {
    std::vector<std::u16string> list;
    for (const auto& e : Liste) list.push_back(ToU16(e));
    if (!dc::CanAddException(list, ToU16(text))) return false;
    Liste.push_back(text);
    return true;
}

// FExceptions is a snapshot of both lists, so it must be rebuilt after either list changes before
// any matching relies on it.
void TDriveCleaner::RefreshExceptions() {
    std::vector<std::u16string> files, folders;
    for (const auto& f : Ausnahmen_Files) files.push_back(ToU16(f));
    for (const auto& f : Ausnahmen_Ordner) folders.push_back(ToU16(f));
    FExceptions = dc::Exceptions(files, folders);
}

void TDriveCleaner::Update_Ausnahmen_in_Tree() {
    RefreshExceptions();
    // Results are only ever unchecked here, never rechecked. The location is tested both as a file
    // and as a folder.
    for (TDCResult& r : FResults) {
        if (!r.Checked) continue;
        const std::u16string name = ToU16(Upper(r.FileName)), path = ToU16(Upper(r.FullPath));
        const std::u16string loc = ToU16(Upper(r.Location));
        if (FExceptions.FileExcepted(name, path) || FExceptions.FileExcepted(loc, loc + u"\\") ||
            FExceptions.FolderExcepted(loc))
            r.Checked = false;
    }
}

bool TDriveCleaner::Stopped() const {
    // While a job runs, only its cancellation counts; the abort and terminate flags matter only
    // when no job is set.
    return Job ? Job->Cancelled() : (AbortRequested.load() || Terminating.load());
}

void TDriveCleaner::ClearResults() {
    FResults.clear();
    FPaths.clear();
    FoundCount = 0;
    FoundBytes = 0;
}

void TDriveCleaner::AdmitFile(const std::wstring& fullPath, const std::wstring& fileName, int32_t typeId,
                              const WIN32_FIND_DATAW& data) {
    // Every candidate counts as scanned, even one the rules below reject.
    ++Stat_Scanned_Files;
    const std::u16string upperName = ToU16(Upper(fileName));
    // The rules run cheapest first: name, exceptions, read-only, in-use test (which opens the
    // file), age, then duplicate path.
    if ((typeId == 5 || typeId == 7) && upperName == u"DESKTOP.INI") return;
    if (FExceptions.FileExcepted(upperName, ToU16(Upper(fullPath)))) return;
    const DWORD attrs = data.dwFileAttributes;
    // Read-only files are left alone or listed as they are: the flag goes only when the file does.
    if ((attrs & FILE_ATTRIBUTE_READONLY) && FLAG_IGNOREWRITEPROTECTED) return;
    const bool test = OPTION_MODUS_CheckInUse == kCheckInUseAlways ||
                      (OPTION_MODUS_CheckInUse == kCheckInUseSomeCategories && (typeId == 5 || typeId == 9 || typeId == 12));
    if (test && InUse(fullPath, attrs)) return;
    if (FLAG_MIN_FILEAGE > 0) {
        const uint64_t written = Ticks(data.ftLastWriteTime), now = Ticks(FNow);
        // FILETIME ticks are 100 ns, so 600,000,000 ticks make one minute; a file written one hour
        // before FNow is 36,000,000,000 ticks, or 60 minutes, old. A write time after FNow gives
        // age 0.
        const uint64_t ageMinutes = now > written ? (now - written) / 600000000ull : 0;
        // A file with no write time, or younger than the minimum, is left out.
        if (written == 0 || ageMinutes < static_cast<uint64_t>(FLAG_MIN_FILEAGE)) {
            DebugLine(L"filename=" + fullPath + L" too old, minutes=" + std::to_wstring(ageMinutes));
            return;
        }
    }
    // The first admission of a path wins; overlapping places, other users' copies of a place, or a
    // drive scan cannot list a file twice.
    if (!FPaths.insert(fullPath).second) return;
    TDCResult r;
    r.FullPath = fullPath;
    r.FileName = fileName;
    r.Location = fullPath;
    r.Extension = FromU16(dc::ExtensionOf(ToU16(fileName)));
    r.Size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    r.TypeID = typeId;
    // FoundBytes includes files deleted at once below, since they stay in the list marked Deleted.
    FoundBytes += r.Size;
    // With immediate deletion on, each admitted file is deleted while the search is still running.
    if (FLAG_PRIVATE_DELETE_IMMEDIATLY && DeleteOne(r)) {
        ++Stat_DeletedFiles;
        Stat_DeletedBytes += r.Size;
        r.Deleted = true;
    }
    FResults.push_back(std::move(r));
    FoundCount = static_cast<int64_t>(FResults.size());
}

void TDriveCleaner::ScanFolder(const std::wstring& folder, const std::wstring& pattern, bool recursive) {
    // The folder must end with a backslash because names are appended to it directly.
    if (Stopped()) return;
    const std::u16string upper = ToU16(Upper(folder));
    if (FExceptions.FolderExcepted(upper)) return;
    // The system also matches a pattern against short names ("*.tmp" finds "a.tmpx" through
    // "A~1.TMP"); only names that match themselves are taken.
    const std::u16string upperPattern = ToU16(Upper(pattern));
    // The recheck is skipped for "*.*", which matches everything anyway, and for patterns using
    // the DOS wildcards < > ", which WildcardMatch would read differently.
    const bool recheck = upperPattern != u"*.*" && upperPattern.find_first_of(u"<>\"") == std::u16string::npos;
    // The type is taken once per folder so that every file found here is tagged with the category
    // being searched.
    int32_t typeId = CurrentTypeId;
    ForEach(folder + pattern, [&](const WIN32_FIND_DATAW& d) {
        if (Stopped()) return false;
        if (IsDirectory(d)) return true;
        if (recheck && !dc::WildcardMatch(ToU16(Upper(d.cFileName)), upperPattern)) return true;
        AdmitFile(folder + d.cFileName, d.cFileName, typeId, d);
        return true;
    });
    if (!recursive) return;
    std::vector<std::wstring> subs;
    // Subfolders need a second listing with "*", because the file pattern would hide folders whose
    // names do not match it; any name starting with '.' is also passed over.
    ForEach(folder + L"*", [&](const WIN32_FIND_DATAW& d) {
        if (IsDirectory(d) && d.cFileName[0] != L'.' && !IsLink(d)) subs.push_back(folder + d.cFileName + L"\\");
        return true;
    });
    for (const auto& s : subs) {
        if (Stopped()) return;
        // Excepted subfolders are dropped before recursing, so their contents are never listed.
        if (FExceptions.FolderExcepted(ToU16(Upper(s)))) continue;
        ScanFolder(s, pattern, true);
    }
}

// Returns empty when the placeholders cannot be replaced, which later checks treat as too short to
// search.
std::wstring TDriveCleaner::PlaceFolder(const std::wstring& dir) const {
    // The engine's own placeholders first, so that the folders they stand for are the engine's
    // (the environment names several of them as well, with the same values).
    const std::u16string replaced = dc::ReplacePlaceholders(ToU16(dir), Folders);
    if (replaced.empty()) return {};
    return ExpandEnvironment(FromU16(replaced));
}

void TDriveCleaner::SearchPlace(const std::wstring& folder, const std::wstring& pattern, bool recursive,
                                bool addToIgnore) {
    // A missing folder is neither counted nor scanned, and is not added to the ignore list.
    if (!DirectoryExists(folder)) return;
    ++Stat_Scanned_Folders;
    ScanFolder(folder, pattern, recursive);
    if (addToIgnore) {
        const std::wstring f = ExcludeTrailingBackslash(folder);
        // FIgnoreUpper compares without case, so each folder enters ManualScan_IgnoreThisFolders
        // once, spelled as first seen.
        if (FIgnoreUpper.insert(Upper(f)).second) ManualScan_IgnoreThisFolders.push_back(f);
    }
}

void TDriveCleaner::InstallerCacheSearch(bool addToIgnore) {
    ID21_InstallerCache_Detected_Folders.clear();
    // Candidates are the brace-named folders directly under ProgramData plus the fixed driver
    // roots; each one that exists and is not a reparse point is recorded for DeleteFiles to remove
    // later.
    std::vector<std::wstring> candidates;
    if (!ProgramDataFolder.empty()) {  // the folder exists from Windows 6 on
        const std::wstring root = IncludeTrailingBackslash(ProgramDataFolder);
        ForEach(root + L"*", [&](const WIN32_FIND_DATAW& d) {
            const std::wstring n = d.cFileName;
            if (IsDirectory(d) && !IsLink(d) && n.size() >= 2 && n.front() == L'{' && n.back() == L'}')
                candidates.push_back(root + n + L"\\");
            return true;
        });
    }
    for (const auto& r : DriverRoots) candidates.push_back(IncludeTrailingBackslash(r));
    for (const auto& c : candidates) {
        if (Stopped()) return;
        if (!DirectoryExists(c) || IsReparsePoint(ExcludeTrailingBackslash(c))) continue;
        ID21_InstallerCache_Detected_Folders.push_back(c);
        SearchPlace(c, L"*.*", true, addToIgnore);
    }
}

void TDriveCleaner::DetectUsers() {
    FUsersDir.clear();
    FCurrentUser.clear();
    FUserFolders.clear();
    // ...\Users\Name\AppData\Local: the last three parts go, the third of them names the user.
    std::wstring root = ExcludeTrailingBackslash(LocalAppDataFolder), current;
    // Three cuts from the end: "C:\Users\Name\AppData\Local" loses Local, then AppData, then Name
    // (kept as the user), leaving "C:\Users". A path with fewer parts leaves the user unknown.
    for (int i = 0; i < 3; ++i) {
        const size_t slash = root.find_last_of(L'\\');
        if (slash == std::wstring::npos) return;
        if (i == 2) current = root.substr(slash + 1);
        root.resize(slash);
    }
    if (root.empty() || current.empty()) return;
    FCurrentUser = current;
    // Stored uppercase with a trailing backslash, so that Search can test an uppercased folder
    // with StartsWith.
    FUsersDir = IncludeTrailingBackslash(Upper(root));
    DebugLine(L"Dir=" + root);
    DebugLine(L"CurrentUser=" + FCurrentUser);
    ForEach(root + L"\\*", [&](const WIN32_FIND_DATAW& d) {
        const std::wstring n = d.cFileName;
        // Other users are the remaining folders of that root, without the current user and
        // "Default User".
        if (IsDirectory(d) && n[0] != L'.' && !EqualsI(n, FCurrentUser) && !EqualsI(n, L"Default User")) {
            FUserFolders.push_back(n);
            DebugLine(n);
        }
        return true;
    });
}

void TDriveCleaner::Search(const std::vector<TTreeData_DC_Type>& types) {
    // Exceptions and ignored folders are refreshed even when no types are given; users are
    // detected afresh on each search.
    RefreshExceptions();
    RefreshIgnoredFolders();
    if (types.empty()) return;
    DetectUsers();
    Status_Search = true;
    Status_Delete = false;
    Stat_Scanned_Folders = Stat_Scanned_Files = 0;
    FoundBytes = 0;
    RecycleBin_Objects = RecycleBin_Bytes = 0;
    ::GetSystemTimeAsFileTime(&FNow);
    for (const TTreeData_DC_Type& t : types) {
        if (Stopped()) break;
        if (!t.Checked || t.ID == dc::kRecycleBinId) continue;  // counted below, once
        if (OnSearchTypeChange) OnSearchTypeChange(t);
        if (Job) Job->Status(t.Display);
        CurrentTypeId = t.ID;
        // Only places present in every parallel vector are searched, so a shorter vector limits
        // the count.
        const size_t n = std::min({t.Dirs.size(), t.Filters.size(), t.Rekursiv.size(),
                                   t.DontAddTo_ManualScan_IgnoreThisFolders.size()});
        for (size_t i = 0; i < n && !Stopped(); ++i) {
            if (t.Dirs[i].empty() || t.Filters[i].empty()) continue;
            const bool addToIgnore = !t.DontAddTo_ManualScan_IgnoreThisFolders[i];
            // This filter value stands for the installer cache search rather than a folder and
            // pattern.
            if (EqualsI(t.Filters[i], FromU16(dc::kHardcodedAction))) {
                InstallerCacheSearch(addToIgnore);
                continue;
            }
            std::wstring folder = PlaceFolder(t.Dirs[i]);
            // Paths under 4 characters, such as "C:\", are skipped, except that FILE*.CHK may
            // search one of 2 or more, so a drive root qualifies.
            if (folder.size() < 4 && !(EqualsI(t.Filters[i], L"FILE*.CHK") && folder.size() >= 2)) continue;
            folder = IncludeTrailingBackslash(folder);
            SearchPlace(folder, t.Filters[i], t.Rekursiv[i], addToIgnore);
            // Places under the users folder are repeated for each other user by swapping the user
            // part; a swap that changes nothing is skipped, so the same folder is not searched
            // twice.
            if (FLAG_SEARCHOTHERUSERFOLDERS_DC && !FUserFolders.empty() && StartsWith(Upper(folder), FUsersDir)) {
                for (const auto& user : FUserFolders) {
                    if (Stopped()) break;
                    const std::wstring other =
                        FromU16(dc::SwitchUser(ToU16(folder), ToU16(FCurrentUser), ToU16(user)));
                    if (other != folder) SearchPlace(other, t.Filters[i], t.Rekursiv[i], addToIgnore);
                }
            }
        }
    }
    // The recycle bin is only counted, never listed as results; its item count is added to the
    // scanned files once per checked recycle-bin type.
    if (!FLAG_SKIP_RECYCLEBIN) {
        for (const TTreeData_DC_Type& t : types) {
            if (Stopped() || !t.Checked || t.ID != dc::kRecycleBinId) continue;
            if (OnSearchTypeChange) OnSearchTypeChange(t);
            int64_t objects = 0, bytes = 0;
            RecycleBin_Count(objects, bytes);
            ++Stat_Scanned_Folders;
            Stat_Scanned_Files += objects;
        }
    }
    Status_Search = Status_Delete = false;
}

void TDriveCleaner::RefreshIgnoredFolders() {
    FIgnoreUpper.clear();
    for (const auto& f : ManualScan_IgnoreThisFolders) FIgnoreUpper.insert(Upper(ExcludeTrailingBackslash(f)));
}

void TDriveCleaner::ScanWholeDrive(const std::wstring& drive, const TDCDriveScanGroups& g,
                                   const std::vector<std::wstring>& userPatterns) {
    RefreshExceptions();
    RefreshIgnoredFolders();
    ::GetSystemTimeAsFileTime(&FNow);
    std::vector<dc::PatternMatcher::Group> groups;
    // Every built-in group is tagged with the drive-scan id and user patterns with their own id,
    // so results show which kind matched.
    if (g.Temp) groups.push_back({dc::TempPatterns(), dc::kDriveScanId});
    if (g.Backup) groups.push_back({dc::BackupPatterns(), dc::kDriveScanId});
    if (g.Backup2) groups.push_back({dc::Backup2Patterns(), dc::kDriveScanId});
    if (g.ThumbsDb) groups.push_back({dc::ThumbsDbPatterns(), dc::kDriveScanId});
    if (g.Useless) groups.push_back({dc::UselessPatterns(), dc::kDriveScanId});
    if (!FLAG_IGNORE_USERFILTERS) {
        std::vector<std::u16string> user;
        for (const auto& p : userPatterns) user.push_back(ToU16(p));
        groups.push_back({dc::UsablePatterns(user), dc::kUserPatternId});
    }
    const dc::PatternMatcher matcher(groups);
    // When no group and no usable user pattern is left, the drive is not scanned at all.
    if (matcher.Empty()) return;
    if (Job) Job->Status(drive);
    const std::wstring root = IncludeTrailingBackslash(drive);
    // UsedVolumeReader tells afterwards which of the two ways listed the drive.
    UsedVolumeReader = false;
    // A drive root can be read through the volume-reading library; anything else, or a drive it
    // cannot read (not NTFS, no raw access), is walked.
    if (!FLAG_DONT_USE_UNDELETE_DLL && root.size() == 3 && root[1] == L':' && ReadVolume(root, matcher)) return;
    if (!Stopped()) WalkDrive(root, matcher);
}

bool TDriveCleaner::FolderSkipped(const std::wstring& folder) const {
    const std::wstring upper = Upper(ExcludeTrailingBackslash(folder));
    // The ignore list applies only to paths of 4 or more characters, so a drive root is never
    // skipped through it.
    if (upper.size() >= 4 && FIgnoreUpper.count(upper)) return true;
    const std::u16string upperFolder = ToU16(upper) + u"\\";
    return FExceptions.FolderExcepted(upperFolder) || dc::IsSystemFolder(upperFolder);
}

namespace {
// The library's progress calls come on the scanning thread; they ask the engine whether to stop.
thread_local const std::function<bool()>* g_volumeStop = nullptr;
int32_t PV_UNDELETE_CALL VolumeProgress(uint32_t kind, const char16_t*, uint32_t, uintptr_t) {
    // Returning -1 asks the library to stop: on a progress call once the engine is stopped, and on
    // any other kind of call at once; 0 lets it go on.
    if (kind == kUndeleteProgress) return g_volumeStop && (*g_volumeStop)() ? -1 : 0;
    return -1;
}
}  // namespace

bool TDriveCleaner::ReadVolume(const std::wstring& root, const dc::PatternMatcher& matcher) {
    // The library is loaded once and kept for later drives; SearchJob may already have loaded it
    // on the calling thread.
    if (!FVolumeLibrary) FVolumeLibrary.reset(::LoadLibraryW(UndeleteLibrary.c_str()));
    HMODULE dll = FVolumeLibrary.get();
    auto entry = dll ? reinterpret_cast<UndeleteDLLEntryWFunction>(::GetProcAddress(dll, "UndeleteDLLEntryW")) : nullptr;
    const TUNDELETE_EXPORT_TABLE* table = entry ? entry() : nullptr;
    if (!table) return false;
    bool listed = false;
    const std::function<bool()> stop = [this] { return Stopped(); };
    // The pointer refers to a local on this frame and is cleared before returning, so the callback
    // can only reach it during this call on this thread.
    g_volumeStop = &stop;
    UndeleteVolume* v = table->NewVolume();
    if (v && table->OpenVolume(v, reinterpret_cast<const char16_t*>(root.c_str()))) {
        if (UndeleteSnapshot* snap = table->NewSnapshot(v)) {
            const UndeleteFileRecord* top = nullptr;
            // Only live records are requested, so deleted files never reach the walk.
            if (table->UpdateSnapshot(snap, kUndeleteLiveFiles, &top, VolumeProgress, 0, nullptr) && top) {
                ::GetSystemTimeAsFileTime(&FNow);
                WalkSnapshot(top, root, matcher, 0);
                listed = true;
                UsedVolumeReader = true;
            }
            table->FreeSnapshot(snap);
        }
        table->CloseVolume(v);
    }
    // The volume object is freed even when opening it failed; the snapshot and close calls run
    // only for what was created.
    if (v) table->FreeVolume(v);
    g_volumeStop = nullptr;
    return listed;
}

void TDriveCleaner::WalkSnapshot(const void* folderRecord, const std::wstring& folder, const dc::PatternMatcher& matcher,
                                 int depth) {
    const auto* record = static_cast<const UndeleteFileRecord*>(folderRecord);
    // The depth bound stops the recursion from running away on a very deep or looping folder tree.
    if (Stopped() || depth > 512 || FolderSkipped(folder)) return;
    if (ContainsI(folder, L"{ALL DELETED")) return;
    ++Stat_Scanned_Folders;
    if (Job) Job->Position(static_cast<uint64_t>(Stat_Scanned_Folders), 0);
    const std::u16string upperFolder = ToU16(Upper(folder));
    std::u16string upperName;
    for (uint32_t i = 0; i < record->itemCount && !Stopped(); ++i) {
        const UndeleteDirItem& item = record->items[i];
        const UndeleteFileRecord* r = item.record;
        if ((item.flags & kUndeleteItemSkip) || !r || (r->flags & kUndeleteDeleted)) continue;
        // Names come from the volume as stored: one that no folder could show is passed over.
        const std::wstring name(reinterpret_cast<const wchar_t*>(item.name), item.nameLength);
        // The four-character set includes a NUL, so names with embedded NULs are also rejected.
        if (name.empty() || name == L"." || name == L".." || name.find_first_of(std::wstring(L"\\/:\0", 4)) != std::wstring::npos)
            continue;
        if (r->isDirectory) {
            // Junctions and symbolic links are never entered.
            if (!(r->attributes & FILE_ATTRIBUTE_REPARSE_POINT)) WalkSnapshot(r, folder + name + L"\\", matcher, depth + 1);
            continue;
        }
        // The buffer is reused across items and uppercased one UTF-16 unit at a time, the same way
        // WalkDrive does, so both ways match alike.
        upperName.assign(name.begin(), name.end());
        for (char16_t& c : upperName) c = text::UpperUnit(c);
        // Names without a dot are never matched, in this walk and in WalkDrive.
        if (upperName.find(u'.') == std::u16string::npos) continue;
        const int32_t type = matcher.Match(upperName, upperFolder);
        if (!type) continue;
        WIN32_FIND_DATAW d{};
        d.dwFileAttributes = r->attributes;
        uint64_t size = 0;
        // The size is that of the unnamed data stream; a file with none reports 0.
        for (uint32_t s = 0; s < r->streamCount; ++s)
            if (r->streams[s].nameLength == 0) size = r->streams[s].size;
        d.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        d.nFileSizeLow = static_cast<DWORD>(size);
        // The 64-bit time is split into low and high halves the way Ticks joins them again in
        // AdmitFile.
        d.ftLastWriteTime = {static_cast<DWORD>(r->lastWriteTime), static_cast<DWORD>(r->lastWriteTime >> 32)};
        // The built record carries only attributes, size and write time, which are all that
        // AdmitFile reads.
        AdmitFile(folder + name, name, type, d);
    }
}

void TDriveCleaner::WalkDrive(const std::wstring& folder, const dc::PatternMatcher& matcher) {
    if (Stopped() || FolderSkipped(folder)) return;
    // Matching uses the uppercased folder with exactly one trailing backslash, whether or not the
    // caller's folder has one.
    const std::u16string upperFolder = ToU16(Upper(ExcludeTrailingBackslash(folder))) + u"\\";
    ++Stat_Scanned_Folders;
    std::vector<std::wstring> subs;
    std::u16string upperName;
    ForEach(folder + L"*", [&](const WIN32_FIND_DATAW& d) {
        if (IsDirectory(d)) {
            // Subfolders are collected and entered after the listing, so this folder's find handle
            // is closed before the next level opens its own.
            if (d.cFileName[0] != L'.' && !IsLink(d)) subs.emplace_back(d.cFileName);
            return true;
        }
        upperName.assign(d.cFileName, d.cFileName + wcslen(d.cFileName));
        for (char16_t& c : upperName) c = text::UpperUnit(c);
        if (upperName.find(u'.') == std::u16string::npos) return true;
        const int32_t type = matcher.Match(upperName, upperFolder);
        if (type) AdmitFile(folder + d.cFileName, d.cFileName, type, d);
        return true;
    });
    if (Job) Job->Position(static_cast<uint64_t>(Stat_Scanned_Folders), 0);
    for (const auto& s : subs) {
        if (Stopped()) return;
        WalkDrive(folder + s + L"\\", matcher);
    }
}

bool TDriveCleaner::DeleteOne(const TDCResult& r) {
    // Up to three tries, 50 ms apart; only the first failure is logged.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) ::Sleep(50);
        DWORD error = 0;
        bool ok = false;
        if (FLAG_RECYCLEFILES) {
            // The shell moves what a link leads to: a link, or a name whose handle turns out to be
            // another file (some systems show a file link as a plain file), is only deleted as itself.
            ok = IsPlainEntry(r.FullPath) ? DeleteToRecycleBin(r.FullPath) : DeleteFileNoFollow(r.FullPath, &error);
            // When the call fails without an error code, the thread's last error is read instead.
            if (!ok && !error) error = ::GetLastError();
        } else {
            const DWORD attrs = ::GetFileAttributesW(r.FullPath.c_str());
            const bool readOnly = attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY);
            // The read-only flag is cleared so the delete can succeed, and put back if the file
            // remains.
            if (readOnly) ::SetFileAttributesW(r.FullPath.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
            ok = DeleteFileNoFollow(r.FullPath, &error);
            // A file that stays keeps its flag.
            if (!ok && readOnly) ::SetFileAttributesW(r.FullPath.c_str(), attrs);
        }
        if (ok) return true;
        if (attempt == 0)
            DebugLine(L"[*HX14:Error " + std::to_wstring(error) + L"] DriveCleaner: Unable to delete file=" + r.FullPath);
        // A missing file or path cannot succeed on a retry, so the loop stops at once.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    }
    return false;
}

// Works depth-first, children before their parent, so a folder whose subfolders were all removed
// can go too. Links are never entered, excepted folders stay, and a folder counts only when its
// removal succeeds.
void TDriveCleaner::RemoveEmptySubfoldersOf(const std::wstring& folder, bool removeItself) {
    const std::wstring base = ExcludeTrailingBackslash(folder);
    std::vector<std::wstring> subs;
    ForEach(base + L"\\*", [&](const WIN32_FIND_DATAW& d) {
        if (IsDirectory(d) && !IsLink(d)) subs.push_back(base + L"\\" + d.cFileName);
        return true;
    });
    for (const auto& s : subs) RemoveEmptySubfoldersOf(s, true);
    if (!removeItself || FExceptions.FolderExcepted(ToU16(Upper(base + L"\\")))) return;
    if (RemoveFolderNoFollow(base)) ++Stat_DeletedFolders;
}

void TDriveCleaner::DeleteFiles(const std::vector<TTreeData_DC_Type>& types, bool visibleNodesOnly) {
    RefreshExceptions();
    Status_Delete = true;
    Stat_DeletedTreeObjects_forWartungsScan = 0;
    uint64_t total = 0, done = 0;
    // The total is counted first so that progress can show done out of total.
    for (const TDCResult& r : FResults)
        if (r.Checked && !r.Deleted && (!visibleNodesOnly || r.Visible)) ++total;
    for (TDCResult& r : FResults) {
        if (Stopped()) break;
        if (!r.Checked || r.Deleted || (visibleNodesOnly && !r.Visible)) continue;
        if (Job) Job->Position(++done, total);
        if (!DeleteOne(r)) continue;
        ++Stat_DeletedFiles;
        Stat_DeletedBytes += r.Size;
        ++Stat_DeletedTreeObjects_forWartungsScan;
        r.Deleted = true;
    }
    // Folder pruning is skipped when the job was cancelled during deletion.
    if (!Stopped()) {
        for (const TTreeData_DC_Type& t : types) {
            if (!t.Checked) continue;
            const size_t n = std::min({t.Dirs.size(), t.Filters.size(), t.RemoveEmptySubDirs.size()});
            for (size_t i = 0; i < n; ++i) {
                if (EqualsI(t.Filters[i], FromU16(dc::kHardcodedAction))) {
                    // Each installer cache folder is emptied and then removed itself; when it lies
                    // under a driver vendor root, that root is emptied and removed as well.
                    for (const auto& f : ID21_InstallerCache_Detected_Folders) {
                        RemoveEmptySubfoldersOf(f, false);
                        const std::wstring bare = ExcludeTrailingBackslash(f);
                        if (IsReparsePoint(bare)) continue;
                        if (RemoveFolderNoFollow(bare)) ++Stat_DeletedFolders;
                        for (const wchar_t* vendor : {L"C:\\NVIDIA", L"C:\\ATI", L"C:\\AMD"}) {
                            if (!StartsWithI(bare + L"\\", std::wstring(vendor) + L"\\")) continue;
                            RemoveEmptySubfoldersOf(vendor, false);
                            if (RemoveFolderNoFollow(vendor)) ++Stat_DeletedFolders;
                        }
                    }
                    continue;
                }
                if (!t.RemoveEmptySubDirs[i] || t.Dirs[i].empty()) continue;
                const std::wstring folder = PlaceFolder(t.Dirs[i]);
                // Folders under 4 characters, such as drive roots, and missing folders are never
                // pruned.
                if (folder.size() < 4 || !DirectoryExists(folder)) continue;
                RemoveEmptySubfoldersOf(folder, false);
            }
        }
    }
    Status_Search = Status_Delete = false;
}

void TDriveCleaner::RemoveDeletedFilesFromTree() {
    // FPaths is rebuilt from what remains, so a removed path can be admitted again by a later
    // search while remaining ones stay unique.
    std::erase_if(FResults, [](const TDCResult& r) { return r.Deleted; });
    FPaths.clear();
    for (const auto& r : FResults) FPaths.insert(r.FullPath);
    FoundCount = static_cast<int64_t>(FResults.size());
}

void TDriveCleaner::RemoveNONDeletedFilesFromTree() {
    std::erase_if(FResults, [](const TDCResult& r) { return !r.Deleted; });
    FPaths.clear();
    for (const auto& r : FResults) FPaths.insert(r.FullPath);
    FoundCount = static_cast<int64_t>(FResults.size());
}

// Returns the number of results of one type; the out values are reset first and then cover only
// the checked ones.
int64_t TDriveCleaner::Count_FilesInThisGroup(int32_t id, int64_t& checkedCount, uint64_t& checkedBytes) const {
    int64_t count = 0;
    checkedCount = 0;
    checkedBytes = 0;
    for (const TDCResult& r : FResults) {
        if (r.TypeID != id) continue;
        ++count;
        if (r.Checked) {
            ++checkedCount;
            checkedBytes += r.Size;
        }
    }
    return count;
}

bool TDriveCleaner::RecycleBin_Count(int64_t& objects, int64_t& bytes) {
    DebugLine(L"HX16: RecycleBin_Count");
    objects = bytes = 0;
    // Always returns true; counts stay 0 when the recycle bin is skipped or the shell query fails.
    if (!FLAG_SKIP_RECYCLEBIN) {
        SHQUERYRBINFO info{};
        info.cbSize = sizeof info;
        if (SUCCEEDED(::SHQueryRecycleBinW(nullptr, &info))) {
            objects = info.i64NumItems;
            bytes = info.i64Size;
        }
    }
    RecycleBin_Objects = objects;
    RecycleBin_Bytes = bytes;
    return true;
}

bool TDriveCleaner::RecycleBin_EmptyNow() {
    if (FLAG_SKIP_RECYCLEBIN) return true;
    // Empties every drive's recycle bin without asking, showing nothing and playing no sound; the
    // cached counts are reset only on success.
    if (FAILED(::SHEmptyRecycleBinW(nullptr, nullptr, SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND)))
        return false;
    RecycleBin_Objects = RecycleBin_Bytes = 0;
    return true;
}

std::wstring TDriveCleaner::ReportText(const std::wstring& dateText) const {
    std::wstring t = L"Report created: " + dateText + L"\r\nFiles found: " + std::to_wstring(FResults.size()) + L"\r\n\r\n";
    for (const TDCResult& r : FResults) t += r.FullPath + L"\r\n";
    return t;
}

bool TDriveCleaner::WriteReport(const std::wstring& path, const std::wstring& dateText) const {
    // The report is written as ANSI text with CRLF line ends, and any existing file is replaced.
    const std::string bytes = ToAnsi(ReportText(dateText));
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    DWORD written = 0;
    // A short write counts as failure, as does a failed write.
    return ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

JobRunner::Work TDriveCleaner::SearchJob(std::vector<TTreeData_DC_Type> types, std::vector<std::wstring> drives,
                                         TDCDriveScanGroups groups, std::vector<std::wstring> userPatterns) {
    // The library is loaded here, on the calling thread, before any drive scan needs it. The work
    // captures this, so the cleaner must outlive the job.
    if (!drives.empty() && !FLAG_DONT_USE_UNDELETE_DLL && !FVolumeLibrary)
        FVolumeLibrary.reset(::LoadLibraryW(UndeleteLibrary.c_str()));
    return [this, types = std::move(types), drives = std::move(drives), groups,
            userPatterns = std::move(userPatterns)](IJobProgress& progress) {
        // Job is set only for the length of the work, so Stopped and progress fall back to the
        // flags outside it.
        Job = &progress;
        Search(types);
        for (const auto& d : drives) {
            if (Stopped()) break;
            ScanWholeDrive(d, groups, userPatterns);
        }
        Job = nullptr;
    };
}

JobRunner::Work TDriveCleaner::DeleteJob(std::vector<TTreeData_DC_Type> types, bool visibleNodesOnly) {
    // Same pattern as SearchJob: the types are moved into the work, and Job is set only while
    // DeleteFiles runs.
    return [this, types = std::move(types), visibleNodesOnly](IJobProgress& progress) {
        Job = &progress;
        DeleteFiles(types, visibleNodesOnly);
        Job = nullptr;
    };
}

}  // namespace pv
