// The File Associator's decisions on the text of file-type keys: which extensions are listed,
// the program file and icon of an open command, when an association is broken or changed, which
// verb's command opens a type, the name of a new type key, and the list filters. Pure: no system
// calls; what needs the system (expanding variables, finding a program on the path, whether a
// file exists) is done by the caller.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::assoc {

// Extensions that are never listed (".EXE", ".LNK", ...); any case, with the dot.
bool IsExcludedExtension(std::u16string_view extension);

// An icon location ("file,index") after its variables were expanded: blanks and the double quotes
// around the file removed; the index is the number after the last comma. Without a comma, or when
// the text after the last comma is no number (a comma inside a file name), the whole text is the
// file and the index 0.
struct IconLocation {
    std::u16string file;
    int32_t index = 0;
    bool operator==(const IconLocation&) const = default;
};
IconLocation SplitIconLocation(std::u16string_view expanded);
// The stored form of a chosen icon: file + "," + index.
std::u16string IconLocationText(std::u16string_view file, int32_t index);

// Whether a command names a program at all: not empty and not "%1" or "%1" in double quotes
// (the file opens itself).
bool CommandHasProgram(std::u16string_view command);
// The program file of a command from the program text the command-line reader found in it:
// ".exe" is appended when the file name has no extension at all. A name with another extension
// (".com", ".cmd") stays as it is.
std::u16string ProgramFileOf(std::u16string_view programText);

// A broken association: no command, no description and no icon at all; or a command on a local
// drive outside the system folder whose program (an absolute ".exe" path longer than 7
// characters) does not exist. `programExists` is asked only when the answer depends on it.
struct AssociationText {
    std::u16string command, description, iconFile, program;
};
bool NeedsProgramCheck(const AssociationText& a);
bool IsBroken(const AssociationText& a, const std::function<bool(std::u16string_view)>& programExists);

// The values that an edit changes; a record is changed when it is to be removed or any of them
// differs from what was read (texts without regard to case).
struct EditableValues {
    std::u16string command, iconFull, iconFile;
    int32_t iconIndex = -1;
};
bool IsChanged(bool removeThis, const EditableValues& now, const EditableValues& original);

// The verb whose command opens a type: the "shell" key's default value ("open" when empty); when
// that verb has no command, "open"; when that has none either, the first verb. nullopt when the
// chosen verb has no command. `verbs` are the subkeys of "shell" in their order, each with whether
// it has a "command" subkey.
struct ShellVerb {
    std::u16string name;
    bool hasCommand = false;
};
std::optional<std::u16string> ChooseVerb(std::u16string_view shellDefault, const std::vector<ShellVerb>& verbs);

// The type key made for an extension (without its dot) that has none: extension + "file"; when
// that key exists, + "_HX"; when that exists too, "_HX2", "_HX3" ... so that no existing type is
// taken over. Empty when no free name is found among the first hundred.
std::u16string NewTypeKeyName(std::u16string_view extensionWithoutDot,
                              const std::function<bool(std::u16string_view)>& keyExists);

// The command the edit dialog makes of a chosen program: the path and %1, each in double quotes.
std::u16string CommandForProgram(std::u16string_view path);

// The extension filter of the Options: upper case, blanks removed, split at commas (empty parts
// left out, a leading dot dropped). An empty filter shows everything.
std::vector<std::u16string> ParseExtensionFilter(std::u16string_view text);
bool FilterShows(const std::vector<std::u16string>& filter, std::u16string_view extensionWithoutDot);
// The search field: the text (any case) is part of the extension, the description or the command.
bool SearchMatches(std::u16string_view search, std::u16string_view extensionWithoutDot,
                   std::u16string_view description, std::u16string_view command);

// Type-ahead: whether a typed character extends the search text (not Enter, "&" or "("), and
// whether an extension (without its dot) begins with the typed text, case ignored.
bool TypeAheadKey(char16_t c);
bool TypeAheadMatches(std::u16string_view typed, std::u16string_view extensionWithoutDot);

}  // namespace pv::assoc
