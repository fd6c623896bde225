// A stand-in for PVFREE.exe in the guard's tests: appends its command line (UTF-8, one line) to
// the file named by PV_ARGRECORD and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t path[MAX_PATH] = {};
    if (!::GetEnvironmentVariableW(L"PV_ARGRECORD", path, MAX_PATH)) return 1;
    const wchar_t* line = ::GetCommandLineW();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), n, nullptr, nullptr);
    FILE* f = _wfopen(path, L"ab");
    if (!f) return 1;
    std::fwrite(utf8.data(), 1, utf8.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
    return 0;
}
