// bench_regcleaner: how long the Registry Optimizer's full search takes against a raw
// enumeration of the same keys.
//
// The raw side opens every key the search looks at, to the depth the checks reach (file types
// one level, class ids and interfaces two, type libraries three, ...), queries its counts and
// reads every value with its data; it tests no file. The search side runs TRegistryCleaner::
// Search with all categories (key lists, every check, file tests, result records). Before
// timing, --seed N adds N class ids, N file types with open commands and icons, and N
// extensions (a tenth of each pointing to missing files), so the figure is for a registry
// closer to a used Windows than a fresh test prefix; they are removed at the end, and leftovers
// of killed runs are swept at the next start.
//
//   bench_regcleaner.exe [--seed N] [--runs N] [--list]
// --list prints the results of the last search (group, fix and referenced path).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cleaners/registry_optimizer.h"
#include "foundation/registry.h"
#include "foundation/handles.h"
#include "foundation/environment.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every ProgID and extension that Seed writes under HKEY_CLASSES_ROOT carries this text in its
// name. Sweep deletes any root subkey containing it, so keys left by a killed run are removed at
// the next start.
const wchar_t kPrefix[] = L"PvRcBench";

// Totals for the raw side: keys that opened and values read with their data. Only these are
// printed for the raw enumeration.
struct Counter {
    size_t keys = 0, values = 0;
};

// Opens the key, counts it and reads each value into buffers sized from RegQueryInfoKeyW. With
// depth above zero it then recurses into each subkey with one less depth. Depth 0 reads only this
// key's values, and depth 1 adds its direct subkeys.
void Walk(HKEY root, const std::wstring& key, int depth, Counter& c) {
    pv::UniqueHKey h;
    // A key that is missing or denied is skipped with its whole subtree and is not counted.
    if (::RegOpenKeyExW(root, key.c_str(), 0, pv::ReadAccess(), h.put()) != ERROR_SUCCESS) return;
    ++c.keys;
    DWORD subs = 0, vals = 0, maxSub = 0, maxName = 0, maxData = 0;
    // If the query fails, the key stays counted but none of its values or subkeys are read.
    if (::RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &subs, &maxSub, nullptr, &vals, &maxName, &maxData,
                           nullptr, nullptr) != ERROR_SUCCESS)
        return;
    // The reported maxima leave out the terminating null, so the name gets two characters of
    // margin and the data four bytes.
    std::vector<wchar_t> name(maxName + 2);
    std::vector<BYTE> data(maxData + 4);
    for (DWORD i = 0; i < vals; ++i) {
        DWORD nl = static_cast<DWORD>(name.size()), dl = static_cast<DWORD>(data.size()), type = 0;
        // The first value that fails to read ends the value loop, and the key's remaining values
        // go uncounted.
        if (::RegEnumValueW(h.get(), i, name.data(), &nl, nullptr, &type, data.data(), &dl) != ERROR_SUCCESS) break;
        ++c.values;
    }
    if (depth <= 0) return;
    // The buffer holds at least 256 characters, enough for any registry key name.
    std::vector<wchar_t> sub(maxSub + 2 > 256 ? maxSub + 2 : 256);
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < subs; ++i) {
        DWORD sl = static_cast<DWORD>(sub.size());
        if (::RegEnumKeyExW(h.get(), i, sub.data(), &sl, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(sub.data(), sl);
    }
    // The handle is closed before recursing, so only one key handle is open at a time however deep
    // the walk goes.
    h.reset();
    // An empty key means the root itself, so its subkeys are joined without a leading backslash.
    for (const auto& n : names) Walk(root, key.empty() ? n : key + L"\\" + n, depth - 1, c);
}

// Walks a fixed list of (root, key, depth) bases and sums their counts. The current user's keys
// are reached under HKEY_USERS through the SID that wmain sets, so this must run after
// SetConsoleUserSidForRegistry.
Counter RawEnumeration() {
    const std::wstring cv = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring cv32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring sid = pv::ConsoleUserSidForRegistry();
    const HKEY LM = HKEY_LOCAL_MACHINE, CR = HKEY_CLASSES_ROOT, U = HKEY_USERS;
    const std::wstring cu = sid + L"\\";
    struct Base {
        HKEY root;
        std::wstring key;
        int depth;
    };
    const std::wstring nt = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\";
    std::vector<Base> bases = {
        {LM, cv + L"\\SharedDLLs", 0}, {LM, cv32 + L"\\SharedDLLs", 0},
        {LM, L"SOFTWARE\\Microsoft\\Windows\\Help", 0}, {LM, L"SOFTWARE\\Microsoft\\Windows\\HTML Help", 0},
        {LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\Help", 0},
        {LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\HTML Help", 0},
        {LM, L"SOFTWARE\\Microsoft\\MMC\\SnapIns", 1}, {LM, cv + L"\\App Paths", 1},
        {LM, nt + L"Layers", 0}, {U, cu + nt + L"Layers", 0}, {LM, nt + L"Compatibility Assistant\\Persisted", 0},
        {U, cu + nt + L"Compatibility Assistant\\Persisted", 0},
        {LM, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0}, {U, cu + L"AppEvents\\Schemes\\Apps", 3},
        {LM, cv + L"\\Installer\\Folders", 0}, {LM, cv + L"\\App Management\\ARPCache", 1},
        {LM, cv + L"\\Uninstall", 1}, {LM, cv32 + L"\\Uninstall", 1}, {LM, L"Software", 1}, {U, cu + L"Software", 1},
        {LM, L"SOFTWARE\\Wow6432Node", 1}, {U, cu + cv + L"\\Explorer\\UserAssist", 2},
        {U, cu + cv + L"\\Explorer\\ComDlg32\\OpenSaveMRU", 1},
        {U, cu + L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache", 0},
        {U, cu + cv + L"\\Applets\\Paint\\Recent File List", 0}, {U, cu + cv + L"\\Applets\\Wordpad\\Recent File List", 0},
        {CR, L"", 1}, {U, cu + cv + L"\\Explorer\\FileExts", 2}, {CR, L"Applications", 4},
        {CR, L"CLSID", 2}, {CR, L"WOW6432Node\\CLSID", 2}, {CR, L"TypeLib", 3}, {CR, L"Wow6432Node\\TypeLib", 3},
        {CR, L"Interface", 2}, {CR, L"Wow6432Node\\Interface", 2},
    };
    // Builds ControlSet001 through ControlSet009. Control sets that do not exist fail to open in
    // Walk and add nothing.
    for (int n = 1; n <= 9; ++n)
        bases.push_back({LM, L"SYSTEM\\ControlSet00" + std::to_wstring(n) +
                                 L"\\services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules", 0});
    Counter c;
    // Bases can overlap. For example, "Software" at depth 1 opens SOFTWARE\Wow6432Node, which is
    // also a base of its own, so such a key is counted once for each base that reaches it.
    for (const auto& b : bases) Walk(b.root, b.key, b.depth, c);
    return c;
}

// Removes everything Seed can create: root subkeys of HKEY_CLASSES_ROOT whose names contain
// kPrefix (ProgIDs and extensions), and CLSID subkeys starting with Seed's fixed GUID prefix.
void Sweep() {
    std::vector<std::wstring> keys;
    if (pv::RegListSubKeys(HKEY_CLASSES_ROOT, L"", keys))
        for (const auto& k : keys)
            if (k.find(kPrefix) != std::wstring::npos) pv::RegDeleteKeyTree(HKEY_CLASSES_ROOT, k);
    // rfind from position 0 equal to 0 is a prefix test.
    if (pv::RegListSubKeys(HKEY_CLASSES_ROOT, L"CLSID", keys))
        for (const auto& k : keys)
            if (k.rfind(L"{0DDBA5E0-", 0) == 0) pv::RegDeleteKeyTree(HKEY_CLASSES_ROOT, L"CLSID\\" + k);
}

// For each i, writes one class id with an InprocServer32, one ProgID with an open command and an
// icon, and one extension naming that ProgID. Entries with i % 10 == 0 point to paths under
// C:\Gone, and the others point to files in the system folder. Because i = 0 counts, n = 2000
// gives 200 broken entries of each kind.
void Seed(int n) {
    const std::wstring sys = pv::SystemFolder;
    for (int i = 0; i < n; ++i) {
        const bool broken = i % 10 == 0;
        wchar_t guid[64];
        // The index fills the last GUID group padded to twelve digits, so i = 42 ends in
        // 000000000042 and every id keeps the prefix that Sweep looks for.
        swprintf(guid, 64, L"{0DDBA5E0-0000-4000-8000-%012d}", i);
        const std::wstring dll = broken ? L"C:\\Gone\\" + std::to_wstring(i) + L".dll" : sys + L"\\ole32.dll";
        pv::RegWriteString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + guid, L"", L"Bench class");
        pv::RegWriteString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + guid + L"\\InprocServer32", L"", dll);
        pv::RegWriteString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + guid + L"\\InprocServer32", L"ThreadingModel",
                           L"Both");
        const std::wstring prog = std::wstring(kPrefix) + L".Doc" + std::to_wstring(i);
        const std::wstring exe = broken ? L"C:\\Gone\\app" + std::to_wstring(i) + L".exe" : sys + L"\\notepad.exe";
        pv::RegWriteString(HKEY_CLASSES_ROOT, prog, L"", L"Bench document");
        pv::RegWriteString(HKEY_CLASSES_ROOT, prog + L"\\shell\\open\\command", L"", L"\"" + exe + L"\" \"%1\"");
        pv::RegWriteString(HKEY_CLASSES_ROOT, prog + L"\\DefaultIcon", L"", exe + L",0");
        // For i = 7 the extension is ".PvRcBench7", with the default value "PvRcBench.Doc7".
        pv::RegWriteString(HKEY_CLASSES_ROOT, L"." + std::wstring(kPrefix) + std::to_wstring(i), L"", prog);
    }
}

// For an even count this takes the upper of the two middle values: {3,1,2,4} sorts to 1,2,3,4 and
// gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int seed = 2000, runs = 3;
    bool list = false;
    // --list takes no value. Any other argument in last position ends parsing, and unknown
    // arguments are skipped one at a time.
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--list") list = true;
        else if (i + 1 >= argc) break;
        else if (std::wstring(argv[i]) == L"--seed") seed = _wtoi(argv[++i]);
        else if (std::wstring(argv[i]) == L"--runs") runs = std::max(1, _wtoi(argv[++i]));
    }
    pv::DetectEnvironment();
    const std::wstring sid = pv::GetConsoleUserSid();
    // Without a console user a placeholder SID is set, so the HKEY_USERS paths are still built.
    // They fail to open and are skipped.
    pv::SetConsoleUserSidForRegistry(sid.empty() ? L"S-1-5-21-0-0-0-1000" : sid);
    // Sweeping before seeding ensures that exactly seed entries of each kind exist, whatever an
    // earlier killed run left.
    Sweep();
    if (seed > 0) Seed(seed);

    std::vector<double> raw, scan;
    Counter counted;
    size_t results = 0;
    uint32_t keysScanned = 0, valuesScanned = 0;
    // Both sides run once untimed, so neither is measured while the registry is still cold.
    RawEnumeration();  // warm-up of both sides
    {
        pv::TRegistryCleaner warm;
        warm.Search(pv::TRCCategories::All());
    }
    // Each run times the raw side and then the search back to back, always in that order.
    for (int r = 0; r < runs; ++r) {
        auto t0 = Clock::now();
        counted = RawEnumeration();
        auto t1 = Clock::now();
        pv::TRegistryCleaner rc;
        rc.Search(pv::TRCCategories::All());
        auto t2 = Clock::now();
        raw.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        scan.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        // The result count and, below, the statistics are overwritten each run, so the last run's
        // values are printed.
        results = rc.Tree().Count();
        if (list && r + 1 == runs) {
            for (size_t i = 0; i < rc.Tree().Count(); ++i) {
                const auto& d = rc.Tree().At(i).data;
                std::wstring line = L"group " + std::to_wstring(d.GroupIndex) + (d.DeleteKey ? L" key " : L" value ") +
                                    pv::RootKeyName(d.Delete_Root) + L"\\" + d.Delete_Key +
                                    (d.DeleteKey ? L"" : L" [" + d.Delete_Value + L"]") + L" -> " + d.FullPath;
                std::printf("%ls\n", line.c_str());
            }
        }
        keysScanned = rc.Stat_KeysScanned;
        valuesScanned = rc.Stat_ValuesScanned;
    }
    // Removes the seeded keys again before the summary.
    Sweep();
    const double mr = Median(raw), ms = Median(scan);
    std::printf("seeded entries per kind: %d (a tenth broken)\n", seed);
    std::printf("raw enumeration: %zu keys, %zu values, median %.0f ms\n", counted.keys, counted.values, mr);
    std::printf("full search:     %u keys and %u values counted, %zu results, median %.0f ms\n", keysScanned,
                valuesScanned, results, ms);
    // The ratio is guarded against a zero raw median.
    std::printf("ratio search / raw enumeration: %.2f\n", mr > 0 ? ms / mr : 0.0);
    return 0;
}
