// The StartUp Tuner's engine against entries planted in the Run keys of the machine and the user
// and shortcuts in the Startup folders: what is listed with which state, what switching off and
// on does to the values' bytes, that nothing changes without a backup, and that the backup set
// brings a deleted entry back.
#include <gtest/gtest.h>
#include <windows.h>

#include <shlobj.h>

#include <string>
#include <vector>

#include "backup/backup_sets.h"
#include "backup/registry_backup.h"
#include "foundation/environment.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "startup/startup_manager.h"
#include "tests/support/raw_values.h"
#include "tests/support/test_support.h"

using namespace pv;
using pvtest::ScratchDir;

using pvtest::DeleteRaw;
using pvtest::Raw;
using pvtest::ReadRaw;
using pvtest::WriteRaw;
using pvtest::WriteText;

namespace {

const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kRunOnce = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
const std::wstring kWowRun = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kApproved = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Values planted for one test, removed from every place they may have moved to when it ends.
class Planted {
public:
    ~Planted() {
        for (const auto& [root, name] : values_)
            for (const auto& key : {kRun, kRun + L"\\not active", kRunOnce, kRunOnce + L"\\not active", kWowRun,
                                    kWowRun + L"\\not active", kApproved})
                DeleteRaw(root, key, name);
        for (const auto& f : files_) ::DeleteFileW(f.c_str());
    }
    std::wstring Name(HKEY root, const std::wstring& prefix) {
        const std::wstring n = pvtest::UniqueName(prefix);
        values_.push_back({root, n});
        return n;
    }
    void File(const std::wstring& f) { files_.push_back(f); }

private:
    std::vector<std::pair<HKEY, std::wstring>> values_;
    std::vector<std::wstring> files_;
};

TAutoStartPlaces Places(const ScratchDir& program, bool approved) {
    TAutoStartPlaces p = TAutoStartPlaces::Defaults();
    p.commonStartup = pvtest::ExeFolder();  // replaced where a test needs shortcuts
    p.userStartup.clear();
    p.programFolder = program.path();
    p.userRoot = HKEY_CURRENT_USER;
    p.userPrefix.clear();
    p.wow6432 = true;
    p.startupApproved = approved;
    return p;
}

TTreeData_Autostart* Find(TAutoStartManager& m, const std::wstring& name) {
    for (auto& e : m.FTree)
        if (e.DisplayName == name) return &e;
    return nullptr;
}

int64_t IniInt(const std::wstring& regFile, const std::wstring& key) {
    TBackupIni ini;
    if (!ini.Load(BackupInfoFileOf(regFile))) return -1;
    return ini.GetInt(L"Backup", key, -1);
}

}  // namespace

// Every kind of entry is listed with its state: machine and user Run keys, their "not active"
// keys, the 32-bit Run key, a value the StartupApproved list switches off, and shortcuts of the
// common and the user's Startup folder, active and parked.
TEST(StartupManager, ListsEveryKindWithItsState) {
    ScratchDir program(L"stprog"), common(L"stcommon"), user(L"stuser");
    Planted p;
    const std::wstring notepad = L"C:\\windows\\system32\\notepad.exe";
    const std::wstring machine = p.Name(HKEY_LOCAL_MACHINE, L"stm"), machineOff = p.Name(HKEY_LOCAL_MACHINE, L"stmoff");
    const std::wstring userOn = p.Name(HKEY_CURRENT_USER, L"stu"), userOff = p.Name(HKEY_CURRENT_USER, L"stuoff");
    const std::wstring wow = p.Name(HKEY_LOCAL_MACHINE, L"stw"), marked = p.Name(HKEY_LOCAL_MACHINE, L"stmark");
    const std::wstring once = p.Name(HKEY_LOCAL_MACHINE, L"sto");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, machine, REG_SZ, L"\"" + notepad + L"\" /x"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun + L"\\not active", machineOff, REG_SZ, notepad));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, kRun, userOn, REG_EXPAND_SZ, L"%SystemRoot%\\system32\\notepad.exe"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, kRun + L"\\not active", userOff, REG_SZ, notepad));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kWowRun, wow, REG_SZ, notepad));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRunOnce, once, REG_SZ, L"rundll32.exe C:\\nowhere\\x.dll,Start"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, marked, REG_SZ, notepad));
    const uint8_t off[12] = {3};
    ASSERT_TRUE(WriteRaw(HKEY_LOCAL_MACHINE, kApproved, marked, REG_BINARY, off, sizeof off));
    ASSERT_TRUE(pvtest::CreateShortcut(common / L"Common Tool.lnk", notepad));
    ASSERT_TRUE(pvtest::CreateShortcut(user / L"User.Tool.lnk", notepad));
    ASSERT_TRUE(program.MakeDir(L"Backups\\ST\\not active1"));
    ASSERT_TRUE(pvtest::CreateShortcut(program / L"Backups\\ST\\not active1\\Parked.lnk", notepad));

    for (bool approved : {false, true}) {
        TAutoStartPlaces places = Places(program, approved);
        places.commonStartup = common.path();
        places.userStartup = user.path();
        TAutoStartManager m(places);
        const int found = m.Search();
        EXPECT_EQ(found, static_cast<int>(m.FTree.size()));
        struct Expect {
            std::wstring name;
            int kind;
            bool active;
            std::wstring keyEnd;
        } expect[] = {
            {machine, 1, true, L"\\Run"},
            {machineOff, 1, false, L"\\Run\\not active"},
            {userOn, 2, true, L"\\Run"},
            {userOff, 2, false, L"\\Run\\not active"},
            {wow, 1, true, L"Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run"},
            {once, 1, true, L"\\RunOnce"},
            {marked, 1, !approved, L"\\Run"},  // the list only counts where the system keeps one
            {L"Common Tool", 4, true, L""},
            {L"User", 8, true, L""},
            {L"Parked", 4, false, L""},
        };
        for (const auto& x : expect) {
            const TTreeData_Autostart* e = Find(m, x.name);
            ASSERT_NE(e, nullptr) << x.name;
            EXPECT_EQ(e->AutostartType, x.kind) << x.name;
            EXPECT_EQ(e->Active, x.active) << x.name << " approved=" << approved;
            EXPECT_TRUE(e->key.size() >= x.keyEnd.size() &&
                        e->key.compare(e->key.size() - x.keyEnd.size(), x.keyEnd.size(), x.keyEnd) == 0)
                << x.name << " " << e->key;
            if (x.kind >= 4) {
                EXPECT_TRUE(e->key.empty());
                EXPECT_EQ(_wcsicmp(e->Command.c_str(), notepad.c_str()), 0) << e->Command;
            }
        }
        // The real files: quotes and switches dropped, variables expanded, the library of a rundll command.
        EXPECT_EQ(_wcsicmp(Find(m, machine)->RealFile_Full.c_str(), notepad.c_str()), 0) << Find(m, machine)->RealFile_Full;
        EXPECT_TRUE(Find(m, machine)->RealFile_Exists);
        EXPECT_EQ(_wcsicmp(Find(m, userOn)->RealFile_Full.c_str(), notepad.c_str()), 0) << Find(m, userOn)->RealFile_Full;
        EXPECT_EQ(Find(m, once)->RealFile_Full, L"C:\\NOWHERE\\X.DLL");
        EXPECT_FALSE(Find(m, once)->RealFile_Exists);
    }
}

// A REG_EXPAND_SZ value switched off and on again keeps its type and data byte for byte, where
// the value moves into the "not active" key and where the StartupApproved list marks it; and a
// parked value comes back also where the system keeps that list. The set's counts are written.
TEST(StartupManager, ToggleKeepsTypeAndBytes) {
    for (bool approved : {false, true}) {
        ScratchDir program(L"stprog");
        Planted p;
        const std::wstring name = p.Name(HKEY_CURRENT_USER, L"stx");
        // Odd bytes after the text: the data must come back as stored, not as a re-written string.
        const wchar_t text[] = L"%SystemRoot%\\system32\\notepad.exe /a\0tail";
        ASSERT_TRUE(WriteRaw(HKEY_CURRENT_USER, kRun, name, REG_EXPAND_SZ, text, sizeof text - 2));
        const Raw before = ReadRaw(HKEY_CURRENT_USER, kRun, name);
        ASSERT_TRUE(before.exists);

        TAutoStartManager m(Places(program, approved));
        m.Search();
        TTreeData_Autostart* e = Find(m, name);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->Active);
        ASSERT_EQ(m.ChangeActiveStatus(*e, false), TAutoStartChange::Done) << m.LastError;
        EXPECT_FALSE(e->Active);
        if (approved) {
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kRun, name), before);  // stays in its key
            const Raw mark = ReadRaw(HKEY_CURRENT_USER, kApproved, name);
            EXPECT_EQ(mark.type, static_cast<DWORD>(REG_BINARY));
            EXPECT_EQ(mark.data, std::vector<uint8_t>({3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        } else {
            EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun, name).exists);
            EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kRun + L"\\not active", name), before);
        }
        const std::wstring set = m.BackupFile;
        ASSERT_FALSE(set.empty());
        EXPECT_GE(IniInt(set, L"SavedValues"), 2) << "counts of the set after a toggle";

        m.Search();  // the list read again shows it off
        e = Find(m, name);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->Active);
        ASSERT_EQ(m.ChangeActiveStatus(*e, true), TAutoStartChange::Done) << m.LastError;
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kRun, name), before);
        EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun + L"\\not active", name).exists);
        EXPECT_EQ(m.BackupFile, set);  // the same set goes on
        m.Search();
        EXPECT_TRUE(Find(m, name)->Active);

        // An entry parked in "not active" (by an older system, or before the list existed).
        ASSERT_TRUE(WriteRaw(HKEY_CURRENT_USER, kRun + L"\\not active", name, REG_EXPAND_SZ, text, sizeof text - 2));
        DeleteRaw(HKEY_CURRENT_USER, kRun, name);
        m.Search();
        e = Find(m, name);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->Active);
        ASSERT_EQ(m.ChangeActiveStatus(*e, true), TAutoStartChange::Done) << m.LastError;
        EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kRun, name), before) << "approved=" << approved;
        EXPECT_FALSE(ReadRaw(HKEY_CURRENT_USER, kRun + L"\\not active", name).exists);
        if (approved) {
            const Raw mark = ReadRaw(HKEY_CURRENT_USER, kApproved, name);
            ASSERT_FALSE(mark.data.empty());
            EXPECT_EQ(mark.data[0], 2);
        }
    }
}

// The system's StartupApproved list covers the Run keys only: a RunOnce entry is parked in its
// "not active" key also where the list exists, and comes back from there.
TEST(StartupManager, RunOnceEntriesAreParkedEvenWithTheApprovedList) {
    ScratchDir program(L"stprog");
    Planted p;
    const std::wstring name = p.Name(HKEY_LOCAL_MACHINE, L"stonce");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRunOnce, name, REG_EXPAND_SZ, L"%windir%\\notepad.exe"));
    const Raw before = ReadRaw(HKEY_LOCAL_MACHINE, kRunOnce, name);
    TAutoStartManager m(Places(program, true));
    m.Search();
    TTreeData_Autostart* e = Find(m, name);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(m.ChangeActiveStatus(*e, false), TAutoStartChange::Done) << m.LastError;
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRunOnce, name).exists);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRunOnce + L"\\not active", name), before);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kApproved, name).exists);
    ASSERT_EQ(m.ChangeActiveStatus(*e, true), TAutoStartChange::Done) << m.LastError;
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRunOnce, name), before);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kApproved, name).exists);
}

// Where no backup set can be made, nothing changes and the reason is given.
TEST(StartupManager, NoBackupNoChange) {
    ScratchDir program(L"stprog");
    ASSERT_TRUE(program.WriteFile(L"Backups", "a file where the folder of the sets belongs"));
    Planted p;
    const std::wstring name = p.Name(HKEY_LOCAL_MACHINE, L"stn");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, name, REG_EXPAND_SZ, L"%windir%\\notepad.exe"));
    const Raw before = ReadRaw(HKEY_LOCAL_MACHINE, kRun, name);
    for (bool approved : {false, true}) {
        TAutoStartManager m(Places(program, approved));
        m.Search();
        TTreeData_Autostart* e = Find(m, name);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(m.ChangeActiveStatus(*e, false), TAutoStartChange::NoBackup);
        EXPECT_NE(m.LastError.find(L"Error creating backup-file! Operation aborted."), std::wstring::npos);
        EXPECT_TRUE(e->Active);
        EXPECT_EQ(m.ChangeCommandLine(*e, L"c:\\other.exe"), TAutoStartChange::NoBackup);
        EXPECT_EQ(m.DeleteEntries({static_cast<size_t>(e - m.FTree.data())}), 0);
        EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, name), before);
        EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun + L"\\not active", name).exists);
        EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kApproved, name).exists);
        EXPECT_TRUE(m.BackupFile.empty());
    }
}

// A deleted entry and a changed command line come back from the backup set the Backups page restores.
TEST(StartupManager, BackupSetRestoresDeletedAndEditedEntries) {
    ScratchDir program(L"stprog");
    Planted p;
    const std::wstring gone = p.Name(HKEY_LOCAL_MACHINE, L"std"), edited = p.Name(HKEY_CURRENT_USER, L"ste");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, gone, REG_EXPAND_SZ, L"%windir%\\notepad.exe \"a b\""));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, kRun, edited, REG_EXPAND_SZ, L"%windir%\\notepad.exe"));
    const Raw goneBefore = ReadRaw(HKEY_LOCAL_MACHINE, kRun, gone), editedBefore = ReadRaw(HKEY_CURRENT_USER, kRun, edited);

    TAutoStartManager m(Places(program, false));
    m.Search();
    TTreeData_Autostart* e = Find(m, edited);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(m.ChangeCommandLine(*e, L"%windir%\\regedit.exe"), TAutoStartChange::Done) << m.LastError;
    const Raw changed = ReadRaw(HKEY_CURRENT_USER, kRun, edited);
    EXPECT_EQ(changed.type, static_cast<DWORD>(REG_EXPAND_SZ));  // still expanded
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(changed.data.data())), L"%windir%\\regedit.exe");
    EXPECT_EQ(_wcsicmp(e->RealFile_Full.substr(e->RealFile_Full.size() - 11).c_str(), L"REGEDIT.EXE"), 0)
        << e->RealFile_Full;

    const size_t index = static_cast<size_t>(Find(m, gone) - m.FTree.data());
    const size_t count = m.FTree.size();
    EXPECT_EQ(m.DeleteEntries({index}), 1);
    EXPECT_EQ(m.FTree.size(), count - 1);
    EXPECT_EQ(Find(m, gone), nullptr);
    EXPECT_FALSE(ReadRaw(HKEY_LOCAL_MACHINE, kRun, gone).exists);

    TBackups sets(nullptr, program / L"Backups");
    sets.Read_Backups();
    ASSERT_EQ(sets.Tree().Count(), 1u);
    EXPECT_EQ(sets.Tree().At(0).data.Modul, L"ST");
    EXPECT_EQ(sets.Tree().At(0).data.Action, L"ST_CHANGED");
    sets.Tree().At(0).selected = true;
    EXPECT_EQ(sets.Restore_SelectedChecked().outcome, RestoreOutcome::Restored);
    EXPECT_EQ(ReadRaw(HKEY_LOCAL_MACHINE, kRun, gone), goneBefore);
    EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, kRun, edited), editedBefore);
}

// Shortcuts: switched off into the program's folder of their kind, and back into the folder they
// came from, the common one even where the user's folder exists too.
TEST(StartupManager, ShortcutsParkAndReturnToTheirFolder) {
    ScratchDir program(L"stprog"), common(L"stcommon"), user(L"stuser");
    const std::wstring target = L"C:\\windows\\system32\\notepad.exe";
    ASSERT_TRUE(pvtest::CreateShortcut(common / L"Shared.lnk", target));
    ASSERT_TRUE(pvtest::CreateShortcut(user / L"Mine.lnk", target));
    TAutoStartPlaces places = Places(program, true);
    places.commonStartup = common.path();
    places.userStartup = user.path();
    TAutoStartManager m(places);
    m.Search();
    for (const auto& [name, home, park] :
         {std::tuple{L"Shared", common.path(), std::wstring(L"not active1")}, std::tuple{L"Mine", user.path(), std::wstring(L"not active2")}}) {
        TTreeData_Autostart* e = Find(m, name);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(m.ChangeActiveStatus(*e, false), TAutoStartChange::Done) << m.LastError;
        const std::wstring parked = program.path() + L"\\Backups\\ST\\" + park + L"\\" + name + L".lnk";
        EXPECT_EQ(e->Filename, parked);
        EXPECT_TRUE(pvtest::FileThere(parked));
        EXPECT_FALSE(pvtest::FileThere(home + L"\\" + name + L".lnk"));
        m.Search();
        e = Find(m, name);
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->Active);
        ASSERT_EQ(m.ChangeActiveStatus(*e, true), TAutoStartChange::Done) << m.LastError;
        EXPECT_TRUE(pvtest::FileThere(home + L"\\" + name + L".lnk")) << name;
        EXPECT_FALSE(pvtest::FileThere(parked));
        EXPECT_EQ(_wcsicmp(ReadShortcutTarget(home + L"\\" + name + L".lnk").c_str(), target.c_str()), 0);
    }
}

// The system's own Startup folders are where the default places look.
TEST(StartupManager, DefaultPlacesAreTheSystemFolders) {
    DetectEnvironment();
    const TAutoStartPlaces d = TAutoStartPlaces::Defaults();
    wchar_t common[MAX_PATH] = {}, user[MAX_PATH] = {};
    // Asked without checking that the folders exist: another test may have left none.
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_STARTUP | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, common)));
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, user)));
    EXPECT_FALSE(d.userStartup.empty());
    EXPECT_EQ(_wcsicmp(d.commonStartup.c_str(), common), 0) << d.commonStartup;
    EXPECT_EQ(_wcsicmp(d.userStartup.c_str(), user), 0) << d.userStartup;
    EXPECT_EQ(d.wow6432, Is64BitWindows);
    EXPECT_EQ(d.startupApproved, IsWindows10);
}

// The rating database rates an entry without a publisher by its file's MD5 digest and name;
// lines with too few votes count for nothing; the program's own entries and excepted entries are
// never advised against.
TEST(StartupManager, RatingsByDigestExceptionsAndOwnEntries) {
    ScratchDir program(L"stprog"), files(L"stfiles");
    ASSERT_TRUE(files.WriteFile(L"tool.exe", "abc"));  // MD5 900150983cd24fb0d6963f7d28e17f72
    ASSERT_TRUE(files.WriteFile(L"other.exe", "abcd"));
    ASSERT_TRUE(program.WriteFile(L"own.exe", "abc"));
    ASSERT_TRUE(program.WriteFile(L"data\\startup.dat",
                                  "no separators here\r\n"
                                  "900150983CD24FB0D6963F7D28E17F72;;TOOL.EXE;A tool;5;1.25\r\n"
                                  "E2FC714C4727EE9395F324CD2E7F331F;;other.exe;Other;2;1.0\r\n"
                                  "900150983CD24FB0D6963F7D28E17F72;;own.exe;Own;9;1.0\r\n"));
    Planted p;
    const std::wstring tool = p.Name(HKEY_LOCAL_MACHINE, L"strate"), other = p.Name(HKEY_LOCAL_MACHINE, L"strate2");
    const std::wstring own = p.Name(HKEY_LOCAL_MACHINE, L"strate3");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, tool, REG_SZ, L"\"" + (files / L"tool.exe") + L"\" /x"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, other, REG_SZ, files / L"other.exe"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, kRun, own, REG_SZ, program / L"own.exe"));
    struct ExceptionCleanup {
        std::wstring name;
        ~ExceptionCleanup() { DeleteRaw(HKEY_LOCAL_MACHINE, AutoStartExceptionsKey(), name); }
    } exceptionCleanup{Upper(tool)};

    TAutoStartManager m(Places(program, false));
    m.Search();
    EXPECT_EQ(m.Compare_With_DV(program / L"data\\startup.dat"), 1);
    const TTreeData_Autostart* t = Find(m, tool);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->MD5, "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(_wcsicmp(t->RealFile_ExePart.c_str(), L"tool.exe"), 0) << t->RealFile_ExePart;
    EXPECT_EQ(t->Community_count, 5);
    EXPECT_FLOAT_EQ(t->Community_average, 1.25f);
    EXPECT_TRUE(m.is_Unneeded(*t));
    EXPECT_EQ(Find(m, other)->Community_count, 0);  // two votes are not enough
    const TTreeData_Autostart* o = Find(m, own);
    EXPECT_TRUE(o->Untouchable);
    EXPECT_EQ(o->Community_count, 0);
    EXPECT_FALSE(m.is_Unneeded(*o));

    // Excepted by the user: rated, but not advised against.
    const DWORD one = 1;
    ASSERT_TRUE(WriteRaw(HKEY_LOCAL_MACHINE, AutoStartExceptionsKey(), Upper(tool), REG_DWORD, &one, sizeof one));
    m.Search();
    m.Compare_With_DV(program / L"data\\startup.dat");
    t = Find(m, tool);
    EXPECT_TRUE(t->is_Exception);
    EXPECT_EQ(t->Community_count, 5);
    EXPECT_FALSE(m.is_Unneeded(*t));
}
