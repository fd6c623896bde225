// How often each tool was started, and the texts built from the counters: the tools page's
// hover text and the Statistics dialog's text.
#pragma once
#include <string>

namespace pv {

// Adds 1 to <id>_Count and TotalStartCount and stamps <id>_Last with the current date and time.
void CountModuleStart(const std::wstring& id);
// The usage line of a tool on the tools page.
std::wstring ToolsPageUsageLine(const std::wstring& id);
// The hover text of a tools-page tile (headerColorHtml like "#f0ac2b").
std::wstring ToolsPageHoverHtml(const std::wstring& id, const std::wstring& headerColorHtml);
// The Statistics dialog's text from the product's counters.
std::wstring StatisticsHtml();

}  // namespace pv
