// Text helpers for the parsers of files other programs write. Pure: no system calls, no global
// state, so they build on any platform. UTF-16 text is std::u16string; on Windows a std::wstring
// converts to it one unit for one (ToU16 / FromU16 in foundation/textutil.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::text {

// Lines split at CR LF, LF or a lone CR; a final line without an ending counts too.
std::vector<std::u16string> SplitLines(std::u16string_view text);

// The parts of a text between separators, empty ones left out: a leading, trailing or doubled
// separator adds no part.
std::vector<std::u16string_view> SplitNonEmpty(std::u16string_view text, char16_t separator);

// Drops control characters and blanks (<= U+0020) at both ends.
std::u16string_view Trim(std::u16string_view s);

// Upper case of ASCII and Latin-1 letters, and of the two letters whose upper case is ASCII
// (U+0131, U+017F); every other unit stays as it is.
char16_t UpperUnit(char16_t c);
std::u16string Upper(std::u16string_view s);
bool EqualsI(std::u16string_view a, std::u16string_view b);
bool StartsWithI(std::u16string_view s, std::u16string_view prefix);

// Strict decimal parsing: optional sign, digits only, surrounding blanks allowed.
std::optional<int32_t> ParseInt32(std::u16string_view s);
std::optional<int64_t> ParseInt64(std::u16string_view s);
std::optional<uint64_t> ParseUInt64(std::u16string_view s);

// ASCII text as UTF-16, for names written in the code.
std::u16string FromAscii(std::string_view s);

}  // namespace pv::text
