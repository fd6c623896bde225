// The Lanczos resampler on small pictures whose correct result follows from the filter's
// properties: a flat picture stays flat, the mean brightness is kept, transparent pixels lend no
// colour, a ramp stays a ramp, and a same-size copy is exact.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/skins/lanczos.h"

namespace {

using pv::Argb;
using pv::MakeArgb;
using pv::PixelRect;
using pv::SkinImage;

PixelRect Whole(const SkinImage& s) { return PixelRect{0, 0, s.width, s.height}; }

TEST(SkinLanczosKernel, ValuesOfTheWindowedSinc) {
    const double pi = 3.14159265358979323846;
    struct Row {
        double x, expected;
    };
    const Row rows[] = {
        {0.0, 1.0},
        {1.0, 0.0},
        {-1.0, 0.0},
        {2.0, 0.0},
        {3.0, 0.0},
        {4.5, 0.0},
        {-7.0, 0.0},
        // sinc(0.5) · sinc(1/6) = (2/π) · (sin(π/6) / (π/6)) = (2/π) · (3/π)
        {0.5, 6.0 / (pi * pi)},
        {-0.5, 6.0 / (pi * pi)},
        // sinc(1.5) · sinc(0.5) = (−1 / (1.5π)) · (2/π)
        {1.5, -2.0 / (1.5 * pi * pi)},
    };
    for (const Row& r : rows) EXPECT_NEAR(pv::LanczosKernel(r.x), r.expected, 1e-12) << r.x;
}

TEST(SkinLanczosResample, FlatPictureStaysFlat) {
    struct Row {
        int sw, sh, dw, dh;
        Argb colour;
    };
    const Row rows[] = {
        {63, 63, 16, 16, 0xFF336699}, {63, 63, 100, 100, 0xFF336699}, {5, 7, 13, 3, 0xFFFFFFFF},
        {8, 8, 8, 8, 0xFF000000},     {64, 16, 7, 30, 0x80C08040},    {10, 10, 1, 1, 0x40FF00FF},
        {1, 1, 9, 9, 0xFF123456},
    };
    for (const Row& r : rows) {
        const SkinImage src = SkinImage::Filled(r.sw, r.sh, r.colour);
        const SkinImage out = pv::ResampleLanczos(src, Whole(src), r.dw, r.dh);
        ASSERT_EQ(out.width, r.dw);
        ASSERT_EQ(out.height, r.dh);
        int wrong = 0;
        for (Argb p : out.pixels) wrong += p != r.colour;
        EXPECT_EQ(wrong, 0) << r.sw << "x" << r.sh << " -> " << r.dw << "x" << r.dh << " colour " << std::hex
                            << r.colour;
    }
}

// A checkerboard of black and white squares of `cell` pixels.
SkinImage Checkerboard(int w, int h, int cell) {
    SkinImage s = SkinImage::Filled(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.Set(x, y, ((x / cell + y / cell) % 2) ? 0xFFFFFFFF : 0xFF000000);
    return s;
}

double MeanGreen(const SkinImage& s) {
    double sum = 0;
    for (Argb p : s.pixels) sum += pv::ArgbG(p);
    return sum / static_cast<double>(s.pixels.size());
}

TEST(SkinLanczosResample, CheckerboardKeepsItsMean) {
    struct Row {
        int size, cell, target;
        double tolerance;  // of the mean
    };
    const Row rows[] = {
        {32, 1, 16, 1.0},  // every output pixel covers equal black and white
        {32, 2, 16, 2.0},
        {16, 2, 32, 2.0},
        {16, 4, 48, 2.0},
        {64, 8, 24, 3.0},
    };
    for (const Row& r : rows) {
        const SkinImage src = Checkerboard(r.size, r.size, r.cell);
        ASSERT_NEAR(MeanGreen(src), 127.5, 1e-9);
        const SkinImage out = pv::ResampleLanczos(src, Whole(src), r.target, r.target);
        EXPECT_NEAR(MeanGreen(out), 127.5, r.tolerance) << r.size << "/" << r.cell << " -> " << r.target;
        for (Argb p : out.pixels) ASSERT_EQ(pv::ArgbA(p), 255);
    }
}

TEST(SkinLanczosResample, FinestCheckerboardHalvedBecomesEvenGrey) {
    const SkinImage src = Checkerboard(32, 32, 1);
    const SkinImage out = pv::ResampleLanczos(src, Whole(src), 16, 16);
    // Away from the edges (where the filter repeats edge pixels) every output pixel covers black
    // and white with equal weight.
    for (int y = 3; y < 13; ++y)
        for (int x = 3; x < 13; ++x) {
            EXPECT_NEAR(pv::ArgbG(out.At(x, y)), 127.5, 1.0) << x << "," << y;
            EXPECT_EQ(pv::ArgbR(out.At(x, y)), pv::ArgbG(out.At(x, y)));
        }
}

TEST(SkinLanczosResample, SameSizeCopyIsExact) {
    SkinImage src = SkinImage::Filled(9, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x)
            src.Set(x, y, MakeArgb(static_cast<uint8_t>(x * 28 + 3), static_cast<uint8_t>(y * 36),
                                   static_cast<uint8_t>(255 - x * y * 4), static_cast<uint8_t>((x + y) * 13)));
    const SkinImage out = pv::ResampleLanczos(src, Whole(src), 9, 7);
    EXPECT_EQ(out.pixels, src.pixels);
}

TEST(SkinLanczosResample, TransparentPixelsLendNoColour) {
    // Left half opaque red, right half fully transparent but with green colour values.
    SkinImage src = SkinImage::Filled(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) src.Set(x, y, x < 8 ? 0xFFFF0000 : 0x0000FF00);
    for (const std::pair<int, int>& size : {std::pair{8, 4}, std::pair{32, 16}, std::pair{12, 6}}) {
        const SkinImage out = pv::ResampleLanczos(src, Whole(src), size.first, size.second);
        for (Argb p : out.pixels) {
            if (pv::ArgbA(p) == 0) continue;
            EXPECT_EQ(pv::ArgbG(p), 0) << "green leaked in at " << size.first;
            EXPECT_EQ(pv::ArgbR(p), 255);
        }
        // Far from the border the halves keep their alpha.
        EXPECT_EQ(pv::ArgbA(out.At(0, 0)), 255);
        EXPECT_EQ(pv::ArgbA(out.At(size.first - 1, 0)), 0);
    }
}

TEST(SkinLanczosResample, RampStaysARamp) {
    SkinImage src = SkinImage::Filled(64, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t v = static_cast<uint8_t>(x * 4);
            src.Set(x, y, MakeArgb(255, v, v, v));
        }
    const SkinImage out = pv::ResampleLanczos(src, Whole(src), 16, 2);
    // Output pixel i covers source pixels 4i .. 4i+3, whose mean is 16i + 6; the symmetric filter
    // reproduces a linear ramp wherever its taps stay inside the picture.
    for (int i = 3; i < 13; ++i) {
        EXPECT_NEAR(pv::ArgbG(out.At(i, 0)), 16 * i + 6, 1.0) << i;
        EXPECT_EQ(out.At(i, 0), out.At(i, 1)) << i;
    }
    EXPECT_LT(pv::ArgbG(out.At(0, 0)), pv::ArgbG(out.At(15, 0)));
}

TEST(SkinLanczosResample, SourceRectangleAndOutsidePixels) {
    // Only the rectangle is read; its part outside the picture is transparent.
    SkinImage src = SkinImage::Filled(8, 8, 0xFF0000FF);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) src.Set(x, y, 0xFFFF0000);
    const SkinImage right = pv::ResampleLanczos(src, PixelRect{4, 0, 8, 8}, 2, 2);
    for (Argb p : right.pixels) EXPECT_EQ(p, 0xFFFF0000u);
    const SkinImage beyond = pv::ResampleLanczos(src, PixelRect{8, 0, 16, 8}, 4, 4);
    for (Argb p : beyond.pixels) EXPECT_EQ(pv::ArgbA(p), 0);
}

TEST(SkinLanczosResample, IntoARectangleLeavesTheRestAlone) {
    const SkinImage src = SkinImage::Filled(4, 4, 0xFF00FF00);
    SkinImage dst = SkinImage::Filled(10, 10, 0xFF111111);
    pv::ResampleLanczosInto(src, Whole(src), dst, PixelRect{2, 3, 6, 9});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 3 && y < 9;
            EXPECT_EQ(dst.At(x, y), inside ? 0xFF00FF00u : 0xFF111111u) << x << "," << y;
        }
    // A rectangle reaching outside the destination is clipped.
    pv::ResampleLanczosInto(src, Whole(src), dst, PixelRect{8, 8, 14, 14});
    EXPECT_EQ(dst.At(9, 9), 0xFF00FF00u);
}

TEST(SkinLanczosResample, EmptySizesGiveNothing) {
    const SkinImage src = SkinImage::Filled(4, 4, 0xFF00FF00);
    EXPECT_TRUE(pv::ResampleLanczos(src, Whole(src), 0, 5).Empty());
    EXPECT_TRUE(pv::ResampleLanczos(src, Whole(src), 5, -1).Empty());
    EXPECT_TRUE(pv::ResampleLanczos(src, PixelRect{2, 2, 2, 4}, 5, 5).Empty());
    EXPECT_TRUE(pv::ResampleLanczos(SkinImage{}, PixelRect{0, 0, 0, 0}, 5, 5).Empty());
}

}  // namespace
