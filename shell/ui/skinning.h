// Applying the active skin to windows: the theme colours and the look of the own buttons.
#pragma once
#include <string>

#include "shell/skins/skinimage.h"
#include "shell/ui/controls.h"
#include "shell/ui/theme.h"
#include "shell/ui/window.h"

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

}  // namespace pv::ui
