// The Drive Cleaner's text rules without the system. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cleaners/drive_cleaner_rules.h"
#include "foundation/settings_files_parse.h"

using namespace pv::dc;

namespace {
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The fixed groups in the drive scan's order, as one matcher, and the user's list after them.
PatternMatcher DriveScan(const std::vector<std::u16string>& user = {}) {
    return PatternMatcher({{TempPatterns(), kDriveScanId},
                           {BackupPatterns(), kDriveScanId},
                           {Backup2Patterns(), kDriveScanId},
                           {ThumbsDbPatterns(), kDriveScanId},
                           {UselessPatterns(), kDriveScanId},
                           {UsablePatterns(user), kUserPatternId}});
}
}  // namespace

TEST(DriveCleanerRules, WildcardMatch) {
    struct {
        const char16_t *name, *pattern;
        bool match;
    } cases[] = {
        {u"A.TMP", u"*.TMP", true},       {u"A.TMPX", u"*.TMP", false},    {u".TMP", u"*.TMP", true},
        {u"A.B.TMP", u"*.TMP", true},     {u"A.TMP.B", u"*.TMP", false},   {u"X.BA~", u"*.??~", true},
        {u"X.B~", u"*.??~", false},       {u"X.~1", u"*.~*", true},        {u"X~.DOC", u"*~.*", true},
        {u"X.DOC", u"*~.*", false},       {u"FILE0001.CHK", u"FILE*.CHK", true},
        {u"FILE.CHK", u"FILE*.CHK", true}, {u"AFILE1.CHK", u"FILE*.CHK", false},
        {u"", u"*", true},                {u"", u"?", false},              {u"AB", u"A*B*", true},
        {u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAB", u"*A*A*A*A*A*A*A*A*C", false},
        {u"ABC", u"ABC", true},           {u"ABC", u"AB", false},          {u"AB", u"ABC", false},
        {u"MISSISSIPPI", u"M*ISS*PI", true}, {u"MISSISSIPPI", u"M*ISS*PX", false},
        // a star in the name is a plain unit; one in the pattern is always a wildcard
        {u"*.", u"*", true},              {u"A*B", u"A*", true},           {u"*", u"*X", false},
    };
    for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.name, c.pattern), c.match) << Narrow(c.name) << " ~ " << Narrow(c.pattern);
}

TEST(DriveCleanerRules, ExtensionOf) {
    struct {
        const char16_t *name, *ext;
    } cases[] = {{u"a.tmp", u"tmp"}, {u"a.b.c", u"c"}, {u".profile", u""}, {u"noext", u""}, {u"a.", u""},
                 {u"..x", u"x"},     {u"", u""}};
    for (const auto& c : cases) EXPECT_EQ(Narrow(ExtensionOf(c.name)), Narrow(c.ext)) << Narrow(c.name);
}

// Every file group of the drive scan on names that do and do not belong to it; the user's
// patterns come after the fixed groups, and a file found by two groups counts for the first.
TEST(DriveCleanerRules, DriveScanGroups) {
    const PatternMatcher m = DriveScan({u"*.log", u"  keep*.dat ", u"*.LOG", u"*.?*", u"*", u"", u"..\\*.tmp",
                                        u"exact.name"});
    struct {
        const char16_t *name, *folder;
        int32_t type;
    } cases[] = {
        {u"A.TMP", u"C:\\X\\", kDriveScanId},        {u"A._MP", u"C:\\X\\", kDriveScanId},
        {u"A.~MP", u"C:\\X\\", kDriveScanId},        {u"A.OLD", u"C:\\X\\", kDriveScanId},
        {u"A.1ST", u"C:\\X\\", kDriveScanId},        {u"A.BAK", u"C:\\X\\", kDriveScanId},
        {u"A.WBK", u"C:\\X\\", kDriveScanId},        {u"A.DO~", u"C:\\X\\", kDriveScanId},
        {u"A.~DOC", u"C:\\X\\", kDriveScanId},       {u"A~.DOC", u"C:\\X\\", kDriveScanId},
        {u"THUMBS.DB", u"C:\\X\\", kDriveScanId},    {u"MSCREATE.DIR", u"C:\\X\\", kDriveScanId},
        {u"A.$$$", u"C:\\X\\", kDriveScanId},
        // the user's own, after the fixed ones
        {u"SERVER.LOG", u"C:\\X\\", kUserPatternId},
        // an entry that does not start with '*' is a name, not a wildcard pattern
        {u"KEEP1.DAT", u"C:\\X\\", 0},
        {u"EXACT.NAME", u"C:\\Y\\", kUserPatternId},
        // nothing
        {u"A.TMPX", u"C:\\X\\", 0},                  {u"A.DOC", u"C:\\X\\", 0},
        {u"THUMBS.DBX", u"C:\\X\\", 0},              {u"MYTHUMBS.DB", u"C:\\X\\", 0},
        {u"TMP", u"C:\\X\\", 0},                     {u"README", u"C:\\X\\", 0},
        // names without a dot never match, even when a pattern would
        {u"FOO~", u"C:\\X\\", 0},
        {u"A.TXT", u"C:\\X\\", 0},                   {u"B.EXE", u"C:\\X\\", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(m.Match(c.name, c.folder), c.type) << Narrow(c.name);
}

// A group entry may name a full path; it matches that file only.
TEST(DriveCleanerRules, FullPathEntries) {
    const PatternMatcher m({{{u"c:\\data\\old.txt"}, 7}});
    EXPECT_EQ(m.Match(u"OLD.TXT", u"C:\\DATA\\"), 7);
    EXPECT_EQ(m.Match(u"OLD.TXT", u"C:\\OTHER\\"), 0);
    EXPECT_TRUE(PatternMatcher({{{u"", u""}, 1}}).Empty());
}

// The stored list of own patterns is outside text: whatever it holds, no usable pattern selects
// ordinary names of every kind; blank and repeated entries are dropped, the rest upper-cased.
TEST(DriveCleanerRules, UsablePatternsRefuseMatchEverything) {
    const std::vector<std::u16string> stored = {u"*",   u"?",    u"?*.*", u"*.*",  u"*.?*", u"**",  u" *.* ",
                                                u"*.",  u"<.*",  u"",     u"  ",   u"C:\\*.*", u"a/*.x",
                                                u"*.log", u"*.LOG", u" x.* ", u"*~*"};
    const auto usable = UsablePatterns(stored);
    std::vector<std::string> got;
    for (const auto& p : usable) got.push_back(Narrow(p));
    EXPECT_EQ(got, (std::vector<std::string>{"*.LOG", "X.*", "*~*"}));
    const PatternMatcher m({{usable, kUserPatternId}});
    for (const char16_t* ordinary : {u"REPORT.DOC", u"SETUP.EXE", u"PHOTO.JPG", u"NOTES.TXT"})
        EXPECT_EQ(m.Match(ordinary, u"C:\\"), 0) << Narrow(ordinary);
    for (const char16_t* p : {u"*", u"?", u"?*.*", u"*.*", u"*.?*"}) EXPECT_TRUE(pv::settings::IsDangerousFilePattern(p));
}

TEST(DriveCleanerRules, Exceptions) {
    const Exceptions e({u"keep.tmp", u"c:\\data\\x.bak", u"  "}, {u"c:\\precious", u""});
    struct {
        const char16_t *name, *path;
        bool file;
    } files[] = {
        {u"KEEP.TMP", u"C:\\ANY\\KEEP.TMP", true},
        {u"X.BAK", u"C:\\DATA\\X.BAK", true},
        {u"X.BAK", u"C:\\OTHER\\X.BAK", false},
        {u"KEEP.TMPX", u"C:\\ANY\\KEEP.TMPX", false},
    };
    for (const auto& f : files) EXPECT_EQ(e.FileExcepted(f.name, f.path), f.file) << Narrow(f.path);
    EXPECT_TRUE(e.FolderExcepted(u"C:\\PRECIOUS\\"));
    EXPECT_TRUE(e.FolderExcepted(u"D:\\X\\C:\\PRECIOUS2\\"));  // contained anywhere
    EXPECT_FALSE(e.FolderExcepted(u"C:\\OTHER\\"));
    EXPECT_FALSE(Exceptions().FolderExcepted(u"C:\\"));

    const std::vector<std::u16string> list = {u"a.tmp"};
    EXPECT_FALSE(CanAddException(list, u"  A.TMP "));
    EXPECT_FALSE(CanAddException(list, u"   "));
    EXPECT_TRUE(CanAddException(list, u"b.tmp"));
}

TEST(DriveCleanerRules, SystemFolders) {
    struct {
        const char16_t* path;
        bool system;
    } cases[] = {{u"C:\\RECYCLER\\", true},         {u"C:\\$RECYCLE.BIN\\S-1\\", true},
                 {u"D:\\RECYCLED\\", true},         {u"C:\\SYSTEM VOLUME INFORMATION\\", true},
                 {u"C:\\DATA\\RECYCLER\\", false},  {u"C:\\WINDOWS\\", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSystemFolder(c.path), c.system) << Narrow(c.path);
}

TEST(DriveCleanerRules, Placeholders) {
    Placeholders v;
    v.localAppData = u"C:\\Users\\bob\\AppData\\Local";
    v.appData = u"C:\\Users\\bob\\AppData\\Roaming";
    v.windows = u"C:\\Windows";
    v.system = u"C:\\Windows\\system32";
    v.windowsTemp = u"C:\\Windows\\Temp";
    v.userTemp = u"C:\\Users\\bob\\Temp";
    struct {
        const char16_t *folder, *out;
    } cases[] = {
        {u"%LOCALAPPDATA%\\Cache", u"C:\\Users\\bob\\AppData\\Local\\Cache"},
        {u"%localappdata%\\a\\%WinDir%", u"C:\\Users\\bob\\AppData\\Local\\a\\C:\\Windows"},
        {u"%APPDATA%", u"C:\\Users\\bob\\AppData\\Roaming"},
        {u"%SYSDIR%\\LogFiles", u"C:\\Windows\\system32\\LogFiles"},
        {u"%ROOTDRIVE%\\", u"C:\\"},
        {u"%TEMPDIR_ALL%|%TEMPDIR_USER%", u"C:\\Windows\\Temp|C:\\Users\\bob\\Temp"},
        {u"C:\\plain\\%UNKNOWN%", u"C:\\plain\\%UNKNOWN%"},
        {u"%WINDIR%%WINDIR%", u"C:\\WindowsC:\\Windows"},
    };
    for (const auto& c : cases) EXPECT_EQ(Narrow(ReplacePlaceholders(c.folder, v)), Narrow(c.out)) << Narrow(c.folder);

    // A value too short empties the whole folder; a value that looks like a placeholder is not
    // replaced again.
    Placeholders s = v;
    s.appData = u"C:";
    EXPECT_EQ(Narrow(ReplacePlaceholders(u"%LOCALAPPDATA%\\%APPDATA%\\x", s)), "");
    s = v;
    s.windows = u"X";
    EXPECT_EQ(Narrow(ReplacePlaceholders(u"%ROOTDRIVE%\\", s)), "");
    s = v;
    s.appData = u"%WINDIR%\\loop";
    EXPECT_EQ(Narrow(ReplacePlaceholders(u"%APPDATA%", s)), "%WINDIR%\\loop");
}

TEST(DriveCleanerRules, SwitchUser) {
    EXPECT_EQ(Narrow(SwitchUser(u"C:\\Users\\bob\\AppData\\bob\\x", u"bob", u"ann")), "C:\\Users\\ann\\AppData\\bob\\x");
    EXPECT_EQ(Narrow(SwitchUser(u"C:\\Users\\bobby\\x", u"bob", u"ann")), "C:\\Users\\bobby\\x");
    EXPECT_EQ(Narrow(SwitchUser(u"C:\\x", u"", u"ann")), "C:\\x");
}

// The shipped categories: unique IDs, exactly those the catalogue has texts for, and every place
// has a folder and a filter.
TEST(DriveCleanerRules, ShippedCategories) {
    const auto& cats = DefaultCategories();
    std::set<int32_t> ids;
    for (const auto& c : cats) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        EXPECT_FALSE(c.displayKey.empty());
        for (const auto& p : c.places) {
            EXPECT_FALSE(p.dir.empty());
            EXPECT_FALSE(p.filter.empty());
        }
    }
    EXPECT_EQ(ids, (std::set<int32_t>{1, 5, 7, 8, 9, 10, 11, 12, 20, 21, kRecycleBinId}));
}
