// Compares two snapshots record by record. Pure: the records come through a source.
//
// The result is that of matching each record of the first snapshot, in file order, against the
// first still unmatched record of the second with the same key: changed and removed entries in
// the first's order, then the second's unmatched records in its order as added. It is reached by
// a hash join that keeps only a 64-bit hash and an index per record of the second snapshot in
// memory, reads both files in blocks and checks every hash match on the record's bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::snapshots {

class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual uint32_t Count() const = 0;
    virtual size_t RecordSize() const = 0;
    // Records [first, first + count) into `out` (count * RecordSize() bytes).
    virtual bool Read(uint32_t first, uint32_t count, char* out) = 0;
};

// Records held in memory (the bytes after the header).
class MemorySource : public RecordSource {
public:
    MemorySource(std::string_view records, size_t recordSize, uint32_t count)
        : bytes_(records), size_(recordSize), count_(count) {}
    uint32_t Count() const override { return count_; }
    size_t RecordSize() const override { return size_; }
    bool Read(uint32_t first, uint32_t count, char* out) override;

private:
    std::string_view bytes_;
    size_t size_;
    uint32_t count_;
};

enum : uint32_t { kAdded = 0, kRemoved = 1, kChanged = 2 };

struct CompareEntry {
    std::u16string path;
    uint32_t kind = kAdded;
    uint64_t size = 0;  // added entries only: a file's size or a value's data size
};

struct CompareCounters {
    uint64_t added = 0, removed = 0, changed = 0, compared = 0;
};

enum class RecordKind { File, Registry };

struct CompareOptions {
    RecordKind kind = RecordKind::File;
    bool protocolMode = false;             // only added entries are listed and counted
    std::u16string registryRoot;           // "HKEY_LOCAL_MACHINE\" or "HKEY_USERS\" before a registry text
    std::u16string (*decode)(std::string_view) = nullptr;  // the ANSI code page's text, for registry records
    // Called with the number of first-snapshot records done; true stops the comparison (the
    // added entries are then not looked for).
    std::function<bool(uint64_t)> progress;
};

// False when a read failed or `progress` stopped it; the entries found so far stay.
bool Compare(RecordSource& first, RecordSource& second, const CompareOptions& options, CompareCounters& counters,
             std::vector<CompareEntry>& entries);

}  // namespace pv::snapshots
