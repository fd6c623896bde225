/*
 * Checks the rules that turn a shortcut into a listed program: which folder of a shortcut's target
 * counts, with none for a drive root, a bare program-files folder, an empty or a relative path;
 * which install location in a list holds that folder; and that a real .lnk file resolves to its
 * target while a missing one gives an empty string.
 */
#include <gtest/gtest.h>

#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "app/shortcut_run.h"
#include "tests/support/test_support.h"

using namespace pv;

namespace {

// The program-files folders in upper case, like the expected folders; a target directly inside
// either of them has no folder of its own.
const ProgramFilesFolders kPf{L"C:\\PROGRAM FILES", L"C:\\PROGRAM FILES (X86)"};

TEST(ShortcutRun, TargetFolderRules) {
    struct {
        const wchar_t* target;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\Apps\\Tool\\tool.exe", L"C:\\APPS\\TOOL\\"},
        {L"C:\\tool.exe", L""},                        // a drive root
        {L"C:\\Program Files\\tool.exe", L""},         // directly in a program-files folder
        {L"C:\\Program Files (x86)\\tool.exe", L""},
        {L"C:\\Program Files\\Vendor\\tool.exe", L"C:\\PROGRAM FILES\\VENDOR\\"},
        {L"", L""},
        {L"tool.exe", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShortcutTargetFolder(c.target, kPf), c.folder) << c.target;
}

TEST(ShortcutRun, FirstProgramWhoseFolderHoldsTheTargetWins) {
    struct Case {
        const wchar_t* folder;
        std::vector<std::wstring> locations;
        int want;
    } cases[] = {
        {L"C:\\APPS\\ALPHA2\\BIN\\", {L"C:\\Apps\\AL\\", L"C:\\Apps\\Alpha2\\"}, 1},  // whole folder names only
        {L"C:\\APPS\\ALPHA2\\", {L"C:\\Apps\\Alpha2\\", L"C:\\Apps\\"}, 0},           // first in display order
        {L"C:\\APPS\\ALPHA2\\", {L"C:\\Apps\\", L"C:\\Apps\\Alpha2\\"}, 0},
        {L"C:\\PROGRAM FILES\\VENDOR\\", {L"C:\\Program Files\\", L"C:\\Program Files"}, -1},
        {L"C:\\APPS\\X\\", {L"C:\\", L"", L"C:\\A\\"}, -1},                           // too short
        {L"C:\\APPS\\X\\", {L"C:\\Apps\\X\\Deeper\\"}, -1},                           // longer than the target
        {L"", {L"C:\\Apps\\X\\"}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindProgramForShortcut(c.folder, kPf, c.locations), c.want) << c.folder;
}

TEST(ShortcutRun, ResolvesARealShortcut) {
    pvtest::ScratchDir dir;
    ASSERT_TRUE(dir.WriteFile(L"App\\app.exe", "MZ"));
    const std::wstring lnk = dir / L"App.lnk";
    ASSERT_TRUE(pvtest::CreateShortcut(lnk, dir / L"App\\app.exe"));
    // Both sides are upper-cased because the resolved path's letter case need not match the one
    // written.
    EXPECT_EQ(pv::Upper(ResolveShortcutTarget(lnk)), pv::Upper(dir / L"App\\app.exe"));
    EXPECT_EQ(ResolveShortcutTarget(dir / L"missing.lnk"), L"");
}

}  // namespace
