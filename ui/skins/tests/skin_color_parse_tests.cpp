// Colour texts of skin.ini: every accepted form, the conversion's byte order, and what happens
// with texts that are no colour. Builds for Windows and natively.
#include <gtest/gtest.h>

#include <string>

#include "ui/skins/skin_color_parse.h"

using namespace pv;

namespace {

std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

struct ColorCase {
    std::u16string_view text;
    uint32_t expected;
};

// Colour names of the standard table: fixed colours have red in the low byte, system colours
// are 0xFF000000 + the system colour index.
const ColorCase kNames[] = {
    {u"clBlack", 0x000000},        {u"clMaroon", 0x000080},      {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},        {u"clNavy", 0x800000},        {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},         {u"clGray", 0x808080},        {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},          {u"clLime", 0x00FF00},        {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},         {u"clFuchsia", 0xFF00FF},     {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},        {u"clMoneyGreen", 0xC0DCC0},  {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},        {u"clMedGray", 0xA4A0A0},     {u"clNone", 0x1FFFFFFF},
    {u"clDefault", 0x20000000},    {u"clScrollBar", 0xFF000000}, {u"clBackground", 0xFF000001},
    {u"clBtnFace", 0xFF00000F},    {u"clWindow", 0xFF000005},    {u"clWindowText", 0xFF000008},
    {u"clHighlight", 0xFF00000D},  {u"clBtnShadow", 0xFF000010}, {u"clGrayText", 0xFF000011},
    {u"clInfoBk", 0xFF000018},     {u"clHotLight", 0xFF00001A},  {u"clMenuBar", 0xFF00001E},
    {u"clWHITE", 0xFFFFFF},        {u"CLBTNFACE", 0xFF00000F},   {u"clbtnface", 0xFF00000F},
};

// Numbers, and the two "$" forms that are written in web order.
const ColorCase kNumbers[] = {
    {u"", 0},
    {u"0", 0},
    {u"255", 0x0000FF},
    {u"16711680", 0xFF0000},
    {u"+32768", 0x008000},
    {u"-16777201", 0xFF00000F},   // clBtnFace as a signed number
    {u"2147483647", 0x7FFFFFFF},
    {u"-2147483648", 0x80000000},
    {u"$FF8000", 0x0080FF},       // red 255, green 128, blue 0
    {u"$ff8000", 0x0080FF},
    {u"$123456", 0x563412},
    {u"$00FF00", 0x00FF00},
    {u"$000000", 0x000000},
    {u"$800000FF", 0x80FF0000},   // alpha $80, then blue, green, red
    {u"$11223344", 0x11443322},
    {u"$FF000000", 0xFF000000},
    {u"$FF", 0x0000FF},           // other lengths: the value itself
    {u"$12345", 0x012345},
    {u"$1234567", 0x01234567},
    {u"$0", 0},
};

const std::u16string_view kMalformed[] = {
    u"#FF0000", u"red", u"clReddish", u"$", u"$GG0000", u"$12345G", u"$FF00000G", u"12abc", u"1.5", u"--5",
    u"+", u"2147483648", u"-2147483649", u"$1234567890", u"0x10", u" clRed x",
};

TEST(SkinColorParse, ColourNamesOfTheStandardTable) {
    for (const ColorCase& c : kNames) {
        uint32_t v = 0x12345678;
        EXPECT_TRUE(skincolor::FromText(c.text, v)) << Narrow(c.text);
        EXPECT_EQ(v, c.expected) << Narrow(c.text);
    }
}

TEST(SkinColorParse, NumbersAndHexadecimalForms) {
    for (const ColorCase& c : kNumbers) {
        uint32_t v = 0x12345678;
        EXPECT_TRUE(skincolor::FromText(c.text, v)) << Narrow(c.text);
        EXPECT_EQ(v, c.expected) << Narrow(c.text);
    }
}

TEST(SkinColorParse, TextsThatAreNoColourAreRefused) {
    for (std::u16string_view text : kMalformed) {
        uint32_t v = 0x12345678;
        EXPECT_FALSE(skincolor::FromText(text, v)) << Narrow(text);
        EXPECT_EQ(v, 0u) << Narrow(text);
    }
}

}  // namespace
