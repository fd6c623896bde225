/*
 * Compares snapshots of uninstall entries by their upper-cased id and turns the differences into
 * actions. UninstallWatch keeps the last snapshot and the named entries that were removed at the
 * previous check. Each Check reports additions at once, turns held removals that are still gone
 * into DeepScan actions, and then holds the new removals. QuoteArgument and DeepScanParameters
 * build the command line for a DeepScan action.
 */
#include "foundation/guard_watch.h"

#include <unordered_set>

#include "foundation/text_parse.h"

namespace pv::guard {

namespace {

using IdSet = std::unordered_set<std::u16string>;

IdSet Ids(const std::vector<UninstallEntry>& entries) {
    IdSet ids;
    ids.reserve(entries.size() * 2);
    for (const auto& e : entries) ids.insert(text::Upper(e.id));
    return ids;
}

// A name made only of blanks counts as no name.
bool Named(const UninstallEntry& e) { return !text::Trim(e.displayName).empty(); }

}  // namespace

EntryChanges CompareEntries(const std::vector<UninstallEntry>& before, const std::vector<UninstallEntry>& after) {
    EntryChanges c;
    const IdSet b = Ids(before), a = Ids(after);
    IdSet seen;
    for (const auto& e : after) {
        const std::u16string id = text::Upper(e.id);
        // `seen` keeps entries whose ids differ only in case from being listed twice.
        if (!b.count(id) && seen.insert(id).second) c.added.push_back(e);
    }
    seen.clear();
    for (const auto& e : before) {
        const std::u16string id = text::Upper(e.id);
        if (!a.count(id) && seen.insert(id).second) c.removed.push_back(e);
    }
    return c;
}

std::vector<GuardAction> UninstallWatch::Check(const std::vector<UninstallEntry>& entries,
                                               const WatchSettings& settings, const RemovalFacts& facts) {
    std::vector<GuardAction> actions;
    // On the first check, or while monitoring is off, the snapshot is only learned and anything
    // held is dropped.
    if (first_ || !settings.monitoring) {
        first_ = false;
        known_ = entries;
        pending_.clear();
        return actions;
    }
    const EntryChanges changes = CompareEntries(known_, entries);
    known_ = entries;

    for (const auto& e : changes.added)
        if (Named(e)) {
            // At most one report is made per check, however many named entries appear, and its
            // entry is left empty.
            actions.push_back({GuardAction::Kind::ReportNewInstallation, {}});
            break;
        }

    // What was held since the last check and is still gone now is an uninstall.
    const IdSet now = Ids(entries);
    IdSet scannedNames;
    for (const auto& e : pending_) {
        // An entry that is back, for example an update that rewrote it, is dropped. So is every
        // held entry once uninstall monitoring is off.
        if (now.count(text::Upper(e.id)) || !settings.monitorUninstalls) continue;
        // A missing callback counts as "not handled by the suite".
        if (facts.handledBySuite && facts.handledBySuite(e)) continue;
        // With quick scan on, an entry needs a leftoverFound that exists and returns true. A
        // missing callback counts as nothing found.
        if (settings.quickScan && !(facts.leftoverFound && facts.leftoverFound(e))) continue;
        // One DeepScan per trimmed, upper-cased display name, so two entries named "App" from
        // different views give a single scan.
        if (!scannedNames.insert(text::Upper(text::Trim(e.displayName))).second) continue;
        actions.push_back({GuardAction::Kind::DeepScan, e});
    }
    // The held list is replaced at every check, so an entry is held for exactly one check.
    pending_.clear();
    if (settings.monitorUninstalls)
        for (const auto& e : changes.removed)
            if (Named(e)) pending_.push_back(e);
    return actions;
}

std::u16string QuoteArgument(const std::u16string& arg) {
    std::u16string out = u"\"";
    size_t slashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++slashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere they stay.
        out.append(c == u'"' ? slashes * 2 + 1 : slashes, u'\\');
        slashes = 0;
        out.push_back(c);
    }
    // Trailing backslashes are doubled so they do not escape the closing quote: `C:\dir\` becomes
    // `"C:\dir\\"`.
    out.append(slashes * 2, u'\\');
    return out + u"\"";
}

std::u16string DeepScanParameters(const UninstallEntry& entry) {
    return u"-DEEPSCAN " + QuoteArgument(std::u16string(text::Trim(entry.displayName))) + u" " +
           QuoteArgument(entry.installLocation) + u" " + QuoteArgument(entry.protocolFile);
}

}  // namespace pv::guard
