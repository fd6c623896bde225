/*
 * Opens a snapshot file, checks its header and hands blocks of its fixed-size records to the
 * comparison through RecordSource. Open must succeed before Read is called. Open sets the record
 * size and the record count that Read uses to bound and place every block.
 */
#include "snapshots/snapshot_files.h"

namespace pv::snapshots {

bool FileSource::Open(const std::wstring& path, size_t recordSize) {
    file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) return false;
    LARGE_INTEGER size{};
    std::string head(kHeaderSize, '\0');
    DWORD got = 0;
    if (!GetFileSizeEx(file_.get(), &size) || !ReadFile(file_.get(), head.data(), kHeaderSize, &got, nullptr) ||
        got != kHeaderSize)
        return false;
    auto header = ParseHeader(head);
    if (!header) return false;
    header_ = *header;
    recordSize_ = recordSize;
    count_ = RecordsInFile(header_.records, static_cast<uint64_t>(size.QuadPart), recordSize);
    return true;
}

bool FileSource::Read(uint32_t first, uint32_t count, char* out) {
    // Written so that first + count cannot overflow. With count_ 10, first 8 and count 3, the test
    // 3 > 10 - 8 rejects the block.
    if (first > count_ || count > count_ - first) return false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(kHeaderSize + static_cast<uint64_t>(first) * recordSize_);
    if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN)) return false;
    uint64_t total = static_cast<uint64_t>(count) * recordSize_, done = 0;
    while (done < total) {
        // Reads in pieces of at most 1 << 26 bytes, which fits ReadFile's DWORD length. A read
        // that returns zero bytes means the file ended early, so Read fails.
        DWORD want = static_cast<DWORD>(std::min<uint64_t>(total - done, 1u << 26)), got = 0;
        if (!ReadFile(file_.get(), out + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace pv::snapshots
