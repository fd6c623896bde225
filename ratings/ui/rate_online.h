// The rating dialog TForm_RateOnline ("Objekt bewerten") and the two commands every list with
// ratings offers: "Online bewerten" (the user's vote for one entry) and "Datenbank
// herunterladen" (the ratings file, run as a job with its own deadline).
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "foundation/job_runner.h"
#include "ratings/rating_helper.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace pv {

constexpr int kNoRating = 99;

class TForm_RateOnline : public TDialogForm {
public:
    TForm_RateOnline();
    ui::TLabel& Label_ObjectName;
    ui::TLabel& Label_Rate_UserCount;
    TDialogPicture& Image1;
    TDialogPicture& Image2;
    TDialogPicture& Image3;
    TDialogPicture& Image4;
    TDialogPicture& Image5;
    ui::TBrioButton& BrioButton_Rate;
    ui::TBrioButton& BrioButton_Abort;

    // The chosen rating 1..5, kNoRating while none is chosen.
    int Rating() const { return rating_; }
    void ChooseStar(int k);  // as a click on star k
    int Execute(HWND owner, const std::wstring& name, uint32_t votes);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void DrawStars();
    int rating_ = kNoRating;
    bool rated_ = false;
    ui::TPicture empty_, full_;
    std::wstring userCountDesign_;
};

// Shows the dialog modally: the chosen rating when it was closed with "Bewerten", else kNoRating.
int AskRating(HWND owner, const std::wstring& name, uint32_t votes);

// "Online bewerten" for one entry: asks, sends the vote and, once it is sent, stores it. Returns
// the rating, or 0 when nothing was rated (the dialog cancelled, or the vote not sent).
// `ask` replaces the dialog (tests, or another window).
int RateOnline(HWND owner, TRatingHelper& helper, const std::wstring& name, const std::wstring& id, uint32_t votes,
               int browser, const std::function<int(const std::wstring&, uint32_t)>& ask = nullptr);

// "Datenbank herunterladen" as a job of a page. Start() runs DownloadDatabase (or, for the
// automatic start, DownloadIfDue) on a worker; the window passes its job messages to
// HandleJobMessage, which calls OnDone once it is over. A failure is reported in an error box
// (unless quiet), an abort by the user is not.
class TRatingsDownload {
public:
    explicit TRatingsDownload(TRatingType kind) : helper_(kind) {}
    ~TRatingsDownload();
    bool Start(HWND window, bool quiet, bool onlyWhenDue);
    void Abort() { job_.Cancel(); }
    bool Running() const { return job_.Running(); }
    bool DoneForToday() { return helper_.Download_DB_DoneForToday(); }
    // True when the message was this job's.
    bool HandleJobMessage(UINT msg, WPARAM wp, LPARAM lp);
    std::function<void(const TRatingHelper::DownloadOutcome&)> OnDone;
    // The error box; by default the program's error dialog.
    std::function<void(const std::wstring& text)> ShowError;
    const TRatingHelper::DownloadOutcome& Outcome() const { return outcome_; }

private:
    TRatingHelper helper_;
    TRatingHelper::DownloadOutcome outcome_;
    bool quiet_ = false;
    JobRunner job_;
};

// The text of the error box after a failed download.
std::wstring DownloadErrorText(const TRatingHelper::DownloadOutcome& o);

}  // namespace pv
