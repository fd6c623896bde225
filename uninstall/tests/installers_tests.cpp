// The inventory against real setups and hand-made uninstall entries: a program installed by an
// NSIS setup, one from an MSI and three Inno Setup programs (64-bit, 32-bit, per user; all built
// with the test fixtures), hand-made per-user and 32-bit entries, duplicates across the views,
// updates, system components and a missing uninstaller.
// Every test cleans up what it adds, also when it fails; it only looks at its own entries, as the
// inventory lists the whole machine.
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <oleauto.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/environment.h"
#include "tests/support/inno_install.h"
#include "tests/support/test_support.h"
#include "uninstall/inventory.h"

namespace {

using pvtest::FileThere;
using pvtest::FolderThere;
using pvtest::KeyThere;
using pvtest::WaitUntil;

using pv::TTreeData_Uninstall;

// The uninstall key as the 64-bit view names it. kUninstall32 is the Wow6432Node form, which is
// where 32-bit entries are reported, and all entry and guard paths below are built from these two.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::wstring kUninstall32 = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The folder-size cache; CachedSize writes its values below this key in the 64-bit view.
const std::wstring kSizeCache = L"SOFTWARE\\Korvath\\Korvath Purvane FREE\\Cache\\Software";

// What the fixture setups write (tests/fixtures/fixture_app.nsi and fixture_package.wxs).
const std::wstring kAppNamePrefix = L"Purvane Fixture App ";
// Fixture entry subkeys are this prefix plus the id given to NsisInstall, so each copy gets its
// own entry key.
const std::wstring kAppKeyPrefix = L"PurvaneFixtureApp_";
const std::wstring kAppVersion = L"1.2.3";
const std::wstring kAppPublisher = L"Purvane Fixture Works";
const std::wstring kAppUrl = L"https://fixture.example.invalid/app";
// The size the fixture setup registers, expected unchanged in SizeKB.
const uint32_t kAppSizeKB = 1536;
// Product code of the MSI fixture: its uninstall subkey name and the argument to msiexec /x.
const std::wstring kPackageCode = L"{6D2F4C1A-8B37-4E59-9A0C-5F1E2D3B4A71}";
const std::wstring kPackageName = L"Purvane Fixture Package";
const std::wstring kPackageVersion = L"2.5.1";
const std::wstring kPackagePublisher = L"Purvane Fixture Packaging";
const std::wstring kPackageUrl = L"https://fixture.example.invalid/package";

// ---- small Win32 helpers, kept apart from the code under test ------------------------------

using pvtest::FixtureFile;

// CachedSize names its cache values with the folder upper-cased one wide character at a time.
std::wstring UpperText(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// An OLE date for a local calendar time.
double OleDate(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
    // SystemTimeToVariantTime turns the fields into an OLE automation date, whole days plus the
    // time of day as a fraction. A failed conversion gives -1, which no real test date can equal.
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    double v = 0;
    return ::SystemTimeToVariantTime(&st, &v) ? v : -1;
}

// A UTC file time as the inventory keeps it: local time, seconds rounded down to even.
double LocalDosDate(const FILETIME& utc) {
    // Converted to local time first, then split into fields, so the result matches what the
    // inventory shows for the same UTC time.
    FILETIME local;
    SYSTEMTIME st;
    if (!::FileTimeToLocalFileTime(&utc, &local) || !::FileTimeToSystemTime(&local, &st)) return -1;
    // An odd second is rounded down before the conversion: a local 06:07:09 is compared as
    // 06:07:08.
    return OleDate(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, static_cast<WORD>(st.wSecond - st.wSecond % 2));
}

// The fields are taken as UTC with no time-zone shift; LocalDosDate applies the local shift later.
FILETIME UtcTime(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME st{};
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    FILETIME ft{};
    ::SystemTimeToFileTime(&st, &ft);
    return ft;
}

// Gives a folder a known creation time. Wine reports the last-write time as creation time, so
// both are set, after everything inside the folder has been written.
bool SetFolderTime(const std::wstring& folder, const FILETIME& utc) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory handle, and FILE_WRITE_ATTRIBUTES
    // is enough for SetFileTime.
    HANDLE h = ::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Creation, last-access and last-write times all get the same value.
    const bool ok = ::SetFileTime(h, &utc, &utc, &utc);
    ::CloseHandle(h);
    return ok;
}

double FolderCreationDate(const std::wstring& folder) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    // Gives -1 when the folder cannot be read, so a wrong expectation shows up as a mismatch
    // rather than a crash.
    if (!::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &d)) return -1;
    return LocalDosDate(d.ftCreationTime);
}

double KeyWriteDate(HKEY root, const std::wstring& path, REGSAM view) {
    HKEY h = nullptr;
    // The view flag picks which registry view the key is opened in, just as the entry was written;
    // -1 if it cannot be opened.
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS) return -1;
    FILETIME ft{};
    // Only the last parameter, the last-write time, is requested.
    const LONG rc = ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, &ft);
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS ? LocalDosDate(ft) : -1;
}


// ---- registry entries written by the tests ---------------------------------------------

// The four places the inventory reads, as the tests write them. The 32-bit machine entry goes
// through the 32-bit view, so registry redirection puts it below Wow6432Node.
enum class Source { Machine64, Machine32, User64, User32 };

// One value to write: `text` is used for string types and `number` only for REG_DWORD.
struct RegValue {
    std::wstring name;
    DWORD type;
    std::wstring text;
    DWORD number;
};
// Shorthands for the value lists; the tests put DisplayName in front themselves.
RegValue Sz(const std::wstring& name, const std::wstring& text) { return {name, REG_SZ, text, 0}; }
RegValue ExpandSz(const std::wstring& name, const std::wstring& text) { return {name, REG_EXPAND_SZ, text, 0}; }
RegValue Dword(const std::wstring& name, DWORD number) { return {name, REG_DWORD, L"", number}; }

// One uninstall entry, deleted on destruction.
class UninstallEntry {
public:
    // Writes the key and all its values at once. A failed create records a test failure and writes
    // nothing, and the destructor still attempts the delete.
    UninstallEntry(Source source, const std::wstring& subkey, const std::vector<RegValue>& values)
        : source_(source), subkey_(subkey) {
        HKEY h = nullptr;
        // User32 names Wow6432Node in the path itself, because user entries are written in the
        // 64-bit view.
        const std::wstring path = WritePath() + L"\\" + subkey_;
        if (::RegCreateKeyExW(Root(), path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | View(), nullptr, &h, nullptr) !=
            ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot create the entry " << subkey;
            return;
        }
        for (const auto& v : values) {
            LONG rc;
            // DWORD values are written as their four raw bytes. Any other type is written as the
            // text with its terminating null, hence size + 1 characters.
            if (v.type == REG_DWORD)
                rc = ::RegSetValueExW(h, v.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                                      sizeof v.number);
            else
                rc = ::RegSetValueExW(h, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.text.c_str()),
                                      static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t)));
            // A failed value counts as a test failure, but the remaining values are still written.
            EXPECT_EQ(rc, ERROR_SUCCESS) << "value " << v.name;
        }
        ::RegCloseKey(h);
    }
    ~UninstallEntry() {
        HKEY parent = nullptr;
        // Only the entry's own subkey is deleted, in the view it was written in. RegDeleteKeyExW
        // needs a key without subkeys, and these entries never get any.
        if (::RegOpenKeyExW(Root(), WritePath().c_str(), 0, KEY_ALL_ACCESS | View(), &parent) == ERROR_SUCCESS) {
            ::RegDeleteKeyExW(parent, subkey_.c_str(), View(), 0);
            ::RegCloseKey(parent);
        }
    }
    // Not copyable, so each entry is deleted once; the tests hold them in unique_ptr.
    UninstallEntry(const UninstallEntry&) = delete;
    UninstallEntry& operator=(const UninstallEntry&) = delete;

    // Both machine sources live in HKEY_LOCAL_MACHINE and both user sources in HKEY_CURRENT_USER.
    HKEY Root() const { return source_ == Source::Machine64 || source_ == Source::Machine32 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
    // Where the inventory finds the entry (without any mapping of the user's hive).
    std::wstring Key() const {
        // Both 32-bit sources are expected below Wow6432Node, although Machine32 is written to
        // kUninstall through the 32-bit view.
        return (source_ == Source::Machine32 || source_ == Source::User32 ? kUninstall32 : kUninstall) + L"\\" + subkey_;
    }
    // The key's last write, as the inventory converts it.
    double WriteDate() const { return KeyWriteDate(Root(), WritePath() + L"\\" + subkey_, View()); }
    // Per-user entries are the ones expected under HKEY_USERS with the SID prefix when the user's
    // hive is mapped.
    bool IsUser() const { return Root() == HKEY_CURRENT_USER; }

private:
    std::wstring WritePath() const { return source_ == Source::User32 ? kUninstall32 : kUninstall; }
    // Only Machine32 writes through the 32-bit view; every other source, the user ones included,
    // uses the 64-bit view.
    REGSAM View() const { return source_ == Source::Machine32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

    Source source_;
    std::wstring subkey_;
};

// A value of the folder-size cache, removed on destruction.
class CachedSize {
public:
    // The value name is the folder with its trailing backslash, upper-cased, and the data is a
    // REG_QWORD of KB. A failed write is not reported here; the test then fails on SizeKB.
    CachedSize(const std::wstring& folderWithBackslash, uint64_t kb) : name_(UpperText(folderWithBackslash)) {
        HKEY h = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSizeCache.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                              nullptr, &h, nullptr) == ERROR_SUCCESS) {
            ::RegSetValueExW(h, name_.c_str(), 0, REG_QWORD, reinterpret_cast<const BYTE*>(&kb), sizeof kb);
            ::RegCloseKey(h);
        }
    }
    // Removes only its own value. The cache key itself is left to the KeyPathGuard set up for
    // kSizeCache.
    ~CachedSize() {
        HKEY h = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSizeCache.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &h) ==
            ERROR_SUCCESS) {
            ::RegDeleteValueW(h, name_.c_str());
            ::RegCloseKey(h);
        }
    }

private:
    std::wstring name_;
};

// The keys of a path that do not exist yet. On destruction those of them that are empty again
// (no values, no subkeys) are removed, deepest first, so a test leaves no new parent keys behind.
class KeyPathGuard {
public:
    // Walks the path one backslash at a time: for "A\B\C" it checks "A", "A\B" and "A\B\C", and
    // records each one that is absent now, shallowest first.
    KeyPathGuard(HKEY root, const std::wstring& path, REGSAM view) : root_(root), view_(view) {
        std::wstring sofar;
        size_t from = 0;
        // The <= also covers the piece after the last backslash: find then gives npos, which is
        // clamped to the length, and `from` moves past the end, which ends the loop.
        while (from <= path.size()) {
            const size_t end = std::min(path.find(L'\\', from), path.size());
            sofar = path.substr(0, end);
            if (!KeyThere(root_, sofar, view_)) missing_.push_back(sofar);
            from = end + 1;
        }
    }
    // Goes through the recorded keys in reverse, deepest first, so a parent is checked only after
    // its new child has had a chance to go.
    ~KeyPathGuard() {
        for (auto it = missing_.rbegin(); it != missing_.rend(); ++it) {
            HKEY h = nullptr;
            // A key that is already gone is skipped.
            if (::RegOpenKeyExW(root_, it->c_str(), 0, KEY_READ | view_, &h) != ERROR_SUCCESS) continue;
            // Both counts start at 1, so a failed query leaves the key in place.
            DWORD subkeys = 1, values = 1;
            ::RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr);
            ::RegCloseKey(h);
            // A new key that gained values or other subkeys in the meantime is kept.
            if (subkeys == 0 && values == 0) ::RegDeleteKeyExW(root_, it->c_str(), view_, 0);
        }
    }
    // Not copyable, so the same path is never cleaned up twice.
    KeyPathGuard(const KeyPathGuard&) = delete;
    KeyPathGuard& operator=(const KeyPathGuard&) = delete;

private:
    HKEY root_;
    REGSAM view_;
    std::vector<std::wstring> missing_;
};

// ---- installed fixture programs --------------------------------------------------------

// A copy of the NSIS fixture program, installed silently into `folder`. On destruction it is
// uninstalled by its own uninstaller while that still exists; whatever is left (entry, folder)
// is removed by hand.
class NsisInstall {
public:
    // Runs the fixture setup silently with the id that names its entry. The exit code is kept for
    // Installed and for failure messages.
    NsisInstall(const std::wstring& id, const std::wstring& folder) : id_(id), folder_(folder) {
        // /D= must come last and unquoted; the setup reads the rest of the line itself.
        exitCode_ = pvtest::Run(L"\"" + FixtureFile(L"fixture_app_setup.exe") + L"\" /S /ID=" + id_ + L" /D=" + folder_);
    }
    ~NsisInstall() {
        // The own uninstaller runs only while both its entry and its file exist. A test that
        // already uninstalled, or that deleted the uninstaller, goes straight to the manual
        // cleanup.
        if (KeyThere(HKEY_LOCAL_MACHINE, EntryPath()) && FileThere(Uninstaller())) {
            pvtest::Run(L"\"" + Uninstaller() + L"\" /S");
            // Waits because the entry can disappear only after the started process has ended.
            WaitUntil([&] { return !KeyThere(HKEY_LOCAL_MACHINE, EntryPath()); }, 20000);
        }
        ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, EntryPath().c_str(), KEY_WOW64_64KEY, 0);
        // Whatever the uninstaller left, the 64-bit entry key and the folder, is removed by hand.
        pvtest::RemoveTree(folder_);
    }
    NsisInstall(const NsisInstall&) = delete;
    NsisInstall& operator=(const NsisInstall&) = delete;

    // Requires a zero exit code, the entry key and the uninstaller file; the tests assert this
    // before reading anything.
    bool Installed() const { return exitCode_ == 0 && KeyThere(HKEY_LOCAL_MACHINE, EntryPath()) && FileThere(Uninstaller()); }
    int ExitCode() const { return exitCode_; }
    std::wstring DisplayName() const { return kAppNamePrefix + id_; }
    // The entry below kUninstall in the 64-bit view, where the fixture setup writes it.
    std::wstring EntryPath() const { return kUninstall + L"\\" + kAppKeyPrefix + id_; }
    // The uninstaller inside the install folder; its quoted path is the expected Command.
    std::wstring Uninstaller() const { return folder_ + L"\\uninstall.exe"; }
    const std::wstring& Folder() const { return folder_; }

private:
    std::wstring id_, folder_;
    int exitCode_ = -1;
};

// The MSI fixture, installed per machine; removed with msiexec /x on destruction.
class MsiInstall {
public:
    // The local day is taken both before and after the quiet install, so that a run across
    // midnight can still be accepted.
    MsiInstall() {
        before_ = Today();
        exitCode_ = pvtest::Run(L"msiexec.exe /i \"" + FixtureFile(L"fixture_package.msi") + L"\" /qn");
        after_ = Today();
    }
    ~MsiInstall() {
        // Uninstalls only while the entry still exists, so after a test's own Uninstall the
        // destructor does nothing.
        if (KeyThere(HKEY_LOCAL_MACHINE, EntryPath())) Uninstall();
    }
    MsiInstall(const MsiInstall&) = delete;
    MsiInstall& operator=(const MsiInstall&) = delete;

    // Quiet removal by product code; returns msiexec's exit code.
    int Uninstall() { return pvtest::Run(L"msiexec.exe /x " + kPackageCode + L" /qn"); }
    bool Installed() const { return exitCode_ == 0 && KeyThere(HKEY_LOCAL_MACHINE, EntryPath()); }
    int ExitCode() const { return exitCode_; }
    static std::wstring EntryPath() { return kUninstall + L"\\" + kPackageCode; }
    // The local day before and after the setup ran (Windows Installer stamps the install day).
    double DayBefore() const { return before_; }
    double DayAfter() const { return after_; }

private:
    // Midnight of the current local day, as an OLE date.
    static double Today() {
        SYSTEMTIME st;
        ::GetLocalTime(&st);
        return OleDate(st.wYear, st.wMonth, st.wDay);
    }
    int exitCode_ = -1;
    double before_ = 0, after_ = 0;
};

// ---- the inventory ---------------------------------------------------------------------

struct Inventory {
    // Without withUpdatesTree the manager gets nullptr instead of the updates tree. Both trees are
    // declared before `manager`, so they are constructed before the manager receives their
    // addresses.
    explicit Inventory(bool withUpdatesTree = true) : manager(&normal, withUpdatesTree ? &updates : nullptr) {}

    // Tests call Read again after a change and expect only the new state.
    void Read() { manager.Read(); }

    // Searches both trees by exact, case-sensitive display name, so near-duplicates that differ
    // only in letter case are not found.
    std::vector<const TTreeData_Uninstall*> Named(const std::wstring& displayName) const {
        std::vector<const TTreeData_Uninstall*> out;
        for (const pv::TUninstallTree* t : {&normal, &updates})
            for (size_t i = 0; i < t->Count(); ++i)
                if (t->At(i).data.DisplayName == displayName) out.push_back(&t->At(i).data);
        return out;
    }
    // The records of one entry, by root and key: one when listed, none when not.
    std::vector<const TTreeData_Uninstall*> WithKey(HKEY root, const std::wstring& key) const {
        // Root and key must both match exactly, so the same subkey name in another view or under
        // HKEY_USERS counts as a different entry.
        std::vector<const TTreeData_Uninstall*> out;
        for (const pv::TUninstallTree* t : {&normal, &updates})
            for (size_t i = 0; i < t->Count(); ++i)
                if (t->At(i).data.root == root && t->At(i).data.Key == key) out.push_back(&t->At(i).data);
        return out;
    }
    // Compares addresses, which tells which tree holds a record returned by Named or WithKey.
    bool InUpdatesTree(const TTreeData_Uninstall* d) const {
        for (size_t i = 0; i < updates.Count(); ++i)
            if (&updates.At(i).data == d) return true;
        return false;
    }
    // Counts flagged records in both trees, to check the manager's Defekt counter against.
    int DefektRecords() const {
        int n = 0;
        for (const pv::TUninstallTree* t : {&normal, &updates})
            for (size_t i = 0; i < t->Count(); ++i) n += t->At(i).data.defekt ? 1 : 0;
        return n;
    }

    pv::TUninstallTree normal, updates;
    pv::TUninstallManager manager;
};

// The fields one record must have.
struct Expected {
    // Compared field by field by ExpectRecord. The defaults describe an entry that sets none of
    // these values, in HKEY_LOCAL_MACHINE.
    std::wstring DisplayName, Version, Publisher, Website, Command, InstallLocation;
    uint32_t SizeKB = 0;
    double InstallDate = 0;
    std::wstring IconFile_File;
    int32_t IconFile_Index = 0;
    bool IsUpdate = false, IsSystemComponent = false, defekt = false;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::wstring Key;
};

// Uses EXPECT rather than ASSERT, so every differing field is reported in a single run.
void ExpectRecord(const TTreeData_Uninstall& got, const Expected& want) {
    EXPECT_EQ(got.DisplayName, want.DisplayName);
    EXPECT_EQ(got.Version, want.Version) << "Version";
    EXPECT_EQ(got.Publisher, want.Publisher) << "Publisher";
    EXPECT_EQ(got.Website, want.Website) << "Website";
    EXPECT_EQ(got.Command, want.Command) << "Command";
    EXPECT_EQ(got.InstallLocation, want.InstallLocation) << "InstallLocation";
    EXPECT_EQ(got.SizeKB, want.SizeKB) << "SizeKB";
    // Dates may differ by half a second (0.5 / 86400 of a day), because OLE dates are fractional
    // days.
    EXPECT_NEAR(got.InstallDate, want.InstallDate, 0.5 / 86400) << "InstallDate";
    EXPECT_EQ(got.IconFile_File, want.IconFile_File) << "IconFile_File";
    EXPECT_EQ(got.IconFile_Index, want.IconFile_Index) << "IconFile_Index";
    EXPECT_EQ(got.IsUpdate, want.IsUpdate) << "IsUpdate";
    EXPECT_EQ(got.IsSystemComponent, want.IsSystemComponent) << "IsSystemComponent";
    EXPECT_EQ(got.defekt, want.defekt) << "defekt";
    EXPECT_EQ(got.root, want.root) << "root";
    EXPECT_EQ(got.Key, want.Key) << "Key";
    EXPECT_TRUE(got.Protokollfile.empty()) << "no protocol exists in the test's log folders";
}

// Start-up environment for the inventory (folders, registry view), empty protocol folders and
// no user-hive mapping unless a test asks for one.
class InstallersInventory : public ::testing::Test {
protected:
    // Points the log folders at fresh scratch folders before any inventory is built, and clears
    // any SID mapping left over from an earlier test.
    void SetUp() override {
        pv::DetectEnvironment();
        pv::LogsFolder = logs_.path();
        pv::LegacyLogsFolder = legacyLogs_.path();
        pv::SetConsoleUserSidForRegistry(L"");
        // Every place a test writes to: parent keys it creates there go again afterwards.
        guards_.push_back(std::make_unique<KeyPathGuard>(HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_64KEY));
        // The 32-bit machine view is guarded at kUninstall, the path UninstallEntry writes for
        // Machine32.
        guards_.push_back(std::make_unique<KeyPathGuard>(HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_32KEY));
        guards_.push_back(std::make_unique<KeyPathGuard>(HKEY_CURRENT_USER, kUninstall, KEY_WOW64_64KEY));
        // User32 entries are written as kUninstall32 in the 64-bit view, so that is the path
        // guarded.
        guards_.push_back(std::make_unique<KeyPathGuard>(HKEY_CURRENT_USER, kUninstall32, KEY_WOW64_64KEY));
        // The cache key is guarded too, since CachedSize may create its parent keys.
        guards_.push_back(std::make_unique<KeyPathGuard>(HKEY_LOCAL_MACHINE, kSizeCache, KEY_WOW64_64KEY));
    }

    // Members of the fixture, so both folders outlive every object the test body creates.
    pvtest::ScratchDir logs_{L"logs"}, legacyLogs_{L"legacylogs"};

private:
    // Destroyed after the test's own objects, so the entries below them are gone by then.
    std::vector<std::unique_ptr<KeyPathGuard>> guards_;
    pvtest::ScopedEnvironment environment_;
};

// ---- NSIS ------------------------------------------------------------------------------

Expected NsisExpected(const NsisInstall& app) {
    // The record the fixture setup should give for one copy. It reads the folder's creation time,
    // so it must be called after any SetFolderTime.
    Expected e;
    e.DisplayName = app.DisplayName();
    e.Version = kAppVersion;
    e.Publisher = kAppPublisher;
    e.Website = kAppUrl;
    // Only the quoted uninstaller path, with no arguments, is expected as Command.
    e.Command = L"\"" + app.Uninstaller() + L"\"";
    // Install folders are expected with a trailing backslash.
    e.InstallLocation = app.Folder() + L"\\";
    e.SizeKB = kAppSizeKB;
    // The setup writes no InstallDate: the install folder's creation time stands in.
    e.InstallDate = FolderCreationDate(app.Folder());
    // The icon is expected to be the program file in the install folder, at index 0.
    e.IconFile_File = app.Folder() + L"\\dummyapp.exe";
    e.IconFile_Index = 0;
    e.Key = app.EntryPath();
    return e;
}

// Installs one copy, checks its record, removes it with the listed command, and expects it gone
// from the next read.
TEST_F(InstallersInventory, NsisSetupIsListedAndGoneAfterItsOwnUninstaller) {
    pvtest::ScratchDir base(L"Fixture Apps");  // a blank in the path, as below Program Files
    NsisInstall app(pvtest::UniqueName(L"nsis"), base / L"Main App");
    ASSERT_TRUE(app.Installed()) << "setup exit code " << app.ExitCode();
    // A fixed folder time with an odd second (11) checks that the date fallback is rounded down.
    ASSERT_TRUE(SetFolderTime(app.Folder(), UtcTime(2011, 6, 7, 8, 9, 11)));

    Inventory inv;
    inv.Read();
    auto found = inv.Named(app.DisplayName());
    // Exactly one record, which also shows that the entry is not listed twice from different
    // views.
    ASSERT_EQ(found.size(), 1u);
    ExpectRecord(*found[0], NsisExpected(app));
    EXPECT_FALSE(inv.InUpdatesTree(found[0]));

    // Uninstall the way the Programs page does: the listed command, silently. The uninstaller
    // relaunches itself from Temp, so the entry goes a little after the started process ends.
    const std::wstring command = found[0]->Command + L" /S";
    // The silent switch is appended to the listed, quoted uninstaller path.
    EXPECT_EQ(pvtest::Run(command), 0);
    EXPECT_TRUE(WaitUntil([&] { return !KeyThere(HKEY_LOCAL_MACHINE, app.EntryPath()); }, 20000))
        << "the uninstaller did not remove its entry";
    EXPECT_FALSE(FolderThere(app.Folder())) << "the uninstaller left its folder";

    inv.Read();
    // A second Read on the same Inventory must no longer list the entry.
    EXPECT_TRUE(inv.Named(app.DisplayName()).empty());
}

// Two copies are installed and then one loses its uninstaller: only that copy becomes defekt, and
// the manager's count rises by one.
TEST_F(InstallersInventory, NsisCopyWithDeletedUninstallerIsDefekt) {
    pvtest::ScratchDir base(L"Fixture Apps");
    NsisInstall intact(pvtest::UniqueName(L"nsis"), base / L"First Copy");
    NsisInstall broken(pvtest::UniqueName(L"nsis"), base / L"Second Copy");
    ASSERT_TRUE(intact.Installed()) << "setup exit code " << intact.ExitCode();
    ASSERT_TRUE(broken.Installed()) << "setup exit code " << broken.ExitCode();

    Inventory inv;
    inv.Read();
    // Other defekt entries may exist on the machine, so the count is compared relative to this
    // first read.
    const int defektBefore = inv.manager.Defekt;
    EXPECT_EQ(defektBefore, inv.DefektRecords());
    for (const NsisInstall* app : {&intact, &broken}) {
        auto found = inv.Named(app->DisplayName());
        ASSERT_EQ(found.size(), 1u);
        ExpectRecord(*found[0], NsisExpected(*app));
    }

    ASSERT_TRUE(::DeleteFileW(broken.Uninstaller().c_str()));
    // The folder time is set after the deletion, because deleting the file changes the folder's
    // write time.
    ASSERT_TRUE(SetFolderTime(broken.Folder(), UtcTime(2004, 2, 29, 23, 58, 0)));
    inv.Read();
    EXPECT_EQ(inv.manager.Defekt, defektBefore + 1);
    // After the re-read, the counter must still equal the number of flagged records.
    EXPECT_EQ(inv.manager.Defekt, inv.DefektRecords());
    {
        SCOPED_TRACE("copy without uninstaller");
        auto found = inv.Named(broken.DisplayName());
        ASSERT_EQ(found.size(), 1u);
        Expected e = NsisExpected(broken);
        e.defekt = true;
        ExpectRecord(*found[0], e);
    }
    {
        SCOPED_TRACE("intact copy");
        auto found = inv.Named(intact.DisplayName());
        ASSERT_EQ(found.size(), 1u);
        ExpectRecord(*found[0], NsisExpected(intact));
    }
}

// ---- MSI -------------------------------------------------------------------------------

TEST_F(InstallersInventory, MsiPackageIsListedWithTheSystemMsiexec) {
    // Installs the package per machine through the system msiexec.
    MsiInstall package;
    ASSERT_TRUE(package.Installed()) << "msiexec exit code " << package.ExitCode();

    Inventory inv;
    inv.Read();
    // Looked up by its key, the product code, rather than by name.
    auto found = inv.WithKey(HKEY_LOCAL_MACHINE, MsiInstall::EntryPath());
    ASSERT_EQ(found.size(), 1u);
    const TTreeData_Uninstall& got = *found[0];

    Expected e;
    e.DisplayName = kPackageName;
    e.Version = kPackageVersion;
    e.Publisher = kPackagePublisher;
    e.Website = kPackageUrl;
    e.Command = L"MsiExec.exe /I" + kPackageCode;
    // No install folder is registered; the one derived from the command is the System folder
    // (where MsiExec.exe is found), and that one is never an install folder.
    e.InstallLocation = L"";
    e.SizeKB = 0;  // EstimatedSize 0 and no install folder to look up in the size cache
    // Windows Installer stamps the install day as YYYYMMDD: midnight of that day.
    e.InstallDate = package.DayBefore();
    e.IconFile_File = pv::SystemFolder + L"\\MsiExec.exe";
    e.IconFile_Index = 0;
    e.Key = MsiInstall::EntryPath();
    // The later day is accepted only when the day changed during setup and the record shows that
    // day.
    if (package.DayAfter() != package.DayBefore() && got.InstallDate == package.DayAfter())
        e.InstallDate = package.DayAfter();  // the setup ran over midnight
    ExpectRecord(got, e);
    EXPECT_FALSE(inv.InUpdatesTree(&got));

    // Removing it here leaves the destructor nothing to do.
    EXPECT_EQ(package.Uninstall(), 0);
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, MsiInstall::EntryPath()));
    inv.Read();
    EXPECT_TRUE(inv.WithKey(HKEY_LOCAL_MACHINE, MsiInstall::EntryPath()).empty());
}

// ---- Inno Setup --------------------------------------------------------------------------

// What the Inno Setup fixture script writes (tests/fixtures/fixture_inno.iss).
const std::wstring kInnoVersion = L"3.4.5";
const std::wstring kInnoPublisher = L"Purvane Fixture Works";
const std::wstring kInnoUrl = L"https://fixture.example.invalid/inno";

// Same as MsiInstall::Today, for tests that have no MsiInstall.
double LocalToday() {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    return OleDate(st.wYear, st.wMonth, st.wDay);
}

// One value of a key in the given view, read with the system's calls (nullopt when missing or
// of another type).
std::optional<std::vector<BYTE>> ReadValue(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view,
                                           DWORD wantType) {
    pv::UniqueHKey h;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, h.put()) != ERROR_SUCCESS) return std::nullopt;
    DWORD type = 0, size = 0;
    // The first call asks only for the type and size; a value of any other type is treated as
    // missing.
    if (::RegQueryValueExW(h.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != wantType)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (::RegQueryValueExW(h.get(), name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    // Resized to the size the second call reports, in case it is smaller than the first.
    data.resize(size);
    return data;
}

// Returns "<missing>" rather than an empty string, so a missing value can be told apart from an
// empty one in failure output. Trailing nulls are dropped.
std::wstring ReadSz(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view) {
    const auto data = ReadValue(root, key, name, view, REG_SZ);
    if (!data) return L"<missing>";
    std::wstring text(reinterpret_cast<const wchar_t*>(data->data()), data->size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

std::optional<DWORD> ReadDword(HKEY root, const std::wstring& key, const wchar_t* name, REGSAM view) {
    const auto data = ReadValue(root, key, name, view, REG_DWORD);
    // Anything other than exactly four bytes is rejected.
    if (!data || data->size() != sizeof(DWORD)) return std::nullopt;
    DWORD value = 0;
    // memcpy reads the DWORD from the byte buffer without relying on its alignment.
    std::memcpy(&value, data->data(), sizeof value);
    return value;
}

// The three real Inno setups, each into its default folder: the 32-bit one into Program Files
// (x86) with its entry in the 32-bit view only, the per-user one into the user's AppData with
// its entry in HKCU. Each entry is listed from where its setup wrote it, with the script's name,
// version, publisher and icon, and is gone after the uninstaller it lists has run.
TEST_F(InstallersInventory, InnoSetupsAreListedFromTheirOwnViewAndRoot) {
    using pvtest::InnoKind;
    // One row per setup kind: the folder it must install below, the root and view its entry is
    // written to, and the key path the inventory reports.
    struct Case {
        const wchar_t* label;
        InnoKind kind;
        std::wstring folderParent;  // where the setup must install, from the known folders
        HKEY root;
        REGSAM view;
        std::wstring listedUnder;  // the uninstall key as the inventory names it
    };
    const Case cases[] = {
        {L"64-bit install mode", InnoKind::Machine64, pvtest::ProgramFilesFolder(), HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY,
         kUninstall},
        {L"32-bit install mode", InnoKind::Machine32, pvtest::ProgramFilesX86Folder(), HKEY_LOCAL_MACHINE,
         KEY_WOW64_32KEY, kUninstall32},
        {L"per user", InnoKind::PerUser, pvtest::LocalAppDataFolder() + L"\\Programs", HKEY_CURRENT_USER,
         KEY_WOW64_64KEY, kUninstall},
    };
    // If both Program Files folders were the same, the 32-bit case could not be told from the
    // 64-bit one.
    ASSERT_NE(pvtest::ProgramFilesFolder(), pvtest::ProgramFilesX86Folder()) << "the test bed is a 64-bit prefix";
    // The current user's SID, for the mapped pass further down.
    const std::wstring sid = pv::ProcessUserSid();
    ASSERT_FALSE(sid.empty());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The day before and after the install bracket the date the setup stamps.
        const double dayBefore = LocalToday();
        pvtest::InnoInstall app(c.kind, pvtest::UniqueName(L"inno"));
        const double dayAfter = LocalToday();
        ASSERT_TRUE(app.Installed()) << "setup exit code " << app.ExitCode();
        // The setup installs into a folder named like its display name, below the expected parent.
        const std::wstring folder = c.folderParent + L"\\" + app.DisplayName();
        EXPECT_TRUE(FileThere(folder + L"\\dummyapp.exe")) << folder;
        EXPECT_TRUE(FileThere(folder + L"\\unins000.exe")) << folder;

        // Where the setup wrote its entry: only in its own root and view.
        const std::wstring entry = kUninstall + L"\\" + app.SubKey();
        EXPECT_TRUE(KeyThere(c.root, entry, c.view));
        // Besides its own place, the entry must be absent from each of the others: the 64-bit
        // machine view, the machine Wow6432Node path and HKCU.
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, entry, KEY_WOW64_64KEY), c.kind == InnoKind::Machine64);
        // Read through the 64-bit view, so the explicit Wow6432Node path is the one checked.
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, kUninstall32 + L"\\" + app.SubKey(), KEY_WOW64_64KEY),
                  c.kind == InnoKind::Machine32);
        EXPECT_EQ(KeyThere(HKEY_CURRENT_USER, entry, KEY_WOW64_64KEY), c.kind == InnoKind::PerUser);
        const std::wstring uninstaller = L"\"" + folder + L"\\unins000.exe\"";
        EXPECT_EQ(ReadSz(c.root, entry, L"UninstallString", c.view), uninstaller);
        EXPECT_EQ(ReadSz(c.root, entry, L"QuietUninstallString", c.view), uninstaller + L" /SILENT");
        const auto sizeKB = ReadDword(c.root, entry, L"EstimatedSize", c.view);
        ASSERT_TRUE(sizeKB.has_value());
        // The expected SizeKB is whatever the setup wrote; here it only has to be positive.
        EXPECT_GT(*sizeKB, 0u) << "the setup counts its files";

        Expected e;
        e.DisplayName = app.DisplayName();
        e.Version = kInnoVersion;
        e.Publisher = kInnoPublisher;
        e.Website = kInnoUrl;
        e.Command = uninstaller;
        e.InstallLocation = folder + L"\\";
        e.SizeKB = *sizeKB;
        e.InstallDate = dayBefore;  // the setup stamps the install day as YYYYMMDD
        e.IconFile_File = folder + L"\\dummyapp.exe";
        e.IconFile_Index = 0;
        e.root = c.root;
        e.Key = c.listedUnder + L"\\" + app.SubKey();
        // Per user once more with the user's hive mapped below HKEY_USERS by the SID.
        for (const bool mapped : {false, true}) {
            // Only the per-user case has a hive to map; the machine cases run only the unmapped
            // pass.
            if (mapped && c.root != HKEY_CURRENT_USER) continue;
            SCOPED_TRACE(mapped ? "per-user hive mapped by SID" : "no SID mapping");
            pv::SetConsoleUserSidForRegistry(mapped ? sid : L"");
            Expected want = e;
            if (mapped) {
                want.root = HKEY_USERS;
                want.Key = sid + L"\\" + e.Key;
            }
            // A fresh Inventory for each pass, built after the mapping has been set.
            Inventory inv;
            inv.Read();
            auto found = inv.WithKey(want.root, want.Key);
            ASSERT_EQ(found.size(), 1u);
            if (dayAfter != dayBefore && found[0]->InstallDate == dayAfter) want.InstallDate = dayAfter;  // over midnight
            ExpectRecord(*found[0], want);
            EXPECT_FALSE(inv.InUpdatesTree(found[0]));
            // Exactly one row by name as well, so the entry is not listed again from another
            // source.
            EXPECT_EQ(inv.Named(app.DisplayName()).size(), 1u);
        }
        // The mapping is reset before the uninstall, so the reads below use HKEY_CURRENT_USER
        // again.
        pv::SetConsoleUserSidForRegistry(L"");

        // Removed by the command the inventory lists, silently: the started uninstaller hands
        // over to a copy of itself, so the entry goes a little after it ends.
        EXPECT_EQ(pvtest::Run(e.Command + L" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART"), 0);
        // Both the entry and the folder must be gone within the wait.
        EXPECT_TRUE(WaitUntil([&] { return !KeyThere(c.root, entry, c.view) && !FolderThere(folder); }, 30000))
            << "the uninstaller left its entry or its folder";
        Inventory after;
        after.Read();
        // Looked up with the unmapped root and key.
        EXPECT_TRUE(after.WithKey(e.root, e.Key).empty());
        EXPECT_TRUE(after.Named(app.DisplayName()).empty());
    }
}

// ---- hand-made entries in every source ---------------------------------------------------

TEST_F(InstallersInventory, EntriesFromEveryRegistrySource) {
    // One scratch tree gives each hand-made entry the files and folder times that its fallbacks
    // read.
    pvtest::ScratchDir base(L"Inventory Sources");
    const std::wstring u = pvtest::UniqueName(L"src");
    const std::wstring app64 = base / L"app64", app32 = base / L"app32", user64 = base / L"user64",
                       user32 = base / L"user32", src = base / L"source", dated = base / L"dated";
    // The file's content does not matter here; it only has to exist.
    ASSERT_TRUE(base.WriteFile(L"app64\\unins000.exe", "MZ"));
    ASSERT_TRUE(base.MakeDir(L"app32"));
    ASSERT_TRUE(base.MakeDir(L"user64"));  // its uninstaller is missing
    ASSERT_TRUE(base.MakeDir(L"dated"));
    ASSERT_TRUE(base.WriteFile(L"user32\\setup.exe", "MZ"));
    ASSERT_TRUE(base.WriteFile(L"source\\setup.msi", "msi"));
    ASSERT_TRUE(base.MakeDir(L"source\\folder.msi"));  // a folder is never the package
    // Folder times for the date fallbacks; an odd second shows the 2-second resolution.
    const FILETIME app32Time = UtcTime(2003, 4, 5, 6, 7, 9), srcTime = UtcTime(2005, 11, 12, 13, 14, 16),
                   datedTime = UtcTime(2002, 7, 8, 9, 10, 12);
    ASSERT_TRUE(SetFolderTime(app32, app32Time));
    ASSERT_TRUE(SetFolderTime(src, srcTime));
    ASSERT_TRUE(SetFolderTime(dated, datedTime));
    // A cached size for app64's folder, named with a trailing backslash; the first case expects
    // 777 from it.
    CachedSize cached(app64 + L"\\", 777);

    // An MSI product code, used only in the 32-bit case's command.
    const std::wstring msiCode = L"{C0FFEE00-1111-2222-3333-444455556666}";
    struct Case {
        const wchar_t* label;
        Source source;
        std::vector<RegValue> values;
        Expected want;  // DisplayName, root and Key are filled in below
        std::function<double(const UninstallEntry&)> date;  // set when the date is only known after Read
    };
    std::vector<Case> cases;
    {
        // The quotes around InstallLocation are expected to go and a backslash to be added. The
        // size comes from the cache because no EstimatedSize is set.
        Case c{L"machine, 64-bit view: quoted folder, cached size, YYYYMMDD", Source::Machine64, {}, {}, {}};
        c.values = {Sz(L"DisplayVersion", L"10.2"), Sz(L"Publisher", L"Source Vendor"),
                    Sz(L"UninstallString", L"\"" + app64 + L"\\unins000.exe\" /SILENT"),
                    Sz(L"InstallLocation", L"\"" + app64 + L"\""), Sz(L"InstallDate", L"20190315"),
                    Sz(L"URLInfoAbout", L"https://src.example.invalid/64")};
        c.want.Version = L"10.2";
        c.want.Publisher = L"Source Vendor";
        c.want.Website = L"https://src.example.invalid/64";
        c.want.Command = L"\"" + app64 + L"\\unins000.exe\" /SILENT";
        c.want.InstallLocation = app64 + L"\\";
        c.want.SizeKB = 777;
        c.want.InstallDate = OleDate(2019, 3, 15);
        c.want.IconFile_File = app64 + L"\\unins000.exe";
        c.want.IconFile_Index = 0;
        cases.push_back(std::move(c));
    }
    {
        // With no InstallLocation, the folder comes from the icon's path, the date from that
        // folder's time, and index -3 from the text after the comma.
        Case c{L"machine, 32-bit view: folder and date from the icon's folder", Source::Machine32, {}, {}, {}};
        c.values = {Sz(L"DisplayVersion", L"2.0"), Sz(L"Publisher", L"Source Vendor 32"),
                    ExpandSz(L"UninstallString", L"MsiExec.exe /X" + msiCode),
                    Sz(L"DisplayIcon", app32 + L"\\app.exe,-3"), Dword(L"EstimatedSize", 2048)};
        c.want.Version = L"2.0";
        c.want.Publisher = L"Source Vendor 32";
        c.want.Command = L"MsiExec.exe /X" + msiCode;
        c.want.InstallLocation = app32 + L"\\";
        c.want.SizeKB = 2048;
        c.want.InstallDate = LocalDosDate(app32Time);
        c.want.IconFile_File = app32 + L"\\app.exe";
        c.want.IconFile_Index = -3;
        cases.push_back(std::move(c));
    }
    {
        // The uninstaller file is never created, so the record is expected defekt. The date is
        // read month first, since 15 cannot be a month.
        Case c{L"per user, 64-bit view: missing uninstaller, MM/DD/YY", Source::User64, {}, {}, {}};
        c.values = {Sz(L"DisplayVersion", L"1.0"), Sz(L"Publisher", L"User Vendor"),
                    Sz(L"UninstallString", L"\"" + user64 + L"\\uninstall.exe\""), Sz(L"InstallLocation", user64),
                    Sz(L"InstallDate", L"03/15/19"), Sz(L"DisplayIcon", L"\"" + user64 + L"\\user.exe\""),
                    Dword(L"EstimatedSize", 64)};
        c.want.Version = L"1.0";
        c.want.Publisher = L"User Vendor";
        c.want.Command = L"\"" + user64 + L"\\uninstall.exe\"";
        c.want.InstallLocation = user64 + L"\\";
        c.want.SizeKB = 64;
        c.want.InstallDate = OleDate(2019, 3, 15);
        c.want.IconFile_File = user64 + L"\\user.exe";
        c.want.IconFile_Index = 0;
        c.want.defekt = true;
        cases.push_back(std::move(c));
    }
    {
        // The folder comes from the quoted program in the command. The date 15/03/19 is read day
        // first, since 15 cannot be a month.
        Case c{L"per user, Wow6432Node: folder from the command, DD/MM/YY", Source::User32, {}, {}, {}};
        c.values = {Sz(L"DisplayVersion", L"7"), Sz(L"UninstallString", L"\"" + user32 + L"\\setup.exe\" -uninstall"),
                    Sz(L"InstallDate", L"15/03/19")};
        c.want.Version = L"7";
        c.want.Command = L"\"" + user32 + L"\\setup.exe\" -uninstall";
        c.want.InstallLocation = user32 + L"\\";
        c.want.InstallDate = OleDate(2019, 3, 15);
        c.want.IconFile_File = user32 + L"\\setup.exe";
        c.want.IconFile_Index = 0;
        cases.push_back(std::move(c));
    }
    {
        // Month 13 makes 20191301 invalid, so the date falls back to the install folder `dated`,
        // not to app32, the icon's folder.
        Case c{L"invalid YYYYMMDD: the install folder dates the entry, not the icon's", Source::Machine64, {}, {}, {}};
        c.values = {Sz(L"InstallLocation", dated), Sz(L"DisplayIcon", app32 + L"\\app.exe,2"),
                    Sz(L"InstallDate", L"20191301")};
        c.want.InstallLocation = dated + L"\\";
        c.want.InstallDate = LocalDosDate(datedTime);
        c.want.IconFile_File = app32 + L"\\app.exe";
        c.want.IconFile_Index = 2;
        cases.push_back(std::move(c));
    }
    {
        Case c{L"Windows folder as install folder: cleared, yet it dates the entry", Source::Machine64, {}, {}, {}};
        const std::wstring rundll = pv::SystemFolder + L"\\rundll32.exe";
        c.values = {Sz(L"UninstallString", rundll + L" shell32.dll,Control_RunDLL appwiz.cpl"),
                    Sz(L"InstallLocation", pv::WindowsFolder + L"\\"), Sz(L"InstallDate", L"2019-3-1")};
        c.want.Command = rundll + L" shell32.dll,Control_RunDLL appwiz.cpl";
        c.want.InstallLocation = L"";
        c.want.IconFile_File = rundll;
        c.want.IconFile_Index = 0;
        // The Windows folder's own creation time, read only when the comparison runs.
        c.date = [](const UninstallEntry&) { return FolderCreationDate(pv::WindowsFolder + L"\\"); };
        cases.push_back(std::move(c));
    }
    {
        // With no uninstall string, LocalPackage becomes the command; the record is not expected
        // defekt, although that file is never created.
        Case c{L"icon in the System folder, cached package as command: dated by the key", Source::Machine64, {}, {}, {}};
        c.values = {Sz(L"DisplayIcon", pv::SystemFolder + L"\\shell32.dll,-16"),
                    Sz(L"LocalPackage", base / L"cache\\cached.msi")};
        c.want.Command = base / L"cache\\cached.msi";
        c.want.InstallLocation = L"";  // the icon's folder is the System folder
        c.want.IconFile_File = pv::SystemFolder + L"\\shell32.dll";
        c.want.IconFile_Index = -16;
        // The key's write time exists only once the entry has been written, hence a function.
        c.date = [](const UninstallEntry& entry) { return entry.WriteDate(); };
        cases.push_back(std::move(c));
    }
    {
        // A drive root is not kept as install folder, and with no command there is no icon file.
        Case c{L"drive root as install folder, nothing to uninstall with", Source::Machine64, {}, {}, {}};
        c.values = {Sz(L"InstallLocation", L"C:\\"), Sz(L"InstallDate", L"20000101")};
        c.want.InstallLocation = L"";
        c.want.InstallDate = OleDate(2000, 1, 1);
        c.want.IconFile_File = L"";
        c.want.IconFile_Index = 0;
        cases.push_back(std::move(c));
    }
    {
        // The command is the .msi file found in InstallSource, and the folder named folder.msi is
        // passed over. The source folder's time dates the entry.
        Case c{L"no command: the package in the install source", Source::Machine64, {}, {}, {}};
        c.values = {Sz(L"InstallSource", src), Sz(L"DisplayVersion", L"0.9")};
        c.want.Version = L"0.9";
        c.want.Command = src + L"\\setup.msi";
        c.want.InstallLocation = L"";
        c.want.InstallDate = LocalDosDate(srcTime);
        c.want.IconFile_File = src + L"\\setup.msi";
        c.want.IconFile_Index = 0;
        cases.push_back(std::move(c));
    }

    std::vector<std::unique_ptr<UninstallEntry>> entries;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        // Subkeys and display names carry the unique base plus the case index, so each record can
        // be found by name.
        const std::wstring subkey = u + L"_" + std::to_wstring(i);
        c.want.DisplayName = L"Purvane Source Test " + subkey;
        // DisplayName is inserted as the first value.
        c.values.insert(c.values.begin(), Sz(L"DisplayName", c.want.DisplayName));
        entries.push_back(std::make_unique<UninstallEntry>(c.source, subkey, c.values));
    }

    // Once as is, once with the per-user entries mapped to the user's hive below HKEY_USERS.
    const std::wstring sid = pv::ProcessUserSid();
    ASSERT_FALSE(sid.empty());
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "per-user hive mapped by SID" : "no SID mapping");
        pv::SetConsoleUserSidForRegistry(mapped ? sid : L"");
        Inventory inv;
        inv.Read();
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].label);
            const UninstallEntry& entry = *entries[i];
            Expected want = cases[i].want;
            // Per-user entries move to HKEY_USERS with the SID prefix only in the mapped pass.
            want.root = entry.IsUser() ? (mapped ? HKEY_USERS : HKEY_CURRENT_USER) : HKEY_LOCAL_MACHINE;
            want.Key = entry.IsUser() && mapped ? sid + L"\\" + entry.Key() : entry.Key();
            // Dates known only at this point replace the placeholder.
            if (cases[i].date) want.InstallDate = cases[i].date(entry);
            auto found = inv.Named(want.DisplayName);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_FALSE(inv.InUpdatesTree(found[0]));
            ExpectRecord(*found[0], want);
        }
    }
}

// ---- duplicates across the views -------------------------------------------------------

TEST_F(InstallersInventory, SameNameAndVersionInBothViewsGivesOneRow) {
    // Pairs of entries with equal or nearly equal name and version in two sources; the one read
    // first must always be listed.
    const std::wstring u = pvtest::UniqueName(L"dup");
    struct Side {
        Source source;
        const wchar_t* name;  // appended to the unique base name
        const wchar_t* version;
    };
    struct Case {
        const wchar_t* label;
        Side first, second;  // in reading order
        bool secondListed;
        size_t rowsNamedLikeFirst;
    };
    // Equal name and version give one row. A different version, even one differing only in letter
    // case, gives two. Names differing in case are both listed, yet only one row has the first
    // name exactly, because Named is case-sensitive.
    const Case cases[] = {
        {L"64-bit and 32-bit view", {Source::Machine64, L"", L"1.0"}, {Source::Machine32, L"", L"1.0"}, false, 1},
        {L"32-bit machine view and per-user", {Source::Machine32, L"", L"3.1"}, {Source::User64, L"", L"3.1"}, false, 1},
        {L"per-user in both views", {Source::User64, L"", L"8"}, {Source::User32, L"", L"8"}, false, 1},
        {L"other version", {Source::Machine64, L"", L"1.0"}, {Source::Machine32, L"", L"1.0.1"}, true, 2},
        {L"version differs in case", {Source::Machine64, L"", L"1.0a"}, {Source::Machine32, L"", L"1.0A"}, true, 2},
        {L"name differs in case", {Source::Machine64, L" app", L"2"}, {Source::Machine32, L" APP", L"2"}, true, 1},
    };
    std::vector<std::unique_ptr<UninstallEntry>> entries;
    for (size_t i = 0; i < std::size(cases); ++i) {
        int side = 0;
        for (const Side* s : {&cases[i].first, &cases[i].second}) {
            // Subkeys end in the case index and the side, 0 or 1, so entries[2 * i] is the first
            // side and entries[2 * i + 1] the second.
            const std::wstring subkey = u + L"_" + std::to_wstring(i) + L"_" + std::to_wstring(side++);
            entries.push_back(std::make_unique<UninstallEntry>(
                s->source, subkey,
                std::vector<RegValue>{Sz(L"DisplayName", L"Purvane Twin " + u + L"_" + std::to_wstring(i) + s->name),
                                      Sz(L"DisplayVersion", s->version)}));
        }
    }

    // One read after all pairs exist.
    Inventory inv;
    inv.Read();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        const UninstallEntry& first = *entries[2 * i];
        const UninstallEntry& second = *entries[2 * i + 1];
        auto firstRows = inv.WithKey(first.Root(), first.Key());
        auto secondRows = inv.WithKey(second.Root(), second.Key());
        ASSERT_EQ(firstRows.size(), 1u) << "the entry read first is always listed";
        EXPECT_EQ(firstRows[0]->Version, cases[i].first.version);
        // A second side that matches the first is dropped entirely, not moved to the updates tree.
        EXPECT_EQ(secondRows.size(), cases[i].secondListed ? 1u : 0u);
        const std::wstring name = L"Purvane Twin " + u + L"_" + std::to_wstring(i) + cases[i].first.name;
        EXPECT_EQ(inv.Named(name).size(), cases[i].rowsNamedLikeFirst);
    }
}

// ---- updates ---------------------------------------------------------------------------

TEST_F(InstallersInventory, UpdatesGoToTheUpdatesTreeAndAreCounted) {
    // Entries recognized as updates go to the updates tree and are counted; an update that repeats
    // a listed program is dropped.
    const std::wstring u = pvtest::UniqueName(L"upd");
    const std::wstring base = L"Purvane Base " + u;
    struct Case {
        const wchar_t* label;
        Source source;
        std::wstring name, version, parent;
        int listed;  // 0 = dropped, 1 = normal tree, 2 = updates tree
    };
    // A parenthesized KB number marks an update only when it is not at the start, and "(kb" in
    // lower case does not count. The same KB update from the other view is listed again, not
    // merged. A program read after an update of the same name is still listed.
    const std::vector<Case> cases = {
        {L"KB number in the name", Source::Machine64, L"Security Update for Windows (KB123456)", u, L"", 2},
        {L"parent key", Source::Machine64, L"Hotfix " + u, L"1", L"Parent_" + u, 2},
        {L"name begins with (KB", Source::Machine64, L"(KB654321) Purvane " + u, L"1", L"", 1},
        {L"lower-case (kb", Source::Machine64, L"Purvane " + u + L" (kb111111)", L"1", L"", 1},
        {L"program", Source::Machine64, base, L"5.0", L"", 1},
        {L"update repeating the program", Source::Machine32, base, L"5.0", L"Parent_" + u, 0},
        {L"update", Source::Machine64, L"Purvane Patch " + u + L" (KB222222)", L"1", L"", 2},
        {L"the same update again", Source::Machine32, L"Purvane Patch " + u + L" (KB222222)", L"1", L"", 2},
        {L"update", Source::Machine64, L"Purvane Shared " + u, L"2", L"Parent_" + u, 2},
        {L"program after an update of the same name", Source::Machine32, L"Purvane Shared " + u, L"2", L"", 1},
    };

    // Read before the entries exist, so that the update counts can be compared as differences.
    Inventory before;
    before.Read();
    Inventory beforeWithoutTree(false);
    beforeWithoutTree.Read();

    std::vector<std::unique_ptr<UninstallEntry>> entries;
    int expectedUpdates = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<RegValue> values{Sz(L"DisplayName", cases[i].name), Sz(L"DisplayVersion", cases[i].version)};
        if (!cases[i].parent.empty()) values.push_back(Sz(L"ParentKeyName", cases[i].parent));
        entries.push_back(std::make_unique<UninstallEntry>(cases[i].source, u + L"_" + std::to_wstring(i), values));
        expectedUpdates += cases[i].listed == 2 ? 1 : 0;
    }

    Inventory inv;
    inv.Read();
    // Only the new updates are counted, by difference.
    EXPECT_EQ(inv.manager.Updates - before.manager.Updates, expectedUpdates);
    // The manager's count must equal the size of the updates tree.
    EXPECT_EQ(inv.manager.Updates, static_cast<int>(inv.updates.Count()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::wstring(cases[i].label) + L": " + cases[i].name);
        auto found = inv.WithKey(entries[i]->Root(), entries[i]->Key());
        if (cases[i].listed == 0) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->IsUpdate, cases[i].listed == 2);
        EXPECT_EQ(inv.InUpdatesTree(found[0]), cases[i].listed == 2);
        EXPECT_EQ(found[0]->DisplayName, cases[i].name);
        EXPECT_EQ(found[0]->Version, cases[i].version);
    }

    // Without an updates tree, updates are still counted but listed nowhere.
    Inventory withoutTree(false);
    withoutTree.Read();
    EXPECT_EQ(withoutTree.manager.Updates - beforeWithoutTree.manager.Updates, expectedUpdates);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::wstring(L"no updates tree, ") + cases[i].label);
        // Without an updates tree, only entries meant for the normal tree are listed; updates and
        // dropped entries are found nowhere.
        EXPECT_EQ(withoutTree.WithKey(entries[i]->Root(), entries[i]->Key()).size(), cases[i].listed == 1 ? 1u : 0u);
    }
}

// ---- system components -----------------------------------------------------------------

TEST_F(InstallersInventory, SystemComponentsFollowThePublisherFlags) {
    // Every entry is machine-wide in the 64-bit view; only SystemComponent and Publisher vary.
    const std::wstring u = pvtest::UniqueName(L"sys");
    enum Kind { Plain, Microsoft, Other };
    struct Entry {
        const wchar_t* label;
        std::vector<RegValue> extra;
        Kind kind;
    };
    // SystemComponent 1 hides an entry unless the flag for its kind is set: kind Microsoft follows
    // FLAG_FIND_SYSTEMCOMPONENTS_MS, in any letter case of the publisher, and kind Other follows
    // FLAG_FIND_SYSTEMCOMPONENTS_OTHER, also with no publisher. The values 0 and 2 leave an entry
    // a plain program.
    const std::vector<Entry> kinds = {
        {L"Microsoft component", {Dword(L"SystemComponent", 1), Sz(L"Publisher", L"Microsoft Corporation")}, Microsoft},
        {L"lower-case microsoft", {Dword(L"SystemComponent", 1), Sz(L"Publisher", L"microsoft")}, Microsoft},
        {L"other publisher", {Dword(L"SystemComponent", 1), Sz(L"Publisher", L"Other Vendor")}, Other},
        {L"no publisher", {Dword(L"SystemComponent", 1)}, Other},
        {L"SystemComponent 0", {Dword(L"SystemComponent", 0), Sz(L"Publisher", L"Microsoft Corporation")}, Plain},
        {L"SystemComponent 2", {Dword(L"SystemComponent", 2), Sz(L"Publisher", L"Other Vendor")}, Plain},
    };
    std::vector<std::unique_ptr<UninstallEntry>> entries;
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::vector<RegValue> values{Sz(L"DisplayName", L"Purvane Component " + u + L"_" + std::to_wstring(i)),
                                     Sz(L"DisplayVersion", L"1")};
        values.insert(values.end(), kinds[i].extra.begin(), kinds[i].extra.end());
        entries.push_back(std::make_unique<UninstallEntry>(Source::Machine64, u + L"_" + std::to_wstring(i), values));
    }

    struct Flags {
        bool other, ms;
    };
    // All four flag combinations, each with a fresh Inventory whose flags are set before Read.
    for (const Flags f : {Flags{false, false}, Flags{true, false}, Flags{false, true}, Flags{true, true}}) {
        SCOPED_TRACE("FIND_SYSTEMCOMPONENTS_OTHER=" + std::to_string(f.other) +
                     " FIND_SYSTEMCOMPONENTS_MS=" + std::to_string(f.ms));
        Inventory inv;
        inv.manager.FLAG_FIND_SYSTEMCOMPONENTS_OTHER = f.other;
        inv.manager.FLAG_FIND_SYSTEMCOMPONENTS_MS = f.ms;
        inv.Read();
        for (size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(kinds[i].label);
            // Plain entries are always listed; the others only when their flag is set.
            const bool listed = kinds[i].kind == Plain || (kinds[i].kind == Microsoft ? f.ms : f.other);
            auto found = inv.WithKey(HKEY_LOCAL_MACHINE, entries[i]->Key());
            ASSERT_EQ(found.size(), listed ? 1u : 0u);
            if (listed) {
                // Listed entries are marked as system components unless they are Plain, and none
                // of them is an update.
                EXPECT_EQ(found[0]->IsSystemComponent, kinds[i].kind != Plain);
                EXPECT_FALSE(found[0]->IsUpdate);
                EXPECT_FALSE(inv.InUpdatesTree(found[0]));
            }
        }
    }
}

}  // namespace
