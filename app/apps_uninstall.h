// The removal of Windows apps: the uninstall dialog driven by the apps page's engine.
#pragma once
#include <windows.h>

#include <vector>

#include "apps/apps.h"

namespace pv {

// Shows the uninstall dialog for the chosen apps (copied) and removes them with the engine as the
// user confirms. The values of ShowDoUninstall: cancelled (0) when the dialog was left on its
// confirm page.
int UninstallApps(HWND owner, TApps& engine, const std::vector<const TTreeData_Apps*>& chosen);

}  // namespace pv
