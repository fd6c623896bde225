// The Backups page: the backup sets of the backup folder in a list, the details of the selected
// set, restoring one set, deleting sets by hand or by age, and the automatic deletion of old
// sets once per program run. The work is done by TBackups; the page shows its texts and asks
// the questions.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ui/module_page.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"
#include "backup/backup_sets.h"

namespace pv {

class TStripeSkinner;

// The Backups settings as the page uses them: from the Options window when it exists, else
// the stored values (the design defaults where nothing is stored).
struct BackupSettings {
    bool useRecycleBin = false;
    bool deleteAfterRestore = false;
    bool askBeforeAutoDelete = true;
    int autoDeleteDays = 30;        // 7, 14 or 30; 0 for "never"
    bool storedAskExists = false;   // "CheckBox_Backups_Ask_Before_AutoDelete" is stored
    int storedAskValue = 1;
};
BackupSettings ReadBackupSettings();
// Stores the ask option and, with never, chooses "never" for the period; through the Options
// window when it exists. False when a value could not be stored.
bool StoreAutoDeleteChoice(bool ask, bool never);

// The automatic deletion of old backup sets. Runs at most once per object: the program has one
// (RunAutomaticBackupCleanup); tests make their own.
class TBackupAutoCleanup {
public:
    // The question (MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD with its "do not ask again" box);
    // the program's question window by default.
    std::function<AutoDeleteAnswer(const AutoDeletePlan&)> Ask;
    std::wstring Folder;             // the backup folder by default
    std::function<double()> Now;     // local time by default

    // Does nothing after the first call, or when the program was started with arguments.
    AutoDeleteOutcome Run(bool startedWithoutArguments);
    bool Done() const { return done_; }

private:
    bool done_ = false;
};

// The main window calls this once the Backups page is shown as the current module, or when no
// module is current. Runs once per program run; true when sets were deleted (a shown Backups
// page then re-reads its list).
// folder: the backup folder; empty for the program's "Backups" folder.
bool RunAutomaticBackupCleanup(bool startedWithoutArguments, const std::wstring& folder = {});
// Whether the process was started without command-line arguments.
bool StartedWithoutArguments();

class TForm_MainNavi_Backups : public TModulePage {
public:
    // folder: the backup folder; empty for the program's "Backups" folder.
    explicit TForm_MainNavi_Backups(ui::TWinControl* parent, const std::wstring& folder = {});
    ~TForm_MainNavi_Backups() override;
    void PageShown() override;

    // Set by the main window: forbids module switching while the page works (false) and allows
    // it again (true).
    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // Opens the backup folder; the shell by default.
    std::function<void(const std::wstring& folder)> OpenFolder;

    void Read_Backups();
    void SetCompactView(bool compact);
    bool CompactView() const { return compact_; }
    TBackups& Backups() { return backups_; }

    // The buttons' actions (also reached through their clicks).
    void BrioButton_RestoreClick();
    void BrioButton_DeleteClick();
    void DeleteOldBackups(int dayCount);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    void SelectionChanged();
    void CopySelectionToList();
    void ShowDeleteOldMenu(bool show);
    void Busy(bool busy);
    uint32_t DeleteSelectedWithOption();
    const ui::TPicture& ModuleIcon(const std::wstring& modul);
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);

    TBackupTree list_;
    TBackups backups_;
    bool compact_ = true;
    std::unique_ptr<TStripeSkinner> stripe_;
    std::map<std::wstring, ui::TPicture> icons_;

    ui::TBrioButton& restore_;
    ui::TBrioButton& delete_;
    ui::TBrioButton& deleteOld_;
    ui::TBrioButton& refresh_;
    ui::TBrioButton& openFolder_;
    ui::TBrioButton& view_;
    ui::TLabel& compactLabel_;
    ui::TTreeList& tree_;
    ui::TPanel& menu_;
    ui::THTMLabel& details_;
    ui::TLabel& totalCaption_;
    ui::TLabel& total_;
    ui::TLabel& selectedCaption_;
    ui::TLabel& selected_;
};

}  // namespace pv
