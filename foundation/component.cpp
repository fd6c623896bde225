/*
 * Gives components the class names their window's design uses and finds a component by name in the
 * ownership tree. ClassName maps each ComponentClass to its design name. FindComponent compares
 * names without regard to case and walks the owned components depth-first.
 */
#include "foundation/component.h"

#include "foundation/textutil.h"

namespace pv {

std::wstring TComponent::ClassName() const {
    switch (Class) {
        case ComponentClass::Form: return L"TForm";
        case ComponentClass::HtmlLabel: return L"THTMLabel";
        case ComponentClass::SmoothLabel: return L"TAdvSmoothLabel";
        case ComponentClass::TabSet: return L"TAdvOfficeTabSet";
        case ComponentClass::TreeList: return L"TVirtualDrawTree";
        case ComponentClass::ListView: return L"TListView";
        case ComponentClass::Button: return L"TBrioButton";
        case ComponentClass::UnicodeButton: return L"TBrioUnicodeSTButton";
        case ComponentClass::GlowButton: return L"TAdvGlowButton";
        case ComponentClass::CheckBox: return L"TCheckBox";
        case ComponentClass::RadioButton: return L"TRadioButton";
        case ComponentClass::Label: return L"TLabel";
        case ComponentClass::Edit: return L"TEdit";
        case ComponentClass::Panel: return L"TPanel";
        // Other, and any value outside the listed cases, falls through to the generic name below.
        case ComponentClass::Other: break;
    }
    return L"TComponent";
}

TComponent* TComponent::FindComponent(const std::wstring& name) {
    // The component itself is checked before its children, and the children in ownership order, so
    // with duplicate names the first one found in that order wins.
    if (EqualsI(Name, name)) return this;
    for (TComponent* c : owned_)
        if (TComponent* hit = c->FindComponent(name)) return hit;
    return nullptr;
}

}  // namespace pv
