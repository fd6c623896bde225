// The theme a skin describes: the colours of what pages draw themselves (the Programs list's rows
// and the tools page's tile captions), read from the skin's own keys.
#include <gtest/gtest.h>

#include "ui/skinning.h"
#include "tests/support/test_support.h"

using namespace pv::ui;

namespace {

struct RowColours {
    COLORREF text, secondLine, defective, selection, selectionLine, tile;
};

RowColours Of(const Theme& t) {
    return {t.rowText, t.rowTextSecondLine, t.rowTextDefective, t.rowSelection, t.rowSelectionLine, t.tileText};
}

// What the pages drew before skins could change it, and what the light skin keeps.
const RowColours kLightDesign = {RGB(0, 0, 0),          RGB(0x40, 0x40, 0x40), RGB(255, 0, 0),
                                 RGB(0xFF, 0xF6, 0xE6), RGB(0xFF, 0xB8, 0x3C), RGB(32, 32, 32)};

void ExpectColours(const RowColours& got, const RowColours& want, const std::string& what) {
    EXPECT_EQ(got.text, want.text) << what;
    EXPECT_EQ(got.secondLine, want.secondLine) << what;
    EXPECT_EQ(got.defective, want.defective) << what;
    EXPECT_EQ(got.selection, want.selection) << what;
    EXPECT_EQ(got.selectionLine, want.selectionLine) << what;
    EXPECT_EQ(got.tile, want.tile) << what;
}

TEST(SkinTheme, RowAndTileColoursComeFromTheSkinOrStayTheLightDesigns) {
    const struct {
        const char* what;
        const char* ini;
        RowColours want;
    } cases[] = {
        {"a skin without the keys keeps the light design (a dark page does not turn them black)",
         "[StartPage]\r\nBackgroundColor=$262B33\r\nFontColorOnBackground=$E6E9EE\r\n", kLightDesign},
        {"a skin with the keys, in web order",
         "[PV9]\r\nToolsPageTileFontColor=$102030\r\n[ProgramsList]\r\nFontColor=$E6E9EE\r\nFontColorSecondLine=$AEB7C2\r\n"
         "FontColorDefective=$FF9494\r\nSelectionColor=$27405A\r\nSelectionLineColor=$4AA3DF\r\n",
         {RGB(0xE6, 0xE9, 0xEE), RGB(0xAE, 0xB7, 0xC2), RGB(0xFF, 0x94, 0x94), RGB(0x27, 0x40, 0x5A),
          RGB(0x4A, 0xA3, 0xDF), RGB(0x10, 0x20, 0x30)}},
        {"some keys: the others stay", "[ProgramsList]\r\nFontColor=clWhite\r\n",
         {RGB(255, 255, 255), kLightDesign.secondLine, kLightDesign.defective, kLightDesign.selection,
          kLightDesign.selectionLine, kLightDesign.tile}},
    };
    for (const auto& c : cases) {
        pvtest::ScratchDir dir;
        ASSERT_TRUE(dir.WriteFile(L"skin.ini", c.ini));
        ExpectColours(Of(ThemeFromSkin(dir / L"skin.ini")), c.want, c.what);
    }
}

TEST(SkinTheme, ShippedLightSkinKeepsTheLightDesign) {
    const std::wstring ini = pvtest::ExeFolder() + L"\\..\\Purvane\\skins\\default\\skin.ini";
    ASSERT_NE(::GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES);
    // Except the broken entry's red: pure red reads at 4 : 1 on white, the shipped skin's darker
    // red at 5.4 : 1.
    RowColours shipped = kLightDesign;
    shipped.defective = RGB(0xD8, 0, 0);
    ExpectColours(Of(ThemeFromSkin(ini)), shipped, "skins\\default");
    ExpectColours(Of(SystemTheme()), kLightDesign, "before a skin is applied");
}

}  // namespace
