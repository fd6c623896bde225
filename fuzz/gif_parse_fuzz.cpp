// The GIF block reader of the animated pictures (ui/skins/gif_parse): any bytes; the frames
// it lists lie in what it read, and a piece cut off the end never lists more frames nor reaches
// a trailer the whole did not.
#include "fuzz/fuzz_input.h"
#include "ui/skins/gif_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto info = pv::gif::ParseBlocks(bytes);
    if (!info) return 0;
    PV_FUZZ_CHECK(info->frames.size() <= pv::gif::kMaxFrames);
    // Each frame takes at least its 10-byte descriptor and the code size and end bytes.
    PV_FUZZ_CHECK(13 + info->frames.size() * 12 <= size);
    for (const auto& f : info->frames) PV_FUZZ_CHECK(f.disposal >= 0 && f.disposal <= 7 && f.delayCs <= 0xFFFF);
    if (size > 13) {
        const auto shorter = pv::gif::ParseBlocks(bytes.substr(0, size - 1));
        PV_FUZZ_CHECK(shorter && shorter->frames.size() <= info->frames.size() && (!shorter->complete || info->complete));
    }
    return 0;
}
