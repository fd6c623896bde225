/*
 * Splits this process's command line by the system's rules and returns the arguments without the
 * program's own name at index 0.
 */
#include "foundation/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

namespace pv {

std::vector<std::wstring> ProgramArguments() {
    std::vector<std::wstring> args;
    int argc = 0;
    // A failed split gives no arguments; the array from the split is released with LocalFree.
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    return args;
}

std::wstring FirstProgramArgument() {
    const std::vector<std::wstring> args = ProgramArguments();
    return args.empty() ? std::wstring() : args.front();
}

}  // namespace pv
