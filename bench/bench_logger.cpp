// The logger against the driver simulator: 10,000 held registry changes and 10,000 file writes.
//  1. The logger's time per held registry change (its undo record written before the reply)
//     against the bare round trip through the port (a handler that replies at once), both
//     through the same simulator in this run. Goal: at most 1.5 times.
//  2. The evaluation of the raw logs into a protocol against reading those raw logs once.
//     Goal: at most 2 times.
// Run: bench/run_bench.sh BUILD logger [ROUNDS]   (rounds of the held changes, default 3)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "monitoring/driver_port.h"
#include "monitoring/logger_engine.h"
#include "monitoring/tests/standins/standin_common.h"

using namespace pv;

namespace {

constexpr int kRegistryChanges = 10000, kFileWrites = 10000, kDistinctFiles = 1000;

double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

std::wstring SelfPath() {
    wchar_t p[MAX_PATH];
    ::GetModuleFileNameW(nullptr, p, MAX_PATH);
    return p;
}

UniqueHandle StartSimulator(const std::wstring& folder) {
    const std::wstring sim = folder + L"\\..\\tests\\logger\\pvdrvsim.exe";
    std::wstring cmd = L"\"" + sim + L"\" PV5_LoggerPort C:\\pvbench_sim.log";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return UniqueHandle();
    ::CloseHandle(pi.hThread);
    for (int i = 0; i < 100 && !::WaitNamedPipeW(standin::PortPipe(L"PV5_LoggerPort", L".cmd").c_str(), 100); ++i) ::Sleep(50);
    return UniqueHandle(pi.hProcess);
}

// One request on the simulator's setup channel.
class SetupChannel {
public:
    bool Open() {
        const std::wstring pipe = standin::SetupPipe(L"PV5_LoggerPort");
        if (!::WaitNamedPipeW(pipe.c_str(), 5000)) return false;
        h_.reset(::CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD mode = PIPE_READMODE_MESSAGE;
        return h_ && ::SetNamedPipeHandleState(h_.get(), &mode, nullptr, nullptr);
    }
    std::wstring Ask(const std::wstring& request) {
        wchar_t answer[256];
        DWORD got = 0;
        if (!::TransactNamedPipe(h_.get(), const_cast<wchar_t*>(request.data()), static_cast<DWORD>(request.size() * 2), answer,
                                 sizeof answer, &got, nullptr))
            return L"";
        return std::wstring(answer, got / 2);
    }

private:
    UniqueFile h_;
};

std::wstring Pid() { return std::to_wstring(::GetCurrentProcessId()); }

int Fail(int code, const char* what) {
    std::printf("failed: %s\n", what);
    return code;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 3;
    DetectEnvironment();
    if (!CreateDataFolders()) return 1;
    const std::wstring benchFolder = SelfPath().substr(0, SelfPath().rfind(L'\\'));
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PvBenchApp";
    const std::wstring kernelKey = L"\\REGISTRY\\MACHINE\\" + key;
    // The values the setup "changes" exist, so every undo record carries data.
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"DisplayName", L"Pv Bench App");
    for (int i = 0; i < kRegistryChanges; ++i) RegWriteString(HKEY_LOCAL_MACHINE, key, L"v" + std::to_wstring(i), L"value " + std::to_wstring(i));
    const std::wstring files = L"C:\\pvbench_files";
    ::CreateDirectoryW(files.c_str(), nullptr);
    for (int i = 0; i < kDistinctFiles; ++i) WriteFileAtomic(files + L"\\f" + std::to_wstring(i) + L".dat", "data");

    // Each side is measured in several rounds, alternating, and its fastest run counts: the machine
    // is shared.
    double bareUs = 1e18, loggerUs = 1e18;
    std::wstring rootFolder;
    for (int round = 0; round < rounds; ++round) {
    // 1a. The bare round trip: a handler that replies at once.
    {
        UniqueHandle sim = StartSimulator(benchFolder);
        TDriverPort port;
        if (!sim || !port.Connect(L"\\PV5_LoggerPort")) return Fail(2, "the simulator could not be reached");
        port.BeginSession();
        port.StartReceiving([](const drvmsg::Notification& n) -> std::optional<drvmsg::Reply> {
            if (n.kind == drvmsg::kKindProcess && n.ended == 1) return std::nullopt;
            drvmsg::Reply r;
            r.messageId = n.messageId;
            if (n.kind == drvmsg::kKindProcess) {
                r.watch = 1;
                r.originalSetupPid = n.pid;
                r.logPath = u"\\DosDevices\\C:\\pvbench_bare\\log.txt";
            }
            return r;
        });
        SetupChannel c;
        if (!c.Open()) return Fail(3, "the setup channel could not be opened");
        c.Ask(L"HELLO\t" + Pid() + L"\t0\t" + SelfPath());
        const double us = static_cast<double>(
            _wtoi64(c.Ask(L"BENCHSET\t" + Pid() + L"\t" + std::to_wstring(kRegistryChanges) + L"\t" + kernelKey).c_str()));
        std::printf("round %d: bare   %.1f us per change\n", round + 1, us / kRegistryChanges);
        bareUs = std::min(bareUs, us);
        port.Close();
        // The stand-in keeps its command pipe until this process ends: the simulator is ended here.
        ::TerminateProcess(sim.get(), 0);
        ::WaitForSingleObject(sim.get(), 5000);
    }
    // 1b. The logger: this process is the watched setup (its raw logs made anew each round).
    {
        UniqueHandle sim = StartSimulator(benchFolder);
        TLogger logger;
        LoggerStart start;
        start.kind = LoggerStart::Kind::Setup;
        start.setupPath = SelfPath();
        logger.Begin(start);
        TDriverPort port;
        if (!sim || !port.Connect(L"\\PV5_LoggerPort")) return Fail(4, "the simulator could not be reached");
        port.BeginSession();
        port.StartReceiving([&logger](const drvmsg::Notification& n) { return logger.OnNotification(n); });
        SetupChannel c;
        if (!c.Open()) return Fail(5, "the setup channel could not be opened");
        c.Ask(L"HELLO\t" + Pid() + L"\t0\t" + SelfPath());
        c.Ask(L"SETVAL\t" + Pid() + L"\t" + kernelKey + L"\tDisplayName");
        const double us = static_cast<double>(
            _wtoi64(c.Ask(L"BENCHSET\t" + Pid() + L"\t" + std::to_wstring(kRegistryChanges) + L"\t" + kernelKey).c_str()));
        std::printf("round %d: logger %.1f us per change\n", round + 1, us / kRegistryChanges);
        loggerUs = std::min(loggerUs, us);
        c.Ask(L"BENCHWRITE\t" + Pid() + L"\t" + std::to_wstring(kFileWrites) + L"\t" + files + L"\t" + std::to_wstring(kDistinctFiles));
        port.EndSession();
        port.Close();
        ::TerminateProcess(sim.get(), 0);
        ::WaitForSingleObject(sim.get(), 5000);
        rootFolder = RawLogsFolder + L"\\" + Pid();
    }
    }
    std::printf("held registry changes: %d\n", kRegistryChanges);
    std::printf("fastest of %d rounds each:\n", rounds);
    std::printf("bare port round trip:  %.1f us per change (%.2f s)\n", bareUs / kRegistryChanges, bareUs / 1e6);
    std::printf("logger:                %.1f us per change (%.2f s)\n", loggerUs / kRegistryChanges, loggerUs / 1e6);
    std::printf("ratio logger / bare:   %.2f (goal <= 1.5)\n", loggerUs / bareUs);

    // 2. Reading the raw logs once, then the evaluation; alternating nine times, the fastest of
    // each counts.
    watch::WATCHLIST_ENTRY root;
    root.PID = root.OriginalSetupPID = ::GetCurrentProcessId();
    root.FolderName = ToU16(rootFolder);
    root.StartTime = ::GetTickCount();
    double readS = 1e18, evalS = 1e18;
    size_t bytes = 0, lines = 0;
    Final_LogFile_Information info;
    for (int round = 0; round < 9; ++round) {
        const double r0 = Now();
        std::string a, b;
        ReadFileBytes(rootFolder + L"\\log.txt", a);
        ReadFileBytes(rootFolder + L"\\undo.reg", b);
        lines = text::SplitLines(text::DecodeFile(a, nullptr, nullptr).text).size() +
                text::SplitLines(text::DecodeFile(b, nullptr, nullptr).text).size();
        const double read = Now() - r0;
        readS = std::min(readS, read);
        bytes = a.size() + b.size();
        const double e0 = Now();
        info = RawLogFile_Auswerten(root, EvaluationPlaces{RawLogsFolder, LogsFolder, nullptr}, ::GetTickCount());
        const double e = Now() - e0;
        evalS = std::min(evalS, e);
        std::printf("round %d: read %.3f s, evaluation %.3f s\n", round + 1, read, e);
        // Each evaluation writes a new protocol: an older one of the same name would be merged.
        for (const auto& p : info.protocols) {
            ::DeleteFileW(p.c_str());
            ::DeleteFileW((p.substr(0, p.size() - 4) + L".reg").c_str());
        }
    }
    std::printf("raw logs: %zu bytes, %zu lines; protocol: %llu files, %llu registry values\n", bytes, lines,
                static_cast<unsigned long long>(info.FileCount), static_cast<unsigned long long>(info.RegistryCount));
    std::printf("fastest of nine rounds each:\n");
    std::printf("reading the raw logs once: %.3f s\n", readS);
    std::printf("evaluation:                %.3f s\n", evalS);
    std::printf("ratio evaluation / read:   %.2f (goal <= 2)\n", evalS / readS);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    return 0;
}
