/*
 * Holds the association rules as pure functions over UTF-16 text, built on the case-insensitive
 * helpers of text_parse (EqualsI, Upper, Trim, StartsWithI). Three private helpers serve the rest:
 * EndsWithI and ContainsI back the program check, ContainsI also the search field, and Unquote
 * cleans the file part of an icon location. Questions about the system (does a program or key
 * exist) come in as callbacks, and IsBroken asks its callback only after NeedsProgramCheck says
 * yes.
 */
#include "associations/association_rules.h"

#include "foundation/text_parse.h"

namespace pv::assoc {

namespace {

bool EndsWithI(std::u16string_view s, std::u16string_view tail) {
    return s.size() >= tail.size() && text::EqualsI(s.substr(s.size() - tail.size()), tail);
}

bool ContainsI(std::u16string_view s, std::u16string_view part) {
    // An empty part counts as found; both sides are upper-cased so that the find ignores case.
    if (part.empty()) return true;
    return text::Upper(s).find(text::Upper(part)) != std::u16string::npos;
}

std::u16string_view Unquote(std::u16string_view s) {
    s = text::Trim(s);
    // Each end loses at most one quote, independently, so a file with only an opening quote is
    // still cleaned.
    if (!s.empty() && s.front() == u'"') s.remove_prefix(1);
    if (!s.empty() && s.back() == u'"') s.remove_suffix(1);
    return text::Trim(s);
}

}  // namespace

bool IsExcludedExtension(std::u16string_view extension) {
    static const std::u16string_view kNever[] = {u".EXE", u".COM",   u".CPL",      u".CUR", u".386", u".DRV", u".SYS",
                                                 u".VXD", u".ICO",   u".LNK",      u".PIF", u".LOCAL", u".MANIFEST",
                                                 u".CAT", u".CER",   u".CMD",      u".SCR", u".DLL", u".BAT"};
    for (std::u16string_view e : kNever)
        if (text::EqualsI(extension, e)) return true;
    return false;
}

IconLocation SplitIconLocation(std::u16string_view expanded) {
    IconLocation r;
    std::u16string_view s = text::Trim(expanded);
    // Quotes around the whole location ("file,index") as well as around the file alone.
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') s = text::Trim(s.substr(1, s.size() - 2));
    // The last comma is taken because a file name may itself contain commas; the part after it
    // must parse as a number to count as the index.
    const size_t comma = s.rfind(u',');
    if (comma != std::u16string_view::npos) {
        // Example: "C:\x.dll",5 gives the file C:\x.dll and index 5. For C:\a,b.ico the text
        // "b.ico" is no number, so the whole text becomes the file and the index stays 0.
        if (const auto n = text::ParseInt32(text::Trim(s.substr(comma + 1)))) {
            r.file = std::u16string(Unquote(s.substr(0, comma)));
            r.index = *n;
            return r;
        }
    }
    r.file = std::u16string(Unquote(s));
    return r;
}

std::u16string IconLocationText(std::u16string_view file, int32_t index) {
    std::u16string r(file);
    r += u',';
    // to_string yields narrow ASCII characters, which are widened one by one; ("shell32.dll", 4)
    // gives "shell32.dll,4".
    const std::string digits = std::to_string(index);
    r.append(digits.begin(), digits.end());
    return r;
}

bool CommandHasProgram(std::u16string_view command) {
    const std::u16string_view c = text::Trim(command);
    return !c.empty() && c != u"%1" && c != u"\"%1\"";
}

std::u16string ProgramFileOf(std::u16string_view programText) {
    std::u16string p(text::Trim(programText));
    if (p.empty()) return p;
    const size_t slash = p.find_last_of(u"\\/");
    const size_t dot = p.rfind(u'.');
    // A dot counts only after the last slash: "notepad" gives "notepad.exe", and so does
    // "C:\my.app\tool", whose only dot lies in a folder name.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) p += u".exe";
    return p;
}

bool NeedsProgramCheck(const AssociationText& a) {
    const std::u16string_view p = a.program;
    // The size test keeps substr(1, 2) in range and asks for a drive path like "C:\x.exe" (8
    // characters).
    return p.size() > 7 && p.substr(1, 2) == u":\\" && EndsWithI(p, u".EXE") &&
           a.command.find(u":\\") != std::u16string::npos && !ContainsI(a.command, u"\\SYSTEM32\\");
}

bool IsBroken(const AssociationText& a, const std::function<bool(std::u16string_view)>& programExists) {
    // A key with no command, description and icon is broken without asking the callback.
    if (a.command.empty() && a.description.empty() && a.iconFile.empty()) return true;
    return NeedsProgramCheck(a) && !programExists(a.program);
}

bool IsChanged(bool removeThis, const EditableValues& now, const EditableValues& original) {
    return removeThis || !text::EqualsI(now.iconFull, original.iconFull) || !text::EqualsI(now.command, original.command) ||
           !text::EqualsI(now.iconFile, original.iconFile) || now.iconIndex != original.iconIndex;
}

std::optional<std::u16string> ChooseVerb(std::u16string_view shellDefault, const std::vector<ShellVerb>& verbs) {
    auto find = [&](std::u16string_view name) -> const ShellVerb* {
        for (const ShellVerb& v : verbs)
            if (text::EqualsI(v.name, name)) return &v;
        return nullptr;
    };
    std::u16string_view verb = text::Trim(shellDefault);
    if (verb.empty()) verb = u"open";
    const ShellVerb* v = find(verb);
    // Falls back from the default verb to "open", then to the first verb. When "edit" is the
    // default and has no command and there is no "open", the first verb is taken, and nullopt
    // follows if it has no command either.
    if (!v || !v->hasCommand) v = find(u"open");
    if (!v || !v->hasCommand) v = verbs.empty() ? nullptr : &verbs.front();
    if (!v || !v->hasCommand) return std::nullopt;
    return v->name;
}

std::u16string NewTypeKeyName(std::u16string_view extensionWithoutDot,
                              const std::function<bool(std::u16string_view)>& keyExists) {
    const std::u16string base = std::u16string(extensionWithoutDot) + u"file";
    if (!keyExists(base)) return base;
    // Tries "_HX" first, then "_HX2" to "_HX99", so 100 names in all counting the base; the empty
    // result means none was free.
    for (int i = 1; i < 100; ++i) {
        std::u16string name = base + u"_HX";
        if (i > 1) {
            const std::string n = std::to_string(i);
            name.append(n.begin(), n.end());
        }
        if (!keyExists(name)) return name;
    }
    return {};
}

std::u16string CommandForProgram(std::u16string_view path) {
    return u"\"" + std::u16string(path) + u"\" \"%1\"";
}

std::vector<std::u16string> ParseExtensionFilter(std::u16string_view filterText) {
    std::u16string compact;
    // Only the plain space is removed before splitting, so " jpg , .PNG" gives "JPG" and "PNG".
    for (char16_t c : text::Upper(filterText))
        if (c != u' ') compact += c;
    std::vector<std::u16string> parts;
    for (std::u16string_view p : text::SplitNonEmpty(compact, u',')) {
        // ".jpg" names the same extension as "jpg".
        while (!p.empty() && p.front() == u'.') p.remove_prefix(1);
        if (!p.empty()) parts.emplace_back(p);
    }
    return parts;
}

bool FilterShows(const std::vector<std::u16string>& filter, std::u16string_view extensionWithoutDot) {
    if (filter.empty()) return true;
    // Only the extension is upper-cased here, because ParseExtensionFilter already upper-cases the
    // filter entries.
    const std::u16string upper = text::Upper(extensionWithoutDot);
    for (const auto& f : filter)
        if (f == upper) return true;
    return false;
}

bool SearchMatches(std::u16string_view search, std::u16string_view extensionWithoutDot,
                   std::u16string_view description, std::u16string_view command) {
    if (search.empty()) return true;
    return ContainsI(extensionWithoutDot, search) || ContainsI(description, search) || ContainsI(command, search);
}

bool TypeAheadKey(char16_t c) { return c != u'\r' && c != u'&' && c != u'('; }

bool TypeAheadMatches(std::u16string_view typed, std::u16string_view extensionWithoutDot) {
    // An empty typed text never matches, so nothing is selected before a key is typed.
    return !typed.empty() && text::StartsWithI(extensionWithoutDot, typed);
}

}  // namespace pv::assoc
