// The logger's work without windows: the driver connection, the answers to the driver's
// notifications (process-tree rules, undo records written before each registry change is
// allowed), the start of the setup and the evaluation of finished roots. The logger program's
// window calls Tick every 250 ms and shows what it returns.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/driver_port.h"
#include "monitoring/protocol_writer.h"
#include "monitoring/watch_rules.h"

namespace pv {

struct LoggerStart {
    enum class Kind { None, Setup, Pid, Reboot, Save } kind = Kind::None;
    std::wstring setupPath;
    uint32_t pid = 0;
    uint32_t elapsedMs = 0;
    bool noWait = false;
};
// The command line (arguments without the program): a setup path (it must hold a backslash),
// "-PID id [path]", "-REBOOT id elapsed [-NOWAIT]" or "-SAVE"; None for anything else.
LoggerStart ParseLoggerCommandLine(const std::vector<std::wstring>& args);

// What a tick asks the window to show.
struct LoggerEvent {
    enum class Kind { NoDriver, SetupRecognised, RootFinished, Refused, Quit } kind = Kind::Quit;
    std::wstring text;          // the setup's path, or the refused setup's file name
    watch::WATCHLIST_ENTRY root;  // RootFinished: the root to evaluate
};

class TLogger {
public:
    TLogger();
    ~TLogger();

    // Starts a normal run (setup path or process id) or a restart run.
    void Begin(const LoggerStart& start);
    // One step of the driver-events timer; appends what the window should show or do. While
    // an evaluation runs (evaluating), no further finished root is handed out.
    void Tick(std::vector<LoggerEvent>& events, bool evaluating = false);
    // Evaluates a finished root into its protocols: long work, for a worker thread.
    Final_LogFile_Information Evaluate(const watch::WATCHLIST_ENTRY& root);
    // After the evaluation, on the window's thread: the root leaves the watch list.
    void Evaluated(const watch::WATCHLIST_ENTRY& root);
    // A second setup handed over by another logger of the same user and session.
    void AddSetup(const std::wstring& path);
    // The installation is declared finished (the live window's button).
    void FinishInstallation();
    // Windows ends the session: the RunOnce command that evaluates the root after the restart.
    void EndSession();
    // Leaves without evaluating: removes the raw logs of every watched process.
    void Abort();
    // The end of the process: ends the driver session, removes the last evaluated folder.
    void Finalize();

    bool DriverAvailable() const { return driverAvailable_; }
    bool Watching() const;
    uint64_t RegistryAccesses() const;
    drvmsg::Counters QueryCounters();
    // The restart entry's command for the current root (empty without one).
    std::wstring RestartCommand() const;
    // Logger_DebugMode = 1 keeps the raw logs.
    static bool DebugMode();

    // Answers one notification (the receiving thread's handler); public for the benchmark.
    std::optional<drvmsg::Reply> OnNotification(const drvmsg::Notification& n);

private:
    void RemoveRawFolder(const std::wstring& folder);
    void PrepareFolder(const std::wstring& folder, bool empty);
    void SendAttachments(const std::vector<watch::Attach>& attach);
    static std::wstring ImagePathOf(uint32_t pid);

    mutable std::mutex lock_;
    watch::TWatchState state_;
    TDriverPort port_;
    TUndoJournals journals_;
    LoggerStart start_;
    bool connectDone_ = false;
    bool driverAvailable_ = false;
    bool endSession_ = false;
    bool startedByName_ = false;
    bool launched_ = false;    // the setup was started by file name and waits to be recognised
    std::wstring pending_;     // a setup handed over while another one is watched
    std::vector<std::wstring> recognised_;  // roots the receiving thread recognised, for the window
    std::atomic<bool> abort_{false};
    std::atomic<uint64_t> seq_{0};
    std::wstring lastEvaluated_;
};

}  // namespace pv
