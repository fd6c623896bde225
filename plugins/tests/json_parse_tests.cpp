// The JSON reader and writer of the browsers' configuration files: what is not changed comes back
// as it was read, what is broken is refused, and the path helpers find and remove members.
#include <gtest/gtest.h>

#include <string>

#include "plugins/json_parse.h"

using namespace pv;

TEST(JsonParse, WritingBackKeepsOrderNumbersAndEscapes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {" [ ] ", "[]"},
        {"{\"b\":1,\"a\":2,\"b\":3}", "{\"b\":1,\"a\":2,\"b\":3}"},  // order and duplicates kept
        {"[1.50, -0, 1e+10, 12345678901234567890123]", "[1.50,-0,1e+10,12345678901234567890123]"},
        {"{\"x\":\"caf\\u00e9 \\\"q\\\" \\/ \\n\"}", "{\"x\":\"caf\\u00e9 \\\"q\\\" \\/ \\n\"}"},
        {"\xEF\xBB\xBF{\"k\\u0041\":[true,false,null]}", "{\"k\\u0041\":[true,false,null]}"},
        {"{\"u\":\"\xC3\xA9\xF0\x9F\x98\x80\"}", "{\"u\":\"\xC3\xA9\xF0\x9F\x98\x80\"}"},
        {"{ \"a\" : { \"b\" : [ 1 , { } ] } }\r\n", "{\"a\":{\"b\":[1,{}]}}"},
    };
    for (const Case& c : cases) {
        auto v = json::Parse(c.in);
        ASSERT_TRUE(v) << c.in;
        EXPECT_EQ(json::Write(*v), c.out) << c.in;
        auto again = json::Parse(json::Write(*v));
        ASSERT_TRUE(again);
        EXPECT_EQ(json::Write(*again), c.out);
    }
}

// Among the refusals are trailing or doubled commas, unquoted keys, leading zeros, a bare sign or
// dot, unknown escapes, raw tab and newline inside strings, text after the value, and a cut-off
// byte order mark.
TEST(JsonParse, RefusesWhatIsNotOneValue) {
    const char* bad[] = {
        "", " ", "{", "}", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]",
        "[-]", "[+1]", "\"abc", "\"a\\x\"", "\"\\u12G4\"", "\"tab\there\"", "\"line\nbreak\"", "tru",
        "nul", "[1] [2]", "{\"a\":1}x", "[NaN]", "['a']", "\xEF\xBB", "[1,,2]",
    };
    for (const char* b : bad) EXPECT_FALSE(json::Parse(b)) << b;
    // Nesting ends at the limit instead of the stack.
    EXPECT_TRUE(json::Parse(std::string(json::kMaxDepth, '[') + std::string(json::kMaxDepth, ']')));
    EXPECT_FALSE(json::Parse(std::string(json::kMaxDepth + 1, '[') + std::string(json::kMaxDepth + 1, ']')));
    EXPECT_FALSE(json::Parse(std::string(100000, '[')));
}

// Text takes the raw contents of a string, without quotes, and returns UTF-16. Each byte that is
// not valid UTF-8 becomes U+FFFD, so the overlong "\xC0\xAF" gives two of them.
TEST(JsonParse, TextResolvesEscapesAndSurrogates) {
    struct Case {
        const char* raw;
        std::u16string text;
    };
    const Case cases[] = {
        {"plain", u"plain"},
        {"caf\\u00e9", u"caf\u00e9"},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\\ud83d\\ude00", u"\U0001F600"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\\ud83d alone", u"\uFFFD alone"},  // an unpaired surrogate
        {"\\ude00", u"\uFFFD"},
        {"a\\\"b\\\\c\\/d\\n\\t", u"a\"b\\c/d\n\t"},
        {"bad\xFF" "utf8\xC3", u"bad\uFFFDutf8\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
    };
    for (const Case& c : cases) EXPECT_EQ(json::Text(std::string(c.raw)), c.text) << c.raw;
    EXPECT_EQ(json::Utf8("caf\\u00e9"), "caf\xC3\xA9");
    // And back: UTF-16 to UTF-8, a lone surrogate as U+FFFD.
    EXPECT_EQ(json::ToUtf8(u"caf\u00e9 \U0001F600"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ(json::ToUtf8(std::u16string(1, char16_t(0xD83D)) + u"x"), "\xEF\xBF\xBDx");
    // U+07FF is the last two-byte UTF-8 code point and U+0800 the first three-byte one.
    EXPECT_EQ(json::ToUtf8(u"\u07FF\u0800"), "\xDF\xBF\xE0\xA0\x80");
    EXPECT_EQ(json::Write(json::MakeString("a\"b\\c\x01")), "\"a\\\"b\\\\c\\u0001\"");
}

// Find walks object keys by their decoded names and fails where a step is not an object. Remove
// returns false when the key is already gone or the parent is not an object; an empty path means
// the root.
TEST(JsonParse, PathsFindAndRemoveMembers) {
    auto v = json::Parse(R"({"extensions":{"settings":{"abc":{"x":1},"d\u0065f":{"y":2}},"n":"t"},"s":"v"})");
    ASSERT_TRUE(v);
    EXPECT_TRUE(json::Find(*v, {"extensions", "settings", "abc"}));
    EXPECT_TRUE(json::Find(*v, {"extensions", "settings", "def"}));  // key with an escape
    EXPECT_FALSE(json::Find(*v, {"extensions", "n", "x"}));          // through a string
    EXPECT_FALSE(json::Find(*v, {"missing"}));
    EXPECT_EQ(json::StringAt(*v, {"s"}), u"v");
    EXPECT_EQ(json::StringAt(*v, {"extensions"}), u"");  // not a string
    EXPECT_TRUE(json::Remove(*v, {"extensions", "settings"}, "def"));
    EXPECT_FALSE(json::Remove(*v, {"extensions", "settings"}, "def"));
    EXPECT_FALSE(json::Remove(*v, {"extensions", "n"}, "x"));
    EXPECT_TRUE(json::Remove(*v, {}, "s"));
    EXPECT_EQ(json::Write(*v), R"({"extensions":{"settings":{"abc":{"x":1}},"n":"t"}})");
}
