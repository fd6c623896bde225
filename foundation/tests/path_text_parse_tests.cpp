// Paths as text: the plain form that the safety rules compare. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>

#include "foundation/path_text_parse.h"

using namespace pv;
using pathtext::Refusal;

namespace {

// Each UTF-16 unit becomes one char by plain narrowing, so a unit above 0xFF keeps only its low
// byte; the result feeds only trace labels, never a comparison.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

TEST(PathText, PlainFormsOfOneFolder) {
    // Every way of writing Program Files that the system would take for it comes out the same.
    const char16_t* forms[] = {
        u"C:\\Program Files",
        u"c:\\Program Files",
        u"C:\\Program Files\\",
        u"C:/Program Files",
        u"C:/Program Files/",
        u"C:\\\\Program Files\\\\",
        u"\"C:\\Program Files\"",
        u"  \"C:\\Program Files\\\"  ",
        u"\tC:\\Program Files\r\n",
        u"\\\\?\\C:\\Program Files",
        u"\\??\\C:\\Program Files",
        u"C:\\.\\Program Files\\.",
        u"\\\\?\\C:/Program Files/",
    };
    for (const char16_t* f : forms) {
        // SCOPED_TRACE adds the input to any failure in this pass, since a loop alone would report
        // only the shared line.
        SCOPED_TRACE(Narrow(f));
        // The extra parentheses stop the comma inside the braced DrivePath from splitting the
        // macro arguments; equality covers both the text and the refusal.
        EXPECT_EQ(pathtext::PlainDrivePath(f), (pathtext::DrivePath{u"C:\\Program Files", Refusal::None}));
    }
}

TEST(PathText, RootsAndRefusals) {
    const struct {
        const char16_t* text;
        pathtext::DrivePath want;
    } cases[] = {
        {u"C:\\", {u"C:\\", Refusal::None}},
        {u"d:/", {u"D:\\", Refusal::None}},
        {u"C:", {u"C:\\", Refusal::None}},  // the drive alone names its root
        {u"\\\\?\\C:\\", {u"C:\\", Refusal::None}},
        {u"C:\\Program Files\\App\\bin\\tool.exe", {u"C:\\Program Files\\App\\bin\\tool.exe", Refusal::None}},
        {u"C:\\Program Files\\Ünïcode App", {u"C:\\Program Files\\Ünïcode App", Refusal::None}},
        {u"C:\\Program Files\\App.v2\\x", {u"C:\\Program Files\\App.v2\\x", Refusal::None}},
        {u"", {{}, Refusal::Empty}},
        {u"  \"\"  ", {{}, Refusal::Empty}},
        {u"C:\\Program Files\\App\\..", {{}, Refusal::ParentStep}},
        {u"C:\\Program Files\\App\\..\\..\\Windows", {{}, Refusal::ParentStep}},
        {u"C:/Program Files/App/../", {{}, Refusal::ParentStep}},
        {u"Program Files\\App", {{}, Refusal::NotADrivePath}},
        {u"\\Program Files\\App", {{}, Refusal::NotADrivePath}},
        {u"C:Program Files", {{}, Refusal::NotADrivePath}},
        {u"\\\\server\\share\\App", {{}, Refusal::NotADrivePath}},
        {u"//server/share/App", {{}, Refusal::NotADrivePath}},
        {u"\\\\?\\UNC\\server\\share", {{}, Refusal::NotADrivePath}},
        {u"\\\\.\\C:\\App", {{}, Refusal::NotADrivePath}},
        {u"\\\\.\\PhysicalDrive0", {{}, Refusal::NotADrivePath}},
        {u"1:\\App", {{}, Refusal::NotADrivePath}},
        {u"%ProgramFiles%\\App", {{}, Refusal::NotADrivePath}},  // variables are the caller's to expand
        {u"C:\\Program Files.", {{}, Refusal::BadName}},
        {u"C:\\Program Files \\App", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\App...", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\App:stream", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\*", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\App?", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\A|B", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\A<B>", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\A\"B", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\A\tB", {{}, Refusal::BadName}},
        {u"C:\\Program Files\\A\x01", {{}, Refusal::BadName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(pathtext::PlainDrivePath(c.text), c.want);
    }
}

// Matching ignores case, also outside ASCII ("ÄPP" against "äpp"), and works on whole names:
// "Program Files (x86)" and "Program FilesX" begin with the text "Program Files" but are not below
// it. A drive root holds everything on its own drive, and an empty outer holds nothing.
TEST(PathText, SameOrBelow) {
    const struct {
        const char16_t *inner, *outer;
        bool want;
    } cases[] = {
        {u"C:\\Program Files\\App", u"C:\\Program Files", true},
        {u"C:\\PROGRAM FILES\\App", u"c:\\program files", true},
        {u"C:\\Program Files", u"C:\\Program Files", true},
        {u"C:\\Program Files (x86)\\App", u"C:\\Program Files", false},
        {u"C:\\Program FilesX", u"C:\\Program Files", false},
        {u"C:\\Program", u"C:\\Program Files", false},
        {u"C:\\Anything", u"C:\\", true},
        {u"C:\\", u"C:\\", true},
        {u"D:\\Anything", u"C:\\", false},
        {u"C:\\ÄPP\\x", u"C:\\äpp", true},
        {u"C:\\App", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.inner) + " in " + Narrow(c.outer));
        EXPECT_EQ(pathtext::IsSameOrBelow(c.inner, c.outer), c.want);
    }
}

}  // namespace
