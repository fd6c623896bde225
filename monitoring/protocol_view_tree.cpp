/*
 * Builds the viewer's node tree from a protocol's or uninstall record's text. The builders share
 * one cached split of the text: LinesOf splits once per distinct text and parses only [Info] as
 * profile text, so repeated SectionLines and InfoValue calls reuse the split. Nodes live in a flat
 * vector addressed by index. Add links each node to its parent's children or to the top-level
 * list, and AddPathNode's caption map keyed by parent creates shared folders and keys once. The
 * free functions format byte sizes and read [Info] numbers through a tree of their own.
 */
#include "monitoring/protocol_view_tree.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/ini_parse.h"
#include "foundation/text_parse.h"
#include "monitoring/protocol_parse.h"

namespace pv::protocol_view {

namespace {

// The text between a registry key and its value name in a [Registry] line; AddRegistryBranch
// splits at its last occurrence.
constexpr std::u16string_view kValSeparator = u"\\\\*VAL*\\\\";

std::u16string Decimal(int64_t n) {
    const bool negative = n < 0;
    // The magnitude is taken unsigned, so the most negative value negates without overflow.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    std::u16string digits;
    do {
        // Digits are prepended; the do-while gives "0" for zero. For -305 the loop builds "5",
        // "05", then "305", and the sign is added after it.
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + u % 10));
        u /= 10;
    } while (u != 0);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

// Halves away from zero, as the summary rounds.
int64_t RoundedDivide(int64_t n, int64_t d) {
    // Callers pass only positive constant divisors. Examples: 1500/1000 gives 2, -1500/1000 gives
    // -2, and 1499/1000 gives 1.
    return static_cast<int64_t>(std::llround(static_cast<long double>(n) / static_cast<long double>(d)));
}

void ReplaceAll(std::u16string& s, std::u16string_view what, std::u16string_view with) {
    // The search resumes after the inserted text, so a replacement that contains `what` is not
    // replaced again.
    for (size_t at = s.find(what); at != std::u16string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

// The profile functions' reading of a number: -1 for a missing or empty key, else the leading
// number with its sign (0 when there is none); overflow wraps as it does there.
int32_t ProfileInteger(const std::u16string* value) {
    if (!value || value->empty()) return -1;
    size_t i = 0;
    bool negative = false;
    // One optional sign is taken: "-12abc" gives -12, "+7" gives 7, "abc" gives 0.
    if ((*value)[i] == u'-' || (*value)[i] == u'+') negative = (*value)[i++] == u'-';
    uint32_t n = 0;
    // The value accumulates in uint32_t so that overflow wraps modulo 2^32. "4294967295" casts
    // back to -1.
    for (; i < value->size() && (*value)[i] >= u'0' && (*value)[i] <= u'9'; ++i) n = n * 10u + ((*value)[i] - u'0');
    return static_cast<int32_t>(negative ? 0u - n : n);
}

// A missing key, or any text that ParseInt64 rejects, gives -1.
int64_t ProfileInteger64(const std::u16string* value) { return value ? text::ParseInt64(*value).value_or(-1) : -1; }

}  // namespace

size_t ProtocolViewTree::ChildKeyHash::operator()(const ChildKey& k) const noexcept {
    // The caption's hash is mixed with the parent index times an odd 64-bit constant, so equal
    // captions under different parents spread apart. kNone is an ordinary parent value for
    // top-level keys.
    return std::hash<std::u16string>()(k.caption) ^ (static_cast<size_t>(k.parent) * 0x9E3779B97F4A7C15ull);
}

const std::vector<std::u16string>& ProtocolViewTree::LinesOf(std::u16string_view text) {
    // The cache is keyed by the whole text, compared on each call. A different text replaces
    // lines_ and info_, so references returned earlier no longer hold.
    if (!split_ || text != splitText_) {
        lines_ = protocol::SplitProtocol(text);
        splitText_.assign(text);
        split_ = true;
        // [Info] is read as the profile functions read it; only that section is parsed so.
        infoText_ = u"[Info]\r\n";
        for (const std::u16string& line : protocol::Section(lines_, u"Info")) infoText_ += line + u"\r\n";
        info_ = ini::ProfileText::Parse(infoText_);
    }
    return lines_;
}

std::vector<std::u16string> ProtocolViewTree::SectionLines(std::u16string_view text,
                                                           std::initializer_list<std::u16string_view> sections) {
    const std::vector<std::u16string>& all = LinesOf(text);
    std::vector<std::u16string> out;
    for (std::u16string_view s : sections) {
        // Sections are appended in the order given: {Files, Files_DeepScan} puts every [Files]
        // line first.
        std::vector<std::u16string> part = protocol::Section(all, s);
        out.insert(out.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return out;
}

const std::u16string* ProtocolViewTree::InfoValue(std::u16string_view text, std::u16string_view key) {
    // Called only to fill info_ for this text.
    LinesOf(text);
    return info_ ? info_->Find(u"Info", key) : nullptr;
}

uint32_t ProtocolViewTree::Add(uint32_t parent, ProtocolViewNode node) {
    const uint32_t index = static_cast<uint32_t>(nodes_.size());
    node.parent = parent;
    nodes_.push_back(std::move(node));
    // Top-level nodes go to top_ and others to their parent's children, each list in insertion
    // order. parent must be kNone or an existing index.
    if (parent == ProtocolViewNode::kNone) top_.push_back(index);
    else nodes_[parent].children.push_back(index);
    return index;
}

uint32_t ProtocolViewTree::AddHeaderLine(std::u16string_view text) {
    ProtocolViewNode n;
    n.caption.assign(text);
    n.header = true;
    return Add(ProtocolViewNode::kNone, std::move(n));
}

uint32_t ProtocolViewTree::AddSummaryLine(std::u16string_view key, std::u16string_view value) {
    ProtocolViewNode n;
    n.caption.assign(key);
    n.caption += u" : ";
    n.caption += value;
    return Add(ProtocolViewNode::kNone, std::move(n));
}

void ProtocolViewTree::AddProtocolSummary(std::u16string_view protocolText, const SummaryTexts& t) {
    for (const std::u16string& line : SectionLines(protocolText, {u"DisplayNames"})) AddSummaryLine(t.displayName, line);
    for (const std::u16string& line : SectionLines(protocolText, {u"UninstallFullKeys"})) AddSummaryLine(t.uninstallKey, line);

    // Each [Info] integer here is read the profile way, so a missing key shows as -1.
    auto info = [&](std::u16string_view key) { return ProfileInteger(InfoValue(protocolText, key)); };
    const int32_t took = info(u"Install took ms");
    std::u16string tookLine = t.tookMs;
    ReplaceAll(tookLine, u"%1", Decimal(took));
    // Seconds are rounded: 1500 ms gives 2. A missing key gives "-1" ms and 0 seconds.
    ReplaceAll(tookLine, u"%2", Decimal(RoundedDivide(took, 1000)));
    ProtocolViewNode n;
    n.caption = std::move(tookLine);
    Add(ProtocolViewNode::kNone, std::move(n));

    AddSummaryLine(t.regValues, Decimal(info(u"RegistryValues")));
    // Protocols of older versions have no rename count: their files are counted alone.
    const int32_t files = info(u"FileCount"), renamed = info(u"FileCount_RenameOnReboot");
    // files 10 with renamed missing (-1) gives 10; files 10 with renamed 3 gives 13; files -1
    // stays -1. The sum is 64-bit, so it cannot overflow.
    AddSummaryLine(t.fileCount, Decimal(files < 0 ? files : static_cast<int64_t>(files) + std::max(renamed, 0)));
    const int64_t bytes = ProfileInteger64(InfoValue(protocolText, u"TotalBytes"));
    // For example, 20480 gives "20480 Bytes (20 KB)".
    AddSummaryLine(t.bytes, Decimal(bytes) + u" Bytes (" + ByteSizeText(bytes, t.byte, t.bytesWord) + u")");
    // Only values above 0 count as yes; a missing key (-1) shows as no.
    AddSummaryLine(t.imported, info(u"ImportedFromPV4") > 0 ? t.yes : t.no);
    AddSummaryLine(t.fromSnapshots, info(u"CreatedFromSnapshots") > 0 ? t.yes : t.no);
}

void ProtocolViewTree::AddRecordSummary(std::u16string_view recordText, const RecordTexts& t) {
    const std::pair<std::u16string_view, const std::u16string*> named[] = {
        {u"Name", &t.displayName}, {u"Version", &t.version}, {u"Publisher", &t.manufacturer}, {u"WebSite", &t.website}};
    for (const auto& [key, caption] : named)
        if (const std::u16string* value = InfoValue(recordText, key); value && !value->empty()) AddSummaryLine(*caption, *value);
    // Each placeholder is replaced in the order listed, then the text is added as a top-level
    // line.
    auto line = [this](std::u16string text, std::initializer_list<std::pair<std::u16string_view, std::u16string>> values) {
        for (const auto& [what, with] : values) ReplaceAll(text, what, with);
        ProtocolViewNode n;
        n.caption = std::move(text);
        Add(ProtocolViewNode::kNone, std::move(n));
    };
    // Read as 64 bits, so a non-number gives -1 ms and 0 seconds.
    const int64_t took = ProfileInteger64(InfoValue(recordText, u"Uninstall_Time_in_ms"));
    line(t.tookMs, {{u"%1", Decimal(took)}, {u"%2", Decimal(RoundedDivide(took, 1000))}});
    const size_t files = SectionLines(recordText, {u"Files"}).size();
    const size_t leftovers = SectionLines(recordText, {u"Files_DeepScan"}).size();
    line(t.fileCount, {{u"%1", Decimal(static_cast<int64_t>(files))}});
    // The leftover line appears only when [Files_DeepScan] has lines.
    if (leftovers != 0) line(t.leftoverCount, {{u"%1", Decimal(static_cast<int64_t>(leftovers))}});
}

uint32_t ProtocolViewTree::AddPathNode(std::u16string_view path, std::u16string_view leafCaption, Kind leafKind,
                                       Kind folderKind, std::u16string_view leafStatus) {
    uint32_t at = ProtocolViewNode::kNone;
    // Only the parts before the last backslash become folders. "C:\A\b.txt" makes "C:" and "A",
    // then the leaf; a path without a backslash gives a top-level leaf.
    const size_t last = path.rfind(u'\\');
    if (last != std::u16string_view::npos) {
        size_t begin = 0;
        while (begin <= last) {
            // Inside the loop a backslash always lies at or after begin (the one at `last`), so
            // end is never npos here.
            const size_t end = path.find(u'\\', begin);
            const std::u16string_view part = path.substr(begin, end - begin);
            begin = end + 1;
            // Empty parts from leading or doubled backslashes are skipped: "\\server\x\f" yields
            // "server" and "x".
            if (part.empty()) continue;
            // The lookup is case-sensitive, so "Windows" and "WINDOWS" under one parent become two
            // folders.
            ChildKey key{at, std::u16string(part)};
            const auto found = byCaption_.find(key);
            if (found != byCaption_.end()) {
                at = found->second;
                continue;
            }
            ProtocolViewNode folder;
            folder.caption.assign(part);
            folder.intermediate = true;
            folder.kind = folderKind;
            const uint32_t added = Add(at, std::move(folder));
            // Only folders enter the map. Leaves are never reused, so a repeated line gives a
            // second leaf.
            byCaption_.emplace(std::move(key), added);
            at = added;
        }
    }
    ProtocolViewNode leaf;
    leaf.caption.assign(leafCaption);
    leaf.kind = leafKind;
    leaf.status.assign(leafStatus);
    return Add(at, std::move(leaf));
}

void ProtocolViewTree::AddFileBranch(std::u16string_view protocolText, bool recordMode) {
    const protocol::Lines lines = recordMode ? SectionLines(protocolText, {u"Files", u"Files_DeepScan"})
                                             : SectionLines(protocolText, {u"Files_Added", u"ReplaceFilesOnReboot"});
    for (const std::u16string& line : lines) {
        const size_t last = line.rfind(u'\\');
        // The leaf caption is the text after the last backslash, or the whole line when there is
        // none.
        const std::u16string_view name = last == std::u16string::npos ? std::u16string_view(line)
                                                                      : std::u16string_view(line).substr(last + 1);
        const uint32_t leaf = AddPathNode(line, name, Kind::File, Kind::Folder, u"");
        // The full line is kept as the path for the status lookup.
        nodes_[leaf].path = line;
    }
}

void ProtocolViewTree::AddRegistryBranch(std::u16string_view protocolText) {
    struct RootWord {
        std::u16string_view word;
        Root root;
        std::u16string_view longForm;
    };
    // Prefixes are tried in order and the first match is removed. HKCU has no long form, so its
    // keys display without a root. A line matching none keeps Root::None and displays as written.
    static constexpr RootWord kRoots[] = {
        {u"MACHINE\\", Root::LocalMachine, u"HKEY_LOCAL_MACHINE\\"},
        {u"USER\\", Root::Users, u"HKEY_USERS\\"},
        {u"CLASSES\\", Root::ClassesRoot, u"HKEY_CLASSES_ROOT\\"},
        {u"HKCU\\", Root::CurrentUser, u""},
    };
    for (const std::u16string& original : SectionLines(protocolText, {u"Registry"})) {
        // Upper-casing lets the prefixes match whatever the case, and leaves the displayed key,
        // path and value name upper-cased.
        const std::u16string line = text::Upper(original);
        std::u16string_view rest = line;
        Root root = Root::None;
        std::u16string_view longForm;
        for (const RootWord& r : kRoots)
            if (rest.substr(0, r.word.size()) == r.word) {
                root = r.root;
                longForm = r.longForm;
                rest.remove_prefix(r.word.size());
                break;
            }
        std::u16string_view key = rest, value;
        // Without the separator, the whole rest is the key and the value name is empty.
        const size_t sep = rest.rfind(kValSeparator);
        if (sep != std::u16string_view::npos) {
            key = rest.substr(0, sep);
            value = rest.substr(sep + kValSeparator.size());
        }
        std::u16string display(longForm);
        display += key;
        // The trailing backslash makes every part of the key a folder and the value name the leaf.
        // "MACHINE\SOFTWARE\X" with value "N" gives HKEY_LOCAL_MACHINE, SOFTWARE and X, then leaf
        // "N".
        display += u'\\';
        const uint32_t leaf = AddPathNode(display, value, Kind::Value, Kind::Key, u"");
        ProtocolViewNode& n = nodes_[leaf];
        n.root = root;
        // The key is stored without its root word, for the status lookup through RootKeyOf.
        n.path.assign(key);
        n.valueName.assign(value);
    }
}

std::u16string ByteSizeText(int64_t bytes, std::u16string_view byteWord, std::u16string_view bytesWord) {
    // Under 10240 the size is exact; under 10485760 it is rounded KB; above that, rounded MB.
    // 15000 gives "15 KB". A negative size such as -1 gives "-1 Bytes".
    if (bytes == 0) return u"0 " + std::u16string(byteWord);
    if (bytes < 10240) return Decimal(bytes) + u" " + std::u16string(bytesWord);
    if (bytes < 10485760) return Decimal(RoundedDivide(bytes, 1024)) + u" KB";
    return Decimal(RoundedDivide(bytes, 1048576)) + u" MB";
}

int32_t InfoInteger(std::u16string_view protocolText, std::u16string_view key) {
    // A fresh tree per call, so each call splits the text again.
    ProtocolViewTree reader;
    return ProfileInteger(reader.InfoValue(protocolText, key));
}

int64_t InfoInteger64(std::u16string_view protocolText, std::u16string_view key) {
    ProtocolViewTree reader;
    return ProfileInteger64(reader.InfoValue(protocolText, key));
}

std::u16string_view TopLevelKeyCaption(std::u16string_view caption) {
    // Exact, case-sensitive matches; any other caption is returned unchanged.
    if (caption == u"MACHINE") return u"HKEY_LOCAL_MACHINE";
    if (caption == u"USER") return u"HKEY_USERS";
    if (caption == u"CLASSES") return u"HKEY_CLASSES_ROOT";
    return caption;
}

}  // namespace pv::protocol_view
