// Long work behind one interface: an engine's search runs on a worker thread, reports what it
// does through IJobProgress and tests the job's cancellation per entry; the window that
// started it learns of progress and of the end through messages posted to it, so it never
// waits and never pumps messages from inside the engine.
//
// The rules for a window that runs a job:
//  - the data the work fills belongs to the worker until the done message has arrived and
//    Finish() was called; the window touches it only after that;
//  - the progress message carries nothing: the window reads Snapshot() when it arrives;
//  - Cancel() returns at once; the work sees it at its next entry and the done message follows.
// Nothing throws out of the worker: an exception of the work is logged and ends the job.
#pragma once
#include <windows.h>

#include <atomic>
#include <optional>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/handles.h"

namespace pv {

// What long work reports through, and asks whether it should go on.
class IJobProgress {
public:
    // The current activity, shown to the user as it is.
    virtual void Status(const std::wstring& text) = 0;
    // Entries done so far; total 0 when the total is not known.
    virtual void Position(uint64_t position, uint64_t total) = 0;
    // The work is asked to stop: it returns as soon as it can, keeping what it has found.
    virtual bool Cancelled() const = 0;

protected:
    ~IJobProgress() = default;
};

// A stop request shared by the owner of some work and the work. It also reads the process-wide
// flags, so callers that set AbortRequested or Terminating still stop the work.
class CancellationToken {
public:
    void Cancel() { cancelled_.store(true); }
    void Reset() { cancelled_.store(false); }
    bool Cancelled() const;

private:
    std::atomic<bool> cancelled_{false};
};

// Progress for work run on the calling thread: the hooks are called directly (idle at most once
// per slice of sliceMs), and the work stops on the token.
class InlineProgress : public IJobProgress {
public:
    explicit InlineProgress(DWORD sliceMs = 30) : sliceMs_(sliceMs) {}
    std::function<void(const std::wstring&)> OnStatus;
    std::function<void()> OnIdle;
    CancellationToken Token;

    void Status(const std::wstring& text) override;
    void Position(uint64_t position, uint64_t total) override;
    bool Cancelled() const override { return Token.Cancelled(); }

private:
    DWORD sliceMs_;
    ULONGLONG lastIdle_ = 0;
};

// What a job's owner reads on a progress message.
struct JobSnapshot {
    std::wstring status;
    uint64_t position = 0, total = 0;
};

// The message a job posts to its window: wParam is one of the kinds below, lParam the job's
// cookie (JobRunner::Cookie), so one window can tell several jobs apart.
UINT JobMessage();
constexpr WPARAM kJobProgressed = 1;
constexpr WPARAM kJobDone = 2;

// Runs one piece of work at a time on a worker thread of its own.
class JobRunner : private IJobProgress {
public:
    using Work = std::function<void(IJobProgress& progress)>;

    JobRunner() = default;
    // Cancels a running job and waits for its thread.
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts work on a new thread; JobMessage() goes to window when the progress changed (one
    // message pending at a time) and once with kJobDone after the work returned. False when a
    // job is running or not yet finished, or the thread could not be made.
    bool Start(HWND window, Work work);
    // Asks the work to stop; returns at once.
    void Cancel();
    // Started and not yet finished (Finish was not called after the done message).
    bool Running() const { return static_cast<bool>(thread_); }
    // True once the work has returned (the done message is posted then).
    bool WorkReturned() const { return returned_.load(); }
    // On the done message: waits for the thread to end (it has returned already) and hands the
    // work's data to the caller. Returns whether the job was cancelled.
    bool Finish();
    // Waits for the work to return and finishes it, for callers without a message loop.
    bool Wait();

    JobSnapshot Snapshot();
    LPARAM Cookie() const { return reinterpret_cast<LPARAM>(this); }
    // Microseconds from the first Cancel() to the return of the work; nothing when it was not
    // cancelled or has not returned yet (a quick return may well take 0 microseconds).
    std::optional<int64_t> CancelToReturnUs() const;

private:
    void Status(const std::wstring& text) override;
    void Position(uint64_t position, uint64_t total) override;
    bool Cancelled() const override { return token_.Cancelled(); }
    void PostProgress();
    static DWORD WINAPI ThreadMain(void* self);

    HWND window_ = nullptr;
    Work work_;
    UniqueHandle thread_;
    CancellationToken token_;
    std::atomic<bool> returned_{false};
    std::atomic<bool> progressPending_{false};
    std::atomic<uint64_t> position_{0}, total_{0};
    std::atomic<int64_t> lastPositionPost_{0};
    std::atomic<int64_t> cancelAt_{0}, returnedAt_{0};  // steady clock, microseconds
    std::mutex statusLock_;
    std::wstring status_;
};

}  // namespace pv
