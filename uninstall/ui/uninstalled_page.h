// The page of uninstalled programs ("Deinstallierte"): the uninstall records, and the programs
// that were logged at installation but are gone without us. The user views a record or
// protocol, deletes them, or searches a program's leftovers afterwards. The work is done by
// TUninstalledManager and TUninstallReste; the page shows their results and asks the questions.
//
// TForm_ResteSucheOnly is the leftover search on its own (also started by "-DEEPSCAN"): it
// searches, lets the user choose, deletes the chosen leftovers and shows the result. The search
// runs as a job: the window stays responsive, shows the job's status and stops it with
// "Abbrechen"; the findings are read only after the job's done message. Findings of high
// confidence come preselected; every row tells on hover why it was found. Removed files go to
// the recycle bin when the setting says so. A location that belongs to an installed program is
// refused with a message. The uninstall window shows its own findings here as well.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/module_page.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"
#include "ui/window.h"
#include "uninstall/uninstall_records.h"
#include "uninstall/leftover_search.h"

namespace pv {

class TForm_ResteSucheOnly : public ui::TForm {
public:
    TForm_ResteSucheOnly(const std::wstring& displayName, const std::wstring& installLocation,
                         const std::wstring& protocolFile);
    // Shows the window modally: searches, waits for the choice, deletes, shows the result.
    // True when the search ran to its end (the caller then notes it as done).
    bool Execute(HWND owner);

    TUninstallReste& Reste() { return *reste_; }
    // Shows findings made elsewhere (the uninstall run's search) instead of searching: the user
    // chooses and deletes them in this window. `found` must outlive Execute.
    void UseFindings(TUninstallReste& found);
    const TResteDeleteResult& Result() const { return result_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_DLGMODALFRAME; }
    // Closing while the search or the deletion runs asks them to stop; the window closes after.
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Search();
    void SearchEnded();   // the job's done message
    void ShowFindings();  // after the search and the moment it stays up
    void FillTree();
    void FillTreeRemaining();
    void UpdateDeleteButton();
    void DeleteChosen();
    void ShowDone(const std::wstring& html);
    std::wstring HintOf(const TTreeData_Reste& d) const;

    std::wstring name_, location_, protocol_;
    TUninstallReste ownReste_;
    TUninstallReste* reste_ = &ownReste_;
    bool preloaded_ = false;
    TResteDeleteResult result_;
    bool searched_ = false;
    bool busy_ = false, closeWhenDone_ = false;
    std::wstring deleteCaption_;
    ULONGLONG searchStart_ = 0;
    std::wstring shownStatus_;

    ui::THTMLabel& info_;
    ui::TTreeList& tree_;
    ui::TBrioButton& checkAll_;
    ui::TBrioButton& checkNone_;
    ui::TBrioButton& delete_;
    ui::TCheckBox& wipe_;
    ui::TBrioButton& close_;
    ui::TBrioButton& stop_;
    ui::TLabel& found_;  // the design text of the choice ("%1" = findings)
    // Design texts of the hover hints (one per reason, then whether it is preselected) and of
    // the refusal ("%1" = location, "%2" = the installed program).
    std::vector<std::pair<leftover::Reason, ui::TLabel*>> reasonTexts_;
    ui::TLabel& preselectedText_;
    ui::TLabel& notPreselectedText_;
    ui::TLabel& refusedText_;
    // Last: ended (cancelled and waited for) before the findings it fills go away.
    JobRunner search_;
};

// Runs the leftover search on its own in its window, and notes the program as searched.
bool RunResteSucheOnly(HWND owner, const std::wstring& displayName, const std::wstring& installLocation,
                       const std::wstring& protocolFile);

class TForm_PV7Uninstalled : public TModulePage {
public:
    explicit TForm_PV7Uninstalled(ui::TWinControl* parent);
    ~TForm_PV7Uninstalled() override;
    void PageShown() override;

    // "Neu einlesen": records, logged programs no longer installed, search notes, filter.
    void Refresh();
    void ApplyFilter();

    // Replaceable actions (defaults: the record or protocol in the shell's viewer, the
    // leftover search window, the folder in the shell).
    std::function<void(const TTreeData_Uninstalled&)> ViewProtocol;
    std::function<bool(const TTreeData_Uninstalled&)> SearchLeftovers;
    std::function<void()> OpenFolder;

    void BrioButton_ViewClick();
    void BrioButton_DeleteClick();
    void BrioButton_SearchLeftoversClick();
    TUninstalledTree& List() { return list_; }

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SelectionChanged();
    std::vector<TUninstalledTree::Node*> Selected() const;
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);

    TUninstalledTree list_;
    TUninstalledManager manager_;

    ui::TLabel& counter_;
    ui::TEdit& search_;
    ui::TBrioButton& view_;
    ui::TBrioButton& delete_;
    ui::TBrioButton& leftovers_;
    ui::TBrioButton& refresh_;
    ui::TBrioButton& openFolder_;
    ui::TTreeList& tree_;
    ui::THTMLabel& nothing_;
    ui::TLabel& deleteFailed_;  // the design text of the error box
};

}  // namespace pv
