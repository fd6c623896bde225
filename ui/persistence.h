// How settings controls are stored: one registry value per control, named after the control.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ui/stdcontrols.h"

namespace pv::ui {

// DWORD 1/0. Loading: 0 unchecks, 1 checks, anything else (or nothing) keeps the design state.
void LoadCheckBox(HKEY root, const std::wstring& key, TCheckBox& box);
bool SaveCheckBox(HKEY root, const std::wstring& key, const TCheckBox& box);
// The same under an explicit value name; inverted stores 1 for unchecked.
void LoadCheckBoxNamed(HKEY root, const std::wstring& key, const std::wstring& valueName, TCheckBox& box,
                       bool inverted);
bool SaveCheckBoxNamed(HKEY root, const std::wstring& key, const std::wstring& valueName, const TCheckBox& box,
                       bool inverted);
void LoadSpinEdit(HKEY root, const std::wstring& key, TSpinEdit& edit);
bool SaveSpinEdit(HKEY root, const std::wstring& key, const TSpinEdit& edit);
void LoadEdit(HKEY root, const std::wstring& key, TEdit& edit);
bool SaveEdit(HKEY root, const std::wstring& key, const TEdit& edit);
// A group of radio buttons in a value named "<first>-<last>" holding the checked button's name.
std::wstring RadioGroupValueName(const std::vector<TRadioButton*>& group);
void LoadRadioGroup(HKEY root, const std::wstring& key, const std::vector<TRadioButton*>& group);
bool SaveRadioGroup(HKEY root, const std::wstring& key, const std::vector<TRadioButton*>& group);

}  // namespace pv::ui
