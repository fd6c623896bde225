// The Drive Cleaner page: searches the chosen categories and drives as a job (progress, Stop, the
// window answering meanwhile), shows what it found by category in the summary panel and as a
// list with filters, turns chosen results into exceptions, writes a report, and deletes the
// checked results (optionally into the recycle bin), also as a job.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/drive_cleaner.h"
#include "foundation/job_runner.h"
#include "ui/cleaner_summary.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

class TForm_DC : public TModulePage {
public:
    explicit TForm_DC(ui::TWinControl* parent);
    ~TForm_DC() override;
    void PageShown() override;

    // Set by the main window: forbids module switching while the page works (false) and allows it
    // again (true).
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // Replaceable for tests: opening a file or folder with the shell (the report, Explorer), and
    // the box when the recycle bin could not be emptied.
    std::function<void(const std::wstring& file)> OpenFile;
    std::function<void(const std::wstring& text)> ShowError;
    // The page searches once by itself when first shown.
    bool AutoStartSearch = true;
    // The drive roots to scan ("C:\"); by default the checked entries of the drive list.
    std::function<std::vector<std::wstring>()> Drives;

    TDriveCleaner& Engine() { return engine_; }
    bool Busy() const { return job_.Running(); }

    void Search();
    void DeleteChecked();
    void WriteReport();
    void ShowGroup(int32_t id);  // 0: the summary

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void JobEnded();
    void SetBusy(bool busy);
    void FillTree();
    void SyncChecks();
    void ChecksChanged();
    void ApplyFilter();
    void RefreshCounters();
    void RefreshStatus();
    void Update_Zusammenfassung();
    void AddExceptions(int kind);  // 0 file name, 1 full path, 2 folder
    std::vector<TDCResult*> SelectedResults();
    TDCResult& ResultOf(ui::TTreeNode& n) { return engine_.Results()[reinterpret_cast<size_t>(n.Data)]; }

    TDriveCleaner engine_;
    JobRunner job_;
    std::vector<TTreeData_DC_Type> types_;
    bool deleting_ = false;
    bool searched_ = false;
    bool fillingFilter_ = false;
    int32_t group_ = 0;  // the group the list shows; 0: the summary
    int64_t deleteCount_ = 0;
    int searchSteps_ = 0;
    std::wstring lastDeletionStatus_;

    ui::TEdit& searchText_;
    ui::TTreeList& tree_;
    ui::TCleanerZusammenfassung& summary_;
    ui::TLabel& showGroup_;
    ui::THTMLabel& status_;
    ui::TProgressBar& progress_;
    ui::TLabel &foundCaption_, &selectedCaption_, &visibleCaption_, &mbCaption_;
    ui::TLabel &found_, &selected_, &visible_, &mb_;
    ui::TBrioButton &search_btn_, &stop_, &delete_, &report_, &selectAll_, &selectNone_, &options_, &summaryButton_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
};

}  // namespace pv
