// PV9Guard.exe: the background guard. A tray icon with its menu; the channel
// "PV6_GuardChannel_" + account (992 answered 1 while monitoring, 995 ends it, 993 to the main
// program on every change of state); and, every MonitorUninstalls_Interval seconds, a look at
// the uninstall entries: a new one is reported to the main program (994), one that is gone is
// handed to the main program's leftover search (-DEEPSCAN).
//
//   PV9Guard.exe          started by the person or the main program: monitoring on; a guard
//                         already running is asked to end and this one takes over
//   PV9Guard.exe -TRAY    the automatic start: ends at once when a guard runs
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/guard_options.h"
#include "foundation/guard_watch.h"
#include "foundation/handles.h"
#include "foundation/languages.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/suite_channels.h"
#include "foundation/textutil.h"
#include "uninstall/inventory.h"
#include "uninstall/uninstall_records.h"

using namespace pv;

namespace {

constexpr UINT WM_GUARD_TRAY = WM_APP + 1;
constexpr UINT WM_GUARD_QUIT = WM_APP + 2;
constexpr UINT_PTR kCheckTimer = 1;
// The tray menu's commands; also accepted as WM_COMMAND sent to the guard's window.
enum : UINT { ID_OPEN = 100, ID_MONITOR = 101, ID_MONITOR_UNINSTALLS = 102, ID_QUIT = 103 };
const wchar_t* const kWindowClass = L"TForm_PV9Guard";
const std::wstring kUninstallKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// A search note younger than this that names the program means the suite removed it itself.
constexpr double kSuiteNoteDays = 30.0 / (24 * 60);

std::atomic<bool> g_monitoring{true};

// The uninstall entries of the machine and of this user, in every registry view; a key two
// views share is read once.
std::vector<guard::UninstallEntry> ReadUninstallEntries() {
    std::vector<guard::UninstallEntry> entries;
    std::vector<std::wstring> seenKeys;
    struct Place {
        HKEY root;
        RegView view;
    };
    std::vector<Place> places = {{HKEY_LOCAL_MACHINE, RegView::Bits64}, {HKEY_CURRENT_USER, RegView::Bits64}};
    if (Is64BitWindows) places.insert(places.end(), {{HKEY_LOCAL_MACHINE, RegView::Bits32}, {HKEY_CURRENT_USER, RegView::Bits32}});
    else for (auto& p : places) p.view = RegView::Native;
    for (const Place& p : places) {
        RegistryViewScope view(p.view);
        HKEY realRoot = nullptr;
        std::wstring realPath;
        if (!RegKeyRealPath(p.root, kUninstallKey, realRoot, realPath)) continue;
        const std::wstring where = RootKeyName(realRoot) + L"\\" + realPath;
        bool seen = false;
        for (const auto& k : seenKeys) seen = seen || EqualsI(k, where);
        if (seen) continue;
        seenKeys.push_back(where);
        std::vector<std::wstring> names;
        if (!RegListSubKeys(p.root, kUninstallKey, names)) continue;
        for (const auto& name : names) {
            RegKeyReader entry(p.root, kUninstallKey + L"\\" + name);
            if (!entry.IsOpen()) continue;
            // Parts of other programs and system components are not programs of their own.
            if (entry.ReadInteger(L"SystemComponent") == 1 || !entry.ReadString(L"ParentKeyName").empty()) continue;
            guard::UninstallEntry e;
            e.id = ToU16(where + L"\\" + name);
            e.displayName = ToU16(Trim(entry.ReadString(L"DisplayName")));
            e.installLocation = ToU16(entry.ReadString(L"InstallLocation"));
            entries.push_back(std::move(e));
        }
    }
    return entries;
}

class Guard {
public:
    bool Start(bool tray);
    void Run();

private:
    static LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void AddTrayIcon();
    void ShowMenu();
    void SetMonitoring(bool on);
    void Check();
    void StartDeepScan(const guard::UninstallEntry& entry);
    void Quit();

    HWND window_ = nullptr;
    UINT taskbarCreated_ = 0;
    bool trayIcon_ = false;
    bool quitting_ = false;
    GuardOptions options_ = DefaultGuardOptions();
    guard::UninstallWatch watch_;
    ipc::TMessageChannel channel_;
};

Guard* g_guard = nullptr;

bool Guard::Start(bool tray) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    if (!::RegisterClassW(&wc)) return false;
    // A hidden top-level window: it owns the tray icon and receives the taskbar's messages.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"PV9Guard", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (!window_) return false;
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");

    HWND w = window_;
    DWORD error = 0;
    if (!CreateOwnChannel(
            channel_, GuardChannel(),
            [w](const uint8_t* data, size_t size, ipc::Bytes& answer) {
                const ipc::Message m = ipc::DecodeMessage(data, size);
                if (m.kind == ipc::MessageKind::AskOnOff) answer = ipc::EncodeOnOffAnswer(g_monitoring ? 1 : 0);
                else if (m.kind == ipc::MessageKind::Quit) ::PostMessageW(w, WM_GUARD_QUIT, 0, 0);
                // Other codes are not for the guard.
            },
            &error)) {
        DebugLine(L"PV9Guard: channel not created: " + ErrorText(error));
        return false;
    }
    LoadGuardOptions(GuardOptionsPath(DataFolder), options_, GuardMissingValues::Defaults);
    AddTrayIcon();
    DebugLine(std::wstring(L"PV9Guard: started") + (tray ? L" (-TRAY)" : L"") + L"; channel " + GuardChannel() +
              L"; checks every " + std::to_wstring(std::clamp(options_.monitorInterval, kGuardIntervalMin, kGuardIntervalMax)) + L" s");
    Check();  // learns the entries as they are now
    ::SetTimer(window_, kCheckTimer,
               static_cast<UINT>(std::clamp(options_.monitorInterval, kGuardIntervalMin, kGuardIntervalMax)) * 1000u,
               nullptr);
    // Off before this start, on now.
    ReportGuardOnOff();
    return true;
}

void Guard::Run() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

void Guard::AddTrayIcon() {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = 1;
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = WM_GUARD_TRAY;
    nid.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    const std::wstring tip = Msg(MessageId::MESSAGE_GUARD);
    wcsncpy(nid.szTip, tip.c_str(), std::size(nid.szTip) - 1);
    trayIcon_ = ::Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
    if (!trayIcon_) DebugLine(L"PV9Guard: no tray icon (no taskbar?)");
}

void Guard::ShowMenu() {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuW(menu, MF_STRING, ID_OPEN, Msg(MessageId::MESSAGE_PV5_GUARD_TRAY_OPENMAINEXE_PV8).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING | (g_monitoring ? MF_CHECKED : 0), ID_MONITOR,
                  Msg(MessageId::MESSAGE_PV5_GUARD_TRAY_ENABLEGUARD).c_str());
    ::AppendMenuW(menu, MF_STRING | (options_.monitorUninstalls ? MF_CHECKED : 0) | (g_monitoring ? 0 : MF_GRAYED),
                  ID_MONITOR_UNINSTALLS, Msg(MessageId::MESSAGE_PV8_GUARD_TRAY_MONITORUNINSTALLS).c_str());
    ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu, MF_STRING, ID_QUIT, Msg(MessageId::MESSAGE_QUIT).c_str());
    POINT pt{};
    ::GetCursorPos(&pt);
    // The menu closes when the person clicks elsewhere only if the window is in front.
    ::SetForegroundWindow(window_);
    ::TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, window_, nullptr);
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
}

void Guard::SetMonitoring(bool on) {
    if (g_monitoring == on) return;
    g_monitoring = on;
    DebugLine(std::wstring(L"PV9Guard: monitoring ") + (on ? L"on" : L"off"));
    ReportGuardOnOff();
}

void Guard::Check() {
    // The Options window may have changed the file since the last look.
    LoadGuardOptions(GuardOptionsPath(DataFolder), options_, GuardMissingValues::Defaults);
    guard::WatchSettings settings;
    settings.monitoring = g_monitoring;
    settings.monitorUninstalls = options_.monitorUninstalls;
    settings.quickScan = options_.monitorUninstallsQuickScan;
    guard::RemovalFacts facts;
    facts.handledBySuite = [](const guard::UninstallEntry& e) {
        if (ProcessRunning(L"PVFREE.exe")) return true;
        const auto done = TUninstalledManager::DeepScanDoneOf(FromU16(e.displayName));
        const double written = FileTimeLocal(TUninstalledManager::DeepScanDoneFile());
        SYSTEMTIME st{};
        ::GetLocalTime(&st);
        double now = 0;
        ::SystemTimeToVariantTime(&st, &now);
        return done.has_value() && written > 0 && now - written < kSuiteNoteDays;
    };
    facts.leftoverFound = [](const guard::UninstallEntry& e) {
        return !e.installLocation.empty() && DirectoryExists(FromU16(e.installLocation));
    };
    for (const auto& action : watch_.Check(ReadUninstallEntries(), settings, facts)) {
        if (action.kind == guard::GuardAction::Kind::ReportNewInstallation) {
            DebugLine(L"PV9Guard: new installation; main program told: " +
                      std::wstring(ReportNewInstallation() ? L"yes" : L"no"));
        } else {
            StartDeepScan(action.entry);
        }
    }
}

void Guard::StartDeepScan(const guard::UninstallEntry& removed) {
    guard::UninstallEntry e = removed;
    // The install protocol that named the entry's key, else one that names the program.
    ProtocolIndex protocols;
    protocols.Build({LogsFolder, LegacyLogsFolder});
    // The key as the protocols name it: the path below the root.
    const std::wstring id = FromU16(removed.id);
    const auto files = protocols.FilesForKey(Upper(id.substr(id.find(L'\\') + 1)));
    e.protocolFile = ToU16(files.empty() ? protocols.FileForDisplayName(Upper(FromU16(removed.displayName))) : files.front());
    const std::wstring parameters = FromU16(guard::DeepScanParameters(e));
    const std::wstring program = ProgramFolder + L"\\PVFREE.exe";
    DebugLine(L"PV9Guard: uninstalled by other means: " + FromU16(e.displayName) + L"; starting " + program + L" " +
              parameters);
    std::wstring error;
    if (!ShellOpen(nullptr, program, parameters, &error)) DebugLine(L"PV9Guard: leftover search not started: " + error);
}

void Guard::Quit() {
    if (quitting_) return;
    quitting_ = true;
    g_monitoring = false;
    ::KillTimer(window_, kCheckTimer);
    channel_.Destroy();
    if (trayIcon_) {
        NOTIFYICONDATAW nid{};
        nid.cbSize = sizeof nid;
        nid.hWnd = window_;
        nid.uID = 1;
        ::Shell_NotifyIconW(NIM_DELETE, &nid);
    }
    DebugLine(L"PV9Guard: ends");
    // The main program asks again and finds nobody: off.
    ReportGuardOnOff();
    ::DestroyWindow(window_);
}

LRESULT CALLBACK Guard::WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_guard && g_guard->window_ == h) return g_guard->Handle(msg, wp, lp);
    return ::DefWindowProcW(h, msg, wp, lp);
}

LRESULT Guard::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == kCheckTimer) Check();
        return 0;
    case WM_GUARD_QUIT:
        DebugLine(L"PV9Guard: asked to end (995)");
        Quit();
        return 0;
    case WM_GUARD_TRAY:
        if (LOWORD(lp) == WM_RBUTTONUP || LOWORD(lp) == WM_CONTEXTMENU) ShowMenu();
        else if (LOWORD(lp) == WM_LBUTTONDBLCLK) ::PostMessageW(window_, WM_COMMAND, ID_OPEN, 0);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wp)) {
        case ID_OPEN: {
            std::wstring error;
            if (!ShellOpen(nullptr, ProgramFolder + L"\\PVFREE.exe", L"", &error))
                DebugLine(L"PV9Guard: the suite could not be opened: " + error);
            return 0;
        }
        case ID_MONITOR:
            SetMonitoring(!g_monitoring);
            return 0;
        case ID_MONITOR_UNINSTALLS:
            options_.monitorUninstalls = !options_.monitorUninstalls;
            if (!SaveGuardOptions(GuardOptionsPath(DataFolder), options_))
                DebugLine(L"PV9Guard: options.ini could not be written");
            return 0;
        case ID_QUIT:
            Quit();
            return 0;
        }
        break;
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_ENDSESSION:
        if (wp) Quit();
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        if (msg == taskbarCreated_ && taskbarCreated_ != 0) {
            AddTrayIcon();  // the taskbar was restarted
            return 0;
        }
    }
    return ::DefWindowProcW(window_, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    bool tray = false;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) tray = tray || EqualsI(argv[i], L"-TRAY");
        ::LocalFree(argv);
    }
    DetectEnvironment();
    SetRegistryView64(Is64BitWindows);
    StartTick = ::GetTickCount();
    if (!CreateDataFolders()) {
        DebugLine(L"PV9Guard: no data folders");
        return 0;
    }
    // One guard per account.
    const std::wstring mutexName = L"PV9_GUARDMUTEX_" + FromU16(ipc::PipeSafeAccountName(ToU16(GetUserLoginName())));
    UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    if (!mutex) return 0;
    DWORD got = ::WaitForSingleObject(mutex.get(), 0);
    if (got == WAIT_TIMEOUT) {
        if (tray) return 0;
        // Started on purpose: the running guard makes way for this one, which monitors.
        DebugLine(L"PV9Guard: another guard runs; it is asked to end");
        TellGuardToQuit();
        got = ::WaitForSingleObject(mutex.get(), 5000);
        if (got == WAIT_TIMEOUT || got == WAIT_FAILED) return 0;
    }
    ChooseAndLoadProgramLanguage();
    Guard guard;
    g_guard = &guard;
    if (guard.Start(tray)) guard.Run();
    g_guard = nullptr;
    ::ReleaseMutex(mutex.get());
    return 0;
}
