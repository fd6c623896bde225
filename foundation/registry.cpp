/*
 * Wraps the Win32 registry API so that failures come back as false, 0 or empty text instead of
 * error codes. Each path-based function opens its key with an access mask carrying the calling
 * thread's view flag, then hands the handle to a FromKey reader or a write helper. The view is
 * taken from a thread-local scope value or, without a scope, from the process-wide atomic flag, so
 * ReadAccess, WriteAccess and ViewFlag are evaluated on every call. RegReadBinary and
 * RegWriteBinary share one static byte buffer. A stored console SID lets MapCurrentUserRoot
 * rewrite HKEY_CURRENT_USER paths.
 */
#include "foundation/registry.h"

#include <atomic>
#include <cstring>

#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

namespace {
// Process-wide view choice. It is atomic so any thread can read it while it is set.
std::atomic<bool> g_view64{false};
// The view of the innermost scope of this thread; -1 without a scope.
thread_local int t_view = -1;
// SID that MapCurrentUserRoot puts in front of HKEY_CURRENT_USER paths. When it is empty, no
// mapping happens.
std::wstring g_consoleSid;
// RegReadBinary fills this buffer and RegWriteBinary sends from it. Other code reaches it through
// BinaryBuffer, so a read overwrites anything a caller prepared for a write.
uint8_t g_binaryBuffer[kBinaryBufferSize];

using RegDeleteKeyExW_t = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
// Looks up RegDeleteKeyExW at run time in the already-loaded advapi32. The function-local static
// resolves it only once. A null result makes RegDeleteKeyTree fall back to RegDeleteKeyW, which
// takes no view flag.
RegDeleteKeyExW_t DeleteKeyExFunction() {
    static RegDeleteKeyExW_t fn = [] {
        HMODULE adv = ::GetModuleHandleW(L"advapi32.dll");
        return adv ? reinterpret_cast<RegDeleteKeyExW_t>(
                         reinterpret_cast<void*>(::GetProcAddress(adv, "RegDeleteKeyExW")))
                   : nullptr;
    }();
    return fn;
}

// Any failure yields an empty handle, so callers only test it as a bool. reset clears whatever the
// failed open left in the slot.
UniqueHKey OpenKey(HKEY root, const std::wstring& key, REGSAM access) {
    UniqueHKey h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, access, h.put()) != ERROR_SUCCESS) h.reset();
    return h;
}

// Reads the bytes as UTF-16 and stops at the first zero character or at the end, so no terminator
// is required. An odd trailing byte is dropped by the division: 7 bytes give at most 3 characters.
std::wstring TextUpToZero(const uint8_t* p, size_t bytes) {
    const wchar_t* w = reinterpret_cast<const wchar_t*>(p);
    size_t chars = bytes / sizeof(wchar_t), n = 0;
    while (n < chars && w[n] != L'\0') ++n;
    return std::wstring(w, n);
}
}  // namespace

// A scope value of this thread (0 or more) wins. Without a scope only Bits64 or Native can come
// back, never Bits32.
RegView CurrentRegView() {
    if (t_view >= 0) return static_cast<RegView>(t_view);
    return g_view64.load() ? RegView::Bits64 : RegView::Native;
}
bool RegistryView64() { return CurrentRegView() == RegView::Bits64; }
void SetRegistryView64(bool on) { g_view64.store(on); }
// Native adds no flag, so the system picks the view that matches the process's own bitness.
REGSAM ViewFlag() {
    switch (CurrentRegView()) {
        case RegView::Bits64: return KEY_WOW64_64KEY;
        case RegView::Bits32: return KEY_WOW64_32KEY;
        default: return 0;
    }
}
REGSAM ReadAccess() { return KEY_READ | ViewFlag(); }
REGSAM WriteAccess() { return KEY_ALL_ACCESS | ViewFlag(); }

// false means Native, not Bits32.
RegistryViewScope::RegistryViewScope(bool view64)
    : RegistryViewScope(view64 ? RegView::Bits64 : RegView::Native) {}
// saved_ holds the enclosing scope's value (or -1), and the destructor writes it back, so nested
// scopes unwind in order. Because t_view is per thread, a scope must end on the thread that
// created it.
RegistryViewScope::RegistryViewScope(RegView view) : saved_(t_view) { t_view = static_cast<int>(view); }
RegistryViewScope::~RegistryViewScope() { t_view = saved_; }
uint8_t* BinaryBuffer() { return g_binaryBuffer; }

const std::wstring& ConsoleUserSidForRegistry() { return g_consoleSid; }
void SetConsoleUserSidForRegistry(const std::wstring& sid) { g_consoleSid = sid; }

// Only the five predefined roots have names. Any other handle, such as an opened subkey, gives
// empty text.
std::wstring RootKeyName(HKEY root) {
    if (root == HKEY_CLASSES_ROOT) return L"HKEY_CLASSES_ROOT";
    if (root == HKEY_CURRENT_USER) return L"HKEY_CURRENT_USER";
    if (root == HKEY_USERS) return L"HKEY_USERS";
    if (root == HKEY_CURRENT_CONFIG) return L"HKEY_CURRENT_CONFIG";
    if (root == HKEY_LOCAL_MACHINE) return L"HKEY_LOCAL_MACHINE";
    return {};
}

// Existence is tested by opening with read access, so a key that exists but refuses KEY_READ
// counts as missing. RegKeyWritable asks for KEY_ALL_ACCESS, so it is true only when every right
// is granted.
bool RegKeyExists(HKEY root, const std::wstring& key) { return static_cast<bool>(OpenKey(root, key, ReadAccess())); }
bool RegKeyWritable(HKEY root, const std::wstring& key) {
    return static_cast<bool>(OpenKey(root, key, WriteAccess()));
}

// Size and type are fetched only to satisfy RegValueInfo and are then discarded.
bool RegValueExists(HKEY root, const std::wstring& key, const std::wstring& name) {
    DWORD size, type;
    return RegValueInfo(root, key, name, size, type);
}

namespace {
// Only "file not found" and "path not found" mean Absent. Any other failure, such as access
// denied, is Unknown.
RegPresence PresenceOf(LSTATUS status) {
    if (status == ERROR_SUCCESS) return RegPresence::Present;
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND ? RegPresence::Absent : RegPresence::Unknown;
}
}  // namespace

RegPresence RegKeyPresence(HKEY root, const std::wstring& key) {
    UniqueHKey h;
    return PresenceOf(::RegOpenKeyExW(root, key.c_str(), 0, ReadAccess(), h.put()));
}

// When the key itself is missing, the open's status passes through PresenceOf, so the value also
// reads as Absent.
RegPresence RegValuePresence(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHKey h;
    const LSTATUS opened = ::RegOpenKeyExW(root, key.c_str(), 0, ReadAccess(), h.put());
    if (opened != ERROR_SUCCESS) return PresenceOf(opened);
    DWORD type = REG_NONE, size = 0;
    return PresenceOf(::RegQueryValueExW(h.get(), name.c_str(), nullptr, &type, nullptr, &size));
}

// size and type are reset only after the key opens. If the open fails, they keep the caller's
// values. A null data buffer makes the query report only the size and type.
bool RegValueInfo(HKEY root, const std::wstring& key, const std::wstring& name, DWORD& size, DWORD& type) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    if (!h) return false;
    size = 0;
    type = REG_NONE;
    return ::RegQueryValueExW(h.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

bool RegReadRaw(HKEY root, const std::wstring& key, const std::wstring& name, std::vector<uint8_t>& data,
                DWORD& type) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    return RegReadRawFromKey(h.get(), name, data, type);
}

std::wstring RegReadString(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    return RegReadStringFromKey(h.get(), name);
}

int32_t RegReadInteger(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    return RegReadIntegerFromKey(h.get(), name);
}

int64_t RegReadInt64(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    return RegReadInt64FromKey(h.get(), name);
}

// Accepts only REG_BINARY or REG_NONE data of 1 to kBinaryBufferSize bytes. Anything else,
// including an empty value, returns 0 and leaves the buffer untouched. On success the value fills
// the front of the buffer and its byte count is returned.
size_t RegReadBinary(HKEY root, const std::wstring& key, const std::wstring& name) {
    std::vector<uint8_t> d;
    DWORD type = 0;
    if (!RegReadRaw(root, key, name, d, type)) return 0;
    if (type != REG_BINARY && type != REG_NONE) return 0;
    if (d.empty() || d.size() > kBinaryBufferSize) return 0;
    std::memcpy(g_binaryBuffer, d.data(), d.size());
    return d.size();
}

// RegCreateKeyExW opens the key, or creates it when missing, with full access in the current view
// before the value is set.
bool RegWriteValue(HKEY root, const std::wstring& key, const std::wstring& name, const void* data, DWORD size,
                   DWORD type) {
    UniqueHKey h;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, WriteAccess(), nullptr, h.put(),
                          nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExW(h.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

static bool WriteText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                      DWORD type) {
    // Empty text is stored as zero bytes, not as a lone terminator.
    if (text.empty()) return RegWriteValue(root, key, name, nullptr, 0, type);
    // The +1 keeps the terminator: "abc" is stored as 4 characters, 8 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return RegWriteValue(root, key, name, text.c_str(), bytes, type);
}

bool RegWriteString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    return WriteText(root, key, name, text, REG_SZ);
}
bool RegWriteExpandString(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text) {
    return WriteText(root, key, name, text, REG_EXPAND_SZ);
}
bool RegWriteInteger(HKEY root, const std::wstring& key, const std::wstring& name, int32_t value) {
    return RegWriteValue(root, key, name, &value, sizeof value, REG_DWORD);
}
bool RegWriteInt64(HKEY root, const std::wstring& key, const std::wstring& name, int64_t value) {
    return RegWriteValue(root, key, name, &value, sizeof value, REG_QWORD);
}
// Writes the first count bytes of the shared buffer, so the caller must fill BinaryBuffer first.
// Counts beyond the buffer are refused.
bool RegWriteBinary(HKEY root, const std::wstring& key, const std::wstring& name, size_t count) {
    if (count > kBinaryBufferSize) return false;
    return RegWriteValue(root, key, name, g_binaryBuffer, static_cast<DWORD>(count), REG_BINARY);
}

// False when the key cannot be opened with full access or the value cannot be deleted.
bool RegDeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    UniqueHKey h = OpenKey(root, key, WriteAccess());
    return h && ::RegDeleteValueW(h.get(), name.c_str()) == ERROR_SUCCESS;
}

bool RegDeleteKeyTree(HKEY root, const std::wstring& key) {
    if (key.empty()) return false;  // never the root itself
    // A key that is already missing counts as deleted.
    if (!RegKeyExists(root, key)) return true;
    // Splits "A\B\C" into parent "A\B" and leaf "C". With no backslash the parent is empty, the
    // leaf is the whole key, and the root is used as the base.
    const size_t slash = key.find_last_of(L'\\');
    const std::wstring parent = slash == std::wstring::npos ? std::wstring() : key.substr(0, slash);
    const std::wstring leaf = slash == std::wstring::npos ? key : key.substr(slash + 1);
    {
        UniqueHKey h = OpenKey(root, key, WriteAccess());
        // A null subkey makes RegDeleteTreeW remove only the contents. The key itself is then
        // deleted from its parent below.
        if (h) ::RegDeleteTreeW(h.get(), nullptr);  // contents
    }
    {
        UniqueHKey p = parent.empty() ? UniqueHKey() : OpenKey(root, parent, WriteAccess());
        HKEY base = parent.empty() ? root : p.get();
        if (base) {
            // RegDeleteKeyExW gets the view flag, so the copy in the thread's view is removed.
            // Return codes are ignored because the final existence check decides the result.
            if (auto fn = DeleteKeyExFunction())
                fn(base, leaf.c_str(), ViewFlag(), 0);
            else
                ::RegDeleteKeyW(base, leaf.c_str());
        }
    }
    // Success means the key can no longer be opened for reading.
    return !RegKeyExists(root, key);
}

bool RegForEachSubKey(HKEY h, RegEnumOnError onError, const std::function<bool(const std::wstring& name)>& each) {
    DWORD count = 0, maxLen = 0;
    if (!h || ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &count, &maxLen, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // maxLen excludes the terminator, so 2 characters are added. The buffer never starts below 256
    // characters.
    std::vector<wchar_t> buf(maxLen + 2 > 256 ? maxLen + 2 : 256);
    for (DWORD i = 0; i < count; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG rc = ::RegEnumKeyExW(h, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        // There is only one retry, with a buffer of twice the size plus 256. If it still fails,
        // onError decides what happens.
        if (rc == ERROR_MORE_DATA) {  // a name grew meanwhile
            buf.resize(buf.size() * 2 + 256);
            len = static_cast<DWORD>(buf.size());
            rc = ::RegEnumKeyExW(h, i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        }
        // A key that shrank during the walk ends it early as a success.
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            if (onError == RegEnumOnError::Skip) continue;
            // Stop returns true and Fail returns false, so both end the walk at this entry.
            return onError == RegEnumOnError::Stop;
        }
        // On success len is the name length without the terminator.
        if (!each(std::wstring(buf.data(), len))) break;
    }
    return true;
}

bool RegForEachValue(HKEY h, bool withData, RegEnumOnError onError, const RegValueVisitor& each) {
    DWORD count = 0, maxName = 0, maxData = 0;
    if (!h || ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                                 nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    // The extra 2 characters and 4 bytes leave room beyond the reported maxima. Without withData
    // there is no data buffer, and null pointers make the call return only the name and type.
    std::vector<wchar_t> name(maxName + 2);
    std::vector<uint8_t> data(withData ? maxData + 4 : 0);
    for (DWORD i = 0; i < count; ++i) {
        LONG rc = ERROR_MORE_DATA;
        DWORD nameLen = 0, size = 0, type = 0;
        // Up to 8 tries for each entry. The name buffer grows on every "more data" reply. The data
        // buffer grows to the reported size plus 2 when that is larger, else to double plus 1024:
        // a reported 5000 bytes against a 1028-byte buffer gives 5002.
        for (int attempt = 0; attempt < 8 && rc == ERROR_MORE_DATA; ++attempt) {
            nameLen = static_cast<DWORD>(name.size());
            size = static_cast<DWORD>(data.size());
            rc = ::RegEnumValueW(h, i, name.data(), &nameLen, nullptr, &type, withData ? data.data() : nullptr,
                                 withData ? &size : nullptr);
            if (rc == ERROR_MORE_DATA) {  // a value grew meanwhile
                name.resize(name.size() * 2 + 256);
                if (withData) data.resize(size > data.size() ? size + 2 : data.size() * 2 + 1024);
            }
        }
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            if (onError == RegEnumOnError::Skip) continue;
            return onError == RegEnumOnError::Stop;
        }
        // The name is passed with its length; the buffer may hold leftovers past nameLen.
        if (!each(name.data(), nameLen, type, withData ? data.data() : nullptr, withData ? size : 0)) break;
    }
    return true;
}

// Appends to the list without clearing it, unlike RegListSubKeys. The walk skips unreadable
// entries and its result is ignored, so true only means the key opened.
bool RegListValueNames(HKEY root, const std::wstring& key, std::vector<std::wstring>& list) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    if (!h) return false;
    RegForEachValue(h.get(), false, RegEnumOnError::Skip, [&](const wchar_t* name, DWORD length, DWORD, const uint8_t*, DWORD) {
        list.emplace_back(name, length);
        return true;
    });
    return true;
}

bool RegListSubKeys(HKEY root, const std::wstring& key, std::vector<std::wstring>& list) {
    list.clear();
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    if (!h) return false;
    RegForEachSubKey(h.get(), RegEnumOnError::Skip, [&](const std::wstring& name) {
        list.push_back(name);
        return true;
    });
    return true;
}

// Both counts are set to 0 first, so every failure leaves them at 0.
bool RegKeyInfo(HKEY root, const std::wstring& key, int& values, int& subkeys) {
    values = subkeys = 0;
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    if (!h) return false;
    DWORD v = 0, s = 0;
    if (::RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &s, nullptr, nullptr, &v, nullptr, nullptr, nullptr,
                           nullptr) != ERROR_SUCCESS)
        return false;
    values = static_cast<int>(v);
    subkeys = static_cast<int>(s);
    return true;
}

// 0 both for an empty key and for one that cannot be read.
int RegCountValues(HKEY root, const std::wstring& key) {
    int v, s;
    return RegKeyInfo(root, key, v, s) ? v : 0;
}
int RegCountSubKeys(HKEY root, const std::wstring& key) {
    int v, s;
    return RegKeyInfo(root, key, v, s) ? s : 0;
}

double RegKeyLastWriteTime(HKEY root, const std::wstring& key) {
    UniqueHKey h = OpenKey(root, key, ReadAccess());
    return RegKeyLastWriteTimeOfKey(h.get());
}

// ---- many values of one key ------------------------------------------------------------

bool RegReadRawFromKey(HKEY openKey, const std::wstring& name, std::vector<uint8_t>& data, DWORD& type) {
    if (!openKey) return false;
    // Most values fit the first buffer; a larger one is fetched again at the size reported.
    uint8_t first[1024];
    // got is both the buffer size passed in and the byte count reported back.
    DWORD got = sizeof first;
    LONG rc = ::RegQueryValueExW(openKey, name.c_str(), nullptr, &type, first, &got);
    if (rc == ERROR_SUCCESS) {
        data.assign(first, first + got);
        return true;
    }
    // Up to 4 retries. The vector is resized to the reported size, or to double plus 16 when the
    // report is no larger. For example, a 3000-byte value fails the first query with got = 3000,
    // and the retry uses a 3000-byte vector.
    for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
        data.resize(got > data.size() ? got : data.size() * 2 + 16);
        got = static_cast<DWORD>(data.size());
        rc = ::RegQueryValueExW(openKey, name.c_str(), nullptr, &type, data.data(), &got);
        if (rc == ERROR_SUCCESS) {
            // The vector shrinks to the bytes actually returned, in case the value got smaller
            // between queries.
            data.resize(got);
            return true;
        }
    }
    return false;
}

// An empty value reads as empty text whatever its type. A DWORD is printed as unsigned decimal, so
// 0xFFFFFFFF gives "4294967295".
std::wstring RegReadStringFromKey(HKEY openKey, const std::wstring& name) {
    std::vector<uint8_t> d;
    DWORD type = 0;
    if (!RegReadRawFromKey(openKey, name, d, type) || d.empty()) return {};
    switch (type) {
        case REG_DWORD:
            if (d.size() >= 4) {
                uint32_t v;
                std::memcpy(&v, d.data(), 4);
                return std::to_wstring(v);
            }
            return {};
        case REG_QWORD:
            if (d.size() >= 8) {
                uint64_t v;
                std::memcpy(&v, d.data(), 8);
                return std::to_wstring(v);
            }
            return {};
        default:  // strings, binary, untyped: UTF-16 text up to the first zero
            return TextUpToZero(d.data(), d.size());
    }
}

// Text is parsed, and anything unparsable gives 0. A QWORD keeps its low 32 bits: 0x100000005
// gives 5. Other types take up to 4 little-endian bytes, zero-padded: the bytes 34 12 give 0x1234.
// Longer data gives 0.
int32_t RegReadIntegerFromKey(HKEY openKey, const std::wstring& name) {
    std::vector<uint8_t> d;
    DWORD type = 0;
    if (!RegReadRawFromKey(openKey, name, d, type)) return 0;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ:
            return ParseInt32(TextUpToZero(d.data(), d.size())).value_or(0);
        case REG_QWORD: {
            if (d.size() > 8) return 0;
            uint64_t v = 0;
            std::memcpy(&v, d.data(), d.size());
            return static_cast<int32_t>(static_cast<uint32_t>(v));
        }
        default: {  // DWORD, binary, untyped of at most 4 bytes
            if (d.size() > 4) return 0;
            uint32_t v = 0;
            std::memcpy(&v, d.data(), d.size());
            return static_cast<int32_t>(v);
        }
    }
}

// A DWORD is zero-extended from at most 4 bytes, so 0xFFFFFFFF gives 4294967295, not -1. A QWORD
// of 2^63 or more wraps to a negative number.
int64_t RegReadInt64FromKey(HKEY openKey, const std::wstring& name) {
    std::vector<uint8_t> d;
    DWORD type = 0;
    if (!RegReadRawFromKey(openKey, name, d, type)) return 0;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
        case REG_MULTI_SZ:
            return ParseInt64(TextUpToZero(d.data(), d.size())).value_or(0);
        case REG_DWORD: {
            uint32_t v = 0;
            std::memcpy(&v, d.data(), d.size() < 4 ? d.size() : 4);
            return v;
        }
        default: {  // QWORD, binary, untyped of at most 8 bytes
            if (d.size() > 8) return 0;
            uint64_t v = 0;
            std::memcpy(&v, d.data(), d.size());
            return static_cast<int64_t>(v);
        }
    }
}

// The same size-and-type query as RegValueInfo, on a handle the caller already holds.
bool RegValueExistsInKey(HKEY openKey, const std::wstring& name) {
    if (!openKey) return false;
    DWORD size = 0, type = REG_NONE;
    return ::RegQueryValueExW(openKey, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

// 0 both for a null handle and for a failed query.
double RegKeyLastWriteTimeOfKey(HKEY openKey) {
    if (!openKey) return 0;
    FILETIME ft{};
    if (::RegQueryInfoKeyW(openKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &ft) != ERROR_SUCCESS)
        return 0;
    return FileTimeToLocalDosDate(ft);
}

// The key is opened once, here. A failed open leaves h_ empty, and every read then passes a null
// handle to the FromKey functions.
RegKeyReader::RegKeyReader(HKEY root, const std::wstring& key) : h_(OpenKey(root, key, ReadAccess())) {}

namespace {
// The kernel's name of an open key ("\REGISTRY\MACHINE\..."); empty when it cannot be read.
std::wstring KernelKeyName(HKEY h) {
    using NtQueryKey_t = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    // NtQueryKey is resolved once from the already-loaded ntdll.
    static const NtQueryKey_t query = [] {
        HMODULE nt = ::GetModuleHandleW(L"ntdll.dll");
        return nt ? reinterpret_cast<NtQueryKey_t>(reinterpret_cast<void*>(::GetProcAddress(nt, "NtQueryKey"))) : nullptr;
    }();
    if (!query || !h) return {};
    constexpr int kKeyNameInformation = 3;
    std::vector<uint8_t> buf(1024);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ULONG got = 0;
        const LONG status = query(h, kKeyNameInformation, buf.data(), static_cast<ULONG>(buf.size()), &got);
        // A non-negative status is NTSTATUS success. The reply is a ULONG byte length followed by
        // the UTF-16 name, which is not zero-ended.
        if (status >= 0) {
            ULONG bytes = 0;
            std::memcpy(&bytes, buf.data(), sizeof bytes);
            // A length that would run past the buffer gives empty text.
            if (bytes > buf.size() - sizeof(ULONG)) return {};
            return std::wstring(reinterpret_cast<const wchar_t*>(buf.data() + sizeof(ULONG)), bytes / sizeof(wchar_t));
        }
        // If the reported size is no larger than the buffer, the buffer doubles. The buffer is
        // then sized to the reported need plus the length field.
        if (got <= buf.size()) got = static_cast<ULONG>(buf.size() * 2);
        buf.resize(got + sizeof(ULONG));
    }
    return {};
}

// Compares only the first prefix.size() characters of text, ordinally and ignoring case.
bool StartsWithNameI(const std::wstring& text, const std::wstring& prefix) {
    return text.size() >= prefix.size() &&
           ::CompareStringOrdinal(text.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}
}  // namespace

bool RegKeyRealPath(HKEY root, const std::wstring& key, HKEY& realRoot, std::wstring& realPath) {
    // Opening in the thread's view makes a redirected 32-bit key show its redirected location in
    // the kernel name.
    UniqueHKey h = OpenKey(root, key, KEY_QUERY_VALUE | ViewFlag());
    const std::wstring name = KernelKeyName(h.get());
    if (name.empty()) return false;
    const std::wstring machine = L"\\REGISTRY\\MACHINE\\", users = L"\\REGISTRY\\USER\\";
    // For example, "\REGISTRY\MACHINE\SOFTWARE\WOW6432Node\X" gives HKEY_LOCAL_MACHINE with
    // "SOFTWARE\WOW6432Node\X".
    if (StartsWithNameI(name, machine)) {
        realRoot = HKEY_LOCAL_MACHINE;
        realPath = name.substr(machine.size());
        return true;
    }
    if (!StartsWithNameI(name, users)) return false;
    std::wstring rest = name.substr(users.size());
    // Names under a user branch map back to HKEY_CURRENT_USER only when the caller asked with
    // HKEY_CURRENT_USER.
    if (root == HKEY_CURRENT_USER) {
        // This user's own branch (and its classes) is named below HKEY_CURRENT_USER again.
        UniqueHKey self;
        // RegOpenCurrentUser opens this thread's user root, whose kernel name ends with the SID.
        if (::RegOpenCurrentUser(KEY_QUERY_VALUE, self.put()) != ERROR_SUCCESS) self.reset();
        const std::wstring own = KernelKeyName(self.get());
        if (StartsWithNameI(own, users)) {
            const std::wstring sid = own.substr(users.size());
            // The 9 is the length of "_Classes\", so "<sid>_Classes\CLSID" becomes
            // "Software\Classes\CLSID".
            if (StartsWithNameI(rest, sid + L"_Classes\\")) {
                realRoot = HKEY_CURRENT_USER;
                realPath = L"Software\\Classes\\" + rest.substr(sid.size() + 9);
                return true;
            }
            // "<sid>\Software\X" becomes "Software\X". The user root itself, with nothing after
            // the SID, falls through to HKEY_USERS.
            if (StartsWithNameI(rest, sid + L"\\")) {
                realRoot = HKEY_CURRENT_USER;
                realPath = rest.substr(sid.size() + 1);
                return true;
            }
        }
    }
    // Any other user branch keeps its SID at the head of the path under HKEY_USERS.
    realRoot = HKEY_USERS;
    realPath = std::move(rest);
    return true;
}

// Only HKEY_CURRENT_USER with a known SID is changed. With SID s, "Software\X" becomes HKEY_USERS
// with "s\Software\X".
void MapCurrentUserRoot(HKEY& root, std::wstring& key) {
    if (root != HKEY_CURRENT_USER || g_consoleSid.empty()) return;
    root = HKEY_USERS;
    key = g_consoleSid + L"\\" + key;
}

}  // namespace pv
