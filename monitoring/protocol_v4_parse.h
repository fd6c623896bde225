// The data files (*.ECL) of the product's version 4, apart from reading and writing files: the
// bytes in, the recorded files and registry values out. Pure and bounded by the bytes given:
// every count is checked against the bytes left, nesting is limited.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::v4 {

// How the byte strings of a data file become text: ANSI strings in the system code page of the
// machine that recorded them, UTF-8 strings. The caller supplies both.
struct Decoders {
    std::u16string (*ansi)(std::string_view bytes) = nullptr;
    std::u16string (*utf8)(std::string_view bytes) = nullptr;
};

// A bounded reader of component-stream values (a type tag, then the data). Every read checks
// the tag and the bytes left; a failed read leaves the reader failed for good.
class ValueReader {
public:
    ValueReader(const uint8_t* data, size_t size, const Decoders& decoders)
        : p_(data), end_(data + size), decoders_(decoders) {}
    bool ReadString(std::u16string& s);
    bool ReadInteger(int64_t& v);
    bool ReadBoolean(bool& b);
    // A count for a list of values: not negative and not more than the bytes left.
    bool ReadCount(int64_t& n);
    bool Skip(size_t n);
    size_t Left() const { return failed_ ? 0 : static_cast<size_t>(end_ - p_); }
    bool Failed() const { return failed_; }
    const uint8_t* Position() const { return p_; }
    const Decoders& decoders() const { return decoders_; }

private:
    bool Take(size_t n, const uint8_t*& out);
    bool Fail() {
        failed_ = true;
        return false;
    }
    const uint8_t* p_;
    const uint8_t* end_;
    Decoders decoders_;
    bool failed_ = false;
};

struct FileEntry {
    std::u16string path;  // "X:\..." with plain names only
    int64_t size = 0;     // not negative
    bool operator==(const FileEntry&) const = default;
};

struct RegistryValue {
    std::u16string key;   // "MACHINE\...", "USER\..." or "CLASSES\..."
    std::u16string name;  // empty for the default value
    bool operator==(const RegistryValue&) const = default;
};

struct DataFile {
    // Empty when the file was read through; otherwise the number of the part that failed, as the
    // error message shows it ("1", "2", "3", "4", "5.1", "5", "6", "7", "8", "9").
    std::string error;
    bool headerKnown = false;   // one of the known result headers
    bool userRead = false;      // user holds the recording user's name
    std::u16string user;
    std::vector<std::u16string> disabled;      // names of disabled tree items, skipped
    std::vector<std::u16string> registryKeys;  // the keys of the registry items, in file order
    std::vector<RegistryValue> registry;       // added values, in file order, repeats included
    std::vector<FileEntry> files;              // added files, in file order, repeats included
};

// A data block that several tree items point at is read once. The entries may not outnumber
// the file's bytes (an item that repeats blocks beyond that fails its part).
DataFile ParseDataFile(const uint8_t* data, size_t size, const Decoders& decoders);

// "MACHINE\Key" -> "HKEY_LOCAL_MACHINE\Key" and the like; other text unchanged.
std::u16string LongRegistryRoot(std::u16string_view key);

// The lines of a .reg file that delete a value: "[key]", "\"name\"=-" or "@=-", and an empty line.
std::vector<std::u16string> UndoLines(const RegistryValue& value);

// The protocol's line for a value: "key\\*VAL*\\name".
std::u16string RegistryLine(const RegistryValue& value);

// A byte total plus a file's size (sizes are not negative; a negative one adds nothing). The
// sizes come from the file, so the total stops at INT64_MAX instead of overflowing.
int64_t AddSize(int64_t total, int64_t size);

}  // namespace pv::v4
