// Importing the data files (*.ECL) of the product's version 4 into install protocols. The bytes
// are parsed by monitoring/protocol_v4_parse.h; this reads the file and writes the protocol.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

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
