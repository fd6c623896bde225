// The guard's decisions over lists of uninstall entries: builds for Windows and natively.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

#include "foundation/guard_watch.h"

using namespace pv::guard;

namespace {

// Builds an entry from id, display name and install location, with an empty fourth field, the
// protocol file.
UninstallEntry E(const char16_t* id, const char16_t* name, const char16_t* location = u"") {
    return {id, name, location, u""};
}

using Kind = GuardAction::Kind;
using List = std::vector<UninstallEntry>;

// Ids are compared without regard to case, so hklm64\a matches HKLM64\A despite its new name and
// is neither added nor removed. HKCU\C appears twice but is added once, with the first entry,
// Gamma.
TEST(GuardWatch, CompareEntries) {
    const List before = {E(u"HKLM64\\A", u"Alpha"), E(u"HKLM64\\B", u"Beta"), E(u"HKLM32\\A", u"Alpha 32")};
    const List after = {E(u"hklm64\\a", u"Alpha renamed"), E(u"HKLM32\\A", u"Alpha 32"), E(u"HKCU\\C", u"Gamma"),
                        E(u"HKCU\\C", u"Gamma twice")};
    const EntryChanges c = CompareEntries(before, after);
    ASSERT_EQ(c.added.size(), 1u) << "an id counts once, case does not matter";
    EXPECT_EQ(c.added[0].displayName, u"Gamma");
    ASSERT_EQ(c.removed.size(), 1u);
    EXPECT_EQ(c.removed[0].id, u"HKLM64\\B");
    EXPECT_TRUE(CompareEntries(before, before).added.empty());
    // after holds four entries but only three distinct ids, so three are added when compared with
    // an empty list.
    EXPECT_EQ(CompareEntries({}, after).added.size(), 3u);
    EXPECT_EQ(CompareEntries(before, {}).removed.size(), 3u);
}

// One run of checks: the entries of each check and the actions it should give.
struct Step {
    List entries;
    std::vector<Kind> kinds;
    std::vector<std::u16string> scanned;  // display names of the DeepScan actions
};

// Feeds each step's entries to one UninstallWatch in order, so its state carries from check to
// check. It then compares the action kinds, and the names of the DeepScan actions, with what the
// step expects.
void RunChecks(const char* what, const std::vector<Step>& steps, WatchSettings settings = {}, RemovalFacts facts = {}) {
    UninstallWatch w;
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto actions = w.Check(steps[i].entries, settings, facts);
        std::vector<Kind> kinds;
        std::vector<std::u16string> scanned;
        for (const auto& a : actions) {
            kinds.push_back(a.kind);
            if (a.kind == Kind::DeepScan) scanned.push_back(a.entry.displayName);
        }
        EXPECT_EQ(kinds, steps[i].kinds) << what << ", check " << i;
        EXPECT_EQ(scanned, steps[i].scanned) << what << ", check " << i;
    }
}

TEST(GuardWatch, ChecksOneAfterAnother) {
    // a2 shares Alpha's name and location under another id. unnamed has only blanks as its name,
    // which counts as no name.
    const auto a = E(u"K\\A", u"Alpha", u"C:\\A"), b = E(u"K\\B", u"Beta"), c = E(u"K\\C", u"Gamma"),
               unnamed = E(u"K\\U", u"  "), a2 = E(u"K\\A2", u"Alpha", u"C:\\A");
    RunChecks("the first check only learns", {{{a, b}, {}, {}}, {{a, b}, {}, {}}});
    // The second check sees b and c as new and gives one report. The third check finds nothing new
    // and stays quiet.
    RunChecks("a new entry is reported once, however many came",
        {{{a}, {}, {}}, {{a, b, c}, {Kind::ReportNewInstallation}, {}}, {{a, b, c}, {}, {}}});
    RunChecks("an entry without a name is no installation", {{{a}, {}, {}}, {{a, unnamed}, {}, {}}});
    // A removal is held for one check: the check that sees Alpha gone returns nothing, the next
    // asks for a DeepScan, and the one after is quiet again.
    RunChecks("a removed entry is searched for at the next check",
        {{{a, b}, {}, {}}, {{b}, {}, {}}, {{b}, {Kind::DeepScan}, {u"Alpha"}}, {{b}, {}, {}}});
    // When the removed entry is back by the next check, the held removal is dropped and that check
    // reports an installation instead of a search.
    RunChecks("an update writes the entry again before the next check: no search",
        {{{a, b}, {}, {}}, {{b}, {}, {}}, {{a, b}, {Kind::ReportNewInstallation}, {}}, {{a, b}, {}, {}}});
    // a and a2 vanish together and share the name Alpha, so only one search is asked for.
    RunChecks("one search per name when the program had two entries",
        {{{a, a2, b}, {}, {}}, {{b}, {}, {}}, {{b}, {Kind::DeepScan}, {u"Alpha"}}});
    RunChecks("a removal and an installation in one check",
        {{{a, b}, {}, {}}, {{b, c}, {Kind::ReportNewInstallation}, {}}, {{b, c}, {Kind::DeepScan}, {u"Alpha"}}});
    RunChecks("an unnamed entry removed: no search", {{{a, unnamed}, {}, {}}, {{a}, {}, {}}, {{a}, {}, {}}});
}

TEST(GuardWatch, SettingsAndFacts) {
    const auto a = E(u"K\\A", u"Alpha", u"C:\\A"), b = E(u"K\\B", u"Beta", u"C:\\B"), c = E(u"K\\C", u"Gamma");
    // Both removals are held together, and the scans come in the order the entries were listed,
    // Alpha before Beta.
    const std::vector<Step> removeBoth = {{{a, b}, {}, {}}, {{}, {}, {}}, {{}, {Kind::DeepScan, Kind::DeepScan}, {u"Alpha", u"Beta"}}};
    RunChecks("both removed", removeBoth);

    WatchSettings noUninstalls;
    noUninstalls.monitorUninstalls = false;
    // With monitorUninstalls off, removals never lead to a search, but new installations are still
    // reported.
    RunChecks("uninstall monitoring off: installations only",
        {{{a, b}, {}, {}}, {{c}, {Kind::ReportNewInstallation}, {}}, {{c}, {}, {}}}, noUninstalls);

    WatchSettings off;
    off.monitoring = false;
    RunChecks("monitoring off: nothing", {{{a}, {}, {}}, {{b}, {}, {}}, {{c}, {}, {}}}, off);

    RemovalFacts suite;
    // handledBySuite returns true for Alpha, which drops Alpha's search and leaves Beta's.
    suite.handledBySuite = [](const UninstallEntry& e) { return e.displayName == u"Alpha"; };
    RunChecks("the suite's own uninstall is left to it",
        {{{a, b}, {}, {}}, {{}, {}, {}}, {{}, {Kind::DeepScan}, {u"Beta"}}}, {}, suite);

    WatchSettings quick;
    quick.quickScan = true;
    RemovalFacts found;
    found.leftoverFound = [](const UninstallEntry& e) { return e.installLocation == u"C:\\B"; };
    // With quickScan on, a removed entry is searched only when leftoverFound says yes for it. With
    // no leftoverFound given, the next case searches nothing.
    RunChecks("quick scan: only where something was found",
        {{{a, b}, {}, {}}, {{}, {}, {}}, {{}, {Kind::DeepScan}, {u"Beta"}}}, quick, found);
    RunChecks("quick scan without an answer finds nothing", {{{a, b}, {}, {}}, {{}, {}, {}}, {{}, {}, {}}}, quick);
}

TEST(GuardWatch, SwitchingMonitoring) {
    const auto a = E(u"K\\A", u"Alpha"), b = E(u"K\\B", u"Beta");
    WatchSettings on, off;
    off.monitoring = false;
    UninstallWatch w;
    EXPECT_TRUE(w.Check({a}, on, {}).empty());
    EXPECT_TRUE(w.Check({}, on, {}).empty());  // Alpha held
    // Pending counts the removals held for the next check.
    EXPECT_EQ(w.Pending(), 1u);
    // Switched off: what was held is dropped, what happens meanwhile is learned silently.
    EXPECT_TRUE(w.Check({b}, off, {}).empty());
    EXPECT_EQ(w.Pending(), 0u);
    // b was learned while monitoring was off, so with monitoring back on it is neither new nor
    // lost.
    EXPECT_TRUE(w.Check({b}, on, {}).empty());
    EXPECT_TRUE(w.Check({b}, on, {}).empty());
}

// How the system splits a command line into arguments (the rules of its C run-time).
std::vector<std::u16string> Split(const std::u16string& line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            // Backslashes are special only before a quote: 2n of them give n backslashes and the
            // quote opens or closes quoting, and 2n+1 give n backslashes and a literal quote. For
            // example, three backslashes and a quote give one backslash and a quote. Inside
            // quotes, a doubled quote gives one quote.
            size_t slashes = 0;
            while (i < line.size() && line[i] == u'\\') ++slashes, ++i;
            if (i < line.size() && line[i] == u'"') {
                arg.append(slashes / 2, u'\\');
                if (slashes % 2) arg.push_back(u'"');
                else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') arg.push_back(u'"'), ++i;
                else quoted = !quoted;
                ++i;
            } else {
                arg.append(slashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) arg.push_back(line[i++]);
            }
        }
        // An argument is kept even when it is empty, so a pair of quotes yields an empty argument,
        // which the empty location and protocol case needs.
        args.push_back(arg);
    }
    return args;
}

// DeepScanParameters must quote and escape the name, location and protocol file so that they come
// back unchanged after -DEEPSCAN. A trailing backslash before the closing quote, and backslashes
// just before a quote in the name, are the hard cases.
TEST(GuardWatch, DeepScanArgumentsComeBackWhole) {
    struct Case {
        const char* what;
        UninstallEntry e;
    } cases[] = {
        {"plain", {u"K", u"Alpha", u"C:\\Program Files\\Alpha", u"C:\\logs\\Alpha.txt"}},
        {"location with a trailing backslash", {u"K", u"Alpha 2.0", u"C:\\Program Files\\Alpha\\", u""}},
        {"quotes in the name", {u"K", u"The \"Best\" Tool", u"C:\\T", u""}},
        {"backslashes before a quote", {u"K", u"a\\\\\"b", u"\\\\server\\share\\", u"x"}},
        {"empty location and protocol", {u"K", u"Gamma", u"", u""}},
        {"unicode", {u"K", u"\u65e5\u672c\u8a9e \u00e9", u"C:\\\u00e9", u""}},
    };
    for (const auto& c : cases) {
        const std::u16string line = u"PVFREE.exe " + DeepScanParameters(c.e);
        const std::vector<std::u16string> want = {u"PVFREE.exe", u"-DEEPSCAN", c.e.displayName, c.e.installLocation,
                                                  c.e.protocolFile};
        EXPECT_EQ(Split(line), want) << c.what;
#ifdef _WIN32
        int argc = 0;
        // The char16_t units are passed as wchar_t, which matches on Windows, where wchar_t is 16
        // bits. The array CommandLineToArgvW returns is freed with LocalFree.
        LPWSTR* argv = ::CommandLineToArgvW(reinterpret_cast<const wchar_t*>(line.c_str()), &argc);
        ASSERT_NE(argv, nullptr);
        std::vector<std::u16string> got;
        for (int i = 0; i < argc; ++i) got.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
        ::LocalFree(argv);
        EXPECT_EQ(got, want) << c.what << " (the system's splitter)";
#endif
    }
    // The name is sent without blanks around it.
    EXPECT_EQ(DeepScanParameters({u"K", u"  Alpha ", u"", u""}), u"-DEEPSCAN \"Alpha\" \"\" \"\"");
}

}  // namespace
