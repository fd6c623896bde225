/*
 * Turns the suite's channel messages and their envelopes into little-endian bytes and back, builds
 * pipe-safe channel names from account names, and decides whether a caller's identity passes a
 * channel policy. Encoders write the code with PutU32 and then append the payload. The decoders
 * check each size before any GetU32 read, so reads stay inside the bytes they are given. A
 * malformed input gives an empty result or a result still marked invalid, never an exception.
 */
#include "foundation/message_codec.h"

namespace pv::ipc {

namespace {

// Low byte first: 991 (0x3DF) is appended as DF 03 00 00.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads exactly four bytes at p; each caller checks the size before calling.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Only ASCII letters are folded, so "s-1-5-21-..." equals "S-1-5-21-...".
bool EqualSid(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace

Bytes EncodeCodeOnly(uint32_t code) {
    Bytes out;
    PutU32(out, code);
    return out;
}

Bytes EncodeAddSetup(const std::u16string& path) {
    // An empty result is the failure signal; the path is never cut.
    if (path.empty() || path.size() > kMaxSetupPathUnits || path.find(u'\0') != std::u16string::npos) return {};
    Bytes out;
    out.reserve(8 + 2 * path.size());
    PutU32(out, ID_LOGGER_ADD_SETUP_TOLOGGER);
    PutU32(out, static_cast<uint32_t>(path.size()));
    for (char16_t c : path) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out;
}

Message DecodeMessage(const uint8_t* data, size_t size) {
    Message m;
    if (!data || size < 4) return m;
    m.code = GetU32(data);
    switch (m.code) {
    case ID_LOGGER_ADD_SETUP_TOLOGGER: {
        if (size < 8) return m;
        const uint32_t n = GetU32(data + 4);
        // The size must match n exactly: for n = 3 the message is 8 + 6 = 14 bytes, and 13 or 15
        // bytes leave it Invalid.
        if (n == 0 || n > kMaxSetupPathUnits || size != 8 + 2 * static_cast<size_t>(n)) return m;
        std::u16string path(n, u'\0');
        for (uint32_t i = 0; i < n; ++i)
            path[i] = static_cast<char16_t>(data[8 + 2 * i] | (data[9 + 2 * i] << 8));
        if (path.find(u'\0') != std::u16string::npos) return m;
        m.path = std::move(path);
        m.kind = MessageKind::AddSetup;
        return m;
    }
    case ID_GUARD_ASK_ONOFF_TOGUARD:
    case ID_GUARD_REPORT_ONOFF_TOMAINEXE:
    case ID_GUARD_REPORT_NEWINSTALLATION_TOMAINEXE:
    case ID_GUARD_QUIT_TOGUARD:
        // A code without payload that arrives with extra bytes keeps the default kind, Invalid.
        if (size != 4) return m;
        m.kind = m.code == ID_GUARD_ASK_ONOFF_TOGUARD        ? MessageKind::AskOnOff
                 : m.code == ID_GUARD_REPORT_ONOFF_TOMAINEXE ? MessageKind::ReportOnOff
                 : m.code == ID_GUARD_QUIT_TOGUARD           ? MessageKind::Quit
                                                             : MessageKind::ReportNewInstallation;
        return m;
    default:
        // An unknown code is Unknown whatever its length, as long as the 4-byte code is present.
        m.kind = MessageKind::Unknown;
        return m;
    }
}

// Negative values survive the trip: -1 goes out as FF FF FF FF and DecodeOnOffAnswer turns it back
// into -1.
Bytes EncodeOnOffAnswer(int32_t value) { return EncodeCodeOnly(static_cast<uint32_t>(value)); }

int32_t DecodeOnOffAnswer(const uint8_t* data, size_t size) {
    return data && size == 4 ? static_cast<int32_t>(GetU32(data)) : 0;
}

Bytes EncodeEnvelope(uint32_t answerCapacity, const Bytes& message) {
    Bytes out;
    out.reserve(kEnvelopeHeaderBytes + message.size());
    PutU32(out, answerCapacity);
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

Envelope DecodeEnvelope(const uint8_t* data, size_t size) {
    Envelope e;
    // At least 8 bytes: the capacity header plus a message code.
    if (!data || size < kEnvelopeHeaderBytes + 4 || size > kMaxEnvelopeBytes) return e;
    e.answerCapacity = GetU32(data);
    if (e.answerCapacity > kMaxAnswerBytes) return e;
    // No copy is made, so the decoded bytes must outlive the Envelope.
    e.message = data + kEnvelopeHeaderBytes;
    e.size = size - kEnvelopeHeaderBytes;
    e.valid = true;
    return e;
}

std::u16string PipeSafeAccountName(const std::u16string& account) {
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(account.size());
    for (char16_t c : account) {
        // A backslash (0x5C) becomes "%5C". Escaping "%" itself keeps a literal "%5C" in an
        // account name distinct from an escaped backslash.
        if (c == u'\\' || c == u'/' || c == u'%' || c < 0x20 || c == 0x7F) {
            out.push_back(u'%');
            out.push_back(hex[(c >> 4) & 0xF]);
            out.push_back(hex[c & 0xF]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string MainExeChannelName() { return u"PV6_MainExeChannel"; }
std::u16string LogChannelName(const std::u16string& account) {
    return u"PV6_LogChannel_" + PipeSafeAccountName(account);
}
std::u16string GuardChannelName(const std::u16string& account) {
    return u"PV6_GuardChannel_" + PipeSafeAccountName(account);
}

bool ClientAdmitted(const ClientIdentity& client, const ChannelPolicy& policy) {
    if (!client.known) return false;
    // Integrity is checked before the administrator shortcut, so an administrator below the
    // minimum integrity is refused.
    if (policy.requireIntegrity && (!client.integrityKnown || client.integrity < policy.minIntegrity)) return false;
    if (policy.allowAdministrators && client.administrator) return true;
    if (client.userSid.empty()) return false;
    // Empty entries in the allowed list never match.
    for (const auto& sid : policy.allowedSids)
        if (!sid.empty() && EqualSid(sid, client.userSid)) return true;
    return false;
}

}  // namespace pv::ipc
