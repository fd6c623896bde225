/*
 * Converts calendar dates to and from OLE day counts by numbering days from 0001-01-01 in the
 * proleptic Gregorian calendar and subtracting the number of 1899-12-30. EncodeDate checks the
 * date and subtracts, DecodeDate walks years and then months forward from an estimate, and
 * OleFromParts adds the time of day as a fraction of a day.
 */
#include "foundation/ole_date.h"

#include <cmath>

namespace pv {

namespace {
constexpr bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
constexpr int DaysInMonth(int y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}
// Days from 0001-01-01 to the given date (proleptic Gregorian).
constexpr long long DayNumber(int y, int m, int d) {
    long long yy = y - 1;
    long long n = yy * 365 + yy / 4 - yy / 100 + yy / 400;
    for (int i = 1; i < m; ++i) n += DaysInMonth(y, i);
    return n + d - 1;
}
// A constant expression, so that dates computed while other files start up are right too.
constexpr long long kOleEpoch = DayNumber(1899, 12, 30);
}  // namespace

std::optional<double> EncodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    return static_cast<double>(DayNumber(year, month, day) - kOleEpoch);
}

void DecodeDate(double date, int& year, int& month, int& day) {
    // Floor, not truncation, so times before the epoch land on the right day: -0.25 floors to -1,
    // which gives 1899-12-29, and 1.5 gives 1899-12-31.
    long long n = static_cast<long long>(std::floor(date)) + kOleEpoch;
    // No year has more than 366 days, so this estimate never lies past the true year and the loop
    // only needs to step upward.
    int y = static_cast<int>(n / 366) + 1;
    while (DayNumber(y + 1, 1, 1) <= n) ++y;
    int m = 1;
    while (m < 12 && DayNumber(y, m + 1, 1) <= n) ++m;
    year = y;
    month = m;
    day = static_cast<int>(n - DayNumber(y, m, 1)) + 1;
}

double OleFromParts(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    const auto date = EncodeDate(year, month, day);
    if (!date) return 0;
    // The time parts are not range-checked; noon adds 43200 / 86400 = 0.5.
    return *date + (hour * 3600.0 + minute * 60.0 + second + millisecond / 1000.0) / 86400.0;
}

}  // namespace pv
