/*
 * Lists the installed store packages of the user, with details from each package's manifest,
 * folder sizes and ratings, and removes or re-registers packages through generated scripts. Search
 * walks the family subkeys of the state key, looks up each full name under the repository key,
 * filters the entries and builds one TTreeData_Apps per package; Calc_Community_Stuff then adds
 * the ratings. UninstallThis builds the removal script, and RunScript writes a .bat and .ps1 pair
 * and starts the batch through the RunBatch hook. Success is then judged by the manifest
 * disappearing or the package leaving the registry. RunBatch and ResolveIndirectString are
 * replaceable hooks that the constructor sets to the system behaviour.
 */
#include "apps/apps.h"

#include <shlwapi.h>

#include <algorithm>
#include <cmath>

#include "apps/app_rules.h"
#include "apps/appx_manifest_parse.h"
#include "ratings/rating_helper.h"
#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

// Each subkey of this key is a package family whose Schemas subkey holds PackageFullName; Search
// and PackageStillRegistered both read it.
const wchar_t* const kAppsStateKey =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\SystemAppData";
const wchar_t* const kAppsRepositoryKey =
    L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";

namespace {

// A manifest larger than 16 MiB (16 << 20 bytes) is read, then dropped and parsed as empty.
constexpr size_t kMaxManifestBytes = 16u << 20;

// Gives the first character of the user's decimal separator, or "." when the query fails or
// returns nothing.
wchar_t DecimalSeparator() {
    wchar_t buf[8] = {};
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8) > 0 && buf[0]) return buf[0];
    return L'.';
}

// On failure the result is empty; Search then keeps the raw display name but clears the
// description.
std::wstring SystemIndirectString(const std::wstring& source) {
    std::vector<wchar_t> out(2048, L'\0');
    if (FAILED(::SHLoadIndirectString(source.c_str(), out.data(), static_cast<UINT>(out.size()), nullptr))) return {};
    return Trim(std::wstring(out.data()));
}

// A three-way comparison that uses only operator<.
template <typename T>
int Cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Without a progress object, the global abort flag decides.
bool Stopped(IJobProgress* progress) { return progress ? progress->Cancelled() : AbortRequested.load(); }

// Levels below depth 512 are skipped, yet the walk still counts as complete. A folder that cannot
// be opened adds nothing and also counts as complete. false means stopped, with the counts only
// partial. Messages are pumped for each entry only when there is no progress object.
bool CountWalk(const std::wstring& folder, int64_t& files, int64_t& bytes, IJobProgress* progress, int depth) {
    if (depth > 512) return true;
    WIN32_FIND_DATAW fd{};
    const std::wstring base = ExcludeTrailingBackslash(folder);
    UniqueFind h(::FindFirstFileExW((base + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                          FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return true;
    std::vector<std::wstring> subfolders;
    do {
        if (Stopped(progress)) return false;
        if (!progress) ProcessMessages();
        const std::wstring name = fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links are never followed; "." and ".." and hidden tool folders (".git") are not entered.
            if (name.empty() || name[0] == L'.' || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            subfolders.push_back(base + L"\\" + name);
        } else {
            ++files;
            // Joins the two 32-bit halves of the file size into one 64-bit value.
            bytes += (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
        }
    } while (::FindNextFileW(h.get(), &fd));
    for (const auto& s : subfolders)
        if (!CountWalk(s, files, bytes, progress, depth + 1)) return false;
    return true;
}

}  // namespace

// Under this key, each value name is a package folder and its data is the folder size in bytes.
std::wstring AppsSizeCacheKey() { return ProductKey + L"\\Cache\\Apps"; }
std::wstring AppsRatingsFile() { return RatingsFile(ratingType_Apps); }

bool CountAppFolder(const std::wstring& folder, int64_t& files, int64_t& bytes, IJobProgress* progress) {
    if (folder.empty()) return true;
    return CountWalk(folder, files, bytes, progress, 0);
}

// The filter checks run in order: publisher, category, then search. For Recent, the difference
// between now and the install date is truncated, so 10.7 passes a latestDays of 10, and an entry
// without a date is dropped. For Large, the size must exceed minSizeMB*1024 computed in 64 bits:
// 100 MB means over 102400 KB. The search text is compared unchanged with upper-cased fields, so
// it must already be upper case.
bool PassesAppsFilter(const TTreeData_Apps& d, const AppsFilter& f) {
    if (f.hideMicrosoft && Upper(d.FileCompany).find(L"MICROSOFT") != std::wstring::npos) return false;
    switch (f.category) {
        case kAppsRecent:
            if (d.InstallDate == 0) return false;
            if (std::trunc(f.now - d.InstallDate) > f.latestDays) return false;
            break;
        case kAppsLarge:
            if (static_cast<uint64_t>(d.SizeKB) <= static_cast<uint64_t>(f.minSizeMB) * 1024u) return false;
            break;
        case kAppsBadRated:
            if (!(d.Community_Rating <= 2.49f && d.Community_Votes >= 3)) return false;
            break;
        default:
            break;
    }
    if (!f.search.empty() && Upper(d.DisplayName).find(f.search) == std::wstring::npos &&
        Upper(d.FileCompany).find(f.search) == std::wstring::npos)
        return false;
    return true;
}

std::wstring AppSizeText(uint32_t sizeKB) { return FromU16(apps::SizeKBText(sizeKB, DecimalSeparator())); }

// A failed start is logged together with the error text. Both members are function hooks, so they
// can be replaced before Search or RunScript runs.
TApps::TApps() {
    RunBatch = [this](const std::wstring& batch, int showCmd) {
        std::wstring error;
        const bool ok = RunElevatedAndWait(Window, batch, L"", showCmd, 50, &error);
        if (!ok) DebugLine(L"(Apps) script not started: " + batch + L" ; " + error);
        return ok;
    };
    ResolveIndirectString = SystemIndirectString;
}

bool TApps::Helper_return_isUnsafeToUninstallThis(const TTreeData_Apps* entry) {
    return entry && apps::IsUnsafeToUninstall(ToU16(entry->RelevantFolder));
}

// Column 0 is the name with case ignored, 1 the install date, 2 the size and 3 the rating; any
// other column compares as equal.
int TApps::DefaultEvent_CompareNodes(const TTreeData_Apps& a, const TTreeData_Apps& b, int column) {
    switch (column) {
        case 0: return Cmp(Upper(a.DisplayName), Upper(b.DisplayName));
        case 1: return Cmp(a.InstallDate, b.InstallDate);
        case 2: return Cmp(a.SizeKB, b.SizeKB);
        case 3: return Cmp(a.Community_Rating, b.Community_Rating);
        default: return 0;
    }
}

std::wstring TApps::ExistingLogoFile(const std::wstring& logoFileName) {
    if (logoFileName.empty()) return {};
    for (const auto& c : apps::LogoCandidates(ToU16(logoFileName)))
        if (FileExists(FromU16(c))) return FromU16(c);
    return {};
}

// Both roots and keys pass through MapCurrentUserRoot before use. A family is skipped when it has
// no full name, when its repository entry is missing or is a framework, when it lacks a name or
// folder, when it lies inside the Windows folder while system apps are off, or when it lacks a
// manifest. After parsing, an extension is kept only with List_EdgeExtensions, and any other
// package only with List_UserApps. The progress position counts every family, including skipped
// ones.
void TApps::Search(bool List_SystemApps, bool List_UserApps, bool List_EdgeExtensions, IJobProgress* progress) {
    HKEY stateRoot = HKEY_CURRENT_USER, repoRoot = HKEY_CURRENT_USER;
    std::wstring stateKey = kAppsStateKey, repoKey = kAppsRepositoryKey;
    MapCurrentUserRoot(stateRoot, stateKey);
    MapCurrentUserRoot(repoRoot, repoKey);
    std::vector<std::wstring> families;
    RegListSubKeys(stateRoot, stateKey, families);
    const std::wstring windowsUpper = Upper(WindowsFolder);
    const std::wstring cacheKey = AppsSizeCacheKey();
    uint64_t position = 0;
    for (const std::wstring& family : families) {
        if (Stopped(progress)) break;
        if (progress) progress->Position(++position, families.size());
        const std::wstring full = RegReadString(stateRoot, stateKey + L"\\" + family + L"\\Schemas", L"PackageFullName");
        if (full.empty()) continue;
        DebugLine(L"(DEBUG)PV9:PackageFullName=" + full);
        const RegKeyReader repo(repoRoot, repoKey + L"\\" + full);
        if (!repo.IsOpen() || repo.ReadInteger(L"Framework") != 0) continue;
        std::wstring display = repo.ReadString(L"DisplayName");
        const std::wstring folder = ExcludeTrailingBackslash(repo.ReadString(L"PackageRootFolder"));
        if (display.empty() || folder.empty()) continue;
        if (!List_SystemApps && !windowsUpper.empty() && Upper(folder).find(windowsUpper) != std::wstring::npos) continue;
        const std::wstring manifest = folder + L"\\AppxManifest.xml";
        if (!FileExists(manifest)) continue;
        if (progress) progress->Status(display);
        std::string bytes;
        if (!ReadFileBytes(manifest, bytes) || bytes.size() > kMaxManifestBytes) bytes.clear();
        const appx::ManifestInfo info = appx::ParseManifest(bytes);
        if (info.isEdgeExtension && !List_EdgeExtensions) continue;
        if (List_EdgeExtensions && !List_UserApps && !info.isEdgeExtension) continue;
        if (!List_UserApps && !info.isEdgeExtension) continue;

        auto d = std::make_unique<TTreeData_Apps>();
        d->ID = full;
        d->RelevantFolder = folder;
        d->isUnsafeToRemove = apps::IsUnsafeToUninstall(ToU16(folder));
        // With FLAG_ONLY_APPCOUNT, an item has only its ID, folder, unsafe flag, unresolved name
        // and size.
        if (!FLAG_ONLY_APPCOUNT) {
            d->FileCompany = FromU16(info.publisherDisplayName);
            d->FileVersion = FromU16(info.version);
            d->Logo_BackGroundColor = appx::TileColor(info.backgroundColor);
            if (info.square44x44Logo) {
                d->Logo_FileName = folder + L"\\" + FromU16(*info.square44x44Logo);
            } else {
                const std::wstring special = folder + L"\\assets\\Logo.png", store = folder + L"\\assets\\StoreLogo.png";
                if (Upper(folder).find(L"MICROSOFT.XBOXIDENTITYPROVIDER") != std::wstring::npos && FileExists(special))
                    d->Logo_FileName = special;
                else if (FileExists(store))
                    d->Logo_FileName = store;
            }
            // An empty resolution keeps the raw "@" name. The description is first rewritten by
            // IndirectDescription, then resolved; it becomes empty when there is no hook or the
            // resolution fails.
            if (!display.empty() && display[0] == L'@' && ResolveIndirectString) {
                const std::wstring r = Trim(ResolveIndirectString(display));
                if (!r.empty()) display = r;
            }
            std::wstring desc = FromU16(apps::IndirectDescription(ToU16(full), info.description));
            if (!desc.empty() && desc[0] == L'@') desc = ResolveIndirectString ? Trim(ResolveIndirectString(desc)) : L"";
            d->FileDesc = desc;
            // The install date is the local time of the manifest file, truncated, and 0 when that
            // time is not available.
            const double t = FileTimeLocal(manifest);
            d->InstallDate = t > 0 ? std::trunc(t) : 0;
        }
        d->DisplayName = display;
        // The cached size in HKLM is used first. The folder is counted only when that value is
        // missing or not above 0, and a failed cache write is only logged. Bytes are rounded to
        // the nearest KiB and capped at the uint32 range: 1536 bytes is 1.5, which rounds to 2 KB.
        if (!FLAG_DONT_CALCULATE_SIZE) {
            int64_t size = RegReadInt64(HKEY_LOCAL_MACHINE, cacheKey, folder);
            if (size <= 0) {
                int64_t files = 0;
                size = 0;
                const bool complete = CountAppFolder(folder, files, size, progress);
                // A stopped count is not a size: it is neither shown nor kept.
                if (!complete) size = 0;
                if (size > 0 && !RegWriteInt64(HKEY_LOCAL_MACHINE, cacheKey, folder, size))
                    DebugLine(L"(Apps) size not cached: " + folder);
            }
            if (size > 0)
                d->SizeKB = static_cast<uint32_t>(std::min<double>(std::llround(size / 1024.0), 4294967295.0));
        }
        Items.push_back(std::move(d));
    }
    // Ratings are filled in even when the search was stopped early.
    Calc_Community_Stuff();
}

// found is read by the same index as Items, so the queries are pushed in item order. This user's
// vote comes from the HKLM value named by the internal ID. Only 1 to 5 is kept, and anything else,
// an unopened key or an empty ID gives 0.
void TApps::Calc_Community_Stuff() {
    if (Items.empty()) return;
    std::vector<ratings::RatingQuery> queries;
    queries.reserve(Items.size());
    for (auto& d : Items) {
        d->Community_InternalID = FromU16(apps::CommunityInternalID(ToU16(d->ID)));
        queries.push_back({ToU16(d->Community_InternalID)});
    }
    const std::vector<ratings::RatingResult> found = ReadRatings(ratingType_Apps, queries);
    const RegKeyReader votes(HKEY_LOCAL_MACHINE, VotesKey(ratingType_Apps, 0));
    for (size_t i = 0; i < Items.size(); ++i) {
        auto& d = Items[i];
        d->Community_Rating = found[i].rating;
        d->Community_Votes = found[i].votes;
        d->Community_ThisUsersVote = 0;
        if (!d->Community_InternalID.empty() && votes.IsOpen()) {
            const int32_t v = votes.ReadInteger(d->Community_InternalID);
            d->Community_ThisUsersVote = v >= 1 && v <= 5 ? static_cast<uint32_t>(v) : 0;
        }
    }
}

// Rescans every family on each call and compares the full names with case ignored.
bool TApps::PackageStillRegistered(const std::wstring& fullName) const {
    HKEY root = HKEY_CURRENT_USER;
    std::wstring key = kAppsStateKey;
    MapCurrentUserRoot(root, key);
    std::vector<std::wstring> families;
    RegListSubKeys(root, key, families);
    for (const auto& f : families)
        if (EqualsI(RegReadString(root, key + L"\\" + f + L"\\Schemas", L"PackageFullName"), fullName)) return true;
    return false;
}

// The batch lines are checked before any file is touched, so a refused folder leaves the old files
// in place. Old files are deleted first, and each write is followed by five 20 ms pauses that pump
// messages. If the script cannot be written, the batch is removed again. Both files are deleted
// after the run whatever its result; a missing RunBatch counts as not run.
bool TApps::RunScript(const std::wstring& baseName, const std::vector<std::u16string>& lines) {
    const std::wstring folder = ExcludeTrailingBackslash(ScriptFolder.empty() ? ProgramFolder : ScriptFolder);
    const std::wstring exe = PowerShellExe.empty() ? SystemFolder + L"\\WindowsPowerShell\\v1.0\\powershell.exe" : PowerShellExe;
    const std::wstring bat = folder + L"\\" + baseName + L".bat", ps1 = folder + L"\\" + baseName + L".ps1";
    const auto batLines = apps::ScriptBatchLines(ToU16(exe), ToU16(ps1), ToU16(folder), FLAG_SHOW_SHELL);
    if (!batLines) {
        DebugLine(L"(Apps) *** ERROR: the script folder cannot be named in a batch file: " + folder);
        return false;
    }
    // The batch file is ANSI: a folder the code page cannot carry is refused rather than changed.
    std::vector<std::wstring> batText;
    for (const auto& l : *batLines) {
        const std::wstring w = FromU16(l);
        if (FromAnsi(ToAnsi(w)) != w) {
            DebugLine(L"(Apps) *** ERROR: the script folder is not representable in the code page: " + folder);
            return false;
        }
        batText.push_back(w);
    }
    LastScript.clear();
    for (const auto& l : lines) LastScript.push_back(FromU16(l));
    ::DeleteFileW(bat.c_str());
    ::DeleteFileW(ps1.c_str());
    auto pause = [] {
        for (int i = 0; i < 5; ++i) {
            ::Sleep(20);
            ProcessMessages();
        }
    };
    if (!WriteAnsiLines(bat, batText)) {
        DebugLine(L"(Apps) *** ERROR: batch file not written: " + bat + L" ; " + LastErrorText());
        return false;
    }
    pause();
    if (!WriteAnsiLines(ps1, LastScript)) {
        DebugLine(L"(Apps) *** ERROR: script not written: " + ps1 + L" ; " + LastErrorText());
        ::DeleteFileW(bat.c_str());
        return false;
    }
    pause();
    void* redirection = nullptr;
    // On 64-bit Windows, file system redirection is off around the run, so a 32-bit process that
    // starts a path in the System folder reaches the native one.
    const bool redirected = Is64BitWindows && DisableFsRedirection(redirection);
    const bool ran = RunBatch && RunBatch(bat, FLAG_SHOW_SHELL ? SW_SHOWNORMAL : SW_HIDE);
    if (redirected) RevertFsRedirection(redirection);
    ::DeleteFileW(bat.c_str());
    ::DeleteFileW(ps1.c_str());
    return ran;
}

// Files are counted before removal but added to the totals only when the manifest is gone. The
// manifest is checked up to 16 times, 50 ms apart, which is about 0.8 s. After that the
// registration check decides, and success found that way adds no counts. The result follows the
// observed state, not whether the script started.
bool TApps::UninstallThis(const std::wstring& FullPackageName, const std::wstring& PackageFolder, int64_t& FilesDeleted,
                          int64_t& BytesDeleted, int64_t& RegKeysDeleted, int64_t& RegValuesDeleted) {
    (void)RegKeysDeleted;
    (void)RegValuesDeleted;
    if (FullPackageName.empty() || PackageFolder.empty()) return false;
    const auto script =
        apps::RemovalScriptLines(ToU16(FullPackageName), FLAG_UNINSTALL_ALLUSERS, FLAG_DELETE_PROVISIONED, FLAG_SHOW_SHELL);
    if (!script) {
        DebugLine(L"(Apps) *** ERROR: refused package name, nothing started: " + FullPackageName);
        return false;
    }
    if (FLAG_DELETE_PROVISIONED) DebugLine(L"(Apps) package name = " + FromU16(apps::PackageNameOf(ToU16(FullPackageName))));
    Status(Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_STATUS_COUNTFILES));
    int64_t files = 0, bytes = 0;
    CountAppFolder(PackageFolder, files, bytes, nullptr);
    Status(Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_STATUS_REMOVEAPP));
    const bool ran = RunScript(L"temp_uninstall_app", *script);
    bool ok = false;
    const std::wstring manifest = ExcludeTrailingBackslash(PackageFolder) + L"\\AppxManifest.xml";
    for (int i = 0; i < 16; ++i) {
        if (!FileExists(manifest)) {
            ok = true;
            FilesDeleted += files;
            BytesDeleted += bytes;
            break;
        }
        ::Sleep(50);
        ProcessMessages();
    }
    if (!ok) ok = !PackageStillRegistered(FullPackageName);
    if (!ran) DebugLine(L"(Apps) the removal script did not run for " + FullPackageName);
    Status(L"");
    return ok;
}

// Reports only whether the batch ran, not whether every package was registered again.
bool TApps::ReinstallDefaultApps() { return RunScript(L"temp_reinstall_apps", apps::ReinstallScriptLines(FLAG_SHOW_SHELL)); }

}  // namespace pv
