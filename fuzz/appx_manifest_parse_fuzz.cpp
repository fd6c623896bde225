// Package manifests (apps/appx_manifest_parse): any bytes give a result without a fault, nesting
// stays bounded, and a document read again from its own serialisation reads the same.
#include "apps/appx_manifest_parse.h"
#include "fuzz/fuzz_input.h"

using namespace pv::appx;

namespace {

// CR, LF and tab become character references, and markup characters become entities, so that text
// and attribute values read again exactly as parsed.
std::u16string Escape(const std::u16string& s) {
    std::u16string out;
    for (char16_t c : s) {
        switch (c) {
            case u'<': out += u"&lt;"; break;
            case u'>': out += u"&gt;"; break;
            case u'&': out += u"&amp;"; break;
            case u'"': out += u"&quot;"; break;
            case u'\r': out += u"&#13;"; break;
            case u'\n': out += u"&#10;"; break;
            case u'\t': out += u"&#9;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Text and children are written text first, which is how the reader keeps them.
std::u16string Write(const XmlElement& e) {
    // Element and attribute names are written raw, and attributes in the order the element keeps
    // them.
    std::u16string s = u"<" + e.name;
    for (const auto& [n, v] : e.attributes) s += u" " + n + u"=\"" + Escape(v) + u"\"";
    s += u">" + Escape(e.text);
    for (const XmlElement& c : e.children) s += Write(c);
    return s + u"</" + e.name + u">";
}

// Counts levels with a leaf as 1, so a root with one childless child gives 2.
size_t Depth(const XmlElement& e) {
    size_t d = 0;
    for (const XmlElement& c : e.children) d = std::max(d, Depth(c));
    return d + 1;
}

// Children are compared in order, recursively, so a reparse that reorders them fails.
bool Same(const XmlElement& a, const XmlElement& b) {
    if (a.name != b.name || a.attributes != b.attributes || a.text != b.text || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!Same(a.children[i], b.children[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ManifestInfo m = ParseManifest(pvfuzz::Bytes(data, size));
    // A manifest that did not parse must leave its version empty, its extension flag false and its
    // colour unset.
    if (!m.parsed) PV_FUZZ_CHECK(m.version.empty() && !m.isEdgeExtension && !m.backgroundColor);
    (void)TileColor(m.backgroundColor);

    // The same bytes reach the XML parser twice, once through its own byte decoding and once read
    // as raw UTF-16 units.
    for (const std::u16string& text : {DecodeXmlBytes(pvfuzz::Bytes(data, size)), pvfuzz::Utf16(data, size)}) {
        const auto doc = ParseXml(text);
        // Text the parser refuses is skipped; only a parsed document is checked.
        if (!doc) continue;
        PV_FUZZ_CHECK(Depth(*doc) <= kMaxXmlDepth);
        // Writing the document and parsing it again must succeed and give the same tree.
        const auto again = ParseXml(Write(*doc));
        PV_FUZZ_CHECK(again.has_value());
        PV_FUZZ_CHECK(Same(*doc, *again));
    }
    return 0;
}
