// The version-4 data files (monitoring/protocol_v4_parse): bytes in, recorded files and values out.
#include "fuzz/fuzz_input.h"
#include "monitoring/protocol_v4_parse.h"

using namespace pv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    v4::Decoders decoders;
    // Both decoders are set to Widen, so ANSI and UTF-8 strings in the data file go through the
    // same function.
    decoders.ansi = &pvfuzz::Widen;
    decoders.utf8 = &pvfuzz::Widen;
    const v4::DataFile d = v4::ParseDataFile(data, size, decoders);
    // Files the parser rejects with an error are not checked further; only accepted ones must meet
    // the rules below.
    if (!d.error.empty()) return 0;
    PV_FUZZ_CHECK(d.userRead);
    for (const auto& f : d.files) {
        PV_FUZZ_CHECK(f.size >= 0);
        // Each recorded file path must start with a drive such as "C:\" and hold no "\..\" step.
        PV_FUZZ_CHECK(f.path.size() >= 3 && f.path[1] == u':' && f.path[2] == u'\\');
        PV_FUZZ_CHECK(f.path.find(u"\\..\\") == std::u16string::npos);
    }
    for (const auto& v : d.registry) {
        const std::u16string longKey = v4::LongRegistryRoot(v.key);
        PV_FUZZ_CHECK(longKey.starts_with(u"HKEY_"));
        const auto undo = v4::UndoLines(v);
        // UndoLines gives exactly three lines, the first being the long key in brackets, and none
        // may hold a CR or LF.
        PV_FUZZ_CHECK(undo.size() == 3 && undo[0] == u"[" + longKey + u"]");
        for (const auto& line : undo) PV_FUZZ_CHECK(line.find_first_of(u"\r\n") == std::u16string::npos);
        (void)v4::RegistryLine(v);
    }
    return 0;
}
