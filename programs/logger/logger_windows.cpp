/*
 * Builds the logger's two windows from skin pictures and message-table texts. The notification
 * takes a notices entry and gets its top text, HTML body and status picture from notices::FaceOf.
 * The owner then shows it with SlideIn, updates it with SetTimeLeft and removes it with Hide. Its
 * close image and WM_CLOSE only set a flag, which the owner reads through Closed(). The live
 * window is constructed, then created and positioned hidden by Place, shown by Begin and given its
 * hidden figures by Refresh; its stop button and close image call OnFinished and OnAbort. Both
 * forms paint their own skin background and turn client hit tests into caption hits, so they can
 * be dragged from anywhere.
 */
#include "programs/logger/logger_windows.h"

#include <algorithm>

#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/skinning.h"
#include "ui/skins/skin_ini.h"
#include "ui/theme.h"

namespace pv {

namespace {

// Looks up the text of id and converts it to UTF-16, the string type the notices texts are kept
// in.
std::u16string U16(MessageId id) { return ToU16(Msg(id)); }

// A label the window can be dragged by: clicks pass through it to the window.
class TDragLabel : public ui::TLabel {
public:
    using ui::TLabel::TLabel;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        // HTTRANSPARENT hands the hit test to the form beneath, whose own handler answers
        // HTCAPTION, so dragging on the label drags the whole window.
        if (msg == WM_NCHITTEST) return HTTRANSPARENT;
        return ui::TLabel::HandleMessage(msg, wp, lp);
    }
};

// The skin's text colour of the logger's windows, when the skin names one.
COLORREF LoggerFontColor(COLORREF fallback) {
    const std::wstring ini = ActiveSkinIni();
    // A skin without this key keeps the fallback, which callers pass as the current theme's text
    // colour.
    if (!SkinValueExists(ini, L"StartScreens", L"FontColor_Logger_Normal")) return fallback;
    return SkinColorToRGB(ReadSkinColor(ini, L"StartScreens", L"FontColor_Logger_Normal"));
}

void SetImages(ui::TOskevMouseImage3State& image, const wchar_t* normal, const wchar_t* hover) {
    image.Move_If_MousePressed = false;
    image.SetPicture_Normal(ui::PictureFromSkinImage(LoadSkinPicture(normal)));
    image.Picture_Highlight = ui::PictureFromSkinImage(LoadSkinPicture(hover));
    // The pressed state reuses the hover picture, so the image has only two looks.
    image.Picture_Pressed = image.Picture_Highlight;
}

// Read anew on each call; each window reads it once, in its constructor, so a changed setting
// applies to windows made afterwards.
bool Animations() { return AppSettings().Checked(L"CheckBox_Other_Anims"); }

RECT WorkArea() {
    // The whole primary screen from system metrics, taskbar included; only its right and bottom
    // edges are used, as the corner for the notification.
    RECT work{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return work;
}

}  // namespace

// Builds a fresh set on each call, so each SetTimeLeft looks the texts up again.
notices::Texts NoticeTexts() {
    notices::Texts t;
    t.timeLeft = U16(MessageId::MESSAGEHTML_PV5_HINT_TIMELEFT);
    t.refused = U16(MessageId::MESSAGEHTML_PV5_HINT_TYP4);
    t.noDriver = U16(MessageId::MESSAGEHTML_PV5_HINT_TYP99);
    t.warningTop = U16(MessageId::MESSAGE_PV7_HINT_WARNING);
    t.doneTop = U16(MessageId::MESSAGE_PV7_HINT_DONE_OK);
    t.nothingTop = U16(MessageId::MESSAGE_PV7_HINT_DONE_NOTHING);
    t.nothing = U16(MessageId::MESSAGEHTML_PV5_HINT_TYP3_NOTHINGDONE);
    t.oneEntry = U16(MessageId::MESSAGEHTML_PV7_HINT_TYP3_ONE_ENTRY);
    t.noDisplayName = U16(MessageId::MESSAGEHTML_PV7_HINT_TYP3_NODISPLAYNAME);
    t.moreEntries = U16(MessageId::MESSAGEHTML_PV7_HINT_TYP3_MORE_ENTRIES);
    return t;
}

std::wstring ElapsedText(uint32_t ms) {
    const uint32_t seconds = ms / 1000;
    // Pads to two digits: 7 becomes "07", 12 stays "12".
    auto two = [](uint32_t n) { return (n < 10 ? L"0" : L"") + std::to_wstring(n); };
    // Example: 3 725 000 ms is 3725 s, so "1:02" plus the hours text (3725 / 60 = 62, and 62 % 60
    // = 2). Seconds are dropped from an hour on.
    if (seconds >= 3600)
        return std::to_wstring(seconds / 3600) + L":" + two(seconds / 60 % 60) + L" " + Msg(MessageId::MESSAGE_HOURS);
    // Example: 187 000 ms is 187 s, so "3:07" plus the minutes text. The minutes are not padded,
    // and this form only runs up to 59:59.
    return std::to_wstring(seconds / 60) + L":" + two(seconds % 60) + L" " + Msg(MessageId::MESSAGE_MINUTES);
}

// ---- the notification -------------------------------------------------------------------------

TForm_PV5Hint::TForm_PV5Hint(const notices::HintWindowEntry& entry)
    : ui::TForm(L"TForm_PV5Hint", L"Form_PV5Hint", 400, 140),
      status_(Add<TAnimatedPicture>(L"Image_Status", 0, 16, 44, 52, 52)),
      top_(Add<TDragLabel>(L"Label_Top", 0, 12, 6, 340, 18, L"")),
      text_(Add<ui::THTMLabel>(L"HTMLabel_Hint", 0, 80, 38, 308, 74, L"")),
      timeLeft_(Add<TDragLabel>(L"Label_TimeLeft", 0, 80, 116, 300, 16, L"")),
      close_(Add<ui::TOskevMouseImage3State>(L"Image_Close", 0, 368, 2, 28, 24)) {
    // Kept in face_ so that Shown() can report what was decided, for example whether something was
    // recorded.
    face_ = notices::FaceOf(entry, NoticeTexts());
    background_ = ui::PictureFromSkinImage(LoadSkinPicture(L"Background_Log.bmp"));
    // The form takes the bitmap's size; when the picture fails to load it keeps 400 by 140.
    if (!background_.Empty()) SetBounds(0, 0, background_.width, background_.height);
    const COLORREF font = LoggerFontColor(ui::CurrentTheme().text);
    top_.SetCaption(FromU16(face_.top));
    // The top label stays white whatever colour the skin names.
    top_.FontColor = RGB(255, 255, 255);
    top_.ParentBackground = true;
    text_.ParentBackground = true;
    text_.ThemeTextColor = false;
    text_.Style.color = font;
    text_.SetHtmlText(FromU16(face_.html));
    timeLeft_.FontColor = font;
    timeLeft_.ParentBackground = true;
    status_.LoadSkin(FromU16(face_.picture));
    status_.SetAnimate(Animations());
    SetImages(close_, L"but_Close.png", L"but_Close_hover.png");
    close_.ParentBackground = true;
    // A click only records the wish; the owner sees Closed() on its next tick and hides and
    // destroys the window.
    close_.OnClick = [this](ui::TWinControl&) { closed_ = true; };
    // Gives the time-left label its first caption from the entry's display time.
    SetTimeLeft(entry.displayTimeMs);
}

void TForm_PV5Hint::SlideIn() {
    // The window handle is made here, not in the constructor, so everything above must happen
    // before this call.
    CreateHandle();
    SetCaption(ProgramTitle);
    const RECT work = WorkArea();
    const notices::Point at = notices::NotificationPlace(work.right, work.bottom, Width(), Height(), WindowsMajor >= 6);
    ::SetWindowPos(Handle(), HWND_TOPMOST, at.x, at.y, Width(), Height(), SWP_NOACTIVATE);
    // When the slide animation fails, the window is shown plainly, still without activation.
    if (!::AnimateWindow(Handle(), 250, AW_SLIDE | AW_VER_NEGATIVE)) ::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    ::InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm_PV5Hint::Hide(bool slide) {
    // Does nothing before the handle exists or once the window is hidden, so a second call has no
    // effect.
    if (!Handle() || !::IsWindowVisible(Handle())) return;
    if (!slide || !::AnimateWindow(Handle(), 250, AW_SLIDE | AW_VER_POSITIVE | AW_HIDE)) ::ShowWindow(Handle(), SW_HIDE);
}

void TForm_PV5Hint::SetTimeLeft(int32_t displayTimeMs) {
    timeLeft_.SetCaption(FromU16(notices::TimeLeftText(displayTimeMs, NoticeTexts())));
    timeLeft_.Invalidate();
}

void TForm_PV5Hint::Paint(HDC dc) {
    // Without a background picture, nothing is drawn behind the children.
    if (!background_.Empty()) background_.Draw(dc, 0, 0);
}

LRESULT TForm_PV5Hint::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCHITTEST) {  // the whole window moves like a caption
        // Only client-area hits become caption hits; any other result of the base handler is
        // passed on unchanged.
        const LRESULT hit = ui::TForm::HandleMessage(msg, wp, lp);
        return hit == HTCLIENT ? HTCAPTION : hit;
    }
    if (msg == WM_CLOSE) {  // Alt+F4 and the like count as the close image
        closed_ = true;
        // The base handler is skipped, so the window is not destroyed here; the owner decides.
        return 0;
    }
    return ui::TForm::HandleMessage(msg, wp, lp);
}

// ---- the live window --------------------------------------------------------------------------

TForm_PV5_Wait::TForm_PV5_Wait()
    : ui::TForm(L"TForm_PV5_Wait", L"Form_PV5_Wait", 400, 200),
      animation_(Add<TAnimatedPicture>(L"Image_Monitoring", 0, 20, 52, 64, 64)),
      header1_(Add<TDragLabel>(L"Label_Header1", 0, 96, 48, 290, 18, Msg(MessageId::MESSAGE_PVWAITER_HEADER1_PV7))),
      header2_(Add<TDragLabel>(L"Label_Header2", 0, 96, 68, 290, 18, L"")),
      header3_(Add<TDragLabel>(L"Label_Header3", 0, 96, 90, 290, 48, Msg(MessageId::MESSAGE_PVWAITER_HEADER2_PV7))),
      timeCaption_(Add<TDragLabel>(L"Label_TimeCaption", 0, 20, 124, 110, 16, Msg(MessageId::MESSAGE_PVWAITER_TIME))),
      time_(Add<TDragLabel>(L"Label_Time", 0, 130, 124, 120, 16, L"")),
      filesCaption_(Add<TDragLabel>(L"Label_FilesCaption", 0, 20, 140, 110, 16, Msg(MessageId::MESSAGE_PVWAITER_FILES))),
      files_(Add<TDragLabel>(L"Label_Files", 0, 130, 140, 120, 16, L"")),
      registryCaption_(Add<TDragLabel>(L"Label_RegistryCaption", 0, 20, 156, 110, 16,
                                       Msg(MessageId::MESSAGE_PVWAITER_REGISTRY))),
      registry_(Add<TDragLabel>(L"Label_Registry", 0, 130, 156, 120, 16, L"")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Finished", 0, 200, 152, Msg(MessageId::MESSAGE_PVWAITER_STOPBUTTON))),
      minimize_(Add<ui::TOskevMouseImage3State>(L"Image_Minimize", 0, 336, 6, 28, 24)),
      close_(Add<ui::TOskevMouseImage3State>(L"Image_Close", 0, 364, 6, 28, 24)) {
    background_ = ui::PictureFromSkinImage(LoadSkinPicture(L"Background_LogWait_Alpha.bmp"));
    if (!background_.Empty()) SetBounds(0, 0, background_.width, background_.height);
    const COLORREF font = LoggerFontColor(ui::CurrentTheme().text);
    // All nine labels get the skin's text colour and draw on the form's background.
    for (ui::TLabel* l : {&header1_, &header2_, &header3_, &timeCaption_, &time_, &filesCaption_, &files_,
                          &registryCaption_, &registry_}) {
        l->ParentBackground = true;
        l->FontColor = font;
    }
    // The figures are kept up to date but stay hidden.
    for (ui::TLabel* l : {&timeCaption_, &time_, &filesCaption_, &files_, &registryCaption_, &registry_})
        l->SetVisible(false);
    // The animation plays only when animations are on in the settings.
    animation_.LoadSkin(L"monitoring.gif");
    animation_.SetAnimate(Animations());
    SetImages(minimize_, L"but_minimize.png", L"but_minimize_hover.png");
    SetImages(close_, L"but_close.png", L"but_close_hover.png");
    minimize_.ParentBackground = close_.ParentBackground = true;
    // Neither callback hides the window itself; whoever sets them decides what happens.
    stop_.OnClick = [this](ui::TWinControl&) {
        if (OnFinished) OnFinished();
    };
    close_.OnClick = [this](ui::TWinControl&) {
        if (OnAbort) OnAbort();
    };
    minimize_.OnClick = [this](ui::TWinControl&) { ::ShowWindow(Handle(), SW_MINIMIZE); };
}

// The base runs first, so the handle exists before its layered attributes are set.
void TForm_PV5_Wait::AfterCreate() {
    ui::TForm::AfterCreate();
    // Alpha-blended, with the white of its corners left out.
    ::SetLayeredWindowAttributes(Handle(), RGB(255, 255, 255), 240, LWA_ALPHA | LWA_COLORKEY);
}

void TForm_PV5_Wait::Place() {
    CreateHandle();
    SetCaption(L"Watching Installation...");
    // Translated after the handle exists, and before the button is placed, because translation can
    // change its caption.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    // The button knows its width once it exists.
    stop_.SetBounds(Width() - stop_.Width() - 20, Height() - stop_.Height() - 14, stop_.Width(), stop_.Height());
    const notices::Point at = notices::LiveWindowPlace(::GetSystemMetrics(SM_CXSCREEN), Width());
    ::SetWindowPos(Handle(), HWND_TOPMOST, at.x, at.y, Width(), Height(), SWP_NOACTIVATE | SWP_HIDEWINDOW);
}

void TForm_PV5_Wait::Begin(const std::wstring& setupImagePath, uint32_t startTick) {
    // Refresh measures the elapsed time from this tick.
    start_ = startTick;
    const size_t slash = setupImagePath.find_last_of(L'\\');
    // Example: "C:\Setups\tool.exe" becomes "tool.exe"; a path without a backslash is shown whole.
    // Forward slashes are not split on.
    header2_.SetCaption(slash == std::wstring::npos ? setupImagePath : setupImagePath.substr(slash + 1));
    header2_.Invalidate();
    ::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
}

void TForm_PV5_Wait::Refresh(uint32_t now, uint64_t fileWrites, uint64_t registryAccesses) {
    // Unsigned subtraction stays right across the wrap of GetTickCount, as long as less than about
    // 49.7 days have passed.
    time_.SetCaption(ElapsedText(now - start_));
    files_.SetCaption(std::to_wstring(fileWrites));
    registry_.SetCaption(std::to_wstring(registryAccesses));
}

void TForm_PV5_Wait::Paint(HDC dc) {
    if (!background_.Empty()) background_.Draw(dc, 0, 0);
}

LRESULT TForm_PV5_Wait::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCHITTEST) {  // the background and the labels move the window
        const LRESULT hit = ui::TForm::HandleMessage(msg, wp, lp);
        return hit == HTCLIENT ? HTCAPTION : hit;
    }
    if (msg == WM_CLOSE) return 0;  // only its own images end the watching
    return ui::TForm::HandleMessage(msg, wp, lp);
}

}  // namespace pv
