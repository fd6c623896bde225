/*
 * Turns the Drive Cleaner's state into status texts, filter decisions and size texts without
 * touching any window. It also reads and writes the two exception lists as system-code-page text
 * files with one entry a line.
 */
#include "cleaners/ui/drive_cleaner_texts.h"

#include "foundation/environment.h"
#include "foundation/message_table.h"
#include "foundation/settings_files.h"
#include "foundation/settings_files_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ui/controls.h"

namespace pv {

std::wstring DC_ListStatus(const TDCListState& s) {
    // Recycle bin objects count as both found and checked, so 5 results, 2 of them checked, plus 3
    // bin objects read as 8 found and 5 checked.
    const int64_t found = static_cast<int64_t>(s.results) + s.recycleObjects;
    if (found == 0) return Msg(MessageId::MESSAGEHTML_DC_STATUS_NOTHINGFOUND);
    const std::vector<std::wstring> args = {
        std::to_wstring(found), std::to_wstring(static_cast<int64_t>(s.checked) + s.recycleObjects),
        ui::SizeToText(static_cast<int64_t>(s.checkedBytes) + s.recycleBytes)};
    // With both Delete and Select all hidden, the deleted text is used; the extra sentence is
    // added only when Delete is visible.
    if (!s.selectAllVisible && !s.deleteVisible) return MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETED_ZEP, args);
    std::wstring text = MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_FOUND_HX15, args);
    if (s.deleteVisible) text += L" " + MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_FOUND_ADDER, args);
    return text;
}

std::wstring DC_DeletionStatus(int64_t n, int64_t left) {
    if (left == 0) return MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETED, {std::to_wstring(n)});
    // With n 10 and left 2, the error text gets 8 and 2.
    return MsgFormat(MessageId::MESSAGEHTML_DC_STATUS_DELETEDERRORS, {std::to_wstring(n - left), std::to_wstring(left)});
}

bool DC_FilterShows(const TDCResult& r, int32_t group, const std::wstring& upperText) {
    if (group != 0 && r.TypeID != group) return false;
    // Matching ignores case because both the path and the text are upper case.
    if (upperText.empty()) return true;
    return Upper(r.FullPath).find(upperText) != std::wstring::npos;
}

std::wstring DC_SizeColumnText(uint64_t bytes) {
    // Below 10240 bytes the bare number is shown: 9000 shows "9000", while 10240 goes through
    // SizeToText.
    if (bytes < 10240) return std::to_wstring(bytes);
    return ui::SizeToText(static_cast<int64_t>(bytes));
}

std::wstring DC_ExceptionFilesFile() { return ProgramFolder + L"\\data\\DC-Files2.txt"; }
std::wstring DC_ExceptionFoldersFile() { return ProgramFolder + L"\\data\\DC-Folders2.txt"; }

bool DC_LoadExceptions(const std::wstring& file, std::vector<std::wstring>& list) {
    // The list is cleared first, so an unreadable file leaves it empty and the call returns false.
    list.clear();
    std::string bytes;
    if (!ReadFileBytes(file, bytes)) return false;
    for (const auto& entry : settings::ListFileEntries(ToU16(FromAnsi(bytes)))) AddListEntry(list, FromU16(entry));
    return true;
}

bool DC_SaveExceptions(const std::wstring& file, const std::vector<std::wstring>& list) {
    const size_t slash = file.find_last_of(L'\\');
    // The file's folder is created first, and the save fails if it cannot be.
    if (slash != std::wstring::npos && !ForceSettingsFolder(file.substr(0, slash))) return false;
    std::wstring text;
    for (const auto& e : list) {
        if (e.find_first_of(L"\r\n") != std::wstring::npos) continue;  // an entry never spans lines
        text += e + L"\r\n";
    }
    return SaveSettingsFile(file, ToAnsi(text));
}

}  // namespace pv
