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

struct ListSection {
    const wchar_t* name;
    std::vector<std::wstring> GuardOptions::*list;
};
// Written in this order, the order of guard::kListSections and guard::kFlagKeys.
const ListSection kLists[] = {
    {L"RemoveThisFileNamesFromLogFiles", &GuardOptions::removeFromLogs},
    {L"IgnoreThisSetupFileNames", &GuardOptions::ignoreSetupNames},
    {L"SetupFileNames", &GuardOptions::setupNames},
    {L"Ressources", &GuardOptions::resourceWords},
    {L"ParentNames", &GuardOptions::parentNames},
};

struct FlagKey {
    const wchar_t* name;
    bool GuardOptions::*flag;
};
const FlagKey kFlags[] = {
    {L"Flag_Guard_CheckParent", &GuardOptions::checkParent},
    {L"Flag_Guard_Ressources_Description", &GuardOptions::resourceDescription},
    {L"Flag_Guard_Ressources_ProductName", &GuardOptions::resourceProductName},
    {L"Flag_Guard_Ressources_Comments", &GuardOptions::resourceComments},
    {L"Flag_Guard_MonitorUninstalls", &GuardOptions::monitorUninstalls},
    {L"Flag_Guard_MonitorUninstalls_QuickScan", &GuardOptions::monitorUninstallsQuickScan},
};
const wchar_t kIntervalKey[] = L"MonitorUninstalls_Interval";

bool Writable(const std::wstring& entry) {
    return !entry.empty() && entry.front() != L'[' && entry.find_first_of(L"\r\n") == std::wstring::npos;
}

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

    const GuardOptions defaults = DefaultGuardOptions();
    const bool useDefaults = missing == GuardMissingValues::Defaults;
    for (size_t i = 0; i < std::size(kLists); ++i) {
        auto& list = options.*kLists[i].list;
        list.clear();
        for (const auto& entry : parsed->lists[i]) list.push_back(FromU16(entry));
    }
    for (size_t i = 0; i < std::size(kFlags); ++i) {
        const int32_t fallback = useDefaults ? (defaults.*kFlags[i].flag ? 1 : 0) : 0;
        options.*kFlags[i].flag = parsed->flags[i].value_or(fallback) != 0;
    }
    options.monitorInterval = parsed->interval.value_or(useDefaults ? defaults.monitorInterval : -1);
    return GuardFileState::Loaded;
}

GuardFileState LoadGuardOptions(const std::wstring& path, GuardOptions& options, GuardMissingValues missing) {
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return GuardFileState::Missing;
    return ParseGuardOptions(FromAnsi(bytes), options, missing);
}

std::string FormatGuardOptions(const GuardOptions& options) {
    std::wstring text = L"[Info]\r\nOptionsFileVersion = " + std::to_wstring(kGuardOptionsFileVersion) + L"\r\n\r\n";
    for (const auto& l : kLists) {
        std::wstring body;
        for (const auto& raw : options.*l.list) {
            const std::wstring entry = Trim(raw);
            if (Writable(entry)) body += entry + L"\r\n";
        }
        if (body.empty()) continue;  // a list without entries is not written
        text += L"[" + std::wstring(l.name) + L"]\r\n" + body + L"\r\n";
    }
    text += L"[Options]\r\n";
    for (const auto& f : kFlags) text += std::wstring(f.name) + (options.*f.flag ? L"=1\r\n" : L"=0\r\n");
    const int32_t interval = std::clamp(options.monitorInterval, kGuardIntervalMin, kGuardIntervalMax);
    text += std::wstring(kIntervalKey) + L"=" + std::to_wstring(interval) + L"\r\n";
    return ToAnsi(text);
}

bool SaveGuardOptions(const std::wstring& path, const GuardOptions& options) {
    return SaveSettingsFile(path, FormatGuardOptions(options));
}

}  // namespace pv
