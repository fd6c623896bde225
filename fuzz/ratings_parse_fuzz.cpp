// The ratings files and the rating client's texts (ratings/ratings_parse, ratings/rating_request):
// every name of a programs' file is found with the value its first line gives, ratings stay
// within 0..5 (the services' file too), and an accepted service address reads back the same when written out again.
#include <map>

#include "fuzz/fuzz_input.h"
#include "ratings/rating_request.h"
#include "ratings/ratings_parse.h"

using namespace pv;
using namespace pv::ratings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    const bool marked = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xEF && data[1] == 0xBB));

    // Ask for the name of every line (as ASCII lines give it) and one that is nowhere.
    std::vector<RatingQuery> q;
    std::map<std::u16string, std::string_view> first;  // upper-cased name -> value of its first line
    for (size_t at = 0; at < bytes.size();) {
        size_t nl = bytes.find('\n', at);
        if (nl == std::string_view::npos) nl = bytes.size();
        std::string_view line = bytes.substr(at, nl - at);
        at = nl + 1;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        bool ascii = true;
        for (char c : line.substr(0, eq)) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (!ascii) continue;
        std::string_view value = line.substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
        const std::u16string name = text::FromAscii(line.substr(0, eq));
        first.emplace(text::Upper(name), value);
        q.push_back({name, static_cast<int32_t>(size % 5)});
    }
    q.push_back({u"\u2603 nowhere"});
    for (RatingKind kind : {RatingKind::Software, RatingKind::ToolBars, RatingKind::Apps, RatingKind::Services}) {
        const auto r = LookUpRatings(bytes, kind, q, pvfuzz::Widen, pvfuzz::Widen);
        PV_FUZZ_CHECK(r.size() == q.size());
        for (size_t i = 0; i < r.size(); ++i) {
            PV_FUZZ_CHECK(r[i].rating >= 0 && r[i].rating <= 5);
            if (!r[i].found) PV_FUZZ_CHECK(r[i].rating == 0 && r[i].votes == 0);
        }
        PV_FUZZ_CHECK(!r.back().found);
        if (kind == RatingKind::Software && !marked) {
            // Every line counts for programs: each name has the value of its first line.
            for (size_t i = 0; i + 1 < q.size(); ++i) {
                const RatingValue v = ParseRatingValue(first[text::Upper(q[i].id)], kind);
                PV_FUZZ_CHECK(r[i].found && r[i].rating == v.rating && r[i].votes == v.votes);
            }
        }
    }

    const std::u16string text = pvfuzz::Utf16(data, size);
    if (const auto a = ParseServiceAddress(text)) {
        PV_FUZZ_CHECK(!a->host.empty() && a->port > 0);
        const std::u16string again = (a->https ? u"https://" : u"http://") + a->host + u":" +
                                     text::FromAscii(std::to_string(a->port)) + a->basePath;
        const auto b = ParseServiceAddress(again);
        PV_FUZZ_CHECK(b && b->https == a->https && b->host == a->host && b->port == a->port &&
                      b->basePath == a->basePath);
    }
    const std::string b64 = Base64(bytes);
    PV_FUZZ_CHECK(b64.size() == (size + 2) / 3 * 4);
    const std::u16string req = VoteRequestText(text, text, static_cast<int>(size % 7), RatingKind::ToolBars, 1);
    size_t breaks = 0;
    for (char16_t c : req) breaks += c == u'\n';
    PV_FUZZ_CHECK(breaks == 3);
    return 0;
}
