// How the uninstall window, the leftover search, the uninstall record and the Registry
// Optimizer's folder search work together in a real run of the program.
#pragma once
#include <windows.h>

#include <vector>

#include "uninstall/nogui_UninstallManager_PV5.h"
#include "uninstall/nogui_UninstallReste.h"

namespace pv {

// The Registry Optimizer's search for the entries that refer into a removed program's folder
// (upper case, trailing backslash), as the leftover search takes them.
std::vector<TResteRegEntry> RegistryReferencesInto(const std::wstring& uppedDir);

// Removes the programs through the uninstall window, with the leftover search (when the user
// keeps it on) and the uninstall record. Returns what ShowDoUninstall returns.
int UninstallPrograms(HWND owner, const std::vector<const TTreeData_Uninstall*>& programs);

}  // namespace pv
