// The snapshot files: "N.snapshot" (file records), "N.reg1" and "N.reg2" (registry value records),
// each a 148-byte header and fixed-size records, little-endian. Pure: bytes in and out.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pv::snapshots {

constexpr size_t kHeaderSize = 148;
constexpr size_t kFileRecordSize = 536;
constexpr size_t kRegistryRecordSize = 268;
constexpr size_t kFilePathUnits = 260;    // the path field, zero-filled
constexpr size_t kRegistryTextBytes = 256;

struct Header {
    uint32_t records = 0;
    uint32_t folders = 0;  // folders (".snapshot") or registry keys visited
    std::u16string computer;
};

// 148 bytes: "PV6" in UTF-16LE, zero, 1, the two counts and the computer name (at most 63 units).
std::string EncodeHeader(const Header& header);
// Nothing when the bytes are short or the identifier or version differ.
std::optional<Header> ParseHeader(std::string_view bytes);
// The record count a header claims, cut to what a file of `fileSize` bytes holds.
uint32_t RecordsInFile(uint32_t claimed, uint64_t fileSize, size_t recordSize);

// A file path fits when it is shorter than 260 units; its length byte is 0 above 255.
bool FilePathFits(std::u16string_view path);
void AppendFileRecord(std::string& out, std::u16string_view path, uint64_t size);

// A registry text (key path, backslash, value name) in the ANSI code page fits when its bytes
// leave room for the terminating zero in the 256-byte field and it is shorter than 255 bytes.
bool RegistryTextFits(std::string_view ansiText);
void AppendRegistryRecord(std::string& out, std::string_view ansiText, uint32_t dataSize, uint32_t dataSum);
// The byte sum of a value's data when it holds 1 to 1023 bytes, else 0.
uint32_t DataSum(std::span<const uint8_t> data);

// Reading records: views into a record's bytes.
struct FileRecordView {
    std::string_view pathBytes;  // the whole 520-byte field
    uint64_t size = 0;
    std::u16string Path() const;  // up to the first zero unit
};
FileRecordView ReadFileRecord(std::string_view record);

struct RegistryRecordView {
    std::string_view text;  // the stored length's bytes, at most 256
    uint32_t dataSize = 0;
    uint32_t dataSum = 0;
};
RegistryRecordView ReadRegistryRecord(std::string_view record);

}  // namespace pv::snapshots
