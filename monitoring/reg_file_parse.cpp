/*
 * Parses the text of a registry export file into its keys and their values, with problems listed
 * by 1-based line number. ParseBytes turns bytes into text, ParseText splits the text into lines,
 * and one Parser walks them once. The first non-blank line must be one of two headers, and it sets
 * the format; after that, lines that cannot be read are reported and skipped. Key lines set a
 * state that the following value lines are checked against, and values attach to the last key
 * stored. Value data is stored as bytes: strings as 16-bit units low byte first with a closing
 * zero, dwords as four little-endian bytes, hex lists as written, except text types in the older
 * format.
 */
#include "monitoring/reg_file_parse.h"

#include <optional>

#include "foundation/text_parse.h"
#include "foundation/translation_parse.h"

namespace pv::regfile {

namespace {

constexpr std::u16string_view kHeader5 = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kHeader4 = u"REGEDIT4";

struct RootEntry {
    std::u16string_view name;
    Root root;
};
// KeyLine compares the text before the first backslash with these names case-insensitively;
// RootName maps a Root back to the spelling here.
constexpr RootEntry kRoots[] = {
    {u"HKEY_LOCAL_MACHINE", Root::LocalMachine}, {u"HKEY_USERS", Root::Users},
    {u"HKEY_CLASSES_ROOT", Root::ClassesRoot},   {u"HKEY_CURRENT_USER", Root::CurrentUser},
    {u"HKEY_CURRENT_CONFIG", Root::CurrentConfig},
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// -1 marks a non-hex character, which HexNumber treats as failure.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Up to `maxDigits` hex digits making up the whole text.
std::optional<uint32_t> HexNumber(std::u16string_view s, size_t maxDigits) {
    // maxDigits bounds the value: 8 digits fill a uint32_t exactly and 2 fill a byte, so no
    // overflow is possible.
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    uint32_t v = 0;
    for (char16_t c : s) {
        const int d = HexDigit(c);
        if (d < 0) return std::nullopt;
        // Example: "1F" gives v = 1, then (1 << 4) | 15 = 31.
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

void AppendUtf16(std::vector<uint8_t>& out, std::u16string_view s) {
    for (char16_t c : s) {
        // Low byte first: u'A' (0x41) gives 0x41, 0x00.
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// A quoted text starting at s[0] == '"', with the two escapes the format has: "\\" and "\"".
// `end` receives the position after the closing quote. Nothing for a missing quote or any
// other backslash sequence.
std::optional<std::u16string> Quoted(std::u16string_view s, size_t& end) {
    std::u16string out;
    // Starts at 1 because the caller has already checked that s[0] is the opening quote.
    for (size_t i = 1; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c == u'"') {
            end = i + 1;
            return out;
        }
        if (c == u'\\') {
            // Example: a\\b yields a\b and \" yields a quote, but \n fails the whole name or
            // string.
            if (i + 1 >= s.size() || (s[i + 1] != u'\\' && s[i + 1] != u'"')) return std::nullopt;
            out.push_back(s[++i]);
            continue;
        }
        out.push_back(c);
    }
    return std::nullopt;
}

// "aa,bb, cc," : one or two hex digits a byte, blanks around them, a comma after the last one
// allowed. Empty text is no bytes.
std::optional<std::vector<uint8_t>> HexBytes(std::u16string_view s) {
    std::vector<uint8_t> out;
    s = TrimBlanks(s);
    if (s.empty()) return out;
    size_t pos = 0;
    // The <= lets a trailing comma be handled: "aa," reads aa, moves pos to 3 == size, finds an
    // empty token with no comma after it and stops with one byte; ",aa" and "aa,,bb" fail on their
    // empty token.
    while (pos <= s.size()) {
        const size_t comma = s.find(u',', pos);
        const std::u16string_view token = TrimBlanks(s.substr(pos, comma == std::u16string_view::npos ? s.npos : comma - pos));
        if (token.empty()) {
            // Only a comma at the very end may be followed by nothing.
            if (comma == std::u16string_view::npos && pos > 0) break;
            return std::nullopt;
        }
        const auto v = HexNumber(token, 2);
        if (!v) return std::nullopt;
        out.push_back(static_cast<uint8_t>(*v));
        if (comma == std::u16string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

class Parser {
public:
    Parser(const std::vector<std::u16string>& lines, ByteDecoder ansi) : lines_(lines), ansi_(ansi) {}

    File Run() {
        size_t i = 0;
        while (i < lines_.size() && TrimBlanks(lines_[i]).empty()) ++i;
        if (i >= lines_.size()) {
            Report(1, Problem::NoHeader, u"");
            return std::move(file_);
        }
        const std::u16string_view header = TrimBlanks(lines_[i]);
        // The header must match exactly, case included, once blanks around it are trimmed.
        if (header == kHeader5) file_.format = Format::Regedit5;
        else if (header == kHeader4) file_.format = Format::Regedit4;
        else {
            Report(i + 1, Problem::NoHeader, std::u16string(header));
            return std::move(file_);
        }
        for (++i; i < lines_.size(); ++i) {
            const std::u16string_view line = TrimBlanks(lines_[i]);
            if (line.empty() || line[0] == u';') continue;
            // ValueLine takes i by reference and moves it past continuation lines, so this loop
            // resumes after them.
            if (line[0] == u'[') KeyLine(i, line);
            else if (line[0] == u'"' || line[0] == u'@') ValueLine(i, line);
            else Report(i + 1, Problem::UnknownLine, std::u16string(line));
        }
        return std::move(file_);
    }

private:
    void Report(size_t line, Problem p, std::u16string text) { file_.problems.push_back({line, p, std::move(text)}); }

    void KeyLine(size_t i, std::u16string_view line) {
        // Reset first, so after a rejected key line the following values are reported as outside a
        // key instead of joining the previous key.
        state_ = State::NoKey;
        if (line.size() < 2 || line.back() != u']') {
            Report(i + 1, Problem::BadKeyLine, std::u16string(line));
            return;
        }
        std::u16string_view inner = line.substr(1, line.size() - 2);
        Key key;
        key.line = i + 1;
        // "[-ROOT\path]" removes a key; values after it are reported, not stored.
        if (!inner.empty() && inner[0] == u'-') {
            key.remove = true;
            inner.remove_prefix(1);
        }
        // Without a backslash the whole inner text is the root name and key.path stays empty,
        // standing for the root itself.
        const size_t slash = inner.find(u'\\');
        const std::u16string_view rootName = inner.substr(0, slash);
        const RootEntry* root = nullptr;
        for (const auto& r : kRoots)
            if (text::EqualsI(r.name, rootName)) root = &r;
        if (!root) {
            Report(i + 1, Problem::UnknownRoot, std::u16string(line));
            return;
        }
        key.root = root->root;
        if (slash != std::u16string_view::npos) {
            const std::u16string_view path = inner.substr(slash + 1);
            // Every step of the path has a name; names hold no control characters.
            bool ok = !path.empty() && path.front() != u'\\' && path.back() != u'\\' &&
                      path.find(u"\\\\") == std::u16string_view::npos;
            for (char16_t c : path) ok = ok && c >= 0x20;
            if (!ok) {
                Report(i + 1, Problem::BadKeyLine, std::u16string(line));
                return;
            }
            key.path = std::u16string(path);
        }
        file_.keys.push_back(std::move(key));
        state_ = file_.keys.back().remove ? State::RemovedKey : State::InKey;
    }

    void ValueLine(size_t& i, std::u16string_view first) {
        const size_t lineNo = i + 1;
        std::u16string joined(first);
        // The name.
        Value v;
        v.line = lineNo;
        size_t pos = 0;
        // "@" is the default value, so v.name stays empty.
        if (joined[0] == u'@') {
            pos = 1;
        } else {
            size_t end = 0;
            auto name = Quoted(joined, end);
            if (!name) {
                Report(lineNo, Problem::BadName, joined);
                return;
            }
            v.name = std::move(*name);
            pos = end;
        }
        while (pos < joined.size() && IsBlank(joined[pos])) ++pos;
        if (pos >= joined.size() || joined[pos] != u'=') {
            Report(lineNo, Problem::BadName, joined);
            return;
        }
        ++pos;
        while (pos < joined.size() && IsBlank(joined[pos])) ++pos;
        // Byte lists may go on over further lines, each ending in "\".
        if (text::StartsWithI(std::u16string_view(joined).substr(pos), u"hex")) {
            while (!joined.empty() && joined.back() == u'\\') {
                joined.pop_back();
                if (i + 1 >= lines_.size()) {
                    Report(lineNo, Problem::UnfinishedLine, joined);
                    return;
                }
                joined += TrimBlanks(lines_[++i]);
            }
        }
        // These checks come after joining, so a rejected value still consumes its continuation
        // lines rather than leaving them to be read as unknown lines.
        if (state_ == State::NoKey) {
            Report(lineNo, Problem::ValueOutsideKey, joined);
            return;
        }
        if (state_ == State::RemovedKey) {
            Report(lineNo, Problem::ValueUnderRemovedKey, joined);
            return;
        }
        if (!Data(std::u16string_view(joined).substr(pos), v)) {
            Report(lineNo, Problem::BadData, joined);
            return;
        }
        file_.keys.back().values.push_back(std::move(v));
    }

    bool Data(std::u16string_view d, Value& v) {
        d = TrimBlanks(d);
        // "-" as data removes the value; v.type and v.data stay unset.
        if (d == u"-") {
            v.remove = true;
            return true;
        }
        if (!d.empty() && d[0] == u'"') {
            size_t end = 0;
            auto s = Quoted(d, end);
            // Only blanks may follow the closing quote.
            if (!s || !TrimBlanks(d.substr(end)).empty()) return false;
            v.type = kTypeSz;
            AppendUtf16(v.data, *s);
            // The closing zero unit is added: "ab" gives the six bytes 61 00 62 00 00 00.
            AppendUtf16(v.data, std::u16string_view(u"\0", 1));
            return true;
        }
        if (text::StartsWithI(d, u"dword:")) {
            const auto n = HexNumber(d.substr(6), 8);
            if (!n) return false;
            v.type = kTypeDword;
            // Little-endian: dword:00000102 gives 02 01 00 00.
            for (int b = 0; b < 4; ++b) v.data.push_back(static_cast<uint8_t>((*n >> (8 * b)) & 0xFF));
            return true;
        }
        uint32_t type = kTypeBinary;
        std::u16string_view bytes;
        if (text::StartsWithI(d, u"hex:")) {
            bytes = d.substr(4);
        } else if (text::StartsWithI(d, u"hex(")) {
            // The type is the hex number between "hex(" and "):", at most 8 digits; the byte list
            // follows the colon.
            const size_t close = d.find(u"):");
            if (close == std::u16string_view::npos) return false;
            const auto n = HexNumber(d.substr(4, close - 4), 8);
            if (!n) return false;
            type = *n;
            bytes = d.substr(close + 2);
        } else {
            return false;
        }
        auto data = HexBytes(bytes);
        if (!data) return false;
        v.type = type;
        // The older form writes the text of these types in the code page, one byte a character.
        if (file_.format == Format::Regedit4 && (type == kTypeSz || type == kTypeExpandSz || type == kTypeMultiSz)) {
            // Each byte becomes one character; without a decoder a byte is taken as the unit of
            // the same value, so the byte count equals the unit count.
            const std::string_view narrow(reinterpret_cast<const char*>(data->data()), data->size());
            std::u16string wide;
            if (ansi_) wide = ansi_(narrow);
            else for (unsigned char c : narrow) wide.push_back(c);
            v.data.clear();
            AppendUtf16(v.data, wide);
            return true;
        }
        v.data = std::move(*data);
        return true;
    }

    // NoKey holds before the first key and after a rejected key line; RemovedKey after a "[-...]"
    // line.
    enum class State { NoKey, InKey, RemovedKey };
    const std::vector<std::u16string>& lines_;
    ByteDecoder ansi_;
    File file_;
    State state_ = State::NoKey;
};

}  // namespace

// An empty view for a Root that is not in the table.
std::u16string_view RootName(Root root) {
    for (const auto& r : kRoots)
        if (r.root == root) return r.name;
    return {};
}

File ParseText(std::u16string_view text, ByteDecoder ansi) {
    // The parser holds a reference to these lines, which outlive it because it is created and run
    // in one expression.
    const std::vector<std::u16string> lines = text::SplitLines(text);
    return Parser(lines, ansi).Run();
}

File ParseBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8) {
    // The bytes are decoded with the given decoders first; ansi goes on to the parser for the
    // older format's text values.
    const catalog::DecodedText d = catalog::DecodeText(bytes, ansi, utf8);
    return ParseText(d.text, ansi);
}

}  // namespace pv::regfile
