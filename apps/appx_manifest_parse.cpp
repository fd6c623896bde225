/*
 * Turns the raw bytes of a package manifest into text, parses that text into an XmlElement tree,
 * and picks the fields the apps list shows. DecodeXmlBytes chooses UTF-16LE, UTF-16BE or UTF-8
 * from the first bytes. ParseXml runs a recursive-descent Parser that holds a view of the text and
 * a single position, moving the position forward and refusing at the first malformed construct.
 * ParseManifest walks the tree with Child, Path and Attribute, and TileColor turns the colour
 * attribute into a COLORREF.
 */
#include "apps/appx_manifest_parse.h"

#include "foundation/text_parse.h"

namespace pv::appx {

// A linear scan, so when several children share a name, only the first is ever found.
const XmlElement* XmlElement::Child(std::u16string_view childName) const {
    for (const XmlElement& c : children)
        if (c.name == childName) return &c;
    return nullptr;
}

std::optional<std::u16string> XmlElement::Attribute(std::u16string_view attributeName) const {
    for (const auto& [n, v] : attributes)
        if (n == attributeName) return v;
    return std::nullopt;
}

// Each step searches only the element the previous step reached. An empty list returns this
// element itself.
const XmlElement* XmlElement::Path(std::initializer_list<std::u16string_view> names) const {
    const XmlElement* e = this;
    for (std::u16string_view n : names) {
        e = e->Child(n);
        if (!e) return nullptr;
    }
    return e;
}

namespace {

// The caller must pass at most 0x10FFFF. For example, 0x1F600 minus 0x10000 is 0xF600, which gives
// the high unit 0xD800 + 0x3D = 0xD83D and the low unit 0xDC00 + 0x200 = 0xDE00.
void AppendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Every byte yields at most one UTF-16 unit, because a four-byte sequence yields two, so reserving
// the byte count is enough. A lone continuation byte, or a lead byte of 0xF8 or above, becomes one
// U+FFFD and the scan moves on by one byte.
std::u16string DecodeUtf8(std::string_view b) {
    std::u16string out;
    out.reserve(b.size());
    size_t i = 0;
    while (i < b.size()) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra = 0;
        uint32_t cp = 0, min = 0;
        // The lead byte fixes how many continuation bytes follow and the smallest code point that
        // length may encode. `min` refuses overlong forms: C0 80 decodes to 0, which is below
        // 0x80, so it becomes U+FFFD.
        if ((c & 0xE0) == 0xC0) extra = 1, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) extra = 3, cp = c & 0x07, min = 0x10000;
        else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= b.size() || (static_cast<unsigned char>(b[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(b[j]) & 0x3F);
        }
        // Values above 0x10FFFF and surrogate code points are refused as well, so AppendCodePoint
        // never sees an invalid value.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // `j` is never below i + 1, so this always resumes at `j`. A complete but invalid
            // sequence is skipped whole. A broken one resumes at the byte that was not a
            // continuation, so E2 82 41 gives U+FFFD and then "A".
            i = ok ? j : (j > i + 1 ? j : i + 1);
            continue;
        }
        AppendCodePoint(out, cp);
        i = j;
    }
    return out;
}

// A trailing odd byte is dropped. Surrogate units are copied without any pairing check.
std::u16string DecodeUtf16(std::string_view b, bool bigEndian) {
    std::u16string out(b.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(b[2 * i]), y = static_cast<unsigned char>(b[2 * i + 1]);
        out[i] = static_cast<char16_t>(bigEndian ? (x << 8) | y : (y << 8) | x);
    }
    return out;
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Any unit other than blanks and markup delimiters counts, so ":" stays inside names and prefixed
// names such as "uap3:Extension" come out whole.
bool IsNameUnit(char16_t c) {
    return !IsSpace(c) && c != u'<' && c != u'>' && c != u'/' && c != u'=' && c != u'"' && c != u'\'' && c != u'&' &&
           c != u'!' && c != u'?' && c != 0;
}

// `t_` is only a view, so the text passed in must outlive the parser.
class Parser {
public:
    explicit Parser(std::u16string_view t) : t_(t) {}

    // After the root, only blanks, comments and processing instructions may follow. A second
    // element stops Misc at its "<", so `p_` does not reach the end and the whole document is
    // refused.
    std::optional<XmlElement> Document() {
        if (!Misc(true)) return std::nullopt;
        if (!At(u"<")) return std::nullopt;
        XmlElement root;
        if (!Element(root, 1)) return std::nullopt;
        if (!Misc(false)) return std::nullopt;
        if (p_ != t_.size()) return std::nullopt;
        return root;
    }

private:
    // Requires `p_` to be at most the text's size. Near the end, substr returns a shorter piece,
    // so the comparison is false instead of reading past the end.
    bool At(std::u16string_view s) const { return t_.substr(p_, s.size()) == s; }
    void SkipSpace() {
        while (p_ < t_.size() && IsSpace(t_[p_])) ++p_;
    }
    // Moves past the next `end`; false when there is none.
    bool SkipPast(std::u16string_view end) {
        const size_t q = t_.find(end, p_);
        if (q == std::u16string_view::npos) return false;
        p_ = q + end.size();
        return true;
    }

    // Blanks, comments and processing instructions (and, before the root, one document type).
    bool Misc(bool prolog) {
        // With `prolog` false, or once a document type has been seen, "<!DOCTYPE" is not skipped;
        // Misc returns and the caller then fails on it.
        bool doctypeSeen = false;
        for (;;) {
            SkipSpace();
            if (At(u"<?")) {
                if (!SkipPast(u"?>")) return false;
            } else if (At(u"<!--")) {
                p_ += 4;
                if (!SkipPast(u"-->")) return false;
            } else if (prolog && !doctypeSeen && At(u"<!DOCTYPE")) {
                doctypeSeen = true;
                if (!SkipDoctype()) return false;
            } else {
                return true;
            }
        }
    }

    // Starts after the nine units of "<!DOCTYPE". Quoted text is ignored, and ">" ends the
    // declaration only outside the internal subset's brackets, so "<!DOCTYPE a [<!ENTITY x
    // \"]>\">]>" ends at its last ">". A "]" without a matching "[" refuses the document.
    bool SkipDoctype() {
        int brackets = 0;
        char16_t quote = 0;
        for (p_ += 9; p_ < t_.size(); ++p_) {
            const char16_t c = t_[p_];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'[') {
                ++brackets;
            } else if (c == u']') {
                if (brackets == 0) return false;
                --brackets;
            } else if (c == u'>' && brackets == 0) {
                ++p_;
                return true;
            }
        }
        return false;
    }

    // An empty name is an error, which rejects input such as "< a>" or "<>".
    bool Name(std::u16string& out) {
        const size_t start = p_;
        while (p_ < t_.size() && IsNameUnit(t_[p_])) ++p_;
        if (p_ == start) return false;
        out.assign(t_.substr(start, p_ - start));
        return true;
    }

    // At "&": appends what the reference stands for.
    bool Reference(std::u16string& out) {
        // The ";" must come within 12 units of the "&", so a stray "&" in long text does not look
        // far ahead. "&#x41;" gives "A". Hex needs a lowercase "x", so "&#X41;" is refused.
        const size_t semi = t_.find(u';', p_);
        if (semi == std::u16string_view::npos || semi - p_ > 12) return false;
        const std::u16string_view ref = t_.substr(p_ + 1, semi - p_ - 1);
        p_ = semi + 1;
        if (ref == u"lt") out.push_back(u'<');
        else if (ref == u"gt") out.push_back(u'>');
        else if (ref == u"amp") out.push_back(u'&');
        else if (ref == u"quot") out.push_back(u'"');
        else if (ref == u"apos") out.push_back(u'\'');
        else if (ref.size() >= 2 && ref[0] == u'#') {
            const bool hex = ref[1] == u'x';
            const std::u16string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            uint32_t cp = 0;
            for (char16_t c : digits) {
                uint32_t v;
                if (c >= u'0' && c <= u'9') v = c - u'0';
                else if (hex && c >= u'a' && c <= u'f') v = c - u'a' + 10;
                else if (hex && c >= u'A' && c <= u'F') v = c - u'A' + 10;
                else return false;
                cp = cp * (hex ? 16 : 10) + v;
                // Checking after every digit keeps `cp` at most 0x10FFFF, so the next
                // multiplication cannot overflow a uint32_t.
                if (cp > 0x10FFFF) return false;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
            AppendCodePoint(out, cp);
        } else {
            return false;  // no entity is ever declared
        }
        return true;
    }

    bool Element(XmlElement& e, size_t depth) {
        // The root is depth 1, so at most kMaxXmlDepth levels nest and the recursion stays
        // bounded.
        if (depth > kMaxXmlDepth) return false;
        ++p_;  // "<"
        if (!Name(e.name)) return false;
        for (;;) {
            const size_t before = p_;
            SkipSpace();
            if (p_ >= t_.size()) return false;
            if (At(u"/>")) {
                p_ += 2;
                return true;
            }
            if (t_[p_] == u'>') {
                ++p_;
                break;
            }
            // A missing blank, as in `<a b="1"c="2">`, leaves `p_` unchanged and refuses the
            // element.
            if (p_ == before) return false;  // attributes are separated by blanks
            std::u16string an, av;
            if (!Name(an)) return false;
            SkipSpace();
            if (p_ >= t_.size() || t_[p_] != u'=') return false;
            ++p_;
            SkipSpace();
            if (p_ >= t_.size() || (t_[p_] != u'"' && t_[p_] != u'\'')) return false;
            const char16_t quote = t_[p_++];
            for (;;) {
                // "<" is not allowed inside a value. Every blank in a value becomes a space, while
                // references are resolved instead.
                if (p_ >= t_.size() || t_[p_] == u'<') return false;
                const char16_t c = t_[p_];
                if (c == quote) {
                    ++p_;
                    break;
                }
                if (c == u'&') {
                    if (!Reference(av)) return false;
                } else {
                    av.push_back(IsSpace(c) ? u' ' : c);
                    ++p_;
                }
            }
            // Only the exact qualified name is compared, so "a:x" and "b:x" are different
            // attributes.
            if (e.Attribute(an)) return false;  // an attribute once only
            e.attributes.emplace_back(std::move(an), std::move(av));
        }
        // Content up to the matching end tag.
        for (;;) {
            // `text` collects every run of character data directly inside the element, including
            // the blanks between child elements, as one string.
            if (p_ >= t_.size()) return false;
            const char16_t c = t_[p_];
            if (c == u'<') {
                if (At(u"</")) {
                    p_ += 2;
                    std::u16string endName;
                    // The end tag must repeat the start tag's name exactly, which refuses crossed
                    // elements such as "<a><b></a></b>".
                    if (!Name(endName) || endName != e.name) return false;
                    SkipSpace();
                    if (p_ >= t_.size() || t_[p_] != u'>') return false;
                    ++p_;
                    return true;
                }
                if (At(u"<!--")) {
                    p_ += 4;
                    if (!SkipPast(u"-->")) return false;
                } else if (At(u"<![CDATA[")) {
                    p_ += 9;
                    const size_t end = t_.find(u"]]>", p_);
                    if (end == std::u16string_view::npos) return false;
                    // CDATA content is taken as written, without resolving references.
                    e.text.append(t_.substr(p_, end - p_));
                    p_ = end + 3;
                } else if (At(u"<?")) {
                    if (!SkipPast(u"?>")) return false;
                } else {
                    // The new child is filled in place. The reference stays valid because nothing
                    // else is appended to `e.children` until the recursive call returns.
                    e.children.emplace_back();
                    if (!Element(e.children.back(), depth + 1)) return false;
                }
            } else if (c == u'&') {
                if (!Reference(e.text)) return false;
            } else {
                e.text.push_back(c);
                ++p_;
            }
        }
    }

    std::u16string_view t_;
    size_t p_ = 0;
};

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

// `byte` returns 0x100 past the end, a value no byte can equal, so input shorter than a mark falls
// through to UTF-8.
std::u16string DecodeXmlBytes(std::string_view b) {
    auto byte = [&](size_t i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : 0x100u; };
    if (byte(0) == 0xFF && byte(1) == 0xFE) return DecodeUtf16(b.substr(2), false);
    if (byte(0) == 0xFE && byte(1) == 0xFF) return DecodeUtf16(b.substr(2), true);
    if (byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) return DecodeUtf8(b.substr(3));
    // Without a mark, a "<" next to a zero byte reveals the byte order of UTF-16 text.
    if (byte(0) == '<' && byte(1) == 0) return DecodeUtf16(b, false);
    if (byte(0) == 0 && byte(1) == '<') return DecodeUtf16(b, true);
    return DecodeUtf8(b);
}

std::optional<XmlElement> ParseXml(std::u16string_view text) { return Parser(text).Document(); }

// When decoding or parsing fails, or the root's qualified name is not exactly "Package", the
// default ManifestInfo comes back with `parsed` false.
ManifestInfo ParseManifest(std::string_view bytes) {
    ManifestInfo m;
    const std::optional<XmlElement> doc = ParseXml(DecodeXmlBytes(bytes));
    if (!doc || doc->name != u"Package") return m;
    m.parsed = true;
    const XmlElement& pkg = *doc;
    if (const XmlElement* ext = pkg.Path({u"Applications", u"Application", u"Extensions", u"uap3:Extension",
                                          u"uap3:AppExtension"})) {
        const auto name = ext->Attribute(u"Name");
        if (name) {
            std::u16string lower = *name;
            // Lowercases ASCII letters only, which is enough for this fixed name.
            for (char16_t& c : lower)
                if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
            m.isEdgeExtension = lower == u"com.microsoft.edge.extension";
        }
    }
    if (const XmlElement* p = pkg.Path({u"Properties", u"PublisherDisplayName"}))
        m.publisherDisplayName = std::u16string(text::Trim(p->text));
    if (const XmlElement* id = pkg.Child(u"Identity")) m.version = id->Attribute(u"Version").value_or(u"");
    if (const XmlElement* v = pkg.Path({u"Applications", u"Application", u"uap:VisualElements"})) {
        // This relies on `isEdgeExtension`, so it must stay after the extension check above.
        if (m.isEdgeExtension) m.description = v->Attribute(u"Description").value_or(u"");
        m.backgroundColor = v->Attribute(u"BackgroundColor");
        m.square44x44Logo = v->Attribute(u"Square44x44Logo");
    }
    return m;
}

// For example, "#107C10" gives r = 0x10, g = 0x7C, b = 0x10, which is 0x00107C10. Hex digits may
// be upper or lower case, and any other form, such as "#FFF", gives the blue.
uint32_t TileColor(const std::optional<std::u16string>& backgroundColor) {
    if (!backgroundColor) return 0;
    const uint32_t blue = 0x00D77800;  // red 0, green 120, blue 215
    const std::u16string& v = *backgroundColor;
    if (v.size() != 7 || v[0] != u'#') return blue;
    int n[6];
    for (size_t i = 0; i < 6; ++i)
        if ((n[i] = HexValue(v[i + 1])) < 0) return blue;
    const uint32_t r = static_cast<uint32_t>(n[0] * 16 + n[1]), g = static_cast<uint32_t>(n[2] * 16 + n[3]),
                   b = static_cast<uint32_t>(n[4] * 16 + n[5]);
    return r | (g << 8) | (b << 16);
}

}  // namespace pv::appx
