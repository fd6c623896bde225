/*
 * Writes a snapshot of drives and the registry as three record files. CaptureSnapshot lists each
 * drive through the undelete library's volume reader (FastWalk over its folder tree), or through a
 * FindFirstFileEx walk (WalkFolder) when the library is not in use or cannot list that drive. Both
 * append file records to a StreamFile buffer that goes to disk once it reaches 4 MiB. After the
 * file part is finished, CaptureRegistryKey walks the registry keys into .reg1 and .reg2 the same
 * way. Each StreamFile writes a header with zero counts first and overwrites it with the real
 * counts in Finish.
 */
#include "snapshots/snapshot_capture.h"

#include <cwctype>

#include "foundation/handles.h"
#include "foundation/undelete_api.h"
#include "snapshots/snapshot_format.h"

namespace pv::snapshots {
namespace {

// Without a stop flag the capture is never stopped.
bool Stopped(const CaptureOptions& o) { return o.stop && o.stop->load(); }

std::wstring Upper(std::wstring s) {
    CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

// Matches by substring on the upper-cased folder, so an exclusion can hit anywhere in the path.
// The exclusions are not upper-cased here, so they must already be. Empty entries are skipped
// because an empty find matches everything. A path containing "{ALL DELETED" is always excluded.
bool Excluded(const std::wstring& folder, const CaptureOptions& o) {
    std::wstring up = Upper(folder);
    if (up.find(L"{ALL DELETED") != std::wstring::npos) return true;
    for (const auto& e : o.exclusions)
        if (!e.empty() && up.find(e) != std::wstring::npos) return true;
    return false;
}

// Copies code unit by code unit, relying on wchar_t being 16 bits as on Windows.
std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Writes a file in pieces: a header first, records as they come, the counted header last.
class StreamFile {
public:
    // Creates the file or truncates it, and starts the buffer with a header holding zero counts.
    // The reserve covers the 4 MiB flush threshold plus 64 KiB of records past it. The return
    // value reports whether the file opened.
    bool Create(const std::wstring& path, const std::wstring& computer) {
        file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        computer_ = U16(computer);
        buffer_.reserve((4u << 20) + (64u << 10));
        buffer_.assign(EncodeHeader({0, 0, computer_}));
        return static_cast<bool>(file_);
    }
    std::string& Buffer() { return buffer_; }
    // Without force, nothing is written until the buffer holds 4 MiB. After one failed or short
    // write ok_ stays false, and every later Flush and Finish returns false without writing. The
    // buffer is cleared even when the write fails.
    bool Flush(bool force) {
        if (!ok_ || (!force && buffer_.size() < (4u << 20))) return ok_;
        DWORD n = 0;
        ok_ = WriteFile(file_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &n, nullptr) && n == buffer_.size();
        buffer_.clear();
        return ok_;
    }
    // Overwrites the start of the file in place, so the header with counts must encode to the same
    // length as the one Create wrote. The file is closed here.
    bool Finish(uint32_t records, uint32_t folders) {
        if (!Flush(true)) return false;
        std::string head = EncodeHeader({records, folders, computer_});
        DWORD n = 0;
        ok_ = SetFilePointer(file_.get(), 0, nullptr, FILE_BEGIN) == 0 &&
              WriteFile(file_.get(), head.data(), static_cast<DWORD>(head.size()), &n, nullptr) && n == head.size();
        file_.reset();
        return ok_;
    }

private:
    UniqueFile file_;
    std::string buffer_;
    std::u16string computer_;
    bool ok_ = true;
};

// Walks the library's in-memory folder tree the way WalkFolder walks the disk, without the status
// callback. It enters subfolders as it meets them and asks for a flush after every file, but Flush
// writes only at the threshold.
struct FastWalk {
    const CaptureOptions& options;
    FileCapture& capture;
    StreamFile& file;
    bool Visit(const UndeleteFileRecord* folder, const std::wstring& path, int depth) {
        if (Stopped(options)) return false;
        // Too deep or excluded means skipped, but the walk goes on. Visit returns false only on
        // stop or a failed write.
        if (depth > 512 || Excluded(path, options)) return true;
        ++capture.folders;
        for (uint32_t i = 0; i < folder->itemCount; ++i) {
            const UndeleteDirItem& item = folder->items[i];
            if (item.flags & kUndeleteItemSkip) continue;
            std::wstring name(reinterpret_cast<const wchar_t*>(item.name), item.nameLength);
            if (name.find(L'\0') != std::wstring::npos) continue;  // a name no folder walk could show
            const UndeleteFileRecord* r = item.record;
            if (r->isDirectory) {
                // Reparse-point folders are skipped in both walks, so junctions are not followed.
                if (r->attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
                if (!Visit(r, path + name + L"\\", depth + 1)) return false;
                continue;
            }
            std::wstring full = path + name;
            // Paths of 260 characters or more are left out, as in WalkFolder.
            if (full.size() >= 260) continue;
            uint64_t size = 0;
            // The size is that of the stream with an empty name. If there are several, the last
            // one wins, and without one the size is 0.
            for (uint32_t s = 0; s < r->streamCount; ++s)
                if (r->streams[s].nameLength == 0) size = r->streams[s].size;
            AppendFileRecord(*capture.out, U16(full), size);
            ++capture.files;
            if (!file.Flush(false)) return false;
        }
        return true;
    }
};

// For the progress kind, it returns -1 (cancel) once the stop flag passed as user data is set, and
// 0 otherwise.
int32_t PV_UNDELETE_CALL FastProgress(uint32_t kind, const char16_t*, uint32_t, uintptr_t user) {
    if (kind == kUndeleteProgress) {
        auto* stop = reinterpret_cast<const std::atomic<bool>*>(user);
        return stop && stop->load() ? -1 : 0;
    }
    return kind <= 3 ? -1 : 0;
}

}  // namespace

// folder must end in a backslash because "*.*" and names are appended directly; "C:\" searches
// "C:\*.*". Subfolders are collected and walked only after the files are listed, the find handle
// is closed and the flush is done, so the recursion holds no find handle open.
bool WalkFolder(const std::wstring& folder, const CaptureOptions& o, FileCapture& c, int depth) {
    if (Stopped(o)) return false;
    if (depth > 512 || Excluded(folder, o)) return true;
    ++c.folders;
    if (o.status) o.status(folder);
    WIN32_FIND_DATAW d;
    std::vector<std::wstring> subfolders;
    UniqueFind h(FindFirstFileExW((folder + L"*.*").c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH));
    // A folder that cannot be listed is still counted but adds no records.
    if (!h) return true;
    std::u16string full = U16(folder);  // the folder, then each file's name in turn
    const size_t base = full.size();
    do {
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // This skips "." and "..", and also any folder whose name starts with a dot.
            if (d.cFileName[0] != L'.' && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                subfolders.push_back(d.cFileName);
            continue;
        }
        // Cuts back to the folder part so the buffer is reused for each name.
        full.resize(base);
        for (const wchar_t* n = d.cFileName; *n; ++n) full.push_back(static_cast<char16_t>(*n));
        if (full.size() >= 260) continue;
        AppendFileRecord(*c.out, full, (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
        ++c.files;
    } while (FindNextFileW(h.get(), &d));
    h.reset();
    // A failed flush ends the walk with false.
    if (c.flush && !c.flush()) return false;
    for (const auto& s : subfolders)
        if (!WalkFolder(folder + s + L"\\", o, c, depth + 1)) return false;
    return true;
}

// The registry is captured whole also after Stop: a stopped snapshot holds the files found so
// far and all of the registry.
void CaptureRegistryKey(HKEY root, const std::wstring& key, const CaptureOptions& o, RegistryCapture& c, int depth) {
    if (depth > 512) return;
    HKEY raw = nullptr;
    // KEY_WOW64_64KEY reads the 64-bit view. A key that cannot be opened is neither counted nor
    // descended into.
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &raw) != ERROR_SUCCESS) return;
    UniqueHKey h(raw);
    ++c.keys;
    DWORD subkeys = 0, values = 0;
    RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint8_t> data(1024);
    // 16384 characters covers the longest value name the registry allows.
    wchar_t name[16384];
    // Enumerations end at the count the key gives, and on any error other than "more data": some
    // keys (the performance texts) fail at every index without ever saying there are no more.
    for (DWORD i = 0; i < values; ++i) {
        DWORD nameLength = 16384, size = static_cast<DWORD>(data.size()), type = 0;
        LONG rc = RegEnumValueW(h.get(), i, name, &nameLength, nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) continue;  // data above 1024 bytes is left out
        if (rc != ERROR_SUCCESS) break;
        std::wstring text = key + L"\\" + std::wstring(name, nameLength);
        // Texts of 255 characters or more are dropped without being counted. Only ANSI overflows
        // count in skippedTooLong.
        if (text.size() >= 255) continue;
        // The text as the ANSI code page writes it; kept only when all its bytes fit the field.
        int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        if (bytes <= 0 || bytes > 1024) { ++c.skippedTooLong; continue; }
        std::string ansi(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), ansi.data(), bytes, nullptr, nullptr);
        if (!RegistryTextFits(ansi)) {
            ++c.skippedTooLong;
            continue;
        }
        // After the call, size holds the value's real data length, so the sum covers only those
        // bytes.
        AppendRegistryRecord(*c.out, ansi, size, DataSum(std::span<const uint8_t>(data.data(), size)));
        ++c.values;
    }
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < subkeys; ++i) {
        // Room for 255 characters, the registry's key name limit.
        DWORD nameLength = 256;
        LONG rc = RegEnumKeyExW(h.get(), i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) continue;
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(name, nameLength);
    }
    // Closed before flushing and recursing, so no handles stay open down the recursion.
    h.reset();
    if (c.flush && !c.flush()) return;
    // At the root, an empty key gives the subkey name alone, without a leading backslash.
    for (const auto& n : names) CaptureRegistryKey(root, key.empty() ? n : key + L"\\" + n, o, c, depth + 1);
}

CaptureResult CaptureSnapshot(const std::wstring& base, const CaptureOptions& o) {
    CaptureResult result;
    const TUNDELETE_EXPORT_TABLE* table = nullptr;
    UniqueModule dll;
    // The library is used only when no alternative walk is asked for and a path is given. A failed
    // load, a missing entry point or a null table leaves table null, so every drive is walked.
    if (!o.alternative && !o.libraryPath.empty()) {
        dll.reset(LoadLibraryW(o.libraryPath.c_str()));
        auto entry = dll ? reinterpret_cast<UndeleteDLLEntryWFunction>(GetProcAddress(dll.get(), "UndeleteDLLEntryW")) : nullptr;
        table = entry ? entry() : nullptr;
    }
    StreamFile files;
    if (!files.Create(base + L".snapshot", o.computerName)) return result;
    FileCapture fc{&files.Buffer()};
    fc.flush = [&files] { return files.Flush(false); };
    for (const auto& drive : o.drives) {
        bool listed = false;
        if (table) {
            // The file is finished with zero counts and then deleted. written stays false.
            if (Stopped(o)) {
                // Stopped right before a fast listing: nothing is written.
                result.stopped = true;
                files.Finish(0, 0);
                DeleteFileW((base + L".snapshot").c_str());
                return result;
            }
            if (o.status) o.status(drive);
            UndeleteVolume* v = table->NewVolume();
            if (v && table->OpenVolume(v, reinterpret_cast<const char16_t*>(drive.c_str()))) {
                if (UndeleteSnapshot* s = table->NewSnapshot(v)) {
                    const UndeleteFileRecord* root = nullptr;
                    // The stop flag travels as user data to FastProgress.
                    if (table->UpdateSnapshot(s, kUndeleteLiveFiles, &root, FastProgress,
                                              reinterpret_cast<uintptr_t>(o.stop), nullptr) && root) {
                        FastWalk walk{o, fc, files};
                        // Visit's result is not checked. A drive counts as listed even if the walk
                        // stopped partway, and the stop check below ends the loop.
                        walk.Visit(root, drive, 0);
                        listed = true;
                        result.usedVolumeReader = true;
                    }
                    table->FreeSnapshot(s);
                }
                table->CloseVolume(v);
            }
            if (v) table->FreeVolume(v);
        }
        // A drive the reader cannot list (not NTFS, no raw access) is walked.
        if (!listed && !Stopped(o)) WalkFolder(drive, o, fc);
        // On a write failure written stays false and the partial .snapshot file stays on disk.
        if (!files.Flush(false)) return result;
        if (Stopped(o)) {
            result.stopped = true;
            break;
        }
    }
    // The library is freed before the registry part, which does not need it.
    dll.reset();
    if (!files.Finish(fc.files, fc.folders)) return result;
    result.files = fc.files;
    result.folders = fc.folders;
    if (!o.registry) {
        result.written = true;
        return result;
    }
    // The registry: the machine's keys, then the users' hives.
    struct Part { const wchar_t* ext; HKEY root; std::vector<std::wstring> keys; };
    // .DEFAULT always comes first. The enumeration adds only subkey names longer than 19
    // characters and stops at the first error.
    std::vector<std::wstring> users{L".DEFAULT"};
    {
        HKEY raw = nullptr;
        if (RegOpenKeyExW(HKEY_USERS, nullptr, 0, KEY_READ, &raw) == ERROR_SUCCESS) {
            UniqueHKey h(raw);
            wchar_t name[256];
            DWORD count = 0;
            RegQueryInfoKeyW(h.get(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            for (DWORD i = 0; i < count; ++i) {
                DWORD n = 256;
                if (RegEnumKeyExW(h.get(), i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
                if (n > 19) users.emplace_back(name, n);
            }
        }
    }
    // Machine keys go to .reg1 and user hives to .reg2, each in its own StreamFile.
    const Part parts[] = {{L".reg1", HKEY_LOCAL_MACHINE, {L"SOFTWARE", L"SYSTEM", L"HARDWARE"}}, {L".reg2", HKEY_USERS, users}};
    for (const auto& part : parts) {
        StreamFile reg;
        if (!reg.Create(base + part.ext, o.computerName)) return result;
        RegistryCapture rc{&reg.Buffer()};
        rc.flush = [&reg] { return reg.Flush(false); };
        for (const auto& k : part.keys) {
            if (o.status) o.status(std::wstring(L"Registry : ") + (part.root == HKEY_USERS ? L"HKEY_USERS\\" : L"HKEY_LOCAL_MACHINE\\") + k);
            CaptureRegistryKey(part.root, k, o, rc);
            if (!reg.Flush(false)) return result;
        }
        // Finish writes the value and key counts into this file's header.
        if (!reg.Finish(rc.values, rc.keys)) return result;
        result.registryValues += rc.values;
        result.registryKeys += rc.keys;
    }
    result.written = true;
    return result;
}

}  // namespace pv::snapshots
