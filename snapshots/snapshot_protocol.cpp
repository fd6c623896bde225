/*
 * Turns the added files and registry values of two snapshots into a protocol text and into a
 * registry file that deletes those values. SplitRegistryPath breaks registry paths into root, key
 * and value name. ProtocolText writes the [Info] counts and the list sections line by line, and
 * UndoText writes one deletion entry per usable value. Helpers drop entries that cannot be written
 * as a single list line, derive uninstall keys and service names from keys, and pick a file name.
 */
#include "snapshots/snapshot_protocol.h"

#include <algorithm>

#include "foundation/text_parse.h"

namespace pv::snapshots {

namespace {

using text::Upper;

bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

// The do-while writes 0 as "0". Digits are inserted at the front, least significant first.
std::u16string Num(uint64_t n) {
    std::u16string s;
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n);
    return s;
}

constexpr std::u16string_view kMachine = u"HKEY_LOCAL_MACHINE", kUsers = u"HKEY_USERS";
constexpr std::u16string_view kUninstallPart = u"\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";
// Joins the key and the value name in each [Registry] line.
constexpr std::u16string_view kSeparator = u"\\\\*VAL*\\\\";

// Orders case-insensitively, comparing text::UpperUnit of each unit. When one string is a prefix
// of the other, the shorter one sorts first.
int CompareI(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = text::UpperUnit(a[i]), y = text::UpperUnit(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool IsFilePath(std::u16string_view path) { return path.size() >= 3 && path[1] == u':' && path[2] == u'\\'; }

bool IsNoise(std::u16string_view path, std::u16string_view upperDataFolder) {
    const std::u16string up = Upper(path);
    if (IsFilePath(path)) {
        static constexpr std::u16string_view kFiles[] = {
            u"\\MICROSOFT\\CRYPTO\\RSA\\MACHINEKEYS", u"\\MICROSOFT\\CRYPTNETURLCACHE", u"\\MICROSOFT\\WINDOWS\\WEBCACHE",
            u"\\MICROSOFT\\INTERNET EXPLORER\\RECOVERY", u"\\MICROSOFT\\INTERNET EXPLORER\\DOMSTORE"};
        for (auto p : kFiles)
            if (Contains(up, p)) return true;
        // upperDataFolder is compared with the upper-cased path as given, so the caller must pass
        // it in upper case. An empty folder skips this test.
        return !upperDataFolder.empty() && Contains(up, upperDataFolder);
    }
    static constexpr std::u16string_view kKeys[] = {u"\\LOCAL SETTINGS\\MUICACHE\\",
                                                    u"\\WINDOWS\\CURRENTVERSION\\EXPLORER\\USERASSIST\\",
                                                    u"\\WINDOWS\\SHELL\\BAGS\\"};
    for (auto p : kKeys)
        if (Contains(up, p)) return true;
    return Contains(up, u"HKEY_LOCAL_MACHINE\\SYSTEM\\") && !Contains(up, u"CURRENTCONTROLSET");
}

std::optional<RegistryName> SplitRegistryPath(std::u16string_view path, const ValueExists& exists) {
    RegistryName n;
    std::u16string_view rest;
    // A root matches case-insensitively only when a backslash follows it. It is stored in its
    // canonical spelling, which ServiceNames later compares exactly.
    for (auto root : {kMachine, kUsers})
        if (path.size() > root.size() && text::StartsWithI(path, root) && path[root.size()] == u'\\') {
            n.root = std::u16string(root);
            rest = path.substr(root.size() + 1);
        }
    if (n.root.empty()) return std::nullopt;
    const size_t last = rest.rfind(u'\\');
    if (last == std::u16string_view::npos || last == 0) return std::nullopt;  // no key
    size_t split = last;
    // Without exists, the value name is everything after the last backslash. With it, backslashes
    // are tried from the right, and the first split whose value exists wins. For
    // HKEY_USERS\S\Run\a\b, if no value b exists in S\Run\a but a value a\b exists in S\Run, the
    // key is S\Run and the value is a\b. When no split reports a value, the last backslash is
    // used.
    if (exists)
        for (size_t at = last; at != std::u16string_view::npos && at > 0; at = rest.rfind(u'\\', at - 1))
            if (exists(n.root, rest.substr(0, at), rest.substr(at + 1))) {
                split = at;
                break;
            }
    n.key = std::u16string(rest.substr(0, split));
    n.value = std::u16string(rest.substr(split + 1));
    return n;
}

std::u16string UninstallKeyOf(const RegistryName& name) {
    const std::u16string key = Upper(name.key);
    // The key with a leading backslash, so that "SOFTWARE\MICROSOFT\..." matches the part too.
    const std::u16string probe = u"\\" + key + u"\\";
    // Take key Software\Microsoft\Windows\CurrentVersion\Uninstall\App\Sub under
    // HKEY_LOCAL_MACHINE. The probe ends in ...\UNINSTALL\APP\SUB\, entryEnd is the backslash
    // after APP, and the result is
    // HKEY_LOCAL_MACHINE\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\APP.
    const size_t at = probe.find(kUninstallPart);
    if (at == std::u16string::npos) return {};
    const size_t entryStart = at + kUninstallPart.size();
    if (entryStart >= probe.size()) return {};  // a value of the Uninstall key itself
    const size_t entryEnd = probe.find(u'\\', entryStart);
    if (entryEnd == entryStart) return {};
    return Upper(name.root) + u"\\" + probe.substr(1, entryEnd - 1);
}

std::u16string CleanProtocolName(std::u16string_view displayName) {
    std::u16string s;
    for (char16_t c : displayName) {
        // Control characters and the characters Windows forbids in file names are dropped. The
        // result is then cut to 200 units, stripped of trailing spaces and dots, and trimmed.
        if (c < 0x20 || c == 0x7F) continue;
        if (std::u16string_view(u"*?:/\\\"<>|").find(c) != std::u16string_view::npos) continue;
        s += c;
    }
    if (s.size() > 200) s.resize(200);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'.')) s.pop_back();
    const std::u16string_view lead = text::Trim(s);
    s = std::u16string(lead);
    if (s.empty()) return s;
    // A device name stays a device with any extension after it.
    const std::u16string up = Upper(s.substr(0, s.find(u'.')));
    const std::u16string_view stem = text::Trim(up);
    static constexpr std::u16string_view kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    bool device = std::find(std::begin(kDevices), std::end(kDevices), stem) != std::end(kDevices);
    // Reserved device names are caught with any extension, because the stem is taken before the
    // first dot. Both con.txt and COM1.log get a leading underscore.
    if (stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) && stem[3] >= u'0' && stem[3] <= u'9')
        device = true;
    if (device) s.insert(s.begin(), u'_');
    return s;
}

std::u16string ProtocolFileName(const std::vector<std::u16string>& displayNames,
                                const std::function<bool(std::u16string_view fileName)>& exists) {
    for (const auto& d : displayNames) {
        const std::u16string clean = CleanProtocolName(d);
        if (!clean.empty()) return clean + u".txt";
    }
    for (int i = 1; i <= 999; ++i) {
        std::u16string name = u"FromSnapshot_" + Num(static_cast<uint64_t>(i)) + u".txt";
        // Otherwise returns the first FromSnapshot_N.txt for which exists reports nothing. Without
        // an exists function this is FromSnapshot_1.txt, and at 999 the name is returned whether
        // it exists or not.
        if (i == 999 || !exists || !exists(name)) return name;
    }
    return u"FromSnapshot_999.txt";
}

std::u16string ShortRoot(std::u16string_view path) {
    static constexpr std::pair<std::u16string_view, std::u16string_view> kRoots[] = {
        {u"HKEY_LOCAL_MACHINE\\", u"MACHINE\\"}, {u"HKEY_USERS\\", u"USER\\"}, {u"HKEY_CLASSES_ROOT\\", u"CLASSES\\"}};
    for (const auto& [from, to] : kRoots)
        if (text::StartsWithI(path, from)) return std::u16string(to) + std::u16string(path.substr(from.size()));
    return std::u16string(path);
}

std::vector<std::u16string> ServiceNames(const std::vector<RegistryName>& registry) {
    constexpr std::u16string_view kPrefix = u"SYSTEM\\CURRENTCONTROLSET\\SERVICES\\";
    std::vector<std::u16string> out;
    for (const auto& r : registry) {
        if (r.root != kMachine) continue;
        const std::u16string full = r.key + u"\\";
        if (!text::StartsWithI(full, kPrefix)) continue;
        // full ends in a backslash, so end is found for a key that names the service itself. The
        // key SYSTEM\CURRENTCONTROLSET\SERVICES on its own yields an empty name and is skipped.
        const size_t end = full.find(u'\\', kPrefix.size());
        const std::u16string name = full.substr(kPrefix.size(), end - kPrefix.size());
        if (name.empty()) continue;
        const std::u16string up = Upper(name);
        if (up == u"EVENTLOG" || up == u"PSCHED" || up == u"SHAREDACCESS" || up == u"TCPIP") continue;
        out.push_back(name);
    }
    // The stable sort followed by unique keeps, among names equal apart from case, the spelling
    // that came first in the input.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return CompareI(a, b) < 0; });
    out.erase(std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return CompareI(a, b) == 0; }),
              out.end());
    return out;
}

bool FitsOneLine(std::u16string_view text) {
    return text.find(u'\r') == std::u16string_view::npos && text.find(u'\n') == std::u16string_view::npos;
}

namespace {

// A value line needs a non-empty key, and neither the key nor the value name may hold CR or LF,
// which would split the line.
bool UsableRegistry(const RegistryName& r) { return FitsOneLine(r.key) && FitsOneLine(r.value) && !r.key.empty(); }

// A line of a list section: one line, and not one that a reader would take for a section header
// (a display name or service name such as "[Registry\" would otherwise end the list early).
bool ListLine(std::u16string_view t) {
    if (!FitsOneLine(t)) return false;
    const std::u16string_view trimmed = text::Trim(t);
    return trimmed.empty() || trimmed[0] != u'[';
}

}  // namespace

std::u16string ProtocolText(const ProtocolContent& c) {
    // The [Info] counts use the same filters as the list sections, so they agree with the lines
    // written below.
    uint64_t files = 0, bytes = 0, values = 0;
    for (const auto& f : c.files)
        if (ListLine(f.path)) {
            ++files;
            bytes += f.size;
        }
    for (const auto& r : c.registry) values += UsableRegistry(r) ? 1 : 0;
    std::u16string t;
    auto line = [&t](std::u16string_view s) {
        t += s;
        t += u"\r\n";
    };
    line(u"[Info]");
    line(u"Protocolversion = 103");
    line(u"Install took ms = 0");
    line(u"FileCount = " + Num(files));
    line(u"FileCount_RenameOnReboot = 0");
    line(u"TotalBytes = " + Num(bytes));
    line(u"RegistryValues = " + Num(values));
    line(u"CreatedFromSnapshots = 1");
    line(u"");
    line(u"[DisplayNames]");
    for (const auto& d : c.displayNames)
        if (ListLine(d)) line(text::Trim(d));
    line(u"");
    line(u"[UninstallFullKeys]");
    for (const auto& k : c.uninstallKeys)
        if (ListLine(k)) line(ShortRoot(k));
    line(u"");
    line(u"[Services]");
    for (const auto& s : ServiceNames(c.registry))
        if (ListLine(s)) line(s);
    line(u"");
    line(u"[Registry]");
    for (const auto& r : c.registry)
        if (UsableRegistry(r)) line(ShortRoot(r.root + u"\\" + r.key) + std::u16string(kSeparator) + r.value);
    line(u"");
    line(u"[Files_Added]");
    for (const auto& f : c.files)
        if (ListLine(f.path)) line(f.path);
    line(u"");
    line(u"[ReplaceFilesOnReboot]");
    line(u"");
    return t;
}

// Each backslash or double quote is preceded by a backslash, as value names in a .reg file
// require.
std::u16string EscapeValueName(std::u16string_view name) {
    std::u16string s;
    for (char16_t c : name) {
        if (c == u'\\' || c == u'"') s += u'\\';
        s += c;
    }
    return s;
}

std::u16string UndoText(const ProtocolContent& c) {
    std::u16string t;
    for (const auto& r : c.registry) {
        if (!UsableRegistry(r)) continue;
        t += u"[" + r.root + u"\\" + r.key + u"]\r\n";
        // =- deletes the named value, and @ stands for the default value, whose name is empty. The
        // key line uses the full root name, not ShortRoot.
        t += r.value.empty() ? std::u16string(u"@=-") : u"\"" + EscapeValueName(r.value) + u"\"=-";
        t += u"\r\n\r\n";
    }
    // With no usable value the result is empty, rather than a header on its own.
    if (t.empty()) return t;
    return u"Windows Registry Editor Version 5.00\r\n\r\n" + t;
}

}  // namespace pv::snapshots
