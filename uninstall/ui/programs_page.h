// The Programs page: the installed programs in categories and filters, the start of an
// uninstall run, the install protocol of a program, editing and deleting uninstall entries, and
// the report of all programs. The inventory is TUninstallManager's; the rules that decide what a
// row shows and which rows pass a filter are free functions below, so they can be checked alone.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/module_page.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"
#include "ratings/rating_helper.h"
#include "ratings/ui/rate_online.h"
#include "uninstall/inventory.h"

namespace pv {

class TStripeSkinner;

// Positions of the Programs entries of the navigation's second level.
enum ProgramCategory {
    kCategoryAll = 0,
    kCategoryRecent = 1,
    kCategoryLogged = 2,
    kCategoryLarge = 3,
    kCategoryBadRated = 4,
    kCategoryUpdates = 5,
    kCategoryUninstalled = 6,
};

// What the filter of the page reads: category, the filter menu and the two settings.
struct ProgramFilter {
    int category = kCategoryAll;
    bool hideFrameworks = false;
    bool hideRedistributables = false;
    bool hideMicrosoft = false;
    wchar_t drive = 0;          // upper-case letter; 0 for all drives
    wchar_t windowsDrive = L'C';  // where a program without install folder counts as lying
    int latestDays = 30;        // AdvSpinEdit_PV7Software_LatestDays
    int minSizeMB = 100;        // AdvSpinEdit_PV7Software_MinSize
    double now = 0;             // local date-time of "now"
};

// The category, menu and drive conditions of one row.
bool PassesCategoryFilters(const TTreeData_Uninstall& d, const ProgramFilter& f);
// The search text (upper-cased, may be empty): the upper-cased name or publisher contains it.
bool MatchesSearchText(const TTreeData_Uninstall& d, const std::wstring& uppedSearch);

// Only http:// and https:// addresses are ever handed to the shell.
bool IsWebAddress(const std::wstring& address);
// Percent-encoding of the UTF-8 bytes of text; letters, digits and "-_.~" stay.
std::wstring UrlEncode(const std::wstring& text);
// The web search for a program name.
std::wstring OnlineSearchAddress(const std::wstring& name);

// The report of all programs as UTF-8 HTML; every value is escaped. columns: the header texts
// of the name, date and size columns; header1: the text after the count.
std::string ProgramsReportHtml(const std::vector<const TTreeData_Uninstall*>& rows, const std::wstring& header1,
                               const std::wstring& nameColumn, const std::wstring& dateColumn,
                               const std::wstring& sizeColumn);

// The second text line of a row: the publisher, with the version when asked for.
std::wstring SecondLineText(const TTreeData_Uninstall& d, bool showVersion);
// Star images of the rating column (0 empty, 1 half, 2 full, 3 half by this user, 4 full by this
// user) for star k (1..5).
int StarImage(const TTreeData_Uninstall& d, int k);
// Status column: image (0 broken, 1 logged, 2 system component; -1 none) and text.
int StatusImage(const TTreeData_Uninstall& d);
std::wstring StatusText(const TTreeData_Uninstall& d);

// The ".reg" twin of a protocol: the last three characters replaced by "reg"; empty for paths
// of 5 characters or fewer.
std::wstring ProtocolRegTwin(const std::wstring& protocolFile);

// Icons of the rows, extracted once per record and drawn at 32 x 32.
class TProgramIcons {
public:
    TProgramIcons() = default;
    ~TProgramIcons();
    TProgramIcons(const TProgramIcons&) = delete;
    TProgramIcons& operator=(const TProgramIcons&) = delete;
    void Clear();
    // Draws the record's icon (or the default picture) with its top left at (x, y).
    void Draw(HDC dc, const TTreeData_Uninstall& d, int x, int y, const ui::TPicture& fallback);

private:
    struct Icons {
        HICON large = nullptr, small = nullptr;
    };
    std::map<const TTreeData_Uninstall*, Icons> icons_;
};

// The pictures the rows are drawn with.
struct TProgramRowPictures {
    ui::TPicture defaultIcon;             // 32 x 32
    std::vector<ui::TPicture> status;     // 16 x 16: broken, logged, system component
    std::vector<ui::TPicture> stars;      // 16 x 16: see StarImage
    void Load();
};

// Draws one cell of a program row the way every program list of the suite shows it.
void DrawProgramCell(HDC dc, TTreeData_Uninstall& d, int column, const RECT& cell, bool selected, bool lastColumn,
                     bool showVersion, TProgramIcons& icons, const TProgramRowPictures& pictures);

class TForm_PV7_Uninstall : public TModulePage {
public:
    explicit TForm_PV7_Uninstall(ui::TWinControl* parent);
    ~TForm_PV7_Uninstall() override;
    void PageShown() override;
    void NavigationFilterChanged(int entry) override;

    // Hands the chosen programs to the uninstall dialog (connected by the main window). The page
    // refreshes afterwards unless the handler sets LastUninstallCancelled (a run that was
    // cancelled on its confirmation page).
    std::function<void(const std::vector<const TTreeData_Uninstall*>&)> OnUninstall;
    bool LastUninstallCancelled = false;
    // Runs once after the first read of the list (the shortcut and deep-scan starts).
    std::function<void(TForm_PV7_Uninstall&)> OnFirstRead;
    // Opens the Options window (connected by the main window).
    std::function<void()> OnOptions;
    // Opens a document, folder or web address; the shell by default.
    std::function<void(const std::wstring&)> OpenAddress;
    // Asks for a file to save to (filter text, pattern, default extension); the system's dialog
    // by default. False when cancelled.
    std::function<bool(const std::wstring& filter, const std::wstring& pattern, const std::wstring& ext,
                       std::wstring& path)>
        AskSaveFile;
    // Asks for files to open (filter text, pattern, start folder), several at once; the system's
    // dialog by default. False when cancelled.
    std::function<bool(const std::wstring& filter, const std::wstring& pattern, const std::wstring& folder,
                       std::vector<std::wstring>& paths)>
        AskOpenFiles;
    // Forbids (false) and allows (true) module switching while the page works.
    std::function<void(bool)> EnableDisable_Modulwechsel;

    // The list.
    void AdvToolBarButton_RefreshClick();
    void ReadPrograms() { AdvToolBarButton_RefreshClick(); }
    bool ListRead() const { return listRead_; }
    void Apply_Filter();
    int Category() const { return category_; }
    std::vector<std::wstring> LocationsInDisplayOrder() const;
    const TTreeData_Uninstall* RowData(size_t row) const;
    void SelectOnly(size_t row);
    size_t VisibleCount() const;
    ui::TTreeList& VisibleTree() const;

    // The actions of the buttons and menus.
    void AdvToolBarButton_Uninstall_PV5Click();
    void AdvToolBarButton_DeleteEntryClick();
    void MenuItem_CommandLineClick();
    void MenuItem_WebSiteClick();
    void MenuItem_SearchOnlineClick();
    void MenuItem_UnCheckAllClick();
    void MenuItem_ExportAllSoftwareClick();
    void AdvGlowButton_Protokolle_DetailsClick();
    void MenuItem_ExportFilesClick();
    void MenuItem_ExportRegistryClick();
    void MenuItem_DeleteProtokollClick();
    void MenuItem_ImportPV4Click();
    void AdvGlowButton_ExplorerClick();
    void SetShowVersionNumbers(bool on);
    // "Online bewerten" for the selected program, and "Datenbank herunterladen".
    void MenuItem_Community_RateClick();
    void MenuItem_Community_DownloadClick();
    void MenuItem_Community_AbortDownloadClick() { ratingsDownload_.Abort(); }
    TRatingsDownload& RatingsDownload() { return ratingsDownload_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    class TProgramTree;
    void Layout();
    void StopSizeThread();
    void StartSizeThread();
    void FillTree(ui::TTreeList& tree, TUninstallTree& list);
    void SelectionChanged();
    void ShowMenu(ui::TPanel* menu);
    void HideMenus();
    void UpdateMenus();
    ProgramFilter CurrentFilter() const;
    void ReadFilterMenuState();
    void StoreFilterMenuState();
    TTreeData_Uninstall* SingleSelected() const;
    std::vector<const TTreeData_Uninstall*> ChosenForUninstall() const;
    void HotRowChanged(TTreeData_Uninstall* d, int rowTop);
    void ShowHoverInfo();
    void HideHoverInfo();
    void SortForCategory();
    bool EditCommandLine(const std::wstring& description, std::wstring& command);

    TUninstallTree normal_, updates_;
    TUninstallManager manager_;
    std::unique_ptr<TCalcDirSizeThread> sizeThread_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TProgramIcons icons_;
    TProgramRowPictures pictures_;
    int category_ = kCategoryAll;
    bool listRead_ = false;
    bool READING_SETTINGS_NOW = false;
    TTreeData_Uninstall* Current_ProgrammeTree_HoverInfoData = nullptr;
    int hoverRowTop_ = 0;
    std::vector<wchar_t> driveLetters_;

    ui::TBrioButton& refresh_;
    ui::TBrioButton& uninstall_;
    ui::TBrioButton& protocol_;
    ui::TBrioButton& more_;
    ui::TBrioButton& filter_;
    ui::TEdit& search_;
    ui::TLabel& counter_;
    ui::THTMLabel& ready_;
    ui::TTreeList& tree_;
    ui::TTreeList& updatesTree_;
    ui::THTMLabel& nothing_;
    ui::TWinControl& infoIcon_;
    ui::TPanel& hoverPanel_;
    ui::THTMLabel& hoverText_;
    ui::TPanel& protocolMenu_;
    ui::TPanel& moreMenu_;
    ui::TPanel& filterMenu_;
    std::map<std::wstring, ui::TWinControl*> items_;  // menu entries by name
    TRatingHelper ratingHelper_{ratingType_Software};
    // Last: its job ends before the lists it refreshes go away.
    TRatingsDownload ratingsDownload_{ratingType_Software};
};

}  // namespace pv
