// The community ratings files ("ratings_Software.dat", "ratings_Plugins.dat", "ratings_Apps.dat")
// and their join into a list: lines of name "=" value, the name an entry's rating identity
// (compared ignoring case), the value the average rating ("." as decimal separator) ";" the vote
// count, for plug-ins the average ";" the browser number ";" the vote count. The services' file
// ("services.dat") has lines of name ";" vote count ";" average instead.
//
// A list asks for its few hundred identities at once and the file is scanned once, without a
// table of all its lines: a line whose name is plain ASCII is matched without making any text of
// it, so that a file of a million lines joins in a few tens of milliseconds.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_parse.h"

namespace pv::ratings {

// The three lists that carry ratings (the numbers are those of the rating kinds).
// Startup: the StartUp Tuner's file, read by its own engine; only its paths live here.
enum class RatingKind { Software = 1, ToolBars = 2, Apps = 3, Services = 4, Startup = 5 };

// Browser numbers of the plug-in list: 0 Internet Explorer, 1 Opera, 2 Firefox, 3 Chrome, 4 Edge.
inline constexpr int32_t kBrowserNotANumber = 999;

struct RatingQuery {
    std::u16string id;     // the entry's rating identity
    int32_t browser = 0;   // plug-ins: the entry's browser
};

struct RatingResult {
    bool found = false;    // a line of that name (and, for plug-ins, that browser) was read
    float rating = 0;      // 0 to 5; 0 when not a number or out of range
    uint32_t votes = 0;    // 0 when not a number
};

// One line's value. Kinds 1 and 3: the rating before the first ";" and the votes after it (no ";":
// no rating). Kind 2: the rating before the first ";", then, when the rest holds another ";", the
// browser before it (kBrowserNotANumber when not a number) and the votes after it; without that
// second ";" the line has no browser (it counts for every browser) and no votes. Kind 4 (the part
// after the name's ";"): the votes before the next ";" and the average after it, rounded to 2
// decimals; a line counts only with more than 2 votes and an average above 0.
struct RatingValue {
    bool valid = false;    // the value holds a ";"
    float rating = 0;
    uint32_t votes = 0;
    bool hasBrowser = false;
    int32_t browser = 0;
};
RatingValue ParseRatingValue(std::string_view value, RatingKind kind);

// The picture of star k (1..5) for an average rating: 2 full (average >= k), 1 half (>= k - 0.5),
// 0 empty.
int StarOf(float average, int k);

// The rating of each query, in the order of the queries. The first line that names an identity
// counts; for plug-ins the first line that names it for the query's browser (or for no browser),
// so one identity rated in two browsers keeps both ratings. Lines end in LF or CR LF; a UTF-8 or
// UTF-16LE byte-order mark says the encoding, otherwise the names are ANSI text, decoded by
// `ansi` (only names with bytes above 127 are decoded). Empty identities are never found.
std::vector<RatingResult> LookUpRatings(std::string_view fileBytes, RatingKind kind,
                                        const std::vector<RatingQuery>& queries,
                                        text::ByteDecoder ansi, text::ByteDecoder utf8);

}  // namespace pv::ratings
