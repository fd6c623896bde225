// Reading a skin: the colours and texts of its "skin.ini", and its pictures.
//
// A colour text in "skin.ini" takes one of four forms:
//   - a colour name of the standard table ("clWhite", "clBtnFace", ...; any letter case);
//   - a decimal number (optionally signed), taken as the 32-bit value;
//   - "$RRGGBB": six hexadecimal digits in web order (red, green, blue);
//   - "$AARRGGBB": eight hexadecimal digits, alpha first, then red, green, blue.
// "$" with any other number of digits is the 32-bit value itself. In memory a colour has red in
// the low byte, then green, then blue (the system's colour reference), and for the eight-digit
// form alpha in the top byte. System colours (the names such as clBtnFace) are 0xFF000000 plus
// the system colour index; SkinColorToRGB resolves them.
//
// A missing "skin.ini" or key gives 0. A text that is no colour never stops the program: the
// default skin's value of the same key is used instead, with a debug line (0 when that one is
// no colour either).
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/skins/skin_image.h"

namespace pv {

using SkinColor = uint32_t;

// Colour values of the standard table's special names.
constexpr SkinColor kSkinColorNone = 0x1FFFFFFF;
constexpr SkinColor kSkinColorDefault = 0x20000000;
constexpr SkinColor kSkinSystemColor = 0xFF000000;

// The value of a colour name of the standard table (case-insensitive); false when unknown.
bool SkinColorFromName(std::wstring_view name, SkinColor& out);
// Converts a colour text as found in "skin.ini". Empty text gives 0. False when the text is no
// colour (out is then 0).
bool ConvertSkinColorText(std::wstring_view text, SkinColor& out);
// A colour for drawing: system colours resolved through the system, everything else with its
// top byte cleared.
COLORREF SkinColorToRGB(SkinColor color);

// ProgramFolder + "\skins\default" and its "skin.ini".
std::wstring DefaultSkinFolder();
std::wstring DefaultSkinIni();
// SkinFolder + "\skin.ini".
std::wstring ActiveSkinIni();

// "skin.ini" is read as the system's profile functions read an ini file (the rules are in
// foundation/ini_parse.h: first section and key of a name, quotes removed, ...), but once per
// version of the file (its last write time and size) rather than once per key.

// Whether the key exists in the ini file.
bool SkinValueExists(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key);
// The key's text, or empty when the key is absent or the file cannot be read.
std::wstring ReadSkinText(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key);
// The key's colour (rules above); a text that is no colour falls back to fallbackIni's value of
// the same key with a debug line.
SkinColor ReadSkinColor(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key,
                        const std::wstring& fallbackIni);
// The same with the default skin's "skin.ini" as the fallback.
SkinColor ReadSkinColor(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key);

// Header colour of the tools page (HTML text): PV9.ToolsPageHeaderFontColorHTML, "#f0ac2b"
// when absent or empty.
std::wstring ToolsPageHeaderColorHtml(const std::wstring& iniFile);

// A picture of the skin (a file name relative to the skin folder, such as "grip.png" or
// "startpage\status_on.gif"): read from skinFolder; when it is missing or unreadable, the
// default skin's picture of the same name with a debug line; when that fails too, an empty
// picture (draw nothing) with a debug line.
SkinImage LoadSkinPicture(const std::wstring& skinFolder, const std::wstring& defaultFolder,
                          const std::wstring& name);
SkinImage LoadSkinPicture(const std::wstring& name);  // SkinFolder, then the default skin
// The file of a skin picture by the same rules: the skin's own when it is there, else the default
// skin's (with a debug line), else the skin's path (which then cannot be read).
std::wstring SkinPictureFile(const std::wstring& name);
// A picture shared by all skins, from ProgramFolder + "\skins" (such as "back.png"); an empty
// picture with a debug line when it cannot be read.
SkinImage LoadCommonSkinPicture(const std::wstring& programFolder, const std::wstring& name);
SkinImage LoadCommonSkinPicture(const std::wstring& name);

}  // namespace pv
