// The text of uninstall records and of the search note, without files: builds for Windows and
// natively.
#include <gtest/gtest.h>

#include "uninstall/uninstall_records_parse.h"

using namespace pv;

namespace {

TEST(RecordsParse, Sections) {
    using S = records::RawSection;
    using V = std::vector<S>;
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
    for (const auto& c : cases) {
        EXPECT_EQ(records::RecordSections(c.text), c.sections) << c.what;
    }
    // Lines given one by one keep a line break inside a line.
    EXPECT_EQ(records::RecordSectionsOfLines({u"[A]", u"a\rb"}), (V{S{u"A", {u"a\rb"}}}));
}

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

    struct Done {
        std::u16string_view value;
        bool done;
    } values[] = {{u"1", true}, {u"-1", true}, {u"TRUE", true}, {u"true", true}, {u"True", true},
                  {u"0", false}, {u"", false}, {u"yes", false}, {u" 1", false}, {u"2", false}};
    for (const auto& v : values) EXPECT_EQ(records::NoteValueIsDone(v.value), v.done);
}

}  // namespace
