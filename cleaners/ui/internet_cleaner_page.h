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
#include "cleaners/ui/cleaner_page.h"
#include "cleaners/ui/internet_cleaner_texts.h"

namespace pv {

class TForm_IC : public TCleanerPage {
public:
    explicit TForm_IC(ui::TWinControl* parent);
    ~TForm_IC() override;
    void PageShown() override;

    // Replaceable for tests: the running-browser question (6: end the browser, else go on;
    // remember: do not ask again); the second question before a browser that did not close is
    // ended by force (true: end it); the question before cookies are made safe.
    std::function<unsigned(TBrowserType b, bool& remember)> AskRunningBrowser;
    std::function<bool(TBrowserType b)> AskEndBrowserByForce;
    std::function<bool()> AskMakeCookiesSafe;
    // How long a browser asked to close is given (milliseconds).
    DWORD BrowserCloseWaitMs = 10000;

    TInternetCleaner& Engine() { return *engine_; }

    void Search() override;
    void DeleteChecked() override;
    void WriteReport() override;
    void ShowSummary() override;
    void MakeSelectedCookiesSafe();
    void ShowBrowser(int browserIndex);  // 0: every browser

protected:
    void JobEnded() override;
    void JobProgressed(const JobSnapshot& now) override;
    size_t FoundSoFar() const override { return foundSoFar_.load(); }
    void ChecksChanged() override;
    void ApplyFilter() override;
    bool SummaryShown() const override { return showingSummary_; }
    int LayoutFilters(int x0) override;
    void EnableOwnControls(bool enable) override;

private:
    enum class Work { None, Searching, Deleting };
    bool WarnRunningBrowsers();
    void FillTree();
    void SyncChecks();
    void RefreshCounters();
    void RefreshCaptions();
    void RefreshStatus();
    void Update_Zusammenfassung();
    std::wstring StepText(size_t step) const;
    TTreeData_IC& NodeOf(ui::TTreeNode& n) { return *static_cast<TTreeData_IC*>(n.Data); }

    std::unique_ptr<TInternetCleaner> engine_;
    TICTree results_;
    Work work_ = Work::None;
    std::vector<IcStep> plan_;
    std::atomic<size_t> foundSoFar_{0};
    size_t deleteChecked_ = 0;
    bool showingSummary_ = true;

    std::vector<ui::TBrioUnicodeSTButton*> naviButtons_;  // 0..6
    ui::TBrioUnicodeSTButton& naviReport_;
    ui::TLabel& filterLabel_;
    ui::TComboBox &browserFilter_, &kindFilter_;
};

}  // namespace pv
