// The cleaner summary panel: what its rows say, where their parts go, when the scroll bar comes,
// and where a click on a row goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/cleaner_summary.h"
#include "ui/controls.h"
#include "ui/stdcontrols.h"

using namespace pv::ui;

namespace {

TEST(CleanerSummary, CountTextTable) {
    struct Case {
        int checked, total;
        const wchar_t* want;
    } cases[] = {
        {12, 12, L"12 Objekte"}, {5, 12, L"5/12 Objekte"}, {0, 12, L"0/12 Objekte"},
        {0, 0, L"0 Objekte"},    {13, 12, L"12 Objekte"},  {1, 1, L"1 Objekte"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryCountText(c.checked, c.total, L"Objekte"), c.want) << c.checked << "/" << c.total;
}

TEST(CleanerSummary, RowHtmlDropsBoldAndSetsTheGreyColourAndSize) {
    struct Case {
        const wchar_t* in;
        const wchar_t* want;
    } cases[] = {
        {L"<b><FONT color=\"%col%\">Fonts</FONT></b><br>Missing files",
         L"<FONT color=\"#404040\" size=\"12\">Fonts</FONT><br>Missing files"},
        // Case does not matter, and every occurrence is replaced.
        {L"<B>a</B><font color=\"%COL%\">x</font><font color=\"%col%\">y</font>",
         L"a<font color=\"#404040\" size=\"12\">x</font><font color=\"#404040\" size=\"12\">y</font>"},
        // "%col%" without its closing quote is left alone; other tags stay.
        {L"<i>%col%</i>", L"<i>%col%</i>"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(SummaryRowHtml(c.in), c.want);
}

TEST(CleanerSummary, RowLayoutTable) {
    struct Case {
        int index, y, width, scroll;
        int64_t size;
        bool arrow;
        bool banded;
        RECT count;
        bool hasSize;
        RECT size_;
        RECT arrowRect;
        RECT text;
    } cases[] = {
        // First row plain, no size: count centred in the row (top + 12).
        {0, 4, 600, 0, 0, true, false, {408, 16, 568, 36}, false, {}, {576, 16, 592, 32}, {48, 5, 584, 43}},
        // Second row banded; with a size the count moves up (top + 3) and the size sits below it.
        {1, 44, 600, 0, 2048, true, true, {408, 47, 568, 67}, true, {408, 64, 568, 84}, {576, 56, 592, 72},
         {48, 45, 584, 83}},
        // With the scroll bar everything right-anchored moves 20 pixels left, the text narrows.
        {2, 84, 600, 20, 0, false, false, {388, 96, 548, 116}, false, {}, {}, {48, 85, 564, 123}},
        {3, 124, 600, 20, 1, true, true, {388, 127, 548, 147}, true, {388, 144, 548, 164}, {556, 136, 572, 152},
         {48, 125, 564, 163}},
    };
    for (const Case& c : cases) {
        TSummaryRow row;
        row.Y = c.y;
        row.Size = c.size;
        row.ShowArrow = c.arrow;
        const TSummaryRowLayout l = LayoutSummaryRow(c.index, row, c.width, c.scroll);
        SCOPED_TRACE(c.index);
        EXPECT_EQ(l.Banded, c.banded);
        EXPECT_TRUE(::EqualRect(&l.Count, &c.count)) << l.Count.left << "," << l.Count.top;
        EXPECT_EQ(l.HasSize, c.hasSize);
        if (c.hasSize) EXPECT_TRUE(::EqualRect(&l.Size, &c.size_)) << l.Size.left << "," << l.Size.top;
        EXPECT_EQ(l.HasArrow, c.arrow);
        if (c.arrow) EXPECT_TRUE(::EqualRect(&l.Arrow, &c.arrowRect)) << l.Arrow.left << "," << l.Arrow.top;
        EXPECT_TRUE(::EqualRect(&l.Text, &c.text)) << l.Text.right << "," << l.Text.bottom;
        // The band spans from x 4 to 4 pixels short of the (narrowed) width, the icon 32 x 32 at 8.
        EXPECT_EQ(l.Band.left, 4);
        EXPECT_EQ(l.Band.right, c.width - c.scroll - 4);
        EXPECT_EQ(l.Icon.left, 8);
        EXPECT_EQ(l.Icon.top, c.y + 4);
        EXPECT_EQ(l.Icon.right - l.Icon.left, 32);
    }
}

TEST(CleanerSummary, ScrollBarAndNothingFoundPosition) {
    // Rows ending exactly at the panel's height overflow.
    EXPECT_FALSE(SummaryNeedsScrollBar(399, 400));
    EXPECT_TRUE(SummaryNeedsScrollBar(400, 400));
    EXPECT_TRUE(SummaryNeedsScrollBar(444, 400));
    struct Case {
        int w, h, scroll;
        SIZE line;
        POINT want;
    } cases[] = {
        {600, 400, 0, {300, 32}, {164, 184}},
        {600, 400, 20, {300, 32}, {174, 184}},
        {601, 401, 0, {300, 32}, {164, 184}},  // halves rounded towards zero
        {100, 20, 0, {300, 32}, {-86, -6}},     // wider than the panel: negative, towards zero
    };
    for (const Case& c : cases) {
        const POINT p = SummaryNothingFoundPosition(c.w, c.h, c.scroll, c.line);
        EXPECT_EQ(p.x, c.want.x) << c.w;
        EXPECT_EQ(p.y, c.want.y) << c.h;
    }
}

TEST(CleanerSummary, ClicksGoToTheNamedNavigationButtonOrThePage) {
    TForm form(L"TForm_Test", L"Form_Test", 600, 400);
    auto& navi = form.Add<TPanel>(L"AdvSmoothPanel_Navi", 0, 0, 0, 100, 400);
    std::vector<std::wstring> clicked;
    for (const wchar_t* name : {L"BrioUnicodeSTButton_Navi1", L"BrioUnicodeSTButton_Navi2"}) {
        auto& b = navi.Add<TBrioUnicodeSTButton>(name, 0, 0, 0, name);
        b.OnClick = [&clicked, n = std::wstring(name)](TWinControl&) { clicked.push_back(n); };
    }
    // A control of another kind with a matching name is not a navigation button.
    auto& other = navi.Add<TBrioButton>(L"BrioButton_Other", 0, 0, 0, L"x");
    other.OnClick = [&clicked](TWinControl&) { clicked.push_back(L"other"); };
    auto& summary = form.Add<TCleanerZusammenfassung>(L"Zusammenfassung", 100, 0, 500, 400);
    std::vector<std::wstring> pageClicks;
    summary.OnClickCallThisLabel = [&pageClicks](const std::wstring& k) { pageClicks.push_back(k); };

    summary.ClickEvent_Zusammenfassung_Details(L"");  // nothing
    summary.ClickEvent_Zusammenfassung_Details(L"BrioUnicodeSTButton_Navi99");  // names no button
    summary.ClickEvent_Zusammenfassung_Details(L"BrioButton_Other");
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(pageClicks.empty());
    summary.ClickEvent_Zusammenfassung_Details(L"BrioUnicodeSTButton_Navi2");
    summary.ClickEvent_Zusammenfassung_Details(L"*7");
    EXPECT_TRUE(clicked.empty());  // not wired yet: no navigation panel
    summary.NaviLeiste = &navi;
    summary.ClickEvent_Zusammenfassung_Details(L"BrioUnicodeSTButton_Navi2");
    summary.ClickEvent_Zusammenfassung_Details(L"brioUnicodeSTButton_Navi1");
    EXPECT_EQ(clicked, (std::vector<std::wstring>{L"BrioUnicodeSTButton_Navi2", L"BrioUnicodeSTButton_Navi1"}));
    EXPECT_EQ(pageClicks, (std::vector<std::wstring>{L"*7"}));
}

TEST(CleanerSummary, RowsAlternateAndAMouseClickOnTheCountOpensTheRow) {
    TForm form(L"TForm_Test", L"Form_Test", 600, 200);
    auto& navi = form.Add<TPanel>(L"AdvSmoothPanel_Navi", 0, 0, 0, 10, 10);
    std::vector<std::wstring> clicked;
    for (const wchar_t* name : {L"BrioUnicodeSTButton_Navi1", L"BrioUnicodeSTButton_Navi2", L"BrioUnicodeSTButton_Navi3",
                                L"BrioUnicodeSTButton_Navi4", L"BrioUnicodeSTButton_Navi5"}) {
        auto& b = navi.Add<TBrioUnicodeSTButton>(name, 0, 0, 0, name);
        b.OnClick = [&clicked, n = std::wstring(name)](TWinControl&) { clicked.push_back(n); };
    }
    auto& summary = form.Add<TCleanerZusammenfassung>(L"Zusammenfassung", 0, 0, 600, 200);
    summary.NaviLeiste = &navi;
    summary.str_Objects = L"objects";
    ASSERT_TRUE(form.CreateHandle());
    summary.Update_Begin();
    for (int i = 0; i < 4; ++i)
        summary.AddTo_Zusammenfassung(4 + 40 * i, 181, true, L"BrioUnicodeSTButton_Navi" + std::to_wstring(i + 1),
                                      0, i, 3, L"<b>Row " + std::to_wstring(i) + L"</b>");
    summary.Update_End();
    // Four rows end at y 164 < 200: no scroll bar; a fifth reaches 204 and brings it.
    EXPECT_EQ(summary.SCROLLBAR_WIDTH, 0);
    EXPECT_EQ(summary.Zusammenfassung_AddCount, 4);
    summary.AddTo_Zusammenfassung(164, 181, true, L"BrioUnicodeSTButton_Navi5", 0, 1, 1, L"Row 4");
    summary.Update_End();
    EXPECT_EQ(summary.SCROLLBAR_WIDTH, kSummaryScrollBarWidth);
    // A click in the middle of the second row's count label opens the second category; a click
    // on its icon does nothing.
    RECT client;
    ::GetClientRect(summary.Handle(), &client);
    const int panelW = client.right + ::GetSystemMetrics(SM_CXVSCROLL);
    const TSummaryRowLayout l = LayoutSummaryRow(1, summary.Rows()[1], panelW, summary.SCROLLBAR_WIDTH);
    const LPARAM onCount = MAKELPARAM((l.Count.left + l.Count.right) / 2, (l.Count.top + l.Count.bottom) / 2);
    const LPARAM onIcon = MAKELPARAM(l.Icon.left + 4, l.Icon.top + 4);
    ::SendMessageW(summary.Handle(), WM_LBUTTONUP, 0, onIcon);
    EXPECT_TRUE(clicked.empty());
    ::SendMessageW(summary.Handle(), WM_LBUTTONUP, 0, onCount);
    EXPECT_EQ(clicked, (std::vector<std::wstring>{L"BrioUnicodeSTButton_Navi2"}));
    // A clear starts the count again.
    summary.Update_Begin();
    EXPECT_EQ(summary.Zusammenfassung_AddCount, 0);
    EXPECT_TRUE(summary.Rows().empty());
}

}  // namespace
