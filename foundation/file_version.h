// The texts of a program file's version resource, read from its first translation's string table.
#pragma once
#include <string>

namespace pv {

struct FileVersionTexts {
    std::wstring description;  // "FileDescription"
    std::wstring company;      // "CompanyName"
    std::wstring version;      // "FileVersion"
    bool found = false;        // the file has a version resource with a translation
};

// Each value trimmed; a value that begins with "?" (text the file's code page could not hold)
// and every value of a file without a readable version resource are empty.
FileVersionTexts ReadFileVersionTexts(const std::wstring& path);

}  // namespace pv
