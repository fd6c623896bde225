#include "ui/skins/gif_parse.h"

#include <gtest/gtest.h>

#include <string>

using namespace pv::gif;

namespace {

std::string U16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Header and screen descriptor; with a global table of 2 colours when asked.
std::string Head(int w, int h, bool table) {
    std::string s = "GIF89a" + U16(w) + U16(h) + std::string(1, table ? '\x80' : '\0') + std::string(2, '\0');
    if (table) s += std::string(6, '\x11');
    return s;
}
std::string Control(int disposal, int delayCs, bool transparent) {
    return std::string("\x21\xF9\x04", 3) + static_cast<char>((disposal << 2) | (transparent ? 1 : 0)) + U16(delayCs) +
           std::string("\x00\x00", 2);
}
// An image block with its data in two sub-blocks; a local table of 4 colours when asked.
std::string Image(int l, int t, int w, int h, bool table) {
    std::string s = "\x2C" + U16(l) + U16(t) + U16(w) + U16(h) + std::string(1, table ? '\x81' : '\0');
    if (table) s += std::string(12, '\x22');
    return s + std::string("\x02" "\x03\x01\x02\x03" "\x02\x04\x05" "\x00", 9);  // code size, 2 sub-blocks, end
}
const std::string kLoop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
const std::string kComment = std::string("\x21\xFE\x05hello\x00", 9);

}  // namespace

TEST(GifParse, FramesWithTheirRectangleDelayAndDisposal) {
    const std::string gif = Head(64, 48, true) + kLoop + Control(2, 25, true) + Image(0, 0, 64, 48, false) + kComment +
                            Control(3, 7, false) + Image(5, 6, 10, 12, true) + Image(1, 2, 3, 4, false) + "\x3B";
    const auto info = ParseBlocks(gif);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->complete);
    EXPECT_EQ(info->width, 64);
    EXPECT_EQ(info->height, 48);
    ASSERT_EQ(info->frames.size(), 3u);
    const FrameInfo& a = info->frames[0];
    EXPECT_EQ((std::vector<int>{a.left, a.top, a.width, a.height, a.delayCs, a.disposal, a.transparent}),
              (std::vector<int>{0, 0, 64, 48, 25, 2, 1}));
    const FrameInfo& b = info->frames[1];
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.width, b.height, b.delayCs, b.disposal, b.transparent}),
              (std::vector<int>{5, 6, 10, 12, 7, 3, 0}));
    const FrameInfo& c = info->frames[2];  // no control block of its own
    EXPECT_EQ((std::vector<int>{c.left, c.top, c.width, c.height, c.delayCs, c.disposal, c.transparent}),
              (std::vector<int>{1, 2, 3, 4, 0, 0, 0}));

    // Every shorter piece of it: never more frames than it holds whole, never complete.
    for (size_t n = 0; n < gif.size(); ++n) {
        const auto part = ParseBlocks(gif.substr(0, n));
        if (n < 13) {
            EXPECT_FALSE(part) << n;
            continue;
        }
        ASSERT_TRUE(part) << n;
        EXPECT_FALSE(part->complete) << n;
        EXPECT_LE(part->frames.size(), 3u) << n;
    }
}

TEST(GifParse, WhatIsNoGifOrBreaksOffIsToldApart) {
    EXPECT_FALSE(ParseBlocks(""));
    EXPECT_FALSE(ParseBlocks("GIF88a" + std::string(20, '\0')));
    EXPECT_FALSE(ParseBlocks("\x89PNG\r\n\x1a\n" + std::string(20, '\0')));
    // A stray byte ends the reading; the frames before it stand.
    auto stray = ParseBlocks(Head(4, 4, false) + Image(0, 0, 4, 4, false) + "\x99" + Image(0, 0, 4, 4, false) + "\x3B");
    ASSERT_TRUE(stray);
    EXPECT_FALSE(stray->complete);
    EXPECT_EQ(stray->frames.size(), 1u);
    // A sub-block longer than the bytes left, a colour table cut short.
    EXPECT_EQ(ParseBlocks(Head(4, 4, false) + "\x2C" + std::string(9, '\0') + "\x02\x7F\x01")->frames.size(), 0u);
    const auto cut = ParseBlocks(Head(4, 4, false).substr(0, 10) + std::string("\x80\x00\x00\x11", 4));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->complete);
    // No more than kMaxFrames frames are listed.
    std::string many = Head(1, 1, false);
    for (size_t i = 0; i < kMaxFrames + 5; ++i) many += Image(0, 0, 1, 1, false);
    const auto capped = ParseBlocks(many + "\x3B");
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->complete);
    EXPECT_EQ(capped->frames.size(), kMaxFrames);
}
