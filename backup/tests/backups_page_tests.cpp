// The Backups page shown alone by the page host and driven by component name: it lists sets
// made by the backup writer, restores one (the registry value comes back), refuses a set of
// another user, deletes sets by hand and by age, switches views; and the automatic deletion of
// old sets with its question and the settings it stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "ui/controls.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "backup/registry_backup.h"
#include "foundation/settings_store.h"
#include "backup/ui/backups_page.h"
#include "backup/backup_sets.h"

namespace {

using namespace pv;


// The stored name of the automatic-deletion radio group: the first and last button names joined by
// '-'. Its value is the name of the chosen button (checked at 349 and 451), and the part before
// '-' serves as the group key for CheckedRadio at 524.
const std::wstring kRadioGroup = L"RadioButton_Backups_AutoDelete_30-RadioButton_Backups_AutoDelete_Never";

// Every option the page and the automatic deletion read.
struct BackupOptions {
    // Each member names one stored option. The fixture and the parameterised cases Set or Remove
    // them before the page or the cleanup reads its settings.
    pvtest::ScopedOption recycle{L"CheckBox_Backups_UseRecycleBin"};
    pvtest::ScopedOption afterRestore{L"CheckBox_Backups_DeleteAfterSuccessfullRestore"};
    pvtest::ScopedOption ask{L"CheckBox_Backups_Ask_Before_AutoDelete"};
    pvtest::ScopedOption period{kRadioGroup};
};

// A set whose information file says it was made `ageDays` ago by `user`, with a registry file.
std::wstring MakeAgedSet(const std::wstring& folder, const std::wstring& base, double ageDays, const std::wstring& user,
                         const std::wstring& display) {
    // The registry file of the set is derived from this information file by BackupRegFileOf, so
    // both files share one base name, and the tests check or delete them as a pair.
    const std::wstring ini = folder + L"\\" + base + L".ini";
    TBackupIni f;
    // The age is counted back from the moment the test runs. With ageDays 40, DateTime is forty
    // days before now, which is older than any of the 7, 14 and 30 day periods. The date inside
    // `base` plays no part in it.
    f.Set(L"Backup", L"DateTime", FormatBackupDateTime(NowLocal() - ageDays));
    f.Set(L"Backup", L"Modul", L"RC");
    f.Set(L"Backup", L"Action", L"RC_DELETED");
    f.Set(L"Backup", L"Display", display);
    f.Set(L"Backup", L"User", user);
    EXPECT_TRUE(f.Save(ini));
    // Gives the set a registry part next to its information file. No test that uses this helper
    // restores such a set, so only the file's presence counts.
    EXPECT_TRUE(Backup_PrependText(L"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\PurvaneTest\\Nothing]\r\n", BackupRegFileOf(ini)));
    return ini;
}

// One run of the page host.
class PageHost : public pvdriver::HostProcess {
public:
    // The host is started from the test executable's folder, with the page class as its first
    // argument and the caller's switches after it. The callers treat a nullptr top window as a
    // failed start.
    HWND Start(const std::wstring& args) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_MainNavi_Backups " + args,
                                  L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualTree_Backups")); }
    // The row that shows `text` in one of its cells; -1 when none.
    int RowWith(const std::wstring& text) const {
        // Returns the first row whose text contains `text`, so the action texts searched for must
        // not contain one another.
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::wstring::npos) return static_cast<int>(i);
        return -1;
    }
    // Clicks a row of the list; in the compact view the rows start at the top.
    void ClickRow(int row, bool compact, WPARAM keys = 0) const {
        HWND tree = Control(L"VirtualTree_Backups");
        // Rows are 20 pixels high and are clicked at their middle. The full view adds 24 pixels
        // for the header. Row 2 gives y = 0 + 40 + 10 = 50 in the compact view and 74 in the full
        // view. x = 200 lies past the 170-pixel module column.
        const int y = (compact ? 0 : 24) + row * 20 + 10;
        ::SendMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(200, y));
        ::SendMessageW(tree, WM_LBUTTONUP, keys, MAKELPARAM(200, y));
    }
};

// A question or message the page shows: what it says, and the button it is answered with.
struct Answer {
    std::wstring text;     // HTMLabel1
    std::wstring icon;     // Image1
    std::wstring button;   // Button_Ja, Button_Nein or Button_Ok
    bool remember = false; // tick CheckBox_Remember first
};

// Clicks a control of the page (on a thread of its own, since the click runs the page's modal
// dialogs) and answers the dialogs that follow, in order. Returns what each dialog said.
std::vector<Answer> ClickAndAnswer(const PageHost& host, HWND control, const std::vector<Answer>& answers) {
    // The thread holds only the control's handle. The join at 113 waits until the click returns,
    // which happens once the last modal dialog it opened is closed.
    std::thread clicker([control] { pvdriver::Click(control); });
    std::vector<Answer> seen;
    for (const Answer& a : answers) {
        HWND dialog = nullptr;
        // Polls for up to 200 × 50 ms = 10 s for a TForm_YesNo window belonging to the host's
        // process.
        for (int i = 0; i < 200 && !dialog; ++i) {
            dialog = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 0);
            if (!dialog) ::Sleep(50);
        }
        // When no dialog appears, the remaining answers are skipped and `seen` comes back shorter
        // than `answers`. The callers catch this with their size checks.
        if (!dialog) break;
        Answer got;
        got.text = pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel1", 2000));
        got.icon = pvdriver::ReadText(pvdriver::FindControl(dialog, L"Image1", 2000));
        // Records the requested button. The label of the button on the dialog is not read.
        got.button = a.button;
        // The checkbox is ticked before the answer button, so its state goes with the answer.
        if (a.remember) pvdriver::Click(pvdriver::FindControl(dialog, L"CheckBox_Remember", 2000));
        pvdriver::Click(pvdriver::FindControl(dialog, a.button, 2000));
        // Waits up to 5 s for this dialog to close or hide, so that the next loop does not find
        // the same dialog again.
        for (int i = 0; i < 100 && ::IsWindow(dialog) && ::IsWindowVisible(dialog); ++i) ::Sleep(50);
        seen.push_back(got);
    }
    clicker.join();
    return seen;
}

// The text the driver reads from an Image1 control, built from a stripe icon index such as
// kIconQuestion.
std::wstring Stripe(int index) { return L"stripe:" + std::to_wstring(index); }

void Screenshot(HWND top, const std::wstring& name) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    const std::wstring path = L"C:\\pvscreens\\" + name + L".png";
    ASSERT_TRUE(pvdriver::Screenshot(top, path));
    // A file over 1000 bytes is taken as a real picture rather than an empty one.
    EXPECT_GT(FileSize64(path), 1000);
}

class BackupsPageTest : public ::testing::Test {
protected:
    // Every page test starts with the recycle bin off, so deleted files are truly gone, and with
    // deletion after a restore off. It also starts with the question before automatic deletion on
    // and the 30-day period. A test changes these before it starts the host (see 260).
    void SetUp() override {
        options_.recycle.Set(0);
        options_.afterRestore.Set(0);
        options_.ask.Set(1);
        options_.period.Set(L"RadioButton_Backups_AutoDelete_30");
    }
    // A scratch folder for the sets and a scratch registry key under HKEY_LOCAL_MACHINE for the
    // values that are saved and restored.
    pvtest::ScratchDir dir_{L"backups"};
    pvtest::ScratchKey key_;
    BackupOptions options_;
};

TEST_F(BackupsPageTest, ListsRestoresRefusesAndDeletesSets) {
    // Set ST: a key saved before its value changed. Set RC: one value saved before it was
    // created. Set FA: made by another user.
    RegWriteString(HKEY_LOCAL_MACHINE, key_.path(), L"v", L"saved");
    // Backup_CreateFile returns the path of the set's registry file. Its information file is
    // reached through BackupInfoFileOf.
    const std::wstring st = Backup_CreateFile(dir_.path(), L"ST");
    ASSERT_FALSE(st.empty());
    // The last argument is the parameter of the action text. "7" for RC reappears in the MsgFormat
    // at 180, and an empty one gives the plain text of ST.
    ASSERT_TRUE(Backup_WriteInfo(st, L"ST", L"ST_CHANGED", true, L""));
    // The whole key is saved while v is "saved" and then changed at 148, so a later restore shows
    // whether "saved" comes back.
    ASSERT_TRUE(Backup_RegistryKey(HKEY_LOCAL_MACHINE, key_.path(), st));
    ASSERT_TRUE(Backup_Finish(st));
    RegWriteString(HKEY_LOCAL_MACHINE, key_.path(), L"v", L"changed");

    const std::wstring rc = Backup_CreateFile(dir_.path(), L"RC");
    ASSERT_TRUE(Backup_WriteInfo(rc, L"RC", L"RC_DELETED", true, L"7"));
    // The value "new" does not exist yet, so this set records a value that was created.
    ASSERT_TRUE(Backup_RegistryValue(HKEY_LOCAL_MACHINE, key_.path(), L"new", rc));
    ASSERT_TRUE(Backup_Finish(rc));

    const std::wstring fa = Backup_CreateFile(dir_.path(), L"FA");
    ASSERT_TRUE(Backup_WriteInfo(fa, L"FA", L"FA_CHANGED", true, L"2"));
    ASSERT_TRUE(Backup_RegistryValue(HKEY_LOCAL_MACHINE, key_.path(), L"v", fa));
    ASSERT_TRUE(Backup_Finish(fa));
    {
        // Rewrites the user in FA's information file so that the page sees a set made by someone
        // else.
        TBackupIni f;
        ASSERT_TRUE(f.Load(BackupInfoFileOf(fa)));
        f.Set(L"Backup", L"User", L"SomebodyElse");
        ASSERT_TRUE(f.Save(BackupInfoFileOf(fa)));
    }

    PageHost host;
    HWND top = host.Start(L"--backups \"" + dir_.path() + L"\"");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(host.Control(L"VirtualTree_Backups"), nullptr);

    // The list: one row per set with module, action, size, user and date.
    auto rows = host.Rows();
    ASSERT_EQ(rows.size(), 3u);
    const std::wstring me = BackupUserName();
    struct Expected {
        std::wstring regFile, modul, action, user;
    };
    // Rows are found by their action text rather than by position, so the order of the rows is not
    // part of the check.
    const Expected expected[] = {
        {st, L"ST", Msg(MessageId::MESSAGE_BACKUPACTION_ST_CHANGED), me},
        {rc, L"RC", MsgFormat(MessageId::MESSAGE_BACKUPACTION_RC_DELETED, {L"7"}), me},
        {fa, L"FA", MsgFormat(MessageId::MESSAGE_BACKUPACTION_FA_CHANGED, {L"2"}), L"SomebodyElse"},
    };
    for (const Expected& e : expected) {
        const int row = host.RowWith(e.action);
        ASSERT_GE(row, 0) << std::string(e.modul.begin(), e.modul.end());
        const std::vector<std::wstring> cells = Split(rows[static_cast<size_t>(row)], L'\t');
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(cells[0], ui::ModuleDisplayName(e.modul));
        // The size cell is both files together, in whole kilobytes and at least 1. 3000 bytes
        // shows as "2 KB" (3000 >> 10), and 300 bytes gives 0, which shows as "1 KB".
        const int64_t size = FileSize64(e.regFile) + FileSize64(BackupInfoFileOf(e.regFile));
        EXPECT_EQ(cells[2], std::to_wstring(std::max<int64_t>(1, size >> 10)) + L" KB");
        EXPECT_EQ(cells[3], e.user);
        // Only the presence of the date is checked, not its text.
        EXPECT_FALSE(cells[4].empty());
    }
    // With nothing selected yet, the details show the none-selected text and both Restore and
    // Delete are disabled.
    EXPECT_EQ(host.Text(L"HTMLabel_Details"), Msg(MessageId::MESSAGE_MAIN_BACKUPS_NONESELECTED_HX15));
    EXPECT_EQ(host.Text(L"Label_Total"), L"3");
    EXPECT_EQ(host.Text(L"Label_Selected"), L"0");
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Restore")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Delete")));

    // Two selected: only Delete.
    host.ClickRow(0, true);
    // A Ctrl-click adds row 1 to the selection. With two sets selected, Delete is enabled and
    // Restore is not.
    host.ClickRow(1, true, MK_CONTROL);
    EXPECT_EQ(host.Text(L"Label_Selected"), L"2");
    EXPECT_EQ(host.Text(L"HTMLabel_Details"), MsgFormat(MessageId::MESSAGEHTML_BACKUP_SELECTED_MULTIPLE, {L"2"}));
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Delete")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Restore")));

    // Restore ST: asked, restored, told so; the value is back.
    host.ClickRow(host.RowWith(expected[0].action), true);
    const std::wstring details = host.Text(L"HTMLabel_Details");
    // find(...) == 0 checks that the details begin with the HTML-escaped module name and a line
    // break.
    EXPECT_EQ(details.find(HtmlEscape(ui::ModuleDisplayName(L"ST")) + L"<br>"), 0u) << std::string(details.begin(), details.end());
    EXPECT_NE(details.find(me), std::wstring::npos);
    ASSERT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Restore")));
    // Restoring takes two dialogs: the question, answered Yes, and then the success message,
    // answered Ok.
    auto seen = ClickAndAnswer(host, host.Control(L"BrioButton_Restore"), {{L"", L"", L"Button_Ja"}, {L"", L"", L"Button_Ok"}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, Msg(MessageId::MESSAGEHTML_BACKUPS_ASK_RESTORE));
    EXPECT_EQ(seen[0].icon, Stripe(kIconQuestion));
    EXPECT_EQ(seen[1].text, Msg(MessageId::MESSAGEHTML_BACKUPS_RESTORE_OK));
    EXPECT_EQ(seen[1].icon, Stripe(kIconInformation));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key_.path(), L"v"), L"saved");
    EXPECT_TRUE(FileExists(st));  // kept: deleting after a restore is off

    // Restore FA (another user's): the warning, no question, nothing changes.
    RegWriteString(HKEY_LOCAL_MACHINE, key_.path(), L"v", L"changed again");
    host.ClickRow(host.RowWith(expected[2].action), true);
    // Only one dialog is expected: the warning about the other user, with no question after it.
    seen = ClickAndAnswer(host, host.Control(L"BrioButton_Restore"), {{L"", L"", L"Button_Ok"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Msg(MessageId::MESSAGEHTML_BACKUPS_WRONG_USER));
    EXPECT_EQ(seen[0].icon, Stripe(kIconWarning));
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key_.path(), L"v"), L"changed again");

    Screenshot(top, L"backups_page_compact");

    // Delete RC: "No" keeps it, "Yes" removes its files and its row.
    host.ClickRow(host.RowWith(expected[1].action), true);
    // "No" leaves both files of RC in place. "Yes" at 240 removes them both, because the recycle
    // bin is off.
    seen = ClickAndAnswer(host, host.Control(L"BrioButton_Delete"), {{L"", L"", L"Button_Nein"}});
    ASSERT_EQ(seen.size(), 1u);
    // The delete question is a plain message that is HTML-escaped, unlike the ready-made HTML
    // messages compared elsewhere.
    EXPECT_EQ(seen[0].text, HtmlEscape(Msg(MessageId::MESSAGE_BACKUPS_ASK_DELETE)));
    EXPECT_TRUE(FileExists(rc));
    seen = ClickAndAnswer(host, host.Control(L"BrioButton_Delete"), {{L"", L"", L"Button_Ja"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(FileExists(rc));
    EXPECT_FALSE(FileExists(BackupInfoFileOf(rc)));
    EXPECT_TRUE(FileExists(st));
    EXPECT_TRUE(FileExists(fa));
    EXPECT_EQ(host.Rows().size(), 2u);
    EXPECT_EQ(host.RowWith(expected[1].action), -1);
    EXPECT_EQ(host.Text(L"Label_Total"), L"2");

    // The full view: the header with its columns.
    pvdriver::Click(host.Control(L"BrioButton_View"));
    EXPECT_FALSE(::IsWindowVisible(host.Control(L"Label_LastBackups")));
    EXPECT_EQ(pvdriver::ReadItems(host.Control(L"VirtualTree_Backups")).size(), 5u);
    // In the full view the rows start below the header, hence `false`.
    host.ClickRow(0, false);
    EXPECT_EQ(host.Text(L"Label_Selected"), L"1");
    Screenshot(top, L"backups_page_full");
}

TEST_F(BackupsPageTest, RestoreDeletesTheSetWhenTheOptionSaysSo) {
    // Deletion after a restore is on for this test only. The value is then deleted at 266, so the
    // restore has to create it again.
    options_.afterRestore.Set(1);
    RegWriteString(HKEY_LOCAL_MACHINE, key_.path(), L"v", L"saved");
    const std::wstring st = Backup_CreateFile(dir_.path(), L"ST");
    ASSERT_TRUE(Backup_WriteInfo(st, L"ST", L"ST_CHANGED", true, L""));
    ASSERT_TRUE(Backup_RegistryValue(HKEY_LOCAL_MACHINE, key_.path(), L"v", st));
    ASSERT_TRUE(Backup_Finish(st));
    RegDeleteValue(HKEY_LOCAL_MACHINE, key_.path(), L"v");

    PageHost host;
    ASSERT_NE(host.Start(L"--backups \"" + dir_.path() + L"\""), nullptr);
    ASSERT_EQ(host.Rows().size(), 1u);
    host.ClickRow(0, true);
    const auto seen =
        ClickAndAnswer(host, host.Control(L"BrioButton_Restore"), {{L"", L"", L"Button_Ja"}, {L"", L"", L"Button_Ok"}});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key_.path(), L"v"), L"saved");
    // After the restore both files of the set are gone, and the page has reread the folder, which
    // is now empty.
    EXPECT_FALSE(FileExists(st));
    EXPECT_FALSE(FileExists(BackupInfoFileOf(st)));
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_EQ(host.Text(L"HTMLabel_Details"), Msg(MessageId::MESSAGEHTML_BACKUP_NOBACKUPS));
}

TEST_F(BackupsPageTest, DeletesOldSetsOfTheChosenPeriod) {
    const std::wstring me = BackupUserName();
    const struct {
        const wchar_t* base;
        double age;
    } sets[] = {{L"RC_2026_01_01_00_00_00_003", 3}, {L"RC_2026_01_01_00_00_00_010", 10},
                {L"RC_2026_01_01_00_00_00_020", 20}, {L"RC_2026_01_01_00_00_00_040", 40}};
    for (const auto& s : sets) MakeAgedSet(dir_.path(), s.base, s.age, me, std::to_wstring(static_cast<int>(s.age)));

    PageHost host;
    // --full starts the page in the full view.
    ASSERT_NE(host.Start(L"--backups \"" + dir_.path() + L"\" --full"), nullptr);
    ASSERT_EQ(host.Rows().size(), 4u);
    HWND menu = host.Control(L"Panel_DeleteOld");
    ASSERT_NE(menu, nullptr);
    // The period menu stays hidden until the drop-down button is clicked.
    EXPECT_FALSE(::IsWindowVisible(menu));
    pvdriver::Click(host.Control(L"BrioButton_DeleteOld"));
    EXPECT_TRUE(::IsWindowVisible(menu));

    // Older than 14 days: two sets; "Yes" deletes exactly them.
    auto seen = ClickAndAnswer(host, host.Control(L"BrioUnicodeSTButton_DeleteOld14"), {{L"", L"", L"Button_Ja"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, HtmlEscape(MsgFormat(MessageId::MESSAGE_BACKUPS_ASK_DELETE_OLD, {L"2"})));
    EXPECT_FALSE(::IsWindowVisible(menu));
    for (const auto& s : sets) {
        const std::wstring ini = dir_ / (std::wstring(s.base) + L".ini");
        // Only the sets aged 3 and 10 keep both their files.
        EXPECT_EQ(FileExists(ini), s.age < 14) << s.age;
        EXPECT_EQ(FileExists(BackupRegFileOf(ini)), s.age < 14) << s.age;
    }
    EXPECT_EQ(host.Rows().size(), 2u);

    // Older than 30 days: none left; the page says so and deletes nothing.
    pvdriver::Click(host.Control(L"BrioButton_DeleteOld"));
    // Of the remaining ages 3 and 10 none is older than 30 days. An information message comes
    // instead of a question.
    seen = ClickAndAnswer(host, host.Control(L"BrioUnicodeSTButton_DeleteOld30"), {{L"", L"", L"Button_Ok"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, Msg(MessageId::MESSAGEHTML_BACKUPS_ASK_DELETE_NO_OLD));
    EXPECT_EQ(host.Rows().size(), 2u);

    // Older than 7 days, answered "No": everything stays.
    pvdriver::Click(host.Control(L"BrioButton_DeleteOld"));
    // Older than 7 days is now only the set aged 10, so the question counts 1. "No" deletes
    // nothing.
    seen = ClickAndAnswer(host, host.Control(L"BrioUnicodeSTButton_DeleteOld7"), {{L"", L"", L"Button_Nein"}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, HtmlEscape(MsgFormat(MessageId::MESSAGE_BACKUPS_ASK_DELETE_OLD, {L"1"})));
    EXPECT_EQ(host.Rows().size(), 2u);
}

TEST_F(BackupsPageTest, AutomaticDeletionAsksWithItsCheckBoxAndStoresNever) {
    const std::wstring me = BackupUserName();
    // Under the 30-day period from SetUp, only the 45-day set is old. The question is therefore
    // formatted with {"1", "30"}.
    MakeAgedSet(dir_.path(), L"RC_2026_01_01_00_00_00_001", 45, me, L"45");
    MakeAgedSet(dir_.path(), L"RC_2026_01_01_00_00_00_002", 2, me, L"2");
    PageHost host;
    // --autocleanup has the host run the automatic deletion after the page is shown. No click
    // thread is needed here.
    HWND top = host.Start(L"--backups \"" + dir_.path() + L"\" --autocleanup");
    ASSERT_NE(top, nullptr);
    // The question comes by itself once the page is shown: tick "do not ask again", answer No.
    HWND dialog = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 20000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(dialog, L"HTMLabel1", 2000)),
              MsgFormat(MessageId::MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD, {L"1", L"30"}));
    HWND box = pvdriver::FindControl(dialog, L"CheckBox_Remember", 2000);
    ASSERT_TRUE(box && ::IsWindowVisible(box));
    EXPECT_EQ(pvdriver::ReadText(box), Msg(MessageId::MESSAGE_BACKUPS_ASK_AUTODELETE_OLD_CHECKBOX));
    Screenshot(dialog, L"backups_autodelete_question");
    // Ticking "do not ask again" and answering No stores the question as off and the period as
    // Never, as the NoAndDoNotAskAgainChoosesNever case below also shows.
    pvdriver::Click(box);
    pvdriver::Click(pvdriver::FindControl(dialog, L"Button_Nein", 2000));
    for (int i = 0; i < 100 && ::IsWindow(dialog) && ::IsWindowVisible(dialog); ++i) ::Sleep(50);
    // Polls for up to 5 s, because the host writes the option after its dialog closes.
    for (int i = 0; i < 100 && RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_Ask_Before_AutoDelete") != 0; ++i)
        ::Sleep(50);
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_Ask_Before_AutoDelete"), 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, kRadioGroup), L"RadioButton_Backups_AutoDelete_Never");
    // Answering No deletes nothing, so both sets and both rows remain.
    EXPECT_TRUE(FileExists(dir_ / L"RC_2026_01_01_00_00_00_001.ini"));
    EXPECT_EQ(host.Rows().size(), 2u);
}

TEST_F(BackupsPageTest, EnglishCaptionsFromTheCatalogue) {
    MakeAgedSet(dir_.path(), L"RC_2026_01_01_00_00_00_005", 5, BackupUserName(), L"12");
    PageHost host;
    HWND top = host.Start(L"--backups \"" + dir_.path() + L"\" --full --lang en-us");
    ASSERT_NE(top, nullptr);
    // The header captions come from the English catalogue selected by --lang.
    EXPECT_EQ(pvdriver::ReadItems(host.Control(L"VirtualTree_Backups")),
              (std::vector<std::wstring>{L"Module", L"Action", L"Size", L"User", L"Created on"}));
    const struct {
        const wchar_t* control;
        const wchar_t* caption;
    } captions[] = {{L"BrioButton_Restore", L"Restore"},
                    {L"BrioButton_Delete", L"Delete"},
                    {L"BrioButton_DeleteOld", L"Delete old backups"},
                    {L"BrioButton_Refresh", L"Refresh"},
                    {L"BrioButton_OpenFolder", L"Show backup folder"},
                    {L"BrioUnicodeSTButton_DeleteOld7", L"Older than 7 days"},
                    {L"BrioUnicodeSTButton_DeleteOld14", L"Older than 14 days"},
                    {L"BrioUnicodeSTButton_DeleteOld30", L"Older than 30 days"},
                    {L"Label_TotalCaption", L"Backups in total:"},
                    {L"Label_SelectedCaption", L"Selected:"}};
    for (const auto& c : captions) EXPECT_EQ(host.Text(c.control), c.caption) << std::string(c.control, c.control + wcslen(c.control));
    // The buttons are laid out after translation: side by side, none overlapping the next.
    RECT last{};
    // `last` starts zeroed, so the first button is only compared with 0. Each further button must
    // start at or after the right edge of the previous one.
    for (const wchar_t* name : {L"BrioButton_Restore", L"BrioButton_Delete", L"BrioButton_DeleteOld", L"BrioButton_Refresh",
                                L"BrioButton_OpenFolder", L"BrioButton_View"}) {
        RECT rc{};
        ASSERT_TRUE(::GetWindowRect(host.Control(name), &rc));
        EXPECT_GE(rc.left, last.right) << std::string(name, name + wcslen(name));
        last = rc;
    }
    host.ClickRow(0, false);
    pvdriver::Click(host.Control(L"BrioButton_DeleteOld"));
    Screenshot(top, L"backups_page_english");
}

// ---- the automatic deletion in process -----------------------------------------------------

struct CleanupCase {
    const char* name;
    // Passed as is to Run. False stands for a program started with arguments, which never deletes.
    bool withoutArguments;
    const wchar_t* period;  // stored radio value (nullptr: none stored)
    int ask;                // stored ask option (-1: none stored)
    bool yes, dontAskAgain; // the answer, when asked
    // Whether the Ask callback is expected to be called, exactly once.
    bool asked;
    // In ascending order, as the loop at 443 collects them.
    std::vector<int> remaining;  // ages of the sets left
    int storedAsk;               // the ask option afterwards (-1: not stored)
    const wchar_t* storedPeriod; // the radio value afterwards
};

// Lets googletest print a case by its name instead of its bytes.
void PrintTo(const CleanupCase& c, std::ostream* os) { *os << c.name; }

class AutoCleanupTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(AutoCleanupTest, AsksDeletesAndStoresAsChosen) {
    const CleanupCase& c = GetParam();
    pvtest::ScratchDir dir(L"autoclean");
    BackupOptions options;
    options.recycle.Set(0);
    // nullptr and -1 remove the stored value, so the code sees no stored option at all.
    if (c.period) options.period.Set(c.period);
    else options.period.Remove();
    if (c.ask >= 0) options.ask.Set(c.ask);
    else options.ask.Remove();
    // The program's settings as they stand after start-up: read from what is stored now.
    Settings stored(HKEY_LOCAL_MACHINE, OptionsKey);
    stored.Load();
    ScopedAppSettings useStored(stored);
    const int ages[] = {3, 10, 20, 40};
    // The base names end in 10 + age: age 3 gives "...0013" and age 40 gives "...0050", so the
    // four names stay distinct.
    for (int age : ages)
        MakeAgedSet(dir.path(), L"RC_2026_02_02_00_00_00_0" + std::to_wstring(10 + age), age, BackupUserName(),
                    std::to_wstring(age));

    TBackupAutoCleanup cleanup;
    cleanup.Folder = dir.path();
    int questions = 0;
    AutoDeletePlan asked;
    // Replaces the dialog (see Run). It counts the calls, keeps the plan it was shown, and answers
    // as the case says.
    cleanup.Ask = [&](const AutoDeletePlan& p) {
        ++questions;
        asked = p;
        return AutoDeleteAnswer{c.yes, c.dontAskAgain};
    };
    cleanup.Run(c.withoutArguments);
    EXPECT_TRUE(cleanup.Done());
    EXPECT_EQ(questions, c.asked ? 1 : 0);
    if (c.asked) {
        EXPECT_FALSE(asked.checkBoxText.empty());
        // The question must be the message formatted with the plan's own count of old sets and its
        // day period.
        EXPECT_EQ(asked.questionHtml, MsgFormat(MessageId::MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD,
                                                {std::to_wstring(asked.oldCount), std::to_wstring(asked.dayCount)}));
    }
    std::vector<int> left;
    for (int age : ages)
        if (FileExists(dir / (L"RC_2026_02_02_00_00_00_0" + std::to_wstring(10 + age) + L".ini"))) left.push_back(age);
    EXPECT_EQ(left, c.remaining);
    if (c.storedAsk < 0) {
        EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_Ask_Before_AutoDelete"));
    } else {
        EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_Ask_Before_AutoDelete"), c.storedAsk);
    }
    // A missing value is expected to read back as an empty string.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, kRadioGroup), c.storedPeriod ? c.storedPeriod : L"");

    // Once per run: a second call neither asks nor deletes, whatever the folder holds now.
    MakeAgedSet(dir.path(), L"RC_2026_02_02_00_00_00_999", 400, BackupUserName(), L"400");
    cleanup.Run(c.withoutArguments);
    EXPECT_EQ(questions, c.asked ? 1 : 0);
    EXPECT_TRUE(FileExists(dir / L"RC_2026_02_02_00_00_00_999.ini"));
}

const wchar_t* const k30 = L"RadioButton_Backups_AutoDelete_30";
const wchar_t* const k14 = L"RadioButton_Backups_AutoDelete_14";
const wchar_t* const k7 = L"RadioButton_Backups_AutoDelete_7";
const wchar_t* const kNever = L"RadioButton_Backups_AutoDelete_Never";

// The FreshSettings case has no stored period, which counts as 30 days, so only age 40 goes. A
// 14-day period with Yes keeps 3 and 10, and a 7-day one keeps only 3. No with "do not ask again"
// stores 0 and Never, and an unknown radio name counts as 30. Never, or a run with arguments,
// neither asks nor deletes. When asking is off nothing is deleted, though the period says 14.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoCleanupTest,
    ::testing::Values(
        // name, no arguments, period, ask, yes, don't ask again, asked, remaining, ask after, period after
        CleanupCase{"FreshSettingsAskAbout30Yes", true, nullptr, -1, true, false, true, {3, 10, 20}, -1, nullptr},
        CleanupCase{"AskAbout14No", true, k14, 1, false, false, true, {3, 10, 20, 40}, 1, k14},
        CleanupCase{"AskAbout7Yes", true, k7, 1, true, false, true, {3}, 1, k7},
        CleanupCase{"YesAndDoNotAskAgainKeepsThePeriod", true, k14, 1, true, true, true, {3, 10}, 0, k14},
        CleanupCase{"NoAndDoNotAskAgainChoosesNever", true, k30, 1, false, true, true, {3, 10, 20, 40}, 0, kNever},
        CleanupCase{"NotAskingDeletesNothing", true, k14, 0, true, false, false, {3, 10, 20, 40}, 0, k14},
        CleanupCase{"NeverDeletesNothingAndAsksNothing", true, kNever, 1, true, false, false, {3, 10, 20, 40}, 1, kNever},
        CleanupCase{"NeverWithoutAskingToo", true, kNever, 0, true, false, false, {3, 10, 20, 40}, 0, kNever},
        CleanupCase{"AnUnknownPeriodCountsAs30", true, L"RadioButton_Gone", 1, true, false, true, {3, 10, 20}, 1,
                    L"RadioButton_Gone"},
        CleanupCase{"StartedWithArgumentsDoesNothing", false, k7, 1, true, false, false, {3, 10, 20, 40}, 1, k7},
        CleanupCase{"StartedWithArgumentsEvenWithoutAsking", false, k7, 0, true, false, false, {3, 10, 20, 40}, 0, k7}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) { return std::string(info.param.name); });

// The settings come from the program's store, not from what is stored right now, and "do not ask
// again" goes through the store into the stored settings, where the Options window finds it.
TEST(BackupSettingsFromStore, StoreRulesAndChoicesAreStoredThroughIt) {
    pvtest::ScratchDir dir(L"bkopt");
    BackupOptions options;
    Settings store(HKEY_LOCAL_MACHINE, OptionsKey);
    // The store is installed as the app settings. The values set on it below differ from those
    // written to the registry through `options`, which shows where ReadBackupSettings reads from.
    ScopedAppSettings useStore(store);
    // Stored: 30 days, no recycle bin. The store says otherwise.
    options.period.Set(L"RadioButton_Backups_AutoDelete_30");
    options.recycle.Set(0);
    store.SetRadio(L"RadioButton_Backups_AutoDelete_7");
    store.SetChecked(L"CheckBox_Backups_UseRecycleBin", true);
    store.SetChecked(L"CheckBox_Backups_DeleteAfterSuccessfullRestore", true);
    store.SetChecked(L"CheckBox_Backups_Ask_Before_AutoDelete", true);
    const BackupSettings s = ReadBackupSettings();
    EXPECT_EQ(s.autoDeleteDays, 7);
    EXPECT_TRUE(s.useRecycleBin);
    EXPECT_TRUE(s.deleteAfterRestore);
    EXPECT_TRUE(s.askBeforeAutoDelete);

    MakeAgedSet(dir.path(), L"RC_2026_03_03_00_00_00_001", 9, BackupUserName(), L"9");
    TBackupAutoCleanup cleanup;
    cleanup.Folder = dir.path();
    int asked = 0;
    cleanup.Ask = [&](const AutoDeletePlan& p) {
        ++asked;
        EXPECT_EQ(p.dayCount, 7);
        // No with "do not ask again" makes the cleanup store ask = off and the period Never
        // through the store. The 9-day set stays.
        return AutoDeleteAnswer{false, true};
    };
    cleanup.Run(true);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(FileExists(dir / L"RC_2026_03_03_00_00_00_001.ini"));
    EXPECT_FALSE(store.Checked(L"CheckBox_Backups_Ask_Before_AutoDelete"));
    EXPECT_EQ(store.CheckedRadio(L"RadioButton_Backups_AutoDelete_7"), L"RadioButton_Backups_AutoDelete_Never");
    // Saving writes the whole store, so the recycle bin option set only in the store also reaches
    // the registry (519).
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_Ask_Before_AutoDelete"), 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, OptionsKey, kRadioGroup), L"RadioButton_Backups_AutoDelete_Never");
    EXPECT_EQ(RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, L"CheckBox_Backups_UseRecycleBin"), 1);
    // Never now reads back as 0 days.
    EXPECT_EQ(ReadBackupSettings().autoDeleteDays, 0);
    // A store that reads what was stored agrees.
    Settings reread(HKEY_LOCAL_MACHINE, OptionsKey);
    reread.Load();
    // The group key is the part of kRadioGroup before '-', that is
    // "RadioButton_Backups_AutoDelete_30".
    EXPECT_EQ(reread.CheckedRadio(kRadioGroup.substr(0, kRadioGroup.find(L'-'))), L"RadioButton_Backups_AutoDelete_Never");
    EXPECT_FALSE(reread.Checked(L"CheckBox_Backups_Ask_Before_AutoDelete"));
}

}  // namespace
