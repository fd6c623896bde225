// The port's byte layouts, without a port: builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>

#include "monitoring/driver_messages.h"

using namespace pv;
using namespace pv::drvmsg;

namespace {

// Checks the byte layouts of the driver port's messages using plain byte vectors. Each encoder's
// output is measured and read back at fixed offsets. It is then fed to the matching parser, which
// must return the same message. The parsers are also shown refusing sizes and length fields that
// do not agree with the message. The helpers read little-endian words, hand bytes to the parsers
// as text and check that padding is zero.
uint32_t U32(const Bytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// The parsers take a string_view, so the vector is viewed in place as chars; the view is valid
// only while b lives.
std::string_view View(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
// True when every byte from at to the end is zero, and also when at is at or past the end, so a
// message that fills its buffer exactly passes.
bool ZeroFrom(const Bytes& b, size_t at) {
    for (size_t i = at; i < b.size(); ++i)
        if (b[i] != 0) return false;
    return true;
}

TEST(DriverMessages, CommandSizesAndCodes) {
    struct Case {
        Bytes bytes;
        size_t size;
        uint32_t code;
    };
    // Each message opens with its code word and a second word that is zero here; 38 for the ignore
    // command is 12 bytes up to the length field's end plus 13 name units of two bytes, with no
    // closing zero.
    const Case cases[] = {
        {BeginSession(), 12, 2},
        {EndSession(), 12, 3},
        {QueryCounters(), 20, 6},
        {*WatchProcess(1, 2, 3, u"x"), 544, 4},
        {*IgnoreProcessName(u"PVFREELog.exe"), 38, 7},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.bytes.size(), c.size);
        EXPECT_EQ(U32(c.bytes, 0), c.code);
        EXPECT_EQ(U32(c.bytes, 4), 0u);
    }
    EXPECT_TRUE(ZeroFrom(BeginSession(), 4));
    EXPECT_TRUE(ZeroFrom(QueryCounters(), 4));
}

TEST(DriverMessages, IgnoreNameCarriesByteLength) {
    const Bytes b = *IgnoreProcessName(u"PVFREELog.exe");
    EXPECT_EQ(U32(b, 8), 26u);  // bytes, not characters
    EXPECT_EQ(b[12], 'P');
    EXPECT_EQ(b[13], 0);
    // The 13th unit sits at 12 + 2 * 12 = 36, the last byte pair of the 38, so the name ends
    // without a zero unit.
    EXPECT_EQ(b[36], 'e');
    const auto c = ParseCommand(View(b));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text, u"PVFREELog.exe");
    EXPECT_FALSE(IgnoreProcessName(u""));
    // A length field that does not match the message is refused.
    Bytes lie = b;
    // 28 claims more bytes than follow the length field and 25 fewer (and odd), so both disagree
    // with the 26 actually present.
    lie[8] = 28;
    EXPECT_FALSE(ParseCommand(View(lie)));
    lie[8] = 25;
    EXPECT_FALSE(ParseCommand(View(lie)));
}

TEST(DriverMessages, WatchProcessLayoutAndPathLimit) {
    const std::u16string path = DosDevicesLogPath(u"C:\\Data\\RawLogs\\100\\200");
    EXPECT_EQ(path, u"\\DosDevices\\C:\\Data\\RawLogs\\100\\200\\log.txt");
    const Bytes b = *WatchProcess(200, 100, 100, path);
    EXPECT_EQ(U32(b, 8), 200u);
    EXPECT_EQ(U32(b, 12), 100u);
    EXPECT_EQ(U32(b, 16), 100u);
    EXPECT_EQ(b[20], '\\');
    // After the path the field is padded with zeros up to the full 544 bytes.
    EXPECT_TRUE(ZeroFrom(b, 20 + 2 * path.size()));
    const auto c = ParseCommand(View(b));
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (Command{4, 200, 100, 100, path}));
    // 262 units fit exactly; one more would run past the field.
    EXPECT_TRUE(WatchProcess(1, 0, 1, std::u16string(262, u'a')));
    EXPECT_FALSE(WatchProcess(1, 0, 1, std::u16string(263, u'a')));
    // 262 = (544 - 20) / 2: the path field starts at byte 20, after the header and three words,
    // and a completely full field parses back without a closing zero.
    EXPECT_EQ(ParseCommand(View(*WatchProcess(1, 0, 1, std::u16string(262, u'a'))))->text.size(), 262u);
}

TEST(DriverMessages, CommandsOfWrongSizeAreRefused) {
    Bytes b = BeginSession();
    b.push_back(0);
    EXPECT_FALSE(ParseCommand(View(b)));
    Bytes w = *WatchProcess(1, 0, 1, u"p");
    w.pop_back();
    EXPECT_FALSE(ParseCommand(View(w)));
    // Code 5 is no command code, so even a 12-byte message of the right size is refused; two bytes
    // cannot hold the code word.
    Bytes unknown(12, 0);
    unknown[0] = 5;
    EXPECT_FALSE(ParseCommand(View(unknown)));
    EXPECT_FALSE(ParseCommand(std::string_view("\x02\x00", 2)));
}

TEST(DriverMessages, NotificationRoundTripAndTexts) {
    const Notification cases[] = {
        {0, 7, 1234, 0, 1000, kKindProcess, u"\\Device\\HarddiskVolume1\\setup.exe", u""},
        {0, 0xFFFFFFFF00000001ull, 1234, 1, 0, kKindProcess, u"", u""},
        {624, 9, 1234, 0, 0, kKindSetValue, u"Version", u"\\REGISTRY\\MACHINE\\SOFTWARE\\Tool"},
        {0, 10, 1234, 0, 0, kKindCreateKey, u"", u"\\REGISTRY\\USER\\S-1-5-21\\Software\\Tool"},
    };
    for (const Notification& n : cases) {
        const Bytes b = EncodeNotification(n);
        // 1056 = 16 header bytes plus a 1040-byte body; the second case checks that the high word
        // of the 64-bit field survives.
        ASSERT_EQ(b.size(), 1056u);
        EXPECT_EQ(ParseNotification(View(b)), n);
    }
    // The body begins after the 16-byte header; text B at body offset 528.
    const Bytes b = EncodeNotification(cases[2]);
    // Offset 16 is the body's first word, 1234 here; text A starts at byte 32, body offset 16.
    EXPECT_EQ(U32(b, 16), 1234u);
    EXPECT_EQ(U32(b, 28), 1u);
    EXPECT_EQ(b[16 + 16], 'V');
    EXPECT_EQ(b[16 + 528], '\\');
    // A full 1080-byte receive buffer reads the same.
    Bytes big = b;
    // Bytes past 1056 are ignored, so the 0xAB filler reaches neither text.
    big.resize(1080, 0xAB);
    EXPECT_EQ(ParseNotification(View(big)), cases[2]);
    // Too short to hold a body.
    EXPECT_FALSE(ParseNotification(View(Bytes(1055, 0))));
}

TEST(DriverMessages, NotificationTextsWithoutZeroStopAt256Units) {
    Bytes b(1056, 0);
    // 512 units from byte 32 run to byte 1054, over both text fields; the next loop overwrites
    // text B, so each 256-unit field is full without a zero.
    for (size_t i = 0; i < 512; ++i) {
        b[32 + 2 * i] = 'A';  // text A and text B filled, no zero unit anywhere
    }
    for (size_t i = 0; i < 256; ++i) b[16 + 528 + 2 * i] = 'B';
    const auto n = ParseNotification(View(b));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->textA, std::u16string(256, u'A'));
    EXPECT_EQ(n->textB, std::u16string(256, u'B'));
}

TEST(DriverMessages, ReplyLayoutAndLimit) {
    const Reply r{0x0102030405060708ull, 1, 4321, u"\\DosDevices\\C:\\R\\4321\\77\\log.txt"};
    const Bytes b = *EncodeReply(r);
    // 624 bytes: status, an eight-byte little-endian value at 8, words at 16 and 20, and a
    // 600-byte path from 24, which is why 300 units fit and 301 do not.
    ASSERT_EQ(b.size(), 624u);
    EXPECT_EQ(U32(b, 0), 0u);  // status
    EXPECT_EQ(b[8], 0x08);
    EXPECT_EQ(b[15], 0x01);
    EXPECT_EQ(U32(b, 16), 1u);
    EXPECT_EQ(U32(b, 20), 4321u);
    EXPECT_EQ(ParseReply(View(b)), r);
    // A registry reply has an all-zero body.
    const Bytes z = *EncodeReply(Reply{5, 0, 0, {}});
    EXPECT_TRUE(ZeroFrom(z, 16));
    EXPECT_TRUE(EncodeReply(Reply{1, 1, 1, std::u16string(300, u'p')}));
    EXPECT_FALSE(EncodeReply(Reply{1, 1, 1, std::u16string(301, u'p')}));
    EXPECT_FALSE(ParseReply(View(Bytes(623, 0))));
}

TEST(DriverMessages, Counters) {
    // Three little-endian words; the third has 1 in its second byte, 0x100 = 256. Eleven bytes
    // lack the last byte and are refused.
    const char raw[12] = {5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(ParseCounters(std::string_view(raw, 12)), (Counters{5, 1, 256}));
    EXPECT_FALSE(ParseCounters(std::string_view(raw, 11)));
}

}  // namespace
