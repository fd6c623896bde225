// A started program and every process started for it, to wait for the real end of a program that
// hands its work over to other processes (an uninstaller that copies itself to the temporary
// folder, starts the copy and ends at once; a launcher whose child starts the real work and ends).
//
// Three ways of knowing a process belongs to the program, all used together:
//  - the job: the program is started suspended inside a job object that its processes may not
//    leave (breakaway is refused), so every process it starts, and every process those start, is
//    in the job, also when its parent has already ended;
//  - parent ids: a process whose parent is known (created after that parent) is adopted, for a
//    program the job could not take (started by the shell, or a system without nested jobs);
//  - followed folders: a process started after the program whose program file lies in one of
//    them (the temporary folder an uninstaller copies itself to) is adopted, whoever started it.
// Processes are held open once seen, so their ids cannot be reused while the tree is watched.
// Nothing here throws.
#pragma once
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/handles.h"

namespace pv {

class TProcessTree {
public:
    TProcessTree() = default;
    TProcessTree(const TProcessTree&) = delete;
    TProcessTree& operator=(const TProcessTree&) = delete;

    // Starts the command line inside the tree's job (suspended until it is in the job) with the
    // given creation flags, start-up information and working folder (empty: this process's).
    // False when it could not start; error receives the system's code.
    bool Start(const std::wstring& commandLine, const std::wstring& folder, DWORD creationFlags,
               const STARTUPINFOW& startup, DWORD& error);
    // A process started elsewhere (by the shell): it joins the job when it still can; what it
    // started before is found by its parent id.
    void SetRoot(UniqueHandle process);
    // Processes started after the root from below this folder belong to the tree.
    void FollowFolder(const std::wstring& folder);

    // Adopts the processes that have joined since the last look.
    void Refresh();
    // Every known process has ended and the job holds none (true for an empty tree).
    bool AllEnded() const;
    // The processes still running, as "program.exe (id)", in the order they were adopted.
    std::vector<std::wstring> Running() const;

    DWORD RootId() const { return procs_.empty() ? 0 : procs_.front().pid; }
    size_t Count() const { return procs_.size(); }
    bool Empty() const { return procs_.empty(); }
    // The root runs inside the tree's job.
    bool InJob() const { return inJob_; }

private:
    struct Proc {
        DWORD pid;
        uint64_t created;
        UniqueHandle handle;
    };
    void Adopt(DWORD pid, UniqueHandle handle, uint64_t created);
    bool Known(DWORD pid) const;
    bool InFollowedFolder(HANDLE process) const;
    void MakeJob();

    std::vector<Proc> procs_;
    UniqueHandle job_;
    bool inJob_ = false;
    uint64_t rootCreated_ = 0;
    std::vector<std::wstring> folders_;  // upper case, with a trailing backslash
    // Processes looked at and found not to belong (id, parent id and program name): not opened again.
    std::set<std::wstring> judged_;
};

}  // namespace pv
