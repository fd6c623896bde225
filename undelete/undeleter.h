// The Undeleter's engine: lists the deleted files of drives through the volume-reading library
// ("undelete.dll") and restores the chosen ones, with their alternate streams, into a folder.
// No windows: questions and results go through callbacks and return values, and long work
// reports through IJobProgress (it may run on a job's thread once the library is loaded).
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/handles.h"
#include "foundation/job_runner.h"
#include "foundation/undelete_api.h"

namespace pv {

// One listed deleted file (the node data of the page's list).
struct TTreeData_Undelete {
    bool IsDir = false;        // always false: only files are listed
    std::wstring FullPath;     // drive root + folder path + file name
    std::wstring Extension;    // lower case
    uint64_t Size = 0;         // the sum of the valid sizes of its streams
    int Condition = 0;         // 0 unknown, 3 poor, 4 lost
    int ImageIndex = -2;
    const UndeleteFileRecord* FileRecord = nullptr;
    bool Restored = false;
    // Beside the record's fields: the listed name, the user's check, and whether a name on the
    // path had to be replaced because it could not be a Windows file name.
    std::wstring Name;
    bool Checked = false;
    bool Renamed = false;
    bool Encrypted() const { return FileRecord && (FileRecord->attributes & FILE_ATTRIBUTE_ENCRYPTED); }
};

enum class TUndeleterLoad { Loaded, NoLibrary, NoEntry };

struct TUndeleteSearchResult {
    enum Failure { None, NoLibrary, NewVolumeFailed, DriveFailed };
    Failure failure = None;
    wchar_t failedDrive = 0;
    bool stopped = false;
    uint64_t loopsBroken = 0;  // directory items that led back to a folder already walked
    uint64_t tooDeep = 0;
};

struct TUndeleteResult {
    int Restored = 0;
    int Failed = 0;
    int Skipped = 0;  // the user chose not to overwrite
    bool Stopped = false;
    std::vector<std::wstring> Errors;  // one text per failure, as the user is shown it
};

class TUndeleter {
public:
    // Loads the library from `libraryPath` (on the calling thread: the window's).
    explicit TUndeleter(const std::wstring& libraryPath);
    // Uses a table given by the caller (the tests' stand-in for the library).
    explicit TUndeleter(const TUNDELETE_EXPORT_TABLE* table);
    ~TUndeleter();
    TUndeleter(const TUndeleter&) = delete;
    TUndeleter& operator=(const TUndeleter&) = delete;

    TUndeleterLoad LoadState() const { return load_; }

    bool FLAG_DontShowZeroBytes = true;
    bool FLAG_DontShowLost = true;
    bool FLAG_DontShowIcon = false;
    bool FLAG_IgnoreFolderStructures = false;
    bool FLAG_RECYCLERFILES_ONLY = false;

    // Lists the deleted files of the drives ("C", "CD", "C:" ...). Earlier volumes are freed;
    // the new ones stay open for restoring until the next search or the engine's end.
    TUndeleteSearchResult SearchDriveLetters(const std::wstring& letters, IJobProgress* progress = nullptr);

    std::vector<TTreeData_Undelete>& Items() { return items_; }
    const std::vector<TTreeData_Undelete>& Items() const { return items_; }
    void GetCurrent_Checked_Values(int64_t& checkedItems, int64_t& checkedBytes) const;
    // The drive letters of the checked files, each once.
    std::wstring GetDrivesUndeleterWillUndeleteFrom() const;
    bool CheckedEncrypted() const;

    // Where a listed file would be restored to; nothing when its path would leave the folder.
    std::optional<std::wstring> TargetOf(const TTreeData_Undelete& item, const std::wstring& targetFolder) const;

    // Restores the checked files. `overwrite` is asked for each target that exists already; a
    // file it declines is skipped: neither restored nor failed. Restored files are marked.
    TUndeleteResult UndeleteFiles(const std::wstring& targetFolder, bool targetSupportsEncryption,
                                  const std::function<bool(const std::wstring& target)>& overwrite,
                                  IJobProgress* progress = nullptr);
    void Delete_ItemsFromTree_RemovedFlagSet();

    // Frees every snapshot and volume.
    void FreeVolumes();

    // Where the system's raw encrypted-file functions come from (replaceable for tests).
    std::wstring EncryptionLibrary = L"advapi32.dll";

private:
    bool RestoreOne(TTreeData_Undelete& item, const std::wstring& target, bool targetSupportsEncryption,
                    std::vector<uint8_t>& buffer, TUndeleteResult& result, IJobProgress* progress, uint64_t base);
    bool RestoreEncrypted(const TTreeData_Undelete& item, UndeleteVolume* volume, const std::wstring& target,
                          TUndeleteResult& result);

    UniqueModule dll_;
    const TUNDELETE_EXPORT_TABLE* table_ = nullptr;
    TUndeleterLoad load_ = TUndeleterLoad::NoLibrary;
    std::array<UndeleteVolume*, 26> volumes_{};
    std::array<UndeleteSnapshot*, 26> snapshots_{};
    std::vector<TTreeData_Undelete> items_;
};

}  // namespace pv
