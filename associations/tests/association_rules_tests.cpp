// The File Associator's decisions on file-type text, as tables of cases.
#include <gtest/gtest.h>

#include <set>

#include "associations/association_rules.h"

using namespace pv::assoc;

namespace {
// Turns UTF-16 into ASCII for failure messages; every code unit of 128 or more becomes '?', so the
// messages stay printable.
std::string N(std::u16string_view s) {
    std::string r;
    for (char16_t c : s) r += c < 128 ? static_cast<char>(c) : '?';
    return r;
}
}  // namespace

TEST(AssociationRules, ExcludedExtensions) {
    // Matching ignores case but takes the whole text: ".exe2", ".lnkx", the dotless "exe", "" and
    // "." are not excluded.
    for (const char16_t* e : {u".exe", u".EXE", u".Lnk", u".local", u".MANIFEST", u".bat", u".386", u".cer"})
        EXPECT_TRUE(IsExcludedExtension(e)) << N(e);
    for (const char16_t* e : {u".txt", u".exe2", u"exe", u".ex", u"", u".", u".lnkx"}) EXPECT_FALSE(IsExcludedExtension(e)) << N(e);
}

// The cases pin the parse: the last comma splits, quotes and surrounding spaces are removed (a
// comma inside the quotes still splits), a space after the comma is allowed, no comma means index
// 0, a lone "," stays the file, and ",5" gives an empty file with index 5.
TEST(AssociationRules, IconLocations) {
    struct Case {
        std::u16string text, file;
        int32_t index;
    } cases[] = {
        {u"C:\\Windows\\system32\\shell32.dll,-152", u"C:\\Windows\\system32\\shell32.dll", -152},
        {u"\"C:\\Program Files\\App\\app.exe\",3", u"C:\\Program Files\\App\\app.exe", 3},
        {u"\"C:\\Program Files\\App\\app.exe,3\"", u"C:\\Program Files\\App\\app.exe", 3},
        {u"C:\\icons\\doc.ico", u"C:\\icons\\doc.ico", 0},
        {u"  \"C:\\icons\\doc.ico\"  ", u"C:\\icons\\doc.ico", 0},
        // The last comma counts; a comma inside the folder name is part of the file.
        {u"C:\\a,b\\x.dll,7", u"C:\\a,b\\x.dll", 7},
        {u"C:\\a,b\\x.ico", u"C:\\a,b\\x.ico", 0},
        {u"C:\\x.dll, 2", u"C:\\x.dll", 2},
        {u"%1", u"%1", 0},
        {u"", u"", 0},
        {u",", u",", 0},
        {u",5", u"", 5},
    };
    for (const auto& c : cases) {
        const IconLocation l = SplitIconLocation(c.text);
        EXPECT_EQ(l.file, c.file) << N(c.text);
        EXPECT_EQ(l.index, c.index) << N(c.text);
    }
    // IconLocationText joins with a comma, and the pair survives a round trip even with a comma in
    // the folder name.
    EXPECT_EQ(IconLocationText(u"C:\\x.dll", -3), u"C:\\x.dll,-3");
    EXPECT_EQ(SplitIconLocation(IconLocationText(u"C:\\a,b\\x.dll", 12)), (IconLocation{u"C:\\a,b\\x.dll", 12}));
}

TEST(AssociationRules, ProgramOfCommand) {
    // Texts made only of "%1", quotes and spaces have no program, yet "\"%1\" %*" counts as having
    // one.
    for (const char16_t* c : {u"%1", u"\"%1\"", u"", u"   ", u" %1 "}) EXPECT_FALSE(CommandHasProgram(c)) << N(c);
    for (const char16_t* c : {u"notepad %1", u"\"%1\" %*", u"C:\\x.exe"}) EXPECT_TRUE(CommandHasProgram(c)) << N(c);

    struct Case {
        std::u16string text, program;
    } cases[] = {
        {u"C:\\Tools\\viewer", u"C:\\Tools\\viewer.exe"},
        {u"C:\\Tools\\viewer.EXE", u"C:\\Tools\\viewer.EXE"},
        // Another extension is no reason to append one: "run.com.exe" would never exist.
        {u"C:\\Tools\\run.com", u"C:\\Tools\\run.com"},
        {u"C:\\my.tools\\viewer", u"C:\\my.tools\\viewer.exe"},
        {u"notepad", u"notepad.exe"},
        {u"", u""},
    };
    // ".exe" is added only when the last component has no extension; a dot in a folder name such
    // as "my.tools" does not count.
    for (const auto& c : cases) EXPECT_EQ(ProgramFileOf(c.text), c.program) << N(c.text);
}

TEST(AssociationRules, BrokenAssociations) {
    struct Case {
        AssociationText a;
        bool exists;     // what the file system answers
        bool checked;    // whether the program must be looked for
        bool broken;
    } cases[] = {
        {{u"", u"", u"", u""}, true, false, true},                                  // nothing at all
        {{u"", u"Text", u"", u""}, false, false, false},                            // a description only
        {{u"", u"", u"C:\\x.ico", u""}, false, false, false},                       // an icon only
        {{u"\"C:\\Gone\\app.exe\" \"%1\"", u"T", u"", u"C:\\Gone\\app.exe"}, false, true, true},
        {{u"\"C:\\Gone\\app.exe\" \"%1\"", u"T", u"", u"C:\\Gone\\app.exe"}, true, true, false},
        // The system folder is not looked into (its programs may be redirected for a 32-bit process).
        {{u"C:\\Windows\\System32\\gone.exe %1", u"T", u"", u"C:\\Windows\\System32\\gone.exe"}, false, false, false},
        // Commands with variables are not absolute as stored.
        {{u"%ProgramFiles%\\gone.exe %1", u"T", u"", u"C:\\Program Files\\gone.exe"}, false, false, false},
        // Only programs: a missing library or script is not judged.
        {{u"rundll32.exe C:\\gone.dll,Run", u"T", u"", u"C:\\gone.dll"}, false, false, false},
        // Short or relative program texts are not judged either.
        {{u"C:\\.exe %1", u"T", u"", u"C:\\.exe"}, false, false, false},
        {{u"C:\\a.exe %1", u"T", u"", u"C:\\a.exe"}, false, true, true},
        {{u"D:\\x\\app.exe", u"", u"", u"app.exe"}, false, false, false},
        {{u"\\\\server\\share\\app.exe", u"T", u"", u"\\\\server\\share\\app.exe"}, false, false, false},
    };
    // The probe notes that it was called and checks that it received a.program; where checked is
    // false it must never be called. An empty record is broken whatever the probe says, a
    // description or an icon alone is not, and among these cases the file system is asked only for
    // absolute .exe paths on a drive, outside the system folder, without variables and with a name
    // before ".exe".
    for (const auto& c : cases) {
        bool asked = false;
        const bool broken = IsBroken(c.a, [&](std::u16string_view p) {
            asked = true;
            EXPECT_EQ(p, c.a.program);
            return c.exists;
        });
        EXPECT_EQ(broken, c.broken) << N(c.a.command);
        EXPECT_EQ(NeedsProgramCheck(c.a), c.checked) << N(c.a.command);
        if (!c.checked) {
            EXPECT_FALSE(asked) << "the file system was asked for " << N(c.a.command);
        }
    }
}

TEST(AssociationRules, ChangedRecords) {
    const EditableValues read{u"\"C:\\A\\a.exe\" \"%1\"", u"C:\\A\\a.exe,1", u"C:\\A\\a.exe", 1};
    struct Case {
        const char* what;
        bool remove;
        EditableValues now;
        bool changed;
    } cases[] = {
        {"as read", false, read, false},
        {"case only", false, {u"\"c:\\a\\A.EXE\" \"%1\"", u"c:\\a\\a.exe,1", u"C:\\a\\A.exe", 1}, false},
        {"to remove", true, read, true},
        {"command", false, {u"\"C:\\B\\b.exe\" \"%1\"", read.iconFull, read.iconFile, 1}, true},
        {"icon location", false, {read.command, u"C:\\A\\a.exe,2", read.iconFile, 1}, true},
        {"icon file", false, {read.command, read.iconFull, u"C:\\B\\b.exe", 1}, true},
        {"icon index", false, {read.command, read.iconFull, read.iconFile, 2}, true},
    };
    // A removal alone makes a record changed; case differences in command, location and file are
    // ignored, while the index is compared by value.
    for (const auto& c : cases) EXPECT_EQ(IsChanged(c.remove, c.now, read), c.changed) << c.what;
}

TEST(AssociationRules, VerbChoice) {
    using V = std::vector<ShellVerb>;
    struct Case {
        const char* what;
        std::u16string shellDefault;
        V verbs;
        std::optional<std::u16string> verb;
    } cases[] = {
        {"default open", u"", V{{u"print", true}, {u"open", true}}, u"open"},
        {"named verb", u"edit", V{{u"open", true}, {u"edit", true}}, u"edit"},
        {"named verb, any case", u"EDIT", V{{u"open", true}, {u"Edit", true}}, u"Edit"},
        {"named verb without command falls back to open", u"edit", V{{u"edit", false}, {u"Open", true}}, u"Open"},
        {"then to the first verb", u"edit", V{{u"play", true}, {u"edit", false}}, u"play"},
        {"no open: first verb", u"", V{{u"play", true}}, u"play"},
        {"named verb missing", u"gone", V{{u"open", true}}, u"open"},
        {"first verb without command", u"", V{{u"play", false}, {u"print", true}}, std::nullopt},
        {"no verbs", u"open", V{}, std::nullopt},
    };
    // The shell default names a verb without regard to case and is returned in its stored case. A
    // named verb without a command, or a missing one, falls back to "open", then to the first
    // verb; when that first verb has no command, or there are no verbs, the result is nullopt.
    for (const auto& c : cases) EXPECT_EQ(ChooseVerb(c.shellDefault, c.verbs), c.verb) << c.what;
}

TEST(AssociationRules, NewTypeKeyNames) {
    struct Case {
        std::set<std::u16string> existing;
        std::u16string name;
    } cases[] = {
        {{}, u"xyzfile"},
        {{u"xyzfile"}, u"xyzfile_HX"},
        // A second one must not take over the first one's key.
        {{u"xyzfile", u"xyzfile_HX"}, u"xyzfile_HX2"},
        {{u"xyzfile", u"xyzfile_HX", u"xyzfile_HX2"}, u"xyzfile_HX3"},
    };
    // The set stands in for existing registry keys, so each case shows which candidate is taken
    // next.
    for (const auto& c : cases)
        EXPECT_EQ(NewTypeKeyName(u"xyz", [&](std::u16string_view k) { return c.existing.count(std::u16string(k)) > 0; }),
                  c.name);
    // When every candidate exists the name is "", which MakeTypeKey treats as failure.
    // CommandForProgram quotes the program and adds a quoted "%1".
    EXPECT_EQ(NewTypeKeyName(u"xyz", [](std::u16string_view) { return true; }), u"");
    EXPECT_EQ(CommandForProgram(u"C:\\P F\\v.exe"), u"\"C:\\P F\\v.exe\" \"%1\"");
}

TEST(AssociationRules, FiltersAndSearch) {
    using L = std::vector<std::u16string>;
    // The filter splits on commas, trims spaces, drops a leading dot and empty entries, and
    // upper-cases the rest.
    EXPECT_EQ(ParseExtensionFilter(u"jpg, PNG ,gif"), (L{u"JPG", u"PNG", u"GIF"}));
    EXPECT_EQ(ParseExtensionFilter(u" pdf,,xdp, pot,.ods,"), (L{u"PDF", u"XDP", u"POT", u"ODS"}));
    EXPECT_EQ(ParseExtensionFilter(u"  "), L{});
    EXPECT_EQ(ParseExtensionFilter(u",.,"), L{});

    const L images = ParseExtensionFilter(u"jpg,png");
    struct Case {
        std::u16string ext;
        bool shown;
    } cases[] = {{u"jpg", true}, {u"PNG", true}, {u"jpeg", false}, {u"pn", false}, {u"", false}};
    // Whole extensions match without regard to case; an empty filter shows everything.
    for (const auto& c : cases) EXPECT_EQ(FilterShows(images, c.ext), c.shown) << N(c.ext);
    EXPECT_TRUE(FilterShows({}, u"anything"));

    // The search term matches as a case-insensitive part of the extension, description or command;
    // an empty term matches anything.
    EXPECT_TRUE(SearchMatches(u"", u"txt", u"", u""));
    EXPECT_TRUE(SearchMatches(u"TX", u"txt", u"", u""));
    EXPECT_TRUE(SearchMatches(u"dokument", u"txt", u"Textdokument", u""));
    EXPECT_TRUE(SearchMatches(u"notepad", u"txt", u"", u"C:\\Windows\\NOTEPAD.EXE %1"));
    EXPECT_FALSE(SearchMatches(u"word", u"txt", u"Textdokument", u"notepad.exe %1"));
}

TEST(AssociationRules, TypeAhead) {
    // Control characters, '&' and '(' are not taken for type-ahead; letters, digits, '.' and space
    // are.
    for (char16_t c : {u'\r', u'&', u'('}) EXPECT_FALSE(TypeAheadKey(c));
    for (char16_t c : {u'm', u'P', u'3', u'.', u' '}) EXPECT_TRUE(TypeAheadKey(c));
    // Type-ahead matches a prefix without regard to case; empty typed text and text longer than
    // the extension never match.
    EXPECT_TRUE(TypeAheadMatches(u"mp", u"MP3"));
    EXPECT_TRUE(TypeAheadMatches(u"MP", u"mpeg"));
    EXPECT_FALSE(TypeAheadMatches(u"mp", u"amp"));
    EXPECT_FALSE(TypeAheadMatches(u"", u"mp3"));
    EXPECT_FALSE(TypeAheadMatches(u"mp3x", u"mp3"));
}
