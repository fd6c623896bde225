// Builds small NTFS volumes in memory for the volume parser's table tests and fuzz seeds: a boot
// sector, a file table of a few records and whatever clusters the test puts data in.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pvtest::ntfs {

// Little-endian stores into a buffer the caller has already sized; no bounds are checked, so an
// offset near the end writes out of range.
inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xFF; b[at + 1] = v >> 8; }
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; }
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { for (int i = 0; i < 8; ++i) b[at + i] = (v >> (8 * i)) & 0xFF; }

// One attribute's bytes.
struct Attribute {
    // Ready to copy into a record as is: the length at bytes 4 to 7 already counts the padding to
    // a multiple of 8.
    std::vector<uint8_t> bytes;
};

inline Attribute Resident(uint32_t type, const std::vector<uint8_t>& value, const std::u16string& name = {}) {
    // The resident header is 0x18 bytes; the name follows it and the value starts at the next
    // multiple of 8. The 15-unit name "Zone.Identifier" ends at 0x18 + 30 = 54, so the value
    // starts at 56, and the 4-byte value "zone" makes the length 64.
    size_t nameAt = 0x18, valueAt = (nameAt + name.size() * 2 + 7) & ~size_t(7);
    size_t length = (valueAt + value.size() + 7) & ~size_t(7);
    std::vector<uint8_t> a(length, 0);
    // a[8] stays 0, which marks the attribute resident.
    Put32(a, 0, type); Put32(a, 4, static_cast<uint32_t>(length));
    a[9] = static_cast<uint8_t>(name.size()); Put16(a, 10, static_cast<uint16_t>(nameAt));
    for (size_t i = 0; i < name.size(); ++i) Put16(a, nameAt + 2 * i, name[i]);
    Put32(a, 0x10, static_cast<uint32_t>(value.size())); Put16(a, 0x14, static_cast<uint16_t>(valueAt));
    std::memcpy(a.data() + valueAt, value.data(), value.size());
    return {a};
}

// Mapping pairs for extents given as (length, cluster; cluster -1 for sparse), ended by a zero.
inline std::vector<uint8_t> Pairs(const std::vector<std::pair<uint64_t, int64_t>>& runs) {
    std::vector<uint8_t> out;
    int64_t last = 0;
    for (auto [length, cluster] : runs) {
        std::vector<uint8_t> len, off;
        // Length bytes are the fewest little-endian bytes that hold the length; a length of 0
        // writes none.
        for (uint64_t v = length; v; v >>= 8) len.push_back(v & 0xFF);
        if (cluster >= 0) {
            // Offsets are signed deltas from the last real cluster. A sparse extent writes no
            // offset bytes and leaves that base alone, so {1,0x30},{5,-1},{1,0x32} stores +2 for
            // the third extent.
            int64_t d = cluster - last;
            last = cluster;
            // Bytes are written until what is left is only the sign extension of the last byte. A
            // delta of 0x20 takes one byte. A delta of -0x10 stops after 0xF0 with -1 left. A
            // delta of 0x80 takes a second byte, 0x00, so it does not read as negative.
            do { off.push_back(static_cast<uint8_t>(d & 0xFF)); d >>= 8; }
            while (!((d == 0 && !(off.back() & 0x80)) || (d == -1 && (off.back() & 0x80))));
        }
        // The header byte counts length bytes in its low nibble and offset bytes in its high
        // nibble, so a sparse extent has a high nibble of 0.
        out.push_back(static_cast<uint8_t>(len.size() | (off.size() << 4)));
        out.insert(out.end(), len.begin(), len.end());
        out.insert(out.end(), off.begin(), off.end());
    }
    out.push_back(0);
    return out;
}

inline Attribute NonResident(uint32_t type, const std::u16string& name, const std::vector<uint8_t>& pairs,
                             uint64_t lowestVcn, uint64_t highestVcn, uint64_t allocated, uint64_t size, uint64_t valid) {
    // The non-resident header is 0x40 bytes, and a[8] = 1 marks it non-resident. The VCN range,
    // the pairs offset and the allocated, real and valid sizes fill 0x10 to 0x3F. The pairs follow
    // the name at the next multiple of 8.
    size_t nameAt = 0x40, pairsAt = (nameAt + name.size() * 2 + 7) & ~size_t(7);
    size_t length = (pairsAt + pairs.size() + 7) & ~size_t(7);
    std::vector<uint8_t> a(length, 0);
    Put32(a, 0, type); Put32(a, 4, static_cast<uint32_t>(length)); a[8] = 1;
    a[9] = static_cast<uint8_t>(name.size()); Put16(a, 10, static_cast<uint16_t>(nameAt));
    for (size_t i = 0; i < name.size(); ++i) Put16(a, nameAt + 2 * i, name[i]);
    Put64(a, 0x10, lowestVcn); Put64(a, 0x18, highestVcn); Put16(a, 0x20, static_cast<uint16_t>(pairsAt));
    Put64(a, 0x28, allocated); Put64(a, 0x30, size); Put64(a, 0x38, valid);
    std::memcpy(a.data() + pairsAt, pairs.data(), pairs.size());
    return {a};
}

inline Attribute StandardInfo(uint64_t created, uint64_t written, uint64_t accessed, uint32_t attributes) {
    std::vector<uint8_t> v(0x48, 0);
    // The value is 0x48 bytes. The written time fills both the second and third 8-byte slots.
    Put64(v, 0, created); Put64(v, 8, written); Put64(v, 0x10, written); Put64(v, 0x18, accessed); Put32(v, 0x20, attributes);
    return Resident(0x10, v);
}

inline Attribute FileName(uint64_t parent, uint16_t parentSequence, uint8_t nameSpace, const std::u16string& name) {
    // The value is a 0x42-byte fixed part plus 2 bytes per unit: name length at 0x40, name space
    // at 0x41, name from 0x42.
    std::vector<uint8_t> v(0x42 + name.size() * 2, 0);
    // The record number takes the low 48 bits and the parent's sequence the top 16, so the parser
    // can tell a reused parent record from the one the name was written for.
    Put64(v, 0, parent | (static_cast<uint64_t>(parentSequence) << 48));
    v[0x40] = static_cast<uint8_t>(name.size()); v[0x41] = nameSpace;
    for (size_t i = 0; i < name.size(); ++i) Put16(v, 0x42 + 2 * i, name[i]);
    return Resident(0x30, v);
}

inline Attribute Data(const std::string& text, const std::u16string& name = {}) {
    return Resident(0x80, std::vector<uint8_t>(text.begin(), text.end()), name);
}

// An attribute list entry pointing at `record` for an attribute of `type` starting at `lowestVcn`.
inline std::vector<uint8_t> ListEntry(uint32_t type, uint64_t lowestVcn, uint64_t record) {
    std::vector<uint8_t> e(0x20, 0);
    // The entry length at offset 4 equals the 0x20 bytes built here.
    Put32(e, 0, type); Put16(e, 4, 0x20); e[7] = 0x1A; Put64(e, 8, lowestVcn); Put64(e, 0x10, record);
    return e;
}

// With the defaults the image is 512 clusters of 512 bytes. The file table starts at cluster 16
// and holds 32 slots of 1024 bytes, filling clusters 16 to 79, so data for Fill belongs at cluster
// 80 or above.
struct Builder {
    uint32_t cluster = 512;
    uint32_t recordSize = 1024;
    uint64_t clusters = 512;
    uint64_t mftCluster = 16;
    uint64_t slots = 32;
    std::vector<uint8_t> image;

    Builder() {
        image.assign(clusters * cluster, 0);
        std::vector<uint8_t>& b = image;
        std::memcpy(b.data() + 3, "NTFS    ", 8);
        Put16(b, 0x0B, 512); b[0x0D] = static_cast<uint8_t>(cluster / 512);
        // This is the volume's sector count, here 512 * 512 / 512 = 512.
        Put64(b, 0x28, clusters * cluster / 512 - 1 + 1); Put64(b, 0x30, mftCluster); Put64(b, 0x38, 2);
        b[0x40] = static_cast<uint8_t>(-10);  // 1024-byte records
        b[0x44] = static_cast<uint8_t>(-12);
        b[0x1FE] = 0x55; b[0x1FF] = 0xAA;
        // mftClusters is 32 * 1024 / 512 = 64. Record 0's unnamed data stream maps one extent of
        // these 64 clusters with all three sizes 32768, so the parser finds the other records
        // through it.
        uint64_t mftClusters = slots * recordSize / cluster;
        Record(0, 1, 1, 0, {StandardInfo(1, 1, 1, 6), FileName(5, 5, 3, u"$MFT"),
                            NonResident(0x80, u"", Pairs({{mftClusters, static_cast<int64_t>(mftCluster)}}), 0,
                                        mftClusters - 1, slots * recordSize, slots * recordSize, slots * recordSize)});
        // The root is record 5; flags 3 mark it in use and a folder, and it names itself as its
        // own parent.
        Record(5, 5, 3, 0, {StandardInfo(2, 2, 2, 6), FileName(5, 5, 3, u".")});
    }

    // Writes a record with its attributes and the update sequence, flags 1 in use, 2 folder.
    void Record(uint64_t number, uint16_t sequence, uint16_t flags, uint64_t base, const std::vector<Attribute>& attrs) {
        std::vector<uint8_t> r(recordSize, 0);
        std::memcpy(r.data(), "FILE", 4);
        // The update sequence array sits at 0x30 with one entry for the number plus one per
        // 512-byte sector, 3 entries for a 1024-byte record; attributes start at 0x38, just after
        // it.
        Put16(r, 4, 0x30); Put16(r, 6, static_cast<uint16_t>(recordSize / 512 + 1));
        Put16(r, 0x10, sequence); Put16(r, 0x12, 1); Put16(r, 0x14, 0x38); Put16(r, 0x16, flags);
        Put32(r, 0x1C, recordSize); Put64(r, 0x20, base); Put32(r, 0x2C, static_cast<uint32_t>(number));
        size_t at = 0x38;
        // Attributes are copied back to back with no check that they fit in recordSize.
        for (const auto& a : attrs) {
            std::memcpy(r.data() + at, a.bytes.data(), a.bytes.size());
            at += a.bytes.size();
        }
        Put32(r, at, 0xFFFFFFFF);
        // The used size counts the 0xFFFFFFFF end marker and the four bytes after it.
        Put32(r, 0x18, static_cast<uint32_t>(at + 8));
        // The update sequence: the number at each 512-byte end, the saved bytes in the array.
        uint16_t usn = 0x0101;
        Put16(r, 0x30, usn);
        // For a 1024-byte record the sector ends are bytes 510 and 1022. Their real bytes are
        // saved at 0x32 and 0x34 and then overwritten with 0x0101. A reader must find 0x0101 at
        // both ends and swap the saved bytes back; any other value there means a torn write.
        for (size_t i = 1; i <= recordSize / 512; ++i) {
            size_t end = i * 512 - 2;
            r[0x30 + 2 * i] = r[end]; r[0x30 + 2 * i + 1] = r[end + 1];
            Put16(r, end, usn);
        }
        // Records are written straight into the table region. Only numbers below slots lie inside
        // the extent that record 0 describes.
        std::memcpy(image.data() + mftCluster * cluster + number * recordSize, r.data(), recordSize);
    }

    // The pointer lets tests corrupt a record after Record wrote it; it stops being valid once
    // image is resized.
    uint8_t* RecordBytes(uint64_t number) { return image.data() + mftCluster * cluster + number * recordSize; }
    // firstCluster is an absolute cluster number and is not checked against the image size.
    void Fill(uint64_t firstCluster, const std::string& bytes) {
        std::memcpy(image.data() + firstCluster * cluster, bytes.data(), bytes.size());
    }
};

}  // namespace pvtest::ntfs
