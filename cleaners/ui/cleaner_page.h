// The frame the cleaner pages share (Registry Optimizer, Internet Cleaner, Drive Cleaner): the
// search field, the result list and the summary panel in the same place, the counters, the status
// line and progress bar below them, the button rows, and one job at a time with Stop, while the
// window keeps answering. A page adds its own filters, list columns and menus, and says what its
// search, deletion and report do.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "ui/cleaner_summary.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// What differs in the frame from page to page.
struct TCleanerPageParts {
    const wchar_t* className;       // "TForm_RC"
    const wchar_t* module;          // "RC": names the list, the progress bar and the counters
    int naviWidth = 0;              // the navigation column on the left; 0: none
    bool sizeCounter = false;       // a fourth counter: the size of the checked results
    const wchar_t* visibleCaption = L"Angezeigt:";
    const wchar_t* sizeCaption = L"Größe:";
    bool mainMenuButton = false;    // the small button left of the button row
    int counterCaptionWidth = 80;
    int counterStep = 160;          // from one counter to the next
};

class TCleanerPage : public TModulePage {
public:
    ~TCleanerPage() override;

    // Set by the main window: forbids module switching while the page works (false) and allows
    // it again (true); and its menu.
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    std::function<void()> ShowMainmenu;
    // Replaceable for tests: opening a file or folder with the shell (the report, Explorer).
    std::function<void(const std::wstring& file)> OpenFile;
    // The page searches once by itself when first shown.
    bool AutoStartSearch = true;

    bool Busy() const { return job_.Running(); }

    virtual void Search() = 0;
    virtual void DeleteChecked() = 0;
    virtual void WriteReport() = 0;
    virtual void ShowSummary() = 0;

protected:
    TCleanerPage(ui::TWinControl* parent, const TCleanerPageParts& parts);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

    // The page's part.
    virtual void JobEnded() = 0;                        // the job has returned (after job_.Finish())
    virtual void JobProgressed(const JobSnapshot&) {}   // the job reported; the bar is already moved
    virtual size_t FoundSoFar() const = 0;              // what the counter shows during a search
    virtual void ChecksChanged() = 0;                   // check boxes changed in the list
    virtual void ApplyFilter() = 0;                     // the filters or the search text changed
    virtual bool SummaryShown() const = 0;
    // Places the controls in the row above the list that come before the search field; returns
    // where the search field starts.
    virtual int LayoutFilters(int x0) { return x0; }
    // Fits the list's columns to its width.
    virtual void FitColumns(int) {}
    // Enables or disables the page's own controls along with the frame's.
    virtual void EnableOwnControls(bool) {}

    // Cancels a job and waits until it has returned. A page calls it first in its destructor,
    // as the job works on the page's engine.
    void EndJob();
    void SetBusy(bool busy);
    void Layout();
    void StartCountTimer(UINT ms);
    void StopCountTimer();
    void StartSearchSoon(UINT ms);
    // The counters before a search has anything to show.
    void ResetCounters(const std::wstring& text);
    // The list's pop-up menu: items are added once; Popup shows those that visible() allows and
    // returns the chosen command (0: none).
    void AddMenuItem(const wchar_t* name, const wchar_t* caption, int command);
    int Popup(POINT at, const std::function<bool(int command)>& visible);
    // Checks or unchecks the selected rows, as the menu's mark and unmark items do.
    void CheckSelectedRows(bool on);

    JobRunner job_;
    bool searched_ = false;      // a search has completed
    bool fillingFilter_ = false;
    std::wstring lastDeletionStatus_;

    ui::TPanel* navi_ = nullptr;  // with a navigation column only
    ui::TEdit& searchText_;
    ui::TTreeList& tree_;
    ui::TCleanerZusammenfassung& summary_;
    ui::THTMLabel& status_;
    ui::TProgressBar& progress_;
    ui::TLabel &foundCaption_, &selectedCaption_, &visibleCaption_;
    ui::TLabel &found_, &selected_, &visible_;
    ui::TLabel* sizeCaption_ = nullptr;  // with a size counter only
    ui::TLabel* size_ = nullptr;
    ui::TBrioButton &searchButton_, &stop_, &delete_, &report_, &selectAll_, &selectNone_, &options_;
    ui::TBrioButton* mainMenu_ = nullptr;  // with a main-menu button only
    ui::TBrioButton& summaryButton_;

private:
    TCleanerPageParts parts_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
};

}  // namespace pv
