/*
 * Runs the snapshot page and the dialogs it opens: it lists the snapshots folder, captures a new
 * snapshot, compares two snapshots, shows the comparison window, builds an installation protocol
 * through a wizard, and runs an assistant that takes a before and an after snapshot. Each long
 * task is started with job_.Start and runs on a worker. The worker writes its result into a member
 * of the form (captured_, comparison_ or result_). HandleMessage accepts only job messages that
 * carry that job's cookie: progress messages refresh the status text and the bar, and kJobDone
 * leads to JobDone, Compared or the assistant's next step, each calling job_.Finish before it
 * reads the result. Every form that owns a job cancels it and waits for it in its destructor,
 * because the worker writes into that form's members.
 */
#include "snapshots/ui/snapshots_page.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "foundation/cancellation.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/settings_store.h"
#include "foundation/text_parse.h"
#include "foundation/textutil.h"
#include "foundation/translation_catalog.h"
#include "ui/drop_down_panel.h"
#include "ui/skinning.h"

namespace pv {

using snapshots::CompareEntry;
using snapshots::TTreeData_SnapShot;

namespace {

// Tops of the button row, the status label and the list; Layout and the compare menu use the same
// values.
constexpr int kButtonTop = 8, kStatusTop = 50, kListTop = 100;

// Sizes under 1 MiB show as whole KB, at least 1: 300 bytes gives "1 KB" and 5000 gives "4 KB".
// Larger sizes are rounded down to MB: 3500000 gives "3 MB".
std::wstring SizeText(uint64_t bytes) {
    if (bytes < 1024ull * 1024) return std::to_wstring(std::max<uint64_t>(1, bytes >> 10)) + L" KB";
    return std::to_wstring(bytes >> 20) + L" MB";
}

// Any kind other than added or removed is shown as changed.
std::wstring KindText(uint32_t kind) {
    switch (kind) {
        case snapshots::kAdded: return L"+";
        case snapshots::kRemoved: return L"-";
        default: return L"*";
    }
}

// Each tree stores its own pointer type in Data: the page's tree points into list_, while the
// comparison and wizard trees point to CompareEntry items. Each accessor is valid only for the
// matching tree.
const TTreeData_SnapShot& NodeSnap(ui::TTreeNode& n) { return *static_cast<const TTreeData_SnapShot*>(n.Data); }
const CompareEntry& NodeEntry(ui::TTreeNode& n) { return *static_cast<const CompareEntry*>(n.Data); }

// CompareStringW returns 1, 2 or 3 for less, equal or greater, so subtracting CSTR_EQUAL gives the
// -1, 0 or 1 that a sort comparer expects.
int CompareTextI(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), static_cast<int>(a.size()), b.c_str(),
                            static_cast<int>(b.size())) - CSTR_EQUAL;
}

// The column numbers follow the page's Columns list; column 0 and any unknown column sort by name.
int CompareSnapNodes(const TTreeData_SnapShot& a, const TTreeData_SnapShot& b, int column) {
    auto num = [](uint64_t x, uint64_t y) { return x < y ? -1 : x > y ? 1 : 0; };
    switch (column) {
        case 1: return ::CompareFileTime(&a.Date, &b.Date);
        case 2: return num(a.SnapShopSize, b.SnapShopSize);
        case 3: return CompareTextI(a.ComputerName, b.ComputerName);
        case 4: return num(a.count_Files, b.count_Files);
        case 5: return num(a.count_Folders, b.count_Folders);
        case 6: return num(a.count_RegistryValues, b.count_RegistryValues);
        default: return CompareTextI(a.DisplayName, b.DisplayName);
    }
}

// Columns outside 0 to 6 give an empty cell.
std::wstring SnapCell(const TTreeData_SnapShot& s, int column) {
    switch (column) {
        case 0: return s.DisplayName;
        case 1: return SnapshotDateText(s.Date);
        case 2: return SizeText(s.SnapShopSize);
        case 3: return s.ComputerName;
        case 4: return std::to_wstring(s.count_Files);
        case 5: return std::to_wstring(s.count_Folders);
        case 6: return std::to_wstring(s.count_RegistryValues);
    }
    return {};
}

// Every dialog passes through here before ShowModal; the window handle must exist before
// translation and skinning can reach its controls.
void Prepare(ui::TForm& dialog) {
    dialog.CreateHandle();
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, dialog);
    ui::ApplyButtonSkin(dialog);
}

// Any part other than files and HKEY_USERS is labelled HKEY_LOCAL_MACHINE.
std::wstring PartText(snapshots::ComparePart part) {
    switch (part) {
        case snapshots::ComparePart::Files: return Msg(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_FILESYSTEM);
        case snapshots::ComparePart::Users:
            return Msg(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_REGISTRY) + L" : HKEY_USERS";
        default: return Msg(MessageId::MESSAGE_PV5_PROTOKOLLVIEW_HEADER_REGISTRY) + L" : HKEY_LOCAL_MACHINE";
    }
}

// Why the wizard leaves an entry unchecked, as its list shows it.
std::wstring NoiseText(snapshots::NoiseKind kind) {
    using K = snapshots::NoiseKind;
    // None gives an empty hint, which leaves the hint column blank for entries that are not
    // flagged.
    switch (kind) {
        case K::None: return {};
        case K::TempFolder: return L"Temporärer Ordner";
        case K::WindowsInternals: return L"Arbeitsdaten von Windows";
        case K::SystemLog: return L"Protokolldatei des Systems";
        case K::Cache: return L"Zwischenspeicher";
        case K::HiveFiles: return L"Datei der Registry";
        case K::VolumeInternals: return L"Verwaltung des Laufwerks";
        case K::HardwareRegistry: return L"Hardware (bei jedem Start neu)";
        case K::DeviceRegistry: return L"Geräteverwaltung";
        case K::ShellState: return L"Zuletzt verwendet, Explorer";
        case K::SystemBookkeeping: return L"Vom System geschrieben";
        case K::WineBookkeeping: return L"Einstellungen von Wine";
    }
    return {};
}

// A comparison run as a job: the parts' status texts (behind `prefix`) and one position over all
// parts.
void RunComparison(IJobProgress& p, const std::wstring& folder, const std::wstring& one, const std::wstring& two,
                   bool protocolMode, uint64_t total, const std::wstring& prefix, snapshots::Comparison& out) {
    // Any part other than the starting value triggers a status on its first callback. base adds up
    // the last count of every finished part, so the position spans all parts: if Files ends at 500
    // and Users reports 20, the position is 520.
    snapshots::ComparePart shown = snapshots::ComparePart::Machine3;
    uint64_t base = 0, last = 0;
    snapshots::CompareSnapshots(folder, one, two, protocolMode,
                                [&](snapshots::ComparePart part, uint64_t done) {
                                    if (part != shown) {
                                        shown = part;
                                        base += last;
                                        p.Status(prefix.empty() ? PartText(part) : prefix + L"<br>" + HtmlEscape(PartText(part)));
                                    }
                                    last = done;
                                    p.Position(base + done, total);
                                    // The job's cancel state is handed back to the comparison on
                                    // every callback.
                                    return p.Cancelled();
                                },
                                out);
}

}  // namespace

// Chosen drives count only when that radio button is set, and only entries that start with a
// letter and a colon are kept: "D:" or "D: Data" both become "D:\".
snapshots::CaptureOptions SnapshotCaptureSettings() {
    snapshots::CaptureOptions o;
    Settings& s = AppSettings();
    if (s.Checked(L"RadioButton_Snapshots1_2")) {
        for (const auto& d : s.List(L"CheckListBox_SnapShots1"))
            if (d.size() >= 2 && d[1] == L':') o.drives.push_back(d.substr(0, 2) + L"\\");
    }
    // The system drive, also when the chosen drives are none.
    if (o.drives.empty() && SystemFolder.size() >= 3) o.drives.push_back(SystemFolder.substr(0, 3));
    // Exclusions are trimmed and upper-cased; blank entries are dropped.
    for (const auto& e : s.List(L"ListView_SnapShots_Ausnahmen"))
        if (!Trim(e).empty()) o.exclusions.push_back(Upper(Trim(e)));
    o.alternative = s.Checked(L"CheckBox_SnapShots_Alternate");
    o.libraryPath = ProgramFolder + L"\\undelete.dll";
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    // On success n holds the name's length without the terminator; on failure computerName keeps
    // its default.
    if (::GetComputerNameW(name, &n)) o.computerName.assign(name, n);
    return o;
}

// Converts UTC to local time and formats it as short date plus time in the user's locale. A failed
// conversion gives an empty string.
std::wstring SnapshotDateText(const FILETIME& utc) {
    FILETIME local;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st)) return {};
    // The buffers start zeroed, so a format call that fails leaves that half empty rather than
    // undefined.
    wchar_t date[80] = {}, time[80] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 80);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 80);
    return std::wstring(date) + L" " + time;
}

// ---- name dialog -------------------------------------------------------------------------

TForm_SnapShotNew::TForm_SnapShotNew()
    : TDialogForm(L"TForm_SnapShotNew", L"Form_SnapShotNew", 420, 130),
      label_(Add<ui::TLabel>(L"Label_Name", 1, 16, 14, 388, 20, L"Name des Snapshots:")),
      edit_(Add<ui::TEdit>(L"Edit_Name", 0, 16, 38, 388)),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 200, 84, L"OK")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 300, 84, L"Abbrechen")) {
    SetCaption(L"Name des Snapshots festlegen");
    // OK and Enter both go through Accept. Only Accept closes with 1, so a result of 1 always
    // means a valid name; whether the name is already taken is checked by the caller.
    ok_.OnClick = [this](ui::TWinControl&) { Accept(); };
    edit_.OnEnter = [this](ui::TEdit&) { Accept(); };
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    AddTabStop(ok_);
    AddTabStop(cancel_);
}

void TForm_SnapShotNew::Accept() {
    const std::wstring text = edit_.Text();
    // An invalid name keeps the dialog open for another try.
    if (!snapshots::ValidSnapshotName(text)) {
        Show_Warning(HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOTS_INVALIDNAME)));
        return;
    }
    name_ = text;  // the name as typed
    Close(1);
}

// ---- result window -----------------------------------------------------------------------

std::wstring RegeditKeyOf(const std::u16string& entryPath) {
    // Only paths under HKEY_USERS or HKEY_LOCAL_MACHINE can be opened. The result is empty when
    // the path cannot be split or the key does not exist in the live registry now, so the regedit
    // button follows the current state of the machine.
    const std::wstring path = FromU16(entryPath);
    HKEY root = StartsWithI(path, L"HKEY_USERS\\") ? HKEY_USERS
                : StartsWithI(path, L"HKEY_LOCAL_MACHINE\\") ? HKEY_LOCAL_MACHINE
                                                               : nullptr;
    if (!root) return {};
    const auto name = snapshots::SplitRegistryPath(entryPath, snapshots::LiveValueExists);
    if (!name) return {};
    RegistryViewScope view(Is64BitWindows);
    if (!RegKeyExists(root, FromU16(name->key))) return {};
    return FromU16(name->root + u"\\" + name->key);
}

// Regedit opens at the key stored in its LastKey value. With a console user SID the value goes
// into that user's hive under HKEY_USERS instead of the current user's hive. A failed write is
// only logged and regedit starts anyway; the result is ShellOpen's.
bool OpenKeyInRegedit(HWND owner, const std::wstring& key) {
    const std::wstring applet = L"Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit";
    bool stored;
    if (ConsoleUserSid.empty()) stored = RegWriteString(HKEY_CURRENT_USER, applet, L"LastKey", key);
    else stored = RegWriteString(HKEY_USERS, ConsoleUserSid + L"\\" + applet, L"LastKey", key);
    if (!stored) DebugLine(L"Snapshots: regedit's last key not written");
    return ShellOpen(owner, L"regedit.exe", L"");
}

TForm_Snapshots_Compare::TForm_Snapshots_Compare(const TTreeData_SnapShot& first, const TTreeData_SnapShot& second,
                                                 snapshots::Comparison result)
    : TDialogForm(L"TForm_Snapshots_Compare", L"Form_Snapshots_Compare", 860, 600),
      first_(first),
      second_(second),
      result_(std::move(result)),
      tabs_(Add<ui::TTabSet>(L"AdvOfficeTabSet_Filter", 0, 12, 12, 836, 28)),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Compare", 1, 12, 44, 836, 470)),
      added_(Add<ui::TLabel>(L"Label_Added", 1, 12, 524, 200, 20, L"Hinzugefügt:")),
      removed_(Add<ui::TLabel>(L"Label_Removed", 1, 220, 524, 200, 20, L"Gelöscht:")),
      changed_(Add<ui::TLabel>(L"Label_Changed", 1, 428, 524, 200, 20, L"Geändert:")),
      report_(Add<ui::TBrioButton>(L"BrioButton_Report", 1, 12, 556, L"Bericht erstellen")),
      folder_(Add<ui::TBrioButton>(L"BrioButton_OpenFolder", 1, 170, 556, L"Ordner öffnen")),
      regedit_(Add<ui::TBrioButton>(L"BrioButton_OpenRegedit", 1, 320, 556, L"In Regedit öffnen")),
      close_(Add<ui::TBrioButton>(L"BrioButton_Close", 1, 748, 556, L"Schließen")) {
    SetCaption(L"Snapshots vergleichen");
    // Tabs 3 to 5 select the kind numbered tab - 3, so their order must follow the kind numbers:
    // added 0, removed 1, changed 2.
    tabs_.Tabs = {Msg(MessageId::MESSAGE_ALL), Msg(MessageId::MESSAGE_FILES), Msg(MessageId::MESSAGE_REGISTRY),
                  L"Hinzugefügt", L"Gelöscht", L"Geändert"};
    tabs_.OnChange = [this](ui::TTabSet&, int tab) { SetFilter(tab); };
    tree_.CheckBoxes = false;
    tree_.MultiSelect = false;
    tree_.Columns = {{L"", 30}, {L"Pfad", 790}};
    tree_.OnGetText = [](ui::TTreeNode& n, int column) {
        const CompareEntry& e = NodeEntry(n);
        return column == 0 ? KindText(e.kind) : FromU16(e.path);
    };
    tree_.OnChange = [this](ui::TTreeNode*) { Selected(); };
    // Nodes point into result_.entries, which is moved into the member once and never resized, so
    // the pointers last as long as the window.
    for (auto& e : result_.entries) tree_.AddChild(nullptr, &e);
    report_.OnClick = [this](ui::TWinControl&) { WriteReportFile(); };
    folder_.OnClick = [this](ui::TWinControl&) {
        if (const CompareEntry* e = Current()) ShellOpen(Handle(), ExtractFolder(FromU16(e->path)), L"");
    };
    regedit_.OnClick = [this](ui::TWinControl&) {
        const CompareEntry* e = Current();
        const std::wstring key = e ? RegeditKeyOf(e->path) : std::wstring();
        if (key.empty()) return;
        // A host-supplied OpenRegedit hook takes precedence over writing LastKey.
        if (OpenRegedit) OpenRegedit(key);
        else OpenKeyInRegedit(Handle(), key);
    };
    close_.OnClick = [this](ui::TWinControl&) { Close(1); };
    AddTabStop(close_);
    // Starts on the "all" tab, which also sets the counters and the button states.
    SetFilter(0);
}

// Returns the first selected entry that is visible, so an entry hidden by a filter can never be
// opened.
const CompareEntry* TForm_Snapshots_Compare::Current() const {
    for (const auto& n : tree_.RootNodes())
        if (n->Selected && n->Visible) return static_cast<const CompareEntry*>(n->Data);
    return nullptr;
}

void TForm_Snapshots_Compare::Selected() {
    const CompareEntry* e = Current();
    const bool file = e && snapshots::IsFilePath(e->path);
    // The folder button needs a file entry whose folder still exists.
    folder_.SetEnabled(file && DirectoryExists(ExtractFolder(FromU16(e->path))));
    // The regedit button needs a registry entry whose key exists now.
    regedit_.SetEnabled(e && !file && !RegeditKeyOf(e->path).empty());
}

// Visibility follows the tab, and the three counters count visible entries only; kinds 3 and above
// are shown but not counted.
void TForm_Snapshots_Compare::SetFilter(int tab) {
    uint64_t counts[3] = {};
    for (const auto& n : tree_.RootNodes()) {
        const CompareEntry& e = NodeEntry(*n);
        const bool file = snapshots::IsFilePath(e.path);
        bool show = true;
        if (tab == 1) show = file;
        else if (tab == 2) show = !file;
        else if (tab >= 3) show = e.kind == static_cast<uint32_t>(tab - 3);
        n->Visible = show;
        if (show && e.kind < 3) ++counts[e.kind];
    }
    tree_.Refresh();
    added_.SetCaption(L"Hinzugefügt: " + std::to_wstring(counts[0]));
    removed_.SetCaption(L"Gelöscht: " + std::to_wstring(counts[1]));
    changed_.SetCaption(L"Geändert: " + std::to_wstring(counts[2]));
    Selected();
}

// The report holds only the visible entries, which is the filter now in effect; any kind that is
// neither added nor removed goes into changed. Returns false when nothing is visible or the write
// fails.
bool TForm_Snapshots_Compare::WriteReportFile() {
    snapshots::ReportInput in;
    for (const auto& n : tree_.RootNodes()) {
        if (!n->Visible) continue;
        const CompareEntry& e = NodeEntry(*n);
        (e.kind == snapshots::kAdded ? in.added : e.kind == snapshots::kRemoved ? in.removed : in.changed).push_back(e.path);
    }
    if (in.added.empty() && in.removed.empty() && in.changed.empty()) return false;
    // The creation time is taken as the current UTC time and formatted in local time like the
    // snapshot dates.
    SYSTEMTIME now;
    ::GetSystemTime(&now);
    FILETIME ft;
    ::SystemTimeToFileTime(&now, &ft);
    in.created = SnapshotDateText(ft);
    in.firstName = first_.DisplayName;
    in.firstDate = SnapshotDateText(first_.Date);
    in.secondName = second_.DisplayName;
    in.secondDate = SnapshotDateText(second_.Date);
    const std::wstring file = ProgramFolder + L"\\SnapShotComparison_export.txt";
    if (!snapshots::WriteReport(file, in)) {
        Show_Error(HtmlEscape(L"The report could not be written:\r\n" + file));
        return false;
    }
    if (OpenReport) {
        OpenReport(file);
        return true;
    }
    // Written but not shown: the person learns where it is.
    std::wstring error;
    bool cancelled = false;
    // A shell open that the user cancelled shows no error.
    if (!ShellOpen(Handle(), file, L"", &error, &cancelled) && !cancelled)
        Show_Error(HtmlEscape(L"The report was written but could not be opened:\r\n" + file + L"\r\n" + error));
    return true;
}

// ---- protocol wizard ---------------------------------------------------------------------

TForm_SnapShots_Protocoll::TForm_SnapShots_Protocoll(std::wstring folder, std::vector<TTreeData_SnapShot> list)
    : TDialogForm(L"TForm_SnapShots_Protocoll", L"Form_SnapShots_Protocoll", 760, 540),
      folder_(std::move(folder)),
      list_(std::move(list)),
      title_(Add<ui::THTMLabel>(L"HTMLabel_Title", 0, 16, 12, 728, 40, L"")),
      first_(Add<ui::TListBox>(L"ListBox_First", 0, 16, 60, 356, 400)),
      second_(Add<ui::TListBox>(L"ListBox_Second", 0, 388, 60, 356, 400)),
      status_(Add<ui::TLabel>(L"Label_Status", 0, 16, 200, 728, 20, L"")),
      progress_(Add<ui::TProgressBar>(L"ProgressBar_Compare", 16, 230, 728, 20)),
      tree_(Add<ui::TTreeList>(L"VirtualTree_Added", 1, 16, 60, 728, 370)),
      checkSelected_(Add<ui::TBrioButton>(L"BrioButton_CheckSelected", 1, 16, 440, L"Auswahl markieren")),
      uncheckSelected_(Add<ui::TBrioButton>(L"BrioButton_UncheckSelected", 1, 180, 440, L"Auswahl nicht markieren")),
      uncheckedNote_(Add<ui::TLabel>(L"Label_Unchecked", 1, 16, 474, 410, 40, L"")),
      summary_(Add<ui::THTMLabel>(L"HTMLabel_Summary", 0, 16, 60, 728, 400, L"")),
      back_(Add<ui::TBrioButton>(L"BrioButton_Back", 1, 440, 492, L"Zurück")),
      next_(Add<ui::TBrioButton>(L"BrioButton_Next", 1, 540, 492, L"Weiter")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 650, 492, L"Abbrechen")) {
    // Pages: 0 picks the two snapshots, 1 shows the comparison's progress, 2 lists the added
    // entries to check, and 3 shows the summary.
    SetCaption(L"Installationsprotokoll aus 2 Snapshots erstellen");
    std::vector<std::wstring> names;
    for (const auto& s : list_) names.push_back(s.DisplayName);
    first_.SetItems(names);
    second_.SetItems(names);
    first_.SetItemIndex(0);
    // The caller passes the list oldest first, so the defaults pick the two oldest snapshots,
    // which differ whenever there are at least two.
    second_.SetItemIndex(names.size() > 1 ? 1 : 0);
    tree_.CheckBoxes = true;
    tree_.MultiSelect = true;
    tree_.Columns = {{L"Pfad", 520}, {L"Hinweis", 180}};
    tree_.OnGetText = [this](ui::TTreeNode& n, int column) {
        if (column == 0) return FromU16(NodeEntry(n).path);
        // The row's index is its entry's offset in draft_.entries, which works because Compared
        // adds each node as &draft_.entries[i]. preselection runs parallel to entries; an index
        // beyond it gives an empty hint.
        const size_t i = static_cast<size_t>(&NodeEntry(n) - draft_.entries.data());
        return i < draft_.preselection.size() ? NoiseText(draft_.preselection[i].kind) : std::wstring();
    };
    checkSelected_.OnClick = [this](ui::TWinControl&) { tree_.CheckAll(true, true); };
    uncheckSelected_.OnClick = [this](ui::TWinControl&) { tree_.CheckAll(false, true); };
    back_.OnClick = [this](ui::TWinControl&) { Back(); };
    next_.OnClick = [this](ui::TWinControl&) { Continue(); };
    // While the comparison runs, Cancel only stops it; Compared then returns to page 0.
    cancel_.OnClick = [this](ui::TWinControl&) {
        if (job_.Running()) job_.Cancel();
        else Close(2);
    };
    AddTabStop(next_);
    AddTabStop(cancel_);
    ShowPage(0);
}

// The worker writes comparison_, so it must finish before the member goes away.
TForm_SnapShots_Protocoll::~TForm_SnapShots_Protocoll() {
    if (job_.Running()) {
        job_.Cancel();
        job_.Wait();
    }
}

// page must be 0 to 3 because it indexes kTitles. Back appears only on pages 2 and 3, and Next is
// disabled during the comparison on page 1.
void TForm_SnapShots_Protocoll::ShowPage(int page) {
    page_ = page;
    first_.SetVisible(page == 0);
    second_.SetVisible(page == 0);
    status_.SetVisible(page == 1);
    progress_.SetVisible(page == 1);
    tree_.SetVisible(page == 2);
    checkSelected_.SetVisible(page == 2);
    uncheckSelected_.SetVisible(page == 2);
    uncheckedNote_.SetVisible(page == 2);
    summary_.SetVisible(page == 3);
    back_.SetVisible(page >= 2);
    next_.SetEnabled(page != 1);
    next_.SetCaption(page == 3 ? L"Fertigstellen" : L"Weiter");
    static const wchar_t* kTitles[] = {L"Die beiden Snapshots wählen: vor und nach der Installation", L"Vergleich",
                                       L"Hinzugefügte Einträge, die ins Protokoll kommen", L"Zusammenfassung"};
    title_.SetHtmlText(L"<b>" + std::wstring(kTitles[page]) + L"</b>");
}

// From page 2 the wizard goes back to page 0, skipping the progress page; on pages 0 and 1 nothing
// happens.
void TForm_SnapShots_Protocoll::Back() {
    if (page_ == 3) ShowPage(2);
    else if (page_ == 2) ShowPage(0);
}

void TForm_SnapShots_Protocoll::Continue() {
    if (page_ == 0) {
        const int a = first_.ItemIndex(), b = second_.ItemIndex();
        if (a < 0 || b < 0) return;
        if (a == b) {
            Show_Warning(Msg(MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NEED_DIFF_PROTS));
            return;
        }
        // The tree is cleared before draft_ is reset, because its nodes point into draft_.entries.
        tree_.Clear();
        draft_ = {};
        displayNames_.clear();
        comparison_ = {};
        ShowPage(1);
        const std::wstring one = list_[static_cast<size_t>(a)].DisplayName, two = list_[static_cast<size_t>(b)].DisplayName;
        // The work estimate comes from the first snapshot only, and the bar's range is clamped to
        // INT_MAX.
        const uint64_t total = snapshots::CompareWork(folder_, one);
        progress_.SetRange(static_cast<int>(std::min<uint64_t>(total, INT_MAX)));
        const std::wstring folder = folder_;
        // The worker gets copies of the folder and names and writes only comparison_, in protocol
        // mode.
        job_.Start(Handle(), [this, folder, one, two, total](IJobProgress& p) {
            RunComparison(p, folder, one, two, true, total, L"", comparison_);
        });
        return;
    }
    if (page_ == 2) {
        std::vector<CompareEntry> checked;
        size_t files = 0, values = 0;
        for (const auto& n : tree_.RootNodes())
            if (n->Checked) {
                const CompareEntry& e = NodeEntry(*n);
                checked.push_back(e);
                (snapshots::IsFilePath(e.path) ? files : values)++;
            }
        // At least one checked file is required; checked registry values alone are not enough.
        if (files == 0) {
            Show_Warning(Msg(MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NOTENOUGH_CHECKED));
            return;
        }
        displayNames_.clear();
        std::wstring html = HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOTS2PROT_DONE_ADDER_INSTALLS)) + L"<br>";
        // A key with a live display name adds that name to displayNames_. Any other key is only
        // shown by its last segment and is not added: "...\Uninstall\Foo" shows "Foo". A key
        // without a backslash shows whole, because npos + 1 is 0.
        for (const auto& key : draft_.uninstallKeys) {
            std::wstring name = snapshots::LiveDisplayName(key);
            if (!name.empty()) displayNames_.push_back(ToU16(name));
            else name = FromU16(key.substr(key.rfind(u'\\') + 1));
            html += L"&nbsp;&nbsp;&nbsp;&nbsp;" + HtmlEscape(name) + L"<br>";
        }
        html += L"<br>" + HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOTS2PROT_DONE_ADDER_FILES) + std::to_wstring(files)) +
                L"<br>" + HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOTS2PROT_DONE_ADDER_REGVALUES) + std::to_wstring(values));
        summary_.SetHtmlText(html);
        ShowPage(3);
        return;
    }
    if (page_ == 3) {
        // The checked entries are collected again here, since the user may have gone back to page
        // 2 and changed them.
        std::vector<CompareEntry> checked;
        for (const auto& n : tree_.RootNodes())
            if (n->Checked) checked.push_back(NodeEntry(*n));
        written_ = snapshots::WriteSnapshotProtocol(LogsFolder, checked, draft_.uninstallKeys, displayNames_,
                                                    snapshots::LiveValueExists);
        // A failed write keeps the wizard open on the summary page.
        if (!written_.ok) {
            Show_Error(HtmlEscape(written_.error));
            return;
        }
        Show_Info(Msg(MessageId::MESSAGEHTML_SNAPSHOTS2PROT_SUCCESS));
        Close(1);
    }
}

void TForm_SnapShots_Protocoll::Compared() {
    // Finish must come before comparison_ is read; a cancelled or incomplete comparison returns to
    // the first page.
    const bool cancelled = job_.Finish();
    if (cancelled || !comparison_.complete) {
        ShowPage(0);
        return;
    }
    draft_ = snapshots::DraftProtocol(comparison_.entries, ToU16(Upper(DataFolder)), snapshots::SystemPreselectFolders(),
                                      snapshots::LiveValueExists);
    // Without added entries or a new uninstall key, the wizard treats the pair as no installation
    // and returns to page 0 before showing the notice.
    if (draft_.entries.empty() || draft_.uninstallKeys.empty()) {
        ShowPage(0);
        Show_Info(Msg(MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NOTHING_INSTALLED));
        return;
    }
    size_t unchecked = 0;
    tree_.BeginUpdate();
    for (size_t i = 0; i < draft_.entries.size(); ++i) {
        ui::TTreeNode* n = tree_.AddChild(nullptr, &draft_.entries[i]);
        // This relies on preselection having one item for each entry.
        n->Checked = draft_.preselection[i].checked;
        if (!n->Checked) ++unchecked;
    }
    tree_.EndUpdate();
    uncheckedNote_.SetCaption(unchecked == 0 ? std::wstring()
                                             : std::to_wstring(unchecked) +
                                                   L" Einträge hat das System selbst geschrieben; sie sind nicht markiert.");
    ShowPage(2);
}

LRESULT TForm_SnapShots_Protocoll::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Messages carrying another job's cookie fall through to the base class.
    if (msg == JobMessage() && lp == job_.Cookie()) {
        if (wp == kJobDone) {
            Compared();
        } else {
            const JobSnapshot s = job_.Snapshot();
            status_.SetCaption(s.status);
            progress_.SetPosition(static_cast<int>(std::min<uint64_t>(s.position, INT_MAX)));
        }
        return 0;
    }
    // Closing during the comparison only cancels it; the dialog stays open on page 0, so a second
    // close is needed.
    if (msg == WM_CLOSE && job_.Running()) {
        job_.Cancel();
        return 0;
    }
    return TDialogForm::HandleMessage(msg, wp, lp);
}

// ---- pre-selection, compare selection, assistant ----------------------------------------

TForm_SnapShotVorschalt::TForm_SnapShotVorschalt(size_t snapshots)
    : TDialogForm(L"TForm_SnapShotVorschalt", L"Form_SnapShotVorschalt", 520, 230),
      title_(Add<ui::THTMLabel>(L"HTMLabel_Title", 0, 16, 12, 488, 24, L"")),
      one_(Add<ui::TRadioButton>(L"RadioButton_TakeOne", 1, 24, 44, 480, L"Einen Snapshot anlegen", true)),
      assistant_(Add<ui::TRadioButton>(L"RadioButton_Assistant", 1, 24, 72, 480,
                                       L"Assistent: Snapshot vor und nach einer Installation und ihr Vergleich")),
      compare_(Add<ui::TRadioButton>(L"RadioButton_Compare", 1, 24, 100, 480, L"Zwei vorhandene Snapshots vergleichen")),
      protocol_(Add<ui::TRadioButton>(L"RadioButton_Protocol", 1, 24, 128, 480,
                                      L"Installationsprotokoll aus zwei vorhandenen Snapshots erstellen")),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 310, 184, L"OK")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 410, 184, L"Abbrechen")) {
    SetCaption(ProgramTitle);
    title_.SetHtmlText(L"<b>" + HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOT_VORSCHALT_TITLE)) + L"</b>");
    // Compare and protocol need at least two snapshots.
    compare_.SetEnabled(snapshots > 1);
    protocol_.SetEnabled(snapshots > 1);
    ok_.OnClick = [this](ui::TWinControl&) {
        // A checked but disabled radio button falls back to taking one snapshot; the assistant is
        // checked first.
        chosen_ = assistant_.Checked() ? Assistant
                  : compare_.Checked() && compare_.Enabled() ? Compare
                  : protocol_.Checked() && protocol_.Enabled() ? Protocol
                                                               : TakeOne;
        Close(1);
    };
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    AddTabStop(ok_);
    AddTabStop(cancel_);
    SetFocusedButton(&ok_);
}

TForm_SnapShotCompareSelect::TForm_SnapShotCompareSelect(const std::vector<std::wstring>& names)
    : TDialogForm(L"TForm_SnapShotCompareSelect", L"Form_SnapShotCompareSelect", 560, 330),
      title_(Add<ui::THTMLabel>(L"HTMLabel_Title", 0, 16, 12, 528, 24, L"")),
      firstList_(Add<ui::TListBox>(L"ListBox_First", 0, 16, 44, 256, 220)),
      secondList_(Add<ui::TListBox>(L"ListBox_Second", 0, 288, 44, 256, 220)),
      ok_(Add<ui::TBrioButton>(L"BrioButton_OK", 1, 350, 284, L"Vergleichen")),
      cancel_(Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, 460, 284, L"Abbrechen")) {
    SetCaption(ProgramTitle);
    title_.SetHtmlText(L"<b>" + HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOT_VORSCHALT_TITLE_COMPARE)) + L"</b>");
    firstList_.SetItems(names);
    secondList_.SetItems(names);
    firstList_.SetItemIndex(0);
    secondList_.SetItemIndex(names.size() > 1 ? 1 : 0);
    // Only two valid and different indexes close with 1, and the caller uses them to index its
    // sorted list.
    ok_.OnClick = [this](ui::TWinControl&) {
        first_ = firstList_.ItemIndex();
        second_ = secondList_.ItemIndex();
        if (first_ < 0 || second_ < 0) return;
        if (first_ == second_) {
            Show_Warning(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_NEED_DIFFERENT));
            return;
        }
        Close(1);
    };
    cancel_.OnClick = [this](ui::TWinControl&) { Close(2); };
    AddTabStop(ok_);
    AddTabStop(cancel_);
}

TForm_PV9SnapShotAsi::TForm_PV9SnapShotAsi(std::wstring folder, snapshots::CaptureOptions options)
    : TDialogForm(L"TForm_PV9SnapShotAsi", L"Form_PV9SnapShotAsi", 380, 170),
      folder_(std::move(folder)),
      options_(std::move(options)),
      picture_(Add<TAnimatedPicture>(L"Image_Animation", 0, 12, 12, 64, 64)),
      text_(Add<ui::THTMLabel>(L"HTMLabel_Text", 0, 88, 12, 280, 100, L"")),
      ready_(Add<ui::TBrioButton>(L"BrioButton_Ready", 1, 150, 124, Msg(MessageId::MESSAGE_SNAPSHOT_ASI_BUTTON_READY))),
      abort_(Add<ui::TBrioButton>(L"BrioButton_Abort", 1, 264, 124, Msg(MessageId::MESSAGE_ABORT))) {
    SetCaption(L"Snapshot Assistant");
    ready_.OnClick = [this](ui::TWinControl&) { Ready(); };
    // stop_ is read by the capture through its stop pointer. If no job runs the dialog closes now;
    // otherwise the done message closes it with 2.
    abort_.OnClick = [this](ui::TWinControl&) {
        stop_ = true;
        job_.Cancel();
        if (!job_.Running()) Close(2);
    };
    // The buttons stay hidden until Take decides which ones apply.
    ready_.SetVisible(false);
    abort_.SetVisible(false);
}

// The tray icon is removed while the handle still exists. The worker writes result_ and reads
// stop_ through a pointer, so it must end before the members go away.
TForm_PV9SnapShotAsi::~TForm_PV9SnapShotAsi() {
    Tray(false);
    stop_ = true;
    if (job_.Running()) {
        job_.Cancel();
        job_.Wait();
    }
}

void TForm_PV9SnapShotAsi::AfterCreate() {
    TDialogForm::AfterCreate();
    // Bottom right, above the task bar.
    RECT rc{};
    ::GetWindowRect(Handle(), &rc);
    // Placed at the screen's bottom right, 40 pixels up. The first capture is posted rather than
    // run here, so it starts from the message loop after the window shows.
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    ::SetWindowPos(Handle(), nullptr, ::GetSystemMetrics(SM_CXSCREEN) - w, ::GetSystemMetrics(SM_CYSCREEN) - h - 40, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::PostMessageW(Handle(), WM_APP + 72, 0, 0);  // the first snapshot once the window shows
}

// A missing picture is only logged.
void TForm_PV9SnapShotAsi::ShowPicture(const wchar_t* file) {
    if (!picture_.Load(SkinFolder + L"\\" + file)) DebugLine(std::wstring(L"*** Skin picture missing: ") + file);
}

// step_ is 1 during the first capture, 2 while waiting for the user, and 3 during the second
// capture.
void TForm_PV9SnapShotAsi::Take(int which) {
    step_ = which == 0 ? 1 : 3;
    ShowPicture(which == 0 ? L"anim_snapshot_1_64x64.gif" : L"anim_snapshot_2_64x64.gif");
    text_.SetHtmlText(Msg(which == 0 ? MessageId::MESSAGEHTML_SNAPSHOT_ASI_TAKE1 : MessageId::MESSAGEHTML_SNAPSHOT_ASI_TAKE2));
    ready_.SetVisible(false);
    abort_.SetVisible(true);
    names_[which] = snapshots::FreeSnapshotName(
        folder_, Msg(which == 0 ? MessageId::MESSAGE_SNAPSHOT_ASI_NAME1 : MessageId::MESSAGE_SNAPSHOT_ASI_NAME2));
    stop_ = false;
    // The options are copied per run so that the stop pointer and the target name belong to this
    // capture.
    snapshots::CaptureOptions o = options_;
    o.stop = &stop_;
    const std::wstring base = IncludeTrailingBackslash(folder_) + names_[which];
    job_.Start(Handle(), [this, o, base](IJobProgress&) { result_ = snapshots::CaptureSnapshot(base, o); });
}

void TForm_PV9SnapShotAsi::Ready() {
    // Acts only while waiting between the two captures, whether called from the button or a tray
    // click.
    if (step_ != 2) return;
    Tray(false);
    ::ShowWindow(Handle(), SW_SHOWNORMAL);
    Take(1);
}

void TForm_PV9SnapShotAsi::Tray(bool on) {
    // Does nothing when the icon is already in the requested state or there is no window; uID 1
    // identifies the icon in every call.
    if (on == tray_ || !Handle()) return;
    NOTIFYICONDATAW n{};
    n.cbSize = sizeof n;
    n.hWnd = Handle();
    n.uID = 1;
    n.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    n.uCallbackMessage = kTrayMessage;
    const auto& icons = picture_.Icons();
    // Uses the picture's first frame as the icon, or the generic application icon when the picture
    // has no frames.
    n.hIcon = icons.empty() ? ::LoadIconW(nullptr, IDI_APPLICATION) : icons[0].get();
    const std::wstring tip = Msg(MessageId::MESSAGE_SNAPSHOT_ASI_HEADER);
    wcsncpy_s(n.szTip, ARRAYSIZE(n.szTip), tip.c_str(), _TRUNCATE);
    ::Shell_NotifyIconW(on ? NIM_ADD : NIM_DELETE, &n);
    tray_ = on;
    // Timer 1 drives the animation every 333 ms and runs only while the icon is shown.
    if (on) ::SetTimer(Handle(), 1, 333, nullptr);
    else ::KillTimer(Handle(), 1);
}

LRESULT TForm_PV9SnapShotAsi::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP + 72) {
        Take(0);
        return 0;
    }
    if (msg == JobMessage() && lp == job_.Cookie()) {
        // Progress messages are ignored; only the done message moves the steps forward.
        if (wp != kJobDone) return 0;
        const bool cancelled = job_.Finish();
        // Any cancel, stop or unwritten snapshot ends the assistant with 2, so a result of 1 means
        // both snapshots were written.
        if (cancelled || result_.stopped || !result_.written) {
            Close(2);
            return 0;
        }
        if (step_ == 1) {
            step_ = 2;
            ShowPicture(L"monitoring.gif");
            text_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOT_ASI_CONFIRM));
            ready_.SetVisible(true);
            abort_.SetVisible(true);
        } else {
            text_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOT_ASI_COMPARE));
            Close(1);
        }
        return 0;
    }
    // Minimizing hides the window to the tray only while the assistant waits for the user.
    if (msg == WM_SIZE && wp == SIZE_MINIMIZED && step_ == 2) {
        ::ShowWindow(Handle(), SW_HIDE);
        Tray(true);
        return 0;
    }
    // The tray callback's lParam carries the mouse message; a click or double click starts the
    // second capture.
    if (msg == kTrayMessage && (lp == WM_LBUTTONUP || lp == WM_LBUTTONDBLCLK)) {
        Ready();
        return 0;
    }
    if (msg == WM_TIMER && wp == 1 && tray_) {
        // The tray icon's animation: the waiting picture's frames, 333 ms apart.
        const auto& icons = picture_.Icons();
        NOTIFYICONDATAW n{};
        n.cbSize = sizeof n;
        n.hWnd = Handle();
        n.uID = 1;
        n.uFlags = NIF_ICON;
        ++frame_;
        // With no frames, the icon alternates between two system icons on odd and even ticks.
        n.hIcon = icons.empty() ? ::LoadIconW(nullptr, (frame_ & 1) ? IDI_INFORMATION : IDI_APPLICATION)
                                : icons[static_cast<size_t>(frame_) % icons.size()].get();
        ::Shell_NotifyIconW(NIM_MODIFY, &n);
        return 0;
    }
    if (msg == WM_CLOSE) {
        // Closing counts as abort.
        stop_ = true;
        // With a job running, the close waits for the done message, which then closes the dialog
        // with 2.
        if (job_.Running()) {
            job_.Cancel();
            return 0;
        }
        Close(2);
        return 0;
    }
    return TDialogForm::HandleMessage(msg, wp, lp);
}

// ---- the page ----------------------------------------------------------------------------

TForm_Snapshots::TForm_Snapshots(ui::TWinControl* parent, const std::wstring& folder)
    : TModulePage(parent, L"TForm_Snapshots", 854, 696),
      folder_(folder.empty() ? ProgramFolder + L"\\SnapShots" : folder),
      create_(Add<ui::TBrioButton>(L"BrioButton_Create", 1, 8, kButtonTop, L"Anlegen")),
      delete_(Add<ui::TBrioButton>(L"BrioButton_Delete", 1, 110, kButtonTop, L"Löschen")),
      refresh_(Add<ui::TBrioButton>(L"BrioButton_Refresh", 1, 212, kButtonTop, L"Aktualisieren")),
      compare_(Add<ui::TBrioButton>(L"BrioButton_Compare", 1, 340, kButtonTop, L"Vergleichen")),
      protocol_(Add<ui::TBrioButton>(L"BrioButton_Protocol", 1, 460, kButtonTop, L"Protokoll erstellen")),
      assistant_(Add<ui::TBrioButton>(L"BrioButton_NewAsi", 1, 600, kButtonTop, L"Assistent")),
      stop_(Add<ui::TBrioButton>(L"BrioButton_Stop", 1, 740, kButtonTop, L"Abbrechen")),
      status_(Add<ui::THTMLabel>(L"HTMLabel_Status", 0, 8, kStatusTop, 838, 44, L"")),
      tree_(Add<ui::TTreeList>(L"VirtualTree_SnapShots", 1, 8, kListTop, 838, 540)),
      empty_(Add<ui::THTMLabel>(L"HTMLabel_Empty", 0, 40, 200, 760, 120, L"")),
      emptyPicture_(Add<TAnimatedPicture>(L"Image_DropHere", 0, 363, kListTop + 8, 128, 128)),
      progress_(Add<ui::TProgressBar>(L"ProgressBar_Work", 8, 660, 838, 16)),
      compareMenu_(Add<ui::TDropDownPanel>(L"Panel_CompareWith", 340, kButtonTop + 35, 260, 60)),
      compareMenuTitle_(compareMenu_.Add<ui::TLabel>(L"Label_CompareWith", 1, 12, 6, 236, 20,
                                                     L"Diesen Snapshot vergleichen mit")) {
    compareMenu_.SetVisible(false);
    compare_.SetDropDownArrow(true);
    ::SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
    // A hook the host can replace; CreateSnapShot and RunAssistant fall back to
    // SnapshotCaptureSettings when it is empty.
    CaptureSettings = SnapshotCaptureSettings;
    tree_.CheckBoxes = false;
    tree_.MultiSelect = true;
    // Starts sorted by date.
    tree_.SortColumn = 1;
    tree_.Columns = {{L"Name", 200}, {L"Datum", 140}, {L"Größe", 80},        {L"Computer", 110},
                     {L"Dateien", 80}, {L"Ordner", 80}, {L"Registrywerte", 100}};
    tree_.OnGetText = [](ui::TTreeNode& n, int column) { return SnapCell(NodeSnap(n), column); };
    tree_.OnCompareNodes = [](ui::TTreeNode& a, ui::TTreeNode& b, int column) {
        return CompareSnapNodes(NodeSnap(a), NodeSnap(b), column);
    };
    tree_.OnChange = [this](ui::TTreeNode*) { SelectionChanged(); };
    create_.OnClick = [this](ui::TWinControl&) { BrioButton_CreateClick(); };
    delete_.OnClick = [this](ui::TWinControl&) { BrioButton_DeleteClick(); };
    refresh_.OnClick = [this](ui::TWinControl&) { RefreshList(); };
    compare_.OnClick = [this](ui::TWinControl&) { BrioButton_CompareClick(); };
    protocol_.OnClick = [this](ui::TWinControl&) { BrioButton_ProtocolClick(); };
    assistant_.OnClick = [this](ui::TWinControl&) { BrioButton_NewAsiClick(); };
    stop_.OnClick = [this](ui::TWinControl&) {
        // stopCapture_ is read by a running capture. The button disables itself so the stop is
        // sent once; Busy(false) enables it again only for the next job.
        AbortRequested = true;
        stopCapture_ = true;
        job_.Cancel();
        stop_.SetEnabled(false);
    };
    stop_.SetEnabled(false);
    progress_.SetVisible(false);
}

TForm_Snapshots::~TForm_Snapshots() {
    // The work writes into this page's members: it ends before they go.
    stopCapture_ = true;
    if (job_.Running()) {
        job_.Cancel();
        job_.Wait();
    }
}

// The layout is fitted and the folder read again each time the page shows.
void TForm_Snapshots::PageShown() {
    Layout();
    RefreshList();
}

void TForm_Snapshots::Layout() {
    const int w = Width(), h = Height();
    int x = 8;
    // Buttons keep their widths and sit 8 pixels apart from the left edge.
    for (ui::TBrioButton* b : {&create_, &delete_, &refresh_, &compare_, &protocol_, &assistant_}) {
        b->SetBounds(x, kButtonTop, b->Width(), 33);
        x += b->Width() + 8;
    }
    // Stop sits at the right edge but never over the row: with w 854, a row ending at x 700 and a
    // 100-pixel button, the left edge is max(700, 746) = 746.
    stop_.SetBounds(std::max(x, w - 8 - stop_.Width()), kButtonTop, stop_.Width(), 33);
    status_.SetBounds(8, kStatusTop, w - 16, 44);
    // The list keeps a height of at least 60 pixels.
    tree_.SetBounds(8, kListTop, w - 16, std::max(60, h - kListTop - 36));
    empty_.SetBounds(40, kListTop + 144, w - 80, 120);
    emptyPicture_.SetBounds((w - 128) / 2, kListTop + 8, 128, 128);
    progress_.SetBounds(8, h - 26, w - 16, 16);
    tree_.FitColumns({0});
}

void TForm_Snapshots::RefreshList() {
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_PLEASEWAIT));
    // The tree is cleared before list_ is replaced, because its nodes point into list_.
    tree_.Clear();
    list_ = snapshots::ListSnapshots(folder_);
    tree_.BeginUpdate();
    for (auto& s : list_) tree_.AddChild(nullptr, &s);
    tree_.EndUpdate();
    tree_.Sort(tree_.SortColumn, tree_.SortAscending);
    empty_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_NONEFOUND_KASTEN_PV9));
    tree_.SetVisible(!list_.empty());
    empty_.SetVisible(list_.empty());
    empty_.Invalidate();
    // The empty-folder picture is loaded only once, the first time the folder is empty.
    if (list_.empty() && emptyPicture_.FrameCount() == 0 && !emptyPicture_.Load(SkinFolder + L"\\DropHere.gif"))
        DebugLine(L"*** Skin picture missing: DropHere.gif");
    emptyPicture_.SetVisible(list_.empty());
    status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_PLEASESELECT_PV7));
    // Recomputes the buttons for the new list.
    SelectionChanged();
}

// Returns the selected snapshots in the tree's current row order.
std::vector<const TTreeData_SnapShot*> TForm_Snapshots::Selection() const {
    std::vector<const TTreeData_SnapShot*> out;
    for (const auto& n : tree_.RootNodes())
        if (n->Selected) out.push_back(static_cast<const TTreeData_SnapShot*>(n->Data));
    return out;
}

void TForm_Snapshots::SelectionChanged() {
    // During a job Busy keeps everything disabled, so the selection must not re-enable buttons.
    if (job_.Running()) return;
    const size_t selected = Selection().size();
    delete_.SetEnabled(selected == 1);
    // One selection with others available opens the menu; exactly two selections compare them
    // directly.
    compare_.SetEnabled((selected == 1 && list_.size() > 1) || selected == 2);
    if (selected != 1) ShowCompareMenu(false);
    // Always enabled; the click itself checks that there are two snapshots.
    protocol_.SetEnabled(true);
}

void TForm_Snapshots::Busy(bool busy) {
    for (ui::TBrioButton* b : {&create_, &delete_, &refresh_, &compare_, &protocol_, &assistant_}) b->SetEnabled(!busy);
    tree_.SetEnabled(!busy);
    stop_.SetEnabled(busy);
    progress_.SetVisible(busy);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(!busy);
    // Ending a job recomputes the buttons from the selection instead of enabling all of them.
    if (!busy) SelectionChanged();
}

void TForm_Snapshots::BrioButton_CreateClick() {
    AbortRequested = false;
    TForm_SnapShotNew dialog;
    Prepare(dialog);
    if (dialog.ShowModal(::GetAncestor(Handle(), GA_ROOT)) != 1) return;
    // An existing name is refused before any capture starts.
    if (snapshots::SnapshotExists(folder_, dialog.Name())) {
        Show_Warning(HtmlEscape(Msg(MessageId::MESSAGE_SNAPSHOTS_EXISTINGNAME)));
        return;
    }
    CreateSnapShot(dialog.Name());
}

bool TForm_Snapshots::CreateSnapShot(const std::wstring& name) {
    // Returns false when a job already runs or the job could not start.
    if (job_.Running()) return false;
    snapshots::CaptureOptions o = CaptureSettings ? CaptureSettings() : SnapshotCaptureSettings();
    const std::wstring base = IncludeTrailingBackslash(folder_) + name;
    const std::wstring wait = Msg(MessageId::MESSAGEHTML_SNAPSHOTS_CREATE_PLEASEWAIT);
    status_.SetHtmlText(wait);
    // work_ is set before the start so that the done message knows which result to read.
    work_ = Work::Capture;
    Busy(true);
    progress_.SetRange(0);
    stopCapture_ = false;
    o.stop = &stopCapture_;
    const bool started = job_.Start(Handle(), [this, o, base](IJobProgress& p) mutable {
        // The status hook is set inside the worker, so it refers to that job's progress object.
        o.status = [&p](const std::wstring& text) { p.Status(text); };
        captured_ = snapshots::CaptureSnapshot(base, o);
    });
    // If the job never started, the page is restored to idle.
    if (!started) {
        work_ = Work::None;
        Busy(false);
    }
    return started;
}

void TForm_Snapshots::BrioButton_DeleteClick() {
    const auto chosen = Selection();
    if (chosen.size() != 1) return;
    const std::wstring name = chosen[0]->DisplayName;
    // Defaults to No; only an explicit yes deletes.
    if (AskYesOrNo(MsgFormat(MessageId::MESSAGEHTML_SNAPSHOTS_ASKDELETE, {name}), kAnswerNo) == kAnswerNo) return;
    if (!snapshots::DeleteSnapshot(folder_, name))
        Show_Error(HtmlEscape(L"Not every file of the snapshot could be deleted: " + name));
    // The list is refreshed even after a partial delete.
    RefreshList();
}

void TForm_Snapshots::BrioButton_CompareClick() {
    auto chosen = Selection();
    if (job_.Running()) return;
    // With one selection the button toggles the menu of other snapshots.
    if (chosen.size() == 1) {
        ShowCompareMenu(!compareMenu_.Visible());
        return;
    }
    ShowCompareMenu(false);
    if (chosen.size() != 2) return;
    // The earlier snapshot is the first.
    if (::CompareFileTime(&chosen[0]->Date, &chosen[1]->Date) > 0) std::swap(chosen[0], chosen[1]);
    CompareSnapshots(*chosen[0], *chosen[1]);
}

// Menu buttons are created as needed and reused; surplus ones are hidden. Each handler captures
// the two names rather than pointers and looks them up in list_ at click time, since the list may
// have been refreshed. The selected snapshot is always passed first.
void TForm_Snapshots::ShowCompareMenu(bool show) {
    const auto chosen = Selection();
    if (!show || chosen.size() != 1) {
        compareMenu_.SetVisible(false);
        return;
    }
    const std::wstring selected = chosen[0]->DisplayName;
    size_t used = 0;
    for (const auto& other : list_) {
        if (other.DisplayName == selected) continue;
        if (used == compareItems_.size())
            compareItems_.push_back(&compareMenu_.Add<ui::TBrioUnicodeSTButton>(
                L"BrioUnicodeSTButton_CompareWith" + std::to_wstring(used), 1, 12, 30 + static_cast<int>(used) * 26, L""));
        ui::TBrioUnicodeSTButton& item = *compareItems_[used];
        item.SetCaption(other.DisplayName);
        item.SetVisible(true);
        const std::wstring second = other.DisplayName;
        item.OnClick = [this, selected, second](ui::TWinControl&) {
            compareMenu_.SetVisible(false);
            const TTreeData_SnapShot* a = nullptr;
            const TTreeData_SnapShot* b = nullptr;
            for (const auto& x : list_) {
                if (x.DisplayName == selected) a = &x;
                if (x.DisplayName == second) b = &x;
            }
            if (a && b) CompareSnapshots(*a, *b);
        };
        ++used;
    }
    for (size_t i = used; i < compareItems_.size(); ++i) compareItems_[i]->SetVisible(false);
    // With no other snapshot, nothing is shown.
    if (used == 0) return;
    // The panel height grows 26 pixels per item: three others give 36 + 78 = 114.
    compareMenu_.SetBounds(compare_.Left(), kButtonTop + 35, 280, 36 + static_cast<int>(used) * 26);
    static_cast<ui::TDropDownPanel&>(compareMenu_).ShowBelow(compare_);
}

void TForm_Snapshots::CompareSnapshots(const TTreeData_SnapShot& first, const TTreeData_SnapShot& second) {
    if (job_.Running()) return;
    // The arguments may point into list_, so copies are kept for the result window.
    compareFirst_ = first;
    compareSecond_ = second;
    AbortRequested = false;
    const std::wstring comparing = Msg(MessageId::MESSAGEHTML_SNAPSHOTS_COMPARING);
    status_.SetHtmlText(comparing);
    const uint64_t total = snapshots::CompareWork(folder_, compareFirst_.DisplayName);
    work_ = Work::Compare;
    Busy(true);
    progress_.SetRange(static_cast<int>(std::min<uint64_t>(total, INT_MAX)));
    const std::wstring folder = folder_, one = compareFirst_.DisplayName, two = compareSecond_.DisplayName;
    // Not protocol mode; the page's comparing text is the prefix above each part's name.
    job_.Start(Handle(), [this, folder, one, two, total, comparing](IJobProgress& p) {
        RunComparison(p, folder, one, two, false, total, comparing, comparison_);
    });
}

void TForm_Snapshots::BrioButton_ProtocolClick() {
    if (list_.size() < 2) {
        Show_Info(Msg(MessageId::MESSAGEHTML_SNAPSHOTS2PROT_NEED2PROTS));
        return;
    }
    std::vector<TTreeData_SnapShot> sorted = list_;
    // Oldest first; the stable sort keeps equal dates in list order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return ::CompareFileTime(&a.Date, &b.Date) < 0; });
    TForm_SnapShots_Protocoll wizard(folder_, sorted);
    Prepare(wizard);
    wizard.ShowModal(::GetAncestor(Handle(), GA_ROOT));
}

void TForm_Snapshots::BrioButton_NewAsiClick() {
    if (job_.Running()) return;
    TForm_SnapShotVorschalt choice(list_.size());
    Prepare(choice);
    if (choice.ShowModal(::GetAncestor(Handle(), GA_ROOT)) != 1) return;
    switch (choice.Chosen()) {
        case TForm_SnapShotVorschalt::TakeOne: BrioButton_CreateClick(); break;
        case TForm_SnapShotVorschalt::Assistant: RunAssistant(); break;
        case TForm_SnapShotVorschalt::Protocol: BrioButton_ProtocolClick(); break;
        case TForm_SnapShotVorschalt::Compare: {
            std::vector<TTreeData_SnapShot> sorted = list_;
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& a, const auto& b) { return ::CompareFileTime(&a.Date, &b.Date) < 0; });
            std::vector<std::wstring> names;
            for (const auto& x : sorted) names.push_back(x.DisplayName);
            TForm_SnapShotCompareSelect select(names);
            Prepare(select);
            if (select.ShowModal(::GetAncestor(Handle(), GA_ROOT)) != 1) return;
            // The chosen indexes refer to the sorted list the dialog was given.
            CompareSnapshots(sorted[static_cast<size_t>(select.First())], sorted[static_cast<size_t>(select.Second())]);
            break;
        }
    }
}

void TForm_Snapshots::RunAssistant() {
    AbortRequested = false;
    // The main window is hidden, and the assistant runs without an owner, as a window of its own.
    HWND root = ::GetAncestor(Handle(), GA_ROOT);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(false);
    ::ShowWindow(root, SW_HIDE);
    TForm_PV9SnapShotAsi assistant(folder_, CaptureSettings ? CaptureSettings() : SnapshotCaptureSettings());
    Prepare(assistant);
    const int result = assistant.ShowModal(nullptr);
    ::ShowWindow(root, SW_SHOW);
    if (EnableDisable_Modulwechsel) EnableDisable_Modulwechsel(true);
    // Refreshed first so that the two new snapshots can be found by name.
    RefreshList();
    if (result != 1) return;
    const TTreeData_SnapShot* first = nullptr;
    const TTreeData_SnapShot* second = nullptr;
    for (const auto& x : list_) {
        if (x.DisplayName == assistant.FirstName()) first = &x;
        if (x.DisplayName == assistant.SecondName()) second = &x;
    }
    // Compared in the order taken: before, then after.
    if (first && second) CompareSnapshots(*first, *second);
}

void TForm_Snapshots::JobDone() {
    // Finish comes before the results written by the worker are read.
    job_.Finish();
    const Work done = work_;
    work_ = Work::None;
    Busy(false);
    if (done == Work::Capture) {
        // A stopped capture shows no error.
        if (!captured_.written && !captured_.stopped) Show_Error(HtmlEscape(L"The snapshot could not be written."));
        RefreshList();
        return;
    }
    if (done == Work::Compare) {
        status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_PLEASESELECT_PV7));
        TForm_Snapshots_Compare window(compareFirst_, compareSecond_, std::move(comparison_));
        // Reset to a valid empty state for the next comparison.
        comparison_ = {};
        Prepare(window);
        window.ShowModal(::GetAncestor(Handle(), GA_ROOT));
    }
}

LRESULT TForm_Snapshots::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == JobMessage() && lp == job_.Cookie()) {
        if (wp == kJobDone) {
            JobDone();
        } else {
            const JobSnapshot s = job_.Snapshot();
            // Capture status is escaped and placed below the wait text; comparison status arrives
            // as HTML already, with the part's name escaped.
            if (work_ == Work::Capture && !s.status.empty())
                status_.SetHtmlText(Msg(MessageId::MESSAGEHTML_SNAPSHOTS_CREATE_PLEASEWAIT) + L"<br>" + HtmlEscape(s.status));
            else if (!s.status.empty())
                status_.SetHtmlText(s.status);
            progress_.SetPosition(static_cast<int>(std::min<uint64_t>(s.position, INT_MAX)));
        }
        return 0;
    }
    if (msg == WM_SIZE) {
        // The base class handles the size first, then the controls are fitted to the new size.
        const LRESULT r = TModulePage::HandleMessage(msg, wp, lp);
        Layout();
        return r;
    }
    // A click on the page closes the compare menu and is still passed on.
    if (msg == WM_LBUTTONDOWN) ShowCompareMenu(false);
    return TModulePage::HandleMessage(msg, wp, lp);
}

}  // namespace pv
