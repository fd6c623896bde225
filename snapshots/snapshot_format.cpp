/*
 * Converts between snapshot bytes and values: the 148-byte header, 536-byte file records and
 * 268-byte registry records. Records are written by appending to a growing buffer and are read
 * back as views into a record's bytes. Every integer passes through Put32/Put64 and Get32/Get64
 * one byte at a time, so the layout is little-endian whatever the machine's byte order. Readers
 * given too few bytes return an empty view or nothing instead of reading past the end.
 */
#include "snapshots/snapshot_format.h"

#include <algorithm>

namespace pv::snapshots {
namespace {

void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t Get32(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}
uint64_t Get64(std::string_view s, size_t at) { return Get32(s, at) | (static_cast<uint64_t>(Get32(s, at + 4)) << 32); }

}  // namespace

std::string EncodeHeader(const Header& h) {
    std::string s(kHeaderSize, '\0');
    // The identifier fills bytes 0 to 7 as UTF-16LE with the odd bytes left zero; these are the
    // same bytes ParseHeader compares with kId. The version 1 follows at offset 8.
    s[0] = 'P'; s[2] = 'V'; s[4] = '6';
    Put32(s, 8, 1);
    Put32(s, 12, h.records);
    Put32(s, 16, h.folders);
    // The name is cut to at most 63 units, so the 64th unit at offsets 146 and 147 stays zero and
    // ParseHeader stops there. The field ends at 20 + 2 * 64 = 148, the header's end.
    size_t n = std::min<size_t>(h.computer.size(), 63);
    for (size_t i = 0; i < n; ++i) {
        s[20 + 2 * i] = static_cast<char>(h.computer[i] & 0xFF);
        s[21 + 2 * i] = static_cast<char>(h.computer[i] >> 8);
    }
    return s;
}

std::optional<Header> ParseHeader(std::string_view b) {
    static constexpr char kId[8] = {'P', 0, 'V', 0, '6', 0, 0, 0};
    if (b.size() < kHeaderSize || b.substr(0, 8) != std::string_view(kId, 8) || Get32(b, 8) != 1) return std::nullopt;
    Header h;
    h.records = Get32(b, 12);
    h.folders = Get32(b, 16);
    for (size_t i = 0; i < 64; ++i) {
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(b[20 + 2 * i]) | (static_cast<uint8_t>(b[21 + 2 * i]) << 8));
        if (c == 0) break;
        h.computer.push_back(c);
    }
    return h;
}

uint32_t RecordsInFile(uint32_t claimed, uint64_t fileSize, size_t recordSize) {
    if (fileSize < kHeaderSize || recordSize == 0) return 0;
    // For a 1230-byte file with 536-byte records, room is (1230 - 148) / 536 = 2, so a header
    // claiming 5 records yields 2.
    uint64_t room = (fileSize - kHeaderSize) / recordSize;
    return static_cast<uint32_t>(std::min<uint64_t>(claimed, room));
}

bool FilePathFits(std::u16string_view path) { return path.size() < kFilePathUnits; }

void AppendFileRecord(std::string& out, std::u16string_view path, uint64_t size) {
    size_t at = out.size();
    out.resize(at + kFileRecordSize, '\0');
    size_t n = std::min<size_t>(path.size(), kFilePathUnits - 1);
    for (size_t i = 0; i < n; ++i) {
        out[at + 2 * i] = static_cast<char>(path[i] & 0xFF);
        out[at + 2 * i + 1] = static_cast<char>(path[i] >> 8);
    }
    // The length byte sits right after the 520-byte path field, and the size follows at offset
    // 528. A 300-unit path would be stored cut to 259 units with length byte 0.
    out[at + 520] = static_cast<char>(n > 255 ? 0 : n);
    Put64(out, at + 528, size);
}

bool RegistryTextFits(std::string_view text) { return text.size() < 255; }

void AppendRegistryRecord(std::string& out, std::string_view text, uint32_t dataSize, uint32_t dataSum) {
    size_t at = out.size();
    out.resize(at + kRegistryRecordSize, '\0');
    size_t n = std::min(text.size(), kRegistryTextBytes);
    std::copy_n(text.data(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
    Put32(out, at + 256, static_cast<uint32_t>(n));
    Put32(out, at + 260, dataSize);
    Put32(out, at + 264, dataSum);
}

uint32_t DataSum(std::span<const uint8_t> data) {
    // Summing at most 1023 * 255 stays far inside uint32_t's range.
    if (data.empty() || data.size() > 1023) return 0;
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    return sum;
}

std::u16string FileRecordView::Path() const {
    std::u16string p;
    for (size_t i = 0; i + 1 < pathBytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(static_cast<uint8_t>(pathBytes[i]) | (static_cast<uint8_t>(pathBytes[i + 1]) << 8));
        if (c == 0) break;
        p.push_back(c);
    }
    return p;
}

FileRecordView ReadFileRecord(std::string_view r) {
    FileRecordView v;
    if (r.size() < kFileRecordSize) return v;
    v.pathBytes = r.substr(0, 520);
    v.size = Get64(r, 528);
    return v;
}

RegistryRecordView ReadRegistryRecord(std::string_view r) {
    RegistryRecordView v;
    if (r.size() < kRegistryRecordSize) return v;
    // Clamping to 256 keeps the text inside its field even when the stored length is larger.
    uint32_t length = std::min<uint32_t>(Get32(r, 256), kRegistryTextBytes);
    v.text = r.substr(0, length);
    v.dataSize = Get32(r, 260);
    v.dataSum = Get32(r, 264);
    return v;
}

}  // namespace pv::snapshots
