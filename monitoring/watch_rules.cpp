/*
 * Tracks which processes are watched and decides, for each new process, whether it joins the watch
 * and which log folder it writes to. TWatchState keeps two TPIDWatchList lists: main holds the
 * watched processes, and msiexec holds every running msiexec seen, even unwatched ones, so a later
 * setup root can adopt them. OnProcessCreated tries its rules in a fixed order and only adds to
 * main through the StartWatch calls. OnProcessEnded keeps ended roots and drops other entries,
 * then marks all entries done once none is still running. Helpers also filter noisy registry paths
 * and turn kernel key paths into root names.
 */
#include "monitoring/watch_rules.h"

#include "foundation/text_parse.h"

namespace pv::watch {
namespace {

// Names longer than 255 UTF-16 units are cut, not refused.
std::u16string Cut255(std::u16string_view s) { return std::u16string(s.substr(0, 255)); }

// The log folder of a process is the folder, a backslash and the decimal id: "C:\Logs" and 1234
// give "C:\Logs\1234".
std::u16string Join(std::u16string_view folder, uint32_t pid) {
    std::u16string s(folder);
    s += u'\\';
    for (char c : std::to_string(pid)) s.push_back(static_cast<char16_t>(c));
    return s;
}

// Returns the upper-cased text after the last backslash, or the whole path if there is none, so
// setup names compare without case.
std::u16string FileNameUpper(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    return text::Upper(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

}  // namespace

// Returns nullptr and changes nothing when the id is already listed, so the first entry's data
// stays.
WATCHLIST_ENTRY* TPIDWatchList::Append(uint32_t pid, uint32_t parentPid, std::u16string folder,
                                       std::u16string_view processName, uint32_t originalSetupPid, uint32_t now,
                                       bool isMsi) {
    if (FindPID(pid)) return nullptr;
    WATCHLIST_ENTRY e;
    e.PID = pid;
    e.ParentPID = parentPid;
    e.OriginalSetupPID = originalSetupPid;
    e.StartTime = now;
    e.is_msi = isMsi;
    e.ProcessName = Cut255(processName);
    e.FolderName = std::move(folder);
    entries_.push_back(std::move(e));
    return &entries_.back();
}

// The process's own folder is logFolder, or rawLogsFolder when logFolder is empty, plus the id. It
// counts as msi when its upper-cased name contains MSIEXEC.EXE.
WATCHLIST_ENTRY* TPIDWatchList::StartWatch_NormalProcess(uint32_t pid, uint32_t parentPid, std::u16string_view logFolder,
                                                         std::u16string_view processName, uint32_t originalSetupPid,
                                                         uint32_t now, std::u16string_view rawLogsFolder) {
    return Append(pid, parentPid, Join(logFolder.empty() ? rawLogsFolder : logFolder, pid), processName,
                  originalSetupPid, now, Contains(text::Upper(processName), u"MSIEXEC.EXE"));
}

// The folder is used as given, with no id appended, and the entry is always flagged msi.
WATCHLIST_ENTRY* TPIDWatchList::StartWatch_MsiExec(uint32_t pid, uint32_t parentPid, std::u16string_view logFolder,
                                                   std::u16string_view processName, uint32_t originalSetupPid,
                                                   uint32_t now) {
    return Append(pid, parentPid, std::u16string(logFolder), processName, originalSetupPid, now, true);
}

// Removes only the first entry with this id; an unknown id is ignored.
void TPIDWatchList::StopWatch(uint32_t pid) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->PID == pid) {
            entries_.erase(it);
            return;
        }
}

WATCHLIST_ENTRY* TPIDWatchList::FindPID(uint32_t pid) {
    for (auto& e : entries_)
        if (e.PID == pid) return &e;
    return nullptr;
}
const WATCHLIST_ENTRY* TPIDWatchList::FindPID(uint32_t pid) const {
    for (const auto& e : entries_)
        if (e.PID == pid) return &e;
    return nullptr;
}

// Returns the first entry in list order that is flagged done.
WATCHLIST_ENTRY* TPIDWatchList::FindFirstTerminated() {
    for (auto& e : entries_)
        if (e.SignalReceived_SetupIsDone) return &e;
    return nullptr;
}

// Unlike Append, this does no duplicate check. The entry is its own parent and original setup and
// is already marked ended and done.
WATCHLIST_ENTRY& TPIDWatchList::Add_Reboot_Auswertung(uint32_t pid, uint32_t startTime, std::u16string_view rawLogsFolder) {
    WATCHLIST_ENTRY e;
    e.PID = e.ParentPID = e.OriginalSetupPID = pid;
    e.StartTime = startTime;
    e.SignalReceived_SetupIsDone = true;
    e.ended = true;
    e.FolderName = Join(rawLogsFolder, pid);
    entries_.push_back(std::move(e));
    return entries_.back();
}

std::vector<std::u16string> BuiltInNeverAttach() {
    return {u"ie.exe",      u"iexplore.exe", u"firefox.exe", u"chrome.exe",
            u"opera.exe",   u"notepad.exe",  u"wordpad.exe", u"toolbar-vendor.example\\updater\\updater.exe"};
}

// Each check is a case-insensitive substring test that needs a backslash before the name. So
// "notepad.exe" matches "C:\Windows\NOTEPAD.EXE", and an entry that contains folders matches any
// path ending in those folders. Blank entries are skipped.
bool IsNeverAttached(std::u16string_view imagePath, const std::vector<std::u16string>& names) {
    const std::u16string up = text::Upper(imagePath);
    if (Contains(up, u"\\SONGLOFT.EXE")) return true;
    for (const auto& name : names) {
        const std::u16string n(text::Trim(name));
        if (n.empty()) continue;
        if (Contains(up, u"\\" + text::Upper(n))) return true;
    }
    return false;
}

// A substring test on the upper-cased path. The last test catches numbered control sets, for
// example "\REGISTRY\MACHINE\SYSTEM\CONTROLSET001\CONTROL\X".
bool IsIgnoredRegistryPath(std::u16string_view kernelKeyPath) {
    static const char16_t* const kParts[] = {
        u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\SHELL FOLDERS",
        u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\INTERNET SETTINGS\\CACHE\\PATHS",
        u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\INTERNET SETTINGS\\ZONEMAP",
        u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\EXPLORER\\MOUNTPOINTS",
        u"\\SOFTWARE\\MICROSOFT\\WINDOWS\\SHELLNOROAM\\MUICACHE",
        u"\\SOFTWARE\\MICROSOFT\\DIRECTDRAW\\MOSTRECENTAPPLICATION",
        u"\\SYSTEM\\CURRENTCONTROLSET\\CONTROL",
    };
    const std::u16string up = text::Upper(kernelKeyPath);
    for (const char16_t* p : kParts)
        if (Contains(up, p)) return true;
    return Contains(up, u"\\SYSTEM\\CONTROLSET") && Contains(up, u"\\CONTROL\\");
}

std::optional<RegistryTarget> TranslateKernelKeyPath(std::u16string_view path) {
    static const struct {
        const char16_t* prefix;
        const char16_t* root;
    } kRoots[] = {{u"\\REGISTRY\\MACHINE", u"HKEY_LOCAL_MACHINE"},
                  {u"\\REGISTRY\\USER", u"HKEY_USERS"},
                  {u"\\REGISTRY\\CLASSES", u"HKEY_CLASSES_ROOT"}};
    // The prefix is compared without case. "\REGISTRY\USER\S-1\Software\" gives HKEY_USERS and
    // "S-1\Software", with backslashes at both ends stripped.
    for (const auto& r : kRoots) {
        const std::u16string_view prefix(r.prefix);
        if (!text::StartsWithI(path, prefix)) continue;
        std::u16string_view rest = path.substr(prefix.size());
        if (!rest.empty() && rest[0] != u'\\') continue;  // "\REGISTRY\MACHINEX"
        while (!rest.empty() && rest[0] == u'\\') rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
        if (rest.empty()) return std::nullopt;  // a root itself is never recorded
        // A key name never holds an empty step or a control character.
        if (rest.find(u"\\\\") != std::u16string_view::npos) return std::nullopt;
        for (char16_t c : rest)
            if (c < 0x20) return std::nullopt;
        return RegistryTarget{r.root, std::u16string(rest)};
    }
    return std::nullopt;
}

void TWatchState::SetSetupPath(std::u16string_view path) {
    setupPath = std::u16string(path);
    setupFileName = FileNameUpper(path);
}

// Each msiexec known right now is added under the root, with the root's parent and original setup
// and the folder root folder plus its own id. The returned list lets the caller attach to the same
// processes.
std::vector<Attach> TWatchState::AttachKnownInstallers(const WATCHLIST_ENTRY& rootIn, uint32_t now) {
    const WATCHLIST_ENTRY root = rootIn;  // main may grow below
    std::vector<Attach> out;
    for (const auto& m : msiexec.Entries()) {
        const Attach a{m.PID, root.ParentPID, root.OriginalSetupPID, Join(root.FolderName, m.PID)};
        out.push_back(a);
        main.StartWatch_MsiExec(m.PID, root.ParentPID, a.folder, root.ProcessName, root.OriginalSetupPID, now);
    }
    return out;
}

// Each later rule runs only while d.watch is still false, so the first rule that matches wins.
// Rules 1 and 2 come before the never-attach check, so the setup is watched even if its name is on
// that list.
Decision TWatchState::OnProcessCreated(uint32_t pid, uint32_t parentPid, std::u16string_view image,
                                       const std::function<std::u16string()>& parentImage, uint32_t now) {
    Decision d;
    const std::u16string up = text::Upper(image);
    const bool isMsi = Contains(up, u"\\MSIEXEC.EXE");
    // Every msiexec goes into the msiexec list, whatever is decided below, so roots that start
    // later can adopt it.
    if (isMsi) msiexec.StartWatch_MsiExec(pid, parentPid, u"", image, 0, now);
    std::u16string logFolder;
    // Rule 1: the setup itself, recognised by its file name.
    if (!SetupStarted && !setupFileName.empty() && FileNameUpper(up) == setupFileName) {
        SetupStarted = true;
        d.watch = d.root = true;
        d.originalSetupPid = pid;
        d.rule = "setup";
    }
    // Rule 2: the setup started itself again.
    if (!d.watch && SetupStarted && setupPid != 0 && !setupPath.empty() && setupPath == image) {
        if (const WATCHLIST_ENTRY* e = main.FindPID(setupPid)) {
            d.watch = true;
            d.originalSetupPid = e->OriginalSetupPID;
            logFolder = e->FolderName;
            d.rule = "setup restarted";
        }
    }
    // Returning here also skips the service and installer attachment below.
    if (!d.watch && IsNeverAttached(image, neverAttach)) {
        d.rule = "never attached";
        return d;
    }
    // Rule 3: a child of a watched process.
    if (!d.watch) {
        if (const WATCHLIST_ENTRY* parent = main.FindPID(parentPid)) {
            d.watch = true;
            d.originalSetupPid = parent->OriginalSetupPID;
            logFolder = parent->FolderName;
            d.rule = "child";
        }
    }
    // Rules 4 and 5: a service process, or an installer process, joins every root.
    if (!d.watch && !main.Empty()) {
        bool attach = isMsi;
        // parentImage is called only for non-msi processes, and only when main has entries.
        if (!isMsi && parentImage) attach = Contains(text::Upper(text::Trim(parentImage())), u"SERVICES.EXE");
        if (attach) {
            d.rule = isMsi ? "installer" : "service";
            std::vector<WATCHLIST_ENTRY> roots;
            // Roots are copied first, so the loop below does not walk main while adding to it.
            for (const auto& e : main.Entries())
                if (e.IsRoot() && !e.SignalReceived_SetupIsDone) roots.push_back(e);
            // After the first root, Append refuses the known id, so main keeps only one entry.
            // d.attach still gets one item per open root.
            for (const auto& r : roots) {
                Attach a{pid, parentPid, r.OriginalSetupPID, Join(r.FolderName, pid)};
                main.StartWatch_MsiExec(pid, parentPid, a.folder, image, r.OriginalSetupPID, now);
                d.attach.push_back(std::move(a));
            }
        }
    }
    if (d.watch) {
        WATCHLIST_ENTRY* e =
            main.StartWatch_NormalProcess(pid, parentPid, logFolder, image, d.originalSetupPid, now, rawLogsFolder);
        // Append fails only for an id that is already listed, so FindPID finds it.
        if (!e) {
            // Already watched (a second notice for the same id): keep the first entry's answer.
            const WATCHLIST_ENTRY* known = main.FindPID(pid);
            d.root = false;
            d.originalSetupPid = known->OriginalSetupPID;
            d.folder = known->FolderName;
            return d;
        }
        d.folder = e->FolderName;
        // A new root becomes the restart reference and adopts the msiexec processes that are
        // already running.
        if (d.root) {
            restartPid = e->OriginalSetupPID;
            restartStartTime = e->StartTime;
            const WATCHLIST_ENTRY root = *e;
            auto more = AttachKnownInstallers(root, now);
            d.attach.insert(d.attach.end(), more.begin(), more.end());
        }
    }
    return d;
}

bool TWatchState::OnProcessEnded(uint32_t pid) {
    // The process leaves the msiexec list whether or not it was watched.
    msiexec.StopWatch(pid);
    WATCHLIST_ENTRY* e = main.FindPID(pid);
    if (!e) return false;
    if (e->IsRoot())
        e->ended = true;
    else
        main.StopWatch(pid);
    // Returns true only when every remaining entry has ended and at least one entry was newly
    // marked done, so the finish is reported once.
    for (const auto& x : main.Entries())
        if (!x.ended) return false;
    bool marked = false;
    for (auto& x : main.Entries())
        if (!x.SignalReceived_SetupIsDone) {
            x.SignalReceived_SetupIsDone = true;
            marked = true;
        }
    return marked;
}

// Only roots are flagged done; other entries keep their state.
void TWatchState::FinishAll() {
    for (auto& e : main.Entries())
        if (e.IsRoot()) e.SignalReceived_SetupIsDone = true;
}

// Returns nullopt both for an unknown id and for an entry with an empty folder.
std::optional<std::u16string> TWatchState::FolderOf(uint32_t pid) const {
    const WATCHLIST_ENTRY* e = main.FindPID(pid);
    if (!e || e->FolderName.empty()) return std::nullopt;
    return e->FolderName;
}

}  // namespace pv::watch
