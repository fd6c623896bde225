/*
 * Reads an NTFS volume through a caller-supplied read function. The boot sector gives the
 * geometry, and the file table's record 0 and its extension records give the table's own extents.
 * Load reads every record slot from those extents, passes each through ApplyFixups and
 * ParseRecord, and records damage in flags instead of failing. Open must come before Load, because
 * Load uses the mftRuns_ and mftSize_ that Open sets. Load then joins extension records to their
 * base records, merges stream extents and picks the records to keep. It also builds each folder's
 * item list. Find and Items reach records through index_, which holds a 1-based position in
 * records_ or 0 for none.
 */
#include "foundation/ntfs_parse.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pv::ntfs {
namespace {

constexpr uint32_t kTypeStandardInfo = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeEnd = 0xFFFFFFFF;
constexpr size_t kBlock = 512;  // the update sequence protects every 512 bytes, whatever the sector
// A file reference keeps the record number in its low 48 bits, and the FILE_NAME parsing reads the
// sequence number from the top 16.
constexpr uint64_t kRecordMask = 0x0000FFFFFFFFFFFFull;
constexpr uint64_t kMaxRecords = 1ull << 32;  // more slots than any volume this reads will have

// These little-endian readers check no bounds themselves; the callers below first establish the
// length with Fits or an explicit size test.
uint16_t U16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint64_t U64(std::span<const uint8_t> b, size_t at) { return U32(b, at) | (static_cast<uint64_t>(U32(b, at + 4)) << 32); }
// Tests at against size first, so that size - at cannot underflow and no sum can overflow. With
// size 10 and at 8, length 2 fits and length 3 does not.
bool Fits(size_t size, size_t at, size_t length) { return at <= size && length <= size - at; }

std::u16string Units(std::span<const uint8_t> b, size_t at, size_t count) {
    std::u16string s(count, u'\0');
    for (size_t i = 0; i < count; ++i) s[i] = static_cast<char16_t>(U16(b, at + 2 * i));
    return s;
}

// Zero is rejected here, so a zero field never passes as a power of two.
bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

// A size given in clusters when positive, else as 2 to the power of its negation.
std::optional<uint32_t> SizeField(int8_t v, uint32_t clusterSize) {
    // Worked numbers: v = 2 with 4096-byte clusters gives 8192. A byte of 0xF6 is v = -10 and
    // gives 1024. Either way the result is capped at 1 MiB.
    if (v > 0) {
        uint64_t s = static_cast<uint64_t>(v) * clusterSize;
        return s <= (1u << 20) ? std::optional<uint32_t>(static_cast<uint32_t>(s)) : std::nullopt;
    }
    int shift = -static_cast<int>(v);
    if (shift < 8 || shift > 20) return std::nullopt;
    return 1u << shift;
}

}  // namespace

std::optional<BootSector> ParseBootSector(std::span<const uint8_t> s) {
    if (s.size() < 512 || std::memcmp(s.data() + 3, "NTFS    ", 8) != 0) return std::nullopt;
    BootSector b;
    b.bytesPerSector = U16(s, 0x0B);
    if (!PowerOfTwo(b.bytesPerSector) || b.bytesPerSector < 256 || b.bytesPerSector > 4096) return std::nullopt;
    uint8_t spc = s[0x0D];
    // Values up to 0x80 count sectors directly. Values from 0xF4 up are read as 2 to the power of
    // 256 minus the byte, so 0xF4 gives 4096 sectors. Zero and the values in between give 0, which
    // PowerOfTwo rejects.
    uint64_t sectorsPerCluster = spc <= 0x80 ? spc : (spc >= 0xF4 ? (1ull << (256 - spc)) : 0);
    if (!PowerOfTwo(sectorsPerCluster)) return std::nullopt;
    uint64_t cluster = sectorsPerCluster * b.bytesPerSector;
    if (cluster > (2u << 20)) return std::nullopt;
    b.clusterSize = static_cast<uint32_t>(cluster);
    b.totalSectors = U64(s, 0x28);
    b.mftCluster = U64(s, 0x30);
    b.mftMirrorCluster = U64(s, 0x38);
    auto record = SizeField(static_cast<int8_t>(s[0x40]), b.clusterSize);
    auto index = SizeField(static_cast<int8_t>(s[0x44]), b.clusterSize);
    // The index record size only has to decode. The file record size must also be a power of two
    // from 512 to 65536 bytes.
    if (!record || !index || !PowerOfTwo(*record) || *record < 512 || *record > 65536) return std::nullopt;
    b.recordSize = *record;
    b.indexRecordSize = *index;
    b.serial = U64(s, 0x48);
    uint64_t clusters = b.ClusterCount();
    if (b.totalSectors == 0 || b.totalSectors > (1ull << 48) || b.mftCluster == 0 || b.mftCluster >= clusters)
        return std::nullopt;
    return b;
}

// Decodes a run list. In each head byte, the low nibble counts the length bytes and the high
// nibble counts the offset bytes. The offset is a signed delta from the previous run's cluster,
// and a run without offset bytes is sparse, with cluster -1. Runs are appended to the caller's
// vector as they decode. The result is true only when a zero head byte ends the list. Example:
// bytes 21 10 00 01 give 16 clusters at cluster 256.
bool DecodeRuns(std::span<const uint8_t> b, uint64_t firstVcn, uint64_t clusterCount, std::vector<Run>& runs) {
    uint64_t vcn = firstVcn;
    int64_t cluster = 0;
    size_t at = 0;
    while (at < b.size()) {
        uint8_t head = b[at++];
        if (head == 0) return true;
        size_t lengthBytes = head & 0x0F, offsetBytes = head >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 || !Fits(b.size(), at, lengthBytes + offsetBytes))
            return false;
        uint64_t length = 0;
        for (size_t i = 0; i < lengthBytes; ++i) length |= static_cast<uint64_t>(b[at + i]) << (8 * i);
        at += lengthBytes;
        // The length must be non-zero and no larger than the volume, and the VCN range may neither
        // wrap nor pass 2^56.
        if (length == 0 || length > clusterCount || vcn + length < vcn || vcn + length > (1ull << 56)) return false;
        Run run{vcn, -1, length};
        if (offsetBytes) {
            uint64_t delta = 0;
            for (size_t i = 0; i < offsetBytes; ++i) delta |= static_cast<uint64_t>(b[at + i]) << (8 * i);
            // Sign-extends a short delta: a single byte 0xF0 has its top bit set and becomes -16.
            if (offsetBytes < 8 && (delta >> (8 * offsetBytes - 1)) & 1) delta |= ~0ull << (8 * offsetBytes);
            at += offsetBytes;
            // Two's-complement addition without signed overflow.
            uint64_t next = static_cast<uint64_t>(cluster) + delta;
            cluster = static_cast<int64_t>(next);
            // The whole run must lie on the volume. The length test is written as a subtraction so
            // that cluster plus length cannot overflow.
            if (cluster < 0 || static_cast<uint64_t>(cluster) >= clusterCount ||
                length > clusterCount - static_cast<uint64_t>(cluster))
                return false;
            run.cluster = cluster;
        }
        // Runs already appended stay in the vector if a later pair fails, which is why the
        // data-stream path below clears them.
        runs.push_back(run);
        vcn += length;
    }
    return false;  // no terminating zero
}

// The array at offset holds a check value followed by one saved pair for each 512-byte block. Each
// block's last two bytes must equal the check value, and are then replaced by the saved pair. For
// a 1024-byte record, count is 3, and bytes 510-511 and 1022-1023 are checked and restored. Since
// every block is checked before any is written, a failed check leaves the buffer unchanged.
bool ApplyFixups(std::span<uint8_t> r) {
    if (r.size() < 48 || r.size() % kBlock) return false;
    size_t offset = U16(r, 4), count = U16(r, 6);
    if (count != r.size() / kBlock + 1 || offset < 8 || offset % 2 || !Fits(r.size(), offset, count * 2)) return false;
    uint8_t u0 = r[offset], u1 = r[offset + 1];
    for (size_t i = 1; i < count; ++i) {
        size_t end = i * kBlock - 2;
        if (r[end] != u0 || r[end + 1] != u1) return false;
    }
    // The sequence array itself may lie in the first block's end only after it was checked.
    for (size_t i = 1; i < count; ++i) {
        size_t end = i * kBlock - 2;
        r[end] = r[offset + 2 * i];
        r[end + 1] = r[offset + 2 * i + 1];
    }
    return true;
}

// Parsing stops at the first entry that is too short, overruns the buffer or has a name outside
// itself, and the entries read before it are returned. The minimum length of 0x1A also guarantees
// that at always advances.
std::vector<AttributeListEntry> ParseAttributeList(std::span<const uint8_t> b) {
    std::vector<AttributeListEntry> out;
    size_t at = 0;
    while (Fits(b.size(), at, 0x1A)) {
        AttributeListEntry e;
        e.type = U32(b, at);
        size_t length = U16(b, at + 4);
        size_t nameLength = b[at + 6], nameOffset = b[at + 7];
        if (length < 0x1A || !Fits(b.size(), at, length) || (nameLength && !Fits(length, nameOffset, nameLength * 2)))
            break;
        e.lowestVcn = U64(b, at + 8);
        e.record = U64(b, at + 0x10) & kRecordMask;
        if (nameLength) e.name = Units(b, at + nameOffset, nameLength);
        out.push_back(std::move(e));
        at += length;
    }
    return out;
}

// The output is reset first. A buffer without the FILE signature is Empty. A torn record still
// gets its header fields, but its attributes are not walked. Otherwise the walk is bounded by the
// used size, and the first attribute must start at or after 0x2A and before that end.
RecordStatus ParseRecord(std::span<const uint8_t> r, uint64_t number, uint64_t clusterCount, bool torn, Record& out) {
    out = Record{};
    out.number = number;
    if (r.size() < 48 || std::memcmp(r.data(), "FILE", 4) != 0) return RecordStatus::Empty;
    out.sequence = U16(r, 0x10);
    uint16_t flags = U16(r, 0x16);
    out.inUse = flags & 1;
    out.directory = flags & 2;
    out.base = U64(r, 0x20) & kRecordMask;
    if (torn) {
        out.damage |= kRecordTorn;
        return RecordStatus::Damaged;
    }
    size_t used = U32(r, 0x18);
    size_t at = U16(r, 0x14);
    if (used > r.size() || at < 0x2A || at >= used) {
        out.damage |= kRecordPartlyDamaged;
        return RecordStatus::Damaged;
    }
    auto limit = r.first(used);
    bool damaged = false;
    // A bad type or length field ends the walk, since the next attribute cannot be located. A bad
    // field inside an attribute only skips that attribute, because its length is already known.
    while (Fits(limit.size(), at, 4)) {
        uint32_t type = U32(limit, at);
        if (type == kTypeEnd) break;
        if (!Fits(limit.size(), at, 16)) { damaged = true; break; }
        size_t length = U32(limit, at + 4);
        if (length < 16 || length % 8 || !Fits(limit.size(), at, length)) { damaged = true; break; }
        auto a = limit.subspan(at, length);
        at += length;
        bool nonResident = a[8] != 0;
        size_t nameLength = a[9], nameOffset = U16(a, 10);
        uint16_t attrFlags = U16(a, 12);
        if (nameLength && !Fits(a.size(), nameOffset, nameLength * 2)) { damaged = true; continue; }
        std::u16string attrName = nameLength ? Units(a, nameOffset, nameLength) : std::u16string();
        std::span<const uint8_t> value;
        if (!nonResident) {
            if (a.size() < 0x18) { damaged = true; continue; }
            size_t valueLength = U32(a, 0x10), valueOffset = U16(a, 0x14);
            if (!Fits(a.size(), valueOffset, valueLength)) { damaged = true; continue; }
            value = a.subspan(valueOffset, valueLength);
        } else if (a.size() < 0x40) {
            damaged = true;
            continue;
        }
        switch (type) {
        case kTypeStandardInfo:
            // This break leaves only the switch, so the walk goes on with the next attribute.
            if (nonResident || value.size() < 0x24) { damaged = true; break; }
            out.hasStandardInfo = true;
            out.creationTime = U64(value, 0x00);
            out.lastWriteTime = U64(value, 0x08);
            out.lastAccessTime = U64(value, 0x18);
            out.attributes = U32(value, 0x20);
            break;
        case kTypeFileName: {
            if (nonResident || value.size() < 0x42) { damaged = true; break; }
            size_t count = value[0x40];
            // The count is in UTF-16 units starting at 0x42, and a name with no units counts as
            // damage.
            if (!Fits(value.size(), 0x42, count * 2) || count == 0) { damaged = true; break; }
            Name n;
            uint64_t ref = U64(value, 0);
            n.parent = ref & kRecordMask;
            // The parent's sequence number is kept so that Load can compare it with the folder
            // record's current sequence.
            n.parentSequence = static_cast<uint16_t>(ref >> 48);
            n.nameSpace = value[0x41];
            n.name = Units(value, 0x42, count);
            out.names.push_back(std::move(n));
            break;
        }
        case kTypeAttributeList:
            // A resident list is parsed now. For a non-resident one only its runs and size are
            // kept, and LoadAttributeList reads it later.
            if (!nonResident) {
                out.list = ParseAttributeList(value);
            } else {
                size_t pairs = U16(a, 0x20);
                std::vector<Run> runs;
                // The run list offset must lie inside the attribute.
                if (pairs >= a.size() || !DecodeRuns(a.subspan(pairs), 0, clusterCount, runs)) { damaged = true; break; }
                out.listRuns = std::move(runs);
                out.listSize = U64(a, 0x30);
            }
            break;
        case kTypeData: {
            Stream s;
            s.name = std::move(attrName);
            s.flags = attrFlags;
            if (!nonResident) {
                s.resident = true;
                s.size = s.validSize = s.allocated = value.size();
                s.data.assign(value.begin(), value.end());
            } else {
                s.lowestVcn = U64(a, 0x10);
                size_t pairs = U16(a, 0x20);
                s.allocated = U64(a, 0x28);
                s.size = U64(a, 0x30);
                s.validSize = U64(a, 0x38);
                // The stream is still kept, with no runs. This sets kRecordMostDataLost but not
                // damaged, so it alone does not make the status Damaged.
                if (pairs >= a.size() || !DecodeRuns(a.subspan(pairs), s.lowestVcn, clusterCount, s.runs)) {
                    out.damage |= kRecordMostDataLost;
                    s.runs.clear();
                }
            }
            out.streams.push_back(std::move(s));
            break;
        }
        default:
            break;
        }
    }
    if (damaged) out.damage |= kRecordPartlyDamaged;
    return damaged ? RecordStatus::Damaged : RecordStatus::Ok;
}

void Volume::FinishStreams(Record& record) {
    // Extents of one stream found in several records become one stream, in VCN order; the sizes
    // are those of the extent that starts at cluster 0.
    std::vector<Stream> merged;
    // Sorting by name and then by lowestVcn puts each stream's extents next to each other in
    // order. The merged stream keeps the sizes of the first, lowest-VCN extent.
    std::stable_sort(record.streams.begin(), record.streams.end(), [](const Stream& a, const Stream& b) {
        return a.name != b.name ? a.name < b.name : a.lowestVcn < b.lowestVcn;
    });
    for (auto& s : record.streams) {
        // Resident streams never merge, so resident entries with the same name stay separate.
        if (!merged.empty() && merged.back().name == s.name && !s.resident && !merged.back().resident) {
            Stream& m = merged.back();
            uint64_t end = m.runs.empty() ? m.lowestVcn : m.runs.back().vcn + m.runs.back().length;
            // An extent that does not continue exactly where the merged runs end is dropped.
            // Example: runs covering VCN 0 to 99 accept an extent at 100 but drop one at 120.
            if (s.lowestVcn != end || s.runs.empty()) {
                record.damage |= kRecordMostDataLost;
                continue;
            }
            m.runs.insert(m.runs.end(), s.runs.begin(), s.runs.end());
            continue;
        }
        merged.push_back(std::move(s));
    }
    for (auto& s : merged) {
        if (s.validSize > s.size) s.validSize = s.size;
        // A non-resident stream that still does not start at VCN 0 lacks its first extent.
        if (!s.resident && s.lowestVcn != 0) record.damage |= kRecordMostDataLost;
    }
    // The main stream first, then the named ones.
    std::stable_partition(merged.begin(), merged.end(), [](const Stream& s) { return s.name.empty(); });
    record.streams = std::move(merged);
}

// Moves the names and streams across, and takes the standard information only when the base has
// none. Only the kRecordMostDataLost flag carries over. The extension keeps moved-from entries,
// which Load then clears.
void Volume::MergeExtension(Record& base, Record& extension) const {
    for (auto& n : extension.names) base.names.push_back(std::move(n));
    for (auto& s : extension.streams) base.streams.push_back(std::move(s));
    if (!base.hasStandardInfo && extension.hasStandardInfo) {
        base.hasStandardInfo = true;
        base.creationTime = extension.creationTime;
        base.lastWriteTime = extension.lastWriteTime;
        base.lastAccessTime = extension.lastAccessTime;
        base.attributes = extension.attributes;
    }
    base.damage |= extension.damage & kRecordMostDataLost;
}

bool Volume::ReadClusters(uint64_t first, uint32_t count, uint8_t* out) const {
    uint64_t clusters = boot_.ClusterCount();
    // Tested as a subtraction so that first plus count cannot overflow.
    if (first >= clusters || count > clusters - first) return false;
    return read_(first * boot_.clusterSize, out, static_cast<size_t>(count) * boot_.clusterSize);
}

bool Volume::ReadStream(const Stream& s, uint64_t vcn, uint32_t count, uint8_t* out) const {
    if (count == 0) return true;  // nothing to read (and an empty buffer may have no address)
    const size_t cs = boot_.clusterSize;
    // The output must hold count clusters. It is zeroed first, so sparse runs, unmapped VCNs and
    // bytes past resident data read as zeros.
    std::memset(out, 0, count * cs);
    if (s.resident) {
        // Resident data is addressed in bytes: with 4096-byte clusters, vcn 1 starts at byte 4096
        // of the value.
        uint64_t from = vcn * cs;
        if (from < s.data.size()) {
            size_t n = std::min<uint64_t>(s.data.size() - from, static_cast<uint64_t>(count) * cs);
            std::memcpy(out, s.data.data() + from, n);
        }
        return true;
    }
    uint64_t end = vcn + count;
    for (const Run& run : s.runs) {
        // Overlap of the request with this run. A request for VCN 10 to 14 and a run at VCN 12 of
        // length 8 give 12 to 14, so 2 clusters land at out plus 2 clusters.
        uint64_t a = std::max(vcn, run.vcn), b = std::min(end, run.vcn + run.length);
        if (a >= b || run.cluster < 0) continue;
        if (!ReadClusters(static_cast<uint64_t>(run.cluster) + (a - run.vcn), static_cast<uint32_t>(b - a),
                          out + (a - vcn) * cs))
            return false;
    }
    return true;
}

// A record may span clusters and runs, so the loop reads it piece by piece and looks up the run
// for each piece. Any unmapped or sparse byte, or a failed read, gives false. A torn record still
// gives true, so callers test kRecordTorn.
bool Volume::ReadRecordAt(uint64_t number, const std::vector<Run>& runs, std::vector<uint8_t>& buffer, Record& out) const {
    const uint64_t rs = boot_.recordSize, cs = boot_.clusterSize;
    uint64_t byte = number * rs;
    buffer.assign(rs, 0);
    size_t done = 0;
    while (done < rs) {
        uint64_t vcn = (byte + done) / cs, within = (byte + done) % cs;
        auto run = std::find_if(runs.begin(), runs.end(), [&](const Run& r) { return vcn >= r.vcn && vcn < r.vcn + r.length; });
        if (run == runs.end() || run->cluster < 0) return false;
        // Bytes from the current position to the end of the found run.
        uint64_t avail = (run->vcn + run->length - vcn) * cs - within;
        size_t n = static_cast<size_t>(std::min<uint64_t>(avail, rs - done));
        uint64_t offset = (static_cast<uint64_t>(run->cluster) + (vcn - run->vcn)) * cs + within;
        if (!read_(offset, buffer.data() + done, n)) return false;
        done += n;
    }
    bool torn = !ApplyFixups(buffer);
    return ParseRecord(buffer, number, boot_.ClusterCount(), torn, out) != RecordStatus::Empty;
}

bool Volume::LoadAttributeList(Record& r) const {
    // There is nothing to do when the list was resident, and so already parsed, or was loaded
    // before.
    if (r.listRuns.empty() || !r.list.empty()) return true;
    const uint64_t cs = boot_.clusterSize;
    uint64_t clusters = (r.listSize + cs - 1) / cs;
    if (r.listSize > (16u << 20)) return false;
    if (clusters == 0) return true;  // an empty list
    std::vector<uint8_t> bytes(clusters * cs);
    Stream s;
    s.runs = r.listRuns;
    if (!ReadStream(s, 0, static_cast<uint32_t>(clusters), bytes.data())) return false;
    // Trims the cluster padding to the stored size.
    bytes.resize(r.listSize);
    r.list = ParseAttributeList(bytes);
    return true;
}

bool Volume::Open(ReadFunction read, std::u16string& error) {
    read_ = std::move(read);
    records_.clear();
    items_.clear();
    kept_.clear();
    std::vector<uint8_t> sector(512);
    if (!read_(0, sector.data(), sector.size())) {
        error = u"The boot sector cannot be read.";
        return false;
    }
    auto boot = ParseBootSector(sector);
    if (!boot) {
        error = u"The volume is not NTFS.";
        return false;
    }
    boot_ = *boot;
    // Record 0 describes the file table itself; its first extent starts at the boot sector's cluster.
    std::vector<Run> first{{0, static_cast<int64_t>(boot_.mftCluster),
                            std::max<uint64_t>(1, (boot_.recordSize * 16ull + boot_.clusterSize - 1) / boot_.clusterSize)}};
    if (boot_.mftCluster + first[0].length > boot_.ClusterCount()) first[0].length = 1;
    std::vector<uint8_t> buffer;
    Record mft;
    // A torn record 0 stops Open, while a partly damaged one is accepted.
    if (!ReadRecordAt(0, first, buffer, mft) || mft.damage & kRecordTorn) {
        error = u"The file table's first record cannot be read.";
        return false;
    }
    if (!LoadAttributeList(mft)) {
        error = u"The file table's attribute list cannot be read.";
        return false;
    }
    // Extents of the table's data kept in extension records (a much fragmented table).
    std::vector<uint64_t> extensions;
    // Collects the distinct extension records that hold data extents, leaving out record 0 itself.
    for (const auto& e : mft.list)
        if (e.type == kTypeData && e.record != 0 &&
            std::find(extensions.begin(), extensions.end(), e.record) == extensions.end())
            extensions.push_back(e.record);
    std::vector<Run> known;
    for (const auto& s : mft.streams)
        if (s.name.empty() && !s.resident) known = s.runs;
    for (uint64_t number : extensions) {
        Record ext;
        // The extensions are read through record 0's own data runs when it has them, and through
        // the provisional run otherwise. An extension that cannot be read, or that names no base,
        // adds nothing.
        if (ReadRecordAt(number, known.empty() ? first : known, buffer, ext) && ext.base == 0) continue;
        if (ext.base == 0) continue;
        MergeExtension(mft, ext);
    }
    FinishStreams(mft);
    const Stream* data = nullptr;
    for (const auto& s : mft.streams)
        if (s.name.empty()) data = &s;
    // The unnamed stream must be non-resident, have runs and be large enough for at least 16
    // records.
    if (!data || data->resident || data->runs.empty() || data->size < boot_.recordSize * 16ull) {
        error = u"The file table's record does not describe it.";
        return false;
    }
    mftRuns_ = data->runs;
    // The table holds no more records than its stored clusters, and than the volume, can hold.
    uint64_t stored = 0;
    for (const Run& r : mftRuns_)
        if (r.cluster >= 0) stored += r.length;
    // Example: a stored size of 256 MiB whose non-sparse runs hold only 100 MiB gives 100 MiB.
    mftSize_ = std::min({data->size, stored * boot_.clusterSize, boot_.ClusterCount() * boot_.clusterSize});
    return true;
}

const Record* Volume::Find(uint64_t number) const {
    // Only records that Load kept are returned, so extension records and dropped deleted records
    // give null.
    if (number >= index_.size() || !index_[number]) return nullptr;
    uint32_t at = index_[number] - 1;
    return kept_[at] ? &records_[at] : nullptr;
}

const std::vector<TreeItem>& Volume::Items(uint64_t folder) const {
    // Unknown numbers share the empty none_ list. Items does not test whether the record is kept.
    if (folder >= index_.size() || !index_[folder]) return none_;
    return items_[index_[folder] - 1];
}

bool Volume::Load(bool withDeleted, const ProgressFunction& progress, std::u16string& error) {
    const uint64_t rs = boot_.recordSize, cs = boot_.clusterSize;
    // The slot count is capped at 2^32.
    uint64_t slots = std::min<uint64_t>(mftSize_ / rs, kMaxRecords);
    records_.clear();
    index_.assign(slots, 0);
    // The table is read extent by extent in large pieces.
    constexpr uint64_t kChunk = 4u << 20;
    std::vector<uint8_t> chunk;
    uint32_t lastPercent = 101;
    std::vector<uint64_t> extensionSlots;
    Record scratch;
    for (const Run& run : mftRuns_) {
        uint64_t runBytes = run.length * cs, runStart = run.vcn * cs;
        for (uint64_t off = 0; off < runBytes && runStart + off < slots * rs; off += kChunk) {
            uint64_t n = std::min({kChunk, runBytes - off, slots * rs - (runStart + off)});
            // Rounds down to whole records: 3000 bytes with 1024-byte records become 2048.
            n -= n % rs;
            if (n == 0) break;
            chunk.resize(n);
            if (run.cluster < 0) continue;  // a sparse piece of the table holds no records
            if (!read_(static_cast<uint64_t>(run.cluster) * cs + off, chunk.data(), n)) {
                error = u"The file table cannot be read.";
                return false;
            }
            for (uint64_t at = 0; at < n; at += rs) {
                uint64_t number = (runStart + off + at) / rs;
                std::span<uint8_t> bytes(chunk.data() + at, rs);
                // Only buffers with the FILE signature get fixups. ParseRecord marks the others
                // Empty.
                bool torn = std::memcmp(bytes.data(), "FILE", 4) == 0 && !ApplyFixups(bytes);
                if (ParseRecord(bytes, number, boot_.ClusterCount(), torn, scratch) == RecordStatus::Empty) continue;
                // index_ stores 32-bit positions plus one, with 0 meaning none, so records_ stays
                // below that limit.
                if (records_.size() >= 0xFFFFFFFEu) continue;
                if (scratch.base != 0) extensionSlots.push_back(number);
                records_.push_back(std::move(scratch));
                index_[number] = static_cast<uint32_t>(records_.size());
            }
            // Reading reports 0 to 90 percent: halfway through the table gives 45. The callback
            // runs only when the value changes, and starting at 101 forces the first call.
            uint32_t percent = static_cast<uint32_t>((runStart + off + n) * 90 / (slots * rs));
            if (percent != lastPercent && progress) {
                lastPercent = percent;
                if (progress(percent)) {
                    error = u"Stopped.";
                    return false;
                }
            }
        }
    }
    // Extension records join their base record when the base still claims them.
    for (uint64_t number : extensionSlots) {
        Record& ext = records_[index_[number] - 1];
        // The base must be in range, must not be the extension itself, and must have been read.
        if (ext.base >= slots || ext.base == number || !index_[ext.base]) continue;
        Record& base = records_[index_[ext.base] - 1];
        // The base must be a base record itself, and its in-use flag must match the extension's.
        if (base.base != 0 || base.inUse != ext.inUse) continue;
        MergeExtension(base, ext);
        ext.names.clear();
        ext.streams.clear();
    }
    kept_.assign(records_.size(), 0);
    items_.assign(records_.size(), {});
    for (size_t at = 0; at < records_.size(); ++at) {
        Record& r = records_[at];
        // Extension records are never finished or kept.
        if (r.base != 0) continue;
        FinishStreams(r);
        if (r.directory) r.attributes |= kAttributeDirectory;
        // A deleted record is kept only when deleted records are wanted and it has at least one
        // name.
        if (r.inUse || (withDeleted && !r.names.empty())) kept_[at] = 1;
    }
    const Record* root = Find(kRootRecord);
    if (!root || !root->directory) {
        error = u"The root folder's record is missing.";
        return false;
    }
    // Each long name of a kept record is an item of its folder.
    auto itemsOf = [&](uint64_t folder) -> std::vector<TreeItem>& { return items_[index_[folder] - 1]; };
    for (size_t at = 0; at < records_.size(); ++at) {
        const Record& r = records_[at];
        const uint64_t i = r.number;
        if (!kept_[at] || i == kRootRecord) continue;
        bool placed = false;
        const std::u16string* fallback = nullptr;
        for (const Name& n : r.names) {
            // DOS names are used only as a fallback, and a later long name replaces that fallback.
            if (n.nameSpace == kNameSpaceDos) {
                if (!fallback) fallback = &n.name;
                continue;
            }
            fallback = &n.name;
            uint64_t parent = n.parent;
            const Record* folder = parent != i ? Find(parent) : nullptr;
            // The folder must be kept, be a directory and not be the record itself. An in-use
            // record may not sit under a deleted folder, and its name must carry the folder's
            // current sequence number.
            bool valid = folder && folder->directory && (folder->inUse || !r.inUse);
            if (valid && r.inUse && folder->sequence != n.parentSequence) valid = false;
            bool skip = i < kFirstUserRecord || parent == 11 /* $Extend */;
            if (!valid) continue;
            // The item points at the name inside records_, so it stays valid only until the next
            // Open or Load.
            itemsOf(parent).push_back(TreeItem{&n.name, i, skip});
            placed = true;
        }
        if (!placed && fallback) {
            // A record whose folder is gone hangs under the root, so that it can still be reached.
            bool skip = i < kFirstUserRecord;
            itemsOf(kRootRecord).push_back(TreeItem{fallback, i, skip});
        }
    }
    // Reports 100 percent, which also gives the callback a last chance to stop the load.
    if (progress && progress(100)) {
        error = u"Stopped.";
        return false;
    }
    return true;
}

}  // namespace pv::ntfs
