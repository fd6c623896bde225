// Registry Defrag: compacts the registry hives. For each hive the system writes a fresh copy of
// the hive's key (a saved hive has no free cells and no gaps); a copy smaller than the hive file
// in use is kept in "RegDefrag" below the program folder, and on request the system puts the
// kept copies in place of the hive files at the next restart.
//
// A copy is kept only when the save reported success, and only after it was loaded once into a
// temporary key, so that a broken copy is never offered for replacement. The boot store is never
// touched. The registry calls go through IHiveOps, so that the requests can be watched where the
// system cannot carry them out.
//
// The decisions (which hives, what a copy's size means, what the summary says) are pure
// functions; TRegDefrag does the work, and its analysis runs as a job.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/job_runner.h"

namespace pv {

// One hive: the node data of the page's list.
struct TTreeData_RegDefrag {
    std::wstring DisplayName;  // root name + "\" + Key
    std::wstring HiveFile;     // the hive file in use
    std::wstring NewFile;      // <program folder>\RegDefrag\<hive file name>
    std::wstring BackupFile;   // NewFile + "_HX9backup": the name the system gives the replaced file
    int64_t OriginalSize = 0;  // size of HiveFile when the list was made
    int64_t NewSize = 0;       // the compacted size as settled by the analysis; -1: no copy written
    HKEY Root = nullptr;
    std::wstring Key;
    bool Analysed = false;
    bool Working = false;
    bool Checked = true;       // the list's check box
};

// ---- which hives ------------------------------------------------------------------------

// What the hive list depends on.
struct TRegDefragSystem {
    std::wstring windowsFolder;   // W
    std::wstring profileFolder;   // the user's profile folder
    std::wstring localAppData;    // the local application-data folder (older Windows)
    std::wstring userSid;         // the console user
    int windowsMajor = 10;
    bool isWindows10 = true;
    bool classesKeyExists = false;  // HKEY_USERS\<sid>_Classes
};
struct THiveCandidate {
    HKEY root = nullptr;
    std::wstring key;
    std::wstring hiveFile;
};
// The hives offered, in list order: SAM, SECURITY, .DEFAULT, the user's NTUSER.DAT, the user's
// USRCLASS.DAT (not on Windows 10), SYSTEM, SOFTWARE. The boot store is never offered.
std::vector<THiveCandidate> RegDefrag_Candidates(const TRegDefragSystem& s);
// The list's records for the candidates whose hive file has a size above 0 (sizeOf gives -1 for
// a missing file), checked, with the copy and backup names in folder "<programFolder>\RegDefrag".
std::vector<TTreeData_RegDefrag> RegDefrag_MakeList(const std::vector<THiveCandidate>& candidates,
                                                     const std::wstring& programFolder,
                                                     const std::function<int64_t(const std::wstring&)>& sizeOf);

// ---- what a copy means ------------------------------------------------------------------

struct TCopyVerdict {
    int64_t NewSize = 0;
    bool KeepCopy = false;
};
// After the save of one hive: saveResult is what the save returned (ERROR_SUCCESS or an error),
// copySize the copy's size (-1: no file), copyLoads whether the copy loaded as a hive. A copy is
// kept when the save succeeded, it loads, and it is smaller than the hive (SOFTWARE and SYSTEM:
// and more than half of it). NewSize is -1 when no usable copy came from the save, the hive's
// own size when the copy brings no saving, else the copy's size.
TCopyVerdict RegDefrag_SettleCopy(const std::wstring& key, int64_t originalSize, LONG saveResult, int64_t copySize,
                                  bool copyLoads);
// The copy of this record brings a saving (what the summary and the replacement count).
bool RegDefrag_HasSaving(const TTreeData_RegDefrag& d);

// ---- the summary ------------------------------------------------------------------------

struct TRegDefragSummary {
    int64_t Original = 0;    // O: all hives
    int64_t Predicted = 0;   // N: the checked, analysed hives with a saving at their copy's size
    double Percent = 0;      // 100 - N * 100 / O (0 when O is 0)
    bool SavingPossible = false;  // Percent >= 2.5
    bool ReplaceEnabled = false;  // Percent > 0
    double PredictedKiB = 0;      // for the capacity bar
    std::wstring PercentText;     // Percent in the general format with 4 significant digits
    std::wstring MegabytesText;   // (O - N) / 1 MiB, rounded half to even
};
TRegDefragSummary RegDefrag_Summary(const std::vector<TTreeData_RegDefrag>& hives, wchar_t decimalSeparator);
// A number in the general format with at most 4 significant digits: fixed point for values from
// 0.00001 below 10000, else "d.dddE+dd"; trailing zeros dropped.
std::wstring RegDefrag_FormatGeneral4(double value, wchar_t decimalSeparator);
// The saving column of a row: empty when not analysed or no saving, else its percent text.
std::wstring RegDefrag_SavingText(const TTreeData_RegDefrag& d, wchar_t decimalSeparator);

// ---- the registry calls -----------------------------------------------------------------

class IHiveOps {
public:
    virtual ~IHiveOps() = default;
    // Opens root\key for reading, flushes it and saves it into file: the save's result.
    virtual LONG SaveKey(HKEY root, const std::wstring& key, const std::wstring& file) = 0;
    // Loads file as a hive into a temporary key, opens it and unloads it again: true when it loaded.
    virtual bool CopyLoads(const std::wstring& file) = 0;
    // Asks the system to put newFile in place of root\key's hive at the next restart, the hive file
    // in use renamed to backupFile: the request's result.
    virtual LONG ReplaceKey(HKEY root, const std::wstring& key, const std::wstring& newFile,
                            const std::wstring& backupFile) = 0;
};
// The system's own calls (64-bit view on 64-bit Windows).
std::unique_ptr<IHiveOps> MakeSystemHiveOps();

// ---- the work ---------------------------------------------------------------------------

class TRegDefrag {
public:
    explicit TRegDefrag(std::shared_ptr<IHiveOps> ops = nullptr);
    std::vector<TTreeData_RegDefrag> Hives;
    std::shared_ptr<IHiveOps> Ops;

    // The hives of this system (file-system redirection off on 64-bit Windows while sizes are read).
    void FillList();
    void FillList(const std::vector<THiveCandidate>& candidates);
    // Analyses the checked hives in list order: every record is reset, the folder made, each
    // checked hive saved, checked and settled. Stops between hives when progress is cancelled.
    // Returns false when it was stopped.
    bool Analyse(IJobProgress& progress);
    JobRunner::Work AnalyseJob() {
        return [this](IJobProgress& p) { Analyse(p); };
    }
    // One hive (public for the tests).
    void AnalyseHive(TTreeData_RegDefrag& d);
    // Requests the replacement of every checked hive whose kept copy brings a saving; returns how
    // many requests the system accepted.
    int Replace();
};

}  // namespace pv
