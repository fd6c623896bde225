/*
 * Joins the user's short date and short time with one space; a part that fails to format stays
 * empty, since its buffer starts zeroed.
 */
#include "cleaners/ui/report_time.h"

#include <windows.h>

namespace pv {

std::wstring ReportCreatedAtText() {
    wchar_t date[128] = {}, time[128] = {};
    ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, 128);
    ::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 128);
    return std::wstring(date) + L" " + time;
}

}  // namespace pv
