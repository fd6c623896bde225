/*
 * Pure text rules for the start entries, with no state shared between the functions: the Run-type
 * key names and their "not active" siblings, display names of shortcuts, the library behind a
 * rundll32 command line, the StartupApproved marks, the "unneeded" test, and the rating database's
 * lines. They also build the text and address of a rating request and read its answer.
 */
#include "startup/startup_rules.h"

#include <cmath>

#include "foundation/text_parse.h"

namespace pv::startup {

namespace {

using text::EqualsI;
using text::FromAscii;
using text::Trim;
using text::Upper;

// A plain case-sensitive find, so both texts must already be in the same case.
size_t FindUpper(std::u16string_view hay, std::u16string_view needle, size_t from = 0) {
    return hay.find(needle, from);
}

// Takes the text up to the next quote when it opens with a quote and drops what follows; an
// unclosed quote keeps the rest. Example: "C:\a b.exe" /s gives C:\a b.exe.
std::u16string Unquote(std::u16string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == u'"') {
        s.remove_prefix(1);
        const size_t q = s.find(u'"');
        if (q != std::u16string_view::npos) s = s.substr(0, q);
    }
    return std::u16string(Trim(s));
}

// A decimal number with "." as separator: optional sign, digits, optional fraction.
std::optional<double> ParseDecimal(std::u16string_view s) {
    // scale is both the "seen a dot" flag and the place value: 0 before the dot, then 1, 0.1,
    // 0.01. Example "1.25": value 1, then 1.2, then 1.25. A lone sign or dot has no digits and is
    // refused.
    s = Trim(s);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == u'-' || s.front() == u'+') {
        negative = s.front() == u'-';
        s.remove_prefix(1);
    }
    double value = 0, scale = 0;
    bool digits = false;
    for (char16_t c : s) {
        if (c == u'.') {
            if (scale != 0) return std::nullopt;
            scale = 1;
            continue;
        }
        if (c < u'0' || c > u'9') return std::nullopt;
        digits = true;
        if (scale != 0) {
            scale /= 10;
            value += (c - u'0') * scale;
        } else {
            value = value * 10 + (c - u'0');
            // Stops the integer part before it can grow to infinity.
            if (value > 1e300) return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return negative ? -value : value;
}

// A value with a line break would split a field of the request in two.
std::u16string OneLine(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out)
        if (c == u'\r' || c == u'\n') c = u' ';
    return out;
}

}  // namespace

// Eight keys: each of the four Run-type keys, followed directly by its "not active" subkey.
std::vector<std::u16string> RunKeyList(bool wow6432) {
    const std::u16string prefix =
        wow6432 ? u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\" : u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
    std::vector<std::u16string> keys;
    for (const char16_t* name : {u"Run", u"RunOnce", u"RunServices", u"RunServicesOnce"}) {
        keys.push_back(prefix + name);
        keys.push_back(prefix + name + u"\\" + std::u16string(kNotActive));
    }
    return keys;
}

// The last path part decides, without regard to case; a key without a backslash never qualifies.
bool IsNotActiveKey(std::u16string_view key) {
    const size_t slash = key.rfind(u'\\');
    if (slash == std::u16string_view::npos) return false;
    return EqualsI(key.substr(slash + 1), kNotActive);
}

std::u16string ParentKey(std::u16string_view key) {
    const size_t slash = key.rfind(u'\\');
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(key.substr(0, slash));
}

// Cuts at the first dot, not the last: "My.App.lnk" gives "My".
std::u16string ShortcutDisplayName(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    return std::u16string(name);
}

// With no RUNDLL32.EXE, the whole trimmed command is the file and the flag is true. Example:
// "C:\W\RUNDLL32.EXE" "C:\X\A.DLL",RUN gives C:\X\A.DLL. RUNDLL32.EXE SHELL32.DLL,CONTROL_RUNDLL X
// is cut after ".DLL" to SHELL32.DLL.
RealFileText CutRundllCommand(std::u16string_view upper) {
    static const std::u16string kRundll = u"RUNDLL32.EXE";
    const size_t at = FindUpper(upper, kRundll);
    if (at == std::u16string_view::npos) return {std::u16string(Trim(upper)), true};
    // What follows the program: a closing quote of a quoted program path, then the library.
    std::u16string_view rest = upper.substr(at + kRundll.size());
    if (!rest.empty() && rest.front() == u'"') rest.remove_prefix(1);
    rest = Trim(rest);
    std::u16string lib;
    if (!rest.empty() && rest.front() == u'"') {
        lib = Unquote(rest);
    } else {
        lib = std::u16string(rest);
        const size_t dllEntry = lib.find(u".DLL,");
        if (dllEntry != std::u16string::npos) lib.resize(dllEntry + 4);
    }
    // A quoted library may still carry ",entry" after its closing quote; a bare one ends at ",".
    const size_t comma = lib.find(u',');
    if (comma != std::u16string::npos) lib.resize(comma);
    return {std::u16string(Trim(lib)), false};
}

// One leading quote is dropped so that quoted and bare paths compare alike; an empty program
// folder matches nothing.
bool IsUntouchable(std::u16string_view command, std::u16string_view programFolder) {
    std::u16string_view c = command;
    if (!c.empty() && c.front() == u'"') c.remove_prefix(1);
    if (programFolder.empty()) return false;
    return text::StartsWithI(c, programFolder);
}

// Only a binary mark of 2 to 99 bytes is read; any other value neither enables nor disables.
bool ApprovedMarkValid(uint32_t type, const std::vector<uint8_t>& data) {
    return type == kRegBinary && data.size() >= 2 && data.size() <= 99;
}

// A first byte of 2 means the entry starts; any other first byte in a valid mark switches it off.
bool ApprovedDisables(uint32_t type, const std::vector<uint8_t>& data) {
    return ApprovedMarkValid(type, data) && data[0] != 2;
}

// A valid existing mark keeps all its bytes but the first. Without one, switching on needs no mark
// (nullopt), and switching off creates a 12-byte mark of zeros starting with 3.
std::optional<std::vector<uint8_t>> ApprovedMarkAfter(bool exists, uint32_t type, const std::vector<uint8_t>& data,
                                                      bool activate) {
    if (exists && ApprovedMarkValid(type, data)) {
        std::vector<uint8_t> mark = data;
        mark[0] = activate ? 2 : 3;
        return mark;
    }
    if (activate) return std::nullopt;
    std::vector<uint8_t> mark(12, 0);
    mark[0] = 3;
    return mark;
}

// Example: an active entry rated 1.5 by 3 voters is unneeded, by 2 voters it is not. A float
// average of 1.6 widens to slightly above 1.6L and so is not counted.
bool IsUnneeded(bool active, bool untouchable, bool exception, float average, int32_t count) {
    return active && !untouchable && !exception && static_cast<long double>(average) <= 1.6L && count > 2;
}

// Splits at every ';' and keeps empty fields: md5;company;exe;description;votes;average. Further
// fields are ignored, and unreadable votes or average reject the line. The average always uses "."
// whatever the locale.
std::optional<RatingRecord> ParseRatingLine(std::u16string_view line) {
    std::vector<std::u16string_view> f;
    size_t start = 0;
    while (true) {
        const size_t semi = line.find(u';', start);
        if (semi == std::u16string_view::npos) {
            f.push_back(line.substr(start));
            break;
        }
        f.push_back(line.substr(start, semi - start));
        start = semi + 1;
    }
    if (f.size() < 6) return std::nullopt;
    RatingRecord r;
    r.md5 = std::u16string(Trim(f[0]));
    r.company = std::u16string(Trim(f[1]));
    r.exeName = std::u16string(Trim(f[2]));
    r.description = std::u16string(Trim(f[3]));
    const auto votes = text::ParseInt32(f[4]);
    const auto average = ParseDecimal(f[5]);
    if (!votes || !average) return std::nullopt;
    r.votes = *votes;
    r.average = *average;
    return r;
}

// The average is rounded to two places first, so 0.004 counts as no rating.
bool RatingUsable(const RatingRecord& r) {
    return r.votes > 2 && std::round(r.average * 100) / 100 > 0;
}

// The exe names must both be present and equal without regard to case. After that, a usable MD5 of
// the entry alone decides; without one, the company does.
bool RatingMatches(const RatingRecord& r, std::u16string_view md5, std::u16string_view company,
                   std::u16string_view exePart) {
    auto same = [](std::u16string_view a, std::u16string_view b) { return !a.empty() && !b.empty() && EqualsI(a, b); };
    if (!same(r.exeName, exePart)) return false;
    if (!md5.empty() && md5 != u"0000000000000000") return same(r.md5, md5);
    return same(r.company, company);
}

// Each field is "&*name=value" followed by CRLF, except md5 and Rating. md5 is sent only when the
// company is empty, so the text ends "filedesc=X\r\n&*md5=Y&*Rating=3".
std::u16string RatingRequestText(const RatingRequest& r) {
    const std::u16string crlf = u"\r\n";
    std::u16string t;
    auto line = [&](const char* name, std::u16string_view value, bool end) {
        t += FromAscii("&*") + FromAscii(name) + u"=" + OneLine(value);
        if (end) t += crlf;
    };
    line("uniqueid", r.uniqueId, true);
    line("Version", r.version, true);
    line("Language", r.language, true);
    line("SysLanguage", r.sysLanguage, true);
    line("PartnerID", FromAscii(std::to_string(r.partnerId)), true);
    line("OS", r.os, true);
    line("exe_name", r.exeName, true);
    line("company", r.company, true);
    line("filedesc", r.fileDesc, true);
    if (r.company.empty()) line("md5", r.md5, false);
    line("Rating", FromAscii(std::to_string(r.rating)), false);
    return t;
}

// Standard alphabet with "=" padding: "ab" leaves two bytes and gives "YWI=".
std::string Base64Encode(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t left = bytes.size() - i;
    if (left > 0) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (left == 2) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Keeps only letters, digits and "-._~", so Base64's "+", "/" and "=" become %2B, %2F and %3D.
std::string PercentEncode(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Trailing slashes are stripped so that the base is joined to "startup" by exactly one slash.
std::string RatingRequestUrl(std::string_view base, std::string_view requestBytes) {
    std::string url(base);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + "/startup/?encoded=" + PercentEncode(Base64Encode(requestBytes));
}

// Only the first line counts, trimmed; any code other than 200, 300 or 500 gives 0.
int RatingAnswerCode(std::u16string_view answer) {
    const size_t end = answer.find_first_of(u"\r\n");
    const std::u16string first = Upper(Trim(answer.substr(0, end == std::u16string_view::npos ? answer.size() : end)));
    if (first == u"200") return 200;
    if (first == u"300") return 300;
    if (first == u"500") return 500;
    return 0;
}

// Four fields joined by tabs. Separators and line breaks inside a field become spaces, and outer
// spaces are trimmed, so no field can split the line. Without an exe name there is no identity,
// and the result is empty.
std::u16string RatingIdentity(std::u16string_view md5, std::u16string_view company, std::u16string_view exeName,
                              std::u16string_view description) {
    auto field = [](std::u16string_view v) {
        std::u16string out(v);
        for (char16_t& c : out)
            if (c == u';' || c == u'=' || c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
        const size_t first = out.find_first_not_of(u' ');
        if (first == std::u16string::npos) return std::u16string();
        return out.substr(first, out.find_last_not_of(u' ') - first + 1);
    };
    const std::u16string exe = field(exeName);
    if (exe.empty()) return {};
    return field(md5) + u'\t' + field(company) + u'\t' + exe + u'\t' + field(description);
}

}  // namespace pv::startup
