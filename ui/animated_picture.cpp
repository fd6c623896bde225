/*
 * Loads a GIF as a list of whole, already composed frames and shows them one after another in a
 * control. LoadAnimatedGif reads the file bytes and takes positions, delays and disposals from
 * gif::ParseBlocks where it has them, else from the WIC metadata. It decodes each frame's pixels
 * through WIC, then ComposeGifFrames lays them onto one canvas. TAnimatedPicture::Load turns each
 * composed frame into a premultiplied TPicture. Schedule arms the frame timer with the current
 * frame's delay, and each WM_TIMER steps current_, repaints and re-arms the timer. Icons are built
 * on demand from the same composed frames.
 */
#include "ui/animated_picture.h"

#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include <algorithm>
#include <memory>

#include "foundation/textfile.h"
#include "ui/skins/gif_parse.h"
#include "ui/skins/skin_ini.h"

namespace pv {

namespace {

// The control's only timer id; Schedule, the timer handler and the destructor all refer to it.
constexpr UINT_PTR kFrameTimer = 1;
// Limit for each side of a decoded frame and of the composed picture; a larger frame fails
// FramePixels, and a larger picture size falls back to the first frame's extent.
constexpr int kMaxSide = 4096;

// Deleter that lets std::unique_ptr own a COM interface and Release it once when the pointer
// leaves scope; unique_ptr never calls it for null.
struct ComRelease {
    void operator()(IUnknown* p) const { p->Release(); }
};
template <typename T>
using Com = std::unique_ptr<T, ComRelease>;

// A number of the picture's metadata (the GIF's own fields); `fallback` when it is missing.
int MetadataNumber(IWICMetadataQueryReader* reader, const wchar_t* name, int fallback) {
    // A null reader comes from ReaderOf when the decoder or frame offered no metadata, so the
    // fallback stands.
    if (!reader) return fallback;
    PROPVARIANT v;
    ::PropVariantInit(&v);
    int n = fallback;
    // Only unsigned 8, 16 and 32-bit values are taken, and a 32-bit one only up to 0xFFFF; any
    // other type or a larger value keeps the fallback.
    if (SUCCEEDED(reader->GetMetadataByName(name, &v))) {
        if (v.vt == VT_UI1) n = v.bVal;
        else if (v.vt == VT_UI2) n = v.uiVal;
        else if (v.vt == VT_UI4 && v.ulVal <= 0xFFFF) n = static_cast<int>(v.ulVal);
    }
    ::PropVariantClear(&v);
    return n;
}

// A failed query yields an empty pointer, which MetadataNumber treats as missing metadata.
Com<IWICMetadataQueryReader> ReaderOf(IWICBitmapDecoder* decoder) {
    IWICMetadataQueryReader* r = nullptr;
    if (FAILED(decoder->GetMetadataQueryReader(&r))) r = nullptr;
    return Com<IWICMetadataQueryReader>(r);
}
Com<IWICMetadataQueryReader> ReaderOf(IWICBitmapFrameDecode* frame) {
    IWICMetadataQueryReader* r = nullptr;
    if (FAILED(frame->GetMetadataQueryReader(&r))) r = nullptr;
    return Com<IWICMetadataQueryReader>(r);
}

// Converts the frame to 32bpp BGRA, whose bytes read as little-endian 32-bit values give the
// 0xAARRGGBB layout the frame image holds.
bool FramePixels(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame, SkinImage& out) {
    IWICFormatConverter* raw = nullptr;
    if (FAILED(factory->CreateFormatConverter(&raw))) return false;
    Com<IWICFormatConverter> converter(raw);
    if (FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT w = 0, h = 0;
    // The size check also keeps stride * h well inside UINT: at most 4096 * 4 * 4096 bytes.
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return false;
    out = SkinImage::Filled(static_cast<int>(w), static_cast<int>(h));
    // Rows are packed without padding, 4 bytes a pixel: a 100-pixel-wide frame has 400-byte rows
    // and 40000 bytes for 100 rows.
    const UINT stride = w * 4;
    return SUCCEEDED(converter->CopyPixels(nullptr, stride, stride * h, reinterpret_cast<BYTE*>(out.pixels.data())));
}

// Scales each colour by its alpha for TPicture::FromPixels: alpha 0 becomes 0, alpha 255 stays as
// is, and alpha 128 with red 255 gives red 255 * 128 / 255 = 128.
std::vector<uint32_t> Premultiplied(const SkinImage& image) {
    std::vector<uint32_t> out(image.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const Argb p = image.pixels[i];
        const uint32_t a = ArgbA(p);
        out[i] = a == 0 ? 0 : a == 255 ? p : MakeArgb(static_cast<uint8_t>(a), static_cast<uint8_t>(ArgbR(p) * a / 255),
                                                         static_cast<uint8_t>(ArgbG(p) * a / 255),
                                                         static_cast<uint8_t>(ArgbB(p) * a / 255));
    }
    return out;
}

}  // namespace

// Draws each frame over the running canvas, skipping pixels with alpha 0, stores a copy, then
// applies the frame's disposal so the next frame starts from the right canvas. An empty canvas
// gives no frames at all.
std::vector<SkinImage> ComposeGifFrames(int width, int height, const std::vector<GifFrame>& frames) {
    std::vector<SkinImage> out;
    SkinImage canvas = SkinImage::Filled(width, height);
    if (canvas.Empty()) return out;
    for (const auto& f : frames) {
        // A copy is only needed for disposal 3, to put the canvas back after this frame has been
        // stored.
        const SkinImage before = f.disposal == 3 ? canvas : SkinImage{};
        for (int y = 0; y < f.image.height; ++y)
            for (int x = 0; x < f.image.width; ++x) {
                const Argb p = f.image.At(x, y);
                if (ArgbA(p) != 0) canvas.Set(f.left + x, f.top + y, p);  // Set ignores what lies outside
            }
        // The copy is taken before disposal, so disposal changes only what the next frame is drawn
        // onto.
        out.push_back(canvas);
        // Disposal 2 sets the frame's rectangle to 0 after it has been shown; disposals 0, 1 and
        // any other value leave the canvas as drawn.
        if (f.disposal == 2) {
            for (int y = 0; y < f.image.height; ++y)
                for (int x = 0; x < f.image.width; ++x) canvas.Set(f.left + x, f.top + y, 0);
        } else if (f.disposal == 3) {
            canvas = before;
        }
    }
    return out;
}

// out is reset first, so every failure path leaves it empty. The size cap keeps the later DWORD
// cast of the byte count exact.
bool LoadAnimatedGif(const std::wstring& path, AnimatedFrames& out) {
    out = {};
    std::string bytes;
    if (path.empty() || !ReadFileBytes(path, bytes) || bytes.empty() || bytes.size() > 0x7fffffff) return false;
    // Positions, delays and disposals from the file's own blocks; the system's decoder gives the
    // pixels (and, where the blocks say nothing, its metadata).
    const auto blocks = gif::ParseBlocks(bytes);
    // ComEnd calls CoUninitialize only when this CoInitializeEx succeeded, so each successful
    // initialisation on this thread is paired once.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct ComEnd {
        HRESULT hr;
        ~ComEnd() {
            if (SUCCEEDED(hr)) ::CoUninitialize();
        }
    } end{com};
    std::vector<GifFrame> frames;
    int width = blocks ? blocks->width : 0, height = blocks ? blocks->height : 0;
    {
        IWICImagingFactory* rawFactory = nullptr;
        if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&rawFactory))))
            return false;
        Com<IWICImagingFactory> factory(rawFactory);
        IWICStream* rawStream = nullptr;
        if (FAILED(factory->CreateStream(&rawStream))) return false;
        Com<IWICStream> stream(rawStream);
        // The stream reads straight from bytes, which stays alive until the function returns.
        if (FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
            return false;
        IWICBitmapDecoder* rawDecoder = nullptr;
        if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnLoad, &rawDecoder)))
            return false;
        Com<IWICBitmapDecoder> decoder(rawDecoder);
        UINT count = 0;
        if (FAILED(decoder->GetFrameCount(&count)) || count == 0) return false;
        count = std::min<UINT>(count, static_cast<UINT>(gif::kMaxFrames));
        // Without a size from the parsed blocks, the logical screen size from the decoder's
        // metadata is used.
        if (width <= 0 || height <= 0) {
            const auto screen = ReaderOf(decoder.get());
            width = MetadataNumber(screen.get(), L"/logscrdesc/Width", 0);
            height = MetadataNumber(screen.get(), L"/logscrdesc/Height", 0);
        }
        for (UINT i = 0; i < count; ++i) {
            IWICBitmapFrameDecode* rawFrame = nullptr;
            // A frame that fails to load or convert ends the list there; the frames before it are
            // kept.
            if (FAILED(decoder->GetFrame(i, &rawFrame))) break;
            Com<IWICBitmapFrameDecode> frame(rawFrame);
            GifFrame f;
            if (!FramePixels(factory.get(), frame.get(), f.image)) break;
            // Parsed blocks are matched by index; decoder frames past the parsed ones use
            // per-frame metadata. Delays are in hundredths of a second, so 7 becomes 70 ms.
            if (blocks && i < blocks->frames.size()) {
                const gif::FrameInfo& b = blocks->frames[i];
                f.left = b.left;
                f.top = b.top;
                f.delayMs = b.delayCs * 10;
                f.disposal = b.disposal;
            } else {
                const auto meta = ReaderOf(frame.get());
                f.left = MetadataNumber(meta.get(), L"/imgdesc/Left", 0);
                f.top = MetadataNumber(meta.get(), L"/imgdesc/Top", 0);
                f.delayMs = MetadataNumber(meta.get(), L"/grctlext/Delay", 0) * 10;
                f.disposal = MetadataNumber(meta.get(), L"/grctlext/Disposal", 0);
            }
            frames.push_back(std::move(f));
        }
    }
    if (frames.empty()) return false;
    // Without the picture's own size, the first frame's.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        // The first frame's right and bottom edges: left 10 with width 50 gives a width of 60.
        width = frames[0].left + frames[0].image.width;
        height = frames[0].top + frames[0].image.height;
    }
    out.frames = ComposeGifFrames(width, height, frames);
    // Delay 0 or less becomes 100 ms, 5 ms becomes 20 ms, and 70 ms stays 70 ms.
    for (const auto& f : frames) out.delaysMs.push_back(f.delayMs <= 0 ? 100 : std::max(20, f.delayMs));
    return !out.frames.empty();
}

TAnimatedPicture::TAnimatedPicture(ui::TWinControl* parent, std::wstring name, int tag, int x, int y, int w, int h)
    : TWinControl(parent, std::move(name), ComponentClass::Other, tag, x, y, w, h) {
    ParentBackground = true;
}

// The timer can only exist while the window handle does.
TAnimatedPicture::~TAnimatedPicture() {
    if (Handle()) ::KillTimer(Handle(), kFrameTimer);
}

bool TAnimatedPicture::Load(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    AnimatedFrames loaded;
    const bool ok = LoadAnimatedGif(path, loaded);
    // Only the name after the last slash or backslash is kept, for AnswerQuery; on failure it is
    // empty.
    file_ = ok ? path.substr(slash == std::wstring::npos ? 0 : slash + 1) : std::wstring();
    // On failure loaded is empty, so pictures_ ends up empty and Paint draws only the background.
    frames_ = std::move(loaded);
    pictures_.clear();
    // Cleared so that Icons rebuilds from the new frames.
    icons_.clear();
    for (const auto& f : frames_.frames) {
        const std::vector<uint32_t> pixels = Premultiplied(f);
        pictures_.push_back(ui::TPicture::FromPixels(f.width, f.height, pixels.data()));
    }
    current_ = 0;
    Schedule();
    Invalidate();
    return ok;
}

bool TAnimatedPicture::LoadSkin(const std::wstring& name) { return Load(SkinPictureFile(name)); }

void TAnimatedPicture::SetAnimate(bool on) {
    animate_ = on;
    // Turning animation off goes back to the first frame; Schedule then kills the timer.
    if (!on) current_ = 0;
    Schedule();
    Invalidate();
}

const std::vector<UniqueIcon>& TAnimatedPicture::Icons() {
    // Built only while empty; frames whose bitmaps or icon fail are skipped, so the list can be
    // shorter than FrameCount.
    if (icons_.empty())
        for (const auto& f : frames_.frames) {
            UniqueGdiObject color = CreateStraightBitmap(f);
            UniqueGdiObject mask(::CreateBitmap(f.width, f.height, 1, 1, nullptr));
            if (!color || !mask) continue;
            // TRUE marks an icon rather than a cursor; the hotspot fields are unused for icons.
            ICONINFO info{TRUE, 0, 0, static_cast<HBITMAP>(mask.get()), static_cast<HBITMAP>(color.get())};
            UniqueIcon icon(::CreateIconIndirect(&info));
            if (icon) icons_.push_back(std::move(icon));
        }
    return icons_;
}

void TAnimatedPicture::AfterCreate() {
    TWinControl::AfterCreate();
    // Load before the window exists could not set a timer, so scheduling is retried once the
    // handle exists.
    Schedule();
}

void TAnimatedPicture::Schedule() {
    if (!Handle()) return;
    // Not animating means animation is off or there is at most one frame.
    if (!Animating()) {
        ::KillTimer(Handle(), kFrameTimer);
        return;
    }
    ::SetTimer(Handle(), kFrameTimer, static_cast<UINT>(frames_.delaysMs[current_]), nullptr);
}

LRESULT TAnimatedPicture::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_TIMER && wp == kFrameTimer) {
        // Wraps around: with 3 frames, frame 2 is followed by frame 0.
        if (!pictures_.empty()) current_ = (current_ + 1) % pictures_.size();
        Invalidate();
        Schedule();
        return 0;
    }
    return TWinControl::HandleMessage(msg, wp, lp);
}

void TAnimatedPicture::Paint(HDC dc) {
    RECT rc{0, 0, Width(), Height()};
    PaintBackground(dc, rc);
    // Nothing loaded: only the background is painted.
    if (current_ >= pictures_.size()) return;
    const ui::TPicture& p = pictures_[current_];
    // Centred, at its own size.
    p.Draw(dc, (Width() - p.width) / 2, (Height() - p.height) / 2);
}

// Answers only text queries, for example "monitoring.gif 2/12" with a one-based frame number; an
// empty answer when nothing is loaded.
bool TAnimatedPicture::AnswerQuery(ui::Query q, std::wstring& answer) {
    if (q != ui::Query::Text) return false;
    answer = file_.empty() ? std::wstring()
                           : file_ + L" " + std::to_wstring(current_ + 1) + L"/" + std::to_wstring(pictures_.size());
    return true;
}

}  // namespace pv
