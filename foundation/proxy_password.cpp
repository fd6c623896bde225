/*
 * Keeps the proxy password in the registry as a data protection blob tied to this machine and a
 * fixed label. Save writes only a blob that decrypts back to the same text, and deletes the value
 * for an empty password. Load decrypts a binary value and rewrites a clear-text string value as a
 * blob, reporting through ProxyPasswordSource how the password was found. The overloads without a
 * key use HKEY_LOCAL_MACHINE and kProxyPasswordKey.
 */
#include "foundation/proxy_password.h"

#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>

#include "foundation/registry.h"
#include "foundation/handles.h"

namespace pv {

namespace {

// Ties the blobs to this use, so a blob made for another purpose on this machine does not
// decrypt as a proxy password. It is a label, not a secret: the machine key protects the data.
const char kEntropy[] = "Korvath Purvane FREE proxy password";
const wchar_t kDescription[] = L"Purvane proxy password";

DATA_BLOB EntropyBlob() {
    DATA_BLOB b{};
    // Leaves out the terminating zero, so only the label's characters count.
    b.cbData = sizeof kEntropy - 1;
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy));
    return b;
}

// Overwrites a buffer that held the clear text.
void Wipe(void* data, size_t size) {
    if (data && size) ::SecureZeroMemory(data, size);
}

}  // namespace

bool ProtectProxyPassword(const std::wstring& password, std::vector<uint8_t>& blob) {
    blob.clear();
    DATA_BLOB in{};
    // Length in bytes of the UTF-16 units, without a terminator.
    in.cbData = static_cast<DWORD>(password.size() * sizeof(wchar_t));
    in.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(password.data()));
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    // With the machine flag any account on this machine can decrypt the blob; no prompt may be
    // shown.
    if (!::CryptProtectData(&in, kDescription, &entropy, nullptr, nullptr,
                            CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    // Owned by UniqueLocal, so the system's output buffer is released on every return below.
    UniqueLocal owner(out.pbData);
    // An empty blob counts as failure, so Save never stores one.
    if (!out.pbData || out.cbData == 0) return false;
    blob.assign(out.pbData, out.pbData + out.cbData);
    return true;
}

bool UnprotectProxyPassword(const std::vector<uint8_t>& blob, std::wstring& password) {
    password.clear();
    if (blob.empty()) return false;
    DATA_BLOB in{};
    in.cbData = static_cast<DWORD>(blob.size());
    in.pbData = const_cast<BYTE*>(blob.data());
    DATA_BLOB entropy = EntropyBlob();
    DATA_BLOB out{};
    // Decryption fails unless the same label was used when the blob was made.
    if (!::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    UniqueLocal owner(out.pbData);
    // An odd byte count cannot be whole UTF-16 units; the clear text is wiped before refusing.
    if (out.cbData % sizeof(wchar_t) != 0) {
        Wipe(out.pbData, out.cbData);
        return false;
    }
    // Zero bytes give an empty password and still succeed.
    if (out.cbData) {
        password.resize(out.cbData / sizeof(wchar_t));
        std::memcpy(password.data(), out.pbData, out.cbData);
        Wipe(out.pbData, out.cbData);
    }
    return true;
}

bool LoadProxyPassword(HKEY root, const std::wstring& key, std::wstring& password, ProxyPasswordSource* source) {
    password.clear();
    // Lets the code below write to one reference whether or not the caller asked for the source.
    ProxyPasswordSource dummy;
    ProxyPasswordSource& from = source ? *source : dummy;
    from = ProxyPasswordSource::None;

    // A missing value is success with an empty password and source None.
    if (!RegValueExists(root, key, kProxyPasswordValue)) return true;
    std::vector<uint8_t> data;
    DWORD type = 0;
    if (!RegReadRaw(root, key, kProxyPasswordValue, data, type)) {
        from = ProxyPasswordSource::Unreadable;
        return false;
    }
    if (type == REG_BINARY) {
        if (!UnprotectProxyPassword(data, password)) {
            from = ProxyPasswordSource::Unreadable;
            return false;
        }
        from = ProxyPasswordSource::Encrypted;
        return true;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        from = ProxyPasswordSource::Unreadable;
        return false;
    }
    // Clear text of an older version: up to the first terminating zero.
    const size_t chars = data.size() / sizeof(wchar_t);
    std::wstring text(chars, L'\0');
    if (chars) std::memcpy(text.data(), data.data(), chars * sizeof(wchar_t));
    Wipe(data.data(), data.size());
    const size_t end = text.find(L'\0');
    if (end != std::wstring::npos) text.resize(end);
    password = text;
    Wipe(text.data(), text.size() * sizeof(wchar_t));
    // Rewriting as a blob replaces the clear text; an empty clear-text password deletes the value
    // instead. Either way the password read is returned.
    from = SaveProxyPassword(root, key, password) ? ProxyPasswordSource::MigratedFromClearText
                                                  : ProxyPasswordSource::ClearTextNotMigrated;
    return true;
}

bool SaveProxyPassword(HKEY root, const std::wstring& key, const std::wstring& password) {
    // Nothing to delete counts as success.
    if (password.empty()) {
        if (!RegValueExists(root, key, kProxyPasswordValue)) return true;
        return RegDeleteValue(root, key, kProxyPasswordValue);
    }
    std::vector<uint8_t> blob;
    if (!ProtectProxyPassword(password, blob)) return false;
    // Never store what cannot be read back.
    std::wstring check;
    // The blob is decrypted again and compared before anything is written.
    const bool same = UnprotectProxyPassword(blob, check) && check == password;
    Wipe(check.data(), check.size() * sizeof(wchar_t));
    if (!same) return false;
    return RegWriteValue(root, key, kProxyPasswordValue, blob.data(), static_cast<DWORD>(blob.size()), REG_BINARY);
}

std::wstring LoadProxyPassword() {
    std::wstring password;
    // Any failure yields an empty password.
    if (!LoadProxyPassword(HKEY_LOCAL_MACHINE, kProxyPasswordKey, password)) password.clear();
    return password;
}

bool SaveProxyPassword(const std::wstring& password) {
    return SaveProxyPassword(HKEY_LOCAL_MACHINE, kProxyPasswordKey, password);
}

}  // namespace pv
