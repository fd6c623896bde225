// The viewer's tree of an install protocol, without files or windows: builds for Windows and
// natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitoring/protocol_view_tree.h"

using namespace pv::protocol_view;

namespace {

// The tree as indented lines: "caption [kind]" with two blanks per level; leaves carry their
// path (files) or root, key and value (registry values).
void Dump(const ProtocolViewTree& t, uint32_t i, int level, std::vector<std::u16string>& out) {
    const ProtocolViewNode& n = t[i];
    std::u16string line(static_cast<size_t>(level) * 2, u' ');
    // Kind and root print as one digit counted from '0', which is readable only for values 0 to 9.
    line += n.caption + u" [" + static_cast<char16_t>(u'0' + static_cast<int>(n.kind)) + u"]";
    if (n.header) line += u" H";
    if (n.intermediate) line += u" I";
    if (n.kind == Kind::File) line += u" {" + n.path + u"}";
    if (n.kind == Kind::Value)
        line += u" {" + std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(n.root))) + u"|" + n.path + u"|" +
                n.valueName + u"}";
    out.push_back(line);
    // Children follow their parent depth-first in stored order, so the expected lists also pin
    // down the order of siblings.
    for (uint32_t c : n.children) Dump(t, c, level + 1, out);
}

std::vector<std::u16string> Dump(const ProtocolViewTree& t) {
    std::vector<std::u16string> out;
    for (uint32_t i : t.TopLevel()) Dump(t, i, 0, out);
    return out;
}

// tookMs uses %2 twice to show that every occurrence is replaced: %1 takes the milliseconds and %2
// the rounded seconds.
SummaryTexts Texts() {
    SummaryTexts t;
    t.displayName = u"Program";
    t.uninstallKey = u"Key";
    t.tookMs = u"Took %2 s (%1 ms), %2";
    t.regValues = u"Values";
    t.fileCount = u"Files";
    t.bytes = u"Size";
    t.imported = u"Imported";
    t.fromSnapshots = u"Snapshots";
    t.yes = u"yes";
    t.no = u"no";
    t.byte = u"Byte";
    t.bytesWord = u"Bytes";
    return t;
}

}  // namespace

// Outside record mode the file branch reads Files_Added and ReplaceFilesOnReboot but not Files.
// Lines share folder nodes from the drive down, and each file node keeps its whole line as its
// path.
TEST(ProtocolViewTree, FilesShareTheirFolderChainAndKeepTheirFullPath) {
    ProtocolViewTree t;
    t.AddFileBranch(u"[Files_Added]\r\nC:\\Program Files\\A\\a.exe\r\nC:\\Program Files\\A\\b.dll\r\n"
                    u"C:\\Program Files\\a\\c.txt\r\n\r\n[ReplaceFilesOnReboot]\r\nC:\\Windows\\x.sys\r\n"
                    u"[Files]\r\nC:\\never\\shown.txt\r\n",
                    false);
    const std::vector<std::u16string> want = {
        u"C: [1] I",
        u"  Program Files [1] I",
        u"    A [1] I",
        u"      a.exe [2] {C:\\Program Files\\A\\a.exe}",
        u"      b.dll [2] {C:\\Program Files\\A\\b.dll}",
        u"    a [1] I",  // captions compare with their case
        u"      c.txt [2] {C:\\Program Files\\a\\c.txt}",
        u"  Windows [1] I",
        u"    x.sys [2] {C:\\Windows\\x.sys}",
    };
    EXPECT_EQ(Dump(t), want);
}

TEST(ProtocolViewTree, RecordModeReadsTheRecordSections) {
    ProtocolViewTree t;
    // Record mode reads Files and Files_DeepScan into one tree and ignores Files_Added.
    t.AddFileBranch(u"[Files_Added]\r\nC:\\no.txt\r\n[Files]\r\nC:\\A\\f.txt\r\n[Files_DeepScan]\r\nC:\\A\\g.txt\r\n", true);
    const std::vector<std::u16string> want = {u"C: [1] I", u"  A [1] I", u"    f.txt [2] {C:\\A\\f.txt}",
                                              u"    g.txt [2] {C:\\A\\g.txt}"};
    EXPECT_EQ(Dump(t), want);
}

// A line without a backslash becomes a lone top-level file. The leading backslashes of a UNC path
// give no empty nodes, and a doubled backslash inside a path is skipped. A trailing backslash
// leaves a file node with an empty caption.
TEST(ProtocolViewTree, PathsOfOddShapes) {
    struct Case {
        std::u16string_view path;
        std::vector<std::u16string> want;
    } cases[] = {
        {u"noslash.txt", {u"noslash.txt [2] {noslash.txt}"}},
        {u"\\\\server\\share\\f", {u"server [1] I", u"  share [1] I", u"    f [2] {\\\\server\\share\\f}"}},
        {u"C:\\A\\\\B\\", {u"C: [1] I", u"  A [1] I", u"    B [1] I", u"       [2] {C:\\A\\\\B\\}"}},
    };
    for (const Case& c : cases) {
        ProtocolViewTree t;
        t.AddFileBranch(u"[Files_Added]\r\n" + std::u16string(c.path) + u"\r\n", false);
        EXPECT_EQ(Dump(t), c.want) << std::string(c.path.begin(), c.path.end());
    }
}

TEST(ProtocolViewTree, RegistryLinesByRootWordUpperCased) {
    ProtocolViewTree t;
    t.AddRegistryBranch(u"[Registry]\r\n"
                        u"MACHINE\\SOFTWARE\\Vendor\\\\*VAL*\\\\\r\n"  // the default value
                        u"MACHINE\\SOFTWARE\\Vendor\\\\*VAL*\\\\Path\r\n"
                        u"USER\\S-1-5-21\\Software\\V\\\\*VAL*\\\\a\\b\r\n"  // a name with a backslash
                        u"CLASSES\\.abc\\\\*VAL*\\\\\r\n"
                        u"HKCU\\Software\\X\\\\*VAL*\\\\N\r\n"
                        u"Other\\Key\r\n");
    const std::vector<std::u16string> want = {
        u"HKEY_LOCAL_MACHINE [3] I",
        u"  SOFTWARE [3] I",
        u"    VENDOR [3] I",
        u"       [4] {1|SOFTWARE\\VENDOR|}",
        u"      PATH [4] {1|SOFTWARE\\VENDOR|PATH}",
        u"HKEY_USERS [3] I",
        u"  S-1-5-21 [3] I",
        u"    SOFTWARE [3] I",
        u"      V [3] I",
        u"        A\\B [4] {2|S-1-5-21\\SOFTWARE\\V|A\\B}",
        u"HKEY_CLASSES_ROOT [3] I",
        u"  .ABC [3] I",
        u"     [4] {3|.ABC|}",
        u"SOFTWARE [3] I",
        u"  X [3] I",
        u"    N [4] {4|SOFTWARE\\X|N}",
        u"OTHER [3] I",
        u"  KEY [3] I",
        u"     [4] {0|OTHER\\KEY|}",
    };
    EXPECT_EQ(Dump(t), want);
}

// Summary lines are kind 0, with captions made of a label, " : " and a value, in a fixed order.
// AddHeaderLine adds an H line with the given caption, even an empty one. 2500 ms rounds up to 3
// s, and Files adds FileCount_RenameOnReboot to FileCount, so 4 + 1 = 5.
TEST(ProtocolViewTree, SummaryLinesInOrderWithMissingNumbers) {
    ProtocolViewTree t;
    t.AddHeaderLine(u"Info");
    t.AddProtocolSummary(u"[Info]\r\nProtocolversion = 103\r\nInstall took ms = 2500\r\nFileCount = 4\r\n"
                         u"FileCount_RenameOnReboot = 1\r\nTotalBytes = 20480\r\nRegistryValues = 7\r\n"
                         u"ImportedFromPV4 = 1\r\n\r\n[DisplayNames]\r\nTool 1.0\r\nTool Helper\r\n"
                         u"[UninstallFullKeys]\r\nMACHINE\\SOFTWARE\\X\\Uninstall\\Tool\r\n",
                         Texts());
    t.AddHeaderLine(u"");
    const std::vector<std::u16string> want = {
        u"Info [0] H",
        u"Program : Tool 1.0 [0]",
        u"Program : Tool Helper [0]",
        u"Key : MACHINE\\SOFTWARE\\X\\Uninstall\\Tool [0]",
        u"Took 3 s (2500 ms), 3 [0]",
        u"Values : 7 [0]",
        u"Files : 5 [0]",
        u"Size : 20480 Bytes (20 KB) [0]",
        u"Imported : yes [0]",
        u"Snapshots : no [0]",  // a protocol without the key
        u" [0] H",
    };
    EXPECT_EQ(Dump(t), want);

    // An unreadable protocol shows -1 (-1 ms rounds to 0 s). A protocol without the rename
    // count (older ones) counts its files alone instead of one less.
    ProtocolViewTree empty;
    // With no text there are no name or key lines, every number is -1, and the size shows -1 Bytes
    // in both places.
    empty.AddProtocolSummary(u"", Texts());
    const std::vector<std::u16string> none = {u"Took 0 s (-1 ms), 0 [0]", u"Values : -1 [0]", u"Files : -1 [0]",
                                              u"Size : -1 Bytes (-1 Bytes) [0]", u"Imported : no [0]",
                                              u"Snapshots : no [0]"};
    EXPECT_EQ(Dump(empty), none);
    ProtocolViewTree older;
    older.AddProtocolSummary(u"[Info]\r\nFileCount = 3\r\n", Texts());
    // Without [DisplayNames] and [UninstallFullKeys], the files line is the third, after time and
    // values.
    EXPECT_EQ(Dump(older)[2], u"Files : 3 [0]");
}

// A record summary shows Name, Version, WebSite and the time in that order, skipping an empty
// Publisher. The removed count is the number of [Files] lines, and leftovers is the number of
// [Files_DeepScan] lines. 1499 ms rounds to 1 s, and 500 ms also rounds to 1 s.
TEST(ProtocolViewTree, RecordSummaryShowsWhatTheRecordGives) {
    RecordTexts t;
    t.displayName = u"Program";
    t.version = u"Version";
    t.manufacturer = u"Publisher";
    t.website = u"Web";
    t.tookMs = u"%2 s (%1 ms)";
    t.fileCount = u"%1 removed";
    t.leftoverCount = u"%1 leftovers";
    ProtocolViewTree full;
    full.AddRecordSummary(u"[Info]\r\nName=Tool\r\nVersion=2.1\r\nPublisher=\r\nWebSite=https://x.example\r\n"
                          u"Uninstall_Time_in_ms=1499\r\n[Files]\r\nC:\\a\r\nC:\\b\r\n[Files_DeepScan]\r\nC:\\c\r\n",
                          t);
    const std::vector<std::u16string> want = {u"Program : Tool [0]", u"Version : 2.1 [0]", u"Web : https://x.example [0]",
                                              u"1 s (1499 ms) [0]", u"2 removed [0]", u"1 leftovers [0]"};
    EXPECT_EQ(Dump(full), want);
    ProtocolViewTree bare;  // no leftovers: no line for them
    bare.AddRecordSummary(u"[Info]\r\nUninstall_Time_in_ms=500\r\n[Files]\r\n", t);
    // An empty [Files] section still gives a 0 removed line, while missing leftovers give no line
    // at all.
    const std::vector<std::u16string> wantBare = {u"1 s (500 ms) [0]", u"0 removed [0]"};
    EXPECT_EQ(Dump(bare), wantBare);
}

// InfoInteger reads leading digits as a 32-bit value: 12abc gives 12, abc gives 0, an empty value
// or a missing key gives -1, and 4294967297 wraps to 1. InfoInteger64 accepts only a fully numeric
// value and gives -1 for anything else.
TEST(ProtocolViewTree, InfoNumbersAsTheProfileFunctionsReadThem) {
    struct Case {
        std::u16string_view value;
        int32_t want32;
        int64_t want64;
    } cases[] = {
        {u"Install took ms = 12", 12, 12},
        {u"Install took ms = 12abc", 12, -1},
        {u"Install took ms = abc", 0, -1},
        {u"Install took ms = -5", -5, -5},
        {u"Install took ms =", -1, -1},
        {u"Install took ms = 4294967297", 1, 4294967297},
        {u"Other = 3", -1, -1},
    };
    for (const Case& c : cases) {
        const std::u16string text = u"[Info]\r\n" + std::u16string(c.value) + u"\r\n";
        EXPECT_EQ(InfoInteger(text, u"Install took ms"), c.want32) << std::string(c.value.begin(), c.value.end());
        EXPECT_EQ(InfoInteger64(text, u"Install took ms"), c.want64) << std::string(c.value.begin(), c.value.end());
    }
}

// Below 10240 the size stays in bytes, with the singular word for 0 alone. Up to 10 MB it is shown
// in whole kilobytes rounded half up: 10751/1024 ≈ 10.499 gives 10, 10752/1024 = 10.5 gives 11,
// and 10485759 gives 10240 KB. Above that it is shown in megabytes, with 1610612736 giving 1536
// MB.
TEST(ProtocolViewTree, ByteSizeTexts) {
    struct Case {
        int64_t bytes;
        std::u16string_view want;
    } cases[] = {
        {0, u"0 Byte"},          {1, u"1 Bytes"},          {10239, u"10239 Bytes"},  {10240, u"10 KB"},
        {10751, u"10 KB"},       {10752, u"11 KB"},        {10485759, u"10240 KB"},  {10485760, u"10 MB"},
        {1610612736, u"1536 MB"}, {-1, u"-1 Bytes"},
    };
    for (const Case& c : cases) EXPECT_EQ(ByteSizeText(c.bytes, u"Byte", u"Bytes"), c.want) << c.bytes;
}

// Only the three root words expand; any other word comes back as given.
TEST(ProtocolViewTree, TopLevelKeyCaptions) {
    EXPECT_EQ(TopLevelKeyCaption(u"MACHINE"), u"HKEY_LOCAL_MACHINE");
    EXPECT_EQ(TopLevelKeyCaption(u"USER"), u"HKEY_USERS");
    EXPECT_EQ(TopLevelKeyCaption(u"CLASSES"), u"HKEY_CLASSES_ROOT");
    EXPECT_EQ(TopLevelKeyCaption(u"SOFTWARE"), u"SOFTWARE");
}

TEST(ProtocolViewTree, ALargeProtocolBuildsInLinearTime) {
    // 60,000 files in 600 folders: a sibling scan per line would take minutes, a map per node
    // takes well under a second.
    std::u16string text = u"[Files_Added]\r\n";
    for (int f = 0; f < 600; ++f)
        for (int i = 0; i < 100; ++i) {
            const std::string line = "C:\\P\\d" + std::to_string(f) + "\\f" + std::to_string(i) + ".dat\r\n";
            text.append(line.begin(), line.end());
        }
    ProtocolViewTree t;
    t.AddFileBranch(text, false);
    // The nodes are C:, P, the 600 folders and the 60,000 files. The single top node's only child,
    // P, holds all 600 folders.
    EXPECT_EQ(t.Nodes().size(), 2u + 600u + 60000u);
    ASSERT_EQ(t.TopLevel().size(), 1u);
    EXPECT_EQ(t[t[t.TopLevel()[0]].children[0]].children.size(), 600u);
}
