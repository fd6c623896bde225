/*
 * Shows a modal five-star dialog that asks for one rating, and sends votes and ratings downloads
 * through a TRatingHelper. RateOnline skips identities already rated, asks through a supplied
 * callback or the dialog, sends the vote through the helper and marks the identity only after the
 * send succeeds. TRatingsDownload runs the helper's download as a background job; the owning
 * window must pass its messages to HandleJobMessage. When the job's done message arrives, it logs
 * a failure, shows the error unless quiet, and then calls OnDone.
 */
#include "ratings/ui/rate_online.h"

#include <shellapi.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/skins/skin_ini.h"
#include "ui/skinning.h"

namespace pv {

namespace {
constexpr int kWidth = 360, kHeight = 170;
constexpr int kStarSize = 32, kStarGap = 8;
// The value is (360 − 5·32 − 4·8) / 2 = 84, which centres the row of stars in the dialog.
constexpr int kStarsLeft = (kWidth - 5 * kStarSize - 4 * kStarGap) / 2;
}  // namespace

TForm_RateOnline::TForm_RateOnline()
    : TDialogForm(L"TForm_RateOnline", L"Form_RateOnline", kWidth, kHeight),
      Label_ObjectName(Add<ui::TLabel>(L"Label_ObjectName", 1, 12, 12, kWidth - 24, 20, L"")),
      Label_Rate_UserCount(Add<ui::TLabel>(L"Label_Rate_UserCount", 1, 12, 36, kWidth - 24, 20,
                                           L"%1 Benutzer haben dieses Objekt bisher bewertet")),
      Image1(Add<TDialogPicture>(L"Image1", kStarsLeft, 70, kStarSize, kStarSize)),
      Image2(Add<TDialogPicture>(L"Image2", kStarsLeft + (kStarSize + kStarGap), 70, kStarSize, kStarSize)),
      Image3(Add<TDialogPicture>(L"Image3", kStarsLeft + 2 * (kStarSize + kStarGap), 70, kStarSize, kStarSize)),
      Image4(Add<TDialogPicture>(L"Image4", kStarsLeft + 3 * (kStarSize + kStarGap), 70, kStarSize, kStarSize)),
      Image5(Add<TDialogPicture>(L"Image5", kStarsLeft + 4 * (kStarSize + kStarGap), 70, kStarSize, kStarSize)),
      BrioButton_Rate(Add<ui::TBrioButton>(L"BrioButton_Rate", 1, kWidth - 224, kHeight - 42, L"Bewerten")),
      BrioButton_Abort(Add<ui::TBrioButton>(L"BrioButton_Abort", 1, kWidth - 112, kHeight - 42, L"Abbrechen")) {
    caption_ = L"Objekt bewerten";
    empty_ = ui::PictureFromSkinImage(LoadCommonSkinPicture(L"feedbackstar_empty.png"));
    full_ = ui::PictureFromSkinImage(LoadCommonSkinPicture(L"feedbackstar_full.png"));
    TDialogPicture* stars[] = {&Image1, &Image2, &Image3, &Image4, &Image5};
    // Each star's click handler captures its own position, 1..5.
    for (int k = 1; k <= 5; ++k) stars[k - 1]->OnClick = [this, k](ui::TWinControl&) { ChooseStar(k); };
    BrioButton_Rate.OnClick = [this](ui::TWinControl&) {
        if (rating_ == kNoRating) return;
        rated_ = true;
        Close(rating_);
    };
    BrioButton_Abort.OnClick = [this](ui::TWinControl&) { Close(kNoRating); };
    AddTabStop(BrioButton_Rate);
    AddTabStop(BrioButton_Abort);
    SetFocusedButton(&BrioButton_Abort);
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    // The caption is read after translation, so the stored pattern is the translated text. Execute
    // replaces its "%1" with the vote count on every call.
    userCountDesign_ = Label_Rate_UserCount.Caption();
    ui::ApplyButtonSkin(*this);
    BrioButton_Rate.SetEnabled(false);
    DrawStars();
}

void TForm_RateOnline::DrawStars() {
    TDialogPicture* stars[] = {&Image1, &Image2, &Image3, &Image4, &Image5};
    for (int k = 1; k <= 5; ++k) {
        // Stars 1..rating_ are drawn full and the rest empty. For example, rating 3 gives three
        // full stars and two empty ones. With no choice made, all five are empty.
        const bool full = rating_ != kNoRating && rating_ >= k;
        stars[k - 1]->SetPicture(full ? full_ : empty_, full ? L"feedbackstar_full.png" : L"feedbackstar_empty.png");
    }
}

void TForm_RateOnline::ChooseStar(int k) {
    if (k < 1 || k > 5) return;
    rating_ = k;
    DrawStars();
    BrioButton_Rate.SetEnabled(true);
}

int TForm_RateOnline::Execute(HWND owner, const std::wstring& name, uint32_t votes) {
    Label_ObjectName.SetCaption(name);
    Label_Rate_UserCount.SetCaption(ReplaceAllI(userCountDesign_, L"%1", std::to_wstring(votes)));
    // Execute resets the choice, so a reused form opens with no stars and the Rate button
    // disabled.
    rating_ = kNoRating;
    rated_ = false;
    BrioButton_Rate.SetEnabled(false);
    DrawStars();
    ShowModal(owner);
    // Only the Rate button sets rated_. Abort and the window's close button both return kNoRating.
    return rated_ ? rating_ : kNoRating;
}

LRESULT TForm_RateOnline::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) rated_ = false;  // the window's own close button is a cancel
    return TDialogForm::HandleMessage(msg, wp, lp);
}

int AskRating(HWND owner, const std::wstring& name, uint32_t votes) {
    TForm_RateOnline form;
    return form.Execute(owner, name, votes);
}

int RateOnline(HWND owner, TRatingHelper& helper, const std::wstring& name, const std::wstring& id, uint32_t votes,
               int browser, const std::function<int(const std::wstring&, uint32_t)>& ask) {
    // Returns 0 without asking when the identity is empty or the user has already rated it.
    if (id.empty() || helper.Rating_isAlreadyRatedByThisUser(id, browser)) return 0;
    const int rating = ask ? ask(name, votes) : AskRating(owner, name, votes);
    // Any answer outside 1..5, whether from the dialog or the callback, counts as cancelled.
    if (rating < 1 || rating > 5) return 0;
    // The browser is sent only for ToolBars. The identity is marked as rated only after the vote
    // succeeds, so a failed send can be tried again later.
    if (!helper.RateThis(id, rating, helper.Kind() == ratingType_ToolBars ? browser : 0)) return 0;
    helper.Rating_MarkAsRated(id, browser, rating);
    return rating;
}

// ---- the download --------------------------------------------------------------------------

std::wstring DownloadErrorText(const TRatingHelper::DownloadOutcome& o) {
    // A failed replacement of the file reports only its reason, without the file name or code.
    if (o.result == TRatingHelper::DownloadResult::ReplaceFailed)
        return L"Error renaming/changing ratings.dat!\r\nReason: " + o.errorText;
    return Msg(MessageId::MESSAGE_ERROR_DOWNLOAD) + L"\r\nFile: " + o.file + L"\r\nCode: " +
           std::to_wstring(o.errorCode) + L"\r\nReason: " + o.errorText;
}

TRatingsDownload::~TRatingsDownload() {
    // The job's function captures this and writes outcome_, so it is cancelled and waited for
    // before the members are destroyed.
    job_.Cancel();
    if (job_.Running()) job_.Wait();
}

namespace {
// The "-SAVE" run (writing the translation template) downloads nothing.
bool TemplateRun() {
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv) return false;
    const bool save = argc > 1 && Upper(argv[1]) == L"-SAVE";
    ::LocalFree(argv);
    return save;
}
}  // namespace

bool TRatingsDownload::Start(HWND window, bool quiet, bool onlyWhenDue) {
    // Returns false without starting a job if one is already running or this is a "-SAVE" run.
    if (job_.Running() || TemplateRun()) return false;
    quiet_ = quiet;
    // outcome_ is cleared first, so a result from an earlier run is never reported for this one.
    outcome_ = {};
    return job_.Start(window, [this, onlyWhenDue](IJobProgress& progress) {
        progress.Status(Msg(MessageId::MESSAGE_DOWNLOADING_RATINGS));
        outcome_ = onlyWhenDue ? helper_.DownloadIfDue(&progress) : helper_.DownloadDatabase(&progress);
    });
}

bool TRatingsDownload::HandleJobMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages for other jobs or windows return false, leaving them for the caller to handle.
    if (msg != JobMessage() || lp != job_.Cookie()) return false;
    // Progress messages are consumed without further action.
    if (wp != kJobDone) return true;
    job_.Finish();
    using R = TRatingHelper::DownloadResult;
    // Only Failed and ReplaceFailed are reported as errors. Every other result finishes silently.
    const bool failed = outcome_.result == R::Failed || outcome_.result == R::ReplaceFailed;
    if (failed) {
        DebugLine(L"Ratings ; download failed: " + DownloadErrorText(outcome_));
        if (!quiet_) {
            if (ShowError) {
                ShowError(DownloadErrorText(outcome_));
            } else {
                // The dialog shows HTML: every line escaped (paths and reasons are outside text).
                std::wstring html;
                for (const std::wstring& line : SplitLines(DownloadErrorText(outcome_)))
                    html += (html.empty() ? L"" : L"<br>") + HtmlEscape(line);
                Show_Error(html);
            }
        }
    }
    // OnDone runs on every completion, whether the download failed or not and whether quiet or
    // not.
    if (OnDone) OnDone(outcome_);
    return true;
}

}  // namespace pv
