/*
 * Reads the FileDescription, CompanyName and FileVersion strings from a file's version resource.
 * The size query, the block read and the Translation lookup must all succeed, in that order,
 * before found is set. The first translation entry then picks the string table that every value is
 * read from.
 */
#include "foundation/file_version.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "foundation/textutil.h"

namespace pv {

FileVersionTexts ReadFileVersionTexts(const std::wstring& path) {
    FileVersionTexts out;
    if (path.empty()) return out;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return out;
    std::vector<uint8_t> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return out;
    struct LangCp {
        WORD lang, cp;
    }* tr = nullptr;
    UINT len = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) ||
        len < sizeof(LangCp))
        return out;
    out.found = true;
    wchar_t prefix[64];
    // Language and code page become eight hex digits: 0x0409 and 0x04b0 give
    // "\StringFileInfo\040904b0\".
    swprintf(prefix, 64, L"\\StringFileInfo\\%04x%04x\\", tr[0].lang, tr[0].cp);
    auto read = [&](const wchar_t* name) {
        wchar_t* text = nullptr;
        UINT n = 0;
        const std::wstring q = std::wstring(prefix) + name;
        if (!::VerQueryValueW(block.data(), q.c_str(), reinterpret_cast<void**>(&text), &n) || !text) return std::wstring();
        // n counts characters and may include the terminator, so wcsnlen stops at the first null
        // inside that length.
        std::wstring s = Trim(std::wstring(text, wcsnlen(text, n)));
        return !s.empty() && s[0] == L'?' ? std::wstring() : s;
    };
    out.description = read(L"FileDescription");
    out.company = read(L"CompanyName");
    out.version = read(L"FileVersion");
    return out;
}

}  // namespace pv
