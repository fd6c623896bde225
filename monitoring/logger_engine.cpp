/*
 * Drives the logger. It parses the command line, connects to the filter driver on the first tick
 * and answers driver notifications on the port's receiving thread. On each tick it starts or
 * recognises the setup and reports one finished root. state_, recognised_ and pending_ are guarded
 * by lock_ because OnNotification runs on the port's thread while Tick and the other calls come
 * from the caller's thread. Registry notifications become records in per-folder journals, and
 * process notifications decide whether and where the driver logs a new process. Evaluate ends the
 * session and closes the journals before reading the raw logs; Abort and Finalize end the session
 * and remove raw folders.
 */
#include "monitoring/logger_engine.h"

#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/guard_options.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "monitoring/driver_service.h"
#include "monitoring/undo_journal_parse.h"

namespace pv {
namespace {

std::wstring W(const std::u16string& s) { return FromU16(s); }

}  // namespace

LoggerStart ParseLoggerCommandLine(const std::vector<std::wstring>& args) {
    LoggerStart s;
    if (args.empty()) return s;
    const std::wstring first = Upper(args[0]);
    if (first == L"-SAVE") {
        s.kind = LoggerStart::Kind::Save;
    } else if (first == L"-PID") {
        const auto pid = args.size() > 1 ? ParseInt64(args[1]) : std::nullopt;
        // The pid must be in 1..0xFFFFFFFF to fit 32 bits; for example, "-PID 0" or a non-number
        // returns the default start.
        if (!pid || *pid <= 0 || *pid > 0xFFFFFFFFll) return s;
        s.kind = LoggerStart::Kind::Pid;
        s.pid = static_cast<uint32_t>(*pid);
        if (args.size() > 2) s.setupPath = args[2];
    } else if (first == L"-REBOOT") {
        const auto pid = args.size() > 1 ? ParseInt64(args[1]) : std::nullopt;
        const auto elapsed = args.size() > 2 ? ParseInt64(args[2]) : std::nullopt;
        if (!pid || *pid <= 0 || *pid > 0xFFFFFFFFll || !elapsed || *elapsed < 0) return s;
        s.kind = LoggerStart::Kind::Reboot;
        s.pid = static_cast<uint32_t>(*pid);
        // The elapsed time is capped at 0x7FFFFFFF ms; for example, 3000000000 becomes 2147483647.
        s.elapsedMs = static_cast<uint32_t>(std::min<int64_t>(*elapsed, 0x7FFFFFFF));
        // -NOWAIT is recognised only as the fourth argument.
        s.noWait = args.size() > 3 && EqualsI(args[3], L"-NOWAIT");
    } else if (args[0].find(L'\\') != std::wstring::npos) {
        s.kind = LoggerStart::Kind::Setup;
        s.setupPath = args[0];
    }
    return s;
}

TLogger::TLogger() { state_.rawLogsFolder = ToU16(RawLogsFolder); }

TLogger::~TLogger() { port_.Close(); }

bool TLogger::DebugMode() { return RegReadInteger(HKEY_LOCAL_MACHINE, ProductKey, L"Logger_DebugMode") == 1; }

std::wstring TLogger::ImagePathOf(uint32_t pid) {
    wchar_t path[1024];
    DWORD size = 1024;
    UniqueHandle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // PROCESS_NAME_NATIVE gives the device form of the path, and size is updated to its length in
    // units.
    if (h && ::QueryFullProcessImageNameW(h.get(), PROCESS_NAME_NATIVE, path, &size)) return std::wstring(path, size);
    // When the process cannot be opened or queried, a snapshot supplies only the executable name,
    // not a full path, or an empty string when the pid is absent.
    DebugLine(L"PVLoger: CreateToolHelp32SnapShot-> search for PID " + std::to_wstring(pid));
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    if (snap)
        for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
            if (e.th32ProcessID == pid) return e.szExeFile;
    return {};
}

void TLogger::Begin(const LoggerStart& start) {
    start_ = start;
    PrepareEvaluation();
    std::lock_guard<std::mutex> lock(lock_);
    state_.rawLogsFolder = ToU16(RawLogsFolder);
    // LOAD_OPTIONS: a valid options file replaces the names never attached.
    GuardOptions options = DefaultGuardOptions();
    // The list is replaced only when the file state is Loaded; any other state keeps the current
    // names.
    if (LoadGuardOptions(GuardOptionsPath(DataFolder), options, GuardMissingValues::Defaults) == GuardFileState::Loaded) {
        state_.neverAttach.clear();
        for (const auto& name : options.removeFromLogs) state_.neverAttach.push_back(ToU16(name));
    }
    if (start.kind == LoggerStart::Kind::Setup) {
        state_.SetSetupPath(ToU16(start.setupPath));
    } else if (start.kind == LoggerStart::Kind::Pid) {
        state_.setupPid = start.pid;
        state_.SetSetupPath(ToU16(start.setupPath));
    } else if (start.kind == LoggerStart::Kind::Reboot) {
        // The start tick is rebuilt as the current tick minus the handed-over milliseconds;
        // unsigned wraparound keeps the result correct across a tick-count rollover.
        state_.main.Add_Reboot_Auswertung(start.pid, ::GetTickCount() - start.elapsedMs, state_.rawLogsFolder);
    }
    // The installer processes running now are attached to the first root.
    if (start.kind == LoggerStart::Kind::Setup || start.kind == LoggerStart::Kind::Pid) {
        UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        // Every running msiexec.exe gets a watch entry with no parent and an empty path.
        if (snap)
            for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
                if (EqualsI(e.szExeFile, L"msiexec.exe"))
                    state_.msiexec.StartWatch_MsiExec(e.th32ProcessID, 0, u"", u"msiexec.exe", 0, ::GetTickCount());
    }
}

void TLogger::PrepareFolder(const std::wstring& folder, bool empty) {
    // An empty name is ignored; otherwise the folder and any missing parents are created after the
    // optional emptying.
    if (folder.empty()) return;
    if (empty) {
        // Left-overs of an earlier process with the same id.
        std::vector<std::wstring> files;
        FindFiles(folder, L"*", files);
        // Files that cannot be deleted are skipped without notice.
        for (const auto& f : files) ::DeleteFileW(f.c_str());
    }
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
}

void TLogger::SendAttachments(const std::vector<watch::Attach>& attach) {
    for (const auto& a : attach) {
        PrepareFolder(W(a.folder), false);
        // The folder is created before the driver is told to log there; the result of the watch
        // command is not checked.
        port_.WatchProcess(a.pid, a.parentPid, a.originalSetupPid, W(drvmsg::DosDevicesLogPath(a.folder)));
        DebugLine(L"PV6 Logger: (from services.exe?) Attach this new exe to this setup for logging ; PID=" +
                  std::to_wstring(a.pid));
    }
}

// Runs on the driver's receiving thread. Both registry kinds always get a reply with watch 0, sent
// only after any record has been appended.
std::optional<drvmsg::Reply> TLogger::OnNotification(const drvmsg::Notification& n) {
    drvmsg::Reply reply;
    reply.messageId = n.messageId;
    switch (n.kind) {
    case drvmsg::kKindCreateKey: {
        std::optional<std::u16string> folder;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Only processes with a watch folder are logged; the lock is released before the
            // registry and journal work.
            folder = state_.FolderOf(n.pid);
        }
        if (!folder || watch::IsIgnoredRegistryPath(n.textB)) return reply;
        const auto target = watch::TranslateKernelKeyPath(n.textB);
        if (!target) return reply;
        const HKEY root = static_cast<HKEY>(RootHandle(W(target->root)));
        // A key record is written only when the key does not exist yet, so creating an existing
        // key leaves no record; a root that yields no handle writes nothing.
        if (root && !RegKeyExists(root, W(target->key)))
            journals_.Append(W(*folder), journal::KeyRecord(++seq_, target->root, target->key));
        return reply;
    }
    case drvmsg::kKindSetValue: {
        // The ignore check comes first here, so ignored paths are not counted as registry
        // accesses.
        if (watch::IsIgnoredRegistryPath(n.textB)) return reply;
        std::optional<std::u16string> folder;
        {
            std::lock_guard<std::mutex> lock(lock_);
            folder = state_.FolderOf(n.pid);
            // Only accesses by watched processes are counted, and they are counted before the path
            // is translated.
            if (folder) ++state_.registryAccesses;
        }
        if (!folder) return reply;
        const auto target = watch::TranslateKernelKeyPath(n.textB);
        if (!target) return reply;
        // seq_ numbers the records of both registry kinds in one sequence.
        journals_.Append(W(*folder), journals_.ValueRecord(++seq_, W(target->root), W(target->key), W(n.textA)));
        return reply;
    }
    case drvmsg::kKindProcess: {
        // An ended process gets no reply; OnProcessEnded reports when the last watched process has
        // gone.
        if (n.ended == 1) {
            std::lock_guard<std::mutex> lock(lock_);
            if (state_.OnProcessEnded(n.pid)) DebugLine(L"PV Logger: every watched process has ended");
            return std::nullopt;
        }
        std::u16string image = n.textA;
        // When the driver sent no image path, it is looked up by pid.
        if (image.empty()) image = ToU16(ImagePathOf(n.pid));
        DebugLine(L"PV5Logger : New Process \"" + W(image) + L"\" , PID=" + std::to_wstring(n.pid) +
                  L" ; ParentPID=" + std::to_wstring(n.parentPid));
        watch::Decision d;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // The parent's image is passed as a function, so the lookup runs only if
            // OnProcessCreated asks for it.
            d = state_.OnProcessCreated(n.pid, n.parentPid, image, [&] { return ToU16(ImagePathOf(n.parentPid)); },
                                        ::GetTickCount());
        }
        if (d.root) {
            std::lock_guard<std::mutex> lock(lock_);
            // Recognised roots are queued here and turned into events on the next tick.
            recognised_.push_back(W(image));
        }
        if (d.watch) {
            // The folder is emptied first because an earlier process with the same id may have
            // left files in it.
            PrepareFolder(W(d.folder), true);
            reply.watch = 1;
            reply.originalSetupPid = d.originalSetupPid;
            reply.logPath = drvmsg::DosDevicesLogPath(d.folder);
            // A log path longer than the 300-unit reply field removes the entry from the watch
            // list and replaces the reply with one carrying watch 0 and no path.
            if (reply.logPath.size() > drvmsg::kReplyPathUnits) {
                DebugLine(L"PV Logger: log path too long, process not watched: " + W(d.folder));
                std::lock_guard<std::mutex> lock(lock_);
                state_.main.StopWatch(n.pid);
                reply = drvmsg::Reply{n.messageId, 0, 0, {}};
            }
        }
        // Attachments are sent even when the new process itself is not watched.
        SendAttachments(d.attach);
        return reply;
    }
    default:
        // Unknown kinds get no reply.
        return std::nullopt;
    }
}

void TLogger::Tick(std::vector<LoggerEvent>& events, bool evaluating) {
    // The driver connection and the setup start apply only to Setup and Pid starts; other starts
    // go straight to the finished-root check.
    if (start_.kind == LoggerStart::Kind::Setup || start_.kind == LoggerStart::Kind::Pid) {
        if (!connectDone_) {
            // Connecting is tried only once; a failure yields a single NoDriver event, and every
            // later tick returns early.
            connectDone_ = true;
            if (port_.Connect(kDriverPortName)) {
                // The session begins before receiving starts; if the thread cannot start, the port
                // is closed again.
                port_.BeginSession();
                driverAvailable_ = port_.StartReceiving([this](const drvmsg::Notification& n) { return OnNotification(n); });
                if (!driverAvailable_) port_.Close();
            }
            // This executable name is put on the driver's ignore list.
            if (driverAvailable_) port_.IgnoreProcessName(L"PVFREELog.exe");
            if (!driverAvailable_) {
                events.push_back({LoggerEvent::Kind::NoDriver});
                return;
            }
        }
        if (!driverAvailable_) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (auto& r : recognised_) events.push_back({LoggerEvent::Kind::SetupRecognised, std::move(r)});
            recognised_.clear();
        }
        // The setup named by process id.
        std::vector<watch::Attach> attach;
        std::wstring recognised;
        std::wstring toStart;
        {
            std::lock_guard<std::mutex> lock(lock_);
            // A setup given by pid is taken on once, while nothing is watched. It becomes the root
            // with its own pid as original setup pid, gets an emptied folder and a watch command,
            // and running installers are attached to it.
            if (state_.setupPid != 0 && !state_.SetupStarted && state_.main.Empty()) {
                const std::u16string image = ToU16(ImagePathOf(state_.setupPid));
                watch::WATCHLIST_ENTRY* e = state_.main.StartWatch_NormalProcess(
                    state_.setupPid, 0, u"", image, state_.setupPid, ::GetTickCount(), state_.rawLogsFolder);
                const watch::WATCHLIST_ENTRY root = *e;
                PrepareFolder(W(root.FolderName), true);
                port_.WatchProcess(root.PID, 0, root.PID, W(drvmsg::DosDevicesLogPath(root.FolderName)));
                // The root's pid and start time are kept for RestartCommand.
                state_.restartPid = root.PID;
                state_.restartStartTime = root.StartTime;
                attach = state_.AttachKnownInstallers(root, ::GetTickCount());
                state_.SetupStarted = true;
                state_.SetSetupPath(image);
                recognised = W(image);
            } else if (state_.setupPid == 0 && !state_.setupPath.empty() && !launched_ && state_.main.Empty()) {
                // A setup given by path is started once, when no pid is known and nothing is
                // watched.
                toStart = W(state_.setupPath);
            }
        }
        SendAttachments(attach);
        if (!recognised.empty()) events.push_back({LoggerEvent::Kind::SetupRecognised, recognised});
        if (!toStart.empty()) {
            launched_ = true;
            startedByName_ = true;
            // An .MSI is opened with the plain verb and its process handle is kept to learn its
            // pid; other setups use runas on Windows 6 and later to ask for elevation.
            const bool msi = EndsWithI(toStart, L".MSI");
            SHELLEXECUTEINFOW sei{};
            sei.cbSize = sizeof sei;
            // SEE_MASK_NOASYNC makes the call finish before returning, and SEE_MASK_FLAG_NO_UI
            // suppresses error dialogs.
            sei.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (msi ? SEE_MASK_NOCLOSEPROCESS : 0);
            sei.lpVerb = msi ? L"open" : (WindowsMajor >= 6 ? L"runas" : L"open");
            sei.lpFile = toStart.c_str();
            sei.nShow = SW_SHOWNORMAL;
            DebugLine(L"PV Logger: starting the setup (" + std::wstring(sei.lpVerb) + L"): " + toStart);
            const BOOL ok = ::ShellExecuteExW(&sei);
            DebugLine(L"PV Logger: setup start returned " + std::to_wstring(ok));
            const DWORD error = ok ? 0 : ::GetLastError();
            // The pid becomes setupPid, so a later tick takes this process on as the root through
            // the pid branch.
            if (msi && ok && sei.hProcess) {
                const DWORD pid = ::GetProcessId(sei.hProcess);
                ::CloseHandle(sei.hProcess);
                std::lock_guard<std::mutex> lock(lock_);
                state_.setupPid = pid;
            }
            // A failed start, or an MSI whose pid is unknown, ends the session and asks the caller
            // to quit.
            if (!ok || (msi && state_.setupPid == 0)) {
                DebugLine(L"PV Logger: the setup could not be started (" + ErrorText(error) + L"): " + toStart);
                port_.EndSession();
                events.push_back({LoggerEvent::Kind::Quit});
                return;
            }
        }
    }
    // Finished roots, one per tick.
    watch::WATCHLIST_ENTRY root;
    bool found = false;
    bool refuse = false;
    std::wstring refused;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!pending_.empty()) {
            // A setup added while one started by name exists is refused, and only its file name is
            // reported. Otherwise it waits until nothing is watched, then becomes the setup path
            // that a later tick starts.
            if (startedByName_) {
                refuse = true;
                refused = TextAfterLast(pending_, L"\\");
                pending_.clear();
            } else if (state_.main.Empty()) {
                state_.setupPid = 0;
                state_.SetupStarted = false;
                state_.SetSetupPath(ToU16(pending_));
                launched_ = false;
                pending_.clear();
            }
        }
        // While an evaluation runs, no root is handed out; otherwise at most one finished root is
        // handed out per tick.
        if (!evaluating)
            if (watch::WATCHLIST_ENTRY* e = state_.main.FindFirstTerminated()) {
                root = *e;
                found = true;
            }
    }
    if (refuse) events.push_back({LoggerEvent::Kind::Refused, refused});
    if (!found) return;
    LoggerEvent finished{LoggerEvent::Kind::RootFinished};
    finished.root = root;
    events.push_back(std::move(finished));
}

Final_LogFile_Information TLogger::Evaluate(const watch::WATCHLIST_ENTRY& root) {
    // Reboot starts never connect to the driver, so there is no session to end.
    if (start_.kind != LoggerStart::Kind::Reboot) {
        // The driver stops appending before the logs are read.
        port_.EndSession();
        ::Sleep(250);
    }
    // The journals are closed so their files are complete before evaluation reads them.
    journals_.CloseAll();
    // abort_ is passed by address so Abort can stop an evaluation in progress.
    EvaluationPlaces places{RawLogsFolder, LogsFolder, &abort_};
    return RawLogFile_Auswerten(root, places, ::GetTickCount());
}

void TLogger::Evaluated(const watch::WATCHLIST_ENTRY& root) {
    lastEvaluated_ = W(root.FolderName);
    std::lock_guard<std::mutex> lock(lock_);
    // The evaluated root goes, and with it the processes of its tree still listed (the
    // installation was declared finished while they ran).
    auto& entries = state_.main.Entries();
    // The loop walks backwards so that erasing does not shift the entries still to be visited.
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].PID == root.PID || entries[i].OriginalSetupPID == root.PID)
            entries.erase(entries.begin() + static_cast<long>(i));
}

void TLogger::AddSetup(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the last added path is kept; Tick acts on it.
    pending_ = path;
}

void TLogger::FinishInstallation() {
    // The session ends and a short pause follows before the watch state is finished, as in
    // Evaluate.
    port_.EndSession();
    ::Sleep(250);
    std::lock_guard<std::mutex> lock(lock_);
    state_.FinishAll();
}

bool TLogger::Watching() const {
    std::lock_guard<std::mutex> lock(lock_);
    // Roots listed, a setup still to be started by name or to be recognised, or one handed over.
    const bool toStart = state_.setupPid == 0 && !state_.setupPath.empty() && !launched_ &&
                         start_.kind != LoggerStart::Kind::Reboot;
    // launched_ without SetupStarted covers a setup started by name that has not yet been taken on
    // as a root.
    return !state_.main.Empty() || toStart || (launched_ && !state_.SetupStarted) || !pending_.empty();
}

uint64_t TLogger::RegistryAccesses() const {
    std::lock_guard<std::mutex> lock(lock_);
    return state_.registryAccesses;
}

drvmsg::Counters TLogger::QueryCounters() {
    drvmsg::Counters c;
    port_.QueryCounters(c);
    return c;
}

std::wstring TLogger::RestartCommand() const {
    std::lock_guard<std::mutex> lock(lock_);
    // restartPid is set only when a setup given by pid becomes the root; without it there is no
    // restart command.
    if (state_.restartPid == 0) return {};
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // For example, pid 1234 started 5000 ms ago gives "<self>" -REBOOT 1234 5000, which
    // ParseLoggerCommandLine reads back as a Reboot start.
    return L"\"" + std::wstring(self) + L"\" -REBOOT " + std::to_wstring(state_.restartPid) + L" " +
           std::to_wstring(::GetTickCount() - state_.restartStartTime);
}

void TLogger::EndSession() {
    // endSession_ makes RemoveRawFolder delete nothing afterwards, so the raw logs remain for the
    // restart.
    endSession_ = true;
    journals_.CloseAll();
    const std::wstring command = RestartCommand();
    if (command.empty()) return;
    // The RunOnce entry runs the command once at the user's next logon.
    if (!RegWriteString(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                        L"Korvath Purvane Reboot", command))
        DebugLine(L"PV Logger: the restart entry could not be written");
}

void TLogger::RemoveRawFolder(const std::wstring& folder) {
    DebugLine(L"PV7Log: Clear_RAW_Log");
    // Nothing is deleted after a session end or in debug mode.
    if (folder.empty() || endSession_ || DebugMode()) return;
    // Only a folder inside the raw log folder is ever removed.
    if (!StartsWithI(folder, IncludeTrailingBackslash(RawLogsFolder))) return;
    DebugLine(L"PV7Log: Clear_RAW_Log = " + folder);
    std::vector<std::wstring> files;
    FindFilesDeep(folder, L"*", files);
    // Attributes are reset first so read-only files can be deleted.
    for (const auto& f : files) {
        ::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(f.c_str());
    }
    RemoveEmptyFolderTree(folder);
}

void TLogger::Abort() {
    abort_ = true;
    port_.EndSession();
    ::Sleep(250);
    std::vector<std::wstring> folders;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Root folders are removed only when no root has been evaluated yet; the watch list is
        // cleared either way.
        if (lastEvaluated_.empty())
            for (const auto& e : state_.main.Entries())
                if (e.IsRoot()) folders.push_back(W(e.FolderName));
        state_.main.Clear();
    }
    journals_.CloseAll();
    for (const auto& f : folders) RemoveRawFolder(f);
    lastEvaluated_.clear();
    port_.EndSession();
}

void TLogger::Finalize() {
    DebugLine(L"PVLog: finalization start");
    port_.EndSession();
    // Close joins the receiving thread before the journals close, so no notification appends
    // afterwards.
    port_.Close();
    journals_.CloseAll();
    // Only the raw folder of the last evaluated root is removed here.
    RemoveRawFolder(lastEvaluated_);
    DebugLine(L"PVLog: finalization done");
}

}  // namespace pv
