/*
 * Splits, trims, upper-cases and compares UTF-16 text unit by unit, parses decimal integers with
 * range checks, and turns file bytes into UTF-16 text and back. Every case-insensitive function
 * goes through UpperUnit, so EqualsI, StartsWithI and the header's HashI agree on which strings
 * match. DecodeFile reads the byte-order mark and passes the remaining bytes either to its own
 * UTF-16 assembly or to the caller's narrow decoders. EncodeUtf16 writes UTF-16 in either byte
 * order. No function keeps state between calls.
 */
#include "foundation/text_parse.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>

namespace pv::text {

std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    // Each pass finds the next CR or LF from start, and a break right after another gives an empty
    // line: u"a\r\n\nb" gives "a", "", "b".
    for (size_t i = FindLineBreak(text, 0); i < text.size(); i = FindLineBreak(text, start)) {
        lines.emplace_back(text.substr(start, i - start));
        // A CR directly followed by LF is one break, so the LF is skipped instead of ending an
        // empty line.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // Text ending in a break adds no empty last line, and an empty text gives no lines.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

std::vector<std::u16string_view> SplitNonEmpty(std::u16string_view text, char16_t separator) {
    std::vector<std::u16string_view> parts;
    // pos may equal the size after a trailing separator; the empty part found there is dropped
    // like any other.
    for (size_t pos = 0; pos <= text.size();) {
        const size_t end = text.find(separator, pos);
        // With npos as the count, substr takes the rest of the text.
        const std::u16string_view part = text.substr(pos, end == std::u16string_view::npos ? end : end - pos);
        if (!part.empty()) parts.push_back(part);
        if (end == std::u16string_view::npos) break;
        pos = end + 1;
    }
    return parts;
}

std::u16string_view Trim(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= u' ') ++b;
    while (e > b && s[e - 1] <= u' ') --e;
    return s.substr(b, e - b);
}

std::u16string Upper(std::u16string_view s) {
    std::u16string r(s);
    // Each unit is mapped on its own, so the result always has the input's length.
    for (auto& c : r) c = UpperUnit(c);
    return r;
}

bool EqualsI(std::u16string_view a, std::u16string_view b) {
    // Different lengths can never match, because UpperUnit never changes the number of units.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperUnit(a[i]) != UpperUnit(b[i])) return false;
    return true;
}

bool StartsWithI(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && EqualsI(s.substr(0, prefix.size()), prefix);
}

namespace {
template <typename T>
std::optional<T> ParseDecimal(std::u16string_view text) {
    // Blanks around the number are allowed, so the sign and digits are checked after Trim.
    const std::u16string_view t = Trim(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    bool neg = false;
    if (t[0] == u'+' || t[0] == u'-') {
        neg = t[0] == u'-';
        i = 1;
    }
    // A sign with no digits, as in "-", fails.
    if (i >= t.size()) return std::nullopt;
    // Magnitude limit: the largest positive value, or one more for a negative signed value.
    uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max());
    if constexpr (std::is_signed_v<T>) {
        if (neg) limit += 1;
    } else {
        // An unsigned type takes "-0" as zero but no other negative value, because a limit of 0
        // rejects every nonzero digit.
        if (neg) limit = 0;
    }
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(t[i] - u'0');
        // Checks that v * 10 + d stays within limit before computing it. For int32 "2147483648"
        // the limit is 2147483647, and at the last digit v = 214748364 exceeds (2147483647 - 8) /
        // 10 = 214748363, so it fails. With a minus sign the limit is 2147483648, the test passes
        // and v becomes 2147483648.
        if (d > limit || v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    if constexpr (std::is_signed_v<T>) {
        // v may be one more than T's maximum, so v - 1 is negated and one is subtracted:
        // -2147483647 - 1 gives INT32_MIN without ever forming +2147483648 in T.
        if (neg && v != 0) return static_cast<T>(-static_cast<T>(v - 1) - 1);
        return static_cast<T>(v);
    } else {
        return static_cast<T>(v);
    }
}
}  // namespace

std::optional<int32_t> ParseInt32(std::u16string_view s) { return ParseDecimal<int32_t>(s); }
std::optional<int64_t> ParseInt64(std::u16string_view s) { return ParseDecimal<int64_t>(s); }
std::optional<uint64_t> ParseUInt64(std::u16string_view s) { return ParseDecimal<uint64_t>(s); }

std::u16string FromAscii(std::string_view s) {
    std::u16string r;
    r.reserve(s.size());
    // Going through unsigned char maps bytes 0x80..0xFF to U+0080..U+00FF instead of
    // sign-extending them.
    for (char c : s) r.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return r;
}

namespace {
std::u16string Narrow(std::string_view bytes, ByteDecoder decoder) {
    // Without a decoder, each byte becomes the unit of the same number.
    if (decoder) return decoder(bytes);
    return FromAscii(bytes);
}
}  // namespace

DecodedFile DecodeFile(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8, FileEncodings accepted) {
    auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (bytes.size() < mark.size()) return false;
        size_t i = 0;
        for (unsigned char m : mark)
            if (u(i++) != m) return false;
        return true;
    };
    DecodedFile out;
    // A mark that accepted does not take is not consumed: control falls to the ANSI branch, which
    // decodes all bytes, the mark included.
    const bool le = accepted.utf16Le && starts({0xFF, 0xFE});
    if (le || (accepted.utf16Be && starts({0xFE, 0xFF}))) {
        out.encoding = le ? TextEncoding::Utf16Le : TextEncoding::Utf16Be;
        // starts has guaranteed at least two bytes, and integer division drops a last odd byte: 7
        // bytes give 2 units.
        const size_t units = (bytes.size() - 2) / 2;
        out.text.resize(units);
        if (le && std::endian::native == std::endian::little) {
            // The bytes are the units already: one copy.
            if (units) std::memcpy(out.text.data(), bytes.data() + 2, units * 2);
        } else {
            for (size_t k = 0, i = 2; k < units; ++k, i += 2)
                out.text[k] = static_cast<char16_t>(le ? u(i) | (u(i + 1) << 8) : (u(i) << 8) | u(i + 1));
        }
    } else if (accepted.utf8Bom && starts({0xEF, 0xBB, 0xBF})) {
        out.encoding = TextEncoding::Utf8Bom;
        // The three mark bytes are skipped before the UTF-8 decoder sees the text.
        out.text = Narrow(bytes.substr(3), utf8);
    } else {
        out.text = Narrow(bytes, ansi);
    }
    return out;
}

std::string EncodeUtf16(std::u16string_view text, TextEncoding byteOrder, bool mark) {
    const bool be = byteOrder == TextEncoding::Utf16Be;
    const size_t start = mark ? 2 : 0;
    // Two bytes per unit plus two for the mark, all of them filled below.
    std::string out(start + 2 * text.size(), '\0');
    auto put = [&](size_t at, char16_t c) {
        const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out[at] = be ? hi : lo;
        out[at + 1] = be ? lo : hi;
    };
    // The mark is written through put like any unit, so it comes out as FF FE or FE FF to match
    // the chosen order.
    if (mark) put(0, 0xFEFF);
    // Any byteOrder other than Utf16Be is written little-endian.
    if (!be && std::endian::native == std::endian::little) {
        // The units are the bytes already: one copy.
        if (!text.empty()) std::memcpy(out.data() + start, text.data(), 2 * text.size());
    } else {
        for (size_t k = 0; k < text.size(); ++k) put(start + 2 * k, text[k]);
    }
    return out;
}

}  // namespace pv::text
