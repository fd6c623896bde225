// The arguments the program was started with, as the system splits its command line.
#pragma once
#include <string>
#include <vector>

namespace pv {

// The arguments after the program's own name.
std::vector<std::wstring> ProgramArguments();
// The first of them, or empty when there is none.
std::wstring FirstProgramArgument();

}  // namespace pv
