// The main window's own pages: the stand-in for modules not built yet, and the tools page.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/module_page.h"
#include "ui/htmllabel.h"

namespace pv {

// Stands in for a module this build does not have yet, and says so.
class TForm_NotAvailable : public TModulePage {
public:
    TForm_NotAvailable(ui::TWinControl* parent, const std::wstring& pageClass, const std::wstring& moduleName);
};

// The tools page: tiles that open the tools and show how often each was used.
class TForm_PV7Tools : public TModulePage {
public:
    TForm_PV7Tools(ui::TWinControl* parent, std::function<void(const std::wstring& id)> openTool);
    void ShowTile(const std::wstring& id);  // the information area for a tile (empty: none)

private:
    std::function<void(const std::wstring&)> openTool_;
    ui::THTMLabel& info_;
};

}  // namespace pv
