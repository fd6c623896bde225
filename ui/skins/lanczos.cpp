/*
 * Resamples rectangles of skin pictures with a separable three-lobe Lanczos filter. MakeTaps
 * precomputes, for each output column or row, the clamped source indices and normalised weights.
 * ResampleLanczosInto premultiplies the source into floats, filters the rows, then the columns,
 * and un-premultiplies into 8-bit pixels. ResampleLanczos wraps this for a new picture of a given
 * size.
 */
#include "ui/skins/lanczos.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLobes = 3.0;

// The limit at 0 is 1, which the division cannot give, so that case is answered directly.
double Sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

// The taps of one output coordinate: the first source index and one weight per index.
struct Taps {
    std::vector<int> index;
    std::vector<float> weight;
};

// Upscaling 10 to 20 gives a scale of 0.5, a stretch of 1 and a support of 3. Output 0 is centred
// at 0.25 and spans source indices -3 to 4, whose negative indices clamp to 0. Shrinking 20 to 10
// gives a stretch and support of 2 and 6.
std::vector<Taps> MakeTaps(int srcSize, int dstSize) {
    std::vector<Taps> all(static_cast<size_t>(dstSize));
    const double scale = static_cast<double>(srcSize) / dstSize;
    const double stretch = std::max(scale, 1.0);  // widen the kernel when shrinking
    const double support = kLobes * stretch;
    for (int d = 0; d < dstSize; ++d) {
        Taps& t = all[static_cast<size_t>(d)];
        const double centre = (d + 0.5) * scale;  // in source coordinates, pixel centres at i + 0.5
        const int first = static_cast<int>(std::floor(centre - support));
        const int last = static_cast<int>(std::ceil(centre + support));
        double sum = 0.0;
        std::vector<double> w;
        for (int i = first; i <= last; ++i) {
            // Dividing by stretch widens the kernel in source pixels when shrinking, while its
            // value range stays that of the unstretched kernel.
            double k = LanczosKernel((i + 0.5 - centre) / stretch);
            if (std::fabs(k) < 1e-9) continue;
            // Clamping repeats the edge pixel, so one index can appear several times with separate
            // weights.
            t.index.push_back(std::clamp(i, 0, srcSize - 1));
            w.push_back(k);
            sum += k;
        }
        if (w.empty() || sum == 0.0) {  // cannot happen with this kernel; keep the nearest pixel
            t.index.assign(1, std::clamp(static_cast<int>(centre), 0, srcSize - 1));
            t.weight.assign(1, 1.0f);
            continue;
        }
        // Dividing by the sum makes the weights add up to 1, so a flat area comes out with exactly
        // its colour and alpha.
        for (double k : w) t.weight.push_back(static_cast<float>(k / sum));
    }
    return all;
}

uint8_t ToByte(double v) {
    // Written as !(v > 0.0) so that NaN and negative results both become 0.
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(std::lround(v));
}

}  // namespace

// Zero at and beyond three lobes, which bounds the taps MakeTaps collects.
double LanczosKernel(double x) {
    const double ax = std::fabs(x);
    if (ax >= kLobes) return 0.0;
    return Sinc(x) * Sinc(x / kLobes);
}

void ResampleLanczosInto(const SkinImage& src, const PixelRect& srcRect, SkinImage& dst, const PixelRect& dstRect) {
    const int sw = srcRect.Width(), sh = srcRect.Height();
    const int dw = dstRect.Width(), dh = dstRect.Height();
    // An empty dst returns before any work; parts of dstRect outside dst are skipped one by one in
    // the column pass.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0 || dst.Empty()) return;

    // The source rectangle, premultiplied, as floats (r, g, b, a per pixel).
    std::vector<float> source(static_cast<size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            // Colour is premultiplied here, so a transparent pixel adds nothing to its neighbours
            // whatever its colour.
            const Argb p = src.At(srcRect.left + x, srcRect.top + y);
            const float a = ArgbA(p);
            float* o = &source[(static_cast<size_t>(y) * sw + x) * 4];
            o[0] = ArgbR(p) * a / 255.0f;
            o[1] = ArgbG(p) * a / 255.0f;
            o[2] = ArgbB(p) * a / 255.0f;
            o[3] = a;
        }
    }

    // Rows: sw × sh -> dw × sh.
    const std::vector<Taps> across = MakeTaps(sw, dw);
    // Intermediate rows keep floats, including the negative and overshooting values of the
    // kernel's side lobes, until the final conversion.
    std::vector<float> rows(static_cast<size_t>(dw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        const float* line = &source[static_cast<size_t>(y) * sw * 4];
        for (int x = 0; x < dw; ++x) {
            const Taps& t = across[static_cast<size_t>(x)];
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.index.size(); ++k) {
                const float* p = line + static_cast<size_t>(t.index[k]) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += static_cast<double>(p[c]) * t.weight[k];
            }
            float* o = &rows[(static_cast<size_t>(y) * dw + x) * 4];
            for (int c = 0; c < 4; ++c) o[c] = static_cast<float>(acc[c]);
        }
    }

    // Columns: dw × sh -> dw × dh, then back to straight 8-bit pixels.
    const std::vector<Taps> down = MakeTaps(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const int ty = dstRect.top + y;
        if (ty < 0 || ty >= dst.height) continue;
        const Taps& t = down[static_cast<size_t>(y)];
        for (int x = 0; x < dw; ++x) {
            const int tx = dstRect.left + x;
            if (tx < 0 || tx >= dst.width) continue;
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < t.index.size(); ++k) {
                const float* p = &rows[(static_cast<size_t>(t.index[k]) * dw + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += static_cast<double>(p[c]) * t.weight[k];
            }
            const uint8_t a = ToByte(acc[3]);
            // A pixel that rounds to alpha 0 is written as 0, dropping any leftover colour.
            if (a == 0) {
                dst.Set(tx, ty, 0);
                continue;
            }
            // Un-premultiply with the unrounded alpha, so flat areas keep their exact colour.
            const double alpha = std::clamp(acc[3], 1e-6, 255.0);
            // Clamping colour to the alpha keeps ringing from giving more than full intensity.
            // Premultiplied 64 at alpha 128 gives 64 · 255 / 128 = 127.5, which rounds to 128.
            auto colour = [&](double c) { return ToByte(std::clamp(c, 0.0, alpha) * 255.0 / alpha); };
            dst.Set(tx, ty, MakeArgb(a, colour(acc[0]), colour(acc[1]), colour(acc[2])));
        }
    }
}

SkinImage ResampleLanczos(const SkinImage& src, const PixelRect& srcRect, int dstWidth, int dstHeight) {
    if (srcRect.Width() <= 0 || srcRect.Height() <= 0) return {};
    SkinImage out = SkinImage::Filled(dstWidth, dstHeight);
    if (out.Empty()) return out;
    // dstRect covers out exactly, so every pixel of out is replaced.
    ResampleLanczosInto(src, srcRect, out, PixelRect{0, 0, dstWidth, dstHeight});
    return out;
}

}  // namespace pv
