// Standard controls in the framework: check boxes, radio buttons, edits, spin edits, folder
// edits, panels, progress bars, tab sets, the capacity bar and tool tips.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/window.h"

namespace pv::ui {

class TCheckBox : public TWinControl {
public:
    TCheckBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& caption,
              bool checked = false);
    std::wstring ClassName() const override { return L"TCheckBox"; }
    bool Checked() const;
    void SetChecked(bool on);

protected:
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | BS_AUTOCHECKBOX; }
    void AfterCreate() override;
    bool AnswerQuery(Query q, std::wstring& answer) override;
    bool checked_;
};

class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& caption,
                 bool checked = false);
    std::wstring ClassName() const override { return L"TRadioButton"; }

protected:
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | BS_AUTORADIOBUTTON; }
};

class TEdit : public TWinControl {
public:
    TEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& text = L"");
    std::wstring ClassName() const override { return L"TEdit"; }
    bool HasCaption() const override { return false; }  // its text is data, not a translatable caption
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    std::function<void(TEdit&)> OnChange;
    std::function<void(TEdit&)> OnEnter;  // the Enter key; the edit keeps it from beeping

protected:
    const wchar_t* WindowClass() const override { return L"EDIT"; }
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | ES_AUTOHSCROLL; }
    DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool AnswerQuery(Query q, std::wstring& answer) override;
};

class TSpinEdit : public TEdit {
public:
    TSpinEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int minValue, int maxValue, int value);
    std::wstring ClassName() const override { return L"TAdvSpinEdit"; }
    int Value() const;
    void SetValue(int value);  // clamped to the range
    int MinValue, MaxValue;

protected:
    DWORD Style() const override { return TEdit::Style() | ES_NUMBER; }
    void AfterCreate() override;

private:
    HWND updown_ = nullptr;
};

// An edit with a button that picks a folder.
class TDirectoryEdit : public TEdit {
public:
    TDirectoryEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& text = L"");
    std::wstring ClassName() const override { return L"TAdvDirectoryEdit"; }
    // Replaceable for tests; shows the system's folder dialog by default.
    std::function<bool(std::wstring& folder)> PickFolder;

protected:
    void AfterCreate() override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    HWND button_ = nullptr;
};

class TPanel : public TWinControl {
public:
    TPanel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, COLORREF color = CLR_INVALID);
    std::wstring ClassName() const override { return L"TPanel"; }
    COLORREF Color;
    bool Border = false;

protected:
    void Paint(HDC dc) override;
};

class TProgressBar : public TWinControl {
public:
    TProgressBar(TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TProgressBar"; }
    bool HasCaption() const override { return false; }
    void SetRange(int maxValue);
    void SetPosition(int value);
    int Position() const { return position_; }
    int Max() const { return max_; }

protected:
    const wchar_t* WindowClass() const override { return PROGRESS_CLASSW; }
    void AfterCreate() override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    int position_ = 0, max_ = 100;
};

// A list of text lines (a standard list box). Sorted lists keep their entries in alphabetical
// order; multi-select lists select with Shift and Ctrl. Owner-drawn lists have a fixed item
// height and draw through OnDrawItem.
class TListBox : public TWinControl {
public:
    TListBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, bool sorted = false,
             bool multiSelect = false, int ownerDrawHeight = 0);
    std::wstring ClassName() const override { return L"TListBox"; }
    bool HasCaption() const override { return false; }
    const std::vector<std::wstring>& Items() const { return items_; }
    void SetItems(const std::vector<std::wstring>& items);
    void Clear() { SetItems({}); }
    int Add(const std::wstring& text);  // the new entry's index
    void Delete(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    int IndexOf(const std::wstring& text) const;  // without regard to case; -1 when absent
    // Selection: the focused entry (-1 when none) and, for multi-select lists, every selected one.
    int ItemIndex() const;
    void SetItemIndex(int index);
    std::vector<int> SelectedIndexes() const;
    std::function<void(TListBox&)> OnSelect;
    std::function<void(TListBox&, const DRAWITEMSTRUCT&)> OnDrawItem;
    bool ReportsClicks() const override { return false; }
    void Notify(WORD code) override;
    void DrawItem(const DRAWITEMSTRUCT& dis) override;

protected:
    const wchar_t* WindowClass() const override { return L"LISTBOX"; }
    DWORD Style() const override;
    DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
    void AfterCreate() override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    void Fill();
    bool sorted_, multi_;
    int ownerDrawHeight_;
    std::vector<std::wstring> items_;
    int pendingIndex_ = -1;
};

// A drop-down list of fixed entries (a standard combo box that takes no typing). The driver's
// Text query answers the chosen entry, ItemCaptions every entry.
class TComboBox : public TWinControl {
public:
    TComboBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w);
    std::wstring ClassName() const override { return L"TComboBox"; }
    bool HasCaption() const override { return false; }
    const std::vector<std::wstring>& Items() const { return items_; }
    // Replaces the entries; the chosen index stays when it still exists.
    void SetItems(const std::vector<std::wstring>& items);
    int ItemIndex() const { return index_; }
    void SetItemIndex(int index);  // does not call OnChange
    // The user chose another entry.
    std::function<void(TComboBox&)> OnChange;
    bool ReportsClicks() const override { return false; }
    void Notify(WORD code) override;

protected:
    const wchar_t* WindowClass() const override { return L"COMBOBOX"; }
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST; }
    void AfterCreate() override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    void Fill();
    std::vector<std::wstring> items_;
    int index_ = -1;
};

// One page of a page control: a panel whose caption names its tab.
class TTabSheet : public TPanel {
public:
    TTabSheet(TWinControl* parent, std::wstring name, int tag, int pageIndex, const std::wstring& caption);
    std::wstring ClassName() const override { return L"TTabSheet"; }
    int PageIndex;

protected:
    void Paint(HDC dc) override;  // the face only: the caption belongs on the tab
};

// Pages on top of each other, of which one shows; its own tabs are never drawn (a tab set above
// it shows the pages of the chosen group).
class TPageControl : public TWinControl {
public:
    TPageControl(TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TPageControl"; }
    bool HasCaption() const override { return false; }
    TTabSheet& AddSheet(const std::wstring& name, int tag, const std::wstring& caption);
    const std::vector<TTabSheet*>& Pages() const { return pages_; }
    TTabSheet* FindPage(const std::wstring& name) const;
    TTabSheet* ActivePage() const { return active_; }
    void SetActivePage(TTabSheet* page);

private:
    std::vector<TTabSheet*> pages_;
    TTabSheet* active_ = nullptr;
};

class TTabSet;
// Fills a tab strip with the pages of one group: one tab per page with a caption (its data is the
// page's index), then shows the first page. Does nothing when lastIndex + 1 <= 0.
void FillTabStrip(TTabSet& tabs, TPageControl& pages, const std::vector<TTabSheet*>& sheets, int lastIndex);

// A strip of tabs painted by the framework.
class TTabSet : public TWinControl {
public:
    TTabSet(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TAdvOfficeTabSet"; }
    bool HasCaption() const override { return false; }
    std::vector<std::wstring> Tabs;
    std::vector<int> TabImageIndex;  // per tab: what the owner shows for it (e.g. its page)
    std::vector<std::wstring> ItemCaptions() const override { return Tabs; }
    void SetItemCaption(size_t i, const std::wstring& text) override;
    int ActiveTab() const { return active_; }
    void SetActiveTab(int index);
    void ResetActive();  // the first tab, without OnChange
    std::function<void(TTabSet&, int)> OnChange;
    COLORREF ActiveColor = RGB(255, 255, 255), InactiveColor = RGB(225, 225, 225), LineColor = RGB(0xF7, 0xA4, 0x0B);

protected:
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    std::vector<RECT> TabRects(HDC dc) const;
    int active_ = 0;
};

// A horizontal bar of coloured parts with a legend, for showing how space is used.
class TCapacityBar : public TWinControl {
public:
    struct Item {
        std::wstring Caption;
        double Value;
        COLORREF Color;
    };
    TCapacityBar(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TAdvSmoothCapacityBar"; }
    bool HasCaption() const override { return false; }
    std::vector<Item> Items;
    double Total = 0;  // 0: the sum of the items
    COLORREF FreeColor = CLR_INVALID;  // the theme's header colour
    void Changed() { Invalidate(); }

protected:
    void Paint(HDC dc) override;
};

// Tool tips that stay 10 seconds.
class TToolTips {
public:
    explicit TToolTips(TWinControl& owner);
    ~TToolTips();
    void Add(TWinControl& control, const std::wstring& text);
    HWND Handle() const { return tip_; }

private:
    HWND tip_ = nullptr;
    std::vector<std::wstring> texts_;
};

}  // namespace pv::ui
