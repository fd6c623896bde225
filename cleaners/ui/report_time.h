// The date and time a cleaner page's report is stamped with: the user's short date and time.
#pragma once
#include <string>

namespace pv {

std::wstring ReportCreatedAtText();

}  // namespace pv
