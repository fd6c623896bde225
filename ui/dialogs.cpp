/*
 * Builds the program's modal question and warning windows. TDialogForm is a centred form with a
 * backdrop picture. Its pictures, HTML labels and flat buttons each copy the part of that picture
 * lying under them, and check boxes get it through a pattern brush. The form also keeps a tab-stop
 * list for Tab and arrow keys, and a focus target it restores when activated. TForm_YesNo carries
 * Yes, No and OK buttons that the dialog functions caption, hide and move for each kind of
 * question. TForm_Warning is a two-button form on a fixed warning picture. Each function builds a
 * fresh form, runs it modally with the active visible window as owner and reads the result
 * afterwards.
 */
#include "ui/dialogs.h"

#include <algorithm>

#include "foundation/message_table.h"
#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/environment.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skinning.h"
#include "ui/theme.h"

namespace pv {

namespace {

// The question windows' background, read once per process and kept.
const ui::TPicture& AskerBackground() {
    // The picture is loaded on the first call and shared by every question window after that.
    static const ui::TPicture picture = ui::PictureFromSkinImage(LoadSkinPicture(L"Background_Asker.bmp"));
    return picture;
}

// The icon stripe of the dialogs, read once per process.
const TStripeSkinner& DialogStripe() {
    static const TStripeSkinner stripe = [] {
        TStripeSkinner s;
        // A failed load is only logged; the default-constructed stripe is kept and used for every
        // later icon.
        if (!LoadMainStripe(s)) DebugLine(L"*** Dialogs: no icon stripe could be loaded");
        return s;
    }();
    return stripe;
}

// Copies the part of the backdrop that lies under a control of the dialog into its picture.
void DrawBackdrop(HDC dc, const ui::TPicture* backdrop, const ui::TWinControl& control) {
    // Without a backdrop nothing is copied, and the control paints over whatever the DC holds.
    if (!backdrop || backdrop->Empty()) return;
    UniqueDC memory(::CreateCompatibleDC(dc));
    HDC mem = memory.get();
    if (!mem) return;
    // The backdrop is in the form's client coordinates, so the copy starts at the control's Left
    // and Top. A control at (88,16) shows the backdrop from (88,16) onwards.
    HGDIOBJ old = ::SelectObject(mem, backdrop->bitmap->get());
    ::BitBlt(dc, 0, 0, control.Width(), control.Height(), mem, control.Left(), control.Top(), SRCCOPY);
    ::SelectObject(mem, old);
}

// Measures on the screen DC, so button widths can be computed before any painting.
int TextWidthOf(HFONT font, const std::wstring& text) {
    HDC dc = ::GetDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, font);
    SIZE size{0, 0};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
    return size.cx;
}

// An HTML label that shows the dialog's background behind its text.
class TDialogHtmlLabel : public ui::THTMLabel {
public:
    using THTMLabel::THTMLabel;
    const ui::TPicture* Backdrop = nullptr;

protected:
    void Paint(HDC dc) override {
        // The backdrop is painted first, and the label's text is then drawn over it.
        DrawBackdrop(dc, Backdrop, *this);
        THTMLabel::Paint(dc);
    }
};

// The window the dialogs are modal to: the active window of this thread, if any.
HWND DialogOwner() {
    HWND active = ::GetActiveWindow();
    // Only a visible active window becomes the owner; otherwise the dialog has none.
    return active && ::IsWindowVisible(active) ? active : nullptr;
}

}  // namespace

// A flat button of a dialog: shows the dialog's background around its caption, takes the keyboard
// focus (drawn as a dotted frame) and is pressed with Enter or Space.
class TDialogButton : public ui::TBrioButton {
public:
    TDialogButton(TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h, const std::wstring& caption)
        : TBrioButton(parent, std::move(name), tag, x, y, caption), form_(dynamic_cast<TDialogForm*>(parent)) {
        // AutoWidth is turned off and the given size replaces the 100x33 set by the base
        // constructor, so a translated caption cannot resize the button.
        AutoWidth = false;
        SetBounds(x, y, w, h);
    }
    const ui::TPicture* Backdrop = nullptr;

protected:
    void Paint(HDC dc) override {
        DrawBackdrop(dc, Backdrop, *this);
        TBrioButton::Paint(dc);
        // The dotted frame is inset 3 pixels and drawn only while this button has the keyboard
        // focus. The colours are set because DrawFocusRect draws with the DC's text and background
        // colours.
        if (Handle() && ::GetFocus() == Handle()) {
            RECT rc{3, 3, Width() - 3, Height() - 3};
            ::SetTextColor(dc, RGB(0, 0, 0));
            ::SetBkColor(dc, RGB(255, 255, 255));
            ::DrawFocusRect(dc, &rc);
        }
    }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
            case WM_SETFOCUS:
                // Records this button with the form, so that reactivating the dialog returns the
                // focus here.
                if (form_) form_->SetFocusedButton(this);
                Invalidate();
                break;
            case WM_KILLFOCUS:
                Invalidate();
                break;
            case WM_LBUTTONDOWN:
                // A mouse press moves the focus to the button, then falls through to the base
                // handling.
                if (Enabled()) ::SetFocus(Handle());
                break;
            case WM_KEYDOWN:
                // Enter and Space click the button, and the key is consumed.
                if (wp == VK_RETURN || wp == VK_SPACE) {
                    if (Enabled()) Click();
                    return 0;
                }
                if (form_ && (wp == VK_TAB || wp == VK_LEFT || wp == VK_RIGHT || wp == VK_UP || wp == VK_DOWN)) {
                    // Left, Up and Shift+Tab move backwards; GetKeyState is negative while Shift
                    // is held down.
                    const bool back = wp == VK_LEFT || wp == VK_UP || (wp == VK_TAB && ::GetKeyState(VK_SHIFT) < 0);
                    form_->MoveFocus(*this, back ? -1 : 1);
                    return 0;
                }
                break;
        }
        return TBrioButton::HandleMessage(msg, wp, lp);
    }

private:
    TDialogForm* form_;
};

// ---- TDialogPicture ----------------------------------------------------------------------

void TDialogPicture::SetPicture(const ui::TPicture& picture, const std::wstring& description) {
    picture_ = picture;
    description_ = description;
    Invalidate();
}

void TDialogPicture::Paint(HDC dc) {
    DrawBackdrop(dc, Backdrop, *this);
    picture_.Draw(dc, 0, 0);
}

bool TDialogPicture::AnswerQuery(ui::Query q, std::wstring& answer) {
    if (q != ui::Query::Text) return TWinControl::AnswerQuery(q, answer);
    // The Text query answers the description given with the picture, for example
    // "Background_Asker.bmp" or "stripe:5".
    answer = description_;
    return true;
}

// ---- TDialogForm -------------------------------------------------------------------------

TDialogForm::TDialogForm(std::wstring formClass, std::wstring name, int clientWidth, int clientHeight)
    : TForm(std::move(formClass), std::move(name), clientWidth, clientHeight),
      clientWidth_(clientWidth),
      clientHeight_(clientHeight) {}

TDialogForm::~TDialogForm() = default;

void TDialogForm::SetBackdrop(const ui::TPicture& picture) {
    backdrop_ = picture;
    // The old brush is released first. An empty backdrop leaves no brush, so check boxes keep
    // their default colours.
    backdropBrush_.reset();
    if (!backdrop_.Empty()) backdropBrush_.reset(::CreatePatternBrush(static_cast<HBITMAP>(backdrop_.bitmap->get())));
}

void TDialogForm::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
    // Before the window exists only the size is stored, and AfterCreate centres the window with
    // it.
    if (Handle()) Centre();
}

void TDialogForm::Centre() {
    // Turns the wanted client size into a window size for the window's current style and extended
    // style.
    RECT rc{0, 0, clientWidth_, clientHeight_};
    ::AdjustWindowRectEx(&rc, static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(Handle(), GWL_EXSTYLE)));
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - w) / 2, y = (::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    SetBounds(x, y, w, h);
    // The frame the system gives may differ from what AdjustWindowRectEx promised; the client
    // area is what counts.
    RECT client;
    ::GetClientRect(Handle(), &client);
    if (client.right != clientWidth_ || client.bottom != clientHeight_) {
        // Example: wanting 460x180 but getting a 456x176 client area grows the window by 4 each
        // way, and it is centred again.
        const int fw = w + clientWidth_ - client.right, fh = h + clientHeight_ - client.bottom;
        SetBounds((::GetSystemMetrics(SM_CXSCREEN) - fw) / 2, (::GetSystemMetrics(SM_CYSCREEN) - fh) / 2, fw, fh);
    }
}

void TDialogForm::AfterCreate() {
    TForm::AfterCreate();
    Centre();
}

void TDialogForm::MoveFocus(ui::TWinControl& from, int step) {
    std::vector<ui::TWinControl*> visible;
    for (auto* b : tabStops_)
        if (b->Visible() && b->Enabled() && b->Handle()) visible.push_back(b);
    if (visible.empty()) return;
    auto it = std::find(visible.begin(), visible.end(), &from);
    const int n = static_cast<int>(visible.size());
    // A control that is not in the list counts as position 0. Adding n before the second modulo
    // handles negative steps: with n=3, at=0 and step -1, (-1 % 3 + 3) % 3 = 2, so the focus wraps
    // to the last stop.
    const int at = it == visible.end() ? 0 : static_cast<int>(it - visible.begin());
    ::SetFocus(visible[static_cast<size_t>(((at + step) % n + n) % n)]->Handle());
}

LRESULT TDialogForm::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SHOWWINDOW:
            // wp is nonzero only when the window is being shown, so the z-order is arranged just
            // before the dialog appears.
            if (wp) Arrange();
            break;
        case WM_ACTIVATE:
            // The focus goes to the chosen button, not to the window itself.
            if (LOWORD(wp) != WA_INACTIVE && focusTarget_ && focusTarget_->Handle() && focusTarget_->Visible()) {
                ::SetFocus(focusTarget_->Handle());
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            // Check boxes show the background picture behind their text.
            if (backdropBrush_) {
                HDC dc = reinterpret_cast<HDC>(wp);
                // The brush origin is moved by the control's offset within the form, so the
                // pattern lines up with the backdrop behind the control. The text is drawn
                // transparently in the theme colour.
                RECT rc;
                ::GetWindowRect(reinterpret_cast<HWND>(lp), &rc);
                ::MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&rc), 2);
                ::SetBrushOrgEx(dc, -rc.left, -rc.top, nullptr);
                ::SetTextColor(dc, ui::CurrentTheme().text);
                ::SetBkMode(dc, TRANSPARENT);
                return reinterpret_cast<LRESULT>(backdropBrush_.get());
            }
            break;
    }
    return TForm::HandleMessage(msg, wp, lp);
}

// ---- TForm_YesNo -------------------------------------------------------------------------

namespace {
constexpr int kYesNoWidth = 460, kYesNoHeight = 180;
// The label is 92 pixels high while the check box at y 114 is shown, and 113 pixels high when the
// box is hidden so the text can use that room.
constexpr int kLabelHeight = 92, kLabelHeightWithoutCheckBox = 113;
}  // namespace

TForm_YesNo::TForm_YesNo()
    : TDialogForm(L"TForm_YesNo", L"Form_YesNo", kYesNoWidth, kYesNoHeight),
      Image_Back(Add<TDialogPicture>(L"Image_Back", 0, 0, kYesNoWidth, 212)),
      Image1(Add<TDialogPicture>(L"Image1", 8, 16, 64, 64)),
      HTMLabel1(Add<TDialogHtmlLabel>(L"HTMLabel1", 1, 88, 16, 368, kLabelHeight, L"")),
      CheckBox_Remember(Add<ui::TCheckBox>(L"CheckBox_Remember", 1, 88, 114, 368, L"Nicht mehr fragen")),
      Button_Ja(Add<TDialogButton>(L"Button_Ja", 1, 133, 140, 96, 29, L"Ja")),
      Button_Nein(Add<TDialogButton>(L"Button_Nein", 1, 237, 140, 96, 29, L"Nein")),
      Button_Ok(Add<TDialogButton>(L"Button_Ok", 1, 356, 148, 96, 27, L"OK")) {
    caption_ = L"Frage";
    // SetBackdrop runs before any child reads Backdrop(), so the picture, label and buttons all
    // get the asker picture.
    SetBackdrop(AskerBackground());
    Image_Back.SetPicture(AskerBackground(), L"Background_Asker.bmp");
    Image1.Backdrop = Backdrop();
    static_cast<TDialogHtmlLabel&>(HTMLabel1).Backdrop = Backdrop();
    for (ui::TBrioButton* b : {&Button_Ja, &Button_Nein, &Button_Ok}) {
        static_cast<TDialogButton*>(b)->Backdrop = Backdrop();
        // The tab order is Yes, No, OK, the order in which the buttons are added here.
        AddTabStop(*b);
    }
    Button_Ja.OnClick = [this](ui::TWinControl&) { Answer(kAnswerYes); };
    Button_Nein.OnClick = [this](ui::TWinControl&) { Answer(kAnswerNo); };
    Button_Ok.OnClick = [this](ui::TWinControl&) { Answer(kAnswerOk); };
    // Yes holds the initial focus until a dialog function picks another button.
    SetFocusedButton(&Button_Ja);
    // Translation and button skinning come last, once every child exists.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    ui::ApplyButtonSkin(*this);
}

void TForm_YesNo::SetIcon(int stripeIndex) {
    // A 64-pixel icon from the dialog stripe. Its "stripe:N" description is what a Text query on
    // the image returns.
    Image1.SetPicture(ui::PictureFromSkinImage(DialogStripe().GetOnePngImage(64, stripeIndex, false, 1.0f)),
                      L"stripe:" + std::to_wstring(stripeIndex));
}

void TForm_YesNo::ShowCheckBox(bool show) {
    CheckBox_Remember.SetVisible(show);
    // Hiding the check box lengthens the label into the freed space, and showing it shortens the
    // label again.
    HTMLabel1.SetBounds(HTMLabel1.Left(), HTMLabel1.Top(), HTMLabel1.Width(),
                        show ? kLabelHeight : kLabelHeightWithoutCheckBox);
}

void TForm_YesNo::Answer(unsigned result) {
    // RESULT is set before Close; HandleMessage refuses WM_CLOSE while RESULT is still 0.
    RESULT = result;
    Close(static_cast<int>(result));
}

unsigned TForm_YesNo::Execute(HWND owner) {
    // Resetting RESULT to 0 means close requests are refused until a button sets an answer.
    RESULT = 0;
    ShowModal(owner);
    return RESULT;
}

void TForm_YesNo::Arrange() {
    // Before the controls have handles there is nothing to reorder.
    if (!Image_Back.Handle()) return;
    // The buttons may reach into the text's area (two-button layout); they stay above it.
    for (ui::TWinControl* c : {static_cast<ui::TWinControl*>(&CheckBox_Remember), static_cast<ui::TWinControl*>(&Button_Ok),
                               static_cast<ui::TWinControl*>(&Button_Nein), static_cast<ui::TWinControl*>(&Button_Ja)})
        if (c->Handle()) ::SetWindowPos(c->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(Image_Back.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT TForm_YesNo::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Only a button leaves the question: every other close request is refused.
    if (msg == WM_CLOSE && RESULT == 0) return 0;
    return TDialogForm::HandleMessage(msg, wp, lp);
}

// ---- TForm_Warning -----------------------------------------------------------------------

namespace {
constexpr int kWarningWidth = 640, kWarningHeight = 250;

const ui::TPicture& WarningBackground() {
    static const ui::TPicture picture = ui::PictureFromSkinImage(LoadCommonSkinPicture(L"WARNING.bmp"));
    return picture;
}

HtmlStyle WarningTextStyle(int pt) {
    HtmlStyle s;
    s.fontFace = L"Tahoma";
    s.fontSizePt = pt;
    s.color = RGB(255, 255, 255);
    s.linkColor = RGB(255, 255, 255);
    return s;
}
}  // namespace

TForm_Warning::TForm_Warning()
    : TDialogForm(L"TForm_Warning", L"Form_Warning", kWarningWidth, kWarningHeight),
      Image_Back(Add<TDialogPicture>(L"Image_Back", 0, 0, kWarningWidth, kWarningHeight)),
      HTMLabel_oben(Add<TDialogHtmlLabel>(L"HTMLabel_oben", 1, 160, 30, 456, 40, L"ACHTUNG!")),
      HTMLabel_Mitte(Add<TDialogHtmlLabel>(L"HTMLabel_Mitte", 1, 160, 76, 456, 76, L"")),
      HTMLabel_unten(Add<TDialogHtmlLabel>(L"HTMLabel_unten", 1, 160, 158, 456, 34,
                                           L"Wollen Sie die markierten %1 Dateien  jetzt wirklich l\u00F6schen?")),
      Button_Yes(Add<TDialogButton>(L"Button_Yes", 1, 408, 198, 100, 29, L"Ja")),
      Button_No(Add<TDialogButton>(L"Button_No", 1, 516, 198, 100, 29, L"Nein")) {
    caption_ = L"Warning";
    SetBackdrop(WarningBackground());
    Image_Back.SetPicture(WarningBackground(), L"WARNING.bmp");
    // The font sizes are taken in loop order: 16 points for the top label and 10 for the middle
    // and bottom labels.
    const int sizes[] = {16, 10, 10};
    int i = 0;
    for (ui::THTMLabel* l : {&HTMLabel_oben, &HTMLabel_Mitte, &HTMLabel_unten}) {
        static_cast<TDialogHtmlLabel*>(l)->Backdrop = Backdrop();
        // Theme text colouring is turned off, so the white colour from the style is kept.
        l->ThemeTextColor = false;
        l->Style = WarningTextStyle(sizes[i++]);
    }
    for (ui::TBrioButton* b : {&Button_Yes, &Button_No}) {
        static_cast<TDialogButton*>(b)->Backdrop = Backdrop();
        AddTabStop(*b);
    }
    Button_Yes.OnClick = [this](ui::TWinControl&) {
        // OK is set before Close, so Execute returns true only after Yes.
        OK = true;
        Close(1);
    };
    Button_No.OnClick = [this](ui::TWinControl&) {
        OK = false;
        Close(0);
    };
    // No gets the initial focus, so pressing Enter at once answers no.
    SetFocusedButton(&Button_No);
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    ui::ApplyButtonSkin(*this);
    // Light captions on the warning picture, whatever the skin.
    for (ui::TBrioButton* b : {&Button_Yes, &Button_No}) {
        b->FontColor = RGB(255, 255, 255);
        b->BorderColor = b->BorderColorHover = RGB(255, 255, 255);
    }
    // The captions come from the message table after translation, replacing the German defaults.
    Button_Yes.SetCaption(Msg(MessageId::MESSAGE_YES));
    Button_No.SetCaption(Msg(MessageId::MESSAGE_NO));
}

bool TForm_Warning::Execute(HWND owner) {
    // Any way of closing other than Yes leaves OK false.
    OK = false;
    ShowModal(owner);
    return OK;
}

void TForm_Warning::Arrange() {
    if (!Image_Back.Handle()) return;
    // The buttons go to the top and the background picture to the bottom, so the picture never
    // hides a button.
    for (ui::TBrioButton* b : {&Button_No, &Button_Yes})
        if (b->Handle()) ::SetWindowPos(b->Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::SetWindowPos(Image_Back.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// ---- the dialog functions ----------------------------------------------------------------

namespace {

// The common set-up of the question window.
void Prepare(TForm_YesNo& f, int icon, const std::wstring& text, const std::wstring& caption, bool showCheckBox,
             const std::wstring& checkBoxText) {
    f.SetIcon(icon);
    f.HTMLabel1.SetHtmlText(text);
    f.SetCaption(caption);
    f.CheckBox_Remember.SetCaption(checkBoxText);
    // The box is unchecked for every new question. ShowCheckBox runs last and sets the label
    // height to match.
    f.CheckBox_Remember.SetChecked(false);
    f.ShowCheckBox(showCheckBox);
}

void FocusDefault(TForm_YesNo& f, unsigned defaultButton) {
    // Any default other than kAnswerNo, including unknown values, focuses Yes.
    f.SetFocusedButton(defaultButton == kAnswerNo ? &f.Button_Nein : &f.Button_Ja);
}

unsigned RunYesNo(TForm_YesNo& f, bool& remember) {
    const unsigned result = f.Execute(DialogOwner());
    // remember is true only when the box was both shown and checked.
    remember = f.CheckBox_Remember.Visible() && f.CheckBox_Remember.Checked();
    return result;
}

}  // namespace

unsigned AskDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                   bool& remember, bool showCheckBox, const std::wstring& checkBoxText) {
    TForm_YesNo f;
    Prepare(f, icon, text, caption, showCheckBox, checkBoxText);
    f.Button_Ja.SetCaption(Msg(MessageId::MESSAGE_ASKER_YES));
    f.Button_Nein.SetCaption(Msg(MessageId::MESSAGE_ASKER_NO));
    // A yes/no question hides OK, leaving Yes and No at y 140.
    f.Button_Ok.SetVisible(false);
    FocusDefault(f, defaultButton);
    return RunYesNo(f, remember);
}

unsigned InfoDialog(int icon, const std::wstring& text, const std::wstring& caption, bool& remember, bool showCheckBox,
                    const std::wstring& checkBoxText) {
    TForm_YesNo f;
    Prepare(f, icon, text, caption, showCheckBox, checkBoxText);
    f.Button_Ja.SetVisible(false);
    f.Button_Nein.SetVisible(false);
    f.Button_Ok.SetCaption(Msg(MessageId::MESSAGE_ASKER_OK));
    // OK moves from y 148 up to the Yes row at y 140, taking the place of the two hidden buttons.
    f.Button_Ok.SetBounds(f.Button_Ok.Left(), f.Button_Ja.Top(), f.Button_Ok.Width(), f.Button_Ok.Height());
    f.SetFocusedButton(&f.Button_Ok);
    return RunYesNo(f, remember);
}

unsigned AskOkAbortDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                          bool& remember, bool showCheckBox, const std::wstring& checkBoxText) {
    TForm_YesNo f;
    Prepare(f, icon, text, caption, showCheckBox, checkBoxText);
    f.Button_Ja.SetCaption(Msg(MessageId::MESSAGE_ASKER_OK));
    // Yes is captioned OK and No is captioned Abort, so the result uses the Yes and No answer
    // values.
    f.Button_Nein.SetCaption(Msg(MessageId::MESSAGE_ABORT));
    f.Button_Ok.SetVisible(false);
    FocusDefault(f, defaultButton);
    return RunYesNo(f, remember);
}

unsigned AskTwoButtonsDialog(int icon, const std::wstring& text, const std::wstring& caption, unsigned defaultButton,
                             const std::wstring& noCaption, const std::wstring& yesCaption) {
    TForm_YesNo f;
    Prepare(f, icon, text, caption, false, L"");
    f.Button_Ok.SetVisible(false);
    // Example: the client area shrinks from 460x180 to 460x148, and both buttons move up 32
    // pixels, from y 140 to 108.
    f.SetClientSize(f.ClientWidth(), f.ClientHeight() - 32);
    f.Button_Ja.SetCaption(yesCaption);
    f.Button_Nein.SetCaption(noCaption);
    // Both buttons get the same width, the wider caption plus 16 pixels.
    const int width = std::max(TextWidthOf(f.Button_Ja.Font(), yesCaption), TextWidthOf(f.Button_Nein.Font(), noCaption)) + 16;
    const int top = f.Button_Ja.Top() - 32;
    const ui::THTMLabel& label = f.HTMLabel1;
    // The buttons sit 16 pixels inside the label's edges. With the label at x 88 and 368 wide, Yes
    // starts at 104 and a button 80 pixels wide puts No at 360. The enlarged label reaches down to
    // these buttons, which Arrange keeps above it.
    f.Button_Ja.SetBounds(label.Left() + 16, top, width, f.Button_Ja.Height());
    f.Button_Nein.SetBounds(label.Left() + label.Width() - 16 - width, top, width, f.Button_Nein.Height());
    FocusDefault(f, defaultButton);
    // This dialog has no check box, so the remember result is discarded.
    bool remember = false;
    return RunYesNo(f, remember);
}

unsigned AskCustomOrOkDialog(int icon, const std::wstring& text, const std::wstring& caption, bool& remember,
                             bool showCheckBox, const std::wstring& customCaption, const std::wstring& checkBoxText) {
    TForm_YesNo f;
    Prepare(f, icon, text, caption, showCheckBox, checkBoxText);
    f.Button_Nein.SetVisible(false);
    f.Button_Ja.SetCaption(customCaption);
    // The custom button starts at the check box's left edge (x 88) and is as wide as its caption
    // plus 16 pixels.
    f.Button_Ja.SetBounds(f.CheckBox_Remember.Left(), f.Button_Ja.Top(),
                          TextWidthOf(f.Button_Ja.Font(), customCaption) + 16, f.Button_Ja.Height());
    f.Button_Ok.SetCaption(Msg(MessageId::MESSAGE_ASKER_OK));
    // OK is right-aligned 8 pixels from the client edge on the same row: 460 - 8 - 96 = 356.
    f.Button_Ok.SetBounds(f.ClientWidth() - 8 - f.Button_Ok.Width(), f.Button_Ja.Top(), f.Button_Ok.Width(),
                          f.Button_Ok.Height());
    f.SetFocusedButton(&f.Button_Ok);
    return RunYesNo(f, remember);
}

void RebootNeededInfo(const std::wstring& text, const std::wstring& caption) {
    bool remember = false;
    // An information box with the restart icon and no check box; its answer is ignored.
    InfoDialog(kIconRestart, text, caption, remember, false, L"");
}

unsigned AskYesOrNo(const std::wstring& text, unsigned defaultButton) {
    bool remember = false;
    // Asks with the question icon and the program title as caption, and discards the remember
    // result.
    return AskDialog(kIconQuestion, text, ProgramTitle, defaultButton, remember, false, L"");
}

unsigned AskYesOrNo_Custom(const std::wstring& text, const std::wstring& checkBoxText, bool& remember, bool showCheckBox,
                           unsigned defaultButton, int iconIndex) {
    // The only variant that passes the caller's icon and check box through and hands the remember
    // flag back.
    return AskDialog(iconIndex, text, ProgramTitle, defaultButton, remember, showCheckBox, checkBoxText);
}

void Show_CustomMessage(const std::wstring& text, int iconIndex) {
    bool remember = false;
    // Every message box here uses the program title as caption and hides the check box.
    InfoDialog(iconIndex, text, ProgramTitle, remember, false, L"");
}

void Show_Info(const std::wstring& text) { Show_CustomMessage(text, kIconInformation); }
void Show_Warning(const std::wstring& text) { Show_CustomMessage(text, kIconWarning); }
void Show_Error(const std::wstring& text) { Show_CustomMessage(text, kIconError); }

// Returns true only when Yes was clicked. Each text is HTML for its label: the heading, the middle
// part and the final question.
bool AskWarning(const std::wstring& top, const std::wstring& middle, const std::wstring& bottom) {
    TForm_Warning f;
    f.HTMLabel_oben.SetHtmlText(top);
    f.HTMLabel_Mitte.SetHtmlText(middle);
    f.HTMLabel_unten.SetHtmlText(bottom);
    return f.Execute(DialogOwner());
}

}  // namespace pv
