// What the Drive Cleaner page says: its status lines, the list filter and the size column.
#include <gtest/gtest.h>

#include "cleaners/ui/drive_cleaner_texts.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"

using namespace pv;

namespace {
// Substring test, so a status line passes when its markup carries the bold count anywhere.
bool Has(const std::wstring& s, const std::wstring& part) { return s.find(part) != std::wstring::npos; }
}  // namespace

TEST(DriveCleanerTexts, StatusLines) {
    ResetMessages();
    // A default state, with no results and no recycle-bin objects, gives the nothing-found text.
    EXPECT_EQ(DC_ListStatus({}), Msg(MessageId::MESSAGEHTML_DC_STATUS_NOTHINGFOUND));
    // The recycle bin's objects count as found and chosen, with their bytes.
    TDCListState s;
    s.results = 5;
    s.checked = 2;
    s.checkedBytes = 20000;
    s.recycleObjects = 3;
    s.recycleBytes = 480;
    // 5 results plus 3 recycle objects make 8 found, 2 checked plus 3 make 5 chosen, and 20000
    // plus 480 bytes is 20480, shown as 20 KB.
    const std::wstring found = DC_ListStatus(s);
    EXPECT_TRUE(Has(found, L"<b>8</b>")) << ToUtf8(found);
    EXPECT_TRUE(Has(found, L"<b>5</b>")) << ToUtf8(found);
    EXPECT_TRUE(Has(found, L"20 KB")) << ToUtf8(found);
    s.deleteVisible = false;
    EXPECT_FALSE(Has(DC_ListStatus(s), L"<b>5</b>")) << "no adder without the Delete button";
    s.selectAllVisible = false;
    // With both buttons hidden, the whole line is the ZEP message filled with found, chosen and
    // size.
    EXPECT_EQ(DC_ListStatus(s), MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETED_ZEP, {L"8", L"5", L"20 KB"}));
    s = {};
    s.recycleObjects = 1;
    // Recycle-bin objects alone are enough to leave the nothing-found text.
    EXPECT_NE(DC_ListStatus(s), Msg(MessageId::MESSAGEHTML_DC_STATUS_NOTHINGFOUND));

    EXPECT_EQ(DC_DeletionStatus(4, 0), MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETED, {L"4"}));
    // Errors are taken off the total, so 4 with 1 error reports 3 deleted and 1 failed.
    EXPECT_EQ(DC_DeletionStatus(4, 1), MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETEDERRORS, {L"3", L"1"}));
}

TEST(DriveCleanerTexts, FilterAndSizeColumn) {
    TDCResult r;
    r.FullPath = L"C:\\Temp\\Sub\\a.tmp";
    r.TypeID = 1;
    struct {
        int32_t group;
        const wchar_t* text;
        bool shown;
    } cases[] = {{0, L"", true},       {1, L"", true},           {5, L"", false},     {0, L"\\SUB\\", true},
                 {1, L"A.TMP", true},  {1, L"B.TMP", false},     {5, L"A.TMP", false}, {0, L"C:\\TEMP\\SUB\\A.TMP", true},
                 {0, L"C:\\TEMP\\SUB\\A.TMPX", false}};
    // Group 0 shows any type, while group 1 matches this TypeID and group 5 does not; the text
    // matches any part of the full path, regardless of case.
    for (const auto& c : cases) EXPECT_EQ(DC_FilterShows(r, c.group, c.text), c.shown) << c.group << " " << ToUtf8(c.text);

    struct {
        uint64_t bytes;
        const wchar_t* text;
    } sizes[] = {{0, L"0"}, {10239, L"10239"}, {10240, L"10 KB"}, {10485759, L"10240 KB"}, {5ull << 30, L"5120 MB"}};
    for (const auto& c : sizes) EXPECT_EQ(DC_SizeColumnText(c.bytes), c.text) << c.bytes;
}
