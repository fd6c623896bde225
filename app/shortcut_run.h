// Uninstall by shortcut: which listed program a dropped ".lnk" belongs to.
#pragma once
#include <string>
#include <vector>

namespace pv {

// The shortcut's target path; empty when it cannot be resolved.
std::wstring ResolveShortcutTarget(const std::wstring& lnkPath);

struct ProgramFilesFolders {
    std::wstring pf64;  // upper-case, no trailing backslash
    std::wstring pf32;
};
ProgramFilesFolders GetProgramFilesFolders();

// The upper-cased target folder with a trailing backslash, or empty when the target may not
// select a program (a drive root, a program-files folder itself).
std::wstring ShortcutTargetFolder(const std::wstring& target, const ProgramFilesFolders& pf);

// Index of the first install location (in display order) that holds the target folder, -1 for
// none. A location matches only at a path boundary.
int FindProgramForShortcut(const std::wstring& targetFolderUpper, const ProgramFilesFolders& pf,
                           const std::vector<std::wstring>& installLocations);

}  // namespace pv
