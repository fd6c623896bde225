// The Registry Optimizer page: runs the engine's checks for the categories chosen in the
// settings as a job (progress, Stop, the window answering meanwhile), shows the results by
// category with the summary panel, filters them, turns chosen ones into exceptions, writes a
// report, and deletes the checked results after saving each into a backup set.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "cleaners/registry_optimizer.h"
#include "cleaners/ui/cleaner_page.h"

namespace pv {

class TForm_RC : public TCleanerPage {
public:
    explicit TForm_RC(ui::TWinControl* parent);
    ~TForm_RC() override;
    void PageShown() override;

    // Replaceable for tests: the question before adding exceptions (true = yes) and the box when
    // no backup set can be made.
    std::function<bool(const std::wstring& html)> AskAddExceptions;
    std::function<void(const std::wstring& text)> ShowBackupError;

    TRegistryCleaner& Engine() { return engine_; }
    bool Searching() const { return job_.Running(); }

    void Search() override;
    void DeleteChecked() override;
    void WriteReport() override;
    void ShowSummary() override;
    void AddSelectedToExceptions();
    void OpenSelectedInRegEdit();
    void ShowCategory(int filterIndex);  // 0: every category

protected:
    void JobEnded() override;
    void JobProgressed(const JobSnapshot& now) override;
    size_t FoundSoFar() const override { return foundSoFar_.load(); }
    void ChecksChanged() override;  // after check boxes changed: engine, counters, status, summary
    void ApplyFilter() override;
    bool SummaryShown() const override { return showingSummary_; }
    int LayoutFilters(int x0) override;
    void FitColumns(int width) override;
    void EnableOwnControls(bool enable) override;

private:
    void FillTree();
    void SyncChecks();
    void RefreshCounters();
    void RefreshCaptions();
    void RefreshStatus();
    void Update_Zusammenfassung();
    std::vector<TRegCleanerTree::Node*> SelectedResults();
    std::wstring CategoryCaption(int index) const;
    TRegCleanerTree::Node& NodeOf(ui::TTreeNode& n) { return *static_cast<TRegCleanerTree::Node*>(n.Data); }

    TRegistryCleaner engine_;
    std::atomic<size_t> foundSoFar_{0};
    int searchSteps_ = 0;
    bool deleting_ = false;
    bool showingSummary_ = true;

    std::vector<ui::TBrioUnicodeSTButton*> naviButtons_;  // 0..12
    ui::TBrioUnicodeSTButton& naviReport_;
    ui::TComboBox& filter_;
    std::vector<std::wstring> categoryCaptions_;  // 0..12, as translated
};

}  // namespace pv
