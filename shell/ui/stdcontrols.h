// Standard controls in the framework: check boxes, radio buttons, edits, spin edits, folder
// edits, panels, progress bars, tab sets, the capacity bar and tool tips.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/ui/window.h"

namespace pv::ui {

// A check box built on the native BUTTON class with the auto-check style, so Windows toggles it on
// a click with no handling here.
class TCheckBox : public TWinControl {
public:
    TCheckBox(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& caption,
              bool checked = false);
    // The class name reported here can differ from the C++ type name. TSpinEdit, TDirectoryEdit,
    // TTabSet and TCapacityBar report other names.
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

// Keeps the check box's window class, constructor shape, Checked/SetChecked and query answers.
// Only the button style changes, to auto radio button, so Windows clears the other radio buttons
// of its group on a click.
class TRadioButton : public TCheckBox {
public:
    TRadioButton(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& caption,
                 bool checked = false);
    std::wstring ClassName() const override { return L"TRadioButton"; }

protected:
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | BS_AUTORADIOBUTTON; }
};

// A native EDIT with a client edge and horizontal autoscroll, so text wider than the control
// scrolls instead of stopping input.
class TEdit : public TWinControl {
public:
    TEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, const std::wstring& text = L"");
    std::wstring ClassName() const override { return L"TEdit"; }
    bool HasCaption() const override { return false; }  // its text is data, not a translatable caption
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    // Empty until a caller assigns it.
    std::function<void(TEdit&)> OnChange;

protected:
    const wchar_t* WindowClass() const override { return L"EDIT"; }
    DWORD Style() const override { return TWinControl::Style() | WS_TABSTOP | ES_AUTOHSCROLL; }
    DWORD ExStyle() const override { return WS_EX_CLIENTEDGE; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool AnswerQuery(Query q, std::wstring& answer) override;
};

// An edit that takes only digits through ES_NUMBER, paired with an up-down control whose handle is
// kept in updown_.
class TSpinEdit : public TEdit {
public:
    TSpinEdit(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int minValue, int maxValue, int value);
    std::wstring ClassName() const override { return L"TAdvSpinEdit"; }
    int Value() const;
    void SetValue(int value);  // clamped to the range
    // Public bounds that SetValue clamps against. Changing them does not by itself adjust a value
    // already shown.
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
    // PickFolder receives the folder to fill in and returns a bool.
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
    // Color defaults to CLR_INVALID, the Windows value for "no colour".
    TPanel(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, COLORREF color = CLR_INVALID);
    std::wstring ClassName() const override { return L"TPanel"; }
    COLORREF Color;
    // Off unless set.
    bool Border = false;

protected:
    void Paint(HDC dc) override;
};

// A common-controls progress bar. Position() and Max() answer from position_ and max_ rather than
// asking the window, and start at 0 and 100.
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
    // Needs the common controls library to be loaded for this window class.
    const wchar_t* WindowClass() const override { return PROGRESS_CLASSW; }
    void AfterCreate() override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    int position_ = 0, max_ = 100;
};

// A strip of tabs painted by the framework.
class TTabSet : public TWinControl {
public:
    TTabSet(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h);
    std::wstring ClassName() const override { return L"TAdvOfficeTabSet"; }
    bool HasCaption() const override { return false; }
    std::vector<std::wstring> Tabs;
    // Returns a copy of Tabs, so caption queries see the current tab texts. SetItemCaption is the
    // path back for changing one of them.
    std::vector<std::wstring> ItemCaptions() const override { return Tabs; }
    void SetItemCaption(size_t i, const std::wstring& text) override;
    int ActiveTab() const { return active_; }
    // OnChange takes the tab set and an int.
    void SetActiveTab(int index);
    std::function<void(TTabSet&, int)> OnChange;
    COLORREF ActiveColor = RGB(255, 255, 255), InactiveColor = RGB(225, 225, 225), LineColor = RGB(0xF7, 0xA4, 0x0B);

protected:
    void Paint(HDC dc) override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    bool AnswerQuery(Query q, std::wstring& answer) override;

private:
    // Takes a DC, so the rectangles are computed against a drawing surface.
    std::vector<RECT> TabRects(HDC dc) const;
    // 0 means the first tab starts active.
    int active_ = 0;
};

// A horizontal bar of coloured parts with a legend, for showing how space is used.
class TCapacityBar : public TWinControl {
public:
    // One coloured part of the bar and its legend entry.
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
    // Not a window itself: it holds the tooltip window handle in tip_ and the added texts in
    // texts_, for the owner given here.
    explicit TToolTips(TWinControl& owner);
    ~TToolTips();
    void Add(TWinControl& control, const std::wstring& text);
    HWND Handle() const { return tip_; }

private:
    HWND tip_ = nullptr;
    std::vector<std::wstring> texts_;
};

}  // namespace pv::ui
