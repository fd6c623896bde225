// Locations in the one form the safety rules compare: what a program, a protocol or the registry
// says is unquoted, its variables expanded, brought into the plain form (foundation/
// path_text_parse.h) and turned into its long form by the file system. Two forms of one folder
// that text cannot tell apart (a junction on the way, a second name) are told apart by identity.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/path_text_parse.h"

namespace pv {

struct CanonicalPathResult {
    std::wstring path;  // "C:\Program Files\App"; empty when refused
    pathtext::Refusal refusal = pathtext::Refusal::None;
    explicit operator bool() const { return refusal == pathtext::Refusal::None; }
};

// The canonical form of a drive path. The part of it that exists is given the long names the
// file system keeps ("C:\PROGRA~1\App" -> "C:\Program Files\App"); the rest is kept as written.
CanonicalPathResult CanonicalPath(std::wstring_view text);

// The identity of the file or folder a path leads to, links on the way followed: the volume and
// the file's number on it. Nothing when it does not exist or cannot be opened.
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::wstring& path);

struct FileIdentityHash {
    size_t operator()(const FileIdentity& id) const noexcept {
        return std::hash<uint64_t>()(id.index) ^ (static_cast<size_t>(id.volume) << 1);
    }
};

}  // namespace pv
