// PVFREE.exe: the main program.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    std::vector<std::wstring> args;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    try {
        return pv::RunMainProgram(args);
    } catch (...) {
        return 1;
    }
}
