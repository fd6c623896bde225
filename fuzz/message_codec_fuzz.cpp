// The channel messages (foundation/message_codec): any bytes as an envelope and as a message.
#include "foundation/message_codec.h"
#include "fuzz/fuzz_input.h"

#include <algorithm>

using namespace pv::ipc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Envelope e = DecodeEnvelope(data, size);
    if (e.valid) {
        PV_FUZZ_CHECK(e.answerCapacity <= kMaxAnswerBytes);
        PV_FUZZ_CHECK(e.size >= 4 && e.size <= kMaxMessageBytes);
        PV_FUZZ_CHECK(e.message == data + kEnvelopeHeaderBytes && e.size == size - kEnvelopeHeaderBytes);
    }
    const Message m = DecodeMessage(data, size);
    if (m.kind == MessageKind::AddSetup) {
        // A path that was read is sent again as the same bytes.
        PV_FUZZ_CHECK(!m.path.empty() && m.path.size() <= kMaxSetupPathUnits);
        const Bytes again = EncodeAddSetup(m.path);
        PV_FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), data));
    } else if (m.kind != MessageKind::Invalid && m.kind != MessageKind::Unknown) {
        PV_FUZZ_CHECK(size == 4 && EncodeCodeOnly(m.code) == Bytes(data, data + size));
    }
    // The same input as an account name: escaped names hold no separator, and differ when the
    // names differ (checked against the name with its last unit dropped).
    const std::u16string account = pvfuzz::Utf16(data, size);
    const std::u16string safe = PipeSafeAccountName(account);
    PV_FUZZ_CHECK(safe.find(u'\\') == std::u16string::npos && safe.find(u'/') == std::u16string::npos);
    if (!account.empty()) PV_FUZZ_CHECK(PipeSafeAccountName(account.substr(0, account.size() - 1)) != safe);
    return 0;
}
