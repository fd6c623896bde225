/*
 * Turns HTML text into a Document of pieces and styles, then reads such a Document back as plain
 * text or as items. The Builder walks the text once, left to right. Tags, entities and characters
 * become pieces, and each piece holds an index into a style table with no duplicates. That table
 * is built from the open font states, the bold, italic and underline counters and the current
 * link. Tag ends come from a TagEndFinder, and the comment end is cached, so unclosed '<', quotes
 * or "<!--" do not make the scan quadratic. Each public entry point wraps a throwing helper in
 * try/catch, so an exception such as running out of memory gives nullopt.
 */
#include "ui/html_parse.h"

#include <algorithm>
#include <functional>
#include <new>
#include <unordered_map>

namespace pv::html {

namespace {

// Kept inside words (see Run), so a non-breaking space neither splits a word nor collapses with
// blanks.
constexpr char16_t kNbsp = 0x00A0;

// The blanks that collapse into one Space piece; Run treats other control characters below 0x20
// the same way.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }
bool IsAsciiAlpha(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Only ASCII letters are folded, with no locale, so tag and attribute names compare in lower case;
// "FONT" gives "font".
std::u16string LowerAscii(std::u16string_view v) {
    std::u16string s(v);
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// Returns a view into s, so s must outlive it; "  x \n" gives "x", and all-blank input gives an
// empty view.
std::u16string_view TrimBlanks(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// -1 marks a non-hex character; callers test for a negative result.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Packs into 0x00BBGGRR: Rgb(0x12, 0x34, 0x56) is 0x563412.
constexpr uint32_t Rgb(int r, int g, int b) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The name is only the leading ASCII letters and digits, so "!DOCTYPE html" gets an empty name,
// which ApplyTag ignores; "/B" gives a closing tag named "b".
Tag ParseTagThrowing(std::u16string_view s) {
    Tag t;
    size_t i = 0;
    if (i < s.size() && s[i] == u'/') {
        t.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < s.size() && (IsAsciiAlpha(s[i]) || IsDigit(s[i]))) ++i;
    t.name = LowerAscii(s.substr(nameStart, i - nameStart));
    // Each pass reads one attribute; blanks and slashes between them are skipped, so "br/" has
    // none.
    while (i < s.size()) {
        while (i < s.size() && (IsBlank(s[i]) || s[i] == u'/')) ++i;
        if (i >= s.size()) break;
        const size_t ns = i;
        while (i < s.size() && !IsBlank(s[i]) && s[i] != u'=' && s[i] != u'/') ++i;
        // "<fontsize="20">": a value right after the tag name belongs to the tag itself.
        std::u16string name = i == ns ? t.name : LowerAscii(s.substr(ns, i - ns));
        while (i < s.size() && IsBlank(s[i])) ++i;
        std::u16string value;
        if (i < s.size() && s[i] == u'=') {
            ++i;
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                const char16_t q = s[i++];
                const size_t vs = i;
                while (i < s.size() && s[i] != q) ++i;
                value = s.substr(vs, i - vs);
                // Steps over the closing quote when there is one; an unclosed quote takes the rest
                // of the text as the value.
                if (i < s.size()) ++i;
            } else {
                const size_t vs = i;
                while (i < s.size() && !IsBlank(s[i])) ++i;
                value = s.substr(vs, i - vs);
            }
        } else if (i == ns) {
            ++i;  // a stray character; skip it
            continue;
        }
        // An attribute without '=' gets an empty value; duplicate names are all kept, and
        // Tag::Attribute returns the first.
        t.attributes.emplace_back(std::move(name), std::move(value));
    }
    return t;
}

// Builds the document piece by piece, keeping the open elements' state.
class Builder {
public:
    // Holds a reference, so the Document must outlive the Builder.
    explicit Builder(Document& doc) : doc_(doc) {}

    void Run(std::u16string_view html) {
        const size_t n = html.size();
        // Both remember what they found, so that a '<' or "<!--" that is never closed does not
        // send every later one to the end of the text again.
        TagEndFinder tagEnds(html);
        size_t commentEnd = std::u16string_view::npos;
        bool commentSearched = false;
        for (size_t i = 0; i < n;) {
            const char16_t c = html[i];
            // A '<' starts markup only before a letter, '/' or '!', so "a < b" stays text; "<!"
            // without "--" is parsed as a tag and then ignored.
            if (c == u'<' && i + 1 < n && (IsAsciiAlpha(html[i + 1]) || html[i + 1] == u'/' || html[i + 1] == u'!')) {
                if (html.substr(i, 4) == u"<!--") {
                    // The first "-->" at or after i + 4: the one found before, while it lies there.
                    if (!commentSearched || (commentEnd != std::u16string_view::npos && commentEnd < i + 4)) {
                        commentEnd = html.find(u"-->", i + 4);
                        commentSearched = true;
                    }
                    const size_t end = commentEnd;
                    // With no "-->" anywhere, control falls through and the '<' is kept as an
                    // ordinary character.
                    if (end != std::u16string_view::npos) {
                        i = end + 3;
                        continue;
                    }
                } else if (const size_t end = tagEnds.Find(i); end != std::u16string_view::npos) {
                    const Tag t = ParseTagThrowing(html.substr(i + 1, end - i - 1));
                    i = end + 1;
                    // The word before the tag is flushed first, because Push takes the style in
                    // force at that moment; so "a<b>b</b>c" gives three Text pieces with no Space,
                    // which Items may join again.
                    FlushWord();
                    ApplyTag(t);
                    continue;
                }
                // Never closed: an ordinary '<'.
            }
            if (c == u'&') {
                // A length of 0 means no entity, and the '&' is then kept as a character.
                if (const Entity e = DecodeEntity(html, i); e.length) {
                    i += e.length;
                    // A decoded blank or control, such as "&#9;", collapses like a raw blank;
                    // "&nbsp;" stays in the word.
                    if (e.ch == kNbsp || !(IsBlank(e.ch) || e.ch < 0x20))
                        word_.push_back(e.ch);
                    else
                        AddSpace();
                    continue;
                }
            }
            if (IsBlank(c) || c < 0x20)
                AddSpace();
            else
                word_.push_back(c);
            ++i;
        }
        // At the end of the text the last word is emitted, then any Space left at the end is
        // removed.
        FlushWord();
        DropTrailingSpace();
    }

private:
    // One entry per open <font> or <fontsize>, above a bottom entry of defaults that is never
    // removed.
    struct FontState {
        std::u16string face;
        int sizePt = 0, sizeDelta = 0;
        bool hasColor = false;
        uint32_t color = 0;
        bool bySizeTag = false;  // pushed by <fontsize>
    };

    // try_emplace offers the next index; only a new style is appended, so indices match
    // doc_.styles in order of first use.
    int StyleIndex(const Style& s) {
        const auto [at, added] = styleIndex_.try_emplace(s, static_cast<int>(doc_.styles.size()));
        if (added) doc_.styles.push_back(s);
        return at->second;
    }

    // A counter above zero means at least one tag of that kind is still open.
    int Current() {
        const FontState& f = fontStack_.back();
        Style s;
        s.face = f.face;
        s.sizePt = f.sizePt;
        s.sizeDelta = f.sizeDelta;
        s.hasColor = f.hasColor;
        s.color = f.color;
        s.bold = bold_ > 0;
        s.italic = italic_ > 0;
        s.underline = underline_ > 0;
        s.link = link_;
        return StyleIndex(s);
    }

    // The style is taken when the piece is pushed, not when the word began.
    void Push(PieceKind kind, std::u16string text = {}) {
        Piece p;
        p.kind = kind;
        p.style = Current();
        p.text = std::move(text);
        doc_.pieces.push_back(std::move(p));
    }

    void FlushWord() {
        if (word_.empty()) return;
        Push(PieceKind::Text, std::move(word_));
        // The moved-from string is cleared so that word_ is empty for the next word.
        word_.clear();
    }

    // Also true after a Space, so consecutive blanks give one Space, and blanks at the start or
    // after a break or paragraph give none.
    bool AtLineStart() const {
        if (doc_.pieces.empty()) return true;
        const PieceKind k = doc_.pieces.back().kind;
        return k == PieceKind::Space || k == PieceKind::Break || k == PieceKind::ParaStart || k == PieceKind::ParaEnd;
    }

    void AddSpace() {
        FlushWord();
        if (!AtLineStart()) Push(PieceKind::Space, u" ");
    }

    // Called before breaks and paragraphs and at the end, so no line ends in a Space piece.
    void DropTrailingSpace() {
        while (!doc_.pieces.empty() && doc_.pieces.back().kind == PieceKind::Space) doc_.pieces.pop_back();
    }

    // Copies the top state, so anything the tag leaves out is inherited. A bad colour keeps the
    // inherited one, and the face is trimmed and cut to kMaxFaceLength. An absolute size above 0
    // replaces sizePt and resets the delta, while "0" is ignored. A relative size adds to sizePt
    // when one is set, clamped to 1..kMaxPointSize, and otherwise it adds to the delta. For
    // example, size="12" then "+3" gives 15; "+3" then "-5" with no absolute size gives a delta of
    // -2.
    void OpenFont(const Tag& t) {
        FontState f = fontStack_.back();
        if (const auto* v = t.Attribute(u"color")) {
            if (const auto c = ParseColor(*v)) {
                f.hasColor = true;
                f.color = *c;
            }
        }
        if (const auto* v = t.Attribute(u"face"); v && !TrimBlanks(*v).empty())
            f.face = TrimBlanks(*v).substr(0, kMaxFaceLength);
        const bool sizeTag = t.name == u"fontsize";
        // <fontsize> reads the attribute named like the tag, which ParseTagThrowing makes from
        // <fontsize="20">.
        const std::u16string* size = t.Attribute(sizeTag ? u"fontsize" : u"size");
        if (const auto sz = size ? ParseSize(*size) : std::nullopt) {
            if (!sz->relative) {
                if (sz->number > 0) f.sizePt = std::min(sz->number, kMaxPointSize), f.sizeDelta = 0;
            } else if (f.sizePt > 0) {
                f.sizePt = std::clamp(f.sizePt + sz->number, 1, kMaxPointSize);
            } else {
                f.sizeDelta = std::clamp(f.sizeDelta + sz->number, -kMaxPointSize, kMaxPointSize);
            }
        }
        f.bySizeTag = sizeTag;
        // open_ is indexed by the bool: 0 for <font>, 1 for <fontsize>.
        ++open_[sizeTag];
        fontStack_.push_back(std::move(f));
    }

    // Closes the innermost <font> (or <fontsize>, as asked); a stray closing tag does nothing.
    // The search goes down only when such a tag is open, and what it passes is closed with it.
    void CloseFont(bool bySizeTag) {
        if (open_[bySizeTag] == 0) return;
        size_t i = fontStack_.size();
        // Stops at the innermost matching entry. Because the guard above saw one open, that entry
        // lies at index 1 or above. For example, with [base, font, fontsize] on the stack, closing
        // font stops at i = 1. It then takes one off each count and leaves [base].
        while (i-- > 1 && fontStack_[i].bySizeTag != bySizeTag) {}
        for (size_t k = i; k < fontStack_.size(); ++k) --open_[fontStack_[k].bySizeTag];
        fontStack_.resize(i);
    }

    // A closing tag never takes a counter below zero, so a stray </b> does not cancel a later <b>.
    static void Count(int& counter, bool closing) { counter = closing ? std::max(0, counter - 1) : counter + 1; }

    // Tag names not listed here are ignored, whether opening or closing.
    void ApplyTag(const Tag& t) {
        const std::u16string& name = t.name;
        if (name == u"b" || name == u"strong") {
            Count(bold_, t.closing);
        } else if (name == u"i" || name == u"em") {
            Count(italic_, t.closing);
        } else if (name == u"u") {
            Count(underline_, t.closing);
        } else if (name == u"br") {
            DropTrailingSpace();
            Push(PieceKind::Break);
        } else if (name == u"p") {
            DropTrailingSpace();
            Push(t.closing ? PieceKind::ParaEnd : PieceKind::ParaStart);
            // Any align other than center or right gives Left; it is set on the ParaStart or
            // ParaEnd piece just pushed.
            if (const auto* a = t.Attribute(u"align")) {
                const std::u16string v = LowerAscii(TrimBlanks(*a));
                doc_.pieces.back().align = v == u"center" ? Align::Center : v == u"right" ? Align::Right : Align::Left;
            }
        } else if (name == u"font" || name == u"fontsize") {
            if (t.closing)
                CloseFont(name == u"fontsize");
            else
                OpenFont(t);
        } else if (name == u"a") {
            if (t.closing) {
                // </a> ends the link whatever is nested; an <a> without href leaves link_ as it
                // was.
                link_ = -1;
            } else if (const auto* href = t.Attribute(u"href")) {
                // Every <a href> appends an entry, even a repeated or empty href, so link indices
                // follow the order of the tags.
                doc_.links.push_back(*href);
                link_ = static_cast<int>(doc_.links.size() - 1);
            }
        } else if (name == u"img" && !t.closing) {
            const auto* src = t.Attribute(u"src");
            const std::u16string s = src ? LowerAscii(TrimBlanks(*src)) : std::u16string();
            // src is trimmed and lowered, then the part after "idx:" goes to ParseSize: "IDX: 3"
            // gives image 3, while "idx:-1" or "idx:+1" are rejected as relative.
            const auto index = s.starts_with(u"idx:") ? ParseSize(std::u16string_view(s).substr(4)) : std::nullopt;
            if (index && !index->relative) {
                Push(PieceKind::Image);
                Piece& p = doc_.pieces.back();
                p.value = index->number;
                if (const auto* a = t.Attribute(u"align")) {
                    const std::u16string v = LowerAscii(TrimBlanks(*a));
                    // Any other align value gives Bottom.
                    p.imageAlign = v == u"middle" || v == u"center" ? ImageAlign::Middle
                                   : v == u"top"                    ? ImageAlign::Top
                                                                    : ImageAlign::Bottom;
                }
            }
        } else if (name == u"ind" && !t.closing) {
            const auto* a = t.Attribute(u"x");
            // A sign is allowed as long as the number ends up positive ("+5" gives 5); the indent
            // is capped at kMaxIndent pixels.
            if (const auto x = a ? ParseSize(*a) : std::nullopt; x && x->number > 0) {
                Push(PieceKind::Indent);
                doc_.pieces.back().value = std::min(x->number, kMaxIndent);
            }
        }
    }

    struct StyleHash {
        // Mixes the face hash with each field, with the four flags packed into the low bits of one
        // value; styles that are equal compare field by field, so they hash the same.
        size_t operator()(const Style& s) const noexcept {
            size_t h = std::hash<std::u16string>()(s.face);
            for (const uint64_t v : {uint64_t(s.sizePt), uint64_t(s.sizeDelta), uint64_t(s.color), uint64_t(s.link),
                                     uint64_t(s.bold) | uint64_t(s.italic) << 1 | uint64_t(s.underline) << 2 |
                                         uint64_t(s.hasColor) << 3})
                h = h * 1000003u ^ std::hash<uint64_t>()(v);
            return h;
        }
    };

    Document& doc_;
    std::unordered_map<Style, int, StyleHash> styleIndex_;
    std::vector<FontState> fontStack_{FontState{}};
    size_t open_[2] = {0, 0};  // open <font> and <fontsize> tags on fontStack_
    // The counters count nesting depth; link_ is an index into doc_.links, -1 outside a link.
    int bold_ = 0, italic_ = 0, underline_ = 0, link_ = -1;
    std::u16string word_;
};

// endLine puts CR LF before every line but the first. A paragraph mark ends a line only when the
// line has content, so "<p>a</p><p>b</p>" gives "a\r\nb". A Break always ends one, so "a<br><br>b"
// gives "a\r\n\r\nb".
std::u16string PlainTextThrowing(const Document& doc) {
    std::u16string out, line;
    bool content = false, any = false;
    auto endLine = [&]() {
        if (any) out += u"\r\n";
        out += line;
        line.clear();
        content = false;
        any = true;
    };
    for (const Piece& p : doc.pieces) {
        switch (p.kind) {
            case PieceKind::Text:
            case PieceKind::Space:
                line += p.text;
                content = true;
                break;
            case PieceKind::Image:
            case PieceKind::Indent:
                // Images and indents add no characters, yet they make the line count as content.
                content = true;
                break;
            case PieceKind::Break:
                endLine();
                break;
            case PieceKind::ParaStart:
            case PieceKind::ParaEnd:
                if (content) endLine();
                break;
        }
    }
    if (content) endLine();
    return out;
}

// Whether a piece of style `s` looks like item `a`, without copying the style's texts.
bool SameLook(const Item& a, const Style& s, const Document& doc) {
    // The href is compared as text, so pieces from different links with the same href still look
    // alike.
    const std::u16string_view href =
        s.link >= 0 ? std::u16string_view(doc.links.at(static_cast<size_t>(s.link))) : std::u16string_view();
    return a.bold == s.bold && a.italic == s.italic && a.underline == s.underline && a.hasColor == s.hasColor &&
           a.color == s.color && a.face == s.face && a.sizePt == s.sizePt && a.sizeDelta == s.sizeDelta &&
           a.href == href;
}

std::vector<Item> ItemsThrowing(const Document& doc) {
    std::vector<Item> out;
    int lastStyle = -1;  // the style of the piece that last made or grew a Text item
    for (const Piece& p : doc.pieces) {
        const Style& s = doc.styles.at(static_cast<size_t>(p.style));
        // Words and blanks of one style become one item; the same style needs no comparing.
        if ((p.kind == PieceKind::Text || p.kind == PieceKind::Space) && !out.empty() &&
            out.back().kind == Item::Kind::Text && (p.style == lastStyle || SameLook(out.back(), s, doc))) {
            out.back().text += p.text;
            lastStyle = p.style;
            continue;
        }
        lastStyle = p.style;
        Item item;
        item.bold = s.bold;
        item.italic = s.italic;
        item.underline = s.underline;
        item.hasColor = s.hasColor;
        item.color = s.color;
        item.face = s.face;
        item.sizePt = s.sizePt;
        item.sizeDelta = s.sizeDelta;
        // Assigns a view into doc.links, and the face above is a view into doc.styles; both hold
        // only while doc lives.
        if (s.link >= 0) item.href = doc.links.at(static_cast<size_t>(s.link));
        switch (p.kind) {
            case PieceKind::Text:
            case PieceKind::Space:
                item.kind = Item::Kind::Text;
                item.text = p.text;
                break;
            case PieceKind::Break: item.kind = Item::Kind::LineBreak; break;
            case PieceKind::ParaStart:
                item.kind = Item::Kind::ParagraphStart;
                item.align = p.align;
                break;
            case PieceKind::ParaEnd: item.kind = Item::Kind::ParagraphEnd; break;
            case PieceKind::Image:
                item.kind = Item::Kind::Image;
                item.value = p.value;
                item.imageAlign = p.imageAlign;
                break;
            case PieceKind::Indent:
                item.kind = Item::Kind::Indent;
                item.value = p.value;
                break;
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

// Linear search; the first match wins, and names are matched exactly as stored (lower case).
const std::u16string* Tag::Attribute(std::u16string_view attributeName) const noexcept {
    for (const auto& a : attributes)
        if (a.first == attributeName) return &a.second;
    return nullptr;
}

// Exactly six hex digits are needed, so "#fff" is rejected. "#FF8000" gives Rgb(255, 128, 0),
// which is 0x0080FF.
std::optional<uint32_t> ParseColor(std::u16string_view value) noexcept {
    std::u16string_view v = TrimBlanks(value);
    if (!v.empty() && v[0] == u'#') v.remove_prefix(1);
    if (v.size() != 6) return std::nullopt;
    int d[6];
    for (size_t i = 0; i < 6; ++i)
        if ((d[i] = HexDigit(v[i])) < 0) return std::nullopt;
    return Rgb(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
}

// "+12pt" gives relative 12, and "-" or "pt" alone give nullopt.
std::optional<SizeValue> ParseSize(std::u16string_view value) noexcept {
    const std::u16string_view v = TrimBlanks(value);
    size_t i = 0;
    int sign = 1;
    SizeValue out;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-')) {
        out.relative = true;
        sign = v[i] == u'-' ? -1 : 1;
        ++i;
    }
    if (i >= v.size() || !IsDigit(v[i])) return std::nullopt;
    int n = 0;
    // Capping at each step keeps n * 10 + 9 within int range.
    for (; i < v.size() && IsDigit(v[i]); ++i) n = std::min(n * 10 + (v[i] - u'0'), 100000);
    out.number = n * sign;
    return out;
}

namespace {
// One step of the scan for a tag's end: the quote state after s[i] (0 outside a quoted value,
// else the quote), and `end` set when s[i] ends the tag. Whether a quote starts a value depends
// on the last character before it that is not blank; that search stops at the '<' that opened
// the tag at the latest, so the step is the same for every '<' before i.
char16_t TagScanStep(std::u16string_view s, size_t open, size_t i, char16_t quote, bool& end) {
    const char16_t c = s[i];
    if (quote) return c == quote ? 0 : quote;
    if (c == u'"' || c == u'\'') {
        // Only a quote that starts a value counts ("<b>don't</b>" has none in its tags).
        size_t j = i;
        while (j > open && IsBlank(s[j - 1])) --j;
        // A quote starts a value only after an '=', with blanks allowed between; the backward
        // search never passes the '<' at open.
        return j > open && s[j - 1] == u'=' ? c : 0;
    }
    end = c == u'>';
    return 0;
}
}  // namespace

// Walks from the character after '<', tracking the quote state; with no '>' outside quotes and no
// open quote, the result is npos.
size_t FindTagEnd(std::u16string_view s, size_t open) noexcept {
    char16_t quote = 0;
    for (size_t i = open + 1; i < s.size(); ++i) {
        bool end = false;
        quote = TagScanStep(s, open, i, quote, end);
        if (end) return i;
    }
    // An unterminated quote: fall back to the first '>'.
    return quote ? s.find(u'>', open + 1) : std::u16string_view::npos;
}

// marks_ has one byte per place, plus one for the end of the text; each byte holds two bits for
// each of the three quote states. lastGt_ is the last '>' in the text; a '<' at or after it can
// never be closed.
TagEndFinder::TagEndFinder(std::u16string_view s) : s_(s), marks_(s.size() + 1, 0), lastGt_(s.rfind(u'>')) {}

// Gives 0, 1 or 2, so the bit shift in marks_ is 0, 2 or 4.
int TagEndFinder::State(char16_t quote) { return quote == 0 ? 0 : quote == u'"' ? 1 : 2; }

size_t TagEndFinder::Find(size_t open) {
    if (lastGt_ == std::u16string_view::npos || lastGt_ <= open) return std::u16string_view::npos;
    // Scan until the end of the tag, the end of the text, or a place already known to lead to
    // the end of the text (in the same quote state).
    char16_t quote = 0;
    size_t i = open + 1;
    bool endsQuoted = false;
    for (;; ++i) {
        // A place marked in the current quote state was already found to lead to the end of the
        // text; its recorded end state is reused instead of scanning on.
        const uint8_t mark = static_cast<uint8_t>(marks_[i] >> (2 * State(quote)));
        if (mark & kKnown) {
            endsQuoted = (mark & kEndsQuoted) != 0;
            break;
        }
        if (i == s_.size()) {
            endsQuoted = quote != 0;
            break;
        }
        bool end = false;
        quote = TagScanStep(s_, open, i, quote, end);
        if (end) return i;
    }
    // Every place passed leads to the same end: mark them, so no later scan passes them again.
    quote = 0;
    // Walks the same path again from open + 1, marking each place until one already marked, so
    // each place and state is marked at most once over all calls.
    for (i = open + 1;; ++i) {
        const int shift = 2 * State(quote);
        if ((marks_[i] >> shift) & kKnown) break;
        marks_[i] |= static_cast<uint8_t>((kKnown | (endsQuoted ? kEndsQuoted : 0)) << shift);
        if (i == s_.size()) break;
        bool end = false;
        quote = TagScanStep(s_, open, i, quote, end);
    }
    if (!endsQuoted) return std::u16string_view::npos;
    // An unterminated quote: the first '>' after the '<', remembered for the '<'s that follow.
    if (nextGt_ == std::u16string_view::npos || nextGt_ <= open) nextGt_ = s_.find(u'>', open + 1);
    return nextGt_;
}

std::optional<Tag> ParseTag(std::u16string_view inside) noexcept {
    try {
        return ParseTagThrowing(inside);
    } catch (...) {
        return std::nullopt;
    }
}

Entity DecodeEntity(std::u16string_view s, size_t amp) noexcept {
    // An entity is at most ten characters after the '&'; looking further would scan the rest of
    // the text for every '&' that is none.
    const size_t inWindow = amp + 1 <= s.size() ? s.substr(amp + 1, 10).find(u';') : std::u16string_view::npos;
    // "&;" has an empty name and is no entity.
    if (inWindow == std::u16string_view::npos || inWindow == 0) return {};
    const size_t semi = amp + 1 + inWindow;
    const std::u16string_view name = s.substr(amp + 1, semi - amp - 1);
    const size_t length = semi - amp + 1;
    if (name[0] == u'#') {
        uint32_t code = 0;
        size_t i = 1;
        const bool hex = i < name.size() && (name[i] == u'x' || name[i] == u'X');
        if (hex) ++i;
        if (i >= name.size()) return {};
        for (; i < name.size(); ++i) {
            const int d = hex ? HexDigit(name[i]) : (IsDigit(name[i]) ? name[i] - u'0' : -1);
            if (d < 0) return {};
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            // The check on each digit also keeps code from overflowing; "&#x41;" gives 'A' with a
            // length of 6, and "&#0;" is rejected below.
            if (code > 0xFFFF) return {};  // one UTF-16 unit only
        }
        if (code == 0) return {};
        return {length, static_cast<char16_t>(code)};
    }
    static constexpr struct {
        std::u16string_view name;
        char16_t ch;
    } kNames[] = {{u"amp", u'&'}, {u"lt", u'<'}, {u"gt", u'>'}, {u"quot", u'"'}, {u"nbsp", kNbsp}, {u"apos", u'\''}};
    // Names match case-sensitively, so "&AMP;" is no entity and its '&' stays as text.
    for (const auto& n : kNames)
        if (name == n.name) return {length, n.ch};
    return {};
}

std::optional<Document> Parse(std::u16string_view html) noexcept {
    try {
        Document doc;
        // The Builder fills doc in place; the Document is then moved into the result.
        Builder(doc).Run(html);
        return doc;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::u16string> PlainText(const Document& doc) noexcept {
    try {
        return PlainTextThrowing(doc);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::vector<Item>> Items(const Document& doc) noexcept {
    try {
        return ItemsThrowing(doc);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pv::html
