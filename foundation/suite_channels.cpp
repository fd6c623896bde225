/*
 * Names the suite's per-account channels, creates them with an access policy and a pipe security
 * descriptor built from account SIDs, sends the fixed one-code messages between the main program,
 * logger and guard, and keeps the guard's automatic start in the registry. Messages that await no
 * answer all go through SendNoAnswer under the write timeout; only QueryGuardActive waits for a
 * reply. The autostart functions switch to the 64-bit registry view for their scope.
 */
#include "foundation/suite_channels.h"

#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

// The login name gives the per-account part of the logger's and guard's channel names, so
// processes of one account meet on one name.
std::wstring Account() { return GetUserLoginName(); }

ipc::ChannelOptions OptionsFor(const std::vector<std::wstring>& sids, bool administrators,
                               const std::vector<std::wstring>& clientSids) {
    ipc::ChannelOptions o;
    // Empty SIDs, such as a console SID that could not be found, are left out of the policy.
    for (const auto& s : sids)
        if (!s.empty()) o.policy.allowedSids.push_back(ToU16(s));
    for (const auto& s : clientSids)
        if (!s.empty()) o.policy.allowedSids.push_back(ToU16(s));
    o.policy.allowAdministrators = administrators;
    // An integrity check is asked for only where the token carries an integrity level.
    o.policy.requireIntegrity = SystemHasIntegrityLevels();
    o.sddl = ipc::ChannelSddl(sids, clientSids, administrators);
    return o;
}

bool SendNoAnswer(const std::wstring& channel, const ipc::Bytes& message) {
    return ipc::SendChannelMessage(channel, message, nullptr, 0, kChannelWriteTimeoutMs, true);
}

}  // namespace

std::wstring MainExeChannel() { return FromU16(ipc::MainExeChannelName()); }
std::wstring LogChannel() { return FromU16(ipc::LogChannelName(ToU16(Account()))); }
std::wstring GuardChannel() { return FromU16(ipc::GuardChannelName(ToU16(Account()))); }

bool SystemHasIntegrityLevels() {
    UniqueHandle token;
    // A token that cannot be opened counts as no integrity levels.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return false;
    alignas(8) uint8_t buffer[128];
    DWORD got = 0;
    // Only whether the query succeeds matters; the level itself is not read.
    return ::GetTokenInformation(token.get(), TokenIntegrityLevel, buffer, sizeof buffer, &got) != FALSE;
}

bool CreateMainExeChannel(ipc::TMessageChannel& channel, ipc::ChannelHandler handler, DWORD* error) {
    const std::wstring own = ProcessUserSid();
    // ConsoleUserSid is used when set; otherwise the console user's SID is looked up.
    std::wstring console = ConsoleUserSid.empty() ? GetConsoleUserSid() : ConsoleUserSid;
    std::vector<std::wstring> clients = {own};
    // The console account is added only when it differs, without regard to case, from this
    // process's own.
    if (!console.empty() && !EqualsI(console, own)) clients.push_back(console);
    // The elevated program makes the pipe's instances as an administrator; the accounts may only send.
    return channel.Create(MainExeChannel(), std::move(handler), OptionsFor({}, true, clients), error);
}

bool CreateOwnChannel(ipc::TMessageChannel& channel, const std::wstring& name, ipc::ChannelHandler handler,
                      DWORD* error) {
    // Only this process's SID is admitted, without Administrators.
    return channel.Create(name, std::move(handler), OptionsFor({ProcessUserSid()}, false, {}), error);
}

int32_t QueryGuardActive() {
    ipc::Bytes answer;
    // The answer is limited to 4 bytes; a failed send or no answer in time gives 0.
    if (!ipc::SendChannelMessage(GuardChannel(), ipc::EncodeCodeOnly(ipc::ID_GUARD_ASK_ONOFF_TOGUARD), &answer, 4,
                                 kGuardAnswerTimeoutMs, true))
        return 0;
    return ipc::DecodeOnOffAnswer(answer.data(), answer.size());
}

bool TellGuardToQuit() { return SendNoAnswer(GuardChannel(), ipc::EncodeCodeOnly(ipc::ID_GUARD_QUIT_TOGUARD)); }

bool ReportNewInstallation() {
    return SendNoAnswer(MainExeChannel(), ipc::EncodeCodeOnly(ipc::ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE));
}

bool ForwardSetupToRunningLogger(const std::wstring& setupPath) {
    const ipc::Bytes m = ipc::EncodeAddSetup(ToU16(setupPath));
    // An empty encoding means the path cannot travel, and then nothing is sent.
    return !m.empty() && SendNoAnswer(LogChannel(), m);
}

bool ReportGuardOnOff() {
    return SendNoAnswer(MainExeChannel(), ipc::EncodeCodeOnly(ipc::ID_GUARD_REPORT_ONOFF_TOMAINEXE));
}

std::wstring GuardAutostartCommand(const std::wstring& programFolder) {
    // For example, "C:\Prog\" gives "\"C:\Prog\" followed by the exe name, a closing quote and "
    // -TRAY"; the trailing backslash is dropped first, so no double backslash appears.
    return L"\"" + ExcludeTrailingBackslash(programFolder) + L"\\" + kGuardExeName + L"\" -TRAY";
}

bool RegisterGuardAutostart(const std::wstring& programFolder) {
    RegistryViewScope view(Is64BitWindows);
    // When the Run value cannot be written, the StartupApproved value is left untouched.
    if (!RegWriteString(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue, GuardAutostartCommand(programFolder))) return false;
    // A value there that says "disabled" would keep the start from happening.
    RegDeleteValue(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue);
    // The delete's own result is not used; success is judged by the value being absent afterwards,
    // and any other presence state counts as failure.
    return RegValuePresence(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue) == RegPresence::Absent;
}

bool RemoveGuardAutostart() {
    RegistryViewScope view(Is64BitWindows);
    // Both deletions are tried whatever the first gives; success needs both values absent.
    RegDeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue);
    RegDeleteValue(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue);
    return RegValuePresence(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue) == RegPresence::Absent &&
           RegValuePresence(HKEY_LOCAL_MACHINE, kStartupApprovedRunKey, kGuardRunValue) == RegPresence::Absent;
}

bool GuardAutostartRegistered() {
    RegistryViewScope view(Is64BitWindows);
    // Only the Run value is consulted.
    return RegValueExists(HKEY_LOCAL_MACHINE, kRunKey, kGuardRunValue);
}

}  // namespace pv
