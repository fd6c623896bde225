/*
 * Gives two readings of INI text. ParseIniText is a plain reading into sections of trimmed key and
 * value pairs. ProfileText follows the system's profile reading more closely: narrower blanks,
 * names cut at a NUL, lines kept before any header, one pair of quotes removed, and lookup of the
 * first matching section and key with ASCII-only case folding. DecodeIniBytes first turns the file
 * bytes into text.
 */
#include "foundation/ini_parse.h"

#include "foundation/text_parse.h"

namespace pv::ini {

std::u16string DecodeIniBytes(std::string_view bytes, ByteDecoder ansi, ByteDecoder utf8) {
    // A UTF-8 mark and a UTF-16 little-endian mark are accepted. The big-endian mark is not among
    // them.
    return text::DecodeFile(bytes, ansi, utf8, {.utf8Bom = true, .utf16Le = true, .utf16Be = false}).text;
}

std::vector<Section> ParseIniText(std::u16string_view text) {
    std::vector<Section> sections;
    for (const auto& raw : text::SplitLines(text)) {
        const std::u16string_view line = text::Trim(raw);
        // A ";" starts a comment only as the first character after trimming.
        if (line.empty() || line[0] == u';') continue;
        if (line.front() == u'[' && line.back() == u']') {
            // The name inside the brackets is trimmed, so "[ Main ]" gives "Main". Repeated
            // sections are kept as separate entries.
            sections.push_back({std::u16string(text::Trim(line.substr(1, line.size() - 2))), {}});
            continue;
        }
        const size_t eq = line.find(u'=');
        // Lines before the first section and lines without "=" are dropped.
        if (sections.empty() || eq == std::u16string_view::npos) continue;
        const std::u16string_view key = text::Trim(line.substr(0, eq));
        // An empty key is dropped, but an empty value is kept.
        if (key.empty()) continue;
        sections.back().entries.push_back({std::u16string(key), std::u16string(text::Trim(line.substr(eq + 1)))});
    }
    return sections;
}

// ---- the profile functions' reading ------------------------------------------------------------

namespace {

// Narrower than text::Trim: the profile reader keeps other control characters as text.
bool IsProfileBlank(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

std::u16string_view TrimProfileBlanks(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsProfileBlank(s[b])) ++b;
    while (e > b && IsProfileBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The system keeps names and values as C strings: a NUL in the file ends them. Blanks are
// dropped before the cut, so blanks in front of a NUL stay.
std::u16string_view UpToNul(std::u16string_view s) { return s.substr(0, s.find(u'\0')); }

std::u16string_view Unquoted(std::u16string_view s) {
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// Only ASCII letters are folded, so other letters match only when equal.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualsAsciiI(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

}  // namespace

std::optional<ProfileText> ProfileText::Parse(std::u16string_view text) noexcept {
    try {
        ProfileText profile;
        // The first part has no name and holds the lines before any header. Find reaches it only
        // for a section name that trims to empty.
        profile.parts_.emplace_back();
        for (const auto& raw : text::SplitLines(text)) {
            const std::u16string_view line = TrimProfileBlanks(raw);
            if (line.empty()) continue;
            if (line.front() == u'[') {
                // The last "]" closes the name, so "[a]b]" gives "a]b" and any text after it is
                // ignored. A "[" line without "]" is read as a key line.
                const size_t close = line.rfind(u']');
                if (close != std::u16string_view::npos) {
                    profile.parts_.push_back({std::u16string(UpToNul(TrimProfileBlanks(line.substr(1, close - 1)))), {}});
                    continue;
                }
            }
            Line entry;
            const size_t eq = line.find(u'=');
            if (eq == std::u16string_view::npos) {
                // A line without "=" becomes a name with no value. Find returns nullptr for it,
                // and it still hides later keys of the same name.
                entry.name = UpToNul(line);
            } else {
                entry.name = UpToNul(TrimProfileBlanks(line.substr(0, eq)));
                // The value is trimmed first, then cut at a NUL, then one pair of quotes is
                // removed.
                entry.value = Unquoted(UpToNul(TrimProfileBlanks(line.substr(eq + 1))));
                entry.hasValue = true;
            }
            profile.parts_.back().lines.push_back(std::move(entry));
        }
        return profile;
    } catch (...) {
        return std::nullopt;
    }
}

const std::u16string* ProfileText::Find(std::u16string_view section, std::u16string_view key) const noexcept {
    // The arguments are cut and trimmed the same way as the stored names so that they compare
    // alike.
    section = TrimProfileBlanks(UpToNul(section));
    key = TrimProfileBlanks(UpToNul(key));
    for (const Part& part : parts_) {
        if (!EqualsAsciiI(part.name, section)) continue;
        for (const Line& line : part.lines)
            if (EqualsAsciiI(line.name, key)) return line.hasValue ? &line.value : nullptr;
        // Only the first section of that name is searched. A later section of the same name is
        // never looked at, even if it has the key.
        return nullptr;
    }
    return nullptr;
}

}  // namespace pv::ini
