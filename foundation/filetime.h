// Dates are kept as OLE automation dates (days since 1899-12-30, fraction = time of day).
#pragma once
#include <windows.h>

#include <optional>
#include <string>

namespace pv {

// A valid calendar date as an OLE date, or nullopt.
std::optional<double> EncodeDate(int year, int month, int day);
void DecodeDate(double date, int& year, int& month, int& day);
// UTC file time -> local time at DOS date-time resolution (2 s). 0 when the conversion fails.
double FileTimeToLocalDosDate(const FILETIME& utc);
// Short date text in the user's locale; empty for 0.
std::wstring ShortDateText(double date);
// Today (local) as an OLE date.
double Today();

}  // namespace pv
