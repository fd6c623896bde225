// The program-wide question and message dialogs: the question window TForm_YesNo behind
// AskDialog, InfoDialog and their relatives, and the warning window TForm_Warning.
//
// Every dialog takes HTML text, shows an icon cut from the skin's stripe at 64 pixels on the
// skin's "Background_Asker.bmp", and is a real window with named controls. The question window
// can only be left through one of its buttons.
#pragma once
#include "ui/skins/stripe_cells.h"
#include <windows.h>

#include <string>

#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/window.h"

namespace pv {

// What TForm_YesNo answers (its RESULT): 0 while open.
constexpr unsigned kAnswerYes = 6;   // the first button
constexpr unsigned kAnswerNo = 7;    // the second button
constexpr unsigned kAnswerOk = 99;   // the OK button

// Stripe icons of the dialogs.
constexpr int kIconQuestion = stripe::Question;
constexpr int kIconInformation = stripe::Information;
constexpr int kIconWarning = stripe::Warning;
constexpr int kIconError = stripe::Error;
constexpr int kIconRestart = stripe::Computer;

// A picture on a dialog: draws the dialog's background under itself (so it blends in) and its
// own picture on top. Answers its Description as its text.
class TDialogPicture : public ui::TWinControl {
public:
    TDialogPicture(TWinControl* parent, std::wstring name, int x, int y, int w, int h)
        : TWinControl(parent, std::move(name), ComponentClass::Other, 0, x, y, w, h) {}
    std::wstring ClassName() const override { return L"TImage"; }
    bool HasCaption() const override { return false; }
    void SetPicture(const ui::TPicture& picture, const std::wstring& description);
    const std::wstring& Description() const { return description_; }
    const ui::TPicture* Backdrop = nullptr;  // the dialog's background, not owned

protected:
    void Paint(HDC dc) override;
    bool AnswerQuery(ui::Query q, std::wstring& answer) override;

private:
    ui::TPicture picture_;
    std::wstring description_;
};

// A dialog window: stays on top, is centred on the screen with the given client size, paints
// a background picture under its controls, and lets its buttons take the keyboard focus.
class TDialogForm : public ui::TForm {
public:
    TDialogForm(std::wstring formClass, std::wstring name, int clientWidth, int clientHeight);
    ~TDialogForm() override;
    void SetClientSize(int width, int height);
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    // The button that gets the focus when the dialog opens.
    void SetFocusedButton(ui::TWinControl* button) { focusTarget_ = button; }
    ui::TWinControl* FocusedButton() const { return focusTarget_; }

protected:
    DWORD ExStyle() const override { return WS_EX_TOPMOST; }
    void AfterCreate() override;
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    // The background under every control; empty for the plain face colour.
    void SetBackdrop(const ui::TPicture& picture);
    const ui::TPicture* Backdrop() const { return backdrop_.Empty() ? nullptr : &backdrop_; }
    // Buttons, in tab order; Tab and the arrow keys move the focus among the visible ones.
    void AddTabStop(ui::TWinControl& button) { tabStops_.push_back(&button); }
    // Puts the buttons and check boxes above the other controls, the background picture under them.
    virtual void Arrange() {}

private:
    friend class TDialogButton;
    void MoveFocus(ui::TWinControl& from, int step);
    void Centre();

    int clientWidth_, clientHeight_;
    ui::TPicture backdrop_;
    UniqueGdiObject backdropBrush_;
    ui::TWinControl* focusTarget_ = nullptr;
    std::vector<ui::TWinControl*> tabStops_;
};

// The question window. RESULT is 0 while it is open, 6 after Button_Ja, 7 after Button_Nein and
// 99 after Button_Ok; it refuses to close while RESULT is 0.
class TForm_YesNo : public TDialogForm {
public:
    TForm_YesNo();
    unsigned RESULT = 0;

    TDialogPicture& Image_Back;
    TDialogPicture& Image1;
    ui::THTMLabel& HTMLabel1;
    ui::TCheckBox& CheckBox_Remember;
    ui::TBrioButton& Button_Ja;
    ui::TBrioButton& Button_Nein;
    ui::TBrioButton& Button_Ok;

    // The icon: stripe cell index at 64 pixels.
    void SetIcon(int stripeIndex);
    // Shows or hides the check box; without it the text gets its height (113 pixels).
    void ShowCheckBox(bool show);
    // Shows the window modally (owner disabled meanwhile) and returns RESULT.
    unsigned Execute(HWND owner);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Arrange() override;

private:
    void Answer(unsigned result);
};

// The warning window shown before dangerous actions: three texts on the warning picture and
// the buttons Button_Yes and Button_No. OK is true after Yes.
class TForm_Warning : public TDialogForm {
public:
    TForm_Warning();
    bool OK = false;

    TDialogPicture& Image_Back;
    ui::THTMLabel& HTMLabel_oben;
    ui::THTMLabel& HTMLabel_Mitte;
    ui::THTMLabel& HTMLabel_unten;
    ui::TBrioButton& Button_Yes;
    ui::TBrioButton& Button_No;

    // Shows the window modally and returns OK.
    bool Execute(HWND owner);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN; }
    void Arrange() override;
};

// The dialog functions. remember receives the check box's state (false when it is hidden);
// defaultButton 6 or 7 chooses the button that has the focus.
unsigned AskDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                   bool& remember, bool showCheckBox, const std::wstring& checkBoxText);
// Only OK, in the row of the other buttons; returns 99.
unsigned InfoDialog(int icon, const std::wstring& text, const std::wstring& caption, bool& remember, bool showCheckBox,
                    const std::wstring& checkBoxText);
// OK and abort: 6 for OK, 7 for abort.
unsigned AskOkAbortDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                          bool& remember, bool showCheckBox, const std::wstring& checkBoxText);
// Two buttons of the caller's captions, as wide as the wider caption plus 16; no check box.
unsigned AskTwoButtonsDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                             const std::wstring& noCaption, const std::wstring& yesCaption);
// A button of the caller's caption (6) and OK (99), OK focused.
unsigned AskCustomOrOkDialog(int icon, const std::wstring& text, const std::wstring& caption, bool& remember,
                             bool showCheckBox, const std::wstring& customCaption, const std::wstring& checkBoxText);
// The restart notice: information with the computer icon and no check box.
void RebootNeededInfo(const std::wstring& text, const std::wstring& caption);

// The main window's question and message services (caption ProgramTitle).
unsigned AskYesOrNo(const std::wstring& text, unsigned defaultButton);
unsigned AskYesOrNo_Custom(const std::wstring& text, const std::wstring& checkBoxText, bool& remember, bool showCheckBox,
                           unsigned defaultButton, int iconIndex);
void Show_Info(const std::wstring& text);
void Show_Warning(const std::wstring& text);
void Show_Error(const std::wstring& text);
void Show_CustomMessage(const std::wstring& text, int iconIndex);

// The warning window with its three texts; true when the user chose Yes.
bool AskWarning(const std::wstring& top, const std::wstring& middle, const std::wstring& bottom);

}  // namespace pv
