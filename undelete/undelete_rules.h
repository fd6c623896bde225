// The Undeleter's decisions, apart from the system: which deleted records are listed and under
// which path, where a restored file goes, how its clusters are copied, and how sizes and
// conditions are shown. Pure (no <windows.h>): the records come as the volume-reading library
// hands them out, and everything in them is outside input.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/undelete_api.h"

namespace pv::undel {

// The copy buffer's size when clusters are small; a cluster larger than it gets a buffer of one.
constexpr uint32_t kCopyBufferBytes = 262144;

// 4 when most data is lost, 3 when the record is partly damaged, else 0 (unknown).
int ConditionOf(uint32_t flags);

// A name read from the volume as one path component: separators ('\', '/'), ':', the other
// units no file name may hold (control units, '*', '?', '"', '<', '>', '|') become '_', and every
// ".." becomes "__", so that the component can never leave the folder it is put in. An empty
// name becomes "_". `replaced` says whether anything was changed.
std::u16string SafeComponent(std::u16string_view name, bool* replaced = nullptr);

// The lower-case text after the last '.' of a name; empty without one.
std::u16string ExtensionOf(std::u16string_view name);

struct ListOptions {
    bool dontShowZeroBytes = true;
    bool dontShowLost = true;
    bool recyclerOnly = false;  // only files under a recycle-bin folder of a drive's root
};

// One listed deleted file.
struct DeletedFile {
    std::u16string fullPath;  // drive root + folder path + file name, every part made safe
    std::u16string name;      // the file name as listed (trimmed, made safe)
    std::u16string extension;
    uint64_t size = 0;        // the sum of the valid sizes of its streams
    int condition = 0;
    bool renamed = false;     // a name on its path was replaced by SafeComponent
    const UndeleteFileRecord* record = nullptr;
};

// Folders deeper than this are not entered: no path below them could be made on Windows, and a
// crafted chain of folders must not make the walk's paths grow without end.
constexpr size_t kMaxFolderDepth = 1000;

struct WalkResult {
    bool stopped = false;
    uint64_t tooDeep = 0;      // folders not entered for their depth
    uint64_t folders = 0;      // folders entered
    uint64_t loopsBroken = 0;  // items leading to a folder that was entered already
};

// Walks the tree from the root record (rootPath such as u"X:\\") and hands every deleted file
// that the options list to `found`, in the tree's order. Each folder record is entered once: a
// folder reached again (directory items that form a loop, a folder under two names) is passed
// over, and the walk keeps its own stack, so neither loops nor deep trees can hang or overflow it.
// `stop` is asked once per folder; a stop ends the walk with what was found so far.
WalkResult WalkDeleted(const UndeleteFileRecord* root, std::u16string_view rootPath, const ListOptions& options,
                       const std::function<void(DeletedFile&&)>& found, const std::function<bool()>& stop);

// Where a listed file is restored to: the target folder (trimmed, with a trailing backslash) +
// the file's name when folders are ignored, else + its path without the drive root; a path that
// then starts with a recycle-bin folder ("\RECYCLER", "\RECYCLED", "\$RECYCLE.BIN") right under
// the target drive's root loses that folder. Nothing when the target folder is empty or the
// result would not lie under the target folder (a part that is empty, ".", "..", or holds a
// separator of its own).
std::optional<std::u16string> TargetPath(std::u16string_view targetFolder, std::u16string_view fullPath,
                                         std::u16string_view name, bool ignoreFolders);

// True when `path` names something inside `folder` (which ends with a backslash): it starts with
// the folder (ignoring case) and no part after it is empty, "." or "..", or holds '/' or ':'.
bool LiesUnder(std::u16string_view folder, std::u16string_view path);

// The target of an alternate stream: the file's target, ':' and the stream's name made safe.
std::u16string StreamTargetPath(std::u16string_view target, std::u16string_view streamName);

// Whether a stream is restored: not empty and not a scanner's stream ("KAVICHS" in its name).
bool StreamRestored(std::u16string_view streamName, uint64_t validSize);

// How a stream is copied: clusters per read and the buffer's bytes. A buffer holds at least one
// cluster, so clusters larger than kCopyBufferBytes are read too. Nothing for a cluster size of 0.
struct CopyPlan {
    uint32_t clustersPerRead = 0;
    uint64_t bufferBytes = 0;
};
std::optional<CopyPlan> PlanCopy(uint32_t clusterSize);

// The next read of a stream: k clusters of the plan, and the bytes of them that are written.
struct CopyStep {
    uint32_t clusters = 0;
    uint64_t bytes = 0;
};
CopyStep NextCopyStep(const CopyPlan& plan, uint32_t clusterSize, uint64_t bytesLeft);

// The size column: below 10,240 bytes the number, below 10 MiB rounded KB + " KB", else rounded
// MB + " MB".
std::u16string SizeCellText(uint64_t bytes);

// The checked total of the counters: GB with two decimals, below 1,048,576,000 bytes MB with two,
// below 1,048,576 bytes KB with one.
struct SizeLabel {
    double value = 0;
    int decimals = 0;
    std::u16string unit;  // u" GB", u" MB", u" KB"
};
SizeLabel SizeLabelOf(uint64_t bytes);

// The folder filter: visible when the upper-case path holds the upper-case filter (all when empty).
bool VisibleUnderFilter(std::u16string_view path, std::u16string_view filter);
// The folder of a listed path: up to and including its last backslash.
std::u16string FolderOf(std::u16string_view path);

// The list's order per column (0 path, 1 extension, 2 size, 3 condition): negative, 0 or positive.
struct SortKey {
    std::u16string_view path, extension;
    uint64_t size = 0;
    int condition = 0;
};
int CompareForColumn(const SortKey& a, const SortKey& b, int column);

}  // namespace pv::undel
