/*
 * Keeps each message's text in one process-wide table, built from the same X-macro list as
 * MessageId, so an id indexes the keys and the German defaults alike. The texts start as those
 * defaults. FetchMessages overwrites them with the current language's texts, and ResetMessages
 * restores the defaults. MsgFormat names its arguments "%1", "%2", ... and passes them to
 * FillPlaceholders, which escapes them when the key marks the message as HTML.
 */
#include "foundation/message_table.h"

#include <algorithm>

#include "foundation/translation_catalog.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
struct MessageDef {
    const wchar_t* key;
    const wchar_t* german;
};

// Each key is the enumerator's own name as a wide literal, so the catalogue is searched under the
// name the code uses.
const MessageDef kMessages[] = {
#define PV_MESSAGE(key, text) {L## #key, text},
#include "foundation/message_table_texts.inc"
#undef PV_MESSAGE
};
// Because each id has exactly one entry, the index casts in the accessors below stay in range.
static_assert(sizeof kMessages / sizeof kMessages[0] == static_cast<size_t>(MessageId::Count_));

struct MessageState {
    std::vector<std::wstring> texts;
    bool fetched = false;
    MessageState() { Reset(); }
    void Reset() {
        texts.clear();
        for (const auto& m : kMessages) texts.emplace_back(m.german);
        fetched = false;
    }
};

MessageState& State() {
    static MessageState s;
    return s;
}
}  // namespace

// The reference points into the vector that Reset clears and refills, so it must not be held
// across ResetMessages.
const std::wstring& Msg(MessageId id) { return State().texts[static_cast<size_t>(id)]; }
const wchar_t* MessageKey(MessageId id) { return kMessages[static_cast<size_t>(id)].key; }
const wchar_t* MessageGermanDefault(MessageId id) { return kMessages[static_cast<size_t>(id)].german; }
bool IsHtmlMessage(MessageId id) { return std::wstring(MessageKey(id)).find(L"MESSAGEHTML_") != std::wstring::npos; }

void FetchMessages() {
    MessageState& s = State();
    if (s.fetched) return;
    TLang* lang = CurrentLang();
    if (!lang) return;
    // Set only once a language exists, so a call made before any catalogue is current leaves the
    // table fetchable later.
    s.fetched = true;
    for (int i = 0; i < kMessageCount; ++i) {
        std::wstring value;
        if (lang->Get_StringW(L"MESSAGES", kMessages[i].key, value)) s.texts[static_cast<size_t>(i)] = value;
    }
}

void ResetMessages() { State().Reset(); }

std::wstring HtmlEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'&': out += L"&amp;"; break;
            case L'<': out += L"&lt;"; break;
            case L'>': out += L"&gt;"; break;
            case L'"': out += L"&quot;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::wstring FillPlaceholders(const std::wstring& text, const std::vector<std::pair<std::wstring, std::wstring>>& values,
                              bool html) {
    // Longest names first, so "%10"-like or "%DisplayName2" never lose to a shorter prefix.
    std::vector<std::pair<std::wstring, const std::wstring*>> names;
    // Names and text are matched in their Upper forms, while values keep their own spelling. Since
    // i indexes both text and upper, this relies on Upper keeping the length.
    for (const auto& [name, value] : values) names.emplace_back(Upper(name), &value);
    // Names "%1" and "%10" sort as "%10", "%1", so "%10" in the text takes the tenth value rather
    // than the first one followed by "0".
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    const std::wstring upper = Upper(text);
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == L'%') {
            for (const auto& [name, value] : names) {
                if (upper.compare(i, name.size(), name) == 0) {
                    out += html ? HtmlEscape(*value) : *value;
                    i += name.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
    return out;
}

std::wstring MsgFormat(MessageId id, const std::vector<std::wstring>& args) {
    std::vector<std::pair<std::wstring, std::wstring>> values;
    // Argument 0 becomes "%1", so args {"a","b"} fill "%1" with "a" and "%2" with "b".
    for (size_t i = 0; i < args.size(); ++i) values.emplace_back(L"%" + std::to_wstring(i + 1), args[i]);
    return FillPlaceholders(Msg(id), values, IsHtmlMessage(id));
}

}  // namespace pv
