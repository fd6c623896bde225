/*
 * Installs one of three fixture setups silently for the tests and takes it away again. The
 * constructor builds the setup's command line from the kind, the id and the options, runs it and
 * keeps its exit code. The accessors derive the display name, the uninstall subkey, the hive and
 * the registry view from the same kind and id, so a test can find the entry the setup wrote. The
 * destructor runs the uninstaller if it is still there, then deletes the entry and the folder in
 * any case, and also the leftovers when they were asked for.
 */
#include "tests/support/inno_install.h"

#include <shlobj.h>

#include <cwctype>
#include <memory>

#include "foundation/environment.h"
#include "foundation/handles.h"
#include "tests/support/test_support.h"

namespace pvtest {

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The 32-bit uninstall path as seen from the 64-bit view; only EntryPathIn64BitView uses it.
const std::wstring kUninstall32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kVendor = L"SOFTWARE\\Purvane Fixture Works";

std::wstring KnownFolder(REFKNOWNFOLDERID id) { return pv::GetKnownFolder(id); }

// The word the script puts into names, ids and folders for each setup.
const wchar_t* Tag(InnoKind kind) {
    // Example: Machine32 with id "a1" gives the display name "Purvane Inno App 32 a1" and the
    // subkey "PurvaneInno32_a1_is1".
    switch (kind) {
        case InnoKind::Machine64: return L"64";
        case InnoKind::Machine32: return L"32";
        case InnoKind::PerUser: return L"User";
    }
    return L"";
}

const wchar_t* SetupFile(InnoKind kind) {
    switch (kind) {
        case InnoKind::Machine64: return L"fixture_inno_x64_setup.exe";
        case InnoKind::Machine32: return L"fixture_inno_x86_setup.exe";
        case InnoKind::PerUser: return L"fixture_inno_user_setup.exe";
    }
    return L"";
}

std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
}

// Empties the key through an opened handle first and then deletes the key itself in the given
// view, because RegDeleteKeyExW cannot remove a key that still has subkeys. A missing key makes
// both steps do nothing.
void DeleteKey(HKEY root, const std::wstring& path, REGSAM view) {
    {
        pv::UniqueHKey h;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, h.put()) == ERROR_SUCCESS)
            ::RegDeleteTreeW(h.get(), nullptr);
    }
    ::RegDeleteKeyExW(root, path.c_str(), view, 0);
}

// Deletes a key only when nothing is left in it.
void DeleteKeyIfEmpty(HKEY root, const std::wstring& path, REGSAM view) {
    // Both counts start at 1, so a failed RegQueryInfoKeyW leaves the key in place.
    DWORD subkeys = 1, values = 1;
    {
        pv::UniqueHKey h;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, h.put()) != ERROR_SUCCESS) return;
        ::RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr);
    }
    if (subkeys == 0 && values == 0) ::RegDeleteKeyExW(root, path.c_str(), view, 0);
}

void DeleteValue(HKEY root, const std::wstring& path, const std::wstring& name, REGSAM view) {
    pv::UniqueHKey h;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_SET_VALUE | view, h.put()) == ERROR_SUCCESS)
        ::RegDeleteValueW(h.get(), name.c_str());
}

}  // namespace

std::wstring ProgramFilesFolder() { return KnownFolder(FOLDERID_ProgramFiles); }
std::wstring ProgramFilesX86Folder() { return KnownFolder(FOLDERID_ProgramFilesX86); }
std::wstring LocalAppDataFolder() { return KnownFolder(FOLDERID_LocalAppData); }

InnoInstall::InnoInstall(InnoKind kind, const std::wstring& id, const InnoOptions& options)
    : kind_(kind), id_(id), folder_(options.folder), leftovers_(options.leftovers) {
    // The default folder is only computed here. /DIR is passed on the command line only when a
    // folder was given.
    if (folder_.empty()) {
        const std::wstring name = std::wstring(L"Purvane Inno App ") + Tag(kind_) + L" " + id_;
        switch (kind_) {
            case InnoKind::Machine64: folder_ = ProgramFilesFolder() + L"\\" + name; break;
            case InnoKind::Machine32: folder_ = ProgramFilesX86Folder() + L"\\" + name; break;
            case InnoKind::PerUser: folder_ = LocalAppDataFolder() + L"\\Programs\\" + name; break;
        }
    }
    std::wstring cmd = L"\"" + FixtureFile(SetupFile(kind_)) + L"\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /ID=" + id_;
    if (!options.folder.empty()) cmd += L" /DIR=\"" + options.folder + L"\"";
    if (options.leftovers) cmd += L" /LEFTOVERS=1";
    if (!options.commandLog.empty()) cmd += L" /CMDLOG=\"" + options.commandLog + L"\"";
    if (options.lingerMs > 0) cmd += L" /LINGER=" + std::to_wstring(options.lingerMs);
    // Installed() needs this exit code to be 0.
    exitCode_ = Run(cmd);
}

InnoInstall::~InnoInstall() {
    // The uninstaller runs only while both the entry and its file exist. The entry and the folder
    // are deleted afterwards either way, in case the uninstall failed or was skipped.
    if (EntryThere() && FileThere(Uninstaller())) UninstallAndWait();
    DeleteKey(Root(), EntryPath(), View());
    RemoveTree(folder_);
    if (leftovers_) RemoveLeftovers();
}

bool InnoInstall::Installed() const { return exitCode_ == 0 && EntryThere() && FileThere(Uninstaller()); }

std::wstring InnoInstall::DisplayName() const { return std::wstring(L"Purvane Inno App ") + Tag(kind_) + L" " + id_; }
std::wstring InnoInstall::SubKey() const { return std::wstring(L"PurvaneInno") + Tag(kind_) + L"_" + id_ + L"_is1"; }
HKEY InnoInstall::Root() const { return kind_ == InnoKind::PerUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
// Machine32 uses the 32-bit view. The other kinds use the 64-bit view, PerUser under HKCU.
REGSAM InnoInstall::View() const { return kind_ == InnoKind::Machine32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }
std::wstring InnoInstall::EntryPath() const { return kUninstall + L"\\" + SubKey(); }
std::wstring InnoInstall::EntryPathIn64BitView() const {
    return (kind_ == InnoKind::Machine32 ? kUninstall32 : kUninstall) + L"\\" + SubKey();
}
bool InnoInstall::EntryThere() const { return KeyThere(Root(), EntryPath(), View()); }

bool InnoInstall::UninstallAndWait(const std::wstring& switches, DWORD timeoutMs) const {
    // The deadline is taken before the run, so the wait afterwards gets only the time left.
    // Example: with a 10000 ms timeout and a 4000 ms run, the wait gets 6000 ms, and 0 if the run
    // overran. A negative result from Run counts as failure.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    if (Run(L"\"" + Uninstaller() + L"\" " + switches, timeoutMs) < 0) return false;
    const ULONGLONG now = ::GetTickCount64();
    return WaitUntil([&] { return !EntryThere() && !FileThere(Uninstaller()); },
                     now < end ? static_cast<DWORD>(end - now) : 0);
}

void InnoInstall::RemoveLeftovers() const {
    const std::wstring tag = Tag(kind_);
    const std::wstring product = L"Inno App " + tag + L" " + id_;
    // Below HKLM for the machine-wide setups (in their view), below HKCU per user.
    DeleteKey(Root(), kVendor + L"\\" + product, View());
    // The vendor key goes only once no other product key is left below it, so fixtures with other
    // ids keep theirs.
    DeleteKeyIfEmpty(Root(), kVendor, View());
    DeleteKey(Root(), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvinno" + Lower(tag) + L"_" + id_ + L".exe",
              View());
    // The compatibility-layer value always lies in HKCU. Its name is the full path of dummyapp.exe
    // in the install folder.
    DeleteValue(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
                folder_ + L"\\dummyapp.exe", KEY_WOW64_64KEY);
    // A firewall rule value is removed only for the machine-wide kinds.
    if (kind_ != InnoKind::PerUser)
        DeleteValue(HKEY_LOCAL_MACHINE,
                    L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules",
                    L"PurvaneInnoRule" + tag + L"_" + id_, KEY_WOW64_64KEY);
    // The per-user kind keeps its data under roaming AppData. The others keep it under
    // ProgramData.
    const std::wstring data =
        KnownFolder(kind_ == InnoKind::PerUser ? FOLDERID_RoamingAppData : FOLDERID_ProgramData) + L"\\Purvane Fixture Works";
    RemoveTree(data + L"\\" + product);
    ::RemoveDirectoryW(data.c_str());  // only when empty
}

}  // namespace pvtest
