// The logger's process-tree rules and watch lists, without processes: builds for Windows and natively.
#include <gtest/gtest.h>

#include "monitoring/watch_rules.h"

using namespace pv;
using namespace pv::watch;

namespace {

const std::u16string kRaw = u"C:\\Data\\RawLogs";

TWatchState StateForSetup(const std::u16string& path) {
    TWatchState s;
    s.rawLogsFolder = kRaw;
    s.SetSetupPath(path);
    return s;
}
std::function<std::u16string()> Image(const std::u16string& s) {
    return [s] { return s; };
}

TEST(WatchRules, SetupChildGrandchildNestInTheRootsFolder) {
    TWatchState s = StateForSetup(u"C:\\Downloads\\Setup.exe");
    // An unrelated process before the setup is not watched.
    EXPECT_FALSE(s.OnProcessCreated(50, 4, u"\\Device\\HarddiskVolume1\\Windows\\other.exe", Image(u""), 1).watch);
    const Decision root = s.OnProcessCreated(100, 10, u"\\Device\\HarddiskVolume1\\Downloads\\setup.EXE", Image(u""), 2);
    EXPECT_TRUE(root.watch);
    EXPECT_TRUE(root.root);
    EXPECT_EQ(root.originalSetupPid, 100u);
    EXPECT_EQ(root.folder, kRaw + u"\\100");
    EXPECT_TRUE(s.SetupStarted);
    EXPECT_EQ(s.restartPid, 100u);
    const Decision child = s.OnProcessCreated(200, 100, u"C:\\Temp\\helper.exe", Image(u""), 3);
    EXPECT_TRUE(child.watch);
    EXPECT_FALSE(child.root);
    EXPECT_EQ(child.originalSetupPid, 100u);
    EXPECT_EQ(child.folder, kRaw + u"\\100\\200");
    const Decision grandchild = s.OnProcessCreated(300, 200, u"C:\\Temp\\x.exe", Image(u""), 4);
    EXPECT_EQ(grandchild.folder, kRaw + u"\\100\\200\\300");
    // A second process of the same file name is no new root once the setup started.
    const Decision again = s.OnProcessCreated(400, 1, u"C:\\Other\\setup.exe", Image(u""), 5);
    EXPECT_FALSE(again.watch);
    // The same id reported twice keeps the first answer.
    const Decision twice = s.OnProcessCreated(200, 100, u"C:\\Temp\\helper.exe", Image(u""), 6);
    EXPECT_TRUE(twice.watch);
    EXPECT_EQ(twice.folder, kRaw + u"\\100\\200");
    EXPECT_EQ(s.main.Entries().size(), 3u);
}

TEST(WatchRules, NeverAttachedChildrenAreNotWatched) {
    TWatchState s = StateForSetup(u"C:\\setup.exe");
    s.OnProcessCreated(100, 1, u"C:\\setup.exe", Image(u""), 0);
    const struct {
        const char16_t* image;
        bool watched;
    } cases[] = {
        {u"C:\\Program Files\\Mozilla Firefox\\FIREFOX.EXE", false},
        {u"C:\\Windows\\notepad.exe", false},
        {u"C:\\x\\songloft.exe", false},
        {u"C:\\Program Files\\toolbar-vendor.example\\updater\\updater.exe", false},
        {u"C:\\Tools\\mynotepad.exe", true},  // only "\" + name counts
        {u"C:\\Tools\\app.exe", true},
    };
    uint32_t pid = 500;
    for (const auto& c : cases) {
        EXPECT_EQ(s.OnProcessCreated(pid++, 100, c.image, Image(u""), 0).watch, c.watched) << std::string(c.image, c.image + 5);
    }
    // The options file's list replaces the built-in one.
    s.neverAttach = {u"app.exe"};
    EXPECT_FALSE(s.OnProcessCreated(pid++, 100, u"C:\\Tools\\app.exe", Image(u""), 0).watch);
    EXPECT_TRUE(s.OnProcessCreated(pid++, 100, u"C:\\Windows\\notepad.exe", Image(u""), 0).watch);
}

TEST(WatchRules, ServicesAndInstallersJoinEveryRoot) {
    TWatchState s = StateForSetup(u"C:\\setup.exe");
    // An installer process running before the setup is attached when the root starts.
    EXPECT_FALSE(s.OnProcessCreated(70, 8, u"C:\\Windows\\System32\\msiexec.exe", Image(u""), 0).watch);
    const Decision root = s.OnProcessCreated(100, 1, u"C:\\setup.exe", Image(u""), 0);
    ASSERT_EQ(root.attach.size(), 1u);
    EXPECT_EQ(root.attach[0], (Attach{70, 1, 100, kRaw + u"\\100\\70"}));
    // A service started by the service manager.
    bool asked = false;
    const Decision svc = s.OnProcessCreated(900, 600, u"C:\\Tool\\svc.exe", [&] {
        asked = true;
        return std::u16string(u"  C:\\Windows\\System32\\services.exe ");
    }, 0);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(svc.watch);  // attached by command, not by the reply
    ASSERT_EQ(svc.attach.size(), 1u);
    EXPECT_EQ(svc.attach[0], (Attach{900, 600, 100, kRaw + u"\\100\\900"}));
    EXPECT_EQ(s.FolderOf(900), kRaw + u"\\100\\900");
    // A process of another parent is left alone.
    EXPECT_TRUE(s.OnProcessCreated(901, 601, u"C:\\x.exe", Image(u"C:\\Windows\\explorer.exe"), 0).attach.empty());
    // A never-attached service is not attached.
    EXPECT_TRUE(s.OnProcessCreated(902, 600, u"C:\\y\\chrome.exe", Image(u"C:\\Windows\\services.exe"), 0).attach.empty());
    // A new installer process joins the root too.
    const Decision msi = s.OnProcessCreated(950, 600, u"C:\\Windows\\System32\\MSIEXEC.EXE", Image(u""), 0);
    ASSERT_EQ(msi.attach.size(), 1u);
    EXPECT_EQ(msi.attach[0].folder, kRaw + u"\\100\\950");
}

TEST(WatchRules, EndedRootsWaitForEvaluationUntilAllEnded) {
    TWatchState s = StateForSetup(u"C:\\setup.exe");
    s.OnProcessCreated(100, 1, u"C:\\setup.exe", Image(u""), 0);
    s.OnProcessCreated(200, 100, u"C:\\child.exe", Image(u""), 0);
    // The root ends first: kept, but not finished while its child runs.
    EXPECT_FALSE(s.OnProcessEnded(100));
    ASSERT_NE(s.main.FindPID(100), nullptr);
    EXPECT_TRUE(s.main.FindPID(100)->ended);
    EXPECT_EQ(s.main.FindFirstTerminated(), nullptr);
    // Unknown ids change nothing.
    EXPECT_FALSE(s.OnProcessEnded(12345));
    // The last one ends: the root is finished and waits for its evaluation.
    EXPECT_TRUE(s.OnProcessEnded(200));
    EXPECT_EQ(s.main.FindPID(200), nullptr);
    ASSERT_NE(s.main.FindFirstTerminated(), nullptr);
    EXPECT_EQ(s.main.FindFirstTerminated()->PID, 100u);
    // An end reported again does not mark it twice.
    EXPECT_FALSE(s.OnProcessEnded(100));
}

TEST(WatchRules, FinishAllMarksRootsAndRebootEntry) {
    TWatchState s = StateForSetup(u"C:\\setup.exe");
    s.OnProcessCreated(100, 1, u"C:\\setup.exe", Image(u""), 0);
    s.OnProcessCreated(200, 100, u"C:\\child.exe", Image(u""), 0);
    s.FinishAll();
    EXPECT_TRUE(s.main.FindPID(100)->SignalReceived_SetupIsDone);
    EXPECT_FALSE(s.main.FindPID(200)->SignalReceived_SetupIsDone);
    TPIDWatchList l;
    const WATCHLIST_ENTRY& e = l.Add_Reboot_Auswertung(4711, 99, kRaw);
    EXPECT_TRUE(e.SignalReceived_SetupIsDone);
    EXPECT_EQ(e.FolderName, kRaw + u"\\4711");
    EXPECT_EQ(e.OriginalSetupPID, 4711u);
}

TEST(WatchRules, SetupRestartedNestsInTheRoot) {
    TWatchState s = StateForSetup(u"C:\\setup.exe");
    s.setupPid = 100;
    s.OnProcessCreated(100, 1, u"C:\\setup.exe", Image(u""), 0);
    // Started again by a process outside the tree, with the same image path.
    const Decision again = s.OnProcessCreated(300, 55, u"C:\\setup.exe", Image(u""), 0);
    EXPECT_TRUE(again.watch);
    EXPECT_EQ(again.folder, kRaw + u"\\100\\300");
}

TEST(WatchRules, KernelKeyPaths) {
    const struct {
        const char16_t* path;
        bool ok;
        const char16_t* root;
        const char16_t* key;
    } cases[] = {
        {u"\\REGISTRY\\MACHINE\\SOFTWARE\\Tool", true, u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Tool"},
        {u"\\registry\\user\\S-1-5-21\\Software\\Tool\\", true, u"HKEY_USERS", u"S-1-5-21\\Software\\Tool"},
        {u"\\REGISTRY\\CLASSES\\.xyz", true, u"HKEY_CLASSES_ROOT", u".xyz"},
        {u"\\REGISTRY\\MACHINE", false, u"", u""},
        {u"\\REGISTRY\\MACHINEX\\A", false, u"", u""},
        {u"\\REGISTRY\\OTHER\\A", false, u"", u""},
        {u"HKLM\\SOFTWARE", false, u"", u""},
        {u"\\REGISTRY\\MACHINE\\A\\\\B", false, u"", u""},
        {u"\\REGISTRY\\MACHINE\\A\nB", false, u"", u""},
    };
    for (const auto& c : cases) {
        const auto t = TranslateKernelKeyPath(c.path);
        ASSERT_EQ(t.has_value(), c.ok) << std::string(c.path, c.path + 10);
        if (t) EXPECT_EQ(*t, (RegistryTarget{c.root, c.key}));
    }
}

TEST(WatchRules, IgnoredRegistryPaths) {
    const struct {
        const char16_t* path;
        bool ignored;
    } cases[] = {
        {u"\\REGISTRY\\USER\\S\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", true},
        {u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager", true},
        {u"\\REGISTRY\\MACHINE\\SYSTEM\\ControlSet001\\Control\\X", true},
        {u"\\REGISTRY\\MACHINE\\SYSTEM\\ControlSet001\\Services\\X", false},
        {u"\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\X", false},
        {u"\\REGISTRY\\MACHINE\\SOFTWARE\\Tool", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsIgnoredRegistryPath(c.path), c.ignored);
}

}  // namespace
