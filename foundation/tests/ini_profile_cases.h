// Ini texts with what the profile functions find in them. The pure lookup is held to these in
// ini_parse_tests.cpp (native and Windows builds); ini_profile_system_tests.cpp holds the
// system's GetPrivateProfileStringW to the same table, so every expectation here is measured,
// not assumed.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace initest {

using namespace std::literals;

// The section and key are passed exactly as asked, blanks included, because the lookup is expected
// to trim them itself.
struct Query {
    std::u16string_view section, key;
    const char16_t* found;  // nullptr: the key is absent
};

// what names the case in failure messages, and each query is checked against text on its own.
struct ProfileCase {
    const char* what;
    std::u16string_view text;
    std::vector<Query> queries;
};

// Blanks are space, tab, VT, FF and ^Z; other control characters and Unicode spaces are text. CR,
// LF or CRLF ends a line, so a CR inside a value cuts it. A header runs to the last ] on its line,
// and [ with no ] makes an entry line. A value runs from the first =, and one pair of equal quotes
// around it, after trimming, is removed.
inline std::vector<ProfileCase> ProfileCases() {
    // The first section of a name hides later ones even when it is empty, and the first key of a
    // name wins, with case folded only for ASCII letters. A line without = hides a later value of
    // its key. A NUL cuts a name or value after blanks are trimmed, so a blank before the NUL
    // stays: C is not found, and D gives "x ".
    return {
        // ---- lines and blanks
        {"plain", u"[S]\r\nA=1\r\nB=two words\r\n",
         {{u"S", u"A", u"1"}, {u"S", u"B", u"two words"}, {u"S", u"C", nullptr}, {u"T", u"A", nullptr}}},
        {"LF, lone CR, blank lines, no final break", u"[S]\nA=1\rB=2\r\n\r\n\nC=3",
         {{u"S", u"A", u"1"}, {u"S", u"B", u"2"}, {u"S", u"C", u"3"}}},
        {"a CR inside a value ends the line", u"[S]\r\nA=1\r2\r\nB=x\r\r\n",
         {{u"S", u"A", u"1"}, {u"S", u"B", u"x"}, {u"S", u"2", nullptr}}},
        {"blanks around lines, names and values", u"  [S]  \r\n\t A \t=\t 1 2 \t\r\n", {{u"S", u"A", u"1 2"}}},
        {"VT, FF and ^Z are blanks too", u"[S]\r\n\u000B\u000CA\u001A=\u001A\u000Cv\u000B\r\n", {{u"S", u"A", u"v"}}},
        {"other control characters and Unicode spaces are text",
         u"[S]\r\n\u0001A=1\r\nB\u001C=2\r\nC=\u00A0x\u3000\r\n\u007FD\u0085=4\r\n",
         {{u"S", u"A", nullptr},
          {u"S", u"\u0001A", u"1"},
          {u"S", u"B", nullptr},
          {u"S", u"B\u001C", u"2"},
          {u"S", u"C", u"\u00A0x\u3000"},
          {u"S", u"\u007FD\u0085", u"4"}}},
        {"blanks around the asked names do not count", u"[S]\r\nA=1\r\n",
         {{u" S ", u" A ", u"1"}, {u"\tS", u"A\t", u"1"}, {u"S\u00A0", u"A", nullptr}}},

        // ---- section headers
        {"text after the last ] is ignored", u"[S] note\r\nA=1\r\n[T]x]\r\nB=2\r\n",
         {{u"S", u"A", u"1"}, {u"T", u"B", nullptr}, {u"T]x", u"B", u"2"}}},
        {"blanks inside the brackets", u"[ S ]\r\nA=1\r\n[\tT\u001A]\r\nB=2\r\n",
         {{u"S", u"A", u"1"}, {u" S ", u"A", u"1"}, {u"T", u"B", u"2"}}},
        {"[ without ] is an entry line", u"[S]\r\n[T\r\nA=1\r\n[U=2\r\n",
         {{u"T", u"A", nullptr}, {u"S", u"A", u"1"}, {u"S", u"[U", u"2"}, {u"S", u"[T", nullptr}}},
        {"a header followed by = is still a header", u"[S]=1\r\nA=2\r\n[T=1]\r\nB=3\r\n",
         {{u"S", u"A", u"2"}, {u"S", u"[S]", nullptr}, {u"T=1", u"B", u"3"}}},
        {"lines before the first header: the section without a name", u"A=1\r\n[S]\r\nB=2\r\n",
         {{u"", u"A", u"1"}, {u" ", u"A", u"1"}, {u"S", u"A", nullptr}, {u"S", u"B", u"2"}}},
        {"[] comes after the section without a name, so it is never read", u"[]\r\nC=3\r\n", {{u"", u"C", nullptr}}},

        // ---- entries
        {"the value runs from the first =", u"[S]\r\nA=b=c\r\nB==x\r\n", {{u"S", u"A", u"b=c"}, {u"S", u"B", u"=x"}}},
        {"an empty value is a value", u"[S]\r\nA=\r\nB =  \r\n", {{u"S", u"A", u""}, {u"S", u"B", u""}}},
        {"a line without = hides a later value of its key", u"[S]\r\nA\r\nA=1\r\nB=2\r\nB\r\n",
         {{u"S", u"A", nullptr}, {u"S", u"B", u"2"}}},
        {"an empty name", u"[S]\r\n=v\r\n = w\r\n", {{u"S", u"", u"v"}, {u"S", u" ", u"v"}}},
        {"; starts no comment: the line is an entry named with the ;",
         u"[S]\r\n;A=1\r\nA=2\r\n; words\r\n#B=3\r\n",
         {{u"S", u"A", u"2"}, {u"S", u";A", u"1"}, {u"S", u"; words", nullptr}, {u"S", u"#B", u"3"}, {u"S", u"B", nullptr}}},
        {"blanks inside names are kept", u"[S]\r\nA B = 1\r\n[T U]\r\nC=3\r\n",
         {{u"S", u"A B", u"1"}, {u"S", u"A  B", nullptr}, {u"T U", u"C", u"3"}}},
        {"quotes around a name are part of it", u"[S]\r\n\"A\"=1\r\n", {{u"S", u"A", nullptr}, {u"S", u"\"A\"", u"1"}}},
        {"one pair of equal quotes around the value goes",
         u"[S]\r\nA=\"x\"\r\nB='x'\r\nC=\"x'\r\nD=\"\r\nE=\"\"\r\nF=\" x \"\r\nG=\"a\"b\"\r\nH=''x''\r\n"
         u"I=  \"x\"  \r\nJ=x\"\r\nK='\"'\r\nL=\"\"\"\r\n",
         {{u"S", u"A", u"x"},
          {u"S", u"B", u"x"},
          {u"S", u"C", u"\"x'"},
          {u"S", u"D", u"\""},
          {u"S", u"E", u""},
          {u"S", u"F", u" x "},
          {u"S", u"G", u"a\"b"},
          {u"S", u"H", u"'x'"},
          {u"S", u"I", u"x"},
          {u"S", u"J", u"x\""},
          {u"S", u"K", u"\""},
          {u"S", u"L", u"\""}}},

        // ---- which section and key count
        {"only the first section of a name is read", u"[S]\r\nA=1\r\n[T]\r\nX=0\r\n[s]\r\nB=2\r\nA=3\r\n",
         {{u"S", u"A", u"1"}, {u"S", u"B", nullptr}, {u"s", u"b", nullptr}, {u"T", u"X", u"0"}}},
        {"an empty first section still hides a later one", u"[S]\r\n[T]\r\n[S]\r\nA=1\r\n", {{u"S", u"A", nullptr}}},
        {"the first key of a name counts", u"[S]\r\nA=1\r\na=2\r\n", {{u"S", u"A", u"1"}, {u"s", u"a", u"1"}}},
        {"letter case: ASCII letters only",
         u"[sEcTiOn]\r\nKeY=1\r\n[\u00C9t\u00E9]\r\nx=2\r\n\u00C9=3\r\n[\u0414]\r\ny=4\r\n[\u212A]\r\nz=5\r\n"
         u"[\u0131]\r\nw=6\r\n[\u017F]\r\nv=7\r\n",
         {{u"SECTION", u"key", u"1"},
          {u"section", u"KEY", u"1"},
          {u"\u00C9t\u00E9", u"X", u"2"},
          {u"\u00E9T\u00C9", u"x", nullptr},
          {u"\u00C9t\u00E9", u"\u00E9", nullptr},
          {u"\u00C9t\u00E9", u"\u00C9", u"3"},
          {u"\u0434", u"y", nullptr},
          {u"k", u"z", nullptr},
          {u"K", u"z", nullptr},
          {u"I", u"w", nullptr},
          {u"S", u"v", nullptr}}},

        // ---- NUL characters end names and values (blanks go first)
        {"NUL", u"[S]\r\nA=x\0y\r\nB\0z=2\r\nC \0z=3\r\nD=x \0y\r\nE=\"q\0\"\r\n[T\0U]\r\nF=4\r\n[V \0W]\r\nG=5\r\n"sv,
         {{u"S", u"A", u"x"},
          {u"S", u"B", u"2"},
          {u"S", u"C", nullptr},
          {u"S", u"D", u"x "},
          {u"S", u"E", u"\"q"},
          {u"T", u"F", u"4"},
          {u"V", u"G", nullptr}}},

        {"nothing", u"", {{u"S", u"A", nullptr}, {u"", u"", nullptr}}},
    };
}

// Text for failure messages: printable ASCII as it is, everything else as \uXXXX; "(absent)"
// for no text.
inline std::string Shown(const char16_t* text, size_t size) {
    // A null pointer prints as (absent), which keeps it apart from an empty text, shown as two
    // quotes.
    if (!text) return "(absent)";
    std::string out = "\"";
    for (size_t i = 0; i < size; ++i) {
        const char16_t c = text[i];
        if (c >= 0x20 && c < 0x7F && c != u'\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out + "\"";
}
inline std::string Shown(std::u16string_view text) { return Shown(text.data(), text.size()); }
inline std::string Shown(const std::u16string* text) { return text ? Shown(*text) : Shown(nullptr, 0); }
// This form measures the text up to its first NUL, which suits the found column, whose values hold
// none. Views keep any NULs inside them.
inline std::string Shown(const char16_t* text) {
    return text ? Shown(std::u16string_view(text)) : Shown(nullptr, 0);
}

// Names the case, then the asked section in brackets as it would appear in the file, then the key.
inline std::string Describe(const ProfileCase& c, const Query& q) {
    return std::string(c.what) + ": [" + Shown(q.section) + "] " + Shown(q.key);
}

}  // namespace initest
