/*
 * Links GuardOptions to the text of its file. Tables of member pointers line up each list and flag
 * with its index in guard::kListSections and guard::kFlagKeys, so parsing and formatting walk both
 * by the same index. Loading reads raw bytes, decodes them with the system code page and passes
 * the text to guard::ParseOptionsText. Saving goes back the same way through
 * guard::FormatOptionsText and SaveSettingsFile. The default values fill in missing flags and the
 * interval only when the caller asks for them.
 */
#include "foundation/guard_options.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "foundation/guard_options_parse.h"
#include "foundation/settings_files.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

// The lists and flags in the order of guard::kListSections and guard::kFlagKeys, which name them.
std::vector<std::wstring> GuardOptions::* const kLists[] = {
    &GuardOptions::removeFromLogs, &GuardOptions::ignoreSetupNames, &GuardOptions::setupNames,
    &GuardOptions::resourceWords,  &GuardOptions::parentNames,
};
bool GuardOptions::* const kFlags[] = {
    &GuardOptions::checkParent,         &GuardOptions::resourceDescription, &GuardOptions::resourceProductName,
    &GuardOptions::resourceComments,    &GuardOptions::monitorUninstalls,   &GuardOptions::monitorUninstallsQuickScan,
};
// This keeps the table lengths equal to the name arrays, so a member added without its name will
// not compile. The order of the entries is not checked and must match the names by hand.
static_assert(std::size(kLists) == guard::kListSections.size() && std::size(kFlags) == guard::kFlagKeys.size());

}  // namespace

GuardOptions DefaultGuardOptions() {
    GuardOptions o;
    o.removeFromLogs = {L"ie.exe",      L"iexplore.exe", L"firefox.exe", L"chrome.exe",
                        L"opera.exe",   L"notepad.exe",  L"wordpad.exe", kToolbarUpdaterEntry};
    o.ignoreSetupNames = {L"*uninst*.exe", L"*deinstall*.exe", L"avast.setup", L"plugins-setup.exe",
                          L"OneDriveSetup.exe"};
    o.setupNames = {L"*setup*.exe", L"*install*.exe", L"appinst.exe", L"asinstal.exe",
                    L"instalcd.exe", L"tuavinst.exe", L"wininst.exe", L"winsetup.exe",
                    L"wsetup.exe",  L"wksbinst.exe",  L"wrar*.exe"};
    o.resourceWords = {L"Setup", L"Install", L"Installation"};
    o.parentNames = {L"explorer.exe", L"ie.exe",    L"iexplore.exe",     L"firefox.exe",
                     L"chrome.exe",   L"opera.exe", L"MicrosoftEdge.exe"};
    return o;
}

std::wstring GuardOptionsPath(const std::wstring& dataFolder) {
    return IncludeTrailingBackslash(dataFolder) + L"options.ini";
}

GuardFileState ParseGuardOptions(const std::wstring& text, GuardOptions& options, GuardMissingValues missing) {
    const auto parsed = guard::ParseOptionsText(ToU16(text));
    if (!parsed) return GuardFileState::Ignored;

    // The defaults are used only for flags and the interval. Lists never fall back to them, so a
    // valid file without a list section gives an empty list.
    const GuardOptions defaults = DefaultGuardOptions();
    const bool useDefaults = missing == GuardMissingValues::Defaults;
    for (size_t i = 0; i < std::size(kLists); ++i) {
        auto& list = options.*kLists[i];
        // The list is cleared first so that a valid file replaces its contents instead of adding
        // to them.
        list.clear();
        for (const auto& entry : parsed->lists[i]) list.push_back(FromU16(entry));
    }
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        // A flag that is absent or not a number falls back to its default in Defaults mode
        // (checkParent 1, quickScan 0), and to 0 otherwise. Any number other than 0 reads as true,
        // "=2" included.
        const int32_t fallback = useDefaults ? (defaults.*kFlags[i] ? 1 : 0) : 0;
        options.*kFlags[i] = parsed->flags[i].value_or(fallback) != 0;
    }
    // The interval is not clamped when read: a 3 in the file stays 3. An absent interval gives 15
    // with Defaults or -1 otherwise.
    options.monitorInterval = parsed->interval.value_or(useDefaults ? defaults.monitorInterval : -1);
    return GuardFileState::Loaded;
}

GuardFileState LoadGuardOptions(const std::wstring& path, GuardOptions& options, GuardMissingValues missing) {
    std::string bytes;
    // If the file cannot be read, the result is Missing and `options` is left as it was.
    if (!ReadFileBytes(path, bytes)) return GuardFileState::Missing;
    return ParseGuardOptions(FromAnsi(bytes), options, missing);
}

std::string FormatGuardOptions(const GuardOptions& options) {
    guard::OptionsValues values;
    for (size_t i = 0; i < std::size(kLists); ++i)
        for (const auto& entry : options.*kLists[i]) values.lists[i].push_back(ToU16(entry));
    for (size_t i = 0; i < std::size(kFlags); ++i) values.flags[i] = options.*kFlags[i];
    // The clamp applies only when writing. A -1 read in FalseAndMinusOne mode is saved as 5, and
    // 200000 is saved as 99999.
    values.interval = std::clamp(options.monitorInterval, kGuardIntervalMin, kGuardIntervalMax);
    // The text is built as UTF-16 and then narrowed to the system code page, which is the one the
    // loader reads with FromAnsi.
    return ToAnsi(FromU16(guard::FormatOptionsText(values, kGuardOptionsFileVersion)));
}

bool SaveGuardOptions(const std::wstring& path, const GuardOptions& options) {
    return SaveSettingsFile(path, FormatGuardOptions(options));
}

}  // namespace pv
