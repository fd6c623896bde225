// The block structure of a GIF file: the picture's size and, per frame, its rectangle, delay and
// disposal, read from the bytes without decoding the pixels. Pure: bytes in, data out. A skin's
// pictures can be replaced by anyone who can write the program folder, so every length is
// checked against the bytes that are there.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pv::gif {

struct FrameInfo {
    int left = 0, top = 0, width = 0, height = 0;
    int delayCs = 0;   // hundredths of a second; 0 when the file gives none
    int disposal = 0;  // 0/1 keep, 2 clear the rectangle, 3 restore what was before
    bool transparent = false;
};

struct Info {
    int width = 0, height = 0;  // the logical screen
    std::vector<FrameInfo> frames;
    bool complete = false;  // the trailer was reached; false: the bytes end early or hold a stray block
};

// Nothing when the bytes do not begin as a GIF (signature, screen descriptor). At most
// kMaxFrames frames are listed.
constexpr size_t kMaxFrames = 1000;
std::optional<Info> ParseBlocks(std::string_view bytes);

}  // namespace pv::gif
