// The settings the Options window stores in the Options key: one row per control, with its value
// name, kind, default and range, and the page and design caption it shows with. The window builds
// its setting controls from this table, loads, stores and resets them through it, and the tests
// check the stored defaults against it.
#pragma once
#include <string>
#include <vector>

namespace pv {

enum class SettingKind {
    Check,          // check box: DWORD 1/0
    CheckInverted,  // check box stored under another name: 1 means unchecked
    Spin,           // spin edit: DWORD within its range
    Edit,           // edit: text
    Password,       // edit whose text is stored encrypted (the proxy password)
    Radio,          // one radio button of a group: the group's value holds the checked button's name
};

struct OptionSetting {
    const wchar_t* control;  // the control's name
    const wchar_t* sheet;    // the page it sits on
    SettingKind kind;
    int defaultValue;           // Check/Spin: the default; Radio: 1 for the group's default button
    const wchar_t* defaultText; // Edit: the default text
    int minValue, maxValue;     // Spin
    const wchar_t* caption;     // German design caption (check boxes, radio buttons, the label of edits)
    const wchar_t* valueName;   // registry value when it differs from the control's name (else nullptr)
    bool firstGroup;            // read also when only the Drive Cleaner's part is loaded
    bool hidden;                // exists and is stored, but is not shown
    bool stored;                // false: lives in the window only (never written to the registry)
};

// Every setting control of the window, page by page in their order on the page.
const std::vector<OptionSetting>& OptionSettings();
const OptionSetting* FindOptionSetting(const std::wstring& control);

// The registry value a setting is stored under: its own value name, the control's name, or for a
// radio button the group's value "<first button>-<last button>".
std::wstring OptionValueName(const OptionSetting& s);
// The radio buttons of the group a radio setting belongs to, in order.
std::vector<const OptionSetting*> RadioGroupOf(const OptionSetting& s);

}  // namespace pv
