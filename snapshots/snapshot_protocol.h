// An install protocol made from the added entries of two snapshots: which entries are noise,
// which uninstall entries the installation created, the protocol's file name, its text and its
// registry undo text. Pure: what needs the live registry (whether a key exists, an entry's
// display name) is asked through functions the caller passes; the file I/O is the writer's
// (snapshots/snapshot_store.h).
//
// The protocol has the form the logger writes and the uninstall reads: "[Info]" counts, then
// [DisplayNames], [UninstallFullKeys], [Services], [Registry], [Files_Added] and
// [ReplaceFilesOnReboot], lines ending CR LF; the undo file deletes every value the installation
// added.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::snapshots {

// A comparison entry's path names a file when its second and third characters are ":\".
bool IsFilePath(std::u16string_view path);

// Entries a running system adds by itself (caches, key stores, shell state, the control sets
// other than the current one, and the suite's own data folder), left out of a protocol.
// upperDataFolder: the suite's data folder, upper-cased (empty: none).
bool IsNoise(std::u16string_view path, std::u16string_view upperDataFolder);

// Whether a value exists in the live registry (empty name: the key's default value).
// root: "HKEY_LOCAL_MACHINE" or "HKEY_USERS".
using ValueExists =
    std::function<bool(std::u16string_view root, std::u16string_view key, std::u16string_view value)>;

// A registry entry's path ("HKEY_LOCAL_MACHINE\" or "HKEY_USERS\" + key path + "\" + value
// name) split into key and value name. A value name may itself hold backslashes, so the split is
// the one, from the last backslash backwards, whose key holds a value of that name in the
// registry; when none does (the value went since the snapshot) the split is at the last
// backslash. A path that ends with a backslash names the key's default value (empty name).
struct RegistryName {
    std::u16string root;  // "HKEY_LOCAL_MACHINE" or "HKEY_USERS"
    std::u16string key;   // below the root
    std::u16string value; // empty: the default value
};
std::optional<RegistryName> SplitRegistryPath(std::u16string_view path, const ValueExists& exists);

// The uninstall entry an added registry value belongs to, upper-cased with its long root
// ("HKEY_LOCAL_MACHINE\SOFTWARE\...\UNINSTALL\NAME"); empty when the value is not inside an
// entry (values of the Uninstall key itself belong to none).
std::u16string UninstallKeyOf(const RegistryName& name);

// The protocol's base name from a display name: every character a file name cannot hold
// (asterisk, question mark, colon, slash, backslash, double quote, less-than, greater-than,
// vertical bar, control characters) removed, blanks and dots trimmed at the end, device names
// ("CON", "NUL", "COM1"...) given a leading "_", at most 200 characters. Empty when nothing is left.
std::u16string CleanProtocolName(std::u16string_view displayName);

// The protocol's file name (with ".txt") in the log folder: the first display name that cleans
// to a name; otherwise "FromSnapshot_" with the first number from 1 to 999 whose file does not
// exist (999 when all do).
std::u16string ProtocolFileName(const std::vector<std::u16string>& displayNames,
                                const std::function<bool(std::u16string_view fileName)>& exists);

// "HKEY_LOCAL_MACHINE\", "HKEY_USERS\" and "HKEY_CLASSES_ROOT\" at the start written as the
// protocol's "MACHINE\", "USER\" and "CLASSES\".
std::u16string ShortRoot(std::u16string_view path);

// The services among the registry entries: the name after
// "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\" in its own case, without the system's
// own ("EVENTLOG", "PSCHED", "SHAREDACCESS", "TCPIP"), sorted without regard to case, once each.
std::vector<std::u16string> ServiceNames(const std::vector<RegistryName>& registry);

struct AddedFile {
    std::u16string path;
    uint64_t size = 0;
};

struct ProtocolContent {
    std::vector<AddedFile> files;
    std::vector<RegistryName> registry;  // split against the live registry
    std::vector<std::u16string> uninstallKeys;  // upper-cased, long roots
    std::vector<std::u16string> displayNames;
};

// The protocol's text. Entries whose names hold a line break (they would break the line form of
// both files) are left out here as in the undo text.
std::u16string ProtocolText(const ProtocolContent& content);

// The undo text (to be written as UTF-16LE with its mark): the header, and per registry entry its
// key in brackets and the value's deletion ("name"=- with backslash and double quote escaped,
// @=- for the default value). Empty when there is no registry entry.
std::u16string UndoText(const ProtocolContent& content);

// A value name as the registry editor's text quotes it: backslash and double quote escaped.
std::u16string EscapeValueName(std::u16string_view name);

// Whether an entry can stand in a line of the protocol and the undo file.
bool FitsOneLine(std::u16string_view text);

}  // namespace pv::snapshots
