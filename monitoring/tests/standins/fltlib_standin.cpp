// A test-only fltlib.dll: the Filter Manager's four port functions over two message-mode named
// pipes per port, served by the driver simulator. "<port>.msg" carries notifications to the
// logger and its replies back (overlapped, so a receive can wait while commands are sent);
// "<port>.cmd" carries commands and their answers, framed as [i32 HRESULT][u32 n][n bytes].
// Placed beside the logger in the tests' folder only; it never ships.
#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
std::map<HANDLE, HANDLE> g_commandPipes;  // message pipe -> command pipe
std::mutex g_sendLock;

std::wstring PipeName(const wchar_t* port, const wchar_t* suffix) {
    std::wstring name = port ? port : L"";
    while (!name.empty() && name[0] == L'\\') name.erase(0, 1);
    return L"\\\\.\\pipe\\" + name + suffix;
}

bool WriteAll(HANDLE pipe, const void* data, DWORD size) {
    DWORD written = 0;
    return ::WriteFile(pipe, data, size, &written, nullptr) && written == size;
}

// One framed answer from the command pipe.
HRESULT Transact(HANDLE pipe, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (returned) *returned = 0;
    if (!WriteAll(pipe, in, inSize)) return HRESULT_FROM_WIN32(::GetLastError());
    std::vector<uint8_t> answer(65536);
    DWORD got = 0;
    if (!::ReadFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &got, nullptr) || got < 8)
        return HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE);
    HRESULT hr = 0;
    uint32_t n = 0;
    memcpy(&hr, answer.data(), 4);
    memcpy(&n, answer.data() + 4, 4);
    if (n > got - 8) n = got - 8;
    const DWORD copy = out ? (n < outSize ? n : outSize) : 0;
    if (copy) memcpy(out, answer.data() + 8, copy);
    if (returned) *returned = copy;
    return hr;
}

HANDLE OpenPipe(const std::wstring& name, DWORD flags) {
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    DWORD mode = PIPE_READMODE_MESSAGE;
    ::SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
    return h;
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT WINAPI FilterConnectCommunicationPort(LPCWSTR portName, DWORD, LPCVOID, WORD,
                                                                    LPSECURITY_ATTRIBUTES, HANDLE* port) {
    if (!port) return E_INVALIDARG;
    *port = INVALID_HANDLE_VALUE;
    HANDLE cmd = OpenPipe(PipeName(portName, L".cmd"), 0);
    if (cmd == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The hello: the process id, so that the simulator can refuse a second client.
    const uint32_t pid = ::GetCurrentProcessId();
    const HRESULT hr = Transact(cmd, &pid, sizeof pid, nullptr, 0, nullptr);
    if (FAILED(hr)) {
        ::CloseHandle(cmd);
        return hr;
    }
    HANDLE msg = OpenPipe(PipeName(portName, L".msg"), FILE_FLAG_OVERLAPPED);
    if (msg == INVALID_HANDLE_VALUE) {
        ::CloseHandle(cmd);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    std::lock_guard<std::mutex> lock(g_lock);
    g_commandPipes[msg] = cmd;
    *port = msg;
    return S_OK;
}

__declspec(dllexport) HRESULT WINAPI FilterSendMessage(HANDLE port, LPVOID in, DWORD inSize, LPVOID out,
                                                       DWORD outSize, LPDWORD returned) {
    HANDLE cmd = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        const auto it = g_commandPipes.find(port);
        if (it == g_commandPipes.end()) return E_HANDLE;
        cmd = it->second;
    }
    std::lock_guard<std::mutex> lock(g_sendLock);
    return Transact(cmd, in, inSize, out, outSize, returned);
}

__declspec(dllexport) HRESULT WINAPI FilterGetMessage(HANDLE port, LPVOID buffer, DWORD size, LPOVERLAPPED ov) {
    if (ov) {
        if (::ReadFile(port, buffer, size, nullptr, ov)) return S_OK;
        const DWORD e = ::GetLastError();
        if (e == ERROR_IO_PENDING || e == ERROR_MORE_DATA) return HRESULT_FROM_WIN32(ERROR_IO_PENDING);
        return HRESULT_FROM_WIN32(e);
    }
    // Without an overlapped record: wait here, on an event whose low bit keeps the completion
    // from being queued to a completion port.
    OVERLAPPED own{};
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    own.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(event) | 1);
    DWORD got = 0;
    BOOL ok = ::ReadFile(port, buffer, size, nullptr, &own);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(port, &own, &got, TRUE);
    ::CloseHandle(event);
    return ok ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

__declspec(dllexport) HRESULT WINAPI FilterReplyMessage(HANDLE port, LPVOID reply, DWORD size) {
    OVERLAPPED ov{};
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ov.hEvent = event;
    DWORD written = 0;
    BOOL ok = ::WriteFile(port, reply, size, nullptr, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = ::GetOverlappedResult(port, &ov, &written, TRUE);
    ::CloseHandle(event);
    return ok ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

}  // extern "C"
