// The Undeleter page as a user sees it, in the page host, on an NTFS image mapped as drive X: (made
// by undelete_image_test.py): the drive dialog, the listing, checking a file, the counters, the
// restore and the list afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

constexpr int kHeader = 24, kRow = 20;

std::wstring Env(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 1024);
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

std::string ReadAll(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("<missing>");
}

class Host : public pvdriver::HostProcess {
public:
    HWND Start(const std::wstring& target, const std::wstring& record, const std::wstring& confirm = L"yes") {
        return HostProcess::Start(L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_UNDELETE --lang en-us "
                                      L"--undel-drives \"X:\\|C:\\\\\" --undel-target \"" + target + L"\" --record \"" +
                                      record + L"\" --confirm " + confirm,
                                  L"TForm_PageHost");
    }
    // Chooses the first offered drive in the drive dialog the page opens by itself, and waits
    // for the listing.
    bool SearchFirstDrive() const {
        HWND dialog = pvdriver::FindTopWindow(L"TForm_UNDELETE_Drive", Pid(), 15000);
        if (!dialog || !pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000))) return false;
        return pvtest::WaitUntil([&] { return !Rows().empty(); }, 30000) && WaitIdle(30000);
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualDrawTree_Undeleter")); }
    int RowOf(const std::wstring& path) const {
        const auto rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].size() > 4 && rows[i].substr(4, rows[i].find(L'\t') - 4) == path) return static_cast<int>(i);
        return -1;
    }
    bool Enabled(const wchar_t* name) const { return ::IsWindowEnabled(Control(name)) != FALSE; }
    bool WaitIdle(DWORD ms) const {
        return pvtest::WaitUntil([&] { return Enabled(L"BrioButton_Search") && !Enabled(L"BrioButton_Stop"); }, ms);
    }
};

void Shot(HWND top, const std::wstring& name) {
    ::Sleep(300);
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(top, L"C:\\pvscreens\\" + name + L".png"));
}

}  // namespace

// PV_UNDEL_PAGE_EXPECT: the bytes "X:\Docs\report.txt" had before it was deleted.
TEST(UndeletePage, DISABLED_SearchesChecksAndRestoresFromTheMappedDrive) {
    const std::wstring expectPath = Env(L"PV_UNDEL_PAGE_EXPECT");
    ASSERT_FALSE(expectPath.empty());
    const std::wstring target = L"C:\\undel_page", record = L"C:\\undel_page_record.txt";
    ::DeleteFileW(record.c_str());
    Host host;
    ASSERT_NE(host.Start(target, record), nullptr);
    // The page asks for the drive by itself once it is shown; the first offered drive is chosen.
    HWND dialog = pvdriver::FindTopWindow(L"TForm_UNDELETE_Drive", host.Pid(), 15000);
    ASSERT_NE(dialog, nullptr) << "the drive dialog did not open";
    EXPECT_EQ(pvdriver::ReadItems(pvdriver::FindControl(dialog, L"DriveComboBoxEx1", 2000)),
              (std::vector<std::wstring>{L"X:\\", L"C:\\"}));
    Shot(dialog, L"undeleter_drive_dialog");
    ASSERT_TRUE(pvdriver::Click(pvdriver::FindControl(dialog, L"BrioButton_OK", 2000)));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return !host.Rows().empty(); }, 30000)) << "nothing was listed";
    ASSERT_TRUE(host.WaitIdle(30000));
    // The empty file is not shown (the option's default), Thumbs.db never.
    const std::vector<std::wstring> rows = host.Rows();
    EXPECT_EQ(rows.size(), 5u);
    const int report = host.RowOf(L"X:\\Docs\\report.txt");
    ASSERT_GE(report, 0);
    EXPECT_EQ(rows[static_cast<size_t>(report)], L"[ ] X:\\Docs\\report.txt\ttxt\t68 KB\tUnknown");
    EXPECT_GE(host.RowOf(L"X:\\Docs\\______escape.txt"), 0);
    EXPECT_EQ(host.RowOf(L"X:\\Docs\\zero.txt"), -1);
    EXPECT_EQ(host.Text(L"Label_Status_TotalValue"), L"5");
    EXPECT_EQ(host.Text(L"Label_Status_SelectedValue"), L"0");
    EXPECT_FALSE(host.Enabled(L"BrioButton_Undelete"));
    EXPECT_TRUE(host.Enabled(L"AdvDirectoryEdit_Filter"));

    // Checking the file counts it and its size, and allows the restore.
    pvdriver::ClickAt(host.Control(L"VirtualDrawTree_Undeleter"), 10, kHeader + report * kRow + kRow / 2);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Text(L"Label_Status_SelectedValue") == L"1"; }, 5000));
    EXPECT_EQ(host.Text(L"Label_Status_SelectedMBValue"), L"68.4 KB");
    EXPECT_TRUE(host.Enabled(L"BrioButton_Undelete"));
    Shot(host.Top(), L"undeleter_listed");

    // The folder filter shows only the files below the typed text.
    pvdriver::Type(host.Control(L"AdvDirectoryEdit_Filter"), L"unter ordner");
    EXPECT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 1; }, 5000));
    EXPECT_EQ(host.Text(L"Label_Status_VisibleValue"), L"1");
    ::SendMessageW(host.Control(L"AdvDirectoryEdit_Filter"), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    EXPECT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 5; }, 5000));

    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Undelete")));
    ASSERT_TRUE(host.WaitIdle(30000));
    EXPECT_TRUE(ReadAll(target + L"\\Docs\\report.txt") == ReadAll(expectPath)) << "restored bytes differ";
    EXPECT_TRUE(pvtest::WaitUntil([&] { return host.Rows().size() == 4; }, 5000)) << "the restored file is still listed";
    EXPECT_EQ(host.RowOf(L"X:\\Docs\\report.txt"), -1);
    const std::string said = ReadAll(record);
    EXPECT_NE(said.find("BOX\t0\t"), std::string::npos) << said;
    EXPECT_EQ(said.find("ASK\t"), std::string::npos) << "nothing needed a question: " << said;
    Shot(host.Top(), L"undeleter_restored");
}

// Restoring onto the drive the files come from asks first; refused, nothing is restored.
TEST(UndeletePage, DISABLED_RefusingToRestoreOntoTheSourceDriveRestoresNothing) {
    const std::wstring record = L"C:\\undel_page_record2.txt";
    ::DeleteFileW(record.c_str());
    Host host;
    ASSERT_NE(host.Start(L"X:\\back", record, L"no"), nullptr);
    ASSERT_TRUE(host.SearchFirstDrive());
    const int klein = host.RowOf(L"X:\\Docs\\Unter Ordner\\klein.dat");
    ASSERT_GE(klein, 0);
    const size_t before = host.Rows().size();
    pvdriver::ClickAt(host.Control(L"VirtualDrawTree_Undeleter"), 10, kHeader + klein * kRow + kRow / 2);
    ASSERT_TRUE(pvtest::WaitUntil([&] { return host.Enabled(L"BrioButton_Undelete"); }, 5000));
    ASSERT_TRUE(pvdriver::Click(host.Control(L"BrioButton_Undelete")));
    ASSERT_TRUE(host.WaitIdle(10000));
    const std::string said = ReadAll(record);
    EXPECT_NE(said.find("ASK\t"), std::string::npos) << said;
    EXPECT_EQ(said.find("BOX\t"), std::string::npos) << "no restore, no result: " << said;
    EXPECT_EQ(host.Rows().size(), before);
    EXPECT_EQ(::GetFileAttributesW(L"X:\\back\\Docs\\Unter Ordner\\klein.dat"), INVALID_FILE_ATTRIBUTES);
}
