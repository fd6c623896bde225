/*
 * Lists browser add-ons and removes one chosen entry: Internet Explorer toolbars, helper objects
 * and ActiveX controls from the registry, Chrome and Opera extension folders, Firefox add-on
 * lists, and Edge entries through an injected callback. Search_all clears fTree and runs the
 * browser searches in turn, with progress and cancellation; every entry passes through Add, which
 * drops duplicates. UninstallThis dispatches on the entry's browser and clears and sets
 * LastRefusal. Each remover checks paths (no steps out, no links) and the running browser before
 * it changes anything. Config files are replaced atomically, and files are deleted without
 * following links. Registry entries are saved to RegistryBackupFile before deletion; for Internet
 * Explorer that save is required.
 */
#include "plugins/toolbars.h"

#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <tuple>

#include "backup/registry_backup.h"
#include "foundation/canonical_path.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/file_version.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"
#include "foundation/link_safe_delete.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "plugins/browser_config_parse.h"

namespace pv {

// Read in whichever view SearchView selects, so in the 32-bit view the system shows its
// Wow6432Node copy.
const wchar_t kIEToolbarKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer\\Toolbar";
const wchar_t kIEBhoKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\explorer\\Browser Helper Objects";
// A per-user key. Its Stats, PreApproved and Settings branches each hold one subkey per class id.
const wchar_t kIEExtKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Ext";

namespace {

// An empty string stays empty rather than becoming a lone backslash.
std::wstring WithSlash(std::wstring s) {
    if (!s.empty() && s.back() != L'\\') s += L'\\';
    return s;
}

// Returns an empty string when the shell cannot name the folder.
std::wstring ShellFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

// The view the registry of an entry is read in: its own on 64-bit Windows, else the only one.
RegView SearchView(bool is32) {
    // On 64-bit Windows is32 picks the 32- or 64-bit view. On 32-bit Windows both searches use the
    // native view.
    if (!Is64BitWindows) return RegView::Native;
    return is32 ? RegView::Bits32 : RegView::Bits64;
}
// The view real paths (Wow6432Node spelled out) are used in.
RegView RealView() { return Is64BitWindows ? RegView::Bits64 : RegView::Native; }

// A folder's subfolders as listed; links are left out (a walk never enters one).
struct SubFolder {
    // The name only, without the parent path.
    std::wstring name;
    // Last-write time, used by SearchChromium to pick the newest version folder.
    FILETIME written{};
};
// Lists only folders, skipping "." and ".." and any entry IsWipeLink reports as a link. The
// reparse tag is taken from dwReserved0 only for reparse points. A missing folder gives an empty
// list.
std::vector<SubFolder> ListFolders(const std::wstring& folder) {
    std::vector<SubFolder> out;
    WIN32_FIND_DATAW fd;
    UniqueFind f(::FindFirstFileW((WithSlash(folder) + L"*").c_str(), &fd));
    if (!f) return out;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        if (IsWipeLink(fd.dwFileAttributes, (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0))
            continue;
        out.push_back({name, fd.ftLastWriteTime});
    } while (::FindNextFileW(f.get(), &fd));
    return out;
}

// A failed read gives an empty string, even if some bytes were read before the failure.
std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) bytes.clear();
    return bytes;
}

// A plain file or folder name: no separators, no steps, nothing a path could leave by.
bool PlainName(const std::wstring& n) {
    // Rejects empty, ".", "..", names over 255 characters and any separator or wildcard. For
    // example, "..\\x" fails on the backslash, while "a..b" passes.
    if (n.empty() || n == L"." || n == L".." || n.size() > 255) return false;
    return n.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

bool StartsWithI(const std::wstring& s, const std::wstring& prefix) {
    // Compares case-insensitively by upper-casing both prefixes.
    return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == Upper(prefix);
}

}  // namespace

const wchar_t* BrowserName(TBrowser b) {
    switch (b) {
        case browser_ie: return L"Internet Explorer";
        case browser_Opera: return L"Opera";
        case browser_FireFox: return L"Mozilla Firefox";
        case browser_Chrome: return L"Google Chrome";
        case browser_Edge: return L"Microsoft Edge";
    }
    // Reached only for a value outside the five listed browsers.
    return L"";
}

// Inserts "Wow6432Node\" after the first case-insensitive "SOFTWARE\". For example,
// "SOFTWARE\Microsoft\Internet Explorer\Toolbar" becomes "SOFTWARE\Wow6432Node\Microsoft\Internet
// Explorer\Toolbar".
std::wstring Wow6432Path(const std::wstring& key) {
    const std::wstring up = Upper(key);
    const size_t at = up.find(L"SOFTWARE\\");
    // A key without "SOFTWARE\" has no redirected twin and is returned unchanged.
    if (at == std::wstring::npos) return key;
    // 21 is the length of "SOFTWARE\WOW6432NODE\". A key already spelled that way is returned
    // unchanged, so applying this twice has no further effect.
    if (up.compare(at, 21, L"SOFTWARE\\WOW6432NODE\\") == 0) return key;
    return key.substr(0, at + 9) + L"Wow6432Node\\" + key.substr(at + 9);
}

// Canonicalises both paths and requires path to lie strictly below folder. Then it checks that the
// folder and every component from there down to path itself are not links. For folder C:\p\ext and
// path C:\p\ext\a\b.xpi, it checks C:\p\ext, C:\p\ext\a and C:\p\ext\a\b.xpi.
bool PathInsideFolderNoLinks(const std::wstring& path, const std::wstring& folder) {
    const CanonicalPathResult p = CanonicalPath(path);
    const CanonicalPathResult f = CanonicalPath(folder);
    if (!p || !f || p.path.empty() || f.path.empty()) return false;
    const std::wstring root = WithSlash(f.path);
    // A path equal to the folder, shorter than it, or with another prefix is refused. So the
    // folder itself is never inside itself.
    if (p.path.size() <= root.size() || !StartsWithI(p.path, root)) return false;
    // The folder itself and every step below it must be what it says, not a link elsewhere.
    std::wstring at = f.path;
    if (IsLinkEntry(ReadDirEntry(at))) return false;
    size_t pos = root.size();
    // Each pass extends at by one component. The last pass ends at the full path, after which pos
    // passes the end and the loop stops.
    while (pos <= p.path.size()) {
        size_t next = p.path.find(L'\\', pos);
        if (next == std::wstring::npos) next = p.path.size();
        at = p.path.substr(0, next);
        if (IsLinkEntry(ReadDirEntry(at))) return false;
        pos = next + 1;
    }
    return true;
}

TToolBars::TToolBars() {
    // Defaults from the shell. Tests overwrite both fields before searching.
    LocalAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    RoamingAppData = ShellFolder(CSIDL_APPDATA);
}

// The three profile roots each end with a backslash, and callers append to them directly.
std::wstring TToolBars::ChromeUserData() const { return WithSlash(LocalAppData) + L"Google\\Chrome\\User Data\\Default\\"; }
std::wstring TToolBars::OperaUserData() const { return WithSlash(RoamingAppData) + L"Opera Software\\Opera Stable\\"; }
std::wstring TToolBars::FirefoxProfiles() const { return WithSlash(RoamingAppData) + L"Mozilla\\Firefox\\Profiles\\"; }

bool TToolBars::Running(const std::wstring& exe) const {
    // An injected ProcessRunning callback replaces the system process check.
    return ProcessRunning ? ProcessRunning(exe) : pv::ProcessRunning(exe);
}

void TToolBars::Status(const std::wstring& key) {
    // Receives a message key, or an empty string to clear the status, and only when a callback is
    // set.
    if (StatusLabel_Uninstall) StatusLabel_Uninstall(key);
}

// One entry per browser, kind and registration: the same extension in two browsers, and a 32-
// and a 64-bit registration of one class, are two entries; a registration both views show is one.
void TToolBars::Add(TTreeData_ToolBar e) {
    // A 32-bit HKLM registration on 64-bit Windows is compared by its Wow6432Node path, so the 32-
    // and 64-bit registrations of one class stay apart. HKCU keys, seen alike from both views,
    // compare equal and are kept once. Chromium and Firefox entries have an empty Key, so they
    // compare by browser, kind and id alone.
    auto where = [](const TTreeData_ToolBar& t) {
        const bool realIs32 = t.is_32Bit && Is64BitWindows && t.RootKey == HKEY_LOCAL_MACHINE;
        return Upper(realIs32 ? Wow6432Path(t.Key) : t.Key);
    };
    const std::wstring id = Upper(e.CLSID), place = where(e);
    for (const TTreeData_ToolBar& t : fTree)
        if (t.Browser == e.Browser && t.TypeInfo == e.TypeInfo && Upper(t.CLSID) == id && where(t) == place) return;
    // Every listed entry starts unchecked, whatever the search set.
    e.Checked = false;
    fTree.push_back(std::move(e));
}

// Leaves the entry untouched when it has no file or the file has no version texts. Otherwise the
// description is appended and the company and version are replaced.
void TToolBars::ReadVersionTexts(TTreeData_ToolBar& e) {
    if (e.FullPath.empty()) return;
    const FileVersionTexts v = ReadFileVersionTexts(e.FullPath);
    if (!v.found) return;
    e.FileDesc += v.description;  // after a prefix the caller may have put there
    e.FileCompany = v.company;
    e.FileVersion = v.version;
}

// ---- search ---------------------------------------------------------------------------------

bool TToolBars::SearchCancelled() const { return progress_ && progress_->Cancelled(); }

// progress is kept in progress_ for SearchCancelled during the run and cleared at the end. On
// 64-bit Windows each IE search runs first in the 32-bit view, then in the 64-bit one.
void TToolBars::Search_all(IJobProgress* progress) {
    progress_ = progress;
    fTree.clear();
    const std::vector<bool> views = Is64BitWindows ? std::vector<bool>{true, false} : std::vector<bool>{true};
    struct Step {
        const wchar_t* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {BrowserName(browser_ie), [&] {
             for (bool is32 : views) Search_IE_Toolbars(is32);
             for (bool is32 : views) Search_IE_BHO(is32);
             for (bool is32 : views) Search_IE_ActiveX(is32);
         }},
        {BrowserName(browser_Chrome), [&] { Search_Chrome_Extensions(); }},
        {BrowserName(browser_FireFox), [&] { Search_FireFox(); }},
        {BrowserName(browser_Edge), [&] { Search_Edge(); }},
        {BrowserName(browser_Opera), [&] { Search_Opera(); }},
    };
    uint64_t done = 0;
    // Cancellation is checked before each browser. Calc_Community_Stuff still runs on whatever was
    // found before the cancel.
    for (const Step& step : steps) {
        if (SearchCancelled()) break;
        if (progress_) {
            progress_->Status(step.name);
            // Position reports steps done out of five, before the step runs; for example, 0 of 5
            // while Internet Explorer is searched.
            progress_->Position(done, std::size(steps));
        }
        step.run();
        ++done;
    }
    Calc_Community_Stuff();
    progress_ = nullptr;
}

void TToolBars::Calc_Community_Stuff() {
    // Optional hook that receives the whole list after the search.
    if (RatingsJoin) RatingsJoin(fTree);
}

namespace {
// The class key's default value, read in the view currently in scope.
std::wstring ClassName(const std::wstring& id) { return RegReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + id, L""); }
std::wstring ClassServer(const std::wstring& id) {
    // The server path with environment variables expanded, as later checks compare it as a real
    // path.
    return ExpandEnvironment(RegReadString(HKEY_CLASSES_ROOT, L"CLSID\\" + id + L"\\InprocServer32", L""));
}
// Finds a message by its key name with a linear scan over the message table. An unknown key yields
// a reference to a static empty string, which stays valid.
const std::wstring& Msg(const wchar_t* key) {
    static const std::wstring empty;
    for (int i = 0; i < kMessageCount; ++i)
        if (std::wstring(key) == MessageKey(static_cast<MessageId>(i))) return pv::Msg(static_cast<MessageId>(i));
    return empty;
}
}  // namespace

// Each value name under the Toolbar key is a class id. The value's string data gives a first
// display name, and the class name, when present, replaces it.
void TToolBars::Search_IE_Toolbars(bool is32) {
    RegistryViewScope view(SearchView(is32));
    std::vector<std::wstring> names;
    RegListValueNames(HKEY_LOCAL_MACHINE, kIEToolbarKey, names);
    for (const std::wstring& id : names) {
        if (SearchCancelled()) return;
        if (id.empty()) continue;
        DWORD size = 0, type = 0;
        if (!RegValueInfo(HKEY_LOCAL_MACHINE, kIEToolbarKey, id, size, type)) continue;
        TTreeData_ToolBar e;
        e.CLSID = id;
        // Only string values give a name. Other value types rely on the class name alone.
        e.DisplayName = (type == REG_SZ || type == REG_EXPAND_SZ) ? RegReadString(HKEY_LOCAL_MACHINE, kIEToolbarKey, id) : L"";
        const std::wstring cls = ClassName(id);
        if (!cls.empty()) e.DisplayName = cls;
        // An entry with neither a value text nor a class name is not listed.
        if (e.DisplayName.empty()) continue;
        e.FullPath = ClassServer(id);
        e.RootKey = HKEY_LOCAL_MACHINE;
        e.Key = kIEToolbarKey;
        // The value name, which UninstallIE deletes for a toolbar instead of a whole key.
        e.Value = id;
        e.Browser = browser_ie;
        e.TypeInfo = typ_Toolbar;
        e.is_32Bit = is32;
        e.FileDesc = L"[" + Msg(L"MESSAGE_TOOLBARS_IETYP_TOOLBAR") + L"] ";
        ReadVersionTexts(e);
        Add(std::move(e));
    }
}

// Each subkey of the helper-object key is a class id. Its default value, then the class name,
// gives the display name.
void TToolBars::Search_IE_BHO(bool is32) {
    RegistryViewScope view(SearchView(is32));
    std::vector<std::wstring> ids;
    RegListSubKeys(HKEY_LOCAL_MACHINE, kIEBhoKey, ids);
    for (const std::wstring& id : ids) {
        if (SearchCancelled()) return;
        TTreeData_ToolBar e;
        e.CLSID = id;
        e.DisplayName = RegReadString(HKEY_LOCAL_MACHINE, std::wstring(kIEBhoKey) + L"\\" + id, L"");
        const std::wstring cls = ClassName(id);
        if (!cls.empty()) e.DisplayName = cls;
        if (e.DisplayName.empty()) continue;
        e.FullPath = ClassServer(id);
        e.RootKey = HKEY_LOCAL_MACHINE;
        // The helper's own subkey. UninstallIE deletes it as a whole tree.
        e.Key = std::wstring(kIEBhoKey) + L"\\" + id;
        e.Browser = browser_ie;
        e.TypeInfo = typ_BHO;
        e.is_32Bit = is32;
        e.FileDesc = L"[" + Msg(L"MESSAGE_TOOLBARS_IETYP_BHO") + L"] ";
        ReadVersionTexts(e);
        Add(std::move(e));
    }
}

// Lists classes that have an "iexplore" subkey under the user's Stats key. MapCurrentUserRoot may
// change both the root and the key path before they are read.
void TToolBars::Search_IE_ActiveX(bool is32) {
    RegistryViewScope view(SearchView(is32));
    HKEY root = HKEY_CURRENT_USER;
    std::wstring stats = std::wstring(kIEExtKey) + L"\\Stats";
    MapCurrentUserRoot(root, stats);
    std::vector<std::wstring> ids;
    RegListSubKeys(root, stats, ids);
    for (const std::wstring& id : ids) {
        if (SearchCancelled()) return;
        if (!RegKeyExists(root, stats + L"\\" + id + L"\\iexplore")) continue;
        TTreeData_ToolBar e;
        e.CLSID = id;
        e.DisplayName = ClassName(id);
        e.FullPath = ClassServer(id);
        // Classes with no server, or served by MSHTML.DLL, are skipped.
        if (e.FullPath.empty() || Upper(e.FullPath).find(L"MSHTML.DLL") != std::wstring::npos) continue;
        e.RootKey = HKEY_CURRENT_USER;
        // The unmapped path is stored. UninstallIE maps it again itself.
        e.Key = std::wstring(kIEExtKey) + L"\\Stats\\" + id;
        e.Browser = browser_ie;
        e.TypeInfo = typ_ActiveX;
        e.is_32Bit = is32;
        e.FileDesc = L"[" + Msg(L"MESSAGE_TOOLBARS_IETYP_ACTIVEX") + L"] ";
        ReadVersionTexts(e);
        Add(std::move(e));
    }
}

void TToolBars::Search_Chrome_Extensions() { SearchChromium(ChromeUserData() + L"Extensions\\", browser_Chrome); }
void TToolBars::Search_Opera() { SearchChromium(OperaUserData() + L"Extensions\\", browser_Opera); }

void TToolBars::SearchChromium(const std::wstring& root, TBrowser browser) {
    // root ends with a backslash. The trimmed path checks that the Extensions folder itself is not
    // a link, and nothing is listed when it is.
    if (IsLinkEntry(ReadDirEntry(root.substr(0, root.size() - 1)))) return;
    for (const SubFolder& ext : ListFolders(root)) {
        if (SearchCancelled()) return;
        const std::wstring up = Upper(ext.name);
        // Temp and two fixed ids are never listed.
        if (up == L"TEMP" || up == L"PKEDCJKDEFGPDELPBCMBMEOMCJBEEMFM" || up == L"NMMHKKEGCCAGDLDGIIMEDPICCMGMIEDA") continue;
        // The version folder written last.
        const SubFolder* newest = nullptr;
        const std::vector<SubFolder> versions = ListFolders(root + ext.name);
        for (const SubFolder& v : versions) {
            // Version folder names starting with '.' are ignored. On equal write times the first
            // one listed is kept.
            if (v.name.empty() || v.name[0] == L'.') continue;
            if (!newest || ::CompareFileTime(&v.written, &newest->written) > 0) newest = &v;
        }
        if (!newest) continue;
        const std::wstring versionFolder = root + ext.name + L"\\" + newest->name + L"\\";
        // The manifest of the newest version only. An unreadable one drops the extension from the
        // list.
        const auto manifest = plugins::ParseChromeManifest(ReadBytes(versionFolder + L"manifest.json"));
        if (!manifest) {
            DebugLine(L"(Toolbars) manifest not readable: " + versionFolder);
            continue;
        }
        TTreeData_ToolBar e;
        e.CLSID = ext.name;
        e.RelevantFolder = root + ext.name + L"\\";
        e.Browser = browser;
        e.TypeInfo = typ_Chrome;
        e.DisplayName = FromU16(manifest->Name);
        e.FileCompany = FromU16(manifest->Author);
        e.FileVersion = FromU16(manifest->Version);
        e.FileDesc = FromU16(manifest->Description);
        // Texts from the messages file of the default locale, else of "en".
        auto localized = [&](const std::u16string& text) -> std::optional<std::wstring> {
            // Text that is not a message reference gives an empty key and is used as is.
            const std::u16string key = plugins::MessageKey(text);
            if (key.empty()) return FromU16(text);
            // The default locale is tried first, then "en". A locale that is not a plain name,
            // including an empty one, is skipped, so it can never step out of _locales.
            for (const std::u16string& locale : {manifest->DefaultLocale, std::u16string(u"en")}) {
                const std::wstring loc = FromU16(locale);
                if (!PlainName(loc)) continue;
                const auto m = plugins::LookupMessage(ReadBytes(versionFolder + L"_locales\\" + loc + L"\\messages.json"), key);
                if (m) return FromU16(*m);
            }
            return std::nullopt;
        };
        // An unresolved name keeps the manifest text, while an unresolved description becomes
        // empty.
        if (auto n = localized(manifest->Name)) e.DisplayName = *n;
        e.FileDesc = localized(manifest->Description).value_or(L"");
        // With no name at all, the extension folder's name is shown.
        if (e.DisplayName.empty()) e.DisplayName = ext.name;
        Add(std::move(e));
    }
}

void TToolBars::Search_FireFox() {
    // Every profile folder is recorded by name, even one with no readable extensions.json.
    fFireFox_ProfileDirs.clear();
    const std::wstring root = FirefoxProfiles();
    if (IsLinkEntry(ReadDirEntry(root.substr(0, root.size() - 1)))) return;
    for (const SubFolder& profile : ListFolders(root)) {
        if (SearchCancelled()) return;
        DebugLine(L"FireFoxProfileDir=" + profile.name);
        fFireFox_ProfileDirs.push_back(profile.name);
        const std::wstring file = root + profile.name + L"\\extensions.json";
        const auto addons = plugins::ParseFirefoxExtensions(ReadBytes(file));
        if (!addons) continue;
        DebugLine(L"json parsed : " + file);
        for (const plugins::FirefoxAddon& a : *addons) {
            TTreeData_ToolBar e;
            e.CLSID = FromU16(a.Id);
            e.DisplayName = FromU16(a.Name);
            e.FireFox_ConfigFile = file;
            e.Browser = browser_FireFox;
            e.TypeInfo = typ_FireFox;
            e.FileVersion = FromU16(a.Version);
            e.FileCompany = FromU16(a.Creator);
            e.FileDesc = FromU16(a.Description);
            const std::wstring path = FromU16(a.Path);
            // The recorded path sets RelevantFolder when it is a folder, or FullPath when it is a
            // file. A path that exists as neither leaves both empty.
            if (!path.empty()) {
                if (DirectoryExists(path)) e.RelevantFolder = WithSlash(path);
                else if (FileExists(path)) e.FullPath = path;
            }
            e.Deactivated = !a.Active;
            Add(std::move(e));
        }
    }
}

void TToolBars::Search_Edge() {
    // Without the EdgeSearch callback, no Edge entry is listed.
    if (!EdgeSearch) return;
    std::vector<TTreeData_ToolBar> found;
    EdgeSearch(found);
    for (TTreeData_ToolBar& e : found) {
        // Browser and kind are set here, whatever the callback filled in.
        e.Browser = browser_Edge;
        e.TypeInfo = typ_Edge;
        Add(std::move(e));
    }
}

// ---- removal --------------------------------------------------------------------------------

bool TToolBars::ReplaceConfigFile(const std::wstring& path, const std::string& bytes) {
    // The copy step's own failure is ignored. Only the atomic write decides the result.
    if (FLAG_RECYLE_FILES) {
        // The old file goes to the recycle bin as a copy; the file itself is replaced in one step.
        const std::wstring copy = path + L".old";
        // If the ".old" copy cannot go to the recycle bin, it is deleted, so it does not stay
        // beside the file.
        if (::CopyFileW(path.c_str(), copy.c_str(), FALSE) && !DeleteToRecycleBin(copy)) ::DeleteFileW(copy.c_str());
    }
    return WriteFileAtomic(path, bytes);
}

bool TToolBars::DeleteFileCounted(const std::wstring& path, TToolbarCounters& c) {
    // A missing entry returns false and counts nothing.
    const DirEntryInfo info = ReadDirEntry(path);
    if (!info.exists) return false;
    // A link is removed as itself and is not counted as a deleted file.
    if (IsLinkEntry(info)) return RemoveLinkNoFollow(path);
    // Counts the size read before deletion, so BytesDeleted matches what was there.
    const bool ok = FLAG_RECYLE_FILES ? DeleteToRecycleBin(path) : DeleteFileNoFollow(path);
    if (ok) {
        ++c.FilesDeleted;
        c.BytesDeleted += info.size;
    }
    return ok;
}

void TToolBars::DeleteFolderFiles(const std::wstring& folder, TToolbarCounters& c) {
    // Deletes the files below folder, then recurses into subfolders and removes them. The folder
    // itself is left for the caller to remove. A folder that is a link is left untouched.
    const std::wstring base = WithSlash(folder);
    if (IsLinkEntry(ReadDirEntry(base.substr(0, base.size() - 1)))) return;
    std::vector<std::wstring> subs;
    {
        WIN32_FIND_DATAW fd;
        UniqueFind f(::FindFirstFileW((base + L"*").c_str(), &fd));
        if (!f) return;
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            // An Aborted callback returning true stops the walk where it is. Files already deleted
            // stay deleted.
            if (Aborted && Aborted()) return;
            const bool link = IsWipeLink(fd.dwFileAttributes,
                                         (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0);
            if (link) {
                RemoveLinkNoFollow(base + name);  // the link goes as itself, never what it leads to
            } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // Subfolders whose names start with '.' are neither entered nor removed.
                if (name[0] != L'.') subs.push_back(base + name);
            } else {
                DeleteFileCounted(base + name, c);
            }
        } while (::FindNextFileW(f.get(), &fd));
    }
    // Subfolders are handled after the find handle closes, so the recursion never holds more than
    // one handle open at a time.
    for (const std::wstring& s : subs) {
        if (Aborted && Aborted()) return;
        DeleteFolderFiles(s, c);
        RemoveFolderNoFollow(s);
    }
}

bool TToolBars::UninstallThis(const TTreeData_ToolBar& e, TToolbarCounters& c) {
    DebugLine(L"Uninstalling Toolbar now:" + e.CLSID + L" ; " + e.DisplayName + L" ; " + e.RelevantFolder);
    // Cleared on every call, so after the call it holds only this call's refusal.
    LastRefusal.clear();
    bool done = false;
    switch (e.Browser) {
        case browser_Edge:
            if (EdgeUninstall) done = EdgeUninstall(e, c);
            else LastRefusal = L"Edge extensions cannot be removed here";
            break;
        // Chrome removal also deletes registry keys. Opera's does not.
        case browser_Chrome: done = UninstallChromium(e, ChromeUserData(), L"chrome.exe", true, c); break;
        case browser_Opera: done = UninstallChromium(e, OperaUserData(), L"opera.exe", false, c); break;
        case browser_FireFox: done = UninstallFirefox(e, c); break;
        case browser_ie: done = UninstallIE(e, c); break;
    }
    // Clears the status once the per-browser removal ends.
    Status(L"");
    if (!LastRefusal.empty()) DebugLine(L"(Toolbars) " + LastRefusal);
    return done;
}

bool TToolBars::UninstallChromium(const TTreeData_ToolBar& e, const std::wstring& userData, const wchar_t* exe,
                                  bool registry, TToolbarCounters& c) {
    const std::wstring root = userData + L"Extensions\\";
    const std::wstring folder = root + e.CLSID + L"\\";
    // The id must be a plain name, and RelevantFolder must equal that folder apart from case and a
    // trailing backslash. Otherwise nothing is touched.
    if (!PlainName(e.CLSID) || e.RelevantFolder.empty() || Upper(WithSlash(e.RelevantFolder)) != Upper(folder) ||
        folder.size() <= root.size()) {
        LastRefusal = L"the extension folder is not below the extensions folder: " + e.RelevantFolder;
        return false;
    }
    // Checked after the folder test and before any file is read, so a running browser leaves
    // everything as it was.
    if (Running(exe)) {
        LastRefusal = std::wstring(exe) + L" is running: its preferences are not changed";
        return false;
    }
    const TToolbarCounters before = c;
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_CHANGECONFIGFILE");
    const std::u16string id = ToU16(e.CLSID);
    {
        const std::wstring prefs = userData + L"Preferences";
        std::string bytes;
        // A Preferences file is rewritten only when removing the id changed its bytes, so an
        // unchanged file is not counted.
        if (ReadFileBytes(prefs, bytes)) {
            DebugLine(L"Uninstall ChromeExt -> preferences-file found");
            if (const auto out = plugins::RemoveFromChromePreferences(bytes, id)) {
                DebugLine(L"Uninstall ChromeExt -> loaded preferences-file");
                if (*out != bytes && ReplaceConfigFile(prefs, *out)) ++c.OtherActions;
            } else {
                DebugLine(L"*** ERROR: Uninstall ChromeExt -> cant read preferences-file");
            }
        }
    }
    {
        const std::wstring secure = userData + L"Secure Preferences";
        std::string bytes;
        // Secure Preferences is rewritten whenever RemoveFromChromeSecurePreferences returns a
        // result, whether or not the bytes differ.
        if (ReadFileBytes(secure, bytes))
            if (const auto out = plugins::RemoveFromChromeSecurePreferences(bytes, id))
                if (ReplaceConfigFile(secure, *out)) ++c.OtherActions;
    }
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_DELETE");
    // The extension folder is deleted only when it and every step below the Extensions folder are
    // real folders, not links.
    if (PathInsideFolderNoLinks(folder, root)) {
        DeleteFolderFiles(folder, c);
        RemoveFolderNoFollow(folder.substr(0, folder.size() - 1));
    }
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_DELETE_CONFIG");
    const std::wstring settingsRoot = userData + L"Local Extension Settings\\";
    const std::wstring settings = settingsRoot + e.CLSID;
    // The same link check is applied to the extension's Local Extension Settings folder.
    if (DirectoryExists(settings) && PathInsideFolderNoLinks(settings, settingsRoot)) {
        DeleteFolderFiles(settings, c);
        RemoveFolderNoFollow(settings);
    }
    if (registry) {
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_REGISTRY");
        RegistryViewScope view(RealView());
        // Both spellings are used in the 64-bit view, reaching the native key and its Wow6432Node
        // twin.
        for (const wchar_t* k : {L"SOFTWARE\\Google\\Chrome\\Extensions\\", L"SOFTWARE\\Wow6432Node\\Google\\Chrome\\Extensions\\"}) {
            const std::wstring key = k + e.CLSID;
            if (!RegKeyExists(HKEY_LOCAL_MACHINE, key)) continue;
            // With a backup set, a failed save keeps the key and is recorded as a refusal, and the
            // loop goes on. Without a backup set, the key is deleted unsaved.
            if (!RegistryBackupFile.empty() && !Backup_RegistryKey(HKEY_LOCAL_MACHINE, key, RegistryBackupFile)) {
                LastRefusal = L"backup failed, key kept: " + key;
                continue;
            }
            if (RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key)) ++c.RegKeysDeleted;
        }
    }
    // Success means something changed: a file, a config file or a registry key. Registry values
    // are never touched here.
    return c.FilesDeleted != before.FilesDeleted || c.OtherActions != before.OtherActions ||
           c.RegKeysDeleted != before.RegKeysDeleted;
}

bool TToolBars::UninstallFirefox(const TTreeData_ToolBar& e, TToolbarCounters& c) {
    // Reset on every call, so it reports only this removal.
    RESULT_FIREFOX_NEED_RESTART = false;
    if (Running(L"firefox.exe")) {
        LastRefusal = L"firefox.exe is running: its add-on list is not changed";
        return false;
    }
    // What the add-on list records is someone else's text: it must lead into this profile's
    // extensions folder, through no link, or nothing of the add-on is touched.
    const std::wstring profile = ExtractFolder(e.FireFox_ConfigFile);
    // The extensions folder beside the profile's add-on list. Every path the list recorded must
    // lie inside it.
    const std::wstring extensions = WithSlash(profile) + L"extensions";
    const std::wstring target = !e.FullPath.empty() ? e.FullPath : e.RelevantFolder;
    // An entry with no path skips this check and only loses its registry entries and its list
    // entry.
    if (!target.empty() && !PathInsideFolderNoLinks(target, extensions)) {
        LastRefusal = L"the add-on's path lies outside its profile's extensions folder: " + target;
        return false;
    }
    const TToolbarCounters before = c;
    if (!e.CLSID.empty()) {
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_REGISTRY");
        RegistryViewScope view(RealView());
        // Both roots and both registry spellings are searched. Each can hold a subkey named by the
        // id and a value named by the id.
        for (HKEY baseRoot : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            for (const wchar_t* k : {L"SOFTWARE\\Mozilla\\Firefox\\Extensions", L"SOFTWARE\\Wow6432Node\\Mozilla\\Firefox\\Extensions"}) {
                HKEY root = baseRoot;
                std::wstring key = k;
                if (root == HKEY_CURRENT_USER) MapCurrentUserRoot(root, key);
                const std::wstring sub = key + L"\\" + e.CLSID;
                // The subkey is used only when the id is a plain name. It is saved first when a
                // backup is set, and a failed save keeps it.
                if (PlainName(e.CLSID) && RegKeyExists(root, sub) &&
                    (RegistryBackupFile.empty() || Backup_RegistryKey(root, sub, RegistryBackupFile)) &&
                    RegDeleteKeyTree(root, sub))
                    ++c.RegKeysDeleted;
                if (RegValueExists(root, key, e.CLSID) &&
                    (RegistryBackupFile.empty() || Backup_RegistryValue(root, key, e.CLSID, RegistryBackupFile)) &&
                    RegDeleteValue(root, key, e.CLSID))
                    ++c.RegValuesDeleted;
            }
    }
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_CHANGECONFIGFILE");
    bool listUpdated = false;
    std::string bytes;
    // A missing or unreadable list leaves listUpdated false.
    if (!ReadFileBytes(e.FireFox_ConfigFile, bytes)) {
        DebugLine(L"*** ERROR : Uninstall FireFoxExt -> Extensions-file not found");
    } else if (const auto out = plugins::RemoveFromFirefoxExtensions(bytes, ToU16(e.CLSID))) {
        listUpdated = ReplaceConfigFile(e.FireFox_ConfigFile, *out);
        if (listUpdated) ++c.OtherActions;
    } else {
        DebugLine(L"*** ERROR: Uninstall FireFoxExt -> cant read Extensions-file");
    }
    const int64_t filesBefore = c.FilesDeleted;
    if (!e.FullPath.empty()) {
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_DELETE");
        DeleteFileCounted(e.FullPath, c);
    }
    if (!e.RelevantFolder.empty()) {
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_DELETE");
        DeleteFolderFiles(e.RelevantFolder, c);
        const std::wstring f = e.RelevantFolder.back() == L'\\' ? e.RelevantFolder.substr(0, e.RelevantFolder.size() - 1)
                                                                 : e.RelevantFolder;
        RemoveFolderNoFollow(f);
    }
    // Files deleted without the list being rewritten set the flag, since Firefox's list still
    // names the add-on.
    if (c.FilesDeleted > filesBefore && !listUpdated) RESULT_FIREFOX_NEED_RESTART = true;
    // Any changed counter, including registry values, counts as success.
    return c.FilesDeleted != before.FilesDeleted || c.OtherActions != before.OtherActions ||
           c.RegKeysDeleted != before.RegKeysDeleted || c.RegValuesDeleted != before.RegValuesDeleted;
}

bool TToolBars::UninstallIE(const TTreeData_ToolBar& e, TToolbarCounters& c) {
    // A refusal with no LastRefusal text: the entry has no key, or its id is not a plain name.
    if (e.Key.empty() || !PlainName(e.CLSID)) return false;
    // Internet Explorer entries are never removed without a backup set.
    if (RegistryBackupFile.empty()) {
        LastRefusal = L"no backup set: Internet Explorer entries are not removed";
        return false;
    }
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_REGISTRY");
    // Everything is saved and deleted by its real place, as the 64-bit view names it: a 32-bit
    // registration on 64-bit Windows lives below "SOFTWARE\Wow6432Node\".
    RegistryViewScope view(RealView());
    // For example, a 32-bit toolbar at "SOFTWARE\Microsoft\Internet Explorer\Toolbar" is saved and
    // deleted at "SOFTWARE\Wow6432Node\Microsoft\Internet Explorer\Toolbar".
    const bool redirect = e.is_32Bit && Is64BitWindows && e.RootKey == HKEY_LOCAL_MACHINE;
    const std::wstring realKey = redirect ? Wow6432Path(e.Key) : e.Key;
    HKEY root = e.RootKey;
    std::wstring key = realKey;
    if (root == HKEY_CURRENT_USER) MapCurrentUserRoot(root, key);
    const TToolbarCounters before = c;
    // A toolbar is one value in a shared key, so only that value goes. Helper objects and ActiveX
    // controls lose their whole key.
    if (e.TypeInfo == typ_Toolbar) {
        if (RegValueExists(root, key, e.Value)) {
            // A failed save stops the removal before anything is deleted, including the user
            // traces below.
            if (!Backup_RegistryValue(root, key, e.Value, RegistryBackupFile)) {
                LastRefusal = L"backup failed, value kept: " + key + L"\\" + e.Value;
                return false;
            }
            if (RegDeleteValue(root, key, e.Value)) ++c.RegValuesDeleted;
        }
    } else if (RegKeyExists(root, key)) {
        if (!Backup_RegistryKey(root, key, RegistryBackupFile)) {
            LastRefusal = L"backup failed, key kept: " + key;
            return false;
        }
        if (RegDeleteKeyTree(root, key)) ++c.RegKeysDeleted;
    }
    // The class's traces in the user's browser settings. Stats, PreApproved and Settings are
    // siblings below "Ext": each holds a key per class id.
    for (const wchar_t* branch : {L"\\Stats\\", L"\\PreApproved\\", L"\\Settings\\"}) {
        HKEY user = HKEY_CURRENT_USER;
        std::wstring k = std::wstring(kIEExtKey) + branch + e.CLSID;
        MapCurrentUserRoot(user, k);
        if (!RegKeyExists(user, k)) continue;
        // A failed save here keeps that key and goes on to the next branch.
        if (!Backup_RegistryKey(user, k, RegistryBackupFile)) {
            LastRefusal = L"backup failed, key kept: " + k;
            continue;
        }
        if (RegDeleteKeyTree(user, k)) ++c.RegKeysDeleted;
    }
    // True only when a registry key or value was deleted by this call.
    return c.RegKeysDeleted != before.RegKeysDeleted || c.RegValuesDeleted != before.RegValuesDeleted;
}

}  // namespace pv
