// A test-only stand-in for the file-system filter driver: the port's server. It answers the
// logger's commands, sends notifications for the processes, registry changes and file writes that
// cooperative fake setups announce, holds each registry change until the logger replied, checks
// right after the reply that the undo record is on disk, and appends the file events of watched
// processes to their "log.txt" in the driver's line form. Everything it sees goes to a log:
//   pvdrvsim.exe <port name> <log file>
// It ends when the logger disconnects.
//
// Live mode (a real setup, which announces nothing):
//   pvdrvsim.exe <port name> <log file> -LIVE [folder to leave out ...]
// Before the setup starts it copies the registry keys a setup may touch (HKLM\SOFTWARE with
// WOW6432Node, HKLM\SYSTEM\CurrentControlSet\Services, the user's Software; at most 200,000 keys)
// and then watches: new processes (a process list polled every 20 ms) are reported to the logger
// as the driver reports them; the folders a setup writes to (Program Files of both kinds,
// ProgramData, the user's AppData with the Start menu, Windows) with ReadDirectoryChangesW; the
// copied trees with RegNotifyChangeKeyValue. It cannot tell which process wrote a file or a value:
// what it sees is given to the watched root whose processes run (the newest, when several do),
// including what happened up to 3 s before the root was seen. File lines go to the root's
// "log.txt" as they come ("*" before the first write to a file that existed, as the driver
// marks it). The registry changes are reported when the root's last watched process has ended,
// before its end: for each, the simulator puts the state from its copy back, sends the held
// notification (so the logger records the state before the setup), and after the reply puts the
// setup's state back again. A key the setup created is reported as created, then each of its
// values as set. Processes, files and values of Wine's own ("Software\Wine") are left out.
#include <windows.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "monitoring/driver_messages.h"
#include "monitoring/tests/standins/registry_copy.h"
#include "monitoring/tests/standins/standin_common.h"

using namespace pv;

namespace {

std::wstring g_port;
std::wstring g_logFile;
std::mutex g_logLock;
HANDLE g_msg = INVALID_HANDLE_VALUE;
std::mutex g_notifyLock;  // one held notification at a time
std::atomic<uint64_t> g_messageId{1};
std::atomic<uint32_t> g_fileWrites{0};
std::atomic<bool> g_sessionOpen{false};

std::mutex g_stateLock;
std::map<uint32_t, std::wstring> g_folders;  // watched pid -> raw log folder
std::set<std::wstring> g_written;            // upper-cased paths written in this session
std::set<uint32_t> g_announced;              // processes that announced themselves
uint32_t g_ignoredPid = 0;
std::wstring g_ignoredName;

void Log(const std::wstring& line) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (FILE* f = _wfopen(g_logFile.c_str(), L"ab")) {
        const std::string u = standin::ToUtf8(line) + "\r\n";
        fwrite(u.data(), 1, u.size(), f);
        fclose(f);
    }
}

std::wstring Upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(::towupper(c));
    return s;
}

// "\DosDevices\C:\...\log.txt" -> "C:\..."
std::wstring FolderOfLogPath(const std::u16string& p) {
    std::wstring s(p.begin(), p.end());
    const std::wstring prefix = L"\\DosDevices\\";
    if (s.compare(0, prefix.size(), prefix) == 0) s.erase(0, prefix.size());
    const size_t slash = s.rfind(L'\\');
    return slash == std::wstring::npos ? s : s.substr(0, slash);
}

bool OverlappedIo(bool write, void* buffer, DWORD size, DWORD& done) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = write ? ::WriteFile(g_msg, buffer, size, nullptr, &ov) : ::ReadFile(g_msg, buffer, size, nullptr, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) ok = TRUE;
    if (ok) ok = ::GetOverlappedResult(g_msg, &ov, &done, TRUE);
    ::CloseHandle(ov.hEvent);
    return ok != FALSE;
}

int64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

std::wstring FolderOf(uint32_t pid) {
    std::lock_guard<std::mutex> lock(g_stateLock);
    const auto it = g_folders.find(pid);
    return it == g_folders.end() ? std::wstring() : it->second;
}

// Sends one notification; for held kinds waits for the reply. False when the logger is gone.
bool Notify(drvmsg::Notification n, drvmsg::Reply* reply) {
    std::lock_guard<std::mutex> lock(g_notifyLock);
    n.messageId = g_messageId++;
    n.replyLength = static_cast<uint32_t>(drvmsg::kReplySize);
    drvmsg::Bytes bytes = drvmsg::EncodeNotification(n);
    DWORD done = 0;
    if (!OverlappedIo(true, bytes.data(), static_cast<DWORD>(bytes.size()), done)) return false;
    if (!reply) return true;
    uint8_t answer[2048];
    if (!OverlappedIo(false, answer, sizeof answer, done)) return false;
    const auto r = drvmsg::ParseReply({reinterpret_cast<const char*>(answer), done});
    if (!r || done != drvmsg::kReplySize) {
        Log(L"BAD-REPLY size=" + std::to_wstring(done));
        return false;
    }
    if (r->messageId != n.messageId) Log(L"BAD-REPLY-ID " + std::to_wstring(r->messageId));
    *reply = *r;
    return true;
}

void AppendLogLine(uint32_t pid, const std::wstring& line) {
    const std::wstring folder = FolderOf(pid);
    if (folder.empty() || !g_sessionOpen) return;
    const std::wstring file = folder + L"\\log.txt";
    HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Log(L"LOG-WRITE-FAILED " + file);
        return;
    }
    std::wstring text;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) text += L'\xFEFF';
    text += line + L"\r\n";
    DWORD written = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
    ::CloseHandle(h);
}

// A held registry change: notification, reply, then the undo record must be on disk already.
void HeldRegistry(uint32_t kind, uint32_t pid, const std::wstring& name, const std::wstring& kernelKey, bool expectRecord) {
    const std::wstring folder = FolderOf(pid);
    const std::wstring undo = folder.empty() ? std::wstring() : folder + L"\\undo.reg";
    const int64_t before = undo.empty() ? -1 : FileSize(undo);
    drvmsg::Notification n;
    n.pid = pid;
    n.kind = kind;
    n.textA = std::u16string(name.begin(), name.end());
    n.textB = std::u16string(kernelKey.begin(), kernelKey.end());
    drvmsg::Reply r;
    if (!Notify(n, &r)) return;
    const int64_t after = undo.empty() ? -1 : FileSize(undo);
    const bool grew = after > before;
    Log(std::wstring(kind == drvmsg::kKindSetValue ? L"SETVAL " : L"MKKEY ") + std::to_wstring(pid) + L" " + kernelKey +
        L" " + name + (folder.empty() ? L" unwatched" : grew ? L" UNDO-OK" : expectRecord ? L" UNDO-MISSING" : L" no-record"));
}

void NotifyEnded(uint32_t pid) {
    drvmsg::Notification n;
    n.pid = pid;
    n.ended = 1;
    n.kind = drvmsg::kKindProcess;
    Notify(n, nullptr);
    Log(L"ENDED " + std::to_wstring(pid));
}

void WatchProcessEnd(uint32_t pid) {
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return;
    std::thread([h, pid] {
        ::WaitForSingleObject(h, INFINITE);
        ::CloseHandle(h);
        NotifyEnded(pid);
    }).detach();
}

// ---- live mode ------------------------------------------------------------------------------

bool g_live = false;
bool g_logEvents = false;  // PV_SIM_EVENTS=1: every directory change seen goes to the log
std::vector<std::wstring> g_liveExcluded;  // upper-cased folders whose changes are not the setup's

struct RegArea {
    HKEY root;
    std::wstring path;    // below the root
    std::wstring kernel;  // the root's kernel name, "\REGISTRY\MACHINE" or "\REGISTRY\USER"
    HKEY notifyKey = nullptr;
    HANDLE changed = nullptr;
    standin::RegTreeCopy before;
};
std::vector<RegArea> g_areas;
std::mutex g_reportLock;  // one registry report at a time

struct PendingFile {
    DWORD tick;
    DWORD action;
    std::wstring path;
};
std::mutex g_liveLock;
std::map<uint32_t, std::vector<uint32_t>> g_groups;  // root -> its watched processes, in order
std::map<uint32_t, int> g_alive;                     // root -> processes still running
std::vector<uint32_t> g_activeRoots;                 // roots with running processes, oldest first
std::set<uint32_t> g_livePids;                       // processes followed to their end
std::set<std::wstring> g_created;                    // upper-cased paths the session created
std::vector<PendingFile> g_pending;                  // changes seen while no root ran
std::atomic<DWORD> g_lastChange{0};

std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    uint8_t buffer[512];
    DWORD got = 0;
    std::wstring out;
    if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got)) {
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            out = text;
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return out;
}

void ArmNotification(RegArea& a) {
    if (!a.notifyKey) return;
    ::ResetEvent(a.changed);
    ::RegNotifyChangeKeyValue(a.notifyKey, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, a.changed, TRUE);
}

standin::RegTreeCopy CopyArea(const RegArea& a) {
    standin::RegTreeCopy copy;
    size_t budget = 200000;
    const std::vector<std::wstring> skip = {Upper(a.path + L"\\Wine"), Upper(a.path + L"\\WOW6432Node\\Wine")};
    standin::CopyRegistryTree(a.root, a.path, copy, budget, skip);
    if (budget == 0) Log(L"LIVE-REGISTRY-BOUNDED " + a.path);
    return copy;
}

void PrepareRegistry() {
    const std::wstring sid = UserSid();
    g_areas.push_back({HKEY_LOCAL_MACHINE, L"SOFTWARE", L"\\REGISTRY\\MACHINE"});
    g_areas.push_back({HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services", L"\\REGISTRY\\MACHINE"});
    if (!sid.empty()) g_areas.push_back({HKEY_USERS, sid + L"\\Software", L"\\REGISTRY\\USER"});
    size_t keys = 0;
    for (auto& a : g_areas) {
        a.before = CopyArea(a);
        keys += a.before.size();
        a.changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (::RegOpenKeyExW(a.root, a.path.c_str(), 0, KEY_NOTIFY | KEY_WOW64_64KEY, &a.notifyKey) != ERROR_SUCCESS)
            a.notifyKey = nullptr;
        ArmNotification(a);
    }
    Log(L"LIVE-REGISTRY-COPIED " + std::to_wstring(keys) + L" keys");
}

bool SetValue(HKEY root, const std::wstring& key, const standin::RegValueCopy& v) {
    HKEY h = nullptr;
    if (::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const LONG rc = ::RegSetValueExW(h, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    ::RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

void DeleteValue(HKEY root, const std::wstring& key, const std::wstring& name) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return;
    ::RegDeleteValueW(h, name.c_str());
    ::RegCloseKey(h);
}

// The registry changes since the copy, reported for pid: each state before the setup is put back
// while the logger records it. Afterwards the copy is the present state.
void ReportRegistry(uint32_t pid) {
    std::lock_guard<std::mutex> report(g_reportLock);
    int reported = 0;
    for (auto& a : g_areas) {
        if (a.notifyKey && ::WaitForSingleObject(a.changed, 0) != WAIT_OBJECT_0) continue;
        const standin::RegTreeCopy now = CopyArea(a);
        const std::wstring kernelPrefix = a.kernel + L"\\";
        // Keys the setup created: the topmost of each new tree is taken away whole, then every new
        // key is created again, parents first, and each of its values set again.
        std::vector<const standin::RegKeyCopy*> created;
        for (const auto& [up, key] : now)
            if (!a.before.count(up)) created.push_back(&key);
        for (const auto* key : created) {
            const size_t slash = key->path.rfind(L'\\');
            const std::wstring parentUp = slash == std::wstring::npos ? std::wstring() : Upper(key->path.substr(0, slash));
            if (!a.before.count(parentUp)) continue;  // goes with its new parent
            ::RegDeleteTreeW(a.root, key->path.c_str());
            ::RegDeleteKeyExW(a.root, key->path.c_str(), KEY_WOW64_64KEY, 0);
        }
        for (const auto* key : created) {
            HeldRegistry(drvmsg::kKindCreateKey, pid, L"", kernelPrefix + key->path, true);
            HKEY h = nullptr;
            if (::RegCreateKeyExW(a.root, key->path.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &h,
                                  nullptr) == ERROR_SUCCESS)
                ::RegCloseKey(h);
            for (const auto& [upName, v] : key->values) {
                HeldRegistry(drvmsg::kKindSetValue, pid, v.name, kernelPrefix + key->path, true);
                SetValue(a.root, key->path, v);
            }
            ++reported;
        }
        // Values the setup set in keys that were there.
        for (const auto& [up, key] : now) {
            const auto old = a.before.find(up);
            if (old == a.before.end()) continue;
            for (const auto& [upName, v] : key.values) {
                const auto was = old->second.values.find(upName);
                if (was != old->second.values.end() && was->second == v) continue;
                if (was == old->second.values.end())
                    DeleteValue(a.root, key.path, v.name);
                else
                    SetValue(a.root, key.path, was->second);
                HeldRegistry(drvmsg::kKindSetValue, pid, v.name, kernelPrefix + key.path, true);
                SetValue(a.root, key.path, v);
                ++reported;
            }
        }
        a.before = now;
        ArmNotification(a);
    }
    Log(L"LIVE-REGISTRY-REPORTED " + std::to_wstring(pid) + L" " + std::to_wstring(reported));
}

bool LiveExcluded(const std::wstring& up) {
    for (const auto& e : g_liveExcluded)
        if (up.compare(0, e.size(), e) == 0 && (up.size() == e.size() || up[e.size()] == L'\\')) return true;
    return false;
}

// One file change given to root: the first write to a path in the session is logged.
void FileChangeForRoot(uint32_t root, DWORD action, const std::wstring& path) {
    const std::wstring up = Upper(path);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
    bool first = false, existed = false;
    {
        std::lock_guard<std::mutex> lock(g_stateLock);
        if (action == FILE_ACTION_ADDED || action == FILE_ACTION_RENAMED_NEW_NAME) g_created.insert(up);
        first = g_written.insert(up).second;
        existed = first && action == FILE_ACTION_MODIFIED && !g_created.count(up);
    }
    if (!first) return;
    ++g_fileWrites;
    Log(L"LIVE-FILE " + std::to_wstring(root) + L" " + std::to_wstring(action) + L" " + path);
    AppendLogLine(root, (existed ? L"*" : L"") + path);
}

void FileChange(DWORD action, const std::wstring& path) {
    if (action == FILE_ACTION_REMOVED || action == FILE_ACTION_RENAMED_OLD_NAME) return;
    if (LiveExcluded(Upper(path))) return;
    if (g_logEvents) Log(L"LIVE-EVENT " + std::to_wstring(action) + L" " + path);
    g_lastChange = ::GetTickCount();
    uint32_t root = 0;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (!g_activeRoots.empty()) {
            root = g_activeRoots.back();
        } else {
            g_pending.push_back({::GetTickCount(), action, path});
            if (g_pending.size() > 10000) g_pending.erase(g_pending.begin());
        }
    }
    if (root) FileChangeForRoot(root, action, path);
}

// Wine watches the subfolders of a watched tree only once some process has opened them (and
// those made later): each folder below is opened once and kept open (at most 50,000).
std::vector<HANDLE> g_openFolders;
void OpenSubfolders(const std::wstring& folder, size_t& budget) {
    WIN32_FIND_DATAW d{};
    HANDLE f = ::FindFirstFileW((folder + L"\\*").c_str(), &d);
    if (f == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> subs;
    do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (!wcscmp(d.cFileName, L".") || !wcscmp(d.cFileName, L"..")) continue;
        subs.push_back(folder + L"\\" + d.cFileName);
    } while (::FindNextFileW(f, &d));
    ::FindClose(f);
    for (const auto& sub : subs) {
        if (budget == 0) return;
        --budget;
        HANDLE h = ::CreateFileW(sub.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) g_openFolders.push_back(h);
        OpenSubfolders(sub, budget);
    }
}

void WatchFolder(const std::wstring& folder, HANDLE dir) {
    Log(L"LIVE-WATCHING " + folder);
    std::vector<DWORD> buffer(64 * 1024 / sizeof(DWORD));
    for (;;) {
        DWORD got = 0;
        if (!::ReadDirectoryChangesW(dir, buffer.data(), static_cast<DWORD>(buffer.size() * sizeof(DWORD)), TRUE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE,
                                     &got, nullptr, nullptr)) {
            Log(L"LIVE-WATCH-FAILED " + folder + L" " + std::to_wstring(::GetLastError()));
            break;
        }
        if (got == 0) {
            Log(L"LIVE-OVERFLOW " + folder);
            continue;
        }
        const uint8_t* at = reinterpret_cast<const uint8_t*>(buffer.data());
        for (;;) {
            const auto* n = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
            FileChange(n->Action, folder + L"\\" + std::wstring(n->FileName, n->FileNameLength / sizeof(wchar_t)));
            if (!n->NextEntryOffset) break;
            at += n->NextEntryOffset;
        }
    }
    ::CloseHandle(dir);
}

void StartFolderWatchers() {
    const wchar_t* vars[] = {L"ProgramW6432", L"ProgramFiles(x86)", L"ProgramData", L"USERPROFILE", L"SystemRoot"};
    std::set<std::wstring> seen;
    for (const wchar_t* v : vars) {
        wchar_t value[MAX_PATH] = {};
        if (!::GetEnvironmentVariableW(v, value, MAX_PATH)) continue;
        std::wstring folder = value;
        if (std::wstring(v) == L"USERPROFILE") folder += L"\\AppData";
        if (!seen.insert(Upper(folder)).second) continue;
        HANDLE dir = ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (dir == INVALID_HANDLE_VALUE) continue;
        std::thread(WatchFolder, folder, dir).detach();
        ::Sleep(100);  // the watch is set before its subfolders are opened
        size_t budget = 50000;
        OpenSubfolders(folder, budget);
        Log(L"LIVE-FOLDERS-OPENED " + folder + L" " + std::to_wstring(50000 - budget));
    }
}

// The end of a root's last watched process: the changes settle, the registry is reported, then
// every process of the root ends for the logger, the root last.
void LiveEnded(uint32_t pid, uint32_t root) {
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (--g_alive[root] > 0) return;
    }
    // Directory changes come a little after the writes: wait for 500 ms without any (at most 5 s).
    const DWORD start = ::GetTickCount();
    while (::GetTickCount() - start < 5000 && ::GetTickCount() - g_lastChange.load() < 500) ::Sleep(50);
    ::Sleep(100);
    std::vector<uint32_t> group;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (g_alive[root] > 0) return;  // a process of the root started meanwhile
        group = g_groups[root];
    }
    ReportRegistry(root);
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        g_activeRoots.erase(std::remove(g_activeRoots.begin(), g_activeRoots.end(), root), g_activeRoots.end());
        g_groups.erase(root);
        g_alive.erase(root);
    }
    std::reverse(group.begin(), group.end());
    std::stable_partition(group.begin(), group.end(), [root](uint32_t p) { return p != root; });
    for (uint32_t p : group) NotifyEnded(p);
}

// A watched process of root, followed to its end.
void LiveWatch(uint32_t pid, uint32_t root) {
    if (!root) root = pid;
    std::vector<PendingFile> replay;
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        if (!g_livePids.insert(pid).second) return;
        g_groups[root].push_back(pid);
        ++g_alive[root];
        if (std::find(g_activeRoots.begin(), g_activeRoots.end(), root) == g_activeRoots.end()) {
            g_activeRoots.push_back(root);
            // What happened shortly before the root was seen is its own too.
            for (const auto& f : g_pending)
                if (::GetTickCount() - f.tick < 3000) replay.push_back(f);
            g_pending.clear();
        }
    }
    for (const auto& f : replay) FileChangeForRoot(root, f.action, f.path);
    HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    std::thread([h, pid, root] {
        if (h) {
            ::WaitForSingleObject(h, INFINITE);
            ::CloseHandle(h);
        }
        LiveEnded(pid, root);
    }).detach();
}

// New processes, as the driver reports their creation.
void PollProcesses(uint32_t loggerPid) {
    std::set<uint32_t> known;
    bool first = true;
    for (;;) {
        HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snap == INVALID_HANDLE_VALUE) {
            ::Sleep(20);
            continue;
        }
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        std::vector<PROCESSENTRY32W> fresh;
        for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
            if (known.insert(e.th32ProcessID).second && !first) fresh.push_back(e);
        ::CloseHandle(snap);
        first = false;
        for (const auto& p : fresh) {
            if (p.th32ProcessID == loggerPid || p.th32ProcessID == ::GetCurrentProcessId()) continue;
            if (!FolderOf(p.th32ProcessID).empty()) continue;  // watched by command already
            std::wstring image;
            if (HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, p.th32ProcessID)) {
                wchar_t path[1024];
                DWORD size = 1024;
                if (::QueryFullProcessImageNameW(h, PROCESS_NAME_NATIVE, path, &size)) image.assign(path, size);
                ::CloseHandle(h);
            }
            if (image.empty()) image = p.szExeFile;
            drvmsg::Notification n;
            n.pid = p.th32ProcessID;
            n.parentPid = p.th32ParentProcessID;
            n.kind = drvmsg::kKindProcess;
            n.textA = std::u16string(image.begin(), image.end());
            drvmsg::Reply r;
            if (!Notify(n, &r)) return;
            Log(L"PROCESS " + std::to_wstring(n.pid) + L" parent=" + std::to_wstring(n.parentPid) +
                L" watch=" + std::to_wstring(r.watch) + L" orig=" + std::to_wstring(r.originalSetupPid) + L" image=" + image);
            if (r.watch == 1) {
                {
                    std::lock_guard<std::mutex> lock(g_stateLock);
                    g_folders.emplace(n.pid, FolderOfLogPath(r.logPath));
                }
                LiveWatch(n.pid, r.originalSetupPid);
            }
        }
        ::Sleep(20);
    }
}


std::wstring HandleSetupRequest(const std::wstring& request) {
    const auto f = standin::SplitTabs(request);
    const std::wstring& verb = f[0];
    const uint32_t pid = f.size() > 1 ? static_cast<uint32_t>(_wtoi(f[1].c_str())) : 0;
    if (verb == L"HELLO" && f.size() >= 4) {
        // HELLO pid parent image
        drvmsg::Notification n;
        n.pid = pid;
        n.parentPid = static_cast<uint32_t>(_wtoi(f[2].c_str()));
        n.kind = drvmsg::kKindProcess;
        const std::wstring device = standin::ToDevicePath(f[3]);
        n.textA = std::u16string(device.begin(), device.end());
        {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_announced.insert(pid);
        }
        WatchProcessEnd(pid);
        drvmsg::Reply r;
        if (!Notify(n, &r)) return L"OK";
        if (r.watch == 1) {
            std::lock_guard<std::mutex> lock(g_stateLock);
            g_folders.emplace(pid, FolderOfLogPath(r.logPath));
        }
        Log(L"PROCESS " + std::to_wstring(pid) + L" parent=" + f[2] + L" watch=" + std::to_wstring(r.watch) +
            L" orig=" + std::to_wstring(r.originalSetupPid) + L" log=" + std::wstring(r.logPath.begin(), r.logPath.end()));
        return L"OK";
    }
    if (verb == L"MKKEY" && f.size() >= 4) {  // MKKEY pid exists path
        HeldRegistry(drvmsg::kKindCreateKey, pid, L"", f[3], f[2] == L"0");
        return L"GO";
    }
    if (verb == L"SETVAL" && f.size() >= 4) {  // SETVAL pid path name
        HeldRegistry(drvmsg::kKindSetValue, pid, f[3], f[2], true);
        return L"GO";
    }
    if (verb == L"WRITE" && f.size() >= 3) {  // WRITE pid path
        const std::wstring up = Upper(f[2]);
        const bool watched = !FolderOf(pid).empty();
        bool first = false;
        if (watched) {
            std::lock_guard<std::mutex> lock(g_stateLock);
            first = g_written.insert(up).second;
        }
        const bool existed = ::GetFileAttributesW(f[2].c_str()) != INVALID_FILE_ATTRIBUTES;
        if (watched) ++g_fileWrites;
        AppendLogLine(pid, (first && existed ? L"*" : L"") + f[2]);
        return L"GO";
    }
    if ((verb == L"RENDIR" || verb == L"RENFILE") && f.size() >= 4) {
        AppendLogLine(pid, std::wstring(verb == L"RENDIR" ? L"<#" : L"<-") + standin::ToDevicePath(f[2]));
        AppendLogLine(pid, L"->" + standin::ToDevicePath(f[3]));
        return L"GO";
    }
    if (verb == L"BENCHSET" && f.size() >= 4) {  // BENCHSET pid count key: held value changes, timed
        const int count = _wtoi(f[2].c_str());
        LARGE_INTEGER freq, a, b;
        ::QueryPerformanceFrequency(&freq);
        ::QueryPerformanceCounter(&a);
        for (int i = 0; i < count; ++i) {
            drvmsg::Notification n;
            n.pid = pid;
            n.kind = drvmsg::kKindSetValue;
            const std::wstring name = L"v" + std::to_wstring(i);
            n.textA.assign(name.begin(), name.end());
            n.textB.assign(f[3].begin(), f[3].end());
            drvmsg::Reply r;
            if (!Notify(n, &r)) break;
        }
        ::QueryPerformanceCounter(&b);
        return std::to_wstring((b.QuadPart - a.QuadPart) * 1000000 / freq.QuadPart);
    }
    if (verb == L"BENCHWRITE" && f.size() >= 5) {  // BENCHWRITE pid count folder distinct: file events, one batch
        const std::wstring folder = FolderOf(pid);
        const int count = _wtoi(f[2].c_str()), distinct = std::max(1, _wtoi(f[4].c_str()));
        std::wstring text = L"\xFEFF";
        for (int i = 0; i < count; ++i) text += f[3] + L"\\f" + std::to_wstring(i % distinct) + L".dat\r\n";
        HANDLE h = ::CreateFileW((folder + L"\\log.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        if (h != INVALID_HANDLE_VALUE) {
            ::WriteFile(h, text.data(), static_cast<DWORD>(text.size() * 2), &written, nullptr);
            ::CloseHandle(h);
        }
        g_fileWrites += count;
        return L"GO";
    }
    return L"?";
}

void ServeSetupClient(HANDLE pipe) {
    std::vector<wchar_t> buffer(8192);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size() * 2), &got, nullptr)) break;
        const std::wstring answer = HandleSetupRequest(std::wstring(buffer.data(), got / 2));
        DWORD written = 0;
        if (!::WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size() * 2), &written, nullptr)) break;
    }
    ::CloseHandle(pipe);
}

void ServeSetups() {
    const std::wstring name = standin::SetupPipe(g_port);
    for (;;) {
        HANDLE pipe = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                         PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return;
        if (!::ConnectNamedPipe(pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            ::CloseHandle(pipe);
            continue;
        }
        std::thread(ServeSetupClient, pipe).detach();
    }
}

void Answer(HANDLE cmd, HRESULT hr, const void* data, uint32_t n) {
    std::vector<uint8_t> out(8 + n);
    memcpy(out.data(), &hr, 4);
    memcpy(out.data() + 4, &n, 4);
    if (n) memcpy(out.data() + 8, data, n);
    DWORD written = 0;
    ::WriteFile(cmd, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    g_port = argv[1];
    g_logFile = argv[2];
    if (argc > 3 && std::wstring(argv[3]) == L"-LIVE") {
        g_live = true;
        wchar_t flag[8] = {};
        g_logEvents = ::GetEnvironmentVariableW(L"PV_SIM_EVENTS", flag, 8) && flag[0] == L'1';
        for (int i = 4; i < argc; ++i) {
            std::wstring e = Upper(argv[i]);
            while (!e.empty() && e.back() == L'\\') e.pop_back();
            g_liveExcluded.push_back(e);
        }
        PrepareRegistry();
        StartFolderWatchers();
    }
    HANDLE cmd = ::CreateNamedPipeW(standin::PortPipe(g_port, L".cmd").c_str(), PIPE_ACCESS_DUPLEX,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    g_msg = ::CreateNamedPipeW(standin::PortPipe(g_port, L".msg").c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    if (cmd == INVALID_HANDLE_VALUE || g_msg == INVALID_HANDLE_VALUE) return 3;
    std::thread(ServeSetups).detach();
    Log(L"READY");
    if (!::ConnectNamedPipe(cmd, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 4;
    uint8_t buffer[65536];
    DWORD got = 0;
    if (!::ReadFile(cmd, buffer, sizeof buffer, &got, nullptr) || got != 4) return 5;
    uint32_t loggerPid = 0;
    memcpy(&loggerPid, buffer, 4);
    Answer(cmd, S_OK, nullptr, 0);
    {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!::ConnectNamedPipe(g_msg, &ov)) {
            const DWORD e = ::GetLastError();
            if (e == ERROR_IO_PENDING) ::WaitForSingleObject(ov.hEvent, INFINITE);
        }
        ::CloseHandle(ov.hEvent);
    }
    Log(L"CONNECTED " + std::to_wstring(loggerPid));
    if (g_live) std::thread(PollProcesses, loggerPid).detach();
    for (;;) {
        if (!::ReadFile(cmd, buffer, sizeof buffer, &got, nullptr)) break;
        const auto c = drvmsg::ParseCommand({reinterpret_cast<const char*>(buffer), got});
        if (!c) {
            Log(L"CMD-BAD size=" + std::to_wstring(got));
            Answer(cmd, E_INVALIDARG, nullptr, 0);
            continue;
        }
        std::wstring detail;
        switch (c->code) {
        case drvmsg::kBeginSession:
            g_sessionOpen = true;
            break;
        case drvmsg::kEndSession:
            g_sessionOpen = false;
            break;
        case drvmsg::kWatchProcess: {
            std::lock_guard<std::mutex> lock(g_stateLock);
            // A process watched by command (not announced by a cooperative setup): its end is
            // reported all the same.
            if (g_folders.emplace(c->pid, FolderOfLogPath(c->text)).second && !g_announced.count(c->pid)) {
                if (g_live)
                    std::thread(LiveWatch, c->pid, c->originalSetupPid).detach();
                else
                    WatchProcessEnd(c->pid);
            }
            detail = L" " + std::to_wstring(c->pid) + L" " + std::to_wstring(c->parentPid) + L" " +
                     std::to_wstring(c->originalSetupPid) + L" " + std::wstring(c->text.begin(), c->text.end());
            break;
        }
        case drvmsg::kIgnoreProcessName:
            g_ignoredName.assign(c->text.begin(), c->text.end());
            detail = L" " + g_ignoredName;
            break;
        default:
            break;
        }
        Log(L"CMD " + std::to_wstring(c->code) + L" size=" + std::to_wstring(got) + detail);
        if (c->code == drvmsg::kQueryCounters) {
            const uint32_t counters[3] = {g_fileWrites.load(), 1, 0};
            Answer(cmd, S_OK, counters, sizeof counters);
        } else {
            Answer(cmd, S_OK, nullptr, 0);
        }
    }
    Log(L"DISCONNECTED");
    return 0;
}
