// The uninstall dialog as the user sees it: opened by a small host for programs picked by name from
// the installed-program list, driven by control name from this process, against real installers:
// an NSIS program whose wait ends through "Original-Deinstallation ist beendet" together with a
// program whose uninstaller cannot start, an MSI package whose end is detected by itself, an Inno
// Setup program whose uninstaller refuses while the dialog waits and is aborted, and the confirm
// page with more programs than tiles, cancelled.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "ui/controls.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "uninstall/tests/planted_protocol.h"
#include "monitoring/protocol_reader.h"
#include "monitoring/tests/logged_install.h"
#include "uninstall/ui/uninstall_dialog.h"

namespace {

using pvtest::FileThere;
using pvtest::FolderThere;
using pvtest::KeyThere;
using pvtest::WaitUntil;

using pv::MessageId;

// Machine-wide uninstall key, relative to HKEY_LOCAL_MACHINE. Tests append a subkey to it, both to
// build entry paths and to check whether an installer created or removed its entry.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Serves as both the subkey name of the MSI fixture's uninstall entry and the product argument to
// msiexec /x in the cleanups, so the two must stay the same.
const std::wstring kPackageCode = L"{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A71}";

using pvtest::FixtureFile;

// Reads one 64-bit counter under pv::StatsKey. Tests read it before the run and compare
// afterwards, so only the difference counts: a reading of 7 before one completed uninstall is
// expected to be 8 after.
int64_t Stat(const wchar_t* name) { return pv::RegReadInt64(HKEY_LOCAL_MACHINE, pv::StatsKey, name); }


// The three dialog options the tests switch. Each test that uses them calls Set before starting
// the host, so the values are in place before the dialog opens.
struct UninstallOptions {
    pvtest::ScopedOption autoWait{L"CheckBox_Progs_AutoWait"};
    pvtest::ScopedOption hide{L"CheckBox_Progs_HideOrgSetups"};
    pvtest::ScopedOption answer{L"CheckBox_Progs_AutoUseOrgSetups"};
    // Writes each flag as 1 or 0. The tests' own comments read the first flag as the automatic end
    // of the wait and the second as silent uninstallers, for example "automatic end, silent
    // uninstallers" for (true, true, false).
    void Set(bool wait, bool h, bool a) const {
        autoWait.Set(wait ? 1 : 0);
        hide.Set(h ? 1 : 0);
        answer.Set(a ? 1 : 0);
    }
};

// An uninstall entry in the 64-bit machine view, removed on destruction.
class Entry {
public:
    // Only composes the path. Nothing is written to the registry until the first Sz call creates
    // the key.
    explicit Entry(const std::wstring& subkey) : path_(kUninstall + L"\\" + subkey) {}
    // RegDeleteTreeW clears the key through the default view. RegDeleteKeyExW then removes it in
    // the 64-bit view, where Sz created it. Neither return value is checked, so the destructor
    // also runs quietly for a key that was never written.
    ~Entry() {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, path_.c_str());
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), KEY_WOW64_64KEY, 0);
    }
    // Opens the key, creating it if missing, in the 64-bit view on every call. It then writes a
    // REG_SZ value and returns false if either step fails. When creation fails, nothing is
    // written.
    bool Sz(const std::wstring& name, const std::wstring& text) const {
        HKEY h = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                              &h, nullptr) != ERROR_SUCCESS)
            return false;
        // The byte count includes the terminating null, as REG_SZ requires: "ab" is stored as (2 +
        // 1) * 2 = 6 bytes.
        const bool ok = ::RegSetValueExW(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        ::RegCloseKey(h);
        return ok;
    }
    // Tests use this after the dialog has run, to prove that an entry the dialog could not or did
    // not process was left in place.
    bool There() const { return KeyThere(HKEY_LOCAL_MACHINE, path_); }

private:
    // Full subkey path below HKEY_LOCAL_MACHINE, fixed at construction and shared by Sz, There and
    // the destructor.
    std::wstring path_;
};

// One run of the dialog host.
class DialogHost : public pvdriver::HostProcess {
public:
    DialogHost() : HostProcess(10000) {}
    ~DialogHost() override { Stop(); }  // through the override below, while it still exists
    HWND Start(const std::vector<std::wstring>& programs) {
        std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\uninstall_dialog_host.exe\"";
        for (const auto& p : programs) cmd += L" --program \"" + p + L"\"";
        // The host's debug lines land beside the screenshots, for when a test fails.
        ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
        ::SetEnvironmentVariableW(L"PV_DEBUGLOG", L"C:\\pvscreens\\uninstall_dialog_host_debug.log");
        // Waits up to 60000 ms for a top window of class TForm_DoUninstall and returns it. A null
        // result fails the tests' ASSERT_TRUE.
        return HostProcess::Start(cmd, L"TForm_DoUninstall", 60000);
    }
    // IsWindowVisible is true only when the control and all its parents are visible. A control on
    // a tab sheet that is not the active page therefore reads as not shown, which is how the tests
    // tell the pages apart.
    bool Shows(const wchar_t* name) const {
        HWND h = pvdriver::FindControl(Top(), name, 0);
        return h && ::IsWindowVisible(h);
    }
    // Also requires the control to be enabled. The tests use this for the stop-waiting button,
    // which becomes enabled once the progress page is waiting for an uninstaller.
    bool Enabled(const wchar_t* name) const {
        HWND h = pvdriver::FindControl(Top(), name, 0);
        return h && ::IsWindowVisible(h) && ::IsWindowEnabled(h);
    }
    // Looks the control up by name under the top window and clicks it, returning the driver's
    // result.
    bool Click(const wchar_t* name) const { return pvdriver::Click(Control(name)); }
    // The host's exit code once it has ended; -1 when it does not end in time.
    int ExitCode(DWORD timeoutMs = 15000) const {
        // STILL_ACTIVE means the process had not ended within timeoutMs. It is mapped to -1 so
        // that it cannot be mistaken for the 10 or 11 the tests expect.
        const DWORD code = HostProcess::ExitCode(timeoutMs);
        return code == STILL_ACTIVE ? -1 : static_cast<int>(code);
    }
    // Creates the folder on every call, since a screenshot may be the first thing written there in
    // a run.
    void Screenshot(const std::wstring& name) const {
        ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
        const std::wstring path = L"C:\\pvscreens\\" + name + L".png";
        // In a void helper, a failing ASSERT_TRUE only returns from this function. It still marks
        // the test failed, but the test goes on to its next step.
        ASSERT_TRUE(pvdriver::Screenshot(Top(), path));
    }

protected:
    // A run still going is ended the way a user would: Close on the results page, else Abort.
    void AskToClose() override {
        // With no top window, or one already destroyed, there is nothing to click and the base
        // class is left to end the process.
        if (!Top() || !::IsWindow(Top())) return;
        // The Close button is visible only on the results page. Otherwise Abort is posted, which
        // covers the confirm and progress pages.
        if (HWND close = pvdriver::FindControl(Top(), L"BrioButton_Close", 0); close && ::IsWindowVisible(close))
            pvdriver::PostClick(close);
        else if (HWND abort = pvdriver::FindControl(Top(), L"BrioButton_Abort", 0))
            pvdriver::PostClick(abort);
    }
};

// Substring test used for the HTML labels, whose full text also holds formatting the tests do not
// pin down.
bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// Two programs are processed in one run: a real NSIS program that is removed, and an entry whose
// uninstaller cannot start. The test checks the confirm page, the manual end of the wait, the
// question about the program still installed, the results page and the global counters.
TEST(DoUninstallDialog, NsisEndsThroughTheButtonAndAnUnstartableUninstallerIsReportedFailed) {
    UninstallOptions options;
    options.Set(false, false, false);  // no automatic end: only the button ends the wait

    // A real NSIS program whose UninstallString carries /S.
    pvtest::ScratchDir base(L"Dialog Apps");
    // A per-run id keeps the setup's entry key, display name and folder apart from those of
    // earlier or parallel runs.
    const std::wstring id = pvtest::UniqueName(L"dlg");
    // The / operator joins a name onto the scratch folder. The folder is the install target for
    // the NSIS setup.
    const std::wstring folder = base / L"Nsis App";
    // The entry key the fixture setup creates for this id. It is checked before and after the run.
    const std::wstring nsisKey = kUninstall + L"\\PurvaneFixtureApp_" + id;
    const std::wstring nsisName = L"Purvane Fixture App " + id;
    // The fixture setup runs with /S and this id, and must exit with 0; any other exit code stops
    // the test before the dialog opens.
    ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id + L" /SILENTUNINSTALL /D=" +
                          folder),
              0);
    // Both are checked before the dialog opens, so that their later absence can only come from the
    // uninstall.
    ASSERT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, nsisKey));
    ASSERT_TRUE(FileThere(folder + L"\\uninstall.exe"));
    // A program whose uninstaller is no program at all.
    ASSERT_TRUE(base.WriteFile(L"Broken App\\uninst.exe", "this is no program"));
    // The entry gets its own unique subkey and is deleted when the test ends, whatever the dialog
    // did with it.
    Entry broken(pvtest::UniqueName(L"PvDlgNoStart"));
    const std::wstring brokenName = L"Purvane Unstartable " + id;
    ASSERT_TRUE(broken.Sz(L"DisplayName", brokenName));
    // The path is quoted because the scratch folder name contains spaces. The /S switch is passed
    // after it.
    ASSERT_TRUE(broken.Sz(L"UninstallString", L"\"" + (base / L"Broken App\\uninst.exe") + L"\" /S"));

    // The counters are read before the host starts, so the checks at the end only see what this
    // run added.
    const int64_t uninstallsBefore = Stat(L"TotalUninstalls");
    const int64_t objectsBefore = Stat(L"TotalDeletedObjectsDuringUninstalls");
    const int64_t bytesBefore = Stat(L"TotalDeletedObjectsDuringUninstalls_Bytes");

    // Declared after the entries, so it is destroyed before them. Its destructor's Stop ends a
    // host still running before the entries' keys are deleted.
    DialogHost host;
    // The tile order follows this order: the NSIS program on the first tile, the broken one on the
    // second.
    ASSERT_TRUE(host.Start({nsisName, brokenName}));

    // Confirm page: both programs on tiles, the deep-scan box checked, the restore point hidden.
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    // The progress sheet exists but is not the active page until Uninstall is clicked.
    EXPECT_FALSE(host.Shows(L"TabSheet_WindowsUninstall"));
    const std::wstring header = host.Text(L"HTMLabel_Header");
    // The count is the number of programs passed, in bold, followed by the software noun from the
    // message table.
    EXPECT_TRUE(Contains(header, L"<b>2 " + pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_SOFTWARE) + L"</b>")) << header;
    // 1536 * 1024 bytes is 1.5 MiB. The same figure is expected later on the results page and in
    // the bytes counter, so all three must agree.
    EXPECT_TRUE(Contains(header, L"Belegter Speicherplatz: <b>" + pv::ui::SizeToText(1536 * 1024) + L"</b>")) << header;
    EXPECT_EQ(host.Text(L"Panel_Tile1"), nsisName);
    EXPECT_EQ(host.Text(L"Panel_Tile2"), brokenName);
    // With two programs, the third tile and both paging buttons stay hidden.
    EXPECT_FALSE(host.Shows(L"Panel_Tile3"));
    EXPECT_FALSE(host.Shows(L"BrioButton_TilesBack"));
    EXPECT_FALSE(host.Shows(L"BrioButton_TilesNext"));
    ASSERT_TRUE(host.Shows(L"CheckBox_Progs_ResteSuchen"));
    // BM_GETCHECK returns BST_CHECKED for a checked box. The test expects the leftover-search box
    // to start checked.
    EXPECT_EQ(::SendMessageW(host.Control(L"CheckBox_Progs_ResteSuchen"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(host.Shows(L"CheckBox_Progs_RestorePoint"));
    host.Screenshot(L"douninstall_1_confirm");

    // This starts the run. From here the dialog moves from the confirm page to the progress page.
    ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));

    // Progress page: the first program's uninstaller runs, the button is there to end the wait.
    ASSERT_TRUE(WaitUntil([&] { return host.Enabled(L"BrioButton_StopWaitingForOrgUninstall"); }, 30000));
    EXPECT_TRUE(host.Shows(L"TabSheet_WindowsUninstall"));
    EXPECT_FALSE(host.Shows(L"BrioButton_Uninstall"));
    // Position within the run: the first of two programs.
    EXPECT_EQ(host.Text(L"Label_Progress"), L"1 / 2");
    EXPECT_EQ(host.Text(L"Panel_CurrentProgram"), nsisName);
    EXPECT_TRUE(Contains(host.Text(L"StatusLabel_Uninstall"), pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_STATUS_ORGSETUP)));
    host.Screenshot(L"douninstall_2_progress");

    // The uninstaller does its work; without the automatic end the dialog keeps waiting. (The
    // folder itself goes once the dialog stops watching it.)
    const std::wstring files[] = {folder + L"\\uninstall.exe", folder + L"\\dummyapp.exe", folder + L"\\fixture.ini"};
    // Waits up to 60 s until both the entry and all three files are gone. On a timeout, the
    // message shows whether the entry is what remains.
    ASSERT_TRUE(WaitUntil([&] {
        return !KeyThere(HKEY_LOCAL_MACHINE, nsisKey) && !FileThere(files[0]) && !FileThere(files[1]) && !FileThere(files[2]);
    }, 60000)) << "entry there: " << KeyThere(HKEY_LOCAL_MACHINE, nsisKey);
    ::Sleep(3000);
    EXPECT_TRUE(host.Enabled(L"BrioButton_StopWaitingForOrgUninstall")) << "the wait ended without the button";
    EXPECT_FALSE(host.Shows(L"TabSheet_Done"));
    ASSERT_TRUE(host.Click(L"BrioButton_StopWaitingForOrgUninstall"));

    // The second program's uninstaller cannot start: its entry and its uninstaller are still
    // there, so the person is asked before the leftover search; the answer is no.
    HWND ask = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 60000);
    ASSERT_NE(ask, nullptr);
    const std::wstring question = pvdriver::ReadText(pvdriver::FindControl(ask, L"HTMLabel1", 2000));
    EXPECT_TRUE(Contains(question, L"<b>" + brokenName + L"</b> ist noch installiert")) << pv::ToUtf8(question);
    // Answering no sends the run to the results page without a leftover search for the broken
    // program.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(ask, L"Button_Nein", 2000)));

    // Results page.
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 60000));
    EXPECT_TRUE(host.Shows(L"BrioButton_Close"));
    EXPECT_FALSE(host.Shows(L"BrioButton_Abort"));
    const std::wstring noun = pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_SOFTWARE);
    const std::wstring result = host.Text(L"HTMLabel_Result");
    // Arguments {"1", noun, "1"}: one program removed and one failed. Both the partial-success and
    // the errors message must appear, while the all-done message for 2 must not.
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_SOME, {L"1", noun, L"1"}))) << result;
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_ERRORS, {L"1", noun, L"1"}))) << result;
    EXPECT_FALSE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_OK, {L"2", noun})));
    // The failed program is named with its reason; the removed one is not among the failures.
    ASSERT_TRUE(host.Shows(L"HTMLabel_Failed"));
    const std::wstring failed = host.Text(L"HTMLabel_Failed");
    EXPECT_TRUE(Contains(failed, L"<b>" + brokenName + L"</b>")) << failed;
    EXPECT_TRUE(Contains(failed, L"Das Deinstallationsprogramm konnte nicht gestartet werden.")) << failed;
    // A literal %1 would show that the reason text was not formatted with the program's name.
    EXPECT_FALSE(Contains(failed, L"%1")) << failed;
    EXPECT_FALSE(Contains(failed, nsisName)) << failed;
    // Counts: one program; the watcher on its folder saw its three files go; its size is the
    // entry's; no registry work and no other actions.
    EXPECT_EQ(host.Text(L"Label_Stats_Removed_Value"), L"1");
    EXPECT_EQ(host.Text(L"Label_Stats_Files_Value"), L"3");
    EXPECT_EQ(host.Text(L"Label_Stats_Bytes_Value"), pv::ui::SizeToText(1536 * 1024));
    // These rows stay hidden because there is nothing to report for them.
    EXPECT_FALSE(host.Shows(L"Label_Stats_Registry"));
    EXPECT_FALSE(host.Shows(L"Label_Stats_Other"));
    EXPECT_FALSE(host.Shows(L"Label_Stats_DeepScan"));
    host.Screenshot(L"douninstall_3_results");

    // The stored totals rise by exactly what the results page reports: 1 program, 3 objects and
    // 1536 * 1024 bytes.
    EXPECT_EQ(Stat(L"TotalUninstalls"), uninstallsBefore + 1);
    EXPECT_EQ(Stat(L"TotalDeletedObjectsDuringUninstalls"), objectsBefore + 3);
    EXPECT_EQ(Stat(L"TotalDeletedObjectsDuringUninstalls_Bytes"), bytesBefore + 1536 * 1024);
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, nsisKey));
    // The folder itself is gone as well, not just its three files.
    EXPECT_FALSE(FolderThere(folder));
    EXPECT_TRUE(broken.There()) << "the entry of an uninstaller that did not run stays";

    ASSERT_TRUE(host.Click(L"BrioButton_Close"));
    // The exit code tells the caller whether to reload its list. 11 follows a run that took place.
    EXPECT_EQ(host.ExitCode(), 11) << "the page must read its list again";
}

// With the automatic end on, the dialog must itself notice that the MSI uninstall has finished and
// reach the results page without any click.
TEST(DoUninstallDialog, MsiEndIsDetectedWithoutAClick) {
    UninstallOptions options;
    options.Set(true, true, false);  // automatic end, silent uninstallers
    // /qn installs without a user interface. msiexec must return 0, or the test stops before the
    // dialog opens.
    ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn"), 0);
    const std::wstring key = kUninstall + L"\\" + kPackageCode;
    // Runs msiexec /x only if the entry is still there, so a failure midway does not leave the
    // package installed. Declared before the host, so the host is destroyed first and the dialog
    // is closed before msiexec runs.
    struct Cleanup {
        std::wstring key;
        ~Cleanup() {
            if (KeyThere(HKEY_LOCAL_MACHINE, key)) pvtest::Run(L"msiexec.exe /x " + kPackageCode + L" /qn");
        }
    } cleanup{key};
    ASSERT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, key));
    // %ProgramW6432% expands to the 64-bit Program Files folder, where the package installs its
    // file. The buffer holds up to MAX_PATH characters.
    wchar_t pf[MAX_PATH];
    ::ExpandEnvironmentStringsW(L"%ProgramW6432%\\Purvane Fixture Package\\dummyapp.exe", pf, MAX_PATH);
    ASSERT_TRUE(FileThere(pf));
    const int64_t uninstallsBefore = Stat(L"TotalUninstalls");

    DialogHost host;
    ASSERT_TRUE(host.Start({L"Purvane Fixture Package"}));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    // One program: the header names no count.
    const std::wstring header = host.Text(L"HTMLabel_Header");
    // With a single program, the header uses its own one-program message instead of a count.
    EXPECT_TRUE(Contains(header, pv::Msg(MessageId::MESSAGEHTML_DOUNINSTALL_HEADER_PV8_ONE_PROG))) << header;
    EXPECT_EQ(host.Text(L"Panel_Tile1"), L"Purvane Fixture Package");
    EXPECT_FALSE(host.Shows(L"Panel_Tile2"));
    ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));

    // Nothing is clicked: the dialog sees the end by itself.
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 120000));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(FileThere(pf));
    const std::wstring result = host.Text(L"HTMLabel_Result");
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_OK,
                                               {L"1", pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_SOFTWARE)})))
        << result;
    EXPECT_FALSE(host.Shows(L"HTMLabel_Failed"));
    EXPECT_EQ(host.Text(L"Label_Stats_Removed_Value"), L"1");
    EXPECT_EQ(host.Text(L"Label_Stats_Files_Value"), L"1");  // seen going by the watchers of the program folders
    EXPECT_EQ(Stat(L"TotalUninstalls"), uninstallsBefore + 1);
    host.Screenshot(L"douninstall_4_results_msi");
    ASSERT_TRUE(host.Click(L"BrioButton_Close"));
    // As in the first test, a completed run ends with exit code 11.
    EXPECT_EQ(host.ExitCode(), 11);
}

// Five entries, one more than the four tiles shown at once. The test pages forward and back, then
// cancels on the confirm page, so nothing may change.
TEST(DoUninstallDialog, ConfirmPageShowsFourTilesAtATimeAndCancelChangesNothing) {
    UninstallOptions options;
    options.Set(true, false, false);
    pvtest::ScratchDir dir(L"Tile Apps");
    // All five entries point to this one file, which is never run because the test cancels first.
    ASSERT_TRUE(dir.WriteFile(L"uninst.exe", "not run"));
    const std::wstring id = pvtest::UniqueName(L"tile");
    // Each Entry is held through a unique_ptr. Every object thus keeps one owner and one address,
    // and its destructor deletes its key exactly once.
    std::vector<std::unique_ptr<Entry>> entries;
    std::vector<std::wstring> names;
    // The entries are named id_1 to id_5, with display names carrying the same number, so names[i]
    // belongs to tile i + 1 on the first page.
    for (int i = 1; i <= 5; ++i) {
        entries.push_back(std::make_unique<Entry>(id + L"_" + std::to_wstring(i)));
        names.push_back(L"Purvane Tile " + std::to_wstring(i) + L" " + id);
        ASSERT_TRUE(entries.back()->Sz(L"DisplayName", names.back()));
        ASSERT_TRUE(entries.back()->Sz(L"UninstallString", L"\"" + (dir / L"uninst.exe") + L"\""));
    }
    const int64_t uninstallsBefore = Stat(L"TotalUninstalls");

    DialogHost host;
    ASSERT_TRUE(host.Start(names));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    const std::wstring header = host.Text(L"HTMLabel_Header");
    // Five programs are announced with a bold count.
    EXPECT_TRUE(Contains(header, L"<b>5 ")) << header;
    EXPECT_FALSE(Contains(header, L"Belegter Speicherplatz")) << "no size is known: none is claimed";
    // The first page shows names[0] to names[3] on tiles 1 to 4.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host.Text((L"Panel_Tile" + std::to_wstring(i + 1)).c_str()), names[i]);
    EXPECT_FALSE(host.Shows(L"BrioButton_TilesBack"));
    ASSERT_TRUE(host.Shows(L"BrioButton_TilesNext"));
    // The second page holds only the fifth program. It shows on tile 1 while tile 2 is hidden.
    ASSERT_TRUE(host.Click(L"BrioButton_TilesNext"));
    EXPECT_EQ(host.Text(L"Panel_Tile1"), names[4]);
    EXPECT_FALSE(host.Shows(L"Panel_Tile2"));
    EXPECT_TRUE(host.Shows(L"BrioButton_TilesBack"));
    EXPECT_FALSE(host.Shows(L"BrioButton_TilesNext"));
    // Back returns to the first page, so tile 4 shows names[3] again.
    ASSERT_TRUE(host.Click(L"BrioButton_TilesBack"));
    EXPECT_EQ(host.Text(L"Panel_Tile4"), names[3]);

    ASSERT_TRUE(host.Click(L"BrioButton_Abort"));
    // 10 marks a cancel before any uninstall, unlike the 11 that follows a run.
    EXPECT_EQ(host.ExitCode(), 10) << "cancelled on the confirm page: no reason to read the list again";
    // Every entry must survive, and the uninstall counter must not move.
    for (const auto& e : entries) EXPECT_TRUE(e->There());
    EXPECT_EQ(Stat(L"TotalUninstalls"), uninstallsBefore);
}

// A real Inno Setup program is first in the run. Its uninstaller refuses while the dialog waits,
// and the user then aborts. The second entry is never reached, and both are reported as not
// removed.
TEST(DoUninstallDialog, AbortWhileWaitingEndsTheRunAndNamesWhatWasNotRemoved) {
    UninstallOptions options;
    options.Set(false, false, false);
    // A real Inno Setup program whose uninstaller gets no switch answers No: it ends and leaves
    // its entry. The dialog keeps waiting for the button; the user aborts instead.
    pvtest::ScratchDir base(L"Abort Apps");
    // The fixture's uninstaller records into this file, which the test polls to see when the
    // refusal has happened.
    const std::wstring log = base / L"commandline.log";
    const std::wstring id = pvtest::UniqueName(L"abort");
    pvtest::InnoOptions o;
    o.folder = base / L"Inno App";
    o.commandLog = log;
    // Installs a 64-bit machine-wide Inno Setup program with this id into the scratch folder.
    pvtest::InnoInstall inno(pvtest::InnoKind::Machine64, id, o);
    ASSERT_TRUE(inno.Installed()) << "setup exit code " << inno.ExitCode();
    // The second entry reuses the Inno uninstaller with /SILENT. It is never started, because the
    // abort comes while the first is waited on.
    Entry second(L"PvDlgSecond_" + id);
    const std::wstring innoName = inno.DisplayName(), secondName = L"Purvane Never Reached " + id;
    ASSERT_TRUE(second.Sz(L"DisplayName", secondName));
    ASSERT_TRUE(second.Sz(L"UninstallString", L"\"" + inno.Uninstaller() + L"\" /SILENT"));
    const int64_t uninstallsBefore = Stat(L"TotalUninstalls");

    DialogHost host;
    ASSERT_TRUE(host.Start({innoName, secondName}));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));
    ASSERT_TRUE(WaitUntil([&] { return host.Enabled(L"BrioButton_StopWaitingForOrgUninstall"); }, 30000));
    // The uninstaller has said No and ended; the dialog still waits.
    ASSERT_TRUE(WaitUntil([&] { return Contains(pvtest::ReadUtf8File(log), L"refused"); }, 30000));
    EXPECT_FALSE(host.Shows(L"BrioButton_Abort")) << "only the progress page's Abort shows during the run";
    // During the run, the progress page has its own abort button, Abort2, and that is the one
    // clicked.
    ASSERT_TRUE(host.Enabled(L"BrioButton_Abort2"));
    ASSERT_TRUE(host.Click(L"BrioButton_Abort2"));

    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 30000));
    const std::wstring noun = pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_SOFTWARE);
    const std::wstring result = host.Text(L"HTMLabel_Result");
    // Neither program went: the one that refused and the one the abort left.
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_ERRORS, {L"0", noun, L"2"}))) << result;
    EXPECT_FALSE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_SOME, {L"0", noun, L"2"}))) << result;
    const std::wstring failed = host.Text(L"HTMLabel_Failed");
    // The refusing program is reported as not having completed its uninstall.
    EXPECT_TRUE(Contains(failed, L"<b>" + innoName + L"</b>: Das Deinstallationsprogramm hat die Deinstallation nicht "
                                 L"abgeschlossen."))
        << failed;
    // The unreached program is reported as not processed because of the abort.
    EXPECT_TRUE(Contains(failed, L"<b>" + secondName + L"</b>: Nicht bearbeitet, weil die Deinstallation abgebrochen "
                                   L"wurde."))
        << failed;
    // Nothing was removed: both entries remain and the counter is unchanged.
    EXPECT_EQ(host.Text(L"Label_Stats_Removed_Value"), L"0");
    EXPECT_TRUE(inno.EntryThere());
    EXPECT_TRUE(second.There());
    EXPECT_EQ(Stat(L"TotalUninstalls"), uninstallsBefore);
    host.Screenshot(L"douninstall_5_results_aborted");
    ASSERT_TRUE(host.Click(L"BrioButton_Close"));
    // Although nothing was removed, the run took place, so the exit code is 11, not 10.
    EXPECT_EQ(host.ExitCode(), 11) << "the run took place: the list is read again";
}

// Every row of a list, paged through from its top: "object<TAB>action" per row.
std::set<std::wstring> AllRows(HWND list) {
    // A set removes the rows seen twice where one page overlaps the next.
    std::set<std::wstring> rows;
    ::SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
    // At most 50 pages are read. Paging stops when a page after the first adds no new row, for
    // example 20 rows, then 8 more, then none. An empty list still costs two reads.
    for (int page = 0; page < 50; ++page) {
        const size_t before = rows.size();
        for (const auto& r : pvdriver::ReadRows(list)) rows.insert(r);
        if (page > 0 && rows.size() == before) break;
        ::SendMessageW(list, WM_VSCROLL, SB_PAGEDOWN, 0);
    }
    return rows;
}

// A protocol and undo file planted in the log folder for a real NSIS program: before anything is
// undone the dialog shows the plan, grouped and counted, each canary marked as refused with its
// reason; after the person confirms, the canaries are unchanged and the program's own logged
// files and key are gone.
TEST(DoUninstallDialog, PlantedProtocolIsShownWithItsRefusedItemsAndOnlyTheConfirmedPlanIsUndone) {
    // The program's uninstaller runs silently and its end is detected, so the dialog goes on to
    // the plan page by itself.
    UninstallOptions options;
    options.Set(true, true, false);  // automatic end, silent uninstaller
    // Environment detection and the data folders are set up in this process, so pv::LogsFolder is
    // known and exists before the protocol is written into it.
    pv::DetectEnvironment();
    ASSERT_TRUE(pv::CreateDataFolders());
    pvtest::ScratchDir base(L"Planted Dialog");
    // A scratch key for the registry items the planted protocol claims as the setup's own.
    pvtest::ScratchKey own(HKEY_LOCAL_MACHINE, L"PvOwn");
    pvtest::PlantedProtocol planted;
    // Creates the canary files and keys that the planted protocol lists but the dialog must refuse
    // to touch.
    ASSERT_TRUE(planted.PlantCanaries());
    const std::wstring id = pvtest::UniqueName(L"pdlg");
    const std::wstring folder = base / L"App";
    const std::wstring key = kUninstall + L"\\PurvaneFixtureApp_" + id;
    const std::wstring name = L"Purvane Fixture App " + id;
    // /LEFTOVERS is passed on top of the switches of the first test.
    ASSERT_EQ(pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id +
                          L" /SILENTUNINSTALL /LEFTOVERS /D=" + folder),
              0);
    // Removes an App Paths key and a firewall rule value carrying this id, which nothing else in
    // the test removes.
    struct Cleanup {
        std::wstring folder, id;
        ~Cleanup() {
            ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                             (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvfixture_" + id + L".exe").c_str());
            pv::RegDeleteValue(HKEY_LOCAL_MACHINE,
                               L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules",
                               L"PurvaneFixtureRule_" + id);
        }
    } cleanup{folder, id};
    {
        // The braces end the view scope right after the write, so the rest of the test runs
        // outside it.
        pv::RegistryViewScope v(true);
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, own.path(), L"Version", L"1.0"));
    }
    const std::wstring settings = folder + L"\\settings.ini";
    const std::wstring protocol = L"planted_" + id;
    ASSERT_TRUE(planted.Write(pv::LogsFolder, protocol, key, {folder + L"\\dummyapp.exe", settings},
                              {L"MACHINE\\" + own.path() + L"\\\\*VAL*\\\\Version"},
                              L"[HKEY_LOCAL_MACHINE\\" + own.path() + L"]\r\n\"Version\"=-\r\n\r\n[-HKEY_LOCAL_MACHINE\\" +
                                  own.path() + L"]\r\n\r\n"));
    // Deletes the planted .txt and .reg after the test, in case the dialog did not remove them.
    struct ProtocolCleanup {
        std::wstring base;
        ~ProtocolCleanup() {
            ::DeleteFileW((base + L".txt").c_str());
            ::DeleteFileW((base + L".reg").c_str());
        }
    } protocolCleanup{pv::LogsFolder + L"\\" + protocol};

    DialogHost host;
    ASSERT_TRUE(host.Start({name}));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));

    // The plan, before anything of the protocol is undone.
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_UndoPlan"); }, 90000));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, key)) << "the program's own uninstaller ran first";
    EXPECT_TRUE(FileThere(settings)) << "nothing is undone before the plan is confirmed";
    const std::wstring header = host.Text(L"HTMLabel_UndoPlan");
    EXPECT_TRUE(Contains(header, L"<b>" + name + L"</b>")) << header;
    const std::set<std::wstring> rows = AllRows(host.Control(L"VirtualTree_UndoPlan"));
    const std::wstring refused = L"abgelehnt: ";
    // Each expected row is an object paired with the action or refusal text the plan must show for
    // it.
    const std::pair<std::wstring, std::wstring> expected[] = {
        // Groups with their counts: 1 own file of 5 lines (3 canaries refused, dummyapp.exe gone).
        {L"Dateien", L"1 \u00C4nderungen, 3 abgelehnt"},
        {L"Dienste", L"0 \u00C4nderungen, 1 abgelehnt"},
        {planted.SystemCanary(), refused + L"im Windows-Ordner"},
        {planted.DocumentsCanary(), refused + L"in den pers\u00F6nlichen Ordnern eines Benutzers"},
        {planted.DotDotLine(), refused + L"Pfad mit \u201E..\u201C"},
        {settings, L"wird gel\u00F6scht"},
        {L"HKEY_LOCAL_MACHINE\\" + planted.CanaryKey() + L"  \"Keep\"", refused + L"laut Protokoll nicht vom Setup ge\u00E4ndert"},
        {L"HKEY_LOCAL_MACHINE\\" + planted.ServiceKey(), refused + L"geh\u00F6rt zu einem Dienst, der bleibt"},
        {L"HKEY_LOCAL_MACHINE\\" + own.path() + L"  \"Version\"", L"Wert wird gel\u00F6scht"},
        {L"HKEY_LOCAL_MACHINE\\" + own.path(), L"Schl\u00FCssel wird gel\u00F6scht"},
    };
    // Each object must appear exactly once, joined to its action by a tab, as AllRows reads it.
    for (const auto& [object, action] : expected)
        EXPECT_EQ(rows.count(object + L"\t" + action), 1u) << pv::ToUtf8(object + L" | " + action);
    // The service row is matched by its name prefix, case-insensitively, and by its refusal
    // reason, not by its whole text.
    bool serviceRow = false;
    for (const auto& r : rows)
        serviceRow |= pv::StartsWithI(r, planted.ServiceName()) &&
                      Contains(r, L"\t" + refused + L"sein Programm hat das Setup nicht angelegt");
    EXPECT_TRUE(serviceRow);
    host.Screenshot(L"douninstall_6_undo_plan");

    // Only after confirmation may the plan be carried out. The checks that follow show what was
    // undone and what was kept.
    ASSERT_TRUE(host.Click(L"BrioButton_UndoConfirm"));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 60000));
    // An empty result means no canary was changed.
    EXPECT_EQ(planted.ChangedCanary(), L"");
    EXPECT_FALSE(FileThere(settings));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, own.path()));
    // Undoing the protocol also deletes the protocol file.
    EXPECT_FALSE(FileThere(pv::LogsFolder + L"\\" + protocol + L".txt")) << "an undone protocol goes with its program";
    host.Screenshot(L"douninstall_7_undo_done");
    ASSERT_TRUE(host.Click(L"BrioButton_Close"));
    EXPECT_EQ(host.ExitCode(), 11);
}

// A program installed under the logger (with the driver stand-ins) and removed again: the
// uninstall window undoes exactly its protocol. Its files go, its registry changes are undone,
// and a file that existed before the setup changed it stays.
TEST(DoUninstallDialog, LoggedInstallIsUndoneExactlyAndAFileThatExistedBeforeStays) {
    // The same two flags as the planted test: automatic end and silent uninstallers.
    UninstallOptions options;
    options.Set(true, true, false);
    // Prepares the folders the logged install needs before the LoggedInstall object is made.
    ASSERT_TRUE(pvtest::LoggedInstall::Folders());
    pvtest::LoggedInstall li;
    pvtest::ScratchKey own(HKEY_LOCAL_MACHINE, L"PvLoggedOwn");
    const std::wstring id = pvtest::UniqueName(L"lg");
    const std::wstring entry = kUninstall + L"\\PvLoggedUndo_" + id;
    const std::wstring name = L"Pv Logged Undo " + id;
    struct EntryCleanup {
        std::wstring key;
        ~EntryCleanup() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str()); }
    } entryCleanup{entry};
    {
        pv::RegistryViewScope v(true);
        // The value's original content. The setup changes it, and undoing must bring it back.
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, own.path(), L"Version", L"original"));
    }
    const std::wstring app = li.Dir() / L"App";
    const std::wstring shared = li.Dir() / L"shared.ini";
    // Written before the setup, so the protocol must record the setup's write to it as a change to
    // an existing file, not as an added file.
    ASSERT_TRUE(li.Dir().WriteFile(L"shared.ini", "[kept]\r\n"));
    // The program's uninstaller removes its entry, as real ones do.
    const std::wstring unins = li.MakeSetup(L"unins", {L"DELKEY\tHKLM\\" + entry});
    // Each command is a tab-separated line: SETVAL with key, value name, type and data, or WRITE
    // with file and content.
    const std::wstring setup = li.MakeSetup(L"lgsetup", {
        L"SETVAL\tHKLM\\" + own.path() + L"\tVersion\tSZ\tchanged",
        L"SETVAL\tHKLM\\" + own.path() + L"\\Sub\tNew\tDWORD\t1",
        L"SETVAL\tHKLM\\" + entry + L"\tDisplayName\tSZ\t" + name,
        L"SETVAL\tHKLM\\" + entry + L"\tUninstallString\tSZ\t\"" + unins + L"\"",
        L"WRITE\t" + app + L"\\app.exe\tprogram",
        L"WRITE\t" + app + L"\\data\\app.dat\tdata",
        L"WRITE\t" + shared + L"\tchanged=1",
    });
    ASSERT_TRUE(li.Install(setup, 90000));
    // The protocol name is the entry subkey upper-cased: an id of lg_x gives PVLOGGEDUNDO_LG_X.
    const std::wstring protocol = pv::LogsFolder + L"\\PVLOGGEDUNDO_" + pv::Upper(id);
    struct ProtocolCleanup {
        std::wstring base;
        ~ProtocolCleanup() {
            ::DeleteFileW((base + L".txt").c_str());
            ::DeleteFileW((base + L".reg").c_str());
        }
    } protocolCleanup{protocol};
    // If no protocol appears, the logger's debug lines are printed with the failure.
    ASSERT_TRUE(FileThere(protocol + L".txt")) << pv::ToUtf8(li.LoggerDebug());
    ASSERT_TRUE(FileThere(app + L"\\app.exe"));

    DialogHost host;
    ASSERT_TRUE(host.Start({name}));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
    ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_UndoPlan"); }, 90000));
    const std::set<std::wstring> rows = AllRows(host.Control(L"VirtualTree_UndoPlan"));
    // The pre-existing shared.ini must not appear in any row of the plan.
    for (const auto& r : rows) EXPECT_FALSE(Contains(r, L"shared.ini")) << pv::ToUtf8(r);
    host.Screenshot(L"douninstall_logged_undo_plan");
    ASSERT_TRUE(host.Click(L"BrioButton_UndoConfirm"));
    ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 60000));
    EXPECT_FALSE(FileThere(app + L"\\app.exe"));
    EXPECT_FALSE(FileThere(app + L"\\data\\app.dat"));
    EXPECT_TRUE(FileThere(shared)) << "a file that existed before the setup stays";
    {
        pv::RegistryViewScope v(true);
        // Undoing the protocol restores the previous value, "original". It must not delete the
        // value.
        EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, own.path(), L"Version"), L"original");
        // The Sub key was created by the setup, so it goes entirely.
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, own.path() + L"\\Sub"));
    }
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(FileThere(protocol + L".txt")) << "an undone protocol goes with its program";
    ASSERT_TRUE(host.Click(L"BrioButton_Close"));
}

// Real setups under the logger, with the simulator watching live what they change (see
// monitoring/tests/standins/driver_simulator.cpp), then removed through the uninstall window.
class LiveLogged {
public:
    // ok_ is declared before li_, so Folders runs before the LoggedInstall member is constructed.
    LiveLogged() : ok_(pvtest::LoggedInstall::Folders()) {}
    bool Ok() const { return ok_; }
    pvtest::LoggedInstall& Li() { return li_; }
    // Installs setup under the logger; the protocol named base (upper-cased name) is read.
    ::testing::AssertionResult Install(const std::wstring& setup, const std::wstring& base) {
        std::vector<std::wstring> hints;
        protocol_ = pv::LogsFolder + L"\\" + base;
        if (!li_.Install(setup, 240000, &hints, L"", true))
            return ::testing::AssertionFailure() << "the logger did not end\n" << pv::ToUtf8(li_.SimLog())
                                                 << "\nthe logger's debug lines:\n" << pv::ToUtf8(li_.LoggerDebug());
        // A protocol that is missing or fails to load is reported together with the simulator's
        // and the logger's output.
        if (!p_.Load(protocol_ + L".txt"))
            return ::testing::AssertionFailure() << "no protocol\n" << pv::ToUtf8(li_.SimLog()) << pv::ToUtf8(li_.LoggerDebug());
        return ::testing::AssertionSuccess();
    }
    const pv::ProtocolText& Protocol() const { return p_; }
    // True only if some line of the section equals line, ignoring case.
    bool Lists(const std::wstring& section, const std::wstring& line) const {
        for (const auto& l : p_.Section(section))
            if (pv::EqualsI(l, line)) return true;
        return false;
    }
    // The protocol's lines, one per line, for the failure messages.
    std::string Dump() const {
        std::string out;
        for (const auto& l : p_.Lines()) out += pv::ToUtf8(l) + "\n";
        return out;
    }
    // Through the uninstall window, the plan confirmed as it is shown. A plan with nothing left
    // to undo (the program's own uninstaller took everything) is not shown.
    void Uninstall(const std::wstring& name, const std::wstring& screenshot) {
        DialogHost host;
        ASSERT_TRUE(host.Start({name}));
        ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Confirm"); }, 10000));
        ASSERT_TRUE(host.Click(L"BrioButton_Uninstall"));
        // Either page may come next, because a plan with nothing left to undo is skipped. Up to
        // 120 s is allowed.
        ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_UndoPlan") || host.Shows(L"TabSheet_Done"); }, 120000));
        if (host.Shows(L"TabSheet_UndoPlan")) {
            host.Screenshot(screenshot + L"_plan");
            ASSERT_TRUE(host.Click(L"BrioButton_UndoConfirm"));
        }
        ASSERT_TRUE(WaitUntil([&] { return host.Shows(L"TabSheet_Done"); }, 120000));
        host.Screenshot(screenshot + L"_done");
        ASSERT_TRUE(host.Click(L"BrioButton_Close"));
    }
    // Deletes the protocol and undo files, in case the uninstall left them behind.
    ~LiveLogged() {
        ::DeleteFileW((protocol_ + L".txt").c_str());
        ::DeleteFileW((protocol_ + L".reg").c_str());
    }

private:
    bool ok_;
    pvtest::LoggedInstall li_;
    std::wstring protocol_;
    pv::ProtocolText p_;
};

// Expands a path below the 64-bit Program Files folder into a MAX_PATH buffer.
std::wstring ProgramFiles64(const std::wstring& rest) {
    wchar_t p[MAX_PATH];
    ::ExpandEnvironmentStringsW((L"%ProgramW6432%\\" + rest).c_str(), p, MAX_PATH);
    return p;
}

// Real NSIS setups (64-bit and 32-bit) logged live: their files, their uninstall entry and their
// other registry keys are in the protocol, and the uninstall window removes exactly them.
// settings.ini was there before the setup wrote into it: it is listed apart and stays.
TEST(DoUninstallDialog, RealNsisSetupsLoggedLiveAreUndoneExactly) {
    UninstallOptions options;
    options.Set(true, true, false);
    // One setup per case. folder sits below the Program Files folder matching x86, and entry below
    // SOFTWARE, with WOW6432Node for the 32-bit case.
    struct Case {
        const wchar_t* setup;
        const wchar_t* folder;  // below Program Files of its kind
        const wchar_t* entry;   // below SOFTWARE
        const wchar_t* name;
        bool x86;
    } cases[] = {
        {L"fixture_app_logged_setup.exe", L"Purvane Fixture App", L"Microsoft\\Windows\\CurrentVersion\\Uninstall\\PurvaneFixtureApp_logged",
         L"Purvane Fixture App logged", false},
        {L"fixture_app_x86_logged_setup.exe", L"Purvane Fixture App 32",
         L"WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PurvaneFixtureApp32_logged", L"Purvane Fixture App 32 logged", true},
    };
    for (const Case& c : cases) {
        // The trace names the setup in any failure, so a failure tells the two cases apart.
        SCOPED_TRACE(pv::ToUtf8(c.setup));
        // A fresh logger per case. Its destructor deletes the case's protocol at the end of each
        // iteration.
        LiveLogged live;
        ASSERT_TRUE(live.Ok());
        wchar_t pf[MAX_PATH];
        ::ExpandEnvironmentStringsW(c.x86 ? L"%ProgramFiles(x86)%" : L"%ProgramW6432%", pf, MAX_PATH);
        const std::wstring folder = std::wstring(pf) + L"\\" + c.folder;
        const std::wstring entry = std::wstring(L"SOFTWARE\\") + c.entry;
        // The App Paths key the setup creates, placed under WOW6432Node for the 32-bit setup.
        const std::wstring appPath = std::wstring(L"SOFTWARE\\") + (c.x86 ? L"WOW6432Node\\" : L"") +
                                     L"Microsoft\\Windows\\CurrentVersion\\App Paths\\pvfixture_logged.exe";
        // Files go first, then the folders from the deepest up, since RemoveDirectoryW removes
        // only empty folders. Each key is deleted in the default view and then in the 64-bit view.
        struct Cleanup {
            std::wstring folder, entry, appPath;
            ~Cleanup() {
                for (const wchar_t* f : {L"dummyapp.exe", L"fixture.ini", L"uninstall.exe", L"settings.ini", L"data\\cache\\cache.bin"})
                    ::DeleteFileW((folder + L"\\" + f).c_str());
                for (const wchar_t* d : {L"\\data\\cache", L"\\data", L""}) ::RemoveDirectoryW((folder + d).c_str());
                for (const auto& k : {entry, appPath}) {
                    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
                    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, k.c_str(), KEY_WOW64_64KEY, 0);
                }
            }
        } cleanup{folder, entry, appPath};
        // An entry from an earlier run would make the checks on the protocol meaningless.
        ASSERT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry)) << "left over from an earlier run";
        ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring settings = folder + L"\\settings.ini";
        // Written before the setup runs, so the setup's later write counts as a change to an
        // existing file.
        ASSERT_TRUE(::WritePrivateProfileStringW(L"Kept", L"Mine", L"1", settings.c_str()));

        // The last component of the entry path, upper-cased, names the protocol:
        // ...\Uninstall\X_logged gives X_LOGGED.
        const std::wstring key = entry.substr(entry.rfind(L'\\') + 1);
        ASSERT_TRUE(live.Install(FixtureFile(c.setup), pv::Upper(key)));
        // Exactly one display name is expected.
        EXPECT_EQ(live.Protocol().Section(L"DisplayNames"), std::vector<std::wstring>{c.name}) << live.Dump();
        EXPECT_TRUE(live.Lists(L"UninstallFullKeys", L"MACHINE\\" + pv::Upper(entry))) << live.Dump();
        for (const wchar_t* f : {L"dummyapp.exe", L"fixture.ini", L"uninstall.exe", L"data\\cache\\cache.bin"})
            EXPECT_TRUE(live.Lists(L"Files_Added", folder + L"\\" + f)) << pv::ToUtf8(f) << "\n" << live.Dump();
        // settings.ini must be listed as changed and never as added. That is what keeps it through
        // the undo.
        EXPECT_FALSE(live.Lists(L"Files_Added", settings)) << live.Dump();
        EXPECT_TRUE(live.Lists(L"Files_Changed", settings)) << live.Dump();
        EXPECT_TRUE(live.Lists(L"Registry", L"MACHINE\\" + entry + L"\\\\*VAL*\\\\DisplayName")) << live.Dump();
        EXPECT_TRUE(live.Lists(L"Registry", L"MACHINE\\" + appPath + L"\\\\*VAL*\\\\Path")) << live.Dump();
        ASSERT_TRUE(FileThere(folder + L"\\data\\cache\\cache.bin"));

        live.Uninstall(c.name, c.x86 ? L"douninstall_live_nsis32" : L"douninstall_live_nsis");
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry));
        for (const wchar_t* f : {L"dummyapp.exe", L"fixture.ini", L"uninstall.exe", L"data\\cache\\cache.bin"})
            EXPECT_FALSE(FileThere(folder + L"\\" + f)) << pv::ToUtf8(f);
        // A key the setup created is deleted as a whole, through the undo file.
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, appPath)) << "a key the setup created goes with the undo file";
        EXPECT_TRUE(FileThere(settings)) << "a file that existed before the setup stays";
        wchar_t kept[16] = {};
        ::GetPrivateProfileStringW(L"Kept", L"Mine", L"", kept, 16, settings.c_str());
        EXPECT_EQ(std::wstring(kept), L"1");
    }
}

// A real Windows Installer package logged live through msiexec: its file and its uninstall entry
// are in the protocol and go with the uninstall; a file of the user's in its folder stays.
TEST(DoUninstallDialog, RealMsiLoggedLiveIsUndoneExactly) {
    UninstallOptions options;
    options.Set(true, true, false);
    LiveLogged live;
    ASSERT_TRUE(live.Ok());
    const std::wstring folder = ProgramFiles64(L"Purvane Fixture Package");
    const std::wstring entry = kUninstall + L"\\" + kPackageCode;
    // A file of the user's, created in the package folder before the install.
    const std::wstring mine = folder + L"\\notes.txt";
    // Uninstalls the package only if its entry remains, then removes the user's file and the
    // folder.
    struct Cleanup {
        std::wstring folder, entry, mine;
        ~Cleanup() {
            if (KeyThere(HKEY_LOCAL_MACHINE, entry)) pvtest::Run(L"msiexec.exe /x " + kPackageCode + L" /qn");
            ::DeleteFileW(mine.c_str());
            ::RemoveDirectoryW(folder.c_str());
        }
    } cleanup{folder, entry, mine};
    ASSERT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry)) << "left over from an earlier run";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Notes", L"Mine", L"1", mine.c_str()));

    // The protocol is named after the package code, upper-cased.
    ASSERT_TRUE(live.Install(FixtureFile(L"fixture_package.msi"), pv::Upper(kPackageCode)));
    ASSERT_TRUE(FileThere(folder + L"\\dummyapp.exe"));
    EXPECT_EQ(live.Protocol().Section(L"DisplayNames"), std::vector<std::wstring>{L"Purvane Fixture Package"}) << live.Dump();
    EXPECT_TRUE(live.Lists(L"UninstallFullKeys", L"MACHINE\\" + pv::Upper(entry))) << live.Dump();
    EXPECT_TRUE(live.Lists(L"Files_Added", folder + L"\\dummyapp.exe")) << live.Dump();
    // The user's file was there before the install, so it is not among the added files.
    EXPECT_FALSE(live.Lists(L"Files_Added", mine)) << live.Dump();

    live.Uninstall(L"Purvane Fixture Package", L"douninstall_live_msi");
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(FileThere(folder + L"\\dummyapp.exe"));
    // The package's file goes, but the user's file stays.
    EXPECT_TRUE(FileThere(mine)) << "a file of the user's in the program's folder stays";
}

// Plug-ins and apps go through the caller's removal hook; the dialog counts and reports them.
TEST(DoUninstallDialog, OtherItemsGoThroughTheRemovalHook) {
    // The form runs in this process and thread, so the main-thread dispatch is set up before the
    // form is created.
    pv::ui::InitMainThreadDispatch();
    pv::TForm_DoUninstall form;
    form.UNINSTALL_TYP = pv::uninstallType_Apps;
    ASSERT_TRUE(form.CreateHandle());
    form.Show();
    // Three apps with sizes of 2048, 4096 and 0.
    form.Add_OtherItems_To_UninstallList({{L"App One", L"", 0, 2048}, {L"App Two", L"", 0, 4096}, {L"App Three", L"", 0, 0}});
    std::vector<size_t> called;
    bool confirmed = false;
    // Records that the confirmation was asked for, and answers yes.
    form.ConfirmOtherItems = [&] { return confirmed = true; };
    // Each call adds 2 files, 100 bytes and 1 registry key to the totals. It reports failure for
    // index 1 only.
    form.RemoveOtherItem = [&](size_t index, pv::TUninstallTotals& t) {
        called.push_back(index);
        t.FilesDeleted += 2;
        t.BytesDeleted += 100;
        t.RegKeysDeleted += 1;
        return index != 1;  // the second app fails
    };
    pv::TForm_DoUninstall* f = &form;
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(f->Handle(), L"Panel_Tile3")), L"App Three");
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(f->Handle(), L"CheckBox_Progs_ResteSuchen")))
        << "the leftover search is for programs only";
    // Clicks the Uninstall button by calling its handler directly, instead of through a window
    // message.
    form.BrioButton_UninstallClick();
    HWND done = pvdriver::FindControl(f->Handle(), L"TabSheet_Done");
    ASSERT_TRUE(done);
    // There is no other message loop in this thread, so messages are pumped here for up to 10 s
    // while waiting for the results page.
    const ULONGLONG end = ::GetTickCount64() + 10000;
    while (!::IsWindowVisible(done) && ::GetTickCount64() < end) {
        pv::ProcessMessages();
        ::Sleep(10);
    }
    ASSERT_TRUE(::IsWindowVisible(done));
    EXPECT_TRUE(confirmed);
    // Every item is processed in order: the failure at index 1 does not stop index 2.
    EXPECT_EQ(called, (std::vector<size_t>{0, 1, 2}));
    EXPECT_FALSE(form.RESULT_ABORTED_STEP1);
    const auto& s = form.Summary();
    EXPECT_EQ(s.Total, 3u);
    EXPECT_EQ(s.Successes, 2u);
    EXPECT_EQ(s.Errors, 1u);
    // Three calls of 2 files each give 6, and three calls of 1 key each give 3.
    EXPECT_EQ(s.Totals.FilesDeleted, 6);
    EXPECT_EQ(s.Totals.RegKeysDeleted, 3);
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(f->Handle(), L"BrioButton_StopWaitingForOrgUninstall")));
    const std::wstring noun = pv::Msg(MessageId::MESSAGE_PV7_DOUNINSTALL_TYP_APPS);
    const std::wstring result = pvdriver::ReadText(pvdriver::FindControl(f->Handle(), L"HTMLabel_Result"));
    // Arguments {"2", noun, "1"}: two apps removed and one failed.
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_SOME, {L"2", noun, L"1"}))) << result;
    EXPECT_TRUE(Contains(result, pv::MsgFormat(MessageId::MESSAGEHTML_UNINSTALL_DONE_ERRORS, {L"2", noun, L"1"}))) << result;
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(f->Handle(), L"Label_Stats_Registry_Value")), L"3");
    // The removed-programs row stays hidden for apps, while the registry row shows the 3 keys the
    // hook reported.
    EXPECT_FALSE(::IsWindowVisible(pvdriver::FindControl(f->Handle(), L"Label_Stats_Removed")));
}

}  // namespace
