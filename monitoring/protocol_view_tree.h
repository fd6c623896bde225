// The tree that shows an install protocol or an uninstall record: summary lines, the files under
// their folders, the registry values under their keys. Built from the protocol's text alone;
// what each object looks like on this computer now is asked for by the window as rows are drawn.
// Pure: no system calls, so it builds on any platform.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <optional>
#include <vector>

#include "foundation/ini_parse.h"

namespace pv::protocol_view {

enum class Kind : int32_t { Line = 0, Folder = 1, File = 2, Key = 3, Value = 4 };
enum class Root : int32_t { None, LocalMachine, Users, ClassesRoot, CurrentUser };

// One node of the viewer (its fields in the viewer's own order).
struct ProtocolViewNode {
    std::u16string caption;
    bool intermediate = false;  // a folder or key made while building a path
    bool header = false;        // a header line or an empty separator line
    Kind kind = Kind::Line;
    std::u16string status;      // a fixed text for the status column (empty from every builder)
    Root root = Root::None;     // registry values: the root of their key
    std::u16string path;        // files: the full path; registry values: the key below the root
    std::u16string valueName;   // registry values: the name ("" for the default value)
    uint32_t parent = kNone;
    std::vector<uint32_t> children;

    static constexpr uint32_t kNone = 0xFFFFFFFFu;
};

// The texts the summary is made of, from the message table.
struct SummaryTexts {
    std::u16string displayName, uninstallKey, tookMs, regValues, fileCount, bytes, imported, fromSnapshots;
    std::u16string yes, no, byte, bytesWord;
};

// The texts of an uninstall record's summary.
struct RecordTexts {
    std::u16string displayName, version, manufacturer, website;
    std::u16string tookMs;         // "%1" milliseconds, "%2" seconds
    std::u16string fileCount;      // "%1" lines of [Files]
    std::u16string leftoverCount;  // "%1" lines of [Files_DeepScan], shown when not 0
};

class ProtocolViewTree {
public:
    const std::vector<ProtocolViewNode>& Nodes() const { return nodes_; }
    const std::vector<uint32_t>& TopLevel() const { return top_; }
    const ProtocolViewNode& operator[](uint32_t i) const { return nodes_[i]; }

    // A top-level header line; an empty text gives an empty separator line.
    uint32_t AddHeaderLine(std::u16string_view text);
    // The summary of an install protocol (its decoded text).
    void AddProtocolSummary(std::u16string_view protocolText, const SummaryTexts& texts);
    // The summary of an uninstall record: name, version, publisher and website (each when
    // given), the time it took and the counts of removed files and leftovers.
    void AddRecordSummary(std::u16string_view recordText, const RecordTexts& texts);
    // One file node per line of [Files_Added] and [ReplaceFilesOnReboot]; in record mode (the
    // uninstall records) of [Files] and [Files_DeepScan].
    void AddFileBranch(std::u16string_view protocolText, bool recordMode);
    // One value node per line of [Registry]; keys and values are shown upper-cased.
    void AddRegistryBranch(std::u16string_view protocolText);
    // Walks the backslash-separated parts before the last backslash from the top level, reusing
    // a child of the same caption (case-sensitive) or adding one, then adds the leaf. Returns the
    // leaf. The text after the last backslash is not used.
    uint32_t AddPathNode(std::u16string_view path, std::u16string_view leafCaption, Kind leafKind, Kind folderKind,
                         std::u16string_view leafStatus);
    // A key's text in the protocol's [Info], as the profile functions read it; nullptr when absent.
    const std::u16string* InfoValue(std::u16string_view protocolText, std::u16string_view key);

private:
    uint32_t Add(uint32_t parent, ProtocolViewNode node);
    // The text's lines, split once however many builders are given the same text.
    const std::vector<std::u16string>& LinesOf(std::u16string_view text);
    std::vector<std::u16string> SectionLines(std::u16string_view text, std::initializer_list<std::u16string_view> sections);

    uint32_t AddSummaryLine(std::u16string_view key, std::u16string_view value);

    std::vector<ProtocolViewNode> nodes_;
    std::vector<uint32_t> top_;
    // The children of each node by caption, so that long protocols build in linear time.
    struct ChildKey {
        uint32_t parent;
        std::u16string caption;
        bool operator==(const ChildKey&) const = default;
    };
    struct ChildKeyHash {
        size_t operator()(const ChildKey& k) const noexcept;
    };
    std::unordered_map<ChildKey, uint32_t, ChildKeyHash> byCaption_;
    bool split_ = false;
    std::u16string splitText_;  // the text lines_ were split from
    std::vector<std::u16string> lines_;
    std::u16string infoText_;  // the [Info] section alone, for the profile reading
    std::optional<ini::ProfileText> info_;
};

// "0 Byte", "512 Bytes", "10 KB", "12 MB" (halves rounded up).
std::u16string ByteSizeText(int64_t bytes, std::u16string_view byteWord, std::u16string_view bytesWord);

// [Info] numbers as the system's profile functions give them: -1 for a missing or empty key,
// else the leading decimal number (0 when there is none).
int32_t InfoInteger(std::u16string_view protocolText, std::u16string_view key);
// 64-bit [Info] numbers: -1 when missing or not a number.
int64_t InfoInteger64(std::u16string_view protocolText, std::u16string_view key);

// How a top-level key caption shows: "MACHINE", "USER" and "CLASSES" in their long form.
std::u16string_view TopLevelKeyCaption(std::u16string_view caption);

}  // namespace pv::protocol_view
