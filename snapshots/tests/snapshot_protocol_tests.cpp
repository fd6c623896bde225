/*
 * Unit tests for the pure functions that turn a snapshot comparison into an uninstall protocol.
 * They cover leaving out paths a running system changes anyway, splitting a flat registry path
 * into root, key and value name with the help of an existence lookup, finding the Uninstall entry
 * a value belongs to, cleaning display names into file names, and listing service names. The last
 * test fills a ProtocolContent, renders it with ProtocolText and UndoText, and reads both back
 * through the protocol reader and the registry-file parser. The written format is therefore
 * checked against the readers that consume it, not against fixed text.
 */
#include "snapshots/snapshot_protocol.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/text_parse.h"
#include "monitoring/protocol_parse.h"
#include "monitoring/reg_file_parse.h"

using namespace pv::snapshots;

namespace {

// A registry of existing values, upper-cased "ROOT\KEY|NAME".
ValueExists Values(std::set<std::u16string> values) {
    // The callback owns the moved set. It joins root, a backslash, key, a pipe and name, then
    // upper-cases the whole, so ("HKEY_LOCAL_MACHINE", "SOFTWARE\App", "Version") is looked up as
    // "HKEY_LOCAL_MACHINE\SOFTWARE\APP|VERSION". The pipe keeps a backslash inside a value name
    // apart from the key path. Matching ignores case only because every set entry is written
    // upper-case.
    return [values = std::move(values)](std::u16string_view root, std::u16string_view key, std::u16string_view name) {
        return values.count(pv::text::Upper(std::u16string(root) + u"\\" + std::u16string(key) + u"|" +
                                            std::u16string(name))) > 0;
    };
}

// Copies each UTF-16 unit into one char. This is only readable for ASCII, which is all these
// failure messages need.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

}  // namespace

// Noise here means machine crypto keys, certificate URL caches, browser caches, the logs below the
// data folder, MuiCache, UserAssist, shell bags and numbered ControlSet copies. Program files,
// vendor keys and the CurrentControlSet service key must stay in.
TEST(SnapshotProtocol, NoiseOfARunningSystemIsLeftOut) {
    // The data folder is given upper-case, while the logs case below is mixed-case and still
    // counts as noise. The match against the data folder therefore ignores case.
    const std::u16string data = u"C:\\USERS\\PUBLIC\\DOCUMENTS\\PURVANE";
    struct Case {
        const char16_t* path;
        bool noise;
    } cases[] = {
        {u"C:\\ProgramData\\Microsoft\\Crypto\\RSA\\MachineKeys\\abc", true},
        {u"C:\\Users\\me\\AppData\\LocalLow\\Microsoft\\CryptnetUrlCache\\x", true},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Windows\\WebCache\\V01.log", true},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Internet Explorer\\Recovery\\a.dat", true},
        {u"C:\\Users\\me\\AppData\\Local\\Microsoft\\Internet Explorer\\DOMStore\\b", true},
        {u"C:\\Users\\Public\\Documents\\Purvane\\Logs\\x.txt", true},
        {u"C:\\Program Files\\App\\app.exe", false},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Classes\\Local Settings\\MuiCache\\1\\x", true},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\UserAssist\\{G}\\Count\\v", true},
        {u"HKEY_USERS\\S-1-5-21-1\\Software\\Microsoft\\Windows\\Shell\\Bags\\1\\Desktop\\x", true},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\ControlSet001\\Services\\Svc\\ImagePath", true},
        {u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Svc\\ImagePath", false},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App\\Version", false},
        // The data folder's name in a registry path is no file of it.
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\C:\\USERS\\PUBLIC\\DOCUMENTS\\PURVANE", false},
    };
    // Streaming the narrowed path names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(IsNoise(c.path, data), c.noise) << Narrow(c.path);
}

// A flat path joins key and value name with a backslash, and value names may hold backslashes. The
// split therefore cannot simply be taken at the last backslash; the expectations show the key
// chosen is the longest one under which that value exists.
TEST(SnapshotProtocol, ValueNamesWithBackslashesAreSplitAtTheLongestExistingKey) {
    // Each entry lets one case split earlier than its last backslash. "SOFTWARE|GONE\DEEP\X" shows
    // that an existing value on a higher key does not claim a path whose name differs, so that
    // case falls back to the last backslash.
    const auto exists = Values({u"HKEY_LOCAL_MACHINE\\SOFTWARE\\APP|VERSION",
                                u"HKEY_LOCAL_MACHINE\\SOFTWARE\\APP|C:\\PROGRAM FILES\\APP\\APP.EXE",
                                u"HKEY_LOCAL_MACHINE\\SOFTWARE\\APP\\SUB|X\\Y", u"HKEY_LOCAL_MACHINE\\SOFTWARE\\APP\\SUB|",
                                u"HKEY_LOCAL_MACHINE\\SOFTWARE\\APP|DIR\\", u"HKEY_LOCAL_MACHINE\\SOFTWARE|GONE\\DEEP\\X",
                                u"HKEY_USERS\\S-1-5-21-9\\SOFTWARE\\APP|A\\B"});
    struct Case {
        const char16_t* path;
        const char16_t* root;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\Version", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u"Version"},
        // A value named like a path ("C:\Program Files\App\app.exe", as shared-DLL counters are).
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\C:\\Program Files\\App\\app.exe", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App",
         u"C:\\Program Files\\App\\app.exe"},
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\Sub\\x\\y", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App\\Sub", u"x\\y"},
        // The default value: the text ends with the key's backslash.
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\Sub\\", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App\\Sub", u""},
        // A value name that ends with a backslash, on a key without such a subkey.
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\dir\\", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u"dir\\"},
        {u"HKEY_USERS\\S-1-5-21-9\\Software\\App\\a\\b", u"HKEY_USERS", u"S-1-5-21-9\\Software\\App", u"a\\b"},
        // A value gone since: the last backslash, whatever other values the keys above hold.
        {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone\\Deep\\v", u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Gone\\Deep", u"v"},
    };
    for (const auto& c : cases) {
        // The result tests false when the path cannot be split, and otherwise gives root, key and
        // value through the arrow.
        auto n = SplitRegistryPath(c.path, exists);
        ASSERT_TRUE(n) << Narrow(c.path);
        EXPECT_EQ(n->root, c.root);
        EXPECT_EQ(n->key, c.key);
        EXPECT_EQ(n->value, c.value);
    }
    // Refused: HKEY_CURRENT_USER (only HKEY_LOCAL_MACHINE and HKEY_USERS split here), a file path,
    // a root with a single component and so no key, a root name running on without a backslash,
    // and an empty component right after the root.
    for (const char16_t* bad : {u"HKEY_CURRENT_USER\\Software\\x", u"C:\\file", u"HKEY_LOCAL_MACHINE\\Version",
                                u"HKEY_LOCAL_MACHINEX\\a\\b", u"HKEY_LOCAL_MACHINE\\\\x"})
        EXPECT_FALSE(SplitRegistryPath(bad, exists));
}

// UninstallKeyOf gives the upper-cased full key of the entry directly below an Uninstall key,
// including the Wow6432Node and per-user ones. A value deeper inside an entry maps to that entry.
// A value on Uninstall itself, or a value merely named "Uninstall", yields an empty string.
TEST(SnapshotProtocol, UninstallEntriesAreTheKeysDirectlyBelowUninstall) {
    // The path is relative to the root and is reused for several cases.
    const std::u16string u = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    struct Case {
        RegistryName name;
        const char16_t* key;
    } cases[] = {
        {{u"HKEY_LOCAL_MACHINE", u + u"\\App_1", u"DisplayName"},
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\APP_1"},
        {{u"HKEY_LOCAL_MACHINE", u + u"\\App_1\\Sub", u"x"},
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\APP_1"},
        {{u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{G}", u""},
         u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432NODE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\{G}"},
        {{u"HKEY_USERS", u"S-1-5-21-9\\" + u + u"\\Mine", u"DisplayName"},
         u"HKEY_USERS\\S-1-5-21-9\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\MINE"},
        // A value of the Uninstall key itself names no entry (its undo would take every entry).
        {{u"HKEY_LOCAL_MACHINE", u, u"Stray"}, u""},
        {{u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Vendor", u"Uninstall"}, u""},
    };
    // An empty expected key means the value belongs to no entry.
    for (const auto& c : cases) EXPECT_EQ(UninstallKeyOf(c.name), c.key);
}

// The expectations show the cleaning rules. Characters forbidden in file names and control
// characters are removed, and leading spaces and trailing dots and spaces are trimmed. Reserved
// device names get a leading underscore, even before an extension as in "nul.app", while
// "COMPUTER" is kept because it only starts like COM. A name cleaned down to nothing becomes
// empty.
TEST(SnapshotProtocol, FileNamesLoseWhatAFileNameCannotHold) {
    struct Case {
        const char16_t* display;
        const char16_t* clean;
    } cases[] = {
        {u"Fixture App 1.2", u"Fixture App 1.2"},
        {u"A*B?C:D/E\\F\"G<H>I|J", u"ABCDEFGHIJ"},
        {u"Tab\there\r\n", u"Tabhere"},
        {u"Trailing dots...  ", u"Trailing dots"},
        {u"  spaced  ", u"spaced"},
        {u"CON", u"_CON"},
        {u"nul.app", u"_nul.app"},
        {u"Com7", u"_Com7"},
        {u"COMPUTER", u"COMPUTER"},
        {u"???", u""},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanProtocolName(c.display), c.clean);
    // Names are cut to 200 units: 300 'x' characters come back as 200.
    EXPECT_EQ(CleanProtocolName(std::u16string(300, u'x')).size(), 200u);

    // FromSnapshot_1 and _2 are taken, so the numbered fallback must skip to 3.
    std::set<std::u16string> present = {u"FromSnapshot_1.txt", u"FromSnapshot_2.txt"};
    auto exists = [&present](std::u16string_view n) { return present.count(std::u16string(n)) > 0; };
    // The first candidate that cleans to something non-empty names the file, with ".txt" added.
    EXPECT_EQ(ProtocolFileName({u"My: App"}, exists), u"My App.txt");
    // "|||" cleans to nothing, so the second candidate is used.
    EXPECT_EQ(ProtocolFileName({u"|||", u"Second"}, exists), u"Second.txt");
    // With no candidates, or only ones that clean to nothing, the name falls back to the first
    // free FromSnapshot_N.txt.
    EXPECT_EQ(ProtocolFileName({}, exists), u"FromSnapshot_3.txt");
    EXPECT_EQ(ProtocolFileName({u"?"}, exists), u"FromSnapshot_3.txt");
    // When every name is reported taken, the call still returns, with FromSnapshot_999.txt.
    EXPECT_EQ(ProtocolFileName({}, [](std::u16string_view) { return true; }), u"FromSnapshot_999.txt");
}

// A service is the first component below HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services.
// Duplicates differing only in case count once, and the first spelling seen is kept ("Alpha"
// before "ALPHA"). The result is sorted without regard to case. EventLog, Tcpip, PSched and
// SharedAccess are left out, as are HKEY_USERS, a look-alike ServicesX key and a value on Services
// itself.
TEST(SnapshotProtocol, ServicesAreNamedOnceSortedWithoutTheSystemsOwn) {
    auto svc = [](const char16_t* rest) {
        return RegistryName{u"HKEY_LOCAL_MACHINE", std::u16string(u"SYSTEM\\CurrentControlSet\\Services\\") + rest, u"v"};
    };
    // The input order is deliberately unsorted and mixed in case, so both the sorting and the
    // deduplication are exercised.
    const std::vector<RegistryName> r = {
        svc(u"zeta"), svc(u"Alpha\\Parameters"), svc(u"ALPHA"), svc(u"EventLog\\Application\\App"), svc(u"Tcpip\\x"),
        svc(u"PSched"), svc(u"SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules"), svc(u"beta"),
        {u"HKEY_USERS", u"SYSTEM\\CurrentControlSet\\Services\\UserSide", u"v"},
        {u"HKEY_LOCAL_MACHINE", u"SYSTEM\\CurrentControlSet\\ServicesX\\no", u"v"},
        {u"HKEY_LOCAL_MACHINE", u"SYSTEM\\CurrentControlSet\\Services", u"NoService"},
    };
    EXPECT_EQ(ServiceNames(r), (std::vector<std::u16string>{u"Alpha", u"beta", u"zeta"}));
}

// The protocol reads back through the reader the uninstall uses, and its undo file through the
// registry-file reader: every value comes back with its exact name.
TEST(SnapshotProtocol, TextAndUndoReadBackAsTheUninstallReadsThem) {
    // Only the protocol and undo renderers read this content; the split, noise and naming steps
    // are not involved.
    ProtocolContent c;
    // The name with a line break is dropped. FileCount is 2 and TotalBytes is 1000 + 24 = 1024, so
    // it counts in neither the list nor the totals.
    c.files = {{u"C:\\Program Files\\App\\app.exe", 1000}, {u"C:\\Program Files\\App\\readme.txt", 24},
               {u"C:\\Program Files\\App\\bad\nname", 5}};
    // Eight values are given, counting the one pushed below. "two\r\nlines" is dropped, leaving
    // RegistryValues at 7 and seven registry lines and undo keys.
    c.registry = {
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App", u"DisplayName"},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u""},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u"C:\\Program Files\\App\\app.exe"},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u"say \"hi\""},
        {u"HKEY_USERS", u"S-1-5-21-9\\Software\\App", u"Window"},
        {u"HKEY_LOCAL_MACHINE", u"SYSTEM\\CurrentControlSet\\Services\\AppSvc", u"ImagePath"},
        {u"HKEY_LOCAL_MACHINE", u"SOFTWARE\\App", u"two\r\nlines"},
    };
    // The full key is given upper-case with the HKEY_LOCAL_MACHINE root. The protocol writes it
    // with "MACHINE" in its place.
    c.uninstallKeys = {u"HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\APP"};
    // A name that a reader would take for a section header is left out: "[Registry\" would
    // otherwise end the display names and stand for the registry list.
    c.displayNames = {u" App 1.0 ", u"[Registry\\", u" [Files_Added]"};
    // This key keeps its registry line, because that line starts with "MACHINE". It is left out of
    // the Services section, where "[Registry" would stand alone as a line.
    c.registry.push_back({u"HKEY_LOCAL_MACHINE", u"SYSTEM\\CurrentControlSet\\Services\\[Registry", u"Start"});
    // The reader and IsCurrent are the ones the uninstall uses, so a passing check means an
    // uninstall accepts this text.
    const auto lines = pv::protocol::SplitProtocol(ProtocolText(c));
    EXPECT_TRUE(pv::protocol::IsCurrent(lines));
    EXPECT_EQ(pv::protocol::Integer(lines, u"Info", u"FileCount"), 2);
    EXPECT_EQ(pv::protocol::Integer(lines, u"Info", u"FileCount_RenameOnReboot"), 0);
    EXPECT_EQ(pv::protocol::Integer(lines, u"Info", u"TotalBytes"), 1024);
    EXPECT_EQ(pv::protocol::Integer(lines, u"Info", u"RegistryValues"), 7);
    // A protocol built from snapshots is marked with CreatedFromSnapshots = 1.
    EXPECT_EQ(pv::protocol::Integer(lines, u"Info", u"CreatedFromSnapshots"), 1);
    // " App 1.0 " is trimmed. " [Files_Added]" is dropped like "[Registry\", since after trimming
    // it too begins with a bracket.
    EXPECT_EQ(pv::protocol::Section(lines, u"DisplayNames"), (pv::protocol::Lines{u"App 1.0"}));
    EXPECT_EQ(pv::protocol::Section(lines, u"UninstallFullKeys"),
              (pv::protocol::Lines{u"MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\APP"}));
    EXPECT_EQ(pv::protocol::Section(lines, u"Services"), (pv::protocol::Lines{u"AppSvc"}));
    // Each line is the abbreviated root (MACHINE or USER), the key in its given case, a *VAL*
    // marker between doubled backslashes, then the exact value name. The default value leaves
    // nothing after the marker, and names with backslashes or quotes are written unchanged.
    EXPECT_EQ(pv::protocol::Section(lines, u"Registry"),
              (pv::protocol::Lines{
                  u"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\App\\\\*VAL*\\\\DisplayName",
                  u"MACHINE\\SOFTWARE\\App\\\\*VAL*\\\\",
                  u"MACHINE\\SOFTWARE\\App\\\\*VAL*\\\\C:\\Program Files\\App\\app.exe",
                  u"MACHINE\\SOFTWARE\\App\\\\*VAL*\\\\say \"hi\"",
                  u"USER\\S-1-5-21-9\\Software\\App\\\\*VAL*\\\\Window",
                  u"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\AppSvc\\\\*VAL*\\\\ImagePath",
                  u"MACHINE\\SYSTEM\\CurrentControlSet\\Services\\[Registry\\\\*VAL*\\\\Start",
              }));
    EXPECT_EQ(pv::protocol::Section(lines, u"Files_Added"),
              (pv::protocol::Lines{u"C:\\Program Files\\App\\app.exe", u"C:\\Program Files\\App\\readme.txt"}));
    // No file is scheduled for replacement, matching FileCount_RenameOnReboot = 0.
    EXPECT_TRUE(pv::protocol::Section(lines, u"ReplaceFilesOnReboot").empty());
    // The sections come in the order the logger writes them.
    std::vector<std::u16string> order;
    // Only lines starting with '[' are collected, so any data line starting with a bracket would
    // show up as an extra header here.
    for (const auto& l : lines)
        if (!l.empty() && l[0] == u'[') order.push_back(l);
    EXPECT_EQ(order, (std::vector<std::u16string>{u"[Info]", u"[DisplayNames]", u"[UninstallFullKeys]", u"[Services]",
                                                  u"[Registry]", u"[Files_Added]", u"[ReplaceFilesOnReboot]"}));

    // UndoText must come out as a Regedit5 file that parses without problems.
    const auto undo = pv::regfile::ParseText(UndoText(c), nullptr);
    EXPECT_EQ(undo.format, pv::regfile::Format::Regedit5);
    EXPECT_TRUE(undo.problems.empty());
    // One key per kept value, in the protocol's order. Each key holds a single value marked for
    // removal and is not itself removed, so the undo deletes values and never whole keys.
    ASSERT_EQ(undo.keys.size(), 7u);
    const char16_t* names[] = {u"DisplayName", u"", u"C:\\Program Files\\App\\app.exe", u"say \"hi\"", u"Window",
                               u"ImagePath", u"Start"};
    for (size_t i = 0; i < 7; ++i) {
        ASSERT_EQ(undo.keys[i].values.size(), 1u);
        EXPECT_EQ(undo.keys[i].values[0].name, names[i]);
        EXPECT_TRUE(undo.keys[i].values[0].remove);
        EXPECT_FALSE(undo.keys[i].remove);
    }
    // Index 4 is the HKEY_USERS value. It maps to Root::Users with its path below the root kept
    // unchanged.
    EXPECT_EQ(undo.keys[4].root, pv::regfile::Root::Users);
    EXPECT_EQ(undo.keys[4].path, u"S-1-5-21-9\\Software\\App");

    // Empty content gives empty undo text, not a header alone.
    EXPECT_TRUE(UndoText(ProtocolContent{}).empty());
}
