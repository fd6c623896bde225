// The removal of browser plug-ins through the uninstall window: the window shows the chosen
// entries and drives the plug-in engine for each, after the browsers are dealt with and a
// backup set is opened for the registry entries the removal deletes.
#pragma once
#include <windows.h>

#include <vector>

#include "plugins/toolbars.h"

namespace pv {

// kDoUninstall_NotShown, kDoUninstall_Cancelled or kDoUninstall_ReadAgain (uninstall_dialog.h).
int UninstallPlugins(HWND owner, TToolBars& engine, const std::vector<const TTreeData_ToolBar*>& chosen);

// Lets the plug-in engine list and remove Edge extensions through the apps engine: they are
// store packages, so they are found and removed as packages.
void ConnectEdgeExtensions(TToolBars& engine);

// Ends every process of that file name (case ignored); the count ended.
int EndProcessesNamed(const std::wstring& exeName);

}  // namespace pv
