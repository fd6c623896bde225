// The Service Manager page: the services in one list with their start type, whether they run and
// their community rating, a filter and a search field, counters, the selected service's
// description and rating advice; starting and stopping a service, changing its start type (saved
// into the page's backup set first), its details with its dependencies, and the ratings'
// download and the user's own vote. The list is read, and services are started and stopped, as
// jobs: the window stays responsive while a service takes its time.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "ratings/rating_helper.h"
#include "ratings/ui/rate_online.h"
#include "ratings/ui/rating_stars.h"
#include "services/service_manager.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// Whether a service shows under the filter box's index (0 all, 1 running, 2 needed, 3 rated,
// 4 unrated, 5 unneeded) and the search text (display name or description, case ignored).
bool ServiceVisible(const TServiceManager& engine, const TTreeData_Dienst& d, int filter, const std::wstring& search);

// The details dialog: names, command line, description and both dependency lists; closes with Ok.
class TForm_SMDetails : public TDialogForm {
public:
    explicit TForm_SMDetails(const TServiceDetails& details);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
};

class TForm_SM : public TModulePage {
public:
    explicit TForm_SM(ui::TWinControl* parent, TServicePlaces places = TServicePlaces::Defaults());
    ~TForm_SM() override;
    void PageShown() override;

    // Reads the list anew as a job.
    void Refresh();
    bool Busy() const { return readJob_.Running() || actionJob_.Running(); }
    TServiceManager& Engine() { return engine_; }

    // What the page asks and tells; the system's boxes and menus by default. ChooseMenu shows
    // the items (those Visible, greyed where not Enabled) and returns the chosen Command, 0 for none.
    std::function<void(const std::wstring& text)> ShowError;
    std::function<void(const std::wstring& text)> ShowWarning;
    std::function<int(const std::vector<ui::TMenuItem*>& items, POINT screen)> ChooseMenu;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void ReadDone();
    void ApplyFilter();
    void UpdateFilterCaptions();
    void SelectionChanged();
    void EnableControls(bool on);
    void RunAction(bool start);
    void ActionDone();
    void ChangeStartType(int startType);
    void StartTypeMenu(POINT screen);
    void ContextMenu(POINT screen);
    void ShowDetails();
    void RateSelected();
    void StartDownload(bool quiet, bool onlyWhenDue);
    void SetInfoPicture(int stripeIndex);
    // A picture of the main stripe, made once.
    const ui::TPicture& StripePicture(int size, int index);
    TTreeData_Dienst* Focused() const;
    std::wstring RatingText(const TTreeData_Dienst& d) const;
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);

    TServiceManager engine_;
    bool searched_ = false;
    bool applying_ = false;
    bool captioning_ = false;
    bool downloadWasEnabled_ = true;
    bool refreshPending_ = false;  // new ratings arrived while the list was busy

    ui::TBrioButton& refresh_;
    ui::TBrioButton& download_;
    ui::TBrioButton& abort_;
    ui::TBrioButton& details_;
    ui::TBrioButton& start_;
    ui::TBrioButton& stop_;
    ui::TBrioButton& startType_;
    ui::TBrioButton& online_;
    ui::TComboBox& filter_;
    ui::TEdit& search_;
    ui::TLabel& total_;
    ui::TLabel& running_;
    ui::TLabel& voted_;
    ui::TLabel& unneeded_;
    ui::THTMLabel& status_;
    ui::THTMLabel& status2_;
    ui::TOskevMouseImage3State& infoPicture_;
    ui::TTreeList& tree_;
    std::vector<std::unique_ptr<ui::TMenuItem>> typeMenu_, listMenu_;
    std::vector<std::wstring> counterCaptions_{L"Dienste gesamt:", L"Dienste gestartet:", L"Bewertete:", L"Unnütze aktiv:"};
    std::map<int, ui::TPicture> stripePictures_;
    TRatingStars stars_;
    TRatingHelper ratingHelper_{ratingType_Services};
    TRatingsDownload ratingsDownload_{ratingType_Services};

    // The service a start or stop works on: a copy, written back when the job is done.
    std::wstring actionName_;
    TTreeData_Dienst actionRecord_;
    TServiceResult actionResult_;
    bool actionStart_ = true;
    // Last: ended before the engine whose list they fill goes away.
    JobRunner readJob_;
    JobRunner actionJob_;
};

}  // namespace pv
