/*
 * Holds one value per settings-table row, keyed by upper-cased control name, and reads and writes
 * the registry values the table names. Every setter funnels into SetNumber or SetText, which
 * notify listeners only when a value really changes. Load and Save map each kind to its registry
 * form: a check box as DWORD 1 or 0 (inverted for CheckInverted), a spin value as DWORD, an edit
 * as text, the password through the proxy-password store, and a radio group as one text value
 * written by its first button. AppSettings builds and loads the program's store on first use;
 * ScopedAppSettings swaps the current store for its lifetime.
 */
#include "foundation/settings_store.h"

#include <algorithm>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/proxy_password.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
// Radio counts as a check kind, so Checked and SetChecked also work on single radio buttons, whose
// number is 1 or 0.
bool IsCheck(SettingKind k) { return k == SettingKind::Check || k == SettingKind::CheckInverted || k == SettingKind::Radio; }
bool IsText(SettingKind k) { return k == SettingKind::Edit || k == SettingKind::Password; }
}  // namespace

// Only defaults are set here; the registry is read by Load.
Settings::Settings(HKEY root, std::wstring key) : root_(root), key_(std::move(key)) { ResetToDefaults(); }

void Settings::ResetToDefaults() {
    for (const OptionSetting& s : OptionSettings()) {
        // Other kinds go straight to SetNumber, so the range clamp of SetValue and the kind test
        // of SetChecked are bypassed. Every row gets an entry, even when its default is 0 and so
        // no change is reported.
        if (IsText(s.kind)) SetText(s.control, s.defaultText);
        else SetNumber(s.control, s.defaultValue);
    }
}

Settings::Value_* Settings::Find(const std::wstring& control, const OptionSetting** setting) {
    // Delegates to the const overload; casting the constness away is valid because this object is
    // not const.
    return const_cast<Value_*>(static_cast<const Settings*>(this)->Find(control, setting));
}

const Settings::Value_* Settings::Find(const std::wstring& control, const OptionSetting** setting) const {
    const OptionSetting* s = FindOptionSetting(control);
    if (setting) *setting = s;
    if (!s) return nullptr;
    // Keyed by the table row's own name upper-cased, so every spelling that FindOptionSetting
    // resolves to one row reaches the same value.
    auto it = values_.find(Upper(s->control));
    return it == values_.end() ? nullptr : &it->second;
}

void Settings::Changed(const std::wstring& control) {
    // A listener may unsubscribe while it is told.
    const auto listeners = listeners_;
    for (const auto& [id, l] : listeners) l(control);
}

void Settings::SetNumber(const std::wstring& control, int number) {
    const OptionSetting* s = FindOptionSetting(control);
    if (!s) return;
    Value_& v = values_[Upper(s->control)];
    // An equal value tells nobody, so a Load that rereads unchanged values notifies no listener.
    if (v.number == number) return;
    v.number = number;
    Changed(s->control);
}

bool Settings::Checked(const std::wstring& control) const {
    const OptionSetting* s = nullptr;
    const Value_* v = Find(control, &s);
    // The kind test makes a spin setting holding 1 read as unchecked.
    return v && IsCheck(s->kind) && v->number != 0;
}

int Settings::Value(const std::wstring& control) const {
    const OptionSetting* s = nullptr;
    const Value_* v = Find(control, &s);
    // The kind test returns 0 for a check box or radio button, whatever its number.
    return v && s->kind == SettingKind::Spin ? v->number : 0;
}

std::wstring Settings::Text(const std::wstring& control) const {
    const OptionSetting* s = nullptr;
    const Value_* v = Find(control, &s);
    return v && IsText(s->kind) ? v->text : std::wstring();
}

// Answers with the table's spelling of the first checked button in group order.
std::wstring Settings::CheckedRadio(const std::wstring& anyButtonOfGroup) const {
    const OptionSetting* s = FindOptionSetting(anyButtonOfGroup);
    if (!s || s->kind != SettingKind::Radio) return L"";
    for (const OptionSetting* m : RadioGroupOf(*s))
        if (Checked(m->control)) return m->control;
    return L"";
}

void Settings::SetChecked(const std::wstring& control, bool on) {
    const OptionSetting* s = FindOptionSetting(control);
    if (s && IsCheck(s->kind)) SetNumber(control, on ? 1 : 0);
}

void Settings::SetValue(const std::wstring& control, int value) {
    const OptionSetting* s = FindOptionSetting(control);
    // For example, with a range of 1 to 30, 45 is stored as 30; registry values pass through here
    // too.
    if (s && s->kind == SettingKind::Spin) SetNumber(control, std::clamp(value, s->minValue, s->maxValue));
}

void Settings::SetText(const std::wstring& control, const std::wstring& text) {
    const OptionSetting* s = FindOptionSetting(control);
    if (!s || !IsText(s->kind)) return;
    Value_& v = values_[Upper(s->control)];
    if (v.text == text) return;
    v.text = text;
    Changed(s->control);
}

void Settings::SetRadio(const std::wstring& button) {
    const OptionSetting* s = FindOptionSetting(button);
    if (!s || s->kind != SettingKind::Radio) return;
    // Each button whose number changes notifies on its own, so moving the choice from A to B tells
    // listeners of A and then B, in group order.
    for (const OptionSetting* m : RadioGroupOf(*s)) SetNumber(m->control, m == s ? 1 : 0);
}

std::vector<std::wstring> Settings::List(const std::wstring& name) const {
    auto it = lists_.find(Upper(name));
    return it == lists_.end() ? std::vector<std::wstring>{} : it->second;
}

void Settings::SetList(const std::wstring& name, std::vector<std::wstring> items) {
    // Always notifies, even for identical items, under the name as the caller spelled it; lists
    // take no part in Load or Save.
    lists_[Upper(name)] = std::move(items);
    Changed(name);
}

int Settings::Subscribe(Listener listener) {
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void Settings::Unsubscribe(int id) { listeners_.erase(id); }

void Settings::LoadOne(const OptionSetting& s) {
    const std::wstring name = OptionValueName(s);
    switch (s.kind) {
        case SettingKind::Check:
        case SettingKind::CheckInverted: {
            DWORD size = 0, type = 0;
            // A missing value keeps what the store holds.
            if (!RegValueInfo(root_, key_, name, size, type)) return;
            // Text that is no number at all counts as "another value", like 2 or -1.
            if ((type == REG_SZ || type == REG_EXPAND_SZ) && !ParseInt32(RegReadString(root_, key_, name))) return;
            const int32_t v = RegReadInteger(root_, key_, name);
            if (v != 0 && v != 1) return;  // unknown values keep what the store holds
            // A CheckInverted row stored as 1 gives (true) != (true), that is unchecked.
            SetChecked(s.control, (v == 1) != (s.kind == SettingKind::CheckInverted));
            return;
        }
        case SettingKind::Spin:
            // SetValue clamps, so an out-of-range stored number lands on the nearer bound.
            if (RegValueExists(root_, key_, name)) SetValue(s.control, RegReadInteger(root_, key_, name));
            return;
        case SettingKind::Edit:
            if (RegValueExists(root_, key_, name)) SetText(s.control, RegReadString(root_, key_, name));
            return;
        case SettingKind::Password: {
            std::wstring password;
            ProxyPasswordSource source = ProxyPasswordSource::None;
            // The text is set only when a password was loaded; the clear-text notice is logged
            // either way.
            if (LoadProxyPassword(root_, key_, password, &source)) SetText(s.control, password);
            if (source == ProxyPasswordSource::ClearTextNotMigrated)
                DebugLine(L"Proxy password is still stored in the clear: it could not be rewritten encrypted");
            return;
        }
        case SettingKind::Radio: {
            // The group's single value is read once, by its first button; the other buttons return
            // here.
            if (RadioGroupOf(s).front() != &s) return;
            const std::wstring value = RegReadString(root_, key_, name);
            // A value naming no button of the group leaves the selection as it is.
            const OptionSetting* chosen = value.empty() ? nullptr : FindOptionSetting(value);
            // Accepted only when the name is a radio button whose group starts with this button,
            // that is, a member of this group.
            if (chosen && chosen->kind == SettingKind::Radio && RadioGroupOf(*chosen).front() == &s) SetRadio(value);
            return;
        }
    }
}

void Settings::Load(bool firstGroupOnly) {
    for (const OptionSetting& s : OptionSettings())
        if (s.stored && (!firstGroupOnly || s.firstGroup)) LoadOne(s);
}

// Goes on past a failed value, so every other value is still written; each failure is logged and
// named.
bool Settings::Save(std::vector<std::wstring>* failedValues) const {
    bool all = true;
    for (const OptionSetting& s : OptionSettings()) {
        if (!s.stored) continue;
        const std::wstring name = OptionValueName(s);
        bool ok = true;
        switch (s.kind) {
            case SettingKind::Check:
            case SettingKind::CheckInverted:
                // The inverse of LoadOne: a checked CheckInverted row writes 0.
                ok = RegWriteInteger(root_, key_, name, Checked(s.control) != (s.kind == SettingKind::CheckInverted) ? 1 : 0);
                break;
            case SettingKind::Spin:
                ok = RegWriteInteger(root_, key_, name, Value(s.control));
                break;
            case SettingKind::Edit:
                ok = RegWriteString(root_, key_, name, Text(s.control));
                break;
            case SettingKind::Password:
                // A failure here is reported under the row's value name, though SaveProxyPassword
                // picks its own storage.
                ok = SaveProxyPassword(root_, key_, Text(s.control));
                break;
            case SettingKind::Radio:
                // Nothing checked: nothing written.
                if (RadioGroupOf(s).front() == &s) {
                    const std::wstring chosen = CheckedRadio(s.control);
                    // With no button checked, ok stays true: no failure is reported and the stored
                    // value is left as it was.
                    if (!chosen.empty()) ok = RegWriteString(root_, key_, name, chosen);
                }
                break;
        }
        if (!ok) {
            DebugLine(L"Option not stored: " + name);
            if (failedValues) failedValues->push_back(name);
            all = false;
        }
    }
    return all;
}

namespace {
// Null until the first AppSettings call; ScopedAppSettings points it at a replacement.
Settings* g_current = nullptr;
}

Settings& AppSettings() {
    if (!g_current) {
        // The program store is built and loaded once, by the first call; later calls that find
        // g_current null reuse it without reloading.
        static Settings program(HKEY_LOCAL_MACHINE, OptionsKey);
        // The comma expression runs Load as part of the static's one-time initialisation.
        static const bool loaded = (program.Load(), true);
        (void)loaded;
        g_current = &program;
    }
    return *g_current;
}

// Taking previous_ calls AppSettings, so the first scope builds and loads the program store.
// Nested scopes have to end in reverse order to restore the right store.
ScopedAppSettings::ScopedAppSettings(Settings& replacement) : previous_(&AppSettings()) { g_current = &replacement; }
ScopedAppSettings::~ScopedAppSettings() { g_current = previous_; }

}  // namespace pv
