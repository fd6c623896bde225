/*
 * Wraps process start-up, shell verbs, privileges, volume queries, file tests, shell file
 * operations, folder walks and path text behind calls that return plain values. StartProcess feeds
 * RunAndWait and RunNoWait, and ShellExec feeds ShellOpen and RunElevatedAndWait. Every folder
 * walk goes through ForEachEntry. WalkFiles adds depth-first recursion, MatchesMask filtering,
 * optional message pumping through a caller-owned MessagePumpSlice, and checks of the shared
 * AbortRequested flag.
 */
#include "foundation/files_processes.h"

#include <tlhelp32.h>

#include <shellapi.h>

#include "foundation/cancellation.h"
#include "foundation/filetime.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

// ---- processes and system -------------------------------------------------------------

namespace {
bool StartProcess(const std::wstring& commandLine, const std::wstring& folder, int showCmd, UniqueHandle& process,
                  DWORD& pid) {
    // A command line of kMaxCommandLine characters or more is refused, because the limit includes
    // the terminator; the working folder must fit in MAX_PATH.
    if (commandLine.empty() || commandLine.size() >= kMaxCommandLine || folder.size() >= MAX_PATH) return false;
    // CreateProcessW may write into its command-line argument, so it gets a private writable copy
    // that ends in a null.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showCmd);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS,
                          nullptr, folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return false;
    ::CloseHandle(pi.hThread);
    // The thread handle is not needed and is closed at once; the process handle goes to the
    // caller's UniqueHandle, which closes it.
    process.reset(pi.hProcess);
    pid = pi.dwProcessId;
    return true;
}
}  // namespace

// A process that exits with code 0xFFFFFFFF also yields -1 after the cast, so -1 alone cannot tell
// that case from a start failure.
int RunAndWait(const std::wstring& commandLine, const std::wstring& folder, int showCmd) {
    UniqueHandle process;
    DWORD pid = 0;
    if (!StartProcess(commandLine, folder, showCmd, process, pid)) return -1;
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) return -1;
    return static_cast<int>(code);
}

int RunNoWait(const std::wstring& commandLine, const std::wstring& folder, int showCmd, DWORD& processId) {
    UniqueHandle process;
    processId = 0;
    // The exit code is read right after start-up, so for a process that is still running it is
    // normally STILL_ACTIVE (259), not a real result.
    if (!StartProcess(commandLine, folder, showCmd, process, processId)) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

namespace {
bool ShellExec(HWND window, const wchar_t* verb, const std::wstring& file, const std::wstring& parameters,
               int showCmd, bool keepProcess, UniqueHandle& process, std::wstring* error, bool* cancelled) {
    if (cancelled) *cancelled = false;
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // NOASYNC makes the call finish its work before returning, and FLAG_NO_UI keeps the shell from
    // showing its own error dialogs. NOCLOSEPROCESS is asked for only when the caller wants a
    // handle to wait on.
    sei.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | (keepProcess ? SEE_MASK_NOCLOSEPROCESS : 0);
    sei.hwnd = window;
    sei.lpVerb = verb;
    sei.lpFile = file.c_str();
    sei.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    sei.nShow = showCmd;
    if (!::ShellExecuteExW(&sei)) {
        const DWORD err = ::GetLastError();
        // A cancelled prompt, such as a declined elevation request, sets only *cancelled and
        // leaves *error untouched.
        if (err == ERROR_CANCELLED) {
            if (cancelled) *cancelled = true;
        } else if (error) {
            *error = ErrorText(err);
        }
        return false;
    }
    // hProcess can be null even when the call succeeds, and callers must test for that.
    if (keepProcess) process.reset(sei.hProcess);
    return true;
}
}  // namespace

bool ShellOpen(HWND window, const std::wstring& file, const std::wstring& parameters, std::wstring* error,
               bool* cancelled) {
    UniqueHandle none;
    return ShellExec(window, L"open", file, parameters, SW_SHOWNORMAL, false, none, error, cancelled);
}

bool RunElevatedAndWait(HWND window, const std::wstring& file, const std::wstring& parameters, int showCmd,
                        DWORD pollMs, std::wstring* error, bool* cancelled) {
    UniqueHandle process;
    // The process handle is kept so that the wait below has something to wait on.
    if (!ShellExec(window, L"runas", file, parameters, showCmd, true, process, error, cancelled)) return false;
    if (!process) return true;  // the shell handed the work to a running process
    while (::WaitForSingleObject(process.get(), pollMs) == WAIT_TIMEOUT) ProcessMessages();
    return true;
}

bool EnablePrivilege(const std::wstring& name, bool on, std::wstring* error) {
    UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
        if (error) *error = LastErrorText();
        return false;
    }
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    // Attributes of 0 removes the enabled state, so on=false disables the privilege.
    tp.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
    if (!::LookupPrivilegeValueW(nullptr, name.c_str(), &tp.Privileges[0].Luid)) {
        if (error) *error = LastErrorText();
        return false;
    }
    if (!::AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof tp, nullptr, nullptr)) {
        if (error) *error = LastErrorText();
        return false;
    }
    // Success with ERROR_NOT_ALL_ASSIGNED means the token does not hold the privilege.
    const DWORD err = ::GetLastError();
    if (err != ERROR_SUCCESS) {
        if (error) *error = ErrorText(err);
        return false;
    }
    return true;
}

bool RebootWindows() {
    // ExitWindowsEx refuses a reboot without this privilege, so a failure to enable it ends the
    // attempt.
    if (!EnablePrivilege(L"SeShutdownPrivilege", true)) return false;
    return ::ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

std::wstring ErrorText(DWORD code) {
    wchar_t buf[1024];
    // A zero return, when the system has no text for the code, gives an empty string; the trim
    // removes the trailing line break that system messages carry.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf, 1024,
                               nullptr);
    std::wstring text(buf, n);
    return Trim(text);
}

std::wstring LastErrorText() { return ErrorText(::GetLastError()); }

std::wstring GetUserLoginName() {
    wchar_t buf[1024];
    DWORD n = 1024;
    return ::GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

bool ProcessRunning(const std::wstring& exeName) {
    // The snapshot is taken once, so a process that starts or ends afterwards is not seen.
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe))
        if (EqualsI(pe.szExeFile, exeName)) return true;
    return false;
}

std::wstring GetMachineName() {
    wchar_t buf[1024];
    DWORD n = 1024;
    // On success n holds the count of characters copied, without the terminator.
    return ::GetComputerNameW(buf, &n) ? std::wstring(buf, n) : std::wstring();
}

// The state is set to null so that a later RevertFsRedirection call can take it back unchanged.
bool DisableFsRedirection(void*& state) {
    state = nullptr;
    return true;
}
bool EnableFsRedirection() { return true; }
bool RevertFsRedirection(void*) { return true; }

// ---- volumes ---------------------------------------------------------------------------

bool GetVolumeDetails(wchar_t letter, VolumeDetails& out) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    wchar_t label[MAX_PATH + 1] = {}, fs[MAX_PATH + 1] = {};
    DWORD serial = 0, maxComp = 0, flags = 0;
    if (!::GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &maxComp, &flags, fs, MAX_PATH + 1))
        return false;
    out.label = label;
    out.serial = serial;
    out.fileSystem = fs;
    out.flags = flags;
    // A failed space query leaves both sizes at -1, but the details still count as read.
    GetDiskSpace(letter, out.freeBytes, out.totalBytes);
    return true;
}

bool GetDiskSpace(wchar_t letter, int64_t& freeForCaller, int64_t& total) {
    const std::wstring root = std::wstring(1, letter) + L":\\";
    ULARGE_INTEGER freeCaller{}, totalBytes{}, totalFree{};
    if (!::GetDiskFreeSpaceExW(root.c_str(), &freeCaller, &totalBytes, &totalFree)) {
        freeForCaller = total = -1;
        return false;
    }
    freeForCaller = static_cast<int64_t>(freeCaller.QuadPart);
    total = static_cast<int64_t>(totalBytes.QuadPart);
    return true;
}

// Drive A is never tested. Fixed disks and RAM disks both count, so letters could be, for example,
// "CDR".
std::wstring ListFixedDrives() {
    std::wstring letters;
    for (wchar_t c = L'B'; c <= L'Z'; ++c) {
        const wchar_t root[] = {c, L':', L'\\', L'\0'};
        const UINT type = ::GetDriveTypeW(root);
        if (type == DRIVE_FIXED || type == DRIVE_RAMDISK) letters.push_back(c);
    }
    return letters;
}

// ---- files -----------------------------------------------------------------------------

namespace {
bool GetAttributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != FALSE;
}
}  // namespace

int64_t FileSize64(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    // A folder or a missing path gives -1. The high and low halves form the size, e.g. high 1 and
    // low 0 give 4294967296.
    if (!GetAttributes(path, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

double FileTimeLocal(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    // Works for folders too; 0 stands for failure.
    return GetAttributes(path, d) ? FileTimeToLocalDosDate(d.ftLastWriteTime) : 0;
}

double FileCreationTimeLocal(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    return GetAttributes(path, d) ? FileTimeToLocalDosDate(d.ftCreationTime) : 0;
}

bool FileExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    if (path.empty()) return false;
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReparsePoint(const std::wstring& path) {
    // The trailing backslash is removed first, so "C:\link\" and "C:\link" give the same answer.
    const DWORD a = ::GetFileAttributesW(ExcludeTrailingBackslash(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool IsFileLocked(const std::wstring& path) {
    // Opening for read and write with no sharing fails whenever another handle is open. It also
    // fails for a missing or access-denied path, so those count as locked too.
    UniqueFile f(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    return !f;
}

bool IsExistingFileLocked(const std::wstring& path) { return FileExists(path) && IsFileLocked(path); }

bool DeleteFileForce(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    // A read-only file would make DeleteFileW fail, so that flag is cleared first; no other
    // attribute is changed.
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
        ::SetFileAttributesW(path.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    return ::DeleteFileW(path.c_str()) != FALSE;
}

namespace {
std::wstring FullPath(const std::wstring& path) {
    // The first call returns the size needed, including the terminator; the second returns the
    // length without it, which the resize applies.
    DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return {};
    std::wstring buf(n, L'\0');
    n = ::GetFullPathNameW(path.c_str(), n, buf.data(), nullptr);
    buf.resize(n);
    return buf;
}

bool ShellFileOp(UINT func, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags) {
    // Both lists are double-zero-terminated; no fixed buffer, so long paths are never cut.
    std::wstring f = from;
    // c_str already supplies one terminating null, so the pushed one gives the double-null end
    // that SHFileOperationW requires.
    f.push_back(L'\0');
    std::wstring t = to;
    t.push_back(L'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = func;
    op.pFrom = f.c_str();
    // An empty target list is passed as null, which FO_DELETE expects.
    op.pTo = to.empty() ? nullptr : t.c_str();
    op.fFlags = flags;
    // A run the user cancelled counts as failure even when the call itself returns 0.
    return ::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}
}  // namespace

bool DeleteToRecycleBin(const std::wstring& path, RecycleMode mode) {
    // The recycle bin keeps an item only when it is given a fully qualified path.
    const std::wstring full = FullPath(path);
    if (full.empty()) return false;
    // SkipExistenceTest leaves out this check and otherwise behaves like Silent.
    if (mode != RecycleMode::SkipExistenceTest && ::GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES)
        return false;
    FILEOP_FLAGS flags = FOF_ALLOWUNDO;
    switch (mode) {
        case RecycleMode::Silent:
        case RecycleMode::SkipExistenceTest:
            flags |= FOF_NOCONFIRMATION | FOF_SILENT;
            break;
        case RecycleMode::NoErrorUi:
            flags |= FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
            break;
        case RecycleMode::Confirm:
            break;
    }
    return ShellFileOp(FO_DELETE, full, L"", flags);
}

bool MoveWithShell(const std::wstring& from, const std::wstring& to) {
    return ShellFileOp(FO_MOVE, from, to, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT);
}

// ---- walks -----------------------------------------------------------------------------

namespace {
bool IsDots(const wchar_t* name) { return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0)); }
bool IsLink(const WIN32_FIND_DATAW& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsDir(const WIN32_FIND_DATAW& d) { return (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Lists one folder; false when it cannot be listed. The callback returns false to stop.
template <typename F>
bool ForEachEntry(const std::wstring& folder, F&& fn) {
    // FindExInfoBasic skips short 8.3 names and LARGE_FETCH asks for bigger batches; neither
    // changes which entries are listed.
    const std::wstring pattern = IncludeTrailingBackslash(folder) + L"*";
    WIN32_FIND_DATAW d;
    UniqueFind h(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                    FIND_FIRST_EX_LARGE_FETCH));
    if (!h) return false;
    do {
        if (IsDots(d.cFileName)) continue;
        if (!fn(d)) break;
    } while (::FindNextFileW(h.get(), &d));
    // True even when the callback stopped the listing early; false only when the folder could not
    // be opened.
    return true;
}

struct WalkOptions {
    bool abortable = false;
    bool pump = false;
};

// Depth-first file walk: a folder's own matches first, then each subfolder in turn.
// Links are never followed. Returns false when aborted.
bool WalkFiles(const std::wstring& folder, const std::wstring& mask, const WalkOptions& opt, MessagePumpSlice& pump,
               const FileCallback& cb) {
    // The abort flag is checked on entry to each folder, so a set flag stops the walk before
    // another folder is opened.
    if (opt.abortable && AbortRequested) return false;
    const std::wstring base = ExcludeTrailingBackslash(folder);
    // Subfolders are collected and walked only after the listing ends. This means only one find
    // handle is open at a time, however deep the tree goes.
    std::vector<std::wstring> subfolders;
    bool aborted = false;
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& d) {
        if (IsDir(d)) {
            if (!IsLink(d)) subfolders.emplace_back(d.cFileName);
        } else if (MatchesMask(d.cFileName, mask)) {
            cb(base, d);
        }
        if (opt.pump) pump.Tick();
        if (opt.abortable && AbortRequested) {
            aborted = true;
            return false;
        }
        return true;
    });
    // An abort inside this folder's listing skips all its subfolders and returns false through
    // every caller.
    if (aborted) return false;
    for (const auto& sub : subfolders)
        if (!WalkFiles(base + L"\\" + sub, mask, opt, pump, cb)) return false;
    return true;
}
}  // namespace

bool MatchesMask(const std::wstring& name, const std::wstring& mask) {
    // These masks match every name at once, without the wildcard loop.
    if (mask.empty() || mask == L"*" || mask == L"*.*") return true;
    const std::wstring n = Upper(name), m = Upper(mask);
    // Iterative wildcard match with backtracking on the last star.
    size_t i = 0, j = 0, star = std::wstring::npos, mark = 0;
    while (i < n.size()) {
        if (j < m.size() && (m[j] == L'?' || m[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < m.size() && m[j] == L'*') {
            // At a star, its position and the name position are saved. On a later mismatch the
            // star takes one more character and matching resumes. For example, "AB.TXT" against
            // "*.T?T" matches, while "A.TX" fails.
            star = j++;
            mark = i;
        } else if (star != std::wstring::npos) {
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m.size() && m[j] == L'*') ++j;
    return j == m.size();
}

void RemoveEmptySubfolders(const std::wstring& folder) {
    const std::wstring base = ExcludeTrailingBackslash(folder);
    std::vector<std::wstring> subs;
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& d) {
        // Links are not descended into; RemoveEmptyFolderTree also refuses reparse points.
        if (IsDir(d) && !IsLink(d)) subs.emplace_back(base + L"\\" + d.cFileName);
        return true;
    });
    for (const auto& s : subs) RemoveEmptyFolderTree(s);
}

void RemoveEmptyFolderTree(const std::wstring& folder) {
    const std::wstring base = ExcludeTrailingBackslash(folder);
    if (base.empty() || IsReparsePoint(base)) return;
    // Children are removed before the folder itself, so a folder that held only empty folders
    // becomes empty and is removed too.
    RemoveEmptySubfolders(base);
    const DWORD a = ::GetFileAttributesW(base.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return;
    ::SetFileAttributesW(base.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::RemoveDirectoryW(base.c_str())) ::SetFileAttributesW(base.c_str(), a);  // not empty: keep as it was
}

void ListSubfolderNames(const std::wstring& folder, std::vector<std::wstring>& list) {
    MessagePumpSlice pump;
    ForEachEntry(ExcludeTrailingBackslash(folder), [&](const WIN32_FIND_DATAW& d) {
        // Only names are added, not paths. Names that begin with "." are skipped, and linked
        // folders are listed as well.
        if (IsDir(d) && d.cFileName[0] != L'.') list.emplace_back(d.cFileName);
        pump.Tick();
        return true;
    });
}

void ListSubfoldersDeep(const std::wstring& folder, std::vector<std::wstring>& list) {
    const std::wstring base = ExcludeTrailingBackslash(folder);
    std::vector<std::wstring> subs;
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& d) {
        if (IsDir(d) && !IsLink(d)) subs.emplace_back(base + L"\\" + d.cFileName);
        return true;
    });
    for (const auto& s : subs) {
        // Pre-order: each folder appears before its own subfolders, as a full path.
        list.push_back(s);
        ListSubfoldersDeep(s, list);
    }
}

void FindFiles(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list) {
    const std::wstring base = ExcludeTrailingBackslash(folder);
    ForEachEntry(base, [&](const WIN32_FIND_DATAW& d) {
        if (!IsDir(d) && MatchesMask(d.cFileName, mask)) list.push_back(base + L"\\" + d.cFileName);
        return true;
    });
}

void FindFilesDeep(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list) {
    MessagePumpSlice pump;
    // With default options there is no abort check and no pumping, so the pump is never used.
    WalkFiles(folder, mask, WalkOptions{}, pump,
              [&](const std::wstring& dir, const WIN32_FIND_DATAW& d) { list.push_back(dir + L"\\" + d.cFileName); });
}

void FindFilesDeepAbortable(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list) {
    MessagePumpSlice pump;
    WalkFiles(folder, mask, WalkOptions{true, true}, pump,
              [&](const std::wstring& dir, const WIN32_FIND_DATAW& d) { list.push_back(dir + L"\\" + d.cFileName); });
}

void EnumFilesDeep(const std::wstring& folder, const std::wstring& mask, const FileCallback& callback) {
    MessagePumpSlice pump;
    WalkFiles(folder, mask, WalkOptions{true, true}, pump, callback);
}

void CountFilesDeep(const std::wstring& folder, int64_t& count, int64_t& bytes) {
    MessagePumpSlice pump;
    // Results are added to the caller's count and bytes, which are not reset first. The walk stops
    // on abort but never pumps messages.
    WalkFiles(folder, L"*", WalkOptions{true, false}, pump, [&](const std::wstring&, const WIN32_FIND_DATAW& d) {
        ++count;
        bytes += (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    });
}

// ---- path text -------------------------------------------------------------------------

std::wstring ExtractFolder(const std::wstring& path) {
    // A path with no backslash gives empty text; "C:\a\b.txt" gives "C:\a".
    const size_t p = path.find_last_of(L'\\');
    return p == std::wstring::npos ? std::wstring() : path.substr(0, p);
}

std::wstring TextAfterLast(const std::wstring& text, const std::wstring& separator) {
    if (separator.empty() || text.empty()) return {};
    if (separator.size() == 1) {
        // The last character is not tested: "a\b\" gives "b\".
        for (size_t i = text.size() - 1; i-- > 0;)
            if (text[i] == separator[0]) return text.substr(i + 1);
        return {};
    }
    // A longer separator is searched over the whole text, including its last characters.
    const size_t p = text.rfind(separator);
    return p == std::wstring::npos ? std::wstring() : text.substr(p + separator.size());
}

std::wstring ExpandEnvironment(const std::wstring& text) {
    if (text.find(L'%') == std::wstring::npos) return text;
    // The first call returns the size needed, including the terminator, which the resize after the
    // second call drops.
    DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::wstring buf(n, L'\0');
    n = ::ExpandEnvironmentStringsW(text.c_str(), buf.data(), n);
    if (n == 0 || n > buf.size()) return text;
    buf.resize(n - 1);
    return buf;
}

bool HandleIsPath(HANDLE h, const std::wstring& path) {
    // Some systems answer a short buffer with 0 and ERROR_MORE_DATA instead of the size needed.
    std::wstring buf;
    DWORD n = 0;
    // The 1024-character try covers most paths. When the call answers with 0 and ERROR_MORE_DATA
    // or ERROR_NOT_ENOUGH_MEMORY, the 32768-character buffer is tried next.
    for (DWORD size : {1024u, 32768u}) {
        buf.assign(size, L'\0');
        n = ::GetFinalPathNameByHandleW(h, buf.data(), size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n > 0 && n < size) break;
        // A reported need below 32768 gets one exact-size call, with room for the terminator.
        if (n >= size && n < 32768u) {
            buf.assign(n + 1, L'\0');
            n = ::GetFinalPathNameByHandleW(h, buf.data(), n + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            break;
        }
        if (n == 0 && ::GetLastError() != ERROR_MORE_DATA && ::GetLastError() != ERROR_NOT_ENOUGH_MEMORY) break;
    }
    if (n == 0 || n >= buf.size()) {
        // No final path (some systems give none for long paths): the name the handle carries,
        // from the volume's root, against the path without its drive.
        std::vector<uint8_t> info(sizeof(FILE_NAME_INFO) + 65536);
        auto* fni = reinterpret_cast<FILE_NAME_INFO*>(info.data());
        if (!::GetFileInformationByHandleEx(h, FileNameInfo, fni, static_cast<DWORD>(info.size()))) return false;
        const std::wstring name(fni->FileName, fni->FileNameLength / sizeof(wchar_t));
        std::wstring want = path;
        if (StartsWith(want, L"\\\\?\\")) want = want.substr(4);
        // The path must start with a drive: "C:\dir\file" leaves "\dir\file", which is compared
        // with the handle's name from the volume root.
        if (want.size() < 2 || want[1] != L':') return false;
        return EqualsI(ExcludeTrailingBackslash(name), ExcludeTrailingBackslash(want.substr(2)));
    }
    buf.resize(n);
    std::wstring finalPath = buf;
    // "\\?\UNC\server\share" becomes "\\server\share", and "\\?\C:\x" becomes "C:\x".
    if (StartsWith(finalPath, L"\\\\?\\UNC\\")) finalPath = L"\\" + finalPath.substr(7);
    else if (StartsWith(finalPath, L"\\\\?\\")) finalPath = finalPath.substr(4);
    // The path as named: full, without a long-path prefix; short (8.3) parts made long.
    std::wstring want = path;
    if (StartsWith(want, L"\\\\?\\UNC\\")) want = L"\\" + want.substr(7);
    else if (StartsWith(want, L"\\\\?\\")) want = want.substr(4);
    const DWORD need = ::GetFullPathNameW(want.c_str(), 0, nullptr, nullptr);
    if (need > 0) {
        std::wstring full(need, L'\0');
        const DWORD m = ::GetFullPathNameW(want.c_str(), need, full.data(), nullptr);
        // The full-path form is used only when it fits; otherwise the name is compared as given.
        if (m > 0 && m < need) want.assign(full.c_str(), m);
    }
    finalPath = ExcludeTrailingBackslash(finalPath);
    want = ExcludeTrailingBackslash(want);
    // Comparing with the long form as well lets a path named with 8.3 parts still match the
    // handle's final path.
    const bool same = EqualsI(finalPath, want) || EqualsI(finalPath, ExcludeTrailingBackslash(LongPathName(want)));
    return same;
}

std::wstring LongPathName(const std::wstring& path) {
    DWORD n = ::GetLongPathNameW(path.c_str(), nullptr, 0);
    // A failed lookup, such as for a path that does not exist, returns the input unchanged.
    if (n == 0) return path;
    std::wstring buf(n, L'\0');
    n = ::GetLongPathNameW(path.c_str(), buf.data(), n);
    if (n == 0 || n >= buf.size()) return path;
    buf.resize(n);
    return buf;
}

}  // namespace pv
