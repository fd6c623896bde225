/*
 * Registers, probes and starts the filter driver's service. EnsureFilterDriver chains the steps.
 * It checks for the service key and, when the key is missing and the driver file is present,
 * installs through sc.exe create plus registry values written directly. It then opens the driver's
 * device and runs sc.exe start only when that open fails. Whether the driver is usable is decided
 * by opening its device, not by the commands' exit codes, which only feed the report.
 */
#include "monitoring/driver_service.h"

#include <windows.h>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/handles.h"
#include "foundation/registry.h"

namespace pv {

bool Driver_IsRegistered() { return RegKeyExists(HKEY_LOCAL_MACHINE, kDriverServiceKey); }

std::wstring Driver_File() { return ProgramFolder + (Is64BitWindows ? L"\\IFS64.sys" : L"\\IFS32.sys"); }

std::wstring Driver_CreateCommand(const std::wstring& driverFile) {
    // The path and the display name are quoted so spaces survive; each sc.exe option name ends in
    // '=' followed by a space, as sc.exe expects.
    return L"sc.exe create PV5IFS type= filesys start= auto binPath= \"" + driverFile + L"\" DisplayName= \"" +
           kDriverDisplayName + L"\"";
}

bool Driver_WriteRegistration() {
    // Writes the service type and start mode, the dependency on the filter manager, the load
    // group, and one instance with its flags and altitude, which is also named as the default
    // instance.
    const std::wstring instances = kDriverServiceKey + L"\\Instances";
    const std::wstring instance = instances + L"\\PV5Log Instance";
    // ok is combined with &=, so every value is still attempted after one fails, and the result is
    // false if any write failed.
    bool ok = true;
    ok &= RegWriteInteger(HKEY_LOCAL_MACHINE, kDriverServiceKey, L"Type", 2);
    ok &= RegWriteInteger(HKEY_LOCAL_MACHINE, kDriverServiceKey, L"Start", 2);
    // An empty expandable string is written without data bytes.
    ok &= RegWriteValue(HKEY_LOCAL_MACHINE, kDriverServiceKey, L"DependOnGroup", nullptr, 0, REG_EXPAND_SZ);
    ok &= RegWriteExpandString(HKEY_LOCAL_MACHINE, kDriverServiceKey, L"DependOnService", L"FltMgr");
    ok &= RegWriteExpandString(HKEY_LOCAL_MACHINE, kDriverServiceKey, L"Group", L"FSFilter Content Screener");
    ok &= RegWriteString(HKEY_LOCAL_MACHINE, instances, L"DefaultInstance", L"PV5Log Instance");
    ok &= RegWriteInteger(HKEY_LOCAL_MACHINE, instance, L"Flags", 0);
    ok &= RegWriteString(HKEY_LOCAL_MACHINE, instance, L"Altitude", L"265001");
    return ok;
}

bool Driver_Install(int* exitCode) {
    const std::wstring command = Driver_CreateCommand(Driver_File());
    DebugLine(L"(PV Driver_Install) -> " + command);
    // The exit code of sc.exe is returned here; the header documents -1 for a command that could
    // not be started.
    const int code = RunAndWait(command, ProgramFolder, SW_HIDE);
    DebugLine(L"(PV Driver_Install) -> errorcode=" + std::to_wstring(code));
    if (exitCode) *exitCode = code;
    const bool keyExists = Driver_IsRegistered();
    // The outcome of the writes only feeds the debug line, not the return value.
    const bool written = Driver_WriteRegistration();
    if (!written) DebugLine(L"(PV Driver_Install) -> the registration values could not all be written");
    // Both conditions are needed: a nonzero exit code gives false even when the key exists.
    return keyExists && code == 0;
}

bool Driver_IsRunning() {
    // With zero access and no sharing, the open only checks that the device exists; the handle
    // closes when device goes out of scope.
    UniqueFile device(::CreateFileW(kDriverDeviceName.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
    return static_cast<bool>(device);
}

bool Driver_Start(int* exitCode) {
    const int code = RunAndWait(L"sc.exe start PV5IFS", ProgramFolder, SW_HIDE);
    DebugLine(L"(PV Driver_Start) -> errorcode=" + std::to_wstring(code));
    if (exitCode) *exitCode = code;
    // The very first start can report a failure although the driver runs: the device decides.
    return Driver_IsRunning();
}

DriverStartup EnsureFilterDriver() {
    DriverStartup r;
    r.wasRegistered = Driver_IsRegistered();
    int installCode = 0, startCode = 0;
    // Without its file a service would be registered that can never start.
    if (!r.wasRegistered && !FileExists(Driver_File())) {
        // Neither install nor start is attempted; the device probe alone sets both wasRunning and
        // available.
        r.wasRunning = r.available = Driver_IsRunning();
        r.report = r.available ? L"Filter driver PV5IFS runs; installation monitoring is available"
                               : L"Filter driver file " + Driver_File() +
                                     L" is missing; the driver is not registered and installation monitoring is unavailable";
        DebugLine(r.report);
        return r;
    }
    // installed stays false for a service that was already registered; a failed install still goes
    // on to the start attempt.
    if (!r.wasRegistered) r.installed = Driver_Install(&installCode);
    r.wasRunning = Driver_IsRunning();
    // Starting is attempted only when the driver is not running, so wasRunning and started are
    // never both true.
    if (!r.wasRunning) r.started = Driver_Start(&startCode);
    r.available = r.wasRunning || r.started;
    // The report is chosen in order: running; registration failed (never registered and the
    // install failed); otherwise the start failed, which also covers a successful install followed
    // by a failed start.
    if (r.available)
        r.report = L"Filter driver PV5IFS runs; installation monitoring is available";
    else if (!r.wasRegistered && !r.installed)
        r.report = L"Filter driver PV5IFS could not be registered (sc.exe create ended with " +
                   std::to_wstring(installCode) + L"); installation monitoring is unavailable";
    else
        r.report = L"Filter driver PV5IFS could not be started (sc.exe start ended with " + std::to_wstring(startCode) +
                   L"); installation monitoring is unavailable";
    DebugLine(r.report);
    return r;
}

}  // namespace pv
