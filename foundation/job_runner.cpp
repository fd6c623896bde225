/*
 * Runs one job's work on a thread of its own and tells the window that started it about the job
 * through posted messages. Start resets the shared state and starts ThreadMain, which calls the
 * work with the runner itself as its IJobProgress. The work's Status and Position calls store into
 * atomics or the locked status text, and at most one progress message is pending at a time; the
 * window answers it with Snapshot. When the work returns, ThreadMain stamps the time, sets
 * returned_ and posts the done message. The owner then calls Finish, which joins the thread and
 * frees the work, so that Start can run again.
 */
#include "foundation/job_runner.h"

#include <chrono>

#include "foundation/cancellation.h"
#include "foundation/debuglog.h"

namespace pv {

namespace {

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The token's own flag or either process-wide flag stops the work; Reset clears only the token's
// own flag.
bool CancellationToken::Cancelled() const {
    return cancelled_.load() || AbortRequested.load() || Terminating.load();
}

void InlineProgress::Status(const std::wstring& text) {
    if (OnStatus) OnStatus(text);
}

// Both counts are ignored: the call only paces OnIdle, which runs once at least sliceMs_
// milliseconds have passed since it last ran.
void InlineProgress::Position(uint64_t, uint64_t) {
    const ULONGLONG now = ::GetTickCount64();
    if (now - lastIdle_ < sliceMs_) return;
    lastIdle_ = now;
    if (OnIdle) OnIdle();
}

UINT JobMessage() {
    // Registered once, on the first call, and kept in the static for every later call.
    static const UINT message = ::RegisterWindowMessageW(L"PurvaneJobMessage");
    return message;
}

JobRunner::~JobRunner() {
    if (!thread_) return;
    // The work is asked to stop before the wait, so the destructor blocks only until the work
    // notices the request.
    token_.Cancel();
    ::WaitForSingleObject(thread_.get(), INFINITE);
}

bool JobRunner::Start(HWND window, Work work) {
    if (thread_ || !work) return false;
    window_ = window;
    work_ = std::move(work);
    // Every shared field is reset before the thread exists, because the new thread may start
    // reporting at once.
    token_.Reset();
    returned_ = false;
    progressPending_ = false;
    position_ = 0;
    total_ = 0;
    cancelAt_ = 0;
    returnedAt_ = 0;
    lastPositionPost_ = 0;
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        status_.clear();
    }
    thread_.reset(::CreateThread(nullptr, 0, &JobRunner::ThreadMain, this, 0, nullptr));
    if (!thread_) {
        DebugLine(L"*** ERROR job thread not started: " + std::to_wstring(::GetLastError()));
        work_ = nullptr;
        return false;
    }
    return true;
}

DWORD WINAPI JobRunner::ThreadMain(void* self) {
    auto* job = static_cast<JobRunner*>(self);
    try {
        job->work_(*job);
    } catch (...) {
        DebugLine(L"*** ERROR unexpected failure in a job's work");
    }
    // The time is stored before returned_, so a caller that sees WorkReturned already finds
    // returnedAt_ for CancelToReturnUs.
    job->returnedAt_ = NowUs();
    job->returned_ = true;
    if (job->window_) ::PostMessageW(job->window_, JobMessage(), kJobDone, job->Cookie());
    return 0;
}

void JobRunner::Cancel() {
    if (!thread_) return;
    int64_t none = 0;
    // Only the first Cancel stamps the time: compare_exchange writes only while cancelAt_ is still
    // 0.
    cancelAt_.compare_exchange_strong(none, NowUs());
    token_.Cancel();
}

bool JobRunner::Finish() {
    if (!thread_) return false;
    ::WaitForSingleObject(thread_.get(), INFINITE);
    // Emptying thread_ makes Running false and lets Start accept a new job.
    thread_.reset();
    work_ = nullptr;  // what the work captured is released on the owner's thread
    // Also true when AbortRequested or Terminating stopped the work, since the token reads those
    // flags too.
    return token_.Cancelled();
}

bool JobRunner::Wait() { return Finish(); }

JobSnapshot JobRunner::Snapshot() {
    // Cleared before the state is read, so a change made during the read posts a fresh message
    // instead of being lost.
    progressPending_ = false;
    JobSnapshot s;
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        s.status = status_;
    }
    s.position = position_.load();
    s.total = total_.load();
    return s;
}

std::optional<int64_t> JobRunner::CancelToReturnUs() const {
    const int64_t c = cancelAt_.load(), r = returnedAt_.load();
    // Example: a cancel at 1,000,000 us and a return at 1,250,000 us give 250,000.
    if (c == 0 || r < c) return std::nullopt;
    return r - c;
}

void JobRunner::Status(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(statusLock_);
        // An unchanged text posts nothing.
        if (status_ == text) return;
        status_ = text;
    }
    PostProgress();
}

void JobRunner::Position(uint64_t position, uint64_t total) {
    position_ = position;
    total_ = total;
    // The window hears of the count at most every 50 ms; the work reports as often as it likes.
    const int64_t now = NowUs();
    if (now - lastPositionPost_.load() < 50000) return;
    lastPositionPost_ = now;
    PostProgress();
}

void JobRunner::PostProgress() {
    // One message pending at a time: the window reads the latest state when it comes to it.
    if (!window_ || progressPending_.exchange(true)) return;
    // When posting fails the flag is cleared, so the next change tries again instead of waiting
    // for a message that never comes.
    if (!::PostMessageW(window_, JobMessage(), kJobProgressed, Cookie())) progressPending_ = false;
}

}  // namespace pv
