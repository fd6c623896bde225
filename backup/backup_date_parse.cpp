/*
 * Converts between OLE day numbers and text. Format writes "yyyy-mm-dd hh:nn:ss". ParseDateTime
 * reads either a plain day number or a three-field date in one of several field orders, with an
 * optional time. ParseNameStamp reads the stamp at the end of a file name. Digits are read by hand
 * from UTF-16 text, and each parsed date passes EncodeDate before OleFromParts builds the value,
 * so a date it rejects yields nullopt.
 */
#include "backup/backup_date_parse.h"

#include <cmath>
#include <vector>

#include "foundation/ole_date.h"
#include "foundation/text_parse.h"

namespace pv::backupdate {

namespace {

// Zero-pads on the left and never truncates, so Pad(7, 2) gives "07" while Pad(2026, 2) stays
// "2026".
std::u16string Pad(int v, int width) {
    std::u16string s = text::FromAscii(std::to_string(v));
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
    return s;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads up to nine digits at pos; -1 when there are none. count = number of digits read.
int ReadNumber(std::u16string_view s, size_t& pos, int& count) {
    count = 0;
    long long v = 0;
    // Stopping at nine digits keeps v within int range (at most 999999999); any further digits are
    // left for the caller to meet.
    while (pos < s.size() && IsDigit(s[pos]) && count < 9) {
        v = v * 10 + (s[pos] - u'0');
        ++pos;
        ++count;
    }
    return count ? static_cast<int>(v) : -1;
}

int FullYear(int y, int digits) {
    // Years of up to two digits are windowed: 0..49 map to 2000..2049 and 50..99 to 1950..1999, so
    // "26" gives 2026 and "87" gives 1987.
    if (digits <= 2) return y < 50 ? 2000 + y : 1900 + y;
    return y;
}

// "45358", "45358.5" or "45358,5": digits with at most one decimal mark. Parsed by hand, as
// the C library's number parsing follows the process locale.
std::optional<std::optional<double>> PlainDayNumber(std::u16string_view s) {
    // The outer nullopt means the text is not a plain number, and the caller goes on to try date
    // forms. An empty inner optional means the text is a number outside the range.
    size_t marks = 0;
    for (char16_t c : s) {
        if (c == u'.' || c == u',') {
            ++marks;
        } else if (!IsDigit(c)) {
            return std::nullopt;  // not a plain number
        }
    }
    if (marks > 1) return std::nullopt;
    double whole = 0, fraction = 0, scale = 1;
    bool inFraction = false;
    for (char16_t c : s) {
        if (c == u'.' || c == u',') {
            inFraction = true;
        } else if (inFraction) {
            scale /= 10;
            fraction += (c - u'0') * scale;
        } else {
            whole = whole * 10 + (c - u'0');
        }
    }
    const double v = whole + fraction;
    // Values from 1 up to but not including 2958466 are accepted, so "0" gives an empty inner
    // optional.
    if (v >= 1 && v < 2958466) return std::optional<double>(v);
    return std::optional<double>();
}

// The time after the date: "hh:nn[:ss[.fff]]" with an optional AM/PM. False when malformed.
bool ReadTime(std::u16string_view s, size_t pos, int& h, int& mi, int& sec, int& ms) {
    int n;
    h = ReadNumber(s, pos, n);
    if (h < 0 || pos >= s.size() || s[pos] != u':') return false;
    ++pos;
    mi = ReadNumber(s, pos, n);
    if (mi < 0) return false;
    if (pos < s.size() && s[pos] == u':') {
        ++pos;
        sec = ReadNumber(s, pos, n);
        if (sec < 0) return false;
        if (pos < s.size() && (s[pos] == u'.' || s[pos] == u',')) {
            ++pos;
            int digits;
            int frac = ReadNumber(s, pos, digits);
            if (frac < 0) return false;
            while (digits > 3) frac /= 10, --digits;
            while (digits < 3) frac *= 10, ++digits;
            ms = frac;
        }
    }
    while (pos < s.size() && s[pos] == u' ') ++pos;
    // Whatever follows the time must be empty or an AM/PM marker. "12 AM" becomes hour 0 and "3
    // PM" becomes 15, and with a marker an hour of 0 or over 12 fails.
    const std::u16string rest = text::Upper(s.substr(pos));
    if (rest == u"PM" || rest == u"P.M.") {
        if (h < 1 || h > 12) return false;
        if (h != 12) h += 12;
    } else if (rest == u"AM" || rest == u"A.M.") {
        if (h < 1 || h > 12) return false;
        if (h == 12) h = 0;
    } else if (!rest.empty()) {
        return false;
    }
    return h <= 23 && mi <= 59 && sec <= 59;
}

}  // namespace

std::u16string Format(double oleDate) {
    double days = std::floor(oleDate);
    // Rounds to whole seconds; when rounding reaches 86400 the day is carried forward, so the time
    // never reads 24:00:00.
    long long secs = std::llround((oleDate - days) * 86400.0);
    if (secs >= 86400) {
        days += 1;
        secs -= 86400;
    }
    int y, m, d;
    DecodeDate(days, y, m, d);
    return Pad(y, 4) + u"-" + Pad(m, 2) + u"-" + Pad(d, 2) + u" " + Pad(static_cast<int>(secs / 3600), 2) + u":" +
           Pad(static_cast<int>(secs / 60 % 60), 2) + u":" + Pad(static_cast<int>(secs % 60), 2);
}

std::optional<double> ParseDateTime(std::u16string_view input) {
    const std::u16string_view s = text::Trim(input);
    if (s.empty() || !IsDigit(s[0])) return std::nullopt;
    // Returns the inner optional as it is, so an out-of-range plain number ends parsing with no
    // value instead of being tried as a date.
    if (auto plain = PlainDayNumber(s)) return *plain;
    size_t pos = 0;
    int c1, c2, c3;
    const int a = ReadNumber(s, pos, c1);
    if (pos >= s.size()) return std::nullopt;
    const char16_t sep = s[pos];
    if (sep != u'-' && sep != u'.' && sep != u'/') return std::nullopt;
    ++pos;
    const int b = ReadNumber(s, pos, c2);
    if (b < 0 || pos >= s.size() || s[pos] != sep) return std::nullopt;
    ++pos;
    const int c = ReadNumber(s, pos, c3);
    if (c < 0) return std::nullopt;
    int y, mo, d;
    // A four-digit first field means year first. With '.' or '-' the day comes first. With '/' a
    // first field over 12 is the day, so "13/04/26" is day 13, while "03/04/26" is read as month
    // 3, day 4.
    if (c1 == 4) {  // yyyy-mm-dd, yyyy.mm.dd, yyyy/mm/dd
        y = a, mo = b, d = c;
    } else if (sep == u'.' || sep == u'-') {  // dd.mm.yyyy
        d = a, mo = b, y = FullYear(c, c3);
    } else if (a > 12) {  // dd/mm/yyyy
        d = a, mo = b, y = FullYear(c, c3);
    } else {  // m/d/yyyy
        mo = a, d = b, y = FullYear(c, c3);
    }
    if (pos < s.size() && s[pos] == u'.') ++pos;  // "13.12.2026." in some locales
    int h = 0, mi = 0, sec = 0, ms = 0;
    while (pos < s.size() && (s[pos] == u' ' || s[pos] == u'T')) ++pos;
    // Any text left after the date must parse as a time, otherwise the whole input is rejected.
    if (pos < s.size() && !ReadTime(s, pos, h, mi, sec, ms)) return std::nullopt;
    if (!EncodeDate(y, mo, d)) return std::nullopt;
    return OleFromParts(y, mo, d, h, mi, sec, ms);
}

// Drops the directory and everything from the first dot, then splits on '_'. At least eight parts
// are needed, so "X_2026_12_13_08_30_05_123.bak" reads as 08:30:05.123 on that day.
std::optional<double> ParseNameStamp(std::u16string_view fileName) {
    std::u16string_view name = fileName;
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string_view::npos) name = name.substr(slash + 1);
    const size_t dot = name.find(u'.');
    if (dot != std::u16string_view::npos) name = name.substr(0, dot);
    // The stamp is the last seven parts: yyyy_mm_dd_hh_nn_ss_zzz, after at least a module code.
    std::vector<std::u16string_view> parts;
    for (size_t from = 0;;) {
        const size_t at = name.find(u'_', from);
        parts.push_back(name.substr(from, at == std::u16string_view::npos ? std::u16string_view::npos : at - from));
        if (at == std::u16string_view::npos) break;
        from = at + 1;
    }
    if (parts.size() < 8) return std::nullopt;
    int v[7];
    static const size_t widths[7] = {4, 2, 2, 2, 2, 2, 3};
    for (int i = 0; i < 7; ++i) {
        const std::u16string_view p = parts[parts.size() - 7 + i];
        // Each stamp part must have exactly its width in digits, so a month written "1" instead of
        // "01" is rejected.
        if (p.size() != widths[i]) return std::nullopt;
        v[i] = 0;
        for (char16_t ch : p) {
            if (!IsDigit(ch)) return std::nullopt;
            v[i] = v[i] * 10 + (ch - u'0');
        }
    }
    if (v[3] > 23 || v[4] > 59 || v[5] > 59 || !EncodeDate(v[0], v[1], v[2])) return std::nullopt;
    return OleFromParts(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}

}  // namespace pv::backupdate
