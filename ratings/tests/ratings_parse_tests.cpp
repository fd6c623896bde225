// The ratings files and their join, the vote's request text, the service address and the day
// number. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>

#include "ratings/rating_request.h"
#include "ratings/ratings_parse.h"

using namespace pv;
using namespace pv::ratings;

namespace {

// A stand-in for the ANSI code page: Latin-1 with byte 0x80 as the euro sign.
std::u16string Latin1(std::string_view b) {
    // Each byte becomes the code unit of the same value, except 0x80, which becomes U+20AC; so the
    // ANSI case in EncodingsOfNames, "Gr\xFC\xDF" followed by "e \x80 Tool", decodes to the same
    // text as the umlaut query.
    std::u16string s;
    for (char c : b) s.push_back(static_cast<unsigned char>(c) == 0x80 ? u'\u20AC' : static_cast<unsigned char>(c));
    return s;
}

// Decodes one-, two- and three-byte UTF-8 sequences. A lead byte whose sequence would run past the
// end, or any other byte (a four-byte lead or a stray continuation byte), becomes '?' and moves on
// by one byte. For example "\xC3\xBC" gives (0x03 << 6) | 0x3C = 0xFC (ü), and "\xE2\x82\xAC"
// gives 0x2000 | 0x80 | 0x2C = 0x20AC (€).
std::u16string Utf8(std::string_view b) {
    std::u16string s;
    for (size_t i = 0; i < b.size();) {
        const unsigned char c = b[i];
        if (c < 0x80) s.push_back(c), i += 1;
        else if ((c & 0xE0) == 0xC0 && i + 1 < b.size()) s.push_back(((c & 0x1F) << 6) | (b[i + 1] & 0x3F)), i += 2;
        else if ((c & 0xF0) == 0xE0 && i + 2 < b.size())
            s.push_back(((c & 0x0F) << 12) | ((b[i + 1] & 0x3F) << 6) | (b[i + 2] & 0x3F)), i += 3;
        else s.push_back(u'?'), i += 1;
    }
    return s;
}

// Every test reads files through these two decoders. The tests then index the results by query
// position, one result for each query.
std::vector<RatingResult> Look(std::string_view file, RatingKind kind, std::vector<RatingQuery> q) {
    return LookUpRatings(file, kind, q, Latin1, Utf8);
}

}  // namespace

// Each row gives a value text, its kind and the fields it must yield. A rating outside 0..5, or
// one not written as a plain "." decimal, reads as 0 but leaves the value valid. A vote count that
// is negative or beyond 32 bits reads as 0. ToolBars reads "rating;browser;votes". Services
// reverses the order to "votes;average" and is the only kind that turns such values invalid.
TEST(RatingValues, EachKindReadsItsFields) {
    struct Case {
        const char* value;
        RatingKind kind;
        bool valid;
        float rating;
        uint32_t votes;
        bool hasBrowser;
        int32_t browser;
    } cases[] = {
        {"3.5;12", RatingKind::Software, true, 3.5f, 12, false, 0},
        {" 4.25 ; 7 ", RatingKind::Apps, true, 4.25f, 7, false, 0},
        {"abc;7", RatingKind::Apps, true, 0, 7, false, 0},          // not a number: 0
        {"4;x", RatingKind::Apps, true, 4, 0, false, 0},
        {"7;9", RatingKind::Software, true, 0, 9, false, 0},        // above 5
        {"-1;4", RatingKind::Software, true, 0, 4, false, 0},
        {"3,5;4", RatingKind::Software, true, 0, 4, false, 0},      // "." is the only separator
        {"1.2.3;4", RatingKind::Software, true, 0, 4, false, 0},
        {"2;99999999999", RatingKind::Apps, true, 2, 0, false, 0},  // beyond 32 bits
        {"2;-3", RatingKind::Apps, true, 2, 0, false, 0},
        {"4", RatingKind::Software, true, 4, 0, false, 0},          // programs: a rating without votes
        {"4", RatingKind::Apps, false, 0, 0, false, 0},
        {"4", RatingKind::ToolBars, false, 0, 0, false, 0},
        {"4.5;3;120", RatingKind::ToolBars, true, 4.5f, 120, true, 3},
        {"4.5;x;120", RatingKind::ToolBars, true, 4.5f, 120, true, kBrowserNotANumber},
        {"4.5;120", RatingKind::ToolBars, true, 4.5f, 0, false, 0},  // no browser: counts for any
        {"1;2;3;4", RatingKind::ToolBars, true, 1, 0, true, 2},     // "3;4" is no count
        {"3;1;2", RatingKind::Software, true, 3, 0, false, 0},
        {"", RatingKind::Software, true, 0, 0, false, 0},
        // Services: votes ";" average (rounded to 2 decimals); only more than 2 votes and an average above 0 count.
        {"12;3.5", RatingKind::Services, true, 3.5f, 12, false, 0},
        {" 3 ; 1.456 ", RatingKind::Services, true, 1.46f, 3, false, 0},
        {"3;1.5;extra", RatingKind::Services, true, 1.5f, 3, false, 0},
        {"2;4.5", RatingKind::Services, false, 0, 0, false, 0},
        {"9;0", RatingKind::Services, false, 0, 0, false, 0},
        {"9;0.004", RatingKind::Services, false, 0, 0, false, 0},  // 0 once rounded
        {"9;5.5", RatingKind::Services, false, 0, 0, false, 0},
        {"9", RatingKind::Services, false, 0, 0, false, 0},
        {"x;4", RatingKind::Services, false, 0, 0, false, 0},
        {"9;4,5", RatingKind::Services, false, 0, 0, false, 0},
        {"-9;4", RatingKind::Services, false, 0, 0, false, 0},
    };
    for (const Case& c : cases) {
        const RatingValue v = ParseRatingValue(c.value, c.kind);
        SCOPED_TRACE(c.value);
        EXPECT_EQ(v.valid, c.valid);
        EXPECT_FLOAT_EQ(v.rating, c.rating);
        EXPECT_EQ(v.votes, c.votes);
        EXPECT_EQ(v.hasBrowser, c.hasBrowser);
        // Rows that expect no browser do not check its value.
        if (c.hasBrowser) EXPECT_EQ(v.browser, c.browser);
    }
}

TEST(RatingFiles, NamesMatchIgnoringCaseAndTheFirstLineCounts) {
    // The file mixes CRLF and LF endings, and its last line has no line break. The "=1;1" line has
    // an empty name, and "contoso.notes" appears twice with different values.
    const std::string file =
        "Contoso.Notes=3.5;12\r\nbad.rating=abc;7\r\nno.semicolon=4\nno.semicolon=2;5\n=1;1\n"
        "contoso.notes=1;1\nlast line=2.5;3";
    const auto r = Look(file, RatingKind::Apps,
                        {{u"CONTOSO.NOTES"}, {u"bad.rating"}, {u"No.Semicolon"}, {u"Last Line"}, {u""},
                         {u"missing"}, {u"contoso.notes"}});
    ASSERT_EQ(r.size(), 7u);
    EXPECT_TRUE(r[0].found);
    // 3.5 and 12 come from the first line. The later "contoso.notes=1;1" is ignored even though it
    // matches without case.
    EXPECT_FLOAT_EQ(r[0].rating, 3.5f);
    EXPECT_EQ(r[0].votes, 12u);
    EXPECT_TRUE(r[1].found);
    EXPECT_EQ(r[1].votes, 7u);
    // A rating that is not a number leaves the line found, with rating 0. Only the missing ";"
    // disqualifies an apps line.
    EXPECT_FLOAT_EQ(r[1].rating, 0);
    EXPECT_TRUE(r[2].found);  // the line without ";" does not count for apps; the next one does
    EXPECT_FLOAT_EQ(r[2].rating, 2);
    EXPECT_EQ(r[2].votes, 5u);
    EXPECT_TRUE(r[3].found);  // the last line has no line break
    EXPECT_EQ(r[3].votes, 3u);
    EXPECT_FALSE(r[4].found);  // an empty identity never matches the line without a name
    EXPECT_FALSE(r[5].found);
    EXPECT_TRUE(r[6].found);  // the same identity asked twice is answered twice, by the first line
    EXPECT_EQ(r[6].votes, 12u);
}

TEST(RatingStars, FullHalfAndEmpty) {
    struct Case {
        float average;
        int stars[5];
    } cases[] = {
        {0.0f, {0, 0, 0, 0, 0}}, {0.49f, {0, 0, 0, 0, 0}}, {0.5f, {1, 0, 0, 0, 0}}, {1.0f, {2, 0, 0, 0, 0}},
        {1.5f, {2, 1, 0, 0, 0}}, {3.74f, {2, 2, 2, 1, 0}}, {4.5f, {2, 2, 2, 2, 1}}, {5.0f, {2, 2, 2, 2, 2}},
        {99.0f, {2, 2, 2, 2, 2}},
    };
    for (const Case& c : cases)
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(StarOf(c.average, k), c.stars[k - 1]) << c.average << " star " << k;
}

TEST(RatingFiles, ServicesAreNamedBeforeTheFirstSemicolon) {
    // "name;votes;average"; an "=" belongs to the name; a line that does not count leaves the
    // name open for a later one.
    const std::string file =
        "\xEF\xBB\xBFSpooler;10;4.25\r\nWSearch;2;1.0\r\nWSearch;5;1.5\r\nodd=name;4;2\r\nTwoFields;4\r\n"
        "spooler;99;1\r\n;7;3\r\nPV Svc;3;1.5";
    // Tracing the expectations below: the UTF-8 mark before "Spooler" is skipped. "WSearch;2;1.0"
    // has only 2 votes, so "WSearch;5;1.5" answers. The whole "odd=name" is the name, so "odd"
    // finds nothing. "TwoFields;4" has no average. The later "spooler;99;1" loses to the first
    // Spooler line.
    const auto r = Look(file, RatingKind::Services,
                        {{u"SPOOLER"}, {u"wsearch"}, {u"odd=name"}, {u"odd"}, {u"TwoFields"}, {u"pv svc"}, {u""}});
    struct Want {
        bool found;
        float rating;
        uint32_t votes;
    } want[] = {{true, 4.25f, 10}, {true, 1.5f, 5}, {true, 2, 4}, {false, 0, 0},
                {false, 0, 0},     {true, 1.5f, 3}, {false, 0, 0}};
    ASSERT_EQ(r.size(), std::size(want));
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].found, want[i].found);
        EXPECT_FLOAT_EQ(r[i].rating, want[i].rating);
        EXPECT_EQ(r[i].votes, want[i].votes);
    }
    // The same file as UTF-16 gives the same answers.
    std::string wide("\xFF\xFE", 2);
    // substr(3) drops the UTF-8 mark. Every remaining byte is ASCII, so following it with a zero
    // byte yields UTF-16LE behind the FF FE mark.
    for (char c : file.substr(3)) wide += std::string{c, '\0'};
    const auto w = Look(wide, RatingKind::Services, {{u"SPOOLER"}, {u"wsearch"}, {u"pv svc"}});
    EXPECT_TRUE(w[0].found && w[0].votes == 10u && w[1].votes == 5u && w[2].votes == 3u);
}

TEST(RatingFiles, PlugInsAreToldApartByBrowser) {
    const std::string file = "ext1=4.5;3;10\next1=1.5;2;20\next2=3;x;9\next3=2.5;30\next4=1;4;5\r\n";
    // Each query carries a browser. ext1 with browser 3 takes the first line and browser 2 the
    // second, while browser 4 matches neither. ext2's browser "x" matches no number. ext3 has no
    // browser, so it answers any browser, with 0 votes. ext4's trailing CRLF still leaves its
    // count 5 readable.
    const auto r = Look(file, RatingKind::ToolBars,
                        {{u"EXT1", 3}, {u"ext1", 2}, {u"ext1", 4}, {u"ext2", 3}, {u"ext3", 1}, {u"ext4", 4}});
    struct Want {
        bool found;
        float rating;
        uint32_t votes;
    } want[] = {{true, 4.5f, 10}, {true, 1.5f, 20}, {false, 0, 0}, {false, 0, 0}, {true, 2.5f, 0}, {true, 1, 5}};
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].found, want[i].found);
        EXPECT_FLOAT_EQ(r[i].rating, want[i].rating);
        EXPECT_EQ(r[i].votes, want[i].votes);
    }
}

TEST(RatingFiles, EncodingsOfNames) {
    const std::u16string umlaut = u"Gr\u00FC\u00DFe \u20AC Tool";
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"ANSI", std::string("Gr\xFC\xDF" "e \x80 Tool=4;9\r\n")},
        {"UTF-8 with mark", std::string("\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC Tool=4;9\r\n")},
        {"UTF-16LE with mark", [] {
             std::string s("\xFF\xFE", 2);
             // Each code unit is written low byte first, which is the little-endian order the FF
             // FE mark announces.
             for (char16_t c : std::u16string(u"x=1;1\r\nGr\u00FC\u00DFe \u20AC Tool=4;9\r\n"))
                 s.push_back(static_cast<char>(c & 0xFF)), s.push_back(static_cast<char>(c >> 8));
             return s;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Latin-1 letters compare ignoring case as well.
        const auto r = Look(c.file, RatingKind::Software, {{umlaut}, {u"GR\u00DC\u00DFE \u20AC TOOL"}});
        EXPECT_TRUE(r[0].found);
        EXPECT_EQ(r[0].votes, 9u);
        EXPECT_TRUE(r[1].found);
    }
}

// Many identities against a large file: the join finds what a plain reading of every line finds.
TEST(RatingFiles, JoinAgreesWithAPlainReadingOfEveryLine) {
    // A fixed seed makes the file and the queries the same on every run. With at most 50000
    // distinct names across 20000 lines, names repeat, so the first-line rule is exercised.
    std::mt19937 rnd(7);
    std::string file;
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) {
        char name[40], line[80];
        std::snprintf(name, sizeof name, "%s %u.%u", i % 3 ? "Prog" : "tool", static_cast<unsigned>(rnd() % 5000),
                      static_cast<unsigned>(rnd() % 10));
        // The first digit runs 0..5, so ratings such as 5.7 exceed 5 and read as 0. The plain
        // reading calls the same ParseRatingValue, so both sides agree on them.
        std::snprintf(line, sizeof line, "%s=%u.%u;%u\n", name, static_cast<unsigned>(rnd() % 6),
                      static_cast<unsigned>(rnd() % 10), static_cast<unsigned>(rnd() % 1000));
        names.push_back(name);
        file += line;
    }
    std::vector<RatingQuery> q;
    for (int i = 0; i < 3000; ++i) {
        // About three queries in four pick an existing name. The rest use "Prog absent N", which
        // no generated "Prog digits.digit" name can equal.
        std::string n = rnd() % 4 ? names[rnd() % names.size()] : "Prog absent " + std::to_string(i);
        // Half of the queries are upper-cased, so matching must ignore case.
        if (rnd() % 2) for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        q.push_back({text::FromAscii(n)});
    }
    const auto got = Look(file, RatingKind::Software, q);
    ASSERT_EQ(got.size(), q.size());
    // The plain reading: every line, upper-cased, the first of a name kept.
    std::map<std::u16string, RatingResult> plain;
    // Every generated line ends in '\n', so find never returns npos here. Every line also contains
    // '=', and no name contains one.
    for (size_t at = 0; at < file.size();) {
        const size_t nl = file.find('\n', at);
        const std::string line = file.substr(at, nl - at);
        at = nl + 1;
        const size_t eq = line.find('=');
        const RatingValue v = ParseRatingValue(line.substr(eq + 1), RatingKind::Software);
        // emplace keeps the first entry for a key, which mirrors the rule that the first line for
        // a name wins.
        plain.emplace(text::Upper(text::FromAscii(line.substr(0, eq))), RatingResult{true, v.rating, v.votes});
    }
    size_t found = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        const auto it = plain.find(text::Upper(q[i].id));
        const RatingResult want = it == plain.end() ? RatingResult{} : it->second;
        ASSERT_EQ(got[i].found, want.found) << i;
        // Exact float equality holds because both sides get their values from ParseRatingValue.
        EXPECT_EQ(got[i].rating, want.rating) << i;
        EXPECT_EQ(got[i].votes, want.votes) << i;
        found += want.found;
    }
    // About 3000 × 3/4 = 2250 queries should name existing lines, so more than 2000 found confirms
    // the join was actually exercised.
    EXPECT_GT(found, 2000u);  // the fixture really asks for names that are there
}

TEST(VoteRequest, TextAndItsEncoding) {
    // Fields are separated by CRLF. A Browser field appears only for ToolBars; the Software
    // request drops browser 3.
    EXPECT_EQ(VoteRequestText(u"{G}", u"Tool 1.0", 4, RatingKind::Software, 3),
              u"&*uniqueid={G}\r\n&*ID=Tool 1.0\r\n&*Rating=4");
    EXPECT_EQ(VoteRequestText(u"m", u"ext", 2, RatingKind::ToolBars, 3),
              u"&*uniqueid=m\r\n&*ID=ext\r\n&*Rating=2\r\n&*Browser=3");
    // A name cannot smuggle a field of its own into the request.
    EXPECT_EQ(VoteRequestText(u"m\r\n", u"x\r\n&*Rating=5", 1, RatingKind::Apps, 0),
              u"&*uniqueid=m\r\n&*ID=x&*Rating=5\r\n&*Rating=1");
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\x00", "//4A"}};
    for (const auto& [in, out] : vectors)
        EXPECT_EQ(Base64(std::string_view(in, in[0] == '\xFF' ? 3 : std::strlen(in))), out) << in;
}

TEST(ServiceAddresses, AcceptedAndRefused) {
    struct Case {
        const char16_t* text;
        bool ok;
        bool https;
        const char16_t* host;
        uint16_t port;
        const char16_t* base;
    } cases[] = {
        {u"https://ratings.example.com", true, true, u"ratings.example.com", 443, u""},
        {u"HTTP://127.0.0.1:8123/", true, false, u"127.0.0.1", 8123, u""},
        {u" http://host:80/api/v1/ ", true, false, u"host", 80, u"/api/v1"},
        {u"ftp://host", false, false, u"", 0, u""},
        {u"host:80", false, false, u"", 0, u""},
        {u"http://", false, false, u"", 0, u""},
        {u"http://:80", false, false, u"", 0, u""},
        {u"http://host:0", false, false, u"", 0, u""},
        {u"http://host:65536", false, false, u"", 0, u""},
        {u"http://host:8x", false, false, u"", 0, u""},
        {u"http://user@host", false, false, u"", 0, u""},
        {u"http://ho st", false, false, u"", 0, u""},
        {u"http://host/a b", false, false, u"", 0, u""},
        {u"http://host/a?q=1", false, false, u"", 0, u""},
        {u"http://host/#f", false, false, u"", 0, u""},
        {u"http://-host", false, false, u"", 0, u""},
    };
    for (const Case& c : cases) {
        const auto a = ParseServiceAddress(c.text);
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        ASSERT_EQ(a.has_value(), c.ok);
        if (!a) continue;
        EXPECT_EQ(a->https, c.https);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->basePath, c.base);
    }
}

TEST(DayNumbers, CountFromTheFirstDayOfYearOne) {
    // Compared with the proleptic Gregorian ordinals (Python's date.toordinal()).
    struct Case {
        int y, m, d;
        int32_t day;
    } cases[] = {{1, 1, 1, 1},          {1899, 12, 30, 693594}, {1900, 3, 1, 693655},
                 {2000, 2, 29, 730179}, {2000, 3, 1, 730180},   {2026, 12, 14, 739964}};
    for (const Case& c : cases) EXPECT_EQ(DayNumber(c.y, c.m, c.d), c.day) << c.y << "-" << c.m << "-" << c.d;
    // A month outside 1..12 gives 0.
    EXPECT_EQ(DayNumber(2026, 13, 1), 0);
}
