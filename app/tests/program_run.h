// One run of the shipped PVFREE.exe for the tests that start the main program as a user does.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/guard_watch.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace pvtest {

// Quotes one argument so that the program's argument parser gives it back unchanged.
inline std::wstring Quote(const std::wstring& arg) { return pv::FromU16(pv::guard::QuoteArgument(pv::ToU16(arg))); }

// One run of PVFREE.exe with its own debug-line file and data folder.
class ProgramRun {
public:
    explicit ProgramRun(const std::vector<std::wstring>& args, const std::wstring& publicDocs = L"") {
        log_ = scratch_ / L"debug.txt";
        docs_ = publicDocs.empty() ? scratch_.path() : publicDocs;
        std::wstring cmd = L"\"" + ExeFolder() + L"\\..\\Purvane\\PVFREE.exe\"";
        for (const auto& a : args) cmd += L" " + Quote(a);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", log_.c_str());
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs_.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        started_ = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", nullptr);
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", nullptr);
        if (started_) {
            ::CloseHandle(pi.hThread);
            process_.reset(pi.hProcess);
            pid_ = pi.dwProcessId;
        }
    }
    ~ProgramRun() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.get(), 9);
    }
    bool started() const { return started_; }
    std::wstring Log() const { return ReadUtf8File(log_); }
    const std::wstring& DataRoot() const { return docs_; }
    // Waits until the debug-line file holds the line (or the process ended).
    bool WaitForLine(const std::wstring& line, DWORD ms = 30000, size_t from = 0) const {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (Log().find(line, from) != std::wstring::npos) return true;
            if (Exited(0)) return Log().find(line, from) != std::wstring::npos;
            ::Sleep(50);
        }
        return false;
    }
    HWND WaitForWindow(const wchar_t* cls, DWORD ms = 30000) const {
        for (DWORD waited = 0; waited < ms; waited += 50) {
            if (HWND h = pvdriver::FindTopWindow(cls, pid_, 0)) return h;
            if (Exited(0)) return nullptr;
            ::Sleep(50);
        }
        return nullptr;
    }
    bool Exited(DWORD ms) const { return ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }
    DWORD Pid() const { return pid_; }

private:
    // The program never reaches out to the internet from a test: its rating service is a closed
    // port of this machine, so the automatic ratings download fails at once (and quietly).
    struct OfflineRatings {
        ScopedOption address{L"Edit_Community_Server"};
        OfflineRatings() { address.Set(std::wstring(L"http://127.0.0.1:9")); }
    } offlineRatings_;
    ScratchDir scratch_{L"run"};
    std::wstring log_, docs_;
    bool started_ = false;
    pv::UniqueHandle process_;
    DWORD pid_ = 0;
};

}  // namespace pvtest
