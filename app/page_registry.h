// The pages the main window hosts, by page class: the one table that the main window and the
// test page host make their pages from.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/module_page.h"
#include "apps/apps.h"
#include "plugins/toolbars.h"
#include "uninstall/inventory.h"

namespace pv {

class TForm_PV7_Uninstall;

// What the window hosting a page offers it. The main window fills every entry; a host that
// leaves one empty leaves the page's hook unset, as if the page stood alone.
struct PageServices {
    std::function<void(bool on)> enableModuleSwitching;
    // Removes the chosen programs; returns what UninstallPrograms returns.
    std::function<int(const std::vector<const TTreeData_Uninstall*>&)> uninstallPrograms;
    std::function<void()> openOptions;
    std::function<void(int category)> openPrograms;  // the Programs page in a category
    std::function<void(const std::wstring& toolId)> openTool;
    std::function<void(TForm_PV7_Uninstall&)> programsFirstRead;
    // Removes the chosen browser plug-ins; returns what UninstallPlugins returns.
    std::function<int(TToolBars&, const std::vector<const TTreeData_ToolBar*>&)> uninstallPlugins;
    int programsCategory = -1;   // the category the Programs page starts in (-1: its default)
    int pluginsView = -1;        // the view the plug-ins page starts in (-1: all)
    std::wstring backupsFolder;  // the Backups page's folder ("": the program's)
    std::wstring snapshotsFolder;  // the Snapshots page's folder ("": the program's)
    int appsCategory = -1;         // the category the Windows apps page starts in (-1: all)
    // Removes the chosen apps with the page's engine; returns what UninstallApps returns.
    std::function<int(TApps&, const std::vector<const TTreeData_Apps*>&)> uninstallApps;
};

struct PageEntry {
    const wchar_t* pageClass;
    const wchar_t* translationSection;  // the page's section in the translation catalogue
    std::unique_ptr<TModulePage> (*create)(ui::TWinControl* parent, const PageServices& services);
};

const std::vector<PageEntry>& PageRegistry();
const PageEntry* FindPageEntry(const std::wstring& pageClass);
// The registered page of that class, or nullptr for a class without a page.
std::unique_ptr<TModulePage> CreateRegisteredPage(const std::wstring& pageClass, ui::TWinControl* parent,
                                                  const PageServices& services);

}  // namespace pv
