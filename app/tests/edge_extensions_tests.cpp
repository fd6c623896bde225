// Edge extensions on the plug-ins list: they are store packages, so the program hands the
// plug-in engine the apps engine's search and removal. An installed extension is listed as an
// Edge entry with its package's name, and its removal runs the quoted removal script.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/uninstall_plugins.h"
#include "apps/tests/fabricated_apps.h"
#include "foundation/environment.h"
#include "plugins/toolbars.h"

using namespace pv;
using namespace apptest;

TEST(EdgeExtensions, ListedFromTheInstalledPackagesAndRemovedAsAPackage) {
    DetectEnvironment();
    pvtest::ScratchDir dir(L"edge");
    std::wstring id = pvtest::UniqueName(L"e");
    std::replace(id.begin(), id.end(), L'_', L'-');
    Package ext;
    ext.fullName = L"PvTest.Blocker-" + id + L"_1.0.0.0_neutral__pvtest8wekyb3";
    ext.displayName = L"Pv Blocker " + id;
    ext.folder = dir / (L"WindowsApps\\" + ext.fullName);
    ext.edgeExtension = true;
    Package app = ext;
    app.fullName = L"PvTest.Plain-" + id + L"_1.0.0.0_x64__pvtest8wekyb3";
    app.displayName = L"Pv Plain " + id;
    app.folder = dir / (L"WindowsApps\\" + app.fullName);
    app.edgeExtension = false;
    FabricatedApps apps;
    apps.Add(ext);
    apps.Add(app);
    RecordingPowerShell powershell;
    ASSERT_TRUE(powershell.Installed());

    TToolBars engine;
    ConnectEdgeExtensions(engine);
    engine.Search_Edge();
    std::vector<const TTreeData_ToolBar*> ours;
    for (const auto& e : engine.fTree)
        if (e.CLSID.find(id) != std::wstring::npos) ours.push_back(&e);
    // The extension alone, not the plain app.
    ASSERT_EQ(ours.size(), 1u);
    const TTreeData_ToolBar& entry = *ours[0];
    EXPECT_EQ(entry.Browser, browser_Edge);
    EXPECT_EQ(entry.TypeInfo, typ_Edge);
    EXPECT_EQ(entry.CLSID, ext.fullName);
    EXPECT_EQ(entry.DisplayName, ext.displayName);
    EXPECT_EQ(entry.RelevantFolder, ext.folder + L"\\");

    TToolbarCounters counts;
    engine.UninstallThis(entry, counts);
    EXPECT_NE(RecordingPowerShell::Log().find(L"LINE\tRemove-AppxPackage '" + ext.fullName + L"'"), std::wstring::npos)
        << ToUtf8(RecordingPowerShell::Log());
    EXPECT_EQ(RecordingPowerShell::Log().find(app.fullName), std::wstring::npos);
}
