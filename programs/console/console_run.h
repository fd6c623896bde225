// The console program's commands over the engines: the inventory, the unattended uninstall, the
// leftover search for programs removed earlier and the backup sets. No window code: what it has
// to say goes to the two outputs it is given.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace pv::console {

// Exit codes a deployment tool can act on.
enum ExitCode : int {
    kExitDone = 0,
    kExitFailed = 1,
    kExitNotFound = 2,
    kExitRestartNeeded = 3,
    kExitRefused = 4,
};

struct ConsoleIo {
    std::function<void(const std::string& utf8)> out;  // machine output (stdout)
    std::function<void(const std::string& utf8)> err;  // messages (stderr)
    // Whether this process may change the system (runs elevated); why not, when it may not.
    std::function<bool(std::wstring& why)> isElevated;
};

// The real check: an administrator's token that can write below HKEY_LOCAL_MACHINE.
bool ProcessIsElevated(std::wstring& why);

// Runs one command line (the words after the program name); returns the exit code.
int RunConsole(const std::vector<std::wstring>& args, const ConsoleIo& io);

// The help text.
std::string HelpText();

}  // namespace pv::console
