// What an object of a protocol looks like on this computer now: the status column of the
// protocol viewer, worked out when a row is drawn.
#pragma once
#include <windows.h>

#include <string>

#include "monitoring/protocol_view_tree.h"

namespace pv {

struct StatusWords {
    std::wstring notFound, byte, bytes;
};

// The file's last-write date and time (local, 2-second resolution) and its size, or the
// not-found text.
std::wstring FileStatusText(const std::wstring& path, const StatusWords& words);
// "REG_SZ \"text\"", "REG_EXPAND_SZ \"text\"", "REG_DWORD n", "REG_QWORD n", "REG_BINARY ; n Bytes",
// else "REG_UNKNOWN ; n Bytes"; the not-found text when the value cannot be read.
std::wstring RegistryValueStatusText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                                     const StatusWords& words);
// The registry root of a viewer node, or nullptr.
HKEY RootKeyOf(protocol_view::Root root);

}  // namespace pv
