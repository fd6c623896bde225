// The community ratings of the plug-in list: the program sets the plug-in engine's RatingsJoin,
// so that the plug-in engine and the ratings engine do not include each other.
#pragma once
#include "plugins/toolbars.h"

namespace pv {

// Each entry's rating identity is its CLSID without ";" and "="; rating and votes come from the
// plug-ins' ratings file for that identity and the entry's browser, the own vote from the
// browser's vote key.
void JoinPluginRatings(std::vector<TTreeData_ToolBar>& list);
void ConnectPluginRatings(TToolBars& engine);

}  // namespace pv
