// The message table: every text the suite shows outside its windows' own captions, with a
// built-in German default that a loaded catalogue replaces once per process.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pv {

enum class MessageId : int {
#define PV_MESSAGE(key, text) key,
#include "foundation/message_table_texts.inc"
#undef PV_MESSAGE
    Count_
};

constexpr int kMessageCount = static_cast<int>(MessageId::Count_);

// The current text of a message (the catalogue's, or the built-in German one).
const std::wstring& Msg(MessageId id);
const wchar_t* MessageKey(MessageId id);
const wchar_t* MessageGermanDefault(MessageId id);
bool IsHtmlMessage(MessageId id);

// Takes the catalogue's texts for all messages; runs once per process. A key the catalogue
// leaves empty keeps its built-in text.
void FetchMessages();
void ResetMessages();  // tests: back to the built-in texts, and fetchable again

// Replaces the placeholders ("%1".."%7", "%DisplayName", "%Filename", "%col%", ...) in one pass,
// so a substituted value is never scanned again. With html, values are escaped for the HTML label.
std::wstring FillPlaceholders(const std::wstring& text, const std::vector<std::pair<std::wstring, std::wstring>>& values,
                              bool html);
std::wstring HtmlEscape(const std::wstring& text);
// Msg(id) with "%1", "%2", ... filled from args, escaped when the message is HTML.
std::wstring MsgFormat(MessageId id, const std::vector<std::wstring>& args);

}  // namespace pv
