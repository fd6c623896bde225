/*
 * Builds and reads the fixed-layout byte messages exchanged with the driver: session, watch,
 * counter and ignore commands, notifications, replies and counter replies. Each builder zero-fills
 * a buffer of the fixed size and writes fields at fixed offsets, with numbers least significant
 * byte first and text as UTF-16 units, low byte first. Each parser checks the length first and
 * then reads the same offsets back. Because the buffers start zeroed, a text shorter than its
 * field ends at a zero unit, and unused bytes stay zero.
 */
#include "monitoring/driver_messages.h"

namespace pv::drvmsg {
namespace {

// There is no bounds check, so callers must size b first. For example, 0x11223344 written at 0
// gives the bytes 44 33 22 11.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(Bytes& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// No terminator is written, so this relies on the zero-filled buffer. For example, u'A' becomes 41
// 00.
void PutText(Bytes& b, size_t at, std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        b[at + 2 * i] = static_cast<uint8_t>(s[i] & 0xFF);
        b[at + 2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
}
uint32_t Get32(std::string_view b, size_t at) {
    uint32_t v = 0;
    // Each byte is cast to uint8_t first, so a char with its high bit set does not sign-extend
    // into the higher bits.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}
uint64_t Get64(std::string_view b, size_t at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return v;
}
// Up to the first zero unit or maxUnits units.
std::u16string GetText(std::string_view b, size_t at, size_t maxUnits) {
    std::u16string s;
    // Reading also stops when fewer than two bytes remain, so an odd trailing byte is dropped and
    // no read passes the end of b.
    for (size_t i = 0; i < maxUnits && at + 2 * i + 1 < b.size(); ++i) {
        const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(b[at + 2 * i]) |
                                                 (static_cast<uint8_t>(b[at + 2 * i + 1]) << 8));
        if (c == 0) break;
        s.push_back(c);
    }
    return s;
}

// A session message carries only its code in the first four bytes; the rest stays zero.
Bytes Session(uint32_t code) {
    Bytes b(kSessionSize, 0);
    Put32(b, 0, code);
    return b;
}

}  // namespace

Bytes BeginSession() { return Session(kBeginSession); }
Bytes EndSession() { return Session(kEndSession); }

std::optional<Bytes> WatchProcess(uint32_t pid, uint32_t parentPid, uint32_t originalSetupPid, std::u16string_view logPath) {
    // A path exactly kWatchPathUnits long fills its field with no zero unit, and GetText then
    // stops at the unit limit.
    if (logPath.size() > kWatchPathUnits) return std::nullopt;
    Bytes b(kWatchProcessSize, 0);
    Put32(b, 0, kWatchProcess);
    Put32(b, 8, pid);
    Put32(b, 12, parentPid);
    Put32(b, 16, originalSetupPid);
    PutText(b, 20, logPath);
    return b;
}

Bytes QueryCounters() {
    Bytes b(kQueryCountersSize, 0);
    Put32(b, 0, kQueryCounters);
    return b;
}

std::optional<Bytes> IgnoreProcessName(std::u16string_view name) {
    // The length is stored at offset 8 in bytes. For example, "a.exe" has 5 units, so the length
    // field holds 10 and the message is 22 bytes long; 32767 units is 65534 bytes.
    if (name.empty() || name.size() > 32767) return std::nullopt;
    Bytes b(12 + 2 * name.size(), 0);
    Put32(b, 0, kIgnoreProcessName);
    Put32(b, 8, static_cast<uint32_t>(2 * name.size()));
    PutText(b, 12, name);
    return b;
}

std::optional<Counters> ParseCounters(std::string_view bytes) {
    // Extra bytes after the three values are ignored.
    if (bytes.size() < kCountersReplySize) return std::nullopt;
    return Counters{Get32(bytes, 0), Get32(bytes, 4), Get32(bytes, 8)};
}

std::optional<Command> ParseCommand(std::string_view bytes) {
    if (bytes.size() < 4) return std::nullopt;
    Command c;
    c.code = Get32(bytes, 0);
    switch (c.code) {
    case kBeginSession:
    case kEndSession:
        // Each known code requires its exact message size, and an unknown code gives nullopt.
        if (bytes.size() != kSessionSize) return std::nullopt;
        return c;
    case kQueryCounters:
        if (bytes.size() != kQueryCountersSize) return std::nullopt;
        return c;
    case kWatchProcess:
        if (bytes.size() != kWatchProcessSize) return std::nullopt;
        c.pid = Get32(bytes, 8);
        c.parentPid = Get32(bytes, 12);
        c.originalSetupPid = Get32(bytes, 16);
        c.text = GetText(bytes, 20, kWatchPathUnits);
        return c;
    case kIgnoreProcessName: {
        if (bytes.size() < 12) return std::nullopt;
        const uint32_t len = Get32(bytes, 8);
        // The stored length must be even, nonzero and match the message exactly; for example, 10
        // requires 22 bytes. Unlike GetText, embedded zero units are kept here.
        if (len % 2 != 0 || len == 0 || bytes.size() != 12 + static_cast<size_t>(len)) return std::nullopt;
        for (size_t i = 0; i < len / 2; ++i)
            c.text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[12 + 2 * i]) |
                                                   (static_cast<uint8_t>(bytes[13 + 2 * i]) << 8)));
        return c;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Notification> ParseNotification(std::string_view bytes) {
    // The header holds the reply length at 0 and the message id at 8. The body starts at
    // kHeaderSize with four numbers followed by two text fields of kTextUnits each.
    if (bytes.size() < kHeaderSize + kBodySize) return std::nullopt;
    Notification n;
    n.replyLength = Get32(bytes, 0);
    n.messageId = Get64(bytes, 8);
    const size_t b = kHeaderSize;
    n.pid = Get32(bytes, b + 0);
    n.ended = Get32(bytes, b + 4);
    n.parentPid = Get32(bytes, b + 8);
    n.kind = Get32(bytes, b + 12);
    n.textA = GetText(bytes, b + 16, kTextUnits);
    n.textB = GetText(bytes, b + 16 + 2 * kTextUnits, kTextUnits);
    return n;
}

Bytes EncodeNotification(const Notification& n) {
    Bytes out(kHeaderSize + kBodySize, 0);
    Put32(out, 0, n.replyLength);
    Put64(out, 8, n.messageId);
    const size_t b = kHeaderSize;
    Put32(out, b + 0, n.pid);
    Put32(out, b + 4, n.ended);
    Put32(out, b + 8, n.parentPid);
    Put32(out, b + 12, n.kind);
    // Longer texts are cut to kTextUnits instead of failing, so parsing gives back the shortened
    // text.
    PutText(out, b + 16, std::u16string_view(n.textA).substr(0, kTextUnits));
    PutText(out, b + 16 + 2 * kTextUnits, std::u16string_view(n.textB).substr(0, kTextUnits));
    return out;
}

std::optional<Bytes> EncodeReply(const Reply& r) {
    // The first eight bytes of a reply stay zero, and the message id starts at offset 8.
    if (r.logPath.size() > kReplyPathUnits) return std::nullopt;
    Bytes b(kReplySize, 0);
    Put64(b, 8, r.messageId);
    Put32(b, 16, r.watch);
    Put32(b, 20, r.originalSetupPid);
    PutText(b, 24, r.logPath);
    return b;
}

std::optional<Reply> ParseReply(std::string_view bytes) {
    if (bytes.size() < kReplySize) return std::nullopt;
    Reply r;
    r.messageId = Get64(bytes, 8);
    r.watch = Get32(bytes, 16);
    r.originalSetupPid = Get32(bytes, 20);
    r.logPath = GetText(bytes, 24, kReplyPathUnits);
    return r;
}

std::u16string DosDevicesLogPath(std::u16string_view folder) {
    // The folder is used as given. For example, C:\Logs becomes \DosDevices\C:\Logs\log.txt, and a
    // trailing backslash on the folder would be doubled.
    return u"\\DosDevices\\" + std::u16string(folder) + u"\\log.txt";
}

}  // namespace pv::drvmsg
