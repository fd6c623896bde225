// Text helpers shared by both programs. Case-insensitive comparisons upper-case both sides.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

std::wstring Upper(std::wstring_view s);
std::wstring Lower(std::wstring_view s);
std::wstring Trim(std::wstring_view s);
bool StartsWith(std::wstring_view s, std::wstring_view prefix);
bool StartsWithI(std::wstring_view s, std::wstring_view prefix);
bool EndsWithI(std::wstring_view s, std::wstring_view suffix);
bool EqualsI(std::wstring_view a, std::wstring_view b);
// Position of needle in s (case-insensitive), npos when absent.
size_t FindI(std::wstring_view s, std::wstring_view needle, size_t from = 0);
bool ContainsI(std::wstring_view s, std::wstring_view needle);
// Replaces every occurrence, ignoring case.
std::wstring ReplaceAllI(std::wstring_view s, std::wstring_view from, std::wstring_view to);
std::wstring ReplaceAll(std::wstring_view s, std::wstring_view from, std::wstring_view to);
std::vector<std::wstring> Split(std::wstring_view s, wchar_t sep);

// Strict decimal parsing: optional sign, digits only, surrounding blanks allowed.
std::optional<int32_t> ParseInt32(std::wstring_view s);
std::optional<int64_t> ParseInt64(std::wstring_view s);
std::optional<uint64_t> ParseUInt64(std::wstring_view s);

std::wstring IncludeTrailingBackslash(std::wstring_view s);
std::wstring ExcludeTrailingBackslash(std::wstring_view s);

// A size figure as the lists show it: rounded to four significant digits, then written with two
// decimals and the user's decimal separator (1023.99 gives "1024.00").
std::wstring FormatFixedFourDigits(double value);

// ANSI (system code page) and UTF-8 conversions.
std::wstring FromAnsi(std::string_view s);
std::string ToAnsi(std::wstring_view s);
std::wstring FromUtf8(std::string_view s);
std::string ToUtf8(std::wstring_view s);

// UTF-16 text for the pure parsers (foundation/text_parse.h): a wchar_t is one UTF-16 unit here.
inline std::u16string ToU16(std::wstring_view s) { return std::u16string(s.begin(), s.end()); }
inline std::wstring FromU16(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

}  // namespace pv
