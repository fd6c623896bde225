// bench_protocol_view: how long the protocol viewer takes to build its tree for a large install
// protocol, against reading the protocol once in the same run.
//
// The benchmark writes a protocol of N lines (default 50,000: two thirds files in a few hundred
// folders, one third registry values under a few hundred keys), then times:
//   - the baseline: reading and decoding the file and splitting it into lines, and
//   - the viewer: the same read, the summary, the file and registry branches (one node per
//     folder, key, file and value), and the tree list's nodes of the viewer window (no window is
//     shown; what is drawn is worked out per visible row only).
// Each side runs once to warm up and then several times; the medians, the viewer's time
// (goal: under 300 ms for 50,000 lines) and the ratio to the baseline are printed.
//
//   bench_protocol_view.exe [--lines N] [--runs N]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "monitoring/protocol_view_tree.h"
#include "monitoring/ui/protocol_viewer.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double Millis(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool WriteProtocol(const std::wstring& file, int lines) {
    std::string text = "[Info]\r\nProtocolversion = 103\r\nInstall took ms = 81234\r\nFileCount = " +
                       std::to_string(lines * 2 / 3) + "\r\nFileCount_RenameOnReboot = 0\r\nTotalBytes = 123456789\r\n"
                       "RegistryValues = " + std::to_string(lines / 3) + "\r\n\r\n[DisplayNames]\r\nBench Program 1.0\r\n\r\n"
                       "[UninstallFullKeys]\r\nMACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench\r\n\r\n"
                       "[Files_Added]\r\n";
    const int files = lines * 2 / 3;
    for (int i = 0; i < files; ++i)
        text += "C:\\Program Files\\Bench Program\\module" + std::to_string(i % 300) + "\\sub" + std::to_string(i % 7) +
                "\\file" + std::to_string(i) + ".dat\r\n";
    text += "\r\n[Registry]\r\n";
    for (int i = 0; i < lines - files; ++i)
        text += "MACHINE\\SOFTWARE\\Bench Program\\Key" + std::to_string(i % 400) + "\\\\*VAL*\\\\Value" +
                std::to_string(i) + "\r\n";
    text += "\r\n[ReplaceFilesOnReboot]\r\n";
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    ::CloseHandle(h);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int lines = 50000, runs = 7;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--lines") lines = std::max(10, _wtoi(argv[++i]));
        else if (a == L"--runs") runs = std::max(1, _wtoi(argv[++i]));
    }
    pv::DetectEnvironment();
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"pv_bench_protocol_view.txt";
    if (!WriteProtocol(file, lines)) {
        std::fprintf(stderr, "cannot write %ls\n", file.c_str());
        return 1;
    }
    std::vector<double> base, view;
    size_t nodes = 0, chars = 0;
    for (int r = 0; r <= runs; ++r) {
        const double b = Millis([&] { chars = pv::ReadProtocolViewText(file).size(); });
        const double v = Millis([&] {
            pv::protocol_view::ProtocolViewTree tree;
            pv::BuildInstallProtocolView(tree, file);
            nodes = tree.Nodes().size();
            pv::TForm_PV7Protocoll form(std::move(tree));
        });
        if (r == 0) continue;  // warm-up
        base.push_back(b);
        view.push_back(v);
    }
    ::DeleteFileW(file.c_str());
    const double mb = Median(base), mv = Median(view);
    std::printf("protocol lines: %d (%zu characters), viewer nodes: %zu, runs: %d\n", lines, chars, nodes, runs);
    std::printf("read once (baseline): %.1f ms\n", mb);
    std::printf("viewer tree:          %.1f ms (goal < 300 ms for 50,000 lines)\n", mv);
    std::printf("ratio viewer / read:  %.2f\n", mv / mb);
    return 0;
}
