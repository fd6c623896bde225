// The StartUp Tuner page: the start entries in one list with check boxes (checked: starts at
// log-on), a filter by kind and a search field, counters, the entry's description and its
// community rating; switching entries on and off, deleting, editing and adding them. The list is
// read as a job; every change is saved into the page's backup set first, and a change that cannot
// be saved is not made and says so.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"
#include "ratings/rating_helper.h"
#include "ratings/ui/rate_online.h"
#include "ratings/ui/rating_stars.h"
#include "startup/startup_manager.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// Whether an entry shows under the filter box's index (0 all, 1 registry, 2 shortcuts, 3 all
// users, 4 current user, 5 unneeded) and the search text (display name or description, case ignored).
bool StartupEntryVisible(const TAutoStartManager& engine, const TTreeData_Autostart& e, int filter,
                         const std::wstring& search);

// The command-line dialog: Edit1 preset with the command; OK keeps the text in CommandLine().
class TForm_VLQT_ST_CommandLine : public TDialogForm {
public:
    explicit TForm_VLQT_ST_CommandLine(const std::wstring& command);
    const std::wstring& CommandLine() const { return text_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    ui::TEdit& edit_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    std::wstring text_;
};

// The new-entry dialog: a name, a command line and whether it is for all users; OK needs both texts.
class TForm_VLQT_ST_NewEntry : public TDialogForm {
public:
    TForm_VLQT_ST_NewEntry();
    std::wstring Name() const { return name_; }
    std::wstring CommandLine() const { return command_; }
    bool AllUsers() const { return allUsers_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    void Accept();
    ui::TEdit& name_edit_;
    ui::TEdit& command_edit_;
    ui::TBrioButton& browse_;
    ui::TCheckBox& all_users_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    std::wstring name_, command_;
    bool allUsers_ = false;
};

class TForm_ST : public TModulePage {
public:
    explicit TForm_ST(ui::TWinControl* parent, TAutoStartPlaces places = TAutoStartPlaces::Defaults());
    ~TForm_ST() override;
    void PageShown() override;

    // Reads the list anew as a job.
    void Refresh();
    bool Searching() const { return searchJob_.Running(); }
    TAutoStartManager& Engine() { return engine_; }

    // What the page asks and tells; the program's dialogs by default.
    std::function<bool(const std::wstring& text)> AskYes;
    std::function<void(const std::wstring& text)> ShowError;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SearchDone();
    void ApplyFilter();
    void UpdateFilterCaptions();
    void SelectionChanged();
    void ShowSelection();
    void Toggle(ui::TTreeNode& node);
    void SetActive(TTreeData_Autostart& e, bool on);
    void Delete();
    void Edit();
    void AddNew();
    void SetException(bool on);
    void ContextMenu(POINT screen);
    void ReportChange(TAutoStartChange result);
    TTreeData_Autostart* Focused() const;
    std::wstring RatingText(const TTreeData_Autostart& e) const;
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);
    // The community's ratings file (quietly and only when due: the automatic daily download) and
    // the user's vote for the selected entry.
    void StartDownload(bool quiet, bool onlyWhenDue);
    void RateSelected();
    std::wstring RatingId(const TTreeData_Autostart& e) const;

    TAutoStartManager engine_;
    bool searched_ = false;
    bool applying_ = false;   // the list is being filled: check marks are not changes
    bool captioning_ = false; // the filter box's captions are being rewritten
    bool refreshPending_ = false;  // new ratings arrived while the list was read
    TRatingHelper ratingHelper_{ratingType_Startup};
    TRatingsDownload ratingsDownload_{ratingType_Startup};

    ui::TBrioButton& refresh_;
    ui::TBrioButton& new_;
    ui::TBrioButton& download_;
    ui::TBrioButton& abort_;
    ui::TBrioButton& delete_;
    ui::TBrioButton& edit_;
    ui::TBrioButton& online_;
    ui::TComboBox& filter_;
    ui::TEdit& search_;
    ui::TLabel& total_;
    ui::TLabel& running_;
    ui::TLabel& voted_;
    ui::TLabel& unneeded_;
    ui::THTMLabel& status_;
    ui::THTMLabel& status2_;
    ui::TTreeList& tree_;
    std::vector<std::unique_ptr<ui::TMenuItem>> menu_;
    int votedCount_ = 0;
    TRatingStars stars_;
    std::vector<std::wstring> counterCaptions_{L"Einträge gesamt:", L"Aktiv:", L"Bewertete:", L"Unnütze aktiv:"};
    std::wstring note_;  // what the last change could not do (HTML)
    // Last: ended before the engine whose list it fills goes away.
    JobRunner searchJob_;
};

}  // namespace pv
