#include "ui/skins/gif_parse.h"

namespace pv::gif {

namespace {

class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool Has(size_t n) const { return b_.size() - at_ >= n; }
    uint8_t U8() { return static_cast<uint8_t>(b_[at_++]); }
    int U16() {
        const int lo = U8();
        return lo | (U8() << 8);
    }
    void Skip(size_t n) { at_ += n; }
    // Sub-blocks up to and with the empty one; false when the bytes end first.
    bool SkipSubBlocks() {
        while (Has(1)) {
            const uint8_t n = U8();
            if (n == 0) return true;
            if (!Has(n)) return false;
            Skip(n);
        }
        return false;
    }

private:
    std::string_view b_;
    size_t at_ = 0;
};

size_t ColorTableBytes(uint8_t flags) { return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0; }

}  // namespace

std::optional<Info> ParseBlocks(std::string_view bytes) {
    if (bytes.size() < 13 || (bytes.substr(0, 6) != "GIF87a" && bytes.substr(0, 6) != "GIF89a")) return std::nullopt;
    Reader r(bytes);
    r.Skip(6);
    Info info;
    info.width = r.U16();
    info.height = r.U16();
    const uint8_t flags = r.U8();
    r.Skip(2);  // background colour, aspect
    if (!r.Has(ColorTableBytes(flags))) return info;
    r.Skip(ColorTableBytes(flags));
    FrameInfo pending;  // the graphic control of the next frame
    while (r.Has(1)) {
        const uint8_t block = r.U8();
        if (block == 0x3B) {
            info.complete = true;
            return info;
        }
        if (block == 0x21) {
            if (!r.Has(1)) return info;
            const uint8_t label = r.U8();
            if (label == 0xF9) {
                // Its one block: packed flags, delay, transparent index. Only what was read
                // decides, so that more bytes never change what fewer gave.
                if (!r.Has(1)) return info;
                const uint8_t size = r.U8();
                if (!r.Has(size)) return info;
                if (size >= 4) {
                    const uint8_t packed = r.U8();
                    pending.disposal = (packed >> 2) & 7;
                    pending.transparent = (packed & 1) != 0;
                    pending.delayCs = r.U16();
                    r.Skip(size - 3u);
                } else {
                    r.Skip(size);
                }
            }
            if (!r.SkipSubBlocks()) return info;
            continue;
        }
        if (block == 0x2C) {
            if (!r.Has(9)) return info;
            FrameInfo f = pending;
            pending = FrameInfo{};
            f.left = r.U16();
            f.top = r.U16();
            f.width = r.U16();
            f.height = r.U16();
            const uint8_t local = r.U8();
            if (!r.Has(ColorTableBytes(local) + 1)) return info;
            r.Skip(ColorTableBytes(local) + 1);  // the table and the LZW code size
            if (!r.SkipSubBlocks()) return info;
            if (info.frames.size() < kMaxFrames) info.frames.push_back(f);
            continue;
        }
        return info;  // a stray byte: what came before stands
    }
    return info;
}

}  // namespace pv::gif
