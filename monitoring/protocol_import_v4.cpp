#include "monitoring/protocol_import_v4.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/message_table.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

// ---- value reader ------------------------------------------------------------------------------

namespace {
enum : uint8_t {
    vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaFalse = 8, vaTrue = 9,
    vaLString = 12, vaWString = 18, vaInt64 = 19, vaUTF8String = 20,
};
int32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}
}  // namespace

bool V4ValueReader::Take(size_t n, const uint8_t*& out) {
    if (failed_ || static_cast<size_t>(end_ - p_) < n) return Fail();
    out = p_;
    p_ += n;
    return true;
}

bool V4ValueReader::Skip(size_t n) {
    const uint8_t* q;
    return Take(n, q);
}

bool V4ValueReader::ReadString(std::wstring& s) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    const uint8_t tag = *q;
    size_t len = 0;
    if (tag == vaString) {
        if (!Take(1, q)) return false;
        len = *q;
    } else if (tag == vaLString || tag == vaWString || tag == vaUTF8String) {
        if (!Take(4, q)) return false;
        const int32_t n = Le32(q);
        if (n < 0) return Fail();
        len = static_cast<size_t>(n);
        if (tag == vaWString) {
            if (len > Left() / 2) return Fail();
            len *= 2;
        }
    } else {
        return Fail();
    }
    if (!Take(len, q)) return false;  // checked against the bytes left before anything is allocated
    if (tag == vaWString) {
        s.resize(len / 2);
        for (size_t i = 0; i < len / 2; ++i) s[i] = static_cast<wchar_t>(q[2 * i] | (q[2 * i + 1] << 8));
    } else if (tag == vaUTF8String) {
        s = FromUtf8(std::string_view(reinterpret_cast<const char*>(q), len));
    } else {
        s = FromAnsi(std::string_view(reinterpret_cast<const char*>(q), len));
    }
    return true;
}

bool V4ValueReader::ReadInteger(int64_t& v) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    switch (*q) {
    case vaInt8:
        if (!Take(1, q)) return false;
        v = static_cast<int8_t>(q[0]);
        return true;
    case vaInt16:
        if (!Take(2, q)) return false;
        v = static_cast<int16_t>(q[0] | (q[1] << 8));
        return true;
    case vaInt32:
        if (!Take(4, q)) return false;
        v = Le32(q);
        return true;
    case vaInt64: {
        if (!Take(8, q)) return false;
        uint64_t u;
        std::memcpy(&u, q, 8);
        v = static_cast<int64_t>(u);
        return true;
    }
    default:
        return Fail();
    }
}

bool V4ValueReader::ReadBoolean(bool& b) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    if (*q == vaTrue) b = true;
    else if (*q == vaFalse) b = false;
    else return Fail();
    return true;
}

bool V4ValueReader::ReadCount(int64_t& n) {
    if (!ReadInteger(n)) return false;
    // every counted value takes at least one byte
    if (n < 0 || static_cast<uint64_t>(n) > Left()) return Fail();
    return true;
}

// ---- the import ----------------------------------------------------------------------------------

namespace {

constexpr int kMaxDepth = 256;       // nesting of trees in a data file
constexpr size_t kMaxItemPath = 2047;
constexpr int64_t kMaxFileSize = 512ll * 1024 * 1024;

const wchar_t kHeader1[] = L"* THIS IS A TIDYSWEEP RESULT DATAFILE *";
const wchar_t kHeader2[] = L"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *";
const wchar_t kHeader3[] = L"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *";
const wchar_t kSelection[] = L"* THIS IS A TIDYSWEEP SELECTION DATAFILE *";
const wchar_t kValSep[] = L"\\\\*VAL*\\\\";

struct TreeItem {
    std::wstring path;
    int64_t attributes = 0;
    int64_t offset = 0;
};

// A name component as this system may write it into a protocol or a .reg file.
bool PlainComponent(std::wstring_view c, bool fileName) {
    if (c.empty()) return !fileName;  // an empty registry value name is the default value
    for (wchar_t ch : c) {
        if (ch < 0x20) return false;
        if (fileName && std::wstring_view(L"\\/:*?\"<>|").find(ch) != std::wstring_view::npos) return false;
    }
    if (fileName && (c == L"." || c == L"..")) return false;
    return true;
}

// Reads a tree item and its children; keeps the items that carry data.
bool ReadTreeItem(V4ValueReader& r, const std::wstring& parent, std::vector<TreeItem>& kept, int depth) {
    if (depth > kMaxDepth) return false;
    std::wstring name;
    int64_t attr = 0, a = 0, b = 0, offset = 0, children = 0;
    bool flag = false;
    if (!r.ReadString(name) || !r.ReadInteger(attr) || !r.ReadInteger(a) || !r.ReadInteger(b) ||
        !r.ReadBoolean(flag) || !r.ReadInteger(offset) || !r.ReadCount(children))
        return false;
    const std::wstring path = parent + L"\\" + name;
    if (attr & 0x10) DebugLine(L"DISABLED : " + name);
    else if (offset != 0 && path.size() <= kMaxItemPath) kept.push_back({path, attr, offset});
    for (int64_t i = 0; i < children; ++i)
        if (!ReadTreeItem(r, path, kept, depth + 1)) return false;
    return true;
}

bool ReadTree(V4ValueReader& r, const wchar_t* rootName, std::vector<TreeItem>& kept) {
    int64_t count = 0;
    if (!r.ReadCount(count)) return false;
    for (int64_t i = 0; i < count; ++i)
        if (!ReadTreeItem(r, rootName, kept, 0)) return false;
    return true;
}

// An integer size and that many bytes; data/size receive the block.
bool ReadBlock(V4ValueReader& r, const uint8_t*& data, size_t& size) {
    int64_t n = 0;
    if (!r.ReadCount(n)) return false;
    data = r.Position();
    size = static_cast<size_t>(n);
    return r.Skip(size);
}

bool ExpectSelection(V4ValueReader& r) {
    std::wstring s;
    return r.ReadString(s) && s == kSelection;
}

// "FILES\<any>\<drive letter first>\rest" -> "X:\rest"; empty when not a plain drive path.
std::wstring FileItemToDrivePath(const std::wstring& itemPath) {
    const auto parts = Split(itemPath, L'\\');
    if (parts.size() < 4 || !EqualsI(parts[0], L"FILES") || parts[2].empty()) return {};
    const wchar_t letter = static_cast<wchar_t>(towupper(parts[2][0]));
    if (letter < L'A' || letter > L'Z') return {};
    std::wstring out(1, letter);
    out += L":";
    for (size_t i = 3; i < parts.size(); ++i) {
        if (!PlainComponent(parts[i], true)) return {};
        out += L"\\" + parts[i];
    }
    return out;
}

// "REGISTRY\<any>\HKEY_...\rest" -> "MACHINE\rest" and the like; empty for other roots.
std::wstring RegistryItemToKey(const std::wstring& itemPath) {
    const auto parts = Split(itemPath, L'\\');
    if (parts.size() < 3 || !EqualsI(parts[0], L"REGISTRY")) return {};
    static const std::pair<const wchar_t*, const wchar_t*> roots[] = {
        {L"HKEY_LOCAL_MACHINE", L"MACHINE"}, {L"HKEY_USERS", L"USER"}, {L"HKEY_CLASSES_ROOT", L"CLASSES"}};
    std::wstring out;
    for (const auto& [longName, shortName] : roots)
        if (EqualsI(parts[2], longName)) out = shortName;
    if (out.empty()) return {};
    for (size_t i = 3; i < parts.size(); ++i) {
        if (parts[i].empty() || !PlainComponent(parts[i], false)) return {};
        out += L"\\" + parts[i];
    }
    return out;
}

std::wstring LongRoot(const std::wstring& key) {
    static const std::pair<const wchar_t*, const wchar_t*> roots[] = {
        {L"MACHINE\\", L"HKEY_LOCAL_MACHINE\\"}, {L"USER\\", L"HKEY_USERS\\"}, {L"CLASSES\\", L"HKEY_CLASSES_ROOT\\"}};
    for (const auto& [s, l] : roots)
        if (StartsWith(key, s)) return l + key.substr(wcslen(s));
    return key;
}

struct Collected {
    std::map<std::wstring, std::pair<std::wstring, int64_t>> files;  // upper-cased path -> path, size
    std::map<std::wstring, std::wstring> registry;                   // upper-cased line -> line
    std::vector<std::wstring> undo;
};

class FileEntries {
public:
    explicit FileEntries(Collected& c) : c_(c) {}
    bool Record(V4ValueReader& r, const std::wstring& folder) {
        std::wstring name;
        int64_t kind = 0, x = 0, size = 0, y = 0;
        if (!r.ReadString(name) || !r.ReadInteger(kind) || !r.ReadInteger(x) || !r.ReadInteger(size))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!r.ReadInteger(y)) return false;
        if (kind != 9 || !PlainComponent(name, true)) return true;
        const std::wstring path = FileItemToDrivePath(folder + L"\\" + name);
        if (path.empty()) return true;  // not a plain drive path: skipped
        c_.files.emplace(Upper(path), std::make_pair(path, std::max<int64_t>(size, 0)));
        return true;
    }
    bool Folder(V4ValueReader& r, const std::wstring& folder, int depth) {
        if (depth > kMaxDepth) return false;
        int64_t n = 0;
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::wstring sub;
            if (!r.ReadString(sub) || !Folder(r, folder + L"\\" + sub, depth + 1)) return false;
        }
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i)
            if (!Record(r, folder)) return false;
        return true;
    }
    bool Item(V4ValueReader& r, const std::wstring& itemPath) {
        int64_t count = 0;
        if (!r.ReadInteger(count)) return false;
        if (count < 1) {
            if (!r.ReadCount(count)) return false;
            for (int64_t i = 0; i < count; ++i)
                if (!Record(r, itemPath)) return false;
            return true;
        }
        if (static_cast<uint64_t>(count) > r.Left()) return false;
        for (int64_t i = 0; i < count; ++i) {
            std::wstring sub;
            if (!r.ReadString(sub) || !Folder(r, itemPath + L"\\" + sub, 0) || !Record(r, itemPath)) return false;
        }
        return true;
    }

private:
    Collected& c_;
};

class RegistryEntries {
public:
    explicit RegistryEntries(Collected& c) : c_(c) {}
    bool Value(V4ValueReader& r, const std::wstring& key, const std::wstring& valueName) {
        int64_t kind = 0, type = 0;
        if (!r.ReadInteger(kind)) return false;
        if (kind == 0) return true;
        if (!r.ReadInteger(type)) return false;
        if (type == 1 || type == 2) {
            std::wstring s;
            if (!r.ReadString(s)) return false;
        } else if (type == 3) {
            int64_t v;
            if (!r.ReadInteger(v)) return false;
        } else {
            int64_t n;
            if (!r.ReadCount(n) || !r.Skip(static_cast<size_t>(n))) return false;
        }
        if (kind == 9 && !key.empty() && PlainComponent(valueName, false)) Add(key, valueName);
        return true;
    }
    bool Key(V4ValueReader& r, const std::wstring& key, int depth) {
        if (depth > kMaxDepth) return false;
        int64_t n = 0;
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::wstring sub;
            if (!r.ReadString(sub) || !Key(r, SubKey(key, sub), depth + 1)) return false;
        }
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::wstring name;
            if (!r.ReadString(name) || !Value(r, key, name)) return false;
        }
        return true;
    }
    bool Item(V4ValueReader& r, const TreeItem& item, const std::wstring& key) {
        int64_t count = 0;
        if (!r.ReadCount(count)) return false;
        const bool withSubkeys = item.attributes == 6 || item.attributes == 7 || item.attributes == 8;
        for (int64_t i = 0; i < count; ++i) {
            if (!withSubkeys) {
                if (!Value(r, key, L"")) return false;
                continue;
            }
            std::wstring sub;
            if (!r.ReadString(sub)) return false;
            const std::wstring subKey = SubKey(key, sub);
            if (!Key(r, subKey, 0) || !Value(r, subKey, L"")) return false;
        }
        return true;
    }

private:
    // A key name that cannot be written back as one key of a .reg file leaves the key empty.
    static std::wstring SubKey(const std::wstring& key, const std::wstring& sub) {
        if (key.empty() || sub.empty() || !PlainComponent(sub, false) || sub.find(L'\\') != std::wstring::npos)
            return {};
        return key + L"\\" + sub;
    }
    void Add(const std::wstring& key, const std::wstring& name) {
        const std::wstring line = key + kValSep + name;
        if (!c_.registry.emplace(Upper(line), line).second) return;
        std::wstring escaped;
        for (wchar_t ch : name) {
            if (ch == L'\\' || ch == L'"') escaped += L'\\';
            escaped += ch;
        }
        c_.undo.push_back(L"[" + LongRoot(key) + L"]");
        c_.undo.push_back(name.empty() ? L"@=-" : L"\"" + escaped + L"\"=-");
        c_.undo.push_back(L"");
    }
    Collected& c_;
};

bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>& data) {
    UniqueFile f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart < 0 || size.QuadPart > kMaxFileSize) return false;
    data.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.size()) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
        if (!ReadFile(f.get(), data.data() + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// Replaces whatever has the name (a link is removed, never followed) and writes bytes.
bool ReplaceFile(const std::wstring& path, const std::string& bytes) {
    const DWORD attr = GetFileAttributesW(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) {
        if ((attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!((attr & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str())))
            return false;
    }
    UniqueFile f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    DWORD written = 0;
    return WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::vector<std::wstring> SortedCaseless(std::vector<std::wstring> v) {
    std::sort(v.begin(), v.end(), [](const std::wstring& a, const std::wstring& b) {
        return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_LESS_THAN;
    });
    v.erase(std::unique(v.begin(), v.end(),
                        [](const std::wstring& a, const std::wstring& b) {
                            return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(),
                                                  -1) == CSTR_EQUAL;
                        }),
            v.end());
    return v;
}

std::wstring CurrentUserName() {
    wchar_t buf[257];
    DWORD n = 257;
    return GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

}  // namespace

std::wstring V4ProtocolFileName(const std::wstring& dataFilePath) {
    const size_t slash = dataFilePath.find_last_of(L"\\/");
    std::wstring n = slash == std::wstring::npos ? dataFilePath : dataFilePath.substr(slash + 1);
    std::replace(n.begin(), n.end(), L'_', L'.');
    if (n.size() <= 3) return {};
    std::wstring base = n.substr(0, n.size() - 3) + L"txt";
    if (!PlainComponent(base, true) || base.size() > 240) return {};
    // device names keep their meaning with any ending
    std::wstring stem = Upper(base.substr(0, base.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    static const wchar_t* devices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : devices)
        if (stem == d) return {};
    if (stem.size() == 4 && (StartsWith(stem, L"COM") || StartsWith(stem, L"LPT")) && iswdigit(stem[3])) return {};
    return base;
}

bool ImportV4DataFile(const std::wstring& path, const std::wstring& logsFolder, const V4ImportCallbacks& cb,
                      std::wstring* protocolPath) {
    auto error = [&](const std::wstring& number) {
        if (cb.showError)
            cb.showError(L"Error #" + number + L"<br>Incompatible protocoll-file:<br>" + HtmlEscape(path));
        return false;
    };
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring fileName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::wstring base = V4ProtocolFileName(path);
    if (base.empty() || logsFolder.empty()) return error(L"1");

    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(path, bytes)) return error(L"1");
    V4ValueReader r(bytes.data(), bytes.size());

    std::wstring s;
    if (!r.ReadString(s)) return error(L"1");
    if (s != kHeader1 && s != kHeader2 && s != kHeader3) error(L"1");  // reported; the import goes on

    std::wstring user;
    if (!r.ReadString(user)) return error(L"2");
    if (!user.empty()) {
        const std::wstring me = cb.currentUser ? cb.currentUser() : CurrentUserName();
        if (!EqualsI(user, me) && !(cb.askWrongUser && cb.askWrongUser(fileName, user))) return false;
    }
    if (!ExpectSelection(r)) return error(L"2");

    // three lists of tree items that are not used here
    const wchar_t* listErrors[] = {L"3", L"4", L"5.1"};
    for (int list = 0; list < 3; ++list) {
        std::vector<TreeItem> ignored;
        if (!ReadTree(r, L"", ignored) || !r.ReadString(s)) return error(listErrors[list]);
        if (list < 2 ? s != kSelection : s != L"idNocheckFiles") return error(listErrors[list]);
    }
    int64_t n = 0;
    if (!r.ReadCount(n)) return error(L"5");
    for (int64_t i = 0; i < n; ++i)
        if (!r.ReadString(s)) return error(L"5");
    if (!ExpectSelection(r)) return error(L"5");

    std::vector<TreeItem> regItems, fileItems, sysItems;
    const uint8_t* regData = nullptr;
    const uint8_t* fileData = nullptr;
    size_t regSize = 0, fileSize = 0;
    if (!ReadTree(r, L"REGISTRY", regItems) || !ReadBlock(r, regData, regSize)) return error(L"6");
    if (!ExpectSelection(r)) return error(L"7");
    if (!ReadTree(r, L"FILES", fileItems) || !ReadBlock(r, fileData, fileSize)) return error(L"8");
    if (!ExpectSelection(r)) return error(L"9");
    {
        const uint8_t* sysData = nullptr;
        size_t sysSize = 0;
        if (ReadTree(r, L"SYSFILES", sysItems)) ReadBlock(r, sysData, sysSize);  // not used; errors ignored
    }

    Collected c;
    std::vector<std::wstring> uninstallKeys;
    bool registryKept = false;
    RegistryEntries regEntries(c);
    for (const auto& item : regItems) {
        const std::wstring key = RegistryItemToKey(item.path);
        if (key.empty()) continue;
        registryKept = true;
        const std::wstring upper = Upper(key);
        if (upper.find(L"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\") != std::wstring::npos ||
            upper.find(L"\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\UNINSTALL\\") != std::wstring::npos)
            uninstallKeys.push_back(upper);
        if (item.offset < 0 || static_cast<uint64_t>(item.offset) >= regSize) return error(L"6");
        V4ValueReader sub(regData + item.offset, regSize - static_cast<size_t>(item.offset));
        if (!regEntries.Item(sub, item, key)) return error(L"6");
    }
    FileEntries fileEntries(c);
    for (const auto& item : fileItems) {
        if (item.offset < 0 || static_cast<uint64_t>(item.offset) >= fileSize) return error(L"8");
        V4ValueReader sub(fileData + item.offset, fileSize - static_cast<size_t>(item.offset));
        if (!fileEntries.Item(sub, item.path)) return error(L"8");
    }

    std::vector<std::wstring> files, registry;
    int64_t totalBytes = 0;
    for (const auto& [k, v] : c.files) {
        files.push_back(v.first);
        totalBytes += v.second;
    }
    for (const auto& [k, v] : c.registry) registry.push_back(v);
    files = SortedCaseless(std::move(files));
    registry = SortedCaseless(std::move(registry));
    uninstallKeys = SortedCaseless(std::move(uninstallKeys));
    std::wstring displayName = fileName;
    std::replace(displayName.begin(), displayName.end(), L'_', L'.');

    std::wstring text = L"[Info]\r\nProtocolversion = 103\r\nInstall took ms = 0\r\n";
    text += L"FileCount = " + std::to_wstring(files.size()) + L"\r\n";
    text += L"FileCount_RenameOnReboot = 0\r\n";
    text += L"TotalBytes = " + std::to_wstring(totalBytes) + L"\r\n";
    text += L"RegistryValues = " + std::to_wstring(registry.size()) + L"\r\n";
    text += L"ImportedFromPV4 = 1\r\n\r\n";
    auto section = [&](const wchar_t* name, const std::vector<std::wstring>& lines) {
        text += L"[" + std::wstring(name) + L"]\r\n";
        for (const auto& l : lines) text += l + L"\r\n";
        text += L"\r\n";
    };
    section(L"DisplayNames", {L"(PV4) " + displayName});
    section(L"UninstallFullKeys", uninstallKeys);
    section(L"Services", {});
    section(L"Registry", registry);
    section(L"Files_Added", files);
    section(L"ReplaceFilesOnReboot", {});

    CreateDirectoryW(logsFolder.c_str(), nullptr);
    const std::wstring protocol = IncludeTrailingBackslash(logsFolder) + base;
    if (!ReplaceFile(protocol, ToAnsi(text))) {
        if (cb.showError) cb.showError(L"Error #10<br>The protocol could not be written:<br>" + HtmlEscape(protocol));
        return false;
    }
    if (registryKept) {
        const std::wstring reg = protocol.substr(0, protocol.size() - 3) + L"reg";
        DebugLine(L"SAVE regundofile " + reg);
        std::wstring regText = L"Windows Registry Editor Version 5.00\r\n\r\n";
        for (const auto& l : c.undo) regText += l + L"\r\n";
        std::string out("\xFF\xFE", 2);
        for (wchar_t ch : regText) {
            out += static_cast<char>(ch & 0xFF);
            out += static_cast<char>((ch >> 8) & 0xFF);
        }
        if (!ReplaceFile(reg, out)) {
            if (cb.showError) cb.showError(L"Error #10<br>The protocol could not be written:<br>" + HtmlEscape(reg));
            return false;
        }
    }
    if (protocolPath) *protocolPath = protocol;
    return true;
}

}  // namespace pv
