// Text helpers for the parsers of files other programs write. Pure: no system calls, no global
// state, so they build on any platform. UTF-16 text is std::u16string; on Windows a std::wstring
// converts to it one unit for one (ToU16 / FromU16 in foundation/textutil.h).
#pragma once
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// How a text file's bytes are encoded, as its byte-order mark tells; ANSI (the system code page)
// without one.
enum class TextEncoding { Ansi, Utf8Bom, Utf16Le, Utf16Be };

}  // namespace pv

namespace pv::text {

// Lines split at CR LF, LF or a lone CR; a final line without an ending counts too.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// The parts of a text between separators, empty ones left out: a leading, trailing or doubled
// separator adds no part.
std::vector<std::u16string_view> SplitNonEmpty(std::u16string_view text, char16_t separator);

// Where the next line break (CR or LF) at or after `from` is; the text's size when there is none.
// Four units are looked at together while none of them is a break.
inline size_t FindLineBreak(std::u16string_view text, size_t from) {
    const char16_t* p = text.data();
    const size_t n = text.size();
    constexpr uint64_t kOnes = 0x0001000100010001ull, kHighs = 0x8000800080008000ull;
    constexpr uint64_t kCr = 0x000D000D000D000Dull, kLf = 0x000A000A000A000Aull;
    size_t i = from;
    for (; i + 4 <= n; i += 4) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t cr = w ^ kCr, lf = w ^ kLf;
        // A unit of zero in either: that unit was a CR or an LF.
        if (((cr - kOnes) & ~cr & kHighs) | ((lf - kOnes) & ~lf & kHighs)) break;
    }
    for (; i < n; ++i)
        if (p[i] == u'\r' || p[i] == u'\n') return i;
    return n;
}

// Drops control characters and blanks (<= U+0020) at both ends.
std::u16string_view Trim(std::u16string_view s);

// Upper case of ASCII and Latin-1 letters, and of the two letters whose upper case is ASCII
// (U+0131, U+017F); every other unit stays as it is.
inline char16_t UpperUnit(char16_t c) {
    if (c < u'a') return c;
    if (c <= u'z') return static_cast<char16_t>(c - 32);
    // Latin-1: à..þ without ÷; ÿ becomes Ÿ.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    // The two letters whose upper case is an ASCII letter: dotless i and long s. With them a name
    // written in the code compares with file text as the system's upper-casing compares it.
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    return c;
}
std::u16string Upper(std::u16string_view s);
bool EqualsI(std::u16string_view a, std::u16string_view b);
// Hashing and equality that ignore case as UpperUnit does, for sets and maps of views.
struct HashI {
    size_t operator()(std::u16string_view s) const {
        uint64_t h = 1469598103934665603ull;
        for (char16_t c : s) h = (h ^ UpperUnit(c)) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};
struct EqualI {
    bool operator()(std::u16string_view a, std::u16string_view b) const { return EqualsI(a, b); }
};
bool StartsWithI(std::u16string_view s, std::u16string_view prefix);

// Strict decimal parsing: optional sign, digits only, surrounding blanks allowed.
std::optional<int32_t> ParseInt32(std::u16string_view s);
std::optional<int64_t> ParseInt64(std::u16string_view s);
std::optional<uint64_t> ParseUInt64(std::u16string_view s);

// ASCII text as UTF-16, for names written in the code.
std::u16string FromAscii(std::string_view s);

// ---- the bytes of text files ------------------------------------------------------------------
// Every reader of a text file decodes its bytes here, and writers of UTF-16 files encode here: the
// units are put together from bytes, never taken as the platform's wchar_t (4 bytes on Linux).

// Turns bytes of a narrow encoding into UTF-16; supplied by the caller, as the ANSI code page is
// the machine's. Without one every byte stands for the unit of the same number.
using ByteDecoder = std::u16string (*)(std::string_view bytes);

// The encodings a reader takes when the mark says so; ANSI is taken always, also for the bytes
// of a mark that the reader does not take.
struct FileEncodings {
    bool utf8Bom = true;
    bool utf16Le = true;
    bool utf16Be = false;
};

struct DecodedFile {
    TextEncoding encoding = TextEncoding::Ansi;
    std::u16string text;  // without the mark
};

// UTF-16LE after FF FE, UTF-16BE after FE FF, UTF-8 after EF BB BF (each when `accepted` takes
// it), else all bytes as ANSI. A last odd byte of UTF-16 text is dropped.
DecodedFile DecodeFile(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8, FileEncodings accepted = {});

// UTF-16 text as the bytes of a file, little- or big-endian, with the byte-order mark when asked.
std::string EncodeUtf16(std::u16string_view text, TextEncoding byteOrder = TextEncoding::Utf16Le, bool mark = true);

}  // namespace pv::text
