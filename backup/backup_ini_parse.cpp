/*
 * Turns a backup information file's raw bytes into UTF-16 text by their byte-order mark, then
 * splits that text into sections and trimmed key=value entries in file order. The two steps share
 * nothing, so either can be used alone.
 */
#include "backup/backup_ini_parse.h"

#include "foundation/text_parse.h"

namespace pv::backupini {

namespace {
// Without a decoder each byte becomes the code unit of the same value, so 0xE9 becomes U+00E9.
std::u16string Bytes(std::string_view b, ByteDecoder decoder) {
    if (decoder) return decoder(b);
    std::u16string s;
    s.reserve(b.size());
    for (unsigned char c : b) s.push_back(c);
    return s;
}
}  // namespace

std::u16string DecodeIniBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8) {
    auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && u(0) == 0xFF && u(1) == 0xFE) {
        std::u16string w;
        w.reserve((bytes.size() - 2) / 2);
        // Each pair is read low byte first; a lone trailing byte after the mark is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) w.push_back(static_cast<char16_t>(u(i) | (u(i + 1) << 8)));
        return w;
    }
    if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) return Bytes(bytes.substr(3), utf8);
    return Bytes(bytes, ansi);
}

std::vector<Section> ParseIniText(std::u16string_view text) {
    std::vector<Section> sections;
    for (const auto& raw : text::SplitLines(text)) {
        const std::u16string_view line = text::Trim(raw);
        if (line.empty() || line[0] == u';') continue;
        if (line.front() == u'[' && line.back() == u']') {
            sections.push_back({std::u16string(text::Trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const size_t eq = line.find(u'=');
        // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
        if (sections.empty() || eq == std::u16string_view::npos) continue;
        const std::u16string_view key = text::Trim(line.substr(0, eq));
        if (key.empty()) continue;
        sections.back().entries.push_back({std::u16string(key), std::u16string(text::Trim(line.substr(eq + 1)))});
    }
    return sections;
}

}  // namespace pv::backupini
