/*
 * Parses a finished session's raw logs and undo journals into the lists an install protocol holds,
 * and composes the protocol's text. EvaluateFileText and EvaluateFileLines first apply folder
 * renames to every line, then sort each mentioned path into added, changed or replace-at-restart
 * lists, asking the World callbacks for drive paths and existence. SplitRegUndoParts turns journal
 * text into "mapped key, separator, value name" lines, which UninstallKeys and Services search and
 * ProtocolName draws a file name from. PrepareLines filters and sorts the lists case-insensitively
 * without duplicates, and ComposeProtocol or ComposeProtocolBytes writes the [Info] header and the
 * sections in a fixed order.
 */
#include "monitoring/raw_log_parse.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <numeric>
#include <set>
#include <unordered_set>

#include "foundation/text_parse.h"

namespace pv::rawlog {
namespace {

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

// A line that begins with '[' loses its first seven units, and one of seven units or fewer becomes
// empty; any other line is returned as it is.
std::u16string_view DropPrefix(std::u16string_view line) {
    if (!line.empty() && line[0] == u'[') return line.size() > 7 ? line.substr(7) : std::u16string_view();
    return line;
}

// Whether s holds needleUpper (upper-cased) regardless of case, without copying s.
bool ContainsUpper(std::u16string_view s, std::u16string_view needleUpper) {
    // An empty needle matches, as find does; the needle must already be upper-cased, because only
    // the units of s are upper-cased here.
    if (needleUpper.empty()) return true;
    if (s.size() < needleUpper.size()) return false;
    // A plain scan at each start; for example s = "c:\System Volume" and needle "\SYSTEM VOLUME"
    // match at 2.
    for (size_t i = 0; i + needleUpper.size() <= s.size(); ++i) {
        size_t k = 0;
        while (k < needleUpper.size() && text::UpperUnit(s[i + k]) == needleUpper[k]) ++k;
        if (k == needleUpper.size()) return true;
    }
    return false;
}

// Every occurrence of from (case-insensitive) replaced by to.
std::u16string ReplaceAllI(const std::u16string& s, const std::u16string& fromUpper, const std::u16string& to) {
    // An empty pattern would be found at every position, so s is returned as it is.
    if (fromUpper.empty()) return s;
    // Matches are searched in the upper-cased copy and their positions are applied to s, so the
    // text kept between matches keeps its own case.
    const std::u16string up = text::Upper(s);
    size_t at = up.find(fromUpper);
    if (at == std::u16string::npos) return s;
    std::u16string out;
    size_t from = 0;
    while (at != std::u16string::npos) {
        out.append(s, from, at - from);
        out += to;
        // The search resumes after the match and only in the original text, so matches do not
        // overlap and the replacement is never searched: "aaa" with "AA" gives one replacement.
        from = at + fromUpper.size();
        at = up.find(fromUpper, from);
    }
    out.append(s, from, std::u16string::npos);
    return out;
}

// Keeps the first spelling of each text in the order added; later spellings that differ only in
// case are refused.
class OrderedSet {
public:
    bool Add(const std::u16string& s) {
        if (!seen_.insert(text::Upper(s)).second) return false;
        list_.push_back(s);
        return true;
    }
    // seen_ is kept, so a text taken once is still refused by a later Add.
    std::vector<std::u16string> Take() { return std::move(list_); }

private:
    std::set<std::u16string> seen_;
    std::vector<std::u16string> list_;
};

using ViewSetI = std::unordered_set<std::u16string_view, text::HashI, text::EqualI>;

// Where two texts first differ (their common length when one begins the other), eight bytes at a
// time while they agree.
size_t Mismatch(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    // Four UTF-16 units fill eight bytes; an exact comparison, so a difference only in case stops
    // it too, and CompareI goes on from there.
    for (; i + 4 <= n; i += 4) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The lexicographic order of the upper-cased texts' UTF-16 units, without copying them. What the
// two share unit for unit is passed over first.
int CompareI(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    // Units that are equal exactly are equal once upper-cased, so the shared beginning can be
    // skipped: "Abc" against "ABD" starts at 1, b and B agree, and C is below D, giving -1.
    for (size_t i = Mismatch(a, b); i < n; ++i) {
        const char16_t x = text::UpperUnit(a[i]), y = text::UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one text begins the other, the shorter one sorts first.
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// kValSeparator as a string; it joins key and value name in the lines SplitRegUndoParts builds,
// and UninstallKeys and Services split those lines again at its last occurrence.
const std::u16string kSep(kValSeparator);

// The lines of a text as views (CR LF, LF or a lone CR end a line; a last line without an end
// counts), without copying them.
std::vector<std::u16string_view> LineViews(std::u16string_view text) {
    std::vector<std::u16string_view> out;
    size_t from = 0;
    // "a\r\nb" gives "a" and "b", "a\n\nb" gives an empty line between, and "a\n" gives only "a"
    // (no empty line after the last break).
    for (size_t i = text::FindLineBreak(text, 0); i < text.size(); i = text::FindLineBreak(text, from)) {
        out.push_back(text.substr(from, i - from));
        // A CR directly followed by LF is one break, not two.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        from = i + 1;
    }
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

// Calls f(line) for each line of a text (as LineViews splits it), without a list of them.
template <typename F>
void ForEachLine(std::u16string_view text, F&& f) {
    size_t from = 0;
    for (size_t i = text::FindLineBreak(text, 0); i < text.size(); i = text::FindLineBreak(text, from)) {
        f(text.substr(from, i - from));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        from = i + 1;
    }
    if (from < text.size()) f(text.substr(from));
}

// Shortens the three long root names, so "HKEY_USERS\S-1\X" becomes "USER\S-1\X"; keys under any
// other root keep their full name, and UninstallKeys and Services skip them later.
std::u16string MapRoot(std::u16string key) {
    static const struct {
        const char16_t* from;
        const char16_t* to;
    } kRoots[] = {{u"HKEY_LOCAL_MACHINE\\", u"MACHINE\\"}, {u"HKEY_USERS\\", u"USER\\"}, {u"HKEY_CLASSES_ROOT\\", u"CLASSES\\"}};
    for (const auto& r : kRoots)
        if (text::StartsWithI(key, r.from)) return std::u16string(r.to) + key.substr(std::u16string_view(r.from).size());
    return key;
}

// The name between the opening quote at 0 and the closing one, escapes undone; false when it
// does not close.
bool QuotedName(std::u16string_view line, std::u16string& name) {
    name.clear();
    // A backslash takes the next unit as it stands, so "a\"b" yields a"b; a backslash that is the
    // last unit is kept.
    for (size_t i = 1; i < line.size(); ++i) {
        const char16_t c = line[i];
        if (c == u'"') return true;
        if (c == u'\\' && i + 1 < line.size()) {
            name.push_back(line[++i]);
            continue;
        }
        name.push_back(c);
    }
    return false;
}

}  // namespace

namespace {

// Line kinds: "<#" then a next line is a folder rename, "<-" then a next line is a move, "*" marks
// a file that existed before, lines starting with "+" or "-" are skipped, and any other line is a
// path.
FileResult EvaluateLineViews(const std::vector<std::u16string_view>& input, const World& world) {
    FileResult r;
    auto toDrive = [&](std::u16string_view device) {
        // Without a toDrivePath callback every device path maps to empty, so renames and moves
        // then list nothing.
        return world.toDrivePath ? world.toDrivePath(device) : std::u16string();
    };
    // An empty path, or a missing fileExists callback, counts as not existing.
    auto exists = [&](std::u16string_view path) { return !path.empty() && world.fileExists && world.fileExists(path); };
    // Folder renames, each applied to every line: only then are the lines copied.
    bool anyRename = false;
    // A scan first, so a log without renames keeps its views and nothing is copied.
    for (const auto& l : input) anyRename |= l.size() >= 2 && l[0] == u'<' && l[1] == u'#';
    std::vector<std::u16string> renamed;
    if (anyRename) renamed.assign(input.begin(), input.end());
    for (size_t i = 0; anyRename && i < renamed.size(); ++i) {
        std::vector<std::u16string>& lines = renamed;
        if (lines[i].size() < 2 || lines[i].compare(0, 2, u"<#") != 0) continue;
        // A rename on the last line has no second half: it is cleared and the rename pass ends.
        if (i + 1 >= lines.size()) {
            lines[i].clear();  // a rename without its second half
            break;
        }
        const std::u16string from = lines[i].substr(2);
        const std::u16string secondLine(DropPrefix(lines[i + 1]));
        // The second line's first two units are dropped without being checked.
        const std::u16string to = secondLine.size() > 2 ? secondLine.substr(2) : std::u16string();
        std::u16string oldPath = toDrive(from), newPath = toDrive(to);
        // Both halves are cleared even when a drive path is missing, so the main pass never takes
        // them for paths.
        lines[i].clear();
        lines[i + 1].clear();
        ++i;
        if (oldPath.empty() || newPath.empty()) continue;
        // The trailing backslash keeps "C:\App" from matching inside "C:\Apple\x"; renaming C:\Old
        // to C:\New turns "c:\old\a.dll" into "C:\New\a.dll".
        oldPath += u'\\';
        newPath += u'\\';
        r.renamedFolders.push_back(oldPath + u" -> " + newPath);
        const std::u16string oldUpper = text::Upper(oldPath);
        // Every line is rewritten, those before the rename as well as those after it.
        for (auto& l : lines) l = ReplaceAllI(l, oldUpper, newPath);
    }
    std::vector<std::u16string_view> renamedViews;
    // These views point into renamed, which lives until the function returns.
    if (anyRename) renamedViews.assign(renamed.begin(), renamed.end());
    const std::vector<std::u16string_view>& lines = anyRename ? renamedViews : input;
    // Files that existed before the session's first write to them.
    ViewSetI existed;
    // Collected before the main pass, so a "*" line that comes after a path's first mention still
    // makes it count as changed.
    for (const auto& raw : lines) {
        const std::u16string_view l = DropPrefix(raw);
        if (l.size() > 1 && l[0] == u'*') existed.insert(l.substr(1));
    }
    // Each path is judged once (the world's answers do not change during an evaluation): the
    // lists keep the order of first mention, each path once regardless of case.
    std::deque<std::u16string> made;  // paths made from device paths; the views below point here
    ViewSetI judged, replaced;
    std::vector<std::u16string_view> added, changed, replace;
    auto list = [&](std::u16string_view path) {
        // A path is marked judged before it is checked for existence, so a path missing at its
        // first mention is never listed.
        if (path.empty() || !judged.insert(path).second || !exists(path)) return;
        (!existed.empty() && existed.count(path) ? changed : added).push_back(path);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string_view l = DropPrefix(lines[i]);
        if (l.empty()) continue;
        if (l[0] == u'+' || l[0] == u'-') continue;
        // A "*" line also counts as a mention of its path.
        if (l[0] == u'*') l.remove_prefix(1);
        if (l.size() >= 2 && l[0] == u'<' && l[1] == u'-') {
            // A move without its second line ends the pass.
            if (i + 1 >= lines.size()) break;
            const std::u16string_view second = DropPrefix(lines[i + 1]);
            ++i;
            made.push_back(toDrive(l.substr(2)));
            const std::u16string_view oldPath = made.back();
            made.push_back(toDrive(second.size() > 2 ? second.substr(2) : std::u16string_view()));
            const std::u16string_view newPath = made.back();
            // The move's target is listed like any other path, and its source goes to
            // replaceOnReboot at most once, and only while it still exists.
            list(newPath);
            if (!oldPath.empty() && !replaced.count(oldPath) && exists(oldPath)) {
                replaced.insert(oldPath);
                replace.push_back(oldPath);
            }
            continue;
        }
        // With an empty folder name ContainsUpper would match every line, and the empty check
        // keeps such lines.
        if (ContainsUpper(l, world.rawLogsFolderUpper) && !world.rawLogsFolderUpper.empty()) continue;
        if (ContainsUpper(l, u"\\SYSTEM VOLUME INFORMATION")) continue;
        list(l);
    }
    // The views are copied into strings before made and renamed go away.
    r.added.assign(added.begin(), added.end());
    r.changed.assign(changed.begin(), changed.end());
    r.replaceOnReboot.assign(replace.begin(), replace.end());
    return r;
}

}  // namespace

FileResult EvaluateFileLines(const std::vector<std::u16string>& input, const World& world) {
    return EvaluateLineViews(std::vector<std::u16string_view>(input.begin(), input.end()), world);
}

FileResult EvaluateFileText(std::u16string_view logText, const World& world) {
    // A leading byte order mark is dropped.
    if (!logText.empty() && logText[0] == 0xFEFF) logText.remove_prefix(1);
    return EvaluateLineViews(LineViews(logText), world);
}

// Each value line under a key line becomes the mapped key, the separator and the value name, and
// "@" gives an empty name: "[HKEY_LOCAL_MACHINE\SOFTWARE\A]" then "Ver"=... gives
// "MACHINE\SOFTWARE\A", the separator and "Ver".
std::vector<std::u16string> SplitRegUndoParts(const std::vector<std::u16string_view>& parts) {
    std::vector<std::u16string> out;
    out.reserve(parts.size());  // a record holds one value mostly
    // The current key followed by the separator; a key line like the one before it (a key
    // changed several times) keeps it.
    std::u16string prefix, name;
    std::u16string_view keyLine;
    bool haveKey = false;
    const auto step = [&](std::u16string_view line) {
        if (line.empty()) return;
        if (line[0] == u'[') {
            // A repeated key line is not mapped again; keyLine points into parts, which outlive
            // the loop.
            if (haveKey && line == keyLine) return;
            // The first and last units, the brackets, are dropped, and a "-" after "[" is dropped
            // too, so a deleted key lists its values like any other.
            std::u16string k(line.substr(1, line.size() >= 2 ? line.size() - 2 : 0));
            if (!k.empty() && k[0] == u'-') k.erase(0, 1);
            prefix = MapRoot(std::move(k));
            // An empty key leaves haveKey false, so the values after it are skipped until the next
            // key line.
            haveKey = !prefix.empty();
            keyLine = line;
            prefix += kSep;
        } else if (!haveKey) {
            return;
        } else if (line[0] == u'@') {
            out.push_back(prefix);
        } else if (line[0] == u'"') {
            // A name whose quote never closes is skipped; lines of any other kind are ignored.
            if (!QuotedName(line, name)) return;
            std::u16string l;
            l.reserve(prefix.size() + name.size());
            l += prefix;
            l += name;
            out.push_back(std::move(l));
        }
    };
    for (const std::u16string_view part : parts) ForEachLine(part, step);
    return out;
}

std::vector<std::u16string> SplitRegUndoFile(std::u16string_view undoText) {
    if (!undoText.empty() && undoText[0] == 0xFEFF) undoText.remove_prefix(1);
    return SplitRegUndoParts({undoText});
}

bool TakeUninstallCandidate(std::u16string_view undoText, const std::function<bool(const std::u16string&)>& take) {
    if (!undoText.empty() && undoText[0] == 0xFEFF) undoText.remove_prefix(1);
    std::set<std::u16string> seen;
    std::u16string_view previous;
    bool previousIsKey = false;
    for (size_t from = 0; from < undoText.size();) {
        const size_t end = text::FindLineBreak(undoText, from);
        const std::u16string_view line = undoText.substr(from, end - from);
        // A CR LF pair is passed over as one break; once no break is left, from passes the end and
        // the loop stops.
        from = end + (end + 1 < undoText.size() && undoText[end] == u'\r' && undoText[end + 1] == u'\n' ? 2 : 1);
        if (previousIsKey && text::StartsWithI(line, u"\"DISPLAYNAME\"")) {
            const std::u16string up = text::Upper(previous);
            if (Contains(up, u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\")) {
                // previous begins with "[HKEY_", so it is long enough for both brackets to be
                // dropped.
                const std::u16string key(previous.substr(1, previous.size() - 2));
                if (seen.insert(text::Upper(key)).second && take(key)) return true;
            }
        }
        previousIsKey = text::StartsWithI(line, u"[HKEY_");
        previous = line;
    }
    return false;
}

std::vector<std::u16string> UninstallCandidates(std::u16string_view undoText) {
    std::vector<std::u16string> out;
    // Returning false keeps the search going, so every candidate is collected.
    TakeUninstallCandidate(undoText, [&out](const std::u16string& key) {
        out.push_back(key);
        return false;
    });
    return out;
}

std::vector<UninstallKey> UninstallKeys(const std::vector<std::u16string>& registryLines) {
    std::vector<UninstallKey> out;
    std::set<std::u16string> seen;
    for (const auto& line : registryLines) {
        const size_t at = line.rfind(kSep);
        if (at == std::u16string::npos) continue;
        if (!text::EqualsI(std::u16string_view(line).substr(at + kSep.size()), u"DISPLAYNAME")) continue;
        const std::u16string key = line.substr(0, at);
        const std::u16string upKey = text::Upper(key);
        if (!Contains(upKey, u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\")) continue;
        UninstallKey k;
        // The root is tested on the upper-cased text, while the key is cut from the original, so
        // it keeps its case.
        if (upKey.compare(0, 8, u"MACHINE\\") == 0) {
            k.root = u"HKEY_LOCAL_MACHINE";
            k.key = key.substr(8);
        } else if (upKey.compare(0, 5, u"USER\\") == 0) {
            k.root = u"HKEY_USERS";
            k.key = key.substr(5);
        } else {
            continue;
        }
        k.fullKey = upKey;
        // Duplicates are found by the upper-cased full key, and the first one found is kept.
        if (seen.insert(upKey).second) out.push_back(std::move(k));
    }
    return out;
}

// Lists, upper-cased, each service whose own key holds a DisplayName or ImagePath value:
// "MACHINE\SYSTEM\ControlSet001\Services\MySvc" with ImagePath gives "MYSVC".
std::vector<std::u16string> Services(const std::vector<std::u16string>& registryLines) {
    OrderedSet out;
    for (const auto& line : registryLines) {
        const size_t at = line.rfind(kSep);
        if (at == std::u16string::npos) continue;
        const std::u16string_view value = std::u16string_view(line).substr(at + kSep.size());
        if (!text::EqualsI(value, u"DISPLAYNAME") && !text::EqualsI(value, u"IMAGEPATH")) continue;
        std::u16string key = text::Upper(std::u16string_view(line).substr(0, at));
        std::u16string rest;
        static const std::u16string kSet = u"MACHINE\\SYSTEM\\CONTROLSET", kCurrent = u"MACHINE\\SYSTEM\\CURRENTCONTROLSET";
        if (key.compare(0, kCurrent.size(), kCurrent) == 0) {
            rest = key.substr(kCurrent.size());
        } else if (key.compare(0, kSet.size(), kSet) == 0 && key.size() >= kSet.size() + 3) {
            rest = key.substr(kSet.size() + 3);
        } else {
            continue;
        }
        static const std::u16string kServices = u"\\SERVICES\\";
        if (rest.compare(0, kServices.size(), kServices) != 0) continue;
        rest.erase(0, kServices.size());
        // The value belongs to the service's own key, not to one below it.
        if (rest.empty() || Contains(rest, u"\\")) continue;
        if (rest == u"EVENTLOG" || rest == u"PSCHED" || rest == u"SHAREDACCESS") continue;
        out.Add(rest);
    }
    return out.Take();
}

std::u16string ProtocolName(const std::vector<std::u16string>& uninstallFullKeys,
                            const std::vector<std::u16string>& displayNames) {
    // Drops control units and units a file name cannot hold, trims trailing dots and blanks and
    // leading blanks, cuts to 120 units, and puts "_" before a device name, judged before the
    // first dot, so "con.txt" becomes "_con.txt".
    auto clean = [](std::u16string_view s) {
        std::u16string out;
        for (char16_t c : s) {
            if (c < 0x20 || std::u16string_view(u"*?:/\\\"<>|").find(c) != std::u16string_view::npos) continue;
            out.push_back(c);
        }
        // The file system drops trailing dots and blanks; a name of dots names no file.
        while (!out.empty() && (out.back() == u'.' || out.back() == u' ')) out.pop_back();
        while (!out.empty() && out.front() == u' ') out.erase(0, 1);
        if (out.size() > 120) out.resize(120);
        static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"COM1", u"COM2", u"COM3",
                                                   u"COM4", u"COM5", u"COM6", u"COM7", u"COM8", u"COM9", u"LPT1",
                                                   u"LPT2", u"LPT3", u"LPT4", u"LPT5", u"LPT6", u"LPT7", u"LPT8", u"LPT9"};
        const std::u16string up = text::Upper(out.substr(0, out.find(u'.')));
        for (const char16_t* d : kDevices)
            if (up == d) out.insert(0, u"_");
        return out;
    };
    // The last part of the first uninstall key is used; if it cleans to nothing, the first display
    // name is used instead, and with neither the name is empty.
    if (!uninstallFullKeys.empty()) {
        const std::u16string& k = uninstallFullKeys.front();
        const size_t slash = k.rfind(u'\\');
        const std::u16string name = clean(slash == std::u16string::npos ? std::u16string_view(k) : std::u16string_view(k).substr(slash + 1));
        if (!name.empty()) return name;
    }
    if (!displayNames.empty()) return clean(displayNames.front());
    return {};
}

// Orders by CompareI and keeps one line of each set that differs only in case, the one that came
// first.
void SortUnique(std::vector<std::u16string>& lines) {
    const size_t n = lines.size();
    if (n < 2) return;
    // Lists are often sorted already (the protocol's lists are sorted before they are counted and
    // again when written): one pass tells.
    bool sorted = true;
    // Strictly rising means sorted and free of duplicates; ["a", "A"] compares equal, so it goes
    // on.
    for (size_t i = 1; i < n && sorted; ++i) sorted = CompareI(lines[i - 1], lines[i]) < 0;
    if (sorted) return;
    // The lines often share a long beginning (many values of one key, many files of one folder):
    // the comparisons start after what all of them share regardless of case.
    size_t common = lines[0].size();
    // The beginning shared by all lines regardless of case, measured against the first line; it
    // cannot change their order, so only what follows it is compared.
    for (size_t i = 1; i < n && common; ++i) {
        const std::u16string_view a = std::u16string_view(lines[0]).substr(0, common), b = lines[i];
        size_t k = Mismatch(a, b);
        while (k < a.size() && k < b.size() && text::UpperUnit(a[k]) == text::UpperUnit(b[k])) ++k;
        common = k;
    }
    // Each line is sorted by its first four upper-cased units after that beginning, packed into a
    // number whose order is theirs (a shorter text has zeros after its end); only lines that agree
    // there are compared further. Equal lines keep their order.
    struct Item {
        uint64_t head;
        uint32_t index;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        const std::u16string_view t = std::u16string_view(lines[i]).substr(common);
        uint64_t head = 0;
        // Sixteen bits per unit, the first unit highest: the tail "AB" packs to
        // 0x0041004200000000.
        for (size_t k = 0; k < 4; ++k) head = (head << 16) | (k < t.size() ? text::UpperUnit(t[k]) : 0);
        items[i] = Item{head, static_cast<uint32_t>(i)};
    }
    auto tail = [&](uint32_t i) { return std::u16string_view(lines[i]).substr(common); };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.head != b.head) return a.head < b.head;
        const int c = CompareI(tail(a.index), tail(b.index));
        // The index breaks ties, so the first of equal lines comes first and is the one kept.
        return c < 0 || (c == 0 && a.index < b.index);
    });
    std::vector<std::u16string> out;
    out.reserve(n);
    // A different head already proves a new line; otherwise the line is compared with the last one
    // kept.
    for (size_t k = 0; k < n; ++k)  // the last line kept is compared (moved to the list already)
        if (k == 0 || items[k].head != items[k - 1].head ||
            CompareI(std::u16string_view(out.back()).substr(common), tail(items[k].index)) != 0)
            out.push_back(std::move(lines[items[k].index]));
    lines = std::move(out);
}

// Refuses a line beginning with '[', one holding NUL, CR or LF, and one that is blank once
// trimmed.
bool IsWritableLine(std::u16string_view line) {
    if (!line.empty() && line[0] == u'[') return false;  // it would begin a section
    for (char16_t c : line)
        if (c == 0 || c == u'\r' || c == u'\n') return false;
    return !text::Trim(line).empty();
}

void PrepareLines(std::vector<std::u16string>& lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::u16string& l) { return !IsWritableLine(l); }),
                lines.end());
    SortUnique(lines);
}

namespace {

// The protocol's text, given piece by piece to `out` (a callable taking std::u16string_view).
template <typename Out>
void Compose(Protocol& p, Out&& out) {
    // The lists are prepared on the caller's Protocol, which ComposeProtocol and
    // ComposeProtocolBytes receive as a copy; the header counts are taken afterwards.
    if (!p.prepared)
        for (auto* v : {&p.displayNames, &p.uninstallFullKeys, &p.services, &p.registry, &p.filesAdded, &p.filesChanged,
                        &p.replaceOnReboot})
            PrepareLines(*v);
    auto num = [](uint64_t n) {
        std::u16string s;
        for (char c : std::to_string(n)) s.push_back(static_cast<char16_t>(c));
        return s;
    };
    std::u16string t = u"[Info]\r\n";
    t += u"Protocolversion = 103\r\n";
    t += u"Install took ms = " + num(p.tookMs) + u"\r\n";
    t += u"FileCount = " + num(p.filesAdded.size()) + u"\r\n";
    t += u"FileCount_RenameOnReboot = " + num(p.replaceOnReboot.size()) + u"\r\n";
    t += u"FileCount_Changed = " + num(p.filesChanged.size()) + u"\r\n";
    t += u"TotalBytes = " + num(p.totalBytes) + u"\r\n";
    t += u"RegistryValues = " + num(p.registry.size()) + u"\r\n";
    // An install date is written only when it has exactly eight units; otherwise the value is left
    // empty.
    t += u"InstallDate = " + (p.installDate.size() == 8 ? p.installDate : std::u16string()) + u"\r\n\r\n";
    out(t);
    auto section = [&out](std::u16string_view name, const std::vector<std::u16string>& lines) {
        out(u"[");
        out(name);
        out(u"]\r\n");
        for (const auto& l : lines) {
            out(l);
            out(u"\r\n");
        }
        out(u"\r\n");
    };
    // The sections always follow this order, ReplaceFilesOnReboot before Files_Changed.
    section(u"DisplayNames", p.displayNames);
    section(u"UninstallFullKeys", p.uninstallFullKeys);
    section(u"Services", p.services);
    section(u"Registry", p.registry);
    section(u"Files_Added", p.filesAdded);
    section(u"ReplaceFilesOnReboot", p.replaceOnReboot);
    section(u"Files_Changed", p.filesChanged);
}

size_t ComposedSize(const Protocol& p) {
    // Only a reservation: 512 for the header and section names, plus each line and its CR LF,
    // counted before the lists are filtered.
    size_t size = 512;
    for (const auto* v : {&p.displayNames, &p.uninstallFullKeys, &p.services, &p.registry, &p.filesAdded, &p.filesChanged,
                          &p.replaceOnReboot})
        for (const auto& l : *v) size += l.size() + 2;
    return size;
}

}  // namespace

std::u16string ComposeProtocol(Protocol p) {
    std::u16string t;
    t.reserve(ComposedSize(p));
    Compose(p, [&t](std::u16string_view piece) { t += piece; });
    return t;
}

std::string ComposeProtocolBytes(Protocol p, const std::function<std::string(std::u16string_view)>& narrow) {
    std::string t;
    t.reserve(ComposedSize(p));
    // A piece with no unit above U+007F is copied one byte per unit; any other piece goes through
    // narrow as a whole.
    Compose(p, [&](std::u16string_view piece) {
        // Four units looked at together: none of them above U+007F.
        uint64_t high = 0;
        size_t i = 0;
        for (; i + 4 <= piece.size(); i += 4) {
            uint64_t w;
            std::memcpy(&w, piece.data() + i, 8);
            high |= w;
        }
        // Keeps each unit's bits above 0x7F: "é" (0x00E9) leaves 0x0080, so narrow is used, while
        // "abc" leaves 0.
        high &= 0xFF80FF80FF80FF80ull;
        for (; i < piece.size(); ++i) high |= piece[i] & 0xFF80u;
        if (high) {
            t += narrow(piece);
            return;
        }
        const size_t at = t.size();
        t.resize(at + piece.size());
        for (i = 0; i < piece.size(); ++i) t[at + i] = static_cast<char>(piece[i]);
    });
    return t;
}

}  // namespace pv::rawlog
