// The Drive Cleaner's decisions that depend only on text: the file patterns (the fixed groups of
// the drive scan and the user's own), the exception lists, the folder placeholders, the folders a
// drive scan never walks, and the built-in category list. User patterns and exceptions come from
// the settings, which the user (or anyone who can write them) fills: they come in here as text.
// Nothing here touches the system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pv::dc {

// TypeIDs that are not categories of the tree.
constexpr int32_t kRecycleBinId = 997;   // the category that stands for the recycle bin
constexpr int32_t kDriveScanId = 998;    // a fixed file group of the drive scan found the file
constexpr int32_t kUserPatternId = 999;  // one of the user's own patterns found it
// The filter of a search place that stands for the installer-cache search.
inline constexpr std::u16string_view kHardcodedAction = u"ID21_HARDCODED_ACTION";

// Wildcard match of two texts compared unit by unit (callers upper-case both): '*' matches any
// run of units, '?' any one unit. Linear in the name for every pattern (no backtracking blow-up).
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern);

// The text after the last '.' of a file name when a '.' occurs after its first unit; else empty.
std::u16string ExtensionOf(std::u16string_view fileName);

// ---- patterns ------------------------------------------------------------------------------
// The user's own patterns as the search uses them: trimmed, upper-cased, in list order; blank and
// repeated ones are left out, and so is every pattern the Options page's guard refuses
// (settings::IsDangerousFilePattern): the stored list can be written by anyone, so the search
// refuses such patterns again.
std::vector<std::u16string> UsablePatterns(const std::vector<std::u16string>& entries);

// The fixed groups of the drive scan, each enabled by its own check box.
std::vector<std::u16string> TempPatterns();      // "*.TMP", "*._MP", "*.~MP"
std::vector<std::u16string> BackupPatterns();    // "*.OLD", "*.1ST", "*.BAK", "*.WBK"
std::vector<std::u16string> Backup2Patterns();   // "*.??~", "*.~*", "*~.*"
std::vector<std::u16string> ThumbsDbPatterns();  // "THUMBS.DB"
std::vector<std::u16string> UselessPatterns();   // "MSCREATE.DIR", "*.$$$"

// Matches the files of a drive scan against pattern groups in order. An entry of a group matches
// when it starts with '*' and the name matches it as a wildcard pattern, or when it equals the
// name or the full path. Plain "*.EXT" entries and exact entries of all groups are looked up in
// hash tables (each entry remembers the first group that has it), so a file costs a few look-ups
// however long the lists are; only the other wildcard entries are tried one by one.
class PatternMatcher {
public:
    struct Group {
        std::vector<std::u16string> patterns;  // upper-cased by the matcher
        int32_t typeId = 0;
    };
    explicit PatternMatcher(const std::vector<Group>& groups);
    // The TypeID of the first group that matches, 0 when none. Names without a '.' never match.
    // Both texts upper-case; the folder ends in a backslash (folder + name is the full path).
    int32_t Match(std::u16string_view upperName, std::u16string_view upperFolder) const;
    bool Empty() const { return extensions_.empty() && names_.empty() && paths_.empty() && wildcards_.empty(); }

private:
    // Hashing by view, so a look-up makes no string.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::u16string_view s) const { return std::hash<std::u16string_view>{}(s); }
    };
    using Index = std::unordered_map<std::u16string, size_t, Hash, std::equal_to<>>;  // entry -> first group
    Index extensions_;  // from "*.EXT"
    Index names_;       // entries without a backslash: equal to the name
    Index paths_;       // entries with one: equal to the full path
    struct Wildcard {
        std::u16string pattern;
        size_t group;
        std::u16string literals;  // units a matching name must hold (not '*', '?' or '.')
    };
    std::vector<Wildcard> wildcards_;  // other entries starting with '*', in order
    std::vector<int32_t> typeIds_;                                // by group
};

// ---- exceptions ------------------------------------------------------------------------------
// The user's exceptions, upper-cased once. A file is excepted when its name or full path equals a
// file entry; a folder (or any path) when it contains a folder entry anywhere. Blank entries
// except nothing.
class Exceptions {
public:
    Exceptions() = default;
    Exceptions(const std::vector<std::u16string>& files, const std::vector<std::u16string>& folders);
    bool FileExcepted(std::u16string_view upperName, std::u16string_view upperPath) const;
    bool FolderExcepted(std::u16string_view upperPath) const;

private:
    std::unordered_set<std::u16string> files_;
    std::vector<std::u16string> folders_;
};

// Whether an exception entry may be added: its trimmed text is not blank and not in the list
// (case ignored).
bool CanAddException(const std::vector<std::u16string>& list, std::u16string_view text);

// A folder a drive scan never walks: recycle bins and System Volume Information (upper-case path).
bool IsSystemFolder(std::u16string_view upperPath);

// ---- folders of the categories -----------------------------------------------------------------
struct Placeholders {
    std::u16string localAppData, appData, windows, system, windowsTemp, userTemp;
};
// Replaces "%LOCALAPPDATA%", "%APPDATA%", "%WINDIR%", "%SYSDIR%", "%ROOTDRIVE%", "%TEMPDIR_ALL%" and
// "%TEMPDIR_USER%" (case ignored, every occurrence). A placeholder whose value is shorter than 4
// units ("%ROOTDRIVE%": 2) makes the whole folder empty: it is then not searched.
std::u16string ReplacePlaceholders(std::u16string_view folder, const Placeholders& values);

// A folder of the current user made the same folder of another user: the first "\CURRENT\"
// (case as written) becomes "\USER\". Unchanged when it does not occur.
std::u16string SwitchUser(std::u16string_view folder, std::u16string_view currentUser, std::u16string_view user);

// One place a category searches.
struct SearchPlace {
    std::u16string dir;     // may hold placeholders
    std::u16string filter;  // a file pattern, or kHardcodedAction
    bool recursive = false;
    bool removeEmptySubDirs = false;
    bool dontAddToIgnoreFolders = false;  // a drive scan may walk this folder again
};
// A category of the category tree.
struct Category {
    std::u16string displayKey;      // message key of the name
    std::u16string descriptionKey;  // message key of the summary line
    int32_t id = 0;
    int32_t stripeIndex = 0;
    std::vector<SearchPlace> places;
};
// The categories the program ships, in tree order (the recycle bin last).
const std::vector<Category>& DefaultCategories();

}  // namespace pv::dc
