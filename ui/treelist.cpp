/*
 * Implements a virtual tree list. Nodes are owned as a tree of unique pointers; Flatten copies the
 * visible nodes of expanded branches, in order, into rows_, and scrolling and painting index rows_
 * from top_. Changing the structure, expansion, visibility or order means rebuilding rows_ through
 * Refresh, deferred while updating_ is nonzero. Text, ordering, drawing, hints and clicks go
 * through the caller's callbacks, while selection, focus (focused_) and the shift-range anchor
 * (anchor_) are row indexes into rows_.
 */
#include "ui/treelist.h"

#include <commctrl.h>

#include <algorithm>

#include "ui/theme.h"

namespace pv::ui {

// Counts ancestors by walking Parent links, so a root is level 0 and each level indents 16 pixels.
int TTreeNode::Level() const {
    int level = 0;
    for (const TTreeNode* p = Parent; p; p = p->Parent) ++level;
    return level;
}

TTreeList::TTreeList(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::TreeList, tag, x, y, w, h) {}

std::vector<std::wstring> TTreeList::ItemCaptions() const {
    std::vector<std::wstring> out;
    for (const auto& c : Columns) out.push_back(c.Caption);
    return out;
}

// An index past the columns is ignored, though the control still repaints.
void TTreeList::SetItemCaption(size_t i, const std::wstring& text) {
    if (i < Columns.size()) Columns[i].Caption = text;
    Invalidate();
}

// Copies the control font's LOGFONT and swaps only the face. The copy stops at LF_FACESIZE − 1
// characters; the zeroed struct keeps the terminator. The new font replaces any earlier header
// font.
void TTreeList::SetHeaderFontName(const std::wstring& face) {
    headerFace_ = face;
    LOGFONTW lf{};
    ::GetObjectW(Font(), sizeof lf, &lf);
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    headerFont_.reset(::CreateFontIndirectW(&lf));
    Invalidate();
}

// Once a window exists, aligns the scroll bar and the tooltip bands with the current size.
void TTreeList::AfterCreate() {
    UpdateScroll();
    UpdateHintTools();
}

// Tooltips exist only when OnGetHint is set. Tool ids are row slots on the page, not row indexes;
// WM_NOTIFY adds top_ to find the row, so scrolling needs no new tools.
void TTreeList::UpdateHintTools() {
    if (!OnGetHint || !Handle()) return;
    if (!hint_) {
        hint_.reset(::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0,
                                      0, 0, 0, Handle(), nullptr, ::GetModuleHandleW(nullptr), nullptr));
        if (!hint_) return;
        ::SendMessageW(hint_.get(), TTM_SETMAXTIPWIDTH, 0, 420);
        ::SendMessageW(hint_.get(), TTM_SETDELAYTIME, TTDT_AUTOPOP, 15000);
    }
    // One slot more than the full rows covers a partly visible last row; tools are rebuilt only
    // when that count or the width changes.
    const int tools = RowsPerPage() + 1, width = Width();
    if (tools == hintTools_ && width == hintWidth_) return;
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.hwnd = Handle();
    // Removes the old ids before adding new ones, since ids 0 to tools − 1 are reused.
    for (int i = 0; i < hintTools_; ++i) {
        ti.uId = static_cast<UINT_PTR>(i);
        ::SendMessageW(hint_.get(), TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    for (int i = 0; i < tools; ++i) {
        ti.uFlags = TTF_SUBCLASS;
        ti.uId = static_cast<UINT_PTR>(i);
        ti.rect = RECT{0, HeaderHeight() + i * DefaultNodeHeight, width, HeaderHeight() + (i + 1) * DefaultNodeHeight};
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(hint_.get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    hintTools_ = tools;
    hintWidth_ = width;
}

void TTreeList::HideHint() {
    if (hint_) ::SendMessageW(hint_.get(), TTM_POP, 0, 0);
}

// The node takes the CheckBoxes setting at the moment it is added. The returned pointer stays
// valid until Clear destroys the tree. total_ counts every node, shown or not.
TTreeNode* TTreeList::AddChild(TTreeNode* parent, void* data) {
    auto node = std::make_unique<TTreeNode>();
    node->Data = data;
    node->Parent = parent;
    node->HasCheckBox = CheckBoxes;
    TTreeNode* raw = node.get();
    (parent ? parent->Children : roots_).push_back(std::move(node));
    ++total_;
    // Without an update bracket, each add reflattens the whole list, so large fills belong between
    // BeginUpdate and EndUpdate.
    if (!updating_) Refresh();
    return raw;
}

// Destroys every node, so pointers from AddChild dangle afterwards; OnChange(nullptr) reports that
// nothing is selected.
void TTreeList::Clear() {
    roots_.clear();
    rows_.clear();
    total_ = 0;
    top_ = 0;
    focused_ = anchor_ = -1;
    UpdateScroll();
    Invalidate();
    if (OnChange) OnChange(nullptr);
}

// Update brackets nest; only the call that ends the outermost one refreshes, and a call with no
// open bracket does nothing.
void TTreeList::EndUpdate() {
    if (updating_ > 0 && --updating_ == 0) Refresh();
}

// Preorder walk with an explicit stack of sibling lists and next indexes, so deep trees cannot
// overflow the call stack. A hidden node drops its whole subtree, and a collapsed node drops its
// children.
void TTreeList::Flatten() {
    rows_.clear();
    rows_.reserve(total_);
    std::vector<std::pair<const std::vector<std::unique_ptr<TTreeNode>>*, size_t>> stack{{&roots_, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->size()) {
            stack.pop_back();
            continue;
        }
        // The index advances before emplace_back, which may reallocate the stack and invalidate
        // the list and index references.
        TTreeNode* n = (*list)[index++].get();
        if (!n->Visible) continue;
        rows_.push_back(n);
        if (n->Expanded && !n->Children.empty()) stack.emplace_back(&n->Children, 0);
    }
}

// The focus is kept by node pointer across the rebuild and looked up again, so sorting or
// expanding moves it with its node; if that node no longer shows, no row has focus. anchor_ is not
// remapped.
void TTreeList::Refresh() {
    TTreeNode* focusedNode = RowNode(static_cast<size_t>(focused_));
    Flatten();
    focused_ = -1;
    if (focusedNode)
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] == focusedNode) focused_ = static_cast<int>(i);
    UpdateScroll();
    Invalidate();
}

// Subtracts the header and 4 pixels, then keeps at least one row: with no header and a height of 5
// × DefaultNodeHeight + 4, this gives 5.
int TTreeList::RowsPerPage() const {
    const int h = Height() - HeaderHeight() - 4;
    return std::max(1, h / DefaultNodeHeight);
}

void TTreeList::SetShowHeader(bool on) {
    showHeader_ = on;
    UpdateScroll();
    Invalidate();
}

void TTreeList::SetScrollBars(bool on) {
    scrollBars_ = on;
    UpdateScroll();
    Invalidate();
}

void TTreeList::UpdateScroll() {
    // Without scroll bars the maximum top is 0, which pins the list to its first row. Example: 30
    // rows and 5 per page give top rows 0 to 25.
    const int maxTop = scrollBars_ ? std::max(0, static_cast<int>(rows_.size()) - RowsPerPage()) : 0;
    top_ = std::clamp(top_, 0, maxTop);
    if (!Handle()) return;
    if (!scrollBars_) {
        ::ShowScrollBar(Handle(), SB_VERT, FALSE);
        return;
    }
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, static_cast<int>(rows_.size()) - 1),
                  static_cast<UINT>(RowsPerPage()), top_, 0};
    ::SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

// No event fires for a null node or an unchanged state.
void TTreeList::SetChecked(TTreeNode* node, bool on) {
    if (!node || node->Checked == on) return;
    node->Checked = on;
    if (OnChecked) OnChecked(*node);
    Invalidate();
}

// Clears every other row's selection. If the node is not among the shown rows, the focus and
// anchor become -1.
void TTreeList::SelectOnly(TTreeNode* node) {
    for (TTreeNode* n : rows_) n->Selected = n == node;
    focused_ = anchor_ = -1;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i] == node) focused_ = anchor_ = static_cast<int>(i);
    Invalidate();
    if (OnChange) OnChange(node);
}

// Scrolls as little as needed. Example: top 0, 5 rows per page, row 7 gives top 3. A node that
// does not show leaves the scroll position alone.
void TTreeList::ScrollIntoView(TTreeNode* node) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] != node) continue;
        const int row = static_cast<int>(i);
        if (row < top_) top_ = row;
        else if (row >= top_ + RowsPerPage()) top_ = row - RowsPerPage() + 1;
        UpdateScroll();
        Invalidate();
        return;
    }
}

// Counts over the whole tree, collapsed branches included; visibleOnly also skips a hidden node's
// descendants.
size_t TTreeList::CheckedCount(bool visibleOnly) const {
    size_t count = 0;
    std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> walk = [&](const auto& list) {
        for (const auto& n : list) {
            if (visibleOnly && !n->Visible) continue;
            count += n->Checked;
            walk(n->Children);
        }
    };
    walk(roots_);
    return count;
}

// Goes through SetChecked, so OnChecked fires once for each node that actually changes. Collapsed
// children are included when selected.
void TTreeList::CheckAll(bool on, bool selectedOnly, bool visibleOnly) {
    std::function<void(std::vector<std::unique_ptr<TTreeNode>>&)> walk = [&](auto& list) {
        for (auto& n : list) {
            if (visibleOnly && !n->Visible) continue;
            if (!selectedOnly || n->Selected) SetChecked(n.get(), on);
            walk(n->Children);
        }
    };
    walk(roots_);
}

// The column and direction are recorded even when nothing can be sorted. Each sibling list is
// sorted on its own, so children stay under their parent, and stable_sort keeps equal nodes in
// their current order.
void TTreeList::Sort(int column, bool ascending) {
    SortColumn = column;
    SortAscending = ascending;
    if (!OnCompareNodes || column < 0) return;
    std::function<void(std::vector<std::unique_ptr<TTreeNode>>&)> sortLevel = [&](auto& list) {
        std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
            const int c = OnCompareNodes(*a, *b, column);
            return ascending ? c < 0 : c > 0;
        });
        for (auto& n : list) sortLevel(n->Children);
    };
    sortLevel(roots_);
    Refresh();
}

// A click on the ascending sort column makes it descending; any other click sorts ascending. The
// first selected row in the new order is then scrolled into view.
void TTreeList::HeaderClick(int column) {
    Sort(column, !(SortColumn == column && SortAscending));
    for (TTreeNode* n : rows_)
        if (n->Selected) {
            ScrollIntoView(n);
            break;
        }
    if (OnHeaderClicked) OnHeaderClicked(column);
}

// Fitted columns share what the visible others and a 28-pixel margin leave, in proportion to their
// current widths. Integer division truncates, and the call does nothing when there is no room
// left.
void TTreeList::FitColumns(const std::vector<int>& columns) {
    int others = 0, fitted = 0;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!Columns[i].Visible) continue;
        const bool inList = std::find(columns.begin(), columns.end(), static_cast<int>(i)) != columns.end();
        (inList ? fitted : others) += Columns[i].Width;
    }
    const int room = Width() - 28 - others;
    if (room <= 0 || fitted <= 0) return;
    for (int c : columns)
        if (c >= 0 && static_cast<size_t>(c) < Columns.size())
            Columns[static_cast<size_t>(c)].Width = Columns[static_cast<size_t>(c)].Width * room / fitted;
    Invalidate();
}

std::wstring TTreeList::CellText(TTreeNode& n, int column) { return OnGetText ? OnGetText(n, column) : std::wstring(); }

// Returns -1 above the first row and below the last row.
int TTreeList::RowAt(int y) const {
    if (y < HeaderHeight()) return -1;
    const int row = top_ + (y - HeaderHeight()) / DefaultNodeHeight;
    return row < static_cast<int>(rows_.size()) ? row : -1;
}

// Hidden columns take no width; x past the last visible column gives -1.
int TTreeList::ColumnAt(int x) const {
    int left = 0;
    for (size_t i = 0; i < Columns.size(); ++i) {
        if (!Columns[i].Visible) continue;
        if (x >= left && x < left + Columns[i].Width) return static_cast<int>(i);
        left += Columns[i].Width;
    }
    return -1;
}

void TTreeList::SetExpanded(TTreeNode* node, bool open) {
    if (!node || node->Expanded == open) return;
    node->Expanded = open;
    if (!updating_) Refresh();
}

// Only nodes with children change state; the walk uses an explicit list stack instead of
// recursion.
void TTreeList::ExpandAll(bool open) {
    std::vector<std::vector<std::unique_ptr<TTreeNode>>*> lists{&roots_};
    while (!lists.empty()) {
        auto* list = lists.back();
        lists.pop_back();
        for (auto& n : *list)
            if (!n->Children.empty()) {
                n->Expanded = open;
                lists.push_back(&n->Children);
            }
    }
    if (!updating_) Refresh();
}

// Hit zones follow Paint's layout: 16 pixels per level, then the expander glyph, then the check
// box. Example: a level 1 node without expanders has its check box at x 18 to 35. Expander and
// check box clicks return before selection or focus change.
void TTreeList::ClickRow(int row, int x, bool ctrl, bool shift) {
    TTreeNode* n = rows_[static_cast<size_t>(row)];
    int indent = n->Level() * 16;
    if (ShowExpanders) {
        if (!n->Children.empty() && x >= indent + 2 && x < indent + 16) {
            SetExpanded(n, !n->Expanded);
            return;
        }
        indent += ExpanderWidth();
    }
    if (n->HasCheckBox && CheckBoxes && x >= indent + 2 && x < indent + 20) {
        SetChecked(n, !n->Checked);
        return;
    }
    // A shift click selects the range from the anchor and keeps the anchor, so repeated shift
    // clicks extend from the same row.
    if (MultiSelect && shift && anchor_ >= 0) {
        const int a = std::min(anchor_, row), b = std::max(anchor_, row);
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) rows_[static_cast<size_t>(i)]->Selected = i >= a && i <= b;
    } else if (MultiSelect && ctrl) {
        n->Selected = !n->Selected;
        anchor_ = row;
    } else {
        for (TTreeNode* r : rows_) r->Selected = r == n;
        anchor_ = row;
    }
    focused_ = row;
    Invalidate();
    if (OnChange) OnChange(n);
}

LRESULT TTreeList::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            UpdateScroll();
            UpdateHintTools();
            Invalidate();
            break;
        case WM_NOTIFY: {
            // The tool tip asks for the text of the row at its place.
            auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
            if (!hint_ || info->hdr.hwndFrom != hint_.get() || info->hdr.code != TTN_GETDISPINFOW) break;
            // idFrom is the slot index given in UpdateHintTools, so the visible top row is added
            // to it.
            const size_t row = static_cast<size_t>(top_) + info->hdr.idFrom;
            hintText_ = row < rows_.size() && OnGetHint ? OnGetHint(*rows_[row]) : std::wstring();
            // The text must outlive this handler, so it is held in a member and not in a local
            // string.
            info->lpszText = hintText_.data();
            info->szText[0] = L'\0';
            info->hinst = nullptr;
            return 0;
        }
        case WM_VSCROLL: {
            SCROLLINFO si{sizeof si, SIF_ALL};
            ::GetScrollInfo(Handle(), SB_VERT, &si);
            int pos = top_;
            // Each case only computes a target; UpdateScroll clamps it, so SB_BOTTOM's row count
            // ends on the last full page.
            switch (LOWORD(wp)) {
                case SB_LINEUP: pos -= 1; break;
                case SB_LINEDOWN: pos += 1; break;
                case SB_PAGEUP: pos -= RowsPerPage(); break;
                case SB_PAGEDOWN: pos += RowsPerPage(); break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: pos = si.nTrackPos; break;
                case SB_TOP: pos = 0; break;
                case SB_BOTTOM: pos = static_cast<int>(rows_.size()); break;
            }
            top_ = pos;
            UpdateScroll();
            HideHint();
            Invalidate();
            return 0;
        }
        case WM_MOUSEWHEEL:
            // Three rows per wheel notch; integer division drops deltas below one notch. A
            // negative delta scrolls down.
            top_ -= GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * 3;
            UpdateScroll();
            HideHint();
            Invalidate();
            return 0;
        case WM_LBUTTONDOWN: {
            ::SetFocus(Handle());
            // The casts to short keep negative coordinates from a mouse capture below zero.
            const int x = static_cast<short>(LOWORD(lp)), y = static_cast<short>(HIWORD(lp));
            if (y < HeaderHeight()) {
                const int col = ColumnAt(x);
                if (col >= 0) HeaderClick(col);
                return 0;
            }
            const int row = RowAt(y);
            if (row >= 0) ClickRow(row, x, (wp & MK_CONTROL) != 0, (wp & MK_SHIFT) != 0);
            return 0;
        }
        case WM_LBUTTONUP:
            return 0;  // rows react on press; no click event for the list itself
        case WM_LBUTTONDBLCLK: {
            // Lists with expanders open and close a node; the others hand the double click on.
            const int y = static_cast<short>(HIWORD(lp));
            // Without expanders, only a double click on a selected row is handed on; the double
            // click's first press has already selected it.
            if (!ShowExpanders && OnDoubleClick && y >= HeaderHeight()) {
                const int row = RowAt(y);
                if (row >= 0 && rows_[static_cast<size_t>(row)]->Selected) OnDoubleClick(*rows_[static_cast<size_t>(row)]);
                return 0;
            }
            const int row = ShowExpanders ? RowAt(y) : -1;
            if (row < 0) break;
            TTreeNode* n = rows_[static_cast<size_t>(row)];
            if (!n->Children.empty()) SetExpanded(n, !n->Expanded);
            return 0;
        }
        case WM_RBUTTONDOWN: {
            if (!OnRightClick) break;
            const int y = static_cast<short>(HIWORD(lp));
            const int row = y >= HeaderHeight() ? RowAt(y) : -1;
            if (row < 0) break;
            TTreeNode* n = rows_[static_cast<size_t>(row)];
            // Right-clicking an unselected row selects only that row, so the handler acts on it. A
            // selected row keeps the current multi-selection.
            if (!n->Selected) {
                for (TTreeNode* r : rows_) r->Selected = r == n;
                focused_ = anchor_ = row;
                Invalidate();
                if (OnChange) OnChange(n);
            }
            POINT pt{static_cast<short>(LOWORD(lp)), y};
            ::ClientToScreen(Handle(), &pt);
            if (OnRightClick) OnRightClick(*n, pt);
            return 0;
        }
        case WM_GETDLGCODE:
            // Keeps arrow keys in the list instead of letting dialog navigation take them.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            if (rows_.empty()) break;
            // With no focused row, navigation starts from row 0.
            int row = focused_ < 0 ? 0 : focused_;
            switch (wp) {
                case VK_UP: row = std::max(0, row - 1); break;
                case VK_DOWN: row = std::min(static_cast<int>(rows_.size()) - 1, row + 1); break;
                case VK_PRIOR: row = std::max(0, row - RowsPerPage()); break;
                case VK_NEXT: row = std::min(static_cast<int>(rows_.size()) - 1, row + RowsPerPage()); break;
                case VK_HOME: row = 0; break;
                case VK_END: row = static_cast<int>(rows_.size()) - 1; break;
                case VK_LEFT:
                case VK_RIGHT:
                    // Left and Right open or close a node with children. Left on a leaf moves to
                    // its parent.
                    if (ShowExpanders && focused_ >= 0) {
                        TTreeNode* n = rows_[static_cast<size_t>(focused_)];
                        if (!n->Children.empty()) SetExpanded(n, wp == VK_RIGHT);
                        else if (wp == VK_LEFT && n->Parent) {
                            SelectOnly(n->Parent);
                            ScrollIntoView(n->Parent);
                        }
                    }
                    return 0;
                case VK_SPACE:
                    if (focused_ >= 0 && rows_[static_cast<size_t>(focused_)]->HasCheckBox)
                        SetChecked(rows_[static_cast<size_t>(focused_)], !rows_[static_cast<size_t>(focused_)]->Checked);
                    return 0;
                default: return TWinControl::HandleMessage(msg, wp, lp);
            }
            SelectOnly(rows_[static_cast<size_t>(row)]);
            ScrollIntoView(rows_[static_cast<size_t>(row)]);
            return 0;
        }
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

// The background, header cells and the strip past the last column are filled first; then only the
// rows from top_ are drawn.
void TTreeList::Paint(HDC dc) {
    RECT client{0, 0, Width(), Height()};
    ::FillRect(dc, &client, ThemeBrush(CurrentTheme().window));
    // Header.
    HGDIOBJ oldFont = ::SelectObject(dc, headerFont_ ? static_cast<HFONT>(headerFont_.get()) : Font());
    int left = 0;
    for (size_t i = 0; i < Columns.size(); ++i) {
        const TColumn& c = Columns[i];
        if (!c.Visible) continue;
        RECT cell{left, 0, left + c.Width, HeaderHeight()};
        ::FillRect(dc, &cell, ThemeBrush(CurrentTheme().header));
        ::DrawEdge(dc, &cell, BDR_RAISEDINNER, BF_RIGHT | BF_BOTTOM);
        RECT text{cell.left + 6, cell.top, cell.right - 14, cell.bottom};
        ::SetTextColor(dc, CurrentTheme().headerText);
        ::DrawTextW(dc, c.Caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (static_cast<int>(i) == SortColumn) {  // sort mark
            // Three lines of widths 1, 3 and 5 make a triangle. Ascending puts the widest line at
            // the top, descending at the bottom.
            const int cx = cell.right - 10, cy = HeaderHeight() / 2;
            for (int k = 0; k < 3; ++k) {
                const int row = SortAscending ? cy + 1 - k : cy - 1 + k;
                ::MoveToEx(dc, cx - k, row, nullptr);
                ::LineTo(dc, cx + k + 1, row);
            }
        }
        left += c.Width;
    }
    RECT rest{left, 0, Width(), HeaderHeight()};
    ::FillRect(dc, &rest, ThemeBrush(CurrentTheme().header));
    ::SelectObject(dc, Font());
    // Rows: only those that show.
    const int per = RowsPerPage() + 1;
    for (int r = 0; r < per && top_ + r < static_cast<int>(rows_.size()); ++r) {
        TTreeNode& n = *rows_[static_cast<size_t>(top_ + r)];
        const int y = HeaderHeight() + r * DefaultNodeHeight;
        RECT rowRect{0, y, Width(), y + DefaultNodeHeight};
        if (n.Selected) ::FillRect(dc, &rowRect, ThemeBrush(CurrentTheme().selection));
        int x = 0;
        for (size_t col = 0; col < Columns.size(); ++col) {
            if (!Columns[col].Visible) continue;
            RECT cell{x, y, x + Columns[col].Width, y + DefaultNodeHeight};
            if (col == 0) {
                // Same indent arithmetic as ClickRow, so the clickable zones match what is drawn.
                int indent = n.Level() * 16;
                if (ShowExpanders) {
                    if (!n.Children.empty()) {
                        const int top = y + (DefaultNodeHeight - 9) / 2;
                        RECT box{indent + 4, top, indent + 13, top + 9};
                        HBRUSH ink = ThemeBrush(n.Selected ? CurrentTheme().selectionText : CurrentTheme().windowText);
                        ::FrameRect(dc, &box, ink);
                        // The horizontal bar is always drawn; the vertical one only while
                        // collapsed, turning the minus into a plus.
                        RECT minus{indent + 6, top + 4, indent + 11, top + 5}, plus{indent + 8, top + 2, indent + 9, top + 7};
                        ::FillRect(dc, &minus, ink);
                        if (!n.Expanded) ::FillRect(dc, &plus, ink);
                    }
                    indent += ExpanderWidth();
                }
                if (n.HasCheckBox && CheckBoxes) {
                    RECT box{indent + 4, y + (DefaultNodeHeight - 13) / 2, indent + 17, y + (DefaultNodeHeight - 13) / 2 + 13};
                    ::DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (n.Checked ? DFCS_CHECKED : 0));
                    cell.left = indent + 22;
                } else {
                    cell.left = indent + 4;
                }
            }
            // OnDrawNode takes over the whole cell; in column 0 its rectangle already starts past
            // the indent and check box.
            if (OnDrawNode) {
                OnDrawNode(dc, n, static_cast<int>(col), cell, n.Selected);
            } else {
                RECT text{cell.left + 2, cell.top, cell.right - 4, cell.bottom};
                ::SetTextColor(dc, n.Selected ? CurrentTheme().selectionText : CurrentTheme().windowText);
                const std::wstring s = CellText(n, static_cast<int>(col));
                ::DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text,
                            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
            }
            x += Columns[col].Width;
        }
    }
    ::SelectObject(dc, oldFont);
}

// For the Rows query, lists the rows on the current page, one per line, with a check box mark and
// the visible columns' texts separated by tabs.
bool TTreeList::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Rows) return TWinControl::AnswerQuery(q, answer);
    const int per = RowsPerPage();
    for (int r = 0; r < per && top_ + r < static_cast<int>(rows_.size()); ++r) {
        TTreeNode& n = *rows_[static_cast<size_t>(top_ + r)];
        answer += n.HasCheckBox && CheckBoxes ? (n.Checked ? L"[x] " : L"[ ] ") : L"";
        for (size_t col = 0; col < Columns.size(); ++col) {
            if (!Columns[col].Visible) continue;
            if (col > 0) answer += L"\t";
            answer += CellText(n, static_cast<int>(col));
        }
        answer += L"\n";
    }
    return true;
}

// Built once from the default font with a 9-point height at the screen's DPI; at 96 DPI, MulDiv(9,
// 96, 72) gives −12, where the negative sign requests a character height.
HFONT ListRowFont() {
    static UniqueGdiObject font([] {
        LOGFONTW lf{};
        ::GetObjectW(DefaultFont(), sizeof lf, &lf);
        HDC dc = ::GetDC(nullptr);
        lf.lfHeight = -::MulDiv(9, ::GetDeviceCaps(dc, LOGPIXELSY), 72);
        ::ReleaseDC(nullptr, dc);
        lf.lfWeight = FW_NORMAL;
        return static_cast<HGDIOBJ>(::CreateFontIndirectW(&lf));
    }());
    return static_cast<HFONT>(font.get());
}

// The fill and lines of a selected row, one cell at a time. Column 0 reaches to x = 0 to cover the
// indent. Top and bottom lines go on every cell, the left edge only on column 0, the right edge
// only on the last column, so together they frame the row.
void DrawSelectedRowCell(HDC dc, const RECT& cell, int column, bool lastColumn) {
    const Theme& theme = CurrentTheme();
    RECT area = cell;
    if (column == 0) area.left = 0;
    ::FillRect(dc, &area, ThemeBrush(theme.rowSelection));
    UniqueGdiObject pen(::CreatePen(PS_SOLID, 1, theme.rowSelectionLine));
    // The old pen is selected back before the function ends, so the pen is no longer selected when
    // its owner deletes it.
    HGDIOBJ oldPen = ::SelectObject(dc, pen.get());
    ::MoveToEx(dc, area.left, area.top, nullptr);
    ::LineTo(dc, area.right, area.top);
    ::MoveToEx(dc, area.left, area.bottom - 1, nullptr);
    ::LineTo(dc, area.right, area.bottom - 1);
    if (column == 0) {
        ::MoveToEx(dc, area.left, area.top, nullptr);
        ::LineTo(dc, area.left, area.bottom);
    }
    if (lastColumn) {
        ::MoveToEx(dc, area.right - 1, area.top, nullptr);
        ::LineTo(dc, area.right - 1, area.bottom);
    }
    ::SelectObject(dc, oldPen);
}

}  // namespace pv::ui
