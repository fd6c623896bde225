// The Drive Cleaner engine on real files in the test prefix.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cleaners/drive_cleaner.h"
#include "foundation/cancellation.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/job_runner.h"
#include "foundation/settings_store.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

using namespace pv;
using pvtest::ScratchDir;

namespace {

DWORD Attrs(const std::wstring& p) { return ::GetFileAttributesW(p.c_str()); }

FILETIME WriteTime(const std::wstring& p) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    ::GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &d);
    return d.ftLastWriteTime;
}
uint64_t Ticks(const FILETIME& f) { return (uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime; }

bool SetAge(const std::wstring& p, int64_t minutes) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const uint64_t t = Ticks(now) - static_cast<uint64_t>(minutes) * 600000000ull;
    FILETIME f{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    UniqueFile h(::CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    return h && ::SetFileTime(h.get(), nullptr, nullptr, &f);
}

std::string ReadAll(const std::wstring& path) {
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return "<unreadable>";
    std::string data(4096, '\0');
    DWORD n = 0;
    ::ReadFile(f.get(), data.data(), 4096, &n, nullptr);
    data.resize(n);
    return data;
}

std::map<std::wstring, int32_t> Found(const TDriveCleaner& dc) {
    std::map<std::wstring, int32_t> m;
    for (const auto& r : dc.Results()) m[Upper(r.FullPath)] = r.TypeID;
    return m;
}

// An engine whose category folders all lie in one scratch folder:
// ROOT\Users\bob\AppData\Local, ...\Roaming, ROOT\Windows, ROOT\Windows\Temp, ROOT\Users\bob\Temp.
struct Sandbox {
    ScratchDir dir{L"dc"};
    TDriveCleaner dc;
    std::wstring local, roaming, windows, wtemp, utemp;
    Sandbox() {
        local = dir / L"Users\\bob\\AppData\\Local";
        roaming = dir / L"Users\\bob\\AppData\\Roaming";
        windows = dir / L"Windows";
        wtemp = windows + L"\\Temp";
        utemp = dir / L"Users\\bob\\Temp";
        dc.LocalAppDataFolder = local;
        dc.Folders = {ToU16(local), ToU16(roaming), ToU16(windows), ToU16(windows + L"\\System32"), ToU16(wtemp),
                      ToU16(utemp)};
        dc.ProgramDataFolder = dir / L"ProgramData";
        dc.DriverRoots = {dir / L"NVIDIA\\DisplayDriver\\"};
        dc.FLAG_SKIP_RECYCLEBIN = true;
    }
    std::wstring Put(const std::wstring& full, const std::string& bytes = "x") {
        const std::wstring rel = full.substr(dir.path().size() + 1);
        EXPECT_TRUE(dir.WriteFile(rel, bytes)) << ToUtf8(full);
        return full;
    }
};

class DriveCleaner : public ::testing::Test {
protected:
    void SetUp() override { AbortRequested = false; }
    void TearDown() override { AbortRequested = false; }
};

// Every shipped category finds its files in its folders, and nothing beside them; deleting
// removes exactly those, empties the subfolders the category asks for and the installer cache.
TEST_F(DriveCleaner, PlantedFilesPerCategoryAreFoundAndDeleted) {
    Sandbox s;
    const std::wstring root = s.dir.path();
    struct Plant {
        std::wstring path;
        int32_t type;  // 0: must stay unfound
    } plants[] = {
        {s.wtemp + L"\\a.tmp", 1},
        {s.wtemp + L"\\sub\\deep\\b.log", 1},
        {s.utemp + L"\\c.dat", 1},
        {s.windows + L"\\Logs\\CBS\\CBS.log", 5},
        {s.windows + L"\\Logs\\CBS\\keep.txt", 0},
        {s.windows + L"\\Panther\\setupact.log", 5},
        {s.windows + L"\\setupapi.log", 5},
        {s.windows + L"\\win.ini", 0},
        {s.local + L"\\Microsoft\\Windows\\Explorer\\thumbcache_256.db", 7},
        {s.local + L"\\Microsoft\\Windows\\Explorer\\desktop.ini", 0},
        {s.windows + L"\\SoftwareDistribution\\Download\\abc\\update.cab", 8},
        {s.local + L"\\Microsoft\\Windows\\WER\\ReportQueue\\r1\\Report.wer", 9},
        {s.local + L"\\CrashDumps\\app.exe.123.dmp", 9},
        {s.windows + L"\\Minidump\\121426-01.dmp", 10},
        {s.windows + L"\\MEMORY.DMP", 10},
        {s.local + L"\\Temp\\x\\setup.tmp", 11},
        {s.local + L"\\Temp\\x\\keep.dat", 0},
        {s.windows + L"\\Downloaded Installations\\{1}\\pkg.msi", 12},
        {s.local + L"\\D3DSCache\\0a\\cache.idx", 20},
        {root + L"\\ProgramData\\{12AB-34}\\setup.exe", 21},
        {root + L"\\ProgramData\\{12AB-34}\\sub\\data.cab", 21},
        {root + L"\\ProgramData\\NotAGuid\\keep.exe", 0},
        {root + L"\\NVIDIA\\DisplayDriver\\512\\driver.inf", 21},
    };
    for (const auto& p : plants) s.Put(p.path);

    std::vector<TTreeData_DC_Type> types = DC_DefaultTypes();
    for (auto& t : types) {
        EXPECT_EQ(t.Checked, t.ID != 21) << "only the installer caches wait to be chosen";
        t.Checked = true;
    }
    std::vector<int32_t> started;
    s.dc.OnSearchTypeChange = [&](const TTreeData_DC_Type& t) { started.push_back(t.ID); };
    s.dc.Search(types);

    std::map<std::wstring, int32_t> want;
    for (const auto& p : plants)
        if (p.type) want[Upper(p.path)] = p.type;
    EXPECT_EQ(Found(s.dc), want);
    EXPECT_EQ(started, (std::vector<int32_t>{1, 5, 7, 8, 9, 10, 11, 12, 20, 21}));
    EXPECT_EQ(s.dc.Stat_Scanned_Files, static_cast<int64_t>(want.size()));
    for (const auto& r : s.dc.Results()) EXPECT_TRUE(r.Checked);
    // The searched folders are left to the drive scan no more.
    EXPECT_TRUE(std::count_if(s.dc.ManualScan_IgnoreThisFolders.begin(), s.dc.ManualScan_IgnoreThisFolders.end(),
                              [&](const std::wstring& f) { return EqualsI(f, s.wtemp); }) == 1);

    s.dc.DeleteFiles(types, false);
    EXPECT_EQ(s.dc.Stat_DeletedFiles, static_cast<int64_t>(want.size()));
    for (const auto& p : plants) EXPECT_EQ(pvtest::FileThere(p.path), p.type == 0) << ToUtf8(p.path);
    for (const auto& r : s.dc.Results()) EXPECT_TRUE(r.Deleted);
    // Emptied subfolders of the temporary folders go, the folders themselves stay.
    EXPECT_FALSE(pvtest::FolderThere(s.wtemp + L"\\sub"));
    EXPECT_TRUE(pvtest::FolderThere(s.wtemp));
    EXPECT_FALSE(pvtest::FolderThere(root + L"\\ProgramData\\{12AB-34}"));
    EXPECT_TRUE(pvtest::FolderThere(root + L"\\ProgramData\\NotAGuid"));
    s.dc.RemoveDeletedFilesFromTree();
    EXPECT_TRUE(s.dc.Results().empty());
}

// The folder settings of the log and thumbnail categories are no litter: "desktop.ini" is passed
// over there, and only there.
TEST_F(DriveCleaner, DesktopIniOnlyLeftInLogAndThumbnailCategories) {
    Sandbox s;
    const std::wstring ini = s.Put(s.dir / L"x\\desktop.ini"), other = s.Put(s.dir / L"x\\other.ini");
    for (int32_t id : {5, 7, 11}) {
        TTreeData_DC_Type t;
        t.ID = id;
        t.Dirs = {s.dir / L"x"};
        t.Filters = {L"*.ini"};
        t.Rekursiv = t.RemoveEmptySubDirs = t.DontAddTo_ManualScan_IgnoreThisFolders = {false};
        s.dc.ClearResults();
        s.dc.Search({t});
        std::map<std::wstring, int32_t> want{{Upper(other), id}};
        if (id == 11) want[Upper(ini)] = id;
        EXPECT_EQ(Found(s.dc), want) << id;
    }
}

// The options as stored: the defaults, then every choice the Options pages offer.
TEST_F(DriveCleaner, OptionsFromTheSettings) {
    Settings s(HKEY_CURRENT_USER, L"SOFTWARE\\PurvaneTest\\NeverStored");
    TDriveCleaner dc;
    dc.FLAG_IGNOREWRITEPROTECTED = false;
    dc.LoadOptions(s);
    EXPECT_TRUE(dc.FLAG_IGNOREWRITEPROTECTED);
    EXPECT_TRUE(dc.FLAG_SEARCHOTHERUSERFOLDERS_DC);
    EXPECT_FALSE(dc.FLAG_RECYCLEFILES);
    EXPECT_EQ(dc.FLAG_MIN_FILEAGE, 0);
    EXPECT_EQ(dc.OPTION_MODUS_CheckInUse, kCheckInUseSomeCategories);

    struct {
        const wchar_t* radio;
        int32_t mode;
    } radios[] = {{L"RadioButton_DC_CheckInUse_Always_HX12", kCheckInUseAlways},
                  {L"RadioButton_DC_CheckInUse_TempOnly_HX12", kCheckInUseSomeCategories},
                  {L"RadioButton_DC_CheckInUse_Never", kCheckInUseNever}};
    for (const auto& r : radios) {
        s.SetRadio(r.radio);
        dc.LoadOptions(s);
        EXPECT_EQ(dc.OPTION_MODUS_CheckInUse, r.mode) << ToUtf8(r.radio);
    }
    s.SetChecked(L"CheckBox_Optionen_DC_IgnoreWriteProtected", false);
    s.SetChecked(L"CheckBox_Optionen_DC_MultiUser", false);
    s.SetChecked(L"CheckBox_Optionen_DC_RecycleFiles", true);
    s.SetChecked(L"CheckBox_Optionen_DC_MinAge", true);
    s.SetValue(L"AdvSpinEdit_DC_MinAge", 3);  // days
    dc.LoadOptions(s);
    EXPECT_FALSE(dc.FLAG_IGNOREWRITEPROTECTED);
    EXPECT_FALSE(dc.FLAG_SEARCHOTHERUSERFOLDERS_DC);
    EXPECT_TRUE(dc.FLAG_RECYCLEFILES);
    EXPECT_EQ(dc.FLAG_MIN_FILEAGE, 3 * 24 * 60);
    s.SetChecked(L"CheckBox_Optionen_DC_MinAge", false);
    dc.LoadOptions(s);
    EXPECT_EQ(dc.FLAG_MIN_FILEAGE, 0);
}

// The category choice and the drive scan's file groups as the settings keep them. A malformed or
// unknown entry changes nothing; a category the choice does not name keeps its default.
TEST_F(DriveCleaner, CategoryChoiceAndFileGroupsFromTheSettings) {
    Settings s(HKEY_CURRENT_USER, L"SOFTWARE\\PurvaneTest\\NeverStored");
    auto checked = [](const std::vector<TTreeData_DC_Type>& types, int32_t id) {
        for (const auto& t : types)
            if (t.ID == id) return t.Checked;
        ADD_FAILURE() << "no category " << id;
        return false;
    };
    const auto defaults = DC_ChosenTypes(s);
    ASSERT_EQ(defaults.size(), DC_DefaultTypes().size());
    EXPECT_TRUE(checked(defaults, 5));
    EXPECT_FALSE(checked(defaults, 21));  // the installer caches only when chosen

    struct Case {
        std::vector<std::wstring> choice;
        bool five, twentyOne;
    };
    const Case cases[] = {
        {{L"5=0", L"21=1"}, false, true},
        {{L"5=0"}, false, false},
        {{L"x=0", L"5=2", L"5", L"=1", L"21=", L"21=11", L"999=0"}, true, false},
    };
    for (const Case& c : cases) {
        s.SetList(L"VirtualDrawTree_DC_Types", c.choice);
        const auto types = DC_ChosenTypes(s);
        SCOPED_TRACE(ToUtf8(c.choice.front()));
        EXPECT_EQ(checked(types, 5), c.five);
        EXPECT_EQ(checked(types, 21), c.twentyOne);
        EXPECT_TRUE(checked(types, 1));
    }
    // What DC_TypeChoice writes reads back as the same choice.
    auto types = DC_DefaultTypes();
    types[0].Checked = false;
    types.back().Checked = true;
    s.SetList(L"VirtualDrawTree_DC_Types", DC_TypeChoice(types));
    const auto back = DC_ChosenTypes(s);
    for (size_t i = 0; i < types.size(); ++i) EXPECT_EQ(back[i].Checked, types[i].Checked) << types[i].ID;

    TDCDriveScanGroups g = DC_DriveScanGroups(s);
    EXPECT_TRUE(g.Temp && g.Backup && g.Backup2 && g.ThumbsDb && g.Useless);
    s.SetChecked(L"CheckBox_DC_Format_ThumbsDB", false);
    s.SetChecked(L"Checkbox_DC_Format_TMP", false);
    g = DC_DriveScanGroups(s);
    EXPECT_FALSE(g.ThumbsDb);
    EXPECT_FALSE(g.Temp);
    EXPECT_TRUE(g.Backup && g.Backup2 && g.Useless);
}

// Other users' copies of a per-user folder are searched only when asked.
TEST_F(DriveCleaner, OtherUsersFoldersOnlyWhenAsked) {
    for (bool multi : {false, true}) {
        Sandbox s;
        const std::wstring mine = s.Put(s.local + L"\\CrashDumps\\mine.dmp");
        const std::wstring theirs = s.Put(s.dir / L"Users\\ann\\AppData\\Local\\CrashDumps\\theirs.dmp");
        s.dc.FLAG_SEARCHOTHERUSERFOLDERS_DC = multi;
        s.dc.Search(DC_DefaultTypes());
        std::map<std::wstring, int32_t> want{{Upper(mine), 9}};
        if (multi) want[Upper(theirs)] = 9;
        EXPECT_EQ(Found(s.dc), want) << multi;
        EXPECT_EQ(s.dc.FCurrentUser, L"bob");
    }
}

// The drive scan: each fixed group and the user's patterns, every file once; patterns that
// match ordinary names are refused however they are stored; folders the category search
// covered are not walked again.
TEST_F(DriveCleaner, DriveScanGroupsUserPatternsAndRefusedPatterns) {
    Sandbox s;
    const std::wstring d = s.dir / L"drive";
    struct {
        const wchar_t* rel;
        int32_t type;
    } files[] = {
        {L"a.tmp", 998}, {L"x\\b.bak", 998}, {L"x\\y\\c.~mp", 998}, {L"Thumbs.db", 998}, {L"d.doc~", 0},
        {L"e.do~", 998}, {L"MSCREATE.DIR", 998}, {L"f.$$$", 998}, {L"g.log", 999}, {L"x\\h.LOG", 999},
        {L"report.txt", 0}, {L"photo.jpg", 0}, {L"setup.exe", 0}, {L"noext", 0}, {L"tmp", 0},
        {L"temp\\searched.tmp", 0},  // below a folder the category search had
    };
    for (const auto& f : files) s.Put(d + L"\\" + f.rel);
    s.dc.ManualScan_IgnoreThisFolders = {};
    TTreeData_DC_Type t;
    t.ID = 11;
    t.Dirs = {d + L"\\temp"};
    t.Filters = {L"*.log"};  // finds nothing there, but the folder counts as searched
    t.Rekursiv = t.RemoveEmptySubDirs = t.DontAddTo_ManualScan_IgnoreThisFolders = {false};
    s.dc.Search({t});
    ASSERT_TRUE(s.dc.Results().empty());

    s.dc.ScanWholeDrive(d, TDCDriveScanGroups{}, {L"*.log", L"*.?*", L"*.*", L"*", L"?*.*", L"  *.LOG ", L"..\\*.txt"});
    std::map<std::wstring, int32_t> want;
    for (const auto& f : files)
        if (f.type) want[Upper(d + L"\\" + f.rel)] = f.type;
    EXPECT_EQ(Found(s.dc), want);

    // The list of folders to leave out is the caller's: emptied, the scan walks them again.
    s.dc.ManualScan_IgnoreThisFolders.clear();
    s.dc.ClearResults();
    s.dc.ScanWholeDrive(d + L"\\temp", TDCDriveScanGroups{}, {});
    EXPECT_EQ(Found(s.dc), (std::map<std::wstring, int32_t>{{Upper(d + L"\\temp\\searched.tmp"), 998}}));

    // Each fixed group alone; a file two groups match is listed once.
    s.dc.ManualScan_IgnoreThisFolders = {d + L"\\temp\\"};
    for (int g = 0; g < 2; ++g) {
        s.dc.ClearResults();
        TDCDriveScanGroups groups{false, false, false, false, false};
        (g ? groups.Backup2 : groups.Temp) = true;
        s.dc.ScanWholeDrive(d, groups, {L"*.tmp"});
        std::set<std::wstring> names;
        for (const auto& r : s.dc.Results()) names.insert(r.FileName);
        EXPECT_EQ(names, g ? (std::set<std::wstring>{L"a.tmp", L"c.~mp", L"e.do~"}) : (std::set<std::wstring>{L"a.tmp", L"c.~mp"}));
        EXPECT_EQ(s.dc.Results().size(), names.size());
    }
}

// Neither search enters a folder link; deleting everything found leaves the link's target and a
// file link's target as they were.
TEST_F(DriveCleaner, FolderLinksAreNeverEnteredAndTheirTargetsSurvive) {
    const std::wstring holder = L"C:\\pvfixtures\\dclink", target = L"C:\\pvfixtures\\dclinktarget";
    ASSERT_TRUE(IsReparsePoint(holder + L"\\out")) << "test bed link missing";
    const wchar_t* precious[] = {L"victim.tmp", L"victim.bak", L"inner\\deep.tmp", L"filevictim.tmp"};

    TDriveCleaner dc;
    TTreeData_DC_Type t;
    t.ID = 1;
    t.Dirs = {holder};
    t.Filters = {L"*.*"};
    t.Rekursiv = t.RemoveEmptySubDirs = {true};
    t.DontAddTo_ManualScan_IgnoreThisFolders = {true};
    dc.FLAG_SKIP_RECYCLEBIN = true;
    dc.Search({t});
    dc.ScanWholeDrive(holder, TDCDriveScanGroups{}, {});
    for (const auto& r : dc.Results())
        EXPECT_FALSE(StartsWithI(r.FullPath, holder + L"\\out")) << ToUtf8(r.FullPath);
    EXPECT_TRUE(Found(dc).count(Upper(holder + L"\\own.tmp")));

    dc.DeleteFiles({t}, false);
    EXPECT_FALSE(pvtest::FileThere(holder + L"\\own.tmp"));
    for (const wchar_t* p : precious)
        EXPECT_EQ(ReadAll(target + L"\\" + p), "precious " + ToUtf8(ReplaceAll(p, L"\\", L"/")) + "\n") << ToUtf8(p);
    EXPECT_TRUE(IsReparsePoint(holder + L"\\out")) << "the link itself is no file to delete";

    // Into the recycle bin: whatever is still listed goes there as itself; what links lead to stays.
    const std::wstring plain = holder + L"\\own2.tmp";
    {
        UniqueFile f(::CreateFileW(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(f);
    }
    dc.ClearResults();
    dc.FLAG_RECYCLEFILES = true;
    dc.Search({t});
    EXPECT_TRUE(Found(dc).count(Upper(plain)));
    const int64_t deletedBefore = dc.Stat_DeletedFiles;
    dc.DeleteFiles({t}, false);
    EXPECT_FALSE(pvtest::FileThere(plain)) << "a plain file goes into the recycle bin";
    EXPECT_GE(dc.Stat_DeletedFiles, deletedBefore + 1);
    for (const wchar_t* p : precious)
        EXPECT_EQ(ReadAll(target + L"\\" + p), "precious " + ToUtf8(ReplaceAll(p, L"\\", L"/")) + "\n") << ToUtf8(p);
}

// Read-only files: left alone by default; listed when asked, with their flag untouched by the
// search; the flag goes only with the file, and a file not deleted keeps it.
TEST_F(DriveCleaner, ReadOnlyFilesKeepTheirFlagUnlessDeleted) {
    Sandbox s;
    const std::wstring ro1 = s.Put(s.wtemp + L"\\ro1.tmp"), ro2 = s.Put(s.wtemp + L"\\ro2.tmp");
    const std::wstring ro3 = s.Put(s.wtemp + L"\\ro3.tmp"), plain = s.Put(s.wtemp + L"\\plain.tmp");
    for (const auto& f : {ro1, ro2, ro3}) ASSERT_TRUE(::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY));
    SetAge(ro1, 100);
    const DWORD roAttrs = Attrs(ro1);  // the system may add the archive flag
    ASSERT_TRUE(roAttrs & FILE_ATTRIBUTE_READONLY);
    const FILETIME before = WriteTime(ro1);
    const std::vector<TTreeData_DC_Type> types = DC_DefaultTypes();

    s.dc.Search(types);  // read-only files are ignored after creation
    EXPECT_EQ(Found(s.dc), (std::map<std::wstring, int32_t>{{Upper(plain), 1}}));

    s.dc.ClearResults();
    s.dc.FLAG_IGNOREWRITEPROTECTED = false;
    s.dc.OPTION_MODUS_CheckInUse = kCheckInUseAlways;
    s.dc.Search(types);
    s.dc.ScanWholeDrive(s.wtemp, TDCDriveScanGroups{}, {});
    EXPECT_EQ(s.dc.Results().size(), 4u);
    for (const auto& f : {ro1, ro2, ro3}) EXPECT_EQ(Attrs(f), roAttrs) << "the search changed " << ToUtf8(f);
    EXPECT_EQ(Ticks(WriteTime(ro1)), Ticks(before));

    // ro2 is not chosen; ro3 is held open by another program and cannot go.
    for (auto& r : s.dc.Results())
        if (EqualsI(r.FullPath, ro2)) r.Checked = false;
    UniqueFile held(::CreateFileW(ro3.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    s.dc.DeleteFiles(types, false);
    EXPECT_FALSE(pvtest::FileThere(ro1));
    EXPECT_FALSE(pvtest::FileThere(plain));
    EXPECT_EQ(Attrs(ro2), roAttrs);
    EXPECT_EQ(Attrs(ro3), roAttrs) << "a failed deletion must put the flag back";
    EXPECT_EQ(s.dc.Stat_DeletedFiles, 2);
    held.reset();
    s.dc.RemoveDeletedFilesFromTree();
    std::set<std::wstring> left;
    for (const auto& r : s.dc.Results()) left.insert(Upper(r.FullPath));
    EXPECT_EQ(left, (std::set<std::wstring>{Upper(ro2), Upper(ro3)}));
}

// Files in use per mode, files too recent for the minimum age, files above 4 GiB, exceptions.
TEST_F(DriveCleaner, InUseMinimumAgeLargeFilesAndExceptions) {
    Sandbox s;
    const std::wstring locked = s.Put(s.dir / L"drive\\locked.tmp");
    UniqueFile hold(::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    struct {
        int32_t mode;
        bool listed;
    } modes[] = {{kCheckInUseAlways, false}, {kCheckInUseSomeCategories, true}, {kCheckInUseNever, true}};
    for (const auto& m : modes) {
        s.dc.ClearResults();
        s.dc.OPTION_MODUS_CheckInUse = m.mode;
        s.dc.ScanWholeDrive(s.dir / L"drive", TDCDriveScanGroups{}, {});
        EXPECT_EQ(s.dc.Results().size(), m.listed ? 1u : 0u) << "mode " << m.mode;
    }
    hold.reset();

    // Minimum age 60 minutes: 59 minutes is too recent, 61 is old enough.
    const std::wstring young = s.Put(s.dir / L"age\\young.tmp"), old = s.Put(s.dir / L"age\\old.tmp");
    ASSERT_TRUE(SetAge(young, 59) && SetAge(old, 61));
    s.dc.ClearResults();
    s.dc.FLAG_MIN_FILEAGE = 60;
    s.dc.ScanWholeDrive(s.dir / L"age", TDCDriveScanGroups{}, {});
    EXPECT_EQ(Found(s.dc), (std::map<std::wstring, int32_t>{{Upper(old), 998}}));
    s.dc.FLAG_MIN_FILEAGE = 0;

    // A file of 5 GiB (sparse where the file system allows) shows its full size.
    const std::wstring big = s.dir / L"big\\huge.bak";
    ASSERT_TRUE(s.dir.MakeDir(L"big"));
    {
        UniqueFile f(::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(f);
        DWORD ret = 0;
        ::DeviceIoControl(f.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ret, nullptr);
        LARGE_INTEGER size;
        size.QuadPart = 5LL << 30;
        ASSERT_TRUE(::SetFilePointerEx(f.get(), size, nullptr, FILE_BEGIN) && ::SetEndOfFile(f.get()));
    }
    s.dc.ClearResults();
    s.dc.ScanWholeDrive(s.dir / L"big", TDCDriveScanGroups{}, {});
    ASSERT_EQ(s.dc.Results().size(), 1u);
    EXPECT_EQ(s.dc.Results()[0].Size, 5ull << 30);
    int64_t checked = 0;
    uint64_t bytes = 0;
    EXPECT_EQ(s.dc.Count_FilesInThisGroup(998, checked, bytes), 1);
    EXPECT_EQ(bytes, 5ull << 30);
    ::DeleteFileW(big.c_str());

    // Exceptions: a name, a full path and a folder keep files out of the search; added later they
    // uncheck what was found.
    const std::wstring e = s.dir / L"exc";
    const std::wstring byName = s.Put(e + L"\\keep.tmp"), byPath = s.Put(e + L"\\a\\path.tmp");
    const std::wstring inFolder = s.Put(e + L"\\precious\\x.tmp"), other = s.Put(e + L"\\b\\other.tmp");
    s.dc.ClearResults();
    s.dc.ScanWholeDrive(e, TDCDriveScanGroups{}, {});
    EXPECT_EQ(s.dc.Results().size(), 4u);
    EXPECT_TRUE(TDriveCleaner::Add_To_Ausnahmen(L"KEEP.TMP", s.dc.Ausnahmen_Files));
    EXPECT_FALSE(TDriveCleaner::Add_To_Ausnahmen(L" keep.tmp ", s.dc.Ausnahmen_Files));
    EXPECT_TRUE(TDriveCleaner::Add_To_Ausnahmen(byPath, s.dc.Ausnahmen_Files));
    EXPECT_TRUE(TDriveCleaner::Add_To_Ausnahmen(e + L"\\precious", s.dc.Ausnahmen_Ordner));
    s.dc.Update_Ausnahmen_in_Tree();
    std::set<std::wstring> checkedNow;
    for (const auto& r : s.dc.Results())
        if (r.Checked) checkedNow.insert(Upper(r.FullPath));
    EXPECT_EQ(checkedNow, (std::set<std::wstring>{Upper(other)}));
    s.dc.ClearResults();
    s.dc.ScanWholeDrive(e, TDCDriveScanGroups{}, {});
    EXPECT_EQ(Found(s.dc), (std::map<std::wstring, int32_t>{{Upper(other), 998}}));
}

// A file someone else deleted in the meantime stays listed and counts as not deleted; the search
// as a job gives what the direct search gives and stops when cancelled.
TEST_F(DriveCleaner, VanishedFilesAndTheSearchAsAJob) {
    Sandbox s;
    const std::wstring gone = s.Put(s.wtemp + L"\\gone.tmp"), stays = s.Put(s.wtemp + L"\\stays.tmp");
    const std::vector<TTreeData_DC_Type> types = DC_DefaultTypes();
    {
        JobRunner job;
        ASSERT_TRUE(job.Start(nullptr, s.dc.SearchJob(types, {s.dir / L"Users"}, TDCDriveScanGroups{}, {})));
        EXPECT_FALSE(job.Wait());
    }
    EXPECT_EQ(Found(s.dc), (std::map<std::wstring, int32_t>{{Upper(gone), 1}, {Upper(stays), 1}}));
    EXPECT_EQ(s.dc.FoundCount.load(), 2);
    ASSERT_TRUE(::DeleteFileW(gone.c_str()));
    {
        JobRunner job;
        ASSERT_TRUE(job.Start(nullptr, s.dc.DeleteJob(types, false)));
        job.Wait();
    }
    EXPECT_EQ(s.dc.Stat_DeletedFiles, 1);
    s.dc.RemoveDeletedFilesFromTree();
    ASSERT_EQ(s.dc.Results().size(), 1u);
    EXPECT_TRUE(EqualsI(s.dc.Results()[0].FullPath, gone));
    EXPECT_FALSE(s.dc.Results()[0].Deleted);

    // Stopped: the search returns with nothing; started again it finds all 50 files.
    for (int i = 0; i < 50; ++i) s.Put(s.wtemp + L"\\many\\f" + std::to_wstring(i) + L".tmp");
    for (bool stop : {true, false}) {
        s.dc.ClearResults();
        AbortRequested = stop;
        JobRunner job;
        ASSERT_TRUE(job.Start(nullptr, s.dc.SearchJob(types, {}, TDCDriveScanGroups{}, {})));
        job.Wait();
        EXPECT_EQ(s.dc.Results().size(), stop ? 0u : 50u);
    }
}

// Run by drive_cleaner_image_test.sh: a drive whose folder view is empty, whose files only the
// volume reader sees. The scan lists exactly the expected files with their sizes; told not to use
// the library, it walks the empty folder and lists nothing.
TEST_F(DriveCleaner, DISABLED_MappedVolumeThroughTheVolumeReader) {
    wchar_t buf[4096];
    DWORD n = ::GetEnvironmentVariableW(L"PV_DC_ROOT", buf, 4096);
    ASSERT_GT(n, 0u) << "run by drive_cleaner_image_test.sh";
    const std::wstring root(buf, n);
    n = ::GetEnvironmentVariableW(L"PV_DC_EXPECT", buf, 4096);
    std::map<std::wstring, uint64_t> expected;
    for (const auto& item : Split(std::wstring(buf, n), L'|')) {
        const size_t eq = item.rfind(L'=');
        expected[Upper(item.substr(0, eq))] = std::stoull(item.substr(eq + 1));
    }
    TDriveCleaner dc;
    dc.UndeleteLibrary = pvtest::ExeFolder() + L"\\..\\Purvane\\undelete.dll";
    dc.OPTION_MODUS_CheckInUse = kCheckInUseSomeCategories;
    dc.ScanWholeDrive(root, TDCDriveScanGroups{}, {});
    EXPECT_TRUE(dc.UsedVolumeReader);
    std::map<std::wstring, uint64_t> got;
    for (const auto& r : dc.Results()) {
        got[Upper(r.FullPath)] = r.Size;
        EXPECT_EQ(r.TypeID, 998);
    }
    EXPECT_EQ(got, expected);

    dc.ClearResults();
    dc.FLAG_DONT_USE_UNDELETE_DLL = true;
    dc.ScanWholeDrive(root, TDCDriveScanGroups{}, {});
    EXPECT_FALSE(dc.UsedVolumeReader);
    EXPECT_TRUE(dc.Results().empty());
}

// A drive scan run as a job with the volume-reading library in place returns: the library is
// loaded on the window's thread (loading it on the job's thread hung under Wine), and a drive it
// cannot read is walked instead.
TEST_F(DriveCleaner, DriveScanJobWithTheVolumeReaderInPlaceReturns) {
    TDriveCleaner dc;
    dc.UndeleteLibrary = pvtest::ExeFolder() + L"\\..\\Purvane\\undelete.dll";
    ASSERT_TRUE(pvtest::FileThere(dc.UndeleteLibrary));
    JobRunner job;
    ASSERT_TRUE(job.Start(nullptr, dc.SearchJob({}, {L"C:"}, TDCDriveScanGroups{}, {})));
    ASSERT_TRUE(pvtest::WaitUntil([&] { return job.WorkReturned(); }, 60000)) << "the drive scan hangs";
    job.Wait();
    EXPECT_GT(dc.Stat_Scanned_Folders, 10);
}

}  // namespace
