/*
 * Wraps Win32 and common controls (buttons, edits with up-down or folder button, list and combo
 * boxes, progress bars, tool tips) and paints panels, tab strips and a capacity bar itself, all
 * built on TWinControl. Each control keeps its state, such as check flag, text, items, selected
 * index, range and position, in members so it can be set before its window exists; AfterCreate
 * pushes that state into the new window. Setters write the member and, once Handle() is non-null,
 * the window too, while getters read the window when there is one. AnswerQuery reports state as
 * text for the Query kinds a control knows and passes the rest to TWinControl.
 */
#include "ui/stdcontrols.h"

#include "ui/file_dialogs.h"

#include <objbase.h>
#include <shlobj.h>

#include <algorithm>

#include "ui/theme.h"

namespace pv::ui {

namespace {
HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }
// Fills rc with a solid colour; the brush is held by UniqueGdiObject for this call only. Classes
// with their own Fill member hide this one, so TListBox::DrawItem has to name it as
// ::pv::ui::Fill.
void Fill(HDC dc, const RECT& rc, COLORREF color) {
    UniqueGdiObject brush(::CreateSolidBrush(color));
    ::FillRect(dc, &rc, static_cast<HBRUSH>(brush.get()));
}
}  // namespace

// ---- check boxes and radio buttons -----------------------------------------------------

TCheckBox::TCheckBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& caption,
                     bool checked)
    : TWinControl(parent, std::move(name), ComponentClass::CheckBox, tag, x, y, w, 20), checked_(checked) {
    caption_ = caption;
}

void TCheckBox::AfterCreate() { ::SendMessageW(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0); }

bool TCheckBox::Checked() const {
    // Once the window exists its state is read from it, because a user click changes the button
    // but not checked_; before that checked_ answers.
    return Handle() ? ::SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED : checked_;
}

void TCheckBox::SetChecked(bool on) {
    checked_ = on;
    if (Handle()) ::SendMessageW(Handle(), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool TCheckBox::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Checked) return TWinControl::AnswerQuery(q, answer);
    answer = Checked() ? L"1" : L"0";
    return true;
}

TRadioButton::TRadioButton(TWinControl* parent, std::wstring name, int tag, int x, int y, int w,
                           const std::wstring& caption, bool checked)
    : TCheckBox(parent, std::move(name), tag, x, y, w, caption, checked) {
    // All check-box behaviour is reused; only Class is switched from the CheckBox value the base
    // constructor set.
    Class = ComponentClass::RadioButton;
}

// ---- edits -----------------------------------------------------------------------------

TEdit::TEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& text)
    : TWinControl(parent, std::move(name), ComponentClass::Edit, tag, x, y, w, 22) {
    caption_ = text;
}

std::wstring TEdit::Text() const {
    if (!Handle()) return caption_;
    // The buffer holds n characters plus the terminating null GetWindowTextW writes; the resize
    // drops that null, e.g. n 5 gives a 6-character buffer trimmed to 5.
    const int n = ::GetWindowTextLengthW(Handle());
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    ::GetWindowTextW(Handle(), text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

void TEdit::SetText(const std::wstring& text) { SetCaption(text); }

LRESULT TEdit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Enter is swallowed when OnEnter is set, so the base control never sees that character.
    if (msg == WM_CHAR && wp == VK_RETURN && OnEnter) {
        OnEnter(*this);
        return 0;
    }
    const LRESULT r = TWinControl::HandleMessage(msg, wp, lp);
    // caption_ is refreshed after the base handler applied the message, since only then does the
    // window hold the new text; OnChange fires for every such message, even a character that
    // leaves the text unchanged.
    if (msg == WM_CHAR || msg == WM_SETTEXT || msg == WM_PASTE || msg == WM_CUT || msg == WM_CLEAR) {
        caption_ = Text();
        if (OnChange) OnChange(*this);
    }
    return r;
}

bool TEdit::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Text) return TWinControl::AnswerQuery(q, answer);
    answer = Text();
    return true;
}

// The start value is clamped before becoming the edit's text, e.g. range 1..10 with value 25
// starts as 10.
TSpinEdit::TSpinEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int minValue, int maxValue,
                     int value)
    : TEdit(parent, std::move(name), tag, x, y, w, std::to_wstring(std::clamp(value, minValue, maxValue))),
      MinValue(minValue), MaxValue(maxValue) {}

void TSpinEdit::AfterCreate() {
    // The up-down is a zero-sized sibling in the edit's parent; UDM_SETBUDDY attaches it,
    // UDS_ALIGNRIGHT places it at the edit's right edge, and UDS_SETBUDDYINT makes each arrow
    // click write the new number into the edit's text, where Value reads it.
    updown_ = ::CreateWindowExW(0, UPDOWN_CLASSW, L"",
                                WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                                0, 0, 0, 0, ::GetParent(Handle()), nullptr, Instance(), nullptr);
    ::SendMessageW(updown_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Handle()), 0);
    ::SendMessageW(updown_, UDM_SETRANGE32, static_cast<WPARAM>(MinValue), static_cast<LPARAM>(MaxValue));
    ::SendMessageW(updown_, UDM_SETPOS32, 0, Value());
}

int TSpinEdit::Value() const {
    const std::wstring t = Text();
    // std::stoi reads a leading number and ignores what follows, so 12abc gives 12; empty,
    // non-numeric or out-of-int text throws and yields MinValue, and parsed values are clamped to
    // the range.
    try {
        size_t used = 0;
        const int v = std::stoi(t, &used);
        return std::clamp(v, MinValue, MaxValue);
    } catch (...) {
        return MinValue;
    }
}

void TSpinEdit::SetValue(int value) {
    // The clamped value goes into both the text and, once it exists, the up-down's position.
    value = std::clamp(value, MinValue, MaxValue);
    SetText(std::to_wstring(value));
    if (updown_) ::SendMessageW(updown_, UDM_SETPOS32, 0, value);
}

TDirectoryEdit::TDirectoryEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w,
                               const std::wstring& text)
    : TEdit(parent, std::move(name), tag, x, y, w, text) {
    // By default the button asks for a folder through AskFolder under the edit's window; a
    // replacement must return true only when folder holds the new choice.
    PickFolder = [this](std::wstring& folder) { return AskFolder(Handle(), folder); };
}

void TDirectoryEdit::AfterCreate() {
    // The edit leaves room for its button on the right.
    ::MoveWindow(Handle(), Left(), Top(), Width() - 26, Height(), FALSE);
    // The button is a 24-wide sibling in the same parent with the edit's height and font; the edit
    // was narrowed by 26, leaving a 2-pixel gap.
    button_ = ::CreateWindowExW(0, L"BUTTON", L"...", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, Left() + Width() - 24, Top(), 24,
                                Height(), ::GetParent(Handle()), nullptr, Instance(), nullptr);
    ::SendMessageW(button_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
    ::SetPropW(button_, L"PvFolderEdit", Handle());
    ::SetWindowSubclass(
        button_,
        [](HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR data) -> LRESULT {
            // The subclass carries this as its data. On WM_LBUTTONUP the button's normal handling
            // runs first so the press is released, then the picker starts from the current text,
            // which changes only when it returns true.
            if (m == WM_LBUTTONUP) {
                const LRESULT r = ::DefSubclassProc(h, m, w, l);
                auto* self = reinterpret_cast<TDirectoryEdit*>(data);
                std::wstring folder = self->Text();
                if (self->PickFolder && self->PickFolder(folder)) self->SetText(folder);
                return r;
            }
            return ::DefSubclassProc(h, m, w, l);
        },
        1, reinterpret_cast<DWORD_PTR>(this));
}

LRESULT TDirectoryEdit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // The button is a sibling rather than a child, so it does not go away with the edit; it is
    // destroyed here and button_ cleared.
    if (msg == WM_DESTROY && button_) {
        ::DestroyWindow(button_);
        button_ = nullptr;
    }
    return TEdit::HandleMessage(msg, wp, lp);
}

// ---- panels and progress ---------------------------------------------------------------

TPanel::TPanel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, COLORREF color)
    : TWinControl(parent, std::move(name), ComponentClass::Panel, tag, x, y, w, h), Color(color) {}

void TPanel::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    // CLR_INVALID in Color means the theme's face colour.
    Fill(dc, rc, Color == CLR_INVALID ? CurrentTheme().face : Color);
    ::SetTextColor(dc, CurrentTheme().text);
    if (Border) ::DrawEdge(dc, &rc, BDR_SUNKENOUTER, BF_RECT);
    if (!caption_.empty()) ::DrawTextW(dc, caption_.c_str(), -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

TProgressBar::TProgressBar(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}

// The range always starts at 0; the maximum and position set before creation are applied here.
void TProgressBar::AfterCreate() {
    ::SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
    ::SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

void TProgressBar::SetRange(int maxValue) {
    // position_ is not re-clamped to the new maximum; the next SetPosition clamps against it.
    max_ = maxValue;
    if (Handle()) ::SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
}

void TProgressBar::SetPosition(int value) {
    position_ = std::clamp(value, 0, max_);
    if (Handle()) ::SendMessageW(Handle(), PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

bool TProgressBar::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Text) return TWinControl::AnswerQuery(q, answer);
    // Answered as position/maximum, e.g. 3/10.
    answer = std::to_wstring(position_) + L"/" + std::to_wstring(max_);
    return true;
}

// ---- tab set ---------------------------------------------------------------------------

// ---- list boxes -------------------------------------------------------------------------

TListBox::TListBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, bool sorted,
                   bool multiSelect, int ownerDrawHeight)
    : TWinControl(parent, std::move(name), ComponentClass::Other, tag, x, y, w, h),
      sorted_(sorted), multi_(multiSelect), ownerDrawHeight_(ownerDrawHeight) {}

DWORD TListBox::Style() const {
    // LBS_NOINTEGRALHEIGHT keeps the requested height; an owner-drawn list drops LBS_HASSTRINGS so
    // each item stores a number, and no LBS_SORT is set because items_ itself is kept in order.
    DWORD s = TWinControl::Style() | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    if (multi_) s |= LBS_EXTENDEDSEL;
    if (ownerDrawHeight_ > 0) s |= LBS_OWNERDRAWFIXED;
    else s |= LBS_HASSTRINGS;
    return s;
}

void TListBox::AfterCreate() {
    // Item height is set before the rows are added, and the index chosen before creation is
    // restored last, once the rows exist.
    if (ownerDrawHeight_ > 0) ::SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, ownerDrawHeight_);
    Fill();
    if (pendingIndex_ >= 0) SetItemIndex(pendingIndex_);
}

void TListBox::Fill() {
    // Redrawing is off while the list is emptied and refilled from items_ in its order, so row
    // positions match items_ indexes, then the control is repainted once.
    if (!Handle()) return;
    ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(Handle(), LB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : items_) {
        // Owner-drawn lists keep no strings; the item's data is its index in items_.
        const LRESULT at = ::SendMessageW(Handle(), LB_ADDSTRING, 0,
                                          ownerDrawHeight_ > 0 ? static_cast<LPARAM>(&item - items_.data())
                                                               : reinterpret_cast<LPARAM>(item.c_str()));
        (void)at;
    }
    ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

namespace {
// Locale-aware, case-insensitive less-than; with stable_sort, items equal apart from case keep the
// order they were given in.
bool LessNoCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size())) == CSTR_LESS_THAN;
}
}  // namespace

void TListBox::SetItems(const std::vector<std::wstring>& items) {
    items_ = items;
    if (sorted_) std::stable_sort(items_.begin(), items_.end(), LessNoCase);
    // Any pending selection is dropped, since old indexes no longer name the same items.
    pendingIndex_ = -1;
    Fill();
}

int TListBox::Add(const std::wstring& text) {
    size_t at = items_.size();
    // upper_bound puts a new item after those that compare equal, e.g. adding b to a, B lands at
    // index 2.
    if (sorted_) at = static_cast<size_t>(std::upper_bound(items_.begin(), items_.end(), text, LessNoCase) - items_.begin());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), text);
    if (Handle()) {
        // Owner-drawn rows store their index in items_, which the insert shifted, so the whole
        // list is refilled; string lists insert just the new row at the same position.
        if (ownerDrawHeight_ > 0) Fill();
        else ::SendMessageW(Handle(), LB_INSERTSTRING, at, reinterpret_cast<LPARAM>(text.c_str()));
    }
    return static_cast<int>(at);
}

void TListBox::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
    if (Handle()) ::SendMessageW(Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int TListBox::IndexOf(const std::wstring& text) const {
    // The first item equal to text by ordinal comparison ignoring case wins; -1 when none.
    for (size_t i = 0; i < items_.size(); ++i)
        if (::CompareStringOrdinal(items_[i].c_str(), static_cast<int>(items_[i].size()), text.c_str(),
                                   static_cast<int>(text.size()), TRUE) == CSTR_EQUAL)
            return static_cast<int>(i);
    return -1;
}

int TListBox::ItemIndex() const {
    if (!Handle()) return pendingIndex_;
    // A multi-select list reports the caret item, which may not be selected; then the first
    // selected row is used instead, or -1 when none is.
    const LRESULT i = multi_ ? ::SendMessageW(Handle(), LB_GETCARETINDEX, 0, 0) : ::SendMessageW(Handle(), LB_GETCURSEL, 0, 0);
    if (multi_ && (i < 0 || ::SendMessageW(Handle(), LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0)) {
        const auto sel = SelectedIndexes();
        return sel.empty() ? -1 : sel.front();
    }
    return i < 0 || i >= Count() ? -1 : static_cast<int>(i);
}

void TListBox::SetItemIndex(int index) {
    // An index past the end becomes -1; it is stored first so AfterCreate can apply it.
    if (index >= Count()) index = -1;
    pendingIndex_ = index;
    if (!Handle()) return;
    // LB_SETSEL with index -1 clears every row before one row is selected and given the caret;
    // LB_SETCURSEL with -1 clears the single selection.
    if (multi_) {
        ::SendMessageW(Handle(), LB_SETSEL, FALSE, -1);
        if (index >= 0) {
            ::SendMessageW(Handle(), LB_SETSEL, TRUE, index);
            ::SendMessageW(Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
        }
    } else {
        ::SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

std::vector<int> TListBox::SelectedIndexes() const {
    std::vector<int> out;
    if (!Handle()) {
        if (pendingIndex_ >= 0) out.push_back(pendingIndex_);
        return out;
    }
    if (!multi_) {
        const int i = static_cast<int>(::SendMessageW(Handle(), LB_GETCURSEL, 0, 0));
        if (i >= 0 && i < Count()) out.push_back(i);
        return out;
    }
    for (int i = 0; i < Count(); ++i)
        if (::SendMessageW(Handle(), LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) out.push_back(i);
    return out;
}

void TListBox::Notify(WORD code) {
    if (code == LBN_SELCHANGE) {
        // pendingIndex_ follows the user's choice before OnSelect runs.
        pendingIndex_ = ItemIndex();
        if (OnSelect) OnSelect(*this);
    }
}

void TListBox::DrawItem(const DRAWITEMSTRUCT& dis) {
    // OnDrawItem, when set, replaces the default drawing entirely.
    if (OnDrawItem) {
        OnDrawItem(*this, dis);
        return;
    }
    const bool selected = (dis.itemState & ODS_SELECTED) != 0;
    ::pv::ui::Fill(dis.hDC, dis.rcItem, selected ? ::GetSysColor(COLOR_HIGHLIGHT) : CurrentTheme().window);
    // itemID is checked against items_ because an empty owner-drawn list can still be asked to
    // draw with no valid row; then only the background is filled.
    if (dis.itemID < items_.size()) {
        RECT rc = dis.rcItem;
        rc.left += 3;
        ::SetBkMode(dis.hDC, TRANSPARENT);
        ::SetTextColor(dis.hDC, selected ? ::GetSysColor(COLOR_HIGHLIGHTTEXT) : CurrentTheme().windowText);
        ::DrawTextW(dis.hDC, items_[dis.itemID].c_str(), -1, &rc, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
}

bool TListBox::AnswerQuery(Query q, std::wstring& answer) {
    if (q != Query::Rows) return TWinControl::AnswerQuery(q, answer);
    const std::vector<int> selected = SelectedIndexes();
    for (int i = 0; i < Count(); ++i) {
        const bool sel = std::find(selected.begin(), selected.end(), i) != selected.end();
        // Each row becomes one line, with > before a selected one and two spaces otherwise; the
        // text is appended to answer.
        answer += (sel ? L"> " : L"  ") + items_[static_cast<size_t>(i)] + L"\n";
    }
    return true;
}

// ---- page controls -----------------------------------------------------------------------

TTabSheet::TTabSheet(TWinControl* parent, std::wstring name, int tag, int pageIndex, const std::wstring& caption)
    : TPanel(parent, std::move(name), tag, 0, 0, parent->Width(), parent->Height()), PageIndex(pageIndex) {
    // A sheet covers its parent's full size, starts hidden and paints only its background; its
    // caption serves as tab text.
    Class = ComponentClass::Other;
    caption_ = caption;
    SetVisible(false);
}

void TTabSheet::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    Fill(dc, rc, Color == CLR_INVALID ? CurrentTheme().face : Color);
}

TPageControl::TPageControl(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}

TTabSheet& TPageControl::AddSheet(const std::wstring& name, int tag, const std::wstring& caption) {
    // PageIndex is the count before the push, so sheets are numbered 0, 1, 2 in the order they are
    // added.
    TTabSheet& sheet = Add<TTabSheet>(name, tag, static_cast<int>(pages_.size()), caption);
    pages_.push_back(&sheet);
    return sheet;
}

TTabSheet* TPageControl::FindPage(const std::wstring& name) const {
    for (TTabSheet* p : pages_)
        if (::CompareStringOrdinal(p->Name.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL) return p;
    return nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
    // Passing the current page does nothing; passing null hides the current page and leaves none
    // shown.
    if (page == active_) return;
    if (active_) active_->SetVisible(false);
    active_ = page;
    if (active_) active_->SetVisible(true);
}

void FillTabStrip(TTabSet& tabs, TPageControl& pages, const std::vector<TTabSheet*>& sheets, int lastIndex) {
    // A lastIndex below 0 returns at once, leaving the strip as it was.
    if (lastIndex + 1 <= 0) return;
    tabs.Tabs.clear();
    tabs.TabImageIndex.clear();
    for (TTabSheet* sheet : sheets) {
        TTabSheet* page = sheet ? pages.FindPage(sheet->Name) : nullptr;
        // Sheets that are null, not found by name, or without a caption get no tab; TabImageIndex
        // records each tab's PageIndex, so tab positions and page indexes differ once a sheet is
        // skipped.
        if (!page || page->Caption().empty()) continue;
        tabs.Tabs.push_back(page->Caption());
        tabs.TabImageIndex.push_back(page->PageIndex);
    }
    tabs.ResetActive();
    // The first tab becomes active without OnChange, and the first sheet given is shown.
    if (!sheets.empty()) pages.SetActivePage(sheets.front());
}

TTabSet::TTabSet(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::TabSet, tag, x, y, w, h) {}

void TTabSet::SetItemCaption(size_t i, const std::wstring& text) {
    if (i < Tabs.size()) Tabs[i] = text;
    Invalidate();
}

void TTabSet::ResetActive() {
    active_ = 0;
    Invalidate();
}

void TTabSet::SetActiveTab(int index) {
    // OnChange fires only for an in-range tab that differs from the active one.
    if (index < 0 || index >= static_cast<int>(Tabs.size()) || index == active_) return;
    active_ = index;
    Invalidate();
    if (OnChange) OnChange(*this, index);
}

std::vector<RECT> TTabSet::TabRects(HDC dc) const {
    std::vector<RECT> rects;
    // Each tab is its text width plus 24 and the next starts 2 pixels later, from x 4: texts 50
    // and 30 wide give tabs 4..78 and 80..134. The font is selected for measuring, then restored.
    int x = 4;
    HGDIOBJ old = ::SelectObject(dc, Font());
    for (const auto& t : Tabs) {
        SIZE sz{};
        ::GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
        rects.push_back(RECT{x, 2, x + sz.cx + 24, Height() - 2});
        x += sz.cx + 26;
    }
    ::SelectObject(dc, old);
    return rects;
}

void TTabSet::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    ::FillRect(dc, &rc, ThemeBrush(CurrentTheme().face));
    const auto rects = TabRects(dc);
    for (size_t i = 0; i < rects.size(); ++i) {
        const bool active = static_cast<int>(i) == active_;
        RECT r = rects[i];
        Fill(dc, r, active ? CurrentTheme().window : CurrentTheme().header);
        // The active tab uses the window colour with a 3-pixel LineColor strip on top; the others
        // use the header colour.
        if (active) Fill(dc, RECT{r.left, r.top, r.right, r.top + 3}, LineColor);
        ::SetTextColor(dc, active ? CurrentTheme().windowText : CurrentTheme().headerText);
        ::DrawTextW(dc, Tabs[i].c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    // A 2-pixel window-coloured line along the bottom joins the active tab to the area below.
    Fill(dc, RECT{0, Height() - 2, Width(), Height()}, CurrentTheme().window);
}

LRESULT TTabSet::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_LBUTTONDOWN) {
        // Coordinates go through short so positions left of or above the control stay negative.
        POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
        HDC dc = ::GetDC(Handle());
        // Rectangles are measured again with a temporary DC so hits use the same sizes as Paint; a
        // click on no tab does nothing and is not passed on.
        const auto rects = TabRects(dc);
        ::ReleaseDC(Handle(), dc);
        for (size_t i = 0; i < rects.size(); ++i)
            if (::PtInRect(&rects[i], p)) SetActiveTab(static_cast<int>(i));
        return 0;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

bool TTabSet::AnswerQuery(Query q, std::wstring& answer) {
    if (q == Query::Text && active_ < static_cast<int>(Tabs.size())) {
        answer = Tabs[static_cast<size_t>(active_)];
        return true;
    }
    return TWinControl::AnswerQuery(q, answer);
}

// ---- capacity bar ----------------------------------------------------------------------

TCapacityBar::TCapacityBar(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, tag, x, y, w, h) {}

void TCapacityBar::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    ::FillRect(dc, &rc, ThemeBrush(CurrentTheme().face));
    const int barH = Height() / 2;
    double total = Total;
    // A Total of 0 or less means the items' sum, so the bar is then filled completely.
    if (total <= 0)
        for (const auto& i : Items) total += i.Value;
    RECT bar{0, 0, Width(), barH};
    Fill(dc, bar, FreeColor == CLR_INVALID ? CurrentTheme().header : FreeColor);
    int x = 0;
    for (const auto& i : Items) {
        // Widths are rounded shares of the control width: width 200, total 100 and values 30 and
        // 45 give 60 and 90 pixels, and the last 50 keep the free colour; a segment is cut at the
        // right edge.
        const int w = total > 0 ? static_cast<int>(i.Value / total * Width() + 0.5) : 0;
        Fill(dc, RECT{x, 0, std::min(Width(), x + w), barH}, i.Color);
        x += w;
    }
    ::DrawEdge(dc, &bar, BDR_SUNKENOUTER, BF_RECT);
    // Legend below the bar.
    int lx = 0;
    for (const auto& i : Items) {
        Fill(dc, RECT{lx, barH + 6, lx + 10, barH + 16}, i.Color);
        RECT t{lx + 14, barH + 2, Width(), Height()};
        ::SetTextColor(dc, CurrentTheme().text);
        ::DrawTextW(dc, i.Caption.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
        ::DrawTextW(dc, i.Caption.c_str(), -1, &t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        // t holds the caption's extent from the DT_CALCRECT call, so the next swatch starts 16
        // pixels after the text.
        lx = t.right + 16;
    }
}

// ---- tool tips -------------------------------------------------------------------------

TToolTips::TToolTips(TWinControl& owner) {
    tip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0, 0,
                             owner.Handle(), nullptr, Instance(), nullptr);
    // Tips stay 10 seconds, and a maximum width of 400 makes long texts wrap onto several lines.
    if (tip_) {
        ::SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
        ::SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 400);
    }
}

TToolTips::~TToolTips() {
    if (tip_) ::DestroyWindow(tip_);
}

void TToolTips::Add(TWinControl& control, const std::wstring& text) {
    // Nothing is added when the tooltip or the control has no window.
    if (!tip_ || !control.Handle()) return;
    texts_.push_back(text);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes the control's whole window the tool, named by its handle in uId;
    // TTF_SUBCLASS lets the tooltip watch that window's mouse messages itself.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = ::GetParent(control.Handle());
    ti.uId = reinterpret_cast<UINT_PTR>(control.Handle());
    // The text is kept in texts_ and the tool info points at it.
    ti.lpszText = texts_.back().data();
    ::SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// ---- TComboBox ---------------------------------------------------------------------------

TComboBox::TComboBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w)
    : TWinControl(parent, std::move(name), ComponentClass::Other, tag, x, y, w, 300) {}

// For a combo box window the height given at creation includes its drop-down list, so the 300 from
// the constructor sizes the list as well.
void TComboBox::AfterCreate() { Fill(); }

void TComboBox::Fill() {
    if (!Handle()) return;
    ::SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(Handle(), CB_RESETCONTENT, 0, 0);
    for (const std::wstring& item : items_)
        ::SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
    ::SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TComboBox::SetItems(const std::vector<std::wstring>& items) {
    // An identical list returns early, leaving the window and its selection untouched.
    if (items == items_) return;
    items_ = items;
    // An index past the new end becomes 0, or -1 for an empty list, e.g. index 5 with three new
    // items becomes 0; an index still in range is kept even if it now names another item.
    if (index_ >= static_cast<int>(items_.size())) index_ = items_.empty() ? -1 : 0;
    Fill();
}

void TComboBox::SetItemIndex(int index) {
    index_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1;
    if (Handle()) ::SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
}

void TComboBox::Notify(WORD code) {
    if (code != CBN_SELCHANGE) return;
    const int now = static_cast<int>(::SendMessageW(Handle(), CB_GETCURSEL, 0, 0));
    // OnChange fires only when the selection really differs from index_.
    if (now == index_) return;
    index_ = now;
    if (OnChange) OnChange(*this);
}

bool TComboBox::AnswerQuery(Query q, std::wstring& answer) {
    if (q == Query::Text) {
        // Query::Text is the selected item or empty; Query::ItemCaptions appends every item
        // followed by a newline.
        answer = index_ >= 0 ? items_[static_cast<size_t>(index_)] : std::wstring();
        return true;
    }
    if (q != Query::ItemCaptions) return TWinControl::AnswerQuery(q, answer);
    for (const std::wstring& item : items_) answer += item + L"\n";
    return true;
}

}  // namespace pv::ui
