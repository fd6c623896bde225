/*
 * Text-only rules for the Internet Cleaner: building the safe-cookie set, matching cookie hosts
 * against it, reading Firefox's custom cache folder, remapping paths to other users and finding
 * orphaned Opera icons. Each function is a pure transform of its arguments, so the caller supplies
 * file texts and folder listings and acts on the results.
 */
#include "cleaners/internet_cleaner_rules.h"

#include "foundation/text_parse.h"

namespace pv::ic {

namespace {
bool Contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }
}  // namespace

// Entries are trimmed and upper-cased, so the set is always matched in upper case. Blank entries
// are dropped and duplicates collapse into one.
SafeHosts MakeSafeHosts(const std::vector<std::u16string>& entries) {
    SafeHosts out;
    for (const auto& e : entries) {
        const std::u16string_view t = text::Trim(e);
        if (!t.empty()) out.insert(text::Upper(t));
    }
    return out;
}

bool IsSafeCookieHost(std::u16string_view text, const SafeHosts& safe) {
    std::u16string host(text);
    // A ":\" marks a cookie file path rather than a host. Only the name after the last backslash
    // is kept, and everything from the first "[" to the last "]" is cut, so "C:\x\site.com[2]"
    // becomes "site.com".
    if (Contains(host, u":\\")) {
        host.erase(0, host.rfind(u'\\') + 1);
        const size_t open = host.find(u'['), close = host.rfind(u']');
        if (open != std::u16string::npos && close != std::u16string::npos && close >= open) host.erase(open, close - open + 1);
    }
    // The leading dot and trailing slash are checked before trimming, so they are only removed
    // when they are the very first and last characters.
    if (!host.empty() && host.front() == u'.') host.erase(0, 1);
    if (!host.empty() && host.back() == u'/') host.pop_back();
    const std::u16string up = text::Upper(text::Trim(host));
    if (up.empty()) return false;
    return safe.count(up) > 0 || safe.count(u"WWW." + up) > 0;
}

std::u16string CookieHostOfLocation(std::u16string_view location) {
    std::u16string_view host = location;
    const size_t at = host.find(u'@');
    if (at != std::u16string_view::npos) host.remove_prefix(at + 1);
    if (!host.empty() && host.back() == u'\\') host.remove_suffix(1);
    return std::u16string(host);
}

std::u16string FirefoxCacheParent(std::u16string_view prefsText) {
    static constexpr std::u16string_view kSetting = u"user_pref(\"browser.cache.disk.parent_directory\",";
    const std::u16string upSetting = text::Upper(kSetting);
    for (const auto& line : text::SplitLines(prefsText)) {
        // The setting name is matched case-insensitively. Only the first matching line is used: if
        // it lacks four quotes, the result is empty and later lines are not tried.
        if (!Contains(text::Upper(line), upSetting)) continue;
        const size_t first = line.find(u'"');
        const size_t second = first == std::u16string::npos ? first : line.find(u'"', first + 1);
        // The setting's own name is the first quoted text; its value the second.
        const size_t third = second == std::u16string::npos ? second : line.find(u'"', second + 1);
        const size_t fourth = third == std::u16string::npos ? third : line.find(u'"', third + 1);
        if (fourth == std::u16string::npos) return {};
        std::u16string value = line.substr(third + 1, fourth - third - 1);
        // Each search resumes just past the kept backslash, so "C:\\Temp" becomes "C:\Temp" and
        // four backslashes become two.
        for (size_t at = value.find(u"\\\\"); at != std::u16string::npos; at = value.find(u"\\\\", at + 1)) value.erase(at, 1);
        return value.size() > 2 ? value : std::u16string();
    }
    return {};
}

std::u16string SwitchUserPath(std::u16string_view path, std::u16string_view currentUser, std::u16string_view user) {
    std::u16string out(path);
    if (currentUser.empty()) return out;
    // The name is matched between backslashes, so user "bob" never rewrites a "\bobby\" component.
    const std::u16string from = u"\\" + std::u16string(currentUser) + u"\\";
    const size_t at = out.find(from);
    if (at != std::u16string::npos) out.replace(at, from.size(), u"\\" + std::u16string(user) + u"\\");
    return out;
}

UserFolders SplitUserFolders(std::u16string_view localAppData) {
    std::u16string_view p = localAppData;
    while (!p.empty() && p.back() == u'\\') p.remove_suffix(1);
    std::u16string_view parts[3];
    // Three components are peeled from the end ("Local", "AppData", the user). Whatever remains is
    // the root, so "C:\Users\bob\AppData\Local\" gives root "C:\Users" and user "bob".
    for (int i = 0; i < 3; ++i) {
        const size_t slash = p.rfind(u'\\');
        if (slash == std::u16string_view::npos) return {};
        parts[i] = p.substr(slash + 1);
        p = p.substr(0, slash);
    }
    if (p.empty() || parts[2].empty()) return {};
    return UserFolders{std::u16string(p), std::u16string(parts[2])};
}

std::vector<std::u16string> OtherUsers(const std::vector<std::u16string>& subfolders, std::u16string_view currentUser) {
    std::vector<std::u16string> out;
    for (const auto& name : subfolders) {
        if (name.empty() || name[0] == u'.') continue;
        // The comparison ignores case, matching how Windows folder names compare.
        if (text::EqualsI(name, currentUser) || text::EqualsI(name, u"Default User")) continue;
        out.push_back(name);
    }
    return out;
}

std::vector<std::u16string> OrphanedOperaIcons(std::u16string_view persistentText, const std::vector<std::u16string>& idxNames,
                                               const std::vector<std::u16string>& icoNames) {
    std::vector<std::u16string> out;
    if (persistentText.empty()) return out;
    std::vector<std::u16string> stems;
    for (const auto& name : idxNames) {
        if (name.size() <= 6) continue;
        // The stem drops the last four characters (the ".idx" extension): "abc123.idx" gives stem
        // "abc123".
        const std::u16string stem = name.substr(0, name.size() - 4);
        if (Contains(persistentText, stem)) continue;
        out.push_back(name);
        stems.push_back(stem);
    }
    // An icon is only reported when it shares an orphaned index's stem. Icons with no matching
    // index are kept, even if the text never names them.
    for (const auto& name : icoNames) {
        if (Contains(persistentText, name)) continue;
        for (const auto& stem : stems)
            if (Contains(name, stem)) {
                out.push_back(name);
                break;
            }
    }
    return out;
}

}  // namespace pv::ic
