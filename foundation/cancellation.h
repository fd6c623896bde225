// Process-wide stop flags and message pumping for long loops on the main thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>

namespace pv {

// Asks the running search/delete/wipe/walk to stop. Cleared by each user-started operation.
extern std::atomic<bool> AbortRequested;
// Set when the main window is asked to close; never cleared again.
extern std::atomic<bool> Terminating;

// Dispatches all pending window messages of this thread.
void ProcessMessages();

// Pumps messages at most once per slice, so loops stay responsive without paying for a
// PeekMessage on every entry.
class MessagePumpSlice {
public:
    explicit MessagePumpSlice(DWORD sliceMs = 20) : slice_(std::chrono::milliseconds(sliceMs)), last_(Clock::now()) {}
    void Tick() {
        const auto now = Clock::now();
        if (now - last_ >= slice_) {
            ProcessMessages();
            last_ = Clock::now();
        }
    }

private:
    // The tick count is too coarse for slices this short on some systems.
    using Clock = std::chrono::steady_clock;
    Clock::duration slice_;
    Clock::time_point last_;
};

}  // namespace pv
