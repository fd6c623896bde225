#include "foundation/translation_parse.h"

#include "foundation/text_parse.h"

namespace pv::catalog {

namespace {
std::u16string Bytes(std::string_view b, ByteDecoder decoder) {
    if (decoder) return decoder(b);
    std::u16string s;
    s.reserve(b.size());
    for (unsigned char c : b) s.push_back(c);
    return s;
}
}  // namespace

DecodedText DecodeText(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8) {
    DecodedText out;
    auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && u(0) == 0xFF && u(1) == 0xFE) {
        out.encoding = TextEncoding::Utf16Le;
        out.text.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) out.text.push_back(static_cast<char16_t>(u(i) | (u(i + 1) << 8)));
    } else if (bytes.size() >= 2 && u(0) == 0xFE && u(1) == 0xFF) {
        out.encoding = TextEncoding::Utf16Be;
        out.text.reserve((bytes.size() - 2) / 2);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) out.text.push_back(static_cast<char16_t>((u(i) << 8) | u(i + 1)));
    } else if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        out.encoding = TextEncoding::Utf8Bom;
        out.text = Bytes(bytes.substr(3), utf8);
    } else {
        out.encoding = TextEncoding::Ansi;
        out.text = Bytes(bytes, ansi);
    }
    return out;
}

std::vector<std::u16string> CatalogueLines(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8,
                                           TextEncoding* encoding) {
    DecodedText d = DecodeText(bytes, ansi, utf8);
    if (encoding) *encoding = d.encoding;
    return text::SplitLines(d.text);
}

std::u16string_view LineName(std::u16string_view line) {
    const size_t eq = line.find(u'=');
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
    e.html = v.substr(0, 4) == u"HTML";
    const std::u16string_view rest = v.size() > 5 ? v.substr(5) : std::u16string_view();
    const size_t comma = rest.find(u',');
    const auto width = text::ParseInt32(rest.substr(0, comma));
    if (!width) return std::nullopt;
    e.width = *width;
    if (comma != std::u16string_view::npos) e.version = std::u16string(rest.substr(comma + 1));
    return e;
}

}  // namespace pv::catalog
