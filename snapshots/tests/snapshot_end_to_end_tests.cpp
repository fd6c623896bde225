// A protocol made from two snapshots, as the wizard writes it: its two files on disk, and the
// whole road of a real NSIS setup: snapshot, install, snapshot, comparison, protocol, the
// program listed with it, and its uninstall undoing it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "foundation/cancellation.h"
#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "snapshots/snapshot_capture.h"
#include "snapshots/snapshot_store.h"
#include "tests/support/test_support.h"
#include "tests/uidriver/driver.h"
#include "uninstall/inventory.h"
#include "uninstall/uninstall_run.h"

using namespace pv::snapshots;

namespace {

const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string Slurp(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class SnapshotProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        pv::DetectEnvironment();
        pv::LogsFolder = logs_.path();
        pv::LegacyLogsFolder = legacy_.path();
        pv::ProgramFolder = program_.path();
        pv::SetConsoleUserSidForRegistry(L"");
        pv::AbortRequested = false;
    }
    pvtest::ScratchDir logs_{L"logs"}, legacy_{L"legacylogs"}, program_{L"program"};

private:
    pvtest::ScopedEnvironment environment_;
};

CompareEntry Added(std::u16string path, uint64_t size = 0) { return CompareEntry{std::move(path), kAdded, size}; }

}  // namespace

// The undo file is UTF-16LE with its mark, value names are split against the live registry and
// escaped, a stale undo file beside a rewritten protocol goes, and a write that fails says so.
TEST_F(SnapshotProtocolTest, WrittenFilesHoldWhatTheUninstallReads) {
    pvtest::ScratchKey key;
    const std::wstring withSlash = L"C:\\Program Files\\App\\shared.dll";
    {
        pv::RegistryViewScope v(true);
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), withSlash, L"1"));
        ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"say \"x\"", L"2"));
    }
    const std::u16string k = pv::ToU16(L"HKEY_LOCAL_MACHINE\\" + key.path() + L"\\");
    const std::vector<CompareEntry> checked = {Added(u"C:\\Program Files\\App\\app.exe", 100),
                                               Added(k + pv::ToU16(withSlash), 1), Added(k + u"say \"x\"", 2)};
    const auto w = WriteSnapshotProtocol(logs_.path(), checked, {}, {u"Snap: App <1>"}, LiveValueExists);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.protocol, logs_ / L"Snap App 1.txt");
    EXPECT_EQ(w.undo, logs_ / L"Snap App 1.reg");

    pv::ProtocolText p;
    ASSERT_TRUE(p.Load(w.protocol));
    EXPECT_TRUE(p.IsCurrent());
    EXPECT_EQ(p.Section(L"Registry"), (std::vector<std::wstring>{L"MACHINE\\" + key.path() + L"\\\\*VAL*\\\\" + withSlash,
                                                                 L"MACHINE\\" + key.path() + L"\\\\*VAL*\\\\say \"x\""}));
    EXPECT_EQ(p.Section(L"Files_Added"), (std::vector<std::wstring>{L"C:\\Program Files\\App\\app.exe"}));

    const std::string undo = Slurp(w.undo);
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo.substr(0, 2), std::string("\xFF\xFE", 2));
    const std::wstring text(reinterpret_cast<const wchar_t*>(undo.data() + 2), (undo.size() - 2) / 2);
    EXPECT_EQ(text, L"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key.path() +
                        L"]\r\n\"C:\\\\Program Files\\\\App\\\\shared.dll\"=-\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key.path() +
                        L"]\r\n\"say \\\"x\\\"\"=-\r\n\r\n");

    // The same name again with files only: the old undo file must not stay as this one's.
    const auto again = WriteSnapshotProtocol(logs_.path(), {checked[0]}, {}, {u"Snap: App <1>"}, LiveValueExists);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.protocol, w.protocol);
    EXPECT_TRUE(again.undo.empty());
    EXPECT_FALSE(pvtest::FileThere(w.undo));
    ASSERT_TRUE(p.Load(again.protocol));
    EXPECT_TRUE(p.Section(L"Registry").empty());

    // Without display names: numbered names that do not overwrite.
    const auto first = WriteSnapshotProtocol(logs_.path(), {checked[0]}, {}, {}, LiveValueExists);
    const auto second = WriteSnapshotProtocol(logs_.path(), {checked[0]}, {}, {u"|"}, LiveValueExists);
    EXPECT_EQ(first.protocol, logs_ / L"FromSnapshot_1.txt");
    EXPECT_EQ(second.protocol, logs_ / L"FromSnapshot_2.txt");

    // A protocol that cannot be written (a folder holds its name) is a failure, and leaves no
    // undo file of its own behind.
    ASSERT_TRUE(logs_.MakeDir(L"Blocked.txt"));
    const auto failed = WriteSnapshotProtocol(logs_.path(), checked, {}, {u"Blocked"}, LiveValueExists);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    EXPECT_FALSE(pvtest::FileThere(logs_ / L"Blocked.reg"));
}

// Snapshot, a real NSIS setup, snapshot; the comparison names the program's files and values,
// the protocol made from it is the program's in the Programs list, and the program's uninstall
// undoes it: what the program's own uninstaller leaves goes by the protocol.
TEST_F(SnapshotProtocolTest, NsisInstallBetweenTwoSnapshotsIsUndoneByItsProtocol) {
    pvtest::ScratchDir drive(L"snapdrive"), store(L"snapstore");
    const std::wstring id = pvtest::UniqueName(L"snap");
    const std::wstring folder = drive / L"Snap App";
    const std::wstring entry = kUninstall + L"\\PurvaneFixtureApp_" + id;
    const std::wstring appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pvfixture_" + id + L".exe";
    struct Cleanup {
        std::wstring entry, appPaths;
        ~Cleanup() {
            for (const auto& k : {entry, appPaths}) RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
        }
    } cleanup{entry, appPaths};

    CaptureOptions o;
    o.drives = {drive.path() + L"\\"};
    o.alternative = true;
    o.computerName = L"SNAPPC";
    const auto before = CaptureSnapshot(store / L"Snapshot 1", o);
    ASSERT_TRUE(before.written);

    ASSERT_EQ(pvtest::Run(L"\"" + pvtest::FixtureFile(L"fixture_app_setup.exe") + L"\" /S /SILENTUNINSTALL /LEFTOVERS /ID=" +
                          id + L" /D=" + folder),
              0);
    ASSERT_TRUE(pvtest::KeyThere(HKEY_LOCAL_MACHINE, entry));
    const auto after = CaptureSnapshot(store / L"Snapshot 2", o);
    ASSERT_TRUE(after.written);

    // The page's list sees both with their header counts.
    const auto list = ListSnapshots(store.path());
    ASSERT_EQ(list.size(), 2u);
    for (const auto& s : list) {
        EXPECT_EQ(s.ComputerName, L"SNAPPC");
        EXPECT_GT(s.count_RegistryValues, 1000u);
        EXPECT_GT(s.SnapShopSize, 0u);
    }

    // The full comparison: the program's files and values are added.
    Comparison full;
    ASSERT_TRUE(CompareSnapshots(store.path(), L"Snapshot 1", L"Snapshot 2", false, nullptr, full));
    std::map<std::u16string, CompareEntry> byPath;
    for (const auto& e : full.entries) byPath[pv::text::Upper(e.path)] = e;
    const std::u16string upFolder = pv::text::Upper(pv::ToU16(folder + L"\\"));
    const std::u16string upEntry = pv::text::Upper(pv::ToU16(L"HKEY_LOCAL_MACHINE\\" + entry + L"\\"));
    for (const auto* f : {u"DUMMYAPP.EXE", u"UNINSTALL.EXE", u"FIXTURE.INI", u"SETTINGS.INI", u"DATA\\CACHE\\CACHE.BIN"}) {
        auto it = byPath.find(upFolder + f);
        ASSERT_NE(it, byPath.end()) << pv::ToAnsi(pv::FromU16(upFolder + f));
        EXPECT_EQ(it->second.kind, kAdded);
    }
    EXPECT_GT(byPath[upFolder + u"DUMMYAPP.EXE"].size, 1000u);
    for (const auto* v : {u"DISPLAYNAME", u"UNINSTALLSTRING", u"INSTALLLOCATION", u"ESTIMATEDSIZE"})
        EXPECT_EQ(byPath.count(upEntry + v), 1u) << pv::ToAnsi(pv::FromU16(upEntry + v));
    EXPECT_EQ(byPath[upEntry + u"ESTIMATEDSIZE"].size, 4u);
    EXPECT_GE(full.counters.added, 5u + 4u);
    // Comparing a snapshot with itself lists nothing.
    Comparison self;
    ASSERT_TRUE(CompareSnapshots(store.path(), L"Snapshot 2", L"Snapshot 2", false, nullptr, self));
    EXPECT_TRUE(self.entries.empty());
    EXPECT_EQ(self.counters.compared, CompareWork(store.path(), L"Snapshot 2"));

    // The wizard's way: protocol mode, noise out, the uninstall entry found, its name read live.
    Comparison added;
    ASSERT_TRUE(CompareSnapshots(store.path(), L"Snapshot 1", L"Snapshot 2", true, nullptr, added));
    EXPECT_EQ(added.counters.removed + added.counters.changed, 0u);
    const auto draft = DraftProtocol(added.entries, pv::ToU16(pv::Upper(pv::DataFolder)), SystemPreselectFolders(),
                                     LiveValueExists);
    ASSERT_EQ(draft.preselection.size(), draft.entries.size());
    ASSERT_EQ(draft.uninstallKeys.size(), 1u);
    EXPECT_EQ(draft.uninstallKeys[0], pv::text::Upper(pv::ToU16(L"HKEY_LOCAL_MACHINE\\" + entry)));
    const std::wstring name = LiveDisplayName(draft.uninstallKeys[0]);
    EXPECT_EQ(name, L"Purvane Fixture App " + id);
    // The wizard's own choice, taken as offered: the program's entries checked, what the system
    // wrote by itself meanwhile (here: the display device values Wine writes for the first
    // window of a fresh prefix) unchecked.
    const std::u16string upName = pv::text::Upper(pv::ToU16(folder)), upId = pv::text::Upper(pv::ToU16(id));
    size_t own = 0;
    for (size_t i = 0; i < draft.entries.size(); ++i) {
        const std::u16string up = pv::text::Upper(draft.entries[i].path);
        const bool program = up.find(upName) != std::u16string::npos || up.find(upId) != std::u16string::npos;
        const Preselection& p = draft.preselection[i];
        if (program) ++own;
        EXPECT_EQ(p.checked, program) << pv::ToAnsi(pv::FromU16(draft.entries[i].path)) << ": " << NoiseKindName(p.kind);
    }
    EXPECT_GE(own, 5u + 10u + 2u) << "files, entry values, App Paths values";
    const std::vector<CompareEntry> chosen = PreselectedEntries(draft);
    EXPECT_EQ(chosen.size(), own);
    const auto w = WriteSnapshotProtocol(pv::LogsFolder, chosen, draft.uninstallKeys, {pv::ToU16(name)},
                                         LiveValueExists);
    ASSERT_TRUE(w.ok) << w.error;
    EXPECT_EQ(w.protocol, logs_ / (L"Purvane Fixture App " + id + L".txt"));

    // The Programs list attaches the protocol to the program.
    pv::TUninstallTree normal;
    pv::TUninstallManager m(&normal, nullptr);
    m.FLAG_DO_NOT_USE_DB = true;
    m.Read();
    const pv::TTreeData_Uninstall* program = nullptr;
    for (size_t i = 0; i < normal.Count(); ++i)
        if (pv::EqualsI(normal.At(i).data.Key, entry)) program = &normal.At(i).data;
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(pv::EqualsI(program->Protokollfile, w.protocol));
    EXPECT_GE(program->Protokoll_FileCount, 5u);

    // Its uninstall: the program's own uninstaller, then the protocol's undo.
    pv::TDoUninstall run;
    std::vector<pv::TUndoPlan> plans;
    run.ConfirmUndoPlan = [&plans](const pv::TTreeData_Uninstall&, const pv::TUndoPlan& p) {
        plans.push_back(p);
        return true;
    };
    run.ConfirmForeignProtocol = [](const pv::TTreeData_Uninstall&, const pv::TUndoPlan&) { return true; };
    run.ConfirmAfterIncomplete = [](const pv::TTreeData_Uninstall&, const pv::TUninstallItemResult&) { return false; };
    run.UNINSTALL_TYP = pv::uninstallType_Software;
    run.Options.AutoWait = true;
    const ULONGLONG started = GetTickCount64();
    run.OnIdle = [&run, started] {
        if (GetTickCount64() - started > 90000) run.StopWaiting();
    };
    run.Items = {*program};
    ASSERT_TRUE(run.Run());
    ASSERT_EQ(run.Results.size(), 1u);
    EXPECT_TRUE(run.Results[0].Success);
    EXPECT_TRUE(run.Results[0].ProtocolUndone);
    ASSERT_EQ(plans.size(), 1u);
    // What the uninstaller leaves, the protocol takes: its settings, its cache, its App Paths values.
    for (const auto* f : {L"settings.ini", L"data\\cache\\cache.bin", L"dummyapp.exe"})
        EXPECT_FALSE(pvtest::FileThere(folder + L"\\" + f)) << f;
    {
        pv::RegistryViewScope v(true);
        EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, appPaths, L""));
        EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, appPaths, L"Path"));
    }
    EXPECT_FALSE(pvtest::KeyThere(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(pvtest::FileThere(w.protocol)) << "the protocol goes with the program";
    // The system is still whole: a program started now shows its window.
    pvdriver::HostProcess notepad;
    EXPECT_NE(notepad.Start(L"\"" + pv::WindowsFolder + L"\\notepad.exe\"", L"Notepad", 30000), nullptr)
        << "a program started after the undo shows no window";
}

// The comparison report: rewritten, in the ANSI code page, its counts with the paths of each kind.
TEST_F(SnapshotProtocolTest, ReportListsEachKindWithItsCount) {
    ReportInput in;
    in.created = L"13.12.2026 21:30:00";
    in.firstName = L"Vor";
    in.firstDate = L"d1";
    in.secondName = L"Nach";
    in.secondDate = L"d2";
    in.added = {u"C:\\new.txt", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\V"};
    in.changed = {u"C:\\grown.txt"};
    const std::wstring file = program_ / L"SnapShotComparison_export.txt";
    ASSERT_TRUE(program_.WriteFile(L"SnapShotComparison_export.txt", std::string(100000, 'x')));
    ASSERT_TRUE(WriteReport(file, in));
    EXPECT_EQ(Slurp(file), "Report created: 13.12.2026 21:30:00\r\nCompare Snapshot: Vor (d1)\r\n"
                           "Compare with Snapshot: Nach (d2)\r\n\r\nObjects added: 2\r\nC:\\new.txt\r\n"
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\V\r\n\r\nObjects removed: 0\r\n"
                           "Objects changed: 1\r\nC:\\grown.txt\r\n");
    // Snapshot names: a free name gets " 2", " 3"...
    pvtest::ScratchDir store(L"names");
    ASSERT_TRUE(store.WriteFile(L"Snapshot 1.snapshot", "x"));
    ASSERT_TRUE(store.WriteFile(L"Snapshot 1 2.snapshot", "x"));
    EXPECT_EQ(FreeSnapshotName(store.path(), L"Snapshot 1"), L"Snapshot 1 3");
    EXPECT_EQ(FreeSnapshotName(store.path(), L"Snapshot 2"), L"Snapshot 2");
    for (const wchar_t* bad : {L"", L"  ", L"a*b", L"a?b", L"a:b", L"a\\b", L"a/b", L"a|b", L"a\"b", L"a>b", L"a<b"})
        EXPECT_FALSE(ValidSnapshotName(bad)) << pv::ToAnsi(bad);
    EXPECT_TRUE(ValidSnapshotName(L" Vor der Installation "));
}
