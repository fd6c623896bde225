// The messages the suite's programs send each other over their channels, as bytes, and the
// rules a channel applies to a caller. Pure functions: no <windows.h>, no system calls.
//
// A message is a 32-bit little-endian code and its payload:
//   991 ID_LOGGER_ADD_SETUP_TOLOGGER        32-bit length n (UTF-16 units, 1..32767), then n UTF-16LE
//                                           units: the setup program a running logger is to watch
//   992 ID_GUARD_ASK_ONOFF_TOGUARD          no payload; the answer is a 32-bit integer, 1 = monitoring
//   993 ID_GUARD_REPORT_ONOFF_TOMAINEXE     no payload
//   994 ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE  no payload
//   995 ID_GUARD_QUIT_TOGUARD               no payload
//
// On the pipe every message travels in an envelope: a 32-bit little-endian answer capacity (0 when
// the sender awaits no answer, at most kMaxAnswerBytes), then the message.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pv::ipc {

constexpr uint32_t ID_LOGGER_ADD_SETUP_TOLOGGER = 991;
constexpr uint32_t ID_GUARD_ASK_ONOFF_TOGUARD = 992;
constexpr uint32_t ID_GUARD_REPORT_ONOFF_TOMAINEXE = 993;
constexpr uint32_t ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE = 994;
constexpr uint32_t ID_GUARD_QUIT_TOGUARD = 995;

// The longest setup path message 991 carries: the longest path the system knows.
constexpr uint32_t kMaxSetupPathUnits = 32767;
// The longest message (991 with the longest path) and the largest answer a sender may ask for.
constexpr size_t kMaxMessageBytes = 8 + 2 * static_cast<size_t>(kMaxSetupPathUnits);
constexpr size_t kMaxAnswerBytes = 4096;
constexpr size_t kEnvelopeHeaderBytes = 4;
constexpr size_t kMaxEnvelopeBytes = kEnvelopeHeaderBytes + kMaxMessageBytes;

using Bytes = std::vector<uint8_t>;

// A message without payload (992 to 995, or any other code).
Bytes EncodeCodeOnly(uint32_t code);
// Message 991; empty when the path is empty, longer than kMaxSetupPathUnits or holds a NUL unit
// (such a path names no file; it is never cut to fit).
Bytes EncodeAddSetup(const std::u16string& path);

enum class MessageKind {
    Invalid,  // shorter than a code, or a known code with a payload that breaks its rule
    AddSetup,
    AskOnOff,
    ReportOnOff,
    ReportNewInstallation,
    Quit,
    Unknown,  // a code no program acts on
};
struct Message {
    MessageKind kind = MessageKind::Invalid;
    uint32_t code = 0;
    std::u16string path;  // AddSetup only
};
// Reads a message. The codes without payload must come alone (4 bytes); 991 must carry exactly
// the length it names, and a length from 1 to kMaxSetupPathUnits without NUL units.
Message DecodeMessage(const uint8_t* data, size_t size);

// The answer to 992.
Bytes EncodeOnOffAnswer(int32_t value);
// The answer's value; 0 (off) unless the answer is exactly 4 bytes.
int32_t DecodeOnOffAnswer(const uint8_t* data, size_t size);

Bytes EncodeEnvelope(uint32_t answerCapacity, const Bytes& message);
struct Envelope {
    bool valid = false;
    uint32_t answerCapacity = 0;
    const uint8_t* message = nullptr;  // points into the decoded bytes
    size_t size = 0;
};
// Invalid when the header is missing, the capacity is above kMaxAnswerBytes, the message is
// shorter than a code or longer than kMaxMessageBytes.
Envelope DecodeEnvelope(const uint8_t* data, size_t size);

// An account name as part of a pipe name. A pipe name may hold every character but a backslash,
// and the system turns forward slashes into backslashes on the way, so "\", "/", "%" and control
// characters become "%" and two hex digits; everything else stays. Different names stay different.
std::u16string PipeSafeAccountName(const std::u16string& account);
std::u16string MainExeChannelName();  // "PV6_MainExeChannel"
std::u16string LogChannelName(const std::u16string& account);    // "PV6_LogChannel_" + account
std::u16string GuardChannelName(const std::u16string& account);  // "PV6_GuardChannel_" + account

// Who sent a message, as the channel's server learned it from the system.
struct ClientIdentity {
    bool known = false;       // the system told who the caller is
    std::u16string userSid;   // text form, "S-1-5-21-..."
    bool administrator = false;  // the caller's token has the Administrators group enabled
    bool integrityKnown = false;
    uint32_t integrity = 0;   // mandatory-label RID (0x1000 low, 0x2000 medium, 0x3000 high)
};
// Who a channel admits.
struct ChannelPolicy {
    std::vector<std::u16string> allowedSids;  // the owner's account (and further accounts named so)
    bool allowAdministrators = false;         // the main program's channel
    bool requireIntegrity = true;             // false only where the system has no integrity levels
    uint32_t minIntegrity = 0x2000;           // medium
};
// A caller is admitted when its identity is known, its integrity is at least the minimum (or the
// policy needs none), and its account is one of the allowed ones (compared without regard to
// case) or it is an administrator where the policy admits them.
bool ClientAdmitted(const ClientIdentity& client, const ChannelPolicy& policy);

}  // namespace pv::ipc
