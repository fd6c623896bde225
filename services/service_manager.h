// The Service Manager's engine: the Win32 services of the machine with their start type,
// running state, description, community rating and whether Windows needs them; starting and
// stopping a service, changing its start type, and its dependencies.
//
// Services are listed, started and stopped through the service manager; the list is read until
// the manager says it is complete, however many services there are. A start type is changed in
// the service's key (`Start`, `DelayedAutostart`), and only after both values were saved into
// the backup set the engine keeps for its lifetime: without that set nothing changes. What a
// service depends on comes from the manager, or from the service's key where the manager
// names nothing.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/job_runner.h"

namespace pv {

// One service (node data of the list).
struct TTreeData_Dienst {
    std::wstring RegName;       // key name
    std::wstring Name;          // display name
    std::wstring Beschreibung;  // description
    int Status = 0;             // services::kStateRunning / kStateStopped / kStateOther
    int Autostart = 0;          // services::kStart... (99 delayed)
    float Community_average = 0;  // 99 for a needed service
    int32_t Community_count = 0;
    bool Untouchable = false;   // in the needed-services list
};

// What the engine works with; Defaults() is the program's. Tests name their own program folder
// (needed-services list, ratings, backup sets) and a small enumeration buffer.
struct TServicePlaces {
    std::wstring programFolder;      // "data\Services-fixed.ini" and the backup sets ("Backups")
    std::wstring ratingsFile;        // the services' ratings file the download replaces
    bool vistaOrLater = true;        // delayed start exists
    DWORD enumBufferBytes = 64 * 1024;  // one enumeration call's buffer; the list is read in as many calls as needed
    static TServicePlaces Defaults();
};

// What a start, stop or start-type change did.
enum class TServiceChange {
    Done,
    NoBackup,      // no backup set, or a value could not be saved: nothing changed
    Failed,        // the service manager or the registry refused: `error` says why
    StoppedAgain,  // started, but it stopped again at once
    StillRunning,  // asked to stop, but it runs on
    NotPossible,   // a needed service, or a start type the page does not offer
};
struct TServiceResult {
    TServiceChange change = TServiceChange::Done;
    DWORD error = 0;          // the system's error code for Failed
    std::wstring errorText;   // the system's message for it
};

// The details dialog's data.
struct TServiceDetails {
    std::wstring Name, RegName, ImagePath, Beschreibung;
    std::vector<std::wstring> DependsOn;   // through every level, by display name, sorted
    std::vector<std::wstring> Dependents;  // every service that depends on it, sorted
};

class TServiceManager {
public:
    explicit TServiceManager(TServicePlaces places = TServicePlaces::Defaults());

    std::vector<TTreeData_Dienst> FTree;
    // The page's backup set ("" until the first change); later changes add to it.
    std::wstring BackupFile;
    // Services the rating database rated at the last READ, and the enumeration calls it took.
    int RatedCount = 0;
    int EnumCalls = 0;
    const TServicePlaces& Places() const { return places_; }

    // Clears and fills FTree; false when the service manager could not be opened or the list
    // not read to its end (FTree then holds what was read). Stops early when cancelled.
    bool READ(const IJobProgress* progress = nullptr);

    bool is_Unneeded(const TTreeData_Dienst& d) const;
    int Count_Running_Unneeded() const;

    // Starts a stopped service (a service not stopped counts as started) and waits until it runs
    // or stops again; `Status` is set to running on success. Stop alike. Waits while the service
    // reports a pending state, at most timeoutMs; stops waiting when cancelled.
    TServiceResult StartService(TTreeData_Dienst& d, DWORD timeoutMs = 30000, const IJobProgress* progress = nullptr);
    TServiceResult StopService(TTreeData_Dienst& d, DWORD timeoutMs = 30000, const IJobProgress* progress = nullptr);

    // Creates the backup set on the first change, or continues it.
    bool Start_or_continue_Backup();
    // Saves `Start` (and, from Vista on, `DelayedAutostart`) into the set, then writes the new
    // start type (services::kStartAutomatic, kStartManual, kStartDisabled or kStartDelayed).
    TServiceResult ChangeAutoStartType(TTreeData_Dienst& d, int startType);

    // The details of a service, with what it depends on and what depends on it among the
    // services of the key "SYSTEM\CurrentControlSet\Services".
    TServiceDetails Details(const TTreeData_Dienst& d) const;

private:
    TServiceResult ChangeRunning(TTreeData_Dienst& d, bool start, DWORD timeoutMs, const IJobProgress* progress);

    TServicePlaces places_;
    std::set<std::u16string> needed_;
};

// The enumeration of services in as many calls as it takes. `call` makes one call into the buffer
// (the service manager's EnumServicesStatusEx: 0 when the list is complete, ERROR_MORE_DATA when
// more follow, resumed at `resume`); `batch` takes the entries each call returned. A call that
// returns none asks for a larger buffer (up to 64 MB). False when a call failed otherwise, the
// buffer would have to grow beyond that, or the work was cancelled.
using ServiceEnumCall = std::function<DWORD(uint8_t* buffer, DWORD size, DWORD& needed, DWORD& returned, DWORD& resume)>;
bool EnumerateInCalls(DWORD bufferBytes, const ServiceEnumCall& call,
                      const std::function<void(const ENUM_SERVICE_STATUS_PROCESSW* entries, DWORD count)>& batch,
                      int& calls, const IJobProgress* progress = nullptr);

// The registry key of a service.
std::wstring ServiceKey(const std::wstring& name);
// The service manager's current state of a service (SERVICE_STOPPED .. SERVICE_PAUSED); 0 when
// the manager or the service cannot be opened or asked.
DWORD QueryServiceState(const std::wstring& name);
// What a service depends on: the manager's configured list, else the key's DependOnService and
// DependOnGroup (groups with services::kGroupPrefix).
std::vector<std::wstring> ServiceDependencies(SC_HANDLE manager, const std::wstring& name);
// An indirect string ("@file,-id") resolved; the text unchanged when it is none or resolves to nothing.
std::wstring ResolveIndirectString(const std::wstring& text);

}  // namespace pv
