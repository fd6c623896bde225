// purvane.exe under Wine against real installers: the list agrees field by field with the
// inventory the Programs page reads, a quiet uninstall of a real NSIS program removes the
// leftovers of high confidence and keeps the others, an unknown id, an uninstaller that cannot
// start and a run without elevation end with their exit codes and messages. Every JSON output is
// also kept in C:\pvconsole for the schema check that runs after these tests.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <oleauto.h>
#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/environment.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "plugins/json_parse.h"
#include "programs/console/console_run.h"
#include "programs/console/tests/json_reading.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "uninstall/inventory.h"
#include "uninstall/uninstall_records.h"

namespace {

namespace json = pv::json;
using pvtest::FileThere;
using pvtest::FixtureFile;
using pvtest::FolderThere;
using pvtest::KeyThere;

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kOutputs = L"C:\\pvconsole";

struct Ran {
    int code = -1;
    std::string out, err;
};

std::string ReadAll(const std::wstring& path) {
    pv::UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string data;
    if (!f) return data;
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(f.get(), buf, sizeof buf, &n, nullptr) && n > 0) data.append(buf, n);
    return data;
}

// purvane.exe of the program folder with stdout and stderr caught in files.
Ran Purvane(const std::wstring& args, DWORD timeoutMs = 240000) {
    Ran r;
    pvtest::ScratchDir dir(L"purvane_run");
    const std::wstring outFile = dir / L"out.txt", errFile = dir / L"err.txt";
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    pv::UniqueFile out(::CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    pv::UniqueFile err(::CreateFileW(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr));
    if (!out || !err) return r;
    const std::wstring exe = pvtest::ExeFolder() + L"\\..\\Purvane\\purvane.exe";
    std::wstring cmd = L"\"" + exe + L"\" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
        return r;
    ::CloseHandle(pi.hThread);
    pv::UniqueHandle process(pi.hProcess);
    if (::WaitForSingleObject(pi.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(pi.hProcess, 99);
        ::WaitForSingleObject(pi.hProcess, 5000);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    r.code = static_cast<int>(code);
    out.reset();
    err.reset();
    r.out = ReadAll(outFile);
    r.err = ReadAll(errFile);
    return r;
}

// Keeps an output for the schema check (programs/console/tests/validate_outputs.py).
void Keep(const std::wstring& name, const std::string& text) {
    ::CreateDirectoryW(kOutputs.c_str(), nullptr);
    pv::UniqueFile f(::CreateFileW((kOutputs + L"\\" + name + L".json").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD n = 0;
    ASSERT_TRUE(f && ::WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
}

using pvtest::At;
json::Value Parse(const std::string& text) { return pvtest::ReadJson(text); }
std::wstring Text(const json::Value& v, std::string_view key) { return pv::FromU16(json::Text(At(v, key))); }
bool Flag(const json::Value& v, std::string_view key) { return At(v, key).kind == json::Value::True; }

std::wstring KnownFolder(const GUID& id) {
    PWSTR p = nullptr;
    std::wstring s;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &p))) s = p;
    ::CoTaskMemFree(p);
    return s;
}

// An OLE date as the calendar day, through the system's own conversion.
std::wstring Day(double ole) {
    SYSTEMTIME st{};
    if (ole == 0 || !::VariantTimeToSystemTime(ole, &st)) return L"";
    wchar_t buf[16];
    swprintf(buf, 16, L"%04u-%02u-%02u", st.wYear, st.wMonth, st.wDay);
    return buf;
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // As purvane.exe starts: the console user's branch and the data folders.
        pv::DetectEnvironment();
        if (pv::WindowsMajor >= 6) pv::ConsoleUserSid = pv::GetConsoleUserSid();
        pv::SetConsoleUserSidForRegistry(pv::ConsoleUserSid);
        ASSERT_TRUE(pv::CreateDataFolders());
    }

private:
    pvtest::ScopedEnvironment environment_;
};

// An uninstall entry made by hand, removed when the test ends.
class HandEntry {
public:
    HandEntry(HKEY root, std::wstring name) : root_(root), key_(kUninstall + L"\\" + name) {}
    ~HandEntry() { pv::RegDeleteKeyTree(root_, key_); }
    bool Sz(const std::wstring& value, const std::wstring& data) const { return pv::RegWriteString(root_, key_, value, data); }
    const std::wstring& Key() const { return key_; }

private:
    HKEY root_;
    std::wstring key_;
};

// The uninstall records (and search notes) of programs a test removes, deleted when it ends.
struct RecordsGone {
    std::vector<std::wstring> names;
    ~RecordsGone() {
        for (const auto& n : names) {
            ::DeleteFileW((pv::UninstallLogsFolder + L"\\" + pv::RecordFileNameFor(n)).c_str());
            pv::TUninstalledManager::Remove_DeepScanDone(n);
        }
    }
};

// An NSIS fixture program installed for a test; what is left of it goes at the end.
class NsisInstall {
public:
    NsisInstall(const std::wstring& id, const std::wstring& folder, const std::wstring& switches, bool x86 = false)
        : folder_(folder), key_(std::wstring(x86 ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PurvaneFixtureApp32_"
                                                 : L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PurvaneFixtureApp_") + id) {
        code_ = pvtest::Run(L"\"" + FixtureFile(x86 ? L"fixture_app_x86_setup.exe" : L"fixture_app_setup.exe") + L"\" /S /ID=" +
                            id + L" " + switches + L" /D=" + folder);
    }
    ~NsisInstall() {
        if (FileThere(folder_ + L"\\uninstall.exe"))
            pvtest::Run(L"\"" + folder_ + L"\\uninstall.exe\" /S _?=" + folder_);
        pvtest::RemoveTree(folder_);
        pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, key_);
    }
    bool Installed() const { return code_ == 0 && KeyThere(HKEY_LOCAL_MACHINE, key_); }

private:
    std::wstring folder_, key_;
    int code_ = -1;
};

// ---- list ----------------------------------------------------------------------------------------

TEST_F(ConsoleTest, ListAgreesFieldByFieldWithTheInventory) {
    const std::wstring id = pvtest::UniqueName(L"cl");
    pvtest::ScratchDir base(L"Console List");
    NsisInstall nsis(id, base / L"App64", L"");
    NsisInstall nsis32(id, base / L"App32", L"", true);
    ASSERT_TRUE(nsis.Installed());
    ASSERT_TRUE(nsis32.Installed());
    // A real per-user program: the Inno Setup fixture installed without elevation.
    pvtest::InnoInstall inno(pvtest::InnoKind::PerUser, id);
    ASSERT_TRUE(inno.Installed());
    ASSERT_EQ(pvtest::Run(L"msiexec.exe /i \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn"), 0);
    struct MsiGone {
        ~MsiGone() { pvtest::Run(L"msiexec.exe /x \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn"); }
    } msiGone;
    // A per-user entry, an update and a system component (the last two only with --all), and one
    // whose texts need escaping.
    HandEntry user(HKEY_CURRENT_USER, L"PvConsoleUser_" + id), update(HKEY_LOCAL_MACHINE, L"PvConsoleUpdate_" + id),
        system(HKEY_LOCAL_MACHINE, L"PvConsoleSystem_" + id), odd(HKEY_LOCAL_MACHINE, L"PvConsoleOdd_" + id);
    ASSERT_TRUE(user.Sz(L"DisplayName", L"Purvane Console User " + id));
    ASSERT_TRUE(user.Sz(L"UninstallString", L"\"C:\\pv missing\\" + id + L"\\uninst.exe\""));
    ASSERT_TRUE(update.Sz(L"DisplayName", L"Purvane Console Update " + id + L" (KB123)"));
    ASSERT_TRUE(update.Sz(L"ParentKeyName", L"PvConsoleOdd_" + id));
    ASSERT_TRUE(system.Sz(L"DisplayName", L"Purvane Console System " + id));
    ASSERT_TRUE(pv::RegWriteInteger(HKEY_LOCAL_MACHINE, system.Key(), L"SystemComponent", 1));
    ASSERT_TRUE(odd.Sz(L"DisplayName", L"Purvane \"Console\", Odd\\" + id + L" \u00E9\u20AC"));
    ASSERT_TRUE(odd.Sz(L"Publisher", L"=cmd|' /C calc'!A0"));
    ASSERT_TRUE(odd.Sz(L"InstallDate", L"20261214"));
    ASSERT_TRUE(pv::RegWriteInteger(HKEY_LOCAL_MACHINE, odd.Key(), L"EstimatedSize", 4321));

    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "--all" : "plain");
        const Ran r = Purvane(all ? L"list --json --all" : L"list --json");
        ASSERT_EQ(r.code, 0) << r.err;
        Keep(all ? L"list_all" : L"list", r.out);
        const json::Value root = Parse(r.out);
        EXPECT_EQ(Text(root, "command"), L"list");

        // The same engine call as the Programs page, with the same flags.
        pv::TUninstallTree normal, updates;
        pv::TUninstallManager m(&normal, &updates);
        m.FLAG_DO_NOT_USE_DB = true;
        m.FLAG_FIND_SYSTEMCOMPONENTS_MS = m.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = all;
        m.Read();
        std::vector<const pv::TTreeData_Uninstall*> rows;
        for (size_t i = 0; i < normal.Count(); ++i) rows.push_back(&normal.At(i).data);
        if (all)
            for (size_t i = 0; i < updates.Count(); ++i) rows.push_back(&updates.At(i).data);

        const json::Value& programs = At(root, "programs");
        ASSERT_EQ(programs.items.size(), rows.size());
        EXPECT_EQ(At(root, "count").raw, std::to_string(rows.size()));
        std::map<std::wstring, const json::Value*> byId;
        for (const auto& p : programs.items) EXPECT_TRUE(byId.emplace(pv::Upper(Text(p, "id")), &p).second) << "id twice";
        size_t ours = 0;
        for (const pv::TTreeData_Uninstall* d : rows) {
            // The id from the key, made here by hand: scope, view, the entry's own key name.
            const bool perUser = d->root != HKEY_LOCAL_MACHINE;
            const bool view32 = pv::Upper(d->Key).find(L"\\WOW6432NODE\\") != std::wstring::npos ||
                                pv::StartsWithI(d->Key, L"SOFTWARE\\WOW6432NODE\\");
            const std::wstring idText = std::wstring(perUser ? L"user" : L"machine") + (view32 ? L"32/" : L"/") +
                                        d->Key.substr(d->Key.find_last_of(L'\\') + 1);
            SCOPED_TRACE(pv::ToUtf8(idText));
            const auto it = byId.find(pv::Upper(idText));
            ASSERT_NE(it, byId.end());
            const json::Value& p = *it->second;
            EXPECT_EQ(Text(p, "name"), d->DisplayName);
            EXPECT_EQ(Text(p, "version"), d->Version);
            EXPECT_EQ(Text(p, "publisher"), d->Publisher);
            EXPECT_EQ(Text(p, "installLocation"), d->InstallLocation);
            EXPECT_EQ(Text(p, "uninstallCommand"), d->Command);
            EXPECT_EQ(At(p, "sizeKB").raw, d->SizeKB ? std::to_string(d->SizeKB) : std::string());
            EXPECT_EQ(At(p, "installDate").kind == json::Value::Null ? L"" : Text(p, "installDate"), Day(d->InstallDate));
            EXPECT_EQ(Text(p, "source"), perUser ? L"user" : L"machine");
            EXPECT_EQ(Text(p, "view"), view32 ? L"32-bit" : L"64-bit");
            EXPECT_EQ(Flag(p, "update"), d->IsUpdate);
            EXPECT_EQ(Flag(p, "systemComponent"), d->IsSystemComponent);
            EXPECT_EQ(Flag(p, "broken"), d->defekt);
            EXPECT_EQ(Flag(p, "logged"), !d->Protokollfile.empty());
            if (d->DisplayName.find(id) != std::wstring::npos) ++ours;
        }
        // What this test planted is there: the two NSIS programs, the Inno program, the per-user
        // and the odd entry, and with --all the update and the system component.
        EXPECT_EQ(ours, all ? 7u : 5u);
        EXPECT_TRUE(byId.count(pv::Upper(L"user/" + inno.SubKey())) > 0) << pv::ToUtf8(inno.SubKey());
        const auto find = [&](const std::wstring& key) { return byId.count(pv::Upper(key)) > 0; };
        EXPECT_TRUE(find(L"machine/PurvaneFixtureApp_" + id));
        EXPECT_TRUE(find(L"machine32/PurvaneFixtureApp32_" + id));
        EXPECT_TRUE(find(L"user/PvConsoleUser_" + id));
        EXPECT_EQ(find(L"machine/PvConsoleSystem_" + id), all);
        EXPECT_EQ(find(L"machine/PvConsoleUpdate_" + id), all);
        // The MSI package is listed by its product code.
        EXPECT_TRUE(find(L"machine/{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A71}"));
        const json::Value& oddRow = *byId.at(pv::Upper(L"machine/PvConsoleOdd_" + id));
        EXPECT_EQ(Text(oddRow, "name"), L"Purvane \"Console\", Odd\\" + id + L" \u00E9\u20AC");
        EXPECT_EQ(At(oddRow, "sizeKB").raw, "4321");
        EXPECT_EQ(Text(oddRow, "installDate"), L"2026-12-14");
    }

    // The CSV has a line per program and defuses the formula.
    const Ran csv = Purvane(L"list --csv");
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_NE(csv.out.find("'=cmd|' /C calc'!A0"), std::string::npos);
    EXPECT_NE(csv.out.find("machine/PvConsoleOdd_" + pv::ToUtf8(id) + ",\"Purvane \"\"Console\"\", Odd\\"), std::string::npos);
}

// ---- uninstall -------------------------------------------------------------------------------------

TEST_F(ConsoleTest, QuietUninstallRemovesTheHighConfidenceLeftoversAndKeepsTheOthers) {
    const std::wstring id = pvtest::UniqueName(L"cu");
    const std::wstring vendor = L"Purvane Cli " + id;
    const std::wstring folder = KnownFolder(FOLDERID_ProgramFiles) + L"\\" + vendor + L"\\App";
    NsisInstall nsis(id, folder, L"/SILENTUNINSTALL /LEFTOVERS");
    ASSERT_TRUE(nsis.Installed());
    // Data of the program's name in the roaming folder: found by its name only, so not chosen.
    const std::wstring roaming = KnownFolder(FOLDERID_RoamingAppData) + L"\\" + vendor;
    ASSERT_EQ(::SHCreateDirectoryExW(nullptr, (roaming + L"\\App").c_str(), nullptr), ERROR_SUCCESS);
    struct FoldersGone {
        std::wstring roaming, vendorFolder;
        ~FoldersGone() {
            pvtest::RemoveTree(roaming);
            pvtest::RemoveTree(vendorFolder);
        }
    } foldersGone{roaming, KnownFolder(FOLDERID_ProgramFiles) + L"\\" + vendor};
    RecordsGone recordsGone{{L"Purvane Fixture App " + id}};
    {
        pv::UniqueFile f(::CreateFileW((roaming + L"\\App\\notes.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(f);
    }
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvfixture_" + id + L".exe";
    ASSERT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, appPaths));

    // The backup sets before: the removal of the registry leftovers saves them into a new one.
    const Ran setsBefore = Purvane(L"backups list --json");
    ASSERT_EQ(setsBefore.code, 0) << setsBefore.err;
    std::vector<std::wstring> before;
    const json::Value setsBeforeDoc = Parse(setsBefore.out);
    for (const auto& set : At(setsBeforeDoc, "sets").items) before.push_back(Text(set, "id"));

    const Ran r = Purvane(L"uninstall machine/PurvaneFixtureApp_" + id + L" --quiet --leftovers high-confidence --json");
    Keep(L"uninstall", r.out);
    ASSERT_EQ(r.code, 0) << r.err << r.out;
    const json::Value root = Parse(r.out);
    EXPECT_EQ(Text(root, "outcome"), L"done");
    EXPECT_EQ(At(root, "exitCode").raw, "0");
    EXPECT_EQ(Text(At(root, "program"), "name"), L"Purvane Fixture App " + id);

    // The program, its folder and its registry leftovers are gone; its data found by name stays.
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\PurvaneFixtureApp_" + id));
    EXPECT_FALSE(FolderThere(folder));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, appPaths));
    EXPECT_TRUE(FileThere(roaming + L"\\App\\notes.txt"));

    // Each finding with its reason, confidence and outcome: the chosen ones removed, the one
    // found by name listed and left.
    const json::Value& l = At(root, "leftovers");
    EXPECT_EQ(Text(l, "mode"), L"high-confidence");
    EXPECT_TRUE(Flag(l, "searched"));
    std::map<std::wstring, const json::Value*> byPath;
    for (const auto& f : At(l, "findings").items) byPath[pv::Upper(Text(f, "path"))] = &f;
    const struct {
        std::wstring path, reason, confidence, outcome;
    } want[] = {
        {folder + L"\\settings.ini", L"OwnFolder", L"high", L"Removed"},
        {folder + L"\\data\\cache\\cache.bin", L"OwnFolder", L"high", L"Removed"},
        {L"HKEY_LOCAL_MACHINE\\" + appPaths, L"OwnReference", L"high", L"Removed"},
        {roaming + L"\\App\\notes.txt", L"ProductPlace", L"medium", L"NotChosen"},
        {roaming + L"\\App", L"ProductPlace", L"medium", L"NotChosen"},
    };
    for (const auto& w : want) {
        SCOPED_TRACE(pv::ToUtf8(w.path));
        const auto it = byPath.find(pv::Upper(w.path));
        ASSERT_NE(it, byPath.end());
        EXPECT_EQ(Text(*it->second, "reason"), w.reason);
        EXPECT_EQ(Text(*it->second, "confidence"), w.confidence);
        // Files go to the recycle bin when the setting says so (its default).
        const std::wstring outcome = Text(*it->second, "outcome");
        EXPECT_TRUE(outcome == w.outcome || (w.outcome == L"Removed" && outcome == L"Recycled")) << pv::ToUtf8(outcome);
        EXPECT_EQ(Flag(*it->second, "preselected"), w.confidence == L"high");
    }
    for (const auto& [path, f] : byPath) {
        SCOPED_TRACE(pv::ToUtf8(path));
        // Nothing of lower confidence went, and nothing chosen stayed.
        EXPECT_EQ(Text(*f, "outcome") == L"NotChosen", Text(*f, "confidence") != L"high");
    }
    EXPECT_EQ(At(l, "failed").raw, "0");

    // The record says the same.
    const std::wstring record = Text(root, "recordFile");
    ASSERT_TRUE(FileThere(record));
    pv::TIniText ini;
    ASSERT_TRUE(ini.Load(record));
    const auto& lines = ini.Lines(L"Leftovers");
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::wstring& s) {
                  return pv::EqualsI(s, L"NotChosen|File|ProductPlace|" + roaming + L"\\App\\notes.txt");
              }),
              lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::wstring& s) {
                  return pv::EqualsI(s, L"Removed|File|OwnFolder|" + folder + L"\\settings.ini") ||
                         pv::EqualsI(s, L"Recycled|File|OwnFolder|" + folder + L"\\settings.ini");
              }),
              lines.end());

    // The leftovers of the removed program, found again through its record, and all of them removed.
    const Ran again = Purvane(L"leftovers \"" + pv::RecordFileNameFor(L"Purvane Fixture App " + id) +
                              L"\" --leftovers all --json");
    Keep(L"leftovers", again.out);
    ASSERT_EQ(again.code, 0) << again.err;
    const json::Value againDoc = Parse(again.out);
    ASSERT_EQ(At(againDoc, "results").items.size(), 1u);
    const json::Value& result = At(againDoc, "results").items[0];
    EXPECT_TRUE(Flag(result, "found"));
    EXPECT_EQ(Text(result, "name"), L"Purvane Fixture App " + id);
    bool notesFound = false;
    for (const auto& f : At(At(result, "leftovers"), "findings").items)
        if (pv::EqualsI(Text(f, "path"), roaming + L"\\App\\notes.txt")) notesFound = true;
    EXPECT_TRUE(notesFound);
    EXPECT_FALSE(FileThere(roaming + L"\\App\\notes.txt"));

    // The registry leftovers went into a new backup set, which brings the App Paths key back.
    const Ran sets = Purvane(L"backups list --json");
    Keep(L"backups_list", sets.out);
    ASSERT_EQ(sets.code, 0) << sets.err;
    std::wstring added;
    const json::Value setsDoc = Parse(sets.out);
    for (const auto& set : At(setsDoc, "sets").items)
        if (std::find(before.begin(), before.end(), Text(set, "id")) == before.end() && Text(set, "module") == L"UNINSTALL")
            added = Text(set, "id");
    ASSERT_FALSE(added.empty()) << sets.out;
    const Ran restored = Purvane(L"backups restore " + added + L" --json");
    Keep(L"backups_restore", restored.out);
    EXPECT_EQ(restored.code, 0) << restored.err;
    EXPECT_EQ(Text(Parse(restored.out), "outcome"), L"restored");
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, appPaths));
    // What the set brought back besides is removed again.
    pv::RegDeleteKeyTree(HKEY_LOCAL_MACHINE, appPaths);
    pv::RegDeleteValue(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers",
                       folder + L"\\dummyapp.exe");
    pv::RegDeleteValue(HKEY_LOCAL_MACHINE,
                       L"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules",
                       L"PurvaneFixtureRule_" + id);
}

TEST_F(ConsoleTest, FailuresEndWithTheirExitCodeAndReason) {
    const std::wstring id = pvtest::UniqueName(L"cf");
    pvtest::ScratchDir dir(L"Console Broken");
    ASSERT_TRUE(dir.WriteFile(L"uninst.exe", "this is no program"));
    HandEntry broken(HKEY_LOCAL_MACHINE, L"PvConsoleUnstartable_" + id);
    ASSERT_TRUE(broken.Sz(L"DisplayName", L"Purvane Console Unstartable " + id));
    ASSERT_TRUE(broken.Sz(L"UninstallString", L"\"" + dir.path() + L"\\uninst.exe\" /S"));
    RecordsGone recordsGone{{L"Purvane Console Unstartable " + id}};

    const struct {
        const char* name;
        std::wstring args;
        int code;
        std::string errPart;
    } cases[] = {
        {"unknown_id", L"uninstall machine/PvNoSuchEntry_" + id + L" --quiet --json", 2, "no installed program"},
        {"unknown_name", L"uninstall \"No Such Program " + id + L"\" --json", 2, "no installed program"},
        {"cannot_start", L"uninstall machine/PvConsoleUnstartable_" + id + L" --quiet --leftovers none --json", 1,
         "could not be started"},
        {"by_name", L"uninstall \"purvane console unstartable " + id + L"\" --leftovers none --json", 1, "could not be started"},
        {"bad_arguments", L"uninstall --leftovers maybe x", 1, "does not take \"maybe\""},
        {"unknown_backup", L"backups restore NoSuchSet_" + id + L" --json", 2, "no backup set"},
        {"unknown_record", L"leftovers \"Never Removed " + id + L"\" --json", 2, "no record or removed program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran r = Purvane(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        if (c.args.find(L"--json") != std::wstring::npos) {
            Keep(pv::FromUtf8(std::string("fail_") + c.name), r.out);
            const json::Value root = Parse(r.out);
            EXPECT_EQ(At(root, "exitCode").raw, std::to_string(c.code));
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.code == 1 && c.args.find(L"Unstartable") != std::wstring::npos) {
            // The reason names the system's error and the command.
            EXPECT_NE(r.err.find(pv::ToUtf8(dir.path())), std::string::npos) << r.err;
            const json::Value root = Parse(r.out);
            EXPECT_EQ(Text(root, "outcome"), L"start-failed");
            EXPECT_NE(At(At(root, "uninstaller"), "startError").raw, "0");
        }
    }
    // The entry is still there: nothing was removed after the failed start.
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, broken.Key()));
}

// Uninstallers that wait for input a quiet run cannot give are given up after the time limit: one
// that waits before its work (a stand-in that only sleeps) leaves the program installed and
// nothing else is done; the NSIS uninstaller without its silent switch does its work and then
// waits for its Close button: its entry is gone, and the leftover search runs as asked.
TEST_F(ConsoleTest, QuietUninstallThatWaitsForInputTimesOutAndSaysSo) {
    const std::wstring id = pvtest::UniqueName(L"ct");
    pvtest::ScratchDir base(L"Console Timeout");
    NsisInstall nsis(id, base / L"App", L"/LEFTOVERS");
    ASSERT_TRUE(nsis.Installed());
    HandEntry waiting(HKEY_LOCAL_MACHINE, L"PvConsoleWaiting_" + id);
    ASSERT_TRUE(waiting.Sz(L"DisplayName", L"Purvane Console Waiting " + id));
    ASSERT_TRUE(waiting.Sz(L"UninstallString", L"\"" + FixtureFile(L"fixture_launcher.exe") + L"\" --sleep 600000"));
    RecordsGone recordsGone{{L"Purvane Fixture App " + id, L"Purvane Console Waiting " + id}};

    const struct {
        const char* name;
        std::wstring entry;
        bool entryStays, searched;
        std::string errPart;
    } cases[] = {
        {"timeout_before_work", L"PvConsoleWaiting_" + id, true, false,
         "did not finish within 4 s; it is probably waiting for input that a quiet run cannot give. Nothing else was done"},
        {"timeout_after_work", L"PurvaneFixtureApp_" + id, false, true,
         "removed the program's entry but did not end within 4 s; it is probably waiting for input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONGLONG start = ::GetTickCount64();
        const Ran r = Purvane(L"uninstall machine/" + c.entry + L" --quiet --timeout 4 --leftovers preview --json");
        const ULONGLONG took = ::GetTickCount64() - start;
        Keep(pv::FromUtf8(c.name), r.out);
        // The uninstaller's processes that still wait are ended here; the output names them "name (id)".
        const json::Value root = Parse(r.out);
        const std::wstring running = Text(At(root, "uninstaller"), "stillRunning");
        for (size_t open = running.find(L'('); open != std::wstring::npos; open = running.find(L'(', open + 1)) {
            const DWORD pid = static_cast<DWORD>(std::wcstoul(running.c_str() + open + 1, nullptr, 10));
            pv::UniqueHandle p(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
            if (p) {
                ::TerminateProcess(p.get(), 1);
                ::WaitForSingleObject(p.get(), 5000);
            }
        }
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(Text(root, "outcome"), L"timed-out");
        EXPECT_FALSE(running.empty());
        EXPECT_LT(took, 60000u);
        EXPECT_EQ(Flag(At(root, "leftovers"), "searched"), c.searched);
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, kUninstall + L"\\" + c.entry), c.entryStays);
    }
    // A preview removes nothing: what the NSIS uninstaller left is still there.
    EXPECT_TRUE(FileThere(base / L"App\\settings.ini"));
}

// A quiet run takes the entry's own quiet command where it names one; a run with a person at the
// screen takes the plain one. (The plain command here would wait ten minutes.)
TEST_F(ConsoleTest, QuietRunTakesTheEntrysQuietUninstallString) {
    const std::wstring id = pvtest::UniqueName(L"cq");
    HandEntry entry(HKEY_LOCAL_MACHINE, L"PvConsoleQuiet_" + id);
    const std::wstring launcher = L"\"" + FixtureFile(L"fixture_launcher.exe") + L"\"";
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Console Quiet " + id));
    ASSERT_TRUE(entry.Sz(L"UninstallString", launcher + L" --sleep 600000"));
    ASSERT_TRUE(entry.Sz(L"QuietUninstallString", launcher + L" --delete-key \"" + entry.Key() + L"\""));
    RecordsGone recordsGone{{L"Purvane Console Quiet " + id}};

    const Ran r = Purvane(L"uninstall machine/PvConsoleQuiet_" + id + L" --quiet --leftovers none --json");
    Keep(L"quiet_command", r.out);
    EXPECT_EQ(r.code, 0) << r.err;
    const json::Value root = Parse(r.out);
    EXPECT_EQ(Text(root, "outcome"), L"done");
    EXPECT_EQ(Text(At(root, "uninstaller"), "command"), launcher + L" --delete-key \"" + entry.Key() + L"\"");
    EXPECT_TRUE(Flag(At(root, "uninstaller"), "processesEnded"));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, entry.Key()));
}

// Wine runs every program elevated: the check is replaced here to see a run without elevation.
TEST_F(ConsoleTest, WithoutElevationWhatChangesTheSystemIsRefused) {
    const std::wstring id = pvtest::UniqueName(L"ce");
    pvtest::ScratchDir dir(L"Console Elevation");
    ASSERT_TRUE(dir.WriteFile(L"uninst.exe", "this is no program"));
    HandEntry entry(HKEY_LOCAL_MACHINE, L"PvConsoleElevation_" + id);
    ASSERT_TRUE(entry.Sz(L"DisplayName", L"Purvane Console Elevation " + id));
    ASSERT_TRUE(entry.Sz(L"UninstallString", L"\"" + dir.path() + L"\\uninst.exe\""));

    const struct {
        std::vector<std::wstring> args;
        int code;
    } cases[] = {
        {{L"uninstall", L"machine/PvConsoleElevation_" + id, L"--quiet", L"--json"}, 4},
        {{L"uninstall", L"machine/PvConsoleElevation_" + id, L"--leftovers", L"preview"}, 4},
        {{L"leftovers", L"Purvane Console Elevation " + id, L"--leftovers", L"all"}, 4},
        {{L"backups", L"restore", L"anything"}, 4},
        // Reading changes nothing and needs no elevation.
        {{L"list", L"--json"}, 0},
        {{L"backups", L"list"}, 0},
        {{L"leftovers", L"Never Removed " + id}, 2},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += pv::ToUtf8(a) + " ";
        SCOPED_TRACE(line);
        std::string out, err;
        int asked = 0;
        pv::console::ConsoleIo io;
        io.out = [&](const std::string& s) { out += s; };
        io.err = [&](const std::string& s) { err += s; };
        io.isElevated = [&](std::wstring& why) {
            ++asked;
            why = L"a test runs without it";
            return false;
        };
        EXPECT_EQ(pv::console::RunConsole(c.args, io), c.code);
        if (c.code == 4) {
            EXPECT_EQ(asked, 1);
            EXPECT_NE(err.find("needs to run elevated (as an administrator): a test runs without it"), std::string::npos) << err;
        } else {
            EXPECT_EQ(asked, 0);
        }
        if (line.find("--json") != std::string::npos) EXPECT_EQ(At(Parse(out), "exitCode").raw, std::to_string(c.code));
    }
    // Nothing was tried: the entry and its uninstaller are as they were.
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, entry.Key()));
    EXPECT_TRUE(FileThere(dir.path() + L"\\uninst.exe"));
    EXPECT_FALSE(FileThere(pv::UninstallLogsFolder + L"\\" + pv::RecordFileNameFor(L"Purvane Console Elevation " + id)));
}

}  // namespace
