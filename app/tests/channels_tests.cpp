// The channels between the real programs: the guard PV9Guard.exe answering, reporting and
// ending; the main program's handler of 993 and 994; the start page's guard switch.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/tests/program_run.h"
#include "foundation/environment.h"
#include "foundation/guard_options.h"
#include "foundation/registry.h"
#include "foundation/suite_channels.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

using namespace pv;
using pvtest::ProgramRun;
using pvtest::WaitUntil;

namespace {

const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

size_t Count(const std::wstring& text, const std::wstring& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc)) {
        for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    return args;
}

// Stands in for the main program's channel and records what arrives there.
struct FakeMainProgram {
    std::mutex lock;
    std::vector<uint32_t> codes;
    ipc::TMessageChannel channel;
    bool Open() {
        return CreateMainExeChannel(channel, [this](const uint8_t* data, size_t size, ipc::Bytes&) {
            const ipc::Message m = ipc::DecodeMessage(data, size);
            std::lock_guard<std::mutex> g(lock);
            codes.push_back(m.code);
        });
    }
    size_t CountOf(uint32_t code) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
    }
};

// One run of a guard program with its own debug-line file and data folder.
class GuardRun {
public:
    GuardRun(const std::wstring& exe, const std::wstring& args, const std::wstring& log, const std::wstring& docs,
             const std::wstring& argRecord = L"") {
        std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", log.c_str());
        ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs.c_str());
        if (!argRecord.empty()) ::SetEnvironmentVariableW(L"PV_ARGRECORD", argRecord.c_str());
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ::CloseHandle(pi.hThread);
            process_.reset(pi.hProcess);
            pid_ = pi.dwProcessId;
        }
        for (const wchar_t* v : {L"PV_DEBUGLOG", L"PV_PUBLIC_DOCUMENTS", L"PV_ARGRECORD"}) ::SetEnvironmentVariableW(v, nullptr);
    }
    ~GuardRun() {
        if (process_ && !Exited(0)) {
            TellGuardToQuit();
            if (!Exited(5000)) ::TerminateProcess(process_.get(), 9);
        }
    }
    bool Started() const { return static_cast<bool>(process_); }
    bool Exited(DWORD ms) const { return ::WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0; }
    // The guard's hidden window, which takes the tray menu's commands.
    HWND Window() const {
        for (HWND h = ::FindWindowExW(nullptr, nullptr, L"TForm_PV9Guard", nullptr); h;
             h = ::FindWindowExW(nullptr, h, L"TForm_PV9Guard", nullptr)) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(h, &pid);
            if (pid == pid_) return h;
        }
        return nullptr;
    }

private:
    pv::UniqueHandle process_;
    DWORD pid_ = 0;
};

std::wstring ShippedFolder() { return pvtest::ExeFolder() + L"\\..\\Purvane"; }

TEST(Guard, AnswersWhileMonitoringReportsItsStateAndEndsOn995) {
    ASSERT_EQ(QueryGuardActive(), 0) << "no guard before the test";
    FakeMainProgram main;
    ASSERT_TRUE(main.Open());
    pvtest::ScratchDir dir(L"guard");
    const std::wstring log = dir / L"debug.txt";
    GuardRun guard(ShippedFolder() + L"\\PV9Guard.exe", L"", log, dir.path());
    ASSERT_TRUE(guard.Started());
    ASSERT_TRUE(WaitUntil([] { return QueryGuardActive() == 1; }, 20000)) << ToUtf8(pvtest::ReadUtf8File(log));
    EXPECT_TRUE(WaitUntil([&] { return main.CountOf(ipc::ID_GUARD_REPORT_ONOFF_TOMAINEXE) == 1; }, 3000))
        << "the start is a change of state";

    // A code the guard does not know changes nothing.
    EXPECT_TRUE(ipc::SendChannelMessage(GuardChannel(), ipc::EncodeCodeOnly(4711), nullptr, 0, 1000, false));
    EXPECT_EQ(QueryGuardActive(), 1);

    // The automatic start finds a guard running and ends at once; the first one stays.
    {
        GuardRun second(ShippedFolder() + L"\\PV9Guard.exe", L"-TRAY", dir / L"second.txt", dir.path());
        ASSERT_TRUE(second.Started());
        EXPECT_TRUE(second.Exited(10000));
    }
    EXPECT_FALSE(guard.Exited(0));
    EXPECT_EQ(QueryGuardActive(), 1);

    // The tray menu's monitoring entry: off, then on again; each change is reported.
    HWND window = guard.Window();
    ASSERT_NE(window, nullptr);
    ::PostMessageW(window, WM_COMMAND, 101, 0);
    EXPECT_TRUE(WaitUntil([] { return QueryGuardActive() == 0; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return main.CountOf(ipc::ID_GUARD_REPORT_ONOFF_TOMAINEXE) == 2; }, 3000));
    ::PostMessageW(window, WM_COMMAND, 101, 0);
    EXPECT_TRUE(WaitUntil([] { return QueryGuardActive() == 1; }, 3000));
    EXPECT_TRUE(WaitUntil([&] { return main.CountOf(ipc::ID_GUARD_REPORT_ONOFF_TOMAINEXE) == 3; }, 3000));

    // The tray icon's menu, as a right click on the icon opens it (its texts are in the
    // screenshot: read from another process, a menu's items gave nothing under Wine).
    ::PostMessageW(window, WM_APP + 1, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    WaitUntil([&] { return (menu = pvdriver::FindTopWindow(L"#32768", 0, 0)) != nullptr && ::IsWindowVisible(menu); }, 5000);
    ASSERT_NE(menu, nullptr) << "no menu";
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    pvdriver::Screenshot(menu, L"C:\\pvscreens\\guard_tray_menu.png");
    ::PostMessageW(window, WM_CANCELMODE, 0, 0);
    ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindowVisible(menu); }, 3000));

    // 995 ends it, and it says so.
    const auto t = std::chrono::steady_clock::now();
    auto since = [&t] {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
    };
    EXPECT_TRUE(TellGuardToQuit());
    const long long delivered = since();
    EXPECT_TRUE(WaitUntil([] { return QueryGuardActive() == 0; }, 5000, 5));
    const long long off = since();
    EXPECT_TRUE(guard.Exited(5000));
    std::printf("995 delivered after %lld ms, the guard off after %lld ms, its process ended after %lld ms\n", delivered,
                off, since());
    EXPECT_EQ(QueryGuardActive(), 0);
    EXPECT_TRUE(WaitUntil([&] { return main.CountOf(ipc::ID_GUARD_REPORT_ONOFF_TOMAINEXE) == 4; }, 3000));
    const std::wstring lines = pvtest::ReadUtf8File(log);
    EXPECT_NE(lines.find(L"PV9Guard: asked to end (995)"), std::wstring::npos) << ToUtf8(lines);
}

TEST(Guard, StartedByHandTakesOverFromARunningGuard) {
    pvtest::ScratchDir dir(L"guard");
    GuardRun first(ShippedFolder() + L"\\PV9Guard.exe", L"-TRAY", dir / L"first.txt", dir.path());
    ASSERT_TRUE(WaitUntil([] { return QueryGuardActive() == 1; }, 20000));
    GuardRun second(ShippedFolder() + L"\\PV9Guard.exe", L"", dir / L"second.txt", dir.path());
    EXPECT_TRUE(first.Exited(10000)) << "the running guard makes way";
    EXPECT_TRUE(WaitUntil([] { return QueryGuardActive() == 1; }, 20000));
    EXPECT_FALSE(second.Exited(0));
}

// The guard sees a new uninstall entry (994 to the main program) and, when the entry is gone
// and stays gone, starts the main program's leftover search with the program's name, folder and
// protocol. A stand-in PVFREE.exe beside a copy of the guard records how it was started.
TEST(Guard, ReportsNewInstallationsAndStartsTheLeftoverSearchForARemovedProgram) {
    FakeMainProgram main;
    ASSERT_TRUE(main.Open());
    pvtest::ScratchDir prog(L"guardprog"), docs(L"guarddocs");
    ASSERT_TRUE(::CopyFileW((ShippedFolder() + L"\\PV9Guard.exe").c_str(), (prog / L"PV9Guard.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((pvtest::ExeFolder() + L"\\arg_recorder.exe").c_str(), (prog / L"PVFREE.exe").c_str(), FALSE));
    // The data folder as the programs find it, with the shortest check interval.
    const std::wstring data = docs / L"Korvath\\Korvath Purvane";
    GuardOptions options = DefaultGuardOptions();
    options.monitorInterval = 5;
    ASSERT_TRUE(docs.MakeDir(L"Korvath\\Korvath Purvane\\logs"));
    ASSERT_TRUE(SaveGuardOptions(GuardOptionsPath(data), options));

    const std::wstring id = pvtest::UniqueName(L"PvGuardTest");
    const std::wstring name = L"Pv Guard \"Test\" " + id;
    pvtest::ScratchDir installed(L"guard app");  // a folder with a blank, ending in a backslash below
    const std::wstring location = installed.path() + L"\\";
    const std::wstring key = kUninstall + L"\\" + id;
    // Its install protocol names the entry's key.
    const std::wstring protocol = data + L"\\logs\\" + id + L".txt";
    ASSERT_TRUE(docs.WriteFile(L"Korvath\\Korvath Purvane\\logs\\" + id + L".txt",
                               "[Info]\r\nProtocolversion=103\r\n\r\n[UninstallFullKeys]\r\nHKEY_CURRENT_USER\\" +
                                   ToUtf8(key) + "\r\n\r\n"));

    const std::wstring log = docs / L"debug.txt", record = docs / L"args.txt";
    GuardRun guard(prog / L"PV9Guard.exe", L"-TRAY", log, docs.path(), record);
    ASSERT_TRUE(WaitUntil([] { return QueryGuardActive() == 1; }, 20000)) << ToUtf8(pvtest::ReadUtf8File(log));
    ASSERT_TRUE(WaitUntil([&] { return pvtest::ReadUtf8File(log).find(L"checks every 5 s") != std::wstring::npos; }, 5000))
        << ToUtf8(pvtest::ReadUtf8File(log));

    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"DisplayName", name));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"InstallLocation", location));
    EXPECT_TRUE(WaitUntil([&] { return main.CountOf(ipc::ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE) == 1; }, 15000))
        << ToUtf8(pvtest::ReadUtf8File(log));

    ASSERT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, key));
    const auto removed = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return pvtest::FileThere(record); }, 20000)) << ToUtf8(pvtest::ReadUtf8File(log));
    std::printf("leftover search started %lld ms after the entry went (checks every 5 s)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - removed).count()));
    ::Sleep(200);
    const std::wstring line = pvtest::ReadUtf8File(record);
    const auto args = SplitCommandLine(line.substr(0, line.find(L"\r\n")));
    ASSERT_EQ(args.size(), 5u) << ToUtf8(line);
    EXPECT_EQ(args[1], L"-DEEPSCAN");
    EXPECT_EQ(args[2], name);
    EXPECT_EQ(args[3], location);
    EXPECT_TRUE(EqualsI(args[4], protocol)) << ToUtf8(args[4]);
    EXPECT_EQ(Count(line, L"\r\n"), 1u) << "one search";
    EXPECT_EQ(main.CountOf(ipc::ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE), 1u) << "a removal is no installation";
}

// The main program's channel: 993 with no guard removes the automatic start, 994 refreshes the
// start page, unknown codes are written down and dropped, a second main program hears nothing,
// and the start page's switch turns a real guard on and off.
TEST(MainChannel, GuardReportsNewInstallationsAndTheStartPageSwitch) {
    ASSERT_EQ(QueryGuardActive(), 0) << "no guard before the test";
    ProgramRun run({});
    HWND window = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    EXPECT_EQ(run.Log().find(L"channel not created"), std::wstring::npos) << ToUtf8(run.Log());

    // 993 while no guard runs: the automatic start goes.
    DetectEnvironment();
    ASSERT_TRUE(RegisterGuardAutostart(L"C:\\Nowhere"));
    const auto t = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReportGuardOnOff());
    EXPECT_TRUE(WaitUntil([] { return !GuardAutostartRegistered(); }, 1500, 10));
    std::printf("automatic start removed %lld ms after 993\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count()));
    EXPECT_TRUE(run.WaitForLine(L"PV8Main : ID_GUARD_REPORT_ONOFF_TOMAINEXE", 2000));

    // An unknown code is heard and dropped.
    const size_t heard = Count(run.Log(), L"PV8Main : HandleAllIPC\r\n");
    EXPECT_TRUE(ipc::SendChannelMessage(MainExeChannel(), ipc::EncodeCodeOnly(4711), nullptr, 0, 1000, false));
    EXPECT_TRUE(WaitUntil([&] { return Count(run.Log(), L"PV8Main : HandleAllIPC\r\n") == heard + 1; }, 2000));

    // The start page.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(window, L"Label_BreadNavi_Big1", 5000)));
    HWND status = pvdriver::FindControl(window, L"HTMLabel_GuardStatus", 10000);
    HWND image = pvdriver::FindControl(window, L"Image_GuardStatus", 10000);
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), L"Startpage: ") >= 1; }, 20000));
    EXPECT_TRUE(WaitUntil([&] { return pvdriver::ReadText(image) == L"off"; }, 5000)) << ToUtf8(pvdriver::ReadText(image));

    // 994 reads the page's figures again, once, even with a second main program running.
    ProgramRun second({});
    ASSERT_NE(second.WaitForWindow(L"TForm_HX7"), nullptr);
    ASSERT_TRUE(second.WaitForLine(L"(Uninstallmodul) Read "));
    EXPECT_NE(second.Log().find(L"channel not created"), std::wstring::npos) << "the name belongs to the first";
    const size_t reads = Count(run.Log(), L"Startpage: ");
    ASSERT_TRUE(ReportNewInstallation());
    EXPECT_TRUE(WaitUntil([&] { return Count(run.Log(), L"Startpage: ") == reads + 1; }, 5000));
    ::Sleep(500);
    EXPECT_EQ(Count(run.Log(), L"PV8Main : HandleAllIPC -> ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE"), 1u);
    EXPECT_EQ(Count(second.Log(), L"PV8Main : HandleAllIPC"), 0u);
    ::PostMessageW(second.WaitForWindow(L"TForm_HX7"), WM_CLOSE, 0, 0);
    EXPECT_TRUE(second.Exited(20000));

    // The switch: on starts the shipped guard and registers its automatic start.
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    ASSERT_TRUE(pvdriver::Click(status));
    EXPECT_TRUE(run.WaitForLine(L"Startpage: guard is on", 15000)) << ToUtf8(run.Log());
    EXPECT_EQ(pvdriver::ReadText(image), L"on");
    EXPECT_EQ(QueryGuardActive(), 1);
    {
        RegistryViewScope view(Is64BitWindows);
        const std::wstring command = RegReadString(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue);
        EXPECT_TRUE(EndsWithI(command, L"\\Purvane\\PV9Guard.exe\" -TRAY")) << ToUtf8(command);
        const auto args = SplitCommandLine(command);
        ASSERT_EQ(args.size(), 2u);
        EXPECT_TRUE(pvtest::FileThere(args[0]));
    }
    ::Sleep(300);
    pvdriver::Screenshot(window, L"C:\\pvscreens\\startpage_guard_on.png");
    // Its start reached the main program as 993, which left the automatic start alone.
    EXPECT_TRUE(run.WaitForLine(L"PV8Main : ID_GUARD_REPORT_ONOFF_TOMAINEXE", 3000));
    EXPECT_TRUE(GuardAutostartRegistered());

    // Off: the guard ends and the automatic start goes.
    const size_t offBefore = Count(run.Log(), L"Startpage: guard is off");
    ASSERT_TRUE(pvdriver::Click(status));
    EXPECT_TRUE(WaitUntil([&] { return Count(run.Log(), L"Startpage: guard is off") == offBefore + 1; }, 15000));
    EXPECT_EQ(pvdriver::ReadText(image), L"off");
    EXPECT_TRUE(WaitUntil([] { return ::FindWindowW(L"TForm_PV9Guard", nullptr) == nullptr; }, 5000)) << "the guard ended";
    EXPECT_EQ(QueryGuardActive(), 0);
    EXPECT_FALSE(GuardAutostartRegistered());
    ::Sleep(300);
    pvdriver::Screenshot(window, L"C:\\pvscreens\\startpage_guard_off.png");

    // The automatic-start box: registered when absent, removed when present.
    HWND box = pvdriver::FindControl(window, L"CheckBox_GuardAutostart", 3000);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(pvdriver::Click(box));
    EXPECT_TRUE(WaitUntil([] { return GuardAutostartRegistered(); }, 3000));
    ASSERT_TRUE(pvdriver::Click(box));
    EXPECT_TRUE(WaitUntil([] { return !GuardAutostartRegistered(); }, 3000));

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

}  // namespace

// 994 while the Programs page is shown: the list is read again and the new program is in it,
// shown as logged through the protocol the logger wrote.
TEST(MainChannel, NewInstallationShowsInTheProgramsList) {
    ProgramRun run({});
    HWND window = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(window, L"Label_BreadNavi_Big2", 5000)));
    ASSERT_TRUE(WaitUntil([&] { return Count(run.Log(), L"(Uninstallmodul) Read ") >= 1; }, 30000));
    HWND tree = pvdriver::FindControl(window, L"VirtualTree_Programs", 10000);
    ASSERT_NE(tree, nullptr);
    const std::wstring id = pvtest::UniqueName(L"new");
    const std::wstring name = L"Pv New Install " + id;
    const std::wstring entry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PvNewInstall_" + id;
    struct Cleanup {
        std::wstring key;
        ~Cleanup() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    } cleanup{entry};
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, entry, L"DisplayName", name));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, entry, L"UninstallString", L"C:\\Nowhere\\unins.exe"));
    // The logger's protocol of it, in the program's log folder.
    const std::wstring logs = run.DataRoot() + L"\\Korvath\\Korvath Purvane\\logs";
    const std::wstring protocol = logs + L"\\PVNEWINSTALL_" + Upper(id) + L".txt";
    ASSERT_TRUE(WriteAnsiLines(protocol, {L"[Info]", L"Protocolversion = 103", L"Install took ms = 900", L"FileCount = 1",
                                          L"FileCount_RenameOnReboot = 0", L"TotalBytes = 7", L"RegistryValues = 2", L"",
                                          L"[DisplayNames]", name, L"", L"[UninstallFullKeys]", Upper(L"MACHINE\\" + entry), L"",
                                          L"[Files_Added]", L"C:\\Nowhere\\app.exe", L""}));
    ASSERT_TRUE(WriteAnsiLines(logs + L"\\PVNEWINSTALL_" + Upper(id) + L".reg", {L"Windows Registry Editor Version 5.00"}));
    HWND filter = pvdriver::FindControl(window, L"CurvyEdit_Filter", 5000);
    ::SendMessageW(filter, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(id.c_str()));
    ::Sleep(300);
    EXPECT_TRUE(pvdriver::ReadRows(tree).empty()) << "not listed before the report";
    const size_t reads = Count(run.Log(), L"(Uninstallmodul) Read ");
    ASSERT_TRUE(ReportNewInstallation());
    EXPECT_TRUE(run.WaitForLine(L"PV8Main : a new installation was logged; the Programs list is read again", 5000));
    EXPECT_TRUE(WaitUntil([&] { return Count(run.Log(), L"(Uninstallmodul) Read ") > reads; }, 30000));
    std::wstring row;
    std::vector<std::wstring> rows;
    const bool listed = WaitUntil([&] {
        rows = pvdriver::ReadRows(tree);
        for (const std::wstring& r : rows)
            if (r.find(name) != std::wstring::npos) row = r;
        return !row.empty();
    }, 20000);
    if (!listed) {
        // What the list and the program said, for a failure seen only in whole-suite runs.
        const std::wstring log = run.Log();
        ADD_FAILURE() << "the new program is not listed; " << rows.size() << " rows, filter \"" << ToUtf8(id)
                      << "\"; the program's last lines:\n" << ToUtf8(log.substr(log.size() > 3000 ? log.size() - 3000 : 0));
    }
    // Its status cell: logged (in the language the program chose).
    EXPECT_TRUE(row.find(L"\tProtokolliert") != std::wstring::npos || row.find(L"\tLogged") != std::wstring::npos) << ToUtf8(row);
}
