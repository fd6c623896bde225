// The process tree against a launcher that hands over to children, grandchildren and copies of
// itself in the temporary folder, and ends at once (tests/fixtures/fixture_launcher.cpp).
#include <windows.h>
// after windows.h
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/process_tree.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"

namespace {

using pv::TProcessTree;

// The lines a launcher log holds, and how many processes began and ended.
struct LauncherLog {
    std::wstring path;
    std::vector<std::wstring> Lines() const { return pv::SplitLines(pvtest::ReadUtf8File(path)); }
    size_t Count(const std::wstring& prefix) const {
        const auto lines = Lines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::wstring& l) { return pv::StartsWith(l, prefix); }));
    }
    bool Has(const std::wstring& line) const {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

std::wstring Launcher() { return pvtest::FixtureFile(L"fixture_launcher.exe"); }

// A process this test starts itself, outside any tree; ended when the test ends.
class Child {
public:
    explicit Child(const std::wstring& commandLine) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring cmd = commandLine;
        if (::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            ::CloseHandle(pi.hThread);
            h_.reset(pi.hProcess);
        }
    }
    ~Child() {
        if (h_ && ::WaitForSingleObject(h_.get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(h_.get(), 1);
    }
    Child(Child&&) = default;
    bool Started() const { return static_cast<bool>(h_); }
    bool Ended() const { return ::WaitForSingleObject(h_.get(), 0) == WAIT_OBJECT_0; }

private:
    pv::UniqueHandle h_;
};

bool StartIn(TProcessTree& tree, const std::wstring& commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    DWORD error = 0;
    return tree.Start(commandLine, L"", 0, si, error);
}

// Waits for the tree's end, looking for new members as the uninstall run does.
bool WaitForEnd(TProcessTree& tree, DWORD timeoutMs) {
    return pvtest::WaitUntil([&] {
        tree.Refresh();
        return tree.AllEnded();
    }, timeoutMs);
}

// The last process of each chain is started by a process that has ended before the tree looks
// for it the first time; it runs on for a while. The tree must still find it: it is in the job.
TEST(ProcessTree, FindsWhatEndedProcessesStarted) {
    struct Case {
        const char* what;
        std::wstring args;  // each process logs "begin" first; {L} is the log
        size_t processes;
        const wchar_t* lastProgram;
        const wchar_t* extraLine;  // a line the launchers must have logged
    } cases[] = {
        {"grandchild of a child that ended", L"--log {L} --child --log {L} --child --log {L} --sleep 2500", 3,
         L"fixture_launcher.exe", nullptr},
        {"copy in the temporary folder", L"--log {L} --via-temp --child --log {L} --sleep 2500", 2, L"launcher_copy.exe",
         nullptr},
        {"copy that asked to leave the job", L"--log {L} --breakaway --child --log {L} --sleep 2500", 2,
         L"fixture_launcher.exe", L"breakaway refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pvtest::ScratchDir dir(L"tree");
        LauncherLog log{dir / L"launcher.log"};
        const std::wstring args = pv::ReplaceAll(c.args, L"{L}", L"\"" + log.path + L"\"");
        TProcessTree tree;
        ASSERT_TRUE(StartIn(tree, L"\"" + Launcher() + L"\" " + args));
        EXPECT_TRUE(tree.InJob());
        // Everything but the last process has ended before the tree first looks.
        ASSERT_TRUE(pvtest::WaitUntil([&] { return log.Count(L"begin ") == c.processes && log.Count(L"end ") == c.processes - 1; },
                                      15000))
            << pvtest::ReadUtf8File(log.path);
        tree.Refresh();
        EXPECT_FALSE(tree.AllEnded()) << "the last process was not found";
        const auto running = tree.Running();
        ASSERT_EQ(running.size(), 1u);
        EXPECT_TRUE(pv::StartsWith(running[0], std::wstring(c.lastProgram) + L" (")) << pv::ToUtf8(running[0]);
        if (c.extraLine) {
            EXPECT_TRUE(log.Has(c.extraLine)) << pvtest::ReadUtf8File(log.path);
        }
        ASSERT_TRUE(WaitForEnd(tree, 15000));
        EXPECT_EQ(log.Count(L"end "), c.processes) << "the tree ended before its last process";
        EXPECT_TRUE(tree.Running().empty());
    }
}

// A process that is not in the job (started by someone else) belongs to the tree only when it
// starts from a followed folder after the tree's program.
TEST(ProcessTree, FollowedFolderTakesOnlyLaterProcessesFromThere) {
    pvtest::ScratchDir dir(L"followed"), elsewhere(L"elsewhere");
    const std::wstring early = dir / L"early.exe", later = dir / L"later.exe", outside = elsewhere / L"outside.exe";
    for (const auto& copy : {early, later, outside}) ASSERT_TRUE(::CopyFileW(Launcher().c_str(), copy.c_str(), FALSE));
    std::vector<Child> others;
    others.emplace_back(L"\"" + early + L"\" --sleep 4000");  // before the tree's program
    ::Sleep(100);
    TProcessTree tree;
    tree.FollowFolder(dir.path() + L"\\");
    ASSERT_TRUE(StartIn(tree, L"\"" + Launcher() + L"\" --sleep 500"));
    ::Sleep(100);
    others.emplace_back(L"\"" + later + L"\" --sleep 2500");
    others.emplace_back(L"\"" + outside + L"\" --sleep 4000");
    for (const auto& p : others) ASSERT_TRUE(p.Started());
    ::Sleep(200);
    tree.Refresh();
    std::vector<std::wstring> names;
    for (const auto& r : tree.Running()) names.push_back(r.substr(0, r.find(L' ')));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"fixture_launcher.exe", L"later.exe"}));
    ASSERT_TRUE(WaitForEnd(tree, 15000));
    EXPECT_TRUE(others[1].Ended()) << "ended before the followed process";
    EXPECT_FALSE(others[2].Ended()) << "waited for a process from elsewhere";
}

TEST(ProcessTree, ProgramThatCannotStart) {
    pvtest::ScratchDir dir(L"nostart");
    ASSERT_TRUE(dir.WriteFile(L"broken.exe", "not a program"));
    TProcessTree tree;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    DWORD error = 0;
    EXPECT_FALSE(tree.Start(L"\"" + (dir / L"broken.exe") + L"\"", L"", 0, si, error));
    EXPECT_NE(error, 0u);
    EXPECT_TRUE(tree.Empty());
    EXPECT_TRUE(tree.AllEnded());
    EXPECT_FALSE(tree.Start(L"\"" + Launcher() + L"\" " + std::wstring(40000, L'x'), L"", 0, si, error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

}  // namespace
