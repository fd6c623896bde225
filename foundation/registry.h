// Registry access layer. Every registry access of the suite goes through here: keys open in
// the 64-bit view when RegistryView64 is set, nothing throws, and failures read as false, 0 or
// empty text.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/handles.h"

namespace pv {

// The registry view keys are opened in. Every access names its view explicitly: Bits64 and
// Bits32 open with KEY_WOW64_64KEY and KEY_WOW64_32KEY, whatever this process is built as; Native
// (no flag) is only what a 32-bit Windows without views gets.
enum class RegView { Native, Bits64, Bits32 };

// The process-wide choice, set from Is64BitWindows at start-up: Bits64, or Native.
bool RegistryView64();  // the calling thread's view is Bits64
void SetRegistryView64(bool on);
// The calling thread's view: the innermost RegistryViewScope of this thread, else the process-wide
// choice.
RegView CurrentRegView();
// The KEY_WOW64_* flag of the calling thread's view (0 for Native).
REGSAM ViewFlag();

// Switches the calling thread's view for one scope and restores the previous one. Other threads
// keep theirs: the background sizing thread and a worker job never see a page's 32-bit reads.
class RegistryViewScope {
public:
    explicit RegistryViewScope(bool view64);  // Bits64, or Native
    explicit RegistryViewScope(RegView view);
    ~RegistryViewScope();
    RegistryViewScope(const RegistryViewScope&) = delete;
    RegistryViewScope& operator=(const RegistryViewScope&) = delete;

private:
    int saved_;
};

// Where a key of the calling thread's view really lives, as the 64-bit view names it: a key of the
// 32-bit view that the system redirects is "SOFTWARE\WOW6432Node\...", one it shares with the
// 64-bit view keeps its own path. HKEY_CURRENT_USER keys stay below HKEY_CURRENT_USER (its
// class branch as "Software\Classes\..."), other user branches come as HKEY_USERS. False when
// the key cannot be opened or its name lies outside these roots.
bool RegKeyRealPath(HKEY root, const std::wstring& key, HKEY& realRoot, std::wstring& realPath);

REGSAM ReadAccess();   // KEY_READ plus the calling thread's view flag
REGSAM WriteAccess();  // KEY_ALL_ACCESS plus the calling thread's view flag

constexpr size_t kBinaryBufferSize = 8192;
// Shared buffer of RegReadBinary/RegWriteBinary; main thread only.
uint8_t* BinaryBuffer();

std::wstring RootKeyName(HKEY root);
bool RegKeyExists(HKEY root, const std::wstring& key);
bool RegKeyWritable(HKEY root, const std::wstring& key);
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name);
// Whether a key or value is there, told apart from "could not be asked" (no access, a broken
// root): only Absent means the system said "not found".
enum class RegPresence { Present, Absent, Unknown };
RegPresence RegKeyPresence(HKEY root, const std::wstring& key);
RegPresence RegValuePresence(HKEY root, const std::wstring& key, const std::wstring& name);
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

// Walking an open key. A walk visits at most the count of entries the key reports when it
// starts, so it ends even where the system never says "no more items" (some performance keys
// under Wine fail at every index). A name or value that grew meanwhile is read again with a
// larger buffer. What an entry that still cannot be read does:
enum class RegEnumOnError {
    Skip,  // the walk goes on with the next entry
    Stop,  // the walk ends there, as a success
    Fail,  // the walk ends there, as a failure (a backup must not lose an entry silently)
};
// each returns false to end the walk early (a success). False when the key's information cannot
// be read, or an entry failed under RegEnumOnError::Fail.
bool RegForEachSubKey(HKEY h, RegEnumOnError onError, const std::function<bool(const std::wstring& name)>& each);
// The value's name (not zero-ended) and, with withData, its type and data (else type only).
using RegValueVisitor = std::function<bool(const wchar_t* name, DWORD nameLength, DWORD type, const uint8_t* data,
                                           DWORD size)>;
bool RegForEachValue(HKEY h, bool withData, RegEnumOnError onError, const RegValueVisitor& each);

bool RegListValueNames(HKEY root, const std::wstring& key, std::vector<std::wstring>& list);
bool RegListSubKeys(HKEY root, const std::wstring& key, std::vector<std::wstring>& list);
int RegCountValues(HKEY root, const std::wstring& key);
int RegCountSubKeys(HKEY root, const std::wstring& key);
bool RegKeyInfo(HKEY root, const std::wstring& key, int& values, int& subkeys);
// Local time via the DOS date format (2-second resolution), as an OLE date; 0 when unknown.
double RegKeyLastWriteTime(HKEY root, const std::wstring& key);

// ---- many values of one key ------------------------------------------------------------
// Reads through a key that is already open; the path-based readers above open the key and
// call these, so both follow the same conversion rules. A null handle reads as false, 0 or
// empty text. A value is fetched with one query (a second one only when it does not fit the
// first buffer).
bool RegReadRawFromKey(HKEY openKey, const std::wstring& name, std::vector<uint8_t>& data, DWORD& type);
std::wstring RegReadStringFromKey(HKEY openKey, const std::wstring& name);
int32_t RegReadIntegerFromKey(HKEY openKey, const std::wstring& name);
int64_t RegReadInt64FromKey(HKEY openKey, const std::wstring& name);
bool RegValueExistsInKey(HKEY openKey, const std::wstring& name);
double RegKeyLastWriteTimeOfKey(HKEY openKey);

// One key opened for reading (current view, ReadAccess) for as long as the reader lives, for
// callers that read many values of it: one key open instead of one per value. A key that
// cannot be opened reads like a missing one through the path-based functions.
class RegKeyReader {
public:
    RegKeyReader(HKEY root, const std::wstring& key);
    RegKeyReader(const RegKeyReader&) = delete;
    RegKeyReader& operator=(const RegKeyReader&) = delete;

    bool IsOpen() const { return static_cast<bool>(h_); }
    HKEY Handle() const { return h_.get(); }
    std::wstring ReadString(const std::wstring& name) const { return RegReadStringFromKey(h_.get(), name); }
    int32_t ReadInteger(const std::wstring& name) const { return RegReadIntegerFromKey(h_.get(), name); }
    int64_t ReadInt64(const std::wstring& name) const { return RegReadInt64FromKey(h_.get(), name); }
    bool ValueExists(const std::wstring& name) const { return RegValueExistsInKey(h_.get(), name); }
    double LastWriteTime() const { return RegKeyLastWriteTimeOfKey(h_.get()); }

private:
    UniqueHKey h_;
};

// HKCU -> HKU\<console user SID>\key when that SID is known.
void MapCurrentUserRoot(HKEY& root, std::wstring& key);

// The SID MapCurrentUserRoot uses; set once at start-up.
const std::wstring& ConsoleUserSidForRegistry();
void SetConsoleUserSidForRegistry(const std::wstring& sid);

}  // namespace pv
