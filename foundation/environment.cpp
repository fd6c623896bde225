/*
 * Detects the running system and prepares the suite's shared folders, filling process-wide
 * globals. DetectEnvironment runs first. It picks the registry view, reads the true version,
 * classifies it, and derives the program, Windows, system, temp and skin folders.
 * CreateDataFolders needs the Windows folder from it for its fallback. It derives the data folder
 * from the public documents folder, then creates that folder and its log folders, giving each log
 * folder its own access rules. The remaining functions find the console user's SID and the process
 * user's SID, and check whether the token belongs to the administrators group.
 */
#include "foundation/environment.h"

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

DWORD StartTick = 0;
// DetectEnvironment fills the version flags, the name and most folders; CreateDataFolders fills
// DataFolder and the four log folder paths.
std::wstring ProgramFolder, DataFolder, LogsFolder, RawLogsFolder, UninstallLogsFolder, LegacyLogsFolder;
std::wstring WindowsFolder, SystemFolder, WindowsTempFolder, UserTempFolder, SkinFolder;
bool Is64BitWindows = false, IsWindows7OrLater = false, IsWindows8OrLater = false, IsWindows10 = false;
std::wstring WindowsName;
int IEMajorVersion = 0;
DWORD WindowsMajor = 0, WindowsMinor = 0, WindowsBuild = 0;
std::wstring ConsoleUserSid;
std::wstring LanguageCode;
int LanguageLcid = 0;

WindowsVersionInfo ClassifyWindowsVersion(DWORD major, DWORD minor, DWORD build, const std::wstring& productName) {
    WindowsVersionInfo v;
    v.is7OrLater = major > 6 || (major > 5 && minor > 0);
    v.is8OrLater = major > 6 || (major > 5 && minor > 1);
    if (major == 5 && minor == 1) v.name = L"Windows XP";
    else if (major == 6 && minor == 0) v.name = L"Windows Vista";
    else if (major == 6 && minor == 1) v.name = L"Windows 7";
    else if (major == 6 && minor == 2) v.name = L"Windows 8";
    else if (major == 6 && minor == 3) v.name = L"Windows 8.1";
    else if ((major == 6 && minor >= 4) || major > 6) v.name = L"Windows 10";
    // A 6.x version above 6.3 already has its name from the chain above; it gets the is8OrLater
    // and is10 flags only when the trimmed, upper-cased product name contains WINDOWS 10.
    if (major == 6 && minor > 3 && Upper(Trim(productName)).find(L"WINDOWS 10") != std::wstring::npos) {
        v.name = L"Windows 10";
        v.is8OrLater = v.is10 = true;
    }
    if (major > 9) {
        v.name = L"Windows 10";
        v.is8OrLater = v.is10 = true;
        // Windows 11 still reports 10.0; its builds start at 22000.
        if (build >= 22000) v.name = L"Windows 11";
    }
    return v;
}

// Takes the text before the first dot: "11.0.9600" gives 11. Without a dot the current value is
// kept; text before the dot that does not parse gives 6.
int ParseIEMajorVersion(const std::wstring& versionText, int current) {
    const size_t dot = versionText.find(L'.');
    if (dot == std::wstring::npos) return current;
    return ParseInt32(versionText.substr(0, dot)).value_or(6);
}

// Appends to the parent of the local application data folder: "\Local\Temp" for major version 6
// and above, "\TEMP" below that. Empty input gives an empty result.
std::wstring UserTempFromLocalAppData(const std::wstring& localAppData, DWORD major) {
    if (localAppData.empty()) return {};
    const std::wstring parent = ExtractFolder(ExcludeTrailingBackslash(localAppData));
    return parent + (major >= 6 ? L"\\Local\\Temp" : L"\\TEMP");
}

// The current, not the default, path of a shell folder; empty when the shell cannot resolve it.
std::wstring GetShellFolder(int csidl) {
    wchar_t buf[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf))) return {};
    return buf;
}

namespace {
// The function is looked up by name at run time. When it is missing or fails, all three numbers
// are 0, which ClassifyWindowsVersion turns into an empty name and false flags.
void QueryVersion(DWORD& major, DWORD& minor, DWORD& build) {
    // RtlGetVersion tells the truth whatever the manifest says.
    using RtlGetVersion_t = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
    RTL_OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    auto fn = ntdll ? reinterpret_cast<RtlGetVersion_t>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                    : nullptr;
    if (fn && fn(&vi) == 0) {
        major = vi.dwMajorVersion;
        minor = vi.dwMinorVersion;
        build = vi.dwBuildNumber;
        return;
    }
    major = minor = build = 0;
}

// GetModuleFileNameW returns the full buffer size when it truncates, so the buffer doubles (260,
// 520, ...) until the length fits below that size.
std::wstring ModuleFolder() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    return ExtractFolder(buf);
}

// Both calls return the needed size when MAX_PATH is too small, so a result of MAX_PATH or more
// gives empty text, the same as 0 for failure.
std::wstring SystemDir(bool windows) {
    wchar_t buf[MAX_PATH] = {};
    UINT n = windows ? ::GetWindowsDirectoryW(buf, MAX_PATH) : ::GetSystemDirectoryW(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}
}  // namespace

void DetectEnvironment() {
    // This build is a 64-bit program, so the operating system is 64-bit.
    Is64BitWindows = sizeof(void*) == 8;
    // A 32-bit build counts the system as 64-bit only when it runs under WOW64.
    if (!Is64BitWindows) {
        BOOL wow = FALSE;
        Is64BitWindows = ::IsWow64Process(::GetCurrentProcess(), &wow) && wow;
    }
    // The view is set before the first registry read below, so the product name and the browser
    // version are read in that view.
    SetRegistryView64(Is64BitWindows);
    QueryVersion(WindowsMajor, WindowsMinor, WindowsBuild);
    DebugLine(L"WindowsVersion=" + std::to_wstring(WindowsMajor) + L"." + std::to_wstring(WindowsMinor));
    std::wstring product;
    // The product name matters only for 6.x versions above 6.3; every other version is classified
    // from the numbers alone.
    if (WindowsMajor == 6 && WindowsMinor > 3)
        product = RegReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName");
    const WindowsVersionInfo v = ClassifyWindowsVersion(WindowsMajor, WindowsMinor, WindowsBuild, product);
    WindowsName = v.name;
    IsWindows7OrLater = v.is7OrLater;
    IsWindows8OrLater = v.is8OrLater;
    IsWindows10 = v.is10;

    ProgramFolder = ModuleFolder();
    WindowsFolder = SystemDir(true);
    SystemFolder = SystemDir(false);
    WindowsTempFolder = WindowsFolder + L"\\TEMP";
    // Uses WindowsMajor from QueryVersion above to choose the temp folder layout.
    UserTempFolder = UserTempFromLocalAppData(GetShellFolder(CSIDL_LOCAL_APPDATA), WindowsMajor);
    const std::wstring ieKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
    // Without a Version value, IEMajorVersion keeps its current value.
    if (RegValueExists(HKEY_LOCAL_MACHINE, ieKey, L"Version"))
        IEMajorVersion = ParseIEMajorVersion(RegReadString(HKEY_LOCAL_MACHINE, ieKey, L"Version"), IEMajorVersion);
    SkinFolder = ProgramFolder + L"\\skins\\default";
}

// The fallback is the Windows folder's drive plus ":\Users\Public\Documents", used only if that
// folder exists: "C:\Windows" gives "C:\Users\Public\Documents". With neither base, the result is
// empty, and CreateDataFolders treats that as failure.
std::wstring DataFolderFrom(const std::wstring& publicDocuments, const std::wstring& windowsFolder) {
    std::wstring base = publicDocuments;
    if (base.empty() && !windowsFolder.empty()) {
        const std::wstring fallback = std::wstring(1, windowsFolder[0]) + L":\\Users\\Public\\Documents";
        if (DirectoryExists(fallback)) base = fallback;
    }
    if (base.empty()) return {};
    return ExcludeTrailingBackslash(base) + L"\\Korvath\\Korvath Purvane";
}

std::wstring GetDataFolder() {
    // PV_PUBLIC_DOCUMENTS lets the tests stand in for a system that reports no such folder.
    wchar_t buf[MAX_PATH];
    DWORD n = ::GetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", buf, MAX_PATH);
    // A length of MAX_PATH or more means the variable did not fit, so the shell's folder is used
    // instead.
    std::wstring docs = n > 0 && n < MAX_PATH ? std::wstring(buf, n) : GetShellFolder(CSIDL_COMMON_DOCUMENTS);
    // "-" stands for a system with no public documents folder and sends DataFolderFrom to its
    // fallback.
    if (docs == L"-") docs.clear();
    return DataFolderFrom(docs, WindowsFolder);
}

// Administrators and SYSTEM: full control. Users: list, read, create files and folders in the
// folder itself, and only read what others created. CREATOR OWNER: full control on own items.
const wchar_t* const kLogFolderSddl =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)(A;;0x1200af;;;BU)(A;OICIIO;0x1200a9;;;BU)";

namespace {
// Creates every missing level. The already-exists codes count as success only if a folder, not a
// file, now stands at that path.
bool CreateFolderTree(const std::wstring& folder) {
    if (DirectoryExists(folder)) return true;
    const int rc = ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return (rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS) && DirectoryExists(folder);
}

// The descriptor built from kLogFolderSddl is freed by holder. Only its DACL is applied, marked
// protected so that the folder stops inheriting entries from its parent. Returns false when no
// DACL is present or the call fails.
bool ApplyLogFolderAcl(const std::wstring& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLogFolderSddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    UniqueLocal holder(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present) return false;
    return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                   dacl, nullptr) == ERROR_SUCCESS;
}
}  // namespace

bool CreateDataFolders() {
    // The paths are assigned before anything is created, so they stay set even when creation fails
    // below; an empty data folder returns early and leaves the log paths unchanged.
    DataFolder = GetDataFolder();
    if (DataFolder.empty()) return false;
    LogsFolder = DataFolder + L"\\logs";
    RawLogsFolder = DataFolder + L"\\logs_raw";
    UninstallLogsFolder = DataFolder + L"\\UninstallLogs";
    // Only named here, never created: the path "<data folder> 5\logs".
    LegacyLogsFolder = DataFolder + L" 5\\logs";
    if (!CreateFolderTree(DataFolder)) return false;
    // The data folder is created before its subfolders. A folder that cannot be created fails the
    // whole step, while access rules that cannot be applied are only logged.
    for (const std::wstring* f : {&LogsFolder, &RawLogsFolder, &UninstallLogsFolder}) {
        if (!CreateFolderTree(*f)) return false;
        if (!ApplyLogFolderAcl(*f)) DebugLine(L"CreateDataFolders: cannot set access rules on " + *f);
    }
    return true;
}

// wtsapi32 is loaded at run time. The result is the SID of the owner of the first explorer.exe,
// compared in lower case, in the active console session. It is empty when there is no such process
// or the enumeration fails.
std::wstring GetConsoleUserSid() {
    UniqueModule wts(::LoadLibraryW(L"wtsapi32.dll"));
    if (!wts) return {};
    using Enum_t = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_PROCESS_INFOW*, DWORD*);
    using Free_t = void(WINAPI*)(PVOID);
    auto enumFn = reinterpret_cast<Enum_t>(reinterpret_cast<void*>(::GetProcAddress(wts.get(), "WTSEnumerateProcessesW")));
    auto freeFn = reinterpret_cast<Free_t>(reinterpret_cast<void*>(::GetProcAddress(wts.get(), "WTSFreeMemory")));
    if (!enumFn || !freeFn) return {};
    const DWORD session = ::WTSGetActiveConsoleSessionId();
    PWTS_PROCESS_INFOW info = nullptr;
    DWORD count = 0;
    if (!enumFn(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count) || !info) return {};
    std::wstring sid;
    for (DWORD i = 0; i < count && sid.empty(); ++i) {
        const WTS_PROCESS_INFOW& p = info[i];
        // Process 0, other sessions, and entries without a name or a SID are skipped.
        if (p.ProcessId == 0 || p.SessionId != session || !p.pProcessName || !p.pUserSid) continue;
        if (Lower(p.pProcessName) != L"explorer.exe") continue;
        LPWSTR text = nullptr;
        if (::ConvertSidToStringSidW(p.pUserSid, &text) && text) {
            sid = text;
            ::LocalFree(text);
        }
    }
    // The enumeration buffer is freed once, after the loop, whether or not a SID was found.
    freeFn(info);
    return sid;
}

// The token's user is read into a fixed 256-byte buffer; if the data needs more, the call fails
// and the result is empty.
std::wstring ProcessUserSid() {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    alignas(TOKEN_USER) BYTE buf[256];
    DWORD n = 0;
    if (!::GetTokenInformation(token.get(), TokenUser, buf, sizeof buf, &n)) return {};
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &text) || !text) return {};
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

bool IsUserAdmin() {
    UniqueHandle token;
    // An impersonating thread's token is checked first, opened with the process's own rights;
    // without one, the process token is used.
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put())) {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &admins))
        return false;
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size);
    bool found = false;
    if (size > 0) {
        std::vector<uint8_t> buf(size);
        if (::GetTokenInformation(token.get(), TokenGroups, buf.data(), size, &size)) {
            const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buf.data());
            // Membership is a SID match against the token's group list, and the loop stops at the
            // first match.
            for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
                found = ::EqualSid(groups->Groups[i].Sid, admins) != FALSE;
        }
    }
    ::FreeSid(admins);
    return found;
}

}  // namespace pv
