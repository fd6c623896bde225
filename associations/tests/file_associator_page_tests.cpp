// The File Associator page as a user sees it, in the page host over the system's file types: a
// planted broken association is listed under the broken filter and described as such, typing
// selects by extension, a removal is taken back, the edit dialog repairs it, Apply asks, saves
// and writes it (and opens the default-apps settings where the user's own choice still wins),
// and the Backups page's set brings the old state back.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/raw_values.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/backups_restore.h"
#include "tests/uidriver/driver.h"

namespace {

const HKEY kCR = HKEY_CLASSES_ROOT;
constexpr int kHeader = 24, kRow = 20;

using pvtest::Raw;
using pvtest::ReadRaw;
using pvtest::StoredText;

bool Put(HKEY root, const std::wstring& key, const std::wstring& value, DWORD type = REG_SZ, const std::wstring& name = L"") {
    return pvtest::WriteText(root, key, name, type, value);
}
bool Contains(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }
std::string U8(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Two planted types and the user's own choice for the first; removed when the test ends.
struct Planted {
    std::wstring gone = L"." + pvtest::UniqueName(L"pvfag"), other = L"." + pvtest::UniqueName(L"pvfam");
    std::wstring type = gone.substr(1) + L"_type";
    std::wstring choice = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + gone;
    ~Planted() {
        for (const std::wstring& k : {gone, other, type}) {
            ::RegDeleteTreeW(kCR, k.c_str());
            ::RegDeleteKeyW(kCR, k.c_str());
        }
        ::RegDeleteTreeW(HKEY_CURRENT_USER, choice.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, choice.c_str());
    }
};

class Host : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& programFolder, const std::wstring& record) {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_FA --lang en-us --program-folder \"" +
                                      programFolder + L"\" --record \"" + record + L"\"",
                                  L"TForm_PageHost");
    }
    HWND List() const { return Control(L"VirtualDrawTree_FA"); }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(List()); }
    int RowOf(const std::wstring& ext) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].substr(0, rows[i].find(L'\t')) == ext.substr(1)) return static_cast<int>(i);
        return -1;
    }
    std::wstring Row(const std::wstring& ext) const {
        const int i = RowOf(ext);
        return i < 0 ? L"" : Rows()[static_cast<size_t>(i)];
    }
    void ClickRow(int row) const { pvdriver::ClickAt(List(), 60, kHeader + row * kRow + kRow / 2); }
    void Filter(int index) const {
        HWND combo = Control(L"ComboBoxEx_Filter");
        ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ::SendMessageW(::GetParent(combo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo));
    }
    void TypeInList(const std::wstring& text) const {
        for (wchar_t c : text) ::SendMessageW(List(), WM_CHAR, c, 0);
    }
    bool Enabled(const wchar_t* name) const { return ::IsWindowEnabled(Control(name)) != FALSE; }
    bool WaitEnabled(const wchar_t* name, bool on = true) const {
        return pvtest::WaitUntil([&] { return Enabled(name) == on; }, 10000);
    }
};

// After a modal dialog the page host under Wine leaves the list's repaint pending (the StartUp
// Tuner's page shows the same): `redraw` paints the window before it is taken.
void Shot(HWND top, const std::wstring& name, bool redraw = false) {
    ::Sleep(300);
    if (redraw) ::RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

// The selected row's extension, read from the status text of a single selection.
std::wstring SelectedExtension(const Host& host, const Planted& p) {
    const std::wstring status = host.Text(L"HTMLabel_Status");
    if (Contains(status, p.gone)) return p.gone;
    if (Contains(status, p.other)) return p.other;
    return status;
}

}  // namespace

TEST(FileAssociatorPage, FindsRepairsAndTheBackupRestores) {
    pvtest::ScratchDir program(L"fapage");
    const std::wstring record = program / L"record.txt";
    Planted p;
    const std::wstring command = p.type + L"\\shell\\open\\command";
    ASSERT_TRUE(Put(kCR, p.gone, p.type));
    ASSERT_TRUE(Put(kCR, p.type, L"Gone viewer document"));
    ASSERT_TRUE(Put(kCR, command, L"\"C:\\pvgone\\viewer.exe\" \"%1\"", REG_EXPAND_SZ));
    ASSERT_TRUE(Put(kCR, p.other, L"", REG_SZ, L"Content Type"));
    ASSERT_TRUE(Put(HKEY_CURRENT_USER, p.choice + L"\\UserChoice", L"SomeoneElsesViewer", REG_SZ, L"ProgId"));
    const Raw before = ReadRaw(kCR, command, L"");

    Host host;
    HWND top = host.Start(program.path(), record);
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(host.WaitEnabled(L"BrioButton_Refresh")) << "the list was not read";
    pvdriver::Type(host.Control(L"CurvyEdit_Filter"), L"pvfa");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(p.gone) >= 0 && host.RowOf(p.other) >= 0; }, 10000));
    EXPECT_EQ(host.Row(p.gone), p.gone.substr(1) + L"\tGone viewer document\t\"C:\\pvgone\\viewer.exe\" \"%1\"");
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Total"), L" ")) << U8(host.Text(L"Label_FA_Total"));
    // Only the broken one under the broken filter (an extension with a value but no type is broken too).
    host.Filter(6);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(p.gone) >= 0; }, 3000));
    host.Filter(0);

    // Typing selects the first extension that begins with the typed text; after a pause it starts anew.
    ::SetFocus(host.List());
    host.TypeInList(p.other.substr(1, 5));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return SelectedExtension(host, p) == p.other; }, 3000)) << U8(SelectedExtension(host, p));
    ::Sleep(1300);
    host.TypeInList(p.gone.substr(1, 5));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return SelectedExtension(host, p) == p.gone; }, 3000)) << U8(SelectedExtension(host, p));
    const std::wstring described = host.Text(L"HTMLabel_Status");
    EXPECT_TRUE(Contains(described, L"Broken")) << U8(described);
    EXPECT_TRUE(Contains(described, L"viewer.exe")) << U8(described);
    // No icon of its own: the shell's picture for the extension, or the stripe's warning.
    const std::wstring picture = host.Text(L"Image_Status");
    EXPECT_TRUE(picture == L"shell:" + p.gone || picture == L"stripe:4") << U8(picture);
    Shot(top, L"file_associator_broken_selected");

    // Removal marked and taken back: the change counter follows.
    ASSERT_TRUE(host.Enabled(L"BrioButton_Delete"));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Apply"));
    pvdriver::Click(host.Control(L"BrioButton_Delete"));
    EXPECT_TRUE(Contains(host.Text(L"HTMLabel_Status"), L"removed")) << U8(host.Text(L"HTMLabel_Status"));
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 1")) << U8(host.Text(L"Label_FA_Changes"));
    EXPECT_TRUE(host.Enabled(L"BrioButton_Apply"));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Edit"));
    pvdriver::Click(host.Control(L"BrioButton_Reverse"));
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 0")) << U8(host.Text(L"Label_FA_Changes"));
    EXPECT_FALSE(host.Enabled(L"BrioButton_Apply"));

    // A double click on the row opens the edit dialog too; Cancel changes nothing.
    {
        const int row = host.RowOf(p.gone);
        const LPARAM at = MAKELPARAM(60, kHeader + row * kRow + kRow / 2);
        ::PostMessageW(host.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        HWND opened = pvdriver::FindTopWindow(L"TForm_FA_Edit", host.Pid(), 10000);
        ASSERT_NE(opened, nullptr) << "a double click did not open the edit dialog";
        pvdriver::Click(pvdriver::FindControl(opened, L"BrioButton_Cancel", 2000));
        ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindowVisible(opened); }, 5000));
        EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 0"));
    }

    // The edit dialog shows the command and icon; a new command makes the record changed.
    ASSERT_TRUE(host.Enabled(L"BrioButton_Edit"));
    std::wstring shown;
    std::thread edit([&] { pvdriver::Click(host.Control(L"BrioButton_Edit")); });
    HWND dialog = pvdriver::FindTopWindow(L"TForm_FA_Edit", host.Pid(), 10000);
    if (dialog) {
        HWND field = pvdriver::FindControl(dialog, L"Edit_Command", 2000);
        shown = pvdriver::ReadText(field);
        ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"\"C:\\windows\\notepad.exe\" \"%1\""));
        Shot(dialog, L"file_associator_edit");
        pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000));
    }
    edit.join();
    ASSERT_NE(dialog, nullptr) << "no edit dialog";
    EXPECT_EQ(shown, L"\"C:\\pvgone\\viewer.exe\" \"%1\"");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return Contains(host.Row(p.gone), L"notepad.exe"); }, 3000)) << U8(host.Row(p.gone));
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 1"));
    EXPECT_EQ(ReadRaw(kCR, command, L""), before) << "written before Apply";
    host.Filter(7);  // only the changed one
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 1 && host.RowOf(p.gone) == 0; }, 3000));
    Shot(top, L"file_associator_changed", true);

    // Apply asks with the number of changes, then saves and writes.
    std::wstring asked;
    std::thread apply([&] { pvdriver::Click(host.Control(L"BrioButton_Apply")); });
    HWND question = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    if (question) {
        asked = pvdriver::ReadText(pvdriver::FindControl(question, L"HTMLabel1", 2000));
        pvdriver::Click(pvdriver::FindControl(question, L"Button_Ja", 2000));
    }
    apply.join();
    ASSERT_NE(question, nullptr) << "no question before Apply";
    EXPECT_TRUE(Contains(asked, L"1")) << U8(asked);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return StoredText(ReadRaw(kCR, command, L"")) == L"\"C:\\windows\\notepad.exe\" \"%1\""; }, 10000))
        << U8(StoredText(ReadRaw(kCR, command, L"")));
    EXPECT_EQ(ReadRaw(kCR, command, L"").type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The user's own choice still names another program: the page says so and opens the settings.
    ASSERT_TRUE(host.WaitEnabled(L"BrioButton_Refresh"));
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"Label_FA_UserChoice")));
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_UserChoice"), p.gone)) << U8(host.Text(L"Label_FA_UserChoice"));
    EXPECT_TRUE(Contains(pvtest::ReadUtf8File(record), L"OPEN\tms-settings:defaultapps"));
    // Read anew: nothing changed any more, and the association is no longer broken.
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 0")) << U8(host.Text(L"Label_FA_Changes"));
    host.Filter(6);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.RowOf(p.other) >= 0; }, 3000));
    EXPECT_LT(host.RowOf(p.gone), 0) << "the repaired association is still listed as broken";
    Shot(top, L"file_associator_applied", true);
    host.Stop();

    // The Backups page restores the set.
    ASSERT_EQ(pvdriver::RestoreTheOnlyBackupSet(program.path() + L"\\Backups"), 1) << "not one set per Apply";
    EXPECT_EQ(ReadRaw(kCR, command, L""), before) << "the set did not bring the old command back: "
                                                   << U8(StoredText(ReadRaw(kCR, command, L"")));
}

// Where the folder of the backup sets cannot be made, Apply writes nothing, says why, and keeps
// the pending change in the list.
TEST(FileAssociatorPage, NoBackupSetNoChange) {
    pvtest::ScratchDir program(L"fapage");
    ASSERT_TRUE(program.WriteFile(L"Backups", "a file where the folder of the sets belongs"));
    Planted p;
    ASSERT_TRUE(Put(kCR, p.gone, L"", REG_SZ, L"Content Type"));

    Host host;
    HWND top = host.Start(program.path(), program / L"record.txt");
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(host.WaitEnabled(L"BrioButton_Refresh"));
    pvdriver::Type(host.Control(L"CurvyEdit_Filter"), p.gone.substr(1));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 1 && host.RowOf(p.gone) == 0; }, 10000));
    host.ClickRow(0);
    ASSERT_TRUE(host.WaitEnabled(L"BrioButton_Delete"));
    pvdriver::Click(host.Control(L"BrioButton_Delete"));
    ASSERT_TRUE(host.WaitEnabled(L"BrioButton_Apply"));

    std::thread apply([&] { pvdriver::Click(host.Control(L"BrioButton_Apply")); });
    HWND question = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 10000);
    if (question) {
        pvdriver::Click(pvdriver::FindControl(question, L"Button_Ja", 2000));
        pvtest::WaitUntil([&] { return !::IsWindow(question) || !::IsWindowVisible(question); }, 5000);
    }
    // The system's message box (its window class), not the question that bears the same title.
    HWND box = pvdriver::FindTopWindow(L"#32770", host.Pid(), 10000);
    std::wstring said;
    if (box) {
        for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            wchar_t t[512] = {};
            ::GetWindowTextW(c, t, 512);
            said += t;
        }
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    } else {
        host.Stop();  // the click would wait for ever on a box nobody answers
    }
    apply.join();
    ASSERT_NE(question, nullptr) << "no question before Apply";
    ASSERT_NE(box, nullptr) << "no error box";
    EXPECT_TRUE(Contains(said, L"Error creating backup-file! Operation aborted.")) << U8(said);
    EXPECT_TRUE(pvdriver::ReadText(host.Control(L"HTMLabel_Status")).find(L"Error creating backup-file!") != std::wstring::npos);
    EXPECT_TRUE(pvtest::KeyThere(kCR, p.gone)) << "removed without a backup";
    EXPECT_TRUE(Contains(host.Text(L"Label_FA_Changes"), L" 1")) << "the pending change was lost";
}
