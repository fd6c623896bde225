// Skin pictures: decoding the formats the skins use, PNG written and read back, bitmaps for the
// windows, and pictures that are missing or broken falling back to the default skin.
#include <gtest/gtest.h>

#include "foundation/environment.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/tests/skins_test_util.h"

namespace {

using pv::Argb;
using pv::SkinImage;

// A 3 × 2 RGBA PNG made with ImageMagick from the raw pixels listed in kPngPixels.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x9d, 0x74, 0x66, 0x1a, 0x00, 0x00, 0x00, 0x23, 0x49,
    0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x9f, 0xe1, 0x3f, 0x43, 0x03, 0x03, 0xc3, 0x7f, 0x46,
    0x06, 0x2e, 0x11, 0xb9, 0xff, 0x27, 0x52, 0x8c, 0x1c, 0xfe, 0xff, 0xff, 0xff, 0x1f, 0x00, 0x7b, 0xab, 0x0b, 0x53,
    0xbe, 0x1f, 0x99, 0xe2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// The decoded pixels expected, in the order of png.pixels. 0x8000FF00 keeps green at FF beside
// alpha 80, so the decoder must return straight alpha, not premultiplied; 0x010000FF shows that
// even alpha 1 survives.
const Argb kPngPixels[] = {0xFFFF0000, 0x8000FF00, 0x010000FF, 0xFF0A141E, 0x40C86432, 0xFFFFFFFF};

// A 3 × 1 GIF: red, transparent, blue.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x03, 0x00, 0x01, 0x00, 0xf1, 0x00, 0x00,
                              0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21,
                              0xf9, 0x04, 0x01, 0x00, 0x00, 0x02, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x03,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x84, 0x52, 0x00, 0x3b};

// A 2 × 2 24-bit bottom-up BMP written by hand: bottom row blue, green; top row red, white.
std::string TinyBmp() {
    // Each row holds 2 pixels of 3 bytes, 6 bytes, padded to 8 because BMP rows are a multiple of
    // 4 bytes long; bytes run blue, green, red, so FF 00 00 is blue.
    const unsigned char pixels[] = {
        0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,  // bottom row (BGR) + 2 padding bytes
        0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,  // top row
    };
    std::string b;
    // Append values in the host's byte order, little-endian on Windows, which matches the BMP
    // fields.
    auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    b += "BM";
    // The 14-byte file header: total size 14 + 40 + 16 = 70, a zero for the two reserved fields,
    // then the offset 54 where the pixels start.
    u32(14 + 40 + sizeof pixels);
    u32(0);
    u32(14 + 40);
    u32(40);  // BITMAPINFOHEADER
    // A positive height of 2 makes the rows bottom-up, the first stored row being the bottom one.
    u32(2);
    u32(2);
    u16(1);
    u16(24);
    // Uncompressed, with the 16-byte pixel size given explicitly.
    u32(0);
    u32(sizeof pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    b.append(reinterpret_cast<const char*>(pixels), sizeof pixels);
    return b;
}

// The PNG checks compare every pixel; the GIF and BMP checks pick single pixels by column and row.
TEST(SkinPictureFormats, DecodesPngGifAndBmp) {
    SkinImage png;
    ASSERT_TRUE(pv::DecodeImage(kPng, sizeof kPng, png));
    ASSERT_EQ(png.width, 3);
    ASSERT_EQ(png.height, 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(png.pixels[static_cast<size_t>(i)], kPngPixels[i]) << i;

    SkinImage gif;
    ASSERT_TRUE(pv::DecodeImage(kGif, sizeof kGif, gif));
    ASSERT_EQ(gif.width, 3);
    EXPECT_EQ(gif.At(0, 0), 0xFFFF0000u);
    // Only alpha is checked for the transparent pixel; its colour channels are left to the
    // decoder.
    EXPECT_EQ(pv::ArgbA(gif.At(1, 0)), 0);
    EXPECT_EQ(gif.At(2, 0), 0xFF0000FFu);

    const std::string bmpBytes = TinyBmp();
    SkinImage bmp;
    ASSERT_TRUE(pv::DecodeImage(bmpBytes.data(), bmpBytes.size(), bmp));
    ASSERT_EQ(bmp.width, 2);
    // Rows come back top-down: the top-left pixel is red although its bytes are stored in the
    // second row, and y = 1 holds the first stored row, blue then green.
    EXPECT_EQ(bmp.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(bmp.At(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(bmp.At(0, 1), 0xFF0000FFu);
    EXPECT_EQ(bmp.At(1, 1), 0xFF00FF00u);
}

TEST(SkinPictureFormats, BrokenDataIsRefused) {
    // Each case fails at a different depth: nothing at all, a BMP signature alone, a PNG signature
    // alone, a PNG cut off after 40 bytes, and text with no signature.
    const std::string cases[] = {"", "BM", "\x89PNG\r\n\x1a\n", std::string(reinterpret_cast<const char*>(kPng), 40),
                                 "plain text, not a picture"};
    for (const std::string& c : cases) {
        // The output starts filled so the next check shows that a failed decode clears it rather
        // than leaving the old picture.
        SkinImage out = SkinImage::Filled(2, 2, 0xFFFFFFFF);
        EXPECT_FALSE(pv::DecodeImage(c.data(), c.size(), out)) << c.size();
        EXPECT_TRUE(out.Empty());
    }
}

TEST(SkinPictureFormats, PngWrittenAndReadBackKeepsEveryPixel) {
    pvtest::ScratchDir dir;
    // x runs 0 to 4 and y 0 to 3, so the first byte is 1 to 241 and the last 255 down to 255 −
    // 4·3·10 = 135; the exact compare further down then shows the round trip changes no pixel.
    SkinImage image = SkinImage::Filled(5, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            image.Set(x, y, pv::MakeArgb(static_cast<uint8_t>(1 + x * 60), static_cast<uint8_t>(x * 50),
                                         static_cast<uint8_t>(y * 80), static_cast<uint8_t>(255 - x * y * 10)));
    const std::wstring file = dir / L"round.png";
    // The picture is saved to a file and, separately, encoded in memory; the file is read back,
    // while the memory copy is only checked for the eight-byte PNG signature.
    ASSERT_TRUE(pv::SavePng(image, file));
    std::string bytes;
    ASSERT_TRUE(pv::EncodePng(image, bytes));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    SkinImage back;
    ASSERT_TRUE(pv::LoadImageFile(file, back));
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.pixels, image.pixels);
    // An empty image cannot be encoded, and a missing file cannot be loaded.
    EXPECT_FALSE(pv::EncodePng(SkinImage{}, bytes));
    EXPECT_FALSE(pv::LoadImageFile(dir / L"absent.png", back));
}

TEST(SkinPictureBitmaps, PremultipliedAndStraightDibs) {
    SkinImage image = SkinImage::Filled(2, 1);
    image.Set(0, 0, 0x80FF8040);
    image.Set(1, 0, 0xFF102030);
    struct Row {
        bool premultiplied;
        Argb first;
    };
    // 0xFF·128/255 = 128, 0x80·128/255 = 64.25 -> 64, 0x40·128/255 = 32.1 -> 32.
    const Row rows[] = {{true, 0x80804020}, {false, 0x80FF8040}};
    // The premultiplied bitmap scales the colour bytes of the half-transparent first pixel by its
    // alpha, the straight one copies them; the opaque second pixel is the same in both.
    for (const Row& r : rows) {
        pv::UniqueGdiObject bitmap =
            r.premultiplied ? pv::CreatePremultipliedBitmap(image) : pv::CreateStraightBitmap(image);
        ASSERT_TRUE(bitmap);
        DIBSECTION dib{};
        // GetObjectW fills a whole DIBSECTION only for a DIB section, so this size check also
        // proves the bitmap is one, with pixel bits the test can read.
        ASSERT_EQ(::GetObjectW(bitmap.get(), sizeof dib, &dib), static_cast<int>(sizeof dib));
        EXPECT_EQ(dib.dsBm.bmWidth, 2);
        EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
        const Argb* bits = static_cast<const Argb*>(dib.dsBm.bmBits);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(bits[0], r.first);
        EXPECT_EQ(bits[1], 0xFF102030u);
    }
    // An empty image gives no bitmap, and the wrapper then tests false.
    EXPECT_FALSE(pv::CreatePremultipliedBitmap(SkinImage{}));
}

// ---- missing and broken pictures -------------------------------------------------------------

class SkinPictures : public ::testing::Test {
protected:
    // The files are arranged for the fallback cases: dark has a good menu_hover and a grip.png of
    // plain text; default has grip.png and startpage\status_on.png, the latter missing from dark;
    // back.png sits in the skins folder itself as a common picture.
    void SetUp() override {
        program_.WritePng(L"skins\\default\\grip.png", SkinImage::Filled(4, 4, 0xFF00FF00));
        program_.WritePng(L"skins\\default\\startpage\\status_on.png", SkinImage::Filled(2, 2, 0xFF00AA00));
        program_.WritePng(L"skins\\dark\\menu_hover.png", SkinImage::Filled(3, 3, 0xFFFF0000));
        program_.WritePng(L"skins\\default\\menu_hover.png", SkinImage::Filled(3, 3, 0xFF0000FF));
        program_.Write(L"skins\\dark\\grip.png", "broken");
        program_.WritePng(L"skins\\back.png", SkinImage::Filled(5, 5, 0xFF101010));
        // Both globals are saved and pointed at the fake folders, dark being the active skin;
        // TearDown restores them.
        savedProgram_ = pv::ProgramFolder;
        savedSkin_ = pv::SkinFolder;
        pv::ProgramFolder = program_.folder();
        pv::SkinFolder = program_.skins() + L"\\dark";
    }
    void TearDown() override {
        pv::ProgramFolder = savedProgram_;
        pv::SkinFolder = savedSkin_;
    }
    skintest::FakeProgram program_;
    std::wstring savedProgram_, savedSkin_;
};

TEST_F(SkinPictures, ActiveDefaultOrNothing) {
    struct Row {
        const wchar_t* name;
        Argb colour;            // 0: empty picture
        const wchar_t* logged;  // a piece of the debug line, nullptr: none
    };
    const Row rows[] = {
        {L"menu_hover.png", 0xFFFF0000, nullptr},                          // the active skin has it
        {L"grip.png", 0xFF00FF00, L"dark\\grip.png"},                       // broken: the default's
        {L"startpage\\status_on.png", 0xFF00AA00, L"startpage\\status_on.png"},  // missing: the default's
        {L"navi.bmp", 0, L"navi.bmp"},                                      // nowhere: nothing drawn
    };
    // Each row gets its own capture, so a debug line is matched only against the picture that
    // caused it.
    for (const Row& r : rows) {
        skintest::DebugLogCapture log;
        const SkinImage image = pv::LoadSkinPicture(r.name);
        if (r.colour) {
            ASSERT_FALSE(image.Empty()) << r.name;
            EXPECT_EQ(image.At(0, 0), r.colour) << r.name;
        } else {
            EXPECT_TRUE(image.Empty()) << r.name;
        }
        if (r.logged)
            EXPECT_TRUE(log.Contains(r.logged)) << r.name << ": " << log.Text();
        else
            EXPECT_EQ(log.Text(), L"") << r.name;
    }
}

TEST_F(SkinPictures, DefaultSkinMissingItsOwnPictureDrawsNothing) {
    // Here the default is the active skin, so a picture missing from it has no second place to be
    // looked for.
    pv::SkinFolder = program_.skins() + L"\\default";
    skintest::DebugLogCapture log;
    EXPECT_TRUE(pv::LoadSkinPicture(L"tools.bmp").Empty());
    EXPECT_TRUE(log.Contains(L"tools.bmp"));
    // Pictures the default does have still load; (1, 1) lies inside the 4 × 4 green square.
    EXPECT_EQ(pv::LoadSkinPicture(L"grip.png").At(1, 1), 0xFF00FF00u);
}

TEST_F(SkinPictures, CommonPictures) {
    skintest::DebugLogCapture log;
    // Common pictures are taken from the skins folder itself; a found one logs nothing.
    EXPECT_EQ(pv::LoadCommonSkinPicture(L"back.png").At(2, 2), 0xFF101010u);
    EXPECT_EQ(log.Text(), L"");
    // A missing common picture gives an empty image and a debug line naming it.
    EXPECT_TRUE(pv::LoadCommonSkinPicture(L"star_full.png").Empty());
    EXPECT_TRUE(log.Contains(L"star_full.png"));
}

// ---- the pictures the build ships ------------------------------------------------------------

TEST(ShippedSkinPictures, EveryPictureTheProgramsReadIsThereAndDecodes) {
    // Checked in both shipped skins; skin.ini is in the list but only its existence is checked.
    const wchar_t* const perSkin[] = {
        L"skin.ini", L"stripe.png", L"grip.png", L"breadnavi_logo.bmp", L"breadnavi_down.bmp",
        L"breadnavi_tile.bmp", L"but_close.png", L"but_close_hover.png", L"but_Close.png", L"but_Close_hover.png",
        L"but_maximize.png", L"but_maximize_hover.png", L"but_maximize_disabled.png", L"but_unmax_normal.png",
        L"but_unmax_hover.png", L"but_minimize.png", L"but_minimize_hover.png", L"but_help_normal.png",
        L"but_help_hover.png", L"but_settings_normal.png", L"but_settings_hover.png", L"but_internet_normal.png",
        L"but_internet_hover.png", L"but_feedback_normal.png", L"but_feedback_hover.png", L"Background_Asker.bmp",
        L"navi.bmp", L"menu_active.png", L"menu_hover.png", L"tools.bmp", L"tools_hover.bmp",
        L"startpage\\headerbg_left.gif", L"startpage\\header_ring.png", L"startpage\\headerbg_tile.bmp",
        L"startpage\\statistic_box_normal.bmp", L"startpage\\statistic_box_hover.bmp",
        L"startpage\\statistic_box_down.bmp", L"startpage\\app_box_noprotocol.bmp",
        L"startpage\\app_box_protocol.bmp", L"startpage\\status_on.gif", L"startpage\\status_off.gif",
        L"startpage\\status_wait.gif", L"startpage\\stat_icon_apps.png", L"startpage\\stat_icon_install.png",
        L"startpage\\stat_icon_plugin.png", L"startpage\\stat_icon_protocol.png",
        L"startpage\\stat_icon_snapshots.png", L"startpage\\stat_icon_update.png", L"Uninstall\\uninstall_bg.bmp",
        L"Uninstall\\uninstall_progress_loop.gif", L"Uninstall\\uninstall_idc_icon.png",
        L"Uninstall\\uninstall_idc_badge.png", L"Uninstall\\Uninstall_success_icon.gif",
        L"Uninstall\\Uninstall_error_icon.gif", L"Uninstall\\result_box_blue.png", L"Uninstall\\result_box_white.png",
        L"Uninstall\\app_box_white_protocol.png", L"Uninstall\\app_box_white_noprotocol.png",
        L"Uninstall\\slider_arrow_left_normal.png", L"Uninstall\\slider_arrow_left_hover.png",
        L"Uninstall\\slider_arrow_right_normal.png", L"Uninstall\\slider_arrow_right_hover.png",
        L"Navi_Top_tiled.bmp", L"DropHere.gif", L"Background_Log.bmp", L"Background_LogWait_Alpha.bmp",
        L"anim_snapshot_1_64x64.gif", L"anim_snapshot_2_64x64.gif", L"monitoring.gif", L"monitoring_success.gif",
        L"monitoring_fail.gif", L"preview_small.png",
    };
    const wchar_t* const common[] = {
        L"stripe.png", L"WARNING.bmp", L"back.png", L"back_Cleaner.png", L"star_empty.png", L"star_half.png",
        L"star_full.png", L"star_half_user.png", L"star_full_user.png", L"feedbackstar_empty.png",
        L"feedbackstar_full.png", L"searchbar_icon.png", L"tooltip_icon_hover.png",
    };
    const std::wstring skins = skintest::BuiltProgramFolder() + L"\\skins";
    for (const wchar_t* skin : {L"default", L"dark"}) {
        for (const wchar_t* name : perSkin) {
            const std::wstring file = skins + L"\\" + skin + L"\\" + name;
            // skin.ini is no picture, so it is only required to exist.
            if (std::wstring(name) == L"skin.ini") {
                EXPECT_NE(::GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << file;
                continue;
            }
            SkinImage image;
            // EXPECT rather than ASSERT, so one run reports every missing or undecodable file.
            EXPECT_TRUE(pv::LoadImageFile(file, image)) << file;
        }
    }
    // Common pictures exist once, in the skins folder itself.
    for (const wchar_t* name : common) {
        SkinImage image;
        EXPECT_TRUE(pv::LoadImageFile(skins + L"\\" + name, image)) << name;
    }
    // Sizes the windows lay out by.
    SkinImage image;
    // The layout sizes are read from the default skin only.
    ASSERT_TRUE(pv::LoadImageFile(skins + L"\\default\\preview_small.png", image));
    EXPECT_LE(image.width, 136);  // fits left of the caption at +140
    EXPECT_LE(image.height, 84);  // inside the 92-pixel item
    ASSERT_TRUE(pv::LoadImageFile(skins + L"\\default\\tools.bmp", image));
    EXPECT_EQ(image.width, 142);
    EXPECT_EQ(image.height, 128);
    ASSERT_TRUE(pv::LoadImageFile(skins + L"\\WARNING.bmp", image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 250);
    for (const wchar_t* star : {L"star_empty.png", L"star_full.png"}) {
        ASSERT_TRUE(pv::LoadImageFile(skins + L"\\" + star, image));
        EXPECT_EQ(image.width, 16) << "stars stand 16 pixels apart";
    }
}

}  // namespace
