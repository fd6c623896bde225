// The Internet Cleaner's text rules without the system. Builds for Windows and natively.
#include <gtest/gtest.h>

#include "cleaners/internet_cleaner_rules.h"

using namespace pv::ic;

namespace {
// Each char16_t is cast to char, which reads correctly only for ASCII. It is used only to label
// failures.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }
}  // namespace

// Matching ignores case, a leading dot, a trailing slash and surrounding spaces. A subdomain
// counts as safe only when it is itself listed, while a listed www host also protects the bare
// host.
TEST(InternetCleanerRules, SafeCookieHosts) {
    struct Case {
        std::vector<std::u16string> list;
        const char16_t* host;
        bool safe;
    } cases[] = {
        {{u"example.com"}, u"example.com", true},
        {{u"example.com"}, u".EXAMPLE.com", true},
        {{u"example.com"}, u"example.com/", true},
        {{u"example.com"}, u"  example.com ", true},
        {{u"example.com"}, u"www.example.com", false},  // listed unless the list holds it too
        {{u"example.com", u"www.example.com"}, u"www.example.com", true},
        {{u"www.example.com"}, u"example.com", true},  // a www entry keeps the bare host
        {{u"example.com"}, u"badexample.com", false},  // merely ends in a listed host
        {{u"example.com"}, u"ads.example.com", false},
        {{u"example.com"}, u"", false},
        {{}, u"example.com", false},
        // A cookie file's path: its name, without the "[n]" part.
        {{u"example.com"}, u"C:\\Users\\bob\\Cookies\\example[1].com", true},
        {{u"example.com"}, u"C:\\Users\\bob\\Cookies\\other[1].com", false},
    };
    // The safe set is rebuilt from each case's list, so an empty list makes every host unsafe.
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeCookieHost(c.host, MakeSafeHosts(c.list)), c.safe) << Narrow(c.host) << " / " << c.list.size();
}

// The host is the text after the first '@', without a trailing backslash. With no '@' the text is
// returned as is, and an empty location gives empty.
TEST(InternetCleanerRules, CookieHostOfANode) {
    EXPECT_EQ(CookieHostOfLocation(u"bob@example.com\\"), u"example.com");
    EXPECT_EQ(CookieHostOfLocation(u"example.com"), u"example.com");
    EXPECT_EQ(CookieHostOfLocation(u"a@b@example.com"), u"b@example.com");
    EXPECT_EQ(CookieHostOfLocation(u""), u"");
}

// The key matches whatever its case, doubled backslashes become single ones, and the first setting
// wins. A value of only two characters or a line cut short yields no folder.
TEST(InternetCleanerRules, FirefoxCustomCacheFolder) {
    struct Case {
        const char16_t* prefs;
        const char16_t* folder;
    } cases[] = {
        {u"user_pref(\"browser.startup.page\", 3);\r\nuser_pref(\"browser.cache.disk.parent_directory\", "
         u"\"D:\\\\FxCache\");\r\n",
         u"D:\\FxCache"},
        {u"USER_PREF(\"Browser.Cache.Disk.Parent_Directory\", \"E:\\\\c\\\\x\");", u"E:\\c\\x"},
        // The first of two settings counts.
        {u"user_pref(\"browser.cache.disk.parent_directory\", \"F:\\\\a\");\nuser_pref(\"browser.cache.disk.parent_directory\", "
         u"\"G:\\\\b\");",
         u"F:\\a"},
        {u"user_pref(\"browser.cache.disk.parent_directory\", \"C:\");", u""},  // 2 characters
        {u"user_pref(\"browser.cache.disk.parent_directory\", ", u""},         // cut short
        {u"user_pref(\"browser.cache.disk.enable\", false);", u""},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(FirefoxCacheParent(c.prefs), c.folder) << Narrow(c.prefs);
}

TEST(InternetCleanerRules, OtherUsersFolders) {
    // The name is replaced only where it is a whole folder of the path, in the same case, and only
    // the first time. An empty name leaves the path untouched.
    EXPECT_EQ(SwitchUserPath(u"C:\\Users\\bob\\AppData\\Local\\", u"bob", u"eve"), u"C:\\Users\\eve\\AppData\\Local\\");
    // Only the first occurrence, and only a whole folder name.
    EXPECT_EQ(SwitchUserPath(u"C:\\Users\\bob\\bob\\", u"bob", u"eve"), u"C:\\Users\\eve\\bob\\");
    EXPECT_EQ(SwitchUserPath(u"C:\\Users\\bobby\\x\\", u"bob", u"eve"), u"C:\\Users\\bobby\\x\\");
    EXPECT_EQ(SwitchUserPath(u"C:\\Users\\Bob\\x\\", u"bob", u"eve"), u"C:\\Users\\Bob\\x\\");
    EXPECT_EQ(SwitchUserPath(u"C:\\x\\", u"", u"eve"), u"C:\\x\\");

    struct Case {
        const char16_t* local;
        const char16_t* root;
        const char16_t* user;
    } cases[] = {
        {u"C:\\Users\\bob\\AppData\\Local\\", u"C:\\Users", u"bob"},
        {u"C:\\Users\\bob\\AppData\\Local", u"C:\\Users", u"bob"},
        {u"C:\\Documents and Settings\\bob\\Local Settings\\Application Data\\", u"C:\\Documents and Settings", u"bob"},
        {u"C:\\AppData\\Local\\", u"", u""},
        {u"", u"", u""},
    };
    // Root is the text before the user's folder, and a trailing backslash is optional. A path with
    // no user folder, or an empty one, gives an empty root and user.
    for (const Case& c : cases) {
        const UserFolders f = SplitUserFolders(c.local);
        EXPECT_EQ(f.root, c.root) << Narrow(c.local);
        EXPECT_EQ(f.currentUser, c.user) << Narrow(c.local);
    }
    // Dropped: the current user in any case, "Default User" in any case, names that begin with a
    // dot, and empty names. The rest keep their order.
    EXPECT_EQ(OtherUsers({u"bob", u"Public", u"Default User", u"default user", u".hidden", u"BOB", u"eve", u""}, u"bob"),
              (std::vector<std::u16string>{u"Public", u"eve"}));
}

// orphan7 is named nowhere in the persistent text, so its .idx and its _16.ico are returned.
// icon0001 and kept_icon0002.ico are mentioned and stay, as does a.idx. other.ico matches no
// orphaned .idx and is not returned.
TEST(InternetCleanerRules, OrphanedOperaIcons) {
    const std::u16string persistent = u"opera:icon0001\r\nkept_icon0002.ico\r\n";
    const std::vector<std::u16string> idx = {u"icon0001.idx", u"orphan7.idx", u"a.idx"};
    const std::vector<std::u16string> ico = {u"orphan7_16.ico", u"kept_icon0002.ico", u"icon0001_16.ico", u"other.ico"};
    EXPECT_EQ(OrphanedOperaIcons(persistent, idx, ico), (std::vector<std::u16string>{u"orphan7.idx", u"orphan7_16.ico"}));
    // An empty persistent text returns nothing rather than every icon.
    EXPECT_TRUE(OrphanedOperaIcons(u"", idx, ico).empty());
}
