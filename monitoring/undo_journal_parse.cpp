#include "monitoring/undo_journal_parse.h"

#include <algorithm>

#include "foundation/text_parse.h"

namespace pv::journal {
namespace {

std::u16string Number(uint64_t n) {
    std::u16string s;
    for (char c : std::to_string(n)) s.push_back(static_cast<char16_t>(c));
    return s;
}

std::u16string SeqLine(uint64_t seq) { return u";#" + Number(seq) + u"\r\n"; }

// ";#" followed by 1 to 19 digits and nothing else.
bool ParseSeqLine(std::u16string_view line, uint64_t& seq) {
    if (line.size() < 3 || line.size() > 21 || line[0] != u';' || line[1] != u'#') return false;
    uint64_t v = 0;
    for (char16_t c : line.substr(2)) {
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
    }
    seq = v;
    return true;
}

}  // namespace

std::u16string FileStart() { return std::u16string(kHeader) + u"\r\n\r\n"; }

std::u16string ValueRecord(uint64_t seq, std::u16string_view root, std::u16string_view key, std::u16string_view valueLine) {
    std::u16string s = SeqLine(seq);
    s += u"[";
    s += root;
    s += u"\\";
    s += key;
    s += u"]\r\n";
    s += valueLine;
    s += u"\r\n\r\n";
    return s;
}

std::u16string KeyRecord(uint64_t seq, std::u16string_view root, std::u16string_view key) {
    std::u16string s = SeqLine(seq);
    s += u"[-";
    s += root;
    s += u"\\";
    s += key;
    s += u"]\r\n\r\n";
    return s;
}

std::vector<Record> ParseJournal(std::u16string_view text) {
    std::vector<Record> out;
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    if (text.empty()) return out;
    // Walks the lines as views; a record's text is copied once.
    size_t at = 0;
    auto nextLine = [&](std::u16string_view& line) {
        if (at >= text.size()) return false;
        size_t end = at;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
        line = text.substr(at, end - at);
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
        at = end + 1;
        return true;
    };
    std::u16string_view line;
    nextLine(line);
    if (text::Trim(line) != kHeader) {
        // Not a journal: its whole text as one record, so nothing of it is lost.
        Record whole;
        at = 0;
        while (nextLine(line)) {
            whole.text += line;
            whole.text += u"\r\n";
        }
        whole.text += u"\r\n";
        out.push_back(std::move(whole));
        return out;
    }
    Record current;
    bool open = false;
    while (nextLine(line)) {
        uint64_t seq = 0;
        if (ParseSeqLine(line, seq)) {
            if (open) out.push_back(std::move(current));
            current = Record{seq, {}};
            open = true;
            continue;
        }
        if (!open) {
            if (line.empty()) continue;
            current = Record{};
            open = true;
        }
        current.text += line;
        current.text += u"\r\n";
    }
    if (open) out.push_back(std::move(current));
    // A record's text always ends with its empty line, so records can follow one another.
    for (auto& r : out) {
        if (r.text.size() < 4 || r.text.compare(r.text.size() - 4, 4, u"\r\n\r\n") != 0) r.text += u"\r\n";
    }
    return out;
}

std::u16string JoinJournals(const std::vector<std::vector<Record>>& journals) {
    std::vector<const Record*> all;
    for (const auto& j : journals)
        for (const auto& r : j) all.push_back(&r);
    std::stable_sort(all.begin(), all.end(), [](const Record* a, const Record* b) { return a->seq > b->seq; });
    std::u16string out = FileStart();
    for (const Record* r : all) out += r->text;
    return out;
}

}  // namespace pv::journal
