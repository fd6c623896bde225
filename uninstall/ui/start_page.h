// The start page: counters of what the suite knows, the most recently installed programs as
// tiles with an uninstall button each, the last logged installation and the guard's state.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "ui/module_page.h"
#include "ui/controls.h"
#include "ui/htmllabel.h"
#include "ui/stdcontrols.h"
#include "uninstall/ui/programs_page.h"
#include "uninstall/inventory.h"

namespace pv {

// The grid of program tiles: columns and rows for a client size and the label's left and bottom.
struct TileGrid {
    int columns = 0, rows = 0;
};
TileGrid TileGridFor(int clientWidth, int clientHeight, int labelLeft, int labelBottom);

class TForm_PV7Start : public TModulePage {
public:
    explicit TForm_PV7Start(ui::TWinControl* parent);
    ~TForm_PV7Start() override;
    void PageShown() override;

    // Hands a tile's program to the uninstall dialog (connected by the main window). The page
    // rebuilds itself afterwards unless the handler sets LastUninstallCancelled.
    std::function<void(const std::vector<const TTreeData_Uninstall*>&)> OnUninstall;
    bool LastUninstallCancelled = false;
    // Opens the Programs page in a category (kCategoryAll, kCategoryLogged ...).
    std::function<void(int category)> OnOpenPrograms;
    // Opens an install protocol; the shell by default.
    std::function<void(const std::wstring& protocolFile)> OnOpenProtocol;

    // Forbids and allows module switching (connected by the main window).
    std::function<void(bool)> EnableDisable_Modulwechsel;
    // Counts the user's store apps for their tile (connected by the program on Windows 8 and
    // later; without it the tile stays hidden).
    std::function<int64_t()> CountApps;

    // Reads the inventory and draws counters, tiles and the last-logged field.
    void BrioThreadTimer_StarterTimer();
    // Whether the start timer's read is due or running.
    bool StartTimerRunning() const { return starting_; }
    // Runs the start timer's read after a pause (a new installation was reported).
    void StartTimerAfter(UINT ms);
    // The guard's state as the guard itself tells it (message 992), now or after a pause.
    void RefreshGuardDisplay();
    void RefreshGuardDisplayAfter(UINT ms);
    // Turns the guard off when it is on, else starts it and registers its automatic start.
    void SwitchGuard();
    // Registers the guard's automatic start when it is absent, removes it when present.
    void ToggleGuardAutostart();
    void RefreshLastLogged();
    int VisibleTileCount() const;
    const TTreeData_Uninstall* TileData(int index) const;
    void UninstallTile(int index);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Paint(HDC dc) override;

private:
    class TCounterTile;
    class TKachel;
    void Layout();
    void RebuildTiles(bool force);
    void ShowGuardState(const std::wstring& state);

    TUninstallTree list_;
    TUninstallManager UNINSTALL;
    TProgramIcons icons_;
    ui::TPicture defaultIcon_, boxProtocol_, boxNoProtocol_, headerLeft_, headerTile_;
    std::vector<TKachel*> Kacheln;
    std::vector<const TTreeData_Uninstall*> Kachel_Data;
    int last_Kacheln_X = -1, last_Kacheln_Y = -1;
    const TTreeData_Uninstall* FLastLoggedObenRechts = nullptr;
    std::wstring lastLoggedShown_;  // what the field shows: "working", "none" or the protocol file
    bool read_ = false;
    bool starting_ = false;
    bool guardBusy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<ui::TBrioThreadTimer> timer_;
    COLORREF background_ = RGB(255, 255, 255);
    COLORREF headerColor_ = RGB(0, 0, 0);
    UniqueGdiObject headerBrush_;

    std::vector<TCounterTile*> counters_;
    ui::TLabel& recentLabel_;
    ui::TWinControl& lastLoggedIcon_;
    ui::THTMLabel& lastLogged_;
    ui::TWinControl& guardImage_;
    ui::THTMLabel& guardStatus_;
    ui::TCheckBox& guardAutostart_;
};

}  // namespace pv
