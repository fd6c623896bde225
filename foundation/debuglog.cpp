/*
 * Sends each debug line to the system debugger output and, when PV_DEBUGLOG names a file, also
 * appends it there as UTF-8 ending in CR LF.
 */
#include "foundation/debuglog.h"

#include <windows.h>

#include <mutex>
#include <string>

#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}

std::wstring LogFilePath() {
    wchar_t buf[1024];
    DWORD n = ::GetEnvironmentVariableW(L"PV_DEBUGLOG", buf, 1024);
    // 0 means the variable is unset; 1024 or more is the size a longer value would need, and such
    // a path is ignored so that nothing is logged to a file.
    if (n == 0 || n >= 1024) return {};
    return std::wstring(buf, n);
}
}  // namespace

void DebugLine(std::wstring_view line) {
    std::wstring text(line);
    ::OutputDebugStringW(text.c_str());
    // Read once, on the first call; later changes to the variable have no effect for the life of
    // the process.
    static const std::wstring path = LogFilePath();
    if (path.empty()) return;
    // The lock keeps lines written by threads of this process from interleaving in the file.
    std::lock_guard<std::mutex> lock(LogMutex());
    // Opened per line with shared append access so that several processes can write one file.
    UniqueFile f(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // A file that cannot be opened drops the line without error; the line was still sent to the
    // debugger above.
    if (!f) return;
    std::string bytes = ToUtf8(text);
    bytes += "\r\n";
    DWORD written = 0;
    ::WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace pv
