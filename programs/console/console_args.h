// The console program's command line: the words after the program name, turned into one
// command with its options. Pure: text in, a command or the reason it is not one out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pv::console {

enum class Verb { Help, List, Uninstall, Leftovers, BackupsList, BackupsRestore };
enum class Format { Text, Json, Csv };
// Which leftovers go after a removal: none searched, searched and only shown, the findings of
// high confidence, or every finding.
enum class LeftoverChoice { None, Preview, HighConfidence, All };

struct Command {
    Verb verb = Verb::Help;
    Format format = Format::Text;
    bool all = false;    // list: updates and system components as well
    bool quiet = false;  // uninstall: the uninstaller's silent form
    LeftoverChoice leftovers = LeftoverChoice::Preview;
    // uninstall: how long the uninstaller may take before the run gives up on it (seconds);
    // unset: the default of the mode (quiet runs have one, runs with a person at the screen none).
    std::optional<uint32_t> timeoutSeconds;
    // uninstall: the program (one); leftovers: records or names (one or more); restore: the set.
    std::vector<std::u16string> targets;
};

struct ParseResult {
    std::optional<Command> command;
    std::u16string error;  // why the words are no command (when command is empty)
};

// Options are recognised in any case, before or after the targets, also as "--name=value";
// "--" ends the options. "--help", "-h", "-?" and "/?" anywhere ask for the help.
ParseResult ParseArguments(const std::vector<std::u16string>& args);

// The word of a leftover choice as the command line and the output write it, and back.
std::u16string_view LeftoverChoiceWord(LeftoverChoice c);
std::optional<LeftoverChoice> LeftoverChoiceFromWord(std::u16string_view word);

// The default time limit of a quiet uninstall, in seconds.
inline constexpr uint32_t kDefaultQuietTimeoutSeconds = 600;
// The largest time limit the command line takes (a day).
inline constexpr uint32_t kMaxTimeoutSeconds = 86400;

}  // namespace pv::console
