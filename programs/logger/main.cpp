// PVFREELog.exe: the installation logger. No visible main window: a hidden form carries the
// timers; the person sees the live window while a setup is watched and the hint windows.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"
#include "foundation/languages.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/suite_channels.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "monitoring/logger_engine.h"
#include "monitoring/logger_notices.h"
#include "programs/logger/logger_windows.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/window.h"

using namespace pv;

namespace {

// Id of the window timer that polls the driver every 250 ms; HandleMessage recognises it by this
// id.
constexpr UINT_PTR kDriverEventsTimer = 1;

// A setup that may be handed over: an existing file ending ".exe" or ".msi".
bool IsHandOverSetup(const std::wstring& path) {
    // A folder named like "x.exe" passes the extension and existence checks but is refused by the
    // directory check.
    return (EndsWithI(path, L".exe") || EndsWithI(path, L".msi")) && FileExists(path) && !DirectoryExists(path);
}


// A window that is never shown. It owns the timers, the notification queue and the live window,
// and receives the driver ticks, job results and session messages on the main thread.
class TForm_Logger : public ui::TForm {
public:
    explicit TForm_Logger(TLogger& logger) : ui::TForm(L"TForm_Logger", L"Form_Logger", 200, 100), logger_(logger) {}
    void Start() {
        // The handle must exist before SetTimer can attach the driver timer to it, and Place must
        // run before a tick can call Begin on the live window.
        CreateHandle();
        SetCaption(L"Korvath Purvane Logger");
        ::SetTimer(Handle(), kDriverEventsTimer, 250, nullptr);
        live_.Place();
        // Not enabled here: Queue and ShowResult enable it, and HintTick disables it again once
        // nothing is queued or shown.
        hintTimer_.SetInterval(notices::kTickMs);
        hintTimer_.SetOnTimer([this] { HintTick(); });
        liveTimer_.SetInterval(500);
        liveTimer_.SetOnTimer([this] { RefreshLive(); });
        liveTimer_.SetEnabled(true);
        live_.OnFinished = [this] {
            ::ShowWindow(live_.Handle(), SW_HIDE);
            // Hiding comes before FinishInstallation; the program keeps running until the result
            // has been evaluated and shown.
            logger_.FinishInstallation();
        };
        live_.OnAbort = [this] {
            ::ShowWindow(live_.Handle(), SW_HIDE);
            logger_.Abort();
            ::PostQuitMessage(0);
        };
    }
    void AddSetup(const std::wstring& path) { logger_.AddSetup(path); }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_TIMER && wp == kDriverEventsTimer) {
            DriverEvents();
            return 0;
        }
        // Only the done message carrying the current evaluation's cookie counts. Finish comes
        // first, then Evaluated with the same root, then the result the job stored in result_.
        if (msg == JobMessage() && wp == kJobDone && lp == evaluation_.Cookie()) {
            evaluation_.Finish();
            logger_.Evaluated(evaluating_);
            ShowResult(result_);
            return 0;
        }
        if (msg == WM_QUERYENDSESSION) {
            logger_.EndSession();
            // Returning TRUE lets the session end once the logger has handled it.
            return TRUE;
        }
        if (msg == WM_ENDSESSION) {
            // A nonzero wParam means the session really ends, so the message loop is left.
            if (wp) ::PostQuitMessage(0);
            return 0;
        }
        return ui::TForm::HandleMessage(msg, wp, lp);
    }

private:
    void DriverEvents() {
        // busy_ stops a nested timer message from starting another tick while this tick's events
        // are still being shown.
        if (busy_) return;
        busy_ = true;
        std::vector<LoggerEvent> events;
        logger_.Tick(events, evaluation_.Running());
        for (auto& e : events) Show(e);
        busy_ = false;
    }

    // Turning the timer on for each queued entry restarts the ticking if HintTick had stopped it.
    void Queue(notices::Kind kind, const std::wstring& name) {
        notices::HintWindowEntry e;
        e.kind = kind;
        e.name = ToU16(name);
        queue_.Queue(std::move(e));
        hintTimer_.SetEnabled(true);
    }

    // One tick of the notifications: only the first of the queue is on screen.
    void HintTick() {
        // True only while a notification exists and its close image or WM_CLOSE was used.
        const bool closedByUser = hint_ && hint_->Closed();
        const notices::TickResult r = queue_.Tick(::GetTickCount(), closedByUser);
        // This entry starts the live window instead of creating a notification.
        if (r.showLive) {
            live_.Begin(FromU16(r.entry.name), ::GetTickCount());
            return;
        }
        if (r.create) {
            hint_ = std::make_unique<TForm_PV5Hint>(r.entry);
            // The per-user protocol statistic counts only notifications whose face says something
            // was recorded.
            if (hint_->Shown().somethingRecorded) CountProtocolCreated();
            hint_->SlideIn();
        }
        if (r.refreshTimeLeft && hint_) hint_->SetTimeLeft(r.entry.displayTimeMs);
        if (r.close) {
            if (hint_) hint_->Hide(r.slideOut);
            hint_.reset();
            if (r.mayEnd) MaybeEnd(r.entry.kind);
        }
        // Stops ticking when nothing is queued and nothing is on screen.
        if (queue_.Empty() && !hint_) hintTimer_.SetEnabled(false);
    }

    // A result or the missing driver has been shown. The logger ends then, unless a root is
    // still watched or evaluated, or another result waits to be shown: no raw log is dropped.
    void MaybeEnd(notices::Kind kind) {
        // After the missing-driver notice, the program always ends, whatever else is pending.
        if (kind == notices::Kind::NoDriver) {
            ::PostQuitMessage(0);
            return;
        }
        if (logger_.Watching() || evaluation_.Running() || !queue_.Empty()) return;
        ::PostQuitMessage(0);
    }

    // The statistic of protocols created, counted per user.
    static void CountProtocolCreated() {
        const int64_t n = RegReadInt64(HKEY_CURRENT_USER, StatsKey, L"ProtocolsCreated");
        // Adds one to the count under StatsKey; for example, a stored 4 becomes 5.
        RegWriteInt64(HKEY_CURRENT_USER, StatsKey, L"ProtocolsCreated", n + 1);
    }

    void Show(LoggerEvent& e) {
        switch (e.kind) {
        case LoggerEvent::Kind::NoDriver:
            DebugLine(L"PV Logger: no driver; the setup is not started");
            ::KillTimer(Handle(), kDriverEventsTimer);
            Queue(notices::Kind::NoDriver, L"");
            break;
        case LoggerEvent::Kind::SetupRecognised:
            // Only the first recognised setup queues a notice; later roots are shown in the same
            // live window.
            if (recognised_) break;  // one live window for every root
            recognised_ = true;
            Queue(notices::Kind::SetupRecognised, e.text);
            break;
        case LoggerEvent::Kind::RootFinished:
            // The evaluation runs as a job; its result comes back as the job's done message.
            evaluating_ = e.root;
            // The root is kept in evaluating_ so the done message can pass the same root to
            // Evaluated. A failed start is only logged, so no result follows.
            if (!evaluation_.Start(Handle(), [this](IJobProgress&) { result_ = logger_.Evaluate(evaluating_); }))
                DebugLine(L"PV Logger: the evaluation could not be started");
            break;
        case LoggerEvent::Kind::Refused:
            Queue(notices::Kind::Refused, e.text);
            break;
        case LoggerEvent::Kind::Quit:
            ::PostQuitMessage(0);
            break;
        }
    }

    void ShowResult(const Final_LogFile_Information& r) {
        DebugLine(L"PV Logger: evaluated; protocols=" + std::to_wstring(r.protocols.size()) + L" files=" +
                  std::to_wstring(r.FileCount) + L" registry=" + std::to_wstring(r.RegistryCount));
        // The main program is told only when files or registry entries were recorded.
        if (r.FileCount > 0 || r.RegistryCount > 0) {
            if (!ReportNewInstallation()) DebugLine(L"PV Logger: the main program was not told of the new installation");
        }
        // While another root is still being watched, the live window and its timer stay on.
        if (!logger_.Watching()) {
            ::ShowWindow(live_.Handle(), SW_HIDE);
            liveTimer_.SetEnabled(false);
        }
        notices::HintWindowEntry entry;
        entry.kind = notices::Kind::Result;
        // Clamped into 32 bits: 5 000 000 000 files become 4 294 967 295.
        entry.fileCount = static_cast<uint32_t>(std::min<uint64_t>(r.FileCount, UINT32_MAX));
        entry.totalBytes = r.TotalBytes;
        entry.registryCount = static_cast<uint32_t>(std::min<uint64_t>(r.RegistryCount, UINT32_MAX));
        entry.durationMs = r.Tookms;
        entry.entries = r.InstallEntriesCreated;
        entry.name = ToU16(r.DisplayName);
        entry.protocolFile = ToU16(r.LogFile);
        queue_.Queue(std::move(entry));
        hintTimer_.SetEnabled(true);
    }

    void RefreshLive() {
        // While the live window is hidden, no counters are queried.
        if (!::IsWindowVisible(live_.Handle())) return;
        const drvmsg::Counters c = logger_.QueryCounters();
        live_.Refresh(::GetTickCount(), c.fileWrites, logger_.RegistryAccesses());
    }

    TLogger& logger_;
    JobRunner evaluation_;
    watch::WATCHLIST_ENTRY evaluating_;
    Final_LogFile_Information result_;
    bool busy_ = false;
    bool recognised_ = false;
    notices::NoticeQueue queue_;
    std::unique_ptr<TForm_PV5Hint> hint_;
    TForm_PV5_Wait live_;
    ui::TBrioThreadTimer hintTimer_;  // the notifications, every 250 ms
    ui::TBrioThreadTimer liveTimer_;  // the live window's figures, every 500 ms
};

// The logger's channel: message 991 from another logger of this account.
ipc::ChannelHandler LogChannelHandler(TForm_Logger& form) {
    // The form is captured by reference, so the channel must be destroyed before the form;
    // wWinMain does this after its message loop.
    return [&form](const uint8_t* data, size_t size, ipc::Bytes&) {
        const ipc::Message m = ipc::DecodeMessage(data, size);
        if (m.kind != ipc::MessageKind::AddSetup) return;  // other codes are not for the logger
        const std::wstring path = FromU16(m.path);
        // The path is checked again here, on the receiving side, not only by the sender.
        if (!IsHandOverSetup(path)) {
            DebugLine(L"PV Logger: a handed-over setup that is no existing .exe or .msi was refused: " + path);
            return;
        }
        DebugLine(L"PV Logger: setup handed over: " + path);
        // The path is captured by value, and AddSetup runs on the main thread, not in this
        // handler.
        ui::PostToMainThread([&form, path] { form.AddSetup(path); });
    };
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        // Starts at 1 to skip the program's own path; if the split fails, args stays empty.
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    const LoggerStart start = ParseLoggerCommandLine(args);
    // An unrecognised start ends before any setup, mutex or window is made.
    if (start.kind == LoggerStart::Kind::None) return 0;
    DetectEnvironment();
    // The result is kept so that CoUninitialize runs only after a successful initialisation.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    StartTick = ::GetTickCount();
    const std::wstring user = GetUserLoginName();
    // Named after the login name, so each user has at most one logger; another user's logger does
    // not block this one.
    UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, (L"PV5_LOGGERMUTEX_" + user).c_str()));
    // A failed creation is treated like an existing logger.
    if (!mutex || ::GetLastError() == ERROR_ALREADY_EXISTS) {
        // Another logger of this user runs: hand it the setup and end.
        if (start.kind == LoggerStart::Kind::Setup && IsHandOverSetup(start.setupPath) &&
            !ForwardSetupToRunningLogger(start.setupPath))
            DebugLine(L"PV Logger: the running logger did not take the setup " + start.setupPath);
        return 0;
    }
    if (WindowsMajor < 5) {
        ::MessageBoxW(nullptr, L"This software requires Windows XP or higher!", L"PV Logger", MB_OK | MB_ICONERROR);
        return 0;
    }
    if (!CreateDataFolders()) {
        ::MessageBoxW(nullptr, L"Unable to get or create one or more log-folders for this application! Please contact support...",
                      L"PV Logger", MB_OK | MB_ICONERROR);
        return 0;
    }
    ChooseAndLoadProgramLanguage();
    // A Save start ends right after the language has been chosen and loaded.
    if (start.kind == LoggerStart::Kind::Save) {
        ::MessageBoxW(nullptr, L"Translation saved...", L"PV Logger", MB_OK);
        return 0;
    }
    // Must come before the channel exists, because its handler posts to the main thread.
    ui::InitMainThreadDispatch();
    TLogger logger;
    // A Reboot start waits four seconds before logging begins, unless noWait is set.
    if (start.kind == LoggerStart::Kind::Reboot && !start.noWait) ::Sleep(4000);
    logger.Begin(start);
    TForm_Logger form(logger);
    form.Start();
    ipc::TMessageChannel channel;
    DWORD channelError = 0;
    // A Reboot start creates no channel, so it takes no handed-over setups; a failure here is only
    // logged.
    if (start.kind != LoggerStart::Kind::Reboot && !CreateOwnChannel(channel, LogChannel(), LogChannelHandler(form), &channelError))
        DebugLine(L"PV Logger: own channel not created: " + ErrorText(channelError));
    MSG msg;
    // The loop ends both on WM_QUIT (0) and on an error (-1).
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    // Destroyed first, so no handler runs against the form or the logger after the loop has ended.
    channel.Destroy();
    logger.Finalize();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}
