/*
 * Validates JSON with a recursive-descent reader and builds a Value tree that keeps each string's
 * and number's raw text. WriteTo can therefore emit every token back exactly as it was read, with
 * only the white space dropped. Escapes are resolved only on demand. Decode turns raw string text
 * into code points, and Utf8 and Text collect those as UTF-8 or UTF-16. The lookups Get, Find and
 * Remove compare member names after decoding them through KeyIs. Escape and MakeString go the
 * other way and build raw text for new strings.
 */
#include "plugins/json_parse.h"

#include <cstdint>

namespace pv::json {

namespace {

// Walks the input with the cursor p_. Each Read method moves p_ past what it consumed and returns
// false at the first syntax error. A partly filled Value is then left behind, and Parse discards
// it.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool Document(Value& out) {
        // The byte-order mark is skipped only at the very start; anywhere else those bytes make
        // the parse fail.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;
        Blank();
        if (!ReadValue(out, 0)) return false;
        Blank();
        // Anything but white space after the single top-level value, such as a second value, makes
        // the whole document fail.
        return p_ == s_.size();
    }

private:
    // Only space, tab, newline and carriage return count as blank; other control bytes between
    // tokens are errors.
    void Blank() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
    }
    // ReadValue picks a literal by its first byte, so "tru" or "nul" fails here rather than being
    // read as a number.
    bool Literal(std::string_view word) {
        if (s_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }
    static bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    // After the opening quote; leaves p_ after the closing one.
    bool ReadString(std::string& raw) {
        const size_t start = p_;
        while (p_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[p_]);
            if (c == '"') {
                raw.assign(s_.substr(start, p_ - start));
                ++p_;
                return true;
            }
            // Raw control bytes below 0x20 are not allowed inside a string; only their escaped
            // forms are.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++p_ >= s_.size()) return false;
                const char e = s_[p_];
                if (e == 'u') {
                    // p_ is on the 'u', so the four hex digits sit at p_+1 to p_+4, and all of
                    // them must exist.
                    if (p_ + 4 >= s_.size()) return false;
                    for (size_t i = 1; i <= 4; ++i)
                        if (!Hex(s_[p_ + i])) return false;
                    // Skips the 'u' and the four digits; the continue avoids the ++p_ below, which
                    // would skip one more byte.
                    p_ += 5;
                    continue;
                }
                if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
                    return false;
            }
            // After a backslash, this steps over the escape letter; otherwise it steps over an
            // ordinary byte.
            ++p_;
        }
        // The input ended before a closing quote.
        return false;
    }

    // Accepts the JSON number grammar only: an optional minus, a single 0 or digits without a
    // leading zero, then an optional fraction and an optional exponent. "01" reads just "0" and
    // leaves "1", which then fails as trailing data. "1." and "-" fail outright.
    bool ReadNumber(std::string& raw) {
        const size_t start = p_;
        if (p_ < s_.size() && s_[p_] == '-') ++p_;
        if (p_ >= s_.size() || !Digit(s_[p_])) return false;
        if (s_[p_] == '0') ++p_;
        else
            while (p_ < s_.size() && Digit(s_[p_])) ++p_;
        if (p_ < s_.size() && s_[p_] == '.') {
            ++p_;
            if (p_ >= s_.size() || !Digit(s_[p_])) return false;
            while (p_ < s_.size() && Digit(s_[p_])) ++p_;
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
            if (p_ >= s_.size() || !Digit(s_[p_])) return false;
            while (p_ < s_.size() && Digit(s_[p_])) ++p_;
        }
        raw.assign(s_.substr(start, p_ - start));
        return true;
    }

    // depth counts enclosing arrays and objects. The root is at depth 0, so at most kMaxDepth
    // (256) containers can nest; a container at depth 256 is refused.
    bool ReadValue(Value& v, size_t depth) {
        if (p_ >= s_.size()) return false;
        const char c = s_[p_];
        if (c == '{') {
            if (depth >= kMaxDepth) return false;
            v.kind = Value::Object;
            ++p_;
            Blank();
            // An empty object is handled here, so the loop below can always expect a key first.
            if (p_ < s_.size() && s_[p_] == '}') {
                ++p_;
                return true;
            }
            for (;;) {
                Blank();
                // A trailing comma, as in {"a":1,}, fails here because '}' appears where a key's
                // quote is required.
                if (p_ >= s_.size() || s_[p_] != '"') return false;
                ++p_;
                Member m;
                if (!ReadString(m.rawKey)) return false;
                Blank();
                if (p_ >= s_.size() || s_[p_] != ':') return false;
                ++p_;
                Blank();
                if (!ReadValue(m.value, depth + 1)) return false;
                // Members are appended in file order, and duplicate keys are kept as separate
                // members.
                v.members.push_back(std::move(m));
                Blank();
                if (p_ >= s_.size()) return false;
                if (s_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (s_[p_] != '}') return false;
                ++p_;
                return true;
            }
        }
        if (c == '[') {
            if (depth >= kMaxDepth) return false;
            v.kind = Value::Array;
            ++p_;
            Blank();
            if (p_ < s_.size() && s_[p_] == ']') {
                ++p_;
                return true;
            }
            for (;;) {
                Blank();
                Value item;
                if (!ReadValue(item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                Blank();
                if (p_ >= s_.size()) return false;
                if (s_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (s_[p_] != ']') return false;
                ++p_;
                return true;
            }
        }
        if (c == '"') {
            v.kind = Value::String;
            ++p_;
            return ReadString(v.raw);
        }
        if (c == 't') {
            v.kind = Value::True;
            return Literal("true");
        }
        if (c == 'f') {
            v.kind = Value::False;
            return Literal("false");
        }
        if (c == 'n') {
            v.kind = Value::Null;
            return Literal("null");
        }
        // Any other first byte is tried as a number; ReadNumber rejects bytes that are not digits,
        // so "x" fails.
        v.kind = Value::Number;
        return ReadNumber(v.raw);
    }

    std::string_view s_;
    size_t p_ = 0;
};

// Strings and numbers are written from raw, so their escapes and literals come out as they were
// read. Values built with MakeString already hold escaped raw text.
void WriteTo(const Value& v, std::string& out) {
    switch (v.kind) {
        case Value::Null: out += "null"; break;
        case Value::False: out += "false"; break;
        case Value::True: out += "true"; break;
        case Value::Number: out += v.raw; break;
        case Value::String:
            out += '"';
            out += v.raw;
            out += '"';
            break;
        case Value::Array:
            out += '[';
            for (size_t i = 0; i < v.items.size(); ++i) {
                if (i) out += ',';
                WriteTo(v.items[i], out);
            }
            out += ']';
            break;
        case Value::Object:
            out += '{';
            for (size_t i = 0; i < v.members.size(); ++i) {
                if (i) out += ',';
                out += '"';
                out += v.members[i].rawKey;
                out += "\":";
                WriteTo(v.members[i].value, out);
            }
            out += '}';
            break;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Standard UTF-8 encoding in 1 to 4 bytes. U+00E9 takes the 2-byte branch: 0xC0|(0xE9>>6) = 0xC3,
// then 0x80|(0xE9&0x3F) = 0xA9.
void PutUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one code point of UTF-8 at p; invalid sequences give U+FFFD and take one byte.
uint32_t NextUtf8(std::string_view s, size_t& p) {
    const unsigned char c = static_cast<unsigned char>(s[p]);
    if (c < 0x80) {
        ++p;
        return c;
    }
    int len = 0;
    uint32_t cp = 0, min = 0;
    // min rules out overlong forms: C0 80 decodes to 0, which is below 0x80, and so becomes
    // U+FFFD.
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    // A lead byte that is invalid, or a sequence cut off at the end of raw, gives U+FFFD.
    if (len == 0 || p + len > s.size()) {
        ++p;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const unsigned char d = static_cast<unsigned char>(s[p + i]);
        if ((d & 0xC0) != 0x80) {
            ++p;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++p;
        return 0xFFFD;
    }
    p += len;
    return cp;
}

// The code points of a raw string, escapes resolved.
template <typename Sink>
void Decode(std::string_view raw, Sink&& put) {
    size_t p = 0;
    while (p < raw.size()) {
        if (raw[p] != '\\') {
            put(NextUtf8(raw, p));
            continue;
        }
        if (p + 1 >= raw.size()) break;
        const char e = raw[p + 1];
        p += 2;
        switch (e) {
            case 'b': put(8); continue;
            case 'f': put(12); continue;
            case 'n': put(10); continue;
            case 'r': put(13); continue;
            case 't': put(9); continue;
            case 'u': break;
            default: put(static_cast<unsigned char>(e)); continue;
        }
        auto unit = [&](size_t at) -> int {
            if (at + 4 > raw.size()) return -1;
            int v = 0;
            for (size_t i = 0; i < 4; ++i) {
                const int h = HexValue(raw[at + i]);
                if (h < 0) return -1;
                v = v * 16 + h;
            }
            return v;
        };
        const int u = unit(p);
        if (u < 0) {
            put(0xFFFD);
            continue;
        }
        p += 4;
        if (u >= 0xD800 && u <= 0xDBFF && p + 6 <= raw.size() && raw[p] == '\\' && raw[p + 1] == 'u') {
            const int low = unit(p + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                p += 6;
                put(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00));
                continue;
            }
        }
        // A lone high or low surrogate is replaced, so put never receives a value from 0xD800 to
        // 0xDFFF.
        put(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : static_cast<uint32_t>(u));
    }
}

}  // namespace

std::optional<Value> Parse(std::string_view bytes) {
    Value v;
    Reader r(bytes);
    if (!r.Document(v)) return std::nullopt;
    return v;
}

std::string Write(const Value& v) {
    std::string out;
    WriteTo(v, out);
    return out;
}

std::string Utf8(std::string_view raw) {
    std::string out;
    // raw.size() is only a first estimate of the output length; decoding escapes usually makes the
    // result shorter.
    out.reserve(raw.size());
    Decode(raw, [&](uint32_t cp) { PutUtf8(cp, out); });
    return out;
}

std::u16string Text(std::string_view raw) {
    std::u16string out;
    out.reserve(raw.size());
    Decode(raw, [&](uint32_t cp) {
        // Splits a code point above the BMP into a surrogate pair: 0x1F600 minus 0x10000 is
        // 0xF600, giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    });
    return out;
}

// The reverse of Text: a valid pair is joined into one code point, and a lone surrogate is written
// as U+FFFD.
std::string ToUtf8(std::u16string_view t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        uint32_t cp = t[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        PutUtf8(cp, out);
    }
    return out;
}

std::string Escape(std::string_view utf8) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

Value MakeString(std::string_view utf8) {
    Value v;
    v.kind = Value::String;
    v.raw = Escape(utf8);
    return v;
}

namespace {
// Without a backslash, the raw key is already the exact text, so no decoding is needed. The
// comparison is byte-exact and case-sensitive.
bool KeyIs(const std::string& rawKey, std::string_view key) {
    if (rawKey.find('\\') == std::string::npos) return rawKey == key;
    return Utf8(rawKey) == key;
}
}  // namespace

// With duplicate keys, the first one in file order wins; a non-object gives nullptr.
const Value* Get(const Value& v, std::string_view key) {
    if (v.kind != Value::Object) return nullptr;
    for (const Member& m : v.members)
        if (KeyIs(m.rawKey, key)) return &m.value;
    return nullptr;
}

Value* Get(Value& v, std::string_view key) {
    // Reuses the const lookup. The result points into v's own members, which are mutable because v
    // is.
    return const_cast<Value*>(Get(static_cast<const Value&>(v), key));
}

// An empty path returns root itself; each step must land on an object, or Get yields nullptr.
const Value* Find(const Value& root, const std::vector<std::string_view>& path) {
    const Value* v = &root;
    for (std::string_view step : path) {
        v = Get(*v, step);
        if (!v) return nullptr;
    }
    return v;
}

Value* Find(Value& root, const std::vector<std::string_view>& path) {
    return const_cast<Value*>(Find(static_cast<const Value&>(root), path));
}

// Only the first member with that key is removed; later duplicates stay. The erase shifts the
// members after it, so earlier pointers into them no longer hold.
bool Remove(Value& root, const std::vector<std::string_view>& path, std::string_view key) {
    Value* obj = Find(root, path);
    if (!obj || obj->kind != Value::Object) return false;
    for (auto it = obj->members.begin(); it != obj->members.end(); ++it)
        if (KeyIs(it->rawKey, key)) {
            obj->members.erase(it);
            return true;
        }
    return false;
}

// A missing member and a member that is not a string both give empty text, because Text(Value)
// checks the kind.
std::u16string StringAt(const Value& root, const std::vector<std::string_view>& path) {
    const Value* v = Find(root, path);
    return v ? Text(*v) : std::u16string();
}

}  // namespace pv::json
