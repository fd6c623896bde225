// Shows one module page alone in a window of the main window's content size, for the page tests;
// not part of the product.
//
//   pagehost.exe PAGECLASS [--backups FOLDER] [--records FOLDER --logs FOLDER] [--lang CODE] [--full]
//                [--autocleanup] [--category N] [--record FILE] [--save-to FILE] [--add PATH]... [--uninstall]
//
// For the Snapshots page: --snapshots FOLDER is the snapshot folder, --logs FOLDER the protocol
// folder, --snapdrive FOLDER the one folder its snapshots walk.
// PAGECLASS: TForm_ST and TForm_FA (--program-folder), TForm_SM (--program-folder; --record gets "MENU<TAB>items" for each
// menu, answered with the item named in the --menu-file file, and "ERROR<TAB>text" / "WARNING<TAB>text"), TForm_PV7Toolbars, TForm_Snapshots, TForm_MainNavi_Backups, TForm_FW, TForm_RC, TForm_IC, TForm_DC (--dc-root, --dc-drives), TForm_RegDefrag (--hives), TForm_PV7Uninstalled, TForm_PV7_Uninstall or
// TForm_PV7Start, TForm_PV7Install, TForm_PV7Apps (--category and --uninstall as for the programs page;
// --record gets "UNINSTALLAPP<TAB>name"). For the File Wiper, --add PATH (repeatable) lists a file or folder as if it had
// been dropped on the page. For the uninstalled-programs page, --records and --logs are the
// uninstall-record folder and the protocol folder it reads. For the programs pages: --category is
// the second-level entry the page starts in; --record FILE receives one UTF-8 line per hand-over
// the main window would act on ("UNINSTALL<TAB>name", "OPEN<TAB>address", "PROGRAMS<TAB>category");
// --save-to answers the save dialogs with FILE (without it they are cancelled); --uninstall makes the
// hand-over run the real uninstall window with its leftover search, as the main window does. --backups is the folder the Backups page lists (the program
// folder's by default); --full starts it in the full view; --autocleanup runs the automatic
// deletion of old backups once the page is shown, as a start without arguments would. For the
// Install page: --record receives "INSTALL<TAB>file" for each logger start (--start-logger starts
// the real logger instead, --logger PATH another logger program than the program folder's), "CONFIRM<TAB>html" for the question about dropped files (answered
// Yes, or No with --confirm no) and "ASKOPEN<TAB>folder" for the file dialog (answered with
// --open-files FILE, else cancelled); --drop a|b drops those paths on the page (--drop-on main:
// on the host window) as the shell does.
// For the Undeleter: --undel-drives "X:\\|Y:\\" are the drives it offers; the drive dialog is the
// real one; --undel-target FOLDER answers the folder chooser (cancelled without it); questions are
// recorded as "ASK<TAB>text" and answered Yes (--confirm no: No), message boxes as
// "BOX<TAB>kind<TAB>text" (0 information, 1 warning, 2 error).
// Exit code: 0 after the window was closed, 2 for a wrong command line.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include <map>
#include <memory>
#include <string>

#include "app/apps_uninstall.h"
#include "app/page_registry.h"
#include "apps/ui/apps_page.h"
#include "app/uninstall_plugins.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/textfile.h"
#include "ui/skinning.h"
#include "ui/window.h"
#include "backup/ui/backups_page.h"
#include "cleaners/ui/file_wiper_page.h"
#include "associations/ui/file_associator_page.h"
#include "cleaners/ui/registry_optimizer_page.h"
#include "cleaners/ui/drive_cleaner_page.h"
#include "cleaners/ui/registry_defrag_page.h"
#include "cleaners/ui/internet_cleaner_page.h"
#include "monitoring/ui/install_page.h"
#include "snapshots/ui/snapshots_page.h"
#include "undelete/ui/undelete_page.h"
#include "services/ui/service_page.h"

#include <vector>
#include "uninstall/ui/uninstalled_page.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/start_page.h"
#include "uninstall/ui/uninstall_dialog.h"
#include "uninstall/ui/uninstall_programs.h"
#include "foundation/textutil.h"

namespace {

// The host window: the page fills its client area.
class THostForm : public pv::ui::TForm {
public:
    THostForm() : TForm(L"TForm_PageHost", L"Form_PageHost", 870, 735) {}
    pv::TModulePage* Page = nullptr;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_SIZE && Page) Page->SetBounds(0, 0, LOWORD(lp), HIWORD(lp));
        if (msg == WM_DESTROY) ::PostQuitMessage(0);
        return TForm::HandleMessage(msg, wp, lp);
    }
};

// Appends one line to the record file.
void Record(const std::wstring& file, const std::wstring& line) {
    if (file.empty()) return;
    HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string bytes = pv::ToUtf8(line + L"\r\n");
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
}

// A drop of the paths separated by "|", in the shell's own form (DROPFILES with wide names).
HDROP MakeDrop(const std::wstring& bars) {
    std::wstring names;
    size_t start = 0;
    while (start <= bars.size()) {
        const size_t bar = bars.find(L'|', start);
        const size_t end = bar == std::wstring::npos ? bars.size() : bar;
        if (end > start) names += bars.substr(start, end - start) + L'\0';
        start = end + 1;
    }
    names += L'\0';
    HGLOBAL g = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(::GlobalLock(g));
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(g);
    return static_cast<HDROP>(g);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    pv::ui::InitMainThreadDispatch();

    std::wstring pageClass;
    std::map<std::wstring, std::wstring> opt;
    std::vector<std::wstring> adds;  // --add PATH, repeatable: what the File Wiper page lists at start
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) {
            const std::wstring a = argv[i];
            if (a == L"--full" || a == L"--autocleanup" || a == L"--uninstall" || a == L"--end-browser" || a == L"--auto-download")
                opt[a.substr(2)] = L"1";
            else if (a == L"--add" && i + 1 < argc) adds.push_back(argv[++i]);
            else if (a.rfind(L"--", 0) == 0 && i + 1 < argc) opt[a.substr(2)] = argv[++i];
            else if (pageClass.empty()) pageClass = a;
        }
        ::LocalFree(argv);
    }
    const bool programsPage =
        pageClass == L"TForm_PV7_Uninstall" || pageClass == L"TForm_PV7Start" || pageClass == L"TForm_PV7Apps";
    if (programsPage) {
        pv::DetectEnvironment();
        if (!pv::CreateDataFolders()) return 3;
    }
    wchar_t exe[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring path(exe, n);
    pv::ProgramFolder = path.substr(0, path.find_last_of(L'\\')) + L"\\..\\Purvane";
    pv::SkinFolder = pv::ProgramFolder + L"\\skins\\default";
    wchar_t sys[MAX_PATH];
    const UINT s = ::GetSystemDirectoryW(sys, MAX_PATH);
    pv::SystemFolder.assign(sys, s);
    pv::LanguageCode = opt.count(L"lang") ? opt[L"lang"] : L"";
    if (!pv::LanguageCode.empty()) pv::LoadLanguage(pv::ProgramFolder + L"\\translation", pv::LanguageCode);
    pv::ui::ApplySkinTheme();

    THostForm form;
    form.SetCaption(L"Purvane page host - " + pageClass);
    // The page as the main window makes it, with the host's own answers for what it offers.
    const std::wstring record = opt[L"record"];
    pv::PageServices services;
    services.backupsFolder = opt[L"backups"];
    services.snapshotsFolder = opt[L"snapshots"];
    if (opt.count(L"category")) services.programsCategory = services.appsCategory = _wtoi(opt[L"category"].c_str());
    const bool uninstall = opt.count(L"uninstall") > 0;
    services.uninstallPrograms = [record, uninstall, &form](const std::vector<const pv::TTreeData_Uninstall*>& chosen) {
        for (const auto* d : chosen) Record(record, L"UNINSTALL\t" + d->DisplayName);
        return uninstall ? pv::UninstallPrograms(form.Handle(), chosen) : pv::kDoUninstall_ReadAgain;
    };
    services.uninstallApps = [record, uninstall, &form](pv::TApps& engine, const std::vector<const pv::TTreeData_Apps*>& chosen) {
        for (const auto* d : chosen) Record(record, L"UNINSTALLAPP\t" + d->DisplayName);
        return uninstall ? pv::UninstallApps(form.Handle(), engine, chosen) : pv::kDoUninstall_ReadAgain;
    };
    services.openPrograms = [record](int category) { Record(record, L"PROGRAMS\t" + std::to_wstring(category)); };
    // The plug-ins page: --category is the view; the removal is recorded, and run through the real
    // uninstall window with --uninstall.
    if (opt.count(L"category")) services.pluginsView = _wtoi(opt[L"category"].c_str());
    services.uninstallPlugins = [record, uninstall, &form](pv::TToolBars& engine,
                                                           const std::vector<const pv::TTreeData_ToolBar*>& chosen) {
        for (const auto* d : chosen) Record(record, L"UNINSTALLPLUGIN\t" + d->DisplayName);
        return uninstall ? pv::UninstallPlugins(form.Handle(), engine, chosen) : pv::kDoUninstall_ReadAgain;
    };
    if (pageClass == L"TForm_PV7Toolbars") {
        // The built program's folders (its skins, its Backups), not the host's.
        const std::wstring program = pv::ProgramFolder, skins = pv::SkinFolder;
        pv::DetectEnvironment();
        pv::ProgramFolder = program;
        pv::SkinFolder = skins;
    }
    // The Service Manager and the StartUp Tuner ask the rating service for nothing unless told to
    // (--auto-download).
    if (pageClass == L"TForm_SM") pv::AppSettings().SetChecked(L"CheckBox_AutoDownload_SM_PV7", opt.count(L"auto-download") > 0);
    if (pageClass == L"TForm_ST") pv::AppSettings().SetChecked(L"CheckBox_AutoDownload_ST_PV7", opt.count(L"auto-download") > 0);
    if (pageClass == L"TForm_ST" || pageClass == L"TForm_FA") {
        // The StartUp Tuner and the File Associator: the system's places; --program-folder is where their backup sets and
        // parked shortcuts go (the built program's folder by default).
        const std::wstring program = pv::ProgramFolder, skins = pv::SkinFolder;
        pv::DetectEnvironment();
        pv::ProgramFolder = opt.count(L"program-folder") ? opt[L"program-folder"] : program;
        pv::SkinFolder = skins;
    }
    if (pageClass == L"TForm_Snapshots") {
        const std::wstring skins = pv::SkinFolder;  // the built program's, not one beside the host
        pv::DetectEnvironment();
        pv::SkinFolder = skins;
        if (opt.count(L"logs")) pv::LogsFolder = opt[L"logs"];
    }
    if (pageClass == L"TForm_PV7Uninstalled") {
        pv::UninstallLogsFolder = opt[L"records"];
        pv::LogsFolder = opt[L"logs"];
        pv::LegacyLogsFolder = opt[L"logs"].empty() ? L"" : opt[L"logs"] + L"\\legacy";
    }
    std::unique_ptr<pv::TModulePage> page;
    if (pageClass == L"TForm_SM" && opt.count(L"program-folder")) {
        // The Service Manager with the built program's skins and texts; --program-folder is where
        // it reads its lists and ratings and keeps its backup sets.
        const std::wstring program = pv::ProgramFolder, skins = pv::SkinFolder;
        pv::DetectEnvironment();
        pv::SkinFolder = skins;
        pv::ProgramFolder = program;
        pv::TServicePlaces places = pv::TServicePlaces::Defaults();
        places.programFolder = opt[L"program-folder"];
        page = std::make_unique<pv::TForm_SM>(&form, places);
    } else {
        page = pv::CreateRegisteredPage(pageClass, &form, services);
    }
    if (!page) return 2;
    if (auto* backups = dynamic_cast<pv::TForm_MainNavi_Backups*>(page.get())) {
        if (opt.count(L"full")) backups->SetCompactView(false);
    } else if (auto* programs = dynamic_cast<pv::TForm_PV7_Uninstall*>(page.get())) {
        const std::wstring saveTo = opt[L"save-to"];
        programs->OpenAddress = [record](const std::wstring& what) { Record(record, L"OPEN\t" + what); };
        programs->AskSaveFile = [saveTo](const std::wstring&, const std::wstring&, const std::wstring&, std::wstring& path) {
            path = saveTo;
            return !saveTo.empty();
        };
        // "--open-files a|b" answers the open dialog with those files (none: cancelled).
        const std::wstring openFiles = opt[L"open-files"];
        programs->AskOpenFiles = [record, openFiles](const std::wstring& filter, const std::wstring& pattern,
                                                     const std::wstring& folder, std::vector<std::wstring>& paths) {
            Record(record, L"ASKOPEN\t" + filter + L"\t" + pattern + L"\t" + folder);
            size_t start = 0;
            while (start < openFiles.size()) {
                const size_t bar = openFiles.find(L'|', start);
                const size_t end = bar == std::wstring::npos ? openFiles.size() : bar;
                if (end > start) paths.push_back(openFiles.substr(start, end - start));
                start = end + 1;
            }
            return !paths.empty();
        };
    } else if (auto* snaps = dynamic_cast<pv::TForm_Snapshots*>(page.get())) {
        // "--snapdrive FOLDER" takes snapshots of that folder alone, walked.
        if (opt.count(L"snapdrive"))
            snaps->CaptureSettings = [folder = opt[L"snapdrive"]] {
                pv::snapshots::CaptureOptions o = pv::SnapshotCaptureSettings();
                o.drives = {pv::IncludeTrailingBackslash(folder)};
                o.alternative = true;
                return o;
            };
    } else if (auto* install = dynamic_cast<pv::TForm_PV7Install*>(page.get())) {
        // The logger is recorded, not started (--start-logger starts it for real); "--confirm no"
        // answers the question about dropped files with No; "--open-files F" answers the file
        // dialog with F.
        if (opt.count(L"logger")) install->LoggerProgram = opt[L"logger"];
        if (!opt.count(L"start-logger"))
            install->StartLogger = [record](const std::wstring& file) {
                Record(record, L"INSTALL\t" + file);
                return true;
            };
        const bool yes = opt[L"confirm"] != L"no";
        install->Confirm = [record, yes](const std::wstring& html) {
            Record(record, L"CONFIRM\t" + html);
            return yes;
        };
        install->AskSetupFile = [record, file = opt[L"open-files"]](const std::wstring& folder, std::wstring& chosen) {
            Record(record, L"ASKOPEN\t" + folder);
            chosen = file;
            return !file.empty();
        };
    } else if (auto* sm = dynamic_cast<pv::TForm_SM*>(page.get())) {
        // The Service Manager: its boxes are recorded, not shown; each menu is recorded as
        // "MENU<TAB>name[=on|off]..." (visible items) and answered with the item named in the
        // file --menu-file (none: the menu is cancelled).
        sm->ShowError = [record](const std::wstring& text) { Record(record, L"ERROR\t" + text); };
        sm->ShowWarning = [record](const std::wstring& text) { Record(record, L"WARNING\t" + text); };
        sm->ChooseMenu = [record, file = opt[L"menu-file"]](const std::vector<pv::ui::TMenuItem*>& items, POINT) {
            std::string chosen;
            if (!file.empty()) pv::ReadFileBytes(file, chosen);
            const std::wstring want = pv::Trim(pv::FromUtf8(chosen));
            std::wstring line = L"MENU";
            int command = 0;
            for (const pv::ui::TMenuItem* m : items) {
                if (!m->Visible) continue;
                line += L"\t" + m->Name + (m->Enabled ? L"=on" : L"=off");
                if (m->Name == want && m->Enabled) command = m->Command;
            }
            Record(record, line);
            return command;
        };
    } else if (auto* fa = dynamic_cast<pv::TForm_FA*>(page.get())) {
        // The File Associator: the system settings it would open are recorded as "OPEN<TAB>address".
        fa->OpenSettings = [record](const std::wstring& address) { Record(record, L"OPEN\t" + address); };
    } else if (auto* rc = dynamic_cast<pv::TForm_RC*>(page.get())) {
        // The Registry Optimizer: files it would open (the report, the registry editor) are
        // recorded as "OPEN<TAB>file"; the exceptions question is answered Yes (--confirm no: No).
        rc->OpenFile = [record](const std::wstring& file) { Record(record, L"OPEN\t" + file); };
        // "--rc-categories 4,7": the categories ticked in the Options window (which keeps them for
        // the session only); all of them without it.
        if (opt.count(L"rc-categories")) {
            const std::wstring chosen = L"," + opt[L"rc-categories"] + L",";
            for (int i = 1; i <= pv::kRCCategoryCount; ++i)
                pv::AppSettings().SetChecked(pv::RC_Category(i)->SettingName,
                                             chosen.find(L"," + std::to_wstring(i) + L",") != std::wstring::npos);
        }
        const bool yes = opt[L"confirm"] != L"no";
        rc->AskAddExceptions = [record, yes](const std::wstring& html) {
            Record(record, L"CONFIRM\t" + html);
            return yes;
        };
    } else if (auto* dc = dynamic_cast<pv::TForm_DC*>(page.get())) {
        // The Drive Cleaner: --dc-root FOLDER puts the category folders below FOLDER (Users\bob\AppData\Local
        // and ...\Roaming, Windows, Windows\Temp, Users\bob\Temp; the installer caches in ProgramData and
        // NVIDIA\DisplayDriver); --dc-drives "A|B" are the roots the drive scan walks (none without it).
        // Files it would open (the report, Explorer) are recorded as "OPEN<TAB>file".
        dc->OpenFile = [record](const std::wstring& file) { Record(record, L"OPEN\t" + file); };
        dc->ShowError = [record](const std::wstring& text) { Record(record, L"ERROR\t" + text); };
        if (opt.count(L"dc-root")) {
            const std::wstring r = opt[L"dc-root"];
            pv::TDriveCleaner& e = dc->Engine();
            e.LocalAppDataFolder = r + L"\\Users\\bob\\AppData\\Local";
            e.Folders = {pv::ToU16(e.LocalAppDataFolder), pv::ToU16(r + L"\\Users\\bob\\AppData\\Roaming"),
                         pv::ToU16(r + L"\\Windows"), pv::ToU16(r + L"\\Windows\\System32"),
                         pv::ToU16(r + L"\\Windows\\Temp"), pv::ToU16(r + L"\\Users\\bob\\Temp")};
            e.ProgramDataFolder = r + L"\\ProgramData";
            e.DriverRoots = {r + L"\\NVIDIA\\DisplayDriver\\"};
            e.FLAG_SKIP_RECYCLEBIN = true;
        }
        std::vector<std::wstring> drives;
        const std::wstring list = opt[L"dc-drives"];
        for (size_t start = 0; start < list.size();) {
            const size_t bar = list.find(L'|', start);
            drives.push_back(list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
            start = bar == std::wstring::npos ? list.size() : bar + 1;
        }
        dc->Drives = [drives] { return drives; };
    } else if (auto* undel = dynamic_cast<pv::TForm_UNDELETE*>(page.get())) {
        std::vector<std::wstring> drives;
        const std::wstring list = opt[L"undel-drives"];
        for (size_t start = 0; start < list.size();) {
            const size_t bar = list.find(L'|', start);
            drives.push_back(list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
            start = bar == std::wstring::npos ? list.size() : bar + 1;
        }
        if (opt.count(L"undel-drives")) undel->Drives = [drives] { return drives; };
        const std::wstring target = opt[L"undel-target"];
        undel->AskTargetFolder = [target](std::wstring& folder) {
            folder = target;
            return !target.empty();
        };
        const bool yes = opt[L"confirm"] != L"no";
        undel->Ask = [record, yes](const std::wstring& text) {
            Record(record, L"ASK\t" + text);
            return yes;
        };
        undel->ShowBox = [record](const std::wstring& text, int kind) {
            std::wstring line = text;
            for (wchar_t& c : line)
                if (c == L'\r' || c == L'\n') c = L' ';
            Record(record, L"BOX\t" + std::to_wstring(kind) + L"\t" + line);
        };
    } else if (auto* defrag = dynamic_cast<pv::TForm_RegDefrag*>(page.get())) {
        // Registry Defrag: --hives "ROOT\\KEY=FILE|..." lists those hives instead of the system's;
        // the replacement requests are recorded ("REPLACE<TAB>root\\key<TAB>new file<TAB>backup file"),
        // not made; the questions are recorded ("ASK<TAB>html", "REBOOTASK<TAB>html") and answered
        // Yes, and No for the restart.
        if (opt.count(L"hives")) {
            std::vector<pv::THiveCandidate> hives;
            const std::wstring list = opt[L"hives"];
            size_t start = 0;
            while (start < list.size()) {
                const size_t bar = list.find(L'|', start);
                const std::wstring item = list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
                start = bar == std::wstring::npos ? list.size() : bar + 1;
                const size_t eq = item.find(L'='), slash = item.find(L'\\');
                if (eq == std::wstring::npos || slash == std::wstring::npos || slash > eq) continue;
                const std::wstring root = item.substr(0, slash);
                hives.push_back({root == L"HKEY_USERS" ? HKEY_USERS : HKEY_LOCAL_MACHINE, item.substr(slash + 1, eq - slash - 1),
                                 item.substr(eq + 1)});
            }
            defrag->Candidates = [hives] { return hives; };
        }
        class RecordedReplace : public pv::IHiveOps {
        public:
            explicit RecordedReplace(std::wstring file) : record_(std::move(file)) {}
            LONG SaveKey(HKEY root, const std::wstring& key, const std::wstring& file) override {
                return system_->SaveKey(root, key, file);
            }
            bool CopyLoads(const std::wstring& file) override { return system_->CopyLoads(file); }
            LONG ReplaceKey(HKEY root, const std::wstring& key, const std::wstring& newFile,
                            const std::wstring& backupFile) override {
                Record(record_, L"REPLACE\t" + pv::RootKeyName(root) + L"\\" + key + L"\t" + newFile + L"\t" + backupFile);
                return ERROR_SUCCESS;
            }

        private:
            std::wstring record_;
            std::unique_ptr<pv::IHiveOps> system_ = pv::MakeSystemHiveOps();
        };
        defrag->Ops = std::make_shared<RecordedReplace>(record);
        defrag->AskAnalyse = [record](const std::wstring& html, bool& remember) {
            Record(record, L"ASK\t" + html);
            remember = false;
            return 6u;
        };
        defrag->AskNotRecommended = defrag->AskAnalyse;
        defrag->AskReboot = [record](const std::wstring& html) {
            Record(record, L"REBOOTASK\t" + html);
            return 7u;
        };
        defrag->Reboot = [record] { Record(record, L"REBOOT"); };
    } else if (auto* ic = dynamic_cast<pv::TForm_IC*>(page.get())) {
        // The Internet Cleaner: the report is recorded ("OPEN<TAB>file"); the running-browser
        // question is recorded ("RUNNING<TAB>browser type") and answered OK, or "end the browser"
        // with --end-browser; the second question ("FORCE<TAB>browser type") is answered No, or
        // Yes with --force yes; --close-wait MS is how long a browser asked to close is given; the
        // safe-cookie question is answered Yes.
        ic->OpenFile = [record](const std::wstring& file) { Record(record, L"OPEN\t" + file); };
        const bool end = opt.count(L"end-browser") > 0, force = opt[L"force"] == L"yes";
        ic->AskRunningBrowser = [record, end](pv::TBrowserType b, bool& remember) {
            Record(record, L"RUNNING\t" + std::to_wstring(static_cast<int>(b)));
            remember = false;
            return end ? 6u : 99u;
        };
        ic->AskEndBrowserByForce = [record, force](pv::TBrowserType b) {
            Record(record, L"FORCE\t" + std::to_wstring(static_cast<int>(b)));
            return force;
        };
        ic->AskMakeCookiesSafe = [] { return true; };
        if (opt.count(L"close-wait")) ic->BrowserCloseWaitMs = static_cast<DWORD>(_wtoi(opt[L"close-wait"].c_str()));
    } else if (auto* apps = dynamic_cast<pv::TForm_PV7Apps*>(page.get())) {
        apps->OpenAddress = [record](const std::wstring& what) { Record(record, L"OPEN\t" + what); };
    } else if (auto* start = dynamic_cast<pv::TForm_PV7Start*>(page.get())) {
        start->OnOpenProtocol = [record](const std::wstring& file) { Record(record, L"OPEN\t" + file); };
    }
    form.Page = page.get();
    form.Show();
    RECT rc{};
    ::GetClientRect(form.Handle(), &rc);
    page->SetBounds(0, 0, rc.right, rc.bottom);
    page->CreateHandle();
    if (!pv::LanguageCode.empty())
        pv::TranslateForm(pv::ProgramFolder + L"\\translation", pv::LanguageCode, *page);
    pv::ui::ApplyButtonSkin(*page);
    page->PageShown();
    if (auto* fw = dynamic_cast<pv::TForm_FW*>(page.get()))
        for (const auto& a : adds) fw->AddPath(a);  // as if dropped on the page
    // "--drop a|b": a real drop of those paths on the window named by --drop-on (the page by
    // default, "main" for the host window), as the shell hands it over.
    if (opt.count(L"drop"))
        pv::ui::PostToMainThread([&page, &form, &opt] {
            HWND target = opt[L"drop-on"] == L"main" ? form.Handle() : page->Handle();
            ::PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(opt[L"drop"])), 0);
        });
    if (opt.count(L"autocleanup"))
        pv::ui::PostToMainThread([&page, &opt] {
            if (pv::RunAutomaticBackupCleanup(true, opt[L"backups"]))
                if (auto* b = dynamic_cast<pv::TForm_MainNavi_Backups*>(page.get())) b->Read_Backups();
        });

    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return 0;
}
