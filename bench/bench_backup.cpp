// bench_backup: how long saving a large key into a backup set takes against "reg export" of the
// same key.
//
// The benchmark writes one key with many values of mixed types (strings with backslashes and
// quotes, expandable strings, multi-strings, DWORDs, QWORDs, short and long binary data,
// untyped data), then times in the same run:
//   - Backup_CreateFile + Backup_RegistryKey into a new set (our own export, set file replaced
//     atomically), and
//   - the system's "reg.exe export <key> <file> /y".
// Each side runs once to warm up and then several times; the medians and their ratio
// (ours / reg export, goal <= 1.0) are printed. The set's key block is compared with the file
// "reg export" wrote, so the figure is for the same text. The key is removed at the end, on
// Ctrl+C/close, and leftovers of killed runs are swept at the next start.
//
//   bench_backup.exe [--values N] [--runs N] [--keep]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/environment.h"
#include "backup/registry_backup.h"

namespace {

const wchar_t kBenchParent[] = L"SOFTWARE\\PurvaneBench";
const wchar_t kBenchPrefix[] = L"Backup_";

std::wstring g_key;
std::wstring g_folder;

void SweepLeftovers() {
    std::vector<std::wstring> subs;
    if (!pv::RegListSubKeys(HKEY_LOCAL_MACHINE, kBenchParent, subs)) return;
    for (const auto& s : subs)
        if (s.rfind(kBenchPrefix, 0) == 0) pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, std::wstring(kBenchParent) + L"\\" + s);
}

void RemoveFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    std::vector<std::wstring> files;
    pv::FindFiles(folder, L"*", files);
    for (const auto& f : files) ::DeleteFileW(f.c_str());
    ::RemoveDirectoryW(folder.c_str());
}

void CleanUp() {
    if (!g_key.empty()) pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, g_key);
    RemoveFolder(g_folder);
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    CleanUp();
    return FALSE;
}

bool Write(const std::wstring& name, DWORD type, const void* data, size_t size) {
    return pv::RegWriteValue(HKEY_LOCAL_MACHINE, g_key, name, data, static_cast<DWORD>(size), type);
}

bool Populate(int count) {
    std::vector<uint8_t> blob(9000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 13 + 7);
    for (int i = 0; i < count; ++i) {
        const std::wstring n = std::to_wstring(i);
        bool ok = true;
        switch (i % 8) {
            case 0: {
                const std::wstring s = L"C:\\Program Files\\Vendor " + n + L"\\bin\\\"tool\".exe";
                ok = Write(L"Path" + n, REG_SZ, s.c_str(), (s.size() + 1) * 2);
                break;
            }
            case 1: {
                const std::wstring s = L"%ProgramFiles%\\Vendor\\" + n + L"\\app.exe";
                ok = Write(L"Expand" + n, REG_EXPAND_SZ, s.c_str(), (s.size() + 1) * 2);
                break;
            }
            case 2: {
                const std::wstring s = std::wstring(L"line one\0\0line ", 15) + n + std::wstring(L"\0\0", 2);
                ok = Write(L"Multi" + n, REG_MULTI_SZ, s.data(), s.size() * 2);
                break;
            }
            case 3: {
                const uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
                ok = Write(L"Dword" + n, REG_DWORD, &v, 4);
                break;
            }
            case 4: {
                const uint64_t v = static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull;
                ok = Write(L"Qword" + n, REG_QWORD, &v, 8);
                break;
            }
            case 5:  // short binary, and every 100th one over 8 KB
                ok = Write(L"Binary" + n, REG_BINARY, blob.data(), i % 100 == 5 ? blob.size() : 16 + i % 48);
                break;
            case 6:
                ok = Write(L"None" + n, REG_NONE, blob.data(), 3 + i % 5);
                break;
            default: {
                const std::wstring s = L"Display name " + n;
                ok = Write(L"Name \\ with \"quotes\" " + n, REG_SZ, s.c_str(), (s.size() + 1) * 2);
                break;
            }
        }
        if (!ok) return false;
    }
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int Run(int argc, wchar_t** argv) {
    int values = 10000, runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--values" && i + 1 < argc) values = std::max(1, _wtoi(argv[++i]));
        else if (a == L"--runs" && i + 1 < argc) runs = std::max(1, _wtoi(argv[++i]));
        else if (a == L"--keep") keep = true;
        else {
            std::fwprintf(stderr, L"usage: bench_backup [--values N] [--runs N] [--keep]\n");
            return 2;
        }
    }
    pv::DetectEnvironment();
    pv::SetRegistryView64(true);
    SweepLeftovers();
    g_key = std::wstring(kBenchParent) + L"\\" + kBenchPrefix + std::to_wstring(::GetCurrentProcessId());
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH, temp);
    if (n == 0 || n > MAX_PATH) return 1;
    g_folder = std::wstring(temp) + L"PurvaneBenchBackup_" + std::to_wstring(::GetCurrentProcessId());
    ::CreateDirectoryW(g_folder.c_str(), nullptr);

    std::printf("writing %d values...\n", values);
    if (!Populate(values)) {
        std::fprintf(stderr, "bench_backup: the key could not be written\n");
        return 1;
    }
    const std::wstring fullKey = L"HKEY_LOCAL_MACHINE\\" + g_key;
    const std::wstring exportFile = g_folder + L"\\reg_export.reg";
    const std::wstring reg = (pv::SystemFolder.empty() ? std::wstring(L"reg.exe") : pv::SystemFolder + L"\\reg.exe");
    const std::wstring command = L"\"" + reg + L"\" export \"" + fullKey + L"\" \"" + exportFile + L"\" /y";

    std::vector<double> ours, theirs;
    std::wstring lastSet;
    for (int i = 0; i <= runs; ++i) {
        auto t = Clock::now();
        const std::wstring set = pv::Backup_CreateFile(g_folder, L"BENCH");
        if (set.empty() || !pv::Backup_RegistryKey(HKEY_LOCAL_MACHINE, g_key, set)) {
            std::fprintf(stderr, "bench_backup: the backup failed\n");
            return 1;
        }
        const double oursMs = MsSince(t);
        t = Clock::now();
        const int rc = pv::RunAndWait(command, g_folder, SW_HIDE);
        const double theirsMs = MsSince(t);
        if (rc != 0) {
            std::fprintf(stderr, "bench_backup: reg export failed with %d\n", rc);
            return 1;
        }
        if (i > 0) {  // run 0 warms up
            ours.push_back(oursMs);
            theirs.push_back(theirsMs);
        }
        if (!lastSet.empty()) ::DeleteFileW(lastSet.c_str());
        lastSet = set;
    }

    std::string setBytes, exportBytes;
    pv::ReadFileBytes(lastSet, setBytes);
    pv::ReadFileBytes(exportFile, exportBytes);
    const bool same = setBytes == exportBytes;

    const double o = Median(ours), r = Median(theirs);
    std::printf("values: %d, runs: %d, set file: %zu bytes\n", values, runs, setBytes.size());
    std::printf("backup (own export):  median %.1f ms\n", o);
    std::printf("reg export:           median %.1f ms\n", r);
    std::printf("same text as reg export: %s\n", same ? "yes" : "NO");
    std::printf("ratio backup/reg export: %.3f (goal <= 1.0)\n", r > 0 ? o / r : 0.0);
    if (keep) {
        g_key.clear();
        g_folder.clear();
    }
    return same ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    int rc = 1;
    try {
        rc = Run(argc, argv);
    } catch (...) {
        rc = 1;
    }
    CleanUp();
    return rc;
}
