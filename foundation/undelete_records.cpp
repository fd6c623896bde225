/*
 * Turns a loaded volume into the flat records of the library interface in two passes. The first
 * pass gives each record slot that Find returns its place in s.records, in slot order. The second
 * pass fills each record, with its names, streams and items in per-record vectors. Those vectors
 * are kept in deques, whose emplace_back leaves earlier elements where they are, so the data()
 * pointers stored in earlier records stay valid.
 */
#include "foundation/undelete_records.h"

#include <cstdint>

namespace pv::ntfs {

namespace {
// The short name given when a name has no DOS partner; it lives as long as the program.
const char16_t kEmpty[1] = {0};
}

void BuildSnapshotRecords(const Volume& vol, SnapshotRecords& s) {
    s.records.clear();
    s.names.clear();
    s.streams.clear();
    s.items.clear();
    s.root = nullptr;
    // Each kept record once, in table order; items point at these.
    std::vector<uint32_t> place(vol.RecordSlots(), UINT32_MAX);
    // All records are appended before any pointer is taken, because items point at records of
    // later slots and a later push_back could move the vector.
    for (uint64_t n = 0; n < vol.RecordSlots(); ++n)
        if (vol.Find(n)) {
            place[n] = static_cast<uint32_t>(s.records.size());
            s.records.push_back(UndeleteFileRecord{});
        }
    for (uint64_t n = 0; n < vol.RecordSlots(); ++n) {
        const Record* r = vol.Find(n);
        if (!r) continue;
        UndeleteFileRecord& out = s.records[place[n]];
        out.isDirectory = r->directory;
        out.attributes = r->attributes;
        // A record not in use gets the deleted bit, and only the damage bits 0x7 pass through.
        out.flags = (r->inUse ? 0 : kUndeleteDeleted) | (r->damage & (kUndeleteMostDataLost | kUndeletePartlyDamaged));
        out.sequence = r->sequence;
        out.recordNumber = r->number;
        out.creationTime = r->creationTime;
        out.lastWriteTime = r->lastWriteTime;
        out.lastAccessTime = r->lastAccessTime;
        auto& names = s.names.emplace_back();
        for (const auto& name : r->names) {
            // DOS names are not listed on their own. Each other name takes as its short name the
            // DOS name with the same parent, and the last one wins when several match. The strings
            // belong to the volume, which must outlive the records.
            if (name.nameSpace == kNameSpaceDos) continue;
            UndeleteName un{name.name.c_str(), kEmpty, static_cast<uint32_t>(name.name.size()), 0, name.parent};
            for (const auto& dos : r->names)
                if (dos.nameSpace == kNameSpaceDos && dos.parent == name.parent) {
                    un.shortName = dos.name.c_str();
                    un.shortLength = static_cast<uint32_t>(dos.name.size());
                }
            names.push_back(un);
        }
        out.names = names.data();
        out.nameCount = static_cast<uint32_t>(names.size());
        auto& streams = s.streams.emplace_back();
        // Directories get an empty stream array.
        if (!r->directory)
            for (const auto& st : r->streams)
                streams.push_back(UndeleteStream{st.name.c_str(), static_cast<uint32_t>(st.name.size()),
                                                 st.flags | (st.resident ? 0x10000u : 0u), st.size, st.validSize,
                                                 st.allocated, &st});
        out.streams = streams.data();
        out.streamCount = static_cast<uint32_t>(streams.size());
        auto& items = s.items.emplace_back();
        for (const auto& item : vol.Items(n)) {
            // Items that point outside the table or at a slot that is not kept are dropped.
            if (item.record >= place.size() || place[item.record] == UINT32_MAX) continue;
            items.push_back(UndeleteDirItem{item.name->c_str(), static_cast<uint32_t>(item.name->size()),
                                            item.skip ? kUndeleteItemSkip : 0u, &s.records[place[item.record]]});
        }
        out.items = items.data();
        out.itemCount = static_cast<uint32_t>(items.size());
    }
    // Stays null when the root record is not among the kept ones.
    if (kRootRecord < place.size() && place[kRootRecord] != UINT32_MAX) s.root = &s.records[place[kRootRecord]];
}

}  // namespace pv::ntfs
