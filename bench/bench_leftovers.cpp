// bench_leftovers: how exactly the leftover search finds what removed programs leave behind.
//
// Eleven programs are installed from real setups: eight from the NSIS test setup and three MSI
// packages. Two NSIS programs share a vendor folder (Vendor\AppA, Vendor\AppB) and a third of
// that vendor registers the shared vendor folder as its install location; one program is
// installed in two versions side by side; two MSI packages share a vendor folder as well. Each
// program gets genuine leftovers its uninstaller does not know: two files (one in a subfolder),
// the two folders that then stay, an App Paths key, a compatibility layer value and a firewall
// rule value. The programs are then removed one after the other through the uninstall run with
// the leftover search, everything offered is deleted, and the run prints:
//   - genuine leftovers found / planted (goal >= 98%),
//   - offered items that belong to programs still installed (goal 0),
//   - protected folders offered (must be 0),
//   - other offers (neither planted nor another program's), for information.
//
//   bench_leftovers.exe [--keep-going]
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "foundation/cancellation.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall/uninstall_run.h"
#include "uninstall/uninstall_records.h"
#include "uninstall/inventory.h"
#include "uninstall/leftover_search.h"

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const std::wstring kLayers = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
const std::wstring kRules = L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

std::wstring ShellFolder(int csidl) {
    wchar_t b[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, 0, b);
    return b;
}
std::wstring ExeFolder() {
    wchar_t b[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, b, MAX_PATH);
    return pv::ExtractFolder(b);
}
int Run(const std::wstring& cmd) {
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring c = cmd;
    if (!::CreateProcessW(nullptr, c.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    ::WaitForSingleObject(pi.hProcess, 180000);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
bool Write(const std::wstring& path, const std::string& bytes) {
    ::SHCreateDirectoryExW(nullptr, pv::ExtractFolder(path).c_str(), nullptr);
    return pv::WriteFileAtomic(path, bytes);
}

struct Program {
    std::wstring label;
    bool msi = false;
    std::wstring id;           // NSIS /ID, or the MSI file name
    std::wstring folder;       // install folder
    std::wstring registered;   // install location the entry names (empty: the folder)
    std::wstring key;          // uninstall key
    std::set<std::wstring> planted;  // "kind|UPPER PATH"
    bool installed = false;
};

std::wstring Item(int kind, const std::wstring& path) { return std::to_wstring(kind) + L"|" + pv::Upper(path); }

void Plant(Program& p) {
    const std::wstring f = p.folder, exe = f + L"\\dummyapp.exe";
    const std::wstring tag = pv::ReplaceAll(p.label, L" ", L"_");
    Write(f + L"\\settings.ini", "[Settings]\r\nFirstRun=0\r\n");
    Write(f + L"\\logs\\run.log", "started\r\n");
    p.planted.insert(Item(pv::resteFile, f + L"\\settings.ini"));
    p.planted.insert(Item(pv::resteFile, f + L"\\logs\\run.log"));
    p.planted.insert(Item(pv::resteFolder, f));
    p.planted.insert(Item(pv::resteFolder, f + L"\\logs"));
    const std::wstring ap = kAppPaths + L"\\pvbench_" + tag + L".exe";
    pv::RegWriteString(HKEY_LOCAL_MACHINE, ap, L"", exe);
    pv::RegWriteString(HKEY_LOCAL_MACHINE, ap, L"Path", f);
    p.planted.insert(Item(pv::resteRegKey, L"HKEY_LOCAL_MACHINE\\" + ap));
    pv::RegWriteString(HKEY_CURRENT_USER, kLayers, exe, L"~ RUNASADMIN");
    p.planted.insert(Item(pv::resteRegValue, L"HKEY_CURRENT_USER\\" + kLayers + L"\\" + exe));
    pv::RegWriteString(HKEY_LOCAL_MACHINE, kRules, L"PvBenchRule_" + tag,
                       L"v2.30|Action=Allow|Active=TRUE|Dir=In|App=" + exe + L"|Name=" + p.label + L"|");
    p.planted.insert(Item(pv::resteRegValue, L"HKEY_LOCAL_MACHINE\\" + kRules + L"\\PvBenchRule_" + tag));
}

bool Install(Program& p, const std::wstring& fixtures) {
    if (p.msi) {
        if (Run(L"msiexec /i \"" + fixtures + L"\\" + p.id + L"\" /qn") != 0) return false;
    } else {
        if (Run(L"\"" + fixtures + L"\\fixture_app_setup.exe\" /S /ID=" + p.id + L" /SILENTUNINSTALL /D=" + p.folder) != 0)
            return false;
        p.key = kUninstall + L"\\PurvaneFixtureApp_" + p.id;
    }
    if (!p.registered.empty()) pv::RegWriteString(HKEY_LOCAL_MACHINE, p.key, L"InstallLocation", p.registered);
    p.installed = pv::RegKeyExists(HKEY_LOCAL_MACHINE, p.key) &&
                  ::GetFileAttributesW((p.folder + L"\\dummyapp.exe").c_str()) != INVALID_FILE_ATTRIBUTES;
    return p.installed;
}

bool Record(const Program& p, pv::TTreeData_Uninstall& out) {
    pv::TUninstallTree normal, updates;
    pv::TUninstallManager m(&normal, &updates);
    m.FLAG_DO_NOT_USE_DB = true;
    m.Read();
    for (auto* t : {&normal, &updates})
        for (size_t i = 0; i < t->Count(); ++i)
            if (pv::EqualsI(t->At(i).data.Key, p.key)) {
                out = t->At(i).data;
                return true;
            }
    return false;
}

bool LiesInOrHolds(const std::wstring& path, const std::wstring& folder) {
    const std::wstring a = pv::IncludeTrailingBackslash(pv::Upper(path)), b = pv::IncludeTrailingBackslash(pv::Upper(folder));
    return pv::StartsWith(a, b) || pv::StartsWith(b, a);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    pv::DetectEnvironment();
    pv::SetConsoleUserSidForRegistry(L"");
    const std::wstring scratch = L"C:\\pvbench_leftovers";
    ::SHCreateDirectoryExW(nullptr, (scratch + L"\\records").c_str(), nullptr);
    ::SHCreateDirectoryExW(nullptr, (scratch + L"\\logs").c_str(), nullptr);
    pv::UninstallLogsFolder = scratch + L"\\records";
    pv::LogsFolder = scratch + L"\\logs";
    pv::LegacyLogsFolder = scratch + L"\\legacylogs";
    const std::wstring fixtures = ExeFolder() + L"\\..\\fixtures";
    const std::wstring pf = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring vendor = pf + L"\\PvBench Vendor", suite = pf + L"\\PvSuite";

    std::vector<Program> progs;
    auto nsis = [&](const std::wstring& label, const std::wstring& id, const std::wstring& folder,
                    const std::wstring& registered = L"") {
        Program p;
        p.label = label;
        p.id = id;
        p.folder = folder;
        p.registered = registered;
        progs.push_back(p);
    };
    auto msi = [&](const std::wstring& label, const std::wstring& file, const std::wstring& code, const std::wstring& folder) {
        Program p;
        p.label = label;
        p.msi = true;
        p.id = file;
        p.folder = folder;
        p.key = kUninstall + L"\\" + code;
        progs.push_back(p);
    };
    // Order of removal: the vendor program that names the shared folder goes first, while its
    // neighbours are still there; the first of two versions goes while the second stays.
    nsis(L"Vendor AppC", L"benchC", vendor + L"\\AppC", vendor);
    nsis(L"Vendor AppA", L"benchA", vendor + L"\\AppA");
    nsis(L"Twin 1.0", L"twin10", pf + L"\\PvBench Twin\\1.0");
    msi(L"Suite Pkg2", L"bench_pkg2.msi", L"{5B0C6E12-7A34-4D5E-8F60-1A2B3C4D5E02}", suite + L"\\Pkg Two");
    nsis(L"Solo One", L"solo1", pf + L"\\PvBench Solo One");
    nsis(L"Vendor AppB", L"benchB", vendor + L"\\AppB");
    msi(L"Pkg1", L"bench_pkg1.msi", L"{5B0C6E12-7A34-4D5E-8F60-1A2B3C4D5E01}", pf + L"\\PvBench Pkg One\\App");
    nsis(L"Solo Two", L"solo2", pf + L"\\PvBench Solo Two");
    nsis(L"Twin 2.0", L"twin20", pf + L"\\PvBench Twin\\2.0");
    msi(L"Suite Pkg3", L"bench_pkg3.msi", L"{5B0C6E12-7A34-4D5E-8F60-1A2B3C4D5E03}", suite + L"\\Pkg Three");
    nsis(L"Solo Three", L"solo3", L"C:\\Tools\\PvBench Solo Three");

    std::printf("installing %zu programs...\n", progs.size());
    for (auto& p : progs) {
        if (!Install(p, fixtures)) {
            std::printf("FAILED to install %ls\n", p.label.c_str());
            return 2;
        }
        Plant(p);
    }

    // Protected folders by our own list (what must never be offered).
    std::set<std::wstring> protectedFolders;
    for (int c : {CSIDL_WINDOWS, CSIDL_SYSTEM, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_PROGRAM_FILES_COMMON,
                  CSIDL_PROGRAM_FILES_COMMONX86, CSIDL_PROFILE, CSIDL_PERSONAL, CSIDL_DESKTOPDIRECTORY, CSIDL_MYPICTURES,
                  CSIDL_MYMUSIC, CSIDL_MYVIDEO, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA})
        protectedFolders.insert(pv::Upper(ShellFolder(c)));
    protectedFolders.insert(L"C:");
    protectedFolders.insert(L"C:\\");

    size_t planted = 0, found = 0, othersOffered = 0, protectedOffered = 0, extra = 0;
    ULONGLONG scanMs = 0;
    for (auto& p : progs) {
        pv::TTreeData_Uninstall rec;
        if (!Record(p, rec)) {
            std::printf("FAILED: no inventory record for %ls\n", p.label.c_str());
            return 2;
        }
        pv::TDoUninstall run;
        run.UNINSTALL_TYP = pv::uninstallType_Software;
        run.Options.AutoWait = true;
        run.Options.HideOrgSetups = true;
        const ULONGLONG start = ::GetTickCount64();
        run.OnIdle = [&] {
            if (::GetTickCount64() - start > 120000) run.StopWaiting();
        };
        // The program's uninstall flow, with the Registry Optimizer's folder search.
        pv::UninstallFlow flow;
        flow.Attach(run, true);
        pv::TUninstallReste& reste = flow.Leftovers();
        ULONGLONG scanStart = 0;
        auto done = run.OnProgramDone;
        run.OnProgramDone = [&](const pv::TTreeData_Uninstall& item, const pv::TUninstallItemResult& r) {
            scanStart = ::GetTickCount64();
            done(item, r);
            scanMs += ::GetTickCount64() - scanStart;
        };
        run.Items = {rec};
        run.Run();
        p.installed = false;
        const bool gone = !run.Results.empty() && run.Results[0].EntryGone;

        std::set<std::wstring> offered;
        size_t hitsHere = 0, othersHere = 0, protHere = 0, extraHere = 0;
        for (const auto& n : reste.Nodes) {
            if (n.Typ == pv::resteRegKeyContent) continue;
            const std::wstring item = Item(n.Typ, n.Path);
            offered.insert(item);
            bool other = false;
            for (const auto& q : progs) {
                if (!q.installed) continue;
                if (q.planted.count(item)) other = true;
                if ((n.Typ == pv::resteFile || n.Typ == pv::resteFolder) && LiesInOrHolds(n.Path, q.folder)) other = true;
                if (!n.AdditionalInfo.empty() && LiesInOrHolds(n.AdditionalInfo, q.folder)) other = true;
            }
            const bool prot = n.Typ == pv::resteFolder &&
                              protectedFolders.count(pv::Upper(pv::ExcludeTrailingBackslash(n.Path)));
            if (other) {
                ++othersHere;
                std::printf("    OFFERED OTHER PROGRAM'S: %ls\n", n.Path.c_str());
            }
            if (prot) {
                ++protHere;
                std::printf("    OFFERED PROTECTED: %ls\n", n.Path.c_str());
            }
            if (p.planted.count(item)) ++hitsHere;
            else if (!other && !prot) {
                ++extraHere;
                std::printf("    other offer: %ls\n", n.Path.c_str());
            }
        }
        for (const auto& want : p.planted)
            if (!offered.count(want)) std::printf("    MISSED: %ls\n", want.c_str());
        reste.CheckAll(true);
        const auto del = reste.DeleteChecked(false);
        std::printf("%-12ls %-4ls uninstalled=%-3s found %zu/%zu, other programs' %zu, protected %zu, other %zu, "
                    "deleted %lld, not deleted %zu\n",
                    p.label.c_str(), p.msi ? L"MSI" : L"NSIS", gone ? "yes" : "NO", hitsHere, p.planted.size(),
                    othersHere, protHere, extraHere, static_cast<long long>(del.Successes()), del.Failed.size());
        planted += p.planted.size();
        found += hitsHere;
        othersOffered += othersHere;
        protectedOffered += protHere;
        extra += extraHere;
    }
    const double pct = planted ? 100.0 * static_cast<double>(found) / static_cast<double>(planted) : 0;
    std::printf("\nprograms: %zu (NSIS %zu, MSI %zu)\n", progs.size(),
                static_cast<size_t>(std::count_if(progs.begin(), progs.end(), [](const Program& p) { return !p.msi; })),
                static_cast<size_t>(std::count_if(progs.begin(), progs.end(), [](const Program& p) { return p.msi; })));
    std::printf("genuine leftovers found / planted: %zu / %zu = %.1f%% (goal >= 98%%)\n", found, planted, pct);
    std::printf("items of still-installed programs offered: %zu (goal 0)\n", othersOffered);
    std::printf("protected folders offered: %zu (must be 0)\n", protectedOffered);
    std::printf("other offers: %zu\n", extra);
    std::printf("search time (all programs, after their uninstallers): %llu ms\n", scanMs);
    (void)argc;
    (void)argv;
    return (pct >= 98.0 && othersOffered == 0 && protectedOffered == 0) ? 0 : 1;
}
