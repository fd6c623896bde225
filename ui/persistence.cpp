/*
 * Loads settings controls from registry values named after each control, and saves them back. A
 * Load function changes a control only when a usable value is stored, so a missing or unexpected
 * value leaves the state the page was designed with. Each Save function returns the result of the
 * registry write.
 */
#include "ui/persistence.h"

#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv::ui {

// With inverted true, a stored 1 gives (true) != true, so the box is unchecked, and
// SaveCheckBoxNamed writes 1 for it again; the flag flips both directions alike.
void LoadCheckBoxNamed(HKEY root, const std::wstring& key, const std::wstring& valueName, TCheckBox& box,
                       bool inverted) {
    DWORD size = 0, type = 0;
    // A missing value, or one whose info cannot be read, leaves the box untouched.
    if (!RegValueInfo(root, key, valueName, size, type)) return;
    // Text that is no number at all counts as "another value", like 2 or -1.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && !ParseInt32(RegReadString(root, key, valueName))) return;
    const int32_t v = RegReadInteger(root, key, valueName);
    if (v != 0 && v != 1) return;  // the design state survives unknown values
    box.SetChecked((v == 1) != inverted);
}

bool SaveCheckBoxNamed(HKEY root, const std::wstring& key, const std::wstring& valueName, const TCheckBox& box,
                       bool inverted) {
    // A checked box with inverted false writes 1; checked with inverted true writes 0.
    return RegWriteInteger(root, key, valueName, box.Checked() != inverted ? 1 : 0);
}

void LoadCheckBox(HKEY root, const std::wstring& key, TCheckBox& box) { LoadCheckBoxNamed(root, key, box.Name, box, false); }
bool SaveCheckBox(HKEY root, const std::wstring& key, const TCheckBox& box) {
    return SaveCheckBoxNamed(root, key, box.Name, box, false);
}

void LoadSpinEdit(HKEY root, const std::wstring& key, TSpinEdit& edit) {
    if (RegValueExists(root, key, edit.Name)) edit.SetValue(RegReadInteger(root, key, edit.Name));
}
bool SaveSpinEdit(HKEY root, const std::wstring& key, const TSpinEdit& edit) {
    return RegWriteInteger(root, key, edit.Name, edit.Value());
}

void LoadEdit(HKEY root, const std::wstring& key, TEdit& edit) {
    if (RegValueExists(root, key, edit.Name)) edit.SetText(RegReadString(root, key, edit.Name));
}
bool SaveEdit(HKEY root, const std::wstring& key, const TEdit& edit) { return RegWriteString(root, key, edit.Name, edit.Text()); }

std::wstring RadioGroupValueName(const std::vector<TRadioButton*>& group) {
    if (group.empty()) return {};
    // For buttons named RbA, RbB and RbC this gives "RbA-RbC"; the buttons in between do not
    // affect the name, so reordering the ends renames the stored value.
    return group.front()->Name + L"-" + group.back()->Name;
}

void LoadRadioGroup(HKEY root, const std::wstring& key, const std::vector<TRadioButton*>& group) {
    const std::wstring name = RadioGroupValueName(group);
    // An empty group has no value name, so nothing is read.
    if (name.empty() || !RegValueExists(root, key, name)) return;
    const std::wstring stored = RegReadString(root, key, name);
    for (TRadioButton* b : group)
        if (EqualsI(b->Name, stored)) b->SetChecked(true);
    // Radio buttons of one group exclude each other.
    bool any = false;
    for (TRadioButton* b : group) any |= EqualsI(b->Name, stored);
    // Names compare case-insensitively, and a stored name matching no button leaves every button
    // as it was.
    if (any)
        for (TRadioButton* b : group)
            if (!EqualsI(b->Name, stored)) b->SetChecked(false);
}

bool SaveRadioGroup(HKEY root, const std::wstring& key, const std::vector<TRadioButton*>& group) {
    // Only the first checked button is written. With none checked, or with an empty group, the
    // earlier registry value stays as it was and the result is still true.
    for (TRadioButton* b : group)
        if (b->Checked()) return RegWriteString(root, key, RadioGroupValueName(group), b->Name);
    return true;  // nothing checked: nothing written
}

}  // namespace pv::ui
