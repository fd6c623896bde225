/*
 * Turns system times into OLE dates (whole days plus a fraction of a day) and formats such dates
 * with the user's locale. A file time is moved to local time and cut to DOS resolution, then
 * rebuilt through EncodeDate. The text functions split a date into its day and its fraction, fill
 * a SYSTEMTIME and hand it to the system formatters. A failure gives 0 or empty text, and 0 in
 * turn formats as empty.
 */
#include "foundation/filetime.h"

#include <cmath>

namespace pv {

double FileTimeToLocalDosDate(const FILETIME& utc) {
    FILETIME local;
    WORD dosDate = 0, dosTime = 0;
    if (!::FileTimeToLocalFileTime(&utc, &local)) return 0;
    if (!::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) return 0;
    // The DOS date packs the day in bits 0–4, the month in bits 5–8 and the years since 1980 in
    // bits 9–15. The time packs two-second units in bits 0–4, minutes in bits 5–10 and hours in
    // bits 11–15. For example, dosTime 35882 gives hour 17, minute 33 and second 20 (10 units ×
    // 2).
    const int day = dosDate & 0x1F, month = (dosDate >> 5) & 0x0F, year = ((dosDate >> 9) & 0x7F) + 1980;
    const int sec = (dosTime & 0x1F) * 2, min = (dosTime >> 5) & 0x3F, hour = (dosTime >> 11) & 0x1F;
    auto d = EncodeDate(year, month, day);
    // EncodeDate is empty for an impossible day. The bit fields allow an hour up to 31 and a
    // minute up to 63, so these are checked as well.
    if (!d || hour > 23 || min > 59 || sec > 59) return 0;
    // For 17:33:20 this adds 63200 / 86400 ≈ 0.7315 to the day number.
    return *d + (hour * 3600 + min * 60 + sec) / 86400.0;
}

std::wstring ShortDateText(double date) {
    // 0 is the "no date" value that the conversions return on failure, so it gives empty text
    // rather than a day.
    if (date == 0) return {};
    SYSTEMTIME st{};
    int y, m, d;
    DecodeDate(date, y, m, d);
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    wchar_t buf[128];
    int n = ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128);
    return n > 0 ? std::wstring(buf) : std::wstring();
}

std::wstring TimeOfDayText(double date) {
    // The fraction is rounded to whole seconds. A time within half a second of midnight rounds to
    // 86400, for example 0.999997 × 86400 = 86399.74. It is held at 86399 so the hour stays 23.
    long long seconds = std::llround((date - std::floor(date)) * 86400.0);
    if (seconds >= 86400) seconds = 86399;
    SYSTEMTIME st{};
    // Any valid day will do here, because only the time fields are formatted.
    st.wYear = 2000;
    st.wMonth = 1;
    st.wDay = 1;
    st.wHour = static_cast<WORD>(seconds / 3600);
    st.wMinute = static_cast<WORD>(seconds / 60 % 60);
    st.wSecond = static_cast<WORD>(seconds % 60);
    wchar_t buf[128];
    return ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buf, 128) > 0 ? std::wstring(buf) : std::wstring();
}

std::wstring DateTimeText(double date) {
    std::wstring text = ShortDateText(std::floor(date));
    // A fraction that rounds to 0 seconds counts as midnight, so the date is shown alone. A failed
    // date stays empty.
    if (text.empty() || std::llround((date - std::floor(date)) * 86400.0) == 0) return text;
    const std::wstring time = TimeOfDayText(date);
    // If the time cannot be formatted, the date is still shown on its own.
    return time.empty() ? text : text + L" " + time;
}

double Today() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    // Gives 0, the "no date" value, if EncodeDate refuses the local date.
    return EncodeDate(st.wYear, st.wMonth, st.wDay).value_or(0);
}

}  // namespace pv
