// The uninstall dialog: the modal window that removes what the user chose. It shows the chosen
// programs for confirmation, runs the uninstall engine (TDoUninstall) while it shows what is
// happening, and ends with the results: what was removed, what failed and why, and how much was
// deleted. The engine does the work; the window shows its progress, carries the buttons that
// end a wait or the run, and reports honestly.
//
// The Programs page calls ShowDoUninstall. The leftover deep scan and the uninstall record plug
// in through the hooks below; plug-ins and apps through RemoveOtherItem.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "ui/treelist.h"
#include "ui/window.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall/uninstall_run.h"
#include "uninstall/inventory.h"

namespace pv {

class TStripeSkinner;

// What ShowDoUninstall tells the Programs page.
constexpr int kDoUninstall_NotShown = -1;   // the window could not be created
constexpr int kDoUninstall_Cancelled = 0;   // closed on the confirm page: nothing changed
constexpr int kDoUninstall_ReadAgain = 1;   // the run took place: read the program list again

// Shows the uninstall dialog modally over owner for the given programs (copies of the page's
// records, in list order) and runs it as the user confirms.
int ShowDoUninstall(HWND owner, TUninstallType type, const std::vector<TTreeData_Uninstall>& programs);

// The engine options as the settings give them: from the Options window when it exists, else the
// stored values (the design defaults where nothing is stored).
TDoUninstallOptions ReadDoUninstallOptions();

// An item that is not a program (plug-in or app), as the confirm page shows it.
struct TOtherUninstallItem {
    std::wstring Name;
    std::wstring IconFile;  // optional
    int IconIndex = 0;
    uint64_t SizeBytes = 0;
    ui::TPicture Picture;  // drawn instead of the icon when set (an app's tile)
};

// One program tile on the confirm and progress pages: icon, name, second line and size. It answers
// the name as its text.
class TUninstallTile : public ui::TWinControl {
public:
    TUninstallTile(ui::TWinControl* parent, std::wstring name, int x, int y, int w, int h);
    ~TUninstallTile() override;
    std::wstring ClassName() const override { return L"TUninstallTile"; }
    bool HasCaption() const override { return false; }
    // Empty name: the tile shows nothing.
    void SetItem(const std::wstring& name, const std::wstring& line2, const std::wstring& size,
                 const std::wstring& iconFile, int iconIndex, bool broken);
    const std::wstring& ItemName() const { return name_; }
    const ui::TPicture* DefaultIcon = nullptr;  // not owned
    ui::TPicture Picture;                        // drawn instead of the item's icon when set
    bool Framed = true;

protected:
    void Paint(HDC dc) override;
    bool AnswerQuery(ui::Query q, std::wstring& answer) override;

private:
    std::wstring name_, line2_, size_;
    HICON icon_ = nullptr;
    bool broken_ = false;
};

class TForm_DoUninstall : public ui::TForm {
public:
    TForm_DoUninstall();
    ~TForm_DoUninstall() override;

    // The run's kind; set before the list is filled.
    TUninstallType UNINSTALL_TYP = uninstallType_Software;

    // Programs: copies the checked records of the tree (or the selected one when none is checked)
    // and prepares the confirm page.
    void Add_SourceTree_To_UninstallList(const TUninstallTree& tree);
    // Plug-ins and apps: the items as the confirm page shows them; each is removed through
    // RemoveOtherItem.
    void Add_OtherItems_To_UninstallList(const std::vector<TOtherUninstallItem>& items);

    // ---- hooks ----
    // Plug-ins and apps: removes item `index`, adding to the totals; true on success. The
    // callers' removal objects (TToolBars, TApps) stand behind it.
    std::function<bool(size_t index, TUninstallTotals& totals)> RemoveOtherItem;
    // Apps and plug-ins: the questions before the run (apps: the "really remove for all users"
    // warning; plug-ins: closing the browsers, the backup set); false stops before anything is
    // done.
    std::function<bool()> ConfirmOtherItems;
    // Apps and plug-ins: after the run, with the results page shown; the count of items removed
    // (plug-ins: the backup set is closed, the browser restart hint shown).
    std::function<void(uint32_t successes)> OtherItemsDone;

    // The leftover search and the uninstall record of every program (none: neither is done).
    // After the last program, DeepScan_SelectAndDelete lets the user choose the leftovers the
    // flow found and deletes them, adding to the totals (DeepScanObjectsDeleted, files, bytes,
    // registry keys and values). With exactly one program and an existing record file, the
    // results page offers "Protokoll anzeigen", which calls ShowUninstallRecord.
    UninstallFlow* Flow = nullptr;
    std::function<void(TForm_DoUninstall&, TUninstallTotals& totals)> DeepScan_SelectAndDelete;
    std::function<void(const std::wstring& recordFile)> ShowUninstallRecord;

    // Opens the Options window on its programs page; by default the program's Options window.
    std::function<void()> OpenOptions;

    // ---- state ----
    // True until the run starts: the caller re-reads its list only when it is false.
    bool RESULT_ABORTED_STEP1 = true;
    std::wstring UNINSTALLPROTOCOLFILE;
    TDoUninstall& Engine() { return engine_; }
    const TResultSummary& Summary() const { return summary_; }

    // ---- the steps (also reached through the buttons) ----
    void BrioButton_UninstallClick();
    void BrioButton_AbortClick();
    void BrioButton_StopWaitingForOrgUninstallClick();
    void BrioButton_OptionsClick();
    void Prepare_ResultScreen();

    // The pages, for the deep scan's windows.
    ui::TTabSheet& TabSheet_Reste() { return *resteSheet_; }
    ui::TTabSheet& TabSheet_Delete() { return *deleteSheet_; }
    void ShowPage(ui::TTabSheet& sheet);
    ui::TLabel& StatusLabel() { return status_; }

    // Sizes the window over the owner and shows it modally; the close result.
    int Execute(HWND owner);

    // The undo plan of a protocol on its page, grouped and counted, refused items marked with
    // their reason; waits for the person's answer. True when the plan was confirmed.
    bool ShowUndoPlan(const TUndoPlan& plan);

protected:
    DWORD Style() const override { return WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN; }
    DWORD ExStyle() const override { return WS_EX_DLGMODALFRAME; }
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void RunAll();
    void PrepareConfirmPage(int64_t totalBytes);
    void ShowTiles();
    void SetStep(int step);
    void Show_Progress(size_t index, size_t total);
    void ShowStatus(const std::wstring& key, const std::wstring& object);
    void ShowCurrentItem(size_t index);
    std::wstring KindNoun() const;
    size_t ItemCount() const;
    void LayoutResultTiles();
    void FillUndoPlan(const TUndoPlan& plan);
    // A hidden design text of the window (translated with it), by control name.
    std::wstring DesignText(const std::wstring& name) const;

    TDoUninstall engine_;
    TResultSummary summary_;
    std::vector<TOtherUninstallItem> others_;
    std::unique_ptr<TStripeSkinner> stripe_;
    ui::TPicture defaultIcon_, okPicture_, errorPicture_;
    UniqueGdiObject boldFont_, bigFont_;
    size_t firstTile_ = 0;
    bool running_ = false, started_ = false, finished_ = false;

    // The step strip.
    std::vector<ui::TLabel*> steps_;
    ui::TPageControl& pages_;
    ui::TTabSheet* confirmSheet_;
    ui::TTabSheet* progressSheet_;
    ui::TTabSheet* resteSheet_;
    ui::TTabSheet* doneSheet_;
    ui::TTabSheet* deleteSheet_;
    ui::TTabSheet* restoreSheet_;
    // Confirm page.
    ui::THTMLabel* header_;
    std::vector<TUninstallTile*> tiles_;
    ui::TBrioButton* tilesBack_;
    ui::TBrioButton* tilesNext_;
    ui::THTMLabel* warning_;
    ui::TCheckBox* deepScan_;
    ui::TCheckBox* restorePoint_;
    // Progress page.
    ui::THTMLabel* working_;
    TUninstallTile* current_;
    ui::TLabel& status_;
    ui::TLabel* progressText_;
    ui::TProgressBar* progress_;
    ui::TBrioButton* stopWaiting_;
    ui::TBrioButton* abort2_;
    // Restore point page.
    ui::THTMLabel* restoreText_;
    // Undo plan page.
    ui::TTabSheet* undoSheet_;
    ui::THTMLabel* undoHeader_;
    ui::TTreeList* undoList_;
    ui::TBrioButton* undoConfirm_;
    ui::TBrioButton* undoSkip_;
    int undoAnswer_ = 0;  // 1: confirmed, 2: not
    struct UndoRow {
        std::wstring object, action;
    };
    std::vector<std::unique_ptr<UndoRow>> undoRows_;  // the list's node data
    std::map<std::wstring, ui::TLabel*> designTexts_;
    // Results page.
    TUninstallTile* resultIcon_;
    ui::THTMLabel* resultText_;
    ui::THTMLabel* failed_;
    struct StatTile {
        ui::TLabel* caption;
        ui::TLabel* value;
    };
    StatTile statRemoved_, statRegistry_, statFiles_, statBytes_, statOther_, statDeepScan_;
    // Hidden design texts (translated with the window) that the list of failures is made of.
    ui::TLabel* failedCaption_;
    ui::TLabel* reasonStartFailed_;
    ui::TLabel* reasonNotDone_;
    ui::TLabel* reasonEntryKept_;
    ui::TLabel* reasonNotProcessed_;
    ui::TBrioButton* showProtocol_;
    ui::TBrioButton* close_;
    // Bottom buttons of the confirm page.
    ui::TBrioButton& options_;
    ui::TBrioButton& uninstall_;
    ui::TBrioButton& abort_;
};

}  // namespace pv
