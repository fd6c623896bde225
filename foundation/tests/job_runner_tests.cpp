// The job runner: work on a thread of its own, progress and the end as messages to a window,
// a cancellation that ends the work promptly, and the process-wide stop flags seen by the token.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/cancellation.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"

namespace {

using namespace pv;

// A message-only window that records the job messages it gets.
class JobWindow {
public:
    // Registers the class and creates a message-only window (parent HWND_MESSAGE), which receives
    // posted messages but is never shown. The class name is shared by every JobWindow, so a later
    // one finds the class already registered and creates its window with it.
    JobWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &JobWindow::Proc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PvJobTestWindow";
        ::RegisterClassW(&wc);
        hwnd_ = ::CreateWindowW(L"PvJobTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~JobWindow() { ::DestroyWindow(hwnd_); }
    HWND Handle() const { return hwnd_; }

    // Pumps until a job message of this kind arrived (true) or ms passed.
    bool PumpUntil(WPARAM kind, DWORD ms) {
        // The deadline is fixed once. Each round waits up to 5 ms for any input, drains the whole
        // queue, then tests again, so a message is noticed within about one round. With ms = 10000
        // it gives up only after the tick count passes the deadline.
        const ULONGLONG end = ::GetTickCount64() + ms;
        while (!Seen(kind)) {
            if (::GetTickCount64() > end) return false;
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        }
        return true;
    }
    bool Seen(WPARAM kind) const {
        for (const auto& m : got) if (m.first == kind) return true;
        return false;
    }
    // Every job message in arrival order as (wParam, lParam), so got.back() is the latest one.
    std::vector<std::pair<WPARAM, LPARAM>> got;
    // Thread id of the most recently handled job message.
    DWORD handlerThread = 0;

private:
    // Only JobMessage() is recorded; every other message goes on to DefWindowProcW.
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<JobWindow*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == JobMessage()) {
            self->got.emplace_back(w, l);
            self->handlerThread = ::GetCurrentThreadId();
            return 0;
        }
        return ::DefWindowProcW(h, m, w, l);
    }
    HWND hwnd_ = nullptr;
};

TEST(JobRunner, WorkRunsOnAThreadOfItsOwnAndItsResultIsHandedOverWithTheDoneMessage) {
    JobWindow window;
    JobRunner job;
    DWORD workThread = 0;
    std::vector<int> result;
    // The work writes result from its own thread. The test reads result only after the done
    // message and WorkReturned(), and it tests Cancelled on every entry so a cancel would cut it
    // short.
    ASSERT_TRUE(job.Start(window.Handle(), [&](IJobProgress& p) {
        workThread = ::GetCurrentThreadId();
        for (int i = 0; i < 1000 && !p.Cancelled(); ++i) result.push_back(i);
    }));
    EXPECT_TRUE(job.Running());
    ASSERT_TRUE(window.PumpUntil(kJobDone, 10000));
    // The done message carries the job's Cookie() as lParam, which tells one job's messages from
    // another's.
    EXPECT_EQ(window.got.back(), std::make_pair(kJobDone, job.Cookie()));
    EXPECT_TRUE(job.WorkReturned());
    // Finish reports whether the job was cancelled; after it Running() is false.
    EXPECT_FALSE(job.Finish()) << "not cancelled";
    EXPECT_FALSE(job.Running());
    EXPECT_NE(workThread, 0u);
    EXPECT_NE(workThread, ::GetCurrentThreadId());
    EXPECT_EQ(window.handlerThread, ::GetCurrentThreadId()) << "the done message arrives on the window's thread";
    ASSERT_EQ(result.size(), 1000u);
    EXPECT_EQ(result.back(), 999);
    // Without a cancel there is no cancel-to-return time.
    EXPECT_FALSE(job.CancelToReturnUs().has_value());
    // Finished: the runner takes the next job.
    ASSERT_TRUE(job.Start(window.Handle(), [](IJobProgress&) {}));
    // Wait, like Finish, is expected to return false for a job that was not cancelled.
    EXPECT_FALSE(job.Wait());
}

TEST(JobRunner, OneJobAtATimeAndNoJobWithoutWork) {
    JobWindow window;
    JobRunner job;
    // Manual-reset event, initially unset: the work blocks on it, at most 10 s, until the test
    // sets it.
    UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(job.Start(window.Handle(), nullptr));
    EXPECT_FALSE(job.Running());
    ASSERT_TRUE(job.Start(window.Handle(), [&](IJobProgress&) { ::WaitForSingleObject(release.get(), 10000); }));
    EXPECT_FALSE(job.Start(window.Handle(), [](IJobProgress&) {})) << "still running";
    ::SetEvent(release.get());
    ASSERT_TRUE(window.PumpUntil(kJobDone, 10000));
    EXPECT_FALSE(job.Finish());
    EXPECT_FALSE(job.Finish()) << "nothing left to finish";
}

// The work never ends by itself, so only a cancel makes the done message arrive. Both the time to
// the pumped done message (ms) and the runner's own cancel-to-return time (µs, so 100000 is 100
// ms) must stay under 100 ms.
TEST(JobRunner, CancelEndsWorkThatTestsTheTokenPerEntryWithin100Ms) {
    JobWindow window;
    JobRunner job;
    uint64_t entries = 0;
    ASSERT_TRUE(job.Start(window.Handle(), [&](IJobProgress& p) {
        // An endless walk, as a search over a huge tree would be.
        while (!p.Cancelled()) {
            ++entries;
            p.Position(entries, 0);
        }
    }));
    ::Sleep(100);
    ASSERT_FALSE(job.WorkReturned());
    const auto start = std::chrono::steady_clock::now();
    job.Cancel();
    ASSERT_TRUE(window.PumpUntil(kJobDone, 5000));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(job.Finish()) << "cancelled";
    // value_or(-1) prints -0.001 when no time was recorded; the assertion below still catches that
    // case.
    std::printf("cancel to done message: %.2f ms; cancel to return of the work: %.3f ms; entries walked: %llu\n", ms,
                job.CancelToReturnUs().value_or(-1) / 1000.0, static_cast<unsigned long long>(entries));
    EXPECT_LT(ms, 100.0);
    ASSERT_TRUE(job.CancelToReturnUs().has_value());
    EXPECT_LT(*job.CancelToReturnUs(), 100000);
    EXPECT_GT(entries, 0u);
    // Progress messages were posted while it ran, but only one at a time and not per entry.
    size_t progressed = 0;
    // A bool adds as 0 or 1. The bound of 10 leaves room for a run somewhat longer than the 100 ms
    // sleep.
    for (const auto& m : window.got) progressed += m.first == kJobProgressed;
    EXPECT_LE(progressed, 10u) << "at most one every 50 ms";
}

TEST(JobRunner, StatusAndPositionArriveAsAProgressMessage) {
    JobWindow window;
    JobRunner job;
    UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(job.Start(window.Handle(), [&](IJobProgress& p) {
        p.Position(5, 10);
        p.Status(L"C:\\Program Files\\App");
        ::WaitForSingleObject(release.get(), 10000);
    }));
    ASSERT_TRUE(window.PumpUntil(kJobProgressed, 5000));
    // The work is still blocked, so the snapshot holds what it set before blocking: position 5 of
    // total 10 and the status text.
    const JobSnapshot s = job.Snapshot();
    EXPECT_EQ(s.status, L"C:\\Program Files\\App");
    EXPECT_EQ(s.position, 5u);
    EXPECT_EQ(s.total, 10u);
    EXPECT_FALSE(window.Seen(kJobDone)) << "the work still runs";
    ::SetEvent(release.get());
    ASSERT_TRUE(window.PumpUntil(kJobDone, 5000));
    EXPECT_FALSE(job.Finish());
}

// The runner is declared after the window, so it is destroyed first, while the window still
// exists. Its destructor must cancel and wait for the work, or returned could still be false at
// the check below. Sleep(20) lets the work start first.
TEST(JobRunner, DestroyingARunningJobCancelsAndWaitsForIt) {
    bool returned = false;
    {
        JobWindow window;
        JobRunner job;
        ASSERT_TRUE(job.Start(window.Handle(), [&](IJobProgress& p) {
            while (!p.Cancelled()) ::Sleep(1);
            returned = true;
        }));
        ::Sleep(20);
    }
    EXPECT_TRUE(returned);
}

// AbortRequested and Terminating are process-wide and assigned directly. Each case clears both
// before the Reset check, so neither the next case nor a later test sees them set. A failed EXPECT
// does not stop the loop.
TEST(CancellationToken, SeesItsOwnRequestAndTheProcessWideFlags) {
    struct Case {
        const char* name;
        bool cancel, abort, terminating, want;
    } cases[] = {
        {"nothing set", false, false, false, false},
        {"Cancel()", true, false, false, true},
        {"AbortRequested", false, true, false, true},
        {"Terminating", false, false, true, true},
    };
    for (const Case& c : cases) {
        CancellationToken token;
        if (c.cancel) token.Cancel();
        AbortRequested = c.abort;
        Terminating = c.terminating;
        EXPECT_EQ(token.Cancelled(), c.want) << c.name;
        AbortRequested = false;
        Terminating = false;
        token.Reset();
        EXPECT_FALSE(token.Cancelled()) << c.name << " after Reset";
    }
}

// Ten thousand Position calls must cause one OnIdle, since they fall within a single slice. Status
// is forwarded through OnStatus once per call. Cancelled() follows the Token member.
TEST(InlineProgress, ForwardsStatusAndIdlesOncePerSlice) {
    InlineProgress p(1000);
    std::vector<std::wstring> statuses;
    int idles = 0;
    p.OnStatus = [&](const std::wstring& s) { statuses.push_back(s); };
    p.OnIdle = [&] { ++idles; };
    p.Status(L"one");
    for (int i = 0; i < 10000; ++i) p.Position(i, 0);
    EXPECT_EQ(statuses, std::vector<std::wstring>{L"one"});
    EXPECT_EQ(idles, 1) << "ten thousand entries within one slice";
    EXPECT_FALSE(p.Cancelled());
    p.Token.Cancel();
    EXPECT_TRUE(p.Cancelled());
}

}  // namespace
