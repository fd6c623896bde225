// The text of uninstall records and of the search note, without files: builds for Windows and
// natively.
#include <gtest/gtest.h>

#include "uninstall/uninstall_records_parse.h"

using namespace pv;

namespace {

// These cases fix how RecordSections reads a text. It splits at line breaks, trims each line, and
// drops blank lines and any line before the first section. A trimmed line that begins with '[' and
// ends with ']' opens a section named by the text between the brackets as written. Example: "
// [Info] " opens "Info", "[ A ]" opens " A ", and "[" alone stays an ordinary line. Names that
// differ only in case stay separate sections.
TEST(RecordsParse, Sections) {
    using S = records::RawSection;
    using V = std::vector<S>;
    // what labels a failing case; sections is the whole expected result, names and lines in order,
    // so order and repeats both count.
    struct Case {
        const char* what;
        std::u16string_view text;
        V sections;
    } cases[] = {
        {"plain", u"[Info]\r\nName=Tool\r\nSizeKB=12\r\n", V{S{u"Info", {u"Name=Tool", u"SizeKB=12"}}}},
        {"trimmed, empty lines left out", u" [Info] \r\n\r\n  Name = Tool \r\n\t\r\n", V{S{u"Info", {u"Name = Tool"}}}},
        {"before any section", u"x=1\r\n[A]\r\n", V{S{u"A", {}}}},
        {"repeated names", u"[A]\r\n1\r\n[a]\r\n2\r\n", V{S{u"A", {u"1"}}, S{u"a", {u"2"}}}},
        {"name not trimmed inside", u"[ A ]\r\n", V{S{u" A ", {}}}},
        {"a bracket alone is a line", u"[A]\r\n[\r\n]\r\n", V{S{u"A", {u"[", u"]"}}}},
        {"empty name", u"[]\r\nx\r\n", V{S{u"", {u"x"}}}},
        {"nothing", u"", V{}},
    };
    // The streamed text names the case in the failure output.
    for (const auto& c : cases) {
        EXPECT_EQ(records::RecordSections(c.text), c.sections) << c.what;
    }
    // Lines given one by one keep a line break inside a line.
    EXPECT_EQ(records::RecordSectionsOfLines({u"[A]", u"a\rb"}), (V{S{u"A", {u"a\rb"}}}));
}

// ParseNote cuts a text into three parts: the lines before the first header that reads
// DeepScanDone in any case, that note's entries, and the lines from the next other header on. In
// "around it" the blank line before the note is dropped, the one after [Y] is kept, and "noequals"
// is skipped inside the note. Keys and values are trimmed. A value runs from the first '=' to the
// end. A second note header adds to the same entry list.
TEST(RecordsParse, SearchNote) {
    using E = std::vector<std::pair<std::u16string, std::u16string>>;
    using L = std::vector<std::u16string>;
    struct Case {
        const char* what;
        std::u16string_view text;
        L before;
        E entries;
        L after;
    } cases[] = {
        {"only the note", u"[DeepScanDone]\r\nTool=1\r\n Other = 0 \r\n", L{}, E{{u"Tool", u"1"}, {u"Other", u"0"}}, L{}},
        {"around it", u"; mine\r\n\r\n[X]\r\n[deepscandone]\r\nA=1\r\nnoequals\r\n[Y]\r\n\r\nb=2\r\n",
         L{u"; mine", u"[X]"}, E{{u"A", u"1"}}, L{u"[Y]", u"", u"b=2"}},
        {"header with blanks", u"  [DeepScanDone]  \r\nA=1\r\n", L{}, E{{u"A", u"1"}}, L{}},
        {"no note", u"[X]\r\nA=1\r\n", L{u"[X]", u"A=1"}, E{}, L{}},
        {"a second note section ends the first", u"[DeepScanDone]\r\nA=1\r\n[DeepScanDone]\r\nB=2\r\n", L{},
         E{{u"A", u"1"}, {u"B", u"2"}}, L{}},
        {"value with =", u"[DeepScanDone]\r\nA=b=c\r\n", L{}, E{{u"A", u"b=c"}}, L{}},
        {"nothing", u"", L{}, E{}, L{}},
    };
    for (const auto& c : cases) {
        const auto n = records::ParseNote(c.text);
        EXPECT_EQ(n.before, c.before) << c.what;
        EXPECT_EQ(n.entries, c.entries) << c.what;
        EXPECT_EQ(n.after, c.after) << c.what;
    }

    // Only "1", "-1" and "true" in any case count as done. The value is compared exactly as given,
    // so " 1" and "2" do not.
    struct Done {
        std::u16string_view value;
        bool done;
    } values[] = {{u"1", true}, {u"-1", true}, {u"TRUE", true}, {u"true", true}, {u"True", true},
                  {u"0", false}, {u"", false}, {u"yes", false}, {u" 1", false}, {u"2", false}};
    for (const auto& v : values) EXPECT_EQ(records::NoteValueIsDone(v.value), v.done);
}

// FormatLeftoverLine joins result, kind, reason and path with '|'. ParseLeftoverLine splits at the
// first three, so a path may hold '|' itself and an empty reason reads back empty. Each case is
// checked in both directions.
TEST(RecordsParse, LeftoverLines) {
    using L = records::LeftoverLine;
    struct Case {
        const char* what;
        L line;
        std::u16string text;
    } cases[] = {
        {"a file", L{u"Removed", u"File", u"OwnFolder", u"C:\\App\\a.ini"}, u"Removed|File|OwnFolder|C:\\App\\a.ini"},
        {"a registry name holding the separator stays whole",
         L{u"NotChosen", u"RegValue", u"SharedReference", u"HKEY_CURRENT_USER\\Software\\x|y"},
         u"NotChosen|RegValue|SharedReference|HKEY_CURRENT_USER\\Software\\x|y"},
        {"an empty reason", L{u"Failed", u"Folder", u"", u"C:\\App"}, u"Failed|Folder||C:\\App"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(records::FormatLeftoverLine(c.line), c.text) << c.what;
        EXPECT_EQ(records::ParseLeftoverLine(c.text), std::optional<L>(c.line)) << c.what;
    }
    // What a line cannot hold is replaced, so the line reads back as one line of four fields.
    const std::u16string odd = records::FormatLeftoverLine(L{u"Re|moved", u"File", u"Own\r\nFolder", u"C:\\a\r\nb"});
    // In the first three fields '|' becomes '_'. CR and LF each become a blank in any field, so
    // "Own\r\nFolder" turns into "Own  Folder" with two blanks.
    EXPECT_EQ(odd, u"Re_moved|File|Own  Folder|C:\\a  b");
    EXPECT_EQ(records::ParseLeftoverLine(odd), std::optional<L>(L{u"Re_moved", u"File", u"Own  Folder", u"C:\\a  b"}));

    // Fewer than four fields, or a path that is empty or only blanks, gives nullopt.
    const std::u16string_view broken[] = {u"", u"Removed", u"Removed|File|OwnFolder", u"Removed|File|OwnFolder|",
                                          u"Removed|File|OwnFolder|   "};
    for (auto b : broken) EXPECT_EQ(records::ParseLeftoverLine(b), std::nullopt) << std::string(b.begin(), b.end());
    // The whole line is trimmed before it is split.
    EXPECT_EQ(records::ParseLeftoverLine(u"  Removed|File|OwnFolder|C:\\x  "),
              std::optional<L>(L{u"Removed", u"File", u"OwnFolder", u"C:\\x"}));
}

// The record as the uninstall run writes it before the user's choice (what was found in the old
// sections), rewritten with what became of the findings.
TEST(RecordsParse, LeftoverOutcomeReplacesOnlyItsSections) {
    // The old record holds Files_DeepScan twice in two spellings, plus Registry, Registry_Keys and
    // a lower-case leftovers section, mixed with sections that must survive.
    const std::u16string before =
        u"[Info]\r\nName=Tool\r\nSizeKB=12\r\n\r\n[Files]\r\nC:\\T\\tool.exe\r\n\r\n"
        u"[Files_DeepScan]\r\nC:\\T\\found.ini\r\nC:\\T\\kept.log\r\n\r\n"
        u"[Registry]\r\nHKCU\\Software\\T\\\\*VAL*\\\\v\r\n\r\n[Registry_Keys]\r\nMACHINE\\SOFTWARE\\T\r\n\r\n"
        u"[leftovers]\r\nNotChosen|File|OwnFolder|C:\\T\\found.ini\r\n\r\n[Future]\r\nkept=1\r\n"
        u"[FILES_DEEPSCAN]\r\nC:\\T\\again.txt\r\n";
    records::LeftoverOutcome o;
    o.files = {u"C:\\T\\found.ini"};
    o.registryValues = {u"HKCU\\Software\\T\\\\*VAL*\\\\v"};
    o.lines = {{u"Recycled", u"File", u"OwnFolder", u"C:\\T\\found.ini"},
               {u"NotChosen", u"File", u"WatchedFolder", u"C:\\T\\kept.log"},
               {u"Removed", u"RegValue", u"OwnReference", u"HKEY_CURRENT_USER\\Software\\T\\v"},
               {u"Failed", u"RegKey", u"SharedReference", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\T"}};
    // WithLeftovers drops every section named Files_DeepScan, Registry, Registry_Keys or
    // Leftovers, in any case, and keeps the others in their order. It then appends Files_DeepScan
    // with o.files, Registry with o.registryValues and Leftovers with one formatted line per entry
    // of o.lines. A blank line parts each section from the next.
    const std::u16string after = records::WithLeftovers(before, o);
    EXPECT_EQ(after,
              u"[Info]\r\nName=Tool\r\nSizeKB=12\r\n\r\n[Files]\r\nC:\\T\\tool.exe\r\n\r\n[Future]\r\nkept=1\r\n\r\n"
              u"[Files_DeepScan]\r\nC:\\T\\found.ini\r\n\r\n"
              u"[Registry]\r\nHKCU\\Software\\T\\\\*VAL*\\\\v\r\n\r\n"
              u"[Leftovers]\r\nRecycled|File|OwnFolder|C:\\T\\found.ini\r\nNotChosen|File|WatchedFolder|C:\\T\\kept.log\r\n"
              u"Removed|RegValue|OwnReference|HKEY_CURRENT_USER\\Software\\T\\v\r\n"
              u"Failed|RegKey|SharedReference|HKEY_LOCAL_MACHINE\\SOFTWARE\\T\r\n");
    // A reader of the old form finds its sections, now with what was removed; the new section
    // reads back line by line.
    const auto sections = records::RecordSections(after);
    // The order is Info, Files, Future, Files_DeepScan, Registry, Leftovers.
    ASSERT_EQ(sections.size(), 6u);
    EXPECT_EQ(sections[0].lines, (std::vector<std::u16string>{u"Name=Tool", u"SizeKB=12"}));
    EXPECT_EQ(sections[3].name, u"Files_DeepScan");
    EXPECT_EQ(sections[3].lines, o.files);
    EXPECT_EQ(sections[4].lines, o.registryValues);
    ASSERT_EQ(sections[5].lines.size(), o.lines.size());
    for (size_t i = 0; i < o.lines.size(); ++i)
        EXPECT_EQ(records::ParseLeftoverLine(sections[5].lines[i]), std::optional(o.lines[i]));

    // Rewriting again gives the same text; nothing removed keeps the two old sections, empty.
    EXPECT_EQ(records::WithLeftovers(after, o), after);
    // With no leftover lines the Leftovers section is left out. The other two sections are still
    // written, even when empty and even for empty input.
    EXPECT_EQ(records::WithLeftovers(u"[Info]\r\nName=T\r\n", {}), u"[Info]\r\nName=T\r\n\r\n[Files_DeepScan]\r\n\r\n[Registry]\r\n");
    EXPECT_EQ(records::WithLeftovers(u"", {}), u"[Files_DeepScan]\r\n\r\n[Registry]\r\n");
}

}  // namespace
