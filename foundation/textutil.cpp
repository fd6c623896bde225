/*
 * Wide-string helpers for Windows. They cover case mapping by the system's CharUpperBuffW and
 * CharLowerBuffW, case-insensitive search and replace built on Upper, splitting, strict decimal
 * parsing, backslash handling, size formatting with the user's decimal separator, and ANSI and
 * UTF-8 conversion. The case-insensitive functions compare upper-cased copies. Upper-casing the
 * buffer in place keeps its length, so a position found in a copy also holds for the original. The
 * conversions skip the system call for pure ASCII text.
 */
#include "foundation/textutil.h"

#include <windows.h>

#include <cmath>
#include <cwctype>
#include <limits>
#include <type_traits>

namespace pv {

std::wstring Upper(std::wstring_view s) {
    std::wstring r(s);
    // The empty check avoids passing an empty buffer; the text is changed in place, unit for unit.
    if (!r.empty()) ::CharUpperBuffW(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

std::wstring Lower(std::wstring_view s) {
    std::wstring r(s);
    if (!r.empty()) ::CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

std::wstring Trim(std::wstring_view s) {
    // Like the classic Trim: drops control characters and blanks (<= U+0020) at both ends.
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= L' ') ++b;
    while (e > b && s[e - 1] <= L' ') --e;
    return std::wstring(s.substr(b, e - b));
}

bool StartsWith(std::wstring_view s, std::wstring_view p) {
    return s.size() >= p.size() && s.substr(0, p.size()) == p;
}

bool StartsWithI(std::wstring_view s, std::wstring_view p) {
    return s.size() >= p.size() && EqualsI(s.substr(0, p.size()), p);
}

bool EndsWithI(std::wstring_view s, std::wstring_view p) {
    return s.size() >= p.size() && EqualsI(s.substr(s.size() - p.size()), p);
}

bool EqualsI(std::wstring_view a, std::wstring_view b) {
    // Sizes are compared first, so differing lengths skip making the two copies.
    return a.size() == b.size() && Upper(a) == Upper(b);
}

size_t FindI(std::wstring_view s, std::wstring_view needle, size_t from) {
    // An empty needle is found at from itself, or npos when from lies past the end.
    if (needle.empty()) return from <= s.size() ? from : std::wstring::npos;
    return Upper(s).find(Upper(needle), from);
}

bool ContainsI(std::wstring_view s, std::wstring_view needle) {
    return FindI(s, needle) != std::wstring::npos;
}

std::wstring ReplaceAll(std::wstring_view s, std::wstring_view from, std::wstring_view to) {
    // An empty from would match at every position without advancing, so the text is returned
    // unchanged.
    if (from.empty()) return std::wstring(s);
    std::wstring r;
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == std::wstring_view::npos) break;
        r.append(s.substr(pos, hit - pos));
        r.append(to);
        // The search resumes after the match, so matches never overlap: replacing "aa" in "aaa"
        // makes one replacement.
        pos = hit + from.size();
    }
    r.append(s.substr(pos));
    return r;
}

std::wstring ReplaceAllI(std::wstring_view s, std::wstring_view from, std::wstring_view to) {
    if (from.empty()) return std::wstring(s);
    const std::wstring us = Upper(s), uf = Upper(from);
    std::wstring r;
    size_t pos = 0;
    for (;;) {
        size_t hit = us.find(uf, pos);
        if (hit == std::wstring::npos) break;
        // Matches are found in the upper-cased copy, but unmatched text is copied from s, so its
        // case is kept: ReplaceAllI(L"aXa", L"x", L"yy") gives "ayya".
        r.append(s.substr(pos, hit - pos));
        r.append(to);
        pos = hit + from.size();
    }
    r.append(s.substr(pos));
    return r;
}

std::vector<std::wstring> Split(std::wstring_view s, wchar_t sep) {
    std::vector<std::wstring> out;
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(sep, pos);
        if (hit == std::wstring_view::npos) {
            // Empty parts are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty
            // part.
            out.emplace_back(s.substr(pos));
            return out;
        }
        out.emplace_back(s.substr(pos, hit - pos));
        pos = hit + 1;
    }
}

namespace {
template <typename T>
std::optional<T> ParseDecimal(std::wstring_view text, bool allowSign) {
    std::wstring t = Trim(text);
    if (t.empty()) return std::nullopt;
    size_t i = 0;
    bool neg = false;
    if (t[0] == L'+' || t[0] == L'-') {
        // Every wrapper below passes allowSign as true.
        if (!allowSign) return std::nullopt;
        neg = t[0] == L'-';
        i = 1;
    }
    if (i >= t.size()) return std::nullopt;
    unsigned __int128 v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < L'0' || t[i] > L'9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(t[i] - L'0');
        // Capping v at 2^64 after each digit keeps the next v * 10 + 9 far inside 128 bits, and
        // every magnitude that any T can hold stays reachable.
        if (v > static_cast<unsigned __int128>(UINT64_MAX) + 1) return std::nullopt;
    }
    if constexpr (std::is_signed_v<T>) {
        const unsigned __int128 maxPos = static_cast<unsigned __int128>(std::numeric_limits<T>::max());
        if (neg) {
            // A negative value may be one larger than the maximum, for example 9223372036854775808
            // for int64, and its negation still fits T.
            if (v > maxPos + 1) return std::nullopt;
            return static_cast<T>(-static_cast<__int128>(v));
        }
        if (v > maxPos) return std::nullopt;
        return static_cast<T>(v);
    } else {
        // For unsigned T, "-0" passes as zero.
        if (neg && v != 0) return std::nullopt;
        if (v > std::numeric_limits<T>::max()) return std::nullopt;
        return static_cast<T>(v);
    }
}
}  // namespace

std::optional<int32_t> ParseInt32(std::wstring_view s) { return ParseDecimal<int32_t>(s, true); }
std::optional<int64_t> ParseInt64(std::wstring_view s) { return ParseDecimal<int64_t>(s, true); }
std::optional<uint64_t> ParseUInt64(std::wstring_view s) { return ParseDecimal<uint64_t>(s, true); }

std::wstring IncludeTrailingBackslash(std::wstring_view s) {
    std::wstring r(s);
    if (r.empty() || r.back() != L'\\') r.push_back(L'\\');
    return r;
}

std::wstring ExcludeTrailingBackslash(std::wstring_view s) {
    std::wstring r(s);
    if (!r.empty() && r.back() == L'\\') r.pop_back();
    return r;
}

std::wstring FormatFixedFourDigits(double value) {
    double rounded = value;
    if (value > 0) {
        // digitsLeft is the number of digits before the point, for example 3 for 123.4 and -1 for
        // 0.0123.
        const int digitsLeft = static_cast<int>(std::floor(std::log10(value))) + 1;
        const double scale = std::pow(10.0, digitsLeft < 4 ? 4 - digitsLeft : 0);
        // A value with fewer than four integer digits is rounded to four significant digits:
        // 12.3456 gives 12.35, and 0.0123456 gives 0.01235, which "%.2f" prints as "0.01". A value
        // with four or more integer digits is rounded to a whole number, so 1023.99 becomes 1024.
        // Zero and negative values are not rounded.
        rounded = std::round(value * scale) / scale;
    }
    wchar_t buf[64];
    swprintf(buf, 64, L"%.2f", rounded);
    std::wstring text = buf;
    wchar_t sep[8] = L".";
    // Only the first unit of the locale's separator replaces the point; if the call fails, the
    // point stays.
    if (::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) > 0)
        for (auto& c : text)
            if (c == L'.') c = sep[0];
    return text;
}

// Text that is all ASCII reads and writes the same in every code page used here (the ANSI code
// pages and UTF-8): it is widened or narrowed unit by unit, without asking the system twice.
namespace {
template <typename To, typename From>
bool CopyAscii(const From& s, To& out) {
    out.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<std::make_unsigned_t<typename From::value_type>>(s[i]);
        // Stops at the first non-ASCII unit and leaves out partly filled; the callers then discard
        // it.
        if (c >= 0x80) return false;
        out[i] = static_cast<typename To::value_type>(c);
    }
    return true;
}
}  // namespace

static std::wstring FromCodePage(UINT cp, std::string_view s) {
    if (s.empty()) return {};
    if (std::wstring ascii; CopyAscii(s, ascii)) return ascii;
    // The first call only measures the result; the second fills a buffer of that size.
    int n = ::MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring r(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(cp, 0, s.data(), static_cast<int>(s.size()), r.data(), n);
    return r;
}

static std::string ToCodePage(UINT cp, std::wstring_view s) {
    if (s.empty()) return {};
    if (std::string ascii; CopyAscii(s, ascii)) return ascii;
    int n = ::WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), r.data(), n, nullptr, nullptr);
    return r;
}

std::wstring FromAnsi(std::string_view s) { return FromCodePage(CP_ACP, s); }
std::string ToAnsi(std::wstring_view s) { return ToCodePage(CP_ACP, s); }
std::wstring FromUtf8(std::string_view s) { return FromCodePage(CP_UTF8, s); }
std::string ToUtf8(std::wstring_view s) { return ToCodePage(CP_UTF8, s); }

}  // namespace pv
