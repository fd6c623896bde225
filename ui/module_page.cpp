#include "ui/module_page.h"

namespace pv {

// Names the window "Form" plus the class without its "TForm" prefix: "TFormTools" becomes
// "FormTools".
TModulePage::TModulePage(ui::TWinControl* parent, std::wstring pageClass, int w, int h)
    : ui::TWinControl(parent, L"Form" + pageClass.substr(pageClass.rfind(L"TForm", 0) == 0 ? 5 : 0), ComponentClass::Form,
                      0, 0, 0, w, h),
      pageClass_(std::move(pageClass)) {}

}  // namespace pv
