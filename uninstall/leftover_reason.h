// Why a leftover was found and how sure the search is that it belongs to the removed program.
// The leftover list preselects only what is certain (inside the program's own install folder, or
// registry data that names only that folder); everything else is offered unchecked with its
// reason. Pure: paths and registry texts in, a reason out; builds on any platform.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::leftover {

enum class Reason : int {
    None = 0,
    OwnFolder,        // in the removed program's own install folder, or that folder itself
    OwnReference,     // registry data that names only the program's install folder
    SharedReference,  // registry data that names the install folder and other places too
    Reference,        // registry data that refers into the folder in a form not read here
    WatchedFolder,    // a file where the uninstaller was seen deleting, outside the install folder
    ProtocolFolder,   // a file in a folder the program's install protocol lists
    NameMatch,        // found only through the program's name (a protocol matched by its name)
    ProductPlace,     // a data folder or settings key named like the program's folder below the
                      // program folders ("Vendor\Product"): a match of names, so never preselected
};

enum class Confidence : int { Low = 0, Medium = 1, High = 2 };

Confidence ConfidenceOf(Reason reason);
// Preselected in the list: only the findings of high confidence.
inline bool IsPreselected(Reason reason) { return ConfidenceOf(reason) == Confidence::High; }

// How a file or folder came into the list.
enum class FileSource : int {
    InstallFolder,     // the listing of the install folder
    WatchedFolder,     // the listing of a folder where the uninstaller was seen deleting
    ProtocolFolder,    // a folder of the install protocol's added files
    ProtocolByName,    // the same, from a protocol found only by the program's display name
    ProductPlace,      // a data folder named like the program's folder below the program folders
};

// A file's or folder's reason. `path` and `installFolder` are in the plain drive-path form
// (foundation/path_text_parse.h); an empty install folder means the program names none. Where it
// lies decides first: whatever listing found it, a path in the install folder is the program's
// own, and one outside it never is (also when the two names share a beginning: "App" and "AppX").
Reason FileReason(std::u16string_view path, std::u16string_view installFolder, FileSource source);

// A registry finding's reason from the texts of what it would remove (value names and data, with
// environment variables expanded): every drive path written in them ("X:\..." or "X:/...", also
// after "\\?\", "@", "=" or a quote) and every share ("\\server\...") is a reference. All
// references in the install folder: OwnReference; any elsewhere: SharedReference; none found:
// Reference.
Reason RegistryReason(const std::vector<std::u16string>& texts, std::u16string_view installFolder);

// The word a reason is stored under in the uninstall record, and back.
std::u16string_view ReasonWord(Reason reason);
std::optional<Reason> ReasonFromWord(std::u16string_view word);

// What the removal did with a finding.
enum class Outcome : int {
    NotChosen = 0,  // not chosen by the user, or no removal ran
    Removed,        // deleted (files: deleted or wiped)
    Recycled,       // a file moved to the recycle bin
    AlreadyGone,    // not there any more when the removal came to it
    NotEmpty,       // a folder that still held something
    Refused,        // protected, or another program's: never removed
    Failed,         // could not be removed (in use, no access, no backup of it)
};
// Whether the finding went: removed or moved to the recycle bin.
inline bool WentAway(Outcome o) { return o == Outcome::Removed || o == Outcome::Recycled; }
std::u16string_view OutcomeWord(Outcome outcome);
std::optional<Outcome> OutcomeFromWord(std::u16string_view word);

// The word of a finding's kind in the record: 0 file, 1 folder, 2 registry key, 3 registry
// value ("File", "Folder", "RegKey", "RegValue"); "" for others.
std::u16string_view KindWord(int kind);

}  // namespace pv::leftover
