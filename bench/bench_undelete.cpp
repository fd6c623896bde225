// The Undeleter's listing of a drive against the volume reader's bare listing of the same drive:
// the reader's snapshot with deleted records, walked without paths or filters. Prints both times
// (best of the rounds), the files each found and the ratio (goal: at most 1.2).
//   bench_undelete.exe DRIVE_LETTER [ROUNDS]      (bench/undelete_bench.sh makes the image)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/undelete_api.h"
#include "undelete/undeleter.h"

namespace {

using Clock = std::chrono::steady_clock;
// Returns the time since t0 in seconds as a double, read from the steady clock so that changes to
// the wall clock do not skew it.
double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const wchar_t* kLibrary = L"C:\\pvbuild\\out\\Purvane\\undelete.dll";

// Deleted files below a folder record, each folder entered once (the same guard the Undeleter keeps).
uint64_t CountDeleted(const UndeleteFileRecord* root) {
    uint64_t n = 0;
    std::vector<const UndeleteFileRecord*> stack{root};
    // Flags indexed by record number, grown on demand to the highest folder record number met plus
    // one, so a folder reached through two items is walked once.
    std::vector<uint8_t> seen;  // by record number
    while (!stack.empty()) {
        const UndeleteFileRecord* f = stack.back();
        stack.pop_back();
        for (uint32_t i = 0; i < f->itemCount; ++i) {
            const UndeleteDirItem& item = f->items[i];
            const UndeleteFileRecord* r = item.record;
            // Items with no record or with the skip flag are passed over, the same as the
            // Undeleter's own listing.
            if (!r || (item.flags & kUndeleteItemSkip)) continue;
            // Folders are entered whether or not they are deleted; only non-folder records with
            // the deleted flag add to the count.
            if (r->isDirectory) {
                const size_t slot = static_cast<size_t>(r->recordNumber);
                if (slot >= seen.size()) seen.resize(slot + 1);
                if (seen[slot]) continue;
                seen[slot] = 1;
                stack.push_back(r);
            } else if (r->flags & kUndeleteDeleted) {
                ++n;
            }
        }
    }
    return n;
}

// Times everything from creating the volume to freeing it, so opening and snapshot building count
// toward the bare time. Returns -1 when opening or the snapshot fails, leaving found unchanged.
double Bare(const TUNDELETE_EXPORT_TABLE* t, const std::u16string& root, uint64_t& found) {
    const auto t0 = Clock::now();
    UndeleteVolume* v = t->NewVolume();
    if (!t->OpenVolume(v, root.c_str())) return -1;
    UndeleteSnapshot* s = t->NewSnapshot(v);
    const UndeleteFileRecord* top = nullptr;
    // Both live and deleted records are requested with no progress callback; top receives the root
    // folder record that the count starts from.
    if (!s || !t->UpdateSnapshot(s, kUndeleteLiveFiles | kUndeleteDeletedFiles, &top, nullptr, 0, nullptr) || !top) return -1;
    found = CountDeleted(top);
    t->FreeSnapshot(s);
    t->CloseVolume(v);
    t->FreeVolume(v);
    return Seconds(t0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_undelete DRIVE_LETTER [ROUNDS]\n");
        return 2;
    }
    // Only the first character of the argument is used, so "D:" and "D" both give the letter D.
    const std::wstring letter(1, argv[1][0]);
    // _wtoi yields 0 for text that is not a number, which runs no rounds at all.
    const int rounds = argc > 2 ? _wtoi(argv[2]) : 3;
    pv::UniqueModule dll(::LoadLibraryW(kLibrary));
    auto entry = dll ? reinterpret_cast<UndeleteDLLEntryWFunction>(::GetProcAddress(dll.get(), "UndeleteDLLEntryW")) : nullptr;
    if (!entry) return 1;
    const TUNDELETE_EXPORT_TABLE* table = entry();
    const std::u16string root = {static_cast<char16_t>(letter[0]), u':', u'\\'};
    // Both best times start far above any real run, so the first round always replaces them.
    double bestBare = 1e9, bestOurs = 1e9;
    uint64_t bareFound = 0, oursFound = 0;
    for (int round = 0; round < rounds; ++round) {
        const double bare = Bare(table, root, bareFound);
        if (bare < 0) {
            std::fprintf(stderr, "the volume reader cannot list %ls:\n", letter.c_str());
            return 1;
        }
        bestBare = std::min(bestBare, bare);
        // A new engine each round, freed with its volumes at the end, so no round reuses state
        // from the one before.
        pv::TUndeleter engine(kLibrary);
        // Zero-byte and lost files are kept so that the Undeleter lists the same records the bare
        // count takes.
        engine.FLAG_DontShowZeroBytes = false;
        engine.FLAG_DontShowLost = false;
        const auto t0 = Clock::now();
        const pv::TUndeleteSearchResult r = engine.SearchDriveLetters(letter);
        const double ours = Seconds(t0);
        if (r.failure != pv::TUndeleteSearchResult::None) return 1;
        oursFound = engine.Items().size();
        engine.FreeVolumes();
        bestOurs = std::min(bestOurs, ours);
    }
    std::printf("volume reader, bare listing: %llu deleted files in %.3f s\n", (unsigned long long)bareFound, bestBare);
    std::printf("Undeleter listing:           %llu deleted files in %.3f s\n", (unsigned long long)oursFound, bestOurs);
    std::printf("ratio Undeleter / bare: %.2fx (goal <= 1.2x)\n", bestOurs / bestBare);
    // The exit code is 0 only when both counts from the last round agree.
    return bareFound == oursFound ? 0 : 1;
}
