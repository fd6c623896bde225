// Program paths as text: a 32-bit program's variables and System32, relative product paths and
// shared names. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uninstall/program_paths_parse.h"

namespace {

using namespace pv::programpaths;

// Copies each UTF-16 unit into one char, so the failure messages read correctly for the ASCII
// texts used here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The 64-bit variable names are replaced by their 32-bit names wherever they occur and in any
// letter case, as the second case shows with two occurrences.
TEST(ProgramPaths, ThirtyTwoBitVariables) {
    const struct {
        const char16_t *text, *want;
    } cases[] = {
        {u"%ProgramFiles%\\Vendor\\app.exe", u"%ProgramFiles(x86)%\\Vendor\\app.exe"},
        {u"\"%PROGRAMFILES%\\A\\u.exe\" /x %programfiles%", u"\"%ProgramFiles(x86)%\\A\\u.exe\" /x %ProgramFiles(x86)%"},
        {u"%CommonProgramFiles%\\Shared\\x.dll", u"%CommonProgramFiles(x86)%\\Shared\\x.dll"},
        // Already the 32-bit names, or the 64-bit folder by its own name: unchanged.
        {u"%ProgramFiles(x86)%\\A", u"%ProgramFiles(x86)%\\A"},
        {u"%ProgramW6432%\\A", u"%ProgramW6432%\\A"},
        {u"%CommonProgramW6432%\\A", u"%CommonProgramW6432%\\A"},
        {u"C:\\Program Files\\A\\u.exe", u"C:\\Program Files\\A\\u.exe"},
        {u"%SystemRoot%\\x.exe", u"%SystemRoot%\\x.exe"},
        {u"", u""},
    };
    // The input text goes with each failure, so a failing case can be found among the others.
    for (const auto& c : cases) EXPECT_EQ(ThirtyTwoBitVariables(c.text), c.want) << Narrow(c.text);
}

// Below the given Windows folder, System32 becomes SysWOW64 and Sysnative becomes System32. The
// result is spelled with the Windows folder's own case even when the input is in lower case.
TEST(ProgramPaths, ThirtyTwoBitFilePath) {
    const struct {
        const char16_t *path, *want;
    } cases[] = {
        {u"C:\\Windows\\System32\\msiexec.exe", u"C:\\Windows\\SysWOW64\\msiexec.exe"},
        {u"c:\\windows\\system32\\sub\\x.dll", u"C:\\Windows\\SysWOW64\\sub\\x.dll"},
        {u"C:\\Windows\\Sysnative\\cmd.exe", u"C:\\Windows\\System32\\cmd.exe"},
        // Never redirected.
        {u"C:\\Windows\\System32\\drivers\\etc\\hosts", u"C:\\Windows\\System32\\drivers\\etc\\hosts"},
        {u"C:\\Windows\\System32\\spool\\drivers\\x.dll", u"C:\\Windows\\System32\\spool\\drivers\\x.dll"},
        {u"C:\\Windows\\System32\\catroot2", u"C:\\Windows\\System32\\catroot2"},
        {u"C:\\Windows\\System32\\LogFiles\\a.log", u"C:\\Windows\\System32\\LogFiles\\a.log"},
        // drivers itself is redirected, only drivers\etc is not.
        {u"C:\\Windows\\System32\\drivers\\x.sys", u"C:\\Windows\\SysWOW64\\drivers\\x.sys"},
        // Not below System32.
        {u"C:\\Windows\\System32", u"C:\\Windows\\System32"},
        {u"C:\\Windows\\System321\\x.exe", u"C:\\Windows\\System321\\x.exe"},
        {u"C:\\Windows\\x.exe", u"C:\\Windows\\x.exe"},
        {u"D:\\Windows\\System32\\x.exe", u"D:\\Windows\\System32\\x.exe"},
        {u"C:\\Program Files\\A\\u.exe", u"C:\\Program Files\\A\\u.exe"},
    };
    // Every case uses the same Windows folder, so only the path decides whether it is redirected.
    for (const auto& c : cases) EXPECT_EQ(ThirtyTwoBitFilePath(c.path, u"C:\\Windows"), c.want) << Narrow(c.path);
    // A trailing backslash on the Windows folder gives the same result as one without it.
    EXPECT_EQ(ThirtyTwoBitFilePath(u"C:\\Windows\\System32\\a.exe", u"C:\\Windows\\"), u"C:\\Windows\\SysWOW64\\a.exe");
    // With an empty Windows folder nothing counts as below it, and the path comes back unchanged.
    EXPECT_EQ(ThirtyTwoBitFilePath(u"C:\\Windows\\System32\\a.exe", u""), u"C:\\Windows\\System32\\a.exe");
}

// A folder's path relative to the first root it lies below, compared without regard to case. The
// third root ends in a backslash, and that makes no difference.
TEST(ProgramPaths, RelativeToRoots) {
    const std::vector<std::u16string> roots = {u"C:\\Program Files", u"C:\\Program Files (x86)",
                                               u"C:\\Users\\me\\AppData\\Local\\Programs\\"};
    const struct {
        const char16_t *folder, *want;
    } cases[] = {
        {u"C:\\Program Files\\Vendor\\Product", u"Vendor\\Product"},
        {u"C:\\Program Files\\Vendor\\Product\\", u"Vendor\\Product"},
        {u"c:\\program files (x86)\\Tools", u"Tools"},
        {u"C:\\Users\\me\\AppData\\Local\\Programs\\Vendor\\App 2", u"Vendor\\App 2"},
        // A root itself, a folder beside a root, or below none.
        {u"C:\\Program Files", u""},
        {u"C:\\Program Files\\", u""},
        {u"C:\\Program FilesX\\A", u""},
        {u"C:\\Tools\\A", u""},
        {u"", u""},
    };
    // A root must be followed by a separator: "Program FilesX" is not below "Program Files". The
    // root itself, with or without a trailing backslash, gives an empty path.
    for (const auto& c : cases) EXPECT_EQ(RelativeToRoots(c.folder, roots), c.want) << Narrow(c.folder);
    // With no roots at all, nothing is relative, so the result is empty.
    EXPECT_EQ(RelativeToRoots(u"C:\\Program Files\\A", {}), u"");
}

// Case is ignored, and blank or empty names count as shared.
TEST(ProgramPaths, SharedNames) {
    for (const char16_t* shared : {u"Microsoft", u"classes", u"POLICIES", u"Wow6432Node", u"Windows NT", u"Programs", u" ", u""})
        EXPECT_TRUE(IsSharedName(shared)) << Narrow(shared);
    // The whole name is compared: "Microsoft Office Tools" starts with a shared name but is still
    // the program's own.
    for (const char16_t* own : {u"Vendor", u"Tools", u"Update", u"Microsoft Office Tools", u"PvBench Twin"})
        EXPECT_FALSE(IsSharedName(own)) << Narrow(own);
}

}  // namespace
