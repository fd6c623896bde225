/*
 * TUndeleter drives the volume-reading library through its export table, loaded from a library or
 * handed in. SearchDriveLetters opens a volume and snapshot per drive letter into 26 slots indexed
 * by letter, and WalkDeleted fills items_ with records that point into those snapshots;
 * FreeVolumes therefore clears items_ before it releases them. UndeleteFiles then restores the
 * checked items: TargetOf gives each one a target, and the `overwrite` callback is asked when the
 * target exists. RestoreOne copies the streams cluster by cluster through the item's volume slot,
 * and RestoreEncrypted hands encrypted files to the system's raw import. Listing gives 1000
 * progress units per drive, restoring 100 per file, and a cancel ends either loop.
 */
#include "undelete/undeleter.h"

#include <algorithm>
#include <memory>
#include <new>

#include "foundation/debuglog.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "undelete/undelete_rules.h"

namespace pv {

namespace {

// The library's progress calls during a drive's listing.
struct ListingProgress {
    IJobProgress* progress;
    uint64_t start, total;
};

// `percent` is clamped to 100 and worth 10 units each: the second of three drives at 50% is at
// 1,500 of 3,000. Returning 1 asks the library to stop.
int32_t PV_UNDELETE_CALL ListingCallback(uint32_t kind, const char16_t*, uint32_t percent, uintptr_t user) {
    auto* p = reinterpret_cast<ListingProgress*>(user);
    if (!p || !p->progress) return 0;
    if (kind == kUndeleteProgress) p->progress->Position(p->start + std::min<uint32_t>(percent, 100) * 10, p->total);
    // Read errors and damaged records are reported by the records' flags; only a stop ends it.
    return p->progress->Cancelled() ? 1 : 0;
}

bool Cancelled(IJobProgress* progress) { return progress && progress->Cancelled(); }

// Paths near or above MAX_PATH are given to the file functions in their long form.
std::wstring LongForm(const std::wstring& path) {
    // Paths shorter than MAX_PATH - 12 (248 units) stay as they are, and so do paths already
    // starting with "\\".
    if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\", 0) == 0) return path;
    return L"\\\\?\\" + path;
}

// `folder` ends with a backslash. Roots of three units or fewer count as made, and an existing
// non-folder fails. Otherwise the parent, found by the last backslash before the trailing one
// ("D:\Out\a\" gives "D:\Out\"), is made first, one level of recursion per missing folder. A
// folder that appears between the test and the create still counts as made.
bool MakeFolders(const std::wstring& folder) {
    if (folder.size() <= 3) return true;
    const DWORD attr = ::GetFileAttributesW(LongForm(folder).c_str());
    if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const size_t slash = folder.find_last_of(L'\\', folder.size() - 2);
    if (slash != std::wstring::npos && !MakeFolders(folder.substr(0, slash + 1))) return false;
    return ::CreateDirectoryW(LongForm(folder).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// Keeps the trailing backslash that MakeFolders expects.
std::wstring FolderOfTarget(const std::wstring& target) {
    const size_t slash = target.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
}

struct StreamReaderDeleter {
    const TUNDELETE_EXPORT_TABLE* table;
    void operator()(UndeleteStreamReader* r) const {
        if (r) table->FreeStreamReader(r);
    }
};

// The system's raw encrypted-file import, looked up at run time.
using OpenRawFn = DWORD(WINAPI*)(LPCWSTR, ULONG, PVOID*);
using ImportFn = DWORD(WINAPI*)(DWORD(WINAPI*)(PBYTE, PVOID, PULONG), PVOID, PVOID);
using CloseRawFn = void(WINAPI*)(PVOID);
// Flag passed to OpenEncryptedFileRawW so the raw file is opened for writing an import.
constexpr ULONG kCreateForImport = 1;

}  // namespace

// `load_` tells which step failed; dll_ keeps the library loaded while table_, obtained from its
// entry, is used.
TUndeleter::TUndeleter(const std::wstring& libraryPath) {
    dll_.reset(::LoadLibraryW(libraryPath.c_str()));
    if (!dll_) {
        load_ = TUndeleterLoad::NoLibrary;
        return;
    }
    auto entry = reinterpret_cast<UndeleteDLLEntryWFunction>(::GetProcAddress(dll_.get(), "UndeleteDLLEntryW"));
    table_ = entry ? entry() : nullptr;
    load_ = table_ ? TUndeleterLoad::Loaded : TUndeleterLoad::NoEntry;
}

// No module is owned here: the table must outlive the object.
TUndeleter::TUndeleter(const TUNDELETE_EXPORT_TABLE* table) : table_(table) {
    load_ = table_ ? TUndeleterLoad::Loaded : TUndeleterLoad::NoEntry;
}

TUndeleter::~TUndeleter() { FreeVolumes(); }

void TUndeleter::FreeVolumes() {
    items_.clear();  // the records belong to the snapshots
    if (!table_) return;
    // Each snapshot is freed before its volume is closed and freed, and every slot is nulled so
    // that a second call does nothing.
    for (size_t i = 0; i < 26; ++i) {
        if (snapshots_[i]) table_->FreeSnapshot(snapshots_[i]);
        snapshots_[i] = nullptr;
        if (volumes_[i]) {
            table_->CloseVolume(volumes_[i]);
            table_->FreeVolume(volumes_[i]);
        }
        volumes_[i] = nullptr;
    }
}

// `given` is a string of drive letters. Upper-cased, a root such as "d:\" shrinks to "D".
// Non-letters are passed over but still take their share of the total. A failure returns at once
// and keeps the drives and items listed before it.
TUndeleteSearchResult TUndeleter::SearchDriveLetters(const std::wstring& given, IJobProgress* progress) {
    TUndeleteSearchResult result;
    FreeVolumes();
    if (!table_) {
        result.failure = TUndeleteSearchResult::NoLibrary;
        return result;
    }
    std::wstring letters;
    for (wchar_t c : given) letters += static_cast<wchar_t>(towupper(c));
    if (letters.size() >= 2 && letters[1] == L':') letters.resize(1);
    const uint64_t total = letters.size() * 1000ull;
    for (size_t i = 0; i < letters.size(); ++i) {
        const wchar_t letter = letters[i];
        if (letter < L'A' || letter > L'Z') continue;
        const size_t slot = letter - L'A';
        ListingProgress listing{progress, i * 1000ull, total};
        if (progress) progress->Position(listing.start, total);
        UndeleteVolume* volume = table_->NewVolume();
        if (!volume) {
            result.failure = TUndeleteSearchResult::NewVolumeFailed;
            result.failedDrive = letter;
            return result;
        }
        const std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
        if (!table_->OpenVolume(volume, root.c_str())) {
            table_->FreeVolume(volume);
            result.failure = TUndeleteSearchResult::DriveFailed;
            result.failedDrive = letter;
            return result;
        }
        // Neither object is in a slot yet, so each failure here releases them itself.
        UndeleteSnapshot* snapshot = table_->NewSnapshot(volume);
        if (!snapshot) {
            table_->CloseVolume(volume);
            table_->FreeVolume(volume);
            result.failure = TUndeleteSearchResult::DriveFailed;
            result.failedDrive = letter;
            return result;
        }
        // Stored before the read, so FreeVolumes releases them even when the read stops or finds
        // nothing.
        volumes_[slot] = volume;
        snapshots_[slot] = snapshot;
        const UndeleteFileRecord* top = nullptr;
        // Live files are read as well: the walk enters folders whatever their flags and keeps only
        // files flagged deleted.
        const bool read = table_->UpdateSnapshot(snapshot, kUndeleteLiveFiles | kUndeleteDeletedFiles,
                                                 &top, ListingCallback, reinterpret_cast<uintptr_t>(&listing), nullptr) != 0;
        // A cancel during the read ends the search with the items of the earlier drives.
        if (Cancelled(progress)) {
            result.stopped = true;
            return result;
        }
        // An unreadable drive or one without a root record is only logged and passed over; it is
        // not a failure.
        if (!read || !top) {
            DebugLine(L"No deleted files found. root=nil");
            continue;
        }
        // The FLAG_ values are read now, so changing them only affects the next search.
        undel::ListOptions options;
        options.dontShowZeroBytes = FLAG_DontShowZeroBytes;
        options.dontShowLost = FLAG_DontShowLost;
        options.recyclerOnly = FLAG_RECYCLERFILES_ONLY;
        const undel::WalkResult walked = undel::WalkDeleted(
            top, root, options,
            [this](undel::DeletedFile&& f) {
                TTreeData_Undelete item;
                item.FullPath = FromU16(f.fullPath);
                item.Extension = FromU16(f.extension);
                item.Size = f.size;
                item.Condition = f.condition;
                item.FileRecord = f.record;
                item.Name = FromU16(f.name);
                item.Renamed = f.renamed;
                items_.push_back(std::move(item));
            },
            [progress] { return Cancelled(progress); });
        // Summed over all drives.
        result.loopsBroken += walked.loopsBroken;
        result.tooDeep += walked.tooDeep;
        if (walked.loopsBroken)
            DebugLine(L"(Undeleter) " + std::to_wstring(walked.loopsBroken) + L" folder items lead back into walked folders");
        if (walked.stopped) {
            result.stopped = true;
            return result;
        }
        // Completes the drive's 1000 units whatever the library last reported.
        if (progress) progress->Position(listing.start + 1000, total);
    }
    return result;
}

void TUndeleter::GetCurrent_Checked_Values(int64_t& checkedItems, int64_t& checkedBytes) const {
    checkedItems = 0;
    checkedBytes = 0;
    for (const auto& i : items_)
        if (i.Checked) {
            ++checkedItems;
            checkedBytes += static_cast<int64_t>(i.Size);
        }
}

// The distinct first letters of checked paths in first-seen order: checked "C:\a", "D:\b" and
// "C:\c" give "CD".
std::wstring TUndeleter::GetDrivesUndeleterWillUndeleteFrom() const {
    std::wstring drives;
    for (const auto& i : items_)
        if (i.Checked && !i.FullPath.empty() && drives.find(i.FullPath[0]) == std::wstring::npos) drives += i.FullPath[0];
    return drives;
}

bool TUndeleter::CheckedEncrypted() const {
    return std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i.Checked && i.Encrypted(); });
}

std::optional<std::wstring> TUndeleter::TargetOf(const TTreeData_Undelete& item, const std::wstring& targetFolder) const {
    // FLAG_IgnoreFolderStructures is read at each call, so the restore uses its value at that
    // moment.
    auto t = undel::TargetPath(ToU16(targetFolder), ToU16(item.FullPath), ToU16(item.Name), FLAG_IgnoreFolderStructures);
    if (!t) return std::nullopt;
    return FromU16(*t);
}

TUndeleteResult TUndeleter::UndeleteFiles(const std::wstring& targetFolder, bool targetSupportsEncryption,
                                          const std::function<bool(const std::wstring&)>& overwrite,
                                          IJobProgress* progress) {
    TUndeleteResult result;
    uint64_t checked = 0;
    for (const auto& i : items_) checked += i.Checked ? 1 : 0;
    // 100 units per checked file; the extra 1 keeps the total above zero when nothing is checked.
    // `buffer` is shared by all files and only grows.
    const uint64_t total = checked * 100 + 1;
    uint64_t processed = 0;
    std::vector<uint8_t> buffer;
    for (auto& item : items_) {
        if (!item.Checked) continue;
        // A cancel is checked before each file; the ones left keep their check and stay
        // unrestored.
        if (Cancelled(progress)) {
            result.Stopped = true;
            break;
        }
        DebugLine(L"Undeleting=" + item.FullPath);
        if (progress) {
            progress->Status(item.FullPath);
            progress->Position(processed * 100, total);
        }
        const std::optional<std::wstring> target = TargetOf(item, targetFolder);
        bool ok = false;
        // No target is an error and counts as failed.
        if (!target) {
            result.Errors.push_back(L"The file's name would lead out of the target folder; it is not restored:\r\n" +
                                    item.FullPath);
        } else if (::GetFileAttributesW(LongForm(*target).c_str()) != INVALID_FILE_ATTRIBUTES &&
                   !(overwrite && overwrite(*target))) {
            // Declined: neither restored nor failed.
            ++result.Skipped;
            // Declined or unasked overwrites still advance progress but count neither as restored
            // nor as failed.
            ++processed;
            continue;
        } else {
            // `processed * 100` is the file's base, so RestoreOne moves progress inside the file's
            // 100 units.
            ok = RestoreOne(item, *target, targetSupportsEncryption, buffer, result, progress, processed * 100);
        }
        if (ok) {
            // The Restored mark lets Delete_ItemsFromTree_RemovedFlagSet drop the item later.
            item.Restored = true;
            ++result.Restored;
        } else {
            ++result.Failed;
        }
        ++processed;
        if (progress) progress->Position(processed * 100, total);
    }
    return result;
}

bool TUndeleter::RestoreOne(TTreeData_Undelete& item, const std::wstring& target, bool targetSupportsEncryption,
                            std::vector<uint8_t>& buffer, TUndeleteResult& result, IJobProgress* progress, uint64_t base) {
    const wchar_t letter = item.FullPath.empty() ? 0 : static_cast<wchar_t>(towupper(item.FullPath[0]));
    // The volume comes from the slot of the path's first letter, so only items of the current
    // search can be read.
    UndeleteVolume* volume = letter >= L'A' && letter <= L'Z' ? volumes_[letter - L'A'] : nullptr;
    const UndeleteFileRecord* record = item.FileRecord;
    if (!table_ || !volume || !record) {
        result.Errors.push_back(L"The file's drive is not open any more:\r\n" + item.FullPath);
        return false;
    }
    const uint32_t clusterSize = table_->GetVolumeClusterSize(volume);
    const std::optional<undel::CopyPlan> plan = undel::PlanCopy(clusterSize);
    if (!plan) {
        result.Errors.push_back(L"The drive reports no cluster size; the file cannot be read:\r\n" + item.FullPath);
        return false;
    }
    // A zero-size item is made as an empty file before the encryption test, so no stream is read
    // and nothing is imported.
    if (item.Size == 0) {
        const std::wstring folder = FolderOfTarget(target);
        UniqueFile empty;
        if (MakeFolders(folder))
            empty.reset(::CreateFileW(LongForm(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!empty) {
            result.Errors.push_back(L"Error while writing to targetfile(Empty File):\r\n" + target);
            return false;
        }
        return true;
    }
    if (item.Encrypted()) {
        if (!targetSupportsEncryption) {
            result.Errors.push_back(L"The target drive cannot hold encrypted files:\r\n" + item.FullPath);
            return false;
        }
        return RestoreEncrypted(item, volume, target, result);
    }
    try {
        // The buffer grows to the largest plan met and is reused for later files; a failed
        // allocation ends only this file.
        if (buffer.size() < plan->bufferBytes) buffer.assign(plan->bufferBytes, 0);
    } catch (const std::bad_alloc&) {
        result.Errors.push_back(L"Error allocating buffer! Not enough memory?");
        return false;
    }
    if (!MakeFolders(FolderOfTarget(target))) {
        result.Errors.push_back(L"Error while writing to targetfile (Create):\r\n" + target);
        return false;
    }
    // Never 0, so the progress division below cannot divide by zero.
    const uint64_t fileSize = std::max<uint64_t>(item.Size, 1);
    uint64_t fileDone = 0;
    // The unnamed stream goes to the target itself and each named one to "target:name"; empty
    // streams and scanner streams are passed over.
    for (uint32_t s = 0; s < record->streamCount && record->streams; ++s) {
        const UndeleteStream& stream = record->streams[s];
        const std::u16string_view name(stream.name ? stream.name : u"", stream.name ? stream.nameLength : 0);
        if (!undel::StreamRestored(name, stream.validSize)) continue;
        const std::wstring streamTarget = name.empty() ? target : FromU16(undel::StreamTargetPath(ToU16(target), name));
        const std::wstring source = name.empty() ? item.FullPath : item.FullPath + L":" + FromU16(name);
        std::unique_ptr<UndeleteStreamReader, StreamReaderDeleter> reader(table_->NewStreamReader(volume, &stream),
                                                                           StreamReaderDeleter{table_});
        if (!reader) {
            result.Errors.push_back(L"Error allocating StreamReader! Not enough memory?\r\n" + source);
            return false;
        }
        // CREATE_ALWAYS replaces an existing file; UndeleteFiles already asked before any existing
        // target got here.
        UniqueFile out(::CreateFileW(LongForm(streamTarget).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) {
            result.Errors.push_back(L"Error while writing to targetfile (Create):\r\n" + streamTarget);
            return false;
        }
        uint64_t left = stream.validSize;
        // Reads whole clusters while counting only valid bytes, so the last read writes just the
        // valid part.
        while (left > 0) {
            if (Cancelled(progress)) {
                result.Errors.push_back(L"Stopped while restoring:\r\n" + source);
                return false;
            }
            const undel::CopyStep step = undel::NextCopyStep(*plan, clusterSize, left);
            // The buffer holds clustersPerRead clusters, and step.clusters never exceeds that, so
            // the read fits.
            if (!table_->ReadStreamClusters(reader.get(), buffer.data(), step.clusters)) {
                result.Errors.push_back(L"Error while restoring file:\r\n" + source);
                return false;
            }
            DWORD written = 0;
            if (!::WriteFile(out.get(), buffer.data(), static_cast<DWORD>(step.bytes), &written, nullptr) ||
                written != step.bytes) {
                result.Errors.push_back(L"Error while writing to targetfile (Write):\r\n" + streamTarget);
                return false;
            }
            left -= step.bytes;
            fileDone += step.bytes;
            // fileDone counts the bytes of all streams against item.Size, their sum: 262,144 of
            // 1,000,000 gives 26, and the min keeps it within the file's 100.
            if (progress) progress->Position(base + std::min<uint64_t>(fileDone * 100 / fileSize, 100), 0);
        }
    }
    return true;
}

bool TUndeleter::RestoreEncrypted(const TTreeData_Undelete& item, UndeleteVolume* volume, const std::wstring& target,
                                  TUndeleteResult& result) {
    const UndeleteFileRecord* record = item.FileRecord;
    const UndeleteStream* main = nullptr;
    // The main stream is the last unnamed one, else the first stream; none at all fails below.
    for (uint32_t s = 0; s < record->streamCount && record->streams; ++s)
        if (record->streams[s].nameLength == 0) main = &record->streams[s];
    if (!main) main = record->streamCount ? &record->streams[0] : nullptr;
    UniqueModule advapi(::LoadLibraryW(EncryptionLibrary.c_str()));
    if (!advapi) {
        result.Errors.push_back(L"Error loading advapi32.dll ! Encrypted NTFS-File will be skipped...\r\n" + item.FullPath);
        return false;
    }
    auto open = reinterpret_cast<OpenRawFn>(::GetProcAddress(advapi.get(), "OpenEncryptedFileRawW"));
    auto import = reinterpret_cast<ImportFn>(::GetProcAddress(advapi.get(), "WriteEncryptedFileRaw"));
    auto close = reinterpret_cast<CloseRawFn>(::GetProcAddress(advapi.get(), "CloseEncryptedFileRaw"));
    if (!open || !import || !close || !main) {
        result.Errors.push_back(L"Advapi32.dll does not contain all needed API-functions to restore encrypted "
                                L"NTFS-Files(?). File will be skipped...\r\n" + item.FullPath);
        return false;
    }
    if (!MakeFolders(FolderOfTarget(target))) {
        result.Errors.push_back(L"Error while writing to targetfile (Create):\r\n" + target);
        return false;
    }
    PVOID raw = nullptr;
    // Opening for import creates the target file, so every failure after this point deletes it.
    const DWORD opened = open(LongForm(target).c_str(), kCreateForImport, &raw);
    if (opened != ERROR_SUCCESS || !raw) {
        result.Errors.push_back(L"Error in OpenEncryptedFileRawA! File will be skipped...\r\n" + item.FullPath + L"\r\n" +
                                ErrorText(opened));
        // Nothing half-made is left behind.
        ::DeleteFileW(LongForm(target).c_str());
        return false;
    }
    std::unique_ptr<UndeleteStreamReader, StreamReaderDeleter> reader(table_->NewStreamReader(volume, main),
                                                                       StreamReaderDeleter{table_});
    // The context is given the stream's full size, not its valid size.
    UndeleteImportContext* context = reader ? table_->NewImportContext(reader.get(), main->size) : nullptr;
    bool ok = false;
    if (!context) {
        result.Errors.push_back(L"NewImportContext for encrypted NTFS-File failed! File will be skipped...\r\n" +
                                item.FullPath);
    } else {
        // The library's callback is what the system calls to pull raw data, with the context as
        // its argument.
        auto callback = reinterpret_cast<DWORD(WINAPI*)(PBYTE, PVOID, PULONG)>(table_->EncryptedFileImportCallback);
        const DWORD written = import(callback, context, raw);
        if (written != ERROR_SUCCESS)
            result.Errors.push_back(L"WriteEncryptedFileRaw for encrypted NTFS-File failed! File will be skipped...\r\n" +
                                    ErrorText(written));
        else ok = true;
        // The context is freed before the raw file is closed; the reader is freed last, when the
        // function returns.
        table_->FreeImportContext(context);
    }
    close(raw);
    if (!ok) ::DeleteFileW(LongForm(target).c_str());
    return ok;
}

void TUndeleter::Delete_ItemsFromTree_RemovedFlagSet() {
    // Restored items are removed and the others keep their order.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const auto& i) { return i.Restored; }), items_.end());
}

}  // namespace pv
