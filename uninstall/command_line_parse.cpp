/*
 * Text steps that pull the program or icon file out of an uninstall command line and split an icon
 * location, without the environment or the file system. The two command functions trim the text,
 * take its quoted part, cut it at switches with the case-blind FindI, and finish with Unquote.
 * CutAtProgramExtension and CutAfterExeBeforeBlank trim the text further once the caller has
 * resolved short names or searched folders.
 */
#include "uninstall/command_line_parse.h"

#include <algorithm>

#include "foundation/text_parse.h"

namespace pv::cmdline {

namespace {
// Compares each window of the needle's length without case and returns the first hit at or after
// `from`, or npos; a `from` past the end also gives npos.
size_t FindI(std::u16string_view s, std::u16string_view needle, size_t from = 0) {
    if (needle.size() > s.size()) return std::u16string_view::npos;
    for (size_t i = from; i + needle.size() <= s.size(); ++i)
        if (text::EqualsI(s.substr(i, needle.size()), needle)) return i;
    return std::u16string_view::npos;
}

// Only a leading quote counts: it is dropped along with everything from the next quote on, and
// without a closing quote the rest is kept, so "\"C:\\a b.exe\" /x" gives "C:\\a b.exe".
std::u16string Unquote(std::u16string_view t) {
    if (t.empty() || t[0] != u'"') return std::u16string(t);
    std::u16string_view r = t.substr(1);
    const size_t q = r.find(u'"');
    if (q != std::u16string_view::npos) r = r.substr(0, q);
    return std::u16string(r);
}
}  // namespace

std::u16string ProgramTextOfCommand(std::u16string_view expanded) {
    std::u16string_view t = text::Trim(expanded);
    for (std::u16string_view prefix : {u"RUNDLL32.EXE ", u"RUNDLL32 ", u"RUNDLL "})
        if (text::StartsWithI(t, prefix)) t = text::Trim(t.substr(prefix.size()));
    if (!t.empty() && t[0] == u'"') {
        t.remove_prefix(1);
        const size_t q = t.find(u'"');
        // With an empty pair ("" first) q is 0 and the text is left as it is.
        if (q != std::u16string_view::npos && q > 0) t = t.substr(0, q);
    }
    size_t p = FindI(t, u".EXE -");
    // p + 4 keeps ".EXE" itself: "setup.exe -uninstall" becomes "setup.exe".
    if (p != std::u16string_view::npos && p > 0) t = t.substr(0, p + 4);
    p = t.find(u" /");
    if (p != std::u16string_view::npos && p > 0) t = t.substr(0, p);
    return Unquote(t);
}

bool HasShortName(std::u16string_view programText) { return programText.find(u"~1") != std::u16string_view::npos; }

std::u16string_view BeforeFirstBlank(std::u16string_view text) {
    const size_t blank = text.find(u' ');
    return blank == std::u16string_view::npos ? text : text.substr(0, blank);
}

std::u16string CutAtProgramExtension(std::u16string_view t) {
    size_t best = std::u16string_view::npos;
    for (std::u16string_view ext : {u".EXE", u".DLL", u".COM"}) {
        for (size_t at = FindI(t, ext); at != std::u16string_view::npos; at = FindI(t, ext, at + 1)) {
            // A hit followed by a backslash is a folder ("C:\\a.exe\\b.dll"), so the search goes
            // on; each extension's first other hit competes for the earliest.
            if (at + 4 < t.size() && t[at + 4] == u'\\') continue;
            best = std::min(best, at);
            break;
        }
    }
    if (best != std::u16string_view::npos) t = t.substr(0, best + 4);
    return std::u16string(t);
}

std::u16string IconTextOfCommand(std::u16string_view expanded) {
    std::u16string_view t = text::Trim(expanded);
    // The search starts at 1 so a leading quote does not cut everything: "\"C:\\p.exe\" /u"
    // becomes "\"C:\\p.exe", and Unquote then drops the quote.
    size_t p = t.find(u'"', 1);
    if (p != std::u16string_view::npos) t = t.substr(0, p);
    p = FindI(t, u".EXE -");
    if (p != std::u16string_view::npos) t = t.substr(0, p + 4);
    p = FindI(t, u".MSI -");
    if (p != std::u16string_view::npos) t = t.substr(0, p + 4);
    p = t.find(u" /");
    if (p != std::u16string_view::npos && p > 0) t = t.substr(0, p);
    return Unquote(t);
}

std::u16string CutAfterExeBeforeBlank(std::u16string_view t) {
    const size_t p = FindI(t, u".EXE ");
    if (p != std::u16string_view::npos) t = t.substr(0, p + 4);
    return std::u16string(t);
}

IconLocation SplitIconLocation(std::u16string_view text) {
    std::u16string t(text::Trim(text));
    if (!t.empty() && t[0] == u'"') {
        t.erase(0, 1);
        const size_t q = t.find(u'"');
        if (q != std::u16string::npos) t.erase(q, 1);
    }
    IconLocation out;
    // The last comma is used so a comma inside the file name stays in it: "\"C:\\a,b.exe\",2"
    // gives file "C:\\a,b.exe" and index 2.
    const size_t comma = t.rfind(u',');
    if (comma != std::u16string::npos) {
        out.file = t.substr(0, comma);
        out.index = text::ParseInt32(std::u16string_view(t).substr(comma + 1)).value_or(-1);
    } else {
        out.file = t;
        out.index = 0;
    }
    return out;
}

}  // namespace pv::cmdline
