/*
 * Holds the Drive Cleaner's text-only rules: wildcard matching, pattern cleanup, the fixed
 * drive-scan groups, exception tests, placeholder replacement and the shipped category list.
 * PatternMatcher is built once from ordered groups. It sorts each upper-cased entry into one of
 * three hash indexes (extension, name, full path) or an ordered wildcard list, and Match asks them
 * all for the lowest group index. Exceptions likewise upper-cases its lists once, so each later
 * test is a set look-up or a substring search. The only shared state is the category list, built
 * on the first call to DefaultCategories and then reused.
 */
#include "cleaners/drive_cleaner_rules.h"

#include "foundation/settings_files_parse.h"
#include "foundation/text_parse.h"

namespace pv::dc {

bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
    // Greedy match with one remembered star: on a mismatch the last star takes one more unit.
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size()) {
        // A star first matches nothing; its position and the name position are remembered for
        // backtracking.
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (starP != std::u16string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// "A.B.TXT" gives "TXT"; ".BASHRC" gives nothing because its only dot is its first unit; "NAME."
// gives an empty extension.
std::u16string ExtensionOf(std::u16string_view fileName) {
    const size_t dot = fileName.rfind(u'.');
    if (dot == std::u16string_view::npos || dot == 0) return {};
    return std::u16string(fileName.substr(dot + 1));
}

// Duplicates are judged by the upper-cased trimmed form, so " *.tmp" after "*.TMP" is dropped and
// the first one keeps its place.
std::vector<std::u16string> UsablePatterns(const std::vector<std::u16string>& entries) {
    std::vector<std::u16string> out;
    std::unordered_set<std::u16string> seen;
    for (const auto& e : entries) {
        const std::u16string_view t = text::Trim(e);
        if (t.empty() || settings::IsDangerousFilePattern(t)) continue;
        std::u16string u = text::Upper(t);
        if (seen.insert(u).second) out.push_back(std::move(u));
    }
    return out;
}

std::vector<std::u16string> TempPatterns() { return {u"*.TMP", u"*._MP", u"*.~MP"}; }
std::vector<std::u16string> BackupPatterns() { return {u"*.OLD", u"*.1ST", u"*.BAK", u"*.WBK"}; }
std::vector<std::u16string> Backup2Patterns() { return {u"*.??~", u"*.~*", u"*~.*"}; }
std::vector<std::u16string> ThumbsDbPatterns() { return {u"THUMBS.DB"}; }
std::vector<std::u16string> UselessPatterns() { return {u"MSCREATE.DIR", u"*.$$$"}; }

// A group's index is its position in the list, and typeIds_ holds its TypeID at the same index;
// Match returns the TypeID of the smallest index found.
PatternMatcher::PatternMatcher(const std::vector<Group>& groups) {
    for (const Group& g : groups) {
        const size_t index = typeIds_.size();
        typeIds_.push_back(g.typeId);
        for (const auto& raw : g.patterns) {
            std::u16string p = text::Upper(raw);
            if (p.empty()) continue;
            // Entries without a leading star are exact: with a backslash they are compared against
            // the full path, otherwise against the name. emplace leaves an existing key alone, so
            // an entry already added by an earlier group keeps that group.
            if (p[0] != u'*') {
                (p.find(u'\\') == std::u16string::npos ? names_ : paths_).emplace(std::move(p), index);
                continue;
            }
            // "*.EXT" with a plain extension: the name ends in ".EXT", which is the text after
            // its last dot.
            const std::u16string_view ext = std::u16string_view(p).substr(1);
            // "*.TMP" becomes the key "TMP". "*.~*" and "*.TAR.GZ" go to the wildcard list: a
            // look-up by the text after the last dot would see only "GZ".
            if (ext.size() >= 2 && ext[0] == u'.' && ext.substr(1).find_first_of(u"*?.") == std::u16string_view::npos)
                extensions_.emplace(std::u16string(ext.substr(1)), index);  // keeps the first group's
            else {
                std::u16string literals;
                for (const char16_t c : p)
                    if (c != u'*' && c != u'?' && c != u'.' && literals.find(c) == std::u16string::npos) literals += c;
                wildcards_.push_back({std::move(p), index, std::move(literals)});
            }
        }
    }
}

// best starts one past the last group and means no match yet; take lowers it only when a look-up
// finds an earlier group.
int32_t PatternMatcher::Match(std::u16string_view upperName, std::u16string_view upperFolder) const {
    const size_t dot = upperName.rfind(u'.');
    // Names without a dot give 0 before any look-up, even one an exact entry would match.
    if (dot == std::u16string_view::npos) return 0;
    size_t best = typeIds_.size();
    auto take = [&](const Index& index, std::u16string_view key) {
        if (index.empty()) return;
        const auto it = index.find(key);
        if (it != index.end() && it->second < best) best = it->second;
    };
    // Example: with Temp, Backup and Backup2 as groups 0, 1 and 2, "A.BAK" finds "BAK" in group 1.
    // Because the wildcards are in group order, the loop stops at the first Backup2 wildcard
    // without trying it.
    take(extensions_, upperName.substr(dot + 1));
    take(names_, upperName);
    // The full path is built only when some entry has a backslash, so most files cost no string.
    if (!paths_.empty()) {
        std::u16string path(upperFolder);
        path += upperName;
        take(paths_, path);
    }
    for (const Wildcard& w : wildcards_) {
        if (w.group >= best) break;  // in group order: nothing later can come first
        // A name without one of the pattern's plain units cannot match (most names lack a '~').
        bool possible = true;
        for (const char16_t c : w.literals)
            if (upperName.find(c) == std::u16string_view::npos) {
                possible = false;
                break;
            }
        if (possible && WildcardMatch(upperName, w.pattern)) best = w.group;
    }
    // Maps the winning group index back to its TypeID.
    return best < typeIds_.size() ? typeIds_[best] : 0;
}

// Blank entries are skipped: a folder entry is found by substring search, so an empty one would be
// found in every path.
Exceptions::Exceptions(const std::vector<std::u16string>& files, const std::vector<std::u16string>& folders) {
    for (const auto& f : files)
        if (!text::Trim(f).empty()) files_.insert(text::Upper(f));
    for (const auto& f : folders)
        if (!text::Trim(f).empty()) folders_.push_back(text::Upper(f));
}

// When there are no file entries this returns at once, before the two look-up strings are built.
bool Exceptions::FileExcepted(std::u16string_view upperName, std::u16string_view upperPath) const {
    if (files_.empty()) return false;
    return files_.count(std::u16string(upperName)) || files_.count(std::u16string(upperPath));
}

// Matches anywhere in the path, so "TEMP" excepts "C:\TEMP\A.TXT" and also "C:\X\TEMPLATES\B.TXT".
bool Exceptions::FolderExcepted(std::u16string_view upperPath) const {
    for (const auto& f : folders_)
        if (upperPath.find(f) != std::u16string_view::npos) return true;
    return false;
}

// Compares trimmed texts case-insensitively, so "  foo.txt" is refused when "FOO.TXT" is listed.
bool CanAddException(const std::vector<std::u16string>& list, std::u16string_view text) {
    const std::u16string_view t = text::Trim(text);
    if (t.empty()) return false;
    for (const auto& e : list)
        if (text::EqualsI(text::Trim(e), t)) return false;
    return true;
}

// The leading ":\" ties each name to a drive root: "D:\DATA\RECYCLER" is not matched.
bool IsSystemFolder(std::u16string_view upperPath) {
    static constexpr std::u16string_view kFolders[] = {u":\\RECYCLER", u":\\RECYCLED", u":\\$RECYCLE.BIN",
                                                       u":\\SYSTEM VOLUME INFORMATION"};
    for (const auto f : kFolders)
        if (upperPath.find(f) != std::u16string_view::npos) return true;
    return false;
}

std::u16string ReplacePlaceholders(std::u16string_view folder, const Placeholders& v) {
    // "C:\WINDOWS" gives "C:". When the Windows folder has no drive letter this is empty, falls
    // below its minimum of 2, and any folder using it becomes empty.
    const std::u16string rootDrive = v.windows.size() >= 2 && v.windows[1] == u':' ? v.windows.substr(0, 2) : u"";
    struct Item {
        std::u16string_view name;
        const std::u16string* value;
        size_t minimum;
    } items[] = {
        {u"%LOCALAPPDATA%", &v.localAppData, 4}, {u"%APPDATA%", &v.appData, 4},
        {u"%WINDIR%", &v.windows, 4},            {u"%SYSDIR%", &v.system, 4},
        {u"%ROOTDRIVE%", &rootDrive, 2},         {u"%TEMPDIR_ALL%", &v.windowsTemp, 4},
        {u"%TEMPDIR_USER%", &v.userTemp, 4},
    };
    // One pass over the text: a value never gets its own text searched for placeholders again.
    std::u16string out;
    // The upper-case copy is used only to recognise names; text outside placeholders is copied
    // from the original, so its case is kept.
    const std::u16string upper = text::Upper(folder);
    size_t i = 0;
    while (i < folder.size()) {
        bool replaced = false;
        if (folder[i] == u'%') {
            for (const Item& it : items) {
                if (std::u16string_view(upper).substr(i, it.name.size()) != it.name) continue;
                // One value that is too short empties the whole result, e.g. "%WINDIR%\Logs" with
                // an empty Windows folder gives "", not "\Logs".
                if (it.value->size() < it.minimum) return {};
                out += *it.value;
                i += it.name.size();
                replaced = true;
                break;
            }
        }
        // A '%' that starts no known name, as in "%PATH%", is copied unchanged.
        if (!replaced) out += folder[i++];
    }
    return out;
}

// Example: "C:\USERS\ME\APPDATA" with current "ME" and user "OTHER" becomes
// "C:\USERS\OTHER\APPDATA". The search is case-sensitive, and an empty current user returns the
// folder unchanged.
std::u16string SwitchUser(std::u16string_view folder, std::u16string_view currentUser, std::u16string_view user) {
    const std::u16string from = u"\\" + std::u16string(currentUser) + u"\\";
    const size_t at = folder.find(from);
    if (currentUser.empty() || at == std::u16string_view::npos) return std::u16string(folder);
    std::u16string out(folder.substr(0, at));
    out += u"\\";
    out += user;
    out += u"\\";
    out += folder.substr(at + from.size());
    return out;
}

const std::vector<Category>& DefaultCategories() {
    // Built on the first call only; a function-local static is initialised once, even across
    // threads.
    static const std::vector<Category> kCategories = [] {
        auto place = [](std::u16string dir, std::u16string filter, bool recursive, bool removeEmpty = false,
                        bool dontIgnore = false) {
            return SearchPlace{std::move(dir), std::move(filter), recursive, removeEmpty, dontIgnore};
        };
        std::vector<Category> c;
        c.push_back({u"MESSAGE_DC_FILTER_ID_1_HX16", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_1", 1, 0,
                     {place(u"%TEMPDIR_ALL%", u"*.*", true, true), place(u"%TEMPDIR_USER%", u"*.*", true, true),
                      place(u"%ROOTDRIVE%\\", u"FILE*.CHK", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_5_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_5", 5, 0,
                     {place(u"%WINDIR%\\Logs\\CBS", u"*.log", false), place(u"%WINDIR%\\Logs\\DISM", u"*.log", false),
                      place(u"%WINDIR%\\Panther", u"*.log", false), place(u"%WINDIR%", u"setup*.log", false),
                      place(u"%WINDIR%\\Debug", u"*.log", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_7_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_7", 7, 0,
                     {place(u"%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer", u"thumbcache_*.db", false),
                      place(u"%LOCALAPPDATA%\\Microsoft\\Windows\\Explorer", u"iconcache_*.db", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_8_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_8", 8, 0,
                     {place(u"%WINDIR%\\SoftwareDistribution\\Download", u"*.*", true, true)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_9_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_9_HX15", 9, 0,
                     {place(u"%LOCALAPPDATA%\\Microsoft\\Windows\\WER", u"*.*", true, true),
                      place(u"%LOCALAPPDATA%\\CrashDumps", u"*.dmp", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_10_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_10", 10, 0,
                     {place(u"%WINDIR%\\Minidump", u"*.dmp", false), place(u"%WINDIR%", u"MEMORY.DMP", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_11_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_11_HX15", 11, 0,
                     {place(u"%LOCALAPPDATA%\\Temp", u"*.tmp", true),
                      place(u"%APPDATA%\\Microsoft\\Office\\Recent", u"*.tmp", false)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_12_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_12_HX15", 12, 0,
                     {place(u"%WINDIR%\\Downloaded Installations", u"*.*", true, true),
                      place(u"%WINDIR%\\Installer\\$PatchCache$", u"*.*", true, true)}});
        c.push_back({u"MESSAGE_DC_FILTER_ID_20_HX8", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_20", 20, 0,
                     {place(u"%LOCALAPPDATA%\\D3DSCache", u"*.*", true, true),
                      place(u"%LOCALAPPDATA%\\NVIDIA\\GLCache", u"*.*", true, true),
                      place(u"%LOCALAPPDATA%\\AMD\\DxCache", u"*.*", true, true)}});
        // Its filter is kHardcodedAction rather than a file pattern, so this place stands for the
        // installer-cache search.
        c.push_back({u"MESSAGE_DC_FILTER_ID_21_HX10", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_21", 21, 0,
                     {place(u"%ROOTDRIVE%\\", std::u16string(kHardcodedAction), true, true)}});
        // The recycle-bin category has no search places.
        c.push_back({u"MESSAGE_DC_FILTER_ID_RECYCLE_HX16", u"MESSAGEHTML_DC_ZUSAMMENFASSUNG_TEXT_ID_RECYCLEBIN_HX16",
                     kRecycleBinId, 0, {}});
        return c;
    }();
    return kCategories;
}

}  // namespace pv::dc
