/*
 * Decodes a version 4 data file into the files and registry values it records, and builds the .reg
 * and protocol lines used to undo them. ValueReader walks the stream of tagged values with every
 * length and count bounded by the bytes left. ParseDataFile checks headers and selection markers,
 * skips three unused trees and a string list, then reads the REGISTRY and FILES trees with their
 * data blocks. Tree items point by offset into a block; each distinct block is parsed once by
 * RegistryEntries or FileEntries into relative entries, which are put under every pointing item's
 * path, paid for from an EntryBudget sized to the file.
 */
#include "monitoring/protocol_v4_parse.h"

#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "foundation/text_parse.h"

namespace pv::v4 {

// ---- value reader ------------------------------------------------------------------------------

namespace {
// The tag bytes this reader accepts; any other tag fails the read that meets it.
enum : uint8_t {
    vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaFalse = 8, vaTrue = 9,
    vaLString = 12, vaWString = 18, vaInt64 = 19, vaUTF8String = 20,
};
// memcpy avoids an unaligned read; the bytes land in host order, which is little-endian on
// Windows.
int32_t Le32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return static_cast<int32_t>(v);
}
// The caller's decoder may return a different number of units than len.
std::u16string Decode(std::u16string (*decoder)(std::string_view), const uint8_t* q, size_t len) {
    const std::string_view bytes(reinterpret_cast<const char*>(q), len);
    if (decoder) return decoder(bytes);
    // Without a decoder every byte stands for itself.
    std::u16string s;
    s.reserve(len);
    for (unsigned char c : bytes) s.push_back(c);
    return s;
}
}  // namespace

bool ValueReader::Take(size_t n, const uint8_t*& out) {
    // Comparing against end_ - p_ avoids forming a pointer past the end for a huge n; p_ moves
    // only on success, and once failed every later read fails.
    if (failed_ || static_cast<size_t>(end_ - p_) < n) return Fail();
    out = p_;
    p_ += n;
    return true;
}

bool ValueReader::Skip(size_t n) {
    const uint8_t* q;
    return Take(n, q);
}

// vaString carries a one-byte length (0 to 255); the longer forms carry a signed 32-bit length,
// and a negative one fails.
bool ValueReader::ReadString(std::u16string& s) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    const uint8_t tag = *q;
    size_t len = 0;
    if (tag == vaString) {
        if (!Take(1, q)) return false;
        len = *q;
    } else if (tag == vaLString || tag == vaWString || tag == vaUTF8String) {
        if (!Take(4, q)) return false;
        const int32_t n = Le32(q);
        if (n < 0) return Fail();
        len = static_cast<size_t>(n);
        if (tag == vaWString) {
            // For vaWString the length counts 16-bit units; testing against half the bytes left
            // before doubling keeps len * 2 from overflowing. Example: 10 bytes left and a length
            // of 6 fails, since 12 bytes would be needed.
            if (len > Left() / 2) return Fail();
            len *= 2;
        }
    } else {
        return Fail();
    }
    if (!Take(len, q)) return false;  // checked against the bytes left before anything is allocated
    if (tag == vaWString) {
        s.resize(len / 2);
        // Each unit is built low byte first.
        for (size_t i = 0; i < len / 2; ++i) s[i] = static_cast<char16_t>(q[2 * i] | (q[2 * i + 1] << 8));
    } else if (tag == vaUTF8String) {
        s = Decode(decoders_.utf8, q, len);
    } else {
        s = Decode(decoders_.ansi, q, len);
    }
    return true;
}

// Every width is sign-extended to 64 bits; for vaInt16 the bytes FE FF give -2.
bool ValueReader::ReadInteger(int64_t& v) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    switch (*q) {
    case vaInt8:
        if (!Take(1, q)) return false;
        v = static_cast<int8_t>(q[0]);
        return true;
    case vaInt16:
        if (!Take(2, q)) return false;
        v = static_cast<int16_t>(q[0] | (q[1] << 8));
        return true;
    case vaInt32:
        if (!Take(4, q)) return false;
        v = Le32(q);
        return true;
    case vaInt64: {
        if (!Take(8, q)) return false;
        uint64_t u;
        std::memcpy(&u, q, 8);
        v = static_cast<int64_t>(u);
        return true;
    }
    default:
        return Fail();
    }
}

// Boolean tags carry no data bytes.
bool ValueReader::ReadBoolean(bool& b) {
    const uint8_t* q;
    if (!Take(1, q)) return false;
    if (*q == vaTrue) b = true;
    else if (*q == vaFalse) b = false;
    else return Fail();
    return true;
}

bool ValueReader::ReadCount(int64_t& n) {
    if (!ReadInteger(n)) return false;
    // every counted value takes at least one byte
    if (n < 0 || static_cast<uint64_t>(n) > Left()) return Fail();
    return true;
}

// ---- the data file ---------------------------------------------------------------------------------

namespace {

// Bounds recursion in the tree, folder and key readers, and so the stack depth a file can cause.
constexpr int kMaxDepth = 256;  // nesting of trees in a data file
// Longer item paths are still read, children included, but never kept.
constexpr size_t kMaxItemPath = 2047;

// Header texts are compared exactly; the selection text separates the parts of the file.
const char16_t kHeader1[] = u"* THIS IS A TIDYSWEEP RESULT DATAFILE *";
const char16_t kHeader2[] = u"* THIS IS A TIDYSWEEP RESULT DATAFILE2 *";
const char16_t kHeader3[] = u"* THIS IS A TIDYSWEEP RESULT DATAFILE3 *";
const char16_t kSelection[] = u"* THIS IS A TIDYSWEEP SELECTION DATAFILE *";

struct TreeItem {
    std::u16string path;
    int64_t attributes = 0;
    int64_t offset = 0;
};

// Always returns at least one part; leading or doubled backslashes give empty parts, so "\a\b"
// splits into "", "a", "b".
std::vector<std::u16string_view> SplitPath(std::u16string_view s) {
    std::vector<std::u16string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t bs = s.find(u'\\', start);
        parts.push_back(s.substr(start, bs == std::u16string_view::npos ? std::u16string_view::npos : bs - start));
        if (bs == std::u16string_view::npos) break;
        start = bs + 1;
    }
    return parts;
}

// A name component as this system may write it into a protocol or a .reg file.
bool PlainComponent(std::u16string_view c, bool fileName) {
    // Control characters are refused in both kinds; file names also refuse characters Windows
    // forbids there and "." or "..", so a component cannot climb out of its folder.
    if (c.empty()) return !fileName;  // an empty registry value name is the default value
    for (char16_t ch : c) {
        if (ch < 0x20) return false;
        if (fileName && std::u16string_view(u"\\/:*?\"<>|").find(ch) != std::u16string_view::npos) return false;
    }
    if (fileName && (c == u"." || c == u"..")) return false;
    return true;
}

// Fields come in a fixed order; a, b and flag are read only to keep the position. A disabled item
// is kept neither, but its children are still read and may be kept. Items with offset 0 point at
// no block.
bool ReadTreeItem(ValueReader& r, const std::u16string& parent, std::vector<TreeItem>& kept, DataFile& out,
                  int depth) {
    if (depth > kMaxDepth) return false;
    std::u16string name;
    int64_t attr = 0, a = 0, b = 0, offset = 0, children = 0;
    bool flag = false;
    if (!r.ReadString(name) || !r.ReadInteger(attr) || !r.ReadInteger(a) || !r.ReadInteger(b) ||
        !r.ReadBoolean(flag) || !r.ReadInteger(offset) || !r.ReadCount(children))
        return false;
    const std::u16string path = parent + u"\\" + name;
    if (attr & 0x10) out.disabled.push_back(name);
    else if (offset != 0 && path.size() <= kMaxItemPath) kept.push_back({path, attr, offset});
    for (int64_t i = 0; i < children; ++i)
        if (!ReadTreeItem(r, path, kept, out, depth + 1)) return false;
    return true;
}

// Items directly below the root get paths like "FILES\name"; with an empty root they begin with a
// backslash.
bool ReadTree(ValueReader& r, const char16_t* rootName, std::vector<TreeItem>& kept, DataFile& out) {
    int64_t count = 0;
    if (!r.ReadCount(count)) return false;
    for (int64_t i = 0; i < count; ++i)
        if (!ReadTreeItem(r, rootName, kept, out, 0)) return false;
    return true;
}

// An integer size and that many bytes; data/size receive the block.
bool ReadBlock(ValueReader& r, const uint8_t*& data, size_t& size) {
    int64_t n = 0;
    if (!r.ReadCount(n)) return false;
    data = r.Position();
    size = static_cast<size_t>(n);
    return r.Skip(size);
}

bool ExpectSelection(ValueReader& r) {
    std::u16string s;
    return r.ReadString(s) && s == kSelection;
}

// "FILES\<any>\<drive letter first>\rest" -> "X:\rest"; empty when not a plain drive path.
std::u16string FileItemToDrivePath(const std::u16string& itemPath) {
    // parts[1] is ignored and only the first character of parts[2] is used: "FILES\x\c\Temp\a.txt"
    // gives "C:\Temp\a.txt". Fewer than four parts would name a bare drive.
    const auto parts = SplitPath(itemPath);
    if (parts.size() < 4 || !text::EqualsI(parts[0], u"FILES") || parts[2].empty()) return {};
    const char16_t letter = text::UpperUnit(parts[2][0]);
    if (letter < u'A' || letter > u'Z') return {};
    std::u16string out(1, letter);
    out += u":";
    for (size_t i = 3; i < parts.size(); ++i) {
        // Empty components from doubled backslashes fail here too, since PlainComponent refuses an
        // empty file name.
        if (!PlainComponent(parts[i], true)) return {};
        out += u"\\";
        out += parts[i];
    }
    return out;
}

// "REGISTRY\<any>\HKEY_...\rest" -> "MACHINE\rest" and the like; empty for other roots and for
// a root itself, which holds no values that could be written back.
std::u16string RegistryItemToKey(const std::u16string& itemPath) {
    // "REGISTRY\x\HKEY_USERS\S\Soft" gives "USER\S\Soft"; empty components are refused explicitly
    // because PlainComponent allows an empty registry name.
    const auto parts = SplitPath(itemPath);
    if (parts.size() < 4 || !text::EqualsI(parts[0], u"REGISTRY")) return {};
    static const std::pair<const char16_t*, const char16_t*> roots[] = {
        {u"HKEY_LOCAL_MACHINE", u"MACHINE"}, {u"HKEY_USERS", u"USER"}, {u"HKEY_CLASSES_ROOT", u"CLASSES"}};
    std::u16string out;
    for (const auto& [longName, shortName] : roots)
        if (text::EqualsI(parts[2], longName)) out = shortName;
    if (out.empty()) return {};
    for (size_t i = 3; i < parts.size(); ++i) {
        if (parts[i].empty() || !PlainComponent(parts[i], false)) return {};
        out += u"\\";
        out += parts[i];
    }
    return out;
}

// What one data block holds, relative to the tree item that points at it. Several items may
// point at one block; it is read once and its entries are put below each item's path.
struct RelativeFile {
    std::u16string path;  // "\\sub\\name" below the item
    int64_t size = 0;
};
struct RelativeValue {
    std::u16string subKey;  // "" for the item's key itself, else "\\sub\\sub"
    std::u16string name;
};

// Every entry put into the result costs one unit of this budget; a file holds at most one
// entry per byte, so a file whose items repeat its blocks beyond that is refused.
class EntryBudget {
public:
    // With a 100-byte file the budget is 100 entries: a 3-entry block pointed at by 40 items costs
    // 120 and fails.
    explicit EntryBudget(size_t bytes) : left_(bytes) {}
    bool Take(size_t n) {
        if (n > left_) return false;
        left_ -= n;
        return true;
    }

private:
    size_t left_;
};

class FileEntries {
public:
    // All fields are read whether or not the record is kept, so the stream stays aligned; only
    // kind 9 with a plain name is kept, and a negative size becomes 0.
    bool Record(ValueReader& r, const std::u16string& folder, std::vector<RelativeFile>& out) {
        std::u16string name;
        int64_t kind = 0, x = 0, size = 0, y = 0;
        if (!r.ReadString(name) || !r.ReadInteger(kind) || !r.ReadInteger(x) || !r.ReadInteger(size))
            return false;
        for (int i = 0; i < 3; ++i)
            if (!r.ReadInteger(y)) return false;
        if (kind != 9 || !PlainComponent(name, true)) return true;
        out.push_back({folder + u"\\" + name, size < 0 ? 0 : size});
        return true;
    }
    // Subfolders come before records; subfolder names are not checked here, because
    // FileItemToDrivePath later rejects paths with unusable components.
    bool Folder(ValueReader& r, const std::u16string& folder, int depth, std::vector<RelativeFile>& out) {
        if (depth > kMaxDepth) return false;
        int64_t n = 0;
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::u16string sub;
            if (!r.ReadString(sub) || !Folder(r, folder + u"\\" + sub, depth + 1, out)) return false;
        }
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i)
            if (!Record(r, folder, out)) return false;
        return true;
    }
    // The block at the reader's position: false when it cannot be read.
    bool Block(ValueReader& r, std::vector<RelativeFile>& out) {
        int64_t count = 0;
        // A plain integer is read because the value may be zero or negative: below 1 it introduces
        // a flat count of records at item level. Otherwise each of count entries holds a subfolder
        // name, that folder's tree and one record at item level.
        if (!r.ReadInteger(count)) return false;
        if (count < 1) {
            if (!r.ReadCount(count)) return false;
            for (int64_t i = 0; i < count; ++i)
                if (!Record(r, u"", out)) return false;
            return true;
        }
        // A count beyond the bytes left cannot be real and is refused before looping.
        if (static_cast<uint64_t>(count) > r.Left()) return false;
        for (int64_t i = 0; i < count; ++i) {
            std::u16string sub;
            if (!r.ReadString(sub) || !Folder(r, u"\\" + sub, 0, out) || !Record(r, u"", out)) return false;
        }
        return true;
    }
    // The item's files into the result: only plain drive paths count.
    static bool Put(const std::vector<RelativeFile>& files, const std::u16string& itemPath, EntryBudget& budget,
                    DataFile& out) {
        // The budget is charged for every relative entry, including those FileItemToDrivePath
        // drops afterwards.
        if (!budget.Take(files.size())) return false;
        for (const auto& f : files) {
            std::u16string path = FileItemToDrivePath(itemPath + f.path);
            if (!path.empty()) out.files.push_back({std::move(path), f.size});
        }
        return true;
    }
};

class RegistryEntries {
public:
    bool Value(ValueReader& r, const std::optional<std::u16string>& subKey, const std::u16string& valueName,
               std::vector<RelativeValue>& out) {
        // Kind 0 carries nothing more. Otherwise the type decides the payload: a string for 1 or
        // 2, an integer for 3, a counted byte run for any other type. The payload is always
        // consumed, but the value is recorded only for kind 9 under a usable key.
        int64_t kind = 0, type = 0;
        if (!r.ReadInteger(kind)) return false;
        if (kind == 0) return true;
        if (!r.ReadInteger(type)) return false;
        if (type == 1 || type == 2) {
            std::u16string s;
            if (!r.ReadString(s)) return false;
        } else if (type == 3) {
            int64_t v;
            if (!r.ReadInteger(v)) return false;
        } else {
            int64_t n;
            if (!r.ReadCount(n) || !r.Skip(static_cast<size_t>(n))) return false;
        }
        if (kind == 9 && subKey && PlainComponent(valueName, false)) out.push_back({*subKey, valueName});
        return true;
    }
    // A nullopt subKey passes down the recursion, so an unusable key's whole subtree is read to
    // keep the position, yet nothing in it is recorded.
    bool Key(ValueReader& r, const std::optional<std::u16string>& subKey, int depth, std::vector<RelativeValue>& out) {
        if (depth > kMaxDepth) return false;
        int64_t n = 0;
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::u16string sub;
            if (!r.ReadString(sub) || !Key(r, SubKey(subKey, sub), depth + 1, out)) return false;
        }
        if (!r.ReadCount(n)) return false;
        for (int64_t i = 0; i < n; ++i) {
            std::u16string name;
            if (!r.ReadString(name) || !Value(r, subKey, name, out)) return false;
        }
        return true;
    }
    // The block at the reader's position, for an item with or without subkeys.
    bool Block(ValueReader& r, bool withSubkeys, std::vector<RelativeValue>& out) {
        // Without subkeys each entry is one default value of the item's own key; with subkeys each
        // entry names a subkey, then its tree, then its default value.
        int64_t count = 0;
        if (!r.ReadCount(count)) return false;
        const std::optional<std::u16string> self = std::u16string();
        for (int64_t i = 0; i < count; ++i) {
            if (!withSubkeys) {
                if (!Value(r, self, u"", out)) return false;
                continue;
            }
            std::u16string sub;
            if (!r.ReadString(sub)) return false;
            const auto subKey = SubKey(self, sub);
            if (!Key(r, subKey, 0, out) || !Value(r, subKey, u"", out)) return false;
        }
        return true;
    }
    static bool Put(const std::vector<RelativeValue>& values, const std::u16string& key, EntryBudget& budget,
                    DataFile& out) {
        if (!budget.Take(values.size())) return false;
        // "MACHINE\Soft" with subKey "\A" gives "MACHINE\Soft\A".
        for (const auto& v : values) out.registry.push_back({key + v.subKey, v.name});
        return true;
    }

private:
    // A key name that cannot be written back as one key of a .reg file leaves no key (and its
    // values and subkeys are not recorded).
    static std::optional<std::u16string> SubKey(const std::optional<std::u16string>& key, const std::u16string& sub) {
        // A name holding a backslash would stand for several levels in a .reg file.
        if (!key || sub.empty() || !PlainComponent(sub, false) || sub.find(u'\\') != std::u16string::npos)
            return std::nullopt;
        return *key + u"\\" + sub;
    }
};

}  // namespace

DataFile ParseDataFile(const uint8_t* data, size_t size, const Decoders& decoders) {
    DataFile out;
    // fail returns a copy of everything gathered so far (user, disabled names, keys, entries) with
    // the error set.
    auto fail = [&](const char* number) {
        out.error = std::string(number);
        return out;
    };
    ValueReader r(data, size, decoders);

    std::u16string s;
    if (!r.ReadString(s)) return fail("1");
    // An unknown header does not fail the parse; it is only recorded.
    out.headerKnown = s == kHeader1 || s == kHeader2 || s == kHeader3;
    if (!r.ReadString(out.user)) return fail("2");
    out.userRead = true;
    if (!ExpectSelection(r)) return fail("2");

    // three lists of tree items that are not used here
    const char* listErrors[] = {"3", "4", "5.1"};
    // The three trees go into a discarded list, but the disabled names found in them still reach
    // out.disabled. The first two end with the selection text, the third with its own marker.
    for (int list = 0; list < 3; ++list) {
        std::vector<TreeItem> ignored;
        if (!ReadTree(r, u"", ignored, out) || !r.ReadString(s)) return fail(listErrors[list]);
        if (list < 2 ? s != kSelection : s != u"idNocheckFiles") return fail(listErrors[list]);
    }
    int64_t n = 0;
    if (!r.ReadCount(n)) return fail("5");
    for (int64_t i = 0; i < n; ++i)
        if (!r.ReadString(s)) return fail("5");
    if (!ExpectSelection(r)) return fail("5");

    std::vector<TreeItem> regItems, fileItems, sysItems;
    const uint8_t* regData = nullptr;
    const uint8_t* fileData = nullptr;
    size_t regSize = 0, fileSize = 0;
    if (!ReadTree(r, u"REGISTRY", regItems, out) || !ReadBlock(r, regData, regSize)) return fail("6");
    if (!ExpectSelection(r)) return fail("7");
    if (!ReadTree(r, u"FILES", fileItems, out) || !ReadBlock(r, fileData, fileSize)) return fail("8");
    if (!ExpectSelection(r)) return fail("9");
    {
        const uint8_t* sysData = nullptr;
        size_t sysSize = 0;
        // Parsing ends here whether or not this part reads; bytes after it are not examined.
        if (ReadTree(r, u"SYSFILES", sysItems, out)) ReadBlock(r, sysData, sysSize);  // not used; errors ignored
    }

    EntryBudget budget(size);
    RegistryEntries regEntries;
    // The same bytes read differently with or without subkeys, so the kind is part of the key.
    std::map<std::pair<int64_t, bool>, std::vector<RelativeValue>> regBlocks;  // by offset and kind of item
    for (const auto& item : regItems) {
        const std::u16string key = RegistryItemToKey(item.path);
        // Items without a usable key are skipped before their offset is checked.
        if (key.empty()) continue;
        out.registryKeys.push_back(key);
        // The sub-reader starts at the offset and is bounded by the block's end, not the file's.
        if (item.offset < 0 || static_cast<uint64_t>(item.offset) >= regSize) return fail("6");
        const bool withSubkeys = item.attributes == 6 || item.attributes == 7 || item.attributes == 8;
        // A second item with the same offset and kind reuses the entries already parsed.
        auto [at, isNew] = regBlocks.try_emplace({item.offset, withSubkeys});
        if (isNew) {
            ValueReader sub(regData + item.offset, regSize - static_cast<size_t>(item.offset), decoders);
            if (!regEntries.Block(sub, withSubkeys, at->second)) return fail("6");
        }
        if (!RegistryEntries::Put(at->second, key, budget, out)) return fail("6");
    }
    FileEntries fileEntries;
    std::map<int64_t, std::vector<RelativeFile>> fileBlocks;  // by offset
    for (const auto& item : fileItems) {
        // Every file item's offset is checked, even for items whose paths later yield no drive
        // path.
        if (item.offset < 0 || static_cast<uint64_t>(item.offset) >= fileSize) return fail("8");
        auto [at, isNew] = fileBlocks.try_emplace(item.offset);
        if (isNew) {
            ValueReader sub(fileData + item.offset, fileSize - static_cast<size_t>(item.offset), decoders);
            if (!fileEntries.Block(sub, at->second)) return fail("8");
        }
        if (!FileEntries::Put(at->second, item.path, budget, out)) return fail("8");
    }
    return out;
}

// The prefix includes the backslash and is case-sensitive: "MACHINE\Soft" becomes
// "HKEY_LOCAL_MACHINE\Soft", while a bare "MACHINE" stays unchanged.
std::u16string LongRegistryRoot(std::u16string_view key) {
    static const std::pair<std::u16string_view, std::u16string_view> roots[] = {
        {u"MACHINE\\", u"HKEY_LOCAL_MACHINE\\"}, {u"USER\\", u"HKEY_USERS\\"}, {u"CLASSES\\", u"HKEY_CLASSES_ROOT\\"}};
    for (const auto& [s, l] : roots)
        if (key.substr(0, s.size()) == s) return std::u16string(l) + std::u16string(key.substr(s.size()));
    return std::u16string(key);
}

// Only the value name is escaped: a"b becomes "a\"b"=-. The key goes between brackets as it is,
// and the trailing empty line separates blocks.
std::vector<std::u16string> UndoLines(const RegistryValue& value) {
    std::u16string escaped;
    for (char16_t ch : value.name) {
        if (ch == u'\\' || ch == u'"') escaped += u'\\';
        escaped += ch;
    }
    return {u"[" + LongRegistryRoot(value.key) + u"]", value.name.empty() ? u"@=-" : u"\"" + escaped + u"\"=-", u""};
}

int64_t AddSize(int64_t total, int64_t size) {
    if (size <= 0) return total;
    // Testing against INT64_MAX - size avoids the overflow itself: a total of INT64_MAX - 5 plus
    // 10 gives INT64_MAX.
    return total > INT64_MAX - size ? INT64_MAX : total + size;
}

// The key stays in its short form here, unlike in UndoLines.
std::u16string RegistryLine(const RegistryValue& value) { return value.key + u"\\\\*VAL*\\\\" + value.name; }

}  // namespace pv::v4
