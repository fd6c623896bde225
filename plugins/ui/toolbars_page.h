// The browser plug-ins page ("Browser Plug-Ins"): the plug-ins of every browser in one list with
// check boxes, a view per browser chosen in the main window's navigation, a filter, and the
// removal of the checked (or the selected) entries through the uninstall window, which the
// program hands in as OnUninstall.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "plugins/toolbars.h"
#include "ratings/rating_helper.h"
#include "ratings/ui/rate_online.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// The views of the navigation's second-level entries, in their order.
enum TToolbarsView { view_All, view_IE, view_Chrome, view_Firefox, view_Edge, view_BadRated, view_Opera };

// Whether an entry shows in a view and under a filter text (name, description or company contain
// it, case ignored). Badly rated: at most 2.49 with more than 2 votes.
bool ToolbarVisible(const TTreeData_ToolBar& e, int view, const std::wstring& filter);

class TForm_PV7Toolbars : public TModulePage {
public:
    explicit TForm_PV7Toolbars(ui::TWinControl* parent);
    ~TForm_PV7Toolbars() override;
    void PageShown() override;
    void NavigationFilterChanged(int entry) override;

    // Removes the chosen entries (the uninstall window); returns what UninstallPlugins returns
    // (0: left without removing, the list stays as it is).
    std::function<int(TToolBars&, const std::vector<const TTreeData_ToolBar*>&)> OnUninstall;
    // Opens a web address (the online search); the shell by default.
    std::function<void(const std::wstring& address)> OpenAddress;

    // Searches anew as a job; the list fills when it is done.
    void Refresh();
    void ApplyFilter();
    bool Searching() const { return searchJob_.Running(); }
    void BrioButton_UninstallClick();
    // "Online bewerten" for the one selected plug-in, and the download of the ratings (also run
    // once a day after the first search when "CheckBox_AutoDownload_ToolBars" is on).
    void BrioButton_OnlineClick();
    void BrioButton_DownloadDBClick();
    TRatingsDownload& RatingsDownload() { return ratingsDownload_; }
    TToolBars& Engine() { return engine_; }
    int View() const { return view_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SearchDone();
    void UpdateButtons();
    std::vector<const TTreeData_ToolBar*> Chosen() const;
    const TTreeData_ToolBar* Focused() const;
    const TTreeData_ToolBar* SingleSelected() const;
    void ContextMenu(POINT screen);
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);

    TToolBars engine_;
    int view_ = view_All;
    bool searched_ = false;
    bool firstSearchDone_ = false;

    ui::TLabel& counter_;
    ui::TEdit& search_;
    ui::TBrioButton& uninstall_;
    ui::TBrioButton& refresh_;
    ui::TBrioButton& rate_;
    ui::TBrioButton& download_;
    ui::TBrioButton& abortDownload_;
    ui::TTreeList& tree_;
    ui::THTMLabel& nothing_;
    // The context menu (translated with the page).
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
    TRatingHelper ratingHelper_{ratingType_ToolBars};
    // Last: ended (cancelled and waited for) before the engine whose list they fill goes away.
    TRatingsDownload ratingsDownload_{ratingType_ToolBars};
    JobRunner searchJob_;
};

}  // namespace pv
