/*
 * Turns the active skin's ini colours and pictures into what the windows draw with. ThemeFromSkin
 * starts from the system theme and replaces colours from the skin, and ApplySkinTheme installs
 * that theme. ApplyButtonSkin recolours a container's own TBrioButtons. BuildCategoryButton
 * composes three button states from a background slice, two overlay pictures loaded once, a stripe
 * icon and caption text drawn by DrawTextOnImage. Pictures are kept as straight-alpha SkinImages
 * while they are composed, and are premultiplied only when handed to controls through
 * PictureFromSkinImage.
 */
#include "ui/skinning.h"

#include "foundation/textutil.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/lanczos.h"
#include "ui/skins/stripe_icons.h"
#include "foundation/environment.h"
#include "ui/controls.h"

namespace pv::ui {

namespace {
// The fallback is used only when neither the skin nor the default skin has the key; otherwise the
// key is read through ReadSkinColor on ini, even when only the default skin defines it.
COLORREF Color(const std::wstring& ini, const wchar_t* section, const wchar_t* key, COLORREF fallback) {
    if (!SkinValueExists(ini, section, key) && !SkinValueExists(DefaultSkinIni(), section, key)) return fallback;
    return SkinColorToRGB(ReadSkinColor(ini, section, key));
}

// A colour that older skins do not have: a skin without the key keeps what the pages drew
// before there was one (the light design's colour).
COLORREF OwnColor(const std::wstring& ini, const wchar_t* section, const wchar_t* key, COLORREF fallback) {
    return SkinValueExists(ini, section, key) ? SkinColorToRGB(ReadSkinColor(ini, section, key)) : fallback;
}

// Each channel is a weighted average: with percentB 25, a channel of 200 in a and 0 in b gives
// (200·75 + 0·25) / 100 = 150. The integer division rounds down.
COLORREF Mix(COLORREF a, COLORREF b, int percentB) {
    auto ch = [&](int shift) {
        const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        return static_cast<COLORREF>((x * (100 - percentB) + y * percentB) / 100) << shift;
    };
    return ch(0) | ch(8) | ch(16);
}
}  // namespace

TPicture PictureFromSkinImage(const SkinImage& image) {
    std::vector<uint32_t> premultiplied(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Argb p = image.pixels[i];
        const uint32_t a = ArgbA(p);
        // Each colour channel is scaled by alpha/255 with integer division: red 200 at alpha 128
        // becomes 25600 / 255 = 100.
        premultiplied[i] = (a << 24) | ((ArgbR(p) * a / 255) << 16) | ((ArgbG(p) * a / 255) << 8) | (ArgbB(p) * a / 255);
    }
    return TPicture::FromPixels(image.width, image.height, premultiplied.data());
}

Theme ThemeFromSkin(const std::wstring& ini) {
    Theme t = SystemTheme();
    t.face = Color(ini, L"StartPage", L"BackgroundColor", t.face);
    t.text = Color(ini, L"StartPage", L"FontColorOnBackground", t.text);
    // Lists and edits sit a little apart from the page, toward the text colour's opposite.
    const bool dark = (GetRValue(t.face) + GetGValue(t.face) + GetBValue(t.face)) < 3 * 128;
    t.window = dark ? Mix(t.face, RGB(0, 0, 0), 25) : RGB(255, 255, 255);
    t.windowText = t.text;
    // The default header is the face moved 8 percent toward the text colour, so it stays close to
    // the page.
    t.header = Color(ini, L"HX14_MainMenuButton", L"Color", Mix(t.face, t.text, 8));
    t.headerText = t.text;
    t.selection = Color(ini, L"Navi_resizeable", L"Selector_ColorTo", t.selection);
    t.selectionText = RGB(255, 255, 255);
    // Disabled text lies 45 percent of the way from the face to the text, so it keeps some
    // contrast on both light and dark pages.
    t.disabledText = Mix(t.face, t.text, 45);
    t.link = Color(ini, L"PV9", L"NaviFontColorDown", t.link);
    // Pages that paint text on their own pictures or fills take these; a skin made for a dark
    // page gives its own values, a skin without them keeps the light design's.
    t.rowText = OwnColor(ini, L"ProgramsList", L"FontColor", t.rowText);
    t.rowTextSecondLine = OwnColor(ini, L"ProgramsList", L"FontColorSecondLine", t.rowTextSecondLine);
    t.rowTextDefective = OwnColor(ini, L"ProgramsList", L"FontColorDefective", t.rowTextDefective);
    t.rowSelection = OwnColor(ini, L"ProgramsList", L"SelectionColor", t.rowSelection);
    t.rowSelectionLine = OwnColor(ini, L"ProgramsList", L"SelectionLineColor", t.rowSelectionLine);
    t.tileText = OwnColor(ini, L"PV9", L"ToolsPageTileFontColor", t.tileText);
    return t;
}

// Affects only what is drawn with the current theme afterwards; controls already skinned are not
// recoloured here.
void ApplySkinTheme() { SetTheme(ThemeFromSkin(ActiveSkinIni())); }

void ApplyButtonSkin(TWinControl& container) {
    const std::wstring ini = ActiveSkinIni();
    // The five colours are read once, before the loop, so every button gets the same values.
    const COLORREF font = SkinColorToRGB(ReadSkinColor(ini, L"BrioButtons", L"FontColor"));
    const COLORREF actionFont = SkinColorToRGB(ReadSkinColor(ini, L"BrioButtons", L"ActionButtonFontColor"));
    const COLORREF normal = SkinColorToRGB(ReadSkinColor(ini, L"BrioButtons", L"BorderColor_Normal"));
    const COLORREF hover = SkinColorToRGB(ReadSkinColor(ini, L"BrioButtons", L"BorderColor_Hover"));
    const COLORREF disabled = SkinColorToRGB(ReadSkinColor(ini, L"BrioButtons", L"BorderColor_Disabled"));
    for (TComponent* c : container.Owned()) {
        auto* b = dynamic_cast<TBrioButton*>(c);
        if (!b) continue;  // only the container's own buttons, not those deeper down
        b->FontColor = font;
        b->ActionButtonFontColor = actionFont;
        b->BorderColor = normal;
        b->BorderColorHover = hover;
        b->BorderColorDisabled = disabled;
        // Upper makes the name comparison case-insensitive; a button that has a caption keeps its
        // glyph.
        if (b->Caption().empty() && Upper(b->Name) == L"BRIOBUTTON_MAINMENU")
            b->SetGlyph(PictureFromSkinImage(LoadCommonSkinPicture(L"back.png")));
        b->Invalidate();
    }
}

void DrawTextOnImage(SkinImage& image, const std::wstring& text, int x, int y, HFONT font, uint32_t argb) {
    const uint8_t alpha = static_cast<uint8_t>(argb >> 24);
    // A fully transparent colour, an empty picture or empty text returns before any GDI object is
    // made.
    if (alpha == 0 || image.Empty() || text.empty()) return;
    // The text is drawn white on black into a mask of the picture's size; its brightness is the
    // coverage with which the colour is laid over the picture.
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = image.width;
    // A negative height makes the DIB top-down, so mask[i] pairs with pixels[i] in row order from
    // the top, and the 32-bit rows carry no padding.
    bi.bmiHeader.biHeight = -image.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    UniqueGdiObject dib(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!dib || !bits) return;
    UniqueDC dc(::CreateCompatibleDC(nullptr));
    if (!dc) return;
    HGDIOBJ oldBitmap = ::SelectObject(dc.get(), dib.get());
    HGDIOBJ oldFont = ::SelectObject(dc.get(), font);
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), RGB(255, 255, 255));
    ::TextOutW(dc.get(), x, y, text.c_str(), static_cast<int>(text.size()));
    ::GdiFlush();
    const auto* mask = static_cast<const uint32_t*>(bits);
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const uint32_t m = mask[i];
        // The three mask channels are averaged, because ClearType draws them differently, and then
        // scaled by the colour's alpha. A white mask pixel with alpha 128 gives a coverage of 255
        // · 128 / 255 = 128.
        const uint32_t coverage = (((m >> 16) & 0xFF) + ((m >> 8) & 0xFF) + (m & 0xFF)) / 3 * alpha / 255;
        if (coverage == 0) continue;
        const Argb p = image.pixels[i];
        // A straight blend: with coverage 128, an underlying channel of 0 under a colour of 255
        // becomes 255 · 128 / 255 = 128.
        auto mix = [&](uint32_t under, uint32_t over) { return (under * (255 - coverage) + over * coverage) / 255; };
        // Text never lowers the opacity of a pixel: the result keeps the larger of the old alpha
        // and the coverage.
        const uint32_t a = std::max<uint32_t>(ArgbA(p), coverage);
        image.pixels[i] = MakeArgb(static_cast<uint8_t>(a), static_cast<uint8_t>(mix(ArgbR(p), r)),
                                   static_cast<uint8_t>(mix(ArgbG(p), g)), static_cast<uint8_t>(mix(ArgbB(p), b)));
    }
    ::SelectObject(dc.get(), oldFont);
    ::SelectObject(dc.get(), oldBitmap);
}

namespace {
// The two overlay pictures are loaded once per process.
const SkinImage& MenuPicture(bool active) {
    static SkinImage activePicture, hoverPicture;
    static bool loaded = false;
    if (!loaded) {
        // The flag is set before loading, so a failed load is not retried; it leaves an empty
        // picture, which stretched() turns into an empty overlay that Overlay skips.
        loaded = true;
        LoadImageFile(SkinFolder + L"\\menu_active.png", activePicture);
        LoadImageFile(SkinFolder + L"\\menu_hover.png", hoverPicture);
    }
    return active ? activePicture : hoverPicture;
}

void Overlay(SkinImage& dst, const SkinImage& src, int x0, int y0) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const Argb s = src.At(x, y), d = dst.At(x0 + x, y0 + y);
            // src is blended as straight alpha: transparent pixels are skipped, and the
            // destination alpha becomes the larger of the two.
            const uint32_t a = ArgbA(s);
            if (a == 0) continue;
            auto mix = [&](uint32_t under, uint32_t over) { return static_cast<uint8_t>((under * (255 - a) + over * a) / 255); };
            dst.Set(x0 + x, y0 + y,
                    MakeArgb(static_cast<uint8_t>(std::max<uint32_t>(ArgbA(d), a)), mix(ArgbR(d), ArgbR(s)),
                             mix(ArgbG(d), ArgbG(s)), mix(ArgbB(d), ArgbB(s))));
        }
}

// The raw 32-bit value is passed on as 0xAARRGGBB to DrawTextOnImage, where an alpha of 0 draws
// nothing.
uint32_t NaviColor(const wchar_t* key) { return static_cast<uint32_t>(ReadSkinColor(ActiveSkinIni(), L"Navi", key)); }
}  // namespace

void BuildCategoryButton(const SkinImage& background, TOskevMouseImage3State& button, const std::wstring& caption,
                         int iconIndex, const TStripeSkinner& stripe) {
    button.Move_If_MousePressed = false;
    const int w = button.Width(), h = button.Height();
    // The base starts white, and only background pixels that are not 0 under the button's own
    // rectangle replace it; the background is addressed in its own coordinates through Left() and
    // Top().
    SkinImage base = SkinImage::Filled(w, h, MakeArgb(255, 255, 255, 255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const Argb p = background.At(button.Left() + x, button.Top() + y)) base.Set(x, y, p);
    SkinImage normal = base, highlight = base, pressed = base;
    auto stretched = [&](const SkinImage& overlay) {
        if (overlay.Empty()) return SkinImage();
        return ResampleLanczos(overlay, PixelRect{0, 0, overlay.width, overlay.height}, w, h);
    };
    // Both overlays are stretched to the full button size with the Lanczos filter, so the skin's
    // menu pictures can be of any size.
    Overlay(pressed, stretched(MenuPicture(true)), 0, 0);
    Overlay(highlight, stretched(MenuPicture(false)), 0, 0);
    const SkinImage icon = stripe.GetOnePngImage(32, iconIndex, false, 1.0f);
    // The icon goes on all three states without stretching; only highlight and pressed carry an
    // overlay under it.
    for (SkinImage* p : {&normal, &highlight, &pressed}) Overlay(*p, icon, 8, 5);
    LOGFONTW lf{};
    // A negative height asks for a character height of 13 pixels, not a cell height.
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(lf.lfFaceName, L"Tahoma");
    UniqueGdiObject font(::CreateFontIndirectW(&lf));
    HFONT f = static_cast<HFONT>(font.get());
    // The shadow is drawn first, one pixel right and down, so the caption lands on top of it;
    // normal and highlight share the Normal colours, and pressed uses the Down ones.
    for (SkinImage* p : {&normal, &highlight}) {
        DrawTextOnImage(*p, caption, 43, 12, f, NaviColor(L"Font_Normal_Shadow"));
        DrawTextOnImage(*p, caption, 42, 11, f, NaviColor(L"Font_Normal"));
    }
    DrawTextOnImage(pressed, caption, 43, 12, f, NaviColor(L"Font_Down_Shadow"));
    DrawTextOnImage(pressed, caption, 42, 11, f, NaviColor(L"Font_Down"));
    // All three pictures are taken while font is still alive; it is released when the function
    // returns.
    button.Picture_Highlight = PictureFromSkinImage(highlight);
    button.Picture_Pressed = PictureFromSkinImage(pressed);
    button.SetPicture_Normal(PictureFromSkinImage(normal));
}

}  // namespace pv::ui
