// The Install page and the protocol viewer as a user sees them: real windows driven by component
// name. Dropped files start the logger only after the question that names them, folders never;
// the file dialog's choice starts it and its folder is remembered; the real logger is started.
// The viewer shows an install protocol's summary, its files and values with what they are now,
// opens a file's folder, and shows an uninstall record expanded without the status column.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// Builds the pagehost.exe command line from the test executable's folder, with the page class
// TForm_PV7Install ahead of the test's own switches. The executable path is quoted so a folder
// with spaces stays one argument. TForm_PageHost is the top-level class handed to
// HostProcess::Start.
class InstallHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_PV7Install " + args,
                                  L"TForm_PageHost");
    }
};

// Starts dialoghost.exe with the caller's arguments first, so they choose the mode, as in
// "protocol --file ..." or "record --file ...". TForm_PV7Protocoll is the expected top-level
// class.
class ViewerHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\dialoghost.exe\" " + args, L"TForm_PV7Protocoll");
    }
    // Each call reads the tree's rows afresh. For an install protocol each row is the caption, a
    // tab, then the status column text. For an uninstall record the rows carry no tab at all.
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Protocoll")); }
    // Index of the first row that starts with `text`, or -1.
    int RowStarting(const std::wstring& text) const {
        // rfind(text, 0) == 0 is a prefix test. Callers pass the caption plus a tab, so "TEXT\t"
        // cannot match a longer caption that merely begins with TEXT.
        const std::vector<std::wstring> rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(text, 0) == 0) return static_cast<int>(i);
        return -1;
    }
    // Rows are taken as 20 pixels high below the header, and the click aims at a row's vertical
    // middle at x = 60. For example, row 3 with the default header gives y = 24 + 60 + 10 = 94.
    // SendMessageW returns only after the message is handled, so callers can inspect the menu item
    // right after this call.
    void RightClickRow(int row, int headerHeight = 24) const {
        HWND tree = Control(L"VirtualTree_Protocoll");
        const int y = headerHeight + row * 20 + 10;
        ::SendMessageW(tree, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(60, y));
        ::SendMessageW(tree, WM_RBUTTONUP, 0, MAKELPARAM(60, y));
    }
};

// Splits the record file at CRLF and drops empty lines, so "A\r\n\r\nB" yields {"A", "B"}. A last
// line without CRLF still counts. Once start moves past the end of the text, the loop stops.
std::vector<std::wstring> RecordLines(const std::wstring& file) {
    std::vector<std::wstring> lines;
    const std::wstring text = pvtest::ReadUtf8File(file);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// CreateDirectoryW's result is ignored, so an existing screenshot folder is not an error. Only the
// PNG write is checked.
void Screenshot(HWND top, const std::wstring& name) {
    ::Sleep(300);  // the last repaint
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// Converts each wide character to char one by one, so text is kept exactly only when every
// character fits in one byte. It is used for trace labels and for paths written into the ANSI
// protocol body.
std::string Ansi(const std::wstring& s) { return std::string(s.begin(), s.end()); }

}  // namespace

// The scratch folder holds two files and one folder. Each case drops some of them on a fresh host
// and then reads the host's record file.
TEST(InstallPage, DroppedFilesStartTheLoggerOnlyAfterTheQuestionAndNeverForFolders) {
    pvtest::ScratchDir dir(L"installdrop");
    ASSERT_TRUE(dir.WriteFile(L"setup one.exe", "MZ"));
    ASSERT_TRUE(dir.WriteFile(L"two.msi", "x"));
    ASSERT_TRUE(dir.MakeDir(L"a folder"));
    const std::wstring one = dir / L"setup one.exe", two = dir / L"two.msi", folder = dir / L"a folder";
    // drop is a "|"-joined path list for --drop, dropOn picks the page or the main window, and
    // confirm is the scripted answer. wantStarted lists the INSTALL lines in order, and
    // wantQuestion says whether a CONFIRM line must appear. In the first case the folder sits
    // between the two files, and the files must still start in their dropped order.
    struct Case {
        const wchar_t* name;
        std::wstring drop;
        const wchar_t* dropOn;
        const wchar_t* confirm;
        std::vector<std::wstring> wantStarted;
        bool wantQuestion;
    } cases[] = {
        {L"page, yes", one + L"|" + folder + L"|" + two, L"page", L"yes", {one, two}, true},
        {L"main window, yes", two, L"main", L"yes", {two}, true},
        {L"page, no", one + L"|" + two, L"page", L"no", {}, true},
        {L"only a folder", folder, L"page", L"yes", {}, false},
    };
    // Numbers each case's record file, so one case never reads lines left by an earlier case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Ansi(c.name));
        const std::wstring record = dir / (L"record_" + std::to_wstring(++n) + L".txt");
        InstallHost host;
        ASSERT_NE(host.Start(L"--record \"" + record + L"\" --drop \"" + c.drop + L"\" --drop-on " + c.dropOn +
                             L" --confirm " + c.confirm),
                  nullptr);
        // The first recorded line is the sign that the question was asked. The wait allows up to
        // 15000 ms for it.
        if (c.wantQuestion) {
            ASSERT_TRUE(pvtest::WaitUntil([&] { return !RecordLines(record).empty(); }, 15000));
            ::Sleep(300);  // the starts follow the answer at once
        } else {
            ::Sleep(1500);  // nothing is to happen; give the drop time to arrive
        }
        const std::vector<std::wstring> lines = RecordLines(record);
        std::vector<std::wstring> started;
        std::wstring question;
        for (const std::wstring& l : lines) {
            // "INSTALL\t" and "CONFIRM\t" are both 8 characters long, so substr(8) leaves just the
            // path or the question text. If several CONFIRM lines appear, the last one is kept.
            if (l.rfind(L"INSTALL\t", 0) == 0) started.push_back(l.substr(8));
            if (l.rfind(L"CONFIRM\t", 0) == 0) question = l.substr(8);
        }
        EXPECT_EQ(started, c.wantStarted);
        EXPECT_EQ(!question.empty(), c.wantQuestion);
        // Each file must appear in bold exactly when it was in the drop list. In "page, no" both
        // files are named even though nothing starts.
        if (c.wantQuestion) {
            // The question names every file and no folder.
            for (const std::wstring& f : {one, two})
                EXPECT_EQ(question.find(L"<b>" + f + L"</b>") != std::wstring::npos, c.drop.find(f) != std::wstring::npos)
                    << pv::ToUtf8(question);
            EXPECT_EQ(question.find(folder), std::wstring::npos) << pv::ToUtf8(question);
        }
    }
}

// --open-files supplies the file dialog's answer, and the record logs an ASKOPEN line with the
// folder offered, then an INSTALL line. The expectation shows the first offer is empty and the
// second is the chosen file's folder with a trailing backslash.
TEST(InstallPage, TheChosenFileStartsTheLoggerAndItsFolderIsOfferedNextTime) {
    pvtest::ScratchDir dir(L"installbrowse");
    ASSERT_TRUE(dir.WriteFile(L"sub\\setup.exe", "MZ"));
    const std::wstring setup = dir / L"sub\\setup.exe", record = dir / L"record.txt";
    InstallHost host;
    HWND top = host.Start(L"--record \"" + record + L"\" --open-files \"" + setup + L"\"");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(host.Text(L"HTMLabel_DropHere").empty());
    // The skin's animated drop picture plays its six frames while animations are on (the default).
    const std::wstring frame = host.Text(L"Image_DropHere");
    EXPECT_EQ(frame.substr(0, 13), L"DropHere.gif ");
    EXPECT_EQ(frame.substr(frame.find(L'/')), L"/6");
    EXPECT_TRUE(pvtest::WaitUntil([&] { return host.Text(L"Image_DropHere") != frame; }, 5000, 20)) << "not animated";
    Screenshot(top, L"install_page");
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Browse")));
        // Each Browse click adds two lines, so the wait is for 2 lines after the first click and 4
        // after the second.
        ASSERT_TRUE(pvtest::WaitUntil([&] { return RecordLines(record).size() == static_cast<size_t>(2 * (i + 1)); }, 10000));
    }
    const std::vector<std::wstring> want = {L"ASKOPEN\t", L"INSTALL\t" + setup, L"ASKOPEN\t" + dir / L"sub\\",
                                            L"INSTALL\t" + setup};
    EXPECT_EQ(RecordLines(record), want);
}

// --start-logger 1 makes the page launch the real logger instead of recording. The test waits up
// to 30000 ms for the TForm_PV5Hint window.
TEST(InstallPage, TheLoggerProgramIsStartedOnTheChosenFile) {
    // Without the driver the logger says so and starts nothing: its hint is the proof that the
    // page started the real logger on the file.
    pvtest::ScratchDir dir(L"installreal");
    const std::wstring marker = dir / L"setup_ran.txt";
    ASSERT_TRUE(dir.WriteFile(L"setup.exe", "MZ"));
    InstallHost host;
    ASSERT_NE(host.Start(L"--start-logger 1 --open-files \"" + (dir / L"setup.exe") + L"\""), nullptr);
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Browse")));
    HWND hint = pvdriver::FindTopWindow(L"TForm_PV5Hint", 0, 30000);
    ASSERT_NE(hint, nullptr) << "no logger window appeared";
    // The hint window must belong to a process other than the host, which shows the logger is a
    // separate program.
    DWORD loggerPid = 0;
    ::GetWindowThreadProcessId(hint, &loggerPid);
    EXPECT_NE(loggerPid, host.Pid());
    ::PostMessageW(hint, WM_CLOSE, 0, 0);
    // The logger gets 10 s to exit after WM_CLOSE before it is killed. If OpenProcess fails, this
    // cleanup is skipped.
    if (HANDLE p = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, loggerPid)) {
        if (::WaitForSingleObject(p, 10000) != WAIT_OBJECT_0) ::TerminateProcess(p, 1);
        ::CloseHandle(p);
    }
    // Nothing shown creates setup_ran.txt, so its absence after the logger is gone shows that the
    // chosen setup.exe was not run.
    EXPECT_FALSE(pvtest::FileThere(marker));
}

// Creates a file with 10 bytes of content and three registry values under a scratch HKLM key. The
// protocol lists them together with a file and a value that never exist, and the viewer must
// report the current state of each.
TEST(ProtocolViewer, ShowsTheProtocolWithWhatItsObjectsAreNowAndOpensAFilesFolder) {
    pvtest::ScratchDir dir(L"viewer");
    pvtest::ScratchKey key(HKEY_LOCAL_MACHINE, L"viewer");
    ASSERT_TRUE(dir.WriteFile(L"app\\here.txt", "0123456789"));
    HKEY h = nullptr;
    // KEY_WOW64_64KEY writes into the 64-bit registry view.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.path().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, &h, nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = L"hello";
    // The value -5 is stored as the unsigned DWORD 0xFFFFFFFB, and the viewer must show it signed
    // as -5.
    const DWORD minus5 = static_cast<DWORD>(-5);
    // The literal holds a, NUL, b, NUL plus the implicit terminator: 5 wide characters, so sizeof
    // multi is 10 bytes. The viewer shows this REG_MULTI_SZ as REG_UNKNOWN with that byte count.
    const wchar_t multi[] = L"a\0b\0";
    ::RegSetValueExW(h, L"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    ::RegSetValueExW(h, L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&minus5), 4);
    ::RegSetValueExW(h, L"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi);
    ::RegCloseKey(h);

    // Protocol registry lines use the MACHINE root prefix, which the viewer shows as
    // HKEY_LOCAL_MACHINE.
    const std::wstring k = L"MACHINE\\" + key.path();
    const std::wstring protocol = dir / L"Tool.txt";
    // In the C++ source "\\\\" is two backslashes in the file, so each registry line reads
    // key\\*VAL*\\name. Files_Added lists here.txt, which exists, and gone.dll, which is never
    // written.
    const std::string body = "[Info]\r\nProtocolversion = 103\r\nInstall took ms = 2500\r\nFileCount = 2\r\n"
                             "FileCount_RenameOnReboot = 0\r\nTotalBytes = 20480\r\nRegistryValues = 4\r\n\r\n"
                             "[DisplayNames]\r\nTool 1.0\r\n\r\n[Files_Added]\r\n" +
                             Ansi(dir / L"app\\here.txt") + "\r\n" + Ansi(dir / L"app\\gone.dll") +
                             "\r\n\r\n[Registry]\r\n" + Ansi(k) + "\\\\*VAL*\\\\Text\r\n" + Ansi(k) +
                             "\\\\*VAL*\\\\Number\r\n" + Ansi(k) + "\\\\*VAL*\\\\Multi\r\n" + Ansi(k) +
                             "\\\\*VAL*\\\\Missing\r\n";
    ASSERT_TRUE(dir.WriteFile(L"Tool.txt", body));
    const std::wstring record = dir / L"opened.txt";

    ViewerHost host;
    HWND top = host.Start(L"protocol --file \"" + protocol + L"\" --record \"" + record + L"\"");
    ASSERT_NE(top, nullptr);
    // Collapsed: the top-level lines only, in order.
    const std::vector<std::wstring> top0 = {
        L"Informationen\t",
        L"Programm : Tool 1.0\t",
        L"Dauer der Installation: 3 Sekunden (2500 ms)\t",
        L"Registry-Werte : 4\t",
        L"Dateien : 2\t",
        L"Größe der Dateien : 20480 Bytes (20 KB)\t",
        L"Aus Version 4 importiert : Nein\t",
        L"Aus Snapshots erstellt : Nein\t",
        L"\t",
        L"Dateisystem\t",
        L"C:\t",
        L"\t",
        L"Registry\t",
        L"HKEY_LOCAL_MACHINE\t",
    };
    // The expected rows show 2500 ms as 3 seconds, and the record test shows 1499 ms as 1 second,
    // so these two cases agree with rounding to the nearest second. 20480 bytes appear as 20 KB,
    // which is 20480 / 1024.
    EXPECT_EQ(host.Rows(), top0);

    // The window grows with its frame, and the list with it, so every row shows.
    ASSERT_TRUE(::SetWindowPos(top, nullptr, 0, 0, 820, 760, SWP_NOMOVE | SWP_NOZORDER));
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Expand")));
    // MISSING is the last value in the protocol, so its row appearing means the expansion has
    // filled in.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowStarting(L"MISSING\t") >= 0; }, 5000));
    const std::vector<std::wstring> rows = host.Rows();
    // Uses the single snapshot taken after expansion, indexed by a fresh RowStarting lookup. It
    // returns the text after caption plus tab, or "(no row)" when the caption is absent. Registry
    // value captions appear in upper case, as TEXT, NUMBER and MULTI.
    auto status = [&](const std::wstring& caption) {
        const int i = host.RowStarting(caption + L"\t");
        return i < 0 ? std::wstring(L"(no row)") : rows[static_cast<size_t>(i)].substr(caption.size() + 1);
    };
    const std::wstring here = status(L"here.txt");
    // Only the size part of here.txt's status is pinned, since the rest of the text is not
    // checked.
    EXPECT_NE(here.find(L", 10 Bytes"), std::wstring::npos) << pv::ToUtf8(here);
    EXPECT_EQ(status(L"gone.dll"), L"nicht mehr vorhanden");
    EXPECT_EQ(status(L"TEXT"), L"REG_SZ \"hello\"");
    EXPECT_EQ(status(L"NUMBER"), L"REG_DWORD -5");
    EXPECT_EQ(status(L"MULTI"), L"REG_UNKNOWN ; " + std::to_wstring(sizeof multi) + L" Bytes");
    EXPECT_EQ(status(L"MISSING"), L"nicht mehr vorhanden");
    Screenshot(top, L"protocol_viewer");

    // The folder of a file opens from the row's menu; a registry row offers nothing to open.
    host.RightClickRow(host.RowStarting(L"TEXT\t"));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"MenuItem_OpenFolder")));
    host.RightClickRow(host.RowStarting(L"here.txt\t"));
    HWND open = host.Control(L"MenuItem_OpenFolder");
    ASSERT_TRUE(::IsWindowVisible(open) && ::IsWindowEnabled(open));
    ASSERT_TRUE(pvdriver::Click(open));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return pvtest::FileThere(record); }, 5000));
    // The viewer's record of the opened folder is read as raw UTF-16, so got / 2 is the character
    // count. Reading stops 2 bytes short of the 512-character buffer. The folder is expected
    // without a trailing backslash.
    HANDLE f = ::CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    wchar_t buf[512] = {};
    DWORD got = 0;
    ::ReadFile(f, buf, sizeof buf - 2, &got, nullptr);
    ::CloseHandle(f);
    EXPECT_EQ(std::wstring(buf, got / 2), dir / L"app");

    // Collapsing must restore exactly the first top-level rows.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Collapse")));
    EXPECT_TRUE(pvtest::WaitUntil([&] { return host.Rows() == top0; }, 5000));
    // Closing with OK must make the dialog process exit with code 0 within 10000 ms.
    ASSERT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_Ok")));
    EXPECT_EQ(host.ExitCode(10000), 0u);
}

// Record mode needs no expand click: the rows come fully expanded and carry no tab or status text.
// Publisher is empty and has no row. Files and Files_DeepScan entries share the C: tree, and their
// counts appear as the "2 Dateien" and "1 Reste" lines. Registry key and value names are shown in
// upper case, while file names keep their case.
TEST(ProtocolViewer, AnUninstallRecordShowsExpandedWithoutStatus) {
    pvtest::ScratchDir dir(L"viewerrec");
    const std::string body =
        "[Info]\r\nName=Tool\r\nVersion=2.1\r\nPublisher=\r\nUninstall_Time_in_ms=1499\r\n\r\n[Files]\r\n"
        "C:\\Tool\\a.exe\r\nC:\\Tool\\b.dll\r\n\r\n[Files_DeepScan]\r\nC:\\Data\\Tool\\c.ini\r\n\r\n"
        "[Registry]\r\nMACHINE\\SOFTWARE\\Tool\\\\*VAL*\\\\Path\r\n";
    ASSERT_TRUE(dir.WriteFile(L"Tool.rec.txt", body));
    ViewerHost host;
    HWND top = host.Start(L"record --file \"" + (dir / L"Tool.rec.txt") + L"\"");
    ASSERT_NE(top, nullptr);
    wchar_t caption[200] = {};
    ::GetWindowTextW(top, caption, 200);
    EXPECT_EQ(std::wstring(caption), L"Deinstallationsprotokoll");
    const std::vector<std::wstring> want = {
        L"Informationen",
        L"Programm : Tool",
        L"Version : 2.1",
        L"Dauer der Deinstallation: 1 Sekunden (1499 ms)",
        L"2 Dateien bei der Deinstallation entfernt",
        L"1 Reste bei der Tiefensuche gefunden",
        L"",
        L"Dateisystem",
        L"C:",
        L"Tool",
        L"a.exe",
        L"b.dll",
        L"Data",
        L"Tool",
        L"c.ini",
        L"",
        L"Registry",
        L"HKEY_LOCAL_MACHINE",
        L"SOFTWARE",
        L"TOOL",
        L"PATH",
    };
    EXPECT_EQ(host.Rows(), want);
    Screenshot(top, L"protocol_viewer_record");
}
