// A test-only stand-in for the file-system filter driver: the port's server. It answers the
// logger's commands, sends notifications for the processes, registry changes and file writes that
// cooperative fake setups announce, holds each registry change until the logger replied, checks
// right after the reply that the undo record is on disk, and appends the file events of watched
// processes to their "log.txt" in the driver's line form. Everything it sees goes to a log:
//   pvdrvsim.exe <port name> <log file>
// It ends when the logger disconnects.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/driver_messages.h"
#include "monitoring/tests/standins/standin_common.h"

using namespace pv;

namespace {

std::wstring g_port;
std::wstring g_logFile;
std::mutex g_logLock;
HANDLE g_msg = INVALID_HANDLE_VALUE;
std::mutex g_notifyLock;  // one held notification at a time
std::atomic<uint64_t> g_messageId{1};
std::atomic<uint32_t> g_fileWrites{0};
std::atomic<bool> g_sessionOpen{false};

std::mutex g_stateLock;
std::map<uint32_t, std::wstring> g_folders;  // watched pid -> raw log folder
std::set<std::wstring> g_written;            // upper-cased paths written in this session
std::set<uint32_t> g_announced;              // processes that announced themselves
uint32_t g_ignoredPid = 0;
std::wstring g_ignoredName;

void Log(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (FILE* f = _wfopen(g_logFile.c_str(), L"ab")) {
        const std::string u = standin::ToUtf8(line) + "\r\n";
        fwrite(u.data(), 1, u.size(), f);
        fclose(f);
    }
}

std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(::towupper(c));
    return s;
}

// "\DosDevices\C:\...\log.txt" -> "C:\..."
std::wstring FolderOfLogPath(const std::u16string& p) {
    std::wstring s(p.begin(), p.end());
    const std::wstring prefix = L"\\DosDevices\\";
    if (s.compare(0, prefix.size(), prefix) == 0) s.erase(0, prefix.size());
    const size_t slash = s.rfind(L'\\');
    return slash == std::wstring::npos ? s : s.substr(0, slash);
}

bool OverlappedIo(bool write, void* buffer, DWORD size, DWORD& done) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? ::WriteFile(g_msg, buffer, size, nullptr, &ov) : ::ReadFile(g_msg, buffer, size, nullptr, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = TRUE;
    if (ok) ok = ::GetOverlappedResult(g_msg, &ov, &done, TRUE);
    ::CloseHandle(ov.hEvent);
    return ok != FALSE;
}

int64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::wstring FolderOf(uint32_t pid) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    const auto it = g_folders.find(pid);
    return it == g_folders.end() ? std::wstring() : it->second;
}

// Sends one notification; for held kinds waits for the reply. False when the logger is gone.
bool Notify(drvmsg::Notification n, drvmsg::Reply* reply) {
    std::lock_guard<std::mutex> lock(g_notifyLock);
    n.messageId = g_messageId++;
    n.replyLength = static_cast<uint32_t>(drvmsg::kReplySize);
    drvmsg::Bytes bytes = drvmsg::EncodeNotification(n);
    DWORD done = 0;
    if (!OverlappedIo(true, bytes.data(), static_cast<DWORD>(bytes.size()), done)) return false;
    if (!reply) return true;
    uint8_t answer[2048];
    if (!OverlappedIo(false, answer, sizeof answer, done)) return false;
    const auto r = drvmsg::ParseReply({reinterpret_cast<const char*>(answer), done});
    if (!r || done != drvmsg::kReplySize) {
        Log(L"BAD-REPLY size=" + std::to_wstring(done));
        return false;
    }
    if (r->messageId != n.messageId) Log(L"BAD-REPLY-ID " + std::to_wstring(r->messageId));
    *reply = *r;
    return true;
}

void AppendLogLine(uint32_t pid, const std::wstring& line) {
    const std::wstring folder = FolderOf(pid);
    if (folder.empty() || !g_sessionOpen) return;
    const std::wstring file = folder + L"\\log.txt";
    HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Log(L"LOG-WRITE-FAILED " + file);
        return;
    }
    std::wstring text;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) text += L'\xFEFF';
    text += line + L"\r\n";
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
    ::CloseHandle(h);
}

// A held registry change: notification, reply, then the undo record must be on disk already.
void HeldRegistry(uint32_t kind, uint32_t pid, const std::wstring& name, const std::wstring& kernelKey, bool expectRecord) {
    const std::wstring folder = FolderOf(pid);
    const std::wstring undo = folder.empty() ? std::wstring() : folder + L"\\undo.reg";
    const int64_t before = undo.empty() ? -1 : FileSize(undo);
    drvmsg::Notification n;
    n.pid = pid;
    n.kind = kind;
    n.textA = std::u16string(name.begin(), name.end());
    n.textB = std::u16string(kernelKey.begin(), kernelKey.end());
    drvmsg::Reply r;
    if (!Notify(n, &r)) return;
    const int64_t after = undo.empty() ? -1 : FileSize(undo);
    const bool grew = after > before;
    Log(std::wstring(kind == drvmsg::kKindSetValue ? L"SETVAL " : L"MKKEY ") + std::to_wstring(pid) + L" " + kernelKey +
        L" " + name + (folder.empty() ? L" unwatched" : grew ? L" UNDO-OK" : expectRecord ? L" UNDO-MISSING" : L" no-record"));
}

void WatchProcessEnd(uint32_t pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return;
    std::thread([h, pid] {
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
        drvmsg::Notification n;
        n.pid = pid;
        n.ended = 1;
        n.kind = drvmsg::kKindProcess;
        Notify(n, nullptr);
        Log(L"ENDED " + std::to_wstring(pid));
    }).detach();
}

std::wstring HandleSetupRequest(const std::wstring& request) {
    const auto f = standin::SplitTabs(request);
    const std::wstring& verb = f[0];
    const uint32_t pid = f.size() > 1 ? static_cast<uint32_t>(_wtoi(f[1].c_str())) : 0;
    if (verb == L"HELLO" && f.size() >= 4) {
        // HELLO pid parent image
        drvmsg::Notification n;
        n.pid = pid;
        n.parentPid = static_cast<uint32_t>(_wtoi(f[2].c_str()));
        n.kind = drvmsg::kKindProcess;
        const std::wstring device = standin::ToDevicePath(f[3]);
        n.textA = std::u16string(device.begin(), device.end());
        {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_announced.insert(pid);
        }
        WatchProcessEnd(pid);
        drvmsg::Reply r;
        if (!Notify(n, &r)) return L"OK";
        if (r.watch == 1) {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_folders.emplace(pid, FolderOfLogPath(r.logPath));
        }
        Log(L"PROCESS " + std::to_wstring(pid) + L" parent=" + f[2] + L" watch=" + std::to_wstring(r.watch) +
            L" orig=" + std::to_wstring(r.originalSetupPid) + L" log=" + std::wstring(r.logPath.begin(), r.logPath.end()));
        return L"OK";
    }
    if (verb == L"MKKEY" && f.size() >= 4) {  // MKKEY pid exists path
        HeldRegistry(drvmsg::kKindCreateKey, pid, L"", f[3], f[2] == L"0");
        return L"GO";
    }
    if (verb == L"SETVAL" && f.size() >= 4) {  // SETVAL pid path name
        HeldRegistry(drvmsg::kKindSetValue, pid, f[3], f[2], true);
        return L"GO";
    }
    if (verb == L"WRITE" && f.size() >= 3) {  // WRITE pid path
        const std::wstring up = Upper(f[2]);
        const bool watched = !FolderOf(pid).empty();
        bool first = false;
        if (watched) {
            std::lock_guard<std::mutex> lock(g_stateLock);
            first = g_written.insert(up).second;
        }
        const bool existed = ::GetFileAttributesW(f[2].c_str()) != INVALID_FILE_ATTRIBUTES;
        if (watched) ++g_fileWrites;
        AppendLogLine(pid, (first && existed ? L"*" : L"") + f[2]);
        return L"GO";
    }
    if ((verb == L"RENDIR" || verb == L"RENFILE") && f.size() >= 4) {
        AppendLogLine(pid, std::wstring(verb == L"RENDIR" ? L"<#" : L"<-") + standin::ToDevicePath(f[2]));
        AppendLogLine(pid, L"->" + standin::ToDevicePath(f[3]));
        return L"GO";
    }
    if (verb == L"BENCHSET" && f.size() >= 4) {  // BENCHSET pid count key: held value changes, timed
        const int count = _wtoi(f[2].c_str());
        LARGE_INTEGER freq, a, b;
        ::QueryPerformanceFrequency(&freq);
        ::QueryPerformanceCounter(&a);
        for (int i = 0; i < count; ++i) {
            drvmsg::Notification n;
            n.pid = pid;
            n.kind = drvmsg::kKindSetValue;
            const std::wstring name = L"v" + std::to_wstring(i);
            n.textA.assign(name.begin(), name.end());
            n.textB.assign(f[3].begin(), f[3].end());
            drvmsg::Reply r;
            if (!Notify(n, &r)) break;
        }
        ::QueryPerformanceCounter(&b);
        return std::to_wstring((b.QuadPart - a.QuadPart) * 1000000 / freq.QuadPart);
    }
    if (verb == L"BENCHWRITE" && f.size() >= 5) {  // BENCHWRITE pid count folder distinct: file events, one batch
        const std::wstring folder = FolderOf(pid);
        const int count = _wtoi(f[2].c_str()), distinct = std::max(1, _wtoi(f[4].c_str()));
        std::wstring text = L"\xFEFF";
        for (int i = 0; i < count; ++i) text += f[3] + L"\\f" + std::to_wstring(i % distinct) + L".dat\r\n";
        HANDLE h = ::CreateFileW((folder + L"\\log.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            ::WriteFile(h, text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
            ::CloseHandle(h);
        }
        g_fileWrites += count;
        return L"GO";
    }
    return L"?";
}

void ServeSetupClient(HANDLE pipe) {
    std::vector<wchar_t> buffer(8192);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size() * 2), &got, nullptr)) break;
        const std::wstring answer = HandleSetupRequest(std::wstring(buffer.data(), got / 2));
        DWORD written = 0;
        if (!::WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size() * 2), &written, nullptr)) break;
    }
    ::CloseHandle(pipe);
}

void ServeSetups() {
    const std::wstring name = standin::SetupPipe(g_port);
    for (;;) {
        HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return;
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            ::CloseHandle(pipe);
            continue;
        }
        std::thread(ServeSetupClient, pipe).detach();
    }
}

void Answer(HANDLE cmd, HRESULT hr, const void* data, uint32_t n) {
    std::vector<uint8_t> out(8 + n);
    memcpy(out.data(), &hr, 4);
    memcpy(out.data() + 4, &n, 4);
    if (n) memcpy(out.data() + 8, data, n);
    DWORD written = 0;
    ::WriteFile(cmd, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    g_port = argv[1];
    g_logFile = argv[2];
    HANDLE cmd = ::CreateNamedPipeW(standin::PortPipe(g_port, L".cmd").c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    g_msg = ::CreateNamedPipeW(standin::PortPipe(g_port, L".msg").c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (cmd == INVALID_HANDLE_VALUE || g_msg == INVALID_HANDLE_VALUE) return 3;
    std::thread(ServeSetups).detach();
    Log(L"READY");
    if (!::ConnectNamedPipe(cmd, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 4;
    uint8_t buffer[65536];
    DWORD got = 0;
    if (!::ReadFile(cmd, buffer, sizeof buffer, &got, nullptr) || got != 4) return 5;
    uint32_t loggerPid = 0;
    memcpy(&loggerPid, buffer, 4);
    Answer(cmd, S_OK, nullptr, 0);
    {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!::ConnectNamedPipe(g_msg, &ov)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_IO_PENDING) ::WaitForSingleObject(ov.hEvent, INFINITE);
        }
        ::CloseHandle(ov.hEvent);
    }
    Log(L"CONNECTED " + std::to_wstring(loggerPid));
    for (;;) {
        if (!::ReadFile(cmd, buffer, sizeof buffer, &got, nullptr)) break;
        const auto c = drvmsg::ParseCommand({reinterpret_cast<const char*>(buffer), got});
        if (!c) {
            Log(L"CMD-BAD size=" + std::to_wstring(got));
            Answer(cmd, E_INVALIDARG, nullptr, 0);
            continue;
        }
        std::wstring detail;
        switch (c->code) {
        case drvmsg::kBeginSession:
            g_sessionOpen = true;
            break;
        case drvmsg::kEndSession:
            g_sessionOpen = false;
            break;
        case drvmsg::kWatchProcess: {
            std::lock_guard<std::mutex> lock(g_stateLock);
            // A process watched by command (not announced by a cooperative setup): its end is
            // reported all the same.
            if (g_folders.emplace(c->pid, FolderOfLogPath(c->text)).second && !g_announced.count(c->pid))
                WatchProcessEnd(c->pid);
            detail = L" " + std::to_wstring(c->pid) + L" " + std::to_wstring(c->parentPid) + L" " +
                     std::to_wstring(c->originalSetupPid) + L" " + std::wstring(c->text.begin(), c->text.end());
            break;
        }
        case drvmsg::kIgnoreProcessName:
            g_ignoredName.assign(c->text.begin(), c->text.end());
            detail = L" " + g_ignoredName;
            break;
        default:
            break;
        }
        Log(L"CMD " + std::to_wstring(c->code) + L" size=" + std::to_wstring(got) + detail);
        if (c->code == drvmsg::kQueryCounters) {
            const uint32_t counters[3] = {g_fileWrites.load(), 1, 0};
            Answer(cmd, S_OK, counters, sizeof counters);
        } else {
            Answer(cmd, S_OK, nullptr, 0);
        }
    }
    Log(L"DISCONNECTED");
    return 0;
}
