// The main window as far as it exists today: the installed programs in the suite's tree list,
// with a status line.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "shell/ui/htmllabel.h"
#include "shell/ui/treelist.h"
#include "uninstall/nogui_UninstallManager_PV5.h"

namespace pv {

class TForm_HX7 : public ui::TForm {
public:
    TForm_HX7();
    // Reads the inventory and fills the list (the Programs module's first read).
    void ReadPrograms();
    // Install locations in display order.
    std::vector<std::wstring> LocationsInDisplayOrder() const;
    const TTreeData_Uninstall* RowData(size_t row) const;
    // Selects one row alone and clears every check mark.
    void SelectOnly(size_t row);

protected:
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    void Layout();
    ui::TTreeList& tree_;
    ui::THTMLabel& status_;
    bool shown_ = false;
    TUninstallTree normal_;
    TUninstallTree updates_;
    TUninstallManager manager_;
};

}  // namespace pv
