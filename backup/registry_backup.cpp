/*
 * Writes registry backups as .reg-format text and keeps an information file beside each set.
 * Backup_CreateFile picks an unused set name and resets the module-wide key and value counters.
 * Backup_RegistryKey and Backup_RegistryValue export the current state of a key or value, or a
 * deletion line when it is absent. They put it at the front of the set file and raise the
 * counters. Backup_WriteInfo and Backup_Finish store those counters in the information file and
 * reset them, so the calls run as create, save, then write-info or finish. TBackupIni reads and
 * writes the information file, keeping the first of repeated keys.
 */
#include "backup/registry_backup.h"
#include "backup/backup_date_parse.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/filetime.h"
#include "foundation/ini_parse.h"
#include "foundation/handles.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"

namespace pv {

// The leading U+FEFF becomes the FF FE mark once the text is encoded as UTF-16LE without a mark of
// its own. The blank line after the version line is part of the header.
const wchar_t kRegFileHeader[] = L"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n";

namespace {

// Counts of keys and values saved since the last reset; Backup_CreateFile, Backup_WriteInfo and
// Backup_Finish reset them.
uint32_t g_savedKeys = 0;
uint32_t g_savedValues = 0;

void ResetCounters() { g_savedKeys = g_savedValues = 0; }

// Column at which "reg export" breaks a line of hex bytes.
constexpr size_t kHexWrapColumn = 77;

const wchar_t kHexDigits[] = L"0123456789abcdef";

// One byte as two lowercase hex digits: 0x0A gives "0a".
void AppendHexByte(std::wstring& out, uint8_t b) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 15]);
}

// Always eight digits, high nibble first: 0x1F gives "0000001f", as the dword form needs.
void AppendHex32(std::wstring& out, uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(v >> shift) & 15]);
}

void AppendHexTypeNumber(std::wstring& out, DWORD type) {
    wchar_t buf[16];
    // The type goes out in lowercase hex without padding, so REG_EXPAND_SZ (2) gives "hex(2):" and
    // REG_QWORD (11) gives "hex(b):".
    std::swprintf(buf, 16, L"%lx", static_cast<unsigned long>(type));
    out += buf;
}

// True when the string data is exactly text + one terminating zero (or empty), with no zero
// inside and no line break: the only strings the quoted form gives back byte for byte.
bool QuotedFormIsExact(const uint8_t* data, size_t size) {
    // Empty data still takes the quoted form and is written as an empty pair of quotes. A REG_SZ
    // rejected here goes out as hex(1).
    if (size == 0) return true;
    if (size % 2 != 0) return false;
    const size_t n = size / 2;
    auto at = [&](size_t i) {
        wchar_t c;
        // memcpy reads the unit without assuming the buffer is aligned for wchar_t.
        std::memcpy(&c, data + i * 2, 2);
        return c;
    };
    if (at(n - 1) != L'\0') return false;
    for (size_t i = 0; i + 1 < n; ++i) {
        const wchar_t c = at(i);
        if (c == L'\0' || c == L'\r' || c == L'\n') return false;
    }
    return true;
}

void AppendHexData(std::wstring& out, size_t lineLen, DWORD type, const uint8_t* data, size_t size) {
    const size_t before = out.size();
    if (type == REG_BINARY) {
        out += L"hex:";
    } else {
        out += L"hex(";
        AppendHexTypeNumber(out, type);
        out += L"):";
    }
    // lineLen now counts the name part and the "hex...:" prefix, so the first line wraps earlier
    // than later ones.
    lineLen += out.size() - before;
    // Reserves three characters per byte, plus five for each expected line break.
    out.reserve(out.size() + size * 3 + size / 24 * 5);
    for (size_t i = 0; i < size; ++i) {
        AppendHexByte(out, data[i]);
        // No comma or break follows the last byte, so the data never ends with a dangling
        // backslash.
        if (i + 1 == size) break;
        out.push_back(L',');
        lineLen += 3;
        // Each byte with its comma adds 3; at column 77 the line continues after a backslash, on a
        // new line indented by two. For "@=hex:" the line starts at 6 and wraps after 24 bytes (6
        // + 72 = 78). Continuation lines start at 2 and hold 25 bytes (2 + 75 = 77).
        if (lineLen >= kHexWrapColumn) {
            out += L"\\\r\n  ";
            lineLen = 2;
        }
    }
}

void AppendValueLine(std::wstring& out, const wchar_t* name, size_t nameLen, DWORD type, const uint8_t* data,
                     size_t size) {
    const size_t start = out.size();
    // An empty name is the key's default value, written as "@".
    if (nameLen == 0) {
        out += L"@=";
    } else {
        out.push_back(L'"');
        for (size_t i = 0; i < nameLen; ++i) {
            const wchar_t c = name[i];
            // Backslashes and double quotes in the name are escaped with a backslash, as in the
            // quoted data below.
            if (c == L'\\' || c == L'"') out.push_back(L'\\');
            out.push_back(c);
        }
        out += L"\"=";
    }
    // The prefix length is passed to AppendHexData, so its wrapping counts the whole line.
    const size_t lineLen = out.size() - start;
    if (type == REG_SZ && QuotedFormIsExact(data, size)) {
        out.push_back(L'"');
        // The terminating zero is not written: size 10 holds 5 units, and 4 characters go between
        // the quotes.
        const size_t n = size >= 2 ? size / 2 - 1 : 0;
        for (size_t i = 0; i < n; ++i) {
            wchar_t c;
            std::memcpy(&c, data + i * 2, 2);
            if (c == L'\\' || c == L'"') out.push_back(L'\\');
            out.push_back(c);
        }
        out.push_back(L'"');
        return;
    }
    // Only a 4-byte REG_DWORD takes the dword form; any other size falls through to hex(4).
    if (type == REG_DWORD && size == 4) {
        uint32_t v;
        std::memcpy(&v, data, 4);
        out += L"dword:";
        AppendHex32(out, v);
        return;
    }
    AppendHexData(out, lineLen, type, data, size);
}

// Backslashes at both ends are stripped. An unknown root gives an empty path, which each caller in
// this file treats as failure.
std::wstring KeyPathText(HKEY root, std::wstring key) {
    while (!key.empty() && key.front() == L'\\') key.erase(key.begin());
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    const std::wstring rootName = RootKeyName(root);
    if (rootName.empty()) return {};
    // An empty key gives the root's name alone.
    return key.empty() ? rootName : rootName + L"\\" + key;
}

std::wstring CleanKey(std::wstring key) {
    while (!key.empty() && key.front() == L'\\') key.erase(key.begin());
    while (!key.empty() && key.back() == L'\\') key.pop_back();
    return key;
}

// Appends "\r\n[path]\r\n" and the value lines of one open key, then its subkeys. A value or
// subkey that cannot be read fails the export: it would be lost from the backup.
bool ExportOpenKey(HKEY h, const std::wstring& path, std::wstring& out) {
    // Each key block starts with CR LF, so consecutive blocks are parted by a blank line;
    // RegExportKeyText cuts the first block's leading CR LF.
    out += L"\r\n[";
    out += path;
    out += L"]\r\n";
    if (!RegForEachValue(h, true, RegEnumOnError::Fail,
                         [&](const wchar_t* name, DWORD length, DWORD type, const uint8_t* data, DWORD size) {
                             AppendValueLine(out, name, length, type, data, size);
                             out += L"\r\n";
                             return true;
                         }))
        return false;
    bool ok = true;
    const bool walked = RegForEachSubKey(h, RegEnumOnError::Fail, [&](const std::wstring& subName) {
        UniqueHKey child;
        // Subkeys are walked depth first, each path built from its parent's. Failing to open one
        // stops the walk and fails the whole export.
        ok = ::RegOpenKeyExW(h, subName.c_str(), 0, ReadAccess(), child.put()) == ERROR_SUCCESS &&
             ExportOpenKey(child.get(), path + L"\\" + subName, out);
        return ok;
    });
    // Both the walk itself and the last visited subkey must have succeeded.
    return walked && ok;
}

// UTF-16LE without a mark.
std::string ToBytes(const std::wstring& text) { return text::EncodeUtf16(ToU16(text), TextEncoding::Utf16Le, false); }

// Writes bytes atomically, with a few attempts for files held open by scanners a moment.
bool ReplaceFileContent(const std::wstring& path, const std::string& bytes) {
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    // A directory at the path fails the write.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    // Read-only, hidden or system attributes are replaced by normal ones, so the write can replace
    // the file.
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Up to four attempts with 50 ms pauses between them, so at most 150 ms of waiting.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) ::Sleep(50);
        if (WriteFileAtomic(path, bytes)) return true;
    }
    return false;
}

// Reads an existing file; false when it exists but cannot be read. exists tells which.
bool ReadExisting(const std::wstring& path, std::string& bytes, bool& exists) {
    bytes.clear();
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    exists = attrs != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        // A file or path that is not there counts as empty and readable; any other error when
        // asking for its attributes fails.
        const DWORD err = ::GetLastError();
        return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
    }
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return false;
    return ReadFileBytes(path, bytes, 4, 25);
}

bool IsPlainModuleCode(const std::wstring& modul) {
    // Only 1 to 32 ASCII letters, digits and hyphens are taken, since the code becomes part of the
    // set's file name.
    if (modul.empty() || modul.size() > 32) return false;
    for (wchar_t c : modul)
        if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-'))
            return false;
    return true;
}

bool CreateFolderTree(const std::wstring& dir) {
    const std::wstring d = ExcludeTrailingBackslash(dir);
    if (d.empty()) return false;
    if (DirectoryExists(d)) return true;
    const std::wstring parent = ExtractFolder(d);
    // Missing parents are created first, recursively, stopping at a drive such as "C:".
    if (!parent.empty() && parent != d && !(parent.size() == 2 && parent[1] == L':') && !DirectoryExists(parent))
        if (!CreateFolderTree(parent)) return false;
    ::CreateDirectoryW(d.c_str(), nullptr);
    return DirectoryExists(d);
}

std::wstring Pad(int v, int width) {
    std::wstring s = std::to_wstring(v);
    while (static_cast<int>(s.size()) < width) s.insert(s.begin(), L'0');
    return s;
}

std::wstring StampOf(const SYSTEMTIME& t) {
    // Seven zero-padded fields joined by underscores: a 4-digit year; month, day, hour, minute and
    // second with 2 digits each; 3-digit milliseconds.
    return Pad(t.wYear, 4) + L"_" + Pad(t.wMonth, 2) + L"_" + Pad(t.wDay, 2) + L"_" + Pad(t.wHour, 2) + L"_" +
           Pad(t.wMinute, 2) + L"_" + Pad(t.wSecond, 2) + L"_" + Pad(t.wMilliseconds, 3);
}

std::wstring CleanIniValue(const std::wstring& v) {
    std::wstring s = v;
    for (auto& c : s)
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) c = L' ';
    return s;
}

}  // namespace

std::wstring BackupsFolder() { return ProgramFolder + L"\\Backups"; }

uint32_t Backup_SavedKeys() { return g_savedKeys; }
uint32_t Backup_SavedValues() { return g_savedValues; }

// ---- text ------------------------------------------------------------------------------

std::wstring RegEscape(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + 8);
    for (wchar_t c : text) {
        // Same escaping as for value names and quoted data: "a\b" becomes "a\\b".
        if (c == L'\\' || c == L'"') out.push_back(L'\\');
        out.push_back(c);
    }
    return out;
}

std::wstring RegValueLine(const std::wstring& name, DWORD type, const uint8_t* data, size_t size) {
    std::wstring out;
    AppendValueLine(out, name.c_str(), name.size(), type, data, size);
    return out;
}

bool RegExportKeyText(HKEY root, const std::wstring& key, std::wstring& text, bool* notFound) {
    text.clear();
    if (notFound) *notFound = false;
    const std::wstring clean = CleanKey(key);
    const std::wstring path = KeyPathText(root, clean);
    // An unknown root, or an empty key that would name the root itself, is refused.
    if (path.empty() || clean.empty()) return false;
    UniqueHKey h;
    const LONG rc = ::RegOpenKeyExW(root, clean.c_str(), 0, ReadAccess(), h.put());
    if (rc != ERROR_SUCCESS) {
        h.reset();
        // notFound is set only for a missing key, so the caller can tell "nothing to save" from
        // "cannot read".
        if (notFound) *notFound = rc == ERROR_FILE_NOT_FOUND;
        return false;
    }
    std::wstring out;
    if (!ExportOpenKey(h.get(), path, out)) return false;
    // The trailing CR LF leaves a blank line after the last value, as between blocks.
    out += L"\r\n";
    text = out.substr(2);  // "reg export" puts the first CR LF after its header line
    return true;
}

// ---- the set file ----------------------------------------------------------------------

bool Backup_PrependText(const std::wstring& text, const std::wstring& regFile) {
    if (regFile.empty()) {
        DebugLine(L"*** ERROR Backup: no backup file given; nothing was saved");
        return false;
    }
    std::string old;
    bool exists = false;
    if (!ReadExisting(regFile, old, exists)) {
        DebugLine(L"*** ERROR Backup: cannot read " + regFile);
        return false;
    }
    // The header is encoded the same way as the text, so it can be compared byte for byte with the
    // start of the file.
    const std::string header = ToBytes(std::wstring(kRegFileHeader, kRegFileHeaderLength));
    // A header without its blank line (38 units) is also taken as the header.
    const std::string shortHeader = header.substr(0, (kRegFileHeaderLength - 2) * 2);
    std::string rest;
    // Whichever header form the file starts with is removed and the full header written again, so
    // the file keeps exactly one header. A file without one keeps all its bytes after the new
    // text.
    if (old.compare(0, header.size(), header) == 0) rest = old.substr(header.size());
    else if (old.compare(0, shortHeader.size(), shortHeader) == 0 && old.size() == shortHeader.size()) rest.clear();
    else if (old.compare(0, shortHeader.size(), shortHeader) == 0) rest = old.substr(shortHeader.size());
    else rest = old;
    std::string bytes;
    bytes.reserve(header.size() + text.size() * 2 + rest.size());
    // New text goes right after the header, before anything saved earlier. When reg import applies
    // the file from top to bottom, an older save of the same key or value, lying further down, is
    // applied last.
    bytes += header;
    bytes += ToBytes(text);
    bytes += rest;
    if (!ReplaceFileContent(regFile, bytes)) {
        DebugLine(L"*** ERROR Backup: cannot write " + regFile);
        return false;
    }
    return true;
}

bool Backup_RegistryKey(HKEY root, const std::wstring& key, const std::wstring& regFile) {
    const std::wstring clean = CleanKey(key);
    const std::wstring path = KeyPathText(root, clean);
    if (path.empty() || clean.empty() || regFile.empty()) return false;
    std::wstring text;
    bool notFound = false;
    if (!RegExportKeyText(root, clean, text, &notFound)) {
        // A key that exists but cannot be read fully fails the save, rather than storing part of
        // it.
        if (!notFound) {
            DebugLine(L"*** ERROR Backup: key cannot be read completely: " + path);
            return false;
        }
        // A missing key is saved as "[-path]", so a restore deletes whatever key exists there by
        // then.
        text = L"[-" + path + L"]\r\n\r\n";
    }
    if (!Backup_PrependText(text, regFile)) return false;
    // Counted only after the text is in the file.
    ++g_savedKeys;
    return true;
}

bool Backup_RegistryValue(HKEY root, const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& regFile) {
    const std::wstring clean = CleanKey(key);
    const std::wstring path = KeyPathText(root, clean);
    // Unlike Backup_RegistryKey, an empty key is allowed here and names a value directly under the
    // root.
    if (path.empty() || regFile.empty()) return false;
    std::wstring block = L"[" + path + L"]\r\n";
    UniqueHKey h;
    LONG rc = ::RegOpenKeyExW(root, clean.c_str(), 0, ReadAccess(), h.put());
    bool missing = false;
    // A missing key means the value is missing too, and it is saved as a deletion line.
    if (rc == ERROR_FILE_NOT_FOUND) {
        h.reset();
        missing = true;
    } else if (rc != ERROR_SUCCESS) {
        h.reset();
        return false;
    }
    if (!missing) {
        std::vector<uint8_t> data(1024);
        DWORD type = 0, size = static_cast<DWORD>(data.size());
        rc = ::RegQueryValueExW(h.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
        // A value larger than the buffer is queried again after the buffer grows to the reported
        // size, or doubles when no larger size is reported. This is retried at most four times; a
        // value still too large fails.
        for (int attempt = 0; attempt < 4 && rc == ERROR_MORE_DATA; ++attempt) {
            data.resize(size > data.size() ? size : data.size() * 2);
            size = static_cast<DWORD>(data.size());
            rc = ::RegQueryValueExW(h.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
        }
        if (rc == ERROR_FILE_NOT_FOUND) missing = true;
        else if (rc != ERROR_SUCCESS) return false;
        else AppendValueLine(block, valueName.c_str(), valueName.size(), type, data.data(), size);
    }
    // A missing value becomes "name"=- (or "@=-" for the default value), so a restore removes it.
    if (missing) block += valueName.empty() ? L"@=-" : L"\"" + RegEscape(valueName) + L"\"=-";
    // The block ends with a blank line, which parts it from the content it is put in front of.
    block += L"\r\n\r\n";
    if (!Backup_PrependText(block, regFile)) return false;
    ++g_savedValues;
    return true;
}

// ---- the set and its information file --------------------------------------------------

std::wstring BackupInfoFileOf(const std::wstring& regFile) {
    // "x.reg" becomes "x.ini"; a ".reg" elsewhere is replaced where FindI finds it, so "x.reg.bak"
    // gives "x.ini.bak"; a name without ".reg" gets ".ini" appended.
    if (EndsWithI(regFile, L".reg")) return regFile.substr(0, regFile.size() - 4) + L".ini";
    const size_t p = FindI(regFile, L".reg");
    if (p == std::wstring::npos) return regFile + L".ini";
    return regFile.substr(0, p) + L".ini" + regFile.substr(p + 4);
}

std::wstring BackupRegFileOf(const std::wstring& infoFile) {
    // The reverse of BackupInfoFileOf for the usual name: "x.ini" gives "x.reg", and anything else
    // gets ".reg" appended.
    if (EndsWithI(infoFile, L".ini")) return infoFile.substr(0, infoFile.size() - 4) + L".reg";
    return infoFile + L".reg";
}

std::wstring Backup_CreateFile(const std::wstring& dir, const std::wstring& modul) {
    // Counters are reset even when no set can be created, so counts from an earlier set do not
    // carry over.
    ResetCounters();
    // The module code goes into the file name, so anything but a plain code gives no set.
    if (!IsPlainModuleCode(modul)) return {};
    const std::wstring folder = ExcludeTrailingBackslash(dir);
    if (!CreateFolderTree(folder)) {
        DebugLine(L"*** ERROR Backup: folder cannot be created: " + folder);
        return {};
    }
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    FILETIME ft;
    // The local time is converted to a FILETIME so it can be advanced by whole milliseconds.
    if (!::SystemTimeToFileTime(&st, &ft)) return {};
    // Two sets in the same millisecond get the next free millisecond.
    for (int i = 0; i < 1000; ++i) {
        const std::wstring base = folder + L"\\" + modul + L"_" + StampOf(st);
        // A name is free only when neither its .reg nor its .ini file exists; the set is named by
        // its .reg path.
        if (::GetFileAttributesW((base + L".reg").c_str()) == INVALID_FILE_ATTRIBUTES &&
            ::GetFileAttributesW((base + L".ini").c_str()) == INVALID_FILE_ATTRIBUTES)
            return base + L".reg";
        ULARGE_INTEGER u{};
        u.LowPart = ft.dwLowDateTime;
        u.HighPart = ft.dwHighDateTime;
        // FILETIME counts 100 ns units, so 10000 is one millisecond; the conversion back carries
        // it into seconds and beyond.
        u.QuadPart += 10000;  // 1 ms
        ft.dwLowDateTime = u.LowPart;
        ft.dwHighDateTime = u.HighPart;
        if (!::FileTimeToSystemTime(&ft, &st)) return {};
    }
    // After 1000 taken names, a whole second's worth, no set is created.
    return {};
}

const wchar_t kBackupCreateFailedText[] =
    L"Error creating backup-file! Operation aborted.\r\nPossible causes:\r\n- Disk full\r\n-Insufficient rights\r\n"
    L"- Operation blocked by another Software (Security-Software)";

bool Backup_StartOrContinue(std::wstring& set, const std::wstring& dir, const std::wstring& modul,
                            const std::wstring& action) {
    // A non-empty set is an open set and is reused unchanged.
    if (!set.empty()) return true;
    const std::wstring file = Backup_CreateFile(dir, modul);
    // The information file is written with the current date and an empty display. set stays empty
    // on any failure, so the next call tries again.
    if (file.empty() || !Backup_WriteInfo(file, modul, action, true, L"")) return false;
    set = file;
    return true;
}

bool Backup_WriteInfo(const std::wstring& regFile, const std::wstring& modul, const std::wstring& action,
                      bool setDateTime, const std::wstring& display) {
    if (regFile.empty()) return false;
    const std::wstring ini = BackupInfoFileOf(regFile);
    // Whether the information file is new is decided before Load, since loading a missing file
    // succeeds with no sections.
    const bool isNew = ::GetFileAttributesW(ini.c_str()) == INVALID_FILE_ATTRIBUTES;
    TBackupIni f;
    if (!f.Load(ini)) return false;
    if (setDateTime) f.Set(L"Backup", L"DateTime", FormatBackupDateTime(NowLocal()));
    f.Set(L"Backup", L"Modul", modul);
    // An empty action leaves any stored one; Display is always overwritten, even with an empty
    // text.
    if (!action.empty()) f.Set(L"Backup", L"Action", action);
    f.Set(L"Backup", L"Display", display);
    f.Set(L"Backup", L"User", BackupUserName());
    // The counters replace the stored ones here, unlike Backup_Finish, which adds to them.
    f.SetInt(L"Backup", L"SavedKeys", g_savedKeys);
    f.SetInt(L"Backup", L"SavedValues", g_savedValues);
    if (!f.Save(ini)) {
        DebugLine(L"*** ERROR Backup: cannot write " + ini);
        return false;
    }
    AddBackupStatistic(L"Backups_SavedKeys", g_savedKeys);
    AddBackupStatistic(L"Backups_SavedValues", g_savedValues);
    if (isNew) AddBackupStatistic(L"Backups_Created", 1);
    // Resetting only after a successful save keeps the same saves from being stored or counted
    // twice.
    ResetCounters();
    return true;
}

bool Backup_Finish(const std::wstring& regFile) {
    if (regFile.empty()) {
        ResetCounters();
        return false;
    }
    const std::wstring ini = BackupInfoFileOf(regFile);
    bool ok = true;
    if (FileExists(ini)) {
        TBackupIni f;
        if (f.Load(ini)) {
            // Stored counts below 0 are taken as 0 before this run's counters are added.
            f.SetInt(L"Backup", L"SavedKeys", std::max<int64_t>(0, f.GetInt(L"Backup", L"SavedKeys")) + g_savedKeys);
            f.SetInt(L"Backup", L"SavedValues",
                     std::max<int64_t>(0, f.GetInt(L"Backup", L"SavedValues")) + g_savedValues);
            ok = f.Save(ini);
            if (ok) {
                AddBackupStatistic(L"Backups_SavedKeys", g_savedKeys);
                AddBackupStatistic(L"Backups_SavedValues", g_savedValues);
            }
            // A set left with no registry file and no extra files loses its information file too,
            // so no empty set is listed.
            if (!FileExists(regFile) && f.GetInt(L"Files", L"FileCount") < 1) ::DeleteFileW(ini.c_str());
        } else {
            ok = false;
        }
    }
    // Counters are reset whatever happened, so they start at 0 for the next set.
    ResetCounters();
    return ok;
}

// ---- TBackupIni ------------------------------------------------------------------------

TBackupIni::Section* TBackupIni::Find(const std::wstring& name) {
    // Section names compare case-insensitively, and the first match is returned.
    for (auto& s : sections_)
        if (EqualsI(s.name, name)) return &s;
    return nullptr;
}
const TBackupIni::Section* TBackupIni::Find(const std::wstring& name) const {
    for (const auto& s : sections_)
        if (EqualsI(s.name, name)) return &s;
    return nullptr;
}

bool TBackupIni::Load(const std::wstring& path) {
    sections_.clear();
    std::string bytes;
    bool exists = false;
    // A missing file loads as empty and succeeds; only one that exists and cannot be read fails.
    if (!ReadExisting(path, bytes, exists)) return false;
    const std::u16string text = ini::DecodeIniBytes(
        bytes, [](std::string_view b) { return ToU16(FromAnsi(b)); },
        [](std::string_view b) { return ToU16(FromUtf8(b)); });
    // A repeated section header is merged into the first section of that name.
    for (const auto& raw : ini::ParseIniText(text)) {
        const std::wstring name = FromU16(raw.name);
        Section* current = Find(name);
        if (!current) {
            sections_.push_back({name, {}});
            current = &sections_.back();
        }
        for (const auto& entry : raw.entries) {
            const std::wstring key = FromU16(entry.key);
            bool repeated = false;
            for (const auto& e : current->entries)
                if (EqualsI(e.first, key)) {  // the first one counts, as the system's reader does
                    repeated = true;
                    break;
                }
            if (!repeated) current->entries.emplace_back(key, FromU16(entry.value));
        }
    }
    return true;
}

bool TBackupIni::Save(const std::wstring& path) const {
    std::wstring text;
    for (const auto& s : sections_) {
        // Every section is followed by a blank line.
        text += L"[" + s.name + L"]\r\n";
        for (const auto& [k, v] : s.entries) text += k + L"=" + v + L"\r\n";
        text += L"\r\n";
    }
    // The FF FE mark lets DecodeIniBytes read the file back as UTF-16LE.
    std::string bytes = "\xFF\xFE";
    bytes += ToBytes(text);
    return ReplaceFileContent(path, bytes);
}

std::wstring TBackupIni::Get(const std::wstring& section, const std::wstring& key, const std::wstring& def) const {
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (EqualsI(e.first, key)) return e.second;
    return def;
}

int64_t TBackupIni::GetInt(const std::wstring& section, const std::wstring& key, int64_t def) const {
    if (!Has(section, key)) return def;
    // An absent key and a value that ParseInt64 rejects both give def.
    return ParseInt64(Get(section, key)).value_or(def);
}

bool TBackupIni::Has(const std::wstring& section, const std::wstring& key) const {
    if (const Section* s = Find(section))
        for (const auto& e : s->entries)
            if (EqualsI(e.first, key)) return true;
    return false;
}

void TBackupIni::Set(const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    const std::wstring cleanKey = Trim(CleanIniValue(key));
    // A key containing "=" is refused, since the reader splits each line at its first "=" and
    // would see a different key.
    if (cleanKey.empty() || cleanKey.find(L'=') != std::wstring::npos) return;
    Section* s = Find(section);
    if (!s) {
        // The section name is cleaned only when the section is created; an existing one is matched
        // case-insensitively as given.
        sections_.push_back({Trim(CleanIniValue(section)), {}});
        s = &sections_.back();
    }
    const std::wstring clean = Trim(CleanIniValue(value));
    for (auto& e : s->entries)
        if (EqualsI(e.first, cleanKey)) {
            // An existing key keeps its original spelling and place; only its value changes.
            e.second = clean;
            return;
        }
    s->entries.emplace_back(cleanKey, clean);
}

std::vector<std::pair<std::wstring, std::wstring>> TBackupIni::Entries(const std::wstring& section) const {
    // Returns the entries by value, in stored order.
    if (const Section* s = Find(section)) return s->entries;
    return {};
}

// ---- users, dates, statistics ----------------------------------------------------------

std::wstring BackupUserNameFrom(const std::wstring& login) {
    // Logins of two characters or fewer, or whose first character is not a letter A to Z after
    // upper-casing, become "Default". "jo" and "_svc" become "Default", while "anna" stays "anna".
    if (login.size() <= 2) return L"Default";
    const wchar_t first = Upper(login.substr(0, 1))[0];
    if (first < L'A' || first > L'Z') return L"Default";
    return login;
}

std::wstring BackupUserName() { return BackupUserNameFrom(GetUserLoginName()); }

double NowLocal() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    // Milliseconds are kept, so two dates a few milliseconds apart still differ.
    return OleFromParts(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

std::wstring FormatBackupDateTime(double oleDate) { return FromU16(backupdate::Format(oleDate)); }

std::optional<double> ParseBackupDateTime(const std::wstring& text) { return backupdate::ParseDateTime(ToU16(text)); }

std::optional<double> ParseBackupNameStamp(const std::wstring& fileName) {
    return backupdate::ParseNameStamp(ToU16(fileName));
}

void AddBackupStatistic(const std::wstring& name, int64_t count) {
    // A zero count writes nothing.
    if (count == 0) return;
    const int64_t now = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, name);
    // The stored total in HKEY_LOCAL_MACHINE is read, increased and written back; a failed write
    // is only logged.
    if (!RegWriteInt64(HKEY_LOCAL_MACHINE, StatsKey, name, now + count))
        DebugLine(L"Statistics counter " + name + L" could not be written");
}

}  // namespace pv
