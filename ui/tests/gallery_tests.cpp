// The gallery window driven from this process, by component name, as the driver drives any page.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"

namespace {

// Each test starts its own gallery.exe, taken from the test executable's folder and given the skin
// from Skin(), then waits up to 30 s for a TForm_Gallery window of that process. Because every
// test gets a fresh process, state such as the click counter starts anew each time.
class Gallery : public ::testing::Test {
protected:
    virtual const wchar_t* Skin() const { return L"default"; }
    void SetUp() override {
        std::wstring cmd = L"\"" + pvtest::ExeFolder() + L"\\gallery.exe\" --skin " + Skin();
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcessW may write into its command line, so the test passes the string's writable
        // buffer. The exe path is quoted so that a folder with blanks still parses.
        ASSERT_TRUE(::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        ::CloseHandle(pi.hThread);
        process_.reset(pi.hProcess);
        top_ = pvdriver::FindTopWindow(L"TForm_Gallery", pi.dwProcessId, 30000);
        ASSERT_NE(top_, nullptr);
    }
    // The test first asks the window to close and allows 10 s for the process to end; only then
    // does it terminate the process with exit code 1.
    void TearDown() override {
        if (top_) ::PostMessageW(top_, WM_CLOSE, 0, 0);
        if (process_ && ::WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 1);
    }
    pv::UniqueHandle process_;
    HWND top_ = nullptr;
};

TEST_F(Gallery, ControlsCarryTheirNamesAndKinds) {
    // ListControls gives pairs of component name and class name; a control counts only if both
    // match.
    const auto controls = pvdriver::ListControls(top_);
    auto has = [&](const wchar_t* name, const wchar_t* cls) {
        return std::find(controls.begin(), controls.end(), std::make_pair(std::wstring(name), std::wstring(cls))) !=
               controls.end();
    };
    EXPECT_TRUE(has(L"BrioButton_Uninstall", L"TBrioButton"));
    EXPECT_TRUE(has(L"BrioButton_Action", L"TBrioButton"));
    EXPECT_TRUE(has(L"BrioUnicodeSTButton_Link", L"TBrioUnicodeSTButton"));
    EXPECT_TRUE(has(L"Image_Category", L"TOskevMouseImage3State"));
    EXPECT_TRUE(has(L"CheckBox_Wipe", L"TCheckBox"));
    EXPECT_TRUE(has(L"AdvSpinEdit_Days", L"TAdvSpinEdit"));
    EXPECT_TRUE(has(L"AdvOfficeTabSet_Filter", L"TAdvOfficeTabSet"));
    EXPECT_EQ(pvdriver::ComponentClassName(top_), L"TForm_Gallery");
    EXPECT_EQ(pvdriver::FindControl(top_, L"NoSuchControl"), nullptr);
}

TEST_F(Gallery, DriverClicksAButtonByNameAndReadsTheResult) {
    // Deliberately written in the wrong case; the lookup ignores case.
    HWND button = pvdriver::FindControl(top_, L"brioButton_uninstall");  // names match ignoring case
    HWND label = pvdriver::FindControl(top_, L"Label_Clicks");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(pvdriver::ReadText(button), L"Deinstallieren");
    EXPECT_EQ(pvdriver::ReadText(label), L"Clicks: 0");
    // Each driver click adds one to the label's counter, so two clicks read "Clicks: 2".
    ASSERT_TRUE(pvdriver::Click(button));
    ASSERT_TRUE(pvdriver::Click(button));
    EXPECT_EQ(pvdriver::ReadText(label), L"Clicks: 2");
    // A disabled button does not react.
    HWND disabled = pvdriver::FindControl(top_, L"BrioButton_Disabled");
    ASSERT_NE(disabled, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(disabled));
}

TEST_F(Gallery, DriverReadsAndSortsTheTreeList) {
    HWND tree = pvdriver::FindControl(top_, L"VirtualTree_Programs");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(pvdriver::ComponentClassName(tree), L"TVirtualDrawTree");
    EXPECT_EQ(pvdriver::ReadItems(tree), (std::vector<std::wstring>{L"Name", L"Größe"}));
    auto rows = pvdriver::ReadRows(tree);
    ASSERT_GE(rows.size(), 5u);
    // A row reads as check mark, name, a tab, then size; before any header click the rows keep
    // insertion order.
    EXPECT_EQ(rows[0], L"[ ] Program 1000\t0 KB");  // insertion order
    // The first click on the "Name" header sorts ascending, and a second click on the same point
    // reverses to descending.
    ASSERT_TRUE(pvdriver::ClickAt(tree, 100, 10));  // header "Name": ascending
    rows = pvdriver::ReadRows(tree);
    EXPECT_EQ(rows[0].substr(0, 16), L"[ ] Program 1000");
    EXPECT_EQ(rows[1].substr(0, 16), L"[ ] Program 1001");
    ASSERT_TRUE(pvdriver::ClickAt(tree, 100, 10));  // again: descending
    rows = pvdriver::ReadRows(tree);
    EXPECT_EQ(rows[0].substr(0, 16), L"[ ] Program 1199");
    // y 24 + 10 places the click inside the first data row, below the header; x 10 hits that row's
    // check box.
    ASSERT_TRUE(pvdriver::ClickAt(tree, 10, 24 + 10));  // the first row's check box
    rows = pvdriver::ReadRows(tree);
    EXPECT_EQ(rows[0].substr(0, 16), L"[x] Program 1199");
    EXPECT_EQ(rows[1].substr(0, 4), L"[ ] ");
}

TEST_F(Gallery, DriverTypesAndSwitchesTabs) {
    HWND edit = pvdriver::FindControl(top_, L"Edit_Search");
    ASSERT_NE(edit, nullptr);
    ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    ASSERT_TRUE(pvdriver::Type(edit, L"Grüße"));
    EXPECT_EQ(pvdriver::ReadText(edit), L"Grüße");
    HWND tabs = pvdriver::FindControl(top_, L"AdvOfficeTabSet_Filter");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(pvdriver::ReadItems(tabs), (std::vector<std::wstring>{L"Alle", L"Neu", L"Groß"}));
    EXPECT_EQ(pvdriver::ReadText(tabs), L"Alle");
    RECT rc;
    ::GetClientRect(tabs, &rc);
    // A point 5 pixels from the right edge lies past the last tab, and the selected tab must not
    // change.
    ASSERT_TRUE(pvdriver::ClickAt(tabs, rc.right - 5, rc.bottom / 2));  // past the last tab: nothing
    EXPECT_EQ(pvdriver::ReadText(tabs), L"Alle");
    HWND box = pvdriver::FindControl(top_, L"CheckBox_Wipe");
    ASSERT_TRUE(pvdriver::Click(box));
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Gallery, HtmlLabelAnswersItsRawHtml) {
    HWND info = pvdriver::FindControl(top_, L"HTMLabel_Info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(pvdriver::ComponentClassName(info), L"THTMLabel");
    EXPECT_EQ(pvdriver::ReadText(info),
              L"<b>3</b> Programme markiert.<br><font color=\"#D04040\">1 Eintrag ist defekt</font> - "
              L"<a href=\"details\">Details</a>");
}

// Brightness of the page where no control stands (bottom left of the client area).
int PageBrightness(HWND top) {
    // Forces a synchronous repaint of the window and its children, then reads one screen pixel 10
    // pixels in from the client's bottom-left corner. It returns the mean of red, green and blue,
    // from 0 to 255. The reading is only meaningful while that spot of the window is visible on
    // screen.
    RECT rc;
    ::GetClientRect(top, &rc);
    POINT p{10, rc.bottom - 10};
    ::ClientToScreen(top, &p);
    ::RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC screen = ::GetDC(nullptr);
    const COLORREF c = ::GetPixel(screen, p.x, p.y);
    ::ReleaseDC(nullptr, screen);
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) / 3;
}

// The PNG has to exceed 1000 bytes, and the page has to measure brighter than 180.
TEST_F(Gallery, Screenshot) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    ASSERT_TRUE(pvdriver::Screenshot(top_, L"C:\\pvscreens\\gallery.png"));
    EXPECT_GT(pv::FileSize64(L"C:\\pvscreens\\gallery.png"), 1000);
    EXPECT_GT(PageBrightness(top_), 180) << "the default skin has a light page";
}

// Only the skin argument changes; start-up and shutdown come from Gallery.
class GalleryDark : public Gallery {
protected:
    const wchar_t* Skin() const override { return L"dark"; }
};

// The page must measure darker than 80. The same button click must still update the label, and
// with a fresh process one click reads "Clicks: 1".
TEST_F(GalleryDark, ScreenshotInTheDarkSkin) {
    ::CreateDirectoryW(L"C:\\pvscreens", nullptr);
    ASSERT_TRUE(pvdriver::Screenshot(top_, L"C:\\pvscreens\\gallery_dark.png"));
    EXPECT_LT(PageBrightness(top_), 80) << "the dark skin has a dark page";
    // The controls work the same in every skin.
    HWND button = pvdriver::FindControl(top_, L"BrioButton_Uninstall");
    ASSERT_TRUE(pvdriver::Click(button));
    EXPECT_EQ(pvdriver::ReadText(pvdriver::FindControl(top_, L"Label_Clicks")), L"Clicks: 1");
}

}  // namespace
