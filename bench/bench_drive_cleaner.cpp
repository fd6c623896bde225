// The Drive Cleaner's drive scan of 100,000 files against a bare walk of the same tree in the
// same run (goal: at most 1.2 times the bare walk). The bare walk lists every folder the same way
// (FindFirstFileEx, basic information, large fetch), skips links and counts the files; the scan
// also matches every name against the fixed groups and the user's patterns and lists the matches.
// The tree (1,000 folders of 100 files, 1 in 20 a match) is made once and kept between rounds.
// Run: bench/run_bench.sh BUILD drive_cleaner [ROUNDS]   (default 5; the fastest round counts)
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cleaners/drive_cleaner.h"

using namespace pv;

namespace {

constexpr int kFolders = 1000, kFilesPerFolder = 100;

double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Names of one folder: most ordinary, every 20th one the scan lists.
std::wstring FileName(int folder, int i) {
    static const wchar_t* const kOrdinary[] = {L".dll", L".txt", L".png", L".exe", L".xml", L".dat", L".json"};
    static const wchar_t* const kMatches[] = {L".tmp", L".bak", L".~mp", L".old", L".log"};
    const std::wstring stem = L"file" + std::to_wstring(folder) + L"_" + std::to_wstring(i);
    if (i % 20 == 0) return stem + kMatches[(i / 20) % 5];
    return stem + kOrdinary[i % 7];
}

bool MakeTree(const std::wstring& root) {
    const std::wstring done = root + L"\\complete.marker";
    if (::GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    for (int f = 0; f < kFolders; ++f) {
        const std::wstring folder = root + L"\\d" + std::to_wstring(f / 50) + L"\\s" + std::to_wstring(f);
        if (::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr) != ERROR_SUCCESS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            HANDLE h = ::CreateFileW((folder + L"\\" + FileName(f, i)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) return false;
            DWORD n = 0;
            ::WriteFile(h, "x", 1, &n, nullptr);
            ::CloseHandle(h);
        }
    }
    HANDLE h = ::CreateFileW(done.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return true;
}

void BareWalk(const std::wstring& folder, int64_t& files) {
    WIN32_FIND_DATAW d;
    HANDLE h = ::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subs;
    do {
        if (d.cFileName[0] == L'.') continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subs.emplace_back(folder + L"\\" + d.cFileName);
        } else {
            ++files;
        }
    } while (::FindNextFileW(h, &d));
    ::FindClose(h);
    for (const auto& s : subs) BareWalk(s, files);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    const std::wstring root = L"C:\\pvbench_dc";
    const double m0 = Now();
    if (!MakeTree(root)) return std::printf("failed: the tree could not be made\n"), 1;
    std::printf("tree: %d files in %d folders (made or checked in %.1f s)\n", kFolders * kFilesPerFolder, kFolders,
                Now() - m0);
    const int64_t expectedMatches = int64_t{kFolders} * (kFilesPerFolder / 20);

    double bare = 1e18, scan = 1e18;
    for (int round = 1; round <= rounds; ++round) {
        // Alternate the order, so that neither side always meets the warmer cache.
        double b = 0, s = 0;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 1)) {
                int64_t files = 0;
                const double t0 = Now();
                BareWalk(root, files);
                b = Now() - t0;
                if (files != int64_t{kFolders} * kFilesPerFolder + 1)
                    return std::printf("failed: the bare walk saw %lld files\n", static_cast<long long>(files)), 2;
            } else {
                TDriveCleaner dc;
                dc.OPTION_MODUS_CheckInUse = kCheckInUseSomeCategories;  // the settings' default
                const double t0 = Now();
                dc.ScanWholeDrive(root, TDCDriveScanGroups{}, {L"*.log"});
                s = Now() - t0;
                if (static_cast<int64_t>(dc.Results().size()) != expectedMatches)
                    return std::printf("failed: the scan listed %zu files, not %lld\n", dc.Results().size(),
                                       static_cast<long long>(expectedMatches)), 3;
            }
        }
        std::printf("round %d: bare walk %.3f s, drive scan %.3f s\n", round, b, s);
        bare = std::min(bare, b);
        scan = std::min(scan, s);
    }
    std::printf("fastest of %d rounds: bare walk %.3f s, drive scan %.3f s (%lld files listed), ratio %.2f (goal <= 1.2)\n",
                rounds, bare, scan, static_cast<long long>(expectedMatches), scan / bare);
    return 0;
}
