/*
 * Turns the words after the program name into one Command, or into the reason they are none. The
 * help check runs first over every word up to "--". The first word then picks the verb, and
 * "backups" needs a second word. Every later word is either an option, checked against the table
 * AllowedFor gives for that verb, or a target. A last pass checks how many targets the verb takes.
 * The helpers fold only ASCII letters, so option and verb names match in any ASCII case.
 */
#include "programs/console/console_args.h"

#include <string_view>

namespace pv::console {

namespace {

// Only A to Z are folded; every other character, including non-ASCII letters, passes through
// unchanged.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string LowerText(std::u16string_view s) {
    std::u16string out(s);
    for (auto& c : out) c = Lower(c);
    return out;
}

bool IsHelp(std::u16string_view lowered) {
    return lowered == u"--help" || lowered == u"-h" || lowered == u"-?" || lowered == u"/?";
}

// Accepts only plain decimal digits: no sign, no blanks, at most six of them. This bounds the
// value below 1000000 before the range check, so the uint32_t cannot overflow. For example "90"
// gives 90, while "0", "86401" and "1e3" give nothing.
std::optional<uint32_t> ParseSeconds(std::u16string_view s) {
    if (s.empty() || s.size() > 6) return std::nullopt;
    uint32_t v = 0;
    for (char16_t c : s) {
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (v == 0 || v > kMaxTimeoutSeconds) return std::nullopt;
    return v;
}

ParseResult Fail(std::u16string text) { return {std::nullopt, std::move(text)}; }

// Which options a verb takes.
struct Allowed {
    // One flag per option. leftoversNone says whether "--leftovers none" is accepted as well as
    // the other choices.
    bool json = false, csv = false, all = false, quiet = false, leftovers = false, leftoversNone = false, timeout = false;
};

// Verb::Help gets every flag false. The switch lists each enumerator, so a new verb must be added
// here or it falls through to "nothing allowed".
Allowed AllowedFor(Verb v) {
    switch (v) {
        case Verb::List: return {true, true, true, false, false, false, false};
        case Verb::Uninstall: return {true, false, false, true, true, true, true};
        case Verb::Leftovers: return {true, false, false, false, true, false, false};
        case Verb::BackupsList:
        case Verb::BackupsRestore: return {true, false, false, false, false, false, false};
        case Verb::Help: break;
    }
    return {};
}

}  // namespace

std::u16string_view LeftoverChoiceWord(LeftoverChoice c) {
    switch (c) {
        case LeftoverChoice::None: return u"none";
        case LeftoverChoice::Preview: return u"preview";
        case LeftoverChoice::HighConfidence: return u"high-confidence";
        case LeftoverChoice::All: return u"all";
    }
    return u"";
}

// Matching is case-insensitive against the same words LeftoverChoiceWord writes, so
// "High-Confidence" reads as HighConfidence. Any other word, the empty one included, gives
// nothing.
std::optional<LeftoverChoice> LeftoverChoiceFromWord(std::u16string_view word) {
    const std::u16string w = LowerText(word);
    for (LeftoverChoice c : {LeftoverChoice::None, LeftoverChoice::Preview, LeftoverChoice::HighConfidence, LeftoverChoice::All})
        if (w == LeftoverChoiceWord(c)) return c;
    return std::nullopt;
}

ParseResult ParseArguments(const std::vector<std::u16string>& args) {
    // A help word anywhere before "--" wins over everything else, even an unknown verb. The result
    // is a Command left at its default verb, Help, with no error.
    for (const auto& a : args) {
        if (a == u"--") break;
        if (IsHelp(LowerText(a))) return {Command{}, u""};
    }
    // "help" counts only as the first word. Elsewhere it is an ordinary target.
    if (!args.empty() && LowerText(args[0]) == u"help") return {Command{}, u""};
    // Reached only when there are no words at all.
    if (args.empty()) return Fail(u"no command given (purvane --help lists the commands)");

    Command cmd;
    size_t i = 0;
    const std::u16string verb = LowerText(args[i++]);
    if (verb == u"list") cmd.verb = Verb::List;
    else if (verb == u"uninstall") cmd.verb = Verb::Uninstall;
    else if (verb == u"leftovers") cmd.verb = Verb::Leftovers;
    else if (verb == u"backups") {
        if (i >= args.size()) return Fail(u"backups needs \"list\" or \"restore <set>\"");
        const std::u16string sub = LowerText(args[i++]);
        if (sub == u"list") cmd.verb = Verb::BackupsList;
        else if (sub == u"restore") cmd.verb = Verb::BackupsRestore;
        else return Fail(u"backups needs \"list\" or \"restore <set>\", not \"" + args[i - 1] + u"\"");
    } else {
        // The message quotes the word as typed, not the lowered form.
        return Fail(u"unknown command \"" + args[0] + u"\" (purvane --help lists the commands)");
    }

    const Allowed allowed = AllowedFor(cmd.verb);
    // formatGiven and leftoversGiven let a repeated option with the same value pass, while
    // conflicting repeats fail. After "--" (optionsEnded) every word is a target, even one that
    // begins with "--".
    bool formatGiven = false, leftoversGiven = false, optionsEnded = false;
    for (; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        // Anything not starting with two dashes is a target, and so is everything after "--". A
        // single dash followed by more text, such as "-x", is refused as an unknown option. A lone
        // "-" counts as a target.
        if (optionsEnded || a.size() < 2 || a[0] != u'-' || a[1] != u'-') {
            if (!optionsEnded && a.size() >= 1 && a[0] == u'-' && a != u"-")
                return Fail(u"unknown option \"" + a + u"\"");
            cmd.targets.push_back(a);
            continue;
        }
        if (a == u"--") {
            optionsEnded = true;
            continue;
        }
        std::u16string name = LowerText(a);
        std::optional<std::u16string> value;
        // In "--name=value" only the part before "=" is lowered, so the value keeps its case.
        // "--Leftovers=ALL" gives the name "--leftovers" and the value "ALL".
        if (const size_t eq = a.find(u'='); eq != std::u16string::npos) {
            name = LowerText(std::u16string_view(a).substr(0, eq));
            value = a.substr(eq + 1);
        }
        // An "=" value comes first. Otherwise the next word is consumed, whatever it looks like:
        // "--timeout --quiet" takes "--quiet" as the value, which then fails the seconds check.
        // With no next word the result is empty.
        auto takeValue = [&]() -> std::optional<std::u16string> {
            if (value) return value;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto notHere = [&]() { return Fail(u"option \"" + name + u"\" does not belong to this command"); };
        // Each check runs in a fixed order: a stray value, then the verb table, then the conflict
        // test. So "--csv=x" on uninstall reports the value, not the verb.
        if (name == u"--json" || name == u"--csv") {
            const bool json = name == u"--json";
            if (value) return Fail(u"option \"" + name + u"\" takes no value");
            if (json ? !allowed.json : !allowed.csv) return notHere();
            const Format f = json ? Format::Json : Format::Csv;
            if (formatGiven && cmd.format != f) return Fail(u"choose one of --json and --csv");
            cmd.format = f;
            formatGiven = true;
        } else if (name == u"--all") {
            if (value) return Fail(u"option \"--all\" takes no value");
            if (!allowed.all) return notHere();
            cmd.all = true;
        } else if (name == u"--quiet") {
            if (value) return Fail(u"option \"--quiet\" takes no value");
            if (!allowed.quiet) return notHere();
            cmd.quiet = true;
        } else if (name == u"--leftovers") {
            if (!allowed.leftovers) return notHere();
            const auto v = takeValue();
            if (!v) return Fail(u"--leftovers needs one of none, preview, high-confidence, all");
            const auto c = LeftoverChoiceFromWord(*v);
            // "none" is refused unless the verb allows it (only uninstall does). The message then
            // lists only the choices this verb takes.
            if (!c || (*c == LeftoverChoice::None && !allowed.leftoversNone))
                return Fail(u"--leftovers does not take \"" + *v + u"\"" +
                            (allowed.leftoversNone ? u" (none, preview, high-confidence, all)"
                                                   : u" (preview, high-confidence, all)"));
            if (leftoversGiven && cmd.leftovers != *c) return Fail(u"--leftovers is given twice");
            cmd.leftovers = *c;
            leftoversGiven = true;
        } else if (name == u"--timeout") {
            if (!allowed.timeout) return notHere();
            const auto v = takeValue();
            const auto s = v ? ParseSeconds(*v) : std::nullopt;
            if (!s) return Fail(u"--timeout needs a number of seconds from 1 to 86400");
            // No repeat check here, so a second "--timeout" replaces the first.
            cmd.timeoutSeconds = s;
        } else {
            // Reached for any two-dash word not matched above. The message quotes the whole word,
            // value included.
            return Fail(u"unknown option \"" + a + u"\"");
        }
    }

    // Target counts are checked only after all words are read, so options may stand before or
    // after the targets.
    switch (cmd.verb) {
        case Verb::List:
        case Verb::BackupsList:
            if (!cmd.targets.empty()) return Fail(u"unexpected \"" + cmd.targets[0] + u"\"");
            break;
        case Verb::Uninstall:
            if (cmd.targets.empty()) return Fail(u"uninstall needs the id or the exact name of one program");
            if (cmd.targets.size() > 1)
                return Fail(u"uninstall takes one program; a name with blanks goes in quotes");
            break;
        case Verb::Leftovers:
            if (cmd.targets.empty()) return Fail(u"leftovers needs a record or the name of a removed program");
            break;
        case Verb::BackupsRestore:
            if (cmd.targets.size() != 1) return Fail(u"backups restore takes one set (purvane backups list names them)");
            break;
        case Verb::Help: break;
    }
    // An empty argument, such as "" from a shell, passes the loop as a target and is refused here
    // for every verb.
    for (const auto& t : cmd.targets)
        if (t.empty()) return Fail(u"an empty name is no program, record or set");
    return {cmd, u""};
}

}  // namespace pv::console
