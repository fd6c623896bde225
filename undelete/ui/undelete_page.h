// The Undeleter page: the deleted files found on a drive in one list with check boxes, the folder
// filter and counters, and the restore into a chosen folder; plus the dialog that asks for the
// drive. The listing and the restore run as jobs of the engine; questions are asked on the page's
// thread before the restore starts.
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"
#include "undelete/undeleter.h"

namespace pv {

// The drive dialog: a drive box filled from the page's, OK and abort.
class TForm_UNDELETE_Drive : public TDialogForm {
public:
    TForm_UNDELETE_Drive(const std::vector<std::wstring>& drives, int chosen);
    int Chosen() const { return chosen_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }
    void Arrange() override;

private:
    TDialogPicture& back_;
    ui::TLabel& label_;
    ui::TComboBox& drives_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& abort_;
    int chosen_ = -1;
};

class TForm_UNDELETE : public TModulePage {
public:
    explicit TForm_UNDELETE(ui::TWinControl* parent);
    ~TForm_UNDELETE() override;
    void PageShown() override;

    // Set by the main window: forbids module switching while the page works (false) and allows it
    // again (true).
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // Replaceable for tests and the page host: the drives offered (roots such as "C:\"), the
    // drive dialog (the chosen index, -1 when cancelled), the folder chooser, questions (true =
    // yes) and message boxes (kind 0 information, 1 warning, 2 error).
    std::function<std::vector<std::wstring>()> Drives;
    std::function<int(const std::vector<std::wstring>& drives, int chosen)> AskDrive;
    std::function<bool(std::wstring& folder)> AskTargetFolder;
    std::function<bool(const std::wstring& text)> Ask;
    std::function<void(const std::wstring& text, int kind)> ShowBox;

    TUndeleter& Engine() { return *engine_; }
    void Search();
    void Undelete();

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void FillList();
    void ApplyFilter();
    void Update_Labels();
    void SetBusy(bool busy);
    void SetStatus(const std::wstring& html, int stripeIcon);
    void JobEnded();
    void SearchEnded();
    void UndeleteEnded();
    void ContextMenu(POINT screen);
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);
    TTreeData_Undelete* ItemOf(ui::TTreeNode& node);

    std::unique_ptr<TUndeleter> engine_;
    ui::TTreeList& list_;
    ui::TBrioButton &search_, &undelete_, &stop_, &options_, &mainMenu_, &recycle_;
    ui::TComboBox& driveBox_;
    ui::TLabel& filterLabel_;
    ui::TDirectoryEdit& filter_;
    ui::TOskevMouseImage3State& statusImage_;
    ui::THTMLabel& status_;
    ui::TLabel &total_, &visible_, &selected_, &selectedMB_;
    ui::TLabel &totalValue_, &visibleValue_, &selectedValue_, &selectedMBValue_;
    ui::TProgressBar& progress_;
    ui::TPanel& nothingYet_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
    std::vector<ui::TPicture> conditionPictures_;

    JobRunner job_;
    bool restoring_ = false;
    bool recycleMode_ = false;
    bool contextChecked_ = false;
    std::wstring target_;
    TUndeleteSearchResult searchResult_;
    TUndeleteResult restoreResult_;
    std::set<std::wstring> overwriteApproved_;
};

}  // namespace pv
