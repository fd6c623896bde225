// The uninstall of programs chosen on a page: the uninstall window over the uninstall flow, with
// the leftover window for the user's choice.
#pragma once
#include <windows.h>

#include <vector>

#include "uninstall/inventory.h"

namespace pv {

// Removes the programs through the uninstall window, with the leftover search (when the user
// keeps it on) and the uninstall record. Returns what ShowDoUninstall returns.
int UninstallPrograms(HWND owner, const std::vector<const TTreeData_Uninstall*>& programs);

}  // namespace pv
