#include "foundation/message_channel.h"

#include <sddl.h>

#include <algorithm>

#include "foundation/debuglog.h"
#include "foundation/files_processes.h"
#include "foundation/environment.h"
#include "foundation/textutil.h"

namespace pv::ipc {

namespace {

// What a caller may do with a pipe it did not make: read, write messages, set its read mode.
// Leaves out FILE_APPEND_DATA, which on a pipe is the right to create further instances.
constexpr DWORD kClientAccess = SYNCHRONIZE | READ_CONTROL | FILE_READ_DATA | FILE_READ_EA | FILE_READ_ATTRIBUTES |
                                FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES;
constexpr DWORD kPipeBuffer = 64 * 1024;

std::wstring Hex(DWORD v) {
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%X", static_cast<unsigned>(v));
    return buf;
}

// Waits for the event until the deadline, dispatching window messages meanwhile when asked.
// False on time-out, on `stop` or when the wait fails.
bool PumpingWait(HANDLE event, ULONGLONG deadline, bool infinite, bool pump, HANDLE stop = nullptr) {
    for (;;) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD left = infinite ? INFINITE : (now >= deadline ? 0 : static_cast<DWORD>(deadline - now));
        HANDLE events[2] = {event, stop};
        const DWORD count = stop ? 2 : 1;
        const DWORD r = pump ? ::MsgWaitForMultipleObjectsEx(count, events, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE)
                             : ::WaitForMultipleObjects(count, events, FALSE, left);
        if (r == WAIT_OBJECT_0) return true;
        if (!pump || r != WAIT_OBJECT_0 + count) return false;
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the caller's own loop.
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

// Sleeps for a slice, dispatching window messages meanwhile when asked.
void PumpingPause(DWORD ms, bool pump) {
    UniqueHandle never(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (never) PumpingWait(never.get(), ::GetTickCount64() + ms, false, pump);
}

// One overlapped read or write on a pipe with a bound. `more` tells a message longer than the
// buffer (the part that fitted is in the buffer).
bool PipeIo(HANDLE h, bool write, void* data, DWORD size, DWORD& done, ULONGLONG deadline, bool infinite, bool pump,
            HANDLE stop = nullptr, bool* more = nullptr) {
    UniqueHandle ev(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ev) return false;
    OVERLAPPED ov{};
    ov.hEvent = ev.get();
    done = 0;
    if (more) *more = false;
    const BOOL ok = write ? ::WriteFile(h, data, size, nullptr, &ov) : ::ReadFile(h, data, size, nullptr, &ov);
    const DWORD err = ok ? ERROR_SUCCESS : ::GetLastError();
    if (!ok && err != ERROR_IO_PENDING && err != ERROR_MORE_DATA) return false;
    if (!PumpingWait(ev.get(), deadline, infinite, pump, stop)) {
        // The operation must not outlive its buffer.
        ::CancelIoEx(h, &ov);
        ::GetOverlappedResult(h, &ov, &done, TRUE);
        return false;
    }
    if (::GetOverlappedResult(h, &ov, &done, FALSE)) return true;
    if (::GetLastError() != ERROR_MORE_DATA) return false;
    if (more) *more = true;
    return true;
}

std::u16string SidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!sid || !::ConvertSidToStringSidW(sid, &text)) return {};
    UniqueLocal owner(text);
    return ToU16(text);
}

bool TokenIdentity(HANDLE token, ClientIdentity& who) {
    alignas(8) uint8_t buffer[512];
    DWORD got = 0;
    if (!::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got)) return false;
    who.userSid = SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    if (who.userSid.empty()) return false;
    if (::GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &got)) {
        auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer);
        const UCHAR n = *::GetSidSubAuthorityCount(label->Label.Sid);
        if (n > 0) {
            who.integrity = *::GetSidSubAuthority(label->Label.Sid, n - 1u);
            who.integrityKnown = true;
        }
    }
    // Administrators counts only when the group is enabled in the token (an elevated caller).
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                   &admins)) {
        // CheckTokenMembership needs an impersonation token.
        UniqueHandle dup;
        if (::DuplicateToken(token, SecurityIdentification, dup.put())) {
            BOOL member = FALSE;
            if (::CheckTokenMembership(dup.get(), admins, &member)) who.administrator = member != FALSE;
        }
        ::FreeSid(admins);
    }
    who.known = true;
    return true;
}

}  // namespace

std::wstring PipePath(const std::wstring& channelName) { return L"\\\\.\\pipe\\" + channelName; }

bool IdentifyPipeClient(HANDLE pipe, ClientIdentity& who) {
    who = {};
    // Impersonation names the caller as the system authenticated it, not by a process id that
    // may be reused meanwhile.
    if (::ImpersonateNamedPipeClient(pipe)) {
        UniqueHandle token;
        const BOOL opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put());
        ::RevertToSelf();
        if (opened && TokenIdentity(token.get(), who)) return true;
        who = {};
    }
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &pid) || pid == 0) return false;
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    UniqueHandle token;
    if (!::OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_DUPLICATE, token.put())) return false;
    return TokenIdentity(token.get(), who);
}

std::wstring ChannelSddl(const std::vector<std::wstring>& fullSids, const std::vector<std::wstring>& clientSids,
                         bool administrators) {
    // Protected: nothing is inherited; nobody else is named, so nobody else gets in.
    std::wstring sddl = L"D:P";
    for (const auto& sid : fullSids)
        if (!sid.empty()) sddl += L"(A;;GA;;;" + sid + L")";
    if (administrators) sddl += L"(A;;GA;;;BA)";
    for (const auto& sid : clientSids)
        if (!sid.empty()) sddl += L"(A;;" + Hex(kClientAccess) + L";;;" + sid + L")";
    // Medium label, no write up: a low-integrity process cannot send.
    return sddl + L"S:(ML;;NW;;;ME)";
}

TMessageChannel::~TMessageChannel() { Destroy(); }

HANDLE TMessageChannel::NewInstance(bool first, DWORD* error) {
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE h = ::CreateNamedPipeW(path_.c_str(), openMode,
                                  PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                  PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, sd_ ? &sa_ : nullptr);
    if (h == INVALID_HANDLE_VALUE && error) *error = ::GetLastError();
    return h;
}

bool TMessageChannel::Create(const std::wstring& name, ChannelHandler handler, ChannelOptions options, DWORD* error) {
    Destroy();
    path_ = PipePath(name);
    handler_ = std::move(handler);
    options_ = std::move(options);
    options_.maxThreads = std::max<size_t>(1, options_.maxThreads);
    options_.maxQueue = std::max<size_t>(1, options_.maxQueue);
    if (!options_.identify) options_.identify = IdentifyPipeClient;
    DWORD dummy = 0;
    if (!error) error = &dummy;
    *error = ERROR_SUCCESS;
    if (!options_.sddl.empty()) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(options_.sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                    nullptr)) {
            *error = ::GetLastError();
            DebugLine(L"Channel " + name + L": access rules not understood (" + ErrorText(*error) + L")");
            return false;
        }
        sd_.reset(sd);
        sa_ = {sizeof sa_, sd, FALSE};
    }
    // The name must be free. FILE_FLAG_FIRST_PIPE_INSTANCE says so where the system honours it;
    // asking for an instance of the name catches the systems that do not (Wine 8).
    if (::WaitNamedPipeW(path_.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        *error = ERROR_ALREADY_EXISTS;
        sd_.reset();
        return false;
    }
    listening_.reset(NewInstance(true, error));
    if (!listening_) {
        sd_.reset();
        return false;
    }
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_) {
        *error = ::GetLastError();
        listening_.reset();
        return false;
    }
    stopping_ = false;
    accept_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void TMessageChannel::Destroy() {
    if (!accept_.joinable()) return;
    ::SetEvent(stop_.get());
    accept_.join();
    {
        std::lock_guard<std::mutex> g(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
    workers_.clear();
    for (HANDLE h : queue_) ::CloseHandle(h);
    queue_.clear();
    idle_ = 0;
    listening_.reset();
    stop_.reset();
    sd_.reset();
}

void TMessageChannel::AcceptLoop() {
    UniqueHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (connected) {
        if (!listening_) {
            listening_.reset(NewInstance(false, nullptr));
            if (!listening_) {
                // Out of instances or resources for a moment; try again shortly.
                if (::WaitForSingleObject(stop_.get(), 50) == WAIT_OBJECT_0) return;
                continue;
            }
        }
        OVERLAPPED ov{};
        ov.hEvent = connected.get();
        ::ResetEvent(connected.get());
        bool isConnected = false;
        if (::ConnectNamedPipe(listening_.get(), &ov)) {
            isConnected = true;
        } else {
            const DWORD err = ::GetLastError();
            if (err == ERROR_PIPE_CONNECTED) {
                isConnected = true;
            } else if (err == ERROR_IO_PENDING) {
                HANDLE events[2] = {connected.get(), stop_.get()};
                const DWORD r = ::WaitForMultipleObjects(2, events, FALSE, INFINITE);
                DWORD unused = 0;
                if (r != WAIT_OBJECT_0) {
                    ::CancelIoEx(listening_.get(), &ov);
                    ::GetOverlappedResult(listening_.get(), &ov, &unused, TRUE);
                    return;
                }
                isConnected = ::GetOverlappedResult(listening_.get(), &ov, &unused, FALSE) != FALSE;
            }
        }
        if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
        HANDLE pipe = listening_.release();
        if (!isConnected) {
            ::CloseHandle(pipe);
            continue;
        }
        std::unique_lock<std::mutex> g(lock_);
        if (queue_.size() >= options_.maxQueue) {
            g.unlock();
            ++refused_;
            ::DisconnectNamedPipe(pipe);
            ::CloseHandle(pipe);
            continue;
        }
        queue_.push_back(pipe);
        if (queue_.size() > idle_ && workers_.size() < options_.maxThreads) workers_.emplace_back([this] { Worker(); });
        g.unlock();
        wake_.notify_one();
    }
}

void TMessageChannel::Worker() {
    for (;;) {
        HANDLE pipe = nullptr;
        {
            std::unique_lock<std::mutex> g(lock_);
            ++idle_;
            wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            if (stopping_) return;
            pipe = queue_.front();
            queue_.pop_front();
        }
        const size_t now = ++running_;
        size_t peak = peak_.load();
        while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
        }
        Serve(pipe);
        --running_;
        ::CloseHandle(pipe);
    }
}

void TMessageChannel::Serve(HANDLE pipe) {
    std::vector<uint8_t> buffer(kMaxEnvelopeBytes + 1);
    DWORD got = 0;
    bool more = false;
    const ULONGLONG deadline = ::GetTickCount64() + options_.ioTimeoutMs;
    if (!PipeIo(pipe, false, buffer.data(), static_cast<DWORD>(buffer.size()), got, deadline, false, false, stop_.get(),
                &more) ||
        more)
        return;
    const Envelope e = DecodeEnvelope(buffer.data(), got);
    if (!e.valid) return;
    // The caller is known only once its message has been read.
    ClientIdentity who;
    if (!options_.identify(pipe, who) || !ClientAdmitted(who, options_.policy)) {
        ++refused_;
        DebugLine(L"Channel " + path_ + L": a message from " + (who.known ? FromU16(who.userSid) : L"an unknown caller") +
                  L" (integrity " + Hex(who.integrity) + L") was refused");
        return;
    }
    Bytes answer;
    handler_(e.message, e.size, answer);
    // Every message is answered, if only with an empty one: the sender learns that it arrived
    // and was taken, and never closes before the server has read it.
    if (answer.size() > e.answerCapacity) answer.resize(e.answerCapacity);
    DWORD written = 0;
    const ULONGLONG answerDeadline = ::GetTickCount64() + options_.ioTimeoutMs;
    if (!PipeIo(pipe, true, answer.data(), static_cast<DWORD>(answer.size()), written, answerDeadline, false, false,
                stop_.get()))
        return;
    // Closing now could drop the answer before the caller read it: wait until the caller closes.
    uint8_t rest[16];
    PipeIo(pipe, false, rest, sizeof rest, got, answerDeadline, false, false, stop_.get());
}

bool SendChannelMessage(const std::wstring& channelName, const Bytes& message, Bytes* answer, size_t answerCapacity,
                        DWORD timeoutMs, bool pump) {
    if (message.size() < 4 || message.size() > kMaxMessageBytes) return false;
    answerCapacity = answer ? std::min(std::max<size_t>(answerCapacity, 1), kMaxAnswerBytes) : 0;
    const bool infinite = timeoutMs == INFINITE;
    const ULONGLONG deadline = ::GetTickCount64() + (infinite ? 0 : timeoutMs);
    const std::wstring path = PipePath(channelName);
    UniqueFile pipe;
    for (;;) {
        // Identification only: the server may learn who calls, never act as the caller.
        pipe.reset(::CreateFileW(path.c_str(), GENERIC_READ | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                 nullptr));
        if (pipe) break;
        if (::GetLastError() != ERROR_PIPE_BUSY) return false;
        // Every instance is taken; the server makes the next one at once.
        if (!infinite && ::GetTickCount64() >= deadline) return false;
        PumpingPause(10, pump);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return false;
    Bytes envelope = EncodeEnvelope(static_cast<uint32_t>(answerCapacity), message);
    DWORD done = 0;
    if (!PipeIo(pipe.get(), true, envelope.data(), static_cast<DWORD>(envelope.size()), done, deadline, infinite, pump) ||
        done != envelope.size())
        return false;
    Bytes buffer(std::max<size_t>(answerCapacity, 1));
    bool more = false;
    if (!PipeIo(pipe.get(), false, buffer.data(), static_cast<DWORD>(buffer.size()), done, deadline, infinite, pump,
                nullptr, &more) ||
        more)
        return false;
    buffer.resize(done);
    if (answer) *answer = std::move(buffer);
    return true;
}

}  // namespace pv::ipc
