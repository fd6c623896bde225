// The console program's command line as tables: what each command line becomes, and the
// reason a command line is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/console/console_args.h"

namespace {

using namespace pv::console;
using Args = std::vector<std::u16string>;

// Copies each UTF-16 unit into one char as it stands. The command lines here are ASCII, so the
// trace lines and error texts read as they were typed.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One accepted command line: the words as given, then every field the parsed command must carry.
// An empty timeout means no --timeout was given.
struct Accepted {
    Args args;
    Verb verb;
    Format format;
    bool all, quiet;
    LeftoverChoice leftovers;
    std::optional<uint32_t> timeout;
    Args targets;
};

// Verbs, subcommands and option words match without regard to case, as LIST, --CSV and RESTORE
// show. A format given twice is accepted when it is the same format. A help word (--help, help,
// /?, -h) turns the whole line into Help, even after an unknown verb.
TEST(ConsoleArgs, CommandLinesBecomeTheirCommand) {
    // Preview is what a line without --leftovers gets, so most rows use this shorthand.
    const auto P = LeftoverChoice::Preview;
    const Accepted cases[] = {
        {{u"list"}, Verb::List, Format::Text, false, false, P, {}, {}},
        {{u"list", u"--json"}, Verb::List, Format::Json, false, false, P, {}, {}},
        {{u"LIST", u"--CSV", u"--all"}, Verb::List, Format::Csv, true, false, P, {}, {}},
        {{u"list", u"--json", u"--json"}, Verb::List, Format::Json, false, false, P, {}, {}},
        {{u"uninstall", u"machine/App_1"}, Verb::Uninstall, Format::Text, false, false, P, {}, {u"machine/App_1"}},
        // Options before and after the program, in both spellings of a value.
        {{u"uninstall", u"--quiet", u"Some App 2.0", u"--leftovers", u"high-confidence", u"--json"}, Verb::Uninstall,
         Format::Json, false, true, LeftoverChoice::HighConfidence, {}, {u"Some App 2.0"}},
        {{u"uninstall", u"x", u"--leftovers=none"}, Verb::Uninstall, Format::Text, false, false, LeftoverChoice::None, {}, {u"x"}},
        {{u"uninstall", u"x", u"--leftovers=ALL", u"--timeout", u"30"}, Verb::Uninstall, Format::Text, false, false,
         LeftoverChoice::All, 30u, {u"x"}},
        {{u"uninstall", u"x", u"--timeout=86400"}, Verb::Uninstall, Format::Text, false, false, P, 86400u, {u"x"}},
        // After "--" a name that begins with a dash is a name.
        {{u"uninstall", u"--quiet", u"--", u"-odd name-"}, Verb::Uninstall, Format::Text, false, true, P, {}, {u"-odd name-"}},
        {{u"leftovers", u"A.txt", u"Other Program"}, Verb::Leftovers, Format::Text, false, false, P, {}, {u"A.txt", u"Other Program"}},
        {{u"leftovers", u"A", u"--leftovers", u"all", u"--json"}, Verb::Leftovers, Format::Json, false, false,
         LeftoverChoice::All, {}, {u"A"}},
        {{u"backups", u"list", u"--json"}, Verb::BackupsList, Format::Json, false, false, P, {}, {}},
        {{u"backups", u"RESTORE", u"UNINSTALL_2026"}, Verb::BackupsRestore, Format::Text, false, false, P, {}, {u"UNINSTALL_2026"}},
        {{u"--help"}, Verb::Help, Format::Text, false, false, P, {}, {}},
        {{u"help"}, Verb::Help, Format::Text, false, false, P, {}, {}},
        {{u"uninstall", u"x", u"/?"}, Verb::Help, Format::Text, false, false, P, {}, {}},
        {{u"bogus", u"-h"}, Verb::Help, Format::Text, false, false, P, {}, {}},
    };
    // Each row's words are joined with spaces and traced, so a failing row shows which line it
    // was.
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += Narrow(a) + " ";
        SCOPED_TRACE(line);
        const ParseResult r = ParseArguments(c.args);
        // ASSERT ends the whole test at the first refused line. The checks below dereference
        // command, so they cannot run without one.
        ASSERT_TRUE(r.command.has_value()) << Narrow(r.error);
        EXPECT_EQ(r.command->verb, c.verb);
        EXPECT_EQ(r.command->format, c.format);
        EXPECT_EQ(r.command->all, c.all);
        EXPECT_EQ(r.command->quiet, c.quiet);
        EXPECT_EQ(r.command->leftovers, c.leftovers);
        EXPECT_EQ(r.command->timeoutSeconds, c.timeout);
        EXPECT_EQ(r.command->targets, c.targets);
    }
}

// Each refused line must leave command empty and put a reason in error. A row matches only part of
// that reason, so wording around it can change.
TEST(ConsoleArgs, CommandLinesThatAreNoCommandSayWhy) {
    struct Refused {
        Args args;
        std::u16string reasonPart;
    };
    // The timeout accepts whole seconds from 1 to 86400. Zero, 86401, a sign, a unit suffix and
    // 99999999999 (more than 32 bits hold) all get the same "--timeout needs" reason. Options are
    // checked against the verb: --quiet and --timeout only with uninstall, --csv and --all only
    // with list.
    const Refused cases[] = {
        {{}, u"no command"},
        {{u"remove", u"x"}, u"unknown command \"remove\""},
        {{u"backups"}, u"backups needs"},
        {{u"backups", u"drop"}, u"not \"drop\""},
        {{u"list", u"--json", u"--csv"}, u"one of --json and --csv"},
        {{u"list", u"extra"}, u"unexpected \"extra\""},
        {{u"list", u"--quiet"}, u"does not belong"},
        {{u"uninstall", u"x", u"--csv"}, u"does not belong"},
        {{u"uninstall", u"x", u"--all"}, u"does not belong"},
        {{u"leftovers", u"x", u"--quiet"}, u"does not belong"},
        {{u"leftovers", u"x", u"--timeout", u"5"}, u"does not belong"},
        {{u"uninstall"}, u"needs the id or the exact name"},
        {{u"uninstall", u"a", u"b"}, u"takes one program"},
        {{u"uninstall", u""}, u"empty name"},
        {{u"uninstall", u"x", u"--leftovers"}, u"--leftovers needs"},
        {{u"uninstall", u"x", u"--leftovers", u"some"}, u"does not take \"some\""},
        {{u"uninstall", u"x", u"--leftovers=preview", u"--leftovers=all"}, u"given twice"},
        // A search on its own always searches: "none" would be no command at all.
        {{u"leftovers", u"x", u"--leftovers", u"none"}, u"does not take \"none\""},
        {{u"uninstall", u"x", u"--timeout"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--timeout", u"0"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--timeout", u"86401"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--timeout", u"-5"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--timeout", u"12s"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--timeout", u"99999999999"}, u"--timeout needs"},
        {{u"uninstall", u"x", u"--quiet=yes"}, u"takes no value"},
        {{u"list", u"--json=1"}, u"takes no value"},
        {{u"uninstall", u"x", u"--force"}, u"unknown option \"--force\""},
        {{u"uninstall", u"-q", u"x"}, u"unknown option \"-q\""},
        {{u"leftovers"}, u"needs a record or the name"},
        {{u"backups", u"restore"}, u"takes one set"},
        {{u"backups", u"restore", u"a", u"b"}, u"takes one set"},
        {{u"backups", u"list", u"a"}, u"unexpected"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += Narrow(a) + " ";
        SCOPED_TRACE(line);
        const ParseResult r = ParseArguments(c.args);
        // A refusal never comes with a half-filled command.
        EXPECT_FALSE(r.command.has_value());
        EXPECT_NE(r.error.find(c.reasonPart), std::u16string::npos) << Narrow(r.error);
    }
}

// Every choice's word maps back to the same choice. Matching ignores case ("High-Confidence"). A
// prefix such as "high" and the empty word give no choice.
TEST(ConsoleArgs, LeftoverWordsGoBothWays) {
    for (LeftoverChoice c : {LeftoverChoice::None, LeftoverChoice::Preview, LeftoverChoice::HighConfidence, LeftoverChoice::All})
        EXPECT_EQ(LeftoverChoiceFromWord(LeftoverChoiceWord(c)), c);
    EXPECT_EQ(LeftoverChoiceFromWord(u"High-Confidence"), LeftoverChoice::HighConfidence);
    EXPECT_EQ(LeftoverChoiceFromWord(u"high"), std::nullopt);
    EXPECT_EQ(LeftoverChoiceFromWord(u""), std::nullopt);
}

}  // namespace
