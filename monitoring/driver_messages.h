// The messages between the logger and the file-system filter driver, byte by byte: the commands
// the logger sends through the port, the notifications it receives and the replies it sends.
// Integers are 32-bit little-endian unless named otherwise; texts are UTF-16LE without a closing
// zero in zero-filled fields. Pure: bytes in, fields out (and back), no system calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pv::drvmsg {

using Bytes = std::vector<uint8_t>;

// Command codes.
inline constexpr uint32_t kBeginSession = 2, kEndSession = 3, kWatchProcess = 4, kQueryCounters = 6,
                          kIgnoreProcessName = 7;

// Notification kinds.
inline constexpr uint32_t kKindSetValue = 1, kKindProcess = 2, kKindCreateKey = 5;

inline constexpr size_t kHeaderSize = 16;          // the system's message header
inline constexpr size_t kBodySize = 1040;          // the notification body after it
inline constexpr size_t kReceiveBufferSize = 1080; // what the receiving thread reads into
inline constexpr size_t kReplySize = 624;
inline constexpr size_t kWatchProcessSize = 544;
inline constexpr size_t kSessionSize = 12, kQueryCountersSize = 20, kCountersReplySize = 12;
inline constexpr size_t kTextUnits = 256;          // each text of a notification
inline constexpr size_t kWatchPathUnits = 262;     // the path field of the watch command
inline constexpr size_t kReplyPathUnits = 300;     // the path field of a reply

// ---- commands (logger to driver) --------------------------------------------------------

Bytes BeginSession();
Bytes EndSession();
// nullopt when the path does not fit its 262 units (the caller then does not watch).
std::optional<Bytes> WatchProcess(uint32_t pid, uint32_t parentPid, uint32_t originalSetupPid, std::u16string_view logPath);
Bytes QueryCounters();
// The length field carries the name's byte length. nullopt for an empty name or one of more
// than 32767 units.
std::optional<Bytes> IgnoreProcessName(std::u16string_view name);

struct Counters {
    uint32_t fileWrites = 0;
    uint32_t flag = 0;
    uint32_t third = 0;
    bool operator==(const Counters&) const = default;
};
// The 12-byte answer to the counter query; nullopt when shorter.
std::optional<Counters> ParseCounters(std::string_view bytes);

// A command as the driver sees it (for the stand-in driver and the tests).
struct Command {
    uint32_t code = 0;
    uint32_t pid = 0, parentPid = 0, originalSetupPid = 0;  // the watch command
    std::u16string text;                                    // the watch path or the ignored name
    bool operator==(const Command&) const = default;
};
// nullopt when the size does not match the code's layout or a length field lies.
std::optional<Command> ParseCommand(std::string_view bytes);

// ---- notifications (driver to logger) ---------------------------------------------------

struct Notification {
    uint32_t replyLength = 0;  // header
    uint64_t messageId = 0;    // header
    uint32_t pid = 0;
    uint32_t ended = 0;  // 1: the process has ended (process kind only)
    uint32_t parentPid = 0;
    uint32_t kind = 0;
    std::u16string textA;  // the image path (process) or the value name (set value)
    std::u16string textB;  // the key path in the kernel's form ("\REGISTRY\MACHINE\...")
    bool operator==(const Notification&) const = default;
};
// Reads header and body; texts end at their first zero unit or after 256 units. nullopt when
// the bytes are fewer than header and body.
std::optional<Notification> ParseNotification(std::string_view bytes);
// Header and body (1056 bytes); texts longer than 256 units are cut.
Bytes EncodeNotification(const Notification& n);

// ---- replies (logger to driver) ---------------------------------------------------------

struct Reply {
    uint64_t messageId = 0;
    uint32_t watch = 0;  // 1: watch the new process
    uint32_t originalSetupPid = 0;
    std::u16string logPath;
    bool operator==(const Reply&) const = default;
};
// 624 bytes, zero-filled, status 0. nullopt when the path does not fit its 300 units.
std::optional<Bytes> EncodeReply(const Reply& r);
// nullopt when shorter than 624 bytes.
std::optional<Reply> ParseReply(std::string_view bytes);

// "\DosDevices\" + folder + "\log.txt": the log path a watch command or a reply carries.
std::u16string DosDevicesLogPath(std::u16string_view folder);

}  // namespace pv::drvmsg
