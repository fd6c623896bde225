/*
 * Loads an icon stripe picture and renders its 64-pixel cells as square icons by Lanczos
 * resampling, then optionally greys and fades them or blends a half-size badge cell over the lower
 * right corner. A load resets Fimages, FImageSize and FBitmap, then keeps the picture's top
 * quantised rows and counts the cells. GetOnePngImage and CombineImages do the rendering, and the
 * Copy/Add/Combine wrappers hand their result to a picture or an image list. The free loaders try
 * candidate files in order and set ErrorIndex, the cell drawn for any out-of-range number.
 */
#include "ui/skins/stripe_icons.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "ui/skins/lanczos.h"

namespace pv {

namespace {

// Icons larger than this are refused (no place of the programs comes near it).
constexpr int kMaxIconSize = 2048;

// Nearest integer, ties to even (the default rounding mode).
long RoundEven(double v) { return std::lrint(v); }

// Clamping before the narrowing cast keeps out-of-range values from wrapping: 256 gives 255 and -1
// gives 0.
uint8_t ClampByte(long v) { return static_cast<uint8_t>(std::clamp<long>(v, 0, 255)); }

// Lays fg over dst at (x, y), fg's alpha scaled by master / 255 ("over" with straight alpha).
void BlendOver(SkinImage& dst, const SkinImage& fg, int x0, int y0, int master) {
    // A master of 0 or less draws nothing, which is also where CombineImages sends a non-finite
    // blend factor.
    if (master <= 0) return;
    for (int y = 0; y < fg.height; ++y) {
        for (int x = 0; x < fg.width; ++x) {
            const int tx = x0 + x, ty = y0 + y;
            // Pixels landing outside dst are skipped, so a badge pushed past the edge by its
            // offsets is clipped, not written out of bounds.
            if (tx < 0 || ty < 0 || tx >= dst.width || ty >= dst.height) continue;
            const Argb f = fg.At(x, y);
            const double fa = ArgbA(f) * master / 255.0;
            if (fa <= 0.0) continue;
            const Argb b = dst.At(tx, ty);
            // ba is the background's alpha weighted by how much the foreground leaves uncovered.
            // For example, fa 128 over an opaque background gives ba = 255·(1 − 128/255) = 127,
            // and ra = 255.
            const double ba = ArgbA(b) * (1.0 - fa / 255.0);  // what shows of the background
            const double ra = fa + ba;
            // Each channel is weighted by the effective alpha of its side. ra is above 0 here
            // because fa > 0 was checked.
            auto mix = [&](uint8_t fc, uint8_t bc) { return ClampByte(RoundEven((fc * fa + bc * ba) / ra)); };
            dst.Set(tx, ty,
                    MakeArgb(ClampByte(RoundEven(ra)), mix(ArgbR(f), ArgbR(b)), mix(ArgbG(f), ArgbG(b)),
                             mix(ArgbB(f), ArgbB(b))));
        }
    }
}

}  // namespace

// Heights below 16 and from 80 to 127 fall through unchanged. For example, 70 gives 64, 100 stays
// 100 and 300 gives 128.
int QuantiseStripeHeight(int h) {
    if (h > 15 && h < 24) return 16;
    if (h > 23 && h < 32) return 24;
    if (h >= 32 && h < 48) return 32;
    if (h >= 48 && h < 64) return 48;
    if (h >= 64 && h < 80) return 64;
    if (h >= 128) return 128;
    return h;
}

// size·50/100.0 is exactly size/2, so odd sizes are ties: 17 gives 8, 19 gives 10, and 1 gives 0,
// which CombineImages treats as no badge.
int BadgeSize(int size) { return static_cast<int>(RoundEven(size * 50 / 100.0)); }

uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue) {
    // The weights sum to 256, so white (255, 255, 255) gives 255·256 >> 8 = 255 and the result
    // never exceeds a byte.
    return static_cast<uint8_t>((red * 61 + green * 174 + blue * 21) >> 8);
}

uint8_t FadeAlpha(uint8_t alpha, float blendfactor) {
    // An exact 1.0 returns early, so an unfaded icon's alpha is never touched by floating-point
    // rounding.
    if (blendfactor == 1.0f) return alpha;
    const double v = static_cast<double>(alpha) * static_cast<double>(blendfactor);
    // NaN fails v > 0 and gives 0, +infinity gives 255 and −infinity gives 0.
    if (!std::isfinite(v)) return v > 0 ? 255 : 0;
    // Clamping to −1..256 keeps lrint in range before ClampByte. For example, alpha 255 at factor
    // 0.5 gives 127.5, which rounds to the even 128.
    return ClampByte(RoundEven(std::clamp(v, -1.0, 256.0)));
}

bool TStripeSkinner::LoadFromPicture(const SkinImage& picture) {
    // The state is cleared first, so every failing path below leaves an empty renderer with no
    // cells instead of a previous stripe.
    Fimages = 0;
    FImageSize = 0;
    FBitmap = SkinImage{};
    if (picture.Empty()) return false;
    const int size = QuantiseStripeHeight(picture.height);
    if (size <= 0) return false;
    // The quantised height never exceeds the picture's: keep its top rows only.
    SkinImage bitmap = SkinImage::Filled(picture.width, size);
    if (bitmap.Empty()) return false;
    std::copy(picture.pixels.begin(), picture.pixels.begin() + static_cast<ptrdiff_t>(picture.width) * size,
              bitmap.pixels.begin());
    FBitmap = std::move(bitmap);
    FImageSize = size;
    // Integer division drops a partial cell at the right end. For example, a 650 × 64 picture
    // gives 10 cells.
    Fimages = picture.width / size;
    return true;
}

bool TStripeSkinner::LoadFromStripeFile(const std::wstring& Filename) {
    SkinImage picture;
    if (!LoadImageFile(Filename, picture)) {
        // An empty picture is loaded to clear the renderer, so a previously loaded stripe does not
        // survive a failed read.
        LoadFromPicture(SkinImage{});
        DebugLine(L"*** Stripe could not be read: " + Filename);
        return false;
    }
    return LoadFromPicture(picture);
}

void TStripeSkinner::RenderCell(int index, SkinImage& dst, int w, int h) const {
    // The upper bound keeps 64·index from overflowing int. Such an index and negative ones leave
    // dst untouched.
    if (index < 0 || index > INT_MAX / kStripeCellSize - 1) return;  // nothing to cut: stays transparent
    const int left = kStripeCellSize * index;
    // PixelRect's right and bottom are exclusive, so this source spans columns left..left+62 and
    // rows 0..62.
    const PixelRect source{left, 0, left + kStripeCellSize - 1, kStripeCellSize - 1};
    ResampleLanczosInto(FBitmap, source, dst, PixelRect{0, 0, w, h});
}

SkinImage TStripeSkinner::GetOnePngImage(int targetsize, int index, bool grayscale, float blendfactor) const {
    // Sizes outside 1..kMaxIconSize return an empty image, which CopyToPicture and
    // AddOneToImageList pass on as failure.
    if (targetsize < 1 || targetsize > kMaxIconSize) {
        DebugLine(L"*** GetOnePngImage -> bad size " + std::to_wstring(targetsize));
        return {};
    }
    // Only the requested index is checked here. ErrorIndex itself is not range-checked against
    // Fimages.
    if (index < 0 || index >= Fimages) {
        DebugLine(L"*** GetOnePngImage -> error 1 ; FImages=" + std::to_wstring(Fimages));
        index = ErrorIndex;
    }
    SkinImage image = SkinImage::Filled(targetsize, targetsize);
    if (image.Empty()) return image;
    // The cell is resampled into (targetsize − 1) squared, so the last column and row keep the
    // filled image's pixels. For example, targetsize 16 renders the cell over 15 × 15.
    RenderCell(index, image, targetsize - 1, targetsize - 1);
    // Greying happens before fading, and only alpha is faded: the colour channels keep their
    // values.
    for (Argb& p : image.pixels) {
        uint8_t r = ArgbR(p), g = ArgbG(p), b = ArgbB(p);
        if (grayscale) r = g = b = GreyOf(r, g, b);
        p = MakeArgb(FadeAlpha(ArgbA(p), blendfactor), r, g, b);
    }
    return image;
}

bool TStripeSkinner::CopyToPicture(int targetsize, SkinImage& Picture, int index, bool grayscale,
                                   float blendfactor) const {
    SkinImage image = GetOnePngImage(targetsize, index, grayscale, blendfactor);
    // On failure Picture is left as it was.
    if (image.Empty()) return false;
    Picture = std::move(image);
    return true;
}

int TStripeSkinner::AddOneToImageList(HIMAGELIST PngImageList, int index, bool grayscale, float blendfactor) const {
    int cx = 0, cy = 0;
    // Only square icon sizes are accepted. A null list, an unreadable size or cx ≠ cy gives −1
    // without rendering.
    if (!PngImageList || !::ImageList_GetIconSize(PngImageList, &cx, &cy) || cx != cy) return -1;
    return AddImageToList(PngImageList, GetOnePngImage(cx, index, grayscale, blendfactor));
}

SkinImage TStripeSkinner::CombineImages(int size, int index, int addon_index, bool grayscale_addon,
                                        float blendfactor, int offx, int offy) const {
    (void)grayscale_addon;  // kept for the callers; the badge is always drawn in colour
    if (size < 1 || size > kMaxIconSize) return {};
    if (index < 0 || index >= Fimages) index = ErrorIndex;
    if (addon_index < 0 || addon_index >= Fimages) addon_index = ErrorIndex;
    SkinImage image = SkinImage::Filled(size, size);
    if (image.Empty()) return image;
    // The base follows the same (size − 1) square rule as GetOnePngImage, while the badge below
    // may cover the last row and column.
    RenderCell(index, image, size - 1, size - 1);
    const int e = BadgeSize(size);
    if (e >= 1) {
        // The badge is resampled straight into its e × e rectangle: one Lanczos pass from the
        // cell instead of rendering it at e − 1 and stretching that to e.
        SkinImage badge = SkinImage::Filled(e, e);
        RenderCell(addon_index, badge, e, e);
        // For example, a blend factor of 0.75 gives 191.25, which becomes master 191.
        const double m = static_cast<double>(blendfactor) * 255.0;
        const int master = std::isfinite(m) ? ClampByte(RoundEven(std::clamp(m, -1.0, 256.0))) : 0;
        // With size 32 the badge is 16 × 16 at (16, 16), filling the lower right quadrant when the
        // offsets are 0. Positive offsets move it left and up.
        BlendOver(image, badge, size - e - offx, size - e - offy, master);
    }
    return image;
}

int TStripeSkinner::CombineToImageList(HIMAGELIST PngImageList, int index, int addon_index, bool grayscale_addon,
                                       float blendfactor, int offx, int offy) const {
    int cx = 0, cy = 0;
    // The same square-list checks as AddOneToImageList.
    if (!PngImageList || !::ImageList_GetIconSize(PngImageList, &cx, &cy) || cx != cy) return -1;
    return AddImageToList(PngImageList,
                          CombineImages(cx, index, addon_index, grayscale_addon, blendfactor, offx, offy));
}

bool TStripeSkinner::CombineToPicture(int targetsize, SkinImage& Picture, int index, int addon_index,
                                      bool grayscale_addon, float blendfactor, int offx, int offy) const {
    SkinImage image = CombineImages(targetsize, index, addon_index, grayscale_addon, blendfactor, offx, offy);
    if (image.Empty()) return false;
    Picture = std::move(image);
    return true;
}

namespace {

bool LoadFirstOf(TStripeSkinner& renderer, const std::vector<std::wstring>& candidates, bool firstMayBeMissing) {
    for (size_t i = 0; i < candidates.size(); ++i) {
        const std::wstring& file = candidates[i];
        // Only the first candidate may be missing silently, and only when firstMayBeMissing is
        // set.
        if (!FileExists(file)) {
            if (!(i == 0 && firstMayBeMissing)) DebugLine(L"*** Stripe missing: " + file);
            continue;
        }
        // The first file that loads wins. A file that exists but fails to read falls through to
        // the next candidate.
        if (renderer.LoadFromStripeFile(file)) {
            renderer.ErrorIndex = 1;
            return true;
        }
    }
    // ErrorIndex is set to 1 whether or not any stripe loaded.
    renderer.ErrorIndex = 1;
    DebugLine(L"*** No stripe could be loaded; icons are drawn empty");
    return false;
}

}  // namespace

// The candidates are the skin's own stripe, the common one, then the default skin's.
bool LoadMainStripe(TStripeSkinner& renderer, const std::wstring& programFolder, const std::wstring& skinFolder) {
    // A skin without its own stripe uses the common one; that is no fault.
    return LoadFirstOf(renderer,
                       {skinFolder + L"\\stripe.png", programFolder + L"\\skins\\stripe.png",
                        programFolder + L"\\skins\\default\\stripe.png"},
                       true);
}

// Uses the environment's ProgramFolder and SkinFolder.
bool LoadMainStripe(TStripeSkinner& renderer) { return LoadMainStripe(renderer, ProgramFolder, SkinFolder); }

// The skin folder is not consulted, and a missing common stripe is logged.
bool LoadLoggerStripe(TStripeSkinner& renderer, const std::wstring& programFolder) {
    return LoadFirstOf(renderer,
                       {programFolder + L"\\skins\\stripe.png", programFolder + L"\\skins\\default\\stripe.png"},
                       false);
}

bool LoadLoggerStripe(TStripeSkinner& renderer) { return LoadLoggerStripe(renderer, ProgramFolder); }

}  // namespace pv
