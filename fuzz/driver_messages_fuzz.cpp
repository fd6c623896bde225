// The port's byte layouts (monitoring/driver_messages).
#include "fuzz/fuzz_input.h"
#include "monitoring/driver_messages.h"

using namespace pv;
using namespace pv::drvmsg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = pvfuzz::Bytes(data, size);
    // Any notification that parses holds at most kTextUnits units in each text, and none of
    // textA's units is zero.
    if (const auto n = ParseNotification(bytes)) {
        PV_FUZZ_CHECK(n->textA.size() <= kTextUnits && n->textB.size() <= kTextUnits);
        for (char16_t c : n->textA) PV_FUZZ_CHECK(c != 0);
        // What was read, written back and read again is the same.
        const Bytes again = EncodeNotification(*n);
        PV_FUZZ_CHECK(again.size() == kHeaderSize + kBodySize);
        // Re-encoding always yields exactly one header plus one body, and that buffer must parse
        // back equal to the first result.
        PV_FUZZ_CHECK(ParseNotification({reinterpret_cast<const char*>(again.data()), again.size()}) == n);
    } else {
        // Any input of full notification length or longer must parse, so only shorter inputs may
        // fail here.
        PV_FUZZ_CHECK(size < kHeaderSize + kBodySize);
    }
    if (const auto c = ParseCommand(bytes)) {
        // A watch-process command parses only from exactly kWatchProcessSize bytes; rebuilt from
        // its fields, it must encode and read back equal.
        if (c->code == kWatchProcess) {
            PV_FUZZ_CHECK(size == kWatchProcessSize);
            const auto b = WatchProcess(c->pid, c->parentPid, c->originalSetupPid, c->text);
            PV_FUZZ_CHECK(b.has_value());
            PV_FUZZ_CHECK(ParseCommand({reinterpret_cast<const char*>(b->data()), b->size()}) == c);
        }
        // The size is 12 bytes plus two per text unit, so a 5-unit name takes 22 bytes.
        if (c->code == kIgnoreProcessName) PV_FUZZ_CHECK(size == 12 + 2 * c->text.size());
    }
    if (const auto r = ParseReply(bytes)) {
        // Every parsed reply encodes to exactly kReplySize bytes and reads back equal.
        const auto b = EncodeReply(*r);
        PV_FUZZ_CHECK(b.has_value() && b->size() == kReplySize);
        PV_FUZZ_CHECK(ParseReply({reinterpret_cast<const char*>(b->data()), b->size()}) == r);
    }
    (void)ParseCounters(bytes);
    return 0;
}
