// Measures how a piece of work grows with its input, for tests that a parser stays linear on
// inputs crafted to make it slow (small fuzzer inputs never show quadratic work). Pure C++: the
// native and the Windows test builds both use it.
#pragma once
#include <algorithm>
#include <chrono>
#include <functional>

namespace pvtest {

// Seconds of the fastest of `runs` calls, so that a pause of the machine does not count.
inline double FastestSeconds(const std::function<void()>& work, int runs = 3) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Work on an input four times larger may take at most this many times as long: linear work
// takes about 4 times, quadratic work 16 times.
inline constexpr double kLinearFactor = 6.0;
// Below this, timer and cache effects outweigh the work itself.
inline constexpr double kTimerSlackSeconds = 0.02;

inline bool GrowsLinearly(double smallSeconds, double largeSeconds) {
    return largeSeconds < kLinearFactor * smallSeconds + kTimerSlackSeconds;
}

}  // namespace pvtest
