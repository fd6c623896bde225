#include "uninstall/leftover_search.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <set>

#include "cleaners/file_wiper.h"
#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/canonical_path.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/link_safe_delete.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "uninstall/class_keys.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_places.h"
#include "uninstall/undo_plan.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {

std::wstring Norm(const std::wstring& path) { return Upper(ExcludeTrailingBackslash(Trim(path))); }

// Whether a path is in the canonical form already, as the paths the search lists are (a
// canonical root and the names the file system gave): then it needs no conversion.
bool LooksCanonical(const std::wstring& p) {
    if (p.size() < 3 || p[1] != L':' || p[2] != L'\\') return false;
    if (!((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'))) return false;
    wchar_t prev = L'\\';
    for (size_t i = 3; i < p.size(); ++i) {
        const wchar_t c = p[i];
        if (c < 0x20 || c == L'/' || c == L'~' || c == L'"' || c == L':' || c == L'*' || c == L'?' || c == L'<' ||
            c == L'>' || c == L'|' || c == L'%')
            return false;
        // A doubled backslash, or a name ending in a dot or a blank ("." and ".." among them).
        if (c == L'\\' && (prev == L'\\' || prev == L'.' || prev == L' ')) return false;
        prev = c;
    }
    return prev != L'.' && prev != L' ';
}

// The form the protection sets hold: canonical, upper case, no trailing backslash ("C:" for a
// root). Nothing when the text is refused (a ".." step, a share, a name the system would change):
// such a path is never a place to act on.
std::optional<std::wstring> Key(const std::wstring& path) {
    if (LooksCanonical(path)) return Norm(path);
    const CanonicalPathResult c = CanonicalPath(path);
    if (!c) return std::nullopt;
    return Norm(c.path);
}

// Each parent of an upper-case path without trailing backslash ("C:\A\B" -> "C:\A", "C:").
template <typename Fn>
void ForEachParent(const std::wstring& p, Fn&& fn) {
    size_t pos = p.size();
    while ((pos = p.rfind(L'\\', pos == 0 ? 0 : pos - 1)) != std::wstring::npos && pos > 0) {
        if (fn(p.substr(0, pos))) return;
        if (pos == 0) break;
    }
}

bool IsDriveRootOrShorter(const std::wstring& upped) {
    // "C:", "C:\", "\\server\share" and anything shorter than a folder below a root.
    if (upped.size() <= 3) return true;
    if (StartsWith(upped, L"\\\\")) {
        // \\server\share: two components after the leading backslashes.
        const size_t a = upped.find(L'\\', 2);
        if (a == std::wstring::npos) return true;
        const size_t b = upped.find(L'\\', a + 1);
        return b == std::wstring::npos;
    }
    return false;
}

// Unquoted, expanded path of a command or path text, as written.
std::wstring PathAsWritten(const std::wstring& text) {
    std::wstring t = Trim(text);
    if (t.empty()) return {};
    if (t[0] == L'"') {
        const size_t q = t.find(L'"', 1);
        t = q == std::wstring::npos ? t.substr(1) : t.substr(1, q - 1);
    }
    return ExpandEnvironment(t);
}
// The same, upper-cased for comparisons.
std::wstring PathOfCommand(const std::wstring& text) { return Upper(PathAsWritten(text)); }

bool LiesIn(const std::wstring& uppedPath, const std::wstring& uppedDir) {
    return uppedPath.size() > uppedDir.size() && StartsWith(uppedPath, uppedDir);
}

using EntryInfo = DirEntryInfo;
EntryInfo EntryOf(const std::wstring& path) { return ReadDirEntry(path); }

uint64_t NowMs() { return ::GetTickCount64(); }

std::wstring CsidlFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, buf))) return buf;
    return {};
}
std::wstring EnvFolder(const wchar_t* name) {
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// The texts a registry finding would remove: the value's name and text data, or those of every
// value of the key and of its subkeys (a bounded walk), environment variables expanded. Binary
// and number data say nothing here.
std::vector<std::u16string> RegistryTexts(HKEY root, const std::wstring& key, const std::wstring* value) {
    std::vector<std::u16string> texts;
    auto add = [&texts](const wchar_t* name, DWORD nameLength, DWORD type, const uint8_t* data, DWORD size) {
        texts.push_back(ToU16(std::wstring(name, nameLength)));
        if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return;
        std::wstring t(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        for (auto& c : t)
            if (c == L'\0') c = L';';  // the strings of a multi-string, one after the other
        while (!t.empty() && t.back() == L';') t.pop_back();
        texts.push_back(ToU16(ExpandEnvironment(t)));
    };
    if (value) {
        std::vector<uint8_t> data;
        DWORD type = 0;
        const std::wstring name = *value == L"(default)" ? L"" : *value;
        if (RegReadRaw(root, key, name, data, type))
            add(name.c_str(), static_cast<DWORD>(name.size()), type, data.data(), static_cast<DWORD>(data.size()));
        else
            texts.push_back(ToU16(name));
        return texts;
    }
    size_t keys = 0;
    std::vector<std::pair<std::wstring, int>> stack{{key, 0}};
    while (!stack.empty() && keys < 256 && texts.size() < 4096) {
        auto [k, depth] = std::move(stack.back());
        stack.pop_back();
        ++keys;
        RegKeyReader r(root, k);
        if (!r.IsOpen()) continue;
        RegForEachValue(r.Handle(), true, RegEnumOnError::Skip,
                        [&](const wchar_t* name, DWORD nameLength, DWORD type, const uint8_t* data, DWORD size) {
                            add(name, nameLength, type, data, size);
                            return texts.size() < 4096;
                        });
        if (depth >= 8) continue;
        RegForEachSubKey(r.Handle(), RegEnumOnError::Skip, [&](const std::wstring& sub) {
            stack.push_back({k + L"\\" + sub, depth + 1});
            return stack.size() < 1024;
        });
    }
    return texts;
}

// Where the 32-bit view keeps a machine key, as the 64-bit view names it; empty when that view
// has no such key or shares it with the 64-bit view.
std::wstring ThirtyTwoBitPlace(HKEY root, const std::wstring& key) {
    HKEY root32 = nullptr, root64 = nullptr;
    std::wstring path32, path64;
    {
        RegistryViewScope view(RegView::Bits32);
        if (!RegKeyRealPath(root, key, root32, path32) || root32 != root) return {};
    }
    RegistryViewScope view(RegView::Bits64);
    if (RegKeyRealPath(root, key, root64, path64) && root64 == root32 && EqualsI(path64, path32)) return {};
    return path32;
}

}  // namespace

// ---- protected folders --------------------------------------------------------------------

void TProtectedFolders::Add(const std::wstring& folder) {
    const auto k = Key(folder);
    if (!k || k->size() < 2) return;
    const std::wstring& n = *k;
    auto add = [&](const std::wstring& f) {
        if (!folders_.insert(f).second) return;
        // Known by identity too: another form of the same folder (a junction on the way, a
        // second name) is the same folder.
        if (auto id = IdentityOf(f)) identities_.insert(*id);
    };
    add(n);
    ForEachParent(n, [&](const std::wstring& p) {
        add(p);
        return false;
    });
}

bool TProtectedFolders::IsProtected(const std::wstring& folder) const {
    const auto k = Key(folder);
    if (!k) return true;
    const std::wstring& n = *k;
    if (IsDriveRootOrShorter(n)) return true;
    if (folders_.count(n)) return true;
    if (!windowsPrefix_.empty() && (n + L"\\" == windowsPrefix_ || StartsWith(n, windowsPrefix_))) return true;
    return false;
}

bool TProtectedFolders::IsProtectedFolder(const std::wstring& folder) const {
    if (IsProtected(folder)) return true;
    const auto id = IdentityOf(CanonicalPath(folder).path);
    return id && identities_.count(*id) > 0;
}

TProtectedFolders TProtectedFolders::FromSystem() {
    TProtectedFolders p;
    const std::wstring windows = CsidlFolder(CSIDL_WINDOWS);
    if (!windows.empty()) p.windowsPrefix_ = IncludeTrailingBackslash(Norm(windows));
    const int csidls[] = {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_SYSTEMX86, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86,
                          CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE, CSIDL_PERSONAL,
                          CSIDL_DESKTOPDIRECTORY, CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_APPDATA,
                          CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA, CSIDL_COMMON_DOCUMENTS,
                          CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_MUSIC, CSIDL_COMMON_PICTURES,
                          CSIDL_COMMON_VIDEO, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTMENU,
                          CSIDL_COMMON_STARTMENU, CSIDL_STARTUP, CSIDL_COMMON_STARTUP, CSIDL_FAVORITES,
                          CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES, CSIDL_SENDTO, CSIDL_RECENT, CSIDL_FONTS};
    for (int c : csidls) p.Add(CsidlFolder(c));
    const KNOWNFOLDERID* ids[] = {&FOLDERID_Downloads, &FOLDERID_LocalAppDataLow, &FOLDERID_Public,
                                  &FOLDERID_PublicDownloads, &FOLDERID_UserProfiles, &FOLDERID_SavedGames,
                                  &FOLDERID_Contacts, &FOLDERID_Links, &FOLDERID_SearchHistory, &FOLDERID_ProgramData,
                                  &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramFilesCommonX64, &FOLDERID_UserProgramFiles};
    for (auto id : ids) p.Add(GetKnownFolder(*id));
    // The user's own program folder, also where the system does not name it.
    const std::wstring local = CsidlFolder(CSIDL_LOCAL_APPDATA);
    if (!local.empty()) p.Add(local + L"\\Programs");
    for (const wchar_t* env : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"CommonProgramFiles",
                               L"CommonProgramFiles(x86)", L"CommonProgramW6432", L"SystemRoot", L"USERPROFILE",
                               L"APPDATA", L"LOCALAPPDATA", L"ProgramData", L"ALLUSERSPROFILE", L"PUBLIC", L"TEMP",
                               L"TMP"})
        p.Add(EnvFolder(env));
    // Every other profile of the machine too: its root and its known folders (the profile list,
    // and the shell folders of the profiles whose registry is loaded).
    for (const auto& f : ProfileFoldersOfEveryProfile().protectedFolders) p.Add(f);
    // AppData itself (the parent of Roaming and Local) comes in as a parent.
    return p;
}

// ---- other programs -----------------------------------------------------------------------

void TOtherPrograms::Add(const std::wstring& folder, const TProtectedFolders& protectedFolders,
                         const std::wstring& program) {
    const auto k = Key(folder);
    if (!k || protectedFolders.IsProtected(*k)) return;
    const std::wstring& n = *k;
    folders_.insert(n);
    holders_.emplace(n, Holder{ExcludeTrailingBackslash(Trim(folder)), program});
    ForEachParent(n, [&](const std::wstring& p) {
        parents_.insert(p);
        return false;
    });
}

bool TOtherPrograms::Touches(const std::wstring& path) const {
    if (folders_.empty()) return false;
    const auto k = Key(path);
    if (!k) return true;
    const std::wstring& n = *k;
    if (folders_.count(n) || parents_.count(n)) return true;
    bool inside = false;
    ForEachParent(n, [&](const std::wstring& p) { return inside = folders_.count(p) > 0; });
    return inside;
}

std::optional<TOtherPrograms::Holder> TOtherPrograms::HolderOf(const std::wstring& path) const {
    const auto k = Key(path);
    if (!k || folders_.empty()) return std::nullopt;
    auto it = holders_.find(*k);
    ForEachParent(*k, [&](const std::wstring& p) {
        if (it == holders_.end()) it = holders_.find(p);
        return it != holders_.end();
    });
    if (it == holders_.end()) return std::nullopt;
    return it->second;
}

TOtherPrograms OtherProgramsFromInventory(const TTreeData_Uninstall* self, const std::wstring& selfName,
                                          const TProtectedFolders& protectedFolders) {
    TOtherPrograms o;
    TUninstallTree normal, updates;
    TUninstallManager m(&normal, &updates);
    m.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = true;
    m.FLAG_FIND_SYSTEMCOMPONENTS_MS = true;
    m.FLAG_DO_NOT_USE_DB = true;
    m.FLAG_DO_NOT_BUILD_INTERNAL_IDS = true;
    m.FLAG_DO_NOT_GET_ICONS = true;
    m.Read();
    for (TUninstallTree* t : {&normal, &updates})
        for (size_t i = 0; i < t->Count(); ++i) {
            const TTreeData_Uninstall& d = t->At(i).data;
            // Only the program being removed is left out, known by its key (or, without one, by
            // its name). A search on its own has no such program: a program of the same name
            // that is installed (again) stays protected.
            if (self && !self->Key.empty()) {
                if (d.root == self->root && EqualsI(d.Key, self->Key)) continue;
            } else if (self && EqualsI(d.DisplayName, selfName)) {
                continue;
            }
            o.Add(d.InstallLocation, protectedFolders, d.DisplayName);
            std::wstring icon = d.IconFile_File;
            if (icon.empty() && d.root && !d.Key.empty()) {
                int32_t index = 0;
                Split_IconLocation(RegReadString(d.root, d.Key, L"DisplayIcon"), icon, index);
                if (IsFrom32BitView(d)) icon = ThirtyTwoBitProgramFile(ExpandEnvironment(AsThirtyTwoBitProgramMeansIt(icon)));
            }
            if (!icon.empty()) o.Add(ExtractFolder(PathOfCommand(icon)), protectedFolders, d.DisplayName);
            // The places its folders give it by name.
            TTreeData_Uninstall named = d;
            named.IconFile_File = icon;
            for (const auto& f : ProgramFoldersOf(named)) o.AddProductPath(ProductPathOf(f, protectedFolders));
        }
    return o;
}

// ---- direct registry references -----------------------------------------------------------

std::vector<TResteRegEntry> Search_DirectRegistryReferences(const std::wstring& uppedDirIn) {
    std::vector<TResteRegEntry> out;
    const std::wstring dir = IncludeTrailingBackslash(Upper(uppedDirIn));
    if (dir.size() < 4) return out;

    // App Paths: the key goes when its program lies in the folder, or, for a key that names no
    // program, when its Path does.
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    // The 32-bit view's App Paths, where that view keeps them (none when it shares the key).
    const std::wstring appPaths32 = ThirtyTwoBitPlace(HKEY_LOCAL_MACHINE, appPaths);
    std::vector<std::pair<HKEY, std::wstring>> appPathKeys{{HKEY_LOCAL_MACHINE, appPaths}, {HKEY_CURRENT_USER, appPaths}};
    if (!appPaths32.empty()) appPathKeys.emplace_back(HKEY_LOCAL_MACHINE, appPaths32);
    for (const auto& [root, key] : appPathKeys) {
        std::vector<std::wstring> subs;
        RegListSubKeys(root, key, subs);
        for (const auto& s : subs) {
            const std::wstring k = key + L"\\" + s;
            RegKeyReader r(root, k);
            if (!r.IsOpen()) continue;
            const std::wstring exeText = PathAsWritten(r.ReadString(L"")), pathText = PathAsWritten(r.ReadString(L"Path"));
            const std::wstring exe = Upper(exeText);
            const std::wstring path = IncludeTrailingBackslash(Upper(pathText));
            if (key == appPaths32) {
                // Where the 32-bit key is shared with the 64-bit one, the same key shows twice.
                RegKeyReader twin(root, appPaths + L"\\" + s);
                if (twin.IsOpen() && PathOfCommand(twin.ReadString(L"")) == exe &&
                    IncludeTrailingBackslash(PathOfCommand(twin.ReadString(L"Path"))) == path)
                    continue;
            }
            // The key is its program's: a Path list that merely names the folder (as a helper
            // folder of some other program) does not make it the removed program's.
            if (LiesIn(exe, dir))
                out.push_back({root, k, L"", true, exeText});
            else if (exe.empty() && path.size() > 1 && (LiesIn(path, dir) || path == dir))
                out.push_back({root, k, L"", true, ExcludeTrailingBackslash(pathText)});
        }
    }
    // Compatibility layers: one value per program, named by its path; the machine's in both views.
    const std::wstring layers = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const std::wstring layers32 = ThirtyTwoBitPlace(HKEY_LOCAL_MACHINE, layers);
    std::vector<std::pair<HKEY, std::wstring>> layerKeys{{HKEY_LOCAL_MACHINE, layers}, {HKEY_CURRENT_USER, layers}};
    if (!layers32.empty()) layerKeys.emplace_back(HKEY_LOCAL_MACHINE, layers32);
    for (const auto& [root, key] : layerKeys) {
        std::vector<std::wstring> names;
        RegListValueNames(root, key, names);
        for (const auto& n : names)
            if (LiesIn(Upper(n), dir)) out.push_back({root, key, n, false, n});
    }
    // Firewall rules: "...|App=<program>|..." per value.
    const std::wstring rules =
        L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
    {
        std::vector<std::wstring> names;
        RegListValueNames(HKEY_LOCAL_MACHINE, rules, names);
        RegKeyReader r(HKEY_LOCAL_MACHINE, rules);
        for (const auto& n : names) {
            const std::wstring data = r.ReadString(n);
            for (const auto& field : Split(data, L'|')) {
                if (!StartsWithI(field, L"App=")) continue;
                const std::wstring app = PathAsWritten(field.substr(4));
                if (LiesIn(Upper(app), dir)) out.push_back({HKEY_LOCAL_MACHINE, rules, n, false, app});
                break;
            }
        }
    }
    // Shell MUI cache: values named "<program>.FriendlyAppName" and the like.
    for (const std::wstring& key : {std::wstring(L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache"),
                                   std::wstring(L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache")}) {
        std::vector<std::wstring> names;
        RegListValueNames(HKEY_CURRENT_USER, key, names);
        for (const auto& n : names) {
            const std::wstring u = Upper(n);
            if (!LiesIn(u, dir)) continue;
            size_t dot = u.rfind(L".EXE");
            out.push_back({HKEY_CURRENT_USER, key, n, false, dot == std::wstring::npos ? n : n.substr(0, dot + 4)});
        }
    }
    // COM classes of both views and the user's own file types.
    auto classes = Search_ClassRegistryReferences(dir);
    out.insert(out.end(), std::make_move_iterator(classes.begin()), std::make_move_iterator(classes.end()));
    return out;
}

// ---- the search ---------------------------------------------------------------------------

TUninstallReste::TUninstallReste() : Protected(TProtectedFolders::FromSystem()) {
    std::wstring pf = Upper(CsidlFolder(CSIDL_PROGRAM_FILES)), pf86 = Upper(CsidlFolder(CSIDL_PROGRAM_FILESX86));
    std::wstring cf = Upper(CsidlFolder(CSIDL_PROGRAM_FILES_COMMON)), cf86 = Upper(CsidlFolder(CSIDL_PROGRAM_FILES_COMMONX86));
    // A 32-bit process sees the x86 folder twice: the other one is its name without " (X86)".
    if (!pf86.empty() && pf == pf86) pf = ReplaceAllI(pf86, L" (X86)", L"");
    if (!cf86.empty() && cf == cf86) cf = ReplaceAllI(cf86, L" (X86)", L"");
    fUpped_DIR_Program_Files = ExcludeTrailingBackslash(pf);
    fUpped_DIR_Program_FilesX86 = ExcludeTrailingBackslash(pf86);
    fUpped_DIR_Program_Files_Common = ExcludeTrailingBackslash(cf);
    fUpped_DIR_Program_Files_CommonX86 = ExcludeTrailingBackslash(cf86);
    DebugLine(L"DIR_Program_Files = " + fUpped_DIR_Program_Files);
    DebugLine(L"DIR_Program_FilesX86 = " + fUpped_DIR_Program_FilesX86);
    DebugLine(L"DIR_Program_Files_Common = " + fUpped_DIR_Program_Files_Common);
    DebugLine(L"DIR_Program_Files_CommonX86 = " + fUpped_DIR_Program_Files_CommonX86);
    EndExplorer = [] {
        UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snap) return;
        PROCESSENTRY32W pe{sizeof pe};
        for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe))
            if (EqualsI(pe.szExeFile, L"explorer.exe")) {
                UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pe.th32ProcessID));
                if (p && ::TerminateProcess(p.get(), 0)) ::WaitForSingleObject(p.get(), 5000);
            }
    };
    StartExplorer = [] {
        DWORD pid = 0;
        RunNoWait(L"explorer.exe", L"", SW_SHOWNORMAL, pid);
    };
}

void TUninstallReste::Idle() {
    ++entriesSeen_;
    if (Job) {
        Job->Position(entriesSeen_, 0);
        return;
    }
    const uint64_t now = NowMs();
    if (now - lastIdle_ < 30) return;
    lastIdle_ = now;
    if (OnIdle) OnIdle();
}
void TUninstallReste::Status(const std::wstring& text) {
    if (Job) Job->Status(text);
    else if (OnStatus) OnStatus(text);
}
bool TUninstallReste::Stopped() const { return Job ? Job->Cancelled() : AbortRequested.load(); }

bool TUninstallReste::Is_ScanableFolder(const std::wstring& folder) const {
    const auto k = Key(folder);
    if (!k) return false;
    const std::wstring& f = *k;
    if (f.size() <= 5) return false;
    const std::wstring win = Upper(WindowsFolder.empty() ? CsidlFolder(CSIDL_WINDOWS) : WindowsFolder);
    const std::wstring sys = Upper(SystemFolder.empty() ? CsidlFolder(CSIDL_SYSTEM) : SystemFolder);
    for (const std::wstring& w : {win, sys}) {
        if (w.empty()) continue;
        const std::wstring wn = ExcludeTrailingBackslash(w);
        if (f == wn || f == wn + L"\\") return false;
        if (f.size() > wn.size() && StartsWith(f, wn)) return false;
    }
    for (const std::wstring& p : {fUpped_DIR_Program_Files, fUpped_DIR_Program_FilesX86})
        if (!p.empty() && (f == p || f == p + L"\\")) return false;
    for (const std::wstring& c : {fUpped_DIR_Program_Files_Common, fUpped_DIR_Program_Files_CommonX86})
        if (!c.empty() && f.find(c + L"\\") != std::wstring::npos) return false;
    // Never list a protected folder as a whole (a profile, Documents, Downloads...), whatever
    // name it is reached by.
    if (Protected.IsProtectedFolder(f)) return false;
    return true;
}

bool TUninstallReste::Is_InProgramFiles(const std::wstring& folder) const {
    const auto k = Key(folder);
    if (!k) return false;
    const std::wstring& f = *k;
    if (f.size() < 6) return false;
    for (const std::wstring& c : {fUpped_DIR_Program_Files_Common, fUpped_DIR_Program_Files_CommonX86})
        if (!c.empty() && f.find(c + L"\\") != std::wstring::npos) return false;
    return (!fUpped_DIR_Program_Files.empty() && StartsWith(f, fUpped_DIR_Program_Files)) ||
           (!fUpped_DIR_Program_FilesX86.empty() && StartsWith(f, fUpped_DIR_Program_FilesX86));
}

bool TUninstallReste::MayOffer(const std::wstring& path, bool isFolder) const {
    if (Protected.IsProtected(path)) return false;
    if (Others.Touches(path)) return false;
    (void)isFolder;
    return true;
}

void TUninstallReste::Clear() {
    Nodes.clear();
    index_.clear();
}

namespace {
// What tells findings apart: the kind and the path, ignoring case, so the same file reached
// through the install folder and through a folder the watchers reported (upper-cased) is one
// finding. A registry finding under HKEY_CURRENT_USER is the console user's branch of HKEY_USERS
// when that user is known, as the Registry Optimizer reports it: one finding, not two.
std::wstring NodeIdentity(const TTreeData_Reste& n) {
    std::wstring path = n.Path;
    if (n.Typ >= resteRegKey && n.root == HKEY_CURRENT_USER) {
        HKEY root = n.root;
        std::wstring key = n.Key;
        MapCurrentUserRoot(root, key);
        if (root != n.root) {
            path = RootKeyName(root) + L"\\" + key;
            if (n.Typ == resteRegValue || (n.Typ == resteRegKeyContent && n.IsSubValue)) path += L"\\" + n.Value;
        }
    }
    return std::to_wstring(n.Typ) + L"|" + Upper(path);
}
}  // namespace

bool TUninstallReste::AddNode(TTreeData_Reste node) {
    if (!index_.insert(NodeIdentity(node)).second) return false;
    // Chosen in advance only when it surely is the program's; the contents of a found key are
    // shown, never chosen on their own.
    node.Checked = node.Typ <= resteRegValue && leftover::IsPreselected(node.Reason);
    Nodes.push_back(std::move(node));
    return true;
}

const TTreeData_Reste* TUninstallReste::Find_Node(const std::wstring& path, int32_t typ) const {
    for (const auto& n : Nodes)
        if (n.Typ == typ && EqualsI(n.Path, path)) return &n;
    return nullptr;
}

uint32_t TUninstallReste::SucheFiles(const std::wstring& dirIn, const void* customPointer, bool withSubfolders,
                                     leftover::FileSource source) {
    // Findings carry the canonical form, so that what is offered is what the rules were
    // checked against.
    const CanonicalPathResult canonical = CanonicalPath(dirIn);
    if (!canonical) return 0;
    const std::wstring dir = ExcludeTrailingBackslash(canonical.path);
    if (!Is_ScanableFolder(dir)) return 0;
    // A folder that is itself a link is not listed: its files belong to wherever it leads.
    if (IsLinkEntry(EntryOf(dir))) return 0;
    uint32_t added = 0;
    // Depth-first without recursion; links are never entered.
    std::vector<std::wstring> stack{dir};
    while (!stack.empty() && !Stopped()) {
        const std::wstring folder = std::move(stack.back());
        stack.pop_back();
        WIN32_FIND_DATAW d{};
        UniqueFind f(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH));
        if (!f) continue;
        std::vector<std::wstring> subs;
        do {
            Idle();
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            const bool link = IsWipeLink(d.dwFileAttributes,
                                         (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0);
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (withSubfolders && !link && name[0] != L'.') subs.push_back(full);
                continue;
            }
            if (!MayOffer(full, false)) continue;
            TTreeData_Reste n;
            n.Path = full;
            n.Typ = resteFile;
            n.Size = link ? 0 : (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
            n.IsLink = link;
            n.CustomPointer = customPointer;
            n.Reason = leftover::FileReason(ToU16(full), ToU16(ownFolder_), source);
            if (AddNode(std::move(n))) ++added;
        } while (::FindNextFileW(f.get(), &d) && !Stopped());
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back(*it);
    }
    return added;
}

void TUninstallReste::AddSubfolders(const std::wstring& root, const void* customPointer, leftover::FileSource source) {
    // Each folder before its subfolders; links are offered as folders of their own (removed
    // as links only) and never entered.
    std::vector<std::wstring> stack{root};
    while (!stack.empty() && !Stopped()) {
        const std::wstring folder = std::move(stack.back());
        stack.pop_back();
        WIN32_FIND_DATAW d{};
        UniqueFind f(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
        if (!f) continue;
        std::vector<std::wstring> subs;
        do {
            Idle();
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L".." || !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::wstring full = folder + L"\\" + name;
            const bool link = IsWipeLink(d.dwFileAttributes,
                                         (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0);
            subs.push_back(full);
            if (!MayOffer(full, true)) continue;
            TTreeData_Reste n;
            n.Path = full;
            n.Typ = resteFolder;
            n.IsLink = link;
            n.CustomPointer = customPointer;
            n.Reason = leftover::FileReason(ToU16(full), ToU16(ownFolder_), source);
            if (AddNode(std::move(n))) DebugLine(L"Folder=" + full);
        } while (::FindNextFileW(f.get(), &d) && !Stopped());
        // Depth-first, in listing order: push in reverse. Links are not descended into.
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            const EntryInfo e = EntryOf(*it);
            if (!IsLinkEntry(e)) stack.push_back(*it);
        }
    }
}

uint32_t TUninstallReste::MakeDeepScan(const void* customPointer) {
    DebugLine(L"PV8 ; MakeDeepScan started");
    DebugLine(L"PV8 ; MakeDeepScan ; Displayname=" + DisplayName);
    DebugLine(L"PV8 ; MakeDeepScan ; InstallLocation=" + InstallLocation);
    DebugLine(L"PV8 ; MakeDeepScan ; Protocolfile=" + ProtocolFile);
    const size_t before = Nodes.size();
    // A protocol found only by the program's display name may be another program's of that name:
    // what it leads to is offered, never chosen in advance.
    bool protocolByName = false;
    if (ProtocolFile.empty() && !DisplayName.empty()) {
        TUninstallManager m(nullptr, nullptr);
        protocolByName = m.Search_ProtokollFile_by_DisplayName(Upper(DisplayName), ProtocolFile);
        DebugLine(L"PV8 ; MakeDeepScan ; Protocolfile now=" + ProtocolFile);
    }
    const std::wstring written = Trim(InstallLocation);
    const CanonicalPathResult canonical = CanonicalPath(written);
    const std::wstring loc = ExcludeTrailingBackslash(canonical.path);
    ownFolder_ = canonical && !loc.empty() && !Protected.IsProtectedFolder(loc) ? loc : std::wstring();
    if (!written.empty() && !canonical) {
        // A location the rules cannot compare (a ".." step, a share, a name the system would
        // read differently) is not searched: it could lead anywhere.
        DebugLine(L"PV8 ; MakeDeepScan ; InstallLocation refused=" + written);
    } else if (loc.empty() && !ProtocolFile.empty()) {
        DebugLine(L"PV8 ; MakeDeepScan ; No InstallLocation, but Protocolfile");
        std::vector<std::wstring> lines;
        ReadAnsiLines(ProtocolFile, lines);
        std::set<std::wstring> folders;
        bool inFiles = false;
        for (const auto& raw : lines) {
            const std::wstring l = Trim(raw);
            if (!l.empty() && l[0] == L'[') {
                inFiles = EqualsI(l, L"[Files_Added]");
                continue;
            }
            if (!inFiles || l.empty()) continue;
            const size_t bs = l.rfind(L'\\');
            if (bs != std::wstring::npos && bs > 0) folders.insert(l.substr(0, bs));
        }
        for (const auto& f : folders) {
            if (Stopped()) break;
            if (Is_InProgramFiles(f)) {
                DebugLine(L"PV8 ; MakeDeepScan ; ScanFolder=" + f);
                SucheFiles(f, customPointer, true,
                           protocolByName ? leftover::FileSource::ProtocolByName : leftover::FileSource::ProtocolFolder);
            } else {
                DebugLine(L"PV8 ; MakeDeepScan ; IgnoreFolder=" + f);
            }
        }
    } else if (!loc.empty()) {
        if (Protected.IsProtectedFolder(loc)) {
            // A program "installed" in a protected folder: nothing of that folder is offered.
            DebugLine(L"PV8 ; MakeDeepScan ; protected InstallLocation ignored=" + loc);
        } else {
            Status(loc);
            SucheFiles(loc, customPointer);
            const EntryInfo e = EntryOf(loc);
            if (e.exists && (e.attrs & FILE_ATTRIBUTE_DIRECTORY) && !IsLinkEntry(e)) AddSubfolders(loc, customPointer);
            if (e.exists && (e.attrs & FILE_ATTRIBUTE_DIRECTORY) && MayOffer(loc, true)) {
                TTreeData_Reste n;
                n.Path = loc;
                n.Typ = resteFolder;
                n.IsLink = IsLinkEntry(e);
                n.CustomPointer = customPointer;
                n.Reason = leftover::FileReason(ToU16(loc), ToU16(ownFolder_), leftover::FileSource::InstallFolder);
                AddNode(std::move(n));
            }
            Status(Msg(MessageId::MESSAGE_REGISTRY));
            Scan_Registry(loc, customPointer);
        }
    }
    // Its data folders and keys elsewhere, by the names its folders give.
    if (canonical || written.empty()) SearchOwnPlaces(customPointer);
    return static_cast<uint32_t>(Nodes.size() - before);
}

void TUninstallReste::Add_RegKeyContent(HKEY root, const std::wstring& key, const std::wstring& reference,
                                        const void* customPointer, uint32_t& subKeys, uint32_t& values, int depth) {
    if (depth > 64) return;
    const std::wstring rootName = RootKeyName(root);
    std::vector<std::wstring> names;
    RegListValueNames(root, key, names);
    for (const auto& v : names) {
        TTreeData_Reste n;
        n.Typ = resteRegKeyContent;
        n.IsSubValue = true;
        n.root = root;
        n.Key = key;
        n.Value = v.empty() ? L"(default)" : v;
        n.Path = rootName + L"\\" + key + L"\\" + n.Value;
        n.AdditionalInfo = reference;
        n.CustomPointer = customPointer;
        if (AddNode(std::move(n))) ++values;
    }
    std::vector<std::wstring> subs;
    RegListSubKeys(root, key, subs);
    for (const auto& s : subs) {
        TTreeData_Reste n;
        n.Typ = resteRegKeyContent;
        n.IsSubKey = true;
        n.root = root;
        n.Key = key + L"\\" + s;
        n.Path = rootName + L"\\" + n.Key;
        n.AdditionalInfo = reference;
        n.CustomPointer = customPointer;
        if (AddNode(std::move(n))) ++subKeys;
        Add_RegKeyContent(root, key + L"\\" + s, reference, customPointer, subKeys, values, depth + 1);
    }
}

uint32_t TUninstallReste::Scan_Registry(const std::wstring& dirIn, const void* customPointer) {
    const auto k = Key(dirIn);
    if (!k || !Is_ScanableFolder(*k)) return 0;
    const std::wstring dir = IncludeTrailingBackslash(*k);
    std::vector<TResteRegEntry> found;
    if (RegistrySearch && !Stopped()) found = RegistrySearch(dir, Job);
    if (UseDirectRegistrySearch && !Stopped()) {
        auto more = Search_DirectRegistryReferences(dir);
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    // A whole class key (a file type the program took over, a class) belongs to Windows or to
    // whoever registered it: only its parts that run the program are offered.
    std::vector<TResteRegEntry> parts;
    for (auto it = found.begin(); it != found.end();) {
        if (it->root && classkeys::IsWholeClassKey(ToU16(RootKeyName(it->root)), ToU16(it->Key))) {
            if (it->DeleteKey) AddClassKeyParts(*it, dir, parts);
            it = found.erase(it);
        } else {
            ++it;
        }
    }
    found.insert(found.end(), std::make_move_iterator(parts.begin()), std::make_move_iterator(parts.end()));
    uint32_t seen = 0;
    for (const auto& e : found) {
        Idle();
        if (!e.root || e.Key.empty()) continue;
        ++seen;
        // A reference into another program's folder is that program's.
        if (!e.File.empty() && Others.Touches(e.File)) continue;
        TTreeData_Reste n;
        n.root = e.root;
        n.Key = e.Key;
        n.AdditionalInfo = e.File;
        n.CustomPointer = customPointer;
        n.Path = RootKeyName(e.root) + L"\\" + e.Key;
        // Certain only when everything it would remove names this folder and nothing else.
        std::vector<std::u16string> texts = RegistryTexts(e.root, e.Key, e.DeleteKey ? nullptr : &e.Value);
        if (!e.File.empty()) texts.push_back(ToU16(ExpandEnvironment(e.File)));
        n.Reason = leftover::RegistryReason(texts, ToU16(ExcludeTrailingBackslash(dir)));
        if (e.DeleteKey) {
            n.Typ = resteRegKey;
        } else {
            n.Typ = resteRegValue;
            n.Value = e.Value.empty() ? L"(default)" : e.Value;
            n.Path += L"\\" + n.Value;
        }
        const bool isKey = e.DeleteKey;
        if (!AddNode(n)) continue;
        if (isKey) {
            uint32_t subKeys = 0, values = 0;
            const size_t at = Nodes.size() - 1;
            Add_RegKeyContent(e.root, e.Key, e.File, customPointer, subKeys, values, 0);
            Nodes[at].SubKeyCount = subKeys;
            Nodes[at].ValueCount = values;
        }
    }
    return seen;
}

void TUninstallReste::AddClassKeyParts(const TResteRegEntry& whole, const std::wstring& uppedDir,
                                       std::vector<TResteRegEntry>& out) {
    // Depth first over the class's keys, bounded: a class is small, a runaway one is not walked.
    size_t visited = 0;
    std::vector<std::pair<std::wstring, int>> stack{{whole.Key, 0}};
    while (!stack.empty() && visited < 20000 && !Stopped()) {
        auto [key, depth] = std::move(stack.back());
        stack.pop_back();
        ++visited;
        std::vector<std::wstring> values;
        RegListValueNames(whole.root, key, values);
        for (const auto& v : values) {
            const std::wstring data = RegReadString(whole.root, key, v);
            if (Upper(ExpandEnvironment(data)).find(uppedDir) == std::wstring::npos) continue;
            TResteRegEntry e;
            e.root = whole.root;
            // The file the entry runs or names, not the command text: a command line with its
            // quotes and arguments is no path, and would be taken for another program's.
            e.File = Extract_FileFromCommandLine(data);
            if (e.File.empty()) e.File = data;
            // "...\shell\<verb>\command" runs the program: the verb goes as a whole.
            const size_t last = key.rfind(L'\\');
            const size_t verbAt = last == std::wstring::npos ? std::wstring::npos : key.rfind(L'\\', last - 1);
            const size_t shellAt = verbAt == std::wstring::npos || verbAt == 0 ? std::wstring::npos : key.rfind(L'\\', verbAt - 1);
            const bool isCommand = last != std::wstring::npos && EqualsI(key.substr(last + 1), L"command") &&
                                   verbAt != std::wstring::npos &&
                                   EqualsI(key.substr(shellAt == std::wstring::npos ? 0 : shellAt + 1,
                                                      verbAt - (shellAt == std::wstring::npos ? 0 : shellAt + 1)),
                                           L"shell");
            if (isCommand && !classkeys::IsWholeClassKey(ToU16(RootKeyName(whole.root)), ToU16(key.substr(0, last)))) {
                e.Key = key.substr(0, last);
                e.DeleteKey = true;
            } else {
                e.Key = key;
                e.Value = v;
            }
            out.push_back(std::move(e));
        }
        if (depth >= 8) continue;
        std::vector<std::wstring> subs;
        RegListSubKeys(whole.root, key, subs);
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back({key + L"\\" + *it, depth + 1});
    }
}

uint32_t TUninstallReste::Count_Types(int32_t typ, bool compareCustomPointer, bool checkedOnly,
                                      const void* customPointer) const {
    uint32_t c = 0;
    for (const auto& n : Nodes) {
        if (AbortRequested) break;
        if (n.Typ != typ) continue;
        if (checkedOnly && !n.Checked) continue;
        if (compareCustomPointer && n.CustomPointer != customPointer) continue;
        ++c;
    }
    return c;
}

void TUninstallReste::CheckAll(bool on) {
    for (auto& n : Nodes) n.Checked = on;
}

// ---- deletion -----------------------------------------------------------------------------

bool TUninstallReste::DeleteFileNode(TTreeData_Reste& n, TFileWiper* wiper, TResteDeleteResult& r) {
    const EntryInfo e = EntryOf(n.Path);
    if (!e.exists) return false;
    if (IsLinkEntry(e) || (e.attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A file link: removed as itself or not at all; what it leads to is never touched.
        if (!IsWipeLink(e.attrs, e.tag)) return false;
        return RemoveLinkNoFollow(n.Path);
    }
    if (wiper) {
        // The wiper writes through whatever it opens: a file link that looks like a plain file
        // (Wine shows Unix links to files so) would have its target overwritten.
        UniqueFile h(::CreateFileW(n.Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!h || !HandleIsPath(h.get(), n.Path)) return false;
        // A file with another name (a hard link) shares its content with that name, which may
        // be a document of the user's: only this name goes, the content is not overwritten.
        BY_HANDLE_FILE_INFORMATION info{};
        const bool shared = !::GetFileInformationByHandle(h.get(), &info) || info.nNumberOfLinks > 1;
        h.reset();
        if (shared) {
            DebugLine(L"PV8: more than one name, deleted without wiping: " + n.Path);
            return DeleteFileNoFollow(n.Path);
        }
        DebugLine(L"PV8: Use FileWiper, delete " + n.Path);
        if (wiper->Wipe_File(n.Path)) return true;
    } else if (RecycleFiles) {
        // Undoable: the file goes to the recycle bin. Only a plain file comes here (links were
        // handled above), and moving a name never changes what another name of it holds.
        if (!DeleteToRecycleBin(n.Path, RecycleMode::NoErrorUi) || EntryOf(n.Path).exists) return false;
        n.Outcome = TResteOutcome::Recycled;
        return true;
    }
    return DeleteFileNoFollow(n.Path);
}

TResteDeleteResult TUninstallReste::DeleteChecked(bool wipe) {
    TResteDeleteResult r;
    std::unique_ptr<TFileWiper> wiper;
    if (wipe) wiper = std::make_unique<TFileWiper>();
    bool askedExplorer = false;
    // Registry entries go only once they are saved: one set for the whole run, made when the
    // first entry is about to go. When the set cannot be made, no registry entry goes.
    std::wstring backupSet;
    bool backupFailed = false;
    auto saved = [&](const TTreeData_Reste& n) {
        if (backupFailed) return false;
        if (backupSet.empty()) {
            backupSet = Backup_CreateFile(BackupFolder.empty() ? BackupsFolder() : BackupFolder, L"UNINSTALL");
            if (backupSet.empty() ||
                !Backup_WriteInfo(backupSet, L"UNINSTALL", L"UNINSTALL_LEFTOVERS", true, DisplayName)) {
                DebugLine(L"PV8: no backup set for the registry leftovers; none removed");
                backupFailed = true;
                return false;
            }
        }
        const bool ok = n.Typ == resteRegKey
                            ? Backup_RegistryKey(n.root, n.Key, backupSet)
                            : Backup_RegistryValue(n.root, n.Key, n.Value == L"(default)" ? L"" : n.Value, backupSet);
        if (!ok) DebugLine(L"PV8: could not be saved, kept: " + n.Path);
        return ok;
    };
    for (auto& n : Nodes)
        if (n.Checked && n.Typ <= resteRegValue) ++r.Checked;
    for (auto& n : Nodes) {
        if (AbortRequested) {
            r.Aborted = true;
            break;
        }
        Idle();
        n.Outcome = TResteOutcome::NotChosen;
        if (!n.Checked) continue;
        switch (n.Typ) {
        case resteFile: {
            // Never delete what is not to be offered, whatever the list says.
            if (!MayOffer(n.Path, false)) {
                n.Outcome = TResteOutcome::Refused;
                r.Failed.push_back(n.Path);
                break;
            }
            const EntryInfo e = EntryOf(n.Path);
            if (e.gone) {
                // Gone already: nothing to count, nothing failed. A file that could not even be
                // looked at (no access) is not gone: its deletion is tried and reported.
                n.Outcome = TResteOutcome::AlreadyGone;
                break;
            }
            bool ok = DeleteFileNode(n, wiper.get(), r);
            if (!ok && EndsWithI(n.Path, L".dll") && !askedExplorer && AskRestartExplorer) {
                askedExplorer = true;
                if (AskRestartExplorer()) {
                    if (EndExplorer) EndExplorer();
                    r.ExplorerRestarted = true;
                    ::Sleep(100);
                    ok = DeleteFileNode(n, wiper.get(), r);
                }
            }
            if (ok) {
                ++r.FilesDeleted;
                r.BytesDeleted += e.size;
                ++r.DeepScanObjectsDeleted;
                if (n.Outcome != TResteOutcome::Recycled) n.Outcome = TResteOutcome::Removed;
            } else {
                n.Outcome = TResteOutcome::Failed;
                r.Failed.push_back(n.Path);
            }
            break;
        }
        case resteRegValue: {
            const std::wstring v = n.Value == L"(default)" ? L"" : n.Value;
            const bool absent = RegValuePresence(n.root, n.Key, v) == RegPresence::Absent;
            if (absent || (saved(n) && RegDeleteValue(n.root, n.Key, v))) {
                ++r.RegValuesDeleted;
                ++r.DeepScanObjectsDeleted;
                n.Outcome = absent ? TResteOutcome::AlreadyGone : TResteOutcome::Removed;
            } else {
                n.Outcome = TResteOutcome::Failed;
                r.Failed.push_back(n.Path);
            }
            break;
        }
        case resteRegKey: {
            const bool absent = RegKeyPresence(n.root, n.Key) == RegPresence::Absent;
            if (absent || (saved(n) && RegDeleteKeyTree(n.root, n.Key))) {
                r.RegKeysDeleted += 1 + n.SubKeyCount;
                r.RegValuesDeleted += n.ValueCount;
                r.DeepScanObjectsDeleted += 1 + n.SubKeyCount + n.ValueCount;
                n.Outcome = absent ? TResteOutcome::AlreadyGone : TResteOutcome::Removed;
            } else {
                n.Outcome = TResteOutcome::Failed;
                r.Failed.push_back(n.Path);
            }
            break;
        }
        default:
            break;
        }
    }
    if (!backupSet.empty()) Backup_Finish(backupSet);
    if (r.ExplorerRestarted && StartExplorer) StartExplorer();
    if (!AbortRequested) {
        DebugLine(L"PV8:UninstallReste_DeleteEmptyFolders->Count=" +
                  std::to_wstring(Count_Types(resteFolder, false, false, nullptr)));
        Delete_EmptyFolders_FromTree(&r);
    }
    for (auto& n : Nodes) {
        if (!n.Checked || n.Typ != resteFolder) continue;
        if (n.Outcome == TResteOutcome::Removed) continue;
        const std::wstring p = ExcludeTrailingBackslash(n.Path);
        if (!EntryOf(p).exists) {
            if (n.Outcome == TResteOutcome::NotChosen) n.Outcome = TResteOutcome::AlreadyGone;
            continue;
        }
        if (n.Outcome == TResteOutcome::NotChosen)
            n.Outcome = !MayOffer(p, true) || Protected.IsProtectedFolder(p) ? TResteOutcome::Refused : TResteOutcome::NotEmpty;
        r.Failed.push_back(n.Path);
    }
    return r;
}

uint32_t TUninstallReste::Delete_EmptyFolders_FromTree(TResteDeleteResult* result) {
    // Deepest first: a parent is tried after all its children, so one pass does what repeated
    // passes in list order would.
    std::vector<TTreeData_Reste*> folders;
    for (auto& n : Nodes)
        if (n.Checked && n.Typ == resteFolder) folders.push_back(&n);
    std::stable_sort(folders.begin(), folders.end(), [](const TTreeData_Reste* a, const TTreeData_Reste* b) {
        return std::count(a->Path.begin(), a->Path.end(), L'\\') > std::count(b->Path.begin(), b->Path.end(), L'\\');
    });
    uint32_t removed = 0;
    for (auto* n : folders) {
        if (AbortRequested) break;
        Idle();
        const std::wstring p = ExcludeTrailingBackslash(n->Path);
        if (!MayOffer(p, true) || Protected.IsProtectedFolder(p)) continue;
        const EntryInfo e = EntryOf(p);
        if (!e.exists) continue;
        DebugLine(L"PV8: Delete Folder " + p);
        const bool ok = IsLinkEntry(e) ? RemoveLinkNoFollow(p) : RemoveFolderNoFollow(p);
        if (ok) {
            n->Outcome = TResteOutcome::Removed;
            ++removed;
            if (result) {
                ++result->FoldersDeleted;
                ++result->DeepScanObjectsDeleted;
            }
        }
    }
    return removed;
}

}  // namespace pv
