// Module pages: child windows of the main window's content panel, one at a time.
#pragma once
#include <string>

#include "ui/controls.h"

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

}  // namespace pv
