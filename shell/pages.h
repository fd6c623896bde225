// Module pages: child windows of the main window's content panel, one at a time.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/ui/controls.h"
#include "shell/ui/htmllabel.h"

namespace pv {

class TModulePage : public ui::TWinControl {
public:
    TModulePage(ui::TWinControl* parent, std::wstring pageClass, int w, int h);
    std::wstring ClassName() const override { return pageClass_; }
    bool HasCaption() const override { return true; }
    // Runs once after the page's window exists (pages start their work here).
    virtual void PageShown() {}
    // The highlighted second-level navigation entry changed while this page is open (its
    // position among its group's entries); lists filter themselves by it.
    virtual void NavigationFilterChanged(int entry) {}

protected:
    std::wstring pageClass_;
};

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
