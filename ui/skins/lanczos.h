// Lanczos (windowed sinc, three lobes) resampling of skin pictures. Neither GDI, GDI+ nor WIC
// offers this filter, so the skins carry their own.
//
// The filter works on premultiplied colour, so the colour of fully transparent pixels never
// bleeds into their neighbours, and it is separable (rows, then columns). When shrinking, the
// kernel is widened by the shrink factor so every source pixel contributes. Taps that fall
// outside the source rectangle repeat its edge pixels; the part of the source rectangle that lies
// outside the picture reads as transparent. Results are clamped to 0..255.
#pragma once
#include "ui/skins/skin_image.h"

namespace pv {

// The kernel: sinc(x) · sinc(x / 3) for |x| < 3, else 0.
double LanczosKernel(double x);

// Resamples src's rectangle srcRect into a new picture of dstWidth × dstHeight. Empty when a
// side of either is not positive.
SkinImage ResampleLanczos(const SkinImage& src, const PixelRect& srcRect, int dstWidth, int dstHeight);

// Resamples src's rectangle srcRect into dst's rectangle dstRect, replacing the pixels there
// (the part of dstRect outside dst is dropped). Nothing happens when a rectangle is empty.
void ResampleLanczosInto(const SkinImage& src, const PixelRect& srcRect, SkinImage& dst, const PixelRect& dstRect);

}  // namespace pv
