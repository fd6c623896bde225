/*
 * Runs the process, privilege, system-name, debug-log and message-pump helpers against the live
 * system, with cmd.exe children and scratch folders from the test support code. Starting a process
 * reports -1 when nothing was started, and RunNoWait also hands back the process id. The debug-log
 * test runs this same executable again as a child, because the log file is chosen once per
 * process.
 */
#include <gtest/gtest.h>

#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

TEST(Processes, RunAndWaitReturnsTheExitCode) {
    EXPECT_EQ(RunAndWait(L"cmd.exe /c exit 7", L"", SW_HIDE), 7);
    EXPECT_EQ(RunAndWait(L"cmd.exe /c exit 0", L"C:\\windows", SW_HIDE), 0);
    // A missing program and an empty command line both give -1 instead of an exit code.
    EXPECT_EQ(RunAndWait(L"C:\\no\\such\\program.exe", L"", SW_HIDE), -1);
    EXPECT_EQ(RunAndWait(L"", L"", SW_HIDE), -1);
}

TEST(Processes, WorkingFolderIsUsed) {
    pvtest::ScratchDir dir;
    // The redirection writes here.txt relative to cmd's working folder, so finding it in dir shows
    // that the folder was passed on.
    EXPECT_EQ(RunAndWait(L"cmd.exe /c echo x> here.txt", dir.path(), SW_HIDE), 0);
    EXPECT_TRUE(FileExists(dir / L"here.txt"));
}

TEST(Processes, OverlongCommandLinesAreRefusedNotCut) {
    // A cut command line could run a different program or different arguments.
    pvtest::ScratchDir dir;
    const std::wstring marker = dir / L"ran.txt";
    // The rem filler of kMaxCommandLine characters pushes the line past the limit, while the echo
    // before it would still run if the line were cut; the missing marker shows that nothing
    // started.
    const std::wstring cmd = L"cmd.exe /c echo x> \"" + marker + L"\" & rem " + std::wstring(kMaxCommandLine, L'y');
    EXPECT_EQ(RunAndWait(cmd, L"", SW_HIDE), -1);
    // pid starts non-zero so the check below shows that the refusal also resets it.
    DWORD pid = 123;
    EXPECT_EQ(RunNoWait(cmd, L"", SW_HIDE, pid), -1);
    EXPECT_EQ(pid, 0u);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_EQ(RunAndWait(L"cmd.exe /c exit 3", std::wstring(400, L'f'), SW_HIDE), -1);
}

TEST(Processes, RunNoWaitGivesTheProcessId) {
    DWORD pid = 0;
    // ping -n 2 keeps the child alive for about a second, so RunNoWait returns STILL_ACTIVE and
    // not an exit code.
    const int code = RunNoWait(L"cmd.exe /c ping -n 2 127.0.0.1 >nul", L"", SW_HIDE, pid);
    EXPECT_EQ(code, static_cast<int>(STILL_ACTIVE));
    EXPECT_NE(pid, 0u);
    // Waits up to 30 seconds so the child does not outlive the test; if OpenProcess fails, the
    // wait is skipped.
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h) {
        ::WaitForSingleObject(h, 30000);
        ::CloseHandle(h);
    }
}

TEST(Privileges, UnknownPrivilegeFailsWithAText) {
    std::wstring error;
    EXPECT_FALSE(EnablePrivilege(L"SeNoSuchThingPrivilege", true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(EnablePrivilege(L"SeBackupPrivilege", true, &error)) << std::string(error.begin(), error.end());
    EXPECT_TRUE(EnablePrivilege(L"SeBackupPrivilege", false));
}

TEST(SystemInfo, NamesAndErrorTexts) {
    EXPECT_FALSE(GetUserLoginName().empty());
    EXPECT_FALSE(GetMachineName().empty());
    EXPECT_FALSE(ErrorText(ERROR_FILE_NOT_FOUND).empty());
    void* state = reinterpret_cast<void*>(1);
    EXPECT_TRUE(DisableFsRedirection(state));
    EXPECT_TRUE(RevertFsRedirection(state));
}

TEST(DebugLines, AreAppendedToTheNamedFile) {
    // The file is fixed at the first debug line of the process, so this test starts a fresh
    // process that writes two lines.
    pvtest::ScratchDir dir;
    const std::wstring log = dir / L"debug.txt";
    // The child started below inherits this variable as its log file name; it is removed right
    // after so that later children do not write there.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"PV_DEBUGLOG", log.c_str()));
    const std::wstring self = pvtest::ExeFolder() + L"\\foundation_tests.exe";
    // The filter and --gtest_also_run_disabled_tests make the child run only WriterChild, which
    // its DISABLED_ prefix otherwise skips.
    const int rc = pvtest::Run(L"\"" + self + L"\" --gtest_filter=DebugLines.DISABLED_WriterChild --gtest_also_run_disabled_tests");
    ::SetEnvironmentVariableW(L"PV_DEBUGLOG", nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pvtest::ReadUtf8File(log), L"first line \u00e4\u00f6\u00fc\r\nsecond line\r\n");
}

// The child of the test above (disabled so that it runs only when asked for).
TEST(DebugLines, DISABLED_WriterChild) {
    DebugLine(L"first line \u00e4\u00f6\u00fc");
    DebugLine(L"second line");
}

}  // namespace

namespace {

int g_pumped = 0;
LRESULT CALLBACK CountingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 1) {
        ++g_pumped;
        return 0;
    }
    return ::DefWindowProcW(h, msg, wp, lp);
}

TEST(MessagePump, PumpsAtMostOncePerSlice) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CountingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PvPumpTest";
    ::RegisterClassW(&wc);
    // HWND_MESSAGE gives a message-only window, which takes posted messages without showing
    // anything.
    HWND w = ::CreateWindowW(L"PvPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    g_pumped = 0;
    // A tick dispatches only after 20 ms have passed since the slice began or since the last
    // dispatch, as traced below: 0 at once, 1 after 30 ms, still 1 after a thousand quick ticks,
    // and 2 after another 30 ms.
    pv::MessagePumpSlice pump(20);
    ::PostMessageW(w, WM_APP + 1, 0, 0);
    pump.Tick();  // the slice has not run out yet
    EXPECT_EQ(g_pumped, 0);
    ::Sleep(30);
    pump.Tick();
    EXPECT_EQ(g_pumped, 1);
    ::PostMessageW(w, WM_APP + 1, 0, 0);
    for (int i = 0; i < 1000; ++i) pump.Tick();  // a burst of entries within one slice
    EXPECT_EQ(g_pumped, 1);
    ::Sleep(30);
    pump.Tick();
    EXPECT_EQ(g_pumped, 2);
    ::DestroyWindow(w);
}

}  // namespace
