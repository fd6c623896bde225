// The raw logs of a watched installation and the pure steps of turning them into an install
// protocol: the file events of "log.txt" (written by the driver), the [Registry] lines of an undo
// file, the uninstall entries and services among them, the protocol's name and its text.
// Pure: text in, data out; what needs the system (device names of drives, whether a file exists,
// live registry values) is passed in.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::rawlog {

// ---- log.txt --------------------------------------------------------------------------
// Lines as the driver writes them (CR LF, UTF-16LE):
//   a drive path             this process wrote (created or changed) the file
//   "*" + drive path         the first write of the session to a file that existed before it
//   "<#" + device path, then two marker characters + device path: a folder renamed
//   "<-" + device path, then two marker characters + device path: a file renamed (moved)
//   "+" or "-" + anything    ignored
//   "[" + 6 more characters  a prefix dropped before the line is read

struct World {
    // A kernel device path ("\Device\HarddiskVolume1\...") as a drive path; empty when no drive
    // holds that device.
    std::function<std::u16string(std::u16string_view)> toDrivePath;
    // Whether a file exists now (also a folder counts as not a file).
    std::function<bool(std::u16string_view)> fileExists;
    // Lines inside this folder (upper-cased, no trailing backslash) are the logger's own.
    std::u16string rawLogsFolderUpper;
};

struct FileResult {
    std::vector<std::u16string> added;            // files the setup created and that exist now
    std::vector<std::u16string> changed;          // files that existed before the setup wrote them
    std::vector<std::u16string> replaceOnReboot;  // moved files whose source still waits
    std::vector<std::u16string> renamedFolders;   // "old -> new", for the debug output
};

// Evaluates the joined lines of one protocol: folder renames applied to every line (case-
// insensitive, as the paths were when written), then files kept only when they exist now.
// Lists keep the order of first mention; a path is listed once (case-insensitive).
FileResult EvaluateFileLines(const std::vector<std::u16string>& lines, const World& world);
// The same for the whole text of a joined log (byte-order mark optional), read as views of it.
FileResult EvaluateFileText(std::u16string_view logText, const World& world);

// ---- undo files -----------------------------------------------------------------------

inline constexpr std::u16string_view kValSeparator = u"\\\\*VAL*\\\\";

// Split_RegUndoFile: a "[" line sets the key ("HKEY_LOCAL_MACHINE\" -> "MACHINE\", "HKEY_USERS\"
// -> "USER\", "HKEY_CLASSES_ROOT\" -> "CLASSES\"; a "-" after "[" dropped); "@" adds key +
// separator; a quoted name adds key + separator + name (escapes undone).
std::vector<std::u16string> SplitRegUndoFile(std::u16string_view undoText);
// The same for a text given in parts that each end at a line's end (the last may end without a
// line break): the records of joined journals straight from the journals, say.
std::vector<std::u16string> SplitRegUndoParts(const std::vector<std::u16string_view>& parts);

// Keys of the undo text that are uninstall entries: a key line below
// "MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL" directly followed by a "DisplayName" value line. The keys as
// written (root name included), in order, each once.
std::vector<std::u16string> UninstallCandidates(std::u16string_view undoText);
// The same one by one until `take` accepts one (returns true): the rest of the text is not read.
// Whether one was taken.
bool TakeUninstallCandidate(std::u16string_view undoText, const std::function<bool(const std::u16string&)>& take);

struct UninstallKey {
    std::u16string fullKey;  // upper-cased, "MACHINE\..." or "USER\..."
    std::u16string root;     // "HKEY_LOCAL_MACHINE" or "HKEY_USERS"
    std::u16string key;      // below the root, in the case of the [Registry] line
    bool operator==(const UninstallKey&) const = default;
};
// The uninstall entries among [Registry] lines: value "DISPLAYNAME" of a key below
// "\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\" of the machine or a user. Each once.
std::vector<UninstallKey> UninstallKeys(const std::vector<std::u16string>& registryLines);

// Service names (upper-cased) among [Registry] lines below MACHINE\SYSTEM\ControlSetNNN\Services
// or MACHINE\SYSTEM\CurrentControlSet\Services with a "DisplayName" or "ImagePath" value; never
// "EVENTLOG", "PSCHED" or "SHAREDACCESS".
std::vector<std::u16string> Services(const std::vector<std::u16string>& registryLines);

// The protocol's base name: the last step of the first uninstall key, else the first display
// name, with * ? : / \ " < > | removed; empty when both give nothing. Never "." or "..".
std::u16string ProtocolName(const std::vector<std::u16string>& uninstallFullKeys,
                            const std::vector<std::u16string>& displayNames);

// ---- the protocol text ----------------------------------------------------------------

struct Protocol {
    uint32_t tookMs = 0;
    uint64_t totalBytes = 0;
    std::u16string installDate;  // yyyymmdd
    std::vector<std::u16string> displayNames, uninstallFullKeys, services, registry, filesAdded, filesChanged,
        replaceOnReboot;
    bool prepared = false;  // every list went through PrepareLines already
};

// Sorts case-insensitively and drops lines that differ only in case (the first one stays).
void SortUnique(std::vector<std::u16string>& lines);
// What a list of the protocol holds: its writable lines, sorted and unique.
void PrepareLines(std::vector<std::u16string>& lines);
// The protocol's text (CR LF). The lists are prepared first (unless `prepared` says they are). Files that existed
// before the setup wrote them are in [Files_Changed] (after [Files_Added]); nothing removes them.
std::u16string ComposeProtocol(Protocol p);
// The same text in one byte per unit as it is stored: ASCII as it is, any piece with other units
// (a line, or a section's line break) through `narrow`.
std::string ComposeProtocolBytes(Protocol p, const std::function<std::string(std::u16string_view)>& narrow);
// Lines with a line break or a zero in them could not be read back as one line, and a line that
// begins with "[" would read as a section: such lines are dropped by ComposeProtocol.
bool IsWritableLine(std::u16string_view line);

}  // namespace pv::rawlog
