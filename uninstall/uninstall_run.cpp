/*
 * Runs the uninstall of each chosen program and then undoes what its install protocol recorded.
 * Run walks Items and calls DoUninstall_Software for each one. That method adapts and launches the
 * program's own uninstaller (Choose_UninstallCommand, Plan_UninstallLaunch) and watches program
 * folders with TDirWatcher threads. The watchers queue removed paths under dirWatcherLock_, and
 * DeliverDeletedFiles hands those paths over on the run's own thread during the sliced wait. After
 * the wait, callbacks may confirm an undo plan, which is applied in a fixed order: services,
 * processes, files, registry from a saved backup, and uninstall keys. Counts go into
 * TUninstallTotals, and Prepare_ResultScreen reports them and clears the stop flags.
 */
#include "uninstall/uninstall_run.h"

#include <shellapi.h>
#include <shlobj.h>
#include <srrestoreptapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "foundation/canonical_path.h"
#include "foundation/cancellation.h"
#include "foundation/link_safe_delete.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/textutil.h"
#include "monitoring/protocol_reader.h"
#include "foundation/environment.h"
#include "backup/registry_backup.h"

namespace pv {

namespace {

// Ends in a backslash, so a service name can be appended directly to form its key.
const std::wstring kServicesKey = L"SYSTEM\\CurrentControlSet\\Services\\";

// Replaces every occurrence of `from` (ignoring case) in a text padded with one blank at each
// end, so that a switch at the very end of the command is found as well.
struct Padded {
    std::wstring t;
    // Text strips one character at each end, so it relies on t still starting and ending with a
    // blank. The replacement patterns in use start and end with a blank, so their replacements
    // keep it.
    explicit Padded(const std::wstring& s) : t(L" " + s + L" ") {}
    bool Has(const wchar_t* sw) const { return FindI(t, sw) != std::wstring::npos; }
    void Replace(const wchar_t* from, const wchar_t* to) { t = ReplaceAllI(t, from, to); }
    std::wstring Text() const { return t.substr(1, t.size() - 2); }
};

// Inserts " <switch>" right after the program token.
std::wstring InsertAfterProgram(const std::wstring& command, const std::wstring& sw) {
    const std::wstring t = Trim(command);
    size_t end;
    if (!t.empty() && t[0] == L'"') {
        const size_t q = t.find(L'"', 1);
        // With an unclosed quote the whole text counts as the program token, and the switch goes
        // at the end.
        end = q == std::wstring::npos ? t.size() : q + 1;
    } else {
        end = Split_ProgramToken(t).size();
    }
    const std::wstring tail = t.substr(end);
    // Example: "msiexec /x{A}" has its end at 7 and the tail " /x{A}", which starts with a blank,
    // so the result is "msiexec /norestart /x{A}". A tail with no leading blank gets one added.
    return t.substr(0, end) + L" " + sw + (tail.empty() || tail[0] == L' ' ? tail : L" " + tail);
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR p = nullptr;
    std::wstring out;
    // The buffer is freed whether or not the call succeeded, as this API requires; freeing null
    // does nothing.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &p)) && p) out = p;
    ::CoTaskMemFree(p);
    return out;
}

bool WaitServiceStopped(SC_HANDLE svc, DWORD timeoutMs) {
    // 64-bit ticks give a deadline that does not wrap. The status is polled every 25 ms, and the
    // method returns false on a failed query or on timeout.
    const ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        SERVICE_STATUS st{};
        if (!::QueryServiceStatus(svc, &st)) return false;
        if (st.dwCurrentState == SERVICE_STOPPED) return true;
        if (::GetTickCount64() > end) return false;
        ::Sleep(25);
    }
}

std::wstring JoinNames(const std::vector<std::wstring>& names) {
    std::wstring out;
    // Example: {"a", "b"} gives "a, b"; an empty list gives empty text.
    for (const auto& n : names) out += (out.empty() ? L"" : L", ") + n;
    return out;
}

std::wstring ProcessImage(HANDLE h) {
    wchar_t buf[MAX_PATH * 2];
    DWORD n = MAX_PATH * 2;
    // n goes in as the buffer size and comes back as the length without the terminator.
    if (!::QueryFullProcessImageNameW(h, 0, buf, &n)) return {};
    return std::wstring(buf, n);
}

}  // namespace

// ---- the uninstall command ---------------------------------------------------------------

bool is_InnoUninstaller(const std::wstring& command) { return ContainsI(command, L"\\UNINS0"); }
bool is_MsiUninstaller(const std::wstring& command) { return ContainsI(command, L"MSIEXEC"); }

std::wstring Split_ProgramToken(const std::wstring& command, std::wstring* rest) {
    const std::wstring t = Trim(command);
    std::wstring program, after;
    if (!t.empty() && t[0] == L'"') {
        const size_t q = t.find(L'"', 1);
        // Takes the text between the quotes without them; with no closing quote it takes
        // everything after the first quote.
        program = t.substr(1, q == std::wstring::npos ? std::wstring::npos : q - 1);
        after = q == std::wstring::npos ? std::wstring() : t.substr(q + 1);
    } else {
        // Up to a ".EXE" that ends a word, so "C:\Program Files\x\un.exe /S" stays whole: the
        // first such name that exists, else the first of them.
        size_t end = std::wstring::npos;
        for (size_t at = FindI(t, L".EXE"); at != std::wstring::npos; at = FindI(t, L".EXE", at + 1)) {
            const size_t e = at + 4;
            // Only an ".EXE" at the end of the text or before a blank or tab counts, so
            // "a.exe.bak" is passed over.
            if (e != t.size() && t[e] != L' ' && t[e] != L'\t') continue;
            if (end == std::wstring::npos) end = e;
            // Example: for "C:\a.exe b\c.exe /S", "C:\a.exe" wins if it exists; otherwise
            // "C:\a.exe b\c.exe" wins if it exists, and if neither exists the first stays.
            if (FileExists(t.substr(0, e))) {
                end = e;
                break;
            }
        }
        // With no such name, the token runs up to the first blank, or takes the whole text when
        // there is none.
        if (end == std::wstring::npos) end = std::min(t.find(L' '), t.size());
        program = t.substr(0, end);
        after = t.substr(end);
    }
    if (rest) *rest = Trim(after);
    return program;
}

std::wstring Adapt_UninstallCommand(const std::wstring& command, bool hide, bool answer) {
    // MSI is tested before Inno, so a command matching both is treated as MSI.
    if (is_MsiUninstaller(command)) {
        Padded p(Trim(command));
        // The install switch /I before a product code becomes the remove switch /X.
        p.Replace(L" /I{", L" /X{");
        p.Replace(L" /I {", L" /X {");
        // With hide, the shown UI levels become /qn; with answer, they become /qb-. If both flags
        // were set, hide would run first and leave nothing for answer to replace, but
        // Choose_UninstallCommand never sets both.
        for (const wchar_t* ui : {L" /qb ", L" /qr ", L" /qf "}) {
            if (hide) p.Replace(ui, L" /qn ");
            if (answer) p.Replace(ui, L" /qb- ");
        }
        p.Replace(L" /promptrestart ", L" /norestart ");
        p.Replace(L" /forcerestart ", L" /norestart ");
        std::wstring c = p.Text();
        // Has works on padded text and ignores case, so a "/NoRestart" at the very end of the
        // command is found.
        if (!Padded(c).Has(L" /NORESTART ")) c = InsertAfterProgram(c, L"/norestart");
        if (hide) {
            // Each switch is inserted right after the program, so the last one inserted comes
            // first. Example with hide: "msiexec /x{A}" becomes "msiexec /quiet /qn /norestart
            // /x{A}".
            if (!Padded(c).Has(L" /QN ")) c = InsertAfterProgram(c, L"/qn");
            if (!Padded(c).Has(L" /QUIET ")) c = InsertAfterProgram(c, L"/quiet");
        }
        if (answer && !Padded(c).Has(L" /QB- ")) c = InsertAfterProgram(c, L"/qb-");
        return c;
    }
    if (is_InnoUninstaller(command)) {
        std::wstring c = Trim(command);
        if (hide) {
            Padded p(c);
            // The pattern " /SILENT " needs a blank in front, so it never matches inside
            // "/VERYSILENT". Inno switches are appended at the end of the command.
            p.Replace(L" /SILENT ", L" /VERYSILENT ");
            c = p.Text();
            if (!Padded(c).Has(L" /VERYSILENT ")) c += L" /VERYSILENT";
        }
        if (answer && !Padded(c).Has(L" /SILENT ")) c += L" /SILENT";
        if (!Padded(c).Has(L" /SUPPRESSMSGBOXES ")) c += L" /SUPPRESSMSGBOXES";
        if (!Padded(c).Has(L" /NORESTART ")) c += L" /NORESTART";
        return c;
    }
    // Empty for any other uninstaller; Choose_UninstallCommand then keeps the command unchanged.
    return {};
}

std::wstring Choose_UninstallCommand(const std::wstring& command, const TDoUninstallOptions& options) {
    std::wstring c;
    // HideOrgSetups takes precedence over AutoUseOrgSetups.
    if (options.HideOrgSetups)
        c = Adapt_UninstallCommand(command, true, false);
    else if (options.AutoUseOrgSetups)
        c = Adapt_UninstallCommand(command, false, true);
    else
        return command;
    return c.empty() ? command : c;
}

TUninstallLaunch Plan_UninstallLaunch(const std::wstring& command) {
    TUninstallLaunch plan;
    const std::wstring c = Trim(ExpandEnvironment(command));
    if (c.empty()) return plan;
    std::wstring rest;
    // An ".EXE" anywhere in the text, even in the arguments, selects a CreateProcess launch.
    if (ContainsI(c, L".EXE")) {
        plan.kind = TUninstallLaunch::Process;
        const std::wstring program = Split_ProgramToken(c, &rest);
        // Quoted, so that CreateProcess never tries the shorter names a blank would allow.
        plan.commandLine = L"\"" + program + L"\"" + (rest.empty() ? L"" : L" " + rest);
        return plan;
    }
    plan.kind = TUninstallLaunch::Shell;
    if (c[0] == L'"') {
        plan.program = Split_ProgramToken(c, &rest);
        plan.parameters = rest;
        return plan;
    }
    // An unquoted document path with blanks: the shortest prefix that names an existing file.
    for (size_t blank = c.find(L' '); blank != std::wstring::npos; blank = c.find(L' ', blank + 1)) {
        const std::wstring prefix = c.substr(0, blank);
        // Only prefixes that contain a backslash are tried. Example: for "C:\My Docs\r.cmd /q",
        // the method tries "C:\My" and then "C:\My Docs\r.cmd"; the first one that exists becomes
        // the program, with "/q" as its parameters.
        if (prefix.find(L'\\') != std::wstring::npos && FileExists(prefix)) {
            plan.program = prefix;
            plan.parameters = Trim(c.substr(blank));
            return plan;
        }
    }
    if (FileExists(c)) {
        plan.program = c;
        return plan;
    }
    // As a last resort, the program runs up to the first blank and the rest becomes parameters.
    plan.program = Split_ProgramToken(c, &rest);
    plan.parameters = rest;
    return plan;
}

// ---- folder watchers ---------------------------------------------------------------------

TDirWatcher::~TDirWatcher() { Stop(); }

bool TDirWatcher::Start(const std::wstring& folder, NotifyFn onRemoved, ErrorFn onError) {
    Stop();
    // folder_ ends in a backslash, because the names that are reported are relative and get
    // appended to it.
    folder_ = IncludeTrailingBackslash(folder);
    notify_ = std::move(onRemoved);
    error_ = std::move(onError);
    // All share modes are allowed, so other processes can still rename and delete inside the
    // watched folder while it is open.
    dir_.reset(::CreateFileW(folder_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
    if (!dir_) return false;
    // Both events are manual-reset. Loop sets armed_ once its first read is queued, or when that
    // first read fails.
    stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    armed_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_ || !armed_) return false;
    running_ = false;
    thread_ = std::thread([this] { Loop(); });
    ::WaitForSingleObject(armed_.get(), 10000);
    if (!running_) {
        Stop();
        return false;
    }
    // Listing the tree once after arming makes removals in nested folders visible.
    std::vector<std::wstring> pending{ExcludeTrailingBackslash(folder_)};
    while (!pending.empty()) {
        const std::wstring dir = std::move(pending.back());
        pending.pop_back();
        WIN32_FIND_DATAW d;
        UniqueFind h(::FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                        FIND_FIRST_EX_LARGE_FETCH));
        if (!h) continue;
        do {
            // Reparse points and the "." and ".." entries are not entered; the listing itself is
            // discarded.
            if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                wcscmp(d.cFileName, L".") != 0 && wcscmp(d.cFileName, L"..") != 0)
                pending.push_back(dir + L"\\" + d.cFileName);
        } while (::FindNextFileW(h.get(), &d));
    }
    return true;
}

void TDirWatcher::Stop() {
    // Does nothing to the thread when none runs; the directory handle is closed either way. Start
    // creates a new stop_ event each time.
    if (thread_.joinable()) {
        ::SetEvent(stop_.get());
        thread_.join();
    }
    dir_.reset();
}

void TDirWatcher::Loop() {
    std::vector<DWORD> buffer(16384);  // 64 KiB, DWORD-aligned as the call requires
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    bool armedOnce = false;
    // Reports the error and, if arming never happened, releases Start's wait with running_ still
    // false.
    auto fail = [&](DWORD code) {
        if (error_) error_(code, ErrorText(code));
        if (!armedOnce) ::SetEvent(armed_.get());
    };
    for (;;) {
        ::ResetEvent(event.get());
        // Watches the whole tree (TRUE), but only file-name changes, so removed folders themselves
        // are not reported.
        if (!::ReadDirectoryChangesW(dir_.get(), buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)), TRUE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &ov, nullptr)) {
            fail(::GetLastError());
            return;
        }
        // Arming is reported only after the first read is queued, so every removal made after
        // Start returns is caught.
        if (!armedOnce) {
            armedOnce = true;
            running_ = true;
            ::SetEvent(armed_.get());
        }
        HANDLE waits[2] = {event.get(), stop_.get()};
        const DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        DWORD bytes = 0;
        // On stop or a failed wait, the pending read is cancelled and awaited, because the buffer
        // and the OVERLAPPED must outlive it.
        if (w != WAIT_OBJECT_0) {
            ::CancelIo(dir_.get());
            ::GetOverlappedResult(dir_.get(), &ov, &bytes, TRUE);
            return;
        }
        if (!::GetOverlappedResult(dir_.get(), &ov, &bytes, FALSE)) {
            fail(::GetLastError());
            return;
        }
        // Zero bytes means the buffer overflowed and those changes are lost; the loop simply
        // queues the next read.
        if (bytes == 0) {
            DebugLine(L"DirectoryWatcher: too many changes at once in " + folder_ + L", some were not reported");
            continue;
        }
        const BYTE* p = reinterpret_cast<const BYTE*>(buffer.data());
        const BYTE* end = p + bytes;
        for (;;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p);
            // Each record is bounds-checked before it is read. Records are chained by
            // NextEntryOffset, and the last one has 0.
            if (p + offsetof(FILE_NOTIFY_INFORMATION, FileName) > end) break;
            // FileNameLength counts bytes, and the name has no terminator.
            const size_t chars = info->FileNameLength / sizeof(wchar_t);
            if (reinterpret_cast<const BYTE*>(info->FileName + chars) > end) break;
            // The callback runs on this watcher thread, not on the run's thread.
            if (info->Action == FILE_ACTION_REMOVED && notify_) notify_(folder_ + std::wstring(info->FileName, chars));
            if (info->NextEntryOffset == 0) break;
            p += info->NextEntryOffset;
        }
    }
}

// ---- results -----------------------------------------------------------------------------

void TUninstallTotals::Add(const TUninstallTotals& o) {
    FilesDeleted += o.FilesDeleted;
    BytesDeleted += o.BytesDeleted;
    RegKeysDeleted += o.RegKeysDeleted;
    RegValuesDeleted += o.RegValuesDeleted;
    OtherActions += o.OtherActions;
    DeepScanObjectsDeleted += o.DeepScanObjectsDeleted;
}

// ---- the run -----------------------------------------------------------------------------

TDoUninstall::TDoUninstall() = default;

TDoUninstall::~TDoUninstall() {
    // Watcher threads are joined before the members they call back into are destroyed.
    for (auto& w : watchers_) w->Stop();
}

void TDoUninstall::Status(const wchar_t* key, const std::wstring& object) {
    if (OnStatus) OnStatus(key, object);
}

int64_t TDoUninstall::Add_SourceTree_To_UninstallList(const TUninstallTree& tree) {
    Items.clear();
    bool anyChecked = false;
    // If any node is checked, all checked nodes are taken; otherwise only the first selected node
    // is.
    for (size_t i = 0; i < tree.Count(); ++i) anyChecked |= tree.At(i).checked;
    for (size_t i = 0; i < tree.Count(); ++i) {
        const auto& n = tree.At(i);
        if (anyChecked ? n.checked : n.selected) {
            Items.push_back(n.data);
            if (!anyChecked) break;
        }
    }
    int64_t total = 0;
    for (auto& d : Items) {
        if (d.SizeKB == 0 && !d.InstallLocation.empty()) {
            int64_t count = 0, bytes = 0;
            CountFilesDeep(ExcludeTrailingBackslash(d.InstallLocation), count, bytes);
            if (bytes > 0) {
                // Rounds to the nearest KB: 1600 bytes is 1.5625 KB, which becomes 2. The result
                // is cached for the install folder.
                const uint64_t kb = static_cast<uint64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0));
                d.SizeKB = static_cast<uint32_t>(kb);
                TUninstallManager::Cache_Set_SizeKB(d.InstallLocation, kb);
            }
        }
        // The total is in bytes but built from KB, so it is a rounded figure.
        total += static_cast<int64_t>(d.SizeKB) * 1024;
    }
    return total;
}

void TDoUninstall::Abort() {
    // Both flags are read by the Run loop, WaitSlice and the settle loop.
    STOP = true;
    AbortRequested = true;
}

std::set<std::wstring> TDoUninstall::SearchResteInDirs() const {
    std::lock_guard<std::mutex> lock(dirWatcherLock_);
    // Returns a copy taken under the lock, while the watchers may keep inserting.
    return GLOBAL_SEARCH_RESTE_IN_DIRS;
}

int64_t TDoUninstall::DirWatcherFilesDeleted() const {
    std::lock_guard<std::mutex> lock(dirWatcherLock_);
    return fDirWatcher_FilesDeleted;
}

void TDoUninstall::DirWatcher_Notify(const std::wstring& path) {
    // Called on watcher threads; every piece of shared state it touches is changed under
    // dirWatcherLock_.
    std::lock_guard<std::mutex> lock(dirWatcherLock_);
    DebugLine(L"Deleted: " + path);
    ++fDirWatcher_FilesDeleted;
    // Records the folder of each removed file, in upper case. Run clears the set before each
    // program.
    GLOBAL_SEARCH_RESTE_IN_DIRS.insert(Upper(ExtractFolder(path)));
    pendingDeleted_.push_back(path);
}

// A watcher that reports an error (access lost, folder gone) has ended its own thread by then; it
// is released with the others after the wait.
void TDoUninstall::DirWatcher_Error(DWORD code, const std::wstring& text) {
    DebugLine(L"DirectoryWatcher->Error with code " + std::to_wstring(code) + L" and description: " + text);
}

void TDoUninstall::DeliverDeletedFiles() {
    std::vector<std::wstring> paths;
    {
        std::lock_guard<std::mutex> lock(dirWatcherLock_);
        // Swaps under the lock and then calls out without it, so watcher threads are not held up
        // while the callback runs.
        paths.swap(pendingDeleted_);
    }
    if (OnDeletedFile)
        for (const auto& p : paths) OnDeletedFile(p);
}

bool TDoUninstall::WaitSlice() {
    ::SleepEx(20, TRUE);
    DeliverDeletedFiles();
    if (OnIdle) OnIdle();
    // False as soon as any reason to stop waiting has been set.
    return !(Stop_waiting_for_OriginalSetup || STOP || AbortRequested || Terminating);
}

bool TDoUninstall::EntryStillThere(const TTreeData_Uninstall& data) const {
    if (data.Key.empty() || !data.root) return false;
    if (!RegKeyExists(data.root, data.Key)) return false;
    // If the entry had an UninstallString when the run began, losing that value counts as the
    // entry being gone, even if its key remains.
    return !entryHadUninstallString_ || RegValueExists(data.root, data.Key, L"UninstallString");
}

bool TDoUninstall::UninstallerStillThere(const TTreeData_Uninstall& data) const {
    if (Trim(data.Command).empty()) return false;
    if (is_MsiUninstaller(data.Command)) return true;  // the Windows Installer stays
    // Any other uninstaller counts as present only while its file exists.
    const std::wstring file = Extract_FileFromCommandLine(data.Command);
    return !file.empty() && FileExists(file);
}

void TDoUninstall::LogUndoPlan(const TUndoPlan& plan) const {
    const auto& p = plan.Items;
    const auto f = p.FileCounts(), s = p.ServiceCounts(), r = p.RegistryCounts();
    DebugLine(L"(Uninstallmodul) undo plan of " + plan.Protocol + L": files " + std::to_wstring(f.accepted) + L"/" +
              std::to_wstring(f.refused) + L" refused, folders " + std::to_wstring(p.folders.size()) + L", services " +
              std::to_wstring(s.accepted) + L"/" + std::to_wstring(s.refused) + L" refused, processes " +
              std::to_wstring(p.processes.size()) + L", registry " + std::to_wstring(r.accepted) + L"/" +
              std::to_wstring(r.refused) + L" refused");
    auto refused = [](undoplan::Refusal why, const std::u16string& what) {
        DebugLine(L"(Uninstallmodul) undo plan refuses (" + FromU16(undoplan::RefusalName(why)) + L"): " + FromU16(what));
    };
    for (const auto& i : p.files)
        if (i.refusal != undoplan::Refusal::None) refused(i.refusal, i.path);
    for (const auto& i : p.services)
        if (i.refusal != undoplan::Refusal::None) refused(i.refusal, i.name + u" " + i.image);
    for (const auto& i : p.registry)
        if (i.refusal != undoplan::Refusal::None)
            refused(i.refusal, i.text.empty() ? std::u16string(regfile::RootName(i.root)) + u"\\" + i.key : i.text);
}

bool TDoUninstall::Run() {
    STATS_TOTALOBJECTS = static_cast<uint32_t>(ItemCount());
    STATS_SUCCESS = STATS_ERRORS = 0;
    Totals = {};
    GLOBAL_COUNT_FILES_DELETE_ONREBOOT = 0;
    Results.clear();
    DebugLine(L"DOUNINSTALL ; number in Tree = " + std::to_wstring(STATS_TOTALOBJECTS));
    // Returns false only when nothing was chosen; failed or stopped items still give true.
    if (STATS_TOTALOBJECTS == 0) return false;
    RESULT_ABORTED_STEP1 = false;
    // STOP is checked between items, so items after a stop are neither run nor counted.
    for (size_t i = 0; i < ItemCount() && !STOP; ++i) {
        if (OnProgress) OnProgress(i, ItemCount());
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_UNINSTALL");
        bool ok = false;
        std::wstring name;
        if (UNINSTALL_TYP == uninstallType_Software) {
            const TTreeData_Uninstall& item = Items[i];
            name = item.DisplayName;
            {
                std::lock_guard<std::mutex> lock(dirWatcherLock_);
                // Cleared so the set holds only the folders of the program being run.
                GLOBAL_SEARCH_RESTE_IN_DIRS.clear();
            }
            if (OnProgramStart) OnProgramStart(item);
            TUninstallItemResult r = DoUninstall_Software(item);
            ok = r.Success;
            Totals.Add(r.Counts);
            if (OnProgramDone) OnProgramDone(item, r);
            Results.push_back(std::move(r));
        } else {
            name = L"#" + std::to_wstring(i);
            // Other kinds of items go to RemoveOtherItem; without that callback they count as
            // failures.
            ok = RemoveOtherItem ? RemoveOtherItem(i, Totals) : false;
        }
        if (ok) {
            ++STATS_SUCCESS;
            DebugLine(L"Uninstall success = " + name);
        } else {
            ++STATS_ERRORS;
            DebugLine(L"***ERROR: Uninstall failed = " + name);
        }
    }
    {
        std::lock_guard<std::mutex> lock(dirWatcherLock_);
        GLOBAL_SEARCH_RESTE_IN_DIRS.clear();
    }
    DebugLine(L"PV8 : POST Uninstall Steps now");
    return true;
}

TUninstallItemResult TDoUninstall::DoUninstall_Software(const TTreeData_Uninstall& data) {
    TUninstallItemResult r;
    r.DisplayName = data.DisplayName;
    TUninstallTotals& t = r.Counts;
    // Reset for each program, so an earlier request to stop waiting does not cut this wait short.
    Stop_waiting_for_OriginalSetup = false;
    {
        std::lock_guard<std::mutex> lock(dirWatcherLock_);
        fDirWatcher_FilesDeleted = 0;
        pendingDeleted_.clear();
    }
    // Recorded before the uninstaller runs, for EntryStillThere to use.
    entryHadUninstallString_ =
        !data.Key.empty() && data.root && RegValueExists(data.root, data.Key, L"UninstallString");

    // For a broken entry no uninstaller is started; its entry is removed further down instead.
    const bool broken = data.defekt || Trim(data.Command).empty();
    bool ran = false, startFailed = false;
    // A 32-bit program's command names its folders as that program sees them.
    const std::wstring command = IsFrom32BitView(data) ? AsThirtyTwoBitProgramMeansIt(data.Command) : data.Command;
    const std::wstring C = Choose_UninstallCommand(command, Options);
    if (data.defekt && !Trim(C).empty())
        DebugLine(L"(Uninstallmodul) uninstaller missing, not started: " + data.Command);
    if (!broken && !Trim(C).empty()) {
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_ORGSETUP");
        // Folder watchers: the install folder, or else both program folders.
        if (Options.DeepScan) {
            std::vector<std::wstring> folders;
            if (!data.InstallLocation.empty()) {
                folders.push_back(IncludeTrailingBackslash(data.InstallLocation));
            } else {
                // Upper case with a trailing backslash; the size check drops a lookup that gave no
                // folder.
                const std::wstring pf = IncludeTrailingBackslash(Upper(KnownFolder(FOLDERID_ProgramFiles)));
                const std::wstring pf86 = IncludeTrailingBackslash(Upper(KnownFolder(FOLDERID_ProgramFilesX86)));
                if (pf.size() > 1) folders.push_back(pf);
                // The 32-bit program folder is added only when it differs, so no folder is watched
                // twice.
                if (pf86.size() > 1 && pf86 != pf) folders.push_back(pf86);
            }
            for (const auto& f : folders) {
                auto w = std::make_unique<TDirWatcher>();
                DebugLine(L"Watch: " + f);
                // A watcher that cannot start is only logged, and removals in its folder are not
                // counted.
                if (w->Start(
                        f, [this](const std::wstring& p) { DirWatcher_Notify(p); },
                        [this](DWORD code, const std::wstring& text) { DirWatcher_Error(code, text); }))
                    watchers_.push_back(std::move(w));
                else
                    DebugLine(L"DirectoryWatcher->cannot watch " + f);
            }
        }

        // Inno and MSI are recognised from the original command, not from the adapted one.
        const bool inno = is_InnoUninstaller(data.Command);
        const bool msi = is_MsiUninstaller(data.Command);
        const TUninstallLaunch plan = Plan_UninstallLaunch(C);
        TProcessTree tree;
        // The uninstaller's copies of itself start from the temporary folder it inherits.
        {
            wchar_t temp[MAX_PATH + 1];
            const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
            // GetTempPathW returns the length without the terminator, or the size it needs when
            // the buffer is too small; the path is used only when it fits.
            if (n > 0 && n <= MAX_PATH) tree.FollowFolder(std::wstring(temp, n));
        }
        DWORD pid = 0;
        if (plan.kind == TUninstallLaunch::Process) {
            r.CommandRun = plan.commandLine;
            STARTUPINFOW si{};
            si.cb = sizeof si;
            si.dwFlags = STARTF_USESHOWWINDOW;
            si.wShowWindow = SW_SHOWNORMAL;
            DWORD error = 0;
            if (tree.Start(plan.commandLine, ProgramFolder, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, si, error)) {
                pid = tree.RootId();
                DebugLine(L"WinExec32 ErrorCode = 259");
                if (!tree.InJob()) DebugLine(L"(Uninstallmodul) uninstaller runs outside a job; its processes are followed by parent");
            } else {
                startFailed = true;
                r.StartError = error;
                DebugLine(L"WinExec32 ErrorCode = -1 (" + ErrorText(r.StartError) + L")");
            }
        } else {
            r.CommandRun = plan.parameters.empty() ? plan.program : plan.program + L" " + plan.parameters;
            DebugLine(L"ShellExecuteW now");
            SHELLEXECUTEINFOW sei{};
            sei.cbSize = sizeof sei;
            // NOCLOSEPROCESS returns a process handle only when a process was started. Without
            // one, pid stays 0 and the tree gets no root.
            sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
            sei.lpFile = plan.program.c_str();
            sei.lpParameters = plan.parameters.empty() ? nullptr : plan.parameters.c_str();
            sei.lpDirectory = ProgramFolder.empty() ? nullptr : ProgramFolder.c_str();
            sei.nShow = SW_SHOWNORMAL;
            if (::ShellExecuteExW(&sei)) {
                if (sei.hProcess) {
                    pid = ::GetProcessId(sei.hProcess);
                    tree.SetRoot(UniqueHandle(sei.hProcess));
                }
                DebugLine(L"ShellExecuteW ErrorCode = " + std::to_wstring(reinterpret_cast<INT_PTR>(sei.hInstApp)));
            } else {
                startFailed = true;
                r.StartError = ::GetLastError();
                DebugLine(L"ShellExecuteW ErrorCode = " + std::to_wstring(reinterpret_cast<INT_PTR>(sei.hInstApp)) +
                          L" (" + ErrorText(r.StartError) + L")");
            }
        }
        DebugLine(L"PV7->Before OrgUninstall: OrgUninstall PID = " + std::to_wstring(pid));
        if (inno) DebugLine(L"PV7->Before OrgUninstall: is_inno=true");
        if (msi) DebugLine(L"PV7->Before OrgUninstall: is_msi=true");

        if (!startFailed) {
            ran = true;
            // The uninstaller's own file, for the Inno test: it deletes itself as its last step.
            const std::wstring innoFile = inno ? Extract_FileFromCommandLine(command) : std::wstring();
            bool keyGone = false, innoFileNoted = false;
            ULONGLONG keyGoneAt = 0;
            for (bool waiting = true; waiting;) {
                // Each outer pass runs up to five slices of about 20 ms, refreshing the tree after
                // each slice, before the end tests are made.
                for (int i = 0; i < 5 && waiting; ++i) {
                    waiting = WaitSlice();
                    // Processes that join are adopted while they run; the job keeps those whose
                    // parent has already ended.
                    tree.Refresh();
                }
                // Without AutoWait, the wait ends only through Stop_waiting_for_OriginalSetup or
                // the stop flags.
                if (!waiting || !Options.AutoWait) continue;
                if (!keyGone && !EntryStillThere(data)) {
                    keyGone = true;
                    keyGoneAt = ::GetTickCount64();
                    DebugLine(L"PV7->OrgUninstall : is_UninstallKeyDeleted=true");
                }
                if (!keyGone) continue;
                if (!tree.AllEnded()) {
                    // Example: with EndTimeoutMs at 60000, processes still running 60 s after the
                    // entry went end the wait with EndTimedOut set.
                    if (::GetTickCount64() - keyGoneAt < Options.EndTimeoutMs) continue;
                    // The entry is gone, but something the uninstaller started keeps running: the
                    // wait ends and says what still runs.
                    r.EndTimedOut = true;
                    DebugLine(L"PV7->OrgUninstall : still running after the entry went: " + JoinNames(tree.Running()));
                    waiting = false;
                    continue;
                }
                // For Inno, the wait also lasts until the uninstaller's own file is gone, and this
                // step has no time limit.
                if (inno && FileExists(innoFile)) {
                    if (!innoFileNoted) DebugLine(L"PV7->OrgUninstall : INNO->OrgUninstallEXE still exists: " + innoFile);
                    innoFileNoted = true;
                    continue;
                }
                DebugLine(L"PV7->OrgUninstall : is_OrgUninstallTerminated=true");
                r.EndDetected = true;
                waiting = false;
            }
            DebugLine(L"OrgSetup done (or STOP clicked)");
            tree.Refresh();
            // An uninstaller that has just done its work may still be ending: a moment for it.
            const ULONGLONG settleUntil = ::GetTickCount64() + 3000;
            // The settle wait lasts up to 3 s and is skipped after a timeout; it also ends on any
            // stop.
            while (!r.EndTimedOut && !tree.AllEnded() && ::GetTickCount64() < settleUntil && !STOP && !AbortRequested &&
                   !Terminating) {
                ::SleepEx(20, TRUE);
                DeliverDeletedFiles();
                if (OnIdle) OnIdle();
                tree.Refresh();
            }
            r.ProcessesEnded = tree.AllEnded();
            if (!r.ProcessesEnded) {
                r.StillRunning = JoinNames(tree.Running());
                DebugLine(L"(Uninstallmodul) still running: " + r.StillRunning);
            }
        }
        DebugLine(L"stopping DirWatchers now");
        for (auto& w : watchers_) w->Stop();
        watchers_.clear();
        DebugLine(L"stopping DirWatchers done");
        // This last delivery hands over removals reported between the final slice and the stop.
        DeliverDeletedFiles();
    }
    // Removals seen by the watchers count as deleted files; without watchers this adds 0.
    t.FilesDeleted += DirWatcherFilesDeleted();

    bool entryKept = false;
    if (broken) {
        std::wstring box;
        // When the removal fails, the message text from Delete_UninstallEntry is kept for the
        // result.
        if (Delete_UninstallEntry(data, true, &box)) {
            t.RegKeysDeleted += 1;
            r.Outcome = TUninstallOutcome::EntryRemoved;
        } else {
            entryKept = true;
            r.ErrorBox = box;
            r.Outcome = TUninstallOutcome::EntryKept;
        }
    }

    // An uninstall that left both its entry and its uninstaller (cancelled, failed) left the
    // program installed: its protocol is undone and its leftovers are searched only when the
    // person says so.
    // Nothing is asked after an abort, or when there is neither a protocol nor a leftover search.
    r.StillInstalled = !broken && EntryStillThere(data) && UninstallerStillThere(data);
    if (r.StillInstalled) {
        const bool somethingToDo = Options.DeepScan || !ProtocolOf(data).empty();
        const bool stopped = STOP || AbortRequested || Terminating;
        // Going on requires no stop, something to do, and a ConfirmAfterIncomplete callback that
        // returns true.
        r.GoOnDeclined = stopped || !somethingToDo || !(ConfirmAfterIncomplete && ConfirmAfterIncomplete(data, r));
        DebugLine(L"(Uninstallmodul) still installed after its uninstaller, " +
                  std::wstring(r.GoOnDeclined ? L"left as it is: " : L"going on as asked: ") + data.DisplayName);
    }

    std::wstring undoFile;
    undoBackupSet_.clear();
    // A declined program gets no protocol, so the undo is skipped; ProtocolOf fills undoFile.
    const std::wstring protocol = r.GoOnDeclined ? std::wstring() : ProtocolOf(data, &undoFile);
    if (!protocol.empty()) {
        TUndoPlanInputs inputs;
        inputs.OwnerOf = OwnerOf;
        // An entry whose backup failed keeps its key.
        if (entryKept) {
            inputs.KeptRoot = data.root;
            inputs.KeptKey = data.Key;
        }
        const ULONGLONG planStart = ::GetTickCount64();
        const TUndoPlan plan = MakeUndoPlan(data, protocol, undoFile, inputs);
        DebugLine(L"(Uninstallmodul) undo plan made in " + std::to_wstring(::GetTickCount64() - planStart) + L" ms");
        LogUndoPlan(plan);
        bool use = plan.Read;
        // A plan with nothing in it changes nothing: there is nothing to ask about.
        const bool nothing = plan.Read && plan.Items.Empty();
        // The question about a foreign protocol comes first, then the plan itself; a missing
        // callback counts as no.
        if (use && !nothing && plan.WrittenByAnotherAccount()) {
            r.ForeignProtocol = true;
            use = ConfirmForeignProtocol && ConfirmForeignProtocol(data, plan);
            DebugLine(L"(Uninstallmodul) protocol written by another account (" + plan.ProtocolOwnerSid + L", " +
                      plan.UndoOwnerSid + L"): " + (use ? L"used as asked" : L"not used"));
        }
        if (use && !nothing) {
            r.UndoPlanShown = true;
            use = ConfirmUndoPlan && ConfirmUndoPlan(data, plan);
        }
        r.UndoDeclined = !use;
        if (use) {
            // Services are stopped before processes are checked, because a service's process ends
            // with its service. Files are deleted after processes end, since a running executable
            // cannot be deleted. Registry changes come next, and uninstall keys last.
            Protocol_RemoveServices(plan, t);
            Protocol_TerminateExes(plan, t);
            Protocol_DeleteFiles(plan, t);
            Protocol_ImportRegUndo(plan, t);
            Protocol_DeleteUninstallKeys(plan, t);
            // The saved state is keyed by the plan's address, so it is cleared before the next
            // program's plan can occupy the same address.
            undoSavedFor_ = nullptr;
            r.ProtocolUndone = true;
        } else {
            DebugLine(L"(Uninstallmodul) protocol not undone: " + protocol);
        }
    }
    if (r.ProtocolUndone) {
        std::wstring v;
        ProtocolText p;
        // The TotalBytes value in the protocol's [Info] section; it becomes 0 when the file or the
        // value cannot be read.
        if (p.Load(protocol) && p.Value(L"Info", L"TotalBytes", v)) protocolBytes_ = ParseInt64(v).value_or(0);
        else protocolBytes_ = 0;
        // The protocols of this entry go with it; those of the older version stay where they are.
        std::vector<std::wstring> files;
        if (!data.Key.empty()) {
            TUninstallManager finder(nullptr, nullptr);
            finder.Search_ALL_ProtokollFiles(Upper(data.Key), files);
        } else {
            files.push_back(protocol);
        }
        for (const auto& f : files) {
            // Only files in the current logs folder are deleted, together with their .reg twin.
            if (LocateProtocolFile(f, LogsFolder, LegacyLogsFolder) != ProtocolLocation::Logs) continue;
            std::wstring twin = f;
            // Example: "X.txt" becomes "X.reg". Any other ending leaves the twin equal to f, and
            // the second pass finds the file already gone.
            if (EndsWithI(twin, L".txt")) twin.replace(twin.size() - 4, 4, L".reg");
            for (const std::wstring& g : {f, twin}) {
                if (!FileExists(g)) continue;
                const int64_t size = FileSize64(g);
                if (DeleteFileForce(g)) {
                    t.FilesDeleted += 1;
                    t.BytesDeleted += size > 0 ? size : 0;
                }
            }
        }
    }

    // Checked after the undo, because Protocol_DeleteUninstallKeys may have removed the entry.
    r.EntryGone = !EntryStillThere(data);
    // A failed start takes precedence, then a broken entry, then an uninstaller that ran.
    if (startFailed) {
        r.Outcome = TUninstallOutcome::StartFailed;
        r.Success = false;
    } else if (broken) {
        r.Success = r.Outcome == TUninstallOutcome::EntryRemoved;
    } else if (ran) {
        r.Success = r.EntryGone && r.ProcessesEnded;
        r.Outcome = r.Success ? TUninstallOutcome::Done : TUninstallOutcome::NotDone;
        if (!r.Success)
            DebugLine(std::wstring(L"(Uninstallmodul) uninstall not done: ") +
                      (r.EntryGone ? L"" : L"the entry is still there; ") +
                      (r.ProcessesEnded ? L"" : L"the uninstaller still runs; ") + data.DisplayName);
    }

    // Estimates of what went, only for a program that really went.
    if (r.Success) {
        // Uses the larger of the protocol's size and the counted bytes, or the catalog size when
        // nothing was counted.
        if (r.ProtocolUndone && protocolBytes_ > t.BytesDeleted) t.BytesDeleted = protocolBytes_;
        if (t.BytesDeleted == 0) t.BytesDeleted = static_cast<int64_t>(data.SizeKB) * 1024;
    }
    // Reset so the next program does not inherit this figure.
    protocolBytes_ = 0;
    return r;
}

std::wstring TDoUninstall::ProtocolOf(const TTreeData_Uninstall& data, std::wstring* undoFile) const {
    if (undoFile) undoFile->clear();
    if (data.Protokollfile.empty()) return {};
    // A protocol outside the log folders is never used.
    if (LocateProtocolFile(data.Protokollfile, LogsFolder, LegacyLogsFolder) == ProtocolLocation::Outside) {
        DebugLine(L"(Uninstallmodul) protocol outside the log folders, not used: " + data.Protokollfile);
        return {};
    }
    const std::wstring protocol = NormalizeDrivePath(data.Protokollfile);
    if (undoFile && protocol.size() > 5) {
        // The undo file is the protocol name with its last three characters replaced: "C:\L\A.txt"
        // becomes "C:\L\A.reg". A different regundofile is only logged, never used.
        const std::wstring reg = protocol.substr(0, protocol.size() - 3) + L"reg";
        if (!data.regundofile.empty() && !EqualsI(NormalizeDrivePath(data.regundofile), reg))
            DebugLine(L"(Uninstallmodul) undo file is not the protocol's own, not used: " + data.regundofile);
        if (FileExists(reg) && LocateProtocolFile(reg, LogsFolder, LegacyLogsFolder) != ProtocolLocation::Outside)
            *undoFile = reg;
    }
    return protocol;
}

void TDoUninstall::Protocol_RemoveServices(const TUndoPlan& plan, TUninstallTotals& t) {
    for (const auto& item : plan.Items.services) {
        // Refused services are skipped, and so are those whose service key is already gone.
        if (item.refusal != undoplan::Refusal::None) continue;
        const std::wstring name = FromU16(item.name);
        if (!RegKeyExists(HKEY_LOCAL_MACHINE, kServicesKey + name)) continue;
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_SERVICES", name);
        UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        if (scm) {
            UniqueScHandle svc(::OpenServiceW(scm.get(), name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
            if (svc) {
                SERVICE_STATUS st{};
                // Waits up to 10 s unless the service was not running. A stop that fails for any
                // other reason still gets the wait.
                if (::ControlService(svc.get(), SERVICE_CONTROL_STOP, &st) || ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
                    WaitServiceStopped(svc.get(), 10000);
                if (!::DeleteService(svc.get()))
                    DebugLine(L"(Uninstallmodul) service not deleted: " + name + L": " + LastErrorText());
            } else {
                DebugLine(L"(Uninstallmodul) service not opened: " + name + L": " + LastErrorText());
            }
        }
        // The key goes once the last handle to a deleted service is closed.
        for (int i = 0; i < 40 && RegKeyExists(HKEY_LOCAL_MACHINE, kServicesKey + name); ++i) ::Sleep(25);
        // Counted only once the service key has gone.
        if (!RegKeyExists(HKEY_LOCAL_MACHINE, kServicesKey + name)) {
            t.OtherActions += 1;
            t.RegKeysDeleted += 1;
        }
    }
}

void TDoUninstall::Protocol_TerminateExes(const TUndoPlan& plan, TUninstallTotals& t) {
    for (const auto& p : plan.Items.processes) {
        UniqueHandle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.pid));
        // Gone, or ended meanwhile (a service's process when its service stopped).
        if (!h || ::WaitForSingleObject(h.get(), 0) == WAIT_OBJECT_0) continue;
        // Still the program the plan names: an id can be used again once its process has ended.
        const CanonicalPathResult image = CanonicalPath(ProcessImage(h.get()));
        // The process's canonical image path must equal the image named in the plan.
        if (!image || !EqualsI(image.path, FromU16(p.image))) continue;
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_TERMINATE_EXE", image.path);
        if (::TerminateProcess(h.get(), 1)) {
            ::WaitForSingleObject(h.get(), 5000);
            t.OtherActions += 1;
        }
    }
}

void TDoUninstall::Protocol_DeleteFiles(const TUndoPlan& plan, TUninstallTotals& t) {
    for (const auto& item : plan.Items.files) {
        if (item.refusal != undoplan::Refusal::None) continue;
        const std::wstring path = FromU16(item.path);
        Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_DELETEFILE", path);
        // The size is read before deletion, and negative sizes count as 0.
        const int64_t size = FileSize64(path);
        DWORD error = 0;
        bool counted = false;
        if (DeleteFileNoFollow(path, &error)) {
            counted = true;
        } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            continue;
        } else if (error == ERROR_NOT_SUPPORTED) {
            // A link now stands where the file was: it is not the file the plan names.
            DebugLine(L"(Uninstallmodul) no plain file any more, left alone: " + path);
        } else if (::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
            counted = true;
            ++GLOBAL_COUNT_FILES_DELETE_ONREBOOT;
            DebugLine(L"(Uninstallmodul) deleted at the next restart: " + path);
        } else {
            DebugLine(L"(Uninstallmodul) file neither deleted nor scheduled: " + path + L": " + LastErrorText());
        }
        if (counted) {
            t.FilesDeleted += 1;
            t.BytesDeleted += size > 0 ? size : 0;
        }
    }
    // The folders that held them, deepest first, once empty.
    for (const auto& f : plan.Items.folders) {
        const std::wstring path = FromU16(f.path);
        if (ReadDirEntry(path).exists && RemoveFolderNoFollow(path)) t.OtherActions += 1;
    }
}

void TDoUninstall::SaveUndoRegistry(const TUndoPlan& plan) {
    // Runs only once per plan: both registry steps call it, and the second call returns at once.
    if (undoSavedFor_ == &plan) return;
    undoSavedFor_ = &plan;
    undoBackupSet_.clear();
    const auto& items = plan.Items.registry;
    // undoSaved_ runs parallel to the plan's items; only entries marked true are changed later.
    undoSaved_.assign(items.size(), false);
    RegistryViewScope view(true);
    std::map<std::wstring, bool> saved;  // each object once: root|key|value, upper case
    bool setFailed = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.refusal != undoplan::Refusal::None || item.action == undoplan::RegAction::None) continue;
        const HKEY root = RootKeyOf(item.root);
        const std::wstring key = FromU16(item.key), value = FromU16(item.value);
        const bool isValue = item.action == undoplan::RegAction::SetValue || item.action == undoplan::RegAction::DeleteValue;
        // A key that is not there has nothing to lose.
        if (!isValue && !RegKeyExists(root, key)) {
            undoSaved_[i] = true;
            continue;
        }
        // Example ids: "ROOT|SOFTWARE\A|NAME|v" for a value and "ROOT|SOFTWARE\A|k" for a key.
        // Items naming the same object share one result.
        const std::wstring id = RootKeyName(root) + L"|" + Upper(key) + (isValue ? L"|" + Upper(value) + L"|v" : L"|k");
        if (const auto it = saved.find(id); it != saved.end()) {
            undoSaved_[i] = it->second;
            continue;
        }
        // The backup set is created at the first object that needs saving. After a failure,
        // setFailed stops further tries and leaves every later item unsaved.
        if (undoBackupSet_.empty() && !setFailed) {
            undoBackupSet_ = Backup_CreateFile(BackupsFolder(), L"UNINSTALL");
            if (undoBackupSet_.empty() ||
                !Backup_WriteInfo(undoBackupSet_, L"UNINSTALL", L"UNINSTALL_PROTOCOL", true, plan.DisplayName)) {
                DebugLine(L"(Uninstallmodul) no backup set for the protocol undo: the registry stays as it is");
                undoBackupSet_.clear();
                setFailed = true;
            }
        }
        const bool ok = !setFailed && (isValue ? Backup_RegistryValue(root, key, value, undoBackupSet_)
                                               : Backup_RegistryKey(root, key, undoBackupSet_));
        if (!ok) DebugLine(L"(Uninstallmodul) not saved, left as it is: " + RootKeyName(root) + L"\\" + key);
        saved[id] = ok;
        undoSaved_[i] = ok;
    }
    // The set is finished once, after all items, and only if it was created.
    if (!undoBackupSet_.empty()) Backup_Finish(undoBackupSet_);
}

bool TDoUninstall::Protocol_ImportRegUndo(const TUndoPlan& plan, TUninstallTotals& t) {
    const auto& items = plan.Items.registry;
    // DeleteEntry items are left for Protocol_DeleteUninstallKeys.
    auto applies = [](const undoplan::RegItem& i) {
        return i.refusal == undoplan::Refusal::None && i.action != undoplan::RegAction::None &&
               i.action != undoplan::RegAction::DeleteEntry;
    };
    // With nothing to apply, no status is shown and no backup is made.
    if (std::none_of(items.begin(), items.end(), applies)) return false;
    Status(L"MESSAGE_PV7_DOUNINSTALL_STATUS_REGISTRY", plan.UndoFile);
    SaveUndoRegistry(plan);
    RegistryViewScope view(true);
    bool any = false;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (!applies(item) || !undoSaved_[i]) continue;
        const HKEY root = RootKeyOf(item.root);
        const std::wstring key = FromU16(item.key), value = FromU16(item.value);
        bool done = false;
        switch (item.action) {
            case undoplan::RegAction::SetValue:
                // Restores the recorded data; the restore is counted under RegValuesDeleted.
                done = RegWriteValue(root, key, value, item.data.empty() ? nullptr : item.data.data(),
                                     static_cast<DWORD>(item.data.size()), item.type);
                if (done) t.RegValuesDeleted += 1;
                break;
            case undoplan::RegAction::DeleteValue:
                // The existence check keeps missing values from being counted.
                done = RegValueExists(root, key, value) && RegDeleteValue(root, key, value);
                if (done) t.RegValuesDeleted += 1;
                break;
            case undoplan::RegAction::DeleteKeyIfEmpty: {
                int values = 0, subkeys = 0;
                // Goes on to delete only a key that exists and has no values and no subkeys.
                if (!RegKeyInfo(root, key, values, subkeys) || values != 0 || subkeys != 0) break;
                [[fallthrough]];
            }
            case undoplan::RegAction::DeleteKey:
                done = RegKeyExists(root, key) && RegDeleteKeyTree(root, key);
                if (done) t.RegKeysDeleted += 1;
                break;
            default:
                break;
        }
        any |= done;
    }
    DebugLine(L"(Uninstallmodul) registry undo applied from " + plan.UndoFile);
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
    return any;
}

void TDoUninstall::Protocol_DeleteUninstallKeys(const TUndoPlan& plan, TUninstallTotals& t) {
    const auto& items = plan.Items.registry;
    // Saves here too when Protocol_ImportRegUndo returned before saving.
    SaveUndoRegistry(plan);
    RegistryViewScope view(true);
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.action != undoplan::RegAction::DeleteEntry || item.refusal != undoplan::Refusal::None || !undoSaved_[i])
            continue;
        const HKEY root = RootKeyOf(item.root);
        const std::wstring key = FromU16(item.key);
        if (RegKeyExists(root, key) && RegDeleteKeyTree(root, key)) t.RegKeysDeleted += 1;
    }
}

TResultSummary TDoUninstall::Prepare_ResultScreen() {
    TResultSummary s;
    s.Total = STATS_TOTALOBJECTS;
    s.Successes = STATS_SUCCESS;
    s.Errors = STATS_ERRORS;
    s.Totals = Totals;
    s.FilesDeleteOnReboot = GLOBAL_COUNT_FILES_DELETE_ONREBOOT;
    // True only when every item succeeded.
    s.AllOk = STATS_SUCCESS == STATS_TOTALOBJECTS && STATS_ERRORS == 0;
    // Statistics are added only for positive counts.
    if (STATS_SUCCESS > 0) AddBackupStatistic(L"TotalUninstalls", STATS_SUCCESS);
    const int64_t objects = Totals.RegKeysDeleted + Totals.RegValuesDeleted + Totals.FilesDeleted;
    if (objects > 0) AddBackupStatistic(L"TotalDeletedObjectsDuringUninstalls", objects);
    if (Totals.BytesDeleted > 0) AddBackupStatistic(L"TotalDeletedObjectsDuringUninstalls_Bytes", Totals.BytesDeleted);
    // Cleared so the next run starts without a pending stop.
    STOP = false;
    AbortRequested = false;
    return s;
}

DWORD TDoUninstall::Create_RestorePoint(std::wstring* errorText) {
    const std::wstring key = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\SystemRestore";
    const wchar_t* freq = L"SystemRestorePointCreationFrequency";
    const bool had = RegValueExists(HKEY_LOCAL_MACHINE, key, freq);
    std::vector<uint8_t> old;
    DWORD oldType = 0;
    if (had) RegReadRaw(HKEY_LOCAL_MACHINE, key, freq, old, oldType);
    // Set to 0 for the call, because Windows otherwise refuses a new point when one was made
    // recently; the old value is restored further down.
    RegWriteInteger(HKEY_LOCAL_MACHINE, key, freq, 0);

    DWORD code = ERROR_NOT_SUPPORTED;
    // When the library or its function is missing, the result stays ERROR_NOT_SUPPORTED.
    UniqueModule lib(::LoadLibraryW(L"srclient.dll"));
    using SetFn = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);
    auto set = lib ? reinterpret_cast<SetFn>(::GetProcAddress(lib.get(), "SRSetRestorePointW")) : nullptr;
    if (set) {
        RESTOREPOINTINFOW info{};
        info.dwEventType = BEGIN_SYSTEM_CHANGE;
        info.dwRestorePtType = APPLICATION_UNINSTALL;
        wcsncpy(info.szDescription, L"Korvath_Purvane", MAX_DESC_W - 1);
        STATEMGRSTATUS st{};
        // Primed with ERROR_INVALID_FUNCTION, so a status the call left untouched can be told
        // apart.
        st.nStatus = ERROR_INVALID_FUNCTION;
        const BOOL ok = set(&info, &st);
        ::SetLastError(0);
        // Made only when Windows says so and gives the point a number.
        if (ok && st.nStatus == ERROR_SUCCESS && st.llSequenceNumber != 0) {
            // Closes the point with the same sequence number; the result of this call is not
            // checked.
            RESTOREPOINTINFOW end{};
            end.dwEventType = END_SYSTEM_CHANGE;
            end.llSequenceNumber = st.llSequenceNumber;
            STATEMGRSTATUS st2{};
            set(&end, &st2);
            code = 0;
        } else if (!ok && st.nStatus != ERROR_SUCCESS && st.nStatus != ERROR_INVALID_FUNCTION) {
            code = st.nStatus;
        }
        DebugLine(L"(Uninstallmodul) restore point: result " + std::to_wstring(ok) + L", status " +
                  std::to_wstring(st.nStatus) + L", number " + std::to_wstring(st.llSequenceNumber));
    }
    // The old value is written back raw with its type, or deleted if it did not exist before.
    if (had)
        RegWriteValue(HKEY_LOCAL_MACHINE, key, freq, old.data(), static_cast<DWORD>(old.size()), oldType);
    else
        RegDeleteValue(HKEY_LOCAL_MACHINE, key, freq);
    // Empty text on success.
    if (errorText) *errorText = code == 0 ? std::wstring() : ErrorText(code);
    return code;
}

}  // namespace pv
