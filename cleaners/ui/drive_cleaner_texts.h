// What the Drive Cleaner page says and shows: the status line, the list filter, the size column,
// the exception lists' files. Pure decisions over the engine's results, so the page only shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cleaners/drive_cleaner.h"

namespace pv {

// The status line once a search has completed.
struct TDCListState {
    size_t results = 0, checked = 0;
    uint64_t checkedBytes = 0;
    int64_t recycleObjects = 0, recycleBytes = 0;
    bool deleteVisible = true, selectAllVisible = true;
};
std::wstring DC_ListStatus(const TDCListState& s);
// After a deletion of n chosen files of which r are left.
std::wstring DC_DeletionStatus(int64_t n, int64_t left);

// Whether a result stays visible: of the shown group (0: all) and, with a search text (upper
// case; empty: none), holding it in its full path.
bool DC_FilterShows(const TDCResult& r, int32_t group, const std::wstring& upperText);

// The size column: small sizes as the bare number, larger ones in KB or MB as the size texts.
std::wstring DC_SizeColumnText(uint64_t bytes);

// The exception lists kept in the program folder: "\data\DC-Files2.txt" and "\data\DC-Folders2.txt",
// one entry a line in the system code page.
std::wstring DC_ExceptionFilesFile();
std::wstring DC_ExceptionFoldersFile();
bool DC_LoadExceptions(const std::wstring& file, std::vector<std::wstring>& list);
bool DC_SaveExceptions(const std::wstring& file, const std::vector<std::wstring>& list);

}  // namespace pv
