// Deleting without following links. Under Wine (and through some reparse points on Windows) a
// delete or remove call on a link acts on what the link leads to; these helpers open the entry
// itself, prove through the handle that it is what the path names, and only then remove it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace pv {

// Whether an entry is a link that no walk, wipe or deletion may enter or write through: a
// junction or symbolic link (a name-surrogate reparse tag), or any reparse point whose tag is unknown (0). Other
// reparse points (cloud placeholders, deduplicated or compressed files) hold the data itself.
bool IsWipeLink(DWORD attributes, DWORD reparseTag);

// A folder's entry for a path as the folder lists it; FindFirstFile never resolves a link, not
// even under Wine.
struct DirEntryInfo {
    bool exists = false;
    bool gone = false;  // the system said "not found"; other failures (no access...) leave it false
    DWORD attrs = 0;
    DWORD tag = 0;  // the reparse tag, 0 unless the entry is a reparse point
    int64_t size = 0;
};
DirEntryInfo ReadDirEntry(const std::wstring& path);
inline bool IsLinkEntry(const DirEntryInfo& e) { return e.exists && IsWipeLink(e.attrs, e.tag); }

// Deletes a plain file through a handle opened on the entry itself; a link is refused.
bool DeleteFileNoFollow(const std::wstring& path, DWORD* error = nullptr);
// Removes an empty folder; a link in its place is refused.
bool RemoveFolderNoFollow(const std::wstring& path, DWORD* error = nullptr);
// Removes a junction or symbolic link as itself, through a handle that shows the link; false
// (the link stays) when the system hands out what the link leads to instead.
bool RemoveLinkNoFollow(const std::wstring& path, DWORD* error = nullptr);

}  // namespace pv
