// A logged installation under Wine with the driver stand-ins: the driver simulator as the port's
// server, the logger beside the test fltlib.dll, and a cooperative fake setup (a copy of
// pvfakesetup.exe under the setup's name with its script beside it). For the logger's tests and
// the uninstall tests that undo what was logged.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace pvtest {

class LoggedInstall {
public:
    LoggedInstall() : dir_(L"logged") {}
    ~LoggedInstall() {
        // A logger left running by a failed test would take the next test's setup.
        if (logger_ && ::WaitForSingleObject(logger_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(logger_.get(), 1);
        StopSimulator();
    }
    LoggedInstall(const LoggedInstall&) = delete;
    LoggedInstall& operator=(const LoggedInstall&) = delete;

    static std::wstring StandinFolder() { return ExeFolder() + L"\\logger"; }
    const ScratchDir& Dir() const { return dir_; }

    // A setup named name (".exe") in the scratch folder that runs the script lines.
    std::wstring MakeSetup(const std::wstring& name, const std::vector<std::wstring>& lines) const {
        const std::wstring exe = dir_ / (name + L".exe");
        ::CopyFileW((StandinFolder() + L"\\pvfakesetup.exe").c_str(), exe.c_str(), FALSE);
        WriteScript(name + L".script", lines);
        return exe;
    }
    // A script file in the scratch folder (for children started with CHILD).
    std::wstring WriteScript(const std::wstring& file, const std::vector<std::wstring>& lines) const {
        std::string text;
        for (const auto& l : lines) text += pv::ToUtf8(l) + "\r\n";
        dir_.WriteFile(file, text);
        return dir_ / file;
    }

    // live: the simulator watches a real setup (its copy of the registry made first); the changes
    // of the product's data folder and of this scratch folder are not the setup's.
    bool StartSimulator(bool live = false) {
        std::wstring cmd = L"\"" + StandinFolder() + L"\\pvdrvsim.exe\" PV5_LoggerPort \"" + SimLogFile() + L"\"";
        if (live) cmd += L" -LIVE \"" + pv::DataFolder + L"\" \"" + dir_.path() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
            return false;
        ::CloseHandle(pi.hThread);
        sim_.reset(pi.hProcess);
        return WaitUntil([&] { return SimLog().find(L"READY") != std::wstring::npos; }, live ? 120000 : 10000);
    }
    void StopSimulator() {
        if (!sim_) return;
        if (::WaitForSingleObject(sim_.get(), 3000) != WAIT_OBJECT_0) ::TerminateProcess(sim_.get(), 1);
        sim_.reset();
    }
    std::wstring SimLogFile() const { return dir_ / L"sim.log"; }
    std::wstring SimLog() const { return ReadUtf8File(SimLogFile()); }
    // Lines of the simulator's log that begin with prefix.
    std::vector<std::wstring> SimLines(const std::wstring& prefix) const {
        std::vector<std::wstring> out;
        for (const auto& l : pv::Split(SimLog(), L'\n')) {
            const std::wstring t = pv::Trim(l);
            if (pv::StartsWith(t, prefix)) out.push_back(t);
        }
        return out;
    }

    // Starts the logger (the copy beside the stand-in fltlib.dll, or the program folder's).
    bool StartLogger(const std::wstring& arguments, bool standin = true) {
        const std::wstring exe = standin ? StandinFolder() + L"\\PVFREELog.exe"
                                         : ExeFolder() + L"\\..\\Purvane\\PVFREELog.exe";
        std::wstring cmd = L"\"" + exe + L"\" " + arguments;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", (dir_ / L"logger_debug.log").c_str());
        const BOOL ok = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", nullptr);
        if (!ok) return false;
        ::CloseHandle(pi.hThread);
        logger_.reset(pi.hProcess);
        loggerPid_ = pi.dwProcessId;
        return true;
    }
    DWORD LoggerPid() const { return loggerPid_; }
    HANDLE Logger() const { return logger_.get(); }
    std::wstring LoggerDebug() const { return ReadUtf8File(dir_ / L"logger_debug.log"); }

    // Waits for the logger to end, answering its hint windows; the texts of the hints shown are
    // collected. False when it does not end in time (it is then ended by force).
    bool WaitForLogger(DWORD timeoutMs, std::vector<std::wstring>* hints = nullptr, const std::wstring& screenshot = L"") {
        const DWORD start = ::GetTickCount();
        while (::WaitForSingleObject(logger_.get(), 300) == WAIT_TIMEOUT) {
            if (::GetTickCount() - start > timeoutMs) {
                ::TerminateProcess(logger_.get(), 1);
                return false;
            }
            if (HWND hint = pvdriver::FindTopWindow(L"TForm_PV5Hint", loggerPid_, 0)) {
                if (HWND label = pvdriver::FindControl(hint, L"HTMLabel_Hint", 1000)) {
                    if (hints) hints->push_back(pvdriver::ReadText(label));
                }
                if (!screenshot.empty()) {
                    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
                    pvdriver::Screenshot(hint, L"C:\\pvscreens\\" + screenshot + L".png");
                }
                pvdriver::Click(pvdriver::FindControl(hint, L"Image_Close", 1000));
                ::Sleep(300);
            }
        }
        return true;
    }

    // One logged installation from start to end: the simulator, the logger on the setup, its
    // hints answered, the simulator stopped again. False when any step failed.
    bool Install(const std::wstring& setup, DWORD timeoutMs = 60000, std::vector<std::wstring>* hints = nullptr,
                 const std::wstring& screenshot = L"", bool live = false) {
        if (!StartSimulator(live) || !StartLogger(L"\"" + setup + L"\"")) return false;
        const bool ended = WaitForLogger(timeoutMs, hints, screenshot);
        StopSimulator();
        return ended;
    }

    // The folders the logger uses (the same shared documents folder as this process sees).
    static bool Folders() {
        pv::DetectEnvironment();
        return pv::CreateDataFolders();
    }

private:
    ScratchDir dir_;
    pv::UniqueHandle sim_, logger_;
    DWORD loggerPid_ = 0;
};

inline std::string ReadBytes(const std::wstring& path) {
    std::string out;
    pv::UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return out;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    return out;
}

}  // namespace pvtest
