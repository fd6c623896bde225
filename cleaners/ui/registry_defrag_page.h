// The Registry Defrag page: the list of hives, the analysis (each checked hive saved compactly by
// the system, as a job, while a window over the darkened desktop asks the user to wait), the
// predicted saving, and the request to put the compact copies in place at the next restart.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cleaners/registry_defrag.h"
#include "foundation/job_runner.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

class TForm_RegDefragWait;

class TForm_RegDefrag : public TModulePage {
public:
    explicit TForm_RegDefrag(ui::TWinControl* parent);
    ~TForm_RegDefrag() override;
    void PageShown() override;

    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // Replaceable for tests. The hives offered (the system's by default); the registry calls; the
    // question before the analysis (answer 6 = yes; remember = its check box); the question when
    // the saving is small; the restart question (6 = restart now); the restart itself.
    std::function<std::vector<THiveCandidate>()> Candidates;
    std::shared_ptr<IHiveOps> Ops;
    std::function<unsigned(const std::wstring& html, bool& remember)> AskAnalyse;
    std::function<unsigned(const std::wstring& html, bool& remember)> AskNotRecommended;
    std::function<unsigned(const std::wstring& html)> AskReboot;
    std::function<void()> Reboot;
    // Shows the wait window over the desktop during the analysis (tests may switch it off).
    bool ShowWaitWindow = true;

    TRegDefrag& Engine() { return engine_; }
    void FillList();
    void Analyse();
    void ReplaceHives();
    bool Analyse_done = false;
    double LastAnalyse_percent_saved = 0;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void AnalysisEnded();
    void Summary();
    void ShowRows();
    std::wstring CellText(const TTreeData_RegDefrag& d, int column) const;

    TRegDefrag engine_;
    std::vector<TTreeData_RegDefrag> rows_;  // what the list shows (the engine's belong to the job while it runs)
    JobRunner job_;
    std::unique_ptr<TForm_RegDefragWait> wait_;
    wchar_t decimal_ = L'.';

    ui::TTreeList& list_;
    ui::TCapacityBar& bar_;
    ui::TPanel& infoBar_;
    ui::THTMLabel& status_;
    ui::TPanel& bottom_;
    ui::TBrioButton &analyse_, &replace_, &stop_;
};

}  // namespace pv
