// The tree list behind every list of the suite: columns on a header, a hierarchy of nodes with
// check boxes, multi-select, sorting on header click, owner-draw, compare and change callbacks,
// and an optional tool tip per row. Node data belong to the owner; only the visible rows are
// painted.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "ui/window.h"

namespace pv::ui {

struct TTreeNode {
    void* Data = nullptr;  // the owner's record
    bool Checked = false;
    bool Selected = false;
    bool Expanded = true;
    bool Visible = true;
    bool HasCheckBox = true;
    TTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> Children;
    int Level() const;
};

struct TColumn {
    std::wstring Caption;
    int Width = 100;
    bool Visible = true;
};

class TTreeList : public TWinControl {
public:
    TTreeList(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TVirtualDrawTree"; }
    bool HasCaption() const override { return false; }

    // Columns.
    std::vector<TColumn> Columns;
    std::vector<std::wstring> ItemCaptions() const override;
    void SetItemCaption(size_t i, const std::wstring& text) override;
    void SetHeaderFontName(const std::wstring& face) override;
    int DefaultNodeHeight = 20;
    bool CheckBoxes = true;
    bool MultiSelect = true;
    // A box with "+" or "-" before each node that has children; a click on it, a double click
    // on the row and the right and left arrow keys open and close the node.
    bool ShowExpanders = false;
    int SortColumn = -1;
    bool SortAscending = true;
    // A compact list: without header the rows start at the top; without scroll bar the list
    // stays at its first row and shows as many rows as fit.
    void SetShowHeader(bool on);
    void SetScrollBars(bool on);
    bool ShowHeader() const { return showHeader_; }
    bool ScrollBars() const { return scrollBars_; }

    // Nodes.
    TTreeNode* AddChild(TTreeNode* parent, void* data);
    void Clear();
    size_t TotalCount() const { return total_; }
    size_t VisibleRowCount() const { return rows_.size(); }
    TTreeNode* RowNode(size_t row) const { return row < rows_.size() ? rows_[row] : nullptr; }
    const std::vector<std::unique_ptr<TTreeNode>>& RootNodes() const { return roots_; }
    void BeginUpdate() { ++updating_; }
    void EndUpdate();
    void SetChecked(TTreeNode* node, bool on);
    void SelectOnly(TTreeNode* node);
    void ScrollIntoView(TTreeNode* node);
    void SetExpanded(TTreeNode* node, bool open);
    void ExpandAll(bool open);  // every node with children
    size_t CheckedCount(bool visibleOnly = false) const;
    void CheckAll(bool on, bool selectedOnly = false, bool visibleOnly = false);
    // Sorts by the column with the compare callback; a header click toggles as the lists expect.
    void Sort(int column, bool ascending);
    void HeaderClick(int column);
    // Fits the given columns proportionally into the width left by the others (minus 28 px).
    void FitColumns(const std::vector<int>& columns);
    void Refresh();  // re-lays out the rows after nodes changed visibility or order

    // Callbacks.
    std::function<std::wstring(TTreeNode&, int column)> OnGetText;
    std::function<void(HDC, TTreeNode&, int column, const RECT& cell, bool selected)> OnDrawNode;
    std::function<int(TTreeNode&, TTreeNode&, int column)> OnCompareNodes;
    std::function<void(TTreeNode&)> OnChecked;
    std::function<void(TTreeNode*)> OnChange;  // selection changed
    std::function<void(int column)> OnHeaderClicked;
    // A right click on a row, after the row is selected; the point is in screen coordinates.
    std::function<void(TTreeNode&, POINT screen)> OnRightClick;
    // A double click on a row of a list without expanders, after the row is selected.
    std::function<void(TTreeNode&)> OnDoubleClick;
    // The tool tip of a row under the mouse (plain text, lines split by CR LF); empty: none.
    // Set before the list is shown.
    std::function<std::wstring(TTreeNode&)> OnGetHint;
    HWND HintWindow() const { return hint_.get(); }

protected:
    void AfterCreate() override;
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    DWORD Style() const override { return TWinControl::Style() | WS_VSCROLL | WS_TABSTOP; }
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    int HeaderHeight() const { return showHeader_ ? 24 : 0; }
    int RowsPerPage() const;
    void Flatten();
    void UpdateScroll();
    int RowAt(int y) const;
    int ColumnAt(int x) const;
    int ExpanderWidth() const { return ShowExpanders ? 14 : 0; }
    void ClickRow(int row, int x, bool ctrl, bool shift);
    std::wstring CellText(TTreeNode& n, int column);
    // One tool per row place on the page, asking for its text when it shows (the row at that
    // place changes as the list scrolls).
    void UpdateHintTools();
    void HideHint();

    std::vector<std::unique_ptr<TTreeNode>> roots_;
    std::vector<TTreeNode*> rows_;  // visible nodes in display order
    size_t total_ = 0;
    int top_ = 0;                   // first visible row
    int focused_ = -1, anchor_ = -1;
    int updating_ = 0;
    bool showHeader_ = true, scrollBars_ = true;
    std::wstring headerFace_;
    UniqueGdiObject headerFont_;
    UniqueWindow hint_;
    int hintTools_ = 0, hintWidth_ = 0;
    std::wstring hintText_;  // the text last handed to the tool tip
};

// The 9-point font the rows of the suite's program and app lists are drawn in.
HFONT ListRowFont();
// A selected row's look in those lists, drawn under the cell's content: the skin's selection
// colour with lines along the top and bottom, and at the outer edges of the first column (which
// reaches from the list's left edge) and of the last. The caller draws the check box again on it.
void DrawSelectedRowCell(HDC dc, const RECT& cell, int column, bool lastColumn);

}  // namespace pv::ui
