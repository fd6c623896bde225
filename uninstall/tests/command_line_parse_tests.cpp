// The text steps of finding a command's program and of splitting icon locations: builds for
// Windows and natively.
#include <gtest/gtest.h>

#include "uninstall/command_line_parse.h"

using namespace pv;

namespace {

// Casts each UTF-16 unit to char, which is enough to label failures of the ASCII commands used
// here.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// ProgramTextOfCommand is expected to return the quoted part when the command opens with a quote,
// even without a closing one, and otherwise the text up to the first blank. A leading rundll32 or
// rundll launcher, after leading blanks, is skipped and what follows is returned. Only a quoted
// target is cut at its closing quote there.
TEST(CommandLineParse, ProgramTextOfACommand) {
    struct Case {
        std::u16string_view command, program;
    } cases[] = {
        {u"\"C:\\Program Files\\App\\uninst.exe\" /S", u"C:\\Program Files\\App\\uninst.exe"},
        {u"\"C:\\A B\\u.exe\"", u"C:\\A B\\u.exe"},
        {u"\"C:\\A B\\u.exe", u"C:\\A B\\u.exe"},  // no closing quote
        {u"\"\"", u""},
        {u"C:\\Apps\\unins000.exe /SILENT", u"C:\\Apps\\unins000.exe"},
        {u"C:\\App\\app.exe -uninstall now", u"C:\\App\\app.exe"},
        {u"C:\\App\\APP.EXE -x", u"C:\\App\\APP.EXE"},
        {u"  rundll32.exe C:\\X\\y.dll,Entry 5", u"C:\\X\\y.dll,Entry 5"},
        {u"RunDll32 C:\\X\\y.dll,Entry", u"C:\\X\\y.dll,Entry"},
        {u"rundll \"C:\\X Y\\z.dll\",E", u"C:\\X Y\\z.dll"},
        {u"MsiExec.exe /I{1111}", u"MsiExec.exe"},
        {u"/x", u"/x"},  // a slash at the start is no option
        {u"", u""},
    };
    // The narrowed command is streamed so that a failure names its row.
    for (const auto& c : cases) EXPECT_EQ(cmdline::ProgramTextOfCommand(c.command), c.program) << Narrow(c.command);
}

// CutAtProgramExtension is expected to cut right after the earliest .exe, .com or .dll that is not
// followed by a backslash. Text without such an extension comes back whole.
TEST(CommandLineParse, ProgramExtensionsAndShortNames) {
    struct Case {
        std::u16string_view text, cut;
    } cases[] = {
        {u"C:\\X\\y.dll,Entry 5", u"C:\\X\\y.dll"},
        {u"C:\\Tools\\x.exe\\run.exe /x", u"C:\\Tools\\x.exe\\run.exe"},  // ".EXE\" is a folder name
        {u"C:\\App\\prog.com arg", u"C:\\App\\prog.com"},
        {u"C:\\A\\b.dll.exe", u"C:\\A\\b.dll"},  // the earliest extension
        {u"C:\\A\\readme.txt", u"C:\\A\\readme.txt"},
        {u"C:\\A\\x.EXE", u"C:\\A\\x.EXE"},
        {u".exe\\", u".exe\\"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(cmdline::CutAtProgramExtension(c.text), c.cut) << Narrow(c.text);
    // A tilde form like PROGRA~1 in a folder counts as a short name, but "x~2.exe" below a long
    // folder name is expected not to.
    EXPECT_TRUE(cmdline::HasShortName(u"C:\\PROGRA~1\\x.exe"));
    EXPECT_FALSE(cmdline::HasShortName(u"C:\\Program Files\\x~2.exe"));
    EXPECT_EQ(cmdline::BeforeFirstBlank(u"C:\\PROGRA~1\\x.exe arg"), u"C:\\PROGRA~1\\x.exe");
    EXPECT_EQ(cmdline::BeforeFirstBlank(u"nospace"), u"nospace");
}

// A quoted path or a dash option after a blank ends the icon text. Plain words after an unquoted
// .exe stay here and are removed by CutAfterExeBeforeBlank after the folder search. An all-blank
// command gives empty text.
TEST(CommandLineParse, IconTextOfACommand) {
    struct Case {
        std::u16string_view command, icon;
    } cases[] = {
        {u"\"C:\\Program Files\\App\\uninst.exe\" /S", u"C:\\Program Files\\App\\uninst.exe"},
        {u"MsiExec.exe /X{1111}", u"MsiExec.exe"},
        {u"C:\\App\\u.exe -x", u"C:\\App\\u.exe"},
        {u"C:\\App\\u.exe remove all", u"C:\\App\\u.exe remove all"},  // cut after the folder search
        {u"C:\\Setup\\pkg.msi -uninstall", u"C:\\Setup\\pkg.msi"},
        {u"C:\\a\"b.exe", u"C:\\a"},  // cut at a quote after the first character
        {u"  ", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(cmdline::IconTextOfCommand(c.command), c.icon) << Narrow(c.command);
    // The cut at the first blank after .exe acts only on .exe, so a .msi path followed by a word
    // is left as is.
    EXPECT_EQ(cmdline::CutAfterExeBeforeBlank(u"C:\\App\\u.exe remove all"), u"C:\\App\\u.exe");
    EXPECT_EQ(cmdline::CutAfterExeBeforeBlank(u"C:\\App\\u.msi x"), u"C:\\App\\u.msi x");
}

// SplitIconLocation is expected to split at the last comma, trim blanks and drop quotes. The index
// is 0 when there is no comma and -1 when the part after the comma is empty or not a number.
TEST(CommandLineParse, IconLocations) {
    using L = cmdline::IconLocation;
    struct Case {
        std::u16string_view text;
        // The expected file path and icon index.
        L location;
    } cases[] = {
        {u"\"C:\\A\\b.exe\",2", L{u"C:\\A\\b.exe", 2}},
        {u"C:\\A\\b.exe,-101", L{u"C:\\A\\b.exe", -101}},
        {u" C:\\A\\b.ico ", L{u"C:\\A\\b.ico", 0}},
        {u"C:\\A\\b.exe,x", L{u"C:\\A\\b.exe", -1}},
        {u"C:\\A,B\\c.ico,1", L{u"C:\\A,B\\c.ico", 1}},
        {u"\"C:\\A\\b.exe\"", L{u"C:\\A\\b.exe", 0}},
        {u"C:\\A\\b.exe, 3 ", L{u"C:\\A\\b.exe", 3}},
        {u"C:\\A\\b.exe,", L{u"C:\\A\\b.exe", -1}},
        {u"", L{u"", 0}},
    };
    // EXPECT_EQ compares whole IconLocation values, so both the path and the index must match.
    for (const auto& c : cases) EXPECT_EQ(cmdline::SplitIconLocation(c.text), c.location) << Narrow(c.text);
}

}  // namespace
