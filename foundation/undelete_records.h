// The records of the volume-reading library's interface (foundation/undelete_api.h), made from a
// loaded volume. Pure: the library hands these out, and the tests and fuzz targets build the same
// records from volumes made in memory.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/ntfs_parse.h"
#include "foundation/undelete_api.h"

namespace pv::ntfs {

// Owns the records; they point into it and into the volume, so both must outlive their use.
struct SnapshotRecords {
    std::vector<UndeleteFileRecord> records;
    std::deque<std::vector<UndeleteName>> names;
    std::deque<std::vector<UndeleteStream>> streams;
    std::deque<std::vector<UndeleteDirItem>> items;
    const UndeleteFileRecord* root = nullptr;
};

// Every kept record of a loaded volume, each once, with its items pointing at the others.
void BuildSnapshotRecords(const Volume& volume, SnapshotRecords& out);

}  // namespace pv::ntfs
