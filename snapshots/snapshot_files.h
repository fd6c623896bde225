// Snapshot files on disk: their records read in blocks, as the comparison takes them.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include "foundation/handles.h"
#include "snapshots/snapshot_compare.h"
#include "snapshots/snapshot_format.h"

namespace pv::snapshots {

class FileSource : public RecordSource {
public:
    // Opens the file and reads its header; the count is the header's, cut to the file's size.
    bool Open(const std::wstring& path, size_t recordSize);
    uint32_t Count() const override { return count_; }
    size_t RecordSize() const override { return recordSize_; }
    bool Read(uint32_t first, uint32_t count, char* out) override;
    const Header& FileHeader() const { return header_; }

private:
    UniqueFile file_;
    Header header_;
    size_t recordSize_ = 0;
    uint32_t count_ = 0;
};

}  // namespace pv::snapshots
