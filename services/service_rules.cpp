/*
 * Pure rules behind the service list: mapping manager states and registry start values to the
 * list's codes and back, judging a service by its community rating, parsing the needed-services
 * list and registry multi-strings, and collecting transitive dependencies from a node graph. None
 * of them touch the system; the service manager code feeds them the data it read.
 */
#include "services/service_rules.h"

#include <algorithm>
#include <map>

#include "foundation/text_parse.h"

namespace pv::services {

// Pending states count as the state they head for, so a starting service shows as running.
int ListStateOf(uint32_t currentState) {
    switch (currentState) {
        case 4:  // running
        case 2:  // start pending
            return kStateRunning;
        case 1:  // stopped
        case 3:  // stop pending
            return kStateStopped;
        default:
            return kStateOther;
    }
}

// A missing Start reads as 0. Delayed needs automatic start, a Vista-or-later system and a
// DelayedAutostart of exactly 1; a Start of 7, for example, is above 4 and gives -1.
int StartTypeOf(std::optional<uint32_t> start, std::optional<uint32_t> delayedAutostart, bool vistaOrLater) {
    const uint32_t s = start.value_or(0);
    if (s == kStartAutomatic && vistaOrLater && delayedAutostart == 1u) return kStartDelayed;
    // A value no start type has is shown as "other", not as a type it is not.
    return s <= 4 ? static_cast<int>(s) : -1;
}

// Automatic on Vista or later also writes DelayedAutostart 0, which clears an earlier delayed
// flag; delayed before Vista, or any unknown type, gives nullopt.
std::optional<StartValues> StartValuesFor(int startType, bool vistaOrLater) {
    StartValues v;
    switch (startType) {
        case kStartManual: v.start = 3; break;
        case kStartDisabled: v.start = 4; break;
        case kStartAutomatic:
            v.start = 2;
            if (vistaOrLater) v.delayedAutostart = 0;
            break;
        case kStartDelayed:
            if (!vistaOrLater) return std::nullopt;
            v.start = 2;
            v.delayedAutostart = 1;
            break;
        default: return std::nullopt;
    }
    return v;
}

// Automatic start with an average of 1.5 and 3 votes is unneeded; with 2 votes it is not, and a
// manual or disabled service never is.
bool IsUnneeded(int startType, float average, int32_t votes) {
    return (startType == kStartAutomatic || startType == kStartDelayed) && average <= 1.5f && votes > 2;
}

// Blank lines and those starting with ';' or '#' are skipped; names are upper-cased so that
// lookups ignore case.
std::set<std::u16string> ParseNeededServices(std::u16string_view text) {
    std::set<std::u16string> out;
    for (const std::u16string& raw : text::SplitLines(text)) {
        const std::u16string_view line = text::Trim(raw);
        if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
        out.insert(text::Upper(line));
    }
    return out;
}

// Each string runs to the next NUL; the first empty one ends the list, and a last string without a
// NUL is still taken. "A\0B\0\0X" yields A and B.
std::vector<std::u16string> ParseMultiString(std::u16string_view units) {
    std::vector<std::u16string> out;
    size_t at = 0;
    while (at < units.size()) {
        size_t end = units.find(u'\0', at);
        if (end == std::u16string_view::npos) end = units.size();
        if (end == at) break;  // the empty string ends the list
        out.emplace_back(units.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Bytes are paired little-endian into UTF-16 units; an odd last byte is dropped.
std::vector<std::u16string> ParseMultiString(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return ParseMultiString(std::u16string_view(units));
}

// Case-insensitive throughout: nodes and edges are keyed by upper-cased names. A depth-first walk
// with `seen` visits each name once, so cycles end and the start name itself is never reported.
std::vector<std::u16string> DependencyNames(const std::vector<ServiceNode>& graph, std::u16string_view name,
                                            bool dependents) {
    std::map<std::u16string, size_t> index;  // upper-cased key name -> node
    for (size_t i = 0; i < graph.size(); ++i) index.emplace(text::Upper(graph[i].name), i);
    // Edges as upper-cased names: from a service to what it depends on, or the reverse.
    std::map<std::u16string, std::vector<std::u16string>> edges;
    std::map<std::u16string, std::u16string> spelled;  // upper-cased -> as first written
    for (const ServiceNode& n : graph) {
        const std::u16string from = text::Upper(n.name);
        spelled.emplace(from, n.name);
        for (const std::u16string& d : n.dependsOn) {
            const std::u16string to = text::Upper(d);
            spelled.emplace(to, d);
            if (dependents) edges[to].push_back(from);
            else edges[from].push_back(to);
        }
    }
    const std::u16string start = text::Upper(name);
    std::set<std::u16string> seen{start};
    std::vector<std::u16string> todo{start}, found;
    while (!todo.empty()) {
        const std::u16string at = std::move(todo.back());
        todo.pop_back();
        const auto e = edges.find(at);
        if (e == edges.end()) continue;
        for (const std::u16string& next : e->second) {
            if (!seen.insert(next).second) continue;
            found.push_back(next);
            // A group is shown, not followed: its members are not named in the list.
            if (!next.empty() && next.front() != kGroupPrefix) todo.push_back(next);
        }
    }
    std::vector<std::u16string> names;
    std::set<std::u16string> shown;
    // A group shows without its prefix, a known service by its display name (else its key name),
    // and anything else as first written; texts that differ only in case appear once.
    for (const std::u16string& key : found) {
        const std::u16string& written = spelled[key];
        std::u16string text;
        if (!written.empty() && written.front() == kGroupPrefix) {
            text = written.substr(1);
        } else if (const auto i = index.find(key); i != index.end()) {
            const ServiceNode& n = graph[i->second];
            text = n.displayName.empty() ? n.name : n.displayName;
        } else {
            text = written;
        }
        if (!text.empty() && shown.insert(text::Upper(text)).second) names.push_back(std::move(text));
    }
    // Case-insensitive order, with an exact comparison breaking ties so the order is always the
    // same.
    std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        const std::u16string ua = text::Upper(a), ub = text::Upper(b);
        return ua != ub ? ua < ub : a < b;
    });
    return names;
}

// Checked in order: needed, fewer than 3 votes, bad (1.5 or less), good (4 or more); averages in
// between give NoRating. An average of 4.2 with 5 votes on a disabled service gives GoodSwitchOn.
Advice AdviceFor(bool needed, int startType, float average, int32_t votes) {
    if (needed) return Advice::Needed;
    if (votes < 3) return Advice::NoRating;
    if (average <= 1.5f) return IsUnneeded(startType, average, votes) ? Advice::BadSwitchOff : Advice::BadKeep;
    if (average >= 4.0f) {
        const bool starts = startType == kStartAutomatic || startType == kStartDelayed || startType == kStartManual;
        return starts ? Advice::GoodKeep : Advice::GoodSwitchOn;
    }
    return Advice::NoRating;
}

}  // namespace pv::services
