// The text of the one-entry-a-line settings files, without files: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/settings_files_parse.h"

using namespace pv;

namespace {

// Each case hands text straight to ListFileEntries, so line splitting and trimming are checked
// without any file. CR LF, a lone LF and a lone CR all end a line. A line that is empty after
// trimming yields nothing, even one holding only a blank and U+0001. Repeats in any case and
// blanks inside an entry are kept.
TEST(SettingsFilesParse, ListEntries) {
    using L = std::vector<std::u16string>;
    struct Case {
        const char* what;
        std::u16string_view text;
        L entries;
    } cases[] = {
        {"CR LF", u"a.com\r\nb.com\r\n", L{u"a.com", u"b.com"}},
        {"LF endings, no final break", u"a.com\nb.com", L{u"a.com", u"b.com"}},
        {"lone CR", u"a.com\rb.com", L{u"a.com", u"b.com"}},
        {"blank lines and blanks", u"\r\n  a.com  \r\n\r\n\tb.com\r\n \x01\r\n", L{u"a.com", u"b.com"}},
        {"repeats kept", u"a.com\r\nA.COM\r\na.com", L{u"a.com", u"A.COM", u"a.com"}},
        {"inner blanks kept", u" my site .com ", L{u"my site .com"}},
        {"empty", u"", L{}},
    };
    // The case label is streamed into the failure message so a mismatch names its case.
    for (const auto& c : cases) EXPECT_EQ(settings::ListFileEntries(c.text), c.entries) << c.what;
}

}  // namespace
