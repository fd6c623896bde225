#include "foundation/filetime.h"

#include <cmath>

namespace pv {

namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}
// Days from 0001-01-01 to the given date (proleptic Gregorian).
long long DayNumber(int y, int m, int d) {
    long long yy = y - 1;
    long long n = yy * 365 + yy / 4 - yy / 100 + yy / 400;
    for (int i = 1; i < m; ++i) n += DaysInMonth(y, i);
    return n + d - 1;
}
const long long kOleEpoch = DayNumber(1899, 12, 30);
}  // namespace

std::optional<double> EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<double>(DayNumber(year, month, day) - kOleEpoch);
}

void DecodeDate(double date, int& year, int& month, int& day) {
    long long n = static_cast<long long>(std::floor(date)) + kOleEpoch;
    int y = static_cast<int>(n / 366) + 1;
    while (DayNumber(y + 1, 1, 1) <= n) ++y;
    int m = 1;
    while (m < 12 && DayNumber(y, m + 1, 1) <= n) ++m;
    year = y;
    month = m;
    day = static_cast<int>(n - DayNumber(y, m, 1)) + 1;
}

double FileTimeToLocalDosDate(const FILETIME& utc) {
    FILETIME local;
    WORD dosDate = 0, dosTime = 0;
    if (!::FileTimeToLocalFileTime(&utc, &local)) return 0;
    if (!::FileTimeToDosDateTime(&local, &dosDate, &dosTime)) return 0;
    const int day = dosDate & 0x1F, month = (dosDate >> 5) & 0x0F, year = ((dosDate >> 9) & 0x7F) + 1980;
    const int sec = (dosTime & 0x1F) * 2, min = (dosTime >> 5) & 0x3F, hour = (dosTime >> 11) & 0x1F;
    auto d = EncodeDate(year, month, day);
    if (!d || hour > 23 || min > 59 || sec > 59) return 0;
    return *d + (hour * 3600 + min * 60 + sec) / 86400.0;
}

std::wstring ShortDateText(double date) {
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

double Today() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return EncodeDate(st.wYear, st.wMonth, st.wDay).value_or(0);
}

}  // namespace pv
