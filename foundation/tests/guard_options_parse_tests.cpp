// The text of the guard's options file, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/guard_options_parse.h"
#include "foundation/text_parse.h"

using namespace pv;

namespace {

// The version header that every case builds on: only version 101 in the Info section counts, with
// or without quotes.
const std::u16string kHead = u"[Info]\r\nOptionsFileVersion = 101\r\n\r\n";

// The ParentNames header is found as text in its exact case anywhere in the file, even after x=,
// while the version must sit in the Info section. An empty text is rejected.
TEST(GuardOptionsParse, WhichTextsCount) {
    struct Case {
        const char* what;
        std::u16string text;
        bool counts;
    } cases[] = {
        {"current", kHead + u"[ParentNames]\r\np.exe\r\n", true},
        {"version 100", u"[Info]\r\nOptionsFileVersion = 100\r\n[ParentNames]\r\n", false},
        {"no version", u"[Info]\r\n[ParentNames]\r\n", false},
        {"version not a number", u"[Info]\r\nOptionsFileVersion = x\r\n[ParentNames]\r\n", false},
        {"quoted version", u"[Info]\r\nOptionsFileVersion = \"101\"\r\n[ParentNames]\r\n", true},
        {"header in other case", kHead + u"[PARENTNAMES]\r\np.exe\r\n", false},
        {"header inside a line", kHead + u"x=[ParentNames]\r\n", true},
        {"version in another section", u"[Other]\r\nOptionsFileVersion=101\r\n[ParentNames]\r\n", false},
        {"empty", u"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(guard::ParseOptionsText(c.text).has_value(), c.counts) << c.what;
}

// lists[2] is compared with the SetupFileNames entries and lists[4] with ParentNames, which must
// survive whatever the body holds.
TEST(GuardOptionsParse, Lists) {
    using L = std::vector<std::u16string>;
    struct Case {
        const char* what;
        std::u16string body;
        L setupNames;
    } cases[] = {
        {"entries trimmed", u"[SetupFileNames]\r\n  a.exe \r\n\tb.exe\r\n", {u"a.exe", u"b.exe"}},
        {"ends at an empty line", u"[SetupFileNames]\r\na.exe\r\n\r\nb.exe\r\n", {u"a.exe"}},
        {"ends at a blank line", u"[SetupFileNames]\r\na.exe\r\n   \r\nb.exe\r\n", {u"a.exe"}},
        {"ends at a header", u"[SetupFileNames]\r\na.exe\r\n[X]\r\nb.exe\r\n", {u"a.exe"}},
        {"an indented bracket is an entry", u"[SetupFileNames]\r\n [x]\r\n", {u"[x]"}},
        {"an indented header of the file ends the list", u"[SetupFileNames]\r\na\r\n [options]\r\nb\r\n", {u"a"}},
        {"an indented header of another file is an entry", u"[SetupFileNames]\r\n [Setup]\r\nb\r\n",
         {u"[Setup]", u"b"}},
        {"header without regard to case", u" [setupfilenames] \r\na.exe\r\n", {u"a.exe"}},
        {"first section of the name", u"[SetupFileNames]\r\na\r\n\r\n[SetupFileNames]\r\nb\r\n", {u"a"}},
        {"absent", u"[Ressources]\r\nSetup\r\n", {}},
        {"LF endings", u"[SetupFileNames]\na.exe\nb.exe", {u"a.exe", u"b.exe"}},
    };
    // A list ends at an empty or blank line, or at a bracket line that is not indented. An
    // indented bracket line ends it only when it names a section of this options file, like
    // [options], so [x] and [Setup] stay entries. Only the first section of a name is read.
    for (const auto& c : cases) {
        // The ParentNames list follows each body after one line break, so a list the body leaves
        // open still ends at that header.
        const auto o = guard::ParseOptionsText(kHead + c.body + u"\r\n[ParentNames]\r\np.exe\r\n");
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(o->lists[2], c.setupNames) << c.what;
        EXPECT_EQ(o->lists[4], L{u"p.exe"}) << c.what;
    }
}

TEST(GuardOptionsParse, OptionValues) {
    struct Case {
        const char* what;
        std::u16string options;
        std::optional<int32_t> checkParent;
        std::optional<int32_t> interval;
    } cases[] = {
        {"plain", u"Flag_Guard_CheckParent=1\r\nMonitorUninstalls_Interval=30\r\n", 1, 30},
        {"blanks and case", u"  flag_guard_checkparent =  0 \r\nMONITORUNINSTALLS_INTERVAL = -7\r\n", 0, -7},
        {"quoted", u"Flag_Guard_CheckParent='1'\r\nMonitorUninstalls_Interval=\"45\"\r\n", 1, 45},
        {"unpaired quote", u"MonitorUninstalls_Interval=\"45\r\n", std::nullopt, std::nullopt},
        {"first key wins", u"Flag_Guard_CheckParent=0\r\nFlag_Guard_CheckParent=1\r\n", 0, std::nullopt},
        {"not a number", u"Flag_Guard_CheckParent=yes\r\nMonitorUninstalls_Interval=1e3\r\n", std::nullopt,
         std::nullopt},
        {"too large", u"MonitorUninstalls_Interval=2147483648\r\n", std::nullopt, std::nullopt},
        {"prefix is not the key", u"Flag_Guard_CheckParentX=1\r\n", std::nullopt, std::nullopt},
        {"absent", u"", std::nullopt, std::nullopt},
    };
    // The [Later] section repeats Flag_Guard_CheckParent=5 to show that keys outside [Options] are
    // ignored, which the absent case proves.
    for (const auto& c : cases) {
        const auto o = guard::ParseOptionsText(kHead + u"[ParentNames]\r\np\r\n\r\n[Options]\r\n" + c.options +
                                               u"[Later]\r\nFlag_Guard_CheckParent=5\r\n");
        ASSERT_TRUE(o) << c.what;
        // Key names ignore case and surrounding blanks, one pair of matching quotes is dropped,
        // and the first occurrence of a key wins. A value counts only as a whole int32:
        // 2147483648, one above the int32 maximum, gives no value, and so do 1e3 and yes.
        EXPECT_EQ(o->flags[0], c.checkParent) << c.what;
        EXPECT_EQ(o->interval, c.interval) << c.what;
        EXPECT_EQ(o->flags[5], std::nullopt) << c.what;
    }
}

// ListLine writes an entry trimmed, with a blank put before a leading [ so that it cannot read as
// a header. It gives no line for entries that are empty, blank or span lines, or that would name a
// section of this file even when indented.
TEST(GuardOptionsParse, ListLinesReadBackAsTheirEntries) {
    const struct {
        std::u16string_view entry;
        std::optional<std::u16string> line;
    } cases[] = {
        {u"a.exe", u"a.exe"},
        {u"  spaced.exe\t", u"spaced.exe"},
        {u"[bracket].exe", u" [bracket].exe"},
        {u"[looks like a section", u" [looks like a section"},
        {u"[Setup]", u" [Setup]"},
        {u"", std::nullopt},
        {u"   ", std::nullopt},
        {u"two\r\nlines", std::nullopt},
        {u"[ParentNames]", std::nullopt},
        {u" [options] ", std::nullopt},
        {u"[Info]", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guard::ListLine(c.entry), c.line) << std::string(c.entry.begin(), c.entry.end());
        if (!c.line) continue;
        // Alone in every list, and in the middle of ParentNames, the entry reads back as written.
        for (size_t list = 0; list < guard::kListSections.size(); ++list) {
            guard::OptionsValues v;
            v.lists[list] = {std::u16string(c.entry)};
            // first.exe and last.exe put the entry between neighbours when the list under test is
            // ParentNames itself.
            v.lists[4].insert(v.lists[4].begin(), u"first.exe");
            v.lists[4].push_back(u"last.exe");
            // FormatOptionsText writes version 101, so ParseOptionsText must accept its own
            // output.
            const auto back = guard::ParseOptionsText(guard::FormatOptionsText(v, 101));
            ASSERT_TRUE(back) << list;
            for (size_t k = 0; k < guard::kListSections.size(); ++k) {
                std::vector<std::u16string> want;
                for (const auto& e : v.lists[k]) want.emplace_back(text::Trim(e));
                EXPECT_EQ(back->lists[k], want) << list << " " << k;
            }
        }
    }
}

TEST(GuardOptionsParse, FilesWithoutParentNamesStillCount) {
    // An empty ParentNames list, or one of only entries no line can hold, still writes its header,
    // so the next reading takes the file and its options instead of ignoring all of it.
    const std::vector<std::vector<std::u16string>> parentLists = {{}, {u"[ParentNames]"}, {u"  "}, {u"a\nb"}};
    for (const auto& parents : parentLists) {
        guard::OptionsValues v;
        v.lists[4] = parents;
        // The true and false flags must come back as 1 and 0, and the interval as 42, even though
        // ParentNames holds no entry that can be written.
        v.flags = {true, false, true, false, true, true};
        v.interval = 42;
        const std::u16string text = guard::FormatOptionsText(v, 101);
        const auto back = guard::ParseOptionsText(text);
        ASSERT_TRUE(back) << parents.size();
        // Entries that no line can hold are dropped when written, so each of these lists reads
        // back empty.
        EXPECT_TRUE(back->lists[4].empty());
        for (size_t i = 0; i < v.flags.size(); ++i) EXPECT_EQ(back->flags[i], v.flags[i] ? 1 : 0) << i;
        EXPECT_EQ(back->interval, 42);
    }
}

}  // namespace
