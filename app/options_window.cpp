/*
 * Builds and runs the modal settings window: a category column on the left, a tab strip over a
 * page control, and Reset, OK and Cancel buttons. The constructor creates every sheet from kSheets
 * and fills them with setting controls from OptionSettings, list editors and tree lists.
 * CreateOptions then runs once, after the handle exists, to translate, skin, fill the drive and
 * language lists and load the stored values. Values move between the controls and AppSettings
 * through SettingsToControls and ControlsToSettings; cookies, guard options and Drive Cleaner
 * exceptions go to their own files in SAVE_OPTIONS. Tree lists keep only an index into a parallel
 * vector in each node's Data, and their text callbacks look the row up there.
 */
#include "app/options_window.h"

#include <shellapi.h>

#include <algorithm>

#include "cleaners/ui/drive_cleaner_texts.h"
#include "foundation/message_table.h"
#include "foundation/languages.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/translation_catalog.h"
#include "foundation/proxy_password.h"
#include "foundation/settings_files.h"
#include "foundation/textutil.h"
#include "ui/dialogs.h"
#include "foundation/environment.h"
#include "foundation/settings_store.h"
#include "foundation/settings_table.h"
#include "ui/skins/stripe_icons.h"
#include "ui/persistence.h"
#include "ui/skinning.h"

namespace pv {

namespace {
// The page control sits right of the 190-pixel category column, and the button row lies under the
// pages: 42 + 428 = 470, so the buttons start at 482.
constexpr int kWidth = 840, kHeight = 520;
constexpr int kColumnWidth = 190;
constexpr int kPagesLeft = 200, kPagesTop = 42, kPagesWidth = 628, kPagesHeight = 428;
constexpr int kButtonTop = 482;
// Shown as it stands, not from the message table, when AddOwnFilter turns a pattern away.
constexpr const wchar_t* kFilterRefused = L"This would delete all files. Too dangerous - will not add this filter.";

// The window the rest of the program reaches through FormOptions; the destructor clears it only
// while it still points at that instance.
TForm_Options* g_options = nullptr;

// A sheet's name, its design caption before translation, and the category whose tab strip lists
// it.
struct SheetDef {
    const wchar_t* name;
    const wchar_t* caption;
    int category;
};
// Every page in page-control order, with its design caption and category.
const SheetDef kSheets[] = {
    {L"TabSheet_Skin", L"Skin", TForm_Options::General},
    {L"TabSheet_Sprache", L"Sprache", TForm_Options::General},
    {L"TabSheet_Backups", L"Backups", TForm_Options::General},
    {L"TabSheet_Sonstiges", L"Sonstiges", TForm_Options::General},
    {L"TabSheet_DC_Ordnerinhalte", L"Ordnerinhalte", TForm_Options::DriveCleaner},
    {L"TabSheet_DC_Ausnahmen", L"Ausnahmen", TForm_Options::DriveCleaner},
    {L"TabSheet_DC_Optionen", L"Optionen", TForm_Options::DriveCleaner},
    {L"TabSheet_DC_Laufwerke", L"Laufwerke durchsuchen", TForm_Options::DriveCleaner},
    {L"TabSheet_DC_Filter", L"Eigene Dateifilter", TForm_Options::DriveCleaner},
    {L"TabSheet_RC_Suchen", L"Einträge suchen", TForm_Options::RegistryOptimizer},
    {L"TabSheet_RC_Ausnahmen", L"Ausnahmen", TForm_Options::RegistryOptimizer},
    {L"TabSheet_IC_IE", L"Internet Explorer", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Firefox", L"Mozilla Firefox", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Chrome", L"Google Chrome", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Safari", L"Apple Safari", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Edge", L"Edge", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Opera", L"Opera", TForm_Options::InternetCleaner},
    {L"TabSheet_IC_Cookies", L"Sichere Cookies", TForm_Options::InternetCleaner},
    {L"TabSheet_FA", L"Dateiformate", TForm_Options::FileAssociator},
    {L"TabSheet_Undeleter", L"Undeleter", TForm_Options::Undeleter},
    {L"TabSheet_SnapShots_Laufwerke", L"Laufwerke", TForm_Options::Snapshots},
    {L"TabSheet_SnapShots_Ausnahmen", L"Ausnahmen", TForm_Options::Snapshots},
    {L"TabSheet_Guard_Dateinamen", L"Dateinamen", TForm_Options::Guard},
    {L"TabSheet_Guard_Ignorieren", L"Ignorieren", TForm_Options::Guard},
    {L"TabSheet_Guard_Ressourcen", L"Ressourcen", TForm_Options::Guard},
    {L"TabSheet_Guard_Sicherheit", L"Sicherheit", TForm_Options::Guard},
    {L"TabSheet_Guard_Deinstallationen", L"Deinstallationen", TForm_Options::Guard},
    {L"TabSheet_PV7_Programme", L"Programme", TForm_Options::Uninstall},
    {L"TabSheet_PV7_Apps", L"Windows Apps", TForm_Options::Uninstall},
    {L"TabSheet_PV7_Protokoll", L"Protokollieren", TForm_Options::Uninstall},
    {L"TabSheet_PV7_Community", L"Community", TForm_Options::Uninstall},
    {L"TabSheet_PV7_Deinstallieren", L"Deinstallieren", TForm_Options::Uninstall},
    {L"TabSheet_FW", L"Löschmethode", TForm_Options::FileWiper},
};

// The category buttons: caption message and stripe icon; shown ones top-down in this order.
struct CategoryDef {
    MessageId caption;
    int icon;
    bool visible;
};
// Indexed by category number, so the order must follow the TForm_Options category constants.
const CategoryDef kCategories[TForm_Options::CategoryCount] = {
    {MessageId::MESSAGE_OPTIONS_NAVI1, 37, true},          // general
    {MessageId::MESSAGE_MODULNAME_DC, 0, false},           // Drive Cleaner (icon from the module table)
    {MessageId::MESSAGE_MODULNAME_RC, 0, false},           // Registry Optimizer
    {MessageId::MESSAGE_MODULNAME_IC, 0, true},            // Internet Cleaner
    {MessageId::MESSAGE_MODULNAME_FA, 0, true},            // File Associator
    {MessageId::MESSAGE_MODULNAME_UNDELETER, 0, false},    // Undeleter
    {MessageId::MESSAGE_MAINMENU_NAVI5_PV6, 235, false},   // Snapshots
    {MessageId::MESSAGE_GUARD, 66, false},                 // guard
    {MessageId::MESSAGE_OPTIONS_NAVI_PV7, 231, true},      // uninstall
    {MessageId::MESSAGE_MODULNAME_FW, 0, true},            // File Wiper
};
// Categories with a module identifier take their icon from ModuleIconIndex; nullptr entries use
// the icon number in kCategories.
const wchar_t* const kCategoryModule[TForm_Options::CategoryCount] = {
    nullptr, L"DC", L"RC", L"IC", L"FA", L"UNDELETER", nullptr, nullptr, nullptr, L"FW"};
// Only these five categories get a visible button, placed top-down in this order; the rest stay
// hidden.
const int kVisibleOrder[] = {TForm_Options::General, TForm_Options::Uninstall, TForm_Options::InternetCleaner,
                             TForm_Options::FileAssociator, TForm_Options::FileWiper};

// The browser pages: their browser name message and what their description adds.
struct BrowserPage {
    const wchar_t* sheet;
    MessageId name;
    bool mustBeClosed, noSafeCookies;
};
// Read by FillBrowserDescriptions; a sheet the page control lacks is skipped there.
const BrowserPage kBrowserPages[] = {
    {L"TabSheet_IC_IE", MessageId::MESSAGE_IC_FILTER_BROWSER1, false, false},
    {L"TabSheet_IC_Firefox", MessageId::MESSAGE_IC_FILTER_BROWSER2, true, false},
    {L"TabSheet_IC_Opera", MessageId::MESSAGE_IC_FILTER_BROWSER3, true, true},
    {L"TabSheet_IC_Chrome", MessageId::MESSAGE_IC_FILTER_BROWSER4, true, false},
    {L"TabSheet_IC_Safari", MessageId::MESSAGE_IC_FILTER_BROWSER5, true, true},
    {L"TabSheet_IC_Edge", MessageId::MESSAGE_IC_FILTER_BROWSER6, true, true},
};

// Which category a hosted page opens with.
int CategoryForPage(const std::wstring& pageClass) {
    // Matching uses the upper-cased class name, so "TForm_fw" and "TFORM_FW" both give FileWiper;
    // any class not listed opens General.
    const std::wstring c = Upper(pageClass);
    struct Map {
        const wchar_t* cls;
        int category;
    };
    static const Map kMap[] = {
        {L"TFORM_FA", TForm_Options::FileAssociator},       {L"TFORM_FW", TForm_Options::FileWiper},
        {L"TFORM_UNDELETE", TForm_Options::Undeleter},      {L"TFORM_IC", TForm_Options::InternetCleaner},
        {L"TFORM_DC", TForm_Options::DriveCleaner},         {L"TFORM_RC", TForm_Options::RegistryOptimizer},
        {L"TFORM_PV7_UNINSTALL", TForm_Options::Uninstall}, {L"TFORM_SNAPSHOTS", TForm_Options::Snapshots},
    };
    for (const Map& m : kMap)
        if (c == m.cls) return m.category;
    return TForm_Options::General;
}

// The edit used for SettingKind::Password: input is masked, and a Text query is answered with one
// asterisk per character, so a 6-character entry yields "******".
class TPasswordEdit : public ui::TEdit {
public:
    using ui::TEdit::TEdit;

protected:
    DWORD Style() const override { return ui::TEdit::Style() | ES_PASSWORD; }
    bool AnswerQuery(ui::Query q, std::wstring& answer) override {
        if (q != ui::Query::Text) return ui::TEdit::AnswerQuery(q, answer);
        answer = std::wstring(Text().size(), L'*');  // never handed out in the clear
        return true;
    }
};
}  // namespace

TForm_Options* FormOptions() { return g_options; }
// Replaces the pointer without deleting the window it named before.
void SetFormOptions(TForm_Options* form) { g_options = form; }

// ---- list pages --------------------------------------------------------------------------

bool TListEditor::AddFromEdit() {
    // AddListEntry works on a copy of the items. When it accepts the text, the new entry is taken
    // from the copy's back and added to the list box, and its returned position becomes the
    // selection.
    std::vector<std::wstring> items = list->Items();
    // A rejected entry leaves the list untouched but still refreshes the buttons.
    if (!AddListEntry(items, edit->Text())) {
        UpdateButtons();
        return false;
    }
    const int at = list->Add(items.back());
    list->SetItemIndex(at);
    edit->SetText(L"");
    UpdateButtons();
    return true;
}

void TListEditor::RemoveSelected() {
    std::vector<int> selected = list->SelectedIndexes();
    // Deleting from the highest index down keeps the lower indexes valid; a selection {1, 4}
    // deletes 4 first, then 1.
    std::sort(selected.rbegin(), selected.rend());
    for (int i : selected) list->Delete(i);
    edit->SetText(L"");
    // Both buttons are disabled because the edit was just cleared and no row stays selected.
    add->SetEnabled(false);
    remove->SetEnabled(false);
}

void TListEditor::UpdateButtons() {
    // Add needs text that is not blank (spaces alone do not count); Remove needs at least one
    // selected row.
    add->SetEnabled(!Trim(edit->Text()).empty());
    remove->SetEnabled(!list->SelectedIndexes().empty());
}

// ---- building ----------------------------------------------------------------------------

TForm_Options::TForm_Options() : ui::TForm(L"TForm_Options", L"Form_Options", kWidth, kHeight) {
    Tag = 1;  // the caption is translated
    SetCaption(L"Einstellungen");
    // The tab strip at the top shows only the active category's sheets; the page control
    // underneath holds all of them.
    pages_ = &Add<ui::TPageControl>(L"PageControl_Options", kPagesLeft, kPagesTop, kPagesWidth, kPagesHeight);
    tabs_ = &Add<ui::TTabSet>(L"TabSet_Options", 0, kPagesLeft, 8, kPagesWidth, 30);
    // BuildPages must run before GuardToControls, which reads the list editors it creates.
    BuildPages();
    auto& reset = Add<ui::TBrioButton>(L"BrioButton_Reset", 1, kPagesLeft, kButtonTop, L"Zurücksetzen");
    auto& ok = Add<ui::TBrioButton>(L"BrioButton_OK", 1, kWidth - 230, kButtonTop, L"OK");
    auto& cancel = Add<ui::TBrioButton>(L"BrioButton_Cancel", 1, kWidth - 118, kButtonTop, L"Abbrechen");
    ok.SetActionButton(true);
    reset.OnClick = [this](ui::TWinControl&) { OnReset(); };
    ok.OnClick = [this](ui::TWinControl&) { OnOk(); };
    cancel.OnClick = [this](ui::TWinControl&) { Close(0); };
    // The text shown when a settings file could not be saved ("%1": the files).
    saveFailedText_ = &Add<ui::TLabel>(L"Label_SaveFailed", 1, 0, 0, 10, 10,
                                       L"Die Einstellungen konnten nicht vollständig gespeichert werden. Nicht "
                                       L"gespeichert:<br>%1");
    // The label is never shown; its caption is the template OnOk fills for the error message.
    saveFailedText_->SetVisible(false);
    // The guard controls hold DefaultGuardOptions until LOAD_OPTIONS reads the guard file.
    GuardToControls(DefaultGuardOptions());
    // TabImageIndex maps each tab to the page-control index of its sheet; a tab index outside that
    // table is ignored.
    tabs_->OnChange = [this](ui::TTabSet& t, int index) {
        if (index >= 0 && static_cast<size_t>(index) < t.TabImageIndex.size())
            pages_->SetActivePage(pages_->Pages()[static_cast<size_t>(t.TabImageIndex[static_cast<size_t>(index)])]);
    };
}

TForm_Options::~TForm_Options() {
    // The global pointer is cleared only if it still names this window, so a newer registered
    // window keeps its entry.
    if (g_options == this) g_options = nullptr;
}

ui::TWinControl* TForm_Options::Control(const std::wstring& name) { return FindControl(name); }

void TForm_Options::BuildPages() {
    // categorySheets_ gets one name list per category in kSheets order, which is also the tab
    // order SelectPage relies on.
    categorySheets_.assign(CategoryCount, {});
    for (const SheetDef& d : kSheets) {
        pages_->AddSheet(d.name, 1, d.caption);
        categorySheets_[static_cast<size_t>(d.category)].push_back(d.name);
    }
    // The builders below look sheets up by name, so every sheet from kSheets must exist before
    // they run.
    BuildSettingControls();
    BuildSkinPage();
    BuildLanguagePage();
    BuildListPages();
    BuildHiddenListViews();
    BuildStartPageChoice();
}

void TForm_Options::BuildSettingControls() {
    // Setting controls stack down their page; edits take their caption as a label above them.
    std::vector<std::pair<std::wstring, int>> next;  // page -> next top
    // Returns a reference to a sheet's running top, starting at 16 the first time the sheet is
    // seen; callers advance it in place.
    auto topOf = [&](const std::wstring& sheet) -> int& {
        for (auto& p : next)
            if (p.first == sheet) return p.second;
        next.emplace_back(sheet, 16);
        return next.back().second;
    };
    for (const OptionSetting& s : OptionSettings()) {
        ui::TTabSheet* sheet = pages_->FindPage(s.sheet);
        // A setting that names a sheet the page control lacks gets no control.
        if (!sheet) continue;
        int& top = topOf(s.sheet);
        // The first pages that share a page with a list keep their settings below it.
        if (std::wstring(s.sheet) == L"TabSheet_IC_Cookies" || std::wstring(s.sheet) == L"TabSheet_Guard_Sicherheit" ||
            std::wstring(s.sheet) == L"TabSheet_Guard_Ressourcen")
            top = std::max(top, 16);
        // Browser pages other than the cookie page start at 60, so their controls stay below the
        // description label FillBrowserDescriptions places at top 12.
        if (std::wstring(s.sheet).rfind(L"TabSheet_IC_", 0) == 0 && std::wstring(s.sheet) != L"TabSheet_IC_Cookies")
            top = std::max(top, 60);  // below the browser's description
        ui::TWinControl* made = nullptr;
        switch (s.kind) {
            case SettingKind::Check:
            case SettingKind::CheckInverted:
                // Check and radio rows are 26 pixels high, so three check boxes on a fresh page
                // sit at 16, 42 and 68.
                made = &sheet->Add<ui::TCheckBox>(s.control, 1, 16, top, kPagesWidth - 40, s.caption, s.defaultValue != 0);
                top += 26;
                break;
            case SettingKind::Radio:
                made = &sheet->Add<ui::TRadioButton>(s.control, 1, 16, top, kPagesWidth - 40, s.caption, s.defaultValue != 0);
                top += 26;
                break;
            case SettingKind::Spin:
                sheet->Add<ui::TLabel>(std::wstring(L"Label_") + s.control, 1, 16, top + 3, 330, 18, s.caption);
                // The spin edit sits at x 350 beside its label, which is drawn 3 pixels lower to
                // line up with it; the row takes 30 pixels.
                made = &sheet->Add<ui::TSpinEdit>(s.control, 0, 350, top, 100, s.minValue, s.maxValue, s.defaultValue);
                top += 30;
                break;
            case SettingKind::Edit:
            case SettingKind::Password: {
                sheet->Add<ui::TLabel>(std::wstring(L"Label_") + s.control, 1, 16, top, kPagesWidth - 40, 18, s.caption);
                top += 20;
                // Edits on the file-formats page take the full width; all other edits are 300
                // wide.
                const int w = std::wstring(s.sheet) == L"TabSheet_FA" ? kPagesWidth - 40 : 300;
                // A password edit starts empty; the stored value arrives later through
                // SettingsToControls.
                if (s.kind == SettingKind::Password) made = &sheet->Add<TPasswordEdit>(s.control, 0, 16, top, w, L"");
                else made = &sheet->Add<ui::TEdit>(s.control, 0, 16, top, w, s.defaultText);
                top += 32;
                break;
            }
        }
        if (made && s.hidden) made->SetVisible(false);
        // A hidden check, radio or spin control gives its row back, so the next control moves up
        // into its place.
        if (made && s.hidden) top -= s.kind == SettingKind::Spin ? 30 : 26;
    }
    // Radio buttons of one page form one group each run; the window gives every run its own group.
    for (const OptionSetting& s : OptionSettings()) {
        if (s.kind != SettingKind::Radio) continue;
        // Each group is wired once, from its first member. Every button's click calls SetRadio
        // with its own name, so the group's other buttons get unchecked.
        auto group = RadioGroupOf(s);
        if (group.front() != &s) continue;
        for (const OptionSetting* member : group) {
            // The static_cast relies on Radio settings having been created as TRadioButton above.
            auto* button = static_cast<ui::TRadioButton*>(Control(member->control));
            button->OnClick = [this, group, member](ui::TWinControl&) { SetRadio(member->control); };
        }
    }
}

void TForm_Options::BuildSkinPage() {
    ui::TTabSheet& sheet = *pages_->FindPage(L"TabSheet_Skin");
    skins_ = &sheet.Add<ui::TListBox>(L"ListBox_Skins", 0, 16, 16, kPagesWidth - 32, kPagesHeight - 32, false, false,
                                      kSkinListItemHeight);
    // Rows are owner-drawn: itemID indexes skinList_.entries and skinPreviews_, which FillSkinList
    // fills in the same order. A row past the entries is skipped, and one past the previews is
    // drawn without a picture.
    skins_->OnDrawItem = [this](ui::TListBox&, const DRAWITEMSTRUCT& dis) {
        if (dis.itemID >= skinList_.entries.size()) return;
        const SkinListEntry& entry = skinList_.entries[dis.itemID];
        const SkinListItemLayout layout = LayoutSkinListItem(entry, dis.rcItem);
        const bool selected = (dis.itemState & ODS_SELECTED) != 0;
        const ui::Theme& t = ui::CurrentTheme();
        // The row's brush is held by UniqueGdiObject; the fill and text colours come from the
        // current theme, depending on whether the row is selected.
        UniqueGdiObject brush(::CreateSolidBrush(selected ? t.selection : t.window));
        ::FillRect(dis.hDC, &layout.fill, static_cast<HBRUSH>(brush.get()));
        ::SetBkMode(dis.hDC, TRANSPARENT);
        ::SetTextColor(dis.hDC, selected ? t.selectionText : t.windowText);
        // The window's font is selected for the three texts, and the previous object is restored
        // afterwards.
        HGDIOBJ old = ::SelectObject(dis.hDC, Font());
        ::TextOutW(dis.hDC, layout.caption.x, layout.caption.y, entry.caption.c_str(), static_cast<int>(entry.caption.size()));
        ::TextOutW(dis.hDC, layout.display1.x, layout.display1.y, entry.display1.c_str(), static_cast<int>(entry.display1.size()));
        ::TextOutW(dis.hDC, layout.display2.x, layout.display2.y, entry.display2.c_str(), static_cast<int>(entry.display2.size()));
        ::SelectObject(dis.hDC, old);
        if (layout.showPreview && dis.itemID < skinPreviews_.size())
            skinPreviews_[dis.itemID].Draw(dis.hDC, layout.preview.x, layout.preview.y);
    };
}

void TForm_Options::BuildLanguagePage() {
    ui::TTabSheet& sheet = *pages_->FindPage(L"TabSheet_Sprache");
    languages_ = &sheet.Add<ui::TTreeList>(L"VirtualDrawTree_Languages", 1, 16, 16, kPagesWidth - 32, kPagesHeight - 80);
    languages_->CheckBoxes = false;
    languages_->MultiSelect = false;
    languages_->Columns = {{L"Sprache", 300, true}, {L"Übersetzer", 260, true}, {L"Nr", 40, false}};
    languages_->OnGetText = [this](ui::TTreeNode& n, int column) -> std::wstring {
        // Node Data holds the row's index in languageRows_, not a pointer; the third column shows
        // the row's position.
        const auto i = reinterpret_cast<size_t>(n.Data);
        if (i >= languageRows_.size()) return L"";
        const LanguageRow& r = languageRows_[i];
        if (column == 0) return r.display;
        if (column == 1) return r.translator;
        return std::to_wstring(r.position);
    };
    sheet.Add<ui::TLabel>(L"Label_TranslationHint", 1, 16, kPagesHeight - 54, kPagesWidth - 32, 36,
                          L"Ihre Sprache fehlt oder die Übersetzung ist unvollständig? Helfen Sie uns beim "
                          L"Übersetzen.");
}

TListEditor& TForm_Options::MakeListEditor(ui::TTabSheet& sheet, const std::wstring& stem, int top, int height,
                                           bool sorted) {
    // Each editor lives on the heap in editors_, so the address its lambdas capture stays valid
    // when the vector grows.
    auto editor = std::make_unique<TListEditor>();
    TListEditor& e = *editor;
    e.list = &sheet.Add<ui::TListBox>(L"ListBox_" + stem, 0, 16, top, 380, height, sorted, true);
    e.edit = &sheet.Add<ui::TEdit>(L"Edit_" + stem, 0, 16, top + height + 8, 380, L"");
    e.add = &sheet.Add<ui::TBrioButton>(L"BrioButton_" + stem + L"_Add", 1, 410, top + height + 6, L"Hinzufügen");
    e.remove = &sheet.Add<ui::TBrioButton>(L"BrioButton_" + stem + L"_Remove", 1, 410, top, L"Entfernen");
    e.add->SetEnabled(false);
    e.remove->SetEnabled(false);
    // Typing only updates Add; selecting a row copies its text into the edit before both buttons
    // are refreshed.
    e.edit->OnChange = [&e](ui::TEdit&) { e.add->SetEnabled(!Trim(e.edit->Text()).empty()); };
    e.list->OnSelect = [&e](ui::TListBox& l) {
        const int i = l.ItemIndex();
        if (i >= 0) e.edit->SetText(l.Items()[static_cast<size_t>(i)]);
        e.UpdateButtons();
    };
    e.add->OnClick = [&e](ui::TWinControl&) { e.AddFromEdit(); };
    e.remove->OnClick = [&e](ui::TWinControl&) { e.RemoveSelected(); };
    editors_.push_back(std::move(editor));
    return e;
}

void TForm_Options::BuildListPages() {
    const int listHeight = 250;
    ui::TTabSheet& cookies = *pages_->FindPage(L"TabSheet_IC_Cookies");
    cookies_ = &MakeListEditor(cookies, L"Cookies", 48, listHeight, true);
    cookies_->edit->OnEnter = [this](ui::TEdit&) { cookies_->AddFromEdit(); };
    // These four editors pass no sorted flag. Their controls are named ListBox_<stem>, Edit_<stem>
    // and BrioButton_<stem>_Add/_Remove, for example ListBox_Guard_SetupFileNames.
    removeFromLogs_ = &MakeListEditor(*pages_->FindPage(L"TabSheet_PV7_Protokoll"), L"Guard_RemoveFromLogs", 16, 300);
    setupNames_ = &MakeListEditor(*pages_->FindPage(L"TabSheet_Guard_Dateinamen"), L"Guard_SetupFileNames", 16, 300);
    ignoreNames_ = &MakeListEditor(*pages_->FindPage(L"TabSheet_Guard_Ignorieren"), L"Guard_IgnoreSetupFileNames", 16, 300);
    resourceWords_ = &MakeListEditor(*pages_->FindPage(L"TabSheet_Guard_Ressourcen"), L"Guard_Ressources", 100, 220);
    parentNames_ = &MakeListEditor(*pages_->FindPage(L"TabSheet_Guard_Sicherheit"), L"Guard_ParentNames", 48, 260);

    // The Drive Cleaner's own file filters: a checked list that refuses match-everything patterns.
    ui::TTabSheet& filters = *pages_->FindPage(L"TabSheet_DC_Filter");
    ownFilters_ = &filters.Add<ui::TTreeList>(L"ListView_DC_OwnFilters", 0, 16, 16, 380, 300);
    ownFilters_->Columns = {{L"Dateifilter", 350, true}};
    ownFilters_->MultiSelect = false;
    // Own filters are kept in ownFilterItems_, and each node stores its index there; AddOwnFilter
    // is the only code in this file that appends to it.
    ownFilters_->OnGetText = [this](ui::TTreeNode& n, int) {
        const auto i = reinterpret_cast<size_t>(n.Data);
        return i < ownFilterItems_.size() ? ownFilterItems_[i] : std::wstring();
    };
    ownFilterEdit_ = &filters.Add<ui::TEdit>(L"Edit_DC_OwnFilter", 0, 16, 324, 380, L"");
    auto& addFilter = filters.Add<ui::TBrioButton>(L"BrioButton_DC_OwnFilter_Add", 1, 410, 322, L"Hinzufügen");
    addFilter.OnClick = [this](ui::TWinControl&) { AddOwnFilter(); };
    ownFilterEdit_->OnEnter = [this](ui::TEdit&) { AddOwnFilter(); };

    // Folders the snapshots leave out.
    ui::TTabSheet& snapEx = *pages_->FindPage(L"TabSheet_SnapShots_Ausnahmen");
    snapshotExceptions_ = &snapEx.Add<ui::TTreeList>(L"ListView_SnapShots_Ausnahmen", 0, 16, 16, 500, 300);
    snapshotExceptions_->Columns = {{L"Ordner", 470, true}};
    snapshotExceptions_->CheckBoxes = false;
    // Rows index snapshotExceptionItems_, which only AddSnapshotException appends to in this file.
    snapshotExceptions_->OnGetText = [this](ui::TTreeNode& n, int) {
        const auto i = reinterpret_cast<size_t>(n.Data);
        return i < snapshotExceptionItems_.size() ? snapshotExceptionItems_[i] : std::wstring();
    };
    // The directory edit supplies the folder; AddSnapshotException trims it, adds a trailing
    // backslash and appends it.
    snapshotExceptionEdit_ = &snapEx.Add<ui::TDirectoryEdit>(L"DirectoryEdit_SnapShots", 0, 16, 324, 400, L"");
    auto& addFolder = snapEx.Add<ui::TBrioButton>(L"BrioButton_SnapShots_Add", 1, 430, 322, L"Hinzufügen");
    addFolder.OnClick = [this](ui::TWinControl&) { AddSnapshotException(); };
}

void TForm_Options::BuildHiddenListViews() {
    // Lists the modules fill and read: the Drive Cleaner's categories, exceptions and drives, the
    // Registry Optimizer's exceptions and the snapshot drives.
    auto list = [&](const wchar_t* sheet, const wchar_t* name, std::vector<ui::TColumn> columns, bool checks) {
        auto& l = pages_->FindPage(sheet)->Add<ui::TTreeList>(name, 0, 16, 16, kPagesWidth - 32, 300);
        l.Columns = std::move(columns);
        l.CheckBoxes = checks;
        return &l;
    };
    auto* types = list(L"TabSheet_DC_Ordnerinhalte", L"VirtualDrawTree_DC_Types", {{L"Kategorie", 560, true}}, true);
    types->OnGetText = [this](ui::TTreeNode& n, int) {
        const auto i = reinterpret_cast<size_t>(n.Data);
        // Category rows index dcTypes_, which FillDriveCleanerTypes fills and ControlsToSettings
        // reads back.
        return i < dcTypes_.size() ? dcTypes_[i].Display : std::wstring();
    };
    // The exceptions: names and paths of files, and folders; the page adds them, this list removes them.
    auto* exceptions = list(L"TabSheet_DC_Ausnahmen", L"ListView_DC_Ausnahmen", {{L"Ausnahme", 460, true}, {L"Art", 100, true}}, false);
    exceptions->SetBounds(16, 16, kPagesWidth - 32, 300);
    exceptions->MultiSelect = true;
    exceptions->OnGetText = [this](ui::TTreeNode& n, int column) {
        const auto i = reinterpret_cast<size_t>(n.Data);
        if (i >= dcExceptions_.size()) return std::wstring();
        if (column == 0) return dcExceptions_[i].text;
        // The second column shows "Ordner" for folder exceptions and "Datei" for file exceptions.
        return std::wstring(dcExceptions_[i].folder ? L"Ordner" : L"Datei");
    };
    auto& removeException = pages_->FindPage(L"TabSheet_DC_Ausnahmen")
                                ->Add<ui::TBrioButton>(L"BrioButton_DC_Ausnahmen_Remove", 1, 16, 324, L"Entfernen");
    removeException.OnClick = [this](ui::TWinControl&) { RemoveDriveCleanerExceptions(); };
    // The drives sit below the drive scan's file groups.
    auto* drives = list(L"TabSheet_DC_Laufwerke", L"ListView_Drives", {{L"Laufwerk", 560, true}}, true);
    // The list starts below five 26-pixel rows plus an 8-pixel gap: 16 + 130 + 8 = 154.
    drives->SetBounds(16, 16 + 5 * 26 + 8, kPagesWidth - 32, 230);
    list(L"TabSheet_RC_Ausnahmen", L"ListView_RC_Exceptions",
         {{L"Art", 80, true}, {L"Hauptschlüssel", 150, true}, {L"Schlüssel", 230, true}, {L"Wert", 100, true}}, false);
    auto* snapDrives = list(L"TabSheet_SnapShots_Laufwerke", L"CheckListBox_SnapShots1", {{L"Laufwerk", 400, true}}, true);
    snapDrives->SetBounds(40, 90, 400, 150);
}

void TForm_Options::BuildStartPageChoice() {
    ui::TTabSheet& sheet = *pages_->FindPage(L"TabSheet_PV7_Programme");
    sheet.Add<ui::TLabel>(L"Label_StartPage", 1, 16, 200, 300, 18, L"Beim Start anzeigen:");
    static const wchar_t* const kDesign[] = {L"Übersicht", L"Programme", L"Browser Plug-Ins", L"Windows Apps",
                                              L"Snapshots", L"Tools"};
    // Six radio buttons, the second checked by design; Execute replaces their captions with the
    // navigation's captions.
    for (int i = 0; i < 6; ++i) {
        auto& r = sheet.Add<ui::TRadioButton>(L"RadioButton_StartPage" + std::to_wstring(i + 1), 0, 32, 222 + i * 24, 300,
                                              kDesign[i], i == 1);
        r.OnClick = [this, i](ui::TWinControl&) {
            // The buttons are grouped by hand: a click checks the clicked one and unchecks the
            // other five.
            for (size_t k = 0; k < startPageChoice_.size(); ++k) startPageChoice_[k]->SetChecked(static_cast<int>(k) == i);
        };
        startPageChoice_.push_back(&r);
    }
}

void TForm_Options::BuildCategoryColumn() {
    SkinImage background;
    // navi.bmp is the buttons' background and also the source for the column image built below.
    LoadImageFile(SkinFolder + L"\\navi.bmp", background);
    TStripeSkinner stripe;
    LoadMainStripe(stripe);
    int top = 10;
    categoryButtons_.assign(CategoryCount, nullptr);
    // All buttons are created hidden at y 0; only those in kVisibleOrder are then moved and shown.
    for (int c = 0; c < CategoryCount; ++c) {
        auto& b = Add<ui::TOskevMouseImage3State>(L"Image_OptionsNavi" + std::to_wstring(c + 1), 0, 2, 0, kColumnWidth - 4, 42);
        categoryButtons_[static_cast<size_t>(c)] = &b;
        b.SetVisible(false);
        b.OnClick = [this, c](ui::TWinControl&) { SelectCategory(c); };
    }
    for (int c : kVisibleOrder) {
        auto* b = categoryButtons_[static_cast<size_t>(c)];
        b->SetBounds(2, top, kColumnWidth - 4, 42);
        b->SetVisible(true);
        // Buttons are 42 pixels high on a 44-pixel pitch, so the five visible ones start at 10,
        // 54, 98, 142 and 186.
        top += 44;
    }
    for (int c = 0; c < CategoryCount; ++c) {
        const CategoryDef& d = kCategories[c];
        const int icon = kCategoryModule[c] ? ui::ModuleIconIndex(kCategoryModule[c]) : d.icon;
        ui::BuildCategoryButton(background, *categoryButtons_[static_cast<size_t>(c)], Msg(d.caption), icon, stripe);
        // Each button's normal picture is kept so SelectCategory can restore it after showing the
        // pressed picture.
        categoryNormal_.push_back(categoryButtons_[static_cast<size_t>(c)]->Picture_Normal());
    }
    // The column's background.
    auto& column = Add<ui::TOskevMouseImage3State>(L"Image_OptionsNaviBack", 0, 0, 0, kColumnWidth, kHeight);
    column.Move_If_MousePressed = false;
    SkinImage back = SkinImage::Filled(kColumnWidth, kHeight, MakeArgb(255, 255, 255, 255));
    // Each non-zero pixel of navi.bmp replaces the white fill; zero pixels leave it white.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kColumnWidth; ++x)
            if (const Argb p = background.At(x, y)) back.Set(x, y, p);
    column.SetPicture_Normal(ui::PictureFromSkinImage(back));
    // The column shows the same picture in every state and is pushed to the bottom of the z-order,
    // so the category buttons stay above it.
    column.Picture_Highlight = column.Picture_Pressed = ui::PictureFromSkinImage(back);
    ::SetWindowPos(column.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm_Options::FillBrowserDescriptions() {
    for (const BrowserPage& b : kBrowserPages) {
        ui::TTabSheet* sheet = pages_->FindPage(b.sheet);
        if (!sheet) continue;
        // Every %1 in the general description gets the browser's name; the add-on sentences
        // follow, each after a space.
        std::wstring text = ReplaceAllI(Msg(MessageId::MESSAGE_IC_OPTIONS_BROWSERDESC_GENERAL), L"%1", Msg(b.name));
        if (b.mustBeClosed) text += L" " + Msg(MessageId::MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_MUSTBECLOSED);
        if (b.noSafeCookies) text += L" " + Msg(MessageId::MESSAGE_IC_OPTIONS_BROWSERDESC_ADD_NOSAFECOOKIES);
        // substr(9) drops the 9-character "TabSheet_" prefix, so TabSheet_IC_Opera gets
        // Label_Desc_IC_Opera; an existing label with that name is reused.
        const std::wstring name = L"Label_Desc_" + std::wstring(b.sheet).substr(9);
        auto* label = static_cast<ui::TLabel*>(sheet->FindControl(name));
        if (!label) label = &sheet->Add<ui::TLabel>(name, 0, 16, 12, kPagesWidth - 32, 40, L"");
        label->SetCaption(text);
    }
}

void TForm_Options::FillDriveLists() {
    std::vector<std::wstring> rows;
    // One row per fixed drive: its root, its size when the query succeeds, and the shell's display
    // name.
    for (wchar_t letter : ListFixedDrives()) {
        const std::wstring root = std::wstring(1, letter) + L":\\";
        ULARGE_INTEGER total{};
        std::wstring row = root;
        if (::GetDiskFreeSpaceExW(root.c_str(), nullptr, &total, nullptr)) {
            wchar_t size[32];
            // The total size divided by 1073741824 gives gibibytes with one decimal, so
            // 500107862016 bytes shows as 465.8 GB.
            swprintf(size, 32, L"%.1f GB", static_cast<double>(total.QuadPart) / 1073741824.0);
            row += L" " + std::wstring(size);
        }
        SHFILEINFOW info{};
        if (::SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME)) {
            std::wstring display = info.szDisplayName;
            const size_t bracket = display.find(L'(');
            // Everything from the first bracket on is cut and the rest trimmed; a name left empty
            // adds nothing.
            if (bracket != std::wstring::npos) display = Trim(display.substr(0, bracket));
            if (!display.empty()) row += L" " + display;
        }
        rows.push_back(row);
    }
    // One static vector serves both lists because the callbacks capture nothing and can reach only
    // static data; each fill replaces it.
    static std::vector<std::wstring> driveRows;  // the lists show these rows
    driveRows = rows;
    for (const wchar_t* name : {L"ListView_Drives", L"CheckListBox_SnapShots1"}) {
        auto* list = static_cast<ui::TTreeList*>(Control(name));
        list->OnGetText = [](ui::TTreeNode& n, int) {
            const auto i = reinterpret_cast<size_t>(n.Data);
            return i < driveRows.size() ? driveRows[i] : std::wstring();
        };
        list->BeginUpdate();
        list->Clear();
        // Nodes carry row indexes, so a node's text always comes from the current driveRows.
        for (size_t i = 0; i < rows.size(); ++i) list->AddChild(nullptr, reinterpret_cast<void*>(i));
        list->EndUpdate();
    }
}

void TForm_Options::FillLanguageList() {
    const std::wstring folder = ProgramFolder + L"\\translation";
    const LanguageList list = ListLanguages(folder);
    languageRows_.clear();
    for (size_t i = 0; i < list.LanguageFileNames.size(); ++i) {
        LanguageRow r;
        r.fileName = list.LanguageFileNames[i];
        // A code that does not parse as a number gives lcid 0 and the display "Unknown Language
        // (<code>)".
        r.lcid = ParseInt32(list.LanguageLcids[i]).value_or(0);
        r.display = r.lcid ? LanguageDisplayName(r.lcid) : L"Unknown Language (" + list.LanguageCodes[i] + L")";
        // The translator's name, from a catalogue of that language read apart from the running one.
        TLang lang;
        lang.Load_Translation(folder + L"\\" + r.fileName + L".nlang3", folder + L"\\index.txt");
        lang.Get_StringW(L"MESSAGES", L"MESSAGE_TRANSLATOR_NAME", r.translator);
        r.position = i;
        languageRows_.push_back(r);
    }
    languages_->BeginUpdate();
    languages_->Clear();
    ui::TTreeNode* current = nullptr;
    for (size_t i = 0; i < languageRows_.size(); ++i) {
        ui::TTreeNode* n = languages_->AddChild(nullptr, reinterpret_cast<void*>(i));
        // The row whose file name matches the running LanguageCode, ignoring case, becomes the
        // only selection after the update.
        if (EqualsI(languageRows_[i].fileName, LanguageCode)) current = n;
    }
    languages_->EndUpdate();
    if (current) languages_->SelectOnly(current);
}

void TForm_Options::FillSkinList() {
    // One preview is made per entry even when it has no preview file, so row and preview indexes
    // stay aligned.
    skinList_ = pv::FillSkinList();
    skinPreviews_.clear();
    std::vector<std::wstring> names;
    for (const SkinListEntry& e : skinList_.entries) {
        SkinImage preview;
        if (!e.previewFile.empty()) LoadImageFile(e.previewFile, preview);
        skinPreviews_.push_back(ui::PictureFromSkinImage(preview));
        names.push_back(e.folderName);
    }
    skins_->SetItems(names);
    skins_->SetItemIndex(skinList_.selected);
}

bool TForm_Options::CreateOptions() {
    // Runs once: later calls return true without rebuilding, and a failed handle creation returns
    // false so a later call can try again.
    if (created_) return true;
    if (!CreateHandle()) return false;
    created_ = true;
    // Translation comes right after the handle, before the description texts and category captions
    // are built from messages.
    TranslateForm(ProgramFolder + L"\\translation", LanguageCode, *this);
    FillBrowserDescriptions();
    ui::ApplyButtonSkin(*this);
    BuildCategoryColumn();
    FillDriveLists();
    FillLanguageList();
    SelectCategory(General);
    // Loads all settings, not just the first group (dcOnly is false).
    LOAD_OPTIONS(false);
    return true;
}

void TForm_Options::SelectCategory(int category) {
    // Category numbers outside 0 to CategoryCount - 1 are ignored.
    if (category < 0 || category >= CategoryCount) return;
    category_ = category;
    std::vector<ui::TTabSheet*> sheets;
    for (const std::wstring& name : categorySheets_[static_cast<size_t>(category)])
        if (ui::TTabSheet* s = pages_->FindPage(name)) sheets.push_back(s);
    // Only sheets the page control actually has reach the tab strip.
    ui::FillTabStrip(*tabs_, *pages_, sheets, static_cast<int>(sheets.size()) - 1);
    // Buttons still null, or without a saved normal picture because BuildCategoryColumn has not
    // run, are left alone.
    for (size_t c = 0; c < categoryButtons_.size(); ++c) {
        auto* b = categoryButtons_[c];
        if (!b) continue;
        // The chosen category shows its pressed picture.
        if (c < categoryNormal_.size())
            b->SetPicture_Normal(static_cast<int>(c) == category ? b->Picture_Pressed : categoryNormal_[c]);
    }
}

bool TForm_Options::SelectPage(const std::wstring& sheetName) {
    // The sheet name is matched ignoring case. Its category's tab strip is built first; then the
    // tab at the sheet's position in categorySheets_ is made active.
    for (const SheetDef& d : kSheets)
        if (EqualsI(sheetName, d.name)) {
            SelectCategory(d.category);
            const auto& names = categorySheets_[static_cast<size_t>(d.category)];
            for (size_t i = 0; i < names.size(); ++i)
                if (EqualsI(names[i], d.name)) tabs_->SetActiveTab(static_cast<int>(i));
            pages_->SetActivePage(pages_->FindPage(d.name));
            return true;
        }
    // An unknown sheet name returns false, so Execute falls back to the hosted page's category.
    return false;
}

// ---- reading and storing -----------------------------------------------------------------

bool TForm_Options::Checked(const std::wstring& control) {
    auto* c = Control(control);
    // Radio buttons are read through the TCheckBox cast too; any other class, or a missing
    // control, reads as unchecked.
    if (!c || (c->Class != ComponentClass::CheckBox && c->Class != ComponentClass::RadioButton)) return false;
    return static_cast<ui::TCheckBox*>(c)->Checked();
}

int TForm_Options::Value(const std::wstring& control) {
    auto* c = dynamic_cast<ui::TSpinEdit*>(Control(control));
    // A missing control or one that is not a spin edit reads as 0; Text likewise returns an empty
    // string.
    return c ? c->Value() : 0;
}

std::wstring TForm_Options::Text(const std::wstring& control) {
    auto* c = dynamic_cast<ui::TEdit*>(Control(control));
    return c ? c->Text() : std::wstring();
}

std::vector<std::wstring> TForm_Options::ListItems(const std::wstring& control) {
    // List boxes answer directly; the two tree lists answer from their backing vectors, which hold
    // every item, checked or not.
    if (auto* l = dynamic_cast<ui::TListBox*>(Control(control))) return l->Items();
    if (EqualsI(control, L"ListView_DC_OwnFilters")) return ownFilterItems_;
    if (EqualsI(control, L"ListView_SnapShots_Ausnahmen")) return snapshotExceptionItems_;
    return {};
}

std::wstring TForm_Options::CheckedRadio(const std::wstring& anyButtonOfGroup) {
    const OptionSetting* s = FindOptionSetting(anyButtonOfGroup);
    if (!s) return L"";
    for (const OptionSetting* m : RadioGroupOf(*s))
        if (Checked(m->control)) return m->control;
    return L"";
}

void TForm_Options::SetRadio(const std::wstring& button) {
    const OptionSetting* s = FindOptionSetting(button);
    if (!s) return;
    // The named button, compared ignoring case, is checked and the rest of its group unchecked.
    for (const OptionSetting* m : RadioGroupOf(*s)) SetChecked(m->control, EqualsI(m->control, button));
}

void TForm_Options::SetChecked(const std::wstring& control, bool on) {
    auto* c = Control(control);
    if (c && (c->Class == ComponentClass::CheckBox || c->Class == ComponentClass::RadioButton))
        static_cast<ui::TCheckBox*>(c)->SetChecked(on);
}

// The store holds what is stored; the controls show it and hand the user's choice back.
void TForm_Options::SettingsToControls(bool dcOnly) {
    const Settings& store = AppSettings();
    for (const OptionSetting& s : OptionSettings()) {
        // Settings the registry does not keep still live in the store while the program runs.
        if (dcOnly && !s.firstGroup) continue;
        // Settings without a control on this window are skipped.
        ui::TWinControl* c = Control(s.control);
        if (!c) continue;
        switch (s.kind) {
            case SettingKind::Check:
            case SettingKind::CheckInverted:
            case SettingKind::Radio:
                static_cast<ui::TCheckBox*>(c)->SetChecked(store.Checked(s.control));
                break;
            case SettingKind::Spin:
                static_cast<ui::TSpinEdit*>(c)->SetValue(store.Value(s.control));
                break;
            case SettingKind::Edit:
            case SettingKind::Password:
                static_cast<ui::TEdit*>(c)->SetText(store.Text(s.control));
                break;
        }
    }
}

void TForm_Options::ControlsToSettings() {
    Settings& store = AppSettings();
    // The Drive Cleaner's page reads its checked own filters and checked drives from the store.
    if (ownFilters_) {
        std::vector<std::wstring> filters;
        // Only checked filters are stored: with items A, B and C and B unchecked, the stored list
        // is A, C.
        for (const auto& n : ownFilters_->RootNodes()) {
            const auto i = reinterpret_cast<size_t>(n->Data);
            if (n->Checked && i < ownFilterItems_.size()) filters.push_back(ownFilterItems_[i]);
        }
        store.SetList(L"ListView_DC_OwnFilters", std::move(filters));
    }
    // Tree checks are copied into dcTypes_ first, so the stored choice and the vector agree.
    if (auto* types = dynamic_cast<ui::TTreeList*>(Control(L"VirtualDrawTree_DC_Types")); types && !dcTypes_.empty()) {
        for (const auto& n : types->RootNodes()) {
            const auto i = reinterpret_cast<size_t>(n->Data);
            if (i < dcTypes_.size()) dcTypes_[i].Checked = n->Checked;
        }
        store.SetList(L"VirtualDrawTree_DC_Types", DC_TypeChoice(dcTypes_));
    }
    // Drives are stored by their row text as shown, size and name included, taken through the
    // list's own text callback; the list is skipped until FillDriveLists has set that callback.
    if (auto* drives = dynamic_cast<ui::TTreeList*>(Control(L"ListView_Drives")); drives && drives->OnGetText) {
        std::vector<std::wstring> rows;
        for (const auto& n : drives->RootNodes())
            if (n->Checked) rows.push_back(drives->OnGetText(*n, 0));
        store.SetList(L"ListView_Drives", std::move(rows));
    }
    // Every setting goes into the store; saving writes only those the registry keeps.
    for (const OptionSetting& s : OptionSettings()) {
        ui::TWinControl* c = Control(s.control);
        if (!c) continue;
        switch (s.kind) {
            case SettingKind::Check:
            case SettingKind::CheckInverted:
                store.SetChecked(s.control, static_cast<ui::TCheckBox*>(c)->Checked());
                break;
            case SettingKind::Radio:
                // Only the checked button of a group writes, so the store ends up with that one as
                // the group's choice.
                if (static_cast<ui::TCheckBox*>(c)->Checked()) store.SetRadio(s.control);
                break;
            case SettingKind::Spin:
                store.SetValue(s.control, static_cast<ui::TSpinEdit*>(c)->Value());
                break;
            case SettingKind::Edit:
            case SettingKind::Password:
                store.SetText(s.control, static_cast<ui::TEdit*>(c)->Text());
                break;
        }
    }
}

void TForm_Options::LoadRegistrySettings(bool dcOnly) {
    // The store is loaded first, then the controls are set from it; dcOnly reaches both steps.
    AppSettings().Load(dcOnly);
    SettingsToControls(dcOnly);
}

void TForm_Options::SaveRegistrySettings() {
    ControlsToSettings();
    // Controls go into the store before the store is saved.
    AppSettings().Save();
}

void TForm_Options::DefaultRegistrySettings() {
    AppSettings().ResetToDefaults();
    SettingsToControls(false);
}

GuardOptions TForm_Options::GuardFromControls() {
    GuardOptions g;
    // The five guard lists are read straight from their editors' list boxes.
    g.removeFromLogs = removeFromLogs_->list->Items();
    g.ignoreSetupNames = ignoreNames_->list->Items();
    g.setupNames = setupNames_->list->Items();
    g.resourceWords = resourceWords_->list->Items();
    g.parentNames = parentNames_->list->Items();
    g.checkParent = Checked(L"CheckBox_Guard_CheckParent");
    g.resourceDescription = Checked(L"CheckBox_Guard_Ressources_Description");
    g.resourceProductName = Checked(L"CheckBox_Guard_Ressources_ProductName");
    g.resourceComments = Checked(L"CheckBox_Guard_Ressources_Comments");
    g.monitorUninstalls = Checked(L"CheckBox_Guard_MonitorUninstalls");
    g.monitorUninstallsQuickScan = Checked(L"CheckBox_Guard_MonitorUninstalls_QuickScan");
    g.monitorInterval = Value(L"AdvSpinEdit_Guard_Interval");
    return g;
}

void TForm_Options::GuardToControls(const GuardOptions& g) {
    removeFromLogs_->list->SetItems(g.removeFromLogs);
    ignoreNames_->list->SetItems(g.ignoreSetupNames);
    setupNames_->list->SetItems(g.setupNames);
    resourceWords_->list->SetItems(g.resourceWords);
    parentNames_->list->SetItems(g.parentNames);
    SetChecked(L"CheckBox_Guard_CheckParent", g.checkParent);
    SetChecked(L"CheckBox_Guard_Ressources_Description", g.resourceDescription);
    SetChecked(L"CheckBox_Guard_Ressources_ProductName", g.resourceProductName);
    SetChecked(L"CheckBox_Guard_Ressources_Comments", g.resourceComments);
    SetChecked(L"CheckBox_Guard_MonitorUninstalls", g.monitorUninstalls);
    SetChecked(L"CheckBox_Guard_MonitorUninstalls_QuickScan", g.monitorUninstallsQuickScan);
    // A missing interval (-1) keeps what the window shows.
    if (g.monitorInterval >= 0) static_cast<ui::TSpinEdit*>(Control(L"AdvSpinEdit_Guard_Interval"))->SetValue(g.monitorInterval);
    // The editors' buttons are refreshed to match the lists just replaced.
    for (auto& e : editors_) e->UpdateButtons();
}

void TForm_Options::LOAD_OPTIONS(bool dcOnly) {
    // Registry values come first, because the Drive Cleaner types below are read from the same
    // store; skins, cookies and the guard file follow.
    LoadRegistrySettings(dcOnly);
    FillDriveCleanerTypes();
    FillDriveCleanerExceptions();
    FillSkinList();
    std::vector<std::wstring> sites;
    // The safe-cookie file supplies the cookie list that replaces the current one.
    LoadSafeCookies(SafeCookiesPath(ProgramFolder), sites);
    cookies_->list->SetItems(sites);
    // A valid options file replaces the guard's lists and flags; otherwise they stay.
    GuardOptions g = GuardFromControls();
    if (LoadGuardOptions(GuardOptionsPath(DataFolder), g) == GuardFileState::Loaded) GuardToControls(g);
    for (auto& e : editors_) e->UpdateButtons();
}

bool TForm_Options::SAVE_OPTIONS(std::vector<std::wstring>* failedFiles) {
    std::vector<std::wstring> failed;
    // Registry settings are saved first and never count among the failed files.
    SaveRegistrySettings();
    // The skin and the language take effect at the next start.
    SaveSkinChoice(skinList_, skins_->ItemIndex());
    // The first selected language row, if any, becomes the forced language; with none selected,
    // the stored choice is left as it is.
    if (ui::TTreeNode* row = [&]() -> ui::TTreeNode* {
            for (const auto& n : languages_->RootNodes())
                if (n->Selected) return n.get();
            return nullptr;
        }()) {
        const auto i = reinterpret_cast<size_t>(row->Data);
        if (i < languageRows_.size()) SetForcedLanguage(OptionsKey, languageRows_[i].fileName);
    }
    const std::wstring cookies = SafeCookiesPath(ProgramFolder);
    if (!SaveSafeCookies(cookies, cookies_->list->Items())) failed.push_back(cookies);
    const std::wstring guard = GuardOptionsPath(DataFolder);
    if (!SaveGuardOptions(guard, GuardFromControls())) failed.push_back(guard);
    // The exception files are written only after a change in this session; a failure reports both
    // file names.
    if (dcExceptionsChanged_ && !SaveDriveCleanerExceptions()) {
        failed.push_back(DC_ExceptionFilesFile());
        failed.push_back(DC_ExceptionFoldersFile());
    }
    for (const std::wstring& f : failed) DebugLine(L"*** Settings file not saved: " + f);
    if (failedFiles) *failedFiles = failed;
    // Returns true only when every file was written; failedFiles, when given, receives the list
    // either way.
    return failed.empty();
}

void TForm_Options::ResetToDefaults() {
    // The whole options key is deleted before the defaults are applied.
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, OptionsKey);
    for (const wchar_t* name : {L"DC-Files2", L"DC-Folders2"}) {
        const std::wstring file = ProgramFolder + L"\\data\\" + name + L".txt";
        const std::wstring def = ProgramFolder + L"\\data\\" + name + L"_default.txt";
        // A list file is restored from its _default copy only when both files exist; a failed copy
        // is logged and the reset continues.
        if (FileExists(file) && FileExists(def) && !::CopyFileW(def.c_str(), file.c_str(), FALSE))
            DebugLine(L"*** Reset: " + file + L" not restored: " + LastErrorText());
    }
    DefaultRegistrySettings();
    LOAD_OPTIONS(false);
}

void TForm_Options::OnReset() {
    // The reset runs only when AskYesOrNo returns 6; any other result leaves the registry and
    // files untouched.
    if (AskYesOrNo(Msg(MessageId::MESSAGEHTML_OPTIONS_ASKER_SURETORESET), 7) != 6) return;
    ResetToDefaults();
}

void TForm_Options::OnOk() {
    std::vector<std::wstring> failed;
    if (!SAVE_OPTIONS(&failed)) {
        std::wstring files;
        // Failed paths are HTML-escaped and joined with <br>, so two files give "a<br>b", which
        // then replaces every %1 of the template.
        for (const std::wstring& f : failed) files += (files.empty() ? L"" : L"<br>") + HtmlEscape(f);
        Show_Error(ReplaceAllI(saveFailedText_->Caption(), L"%1", files));
    }
    // The window closes with result 1 even after a failed save.
    Close(1);
}

void TForm_Options::AddOwnFilter() {
    const std::wstring text = Trim(ownFilterEdit_->Text());
    if (text.empty()) return;
    // IsDangerousPattern decides which patterns are refused; a refusal shows a message box and
    // keeps the edit's text.
    if (IsDangerousPattern(text)) {
        ::MessageBoxW(Handle(), kFilterRefused, ProgramTitle.c_str(), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A duplicate, ignoring case, is dropped without a message, and the text stays in the edit.
    for (const std::wstring& f : ownFilterItems_)
        if (EqualsI(f, text)) return;
    ownFilterItems_.push_back(text);
    // The node's Data is the new item's index; the new filter starts checked and becomes the only
    // selection.
    ui::TTreeNode* n = ownFilters_->AddChild(nullptr, reinterpret_cast<void*>(ownFilterItems_.size() - 1));
    ownFilters_->SetChecked(n, true);
    ownFilters_->SelectOnly(n);
    ownFilterEdit_->SetText(L"");
}

void TForm_Options::FillDriveCleanerTypes() {
    auto* tree = dynamic_cast<ui::TTreeList*>(Control(L"VirtualDrawTree_DC_Types"));
    if (!tree) return;
    dcTypes_ = DC_ChosenTypes(AppSettings());
    tree->BeginUpdate();
    tree->Clear();
    // Each node carries its dcTypes_ index and the checked state DC_ChosenTypes gave it.
    for (size_t i = 0; i < dcTypes_.size(); ++i) tree->AddChild(nullptr, reinterpret_cast<void*>(i))->Checked = dcTypes_[i].Checked;
    tree->EndUpdate();
}

void TForm_Options::FillDriveCleanerExceptions() {
    auto* view = dynamic_cast<ui::TTreeList*>(Control(L"ListView_DC_Ausnahmen"));
    if (!view) return;
    std::vector<std::wstring> files, folders;
    DC_LoadExceptions(DC_ExceptionFilesFile(), files);
    DC_LoadExceptions(DC_ExceptionFoldersFile(), folders);
    dcExceptions_.clear();
    // File exceptions come first, then folders, each tagged; the stable sort keeps that order for
    // equal texts.
    for (auto& f : files) dcExceptions_.push_back({std::move(f), false});
    for (auto& f : folders) dcExceptions_.push_back({std::move(f), true});
    // The view is sorted by text.
    std::stable_sort(dcExceptions_.begin(), dcExceptions_.end(), [](const DCException& a, const DCException& b) {
        // The ordinal comparison ignores case, so "abc" sorts before "ABD".
        return ::CompareStringOrdinal(a.text.c_str(), static_cast<int>(a.text.size()), b.text.c_str(),
                                      static_cast<int>(b.text.size()), TRUE) == CSTR_LESS_THAN;
    });
    // After a fresh load there is nothing to save until the user removes an entry.
    dcExceptionsChanged_ = false;
    view->BeginUpdate();
    view->Clear();
    for (size_t i = 0; i < dcExceptions_.size(); ++i) view->AddChild(nullptr, reinterpret_cast<void*>(i));
    view->EndUpdate();
}

void TForm_Options::RemoveDriveCleanerExceptions() {
    auto* view = dynamic_cast<ui::TTreeList*>(Control(L"ListView_DC_Ausnahmen"));
    if (!view) return;
    std::vector<DCException> kept;
    for (const auto& n : view->RootNodes()) {
        const auto i = reinterpret_cast<size_t>(n->Data);
        // Every row that is not selected is kept; nodes whose data is out of range are dropped.
        if (i < dcExceptions_.size() && !n->Selected) kept.push_back(dcExceptions_[i]);
    }
    // With nothing selected nothing changes, and the view is not rebuilt.
    if (kept.size() == dcExceptions_.size()) return;
    dcExceptions_ = std::move(kept);
    dcExceptionsChanged_ = true;
    view->BeginUpdate();
    view->Clear();
    // The view is rebuilt so node indexes match the shortened vector.
    for (size_t i = 0; i < dcExceptions_.size(); ++i) view->AddChild(nullptr, reinterpret_cast<void*>(i));
    view->EndUpdate();
}

bool TForm_Options::SaveDriveCleanerExceptions() {
    std::vector<std::wstring> files, folders;
    for (const DCException& e : dcExceptions_) (e.folder ? folders : files).push_back(e.text);
    // The folder file is written only if the file list saved; on any failure dcExceptionsChanged_
    // stays set, so the next OK tries again.
    const bool saved = DC_SaveExceptions(DC_ExceptionFilesFile(), files) && DC_SaveExceptions(DC_ExceptionFoldersFile(), folders);
    if (saved) dcExceptionsChanged_ = false;
    return saved;
}

void TForm_Options::AddSnapshotException() {
    std::wstring folder = Trim(snapshotExceptionEdit_->Text());
    if (folder.empty()) return;
    // A trailing backslash is added, so "C:\Temp" and "C:\temp\" count as the same folder.
    if (folder.back() != L'\\') folder += L'\\';
    for (const std::wstring& f : snapshotExceptionItems_)
        if (EqualsI(f, folder)) return;
    snapshotExceptionItems_.push_back(folder);
    snapshotExceptions_->AddChild(nullptr, reinterpret_cast<void*>(snapshotExceptionItems_.size() - 1));
    snapshotExceptionEdit_->SetText(L"");
}

int TForm_Options::Execute(HWND owner, const std::vector<std::wstring>& navigationCaptions, const std::wstring& hostedPage,
                           const std::wstring& page) {
    // CreateOptions builds only on first use; LOAD_OPTIONS then re-reads everything on each
    // showing, so edits left from a cancelled showing are discarded.
    if (!CreateOptions()) return 0;
    LOAD_OPTIONS(false);
    // The start-page choice shows the navigation's captions.
    for (size_t i = 0; i < startPageChoice_.size() && i < navigationCaptions.size(); ++i)
        if (!navigationCaptions[i].empty()) startPageChoice_[i]->SetCaption(navigationCaptions[i]);
    // The fourth start-page choice is enabled only when IsWindows10 holds.
    if (startPageChoice_.size() > 3) startPageChoice_[3]->SetEnabled(IsWindows10);
    // A named page wins; without one, or when the name is unknown, the category follows the hosted
    // page's class.
    if (page.empty() || !SelectPage(page)) SelectCategory(CategoryForPage(hostedPage));
    // The window was made at start-up without an owner: it belongs to the window it is shown
    // over, so it stays in front of it and leaves the task bar alone.
    if (owner) ::SetWindowLongPtrW(Handle(), GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    // The window is centred over the owner before the modal loop; the function returns 0 without
    // showing anything when the window could not be created.
    CenterClientOver(owner, kWidth, kHeight);
    return ShowModal(owner);
}

void WriteContextMenuCaptions(TForm_Options& options) {
    // Nothing is written unless CheckBox_ContextmenuFW is checked on this window.
    if (!options.Checked(L"CheckBox_ContextmenuFW")) return;
    const std::wstring key = ProductKey + L"\\contextmenus";
    // The three context-menu captions are stored in the current message language under the
    // product's contextmenus key.
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"CONTEXTMENU_SHREDDER", Msg(MessageId::MESSAGE_PV9_CONTEXTMENU_SHREDDER));
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"CONTEXTMENU_RECYCLE_FW", Msg(MessageId::MESSAGE_PV9_CONTEXTMENU_SHREDDER_RECYCLE));
    RegWriteString(HKEY_LOCAL_MACHINE, key, L"CONTEXTMENU_RECYCLE_UNDELETE",
                   Msg(MessageId::MESSAGE_PV9_CONTEXTMENU_UNDELETER_RECYCLE));
}

}  // namespace pv
