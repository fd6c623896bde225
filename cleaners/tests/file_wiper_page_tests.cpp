// The File Wiper page as a user meets it: a page host lists what was "dropped", the user starts
// the wipe, answers the question and reads the result; the files are gone or, when in use,
// stay listed with the failure reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

using pv::UniqueFile;

class PageHost : public pvdriver::HostProcess {
public:
    HWND Start(const std::vector<std::wstring>& adds) {
        std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\pagehost.exe\" TForm_FW --lang en-us";
        for (const auto& a : adds) cmd += L" --add \"" + a + L"\"";
        return HostProcess::Start(cmd, L"TForm_PageHost");
    }
    std::vector<std::wstring> Rows() const { return pvdriver::ReadRows(Control(L"VirtualDrawTree_FW")); }
};

// Starts the wipe, answers the question with Yes and returns the text of the result box (which
// it closes); empty when no result box came.
std::wstring WipeAndReadResult(PageHost& host) {
    EXPECT_TRUE(pvdriver::PostClick(host.Control(L"BrioButton_Start")));
    HWND question = pvdriver::FindTopWindow(L"TForm_YesNo", host.Pid(), 20000);
    if (!question) return L"<no question>";
    EXPECT_TRUE(pvdriver::Click(pvdriver::FindControl(question, L"Button_Ja", 3000)));
    for (int i = 0; i < 600; ++i) {
        if (HWND box = ::FindWindowW(L"#32770", pv::ProgramTitle.c_str())) {
            wchar_t text[1024] = {};
            ::GetDlgItemTextW(box, 0xFFFF, text, 1024);
            ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            return text;
        }
        ::Sleep(50);
    }
    return L"";
}

TEST(FileWiperPage, ListsDroppedItemsWipesThemAndReportsTheResult) {
    pvtest::ScratchDir dir(L"fwpage");
    ASSERT_TRUE(dir.WriteFile(L"single.bin", std::string(300000, 'x')));
    ASSERT_TRUE(dir.WriteFile(L"tree\\a.txt", "alpha"));
    ASSERT_TRUE(dir.WriteFile(L"tree\\deeper\\b.txt", "beta"));
    PageHost host;
    ASSERT_NE(host.Start({dir / L"single.bin", dir / L"tree", dir / L"TREE"}), nullptr);
    // The folder dropped twice (other case) is listed once.
    std::vector<std::wstring> rows;
    for (int i = 0; i < 40 && rows.size() < 2; ++i, ::Sleep(50)) rows = host.Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].find(L"single.bin"), std::wstring::npos);
    EXPECT_EQ(host.Text(L"Label_FW_FilesValue"), L"1");
    EXPECT_EQ(host.Text(L"Label_FW_FoldersValue"), L"1");
    EXPECT_FALSE(::IsWindowVisible(host.Control(L"Panel_NothingDoneYet")));
    EXPECT_TRUE(::IsWindowEnabled(host.Control(L"BrioButton_Start")));
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\filewiper_list.png"));

    const std::wstring result = WipeAndReadResult(host);
    EXPECT_NE(result.find(L"3 files have been destroyed permanently"), std::wstring::npos) << std::string(result.begin(), result.end());
    EXPECT_FALSE(pv::FileExists(dir / L"single.bin"));
    EXPECT_FALSE(pv::DirectoryExists(dir / L"tree"));
    for (int i = 0; i < 40 && !host.Rows().empty(); ++i) ::Sleep(50);
    EXPECT_TRUE(host.Rows().empty());
    EXPECT_TRUE(::IsWindowVisible(host.Control(L"Panel_NothingDoneYet")));
    EXPECT_FALSE(::IsWindowEnabled(host.Control(L"BrioButton_Start")));
    EXPECT_TRUE(pvdriver::Screenshot(host.Top(), L"C:\\pvscreens\\filewiper_done.png"));
}

TEST(FileWiperPage, AFileInUseStaysListedAndTheFailureIsReported) {
    pvtest::ScratchDir dir(L"fwbusy");
    ASSERT_TRUE(dir.WriteFile(L"busy.txt", "still needed"));
    ASSERT_TRUE(dir.WriteFile(L"free.txt", "can go"));
    UniqueFile lock(::CreateFileW((dir / L"busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock);
    PageHost host;
    ASSERT_NE(host.Start({dir / L"busy.txt", dir / L"free.txt"}), nullptr);
    for (int i = 0; i < 40 && host.Rows().size() < 2; ++i) ::Sleep(50);
    const std::wstring result = WipeAndReadResult(host);
    // One destroyed, one that could not be: a warning, not a success message.
    EXPECT_NE(result.find(L"1 files have been destroyed"), std::wstring::npos) << std::string(result.begin(), result.end());
    EXPECT_NE(result.find(L"1 files could not be destroyed"), std::wstring::npos);
    EXPECT_EQ(result.find(L"destroyed permanently"), std::wstring::npos);
    EXPECT_FALSE(pv::FileExists(dir / L"free.txt"));
    EXPECT_TRUE(pv::FileExists(dir / L"busy.txt"));
    std::vector<std::wstring> rows;
    for (int i = 0; i < 40; ++i, ::Sleep(50))
        if ((rows = host.Rows()).size() == 1) break;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].find(L"busy.txt"), std::wstring::npos);
}

}  // namespace
