// Registry access layer. Every registry access of the suite goes through here: keys open in
// the 64-bit view when RegistryView64 is set, nothing throws, and failures read as false, 0 or
// empty text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// Process-wide view choice; set from Is64BitWindows at start-up.
bool RegistryView64();
void SetRegistryView64(bool on);

// Switches the view for one scope and restores the previous choice.
class RegistryViewScope {
public:
    explicit RegistryViewScope(bool view64) : saved_(RegistryView64()) { SetRegistryView64(view64); }
    ~RegistryViewScope() { SetRegistryView64(saved_); }
    RegistryViewScope(const RegistryViewScope&) = delete;
    RegistryViewScope& operator=(const RegistryViewScope&) = delete;

private:
    bool saved_;
};

REGSAM ReadAccess();   // KEY_READ plus the view flag
REGSAM WriteAccess();  // KEY_ALL_ACCESS plus the view flag

constexpr size_t kBinaryBufferSize = 8192;
// Shared buffer of RegReadBinary/RegWriteBinary; main thread only.
uint8_t* BinaryBuffer();

std::wstring RootKeyName(HKEY root);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegKeyWritable(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name);
bool RegValueInfo(HKEY root, const std::wstring& key, const std::wstring& name, DWORD& size, DWORD& type);

std::wstring RegReadString(HKEY root, const std::wstring& key, const std::wstring& name);
int32_t RegReadInteger(HKEY root, const std::wstring& key, const std::wstring& name);
int64_t RegReadInt64(HKEY root, const std::wstring& key, const std::wstring& name);
size_t RegReadBinary(HKEY root, const std::wstring& key, const std::wstring& name);
// The raw data and type of any value, any length. False when the value cannot be read.
bool RegReadRaw(HKEY root, const std::wstring& key, const std::wstring& name, std::vector<uint8_t>& data,
                DWORD& type);

bool RegWriteValue(HKEY root, const std::wstring& key, const std::wstring& name, const void* data, DWORD size,
                   DWORD type);
bool RegWriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text);
bool RegWriteExpandString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text);
bool RegWriteInteger(HKEY root, const std::wstring& key, const std::wstring& name, int32_t value);
bool RegWriteInt64(HKEY root, const std::wstring& key, const std::wstring& name, int64_t value);
bool RegWriteBinary(HKEY root, const std::wstring& key, const std::wstring& name, size_t count);

bool RegDeleteValue(HKEY root, const std::wstring& key, const std::wstring& name);
bool RegDeleteKeyTree(HKEY root, const std::wstring& key);

bool RegListValueNames(HKEY root, const std::wstring& key, std::vector<std::wstring>& list);
bool RegListSubKeys(HKEY root, const std::wstring& key, std::vector<std::wstring>& list);
int RegCountValues(HKEY root, const std::wstring& key);
int RegCountSubKeys(HKEY root, const std::wstring& key);
bool RegKeyInfo(HKEY root, const std::wstring& key, int& values, int& subkeys);
// Local time via the DOS date format (2-second resolution), as an OLE date; 0 when unknown.
double RegKeyLastWriteTime(HKEY root, const std::wstring& key);

// HKCU -> HKU\<console user SID>\key when that SID is known.
void MapCurrentUserRoot(HKEY& root, std::wstring& key);

// The SID MapCurrentUserRoot uses; set once at start-up.
const std::wstring& ConsoleUserSidForRegistry();
void SetConsoleUserSidForRegistry(const std::wstring& sid);

}  // namespace pv
