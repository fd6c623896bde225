/*
 * Deletes files, folders and links while never acting on what a link leads to. Each function first
 * reads the directory entry itself through ReadDirEntry and refuses the wrong kind of entry. It
 * then opens the path with FILE_FLAG_OPEN_REPARSE_POINT and checks the attributes again on that
 * handle. Files and links are deleted by setting the delete disposition on that same handle, so
 * the entry that was checked is the one removed; folders go through RemoveDirectoryW after the
 * check.
 */
#include "foundation/link_safe_delete.h"

#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/textutil.h"

namespace pv {

bool IsWipeLink(DWORD attributes, DWORD reparseTag) {
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // A tag of 0 also counts as a link here, as when the caller has no tag to pass.
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag);
}

// The directory entry itself (FindFirstFile never resolves a link, not even under Wine).
DirEntryInfo ReadDirEntry(const std::wstring& path) {
    DirEntryInfo e;
    WIN32_FIND_DATAW d{};
    UniqueFind f(::FindFirstFileExW(ExcludeTrailingBackslash(path).c_str(), FindExInfoBasic, &d, FindExSearchNameMatch,
                                    nullptr, 0));
    if (!f) {
        const DWORD error = ::GetLastError();
        // Only "not found" errors mark the entry gone; any other failure, such as access denied,
        // leaves both exists and gone false.
        e.gone = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return e;
    }
    e.exists = true;
    e.attrs = d.dwFileAttributes;
    // For a reparse point the find data's dwReserved0 holds the reparse tag; for other entries the
    // tag stays 0.
    e.tag = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? d.dwReserved0 : 0;
    e.size = (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
    return e;
}

bool RemoveLinkNoFollow(const std::wstring& path, DWORD* error) {
    if (!IsLinkEntry(ReadDirEntry(path))) {
        if (error) *error = ERROR_NOT_A_REPARSE_POINT;
        return false;
    }
    // FILE_FLAG_BACKUP_SEMANTICS lets the call open directory links such as junctions, and
    // OPEN_REPARSE_POINT keeps the open on the link.
    UniqueFile h(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) {
        if (error) *error = ::GetLastError();
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        !IsWipeLink(tag.FileAttributes, tag.ReparseTag)) {
        // The handle belongs to what the link leads to: removing through it would delete that.
        if (error) *error = ERROR_NOT_A_REPARSE_POINT;
        return false;
    }
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        if (error) *error = ::GetLastError();
        return false;
    }
    // The entry is removed when h closes at the end of this scope.
    return true;
}

bool DeleteFileNoFollow(const std::wstring& path, DWORD* error) {
    const DirEntryInfo e = ReadDirEntry(path);
    if (!e.exists) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    // Directories and reparse points of any kind are refused here; links go through
    // RemoveLinkNoFollow and folders through RemoveFolderNoFollow.
    if ((e.attrs & FILE_ATTRIBUTE_DIRECTORY) || (e.attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (error) *error = ERROR_NOT_SUPPORTED;
        return false;
    }
    // These attributes are cleared before the open; on failure the old ones are put back only when
    // read-only was among them.
    if (e.attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    UniqueFile h(::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) {
        if (error) *error = ::GetLastError();
        if (e.attrs & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), e.attrs);
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // HandleIsPath also refuses a handle that reached another file, as through a link higher up
    // the path.
    if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || !HandleIsPath(h.get(), path)) {
        // A link, or a handle on what a link leads to: left alone and reported.
        if (error) *error = ERROR_NOT_SUPPORTED;
        return false;
    }
    FILE_DISPOSITION_INFO dispose{TRUE};
    if (!::SetFileInformationByHandle(h.get(), FileDispositionInfo, &dispose, sizeof dispose)) {
        if (error) *error = ::GetLastError();
        return false;
    }
    // Closing the handle carries out the delete, so the path can then be checked for being gone.
    h.reset();
    // A file still open elsewhere with delete sharing stays until it is closed.
    if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    if (error) *error = ERROR_SHARING_VIOLATION;
    return false;
}

bool RemoveFolderNoFollow(const std::wstring& path, DWORD* error) {
    const DirEntryInfo e = ReadDirEntry(path);
    if (!e.exists || !(e.attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        if (error) *error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    if (e.attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        // RemoveDirectory on a link can remove what the link leads to on some systems.
        if (error) *error = ERROR_NOT_SUPPORTED;
        return false;
    }
    {
        // The folder itself, not what a link in its place would lead to.
        UniqueFile h(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!h || !::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !HandleIsPath(h.get(), path)) {
            if (error) *error = ERROR_NOT_SUPPORTED;
            return false;
        }
    }
    // The read-only bit is cleared so that RemoveDirectoryW is not refused for it; a folder that
    // is not empty still fails, and its error is passed on.
    if (e.attrs & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), e.attrs & ~FILE_ATTRIBUTE_READONLY);
    if (::RemoveDirectoryW(path.c_str())) return true;
    if (error) *error = ::GetLastError();
    return false;
}

}  // namespace pv
