// The assistant's animated pictures: frames put together as a GIF's frames say, and the skin's
// pictures read with every frame and its delay.
#include "ui/animated_picture.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

using pv::Argb;
using pv::GifFrame;
using pv::SkinImage;

namespace {

constexpr Argb R = 0xFFFF0000, B = 0xFF0000FF, G = 0xFF00FF00, T = 0;

SkinImage Pixels(int w, int h, std::vector<Argb> p) {
    SkinImage i = SkinImage::Filled(w, h);
    i.pixels = std::move(p);
    return i;
}

GifFrame Frame(int left, int top, SkinImage image, int disposal) {
    GifFrame f;
    f.left = left;
    f.top = top;
    f.image = std::move(image);
    f.disposal = disposal;
    return f;
}

}  // namespace

// Each frame is drawn over what the one before left: transparent pixels keep it, disposal 2
// clears the frame's rectangle for the next, 3 puts back what was there before; what lies
// outside the picture is cut.
TEST(AnimatedPicture, FramesArePutTogetherAsTheirDisposalSays) {
    const std::vector<GifFrame> frames = {
        Frame(0, 0, Pixels(3, 2, {R, R, R, R, R, R}), 1),
        Frame(1, 0, Pixels(2, 2, {B, T, B, B}), 2),  // transparent pixel keeps the red under it
        Frame(0, 1, Pixels(1, 1, {G}), 3),           // drawn, then taken back
        Frame(2, 1, Pixels(3, 3, {G, G, G, G, G, G, G, G, G}), 1),  // mostly outside
    };
    const auto out = pv::ComposeGifFrames(3, 2, frames);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].pixels, (std::vector<Argb>{R, R, R, R, R, R}));
    EXPECT_EQ(out[1].pixels, (std::vector<Argb>{R, B, R, R, B, B}));
    EXPECT_EQ(out[2].pixels, (std::vector<Argb>{R, T, T, G, T, T}));  // frame 1's rectangle cleared
    EXPECT_EQ(out[3].pixels, (std::vector<Argb>{R, T, T, R, T, G}));  // frame 2 taken back
    EXPECT_TRUE(pv::ComposeGifFrames(0, 5, frames).empty());
}

// The skin's pictures, as their files hold them: 4 frames of 250 ms for the two snapshot
// pictures (the first three alike), 8 of 100 ms for the waiting one (the last three alike). A
// letter per frame: frames of the same letter are the same picture, neighbours of different
// letters differ.
TEST(AnimatedPicture, SkinPicturesAreReadWithEveryFrame) {
    const std::wstring skin = pvtest::ExeFolder() + L"\\..\\Purvane\\skins\\default\\";
    struct Case {
        const wchar_t* file;
        const char* frames;
        int delayMs;
    } cases[] = {{L"anim_snapshot_1_64x64.gif", "AAAB", 250},
                 {L"anim_snapshot_2_64x64.gif", nullptr, 250},
                 {L"monitoring.gif", "ABCDEFFF", 100}};
    for (const auto& c : cases) {
        pv::AnimatedFrames a;
        ASSERT_TRUE(pv::LoadAnimatedGif(skin + c.file, a));
        ASSERT_EQ(a.frames.size(), c.frames ? std::string(c.frames).size() : 4u);
        EXPECT_EQ(a.delaysMs, std::vector<int>(a.frames.size(), c.delayMs));
        for (size_t i = 0; i < a.frames.size(); ++i) {
            EXPECT_EQ(a.frames[i].width, 64);
            EXPECT_EQ(a.frames[i].height, 64);
            if (!c.frames || i + 1 == a.frames.size()) continue;
            EXPECT_EQ(a.frames[i].pixels == a.frames[i + 1].pixels, c.frames[i] == c.frames[i + 1]) << "frame " << i;
        }
    }
    pv::AnimatedFrames none;
    EXPECT_FALSE(pv::LoadAnimatedGif(skin + L"missing.gif", none));
    EXPECT_TRUE(none.frames.empty());
}
