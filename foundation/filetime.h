// Dates of the system: file times, the user's date format and today, as OLE dates.
#pragma once
#include <windows.h>

#include <string>

#include "foundation/ole_date.h"

namespace pv {

// UTC file time -> local time at DOS date-time resolution (2 s). 0 when the conversion fails.
double FileTimeToLocalDosDate(const FILETIME& utc);
// Short date text in the user's locale; empty for 0.
std::wstring ShortDateText(double date);
// The time of day of a date in the user's long time format.
std::wstring TimeOfDayText(double date);
// Short date and long time in the user's locale, the time left out at midnight; empty for 0.
std::wstring DateTimeText(double date);
// Today (local) as an OLE date.
double Today();

}  // namespace pv
