/*
 * Implements the Undeleter's rules without touching the system. WalkDeleted walks the library's
 * record tree depth-first on its own stack, building each deleted file's path from names cleaned
 * by SafeComponent and filtering by folder marks and the list options. TargetPath turns such a
 * path into a restore target and checks it with LiesUnder, while PlanCopy and NextCopyStep size
 * the cluster reads the restore makes. The rest formats sizes, filters by folder and orders the
 * list's columns; no state is kept between calls.
 */
#include "undelete/undelete_rules.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "foundation/text_parse.h"

namespace pv::undel {

namespace {

// Only ignores case because callers pass an upper-cased text and upper-case literals; a lower-case
// `what` would never match.
bool ContainsUpper(std::u16string_view upper, std::u16string_view what) { return upper.find(what) != upper.npos; }

std::u16string UpperOf(std::u16string_view s) { return text::Upper(s); }

bool BadUnit(char16_t c) {
    return c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
           c == u'>' || c == u'|';
}

// What a folder's path says about the files in it.
struct FolderMarks {
    bool skipped = false;   // the special folders whose deleted files are never listed
    bool recycler = false;  // a recycle-bin folder of a drive's root
};

// Computed once per folder from its whole path, so a folder below a skipped one stays skipped: the
// marker is still in its path. SafeComponent turns every ':' inside a name into '_', so the only
// ':' left is the drive's, and recycler means the recycle folder sits right under the root
// ("X:\RECYCLER\", "X:\$RECYCLE.BIN\" and below).
FolderMarks MarksOf(std::u16string_view path) {
    const std::u16string upper = UpperOf(path);
    FolderMarks m;
    m.skipped = ContainsUpper(upper, u"{ALL DELETED FILES}") || ContainsUpper(upper, u"SYSTEM VOLUME INFORMATION") ||
                ContainsUpper(upper, u"TEMPORARY INTERNET FILES");
    m.recycler = ContainsUpper(upper, u":\\RECYCLE") || ContainsUpper(upper, u":\\$RECYCLE");
    return m;
}

}  // namespace

// When both flags are set, most-data-lost wins and 4 is returned.
int ConditionOf(uint32_t flags) {
    if (flags & kUndeleteMostDataLost) return 4;
    if (flags & kUndeletePartlyDamaged) return 3;
    return 0;
}

std::u16string SafeComponent(std::u16string_view name, bool* replaced) {
    std::u16string out(name);
    bool changed = false;
    for (char16_t& c : out)
        if (BadUnit(c)) {
            c = u'_';
            changed = true;
        }
    // The search resumes at the replaced pair, so "..." becomes "__." and "...." becomes "____".
    for (size_t at = out.find(u".."); at != out.npos; at = out.find(u"..", at)) {
        out[at] = out[at + 1] = u'_';
        changed = true;
    }
    // A lone "." would name the folder itself; ".." cannot reach here because it is already "__".
    if (out.empty() || out == u".") {
        out = u"_";
        changed = true;
    }
    if (replaced) *replaced = changed;
    return out;
}

// Lower-cases only ASCII A-Z and the Latin-1 capitals 0xC0-0xDE (0xD7 is not a letter); other
// units stay. "Photo.JPG" gives "jpg", "a.tar.GZ" gives "gz", and a name ending in '.' gives "".
std::u16string ExtensionOf(std::u16string_view name) {
    const size_t dot = name.rfind(u'.');
    if (dot == name.npos) return {};
    std::u16string ext(name.substr(dot + 1));
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = static_cast<char16_t>(c + 32);
    return ext;
}

WalkResult WalkDeleted(const UndeleteFileRecord* root, std::u16string_view rootPath, const ListOptions& options,
                       const std::function<void(DeletedFile&&)>& found, const std::function<bool()>& stop) {
    WalkResult result;
    if (!root) return result;
    struct Frame {
        const UndeleteFileRecord* folder;
        std::u16string path;  // ends with a backslash
        FolderMarks marks;
        bool renamed;
        uint32_t next;
    };
    // The root is seeded so that an item leading back to it counts as a loop.
    std::unordered_set<const UndeleteFileRecord*> entered{root};
    std::vector<Frame> stack;
    stack.push_back(Frame{root, std::u16string(rootPath), MarksOf(rootPath), false, 0});
    // The root counts as an entered folder, and a stop is asked for before its first item is read.
    ++result.folders;
    if (stop && stop()) {
        result.stopped = true;
        return result;
    }
    while (!stack.empty()) {
        Frame& f = stack.back();
        // A folder whose items are all read, or that has no item array, is popped, and its parent
        // resumes at its saved `next`.
        if (f.next >= f.folder->itemCount || !f.folder->items) {
            stack.pop_back();
            continue;
        }
        // `next` advances before any test, so a passed-over item is never read again.
        const UndeleteDirItem& item = f.folder->items[f.next++];
        const UndeleteFileRecord* r = item.record;
        if (!r || !item.name || item.nameLength == 0 || (item.flags & kUndeleteItemSkip)) continue;
        const std::u16string_view raw(item.name, item.nameLength);
        if (r->isDirectory) {
            // The insert fails for a record entered before (a loop, or one folder under two
            // names); its contents are listed only under the first path.
            if (!entered.insert(r).second) {
                ++result.loopsBroken;
                continue;
            }
            // The stack holds the root too. A folder refused here is counted in tooDeep, not in
            // folders.
            if (stack.size() > kMaxFolderDepth) {
                ++result.tooDeep;
                continue;
            }
            bool renamed = false;
            // Folder names are not trimmed, unlike file names; the path keeps its trailing
            // backslash for the next name.
            std::u16string path = f.path + SafeComponent(raw, &renamed) + u'\\';
            // Copied before push_back, which may reallocate the stack and leave `f` dangling.
            const bool parentRenamed = f.renamed;
            FolderMarks marks = MarksOf(path);
            stack.push_back(Frame{r, std::move(path), marks, parentRenamed || renamed, 0});
            ++result.folders;
            if (stop && stop()) {
                result.stopped = true;
                return result;
            }
            continue;
        }
        // Folders are entered whatever their flags; only files flagged deleted are listed, and
        // none from a skipped folder.
        if (!(r->flags & kUndeleteDeleted) || f.marks.skipped) continue;
        const std::u16string_view trimmed = text::Trim(raw);
        if (trimmed.empty() || text::EqualsI(trimmed, u"THUMBS.DB")) continue;
        uint64_t size = 0;
        // Every stream counts, named ones too: a 4,096-byte main stream and a 100-byte named one
        // give 4,196.
        for (uint32_t s = 0; s < r->streamCount && r->streams; ++s) size += r->streams[s].validSize;
        if (options.dontShowZeroBytes && size == 0) continue;
        if (options.dontShowLost && (r->flags & kUndeleteMostDataLost)) continue;
        if (options.recyclerOnly && !f.marks.recycler) continue;
        DeletedFile file;
        bool renamed = false;
        file.name = SafeComponent(trimmed, &renamed);
        file.fullPath = f.path + file.name;
        file.extension = ExtensionOf(file.name);
        file.size = size;
        file.condition = ConditionOf(r->flags);
        file.renamed = renamed || f.renamed;
        file.record = r;
        found(std::move(file));
    }
    return result;
}

// "D:\Out\" with "D:\Out\a\b.txt" leaves "a\b.txt", parts "a" and "b.txt", so true. A path equal
// to the folder fails the size test, and "D:\Out\a\" fails on its empty last part.
bool LiesUnder(std::u16string_view folder, std::u16string_view path) {
    if (folder.empty() || folder.back() != u'\\' || path.size() <= folder.size()) return false;
    if (!text::StartsWithI(path, folder)) return false;
    std::u16string_view rest = path.substr(folder.size());
    while (true) {
        const size_t slash = rest.find(u'\\');
        const std::u16string_view part = rest.substr(0, slash);
        if (part.empty() || part == u"." || part == u".." || part.find_first_of(u"/:") != part.npos) return false;
        if (slash == rest.npos) return true;
        rest = rest.substr(slash + 1);
    }
}

// With target "D:\Out" and "C:\Docs\a.txt", the folder becomes "D:\Out\" and substr(3) drops
// "C:\", giving "D:\Out\Docs\a.txt".
std::optional<std::u16string> TargetPath(std::u16string_view targetFolder, std::u16string_view fullPath,
                                         std::u16string_view name, bool ignoreFolders) {
    std::u16string folder(text::Trim(targetFolder));
    if (folder.empty()) return std::nullopt;
    if (folder.back() != u'\\') folder += u'\\';
    std::u16string target = folder;
    if (ignoreFolders) target += name;
    else if (fullPath.size() > 3) target += fullPath.substr(3);
    else return std::nullopt;
    // Restored into a drive's root, a file from a recycle-bin folder loses that folder.
    const std::u16string upper = UpperOf(target);
    // Matches only when the target folder is itself a drive root: "D:\" + "RECYCLER\S-1\x.txt"
    // loses the nine units "\RECYCLER" and becomes "D:\S-1\x.txt"; "\$RECYCLE.BIN" is thirteen.
    if (upper.size() > 2 && upper[1] == u':') {
        const std::u16string_view after(std::u16string_view(upper).substr(1));
        if (after.starts_with(u":\\RECYCLER\\") || after.starts_with(u":\\RECYCLED\\")) target.erase(2, 9);
        else if (after.starts_with(u":\\$RECYCLE.BIN\\")) target.erase(2, 13);
    }
    if (!LiesUnder(folder, target)) return std::nullopt;
    return target;
}

std::u16string StreamTargetPath(std::u16string_view target, std::u16string_view streamName) {
    std::u16string out(target);
    out += u':';
    out += SafeComponent(streamName);
    return out;
}

bool StreamRestored(std::u16string_view streamName, uint64_t validSize) {
    return validSize > 0 && !ContainsUpper(UpperOf(streamName), u"KAVICHS");
}

// 4,096-byte clusters give 64 per read and a 262,144-byte buffer; 100,000-byte clusters give 2 and
// 200,000 bytes; a 1 MiB cluster gives 0, raised to 1, and a 1 MiB buffer.
std::optional<CopyPlan> PlanCopy(uint32_t clusterSize) {
    if (clusterSize == 0) return std::nullopt;
    CopyPlan plan;
    plan.clustersPerRead = std::max<uint32_t>(1, kCopyBufferBytes / clusterSize);
    plan.bufferBytes = static_cast<uint64_t>(plan.clustersPerRead) * clusterSize;
    return plan;
}

// With 4,096-byte clusters, 64 per read and 10,000 bytes left: 3 clusters are read and 10,000
// bytes are written, so the last cluster's tail is dropped. With 1,000,000 left: 64 clusters and
// 262,144 bytes.
CopyStep NextCopyStep(const CopyPlan& plan, uint32_t clusterSize, uint64_t bytesLeft) {
    CopyStep step;
    if (clusterSize == 0 || bytesLeft == 0) return step;
    const uint64_t clustersLeft = (bytesLeft + clusterSize - 1) / clusterSize;
    step.clusters = static_cast<uint32_t>(std::min<uint64_t>(clustersLeft, plan.clustersPerRead));
    step.bytes = std::min<uint64_t>(bytesLeft, static_cast<uint64_t>(step.clusters) * clusterSize);
    return step;
}

// 10,239 shows "10239", 10,240 shows "10 KB", 5,000,000 shows "4883 KB", and 10,485,760 shows "10
// MB".
std::u16string SizeCellText(uint64_t bytes) {
    auto digits = [](uint64_t v) {
        std::string s = std::to_string(v);
        return std::u16string(s.begin(), s.end());
    };
    if (bytes < 10240) return digits(bytes);
    if (bytes < 10ull * 1024 * 1024) return digits(static_cast<uint64_t>(std::nearbyint(bytes / 1024.0))) + u" KB";
    return digits(static_cast<uint64_t>(std::nearbyint(bytes / 1048576.0))) + u" MB";
}

SizeLabel SizeLabelOf(uint64_t bytes) {
    // From 1,048,576,000 bytes on, GB is used, so 1000 MB shows as 0.98 GB; 500,000 bytes shows as
    // 488.3 KB.
    if (bytes < 1048576ull) return SizeLabel{bytes / 1024.0, 1, u" KB"};
    if (bytes < 1048576000ull) return SizeLabel{bytes / 1048576.0, 2, u" MB"};
    return SizeLabel{bytes / 1073741824.0, 2, u" GB"};
}

bool VisibleUnderFilter(std::u16string_view path, std::u16string_view filter) {
    if (filter.empty()) return true;
    // The filter may match anywhere in the path: "docs" shows "C:\MyDocs\x".
    return ContainsUpper(UpperOf(path), UpperOf(filter));
}

std::u16string FolderOf(std::u16string_view path) {
    const size_t slash = path.rfind(u'\\');
    // "C:\a\b.txt" gives "C:\a\"; a path without a backslash gives "".
    return slash == path.npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

int CompareForColumn(const SortKey& a, const SortKey& b, int column) {
    switch (column) {
        case 0:
        case 1: {
            // Upper-cased texts are compared by unit value, not by locale, and any column other
            // than 0-3 ranks all rows equal.
            const std::u16string x = UpperOf(column == 0 ? a.path : a.extension);
            const std::u16string y = UpperOf(column == 0 ? b.path : b.extension);
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case 2: return a.size < b.size ? -1 : (b.size < a.size ? 1 : 0);
        case 3: return a.condition < b.condition ? -1 : (b.condition < a.condition ? 1 : 0);
        default: return 0;
    }
}

}  // namespace pv::undel
