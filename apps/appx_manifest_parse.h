// The package manifest ("AppxManifest.xml") of an installed store app: a small XML reader of our
// own and the few fields the apps list shows. Pure: bytes in, fields out, no system calls.
//
// The reader takes what package manifests are: UTF-8 (with or without a mark) or UTF-16 with a
// mark, elements with attributes, namespace prefixes kept as part of the name ("uap3:Extension"),
// the five named entities and character references, comments, CDATA sections, processing
// instructions and a document type declaration (skipped, its entities never expanded). It
// refuses what is not well-formed (unclosed or crossed elements, a second root) and nests at
// most kMaxXmlDepth elements deep.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pv::appx {

constexpr size_t kMaxXmlDepth = 256;

struct XmlElement {
    std::u16string name;  // qualified name as written, prefix included
    std::vector<std::pair<std::u16string, std::u16string>> attributes;  // in document order
    std::u16string text;  // character data directly inside, entities resolved
    std::vector<XmlElement> children;

    // The first child of that qualified name; nullptr when none.
    const XmlElement* Child(std::u16string_view childName) const;
    // The attribute's value; nullopt when it is absent.
    std::optional<std::u16string> Attribute(std::u16string_view attributeName) const;
    // The element reached by taking the first child of each name in turn; nullptr when a step fails.
    const XmlElement* Path(std::initializer_list<std::u16string_view> names) const;
};

// The document's text: UTF-16LE or UTF-16BE after their mark (or, without a mark, when the first
// bytes are "<" with a zero byte), UTF-8 otherwise (a mark is dropped; malformed sequences become
// U+FFFD).
std::u16string DecodeXmlBytes(std::string_view bytes);

// The root element, or nullopt when the text is not a well-formed document.
std::optional<XmlElement> ParseXml(std::u16string_view text);

// What the apps list takes from a manifest. A manifest that cannot be parsed gives all fields
// empty (as an empty document would).
struct ManifestInfo {
    bool parsed = false;
    bool isEdgeExtension = false;
    std::u16string publisherDisplayName;  // Package/Properties/PublisherDisplayName
    std::u16string version;               // Package/Identity @Version
    std::u16string description;           // .../uap:VisualElements @Description (Edge extensions only)
    std::optional<std::u16string> backgroundColor;  // .../uap:VisualElements @BackgroundColor
    std::optional<std::u16string> square44x44Logo;  // .../uap:VisualElements @Square44x44Logo
};
ManifestInfo ParseManifest(std::string_view bytes);

// The tile colour as a COLORREF (0x00BBGGRR): black without the attribute, the standard tile blue
// (0, 120, 215) for any value, that colour for a "#RRGGBB" value of exactly 7 characters.
uint32_t TileColor(const std::optional<std::u16string>& backgroundColor);

}  // namespace pv::appx
