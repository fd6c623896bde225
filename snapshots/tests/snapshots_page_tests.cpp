// The Snapshots page shown alone by the page host and driven by component name: the empty page,
// the name dialog refusing a bad name, two snapshots around a real NSIS setup, their comparison
// window naming the program's files and values, the wizard writing the protocol the Programs
// list attaches to the program, and deleting a snapshot.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "snapshots/tests/snapshots_page_host.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

using namespace snaptest;

namespace {

// The fixture setup adds its entry below this path under HKEY_LOCAL_MACHINE.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

}  // namespace

TEST(SnapshotsPage, SnapshotsAroundAnInstallCompareAndBecomeItsProtocol) {
    // Three scratch folders: the snapshot store, the log folder the wizard writes the protocol
    // into, and the folder the setup installs into.
    pvtest::ScratchDir store(L"snapstore"), logs(L"snaplogs"), drive(L"snapdrive");
    // The unique id appears in the Uninstall entry and the display name, keeping each run's entry
    // and protocol file apart.
    const std::wstring id = pvtest::UniqueName(L"snappage");
    const std::wstring entry = kUninstall + L"\\PurvaneFixtureApp_" + id;
    // Cleanup is declared before the host, so it is destroyed after it. The entry is deleted even
    // when an ASSERT leaves the test early.
    struct Cleanup {
        std::wstring entry;
        ~Cleanup() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str()); }
    } cleanup{entry};

    PageHost host;
    // The command-line switches point the page at the scratch folders.
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\" --logs \"" + logs.path() + L"\" --snapdrive \"" +
                          drive.path() + L"\"");
    ASSERT_NE(top, nullptr);
    // Empty: the panel for an empty page, nothing to compare or delete.
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"HTMLabel_Empty")));
    EXPECT_EQ(host.Text(L"HTMLabel_Empty"), pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS_NONEFOUND_KASTEN_PV9));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Compare")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Delete")));
    // Its picture, animated: the frame shown moves on.
    HWND drop = host.Control(L"Image_DropHere");
    ASSERT_TRUE(::IsWindowVisible(drop));
    // The image's text starts with the GIF file name and a space. The wait polls every 20 ms for
    // up to 5 s until the text changes.
    const std::wstring frame = pvdriver::ReadText(drop);
    EXPECT_EQ(frame.substr(0, frame.find(L' ')), L"DropHere.gif");
    EXPECT_TRUE(pvtest::WaitUntil([&] { return pvdriver::ReadText(drop) != frame; }, 5000, 20)) << "not animated";
    Screenshot(top, L"snapshots_empty");
    // The wizard needs two snapshots.
    pvdriver::PostClick(host.Control(L"BrioButton_Protocol"));
    // With no snapshots, the protocol wizard only shows a message, which is answered with OK.
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok"), pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NEED2PROTS));

    // A name with a colon is refused and the dialog stays.
    pvdriver::PostClick(host.Control(L"BrioButton_Create"));
    HWND dialog = pvdriver::FindTopWindow(L"TForm_SnapShotNew", host.Pid(), 10000);
    ASSERT_NE(dialog, nullptr);
    Screenshot(dialog, L"snapshots_name_dialog");
    // The colon makes the name invalid.
    pvdriver::Type(pvdriver::FindControl(dialog, L"Edit_Name", 2000), L"before: setup");
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000));
    // The box shows the message HTML-escaped and inside further text, so the test only searches
    // for it.
    EXPECT_NE(Answer(host.Pid(), L"Button_Ok").find(pv::HtmlEscape(pv::Msg(pv::MessageId::MESSAGE_SNAPSHOTS_INVALIDNAME))),
              std::wstring::npos);
    // After the refusal the dialog is still open, and it is then cancelled so the next one can be
    // found.
    EXPECT_TRUE(::IsWindowVisible(dialog));
    pvdriver::PostClick(pvdriver::FindControl(dialog, L"BrioButton_Cancel", 2000));
    pvtest::WaitUntil([&] { return !::IsWindow(dialog); }, 5000);

    // WaitRows waits for the row count and for the Create button to be enabled again, so the
    // capture has finished before the install runs.
    NameSnapshot(host, L"Before setup");
    ASSERT_TRUE(host.WaitRows(1)) << "the first snapshot was not listed";
    EXPECT_FALSE(::IsWindowVisible(drop)) << "the empty page's picture goes with the first snapshot";
    // The silent setup must exit with 0, or there is nothing for the second snapshot to find.
    ASSERT_EQ(pvtest::Run(L"\"" + pvtest::FixtureFile(L"fixture_app_setup.exe") + L"\" /S /SILENTUNINSTALL /ID=" + id +
                          L" /D=" + drive / L"Snap Page App"),
              0);
    ::Sleep(1100);  // a later modification time for the second snapshot
    // The second capture comes after the install.
    NameSnapshot(host, L"After setup");
    ASSERT_TRUE(host.WaitRows(2)) << "the second snapshot was not listed";
    // A name taken already is refused.
    NameSnapshot(host, L"After setup");
    // The same name again is refused with exactly this escaped message, and the list stays at two
    // rows.
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok"), pv::HtmlEscape(pv::Msg(pv::MessageId::MESSAGE_SNAPSHOTS_EXISTINGNAME)));
    ASSERT_TRUE(host.WaitRows(2));
    const auto rows = host.Rows();
    bool before = false, after = false;
    for (const auto& r : rows) {
        const auto cells = pv::Split(r, L'\t');
        // Each row holds seven tab-separated cells, with the name in the first and the registry
        // value count in the seventh.
        ASSERT_EQ(cells.size(), 7u) << pv::ToAnsi(r);
        before |= cells[0] == L"Before setup";
        after |= cells[0] == L"After setup";
        EXPECT_NE(cells[6], L"0") << "registry values counted";
    }
    EXPECT_TRUE(before && after);
    Screenshot(top, L"snapshots_list");

    // Compare the two: the result window lists the program's files and its uninstall values.
    host.ClickRow(0);
    host.ClickRow(1, MK_CONTROL);
    ASSERT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Compare")));
    pvdriver::PostClick(host.Control(L"BrioButton_Compare"));
    // The comparison may take a while, so the window is awaited for up to 60 s.
    HWND result = pvdriver::FindTopWindow(L"TForm_Snapshots_Compare", host.Pid(), 60000);
    ASSERT_NE(result, nullptr);
    const auto entries = pvdriver::ReadRows(pvdriver::FindControl(result, L"VirtualTree_Compare", 2000));
    // Each entry is the kind and the path separated by a tab, compared without regard to case.
    auto listed = [&](const std::wstring& kind, const std::wstring& path) {
        for (const auto& e : entries)
            if (pv::EqualsI(e, kind + L"\t" + path)) return true;
        return false;
    };
    EXPECT_TRUE(listed(L"+", drive / L"Snap Page App\\dummyapp.exe"));
    EXPECT_TRUE(listed(L"+", drive / L"Snap Page App\\uninstall.exe"));
    EXPECT_TRUE(listed(L"+", L"HKEY_LOCAL_MACHINE\\" + entry + L"\\DisplayName"));
    // A file's folder can be opened, a value's key in regedit: each only for its kind.
    HWND list = pvdriver::FindControl(result, L"VirtualTree_Compare", 2000);
    HWND openFolder = pvdriver::FindControl(result, L"BrioButton_OpenFolder", 2000);
    HWND openKey = pvdriver::FindControl(result, L"BrioButton_OpenRegedit", 2000);
    EXPECT_FALSE(::IsWindowEnabled(openFolder));
    EXPECT_FALSE(::IsWindowEnabled(openKey));
    // Uses the same row geometry as ClickRow, clicking further right at x = 200.
    auto clickEntry = [&](size_t row) {
        ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 24 + static_cast<int>(row) * 20 + 10));
        ::SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(200, 24 + static_cast<int>(row) * 20 + 10));
    };
    // Row 0 must be a file on drive C. The checks below depend on a file being there and a
    // registry entry at row 3.
    ASSERT_EQ(entries[0].substr(0, 3), L"+\tC");
    // With a file row selected, only Open Folder is enabled.
    clickEntry(0);
    EXPECT_TRUE(::IsWindowEnabled(openFolder));
    EXPECT_FALSE(::IsWindowEnabled(openKey));
    ASSERT_GE(entries.size(), 4u);
    ASSERT_EQ(entries[3].substr(0, 6), L"+\tHKEY");
    // With a registry row selected, only Open Regedit is enabled.
    clickEntry(3);
    EXPECT_FALSE(::IsWindowEnabled(openFolder));
    EXPECT_TRUE(::IsWindowEnabled(openKey));
    Screenshot(result, L"snapshots_compare");
    pvdriver::PostClick(pvdriver::FindControl(result, L"BrioButton_Close", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(result); }, 10000));

    // One snapshot selected: "compare with" lists the other one, and choosing it compares them.
    host.ClickRow(0);
    // The rows' order is not assumed, so the expected other name is derived from the selected row.
    const std::wstring selectedName = pv::Split(host.Rows()[0], L'\t')[0];
    pvdriver::Click(host.Control(L"BrioButton_Compare"));
    HWND menu = host.Control(L"Panel_CompareWith");
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(menu) != FALSE; }, 5000));
    // The menu holds one button per other snapshot; with two snapshots there is exactly one, so
    // CompareWith1 must be absent.
    HWND other = pvdriver::FindControl(top, L"BrioUnicodeSTButton_CompareWith0", 2000);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(pvdriver::ReadText(other), selectedName == L"Before setup" ? L"After setup" : L"Before setup");
    EXPECT_EQ(pvdriver::FindControl(top, L"BrioUnicodeSTButton_CompareWith1"), nullptr);
    Screenshot(top, L"snapshots_compare_with");
    pvdriver::PostClick(other);
    result = pvdriver::FindTopWindow(L"TForm_Snapshots_Compare", host.Pid(), 60000);
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(pvdriver::ReadRows(pvdriver::FindControl(result, L"VirtualTree_Compare", 2000)).empty());
    pvdriver::PostClick(pvdriver::FindControl(result, L"BrioButton_Close", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(result); }, 10000));

    // The wizard: the earlier and later snapshot are preset; compare, keep everything, finish.
    pvdriver::PostClick(host.Control(L"BrioButton_Protocol"));
    // The earlier and later snapshots come preset, so Next alone starts the comparison.
    HWND wizard = pvdriver::FindTopWindow(L"TForm_SnapShots_Protocoll", host.Pid(), 10000);
    ASSERT_NE(wizard, nullptr);
    Screenshot(wizard, L"snapshots_wizard_choose");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    HWND added = pvdriver::FindControl(wizard, L"VirtualTree_Added", 2000);
    // The list of added entries appears once the comparison ends, awaited for up to 60 s.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(added); }, 60000)) << "no list of added entries";
    const auto addedRows = pvdriver::ReadRows(added);
    bool exeChecked = false;
    // A kept entry's first cell starts with "[x] ".
    for (const auto& r : addedRows)
        exeChecked |= pv::EqualsI(pv::Split(r, L'\t')[0], L"[x] " + drive / L"Snap Page App\\dummyapp.exe");
    EXPECT_TRUE(exeChecked);
    Screenshot(wizard, L"snapshots_wizard_added");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    HWND summary = pvdriver::FindControl(wizard, L"HTMLabel_Summary", 2000);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(summary); }, 10000));
    // The summary names the program by its display name, which includes the id.
    EXPECT_NE(pvdriver::ReadText(summary).find(L"Purvane Fixture App " + id), std::wstring::npos);
    Screenshot(wizard, L"snapshots_wizard_summary");
    pvdriver::PostClick(pvdriver::FindControl(wizard, L"BrioButton_Next", 2000));
    // The last Next writes the protocol and shows the success message.
    EXPECT_EQ(Answer(host.Pid(), L"Button_Ok"), pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOTS2PROT_SUCCESS));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(wizard); }, 10000));
    // The protocol file is named after the display name with ".txt", as ProtocolFileName forms it.
    const std::wstring protocol = logs / (L"Purvane Fixture App " + id + L".txt");
    ASSERT_TRUE(pvtest::FileThere(protocol));
    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(protocol));
    // The full key is written with "MACHINE\" and upper-cased, as the unit tests expect.
    EXPECT_EQ(p.Section(L"UninstallFullKeys"), (std::vector<std::wstring>{L"MACHINE\\" + pv::Upper(entry)}));
    EXPECT_EQ(p.Section(L"DisplayNames"), (std::vector<std::wstring>{L"Purvane Fixture App " + id}));
    // The undo file sits beside the protocol with the same base name.
    EXPECT_TRUE(pvtest::FileThere(logs / (L"Purvane Fixture App " + id + L".reg")));

    // Delete one snapshot: asked, then its files go.
    host.ClickRow(0);
    // The name is read after clicking, since either snapshot may be in row 0.
    const std::wstring name = pv::Split(host.Rows()[0], L'\t')[0];
    pvdriver::PostClick(host.Control(L"BrioButton_Delete"));
    // The question names the snapshot and is answered with the Ja button.
    EXPECT_NE(Answer(host.Pid(), L"Button_Ja").find(name), std::wstring::npos);
    ASSERT_TRUE(host.WaitRows(1, 10000));
    // All three files of the deleted snapshot must be gone from the store.
    for (const wchar_t* ext : {L".snapshot", L".reg1", L".reg2"}) EXPECT_FALSE(pvtest::FileThere(store / (name + ext)));

    // The uninstall's result is not asserted, and Cleanup removes the entry in any case.
    pvtest::Run(L"\"" + drive / L"Snap Page App\\uninstall.exe" + L"\" /S");
    pvtest::WaitUntil([&] { return !pvtest::KeyThere(HKEY_LOCAL_MACHINE, entry); }, 20000);
}

// The assistant from the pre-selection: the page's window goes, the first snapshot is taken, the
// person installs (here: a file appears) and, minimised, clicks the tray icon; the second is
// taken, the two are compared and the page comes back. Names already taken get " 2".
TEST(SnapshotsPage, AssistantTakesTwoSnapshotsAroundAnInstallAndComparesThem) {
    // No log folder is given, because this test writes no protocol.
    pvtest::ScratchDir store(L"snapstore"), drive(L"snapdrive");
    // A snapshot of the assistant's first name exists already.
    const std::wstring name1 = pv::Msg(pv::MessageId::MESSAGE_SNAPSHOT_ASI_NAME1);
    const std::wstring name2 = pv::Msg(pv::MessageId::MESSAGE_SNAPSHOT_ASI_NAME2);
    // A file under the assistant's first name makes that name taken, so its first snapshot must be
    // saved as name1 + " 2".
    ASSERT_TRUE(store.WriteFile(name1 + L".snapshot", std::string(148, '\0')));
    PageHost host;
    HWND top = host.Start(L"--snapshots \"" + store.path() + L"\" --snapdrive \"" + drive.path() + L"\"");
    ASSERT_NE(top, nullptr);

    // This opens the pre-selection dialog.
    pvdriver::PostClick(host.Control(L"BrioButton_NewAsi"));
    HWND choice = pvdriver::FindTopWindow(L"TForm_SnapShotVorschalt", host.Pid(), 10000);
    ASSERT_NE(choice, nullptr);
    // With one snapshot, comparing and the protocol are not offered.
    EXPECT_FALSE(::IsWindowEnabled(pvdriver::FindControl(choice, L"RadioButton_Compare", 2000)));
    EXPECT_FALSE(::IsWindowEnabled(pvdriver::FindControl(choice, L"RadioButton_Protocol", 2000)));
    Screenshot(choice, L"snapshots_preselection");
    pvdriver::Click(pvdriver::FindControl(choice, L"RadioButton_Assistant", 2000));
    pvdriver::PostClick(pvdriver::FindControl(choice, L"BrioButton_OK", 2000));

    HWND assistant = pvdriver::FindTopWindow(L"TForm_PV9SnapShotAsi", host.Pid(), 10000);
    ASSERT_NE(assistant, nullptr);
    EXPECT_FALSE(::IsWindowVisible(top)) << "the page's window is hidden while the assistant runs";
    HWND ready = pvdriver::FindControl(assistant, L"BrioButton_Ready", 2000);
    // Ready becomes visible once the first capture ends, which may take up to 120 s.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(ready); }, 120000)) << "the first snapshot did not end";
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(assistant, L"HTMLabel_Text", 2000)),
              pv::Msg(pv::MessageId::MESSAGEHTML_SNAPSHOT_ASI_CONFIRM));
    RECT rc{};
    ::GetWindowRect(assistant, &rc);
    // The window's right edge must equal the screen width.
    EXPECT_EQ(rc.right, ::GetSystemMetrics(SM_CXSCREEN)) << "at the right edge of the screen";
    // The waiting picture, animated: its frames follow one another and the window shows them.
    HWND picture = pvdriver::FindControl(assistant, L"Image_Animation", 2000);
    // The text starts with the GIF name and ends with "/8".
    const std::wstring shown = pvdriver::ReadText(picture);
    EXPECT_EQ(shown.substr(0, shown.find(L' ')), L"monitoring.gif");
    EXPECT_EQ(shown.substr(shown.find(L'/')), L"/8");
    // Pixels are captured before and after a frame change, with a 150 ms pause so the new frame is
    // painted.
    pvdriver::Pixels a, b;
    ASSERT_TRUE(pvdriver::Capture(picture, a));
    EXPECT_TRUE(pvtest::WaitUntil([&] { return pvdriver::ReadText(picture) != shown; }, 2000, 20)) << "no next frame";
    ::Sleep(150);
    ASSERT_TRUE(pvdriver::Capture(picture, b));
    EXPECT_NE(a.rgb, b.rgb) << "the picture on the screen did not change";
    Screenshot(assistant, L"snapshots_assistant_waiting");
    // The taken name forces the " 2" suffix.
    ASSERT_TRUE(pvtest::FileThere(store / (name1 + L" 2.snapshot")));

    // The installation, then minimised: the window hides and the tray icon's click means ready.
    ASSERT_TRUE(drive.WriteFile(L"Installed App\\app.exe", "installed"));
    ::PostMessageW(assistant, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Minimising hides the window rather than leaving it on the taskbar.
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindowVisible(assistant); }, 5000));
    ::PostMessageW(assistant, WM_APP + 71, 1, WM_LBUTTONUP);

    // The comparison window opens after the second capture, awaited for up to 120 s.
    HWND result = pvdriver::FindTopWindow(L"TForm_Snapshots_Compare", host.Pid(), 120000);
    ASSERT_NE(result, nullptr) << "no comparison after the second snapshot";
    const auto entries = pvdriver::ReadRows(pvdriver::FindControl(result, L"VirtualTree_Compare", 2000));
    bool listed = false;
    for (const auto& e : entries) listed |= pv::EqualsI(e, L"+\t" + drive / L"Installed App\\app.exe");
    EXPECT_TRUE(listed);
    // The second name was free, so it carries no suffix.
    EXPECT_TRUE(pvtest::FileThere(store / (name2 + L".snapshot")));
    pvdriver::PostClick(pvdriver::FindControl(result, L"BrioButton_Close", 2000));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !::IsWindow(result); }, 10000));
    // The page's window returns once the comparison window closes.
    EXPECT_TRUE(pvtest::WaitUntil([&] { return ::IsWindowVisible(top) != FALSE; }, 5000)) << "the page's window is back";
    // Three rows: the file written beforehand and the assistant's two snapshots.
    EXPECT_TRUE(host.WaitRows(3, 10000));
}
