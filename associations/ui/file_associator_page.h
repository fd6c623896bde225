// The File Associator page: every registered file extension with its type description and open
// command, broken ones in red, changed ones in bold; a filter box (kinds of files from the
// Options, broken, changed) and a search field; editing a type's command and icon, removing an
// extension's registration and taking changes back, all kept in the list until Apply writes them
// after a question, each saved into the step's backup set first. The list is read as a job.
//
// Since Windows 8 the user's own choice in the system's settings decides which program opens a
// type, and no program may write it: where it names another program than the one written, the
// page says so and opens the system's default-apps settings.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "associations/file_associator.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/htmllabel.h"
#include "ui/module_page.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"

namespace pv {

// Whether a record shows under the filter box's index (0 all, 1..5 the Options' extension lists
// Edit_FA_Filter1..5, 6 broken, 7 changed) and the search text.
bool FileTypeVisible(const TTreeData_FA& d, int filter, const std::vector<std::wstring>& optionFilters,
                     const std::wstring& search);

// A picture of the page: an icon of a file, or a cell of the skin's stripe. Answers what it shows
// as its text ("icon:file,index", "shell:.ext" or "stripe:N").
class TFAPicture : public ui::TWinControl {
public:
    TFAPicture(ui::TWinControl* parent, std::wstring name, int x, int y, int size);
    std::wstring ClassName() const override { return L"TImage"; }
    bool HasCaption() const override { return false; }
    // The record's icon, else the shell's icon for its extension, else the stripe cell.
    void ShowRecord(const TTreeData_FA& d, int fallbackStripe);
    void ShowStripe(int cell);
    const std::wstring& Description() const { return description_; }

protected:
    void Paint(HDC dc) override;
    bool AnswerQuery(ui::Query q, std::wstring& answer) override;

private:
    int size_;
    UniqueHandleT<IconTraits> icon_;
    ui::TPicture stripe_;
    std::wstring description_;
};

// The edit dialog: the extension, its description and icon, the command and the icon location,
// each with a ".." button (a program file, the system's icon picker).
class TForm_FA_Edit : public TDialogForm {
public:
    explicit TForm_FA_Edit(const TTreeData_FA& d);
    std::wstring Command() const { return command_; }
    std::wstring IconLocation() const { return icon_; }

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN; }

private:
    void BrowseProgram();
    void BrowseIcon();
    ui::TLabel& extension_;
    ui::TLabel& description_;
    TFAPicture& picture_;
    ui::TEdit& command_edit_;
    ui::TBrioButton& command_browse_;
    ui::TEdit& icon_edit_;
    ui::TBrioButton& icon_browse_;
    ui::TBrioButton& ok_;
    ui::TBrioButton& cancel_;
    std::wstring command_, icon_;
};

class TForm_FA : public TModulePage {
public:
    explicit TForm_FA(ui::TWinControl* parent);
    ~TForm_FA() override;
    void PageShown() override;

    // Reads the list anew as a job (pending changes are dropped).
    void Refresh();
    bool Reading() const { return readJob_.Running(); }
    TFileAssociator& Engine() { return engine_; }

    std::function<void(bool enable)> EnableDisable_Modulwechsel;
    // What the page asks, tells and opens; the program's dialogs and the shell by default.
    std::function<bool(const std::wstring& html)> AskYes;
    std::function<void(const std::wstring& text)> ShowError;
    std::function<void(const std::wstring& html)> ShowWarning;
    std::function<void(const std::wstring& address)> OpenSettings;
    std::function<void()> ShowMainmenu;

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    class Tree;
    void Layout();
    void ReadDone();
    void ApplyFilter();
    void SelectionChanged();
    std::vector<TTreeData_FA*> Selected() const;
    void Apply();
    void Delete();
    void Reverse();
    void Edit();
    void TypeAhead(wchar_t c);
    void DrawCell(HDC dc, ui::TTreeNode& node, int column, const RECT& cell, bool selected);
    HICON SmallIcon(const std::wstring& key, const std::wstring& file, int index, bool shellForExtension);
    void ClearIcons();
    void SetCounters(bool empty);

    TFileAssociator engine_;
    bool read_ = false;
    bool filling_ = false;  // the list is being filled: selection events keep the note
    int settingsListener_ = 0;

    ui::TBrioButton& refresh_;
    ui::TBrioButton& apply_;
    ui::TBrioButton& reverse_;
    ui::TBrioButton& edit_;
    ui::TBrioButton& delete_;
    ui::TBrioButton& options_;
    ui::TBrioButton& mainMenu_;
    ui::TLabel& filterLabel_;
    ui::TComboBox& filter_;
    ui::TEdit& search_;
    ui::TLabel& total_;
    ui::TLabel& broken_;
    ui::TLabel& changes_;
    ui::THTMLabel& status_;
    TFAPicture& picture_;
    ui::TLabel& userChoice_;
    ui::TTreeList& tree_;
    std::vector<std::wstring> counterCaptions_;
    std::wstring note_;  // what the last Apply has to tell (HTML), kept until the selection changes
    std::wstring userChoiceCaption_;
    std::wstring typed_;
    std::map<std::wstring, HICON> icons_;
    // Last: ended before the engine whose list it fills goes away.
    JobRunner readJob_;
};

}  // namespace pv
