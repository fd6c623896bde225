// Dates as OLE automation dates: days since 1899-12-30, the fraction is the time of day. Pure:
// builds on any platform.
#pragma once
#include <optional>

namespace pv {

// A valid calendar date (years 1 to 9999) as an OLE date, or nullopt.
std::optional<double> EncodeDate(int year, int month, int day);
void DecodeDate(double date, int& year, int& month, int& day);
// Date and time of day as one OLE date; 0 when the date is not a valid one.
double OleFromParts(int year, int month, int day, int hour, int minute, int second, int millisecond);

}  // namespace pv
