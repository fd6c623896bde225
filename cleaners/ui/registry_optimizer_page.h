// The Registry Optimizer page: runs the engine's checks for the categories chosen in the
// settings as a job (progress, Stop, the window answering meanwhile), shows the results by
// category with the summary panel, filters them, turns chosen ones into exceptions, writes a
// report, and deletes the checked results after saving each into a backup set.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/registry_optimizer.h"
#include "foundation/job_runner.h"
#include "ui/cleaner_summary.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

class TForm_RC : public TModulePage {
public:
    explicit TForm_RC(ui::TWinControl* parent);
    ~TForm_RC() override;
    void PageShown() override;

    // Set by the main window: forbids module switching while the page works (false) and allows
    // it again (true); and its menu.
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    std::function<void()> ShowMainmenu;
    // Replaceable for tests: opening a file with the shell (the report, the registry editor),
    // the question before adding exceptions (true = yes) and the box when no backup set can be made.
    std::function<void(const std::wstring& file)> OpenFile;
    std::function<bool(const std::wstring& html)> AskAddExceptions;
    std::function<void(const std::wstring& text)> ShowBackupError;
    // The page searches once by itself when first shown.
    bool AutoStartSearch = true;

    TRegistryCleaner& Engine() { return engine_; }
    bool Searching() const { return search_.Running(); }

    void Search();
    void DeleteChecked();
    void WriteReport();
    void AddSelectedToExceptions();
    void OpenSelectedInRegEdit();
    void ShowSummary();
    void ShowCategory(int filterIndex);  // 0: every category

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SearchEnded();
    void SetBusy(bool busy);
    void FillTree();
    void SyncChecks();
    void ChecksChanged();  // after check boxes changed: engine, counters, status, summary
    void ApplyFilter();
    void RefreshCounters();
    void RefreshCaptions();
    void RefreshStatus();
    void Update_Zusammenfassung();
    std::vector<TRegCleanerTree::Node*> SelectedResults();
    std::wstring CategoryCaption(int index) const;
    TRegCleanerTree::Node& NodeOf(ui::TTreeNode& n) { return *static_cast<TRegCleanerTree::Node*>(n.Data); }

    TRegistryCleaner engine_;
    JobRunner search_;
    std::atomic<size_t> foundSoFar_{0};
    int searchSteps_ = 0;
    bool searched_ = false;     // a search has completed
    bool deleting_ = false;
    bool showingSummary_ = true;
    bool fillingFilter_ = false;
    std::wstring lastDeletionStatus_;

    ui::TPanel& navi_;
    std::vector<ui::TBrioUnicodeSTButton*> naviButtons_;  // 0..12
    ui::TBrioUnicodeSTButton& naviReport_;
    ui::TComboBox& filter_;
    ui::TEdit& searchText_;
    ui::TTreeList& tree_;
    ui::TCleanerZusammenfassung& summary_;
    ui::THTMLabel& status_;
    ui::TProgressBar& progress_;
    ui::TLabel &foundCaption_, &selectedCaption_, &visibleCaption_;
    ui::TLabel &found_, &selected_, &visible_;
    ui::TBrioButton &search_btn_, &stop_, &delete_, &report_, &selectAll_, &selectNone_, &options_, &mainMenu_,
        &summaryButton_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
    std::vector<std::wstring> categoryCaptions_;  // 0..12, as translated
};

}  // namespace pv
