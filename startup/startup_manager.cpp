/*
 * Finds and changes the programs that start with Windows: shortcuts in the common and user Startup
 * folders and values in the Run keys of the machine and of the console user. Each one is held as a
 * TTreeData_Autostart in FTree. Search fills FTree from the active places and from their "not
 * active" counterparts (a folder under the program's Backups\ST, or a "not active" subkey),
 * applies the StartupApproved marks when that list is in use, and reads each entry's file details.
 * Switching and deleting first start or continue a backup set, saving the registry values they
 * touch before changing anything, and call Backup_Finish afterwards; editing does the same.
 * Compare_With_DV attaches the votes and averages of a rating file to the entries it matches.
 */
#include "startup/startup_manager.h"

#include <bcrypt.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "backup/registry_backup.h"
#include "cleaners/registry_optimizer.h"
#include "foundation/com_scope.h"
#include "foundation/environment.h"
#include "foundation/file_version.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "startup/startup_rules.h"

namespace pv {

namespace {

using startup::AutostartKind;

// The system's own on/off lists for the Run keys; ApprovedKey picks Run32 for entries whose key
// contains WOW6432Node.
const wchar_t kApprovedRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t kApprovedRun32[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";

std::wstring W(const std::u16string& s) { return FromU16(s); }

// SHCreateDirectoryExW also makes missing parent folders. An existing path counts as success only
// when DirectoryExists confirms it, so a file of that name gives false.
bool CreateFolder(const std::wstring& path) {
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS ? DirectoryExists(path) : false;
}

// The MD5 digest of a file as 32 upper-case hex digits; empty when it cannot be read.
std::string FileMd5(const std::wstring& path) {
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f) return {};
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&alg, BCRYPT_MD5_ALGORITHM, nullptr, 0))) return {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0))) {
        ::BCryptCloseAlgorithmProvider(alg, 0);
        return {};
    }
    // The file is hashed in 64 KiB chunks until ReadFile reports 0 bytes, which is the end of the
    // file.
    std::vector<uint8_t> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(f.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!BCRYPT_SUCCESS(::BCryptHashData(hash, buffer.data(), got, 0))) {
            ok = false;
            break;
        }
    }
    uint8_t digest[16] = {};
    // The digest is finished only when every read and hash step succeeded. Both handles are
    // released on every path past this point.
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return {};
    // Each byte gives two digits, high nibble first; for example, 0x3F becomes "3F".
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// The value's exact type and data; false when it cannot be read.
bool ReadValue(HKEY root, const std::wstring& key, const std::wstring& name, std::vector<uint8_t>& data, DWORD& type) {
    return RegReadRaw(root, key, name, data, type);
}

bool WriteValue(HKEY root, const std::wstring& key, const std::wstring& name, const std::vector<uint8_t>& data,
                DWORD type) {
    // Empty data is passed as a null pointer with size 0, so an empty value can still be written.
    return RegWriteValue(root, key, name, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()), type);
}

// Moves a value with its type and data from one key to another: written there, checked, then
// deleted here. When the delete fails the target is put back as it was.
bool MoveValue(HKEY root, const std::wstring& from, const std::wstring& to, const std::wstring& name) {
    std::vector<uint8_t> data, before;
    DWORD type = 0, beforeType = 0;
    if (!ReadValue(root, from, name, data, type)) return false;
    // The target's old value, if it had one, is kept so that a failed move can restore it.
    const bool existed = ReadValue(root, to, name, before, beforeType);
    if (!WriteValue(root, to, name, data, type)) return false;
    std::vector<uint8_t> check;
    DWORD checkType = 0;
    // The copy is read back and compared byte for byte and by type before the source is removed. A
    // mismatch undoes the write.
    if (!ReadValue(root, to, name, check, checkType) || check != data || checkType != type) {
        if (existed) WriteValue(root, to, name, before, beforeType);
        else RegDeleteValue(root, to, name);
        return false;
    }
    // If the source cannot be deleted, the target is rolled back so the value does not end up in
    // both keys.
    if (!RegDeleteValue(root, from, name)) {
        if (existed) WriteValue(root, to, name, before, beforeType);
        else RegDeleteValue(root, to, name);
        return false;
    }
    return true;
}

}  // namespace

// Value names under this HKLM key are the upper-cased display names of entries treated as
// exceptions (see FillEntryDetails).
std::wstring AutoStartExceptionsKey() { return OptionsKey + L"\\ST_Exceptions"; }

// The target path of a .lnk file, or empty on any failure. With SLGP_RAWPATH, environment
// variables in the path stay unexpanded.
std::wstring ReadShortcutTarget(const std::wstring& lnk) {
    ComScope com;
    ComRef<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Put()))))
        return {};
    ComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put())))) return {};
    if (FAILED(file->Load(lnk.c_str(), STGM_READ))) return {};
    wchar_t path[MAX_PATH * 4] = {};
    if (FAILED(link->GetPath(path, static_cast<int>(std::size(path)), nullptr, SLGP_RAWPATH))) return {};
    return path;
}

// Only the shortcut's path is replaced; its other fields are kept as loaded. The link is then
// saved back to the same file.
bool WriteShortcutTarget(const std::wstring& lnk, const std::wstring& target) {
    ComScope com;
    ComRef<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Put()))))
        return false;
    ComRef<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Put())))) return false;
    if (FAILED(file->Load(lnk.c_str(), STGM_READWRITE))) return false;
    if (FAILED(link->SetPath(target.c_str()))) return false;
    return SUCCEEDED(file->Save(lnk.c_str(), TRUE));
}

TAutoStartPlaces TAutoStartPlaces::Defaults() {
    TAutoStartPlaces p;
    // The folders' places even when a folder does not exist (yet): an entry returned to it makes it.
    p.commonStartup = GetShellFolder(CSIDL_COMMON_STARTUP | CSIDL_FLAG_DONT_VERIFY);
    p.userStartup = GetShellFolder(CSIDL_STARTUP | CSIDL_FLAG_DONT_VERIFY);
    p.programFolder = ProgramFolder;
    // When no console user SID is known, userRoot and userPrefix keep their defaults.
    const std::wstring& sid = ConsoleUserSidForRegistry();
    if (!sid.empty()) {
        p.userRoot = HKEY_USERS;
        p.userPrefix = sid + L"\\";
    }
    p.wow6432 = Is64BitWindows;
    p.startupApproved = IsWindows10;
    return p;
}

TAutoStartManager::TAutoStartManager(TAutoStartPlaces places) : places_(std::move(places)) {}

// The common folder kind parks in "not active1"; every other kind parks in "not active2".
// ToggleShortcut relies on these two folder names to find the way back.
std::wstring TAutoStartManager::InactiveFolder(int kind) const {
    return places_.programFolder + (kind == startup::kCommonFolder ? L"\\Backups\\ST\\not active1" : L"\\Backups\\ST\\not active2");
}

// Returns the StartupApproved key for an entry and sets root, or returns empty when the system
// list does not apply. For example, "...\Run\not active" is first reduced to "...\Run" and so
// qualifies, while "...\RunOnce" gives empty.
std::wstring TAutoStartManager::ApprovedKey(const TTreeData_Autostart& e, HKEY& root) const {
    if (e.AutostartType != startup::kMachineRun && e.AutostartType != startup::kUserRun) return {};
    // The system's list holds the entries of the Run keys only: a RunOnce or RunServices entry
    // marked there would still start, so those are always parked in their "not active" key.
    const std::u16string key = ToU16(e.key);
    const std::u16string active = startup::IsNotActiveKey(key) ? startup::ParentKey(key) : key;
    const size_t slash = active.rfind(u'\\');
    if (slash == std::u16string::npos || !text::EqualsI(std::u16string_view(active).substr(slash + 1), u"Run")) return {};
    const bool wow = Upper(e.key).find(L"WOW6432NODE") != std::wstring::npos;
    const std::wstring list = wow ? kApprovedRun32 : kApprovedRun;
    if (e.AutostartType == startup::kMachineRun) {
        root = HKEY_LOCAL_MACHINE;
        return list;
    }
    // A user entry's list lies under the same root and prefix as its Run key.
    root = places_.userRoot;
    return places_.userPrefix + list;
}

// Recomputes the display name, the real file, its version texts, whether it exists, and whether it
// is an exception. It is called after every scan and after a command line changes.
void TAutoStartManager::FillEntryDetails(TTreeData_Autostart& e) const {
    if (!e.Filename.empty()) e.DisplayName = W(startup::ShortcutDisplayName(ToU16(e.Filename)));
    e.FileDesc.clear();
    e.FileCompany.clear();
    e.RealFile_Exists = true;
    std::wstring cmd = Upper(Trim(e.Command));
    // Environment variables are expanded only when the command contains a %. The command is
    // upper-cased before and after expansion, so every path derived from it is upper case.
    if (cmd.find(L'%') != std::wstring::npos) cmd = Upper(ExpandEnvironment(cmd));
    const startup::RealFileText cut = startup::CutRundllCommand(ToU16(cmd));
    // cut.lookUp decides whether the text is a command line that CommandLineToPath must reduce to
    // a path, or is used as it stands.
    e.RealFile_Full = cut.lookUp ? Trim(CommandLineToPath(W(cut.text))) : W(cut.text);
    if (!e.RealFile_Full.empty()) {
        const FileVersionTexts v = ReadFileVersionTexts(e.RealFile_Full);
        e.FileDesc = v.description;
        e.FileCompany = v.company;
    }
    e.RealFile_Exists = !e.RealFile_Full.empty() && FileExists(e.RealFile_Full);
    e.is_Exception = RegValueExists(HKEY_LOCAL_MACHINE, AutoStartExceptionsKey(), Upper(e.DisplayName));
}

// Adds one entry per .lnk file in the folder and skips subfolders. A missing or empty folder adds
// nothing. Command is the shortcut's target, which is empty when the target cannot be read.
void TAutoStartManager::ListFolder(const std::wstring& folder, int kind, bool active) {
    if (folder.empty()) return;
    WIN32_FIND_DATAW fd;
    UniqueFind find(::FindFirstFileW((folder + L"\\*.lnk").c_str(), &fd));
    if (!find) return;
    do {
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        TTreeData_Autostart e;
        e.AutostartType = kind;
        e.rootkey = HKEY_LOCAL_MACHINE;
        e.Filename = folder + L"\\" + fd.cFileName;
        e.Command = ReadShortcutTarget(e.Filename);
        e.Active = active;
        FTree.push_back(std::move(e));
    } while (::FindNextFileW(find.get(), &fd));
}

void TAutoStartManager::ListKeys(HKEY root, const std::wstring& prefix, int kind) {
    // The WOW6432Node variants of the key list are walked only on 64-bit Windows.
    for (bool wow : {false, true}) {
        if (wow && !places_.wow6432) break;
        for (const auto& k : startup::RunKeyList(wow)) {
            const std::wstring key = prefix + W(k);
            // Whether an entry counts as active is decided by the key it was found in; Search may
            // still switch it off through the approved list.
            const bool active = !startup::IsNotActiveKey(k);
            RegKeyReader reader(root, key);
            if (!reader.IsOpen()) continue;
            RegForEachValue(reader.Handle(), true, RegEnumOnError::Skip,
                            [&](const wchar_t* name, DWORD nameLength, DWORD type, const uint8_t* data, DWORD size) {
                                TTreeData_Autostart e;
                                e.AutostartType = kind;
                                e.rootkey = root;
                                e.key = key;
                                e.Value = std::wstring(name, nameLength);
                                e.DisplayName = e.Value;
                                // Only string values get a command. Other types are listed with an
                                // empty Command.
                                if (type == REG_SZ || type == REG_EXPAND_SZ) {
                                    std::wstring s(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
                                    // The data usually includes the terminating null. For example,
                                    // "a.exe" as REG_SZ has size 12, which gives 6 characters;
                                    // wcsnlen then cuts them to 5.
                                    s.resize(wcsnlen(s.c_str(), s.size()));
                                    e.Command = s;
                                }
                                e.Active = active;
                                FTree.push_back(std::move(e));
                                return true;
                            });
        }
    }
}

int TAutoStartManager::Search() {
    // All registry access in the scan goes through this view scope. FTree is rebuilt from scratch
    // on each call.
    RegistryViewScope view(places_.wow6432);
    FTree.clear();
    ListFolder(places_.commonStartup, startup::kCommonFolder, true);
    ListFolder(InactiveFolder(startup::kCommonFolder), startup::kCommonFolder, false);
    ListFolder(places_.userStartup, startup::kUserFolder, true);
    ListFolder(InactiveFolder(startup::kUserFolder), startup::kUserFolder, false);
    ListKeys(HKEY_LOCAL_MACHINE, L"", startup::kMachineRun);
    ListKeys(places_.userRoot, places_.userPrefix, startup::kUserRun);
    const std::wstring ownFolder = Upper(places_.programFolder);
    for (auto& e : FTree) {
        // Only active registry entries are checked, so a value parked in a "not active" key stays
        // inactive whatever its mark says.
        if (places_.startupApproved && e.Active && !e.key.empty()) {
            HKEY aroot = HKEY_LOCAL_MACHINE;
            const std::wstring akey = ApprovedKey(e, aroot);
            std::vector<uint8_t> mark;
            DWORD type = 0;
            if (!akey.empty() && ReadValue(aroot, akey, e.Value, mark, type) && startup::ApprovedDisables(type, mark))
                e.Active = false;
        }
        FillEntryDetails(e);
        // Untouchable compares the upper-cased command with the upper-cased program folder;
        // Compare_With_DV skips these entries.
        e.Untouchable = startup::IsUntouchable(ToU16(Upper(e.Command)), ToU16(ownFolder));
    }
    return static_cast<int>(FTree.size());
}

// Records why the change failed and passes the result through, so callers can write return
// Fail(...).
TAutoStartChange TAutoStartManager::Fail(TAutoStartChange result, const std::wstring& why) {
    LastError = why;
    return result;
}

bool TAutoStartManager::Start_or_continue_Backup() {
    if (Backup_StartOrContinue(BackupFile, places_.programFolder + L"\\Backups", L"ST", L"ST_CHANGED")) return true;
    LastError = kBackupCreateFailedText;
    return false;
}

bool TAutoStartManager::SaveValue(HKEY root, const std::wstring& key, const std::wstring& value) {
    return Backup_RegistryValue(root, key, value, BackupFile);
}

// Deactivating moves the shortcut to the kind's inactive folder. Activating moves it back to the
// Startup folder named by the inactive folder it sits in.
TAutoStartChange TAutoStartManager::ToggleShortcut(TTreeData_Autostart& e, bool activate) {
    std::wstring target;
    if (!activate) {
        target = InactiveFolder(e.AutostartType);
    } else {
        const std::wstring folder = Upper(ExtractFolder(e.Filename));
        // "\NOT ACTIVE1" is exactly 12 characters. The second form in each test covers a folder
        // that ends with a backslash.
        const std::wstring tail = folder.size() >= 12 ? folder.substr(folder.size() - 12) : folder;
        if (tail == L"\\NOT ACTIVE1" || tail == L"NOT ACTIVE1\\") target = places_.commonStartup;
        else if (tail == L"\\NOT ACTIVE2" || tail == L"NOT ACTIVE2\\") target = places_.userStartup;
        else return TAutoStartChange::Done;  // already in a Startup folder
    }
    // A missing target folder is created here, because Defaults keeps the folder paths even when
    // the folders do not exist.
    if (target.empty() || !CreateFolder(target)) return Fail(TAutoStartChange::Failed, L"Folder missing: " + target);
    const std::wstring name = TextAfterLast(e.Filename, L"\\");
    const std::wstring to = target + L"\\" + name;
    // MOVEFILE_COPY_ALLOWED lets the move cross volumes. Filename is updated only after the move
    // succeeds.
    if (!::MoveFileExW(e.Filename.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED))
        return Fail(TAutoStartChange::Failed, LastErrorText());
    e.Filename = to;
    e.Active = activate;
    return TAutoStartChange::Done;
}

TAutoStartChange TAutoStartManager::ToggleValue(TTreeData_Autostart& e, bool activate) {
    const bool inNotActive = startup::IsNotActiveKey(ToU16(e.key));
    // A parked value's active key is its parent. The park key is always the active key plus "\not
    // active".
    const std::wstring activeKey = inNotActive ? W(startup::ParentKey(ToU16(e.key))) : e.key;
    const std::wstring parkKey = activeKey + L"\\not active";
    HKEY aroot = HKEY_LOCAL_MACHINE;
    const std::wstring akey = places_.startupApproved ? ApprovedKey(e, aroot) : std::wstring();

    // Everything this change may touch is saved first; one failed save and nothing changes.
    if (!SaveValue(e.rootkey, parkKey, e.Value) || !SaveValue(e.rootkey, activeKey, e.Value) ||
        (!akey.empty() && !SaveValue(aroot, akey, e.Value)))
        return Fail(TAutoStartChange::NoBackup, L"The entry could not be saved into the backup set; nothing was changed.");

    // ApprovedMarkAfter returns nothing when no write is needed, which counts as success.
    // Otherwise the new mark is written as REG_BINARY.
    auto setMark = [&](bool on) {
        std::vector<uint8_t> mark;
        DWORD type = 0;
        const bool exists = ReadValue(aroot, akey, e.Value, mark, type);
        const auto next = startup::ApprovedMarkAfter(exists, type, mark, on);
        return !next || WriteValue(aroot, akey, e.Value, *next, REG_BINARY);
    };

    if (activate) {
        // A parked value is moved back first, and the mark is then set on. This way an entry that
        // was disabled both ways ends up enabled.
        if (inNotActive) {
            if (!MoveValue(e.rootkey, e.key, activeKey, e.Value))
                return Fail(TAutoStartChange::Failed, L"The value could not be moved back into " + activeKey);
            e.key = activeKey;
        }
        if (!akey.empty() && !setMark(true))
            return Fail(TAutoStartChange::Failed, L"The StartupApproved mark could not be written.");
        e.Active = true;
        return TAutoStartChange::Done;
    }

    // The value is already parked; only the flag changes.
    if (inNotActive) {
        e.Active = false;
        return TAutoStartChange::Done;
    }
    if (!akey.empty()) {
        // The system's list switches it off; a stale parked copy of the same name goes (it is saved).
        if (RegValueExists(e.rootkey, parkKey, e.Value)) RegDeleteValue(e.rootkey, parkKey, e.Value);
        if (!setMark(false)) return Fail(TAutoStartChange::Failed, L"The StartupApproved mark could not be written.");
        e.Active = false;
        return TAutoStartChange::Done;
    }
    // Without the approved list, deactivating means moving the value into the park key.
    if (!MoveValue(e.rootkey, e.key, parkKey, e.Value))
        return Fail(TAutoStartChange::Failed, L"The value could not be moved into " + parkKey);
    e.key = parkKey;
    e.Active = false;
    return TAutoStartChange::Done;
}

// Entries marked is_BHO cannot be switched. Backup_Finish runs whether the toggle succeeded or
// not.
TAutoStartChange TAutoStartManager::ChangeActiveStatus(TTreeData_Autostart& e, bool activate) {
    LastError.clear();
    if (e.is_BHO) return TAutoStartChange::NotPossible;
    if (!Start_or_continue_Backup()) return TAutoStartChange::NoBackup;
    RegistryViewScope view(places_.wow6432);
    const TAutoStartChange r = e.Filename.empty() ? ToggleValue(e, activate) : ToggleShortcut(e, activate);
    // The set's counts are written after every change.
    Backup_Finish(BackupFile);
    return r;
}

// A shortcut gets the new target. A registry value is saved to the backup and rewritten with its
// type kept: REG_EXPAND_SZ stays expandable, and every other or unreadable type becomes REG_SZ.
// Command and the details change only on Done.
TAutoStartChange TAutoStartManager::ChangeCommandLine(TTreeData_Autostart& e, const std::wstring& newCommandLine) {
    LastError.clear();
    if (e.is_BHO) return TAutoStartChange::NotPossible;
    if (!Start_or_continue_Backup()) return TAutoStartChange::NoBackup;
    RegistryViewScope view(places_.wow6432);
    TAutoStartChange r = TAutoStartChange::Done;
    if (!e.Filename.empty()) {
        if (!WriteShortcutTarget(e.Filename, newCommandLine))
            r = Fail(TAutoStartChange::Failed, L"The shortcut could not be changed: " + e.Filename);
    } else if (!SaveValue(e.rootkey, e.key, e.Value)) {
        r = Fail(TAutoStartChange::NoBackup, L"The entry could not be saved into the backup set; nothing was changed.");
    } else {
        std::vector<uint8_t> old;
        DWORD type = REG_SZ;
        if (!ReadValue(e.rootkey, e.key, e.Value, old, type) || (type != REG_SZ && type != REG_EXPAND_SZ)) type = REG_SZ;
        const bool ok = type == REG_EXPAND_SZ ? RegWriteExpandString(e.rootkey, e.key, e.Value, newCommandLine)
                                               : RegWriteString(e.rootkey, e.key, e.Value, newCommandLine);
        if (!ok) r = Fail(TAutoStartChange::Failed, L"The value could not be written: " + e.Value);
    }
    Backup_Finish(BackupFile);
    if (r == TAutoStartChange::Done) {
        e.Command = newCommandLine;
        FillEntryDetails(e);
    }
    return r;
}

// Returns how many entries were removed; FTree is compacted afterwards, so earlier indexes become
// invalid. Out-of-range and repeated indexes are skipped; for example, {2, 2, 9} with five entries
// handles index 2 once. Returns 0 when the backup cannot start.
int TAutoStartManager::DeleteEntries(const std::vector<size_t>& indexes) {
    LastError.clear();
    if (!Start_or_continue_Backup()) return 0;
    RegistryViewScope view(places_.wow6432);
    std::vector<bool> removed(FTree.size(), false);
    int count = 0;
    for (size_t i : indexes) {
        if (i >= FTree.size() || removed[i]) continue;
        const TTreeData_Autostart& e = FTree[i];
        bool gone = false;
        if (e.is_BHO) continue;
        if (e.Filename.empty()) {
            if (!SaveValue(e.rootkey, e.key, e.Value)) {
                LastError = L"The entry could not be saved into the backup set; it was not deleted: " + e.DisplayName;
                continue;
            }
            gone = RegDeleteValue(e.rootkey, e.key, e.Value);
        } else {
            // Whether a file deletion worked is judged only by whether the file still exists
            // afterwards.
            if (FLAG_RECYCLEFILES) DeleteToRecycleBin(e.Filename);
            else DeleteFileForce(e.Filename);
            gone = !FileExists(e.Filename);
        }
        if (gone) {
            removed[i] = true;
            ++count;
        } else if (LastError.empty()) {
            LastError = L"Could not delete: " + e.DisplayName;
        }
    }
    Backup_Finish(BackupFile);
    std::vector<TTreeData_Autostart> kept;
    for (size_t i = 0; i < FTree.size(); ++i)
        if (!removed[i]) kept.push_back(std::move(FTree[i]));
    FTree = std::move(kept);
    return count;
}

// Writes a new REG_SZ value into the first key of RunKeyList(false), for the machine or for the
// console user. An existing name is refused. FTree is not updated.
TAutoStartChange TAutoStartManager::AddEntry(const std::wstring& name, const std::wstring& commandLine, bool allUsers) {
    LastError.clear();
    const std::wstring n = Trim(name), c = Trim(commandLine);
    if (n.empty() || c.empty()) return Fail(TAutoStartChange::NotPossible, L"Name or command line empty.");
    RegistryViewScope view(places_.wow6432);
    const HKEY root = allUsers ? HKEY_LOCAL_MACHINE : places_.userRoot;
    // The user prefix is added only for the user root.
    const std::wstring key = (allUsers ? L"" : places_.userPrefix) + W(startup::RunKeyList(false)[0]);
    if (RegValueExists(root, key, n)) return Fail(TAutoStartChange::NotPossible, L"An entry of this name exists: " + n);
    if (!RegWriteString(root, key, n, c)) return Fail(TAutoStartChange::Failed, L"The entry could not be written.");
    return TAutoStartChange::Done;
}

// Resets the ratings of all touchable entries and computes an MD5 only for existing files that
// have no company text. It then gives each entry the votes and average of every usable line it
// matches; a later matching line overwrites an earlier one.
int TAutoStartManager::Compare_With_DV(const std::wstring& databaseFile) {
    for (auto& e : FTree) {
        if (e.Untouchable) continue;
        e.MD5.clear();
        e.Community_count = 0;
        e.Community_average = 0;
        e.RealFile_ExePart = e.RealFile_Exists ? TextAfterLast(e.RealFile_Full, L"\\") : std::wstring();
        if (e.FileCompany.empty() && e.RealFile_Exists) e.MD5 = FileMd5(e.RealFile_Full);
    }
    // The file is ANSI text, or UTF-8 or UTF-16 with its byte-order mark (as the rating service
    // writes it).
    std::string bytes;
    // A missing or unreadable file returns 0, but the ratings have already been reset.
    if (!FileExists(databaseFile) || !ReadFileBytes(databaseFile, bytes)) return 0;
    const std::u16string text =
        text::DecodeFile(bytes, [](std::string_view b) { return ToU16(FromAnsi(b)); },
                         [](std::string_view b) { return ToU16(FromUtf8(b)); })
            .text;
    int matched = 0;
    std::vector<bool> rated(FTree.size(), false);
    for (const auto& line : text::SplitLines(text)) {
        const auto rec = startup::ParseRatingLine(line);
        if (!rec || !startup::RatingUsable(*rec)) continue;
        for (size_t i = 0; i < FTree.size(); ++i) {
            auto& e = FTree[i];
            if (e.Untouchable) continue;
            if (!startup::RatingMatches(*rec, ToU16(FromAnsi(e.MD5)), ToU16(e.FileCompany), ToU16(e.RealFile_ExePart)))
                continue;
            e.Community_count = rec->votes;
            e.Community_average = static_cast<float>(rec->average);
            // matched counts entries rated at least once, not matching lines.
            if (!rated[i]) {
                rated[i] = true;
                ++matched;
            }
        }
    }
    return matched;
}

// The verdict comes entirely from startup::IsUnneeded, based on the active state, the untouchable
// and exception flags, and the community rating.
bool TAutoStartManager::is_Unneeded(const TTreeData_Autostart& e) const {
    return startup::IsUnneeded(e.Active, e.Untouchable, e.is_Exception, e.Community_average, e.Community_count);
}

}  // namespace pv
