// The channel messages as bytes and the channel's admission rule: builds for Windows and natively.
#include <gtest/gtest.h>

#include "foundation/message_codec.h"

using namespace pv::ipc;

namespace {

// Each int is cut to its low byte by the cast, so the tables can write bytes as plain literals; a
// value above 255 would wrap without notice.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The empty case hands the decoder a size of 0 together with whatever data() returns for an empty
// vector.
Message Decode(const Bytes& b) { return DecodeMessage(b.data(), b.size()); }

// Message codes are 4-byte little-endian values, so {0xE0, 3, 0, 0} is 0x03E0, 992, and the same
// bytes reversed decode as some other, unknown code. Fewer than four bytes is Invalid. A code-only
// message followed by even one extra byte is Invalid. An unknown code stays Unknown whatever
// follows it.
TEST(MessageCodec, DecodesEveryCodeAndRefusesBrokenPayloads) {
    struct Case {
        const char* what;
        Bytes bytes;
        MessageKind kind;
    } cases[] = {
        {"empty", {}, MessageKind::Invalid},
        {"three bytes", B({0xDF, 3, 0}), MessageKind::Invalid},
        {"992", B({0xE0, 3, 0, 0}), MessageKind::AskOnOff},
        {"993", B({0xE1, 3, 0, 0}), MessageKind::ReportOnOff},
        {"994", B({0xE2, 3, 0, 0}), MessageKind::ReportNewInstallation},
        {"995", B({0xE3, 3, 0, 0}), MessageKind::Quit},
        {"992 with a payload", B({0xE0, 3, 0, 0, 1}), MessageKind::Invalid},
        {"995 read big-endian is another code", B({0, 0, 3, 0xE3}), MessageKind::Unknown},
        {"unknown code", B({0x39, 0x30, 0, 0}), MessageKind::Unknown},
        {"unknown code with payload", B({0x39, 0x30, 0, 0, 7, 7}), MessageKind::Unknown},
        {"991 without length", B({0xDF, 3, 0, 0}), MessageKind::Invalid},
        {"991 length 0", B({0xDF, 3, 0, 0, 0, 0, 0, 0}), MessageKind::Invalid},
        {"991 one unit", B({0xDF, 3, 0, 0, 1, 0, 0, 0, 'a', 0}), MessageKind::AddSetup},
        {"991 one unit short", B({0xDF, 3, 0, 0, 1, 0, 0, 0, 'a'}), MessageKind::Invalid},
        {"991 longer than it says", B({0xDF, 3, 0, 0, 1, 0, 0, 0, 'a', 0, 'b', 0}), MessageKind::Invalid},
        {"991 NUL unit", B({0xDF, 3, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0}), MessageKind::Invalid},
        {"991 length beyond the longest path", B({0xDF, 3, 0, 0, 0, 0x80, 0, 0}), MessageKind::Invalid},
        {"991 huge length", B({0xDF, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), MessageKind::Invalid},
        // The old form: a length byte and ANSI characters, padded to 260 bytes.
        {"991 short string form", [] {
             // This 260-byte buffer is not in the current layout: its length field, bytes 4 to 7,
             // reads 3, 'a', '.', 'x' as one little-endian count far above the longest path, so it
             // must decode as Invalid rather than as a path.
             Bytes b(260, 0);
             b[0] = 0xDF, b[1] = 3, b[4] = 3, b[5] = 'a', b[6] = '.', b[7] = 'x';
             return b;
         }(),
         MessageKind::Invalid},
    };
    // The 991 cases show the layout: the code, then a 4-byte count of UTF-16 units, then exactly
    // that many units with no terminator. A count of 1 needs 10 bytes in all, so 9 or 12 bytes
    // fail, as do a count of 0, a NUL unit and any count above kMaxSetupPathUnits.
    for (const auto& c : cases) EXPECT_EQ(Decode(c.bytes).kind, c.kind) << c.what;
}

TEST(MessageCodec, SetupPathsTravelWhole) {
    // At 300 units the body alone passes the old 260-byte form, proving long paths are not cut.
    const std::u16string longPath = u"C:\\" + std::u16string(300, u'x') + u".exe";
    // widest holds exactly kMaxSetupPathUnits units, the largest count the encoder takes; one unit
    // more is refused below.
    const std::u16string widest = std::u16string(kMaxSetupPathUnits - 4, u'y') + u".msi";
    struct Case {
        const char* what;
        std::u16string path;
    } cases[] = {
        {"plain", u"C:\\Setups\\setup.exe"},
        {"300 characters", longPath},
        {"beyond the ANSI code page", u"C:\\S\u00e9tups\\\u65e5\u672c\u8a9e\\\U0001F600 setup.exe"},
        {"a lone surrogate unit stays as it is", std::u16string(u"C:\\a") + char16_t(0xD800) + u".exe"},
        {"the longest path", widest},
    };
    for (const auto& c : cases) {
        const Bytes b = EncodeAddSetup(c.path);
        // The size is 4 code bytes, 4 count bytes and 2 bytes per unit; the plain 19-unit path
        // gives 8 + 38 = 46 bytes.
        ASSERT_EQ(b.size(), 8 + 2 * c.path.size()) << c.what;
        const Message m = Decode(b);
        EXPECT_EQ(m.kind, MessageKind::AddSetup) << c.what;
        // Units come back one for one, so the emoji's surrogate pair and the lone surrogate
        // survive; no text conversion sits between encoding and decoding.
        EXPECT_EQ(m.path, c.path) << c.what;
    }
    // What names no file is not sent, and never cut to fit.
    EXPECT_TRUE(EncodeAddSetup(u"").empty());
    EXPECT_TRUE(EncodeAddSetup(std::u16string(u"a\0b.exe", 7)).empty());
    EXPECT_TRUE(EncodeAddSetup(std::u16string(kMaxSetupPathUnits + 1, u'z')).empty());
}

// The answer is a 4-byte little-endian int. Only an exact 4-byte, non-null buffer is read; any
// other size and a null pointer read as 0, and -1 round-trips intact.
TEST(MessageCodec, OnOffAnswer) {
    const Bytes one = EncodeOnOffAnswer(1);
    EXPECT_EQ(one, B({1, 0, 0, 0}));
    EXPECT_EQ(DecodeOnOffAnswer(one.data(), one.size()), 1);
    EXPECT_EQ(DecodeOnOffAnswer(one.data(), 3), 0) << "a short answer reads as off";
    const Bytes five = B({1, 0, 0, 0, 0});
    EXPECT_EQ(DecodeOnOffAnswer(five.data(), five.size()), 0) << "a long answer reads as off";
    EXPECT_EQ(DecodeOnOffAnswer(nullptr, 4), 0);
    const Bytes minus = EncodeOnOffAnswer(-1);
    EXPECT_EQ(DecodeOnOffAnswer(minus.data(), minus.size()), -1);
}

// An envelope is a 4-byte answer capacity followed by the message; e.message and e.size describe
// the message part after that header.
TEST(MessageCodec, Envelope) {
    const Bytes msg = EncodeCodeOnly(ID_GUARD_ASK_ONOFF_TOGUARD);
    const Bytes env = EncodeEnvelope(4, msg);
    const Envelope e = DecodeEnvelope(env.data(), env.size());
    ASSERT_TRUE(e.valid);
    EXPECT_EQ(e.answerCapacity, 4u);
    EXPECT_EQ(Bytes(e.message, e.message + e.size), msg);

    // From the cases, the message part needs at least 4 bytes and the capacity may be at most
    // 0x1000 (4096; 0x1001 fails). The whole envelope may be at most kMaxEnvelopeBytes. Content is
    // not checked, so an all-zero buffer of the maximum size passes.
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"header only", B({0, 0, 0, 0}), false},
        {"header and three bytes", B({0, 0, 0, 0, 1, 2, 3}), false},
        {"no answer wanted", B({0, 0, 0, 0, 0xE3, 3, 0, 0}), true},
        {"largest answer", B({0, 0x10, 0, 0, 0xE0, 3, 0, 0}), true},
        {"answer too large", B({1, 0x10, 0, 0, 0xE0, 3, 0, 0}), false},
        {"longest message", [] { Bytes b(kMaxEnvelopeBytes, 0); return b; }(), true},
        {"longer than the longest message", [] { Bytes b(kMaxEnvelopeBytes + 1, 0); return b; }(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEnvelope(c.bytes.data(), c.bytes.size()).valid, c.valid) << c.what;
}

// Backslash, slash, percent and tab become %XX with upper-case hex, while blanks and non-ASCII
// letters stay. Both per-account channel names are a fixed prefix followed by this escaped form.
TEST(MessageCodec, ChannelNames) {
    EXPECT_EQ(MainExeChannelName(), u"PV6_MainExeChannel");
    struct Case {
        std::u16string account, safe;
    } cases[] = {
        {u"root", u"root"},
        {u"Max Mustermann", u"Max Mustermann"},   // blanks stay
        {u"DOMAIN\\max", u"DOMAIN%5Cmax"},
        {u"a/b", u"a%2Fb"},
        {u"100%", u"100%25"},
        {u"x\ty", u"x%09y"},
        {u"J\u00fcrgen", u"J\u00fcrgen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PipeSafeAccountName(c.account), c.safe);
        EXPECT_EQ(LogChannelName(c.account), u"PV6_LogChannel_" + c.safe);
        EXPECT_EQ(GuardChannelName(c.account), u"PV6_GuardChannel_" + c.safe);
    }
    // Names that differ stay apart: the escape character itself is escaped.
    EXPECT_NE(PipeSafeAccountName(u"a\\b"), PipeSafeAccountName(u"a%5Cb"));
}

// The SID must equal an allowed one as a whole string, with letter case ignored. Where integrity
// is required it must be known and at least 0x2000, the medium level of the labels. An
// administrator of another account passes only with allowAdministrators set and integrity high
// enough. An unknown identity or an empty SID fails under both policies.
TEST(MessageCodec, Admission) {
    const std::u16string me = u"S-1-5-21-1-2-3-1000", other = u"S-1-5-21-1-2-3-1001";
    ChannelPolicy own;
    own.allowedSids = {me};
    ChannelPolicy main = own;
    main.allowAdministrators = true;
    // An integrity of 0 doubles as "not known", so this helper cannot build a known level of 0.
    auto id = [](std::u16string sid, uint32_t integrity, bool admin = false, bool known = true) {
        ClientIdentity c;
        c.known = known;
        c.userSid = std::move(sid);
        c.administrator = admin;
        c.integrityKnown = integrity != 0;
        c.integrity = integrity;
        return c;
    };
    struct Case {
        const char* what;
        ClientIdentity client;
        bool own, main;
    } cases[] = {
        {"same account, medium", id(me, 0x2000), true, true},
        {"same account, high", id(me, 0x3000), true, true},
        {"same account, lower-case SID text", id(u"s-1-5-21-1-2-3-1000", 0x2000), true, true},
        {"same account, low integrity", id(me, 0x1000), false, false},
        {"same account, integrity unknown", id(me, 0), false, false},
        {"other account", id(other, 0x2000), false, false},
        {"other account, administrator", id(other, 0x3000, true), false, true},
        {"administrator at low integrity", id(other, 0x1000, true), false, false},
        {"identity unknown", id(me, 0x2000, true, false), false, false},
        {"no SID", id(u"", 0x2000), false, false},
        {"a SID that only begins alike", id(me + u"0", 0x2000), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClientAdmitted(c.client, own), c.own) << c.what;
        EXPECT_EQ(ClientAdmitted(c.client, main), c.main) << c.what;
    }
    // Where the system has no integrity levels the account alone decides.
    ChannelPolicy old = own;
    old.requireIntegrity = false;
    // With requireIntegrity off, the unknown level no longer blocks the own SID.
    EXPECT_TRUE(ClientAdmitted(id(me, 0), old));
    EXPECT_FALSE(ClientAdmitted(id(other, 0), old));
}

}  // namespace
