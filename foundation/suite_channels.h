// The suite's three channels and what its programs say over them: the main program's
// "PV6_MainExeChannel", the logger's "PV6_LogChannel_" + account and the guard's
// "PV6_GuardChannel_" + account (the account made safe for a pipe name), and the guard's
// automatic start.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "foundation/message_channel.h"

namespace pv {

// How long the main program waits for the guard's answer to 992, dispatching window messages.
constexpr DWORD kGuardAnswerTimeoutMs = 1000;
// The bound on writing a message that awaits no answer.
constexpr DWORD kChannelWriteTimeoutMs = 3000;

inline const std::wstring kGuardExeName = L"PV9Guard.exe";
inline const std::wstring kGuardRunValue = L"Korvath Purvane Guard";
inline const std::wstring kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline const std::wstring kStartupApprovedRunKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The channel names for the account this process runs as.
std::wstring MainExeChannel();
std::wstring LogChannel();
std::wstring GuardChannel();

// Creates the main program's channel: it admits the account of this process, the console
// user's account (the logger of the person at the screen runs without elevation and has to be
// named explicitly), and Administrators.
bool CreateMainExeChannel(ipc::TMessageChannel& channel, ipc::ChannelHandler handler, DWORD* error = nullptr);
// Creates a channel that admits only the account of this process (the logger's and the guard's).
bool CreateOwnChannel(ipc::TMessageChannel& channel, const std::wstring& name, ipc::ChannelHandler handler,
                      DWORD* error = nullptr);
// Whether this process's token carries an integrity level (Vista and later).
bool SystemHasIntegrityLevels();

// ---- the main program ----
// 992 with a 1000 ms wait: the guard's answer, 0 when there is none. Only 1 means on.
int32_t QueryGuardActive();
// 995; whether it was delivered.
bool TellGuardToQuit();

// ---- the logger ----
// 994 to the main program; whether it was delivered.
bool ReportNewInstallation();
// 991 with the setup path to the running logger of this account; false when the path cannot
// travel whole (empty, longer than 32767 characters) or nobody took it.
bool ForwardSetupToRunningLogger(const std::wstring& setupPath);

// ---- the guard ----
// 993 to the main program.
bool ReportGuardOnOff();

// ---- the guard's automatic start (HKEY_LOCAL_MACHINE, 64-bit view where there is one) ----
// "\"<folder>\PV9Guard.exe\" -TRAY"
std::wstring GuardAutostartCommand(const std::wstring& programFolder);
// Writes the Run value and deletes the StartupApproved value of the same name.
bool RegisterGuardAutostart(const std::wstring& programFolder);
// Deletes both; true when neither is left.
bool RemoveGuardAutostart();
bool GuardAutostartRegistered();

}  // namespace pv
