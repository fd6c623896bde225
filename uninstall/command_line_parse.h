// The text work of finding the program of an uninstall command and of splitting an icon
// location, apart from the environment and the file system. Pure. The reader
// (uninstall/inventory.cpp) expands variables, resolves short names and searches the program
// folders between these steps.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pv::cmdline {

// An expanded command line up to its program: blanks trimmed, a leading "rundll32.exe ",
// "rundll32 " or "rundll " dropped, the quoted part taken, cut after ".exe" before " -" and
// before " /", one pair of leading quotes removed.
std::u16string ProgramTextOfCommand(std::u16string_view expanded);
// Whether the program text holds a short (8.3) name that must be made long first.
bool HasShortName(std::u16string_view programText);
// The text before its first blank: the part of a short name the file system can resolve.
std::u16string_view BeforeFirstBlank(std::u16string_view text);
// Up to and including the earliest ".exe", ".dll" or ".com" (any case) that does not continue
// as a folder ("x.exe\"); the text unchanged without one.
std::u16string CutAtProgramExtension(std::u16string_view text);

// An expanded uninstall command up to the file whose icon stands for it: blanks trimmed, cut at
// the first quote after the first character, after ".exe" or ".msi" before " -", before " /",
// one pair of leading quotes removed.
std::u16string IconTextOfCommand(std::u16string_view expanded);
// Cut after ".exe" before a blank: the last step, after the folder search.
std::u16string CutAfterExeBeforeBlank(std::u16string_view text);

// "file,index" as DisplayIcon holds it: an optional pair of quotes around the file, the index
// after the last comma (-1 when it is no number, 0 without a comma).
struct IconLocation {
    std::u16string file;
    int32_t index = 0;
    bool operator==(const IconLocation&) const = default;
};
IconLocation SplitIconLocation(std::u16string_view text);

}  // namespace pv::cmdline
