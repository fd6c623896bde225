// The icon stripe: one wide picture holding every icon of the programs side by side, each in a
// cell of 64 × 64 pixels (cell i at columns 64·i to 64·i + 63). Cell numbers are the programs'
// icon numbers. TStripeSkinner cuts a cell out and resamples it (Lanczos) to the size a place
// needs, in colour or grey, opaque or faded, alone or with a smaller icon (a badge) laid over
// its lower right corner.
//
// Rendering never fails hard: a cell number outside the stripe is replaced by ErrorIndex, and a
// renderer whose stripe could not be loaded draws transparent icons.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "ui/skins/skin_image.h"

namespace pv {

constexpr int kStripeCellSize = 64;

// The icon height a stripe of height h is treated as having: 16 for 16..23, 24 for 24..31,
// 32 for 32..47, 48 for 48..63, 64 for 64..79, 128 from 128 on; any other height stays.
int QuantiseStripeHeight(int h);
// Side of the badge laid over an icon of the given size: size · 50 / 100, ties to even.
int BadgeSize(int size);
// Grey value of a colour: (red·61 + green·174 + blue·21) >> 8.
uint8_t GreyOf(uint8_t red, uint8_t green, uint8_t blue);
// Alpha after fading: unchanged for a factor of exactly 1.0, else alpha × factor rounded to the
// nearest integer (ties to even) and kept within 0..255.
uint8_t FadeAlpha(uint8_t alpha, float blendfactor);

class TStripeSkinner {
public:
    TStripeSkinner() = default;

    // Loads the stripe from a PNG file. False when it cannot be read; the renderer is then empty
    // (no cells) and renders transparent icons.
    bool LoadFromStripeFile(const std::wstring& Filename);
    // The same from a picture already in memory.
    bool LoadFromPicture(const SkinImage& picture);

    int Images() const { return Fimages; }        // number of cells
    int ImageSize() const { return FImageSize; }  // the stripe's height after quantisation
    const SkinImage& Bitmap() const { return FBitmap; }
    int ErrorIndex = 0;  // the cell drawn for a cell number not below Images()

    // Cell index rendered at targetsize × targetsize. Cell numbers not below Images() (or
    // negative) are replaced by ErrorIndex, with the debug line
    // "*** GetOnePngImage -> error 1 ; FImages=<count>". Empty for a size below 1.
    SkinImage GetOnePngImage(int targetsize, int index, bool grayscale, float blendfactor) const;
    // Renders into picture; true when it was filled.
    bool CopyToPicture(int targetsize, SkinImage& Picture, int index, bool grayscale, float blendfactor) const;
    // Renders at the list's icon width and appends to the 32-bit image list: the new position, or
    // -1 when nothing was added.
    int AddOneToImageList(HIMAGELIST PngImageList, int index, bool grayscale, float blendfactor) const;

    // Cell index at size × size with cell addon_index at BadgeSize(size) laid over its lower right
    // corner, moved offx to the left and offy up, blended with master alpha blendfactor · 255.
    // grayscale_addon has no effect. Out-of-range cell numbers become ErrorIndex silently.
    SkinImage CombineImages(int size, int index, int addon_index, bool grayscale_addon, float blendfactor, int offx,
                            int offy) const;
    int CombineToImageList(HIMAGELIST PngImageList, int index, int addon_index, bool grayscale_addon,
                           float blendfactor, int offx, int offy) const;
    bool CombineToPicture(int targetsize, SkinImage& Picture, int index, int addon_index, bool grayscale_addon,
                          float blendfactor, int offx, int offy) const;

private:
    // Lanczos-resamples cell index into dst's rectangle (0, 0) – (w, h), right and bottom
    // exclusive; the cell's source is its 63 × 63 pixels from (64·index, 0).
    void RenderCell(int index, SkinImage& dst, int w, int h) const;

    int Fimages = 0;
    int FImageSize = 0;
    SkinImage FBitmap;
};

// The renderers of the two programs. Both set ErrorIndex to 1 after loading.
// Main program: the active skin's "stripe.png" when the skin has one, else the common
// "skins\stripe.png" of the program folder; a stripe that exists but cannot be read falls back
// to the common one and then to the default skin's, with a debug line. False when none loaded.
bool LoadMainStripe(TStripeSkinner& renderer, const std::wstring& programFolder, const std::wstring& skinFolder);
bool LoadMainStripe(TStripeSkinner& renderer);  // ProgramFolder and SkinFolder
// Logger: only the common "skins\stripe.png", then the default skin's, with a debug line.
bool LoadLoggerStripe(TStripeSkinner& renderer, const std::wstring& programFolder);
bool LoadLoggerStripe(TStripeSkinner& renderer);

}  // namespace pv
