// Applying the active skin to windows: the theme colours and the look of the own buttons.
#pragma once
#include <string>

#include "ui/skins/skin_image.h"
#include "ui/controls.h"
#include "ui/theme.h"
#include "ui/stdcontrols.h"
#include "ui/window.h"

namespace pv {
class TStripeSkinner;
}

namespace pv::ui {

// A skin picture as the controls draw it (premultiplied alpha).
TPicture PictureFromSkinImage(const SkinImage& image);

// The theme a skin's "skin.ini" describes (missing colours come from the default skin).
Theme ThemeFromSkin(const std::wstring& skinIni);
// Sets the theme from the active skin (SkinFolder).
void ApplySkinTheme();
// Gives every TBrioButton directly on the container the skin's button colours; a caption-less
// button named BrioButton_MainMenu gets the back arrow as its glyph.
void ApplyButtonSkin(TWinControl& container);

// Draws text onto a picture in a 32-bit colour with alpha (0xAARRGGBB; no alpha draws nothing),
// anti-aliased, its top left at (x, y).
void DrawTextOnImage(SkinImage& image, const std::wstring& text, int x, int y, HFONT font, uint32_t argb);

// The three pictures of one category button of a settings column: the part of the background
// under the button, with the skin's "menu_hover.png" (highlight) or "menu_active.png" (pressed)
// over it, the stripe icon at 32 pixels at (8, 5) and the caption at (42, 11) over its shadow at
// (43, 12), in the skin's Navi colours.
void BuildCategoryButton(const SkinImage& background, TOskevMouseImage3State& button, const std::wstring& caption,
                         int iconIndex, const TStripeSkinner& stripe);

}  // namespace pv::ui
