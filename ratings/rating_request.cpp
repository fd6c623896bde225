/*
 * Builds what the rating client sends and where it sends it. It covers the CR LF separated vote
 * text, Base64 of a byte string, and a checked service address split into scheme, host, port and
 * base path. It also supplies the export and vote paths of each rating kind and a day count for a
 * calendar date. The functions are independent of each other and keep no state between calls.
 */
#include "ratings/rating_request.h"

namespace pv::ratings {
namespace {

// Drops every CR and LF unit, so an identifier such as "A\nB" becomes "AB" and cannot start a
// request line of its own.
std::u16string WithoutBreaks(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s)
        if (c != u'\r' && c != u'\n') out.push_back(c);
    return out;
}

std::u16string Number(int v) { return text::FromAscii(std::to_string(v)); }

// Letters, digits, ".", "-" and "_" only; "@", ":" and blanks fail, so an authority carrying user
// information is refused.
bool HostUnit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
           c == u'-' || c == u'_';
}

// Printable ASCII without blanks, minus the units that would begin a query or fragment and the
// quote, angle and backslash characters.
bool PathUnit(char16_t c) {
    return c > u' ' && c < 0x7F && c != u'?' && c != u'#' && c != u'\\' && c != u'"' && c != u'<' && c != u'>';
}

}  // namespace

std::u16string VoteRequestText(std::u16string_view machineId, std::u16string_view id, int rating,
                               RatingKind kind, int browser) {
    // Example: machine "M", id "A\nB", rating 4, kind ToolBars, browser 3 gives
    // "&*uniqueid=M\r\n&*ID=AB\r\n&*Rating=4\r\n&*Browser=3"; every other kind stops after the
    // rating line, so its browser argument is ignored.
    std::u16string t = u"&*uniqueid=" + WithoutBreaks(machineId) + u"\r\n&*ID=" + WithoutBreaks(id) +
                       u"\r\n&*Rating=" + Number(rating);
    if (kind == RatingKind::ToolBars) t += u"\r\n&*Browser=" + Number(browser);
    return t;
}

std::string Base64(std::string_view bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Whole groups of three bytes first; i + 2 < size stops before a trailing one or two bytes,
    // which the padding step below encodes.
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Example: "Ma" (0x4D 0x61) leaves rest 2 and v = 0x4D6100, giving indices 19, 22, 4 and one
    // "=": "TWE="; a lone "M" gives "TQ==".
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<ServiceAddress> ParseServiceAddress(std::u16string_view s) {
    s = text::Trim(s);
    ServiceAddress a;
    // The scheme is matched ignoring case, and anything but http or https is refused before the
    // host is examined.
    if (text::StartsWithI(s, u"https://")) {
        a.https = true;
        s.remove_prefix(8);
    } else if (text::StartsWithI(s, u"http://")) {
        s.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // Without a "/" the whole remainder is the authority (substr with npos) and the path stays
    // empty.
    const size_t slash = s.find(u'/');
    std::u16string_view authority = s.substr(0, slash);
    std::u16string_view path = slash == std::u16string_view::npos ? std::u16string_view() : s.substr(slash);
    a.port = a.https ? 443 : 80;
    const size_t colon = authority.find(u':');
    if (colon != std::u16string_view::npos) {
        const std::u16string_view port = authority.substr(colon + 1);
        // At most five digits keeps v well inside uint32 before the range check; "h:" with an
        // empty port and "h:0" are both refused.
        if (port.empty() || port.size() > 5) return std::nullopt;
        uint32_t v = 0;
        for (char16_t c : port) {
            if (c < u'0' || c > u'9') return std::nullopt;
            v = v * 10 + (c - u'0');
        }
        if (v < 1 || v > 65535) return std::nullopt;
        a.port = static_cast<uint16_t>(v);
        authority = authority.substr(0, colon);
    }
    // The 253-unit limit and the leading "." or "-" test apply to the host after its port has been
    // cut off.
    if (authority.empty() || authority.size() > 253 || authority.front() == u'.' || authority.front() == u'-')
        return std::nullopt;
    for (char16_t c : authority)
        if (!HostUnit(c)) return std::nullopt;
    for (char16_t c : path)
        if (!PathUnit(c)) return std::nullopt;
    while (!path.empty() && path.back() == u'/') path.remove_suffix(1);
    a.host = std::u16string(authority);
    a.basePath = std::u16string(path);
    return a;
}

std::u16string ExportPath(RatingKind kind) {
    switch (kind) {
        case RatingKind::Software: return u"/export/software-ratings.dat";
        case RatingKind::ToolBars: return u"/export/addon-ratings.dat";
        case RatingKind::Apps: return u"/export/app-ratings.dat";
        case RatingKind::Services: return u"/export/services.dat";
        case RatingKind::Startup: return u"/export/startup.dat";
    }
    // Reached only for a value outside the enumerators, which gets an empty path.
    return {};
}

std::u16string VotePath(RatingKind kind) {
    switch (kind) {
        case RatingKind::Software: return u"/rateSoftware";
        case RatingKind::ToolBars: return u"/rateAddOn";
        case RatingKind::Apps: return u"/rateApp";
        case RatingKind::Services: return u"/rateService";
        case RatingKind::Startup: return u"/rateStartup";
    }
    return {};
}

int32_t DayNumber(int year, int month, int day) {
    // Days before the year, the month and the day, in the proleptic Gregorian calendar.
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // A bad month or a year before 1 gives 0, which no valid date yields. Example, 1 March 2024: y
    // = 2023, 738395 + 505 - 20 + 5 = 738885, plus 59 days before March, 1 for the leap day and
    // day 1: 738946.
    if (month < 1 || month > 12 || year < 1) return 0;
    const int y = year - 1;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return y * 365 + y / 4 - y / 100 + y / 400 + kBefore[month - 1] + (leap && month > 2 ? 1 : 0) + day;
}

}  // namespace pv::ratings
