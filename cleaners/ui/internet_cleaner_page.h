// The Internet Cleaner page: runs the searches the settings ask for as a job (progress, Stop, the
// window answering meanwhile), asks about running browsers, shows the results by browser with the
// summary panel, filters them, makes chosen cookies safe, writes a report and deletes the checked
// results as a job too.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/internet_cleaner.h"
#include "cleaners/ui/internet_cleaner_texts.h"
#include "foundation/job_runner.h"
#include "ui/cleaner_summary.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

class TForm_IC : public TModulePage {
public:
    explicit TForm_IC(ui::TWinControl* parent);
    ~TForm_IC() override;
    void PageShown() override;

    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    std::function<void()> ShowMainmenu;
    // Replaceable for tests: opening the report; the running-browser question (6: end the
    // browser, else go on; remember: do not ask again); the second question before a browser that
    // did not close is ended by force (true: end it); the question before cookies are made safe.
    std::function<void(const std::wstring& file)> OpenFile;
    std::function<unsigned(TBrowserType b, bool& remember)> AskRunningBrowser;
    std::function<bool(TBrowserType b)> AskEndBrowserByForce;
    std::function<bool()> AskMakeCookiesSafe;
    // How long a browser asked to close is given (milliseconds).
    DWORD BrowserCloseWaitMs = 10000;
    bool AutoStartSearch = true;

    TInternetCleaner& Engine() { return *engine_; }
    bool Busy() const { return job_.Running(); }

    void Search();
    void DeleteChecked();
    void WriteReport();
    void MakeSelectedCookiesSafe();
    void ShowSummary();
    void ShowBrowser(int browserIndex);  // 0: every browser

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    enum class Work { None, Searching, Deleting };
    void Layout();
    void JobEnded();
    void SetBusy(bool busy);
    bool WarnRunningBrowsers();
    void FillTree();
    void SyncChecks();
    void ChecksChanged();
    void ApplyFilter();
    void RefreshCounters();
    void RefreshCaptions();
    void RefreshStatus();
    void Update_Zusammenfassung();
    std::wstring StepText(size_t step) const;
    TTreeData_IC& NodeOf(ui::TTreeNode& n) { return *static_cast<TTreeData_IC*>(n.Data); }

    std::unique_ptr<TInternetCleaner> engine_;
    TICTree results_;
    JobRunner job_;
    Work work_ = Work::None;
    std::vector<IcStep> plan_;
    std::atomic<size_t> foundSoFar_{0};
    size_t deleteChecked_ = 0;
    bool searched_ = false;
    bool showingSummary_ = true;
    bool fillingFilter_ = false;
    std::wstring lastDeletionStatus_;

    ui::TPanel& navi_;
    std::vector<ui::TBrioUnicodeSTButton*> naviButtons_;  // 0..6
    ui::TBrioUnicodeSTButton& naviReport_;
    ui::TLabel& filterLabel_;
    ui::TComboBox &browserFilter_, &kindFilter_;
    ui::TEdit& searchText_;
    ui::TTreeList& tree_;
    ui::TCleanerZusammenfassung& summary_;
    ui::THTMLabel& status_;
    ui::TProgressBar& progress_;
    ui::TLabel &foundCaption_, &selectedCaption_, &visibleCaption_, &sizeCaption_;
    ui::TLabel &found_, &selected_, &visible_, &size_;
    ui::TBrioButton &searchButton_, &stop_, &delete_, &report_, &selectAll_, &selectNone_, &options_, &mainMenu_,
        &summaryButton_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
};

}  // namespace pv
