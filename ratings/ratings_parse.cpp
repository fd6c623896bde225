/*
 * Joins a ratings file against a list of wanted identities in a single pass. LookUpRatings builds
 * a Joiner, which holds a Wanted hash table of the upper-cased identities and one result per
 * query. Each line's name is hashed while it is scanned and looked up in that table. Only a
 * matching line's value reaches ParseRatingValue and the results of the queries asking for it.
 * Plain ASCII names are hashed and compared byte by byte without building text, and the scan ends
 * once every non-empty query has been answered.
 */
#include "ratings/ratings_parse.h"

#include <cmath>
#include <cstring>

namespace pv::ratings {
namespace {

// NUL counts as a blank too, so zero padding around a number is trimmed.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

std::string_view TrimBytes(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

// Digits with at most one "." (no sign, no exponent), blanks around allowed.
bool ParseDecimal(std::string_view s, double& out) {
    // Example: "3.50" gives v = 3, then scale 1 at the dot, 0.1 for "5" (v = 3.5) and 0.01 for
    // "0": 3.5. ".5" and "5." are accepted; "." fails for lack of digits, and a second dot fails.
    s = TrimBytes(s);
    if (s.empty() || s.size() > 32) return false;
    double v = 0, scale = 0;
    bool digits = false;
    for (char c : s) {
        if (c == '.') {
            if (scale != 0) return false;
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) v = v * 10 + (c - '0');
            else v += (c - '0') * (scale /= 10);
        } else {
            return false;
        }
    }
    if (!digits) return false;
    out = v;
    return true;
}

// Decimal digits with an optional sign, blanks around allowed, within [lo, hi].
bool ParseInteger(std::string_view s, int64_t lo, int64_t hi, int64_t& out) {
    s = TrimBytes(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // At most 18 digits keeps v * 10 + digit below the int64 limit; a lone sign leaves s empty and
    // fails.
    if (s.empty() || s.size() > 18) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

float RatingOf(std::string_view s) {
    double v = 0;
    // Anything unparsable or above 5 becomes 0; a minus sign cannot parse, so the result always
    // lies in 0..5.
    return ParseDecimal(s, v) && v <= 5 ? static_cast<float>(v) : 0.0f;
}

uint32_t VotesOf(std::string_view s) {
    int64_t v = 0;
    return ParseInteger(s, 0, 0xFFFFFFFFll, v) ? static_cast<uint32_t>(v) : 0u;
}

// One 64-bit FNV-1a step per UTF-16 unit; LookUpRatings repeats the same steps byte by byte, so an
// ASCII name hashes exactly as its upper-cased text would.
uint64_t HashStep(uint64_t h, char16_t unit) { return (h ^ unit) * 1099511628211ull; }
constexpr uint64_t kHashStart = 14695981039346656037ull;

uint64_t HashOf(std::u16string_view upper) {
    uint64_t h = kHashStart;
    for (char16_t c : upper) h = HashStep(h, c);
    return h;
}

// The asked identities, upper-cased, in an open-addressed table; each names the queries that ask
// for it (one identity may be asked for by several entries, e.g. one plug-in in two browsers).
class Wanted {
public:
    // The slot count is a power of two, at least 16 and at least twice the query count, so at most
    // half the slots fill and every probe loop meets an empty (-1) slot. Example: 20 queries give
    // 16, 32, then 64 slots, mask 63.
    explicit Wanted(const std::vector<RatingQuery>& queries) {
        size_t size = 16;
        while (size < queries.size() * 2) size *= 2;
        slots_.assign(size, -1);
        mask_ = size - 1;
        for (size_t i = 0; i < queries.size(); ++i) {
            // Empty identities get no group, so they are never found and never counted as open.
            if (queries[i].id.empty()) continue;
            std::u16string key = text::Upper(queries[i].id);
            const uint64_t h = HashOf(key);
            const int found = Find(h, key);
            // A second query with the same identity, in any case, joins the existing group instead
            // of taking another slot.
            if (found >= 0) {
                groups_[found].queries.push_back(i);
                continue;
            }
            // Linear probing from the low bits of the hash.
            size_t at = h & mask_;
            while (slots_[at] >= 0) at = (at + 1) & mask_;
            slots_[at] = static_cast<int>(groups_.size());
            groups_.push_back({h, std::move(key), {i}});
        }
    }
    bool Empty() const { return groups_.empty(); }
    // The group of an upper-cased name with that hash, -1 when nobody asks for it.
    int Find(uint64_t h, std::u16string_view key) const {
        for (size_t at = h & mask_; slots_[at] >= 0; at = (at + 1) & mask_) {
            const Group& g = groups_[slots_[at]];
            if (g.hash == h && g.key == key) return slots_[at];
        }
        return -1;
    }
    // The same for a name of ASCII bytes, upper-cased as it is compared, without making a text.
    int FindAscii(uint64_t h, std::string_view name) const {
        for (size_t at = h & mask_; slots_[at] >= 0; at = (at + 1) & mask_) {
            const Group& g = groups_[slots_[at]];
            // The stored key is upper-cased UTF-16; each byte is widened as unsigned and
            // upper-cased before the compare, so "ext" in the file matches the key "EXT".
            if (g.hash != h || g.key.size() != name.size()) continue;
            bool same = true;
            for (size_t k = 0; k < name.size() && same; ++k)
                same = g.key[k] == text::UpperUnit(static_cast<char16_t>(static_cast<unsigned char>(name[k])));
            if (same) return slots_[at];
        }
        return -1;
    }
    const std::vector<size_t>& QueriesOf(int group) const { return groups_[group].queries; }

private:
    struct Group {
        uint64_t hash;
        std::u16string key;
        std::vector<size_t> queries;
    };
    std::vector<int> slots_;
    std::vector<Group> groups_;
    size_t mask_ = 0;
};

class Joiner {
public:
    Joiner(RatingKind kind, const std::vector<RatingQuery>& queries)
        : kind_(kind), queries_(queries), wanted_(queries), results_(queries.size()), open_(0) {
        // open_ counts only non-empty queries, the same ones Wanted holds, so Done can actually be
        // reached.
        for (const RatingQuery& q : queries) open_ += q.id.empty() ? 0 : 1;
    }
    bool Done() const { return open_ == 0; }
    const Wanted& Table() const { return wanted_; }
    // Moves the results out and leaves the Joiner without them, so this is the last call made on
    // it.
    std::vector<RatingResult> Take() { return std::move(results_); }

    // A value that ParseRatingValue marks invalid is skipped and changes no result.
    void Line(int group, std::string_view value) {
        const RatingValue v = ParseRatingValue(value, kind_);
        if (!v.valid) return;
        for (size_t q : wanted_.QueriesOf(group)) {
            RatingResult& r = results_[q];
            // The first matching line wins; later lines for a query that is already found are
            // ignored.
            if (r.found) continue;
            // A plug-in line naming a browser fills only the queries for that browser; a line
            // without one fills every query of the group. kBrowserNotANumber matches none of the
            // browser numbers 0 to 4.
            if (kind_ == RatingKind::ToolBars && v.hasBrowser && v.browser != queries_[q].browser) continue;
            r.found = true;
            r.rating = v.rating;
            r.votes = v.votes;
            --open_;
        }
    }

private:
    RatingKind kind_;
    // A reference: the vector passed in must outlive the Joiner.
    const std::vector<RatingQuery>& queries_;
    Wanted wanted_;
    std::vector<RatingResult> results_;
    size_t open_;
};

// Value units of a UTF-16 line as bytes: only ASCII matters in a value, others become "?".
std::string AsciiOf(std::u16string_view s) {
    // Keeps the length unchanged; a "?" inside a number makes the value parsers fail, so non-ASCII
    // values give 0 or an invalid line.
    std::string out(s.size(), '?');
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] < 0x80) out[i] = static_cast<char>(s[i]);
    return out;
}

}  // namespace

// Example: average 3.5 gives star 3 full (2), star 4 half (1, because 3.5 >= 3.5) and star 5 empty
// (0).
int StarOf(float average, int k) {
    if (average >= static_cast<float>(k)) return 2;
    if (average >= static_cast<float>(k) - 0.5f) return 1;
    return 0;
}

RatingValue ParseRatingValue(std::string_view value, RatingKind kind) {
    RatingValue v;
    const size_t semi = value.find(';');
    if (kind == RatingKind::Services) {
        // votes ";" average: a line without both, with 2 votes or fewer or no average above 0 counts for nothing.
        if (semi == std::string_view::npos) return v;
        int64_t votes = 0;
        double average = 0;
        // Example: "3;2.00" gives 3 votes and average 2.00, while "2;4.00" is dropped for having
        // only 2 votes.
        if (!ParseInteger(value.substr(0, semi), 0, 0xFFFFFFFFll, votes) || votes <= 2) return v;
        std::string_view rest = value.substr(semi + 1);
        // Anything after a further ";" is ignored.
        rest = rest.substr(0, rest.find(';'));
        if (!ParseDecimal(rest, average)) return v;
        // Rounds to two decimals before the range check: 3.456 becomes 3.46, and 0.004 becomes 0
        // and is dropped.
        average = std::round(average * 100) / 100;
        if (average <= 0 || average > 5) return v;
        v.valid = true;
        v.rating = static_cast<float>(average);
        v.votes = static_cast<uint32_t>(votes);
        return v;
    }
    if (semi == std::string_view::npos) {
        // A programs' line without votes still gives its rating.
        if (kind == RatingKind::Software) {
            v.valid = true;
            v.rating = RatingOf(value);
        }
        return v;
    }
    v.valid = true;
    v.rating = RatingOf(value.substr(0, semi));
    std::string_view rest = value.substr(semi + 1);
    // For programs and apps, everything after the first ";" is read as the vote count.
    if (kind != RatingKind::ToolBars) {
        v.votes = VotesOf(rest);
        return v;
    }
    // Example: "3.00;3;1" gives rating 3, browser 3 and 1 vote; "3.00;7" has no second ";", so it
    // has no browser and 0 votes.
    const size_t second = rest.find(';');
    if (second == std::string_view::npos) return v;
    v.hasBrowser = true;
    int64_t browser = 0;
    v.browser = ParseInteger(rest.substr(0, second), -2147483647ll, 2147483647ll, browser)
                    ? static_cast<int32_t>(browser)
                    : kBrowserNotANumber;
    v.votes = VotesOf(rest.substr(second + 1));
    return v;
}

std::vector<RatingResult> LookUpRatings(std::string_view bytes, RatingKind kind,
                                        const std::vector<RatingQuery>& queries,
                                        text::ByteDecoder ansi, text::ByteDecoder utf8) {
    Joiner join(kind, queries);
    // With no non-empty identity, every result comes back not found and the file is not read.
    if (join.Table().Empty()) return join.Take();
    // The name ends at the first "=", in the services' file at the first ";".
    const char sep = kind == RatingKind::Services ? ';' : '=';

    // UTF-16 units cannot be scanned byte by byte, so a file with the FF FE mark is decoded whole
    // and searched line by line against the same table.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // UTF-16LE: rare, decoded whole.
        const std::u16string text = text::DecodeFile(bytes, ansi, utf8).text;
        for (const std::u16string& line : text::SplitLines(text)) {
            const size_t eq = line.find(static_cast<char16_t>(sep));
            // A line with no separator, or with an empty name, is skipped.
            if (eq == std::u16string::npos || eq == 0) continue;
            const std::u16string key = text::Upper(std::u16string_view(line).substr(0, eq));
            const int group = join.Table().Find(HashOf(key), key);
            if (group >= 0) join.Line(group, AsciiOf(std::u16string_view(line).substr(eq + 1)));
            if (join.Done()) break;
        }
        return join.Take();
    }
    // Without a byte-order mark, non-ASCII names are decoded as ANSI; a UTF-8 mark is skipped and
    // switches decoding to UTF-8.
    text::ByteDecoder decode = ansi;
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
        decode = utf8;
    }

    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end && !join.Done()) {
        // lineEnd excludes the LF; a final line without an LF runs to the end of the buffer.
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = nl ? nl : end;
        // The name: up to the first separator of the line.
        uint64_t h = kHashStart;
        bool ascii = true;
        const char* q = p;
        // The hash is built while searching for the separator, so a name needs no second pass. The
        // name is not trimmed, so blanks around it take part in the compare.
        for (; q < lineEnd && *q != sep; ++q) {
            const unsigned char b = static_cast<unsigned char>(*q);
            ascii = ascii && b < 0x80;
            h = HashStep(h, text::UpperUnit(b));
        }
        // q < lineEnd means a separator was found; q > p rejects an empty name.
        if (q < lineEnd && q > p) {
            const std::string_view name(p, static_cast<size_t>(q - p));
            int group;
            if (ascii) {
                group = join.Table().FindAscii(h, name);
            } else {
                // For a non-ASCII name the running hash is discarded, and the decoded, upper-cased
                // text is hashed again to match the stored keys. Without a decoder, the bytes are
                // simply widened.
                const std::u16string key = text::Upper(decode ? decode(name) : text::FromAscii(name));
                group = join.Table().Find(HashOf(key), key);
            }
            if (group >= 0) {
                std::string_view value(q + 1, static_cast<size_t>(lineEnd - q - 1));
                // Strips the CR of a CR LF ending; blanks are left for the value parsers to trim.
                if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
                join.Line(group, value);
            }
        }
        p = nl ? nl + 1 : end;
    }
    return join.Take();
}

}  // namespace pv::ratings
