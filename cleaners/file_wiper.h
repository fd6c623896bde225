// File Wiper engine: destroys files beyond recovery. Every file is overwritten in place by the
// passes of one wipe method, then renamed to a random name and deleted. The list holds single
// files, whole folders, the contents of the recycle bins and the free space of drives (filled
// with dummy files that are then wiped and deleted).
//
// The engine owns no window. A page drives it through the list operations, Wipe(), the events
// and Progress(); everything runs on the calling (main) thread, which the engine keeps alive by
// pumping window messages once per time slice. AbortRequested or Terminating stop it between
// two blocks. Nothing throws: failures come back as results and as the list of Failures().
//
// Links are never followed: a junction or symbolic link met as an item or inside a folder is
// removed itself (only after the open handle proves to be the link and not what it leads to),
// and whatever it leads to is left untouched.
#pragma once
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pv {

enum class TWipeItemType : int32_t { File = 0, Folder = 1, RecycleBin = 2, FreeSpace = 3 };

struct TWipeItem {
    TWipeItemType Typ = TWipeItemType::File;
    bool Done = false;   // wiped completely
    std::wstring Path;   // full path (file, folder) or the display text (recycle bin, free space)
    wchar_t Drive = 0;   // drive letter of a free-space item
};

// The values of the wipe-method setting, as stored.
enum class TWipeMethod : int32_t {
    ThreePasses = 0,       // 0x00, 0xFF, 0x00
    OnePass = 1,           // 0x00
    SevenPasses = 2,       // DoD 5220.22-M: 0x00/0xFF three times, then random
    ThirtyFivePasses = 3,  // Gutmann
};
// The method chosen by the four option buttons (Methode0..Methode3); none checked gives three passes.
TWipeMethod WipeMethodFromButtons(bool methode0, bool methode1, bool methode2, bool methode3);

// One pass: a byte value repeated over the whole file, or the engine's random data.
struct TWipePattern {
    bool Random = false;
    uint8_t Byte = 0;
    bool operator==(const TWipePattern&) const = default;
};
// The passes of a method in the order they are written. skipLeadingZeroPass leaves out the
// first 0x00 pass (free-space dummy files are already zero-filled); the 35-pass method has none.
std::vector<TWipePattern> WipePasses(TWipeMethod method, bool skipLeadingZeroPass = false);


enum class TWipeFailReason {
    NotFound,         // the path is gone or is not what the item says (file/folder)
    InUse,            // another program holds the file open; nothing was changed
    NotOpened,        // any other refusal to open the file for exclusive writing
    WriteFailed,      // a pass could not be written completely; the file is left in place
    NotDeleted,       // wiped, but the file or the emptied folder could not be removed
    LinkNotRemoved,   // a junction or symbolic link that could not be removed as a link
    FolderUnreadable, // a folder whose entries could not be listed
    FreeSpaceUnknown, // the drive's free space could not be read
};

struct TWipeFailure {
    std::wstring Path;
    TWipeFailReason Reason = TWipeFailReason::NotFound;
    DWORD Error = 0;  // system error code, 0 when none applies
};

enum class TWipePhase { Idle, Counting, Wiping, DeletingDummyFiles };

// What a page shows while the wipe runs. Blocks are 4 MiB writes (the last one of a pass may
// be shorter); the remaining time follows from the blocks done so far.
struct TWipeProgress {
    TWipePhase Phase = TWipePhase::Idle;
    int64_t TotalFiles = 0, TotalBytes = 0;
    int64_t BlocksTotal = 0, BlocksDone = 0;
    int64_t FilesDeleted = 0, LinksRemoved = 0, Errors = 0;
    int ItemIndex = -1;          // list index of the item being wiped
    std::wstring CurrentPath;    // file being wiped
    int Pass = 0, PassCount = 0; // 1-based pass of the current file
    int64_t DummyFilesToDelete = 0, DummyFilesDeleted = 0;
    int64_t ElapsedSeconds = 0;  // since the wiping began (after counting)
    int64_t RemainingSeconds = -1;  // -1 while nothing is done yet
};

// Labels of the page: whole seconds as hours:minutes:seconds, each at least two digits.
std::wstring FormatElapsed(int64_t seconds);
// max × elapsed ÷ position − elapsed; -1 when position is not above 0.
int64_t RemainingSeconds(int64_t max, int64_t position, int64_t elapsed);
// position × 100 ÷ max with two decimals and the user's decimal separator, followed by "%".
std::wstring ProgressPercentText(int64_t max, int64_t position);

struct TWipeResult {
    bool Aborted = false;
    int64_t FilesDeleted = 0;
    int64_t Errors = 0;
};

class TFileWiper {
public:
    static constexpr int64_t kBlockSize = 4194304;  // 4 MiB

    TFileWiper();
    ~TFileWiper();
    TFileWiper(const TFileWiper&) = delete;
    TFileWiper& operator=(const TFileWiper&) = delete;

    // False when the write buffers could not be allocated; Wipe() then wipes nothing.
    bool Ready() const { return buffers_ != nullptr; }

    // ---- the list -----------------------------------------------------------------------
    // Each gives the new item's index, or -1 when the input is empty, already listed with that
    // type (ignoring case and a trailing backslash), or a wipe is running.
    int Add_File(const std::wstring& fullPath);
    int Add_Folder(const std::wstring& fullPath);
    int Add_RecycleBin(const std::wstring& displayText);
    int Add_FreeDiskSpace(wchar_t drive, const std::wstring& displayText);
    int Exists(const std::wstring& fullPath, TWipeItemType typ) const;
    bool Remove(int index);
    bool Clear();
    const std::vector<TWipeItem>& Items() const { return items_; }
    // Files count type 0, folders every other type.
    void Count_Items(int& files, int& folders) const;

    // Start folder of the next file or folder dialog of the page.
    std::wstring LastAddedFolder;
    TWipeMethod USE_WIPE_METHOD = TWipeMethod::ThreePasses;

    // ---- wiping -------------------------------------------------------------------------
    // Files, bytes and 4 MiB blocks of the whole list with the current method. Free space
    // counts its fill and the passes over the dummy files. Abortable.
    void Prepare_CountFiles_and_TotalSize(int64_t& totalFiles, int64_t& totalSize, int64_t& totalBlocksToWipe);
    // Counts, then wipes the list in order; Done items leave the list (folders with their
    // emptied subfolders, the recycle-bin item only when no recycle-bin files are left).
    // Failures() lists everything that could not be wiped. Refused (Aborted) while running.
    TWipeResult Wipe();
    // One file / one folder tree, outside the list. True when wiped completely.
    bool Wipe_File(const std::wstring& fullPath);
    bool Wipe_Folder(const std::wstring& dir);
    bool Busy() const { return busy_; }

    const std::vector<TWipeFailure>& Failures() const { return failures_; }
    TWipeProgress Progress() const;

    // ---- recycle bins -------------------------------------------------------------------
    // Every file below \RECYCLER, \RECYCLED and \$Recycle.Bin of each fixed drive, including
    // the per-user subfolders and what lies in them, except desktop.ini, INFO and INFO2.
    void RecycleBin_GetFiles(std::vector<std::wstring>& list) const;
    int RecycleBin_GetFileCount() const;
    // Empties every recycle bin through the shell, without confirmation, progress or sound.
    static bool RecycleBin_EmptyNow(HWND owner);

    // ---- free space ---------------------------------------------------------------------
    // An upper bound for the bytes written into dummy files per free-space item; negative
    // (the default) fills the drive until it is full.
    void SetFreeSpaceLimit(int64_t bytes) { freeSpaceLimit_ = bytes; }
    // The folder that receives the dummy files instead of the drive's root (empty: the root).
    void SetFreeSpaceFolder(const std::wstring& folder) { freeSpaceFolder_ = folder; }

    // The random data that random passes write, 4 MiB, filled once per engine.
    const uint8_t* RandomPattern() const;

    // ---- events -------------------------------------------------------------------------
    // At most once per time slice while working, and at every change of phase.
    std::function<void(const TWipeProgress&)> OnProgress;
    // After each complete pass over a file (pass is 1-based).
    std::function<void(const std::wstring& path, int pass, const TWipePattern& pattern)> OnPassDone;
    // Before and after the dummy files of a free-space item are deleted (cannot be stopped).
    std::function<void(int64_t count)> OnDeleteDummyCrappyFiles;
    std::function<void(int64_t count)> OnDeleteDummyCrappyFilesDone;
    // Statistic counters: "Files_wiped" and "Wiped_Bytes" per wiped file.
    std::function<void(const std::wstring& name, int64_t count)> OnStatistic;

private:
    struct Buffers;

    bool Stopping() const;
    void Tick(bool force = false);
    void SetPhase(TWipePhase phase);
    void Fail(const std::wstring& path, TWipeFailReason reason, DWORD error);
    const uint8_t* BufferFor(const TWipePattern& pattern);

    enum class WriteOutcome { Done, Aborted, Failed };
    WriteOutcome WritePass(HANDLE file, int64_t size, const TWipePattern& pattern, DWORD& error);
    bool WipeFileImpl(const std::wstring& path, bool dummyFile);
    bool WipeFolderImpl(const std::wstring& dir);
    bool RemoveLinkItself(const std::wstring& path);
    bool WipeRecycleBin();
    bool WipeFreeSpace(const TWipeItem& item);
    void CountItem(const TWipeItem& item, int64_t& files, int64_t& bytes, int64_t& blocks) const;
    int64_t FreeSpaceToFill(wchar_t drive, bool& known) const;
    std::wstring RandomFileName(const std::wstring& folder);
    int AddItem(TWipeItemType typ, const std::wstring& path, wchar_t drive);
    void FinishList();

    std::vector<TWipeItem> items_;
    std::vector<TWipeFailure> failures_;
    std::unique_ptr<Buffers> buffers_;
    int workingByte_ = -1;  // byte value the working buffer holds
    std::mt19937_64 names_;
    bool skipFirstNullStep_ = false;  // while free-space dummy files are wiped
    bool busy_ = false;
    int64_t freeSpaceLimit_ = -1;
    std::wstring freeSpaceFolder_;

    TWipeProgress progress_;
    using Clock = std::chrono::steady_clock;
    Clock::time_point started_{};
    Clock::time_point lastTick_{};
    bool timing_ = false;
};

}  // namespace pv
