// Importing the data files (*.ECL) of the product's version 4 into install protocols.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// A bounded reader of component-stream values (a type tag, then the data). Every read checks
// the tag and the bytes left; a failed read leaves the reader failed for good.
class V4ValueReader {
public:
    V4ValueReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool ReadString(std::wstring& s);
    bool ReadInteger(int64_t& v);
    bool ReadBoolean(bool& b);
    // A count for a list of values: not negative and not more than the bytes left.
    bool ReadCount(int64_t& n);
    bool Skip(size_t n);
    size_t Left() const { return failed_ ? 0 : static_cast<size_t>(end_ - p_); }
    bool Failed() const { return failed_; }
    const uint8_t* Position() const { return p_; }

private:
    bool Take(size_t n, const uint8_t*& out);
    bool Fail() { failed_ = true; return false; }
    const uint8_t* p_;
    const uint8_t* end_;
    bool failed_ = false;
};

struct V4ImportCallbacks {
    // The current user's name; GetUserNameW when empty.
    std::function<std::wstring()> currentUser;
    // Asked when the file was recorded by another user; true imports it anyway. Missing: refused.
    std::function<bool(const std::wstring& fileName, const std::wstring& user)> askWrongUser;
    // Receives the error texts (HTML) for the main window's error box.
    std::function<void(const std::wstring& html)> showError;
};

// Reads one data file and writes "<name>.txt" (and "<name>.reg" when registry values were
// recorded) into logsFolder. protocolPath receives the protocol's path on success.
bool ImportV4DataFile(const std::wstring& path, const std::wstring& logsFolder, const V4ImportCallbacks& callbacks,
                      std::wstring* protocolPath = nullptr);

// The protocol's file name for a data file path ("a_b.ECL" -> "a.b.txt"); empty when the name
// could leave the log folder or is not a usable file name.
std::wstring V4ProtocolFileName(const std::wstring& dataFilePath);

}  // namespace pv
