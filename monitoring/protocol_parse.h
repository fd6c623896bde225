// The text of an install protocol, apart from reading the file: "[Section]" blocks of
// "key = value" lines or plain lines. Pure and bounded by the text it is given.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::protocol {

using Lines = std::vector<std::u16string>;

// The lines of a decoded protocol (CR LF, LF or CR endings).
Lines SplitProtocol(std::u16string_view text);

// Index of the first line after the header of a section (names compared without case), or npos.
size_t FindSection(const Lines& lines, std::u16string_view section);

// The trimmed value text of a key within a section. A key matches every line that starts with
// it, so "FileCount" finds the "FileCount" line written before "FileCount_RenameOnReboot".
std::optional<std::u16string> Value(const Lines& lines, std::u16string_view section, std::u16string_view key);
std::optional<int32_t> Integer(const Lines& lines, std::u16string_view section, std::u16string_view key);
// 0 to 4294967295.
std::optional<uint32_t> Cardinal(const Lines& lines, std::u16string_view section, std::u16string_view key);

// Every non-empty line of a section.
Lines Section(const Lines& lines, std::u16string_view section);

// [Info] "Protocolversion" is a number greater than 102.
bool IsCurrent(const Lines& lines);

}  // namespace pv::protocol
