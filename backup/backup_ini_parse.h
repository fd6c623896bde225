// The text of a backup set's information file (.ini), apart from the file. Pure.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pv::backupini {

using ByteDecoder = std::u16string (*)(std::string_view bytes);

// UTF-16LE with its byte-order mark, UTF-8 with its mark, else the system code page (ansi).
// Without a decoder every byte stands for itself.
std::u16string DecodeIniBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8);

struct Entry {
    std::u16string key;    // trimmed, never empty
    std::u16string value;  // trimmed
    bool operator==(const Entry&) const = default;
};
struct Section {
    std::u16string name;  // trimmed text between the brackets
    std::vector<Entry> entries;
    bool operator==(const Section&) const = default;
};

// The sections and "key=value" lines in file order, as written: a section header repeated, or
// a key repeated, comes back again (the reader decides which counts). Lines are trimmed; blank
// lines, ";" comments, lines without "=" or with an empty key, and lines before the first
// section header are left out.
std::vector<Section> ParseIniText(std::u16string_view text);

}  // namespace pv::backupini
