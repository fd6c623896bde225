/*
 * Text-only helpers that turn paths and variables written by a 32-bit program into the form a
 * 64-bit process must use, find a folder's path below a list of roots, and recognize names that no
 * single program owns. Two helpers carry the case-insensitive matching: ReplaceAllI does substring
 * replacement and backs ThirtyTwoBitVariables, and Below does the prefix-plus-backslash test used
 * by ThirtyTwoBitFilePath and RelativeToRoots. Every function works on its arguments alone and
 * keeps no state between calls.
 */
#include "uninstall/program_paths_parse.h"

#include "foundation/text_parse.h"

namespace pv::programpaths {

namespace {

// Every occurrence of `from` (ignoring case) replaced by `to`.
std::u16string ReplaceAllI(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    std::u16string out;
    // The search runs on upper-cased copies, but each copied piece comes from the original text,
    // so the unmatched parts keep their letter case.
    const std::u16string upper = text::Upper(text), key = text::Upper(from);
    size_t pos = 0;
    for (size_t at = upper.find(key); at != std::u16string::npos; at = upper.find(key, pos)) {
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + key.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Drops every leading and trailing backslash and keeps inner ones; input made only of backslashes
// gives an empty view.
std::u16string_view StripBackslashes(std::u16string_view s) {
    while (!s.empty() && s.front() == u'\\') s.remove_prefix(1);
    while (!s.empty() && s.back() == u'\\') s.remove_suffix(1);
    return s;
}

// The rest of `path` after `folder` and a backslash; false when the path is not below the folder.
bool Below(std::u16string_view path, std::u16string_view folder, std::u16string_view& rest) {
    while (!folder.empty() && folder.back() == u'\\') folder.remove_suffix(1);
    // Requiring more than the folder plus one character keeps `rest` non-empty: "C:\A\" is not
    // below "C:\A".
    if (folder.empty() || path.size() <= folder.size() + 1) return false;
    if (!text::StartsWithI(path, folder) || path[folder.size()] != u'\\') return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

}  // namespace

std::u16string ThirtyTwoBitVariables(std::u16string_view text) {
    // %ProgramFiles% cannot match inside %CommonProgramFiles% or %ProgramFiles(x86)%, because the
    // key needs a percent sign on both sides. The two passes therefore do not interfere, and a
    // second call on the result changes nothing.
    std::u16string t = ReplaceAllI(text, u"%ProgramFiles%", u"%ProgramFiles(x86)%");
    return ReplaceAllI(t, u"%CommonProgramFiles%", u"%CommonProgramFiles(x86)%");
}

std::u16string ThirtyTwoBitFilePath(std::u16string_view path, std::u16string_view windowsFolder) {
    if (windowsFolder.empty()) return std::u16string(path);
    const std::u16string windows(windowsFolder.back() == u'\\' ? windowsFolder.substr(0, windowsFolder.size() - 1)
                                                              : windowsFolder);
    std::u16string_view rest;
    // Sysnative is tested first and maps straight to System32 without the exemption list:
    // "C:\Windows\Sysnative\a.dll" gives "C:\Windows\System32\a.dll". The new prefix takes its
    // letter case from windowsFolder, not from path.
    if (Below(path, windows + u"\\Sysnative", rest)) return windows + u"\\System32\\" + std::u16string(rest);
    if (!Below(path, windows + u"\\System32", rest)) return std::u16string(path);
    // Example: rest "drivers\etc\hosts" lies below "drivers\etc" and stays in System32, while
    // "drivers\x.sys" matches no entry and moves to SysWOW64.
    for (std::u16string_view exempt : {u"catroot", u"catroot2", u"driverstore", u"drivers\\etc", u"logfiles", u"spool"}) {
        std::u16string_view inner;
        if (text::EqualsI(rest, exempt) || Below(rest, exempt, inner)) return std::u16string(path);
    }
    return windows + u"\\SysWOW64\\" + std::u16string(rest);
}

std::u16string RelativeToRoots(std::u16string_view folder, const std::vector<std::u16string>& roots) {
    // One trailing backslash is dropped unless the folder is no longer than a drive root such as
    // "C:\".
    folder = folder.size() > 3 && folder.back() == u'\\' ? folder.substr(0, folder.size() - 1) : folder;
    for (const auto& root : roots) {
        std::u16string_view rest;
        if (Below(folder, root, rest)) {
            // A rest made only of backslashes is empty after stripping, and then the next root is
            // tried.
            rest = StripBackslashes(rest);
            if (!rest.empty()) return std::u16string(rest);
        }
    }
    return {};
}

bool IsSharedName(std::u16string_view name) {
    static const char16_t* const kShared[] = {
        u"Microsoft", u"Windows", u"Classes", u"Policies", u"Wow6432Node", u"Clients", u"RegisteredApplications",
        u"ODBC", u"Khronos", u"Wine", u"Intel", u"Common Files", u"Windows NT", u"Packages", u"Temp", u"Programs",
        u"Application Data", u"CrashDumps", u"VirtualStore", u"Installer", u"Local Settings", u"Startup",
        u"Start Menu", u"Desktop", u"Documents", u"Favorites"};
    name = text::Trim(name);
    // A blank name counts as shared, so it never passes as one program's own name.
    if (name.empty()) return true;
    for (const char16_t* s : kShared)
        if (text::EqualsI(name, s)) return true;
    return false;
}

}  // namespace pv::programpaths
