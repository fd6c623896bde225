// The HTML label text (ui/html_parse): any text parses into pieces, styles and links.
#include "fuzz/fuzz_input.h"
#include "ui/html_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string s = pvfuzz::Utf16(data, size);
    const auto doc = html::Parse(s);
    // Parse may not refuse any text.
    PV_FUZZ_CHECK(doc.has_value());
    for (const html::Piece& p : doc->pieces) {
        // Each piece's style indexes the style table, and an indent lies in 1 to kMaxIndent.
        PV_FUZZ_CHECK(p.style >= 0 && static_cast<size_t>(p.style) < doc->styles.size());
        if (p.kind == html::PieceKind::Indent) PV_FUZZ_CHECK(p.value > 0 && p.value <= html::kMaxIndent);
    }
    for (const html::Style& st : doc->styles) {
        PV_FUZZ_CHECK(st.sizePt >= 0 && st.sizePt <= html::kMaxPointSize);
        // A link of -1 means none; any other value indexes the link table.
        PV_FUZZ_CHECK(st.link >= -1 && st.link < static_cast<int>(doc->links.size()));
    }
    // Both derived views must succeed on every parsed document.
    PV_FUZZ_CHECK(html::PlainText(*doc).has_value());
    PV_FUZZ_CHECK(html::Items(*doc).has_value());

    // The single pieces on the same text.
    (void)html::ParseColor(s);
    // Any size read lies within plus or minus 100000.
    if (const auto sz = html::ParseSize(s)) PV_FUZZ_CHECK(sz->number >= -100000 && sz->number <= 100000);
    // The parser's finder of tag ends agrees with the search from each '<' alone.
    html::TagEndFinder finder(s);
    int opens = 0;
    // At most 32 '<' positions are checked.
    for (size_t open = s.find(u'<'); open != std::u16string::npos && opens < 32; open = s.find(u'<', open + 1), ++opens) {
        const size_t end = html::FindTagEnd(s, open);
        PV_FUZZ_CHECK(end == std::u16string::npos || (end > open && end < s.size() && s[end] == u'>'));
        // The finder, built once over the whole text, must return the same end as the single
        // search from this '<'.
        PV_FUZZ_CHECK(finder.Find(open) == end);
    }
    PV_FUZZ_CHECK(html::ParseTag(s).has_value());
    // Only '&' positions below 64 are decoded; an entity's length, when not zero, ends inside the
    // text.
    for (size_t amp = s.find(u'&'); amp != std::u16string::npos && amp < 64; amp = s.find(u'&', amp + 1)) {
        const html::Entity e = html::DecodeEntity(s, amp);
        PV_FUZZ_CHECK(e.length == 0 || amp + e.length <= s.size());
    }
    return 0;
}
