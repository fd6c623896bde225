// The markup side of the HTML label engine (ui/html_text.h, which lists the subset understood):
// HTML text in, the document as plain data out. Pure: no system calls, no global state, so it
// builds on any platform. UTF-16 text is std::u16string; colours are in the system's RGB layout
// (0x00BBGGRR, red in the low byte), so the painting side uses them as they are.
//
// No exception leaves these functions: running out of memory gives an empty result.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::html {

// The largest point size markup may ask for; also the painting side's upper bound.
inline constexpr int kMaxPointSize = 400;
// The largest indent in pixels.
inline constexpr int kMaxIndent = 10000;
// The longest face name kept; the system's font names are no longer.
inline constexpr size_t kMaxFaceLength = 31;

enum class Align { Left, Center, Right };
enum class ImageAlign { Bottom, Middle, Top };

enum class PieceKind {
    Text,       // a word, or consecutive characters of one style without a blank
    Space,      // one collapsed blank between words (never at the start or end of a line)
    Break,      // <br>
    ParaStart,  // <p>
    ParaEnd,    // </p>
    Image,      // <img src="idx:N">
    Indent,     // <ind x="N">
};

struct Piece {
    PieceKind kind = PieceKind::Text;
    int style = 0;              // index into Document::styles
    std::u16string text;        // Text: the characters; Space: one blank
    int value = 0;              // Image: image index; Indent: pixels
    Align align = Align::Left;  // ParaStart
    ImageAlign imageAlign = ImageAlign::Bottom;  // Image
    bool operator==(const Piece&) const = default;
};

struct Style {
    std::u16string face;  // empty: the base face
    int sizePt = 0;       // 0: the base size plus sizeDelta
    int sizeDelta = 0;
    bool bold = false, italic = false, underline = false;
    bool hasColor = false;
    uint32_t color = 0;   // 0x00BBGGRR
    int link = -1;        // index into Document::links, -1 outside a link
    bool operator==(const Style&) const = default;
};

struct Document {
    std::vector<Piece> pieces;
    std::vector<Style> styles;         // each distinct style once, in order of first use
    std::vector<std::u16string> links; // hrefs, one per <a href> in order
};

// Parses html (lenient: any text parses). Empty only when memory ran out.
std::optional<Document> Parse(std::u16string_view html) noexcept;

// The text without markup: entities decoded, blanks collapsed, lines joined by CR LF. Empty when
// memory ran out.
std::optional<std::u16string> PlainText(const Document& doc) noexcept;

// One element of the document for hosts and tests: a piece with its style spelled out, and
// neighbouring words and blanks of one style joined into one Text item. The face and the href
// are views into the document's styles and links (valid while the document lives), so that a
// long attribute is not copied into every item it covers.
struct Item {
    enum class Kind { Text, LineBreak, ParagraphStart, ParagraphEnd, Image, Indent };
    Kind kind = Kind::Text;
    std::u16string text;
    bool bold = false, italic = false, underline = false;
    bool hasColor = false;
    uint32_t color = 0;
    std::u16string_view face;
    int sizePt = 0;
    int sizeDelta = 0;
    std::u16string_view href;  // non-empty inside a link with a non-empty href
    int value = 0;        // Image: image index; Indent: pixels
    Align align = Align::Left;
    ImageAlign imageAlign = ImageAlign::Bottom;
};
// Empty when memory ran out.
std::optional<std::vector<Item>> Items(const Document& doc) noexcept;

// The pieces of the parser, for tests and for hosts that read single values.

// "#RRGGBB" (the '#' may be missing, blanks around are ignored) as 0x00BBGGRR.
std::optional<uint32_t> ParseColor(std::u16string_view value) noexcept;

// Decimal digits with an optional sign; trailing text ("12pt") is ignored, and the number is
// capped at 100000 either way.
struct SizeValue {
    bool relative = false;  // a '+' or '-' was written
    int number = 0;         // with its sign
    bool operator==(const SizeValue&) const = default;
};
std::optional<SizeValue> ParseSize(std::u16string_view value) noexcept;

// The position of the '>' that ends the tag opened at s[open], or npos. A '>' inside a quoted
// attribute value does not end it; when such a quote is never closed, the first '>' does.
size_t FindTagEnd(std::u16string_view s, size_t open) noexcept;

// FindTagEnd for the '<'s of one text in increasing order, in time linear in the text over all
// calls: what a scan learns about the places it passed (that they lead to the end of the text
// without a '>') is kept for the scans that follow. The text must outlive the finder.
class TagEndFinder {
public:
    explicit TagEndFinder(std::u16string_view s);
    // As FindTagEnd(s, open) for the '<' at s[open]; `open` must grow from call to call.
    size_t Find(size_t open);

private:
    enum : uint8_t { kKnown = 1, kEndsQuoted = 2 };  // two bits per quote state and place
    static int State(char16_t quote);
    std::u16string_view s_;
    std::vector<uint8_t> marks_;
    size_t lastGt_;
    size_t nextGt_ = std::u16string_view::npos;
};

struct Tag {
    std::u16string name;  // lower case, without '/'
    bool closing = false;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;  // names in lower case
    // The value of the first attribute of that (lower-case) name, or null.
    const std::u16string* Attribute(std::u16string_view attributeName) const noexcept;
};
// Parses the inside of "<...>" (without the brackets). A value right after the tag name
// ("<fontsize="20">") is an attribute named like the tag. Empty when memory ran out.
std::optional<Tag> ParseTag(std::u16string_view inside) noexcept;

// The entity at s[amp] ('&'): the characters it takes up (0 when it is none) and its character.
struct Entity {
    size_t length = 0;
    char16_t ch = 0;
};
Entity DecodeEntity(std::u16string_view s, size_t amp) noexcept;

}  // namespace pv::html
