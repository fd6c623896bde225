/*
 * Scans the registry for entries that point at missing files, folders, type libraries or class
 * keys, or that are left empty, and deletes the checked ones after backing each one up. Checks()
 * is a fixed table of steps, grouped by category. Search walks that table. Each check opens a
 * location read-only, turns the data it finds into a path, tests the path and calls AddResult,
 * which appends a checked node to FTree that records the key or value to delete. Caches for file
 * existence, writability, HKEY_CLASSES_ROOT classes, CLSIDs and type libraries last for one search
 * and are dropped by ClearCaches at its start and after deleting. An index of group, root, key and
 * value lets the 32-bit passes skip entries that the native pass already reported. The same engine
 * also filters results through exceptions, saves and loads the exceptions file, builds the
 * two-line description of each row, and serves the deep scan in RC_FindReferencesToFolder.
 */
#include "cleaners/registry_optimizer.h"

#include <shlobj.h>

#include <chrono>
#include <cstring>

#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/handles.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "backup/registry_backup.h"

namespace pv {

// ---- categories ------------------------------------------------------------------------

namespace {
// Row i-1 holds category i. RC_Category returns a row by its 1-based index, and FromSettings walks
// the rows in order, asking for each row's setting name.
const TRCCategoryInfo kCategories[kRCCategoryCount] = {
    {1, L"CheckBox_RC_FileFormate_HX8", L"Dateiformate", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_1, 181},
    {2, L"CheckBox_RC_COMOLEActiveX_HX8", L"COM, OLE, ActiveX", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_2, 184},
    {3, L"CheckBox_RC_Shared_HX8", L"\"shared files\"", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_3, 182},
    {4, L"CheckBox_RC_Fonts_HX8", L"Schriftarten", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_4, 179},
    {5, L"CheckBox_RC_Media_HX8", L"Systemklänge", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_5, 186},
    {6, L"CheckBox_RC_Help_HX8", L"Hilfe-Dateien", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_6, 178},
    {7, L"CheckBox_RC_AppPaths_HX8", L"Anwendungs-Pfade", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_7, 180},
    {8, L"CheckBox_RC_Startmenu_HX8", L"Startmenü", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_8, 150},
    {9, L"CheckBox_RC_Installer_HX8", L"Software", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_9, 127},
    {10, L"CheckBox_RC_WindowsHistory_HX8", L"Verlaufslisten", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_10, 51},
    {11, L"CheckBox_RC_WindowsFirewall_HX10", L"Windows-Firewall", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_11, 165},
    {12, L"CheckBox_RC_Other_HX10", L"Sonstige", MessageId::MESSAGEHTML_RC_ZUSAMMENFASSUNG_TEXT_ID_12, 86},
};

// The native and 32-bit-view CurrentVersion paths. Checks with a wow flag take one from each pair.
const std::wstring kWinCV = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const std::wstring kWinCV32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
// The uninstall paths. The 32-bit passes also build the native twin of a key from kUninstall, to
// find a result that the native pass already made.
const std::wstring kUninstall = kWinCV + L"\\Uninstall";
const std::wstring kUninstall32 = kWinCV32 + L"\\Uninstall";
}  // namespace

// Index 1 gives the first row and kRCCategoryCount gives the last. Zero, negative or larger
// indexes give nullptr.
const TRCCategoryInfo* RC_Category(int index) {
    if (index < 1 || index > kRCCategoryCount) return nullptr;
    return &kCategories[index - 1];
}

// Sets every index from 1 to kRCCategoryCount, so every step of Checks() is chosen.
TRCCategories TRCCategories::All() {
    TRCCategories c;
    for (int i = 1; i <= kRCCategoryCount; ++i) c.Set(i);
    return c;
}

// With no callback the set stays empty and no category runs. Otherwise each row's flag is whatever
// the callback returns for its setting name, so unknown settings count as whatever the callback
// says.
TRCCategories TRCCategories::FromSettings(const std::function<bool(const std::wstring&)>& checked) {
    TRCCategories c;
    if (!checked) return c;
    for (const auto& info : kCategories) c.Set(info.Index, checked(info.SettingName));
    return c;
}

// ---- registry reading through open handles -------------------------------------------

namespace {

// An empty handle comes back both for a null base and for a failed open. A failed open can
// therefore be passed on as the base of the next OpenRead, and the chain just ends empty.
UniqueHKey OpenRead(HKEY base, const std::wstring& sub) {
    UniqueHKey h;
    if (!base || ::RegOpenKeyExW(base, sub.c_str(), 0, ReadAccess(), h.put()) != ERROR_SUCCESS) h.reset();
    return h;
}

// The numbers of subkeys and values of one key. The value count includes a default value that has
// been set.
struct KeyCounts {
    DWORD subkeys = 0, values = 0;
};
// Zeroes the counts before asking. A null handle or a failed query returns false, and callers
// treat false as a key to skip.
bool Counts(HKEY h, KeyCounts& c) {
    c = {};
    return h && ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &c.subkeys, nullptr, nullptr, &c.values, nullptr,
                                   nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Odd byte counts lose their last byte: 7 bytes give 3 characters. The text ends at the first zero
// character, so a REG_MULTI_SZ yields only its first string.
std::wstring TextUpToZero(const uint8_t* p, size_t bytes) {
    const size_t chars = bytes / sizeof(wchar_t);
    std::wstring s(chars, L'\0');
    if (chars) std::memcpy(s.data(), p, chars * sizeof(wchar_t));
    const size_t z = s.find(L'\0');
    if (z != std::wstring::npos) s.resize(z);
    return s;
}

// The data as the registry layer reads it as text.
std::wstring DataText(DWORD type, const uint8_t* data, size_t size) {
    // Empty data reads as empty text, whatever its type.
    if (size == 0) return {};
    // Numbers are copied out with memcpy rather than read in place, because the byte buffer need
    // not be aligned. Little-endian bytes 2A 00 00 00 read as "42".
    if (type == REG_DWORD && size >= 4) {
        uint32_t v;
        std::memcpy(&v, data, 4);
        return std::to_wstring(v);
    }
    if (type == REG_QWORD && size >= 8) {
        uint64_t v;
        std::memcpy(&v, data, 8);
        return std::to_wstring(v);
    }
    // A DWORD or QWORD whose data is too short reads as empty, so nothing is read past the buffer.
    if (type == REG_DWORD || type == REG_QWORD) return {};
    // Every other type, binary included, is read as UTF-16 text up to its first zero.
    return TextUpToZero(data, size);
}

// A copy of one value, taken while the key was walked. Text() renders it the way DataText does.
struct ValueItem {
    std::wstring name;
    DWORD type = REG_NONE;
    std::vector<uint8_t> data;
    std::wstring Text() const { return DataText(type, data.data(), data.size()); }
};

// All values of an open key with their data. The walk ends at the first value that cannot be read.
std::vector<ValueItem> ListValues(HKEY h, bool withData = true) {
    // When withData is false the callback gets no data pointer, so data stays empty and Text()
    // gives empty text. Only the names are of use then.
    std::vector<ValueItem> out;
    RegForEachValue(h, withData, RegEnumOnError::Stop,
                    [&](const wchar_t* name, DWORD length, DWORD type, const uint8_t* data, DWORD size) {
                        ValueItem v;
                        v.name.assign(name, length);
                        v.type = type;
                        // Without data, a value keeps an empty vector.
                        if (data) v.data.assign(data, data + size);
                        out.push_back(std::move(v));
                        // Returning true asks the walk to go on with the next value.
                        return true;
                    });
    return out;
}

// The subkey names of an open key in enumeration order. The walk ends at the first name that
// cannot be read.
std::vector<std::wstring> ListSubKeys(HKEY h) {
    std::vector<std::wstring> out;
    RegForEachSubKey(h, RegEnumOnError::Stop, [&](const std::wstring& name) {
        out.push_back(name);
        return true;
    });
    return out;
}

// A null handle gives empty text, so the result of a failed OpenRead can be passed in directly.
std::wstring DefaultText(HKEY h) { return h ? RegReadStringFromKey(h, L"") : std::wstring(); }

// A path that contains one of these as its own folder name (between two backslashes) or text
// is never offered.
bool HasFolderNamed(const std::wstring& upper, const std::wstring& name) {
    // Expects upper-case text. "C:\VBE\X.DLL" matches the name VBE, but "C:\VBEX\X.DLL" does not,
    // and neither does a path that ends in "\VBE" with no backslash after it.
    return upper.find(L"\\" + name + L"\\") != std::wstring::npos;
}

// Cuts the text after the first ".EXE"; empty when there is none.
std::wstring CutAfterExe(const std::wstring& text) {
    // "C:\A\B.EXE /S" gives "C:\A\B.EXE". The cut keeps the four characters of ".EXE" found at p.
    const size_t p = FindI(text, L".EXE");
    return p == std::wstring::npos ? std::wstring() : text.substr(0, p + 4);
}

// An icon reference "file,index": the index dropped when the file part names a module or icon;
// nullopt when a path's file part names none of them.
std::optional<std::wstring> IconFile(const std::wstring& icon) {
    // A reference with no backslash is returned whole, index included.
    const size_t slash = icon.rfind(L'\\');
    if (slash == std::wstring::npos) return icon;
    // Only the part after the last backslash is tested for a module or icon extension.
    const std::wstring file = Upper(icon.substr(slash + 1));
    bool known = false;
    for (const wchar_t* ext : {L".DLL", L".OCX", L".ICO", L".EXE"})
        if (file.find(ext) != std::wstring::npos) known = true;
    // A path whose file part names none of the four types is dropped. "C:\W\FOO.TXT" gives
    // nullopt.
    if (!known) return std::nullopt;
    // When an extension is followed by a comma, the text up to the last comma is returned.
    // "C:\W\SHELL32.DLL,-4" gives "C:\W\SHELL32.DLL".
    for (const wchar_t* ext : {L".DLL,", L".OCX,", L".ICO,", L".EXE,"}) {
        if (file.find(ext) != std::wstring::npos) {
            const size_t comma = icon.rfind(L',');
            return icon.substr(0, comma);
        }
    }
    // A path that names a known type with no comma after it, such as "C:\W\APP.ICO", is returned
    // as it is.
    return icon;
}

// Per-user key: root and path in the console user's hive.
std::pair<HKEY, std::wstring> UserKey(const std::wstring& key) {
    // MapCurrentUserRoot may change both the root and the path, so callers use the pair returned
    // here, not HKEY_CURRENT_USER with the plain key.
    HKEY root = HKEY_CURRENT_USER;
    std::wstring k = key;
    MapCurrentUserRoot(root, k);
    return {root, k};
}

// GetEnvironmentVariableW returns 0 for an unset variable and the needed size when 1024 characters
// are too few. Both cases give empty text. A value that fits is trimmed.
std::wstring EnvVar(const wchar_t* name) {
    wchar_t buf[1024];
    const DWORD n = ::GetEnvironmentVariableW(name, buf, 1024);
    return n > 0 && n < 1024 ? Trim(std::wstring(buf, n)) : std::wstring();
}

// Critical-error prompts ("insert a disk") are suppressed while a check looks at files.
class ErrorModeScope {
public:
    // Saves the previous error mode on entry and puts it back on exit, so nested scopes unwind in
    // reverse order.
    ErrorModeScope() : saved_(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~ErrorModeScope() { ::SetErrorMode(saved_); }

private:
    UINT saved_;
};

}  // namespace

// ---- path helpers ------------------------------------------------------------------------

bool IsLocalAbsolute(const std::wstring& path) { return path.size() >= 3 && path[1] == L':' && path[2] == L'\\'; }

// Only the ASCII letters turn by 13 places and everything else stays. Turning twice gives the text
// back, and "P:\" becomes "C:\".
std::wstring Rot13(const std::wstring& text) {
    std::wstring out = text;
    for (auto& c : out) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(L'a' + (c - L'a' + 13) % 26);
        else if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(L'A' + (c - L'A' + 13) % 26);
    }
    return out;
}

namespace {
// Where a bare program name is looked for: the system folder, the Windows folder, then each
// folder of PATH. (This program is 64-bit: there is no file-system redirection to switch.)
const std::vector<std::wstring>& SearchFolders() {
    // Built on first use and rebuilt only when SystemFolder changes. A PATH change made after the
    // build is not seen until then.
    static std::vector<std::wstring> folders;
    static std::wstring builtFor;
    static bool built = false;
    // builtFor stores the SystemFolder that the list was made for.
    if (!built || builtFor != SystemFolder) {
        built = true;
        builtFor = SystemFolder;
        folders.clear();
        // The system and Windows folders come first, then PATH in its own order, so a bare name is
        // found in the system folder before any PATH folder.
        if (!SystemFolder.empty()) folders.push_back(SystemFolder);
        if (!WindowsFolder.empty()) folders.push_back(WindowsFolder);
        std::wstring path;
        // The first call with no buffer returns the size needed, terminator included. The second
        // call returns the length without the terminator.
        const DWORD n = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        if (n > 0) {
            path.resize(n);
            const DWORD got = ::GetEnvironmentVariableW(L"PATH", path.data(), n);
            // If PATH grew between the two calls, got is not below n and the text is dropped
            // rather than read cut short.
            path.resize(got < n ? got : 0);
        }
        // Each part is trimmed and loses its trailing backslashes. Empty parts are skipped.
        for (auto& part : Split(path, L';')) {
            std::wstring f = ExcludeTrailingBackslash(Trim(part));
            while (!f.empty() && f.back() == L'\\') f.pop_back();
            if (f.empty()) continue;
            bool dup = false;
            // Duplicates are compared with EqualsI, so a PATH entry that repeats the system folder
            // in other case is not added twice.
            for (const auto& have : folders) dup = dup || EqualsI(have, f);
            if (!dup) folders.push_back(f);
        }
    }
    return folders;
}

// Maps a bare name in upper case to the full path found for it, or to empty text when no search
// folder has it. ClearCaches empties it, and it is shared by every cleaner.
std::unordered_map<std::wstring, std::wstring>& LookupCache() {
    static std::unordered_map<std::wstring, std::wstring> cache;
    return cache;
}
}  // namespace

// Reduces a command line to the program or file it starts. For "\"C:\Program Files\App\app.exe\"
// /s" the quote found from index 1 cuts the text to "\"C:\Program Files\App\app.exe", and the
// leading quote is then dropped, which leaves C:\Program Files\App\app.exe.
std::wstring CommandLineToPath(const std::wstring& commandLine) {
    std::wstring s = commandLine;
    // Environment variables are expanded only when a '%' is present.
    if (s.find(L'%') != std::wstring::npos) s = ExpandEnvironment(s);
    s = Trim(s);
    // The search starts at index 1 so that a leading quote is not the match. Everything from the
    // closing quote, or from a quote in the middle of the text, is cut off.
    size_t p = s.find(L'"', 1);
    if (!s.empty() && p != std::wstring::npos) s.resize(p);
    // "app.exe -x" becomes "app.exe". Requiring p >= 1 leaves a text that begins with ".EXE -"
    // alone.
    p = FindI(s, L".EXE -");
    if (p != std::wstring::npos && p >= 1) s.resize(p + 4);
    p = FindI(s, L".MSI -");
    if (p != std::wstring::npos && p >= 1) s.resize(p + 4);
    // Switches written as " /" are cut off along with everything after them.
    p = s.find(L" /");
    if (p != std::wstring::npos && p >= 1) s.resize(p);
    // A leading quote that is still there is removed, together with anything from the next quote
    // on.
    if (!s.empty() && s[0] == L'"') {
        s.erase(0, 1);
        p = s.find(L'"');
        if (p != std::wstring::npos) s.resize(p);
    }
    // Text with no ":\" is a bare or relative name. It is looked up in SearchFolders, and results
    // are cached under the upper-case name.
    if (!s.empty() && s.find(L":\\") == std::wstring::npos) {
        const std::wstring upper = Upper(s);
        auto& cache = LookupCache();
        auto it = cache.find(upper);
        if (it == cache.end()) {
            std::wstring found;
            // Names with wildcards or path characters that cannot name a file are not looked up.
            if (s.find_first_of(L"*?<>|\"") == std::wstring::npos) {
                for (const auto& folder : SearchFolders()) {
                    const std::wstring candidate = folder + L"\\" + s;
                    if (::GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) {
                        found = candidate;
                        break;
                    }
                }
            }
            // Once the cache holds more than 20000 names it is emptied as a whole, so it stays
            // bounded over long scans.
            if (cache.size() > 20000) cache.clear();
            // A miss is stored as empty text too, so the same name is not searched for again.
            it = cache.emplace(upper, found).first;
        }
        // A name found nowhere stays as it was, which leaves FileTest a relative name to judge.
        if (!it->second.empty()) s = it->second;
    }
    // Arguments still left after ".EXE " are cut, whether or not the lookup changed the text.
    p = FindI(s, L".EXE ");
    if (p != std::wstring::npos) s.resize(p + 4);
    return s;
}

// The long form of a path with short (8.3) names: of the whole path when it exists, else of
// its longest existing folder, with the rest kept as it is.
std::wstring LongFormOfExistingPart(const std::wstring& path) {
    // Example: for "C:\PROGRA~1\App\x.dll", when x.dll is missing, the loop moves "\x.dll" into
    // tail and retries "C:\PROGRA~1\App", and so on, until LongPathName changes a head or the head
    // exists.
    std::wstring head = path, tail;
    while (!head.empty()) {
        const std::wstring longHead = LongPathName(head);
        // A head counts once its long form differs from it or the head exists on disk. The tail is
        // added back unchanged.
        if (longHead != head || ::GetFileAttributesW(head.c_str()) != INVALID_FILE_ATTRIBUTES) return longHead + tail;
        const size_t slash = head.rfind(L'\\');
        // slash < 3 means that only the drive root would be left. The root is not tried, and the
        // path comes back unchanged.
        if (slash == std::wstring::npos || slash < 3) break;
        tail = head.substr(slash) + tail;
        head.resize(slash);
    }
    return path;
}

// ---- the engine ------------------------------------------------------------------------

class TRegistryCleaner::Pump {
public:
    // Used only when no Job is set. last is the time that Progress was last called, for
    // throttling.
    MessagePumpSlice slice{20};
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

// What one HKEY_CLASSES_ROOT key holds, read once per search by Class().
struct TRegistryCleaner::ClassInfo {
    bool open = false;
    KeyCounts counts;
    bool hasDefault = false;
    std::wstring def;
    std::wstring command;       // default of shell\<verb>\command
    bool hasDefaultIcon = false;
    std::wstring defaultIcon;
};

// What one CLSID key holds in one registry view, read once per search by Clsid(). Each Sub records
// whether the subkey opened, its counts and its default text.
struct TRegistryCleaner::ClsidInfo {
    bool open = false;
    std::wstring name;          // default value of the class key
    struct Sub {
        bool open = false;
        KeyCounts counts;
        std::wstring def;
    };
    Sub inproc32, inproc, toolbox, typelib;
};

// A null tree makes the cleaner fill its own own_ tree. HDDS holds the letters of the fixed
// drives, and ReferencedFileExists searches it for upper-case drive letters.
TRegistryCleaner::TRegistryCleaner(TRegCleanerTree* tree) : FTree(tree ? tree : &own_), pump_(std::make_unique<Pump>()) {
    HDDS = ListFixedDrives();
    ProgramDir_W6432 = EnvVar(L"ProgramW6432");
}

TRegistryCleaner::~TRegistryCleaner() = default;

// Drops everything the checks learned from the registry or the disk, the static program-name cache
// included. Search calls it at its start, and DeleteCheckedEntries calls it at its end.
void TRegistryCleaner::ClearCaches() {
    fileCache_.clear();
    writableCache_.clear();
    classCache_.clear();
    clsidCache_.clear();
    dotKeyByProgId_.clear();
    dotKeyMapBuilt_ = false;
    classesRoot_.clear();
    classesRootBuilt_ = false;
    typeLibs_.clear();
    typeLibsBuilt_ = false;
    LookupCache().clear();
}

// When a Job is set, only the job's cancellation counts. Otherwise the global abort and terminate
// flags are used.
bool TRegistryCleaner::Stopped() const {
    return Job ? Job->Cancelled() : AbortRequested.load() || Terminating.load();
}

// Progress is reported at most every 50 ms, but the last position is always passed on. With
// maximum 10, position 9 meets position + 1 >= 10 and is reported.
void TRegistryCleaner::Tick(size_t position, size_t maximum) {
    if (Job) Job->Position(position, maximum);
    else pump_->slice.Tick();
    if (Progress) {
        const auto now = std::chrono::steady_clock::now();
        if (now - pump_->last >= std::chrono::milliseconds(50) || position + 1 >= maximum) {
            pump_->last = now;
            Progress(position, maximum);
        }
    }
}

// Applies only on 64-bit Windows above major version 5 with ProgramW6432 known. With ProgramW6432
// set to C:\Program Files, "@%ProgramFiles%\X\y.dll,-1" becomes "C:\Program Files\X\y.dll,-1". The
// '@' is removed only when a macro was replaced.
std::wstring TRegistryCleaner::FixProgramFilesMacro(const std::wstring& text) const {
    if (!Is64BitWindows || WindowsMajor <= 5 || ProgramDir_W6432.empty()) return text;
    if (FindI(text, L"%PROGRAMFILES%") == std::wstring::npos) return text;
    std::wstring s = ReplaceAllI(text, L"%PROGRAMFILES%", ProgramDir_W6432);
    if (!s.empty() && s[0] == L'@') s.erase(0, 1);
    return s;
}

// Data of the 32-bit registry copy is meant for 32-bit programs: its program-files macros
// name the 32-bit folders. Native data gets FixProgramFilesMacro.
std::wstring TRegistryCleaner::FixForView(const std::wstring& text, bool wow) const {
    // Data from the native view goes through the 64-bit macro fix instead.
    if (!wow) return FixProgramFilesMacro(text);
    if (text.find(L'%') == std::wstring::npos) return text;
    std::wstring s = text;
    // Both variables are read on every call. A macro whose x86 variable is unset stays unchanged.
    const std::wstring pf86 = EnvVar(L"ProgramFiles(x86)"), cpf86 = EnvVar(L"CommonProgramFiles(x86)");
    if (!cpf86.empty()) s = ReplaceAllI(s, L"%CommonProgramFiles%", cpf86);
    if (!pf86.empty()) s = ReplaceAllI(s, L"%ProgramFiles%", pf86);
    return s;
}

// Returns empty text for data that should not be tested as a path. Short names with "~1" are first
// turned into long form.
std::wstring TRegistryCleaner::NormalizeReferencedPath(const std::wstring& text) {
    if (text.empty()) return {};
    std::wstring s = CommandLineToPath(text);
    if (s.find(L"~1") != std::wstring::npos) s = LongFormOfExistingPart(s);
    const std::wstring upper = Upper(s);
    // A path that holds a '{' and the word INSTALLER gives empty text.
    if (s.find(L'{') != std::wstring::npos && upper.find(L"INSTALLER") != std::wstring::npos) return {};
    // A module or icon name followed by a further backslash, as in "A.DLL\2", gives empty text.
    for (const wchar_t* bad : {L".DLL\\", L".EXE\\", L".ICO\\"})
        if (upper.find(bad) != std::wstring::npos) return {};
    return s;
}

// Answers whether a referenced path still counts as present. The result is cached by upper-case
// path, so spellings that differ only in case share one answer.
bool TRegistryCleaner::FileExistsEx(const std::wstring& path) {
    // Restricted mode never touches the disk or the cache. With the folder "C:\OLD\",
    // "C:\OLD\A.EXE" counts as missing, while "C:\OLD\" itself and "D:\X" count as present.
    if (!FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR.empty()) {
        const std::wstring upper = Upper(path);
        const auto& folder = FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR;
        return !(upper.size() > folder.size() && upper.compare(0, folder.size(), folder) == 0);
    }
    const std::wstring upper = Upper(path);
    auto it = fileCache_.find(upper);
    if (it != fileCache_.end()) return it->second;
    bool exists = false;
    const DWORD a = ::GetFileAttributesW(path.c_str());
    // Any attribute result, a folder's included, counts as present.
    if (a != INVALID_FILE_ATTRIBUTES) {
        // An existing folder is no missing file either.
        exists = true;
    } else if (path.find_first_of(L"*?") == std::wstring::npos) {
        // A file the attribute query may not reach (in use, no rights) still shows in its folder.
        WIN32_FIND_DATAW d;
        // The search handle is closed by UniqueFind. A match that is a directory does not count
        // here.
        UniqueFind h(::FindFirstFileExW(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, 0));
        if (h && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) exists = true;
    }
    // With SystemFolder C:\Windows\System32, the path "C:\Windows\System32\foo.dll" is retried as
    // "C:\Windows\SysWOW64\foo.dll". IncludeTrailingBackslash keeps a folder such as "System32x"
    // from matching.
    if (!exists && !SystemFolder.empty() && !WindowsFolder.empty() &&
        StartsWithI(path, IncludeTrailingBackslash(SystemFolder))) {
        // A 32-bit program's reference to the system folder means the 32-bit system folder.
        const std::wstring wow = WindowsFolder + L"\\SysWOW64\\" + path.substr(SystemFolder.size() + 1);
        exists = ::GetFileAttributesW(wow.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Stores the answer, the SysWOW64 retry included, under the upper-case original path.
    fileCache_.emplace(upper, exists);
    return exists;
}

// With FLAG_CHECK_ONLY_HDDS, a path whose first character is not a fixed drive letter counts as
// present, and is never reported. That covers other drive letters and paths beginning with a
// backslash.
bool TRegistryCleaner::ReferencedFileExists(const std::wstring& path) {
    if (FLAG_CHECK_ONLY_HDDS && !path.empty()) {
        const wchar_t c = static_cast<wchar_t>(::towupper(path[0]));
        if (HDDS.find(c) == std::wstring::npos) return true;
    }
    return FileExistsEx(path);
}

// An empty text turns into "\" and counts as present. So does a folder on a drive that is not
// fixed, when FLAG_CHECK_ONLY_HDDS is set.
bool TRegistryCleaner::ReferencedFolderExists(const std::wstring& text) {
    std::wstring s = IncludeTrailingBackslash(ExpandEnvironment(text));
    if (s == L"\\") return true;
    if (FLAG_CHECK_ONLY_HDDS && !s.empty()) {
        const wchar_t c = static_cast<wchar_t>(::towupper(s[0]));
        if (HDDS.find(c) == std::wstring::npos) return true;
    }
    const DWORD a = ::GetFileAttributesW(s.c_str());
    // A path that exists but is a file counts as a missing folder.
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The error is read at once, before any other call can replace it.
    const DWORD err = ::GetLastError();
    // Only a clear "not there" counts as missing; a drive that is not ready does not.
    return !(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME ||
             err == ERROR_BAD_PATHNAME);
}

// Called by AddResult, so a matching path never becomes a result, whatever the check. Wildcard
// characters anywhere in the path also exclude it.
bool TRegistryCleaner::IsExcludedPath(const std::wstring& fullPath) {
    const std::wstring u = Upper(fullPath);
    if (HasFolderNamed(u, L"INCREDIMAIL") || HasFolderNamed(u, L"VBE")) return true;
    for (const wchar_t* t : {L"\\ETRUST", L"\\UMXEVENTCLI.DLL", L"\\UMXXMLSDP.DLL", L"\\OLE32.DLL", L"?", L"*"})
        if (u.find(t) != std::wstring::npos) return true;
    return false;
}

// The id joins the root handle's numeric value with the upper-case key. RegKeyWritable is asked
// once per key and search, and ClearCaches forgets the answers.
bool TRegistryCleaner::Writable(HKEY root, const std::wstring& key) {
    const std::wstring id = std::to_wstring(reinterpret_cast<uintptr_t>(root)) + L"|" + Upper(key);
    auto it = writableCache_.find(id);
    if (it != writableCache_.end()) return it->second;
    const bool w = RegKeyWritable(root, key);
    writableCache_.emplace(id, w);
    return w;
}

namespace {
// "group|root|key", plus "|value" when a value is given. The key id and the id of an empty value
// differ only by the trailing bar. Keys are not folded to one case, so lookups match exact
// spelling.
std::wstring IndexId(int group, HKEY root, const std::wstring& key, const std::wstring* value) {
    std::wstring id = std::to_wstring(group) + L"|" + std::to_wstring(reinterpret_cast<uintptr_t>(root)) + L"|" + key;
    if (value) id += L"|" + *value;
    return id;
}
}  // namespace

// Returns nullptr for an excluded path, and otherwise returns the new node's data, which callers
// may fill further. fixIsKey chooses between deleting the whole Delete_Key and deleting
// Delete_Value inside it.
TTreeData_RegCleaner* TRegistryCleaner::AddResult(const std::wstring& fullPath, const std::wstring& displayName,
                                                  const std::wstring& value, const std::wstring& key, HKEY rootKey,
                                                  int category, int group, bool fixIsKey,
                                                  const std::wstring& deleteKey, const std::wstring& deleteValue) {
    if (IsExcludedPath(fullPath)) return nullptr;
    // Rebuilds the index first when the tree changed without going through AddResult, so the
    // position stored below is right.
    if (indexedCount_ != FTree->Count()) RebuildIndex();
    auto& d = FTree->Add();
    // New results start checked, so they are deleted unless the user unchecks them.
    FTree->At(FTree->Count() - 1).checked = true;
    d.FullPath = fullPath;
    d.DisplayName = displayName;
    d.Value = value;
    d.Key = key;
    d.RootKey = rootKey;
    d.ComboBoxIndex = category;
    d.GroupIndex = group;
    // File name and folder are split at the last backslash. An empty or bare fullPath leaves both
    // empty.
    const size_t slash = fullPath.rfind(L'\\');
    if (slash != std::wstring::npos) {
        d.Filename = fullPath.substr(slash + 1);
        d.Folder = fullPath.substr(0, slash);
    }
    d.DeleteKey = fixIsKey;
    d.DeleteValue = !fixIsKey;
    d.Delete_Root = rootKey;
    d.Delete_Key = deleteKey;
    // A key fix keeps no value name, so its value index entry ends with an empty value.
    d.Delete_Value = fixIsKey ? std::wstring() : deleteValue;
    const size_t pos = FTree->Count() - 1;
    // Each result is indexed both under its key and under its key with its value, so both lookups
    // can find it.
    index_.emplace(IndexId(group, rootKey, deleteKey, nullptr), pos);
    index_.emplace(IndexId(group, rootKey, deleteKey, &d.Delete_Value), pos);
    // The count marks the index as current for the tree in its present size.
    indexedCount_ = FTree->Count();
    return &d;
}

// Re-enters every node in tree order under both of its ids.
void TRegistryCleaner::RebuildIndex() {
    index_.clear();
    for (size_t i = 0; i < FTree->Count(); ++i) {
        const auto& d = FTree->At(i).data;
        index_.emplace(IndexId(d.GroupIndex, d.Delete_Root, d.Delete_Key, nullptr), i);
        index_.emplace(IndexId(d.GroupIndex, d.Delete_Root, d.Delete_Key, &d.Delete_Value), i);
    }
    indexedCount_ = FTree->Count();
}

// The stored position is checked against the node it names, because the tree may have changed
// since it was indexed. nullptr means that no result of that group has this root and key.
const TTreeData_RegCleaner* TRegistryCleaner::FindResultByKey(int group, HKEY root, const std::wstring& key) {
    if (indexedCount_ != FTree->Count()) RebuildIndex();
    auto it = index_.find(IndexId(group, root, key, nullptr));
    if (it == index_.end() || it->second >= FTree->Count()) return nullptr;
    const auto& d = FTree->At(it->second).data;
    return d.GroupIndex == group && d.Delete_Root == root && d.Delete_Key == key ? &d : nullptr;
}

// As FindResultByKey, but the value name must match exactly as well.
const TTreeData_RegCleaner* TRegistryCleaner::FindResultByValue(int group, HKEY root, const std::wstring& key,
                                                                const std::wstring& value) {
    if (indexedCount_ != FTree->Count()) RebuildIndex();
    auto it = index_.find(IndexId(group, root, key, &value));
    if (it == index_.end() || it->second >= FTree->Count()) return nullptr;
    const auto& d = FTree->At(it->second).data;
    return d.GroupIndex == group && d.Delete_Root == root && d.Delete_Key == key && d.Delete_Value == value ? &d
                                                                                                            : nullptr;
}

// ---- the checks ------------------------------------------------------------------------

template <typename Visit>
void TRegistryCleaner::EachValue(HKEY h, bool withData, Visit visit) {
    // All values are read before any is visited, so the visit may open or query keys without
    // disturbing the walk. A stop ends the loop between values.
    const auto values = ListValues(h, withData);
    Stat_ValuesScanned += static_cast<uint32_t>(values.size());
    for (size_t i = 0; i < values.size() && !Stopped(); ++i) {
        Tick(i, values.size());
        visit(values[i]);
    }
}

// As EachValue, but over subkey names: counts them, reports progress per name and stops between
// names.
template <typename Visit>
void TRegistryCleaner::EachSubKey(HKEY h, Visit visit) {
    const auto subs = ListSubKeys(h);
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    for (size_t i = 0; i < subs.size() && !Stopped(); ++i) {
        Tick(i, subs.size());
        visit(subs[i]);
    }
}

// Each value name of SharedDLLs is a file path, and its data is not read. The wow pass runs only
// on 64-bit Windows. A result deletes the value, and its shown name is the file name.
void TRegistryCleaner::SEARCH_SHARED(int group, int category, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    const std::wstring key = (wow ? kWinCV32 : kWinCV) + L"\\SharedDLLs";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
    if (!h) return;
    EachValue(h.get(), false, [&](const ValueItem& v) {
        const std::wstring& name = v.name;
        const std::wstring path = NormalizeReferencedPath(FixForView(name, wow));
        // Writability is asked only after FileTest accepts the path, and the answer is cached per
        // key, so a large key costs one check.
        if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) return;
        if (auto* d = AddResult(path, {}, name, key, HKEY_LOCAL_MACHINE, category, group, false, key, name))
            d->DisplayName = d->Filename;
    });
}

namespace {
// The value's data is the folder and its name is the file: "C:\Help" with "app.hlp" gives
// "C:\Help\app.hlp". Empty data gives empty text.
std::wstring HelpPath(const ValueItem& v) {
    const std::wstring data = v.Text();
    return data.empty() ? std::wstring() : IncludeTrailingBackslash(data) + v.name;
}
}  // namespace

// subKey names "Help" or "HTML Help" below Microsoft\Windows in the chosen view. Each value that
// FileTest accepts becomes a value result.
void TRegistryCleaner::SEARCH_HELPFILES(int group, int category, const std::wstring& subKey, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    const std::wstring key =
        (wow ? std::wstring(L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\") : std::wstring(L"SOFTWARE\\Microsoft\\Windows\\")) +
        subKey;
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
    if (!h) return;
    EachValue(h.get(), true, [&](const ValueItem& v) {
        // An empty path is not normalized but is still passed to FileTest.
        std::wstring path = FixForView(HelpPath(v), wow);
        if (!path.empty()) path = NormalizeReferencedPath(path);
        if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult(path, v.name, v.name, key, HKEY_LOCAL_MACHINE, category, group, false, key,
                  v.name);
    });
}

// Reports help files that exist but hold no bytes. The check needs a local absolute path that
// ReferencedFileExists accepts.
void TRegistryCleaner::SEARCH_HELPFILES_ZEROBYTES(int group, int category, const std::wstring& subKey, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    const std::wstring key =
        (wow ? std::wstring(L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\") : std::wstring(L"SOFTWARE\\Microsoft\\Windows\\")) +
        subKey;
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
    if (!h) return;
    EachValue(h.get(), true, [&](const ValueItem& v) {
        std::wstring path = FixForView(HelpPath(v), wow);
        if (!path.empty()) path = NormalizeReferencedPath(path);
        if (!IsLocalAbsolute(path) || !ReferencedFileExists(path)) return;
        // Restricted-folder mode never looks at the disk; an empty help file is a disk fact.
        if (!FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR.empty() || FileSize64(path) != 0) return;
        if (!Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult(path, v.name, v.name, key, HKEY_LOCAL_MACHINE, category, group, false, key,
                  v.name);
    });
}

// Each snap-in is tested on three value names, and each hit is its own result. Only string values
// count. Data naming the program-files macro or an "(X86)\" folder is skipped, both before and
// after normalizing.
void TRegistryCleaner::SEARCH_MMC(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    const std::wstring base = L"SOFTWARE\\Microsoft\\MMC\\SnapIns";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    const auto snapins = ListSubKeys(h.get());
    // Only the snap-in keys are counted as scanned. Each value that can be read adds one scanned
    // value.
    Stat_KeysScanned += static_cast<uint32_t>(snapins.size());
    for (size_t i = 0; i < snapins.size() && !Stopped(); ++i) {
        Tick(i, snapins.size());
        UniqueHKey s = OpenRead(h.get(), snapins[i]);
        if (!s) continue;
        const std::wstring key = base + L"\\" + snapins[i];
        for (const wchar_t* valueName : {L"HelpTopic", L"LinkHelpTopic", L"LinkedHelpTopics"}) {
            std::vector<uint8_t> data;
            DWORD type = 0;
            if (!RegReadRawFromKey(s.get(), valueName, data, type)) continue;
            ++Stat_ValuesScanned;
            if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
            const std::wstring text = DataText(type, data.data(), data.size());
            const std::wstring upper = Upper(text);
            if (upper.find(L"%PROGRAMFILES%") != std::wstring::npos || upper.find(L"(X86)\\") != std::wstring::npos)
                continue;
            const std::wstring path = NormalizeReferencedPath(text);
            if (Upper(path).find(L"(X86)\\") != std::wstring::npos) continue;
            if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) continue;
            if (auto* d = AddResult(path, {}, valueName, key, HKEY_LOCAL_MACHINE, category, group, false, key, valueName)) {
                // AssemblyName is read only for a snap-in that gave a result, and a blank one
                // falls back to the file name.
                const std::wstring assembly = Trim(RegReadStringFromKey(s.get(), L"AssemblyName"));
                d->DisplayName = assembly.empty() ? d->Filename : assembly;
            }
        }
    }
}

// Only subkeys ending in ".EXE" count. Their default value names the program. A result deletes the
// whole subkey, and its shown name is the subkey's.
void TRegistryCleaner::SEARCH_APPPATHS(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    const std::wstring base = kWinCV + L"\\App Paths";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        if (!EndsWithI(sub, L".EXE")) return;
        UniqueHKey s = OpenRead(h.get(), sub);
        if (!s) return;
        const std::wstring data = DefaultText(s.get());
        const std::wstring upper = Upper(data);
        if (upper.find(L"%PROGRAMFILES%") != std::wstring::npos || upper.find(L"(X86)\\") != std::wstring::npos)
            return;
        const std::wstring path = NormalizeReferencedPath(data);
        if (Upper(path).find(L"(X86)\\") != std::wstring::npos) return;
        const std::wstring key = base + L"\\" + sub;
        if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult(path, sub, {}, key, HKEY_LOCAL_MACHINE, category, group, true, key, {});
    });
}

// Needs no error-mode scope, because it only counts. A ".EXE" subkey with no values at all, no
// default value included, and no subkeys is reported with an empty path and deleted as a key.
void TRegistryCleaner::SEARCH_APPPATHS_EMPTY(int group, int category) {
    if (Stopped()) return;
    const std::wstring base = kWinCV + L"\\App Paths";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        if (!EndsWithI(sub, L".EXE")) return;
        UniqueHKey s = OpenRead(h.get(), sub);
        KeyCounts c;
        if (!Counts(s.get(), c) || c.values != 0 || c.subkeys != 0) return;
        const std::wstring key = base + L"\\" + sub;
        if (!Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult({}, sub, {}, key, HKEY_LOCAL_MACHINE, category, group, true, key, {});
    });
}

// The value names are program paths. A name is reported when it is local, absolute, ends in ".EXE"
// and ReferencedFileExists rejects it. FileTest is not used here.
void TRegistryCleaner::ScanAppCompatValues(HKEY root, std::wstring key, int group, int category) {
    if (Stopped()) return;
    // root and key are copies, so the mapping to the console user's hive changes only this call.
    MapCurrentUserRoot(root, key);
    UniqueHKey h = OpenRead(root, key);
    if (!h) return;
    EachValue(h.get(), false, [&](const ValueItem& v) {
        const std::wstring& name = v.name;
        if (!IsLocalAbsolute(name) || !EndsWithI(name, L".EXE") || ReferencedFileExists(name)) return;
        if (!Writable(root, key)) return;
        AddResult(name, name, name, key, root, category, group, false, key, name);
    });
}

// The same two keys are read in the machine hive and in the user's hive. Each call checks for a
// stop itself.
void TRegistryCleaner::SEARCH_APPPATHS_VALUES(int group, int category) {
    ErrorModeScope em;
    const std::wstring layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const std::wstring persisted =
        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
    ScanAppCompatValues(HKEY_LOCAL_MACHINE, layers, group, category);
    ScanAppCompatValues(HKEY_CURRENT_USER, layers, group, category);
    ScanAppCompatValues(HKEY_LOCAL_MACHINE, persisted, group, category);
    ScanAppCompatValues(HKEY_CURRENT_USER, persisted, group, category);
}

// A missing fonts folder skips the whole check. Each font value becomes a value result.
void TRegistryCleaner::SEARCH_FONTS(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
    const std::wstring fonts = Trim(GetShellFolder(CSIDL_FONTS));
    if (fonts.empty()) return;
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
    if (!h) return;
    EachValue(h.get(), true, [&](const ValueItem& v) {
        const std::wstring data = v.Text();
        // "arial.ttf" becomes "<fonts folder>\arial.ttf". Data that already holds ":\" is used as
        // it is.
        const std::wstring raw = data.find(L":\\") != std::wstring::npos ? data : fonts + L"\\" + data;
        const std::wstring path = NormalizeReferencedPath(raw);
        if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult(path, v.name, v.name, key, HKEY_LOCAL_MACHINE, category, group, false, key,
                  v.name);
    });
}

// Walks app, event and then ".Current" and ".Default", and reads each one's default value as a
// sound file. A result deletes the whole ".Current" or ".Default" key.
void TRegistryCleaner::SEARCH_MEDIA(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    auto [root, base] = UserKey(L"AppEvents\\Schemes\\Apps");
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    const auto apps = ListSubKeys(h.get());
    for (size_t a = 0; a < apps.size() && !Stopped(); ++a) {
        Tick(a, apps.size());
        UniqueHKey app = OpenRead(h.get(), apps[a]);
        if (!app) continue;
        const auto events = ListSubKeys(app.get());
        // Event keys are counted but app keys are not.
        Stat_KeysScanned += static_cast<uint32_t>(events.size());
        std::wstring appName;
        bool appNameRead = false;
        for (size_t e = 0; e < events.size() && !Stopped(); ++e) {
            UniqueHKey ev = OpenRead(app.get(), events[e]);
            if (!ev) continue;
            for (const wchar_t* which : {L".Current", L".Default"}) {
                UniqueHKey s = OpenRead(ev.get(), which);
                if (!s) continue;
                ++Stat_ValuesScanned;
                std::wstring data = DefaultText(s.get());
                // Only the ".Current" data gets the 64-bit macro fix.
                if (std::wstring(which) == L".Current") data = FixProgramFilesMacro(data);
                const std::wstring path = NormalizeReferencedPath(data);
                const std::wstring key = base + L"\\" + apps[a] + L"\\" + events[e] + L"\\" + which;
                if (!FileTest(path) || !Writable(root, key)) continue;
                if (auto* d = AddResult(path, events[e] + L"\\" + which, {}, key, root, category, group, false, key, {})) {
                    // The app's own name is read once, at its first result, and shared by all of
                    // its results. A blank name falls back to the subkey name.
                    if (!appNameRead) {
                        appNameRead = true;
                        appName = Trim(DefaultText(app.get()));
                    }
                    d->AdditionalInfo = appName.empty() ? apps[a] : appName;
                }
            }
        }
    }
}

// Depth first, children before their parent. The handle is closed before recursing, so open
// handles do not pile up down the tree. A parent and its child can both be reported, since each is
// tested on its own.
void TRegistryCleaner::ScanMenuOrderKey(HKEY root, const std::wstring& key, const std::wstring& base, int group,
                                        int category, const std::vector<std::wstring>& folders) {
    if (Stopped()) return;
    UniqueHKey h = OpenRead(root, key);
    if (!h) return;
    const auto subs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    h.reset();
    for (const auto& s : subs) ScanMenuOrderKey(root, key + L"\\" + s, base, group, category, folders);
    // Example: with base "...\Programs", the key "...\Programs\Games\Old" gives rel "Games\Old",
    // and it is reported when none of the four start-menu folders holds that folder.
    if (key.size() <= base.size() + 1) return;  // the base key itself is no menu folder
    const std::wstring rel = key.substr(base.size() + 1);
    for (const auto& f : folders)
        if (DirectoryExists(f + L"\\" + rel)) return;
    if (!Writable(root, key)) return;
    if (auto* d = AddResult({}, rel, {}, key, root, category, group, true, key, {})) d->AdditionalInfo = rel;
}

// Runs only below major version 6. If any of the four shell folders is unknown, nothing is
// checked.
void TRegistryCleaner::SEARCH_MISSING_STARTMENU(int group, int category) {
    if (Stopped() || WindowsMajor >= 6) return;
    ErrorModeScope em;
    std::vector<std::wstring> folders;
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU}) {
        const std::wstring f = Trim(GetShellFolder(csidl));
        if (f.empty()) return;
        folders.push_back(ExcludeTrailingBackslash(f));
    }
    auto [root, base] = UserKey(kWinCV + L"\\Explorer\\MenuOrder\\Start Menu2\\Programs");
    ScanMenuOrderKey(root, base, base, group, category, folders);
}

// The value names of Installer\Folders are folder paths ending in a backslash. A name is reported
// when the folder is missing, and the value is deleted.
void TRegistryCleaner::SEARCH_INSTALLERPATH(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    const std::wstring key = kWinCV + L"\\Installer\\Folders";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
    if (!h) return;
    EachValue(h.get(), false, [&](const ValueItem& v) {
        const std::wstring& name = v.name;
        if (name.empty() || name.back() != L'\\' || !IsLocalAbsolute(name)) return;
        bool missing;
        // In restricted mode the name is judged by its place relative to the chosen folder, not by
        // the disk.
        if (!FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR.empty()) {
            missing = !FileExistsEx(name);
        } else {
            // An existing file in place of the folder counts as missing.
            const DWORD a = ::GetFileAttributesW(name.c_str());
            const DWORD err = a == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
            // A failing test (drive not ready, no access) counts as existing.
            missing = a == INVALID_FILE_ATTRIBUTES ? (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
                                                   : !(a & FILE_ATTRIBUTE_DIRECTORY);
        }
        // Non-missing names return before the writability test, so that test is made only for
        // hits.
        if (!missing || !Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult(name, name, name, key, HKEY_LOCAL_MACHINE, category, group, false, key, name);
    });
}

// Reads a program path out of each ARPCache entry's binary SlowInfoCache value. An entry whose
// path FileTest accepts is deleted as a whole key.
void TRegistryCleaner::SEARCH_INSTALLERARP(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    const std::wstring base = kWinCV + L"\\App Management\\ARPCache";
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    const auto subs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    for (size_t i = 0; i < subs.size() && !Stopped(); ++i) {
        Tick(i, subs.size());
        UniqueHKey s = OpenRead(h.get(), subs[i]);
        std::vector<uint8_t> data;
        DWORD type = 0;
        if (!RegReadRawFromKey(s.get(), L"SlowInfoCache", data, type) || type != REG_BINARY) continue;
        // Only the first kBinaryBufferSize bytes are looked at.
        if (data.size() > kBinaryBufferSize) data.resize(kBinaryBufferSize);
        // More than 33 bytes, with a colon at byte 30, means that the second UTF-16 unit starting
        // at byte 28 is ':', which is the shape of a drive path.
        if (data.size() <= 33 || data[30] != ':') continue;
        std::wstring path;
        // Each character is taken from the low byte of its two-byte unit, and the loop ends at the
        // first zero low byte or the end of the data.
        for (size_t p = 28; p < data.size() && data[p] != 0; p += 2) path.push_back(static_cast<wchar_t>(data[p]));
        if (!EndsWithI(path, L".EXE")) continue;
        path = NormalizeReferencedPath(path);
        const std::wstring key = base + L"\\" + subs[i];
        if (!FileTest(path) || !Writable(HKEY_LOCAL_MACHINE, key)) continue;
        AddResult(path, subs[i], {}, key, HKEY_LOCAL_MACHINE, category, group, true, key, {});
    }
}

// Reports uninstall entries whose InstallSource folder is gone, and deletes only that value. The
// 32-bit pass relies on the native pass having run first in the same step.
void TRegistryCleaner::SEARCH_UNINSTALLKEYS_INSTALLPATH(int group, int category, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    const std::wstring base = wow ? kUninstall32 : kUninstall;
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        UniqueHKey s = OpenRead(h.get(), sub);
        if (!s) return;
        ++Stat_ValuesScanned;
        const std::wstring source = Trim(RegReadStringFromKey(s.get(), L"InstallSource"));
        // Blank or non-local sources are skipped, as are folders that ReferencedFolderExists
        // accepts.
        if (source.empty() || !IsLocalAbsolute(source) || ReferencedFolderExists(source)) return;
        // The same subkey under the native Uninstall key was already reported in this group, so
        // the 32-bit copy is left out and is not shown twice.
        if (wow && FindResultByValue(group, HKEY_LOCAL_MACHINE, kUninstall + L"\\" + sub, L"InstallSource"))
            return;
        const std::wstring key = base + L"\\" + sub;
        if (!Writable(HKEY_LOCAL_MACHINE, key)) return;
        // A blank DisplayName falls back to the subkey name.
        std::wstring name = Trim(RegReadStringFromKey(s.get(), L"DisplayName"));
        if (name.empty()) name = sub;
        AddResult(source, name, L"InstallSource", key, HKEY_LOCAL_MACHINE, category, group, false, key,
                  L"InstallSource");
    });
}

namespace {
// Keys below "Software" that belong to Windows itself: empty or not, they are no leftovers.
bool IsWindowsSoftwareKey(const std::wstring& name) {
    // Compared with EqualsI, so "Microsoft" and "MICROSOFT" are both left alone.
    for (const wchar_t* k : {L"WOW6432NODE", L"CLASSES", L"CLIENTS", L"MICROSOFT", L"POLICIES", L"REGISTEREDAPPLICATIONS",
                             L"REGISTERED APPLICATIONS", L"ODBC", L"APPDATALOW"})
        if (EqualsI(name, k)) return true;
    return false;
}
}  // namespace

// Only the direct subkeys of Software are looked at. One with no values and no subkeys is deleted
// as a key. scanRoot is HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, and the latter is mapped to the
// console user.
void TRegistryCleaner::SEARCH_EMPTY_SOFTWAREKEYS(int group, int category, bool wow, HKEY scanRoot) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    HKEY root = scanRoot;
    std::wstring base = wow ? L"SOFTWARE\\Wow6432Node" : L"Software";
    MapCurrentUserRoot(root, base);
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        if (IsWindowsSoftwareKey(sub)) return;
        UniqueHKey s = OpenRead(h.get(), sub);
        KeyCounts c;
        if (!Counts(s.get(), c) || c.subkeys != 0 || c.values != 0) return;
        const std::wstring key = base + L"\\" + sub;
        if (!Writable(root, key)) return;
        AddResult({}, sub, {}, key, root, category, group, true, key, {});
    });
}

// Empty direct subkeys of Uninstall. In the 32-bit view the name gets " (32Bit)".
void TRegistryCleaner::SEARCH_EMPTY_UNINSTALLKEYS(int group, int category, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    const std::wstring base = wow ? kUninstall32 : kUninstall;
    UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        UniqueHKey s = OpenRead(h.get(), sub);
        KeyCounts c;
        if (!Counts(s.get(), c) || c.subkeys != 0 || c.values != 0) return;
        // A 32-bit key whose native twin was already reported in this group is left out.
        if (wow && FindResultByKey(group, HKEY_LOCAL_MACHINE, kUninstall + L"\\" + sub)) return;
        const std::wstring key = base + L"\\" + sub;
        if (!Writable(HKEY_LOCAL_MACHINE, key)) return;
        AddResult({}, wow ? sub + L" (32Bit)" : sub, {}, key, HKEY_LOCAL_MACHINE, category, group, true, key, {});
    });
}

// Each GUID's Count key holds value names that are run through Rot13 before being read as paths. A
// hit deletes the value, stored under its encoded name.
void TRegistryCleaner::SEARCH_WINDOWSHISTORY_USERASSIST(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    auto [root, base] = UserKey(kWinCV + L"\\Explorer\\UserAssist");
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    const auto guids = ListSubKeys(h.get());
    for (size_t g = 0; g < guids.size() && !Stopped(); ++g) {
        UniqueHKey count = OpenRead(h.get(), guids[g] + L"\\Count");
        if (!count) continue;
        const std::wstring key = base + L"\\" + guids[g] + L"\\Count";
        const auto values = ListValues(count.get(), false);
        Stat_ValuesScanned += static_cast<uint32_t>(values.size());
        for (size_t i = 0; i < values.size() && !Stopped(); ++i) {
            Tick(i, values.size());
            const std::wstring& name = values[i].name;
            const std::wstring decoded = Rot13(name);
            std::vector<std::wstring> candidates;
            const size_t colon = decoded.find(L':');
            // For a decoded name with a colon, the text after the first colon is tried first and
            // the whole name second. The first candidate that FileTest accepts settles the value.
            if (colon != std::wstring::npos) candidates.push_back(decoded.substr(colon + 1));
            candidates.push_back(decoded);
            for (const auto& c : candidates) {
                const std::wstring path = NormalizeReferencedPath(c);
                if (!FileTest(path) || !Writable(root, key)) continue;
                // Looks up the stored encoded name, because that is the value that a fix deletes.
                if (FindResultByValue(group, root, key, name)) break;  // once per value
                if (auto* d = AddResult(path, {}, name, key, root, category, group, false, key, name))
                    d->DisplayName = d->Filename;
                break;
            }
        }
    }
}

// Each subkey of OpenSaveMRU holds file paths as value data. Each value that FileTest accepts is
// deleted.
void TRegistryCleaner::SEARCH_LOSTMRU(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    auto [root, base] = UserKey(kWinCV + L"\\Explorer\\ComDlg32\\OpenSaveMRU");
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    const auto subs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    for (size_t e = 0; e < subs.size() && !Stopped(); ++e) {
        Tick(e, subs.size());
        UniqueHKey s = OpenRead(h.get(), subs[e]);
        if (!s) continue;
        const std::wstring key = base + L"\\" + subs[e];
        // Values are read with their data. DataText reads binary data as UTF-16 text too.
        const auto values = ListValues(s.get());
        Stat_ValuesScanned += static_cast<uint32_t>(values.size());
        for (const auto& v : values) {
            // The MRUList value holds the order of the entries, not a path.
            if (EqualsI(v.name, L"MRULIST")) continue;
            const std::wstring path = NormalizeReferencedPath(FixProgramFilesMacro(v.Text()));
            if (!FileTest(path) || !Writable(root, key)) continue;
            AddResult(path, subs[e], v.name, key, root, category, group, false, key, v.name);
        }
    }
}

// The key differs below major version 6. Only value names are read, and each one names a program.
void TRegistryCleaner::SEARCH_MUI_CACHE(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    auto [root, key] = UserKey(WindowsMajor < 6 ? L"Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache"
                                                : L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache");
    UniqueHKey h = OpenRead(root, key);
    if (!h) return;
    const auto values = ListValues(h.get(), false);
    Stat_ValuesScanned += static_cast<uint32_t>(values.size());
    for (size_t i = 0; i < values.size() && !Stopped(); ++i) {
        Tick(i, values.size());
        const std::wstring& name = values[i].name;
        std::wstring text = FixProgramFilesMacro(name);
        // Newer systems name the values "<program>.FriendlyAppName" / ".ApplicationCompany".
        for (const wchar_t* suffix : {L".FriendlyAppName", L".ApplicationCompany"})
            if (EndsWithI(text, suffix)) text.resize(text.size() - std::wcslen(suffix));
        // Example: "C:\App\a.exe.FriendlyAppName" is tested as "C:\App\a.exe". A name that is
        // nothing but the suffix becomes empty and is not normalized.
        const std::wstring path = text.empty() ? text : NormalizeReferencedPath(text);
        if (!FileTest(path) || !Writable(root, key)) continue;
        AddResult(path, name, name, key, root, category, group, false, key, name);
    }
}

// keyIn is mapped to the console user's hive when rootIn is the current user. The value data holds
// the recent file paths.
void TRegistryCleaner::SEARCH_MRU_APPLETS(int group, int category, const std::wstring& keyIn, HKEY rootIn) {
    if (Stopped()) return;
    ErrorModeScope em;
    HKEY root = rootIn;
    std::wstring key = keyIn;
    MapCurrentUserRoot(root, key);
    UniqueHKey h = OpenRead(root, key);
    if (!h) return;
    EachValue(h.get(), true, [&](const ValueItem& v) {
        const std::wstring path = NormalizeReferencedPath(FixProgramFilesMacro(v.Text()));
        if (!FileTest(path) || !Writable(root, key)) return;
        if (auto* d = AddResult(path, {}, v.name, key, root, category, group, false, key, v.name))
            d->DisplayName = d->Filename;
    });
}

// ---- file types --------------------------------------------------------------------------

const TRegistryCleaner::ClassInfo& TRegistryCleaner::Class(const std::wstring& name) {
    // Cached under the name exactly as given. The info sits in a unique_ptr, so a returned
    // reference stays valid as the map grows, until ClearCaches.
    auto it = classCache_.find(name);
    if (it != classCache_.end()) return *it->second;
    auto info = std::make_unique<ClassInfo>();
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, name);
    if (h) {
        info->open = true;
        Counts(h.get(), info->counts);
        info->hasDefault = RegValueExistsInKey(h.get(), L"");
        info->def = DefaultText(h.get());
        // Keys with no subkeys have no shell or DefaultIcon, so those opens are skipped.
        if (info->counts.subkeys > 0) {
            if (UniqueHKey shell = OpenRead(h.get(), L"shell")) {
                // The default of "shell" names the verb, and "open" is used when it is empty. With
                // default "edit", shell\edit\command is read.
                std::wstring verb = DefaultText(shell.get());
                if (verb.empty()) verb = L"open";
                if (UniqueHKey cmd = OpenRead(shell.get(), verb + L"\\command")) info->command = DefaultText(cmd.get());
            }
            if (UniqueHKey icon = OpenRead(h.get(), L"DefaultIcon")) {
                info->hasDefaultIcon = true;
                info->defaultIcon = DefaultText(icon.get());
            }
        }
    }
    // A key that failed to open is cached too, with open false, so it is not tried again.
    return *classCache_.emplace(name, std::move(info)).first->second;
}

// The extension that names a ProgID as its type: for each ProgID (upper case) the last key of
// the list that starts with "." and whose default value is that ProgID. Built once.
const std::unordered_map<std::wstring, std::wstring>& TRegistryCleaner::DotKeyByProgId(
    const std::vector<std::wstring>& keyList) {
    // The first keyList passed decides the map. Later calls ignore their argument until
    // ClearCaches resets the flag. When two extensions name one ProgID, the one later in the list
    // wins.
    if (!dotKeyMapBuilt_) {
        dotKeyMapBuilt_ = true;
        for (const auto& k : keyList) {
            if (k.empty() || k[0] != L'.') continue;
            const std::wstring def = Class(k).def;
            // Keyed by the upper-case ProgID. The value is the extension as listed.
            if (!def.empty()) dotKeyByProgId_[Upper(def)] = k;
        }
    }
    return dotKeyByProgId_;
}

// A name with a backslash is asked of the registry directly. Bare names are compared in upper case
// against one set of all top-level names, built on first use.
bool TRegistryCleaner::ClassesRootHas(const std::wstring& name) {
    if (name.find(L'\\') != std::wstring::npos) return RegKeyExists(HKEY_CLASSES_ROOT, name);
    if (!classesRootBuilt_) {
        classesRootBuilt_ = true;
        UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, L"");
        for (const auto& k : ListSubKeys(h.get())) classesRoot_.insert(Upper(k));
    }
    return classesRoot_.count(Upper(name)) > 0;
}

// Both the native and the Wow6432Node TypeLib lists feed one set, so a library registered in
// either view counts. A reference with a backslash, such as a GUID with a version, is asked
// directly in both views.
bool TRegistryCleaner::TypeLibExists(const std::wstring& guid) {
    if (!typeLibsBuilt_) {
        typeLibsBuilt_ = true;
        for (const wchar_t* base : {L"TypeLib", L"Wow6432Node\\TypeLib"}) {
            UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, base);
            for (const auto& k : ListSubKeys(h.get())) typeLibs_.insert(Upper(k));
        }
    }
    if (guid.find(L'\\') != std::wstring::npos)
        return RegKeyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + guid) ||
               RegKeyExists(HKEY_CLASSES_ROOT, L"Wow6432Node\\TypeLib\\" + guid);
    return typeLibs_.count(Upper(guid)) > 0;
}

// The top-level names of HKEY_CLASSES_ROOT, counted as scanned keys. Several file-type steps share
// the list through SearchRun.
std::vector<std::wstring> TRegistryCleaner::ListClassesRootKeys() {
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, L"");
    auto list = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(list.size());
    return list;
}

// The class IDs of the chosen view, shared by all COM steps of that view.
std::vector<std::wstring> TRegistryCleaner::ListClsidKeys(bool wow) {
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, wow ? L"WOW6432Node\\CLSID" : L"CLSID");
    auto list = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(list.size());
    return list;
}

namespace {
// ".JNT" is never treated as a file type from major version 6 on.
bool SkipJnt(const std::wstring& k) { return WindowsMajor >= 6 && EqualsI(k, L".JNT"); }
}  // namespace

// For each class key that is not a GUID, the program in its shell command is taken, cut after
// ".EXE", and reported when FileTest accepts it. The fix deletes the whole class key.
void TRegistryCleaner::SEARCH_FILEFORMAT_WRONGEXE(const std::vector<std::wstring>& keyList, int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& k = keyList[i];
        if (k.empty() || k[0] == L'{' || SkipJnt(k)) continue;
        const ClassInfo& c = Class(k);
        if (c.command.empty()) continue;
        std::wstring path = CutAfterExe(NormalizeReferencedPath(FixProgramFilesMacro(c.command)));
        // The DVD Maker program is never reported.
        if (Upper(path).find(L"\\DVD MAKER\\DVDMAKER.EXE") != std::wstring::npos) continue;
        if (!FileTest(path) || !Writable(HKEY_CLASSES_ROOT, k)) continue;
        if (auto* d = AddResult(path, k, {}, k, HKEY_CLASSES_ROOT, category, group, true, k, {})) {
            // Filename then holds the whole program path, not just its last part.
            d->Filename = path;
            const auto& map = DotKeyByProgId(keyList);
            auto it = map.find(Upper(k));
            // Shows the extension whose default names this ProgID. Without one, "txtfile" shows as
            // ".txtfile".
            d->AdditionalInfo = it != map.end() ? it->second : L"." + k;
        }
    }
}

// Reports class keys that are empty: no default text, no subkeys and no named values. An existing
// but empty default value is allowed.
void TRegistryCleaner::SEARCH_FILEFORMAT_EMPTY(const std::vector<std::wstring>& keyList, int group, int category) {
    if (Stopped()) return;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& k = keyList[i];
        if (k.empty() || k[0] == L'{' || SkipJnt(k)) continue;
        if (EqualsI(k, L"CLSID") || EqualsI(k, L"SYMANTEC.NORTON.UIWEBHOST") || EqualsI(k, L"SYMANTEC.NORTON.UIWEBHOST.1"))
            continue;
        const ClassInfo& c = Class(k);
        if (!c.open || !c.def.empty() || c.counts.subkeys != 0) continue;
        // The default value is part of the value count. With 1 value, a default present and empty
        // text, named is 0 and the key is reported.
        const DWORD named = c.counts.values - (c.hasDefault ? 1 : 0);
        if (named != 0) continue;
        if (!Writable(HKEY_CLASSES_ROOT, k)) continue;
        AddResult({}, k, {}, k, HKEY_CLASSES_ROOT, category, group, true, k, {});
    }
}

// An extension key whose default names a ProgID with no top-level key of its own is deleted.
// MissingKey keeps that ProgID for the description.
void TRegistryCleaner::SEARCH_FILEFORMAT_LINKMISSING(const std::vector<std::wstring>& keyList, int group, int category) {
    if (Stopped()) return;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& k = keyList[i];
        if (k.empty() || k[0] != L'.') continue;
        if (WindowsMajor >= 6 && (EqualsI(k, L".JNT") || EqualsI(k, L".PANO"))) continue;
        const std::wstring p = Trim(Class(k).def);
        if (p.empty() || ClassesRootHas(p)) continue;
        if (!Writable(HKEY_CLASSES_ROOT, k)) continue;
        if (auto* d = AddResult({}, k, {}, k, HKEY_CLASSES_ROOT, category, group, true, k, {})) {
            d->AdditionalInfo = p;
            d->MissingKey = p;
        }
    }
}

// ProgIDs only, since extensions and GUIDs are skipped. IconFile drops the icon index. A reported
// file deletes just the DefaultIcon subkey.
void TRegistryCleaner::SEARCH_FILEFORMAT_WRONGICON(const std::vector<std::wstring>& keyList, int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& k = keyList[i];
        if (k.empty() || k[0] == L'{' || k[0] == L'.') continue;
        const ClassInfo& c = Class(k);
        if (!c.hasDefaultIcon) continue;
        const auto icon = IconFile(c.defaultIcon);
        if (!icon) continue;
        const std::wstring path = NormalizeReferencedPath(FixProgramFilesMacro(*icon));
        const std::wstring key = k + L"\\DefaultIcon";
        if (!FileTest(path) || !Writable(HKEY_CLASSES_ROOT, key)) continue;
        if (auto* d = AddResult(path, k, {}, key, HKEY_CLASSES_ROOT, category, group, true, key, {})) {
            d->Filename = path;
            const auto& map = DotKeyByProgId(keyList);
            auto it = map.find(Upper(k));
            d->AdditionalInfo = it != map.end() ? it->second : L"." + k;
        }
    }
}

namespace {
// Relative to the user's hive, and mapped by UserKey.
const std::wstring kFileExts = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts";
}

// An extension under FileExts is reported when it has no default text, no ProgID value and no
// child key with values. Deeper levels below the children are not looked at.
void TRegistryCleaner::SEARCH_EMPTYOPENWITH(int group, int category) {
    if (Stopped()) return;
    auto [root, base] = UserKey(kFileExts);
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    const auto subs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    for (size_t i = 0; i < subs.size() && !Stopped(); ++i) {
        Tick(i, subs.size());
        const std::wstring& x = subs[i];
        if (x.empty() || x[0] != L'.') continue;
        // Skips "." and these extensions, compared without case.
        bool skip = false;
        for (const wchar_t* s : {L".", L".MANIFEST", L".KEY", L".EXE", L".XHT", L".XHTML", L".JSON"})
            skip = skip || EqualsI(x, s);
        if (skip) continue;
        UniqueHKey s = OpenRead(h.get(), x);
        if (!s || !DefaultText(s.get()).empty() || RegValueExistsInKey(s.get(), L"ProgID")) continue;
        bool anyValue = false;
        for (const auto& child : ListSubKeys(s.get())) {
            UniqueHKey c = OpenRead(s.get(), child);
            KeyCounts kc;
            if (!Counts(c.get(), kc) || kc.values > 0) {  // unreadable counts as holding values
                anyValue = true;
                break;
            }
        }
        if (anyValue) continue;
        const std::wstring key = base + L"\\" + x;
        if (!Writable(root, key)) continue;
        AddResult({}, x, {}, key, root, category, group, true, key, {});
    }
}

// Reports FileExts extensions that have no top-level key in HKEY_CLASSES_ROOT. Names with a quote
// are skipped.
void TRegistryCleaner::SEARCH_INVALID_OPENWITH(int group, int category) {
    if (Stopped()) return;
    auto [root, base] = UserKey(kFileExts);
    UniqueHKey h = OpenRead(root, base);
    if (!h) return;
    const auto subs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(subs.size());
    for (size_t i = 0; i < subs.size() && !Stopped(); ++i) {
        Tick(i, subs.size());
        const std::wstring& x = subs[i];
        if (x.empty() || x[0] != L'.' || x.find(L'"') != std::wstring::npos) continue;
        bool skip = false;
        for (const wchar_t* s : {L".MANIFEST", L".XHT", L".KEY", L".EXE", L".CHM", L".EPUB", L".EML"})
            skip = skip || EqualsI(x, s);
        if (skip || ClassesRootHas(x)) continue;
        const std::wstring key = base + L"\\" + x;
        // Group 7 is the empty open-with check, which runs earlier in Checks(). An extension
        // already reported there is not reported twice.
        if (FindResultByKey(7, root, key)) continue;
        if (!Writable(root, key)) continue;
        AddResult({}, x, {}, key, root, category, group, true, key, {});
    }
}

// The result shows the command key but deletes the whole Applications\<name> key.
void TRegistryCleaner::SEARCH_FILEFORMAT_APPLICATIONS(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, L"Applications");
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& sub) {
        const std::wstring& a = sub;
        if (!EndsWithI(a, L".EXE")) return;
        // Only the plain shape A\shell\open\command with one value and nothing else.
        UniqueHKey ka = OpenRead(h.get(), a);
        KeyCounts c;
        // The counts read at each level are reused for the next, and a failed open ends the test.
        if (!Counts(ka.get(), c) || c.values != 0 || c.subkeys != 1) return;
        UniqueHKey ks = OpenRead(ka.get(), L"shell");
        if (!Counts(ks.get(), c) || c.values != 0 || c.subkeys != 1) return;
        UniqueHKey ko = OpenRead(ks.get(), L"open");
        if (!Counts(ko.get(), c) || c.values != 0 || c.subkeys != 1) return;
        UniqueHKey kc = OpenRead(ko.get(), L"command");
        // The one value of "command" is its default, which holds the command line.
        if (!Counts(kc.get(), c) || c.values != 1 || c.subkeys != 0) return;
        const std::wstring command = DefaultText(kc.get());
        if (command.empty()) return;
        const std::wstring path = CutAfterExe(NormalizeReferencedPath(FixProgramFilesMacro(command)));
        if (Upper(path).find(L"\\DVD MAKER\\DVDMAKER.EXE") != std::wstring::npos) return;
        const std::wstring key = L"Applications\\" + a;
        if (!FileTest(path) || !Writable(HKEY_CLASSES_ROOT, key)) return;
        if (auto* d = AddResult(path, a, {}, key + L"\\shell\\open\\command", HKEY_CLASSES_ROOT, category, group, true,
                                key, {}))
            d->Filename = path;
    });
}

// ---- COM ----------------------------------------------------------------------------------

const TRegistryCleaner::ClsidInfo& TRegistryCleaner::Clsid(const std::wstring& name, bool wow) {
    // Cached per view, so the same GUID in the native and the 32-bit tree is read and kept
    // separately.
    const std::wstring id = (wow ? L"32|" : L"64|") + name;
    auto it = clsidCache_.find(id);
    if (it != clsidCache_.end()) return *it->second;
    auto info = std::make_unique<ClsidInfo>();
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, (wow ? L"WOW6432Node\\CLSID\\" : L"CLSID\\") + name);
    if (h) {
        info->open = true;
        info->name = DefaultText(h.get());
        KeyCounts c;
        // Subkeys are read only when the class has any, so a bare class key costs one open.
        if (Counts(h.get(), c) && c.subkeys > 0) {
            // A subkey that cannot be opened keeps open false and zero counts.
            auto read = [&](const wchar_t* sub, ClsidInfo::Sub& out) {
                UniqueHKey s = OpenRead(h.get(), sub);
                if (!s) return;
                out.open = true;
                Counts(s.get(), out.counts);
                out.def = DefaultText(s.get());
            };
            read(L"InprocServer32", info->inproc32);
            read(L"InprocServer", info->inproc);
            read(L"ToolBoxBitmap32", info->toolbox);
            read(L"TypeLib", info->typelib);
        }
    }
    return *clsidCache_.emplace(id, std::move(info)).first->second;
}

namespace {
std::wstring ClsidBase(bool wow) { return wow ? L"WOW6432Node\\CLSID" : L"CLSID"; }
}

// Reads the ToolBoxBitmap32 default of each class as an icon reference. A missing file deletes
// that subkey, shown under the class name or its GUID.
void TRegistryCleaner::SEARCH_COM_TOOLBOXBITMAP(const std::vector<std::wstring>& keyList, int group, int category,
                                                bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const ClsidInfo& c = Clsid(keyList[i], wow);
        if (!c.toolbox.open) continue;
        const auto icon = IconFile(c.toolbox.def);
        if (!icon) continue;
        const std::wstring path = NormalizeReferencedPath(FixForView(*icon, wow));
        const std::wstring key = ClsidBase(wow) + L"\\" + keyList[i] + L"\\ToolBoxBitmap32";
        if (!FileTest(path) || !Writable(HKEY_CLASSES_ROOT, key)) continue;
        if (auto* d = AddResult(path, c.name.empty() ? keyList[i] : c.name, {}, key, HKEY_CLASSES_ROOT, category, group,
                                true, key, {}))
            d->Filename = path;
    }
}

// The default of InprocServer32 names the server module. An empty default is left to the
// empty-subkey check.
void TRegistryCleaner::SEARCH_COM_INPROCSERVER32(const std::vector<std::wstring>& keyList, int group, int category,
                                                 bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    ErrorModeScope em;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& id = keyList[i];
        // These two class IDs are never reported.
        if (id == L"{09D32393-10DA-4eca-91AA-AD11C69DB966}" || id == L"{FD7B051A-1E54-41f8-8A87-2F4349A8CCC8}") continue;
        const ClsidInfo& c = Clsid(id, wow);
        if (!c.inproc32.open || c.inproc32.def.empty()) continue;
        const std::wstring path = NormalizeReferencedPath(FixForView(c.inproc32.def, wow));
        const std::wstring key = ClsidBase(wow) + L"\\" + id + L"\\InprocServer32";
        if (!FileTest(path) || !Writable(HKEY_CLASSES_ROOT, key)) continue;
        if (auto* d = AddResult(path, c.name.empty() ? id : c.name, {}, key, HKEY_CLASSES_ROOT, category, group, true,
                                key, {}))
            d->Filename = path;
    }
}

// which selects the subkey: 0 for InprocServer32, 1 for InprocServer and 2 for ToolBoxBitmap32. A
// subkey is reported when it opens and holds no values, no subkeys and no default text.
void TRegistryCleaner::ScanComEmpty(const std::vector<std::wstring>& keyList, int group, int category, bool wow,
                                    int which) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    // Kept in the order of which, so names[which] names the subkey that was tested.
    static const wchar_t* const names[] = {L"InprocServer32", L"InprocServer", L"ToolBoxBitmap32"};
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const ClsidInfo& c = Clsid(keyList[i], wow);
        const ClsidInfo::Sub& s = which == 0 ? c.inproc32 : which == 1 ? c.inproc : c.toolbox;
        if (!s.open || s.counts.values != 0 || s.counts.subkeys != 0 || !Trim(s.def).empty()) continue;
        const std::wstring key = ClsidBase(wow) + L"\\" + keyList[i] + L"\\" + names[which];
        if (!Writable(HKEY_CLASSES_ROOT, key)) continue;
        AddResult({}, c.name.empty() ? keyList[i] : c.name, {}, key, HKEY_CLASSES_ROOT, category, group, true, key, {});
    }
}

// which = 0: empty InprocServer32 subkeys.
void TRegistryCleaner::SEARCH_COM_EMPTY_INPROCSERVER32(const std::vector<std::wstring>& keyList, int group,
                                                       int category, bool wow) {
    ScanComEmpty(keyList, group, category, wow, 0);
}
// which = 1: empty InprocServer subkeys.
void TRegistryCleaner::SEARCH_COM_EMPTY_INPROCSERVER(const std::vector<std::wstring>& keyList, int group, int category,
                                                     bool wow) {
    ScanComEmpty(keyList, group, category, wow, 1);
}
// which = 2: empty ToolBoxBitmap32 subkeys.
void TRegistryCleaner::SEARCH_COM_EMPTY_TOOLBOXBITMAP(const std::vector<std::wstring>& keyList, int group,
                                                      int category, bool wow) {
    ScanComEmpty(keyList, group, category, wow, 2);
}

// The default of a class's TypeLib subkey must be a GUID found in neither TypeLib list. The fix
// deletes that subkey.
void TRegistryCleaner::SEARCH_COM_TYPELIB_INVALID(const std::vector<std::wstring>& keyList, int group, int category,
                                                  bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    for (size_t i = 0; i < keyList.size() && !Stopped(); ++i) {
        Tick(i, keyList.size());
        const std::wstring& id = keyList[i];
        const ClsidInfo& c = Clsid(id, wow);
        if (!c.typelib.open) continue;
        const std::wstring t = c.typelib.def;
        if (t.empty() || t[0] != L'{' || TypeLibExists(t)) continue;
        // In the 32-bit view, a class whose native TypeLib subkey was already reported in this
        // group is left out.
        if (wow && FindResultByKey(group, HKEY_CLASSES_ROOT, L"CLSID\\" + id + L"\\TypeLib")) continue;
        if (EqualsI(c.name, L"SYMDGNHC")) continue;
        const std::wstring key = ClsidBase(wow) + L"\\" + id + L"\\TypeLib";
        if (!Writable(HKEY_CLASSES_ROOT, key)) continue;
        // The description points to the native TypeLib location, for the 32-bit view too.
        if (auto* d = AddResult({}, c.name.empty() ? id : c.name, {}, key, HKEY_CLASSES_ROOT, category, group, true, key,
                                {}))
            d->AdditionalInfo = L"HKEY_CLASSES_ROOT\\TypeLib\\" + t;
    }
}

// Walks each library and each of its version keys, and reports a HELPDIR subkey that has no
// subkeys, at most one value and no default text.
void TRegistryCleaner::SEARCH_TYPELIB_EMPTY_HELPDIR(int group, int category, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    const std::wstring base = wow ? L"Wow6432Node\\TypeLib" : L"TypeLib";
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, base);
    if (!h) return;
    const auto libs = ListSubKeys(h.get());
    Stat_KeysScanned += static_cast<uint32_t>(libs.size());
    for (size_t i = 0; i < libs.size() && !Stopped(); ++i) {
        Tick(i, libs.size());
        const std::wstring& l = libs[i];
        // These two library IDs are never reported.
        if (l == L"{957191F2-F78B-41C6-87D6-87D562930EA9}" || l == L"{C2EF276A-4D20-44E9-B9D2-29F129EB826B}") continue;
        UniqueHKey lk = OpenRead(h.get(), l);
        if (!lk) continue;
        for (const auto& v : ListSubKeys(lk.get())) {
            UniqueHKey vk = OpenRead(lk.get(), v);
            // A version key that fails to open gives a null handle, so this open and the count
            // test fail with it.
            UniqueHKey hd = OpenRead(vk.get(), L"HELPDIR");
            KeyCounts c;
            // One value is allowed, so that a HELPDIR whose only value is an empty default is
            // still reported.
            if (!Counts(hd.get(), c) || c.values > 1 || c.subkeys != 0 || !DefaultText(hd.get()).empty()) continue;
            const std::wstring rel = l + L"\\" + v + L"\\HELPDIR";
            if (wow && FindResultByKey(group, HKEY_CLASSES_ROOT, L"TypeLib\\" + rel)) continue;
            const std::wstring key = base + L"\\" + rel;
            if (!Writable(HKEY_CLASSES_ROOT, key)) continue;
            // Shows the version key's default text, or "<library>\<version>" when it has none.
            const std::wstring name = DefaultText(vk.get());
            if (auto* d = AddResult({}, name.empty() ? l + L"\\" + v : name, {}, key, HKEY_CLASSES_ROOT, category, group,
                                    true, key, {}))
                d->AdditionalInfo = v + L"\\HELPDIR";
        }
    }
}

// Reports interfaces whose TypeLib default names a GUID that is not registered. The TypeLib subkey
// is deleted.
void TRegistryCleaner::SEARCH_INTERFACE_TYPELIB_INVALID(int group, int category, bool wow) {
    if (Stopped() || (wow && !Is64BitWindows)) return;
    const std::wstring base = wow ? L"Wow6432Node\\Interface" : L"Interface";
    UniqueHKey h = OpenRead(HKEY_CLASSES_ROOT, base);
    if (!h) return;
    EachSubKey(h.get(), [&](const std::wstring& id) {
        UniqueHKey tk = OpenRead(h.get(), id + L"\\TypeLib");
        if (!tk) return;
        const std::wstring t = DefaultText(tk.get());
        if (t.empty() || t[0] != L'{' || TypeLibExists(t)) return;
        if (wow && FindResultByKey(group, HKEY_CLASSES_ROOT, L"Interface\\" + id + L"\\TypeLib")) return;
        // The interface key is opened only for an interface that will be reported, to read its
        // name.
        UniqueHKey ik = OpenRead(h.get(), id);
        std::wstring name = DefaultText(ik.get());
        if (name.empty()) name = id;
        if (EqualsI(name, L"IBACKUPLOCATIONSSHELLFOLDERIMPL")) return;
        const std::wstring key = base + L"\\" + id + L"\\TypeLib";
        if (!Writable(HKEY_CLASSES_ROOT, key)) return;
        if (auto* d = AddResult({}, name, {}, key, HKEY_CLASSES_ROOT, category, group, true, key, {}))
            d->AdditionalInfo = L"HKEY_CLASSES_ROOT\\TypeLib\\" + t;
    });
}

// Firewall rules from ControlSet001 to ControlSet009 are gathered first and checked afterwards. A
// rule whose program is missing deletes its value.
void TRegistryCleaner::SEARCH_FIREWALL_RULES(int group, int category) {
    if (Stopped()) return;
    ErrorModeScope em;
    struct Rule {
        std::wstring key, name, data;
    };
    std::vector<Rule> rules;
    for (int n = 1; n <= 9; ++n) {
        // Sets that are not there fail to open and are skipped.
        const std::wstring key = L"SYSTEM\\ControlSet00" + std::to_wstring(n) +
                                 L"\\services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
        UniqueHKey h = OpenRead(HKEY_LOCAL_MACHINE, key);
        if (!h) continue;
        for (auto& v : ListValues(h.get())) rules.push_back({key, v.name, v.Text()});
    }
    // Each rule is counted as one scanned key.
    Stat_KeysScanned += static_cast<uint32_t>(rules.size());
    for (size_t i = 0; i < rules.size() && !Stopped(); ++i) {
        Tick(i, rules.size());
        const Rule& r = rules[i];
        // Example: "v2.10|Action=Allow|App=C:\X\y.exe|Name=Z|" gives "C:\X\y.exe", the text
        // between "|App=" and the next bar.
        const size_t p = FindI(r.data, L"|APP=");
        if (p == std::wstring::npos) continue;
        std::wstring app = r.data.substr(p + 5);
        const size_t bar = app.find(L'|');
        if (bar != std::wstring::npos) app.resize(bar);
        // At least eight characters, local, absolute and ending in ".EXE", so that a macro or
        // service name is not tested.
        if (app.size() <= 7 || !IsLocalAbsolute(app) || !EndsWithI(app, L".EXE")) continue;
        // Uses ReferencedFileExists, not FileTest.
        if (ReferencedFileExists(app) || !Writable(HKEY_LOCAL_MACHINE, r.key)) continue;
        AddResult(app, r.name, r.name, r.key, HKEY_LOCAL_MACHINE, category, group, false, r.key, r.name);
    }
}

// ---- the whole search ----------------------------------------------------------------------

// What the steps of one search share: the key lists that several checks walk.
struct TRegistryCleaner::SearchRun {
    // Filled by the list steps of Checks() and read by the steps after them in the same search.
    std::vector<std::wstring> classKeys;
    std::vector<std::wstring> clsidKeys[2];  // [wow]
};

// Order matters. The list steps come before the steps that read their lists, each native pass
// comes before its 32-bit pass, which looks up native results, and the empty open-with check
// (group 7) comes before the invalid one. Each lambda passes the result group first and the page's
// combo index second.
const std::vector<TRegistryCleaner::CheckStep>& TRegistryCleaner::Checks() {
    using R = TRegistryCleaner;
    using S = SearchRun;
    // group, category (the page's combo index) and, where a check has them, its variants.
    static const std::vector<CheckStep> steps = {
        {RC_CAT_SHARED, false, [](R& r, S&) { r.SEARCH_SHARED(1, 3, false); }},
        {RC_CAT_SHARED, true, [](R& r, S&) { r.SEARCH_SHARED(1, 3, true); }},
        {RC_CAT_HELP, false, [](R& r, S&) { r.SEARCH_HELPFILES(2, 6, L"Help", false); }},
        {RC_CAT_HELP, false, [](R& r, S&) { r.SEARCH_HELPFILES(2, 6, L"HTML Help", false); }},
        {RC_CAT_HELP, true, [](R& r, S&) { r.SEARCH_HELPFILES(2, 6, L"Help", true); }},
        {RC_CAT_HELP, true, [](R& r, S&) { r.SEARCH_HELPFILES(2, 6, L"HTML Help", true); }},
        {RC_CAT_HELP, false, [](R& r, S&) { r.SEARCH_HELPFILES_ZEROBYTES(13, 6, L"Help", false); }},
        {RC_CAT_HELP, false, [](R& r, S&) { r.SEARCH_HELPFILES_ZEROBYTES(13, 6, L"HTML Help", false); }},
        {RC_CAT_HELP, true, [](R& r, S&) { r.SEARCH_HELPFILES_ZEROBYTES(13, 6, L"Help", true); }},
        {RC_CAT_HELP, true, [](R& r, S&) { r.SEARCH_HELPFILES_ZEROBYTES(13, 6, L"HTML Help", true); }},
        {RC_CAT_HELP, false, [](R& r, S&) { r.SEARCH_MMC(15, 6); }},
        {RC_CAT_APPPATHS, false, [](R& r, S&) { r.SEARCH_APPPATHS(3, 7); }},
        {RC_CAT_APPPATHS, false, [](R& r, S&) { r.SEARCH_APPPATHS_EMPTY(14, 7); }},
        {RC_CAT_APPPATHS, false, [](R& r, S&) { r.SEARCH_APPPATHS_VALUES(3, 7); }},
        {RC_CAT_FONTS, false, [](R& r, S&) { r.SEARCH_FONTS(4, 4); }},
        {RC_CAT_MEDIA, false, [](R& r, S&) { r.SEARCH_MEDIA(5, 5); }},
        {RC_CAT_STARTMENU, false, [](R& r, S&) { r.SEARCH_MISSING_STARTMENU(6, 8); }},
        {RC_CAT_SOFTWARE, false, [](R& r, S&) { r.SEARCH_INSTALLERARP(21, 9); }},
        {RC_CAT_SOFTWARE, false, [](R& r, S&) { r.SEARCH_INSTALLERPATH(20, 9); }},
        {RC_CAT_SOFTWARE, false, [](R& r, S&) {
             // Native first: the 32-bit pass in the next call skips what the native pass found.
             r.SEARCH_UNINSTALLKEYS_INSTALLPATH(22, 9, false);
             r.SEARCH_UNINSTALLKEYS_INSTALLPATH(22, 9, true);
         }},
        {RC_CAT_SOFTWARE, false, [](R& r, S&) {
             r.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, false, HKEY_LOCAL_MACHINE);
             r.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, false, HKEY_CURRENT_USER);
         }},
        {RC_CAT_SOFTWARE, false, [](R& r, S&) {
             r.SEARCH_EMPTY_UNINSTALLKEYS(16, 9, false);
             // This step is not marked x64Only, so it counts on 32-bit Windows too, and its 32-bit
             // part returns here.
             if (!Is64BitWindows) return;
             r.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, true, HKEY_LOCAL_MACHINE);
             r.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, true, HKEY_CURRENT_USER);
             r.SEARCH_EMPTY_UNINSTALLKEYS(16, 9, true);
         }},
        {RC_CAT_HISTORY, false, [](R& r, S&) { r.SEARCH_WINDOWSHISTORY_USERASSIST(8, 10); }},
        {RC_CAT_HISTORY, false, [](R& r, S&) { r.SEARCH_LOSTMRU(9, 10); }},
        {RC_CAT_HISTORY, false, [](R& r, S&) { r.SEARCH_MUI_CACHE(10, 10); }},
        {RC_CAT_HISTORY, false, [](R& r, S&) {
             r.SEARCH_MRU_APPLETS(17, 10, kWinCV + L"\\Applets\\Paint\\Recent File List", HKEY_CURRENT_USER);
         }},
        {RC_CAT_HISTORY, false, [](R& r, S&) {
             r.SEARCH_MRU_APPLETS(18, 10, kWinCV + L"\\Applets\\Wordpad\\Recent File List", HKEY_CURRENT_USER);
         }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S& s) { s.classKeys = r.ListClassesRootKeys(); }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S& s) { r.SEARCH_FILEFORMAT_WRONGEXE(s.classKeys, 30, 1); }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S& s) {
             // Both checks read the same cached class data, so the second costs no new key opens.
             r.SEARCH_FILEFORMAT_EMPTY(s.classKeys, 31, 1);
             r.SEARCH_FILEFORMAT_LINKMISSING(s.classKeys, 32, 1);
         }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S& s) { r.SEARCH_FILEFORMAT_WRONGICON(s.classKeys, 33, 1); }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S&) { r.SEARCH_EMPTYOPENWITH(7, 1); }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S&) { r.SEARCH_INVALID_OPENWITH(11, 1); }},
        {RC_CAT_FILEFORMATS, false, [](R& r, S&) { r.SEARCH_FILEFORMAT_APPLICATIONS(34, 1); }},
        {RC_CAT_FILEFORMATS, false, [](R&, S&) {}},  // the page counts the category's end as a step
        {RC_CAT_COM, false, [](R& r, S& s) { s.clsidKeys[0] = r.ListClsidKeys(false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_TOOLBOXBITMAP(s.clsidKeys[0], 41, 2, false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_INPROCSERVER32(s.clsidKeys[0], 40, 2, false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_EMPTY_INPROCSERVER32(s.clsidKeys[0], 42, 2, false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_EMPTY_INPROCSERVER(s.clsidKeys[0], 44, 2, false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_EMPTY_TOOLBOXBITMAP(s.clsidKeys[0], 43, 2, false); }},
        {RC_CAT_COM, false, [](R& r, S& s) { r.SEARCH_COM_TYPELIB_INVALID(s.clsidKeys[0], 46, 2, false); }},
        {RC_CAT_COM, true, [](R& r, S& s) { s.clsidKeys[1] = r.ListClsidKeys(true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_TOOLBOXBITMAP(s.clsidKeys[1], 41, 2, true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_INPROCSERVER32(s.clsidKeys[1], 40, 2, true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_EMPTY_INPROCSERVER32(s.clsidKeys[1], 42, 2, true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_EMPTY_INPROCSERVER(s.clsidKeys[1], 44, 2, true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_EMPTY_TOOLBOXBITMAP(s.clsidKeys[1], 43, 2, true); }},
        {RC_CAT_COM, true, [](R& r, S& s) { r.SEARCH_COM_TYPELIB_INVALID(s.clsidKeys[1], 46, 2, true); }},
        {RC_CAT_COM, false, [](R& r, S&) { r.SEARCH_TYPELIB_EMPTY_HELPDIR(50, 2, false); }},
        {RC_CAT_COM, true, [](R& r, S&) { r.SEARCH_TYPELIB_EMPTY_HELPDIR(50, 2, true); }},
        {RC_CAT_COM, false, [](R& r, S&) { r.SEARCH_INTERFACE_TYPELIB_INVALID(51, 2, false); }},
        {RC_CAT_COM, true, [](R& r, S&) { r.SEARCH_INTERFACE_TYPELIB_INVALID(51, 2, true); }},
        {RC_CAT_FIREWALL, false, [](R& r, S&) { r.SEARCH_FIREWALL_RULES(60, 11); }},
    };
    // Built once per process, on first call.
    return steps;
}

// The number of steps that Search runs for these categories when it is not stopped: the maximum
// for a progress bar that onStep advances.
int TRegistryCleaner::SearchSteps(const TRCCategories& c) {
    int n = 0;
    for (const CheckStep& s : Checks())
        if (c.Has(s.category) && (!s.x64Only || Is64BitWindows)) ++n;
    return n;
}

// Captures this and a copy of the categories. The cleaner must outlive the job. Job is set only
// while the search runs, so Stopped and Tick go through the job.
JobRunner::Work TRegistryCleaner::SearchJob(const TRCCategories& categories) {
    return [this, categories](IJobProgress& progress) {
        Job = &progress;
        Search(categories);
        Job = nullptr;
    };
}

// The steps of a category are next to each other in Checks(), so each category is announced once.
// A stop is seen here only when the category changes, and steps of a category already running rely
// on their own Stopped tests.
void TRegistryCleaner::Search(const TRCCategories& cats, const std::function<void(int)>& onCategory,
                              const std::function<void()>& onStep) {
    // The tree is not cleared here, only the caches.
    ClearCaches();
    Status_Search = true;
    SearchRun run;
    int current = -1;       // the category whose steps run now
    bool skipping = false;  // not chosen, or the search was stopped before it began
    for (const CheckStep& s : Checks()) {
        if (s.category != current) {
            current = s.category;
            // A stop before a category starts skips that category and every later one.
            skipping = Stopped() || !cats.Has(current);
            if (!skipping && onCategory) onCategory(current);
        }
        if (skipping || (s.x64Only && !Is64BitWindows)) continue;
        s.run(*this, run);
        if (onStep) onStep();
    }
    // The flag is reset after a stopped search too.
    Status_Search = false;
}

// ---- results ---------------------------------------------------------------------------------

namespace {
// Keeps the nodes for which keep is true, in their order and with their checked and selected
// marks. The data is moved out of the old nodes, which are then cleared.
template <typename Keep>
void FilterTree(TRegCleanerTree& tree, Keep keep) {
    TRegCleanerTree kept;
    for (size_t i = 0; i < tree.Count(); ++i) {
        auto& n = tree.At(i);
        if (!keep(n.data)) continue;
        kept.Add() = std::move(n.data);
        kept.At(kept.Count() - 1).checked = n.checked;
        kept.At(kept.Count() - 1).selected = n.selected;
    }
    tree.Clear();
    for (size_t i = 0; i < kept.Count(); ++i) {
        auto& n = kept.At(i);
        tree.Add() = std::move(n.data);
        tree.At(tree.Count() - 1).checked = n.checked;
        tree.At(tree.Count() - 1).selected = n.selected;
    }
}
}  // namespace

// Only a key fix is a key exception. A value fix keeps its value name, even when empty, which
// means the default value.
TRCException RC_ExceptionFor(const TTreeData_RegCleaner& d) {
    TRCException e;
    e.IsKey = d.DeleteKey && !d.DeleteValue;
    e.RootName = RootKeyName(d.Delete_Root);
    e.Key = d.Delete_Key;
    e.Value = e.IsKey ? std::wstring() : d.Delete_Value;
    return e;
}

// The caption must be one of the two message texts. Any other caption gives nullopt.
std::optional<TRCException> RC_ExceptionFromListItem(const std::wstring& caption, const std::wstring& rootName,
                                                     const std::wstring& key, const std::wstring& value) {
    TRCException e;
    if (caption == Msg(MessageId::MESSAGE_RC_KEY)) e.IsKey = true;
    else if (caption != Msg(MessageId::MESSAGE_RC_VALUE)) return std::nullopt;
    e.RootName = rootName;
    e.Key = key;
    e.Value = e.IsKey ? std::wstring() : value;
    return e;
}

std::wstring RC_ExceptionCaption(const TRCException& e) {
    return Msg(e.IsKey ? MessageId::MESSAGE_RC_KEY : MessageId::MESSAGE_RC_VALUE);
}

// Removes every result that matches an exception and returns how many were removed. Example: the
// exception {value, HKEY_LOCAL_MACHINE, "Software\X", "Path"} removes a result that deletes value
// "path" of "SOFTWARE\x".
int TRegistryCleaner::Apply_Exceptions(const std::vector<TRCException>& exceptions) {
    if (exceptions.empty()) return 0;
    // The registry compares names without case; so do the exceptions.
    auto id = [](const TRCException& e) {
        // Key and value exceptions get different prefixes, so a key exception cannot match a value
        // fix in the same key.
        return std::wstring(e.IsKey ? L"K|" : L"V|") + Upper(e.RootName) + L"|" + Upper(e.Key) + L"|" +
               (e.IsKey ? std::wstring() : Upper(e.Value));
    };
    std::unordered_set<std::wstring> set;
    for (const auto& e : exceptions) set.insert(id(e));
    const size_t before = FTree->Count();
    FilterTree(*FTree, [&](const TTreeData_RegCleaner& d) { return set.count(id(RC_ExceptionFor(d))) == 0; });
    // A count that the tree cannot reach forces the next lookup to rebuild the index.
    indexedCount_ = static_cast<size_t>(-1);
    return static_cast<int>(before - FTree->Count());
}

// Handles each checked node not yet fixed. A value or key that is already gone is marked fixed
// without a backup. Anything else is deleted only after its backup succeeds. Fixed nodes are only
// marked, and RemoveDeletedFilesFromTree drops them. Returns the number marked fixed.
int TRegistryCleaner::DeleteCheckedEntries(const std::wstring& backupFile) {
    // The counters describe this run only.
    Stat_ValuesDeleted = Stat_KeysDeleted = Stat_DeletedTreeObjects_forWartungsScan = 0;
    int count = 0;
    Status_Delete = true;
    size_t total = 0, done = 0;
    // total counts every checked node, those already fixed included.
    for (size_t i = 0; i < FTree->Count(); ++i)
        if (FTree->At(i).checked) ++total;
    // A fixed node is counted once, whether it was deleted now or was already gone.
    auto fixed = [&](TTreeData_RegCleaner& d) {
        d.RemoveFromTree = true;
        ++Stat_DeletedTreeObjects_forWartungsScan;
        ++count;
    };
    for (size_t i = 0; i < FTree->Count() && !Stopped(); ++i) {
        auto& node = FTree->At(i);
        if (!node.checked) continue;
        auto& d = node.data;
        if (d.RemoveFromTree) continue;
        Tick(done++, total);
        if (d.DeleteValue) {
            // A key that is gone takes its values with it; a named value that is gone is fixed.
            const bool keyThere = RegKeyExists(d.Delete_Root, d.Delete_Key);
            if (!keyThere || !RegValueExists(d.Delete_Root, d.Delete_Key, d.Delete_Value)) {
                fixed(d);
                continue;
            }
            // When the backup fails, the value stays and the node stays unfixed.
            if (!Backup_RegistryValue(d.Delete_Root, d.Delete_Key, d.Delete_Value, backupFile)) {
                DebugLine(L"ValueToBackup=false ; " + d.Delete_Key + L" ; Value=" + d.Delete_Value);
                continue;
            }
            bool ok = RegDeleteValue(d.Delete_Root, d.Delete_Key, d.Delete_Value);
            // When deleting the default value fails, the default is overwritten with empty text
            // instead, and a successful write counts as a deleted value.
            if (!ok && d.Delete_Value.empty()) {
                DebugLine(L"DeleteValue=false ; " + d.Delete_Key + L" ; Value=" + d.Delete_Value);
                ok = RegWriteString(d.Delete_Root, d.Delete_Key, L"", L"");
            }
            if (ok) {
                ++Stat_ValuesDeleted;
                fixed(d);
            }
        } else if (d.DeleteKey) {
            if (!RegKeyExists(d.Delete_Root, d.Delete_Key)) {
                fixed(d);
                continue;
            }
            // As for values: no backup, no deletion.
            if (!Backup_RegistryKey(d.Delete_Root, d.Delete_Key, backupFile)) {
                DebugLine(L"KeyToBackup=false ; " + d.Delete_Key);
                continue;
            }
            // The key is deleted with all of its subkeys.
            if (RegDeleteKeyTree(d.Delete_Root, d.Delete_Key)) {
                ++Stat_KeysDeleted;
                fixed(d);
            } else {
                DebugLine(L"DeleteKey=false ; " + d.Delete_Key);
            }
        }
    }
    // Reports the final state even when throttling held back the last Tick.
    if (Progress) Progress(done, total);
    Status_Delete = false;
    // What was deleted is no longer what the lookups saw.
    ClearCaches();
    return count;
}

// Keeps the nodes that were not fixed, so the list shows what is left to do.
void TRegistryCleaner::RemoveDeletedFilesFromTree() {
    FilterTree(*FTree, [](const TTreeData_RegCleaner& d) { return !d.RemoveFromTree; });
    indexedCount_ = static_cast<size_t>(-1);
}

// Keeps only the fixed nodes, such as for a list of what was done.
void TRegistryCleaner::RemoveNONDeletedFilesFromTree() {
    FilterTree(*FTree, [](const TTreeData_RegCleaner& d) { return d.RemoveFromTree; });
    indexedCount_ = static_cast<size_t>(-1);
}

// Counts the results of one combo index, checked or not.
int TRegistryCleaner::Count_ItemsWithThisComboBoxIndex(int category) const {
    int n = 0;
    for (size_t i = 0; i < FTree->Count(); ++i)
        if (FTree->At(i).data.ComboBoxIndex == category) ++n;
    return n;
}

// ---- exceptions file ---------------------------------------------------------------------

std::wstring RC_ExceptionsFile() { return ProgramFolder + L"\\data\\rc_exceptions.txt"; }

// Four lines per exception: "1" for a key or "0" for a value, then the root name, the key and the
// value, which is empty for keys. CRLF ends each line.
bool RC_SaveExceptions(const std::wstring& file, const std::vector<TRCException>& list) {
    std::wstring text;
    for (const auto& e : list) {
        // Line breaks inside a name would shift every later group.
        auto line = [](const std::wstring& s) {
            // A name with a line break would shift every later group of four lines, so the breaks
            // become spaces.
            std::wstring t = s;
            for (auto& c : t)
                if (c == L'\r' || c == L'\n') c = L' ';
            return t + L"\r\n";
        };
        text += line(e.IsKey ? L"1" : L"0") + line(e.RootName) + line(e.Key) + line(e.IsKey ? std::wstring() : e.Value);
    }
    std::string bytes = ToAnsi(text);
    // When the system code page cannot carry the text unchanged, UTF-8 with its byte-order mark is
    // written instead.
    if (FromAnsi(bytes) != text) bytes = "\xEF\xBB\xBF" + ToUtf8(text);
    const std::wstring folder = ExtractFolder(file);
    // The folder is created when missing. A failure there shows up as a failed write.
    if (!folder.empty() && !DirectoryExists(folder)) ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return WriteFileAtomic(file, bytes);
}

// A missing file gives an empty list and true. A file that cannot be read gives false.
bool RC_LoadExceptions(const std::wstring& file, std::vector<TRCException>& list) {
    list.clear();
    if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    std::string bytes;
    if (!ReadFileBytes(file, bytes)) return false;
    // UTF-8 with its mark or the system code page, as the list is written.
    const std::wstring text = FromU16(
        text::DecodeFile(
            bytes, [](std::string_view b) { return ToU16(FromAnsi(b)); },
            [](std::string_view b) { return ToU16(FromUtf8(b)); }, {.utf8Bom = true, .utf16Le = false, .utf16Be = false})
            .text);
    const auto lines = SplitLines(text);
    // Groups of four lines. A group needs at least its kind, root and key, and the last group may
    // lack its value line. With 8 lines, groups start at 0 and 4.
    for (size_t i = 0; i + 2 < lines.size(); i += 4) {
        const std::wstring kind = Trim(lines[i]);
        // A group with a bad kind line is skipped as a whole, so the next group stays aligned.
        if (kind != L"0" && kind != L"1") continue;
        TRCException e;
        e.IsKey = kind == L"1";
        e.RootName = lines[i + 1];
        e.Key = lines[i + 2];
        e.Value = e.IsKey || i + 3 >= lines.size() ? std::wstring() : lines[i + 3];
        // Groups with no root or key are dropped.
        if (e.RootName.empty() || e.Key.empty()) continue;
        list.push_back(std::move(e));
    }
    return true;
}

// ---- statistics ----------------------------------------------------------------------------

bool AddStatistic(const std::wstring& name, int64_t count) {
    // Adds count to the 64-bit total kept under StatsKey. An empty name or a zero count writes
    // nothing and reports success, and a negative count lowers the total.
    if (name.empty() || count == 0) return true;
    const int64_t now = RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, name);
    return RegWriteInt64(HKEY_LOCAL_MACHINE, StatsKey, name, now + count);
}

// ---- descriptions ----------------------------------------------------------------------------

namespace {
// How one result group is described: its message, which field goes on the second line, the fixed
// text when that field is Fixed, and an image-list index.
struct GroupText {
    int group;
    MessageId message;
    enum Detail { None, Folder, FullPath, AdditionalInfo, DisplayName, MissingKey, Fixed } detail;
    const wchar_t* fixed;
    int icon;
};
// One row per result group that a check produces. A group with no row gets empty texts.
const GroupText kGroups[] = {
    {1, MessageId::MESSAGE_RC_DESC_GROUP_SHARED, GroupText::Folder, nullptr, 1},
    {2, MessageId::MESSAGE_RC_DESC_GROUP_HELP, GroupText::Folder, nullptr, 2},
    {3, MessageId::MESSAGE_RC_DESC_GROUP_APPPATH, GroupText::Folder, nullptr, 3},
    {4, MessageId::MESSAGE_RC_DESC_GROUP_FONTS, GroupText::Folder, nullptr, 4},
    {5, MessageId::MESSAGE_RC_DESC_MEDIA, GroupText::FullPath, nullptr, 5},
    {6, MessageId::MESSAGE_RC_DESC_GROUP_STARTMENU, GroupText::AdditionalInfo, nullptr, 6},
    {7, MessageId::MESSAGE_RC_DESC_GROUP_EMPTYOPENWITH, GroupText::None, nullptr, 8},
    {8, MessageId::MESSAGE_RC_DESC_USERASSIST, GroupText::FullPath, nullptr, 9},
    {9, MessageId::MESSAGE_RC_DESC_GROUP_LOSTMRU, GroupText::Folder, nullptr, 10},
    {10, MessageId::MESSAGE_RC_DESC_GROUP_SHARED, GroupText::FullPath, nullptr, 10},
    {11, MessageId::MESSAGE_RC_DESC_GROUP_INVALIDOPENWITH, GroupText::None, nullptr, 20},
    {12, MessageId::MESSAGE_RC_DESC_GROUP_EMPTYSOFTWAREKEY, GroupText::DisplayName, nullptr, 21},
    {13, MessageId::MESSAGE_RC_DESC_GROUP_HELP_ZEROBYTES, GroupText::Folder, nullptr, 22},
    {14, MessageId::MESSAGE_RC_DESC_GROUP_APPPATH_EMPTY, GroupText::None, nullptr, 3},
    {15, MessageId::MESSAGE_RC_DESC_GROUP_MMC, GroupText::FullPath, nullptr, 23},
    {16, MessageId::MESSAGE_RC_DESC_GROUP_EMPTY_UNINSTALLKEY, GroupText::DisplayName, nullptr, 21},
    {17, MessageId::MESSAGE_RC_DESC_GROUP_MRU_PAINT, GroupText::FullPath, nullptr, 0},
    {18, MessageId::MESSAGE_RC_DESC_GROUP_MRU_WORDPAD, GroupText::FullPath, nullptr, 0},
    {20, MessageId::MESSAGE_RC_DESC_GROUP_INSTALLERPATH, GroupText::DisplayName, nullptr, 7},
    {21, MessageId::MESSAGE_RC_DESC_GROUP_INSTALLERARP, GroupText::FullPath, nullptr, 7},
    {22, MessageId::MESSAGE_RC_DESC_GROUP_UNINSTALLKEYS_INSTALLPATH, GroupText::FullPath, nullptr, 24},
    {30, MessageId::MESSAGE_RC_DESC_GROUP_FILEFORMAT2, GroupText::FullPath, nullptr, 11},
    {31, MessageId::MESSAGE_RC_DESC_GROUP_FILEFORMAT3, GroupText::None, nullptr, 12},
    {32, MessageId::MESSAGE_RC_DESC_GROUP_FILEFORMAT, GroupText::MissingKey, nullptr, 13},
    {33, MessageId::MESSAGE_RC_DESC_GROUP_FILEFORMAT4, GroupText::FullPath, nullptr, 14},
    {34, MessageId::MESSAGE_RC_DESC_GROUP_FILEFORMAT_APPLICATIONS, GroupText::FullPath, nullptr, 11},
    {40, MessageId::MESSAGE_RC_DESC_COMOLE2, GroupText::FullPath, nullptr, 16},
    {41, MessageId::MESSAGE_RC_DESC_ICONS, GroupText::FullPath, nullptr, 15},
    {42, MessageId::MESSAGE_RC_DESC_GROUP_EMPTYSUBKEY, GroupText::Fixed, L"InprocServer32", 18},
    {43, MessageId::MESSAGE_RC_DESC_GROUP_EMPTYSUBKEY, GroupText::Fixed, L"ToolboxBitmap32", 17},
    {44, MessageId::MESSAGE_RC_DESC_GROUP_EMPTYSUBKEY, GroupText::Fixed, L"InprocServer", 18},
    {46, MessageId::MESSAGE_RC_DESC_GROUP_INTERFACE_TYPELIB_INVALID, GroupText::AdditionalInfo, nullptr, 19},
    {50, MessageId::MESSAGE_RC_DESC_GROUP_TYPELIB_EMPTY_HELPDIR, GroupText::AdditionalInfo, nullptr, 18},
    {51, MessageId::MESSAGE_RC_DESC_GROUP_INTERFACE_TYPELIB_INVALID, GroupText::AdditionalInfo, nullptr, 19},
    {60, MessageId::MESSAGE_RC_DESC_GROUP_FIREWALL_RULEWRONG, GroupText::FullPath, nullptr, 0},
};
}  // namespace

// Line one is the group's message with the placeholders filled. Line two is the chosen detail with
// the same placeholders. Returns the icon index, or 0 for an unknown group with both lines empty.
int Get_ItemDescription_and_Icon(const TTreeData_RegCleaner& d, std::wstring& text1, std::wstring& text2) {
    text1.clear();
    text2.clear();
    const GroupText* g = nullptr;
    // No break, so a repeated group would take its last row.
    for (const auto& x : kGroups)
        if (x.group == d.GroupIndex) g = &x;
    if (!g) return 0;
    std::vector<std::pair<std::wstring, std::wstring>> values = {
        {L"%DisplayName", d.DisplayName}, {L"%FullPath", d.FullPath},     {L"%Filename", d.Filename},
        {L"%Folder", d.Folder},           {L"%Key", d.Key},               {L"%MissingKey", d.MissingKey},
        {L"%FullKey", RootKeyName(d.RootKey) + L"\\" + d.Key},
    };
    std::wstring detail;
    switch (g->detail) {
        case GroupText::None: break;
        case GroupText::Folder: detail = d.Folder; break;
        case GroupText::FullPath: detail = d.FullPath; break;
        case GroupText::AdditionalInfo: detail = d.AdditionalInfo; break;
        case GroupText::DisplayName: detail = d.DisplayName; break;
        case GroupText::MissingKey: detail = d.MissingKey; break;
        case GroupText::Fixed: detail = g->fixed; break;
    }
    text2 = FillPlaceholders(detail, values, false);
    // %Value is filled in only for the first line.
    values.emplace_back(L"%Value", d.Value);
    text1 = FillPlaceholders(Msg(g->message), values, false);
    return g->icon;
}

// The icon is drawn 2 pixels in from the left and centered vertically. The text starts 36 pixels
// in: line one in the upper half and line two, in gray, in the lower half. The text color and
// background mode are restored afterwards.
void DefaultEvent_DrawNode(HDC dc, const RECT& cell, const TTreeData_RegCleaner& data, bool selected, bool focused,
                           HIMAGELIST icons) {
    std::wstring t1, t2;
    const int icon = Get_ItemDescription_and_Icon(data, t1, t2);
    const int h = cell.bottom - cell.top;
    if (icons) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(icons, &cx, &cy);
        ImageList_Draw(icons, icon, dc, cell.left + 2, cell.top + (h - cy) / 2, ILD_TRANSPARENT);
    }
    // Inverse colors are used only when the row is both selected and focused.
    const bool inverse = selected && focused;
    const int oldMode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = ::SetTextColor(dc, inverse ? RGB(255, 255, 255) : RGB(0, 0, 0));
    RECT r1 = {cell.left + 36, cell.top + 1, cell.right, cell.top + h / 2};
    ::DrawTextW(dc, t1.c_str(), static_cast<int>(t1.size()), &r1, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    ::SetTextColor(dc, inverse ? RGB(192, 192, 192) : RGB(128, 128, 128));
    RECT r2 = {cell.left + 36, cell.top + h / 2, cell.right, cell.bottom - 1};
    ::DrawTextW(dc, t2.c_str(), static_cast<int>(t2.size()), &r2,
                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | DT_PATH_ELLIPSIS);
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
}

// ---- the deep scan's entry point -----------------------------------------------------------

std::vector<TTreeData_RegCleaner> RC_FindReferencesToFolder(const std::wstring& folder, uint32_t* keysScanned,
                                                            uint32_t* valuesScanned, IJobProgress* job) {
    // Finds the entries of a few checks that point into one folder, so that files removed from
    // that folder show up as missing. Works on a cleaner of its own and returns the results.
    std::vector<TTreeData_RegCleaner> out;
    // Upper case, trimmed, with trailing backslashes dropped down to three characters. "c:\old\"
    // becomes "C:\OLD". Drive roots, non-local paths and wildcard characters give no results.
    std::wstring f = Upper(Trim(folder));
    while (f.size() > 3 && f.back() == L'\\') f.pop_back();
    // A drive root would make every reference on the drive count as one into the folder.
    if (!IsLocalAbsolute(f) || f.size() <= 3 || f.find_first_of(L"*?\"<>|") != std::wstring::npos) return out;
    // A fresh cleaner with its own tree, so the caller's results are untouched.
    TRegistryCleaner rc;
    rc.Job = job;
    // With this flag, FileExistsEx treats every path inside the folder as missing and every other
    // path as present, without touching the disk.
    rc.FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR = f + L"\\";
    // Follows the job when one is given, and the global abort flag otherwise.
    auto goOn = [job] { return job ? !job->Cancelled() : !AbortRequested.load(); };
    if (goOn()) rc.SEARCH_LOSTMRU(9, 10);
    if (goOn()) rc.SEARCH_WINDOWSHISTORY_USERASSIST(8, 10);
    if (goOn()) rc.SEARCH_MUI_CACHE(10, 10);
    if (goOn()) {
        const auto keys = rc.ListClassesRootKeys();
        rc.SEARCH_FILEFORMAT_WRONGEXE(keys, 30, 1);
    }
    // These run without a goOn test, but each returns at once when Stopped reports a stop.
    rc.SEARCH_FIREWALL_RULES(60, 11);
    rc.SEARCH_APPPATHS(3, 7);
    rc.SEARCH_APPPATHS_VALUES(3, 7);
    // Both counters are optional, and a null pointer skips one.
    if (keysScanned) *keysScanned = rc.Stat_KeysScanned;
    if (valuesScanned) *valuesScanned = rc.Stat_ValuesScanned;
    // The data is moved out of the cleaner's own tree, which is dropped at return.
    for (size_t i = 0; i < rc.Tree().Count(); ++i) out.push_back(std::move(rc.Tree().At(i).data));
    return out;
}

}  // namespace pv
