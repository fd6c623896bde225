// The list of backup sets behind the Backups page: reading the sets of the backup folder,
// their sizes and details, restoring one set, deleting sets by hand or by age, and the
// decisions the page asks the user about. No window: the page drives it and shows the texts
// and questions it returns.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/message_table.h"
#include "foundation/nodelist.h"

namespace pv {

struct TTreeData_Backup {
    std::wstring Modul;
    std::wstring Action;
    std::wstring Display;
    std::wstring FullPath_Inifile;
    std::wstring FullPath_regfile;
    int64_t size = 0;      // registry file + information file + existing extra files, in bytes
    double DateTime = 0;   // creation time (local), 0 when unknown
    std::wstring User;
};

using TBackupTree = TNodeList<TTreeData_Backup>;

// One extra file of a set: saved beside the set as <base>.<key>, restored to target.
struct TBackupExtraFile {
    std::wstring key;
    std::wstring savedFile;
    std::wstring target;
};

// The extra files that an information file lists. Entries whose key could name a file outside
// the set (path characters, "..") or whose target is not a full path are left out.
std::vector<TBackupExtraFile> ExtraFiles_Get(const std::wstring& infoFile);
// Their saved file names (the set's side only).
void ExtraFiles_Get_Filenames_in_BackupDir(const std::wstring& infoFile, std::vector<std::wstring>& fileNames);

// Whole days from `then` to `now`; 0 when `then` lies in the future.
uint32_t WholeDaysBetween(double now, double then);

// The list-column texts and order.
std::wstring Backup_ActionText(const TTreeData_Backup& data);
std::wstring Backup_SizeText(const TTreeData_Backup& data);  // KiB, at least 1, + " KB"
std::wstring Backup_DateTimeText(double date);  // short date and time of the user's locale; empty for 0
int Backup_CompareNodes(const TTreeData_Backup& a, const TTreeData_Backup& b, int column);

enum class RestoreOutcome { NothingSelected, WrongUser, Restored, Failed };
struct RestoreResult {
    RestoreOutcome outcome = RestoreOutcome::NothingSelected;
    MessageId message = MessageId::MESSAGEHTML_BACKUPS_RESTORE_FAILED;  // what the page shows
    int filesCopied = 0;
};

// What the page shows for the current selection.
struct SelectionInfo {
    enum Kind { None, Empty, Multiple, One } kind = None;
    size_t selected = 0;
    std::wstring html;        // the information bar's text
    bool canDelete = false;
    bool canRestore = false;
};

// The automatic deletion of old sets, once per program run. The period comes from the radio
// group (7, 14 or 30 days, or never). Old sets are only ever deleted after the user said yes:
// with the ask option off (in the settings, or stored as 0) nothing is asked and nothing is
// deleted, and "never" deletes nothing and asks nothing.
struct AutoDeleteSettings {
    bool startedWithArguments = false;
    bool storedAskExists = false;  // the stored option "CheckBox_Backups_Ask_Before_AutoDelete"
    int storedAskValue = 1;
    bool askOption = true;         // the option's current state in the settings
    int dayChoice = 30;            // 7, 14 or 30 from the radio group; 0 for "never"
};
struct AutoDeletePlan {
    bool ask = false;              // ask the question below
    uint32_t oldCount = 0;
    int dayCount = 30;
    std::wstring questionHtml;     // MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD filled in
    std::wstring checkBoxText;     // MESSAGE_BACKUPS_ASK_AUTODELETE_OLD_CHECKBOX
};
struct AutoDeleteAnswer {
    bool yes = false;
    bool dontAskAgain = false;
};
struct AutoDeleteOutcome {
    bool deleteOld = false;        // the sets were selected and deleted
    uint32_t deleted = 0;
    bool storeSettings = false;    // store the radio group and the ask option
    bool askOption = true;         // new state of the ask option
    bool chooseNever = false;      // choose RadioButton_Backups_AutoDelete_Never
};

class TBackups {
public:
    // tree may be null for a short-lived list (the Options dialog's count); the folder
    // defaults to the backup folder of the program folder.
    explicit TBackups(TBackupTree* tree, std::wstring folder = {});

    bool FLAG_USE_RECYCLEBIN = false;
    // The clock the age rules use; local time by default.
    std::function<double()> Now;

    const std::wstring& Folder() const { return folder_; }
    TBackupTree& Tree() { return *tree_; }

    // Rebuilds the list from the folder's information files.
    void Read_Backups();
    uint32_t Get_Days_since_Backup(const TTreeData_Backup& data) const;
    void Get_Details(const TTreeData_Backup& data, int64_t& savedKeys, int64_t& savedValues, int64_t& fileCount) const;

    // Deletes every selected set: extra files, registry file, information file (last, so a set
    // that could not be deleted whole stays listed). Returns the sets deleted whole.
    uint32_t Delete_Selected_Backups();
    // Sets older than dayCount whole days.
    uint32_t Get_OldCount(int dayCount) const;
    // Clears the selection and selects exactly the old sets; returns their number.
    uint32_t Select_OldBackups(int dayCount);

    // Restores the first selected set (extra files, then "reg import"). No user check.
    bool Restore_Selected(int* filesCopied = nullptr);
    // True when the first selected set was made by another user.
    bool created_by_different_User() const;
    // What the page's Restore button does after its question: refuses sets of another user
    // (MESSAGEHTML_BACKUPS_WRONG_USER, nothing changed), else restores.
    RestoreResult Restore_SelectedChecked();

    SelectionInfo Get_SelectionInfo(const std::function<std::wstring(const std::wstring& modul)>& moduleName) const;

    AutoDeletePlan Plan_AutoDelete(const AutoDeleteSettings& settings);
    AutoDeleteOutcome Apply_AutoDelete(const AutoDeletePlan& plan, const AutoDeleteAnswer& answer);

private:
    const TTreeData_Backup* FirstSelected() const;
    bool DeleteOneFile(const std::wstring& path) const;

    TBackupTree own_;
    TBackupTree* tree_;
    std::wstring folder_;
};

}  // namespace pv
