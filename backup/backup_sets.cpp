/*
 * Builds and works the list of backup sets found in one folder. Read_Backups turns each
 * information file into a list node. Where the stored date is missing or implausible, it takes the
 * date from the file's name or its creation time. It also sums the sizes of the registry file, the
 * information file and the extra files. The selection flags on the nodes drive deletion, restoring
 * (the first selected set only) and the information-bar text. Plan_AutoDelete rebuilds the list
 * and counts old sets; the page asks its question and passes the answer to Apply_AutoDelete, which
 * selects and deletes them.
 */
#include "backup/backup_sets.h"

#include <shlobj.h>

#include <cmath>

#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {

// A key of [Files] names the saved file <base>.<key>: it must stay a plain name suffix.
bool IsSafeExtraKey(const std::wstring& key) {
    if (key.empty() || key.size() > 64 || key.find(L"..") != std::wstring::npos) return false;
    for (wchar_t c : key)
        if (c < 0x20 || std::wstring_view(L"\\/:*?\"<>|").find(c) != std::wstring_view::npos) return false;
    return true;
}

// A restore target must be a full path: "X:\..." or "\\server\share\...".
bool IsFullTargetPath(const std::wstring& path) {
    for (wchar_t c : path)
        if (c < 0x20) return false;
    // The drive form needs something after "X:\", so a bare root such as "C:\" is refused.
    const bool drive = path.size() > 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                       path[1] == L':' && path[2] == L'\\';
    // The UNC form refuses a third leading backslash and the "\\?\" and "\\.\" prefixes.
    const bool unc = path.size() > 4 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\' && path[2] != L'?' &&
                     path[2] != L'.';
    // Any "\..\" step or trailing "\.." is refused, so the path names its target without parent
    // steps.
    return (drive || unc) && path.find(L"\\..\\") == std::wstring::npos && !EndsWithI(path, L"\\..");
}

int64_t SizeOrZero(const std::wstring& path) {
    // A negative result counts as 0, so it never lowers a set's summed size.
    const int64_t s = FileSize64(path);
    return s < 0 ? 0 : s;
}

}  // namespace

std::wstring Backup_DateTimeText(double date) {
    // 0 marks an unknown date and gives no text. The whole-day part goes to the short date, and
    // the time is appended after one space only when it is not empty.
    if (date == 0) return {};
    const std::wstring time = TimeOfDayText(date);
    return ShortDateText(std::floor(date)) + (time.empty() ? std::wstring() : L" " + time);
}

namespace {

int CompareText(const std::wstring& a, const std::wstring& b) {
    // Both sides are upper-cased first, so "abc" and "ABC" compare equal and order follows the
    // upper-cased code units.
    const std::wstring ua = Upper(a), ub = Upper(b);
    return ua < ub ? -1 : (ua > ub ? 1 : 0);
}

template <typename T>
int CompareNum(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::vector<TBackupExtraFile> ExtraFiles_Get(const std::wstring& infoFile) {
    std::vector<TBackupExtraFile> out;
    TBackupIni ini;
    // A FileCount of 0 or less means no extra files, even when [Files] lists entries; a failed
    // load gives none too.
    if (!ini.Load(infoFile) || ini.GetInt(L"Files", L"FileCount") <= 0) return out;
    // The saved name is the information file's path without ".ini", plus "." and the key: for
    // "...\TW_x.ini" and key "1" it is "...\TW_x.1".
    const std::wstring base = EndsWithI(infoFile, L".ini") ? infoFile.substr(0, infoFile.size() - 4) : infoFile;
    for (const auto& [key, target] : ini.Entries(L"Files")) {
        // The count's own key sits in [Files] beside the file entries and is skipped
        // case-insensitively.
        if (EqualsI(key, L"FILECOUNT")) continue;
        if (!IsSafeExtraKey(key) || !IsFullTargetPath(target)) {
            DebugLine(L"Backups: extra file entry ignored: " + key);
            continue;
        }
        out.push_back({key, base + L"." + key, target});
    }
    return out;
}

void ExtraFiles_Get_Filenames_in_BackupDir(const std::wstring& infoFile, std::vector<std::wstring>& fileNames) {
    fileNames.clear();
    for (const auto& f : ExtraFiles_Get(infoFile)) fileNames.push_back(f.savedFile);
}

uint32_t WholeDaysBetween(double now, double then) {
    if (then >= now) return 0;
    // The gap is rounded to whole seconds before dividing. A gap of 0.99999999 days (86399.999 s)
    // rounds to 86400 s and counts as one day rather than zero.
    const long long secs = std::llround((now - then) * 86400.0);
    return static_cast<uint32_t>(secs / 86400);
}

std::wstring Backup_ActionText(const TTreeData_Backup& data) {
    struct Row {
        const wchar_t* action;
        MessageId id;
        bool withDisplay;
    };
    static const Row rows[] = {
        {L"AUTO", MessageId::MESSAGE_BACKUPACTION_AUTO, false},
        {L"AUTO_SERVICES", MessageId::MESSAGE_BACKUPACTION_AUTO_SERVICES, true},
        {L"AUTO_TWEAKS", MessageId::MESSAGE_BACKUPACTION_AUTO_TWEAKS, true},
        {L"UNINSTALL_DELETED", MessageId::MESSAGE_BACKUPACTION_UNINSTALL_DELETED, true},
        {L"FA_CHANGED", MessageId::MESSAGE_BACKUPACTION_FA_CHANGED, true},
        {L"CM_CHANGED", MessageId::MESSAGE_BACKUPACTION_CM_CHANGED, true},
        {L"AS_CHANGED", MessageId::MESSAGE_BACKUPACTION_AS_CHANGED, false},
        {L"AS_DEFAULT", MessageId::MESSAGE_BACKUPACTION_AS_DEFAULT, false},
        {L"AS_SECURE", MessageId::MESSAGE_BACKUPACTION_AS_SECURE, false},
        {L"IT_RESET", MessageId::MESSAGE_BACKUPACTION_IT_RESET, false},
        {L"IT_MANUELL", MessageId::MESSAGE_BACKUPACTION_IT_MANUELL, false},
        {L"IT_AUTO", MessageId::MESSAGE_BACKUPACTION_IT_AUTO, true},
        {L"TW_RESET", MessageId::MESSAGE_BACKUPACTION_TW_RESET, false},
        {L"TW_CHANGED", MessageId::MESSAGE_BACKUPACTION_TW_CHANGED, false},
        {L"SM_CHANGED", MessageId::MESSAGE_BACKUPACTION_SM_CHANGED, false},
        {L"ST_CHANGED", MessageId::MESSAGE_BACKUPACTION_ST_CHANGED, false},
        {L"RC_DELETED", MessageId::MESSAGE_BACKUPACTION_RC_DELETED, true},
        {L"TA_CHANGED", MessageId::MESSAGE_BACKUPACTION_TA_CHANGED, false},
    };
    // An AS set stored without an action is shown as a changed AS set.
    if (data.Action.empty() && EqualsI(data.Modul, L"AS")) return Msg(MessageId::MESSAGE_BACKUPACTION_AS_CHANGED);
    for (const Row& r : rows)
        if (EqualsI(data.Action, r.action))
            return r.withDisplay ? MsgFormat(r.id, {data.Display}) : Msg(r.id);
    return data.Display;
}

std::wstring Backup_SizeText(const TTreeData_Backup& data) {
    // Bytes are turned into KiB, rounding down, with 1 as the floor: 1500 bytes gives "1 KB", 3000
    // gives "2 KB" and 0 gives "1 KB".
    int64_t kb = data.size >> 10;
    if (kb < 1) kb = 1;
    return std::to_wstring(kb) + L" KB";
}

int Backup_CompareNodes(const TTreeData_Backup& a, const TTreeData_Backup& b, int column) {
    switch (column) {
        case 0: return CompareText(a.Modul, b.Modul);
        case 1: return CompareText(a.Display, b.Display);
        case 2: return CompareNum(a.size, b.size);
        case 3: return CompareText(a.User, b.User);
        case 4: return CompareNum(a.DateTime, b.DateTime);
        // An unknown column reports every pair as equal.
        default: return 0;
    }
}

// ---- TBackups --------------------------------------------------------------------------

TBackups::TBackups(TBackupTree* tree, std::wstring folder)
    : Now(NowLocal), tree_(tree ? tree : &own_), folder_(folder.empty() ? BackupsFolder() : ExcludeTrailingBackslash(folder)) {
    // Every later Sort of the list orders its nodes through Backup_CompareNodes.
    tree_->Compare = Backup_CompareNodes;
}

void TBackups::Read_Backups() {
    // BeginUpdate and EndUpdate bracket the rebuild, so the list is cleared, filled and sorted as
    // one change.
    tree_->BeginUpdate();
    tree_->Clear();
    std::vector<std::wstring> files;
    FindFiles(folder_, L"*.ini", files);
    const double now = Now();
    for (const std::wstring& ini : files) {
        // Only names that end in ".ini" (compared case-insensitively) are kept, whatever the
        // search returned.
        if (!EndsWithI(ini, L".ini")) continue;
        TBackupIni f;
        // An information file that cannot be read adds no node.
        if (!f.Load(ini)) continue;
        TTreeData_Backup& d = tree_->Add();
        d.FullPath_Inifile = ini;
        d.FullPath_regfile = BackupRegFileOf(ini);
        d.Modul = f.Get(L"Backup", L"Modul");
        d.Display = f.Get(L"Backup", L"Display");
        d.Action = f.Get(L"Backup", L"Action");
        d.User = f.Get(L"Backup", L"User");
        // An unparsable date becomes 0. The check below replaces 0 and any date 1000 or more days
        // before now, while a date in the future stays as stored.
        d.DateTime = ParseBackupDateTime(f.Get(L"Backup", L"DateTime")).value_or(0);
        // A missing or implausible date: the set's name carries its creation time; failing
        // that, the information file's creation time.
        if (d.DateTime == 0 || now - d.DateTime >= 1000) {
            if (auto stamp = ParseBackupNameStamp(ini)) {
                d.DateTime = *stamp;
            } else {
                const double created = FileCreationTimeLocal(ini);
                if (created != 0) d.DateTime = created;
            }
        }
        d.size = SizeOrZero(d.FullPath_regfile) + SizeOrZero(ini);
        // ExtraFiles_Get applies the same FileCount test and leaves out rejected entries, so only
        // listed, accepted extra files add to the size.
        if (f.GetInt(L"Files", L"FileCount") > 0)
            for (const auto& x : ExtraFiles_Get(ini)) d.size += SizeOrZero(x.savedFile);
    }
    tree_->Sort();
    tree_->EndUpdate();
}

uint32_t TBackups::Get_Days_since_Backup(const TTreeData_Backup& data) const {
    // Reads the clock through Now, so replacing Now changes every age the object computes.
    return WholeDaysBetween(Now(), data.DateTime);
}

void TBackups::Get_Details(const TTreeData_Backup& data, int64_t& savedKeys, int64_t& savedValues,
                           int64_t& fileCount) const {
    TBackupIni f;
    // A failed load leaves no sections, so each out value is GetInt's default; Get_SelectionInfo
    // shows negative counts as 0.
    f.Load(data.FullPath_Inifile);
    savedKeys = f.GetInt(L"Backup", L"SavedKeys");
    savedValues = f.GetInt(L"Backup", L"SavedValues");
    fileCount = f.GetInt(L"Files", L"FileCount");
}

bool TBackups::DeleteOneFile(const std::wstring& path) const {
    // A file already gone counts as deleted, so a set missing some parts can still be removed
    // whole.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (FLAG_USE_RECYCLEBIN) DeleteToRecycleBin(path, RecycleMode::NoErrorUi);
    else DeleteFileForce(path);
    // Success is judged by whether the file is gone afterwards, not by the delete call's own
    // result, for both delete paths.
    return ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

uint32_t TBackups::Delete_Selected_Backups() {
    uint32_t deleted = 0;
    for (size_t i = 0; i < tree_->Count(); ++i) {
        const auto& node = tree_->At(i);
        if (!node.selected) continue;
        const TTreeData_Backup& d = node.data;
        // The statistic counts each attempted set, whether or not it is deleted whole.
        AddBackupStatistic(L"Backups_Deleted", 1);
        bool ok = true;
        if (FileExists(d.FullPath_Inifile))
            for (const auto& x : ExtraFiles_Get(d.FullPath_Inifile)) ok = DeleteOneFile(x.savedFile) && ok;
        ok = DeleteOneFile(d.FullPath_regfile) && ok;
        // The information file goes last: a set that lost only part of its files stays listed.
        if (ok) ok = DeleteOneFile(d.FullPath_Inifile);
        // Nodes stay in the list; only the number of sets deleted whole is returned.
        if (ok) ++deleted;
        else DebugLine(L"Backups: set could not be deleted whole: " + d.FullPath_Inifile);
    }
    return deleted;
}

uint32_t TBackups::Get_OldCount(int dayCount) const {
    const double now = Now();
    uint32_t n = 0;
    for (size_t i = 0; i < tree_->Count(); ++i)
        if (WholeDaysBetween(now, tree_->At(i).data.DateTime) > static_cast<uint32_t>(dayCount < 0 ? 0 : dayCount)) ++n;
    return n;
}

uint32_t TBackups::Select_OldBackups(int dayCount) {
    const double now = Now();
    uint32_t n = 0;
    for (size_t i = 0; i < tree_->Count(); ++i) {
        auto& node = tree_->At(i);
        // Every node's flag is overwritten, so a set that was selected before but is not old
        // becomes unselected.
        node.selected = WholeDaysBetween(now, node.data.DateTime) > static_cast<uint32_t>(dayCount < 0 ? 0 : dayCount);
        n += node.selected;
    }
    return n;
}

const TTreeData_Backup* TBackups::FirstSelected() const {
    // Nodes are scanned in list order, so "first" means first in the current sort.
    for (size_t i = 0; i < tree_->Count(); ++i)
        if (tree_->At(i).selected) return &tree_->At(i).data;
    return nullptr;
}

bool TBackups::Restore_Selected(int* filesCopied) {
    // filesCopied is set to 0 up front, so the caller sees a count even when nothing is selected.
    if (filesCopied) *filesCopied = 0;
    const TTreeData_Backup* d = FirstSelected();
    if (!d) return false;
    int copies = 0;
    for (const auto& x : ExtraFiles_Get(d->FullPath_Inifile)) {
        if (!FileExists(x.savedFile)) continue;
        // Copied over the target, never deleted first: a copy that fails leaves the file there.
        const DWORD attrs = ::GetFileAttributesW(x.target.c_str());
        // A read-only target would make the overwriting copy fail, so only its read-only bit is
        // cleared and its other attributes are kept.
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
            ::SetFileAttributesW(x.target.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
        // FALSE lets CopyFileW overwrite an existing target.
        if (::CopyFileW(x.savedFile.c_str(), x.target.c_str(), FALSE)) ++copies;
        else DebugLine(L"Backups: extra file not restored: " + x.target);
    }
    if (filesCopied) *filesCopied = copies;
    // A set with no registry file succeeds only if at least one extra file was copied.
    if (!FileExists(d->FullPath_regfile)) return copies > 0;
    // With an empty SystemFolder the bare name "reg.exe" is run.
    const std::wstring reg = SystemFolder.empty() ? std::wstring(L"reg.exe") : SystemFolder + L"\\reg.exe";
    void* redirection = nullptr;
    const bool redirected = DisableFsRedirection(redirection);
    const int rc = RunAndWait(L"\"" + reg + L"\" import \"" + d->FullPath_regfile + L"\"",
                              ExtractFolder(d->FullPath_regfile), SW_HIDE);
    // Redirection is put back only when turning it off succeeded. This happens right after the
    // import and before any return.
    if (redirected) RevertFsRedirection(redirection);
    // Any non-zero exit code of reg counts as failure, even when extra files were already copied;
    // filesCopied still reports them.
    if (rc != 0) {
        DebugLine(L"Backups: reg import failed with " + std::to_wstring(rc) + L": " + d->FullPath_regfile);
        return false;
    }
    // For FA and TW sets the shell is told that file associations changed.
    if (EqualsI(d->Modul, L"FA") || EqualsI(d->Modul, L"TW"))
        ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    if (EqualsI(d->Modul, L"TW")) {
        DWORD width = 1;
        // The caret width is read and written back unchanged with SPIF_SENDCHANGE, which
        // broadcasts a setting-change message without altering the setting.
        if (::SystemParametersInfoW(SPI_GETCARETWIDTH, 0, &width, 0))
            ::SystemParametersInfoW(SPI_SETCARETWIDTH, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(width)),
                                    SPIF_SENDCHANGE);
    }
    return true;
}

bool TBackups::created_by_different_User() const {
    const TTreeData_Backup* d = FirstSelected();
    // Nothing selected gives false; user names compare case-insensitively with the BackupUserName
    // of the current login.
    return d && !EqualsI(d->User, BackupUserName());
}

RestoreResult TBackups::Restore_SelectedChecked() {
    RestoreResult r;
    // With nothing selected the default result, NothingSelected, is returned unchanged.
    if (!FirstSelected()) return r;
    if (created_by_different_User()) {
        r.outcome = RestoreOutcome::WrongUser;
        r.message = MessageId::MESSAGEHTML_BACKUPS_WRONG_USER;
        return r;
    }
    // Restore_Selected runs only after the user check passes, and it fills filesCopied even when
    // it fails.
    const bool ok = Restore_Selected(&r.filesCopied);
    r.outcome = ok ? RestoreOutcome::Restored : RestoreOutcome::Failed;
    r.message = ok ? MessageId::MESSAGEHTML_BACKUPS_RESTORE_OK : MessageId::MESSAGEHTML_BACKUPS_RESTORE_FAILED;
    return r;
}

SelectionInfo TBackups::Get_SelectionInfo(
    const std::function<std::wstring(const std::wstring& modul)>& moduleName) const {
    SelectionInfo s;
    const TTreeData_Backup* first = nullptr;
    for (size_t i = 0; i < tree_->Count(); ++i)
        if (tree_->At(i).selected) {
            if (!first) first = &tree_->At(i).data;
            ++s.selected;
        }
    if (s.selected == 0) {
        // No selection splits into Empty (the list has no sets) and None (sets exist but none is
        // selected), each with its own message.
        s.kind = tree_->Count() == 0 ? SelectionInfo::Empty : SelectionInfo::None;
        s.html = Msg(tree_->Count() == 0 ? MessageId::MESSAGEHTML_BACKUP_NOBACKUPS
                                         : MessageId::MESSAGE_MAIN_BACKUPS_NONESELECTED_HX15);
        return s;
    }
    // Any selection can be deleted; only a single one can be restored.
    s.canDelete = true;
    if (s.selected > 1) {
        s.kind = SelectionInfo::Multiple;
        s.html = MsgFormat(MessageId::MESSAGEHTML_BACKUP_SELECTED_MULTIPLE, {std::to_wstring(s.selected)});
        return s;
    }
    s.kind = SelectionInfo::One;
    s.canRestore = true;
    int64_t keys = 0, values = 0, files = 0;
    Get_Details(*first, keys, values, files);
    // When the date is unknown, the placeholder message is filled with the user name instead of a
    // date.
    const std::wstring when = first->DateTime != 0
                                  ? Backup_DateTimeText(first->DateTime)
                                  : FillPlaceholders(Msg(MessageId::MESSAGE_MAIN_BACKUPS_SELECTED1), {{L"%1", first->User}}, false);
    // An empty moduleName shows the raw module code. The module and action texts are HTML-escaped
    // before being joined with line breaks.
    s.html = HtmlEscape(moduleName ? moduleName(first->Modul) : first->Modul) + L"<br>" +
             HtmlEscape(Backup_ActionText(*first)) + L"<br><br>" +
             MsgFormat(MessageId::MESSAGEHTML_MAIN_BACKUPS_SELECTED,
                       {first->User, when, std::to_wstring(Get_Days_since_Backup(*first)), Backup_SizeText(*first),
                        std::to_wstring(keys < 0 ? 0 : keys), std::to_wstring(values < 0 ? 0 : values),
                        std::to_wstring(files < 0 ? 0 : files)});
    return s;
}

AutoDeletePlan TBackups::Plan_AutoDelete(const AutoDeleteSettings& settings) {
    AutoDeletePlan p;
    // A start with arguments or a "never" choice gives no question and no deletion.
    if (settings.startedWithArguments || settings.dayChoice == 0) return p;
    // A stored ask option of 0 also stops here, before the current option is looked at.
    if (settings.storedAskExists && settings.storedAskValue == 0) return p;
    if (!settings.askOption) return p;
    // Any choice other than 7 or 14 falls back to 30 days.
    p.dayCount = settings.dayChoice == 7 ? 7 : (settings.dayChoice == 14 ? 14 : 30);
    // The list is rebuilt first, so the old count reflects the folder as it is now and replaces
    // any earlier nodes.
    Read_Backups();
    p.oldCount = Get_OldCount(p.dayCount);
    if (p.oldCount == 0) return p;
    p.ask = true;
    p.questionHtml = MsgFormat(MessageId::MESSAGEHTML_BACKUPS_ASK_AUTODELETE_OLD,
                               {std::to_wstring(p.oldCount), std::to_wstring(p.dayCount)});
    p.checkBoxText = Msg(MessageId::MESSAGE_BACKUPS_ASK_AUTODELETE_OLD_CHECKBOX);
    return p;
}

AutoDeleteOutcome TBackups::Apply_AutoDelete(const AutoDeletePlan& plan, const AutoDeleteAnswer& answer) {
    AutoDeleteOutcome o;
    // A plan that did not ask changes nothing, whatever the answer.
    if (!plan.ask) return o;
    if (answer.dontAskAgain) {
        o.storeSettings = true;
        o.askOption = false;
        // "Don't ask again" with no makes the page choose "never"; with yes the period stays and
        // only the ask option is turned off.
        o.chooseNever = !answer.yes;
    }
    if (answer.yes) {
        // The selection is replaced by exactly the sets older than the plan's period, and those
        // are then deleted.
        Select_OldBackups(plan.dayCount);
        o.deleted = Delete_Selected_Backups();
        o.deleteOld = true;
    }
    return o;
}

}  // namespace pv
