/*
 * Tests Preselect, which sorts one comparison entry path into a NoiseKind and says whether the
 * entry stays checked in the protocol draft. Each test lists paths with their expected kinds and
 * hands them to CheckAll, which checks the kind, the checked flag and the rule name together.
 * Rules that need a Windows folder or temporary folders get them from kFolders. A few direct calls
 * pass other folders to show how those folders are matched.
 */
#include "snapshots/snapshot_preselect.h"

#include <gtest/gtest.h>

#include <string>

using namespace pv::snapshots;

namespace {

// Turns each UTF-16 unit into one char for failure messages only; the paths here are ASCII, so no
// text is lost.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// One table row: a path and the kind Preselect must give it.
struct Case {
    const char16_t* path;
    NoiseKind kind;  // None: stays checked
};

// Takes the table as a reference to an array, so N, the row count, comes from the array itself.
template <size_t N>
void CheckAll(const Case (&cases)[N], const PreselectFolders& folders) {
    for (const auto& c : cases) {
        const Preselection p = Preselect(c.path, folders);
        // Three rules hold for every row. The kind matches. An entry is checked exactly when its
        // kind is None. An unchecked entry, and only such an entry, carries the name of the rule
        // that caught it.
        EXPECT_EQ(p.kind, c.kind) << Narrow(c.path) << ": " << NoiseKindName(p.kind) << " by " << Narrow(p.rule);
        EXPECT_EQ(p.checked, c.kind == NoiseKind::None) << Narrow(c.path);
        EXPECT_EQ(p.rule.empty(), p.checked) << Narrow(c.path) << ": an unchecked entry names its rule";
    }
}

// The Windows folder has no trailing backslash, and the two temporary folders come one with and
// one without. The cases show that matching ignores case (d:\scratch\x.tmp). They also show that a
// folder counts only when the path continues with a separator, so D:\ScratchApp and C:\Windows2
// stay checked.
const PreselectFolders kFolders{u"C:\\Windows", {u"C:\\Users\\me\\AppData\\Local\\Temp\\", u"D:\\Scratch"}};

}  // namespace

// What Wine wrote between the snapshots of the end-to-end test while the setup showed the first
// window of a fresh prefix: undoing these values left every later program without a visible window.
TEST(SnapshotPreselect, DisplayDeviceValuesWineWritesOnTheFirstWindowAreUnchecked) {
    // Values under HARDWARE\DEVICEMAP are hardware noise. Those under the SYSTEM device classes,
    // the video keys, the current hardware profile and Enum are device noise.
    const Case cases[] = {
        {u"HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\VIDEO\\\\Device\\Video0", NoiseKind::HardwareRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{1CA05180-A699-450A-9A0C-DE4FBE3DDD89}"
         u"\\##?#PCI#VEN_0000&DEV_0000&SUBSYS_00000000&REV_00#00000000#{1CA05180-A699-450A-9A0C-DE4FBE3DDD89}\\#\\SymbolicLink",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}"
         u"\\##?#DISPLAY#Default_Monitor#0000&0000#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}\\#\\Control\\Linked",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{03d50122-faa8-4653-9ad4-7d71a62b01d7}\\0000\\DriverDesc",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Video\\{4374aa69-4148-437a-b7ec-9aa26fbe8ac3}\\0000\\GraphicsDriver",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Control"
         u"\\Video\\{03d50122-faa8-4653-9ad4-7d71a62b01d7}\\0000\\Modes\\00000000",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_0000&DEV_0000\\0\\HardwareID", NoiseKind::DeviceRegistry},
    };
    CheckAll(cases, kFolders);
}

// The program's own entries stay checked, also where they sit beside the system's.
TEST(SnapshotPreselect, WhatASetupInstallsStaysChecked) {
    // Names that look like noise do not count below a program's own folder: Temp, Logs and
    // ntuser.dat.txt under Program Files stay checked. Under the Windows folder only some
    // subfolders are noise, and logs only at its top level. So System32\app.log, drivers, Fonts
    // and Tasks stay checked, while WindowsUpdate.log in the next test does not.
    const Case cases[] = {
        {u"C:\\Program Files\\App\\app.exe", NoiseKind::None},
        {u"C:\\Program Files\\App\\Temp\\work.dat", NoiseKind::None},
        {u"C:\\Program Files\\App\\Logs\\first.log", NoiseKind::None},
        {u"C:\\Program Files\\App\\ntuser.dat.txt", NoiseKind::None},
        {u"C:\\Windows\\System32\\drivers\\app.sys", NoiseKind::None},
        {u"C:\\Windows\\System32\\app.log", NoiseKind::None},  // only logs at the top of the folder
        {u"C:\\Windows\\Fonts\\app.ttf", NoiseKind::None},
        {u"C:\\Windows\\Tasks\\App Update.job", NoiseKind::None},
        {u"C:\\Windows2\\Prefetch\\APP.EXE-1234.pf", NoiseKind::None},  // another folder that starts alike
        {u"C:\\Users\\me\\AppData\\Roaming\\App\\settings.ini", NoiseKind::None},
        {u"C:\\ProgramData\\App\\data.bin", NoiseKind::None},
        {u"D:\\ScratchApp\\x.bin", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App\\DisplayName", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App\\UninstallString",
         NoiseKind::None},
        {u"HKEY_USERS\\S-1-5-21-1-2-3-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App\\DisplayName",
         NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\app.exe\\", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\App", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.appdoc\\", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Tracing\\Level", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App\\C:\\Windows\\Prefetch\\x", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\AppSvc\\ImagePath", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\App\\EventMessageFile",
         NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Winsock\\App", NoiseKind::None},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\\APP_HOME", NoiseKind::None},
        {u"HKEY_USERS\\S-1-5-21-1-2-3-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\x",
         NoiseKind::None},
    };
    // A Prefetch path written inside a registry entry's name stays checked, so file rules do not
    // catch registry entries. Keys beside noisy ones stay checked as well: Tracing under a vendor
    // key, Tcpip Winsock and Explorer\Advanced, unlike Microsoft\Tracing, Tcpip Interfaces and
    // Explorer\RecentDocs in the registry test.
    CheckAll(cases, kFolders);
}

// Files the system writes by itself: temporary folders, Windows' working data, logs, caches, the
// hives and the drive's own files.
TEST(SnapshotPreselect, FilesTheSystemWritesByItselfAreUnchecked) {
    // Some temporary folders are caught by their shape alone, such as another user's
    // AppData\Local\Temp or an old Local Settings\Temp, besides the ones listed in kFolders.
    // pagefile.sys is volume noise only at a drive root; the same name under Program Files stays
    // checked.
    const Case cases[] = {
        {u"C:\\Users\\me\\AppData\\Local\\Temp\\nsx1.tmp\\System.dll", NoiseKind::TempFolder},
        {u"C:\\Users\\other\\AppData\\Local\\Temp\\setup.log", NoiseKind::TempFolder},
        {u"C:\\Documents and Settings\\me\\Local Settings\\Temp\\x.tmp", NoiseKind::TempFolder},
        {u"d:\\scratch\\x.tmp", NoiseKind::TempFolder},
        {u"C:\\WINDOWS\\Temp\\MpCmdRun.log", NoiseKind::TempFolder},
        {u"C:\\Windows\\Prefetch\\SETUP.EXE-1A2B3C4D.pf", NoiseKind::WindowsInternals},
        {u"C:\\Windows\\SoftwareDistribution\\DataStore\\Logs\\edb.chk", NoiseKind::WindowsInternals},
        {u"C:\\Windows\\System32\\catroot2\\edb.log", NoiseKind::WindowsInternals},
        {u"C:\\Windows\\appcompat\\Programs\\Amcache.hve", NoiseKind::WindowsInternals},
        {u"C:\\Windows\\ServiceProfiles\\LocalService\\AppData\\Local\\x.dat", NoiseKind::WindowsInternals},
        {u"C:\\Windows\\Logs\\CBS\\CBS.log", NoiseKind::SystemLog},
        {u"C:\\Windows\\INF\\setupapi.dev.log", NoiseKind::SystemLog},
        {u"C:\\Windows\\System32\\winevt\\Logs\\Application.evtx", NoiseKind::SystemLog},
        {u"C:\\Windows\\System32\\LogFiles\\WMI\\x.etl", NoiseKind::SystemLog},
        {u"C:\\Windows\\WindowsUpdate.log", NoiseKind::SystemLog},
        {u"C:\\Windows\\System32\\config\\SOFTWARE.LOG1", NoiseKind::HiveFiles},
        {u"C:\\Users\\me\\NTUSER.DAT", NoiseKind::HiveFiles},
        {u"C:\\Users\\me\\ntuser.dat.LOG2", NoiseKind::HiveFiles},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Windows\\UsrClass.dat{5a3e}.TM.blf", NoiseKind::HiveFiles},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Windows\\INetCache\\IE\\ABC\\x[1].htm", NoiseKind::Cache},
        {u"C:\\Documents and Settings\\me\\Local Settings\\Temporary Internet Files\\Content.IE5\\x", NoiseKind::Cache},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Windows\\Explorer\\thumbcache_32.db", NoiseKind::Cache},
        {u"C:\\Users\\me\\AppData\\Local\\IconCache.db", NoiseKind::Cache},
        {u"C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue\\x\\Report.wer", NoiseKind::Cache},
        {u"C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\readme.lnk", NoiseKind::ShellState},
        {u"C:\\$Recycle.Bin\\S-1-5-21-1\\$R1.txt", NoiseKind::VolumeInternals},
        {u"E:\\System Volume Information\\tracking.log", NoiseKind::VolumeInternals},
        {u"C:\\pagefile.sys", NoiseKind::VolumeInternals},
        {u"C:\\Program Files\\pagefile.sys", NoiseKind::None},
    };
    CheckAll(cases, kFolders);
    // Without the folders only the rules that need none apply.
    EXPECT_TRUE(Preselect(u"C:\\Windows\\Prefetch\\A.pf", {}).checked);
    // A lower-case Windows folder ending in two backslashes still matches C:\Windows\Prefetch.
    EXPECT_EQ(Preselect(u"C:\\Windows\\Prefetch\\A.pf", {u"c:\\windows\\\\", {}}).kind, NoiseKind::WindowsInternals);
    // A drive root given as the Windows folder or as a temporary folder, and an empty temporary
    // folder, match nothing, so C:\x.tmp stays checked.
    EXPECT_TRUE(Preselect(u"C:\\x.tmp", {u"C:\\", {u"C:\\", u""}}).checked) << "a drive root is no folder of these";
}

// Registry values the system, the shell and Wine write by themselves.
TEST(SnapshotPreselect, RegistryValuesTheSystemWritesByItselfAreUnchecked) {
    // The Wine key is noise whatever the case of its parent key, and under HKEY_USERS and
    // Wow6432Node too. Shell state is caught under a user's SID, the _Classes hive and .DEFAULT.
    // HKEY_LOCAL_MACHINE keeps its own bookkeeping, such as hivelist, bam, Direct3D, certificates
    // and SideBySide.
    const Case cases[] = {
        {u"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0\\~MHz", NoiseKind::HardwareRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000\\x",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\{G}\\DhcpIPAddress",
         NoiseKind::DeviceRegistry},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\hivelist\\\\REGISTRY\\MACHINE\\SAM", NoiseKind::SystemBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\bam\\State\\UserSettings\\S-1\\x", NoiseKind::SystemBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives\\c:", NoiseKind::WineBookkeeping},
        {u"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Wine\\Fonts\\Replacements\\x", NoiseKind::WineBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Wine\\x", NoiseKind::WineBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Wow6432Node\\Microsoft\\Tracing\\setup_RASAPI32\\EnableFileTracing",
         NoiseKind::SystemBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Direct3D\\MostRecentApplication\\Name", NoiseKind::SystemBookkeeping},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant"
         u"\\Store\\C:\\setup.exe",
         NoiseKind::SystemBookkeeping},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections\\SavedLegacySettings",
         NoiseKind::SystemBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\SystemCertificates\\AuthRoot\\Certificates\\AB12\\Blob",
         NoiseKind::SystemBookkeeping},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SideBySide\\Winners\\x\\y", NoiseKind::SystemBookkeeping},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RecentDocs\\.txt\\0",
         NoiseKind::ShellState},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\RunMRU\\a", NoiseKind::ShellState},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ComDlg32\\OpenSavePidlMRU\\*\\0",
         NoiseKind::ShellState},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\Common AppData",
         NoiseKind::ShellState},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\\AppData",
         NoiseKind::ShellState},
        {u"HKEY_USERS\\S-1-5-21-1_Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\BagMRU\\0", NoiseKind::ShellState},
        {u"HKEY_USERS\\.DEFAULT\\Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache\\x", NoiseKind::ShellState},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached\\{G} {H} 0x401",
         NoiseKind::ShellState},
    };
    CheckAll(cases, kFolders);
}
