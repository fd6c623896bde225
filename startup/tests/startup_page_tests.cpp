// The StartUp Tuner page as a user sees it, in the page host over the system's Run keys and
// Startup folders: planted entries of every kind with their check marks, switching a
// REG_EXPAND_SZ value off and on through its check box (its bytes unchanged), deleting it after
// the question, the Backups page bringing it back, and a change refused where no backup set can
// be made.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/tests/rating_service.h"
#include "tests/support/raw_values.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/backups_restore.h"
#include "tests/uidriver/driver.h"

using pvtest::DeleteRaw;
using pvtest::Raw;
using pvtest::ReadRaw;
using pvtest::WriteRaw;
using pvtest::WriteText;

namespace {

const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Pixel geometry of the ST tree: header height and row height. ClickCheck and ClickRow aim at a
// row's vertical middle, kHeader + row * kRow + kRow / 2, so row 2 is clicked at y = 24 + 40 + 10
// = 74.
constexpr int kHeader = 24, kRow = 20;

// Asks the shell for a special folder, with CSIDL_FLAG_CREATE so that it is made when missing and
// shortcuts can be planted in it.
std::wstring Folder(int csidl) {
    wchar_t p[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, p);
    return p;
}

// Entries planted for one test and removed from wherever they went when it ends.
struct Planted {
    // Unique names per test: the machine value lives under HKEY_LOCAL_MACHINE, and the parked
    // value under HKEY_CURRENT_USER.
    std::wstring machine = pvtest::UniqueName(L"PVST_Expand"), parked = pvtest::UniqueName(L"PVST_Parked");
    // Shortcut paths inside the system's real common and user Startup folders, each with a unique
    // stem so that the search field can pick them out.
    std::wstring common = Folder(CSIDL_COMMON_STARTUP) + L"\\" + pvtest::UniqueName(L"PVST_Common") + L".lnk";
    std::wstring user = Folder(CSIDL_STARTUP) + L"\\" + pvtest::UniqueName(L"PVST_User") + L".lnk";
    // Each value is deleted from the Run key, its "not active" subkey and the StartupApproved
    // list, because switching may move a value or add a mark. DeleteRaw is called for places where
    // the value is not, too.
    ~Planted() {
        for (const std::wstring& key : {kRun, kRun + L"\\not active", kApproved}) {
            DeleteRaw(HKEY_LOCAL_MACHINE, key, machine);
            DeleteRaw(HKEY_CURRENT_USER, key, parked);
        }
        ::DeleteFileW(common.c_str());
        ::DeleteFileW(user.c_str());
    }
};
// The name the page shows for a shortcut: the file name after the last backslash, cut before its
// first dot. For example, "...\Startup\PVST_User_7.lnk" gives "PVST_User_7".
std::wstring Stem(const std::wstring& lnk) {
    const std::wstring name = lnk.substr(lnk.find_last_of(L'\\') + 1);
    return name.substr(0, name.find(L'.'));
}

// Runs pagehost.exe with the TForm_ST page in English. The program folder points at a scratch
// folder, so backup sets and ratings state land there rather than in an installed copy.
class Host : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& programFolder) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_ST --lang en-us --program-folder \"" +
                                      programFolder + L"\"",
                                  L"TForm_PageHost");
    }
    // The tree's rows as text; each row begins with a four-character check mark, "[x] " or "[ ] ",
    // followed by the name up to the first tab.
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualDrawTree_ST")); }
    // Rows without a tab are skipped. The name is the text between index 4 and the first tab, so
    // "[x] PVST_Expand_3\t..." matches "PVST_Expand_3". It returns empty when no row matches.
    std::wstring Row(const std::wstring& name) const {
        for (const auto& r : Rows())
            if (r.find(L"\t") != std::wstring::npos && r.substr(4, r.find(L'\t') - 4) == name) return r;
        return {};
    }
    // The row's index in the list, or -1 when no row has that name. Callers turn the index
    // straight into a click position.
    int RowOf(const std::wstring& name) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(L"\t") != std::wstring::npos && rows[i].substr(4, rows[i].find(L'\t') - 4) == name)
                return static_cast<int>(i);
        return -1;
    }
    // Polls until the named row starts with the mark; rfind(mark, 0) == 0 is a prefix test. A
    // missing row gives an empty string and never matches, so the wait ends false after ms, 20
    // seconds by default.
    bool WaitRow(const std::wstring& name, const std::wstring& mark, DWORD ms = 20000) const {
        return pvtest::WaitUntil([&] { return Row(name).rfind(mark, 0) == 0; }, ms);
    }
    // The list holds only the entries of the search field's text.
    void Search(const std::wstring& text) const { pvdriver::Type(Control(L"CurvyEdit_Filter"), text); }
    // x = 10 hits the check box column and toggles the entry; ClickRow below clicks at x = 120 to
    // select the row without toggling it.
    void ClickCheck(int row) const { pvdriver::ClickAt(Control(L"VirtualDrawTree_ST"), 10, kHeader + row * kRow + kRow / 2); }
    void ClickRow(int row) const { pvdriver::ClickAt(Control(L"VirtualDrawTree_ST"), 120, kHeader + row * kRow + kRow / 2); }
};

// Waits 300 ms so that the window has painted before the screenshot. CreateDirectoryW simply fails
// when the folder already exists.
void Shot(HWND top, const std::wstring& name) {
    ::Sleep(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// Answers the question window that a click opens (the click runs on a thread of its own).
std::wstring ClickAndAnswer(const Host& host, HWND control, const wchar_t* button) {
    // The caller's thread looks for the question while the clicker thread is still inside the
    // click. The join comes only after the answer.
    std::thread clicker([control] { pvdriver::Click(control); });
    // Waits up to 10 seconds for a TForm_YesNo window of the host's process. When none appears,
    // the text stays empty and the caller's checks on it fail.
    HWND dialog = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    std::wstring text;
    if (dialog) {
        // The question's text is returned so that the caller can check that it names the entry.
        text = pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel1", 2000));
        pvdriver::Click(pvdriver::FindControl(dialog, button, 2000));
    }
    clicker.join();
    return text;
}

}  // namespace

TEST(StartupPage, ListsTogglesDeletesAndTheBackupRestores) {
    pvtest::ScratchDir program(L"stpage");
    Planted p;
    const std::wstring expand = L"%SystemRoot%\\system32\\notepad.exe /p";
    // A REG_EXPAND_SZ machine value that is active. The user value below is already parked in "not
    // active", and both Startup folders get a shortcut.
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, p.machine, REG_EXPAND_SZ, expand));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, kRun + L"\\not active", p.parked, REG_SZ, L"C:\\windows\\notepad.exe"));
    ASSERT_TRUE(pvtest::CreateShortcut(p.common, L"C:\\windows\\system32\\notepad.exe"));
    ASSERT_TRUE(pvtest::CreateShortcut(p.user, L"C:\\windows\\system32\\notepad.exe"));
    // The value's exact type and bytes; every later comparison of the value is made against this
    // snapshot.
    const Raw before = ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine);

    Host host;
    HWND top = host.Start(program.path());
    ASSERT_NE(top, nullptr);
    // Filters the list to the planted "PVST_" names, which is why exactly four rows are expected.
    host.Search(L"PVST_");
    // This wait gets the full 20 seconds because the page may still be searching; the later rows
    // are given 3 seconds.
    ASSERT_TRUE(host.WaitRow(p.machine, L"[x]")) << "the machine's value is not listed as active";
    EXPECT_TRUE(host.WaitRow(p.parked, L"[ ]", 3000)) << "the parked user value is not listed as inactive";
    EXPECT_TRUE(host.WaitRow(Stem(p.common), L"[x]", 3000));
    EXPECT_TRUE(host.WaitRow(Stem(p.user), L"[x]", 3000));
    EXPECT_EQ(host.Rows().size(), 4u);
    Shot(top, L"startup_page_list");

    // Off and on through the check box: the value's type and bytes come back as they were.
    host.ClickCheck(host.RowOf(p.machine));
    ASSERT_TRUE(host.WaitRow(p.machine, L"[ ]")) << "the entry did not switch off";
    // The page switches an entry off in one of two ways. It either moves the value into "not
    // active" unchanged, or leaves the value in place and writes a StartupApproved mark whose
    // first byte is 3.
    const bool parkedAway = !ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine).exists;
    const Raw mark = ReadRaw(HKEY_LOCAL_MACHINE, kApproved, p.machine);
    EXPECT_TRUE(parkedAway ? ReadRaw(HKEY_LOCAL_MACHINE, kRun + L"\\not active", p.machine) == before
                           : mark.exists && !mark.data.empty() && mark.data[0] == 3)
        << "switched off neither by moving nor by the StartupApproved mark";
    // Either way, switching back on must leave the Run value byte for byte as planted, with
    // nothing left in "not active".
    host.ClickCheck(host.RowOf(p.machine));
    ASSERT_TRUE(host.WaitRow(p.machine, L"[x]")) << "the entry did not switch on";
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine), before);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun + L"\\not active", p.machine).exists);

    // The parked user entry comes back into its Run key.
    host.ClickCheck(host.RowOf(p.parked));
    // The parked REG_SZ user value moves back into the user's Run key.
    ASSERT_TRUE(host.WaitRow(p.parked, L"[x]"));
    EXPECT_TRUE(ReadRaw(HKEY_CURRENT_USER, kRun, p.parked).exists);

    // Deleted after the question; the Backups page's set brings it back.
    host.ClickRow(host.RowOf(p.machine));
    // The Delete button is enabled only after a row is selected, so the test waits for it.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(host.Control(L"BrioButton_Delete")) != FALSE; }, 3000));
    const std::wstring asked = ClickAndAnswer(host, host.Control(L"BrioButton_Delete"), L"Button_Ja");
    EXPECT_NE(asked.find(p.machine), std::wstring::npos) << "the question names the entry";
    // The row disappears once the delete is done; only then is the registry checked.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(p.machine) < 0; }, 10000));
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine).exists);
    Shot(top, L"startup_page_after_delete");
    host.Stop();

    // The scratch Backups folder is expected to hold a single set, which this run's toggles and
    // delete went into. Restoring it must bring back the deleted value with its original type and
    // bytes.
    ASSERT_EQ(pvdriver::RestoreTheOnlyBackupSet(program.path() + L"\\Backups"), 1);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine), before) << "the set did not bring the entry back";
}

// Where the folder of the backup sets cannot be made, a change is refused, the page says so and
// the entry stays as it was.
TEST(StartupPage, NoBackupSetNoChange) {
    pvtest::ScratchDir program(L"stpage");
    // A file named "Backups" takes the place of the sets' folder, so no set can be made.
    ASSERT_TRUE(program.WriteFile(L"Backups", "a file where the folder of the sets belongs"));
    Planted p;
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, p.machine, REG_EXPAND_SZ, L"%windir%\\notepad.exe"));
    const Raw before = ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine);

    Host host;
    HWND top = host.Start(program.path());
    ASSERT_NE(top, nullptr);
    // Filters to this one entry, so that it is row 0 for ClickCheck(0).
    host.Search(p.machine);
    ASSERT_TRUE(host.WaitRow(p.machine, L"[x]"));
    // The click runs on its own thread while this thread finds the modal error box, reads it and
    // closes it. The join follows.
    std::thread clicker([&] { host.ClickCheck(0); });
    HWND box = pvdriver::FindTopWindow(L"Korvath Purvane FREE", host.Pid(), 10000);
    ASSERT_NE(box, nullptr) << "no error box";
    Shot(box, L"startup_page_no_backup");
    std::wstring said;
    // Gathers the text of every child window of the box, so that the message is found in whichever
    // control holds it.
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t t[512] = {};
        ::GetWindowTextW(c, t, 512);
        said += t;
    }
    EXPECT_NE(said.find(L"Error creating backup-file! Operation aborted."), std::wstring::npos);
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    clicker.join();
    // The refused change must leave the check mark on, the status line naming the error, and no
    // value moved or marked.
    EXPECT_TRUE(host.WaitRow(p.machine, L"[x]")) << "the list does not show the entry as it is";
    EXPECT_NE(pvdriver::ReadText(host.Control(L"HTMLabel_Status2")).find(L"Error creating backup-file!"), std::wstring::npos);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine), before);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kApproved, p.machine).exists);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun + L"\\not active", p.machine).exists);
}

// Edit: the command-line dialog shows the command, the new one is asked about and written with
// the value's type kept. Add: the new-entry dialog refuses an empty name, then writes the entry
// for all users after the question.
TEST(StartupPage, EditsAndAddsEntriesThroughTheirDialogs) {
    pvtest::ScratchDir program(L"stpage");
    Planted p;
    const std::wstring added = pvtest::UniqueName(L"PVST_Added");
    // Planted does not know the added entry's name, so this removes the value that the new-entry
    // dialog writes.
    struct Cleanup {
        std::wstring name;
        ~Cleanup() { DeleteRaw(HKEY_LOCAL_MACHINE, kRun, name); }
    } cleanup{added};
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, p.machine, REG_EXPAND_SZ, L"%windir%\\notepad.exe"));

    Host host;
    HWND top = host.Start(program.path());
    ASSERT_NE(top, nullptr);
    host.Search(L"PVST_");
    ASSERT_TRUE(host.WaitRow(p.machine, L"[x]"));
    host.ClickRow(host.RowOf(p.machine));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(host.Control(L"BrioButton_Edit")) != FALSE; }, 3000));
    // The selected entry's state, command line and key are described under the list.
    const std::wstring described = host.Text(L"HTMLabel_Status2");
    // The described text is narrowed character by character only for the failure message.
    EXPECT_NE(described.find(L"%windir%\\notepad.exe"), std::wstring::npos) << std::string(described.begin(), described.end());
    EXPECT_NE(described.find(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"), std::wstring::npos);
    EXPECT_NE(described.find(L"active"), std::wstring::npos);
    Shot(top, L"startup_page_selected");

    // Each click that opens a modal window is made on its own thread. Here the Edit click opens
    // the command-line dialog, and its OK opens the yes/no question that is answered from this
    // thread.
    std::thread edit([&] { pvdriver::Click(host.Control(L"BrioButton_Edit")); });
    HWND dialog = pvdriver::FindTopWindow(L"TForm_VLQT_ST_CommandLine", host.Pid(), 10000);
    std::wstring shown, asked;
    if (dialog) {
        HWND field = pvdriver::FindControl(dialog, L"Edit1", 2000);
        shown = pvdriver::ReadText(field);
        ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"%windir%\\regedit.exe /s"));
        Shot(dialog, L"startup_page_edit");
        std::thread ok([&] { pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000)); });
        HWND question = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
        if (question) {
            asked = pvdriver::ReadText(pvdriver::FindControl(question, L"HTMLabel1", 2000));
            pvdriver::Click(pvdriver::FindControl(question, L"Button_Ja", 2000));
        }
        ok.join();
    }
    edit.join();
    // The asserts on the dialogs come after every join; an early return while a std::thread is
    // still joinable would end the process.
    ASSERT_NE(dialog, nullptr) << "no command-line dialog";
    EXPECT_EQ(shown, L"%windir%\\notepad.exe");
    EXPECT_NE(asked.find(p.machine), std::wstring::npos);
    // Polls until the value holds the new command, since the page writes it after the answer.
    ASSERT_TRUE(pvtest::WaitUntil(
        [&] {
            const Raw r = ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine);
            return r.exists && std::wstring(reinterpret_cast<const wchar_t*>(r.data.data())) == L"%windir%\\regedit.exe /s";
        },
        10000));
    // The edit must keep REG_EXPAND_SZ rather than writing a plain string.
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, p.machine).type, static_cast<DWORD>(REG_EXPAND_SZ));

    // New is clicked only once it is enabled again after the edit.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(host.Control(L"BrioButton_New")) != FALSE; }, 10000));
    std::thread add([&] { pvdriver::Click(host.Control(L"BrioButton_New")); });
    HWND form = pvdriver::FindTopWindow(L"TForm_VLQT_ST_NewEntry", host.Pid(), 10000);
    bool warned = false;
    if (form) {
        ::SendMessageW(pvdriver::FindControl(form, L"Edit_CommandLine", 2000), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(L"C:\\windows\\notepad.exe"));
        // Without a name: a warning, and the dialog stays.
        std::thread ok([&] { pvdriver::Click(pvdriver::FindControl(form, L"BrioButton_OK", 2000)); });
        // OK with a command but no name must bring a warning mentioning "name"; it is dismissed
        // with Button_Ok and the form stays open.
        HWND warning = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
        if (warning) {
            warned = pvdriver::ReadText(pvdriver::FindControl(warning, L"HTMLabel1", 2000)).find(L"name") != std::wstring::npos;
            pvdriver::Click(pvdriver::FindControl(warning, L"Button_Ok", 2000));
        }
        ok.join();
        ::SendMessageW(pvdriver::FindControl(form, L"Edit_Name", 2000), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(added.c_str()));
        // Ticking "all users" makes the dialog write to the machine's Run key, which is checked
        // below.
        pvdriver::Click(pvdriver::FindControl(form, L"CheckBox_AllUsers", 2000));
        std::thread ok2([&] { pvdriver::Click(pvdriver::FindControl(form, L"BrioButton_OK", 2000)); });
        HWND question = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
        if (question) pvdriver::Click(pvdriver::FindControl(question, L"Button_Ja", 2000));
        ok2.join();
    }
    add.join();
    ASSERT_NE(form, nullptr) << "no new-entry dialog";
    EXPECT_TRUE(warned) << "an empty name was not refused";
    EXPECT_TRUE(host.WaitRow(added, L"[x]")) << "the new entry is not listed";
    const Raw made = ReadRaw(HKEY_LOCAL_MACHINE, kRun, added);
    ASSERT_TRUE(made.exists) << "not written for all users";
    // A new entry is written as REG_SZ with the command as typed.
    EXPECT_EQ(made.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(made.data.data())), L"C:\\windows\\notepad.exe");
}

// The community's ratings: the user's vote for an entry goes to the rating service under the
// entry's file identity, and the ratings file downloaded by hand rates the entry with the votes
// of every machine.
TEST(StartupPage, AVoteGoesToTheServiceAndDownloadedRatingsRateTheEntry) {
    pvtest::RatingService service;
    ASSERT_TRUE(service.Running());
    // Clears the service's stored votes, so that only this test's votes are counted.
    ASSERT_TRUE(service.Reset());
    pvtest::ScratchDir program(L"strate"), files(L"stratefiles");
    // Automatic download is switched off for the run, so ratings arrive only through the download
    // button.
    pvtest::ScopedHostRatingOptions options(service, L"CheckBox_AutoDownload_ST_PV7", false);
    pvtest::ScopedRatingsState state(pv::ratingType_Startup, program.path());
    const std::wstring exe = files / L"pvrated.exe";
    // A real file to rate, so that the entry has a digest and an executable name.
    ASSERT_TRUE(::CopyFileW(pvtest::FixtureFile(L"fixture_launcher.exe").c_str(), exe.c_str(), FALSE));
    Planted p;
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, p.machine, REG_SZ, L"\"" + exe + L"\" --tray"));

    Host host;
    HWND top = host.Start(program.path());
    ASSERT_NE(top, nullptr);
    host.Search(p.machine);
    ASSERT_TRUE(host.WaitRow(p.machine, L"[x] "));
    host.ClickRow(host.RowOf(p.machine));
    HWND online = host.Control(L"BrioButton_Online");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(online) != FALSE; }, 5000));

    // Posted so that this thread can go on to find the modal rating dialog.
    pvdriver::PostClick(online);
    HWND dialog = pvdriver::FindTopWindow(L"TForm_RateOnline", host.Pid(), 10000);
    ASSERT_NE(dialog, nullptr);
    pvdriver::Click(pvdriver::FindControl(dialog, L"Image4", 2000));
    HWND go = pvdriver::FindControl(dialog, L"BrioButton_Rate", 2000);
    // The Rate button is enabled only once a rating image has been chosen.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowEnabled(go) != FALSE; }));
    pvdriver::PostClick(go);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(dialog); }, 10000));
    // "startup<TAB>machine<TAB>identity<TAB>0<TAB>4": the identity names the file by its digest,
    // company, name and description.
    std::string identity;
    // Each vote line begins "startup\t" (8 characters), so the first tab searched from index 8
    // ends the machine field. The identity runs from after it up to the last "\t0\t4". For
    // example, "startup\tPC\tA\tB\tC.EXE\tD\t0\t4" gives "A\tB\tC.EXE\tD".
    ASSERT_TRUE(pvtest::WaitUntil([&] {
        for (const std::wstring& line : pv::SplitLines(pv::FromUtf8(service.Votes()))) {
            if (line.rfind(L"startup\t", 0) != 0) continue;
            const size_t id = line.find(L'\t', 8) + 1, browser = line.rfind(L"\t0\t4");
            if (browser != std::wstring::npos && browser > id) identity = pv::ToUtf8(line.substr(id, browser - id));
        }
        return !identity.empty();
    }, 10000)) << service.Votes();
    // The executable name stands between tabs in the identity, so it is checked as a whole field.
    EXPECT_NE(pv::Upper(pv::FromUtf8(identity)).find(L"\tPVRATED.EXE\t"), std::wstring::npos) << identity;

    // Three more machines rate it 1, 1 and 2: four votes, average 2. The download by hand brings
    // them, and the list is read again with them.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(service.Vote(pv::ratingType_Startup, L"m" + std::to_wstring(i), pv::FromUtf8(identity), "\1\1\2"[i]));
    // With this test's vote of 4 and the three added votes of 1, 1 and 2, the service should hold
    // four votes with an average of 8 / 4 = 2.
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_DownloadDB")));
    // The test waits up to 15 seconds for the voted label to end in " 1" before reading the
    // downloaded file.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return pv::EndsWithI(pvdriver::ReadText(host.Control(L"Label_ST_Voted")), L" 1"); }, 15000))
        << pv::ToUtf8(pvdriver::ReadText(host.Control(L"Label_ST_Voted")));
    std::string file;
    ASSERT_TRUE(pv::ReadFileBytes(state.File(), file));
    EXPECT_NE(pv::Upper(pv::FromUtf8(file)).find(L";PVRATED.EXE;"), std::wstring::npos) << file;
    // Four votes and an average written with two decimals; more than two votes makes the line
    // count as a rating.
    EXPECT_NE(file.find(";4;2.00"), std::string::npos) << file;
    // The ratings state records the day of the download.
    EXPECT_EQ(state.Day(), pv::TodayDayNumber());
    Shot(top, L"startup_page_rated");
}
