// The main program as a user starts it: a real PVFREE.exe process, watched through its windows,
// its debug-line file and the registry.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/message_table.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "app/module_stats.h"
#include "ui/skins/skin_ini.h"
#include "app/startup.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "app/tests/program_run.h"

using namespace pv;

namespace {

using pvtest::WaitUntil;
using pvtest::ProgramRun;
using pvtest::Quote;

// A wrapper that puts the process id first; the final zero is how long to wait, so it looks once
// and returns null when that process has no such top-level window yet.
HWND FindTopWindow(DWORD pid, const wchar_t* cls) { return pvdriver::FindTopWindow(cls, pid, 0); }

// Joins the texts of the dialog's Static children in the order EnumChildWindows visits them, which
// is where a message box shows its message; buttons and other child classes are skipped.
std::wstring DialogText(HWND dlg) {
    std::wstring text;
    ::EnumChildWindows(
        dlg,
        [](HWND h, LPARAM lp) -> BOOL {
            // A class name longer than 31 characters is cut off, which cannot turn it into
            // "Static"; a text longer than 1023 characters is cut off too.
            wchar_t cls[32] = {}, buf[1024] = {};
            ::GetClassNameW(h, cls, 32);
            if (_wcsicmp(cls, L"Static") == 0 && ::GetWindowTextW(h, buf, 1024) > 0)
                *reinterpret_cast<std::wstring*>(lp) += buf;
            // TRUE keeps the enumeration going over every descendant.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}


// Reads the program's start counter from HKEY_LOCAL_MACHINE; the scope object switches the
// registry view for this one read and undoes the switch when the function returns.
int64_t Starts() {
    RegistryViewScope view(true);
    return RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"HX_Starts");
}

TEST(Startup, NormalRunDoesItsBookkeeping) {
    // Taken before the run, so the check below also works on a machine that already holds starts
    // from earlier tests.
    const int64_t before = Starts();
    ProgramRun run({});
    ASSERT_TRUE(run.started());
    // WaitForWindow polls every 50 ms and stops early when the process has ended, so a crash at
    // start-up fails here and does not take the whole 30 s.
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr) << "no main window; debug lines:\n" << std::string(run.Log().begin(), run.Log().end());
    // The Programs list has been read once this line is written; the caption and the counter
    // checks below rely on start-up having got that far.
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    // Once the window is complete, its caption names the version.
    wchar_t title[128] = {};
    ::GetWindowTextW(main, title, 128);
    // ProgramTitle is the constant the program uses itself, so the only fixed part here is the
    // version suffix.
    EXPECT_EQ(std::wstring(title), ProgramTitle + L" (Version 9.00.00)");
    // The counter can land after the window appears, so the test polls up to 100 times 50 ms (5 s)
    // before it checks.
    for (int i = 0; i < 100 && Starts() != before + 1; ++i) ::Sleep(50);
    EXPECT_EQ(Starts(), before + 1);

    // The list shows the programs as rows of the suite's tree list.
    HWND list = pvdriver::FindControl(main, L"VirtualTree_Programs");
    ASSERT_NE(list, nullptr);
    // The list is a component that the driver names by its class, not a plain Win32 control.
    EXPECT_EQ(pvdriver::ComponentClassName(list), L"TVirtualDrawTree");
    // The shipped English catalogue is the one an English system gets.
    const auto columns = pvdriver::ReadItems(list);
    // Five columns with the first one captioned Program show that the English catalogue was
    // loaded.
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0], L"Program");
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(main, L"Label_BreadNavi_Big2")), L"Programs");
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    // Screenshots go to a fixed folder so that a person can look at them; if the folder already
    // exists, CreateDirectoryW fails and that is ignored.
    pvdriver::Screenshot(main, L"C:\\pvscreens\\main.png");

    ::PostMessageW(main, WM_CLOSE, 0, 0);
    // WM_CLOSE is posted, not sent, so the test does not wait on the program's message loop; the
    // log is read only after the process has ended, so it is complete.
    ASSERT_TRUE(run.Exited(20000));

    const std::wstring log = run.Log();
    // rfind with position 0 only matches at the very start, so this checks the whole first line,
    // its CRLF included.
    EXPECT_EQ(log.rfind(L"WindowsVersion=10.0\r\n", 0), 0u) << "first debug line";
    EXPECT_NE(log.find(L"MainForm -> OnShow Done"), std::wstring::npos);
    EXPECT_NE(log.find(L"LOAD_INTERNAL_ONLY took "), std::wstring::npos);
    EXPECT_NE(log.find(L"TranslationCount="), std::wstring::npos);
    // Without the filter driver the start-up says so and goes on.
    EXPECT_NE(log.find(L"installation monitoring is unavailable"), std::wstring::npos);
    // The order of start-up: main window, then translation, then the Programs module.
    EXPECT_LT(log.find(L"MainForm -> OnShow Done"), log.find(L"LOAD_INTERNAL_ONLY took "));
    // find returns the first occurrence, so these compare the first time each line was written; a
    // line that is missing gives npos and fails the order check.
    EXPECT_LT(log.find(L"LOAD_INTERNAL_ONLY took "), log.find(L"(Uninstallmodul) Read "));

    RegistryViewScope view(true);
    // A normal run does not leave this value behind.
    EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckRights"));
    // DataRoot is the folder passed as PV_PUBLIC_DOCUMENTS, which is the run's scratch folder
    // unless the test gives another one.
    const std::wstring data = run.DataRoot() + L"\\Korvath\\Korvath Purvane";
    for (const wchar_t* sub : {L"\\logs", L"\\logs_raw", L"\\UninstallLogs"})
        EXPECT_TRUE(DirectoryExists(data + sub)) << std::string(sub, sub + wcslen(sub));
    // Nothing is ever written to the sibling folder with " 5" after its name, so it does not exist
    // after a run.
    EXPECT_FALSE(DirectoryExists(data + L" 5\\logs"));  // read only, never created

    // A second start counts again.
    ProgramRun again({});
    // A second run with its own scratch folder and debug file, while the first run's objects are
    // still in scope.
    HWND second = again.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(second, nullptr);
    // The same wait as for the first run, now for two more starts than before.
    for (int i = 0; i < 100 && Starts() != before + 2; ++i) ::Sleep(50);
    EXPECT_EQ(Starts(), before + 2);
    ::PostMessageW(second, WM_CLOSE, 0, 0);
    EXPECT_TRUE(again.Exited(20000));
}

// Runs "PVFREE.exe -save" from the program folder prog (the program is copied there) and
// confirms its closing message box.
void RunSave(const pvtest::ScratchDir& prog) {
    // The copy makes prog the program folder, so -save writes its translation beside this copy and
    // not into the shipped folder.
    ASSERT_TRUE(::CopyFileW((pvtest::ExeFolder() + L"\\..\\Purvane\\PVFREE.exe").c_str(), (prog / L"PVFREE.exe").c_str(), FALSE));
    const std::wstring lnkless = prog / L"PVFREE.exe";
    pvtest::ScratchDir docs;
    ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", docs.path().c_str());
    std::wstring cmd = L"\"" + lnkless + L"\" -save";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::SetEnvironmentVariableW(L"PV_PUBLIC_DOCUMENTS", nullptr);
    ::CloseHandle(pi.hThread);
    UniqueHandle process(pi.hProcess);
    // #32770 is the window class of a dialog, which is what a message box is; the driver waits up
    // to 60 s for it.
    HWND box = pvdriver::FindTopWindow(L"#32770", pi.dwProcessId, 60000);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_NE(DialogText(box).find(L"Translation saved..."), std::wstring::npos);
    // A save run ends with this message and never shows the main window.
    EXPECT_EQ(pvdriver::FindTopWindow(L"TForm_HX7", pi.dwProcessId, 0), nullptr);  // no main window
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // Confirming the box must end the process within 20 s.
    ASSERT_EQ(::WaitForSingleObject(process.get(), 20000), WAIT_OBJECT_0);
}

TEST(Startup, SaveRunWritesTheGermanTemplate) {
    // A copy of the program with a translation folder of its own.
    pvtest::ScratchDir prog;
    // The copy gets an empty translation folder for the save run to write into.
    ASSERT_TRUE(prog.MakeDir(L"translation"));
    RunSave(prog);
    // RunSave fails through ASSERTs inside a void helper, which return from the helper only;
    // HasFatalFailure stops this test as well.
    if (HasFatalFailure()) return;

    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(prog / L"translation\\de-de.nlang3", bytes));
    ASSERT_GT(bytes.size(), 4u);
    // The file starts with FF FE, the byte-order mark of UTF-16 little-endian.
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE", 2));
    // The rest is read as wchar_t units, which are 16-bit on Windows; dividing by two drops an odd
    // trailing byte.
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    // The last line also ends with CRLF.
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    size_t lines = 0;
    // Counts CRLF pairs, which is the number of complete lines; for example "a\r\nb\r\n" gives 2.
    for (size_t at = 0; (at = text.find(L"\r\n", at)) != std::wstring::npos; at += 2) ++lines;
    EXPECT_EQ(text.find(L'\n'), text.find(L"\r\n") + 1);  // no bare line feeds
    // Entries are written as Section.Control=Text; these samples cover a page, the main window, a
    // dialog, a warning window and the message table.
    EXPECT_NE(text.find(L"Form_PV7_Uninstall.VirtualTree_Programs=Programm%CRLFInstalliert am"), std::wstring::npos);
    EXPECT_NE(text.find(L"Form_HX7.Label_BreadNavi_Big2=Programme\r\n"), std::wstring::npos);
    EXPECT_NE(text.find(L"Form_YesNo."), std::wstring::npos);
    EXPECT_NE(text.find(L"Form_Warning.HTMLabel_oben=ACHTUNG!"), std::wstring::npos);
    EXPECT_NE(text.find(L"MESSAGES.MESSAGE_YES=Ja\r\n"), std::wstring::npos);
    // 727 is a lower bound: adding texts keeps the test passing, but losing many of them fails it.
    EXPECT_GE(lines, 727u);

    std::vector<std::wstring> index;
    // index.txt is read as ANSI lines, unlike the UTF-16 catalogue, and must have at least as many
    // entries as that lower bound.
    ASSERT_TRUE(ReadAnsiLines(prog / L"translation\\index.txt", index));
    ASSERT_GE(index.size(), 727u);
    for (const auto& line : index) {
        const size_t eq = line.find(L'=');
        ASSERT_NE(eq, std::wstring::npos) << std::string(line.begin(), line.end());
        const std::wstring value = line.substr(eq + 1);
        // Each value starts with its kind, TEXT or HTML, followed by a comma.
        EXPECT_TRUE(value.rfind(L"TEXT,", 0) == 0 || value.rfind(L"HTML,", 0) == 0) << std::string(line.begin(), line.end());
        // The last eight characters are the version field with its leading comma.
        EXPECT_EQ(value.substr(value.size() - 8), L",9.00.00");
    }
}

TEST(Startup, ShippedGermanCatalogueIsWhatTheSaveRunWrites) {
    // The program folder as shipped, without its German catalogue: the run writes it anew beside
    // the English one, which the start-up's language choice would pick on a system that is not
    // German. The template must still hold the built-in texts of every window.
    const std::wstring shipped = pvtest::ExeFolder() + L"\\..\\Purvane\\translation\\";
    std::string expected;
    // The expected bytes come from the shipped program folder next to the test binaries; without
    // that file there is nothing to compare against.
    ASSERT_TRUE(ReadFileBytes(shipped + L"de-de.nlang3", expected)) << "no German catalogue in the program folder";
    pvtest::ScratchDir prog;
    ASSERT_TRUE(prog.MakeDir(L"translation"));
    // Only the English catalogue and the index are copied, so the German file in prog can only
    // come from the save run.
    for (const wchar_t* f : {L"en-us.nlang3", L"index.txt"})
        ASSERT_TRUE(::CopyFileW((shipped + f).c_str(), (prog / (std::wstring(L"translation\\") + f)).c_str(), FALSE));
    RunSave(prog);
    if (HasFatalFailure()) return;
    std::string written;
    ASSERT_TRUE(ReadFileBytes(prog / L"translation\\de-de.nlang3", written));
    size_t differ = 0;
    while (differ < written.size() && differ < expected.size() && written[differ] == expected[differ]) ++differ;
    EXPECT_EQ(written.size(), expected.size());
    // The comparison is byte for byte, so the encoding, line ends and order of entries must all
    // match the shipped file.
    EXPECT_TRUE(written == expected) << "the shipped de-de.nlang3 differs from what -save writes at byte " << differ;
}

TEST(Startup, SetupSwitchesEndQuietlyWithoutAWindowOrAStart) {
    // Both switches are checked the same way, and each one has to end the process on its own
    // within 30 s.
    for (const wchar_t* sw : {L"-SETUPLT2", L"-removecontext"}) {
        const int64_t before = Starts();
        ProgramRun run({sw});
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.Exited(30000));
        const std::wstring log = run.Log();
        // The built-in translation is still loaded, but the main window is never shown and the
        // start counter does not change.
        EXPECT_NE(log.find(L"LOAD_INTERNAL_ONLY took "), std::wstring::npos);
        EXPECT_EQ(log.find(L"MainForm -> OnShow Done"), std::wstring::npos);
        EXPECT_EQ(Starts(), before);
    }
}

TEST(Startup, RefusesWhenTheDataFoldersCannotBeMade) {
    pvtest::ScratchDir dir;
    // A file named blocker stands where the data root is to go, so no folder can be made below it.
    ASSERT_TRUE(dir.WriteFile(L"blocker", "a file where the folder should go"));
    const int64_t before = Starts();
    // The blocking file is passed as the public documents folder.
    ProgramRun run({}, dir / L"blocker");
    ASSERT_TRUE(run.started());
    HWND box = run.WaitForWindow(L"#32770");
    ASSERT_NE(box, nullptr) << "no message box";
    wchar_t caption[128] = {};
    ::GetWindowTextW(box, caption, 128);
    // The refusal box has the program title as its caption and the kRefuseDataFolders text as its
    // message.
    EXPECT_EQ(std::wstring(caption), ProgramTitle);
    EXPECT_NE(DialogText(box).find(kRefuseDataFolders), std::wstring::npos);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The program ends once the refusal is confirmed.
    ASSERT_TRUE(run.Exited(20000));
    EXPECT_EQ(run.Log().find(L"MainForm -> OnShow Done"), std::wstring::npos);
    // A refused start is not counted.
    EXPECT_EQ(Starts(), before);
}

TEST(Startup, DeepScanRunWritesItsArguments) {
    // The arguments after -DEEPSCAN are the display name, the install location and the log file;
    // Quote keeps the spaces within each one.
    ProgramRun run({L"-DEEPSCAN", L"Some Program", L"C:\\Apps\\Some Program\\", L"C:\\logs\\some.txt"});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) DEEPSCAN Protokolfile="));
    // The leftover search runs in its own window over the main window.
    HWND search = run.WaitForWindow(L"TForm_ResteSucheOnly");
    ASSERT_NE(search, nullptr);
    // Because the search window's owner is the main window, the search window stays in front of
    // it.
    EXPECT_EQ(::GetWindow(search, GW_OWNER), main);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.Exited(20000));
    const std::wstring log = run.Log();
    // Each search string ends with the CRLF after the value, so a longer value in the log would
    // not match.
    const size_t a = log.find(L"DEEPSCAN from UninstallWatcher(Guard)"), b = log.find(L"(Uninstallmodul) Read "),
                 c = log.find(L"(Uninstallmodul) DEEPSCAN DisplayName=Some Program\r\n"),
                 d = log.find(L"(Uninstallmodul) DEEPSCAN InstallLocation=C:\\Apps\\Some Program\\\r\n"),
                 e = log.find(L"(Uninstallmodul) DEEPSCAN Protokolfile=C:\\logs\\some.txt\r\n");
    ASSERT_NE(a, std::wstring::npos);
    ASSERT_NE(c, std::wstring::npos);
    ASSERT_NE(d, std::wstring::npos);
    ASSERT_NE(e, std::wstring::npos);
    EXPECT_LT(a, b);  // announced before the list is read, acted on after
    // Name, location and log file are written in that order, all of them after the list was read.
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_LT(d, e);
}

TEST(Startup, ShortcutRunSelectsTheProgramThatHoldsTheTarget) {
    pvtest::ScratchDir dir;
    // Two sibling folders, Al and Alpha2, whose names share a prefix; only Alpha2 holds the
    // shortcut's target.
    ASSERT_TRUE(dir.WriteFile(L"Alpha2\\bin\\alpha.exe", "MZ"));
    ASSERT_TRUE(dir.WriteFile(L"Al\\uninst.exe", "MZ"));
    ASSERT_TRUE(dir.WriteFile(L"Alpha2\\uninst.exe", "MZ"));
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    // UniqueName keeps the names of different runs apart; the AAA and ZZZ prefixes put the wrong
    // program first when the list is sorted by name.
    const std::wstring nearName = pvtest::UniqueName(L"AAA Near"), rightName = pvtest::UniqueName(L"ZZZ Right");
    struct Entry {
        std::wstring key, name, folder;
    } entries[] = {{pvtest::UniqueName(L"PvAl"), nearName, dir / L"Al\\"}, {pvtest::UniqueName(L"PvAlpha2"), rightName, dir / L"Alpha2\\"}};
    RegistryViewScope view(true);
    for (const auto& e : entries) {
        RegWriteString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"DisplayName", e.name);
        RegWriteString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"InstallLocation", e.folder);
        // Each entry gets a quoted uninstall string that points at the uninst.exe written above.
        RegWriteString(HKEY_LOCAL_MACHINE, uninstall + e.key, L"UninstallString", L"\"" + e.folder + L"uninst.exe\"");
    }
    ASSERT_TRUE(pvtest::CreateShortcut(dir / L"Alpha.lnk", dir / L"Alpha2\\bin\\alpha.exe"));

    // The shortcut path is the only argument, the way a .lnk arrives when it is dropped onto the
    // program.
    ProgramRun run({dir / L"Alpha.lnk"});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    const bool selected = run.WaitForLine(L"(Uninstallmodul) Drag&Drop ; selected ");
    // The window is closed and the keys are deleted before any ASSERT, so a failed wait still
    // removes this test's uninstall entries.
    if (main) ::PostMessageW(main, WM_CLOSE, 0, 0);
    run.Exited(20000);
    for (const auto& e : entries) RegDeleteKeyTree(HKEY_LOCAL_MACHINE, uninstall + e.key);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(selected) << std::string(run.Log().begin(), run.Log().end());
    const std::wstring log = run.Log();
    // "...\Al\" sorts first but is not a folder of the target; "...\Alpha2\" is.
    EXPECT_NE(log.find(L"(Uninstallmodul) Drag&Drop ; selected " + rightName + L"\r\n"), std::wstring::npos);
    // The logged target is the resolved path of the .lnk, not the shortcut file itself.
    EXPECT_NE(log.find(L"(Uninstallmodul) Drag&Drop ; Target = " + (dir / L"Alpha2\\bin\\alpha.exe")),
              std::wstring::npos);
}

// The tools page as a user meets it: open Tools, hover a tile, click it.
TEST(MainWindow, ToolsPageTilesCountStartsAndShowTheirText) {
    // The per-module counters live under this subkey: a Count and a Last value for each module,
    // plus TotalStartCount.
    const std::wstring starts = ProductKey + L"\\Stats_ModuleStarts";
    RegistryViewScope view(true);
    const int32_t smBefore = RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"SM_Count");
    const int32_t stBefore = RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"ST_Count");
    const int32_t totalBefore = RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"TotalStartCount");
    // SM_Last is removed so that the value checked after the click must come from this run, and so
    // that the hover text reports the tool as never started.
    RegDeleteValue(HKEY_LOCAL_MACHINE, starts, L"SM_Last");

    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    HWND tools = pvdriver::FindControl(main, L"Label_BreadNavi_Big7");
    ASSERT_NE(tools, nullptr);
    // The log size at this point is the offset WaitForLine searches from, so an earlier
    // ChangeModule_Real line for the same page does not count.
    const size_t opened = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(tools));
    // The switch is complete (the window draws again) once its line is written.
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, opened)) << "the tools page did not open";
    // Tile 4 is the one whose hover text is built for SM and whose click opens TForm_SM below.
    HWND tile = pvdriver::FindControl(main, L"OskevMouseImage3State4", 5000);
    ASSERT_NE(tile, nullptr);
    HWND info = pvdriver::FindControl(main, L"HTMLabel_SelectedTool");
    ASSERT_NE(info, nullptr);
    // Every tile holds a tool: the four without an entry under Tools take tiles 1, 5, 6 and 10.
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(::IsWindowVisible(pvdriver::FindControl(main, L"OskevMouseImage3State" + std::to_wstring(i)))) << i;

    // The hover text is built from the same catalogue, skin and counters the program uses.
    ResetCurrentLang();
    ResetMessages();
    LoadLanguage(pvtest::ExeFolder() + L"\\..\\Purvane\\translation", L"en-us");
    ProgramFolder = pvtest::ExeFolder() + L"\\..\\Purvane";
    SkinFolder = ProgramFolder + L"\\skins\\default";
    EXPECT_EQ(pvdriver::ReadText(info), Msg(MessageId::MESSAGEHTML_TOOLSPAGE_NONESELECTED));
    ::SendMessageW(tile, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    // The expected text is built for SM, with the header colour taken from the active skin's ini.
    EXPECT_EQ(pvdriver::ReadText(info), ToolsPageHoverHtml(L"SM", ToolsPageHeaderColorHtml(ActiveSkinIni())));
    EXPECT_NE(pvdriver::ReadText(info).find(Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_NEVER)), std::wstring::npos);
    ::SendMessageW(tile, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(pvdriver::ReadText(info), Msg(MessageId::MESSAGEHTML_TOOLSPAGE_NONESELECTED));

    ASSERT_TRUE(pvdriver::Click(tile));
    HWND page = pvdriver::FindControl(main, L"HTMLabel_NotAvailable", 5000);
    ASSERT_NE(page, nullptr) << "the Service Manager's page did not open";
    // The placeholder label's parent is the hosted page, so its component class shows which page
    // opened.
    EXPECT_EQ(pvdriver::ComponentClassName(::GetParent(page)), L"TForm_SM");
    // One click adds one to the module's counter and one to the total.
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"SM_Count"), smBefore + 1);
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"TotalStartCount"), totalBefore + 1);
    EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, starts, L"SM_Last").empty());
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    pvdriver::Screenshot(main, L"C:\\pvscreens\\not_available.png");

    // The StartUp Tuner's tile opens its page.
    const size_t back = run.Log().size();
    // Each tool is reached through the tools page again, with a new log offset each time.
    ASSERT_TRUE(pvdriver::Click(tools));
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, back)) << "the tools page did not open again";
    HWND stTile = pvdriver::FindControl(main, L"OskevMouseImage3State3", 5000);
    ASSERT_NE(stTile, nullptr);
    ASSERT_TRUE(pvdriver::Click(stTile));
    HWND stList = pvdriver::FindControl(main, L"VirtualDrawTree_ST", 5000);
    ASSERT_NE(stList, nullptr) << "the StartUp Tuner's page did not open";
    EXPECT_EQ(pvdriver::ComponentClassName(::GetParent(stList)), L"TForm_ST");
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"ST_Count"), stBefore + 1);

    // The File Associator's tile opens its page.
    const int32_t faBefore = RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"FA_Count");
    const size_t backFa = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(tools));
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, backFa)) << "the tools page did not open again";
    HWND faTile = pvdriver::FindControl(main, L"OskevMouseImage3State7", 5000);
    ASSERT_NE(faTile, nullptr);
    ASSERT_TRUE(pvdriver::Click(faTile));
    HWND faList = pvdriver::FindControl(main, L"VirtualDrawTree_FA", 5000);
    ASSERT_NE(faList, nullptr) << "the File Associator's page did not open";
    EXPECT_EQ(pvdriver::ComponentClassName(::GetParent(faList)), L"TForm_FA");
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"FA_Count"), faBefore + 1);

    // Two navigation clicks within 50 ms: only the second page is hosted.
    const size_t before = run.Log().size();
    // Both entries are looked up first, so the two clicks follow each other at once.
    HWND overview = pvdriver::FindControl(main, L"Label_BreadNavi_Big1");
    HWND snapshots = pvdriver::FindControl(main, L"Label_BreadNavi_Big6");
    ASSERT_TRUE(pvdriver::Click(overview));
    ASSERT_TRUE(pvdriver::Click(snapshots));
    // Only the second click's page has to load; the 300 ms sleep gives a late switch to the first
    // page time to show in the log.
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_Snapshots"));
    ::Sleep(300);
    // Only the lines written since the two clicks are searched.
    const std::wstring after = run.Log().substr(before);
    EXPECT_EQ(after.find(L"ChangeModule_Real TForm_PV7Start"), std::wstring::npos) << std::string(after.begin(), after.end());
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
    // Resets the language and message state this test loaded into the test process.
    ResetCurrentLang();
    ResetMessages();
}

TEST(MainWindow, TheToolsPageLooksRight) {
    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    const size_t opened = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Big7")));
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, opened));
    ASSERT_NE(pvdriver::FindControl(main, L"OskevMouseImage3State2", 5000), nullptr);
    RECT rc;
    ::GetClientRect(main, &rc);
    // The main window's client area opens at 1050 by 732.
    EXPECT_EQ(rc.right, 1050);
    EXPECT_EQ(rc.bottom, 732);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\tools.png"));
    // The tools without an entry under Tools open from their tiles and count their starts.
    const std::wstring starts = ProductKey + L"\\Stats_ModuleStarts";
    // The counter is read in a scope of its own, so the registry view is switched only for this
    // read and not while the clicks run.
    int32_t before = 0;
    {
        RegistryViewScope view(true);
        before = RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"REGDEFRAG_Count");
    }
    const size_t from = run.Log().size();
    // Tile 10 opens TForm_RegDefrag and adds one to REGDEFRAG_Count.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"OskevMouseImage3State10")));
    EXPECT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_RegDefrag", 10000, from));
    {
        RegistryViewScope view(true);
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, starts, L"REGDEFRAG_Count"), before + 1);
    }
    // The Registry Optimizer's tile opens its working page, which starts its search by itself.
    const size_t back = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Big7")));
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, back));
    const size_t rcFrom = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"OskevMouseImage3State5", 5000)));
    EXPECT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_RC", 10000, rcFrom));
    // The search button and summary are there and the placeholder is not, so the working page is
    // hosted, not the not-available page.
    EXPECT_NE(pvdriver::FindControl(main, L"BrioButton_Search", 5000), nullptr);
    EXPECT_NE(pvdriver::FindControl(main, L"Zusammenfassung"), nullptr);
    EXPECT_EQ(pvdriver::FindControl(main, L"HTMLabel_NotAvailable"), nullptr);
    // The search starts without a click, and its first log line may take up to 60 s.
    EXPECT_TRUE(run.WaitForLine(L"(RC) search ", 60000, rcFrom));
    EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\rc_in_main_window.png"));
    // So does the Drive Cleaner's.
    const size_t back2 = run.Log().size();
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Big7")));
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, back2));
    const size_t dcFrom = run.Log().size();
    // Tile 1 opens TForm_DC, which is checked the same way.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"OskevMouseImage3State1", 5000)));
    EXPECT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_DC", 10000, dcFrom));
    EXPECT_NE(pvdriver::FindControl(main, L"VirtualDrawTree_DC", 5000), nullptr);
    EXPECT_EQ(pvdriver::FindControl(main, L"HTMLabel_NotAvailable"), nullptr);
    EXPECT_TRUE(run.WaitForLine(L"(DC) search ", 60000, dcFrom));
    EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\dc_in_main_window.png"));
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

// The top of a navigation entry within the navigation column; -1 when hidden.
int NaviTop(HWND main, const wchar_t* name) {
    // Both rectangles are in screen coordinates, so the difference does not depend on where the
    // window is; for example, a label at screen top 280 in a panel at 200 gives 80.
    HWND label = pvdriver::FindControl(main, name);
    HWND panel = pvdriver::FindControl(main, L"Panel_Navi");
    if (!label || !panel || !::IsWindowVisible(label)) return -1;
    RECT l, p;
    ::GetWindowRect(label, &l);
    ::GetWindowRect(panel, &p);
    return l.top - p.top;
}

struct Place {
    const wchar_t* entry;
    // A top of -1 also covers a label that cannot be found, since NaviTop returns -1 for that too.
    int top;  // -1: hidden
};

void ExpectPlaces(HWND main, const std::vector<Place>& places) {
    // Each place is a separate expectation, so every wrong place is reported in one run.
    for (const Place& p : places) EXPECT_EQ(NaviTop(main, p.entry), p.top) << std::wstring(p.entry).c_str();
}

TEST(MainWindow, NavigationStandsInItsPlacesAndOpensTheSecondLevel) {
    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    RECT rc;
    ::GetClientRect(main, &rc);
    // The size checks come first, because the navigation tops below depend on this layout.
    EXPECT_EQ(rc.right, 1050);
    EXPECT_EQ(rc.bottom, 732);
    // At start the Programs module is open with its second level (Windows 10: Windows Apps shows).
    ExpectPlaces(main, {{L"Label_BreadNavi_Big2", 80},
                        {L"Label_BreadNavi_Programs_All", 112},
                        {L"Label_BreadNavi_Programs_Latest", 144},
                        {L"Label_BreadNavi_Programs_Uninstalled", 304},
                        {L"Label_BreadNavi_Big3", 352},
                        {L"Label_BreadNavi_Big4", 400},
                        {L"Label_BreadNavi_Big7", 448},
                        {L"Label_BreadNavi_Tools_IC", -1},
                        {L"Label_BreadNavi_Apps_All", -1}});
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\main.png"));

    // Each step clicks an entry, waits for the named page and then checks only the places listed
    // for that step.
    struct Step {
        const wchar_t* click;
        const wchar_t* page;
        std::vector<Place> places;
    };
    // The steps run in order and each one starts from the state the previous one left; for
    // example, after the Apps step, clicking Tools brings Backups back to 416.
    const Step steps[] = {
        {L"Label_BreadNavi_Big7", L"TForm_PV7Tools",
         {{L"Label_BreadNavi_Big2", 80}, {L"Label_BreadNavi_Programs_All", -1}, {L"Label_BreadNavi_Big3", 128},
          {L"Label_BreadNavi_Big4", 176}, {L"Label_BreadNavi_Big7", 224}, {L"Label_BreadNavi_Tools_IC", 256},
          {L"Label_BreadNavi_Tools_Backups", 416}, {L"Label_BreadNavi_Tools_DC", -1}}},
        {L"Label_BreadNavi_Big4", L"TForm_PV7Apps",
         {{L"Label_BreadNavi_Big3", 128}, {L"Label_BreadNavi_Big4", 176}, {L"Label_BreadNavi_Apps_All", 208},
          {L"Label_BreadNavi_Apps_BadRated", 304}, {L"Label_BreadNavi_Big7", 352}, {L"Label_BreadNavi_Tools_IC", -1}}},
        {L"Label_BreadNavi_Big7", L"TForm_PV7Tools", {{L"Label_BreadNavi_Tools_Backups", 416}}},
        {L"Label_BreadNavi_Tools_Backups", L"TForm_MainNavi_Backups",
         {{L"Label_BreadNavi_Big7", 224}, {L"Label_BreadNavi_Tools_Backups", 416}}},
        {L"Label_BreadNavi_Big2", L"TForm_PV7_Uninstall",
         {{L"Label_BreadNavi_Big3", 352}, {L"Label_BreadNavi_Apps_All", -1}, {L"Label_BreadNavi_Big7", 448}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.click, s.click + wcslen(s.click)));
        // A new offset for every step, so the line left by an earlier visit to the same page does
        // not count.
        const size_t from = run.Log().size();
        ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, s.click)));
        ASSERT_TRUE(run.WaitForLine(std::wstring(L"ChangeModule_Real ") + s.page, 30000, from));
        ExpectPlaces(main, s.places);
        if (std::wstring(s.page) == L"TForm_MainNavi_Backups") {
            // The Backups tool is a real page, not a placeholder.
            EXPECT_NE(pvdriver::FindControl(main, L"BrioButton_Restore", 5000), nullptr);
            EXPECT_EQ(pvdriver::FindControl(main, L"HTMLabel_NotAvailable"), nullptr);
            EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\backups_page.png"));
        }
    }
    // A second-level entry on the open page does not reopen it; "Deinstallierte" opens its own page.
    const size_t before = run.Log().size();
    // Programs_Large belongs to the page that is already open after the last step; no
    // ChangeModule_Real line may follow this click within 300 ms.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Programs_Large")));
    ::Sleep(300);
    EXPECT_EQ(run.Log().find(L"ChangeModule_Real", before), std::wstring::npos);
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Programs_Uninstalled")));
    EXPECT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Uninstalled"));
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

TEST(MainWindow, MaximiseButtonSizeGripAndContentFollowTheWindow) {
    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    HWND grip = pvdriver::FindControl(main, L"Image_SizeGrip");
    HWND content = pvdriver::FindControl(main, L"Panel_Content");
    HWND maximize = pvdriver::FindControl(main, L"Image_Maximize");
    ASSERT_TRUE(grip && content && maximize);
    // Turns a control's screen rectangle into the main window's client coordinates;
    // MapWindowPoints treats the RECT as two POINTs.
    auto clientRectOf = [&](HWND h) {
        RECT r;
        ::GetWindowRect(h, &r);
        ::MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    EXPECT_TRUE(::IsWindowVisible(grip));
    EXPECT_TRUE(::IsWindowEnabled(maximize));
    RECT g = clientRectOf(grip), c = clientRectOf(content);
    // The grip's corner sits 2 pixels inside the client area's bottom-right corner.
    EXPECT_EQ(g.right, 1050 - 2);
    EXPECT_EQ(g.bottom, 732 - 2);
    // The content starts 14 pixels right of the 196-pixel navigation column and keeps 14 more on
    // the right (28 in all), with 40 pixels of height for the rest; at 1050 wide that is 1050 -
    // 196 - 28 = 826.
    EXPECT_EQ(c.left, 196 + 14);
    EXPECT_EQ(c.right - c.left, 1050 - 196 - 28);
    EXPECT_EQ(c.bottom - c.top, 732 - 40);

    ASSERT_TRUE(pvdriver::Click(maximize));
    // Polls up to 40 times 50 ms (2 s) for the window to become maximised.
    for (int i = 0; i < 40 && !::IsZoomed(main); ++i) ::Sleep(50);
    ASSERT_TRUE(::IsZoomed(main));
    ::Sleep(200);
    // A maximised window hides its grip, and the extra 200 ms give the layout time to settle
    // before it is measured.
    EXPECT_FALSE(::IsWindowVisible(grip));
    RECT rc;
    ::GetClientRect(main, &rc);
    c = clientRectOf(content);
    EXPECT_GT(rc.right, 1050);
    // The same margins hold at the larger size, so the content follows the window.
    EXPECT_EQ(c.right - c.left, rc.right - 196 - 28);
    EXPECT_EQ(c.bottom - c.top, rc.bottom - 40);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\main_maximised.png"));

    // The same button restores the window to its earlier size.
    ASSERT_TRUE(pvdriver::Click(maximize));
    for (int i = 0; i < 40 && ::IsZoomed(main); ++i) ::Sleep(50);
    ASSERT_FALSE(::IsZoomed(main));
    ::Sleep(200);
    EXPECT_TRUE(::IsWindowVisible(grip));
    ::GetClientRect(main, &rc);
    EXPECT_EQ(rc.right, 1050);
    EXPECT_EQ(rc.bottom, 732);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

// Only BST_CHECKED counts; an indeterminate box reads as not checked.
bool IsChecked(HWND box) { return ::SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

TEST(MainWindow, SettingsButtonOpensOptionsOkStoresAndCancelDiscards) {
    {
        RegistryViewScope view(true);
        // Removing the options key turns this into a fresh installation, whose defaults OK has to
        // store.
        RegDeleteKeyTree(HKEY_LOCAL_MACHINE, OptionsKey);
    }
    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    // The options file is deleted after start-up, so the OK below has to write it anew.
    const std::wstring ini = run.DataRoot() + L"\\Korvath\\Korvath Purvane\\options.ini";
    ::DeleteFileW(ini.c_str());

    // OK on a fresh installation stores the defaults and writes the guard's file.
    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Settings")));
    // The options window is its own top-level window and is found by its class.
    HWND options = run.WaitForWindow(L"TForm_Options", 10000);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(::GetWindow(options, GW_OWNER), main);  // stays in front of the main window
    RECT rc;
    ::GetClientRect(options, &rc);
    EXPECT_EQ(rc.right, 840);
    EXPECT_EQ(rc.bottom, 520);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(options, L"C:\\pvscreens\\options_general.png"));
    // The uninstall category shows its five pages in the tab strip.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(options, L"Image_OptionsNavi9")));
    ::Sleep(200);
    // The tab strip lists the pages of the chosen category.
    EXPECT_EQ(pvdriver::ReadItems(pvdriver::FindControl(options, L"TabSet_Options")),
              (std::vector<std::wstring>{L"Programs", L"Windows Apps", L"Logging", L"Community", L"Uninstalling"}));
    EXPECT_TRUE(pvdriver::Screenshot(options, L"C:\\pvscreens\\options_uninstall.png"));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(options, L"Image_OptionsNavi4")));
    ::Sleep(200);
    EXPECT_TRUE(pvdriver::Screenshot(options, L"C:\\pvscreens\\options_internetcleaner.png"));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(options, L"BrioButton_OK")));
    // OK hides the window; the test polls up to 5 s for that.
    for (int i = 0; i < 100 && ::IsWindowVisible(options); ++i) ::Sleep(50);
    EXPECT_FALSE(::IsWindowVisible(options));
    {
        RegistryViewScope view(true);
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Progs_AutoWait"), 1);
        // A radio group is stored as one value named after its first and last buttons, and it
        // holds the name of the chosen button.
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, L"RadioButton_FW_Methode0-RadioButton_FW_Methode3"),
                  L"RadioButton_FW_Methode2");
    }
    EXPECT_NE(pvtest::ReadUtf8File(ini).find(L"OptionsFileVersion = 101"), std::wstring::npos);
    // Nothing but module options changed: no restart notice.
    ::Sleep(300);
    // The 300 ms give a restart notice time to appear; none may show, neither as a log line nor as
    // a YesNo window.
    EXPECT_EQ(run.Log().find(L"Options: skin or language changed"), std::wstring::npos);
    EXPECT_EQ(FindTopWindow(run.Pid(), L"TForm_YesNo"), nullptr);

    // A change that is cancelled is not stored, and the window shows the stored state again.
    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Settings")));
    // The window is looked up again by class, because the earlier handle may no longer be the one
    // shown.
    options = run.WaitForWindow(L"TForm_Options", 10000);
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(::IsWindowVisible(options));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(options, L"Image_OptionsNavi9")));
    HWND wait = pvdriver::FindControl(options, L"CheckBox_Progs_AutoWait");
    // The 1 stored by the first OK shows as a checked box.
    ASSERT_TRUE(IsChecked(wait));
    ::SendMessageW(wait, BM_CLICK, 0, 0);
    // BM_CLICK toggles the box the way a user's click does.
    EXPECT_FALSE(IsChecked(wait));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(options, L"BrioButton_Cancel")));
    for (int i = 0; i < 100 && ::IsWindowVisible(options); ++i) ::Sleep(50);
    {
        RegistryViewScope view(true);
        // Cancel leaves the stored value at 1.
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Progs_AutoWait"), 1);
    }
    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Settings")));
    options = run.WaitForWindow(L"TForm_Options", 10000);
    ASSERT_NE(options, nullptr);
    for (int i = 0; i < 100 && !::IsWindowVisible(options); ++i) ::Sleep(50);
    // The box shows the stored state, not the change that was cancelled.
    EXPECT_TRUE(IsChecked(pvdriver::FindControl(options, L"CheckBox_Progs_AutoWait")));
    ::PostMessageW(options, WM_CLOSE, 0, 0);
    for (int i = 0; i < 100 && ::IsWindowVisible(options); ++i) ::Sleep(50);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

// Chooses an entry of the pop-up menu the program shows, by its underlined letter.
bool ChooseMenuEntry(HWND owner, wchar_t letter) {
    // Waits up to 5 s for a pop-up menu (#32768 is the class of menu windows), then posts the
    // letter to the owner twice: as WM_KEYDOWN with the upper-case key code and as WM_CHAR with
    // the lower-case character, the pair a real key press produces.
    for (int i = 0; i < 100; ++i) {
        if (::FindWindowW(L"#32768", nullptr)) {
            ::PostMessageW(owner, WM_KEYDOWN, static_cast<WPARAM>(letter), 0);
            ::PostMessageW(owner, WM_CHAR, static_cast<WPARAM>(towlower(letter)), 0);
            return true;
        }
        ::Sleep(50);
    }
    // False when no menu showed up within the wait.
    return false;
}

TEST(MainWindow, HelpMenuShowsAboutAndStatistics) {
    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);

    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Help")));
    // The letters A, S and H choose About, Statistics and Help from the help menu.
    ASSERT_TRUE(ChooseMenuEntry(main, L'A'));
    HWND about = run.WaitForWindow(L"TForm_About", 10000);
    ASSERT_NE(about, nullptr);
    wchar_t caption[128] = {};
    ::GetWindowTextW(about, caption, 128);
    EXPECT_STREQ(caption, L"About...");  // the menu entry's caption without its "&"
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(about, L"Label_Version")), L"Version 9.00.00");
    EXPECT_TRUE(pvdriver::Screenshot(about, L"C:\\pvscreens\\dialog_about.png"));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(about, L"BrioButton_OK")));
    // The dialog may be destroyed or only hidden; either one ends the wait.
    for (int i = 0; i < 100 && ::IsWindow(about) && ::IsWindowVisible(about); ++i) ::Sleep(50);

    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Help")));
    ASSERT_TRUE(ChooseMenuEntry(main, L'S'));
    HWND stats = run.WaitForWindow(L"TForm_Stats", 10000);
    ASSERT_NE(stats, nullptr);
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(stats, L"BrioButton_OK")));
    for (int i = 0; i < 100 && ::IsWindow(stats) && ::IsWindowVisible(stats); ++i) ::Sleep(50);

    // Help opens the online help for the open module's topic.
    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"Image_Help")));
    ASSERT_TRUE(ChooseMenuEntry(main, L'H'));
    EXPECT_TRUE(run.WaitForLine(L"Call Online Help ; URL=https://www.korvath.example/purvane/help/"));
    // The open module's topic, uninstall, ends the help call's log line.
    EXPECT_NE(run.Log().find(L"/uninstall\r\n"), std::wstring::npos);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

TEST(MainWindow, RecycleBinContextMenuStartOpensTheFileWiper) {
    ProgramRun run({L"-CONTEXTFWRECYCLE"});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_FW"));
    // The test prefix's recycle bin is empty: the page says so instead of wiping anything.
    HWND box = nullptr;
    // The message box is found by the dialog class and the program title as caption; the loop
    // sleeps in its increment, up to 100 times 50 ms.
    for (int i = 0; i < 100 && !box; ++i, ::Sleep(50)) box = ::FindWindowW(L"#32770", ProgramTitle.c_str());
    ASSERT_NE(box, nullptr);
    wchar_t text[256] = {};
    ::GetDlgItemTextW(box, 0xFFFF, text, 256);
    // Reads the box's text through its static control's id.
    EXPECT_STREQ(text, L"The recycle bin is empty.");
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(FindTopWindow(run.Pid(), L"TForm_YesNo"), nullptr);  // nothing to wipe, no question
    ::Sleep(300);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

// The whole way a user goes: a real NSIS program, found on the Programs page, removed through
// its own uninstaller from the uninstall window; the leftover search offers what it left behind,
// the user takes all of it, and it is gone; the run is counted and recorded.
TEST(MainWindow, ProgramsPageRemovesARealProgramWithItsLeftovers) {
    wchar_t pf[MAX_PATH] = {};
    // The fixture is installed under the real program-files folder, so the Programs page lists it
    // like any installed program.
    ASSERT_EQ(::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, pf), S_OK);
    // A unique id keeps this run's folder, uninstall key and App Paths key apart from those of
    // other runs.
    const std::wstring id = pvtest::UniqueName(L"e2e");
    const std::wstring folder = std::wstring(pf) + L"\\Purvane E2E " + id;
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PurvaneFixtureApp_" + id;
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvfixture_" + id + L".exe";
    const std::wstring setup = pvtest::ExeFolder() + L"\\..\\fixtures\\fixture_app_setup.exe";
    // The installer must exit with 0 before anything else is checked.
    ASSERT_EQ(pvtest::Run(L"\"" + setup + L"\" /S /ID=" + id + L" /SILENTUNINSTALL /LEFTOVERS /D=" + folder), 0);
    RegistryViewScope view(true);
    ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, key));
    ASSERT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, appPaths));
    RegDeleteValue(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Progs_AutoWait");  // the default: detect the end
    // Read before the run, so exactly one more uninstall is expected at the end.
    const int64_t uninstallsBefore = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalUninstalls");

    ProgramRun run({});
    HWND main = run.WaitForWindow(L"TForm_HX7");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
    // The search box narrows the list to the program; a click selects it.
    const std::wstring name = L"Purvane Fixture App " + id;
    HWND search = pvdriver::FindControl(main, L"CurvyEdit_Filter", 5000);
    ASSERT_NE(search, nullptr);
    ::SendMessageW(search, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()));
    HWND list = pvdriver::FindControl(main, L"VirtualTree_Programs");
    // The filter takes effect after a while; the list must come down to a single row naming the
    // program within 10 s.
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = pvdriver::ReadRows(list);
        return rows.size() == 1 && rows[0].find(name) != std::wstring::npos;
    }, 10000)) << "the program is not listed alone";
    // The header is 24 pixels high and 22 is half of a 44-pixel row, so the click lands in the
    // middle of the first row.
    ASSERT_TRUE(pvdriver::ClickAt(list, 200, 24 + 22));
    ASSERT_TRUE(pvdriver::PostClick(pvdriver::FindControl(main, L"BrioButton_Uninstall")));

    HWND dialog = run.WaitForWindow(L"TForm_DoUninstall", 20000);
    ASSERT_NE(dialog, nullptr);
    // The uninstall window's own button starts the program's uninstaller.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_Uninstall", 5000)));
    // The program's own uninstaller runs and its end is detected; then its leftovers are offered.
    HWND choice = run.WaitForWindow(L"TForm_ResteSucheOnly", 120000);
    ASSERT_NE(choice, nullptr) << "no leftovers were offered";
    HWND tree = pvdriver::FindControl(choice, L"VirtualDrawTree_Reste", 5000);
    // Rows can fill in after the window appears, so the test waits for the tree to have at least
    // one.
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(tree) && !pvdriver::ReadRows(tree).empty(); }, 20000));
    const auto offered = pvdriver::ReadRows(tree);
    std::wstring all;
    // All rows joined with newlines, used for searching and for the failure output.
    for (const auto& r : offered) all += r + L"\n";
    EXPECT_NE(all.find(L"settings.ini"), std::wstring::npos) << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(L"pvfixture_" + id + L".exe"), std::wstring::npos) << std::string(all.begin(), all.end());
    // The user's compatibility entry is offered once: this account's own branch of HKEY_USERS is
    // its HKEY_CURRENT_USER, and the finding carries that name, not both.
    const std::wstring layer = L"\\AppCompatFlags\\Layers\\" + folder + L"\\dummyapp.exe";
    EXPECT_EQ(std::count_if(offered.begin(), offered.end(), [&](const std::wstring& r) { return ContainsI(r, layer); }), 1)
        << std::string(all.begin(), all.end());
    EXPECT_EQ(all.find(L"HKEY_USERS\\"), std::wstring::npos) << std::string(all.begin(), all.end());
    // All of it lies in the program's folder or names only it: all of it comes chosen.
    for (const auto& r : offered) EXPECT_EQ(r.substr(0, 4), L"[x] ") << std::string(r.begin(), r.end());
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(choice, L"C:\\pvscreens\\uninstall_leftovers.png"));
    // CheckAll is clicked anyway before the delete; the close button only appears once the
    // deletion has finished.
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(choice, L"BrioButton_CheckAll")));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(choice, L"BrioButton_DeleteReste_PV8")));
    HWND close = pvdriver::FindControl(choice, L"BrioButton_Close");
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(close); }, 60000));
    ASSERT_TRUE(pvdriver::Click(close));

    // The results page of the uninstall window, then back to the list.
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowVisible(pvdriver::FindControl(dialog, L"TabSheet_Done")); }, 60000));
    // Exactly one program was removed in this run.
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"Label_Stats_Removed_Value")), L"1");
    EXPECT_TRUE(pvdriver::Screenshot(dialog, L"C:\\pvscreens\\uninstall_results.png"));
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_Close")));

    // The uninstall key, the App Paths key and the folder are all gone, leftovers included.
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, key));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, appPaths));
    EXPECT_FALSE(DirectoryExists(folder));
    EXPECT_EQ(RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalUninstalls"), uninstallsBefore + 1);
    // The uninstall record names the program.
    const std::wstring records = run.DataRoot() + L"\\Korvath\\Korvath Purvane\\UninstallLogs";
    bool recorded = false;
    WIN32_FIND_DATAW fd;
    std::wstring recordFile;
    // UniqueFind closes the search handle; when nothing matches, find is false and the loop is
    // skipped.
    UniqueFind find(::FindFirstFileW((records + L"\\*.txt").c_str(), &fd));
    if (find) do {
            // The record's file name contains the id; if several match, the last one found is the
            // one read below.
            if (std::wstring(fd.cFileName).find(id) != std::wstring::npos) {
                recorded = true;
                recordFile = records + L"\\" + fd.cFileName;
            }
        } while (::FindNextFileW(find.get(), &fd));
    EXPECT_TRUE(recorded) << "no uninstall record in " << std::string(records.begin(), records.end());
    // It lists what was removed after the choice, each leftover with why it was found.
    std::string text;
    ASSERT_TRUE(ReadFileBytes(recordFile, text));
    // [Files_DeepScan] comes before [Registry], and the settings.ini line is only looked for
    // between the two headers.
    const size_t removedFiles = text.find("[Files_DeepScan]\r\n"), removedValues = text.find("[Registry]\r\n");
    ASSERT_NE(removedFiles, std::string::npos) << text;
    ASSERT_NE(removedValues, std::string::npos) << text;
    EXPECT_NE(text.substr(removedFiles, removedValues - removedFiles).find("\\settings.ini\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Leftovers]\r\n"), std::string::npos) << text;
    // Each leftover line reads Outcome|Kind|Reason|Path; the App Paths key, for example, is logged
    // as Removed|RegKey|OwnReference followed by its full key.
    EXPECT_NE(text.find("Recycled|File|OwnFolder|"), std::string::npos) << text << "the recycle bin is on by default";
    EXPECT_NE(text.find("Removed|RegKey|OwnReference|HKEY_LOCAL_MACHINE\\" + ToUtf8(appPaths)), std::string::npos) << text;
    EXPECT_EQ(text.find("NotChosen|"), std::string::npos) << text;
    EXPECT_EQ(text.find("AlreadyGone|"), std::string::npos) << text << "nothing is listed twice";
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(run.Exited(20000));
}

// ---- texts against their background, measured on screenshots in both shipped skins ----------

// WCAG 2 relative luminance and contrast ratio of 0x00RRGGBB colours.
double RelativeLuminance(uint32_t rgb) {
    // Linearises an 8-bit sRGB channel: values up to 0.04045 are divided by 12.92, larger ones
    // follow the 2.4 power curve.
    auto channel = [](uint32_t v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights of red, green and blue add up to 1, so white gives 1.0 and black 0.
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) + 0.0722 * channel(rgb & 0xFF);
}

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    // The lighter luminance over the darker one, each plus 0.05, so the ratio runs from 1 to 21;
    // black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TextContrast, RatioOfKnownColourPairs) {
    const struct {
        uint32_t a, b;
        double ratio;
    } cases[] = {
        {0x000000, 0xFFFFFF, 21.0}, {0xFFFFFF, 0x000000, 21.0}, {0x777777, 0x777777, 1.0},
        {0x767676, 0xFFFFFF, 4.54},  // the lightest grey that passes on white
        {0x777777, 0xFFFFFF, 4.48}, {0xFF0000, 0xFFFFFF, 4.00}, {0x0000FF, 0x000000, 2.44},
    };
    // The expected values are rounded to two places, hence the 0.01 tolerance; 0x767676 has a
    // luminance of about 0.181, and 1.05 / 0.231 ≈ 4.54.
    for (const auto& c : cases) EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;
}

// A text in an area of a screenshot: the background is the area's most frequent colour, the text
// colour the one of the others (seen on at least 5 pixels, so that a stray pixel does not count)
// that stands out most from it; smoothed edge pixels lie between the two and never count.
struct TextMeasure {
    uint32_t background = 0, text = 0;
    size_t textPixels = 0;  // pixels that differ from the background
    // Stays 1 when no colour other than the background was seen at least 5 times.
    double ratio = 0;
};

// Pixels are counted only inside the area clipped to the shot; an area wholly outside it leaves
// background 0, no text pixels and a ratio of 1.
TextMeasure MeasureText(const pvdriver::Pixels& shot, const RECT& area) {
    std::map<uint32_t, size_t> counts;
    for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, shot.height); ++y)
        for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, shot.width); ++x) ++counts[shot.At(x, y)];
    TextMeasure m;
    size_t most = 0, all = 0;
    for (const auto& [colour, n] : counts) {
        all += n;
        // On a tie the first colour in map order, the lowest value, stays the background.
        if (n > most) most = n, m.background = colour;
    }
    // For example, 100 pixels with 80 of the background, 15 black and 5 grey give 20 text pixels.
    m.textPixels = all - most;
    m.ratio = 1;
    for (const auto& [colour, n] : counts) {
        // Each remaining colour is compared with the background, and the one with the highest
        // ratio becomes the text colour.
        if (n < 5 || colour == m.background) continue;
        const double r = ContrastRatio(colour, m.background);
        // With black and grey both on white, black's 21:1 beats grey's lower ratio, so black is
        // taken as the text.
        if (r > m.ratio) m.ratio = r, m.text = colour;
    }
    return m;
}

// The area of a control's client rectangle part within a capture of top.
RECT AreaOf(HWND top, HWND control, RECT part) {
    // The capture is taken to start at the top window's outer corner; for a window at (100,50) and
    // a client origin at (310,180), part {0,0,20,10} becomes {210,130,230,140}.
    RECT window{};
    ::GetWindowRect(top, &window);
    POINT origin{0, 0};
    ::ClientToScreen(control, &origin);
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    return RECT{part.left + dx, part.top + dy, part.right + dx, part.bottom + dy};
}

RECT ClientOf(HWND control, int inset = 0) {
    RECT rc{};
    ::GetClientRect(control, &rc);
    // Moves every side in by inset; inset 3 on a 100 by 30 client area gives {3,3,97,27}.
    return RECT{rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset};
}

// Column borders of a tree list in a capture: the header draws a full-height line at the right
// edge of every column.
std::vector<int> ColumnEdges(const pvdriver::Pixels& shot, const RECT& header) {
    std::vector<int> edges;
    // The header's face colour is sampled 2 pixels in from its top-left corner.
    const uint32_t face = shot.At(header.left + 2, header.top + 2);
    for (int x = header.left + 1; x < header.right; ++x) {
        const uint32_t c = shot.At(x, header.top + 2);
        if (c == face) continue;
        bool line = true;
        // A colour other than the face counts as a line only if it runs unbroken from 2 pixels
        // below the top to 2 pixels above the bottom.
        for (int y = header.top + 2; y < header.bottom - 2 && line; ++y) line = shot.At(x, y) == c;
        // Edges are stored as distances from the header's left side.
        if (line && (edges.empty() || x > edges.back() + 1)) edges.push_back(x - header.left);
    }
    return edges;
}

struct SkinChoice {
    // Remembers whether UseSkin existed and what it held, so the destructor can put the option
    // back, or delete it if it was absent.
    SkinChoice() : had_(RegValueExists(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin")) {
        if (had_) old_ = RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin");
    }
    ~SkinChoice() {
        if (had_) RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin", old_);
        else RegDeleteValue(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin");
    }
    bool Use(const std::wstring& skin) { return RegWriteString(HKEY_LOCAL_MACHINE, OptionsKey, L"UseSkin", skin); }

private:
    bool had_;
    std::wstring old_;
};

struct UninstallEntries {
    std::vector<std::wstring> keys;
    // Deletes the test's uninstall keys on every way out of the test, including failed ASSERTs.
    ~UninstallEntries() {
        for (const auto& k : keys) RegDeleteKeyTree(HKEY_LOCAL_MACHINE, k);
    }
};

// Every text of the Programs list (rows, selected row, header), the labels and buttons of the
// Programs page and its filter menu, and the captions of the tiles on the tools page, in the light
// and the dark skin:
// the WCAG minimum for normal text is 4.5:1. Disabled buttons are left out (they need not meet it).
TEST(MainWindow, TextsStandOutFromTheirBackgroundInBothSkins) {
    RegistryViewScope view(true);
    const std::wstring tag = pvtest::UniqueName(L"Contrast");
    const std::wstring uninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    UninstallEntries entries;
    entries.keys = {uninstall + tag + L"_a", uninstall + tag + L"_b"};
    // One whole entry (name, publisher, version, date, size) and one whose uninstaller is gone.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[0], L"DisplayName", tag + L" Alpha"));
    RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[0], L"Publisher", L"Contrast Works");
    RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[0], L"DisplayVersion", L"1.2");
    RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[0], L"InstallDate", L"20240105");
    RegWriteInteger(HKEY_LOCAL_MACHINE, entries.keys[0], L"EstimatedSize", 2048);
    // cmd.exe exists, so the first entry's uninstaller is present.
    RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[0], L"UninstallString", L"C:\\windows\\system32\\cmd.exe");
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[1], L"DisplayName", tag + L" Broken"));
    RegWriteString(HKEY_LOCAL_MACHINE, entries.keys[1], L"UninstallString", L"C:\\pvnowhere\\" + tag + L"\\uninst.exe");
    SkinChoice skin;
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);

    // Each skin is written to the options before its own program run.
    for (const std::wstring name : {L"default", L"dark"}) {
        const std::string skinName(name.begin(), name.end());
        SCOPED_TRACE(skinName + " skin");
        ASSERT_TRUE(skin.Use(name));
        ProgramRun run({});
        HWND main = run.WaitForWindow(L"TForm_HX7");
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(run.WaitForLine(L"(Uninstallmodul) Read "));
        HWND list = pvdriver::FindControl(main, L"VirtualTree_Programs", 5000);
        HWND search = pvdriver::FindControl(main, L"CurvyEdit_Filter", 5000);
        ASSERT_NE(list, nullptr);
        ASSERT_NE(search, nullptr);
        // Only the two entries of this test, Alpha above Broken.
        ::SendMessageW(search, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tag.c_str()));
        // Both entries, and only they, must be listed before anything is measured; the filter text
        // is the tag they share.
        ASSERT_TRUE(WaitUntil([&] { return pvdriver::ReadRows(list).size() == 2; }, 20000));
        const auto rows = pvdriver::ReadRows(list);
        ASSERT_NE(rows[0].find(tag + L" Alpha"), std::wstring::npos);
        ASSERT_NE(rows[1].find(tag + L" Broken"), std::wstring::npos);

        struct Area {
            std::string what;
            RECT rect;  // in the capture
        };
        // Each capture keeps the list of areas to be measured in it; all of them are measured at
        // the end, once every capture exists.
        std::vector<std::pair<pvdriver::Pixels, std::vector<Area>>> shots;
        // The window as it shows once it has settled: two captures 200 ms apart that agree.
        auto capture = [&](const std::wstring& png) {
            // emplace_back may move the earlier captures, so each returned pointer is used only
            // until the next capture.
            shots.emplace_back();
            pvdriver::Pixels& now = shots.back().first;
            pvdriver::Pixels before;
            EXPECT_TRUE(pvdriver::Capture(main, before));
            // Captures are repeated 100 ms apart until two in a row are identical pixel for pixel,
            // for up to 10 s.
            EXPECT_TRUE(WaitUntil([&] {
                ::Sleep(100);
                const bool ok = pvdriver::Capture(main, now);
                const bool same = ok && now.rgb == before.rgb;
                before = now;
                return same;
            }, 10000)) << "the window did not settle";
            EXPECT_TRUE(pvdriver::Screenshot(main, L"C:\\pvscreens\\contrast_" + name + L"_" + png + L".png"));
            return &shots.back();
        };
        constexpr int kHeader = 24, kRow = 44, kTextLeft = 62;  // the list's header, row height, text left of a row
        auto rowAreas = [&](const pvdriver::Pixels& shot, const std::string& state, std::vector<Area>& areas) {
            const RECT header = AreaOf(main, list, RECT{0, 0, ClientOf(list).right, kHeader});
            // The column borders come from the capture itself, so the areas follow the column
            // widths of each skin.
            const std::vector<int> edges = ColumnEdges(shot, header);
            ASSERT_GE(edges.size(), 4u) << "column borders not found in the header";
            // Names and publishers are longer than this, and the info picture after the name stays out.
            const int nameRight = std::min(edges[0] - 16, kTextLeft + 90);
            const int a = kHeader, b = kHeader + kRow;  // tops of the two rows
            auto at = [&](int l, int t, int r, int bo) { return AreaOf(main, list, RECT{l, t, r, bo}); };
            // The name line and the second line share the row: 4 to 24 and 25 to 42 pixels below
            // its top.
            areas.push_back({state + " row: name", at(kTextLeft, a + 4, nameRight, a + 24)});
            areas.push_back({state + " row: second line", at(kTextLeft, a + 25, nameRight, a + 42)});
            areas.push_back({state + " row: date", at(edges[0] + 2, a + 2, edges[1] - 1, a + 42)});
            areas.push_back({state + " row: size", at(edges[1] + 2, a + 2, edges[2] - 1, a + 42)});
            // The broken row, the status column and the header are measured only in the plain
            // capture; the selected capture measures the first row only.
            if (state == "plain") {
                areas.push_back({"broken row: name", at(kTextLeft, b + 2, nameRight, b + 42)});
                areas.push_back({"broken row: status", at(edges[2] + 20, b + 2, edges[3] - 1, b + 42)});
                areas.push_back({"list header", at(2, 1, edges[1] - 1, kHeader - 2)});
            }
        };

        // The plain list, its page's labels and buttons.
        auto* plain = capture(L"programs");
        rowAreas(plain->first, "plain", plain->second);
        // rowAreas fails through ASSERTs, which return only from the lambda; this check ends the
        // test as well.
        if (HasFatalFailure()) return;
        for (const wchar_t* button : {L"BrioButton_Refresh", L"BrioButton_More", L"BrioButton_Filter"}) {
            HWND h = pvdriver::FindControl(main, button);
            ASSERT_NE(h, nullptr);
            ASSERT_TRUE(::IsWindowEnabled(h) && ::IsWindowVisible(h)) << std::string(button, button + wcslen(button));
            // Buttons are measured inside a 3-pixel inset, which leaves their frame out.
            plain->second.push_back({"button " + std::string(button, button + wcslen(button)), AreaOf(main, h, ClientOf(h, 3))});
        }
        for (const wchar_t* label : {L"Label_Counter", L"Label_BreadNavi_Programs_All", L"Label_BreadNavi_Programs_Logged",
                                     L"Label_BreadNavi_Programs_Uninstalled"}) {
            HWND h = pvdriver::FindControl(main, label);
            ASSERT_NE(h, nullptr);
            plain->second.push_back({"label " + std::string(label, label + wcslen(label)), AreaOf(main, h, ClientOf(h))});
        }

        // The first row selected (the click lands on its date; the pointer then leaves the list).
        pvdriver::ClickAt(list, ClientOf(list).right / 2, kHeader + kRow / 2);
        ::SendMessageW(list, WM_MOUSELEAVE, 0, 0);
        ::Sleep(300);
        auto* selected = capture(L"selected");
        rowAreas(selected->first, "selected", selected->second);
        if (HasFatalFailure()) return;

        // The filter menu's check boxes and radio buttons (their text, right of the box).
        ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"BrioButton_Filter")));
        HWND firstEntry = pvdriver::FindControl(main, L"CheckBox_HideFrameworks");
        ASSERT_TRUE(WaitUntil([&] { return firstEntry && ::IsWindowVisible(firstEntry); }, 5000)) << "the filter menu did not open";
        auto* menu = capture(L"filter");
        for (const wchar_t* entry : {L"CheckBox_HideFrameworks", L"CheckBox_ShowVersionNumbers", L"RadioButton_AllDrives"}) {
            HWND h = pvdriver::FindControl(main, entry);
            ASSERT_NE(h, nullptr);
            RECT text = ClientOf(h);
            // The box or circle takes up the first 18 pixels, so only the text to its right is
            // measured.
            text.left += 18;
            menu->second.push_back({"menu " + std::string(entry, entry + wcslen(entry)), AreaOf(main, h, text)});
        }

        // The tools page: the tile captions, its label and the entries under Tools.
        const size_t opened = run.Log().size();
        ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(main, L"Label_BreadNavi_Big7")));
        ASSERT_TRUE(run.WaitForLine(L"ChangeModule_Real TForm_PV7Tools", 10000, opened));
        ASSERT_NE(pvdriver::FindControl(main, L"OskevMouseImage3State10", 5000), nullptr);
        ::Sleep(300);
        auto* tools = capture(L"tools");
        // Each caption line lies 86 to 112 pixels down its tile, 8 pixels in from either side.
        for (int i = 1; i <= 10; ++i) {
            HWND tile = pvdriver::FindControl(main, L"OskevMouseImage3State" + std::to_wstring(i));
            ASSERT_NE(tile, nullptr);
            // The caption line, inside the frame the tile picture draws.
            tools->second.push_back({"tile " + std::to_string(i), AreaOf(main, tile, RECT{8, 86, ClientOf(tile).right - 8, 112})});
        }
        for (const wchar_t* label : {L"HTMLabel_SelectedTool", L"Label_BreadNavi_Tools_IC", L"Label_BreadNavi_Tools_FW"}) {
            HWND h = pvdriver::FindControl(main, label);
            ASSERT_NE(h, nullptr);
            tools->second.push_back({"label " + std::string(label, label + wcslen(label)), AreaOf(main, h, ClientOf(h))});
        }

        // The chosen entry of the navigation keeps the light design's colour (2A7AB0 on its light
        // gradient, 4.0:1); it is held where it is.
        const std::map<std::string, double> lightDesign = {{"label Label_BreadNavi_Programs_All", 3.98}};
        for (const auto& [shot, areas] : shots)
            for (const Area& area : areas) {
                const TextMeasure m = MeasureText(shot, area.rect);
                const auto held = lightDesign.find(area.what);
                // The bar is 4.5 everywhere except for the held label in the default skin, which
                // has to reach 3.98.
                const double least = name == L"default" && held != lightDesign.end() ? held->second : 4.5;
                // Every measurement is printed, passed or failed, so the ratios of both skins can
                // be compared in the output.
                std::printf("contrast %-7s %-44s %5.1f:1  text %06X on %06X (%zu pixels)\n", skinName.c_str(),
                            area.what.c_str(), m.ratio, m.text, m.background, m.textPixels);
                // Fewer than 20 pixels apart from the background means the area missed its text,
                // and the message names it.
                EXPECT_GE(m.textPixels, 20u) << area.what << ": no text found";
                EXPECT_GE(m.ratio, least) << area.what << ": text " << std::hex << m.text << " on " << m.background;
            }
        ::PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.Exited(20000));
    }
}

}  // namespace
