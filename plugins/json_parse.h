// JSON as the browsers write their configuration files (UTF-8). Pure: bytes in, a tree out, and
// the tree written back as bytes. What is read and not changed is written back as it was read:
// members keep their order (duplicates included), numbers keep their literal, strings keep their
// escapes ("\u00e9" stays "\u00e9"); only the white space between tokens is not kept.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::json {

struct Member;

struct Value {
    enum Kind { Null, False, True, Number, String, Array, Object };
    Kind kind = Null;
    // Number: the literal as written. String: the text between the quotes as written (escapes
    // not resolved).
    std::string raw;
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object, in file order

    bool IsObject() const { return kind == Object; }
    bool IsArray() const { return kind == Array; }
    bool IsString() const { return kind == String; }
};

struct Member {
    std::string rawKey;  // as written between the quotes
    Value value;
};

// Deepest nesting the reader takes; deeper input is refused (no recursion without end).
constexpr size_t kMaxDepth = 256;

// The whole input must be one value, with white space around it and an optional UTF-8 byte-order
// mark before it. nullopt for anything else: bad tokens, unescaped control characters in
// strings, bad escapes, trailing data, nesting deeper than kMaxDepth.
std::optional<Value> Parse(std::string_view bytes);

// The value as compact JSON bytes (no byte-order mark).
std::string Write(const Value& v);

// A string's text with its escapes resolved, as UTF-8 (an unpaired surrogate escape and invalid
// UTF-8 become U+FFFD).
std::string Utf8(std::string_view raw);
// The same as UTF-16.
std::u16string Text(std::string_view raw);
inline std::u16string Text(const Value& v) { return v.kind == Value::String ? Text(v.raw) : std::u16string(); }
// UTF-16 text as UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string ToUtf8(std::u16string_view text);
// A string's raw form for the given UTF-8 text: quotes, backslashes and control characters
// escaped.
std::string Escape(std::string_view utf8);
Value MakeString(std::string_view utf8);

// The first member of an object whose key (escapes resolved) equals `key`; nullptr when v is no
// object or has no such member.
const Value* Get(const Value& v, std::string_view key);
Value* Get(Value& v, std::string_view key);
// A member path: each name one step down through objects.
const Value* Find(const Value& root, const std::vector<std::string_view>& path);
Value* Find(Value& root, const std::vector<std::string_view>& path);
// Removes the first member `key` of the object at `path` (path may be empty: the root). False
// when the object or the member is not there.
bool Remove(Value& root, const std::vector<std::string_view>& path, std::string_view key);

// The text of a string member at `path`; empty when missing or not a string.
std::u16string StringAt(const Value& root, const std::vector<std::string_view>& path);

}  // namespace pv::json
