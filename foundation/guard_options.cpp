#include "foundation/guard_options.h"

#include <algorithm>
#include <optional>

#include "foundation/settings_files.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

struct ListSection {
    const wchar_t* name;
    std::vector<std::wstring> GuardOptions::*list;
};
// Written in this order.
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

bool IsHeader(const std::wstring& trimmedLine, const wchar_t* section) {
    return trimmedLine.size() >= 2 && trimmedLine.front() == L'[' && trimmedLine.back() == L']' &&
           EqualsI(std::wstring_view(trimmedLine).substr(1, trimmedLine.size() - 2), section);
}

// The value of section/key as the profile interface reads it: the first section of that name,
// the first key of that name (both without regard to case), blanks and one pair of enclosing
// quotes removed.
std::optional<std::wstring> ProfileValue(const std::vector<std::wstring>& lines, const wchar_t* section,
                                         const wchar_t* key) {
    size_t i = 0;
    while (i < lines.size() && !IsHeader(Trim(lines[i]), section)) ++i;
    if (i == lines.size()) return std::nullopt;
    for (++i; i < lines.size(); ++i) {
        const std::wstring line = Trim(lines[i]);
        if (StartsWith(line, L"[")) break;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring::npos || !EqualsI(Trim(std::wstring_view(line).substr(0, eq)), key)) continue;
        std::wstring value = Trim(std::wstring_view(line).substr(eq + 1));
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

int32_t ProfileInteger(const std::vector<std::wstring>& lines, const wchar_t* section, const wchar_t* key,
                       int32_t fallback) {
    const auto text = ProfileValue(lines, section, key);
    if (!text) return fallback;
    return ParseInt32(*text).value_or(fallback);
}

std::vector<std::wstring> ListOf(const std::vector<std::wstring>& lines, const wchar_t* section) {
    std::vector<std::wstring> list;
    size_t i = 0;
    while (i < lines.size() && !IsHeader(Trim(lines[i]), section)) ++i;
    if (i == lines.size()) return list;
    for (++i; i < lines.size(); ++i) {
        std::wstring entry = Trim(lines[i]);
        if (entry.empty() || StartsWith(lines[i], L"[")) break;
        list.push_back(std::move(entry));
    }
    return list;
}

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
    if (text.find(L"[ParentNames]") == std::wstring::npos) return GuardFileState::Ignored;
    const std::vector<std::wstring> lines = SplitLines(text);
    if (ProfileInteger(lines, L"Info", L"OptionsFileVersion", 0) <= 100) return GuardFileState::Ignored;

    const GuardOptions defaults = DefaultGuardOptions();
    const bool useDefaults = missing == GuardMissingValues::Defaults;
    for (const auto& l : kLists) options.*l.list = ListOf(lines, l.name);
    for (const auto& f : kFlags) {
        const int32_t fallback = useDefaults ? (defaults.*f.flag ? 1 : 0) : 0;
        options.*f.flag = ProfileInteger(lines, L"Options", f.name, fallback) != 0;
    }
    options.monitorInterval =
        ProfileInteger(lines, L"Options", kIntervalKey, useDefaults ? defaults.monitorInterval : -1);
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
