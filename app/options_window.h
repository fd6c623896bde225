// The Options window: the program's settings while it runs. It is created once at start-up and
// kept until the end; modules read a setting from its control of that name. It loads the stored
// values when created and whenever it is shown, and stores them when the user confirms with OK.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "cleaners/drive_cleaner.h"
#include "foundation/guard_options.h"
#include "ui/skins/skin_list.h"
#include "ui/controls.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// One list page: the list, the edit box it takes new entries from, and its two buttons. Add is
// enabled only while the edit box holds non-blank text; Add trims and appends the text unless the
// list holds it already (without regard to case); selecting an entry copies it into the edit box
// and enables Remove; Remove deletes the selected entries, empties the edit box and disables both.
struct TListEditor {
    ui::TListBox* list = nullptr;
    ui::TEdit* edit = nullptr;
    ui::TBrioButton* add = nullptr;
    ui::TBrioButton* remove = nullptr;
    bool AddFromEdit();
    void RemoveSelected();
    void UpdateButtons();
};

class TForm_Options : public ui::TForm {
public:
    TForm_Options();
    ~TForm_Options() override;

    // Creates the window and its controls, translates it, builds the category column and loads
    // the settings (start-up, once).
    bool CreateOptions();

    // Loads the stored values into the controls; a missing value leaves its control as it is.
    // dcOnly reads only the first group of registry values.
    void LOAD_OPTIONS(bool dcOnly = false);
    // Stores every setting. False when one of the files (safe cookies, the guard's options file)
    // could not be written; failedFiles then names them. Registry values that cannot be written
    // keep their old stored state.
    bool SAVE_OPTIONS(std::vector<std::wstring>* failedFiles = nullptr);
    // Deletes the Options key, restores the Drive Cleaner's default lists, puts the stored
    // settings back to their defaults and reloads (no question asked).
    void ResetToDefaults();

    // Shows the window modally. navigationCaptions are the captions of the main window's
    // Overview, Programs, Plug-ins, Windows Apps, Snapshots and Tools entries; hostedPage is the
    // class of the page the main window hosts (it chooses the category shown first) and page, when
    // not empty, names the page to open instead. Returns 1 after OK, 0 otherwise.
    int Execute(HWND owner, const std::vector<std::wstring>& navigationCaptions, const std::wstring& hostedPage,
                const std::wstring& page = L"");

    // The settings as modules read them (by control name). A name that is not a control of the
    // kind asked gives false, 0 or empty text.
    bool Checked(const std::wstring& control);
    int Value(const std::wstring& control);
    std::wstring Text(const std::wstring& control);
    std::vector<std::wstring> ListItems(const std::wstring& control);
    // The checked button of the radio group the button belongs to.
    std::wstring CheckedRadio(const std::wstring& anyButtonOfGroup);
    void SetRadio(const std::wstring& button);
    void SetChecked(const std::wstring& control, bool on);

    // The guard's lists and flags as the window holds them.
    GuardOptions GuardFromControls();
    void GuardToControls(const GuardOptions& options);

    // Categories of the left column, in the order of their buttons.
    enum Category { General, DriveCleaner, RegistryOptimizer, InternetCleaner, FileAssociator, Undeleter,
                    Snapshots, Guard, Uninstall, FileWiper, CategoryCount };
    void SelectCategory(int category);
    int CurrentCategory() const { return category_; }
    // Opens a page by name; its category is selected with it.
    bool SelectPage(const std::wstring& sheetName);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_DLGMODALFRAME; }

private:
    void BuildPages();
    void BuildSettingControls();
    void BuildSkinPage();
    void BuildLanguagePage();
    void BuildListPages();
    void BuildHiddenListViews();
    void BuildStartPageChoice();
    void BuildCategoryColumn();
    void FillBrowserDescriptions();
    void FillDriveLists();
    void FillLanguageList();
    void FillSkinList();
    void LoadRegistrySettings(bool dcOnly);
    void SettingsToControls(bool dcOnly);
    void ControlsToSettings();
    void SaveRegistrySettings();
    void DefaultRegistrySettings();
    void AddOwnFilter();
    void AddSnapshotException();
    void FillDriveCleanerTypes();
    void FillDriveCleanerExceptions();
    void RemoveDriveCleanerExceptions();
    bool SaveDriveCleanerExceptions();
    TListEditor& MakeListEditor(ui::TTabSheet& sheet, const std::wstring& stem, int top, int height, bool sorted = false);
    ui::TWinControl* Control(const std::wstring& name);
    void OnOk();
    void OnReset();

    ui::TPageControl* pages_ = nullptr;
    ui::TTabSet* tabs_ = nullptr;
    std::vector<ui::TOskevMouseImage3State*> categoryButtons_;
    std::vector<ui::TPicture> categoryNormal_;
    std::vector<std::vector<std::wstring>> categorySheets_;
    int category_ = -1;
    std::vector<std::unique_ptr<TListEditor>> editors_;
    TListEditor* cookies_ = nullptr;
    TListEditor* removeFromLogs_ = nullptr;
    TListEditor* setupNames_ = nullptr;
    TListEditor* ignoreNames_ = nullptr;
    TListEditor* resourceWords_ = nullptr;
    TListEditor* parentNames_ = nullptr;
    ui::TListBox* skins_ = nullptr;
    SkinList skinList_;
    std::vector<ui::TPicture> skinPreviews_;
    ui::TTreeList* languages_ = nullptr;
    struct LanguageRow {
        std::wstring fileName, display, translator;
        int lcid = 0;
        size_t position = 0;
    };
    std::vector<LanguageRow> languageRows_;
    ui::TTreeList* ownFilters_ = nullptr;
    ui::TEdit* ownFilterEdit_ = nullptr;
    ui::TTreeList* snapshotExceptions_ = nullptr;
    ui::TDirectoryEdit* snapshotExceptionEdit_ = nullptr;
    std::vector<std::wstring> ownFilterItems_, snapshotExceptionItems_;
    // The Drive Cleaner's categories (their check boxes) and its exceptions, as the lists show them.
    std::vector<TTreeData_DC_Type> dcTypes_;
    struct DCException {
        std::wstring text;
        bool folder = false;
    };
    std::vector<DCException> dcExceptions_;
    bool dcExceptionsChanged_ = false;
    std::vector<ui::TRadioButton*> startPageChoice_;
    ui::TLabel* saveFailedText_ = nullptr;
    bool created_ = false;
};

// The one Options window of the program (nullptr before start-up created it).
TForm_Options* FormOptions();
void SetFormOptions(TForm_Options* form);

// Start-up: when the destroy-with entry of the Explorer context menu is on, writes the translated
// captions of the three context-menu entries to the contextmenus key.
void WriteContextMenuCaptions(TForm_Options& options);

}  // namespace pv
