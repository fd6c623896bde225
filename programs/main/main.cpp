// PVFREE.exe: the main program.
#include <windows.h>

#include "app/startup.h"
#include "foundation/program_arguments.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        return pv::RunMainProgram(pv::ProgramArguments());
    } catch (...) {
        // Any exception that escapes the program becomes exit code 1.
        return 1;
    }
}
