// Process-wide stop flags and message pumping for long loops on the main thread.
#pragma once
#include <windows.h>

#include <atomic>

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
    explicit MessagePumpSlice(DWORD sliceMs = 20) : sliceMs_(sliceMs), last_(::GetTickCount()) {}
    void Tick() {
        const DWORD now = ::GetTickCount();
        if (now - last_ >= sliceMs_) {
            ProcessMessages();
            last_ = ::GetTickCount();
        }
    }

private:
    DWORD sliceMs_;
    DWORD last_;
};

}  // namespace pv
