/*
 * Decides from a path alone whether an added entry is offered checked, by matching the upper-cased
 * path against fixed tables of path parts. Preselect sends drive-letter paths to PreselectFile and
 * every other path to PreselectRegistry. Each of these walks its tables in a fixed order, and the
 * first matching rule wins; Unchecked returns it together with the part that matched. The tables
 * are in upper case, so every comparison runs on the upper-cased path. The returned rule views
 * point into these constant tables or into string literals, which stay valid for the program's
 * lifetime.
 */
#include "snapshots/snapshot_preselect.h"

#include "foundation/text_parse.h"

namespace pv::snapshots {

namespace {

// A path part and the kind reported when it matches. Whether the part must start a rest or may
// appear anywhere depends on the table that holds it.
struct Rule {
    std::u16string_view part;
    NoiseKind kind;
};

using K = NoiseKind;

// Below the Windows folder: the start of the rest of the path.
constexpr Rule kWindowsRules[] = {
    {u"PREFETCH\\", K::WindowsInternals},
    {u"TEMP\\", K::TempFolder},
    {u"LOGS\\", K::SystemLog},
    {u"DEBUG\\", K::SystemLog},
    {u"PANTHER\\", K::SystemLog},
    {u"MINIDUMP\\", K::SystemLog},
    {u"LIVEKERNELREPORTS\\", K::SystemLog},
    {u"SYSTEM32\\LOGFILES\\", K::SystemLog},
    {u"SYSTEM32\\WINEVT\\LOGS\\", K::SystemLog},
    {u"INF\\SETUPAPI.", K::SystemLog},
    {u"SYSTEM32\\WDI\\", K::WindowsInternals},
    {u"SYSTEM32\\SRU\\", K::WindowsInternals},
    {u"SYSTEM32\\CATROOT2\\", K::WindowsInternals},
    {u"SOFTWAREDISTRIBUTION\\", K::WindowsInternals},
    {u"APPCOMPAT\\", K::WindowsInternals},
    {u"SERVICEPROFILES\\", K::WindowsInternals},
    {u"SYSTEM32\\CONFIG\\", K::HiveFiles},
};

// Anywhere in a file's path (profiles of every user, the shared application data).
constexpr Rule kFileRules[] = {
    {u"\\APPDATA\\LOCAL\\TEMP\\", K::TempFolder},
    {u"\\LOCAL SETTINGS\\TEMP\\", K::TempFolder},
    {u"\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWS\\INETCACHE\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWS\\INETCOOKIES\\", K::Cache},
    {u"\\TEMPORARY INTERNET FILES\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWS\\EXPLORER\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWS\\CACHES\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\MICROSOFT\\WINDOWS\\HISTORY\\", K::Cache},
    {u"\\LOCAL SETTINGS\\HISTORY\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\ICONCACHE.DB", K::Cache},
    {u"\\APPDATA\\LOCAL\\D3DSCACHE\\", K::Cache},
    {u"\\APPDATA\\LOCAL\\CRASHDUMPS\\", K::Cache},
    {u"\\MICROSOFT\\WINDOWS\\WER\\", K::Cache},
    {u"\\APPDATA\\ROAMING\\MICROSOFT\\WINDOWS\\RECENT\\", K::ShellState},
};

// At the root of a drive.
constexpr Rule kVolumeRules[] = {
    {u"$RECYCLE.BIN\\", K::VolumeInternals},
    {u"RECYCLER\\", K::VolumeInternals},
    {u"SYSTEM VOLUME INFORMATION\\", K::VolumeInternals},
};
// Each name is compared with the whole rest after the drive root, so these files match only at a
// drive's top level.
constexpr std::u16string_view kVolumeFiles[] = {u"PAGEFILE.SYS", u"HIBERFIL.SYS", u"SWAPFILE.SYS"};

// A hive file's name, alone or followed by its logs' ".LOG1" or its transaction files' "{...}".
constexpr std::u16string_view kHiveNames[] = {u"NTUSER.DAT", u"USRCLASS.DAT"};

// Both are matched at the start of the upper-cased registry path.
constexpr std::u16string_view kHardware = u"HKEY_LOCAL_MACHINE\\HARDWARE\\";
constexpr std::u16string_view kControlSet = u"HKEY_LOCAL_MACHINE\\SYSTEM\\CURRENTCONTROLSET\\";

// Below the current control set: what the system's device and network management writes.
constexpr Rule kControlSetRules[] = {
    {u"CONTROL\\VIDEO\\", K::DeviceRegistry},
    {u"CONTROL\\DEVICECLASSES\\", K::DeviceRegistry},
    {u"CONTROL\\CLASS\\", K::DeviceRegistry},
    {u"CONTROL\\GRAPHICSDRIVERS\\", K::DeviceRegistry},
    {u"CONTROL\\DEVICECONTAINERS\\", K::DeviceRegistry},
    {u"CONTROL\\NETWORK\\", K::DeviceRegistry},
    {u"CONTROL\\NSI\\", K::DeviceRegistry},
    {u"ENUM\\", K::DeviceRegistry},
    {u"HARDWARE PROFILES\\", K::DeviceRegistry},
    {u"SERVICES\\TCPIP\\PARAMETERS\\INTERFACES\\", K::DeviceRegistry},
    {u"SERVICES\\TCPIP6\\PARAMETERS\\INTERFACES\\", K::DeviceRegistry},
    {u"CONTROL\\HIVELIST\\", K::SystemBookkeeping},
    {u"CONTROL\\SESSION MANAGER\\APPCOMPATCACHE\\", K::SystemBookkeeping},
    {u"SERVICES\\BAM\\", K::SystemBookkeeping},
};

// Anywhere in a registry path, after "SOFTWARE\WOW6432NODE\" was read as "SOFTWARE\".
constexpr Rule kRegistryRules[] = {
    {u"\\SOFTWARE\\WINE\\", K::WineBookkeeping},
    {u"\\EXPLORER\\RECENTDOCS\\", K::ShellState},
    {u"\\EXPLORER\\RUNMRU\\", K::ShellState},
    {u"\\EXPLORER\\COMDLG32\\", K::ShellState},
    {u"\\EXPLORER\\TYPEDPATHS\\", K::ShellState},
    {u"\\EXPLORER\\WORDWHEELQUERY\\", K::ShellState},
    {u"\\EXPLORER\\FEATUREUSAGE\\", K::ShellState},
    {u"\\EXPLORER\\SESSIONINFO\\", K::ShellState},
    {u"\\EXPLORER\\STREAMMRU\\", K::ShellState},
    {u"\\EXPLORER\\STREAMS\\", K::ShellState},
    {u"\\EXPLORER\\MOUNTPOINTS2\\", K::ShellState},
    {u"\\EXPLORER\\SHELL FOLDERS\\", K::ShellState},
    {u"\\EXPLORER\\USER SHELL FOLDERS\\", K::ShellState},
    {u"\\EXPLORER\\BITBUCKET\\", K::ShellState},
    {u"\\EXPLORER\\TASKBAND\\", K::ShellState},
    {u"\\MICROSOFT\\WINDOWS\\SHELL\\BAGMRU\\", K::ShellState},
    {u"\\MICROSOFT\\WINDOWS\\SHELLNOROAM\\", K::ShellState},
    {u"\\LOCAL SETTINGS\\SOFTWARE\\MICROSOFT\\WINDOWS\\SHELL\\", K::ShellState},
    {u"\\CURRENTVERSION\\SHELL EXTENSIONS\\CACHED\\", K::ShellState},
    {u"\\SOFTWARE\\MICROSOFT\\TRACING\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\DIRECTDRAW\\MOSTRECENTAPPLICATION\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\DIRECT3D\\MOSTRECENTAPPLICATION\\", K::SystemBookkeeping},
    {u"\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\", K::SystemBookkeeping},
    {u"\\INTERNET SETTINGS\\CACHE\\", K::SystemBookkeeping},
    {u"\\INTERNET SETTINGS\\5.0\\CACHE\\", K::SystemBookkeeping},
    {u"\\INTERNET SETTINGS\\CONNECTIONS\\", K::SystemBookkeeping},
    {u"\\INTERNET SETTINGS\\WPAD\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\SYSTEMCERTIFICATES\\AUTHROOT\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\CRYPTOGRAPHY\\RNG\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\WINDOWSUPDATE\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\COMPONENT BASED SERVICING\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\SIDEBYSIDE\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS SEARCH\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\PREFETCHER\\", K::SystemBookkeeping},
    {u"\\SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\NETWORKLIST\\", K::SystemBookkeeping},
};

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }
// substr clamps to the shorter string, so a path shorter than the prefix compares unequal instead
// of throwing.
bool StartsWith(std::u16string_view s, std::u16string_view p) { return s.substr(0, p.size()) == p; }

// Every noise rule yields an unchecked entry. A default Preselection is checked, with kind None
// and an empty rule.
Preselection Unchecked(NoiseKind kind, std::u16string_view rule) { return Preselection{false, kind, rule}; }

// A folder in upper case with one trailing backslash; empty stays empty.
std::u16string FolderPrefix(std::u16string_view folder) {
    std::u16string f = text::Upper(text::Trim(folder));
    while (!f.empty() && f.back() == u'\\') f.pop_back();
    if (f.empty()) return f;
    return f + u'\\';
}

Preselection PreselectFile(const std::u16string& up, const PreselectFolders& folders) {
    // The first three units are the drive root, such as C:\, and rest is everything after it.
    if (up.size() > 3) {
        const std::u16string_view rest = std::u16string_view(up).substr(3);
        for (const auto& r : kVolumeRules)
            if (StartsWith(rest, r.part)) return Unchecked(r.kind, r.part);
        for (auto name : kVolumeFiles)
            if (rest == name) return Unchecked(K::VolumeInternals, name);
    }
    // Temporary folders are tested before the Windows rules. A file in a temporary folder inside
    // the Windows folder therefore reports TempFolder with the rule %TEMP%\.
    for (const auto& t : folders.temporary) {
        const std::u16string prefix = FolderPrefix(t);
        if (prefix.size() > 3 && StartsWith(up, prefix)) return Unchecked(K::TempFolder, u"%TEMP%\\");
    }
    const std::u16string windows = FolderPrefix(folders.windows);
    if (windows.size() > 3 && StartsWith(up, windows)) {
        const std::u16string_view rest = std::u16string_view(up).substr(windows.size());
        for (const auto& r : kWindowsRules)
            if (StartsWith(rest, r.part)) return Unchecked(r.kind, r.part);
        // Log files at the top of the Windows folder (setupact.log, WindowsUpdate.log...).
        if (rest.find(u'\\') == std::u16string_view::npos && rest.size() > 4 && rest.substr(rest.size() - 4) == u".LOG")
            return Unchecked(K::SystemLog, u"*.LOG");
    }
    for (const auto& r : kFileRules)
        if (Contains(up, r.part)) return Unchecked(r.kind, r.part);
    // Takes the last path component, the part after the final backslash.
    const std::u16string_view name = std::u16string_view(up).substr(up.rfind(u'\\') + 1);
    for (auto hive : kHiveNames)
        if (StartsWith(name, hive)) {
            const std::u16string_view tail = name.substr(hive.size());
            // NTUSER.DAT, NTUSER.DAT.LOG1 and NTUSER.DAT{...} match. NTUSER.DATA does not, because
            // its tail "A" starts with neither .LOG nor {.
            if (tail.empty() || StartsWith(tail, u".LOG") || StartsWith(tail, u"{")) return Unchecked(K::HiveFiles, hive);
        }
    // No rule matched, so the entry keeps the default, checked Preselection.
    return {};
}

Preselection PreselectRegistry(std::u16string up) {
    // The 32-bit view's branch holds the same system keys as the 64-bit one.
    constexpr std::u16string_view wow = u"\\SOFTWARE\\WOW6432NODE\\";
    // Each erase removes the 12 units \WOW6432NODE, which start at the backslash after SOFTWARE
    // (at + 9). HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432NODE\MICROSOFT\TRACING\X is then judged as
    // ...\SOFTWARE\MICROSOFT\TRACING\X. The search resumes at the same position to catch any
    // following occurrence.
    for (size_t at = up.find(wow); at != std::u16string::npos; at = up.find(wow, at))
        up.erase(at + 9, 12);  // keeps "\SOFTWARE\"
    // The hardware branch is tested first and matches as a whole. The control-set rules then match
    // only at the start of what follows CURRENTCONTROLSET\, while the general registry rules match
    // anywhere in the path.
    if (StartsWith(up, kHardware)) return Unchecked(K::HardwareRegistry, kHardware);
    if (StartsWith(up, kControlSet)) {
        const std::u16string_view rest = std::u16string_view(up).substr(kControlSet.size());
        for (const auto& r : kControlSetRules)
            if (StartsWith(rest, r.part)) return Unchecked(r.kind, r.part);
    }
    for (const auto& r : kRegistryRules)
        if (Contains(up, r.part)) return Unchecked(r.kind, r.part);
    return {};
}

}  // namespace

Preselection Preselect(std::u16string_view path, const PreselectFolders& folders) {
    const std::u16string up = text::Upper(path);
    // A drive letter followed by a colon and a backslash marks a file. Any other path is judged by
    // the registry rules.
    if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') return PreselectFile(up, folders);
    return PreselectRegistry(up);
}

const char* NoiseKindName(NoiseKind kind) {
    switch (kind) {
        case K::None: return "checked";
        case K::TempFolder: return "temporary folder";
        case K::WindowsInternals: return "Windows folder internals";
        case K::SystemLog: return "system log";
        case K::Cache: return "cache";
        case K::HiveFiles: return "registry hive files";
        case K::VolumeInternals: return "drive internals";
        case K::HardwareRegistry: return "hardware branch";
        case K::DeviceRegistry: return "device registration";
        case K::ShellState: return "shell state and recently used lists";
        case K::SystemBookkeeping: return "system bookkeeping";
        case K::WineBookkeeping: return "Wine bookkeeping";
    }
    // Reached only for a value outside the enumerators, since every enumerator returns inside the
    // switch.
    return "?";
}

}  // namespace pv::snapshots
