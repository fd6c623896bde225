// The readers of the extension manifests, message files and add-on lists, and the edits a
// removal makes to the browsers' preference files.
#include <gtest/gtest.h>

#include <string>

#include "plugins/browser_config_parse.h"
#include "plugins/json_parse.h"

using namespace pv;
using namespace pv::plugins;

TEST(ChromeManifest, ReadsTheShownFields) {
    auto m = ParseChromeManifest(
        R"({"manifest_version":3,"name":"__MSG_appName__","version":"1.2.3","author":"Me","description":"d","default_locale":"de"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->Name, u"__MSG_appName__");
    EXPECT_EQ(m->Version, u"1.2.3");
    EXPECT_EQ(m->Author, u"Me");
    EXPECT_EQ(m->Description, u"d");
    EXPECT_EQ(m->DefaultLocale, u"de");
    // StringAt finds an object under "author" and returns empty. The missing "default_locale"
    // falls back to "en".
    auto plain = ParseChromeManifest(R"({"name":"X","author":{"email":"a@b"}})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Author, u"");  // an author object has no name to show
    EXPECT_EQ(plain->DefaultLocale, u"en");
    // Truncated input fails to parse.
    EXPECT_FALSE(ParseChromeManifest("{\"name\":"));
    // Valid JSON whose root is not an object is also refused.
    EXPECT_FALSE(ParseChromeManifest("[1]"));
}

TEST(ChromeManifest, MessageReferencesResolveAlsoInLowerCase) {
    struct Key {
        std::u16string text, key;
    };
    // "__msg_Desc__" gives "Desc" (12 units, substr(6, 4)): only the match is case-blind, the key
    // keeps its case. "__MSG__" has just 7 units, and "Plain name" contains no "__MSG".
    const Key keys[] = {{u"__MSG_appName__", u"appName"}, {u"__msg_Desc__", u"Desc"}, {u"Plain name", u""},
                        {u"__MSG__", u""}, {u"__MSG_x__", u"x"}};
    for (const Key& k : keys) EXPECT_EQ(MessageKey(k.text), k.key);
    const char* messages = R"({"appName":{"message":"Hallo Welt"},"desc":{"message":"klein"},"n":{"x":1}})";
    EXPECT_EQ(LookupMessage(messages, u"appName").value_or(u"?"), u"Hallo Welt");
    // "DESC" is not a key, so the lower-cased "desc" is tried next and found.
    EXPECT_EQ(LookupMessage(messages, u"DESC").value_or(u"?"), u"klein");  // tried in lower case
    // "n" exists but has no "message" member, so both tries fail.
    EXPECT_FALSE(LookupMessage(messages, u"n"));                          // no message member
    EXPECT_FALSE(LookupMessage(messages, u"missing"));
    EXPECT_FALSE(LookupMessage("not json", u"appName"));
}

TEST(ChromePreferences, RemovalTakesOutOnlyThatExtension) {
    const std::string prefs =
        R"({"extensions":{"toolbar":["AAA","bbb","aaa"],"install_signature":{"ids":["x","aaa"]},)"
        R"("opsettings":{"aaa":{"a":1},"bbb":{}},"settings":{"aaa":{"path":"p"},"bbb":{"n":1.0}}},)"
        R"("one_click_install_disabled_extensions":["aaa"],"protection":{"macs":{"extensions":{"settings":{"aaa":"M1","bbb":"M2"}}}},)"
        R"("browser":{"t":"\u00e9"}})";
    auto out = RemoveFromChromePreferences(prefs, u"aaa");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out,
              R"({"extensions":{"toolbar":["bbb","aaa"],"install_signature":{"ids":["x"]},)"
              R"("opsettings":{"bbb":{}},"settings":{"bbb":{"n":1.0}}},)"
              R"("one_click_install_disabled_extensions":[],"protection":{"macs":{"extensions":{"settings":{"bbb":"M2"}}}},)"
              R"("browser":{"t":"\u00e9"}})");
    // Only "bbb" is left under "extensions.settings".
    EXPECT_EQ(ChromeSettingsIds(*out), std::vector<std::u16string>{u"bbb"});
    EXPECT_EQ(ChromeSettingsIds(prefs), (std::vector<std::u16string>{u"aaa", u"bbb"}));
    // A file that does not mention it comes back as it was (without white space).
    auto same = RemoveFromChromePreferences("{\"a\": [1, 2]}", u"aaa");
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, "{\"a\":[1,2]}");
    // Broken JSON gives nullopt, and the caller leaves the file alone.
    EXPECT_FALSE(RemoveFromChromePreferences("{\"a\":", u"aaa"));
}

TEST(ChromePreferences, SecurePreferencesNeedBothMembers) {
    const std::string both =
        R"({"extensions":{"settings":{"aaa":{},"bbb":{}}},"protection":{"macs":{"extensions":{"settings":{"aaa":"1","bbb":"2"}}},"super_mac":"S"}})";
    auto out = RemoveFromChromeSecurePreferences(both, u"aaa");
    ASSERT_TRUE(out);
    EXPECT_EQ(*out,
              R"({"extensions":{"settings":{"bbb":{}}},"protection":{"macs":{"extensions":{"settings":{"bbb":"2"}}},"super_mac":"S"}})");
    // The "protection" member is missing, so the second removal fails and the whole edit is
    // refused.
    EXPECT_FALSE(RemoveFromChromeSecurePreferences(R"({"extensions":{"settings":{"aaa":{}}}})", u"aaa"));
    // An id that is not present fails at the first removal.
    EXPECT_FALSE(RemoveFromChromeSecurePreferences(both, u"ccc"));
    // Empty input is no value at all, so it does not parse.
    EXPECT_FALSE(RemoveFromChromeSecurePreferences("", u"aaa"));
}

TEST(FirefoxExtensions, ListsAddOnsWithoutThemes) {
    const std::string file =
        R"({"schemaVersion":36,"addons":[)"
        R"({"id":"one@test","type":"extension","version":"1.0","active":true,"path":"C:\\P\\extensions\\one@test.xpi",)"
        R"("defaultLocale":{"name":"One","creator":"Me","description":"first"}},)"
        R"({"id":"dark@mozilla.org","type":"theme","defaultLocale":{"name":"Dark"}},)"
        R"({"id":"noname@test","type":"extension"},)"
        R"({"id":"off@test","type":"extension","active":false,"defaultLocale":{"name":"Off"}}]})";
    auto list = ParseFirefoxExtensions(file);
    ASSERT_TRUE(list);
    // The theme and the add-on without "defaultLocale.name" are both left out.
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].Id, u"one@test");
    EXPECT_EQ((*list)[0].Name, u"One");
    EXPECT_EQ((*list)[0].Version, u"1.0");
    EXPECT_EQ((*list)[0].Creator, u"Me");
    EXPECT_EQ((*list)[0].Description, u"first");
    // The path's escaped backslashes come back resolved, one each.
    EXPECT_EQ((*list)[0].Path, u"C:\\P\\extensions\\one@test.xpi");
    EXPECT_TRUE((*list)[0].Active);
    EXPECT_EQ((*list)[1].Id, u"off@test");
    // An "active" of false is the only value that turns Active off.
    EXPECT_FALSE((*list)[1].Active);
    EXPECT_FALSE(ParseFirefoxExtensions("{"));
    // An object with no "addons" gives an empty list, not nullopt.
    EXPECT_TRUE(ParseFirefoxExtensions("{}")->empty());
}

TEST(FirefoxExtensions, RemovalTakesOutTheFirstMatchOnly) {
    const std::string file = R"({"addons":[{"id":"A@t","n":1},{"id":"b@t"},{"id":"a@t","n":2}],"x":1.10})";
    auto out = RemoveFromFirefoxExtensions(file, u"a@T");
    ASSERT_TRUE(out);
    // "A@t" is the first case-insensitive match for "a@T". The later "a@t" stays, and "1.10" keeps
    // its literal.
    EXPECT_EQ(*out, R"({"addons":[{"id":"b@t"},{"id":"a@t","n":2}],"x":1.10})");
    // No match: written back unchanged; no add-on list: refused.
    EXPECT_EQ(RemoveFromFirefoxExtensions(file, u"zzz").value_or("?"), file);
    EXPECT_FALSE(RemoveFromFirefoxExtensions(R"({"addons":[]})", u"a@t"));
    // An "addons" that is an object and not an array is refused like an empty one.
    EXPECT_FALSE(RemoveFromFirefoxExtensions(R"({"addons":{}})", u"a@t"));
    // "x" starts no valid token, so the file does not parse.
    EXPECT_FALSE(RemoveFromFirefoxExtensions("x", u"a@t"));
}
