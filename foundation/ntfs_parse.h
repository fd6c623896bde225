// Reads the file table of an NTFS volume from its bytes. Pure: the bytes come through a read
// function, so the same code reads a volume handle, an image file or a buffer.
//
// Everything on a volume is outside input: a crafted stick can hold any bytes. Every length,
// offset and count read from it is checked against the buffer it points into, names are kept as
// the UTF-16 units they are (any unit, unpaired surrogates and separators included), and a record
// that does not hold together is marked damaged instead of read on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pv::ntfs {

struct BootSector {
    uint32_t bytesPerSector = 0;
    uint32_t clusterSize = 0;
    uint32_t recordSize = 0;       // bytes of one file record
    uint32_t indexRecordSize = 0;  // bytes of one index block
    uint64_t totalSectors = 0;
    uint64_t mftCluster = 0;
    uint64_t mftMirrorCluster = 0;
    uint64_t serial = 0;
    uint64_t ClusterCount() const { return clusterSize ? totalSectors * bytesPerSector / clusterSize : 0; }
};

// The first sector of the volume; nothing when it is not an NTFS boot sector with sane values.
std::optional<BootSector> ParseBootSector(std::span<const uint8_t> sector);

// One extent of an attribute's clusters. `cluster` is -1 for a sparse extent (reads as zeros).
struct Run {
    uint64_t vcn = 0;
    int64_t cluster = -1;
    uint64_t length = 0;
};

// The mapping pairs of a non-resident attribute, starting at `firstVcn`. False when they run past
// the bytes, overflow or point before the volume's start; `clusterCount` bounds every extent.
bool DecodeRuns(std::span<const uint8_t> bytes, uint64_t firstVcn, uint64_t clusterCount, std::vector<Run>& runs);

// Puts back the sector ends that the update sequence moved; false when the record's sequence
// array does not fit or a sector end does not carry the update number (a torn write).
bool ApplyFixups(std::span<uint8_t> record);

constexpr uint8_t kNameSpacePosix = 0, kNameSpaceWin32 = 1, kNameSpaceDos = 2, kNameSpaceWin32AndDos = 3;

struct Name {
    std::u16string name;
    uint64_t parent = 0;          // record number of the folder
    uint16_t parentSequence = 0;  // its sequence number when the name was made
    uint8_t nameSpace = kNameSpacePosix;
};

// Attribute flags kept with a stream.
constexpr uint16_t kStreamCompressed = 0x0001, kStreamEncrypted = 0x4000, kStreamSparse = 0x8000;

struct Stream {
    std::u16string name;  // empty for the main stream
    bool resident = false;
    uint16_t flags = 0;
    uint64_t size = 0;
    uint64_t validSize = 0;
    uint64_t allocated = 0;
    std::vector<uint8_t> data;  // a resident stream's bytes
    std::vector<Run> runs;      // a non-resident stream's extents, in VCN order
    uint64_t lowestVcn = 0;     // while extents are merged: the first extent's start
};

// Damage bits, as the record flags of the library's interface carry them.
constexpr uint32_t kRecordPartlyDamaged = 0x1;   // an attribute was unreadable and left out
constexpr uint32_t kRecordTorn = 0x2;            // the update sequence did not match
constexpr uint32_t kRecordMostDataLost = 0x4;    // a data stream's extents could not be read

struct AttributeListEntry {
    uint32_t type = 0;
    uint64_t lowestVcn = 0;
    uint64_t record = 0;
    std::u16string name;
};

struct Record {
    uint64_t number = 0;
    uint64_t base = 0;  // the base record of an extension record, else 0
    uint16_t sequence = 0;
    bool inUse = false;
    bool directory = false;
    bool hasStandardInfo = false;
    uint32_t attributes = 0;  // file attributes of the standard information
    uint32_t damage = 0;
    uint64_t creationTime = 0, lastWriteTime = 0, lastAccessTime = 0;  // FILETIME values
    std::vector<Name> names;
    std::vector<Stream> streams;             // $DATA attributes
    std::vector<AttributeListEntry> list;    // a resident attribute list
    std::vector<Run> listRuns;               // a non-resident attribute list's extents
    uint64_t listSize = 0;
};

enum class RecordStatus { Empty, Ok, Damaged };

// One file record, fix-ups already applied (or not, and then `torn` says so). Empty means the slot
// does not hold a record ("FILE" is missing); Damaged records keep what could be read.
RecordStatus ParseRecord(std::span<const uint8_t> bytes, uint64_t number, uint64_t clusterCount, bool torn, Record& out);

// The entries of an attribute list's bytes; stops at the first entry that does not fit.
std::vector<AttributeListEntry> ParseAttributeList(std::span<const uint8_t> bytes);

// Reads `size` bytes at byte offset `offset` of the volume; false on any failure.
using ReadFunction = std::function<bool(uint64_t offset, uint8_t* out, size_t size)>;
// Called now and then with the share done (0 to 100); returning true stops the work.
using ProgressFunction = std::function<bool(uint32_t percent)>;

constexpr uint64_t kRootRecord = 5;
constexpr uint64_t kFirstUserRecord = 16;  // records below are the volume's own metadata files

// An item of a folder as the tree gives it: one of a record's long names under that folder.
struct TreeItem {
    const std::u16string* name = nullptr;
    uint64_t record = 0;
    bool skip = false;  // the volume's own metadata ($MFT, $Extend, ...)
};

class Volume {
public:
    // Reads the boot sector and the file table's own record; false with `error` set otherwise.
    bool Open(ReadFunction read, std::u16string& error);
    const BootSector& Boot() const { return boot_; }

    // Reads every record of the file table, merges extension records into their base records and
    // builds each folder's items. Deleted records (their slot marked free but their names still
    // there) are kept only with `withDeleted`, under their last folder when it is still a folder,
    // else under the root. Records whose folder is gone hang under the root too, so the root's
    // items reach every record kept. False when the file table cannot be read or `progress` stops.
    bool Load(bool withDeleted, const ProgressFunction& progress, std::u16string& error);

    size_t RecordSlots() const { return index_.size(); }
    // A kept record (in use, or deleted with `withDeleted`), else nullptr.
    const Record* Find(uint64_t number) const;
    const std::vector<TreeItem>& Items(uint64_t folder) const;

    // `count` clusters from cluster `first` into `out` (count * cluster size bytes).
    bool ReadClusters(uint64_t first, uint32_t count, uint8_t* out) const;
    // `count` clusters of a stream starting at its cluster `vcn`; beyond the stream's allocation
    // and in sparse extents the bytes are zeros. A resident stream is its bytes then zeros.
    bool ReadStream(const Stream& stream, uint64_t vcn, uint32_t count, uint8_t* out) const;

private:
    bool ReadRecordAt(uint64_t number, const std::vector<Run>& mftRuns, std::vector<uint8_t>& buffer, Record& out) const;
    bool LoadAttributeList(Record& record) const;
    void MergeExtension(Record& base, Record& extension) const;
    static void FinishStreams(Record& record);

    ReadFunction read_;
    BootSector boot_;
    std::vector<Run> mftRuns_;
    uint64_t mftSize_ = 0;
    std::vector<uint32_t> index_;               // by record number: 1 + the record's place, 0 for none
    std::vector<Record> records_;               // the slots that hold a record, in table order
    std::vector<uint8_t> kept_;                 // by place: 1 when the record is kept
    std::vector<std::vector<TreeItem>> items_;  // by place
    std::vector<TreeItem> none_;
};

// Windows file attribute bits the records carry.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

}  // namespace pv::ntfs
