// The logger under Wine with the driver stand-ins: a cooperative fake setup's changes become an
// install protocol and an undo file; without the driver nothing is started; an end of session
// leaves the restart entry, whose run writes the protocol.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/environment.h"
#include "foundation/guard_options.h"
#include "foundation/textfile.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "monitoring/reg_file_parse.h"
#include "monitoring/tests/logged_install.h"

using namespace pvtest;

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

bool Has(const std::vector<std::wstring>& v, const std::wstring& s) {
    return std::any_of(v.begin(), v.end(), [&](const std::wstring& x) { return pv::EqualsI(x, s); });
}
size_t CountContaining(const std::vector<std::wstring>& v, const std::wstring& part) {
    return std::count_if(v.begin(), v.end(), [&](const std::wstring& x) { return pv::ContainsI(x, part); });
}

struct ProtocolFiles {
    std::wstring base;
    ~ProtocolFiles() {
        ::DeleteFileW((base + L".txt").c_str());
        ::DeleteFileW((base + L".reg").c_str());
    }
};

struct EntryCleanup {
    std::wstring key;
    ~EntryCleanup() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
};

// The whole road of one logged installation: a value changed three times, a key and an
// uninstall entry created, files written by the setup, by its child and by a never-attached
// child, and a file that existed before the setup changed it.
TEST(Logger, FakeSetupGivesProtocolWhoseUndoFileRestoresTheRegistry) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    ScratchKey key(HKEY_LOCAL_MACHINE, L"PvLogged");
    const std::wstring id = UniqueName(L"app");
    const std::wstring entry = kUninstall + L"\\PvLoggedApp_" + id;
    EntryCleanup entryCleanup{entry};
    {
        pv::RegistryViewScope v(true);
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"Version", L"original"));
        ASSERT_TRUE(pv::RegWriteValue(HKEY_LOCAL_MACHINE, key.path(), L"Binary", "\x01\x00\x02", 3, REG_BINARY));
    }
    const std::wstring app = li.Dir() / L"App";
    const std::wstring shared = li.Dir() / L"shared.ini";
    ASSERT_TRUE(li.Dir().WriteFile(L"shared.ini", "[old]\r\n"));
    const std::wstring child = li.WriteScript(L"child.script", {L"WRITE\t" + app + L"\\child.dll\tchild"});
    const std::wstring browser = li.WriteScript(L"browser.script", {L"WRITE\t" + app + L"\\browser.txt\tbrowser"});
    const std::wstring hk = L"HKLM\\" + key.path();
    const std::wstring setup = li.MakeSetup(L"pvsetup", {
        L"SETVAL\t" + hk + L"\tVersion\tSZ\tone",
        L"SETVAL\t" + hk + L"\tVersion\tSZ\ttwo",
        L"SETVAL\t" + hk + L"\tVersion\tSZ\tthree",
        L"SETVAL\t" + hk + L"\tBinary\tMULTI_SZ\ta|b\"c\\d",
        L"SETVAL\t" + hk + L"\\NewKey\\Deeper\tData\tDWORD\t7",
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Logged App " + id,
        L"SETVAL\tHKLM\\" + entry + L"\tUninstallString\tEXPAND_SZ\t%SystemRoot%\\unins.exe",
        L"WRITE\t" + app + L"\\app.exe\tprogram",
        L"WRITE\t" + app + L"\\readme.txt\treadme",
        L"WRITE\t" + shared + L"\tnew=1",
        L"CHILD\thelper.exe\t" + child,
        L"CHILD\tnotepad.exe\t" + browser,
    });
    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.Install(setup, 90000, &hints, L"logger_result_hint")) << pv::ToUtf8(li.LoggerDebug());

    // The driver's side: the commands and their sizes, every held change answered after its record.
    EXPECT_EQ(li.SimLines(L"CMD 2 size=12").size(), 1u);
    EXPECT_EQ(li.SimLines(L"CMD 7 size=38 PVFREELog.exe").size(), 1u);
    EXPECT_GE(li.SimLines(L"CMD 3 size=12").size(), 1u);
    EXPECT_TRUE(li.SimLines(L"BAD-").empty()) << pv::ToUtf8(li.SimLog());
    EXPECT_EQ(CountContaining(li.SimLines(L"SETVAL"), L"UNDO-MISSING"), 0u) << pv::ToUtf8(li.SimLog());
    EXPECT_EQ(CountContaining(li.SimLines(L"SETVAL"), L"UNDO-OK"), 7u) << pv::ToUtf8(li.SimLog());
    // The setup, its child and the never-attached child.
    const auto processes = li.SimLines(L"PROCESS");
    ASSERT_EQ(processes.size(), 3u) << pv::ToUtf8(li.SimLog());
    EXPECT_EQ(CountContaining(processes, L"watch=1"), 2u);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_TRUE(pv::ContainsI(hints[0], L"Pv Logged App " + id)) << pv::ToUtf8(hints[0]);

    const std::wstring base = pv::LogsFolder + L"\\PVLOGGEDAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_TRUE(p.IsCurrent());
    const auto added = p.Section(L"Files_Added");
    EXPECT_EQ(added.size(), 3u);
    EXPECT_TRUE(Has(added, app + L"\\app.exe"));
    EXPECT_TRUE(Has(added, app + L"\\readme.txt"));
    EXPECT_TRUE(Has(added, app + L"\\child.dll")) << "a child's files are listed";
    EXPECT_FALSE(Has(added, app + L"\\browser.txt")) << "a never-attached child's are not";
    EXPECT_FALSE(Has(added, shared));
    EXPECT_EQ(p.Section(L"Files_Changed"), std::vector<std::wstring>{shared});
    std::wstring v;
    ASSERT_TRUE(p.Value(L"Info", L"FileCount", v));
    EXPECT_EQ(v, L"3");
    ASSERT_TRUE(p.Value(L"Info", L"FileCount_Changed", v));
    EXPECT_EQ(v, L"1");
    ASSERT_TRUE(p.Value(L"Info", L"RegistryValues", v));
    EXPECT_EQ(v, L"5");  // Version, Binary, Data, DisplayName, UninstallString
    const auto registry = p.Section(L"Registry");
    EXPECT_TRUE(Has(registry, L"MACHINE\\" + key.path() + L"\\\\*VAL*\\\\Version"));
    EXPECT_TRUE(Has(registry, L"MACHINE\\" + key.path() + L"\\NewKey\\Deeper\\\\*VAL*\\\\Data"));
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"Pv Logged App " + id});
    EXPECT_EQ(p.Section(L"UninstallFullKeys"), std::vector<std::wstring>{pv::Upper(L"MACHINE\\" + entry)});
    EXPECT_TRUE(p.Section(L"Services").empty());
    // The raw logs of the evaluated root are gone.
    const auto pid = processes[0].substr(8, processes[0].find(L' ', 8) - 8);
    EXPECT_FALSE(FolderThere(pv::RawLogsFolder + L"\\" + pid));

    // The undo file: UTF-16LE with its mark, and read as a registry file without a problem.
    const std::string bytes = ReadBytes(base + L".reg");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const auto parsed = pv::regfile::ParseBytes(bytes, nullptr, nullptr);
    EXPECT_EQ(parsed.format, pv::regfile::Format::Regedit5);
    EXPECT_TRUE(parsed.problems.empty());
    // Importing it restores the state before the setup.
    ASSERT_EQ(pvtest::Run(L"reg import \"" + base + L".reg\""), 0);
    pv::RegistryViewScope view(true);
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, key.path(), L"Version"), L"original");
    std::vector<uint8_t> data;
    DWORD type = 0;
    ASSERT_TRUE(pv::RegReadRaw(HKEY_LOCAL_MACHINE, key.path(), L"Binary", data, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 0, 2}));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key.path() + L"\\NewKey"));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry));
}

// A service that the setup registers and starts runs under the service manager, not under the
// setup; it is watched all the same and its files are in the setup's protocol.
TEST(Logger, ServiceStartedBySetupIsWatched) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"svc");
    const std::wstring service = L"PvLoggedSvc" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring entry = kUninstall + L"\\PvServiceApp_" + id;
    struct Cleanup {
        std::wstring entry, service;
        ~Cleanup() {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str());
            pvtest::Run(L"sc delete " + service);
        }
    } cleanup{entry, service};
    const std::wstring file = li.Dir() / L"App\\service.dat";
    const std::wstring script = li.WriteScript(L"service.script", {L"WRITE\t" + file + L"\tservice"});
    const std::wstring setup = li.MakeSetup(L"svcsetup", {
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Service App",
        L"SERVICE\t" + service + L"\t" + script,
    });
    ASSERT_TRUE(li.Install(setup, 90000)) << pv::ToUtf8(li.SimLog());
    const auto processes = li.SimLines(L"PROCESS");
    ASSERT_EQ(processes.size(), 2u) << pv::ToUtf8(li.SimLog());
    const std::wstring servicePid = processes[1].substr(8, processes[1].find(L' ', 8) - 8);
    // Attached by command to the root's folder.
    EXPECT_EQ(CountContaining(li.SimLines(L"CMD 4 size=544 " + servicePid + L" "), L"\\log.txt"), 1u) << pv::ToUtf8(li.SimLog());
    const std::wstring base = pv::LogsFolder + L"\\PVSERVICEAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_TRUE(Has(p.Section(L"Files_Added"), file));
}

// A setup that already runs is watched by its process id ("-PID"): from then on its changes are
// recorded and its protocol is written when it ends.
TEST(Logger, RunningSetupIsWatchedByItsProcessId) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"pid");
    const std::wstring entry = kUninstall + L"\\PvPidApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring file = li.Dir() / L"App\\bypid.exe";
    const std::wstring setup = li.MakeSetup(L"pidsetup", {
        L"SLEEP\t4000",
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Pid App",
        L"WRITE\t" + file + L"\tx",
    });
    ASSERT_TRUE(li.StartSimulator());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + setup + L"\"";
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    pv::UniqueHandle process(pi.hProcess);
    ASSERT_TRUE(li.StartLogger(L"-PID " + std::to_wstring(pi.dwProcessId)));
    ASSERT_TRUE(li.WaitForLogger(60000)) << pv::ToUtf8(li.SimLog());
    li.StopSimulator();
    EXPECT_EQ(li.SimLines(L"CMD 4 size=544 " + std::to_wstring(pi.dwProcessId) + L" 0 " + std::to_wstring(pi.dwProcessId)).size(), 1u)
        << pv::ToUtf8(li.SimLog());
    const std::wstring base = pv::LogsFolder + L"\\PVPIDAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_TRUE(Has(p.Section(L"Files_Added"), file));
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"Pv Pid App"});
}

// The live window's button declares the installation finished while the setup still runs: the
// root is evaluated at once and the logger ends.
TEST(Logger, FinishedButtonEvaluatesWhileTheSetupStillRuns) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"fin");
    const std::wstring entry = kUninstall + L"\\PvFinishApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring file = li.Dir() / L"App\\finish.exe";
    const std::wstring setup = li.MakeSetup(L"finsetup", {
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Finish App",
        L"WRITE\t" + file + L"\tx",
        L"SLEEP\t60000",
    });
    ASSERT_TRUE(li.StartSimulator());
    ASSERT_TRUE(li.StartLogger(L"\"" + setup + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return FileThere(file); }, 30000));
    const int64_t protocolsBefore = pv::RegReadInt64(HKEY_CURRENT_USER, pv::StatsKey, L"ProtocolsCreated");
    HWND live = pvdriver::FindTopWindow(L"TForm_PV5_Wait", li.LoggerPid(), 10000);
    ASSERT_NE(live, nullptr);
    // At the top, centred on a screen at least 1024 pixels wide; the setup's file name shows and
    // the figures stay hidden.
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
    RECT rc{};
    ::GetWindowRect(live, &rc);
    EXPECT_EQ(rc.top, 8);
    EXPECT_EQ(rc.left, screenW >= 1024 ? (screenW - (rc.right - rc.left)) / 2 : 0);
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(live, L"Label_Header2", 3000)), L"finsetup.exe");
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(live, L"Label_Time", 3000)));
    EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(live, L"Image_Monitoring", 3000)).find(L"monitoring.gif"),
              std::wstring::npos);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    pvdriver::Screenshot(live, L"C:\\pvscreens\\logger_live.png");
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(live, L"BrioButton_Finished", 3000)));
    // The result slides in at the bottom right, above the task bar's margin, with its counts.
    HWND result = pvdriver::FindTopWindow(L"TForm_PV5Hint", li.LoggerPid(), 30000);
    ASSERT_NE(result, nullptr);
    ::Sleep(400);  // the slide
    ::GetWindowRect(result, &rc);
    EXPECT_EQ(rc.right, screenW);
    EXPECT_EQ(rc.bottom, screenH - 40);
    const std::wstring resultText = pvdriver::ReadText(pvdriver::FindControl(result, L"HTMLabel_Hint", 3000));
    EXPECT_NE(resultText.find(L"Pv Finish App"), std::wstring::npos) << pv::ToUtf8(resultText);
    EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(result, L"Image_Status", 3000)).find(L"monitoring_success.gif "),
              std::wstring::npos);
    pvdriver::Screenshot(result, L"C:\\pvscreens\\logger_result_window.png");
    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.WaitForLogger(30000, &hints));
    EXPECT_EQ(pv::RegReadInt64(HKEY_CURRENT_USER, pv::StatsKey, L"ProtocolsCreated"), protocolsBefore + 1);
    const auto processes = li.SimLines(L"PROCESS");
    ASSERT_EQ(processes.size(), 1u);
    pv::UniqueHandle setupProcess(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                                std::wcstoul(processes[0].c_str() + 8, nullptr, 10)));
    ASSERT_TRUE(setupProcess) << "the setup still runs";
    ::TerminateProcess(setupProcess.get(), 1);
    li.StopSimulator();
    const std::wstring base = pv::LogsFolder + L"\\PVFINISHAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_TRUE(Has(p.Section(L"Files_Added"), file));
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_TRUE(pv::ContainsI(hints[0], L"Pv Finish App"));
}

// A second logger hands its setup to the running one and ends; a logger watching a setup it
// started by name refuses the second setup and says so. A path that is no existing .exe or
// .msi is not handed over at all.
TEST(Logger, SecondLoggerHandsItsSetupOverAndTheWatchingOneRefusesIt) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring first = li.MakeSetup(L"first_setup", {L"SLEEP\t6000"});
    const std::wstring second = li.MakeSetup(L"second_setup", {L"WRITE\t" + li.Dir() / L"second.txt" + L"\tx"});
    ASSERT_TRUE(li.StartSimulator());
    ASSERT_TRUE(li.StartLogger(L"\"" + first + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return !li.SimLines(L"PROCESS").empty(); }, 20000)) << pv::ToUtf8(li.SimLog());
    for (const std::wstring& handed : {li.Dir() / L"missing.exe", li.Dir() / L"second_setup.script", second}) {
        std::wstring cmd = L"\"" + LoggedInstall::StandinFolder() + L"\\PVFREELog.exe\" \"" + handed + L"\"";
        EXPECT_EQ(pvtest::Run(cmd, 20000), 0) << "the second logger ends at once";
    }
    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.WaitForLogger(60000, &hints));
    li.StopSimulator();
    EXPECT_FALSE(FileThere(li.Dir() / L"second.txt")) << "the second setup was started";
    ASSERT_EQ(hints.size(), 2u);  // the refusal, then the result
    EXPECT_TRUE(pv::ContainsI(hints[0], L"second_setup.exe")) << pv::ToUtf8(hints[0]);
    EXPECT_FALSE(pv::ContainsI(hints[0], L"missing.exe"));
}

// The same program installed twice: the second protocol keeps the first one's files and undo
// records, so its undo file still leads back to the state before the first installation.
TEST(Logger, SecondInstallOfTheSameProgramMergesWithTheFirstProtocol) {
    ASSERT_TRUE(LoggedInstall::Folders());
    ScratchKey key(HKEY_LOCAL_MACHINE, L"PvTwice");
    const std::wstring id = UniqueName(L"twice");
    const std::wstring entry = kUninstall + L"\\PvTwiceApp_" + id;
    EntryCleanup entryCleanup{entry};
    {
        pv::RegistryViewScope v(true);
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"Version", L"original"));
    }
    const std::wstring base = pv::LogsFolder + L"\\PVTWICEAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    std::vector<std::wstring> written;
    for (const wchar_t* version : {L"one", L"two"}) {
        LoggedInstall li;
        const std::wstring file = li.Dir() / (std::wstring(version) + L".dll");
        written.push_back(file);
        const std::wstring setup = li.MakeSetup(L"twice", {
            L"SETVAL\tHKLM\\" + key.path() + L"\tVersion\tSZ\t" + version,
            L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Twice App",
            L"WRITE\t" + file + L"\tx",
        });
        ASSERT_TRUE(li.Install(setup));
    }
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt"));
    const auto added = p.Section(L"Files_Added");
    // The first install's scratch folder is gone by now: its line comes from the older protocol.
    EXPECT_TRUE(Has(added, written[0])) << "the first protocol's files are kept";
    EXPECT_TRUE(Has(added, written[1]));
    ASSERT_EQ(pvtest::Run(L"reg import \"" + base + L".reg\""), 0);
    pv::RegistryViewScope view(true);
    EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, key.path(), L"Version"), L"original");
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry));
}

// The live window's Abort while a setup is watched: the driver session ends, nothing is
// evaluated, no protocol is written, the raw logs of the setup are removed and the logger ends
// without a result; the setup itself runs on.
TEST(Logger, AbortEndsWithoutProtocolAndRemovesTheRawLogs) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"abort");
    const std::wstring entry = kUninstall + L"\\PvAbortApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring file = li.Dir() / L"App\\abort.exe";
    const std::wstring late = li.Dir() / L"App\\late.exe";
    const std::wstring setup = li.MakeSetup(L"abortsetup", {
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Abort App",
        L"WRITE\t" + file + L"\tx",
        L"SLEEP\t8000",
        L"WRITE\t" + late + L"\tx",
        L"SLEEP\t60000",
    });
    ASSERT_TRUE(li.StartSimulator());
    ASSERT_TRUE(li.StartLogger(L"\"" + setup + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return FileThere(file); }, 30000)) << pv::ToUtf8(li.SimLog());
    const auto processes = li.SimLines(L"PROCESS");
    ASSERT_EQ(processes.size(), 1u) << pv::ToUtf8(li.SimLog());
    const DWORD setupPid = std::wcstoul(processes[0].c_str() + 8, nullptr, 10);
    pv::UniqueHandle setupProcess(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setupPid));
    struct End {
        HANDLE h;
        ~End() {
            if (h) ::TerminateProcess(h, 1);
        }
    } end{setupProcess.get()};
    const std::wstring raw = pv::RawLogsFolder + L"\\" + std::to_wstring(setupPid);
    ASSERT_TRUE(WaitUntil([&] { return FileThere(raw + L"\\undo.reg") && FileThere(raw + L"\\log.txt"); }, 10000));

    HWND live = pvdriver::FindTopWindow(L"TForm_PV5_Wait", li.LoggerPid(), 10000);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(live, L"Image_Close", 3000)));
    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.WaitForLogger(30000, &hints));
    EXPECT_TRUE(hints.empty()) << "an aborted logging shows no result";
    EXPECT_FALSE(FolderThere(raw)) << "the raw logs of an aborted logging are removed";
    const std::wstring base = pv::LogsFolder + L"\\PVABORTAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    EXPECT_FALSE(FileThere(base + L".txt"));
    EXPECT_FALSE(FileThere(base + L".reg"));
    EXPECT_GE(li.SimLines(L"CMD 3 size=12").size(), 1u) << pv::ToUtf8(li.SimLog());
    EXPECT_EQ(::WaitForSingleObject(setupProcess.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the setup runs on";
    // What the setup does afterwards is no longer logged.
    ASSERT_TRUE(WaitUntil([&] { return FileThere(late); }, 20000));
    EXPECT_FALSE(FolderThere(raw));
    li.StopSimulator();
}

// Two uninstall entries: a second setup started by the first with its own entry gets its own
// protocol, and the first one's protocol does not hold the second one's files or values; a
// setup that itself makes two entries gets one protocol, named after the first key in sorted
// order, with both display names.
TEST(Logger, TwoUninstallEntriesGiveTheProtocolsTheirProcessesMade) {
    ASSERT_TRUE(LoggedInstall::Folders());
    const std::wstring id = UniqueName(L"two");
    const std::wstring outer = kUninstall + L"\\PvOuterApp_" + id, inner = kUninstall + L"\\PvInnerApp_" + id;
    const std::wstring second = kUninstall + L"\\PvZweitApp_" + id;
    EntryCleanup c1{outer}, c2{inner}, c3{second};
    {
        LoggedInstall li;
        const std::wstring outerFile = li.Dir() / L"Outer\\outer.exe", innerFile = li.Dir() / L"Inner\\inner.exe";
        const std::wstring child = li.WriteScript(L"inner.script", {
            L"SETVAL\tHKLM\\" + inner + L"\tDisplayName\tSZ\tPv Inner App",
            L"WRITE\t" + innerFile + L"\tx",
        });
        const std::wstring setup = li.MakeSetup(L"outersetup", {
            L"SETVAL\tHKLM\\" + outer + L"\tDisplayName\tSZ\tPv Outer App",
            L"WRITE\t" + outerFile + L"\tx",
            L"CHILD\tinnersetup.exe\t" + child,
        });
        std::vector<std::wstring> hints;
        ASSERT_TRUE(li.Install(setup, 90000, &hints)) << pv::ToUtf8(li.SimLog());
        const std::wstring outerBase = pv::LogsFolder + L"\\PVOUTERAPP_" + pv::Upper(id);
        const std::wstring innerBase = pv::LogsFolder + L"\\PVINNERAPP_" + pv::Upper(id);
        ProtocolFiles f1{outerBase}, f2{innerBase};
        pv::ProtocolText po, pi;
        ASSERT_TRUE(po.Load(outerBase + L".txt")) << pv::ToUtf8(li.LoggerDebug());
        ASSERT_TRUE(pi.Load(innerBase + L".txt")) << pv::ToUtf8(li.LoggerDebug());
        EXPECT_EQ(po.Section(L"Files_Added"), std::vector<std::wstring>{outerFile});
        EXPECT_EQ(pi.Section(L"Files_Added"), std::vector<std::wstring>{innerFile});
        EXPECT_EQ(po.Section(L"DisplayNames"), std::vector<std::wstring>{L"Pv Outer App"});
        EXPECT_EQ(pi.Section(L"DisplayNames"), std::vector<std::wstring>{L"Pv Inner App"});
        EXPECT_EQ(po.Section(L"UninstallFullKeys"), std::vector<std::wstring>{pv::Upper(L"MACHINE\\" + outer)});
        EXPECT_EQ(pi.Section(L"UninstallFullKeys"), std::vector<std::wstring>{pv::Upper(L"MACHINE\\" + inner)});
        EXPECT_EQ(CountContaining(po.Section(L"Registry"), L"PvInnerApp_"), 0u);
        // Each undo file undoes its own program only.
        const std::string outerUndo = ReadBytes(outerBase + L".reg"), innerUndo = ReadBytes(innerBase + L".reg");
        const auto has = [](const std::string& utf16, const std::wstring& part) {
            const std::wstring text(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size() / 2);
            return pv::ContainsI(text, part);
        };
        EXPECT_TRUE(has(outerUndo, L"PvOuterApp_"));
        EXPECT_FALSE(has(outerUndo, L"PvInnerApp_"));
        EXPECT_TRUE(has(innerUndo, L"PvInnerApp_"));
        EXPECT_FALSE(has(innerUndo, L"PvOuterApp_"));
        ASSERT_EQ(hints.size(), 1u);
    }
    {
        LoggedInstall li;
        const std::wstring file = li.Dir() / L"Both\\both.exe";
        const std::wstring setup = li.MakeSetup(L"bothsetup", {
            L"SETVAL\tHKLM\\" + second + L"\tDisplayName\tSZ\tPv Zweit App",
            L"SETVAL\tHKLM\\" + outer + L"\tDisplayName\tSZ\tPv Outer App",
            L"WRITE\t" + file + L"\tx",
        });
        std::vector<std::wstring> hints;
        ASSERT_TRUE(li.Install(setup, 90000, &hints)) << pv::ToUtf8(li.SimLog());
        const std::wstring base = pv::LogsFolder + L"\\PVOUTERAPP_" + pv::Upper(id);
        ProtocolFiles f{base};
        EXPECT_FALSE(FileThere(pv::LogsFolder + L"\\PVZWEITAPP_" + pv::Upper(id) + L".txt"));
        pv::ProtocolText p;
        ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
        EXPECT_EQ(p.Section(L"DisplayNames"), (std::vector<std::wstring>{L"Pv Outer App", L"Pv Zweit App"}));
        EXPECT_EQ(p.Section(L"UninstallFullKeys"),
                  (std::vector<std::wstring>{pv::Upper(L"MACHINE\\" + outer), pv::Upper(L"MACHINE\\" + second)}));
        EXPECT_EQ(p.Section(L"Files_Added"), std::vector<std::wstring>{file});
        ASSERT_EQ(hints.size(), 1u);
        EXPECT_FALSE(pv::ContainsI(hints[0], L"Pv Outer App")) << "the hint for several entries names none";
    }
}

// The options file's list of names never attached replaces the built-in one.
TEST(Logger, OptionsFileNamesTheProcessesNeverAttached) {
    ASSERT_TRUE(LoggedInstall::Folders());
    const std::wstring path = pv::GuardOptionsPath(pv::DataFolder);
    struct Restore {
        std::wstring path;
        std::string old;
        bool existed;
        ~Restore() {
            if (existed)
                pv::WriteFileAtomic(path, old);
            else
                ::DeleteFileW(path.c_str());
        }
    } restore{path, ReadBytes(path), FileThere(path)};
    pv::GuardOptions options = pv::DefaultGuardOptions();
    options.removeFromLogs = {L"helper.exe"};
    ASSERT_TRUE(pv::SaveGuardOptions(path, options));
    LoggedInstall li;
    const std::wstring id = UniqueName(L"opt");
    const std::wstring entry = kUninstall + L"\\PvOptionsApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring helper = li.WriteScript(L"helper.script", {L"WRITE\t" + li.Dir() / L"helper.txt" + L"\tx"});
    const std::wstring notepad = li.WriteScript(L"notepad.script", {L"WRITE\t" + li.Dir() / L"notepad.txt" + L"\tx"});
    const std::wstring setup = li.MakeSetup(L"optsetup", {
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Options App",
        L"CHILD\thelper.exe\t" + helper,
        L"CHILD\tnotepad.exe\t" + notepad,
    });
    ASSERT_TRUE(li.Install(setup));
    const std::wstring base = pv::LogsFolder + L"\\PVOPTIONSAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_FALSE(Has(p.Section(L"Files_Added"), li.Dir() / L"helper.txt"));
    EXPECT_TRUE(Has(p.Section(L"Files_Added"), li.Dir() / L"notepad.txt"));
}

// A Windows Installer package is opened with the shell and its installer process is watched
// by its id from the start; when it ends, the logger evaluates and ends. (The stand-in driver
// sees no changes of a process that does not announce them, so nothing is logged here.)
TEST(Logger, PackageIsStartedAndItsInstallerProcessWatchedByItsId) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring package = FixtureFile(L"fixture_package.msi");
    struct Remove {
        std::wstring package;
        ~Remove() { pvtest::Run(L"msiexec.exe /x \"" + package + L"\" /qn"); }
    } remove{package};
    std::vector<std::wstring> hints;
    ASSERT_TRUE(li.Install(package, 120000, &hints)) << pv::ToUtf8(li.LoggerDebug());
    const auto watched = li.SimLines(L"CMD 4 size=544 ");
    ASSERT_GE(watched.size(), 1u) << pv::ToUtf8(li.SimLog());
    // The root: its own id as parent 0 and as the setup it belongs to.
    const std::wstring pid = watched[0].substr(15, watched[0].find(L' ', 15) - 15);
    EXPECT_TRUE(pv::StartsWith(watched[0].substr(15), pid + L" 0 " + pid + L" ")) << pv::ToUtf8(watched[0]);
    EXPECT_EQ(li.SimLines(L"ENDED " + pid).size(), 1u) << pv::ToUtf8(li.SimLog());
    ASSERT_EQ(hints.size(), 1u);
}

// Without the driver the logger says so and ends; the setup is never started.
TEST(Logger, WithoutTheDriverTheHintShowsAndTheSetupIsNotStarted) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring marker = li.Dir() / L"started.txt";
    const std::wstring setup = li.MakeSetup(L"nodriver_setup", {L"WRITE\t" + marker + L"\tstarted"});
    for (const bool standin : {false, true}) {  // Wine's own fltlib, and the stand-in without its server
        ASSERT_TRUE(li.StartLogger(L"\"" + setup + L"\"", standin));
        std::vector<std::wstring> hints;
        ASSERT_TRUE(li.WaitForLogger(30000, &hints, standin ? L"" : L"logger_no_driver_hint"));
        ASSERT_EQ(hints.size(), 1u);
        // The catalogue of the prefix's language, or the built-in German text.
        EXPECT_TRUE(pv::ContainsI(hints[0], L"driver that monitor") || pv::ContainsI(hints[0], L"Treiber f")) << pv::ToUtf8(hints[0]);
        ::Sleep(500);
        EXPECT_FALSE(FileThere(marker)) << "the setup was started";
    }
}

// Windows ending the session while a setup is watched: the raw logs stay, the RunOnce entry
// names the root, and running that command later writes the protocol.
TEST(Logger, EndOfSessionLeavesTheRestartEntryWhoseRunWritesTheProtocol) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"rb");
    const std::wstring entry = kUninstall + L"\\PvRebootApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring file = li.Dir() / L"App\\reboot.exe";
    const std::wstring setup = li.MakeSetup(L"rbsetup", {
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Reboot App",
        L"WRITE\t" + file + L"\tx",
        L"SLEEP\t120000",
    });
    ASSERT_TRUE(li.StartSimulator());
    ASSERT_TRUE(li.StartLogger(L"\"" + setup + L"\""));
    ASSERT_TRUE(WaitUntil([&] { return pv::ContainsI(li.SimLog(), L"DisplayName UNDO-OK"); }, 30000)) << pv::ToUtf8(li.SimLog());
    ASSERT_TRUE(WaitUntil([&] { return FileThere(file); }, 10000));
    const auto processes = li.SimLines(L"PROCESS");
    ASSERT_EQ(processes.size(), 1u);
    const DWORD setupPid = std::wcstoul(processes[0].c_str() + 8, nullptr, 10);

    // The session ends: every window of the logger is asked.
    const std::wstring runOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
    pv::RegDeleteValue(HKEY_CURRENT_USER, runOnce, L"Korvath Purvane Reboot");
    struct Find {
        DWORD pid;
        std::vector<HWND> windows;
    } find{li.LoggerPid(), {}};
    ::EnumWindows([](HWND h, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(h, &pid);
        if (pid == f->pid) f->windows.push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&find));
    ASSERT_FALSE(find.windows.empty());
    for (HWND h : find.windows) ::SendMessageTimeoutW(h, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    const std::wstring command = pv::RegReadString(HKEY_CURRENT_USER, runOnce, L"Korvath Purvane Reboot");
    pv::RegDeleteValue(HKEY_CURRENT_USER, runOnce, L"Korvath Purvane Reboot");
    EXPECT_TRUE(pv::ContainsI(command, L"PVFREELog.exe\" -REBOOT " + std::to_wstring(setupPid) + L" ")) << pv::ToUtf8(command);
    // The machine goes down: the logger, the setup and the driver end.
    for (HWND h : find.windows) ::SendMessageTimeoutW(h, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
    EXPECT_EQ(::WaitForSingleObject(li.Logger(), 10000), WAIT_OBJECT_0);
    pv::UniqueHandle setupProcess(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, setupPid));
    if (setupProcess) {
        ::TerminateProcess(setupProcess.get(), 1);
        ::WaitForSingleObject(setupProcess.get(), 5000);
    }
    li.StopSimulator();
    EXPECT_TRUE(FileThere(pv::RawLogsFolder + L"\\" + std::to_wstring(setupPid) + L"\\undo.reg")) << "raw logs are kept";

    // After the restart: the RunOnce command, without its wait.
    const std::wstring base = pv::LogsFolder + L"\\PVREBOOTAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    const size_t args = command.find(L"\" ");
    ASSERT_NE(args, std::wstring::npos);
    ASSERT_TRUE(li.StartLogger(command.substr(args + 2) + L" -NOWAIT"));
    ASSERT_TRUE(li.WaitForLogger(60000));
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(base + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    EXPECT_TRUE(Has(p.Section(L"Files_Added"), file));
    EXPECT_EQ(p.Section(L"DisplayNames"), std::vector<std::wstring>{L"Pv Reboot App"});
    EXPECT_FALSE(FolderThere(pv::RawLogsFolder + L"\\" + std::to_wstring(setupPid)));
}

}  // namespace

// The whole road as a user takes it: the Install page's file dialog picks the setup, the page
// starts the logger, the live window shows at the top while the setup runs, the result names the
// counts, the protocols counter grows by one, and the protocol viewer shows the program's file
// and value with what they are now.
TEST(Logger, InstallPageStartsALoggedInstallThatTheViewerShows) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring id = UniqueName(L"page");
    const std::wstring entry = kUninstall + L"\\PvPageApp_" + id;
    EntryCleanup entryCleanup{entry};
    const std::wstring file = li.Dir() / L"App\\page.exe";
    const std::wstring setup = li.MakeSetup(L"pagesetup", {
        L"SLEEP\t1500",
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\tPv Page App",
        L"WRITE\t" + file + L"\tprogram",
    });
    const int64_t protocolsBefore = pv::RegReadInt64(HKEY_CURRENT_USER, pv::StatsKey, L"ProtocolsCreated");
    ASSERT_TRUE(li.StartSimulator());
    struct Host : pvdriver::HostProcess {
    } host;
    ASSERT_NE(host.Start(L"\"" + ExeFolder() + L"\\pagehost.exe\" TForm_PV7Install --start-logger 1 --logger \"" +
                             LoggedInstall::StandinFolder() + L"\\PVFREELog.exe\" --open-files \"" + setup + L"\"",
                         L"TForm_PageHost"),
              nullptr);
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Browse")));

    HWND live = pvdriver::FindTopWindow(L"TForm_PV5_Wait", 0, 30000);
    ASSERT_NE(live, nullptr) << "the logger did not start";
    DWORD loggerPid = 0;
    ::GetWindowThreadProcessId(live, &loggerPid);
    pv::UniqueHandle logger(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, loggerPid));
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(live, L"Label_Header2", 3000)), L"pagesetup.exe");
    RECT rc{};
    ::GetWindowRect(live, &rc);
    EXPECT_EQ(rc.top, 8);
    HWND result = pvdriver::FindTopWindow(L"TForm_PV5Hint", loggerPid, 60000);
    ASSERT_NE(result, nullptr) << pv::ToUtf8(li.SimLog());
    const std::wstring text = pvdriver::ReadText(pvdriver::FindControl(result, L"HTMLabel_Hint", 3000));
    EXPECT_NE(text.find(L"<b>Pv Page App</b>"), std::wstring::npos) << pv::ToUtf8(text);
    EXPECT_NE(text.find(L"(7 Bytes)"), std::wstring::npos) << pv::ToUtf8(text);  // the one file's size
    EXPECT_EQ(pv::RegReadInt64(HKEY_CURRENT_USER, pv::StatsKey, L"ProtocolsCreated"), protocolsBefore + 1);
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(result, L"Image_Close", 3000)));
    ASSERT_TRUE(logger);
    EXPECT_EQ(::WaitForSingleObject(logger.get(), 15000), WAIT_OBJECT_0) << "the logger did not end after its result";
    li.StopSimulator();

    const std::wstring base = pv::LogsFolder + L"\\PVPAGEAPP_" + pv::Upper(id);
    ProtocolFiles files{base};
    ASSERT_TRUE(FileThere(base + L".txt"));
    struct Viewer : pvdriver::HostProcess {
    } viewer;
    HWND top = viewer.Start(L"\"" + ExeFolder() + L"\\dialoghost.exe\" protocol --file \"" + base + L".txt\"",
                            L"TForm_PV7Protocoll");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(::SetWindowPos(top, nullptr, 0, 0, 820, 740, SWP_NOMOVE | SWP_NOZORDER));  // every row in view
    ASSERT_TRUE(pvdriver::Click(viewer.Control(L"BrioButton_Expand")));
    std::vector<std::wstring> rows;
    ASSERT_TRUE(WaitUntil([&] {
        rows = pvdriver::ReadRows(viewer.Control(L"VirtualTree_Protocoll"));
        return std::any_of(rows.begin(), rows.end(), [](const std::wstring& r) { return r.rfind(L"page.exe\t", 0) == 0; });
    }, 5000));
    for (const std::wstring& r : rows)
        if (r.rfind(L"page.exe\t", 0) == 0) EXPECT_NE(r.find(L", 7 Bytes"), std::wstring::npos) << pv::ToUtf8(r);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::wstring& r) {
        return r.rfind(L"DISPLAYNAME\tREG_SZ \"Pv Page App\"", 0) == 0;
    })) << "the uninstall entry's name with its value now";
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    pvdriver::Screenshot(top, L"C:\\pvscreens\\protocol_viewer_logged.png");
}

// Without the driver the notification sits at the bottom right, above the task bar's margin,
// and closes by itself; the logger ends within 12 s and never starts the setup.
TEST(Logger, WithoutTheDriverTheHintClosesByItselfAndTheLoggerEnds) {
    ASSERT_TRUE(LoggedInstall::Folders());
    LoggedInstall li;
    const std::wstring marker = li.Dir() / L"started.txt";
    const std::wstring setup = li.MakeSetup(L"alone_setup", {L"WRITE\t" + marker + L"\tstarted"});
    const DWORD start = ::GetTickCount();
    ASSERT_TRUE(li.StartLogger(L"\"" + setup + L"\"", false));
    HWND hint = pvdriver::FindTopWindow(L"TForm_PV5Hint", li.LoggerPid(), 10000);
    ASSERT_NE(hint, nullptr);
    ::Sleep(400);  // the slide
    RECT rc{};
    ::GetWindowRect(hint, &rc);
    EXPECT_EQ(rc.right, ::GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rc.bottom, ::GetSystemMetrics(SM_CYSCREEN) - 40);
    EXPECT_NE(pvdriver::ReadText(pvdriver::FindControl(hint, L"Image_Status", 2000)).find(L"monitoring_fail.gif"),
              std::wstring::npos);
    EXPECT_EQ(::WaitForSingleObject(li.Logger(), 15000), WAIT_OBJECT_0);
    const DWORD took = ::GetTickCount() - start;
    EXPECT_LE(took, 12000u) << "the logger ended only after " << took << " ms";
    EXPECT_FALSE(FileThere(marker)) << "the setup was started";
}
