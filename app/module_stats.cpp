/*
 * Keeps per-tool start counters under the product's Stats_ModuleStarts key in HKEY_LOCAL_MACHINE
 * and turns them, and the product's statistics counters, into display text. CountModuleStart is
 * the only writer in this file. ToolsPageUsageLine reads the same <id>_Count and <id>_Last values
 * back. ToolsPageHoverHtml wraps that line in a tile's HTML, and StatisticsHtml fills the
 * Statistics template from the StatsKey counters.
 */
#include "app/module_stats.h"

#include <windows.h>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "ui/controls.h"

namespace pv {

namespace {
const std::wstring kModuleStartsKey = ProductKey + L"\\Stats_ModuleStarts";

// Date and time as the system writes them in short-date and long-time form.
std::wstring NowText() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    // Both buffers hold 128 characters, the size passed to the two format calls; the result is the
    // short date, one space, then the time.
    wchar_t date[128] = {}, time[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 128);
    return std::wstring(date) + L" " + time;
}

// Replaces the first occurrence of a placeholder, ignoring case.
std::wstring ReplaceFirstI(const std::wstring& text, const std::wstring& what, const std::wstring& with) {
    // Only the first match is replaced, so a template holding %1 twice keeps the second one; with
    // no match the text comes back unchanged.
    const size_t at = FindI(text, what);
    if (at == std::wstring::npos) return text;
    return text.substr(0, at) + with + text.substr(at + what.size());
}
}  // namespace

void CountModuleStart(const std::wstring& id) {
    const std::wstring countName = id + L"_Count";
    // Each counter is read, raised by one and written back, so one start of "FW" raises both
    // FW_Count and TotalStartCount by one.
    RegWriteInteger(HKEY_LOCAL_MACHINE, kModuleStartsKey, countName,
                    RegReadInteger(HKEY_LOCAL_MACHINE, kModuleStartsKey, countName) + 1);
    RegWriteInteger(HKEY_LOCAL_MACHINE, kModuleStartsKey, L"TotalStartCount",
                    RegReadInteger(HKEY_LOCAL_MACHINE, kModuleStartsKey, L"TotalStartCount") + 1);
    // The stamp is stored as locale-formatted text, exactly as it will be shown, not as a parsed
    // date.
    RegWriteString(HKEY_LOCAL_MACHINE, kModuleStartsKey, id + L"_Last", NowText());
}

std::wstring ToolsPageUsageLine(const std::wstring& id) {
    const int32_t count = RegReadInteger(HKEY_LOCAL_MACHINE, kModuleStartsKey, id + L"_Count");
    // A count of zero or less means the tool never ran, and the "never" text replaces the whole
    // usage line.
    if (count <= 0) return Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_NEVER);
    const std::wstring last = RegReadString(HKEY_LOCAL_MACHINE, kModuleStartsKey, id + L"_Last");
    // A count without a stored time also falls back to the "never" text, so %2 is never filled
    // with an empty value.
    if (last.empty()) return Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_NEVER);
    std::wstring line = ReplaceFirstI(Msg(MessageId::MESSAGEHTML_TOOLSPAGE_ADDER_USAGE), L"%1", std::to_wstring(count));
    // With a count of 3, %1 becomes "3" first; then %2 takes the time, HTML-escaped because the
    // line is shown as HTML.
    return ReplaceFirstI(line, L"%2", HtmlEscape(last));
}

std::wstring ToolsPageHoverHtml(const std::wstring& id, const std::wstring& headerColorHtml) {
    return L"<fontsize=\"20\"><FONT color=\"" + headerColorHtml + L"\">" + ui::ModuleDisplayName(id) +
           L"<fontsize=\"12\"><Font color=\"#000000\"><br><br>" + ui::ModuleDescription(id) + L"<br><br>" +
           ToolsPageUsageLine(id);
}

std::wstring StatisticsHtml() {
    HKEY user = HKEY_CURRENT_USER;
    std::wstring userKey = StatsKey;
    // MapCurrentUserRoot may swap the root and key used for the per-user read; the protocol figure
    // is the machine-wide count plus the per-user count.
    MapCurrentUserRoot(user, userKey);
    const int64_t protocols = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"ProtocolsCreated") +
                              RegReadInt64(user, userKey, L"ProtocolsCreated");
    const int64_t uninstalls = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalUninstalls");
    const int64_t objects = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalDeletedObjectsDuringUninstalls");
    const int64_t bytes = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, L"TotalDeletedObjectsDuringUninstalls_Bytes");
    const std::wstring none = Msg(MessageId::MESSAGEHTML_STATISTIK_NONEYET);
    // A zero counter shows the "none yet" text instead of 0; bytes use their own "none yet" text,
    // or SizeToText otherwise.
    auto count = [&](int64_t n) { return n == 0 ? none : std::to_wstring(n); };
    return FillPlaceholders(Msg(MessageId::MESSAGEHTML_STATISTIK),
                            {{L"%1", count(protocols)},
                             {L"%2", count(uninstalls)},
                             {L"%3", count(objects)},
                             {L"%4", bytes == 0 ? Msg(MessageId::MESSAGEHTML_STATISTIK_NONEYET_SIZE) : ui::SizeToText(bytes)}},
                            false);
}

}  // namespace pv
