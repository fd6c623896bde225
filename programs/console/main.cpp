// purvane.exe: the suite's command line for scripts and deployment tools. A console program on
// the engines only; it never opens a window.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "programs/console/console_run.h"

namespace {

// Text to a console as UTF-16 (the console shows it whatever its code page), to a file or pipe
// as the UTF-8 bytes.
void Write(DWORD which, const std::string& utf8) {
    const HANDLE h = ::GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE || utf8.empty()) return;
    DWORD mode = 0;
    if (::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode)) {
        const std::wstring w = pv::FromUtf8(utf8);
        DWORD written = 0;
        ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr);
        return;
    }
    size_t done = 0;
    while (done < utf8.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(utf8.size() - done, 1u << 20));
        if (!::WriteFile(h, utf8.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

}  // namespace

int wmain(int, wchar_t**) {
    // No error boxes of the system either: a failure is reported on stderr.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::vector<std::wstring> args;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        ::LocalFree(argv);
    }
    try {
        pv::DetectEnvironment();
        pv::StartTick = ::GetTickCount();
        const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Per-user data is the console user's, as in the main program.
        if (pv::WindowsMajor >= 6) pv::ConsoleUserSid = pv::GetConsoleUserSid();
        pv::SetConsoleUserSidForRegistry(pv::ConsoleUserSid);
        // Without them the records and protocols are not found; the commands report what they miss.
        (void)pv::CreateDataFolders();
        pv::console::ConsoleIo io;
        io.out = [](const std::string& s) { Write(STD_OUTPUT_HANDLE, s); };
        io.err = [](const std::string& s) { Write(STD_ERROR_HANDLE, s); };
        io.isElevated = pv::console::ProcessIsElevated;
        const int code = pv::console::RunConsole(args, io);
        if (SUCCEEDED(com)) ::CoUninitialize();
        return code;
    } catch (...) {
        Write(STD_ERROR_HANDLE, "purvane: internal error\n");
        return pv::console::kExitFailed;
    }
}
