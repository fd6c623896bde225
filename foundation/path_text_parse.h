// Paths as text, before the file system is asked: what another program wrote as a location
// (an install location, an uninstaller's folder, a protocol's path) brought into the one form
// that the safety rules compare. Pure: builds on any platform.
#pragma once
#include <string>
#include <string_view>

namespace pv::pathtext {

enum class Refusal {
    None,
    Empty,
    NotADrivePath,  // relative, drive-relative ("C:App"), a share, a device or an NT path
    ParentStep,     // a ".." step: where it leads depends on links on the way
    BadName,        // a name the system would change or read differently (see below)
};

struct DrivePath {
    std::u16string path;  // "C:\A\B" (the root as "C:\"); empty when refused
    Refusal refusal = Refusal::None;
    bool operator==(const DrivePath&) const = default;
};

// The plain form of a drive path written by someone else:
//  - blanks around it and one pair of double quotes around it go, forward slashes become
//    backslashes, repeated backslashes and "." steps collapse, a trailing backslash goes;
//  - the "\\?\" and "\??\" prefixes of a drive path go; "\\?\UNC\", "\\.\" and shares are
//    refused, as are relative and drive-relative paths;
//  - the drive letter is upper case; other letters keep their case (callers compare without it);
//  - a ".." step is refused, not resolved;
//  - names with a character no file name may hold (":" of a stream, wildcards, quotes, "<>|",
//    control characters), and names ending in a dot or a blank (the system drops those, so
//    "App." would reach "App") are refused.
DrivePath PlainDrivePath(std::u16string_view text);

// Whether `inner` is `outer` or lies below it, for paths in the plain form, ignoring the case
// of ASCII and Latin-1 letters.
bool IsSameOrBelow(std::u16string_view inner, std::u16string_view outer);

}  // namespace pv::pathtext
