/*
 * Lists the registry hives, analyses them as a background job and replaces them with the optimized
 * copies. While the analysis runs, a window can cover the desktop. rows_ is the page's copy of
 * engine_.Hives, and every list node stores its row index in Data. The order is: PageShown fills
 * the list. Analyse starts the job. The job's messages update rows_ while it runs, and its end
 * goes through AnalysisEnded to Summary. Summary is what enables the replace button used by
 * ReplaceHives. The Ask* and Reboot members are replaceable and have defaults set in the
 * constructor.
 */
#include "cleaners/ui/registry_defrag_page.h"

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/dialogs.h"
#include "ui/skinning.h"
#include "ui/skins/stripe_icons.h"

namespace pv {

namespace {
// Names of values under OptionsKey in HKLM. The value 1 hides the matching question.
const wchar_t kHideAnalyseHint[] = L"RegDefrag_HideAnalyseHint";
const wchar_t kHideNotRecommended[] = L"RegDefrag_HideNotRecommended";

wchar_t UserDecimalSeparator() {
    wchar_t sep[8] = {};
    // GetLocaleInfoW counts the terminating null, so a result above 1 means at least one character
    // was returned. Otherwise '.' is used.
    return ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) > 1 ? sep[0] : L'.';
}
}  // namespace

// The window that covers the desktop while the hives are saved: the desktop as it was, darkened,
// with a black band in the middle that asks the user to wait. The picture of the desktop stays in
// memory; nothing of it is written to disk.
class TForm_RegDefragWait : public ui::TForm {
public:
    TForm_RegDefragWait() : TForm(L"TForm_RegDefragWait", L"Form_RegDefragWait", 400, 300) {
        SetCaption(L"Please wait...");
    }
    ui::TBrioButton* Stop = nullptr;

    // The desktop is captured before the window exists, so the picture does not contain this
    // window. Open returns false when the handle cannot be created, and the caller then drops the
    // window.
    bool Open() {
        x_ = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
        y_ = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
        // The virtual screen spans all monitors, and its origin may be negative. The minimum of 1
        // keeps the bitmap sizes positive.
        w_ = std::max(1, ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
        h_ = std::max(1, ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
        Capture();
        TStripeSkinner stripe;
        if (LoadMainStripe(stripe)) icon_ = ui::PictureFromSkinImage(stripe.GetOnePngImage(64, 58, false, 1.0f));
        Stop = &Add<ui::TBrioButton>(L"BrioButton_WaitStop", 1, 0, 0, L"Abbrechen");
        if (!CreateHandle()) return false;
        if (!LanguageCode.empty()) TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
        ::SetWindowPos(Handle(), HWND_TOPMOST, x_, y_, w_, h_, SWP_SHOWWINDOW);
        // The band is 120 pixels high and centred. With h_ = 1080 it starts at 480, the Stop
        // button sits at 560, and the button's right edge is 24 pixels from the screen's edge.
        const int bandTop = (h_ - 120) / 2;
        Stop->SetBounds(w_ - Stop->Width() - 24, bandTop + 80, Stop->Width(), 28);
        ::SetTimer(Handle(), 1, 75, nullptr);
        return true;
    }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_TOPMOST | WS_EX_TOOLWINDOW; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
        if (msg == WM_TIMER && wp == 1) {
            // The icon's opacity swings between 16 and 239 in steps of 16.
            if (rising_) {
                // Starting at 64, the value climbs 80, 96 … 224, 240. At 240 the test fails and
                // the direction turns, and on the way down it stops at 16. Each turn costs one
                // tick with no change.
                if (opacity_ < 239) opacity_ += 16;
                else rising_ = false;
            } else {
                if (opacity_ > 16) opacity_ -= 16;
                else rising_ = true;
            }
            // Only the band is repainted, and it is not erased. WM_ERASEBKGND answering 1 leaves
            // all clearing to Paint, which fills every pixel itself.
            RECT r{0, (h_ - 120) / 2, w_, (h_ - 120) / 2 + 120};
            ::InvalidateRect(Handle(), &r, FALSE);
            return 0;
        }
        if (msg == WM_ERASEBKGND) return 1;
        return TForm::HandleMessage(msg, wp, lp);
    }
    void Paint(HDC dc) override {
        RECT all{0, 0, w_, h_};
        ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        if (shot_) {
            HDC mem = ::CreateCompatibleDC(dc);
            HGDIOBJ old = ::SelectObject(mem, shot_.get());
            // A constant alpha of 64 with no per-pixel alpha lays the whole desktop picture evenly
            // over the black fill. That darkens it to about a quarter of its brightness.
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 64, 0};
            ::AlphaBlend(dc, 0, 0, w_, h_, mem, 0, 0, w_, h_, bf);
            ::SelectObject(mem, old);
            ::DeleteDC(mem);
        }
        const int top = (h_ - 120) / 2;
        RECT band{0, top, w_, top + 120};
        ::FillRect(dc, &band, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        ::MoveToEx(dc, 0, top, nullptr);
        ::LineTo(dc, w_, top);
        ::MoveToEx(dc, 0, top + 119, nullptr);
        ::LineTo(dc, w_, top + 119);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
        const std::wstring line1 = Msg(MessageId::MESSAGE_REGDEFRAG_WAITER1), line2 = Msg(MessageId::MESSAGE_REGDEFRAG_WAITER2);
        LOGFONTW lf{};
        // A negative height asks for the character height in logical units. Both fonts are created
        // and deleted on every paint.
        lf.lfHeight = -27;
        lf.lfWeight = FW_BOLD;
        wcscpy_s(lf.lfFaceName, L"Tahoma");
        HFONT big = ::CreateFontIndirectW(&lf);
        lf.lfHeight = -16;
        HFONT small = ::CreateFontIndirectW(&lf);
        HGDIOBJ oldFont = ::SelectObject(dc, big);
        SIZE s{};
        ::GetTextExtentPoint32W(dc, line1.c_str(), static_cast<int>(line1.size()), &s);
        const int iconLeft = std::max(8, (w_ - 8 - 78 - static_cast<int>(s.cx)) / 2);
        if (!icon_.Empty()) {
            // The icon at the animation's opacity.
            HDC mem = ::CreateCompatibleDC(dc);
            HGDIOBJ old = ::SelectObject(mem, icon_.bitmap->get());
            // The icon's own per-pixel alpha is combined with the animated opacity.
            BLENDFUNCTION bf{AC_SRC_OVER, 0, static_cast<BYTE>(opacity_), AC_SRC_ALPHA};
            ::AlphaBlend(dc, iconLeft, top + 26, 64, 64, mem, 0, 0, icon_.width, icon_.height, bf);
            ::SelectObject(mem, old);
            ::DeleteDC(mem);
        }
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::TextOutW(dc, iconLeft + 70, top + 24, line1.c_str(), static_cast<int>(line1.size()));
        ::SelectObject(dc, small);
        ::TextOutW(dc, iconLeft + 74, top + 64, line2.c_str(), static_cast<int>(line2.size()));
        ::SelectObject(dc, oldFont);
        ::DeleteObject(big);
        ::DeleteObject(small);
    }

private:
    void Capture() {
        HDC screen = ::GetDC(nullptr);
        HDC mem = ::CreateCompatibleDC(screen);
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, w_, h_);
        if (bmp) {
            HGDIOBJ old = ::SelectObject(mem, bmp);
            ::BitBlt(mem, 0, 0, w_, h_, screen, x_, y_, SRCCOPY | CAPTUREBLT);
            ::SelectObject(mem, old);
            // The bitmap is selected out of the memory DC before it is kept, so Paint can select
            // it into its own DC.
            shot_ = UniqueGdiObject(bmp);
        }
        ::DeleteDC(mem);
        ::ReleaseDC(nullptr, screen);
    }
    int x_ = 0, y_ = 0, w_ = 1, h_ = 1;
    UniqueGdiObject shot_;
    ui::TPicture icon_;
    int opacity_ = 64;
    bool rising_ = true;
};

// The positions given here are placeholders until Layout runs. Node Data holds a row index cast to
// a pointer, not an address.
TForm_RegDefrag::TForm_RegDefrag(ui::TWinControl* parent)
    : TModulePage(parent, L"TForm_RegDefrag", 878, 569),
      list_(Add<ui::TTreeList>(L"VirtualDrawTree_RegDefrag_HX15", 1, 0, 0, 878, 300)),
      bar_(Add<ui::TCapacityBar>(L"AdvSmoothCapacityBar_RegDefrag", 0, 0, 300, 878, 104)),
      infoBar_(Add<ui::TPanel>(L"Panel_InfoBar", 0, 0, 404, 878, 88, static_cast<COLORREF>(15527148))),
      status_(infoBar_.Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 56, 8, 800, 72, L"")),
      bottom_(Add<ui::TPanel>(L"Panel_Unten", 0, 0, 492, 878, 58, RGB(255, 255, 255))),
      analyse_(bottom_.Add<ui::TBrioButton>(L"BrioButton_Analyse", 1, 0, 0, L"Analysieren")),
      replace_(bottom_.Add<ui::TBrioButton>(L"BrioButton_Replace", 1, 0, 0, L"Defragmentieren")),
      stop_(bottom_.Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 0, 0, L"Abbrechen")) {
    list_.Columns = {{L"Hive", 400, true}, {L"Bisherige Größe", 140, true}, {L"Optimierte Größe", 140, true},
                     {L"Ersparnis", 140, true}};
    list_.CheckBoxes = true;
    list_.MultiSelect = true;
    list_.OnGetText = [this](ui::TTreeNode& n, int column) {
        const size_t i = reinterpret_cast<size_t>(n.Data);
        // The index is checked against rows_, so a node left over from an earlier fill shows empty
        // text instead of reading past the end.
        return i < rows_.size() ? CellText(rows_[i], column) : std::wstring();
    };
    list_.OnChecked = [this](ui::TTreeNode& n) {
        const size_t i = reinterpret_cast<size_t>(n.Data);
        // Checks are ignored while the job runs. Otherwise engine_ and rows_ are changed together,
        // so the display, the summary and the next run all see the same choice.
        if (job_.Running() || i >= rows_.size()) return;
        rows_[i].Checked = engine_.Hives[i].Checked = n.Checked;
        // Before any analysis there are no sizes to add up, so only a finished analysis updates
        // the summary.
        if (Analyse_done) Summary();
    };
    TStripeSkinner stripe;
    if (LoadMainStripe(stripe)) {
        auto& picture = infoBar_.Add<ui::TOskevMouseImage3State>(L"Image_InfoBar", 0, 12, 28, 32, 32);
        picture.Move_If_MousePressed = false;
        const ui::TPicture p = ui::PictureFromSkinImage(stripe.GetOnePngImage(32, 3, false, 1.0f));
        picture.SetPicture_Normal(p);
        picture.Picture_Highlight = picture.Picture_Pressed = p;
    }
    status_.Background = static_cast<COLORREF>(15527148);
    bar_.SetVisible(false);
    analyse_.SetActionButton(true);
    replace_.SetEnabled(false);
    stop_.SetEnabled(false);
    stop_.SetVisible(false);
    analyse_.OnClick = [this](ui::TWinControl&) { Analyse(); };
    replace_.OnClick = [this](ui::TWinControl&) { ReplaceHives(); };
    stop_.OnClick = [this](ui::TWinControl&) {
        stop_.SetEnabled(false);
        job_.Cancel();
    };
    // Analyse goes on only when the answer is 6. `remember` lets the user hide the question from
    // then on.
    AskAnalyse = [](const std::wstring& html, bool& remember) {
        return AskDialog(3, html, L"Registry Defrag", 6, remember, true, Msg(MessageId::MESSAGE_REBOOT_NEEDED_CHECKBOX));
    };
    AskNotRecommended = [](const std::wstring& html, bool& remember) {
        return AskYesOrNo_Custom(html, Msg(MessageId::MESSAGE_REGDEFRAG_ASKER_NOTRECOMMENDED_CHECKBOX), remember, true, 6, 4);
    };
    AskReboot = [](const std::wstring& html) {
        return AskTwoButtonsDialog(5, html, ProgramTitle, 7, Msg(MessageId::MESSAGE_REGDEFRAG_REBOOT_NO),
                                   Msg(MessageId::MESSAGE_REGDEFRAG_REBOOT_YES));
    };
    // Waits half a second, then restarts Windows.
    Reboot = [] {
        ::Sleep(500);
        RebootWindows();
    };
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_REGDEFRAG_STATUS_WELCOME));
}

// The job works on engine_, which is destroyed only after this body runs, so the job is stopped
// and waited for here first.
TForm_RegDefrag::~TForm_RegDefrag() {
    job_.Cancel();
    job_.Wait();
}

void TForm_RegDefrag::PageShown() {
    // The decimal separator is read again each time the page is shown. Until an analysis finishes,
    // the bar has one item of size zero.
    decimal_ = UserDecimalSeparator();
    bar_.Items = {{Msg(MessageId::MESSAGE_REGDEFRAG_DIAGRAMM_LEGEND1), 0, RGB(0x3A, 0x7B, 0xD5)}};
    Layout();
    FillList();
}

// Panels are stacked from the bottom up: the buttons take 58 pixels, the info bar 88 above them
// and the capacity bar 104 above that. With H = 569, barTop is 319. The list is 319 high while the
// bar is visible and 423 when it is hidden.
void TForm_RegDefrag::Layout() {
    const int W = Width(), H = Height();
    bottom_.SetBounds(0, H - 58, W, 58);
    infoBar_.SetBounds(0, H - 58 - 88, W, 88);
    status_.SetBounds(56, 8, W - 72, 72);
    const int barTop = H - 58 - 88 - 104;
    bar_.SetBounds(8, barTop + 8, W - 16, 88);
    list_.SetBounds(0, 0, W, (bar_.Visible() ? barTop : H - 58 - 88));
    // Visible buttons are placed from right to left with 8-pixel gaps, and hidden ones leave no
    // gap.
    int x = W - 8;
    for (ui::TBrioButton* b : {&stop_, &replace_, &analyse_}) {
        if (!b->Visible()) continue;
        x -= b->Width();
        b->SetBounds(x, 14, b->Width(), 30);
        x -= 8;
    }
}

LRESULT TForm_RegDefrag::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages are matched to the job by cookie, so messages from a different job run are ignored.
    if (msg == JobMessage() && static_cast<LPARAM>(lp) == job_.Cookie()) {
        if (wp == kJobDone) {
            AnalysisEnded();
        } else if (job_.Running()) {
            // Hives before the position are settled and no longer touched by the job.
            const JobSnapshot now = job_.Snapshot();
            // The position counts checked hives only. With checked rows A, C and D and position 1:
            // A takes the engine's result, C shows as working and D stays as it was. Unchecked
            // rows are never touched.
            uint64_t seen = 0;
            for (size_t i = 0; i < rows_.size(); ++i) {
                if (!rows_[i].Checked) continue;
                if (seen < now.position) {
                    rows_[i] = engine_.Hives[i];
                } else {
                    rows_[i].Working = seen == now.position;
                }
                ++seen;
            }
            list_.Invalidate();
        }
        return 0;
    }
    if (msg == WM_SIZE) {
        // The base class handles the message first, so Layout sees the new size.
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    return TModulePage::HandleMessage(msg, wp, lp);
}

std::wstring TForm_RegDefrag::CellText(const TTreeData_RegDefrag& d, int column) const {
    switch (column) {
        case 0:
            return d.DisplayName;
        case 1:
            return std::to_wstring(d.OriginalSize);
        case 2:
            if (d.Working) return Msg(MessageId::MESSAGE_REGDEFRAG_TREE_WORKING);
            if (!d.Analysed) return Msg(MessageId::MESSAGE_REGDEFRAG_TREE_NOTANALYSED);
            // No copy written: the hive stays as it is.
            return std::to_wstring(d.NewSize > 0 ? std::min(d.NewSize, d.OriginalSize) : d.OriginalSize);
        case 3:
            if (d.Working) return Msg(MessageId::MESSAGE_REGDEFRAG_TREE_WORKING);
            if (!d.Analysed) return Msg(MessageId::MESSAGE_REGDEFRAG_TREE_NOTANALYSED);
            if (!RegDefrag_HasSaving(d)) return Msg(MessageId::MESSAGE_REGDEFRAG_TREE_NOSAVING);
            return RegDefrag_SavingText(d, decimal_);
        default:
            return L"";
    }
}

void TForm_RegDefrag::ShowRows() {
    list_.BeginUpdate();
    list_.Clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        // The index is stored, not the row's address, because rows_ is reassigned from
        // engine_.Hives after each job.
        ui::TTreeNode* n = list_.AddChild(nullptr, reinterpret_cast<void*>(i));
        n->Checked = rows_[i].Checked;
    }
    list_.EndUpdate();
}

void TForm_RegDefrag::FillList() {
    // Ops and Candidates, when set, replace the engine's defaults. rows_ is taken as a copy of the
    // engine's list.
    if (Ops) engine_.Ops = Ops;
    if (Candidates) engine_.FillList(Candidates());
    else engine_.FillList();
    rows_ = engine_.Hives;
    ShowRows();
}

void TForm_RegDefrag::Analyse() {
    if (job_.Running()) return;
    // `remember` is written only when the user goes on, because a refusal returns before that
    // line.
    if (RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, kHideAnalyseHint) != 1) {
        bool remember = false;
        if (AskAnalyse(Msg(MessageId::MESSAGEHTML_REGDEFRAG_ASKER_ANALYSENOW), remember) != 6) return;
        if (remember) RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, kHideAnalyseHint, 1);
    }
    analyse_.SetEnabled(false);
    replace_.SetEnabled(false);
    stop_.SetVisible(true);
    stop_.SetEnabled(true);
    Layout();
    LastAnalyse_percent_saved = 0;
    AbortRequested = false;
    bar_.SetVisible(false);
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_REGDEFRAG_STATUS_ANALYSING));
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    // Earlier results are cleared, so every row shows as not analysed until the job reaches it.
    for (auto& r : rows_) {
        r.Analysed = r.Working = false;
        r.NewSize = 0;
    }
    list_.Invalidate();
    // Lets the list repaint before the wait window captures the desktop, so the captured picture
    // shows the cleared page.
    ProcessMessages();
    if (ShowWaitWindow) {
        wait_ = std::make_unique<TForm_RegDefragWait>();
        // If the window cannot be opened, the analysis runs without it.
        if (wait_->Open()) wait_->Stop->OnClick = [this](ui::TWinControl&) { job_.Cancel(); };
        else wait_.reset();
    }
    // If the job cannot start, AnalysisEnded runs at once. With no job running, that counts as
    // stopped and shows the aborted status.
    if (!job_.Start(Handle(), engine_.AnalyseJob())) AnalysisEnded();
}

void TForm_RegDefrag::AnalysisEnded() {
    // A job that is no longer running counts as stopped. Otherwise Finish's result decides.
    const bool stopped = job_.Running() ? job_.Finish() : true;
    wait_.reset();
    rows_ = engine_.Hives;
    list_.Invalidate();
    stop_.SetEnabled(false);
    stop_.SetVisible(false);
    analyse_.SetEnabled(true);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
    // After a stop, replacing stays disabled and Summary is not called.
    if (stopped) {
        AbortRequested = false;
        replace_.SetEnabled(false);
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_REGDEFRAG_STATUS_ABORTED));
        Layout();
        return;
    }
    Analyse_done = true;
    Summary();
    Layout();
}

void TForm_RegDefrag::Summary() {
    if (!Analyse_done) return;
    const TRegDefragSummary s = RegDefrag_Summary(rows_, decimal_);
    // The total is in KiB, using integer division. With an original of 2048000 bytes and a
    // prediction of 1536000, the total is 2000 and the saving part is 500. The saving never goes
    // below 0.
    bar_.Total = static_cast<double>(s.Original / 1024);
    // The predicted size, then the saving as the rest of the bar.
    bar_.Items = {{Msg(MessageId::MESSAGE_REGDEFRAG_DIAGRAMM_LEGEND1), s.PredictedKiB, RGB(0x3A, 0x7B, 0xD5)},
                  {Msg(MessageId::MESSAGE_REGDEFRAG_DIAGRAMM_LEGEND2),
                   std::max(0.0, static_cast<double>(s.Original - s.Predicted) / 1024.0), RGB(0x7C, 0xC5, 0x76)}};
    bar_.SetVisible(true);
    bar_.Changed();
    // %1 takes the percentage and %2 the megabytes; both are replaced without regard to case.
    if (s.SavingPossible)
        status_.SetHtmlText(ReplaceAllI(ReplaceAllI(Msg(MessageId::MESSAGEHTML_REGDEFRAG_STATUS_OPTIMIZEPOSSIBLE), L"%1",
                                                    s.PercentText),
                                        L"%2", s.MegabytesText));
    else
        status_.SetHtmlText(
            ReplaceAllI(Msg(MessageId::MESSAGEHTML_REGDEFRAG_STATUS_OPTIMIZE_NOTRECOMMENDED), L"%1", s.PercentText));
    analyse_.SetEnabled(true);
    replace_.SetEnabled(s.ReplaceEnabled);
    LastAnalyse_percent_saved = s.Percent;
    Layout();
}

void TForm_RegDefrag::ReplaceHives() {
    if (job_.Running()) return;
    // The question is asked only when a saving was found below 2.5 percent: 1.8 asks, while 0 or 3
    // goes straight on. Unlike in Analyse, `remember` is saved whatever the answer.
    if (LastAnalyse_percent_saved > 0 && LastAnalyse_percent_saved < 2.5 &&
        RegReadInteger(HKEY_LOCAL_MACHINE, OptionsKey, kHideNotRecommended) != 1) {
        bool remember = false;
        const unsigned answer = AskNotRecommended(Msg(MessageId::MESSAGEHTML_REGDEFRAG_ASKER_NOTRECOMMENDED), remember);
        if (remember) RegWriteInteger(HKEY_LOCAL_MACHINE, OptionsKey, kHideNotRecommended, 1);
        if (answer != 6) return;
    }
    analyse_.SetEnabled(false);
    replace_.SetEnabled(false);
    ProcessMessages();
    // Replace runs on the window's own thread and returns the number used for %1 in the reboot
    // question. The buttons and the list stay disabled afterwards, and an answer of 6 reboots.
    const int count = engine_.Replace();
    list_.SetEnabled(false);
    if (AskReboot(ReplaceAllI(Msg(MessageId::MESSAGEHTML_REGDEFRAG_REBOOTNOW), L"%1", std::to_wstring(count))) == 6)
        Reboot();
}

}  // namespace pv
