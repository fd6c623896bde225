// The main window as far as it exists today: the installed programs in a plain list.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/nogui_UninstallManager_PV5.h"

namespace pv {

class InventoryWindow {
public:
    InventoryWindow();
    ~InventoryWindow();
    bool Create();
    HWND Handle() const { return hwnd_; }
    // Reads the inventory and fills the list (the Programs module's first read).
    void ReadPrograms();
    TUninstallTree& Programs() { return normal_; }
    // Selects one row alone and clears every check mark.
    void SelectOnly(size_t row);

private:
    static LRESULT CALLBACK WndProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void FillList();
    void Layout();

    HWND hwnd_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    HFONT font_ = nullptr;
    bool shown_ = false;
    TUninstallTree normal_;
    TUninstallTree updates_;
    TUninstallManager manager_;
};

}  // namespace pv
