// bench_inventory: how long the installed-program inventory takes against a bare registry pass.
//
// The benchmark writes a synthetic population of uninstall entries (both registry views), a
// folder of install protocols and the install folders the entries point at, then times in the
// same run:
//   - TUninstallManager::Read with two trees and default flags, and
//   - a bare RegOpenKeyEx/RegEnumKeyEx walk over the same four uninstall keys that queries the
//     same values the engine reads per entry.
// Each side runs once to warm up and then several times; the medians and their ratio are
// printed. A third side is the console program's "list --json" (the same inventory Read, the rows
// sorted and written as JSON, the output written to NUL), run in process against Read alone. Everything the benchmark created is removed at the end, on Ctrl+C/close, on a crash
// that reaches the unhandled-exception filter, and leftovers of runs that were killed outright
// are swept at the next start.
//
//   bench_inventory.exe [--entries N] [--protocols N] [--runs N] [--msi PERCENT] [--wow32 PERCENT] [--keep]
// --msi registers that share of the entries the way Windows Installer does (MsiExec.exe command
// line, no install folder) instead of with an uninstaller in the install folder. --wow32 puts that
// share of the entries (20% unless given) into the 32-bit view of the registry, with their files
// under Program Files (x86) of the scratch folder. --keep leaves everything in place for a look
// afterwards (the next run sweeps it).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "foundation/registry.h"
#include "foundation/environment.h"
#include "programs/console/console_run.h"
#include "uninstall/inventory.h"

namespace {

// Used with an explicit view flag. In the 32-bit view the same path resolves below Wow6432Node.
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Literal path of the 32-bit view's key. It is used where levels are checked or written as text,
// never opened with a view flag.
const wchar_t kUninstallKey32[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Every created subkey and protocol file starts with this prefix followed by the pid, which is
// what SweepLeftovers parses.
const wchar_t kNamePrefix[] = L"PVBench_";
// Scratch folder prefix. The run's folder is this plus the pid, so the folder name after "C:\" has
// the same form as the key names.
const wchar_t kFolderPrefix[] = L"C:\\PVBench_";

// The values the engine reads per entry, in its order.
const wchar_t* const kEntryValues[] = {
    L"DisplayName",  L"UninstallString", L"SystemComponent", L"Publisher",       L"DisplayVersion",
    L"ParentKeyName", L"LocalPackage",   L"InstallSource",   L"URLInfoAbout",    L"InstallLocation",
    L"DisplayIcon",  L"EstimatedSize",   L"InstallDate",
};

// ---- small helpers ---------------------------------------------------------------------

std::wstring Num(uint64_t v) { return std::to_wstring(v); }

// Two digits, zero-padded: 7 gives "07".
std::wstring Pad2(int v) {
    wchar_t b[8];
    std::swprintf(b, 8, L"%02d", v);
    return b;
}

// Changes only a–z; every other character stays as it is.
std::wstring UpperAscii(std::wstring s) {
    for (auto& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

std::string Narrow(const std::wstring& s) {  // the generated text is plain ASCII
    std::string r;
    r.reserve(s.size());
    for (wchar_t c : s) r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return r;
}

// CREATE_ALWAYS truncates an existing file. The result is true only when the whole buffer was
// written.
bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(h, data, static_cast<DWORD>(size), &written, nullptr);
    ::CloseHandle(h);
    return ok && written == size;
}

// The search starts at index 3 to skip the drive root. For C:\a\b it creates "C:\a", then
// "C:\a\b". A trailing backslash ends the loop after the last real level instead of creating an
// empty name.
bool MakeFolders(const std::wstring& path) {
    // Creates every missing level of an absolute path (C:\a\b\c).
    for (size_t at = path.find(L'\\', 3);; at = path.find(L'\\', at + 1)) {
        const std::wstring part = at == std::wstring::npos ? path : path.substr(0, at);
        if (!part.empty() && !::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (at == std::wstring::npos || at + 1 == path.size()) return true;
    }
}

// Deletes a folder with everything below it; links are removed, never followed.
void RemoveTree(const std::wstring& folder) {
    // The read-only attribute is cleared first because such files resist deletion. Directory links
    // are removed as entries and not recursed, so their targets' contents stay.
    WIN32_FIND_DATAW d;
    HANDLE f = ::FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                ::SetFileAttributesW(full.c_str(), d.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                    ::RemoveDirectoryW(full.c_str());
                else
                    RemoveTree(full);
            } else {
                ::DeleteFileW(full.c_str());
            }
        } while (::FindNextFileW(f, &d));
        ::FindClose(f);
    }
    ::RemoveDirectoryW(folder.c_str());
}

// Opens the key once with the given view only to learn that it exists.
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    ::RegCloseKey(h);
    return true;
}

// Any open or query failure counts as not empty. The counts start at 1 so a failed query cannot
// pass as empty.
bool KeyIsEmpty(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1, values = 1;
    const LONG rc = ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                       nullptr, nullptr, nullptr);
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Access denied means the process exists but cannot be opened. It counts as alive, so leftovers of
// such a run are not swept.
bool ProcessAlive(DWORD pid) {
    HANDLE p = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool alive = ::GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
    ::CloseHandle(p);
    return alive;
}

// The pid inside "PVBench_<pid>..." (0 when the text does not have that form).
DWORD PidInName(const std::wstring& name, size_t prefixLength) {
    DWORD pid = 0;
    size_t i = prefixLength;
    for (; i < name.size() && name[i] >= L'0' && name[i] <= L'9'; ++i) pid = pid * 10 + (name[i] - L'0');
    return i > prefixLength && (i == name.size() || name[i] == L'_') ? pid : 0;
}

// The frequency is read once through a static initializer. Results are milliseconds on the
// counter's scale.
double NowMs() {
    static const double freq = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / freq;
}

// Sorts a copy. An even count averages the middle two: {3,1,2,4} gives 2.5. An empty list gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- the synthetic population ----------------------------------------------------------

struct Entry {
    size_t index = 0;
    std::wstring subkey;
    bool view32 = false;
    // When false, WriteEntry writes no DisplayName at all.
    bool hasName = true;
    bool systemComponent = false;
    bool isUpdate = false;
    bool msi = false;
    // When false, WriteFiles creates neither the folder nor any file for the entry.
    bool folderExists = false;
    bool uninstallerExists = false;
    // Set by PlanEntries' spread; the entry gets a protocol file in the logs folder.
    bool protocol = false;
    std::wstring folder;  // install folder, no trailing backslash
    std::wstring displayName, version, publisher, uninstallString, installLocation, displayIcon, installDate, url;
    std::wstring parentKey;
    // When false, EstimatedSize is left out. sizeKB may still be 0, which is written as a value.
    bool writeSize = true;
    DWORD sizeKB = 0;
};

const wchar_t* const kPublishers[] = {
    L"Northwind Software", L"Contoso Ltd.",   L"Fabrikam Inc.",     L"Tailspin Toys",      L"Litware",
    L"Adventure Works",    L"Proseware GmbH", L"Wingtip Labs",      L"Lucerne Publishing", L"Blue Yonder",
    L"Coho Vineyard",      L"Alpine Ski House", L"Humongous Insurance", L"Margie's Travel",
};
const wchar_t* const kWordsA[] = {L"Orbit", L"Quill", L"Vector", L"Harbor", L"Summit", L"Pixel", L"Cobalt",
                                   L"Juniper", L"Falcon", L"Meridian", L"Atlas", L"Ember", L"Nimbus"};
const wchar_t* const kWordsB[] = {L"Studio", L"Backup", L"Player", L"Editor", L"Sync", L"Viewer", L"Toolkit",
                                   L"Manager", L"Converter", L"Explorer", L"Suite"};

// Lowercase letters and digits only: "Margie's Travel" gives "margiestravel".
std::wstring Slug(const std::wstring& s) {
    std::wstring r;
    for (wchar_t c : s)
        if ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) r.push_back(c);
        else if (c >= L'A' && c <= L'Z') r.push_back(static_cast<wchar_t>(c - L'A' + L'a'));
    return r;
}

// Text in GUID shape, deterministic for an index, so WriteEntry's ModifyPath repeats the GUID of
// the entry's UninstallString.
std::wstring FakeGuid(size_t i) {
    wchar_t b[64];
    std::swprintf(b, 64, L"{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(0x5B000000u + i * 2654435761u),
                  static_cast<unsigned>(i & 0xFFFF), static_cast<unsigned>(0x4000 | (i * 31 & 0x0FFF)),
                  static_cast<unsigned>(0x8000 | (i * 17 & 0x3FFF)),
                  static_cast<unsigned long long>(0xA1B2C3D40000ull + i * 7919));
    return b;
}

// Whether entry i falls into a share of `percent` of the population, spread evenly: the entry at
// which the running count of the share steps up (20% gives every fifth entry, the fifth first).
bool InShare(size_t i, size_t percent) { return (i + 1) * percent / 100 > i * percent / 100; }

// Pure function of its arguments, so equal arguments plan the same population. Cases are chosen by
// moduli of the index: i = 13 has no name, i = 7 is a system component, and i = 5 is an update.
std::vector<Entry> PlanEntries(size_t count, size_t protocols, size_t msiPercent, size_t wow32Percent, DWORD pid,
                               const std::wstring& root) {
    std::vector<Entry> list(count);
    for (size_t i = 0; i < count; ++i) {
        Entry& e = list[i];
        e.index = i;
        e.subkey = std::wstring(kNamePrefix) + Num(pid) + L"_" + Num(i);
        e.view32 = InShare(i, wow32Percent);
        e.hasName = i % 97 != 13;
        e.systemComponent = i % 53 == 7;
        e.isUpdate = i % 41 == 5;
        // 37 and 100 share no factor, so each run of 100 consecutive indices hits every residue
        // once: exactly msiPercent per hundred, minus updates.
        e.msi = !e.isUpdate && (i * 37) % 100 < msiPercent;  // spread evenly over the population
        // i = 6 has no folder. i = 1, 5, 9 have a folder but no uninstaller file.
        e.folderExists = i % 8 != 6;
        e.uninstallerExists = e.folderExists && i % 4 != 1;

        e.publisher = kPublishers[i % std::size(kPublishers)];
        const std::wstring product = std::wstring(kWordsA[i % std::size(kWordsA)]) + L" " +
                                     kWordsB[(i / 3) % std::size(kWordsB)];
        // i = 20 gives "3.7.1340".
        e.version = Num(i % 9 + 1) + L"." + Num(i % 13) + L"." + Num(1000 + (i * 17) % 9000);
        e.folder = root + (e.view32 ? L"\\Program Files (x86)\\" : L"\\Program Files\\") + e.publisher + L"\\" +
                   product + L" " + Num(i);
        e.displayName = product + L" " + Num(i) + L" " + Num(i % 9 + 1) + L"." + Num(i % 13);
        if (e.isUpdate) {
            // Updates carry a parent name and an "Update for" display name; they are never
            // MSI-style.
            e.displayName = L"Update for " + product + L" " + Num(i) + L" (KB" + Num(4000000 + i * 37) + L")";
            e.parentKey = product + L" " + Num(i);
        }

        // The file name is chosen by i % 3, and WriteFiles chooses it the same way, so the
        // UninstallString points at the file that is written.
        const wchar_t* const uninstallers[] = {L"uninst.exe", L"unins000.exe", L"Uninstall.exe"};
        const std::wstring uninstaller = e.folder + L"\\" + uninstallers[i % 3];
        if (e.msi) {
            e.uninstallString = L"MsiExec.exe /X" + FakeGuid(i);
        } else {
            switch (i % 3) {
                case 0: e.uninstallString = L"\"" + uninstaller + L"\""; break;
                case 1: e.uninstallString = L"\"" + uninstaller + L"\" /S"; break;
                default: e.uninstallString = L"\"" + uninstaller + L"\" /SILENT /NORESTART"; break;
            }
        }

        // Empty for MSI entries and for i % 4 == 2. Otherwise it is the folder, with a trailing
        // backslash on odd i.
        if (e.msi || i % 4 == 2)
            e.installLocation.clear();
        else
            e.installLocation = e.folder + (i % 2 ? L"\\" : L"");

        const std::wstring appExe = e.folder + L"\\" + Slug(product) + L".exe";
        // Icon forms: none, quoted with ",0", bare path, or a path with ",N".
        switch (i % 6) {
            case 5: e.displayIcon.clear(); break;
            case 1: e.displayIcon = L"\"" + appExe + L"\",0"; break;
            case 3: e.displayIcon = appExe; break;
            default: e.displayIcon = appExe + L"," + Num(i % 3); break;
        }

        e.writeSize = i % 50 != 17;
        // i % 5 == 1 writes a size of 0; other entries get a value between 1000 and 500,999.
        e.sizeKB = i % 5 == 1 ? 0 : static_cast<DWORD>(1000 + (i * 7919) % 500000);

        const int year = 2015 + static_cast<int>(i % 10), month = 1 + static_cast<int>(i % 12),
                  day = 1 + static_cast<int>(i % 28);
        // i = 1 gives "02/02/16", i = 0 gives "20150101", and i % 4 == 2 gives an empty date.
        switch (i % 4) {
            case 1: e.installDate = Pad2(month) + L"/" + Pad2(day) + L"/" + Pad2(year % 100); break;
            case 2: e.installDate.clear(); break;
            default: e.installDate = Num(year) + Pad2(month) + Pad2(day); break;
        }
        e.url = L"https://www." + Slug(e.publisher) + L".example/products/" + Num(i);
    }

    // Protocols for evenly spread entries the engine lists.
    std::vector<size_t> eligible;
    for (const Entry& e : list)
        if (e.hasName && !e.systemComponent && !e.isUpdate) eligible.push_back(e.index);
    const size_t take = std::min(protocols, eligible.size());
    // Spreads the picks over the eligible list: 10 eligible with 4 wanted gives positions 0, 2, 5
    // and 7.
    for (size_t k = 0; k < take; ++k) list[eligible[k * eligible.size() / take]].protocol = true;
    return list;
}

// ---- everything created, and its removal -----------------------------------------------

struct Created {
    // Guards every field, because the console handler runs on another thread than the writer.
    CRITICAL_SECTION lock;
    // Once set, WriteEntry creates no further key, so nothing appears after the clean-up.
    bool stopping = false;
    bool keep = false;
    std::wstring root;  // scratch folder
    // Recorded as soon as each key is created, before its values are written.
    std::vector<std::wstring> keys64, keys32;  // created subkeys below the uninstall key of each view
    // Levels of the uninstall key paths that did not exist before (deepest last), literal paths.
    std::vector<std::wstring> newParents64, newParents32;
};
// Global because the console handler and crash filter reach it without arguments.
Created g_created;
// The exchange lets the clean-up body run at most once, whichever of main, console handler or
// crash filter gets there first.
std::atomic<bool> g_cleaned{false};

// RegDeleteTreeW removes the subkey's children first, then RegDeleteKeyExW removes the key in the
// given view. If the parent cannot be opened, nothing is deleted.
void DeleteSubkeys(REGSAM view, const std::vector<std::wstring>& names) {
    HKEY parent = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS) return;
    for (const auto& n : names) {
        ::RegDeleteTreeW(parent, n.c_str());  // any children
        ::RegDeleteKeyExW(parent, n.c_str(), view, 0);
    }
    ::RegCloseKey(parent);
}

// Removes levels of the uninstall key path that this run created, deepest first, when empty.
void DeleteNewParents(const std::vector<std::wstring>& levels) {
    const REGSAM view = KEY_WOW64_64KEY;  // literal paths
    // Stops at the first level that has content or whose parent cannot be opened. Levels above
    // that one are then left too.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if (!KeyIsEmpty(HKEY_LOCAL_MACHINE, *it, view)) break;
        const size_t slash = it->find_last_of(L'\\');
        HKEY parent = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, it->substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | view, &parent) !=
            ERROR_SUCCESS)
            break;
        ::RegDeleteKeyExW(parent, it->substr(slash + 1).c_str(), view, 0);
        ::RegCloseKey(parent);
    }
}

// The lock is held for the whole clean-up, so a concurrent WriteEntry can neither add a key midway
// nor start after it. stopping is set even with --keep.
void CleanUp() {
    ::EnterCriticalSection(&g_created.lock);
    g_created.stopping = true;
    // With --keep nothing is removed and g_cleaned stays false.
    if (!g_created.keep && !g_cleaned.exchange(true)) {
        // Entries go first, so the new parent levels can be empty when DeleteNewParents checks
        // them.
        DeleteSubkeys(KEY_WOW64_64KEY, g_created.keys64);
        DeleteSubkeys(KEY_WOW64_32KEY, g_created.keys32);
        DeleteNewParents(g_created.newParents32);
        DeleteNewParents(g_created.newParents64);
        if (!g_created.root.empty()) RemoveTree(g_created.root);
    }
    ::LeaveCriticalSection(&g_created.lock);
}

// Runs on a separate thread for Ctrl+C or console close.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    CleanUp();
    std::fprintf(stderr, "bench_inventory: interrupted (event %lu), cleaned up\n", static_cast<unsigned long>(event));
    std::fflush(stdout);
    std::fflush(stderr);
    // Ends at once: the main thread must not go on measuring (or writing) after the clean-up.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

// Cleans up, then lets the search for a handler go on, so the crash is handled as it would be
// otherwise.
LONG WINAPI OnCrash(EXCEPTION_POINTERS*) {
    CleanUp();
    return EXCEPTION_CONTINUE_SEARCH;
}

// Leftovers of earlier runs that ended without cleaning up (killed outright): their pid is gone.
void SweepLeftovers(DWORD self) {
    size_t keys = 0, folders = 0;
    // Both views are scanned. Only prefixed names whose pid is neither this process nor alive are
    // collected.
    for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_64KEY), static_cast<REGSAM>(KEY_WOW64_32KEY)}) {
        HKEY h = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | view, &h) != ERROR_SUCCESS) continue;
        std::vector<std::wstring> stale;
        // 256 characters covers a registry key name, whose limit is 255.
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD len = 256;
            const LONG rc = ::RegEnumKeyExW(h, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            // A failed index is skipped. The bound ends the walk should errors keep coming without
            // ERROR_NO_MORE_ITEMS.
            if (rc != ERROR_SUCCESS) {
                if (i > 1000000) break;
                continue;
            }
            const std::wstring n(name, len);
            if (n.compare(0, std::wcslen(kNamePrefix), kNamePrefix) != 0) continue;
            const DWORD pid = PidInName(n, std::wcslen(kNamePrefix));
            if (pid != 0 && pid != self && !ProcessAlive(pid)) stale.push_back(n);
        }
        ::RegCloseKey(h);
        // Deletion waits until the enumeration has ended, so removing keys cannot shift the
        // indices being walked.
        DeleteSubkeys(view, stale);
        keys += stale.size();
    }
    WIN32_FIND_DATAW d;
    HANDLE f = ::FindFirstFileW((std::wstring(kFolderPrefix) + L"*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
        std::vector<std::wstring> stale;
        do {
            if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::wstring n = d.cFileName;
            // kNamePrefix's length is the right offset: the found name is the part of
            // kFolderPrefix after "C:\" plus the pid.
            const DWORD pid = PidInName(n, std::wcslen(kNamePrefix));
            if (pid != 0 && pid != self && !ProcessAlive(pid)) stale.push_back(L"C:\\" + n);
        } while (::FindNextFileW(f, &d));
        ::FindClose(f);
        for (const auto& s : stale) RemoveTree(s);
        folders = stale.size();
    }
    if (keys || folders)
        std::printf("removed leftovers of earlier runs: %zu keys, %zu folders\n", keys, folders);
}

// Levels of the uninstall key path of a view that are missing before anything is written, as
// literal paths of the 64-bit view (the 32-bit view's keys live below SOFTWARE\Wow6432Node).
std::vector<std::wstring> MissingLevels(bool view32) {
    // Checks each prefix: "SOFTWARE", then "SOFTWARE\Microsoft", and so on to the full path. It
    // must run before any entry is written, because RegCreateKeyExW creates missing levels and
    // they would then look pre-existing.
    const std::wstring full = view32 ? kUninstallKey32 : kUninstallKey;
    std::vector<std::wstring> missing;
    for (size_t at = full.find(L'\\');; at = full.find(L'\\', at + 1)) {
        const std::wstring level = at == std::wstring::npos ? full : full.substr(0, at);
        if (!KeyExists(HKEY_LOCAL_MACHINE, level, KEY_WOW64_64KEY)) missing.push_back(level);
        if (at == std::wstring::npos) break;
    }
    return missing;
}

// The size includes the terminating null. MSI-style entries pass REG_EXPAND_SZ.
bool SetText(HKEY h, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    return ::RegSetValueExW(h, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}
bool SetDword(HKEY h, const wchar_t* name, DWORD v) {
    return ::RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
}

// The key is created and recorded under the lock, so an interrupted run still removes it. Values
// are written after the lock is released; a failed value makes the result false but the key stays
// recorded.
bool WriteEntry(const Entry& e) {
    const REGSAM view = e.view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
    const std::wstring path = std::wstring(kUninstallKey) + L"\\" + e.subkey;
    ::EnterCriticalSection(&g_created.lock);
    if (g_created.stopping) {
        ::LeaveCriticalSection(&g_created.lock);
        return false;
    }
    HKEY h = nullptr;
    const LONG rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS | view, nullptr, &h, nullptr);
    if (rc == ERROR_SUCCESS) (e.view32 ? g_created.keys32 : g_created.keys64).push_back(e.subkey);
    ::LeaveCriticalSection(&g_created.lock);
    if (rc != ERROR_SUCCESS) return false;

    bool ok = true;
    if (e.hasName) ok &= SetText(h, L"DisplayName", e.displayName);
    ok &= SetText(h, L"DisplayVersion", e.version);
    ok &= SetText(h, L"Publisher", e.publisher);
    ok &= SetText(h, L"UninstallString", e.uninstallString, e.msi ? REG_EXPAND_SZ : REG_SZ);
    ok &= SetText(h, L"InstallLocation", e.installLocation);
    // Empty icons occur for i % 6 == 5. Of those, i % 12 == 5 (i = 5) writes an empty value and
    // the rest (i = 11) write none, so both forms are present.
    if (!e.displayIcon.empty() || e.index % 12 == 5) ok &= SetText(h, L"DisplayIcon", e.displayIcon);
    if (e.writeSize) ok &= SetDword(h, L"EstimatedSize", e.sizeKB);
    ok &= SetText(h, L"InstallDate", e.installDate);
    ok &= SetText(h, L"URLInfoAbout", e.url);
    if (e.systemComponent) ok &= SetDword(h, L"SystemComponent", 1);
    if (e.isUpdate) ok &= SetText(h, L"ParentKeyName", e.parentKey);
    if (e.msi) {
        ok &= SetDword(h, L"WindowsInstaller", 1);
        ok &= SetText(h, L"InstallSource", e.folder + L"\\Setup\\");
        ok &= SetText(h, L"ModifyPath", L"MsiExec.exe /I" + FakeGuid(e.index), REG_EXPAND_SZ);
    } else {
        ok &= SetDword(h, L"NoModify", 1);
        ok &= SetDword(h, L"NoRepair", 1);
    }
    ok &= SetDword(h, L"VersionMajor", static_cast<DWORD>(e.index % 9 + 1));
    ok &= SetDword(h, L"VersionMinor", static_cast<DWORD>(e.index % 13));
    ::RegCloseKey(h);
    return ok;
}

// Folder and files exist only where the plan says, so the engine sees both present and missing
// uninstallers and icons.
bool WriteFiles(const Entry& e) {
    if (!e.folderExists) return true;
    if (!MakeFolders(e.folder)) return false;
    static const char stub[] = "MZ benchmark placeholder";
    bool ok = true;
    if (e.uninstallerExists) {
        const wchar_t* const uninstallers[] = {L"uninst.exe", L"unins000.exe", L"Uninstall.exe"};
        ok &= WriteBytes(e.folder + L"\\" + uninstallers[e.index % 3], stub, sizeof stub - 1);
    }
    // index % 7 == 2 writes no icon file, so some icons point at nothing.
    if (!e.displayIcon.empty() && e.index % 7 != 2) {
        std::wstring icon = e.displayIcon;
        // Strips the quotes: "\"C:\…\app.exe\",0" becomes C:\…\app.exe",0 without the quotes, then
        // the comma cut gives C:\…\app.exe.
        if (!icon.empty() && icon[0] == L'"') icon = icon.substr(1, icon.find(L'"', 1) - 1);
        const size_t comma = icon.rfind(L',');
        // Only a comma after the last backslash counts as an icon index; a comma before it belongs
        // to a folder name.
        if (comma != std::wstring::npos && comma > icon.rfind(L'\\')) icon.resize(comma);
        ok &= WriteBytes(icon, stub, sizeof stub - 1);
    }
    return ok;
}

bool WriteProtocol(const Entry& e, const std::wstring& logs, DWORD pid, bool withReg) {
    const std::wstring base = logs + L"\\" + kNamePrefix + Num(pid) + L"_" + Num(e.index);
    // The key line names the entry's key as an uppercase literal path of its view, which ties the
    // protocol to that uninstall entry.
    const std::wstring keyLine = std::wstring(L"MACHINE\\") + UpperAscii(e.view32 ? kUninstallKey32 : kUninstallKey) +
                                 L"\\" + UpperAscii(e.subkey);
    const std::wstring files = e.folder + L"\\";
    std::wstring t;
    t += L"[Info]\r\n";
    t += L"Protocolversion = 103\r\n";
    t += L"Install took ms = " + Num(800 + e.index * 13 % 40000) + L"\r\n";
    t += L"FileCount = 3\r\n";
    t += L"FileCount_RenameOnReboot = 0\r\n";
    t += L"TotalBytes = " + Num(123456 + e.index * 4099) + L"\r\n";
    t += L"RegistryValues = 2\r\n";
    t += L"InstallDate = " + Num(2015 + e.index % 10) + Pad2(1 + static_cast<int>(e.index % 12)) + L"01\r\n";
    t += L"\r\n[DisplayNames]\r\n" + e.displayName + L"\r\n";
    t += L"\r\n[UninstallFullKeys]\r\n" + keyLine + L"\r\n";
    t += L"\r\n[Services]\r\n";
    t += L"\r\n[Registry]\r\n";
    t += L"MACHINE\\SOFTWARE\\" + UpperAscii(Slug(e.publisher)) + L"\\\\*VAL*\\\\InstallPath\r\n";
    t += L"MACHINE\\SOFTWARE\\" + UpperAscii(Slug(e.publisher)) + L"\\\\*VAL*\\\\Version\r\n";
    t += L"\r\n[Files_Added]\r\n";
    t += files + L"uninst.exe\r\n" + files + L"app.exe\r\n" + files + L"readme.txt\r\n";
    t += L"\r\n[ReplaceFilesOnReboot]\r\n\r\n";
    // Written as 8-bit text. The .reg file below is UTF-16 with a byte-order mark.
    const std::string ansi = Narrow(t);
    bool ok = WriteBytes(base + L".txt", ansi.data(), ansi.size());
    if (withReg) {
        const std::wstring reg = L"\xFEFFWindows Registry Editor Version 5.00\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\" +
                                 Slug(e.publisher) + L"]\r\n\r\n";
        ok &= WriteBytes(base + L".reg", reg.data(), reg.size() * sizeof(wchar_t));
    }
    return ok;
}

// ---- the measured passes -----------------------------------------------------------

struct ReadResult {
    // ours counts entries of this run, found by their key. The other fields count those with a
    // protocol and those marked defekt.
    size_t normal = 0, updates = 0, ours = 0, oursWithProtocol = 0, oursDefekt = 0;
    int defekt = 0, protocolled = 0;
};

// Only mgr.Read() is timed; the counting afterwards is not. withRatings false sets
// FLAG_DO_NOT_USE_DB.
ReadResult RunRead(DWORD pid, double& ms, bool withRatings = true) {
    pv::TUninstallTree normal, updates;
    pv::TUninstallManager mgr(&normal, &updates);
    mgr.FLAG_DO_NOT_USE_DB = !withRatings;
    const double t0 = NowMs();
    mgr.Read();
    ms = NowMs() - t0;

    ReadResult r;
    r.normal = normal.Count();
    r.updates = updates.Count();
    r.defekt = mgr.Defekt;
    r.protocolled = mgr.ProtokolliertCount;
    // The trailing underscore keeps pid 12 from matching entries of pid 123.
    const std::wstring mark = std::wstring(kNamePrefix) + Num(pid) + L"_";
    for (const pv::TUninstallTree* t : {&normal, &updates})
        for (size_t i = 0; i < t->Count(); ++i) {
            const auto& d = t->At(i).data;
            if (d.Key.find(mark) == std::wstring::npos) continue;
            ++r.ours;
            if (!d.Protokollfile.empty()) ++r.oursWithProtocol;
            if (d.defekt) ++r.oursDefekt;
        }
    return r;
}

struct BaselineResult {
    size_t keys = 0, values = 0;
};

// One bare pass: the four uninstall keys in the views the engine uses, each entry opened once
// and the engine's per-entry values queried through that handle.
BaselineResult RunBaseline(double& ms) {
    struct Where {
        HKEY root;
        const wchar_t* path;
        REGSAM view;
        bool wow;  // a key of the 32-bit view: only on 64-bit Windows
    };
    // On 32-bit Windows no view flag is passed, and the 32-bit keys are skipped below.
    const REGSAM view64 = pv::Is64BitWindows ? KEY_WOW64_64KEY : 0;
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring userKey = kUninstallKey, userKey32 = kUninstallKey32;
    HKEY userRoot32 = HKEY_CURRENT_USER;
    // Root and path are passed by reference; MapCurrentUserRoot may replace either before they go
    // into the table.
    pv::MapCurrentUserRoot(userRoot, userKey);
    pv::MapCurrentUserRoot(userRoot32, userKey32);
    const Where where[] = {
        {HKEY_LOCAL_MACHINE, kUninstallKey, view64, false},
        {HKEY_LOCAL_MACHINE, kUninstallKey32, 0, true},
        {userRoot, userKey.c_str(), view64, false},
        {userRoot32, userKey32.c_str(), 0, true},
    };

    BaselineResult r;
    // The buffer is shared by all queries. After ERROR_MORE_DATA it grows to the reported size
    // plus 64 and the query is retried once: a 5000-byte value gives 5064.
    std::vector<BYTE> buffer(4096);
    const double t0 = NowMs();
    for (const Where& w : where) {
        if (w.wow && !pv::Is64BitWindows) continue;
        HKEY parent = nullptr;
        if (::RegOpenKeyExW(w.root, w.path, 0, KEY_READ | w.view, &parent) != ERROR_SUCCESS) continue;
        wchar_t name[512];
        for (DWORD i = 0;; ++i) {
            DWORD len = 512;
            const LONG rc = ::RegEnumKeyExW(parent, i, name, &len, nullptr, nullptr, nullptr, nullptr);
            // Any enumeration error ends the walk of that key, including ERROR_NO_MORE_ITEMS.
            if (rc != ERROR_SUCCESS) break;
            HKEY h = nullptr;
            if (::RegOpenKeyExW(parent, name, 0, KEY_READ | w.view, &h) != ERROR_SUCCESS) continue;
            ++r.keys;
            for (const wchar_t* v : kEntryValues) {
                DWORD type = 0, size = static_cast<DWORD>(buffer.size());
                LONG q = ::RegQueryValueExW(h, v, nullptr, &type, buffer.data(), &size);
                if (q == ERROR_MORE_DATA) {
                    buffer.resize(size + 64);
                    size = static_cast<DWORD>(buffer.size());
                    q = ::RegQueryValueExW(h, v, nullptr, &type, buffer.data(), &size);
                }
                if (q == ERROR_SUCCESS) ++r.values;
            }
            ::RegCloseKey(h);
        }
        ::RegCloseKey(parent);
    }
    ms = NowMs() - t0;
    return r;
}

// The console program's "purvane list --json" in process, its output written to NUL.
size_t RunConsoleList(double& ms) {
    // Output goes to NUL, so the cost of writing is in the timing but nothing is shown. If NUL
    // cannot be opened, bytes are still counted.
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    size_t bytes = 0;
    pv::console::ConsoleIo io;
    io.out = [&](const std::string& s) {
        DWORD written = 0;
        if (nul != INVALID_HANDLE_VALUE) ::WriteFile(nul, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
        bytes += s.size();
    };
    io.err = [](const std::string& s) { std::fputs(s.c_str(), stderr); };
    const double t0 = NowMs();
    const int code = pv::console::RunConsole({L"list", L"--json"}, io);
    ms = NowMs() - t0;
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    // A non-zero exit code reports 0 bytes.
    return code == 0 ? bytes : 0;
}

int Run(int argc, wchar_t** argv) {
    size_t entryCount = 1000, protocolCount = 50, runs = 5, msiPercent = 0, wow32Percent = 20;
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // A flag given as the last argument keeps its default value.
        auto next = [&](size_t& out) {
            if (i + 1 < argc) out = static_cast<size_t>(std::wcstoul(argv[++i], nullptr, 10));
        };
        if (a == L"--entries") next(entryCount);
        else if (a == L"--protocols") next(protocolCount);
        else if (a == L"--runs") next(runs);
        else if (a == L"--msi") next(msiPercent);
        else if (a == L"--wow32") next(wow32Percent);
        else if (a == L"--keep") g_created.keep = true;
        else {
            std::fwprintf(stderr, L"usage: bench_inventory [--entries N] [--protocols N] [--runs N] [--msi PERCENT] "
                                  L"[--wow32 PERCENT] [--keep]\n");
            return 2;
        }
    }
    if (runs == 0) runs = 1;
    if (msiPercent > 100 || wow32Percent > 100) {
        std::fwprintf(stderr, L"bench_inventory: a share is a percentage from 0 to 100\n");
        return 2;
    }

    const DWORD pid = ::GetCurrentProcessId();
    pv::DetectEnvironment();
    // Sweeps before anything of this run exists. This run's pid is excluded anyway.
    SweepLeftovers(pid);

    const std::wstring root = std::wstring(kFolderPrefix) + Num(pid);
    const std::wstring logs = root + L"\\logs";
    g_created.root = root;
    // Recorded before any write, so CleanUp removes only the levels this run created.
    g_created.newParents64 = MissingLevels(false);
    g_created.newParents32 = MissingLevels(true);

    // ---- population
    const double g0 = NowMs();
    if (!MakeFolders(logs)) {
        std::fwprintf(stderr, L"cannot create %ls\n", logs.c_str());
        return 1;
    }
    const std::vector<Entry> entries = PlanEntries(entryCount, protocolCount, msiPercent, wow32Percent, pid, root);
    // expectedListed counts updates too, because RunRead counts entries in both trees.
    size_t failed = 0, in32 = 0, msi = 0, uninstallers = 0, protocols = 0, withReg = 0, expectedListed = 0;
    for (const Entry& e : entries) {
        if (!WriteEntry(e) || !WriteFiles(e)) ++failed;
        if (e.view32) ++in32;
        if (e.msi) ++msi;
        if (e.uninstallerExists && !e.msi) ++uninstallers;
        if (e.hasName && !e.systemComponent) ++expectedListed;
        if (e.protocol) {
            // Every other protocol, starting with the first, also gets a .reg file.
            const bool reg = protocols % 2 == 0;
            if (!WriteProtocol(e, logs, pid, reg)) ++failed;
            ++protocols;
            if (reg) ++withReg;
        }
    }
    if (failed) {
        std::fprintf(stderr, "could not write %zu of the generated items\n", failed);
        return 1;
    }
    std::printf("generated %zu uninstall entries (%zu in the 32-bit view, %zu Windows Installer style, %zu with "
                "their uninstaller present), %zu protocols (%zu with .reg) in %.0f ms\n",
                entries.size(), in32, msi, uninstallers, protocols, withReg, NowMs() - g0);

    // Points the engine at this run's protocols only; clearing the legacy folder keeps other
    // protocols out of the counts.
    pv::LogsFolder = logs;
    pv::LegacyLogsFolder.clear();

    // ---- measurement: one warm-up of each, then alternating timed runs
    double ms = 0;
    // Warm-up of each side. Its timings are overwritten; rr, br and listBytes are replaced by the
    // timed runs.
    ReadResult rr = RunRead(pid, ms);
    BaselineResult br = RunBaseline(ms);
    size_t listBytes = RunConsoleList(ms);
    // The console program reads without the ratings: its Read alone is the baseline of its list.
    RunRead(pid, ms, false);
    std::vector<double> readMs, baseMs, listMs, plainReadMs;
    // The sides alternate within each run, so drift over time affects all of them alike.
    for (size_t r = 0; r < runs; ++r) {
        RunRead(pid, ms, false);
        plainReadMs.push_back(ms);
        rr = RunRead(pid, ms);
        readMs.push_back(ms);
        br = RunBaseline(ms);
        baseMs.push_back(ms);
        listBytes = RunConsoleList(ms);
        listMs.push_back(ms);
    }

    std::printf("Read listed %zu programs and %zu updates (%d with a missing uninstaller, %d with protocol); of this "
                "run's entries: %zu of %zu expected, %zu with protocol, %zu with a missing uninstaller\n",
                rr.normal, rr.updates, rr.defekt, rr.protocolled, rr.ours, expectedListed, rr.oursWithProtocol,
                rr.oursDefekt);
    std::printf("baseline opened %zu keys and read %zu values per pass\n", br.keys, br.values);
    std::vector<double> pairRatios;
    std::printf("runs (Read/baseline ms):");
    for (size_t r = 0; r < runs; ++r) {
        std::printf(" %.1f/%.1f", readMs[r], baseMs[r]);
        if (baseMs[r] > 0) pairRatios.push_back(readMs[r] / baseMs[r]);
    }
    // Two summaries: the median of paired per-run ratios, and the fastest Read over the fastest
    // baseline.
    std::printf("\nmedian of the per-run ratios: %.2f; ratio of the fastest runs: %.2f\n", Median(pairRatios),
                *std::min_element(readMs.begin(), readMs.end()) / *std::min_element(baseMs.begin(), baseMs.end()));

    const double readMedian = Median(readMs), baseMedian = Median(baseMs);
    std::printf("inventory Read: %.1f ms\n", readMedian);
    std::printf("baseline raw registry pass: %.1f ms\n", baseMedian);
    std::printf("ratio Read/baseline: %.2f\n", baseMedian > 0 ? readMedian / baseMedian : 0.0);
    const double listMedian = Median(listMs), plainReadMedian = Median(plainReadMs);
    std::printf("runs (purvane list --json/Read without ratings ms):");
    for (size_t r = 0; r < runs; ++r) std::printf(" %.1f/%.1f", listMs[r], plainReadMs[r]);
    std::printf("\npurvane list --json (in process, %zu bytes written to NUL): %.1f ms\n", listBytes, listMedian);
    std::printf("inventory Read as the console reads (no ratings): %.1f ms\n", plainReadMedian);
    std::vector<double> listRatios;
    for (size_t r = 0; r < runs; ++r)
        if (plainReadMs[r] > 0) listRatios.push_back(listMs[r] / plainReadMs[r]);
    std::printf("median of the per-run ratios list/Read: %.2f; ratio of the fastest runs: %.2f\n", Median(listRatios),
                *std::min_element(listMs.begin(), listMs.end()) / *std::min_element(plainReadMs.begin(), plainReadMs.end()));
    std::printf("ratio list --json/Read: %.2f (goal 1.30)\n", plainReadMedian > 0 ? listMedian / plainReadMedian : 0.0);
    std::fflush(stdout);

    // Complete only when every expected entry of this run was listed and every protocol was
    // matched; otherwise the exit code is 3.
    const bool complete = rr.ours == expectedListed && rr.oursWithProtocol == protocols;
    if (!complete) std::fprintf(stderr, "warning: Read did not list every generated entry as expected\n");
    return complete ? 0 : 3;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    ::InitializeCriticalSection(&g_created.lock);
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    ::SetUnhandledExceptionFilter(OnCrash);
    int rc = 1;
    try {
        rc = Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_inventory: %s\n", e.what());
        rc = 1;
    } catch (...) {
        rc = 1;
    }
    // Runs after normal return and after caught exceptions alike; g_cleaned makes a second call do
    // nothing.
    CleanUp();
    return rc;
}
