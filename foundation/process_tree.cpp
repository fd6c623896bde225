/*
 * Tracks a started program and the processes that belong to it, holding a handle to each one it
 * adopts. Start or SetRoot clears the known processes and earlier judgements and makes the root
 * the first entry. The job object is made once and reused, and followed folders stay across
 * restarts. Refresh must be called again and again: it adopts job members, then walks a process
 * snapshot by parent id and followed folder. AllEnded and Running then look only at the held
 * handles and the job.
 */
#include "foundation/process_tree.h"

#include <tlhelp32.h>

#include <algorithm>

#include "foundation/files_processes.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

uint64_t CreationTime(HANDLE process) {
    FILETIME c{}, e{}, k{}, u{};
    if (!::GetProcessTimes(process, &c, &e, &k, &u)) return 0;
    // The two halves make one 100-nanosecond FILETIME count; 0 stands for an unknown time, which
    // Refresh treats as not comparable.
    return (static_cast<uint64_t>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

std::wstring ImagePath(HANDLE process) {
    wchar_t buf[MAX_PATH * 2];
    // In: the buffer's size in characters; out: the characters written, without the terminator.
    DWORD n = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process, 0, buf, &n)) return {};
    return std::wstring(buf, n);
}

UniqueHandle OpenWatched(DWORD pid) {
    // SYNCHRONIZE lets IsRunning wait on the handle, and limited query rights are enough for the
    // times and the image path.
    return UniqueHandle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
}

// A zero timeout only polls; a failed wait, as on a null handle, counts as ended.
bool IsRunning(HANDLE h) { return ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT; }

}  // namespace

void TProcessTree::MakeJob() {
    // One job serves every Start and SetRoot of this tree.
    if (job_) return;
    job_.reset(::CreateJobObjectW(nullptr, nullptr));
    if (!job_) return;
    // No breakaway, silent or asked for: whatever the program starts stays in the job. The job
    // does not end its processes when it is closed.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    ::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

bool TProcessTree::Start(const std::wstring& commandLine, const std::wstring& folder, DWORD creationFlags,
                         const STARTUPINFOW& startup, DWORD& error) {
    procs_.clear();
    judged_.clear();
    inJob_ = false;
    error = 0;
    // Refused before CreateProcessW, with a system code that the caller can report.
    if (commandLine.size() >= kMaxCommandLine) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    // CreateProcessW may write into the command line, so it gets a writable, zero-terminated copy.
    std::vector<wchar_t> cmd(commandLine.begin(), commandLine.end());
    cmd.push_back(L'\0');
    STARTUPINFOW si = startup;
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Suspended, so the program cannot start a child before it has joined the job.
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, creationFlags | CREATE_SUSPENDED, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        error = ::GetLastError();
        return false;
    }
    // Owned here, so both handles close on every path; the process handle moves into the tree.
    UniqueHandle thread(pi.hThread);
    UniqueHandle process(pi.hProcess);
    MakeJob();
    // Stays false when the job could not be made or the assignment fails.
    inJob_ = job_ && ::AssignProcessToJobObject(job_.get(), process.get());
    // Without the job (a system without nested jobs) its children are still found by their parent.
    ::ResumeThread(thread.get());
    rootCreated_ = CreationTime(process.get());
    // The root is always the first entry, which RootId reports.
    Adopt(pi.dwProcessId, std::move(process), rootCreated_);
    return true;
}

void TProcessTree::SetRoot(UniqueHandle process) {
    procs_.clear();
    judged_.clear();
    inJob_ = false;
    if (!process) return;
    MakeJob();
    // An ended process is not put in the job, so inJob_ stays false for it.
    inJob_ = job_ && IsRunning(process.get()) && ::AssignProcessToJobObject(job_.get(), process.get());
    rootCreated_ = CreationTime(process.get());
    const DWORD pid = ::GetProcessId(process.get());
    Adopt(pid, std::move(process), rootCreated_);
}

void TProcessTree::FollowFolder(const std::wstring& folder) {
    std::wstring f = Trim(folder);
    // "C:\" is 3 units, so a drive root is never followed.
    if (f.size() < 4) return;  // never a whole drive
    // Brought to the form folders_ holds, so that duplicates are caught and InFollowedFolder can
    // match by prefix.
    f = Upper(IncludeTrailingBackslash(LongPathName(ExcludeTrailingBackslash(f))));
    if (std::find(folders_.begin(), folders_.end(), f) == folders_.end()) folders_.push_back(f);
}

void TProcessTree::Adopt(DWORD pid, UniqueHandle handle, uint64_t created) {
    procs_.push_back(Proc{pid, created, std::move(handle)});
}

bool TProcessTree::Known(DWORD pid) const {
    return std::any_of(procs_.begin(), procs_.end(), [&](const Proc& p) { return p.pid == pid; });
}

bool TProcessTree::InFollowedFolder(HANDLE process) const {
    if (folders_.empty()) return false;
    const std::wstring image = Upper(ImagePath(process));
    // The image must be longer than the folder, so the folder itself never matches; the trailing
    // backslash keeps "C:\TEMP2\a.exe" from matching "C:\TEMP\".
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::wstring& f) { return image.size() > f.size() && StartsWith(image, f); });
}

void TProcessTree::Refresh() {
    // Without a root there is nothing to follow.
    if (procs_.empty()) return;
    // The job's members first: they are ours whoever their parent was.
    if (job_ && inJob_) {
        // The list's own one-element array plus 255 more give room for 256 ids.
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[255];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 256;
        if (::QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
            // The bound of 256 keeps reads inside the buffer even when the job reports more ids.
            for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList && i < 256; ++i) {
                const DWORD pid = static_cast<DWORD>(ids.list.ProcessIdList[i]);
                if (pid == 0 || Known(pid)) continue;
                UniqueHandle h = OpenWatched(pid);
                // Not judged, so a process that could not be opened is tried again on the next
                // Refresh.
                if (!h) continue;
                const uint64_t created = CreationTime(h.get());
                Adopt(pid, std::move(h), created);
            }
        }
    }
    UniqueFile snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return;
    std::vector<PROCESSENTRY32W> all;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    // Copied, so that the adoption loop below can walk the same snapshot several times.
    for (BOOL ok = ::Process32FirstW(snap.get(), &pe); ok; ok = ::Process32NextW(snap.get(), &pe)) all.push_back(pe);
    const DWORD self = ::GetCurrentProcessId();
    // Repeated until nothing new is adopted: grandchildren may come before their parents.
    for (bool added = true; added;) {
        added = false;
        for (const auto& e : all) {
            if (e.th32ProcessID == 0 || e.th32ProcessID == self || Known(e.th32ProcessID)) continue;
            const auto parent = std::find_if(procs_.begin(), procs_.end(),
                                             [&](const Proc& p) { return p.pid == e.th32ParentProcessID; });
            const bool byParent = parent != procs_.end();
            // Without a known parent or a followed folder nothing can adopt it; it is not judged,
            // so a later pass may adopt it by its parent.
            if (!byParent && folders_.empty()) continue;
            // For example "1234|88|setup.exe": a reused id with another parent or program is
            // judged anew.
            const std::wstring signature = std::to_wstring(e.th32ProcessID) + L"|" +
                                           std::to_wstring(e.th32ParentProcessID) + L"|" + e.szExeFile;
            if (!byParent && judged_.count(signature)) continue;
            UniqueHandle h = OpenWatched(e.th32ProcessID);
            if (!h) continue;
            const uint64_t created = CreationTime(h.get());
            bool ours = false;
            // When either creation time is unknown the two cannot be compared, and the process is
            // adopted.
            if (byParent) {
                // An older process that names a reused id as its parent is not ours.
                ours = created == 0 || parent->created == 0 || created >= parent->created;
            } else {
                // Needs a known creation time no earlier than the root's.
                ours = created != 0 && created >= rootCreated_ && InFollowedFolder(h.get());
            }
            if (!ours) {
                // Remembered, so later passes and refreshes do not open it again unless its parent
                // becomes known.
                judged_.insert(signature);
                continue;
            }
            Adopt(e.th32ProcessID, std::move(h), created);
            // Another pass follows, since a process listed earlier may now have a known parent.
            added = true;
        }
    }
}

bool TProcessTree::AllEnded() const {
    for (const auto& p : procs_)
        if (IsRunning(p.handle.get())) return false;
    // The job may hold processes that could not be opened or were not yet adopted, so its count of
    // active processes is checked too.
    if (job_ && inJob_) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        // A failed query does not keep the tree alive.
        if (::QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) &&
            info.ActiveProcesses > 0)
            return false;
    }
    return true;
}

std::vector<std::wstring> TProcessTree::Running() const {
    std::vector<std::wstring> out;
    for (const auto& p : procs_) {
        if (!IsRunning(p.handle.get())) continue;
        // For example "C:\T\setup.exe" with id 42 gives "setup.exe (42)"; "?" stands for an image
        // path that cannot be read.
        std::wstring name = ImagePath(p.handle.get());
        const size_t slash = name.find_last_of(L"\\/");
        if (slash != std::wstring::npos) name.erase(0, slash + 1);
        if (name.empty()) name = L"?";
        out.push_back(name + L" (" + std::to_wstring(p.pid) + L")");
    }
    return out;
}

}  // namespace pv
