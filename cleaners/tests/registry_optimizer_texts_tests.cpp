// What the Registry Optimizer page says about its results: status lines, the filter rule, the
// report's lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaners/ui/registry_optimizer_texts.h"
#include "foundation/message_table.h"
#include "foundation/textutil.h"

using namespace pv;

namespace {

// Builds a row that deletes a whole key: the root and key are the deletion target, the category
// goes into ComboBoxIndex (App Paths unless given) and GroupIndex is 3, which the report line
// prints as "Typ=3".
TTreeData_RegCleaner KeyFix(HKEY root, const std::wstring& key, int category = RC_CAT_APPPATHS) {
    TTreeData_RegCleaner d;
    d.DeleteKey = true;
    d.Delete_Root = root;
    d.Delete_Key = key;
    d.ComboBoxIndex = category;
    d.GroupIndex = 3;
    return d;
}

// The rendered path puts spaces around every backslash and hyphen. An HKEY_USERS path becomes
// HKEY_CURRENT_USER only when it starts with the console SID followed by a backslash. So the bare
// SID, a longer SID such as ...10010, or another user's SID keep HKEY_USERS.
TEST(RegistryOptimizerTexts, StatusKeyAndValueTexts) {
    const std::wstring sid = L"S-1-5-21-7-8-9-1001";
    struct Case {
        HKEY root;
        std::wstring key;
        const wchar_t* want;
    } cases[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\A-B", L"HKEY_LOCAL_MACHINE \\ SOFTWARE \\ A - B"},
        // The console user's hive is shown as the current user's.
        {HKEY_USERS, sid + L"\\Software\\X", L"HKEY_CURRENT_USER \\ Software \\ X"},
        // Another user's hive, and a SID that only begins like the console user's, stay as they are.
        {HKEY_USERS, L"S-1-5-21-7-8-9-1002\\Software", L"HKEY_USERS \\ S - 1 - 5 - 21 - 7 - 8 - 9 - 1002 \\ Software"},
        {HKEY_USERS, sid + L"0\\Software", L"HKEY_USERS \\ S - 1 - 5 - 21 - 7 - 8 - 9 - 10010 \\ Software"},
        {HKEY_USERS, sid, L"HKEY_USERS \\ S - 1 - 5 - 21 - 7 - 8 - 9 - 1001"},
    };
    for (const Case& c : cases) EXPECT_EQ(RC_StatusKeyText(c.root, c.key, sid), c.want) << ToUtf8(c.key);
    // With an empty console SID nothing is mapped, even though the key begins with that SID.
    EXPECT_EQ(RC_StatusKeyText(HKEY_USERS, sid + L"\\X", L""), L"HKEY_USERS \\ S - 1 - 5 - 21 - 7 - 8 - 9 - 1001 \\ X");
    // An empty value name stands for the key's unnamed value and is shown as "(default)".
    EXPECT_EQ(RC_StatusValueText(L""), L"(default)");
    EXPECT_EQ(RC_StatusValueText(L"C:\\a-b.exe"), L"C: \\ a - b.exe");
}

TEST(RegistryOptimizerTexts, SelectionAndListStatus) {
    ResetMessages();
    TTreeData_RegCleaner key = KeyFix(HKEY_LOCAL_MACHINE, L"SOFTWARE\\<Evil>");
    // Names from the registry are escaped for the HTML label.
    const std::wstring keyStatus = RC_SelectionStatus(key, L"");
    // Both checks are needed: the escaped form must be present and the raw angle brackets absent,
    // so the registry text cannot inject markup into the HTML label.
    EXPECT_NE(keyStatus.find(L"&lt;Evil&gt;"), std::wstring::npos) << ToUtf8(keyStatus);
    EXPECT_EQ(keyStatus.find(L"<Evil>"), std::wstring::npos);
    TTreeData_RegCleaner value;
    value.DeleteValue = true;
    value.Delete_Root = HKEY_LOCAL_MACHINE;
    value.Delete_Key = L"K";
    // A value row with no Delete_Value set is announced as "(default)". The message takes the
    // value name first and the rendered key path second.
    const std::wstring valueStatus = RC_SelectionStatus(value, L"");
    EXPECT_NE(valueStatus.find(L"(default)"), std::wstring::npos);
    EXPECT_EQ(valueStatus,
              MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_ACTION_SELECTED_DELETE_VALUE_HX15, {L"(default)", L"HKEY_LOCAL_MACHINE \\ K"}));

    // The five state fields are read by position. A false first flag means no search has run yet.
    // Zero found gives the nothing-found text. A true fourth flag appends the ADDER sentence to
    // the found text. A false fifth flag switches to the deleted wording. Each numeric text passes
    // the first count, then the second.
    struct Case {
        TRCListState s;
        std::wstring want;
    } cases[] = {
        {{false, 5, 5, true, true}, Msg(MessageId::MESSAGEHTML_RC_STATUS_CLICKSEARCH)},
        {{true, 0, 0, true, true}, Msg(MessageId::MESSAGEHTML_RC_STATUS_NOTHINGFOUND)},
        {{true, 7, 3, true, true},
         MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_FOUND_HX15, {L"7", L"3"}) + L" " +
             MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_FOUND_ADDER, {L"7", L"3"})},
        {{true, 7, 3, false, true}, MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_FOUND_HX15, {L"7", L"3"})},
        {{true, 7, 3, false, false}, MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETED_ZEP, {L"7", L"3"})},
    };
    for (const Case& c : cases) EXPECT_EQ(RC_ListStatus(c.s), c.want);
    // RC_DeletionStatus takes (deleted, attempted). When they match, only the count is shown.
    // Otherwise the deleted count and the failures are shown, e.g. 3 of 5 gives "3" and "2", and 0
    // of 2 still uses the error text.
    EXPECT_EQ(RC_DeletionStatus(4, 4), MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETED, {L"4"}));
    EXPECT_EQ(RC_DeletionStatus(3, 5), MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETEDERRORS, {L"3", L"2"}));
    EXPECT_EQ(RC_DeletionStatus(0, 2), MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETEDERRORS, {L"0", L"2"}));
}

// The category index 0 shows every category, and any other index must equal the row's
// ComboBoxIndex. The text must occur in FullPath, DisplayName or Key. Since the page passes it
// upper case, the match ignores the case of those fields. A wrong category hides the row even when
// its text matches.
TEST(RegistryOptimizerTexts, FilterTable) {
    TTreeData_RegCleaner d = KeyFix(HKEY_LOCAL_MACHINE, L"x", RC_CAT_FONTS);
    d.FullPath = L"C:\\Fonts\\Gone.ttf";
    d.DisplayName = L"Gone Sans";
    d.Key = L"SOFTWARE\\Fonts";
    struct Case {
        int index;
        const wchar_t* text;  // upper case, as the page passes it
        bool shown;
    } cases[] = {
        {0, L"", true},          {RC_CAT_FONTS, L"", true},   {RC_CAT_COM, L"", false},
        {0, L"GONE.TTF", true},  {0, L"SANS", true},          {0, L"SOFTWARE\\F", true},
        {0, L"MISSING", false},  {RC_CAT_COM, L"SANS", false}, {0, L"GONE SANS AND MORE TEXT", false},
    };
    for (const Case& c : cases) EXPECT_EQ(RC_FilterShows(d, c.index, c.text), c.shown) << c.index << ToUtf8(c.text);
}

TEST(RegistryOptimizerTexts, ReportLines) {
    ResetMessages();
    TTreeData_RegCleaner key = KeyFix(HKEY_LOCAL_MACHINE, L"SOFTWARE\\App Paths\\x.exe");
    key.DisplayName = L"x.exe";
    key.GroupIndex = 3;
    TTreeData_RegCleaner value;
    value.DeleteValue = true;
    value.Delete_Root = HKEY_CURRENT_USER;
    value.Delete_Key = L"Software\\K";
    value.Delete_Value = L"v\"1";
    value.GroupIndex = 9;
    std::wstring t1, t2;
    Get_ItemDescription_and_Icon(key, t1, t2);
    // The entry number is zero-padded to four digits (1 gives "#0001"), and wider numbers print in
    // full ("#12345"). The description and icon text come from Get_ItemDescription_and_Icon, then
    // GroupIndex and the action with a backslash-joined path.
    EXPECT_EQ(RC_ReportLine(1, key),
              L"#0001 " + t1 + L" " + t2 + L" <Typ=3 Delete key HKEY_LOCAL_MACHINE\\SOFTWARE\\App Paths\\x.exe>");
    Get_ItemDescription_and_Icon(value, t1, t2);
    // The value name is put between quotes as it is, so an embedded quote appears unchanged inside
    // them.
    EXPECT_EQ(RC_ReportLine(12345, value),
              L"#12345 " + t1 + L" " + t2 + L" <Typ=9 Delete value \"v\"1\" in HKEY_CURRENT_USER\\Software\\K>");
    // The report is a header with the given timestamp and the entry count, a blank line, then one
    // line per row numbered from 1, each ending in CRLF. An empty list leaves just the header and
    // the blank line.
    const std::wstring report = RC_ReportText(L"01.02.2026 03:04:05", {&key, &value});
    EXPECT_TRUE(StartsWith(report, L"Report created: 01.02.2026 03:04:05\r\nEntries found: 2\r\n\r\n#0001 "));
    EXPECT_NE(report.find(L"\r\n#0002 "), std::wstring::npos);
    EXPECT_TRUE(EndsWithI(report, L">\r\n"));
    EXPECT_EQ(RC_ReportText(L"d", {}), L"Report created: d\r\nEntries found: 0\r\n\r\n");
    EXPECT_EQ(RC_CountedCaption(L"Fonts", 0), L"Fonts (0)");
}

}  // namespace
