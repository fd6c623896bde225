// Paths of programs as text, before the file system is asked: what a 32-bit program wrote read as
// that program means it (this program is a 64-bit one), and where a program's own data lies by
// the name of its install folder. Pure: builds on any platform.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pv::programpaths {

// A 32-bit program's text with the environment variables that name other folders for it than
// for a 64-bit program renamed: %ProgramFiles% becomes %ProgramFiles(x86)% and
// %CommonProgramFiles% becomes %CommonProgramFiles(x86)% (any letter case); nothing else changes.
std::u16string ThirtyTwoBitVariables(std::u16string_view text);

// A path as a 32-bit program means it, for a 64-bit program to open: below
// <windows>\System32 lies <windows>\SysWOW64, except in the folders the system never redirects
// (catroot, catroot2, driverstore, drivers\etc, logfiles, spool), and <windows>\Sysnative is
// <windows>\System32. Any other path comes back as it was. windowsFolder: "C:\Windows".
std::u16string ThirtyTwoBitFilePath(std::u16string_view path, std::u16string_view windowsFolder);

// The path of a folder below the first of the roots that holds it ("Vendor\Product"), without
// backslashes at either end; empty when the folder is one of the roots or lies below none.
// Paths in the plain form (pathtext::PlainDrivePath), compared ignoring case.
std::u16string RelativeToRoots(std::u16string_view folder, const std::vector<std::u16string>& roots);

// A name below SOFTWARE or an application-data folder that Windows or every program shares
// ("Microsoft", "Classes", "Policies", "Wow6432Node", ...): never one program's own.
bool IsSharedName(std::u16string_view name);

}  // namespace pv::programpaths
