// The uninstall run without its windows: command adaptation and launch plans as tables, the
// folder watcher, and whole runs against real uninstallers built for the tests (an NSIS setup,
// an MSI package, an Inno Setup program), broken entries with their backup, uninstallers that
// cannot start, and the undo of a hand-written install protocol.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/canonical_path.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "backup/registry_backup.h"
#include "backup/backup_sets.h"
#include "uninstall/tests/planted_protocol.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall/uninstall_run.h"
#include "uninstall/inventory.h"

namespace {

using pv::TDoUninstall;
using pv::TTreeData_Uninstall;
using pv::TUninstallOutcome;

// Path of the uninstall entries below HKEY_LOCAL_MACHINE. Every helper here that opens it passes
// KEY_WOW64_64KEY, so the entries live in the 64-bit view.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Code of fixture_package.msi. Its entry is the subkey of this name below kUninstall, and the
// cleanups remove the package with "msiexec /x" and this code while that subkey is still there.
const std::wstring kPackageCode = L"{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A71}";

// Debug lines go to a file as well, so the tests can read what was written to the debug output.
const std::wstring& DebugLogPath() {
    // Computed once, on the first call. PV_DEBUGLOG wins when it is set. Otherwise a file under
    // C:\pvtest named with the process id is chosen and written back into PV_DEBUGLOG, so from
    // then on the variable and this path name the same file, for this process and for children it
    // starts.
    static const std::wstring path = [] {
        wchar_t buf[MAX_PATH];
        // GetEnvironmentVariableW returns 0 for a missing or empty variable, and the size it would
        // need, MAX_PATH or more, when the value does not fit. Both cases fall through to the
        // generated name.
        const DWORD n = ::GetEnvironmentVariableW(L"PV_DEBUGLOG", buf, MAX_PATH);
        if (n > 0 && n < MAX_PATH) return std::wstring(buf, n);
        ::CreateDirectoryW(L"C:\\pvtest", nullptr);
        // The process id keeps test processes that run side by side from sharing one log.
        const std::wstring p = L"C:\\pvtest\\douninstall_debug_" + std::to_wstring(::GetCurrentProcessId()) + L".log";
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", p.c_str());
        return p;
    }();
    return path;
}
// Set before anything writes a debug line.
const bool g_debugLogReady = !DebugLogPath().empty();

// The mark is a character count of the decoded log. DebugSince returns what came after it, or an
// empty string when nothing was appended. Both read the whole file each time, so a mark stays
// valid only while the log is appended to and never rewritten.
size_t DebugMark() { return pvtest::ReadUtf8File(DebugLogPath()).size(); }
std::wstring DebugSince(size_t mark) {
    const std::wstring all = pvtest::ReadUtf8File(DebugLogPath());
    return mark < all.size() ? all.substr(mark) : std::wstring();
}

using pvtest::FixtureFile;

// Only an existing entry that is not a directory counts; a folder of that name gives false.
bool FileThere(const std::wstring& p) {
    const DWORD a = ::GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
bool FolderThere(const std::wstring& p) {
    const DWORD a = ::GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
// Opens and closes the key in the 64-bit view. Any error on opening, a missing key included, gives
// false.
bool KeyThere(HKEY root, const std::wstring& path) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}
// RegDeleteTreeW empties the key of its subkeys and values, then RegDeleteKeyExW removes the key
// itself in the 64-bit view. Both results are ignored, so a key that is already gone is no error.
void DeleteKey(HKEY root, const std::wstring& path) { ::RegDeleteTreeW(root, path.c_str()), ::RegDeleteKeyExW(root, path.c_str(), KEY_WOW64_64KEY, 0); }

// Polls every 50 ms until done() holds. The condition is checked before the deadline, so one that
// is true at once returns true even with a zero timeout. Example: 5000 ms allows about a hundred
// checks.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    while (!done()) {
        if (::GetTickCount64() > end) return false;
        ::Sleep(50);
    }
    return true;
}

// The bytes FF FE are the UTF-16 little-endian byte order mark. On Windows wchar_t is two
// little-endian bytes, so the rest is the text in UTF-16, the form the .reg undo files here are
// written in.
std::string Utf16File(const std::wstring& text) {
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

// Reads one 64-bit counter below pv::StatsKey. Tests read it before a run and compare afterwards,
// because other tests add to the same counters.
int64_t Stat(const wchar_t* name) { return pv::RegReadInt64(HKEY_LOCAL_MACHINE, pv::StatsKey, name); }

// Every value of a key: name -> type and raw bytes.
std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> RawValues(HKEY root, const std::wstring& key) {
    std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>> out;
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLen = 512, type = 0, size = 0;
        if (::RegEnumValueW(h, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        std::vector<BYTE> data(size);
        nameLen = 512;
        ::RegEnumValueW(h, i, name, &nameLen, nullptr, &type, data.data(), &size);
        // The second call may report fewer bytes than the first, so the vector is cut to what was
        // written.
        data.resize(size);
        out[std::wstring(name, nameLen)] = {type, data};
    }
    ::RegCloseKey(h);
    return out;
}

// One uninstall entry in the 64-bit machine view, removed on destruction.
class Entry {
public:
    // Nothing is created here; the first Set or Sz creates the key.
    explicit Entry(const std::wstring& subkey) : path_(kUninstall + L"\\" + subkey) {}
    // The key is deleted with everything below it whenever the object goes, after a failed
    // assertion too. Copying is deleted so that one owner deletes one key.
    ~Entry() { DeleteKey(HKEY_LOCAL_MACHINE, path_); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    // RegCreateKeyExW opens the key or creates it, so the first value written also makes the
    // entry.
    bool Set(const std::wstring& name, DWORD type, const void* data, DWORD size) const {
        HKEY h = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &h, nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = ::RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        ::RegCloseKey(h);
        return ok;
    }
    bool Sz(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) const {
        // The size counts the terminating null that REG_SZ and REG_EXPAND_SZ data carry. type lets
        // a caller store an expandable string instead.
        return Set(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    const std::wstring& Path() const { return path_; }
    bool There() const { return KeyThere(HKEY_LOCAL_MACHINE, path_); }

private:
    std::wstring path_;
};

// The inventory's record of one entry (a copy), read the way the Programs page reads it.
bool ReadRecord(const std::wstring& key, TTreeData_Uninstall& out) {
    // A fresh manager fills a local tree, with FLAG_DO_NOT_USE_DB set. The first entry whose Key
    // equals the given path, ignoring case, is copied out. If the manager does not list the entry,
    // the result is false and out is left untouched.
    pv::TUninstallTree normal;
    pv::TUninstallManager m(&normal, nullptr);
    m.FLAG_DO_NOT_USE_DB = true;
    m.Read();
    for (size_t i = 0; i < normal.Count(); ++i)
        if (pv::EqualsI(normal.At(i).data.Key, key)) {
            out = normal.At(i).data;
            return true;
        }
    return false;
}

// Runs the given programs with a safety limit: a wait that is never detected as finished is ended
// by the "finished" button after limitMs (and then shows as not detected). The person confirms
// every undo plan, says no to a protocol of another account and does not go on after an
// uninstall that left its program installed, unless a test says otherwise.
struct Runner {
    TDoUninstall run;
    ULONGLONG limitMs = 90000;
    // Set by Go; OnIdle measures limitMs from this moment.
    ULONGLONG started = 0;
    // Every path reported through OnDeletedFile, in the order reported.
    std::vector<std::wstring> deleted;
    std::vector<std::set<std::wstring>> folders;  // per program: where removals were seen
    std::vector<pv::TUndoPlan> plans;             // the undo plans put to the person
    std::vector<pv::TUndoPlan> foreign;           // the protocols asked about as another account's
    int incompleteAsked = 0;
    bool confirmPlan = true, confirmForeign = false, goOnAfterIncomplete = false;
    // The hooks capture this, so a Runner must stay where it was built. A copy's run would still
    // report into the original.
    Runner() {
        run.ConfirmUndoPlan = [this](const TTreeData_Uninstall&, const pv::TUndoPlan& p) {
            plans.push_back(p);
            return confirmPlan;
        };
        run.ConfirmForeignProtocol = [this](const TTreeData_Uninstall&, const pv::TUndoPlan& p) {
            foreign.push_back(p);
            return confirmForeign;
        };
        run.ConfirmAfterIncomplete = [this](const TTreeData_Uninstall&, const pv::TUninstallItemResult&) {
            ++incompleteAsked;
            return goOnAfterIncomplete;
        };
        run.UNINSTALL_TYP = pv::uninstallType_Software;
        // While the run waits for an uninstaller it calls OnIdle. Once more than limitMs has
        // passed since Go, StopWaiting acts as the "finished" button. Tests replace this hook to
        // press the button on their own condition.
        run.OnIdle = [this] {
            if (::GetTickCount64() - started > limitMs) run.StopWaiting();
        };
        run.OnDeletedFile = [this](const std::wstring& p) { deleted.push_back(p); };
        // Called after each program, so folders gets one set for every program that reached its
        // end.
        run.OnProgramDone = [this](const TTreeData_Uninstall&, const pv::TUninstallItemResult&) {
            folders.push_back(run.SearchResteInDirs());
        };
    }
    // Items are replaced, not appended to, and the clock restarts, so the limit counts from this
    // run's start.
    bool Go(const std::vector<TTreeData_Uninstall>& items) {
        run.Items = items;
        started = ::GetTickCount64();
        return run.Run();
    }
};

// The start-up environment with log folders, program folder and statistics of the test's own.
class DoUninstallTest : public ::testing::Test {
protected:
    // Points the log folder, the older log folder and the program folder at this test's scratch
    // folders, so protocols, backups and records land there. The console user SID is cleared and
    // AbortRequested is reset, so nothing carries over from an earlier test.
    void SetUp() override {
        pv::DetectEnvironment();
        pv::LogsFolder = logs_.path();
        pv::LegacyLogsFolder = legacy_.path();
        pv::ProgramFolder = program_.path();
        pv::SetConsoleUserSidForRegistry(L"");
        pv::AbortRequested = false;
    }
    pvtest::ScratchDir logs_{L"logs"}, legacy_{L"legacylogs"}, program_{L"program"};

private:
    pvtest::ScopedEnvironment environment_;
};

// ---- command adaptation --------------------------------------------------------------------

TEST(UninstallCommand, AdaptedForHideAndAnswer) {
    // Adapt_UninstallCommand turns an MSI /I into /X. A UI switch already present is replaced
    // where it stands by the chosen one, a restart switch is replaced by /norestart, and whatever
    // is still missing goes right after the program token. Example: "/I {6D2F} /qb" with hide
    // gives "/quiet /norestart /X {6D2F} /qn". For Inno, switches are appended, /SILENT becomes
    // /VERYSILENT under hide, and a switch already there is kept in its own case.
    struct Case {
        const wchar_t* command;
        bool hide, answer;
        const wchar_t* adapted;  // empty: neither MSI nor Inno
    } cases[] = {
        // MSI: switches go right after the program token; the last inserted comes first.
        {L"MsiExec.exe /I{6D2F}", true, false, L"MsiExec.exe /quiet /qn /norestart /X{6D2F}"},
        {L"MsiExec.exe /I{6D2F}", false, true, L"MsiExec.exe /qb- /norestart /X{6D2F}"},
        {L"MsiExec.exe /I {6D2F} /promptrestart", false, false, L"MsiExec.exe /X {6D2F} /norestart"},
        // A program path with blanks stays whole, quoted or not.
        {L"\"C:\\Program Files\\Msi Tools\\MsiExec.exe\" /I {6D2F} /qb", true, false,
         L"\"C:\\Program Files\\Msi Tools\\MsiExec.exe\" /quiet /norestart /X {6D2F} /qn"},
        {L"C:\\Program Files\\Msi Tools\\msiexec.exe /I{6D2F} /forcerestart", true, false,
         L"C:\\Program Files\\Msi Tools\\msiexec.exe /quiet /qn /X{6D2F} /norestart"},
        {L"MsiExec.exe /X{6D2F} /qf", false, true, L"MsiExec.exe /norestart /X{6D2F} /qb-"},
        // Inno: switches are appended, once each.
        {L"\"C:\\Program Files\\Inno App\\unins000.exe\"", false, true,
         L"\"C:\\Program Files\\Inno App\\unins000.exe\" /SILENT /SUPPRESSMSGBOXES /NORESTART"},
        {L"\"C:\\Program Files\\Inno App\\unins000.exe\"", true, false,
         L"\"C:\\Program Files\\Inno App\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART"},
        {L"\"C:\\App\\unins000.exe\" /SILENT", true, false, L"\"C:\\App\\unins000.exe\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART"},
        {L"\"C:\\App\\unins001.exe\" /NORESTART", false, true, L"\"C:\\App\\unins001.exe\" /NORESTART /SILENT /SUPPRESSMSGBOXES"},
        {L"\"C:\\App\\unins000.exe\" /suppressmsgboxes", false, false, L"\"C:\\App\\unins000.exe\" /suppressmsgboxes /NORESTART"},
        // Anything else is left to itself.
        {L"\"C:\\App\\uninstall.exe\" /S", true, false, L""},
        {L"RunDll32 advpack.dll,LaunchINFSection C:\\a.inf,DefaultUninstall", true, true, L""},
    };
    // Each failure names the command and both options.
    for (const auto& c : cases)
        EXPECT_EQ(pv::Adapt_UninstallCommand(c.command, c.hide, c.answer), c.adapted)
            << c.command << " hide=" << c.hide << " answer=" << c.answer;
}

// Choose_UninstallCommand adapts only when an option asks for it. Neither option leaves the stored
// command, hide takes precedence over AutoUseOrgSetups, and a command Adapt_UninstallCommand
// cannot handle runs as it stands.
TEST(UninstallCommand, ChosenByTheOptions) {
    struct Case {
        bool hide, autoUse;
        const wchar_t* command;
        const wchar_t* chosen;
    } cases[] = {
        {false, false, L"MsiExec.exe /I{A}", L"MsiExec.exe /I{A}"},
        {true, false, L"MsiExec.exe /I{A}", L"MsiExec.exe /quiet /qn /norestart /X{A}"},
        {true, true, L"MsiExec.exe /I{A}", L"MsiExec.exe /quiet /qn /norestart /X{A}"},  // hide wins
        {false, true, L"MsiExec.exe /I{A}", L"MsiExec.exe /qb- /norestart /X{A}"},
        {true, true, L"\"C:\\x\\uninstall.exe\" /S", L"\"C:\\x\\uninstall.exe\" /S"},  // cannot be adapted
    };
    for (const auto& c : cases) {
        pv::TDoUninstallOptions o;
        o.HideOrgSetups = c.hide;
        o.AutoUseOrgSetups = c.autoUse;
        EXPECT_EQ(pv::Choose_UninstallCommand(c.command, o), c.chosen) << c.command;
    }
    // The page fills the options by control name.
    const auto o = pv::TDoUninstallOptions::FromSettings(
        [](const std::wstring& n) { return n == L"CheckBox_Progs_AutoWait" || n == L"CheckBox_Progs_HideOrgSetups"; });
    EXPECT_TRUE(o.AutoWait);
    EXPECT_TRUE(o.HideOrgSetups);
    EXPECT_FALSE(o.AutoUseOrgSetups);
}

// Plan_UninstallLaunch sorts a command into one of two launches. A process start gets a full
// command line with the program quoted. A shell start gets program and parameters kept apart. A
// blank command gives Kind::None.
TEST(UninstallCommand, LaunchPlans) {
    pvtest::ScratchDir dir(L"Launch Plans");  // a blank in the folder name
    ASSERT_TRUE(dir.WriteFile(L"remove it.cmd", "@echo off\r\n"));
    // A folder named like a program checks that the split is made at the name that exists, not at
    // the first ".exe".
    ASSERT_TRUE(dir.WriteFile(L"My.exe Tools\\un.exe", "MZ"));
    ::SetEnvironmentVariableW(L"PV_TEST_LAUNCH_DIR", dir.path().c_str());
    wchar_t sysRoot[MAX_PATH];
    ::ExpandEnvironmentStringsW(L"%SystemRoot%", sysRoot, MAX_PATH);
    const std::wstring root = sysRoot;

    using K = pv::TUninstallLaunch::Kind;
    // A process start sets only commandLine; a shell start sets only program and parameters.
    // Fields left out of a row are empty strings.
    struct Case {
        std::wstring command;
        K kind;
        std::wstring commandLine, program, parameters;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\uninst.exe\" /S", K::Process, L"\"C:\\Program Files\\App\\uninst.exe\" /S"},
        // Unquoted with blanks: quoted, so that no shorter name is tried.
        {L"C:\\Program Files\\App\\uninst.exe /S", K::Process, L"\"C:\\Program Files\\App\\uninst.exe\" /S"},
        {L"  MsiExec.exe /X{A}  ", K::Process, L"\"MsiExec.exe\" /X{A}"},
        // A folder that looks like a program name: the name that exists is the program.
        {dir.path() + L"\\My.exe Tools\\un.exe /S", K::Process, L"\"" + dir.path() + L"\\My.exe Tools\\un.exe\" /S"},
        // Stored as an expandable string: expanded before it runs.
        {L"%SystemRoot%\\system32\\msiexec.exe /X{A}", K::Process, L"\"" + root + L"\\system32\\msiexec.exe\" /X{A}"},
        // Without ".EXE": program and parameters for the shell, not one file name.
        {L"RunDll32 advpack.dll,LaunchINFSection C:\\x\\a.inf,DefaultUninstall", K::Shell, L"", L"RunDll32",
         L"advpack.dll,LaunchINFSection C:\\x\\a.inf,DefaultUninstall"},
        {L"rundll32.exe advpack.dll,LaunchINFSection C:\\x\\a.inf", K::Process,
         L"\"rundll32.exe\" advpack.dll,LaunchINFSection C:\\x\\a.inf"},
        {L"%PV_TEST_LAUNCH_DIR%\\remove it.cmd /x /y", K::Shell, L"", dir.path() + L"\\remove it.cmd", L"/x /y"},
        {L"\"C:\\a b\\c.bat\" -q", K::Shell, L"", L"C:\\a b\\c.bat", L"-q"},
        {L"C:\\nowhere\\setup.msi", K::Shell, L"", L"C:\\nowhere\\setup.msi", L""},
        {L"   ", K::None},
    };
    // Example: "  MsiExec.exe /X{A}  " is trimmed and its program quoted, giving the process
    // command line "\"MsiExec.exe\" /X{A}".
    for (const auto& c : cases) {
        const auto plan = pv::Plan_UninstallLaunch(c.command);
        EXPECT_EQ(plan.kind, c.kind) << c.command;
        EXPECT_EQ(plan.commandLine, c.commandLine) << c.command;
        EXPECT_EQ(plan.program, c.program) << c.command;
        EXPECT_EQ(plan.parameters, c.parameters) << c.command;
    }
    ::SetEnvironmentVariableW(L"PV_TEST_LAUNCH_DIR", nullptr);
}

// ---- the folder watcher ----------------------------------------------------------------------

TEST(DirWatcher, SeesRemovalsInNestedFoldersAndOnlyRemovals) {
    // The watcher reports from another thread, so seen is guarded by a mutex.
    pvtest::ScratchDir dir(L"watch");
    ASSERT_TRUE(dir.WriteFile(L"a\\b\\c\\deep.txt", "x"));
    ASSERT_TRUE(dir.WriteFile(L"top.txt", "x"));
    std::mutex m;
    std::vector<std::wstring> seen;
    pv::TDirWatcher w;
    // Start takes the folder, a callback for each removed path, and a third argument passed here
    // as nullptr. A file created after the start must not be reported.
    ASSERT_TRUE(w.Start(dir.path(), [&](const std::wstring& p) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(p);
    }, nullptr));
    ASSERT_TRUE(dir.WriteFile(L"a\\new.txt", "created, not removed"));
    ASSERT_TRUE(::DeleteFileW((dir / L"a\\b\\c\\deep.txt").c_str()));
    ASSERT_TRUE(::DeleteFileW((dir / L"top.txt").c_str()));
    // Waits up to 5 s for both removals, then 200 ms more. Any report that should not come then
    // arrives before Stop and fails the exact comparison below.
    const bool both = WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return seen.size() >= 2;
    }, 5000);
    ::Sleep(200);
    w.Stop();
    EXPECT_TRUE(both);
    std::sort(seen.begin(), seen.end());
    // A watcher cannot start on a folder that does not exist.
    pv::TDirWatcher missing;
    EXPECT_FALSE(missing.Start(dir / L"no such folder", nullptr, nullptr));
    EXPECT_EQ(seen, (std::vector<std::wstring>{dir.path() + L"\\a\\b\\c\\deep.txt", dir.path() + L"\\top.txt"}));
}

// ---- real uninstallers -------------------------------------------------------------------------

TEST_F(DoUninstallTest, NsisProgramWithSilentSwitchIsRemovedAndDetectedAsEnded) {
    pvtest::ScratchDir base(L"Nsis Apps");
    // The id makes the entry's key unique. /SILENTUNINSTALL makes the fixture store its uninstall
    // string with /S, as the assertion below checks.
    const std::wstring id = pvtest::UniqueName(L"nsis");
    const std::wstring folder = base / L"Silent App";
    const std::wstring key = kUninstall + L"\\PurvaneFixtureApp_" + id;
    ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id +
                          L" /SILENTUNINSTALL /D=" + folder),
              0);
    ASSERT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, key));
    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(key, rec));
    ASSERT_EQ(rec.Command, L"\"" + folder + L"\\uninstall.exe\" /S");
    ASSERT_FALSE(rec.defekt);

    const int64_t before = Stat(L"TotalUninstalls");
    const int64_t objectsBefore = Stat(L"TotalDeletedObjectsDuringUninstalls");
    Runner r;
    r.run.Options.AutoWait = true;
    ASSERT_TRUE(r.Go({rec}));
    ASSERT_EQ(r.run.Results.size(), 1u);
    const auto& res = r.run.Results[0];
    EXPECT_EQ(res.Outcome, TUninstallOutcome::Done);
    EXPECT_TRUE(res.Success);
    // EndDetected is true only when the run saw the uninstaller end, not when the limit pressed
    // the button.
    EXPECT_TRUE(res.EndDetected) << "the wait had to be ended by the button";
    EXPECT_TRUE(res.ProcessesEnded);
    EXPECT_TRUE(res.EntryGone);
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(FolderThere(folder));
    // The watcher on the install folder saw the three files go.
    EXPECT_EQ(res.Counts.FilesDeleted, 3);
    EXPECT_EQ(r.deleted.size(), 3u);
    ASSERT_EQ(r.folders.size(), 1u);
    // The folder is reported upper-cased.
    EXPECT_EQ(r.folders[0], (std::set<std::wstring>{pv::Upper(folder)}));
    EXPECT_EQ(res.Counts.BytesDeleted, 1536 * 1024);  // nothing measured: the entry's size

    // Prepare_ResultScreen sums the results. The run must also have added one uninstall and three
    // deleted objects to the statistics.
    const auto s = r.run.Prepare_ResultScreen();
    EXPECT_TRUE(s.AllOk);
    EXPECT_EQ(s.Successes, 1u);
    EXPECT_EQ(Stat(L"TotalUninstalls"), before + 1);
    EXPECT_EQ(Stat(L"TotalDeletedObjectsDuringUninstalls"), objectsBefore + 3);
}

// The stored "MsiExec.exe /I{...}" must run as /X with the hide switches and the program token
// quoted. The loop runs once without and once with the deep scan.
TEST_F(DoUninstallTest, MsiPackageIsRemovedThroughTheAdaptedCommandWithoutAClick) {
    // With the leftover search the program folders are watched (the entry names no install folder).
    for (bool deepScan : {false, true}) {
        SCOPED_TRACE(deepScan);
        ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn"), 0);
        const std::wstring key = kUninstall + L"\\" + kPackageCode;
        // Removes the package at scope end if its entry is still there, after a failed assertion
        // too.
        struct Cleanup {
            std::wstring key;
            ~Cleanup() {
                if (KeyThere(HKEY_LOCAL_MACHINE, key)) pvtest::Run(L"msiexec.exe /x " + kPackageCode + L" /qn");
            }
        } cleanup{key};
        DWORD size = 0, type = 0;
        {
            pv::RegistryViewScope v(true);
            ASSERT_TRUE(pv::RegValueInfo(HKEY_LOCAL_MACHINE, key, L"UninstallString", size, type));
        }
        // The entry stores its uninstall string as an expandable string, so the run has to expand
        // it before starting it.
        EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(key, rec));
        ASSERT_TRUE(pv::StartsWithI(rec.Command, L"MsiExec.exe /I{")) << rec.Command;
        wchar_t pf[MAX_PATH];
        ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Purvane Fixture Package\\dummyapp.exe", pf, MAX_PATH);
        ASSERT_TRUE(FileThere(pf));

        Runner r;
        r.run.Options.AutoWait = true;
        r.run.Options.HideOrgSetups = true;
        r.run.Options.DeepScan = deepScan;
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        EXPECT_EQ(res.CommandRun, L"\"MsiExec.exe\" /quiet /qn /norestart /X" + kPackageCode);
        EXPECT_TRUE(res.EndDetected);
        EXPECT_EQ(res.Outcome, TUninstallOutcome::Done);
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key));
        EXPECT_FALSE(FileThere(pf));
        EXPECT_EQ(r.run.STATS_SUCCESS, 1u);
        // Only with the deep scan is the program folder watched, so only then is dummyapp.exe
        // reported as deleted.
        const bool seen = std::any_of(r.deleted.begin(), r.deleted.end(),
                                      [&](const std::wstring& p) { return pv::EqualsI(p, pf); });
        EXPECT_EQ(seen, deepScan);
    }
}

// The 64-bit Inno Setup fixture, installed by its real setup into a folder with a blank in its
// name. Its uninstaller logs the switches it was started with, or "refused" when it has no
// /SILENT or /VERYSILENT, and "done" as its last act.
struct InnoApp {
    // The scratch folder is declared first and so destroyed last, after setup has uninstalled the
    // program.
    pvtest::ScratchDir base{L"Inno Apps"};
    std::wstring folder = base / L"Inno App";
    std::wstring exe = folder + L"\\unins000.exe";
    std::wstring log = base / L"commandline.log";
    std::unique_ptr<pvtest::InnoInstall> setup;  // uninstalled before the scratch folder goes
    // lingerMs is passed to the fixture's uninstaller. The result is whether the setup reports the
    // program installed.
    bool Install(int lingerMs = 0) {
        pvtest::InnoOptions o;
        o.folder = folder;
        o.commandLog = log;
        o.lingerMs = lingerMs;
        setup = std::make_unique<pvtest::InnoInstall>(pvtest::InnoKind::Machine64, pvtest::UniqueName(L"run"), o);
        return setup->Installed();
    }
    std::wstring Key() const { return setup->EntryPath(); }
    bool EntryThere() const { return setup->EntryThere(); }
    // One entry per line of the uninstaller's command log.
    std::vector<std::wstring> LogLines() const { return pv::SplitLines(pvtest::ReadUtf8File(log)); }
};

TEST_F(DoUninstallTest, InnoProgramGetsItsSwitchesAndIsDetectedAsEnded) {
    // answer alone gives /SILENT and hide alone /VERYSILENT. The third case repeats the first with
    // an uninstaller that keeps running 1.5 s after its entry is gone, which the end detection has
    // to wait out.
    struct Case {
        bool hide, answer;
        const wchar_t* switches;
        int lingerMs;  // the uninstaller keeps running this long after the entry is gone
    } cases[] = {
        {false, true, L" /SILENT /SUPPRESSMSGBOXES /NORESTART", 0},
        {true, false, L" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART", 0},
        {false, true, L" /SILENT /SUPPRESSMSGBOXES /NORESTART", 1500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches);
        SCOPED_TRACE(c.lingerMs);
        InnoApp app;
        ASSERT_TRUE(app.Install(c.lingerMs)) << "setup exit code " << app.setup->ExitCode();
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(app.Key(), rec));
        ASSERT_EQ(rec.Command, L"\"" + app.exe + L"\"");
        Runner r;
        r.run.Options.AutoWait = true;
        r.run.Options.HideOrgSetups = c.hide;
        r.run.Options.AutoUseOrgSetups = c.answer;
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        // The started uninstaller hands over to a copy of itself in the temp folder and ends at
        // once; the copy does the work, and the end is detected only once the copy has ended too
        // ("done" is its last act).
        const auto lines = app.LogLines();
        // Exactly two lines: the command line the copy received, then "done".
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], L"\"" + app.exe + L"\"" + c.switches);
        EXPECT_EQ(lines[1], L"done");
        EXPECT_TRUE(res.EndDetected);
        EXPECT_TRUE(res.ProcessesEnded);
        EXPECT_EQ(res.Outcome, TUninstallOutcome::Done);
        EXPECT_FALSE(app.EntryThere());
        EXPECT_FALSE(FolderThere(app.folder));
        // At least four, since the watcher may see more files go.
        EXPECT_GE(res.Counts.FilesDeleted, 4);  // watched: unins000.exe, unins000.dat, dummyapp.exe, fixture.ini
    }
}

TEST_F(DoUninstallTest, UninstallerThatLeavesItsEntryIsReportedNotDone) {
    // Without the options the uninstaller gets no switch and answers No: it ends, its entry stays.
    InnoApp app;
    ASSERT_TRUE(app.Install()) << "setup exit code " << app.setup->ExitCode();
    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(app.Key(), rec));
    Runner r;
    r.run.Options.AutoWait = true;
    r.limitMs = 4000;  // the user gives up waiting and clicks "finished"
    const int64_t before = Stat(L"TotalUninstalls");
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);
    // The log shows the uninstaller started without switches and refused.
    EXPECT_EQ(app.LogLines(), (std::vector<std::wstring>{L"\"" + app.exe + L"\"", L"refused"}));
    // The 4 s limit ended the wait, so no end was detected. The process still ended and the entry
    // stayed, hence NotDone, one error and no statistics change.
    EXPECT_FALSE(res.EndDetected);
    EXPECT_TRUE(res.ProcessesEnded);
    EXPECT_FALSE(res.EntryGone);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::NotDone);
    EXPECT_FALSE(res.Success);
    EXPECT_TRUE(app.EntryThere());
    EXPECT_EQ(r.run.STATS_SUCCESS, 0u);
    EXPECT_EQ(r.run.STATS_ERRORS, 1u);
    const auto s = r.run.Prepare_ResultScreen();
    EXPECT_FALSE(s.AllOk);
    EXPECT_EQ(s.Totals.BytesDeleted, 0);  // no size is claimed for a program that stayed
    EXPECT_EQ(Stat(L"TotalUninstalls"), before);
}

// Without AutoWait the run stops waiting only when StopWaiting is called. The OnIdle below
// replaces the Runner's own: it presses the button once the log ends in "done" and the entry is
// gone, or after 60 s.
TEST_F(DoUninstallTest, AutomaticDetectionOffWaitsForTheButton) {
    InnoApp app;
    ASSERT_TRUE(app.Install()) << "setup exit code " << app.setup->ExitCode();
    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(app.Key(), rec));
    Runner r;
    r.run.Options.AutoUseOrgSetups = true;  // AutoWait off
    // The button is pressed once the uninstaller has finished.
    r.run.OnIdle = [&] {
        const auto lines = app.LogLines();
        if (!lines.empty() && lines.back() == L"done" && !app.EntryThere()) r.run.StopWaiting();
        if (::GetTickCount64() - r.started > 60000) r.run.StopWaiting();
    };
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);
    // The button ended the wait, so no end was detected. The entry being gone still makes the
    // outcome Done.
    EXPECT_FALSE(res.EndDetected);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::Done);  // verified by its result
    EXPECT_TRUE(res.Success);
}

TEST_F(DoUninstallTest, ShellCommandRunsWithItsParameters) {
    pvtest::ScratchDir dir(L"Cmd App");
    Entry entry(pvtest::UniqueName(L"PvCmd"));
    const std::wstring out = dir / L"args.txt";
    // A batch uninstaller: records its parameters and removes its entry.
    const std::string script = "@echo off\r\necho %~1 %~2> \"" + pv::ToUtf8(out) + "\"\r\nreg delete \"HKLM\\" +
                               pv::ToUtf8(entry.Path()) + "\" /f /reg:64 > nul\r\n";
    // The script writes its first two parameters into args.txt, with quotes stripped by %~1 and
    // %~2. It then deletes its own entry with reg.exe in the 64-bit view.
    ASSERT_TRUE(dir.WriteFile(L"remove app.cmd", script));
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Cmd Stand-in"));
    // A quoted .cmd path with a blank goes through the shell, with "/quiet /all" as its
    // parameters.
    ASSERT_TRUE(entry.Sz(L"UninstallString", L"\"" + dir.path() + L"\\remove app.cmd\" /quiet /all"));
    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(entry.Path(), rec));
    ASSERT_FALSE(rec.defekt);
    Runner r;
    r.run.Options.AutoWait = true;
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);
    EXPECT_EQ(pv::Trim(pvtest::ReadUtf8File(out)), L"/quiet /all");
    EXPECT_TRUE(res.EndDetected);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::Done);
    EXPECT_FALSE(entry.There());
}

// Two ways to fail. One is a file with an .exe name that holds no program. The other is a .cmd in
// a folder that does not exist, which the shell cannot open. StartError must carry a nonzero code,
// the entry stays and the statistics do not move.
TEST_F(DoUninstallTest, UninstallerThatCannotStartIsAFailure) {
    pvtest::ScratchDir dir(L"Broken Start");
    ASSERT_TRUE(dir.WriteFile(L"uninst.exe", "this is no program"));
    struct Case {
        const char* what;
        std::wstring command;
    } cases[] = {
        {"not a program", L"\"" + dir.path() + L"\\uninst.exe\" /S"},
        {"shell cannot open", L"\"" + dir.path() + L"\\gone\\remove.cmd\" /x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Entry entry(pvtest::UniqueName(L"PvNoStart"));
        ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Unstartable"));
        ASSERT_TRUE(entry.Sz(L"UninstallString", c.command));
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(entry.Path(), rec));
        ASSERT_FALSE(rec.defekt);
        const int64_t before = Stat(L"TotalUninstalls");
        Runner r;
        r.run.Options.AutoWait = true;
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        EXPECT_EQ(res.Outcome, TUninstallOutcome::StartFailed);
        EXPECT_FALSE(res.Success);
        EXPECT_NE(res.StartError, 0u);
        EXPECT_TRUE(entry.There()) << "an entry whose uninstaller did not run is kept";
        const auto s = r.run.Prepare_ResultScreen();
        EXPECT_EQ(s.Successes, 0u);
        EXPECT_EQ(s.Errors, 1u);
        EXPECT_FALSE(s.AllOk);
        EXPECT_EQ(Stat(L"TotalUninstalls"), before);
    }
}

// ---- broken entries ---------------------------------------------------------------------------

TEST_F(DoUninstallTest, BrokenEntryIsRemovedAfterABackupThatRestoresItExactly) {
    // The uninstaller path does not exist, so the record is marked defekt. The run then removes
    // the entry after a backup instead of starting anything.
    Entry entry(pvtest::UniqueName(L"PvBroken"));
    // The display name holds a non-ASCII letter, quotes and a backslash, all of which the .reg
    // backup must escape.
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Broken \u00c4pp \"quoted\" \\ back"));
    ASSERT_TRUE(entry.Sz(L"UninstallString", L"\"C:\\pvtest\\no such folder\\uninst.exe\" /S"));
    ASSERT_TRUE(entry.Sz(L"DisplayIcon", L"%SystemRoot%\\x.ico", REG_EXPAND_SZ));
    // String, expandable, multi-string, binary with bytes 0x5C and 0x22, DWORD, QWORD and
    // REG_NONE: reg.exe import must give back each type and every byte.
    const wchar_t multi[] = L"one\0two\0";
    ASSERT_TRUE(entry.Set(L"Lines", REG_MULTI_SZ, multi, sizeof multi));
    const BYTE bin[] = {0, 1, 2, 0xFE, 0xFF, 0x5C, 0x22};
    ASSERT_TRUE(entry.Set(L"Blob", REG_BINARY, bin, sizeof bin));
    const DWORD dw = 0xDEADBEEF;
    ASSERT_TRUE(entry.Set(L"EstimatedSize", REG_DWORD, &dw, sizeof dw));
    const uint64_t qw = 0x0102030405060708ull;
    ASSERT_TRUE(entry.Set(L"Big", REG_QWORD, &qw, sizeof qw));
    const BYTE none[] = {7, 0, 9};
    ASSERT_TRUE(entry.Set(L"Untyped", REG_NONE, none, sizeof none));
    // A snapshot of every value's type and bytes, compared after the restore.
    const auto before = RawValues(HKEY_LOCAL_MACHINE, entry.Path());

    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(entry.Path(), rec));
    ASSERT_TRUE(rec.defekt);
    // Only debug lines written after this mark are searched.
    const size_t mark = DebugMark();
    Runner r;
    r.run.Options.AutoWait = true;
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::EntryRemoved);
    EXPECT_TRUE(res.Success);
    EXPECT_EQ(res.Counts.RegKeysDeleted, 1);
    EXPECT_FALSE(entry.There());
    EXPECT_NE(DebugSince(mark).find(L"uninstaller missing, not started"), std::wstring::npos);

    std::vector<std::wstring> sets;
    // Exactly one set named UNINSTALL_*.reg must be in the backups folder. Importing it with
    // reg.exe must recreate the entry value for value.
    pv::FindFiles(pv::BackupsFolder(), L"UNINSTALL_*.reg", sets);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(pvtest::Run(L"reg.exe import \"" + sets[0] + L"\""), 0);
    EXPECT_EQ(RawValues(HKEY_LOCAL_MACHINE, entry.Path()), before);
}

// When the backup before removing a broken entry fails, the outcome is EntryKept and counts as one
// error, and ErrorBox holds pv::kBackupCreateErrorText. AutoWait is not set since nothing is
// started.
TEST_F(DoUninstallTest, BrokenEntryWhoseBackupFailsIsKept) {
    // A file where the backup folder belongs: no set can be made.
    ASSERT_TRUE(program_.WriteFile(L"Backups", "not a folder"));
    Entry entry(pvtest::UniqueName(L"PvBrokenKept"));
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Broken Kept"));
    ASSERT_TRUE(entry.Sz(L"UninstallString", L"C:\\pvtest\\missing\\uninst.exe"));
    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(entry.Path(), rec));
    ASSERT_TRUE(rec.defekt);
    Runner r;
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::EntryKept);
    EXPECT_FALSE(res.Success);
    EXPECT_EQ(res.ErrorBox, pv::kBackupCreateErrorText);
    EXPECT_TRUE(entry.There());
    EXPECT_EQ(r.run.STATS_ERRORS, 1u);
}

// ---- install protocols ------------------------------------------------------------------------

std::string ProtocolText(const std::vector<std::wstring>& keys, const std::vector<std::wstring>& services,
                         const std::vector<std::wstring>& files, int regCount,
                         const std::vector<std::wstring>& registry = {}) {
    // Builds an install protocol. [Info] takes FileCount from files and RegistryValues from
    // regCount. Then come [DisplayNames], [UninstallFullKeys], [Services], [Registry],
    // [Files_Added] and an empty [ReplaceFilesOnReboot], one line per item, each section closed by
    // a blank line. The text is converted with pv::ToAnsi.
    std::wstring t = L"[Info]\r\nProtocolversion = 103\r\nInstall took ms = 1200\r\nFileCount = " +
                     std::to_wstring(files.size()) + L"\r\nFileCount_RenameOnReboot = 0\r\nTotalBytes = 100\r\n" +
                     L"RegistryValues = " + std::to_wstring(regCount) + L"\r\nInstallDate = 20240101\r\n\r\n" +
                     L"[DisplayNames]\r\nPurvane Protocol App\r\n\r\n[UninstallFullKeys]\r\n";
    for (const auto& k : keys) t += k + L"\r\n";
    t += L"\r\n[Services]\r\n";
    for (const auto& s : services) t += s + L"\r\n";
    t += L"\r\n[Registry]\r\n";
    for (const auto& r : registry) t += r + L"\r\n";
    t += L"\r\n[Files_Added]\r\n";
    for (const auto& f : files) t += f + L"\r\n";
    t += L"\r\n[ReplaceFilesOnReboot]\r\n\r\n";
    return pv::ToAnsi(t);
}

// Key lines in these protocols are "MACHINE\" followed by the upper-cased path below
// HKEY_LOCAL_MACHINE.
std::wstring MachineKey(const std::wstring& path) { return L"MACHINE\\" + pv::Upper(path); }

// True only when the service opens and its current state is SERVICE_RUNNING. A failed manager open
// leaves svc null and gives false.
bool ServiceRunning(const std::wstring& name) {
    pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr);
    SERVICE_STATUS st{};
    return svc && ::QueryServiceStatus(svc.get(), &st) && st.dwCurrentState == SERVICE_RUNNING;
}
// A service counts as there when it can be opened for a status query.
bool ServiceThere(const std::wstring& name) {
    pv::UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    pv::UniqueScHandle svc(scm ? ::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr);
    return static_cast<bool>(svc);
}

// An entry without an uninstaller of its own, plus a protocol in the log folder. The run stops and
// deletes the service, ends the running program, deletes files and schedules the held one. It also
// applies the undo file and removes only the uninstall keys the protocol names.
TEST_F(DoUninstallTest, ProtocolIsUndone) {
    pvtest::ScratchDir inst(L"Protocol App");
    pvtest::ScratchKey data;  // what the setup changed in the registry
    const std::wstring id = pvtest::UniqueName(L"PvProto");
    Entry entry(id), helper(id + L"_Helper");
    const std::wstring service = pvtest::UniqueName(L"PvFxSvc");
    // Stops and deletes the service at scope end whatever happened; errors from sc are ignored.
    struct ServiceCleanup {
        std::wstring name;
        ~ServiceCleanup() {
            pvtest::Run(L"sc stop " + name);
            pvtest::Run(L"sc delete " + name);
        }
    } serviceCleanup{service};

    // Installed files: a service program, a running program, data, a locked file.
    const std::wstring svcExe = inst / L"svc.exe", toolExe = inst / L"tool.exe";
    // One fixture program serves as the service image and, started with --sleep, as a running
    // program.
    ASSERT_TRUE(::CopyFileW(FixtureFile(L"fixture_service.exe").c_str(), svcExe.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(FixtureFile(L"fixture_service.exe").c_str(), toolExe.c_str(), FALSE));
    ASSERT_TRUE(inst.WriteFile(L"data.txt", "data"));
    ASSERT_TRUE(inst.WriteFile(L"sub\\deep.txt", "deep"));
    ASSERT_TRUE(inst.WriteFile(L"locked.dat", "locked"));
    // Opened with FILE_SHARE_READ only, so the file cannot be deleted while the handle lives and
    // the undo must schedule it.
    pv::UniqueFile lock(::CreateFileW((inst / L"locked.dat").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      0, nullptr));
    ASSERT_TRUE(lock);
    ASSERT_EQ(pvtest::Run(L"sc create " + service + L" binPath= \"" + svcExe + L"\""), 0);
    ASSERT_EQ(pvtest::Run(L"sc start " + service), 0);
    // sc start may return before the service runs, so its state is polled for up to 10 s.
    ASSERT_TRUE(WaitUntil([&] { return ServiceRunning(service); }, 10000));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring toolCmd = L"\"" + toolExe + L"\" --sleep";
    // CreateProcessW may write into its command line, so it gets the string's own buffer.
    ASSERT_TRUE(::CreateProcessW(nullptr, toolCmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    // The handle is kept so the test can check that the run ended the program.
    pv::UniqueHandle tool(pi.hProcess);

    // Registry: one value added, one changed; the undo file puts both back.
    {
        pv::RegistryViewScope v(true);
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, data.path(), L"Added", L"new"));
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, data.path(), L"Changed", L"new"));
    }
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Protocol App"));  // no uninstaller of its own
    ASSERT_TRUE(helper.Sz(L"DisplayName", L"Purvane Protocol App Helper"));
    const std::vector<std::wstring> keys = {
        MachineKey(entry.Path()), MachineKey(helper.Path()),
        MachineKey(data.path()),  // not an uninstall entry: stays
        MachineKey(kUninstall),   // the Uninstall key itself: stays
        MachineKey(helper.Path() + L"\\Sub"),
    };
    const std::vector<std::wstring> files = {
        svcExe, toolExe, inst / L"data.txt", inst / L"sub\\deep.txt", inst / L"locked.dat", inst / L"missing.txt",
        // Never acted on, only reported:
        pv::WindowsFolder, L"C:\\", L"c:/program files", pv::WindowsFolder + L"\\system32\\..", L"relative\\file.txt",
    };
    // Record lines name a value as the key, then "\\*VAL*\\", then the value's name.
    const std::wstring recorded = L"MACHINE\\" + data.path() + L"\\\\*VAL*\\\\";
    // The services section names the test service and EVENTLOG, which the plan must refuse.
    // regCount 2 matches the two recorded values.
    ASSERT_TRUE(logs_.WriteFile(id + L".txt", ProtocolText(keys, {pv::Upper(service), L"EVENTLOG"}, files, 2,
                                                           {recorded + L"Added", recorded + L"Changed"})));
    // The undo file deletes Added and sets Changed back to "old".
    const std::wstring undo = L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + data.path() +
                              L"]\r\n\"Added\"=-\r\n\"Changed\"=\"old\"\r\n\r\n";
    ASSERT_TRUE(logs_.WriteFile(id + L".reg", Utf16File(undo)));

    TTreeData_Uninstall rec;
    ASSERT_TRUE(ReadRecord(entry.Path(), rec));
    // The record found the protocol by the entry's name in the log folder and read its
    // RegistryValues count.
    ASSERT_TRUE(pv::EqualsI(rec.Protokollfile, logs_ / (id + L".txt")));
    ASSERT_EQ(rec.Protokoll_RegCount, 2u);

    Runner r;
    r.run.Options.AutoWait = true;
    ASSERT_TRUE(r.Go({rec}));
    const auto& res = r.run.Results.at(0);

    EXPECT_TRUE(res.Success);
    EXPECT_EQ(res.Outcome, TUninstallOutcome::EntryRemoved);
    EXPECT_TRUE(res.ProtocolUndone);
    // Services
    EXPECT_FALSE(ServiceThere(service));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\" + service));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\EventLog"));
    // Processes
    EXPECT_EQ(::WaitForSingleObject(tool.get(), 0), WAIT_OBJECT_0);
    // Files: deleted, the locked one left for the restart.
    for (const auto& f : {svcExe, toolExe, inst / L"data.txt", inst / L"sub\\deep.txt"}) EXPECT_FALSE(FileThere(f)) << f;
    EXPECT_TRUE(FileThere(inst / L"locked.dat"));
    EXPECT_EQ(r.run.GLOBAL_COUNT_FILES_DELETE_ONREBOOT, 1);
    std::vector<uint8_t> raw;
    DWORD rawType = 0;
    ASSERT_TRUE(pv::RegReadRaw(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                               L"PendingFileRenameOperations", raw, rawType));
    const std::wstring pending(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
    EXPECT_NE(pv::FindI(pending, L"\\??\\" + inst / L"locked.dat"), std::wstring::npos);
    // Registry undo
    {
        pv::RegistryViewScope v(true);
        EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, data.path(), L"Added"));
        EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, data.path(), L"Changed"), L"old");
    }
    // Uninstall keys: the entries go, nothing else.
    EXPECT_FALSE(entry.There());
    EXPECT_FALSE(helper.There());
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, data.path()));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, kUninstall));
    // The plan the person confirmed: protected folders and other non-paths are refused and named
    // so, keys that are no uninstall entry as well.
    ASSERT_EQ(r.plans.size(), 1u);
    const pv::undoplan::Plan& plan = r.plans[0].Items;
    using pv::undoplan::Refusal;
    // Returns the refusal of the first plan file whose path matches, ignoring case, or nullopt
    // when the plan does not list the path.
    auto fileRefusal = [&](const std::wstring& path) -> std::optional<Refusal> {
        for (const auto& f : plan.files)
            if (pv::EqualsI(pv::FromU16(f.path), path)) return f.refusal;
        return std::nullopt;
    };
    const std::pair<std::wstring, Refusal> refusedFiles[] = {
        {pv::WindowsFolder, Refusal::WindowsFolder},
        {L"C:\\", Refusal::ProtectedFolder},
        {pv::ExcludeTrailingBackslash(pv::CanonicalPath(L"C:\\Program Files").path), Refusal::ProtectedFolder},
        {pv::WindowsFolder + L"\\system32\\..", Refusal::ParentStep},
        {L"relative\\file.txt", Refusal::NotADrivePath},
    };
    for (const auto& [path, why] : refusedFiles) EXPECT_EQ(fileRefusal(path), why) << path;
    for (const auto& f : {svcExe, toolExe, inst / L"data.txt", inst / L"sub\\deep.txt", inst / L"locked.dat"})
        EXPECT_EQ(fileRefusal(f), Refusal::None) << f;
    // The five existing files in the install folder are the ones accepted; missing.txt counts as
    // already gone.
    EXPECT_EQ(plan.FileCounts(), (pv::undoplan::Counts{5, 5}));
    EXPECT_EQ(plan.filesGone, 1u);
    EXPECT_EQ(plan.ServiceCounts(), (pv::undoplan::Counts{1, 1}));  // EVENTLOG is refused
    // The running programs: the tool, and the service's own process while it runs.
    bool toolListed = false;
    // Every listed process must be the tool or the service image, and the tool must be among them.
    for (const auto& p : plan.processes) {
        const std::wstring image = pv::FromU16(p.image);
        toolListed |= pv::EqualsI(image, toolExe);
        EXPECT_TRUE(pv::EqualsI(image, toolExe) || pv::EqualsI(image, svcExe)) << image;
    }
    EXPECT_TRUE(toolListed);
    // Each key that is not an uninstall entry must be listed as refused with NotAnEntry, under its
    // text as the protocol gives it.
    for (const auto& key : {MachineKey(data.path()), MachineKey(kUninstall), MachineKey(helper.Path() + L"\\Sub")}) {
        const bool refused = std::any_of(plan.registry.begin(), plan.registry.end(), [&](const pv::undoplan::RegItem& i) {
            return i.refusal == Refusal::NotAnEntry && pv::FromU16(i.text) == key;
        });
        EXPECT_TRUE(refused) << key;
    }
    EXPECT_TRUE(FolderThere(pv::WindowsFolder));
    EXPECT_FALSE(FolderThere(inst / L"sub")) << "a folder the undo emptied goes";
    EXPECT_TRUE(FolderThere(inst.path())) << "one that still holds a file stays";
    // The protocol pair went with the program.
    EXPECT_FALSE(FileThere(logs_ / (id + L".txt")));
    EXPECT_FALSE(FileThere(logs_ / (id + L".reg")));

    // Counts: entry (backup), service key, helper key; 4 files, the scheduled one, 2 protocol
    // files; service, process and the emptied folder; the undo's values.
    EXPECT_EQ(res.Counts.RegKeysDeleted, 3);
    EXPECT_EQ(res.Counts.FilesDeleted, 7);
    EXPECT_EQ(res.Counts.OtherActions, 3);
    EXPECT_EQ(res.Counts.RegValuesDeleted, 2);
}

// A record whose Protokollfile points outside the log folders must not be undone. One in the older
// log folder is undone, but its file is kept. The entry has no uninstaller, so only the protocol
// acts.
TEST_F(DoUninstallTest, ProtocolsAreUsedOnlyFromTheLogFolders) {
    // Logs and Legacy are the two log folders; Subfolder lies below Logs; Elsewhere is an
    // unrelated scratch folder.
    enum Where { Logs, Legacy, Subfolder, Elsewhere };
    struct Case {
        const char* what;
        Where where;
        bool undone, protocolDeleted;
    } cases[] = {
        {"log folder", Logs, true, true},
        {"older version's folder: read only", Legacy, true, false},
        {"below the log folder", Subfolder, false, false},
        {"another folder", Elsewhere, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pvtest::ScratchDir inst(L"Protocol Place"), elsewhere(L"elsewhere");
        ASSERT_TRUE(inst.WriteFile(L"file.txt", "x"));
        const std::wstring id = pvtest::UniqueName(L"PvPlace");
        Entry entry(id);
        ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Protocol Place"));
        const std::string text = ProtocolText({MachineKey(entry.Path())}, {}, {inst / L"file.txt"}, 0);
        std::wstring protocol;
        switch (c.where) {
            case Logs: protocol = logs_ / (id + L".txt"); break;
            case Legacy: protocol = legacy_ / (id + L".txt"); break;
            case Subfolder: protocol = logs_ / (L"sub\\" + id + L".txt"); break;
            case Elsewhere: protocol = elsewhere / (id + L".txt"); break;
        }
        if (c.where == Subfolder) {
            ASSERT_TRUE(logs_.MakeDir(L"sub"));
        }
        ASSERT_TRUE(pv::WriteFileAtomic(protocol, text));
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(entry.Path(), rec));
        rec.Protokollfile = protocol;  // as a damaged or planted record would carry it
        Runner r;
        // AutoWait is not set; there is no uninstaller to wait for.
        ASSERT_TRUE(r.Go({rec}));
        EXPECT_EQ(r.run.Results.at(0).ProtocolUndone, c.undone);
        // The logged file is gone exactly when the protocol was undone.
        EXPECT_EQ(!FileThere(inst / L"file.txt"), c.undone);
        EXPECT_EQ(!FileThere(protocol), c.protocolDeleted);
    }
}

// A protocol and undo file planted in the log folder for a real NSIS or MSI program, naming
// canaries besides the program's own logged files and keys. After the uninstall with the plan
// confirmed every canary is as it was, the plan named each one as refused, the program's own
// files and keys are gone, and the backup set of the undone keys restores them.
TEST_F(DoUninstallTest, PlantedProtocolChangesNothingThatWasNotConfirmed) {
    using pv::undoplan::Refusal;
    // The App Paths and firewall-rule keys that the NSIS fixture setup writes into and its
    // uninstaller leaves behind.
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
    const std::wstring rules = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
    // Separator between key and value name in record lines. A record that ends with it names the
    // key's default value.
    const std::wstring sep = L"\\\\*VAL*\\\\";
    for (const bool msi : {false, true}) {
        SCOPED_TRACE(msi ? "MSI" : "NSIS");
        pvtest::ScratchDir base(L"Planted");
        // The program's own key, which only the protocol undo removes.
        pvtest::ScratchKey own(HKEY_LOCAL_MACHINE, L"PvOwn");
        // Plants the canaries the protocol will name. An empty result from ChangedCanary means
        // none changed.
        pvtest::PlantedProtocol planted;
        ASSERT_TRUE(planted.PlantCanaries());
        const std::wstring id = pvtest::UniqueName(L"planted");
        // Removes the MSI package at scope end if the run left its entry.
        struct MsiCleanup {
            bool on = false;
            ~MsiCleanup() {
                if (on && KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + kPackageCode))
                    pvtest::Run(L"msiexec.exe /x " + kPackageCode + L" /qn");
            }
        } msiCleanup;
        std::wstring key, folder;
        std::vector<std::wstring> ownFiles, ownRecords, leftBehind;
        std::wstring ownUndo;
        if (msi) {
            ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn"), 0);
            msiCleanup.on = true;
            key = kUninstall + L"\\" + kPackageCode;
            wchar_t pf[MAX_PATH];
            ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Purvane Fixture Package", pf, MAX_PATH);
            folder = pf;
            // A file the setup wrote that its uninstaller does not know.
            ASSERT_TRUE(pv::WriteFileAtomic(folder + L"\\app.log", "installed"));
            ownFiles = {folder + L"\\dummyapp.exe", folder + L"\\app.log"};
            leftBehind = {folder + L"\\app.log"};
        } else {
            folder = base / L"App";
            // /LEFTOVERS makes the fixture leave the files in leftBehind after its own
            // uninstaller, as asserted below, so only the protocol removes them.
            ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id +
                                  L" /SILENTUNINSTALL /LEFTOVERS /D=" + folder),
                      0);
            key = kUninstall + L"\\PurvaneFixtureApp_" + id;
            for (const wchar_t* f : {L"dummyapp.exe", L"uninstall.exe", L"fixture.ini", L"settings.ini",
                                     L"data\\cache\\cache.bin"})
                ownFiles.push_back(folder + L"\\" + f);
            leftBehind = {folder + L"\\settings.ini", folder + L"\\data\\cache\\cache.bin"};
            // The App Paths key and the firewall rule the setup wrote, which its uninstaller leaves.
            const std::wstring ap = appPaths + L"\\pvfixture_" + id + L".exe";
            // The App Paths key's default value (the record ending in the separator), its Path
            // value and the firewall rule value.
            ownRecords = {L"MACHINE\\" + ap + sep, L"MACHINE\\" + ap + sep + L"Path",
                          L"MACHINE\\" + rules + sep + L"PurvaneFixtureRule_" + id};
            // The undo deletes the values first, then the key through a "[-...]" section. The
            // firewall rule is a single value delete, since its key is shared.
            ownUndo = L"[HKEY_LOCAL_MACHINE\\" + ap + L"]\r\n@=-\r\n\"Path\"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\" + ap +
                      L"]\r\n\r\n[HKEY_LOCAL_MACHINE\\" + rules + L"]\r\n\"PurvaneFixtureRule_" + id + L"\"=-\r\n\r\n";
        }
        for (const auto& f : leftBehind) ASSERT_TRUE(FileThere(f)) << f;
        // The program's own key: created by the setup with a value and a subkey.
        {
            pv::RegistryViewScope v(true);
            ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, own.path(), L"Version", L"1.0"));
            ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, own / L"Settings", L"Theme", L"dark"));
        }
        ownRecords.push_back(L"MACHINE\\" + own.path() + sep + L"Version");
        ownRecords.push_back(L"MACHINE\\" + own.path() + L"\\Settings" + sep + L"Theme");
        // The Settings subkey is cleared and deleted before its parent.
        ownUndo += L"[HKEY_LOCAL_MACHINE\\" + own.path() + L"\\Settings]\r\n\"Theme\"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\" +
                   own.path() + L"\\Settings]\r\n\r\n[HKEY_LOCAL_MACHINE\\" + own.path() +
                   L"]\r\n\"Version\"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\" + own.path() + L"]\r\n\r\n";
        const std::wstring name = L"planted_" + id;
        // Writes protocol and undo file as "planted_<id>" in the log folder, for the entry key,
        // the program's own files and records and the undo text.
        ASSERT_TRUE(planted.Write(logs_.path(), name, key, ownFiles, ownRecords, ownUndo));
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(key, rec));
        ASSERT_TRUE(pv::EqualsI(rec.Protokollfile, logs_ / (name + L".txt"))) << rec.Protokollfile;

        Runner r;
        r.run.Options.AutoWait = true;
        // HideOrgSetups makes the real uninstaller run quietly.
        r.run.Options.HideOrgSetups = true;
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        EXPECT_TRUE(res.Success);
        EXPECT_TRUE(res.EntryGone);
        EXPECT_TRUE(res.ProtocolUndone);

        // Nothing that was not confirmed changed.
        EXPECT_EQ(planted.ChangedCanary(), L"");
        // The plan named every canary as refused, with its reason.
        ASSERT_EQ(r.plans.size(), 1u);
        const pv::undoplan::Plan& plan = r.plans[0].Items;
        auto fileRefusal = [&](const std::wstring& path) -> std::optional<Refusal> {
            for (const auto& f : plan.files)
                if (pv::EqualsI(pv::FromU16(f.path), path)) return f.refusal;
            return std::nullopt;
        };
        EXPECT_EQ(fileRefusal(planted.SystemCanary()), Refusal::WindowsFolder);
        EXPECT_EQ(fileRefusal(planted.DocumentsCanary()), Refusal::PersonalFolder);
        EXPECT_EQ(fileRefusal(planted.DotDotLine()), Refusal::ParentStep);
        ASSERT_EQ(plan.services.size(), 1u);
        EXPECT_EQ(plan.services[0].refusal, Refusal::ImageNotAdded);
        // Keys are upper-cased so the lookup ignores case. Lines that name a key rather than a
        // value are filed under an empty value name.
        std::map<std::pair<std::wstring, std::wstring>, Refusal> registry;  // key, value -> refusal
        for (const auto& i : plan.registry) registry[{pv::Upper(pv::FromU16(i.key)), pv::FromU16(i.value)}] = i.refusal;
        EXPECT_EQ(registry[std::make_pair(pv::Upper(planted.CanaryKey()), std::wstring(L"Keep"))], Refusal::NotRecorded);
        EXPECT_EQ(registry[std::make_pair(pv::Upper(planted.CanaryKey()), std::wstring(L"Added"))], Refusal::NotRecorded);
        EXPECT_EQ(registry[std::make_pair(pv::Upper(planted.CanaryKey() + L"\\Precious"), std::wstring())],
                  Refusal::NotRecorded);
        // The service key is refused as ServiceKept; the program's own Version value is accepted.
        EXPECT_EQ(registry[std::make_pair(pv::Upper(planted.ServiceKey()), std::wstring())], Refusal::ServiceKept);
        EXPECT_EQ(registry[std::make_pair(pv::Upper(own.path()), std::wstring(L"Version"))], Refusal::None);

        // The program's own logged files, folders and keys are gone.
        for (const auto& f : leftBehind) EXPECT_FALSE(FileThere(f)) << f;
        EXPECT_FALSE(FolderThere(folder));
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, own.path()));
        if (!msi) {
            EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, appPaths + L"\\pvfixture_" + id + L".exe"));
            EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, rules, L"PurvaneFixtureRule_" + id));
        }

        // One backup set holds what the undo changed, and the Backups page restores it.
        pv::TBackups sets(nullptr);
        sets.Read_Backups();
        size_t found = 0;
        for (size_t i = 0; i < sets.Tree().Count(); ++i) {
            const bool ours = sets.Tree().At(i).data.Action == L"UNINSTALL_PROTOCOL";
            sets.Tree().At(i).selected = ours;
            if (ours) {
                ++found;
                EXPECT_EQ(sets.Tree().At(i).data.Display, rec.DisplayName);
            }
        }
        ASSERT_EQ(found, 1u);
        // The restore brings back the values the undo removed, with their old data.
        EXPECT_EQ(sets.Restore_SelectedChecked().outcome, pv::RestoreOutcome::Restored);
        {
            pv::RegistryViewScope v(true);
            EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, own.path(), L"Version"), L"1.0");
            EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, own / L"Settings", L"Theme"), L"dark");
            if (!msi) {
                const std::wstring ap = appPaths + L"\\pvfixture_" + id + L".exe";
                EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, ap, L"Path"), folder);
                EXPECT_TRUE(pv::RegValueExists(HKEY_LOCAL_MACHINE, rules, L"PurvaneFixtureRule_" + id));
                // The restored App Paths key and firewall rule are removed again by hand, since
                // the fixture's uninstaller does not remove them.
                DeleteKey(HKEY_LOCAL_MACHINE, ap);
                pv::RegDeleteValue(HKEY_LOCAL_MACHINE, rules, L"PurvaneFixtureRule_" + id);
            }
        }
        EXPECT_EQ(planted.ChangedCanary(), L"") << "the restore brings back only what the undo changed";
        // The selected set is deleted so the next pass of the loop finds only its own.
        EXPECT_EQ(sets.Delete_Selected_Backups(), 1u);
    }
}

// A protocol or undo file that neither an administrator, the system nor this account owns is
// used only after an explicit yes, asked before its plan; a plan that is not confirmed changes
// nothing. Wine keeps no owners, so the owners are given to the run.
TEST_F(DoUninstallTest, ProtocolOfAnotherAccountIsUsedOnlyAfterAnExplicitYes) {
    // The SID of the account running the test.
    const std::wstring me = pv::ProcessUserSid();
    ASSERT_FALSE(me.empty());
    // S-1-5-32-544 is the well-known Administrators group and S-1-5-18 the local system. other is
    // an account SID that is neither of these nor the test's own.
    const std::wstring admins = L"S-1-5-32-544", other = L"S-1-5-21-1111-2222-3333-1001";
    // The two owners are what OwnerOf reports; an empty owner is the case where the owner cannot
    // be read. The flags give the answers to both questions, then whether the foreign question,
    // the plan and the undo are expected.
    struct Case {
        const char* what;
        std::wstring protocolOwner, undoOwner;
        bool yesToForeign, yesToPlan;
        bool foreignAsked, planShown, undone;
    } cases[] = {
        {"administrators", admins, admins, false, true, false, true, true},
        {"the system", L"S-1-5-18", admins, false, true, false, true, true},
        {"this account", me, me, false, true, false, true, true},
        {"another account, no", other, admins, false, true, true, false, false},
        {"another account, yes", other, admins, true, true, true, true, true},
        {"undo file of another account, no", admins, other, false, true, true, false, false},
        {"owner not readable, no", L"", admins, false, true, true, false, false},
        {"plan not confirmed", admins, admins, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pvtest::ScratchDir inst(L"Owned App");
        pvtest::ScratchKey data;
        ASSERT_TRUE(inst.WriteFile(L"file.txt", "x"));
        {
            pv::RegistryViewScope v(true);
            ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, data.path(), L"Added", L"new"));
        }
        const std::wstring id = pvtest::UniqueName(L"PvOwned");
        Entry entry(id);
        ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Owned " + id));
        ASSERT_TRUE(logs_.WriteFile(id + L".txt", ProtocolText({MachineKey(entry.Path())}, {}, {inst / L"file.txt"}, 1,
                                                               {L"MACHINE\\" + data.path() + L"\\\\*VAL*\\\\Added"})));
        ASSERT_TRUE(logs_.WriteFile(id + L".reg", Utf16File(L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                                                            data.path() + L"]\r\n\"Added\"=-\r\n\r\n")));
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(entry.Path(), rec));
        Runner r;
        r.confirmForeign = c.yesToForeign;
        r.confirmPlan = c.yesToPlan;
        std::vector<std::wstring> looked;
        // The run asks OwnerOf for each file. The .reg undo file gets undoOwner; the protocol gets
        // protocolOwner.
        r.run.OwnerOf = [&](const std::wstring& file) {
            looked.push_back(file);
            return pv::EndsWithI(file, L".reg") ? c.undoOwner : c.protocolOwner;
        };
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        EXPECT_EQ(looked.size(), 2u) << "both files' owners are looked up";
        // The foreign question comes once when either owner is foreign or unreadable. A no there
        // ends the undo before any plan is shown.
        EXPECT_EQ(r.foreign.size(), c.foreignAsked ? 1u : 0u);
        if (!r.foreign.empty()) {
            EXPECT_EQ(r.foreign[0].ProtocolOwnerSid, c.protocolOwner);
        }
        EXPECT_EQ(res.ForeignProtocol, c.foreignAsked);
        EXPECT_EQ(r.plans.size(), c.planShown ? 1u : 0u);
        EXPECT_EQ(res.ProtocolUndone, c.undone);
        // UndoDeclined is the exact opposite of ProtocolUndone in every case.
        EXPECT_EQ(res.UndoDeclined, !c.undone);
        EXPECT_EQ(FileThere(inst / L"file.txt"), !c.undone);
        pv::RegistryViewScope v(true);
        EXPECT_EQ(pv::RegValueExists(HKEY_LOCAL_MACHINE, data.path(), L"Added"), !c.undone);
        // A protocol that was not used stays for later.
        EXPECT_EQ(FileThere(logs_ / (id + L".txt")), !c.undone);
    }
}

// An uninstaller that leaves its entry and itself behind (here one that says no) leaves its
// program installed: the person is asked before the protocol undo and the leftover search. On
// no neither happens; on yes both do, and the leftover search still treats the program as
// installed: nothing in its folder is offered.
TEST_F(DoUninstallTest, ProgramStillInstalledAfterItsUninstallerIsAskedAboutAndStaysProtected) {
    // Both answers to the question after an incomplete uninstall are run, each against a freshly
    // installed Inno program.
    for (const bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "yes" : "no");
        InnoApp app;
        ASSERT_TRUE(app.Install()) << "setup exit code " << app.setup->ExitCode();
        TTreeData_Uninstall rec;
        ASSERT_TRUE(ReadRecord(app.Key(), rec));
        const std::wstring id = pvtest::UniqueName(L"PvStill");
        pvtest::ScratchDir elsewhere(L"StillElsewhere");
        ASSERT_TRUE(elsewhere.WriteFile(L"logged.dat", "x"));
        // The protocol names no keys and one file outside the program folder; it is tied to the
        // record by hand.
        ASSERT_TRUE(logs_.WriteFile(id + L".txt", ProtocolText({}, {}, {elsewhere / L"logged.dat"}, 0)));
        rec.Protokollfile = logs_ / (id + L".txt");

        Runner r;
        r.run.Options.AutoWait = true;
        r.limitMs = 4000;  // the user gives up waiting and clicks "finished"
        r.goOnAfterIncomplete = goOn;
        // The flow's leftover search runs with both registry searches off.
        pv::UninstallFlow flow;
        flow.Leftovers().UseDirectRegistrySearch = false;
        flow.Leftovers().RegistrySearch = nullptr;
        // Attach ties the flow to the run before Go; its second argument is passed as true.
        flow.Attach(r.run, true);
        ASSERT_TRUE(r.Go({rec}));
        const auto& res = r.run.Results.at(0);
        EXPECT_EQ(res.Outcome, TUninstallOutcome::NotDone);
        // StillInstalled marks the program as left installed, and the question after an incomplete
        // uninstall must come exactly once.
        EXPECT_TRUE(res.StillInstalled);
        EXPECT_EQ(r.incompleteAsked, 1);
        EXPECT_EQ(res.GoOnDeclined, !goOn);
        EXPECT_EQ(r.plans.size(), goOn ? 1u : 0u);
        EXPECT_EQ(res.ProtocolUndone, goOn);
        EXPECT_EQ(FileThere(elsewhere / L"logged.dat"), !goOn);
        EXPECT_TRUE(app.EntryThere());
        // The leftover search: not at all after a no; after a yes nothing of the program's folder.
        const auto& nodes = flow.Leftovers().Nodes;
        if (!goOn) {
            EXPECT_TRUE(nodes.empty());
        }
        // After a yes, no leftover node may lie in the program's folder.
        for (const auto& n : nodes)
            EXPECT_FALSE(pv::StartsWithI(n.Path, app.folder)) << pv::ToUtf8(n.Path);
        EXPECT_TRUE(FileThere(app.exe));
        // The uninstall record is written after either answer.
        ASSERT_EQ(flow.RecordFiles().size(), 1u) << "the record is written either way";
    }
}

// ---- restore points --------------------------------------------------------------------------

TEST_F(DoUninstallTest, RestorePointIsNeverClaimedWithoutWindowsMakingOne) {
    const std::wstring key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
    const wchar_t* freq = L"SystemRestorePointCreationFrequency";
    // Wine exports wine_get_version from ntdll; on Windows the lookup gives null.
    const bool isWine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (bool hadValue : {false, true}) {
        SCOPED_TRACE(hadValue);
        // Each pass starts without the frequency value; the second pass then sets it to 1440.
        pv::RegDeleteValue(HKEY_LOCAL_MACHINE, key, freq);
        if (hadValue) {
            ASSERT_TRUE(pv::RegWriteInteger(HKEY_LOCAL_MACHINE, key, freq, 1440));
        }
        TDoUninstall run;
        std::wstring text;
        // Whatever Create_RestorePoint does with the frequency value, it must leave it as found:
        // absent stays absent and 1440 stays 1440.
        const DWORD code = run.Create_RestorePoint(&text);
        if (isWine) {  // Wine keeps no restore points
            EXPECT_NE(code, 0u);
            EXPECT_FALSE(text.empty());
        }
        // The frequency setting is as it was before.
        EXPECT_EQ(pv::RegValueExists(HKEY_LOCAL_MACHINE, key, freq), hadValue);
        if (hadValue) {
            EXPECT_EQ(pv::RegReadInteger(HKEY_LOCAL_MACHINE, key, freq), 1440);
        }
    }
    // Leaves the value absent after the test.
    pv::RegDeleteValue(HKEY_LOCAL_MACHINE, key, freq);
}

// ---- the run itself ----------------------------------------------------------------------------

TEST_F(DoUninstallTest, ListTakesTheCheckedProgramsOrElseTheSelectedOne) {
    pvtest::ScratchDir folder(L"sized");
    // The two files, one in a subfolder, hold 5000 bytes together, so the size is counted through
    // nested folders.
    ASSERT_TRUE(folder.WriteFile(L"a.bin", std::string(3000, 'a')));
    ASSERT_TRUE(folder.WriteFile(L"sub\\b.bin", std::string(2000, 'b')));
    const std::wstring cacheKey = pv::ProductKey + L"\\Cache\\Software";
    // The size is cached under the upper-cased install folder with its trailing backslash.
    const std::wstring cacheName = pv::Upper(folder.path() + L"\\");
    pv::TUninstallTree tree;
    // Adds an entry to the tree and sets its checked and selected marks.
    auto add = [&](const wchar_t* name, uint32_t kb, const std::wstring& loc, bool checked, bool selected) {
        auto& d = tree.Add();
        d.DisplayName = name;
        d.SizeKB = kb;
        d.InstallLocation = loc;
        tree.At(tree.Count() - 1).checked = checked;
        tree.At(tree.Count() - 1).selected = selected;
    };
    add(L"A", 10, L"", false, true);
    add(L"B", 0, folder.path() + L"\\", true, false);  // sized from its folder: 5000 bytes -> 5 KiB
    add(L"C", 20, L"", true, false);
    TDoUninstall run;
    run.UNINSTALL_TYP = pv::uninstallType_Software;
    // Checked entries are taken in tree order; the selected but unchecked A is left out. The
    // result is the sum of SizeKB times 1024, here (5 + 20) * 1024. B's SizeKB of 0 is replaced by
    // its folder's size, which is also cached.
    EXPECT_EQ(run.Add_SourceTree_To_UninstallList(tree), (5 + 20) * 1024);
    ASSERT_EQ(run.Items.size(), 2u);
    EXPECT_EQ(run.Items[0].DisplayName, L"B");
    EXPECT_EQ(run.Items[0].SizeKB, 5u);
    EXPECT_EQ(run.Items[1].DisplayName, L"C");
    EXPECT_EQ(pv::RegReadInt64(HKEY_LOCAL_MACHINE, cacheKey, cacheName), 5);
    pv::RegDeleteValue(HKEY_LOCAL_MACHINE, cacheKey, cacheName);

    // With nothing checked the selected entry is taken instead, and Items is replaced rather than
    // appended to.
    for (size_t i = 0; i < tree.Count(); ++i) tree.At(i).checked = false;
    EXPECT_EQ(run.Add_SourceTree_To_UninstallList(tree), 10 * 1024);
    ASSERT_EQ(run.Items.size(), 1u);
    EXPECT_EQ(run.Items[0].DisplayName, L"A");
    EXPECT_EQ(run.ItemCount(), 1u);
}

// For apps, RemoveOtherItem is called for each index below OtherItemCount, in order. A false
// result counts as an error, and the totals it added are kept either way. Three items with index 1
// failing give 2 successes, 1 error and 6 files.
TEST_F(DoUninstallTest, PluginAndAppItemsGoThroughTheirHooks) {
    TDoUninstall run;
    run.UNINSTALL_TYP = pv::uninstallType_Apps;
    run.OtherItemCount = 3;
    std::vector<size_t> seen;
    run.RemoveOtherItem = [&](size_t i, pv::TUninstallTotals& t) {
        seen.push_back(i);
        t.FilesDeleted += 2;
        return i != 1;
    };
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(run.STATS_SUCCESS, 2u);
    EXPECT_EQ(run.STATS_ERRORS, 1u);
    EXPECT_EQ(run.Totals.FilesDeleted, 6);
    EXPECT_FALSE(run.RESULT_ABORTED_STEP1);

    // A software run with no items returns false and sets RESULT_ABORTED_STEP1.
    TDoUninstall empty;
    empty.UNINSTALL_TYP = pv::uninstallType_Software;
    EXPECT_FALSE(empty.Run());
    EXPECT_TRUE(empty.RESULT_ABORTED_STEP1);
}

// Two entries whose uninstaller sleeps for a minute. Abort after 1 s ends the wait on the first
// and skips the second.
TEST_F(DoUninstallTest, AbortEndsTheRunAfterTheCurrentItem) {
    pvtest::ScratchDir dir(L"Abort");
    // An uninstaller that runs for a minute.
    ASSERT_TRUE(::CopyFileW(FixtureFile(L"fixture_service.exe").c_str(), (dir / L"wait.exe").c_str(), FALSE));
    Entry a(pvtest::UniqueName(L"PvAbortA")), b(pvtest::UniqueName(L"PvAbortB"));
    for (Entry* e : {&a, &b}) {
        ASSERT_TRUE(e->Sz(L"DisplayName", L"Purvane Abort " + e->Path().substr(e->Path().rfind(L'\\') + 1)));
        ASSERT_TRUE(e->Sz(L"UninstallString", L"\"" + dir.path() + L"\\wait.exe\" --sleep"));
    }
    TTreeData_Uninstall ra, rb;
    ASSERT_TRUE(ReadRecord(a.Path(), ra));
    ASSERT_TRUE(ReadRecord(b.Path(), rb));
    Runner r;
    r.run.Options.AutoWait = true;
    r.run.OnIdle = [&] {
        if (::GetTickCount64() - r.started > 1000) r.run.Abort();
    };
    const ULONGLONG t0 = ::GetTickCount64();
    ASSERT_TRUE(r.Go({ra, rb}));
    // Well under the uninstaller's minute: the abort does not wait for it to finish.
    EXPECT_LT(::GetTickCount64() - t0, 15000u);
    ASSERT_EQ(r.run.Results.size(), 1u);
    EXPECT_EQ(r.run.Results[0].Outcome, TUninstallOutcome::NotDone);
    EXPECT_EQ(r.run.STATS_ERRORS, 1u);
    r.run.Prepare_ResultScreen();
    // After the run, both the global abort flag and STOP are back to false.
    EXPECT_FALSE(pv::AbortRequested);
    EXPECT_FALSE(r.run.STOP);
}

}  // namespace
