// The program's settings while it runs: one value for every row of the settings table, with the
// table's defaults and ranges, loaded from and saved to the Options key under the value names and
// types the table gives. Pages and engines read their settings here; the Options window shows
// the store's values in its controls and writes the user's choice back into it.
//
// Reading rules (the same as for the window's controls): a check box takes DWORD 1 or 0 (a text
// that is a number counts as that number), any other value or none keeps what the store holds;
// a spin value is kept within its range; an edit takes any stored text; a radio group takes the
// stored button name when it names a button of the group. Nothing here throws.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/settings_table.h"

namespace pv {

class Settings {
public:
    // The store of the settings under root\key, holding the table's defaults.
    Settings(HKEY root, std::wstring key);

    // Reads every stored setting (firstGroupOnly: only those read when just the Drive Cleaner's
    // part is loaded). Notifies the listeners of each value that changed.
    void Load(bool firstGroupOnly = false);
    // Writes every stored setting. False when a value could not be written; failedValues then
    // names those values, which keep their old stored state.
    bool Save(std::vector<std::wstring>* failedValues = nullptr) const;
    // Puts every setting back to the table's default (nothing is written).
    void ResetToDefaults();

    // Values by control name. A name of another kind, or of no setting, gives false, 0 or "".
    bool Checked(const std::wstring& control) const;
    int Value(const std::wstring& control) const;
    std::wstring Text(const std::wstring& control) const;
    // The checked button of the group any of the given buttons belongs to ("" when none).
    std::wstring CheckedRadio(const std::wstring& anyButtonOfGroup) const;

    void SetChecked(const std::wstring& control, bool on);
    void SetValue(const std::wstring& control, int value);  // kept within the setting's range
    void SetText(const std::wstring& control, const std::wstring& text);
    void SetRadio(const std::wstring& button);  // checks it and unchecks the rest of its group

    // Lists the modules fill and read by name (the Drive Cleaner's categories, exceptions and
    // drives, the Registry Optimizer's exceptions, the snapshot drives); live only while the
    // program runs.
    std::vector<std::wstring> List(const std::wstring& name) const;
    void SetList(const std::wstring& name, std::vector<std::wstring> items);

    // Listeners are told the control name of every value that changes, on the thread that
    // changed it.
    using Listener = std::function<void(const std::wstring& control)>;
    int Subscribe(Listener listener);
    void Unsubscribe(int id);

    HKEY Root() const { return root_; }
    const std::wstring& Key() const { return key_; }

private:
    struct Value_ {
        int number = 0;    // check boxes and radio buttons: 1 or 0; spin edits: the value
        std::wstring text;  // edits
    };
    Value_* Find(const std::wstring& control, const OptionSetting** setting = nullptr);
    const Value_* Find(const std::wstring& control, const OptionSetting** setting = nullptr) const;
    void SetNumber(const std::wstring& control, int number);
    void Changed(const std::wstring& control);
    void LoadOne(const OptionSetting& s);

    HKEY root_;
    std::wstring key_;
    std::map<std::wstring, Value_> values_;  // by upper-case control name
    std::map<std::wstring, std::vector<std::wstring>> lists_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 1;
};

// The program's store (HKEY_LOCAL_MACHINE, the Options key), loaded on first use.
Settings& AppSettings();

// Lets a test put another store in place of the program's for its lifetime.
class ScopedAppSettings {
public:
    explicit ScopedAppSettings(Settings& replacement);
    ~ScopedAppSettings();
    ScopedAppSettings(const ScopedAppSettings&) = delete;
    ScopedAppSettings& operator=(const ScopedAppSettings&) = delete;

private:
    Settings* previous_;
};

}  // namespace pv
