// The icon stripe renderer: cell count and quantised height, where a rendered icon lies, grey and
// faded icons, badges, wrong cell numbers and the stripes the programs load.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "foundation/environment.h"
#include "ui/skins/stripe_cells.h"
#include "ui/skins/stripe_icons.h"
#include "ui/skins/tests/skins_test_util.h"

namespace {

using pv::Argb;
using pv::MakeArgb;
using pv::SkinImage;
using pv::TStripeSkinner;

// Twenty cells, each one flat colour that tells it apart.
std::vector<Argb> TwentyColours() {
    // Cell i is opaque with red 10·i, green 255−10·i and blue 40, so the twenty cells, red 0 to
    // 190, all differ.
    std::vector<Argb> c;
    for (int i = 0; i < 20; ++i)
        c.push_back(MakeArgb(255, static_cast<uint8_t>(10 * i), static_cast<uint8_t>(255 - 10 * i), 40));
    return c;
}

TStripeSkinner Loaded(const SkinImage& picture) {
    TStripeSkinner s;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value; a
    // failed load is reported and the renderer is still returned.
    EXPECT_TRUE(s.LoadFromPicture(picture));
    return s;
}

// Every pixel of the icon: the cell colour inside (0,0)-(size-1,size-1), transparent in the last
// column and the last row.
void ExpectFlatIcon(const SkinImage& icon, int size, Argb colour, const std::string& what) {
    ASSERT_EQ(icon.width, size) << what;
    ASSERT_EQ(icon.height, size) << what;
    int wrong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The renderer leaves the last column and row of every icon transparent, so only the
            // (size−1)² area carries the cell colour; at size 16 that is x and y 0..14.
            const Argb want = (x < size - 1 && y < size - 1) ? colour : 0;
            // Only the first three wrong pixels are reported to keep the output short; the total
            // is checked after the loop.
            if (icon.At(x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << what << " at (" << x << "," << y << "): " << std::hex << icon.At(x, y)
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(SkinStripeGeometry, HeightIsQuantised) {
    // Heights under 16 and from 80 to 128 are kept; 16..23 become 16, 24..31 become 24, 32..47
    // become 32, 48..63 become 48, 64..79 become 64, and anything over 128 becomes 128.
    const std::pair<int, int> rows[] = {
        {1, 1},     {10, 10},   {15, 15},  {16, 16},  {20, 16},  {23, 16},   {24, 24},   {31, 24},
        {32, 32},   {40, 32},   {47, 32},  {48, 48},  {63, 48},  {64, 64},   {70, 64},   {79, 64},
        {80, 80},   {100, 100}, {127, 127}, {128, 128}, {129, 128}, {200, 128}, {1000, 128},
    };
    for (const auto& [h, q] : rows) EXPECT_EQ(pv::QuantiseStripeHeight(h), q) << h;
}

TEST(SkinStripeGeometry, CellCountFollowsTheQuantisedHeight) {
    struct Row {
        int width, height, size, cells;
    };
    // Cells are the width divided by the quantised height, rounded down: 1280/48 gives 26,
    // 1280/100 gives 12, 1280/128 gives 10; a 63-wide picture holds no whole 64-pixel cell, so it
    // loads with zero cells.
    const Row rows[] = {
        {1280, 64, 64, 20}, {1280, 70, 64, 20}, {1280, 79, 64, 20}, {1280, 48, 48, 26}, {1280, 40, 32, 40},
        {1280, 16, 16, 80}, {1280, 100, 100, 12}, {1280, 130, 128, 10}, {1280, 10, 10, 128}, {63, 64, 64, 0},
        {64, 64, 64, 1},
    };
    for (const Row& r : rows) {
        TStripeSkinner s;
        ASSERT_TRUE(s.LoadFromPicture(SkinImage::Filled(r.width, r.height, 0xFF808080))) << r.height;
        EXPECT_EQ(s.ImageSize(), r.size) << r.width << "x" << r.height;
        EXPECT_EQ(s.Images(), r.cells) << r.width << "x" << r.height;
        EXPECT_EQ(s.Bitmap().width, r.width);
        EXPECT_EQ(s.Bitmap().height, r.size) << "the picture is cut to the quantised height";
    }
}

TEST(SkinStripeGeometry, RowsBelowTheQuantisedHeightAreCutAway) {
    // 40 rows of one colour: only the top 32 stay, so the lower part of a 64-pixel icon is empty.
    const TStripeSkinner s = Loaded(skintest::MakeStripe({0xFF3060C0, 0xFF3060C0}, 40));
    const SkinImage icon = s.GetOnePngImage(64, 0, false, 1.0f);
    EXPECT_EQ(icon.At(10, 10), 0xFF3060C0u);
    EXPECT_EQ(icon.At(10, 28), 0xFF3060C0u);
    // Row 36 lies below the 32 kept rows, so it carries no alpha, while row 28 still lies within
    // them.
    EXPECT_EQ(pv::ArgbA(icon.At(10, 36)), 0) << "row 36 came from a cut-away row";
    EXPECT_EQ(pv::ArgbA(icon.At(10, 60)), 0);
}

TEST(SkinStripeGeometry, IconOfEveryCellAtEverySize) {
    const std::vector<Argb> colours = TwentyColours();
    const TStripeSkinner s = Loaded(skintest::MakeStripe(colours));
    // Flat cells must stay flat at every size, including small and odd ones such as 2 and 100 and
    // one above the 64-pixel cell; cell 19 is the last of twenty.
    for (int size : {2, 16, 24, 32, 48, 64, 100}) {
        for (int cell : {0, 1, 7, 19}) {
            ExpectFlatIcon(s.GetOnePngImage(size, cell, false, 1.0f), size, colours[static_cast<size_t>(cell)],
                           "size " + std::to_string(size) + " cell " + std::to_string(cell));
        }
    }
}

TEST(SkinStripeGeometry, OnlyTheCellsTopLeft63PixelsAreUsed) {
    // Column 63 and row 63 of the cell are never sampled: marking them changes nothing.
    SkinImage picture = skintest::MakeStripe({0xFF204080, 0xFF204080});
    // Paints the last column and the last row of cell 0, which spans x 0..63, red.
    for (int i = 0; i < 64; ++i) {
        picture.Set(63, i, 0xFFFF0000);
        picture.Set(i, 63, 0xFFFF0000);
    }
    const TStripeSkinner s = Loaded(picture);
    ExpectFlatIcon(s.GetOnePngImage(64, 0, false, 1.0f), 64, 0xFF204080, "marked edges");
}

TEST(SkinStripeGeometry, WrongCellNumberDrawsTheErrorCellWithADebugLine) {
    const std::vector<Argb> colours = TwentyColours();
    TStripeSkinner s = Loaded(skintest::MakeStripe(colours));
    s.ErrorIndex = 1;
    // With twenty cells, 20, 21, 250 and -1 are all outside 0..19; each draws ErrorIndex cell 1
    // and writes one debug line naming the error index and the cell count.
    for (int index : {20, 21, 250, -1}) {
        // A new capture for each index makes every line be checked on its own.
        skintest::DebugLogCapture log;
        ExpectFlatIcon(s.GetOnePngImage(16, index, false, 1.0f), 16, colours[1], "index " + std::to_string(index));
        EXPECT_TRUE(log.Contains(L"*** GetOnePngImage -> error 1 ; FImages=20")) << index << ": " << log.Text();
    }
    skintest::DebugLogCapture quiet;
    s.GetOnePngImage(16, 19, false, 1.0f);
    EXPECT_EQ(quiet.Text(), L"") << "a valid cell writes no debug line";
}

TEST(SkinStripeGeometry, ErrorCellDefaultsToZero) {
    const std::vector<Argb> colours = TwentyColours();
    const TStripeSkinner s = Loaded(skintest::MakeStripe(colours));
    EXPECT_EQ(s.ErrorIndex, 0);
    // Cell 20 is out of range, and with ErrorIndex left at 0 the renderer falls back to cell 0.
    ExpectFlatIcon(s.GetOnePngImage(24, 20, false, 1.0f), 24, colours[0], "unset ErrorIndex");
}

TEST(SkinStripeGeometry, SizesBelowOneRenderNothing) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe(TwentyColours()));
    // Sizes 0 and below give an empty image, and CopyToPicture returns false without touching its
    // target.
    EXPECT_TRUE(s.GetOnePngImage(0, 1, false, 1.0f).Empty());
    EXPECT_TRUE(s.GetOnePngImage(-5, 1, false, 1.0f).Empty());
    SkinImage picture = SkinImage::Filled(3, 3, 0xFFFFFFFF);
    EXPECT_FALSE(s.CopyToPicture(0, picture, 1, false, 1.0f));
    EXPECT_EQ(picture.width, 3) << "the picture is left as it was";
    const SkinImage one = s.GetOnePngImage(1, 1, false, 1.0f);
    ASSERT_EQ(one.width, 1);
    EXPECT_EQ(one.At(0, 0), 0u) << "a 1-pixel icon is only its transparent last row";
}

TEST(SkinStripeGeometry, EmptyRendererDrawsTransparentIcons) {
    // A renderer that loaded nothing has zero cells, yet still returns a full-size icon for any
    // index, all transparent.
    TStripeSkinner s;
    EXPECT_EQ(s.Images(), 0);
    const SkinImage icon = s.GetOnePngImage(16, 3, false, 1.0f);
    ASSERT_EQ(icon.width, 16);
    for (Argb p : icon.pixels) EXPECT_EQ(p, 0u);
}

TEST(SkinStripeColour, GreyConversion) {
    struct Row {
        Argb in;
        uint8_t grey;
    };
    const Row rows[] = {
        {0xFFFF0000, 60},   // (255·61) >> 8
        {0xFFFFFFFF, 255},  // 256·255 >> 8
        {0xFF00FF00, 173},  // (255·174) >> 8
        {0xFF0000FF, 20},   // (255·21) >> 8
        {0xFF000000, 0},
        {0xFF6496C8, 142},  // (100·61 + 150·174 + 200·21) >> 8 = 36400 >> 8
        {0x80FF0000, 60},   // alpha stays apart
    };
    // GreyOf weights red, green and blue by 61, 174 and 21, which sum to 256, then shifts right by
    // 8; the rendered grey icon keeps the source alpha and puts that grey into all three channels,
    // so 0x80FF0000 becomes alpha 0x80 with grey 60.
    for (const Row& r : rows) {
        EXPECT_EQ(pv::GreyOf(pv::ArgbR(r.in), pv::ArgbG(r.in), pv::ArgbB(r.in)), r.grey) << std::hex << r.in;
        const TStripeSkinner s = Loaded(skintest::MakeStripe({r.in, r.in}));
        ExpectFlatIcon(s.GetOnePngImage(16, 0, true, 1.0f), 16, MakeArgb(pv::ArgbA(r.in), r.grey, r.grey, r.grey),
                       "grey of " + std::to_string(r.in));
    }
}

TEST(SkinStripeColour, FadingScalesAlphaWithTiesToEven) {
    struct Row {
        uint8_t alpha;
        float factor;
        uint8_t expected;
    };
    const Row rows[] = {
        {255, 1.0f, 255}, {77, 1.0f, 77},   {255, 0.5f, 128},  // 127.5 -> 128
        {51, 0.5f, 26},   {77, 0.5f, 38},                      // 25.5 -> 26, 38.5 -> 38
        {255, 0.75f, 191}, {100, 0.75f, 75}, {255, 0.0f, 0},   {3, 0.5f, 2},  // 1.5 -> 2
        {255, 2.0f, 255}, {200, -1.0f, 0},                     // out of range factors are kept within a byte
    };
    // FadeAlpha multiplies alpha by the factor, rounds halves to the even neighbour and keeps the
    // result within 0..255, e.g. 255·0.75 = 191.25 gives 191; the one-cell stripe then shows the
    // fade changes only alpha and leaves the colour 10,200,30 as it is.
    for (const Row& r : rows) {
        EXPECT_EQ(pv::FadeAlpha(r.alpha, r.factor), r.expected) << int(r.alpha) << " x " << r.factor;
        const Argb colour = MakeArgb(r.alpha, 10, 200, 30);
        const TStripeSkinner s = Loaded(skintest::MakeStripe({colour}));
        ExpectFlatIcon(s.GetOnePngImage(24, 0, false, r.factor), 24, MakeArgb(r.expected, 10, 200, 30),
                       "alpha " + std::to_string(r.alpha) + " x " + std::to_string(r.factor));
    }
}

TEST(SkinStripeColour, GreyAndFadeTogether) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe({0xFFFF0000}));
    // Grey of red is 60 as above, and half of alpha 255 is 127.5, rounded to 128.
    ExpectFlatIcon(s.GetOnePngImage(32, 0, true, 0.5f), 32, MakeArgb(128, 60, 60, 60), "grey, half");
}

// ---- badges ----------------------------------------------------------------------------------

TEST(SkinStripeBadge, BadgeSizeIsHalfWithTiesToEven) {
    // Half the size with halves rounded to even: 15 gives 7.5 and so 8, 13 gives 6.5 and so 6, 19
    // gives 10, 1 gives 0, 5 gives 2.
    const std::pair<int, int> rows[] = {{16, 8}, {32, 16}, {24, 12}, {64, 32}, {15, 8},  {13, 6},
                                        {17, 8}, {19, 10}, {1, 0},   {2, 1},   {3, 2},   {5, 2}};
    for (const auto& [size, e] : rows) EXPECT_EQ(pv::BadgeSize(size), e) << size;
}

constexpr Argb kBlue = 0xFF0000FF;
constexpr Argb kRed = 0xFFFF0000;

// Which colour each pixel of a combined icon should have: the badge inside its rectangle, the
// icon inside its (size-1)² area, transparent elsewhere.
void ExpectBadge(const SkinImage& icon, int size, int offx, int offy, Argb badge, const std::string& what) {
    ASSERT_EQ(icon.width, size) << what;
    const int e = pv::BadgeSize(size);
    // The badge spans x from size−e−offx up to size−offx and y likewise with offy; size 16 with
    // offsets 2,3 gives e 8, x 6..13 and y 5..12. With zero offsets it also covers the icon's
    // transparent last row and column.
    const int bl = size - e - offx, bt = size - e - offy, br = size - offx, bb = size - offy;
    int wrong = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            Argb want = (x < size - 1 && y < size - 1) ? kBlue : 0;
            if (x >= bl && x < br && y >= bt && y < bb) want = badge;
            if (icon.At(x, y) != want && ++wrong <= 3)
                ADD_FAILURE() << what << " at (" << x << "," << y << "): " << std::hex << icon.At(x, y)
                              << " instead of " << want;
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(SkinStripeBadge, BadgeLiesInTheLowerRightCornerMovedByTheOffsets) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe({kBlue, kRed}));
    struct Row {
        int size, offx, offy;
    };
    // Size 17 has badge size 8, so offsets 1,1 put the badge on x and y 8..15, wholly over the
    // coloured area, and leave the transparent row and column 16 uncovered.
    const Row rows[] = {{16, 0, 0}, {32, 0, 0}, {24, 0, 0}, {16, 2, 3}, {32, 4, 0}, {48, 0, 6}, {17, 1, 1}};
    for (const Row& r : rows) {
        const std::string what =
            "size " + std::to_string(r.size) + " off " + std::to_string(r.offx) + "," + std::to_string(r.offy);
        ExpectBadge(s.CombineImages(r.size, 0, 1, false, 1.0f, r.offx, r.offy), r.size, r.offx, r.offy, kRed, what);
    }
}

TEST(SkinStripeBadge, SixteenPixelBadgeFillsEightToSixteen) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe({kBlue, kRed}));
    SkinImage icon;
    ASSERT_TRUE(s.CombineToPicture(16, icon, 0, 1, false, 1.0f, 0, 0));
    // At size 16 the badge size is 8, so the badge fills x and y 8..15; (7,8) and (8,7) sit just
    // outside it, and (15,7) is in the icon's transparent last column above it.
    EXPECT_EQ(icon.At(8, 8), kRed);
    EXPECT_EQ(icon.At(15, 15), kRed);
    EXPECT_EQ(icon.At(7, 8), kBlue);
    EXPECT_EQ(icon.At(8, 7), kBlue);
    EXPECT_EQ(icon.At(15, 7), 0u);
}

TEST(SkinStripeBadge, BlendFactorIsTheBadgesMasterAlpha) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe({kBlue, kRed}));
    // Master alpha 0.75·255 = 191.25 -> 191. Over the opaque icon: red 191, blue 64, opaque.
    // Over the icon's transparent last row and column: the badge alone at alpha 191.
    const SkinImage icon = s.CombineImages(16, 0, 1, false, 0.75f, 0, 0);
    EXPECT_EQ(icon.At(10, 10), MakeArgb(255, 191, 0, 64));
    EXPECT_EQ(icon.At(15, 10), MakeArgb(191, 255, 0, 0));
    EXPECT_EQ(icon.At(10, 15), MakeArgb(191, 255, 0, 0));
    // (3,3) lies outside the badge and keeps the icon's blue.
    EXPECT_EQ(icon.At(3, 3), kBlue);
    // Factor 0: no badge at all.
    ExpectFlatIcon(s.CombineImages(16, 0, 1, false, 0.0f, 0, 0), 16, kBlue, "factor 0");
    // grayscale_addon changes nothing.
    EXPECT_EQ(s.CombineImages(16, 0, 1, true, 1.0f, 0, 0).pixels, s.CombineImages(16, 0, 1, false, 1.0f, 0, 0).pixels);
}

TEST(SkinStripeBadge, WrongCellNumbersBecomeTheErrorCellSilently) {
    TStripeSkinner s = Loaded(skintest::MakeStripe({kBlue, kRed, 0xFF00FF00}));
    s.ErrorIndex = 1;
    skintest::DebugLogCapture log;
    // Badge cell 99 is out of range for three cells, so cell 1 (red) is drawn as the badge; icon
    // 99 likewise becomes red under a green badge from cell 2.
    ExpectBadge(s.CombineImages(16, 0, 99, false, 1.0f, 0, 0), 16, 0, 0, kRed, "badge 99");
    const SkinImage main = s.CombineImages(16, 99, 2, false, 1.0f, 0, 0);
    EXPECT_EQ(main.At(2, 2), kRed) << "icon 99 is drawn as the error cell";
    EXPECT_EQ(main.At(12, 12), 0xFF00FF00u);
    // Unlike GetOnePngImage, combining writes no debug line for a wrong cell.
    EXPECT_EQ(log.Text(), L"");
}

// ---- image lists -----------------------------------------------------------------------------

struct ImageListOwner {
    HIMAGELIST list;
    // Creates an empty 32-bit list of size×size images that grows by four and is destroyed with
    // the owner.
    explicit ImageListOwner(int size) : list(::ImageList_Create(size, size, ILC_COLOR32, 0, 4)) {}
    ~ImageListOwner() {
        if (list) ::ImageList_Destroy(list);
    }
};

TEST(SkinStripeImageList, IconsAreAppendedAtTheListsSize) {
    const TStripeSkinner s = Loaded(skintest::MakeStripe(TwentyColours()));
    for (int size : {16, 32}) {
        ImageListOwner il(size);
        ASSERT_NE(il.list, nullptr);
        // Each call returns the index of the image it appended, here 0, 1 and 2, so the list ends
        // with three images; without a list both calls return -1.
        EXPECT_EQ(s.AddOneToImageList(il.list, 3, false, 1.0f), 0);
        EXPECT_EQ(s.AddOneToImageList(il.list, 250, true, 0.5f), 1) << "a wrong cell still adds the error cell";
        EXPECT_EQ(s.CombineToImageList(il.list, 3, 4, false, 0.75f, 0, 0), 2);
        EXPECT_EQ(::ImageList_GetImageCount(il.list), 3);
    }
    EXPECT_EQ(s.AddOneToImageList(nullptr, 3, false, 1.0f), -1);
    EXPECT_EQ(s.CombineToImageList(nullptr, 3, 4, false, 1.0f, 0, 0), -1);
}

// ---- loading stripes -------------------------------------------------------------------------

TEST(SkinStripeLoading, FromAPngFile) {
    skintest::FakeProgram program;
    const std::vector<Argb> colours = TwentyColours();
    // A 70-row stripe is cut to 64-pixel cells, giving twenty, and cell 12 renders as its own
    // colour.
    ASSERT_TRUE(program.WritePng(L"skins\\stripe.png", skintest::MakeStripe(colours, 70)));
    TStripeSkinner s;
    ASSERT_TRUE(s.LoadFromStripeFile(program.skins() + L"\\stripe.png"));
    EXPECT_EQ(s.Images(), 20);
    EXPECT_EQ(s.ImageSize(), 64);
    ExpectFlatIcon(s.GetOnePngImage(32, 12, false, 1.0f), 32, colours[12], "cell 12 from the file");
}

TEST(SkinStripeLoading, UnreadableFileLeavesAnEmptyRenderer) {
    skintest::FakeProgram program;
    program.Write(L"skins\\broken.png", "\x89PNG but not really");
    for (const wchar_t* name : {L"broken.png", L"missing.png"}) {
        // Each name starts from a loaded twenty-cell renderer, so the checks show a failed load
        // empties it to zero cells and logs the file's name.
        TStripeSkinner s = Loaded(skintest::MakeStripe(TwentyColours()));
        skintest::DebugLogCapture log;
        EXPECT_FALSE(s.LoadFromStripeFile(program.skins() + L"\\" + name)) << name;
        EXPECT_EQ(s.Images(), 0) << name;
        EXPECT_TRUE(log.Contains(name)) << log.Text();
    }
}

class SkinProgramStripes : public ::testing::Test {
protected:
    // Three different stripes tell apart which one was loaded: cell 0 is red in the active
    // skin's, green in the common one, blue in the default skin's.
    void Put(const std::wstring& rel, Argb cell0) {
        ASSERT_TRUE(program_.WritePng(rel, skintest::MakeStripe({cell0, 0xFF777777, 0xFF777777})));
    }
    // Pixel (2,2) of an 8-pixel icon lies inside the coloured area, so it shows which stripe's
    // cell 0 was loaded.
    Argb Cell0(const TStripeSkinner& s) { return s.GetOnePngImage(8, 0, false, 1.0f).At(2, 2); }
    std::wstring Skin(const wchar_t* name) { return program_.skins() + L"\\" + name; }
    skintest::FakeProgram program_;
};

TEST_F(SkinProgramStripes, MainProgramPrefersTheSkinsOwnStripe) {
    // With both the skin's own stripe and the common one present, LoadMainStripe takes the skin's,
    // sets ErrorIndex 1 and logs nothing.
    Put(L"skins\\dark\\stripe.png", 0xFFFF0000);
    Put(L"skins\\stripe.png", 0xFF00FF00);
    TStripeSkinner s;
    skintest::DebugLogCapture log;
    ASSERT_TRUE(pv::LoadMainStripe(s, program_.folder(), Skin(L"dark")));
    EXPECT_EQ(Cell0(s), 0xFFFF0000u);
    EXPECT_EQ(s.ErrorIndex, 1);
    EXPECT_EQ(log.Text(), L"");
}

TEST_F(SkinProgramStripes, SkinWithoutStripeUsesTheCommonOneQuietly) {
    Put(L"skins\\stripe.png", 0xFF00FF00);
    // The skin folder exists but holds no stripe; the common stripe is taken without a debug line.
    program_.MakeDir(L"skins\\dark");
    TStripeSkinner s;
    skintest::DebugLogCapture log;
    ASSERT_TRUE(pv::LoadMainStripe(s, program_.folder(), Skin(L"dark")));
    EXPECT_EQ(Cell0(s), 0xFF00FF00u);
    EXPECT_EQ(log.Text(), L"");
}

TEST_F(SkinProgramStripes, BrokenStripesFallBackWithDebugLines) {
    program_.Write(L"skins\\dark\\stripe.png", "garbage");
    program_.Write(L"skins\\stripe.png", "garbage too");
    // Both the skin's and the common stripe are unreadable, so loading falls through to
    // skins\default\stripe.png and logs the path of each file that failed.
    Put(L"skins\\default\\stripe.png", 0xFF0000FF);
    TStripeSkinner s;
    skintest::DebugLogCapture log;
    ASSERT_TRUE(pv::LoadMainStripe(s, program_.folder(), Skin(L"dark")));
    EXPECT_EQ(Cell0(s), 0xFF0000FFu);
    EXPECT_EQ(s.ErrorIndex, 1);
    EXPECT_TRUE(log.Contains(Skin(L"dark") + L"\\stripe.png")) << log.Text();
    EXPECT_TRUE(log.Contains(program_.skins() + L"\\stripe.png")) << log.Text();
}

TEST_F(SkinProgramStripes, NoStripeAtAllStillRenders) {
    TStripeSkinner s;
    skintest::DebugLogCapture log;
    // With no stripe anywhere LoadMainStripe returns false, still sets ErrorIndex 1 and logs No
    // stripe; the empty renderer then draws transparent icons.
    EXPECT_FALSE(pv::LoadMainStripe(s, program_.folder(), Skin(L"default")));
    EXPECT_EQ(s.ErrorIndex, 1);
    EXPECT_TRUE(log.Contains(L"No stripe")) << log.Text();
    const SkinImage icon = s.GetOnePngImage(16, 5, false, 1.0f);
    ASSERT_EQ(icon.width, 16);
    EXPECT_EQ(icon.At(4, 4), 0u);
}

TEST_F(SkinProgramStripes, LoggerUsesOnlyTheCommonStripe) {
    Put(L"skins\\dark\\stripe.png", 0xFFFF0000);
    Put(L"skins\\stripe.png", 0xFF00FF00);
    TStripeSkinner s;
    // The logger ignores the dark skin's own stripe and loads skins\stripe.png.
    ASSERT_TRUE(pv::LoadLoggerStripe(s, program_.folder()));
    EXPECT_EQ(Cell0(s), 0xFF00FF00u);
    EXPECT_EQ(s.ErrorIndex, 1);
}

// ---- the stripes the build ships -------------------------------------------------------------

TEST(ShippedSkinStripes, EveryUsedCellHoldsAnIcon) {
    const std::wstring skins = skintest::BuiltProgramFolder() + L"\\skins";
    for (const wchar_t* file : {L"\\stripe.png", L"\\default\\stripe.png", L"\\dark\\stripe.png"}) {
        TStripeSkinner s;
        ASSERT_TRUE(s.LoadFromStripeFile(skins + file)) << file;
        EXPECT_EQ(s.ImageSize(), 64) << file;
        // For every cell listed in kUsedCells, pixels with alpha above 128 are counted in the
        // loaded bitmap; more than an eighth of the 4096 pixels, 512, must be visible and at least
        // one must not.
        for (int cell : pv::stripe::kUsedCells) {
            ASSERT_LT(cell, s.Images()) << file;
            // Count clearly visible pixels of the cell in the stripe itself.
            int visible = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) visible += pv::ArgbA(s.Bitmap().At(cell * 64 + x, y)) > 128;
            EXPECT_GT(visible, 64 * 64 / 8) << file << " cell " << cell;
            EXPECT_LT(visible, 64 * 64) << file << " cell " << cell << " leaves no margin";
        }
    }
}

TEST(ShippedSkinStripes, QuietNavigationIconsAreGreyAndSelectedOnesAreNot) {
    TStripeSkinner s;
    ASSERT_TRUE(s.LoadFromStripeFile(skintest::BuiltProgramFolder() + L"\\skins\\default\\stripe.png"));
    for (int k = 0; k < 7; ++k) {
        int coloured = 0;
        const SkinImage quiet = s.GetOnePngImage(32, pv::stripe::NaviNormalFirst + k, false, 1.0f);
        const SkinImage active = s.GetOnePngImage(32, pv::stripe::NaviActiveFirst + k, false, 1.0f);
        // Chroma is the spread between the largest and smallest of red, green and blue; a grey
        // pixel has chroma 0.
        auto chroma = [](Argb p) {
            const int r = pv::ArgbR(p), g = pv::ArgbG(p), b = pv::ArgbB(p);
            return std::max({r, g, b}) - std::min({r, g, b});
        };
        int colouredQuiet = 0;
        // Only clearly opaque pixels, alpha above 200, count: a quiet icon may have none with
        // chroma above 6, while each selected one needs more than ten with chroma above 40, for
        // the seven entries from NaviNormalFirst and NaviActiveFirst.
        for (size_t i = 0; i < quiet.pixels.size(); ++i) {
            if (pv::ArgbA(quiet.pixels[i]) > 200 && chroma(quiet.pixels[i]) > 6) ++colouredQuiet;
            if (pv::ArgbA(active.pixels[i]) > 200 && chroma(active.pixels[i]) > 40) ++coloured;
        }
        EXPECT_EQ(colouredQuiet, 0) << "quiet entry " << k << " is grey";
        EXPECT_GT(coloured, 10) << "selected entry " << k << " is in colour";
    }
}

}  // namespace
