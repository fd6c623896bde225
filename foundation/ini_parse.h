// Ini text apart from the file: the encodings an ini file may have, a tidy reading of its
// sections and entries, and the lookup of one key as the system's profile functions do it.
// Pure: no system calls, no global state, so it builds on any platform. UTF-16 text is
// std::u16string; the system code page is passed in as a decoder.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_parse.h"

namespace pv::ini {

using text::ByteDecoder;

// UTF-16LE with its byte-order mark, UTF-8 with its mark, else the system code page (ansi), by
// text::DecodeFile. Without a decoder every byte stands for itself.
std::u16string DecodeIniBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8);

// ---- the tidy reading, for files the suite writes itself -------------------------------------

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

// ---- the profile functions' reading, for files other programs and people write ---------------
//
// GetPrivateProfileString's rules, as measured under Wine (the comparison with the system runs
// in foundation/tests/ini_profile_system_tests.cpp):
//   - Lines end at CR or LF. The blanks are tab, LF, VT, FF, CR, space and ^Z (a DOS end of
//     file); other control characters and the Unicode spaces are text.
//   - A line starting with "[" that holds a "]" starts a section, named by the text up to its
//     last "]"; what follows that "]" is ignored. "[" without "]" is an ordinary line.
//   - Any other line is an entry: its name up to the first "=", its value after it. A line
//     without "=" is an entry without a value. ";" starts no comment: such a line is an entry
//     whose name starts with ";", which no ordinary key name matches.
//   - Lines before the first header belong to a section without a name.
//   - Names and values are taken without blanks around them, and end at a NUL character.
// And a lookup:
//   - Section and key names compare with ASCII letters in either case, every other character
//     as it is; blanks around the names asked for do not count.
//   - Only the first section of a name counts: a later header of the same name starts a section
//     that is never read. In it the first entry of the key counts; when that entry has no "=",
//     the key is absent even if a later line gives it a value.
//   - One pair of equal quotes (" or ') around the whole value is removed.
class ProfileText {
public:
    // Empty only when memory ran out. Any text parses.
    static std::optional<ProfileText> Parse(std::u16string_view text) noexcept;

    // The key's text, or nullptr when the key is absent. Valid as long as this object.
    const std::u16string* Find(std::u16string_view section, std::u16string_view key) const noexcept;

private:
    struct Line {
        std::u16string name;
        std::u16string value;  // without the quotes
        bool hasValue = false;
    };
    struct Part {
        std::u16string name;
        std::vector<Line> lines;
    };
    std::vector<Part> parts_;  // in file order; the first is the one without a header
};

}  // namespace pv::ini
