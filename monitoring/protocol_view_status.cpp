/*
 * Builds the viewer's status-column texts by asking the system about a file or a registry value
 * when a row is drawn. FileStatusText joins a file's last-write date with a size text.
 * RegistryValueStatusText reads a value raw and formats it by its type. RootKeyOf maps the tree's
 * Root to a predefined handle; its nullptr makes RegistryValueStatusText return the not-found
 * text. Size texts reuse the tree's ByteSizeText, converting between wide and UTF-16 strings.
 */
#include "monitoring/protocol_view_status.h"

#include <cstring>
#include <vector>

#include "foundation/filetime.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

std::wstring SizeText(int64_t bytes, const StatusWords& w) {
    return FromU16(protocol_view::ByteSizeText(bytes, ToU16(w.byte), ToU16(w.bytes)));
}

// A registry text up to its first NUL, also when the stored data lack one.
std::wstring RegistryText(const std::vector<uint8_t>& data) {
    // The division drops an odd trailing byte: 7 bytes of data give 3 two-byte units on Windows.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    // Empty data skip the copy, so the empty string is returned.
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    const size_t nul = text.find(L'\0');
    if (nul != std::wstring::npos) text.resize(nul);
    return text;
}

}  // namespace

std::wstring FileStatusText(const std::wstring& path, const StatusWords& words) {
    std::wstring text = words.notFound;
    WIN32_FILE_ATTRIBUTE_DATA data;
    // When the attributes cannot be read, the not-found text is returned with no size.
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return text;
    const double written = FileTimeToLocalDosDate(data.ftLastWriteTime);
    // A zero date from the conversion leaves the not-found text in place, so that only the size is
    // shown.
    if (written != 0) text = DateTimeText(written);
    // Joins the two 32-bit halves: a high part of 1 and a low part of 0 give 4294967296 bytes.
    const int64_t size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (text == words.notFound) text = SizeText(size, words);
    else text += L", " + SizeText(size, words);
    return text;
}

std::wstring RegistryValueStatusText(HKEY root, const std::wstring& key, const std::wstring& valueName,
                                     const StatusWords& words) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    // A null root, as RootKeyOf gives for Root::None, counts as not found without reading.
    if (!root || !RegReadRaw(root, key, valueName, data, type)) return words.notFound;
    switch (type) {
        case REG_SZ: return L"REG_SZ \"" + RegistryText(data) + L"\"";
        case REG_EXPAND_SZ: return L"REG_EXPAND_SZ \"" + RegistryText(data) + L"\"";
        case REG_DWORD:
            // Shorter data fall through to the REG_UNKNOWN text. The four bytes are read as
            // signed, so 0xFFFFFFFF shows as -1.
            if (data.size() >= 4) {
                int32_t v;
                std::memcpy(&v, data.data(), 4);
                return L"REG_DWORD " + std::to_wstring(v);
            }
            break;
        case REG_QWORD:
            if (data.size() >= 8) {
                uint64_t v;
                std::memcpy(&v, data.data(), 8);
                return L"REG_QWORD " + std::to_wstring(v);
            }
            break;
        case REG_BINARY: return L"REG_BINARY ; " + std::to_wstring(data.size()) + L" Bytes";
        default: break;
    }
    return L"REG_UNKNOWN ; " + std::to_wstring(data.size()) + L" Bytes";
}

HKEY RootKeyOf(protocol_view::Root root) {
    switch (root) {
        case protocol_view::Root::LocalMachine: return HKEY_LOCAL_MACHINE;
        case protocol_view::Root::Users: return HKEY_USERS;
        case protocol_view::Root::ClassesRoot: return HKEY_CLASSES_ROOT;
        case protocol_view::Root::CurrentUser: return HKEY_CURRENT_USER;
        // Root::None or any other value gives nullptr.
        default: return nullptr;
    }
}

}  // namespace pv
