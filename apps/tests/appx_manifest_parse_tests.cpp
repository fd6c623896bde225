// The package manifest reader without files: the XML forms manifests come in, the documents it
// refuses, and the fields the apps list takes. Builds for Windows and natively.
#include <gtest/gtest.h>

#include "apps/appx_manifest_parse.h"

using namespace pv;
using namespace pv::appx;

namespace {

// Builds UTF-16 little-endian bytes: the FF FE byte order mark, then each code unit low byte
// first, so u"<a" gives FF FE 3C 00 61 00. Code units are copied as they are, so surrogate pairs
// pass through unchanged.
std::string Utf16LeWithMark(std::u16string_view t) {
    std::string b = "\xFF\xFE";
    for (char16_t c : t) b.push_back(static_cast<char>(c & 0xFF)), b.push_back(static_cast<char>(c >> 8));
    return b;
}
// The big-endian counterpart: the FE FF mark, then each code unit high byte first, so u"<a" gives
// FE FF 00 3C 00 61.
std::string Utf16BeWithMark(std::u16string_view t) {
    std::string b = "\xFE\xFF";
    for (char16_t c : t) b.push_back(static_cast<char>(c >> 8)), b.push_back(static_cast<char>(c & 0xFF));
    return b;
}

// One manifest with every field the apps list reads. A comment comes before the root and namespace
// declarations sit on it. The publisher text has surrounding blanks and an entity. Description,
// colour and logo sit on a prefixed VisualElements. The extension name differs in case from the
// lower-case name used elsewhere.
const char* const kEdgeManifest = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- made by the packaging tool -->
<Package xmlns="http://schemas.microsoft.com/appx/manifest/foundation/windows10"
  xmlns:uap="http://schemas.microsoft.com/appx/manifest/uap/windows10"
  xmlns:uap3="http://schemas.microsoft.com/appx/manifest/uap/windows10/3">
  <Identity Name="Contoso.Blocker" Publisher="CN=Contoso" Version="1.2.3.0" ProcessorArchitecture="neutral"/>
  <Properties>
    <DisplayName>ms-resource:AppName</DisplayName>
    <PublisherDisplayName> Contoso &amp; Sons </PublisherDisplayName>
  </Properties>
  <Applications>
    <Application Id="App">
      <uap:VisualElements DisplayName="Blocker" Description="ms-resource:Desc" BackgroundColor="#0078D7"
        Square44x44Logo="Assets\Small.png"/>
      <Extensions>
        <uap3:Extension Category="windows.appExtension">
          <uap3:AppExtension Name="com.Microsoft.Edge.Extension" Id="EdgeExtension" PublicFolder="Extension"/>
        </uap3:Extension>
      </Extensions>
    </Application>
  </Applications>
</Package>)";

}  // namespace

TEST(AppxManifest, ReadsTheFieldsOfAManifest) {
    const ManifestInfo m = ParseManifest(kEdgeManifest);
    EXPECT_TRUE(m.parsed);
    EXPECT_TRUE(m.isEdgeExtension);  // the extension name is compared lower-cased
    // The blanks around the publisher text are dropped and &amp; is resolved to a single "&".
    EXPECT_EQ(m.publisherDisplayName, u"Contoso & Sons");
    EXPECT_EQ(m.version, u"1.2.3.0");
    EXPECT_EQ(m.description, u"ms-resource:Desc");
    EXPECT_EQ(m.backgroundColor, u"#0078D7");
    // The backslash in the attribute stays as it is; XML gives it no special meaning.
    EXPECT_EQ(m.square44x44Logo, u"Assets\\Small.png");
}

// The same manifest in four byte forms: UTF-8 with its mark, UTF-16 LE and BE with marks, and
// UTF-16 LE with the mark cut off by substr(2). The parser must detect that last one from the
// bytes themselves, and every form must give the same fields.
TEST(AppxManifest, EncodingsGiveTheSameFields) {
    const std::string utf8 = kEdgeManifest;
    std::u16string wide;
    // Widening each byte to one code unit is exact only because every byte of the manifest is
    // below 0x80.
    for (unsigned char c : utf8) wide.push_back(c);  // the manifest is ASCII
    for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + utf8, Utf16LeWithMark(wide), Utf16BeWithMark(wide),
                                     Utf16LeWithMark(wide).substr(2)}) {
        const ManifestInfo m = ParseManifest(bytes);
        EXPECT_TRUE(m.parsed);
        EXPECT_TRUE(m.isEdgeExtension);
        EXPECT_EQ(m.version, u"1.2.3.0");
    }
    // UTF-8 text beyond ASCII, and a malformed sequence that becomes U+FFFD.
    EXPECT_EQ(ParseManifest("<Package><Properties><PublisherDisplayName>K\xC3\xB6rvath \xE2\x82\xAC"
                            "</PublisherDisplayName></Properties></Package>")
                  .publisherDisplayName,
              u"K\u00F6rvath \u20AC");
    // A lead byte followed by "(" gives one U+FFFD and the "(" is kept. The four-byte sequence
    // after it becomes the surrogate pair for U+1F600.
    EXPECT_EQ(DecodeXmlBytes("a\xC3(b\xF0\x9F\x98\x80"), u"a\uFFFD(b\U0001F600");
    // Both bytes of the overlong form give a single replacement character, not "/" and not two
    // replacements.
    EXPECT_EQ(DecodeXmlBytes("\xC0\xAF"), u"\uFFFD");  // overlong "/"
}

// Each case gives a document and what its root must then hold: its collected text and the number
// of direct child elements. Text is joined across comments and processing instructions. CDATA is
// taken verbatim, so its "&amp;" is not resolved. An internal DOCTYPE subset is skipped along with
// its entity declaration.
TEST(AppxManifest, XmlConstructs) {
    struct Case {
        const char16_t* xml;
        const char16_t* text;  // the root's text
        size_t children;
    } cases[] = {
        {u"<a>x&lt;&gt;&amp;&quot;&apos;y</a>", u"x<>&\"'y", 0},
        {u"<a>&#65;&#x42;&#x1F600;</a>", u"AB\U0001F600", 0},
        {u"<a><![CDATA[<b>&amp;</b>]]></a>", u"<b>&amp;</b>", 0},
        {u"<a>1<!-- <b> -->2<?pi x?>3</a>", u"123", 0},
        {u"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>t</a>", u"t", 0},
        {u"<?xml version='1.0'?>\r\n<a ><b/><c></c ></a>\r\n<!-- end -->", u"", 2},
        {u"<uap3:Extension><uap3:AppExtension/></uap3:Extension>", u"", 1},
    };
    for (const Case& c : cases) {
        const auto doc = ParseXml(c.xml);
        // On failure only the case's length is printed, which is enough to tell the cases apart.
        ASSERT_TRUE(doc.has_value()) << std::string(c.xml, c.xml + std::char_traits<char16_t>::length(c.xml)).size();
        EXPECT_EQ(doc->text, c.text);
        EXPECT_EQ(doc->children.size(), c.children);
    }
    // Attribute values in both quote kinds, blanks around "=", and a self-closing tag after a
    // blank.
    const auto attrs = ParseXml(u"<a x='1\t2' y=\"&lt;'&#34;\" z = 'q' />");
    ASSERT_TRUE(attrs);
    // The tab inside '1\t2' reads back as one space.
    EXPECT_EQ(attrs->Attribute(u"x"), u"1 2");  // blanks in values are normalised
    EXPECT_EQ(attrs->Attribute(u"y"), u"<'\"");
    EXPECT_EQ(attrs->Attribute(u"z"), u"q");
    // An attribute that is not there is nullopt, which is different from an empty value.
    EXPECT_FALSE(attrs->Attribute(u"w").has_value());
}

// Each string breaks one rule. They cover empty input, no root, unclosed, mismatched or crossed
// tags, two roots, a repeated or unquoted attribute, and a raw "<" in a value. Also an undeclared
// entity, references to 0, to a lone surrogate or past U+10FFFF, a reference without ";", unclosed
// comment or CDATA, attributes without a blank between them, text after the root, an unclosed
// DOCTYPE, a lone end tag and a blank after "<".
TEST(AppxManifest, RefusesWhatIsNotWellFormed) {
    for (const char16_t* bad : {
             u"", u"text", u"<a>", u"<a></b>", u"<a><b></a></b>", u"<a/><b/>", u"<a x='1' x='2'/>", u"<a x=1/>",
             u"<a x='<'/>", u"<a>&unknown;</a>", u"<a>&#0;</a>", u"<a>&#xD800;</a>", u"<a>&#x110000;</a>",
             u"<a>&lt</a>", u"<a><!-- open</a>", u"<a><![CDATA[x</a>", u"<a x='1'y='2'/>", u"<a>x</a>trailing",
             u"<!DOCTYPE a [ <a/>", u"</a>", u"< a/>"}) {
        EXPECT_FALSE(ParseXml(bad).has_value()) << std::u16string(bad).size();
    }
    // Nesting is bounded: the limit itself is taken, one more is refused.
    auto nested = [](size_t depth) {
        std::u16string s;
        for (size_t i = 0; i < depth; ++i) s += u"<e>";
        for (size_t i = 0; i < depth; ++i) s += u"</e>";
        return s;
    };
    EXPECT_TRUE(ParseXml(nested(kMaxXmlDepth)).has_value());
    EXPECT_FALSE(ParseXml(nested(kMaxXmlDepth + 1)).has_value());
    // Far past the limit the result is still a plain refusal.
    EXPECT_FALSE(ParseXml(nested(100000)).has_value());
}

// A plain manifest with a non-Edge extension name leaves isEdgeExtension false. Its description
// stays empty, although the background colour is still taken. A missing Square44x44Logo stays
// nullopt rather than becoming empty.
TEST(AppxManifest, FieldsOfOrdinaryAndBrokenManifests) {
    // Not an Edge extension: another extension name; the description is not taken.
    const ManifestInfo plain = ParseManifest(
        "<Package><Identity Version='2.0.0.0'/><Applications><Application>"
        "<uap:VisualElements Description='d' BackgroundColor='transparent'/>"
        "<Extensions><uap3:Extension><uap3:AppExtension Name='com.other'/></uap3:Extension></Extensions>"
        "</Application></Applications></Package>");
    EXPECT_TRUE(plain.parsed);
    EXPECT_FALSE(plain.isEdgeExtension);
    EXPECT_EQ(plain.description, u"");
    EXPECT_EQ(plain.backgroundColor, u"transparent");
    EXPECT_FALSE(plain.square44x44Logo.has_value());
    // Only the first element of each name on the path counts.
    EXPECT_FALSE(ParseManifest("<Package><Applications><Application/><Application><Extensions><uap3:Extension>"
                               "<uap3:AppExtension Name='com.microsoft.edge.extension'/></uap3:Extension>"
                               "</Extensions></Application></Applications></Package>")
                     .isEdgeExtension);
    // A manifest that does not parse, or has another root, reads as empty.
    for (const char* broken : {"<Package><Identity Version='1'></Package>", "<Other><Identity Version='1'/></Other>"}) {
        const ManifestInfo m = ParseManifest(broken);
        EXPECT_FALSE(m.parsed);
        EXPECT_EQ(m.version, u"");
        EXPECT_FALSE(m.backgroundColor.has_value());
    }
}

// TileColor reads "#RRGGBB" into 0x00BBGGRR, so "#0078D7" gives R 00, G 78, B D7, which is
// 0x00D77800, and lower-case digits are accepted. Every other form falls back to that same
// 0x00D77800: absent, "transparent", the wrong length, a non-hex digit or empty.
TEST(AppxManifest, TileColour) {
    struct Case {
        std::optional<std::u16string> attr;
        uint32_t colour;  // 0x00BBGGRR
    } cases[] = {
        {std::nullopt, 0},
        {u"#0078D7", 0x00D77800},
        {u"#ff0000", 0x000000FF},
        {u"#00FF00", 0x0000FF00},
        {u"transparent", 0x00D77800},
        {u"#0078D", 0x00D77800},     // 6 characters
        {u"#0078D70", 0x00D77800},   // 8 characters
        {u"#00G8D7", 0x00D77800},    // not hexadecimal
        {u"", 0x00D77800},
    };
    for (const Case& c : cases) EXPECT_EQ(TileColor(c.attr), c.colour);
}
