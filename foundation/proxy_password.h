// The proxy password of the downloads (value "Edit_Passwort" of the Options key). It is never
// stored in the clear: the value holds the password encrypted with the Data Protection API for
// this machine (the program runs elevated, so the machine scope lets every administrator session
// read it back) as REG_BINARY. A clear-text REG_SZ value left by an older version is read once
// and rewritten encrypted.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

inline constexpr wchar_t kProxyPasswordValue[] = L"Edit_Passwort";
// HKEY_LOCAL_MACHINE key of the default overloads (the Options key).
inline constexpr wchar_t kProxyPasswordKey[] = L"SOFTWARE\\Korvath\\Korvath Purvane FREE\\Options";

// Encrypts UTF-16 text for this machine; false when the system refuses.
bool ProtectProxyPassword(const std::wstring& password, std::vector<uint8_t>& blob);
// Decrypts what ProtectProxyPassword made; false for anything else.
bool UnprotectProxyPassword(const std::vector<uint8_t>& blob, std::wstring& password);

enum class ProxyPasswordSource {
    None,                  // no value: the password is empty
    Encrypted,             // read from the encrypted value
    MigratedFromClearText, // clear text found and rewritten encrypted
    ClearTextNotMigrated,  // clear text found, but rewriting it failed (it is still in the clear)
    Unreadable,            // a value of another type, or one that does not decrypt
};

// Reads the password of root\key (current registry view). True when `password` holds it (an
// absent value reads as an empty password); false for an unreadable value, `password` is then
// empty. `source`, when given, tells where it came from.
bool LoadProxyPassword(HKEY root, const std::wstring& key, std::wstring& password,
                       ProxyPasswordSource* source = nullptr);
// Stores the password encrypted; an empty password removes the value. False when the stored
// state does not match the password (the old value is then left as it was).
bool SaveProxyPassword(HKEY root, const std::wstring& key, const std::wstring& password);

// The same for the Options key under HKEY_LOCAL_MACHINE; the load gives empty text on failure.
std::wstring LoadProxyPassword();
bool SaveProxyPassword(const std::wstring& password);

}  // namespace pv
