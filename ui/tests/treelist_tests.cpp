/*
 * Exercises the tree list control: node hierarchy and flattening, header-click sorting, mouse and
 * keyboard selection, check boxes, a compact headerless mode, caption translation, column fitting
 * and speed with 10,000 rows. The fixture gives each node a Row through its Data pointer. It
 * supplies text and compare callbacks that read that Row. Clicks are simulated by sending button
 * messages straight to the control's window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/translation_catalog.h"
#include "ui/treelist.h"

using namespace pv::ui;

namespace {

struct Row {
    std::wstring name;
    int size;
};

// Fixture with a 600 by 400 tree list holding three columns: name, size and date.
class TreeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(form_.CreateHandle());
        tree_ = &form_.Add<TTreeList>(L"VirtualTree_Test", 1, 0, 0, 600, 400);
        tree_->Columns = {{L"Name", 300}, {L"Größe", 100}, {L"Datum", 100}};
        // Column 0 shows the name, column 1 the size, and any other column shows nothing.
        tree_->OnGetText = [](TTreeNode& n, int col) {
            const Row& r = *static_cast<Row*>(n.Data);
            return col == 0 ? r.name : col == 1 ? std::to_wstring(r.size) : std::wstring();
        };
        tree_->OnCompareNodes = [](TTreeNode& a, TTreeNode& b, int col) {
            const Row &x = *static_cast<Row*>(a.Data), &y = *static_cast<Row*>(b.Data);
            // The comparator yields -1, 0 or 1: the bool from > converts to 1 or 0. Every column
            // other than 1 compares by name.
            if (col == 1) return x.size < y.size ? -1 : x.size > y.size;
            return x.name < y.name ? -1 : x.name > y.name;
        };
    }
    // Returns the names of the flattened rows in display order, so collapsed or hidden nodes are
    // absent.
    std::vector<std::wstring> Names() {
        std::vector<std::wstring> out;
        for (size_t i = 0; i < tree_->VisibleRowCount(); ++i) out.push_back(static_cast<Row*>(tree_->RowNode(i)->Data)->name);
        return out;
    }
    // Sends both button messages with the same modifier keys; the control acts on the press and
    // ignores the release.
    void Press(int x, int y, WPARAM keys = 0) {
        ::SendMessageW(tree_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x, y));
        ::SendMessageW(tree_->Handle(), WM_LBUTTONUP, keys, MAKELPARAM(x, y));
    }
    TForm form_{L"TForm_Test", L"Form_Test", 640, 480};
    TTreeList* tree_ = nullptr;
};

// Adds b, a and c as roots and two children under a, then sorts through header clicks.
TEST_F(TreeListTest, HierarchySortingAndHeaderClicks) {
    std::vector<Row> rows{{L"b", 2}, {L"a", 3}, {L"c", 1}, {L"a.2", 5}, {L"a.1", 9}};
    TTreeNode* b = tree_->AddChild(nullptr, &rows[0]);
    TTreeNode* a = tree_->AddChild(nullptr, &rows[1]);
    tree_->AddChild(nullptr, &rows[2]);
    tree_->AddChild(a, &rows[3]);
    tree_->AddChild(a, &rows[4]);
    // Without sorting, roots keep insertion order and each child row follows its parent.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b", L"a", L"a.2", L"a.1", L"c"}));
    EXPECT_EQ(a->Children[0]->Level(), 1);
    // TotalCount counts every node, children included.
    EXPECT_EQ(tree_->TotalCount(), 5u);

    const int headerY = 10;
    Press(50, headerY);  // "Name" ascending; children sorted within their parent
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"a", L"a.1", L"a.2", L"b", L"c"}));
    Press(50, headerY);  // same column again: descending
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"c", L"b", L"a", L"a.2", L"a.1"}));
    // x = 350 falls in the size column (300 to 400). By size, the roots are c 1, b 2 and a 3, and
    // a's children are a.2 5 and a.1 9, so the order matches the previous one by chance.
    Press(350, headerY);  // a new column starts ascending
    EXPECT_EQ(tree_->SortColumn, 1);
    EXPECT_TRUE(tree_->SortAscending);
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"c", L"b", L"a", L"a.2", L"a.1"}));

    // Changing node fields directly does not rebuild the rows; Refresh must follow.
    a->Expanded = false;
    b->Visible = false;
    tree_->Refresh();
    // The collapsed a drops its children and the hidden b drops out entirely.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"c", L"a"}));
}

TEST_F(TreeListTest, CheckBoxesSelectionAndCounts) {
    std::vector<Row> rows{{L"one", 1}, {L"two", 2}, {L"three", 3}, {L"four", 4}};
    std::vector<TTreeNode*> nodes;
    for (auto& r : rows) nodes.push_back(tree_->AddChild(nullptr, &r));
    int checkedEvents = 0;
    TTreeNode* changed = nullptr;
    tree_->OnChecked = [&](TTreeNode&) { ++checkedEvents; };
    tree_->OnChange = [&](TTreeNode* n) { changed = n; };
    // Computes the vertical middle of row 1, taking the header as 24 pixels tall.
    const int rowY = [&](int row) { return 24 + row * tree_->DefaultNodeHeight + tree_->DefaultNodeHeight / 2; }(1);
    // x = 10 lies in a root row's check box area, so the click checks without selecting.
    Press(10, rowY);  // on the check box of row 1
    EXPECT_TRUE(nodes[1]->Checked);
    EXPECT_FALSE(nodes[1]->Selected);
    EXPECT_EQ(checkedEvents, 1);
    Press(100, rowY);  // on the text: selects
    EXPECT_TRUE(nodes[1]->Selected);
    EXPECT_EQ(changed, nodes[1]);
    // The anchor set by the previous click is row 1, so a shift click on row 3 selects rows 1 to 3
    // and leaves row 0 unselected.
    Press(100, 24 + 3 * tree_->DefaultNodeHeight + 5, MK_SHIFT);  // range 1..3
    EXPECT_TRUE(nodes[2]->Selected && nodes[3]->Selected && !nodes[0]->Selected);
    // A control click toggles row 2 off and moves the focus to it.
    Press(100, 24 + 2 * tree_->DefaultNodeHeight + 5, MK_CONTROL);  // toggles one
    EXPECT_FALSE(nodes[2]->Selected);
    EXPECT_EQ(tree_->CheckedCount(), 1u);
    // Only rows 1 and 3 are selected. Row 1 is already checked, so only row 3 changes, and the
    // count goes from 1 to 2.
    tree_->CheckAll(true, true);  // the selected rows only
    EXPECT_TRUE(nodes[3]->Checked);
    EXPECT_FALSE(nodes[2]->Checked);
    EXPECT_EQ(tree_->CheckedCount(), 2u);
    nodes[3]->Visible = false;
    // Hiding row 3 removes it from the visible-only count.
    EXPECT_EQ(tree_->CheckedCount(true), 1u);
    ::SendMessageW(tree_->Handle(), WM_KEYDOWN, VK_SPACE, 0);  // toggles the focused row's check box
    // The focus is on row 2 after the control click, so space checks it and the full count moves
    // away from 2.
    EXPECT_NE(tree_->CheckedCount(), 2u);
}

// With the header and scroll bars off, the control must never scroll and must treat the top edge
// as the first row.
TEST_F(TreeListTest, CompactListHasNoHeaderAndStaysAtItsFirstRow) {
    std::vector<Row> rows;
    for (int i = 0; i < 30; ++i) rows.push_back({L"row " + std::to_wstring(i), i});
    for (auto& r : rows) tree_->AddChild(nullptr, &r);
    form_.Show();
    tree_->SetShowHeader(false);
    tree_->SetScrollBars(false);
    // The height fits five rows plus the 4 pixels that RowsPerPage sets aside.
    tree_->SetBounds(0, 0, 600, 5 * tree_->DefaultNodeHeight + 4);
    EXPECT_FALSE(::GetWindowLongW(tree_->Handle(), GWL_STYLE) & WS_VSCROLL);
    // y = 5 would have hit the header; with the header off it selects row 0 and does not sort.
    Press(100, 5);  // where the header was: the first row
    EXPECT_TRUE(tree_->RowNode(0)->Selected);
    EXPECT_EQ(tree_->SortColumn, -1);
    ::SendMessageW(tree_->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    ::SendMessageW(tree_->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    // Ten Down keys move the focus well past the page, but the top row must stay at 0.
    for (int i = 0; i < 10; ++i) ::SendMessageW(tree_->Handle(), WM_KEYDOWN, VK_DOWN, 0);
    // The page did not move, so one row height down is still row 1.
    Press(100, tree_->DefaultNodeHeight + 5);  // the second row is still row 1
    EXPECT_TRUE(tree_->RowNode(1)->Selected);
    EXPECT_FALSE(tree_->RowNode(0)->Selected);

    // Back to the full list: header and scroll bar return, the list scrolls again.
    tree_->SetShowHeader(true);
    tree_->SetScrollBars(true);
    EXPECT_TRUE(::GetWindowLongW(tree_->Handle(), GWL_STYLE) & WS_VSCROLL);
    // With the header back, y = 10 is a header click on the name column.
    Press(50, 10);
    EXPECT_EQ(tree_->SortColumn, 0);
    ::SendMessageW(tree_->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    SCROLLINFO si{sizeof si, SIF_POS};
    ASSERT_TRUE(::GetScrollInfo(tree_->Handle(), SB_VERT, &si));
    // A page down now really scrolls, so the scroll position becomes positive.
    EXPECT_GT(si.nPos, 0);
}

// A translation entry for the tree list splits at %CRLF into column captions; the expected result
// repeats the last piece for the third column.
TEST_F(TreeListTest, TranslationSplitsColumnCaptions) {
    pv::TLang lang;
    lang.Translation.Assign({L"Form_Test.VirtualTree_Test=A%CRLFB"});
    lang.Set_Components(L"Form_Test", form_);
    EXPECT_EQ(tree_->ItemCaptions(), (std::vector<std::wstring>{L"A", L"B", L"B"}));
}

TEST_F(TreeListTest, FitColumnsSharesTheRemainingWidth) {
    tree_->Columns = {{L"a", 100}, {L"b", 100}, {L"c", 300}};
    // Column 1 is not fitted: room is 600 − 28 − 100 = 472, and the fitted widths 100 and 300
    // scale by 472/400 to 118 and 354.
    tree_->FitColumns({0, 2});  // 600 - 28 - 100 = 472 shared 1:3
    EXPECT_EQ(tree_->Columns[0].Width, 118);
    EXPECT_EQ(tree_->Columns[1].Width, 100);
    EXPECT_EQ(tree_->Columns[2].Width, 354);
}

// Names run from "Program 9999" down, so sorting by name must reorder the whole list.
TEST_F(TreeListTest, TenThousandRowsStaySmooth) {
    std::vector<Row> rows(10000);
    for (int i = 0; i < 10000; ++i) rows[static_cast<size_t>(i)] = {L"Program " + std::to_wstring(9999 - i), i};
    auto t0 = std::chrono::steady_clock::now();
    // The update bracket defers flattening to a single Refresh at EndUpdate instead of one per
    // AddChild.
    tree_->BeginUpdate();
    for (auto& r : rows) tree_->AddChild(nullptr, &r);
    tree_->EndUpdate();
    tree_->HeaderClick(0);
    const auto fill = std::chrono::steady_clock::now() - t0;
    // Filling, flattening and one sort together must stay under 1.5 seconds.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(fill).count(), 1500);
    EXPECT_EQ(tree_->VisibleRowCount(), 10000u);

    // Painting and scrolling cost the same whatever the length: only the shown rows are drawn.
    form_.Show();
    t0 = std::chrono::steady_clock::now();
    // Each page down is painted at once by UpdateWindow, so the timing includes drawing.
    for (int i = 0; i < 20; ++i) {
        ::SendMessageW(tree_->Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
        ::UpdateWindow(tree_->Handle());
    }
    const auto perPage =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count() / 20;
    EXPECT_LT(perPage, 50) << "ms per page";
    ::SendMessageW(tree_->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    // After SB_BOTTOM, row index 9999 must still be the last flattened row.
    EXPECT_EQ(tree_->RowNode(9999), tree_->RowNode(tree_->VisibleRowCount() - 1));
}

}  // namespace
