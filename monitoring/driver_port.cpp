/*
 * Implements the logger's side of the driver port. Connect opens the port and keeps its handle.
 * Each command is built by a drvmsg encoder and goes through Send, which lets one caller at a time
 * through sendLock_. StartReceiving launches one thread running Receive, which loops: it posts one
 * overlapped receive, waits for it or for the stop event, parses the notification, asks the
 * handler for a reply and sends that reply back. Close sets the stop event and joins that thread
 * before releasing the port.
 */
#include "monitoring/driver_port.h"

#include <cwchar>

#include "foundation/debuglog.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"

// The Filter Manager's user-mode functions (fltlib), declared with plain buffers.
extern "C" {
HRESULT WINAPI FilterConnectCommunicationPort(LPCWSTR portName, DWORD options, LPCVOID context, WORD contextSize,
                                              LPSECURITY_ATTRIBUTES security, HANDLE* port);
HRESULT WINAPI FilterSendMessage(HANDLE port, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned);
HRESULT WINAPI FilterGetMessage(HANDLE port, LPVOID buffer, DWORD bufferSize, LPOVERLAPPED overlapped);
HRESULT WINAPI FilterReplyMessage(HANDLE port, LPVOID reply, DWORD replySize);
}

namespace pv {

TDriverPort::~TDriverPort() { Close(); }

bool TDriverPort::Connect(const std::wstring& portName, long* hresult) {
    HANDLE h = INVALID_HANDLE_VALUE;
    HRESULT hr = E_FAIL;
    try {
        // Any exception from the call becomes E_FAIL, so Connect reports only through its return
        // value and hresult.
        hr = ::FilterConnectCommunicationPort(portName.c_str(), 0, nullptr, 0, nullptr, &h);
    } catch (...) {
        hr = E_FAIL;
    }
    if (hresult) *hresult = hr;
    // A success code that comes with a null or invalid handle is also treated as a failure, so
    // port_ only ever holds a handle the call filled in.
    if (FAILED(hr) || h == INVALID_HANDLE_VALUE || h == nullptr) {
        // The result is shown as eight upper-case hex digits; for example, E_FAIL appears as
        // 80004005.
        DebugLine(L"PV Logger: the driver's port could not be reached (0x" + [hr] {
            wchar_t b[16];
            swprintf(b, 16, L"%08lX", static_cast<unsigned long>(hr));
            return std::wstring(b);
        }() + L")");
        return false;
    }
    port_.reset(h);
    return true;
}

bool TDriverPort::Send(const drvmsg::Bytes& message, void* answer, DWORD answerSize) {
    if (!port_) return false;
    // Commands from different threads go out one at a time; the receiving thread never takes this
    // lock because replies use FilterReplyMessage.
    std::lock_guard<std::mutex> lock(sendLock_);
    DWORD returned = 0;
    // The send function takes a non-const input pointer, so it is handed a mutable copy of the
    // message.
    drvmsg::Bytes copy = message;
    HRESULT hr = E_FAIL;
    try {
        hr = ::FilterSendMessage(port_.get(), copy.data(), static_cast<DWORD>(copy.size()), answer, answerSize, &returned);
    } catch (...) {
        return false;
    }
    // The byte count in returned is not consulted; callers read the answer buffer themselves.
    return SUCCEEDED(hr);
}

bool TDriverPort::BeginSession() { return Send(drvmsg::BeginSession()); }
bool TDriverPort::EndSession() { return Send(drvmsg::EndSession()); }

bool TDriverPort::WatchProcess(uint32_t pid, uint32_t parentPid, uint32_t originalSetupPid, const std::wstring& logPath) {
    const auto message = drvmsg::WatchProcess(pid, parentPid, originalSetupPid, ToU16(logPath));
    if (!message) {
        DebugLine(L"PV Logger: log path too long for the driver, process not watched: " + logPath);
        return false;
    }
    return Send(*message);
}

bool TDriverPort::QueryCounters(drvmsg::Counters& counters) {
    // counters is reset first, so a caller sees zeros after a failed send.
    counters = {};
    uint8_t answer[drvmsg::kCountersReplySize] = {};
    if (!Send(drvmsg::QueryCounters(), answer, sizeof answer)) return false;
    // Send succeeded, so true is returned even when parsing yields nothing and counters stays
    // zero.
    if (const auto c = drvmsg::ParseCounters({reinterpret_cast<const char*>(answer), sizeof answer})) counters = *c;
    return true;
}

bool TDriverPort::IgnoreProcessName(const std::wstring& name) {
    const auto message = drvmsg::IgnoreProcessName(ToU16(name));
    // An empty name, or one too long, produces no message; the method then returns false without
    // sending anything.
    return message && Send(*message);
}

bool TDriverPort::StartReceiving(Handler handler) {
    // A second start is refused while the thread exists, so only one receiver ever reads the port.
    if (!port_ || thread_.joinable()) return false;
    // The stop event is manual-reset, so once Close sets it, it stays signalled for every later
    // wait.
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_) return false;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { Receive(); });
    return true;
}

void TDriverPort::Receive() {
    // The receives signal this auto-reset event; it is created on this thread and closed when the
    // loop returns.
    UniqueHandle event(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!event) return;
    alignas(8) uint8_t buffer[drvmsg::kReceiveBufferSize];
    for (;;) {
        // Each receive gets a fresh OVERLAPPED and a zeroed buffer, so a shorter message never
        // shows fields left over from the previous one.
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        ::memset(buffer, 0, sizeof buffer);
        const HRESULT hr = ::FilterGetMessage(port_.get(), buffer, sizeof buffer, &ov);
        if (hr == HRESULT_FROM_WIN32(ERROR_IO_PENDING)) {
            const HANDLE waits[] = {event.get(), stop_.get()};
            // Waits for either the receive or the stop event; index 0 means a message arrived.
            const DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            // On stop or a failed wait, the pending receive is cancelled and then waited for with
            // bWait TRUE. The OVERLAPPED and the buffer live in this stack frame and must not be
            // written after the thread returns.
            if (w != WAIT_OBJECT_0) {
                ::CancelIoEx(port_.get(), &ov);
                DWORD ignored = 0;
                ::GetOverlappedResult(port_.get(), &ov, &ignored, TRUE);
                return;
            }
            DWORD got = 0;
            // This is a non-waiting check of the already signalled receive; a failure here ends
            // the thread.
            if (!::GetOverlappedResult(port_.get(), &ov, &got, FALSE)) {
                DebugLine(L"PV Logger: receiving from the driver failed: " + ErrorText(::GetLastError()));
                return;  // the driver went away
            }
        } else if (FAILED(hr)) {
            DebugLine(L"PV Logger: receiving from the driver failed");
            return;
        }
        // The counter goes up even when the bytes do not parse or no reply follows.
        ++received_;
        // The whole 1080-byte buffer is passed in; ParseNotification needs only the 1056 bytes of
        // header and body.
        const auto n = drvmsg::ParseNotification({reinterpret_cast<const char*>(buffer), sizeof buffer});
        // A notification that does not parse, or the lack of a handler, means no reply, and the
        // loop reads the next message.
        if (!n || !handler_) continue;
        const std::optional<drvmsg::Reply> reply = handler_(*n);
        if (!reply) continue;
        auto bytes = drvmsg::EncodeReply(*reply);
        if (!bytes) {
            // A path that does not fit: the process is not watched, the driver still gets its answer.
            drvmsg::Reply refused{reply->messageId};
            bytes = drvmsg::EncodeReply(refused);
        }
        // Only accepted replies are counted; a failed reply does not end the loop.
        if (SUCCEEDED(::FilterReplyMessage(port_.get(), bytes->data(), static_cast<DWORD>(bytes->size())))) ++replied_;
    }
}

void TDriverPort::Close() {
    // The stop event is set before the join, so a pending receive is cancelled and Receive
    // returns.
    if (thread_.joinable()) {
        ::SetEvent(stop_.get());
        thread_.join();
    }
    // The port is released only after the join, so the thread never uses a closed handle. Close
    // can run more than once, and the destructor calls it again.
    port_.reset();
}

}  // namespace pv
