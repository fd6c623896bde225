/*
 * Turns picture bytes into SkinImage pixel arrays and back, and into GDI bitmaps. Loading reads
 * the file's bytes, wraps them in a WIC memory stream, decodes frame 0 and converts it to
 * 32bppBGRA, whose memory layout matches Argb, so CopyPixels writes straight into the pixel
 * vector. Encoding runs the other way into an HGLOBAL-backed stream whose bytes are then copied
 * out. Each WIC entry point opens its own ComScope for the length of the call, so callers need no
 * COM setup of their own. The DIB helpers copy the pixels, premultiplied or not, into a top-down
 * section.
 */
#include "ui/skins/skin_image.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>

#include "foundation/com_scope.h"
#include "foundation/textfile.h"

namespace pv {

namespace {

// Shared by Filled and DecodeFrom; at this limit w*h*4 is at most 256 MiB, so the UINT stride*h
// products below cannot overflow.
constexpr int64_t kMaxPixels = 64LL * 1024 * 1024;

bool CreateFactory(ComRef<IWICImagingFactory>& factory) {
    return SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWICImagingFactory, factory.PutVoid()));
}

bool DecodeFrom(IWICImagingFactory* factory, IWICBitmapDecoder* decoder, SkinImage& out) {
    ComRef<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Put()))) return false;
    ComRef<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Put()))) return false;
    if (FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return false;
    UINT w = 0, h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0) return false;
    // Checked before allocating and in 64 bits, so a huge w*h cannot wrap; Filled repeats the
    // check, and Empty catches its refusal.
    if (static_cast<int64_t>(w) * h > kMaxPixels) return false;
    SkinImage image = SkinImage::Filled(static_cast<int>(w), static_cast<int>(h));
    if (image.Empty()) return false;
    // 32bppBGRA in memory is exactly one little-endian 0xAARRGGBB per pixel.
    const UINT stride = w * 4;
    // A null rectangle copies the whole frame; the buffer holds w*4*h bytes, exactly
    // pixels.size()*4.
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * h, reinterpret_cast<BYTE*>(image.pixels.data()))))
        return false;
    // out is only touched on success; the public callers have already reset it to empty.
    out = std::move(image);
    return true;
}

}  // namespace

SkinImage SkinImage::Filled(int w, int h, Argb fill) {
    SkinImage image;
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > kMaxPixels) return image;
    image.width = w;
    image.height = h;
    image.pixels.assign(static_cast<size_t>(w) * h, fill);
    return image;
}

bool LoadImageFile(const std::wstring& path, SkinImage& out) {
    // Reset first so every failure path leaves out empty, as the header promises.
    out = SkinImage{};
    std::string bytes;
    if (path.empty() || !ReadFileBytes(path, bytes)) return false;
    return DecodeImage(bytes.data(), bytes.size(), out);
}

bool DecodeImage(const void* data, size_t size, SkinImage& out) {
    out = SkinImage{};
    // The size cap keeps the DWORD cast below lossless.
    if (!data || size == 0 || size > 0x7fffffff) return false;
    ComScope com;
    ComRef<IWICImagingFactory> factory;
    if (!CreateFactory(factory)) return false;
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.Put()))) return false;
    // The stream reads the caller's buffer in place, so data must stay valid until decoding ends;
    // nothing writes to it despite the const_cast.
    if (FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size))))
        return false;
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.Put())))
        return false;
    return DecodeFrom(factory.Get(), decoder.Get(), out);
}

bool EncodePng(const SkinImage& image, std::string& bytes) {
    bytes.clear();
    if (image.Empty()) return false;
    ComScope com;
    ComRef<IWICImagingFactory> factory;
    if (!CreateFactory(factory)) return false;
    ComRef<IStream> memory;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, TRUE, memory.Put()))) return false;
    ComRef<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Put()))) return false;
    if (FAILED(encoder->Initialize(memory.Get(), WICBitmapEncoderNoCache))) return false;
    ComRef<IWICBitmapFrameEncode> frame;
    ComRef<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.Put(), options.Put()))) return false;
    if (FAILED(frame->Initialize(options.Get()))) return false;
    if (FAILED(frame->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height)))) return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    // SetPixelFormat may replace format with the nearest one the encoder supports; anything but
    // BGRA would not match the pixel layout, so that case fails.
    if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) return false;
    const UINT stride = static_cast<UINT>(image.width) * 4;
    if (FAILED(frame->WritePixels(static_cast<UINT>(image.height), stride, stride * static_cast<UINT>(image.height),
                                  reinterpret_cast<BYTE*>(const_cast<Argb*>(image.pixels.data())))))
        return false;
    if (FAILED(frame->Commit()) || FAILED(encoder->Commit())) return false;
    HGLOBAL global = nullptr;
    if (FAILED(::GetHGlobalFromStream(memory.Get(), &global)) || !global) return false;
    STATSTG stat{};
    // The HGLOBAL can be larger than what was written; Stat gives the stream's real length, which
    // bounds the copy.
    if (FAILED(memory->Stat(&stat, STATFLAG_NONAME))) return false;
    const size_t size = static_cast<size_t>(stat.cbSize.QuadPart);
    const void* p = ::GlobalLock(global);
    if (!p) return false;
    bytes.assign(static_cast<const char*>(p), size);
    ::GlobalUnlock(global);
    return !bytes.empty();
}

bool SavePng(const SkinImage& image, const std::wstring& path) {
    std::string bytes;
    return EncodePng(image, bytes) && WriteFileAtomic(path, bytes);
}

namespace {

UniqueGdiObject CreateDib(const SkinImage& image, bool premultiply) {
    if (image.Empty()) return {};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueGdiObject bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return {};
    auto* out = static_cast<Argb*>(bits);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Argb p = image.pixels[i];
        if (!premultiply) {
            out[i] = p;
            continue;
        }
        const unsigned a = ArgbA(p);
        // Rounds to nearest: a=128, c=255 gives (32640+127)/255 = 128; a=255 leaves c unchanged
        // and a=0 makes it 0.
        auto mul = [a](unsigned c) { return static_cast<uint8_t>((c * a + 127) / 255); };
        out[i] = MakeArgb(static_cast<uint8_t>(a), mul(ArgbR(p)), mul(ArgbG(p)), mul(ArgbB(p)));
    }
    ::GdiFlush();
    return bitmap;
}

}  // namespace

UniqueGdiObject CreatePremultipliedBitmap(const SkinImage& image) { return CreateDib(image, true); }

UniqueGdiObject CreateStraightBitmap(const SkinImage& image) { return CreateDib(image, false); }

int AddImageToList(HIMAGELIST list, const SkinImage& image) {
    if (!list || image.Empty()) return -1;
    int cx = 0, cy = 0;
    // ImageList_Add would take a wider bitmap as several images, so any size other than the list's
    // icon size is refused.
    if (!::ImageList_GetIconSize(list, &cx, &cy) || cx != image.width || cy != image.height) return -1;
    UniqueGdiObject bitmap = CreateStraightBitmap(image);
    if (!bitmap) return -1;
    // ImageList_Add copies the bitmap, so the temporary DIB is released when bitmap goes out of
    // scope.
    return ::ImageList_Add(list, static_cast<HBITMAP>(bitmap.get()), nullptr);
}

}  // namespace pv
