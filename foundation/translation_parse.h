// The text of the translation catalogue (".nlang3") and its "index.txt", apart from the files:
// the encoding told by a byte-order mark, "name=value" lines, the index entries. Pure.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text_parse.h"

namespace pv {

namespace catalog {

using text::ByteDecoder;
using DecodedText = text::DecodedFile;
// The catalogue takes every mark: UTF-16 in both byte orders and UTF-8 (text::DecodeFile).
DecodedText DecodeText(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8);

// The lines of a decoded catalogue or index (CR LF, LF or CR endings).
std::vector<std::u16string> CatalogueLines(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8,
                                           TextEncoding* encoding = nullptr);

// "name=value": the text before the first "=" (the whole line without one) and after it.
std::u16string_view LineName(std::u16string_view line);
std::u16string_view LineValue(std::u16string_view line);

// A catalogue value as shown: "%CRLF" in any case becomes a line break.
std::u16string ExpandLineBreaks(std::u16string_view value);

// An index value "HTML,<width>,<version>" or "TEXT,<width>,<version>".
struct IndexEntry {
    bool html = false;
    int32_t width = 0;
    std::u16string version;  // empty without a second comma
    bool operator==(const IndexEntry&) const = default;
};
// Empty when the width is not a number.
std::optional<IndexEntry> ParseIndexValue(std::u16string_view value);

}  // namespace catalog
}  // namespace pv
