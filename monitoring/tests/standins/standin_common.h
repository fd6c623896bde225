// What the driver simulator and the cooperative fake setup share: the setup channel's name and
// small helpers. Test-only.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace standin {

// The simulator serves fake setups on "<port>.setup"; requests and answers are UTF-16 text
// messages with tab-separated fields.
inline std::wstring SetupPipe(const std::wstring& port) {
    std::wstring name = port;
    while (!name.empty() && name[0] == L'\\') name.erase(0, 1);
    return L"\\\\.\\pipe\\" + name + L".setup";
}
inline std::wstring PortPipe(const std::wstring& port, const wchar_t* suffix) {
    std::wstring name = port;
    while (!name.empty() && name[0] == L'\\') name.erase(0, 1);
    return L"\\\\.\\pipe\\" + name + suffix;
}

inline std::vector<std::wstring> SplitTabs(const std::wstring& s) {
    std::vector<std::wstring> out;
    size_t from = 0;
    for (;;) {
        const size_t at = s.find(L'\t', from);
        out.push_back(s.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos) return out;
        from = at + 1;
    }
}

// "C:\x" -> "\Device\HarddiskVolume1\x"; the path itself when its drive has no device name.
inline std::wstring ToDevicePath(const std::wstring& path) {
    if (path.size() < 3 || path[1] != L':') return path;
    wchar_t device[1024] = {};
    const wchar_t drive[3] = {path[0], L':', 0};
    if (!::QueryDosDeviceW(drive, device, 1024)) return path;
    return std::wstring(device) + path.substr(2);
}

inline std::string ToUtf8(const std::wstring& s) {
    if (s.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}
inline std::wstring FromUtf8(const std::string& s) {
    if (s.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

}  // namespace standin
