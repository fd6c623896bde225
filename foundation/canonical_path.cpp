#include "foundation/canonical_path.h"

#include <vector>

#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

std::wstring Expanded(std::wstring_view text) {
    std::wstring in(text);
    if (in.find(L'%') == std::wstring::npos) return in;
    std::vector<wchar_t> buf(in.size() + 256);
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = ::ExpandEnvironmentStringsW(in.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return in;
        if (n <= buf.size()) return std::wstring(buf.data());
        buf.resize(n);
    }
    return in;
}

// The long form of a path that exists, or nothing.
std::optional<std::wstring> LongPathOf(const std::wstring& path) {
    std::vector<wchar_t> buf(MAX_PATH);
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = ::GetLongPathNameW(path.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n + 1);
    }
    return std::nullopt;
}

// The long form of the longest part of `plain` that exists, with the rest appended as written.
std::wstring LongForm(const std::wstring& plain) {
    std::wstring head = plain, tail;
    while (head.size() > 3) {
        if (auto full = LongPathOf(head)) {
            // The long form may come back with a trailing backslash (a root) or in another
            // prefix form; bring it back into the plain form before appending.
            const auto again = pathtext::PlainDrivePath(ToU16(*full));
            if (again.refusal != pathtext::Refusal::None) return plain;
            std::wstring out = FromU16(again.path);
            if (!tail.empty()) out += (out.back() == L'\\' ? L"" : L"\\") + tail;
            return out;
        }
        const size_t slash = head.rfind(L'\\');
        if (slash == std::wstring::npos || slash < 2) break;
        tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + L"\\" + tail;
        head.resize(slash < 3 ? 3 : slash);
    }
    return plain;
}

}  // namespace

CanonicalPathResult CanonicalPath(std::wstring_view text) {
    const auto plain = pathtext::PlainDrivePath(ToU16(Expanded(text)));
    if (plain.refusal != pathtext::Refusal::None) return {{}, plain.refusal};
    // Short names are the one form the text cannot see through; anything else the file system
    // might still call differently is refused above.
    const std::wstring path = FromU16(plain.path);
    if (path.find(L'~') == std::wstring::npos) return {path, pathtext::Refusal::None};
    return {LongForm(path), pathtext::Refusal::None};
}

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    UniqueFile f(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!f) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace pv
