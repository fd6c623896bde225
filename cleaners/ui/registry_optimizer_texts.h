// What the Registry Optimizer page says: the status line for a selected result or for the list,
// the filter rule, the report's lines, the counts. Pure decisions over the engine's results, so
// the page only shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cleaners/registry_optimizer.h"

namespace pv {

// The key a result's fix touches as the status line shows it: root name, backslash, key; a key
// below HKEY_USERS\<console user's SID> is shown under HKEY_CURRENT_USER. Every backslash becomes
// " \ " and every "-" becomes " - " so that the label can wrap the text.
std::wstring RC_StatusKeyText(HKEY root, const std::wstring& key, const std::wstring& consoleSid);
// A value name for the status line: "(default)" for the default value, spaced as above.
std::wstring RC_StatusValueText(const std::wstring& value);
// The status line (HTML) for one selected result.
std::wstring RC_SelectionStatus(const TTreeData_RegCleaner& d, const std::wstring& consoleSid);

// The status line without a selection.
struct TRCListState {
    bool searched = false;       // a search has completed on this page
    size_t results = 0, checked = 0;
    bool deleteVisible = true, selectAllVisible = true;
};
std::wstring RC_ListStatus(const TRCListState& s);
// After a deletion of n checked results of which d were fixed.
std::wstring RC_DeletionStatus(int64_t deleted, int64_t checked);

// Whether a result stays visible under the filter: category filterIndex (0: all) and the search
// text (already upper case; empty: no text filter) found in FullPath, DisplayName or Key.
bool RC_FilterShows(const TTreeData_RegCleaner& d, int filterIndex, const std::wstring& upperText);

// One line of the report for the number-th result (1-based), without its line end.
std::wstring RC_ReportLine(size_t number, const TTreeData_RegCleaner& d);
// The whole report: "Report created: " and the date, "Entries found: " and the count, an empty
// line, then one line per result; CR LF after every line.
std::wstring RC_ReportText(const std::wstring& createdAt, const std::vector<const TTreeData_RegCleaner*>& results);

// A filter box entry or navigation caption: "caption (count)".
std::wstring RC_CountedCaption(const std::wstring& caption, int count);

}  // namespace pv
