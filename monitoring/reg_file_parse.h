// Registry files in the registry editor's text format, as the logger's undo files, the snapshot
// comparison and other programs write them: read into keys and values without touching the
// registry. Both forms are read: "Windows Registry Editor Version 5.00" (UTF-16LE with its
// byte-order mark, or UTF-8 with its mark) and "REGEDIT4" (the system code page). Pure: the
// ANSI code page and UTF-8 are decoded by functions the caller passes.
//
// Nothing is guessed. A line the format does not allow is reported with its number and left
// out; the lines around it are read as usual. A file without one of the two headers yields no
// keys at all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pv::regfile {

// Turns bytes of a narrow encoding into UTF-16. Without one every byte stands for itself.
using ByteDecoder = std::u16string (*)(std::string_view bytes);

enum class Format { Unknown, Regedit5, Regedit4 };

enum class Root { LocalMachine, Users, ClassesRoot, CurrentUser, CurrentConfig };
// "HKEY_LOCAL_MACHINE" and so on.
std::u16string_view RootName(Root root);

// The value types as the registry numbers them.
inline constexpr uint32_t kTypeNone = 0, kTypeSz = 1, kTypeExpandSz = 2, kTypeBinary = 3, kTypeDword = 4,
                          kTypeMultiSz = 7, kTypeQword = 11;

struct Value {
    std::u16string name;  // empty: the key's default value ("@")
    bool remove = false;  // "name"=- : the value is deleted
    uint32_t type = kTypeNone;
    // The data as the registry keeps it: strings in UTF-16LE with their closing zero, DWORDs in
    // four bytes, little-endian.
    std::vector<uint8_t> data;
    size_t line = 0;  // 1-based number of the line it begins on
    bool operator==(const Value&) const = default;
};

struct Key {
    Root root = Root::LocalMachine;
    std::u16string path;  // below the root; empty for the root itself
    bool remove = false;  // "[-...]": the key is deleted with everything below it
    std::vector<Value> values;
    size_t line = 0;
    bool operator==(const Key&) const = default;
};

enum class Problem {
    NoHeader,              // the first line is neither header: nothing of the file is read
    BadKeyLine,            // "[" without its "]", an empty name step, text after "]"
    UnknownRoot,           // a root name the registry does not have
    ValueOutsideKey,       // a value line before the first key or after a key line that was refused
    ValueUnderRemovedKey,  // a value line below "[-...]"
    BadName,               // a value name without its closing quote or with a wrong escape
    BadData,               // data the format does not allow (a wrong escape, a digit that is no hex digit,
                           // text after the data)
    UnfinishedLine,        // a "\" continuation at the end of the file
    UnknownLine,           // anything else
};

struct LineProblem {
    size_t line = 0;
    Problem problem = Problem::UnknownLine;
    std::u16string text;  // the line as written (continuations joined)
    bool operator==(const LineProblem&) const = default;
};

struct File {
    Format format = Format::Unknown;
    std::vector<Key> keys;  // in the order of the file; a key written twice appears twice
    std::vector<LineProblem> problems;
};

// The text after decoding. ansi decodes the string bytes of a REGEDIT4 file's hex(1), hex(2)
// and hex(7) data, which that form writes in the system code page.
File ParseText(std::u16string_view text, ByteDecoder ansi);
// The file's bytes: UTF-16LE with its mark, UTF-8 with its mark, otherwise the code page.
File ParseBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8);

}  // namespace pv::regfile
