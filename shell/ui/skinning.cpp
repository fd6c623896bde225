/*
 * Turns the active skin's ini settings into theme colours and button looks. ThemeFromSkin starts
 * from the system theme and replaces each colour with a skin value when one is set, and blends
 * face and text colours to get the list background, header and disabled text. ApplySkinTheme
 * passes the active skin's ini to it and sets the result as the theme. ApplyButtonSkin reads the
 * button colours once, gives them to each TBrioButton the container owns, and repaints that
 * button. PictureFromSkinImage converts skin pixels to premultiplied alpha for drawing.
 */
#include "shell/ui/skinning.h"

#include "foundation/textutil.h"
#include "shell/skins/SkinAll.h"
#include "shell/ui/controls.h"

namespace pv::ui {

namespace {
// Returns fallback only when neither the given ini nor the default skin's ini has the key.
// Otherwise the colour comes from ReadSkinColor on the given ini.
COLORREF Color(const std::wstring& ini, const wchar_t* section, const wchar_t* key, COLORREF fallback) {
    if (!SkinValueExists(ini, section, key) && !SkinValueExists(DefaultSkinIni(), section, key)) return fallback;
    return SkinColorToRGB(ReadSkinColor(ini, section, key));
}

// Blends each of the three low bytes separately, percentB parts of b to the rest of a, and
// truncates the result. For example, red 200 and 100 at 25 gives (200*75 + 100*25)/100 = 175. The
// top byte of the result is always zero.
COLORREF Mix(COLORREF a, COLORREF b, int percentB) {
    auto ch = [&](int shift) {
        const int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
        return static_cast<COLORREF>((x * (100 - percentB) + y * percentB) / 100) << shift;
    };
    return ch(0) | ch(8) | ch(16);
}
}  // namespace

// Scales each colour channel by alpha/255 and truncates. For example, R 200 at alpha 128 becomes
// 200*128/255 = 100. Alpha stays in the top byte.
TPicture PictureFromSkinImage(const SkinImage& image) {
    std::vector<uint32_t> premultiplied(image.pixels.size());
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const Argb p = image.pixels[i];
        const uint32_t a = ArgbA(p);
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
    // A face counts as dark when its channel sum is below 384. RGB(40,40,40) sums to 120, so its
    // window colour is the face mixed 25% toward black: 40*75/100 = 30 per channel. Any lighter
    // face gets a white window.
    t.window = dark ? Mix(t.face, RGB(0, 0, 0), 25) : RGB(255, 255, 255);
    t.windowText = t.text;
    // Without a skin value, the header is the face moved 8% toward the text colour.
    t.header = Color(ini, L"HX14_MainMenuButton", L"Color", Mix(t.face, t.text, 8));
    t.headerText = t.text;
    t.selection = Color(ini, L"Navi_resizeable", L"Selector_ColorTo", t.selection);
    t.selectionText = RGB(255, 255, 255);
    // Disabled text sits 45% of the way from the face to the text colour, so it stays readable but
    // faint.
    t.disabledText = Mix(t.face, t.text, 45);
    t.link = Color(ini, L"PV9", L"NaviFontColorDown", t.link);
    return t;
}

void ApplySkinTheme() { SetTheme(ThemeFromSkin(ActiveSkinIni())); }

void ApplyButtonSkin(TWinControl& container) {
    const std::wstring ini = ActiveSkinIni();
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
        // The name is compared upper-cased, so its case does not matter. A button that has a
        // caption keeps its current glyph.
        if (b->Caption().empty() && Upper(b->Name) == L"BRIOBUTTON_MAINMENU")
            b->SetGlyph(PictureFromSkinImage(LoadCommonSkinPicture(L"back.png")));
        // Repaints the button so the new colours show right away.
        b->Invalidate();
    }
}

}  // namespace pv::ui
