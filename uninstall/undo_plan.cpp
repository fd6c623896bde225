/*
 * Builds the undo plan of one program's install protocol on this machine. MakeUndoPlan first
 * judges who owns the protocol and the undo file, then reads both, then gathers the machine's
 * places (the Windows folder, every profile's folders, the protected folders and the folders of
 * programs that stay) into Places. These facts, with live lookups of files, services, running
 * processes and uninstall entries, reach undoplan::MakePlan as the callbacks of a World. The place
 * callback holds Places by reference, so the plan has to be made before MakeUndoPlan returns, as
 * it is.
 */
#include "uninstall/undo_plan.h"

#include <aclapi.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>

#include "foundation/canonical_path.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/link_safe_delete.h"
#include "foundation/registry.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_search.h"

namespace pv {

namespace {

using undoplan::Refusal;

const std::wstring kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";
const std::wstring kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const std::wstring kUserShellFolders = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
// Besides the named values, this value name in a profile's shell folders also counts as personal
// in ProfileFoldersOfEveryProfile.
const wchar_t kDownloadsValue[] = L"{374DE290-123F-4565-9164-39C4925E467B}";

// Decoders handed to regfile::ParseBytes for an undo file in ANSI or UTF-8; both end as UTF-16.
std::u16string AnsiBytes(std::string_view b) { return ToU16(FromAnsi(b)); }
std::u16string Utf8Bytes(std::string_view b) { return ToU16(FromUtf8(b)); }

// Empty for a null SID or a failed conversion; hold takes the buffer the API allocates, so it is
// released after the text is copied into the returned string.
std::wstring SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text)) return {};
    UniqueLocal hold(text);
    return text;
}

// The form the place rules compare: canonical, upper case, without trailing backslash.
std::wstring PlaceKey(const std::wstring& path) {
    // Empty when the path cannot be made canonical, and an empty Windows key makes Places::Of skip
    // its Windows rule. Example: "c:\windows\" gives "C:\WINDOWS".
    const CanonicalPathResult c = CanonicalPath(path);
    return c ? Upper(ExcludeTrailingBackslash(c.path)) : std::wstring();
}

std::wstring ExpandForProfile(const std::wstring& text, const std::wstring& profileRoot) {
    // %USERPROFILE% is replaced case-insensitively before the general expansion, so a value of
    // another profile expands to that profile's root: "%USERPROFILE%\Docs" with root "C:\Users\B"
    // gives "C:\Users\B\Docs". Other variables still expand with this process's environment.
    std::wstring t = ReplaceAllI(text, L"%USERPROFILE%", profileRoot);
    return ExpandEnvironment(t);
}

// What the plan rules ask of this machine.
struct Places {
    std::wstring windows;                // PlaceKey of the Windows folder
    std::vector<std::wstring> personal;  // PlaceKeys
    TProtectedFolders protectedFolders = TProtectedFolders::FromSystem();
    TOtherPrograms others;

    // The rules are tried in order and the first match names the refusal. The Windows folder
    // matches itself and everything below it; a personal folder matches only what lies below it,
    // so the folder itself falls to the protected-folder check. The backslash added to each prefix
    // keeps "C:\WINDOWSX" from matching "C:\WINDOWS". The path is upper-cased here but not made
    // canonical, so callers pass long forms.
    Refusal Of(const std::wstring& path, bool folder) const {
        const std::wstring up = Upper(ExcludeTrailingBackslash(path));
        if (!windows.empty() && (up == windows || StartsWith(up, windows + L"\\"))) return Refusal::WindowsFolder;
        for (const auto& p : personal)
            if (StartsWith(up, p + L"\\")) return Refusal::PersonalFolder;
        if (folder ? protectedFolders.IsProtectedFolder(path) : protectedFolders.IsProtected(path))
            return Refusal::ProtectedFolder;
        if (others.Touches(path)) return Refusal::OtherProgram;
        return Refusal::None;
    }
};

// Leaves out process 0, this process, and any process that cannot be opened or whose image name
// cannot be read; with no snapshot the list is empty.
std::vector<undoplan::Process> RunningProcesses() {
    std::vector<undoplan::Process> out;
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return out;
    const DWORD self = ::GetCurrentProcessId();
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) {
        if (pe.th32ProcessID == 0 || pe.th32ProcessID == self) continue;
        UniqueHandle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pe.th32ProcessID));
        if (!h) continue;
        wchar_t buf[MAX_PATH * 2];
        // In: the buffer's size in characters; out: the length written, used to build the string.
        DWORD n = MAX_PATH * 2;
        if (!::QueryFullProcessImageNameW(h.get(), 0, buf, &n)) continue;
        out.push_back({pe.th32ProcessID, ToU16(std::wstring(buf, n))});
    }
    return out;
}

}  // namespace

HKEY RootKeyOf(regfile::Root root) {
    switch (root) {
        case regfile::Root::LocalMachine: return HKEY_LOCAL_MACHINE;
        case regfile::Root::Users: return HKEY_USERS;
        case regfile::Root::ClassesRoot: return HKEY_CLASSES_ROOT;
        case regfile::Root::CurrentUser: return HKEY_CURRENT_USER;
        case regfile::Root::CurrentConfig: return HKEY_CURRENT_CONFIG;
    }
    return nullptr;
}

std::wstring FileOwnerSid(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // owner points into sd, so the SID is turned into text while hold still keeps sd.
    const DWORD rc = ::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                             nullptr, nullptr, &sd);
    // Taken before the result is checked, so sd is released on failure too.
    UniqueLocal hold(sd);
    if (rc != ERROR_SUCCESS) {
        DebugLine(L"(Uninstallmodul) owner of " + path + L" not readable: " + ErrorText(rc));
        return {};
    }
    return SidText(owner);
}

TProfileFolders ProfileFoldersOfEveryProfile() {
    TProfileFolders out;
    // Trims and drops anything under three characters, such as the empty text of a known folder
    // that is not found. Every folder kept goes to protectedFolders; personal ones go to both
    // lists.
    auto add = [&](const std::wstring& folder, bool personal) {
        const std::wstring f = Trim(folder);
        if (f.size() < 3) return;
        out.protectedFolders.push_back(f);
        if (personal) out.personal.push_back(f);
    };
    // This account's and the public folders, as the shell knows them.
    for (const KNOWNFOLDERID* id : {&FOLDERID_Documents, &FOLDERID_Pictures, &FOLDERID_Music, &FOLDERID_Videos,
                                    &FOLDERID_Downloads, &FOLDERID_Favorites, &FOLDERID_Contacts, &FOLDERID_SavedGames,
                                    &FOLDERID_PublicDocuments, &FOLDERID_PublicPictures, &FOLDERID_PublicMusic,
                                    &FOLDERID_PublicVideos, &FOLDERID_PublicDownloads})
        add(GetKnownFolder(*id), true);
    for (const KNOWNFOLDERID* id : {&FOLDERID_Profile, &FOLDERID_Desktop, &FOLDERID_PublicDesktop, &FOLDERID_Public,
                                    &FOLDERID_RoamingAppData, &FOLDERID_LocalAppData, &FOLDERID_LocalAppDataLow,
                                    &FOLDERID_StartMenu, &FOLDERID_CommonStartMenu, &FOLDERID_Programs,
                                    &FOLDERID_CommonPrograms, &FOLDERID_Startup, &FOLDERID_CommonStartup,
                                    &FOLDERID_Links, &FOLDERID_SendTo, &FOLDERID_Templates, &FOLDERID_ProgramData,
                                    &FOLDERID_UserProfiles})
        add(GetKnownFolder(*id), false);
    // Every profile of the profile list, with the folders of its own shell settings when its
    // registry is loaded.
    std::vector<std::wstring> sids;
    {
        RegistryViewScope view(true);
        RegListSubKeys(HKEY_LOCAL_MACHINE, kProfileList, sids);
    }
    for (const auto& sid : sids) {
        std::wstring root;
        {
            RegistryViewScope view(true);
            // ProfileImagePath may hold variables, so it is expanded before use.
            root = ExpandEnvironment(RegReadString(HKEY_LOCAL_MACHINE, kProfileList + L"\\" + sid, L"ProfileImagePath"));
        }
        root = ExcludeTrailingBackslash(Trim(root));
        if (root.size() < 3) continue;
        add(root, false);
        for (const wchar_t* p : {L"Documents", L"My Documents", L"Pictures", L"Music", L"Videos", L"Downloads",
                                 L"Favorites", L"Contacts", L"Saved Games"})
            add(root + L"\\" + p, true);
        for (const wchar_t* p : {L"Desktop", L"AppData", L"AppData\\Roaming", L"AppData\\Local", L"AppData\\LocalLow",
                                 L"Links", L"Searches", L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu",
                                 L"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"})
            add(root + L"\\" + p, false);
        std::vector<std::wstring> names;
        const std::wstring shellKey = sid + L"\\" + kUserShellFolders;
        // Read from the profile's hive under HKEY_USERS: a profile whose hive is not loaded gives
        // no names and keeps only the fixed folders above.
        RegListValueNames(HKEY_USERS, shellKey, names);
        for (const auto& n : names) {
            const bool personal = EqualsI(n, L"Personal") || EqualsI(n, L"My Pictures") || EqualsI(n, L"My Music") ||
                                  EqualsI(n, L"My Video") || EqualsI(n, L"Favorites") || EqualsI(n, kDownloadsValue);
            add(ExpandForProfile(RegReadString(HKEY_USERS, shellKey, n), root), personal);
        }
    }
    return out;
}

bool TUndoPlan::WrittenByAnotherAccount() const {
    // An untrusted protocol owner decides alone; the undo file's owner counts only when there is
    // an undo file.
    if (!undoplan::Trusted(ProtocolOwner)) return true;
    return !UndoFile.empty() && !undoplan::Trusted(UndoOwner);
}

TUndoPlan MakeUndoPlan(const TTreeData_Uninstall& program, const std::wstring& protocol, const std::wstring& undoFile,
                       const TUndoPlanInputs& inputs) {
    TUndoPlan plan;
    plan.DisplayName = program.DisplayName;
    plan.Protocol = protocol;
    plan.UndoFile = undoFile;

    // Who wrote the two files.
    const std::wstring me = ProcessUserSid();
    // inputs.OwnerOf replaces the security lookup when set.
    auto owner = [&](const std::wstring& file) { return inputs.OwnerOf ? inputs.OwnerOf(file) : FileOwnerSid(file); };
    plan.ProtocolOwnerSid = owner(protocol);
    plan.ProtocolOwner = undoplan::JudgeOwner(ToU16(plan.ProtocolOwnerSid), ToU16(me));
    if (!undoFile.empty()) {
        plan.UndoOwnerSid = owner(undoFile);
        plan.UndoOwner = undoplan::JudgeOwner(ToU16(plan.UndoOwnerSid), ToU16(me));
    }

    ProtocolText text;
    plan.Read = text.Load(protocol);
    // An unreadable protocol gives a plan with its owners filled but Read false and no items.
    if (!plan.Read) return plan;
    regfile::File undo;
    bool haveUndo = false;
    if (!undoFile.empty()) {
        std::string bytes;
        // When reading fails the plan is still made, only without the undo file's registry items.
        if (ReadFileBytes(undoFile, bytes, 4, 25)) {
            undo = regfile::ParseBytes(bytes, AnsiBytes, Utf8Bytes);
            haveUndo = true;
        } else {
            DebugLine(L"(Uninstallmodul) undo file not readable: " + undoFile);
        }
    }

    // The places of this machine.
    Places places;
    std::wstring windows = WindowsFolder;
    // When WindowsFolder is empty the system is asked; a length of zero, or of MAX_PATH and up,
    // leaves windows empty.
    if (windows.empty()) {
        wchar_t buf[MAX_PATH];
        const UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
        if (n > 0 && n < MAX_PATH) windows.assign(buf, n);
    }
    places.windows = PlaceKey(windows);
    const TProfileFolders profiles = ProfileFoldersOfEveryProfile();
    // All profile folders, the personal ones too, become protected folders.
    for (const auto& f : profiles.protectedFolders) places.protectedFolders.Add(f);
    for (const auto& f : profiles.personal) {
        const std::wstring k = PlaceKey(f);
        // Keys of three characters or fewer, such as "C:" from a drive root, are dropped: with the
        // backslash that Of adds they would mark every path on that drive as personal.
        if (k.size() > 3) places.personal.push_back(k);
    }
    places.others = OtherProgramsFromInventory(&program, program.DisplayName, places.protectedFolders);

    undoplan::World w;
    w.longForm = [](const std::u16string& plain) {
        const CanonicalPathResult c = CanonicalPath(FromU16(plain));
        return c ? ToU16(c.path) : plain;
    };
    w.existence = [](const std::u16string& path) {
        // Paths of three characters or fewer are drive roots, which no folder lists, so their
        // attributes are asked instead.
        if (path.size() <= 3) {  // a drive root is listed by no folder
            const DWORD a = ::GetFileAttributesW(FromU16(path).c_str());
            if (a == INVALID_FILE_ATTRIBUTES) return undoplan::Existence::Missing;
            return (a & FILE_ATTRIBUTE_DIRECTORY) ? undoplan::Existence::Folder : undoplan::Existence::File;
        }
        const DirEntryInfo e = ReadDirEntry(FromU16(path));
        if (!e.exists) return undoplan::Existence::Missing;
        // A link is no file of the setup's to delete, whatever it leads to.
        if ((e.attrs & FILE_ATTRIBUTE_DIRECTORY) || IsLinkEntry(e)) return undoplan::Existence::Folder;
        return undoplan::Existence::File;
    };
    // Holds places by reference, which stays valid only while this function runs.
    w.place = [&places](const std::u16string& path, bool folder) { return places.Of(FromU16(path), folder); };
    w.serviceImage = [](const std::u16string& name) -> std::optional<std::u16string> {
        RegistryViewScope view(true);
        const std::wstring key = kServicesKey + FromU16(name);
        // No service key means no service, and the planner leaves the name out.
        if (!RegKeyExists(HKEY_LOCAL_MACHINE, key)) return std::nullopt;
        return ToU16(RegReadString(HKEY_LOCAL_MACHINE, key, L"ImagePath"));
    };
    w.expand = [](const std::u16string& t) { return ToU16(ExpandEnvironment(FromU16(t))); };
    w.windowsFolder = ToU16(ExcludeTrailingBackslash(windows));
    w.processes = RunningProcesses();
    // The inputs' kept entry is tested before the program's own key. Any other existing entry
    // counts as another program's only while the file in its UninstallString exists; an entry
    // whose program is gone counts as removable.
    w.uninstallEntry = [&](regfile::Root r, const std::u16string& k) {
        const HKEY root = RootKeyOf(r);
        const std::wstring key = FromU16(k);
        RegistryViewScope view(true);
        if (!RegKeyExists(root, key)) return undoplan::EntryState::Missing;
        if (inputs.KeptRoot && root == inputs.KeptRoot && EqualsI(key, inputs.KeptKey)) return undoplan::EntryState::Kept;
        if (program.root == root && EqualsI(key, program.Key)) return undoplan::EntryState::Removable;
        // Another entry is another program's while the program it runs is there.
        const std::wstring command = RegReadString(root, key, L"UninstallString");
        const std::wstring file = Trim(command).empty() ? std::wstring() : Extract_FileFromCommandLine(command);
        return !file.empty() && FileExists(file) ? undoplan::EntryState::OtherProgram : undoplan::EntryState::Removable;
    };
    // True when an item's effect is already in place: a deleted value or key is absent, a set
    // value has the same type and bytes. Any other action gives false.
    w.alreadyDone = [](const undoplan::RegItem& i) {
        const HKEY root = RootKeyOf(i.root);
        const std::wstring key = FromU16(i.key), value = FromU16(i.value);
        RegistryViewScope view(true);
        switch (i.action) {
            case undoplan::RegAction::DeleteValue: return RegValuePresence(root, key, value) == RegPresence::Absent;
            case undoplan::RegAction::DeleteKey:
            case undoplan::RegAction::DeleteKeyIfEmpty: return RegKeyPresence(root, key) == RegPresence::Absent;
            case undoplan::RegAction::SetValue: {
                std::vector<uint8_t> data;
                DWORD type = 0;
                return RegReadRaw(root, key, value, data, type) && type == i.type && data == i.data;
            }
            default: return false;
        }
    };
    // Without a read undo file the planner gets nullptr and plans no registry items from it.
    plan.Items = undoplan::MakePlan(text.Text(), haveUndo ? &undo : nullptr, w);
    return plan;
}

}  // namespace pv
