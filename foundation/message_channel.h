// Named message channels between the suite's programs: named pipes in message mode.
//
// A server (TMessageChannel) owns a name. Every sender connects, writes one envelope (answer
// capacity and message, foundation/message_codec.h), reads the answer (an empty one when it asked
// for none) and closes. The server takes connections on one thread and hands them to a pool of up to
// maxThreads handler threads through a queue of at most maxQueue waiting connections; a
// connection beyond that is closed unread. Before a handler sees a message, the server asks the
// system who sent it and refuses callers its policy does not admit.
//
// Each pipe carries a security descriptor that admits only the accounts of the policy and keeps
// processes below medium integrity out; the server checks the caller again, because the
// descriptor is the system's business and a system may not enforce it.
#pragma once
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/handles.h"
#include "foundation/message_codec.h"

namespace pv::ipc {

// "\\.\pipe\" + name.
std::wstring PipePath(const std::wstring& channelName);

// Runs on one of the channel's threads. `answer` starts empty; what the handler puts there is
// sent back, cut to the capacity the sender asked for.
using ChannelHandler = std::function<void(const uint8_t* message, size_t size, Bytes& answer)>;

// The identity of the process at the other end of a connected pipe (impersonation of the
// caller, else the caller's process token). False when the system does not tell.
bool IdentifyPipeClient(HANDLE pipe, ClientIdentity& who);

struct ChannelOptions {
    size_t maxThreads = 16;
    size_t maxQueue = 4096;
    ChannelPolicy policy;
    // The pipe's access rules (SDDL); ChannelSddl builds them from the policy.
    std::wstring sddl;
    // How the caller is identified; IdentifyPipeClient unless a test puts another in.
    std::function<bool(HANDLE pipe, ClientIdentity& who)> identify;
    // How long a connected caller may take to send its message, and to take its answer.
    DWORD ioTimeoutMs = 2000;
};

// The access rules for a channel: full access for `fullSids` (the server's own account, which
// creates the pipe's instances), read and write without the right to make instances for
// `clientSids`, Administrators with full access when `administrators` is set, and a medium
// mandatory label that keeps lower-integrity processes from writing.
std::wstring ChannelSddl(const std::vector<std::wstring>& fullSids, const std::vector<std::wstring>& clientSids,
                         bool administrators);

class TMessageChannel {
public:
    TMessageChannel() = default;
    ~TMessageChannel();
    TMessageChannel(const TMessageChannel&) = delete;
    TMessageChannel& operator=(const TMessageChannel&) = delete;

    // Creates the channel. False when the name is taken (another server has it) or the pipe
    // could not be made; `error` then holds the system's error code.
    bool Create(const std::wstring& name, ChannelHandler handler, ChannelOptions options, DWORD* error = nullptr);
    // Stops taking messages and waits for running handlers. Safe to call twice.
    void Destroy();
    bool Active() const { return accept_.joinable(); }

    // For tests: the most handlers that ran at once, and the callers refused so far.
    size_t PeakHandlers() const { return peak_.load(); }
    size_t Refused() const { return refused_.load(); }

private:
    void AcceptLoop();
    void Worker();
    void Serve(HANDLE pipe);
    HANDLE NewInstance(bool first, DWORD* error);

    std::wstring path_;
    ChannelHandler handler_;
    ChannelOptions options_;
    UniqueLocal sd_;
    SECURITY_ATTRIBUTES sa_{};
    UniqueFile listening_;
    UniqueHandle stop_;
    std::thread accept_;
    std::vector<std::thread> workers_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<HANDLE> queue_;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::atomic<size_t> running_{0}, peak_{0}, refused_{0};
};

// Sends a message to a channel and waits until the server has taken it (its handler ran and
// answered, if only with nothing). With `answer`, the answer of at most answerCapacity bytes is
// returned there. True only when the server took the message in time: a refused caller, a full
// queue and a time-out give false. timeoutMs bounds the whole exchange (INFINITE for no bound);
// with `pump` the calling thread keeps dispatching its window messages while it waits. A channel
// that does not exist fails at once.
bool SendChannelMessage(const std::wstring& channelName, const Bytes& message, Bytes* answer, size_t answerCapacity,
                        DWORD timeoutMs, bool pump);

}  // namespace pv::ipc
