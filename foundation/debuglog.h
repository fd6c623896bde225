// Debug lines: always sent to the system's debug-string facility; also appended (UTF-8, one
// line each) to the file named by the environment variable PV_DEBUGLOG when it is set.
#pragma once
#include <string_view>

namespace pv {
void DebugLine(std::wstring_view line);
}
