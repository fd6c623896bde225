// The filter driver's service: registration, the probe whether it runs, and its start. The main
// program runs EnsureFilterDriver at every start; a failure is written to the debug output as
// what it is, and the program goes on without installation monitoring.
#pragma once
#include <string>

namespace pv {

inline const std::wstring kDriverServiceName = L"PV5IFS";
inline const std::wstring kDriverServiceKey = L"SYSTEM\\CurrentControlSet\\Services\\PV5IFS";
inline const std::wstring kDriverDeviceName = L"\\\\.\\PV5IFS";
inline const std::wstring kDriverDisplayName = L"Korvath Purvane FileSystemChanges Driver";
inline const std::wstring kDriverPortName = L"\\PV5_LoggerPort";

// The service key exists under HKEY_LOCAL_MACHINE.
bool Driver_IsRegistered();
// The driver file for this Windows: "IFS64.sys" on 64-bit Windows, else "IFS32.sys", in the
// program folder.
std::wstring Driver_File();
// The service-control command that creates the service.
std::wstring Driver_CreateCommand(const std::wstring& driverFile);
// Creates the service and writes every value of its registration (also when the command failed,
// so that a half-made registration is completed). True when the command ended with exit code 0
// and the service key exists afterwards. exitCode receives the command's code (-1: not started).
bool Driver_Install(int* exitCode = nullptr);
// Writes the registration values alone; false when any of them could not be written.
bool Driver_WriteRegistration();
// The driver's device can be opened.
bool Driver_IsRunning();
// Starts the service; true when the driver's device can be opened afterwards. exitCode receives
// the service-control command's code.
bool Driver_Start(int* exitCode = nullptr);

// What the start-up step did, for its debug line and its tests.
struct DriverStartup {
    bool wasRegistered = false;
    bool installed = false;   // registration attempted and succeeded
    bool wasRunning = false;
    bool started = false;     // start attempted and the device opens now
    bool available = false;   // the device opens at the end
    std::wstring report;      // one plain sentence for the debug output
};
// The start-up step: register when not registered (and the driver file is there), start when
// not running.
DriverStartup EnsureFilterDriver();

}  // namespace pv
