// The installed-program inventory: uninstall entries of the registry turned into program
// records, with install folder, size, date, icon, protocol and the update/system flags.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/nodelist.h"

namespace pv {

struct TTreeData_Uninstall {
    std::wstring DisplayName;
    std::wstring Version;
    std::wstring Publisher;
    bool is_rateable = false;
    std::wstring Community_InternalID;
    float Community_Rating = 0;
    uint32_t Community_Votes = 0;
    uint32_t Community_ThisUsersVote = 0;
    std::wstring Key;
    HKEY root = nullptr;
    std::wstring Command;
    std::wstring Website;
    std::wstring InstallLocation;
    bool IsUpdate = false;
    bool IsSystemComponent = false;
    bool IsKnownFramework = false;
    bool IsKnownRedistributable = false;
    std::wstring IconFile_File;
    int32_t IconFile_Index = 0;
    uint32_t SizeKB = 0;  // written by the size thread: access through LoadSizeKB/StoreSizeKB there
    double InstallDate = 0;
    bool defekt = false;
    std::wstring Protokollfile;
    std::wstring regundofile;
    uint32_t Protokoll_FileCount = 0;
    uint32_t Protokoll_RegCount = 0;
    uint32_t Protokoll_TooksMS = 0;
    int32_t InfoIcon_X = 0;
    int32_t InfoIcon_Y = 0;
};

using TUninstallTree = TNodeList<TTreeData_Uninstall>;

uint32_t LoadSizeKB(const TTreeData_Uninstall& d);
void StoreSizeKB(TTreeData_Uninstall& d, uint32_t value);

// ---- unit helpers ----------------------------------------------------------------------
// The error box text when no backup set can be made for an entry (shown system-modal, titled
// with the program title, by whoever has a window).
extern const wchar_t* const kBackupCreateErrorText;
// Removes an entry's key. With backup the key is first saved into a new "UNINSTALL" set in the
// backup folder and deleted only when that save succeeded. When the set cannot be made or the
// key cannot be saved, nothing is deleted, the result is false and errorBox (when given)
// receives kBackupCreateErrorText.
bool Delete_UninstallEntry(const TTreeData_Uninstall& data, bool withBackup, std::wstring* errorBox = nullptr);
// Shows kBackupCreateErrorText as the system-modal error box.
void Show_BackupCreateError();
std::wstring Extract_FileFromCommandLine(const std::wstring& command);
// The entry comes from the 32-bit view (its key lies below Wow6432Node): its program is a 32-bit
// one, whose texts name other folders than they would for this 64-bit program.
bool IsFrom32BitView(const TTreeData_Uninstall& data);
// A 32-bit program's text with its environment variables as that program means them
// (%ProgramFiles% is Program Files (x86)), ready for expanding here.
std::wstring AsThirtyTwoBitProgramMeansIt(const std::wstring& text);
// A file path as a 32-bit program means it (System32 is SysWOW64), for this program to open.
std::wstring ThirtyTwoBitProgramFile(const std::wstring& path);
std::wstring Extract_IconFileFromUninstallString(const std::wstring& command);
void Split_IconLocation(const std::wstring& text, std::wstring& file, int32_t& index);
std::wstring GetTextString_SizeKB(const TTreeData_Uninstall& data);
// Fixed text of SizeKB/1024 (or /1048576): 4 significant digits, 2 decimals, locale separator.
std::wstring FormatSizeNumber(double value);
// The search-path folders from a PATH text (built once from the environment at start-up).
std::vector<std::wstring> BuildSearchPathList(const std::wstring& pathText);
const std::vector<std::wstring>& SearchPathList();
// "InstallDate" text -> OLE date, 0 when invalid.
double ParseInstallDate(const std::wstring& text);
// Version-independent identity used for ratings.
std::wstring BuildInternalID(const std::wstring& displayName);
// -1, 0, 1 by the column's rule.
int DefaultEvent_CompareNodes(const TTreeData_Uninstall& a, const TTreeData_Uninstall& b, int column);
// The stored vote of this user for a program's rating identity; 0 when none.
uint32_t Rating_ReadRatingFromThisUser_Software(const std::wstring& id);

// ---- protocol index --------------------------------------------------------------------
// The current protocols of LogsFolder and LegacyLogsFolder, read once, with the sections the
// inventory matches against.
class ProtocolIndex {
public:
    void Build(const std::vector<std::wstring>& folders);
    // Files whose [UninstallFullKeys] name the key, sorted case-insensitively, no duplicates.
    // The key must stand whole: the match ends at the line's end or at a backslash.
    std::vector<std::wstring> FilesForKey(const std::wstring& uppedKey) const;
    // First file (same order) with a [DisplayNames] line that is the upper-cased name (blanks
    // around either do not count).
    std::wstring FileForDisplayName(const std::wstring& uppedName) const;
    size_t Size() const { return entries_.size(); }

    // What the list of programs shows of a protocol, read when the index was built.
    struct Facts {
        double written = 0;  // the file's last write, local time (0: unknown)
        bool hasUndoFile = false;  // a .reg of the same name beside it
        std::wstring fileCount, registryValues, tookMs, totalBytes;  // [Info] texts, empty when absent
        bool hasFileCount = false, hasRegistryValues = false, hasTookMs = false, hasTotalBytes = false;
    };
    // The facts of an indexed protocol file; null when the file is not in the index.
    const Facts* FactsOf(const std::wstring& file) const;

private:
    struct Entry {
        std::wstring file;
        std::vector<std::wstring> keys;   // upper-cased
        std::vector<std::wstring> names;  // upper-cased
        Facts facts;
    };
    std::vector<Entry> entries_;  // sorted by file name, case-insensitively
    // Positions in entries_ (ascending) by each backslash-separated part of their key lines.
    std::unordered_map<std::wstring, std::vector<size_t>> byKeyPart_;
};

// Whether `line` contains `key` ending at the line's end or before a backslash.
bool ContainsKeyAtBoundary(const std::wstring& line, const std::wstring& key);

// ---- the manager -----------------------------------------------------------------------
class TUninstallManager {
public:
    TUninstallManager(TUninstallTree* treeNormal, TUninstallTree* treeUpdates);

    bool FLAG_FIND_SYSTEMCOMPONENTS_OTHER = false;
    bool FLAG_FIND_SYSTEMCOMPONENTS_MS = false;
    bool FLAG_DO_NOT_USE_DB = false;
    bool FLAG_DO_NOT_BUILD_INTERNAL_IDS = false;
    bool FLAG_DO_NOT_GET_ICONS = false;
    bool FLAG_SHOW_VERSION_NUMBERS = false;

    int Updates = 0;
    int Defekt = 0;
    int ProtokolliertCount = 0;

    // Optional progress display: (position, maximum, text). Called per subkey.
    std::function<void(int position, const std::wstring& text)> OnProgress;

    void Read();

    int Search_ALL_ProtokollFiles(const std::wstring& uppedKeyToFind, std::vector<std::wstring>& protocolFiles);
    std::wstring Search_ProtokollFile(const std::wstring& uppedKeyToFind);
    bool Search_ProtokollFile_by_DisplayName(const std::wstring& uppedDisplayNameToFind, std::wstring& protocolFile);
    void Read_AdditionalData_from_Protocoll_to_PTreeData(TTreeData_Uninstall& data);
    void Build_internalIDs();
    void Community_Calculate_Stuff();
    void Mark_KnownSoftware();
    void Sort_by_Name();
    void Sort_by_Date();
    void Sort_by_Size();
    uint32_t Get_CheckedSizeKB(const TUninstallTree& tree) const;
    std::wstring Expand_ProgramFiles_W6432(const std::wstring& text) const;

    static uint32_t Cache_Get_SizeKB(const std::wstring& folder);
    static void Cache_Set_SizeKB(const std::wstring& folder, uint64_t valueKB);

    TUninstallTree* FTree_Normal;
    TUninstallTree* FTree_Updates;
    std::wstring ProgramDir_W6432;

private:
    void Read_UninstallKey(HKEY root, const std::wstring& keyPath, bool view32);
    void EnsureProtocolIndex();

    ProtocolIndex protocols_;
    bool protocolsLoaded_ = false;
    std::unordered_set<std::wstring> seen_;  // DisplayName + '\n' + Version of the normal tree
    int progress_ = 0;
};

// Background sizing of programs the registry gives no size for. Runs at lowest priority,
// writes only SizeKB and the size cache, and reports changed rows through onRepaint (called on
// this thread; the owner marshals it to its window).
class TCalcDirSizeThread {
public:
    TCalcDirSizeThread(TUninstallTree& tree, std::function<void(size_t row)> onRepaint);
    ~TCalcDirSizeThread();
    void Terminate();
    void WaitFor();
    bool Done() const { return done_; }

private:
    void Execute();
    int64_t FolderBytes(const std::wstring& folder);

    TUninstallTree& tree_;
    std::function<void(size_t)> onRepaint_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace pv
