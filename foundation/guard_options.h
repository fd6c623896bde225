// The guard's options file, "options.ini" in DataFolder: written by the Options dialog, read by
// the dialog, the logger and the guard.
//
// Layout (system code page, CR LF after every line):
//
//   [Info]
//   OptionsFileVersion = 101
//   <empty line>
//   then each non-empty list and always ParentNames, in the order
//   RemoveThisFileNamesFromLogFiles, IgnoreThisSetupFileNames, SetupFileNames, Ressources,
//   ParentNames:
//   [<list name>]
//   <one entry per line; an entry beginning with "[" indented by one blank>
//   <empty line>
//   [Options]
//   Flag_Guard_CheckParent=1            (Booleans as 1 or 0)
//   Flag_Guard_Ressources_Description=1
//   Flag_Guard_Ressources_ProductName=1
//   Flag_Guard_Ressources_Comments=1
//   Flag_Guard_MonitorUninstalls=1
//   Flag_Guard_MonitorUninstalls_QuickScan=0
//   MonitorUninstalls_Interval=15
//
// A file counts only when its text contains "[ParentNames]" and its OptionsFileVersion is above
// 100; any other file is ignored (the caller keeps what it has) and is replaced on the next save.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

constexpr int32_t kGuardOptionsFileVersion = 101;
constexpr int32_t kGuardIntervalMin = 5;
constexpr int32_t kGuardIntervalMax = 99999;
// The browser-toolbar vendor's updater in the default list of processes removed from logs.
inline constexpr wchar_t kToolbarUpdaterEntry[] = L"toolbars.example\\updater\\updater.exe";

struct GuardOptions {
    std::vector<std::wstring> removeFromLogs;    // [RemoveThisFileNamesFromLogFiles]
    std::vector<std::wstring> ignoreSetupNames;  // [IgnoreThisSetupFileNames]
    std::vector<std::wstring> setupNames;        // [SetupFileNames]
    std::vector<std::wstring> resourceWords;     // [Ressources]
    std::vector<std::wstring> parentNames;       // [ParentNames]
    bool checkParent = true;                  // Flag_Guard_CheckParent
    bool resourceDescription = true;          // Flag_Guard_Ressources_Description
    bool resourceProductName = true;          // Flag_Guard_Ressources_ProductName
    bool resourceComments = true;             // Flag_Guard_Ressources_Comments
    bool monitorUninstalls = true;            // Flag_Guard_MonitorUninstalls
    bool monitorUninstallsQuickScan = false;  // Flag_Guard_MonitorUninstalls_QuickScan
    int32_t monitorInterval = 15;             // MonitorUninstalls_Interval, seconds

    bool operator==(const GuardOptions&) const = default;
};

// The flags, the interval and the five lists of a fresh installation.
GuardOptions DefaultGuardOptions();

// How values missing from the [Options] section of a valid file are read.
enum class GuardMissingValues {
    FalseAndMinusOne,  // the Options dialog: Booleans false, the interval -1
    Defaults,          // the logger and the guard: the values of DefaultGuardOptions
};

enum class GuardFileState {
    Loaded,   // the file was valid; every list and value was replaced from it
    Missing,  // no file (or it could not be read); nothing was changed
    Ignored,  // no "[ParentNames]" or a version of 100 or lower; nothing was changed
};

std::wstring GuardOptionsPath(const std::wstring& dataFolder);

// Reads the text of an options file into `options`. A list section runs from the line after its
// header (matched without regard to case) to the first empty line, the next line beginning with
// "[" or a header of the file's sections; its entries are trimmed. A list whose section is absent
// comes back empty.
GuardFileState ParseGuardOptions(const std::wstring& text, GuardOptions& options,
                                 GuardMissingValues missing = GuardMissingValues::FalseAndMinusOne);
GuardFileState LoadGuardOptions(const std::wstring& path, GuardOptions& options,
                                GuardMissingValues missing = GuardMissingValues::FalseAndMinusOne);

// The file's bytes, written by the rule the reader reads by (guard::ListLine): list entries are
// trimmed, an entry beginning with "[" is indented, and entries that no line reads back (blank
// ones, line breaks, the file's own section headers) are left out. The interval is written within
// kGuardIntervalMin..kGuardIntervalMax.
std::string FormatGuardOptions(const GuardOptions& options);
// Replaces the file atomically (see SaveSettingsFile). False when the new file is not in place;
// the old file is then unchanged and the caller tells the user.
bool SaveGuardOptions(const std::wstring& path, const GuardOptions& options);

}  // namespace pv
