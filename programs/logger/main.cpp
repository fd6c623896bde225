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
#include "foundation/suite_channels.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "monitoring/logger_engine.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/window.h"

using namespace pv;

namespace {

constexpr UINT_PTR kDriverEventsTimer = 1, kLiveTimer = 2;

// A setup that may be handed over: an existing file ending ".exe" or ".msi".
bool IsHandOverSetup(const std::wstring& path) {
    return (EndsWithI(path, L".exe") || EndsWithI(path, L".msi")) && FileExists(path) && !DirectoryExists(path);
}

// A hint window: a text and an OK button; it closes itself after a while.
class TForm_Hint : public ui::TForm {
public:
    TForm_Hint(const std::wstring& html, std::function<void()> closed)
        : ui::TForm(L"TForm_Hint", L"Form_Hint", 400, 170),
          label_(Add<ui::THTMLabel>(L"HTMLabel_Hint", 0, 16, 16, 360, 80, html)),
          ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 0, 290, 100, L"OK")),
          closed_(std::move(closed)) {
        ok_.OnClick = [this](ui::TWinControl&) { Finish(); };
        OnClose = [this](ui::TForm&) {
            if (auto c = std::move(closed_)) c();
        };
    }
    void Open() {
        CreateHandle();
        SetCaption(L"PV Logger");
        CenterClientOver(nullptr, 400, 150);
        Show();
        ::SetTimer(Handle(), 1, 20000, nullptr);
    }

protected:
    DWORD ExStyle() const override { return WS_EX_TOPMOST | WS_EX_TOOLWINDOW; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_TIMER && wp == 1) {
            ::KillTimer(Handle(), 1);
            Finish();
            return 0;
        }
        return ui::TForm::HandleMessage(msg, wp, lp);
    }

private:
    // Closing by the button or the timer tells the logger as closing the window does.
    void Finish() {
        if (auto c = std::move(closed_)) c();
        if (Handle()) Close(0);
    }

    ui::THTMLabel& label_;
    ui::TBrioButton& ok_;
    std::function<void()> closed_;
};

// The live window while a setup is watched: elapsed time, and the buttons that declare the
// installation finished or abort the logging.
class TForm_LoggerLive : public ui::TForm {
public:
    explicit TForm_LoggerLive(const std::wstring& setup)
        : ui::TForm(L"TForm_LoggerLive", L"Form_LoggerLive", 420, 150),
          setup_(Add<ui::THTMLabel>(L"HTMLabel_Setup", 0, 16, 12, 390, 40, L"<b>" + HtmlEscape(setup) + L"</b>")),
          time_(Add<ui::TLabel>(L"Label_Time", 0, 16, 58, 380, 18, L"")),
          counter_(Add<ui::TLabel>(L"Label_Counter", 0, 16, 78, 380, 18, L"")),
          finished_(Add<ui::TBrioButton>(L"BrioButton_Finished", 0, 180, 100, L"Installation finished")),
          abort_(Add<ui::TBrioButton>(L"BrioButton_Abort", 0, 330, 100, L"Abort")) {
        counter_.SetVisible(false);  // the driver's write count stays hidden
    }
    ui::TLabel& time_;
    ui::TLabel& counter_;
    ui::TBrioButton& finished_;
    ui::TBrioButton& abort_;

protected:
    DWORD ExStyle() const override { return WS_EX_TOPMOST | WS_EX_TOOLWINDOW; }

private:
    ui::THTMLabel& setup_;
};

class TForm_Logger : public ui::TForm {
public:
    explicit TForm_Logger(TLogger& logger) : ui::TForm(L"TForm_Logger", L"Form_Logger", 200, 100), logger_(logger) {}
    void Start() {
        CreateHandle();
        SetCaption(L"Korvath Purvane Logger");
        ::SetTimer(Handle(), kDriverEventsTimer, 250, nullptr);
    }
    void AddSetup(const std::wstring& path) { logger_.AddSetup(path); }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_TIMER && wp == kDriverEventsTimer) {
            DriverEvents();
            return 0;
        }
        if (msg == WM_TIMER && wp == kLiveTimer) {
            RefreshLive();
            return 0;
        }
        if (msg == JobMessage() && wp == kJobDone && lp == evaluation_.Cookie()) {
            evaluation_.Finish();
            logger_.Evaluated(evaluating_);
            ShowResult(result_);
            return 0;
        }
        if (msg == WM_QUERYENDSESSION) {
            logger_.EndSession();
            return TRUE;
        }
        if (msg == WM_ENDSESSION) {
            if (wp) ::PostQuitMessage(0);
            return 0;
        }
        return ui::TForm::HandleMessage(msg, wp, lp);
    }

private:
    void DriverEvents() {
        if (busy_) return;
        busy_ = true;
        std::vector<LoggerEvent> events;
        logger_.Tick(events, evaluation_.Running());
        for (auto& e : events) Show(e);
        busy_ = false;
    }

    void Hint(const std::wstring& html, bool endAfter) {
        ++hints_;
        auto hint = std::make_unique<TForm_Hint>(html, [this, endAfter] {
            ui::PostToMainThread([this, endAfter] {
                --hints_;
                if (endAfter || (!logger_.Watching() && hints_ == 0 && ended_)) ::PostQuitMessage(0);
            });
        });
        hint->Open();
        hintWindows_.push_back(std::move(hint));
    }

    void Show(LoggerEvent& e) {
        switch (e.kind) {
        case LoggerEvent::Kind::NoDriver:
            DebugLine(L"PV Logger: no driver; the setup is not started");
            ::KillTimer(Handle(), kDriverEventsTimer);
            Hint(Msg(MessageId::MESSAGEHTML_PV5_HINT_TYP99), true);
            break;
        case LoggerEvent::Kind::SetupRecognised:
            if (live_) break;  // one live window for every root
            live_ = std::make_unique<TForm_LoggerLive>(e.text);
            live_->finished_.OnClick = [this](ui::TWinControl&) {
                live_->SetVisible(false);
                logger_.FinishInstallation();
            };
            live_->abort_.OnClick = [this](ui::TWinControl&) {
                live_->SetVisible(false);
                logger_.Abort();
                ::PostQuitMessage(0);
            };
            live_->CreateHandle();
            live_->SetCaption(L"PV Logger");
            live_->CenterClientOver(nullptr, 420, 140);
            live_->Show();
            ::SetTimer(Handle(), kLiveTimer, 500, nullptr);
            break;
        case LoggerEvent::Kind::RootFinished:
            // The evaluation runs as a job; its result comes back as the job's done message.
            evaluating_ = e.root;
            if (!evaluation_.Start(Handle(), [this](IJobProgress&) { result_ = logger_.Evaluate(evaluating_); }))
                DebugLine(L"PV Logger: the evaluation could not be started");
            break;
        case LoggerEvent::Kind::Refused:
            Hint(MsgFormat(MessageId::MESSAGEHTML_PV5_HINT_TYP4, {HtmlEscape(e.text)}), false);
            break;
        case LoggerEvent::Kind::Quit:
            ::PostQuitMessage(0);
            break;
        }
    }

    void ShowResult(const Final_LogFile_Information& r) {
        DebugLine(L"PV Logger: evaluated; protocols=" + std::to_wstring(r.protocols.size()) + L" files=" +
                  std::to_wstring(r.FileCount) + L" registry=" + std::to_wstring(r.RegistryCount));
        if (r.FileCount > 0 || r.RegistryCount > 0) {
            if (!ReportNewInstallation()) DebugLine(L"PV Logger: the main program was not told of the new installation");
        }
        if (!logger_.Watching()) {
            ended_ = true;
            if (live_) live_->SetVisible(false);
            ::KillTimer(Handle(), kLiveTimer);
        }
        std::wstring html;
        if (r.protocols.empty())
            html = Msg(MessageId::MESSAGE_PV7_HINT_DONE_NOTHING);
        else if (r.InstallEntriesCreated > 1)
            html = MsgFormat(MessageId::MESSAGEHTML_PV7_HINT_TYP3_MORE_ENTRIES,
                             {std::to_wstring(r.InstallEntriesCreated), std::to_wstring(r.Tookms / 1000),
                              std::to_wstring(r.FileCount), std::to_wstring(r.TotalBytes) + L" B",
                              std::to_wstring(r.RegistryCount)});
        else
            html = MsgFormat(r.DisplayName.empty() ? MessageId::MESSAGEHTML_PV7_HINT_TYP3_NODISPLAYNAME
                                                   : MessageId::MESSAGEHTML_PV7_HINT_TYP3_ONE_ENTRY,
                             {HtmlEscape(r.DisplayName), std::to_wstring(r.Tookms / 1000), std::to_wstring(r.FileCount),
                              std::to_wstring(r.TotalBytes) + L" B", std::to_wstring(r.RegistryCount)});
        Hint(html, false);
    }

    void RefreshLive() {
        if (!live_) return;
        const DWORD seconds = (::GetTickCount() - StartTick) / 1000;
        live_->time_.SetCaption(std::to_wstring(seconds / 60) + L":" + (seconds % 60 < 10 ? L"0" : L"") +
                                std::to_wstring(seconds % 60));
        const drvmsg::Counters c = logger_.QueryCounters();
        live_->counter_.SetCaption(std::to_wstring(c.fileWrites) + L" / " + std::to_wstring(logger_.RegistryAccesses()));
    }

    TLogger& logger_;
    JobRunner evaluation_;
    watch::WATCHLIST_ENTRY evaluating_;
    Final_LogFile_Information result_;
    bool busy_ = false;
    bool ended_ = false;
    int hints_ = 0;
    std::unique_ptr<TForm_LoggerLive> live_;
    std::vector<std::unique_ptr<TForm_Hint>> hintWindows_;
};

// The logger's channel: message 991 from another logger of this account.
ipc::ChannelHandler LogChannelHandler(TForm_Logger& form) {
    return [&form](const uint8_t* data, size_t size, ipc::Bytes&) {
        const ipc::Message m = ipc::DecodeMessage(data, size);
        if (m.kind != ipc::MessageKind::AddSetup) return;  // other codes are not for the logger
        const std::wstring path = FromU16(m.path);
        if (!IsHandOverSetup(path)) {
            DebugLine(L"PV Logger: a handed-over setup that is no existing .exe or .msi was refused: " + path);
            return;
        }
        DebugLine(L"PV Logger: setup handed over: " + path);
        ui::PostToMainThread([&form, path] { form.AddSetup(path); });
    };
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    const LoggerStart start = ParseLoggerCommandLine(args);
    if (start.kind == LoggerStart::Kind::None) return 0;
    DetectEnvironment();
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    StartTick = ::GetTickCount();
    const std::wstring user = GetUserLoginName();
    UniqueHandle mutex(::CreateMutexW(nullptr, TRUE, (L"PV5_LOGGERMUTEX_" + user).c_str()));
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
    if (start.kind == LoggerStart::Kind::Save) {
        ::MessageBoxW(nullptr, L"Translation saved...", L"PV Logger", MB_OK);
        return 0;
    }
    ui::InitMainThreadDispatch();
    TLogger logger;
    if (start.kind == LoggerStart::Kind::Reboot && !start.noWait) ::Sleep(4000);
    logger.Begin(start);
    TForm_Logger form(logger);
    form.Start();
    ipc::TMessageChannel channel;
    DWORD channelError = 0;
    if (start.kind != LoggerStart::Kind::Reboot && !CreateOwnChannel(channel, LogChannel(), LogChannelHandler(form), &channelError))
        DebugLine(L"PV Logger: own channel not created: " + ErrorText(channelError));
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    channel.Destroy();
    logger.Finalize();
    if (SUCCEEDED(com)) ::CoUninitialize();
    return 0;
}
