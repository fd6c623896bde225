#include "app/startup.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/languages.h"
#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "ui/skins/skin_list.h"
#include "ui/options_opener.h"
#include "ui/skinning.h"
#include "ui/dialogs.h"
#include "app/main_window.h"
#include "app/options_window.h"
#include "app/statistics_window.h"
#include "plugins/ui/toolbars_page.h"
#include "uninstall/ui/uninstalled_page.h"
#include "app/about_window.h"
#include "backup/ui/backups_page.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/ui/start_page.h"
#include "app/shortcut_run.h"
#include "app/main_channel.h"
#include "monitoring/driver_service.h"

namespace pv {

const wchar_t* const kRefuseWindowsVersion = L"This software requires Windows XP or higher!";
const wchar_t* const kRefuseNotAdmin =
    L"This software requires full administrator-rights! Please start this software as Administrator.";
const wchar_t* const kRefuseRightsProbe =
    L"This software requires full administrator-rights! Please enable \"User Account Control\" (UAC) and start this "
    L"software as Administrator.";
const wchar_t* const kRefuseDataFolders =
    L"Unable to get or create one or more log-folders for this application! Please contact support...";

namespace {
const wchar_t* const kSetupSwitches[] = {L"-SETUPLT2", L"-REMOVEPLANNEDTASKS", L"-ADDZEPTASK", L"-REMOVECONTEXT",
                                         L"-SETUPCONTEXT"};

void Refuse(const wchar_t* text) {
    DebugLine(std::wstring(L"Start refused: ") + text);
    ::MessageBoxW(nullptr, text, ProgramTitle.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void CountStart() {
    const int64_t starts = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"HX_Starts");
    if (!RegWriteInt64(HKEY_LOCAL_MACHINE, StatsKey, L"HX_Starts", starts + 1))
        DebugLine(L"HX_Starts could not be written");
}

void RunShortcutUninstall(TForm_PV7_Uninstall& window, const std::wstring& lnk) {
    const ProgramFilesFolders pf = GetProgramFilesFolders();
    DebugLine(L"(Uninstallmodul) Drag&Drop an LNK : " + lnk);
    const std::wstring target = ResolveShortcutTarget(lnk);
    DebugLine(L"(Uninstallmodul) Drag&Drop ; Target = " + target);
    if (target.empty()) return;
    DebugLine(L"(Uninstallmodul) Drag&Drop ; Location = " + IncludeTrailingBackslash(ExtractFolder(target)));
    const std::wstring folder = ShortcutTargetFolder(target, pf);
    const int row = FindProgramForShortcut(folder, pf, window.LocationsInDisplayOrder());
    if (row < 0) {
        DebugLine(L"(Uninstallmodul) Drag&Drop ; no program for this shortcut");
        return;
    }
    window.SelectOnly(static_cast<size_t>(row));
    DebugLine(L"(Uninstallmodul) Drag&Drop ; selected " + window.RowData(static_cast<size_t>(row))->DisplayName);
    // The selected program goes to the uninstall dialog, as the page's button sends it.
    window.AdvToolBarButton_Uninstall_PV5Click();
}

void RunDeepScanArguments(HWND owner, const std::vector<std::wstring>& args) {
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::wstring(); };
    DebugLine(L"(Uninstallmodul) DEEPSCAN commandline");
    DebugLine(L"(Uninstallmodul) DEEPSCAN DisplayName=" + arg(1));
    DebugLine(L"(Uninstallmodul) DEEPSCAN InstallLocation=" + arg(2));
    DebugLine(L"(Uninstallmodul) DEEPSCAN Protokolfile=" + arg(3));
    if (arg(1).empty()) return;
    // The search window runs after the list's first read has returned, over the main window.
    const std::wstring name = arg(1), location = arg(2), protocol = arg(3);
    ui::PostToMainThread([owner, name, location, protocol] { RunResteSucheOnly(owner, name, location, protocol); });
}
}  // namespace

void RunTranslationTemplate(const std::vector<TComponent*>& windows) {
    LanguageLcid = 7;
    LanguageCode = L"de-de";
    const std::wstring folder = ProgramFolder + L"\\translation";
    const std::wstring version = L"9.00.00";
    std::wstring failed;
    for (TComponent* w : windows)
        if (!SaveFormTexts(folder, LanguageCode, *w, version)) failed = w->Name;
    // The messages go into the template too, so translators get every text in one file.
    if (failed.empty()) {
        TLang lang;
        const std::wstring file = folder + L"\\" + LanguageCode + L".nlang3", index = folder + L"\\index.txt";
        lang.Load_Translation(file, index);
        for (int i = 0; i < kMessageCount; ++i) {
            const auto id = static_cast<MessageId>(i);
            const std::wstring german = MessageGermanDefault(id);
            std::wstring current;
            const int at = lang.GetStringWIndex(L"MESSAGES", MessageKey(id));
            if (at >= 0) current = ReplaceAllI(lang.Translation.ValueAt(static_cast<size_t>(at)), L"%CRLF", L"\r\n");
            if (current == german) continue;
            lang.Add_StringW(L"MESSAGES", MessageKey(id), german);
            std::wstring oldVersion;
            int width = 0;
            bool html = false;
            lang.Read_FromIndex(L"MESSAGES", MessageKey(id), oldVersion, width, html);
            lang.Save_ToIndex(L"MESSAGES", MessageKey(id), version, width, IsHtmlMessage(id));
        }
        if (!lang.Save_Translation(file, index)) failed = L"MESSAGES";
    }
    if (!failed.empty()) {
        DebugLine(L"*** ERROR translation template not saved: " + failed);
        ::MessageBoxW(nullptr, (L"The translation could not be saved (" + failed + L").").c_str(), ProgramTitle.c_str(),
                      MB_OK | MB_ICONERROR | MB_TASKMODAL);
        return;
    }
    ::MessageBoxW(nullptr, L"Translation saved...", ProgramTitle.c_str(), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

RunKind ClassifyCommandLine(const std::vector<std::wstring>& args) {
    if (args.empty()) return RunKind::Normal;
    const std::wstring first = Upper(args[0]);
    if (first == L"-SAVE") return RunKind::Save;
    for (const wchar_t* s : kSetupSwitches)
        if (first == s) return RunKind::SetupSwitch;
    if (first.find(L"-DEEPSCAN") != std::wstring::npos) return RunKind::DeepScan;
    if (first.find(L".LNK") != std::wstring::npos) return RunKind::Shortcut;
    return RunKind::Normal;
}

int RunMainProgram(const std::vector<std::wstring>& args) {
    DetectEnvironment();
    // Elapsed times in the debug lines count from here.
    StartTick = ::GetTickCount();
    const RunKind kind = ClassifyCommandLine(args);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (WindowsMajor < 5) {
        Refuse(kRefuseWindowsVersion);
        return 0;
    }
    if (!IsUserAdmin()) {
        Refuse(kRefuseNotAdmin);
        return 0;
    }
    // Group membership alone does not prove elevation; a write under HKLM does.
    const bool probe = RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckRights", 1);
    RegDeleteValue(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckRights");
    if (!probe) {
        Refuse(kRefuseRightsProbe);
        return 0;
    }
    // The elevated program may run under another account: per-user data is the console user's.
    if (WindowsMajor >= 6) ConsoleUserSid = GetConsoleUserSid();
    SetConsoleUserSidForRegistry(ConsoleUserSid);
    if (!CreateDataFolders()) {
        Refuse(kRefuseDataFolders);
        return 0;
    }
    // Registers and starts the filter driver; without it the program runs without monitoring.
    (void)EnsureFilterDriver();
    // The window shows before the translation is loaded, so a slow start is seen at once.
    ui::InitMainThreadDispatch();
    TForm_HX7 window;
    // Messages of the guard and the logger; a second main program finds the name taken and
    // hears none of them.
    TMainExeChannel channel(window);
    const bool withWindow = kind != RunKind::Save && kind != RunKind::SetupSwitch;
    if (withWindow) {
        if (!window.CreateMainWindow()) {
            DebugLine(L"Main window could not be created: " + LastErrorText());
            return 1;
        }
        window.Show();
        Terminating = false;
        ProcessMessages();
    }
    // The template run keeps every window in its built-in German: a catalogue loaded here would
    // translate the windows that translate themselves when they are made (the Yes/No and warning
    // questions), and the German template would carry the user's language.
    if (kind != RunKind::Save) ChooseAndLoadProgramLanguage();
    // -SAVE writes the German template of every window and ends without showing anything.
    if (kind == RunKind::Save) {
        TForm_PV7_Uninstall programs(nullptr);
        TForm_PV7Start start(nullptr);
        TForm_PV7Tools tools(nullptr, nullptr);
        TForm_YesNo yesNo;
        TForm_Warning warning;
        TForm_Stats stats;
        TForm_Options options;
        TForm_About about;
        TForm_MainNavi_Backups backups(nullptr);
        TForm_PV7Toolbars toolbars(nullptr);
        RunTranslationTemplate(
            {&window, &yesNo, &warning, &stats, &options, &about, &tools, &programs, &start, &toolbars, &backups});
        return 0;
    }
    if (kind == RunKind::SetupSwitch) return 0;  // setup-time switches end quietly here
    // The skin is chosen after the language, whose catalogue may name it.
    SkinFolder = ChooseSkinFolder();
    ui::ApplySkinTheme();
    window.Perform_EveryThingAfterOnCreate();
    ui::ApplyButtonSkin(window);
    ::RedrawWindow(window.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // The Options window loads every setting once; it lives as long as the program.
    TForm_Options options;
    SetFormOptions(&options);
    // Pages and dialogs open it over themselves, with their own category first.
    ui::SetOptionsOpener([&options](HWND owner, const std::wstring& pageClass) { options.Execute(owner, {}, pageClass); });
    if (!options.CreateOptions()) DebugLine(L"*** Options window could not be created: " + LastErrorText());
    WriteContextMenuCaptions(options);
    if (kind == RunKind::DeepScan) DebugLine(L"DEEPSCAN from UninstallWatcher(Guard)");
    channel.Create();
    // The special runs act once the Programs module has read its list for the first time.
    window.OnProgramsFirstRead = [&](TForm_PV7_Uninstall& page) {
        if (kind == RunKind::DeepScan) RunDeepScanArguments(window.Handle(), args);
        if (kind == RunKind::Shortcut) RunShortcutUninstall(page, args[0]);
    };
    // Old backup sets are offered for deletion at the start of a plain run (no page is open yet).
    RunAutomaticBackupCleanup(args.empty());
    // Started from the recycle bin's context menu: the File Wiper opens (and reads the switch).
    if (!args.empty() && EqualsI(args[0], L"-CONTEXTFWRECYCLE")) window.OpenToolModule(L"FW");
    else window.OpenProgramsModule();
    CountStart();
    // Brought to the front twice: Windows may refuse the first while the start-up still runs.
    ::SetForegroundWindow(window.Handle());
    ProcessMessages();
    ::SetForegroundWindow(window.Handle());
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    channel.Destroy();
    ui::SetOptionsOpener(nullptr);
    SetFormOptions(nullptr);
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}

}  // namespace pv
