// Pictures of the skins in memory: 32-bit pixels with straight (not premultiplied) alpha, read
// and written through the system's imaging component (WIC), and turned into GDI bitmaps for the
// windows that draw them. Nothing here throws; failures are return values.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/handles.h"

namespace pv {

// One pixel: 0xAARRGGBB (alpha in the top byte, blue in the low byte), colour not premultiplied.
using Argb = uint32_t;

constexpr uint8_t ArgbA(Argb p) { return static_cast<uint8_t>(p >> 24); }
constexpr uint8_t ArgbR(Argb p) { return static_cast<uint8_t>(p >> 16); }
constexpr uint8_t ArgbG(Argb p) { return static_cast<uint8_t>(p >> 8); }
constexpr uint8_t ArgbB(Argb p) { return static_cast<uint8_t>(p); }
constexpr Argb MakeArgb(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}

// A rectangle in pixels; right and bottom are exclusive.
struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// A picture: width × height pixels, rows top-down. An empty picture (0 × 0) stands for "none".
struct SkinImage {
    int width = 0;
    int height = 0;
    std::vector<Argb> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Pixels outside the picture read as fully transparent (0).
    Argb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return pixels[static_cast<size_t>(y) * width + x];
    }
    void Set(int x, int y, Argb p) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        pixels[static_cast<size_t>(y) * width + x] = p;
    }
    // A picture of the given size filled with one pixel value; empty when a side is not positive
    // or the picture would be unreasonably large (over 64 million pixels).
    static SkinImage Filled(int w, int h, Argb fill = 0);
};

// Decodes the first frame of a picture file (PNG, BMP, GIF, JPEG ...). False when the file is
// missing or cannot be decoded; out is then empty.
bool LoadImageFile(const std::wstring& path, SkinImage& out);
// The same for a picture held in memory.
bool DecodeImage(const void* data, size_t size, SkinImage& out);
// PNG, 8 bits per channel with alpha.
bool EncodePng(const SkinImage& image, std::string& bytes);
bool SavePng(const SkinImage& image, const std::wstring& path);

// A 32-bit top-down DIB section with premultiplied colour, ready for AlphaBlend.
UniqueGdiObject CreatePremultipliedBitmap(const SkinImage& image);
// A 32-bit top-down DIB section with the pixels as they are (straight alpha), the form that
// 32-bit image lists take.
UniqueGdiObject CreateStraightBitmap(const SkinImage& image);
// Appends the picture to a 32-bit image list; the new position, or -1 when the list refused it
// or the picture does not have the list's size.
int AddImageToList(HIMAGELIST list, const SkinImage& image);

}  // namespace pv
