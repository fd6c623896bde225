// The Drive Cleaner page: searches the chosen categories and drives as a job (progress, Stop, the
// window answering meanwhile), shows what it found by category in the summary panel and as a
// list with filters, turns chosen results into exceptions, writes a report, and deletes the
// checked results (optionally into the recycle bin), also as a job.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cleaners/drive_cleaner.h"
#include "cleaners/ui/cleaner_page.h"

namespace pv {

class TForm_DC : public TCleanerPage {
public:
    explicit TForm_DC(ui::TWinControl* parent);
    ~TForm_DC() override;
    void PageShown() override;

    // Replaceable for tests: the box when the recycle bin could not be emptied.
    std::function<void(const std::wstring& text)> ShowError;
    // The drive roots to scan ("C:\"); by default the checked entries of the drive list.
    std::function<std::vector<std::wstring>()> Drives;

    TDriveCleaner& Engine() { return engine_; }

    void Search() override;
    void DeleteChecked() override;
    void WriteReport() override;
    void ShowSummary() override { ShowGroup(0); }
    void ShowGroup(int32_t id);  // 0: the summary

protected:
    void JobEnded() override;
    void JobProgressed(const JobSnapshot& now) override;
    size_t FoundSoFar() const override { return static_cast<size_t>(engine_.FoundCount.load()); }
    void ChecksChanged() override;
    void ApplyFilter() override;
    bool SummaryShown() const override { return group_ == 0; }
    void FitColumns(int width) override;

private:
    void FillTree();
    void SyncChecks();
    void RefreshCounters();
    void RefreshStatus();
    void Update_Zusammenfassung();
    void AddExceptions(int kind);  // 0 file name, 1 full path, 2 folder
    std::vector<TDCResult*> SelectedResults();
    TDCResult& ResultOf(ui::TTreeNode& n) { return engine_.Results()[reinterpret_cast<size_t>(n.Data)]; }

    TDriveCleaner engine_;
    std::vector<TTreeData_DC_Type> types_;
    bool deleting_ = false;
    int32_t group_ = 0;  // the group the list shows; 0: the summary
    int64_t deleteCount_ = 0;
    int searchSteps_ = 0;

    ui::TLabel& showGroup_;
};

}  // namespace pv
