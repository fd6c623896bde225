// Measures how a piece of work grows with its input, for tests that a parser stays linear on
// inputs crafted to make it slow (small fuzzer inputs never show quadratic work). Pure C++: the
// native and the Windows test builds both use it.
#pragma once
#include <algorithm>
#include <functional>
#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace pvtest {

// The processor time this thread has used: other work on a busy machine does not count.
inline double ThreadSeconds() {
#ifdef _WIN32
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& f) { return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Processor seconds of the fastest of `runs` calls.
inline double FastestSeconds(const std::function<void()>& work, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double start = ThreadSeconds();
        work();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

// Work on an input four times larger may take at most this many times as long: linear work
// takes about 4 times, quadratic work 16 times.
inline constexpr double kLinearFactor = 6.0;
// Below this, the timer's steps and cache effects outweigh the work itself.
inline constexpr double kTimerSlackSeconds = 0.05;

inline bool GrowsLinearly(double smallSeconds, double largeSeconds) {
    return largeSeconds < kLinearFactor * smallSeconds + kTimerSlackSeconds;
}

}  // namespace pvtest
