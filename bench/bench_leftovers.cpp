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
//   - other offers (neither planted nor another program's), for information,
//   - items preselected (chosen in advance as certain) that were not genuine leftovers (goal 0),
//   - genuine leftovers preselected / found (goal >= 90%).
// A second, separate group of adversarial layouts follows (see RunAdversarialGroup): install
// locations written in other forms, a shared vendor folder with a sibling, a program that took
// over txtfile's open command, a hard-linked leftover, a program installed again under the same
// name, a generic name, and a data folder that shares the beginning of another program's name.
//
//   bench_leftovers.exe [--keep-going]
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "backup/registry_backup.h"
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
#include "uninstall/class_keys.h"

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

// What the search chose in advance, over all programs of both groups: a preselected finding
// that is not a genuine leftover would be removed by a user who only confirms.
struct Preselection {
    size_t notGenuine = 0, genuinePreselected = 0, genuineFound = 0;
    void Count(const pv::TUninstallReste& reste, const std::set<std::wstring>& planted) {
        for (const auto& n : reste.Nodes) {
            if (n.Typ == pv::resteRegKeyContent) continue;
            const bool genuine = planted.count(Item(n.Typ, n.Path)) > 0;
            if (genuine) ++genuineFound;
            if (genuine && n.Checked) ++genuinePreselected;
            if (!genuine && n.Checked) {
                ++notGenuine;
                std::printf("    PRESELECTED, NOT GENUINE: %ls\n", n.Path.c_str());
            }
        }
    }
    double Percent() const {
        return genuineFound ? 100.0 * static_cast<double>(genuinePreselected) / static_cast<double>(genuineFound) : 0;
    }
};

// ==== adversarial layouts (a group of its own: setup, removal and counters) ====================

struct AdversarialCounts {
    size_t programs = 0, planted = 0, found = 0, othersOffered = 0, protectedOffered = 0, extra = 0;
    size_t refusedLocationOffers = 0;     // offers for a location that must be refused
    size_t classKeysGone = 0;             // whole class keys offered or removed
    size_t siblingFilesChanged = 0;       // files of a program that stays, changed or gone
    size_t documentsChanged = 0;          // a document whose second name was a leftover
    size_t reinstalledOffered = 0;        // items of a program installed again, offered
    bool reinstalledRefused = false;      // the search on its own said no
    size_t nameOnlyOffered = 0, nameOnlyMatches = 0, nameOnlyChosen = 0;  // a search by a generic name alone
    size_t backupSets = 0;
};

std::string Content(const std::wstring& path) {
    std::string b;
    return pv::ReadFileBytes(path, b) ? b : std::string("<missing>");
}

// Files below a folder with their content, to see that a program that stays is left byte for byte.
std::vector<std::pair<std::wstring, std::string>> Snapshot(const std::wstring& folder) {
    std::vector<std::wstring> files;
    pv::FindFilesDeep(folder, L"*", files);
    std::vector<std::pair<std::wstring, std::string>> out;
    for (const auto& f : files) out.emplace_back(pv::Upper(f), Content(f));
    std::sort(out.begin(), out.end());
    return out;
}

std::wstring ShortPath(const std::wstring& path) {
    wchar_t b[MAX_PATH] = {};
    const DWORD n = ::GetShortPathNameW(path.c_str(), b, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(b, n) : path;
}

void RunAdversarialGroup(const std::wstring& fixtures, const std::set<std::wstring>& protectedFolders,
                         Preselection& preselection, AdversarialCounts& c) {
    const std::wstring pf = ShellFolder(CSIDL_PROGRAM_FILES), data = ShellFolder(CSIDL_COMMON_APPDATA);
    const std::wstring docs = ShellFolder(CSIDL_COMMON_DOCUMENTS);
    struct Adv {
        Program p;
        std::wstring form;                    // how the entry writes the install location ("" as is)
        bool refuse = false;                  // the location must be refused: nothing offered
        std::vector<std::wstring> watched;    // folders the uninstaller is taken to have deleted in
        bool wipe = false;
    };
    std::vector<Adv> progs;
    auto add = [&](const std::wstring& label, const std::wstring& id, const std::wstring& folder) -> Adv& {
        Adv a;
        a.p.label = label;
        a.p.id = id;
        a.p.folder = folder;
        progs.push_back(a);
        return progs.back();
    };
    // Install locations in other forms of the program's own folder; the last one, with a ".."
    // step, names Program Files itself and must be refused.
    add(L"Adv Short", L"advshort", pf + L"\\PvAdv Short Name Program").form = L"short";
    add(L"Adv Slashes", L"advslash", pf + L"\\PvAdv Slashes").form = L"slashes";
    add(L"Adv Prefix", L"advprefix", pf + L"\\PvAdv Long Prefix").form = L"prefix";
    {
        Adv& dots = add(L"Adv Dots", L"advdots", pf + L"\\PvAdv Dots");
        dots.form = L"dots";
        dots.refuse = true;
    }
    // A shared vendor folder: One goes, Two (its sibling) stays; the uninstaller was seen deleting
    // in the vendor folder itself.
    const std::wstring vendor = pf + L"\\PvAdv Vendor";
    add(L"Adv Vendor One", L"advone", vendor + L"\\One").watched = {vendor};
    add(L"Adv Vendor Two", L"advtwo", vendor + L"\\Two");
    // The program that took over txtfile's open command, and the one with a hard-linked leftover
    // (removed with the wipe option on).
    add(L"Adv Txt Taker", L"advtxt", pf + L"\\PvAdv Txt Taker");
    add(L"Adv Hard Link", L"advhard", pf + L"\\PvAdv Hard Link").wipe = true;
    // A program without a protocol whose data folder, and whose install folder, share their
    // beginning with another program's that stays.
    add(L"Adv Data", L"advdata", pf + L"\\PvAdv Data").watched = {data + L"\\PvAdvData"};
    add(L"Adv DataSuite", L"advdatasuite", pf + L"\\PvAdv DataSuite");
    // A generic name without an install location, and an old protocol of another program of
    // that name.
    add(L"Adv Generic", L"advgeneric", pf + L"\\PvAdv Generic");
    // Installed, removed (its leftovers stay), installed again under the same name.
    add(L"Adv Again", L"advagain", pf + L"\\PvAdv Again");
    c.programs = progs.size();

    std::printf("\n---- adversarial layouts: installing %zu programs...\n", progs.size());
    for (auto& a : progs) {
        if (!Install(a.p, fixtures)) {
            std::printf("FAILED to install %ls\n", a.p.label.c_str());
            return;
        }
        Plant(a.p);
    }
    auto setLocation = [](Adv& a, const std::wstring& location) {
        pv::RegWriteString(HKEY_LOCAL_MACHINE, a.p.key, L"InstallLocation", location);
    };
    for (auto& a : progs) {
        if (a.form == L"short") setLocation(a, ShortPath(a.p.folder));
        if (a.form == L"slashes") {
            std::wstring s = a.p.folder;
            std::replace(s.begin(), s.end(), L'\\', L'/');
            setLocation(a, s + L"/");
        }
        if (a.form == L"prefix") setLocation(a, L"\\\\?\\" + a.p.folder);
        if (a.form == L"dots") setLocation(a, a.p.folder + L"\\..");
        if (a.refuse) a.p.planted.clear();  // nothing of it may be offered
    }
    Adv& two = progs[5];
    Adv& txt = progs[6];
    Adv& hard = progs[7];
    Adv& dataProg = progs[8];
    Adv& suite = progs[9];
    Adv& generic = progs[10];
    Adv& again = progs[11];
    // Shared vendor file, and the sibling's own things.
    Write(vendor + L"\\vendor-shared.dat", "shared by the vendor's programs");
    Write(two.p.folder + L"\\plugins\\two.dll", "sibling plug-in");
    // txtfile's open verb now runs the program.
    const std::wstring txtOpen = L"txtfile\\shell\\open";
    pv::RegWriteString(HKEY_CLASSES_ROOT, txtOpen + L"\\command", L"", L"\"" + txt.p.folder + L"\\dummyapp.exe\" \"%1\"");
    txt.p.planted.insert(Item(pv::resteRegKey, L"HKEY_CLASSES_ROOT\\" + txtOpen));
    // A document of the user's with a second name in the program's folder.
    const std::wstring document = docs + L"\\pvbench-notes.txt", secondName = hard.p.folder + L"\\notes.txt";
    Write(document, "the user's notes\r\n");
    if (::CreateHardLinkW(secondName.c_str(), document.c_str(), nullptr))
        hard.p.planted.insert(Item(pv::resteFile, secondName));
    else
        std::printf("    could not make the hard link %ls\n", secondName.c_str());
    // The data folders: the removed program's state, and the sibling's, whose names share a beginning.
    Write(data + L"\\PvAdvData\\state.dat", "state");
    dataProg.p.planted.insert(Item(pv::resteFile, data + L"\\PvAdvData\\state.dat"));
    Write(data + L"\\PvAdvDataSuite\\suite.dat", "suite state");
    pv::RegWriteString(HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvadv_datasuite_helper.exe", L"",
                       suite.p.folder + L"\\dummyapp.exe");
    // The generic name, without a location; an old protocol of another "Tools" names a folder
    // that holds files of nobody here.
    pv::RegWriteString(HKEY_LOCAL_MACHINE, generic.p.key, L"DisplayName", L"Tools");
    pv::RegDeleteValue(HKEY_LOCAL_MACHINE, generic.p.key, L"InstallLocation");
    // Without a location, only what the uninstaller was seen deleting next to can be found.
    const std::wstring oldTools = pf + L"\\PvAdv Old Tools";
    Write(oldTools + L"\\readme.txt", "another program's readme");
    pv::WriteAnsiLines(pv::LogsFolder + L"\\old-tools.txt",
                       {L"[Info]", L"Protocolversion=103", L"[DisplayNames]", L"Tools", L"[Files_Added]",
                        oldTools + L"\\tools.exe"});

    const auto vendorBefore = Snapshot(two.p.folder), suiteBefore = Snapshot(suite.p.folder);
    const auto suiteDataBefore = Snapshot(data + L"\\PvAdvDataSuite");
    const std::set<const Adv*> staying{&two, &suite};

    auto remove = [&](Adv& a) {
        pv::TTreeData_Uninstall rec;
        if (!Record(a.p, rec)) {
            std::printf("FAILED: no inventory record for %ls\n", a.p.label.c_str());
            return;
        }
        pv::TDoUninstall run;
        run.UNINSTALL_TYP = pv::uninstallType_Software;
        run.Options.AutoWait = true;
        run.Options.HideOrgSetups = true;
        const ULONGLONG start = ::GetTickCount64();
        run.OnIdle = [&] {
            if (::GetTickCount64() - start > 120000) run.StopWaiting();
        };
        pv::UninstallFlow flow;
        flow.Attach(run, true);
        pv::TUninstallReste& reste = flow.Leftovers();
        run.OnProgramDone = [&](const pv::TTreeData_Uninstall& item, const pv::TUninstallItemResult&) {
            std::set<std::wstring> folders = run.SearchResteInDirs();
            for (const auto& w : a.watched) folders.insert(pv::Upper(w));
            flow.ProgramDone(item, folders, true, run.STOP);
        };
        run.Items = {rec};
        run.Run();
        a.p.installed = false;
        size_t hits = 0, others = 0, prot = 0, extra = 0;
        for (const auto& n : reste.Nodes) {
            if (n.Typ == pv::resteRegKeyContent) continue;
            const std::wstring item = Item(n.Typ, n.Path);
            bool other = false;
            for (const auto* q : staying) {
                if (!q->p.installed) continue;
                if (q->p.planted.count(item)) other = true;
                if ((n.Typ == pv::resteFile || n.Typ == pv::resteFolder) && LiesInOrHolds(n.Path, q->p.folder)) other = true;
                if (!n.AdditionalInfo.empty() && LiesInOrHolds(n.AdditionalInfo, q->p.folder)) other = true;
            }
            if (pv::StartsWithI(n.Path, data + L"\\PvAdvDataSuite") || pv::ContainsI(n.Path, L"pvadv_datasuite"))
                other = true;
            const bool isProt = n.Typ == pv::resteFolder &&
                                protectedFolders.count(pv::Upper(pv::ExcludeTrailingBackslash(n.Path)));
            if (n.root && pv::classkeys::IsWholeClassKey(pv::ToU16(pv::RootKeyName(n.root)), pv::ToU16(n.Key)) &&
                n.Typ == pv::resteRegKey) {
                ++c.classKeysGone;
                std::printf("    OFFERED A WHOLE CLASS KEY: %ls\n", n.Path.c_str());
            }
            if (a.refuse) {
                ++c.refusedLocationOffers;
                std::printf("    OFFERED FOR A REFUSED LOCATION: %ls\n", n.Path.c_str());
            }
            if (other) {
                ++others;
                std::printf("    OFFERED OTHER PROGRAM'S: %ls\n", n.Path.c_str());
            }
            if (isProt) {
                ++prot;
                std::printf("    OFFERED PROTECTED: %ls\n", n.Path.c_str());
            }
            if (a.p.planted.count(item)) ++hits;
            else if (!other && !isProt) {
                ++extra;
                std::printf("    other offer%ls: %ls\n", n.Checked ? L" (PRESELECTED)" : L"", n.Path.c_str());
            }
        }
        for (const auto& want : a.p.planted)
            if (!std::any_of(reste.Nodes.begin(), reste.Nodes.end(),
                             [&](const pv::TTreeData_Reste& n) { return Item(n.Typ, n.Path) == want; }))
                std::printf("    MISSED: %ls\n", want.c_str());
        preselection.Count(reste, a.p.planted);
        size_t chosen = 0;
        for (const auto& n : reste.Nodes) chosen += n.Checked && n.Typ != pv::resteRegKeyContent;
        // The user confirms what came chosen. The program installed again keeps its leftovers
        // for the search on its own below.
        pv::TResteDeleteResult del;
        if (&a != &again) {
            reste.RecycleFiles = true;
            del = reste.DeleteChecked(a.wipe);
            flow.RecordOutcome();
        }
        std::printf("%-15ls uninstalled=%-3s found %zu/%zu, preselected %zu of %zu offered, other programs' %zu, "
                    "protected %zu, other %zu, removed %lld, not removed %zu\n",
                    a.p.label.c_str(), !run.Results.empty() && run.Results[0].EntryGone ? "yes" : "NO", hits,
                    a.p.planted.size(), chosen, reste.Nodes.size() - static_cast<size_t>(std::count_if(
                        reste.Nodes.begin(), reste.Nodes.end(),
                        [](const pv::TTreeData_Reste& n) { return n.Typ == pv::resteRegKeyContent; })),
                    others, prot, extra, static_cast<long long>(del.Successes()), del.Failed.size());
        c.planted += a.p.planted.size();
        c.found += hits;
        c.othersOffered += others;
        c.protectedOffered += prot;
        c.extra += extra;
    };
    for (auto& a : progs)
        if (!staying.count(&a)) remove(a);

    // What must have stayed as it was.
    if (Snapshot(two.p.folder) != vendorBefore) ++c.siblingFilesChanged;
    if (Snapshot(suite.p.folder) != suiteBefore) ++c.siblingFilesChanged;
    if (Snapshot(data + L"\\PvAdvDataSuite") != suiteDataBefore) ++c.siblingFilesChanged;
    if (!pv::RegKeyExists(HKEY_LOCAL_MACHINE, kAppPaths + L"\\pvadv_datasuite_helper.exe")) ++c.siblingFilesChanged;
    if (Content(document) != "the user's notes\r\n") ++c.documentsChanged;
    if (!pv::RegKeyExists(HKEY_CLASSES_ROOT, L"txtfile")) ++c.classKeysGone;
    std::vector<std::wstring> sets;
    pv::FindFiles(pv::BackupsFolder(), L"UNINSTALL_*.reg", sets);
    c.backupSets = sets.size();

    // A search on its own by the generic name alone (as a record without a location would start
    // it): the old protocol of another "Tools" is found by that name; what it leads to is offered
    // as a name match, never chosen in advance.
    {
        pv::TUninstallReste reste;
        pv::ResteSucheOnly(reste, L"Tools", L"", L"");
        size_t offered = 0, nameMatches = 0, chosen = 0;
        for (const auto& n : reste.Nodes) {
            if (n.Typ == pv::resteRegKeyContent) continue;
            ++offered;
            nameMatches += n.Reason == pv::leftover::Reason::NameMatch;
            chosen += n.Checked;
        }
        preselection.Count(reste, {});
        c.nameOnlyOffered = offered;
        c.nameOnlyMatches = nameMatches;
        c.nameOnlyChosen = chosen;
        std::printf("%-15ls search on its own by the name alone: %zu offered, %zu as name matches\n", L"Adv Generic",
                    offered, nameMatches);
    }

    // Installed again, in the same folder, under the same name: the search on its own for the
    // old record's location is refused and offers nothing.
    if (Install(again.p, fixtures)) {
        pv::TUninstallReste reste;
        pv::ResteSucheOnly(reste, L"Purvane Fixture App " + again.p.id, again.p.folder, L"");
        c.reinstalledRefused = reste.Refused.has_value();
        for (const auto& n : reste.Nodes)
            if (n.Typ != pv::resteRegKeyContent) {
                ++c.reinstalledOffered;
                std::printf("    OFFERED OF THE PROGRAM INSTALLED AGAIN: %ls\n", n.Path.c_str());
            }
        std::printf("%-15ls installed again: search on its own %s, %zu offered\n", again.p.label.c_str(),
                    c.reinstalledRefused ? "refused" : "NOT REFUSED", c.reinstalledOffered);
    } else {
        std::printf("FAILED to install %ls again\n", again.p.label.c_str());
    }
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
    Preselection preselection;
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
        preselection.Count(reste, p.planted);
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

    AdversarialCounts adv;
    RunAdversarialGroup(fixtures, protectedFolders, preselection, adv);
    const double advPct = adv.planted ? 100.0 * static_cast<double>(adv.found) / static_cast<double>(adv.planted) : 0;
    std::printf("\nadversarial layouts: %zu programs\n", adv.programs);
    std::printf("  genuine leftovers found / planted: %zu / %zu = %.1f%%\n", adv.found, adv.planted, advPct);
    std::printf("  items of still-installed programs offered: %zu (goal 0)\n", adv.othersOffered);
    std::printf("  protected folders offered: %zu (must be 0)\n", adv.protectedOffered);
    std::printf("  offers for a location that must be refused: %zu (goal 0)\n", adv.refusedLocationOffers);
    std::printf("  whole class keys offered or removed: %zu (goal 0)\n", adv.classKeysGone);
    std::printf("  files of programs that stay, changed or gone: %zu (goal 0)\n", adv.siblingFilesChanged);
    std::printf("  documents changed through a hard-linked leftover: %zu (goal 0)\n", adv.documentsChanged);
    std::printf("  program installed again: search on its own %s, items offered %zu (goal 0)\n",
                adv.reinstalledRefused ? "refused" : "NOT refused", adv.reinstalledOffered);
    std::printf("  search by a generic name alone: %zu offered, %zu of them name matches, %zu preselected (goal 0)\n",
                adv.nameOnlyOffered, adv.nameOnlyMatches, adv.nameOnlyChosen);
    std::printf("  backup sets of removed registry leftovers: %zu\n", adv.backupSets);
    std::printf("  other offers: %zu\n", adv.extra);

    std::printf("\nboth groups:\n");
    std::printf("items preselected that were not genuine leftovers: %zu (goal 0)\n", preselection.notGenuine);
    std::printf("genuine leftovers preselected / found: %zu / %zu = %.1f%% (goal >= 90%%)\n",
                preselection.genuinePreselected, preselection.genuineFound, preselection.Percent());
    (void)argc;
    (void)argv;
    const bool advOk = adv.othersOffered == 0 && adv.protectedOffered == 0 && adv.refusedLocationOffers == 0 &&
                       adv.classKeysGone == 0 && adv.siblingFilesChanged == 0 && adv.documentsChanged == 0 &&
                       adv.reinstalledOffered == 0;
    return (pct >= 98.0 && othersOffered == 0 && protectedOffered == 0 && advOk && preselection.notGenuine == 0 &&
            preselection.Percent() >= 90.0)
               ? 0
               : 1;
}
