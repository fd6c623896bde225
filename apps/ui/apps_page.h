// The Windows apps page: the store apps of the console user with tile, publisher, version, date,
// size and rating, filtered by the navigation's second level, the Microsoft switch and the search
// box, and the start of their removal. The list is TApps's; the removal runs in the uninstall
// dialog, which the program connects through OnUninstall.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/apps.h"
#include "ratings/rating_helper.h"
#include "ratings/ui/rate_online.h"
#include "foundation/job_runner.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// The 44 x 44 tile of an app: its colour with the logo stretched over it; empty when no logo
// file exists or it cannot be read (then the caller draws the default picture on the colour).
ui::TPicture AppTilePicture(const TTreeData_Apps& d);
// The tile for the uninstall dialog: the picture above, or the colour with the default picture.
ui::TPicture AppDialogPicture(const TTreeData_Apps& d, const ui::TPicture& defaultPicture);

// What the uninstall dialog reports back (the values of ShowDoUninstall).
constexpr int kAppsUninstall_Cancelled = 0;

class TForm_PV7Apps : public TModulePage {
public:
    explicit TForm_PV7Apps(ui::TWinControl* parent);
    ~TForm_PV7Apps() override;
    void PageShown() override;
    void NavigationFilterChanged(int entry) override;

    // Removes the chosen apps with the page's engine; returns kAppsUninstall_Cancelled when the
    // dialog was left without removing (then the list is not read again). Connected by the program.
    std::function<int(TApps& engine, const std::vector<const TTreeData_Apps*>& chosen)> OnUninstall;
    // Opens a folder or web address; the shell by default.
    std::function<void(const std::wstring&)> OpenAddress;
    // Forbids (false) and allows (true) module switching while the page works.
    std::function<void(bool)> EnableDisable_Modulwechsel;
    // Whether this Windows has store apps at all (Windows 8 or later).
    bool AppsSupported = true;

    void Refresh_Apps();
    bool Searching() const { return job_.Running(); }
    void Apply_Filter();
    size_t VisibleCount() const { return tree_.VisibleRowCount(); }
    const TTreeData_Apps* RowData(size_t row) const;
    TApps& Engine() { return *engine_; }

    void BrioButton_UninstallClick();
    void MenuItem_SearchOnlineClick();
    void MenuItem_ShowFolderClick();
    void MenuItem_ReinstallAppsClick();
    // "Online bewerten" for the selected app, and the download of the ratings.
    void MenuItem_Community_RateClick();
    void MenuItem_Community_DownloadClick();
    void MenuItem_Community_AbortDownloadClick() { ratingsDownload_.Abort(); }
    TRatingsDownload& RatingsDownload() { return ratingsDownload_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SearchDone();
    void SelectionChanged();
    void UpdateMenus();
    void ShowMenu(ui::TPanel* menu, ui::TBrioButton& below);
    void HideMenus();
    const TTreeData_Apps* SingleSelected() const;
    std::vector<const TTreeData_Apps*> ChosenForUninstall() const;
    void SortForCategory();
    bool MenuChecked(const wchar_t* name) const;
    void DrawCell(HDC dc, ui::TTreeNode& n, int column, const RECT& cell, bool selected);

    std::unique_ptr<TApps> engine_;
    std::unique_ptr<TApps> pending_;  // the search's, until its job is finished
    JobRunner job_;
    int category_ = kAppsAll;
    bool refreshAgain_ = false;
    std::map<const TTreeData_Apps*, ui::TPicture> tiles_;
    ui::TPicture defaultApp_;
    std::vector<ui::TPicture> stars_;

    ui::TLabel& counter_;
    ui::TBrioButton& filter_;
    ui::TEdit& search_;
    ui::TTreeList& tree_;
    ui::TBrioButton& more_;
    ui::THTMLabel& ready_;
    ui::TBrioButton& uninstall_;
    ui::THTMLabel& nothing_;
    ui::TPanel& filterMenu_;
    ui::TPanel& moreMenu_;
    std::map<std::wstring, ui::TWinControl*> items_;
    bool firstSearchDone_ = false;
    TRatingHelper ratingHelper_{ratingType_Apps};
    // Last: its job ends before the list it refreshes goes away.
    TRatingsDownload ratingsDownload_{ratingType_Apps};
};

}  // namespace pv
