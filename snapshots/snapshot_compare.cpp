/*
 * Implements the record comparison over any RecordSource. Window gives cached access to a source's
 * records one block at a time. Hash and Key give each record its matching hash and bytes. Compare
 * builds an open-addressing table of the second source's hashes, probes it once for each record of
 * the first, then lists the second's unmatched records. PathOf and Differs turn records into entry
 * paths and change checks for file or registry records.
 */
#include "snapshots/snapshot_compare.h"

#include <cstring>

#include "snapshots/snapshot_format.h"

namespace pv::snapshots {
namespace {

// One block of records is buffered per Window; its size in bytes is kBlock times the record size.
constexpr uint32_t kBlock = 4096;  // records read at once

// Seeds with the key length, folds in whole 8-byte words and then the tail bytes, and ends with
// shift-multiply-shift mixing.
uint64_t Hash(std::string_view key) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, key.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < key.size(); ++i) h = (h ^ static_cast<uint8_t>(key[i])) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 32;
    return h;
}

// The bytes two records are matched by: a file's whole stored path; a registry text's length
// and bytes.
std::string_view Key(RecordKind kind, std::string_view record) {
    if (kind == RecordKind::File) return record.substr(0, 520);
    return ReadRegistryRecord(record).text;
}

// A window of records of a source, moved in blocks as they are asked for.
class Window {
public:
    explicit Window(RecordSource& source) : source_(source), buffer_(static_cast<size_t>(kBlock) * source.RecordSize(), '\0') {}
    // The record's bytes, or an empty view when it cannot be read.
    std::string_view Get(uint32_t index) {
        // A miss reloads the aligned block holding index; index 5000 loads records 4096 to 8191,
        // or fewer at the end, since count is min(4096, Count - first). In-order access reads each
        // block once. A failed read leaves count_ at 0, so the next Get tries again.
        if (index < first_ || index >= first_ + count_) {
            first_ = index - index % kBlock;
            count_ = std::min<uint32_t>(kBlock, source_.Count() - first_);
            if (!source_.Read(first_, count_, buffer_.data())) {
                count_ = 0;
                failed_ = true;
                return {};
            }
        }
        size_t rs = source_.RecordSize();
        return std::string_view(buffer_).substr(static_cast<size_t>(index - first_) * rs, rs);
    }
    bool Failed() const { return failed_; }

private:
    RecordSource& source_;
    std::string buffer_;
    uint32_t first_ = 0, count_ = 0;
    bool failed_ = false;
};

// Builds registry paths as the root followed by the decoded text. Without a decoder, each byte is
// widened to one UTF-16 unit.
std::u16string PathOf(const CompareOptions& o, std::string_view record) {
    if (o.kind == RecordKind::File) return ReadFileRecord(record).Path();
    std::string_view text = ReadRegistryRecord(record).text;
    std::u16string path = o.registryRoot;
    if (o.decode) {
        path += o.decode(text);
    } else {
        for (char c : text) path.push_back(static_cast<uint8_t>(c));
    }
    return path;
}

// Files differ by size. Registry values differ by data size or data sum.
bool Differs(RecordKind kind, std::string_view a, std::string_view b) {
    if (kind == RecordKind::File) return ReadFileRecord(a).size != ReadFileRecord(b).size;
    auto x = ReadRegistryRecord(a), y = ReadRegistryRecord(b);
    return x.dataSize != y.dataSize || x.dataSum != y.dataSum;
}

}  // namespace

bool MemorySource::Read(uint32_t first, uint32_t count, char* out) {
    // The range checks avoid overflow: first is tested against count_, then count against count_ -
    // first. Byte offsets are computed in 64 bits.
    if (first > count_ || count > count_ - first) return false;
    uint64_t from = static_cast<uint64_t>(first) * size_, n = static_cast<uint64_t>(count) * size_;
    if (from + n > bytes_.size()) return false;
    std::memcpy(out, bytes_.data() + from, n);
    return true;
}

bool Compare(RecordSource& first, RecordSource& second, const CompareOptions& o, CompareCounters& counters,
             std::vector<CompareEntry>& entries) {
    const uint32_t n2 = second.Count(), n1 = first.Count();
    // The table of the second snapshot: open addressing in insertion (file) order, so that of two
    // records with equal keys the earlier is met first.
    std::vector<uint64_t> hashes(n2);
    // Slots form a power of two of at least 16 and at least twice n2, so the table is at most half
    // full, every probe reaches an empty slot, and the mask works. For n2 = 100 this gives 256.
    size_t slots = 16;
    while (slots < static_cast<size_t>(n2) * 2) slots <<= 1;
    std::vector<uint32_t> table(slots, UINT32_MAX);
    std::vector<uint8_t> matched(n2, 0);
    {
        Window w(second);
        for (uint32_t i = 0; i < n2; ++i) {
            std::string_view r = w.Get(i);
            if (r.empty()) return false;
            uint64_t h = Hash(Key(o.kind, r));
            hashes[i] = h;
            size_t s = h & (slots - 1);
            while (table[s] != UINT32_MAX) s = (s + 1) & (slots - 1);
            table[s] = i;
        }
    }
    Window mine(first), theirs(second);
    bool stopped = false;
    for (uint32_t i = 0; i < n1; ++i) {
        std::string_view r = mine.Get(i);
        if (r.empty()) return false;
        std::string_view key = Key(o.kind, r);
        uint64_t h = Hash(key);
        uint32_t match = UINT32_MAX;
        // Probing stops at the first empty slot. Matched entries and hash mismatches are skipped
        // before any bytes are read. A separate window for the second source keeps the first's
        // in-order block from being evicted.
        for (size_t s = h & (slots - 1); table[s] != UINT32_MAX; s = (s + 1) & (slots - 1)) {
            uint32_t j = table[s];
            if (matched[j] || hashes[j] != h) continue;
            std::string_view other = theirs.Get(j);
            if (other.empty()) return false;
            if (Key(o.kind, other) == key) {
                match = j;
                break;
            }
        }
        if (match != UINT32_MAX) {
            matched[match] = 1;
            ++counters.compared;
            // Reading the match again hits the block that the key check just loaded.
            if (!o.protocolMode && Differs(o.kind, r, theirs.Get(match))) {
                ++counters.changed;
                entries.push_back({PathOf(o, r), kChanged, 0});
            }
        } else if (!o.protocolMode) {
            ++counters.removed;
            entries.push_back({PathOf(o, r), kRemoved, 0});
        }
        // Progress is reported every 4096 records and at the last one, for example 4096, 8192, …,
        // n1.
        if ((i % 4096 == 4095 || i + 1 == n1) && o.progress && o.progress(i + 1ull)) {
            stopped = true;
            break;
        }
    }
    if (stopped) return false;
    // A fresh window reads the second source from its start in order.
    Window rest(second);
    for (uint32_t j = 0; j < n2; ++j) {
        if (matched[j]) continue;
        std::string_view r = rest.Get(j);
        if (r.empty()) return false;
        ++counters.added;
        uint64_t size = o.kind == RecordKind::File ? ReadFileRecord(r).size : ReadRegistryRecord(r).dataSize;
        entries.push_back({PathOf(o, r), kAdded, size});
    }
    return true;
}

}  // namespace pv::snapshots
