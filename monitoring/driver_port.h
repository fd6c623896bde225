// The logger's side of the filter driver's communication port: the connection, the commands and
// the one receiving thread that reads notifications and sends the replies its handler makes.
//
// The receiving thread posts one overlapped receive at a time on an auto-reset event and waits
// for it; the port handle is not tied to a completion port, so no completion packets collect
// anywhere. Commands may be sent from any thread: they are sent one at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/handles.h"
#include "monitoring/driver_messages.h"

namespace pv {

class TDriverPort {
public:
    // Makes the reply to one notification, or none (process ends, unknown kinds). Runs on the
    // receiving thread; for held registry operations it returns only after its work is on disk.
    using Handler = std::function<std::optional<drvmsg::Reply>(const drvmsg::Notification&)>;

    TDriverPort() = default;
    ~TDriverPort();
    TDriverPort(const TDriverPort&) = delete;
    TDriverPort& operator=(const TDriverPort&) = delete;

    // Connects with no context data and default options. False (and the system's result in
    // hresult) when the port cannot be reached.
    bool Connect(const std::wstring& portName, long* hresult = nullptr);
    bool Connected() const { return static_cast<bool>(port_); }

    // Each command: true when it was sent without an error; false when not connected.
    bool BeginSession();
    bool EndSession();
    bool WatchProcess(uint32_t pid, uint32_t parentPid, uint32_t originalSetupPid, const std::wstring& logPath);
    bool QueryCounters(drvmsg::Counters& counters);  // zero when not connected
    bool IgnoreProcessName(const std::wstring& name);

    // Starts the receiving thread once; false when not connected or already started.
    bool StartReceiving(Handler handler);
    // Ends the receiving thread (at the end of the process) and closes the port.
    void Close();

    // Notifications read and replies sent, for the live window and the tests.
    uint64_t Received() const { return received_; }
    uint64_t Replied() const { return replied_; }

private:
    bool Send(const drvmsg::Bytes& message, void* answer = nullptr, DWORD answerSize = 0);
    void Receive();

    UniqueFile port_;
    std::mutex sendLock_;
    std::thread thread_;
    UniqueHandle stop_;
    Handler handler_;
    std::atomic<uint64_t> received_{0}, replied_{0};
};

}  // namespace pv
