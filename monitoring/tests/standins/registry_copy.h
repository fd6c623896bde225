// Test-only: a copy of registry trees taken before a real setup runs, and what differs from it
// afterwards, for the driver simulator's live mode. Keys are read in the 64-bit view, so
// "SOFTWARE\WOW6432Node" is copied as the ordinary subkey it is there.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace standin {

struct RegValueCopy {
    std::wstring name;
    DWORD type = 0;
    std::vector<uint8_t> data;
    bool operator==(const RegValueCopy& o) const { return type == o.type && data == o.data; }
};

struct RegKeyCopy {
    std::wstring path;                           // below the root, as the registry spells it
    std::map<std::wstring, RegValueCopy> values;  // upper-cased name -> value
};

// Upper-cased path -> key. A parent sorts before its subkeys.
using RegTreeCopy = std::map<std::wstring, RegKeyCopy>;

inline std::wstring UpperText(std::wstring s) {
    if (!s.empty()) ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Copies root\path and everything below it into out; at most `budget` keys (counted down).
// Subkeys whose upper-cased path begins with one of `skip` are left out.
inline void CopyRegistryTree(HKEY root, const std::wstring& path, RegTreeCopy& out, size_t& budget,
                             const std::vector<std::wstring>& skip) {
    if (budget == 0) return;
    const std::wstring up = UpperText(path);
    for (const auto& s : skip)
        if (up.compare(0, s.size(), s) == 0) return;
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    --budget;
    RegKeyCopy& key = out[up];
    key.path = path;
    DWORD subkeys = 0, maxSubkey = 0, values = 0, maxName = 0, maxData = 0;
    ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, &maxSubkey, nullptr, &values, &maxName, &maxData, nullptr,
                       nullptr);
    std::vector<wchar_t> name(maxName + 2);
    std::vector<uint8_t> data(maxData + 2);
    for (DWORD i = 0;; ++i) {
        DWORD nameLen = static_cast<DWORD>(name.size()), dataLen = static_cast<DWORD>(data.size()), type = 0;
        const LONG rc = ::RegEnumValueW(h, i, name.data(), &nameLen, nullptr, &type, data.data(), &dataLen);
        if (rc == ERROR_MORE_DATA) {  // grew since it was asked
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 4096);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        RegValueCopy v{std::wstring(name.data(), nameLen), type, std::vector<uint8_t>(data.begin(), data.begin() + dataLen)};
        key.values[UpperText(v.name)] = std::move(v);
    }
    std::vector<std::wstring> children;
    std::vector<wchar_t> sub(maxSubkey + 2);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(sub.size());
        const LONG rc = ::RegEnumKeyExW(h, i, sub.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            sub.resize(sub.size() * 2 + 256);
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) break;
        children.emplace_back(sub.data(), len);
    }
    ::RegCloseKey(h);
    for (const auto& c : children) CopyRegistryTree(root, path + L"\\" + c, out, budget, skip);
}

}  // namespace standin
