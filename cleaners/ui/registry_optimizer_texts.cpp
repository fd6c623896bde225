/*
 * Text helpers for the Registry Optimizer page, pure functions of their arguments and the message
 * table. They build the status lines for a selected result, for the list and after a deletion,
 * decide whether the filter shows a result, format the report, and add counts to captions.
 */
#include "cleaners/ui/registry_optimizer_texts.h"

#include <cwchar>

#include "foundation/message_table.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
std::wstring Spaced(const std::wstring& text) { return ReplaceAll(ReplaceAll(text, L"\\", L" \\ "), L"-", L" - "); }
}  // namespace

std::wstring RC_StatusKeyText(HKEY root, const std::wstring& key, const std::wstring& consoleSid) {
    std::wstring shown = RootKeyName(root) + L"\\" + key;
    // A key under HKEY_USERS whose path starts with the console SID and a backslash is shown under
    // HKEY_CURRENT_USER; the SID's own key or a longer SID does not match, and the match ignores
    // case.
    if (root == HKEY_USERS && !consoleSid.empty() && StartsWithI(key, consoleSid + L"\\"))
        shown = RootKeyName(HKEY_CURRENT_USER) + L"\\" + key.substr(consoleSid.size() + 1);
    return Spaced(shown);
}

// An empty value name stands for the key's default value.
std::wstring RC_StatusValueText(const std::wstring& value) { return Spaced(value.empty() ? L"(default)" : value); }

std::wstring RC_SelectionStatus(const TTreeData_RegCleaner& d, const std::wstring& consoleSid) {
    const std::wstring key = RC_StatusKeyText(d.Delete_Root, d.Delete_Key, consoleSid);
    if (d.DeleteKey) return MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_ACTION_SELECTED_DELETE_KEY_HX15, {key});
    return MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_ACTION_SELECTED_DELETE_VALUE_HX15,
                     {RC_StatusValueText(d.Delete_Value), key});
}

std::wstring RC_ListStatus(const TRCListState& s) {
    // In order: no search yet, no results, then counts; args are total results and checked
    // results.
    if (!s.searched) return Msg(MessageId::MESSAGEHTML_RC_STATUS_CLICKSEARCH);
    if (s.results == 0) return Msg(MessageId::MESSAGEHTML_RC_STATUS_NOTHINGFOUND);
    const std::vector<std::wstring> args{std::to_wstring(s.results), std::to_wstring(s.checked)};
    // With both Select All and Delete hidden the list reads as already deleted.
    if (!s.selectAllVisible && !s.deleteVisible) return MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETED_ZEP, args);
    std::wstring text = MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_FOUND_HX15, args);
    if (s.deleteVisible) text += L" " + MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_FOUND_ADDER, args);
    return text;
}

std::wstring RC_DeletionStatus(int64_t deleted, int64_t checked) {
    // All deleted gives the plain message; otherwise deleted and failed: 8 of 10 gives "8" and
    // "2".
    if (deleted == checked) return MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETED, {std::to_wstring(deleted)});
    return MsgFormat(MessageId::MESSAGEHTML_RC_STATUS_DELETEDERRORS,
                     {std::to_wstring(deleted), std::to_wstring(checked - deleted)});
}

bool RC_FilterShows(const TTreeData_RegCleaner& d, int filterIndex, const std::wstring& upperText) {
    // Index 0 shows every category; the text must already be upper-case.
    if (filterIndex != 0 && d.ComboBoxIndex != filterIndex) return false;
    if (upperText.empty()) return true;
    for (const std::wstring* field : {&d.FullPath, &d.DisplayName, &d.Key})
        if (field->size() >= upperText.size() && Upper(*field).find(upperText) != std::wstring::npos) return true;
    return false;
}

std::wstring RC_ReportLine(size_t number, const TTreeData_RegCleaner& d) {
    wchar_t num[16];
    // Numbers are padded to four digits: 7 gives "#0007"; numbers above 9999 simply grow wider.
    std::swprintf(num, 16, L"%04zu", number);
    std::wstring text1, text2;
    Get_ItemDescription_and_Icon(d, text1, text2);
    std::wstring line = L"#" + std::wstring(num) + L" " + text1 + L" " + text2;
    const std::wstring group = std::to_wstring(d.GroupIndex);
    // A result that deletes neither a key nor a value gets no action suffix.
    if (d.DeleteKey)
        line += L" <Typ=" + group + L" Delete key " + RootKeyName(d.Delete_Root) + L"\\" + d.Delete_Key + L">";
    else if (d.DeleteValue)
        line += L" <Typ=" + group + L" Delete value \"" + d.Delete_Value + L"\" in " + RootKeyName(d.Delete_Root) +
                L"\\" + d.Delete_Key + L">";
    return line;
}

std::wstring RC_ReportText(const std::wstring& createdAt, const std::vector<const TTreeData_RegCleaner*>& results) {
    std::wstring text = L"Report created: " + createdAt + L"\r\nEntries found: " + std::to_wstring(results.size()) +
                        L"\r\n\r\n";
    // Results are numbered from 1, one line each, with CRLF line ends.
    for (size_t i = 0; i < results.size(); ++i) text += RC_ReportLine(i + 1, *results[i]) + L"\r\n";
    return text;
}

std::wstring RC_CountedCaption(const std::wstring& caption, int count) {
    // "Name" with 3 gives "Name (3)".
    return caption + L" (" + std::to_wstring(count) + L")";
}

}  // namespace pv
