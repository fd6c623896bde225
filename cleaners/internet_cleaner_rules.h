// The Internet Cleaner's decisions that depend only on text: which cookie hosts are safe, where
// a Firefox profile keeps a custom cache, which folders belong to other users, which Opera icons
// are orphans. Texts other programs write come in here; nothing here touches the system.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pv::ic {

// The safe-cookie list: upper-cased host names, one per entry.
using SafeHosts = std::unordered_set<std::u16string>;
SafeHosts MakeSafeHosts(const std::vector<std::u16string>& entries);

// Whether a cookie's host (or a cookie file's path: its name after the last backslash, without
// a "[...]" part) is on the list, itself or with "WWW." in front. A leading "." and a trailing
// "/" are dropped, blanks trimmed, case ignored. A longer host that merely ends in a listed one
// is not safe.
bool IsSafeCookieHost(std::u16string_view text, const SafeHosts& safe);

// The host of a listed cookie node, from its second column: everything up to and including the
// first "@" removed, and a trailing backslash.
std::u16string CookieHostOfLocation(std::u16string_view location);

// The custom disk cache folder of a Firefox profile, from its prefs.js text: the first line that
// sets "browser.cache.disk.parent_directory" gives the text between its first pair of double
// quotes, doubled backslashes made single. Empty when there is none or it is 2 characters or
// shorter.
std::u16string FirefoxCacheParent(std::u16string_view prefsText);

// A folder of the current user made the same folder of another user: the first "\CURRENT\"
// (case as written) becomes "\USER\". Unchanged when it does not occur.
std::u16string SwitchUserPath(std::u16string_view path, std::u16string_view currentUser, std::u16string_view user);

// From the local application-data folder (e.g. "C:\Users\bob\AppData\Local\"): the users' root
// folder ("C:\Users") and the current user's folder name ("bob"). Both empty when the path has
// fewer components.
struct UserFolders {
    std::u16string root;
    std::u16string currentUser;
};
UserFolders SplitUserFolders(std::u16string_view localAppData);
// The other users' folder names among a root's subfolders: not the current user, not
// "Default User", not "." entries.
std::vector<std::u16string> OtherUsers(const std::vector<std::u16string>& subfolders, std::u16string_view currentUser);

// Opera's icon folder: given the text of "Persistent.txt" and the names of its "*.idx" and
// "*.ico" files, the files that no persistent entry refers to. An index file counts when its
// name is longer than 6 characters and its stem (the name without its last 4 characters) does not
// occur in the text; an icon counts when its name does not occur in the text and the stem of an
// orphaned index file occurs in its name. Nothing when the text is empty.
std::vector<std::u16string> OrphanedOperaIcons(std::u16string_view persistentText, const std::vector<std::u16string>& idxNames,
                                               const std::vector<std::u16string>& icoNames);

}  // namespace pv::ic
