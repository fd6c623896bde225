// Process, system and file-system helpers. Nothing here throws; failures come back as
// false, -1, 0 or empty text. Walks never descend into junctions or symbolic links, and the
// abortable ones stop as soon as AbortRequested is set.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pv {

// ---- processes and system -------------------------------------------------------------
// Longest command line CreateProcess accepts; longer ones are refused, never cut.
constexpr size_t kMaxCommandLine = 32767;

// Exit code, or -1 when the process could not be started.
int RunAndWait(const std::wstring& commandLine, const std::wstring& folder, int showCmd);
// Starts without waiting; -1 when it could not be started, else the code reported at once.
int RunNoWait(const std::wstring& commandLine, const std::wstring& folder, int showCmd, DWORD& processId);
// Shell "open"; false with the system's error text unless the user cancelled (then cancelled=true).
bool ShellOpen(HWND window, const std::wstring& file, const std::wstring& parameters, std::wstring* error = nullptr,
               bool* cancelled = nullptr);
// Shell "runas", waiting in slices of pollMs while pumping messages.
bool RunElevatedAndWait(HWND window, const std::wstring& file, const std::wstring& parameters, int showCmd,
                        DWORD pollMs = 200, std::wstring* error = nullptr, bool* cancelled = nullptr);
// True only when the privilege was really adjusted (ERROR_NOT_ALL_ASSIGNED counts as failure).
bool EnablePrivilege(const std::wstring& name, bool on, std::wstring* error = nullptr);
bool RebootWindows();
std::wstring ErrorText(DWORD code);
std::wstring LastErrorText();
std::wstring GetUserLoginName();
// Whether a process of this file name (without folder, case ignored) runs.
bool ProcessRunning(const std::wstring& exeName);
std::wstring GetMachineName();
// WOW64 file-system redirection. This is a 64-bit program: there is no redirection to switch,
// so these succeed without doing anything.
bool DisableFsRedirection(void*& state);
bool EnableFsRedirection();
bool RevertFsRedirection(void* state);

// ---- volumes ---------------------------------------------------------------------------
struct VolumeDetails {
    std::wstring label;
    DWORD serial = 0;
    std::wstring fileSystem;
    DWORD flags = 0;
    int64_t freeBytes = -1;
    int64_t totalBytes = -1;
};
bool GetVolumeDetails(wchar_t letter, VolumeDetails& out);
bool GetDiskSpace(wchar_t letter, int64_t& freeForCaller, int64_t& total);
std::wstring ListFixedDrives();

// ---- files -----------------------------------------------------------------------------
int64_t FileSize64(const std::wstring& path);
double FileTimeLocal(const std::wstring& path);
// Creation time of a file or folder, local, DOS resolution; 0 on failure.
double FileCreationTimeLocal(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
bool IsReparsePoint(const std::wstring& path);
bool IsFileLocked(const std::wstring& path);
bool IsExistingFileLocked(const std::wstring& path);
bool DeleteFileForce(const std::wstring& path);

enum class RecycleMode { Silent, NoErrorUi, Confirm, SkipExistenceTest };
bool DeleteToRecycleBin(const std::wstring& path, RecycleMode mode = RecycleMode::Silent);
bool MoveWithShell(const std::wstring& from, const std::wstring& to);

void RemoveEmptyFolderTree(const std::wstring& folder);
void RemoveEmptySubfolders(const std::wstring& folder);

void ListSubfolderNames(const std::wstring& folder, std::vector<std::wstring>& list);
void ListSubfoldersDeep(const std::wstring& folder, std::vector<std::wstring>& list);
void FindFiles(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list);
void FindFilesDeep(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list);
void FindFilesDeepAbortable(const std::wstring& folder, const std::wstring& mask, std::vector<std::wstring>& list);
using FileCallback = std::function<void(const std::wstring& folder, const WIN32_FIND_DATAW& data)>;
void EnumFilesDeep(const std::wstring& folder, const std::wstring& mask, const FileCallback& callback);
void CountFilesDeep(const std::wstring& folder, int64_t& count, int64_t& bytes);

// Case-insensitive wildcard match with * and ?; "*.*" matches every name.
bool MatchesMask(const std::wstring& name, const std::wstring& mask);

// ---- path text -------------------------------------------------------------------------
std::wstring ExtractFolder(const std::wstring& path);
std::wstring TextAfterLast(const std::wstring& text, const std::wstring& separator);
// Environment variables expanded; the input unchanged when expansion fails.
std::wstring ExpandEnvironment(const std::wstring& text);
// Long form of a path with 8.3 components; the input when it cannot be resolved.
std::wstring LongPathName(const std::wstring& path);
// Whether an open handle is the entry the path names and not something a link on the way leads
// to. Some systems show a file link as a plain file (Wine does for Unix links to files) and open
// it as its target; the handle's final path then names the target.
bool HandleIsPath(HANDLE h, const std::wstring& path);

}  // namespace pv
