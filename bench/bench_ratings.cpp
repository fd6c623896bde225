// bench_ratings: how long loading a ratings file of a million lines into a list takes, against a
// bare reading of the same file and splitting it into lines.
//
// The benchmark writes "ratings_Software.dat" with N lines (default 1,000,000) into a scratch
// program folder, then times in the same run:
//   - the baseline: reading the file's bytes and finding every line (name and value split at
//     "="), nothing kept;
//   - the join: ReadRatings, as a list does it (file read included), for lists of 300 and of
//     20,000 entries (a tenth of them not in the file, the rest spread over it; half of the names
//     in other case).
// Each runs once to warm up, then several times; the medians, the join's ratio against the
// baseline and the goal (at most 0.5 s) are printed, with the entries found as a check.
//
//   bench_ratings.exe [--lines N] [--runs N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/rating_helper.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double TimeMs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string Name(size_t i) {
    char b[64];
    std::snprintf(b, sizeof b, "Program %zu Suite %zu.%zu", i * 7919 % 1000003, i % 17, i % 5);
    return b;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    size_t lines = 1000000;
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--lines") == 0) lines = static_cast<size_t>(_wtoi64(argv[++i]));
        else if (std::wcscmp(argv[i], L"--runs") == 0) runs = std::max(1, _wtoi(argv[++i]));
    }
    wchar_t tmp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, tmp);
    pv::ProgramFolder = std::wstring(tmp) + L"pv_bench_ratings_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(pv::ProgramFolder.c_str(), nullptr);
    ::CreateDirectoryW((pv::ProgramFolder + L"\\data").c_str(), nullptr);
    const std::wstring file = pv::RatingsFile(pv::ratingType_Software);

    std::string text;
    text.reserve(lines * 40);
    for (size_t i = 0; i < lines; ++i) {
        char v[32];
        std::snprintf(v, sizeof v, "=%zu.%02zu;%zu\r\n", i % 5, i % 100, i % 977);
        text += Name(i);
        text += v;
    }
    if (!pv::WriteFileAtomic(file, text)) {
        std::printf("cannot write %ls\n", file.c_str());
        return 1;
    }
    std::printf("ratings file: %zu lines, %zu bytes\n", lines, text.size());
    text.clear();
    text.shrink_to_fit();

    auto baseline = [&] {
        std::string bytes;
        pv::ReadFileBytes(file, bytes);
        size_t count = 0, named = 0;
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* e = nl ? nl : end;
            named += std::memchr(p, '=', static_cast<size_t>(e - p)) != nullptr;
            ++count;
            p = nl ? nl + 1 : end;
        }
        return count + named;
    };
    std::vector<std::vector<pv::ratings::RatingQuery>> lists;
    for (size_t n : {size_t{300}, size_t{20000}}) {
        std::vector<pv::ratings::RatingQuery> q;
        for (size_t i = 0; i < n; ++i) {
            std::wstring name = pv::FromAnsi(i % 10 == 0 ? "Absent " + std::to_string(i) : Name(i * (lines / n)));
            if (i % 2) name = pv::Upper(name);
            q.push_back({pv::ToU16(name)});
        }
        lists.push_back(std::move(q));
    }

    baseline();
    std::vector<double> base;
    for (int r = 0; r < runs; ++r) base.push_back(TimeMs(baseline));
    const double b = Median(base);
    std::printf("baseline (read + split into lines): %.1f ms\n", b);
    bool ok = true;
    for (const auto& q : lists) {
        size_t found = 0;
        auto join = [&] {
            const auto r = pv::ReadRatings(pv::ratingType_Software, q);
            found = static_cast<size_t>(std::count_if(r.begin(), r.end(), [](const auto& x) { return x.found; }));
        };
        join();
        std::vector<double> t;
        for (int r = 0; r < runs; ++r) t.push_back(TimeMs(join));
        const double m = Median(t);
        std::printf("join of %zu entries: %.1f ms, ratio %.2f against the baseline, %zu found (%zu expected); goal <= 500 ms: %s\n",
                    q.size(), m, m / b, found, q.size() - (q.size() + 9) / 10, m <= 500 ? "met" : "MISSED");
        ok = ok && m <= 500 && found == q.size() - (q.size() + 9) / 10;
    }
    ::DeleteFileW(file.c_str());
    ::RemoveDirectoryW((pv::ProgramFolder + L"\\data").c_str());
    ::RemoveDirectoryW(pv::ProgramFolder.c_str());
    return ok ? 0 : 1;
}
