/*
 * Decodes catalogue and index bytes by their byte-order mark, splits them into lines and picks
 * apart "name=value" lines and index values. CatalogueLines runs DecodeText and then
 * text::SplitLines, and reports the found encoding only when given a place for it.
 */
#include "foundation/translation_parse.h"

#include "foundation/text_parse.h"

namespace pv::catalog {

DecodedText DecodeText(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8) {
    return text::DecodeFile(bytes, ansi, utf8, {.utf8Bom = true, .utf16Le = true, .utf16Be = true});
}

std::vector<std::u16string> CatalogueLines(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8,
                                           TextEncoding* encoding) {
    DecodedText d = DecodeText(bytes, ansi, utf8);
    if (encoding) *encoding = d.encoding;
    return text::SplitLines(d.text);
}

std::u16string_view LineName(std::u16string_view line) {
    const size_t eq = line.find(u'=');
    // Without "=" the whole line is the name, and LineValue gives an empty value.
    return eq == std::u16string_view::npos ? line : line.substr(0, eq);
}

std::u16string_view LineValue(std::u16string_view line) {
    const size_t eq = line.find(u'=');
    return eq == std::u16string_view::npos ? std::u16string_view() : line.substr(eq + 1);
}

std::u16string ExpandLineBreaks(std::u16string_view value) {
    static constexpr std::u16string_view kMark = u"%CRLF";
    std::u16string out;
    out.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        // The mark matches in any case at each position and takes five units, so "a%crlfb" becomes
        // "a\r\nb".
        if (text::StartsWithI(value.substr(i), kMark)) {
            out += u"\r\n";
            i += kMark.size();
        } else {
            out.push_back(value[i++]);
        }
    }
    return out;
}

std::optional<IndexEntry> ParseIndexValue(std::u16string_view v) {
    IndexEntry e;
    // The kind is judged by the first four units alone, so any other kind counts as text. The next
    // five units are skipped without checking that the fifth is a comma: "TEXT,120,3.1" leaves
    // "120,3.1", the comma at 3, width 120 and version "3.1".
    e.html = v.substr(0, 4) == u"HTML";
    const std::u16string_view rest = v.size() > 5 ? v.substr(5) : std::u16string_view();
    const size_t comma = rest.find(u',');
    // Without a comma, substr(0, npos) takes all of rest as the width, and the version stays
    // empty.
    const auto width = text::ParseInt32(rest.substr(0, comma));
    if (!width) return std::nullopt;
    e.width = *width;
    if (comma != std::u16string_view::npos) e.version = std::u16string(rest.substr(comma + 1));
    return e;
}

}  // namespace pv::catalog
