// The dates of a backup set, apart from files and clock: [Backup] DateTime of the information
// file and the stamp in the set's file name. Pure.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pv::backupdate {

// The fixed form written to [Backup] DateTime: "yyyy-mm-dd hh:nn:ss", whatever the locale.
// Seconds are rounded; 23:59:59.9 becomes midnight of the next day.
std::u16string Format(double oleDate);

// [Backup] DateTime as an OLE date. Besides the fixed form it takes what older versions wrote
// in the user's locale: "dd.mm.yyyy hh:nn:ss", "m/d/yyyy h:nn:ss AM", "dd/mm/yyyy" (day above
// 12), two-digit years, an ISO "T" with milliseconds, and a plain OLE day number ("45358,5").
// nullopt for anything else, for a date that does not exist or a time out of range.
std::optional<double> ParseDateTime(std::u16string_view text);

// The stamp "_yyyy_mm_dd_hh_nn_ss_zzz" at the end of a set's file name (folders and the
// ending are ignored), or nullopt when the name does not end in a valid one.
std::optional<double> ParseNameStamp(std::u16string_view fileName);

}  // namespace pv::backupdate
