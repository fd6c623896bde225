#include "monitoring/undo_journal_parse.h"

#include <algorithm>
#include <cstring>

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

namespace {

// One record as a span of whole lines of its journal's text. Its text is those lines, each closed
// with CR LF, and then one more CR LF unless it already ends with its empty line (always, for
// text that is no journal). `clean`: the span has that form already (every line closed with
// CR LF), so it can be copied as it is.
struct Span {
    uint64_t seq = 0;
    size_t from = 0, to = 0;  // [from, to) of the text after the byte-order mark
    bool clean = true;
    bool foreign = false;  // the whole text of a file that is no journal
};

class LineReader {
public:
    explicit LineReader(std::u16string_view text) : text_(text) {}
    // The next line and where it and its end lie; false at the end of the text.
    bool Next(std::u16string_view& line, size_t& start, size_t& after, bool& crlf) {
        if (at_ >= text_.size()) return false;
        start = at_;
        size_t end = text::FindLineBreak(text_, at_);
        line = text_.substr(at_, end - at_);
        crlf = end + 1 < text_.size() && text_[end] == u'\r' && text_[end + 1] == u'\n';
        if (crlf) ++end;
        at_ = end + 1;
        after = std::min(at_, text_.size());
        return true;
    }
    void Rewind() { at_ = 0; }

private:
    std::u16string_view text_;
    size_t at_ = 0;
};

// The records of a journal's text (without its byte-order mark) as spans.
std::vector<Span> ScanJournal(std::u16string_view text) {
    std::vector<Span> out;
    if (text.empty()) return out;
    LineReader reader(text);
    std::u16string_view line;
    size_t start = 0, after = 0;
    bool crlf = false;
    reader.Next(line, start, after, crlf);
    if (text::Trim(line) != kHeader) {
        // Not a journal: its whole text as one record, so nothing of it is lost.
        Span whole{0, 0, 0, true, true};
        reader.Rewind();
        while (reader.Next(line, start, after, crlf)) {
            whole.to = after;
            whole.clean = whole.clean && crlf;
        }
        out.push_back(whole);
        return out;
    }
    Span current;
    bool open = false;
    while (reader.Next(line, start, after, crlf)) {
        uint64_t seq = 0;
        if (ParseSeqLine(line, seq)) {
            if (open) out.push_back(current);
            current = Span{seq, after, after, true, false};
            open = true;
            continue;
        }
        if (!open) {
            if (line.empty()) continue;
            current = Span{0, start, start, true, false};
            open = true;
        }
        current.to = after;
        current.clean = current.clean && crlf;
    }
    if (open) out.push_back(current);
    return out;
}

bool EndsWithEmptyLine(std::u16string_view s) { return s.size() >= 4 && s.substr(s.size() - 4) == u"\r\n\r\n"; }

// Appends a record's text to out.
void AppendRecord(std::u16string_view text, const Span& s, std::u16string& out) {
    const std::u16string_view span = text.substr(s.from, s.to - s.from);
    const size_t begin = out.size();
    if (s.clean) {
        out += span;
    } else {
        LineReader reader(span);
        std::u16string_view line;
        size_t start = 0, after = 0;
        bool crlf = false;
        while (reader.Next(line, start, after, crlf)) {
            out += line;
            out += u"\r\n";
        }
    }
    if (s.foreign || !EndsWithEmptyLine(std::u16string_view(out).substr(begin))) out += u"\r\n";
}

std::u16string_view WithoutMark(std::u16string_view text) {
    if (!text.empty() && text[0] == 0xFEFF) text.remove_prefix(1);
    return text;
}

}  // namespace

std::vector<Record> ParseJournal(std::u16string_view text) {
    text = WithoutMark(text);
    std::vector<Record> out;
    for (const Span& s : ScanJournal(text)) {
        Record r;
        r.seq = s.seq;
        AppendRecord(text, s, r.text);
        out.push_back(std::move(r));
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

std::vector<JoinedRecord> JoinedRecords(const std::vector<std::u16string_view>& texts) {
    struct Ref {
        uint64_t seq;
        uint32_t journal;
        uint32_t index;
    };
    std::vector<std::u16string_view> bare;
    std::vector<std::vector<Span>> spans;
    std::vector<Ref> all;
    for (const auto& t : texts) {
        bare.push_back(WithoutMark(t));
        spans.push_back(ScanJournal(bare.back()));
        for (size_t i = 0; i < spans.back().size(); ++i)
            all.push_back(Ref{spans.back()[i].seq, static_cast<uint32_t>(spans.size() - 1), static_cast<uint32_t>(i)});
    }
    // Newest first; records of equal sequence keep their order. One journal written in order is
    // reversed at once.
    const auto strictlyOlder = [](const Ref& a, const Ref& b) { return a.seq < b.seq; };
    if (std::adjacent_find(all.begin(), all.end(), [&](const Ref& a, const Ref& b) { return !strictlyOlder(a, b); }) ==
        all.end())
        std::reverse(all.begin(), all.end());
    else
        std::stable_sort(all.begin(), all.end(), [](const Ref& a, const Ref& b) { return a.seq > b.seq; });
    std::vector<JoinedRecord> out;
    out.reserve(all.size());
    for (const Ref& r : all) {
        const Span& s = spans[r.journal][r.index];
        out.push_back(JoinedRecord{bare[r.journal].substr(s.from, s.to - s.from), s.clean, s.foreign});
    }
    return out;
}

std::u16string JoinedText(const std::vector<JoinedRecord>& records) {
    std::u16string out = FileStart();
    size_t size = out.size() + 16;
    for (const auto& r : records) size += r.text.size() + 2;
    out.reserve(size);
    for (const auto& r : records) AppendRecord(r.text, Span{0, 0, r.text.size(), r.clean, r.foreign}, out);
    return out;
}

std::u16string JoinJournalTexts(const std::vector<std::u16string_view>& texts) { return JoinedText(JoinedRecords(texts)); }

}  // namespace pv::journal
