/*
 * Reads the machine's Win32 services into FTree and acts on single entries of it. READ first loads
 * the needed-services list, then enumerates through EnumerateInCalls. It fills start type,
 * description and display name from each service's registry key, and joins ratings from the
 * ratings file by position. Start and stop share ChangeRunning, which opens the service, acts only
 * when its state calls for it and polls until it settles. ChangeAutoStartType writes registry
 * values only after the old ones are in the backup set, and Details builds a dependency graph over
 * FTree and every service reached from it.
 */
#include "services/service_manager.h"

#include <shlwapi.h>

#include <map>

#include "backup/registry_backup.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/registry.h"
#include "foundation/text_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "ratings/rating_helper.h"
#include "ratings/ratings_parse.h"
#include "services/service_rules.h"

namespace pv {

namespace {

// ServiceKey appends a service's key name to this root; callers open it under HKEY_LOCAL_MACHINE.
const wchar_t kServicesRoot[] = L"SYSTEM\\CurrentControlSet\\Services\\";

// Decoders handed to the text-file and ratings parsers, one for ANSI bytes and one for UTF-8.
std::u16string AnsiDecode(std::string_view b) { return ToU16(FromAnsi(b)); }
std::u16string Utf8Decode(std::string_view b) { return ToU16(FromUtf8(b)); }

// Only a REG_DWORD of exactly four bytes counts; any other type or size, or a missing value, gives
// nullopt. The bytes are joined little-endian, so 02 00 00 00 gives 2.
std::optional<uint32_t> ReadDword(const RegKeyReader& key, const wchar_t* name) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    if (!RegReadRawFromKey(key.Handle(), name, data, type) || type != REG_DWORD || data.size() != 4) return std::nullopt;
    return static_cast<uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24));
}

// Turns a system error code into a Failed result carrying the code and its message text.
TServiceResult Failure(DWORD error) {
    TServiceResult r;
    r.change = TServiceChange::Failed;
    r.error = error;
    r.errorText = ErrorText(error);
    return r;
}

// Opens a service for `access` and asks its state; 0, or the system's error.
DWORD OpenWithStatus(const std::wstring& name, DWORD access, UniqueScHandle& svc, SERVICE_STATUS& st) {
    // The manager handle lives only for this call; the service handle goes out through `svc`.
    UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return ::GetLastError();
    // SERVICE_QUERY_STATUS is always added to the requested access so the state query below works
    // whatever `access` is.
    svc.reset(::OpenServiceW(scm.get(), name.c_str(), access | SERVICE_QUERY_STATUS));
    if (!svc) return ::GetLastError();
    return ::QueryServiceStatus(svc.get(), &st) ? 0 : ::GetLastError();
}

// Waits while the service is in `pending`; its state at the end (0 when it cannot be asked).
DWORD WaitWhilePending(SC_HANDLE svc, DWORD pending, DWORD timeoutMs, const IJobProgress* progress) {
    // The state is polled every 100 ms until it leaves `pending`, the tick-count deadline passes
    // or the job is cancelled; the last seen state is returned in every case, so a timeout still
    // returns the pending state.
    const ULONGLONG until = ::GetTickCount64() + timeoutMs;
    for (;;) {
        SERVICE_STATUS st{};
        if (!::QueryServiceStatus(svc, &st)) return 0;
        if (st.dwCurrentState != pending) return st.dwCurrentState;
        if (::GetTickCount64() >= until || (progress && progress->Cancelled())) return st.dwCurrentState;
        ::Sleep(100);
    }
}

// Fallback for ServiceDependencies: reads DependOnService and DependOnGroup from the service's
// key; a key that cannot be opened gives an empty list.
std::vector<std::wstring> DependenciesFromKey(const std::wstring& name) {
    std::vector<std::wstring> out;
    RegKeyReader key(HKEY_LOCAL_MACHINE, ServiceKey(name));
    if (!key.IsOpen()) return out;
    for (const wchar_t* value : {L"DependOnService", L"DependOnGroup"}) {
        std::vector<uint8_t> data;
        DWORD type = 0;
        // Values of another type are skipped; REG_SZ is accepted as a one-entry list, since the
        // parser stops at its terminator.
        if (!RegReadRawFromKey(key.Handle(), value, data, type) || (type != REG_MULTI_SZ && type != REG_SZ)) continue;
        // Both value names share the eight letters of "DependOn", so index 8 tells the group value
        // from the service value; group names get the kGroupPrefix mark that DependencyNames and
        // Details look for.
        const bool group = value[8] == L'G';
        for (const std::u16string& s :
             services::ParseMultiString(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
            out.push_back((group ? std::wstring(1, static_cast<wchar_t>(services::kGroupPrefix)) : std::wstring()) + FromU16(s));
    }
    return out;
}

}  // namespace

std::wstring ServiceKey(const std::wstring& name) { return kServicesRoot + name; }

// vistaOrLater follows from a major Windows version of 6 or more; enumBufferBytes keeps its
// default.
TServicePlaces TServicePlaces::Defaults() {
    TServicePlaces p;
    p.programFolder = ProgramFolder;
    p.ratingsFile = RatingsFile(ratingType_Services);
    p.vistaOrLater = WindowsMajor >= 6;
    return p;
}

// Any failure, whether opening the manager, opening the service or the query, yields 0, which is
// no service state.
DWORD QueryServiceState(const std::wstring& name) {
    UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!scm) return 0;
    UniqueScHandle svc(::OpenServiceW(scm.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS st{};
    if (!svc || !::QueryServiceStatus(svc.get(), &st)) return 0;
    return st.dwCurrentState;
}

std::vector<std::wstring> ServiceDependencies(SC_HANDLE manager, const std::wstring& name) {
    std::vector<std::wstring> out;
    // A null manager skips straight to the registry fallback.
    UniqueScHandle svc(manager ? ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr);
    if (svc) {
        // The first call, with no buffer, only learns the needed size; a size of zero or of 1 MB
        // and more is not used and also ends in the fallback.
        DWORD needed = 0;
        ::QueryServiceConfigW(svc.get(), nullptr, 0, &needed);
        if (needed > 0 && needed < (1u << 20)) {
            // Two extra wide characters past what the manager fills stay zero, so the parse always
            // meets an empty string inside the buffer.
            std::vector<uint8_t> buffer(needed + sizeof(wchar_t) * 2);
            auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
            if (::QueryServiceConfigW(svc.get(), config, needed, &needed) && config->lpDependencies) {
                // The list ends with an empty string; it lies inside the buffer the manager filled.
                const wchar_t* p = config->lpDependencies;
                const wchar_t* end = reinterpret_cast<const wchar_t*>(buffer.data() + buffer.size());
                // The parse is bounded by the buffer's end, not by where the manager's strings
                // end.
                const size_t units = static_cast<size_t>(end - p);
                for (const std::u16string& s :
                     services::ParseMultiString(std::u16string_view(reinterpret_cast<const char16_t*>(p), units)))
                    out.push_back(FromU16(s));
            }
        }
    }
    // The manager of some systems names no dependencies: the key does.
    return out.empty() ? DependenciesFromKey(name) : out;
}

// Only text starting with '@' is treated as indirect. It resolves into a 2048-character buffer,
// and a failure or an all-blank result returns the input unchanged, so the caller always has
// something to show.
std::wstring ResolveIndirectString(const std::wstring& text) {
    if (text.empty() || text[0] != L'@') return text;
    std::vector<wchar_t> out(2048, L'\0');
    if (FAILED(::SHLoadIndirectString(text.c_str(), out.data(), static_cast<UINT>(out.size()), nullptr))) return text;
    const std::wstring resolved = Trim(std::wstring(out.data()));
    return resolved.empty() ? text : resolved;
}

// Loops until a call reports completion, checking cancellation before each call; ERROR_MORE_DATA
// with entries returned just continues from `resume` with the same buffer.
bool EnumerateInCalls(DWORD bufferBytes, const ServiceEnumCall& call,
                      const std::function<void(const ENUM_SERVICE_STATUS_PROCESSW* entries, DWORD count)>& batch,
                      int& calls, const IJobProgress* progress) {
    calls = 0;
    // The buffer is never smaller than one entry.
    std::vector<uint8_t> buffer(std::max<DWORD>(bufferBytes, sizeof(ENUM_SERVICE_STATUS_PROCESSW)));
    DWORD resume = 0;
    for (;;) {
        if (progress && progress->Cancelled()) return false;
        DWORD needed = 0, returned = 0;
        ++calls;
        // `batch` gets pointers into this same buffer, so it must copy what it keeps before the
        // next call overwrites it; the count is clamped to the entries the buffer can hold.
        const DWORD error = call(buffer.data(), static_cast<DWORD>(buffer.size()), needed, returned, resume);
        if (error != 0 && error != ERROR_MORE_DATA) {
            DebugLine(L"SM ; the services cannot be listed: " + ErrorText(error));
            return false;
        }
        // The entries and the strings they point to lie in the buffer.
        if (returned > 0)
            batch(reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data()),
                  std::min<DWORD>(returned, static_cast<DWORD>(buffer.size() / sizeof(ENUM_SERVICE_STATUS_PROCESSW))));
        if (error == 0) return true;
        if (returned == 0) {
            // Not one entry fitted: the buffer the manager asked for.
            if (needed <= buffer.size() || needed > (64u << 20)) return false;
            // Growing to `needed` retries from the same resume point; a `needed` no larger than
            // the current buffer could never help, so that case returns false above.
            buffer.assign(needed, 0);
        }
    }
}

TServiceManager::TServiceManager(TServicePlaces places) : places_(std::move(places)) {}

// Resets FTree and the counters first, so after a failed read they hold only what this call
// produced.
bool TServiceManager::READ(const IJobProgress* progress) {
    FTree.clear();
    RatedCount = 0;
    EnumCalls = 0;
    DebugLine(L"SM_Read1");
    needed_.clear();
    std::string bytes;
    // The needed-services list must be loaded before the registry pass, which marks entries
    // Untouchable against it; a missing or unreadable file leaves the set empty, so no service is
    // protected.
    const std::wstring neededFile = places_.programFolder + L"\\data\\Services-fixed.ini";
    if (FileExists(neededFile) && ReadFileBytes(neededFile, bytes, 4, 25))
        needed_ = services::ParseNeededServices(text::DecodeFile(bytes, AnsiDecode, Utf8Decode).text);

    // Listing needs SC_MANAGER_ENUMERATE_SERVICE on top of connect.
    UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!scm) {
        DebugLine(L"SM ; the service manager cannot be opened: " + LastErrorText());
        return false;
    }
    // `complete` is false after cancellation or a failed call; the entries collected so far still
    // go through the registry and rating passes.
    const bool complete = EnumerateInCalls(
        places_.enumBufferBytes,
        [&](uint8_t* buffer, DWORD size, DWORD& needed, DWORD& returned, DWORD& resume) -> DWORD {
            // Only SERVICE_WIN32 services are listed, in every state, with the process info the
            // batch lambda reads.
            return ::EnumServicesStatusExW(scm.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer, size,
                                           &needed, &returned, &resume, nullptr)
                       ? 0
                       : ::GetLastError();
        },
        [&](const ENUM_SERVICE_STATUS_PROCESSW* entries, DWORD count) {
            for (DWORD i = 0; i < count; ++i) {
                TTreeData_Dienst d;
                // Null name pointers become empty strings; an empty display name is filled later
                // from the key.
                d.RegName = entries[i].lpServiceName ? entries[i].lpServiceName : L"";
                d.Name = entries[i].lpDisplayName ? entries[i].lpDisplayName : L"";
                d.Status = services::ListStateOf(entries[i].ServiceStatusProcess.dwCurrentState);
                FTree.push_back(std::move(d));
            }
        },
        EnumCalls, progress);

    std::vector<ratings::RatingQuery> queries;
    {
        // The key reads below all happen while this view scope is alive.
        RegistryViewScope view(Is64BitWindows);
        for (TTreeData_Dienst& d : FTree) {
            RegKeyReader key(HKEY_LOCAL_MACHINE, ServiceKey(d.RegName));
            d.Autostart = services::StartTypeOf(ReadDword(key, L"Start"), ReadDword(key, L"DelayedAutostart"),
                                                places_.vistaOrLater);
            d.Beschreibung = ResolveIndirectString(key.ReadString(L"Description"));
            // Some managers give no display name: the key's, else the key name stands for it.
            if (d.Name.empty()) d.Name = key.ReadString(L"DisplayName");
            d.Name = ResolveIndirectString(d.Name);
            if (d.Name.empty()) d.Name = d.RegName;
            // The match is on the upper-cased key name, the form ParseNeededServices stores, so
            // case does not matter.
            d.Untouchable = needed_.count(text::Upper(ToU16(d.RegName))) > 0;
            if (d.Untouchable) d.Community_average = 99.0f;
            // One query per FTree entry, in order, so rated[i] belongs to FTree[i]; a needed
            // service gets an empty name instead of being left out, which keeps the positions
            // aligned.
            queries.push_back({d.Untouchable ? std::u16string() : ToU16(d.RegName)});
        }
    }
    // The ratings of the services, by key name; needed services are not asked for.
    std::string file;
    // A missing file or an empty path leaves `file` empty, and then no lookup is found.
    if (places_.ratingsFile.empty() || !ReadFileBytes(places_.ratingsFile, file, 4, 25)) file.clear();
    const std::vector<ratings::RatingResult> rated =
        ratings::LookUpRatings(file, ratings::RatingKind::Services, queries, AnsiDecode, Utf8Decode);
    for (size_t i = 0; i < FTree.size() && i < rated.size(); ++i) {
        if (!rated[i].found || FTree[i].Untouchable) continue;
        FTree[i].Community_average = rated[i].rating;
        // Vote counts above INT32_MAX are clamped rather than turning negative.
        FTree[i].Community_count = static_cast<int32_t>(std::min<uint32_t>(rated[i].votes, INT32_MAX));
        ++RatedCount;
    }
    // Registry and rating lookups do not affect the result; only the completeness of the
    // enumeration does.
    return complete;
}

// A needed service is never unneeded, whatever its rating.
bool TServiceManager::is_Unneeded(const TTreeData_Dienst& d) const {
    return !d.Untouchable && services::IsUnneeded(d.Autostart, d.Community_average, d.Community_count);
}

// Counts services listed as running (which includes start pending) that the rules call unneeded.
int TServiceManager::Count_Running_Unneeded() const {
    int n = 0;
    for (const TTreeData_Dienst& d : FTree)
        if (d.Status == services::kStateRunning && is_Unneeded(d)) ++n;
    return n;
}

TServiceResult TServiceManager::StartService(TTreeData_Dienst& d, DWORD timeoutMs, const IJobProgress* progress) {
    return ChangeRunning(d, true, timeoutMs, progress);
}

TServiceResult TServiceManager::StopService(TTreeData_Dienst& d, DWORD timeoutMs, const IJobProgress* progress) {
    return ChangeRunning(d, false, timeoutMs, progress);
}

// Shared by StartService and StopService; `r` starts as Done and stays so when nothing had to be
// done or the wanted state was reached.
TServiceResult TServiceManager::ChangeRunning(TTreeData_Dienst& d, bool start, DWORD timeoutMs,
                                              const IJobProgress* progress) {
    TServiceResult r;
    // Needed services are refused before the manager is even opened.
    if (d.Untouchable) {
        r.change = TServiceChange::NotPossible;
        return r;
    }
    UniqueScHandle svc;
    SERVICE_STATUS st{};
    if (const DWORD e = OpenWithStatus(d.RegName, start ? SERVICE_START : SERVICE_STOP, svc, st)) return Failure(e);
    // Only a stopped service is started, and only one that is not stopped is stopped; else
    // there is nothing to do.
    if ((st.dwCurrentState == SERVICE_STOPPED) != start) {
        // Status is refreshed from the live state even when nothing is done; starting a service
        // that already runs, for example, updates the list to running.
        d.Status = services::ListStateOf(st.dwCurrentState);
        return r;
    }
    const BOOL ok = start ? ::StartServiceW(svc.get(), 0, nullptr) : ::ControlService(svc.get(), SERVICE_CONTROL_STOP, &st);
    const DWORD e = ok ? 0 : ::GetLastError();
    DebugLine((start ? L"Start Service " : L"Stop Service ") + d.RegName + L" -> errorcode=" + std::to_wstring(e));
    // Already running on start, or not active on stop, goes on to the wait just as a successful
    // request does.
    if (e != 0 && e != (start ? ERROR_SERVICE_ALREADY_RUNNING : ERROR_SERVICE_NOT_ACTIVE)) return Failure(e);
    // Waited for while it reports a pending state; then asked up to three times, 100 ms apart.
    const DWORD want = start ? SERVICE_RUNNING : SERVICE_STOPPED;
    DWORD state = 0;
    // Each of the three rounds waits up to timeoutMs while the state is pending, so the whole wait
    // can reach three times timeoutMs plus the pauses between rounds; cancellation ends it early.
    for (int look = 0; look < 3; ++look) {
        state = WaitWhilePending(svc.get(), start ? SERVICE_START_PENDING : SERVICE_STOP_PENDING, timeoutMs, progress);
        if (state == want || (progress && progress->Cancelled())) break;
        ::Sleep(100);
    }
    if (state == want) {
        d.Status = start ? services::kStateRunning : services::kStateStopped;
        return r;
    }
    // Whatever state was seen last, including a pending one or 0 from a failed query, a start that
    // did not reach running reports StoppedAgain and a stop that did not reach stopped reports
    // StillRunning.
    r.change = start ? TServiceChange::StoppedAgain : TServiceChange::StillRunning;
    return r;
}

// BackupFile is handed over so that the first call can create a set and later calls continue it.
bool TServiceManager::Start_or_continue_Backup() {
    return Backup_StartOrContinue(BackupFile, places_.programFolder + L"\\Backups", L"SM", L"SM_CHANGED");
}

// Order: check the request, open the backup set, check the key, save the old values, finish the
// set, and only then write; a step failing before the writes leaves the registry as it was.
TServiceResult TServiceManager::ChangeAutoStartType(TTreeData_Dienst& d, int startType) {
    TServiceResult r;
    const auto values = services::StartValuesFor(startType, places_.vistaOrLater);
    // kStartDelayed on a system before Vista, for example, has no values and is refused here.
    if (d.Untouchable || !values) {
        r.change = TServiceChange::NotPossible;
        return r;
    }
    if (!Start_or_continue_Backup()) {
        r.change = TServiceChange::NoBackup;
        r.errorText = kBackupCreateFailedText;
        return r;
    }
    RegistryViewScope view(Is64BitWindows);
    const std::wstring key = ServiceKey(d.RegName);
    // The set is finished on this path too, so it is not left open.
    if (!RegKeyExists(HKEY_LOCAL_MACHINE, key)) {
        Backup_Finish(BackupFile);
        return Failure(ERROR_SERVICE_DOES_NOT_EXIST);
    }
    // DelayedAutostart is saved only where it exists; both old values are in the set before
    // anything is written.
    const bool saved = Backup_RegistryValue(HKEY_LOCAL_MACHINE, key, L"Start", BackupFile) &&
                       (!places_.vistaOrLater || Backup_RegistryValue(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart", BackupFile));
    Backup_Finish(BackupFile);
    if (!saved) {
        r.change = TServiceChange::NoBackup;
        r.errorText = L"The start type could not be saved into the backup set; nothing was changed.";
        return r;
    }
    // Start is written first; if the DelayedAutostart write then fails, Start already holds the
    // new value.
    if (!RegWriteInteger(HKEY_LOCAL_MACHINE, key, L"Start", static_cast<int32_t>(values->start)))
        return Failure(::GetLastError());
    // Without a delayedAutostart value (manual, disabled, or automatic before Vista) that registry
    // value is left as it is.
    if (values->delayedAutostart &&
        !RegWriteInteger(HKEY_LOCAL_MACHINE, key, L"DelayedAutostart", static_cast<int32_t>(*values->delayedAutostart)))
        return Failure(::GetLastError());
    // Only the list's copy is updated; the running state is not touched.
    d.Autostart = startType;
    return r;
}

// Builds a graph of every listed service plus `d`, extends it with whatever they depend on, and
// asks DependencyNames for both directions.
TServiceDetails TServiceManager::Details(const TTreeData_Dienst& d) const {
    TServiceDetails out;
    out.Name = d.Name;
    out.RegName = d.RegName;
    out.Beschreibung = d.Beschreibung;
    RegistryViewScope view(Is64BitWindows);
    out.ImagePath = RegReadString(HKEY_LOCAL_MACHINE, ServiceKey(d.RegName), L"ImagePath");

    UniqueScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    std::vector<services::ServiceNode> graph;
    // `known` keeps a service from being added twice, even when it is spelled in another case.
    std::map<std::u16string, bool> known;  // upper-cased key names in the graph
    auto add = [&](const std::wstring& name, const std::wstring& display) {
        const std::u16string upper = text::Upper(ToU16(name));
        if (!known.emplace(upper, true).second) return;
        services::ServiceNode n{ToU16(name), ToU16(display), {}};
        // Each node asks the manager for its dependencies, with one service open per node.
        for (const std::wstring& dep : ServiceDependencies(scm.get(), name)) n.dependsOn.push_back(ToU16(dep));
        graph.push_back(std::move(n));
    };
    for (const TTreeData_Dienst& s : FTree) add(s.RegName, s.Name);
    add(d.RegName, d.Name);
    // What is depended on but not listed (drivers, services of other kinds) is looked up too.
    for (size_t i = 0; i < graph.size() && graph.size() < 8192; ++i) {
        // A copy, not a reference: `add` pushes onto `graph`, which can reallocate and would leave
        // a reference into graph[i] dangling.
        const std::vector<std::u16string> deps = graph[i].dependsOn;
        for (const std::u16string& dep : deps) {
            // Groups are not services and cannot be looked up; empty names and services already
            // known are skipped.
            if (dep.empty() || dep.front() == services::kGroupPrefix || known.count(text::Upper(dep))) continue;
            const std::wstring name = FromU16(dep);
            // These services are not in FTree, so their display name comes from the key.
            add(name, ResolveIndirectString(RegReadString(HKEY_LOCAL_MACHINE, ServiceKey(name), L"DisplayName")));
        }
    }
    // false walks what `d` depends on, and true walks what depends on `d`.
    for (const std::u16string& s : services::DependencyNames(graph, ToU16(d.RegName), false)) out.DependsOn.push_back(FromU16(s));
    for (const std::u16string& s : services::DependencyNames(graph, ToU16(d.RegName), true)) out.Dependents.push_back(FromU16(s));
    return out;
}

}  // namespace pv
