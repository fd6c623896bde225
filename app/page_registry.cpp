/*
 * Maps each page class the main window can host to a factory that builds that page under a parent
 * and wires in the host services that are set. PageRegistry holds one static table built on its
 * first call. FindPageEntry walks that table by exact class name, and CreateRegisteredPage calls
 * the factory of the entry it finds. Factories copy the std::function services into the page's own
 * hooks, so a page keeps working after the PageServices it was made from is gone. A category or
 * view of -1 leaves the page in its own start filter.
 */
#include "app/page_registry.h"

#include "app/builtin_pages.h"
#include "app/plugin_ratings.h"
#include "app/uninstall_plugins.h"
#include "foundation/environment.h"
#include "apps/ui/apps_page.h"
#include "associations/ui/file_associator_page.h"
#include "backup/ui/backups_page.h"
#include "monitoring/ui/install_page.h"
#include "plugins/ui/toolbars_page.h"
#include "cleaners/ui/file_wiper_page.h"
#include "cleaners/ui/internet_cleaner_page.h"
#include "cleaners/ui/registry_optimizer_page.h"
#include "cleaners/ui/drive_cleaner_page.h"
#include "cleaners/ui/registry_defrag_page.h"
#include "snapshots/ui/snapshots_page.h"
#include "startup/ui/startup_page.h"
#include "undelete/ui/undelete_page.h"
#include "services/ui/service_page.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/start_page.h"
#include "uninstall/ui/uninstall_dialog.h"
#include "uninstall/ui/uninstalled_page.h"

namespace pv {

namespace {

std::unique_ptr<TModulePage> MakePrograms(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_PV7_Uninstall>(parent);
    // The pointer is taken before the unique_ptr is returned. Moving the unique_ptr out does not
    // move the object, so the pointer the OnUninstall lambda captures stays this page. The lambda
    // is owned by the page, so it cannot outlive it.
    TForm_PV7_Uninstall* programs = page.get();
    if (s.programsFirstRead) page->OnFirstRead = s.programsFirstRead;
    if (s.openOptions) page->OnOptions = s.openOptions;
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    if (s.uninstallPrograms)
        page->OnUninstall = [programs, run = s.uninstallPrograms](const std::vector<const TTreeData_Uninstall*>& chosen) {
            // Turns the host's result into the page's flag: LastUninstallCancelled is true only
            // for kDoUninstall_Cancelled, and every other result counts as not cancelled.
            programs->LastUninstallCancelled = run(chosen) == kDoUninstall_Cancelled;
        };
    // Only a category of 0 or more reaches the page; -1 skips the call and keeps the page's own
    // start category.
    if (s.programsCategory >= 0) page->NavigationFilterChanged(s.programsCategory);
    return page;
}

std::unique_ptr<TModulePage> MakeStart(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_PV7Start>(parent);
    TForm_PV7Start* start = page.get();
    if (s.uninstallPrograms)
        page->OnUninstall = [start, run = s.uninstallPrograms](const std::vector<const TTreeData_Uninstall*>& chosen) {
            start->LastUninstallCancelled = run(chosen) == kDoUninstall_Cancelled;
        };
    if (s.openPrograms) page->OnOpenPrograms = s.openPrograms;
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    // The counter exists only on Windows 8 or later; on older systems CountApps stays unset. It
    // runs a fresh search with size calculation off and the count-only flag on, then returns the
    // number of items found.
    if (IsWindows8OrLater)
        page->CountApps = [] {
            TApps apps;
            apps.FLAG_DONT_CALCULATE_SIZE = true;
            apps.FLAG_ONLY_APPCOUNT = true;
            apps.Search(false, true, false);
            return static_cast<int64_t>(apps.Items.size());
        };
    return page;
}

std::unique_ptr<TModulePage> MakeTools(ui::TWinControl* parent, const PageServices& s) {
    // The callback is always set, even when openTool is empty. It tests its copy on each call, so
    // a page built without the service ignores tool requests instead of calling an empty function.
    return std::make_unique<TForm_PV7Tools>(parent, [open = s.openTool](const std::wstring& id) {
        if (open) open(id);
    });
}

std::unique_ptr<TModulePage> MakeUninstalled(ui::TWinControl* parent, const PageServices&) {
    return std::make_unique<TForm_PV7Uninstalled>(parent);
}

// A tool page that forbids module switching while it works.
template <class Page>
std::unique_ptr<TModulePage> MakeSwitchingPage(ui::TWinControl* parent, const PageServices& s) {
    // Page must be constructible from the parent alone and have an EnableDisable_Modulwechsel
    // member. The table uses this for TForm_FW, TForm_RC, TForm_IC, TForm_DC, TForm_RegDefrag and
    // TForm_FA.
    auto page = std::make_unique<Page>(parent);
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    return page;
}

std::unique_ptr<TModulePage> MakeBackups(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_MainNavi_Backups>(parent, s.backupsFolder);
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    return page;
}

std::unique_ptr<TModulePage> MakeSnapshots(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_Snapshots>(parent, s.snapshotsFolder);
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    return page;
}

std::unique_ptr<TModulePage> MakeInstall(ui::TWinControl* parent, const PageServices&) {
    return std::make_unique<TForm_PV7Install>(parent);
}

std::unique_ptr<TModulePage> MakeApps(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_PV7Apps>(parent);
    // Uses the same Windows 8 test that decides whether MakeStart installs an app counter.
    page->AppsSupported = IsWindows8OrLater;
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    if (s.uninstallApps) page->OnUninstall = s.uninstallApps;
    if (s.appsCategory >= 0) page->NavigationFilterChanged(s.appsCategory);
    return page;
}

std::unique_ptr<TModulePage> MakeStartupTuner(ui::TWinControl* parent, const PageServices&) {
    return std::make_unique<TForm_ST>(parent);
}

std::unique_ptr<TModulePage> MakeServiceManager(ui::TWinControl* parent, const PageServices&) {
    return std::make_unique<TForm_SM>(parent);
}

std::unique_ptr<TModulePage> MakeToolbars(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_PV7Toolbars>(parent);
    // Both engine hooks are set on every plug-ins page, whatever the host offers. Only the
    // uninstall hook and the start view depend on PageServices.
    ConnectEdgeExtensions(page->Engine());
    ConnectPluginRatings(page->Engine());
    if (s.uninstallPlugins) page->OnUninstall = s.uninstallPlugins;
    if (s.pluginsView >= 0) page->NavigationFilterChanged(s.pluginsView);
    return page;
}

std::unique_ptr<TModulePage> MakeUndeleter(ui::TWinControl* parent, const PageServices& s) {
    auto page = std::make_unique<TForm_UNDELETE>(parent);
    if (s.enableModuleSwitching) page->EnableDisable_Modulwechsel = s.enableModuleSwitching;
    return page;
}

}  // namespace

const std::vector<PageEntry>& PageRegistry() {
    // A function-local static is initialized once, on first use. The order of entries is the order
    // that callers iterating the table, and FindPageEntry, see. FindPageEntry returns the first
    // match, so a repeated pageClass would never be reached.
    static const std::vector<PageEntry> pages = {
        {L"TForm_PV7_Uninstall", L"Form_PV7_Uninstall", MakePrograms},
        {L"TForm_PV7Start", L"Form_PV7Start", MakeStart},
        {L"TForm_PV7Tools", L"Form_PV7Tools", MakeTools},
        {L"TForm_PV7Uninstalled", L"Form_PV7Uninstalled", MakeUninstalled},
        {L"TForm_FW", L"Form_FW", MakeSwitchingPage<TForm_FW>},
        {L"TForm_RC", L"Form_RC", MakeSwitchingPage<TForm_RC>},
        {L"TForm_IC", L"Form_IC", MakeSwitchingPage<TForm_IC>},
        {L"TForm_DC", L"Form_DC", MakeSwitchingPage<TForm_DC>},
        {L"TForm_RegDefrag", L"Form_RegDefrag", MakeSwitchingPage<TForm_RegDefrag>},
        {L"TForm_MainNavi_Backups", L"Form_MainNavi_Backups", MakeBackups},
        {L"TForm_Snapshots", L"Form_Snapshots", MakeSnapshots},
        {L"TForm_PV7Install", L"Form_PV7Install", MakeInstall},
        {L"TForm_PV7Apps", L"Form_PV7Apps", MakeApps},
        {L"TForm_PV7Toolbars", L"Form_PV7Toolbars", MakeToolbars},
        {L"TForm_FA", L"Form_FA", MakeSwitchingPage<TForm_FA>},
        {L"TForm_ST", L"Form_ST", MakeStartupTuner},
        {L"TForm_UNDELETE", L"Form_UNDELETE", MakeUndeleter},
        {L"TForm_SM", L"Form_SM", MakeServiceManager},
    };
    return pages;
}

// A linear scan comparing the std::wstring with each wchar_t* by content, case-sensitively:
// "tform_dc" finds nothing.
const PageEntry* FindPageEntry(const std::wstring& pageClass) {
    for (const PageEntry& e : PageRegistry())
        if (pageClass == e.pageClass) return &e;
    return nullptr;
}

std::unique_ptr<TModulePage> CreateRegisteredPage(const std::wstring& pageClass, ui::TWinControl* parent,
                                                  const PageServices& services) {
    const PageEntry* e = FindPageEntry(pageClass);
    // An unknown class returns nullptr without calling any factory, so callers must test the
    // result before using it.
    return e ? e->create(parent, services) : nullptr;
}

}  // namespace pv
