// Registry values read and written with the system's calls directly (64-bit view), apart from
// the code under test: type and bytes exactly as stored.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pvtest {

struct Raw {
    bool exists = false;
    DWORD type = 0;
    std::vector<uint8_t> data;
    bool operator==(const Raw& o) const { return exists == o.exists && type == o.type && data == o.data; }
};

inline Raw ReadRaw(HKEY root, const std::wstring& key, const std::wstring& name) {
    Raw r;
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return r;
    DWORD size = 0;
    if (::RegQueryValueExW(h, name.c_str(), nullptr, &r.type, nullptr, &size) == ERROR_SUCCESS) {
        r.data.resize(size);
        r.exists = ::RegQueryValueExW(h, name.c_str(), nullptr, &r.type, r.data.data(), &size) == ERROR_SUCCESS;
        r.data.resize(size);
    }
    ::RegCloseKey(h);
    return r;
}

// A string value's text up to its first zero; "<none>" for a value that does not exist.
inline std::wstring StoredText(const Raw& r) {
    if (!r.exists) return L"<none>";
    const auto* p = reinterpret_cast<const wchar_t*>(r.data.data());
    return std::wstring(p, wcsnlen(p, r.data.size() / sizeof(wchar_t)));
}

inline bool WriteRaw(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
                     DWORD size) {
    HKEY h = nullptr;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok = ::RegSetValueExW(h, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegCloseKey(h);
    return ok;
}

// A string value with its terminating zero.
inline bool WriteText(HKEY root, const std::wstring& key, const std::wstring& name, DWORD type, const std::wstring& text) {
    return WriteRaw(root, key, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline void DeleteRaw(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(h, name.c_str());
    ::RegCloseKey(h);
}

}  // namespace pvtest
