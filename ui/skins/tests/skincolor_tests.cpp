// Colour texts of skin.ini: every accepted form, the conversion's byte order, and what happens
// with texts that are no colour.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/environment.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/tests/skins_test_util.h"

namespace {

using pv::SkinColor;

struct ColorCase {
    const wchar_t* text;
    SkinColor expected;
};

// Colour names of the standard table: fixed colours have red in the low byte, system colours
// are 0xFF000000 + the system colour index.
const ColorCase kNames[] = {
    {L"clBlack", 0x000000},        {L"clMaroon", 0x000080},      {L"clGreen", 0x008000},
    {L"clOlive", 0x008080},        {L"clNavy", 0x800000},        {L"clPurple", 0x800080},
    {L"clTeal", 0x808000},         {L"clGray", 0x808080},        {L"clSilver", 0xC0C0C0},
    {L"clRed", 0x0000FF},          {L"clLime", 0x00FF00},        {L"clYellow", 0x00FFFF},
    {L"clBlue", 0xFF0000},         {L"clFuchsia", 0xFF00FF},     {L"clAqua", 0xFFFF00},
    {L"clWhite", 0xFFFFFF},        {L"clMoneyGreen", 0xC0DCC0},  {L"clSkyBlue", 0xF0CAA6},
    {L"clCream", 0xF0FBFF},        {L"clMedGray", 0xA4A0A0},     {L"clNone", 0x1FFFFFFF},
    {L"clDefault", 0x20000000},    {L"clScrollBar", 0xFF000000}, {L"clBackground", 0xFF000001},
    {L"clBtnFace", 0xFF00000F},    {L"clWindow", 0xFF000005},    {L"clWindowText", 0xFF000008},
    {L"clHighlight", 0xFF00000D},  {L"clBtnShadow", 0xFF000010}, {L"clGrayText", 0xFF000011},
    {L"clInfoBk", 0xFF000018},     {L"clHotLight", 0xFF00001A},  {L"clMenuBar", 0xFF00001E},
    {L"clWHITE", 0xFFFFFF},        {L"CLBTNFACE", 0xFF00000F},   {L"clbtnface", 0xFF00000F},
};

// Numbers, and the two "$" forms that are written in web order.
const ColorCase kNumbers[] = {
    {L"", 0},
    {L"0", 0},
    {L"255", 0x0000FF},
    {L"16711680", 0xFF0000},
    {L"+32768", 0x008000},
    {L"-16777201", 0xFF00000F},   // clBtnFace as a signed number
    {L"2147483647", 0x7FFFFFFF},
    {L"-2147483648", 0x80000000},
    {L"$FF8000", 0x0080FF},       // red 255, green 128, blue 0
    {L"$ff8000", 0x0080FF},
    {L"$123456", 0x563412},
    {L"$00FF00", 0x00FF00},
    {L"$000000", 0x000000},
    {L"$800000FF", 0x80FF0000},   // alpha $80, then blue, green, red
    {L"$11223344", 0x11443322},
    {L"$FF000000", 0xFF000000},
    {L"$FF", 0x0000FF},           // other lengths: the value itself
    {L"$12345", 0x012345},
    {L"$1234567", 0x01234567},
    {L"$0", 0},
};

const wchar_t* const kMalformed[] = {
    L"#FF0000", L"red", L"clReddish", L"$", L"$GG0000", L"$12345G", L"$FF00000G", L"12abc", L"1.5", L"--5",
    L"+", L"2147483648", L"-2147483649", L"$1234567890", L"0x10", L" clRed x",
};

TEST(SkinColorText, ColourNamesOfTheStandardTable) {
    for (const ColorCase& c : kNames) {
        SkinColor v = 0x12345678;
        EXPECT_TRUE(pv::ConvertSkinColorText(c.text, v)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(SkinColorText, NumbersAndHexadecimalForms) {
    for (const ColorCase& c : kNumbers) {
        SkinColor v = 0x12345678;
        EXPECT_TRUE(pv::ConvertSkinColorText(c.text, v)) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(SkinColorText, TextsThatAreNoColourAreRefused) {
    for (const wchar_t* text : kMalformed) {
        SkinColor v = 0x12345678;
        EXPECT_FALSE(pv::ConvertSkinColorText(text, v)) << text;
        EXPECT_EQ(v, 0u) << text;
    }
}

TEST(SkinColorText, SystemColoursResolveThroughTheSystem) {
    EXPECT_EQ(pv::SkinColorToRGB(0xFF00000F), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pv::SkinColorToRGB(0xFF000005), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pv::SkinColorToRGB(0x0080FF), 0x0080FFu);
    EXPECT_EQ(pv::SkinColorToRGB(0x80FF0000), 0xFF0000u);  // the alpha byte is dropped
}

// ---- through skin.ini ------------------------------------------------------------------------

class SkinIniColor : public ::testing::Test {
protected:
    void SetUp() override {
        program_.Write(L"skins\\default\\skin.ini",
                       skintest::IniText({{"Colors",
                                           {{"Fine", "$00FF00"},
                                            {"BadHere", "$0000FF"},
                                            {"BadBoth", "nonsense"},
                                            {"OnlyInDefault", "clRed"}}}}));
        saved_ = pv::ProgramFolder;
        pv::ProgramFolder = program_.folder();
    }
    void TearDown() override { pv::ProgramFolder = saved_; }

    std::wstring WriteIni(const std::wstring& name, const std::string& text) {
        program_.Write(L"skins\\" + name + L"\\skin.ini", text);
        return program_.skins() + L"\\" + name + L"\\skin.ini";
    }

    skintest::FakeProgram program_;
    std::wstring saved_;
};

TEST_F(SkinIniColor, EveryFormReadsFromTheFile) {
    struct Row {
        const char* key;
        const char* text;
        SkinColor expected;
    };
    const Row rows[] = {
        {"Name", "clWhite", 0xFFFFFF},     {"System", "clBtnFace", 0xFF00000F}, {"Decimal", "65280", 0x00FF00},
        {"Signed", "-16777211", 0xFF000005}, {"Web", "$FF8000", 0x0080FF},      {"Alpha", "$800000FF", 0x80FF0000},
        {"Value", "$FF", 0x0000FF},        {"Spaces", "  $FF8000  ", 0x0080FF}, {"Empty", "", 0},
    };
    std::vector<std::pair<std::string, std::string>> keys;
    for (const Row& r : rows) keys.emplace_back(r.key, r.text);
    const std::wstring ini = WriteIni(L"forms", skintest::IniText({{"Test", keys}}));
    skintest::DebugLogCapture log;
    for (const Row& r : rows) {
        const std::wstring key(r.key, r.key + strlen(r.key));
        EXPECT_EQ(pv::ReadSkinColor(ini, L"Test", key), r.expected) << r.key;
    }
    EXPECT_EQ(log.Text(), L"") << "valid colours write no debug line";
}

TEST_F(SkinIniColor, MissingFileSectionOrKeyGivesZero) {
    const std::wstring ini = WriteIni(L"sparse", skintest::IniText({{"Colors", {{"Fine", "$00FF00"}}}}));
    skintest::DebugLogCapture log;
    EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", L"Absent"), 0u);
    EXPECT_EQ(pv::ReadSkinColor(ini, L"NoSection", L"Fine"), 0u);
    // An absent key is no fault: the default skin's value is not used.
    EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", L"OnlyInDefault"), 0u);
    EXPECT_EQ(pv::ReadSkinColor(program_.skins() + L"\\nothing\\skin.ini", L"Colors", L"Fine"), 0u);
    EXPECT_EQ(log.Text(), L"");
}

TEST_F(SkinIniColor, NoColourFallsBackToTheDefaultSkinWithADebugLine) {
    const std::wstring ini = WriteIni(L"broken", skintest::IniText({{"Colors",
                                                                       {{"Fine", "$FF0000"},
                                                                        {"BadHere", "#FF0000"},
                                                                        {"BadBoth", "#00FF00"},
                                                                        {"OnlyHere", "bogus"}}}}));
    struct Row {
        const wchar_t* key;
        SkinColor expected;
        const wchar_t* logged;  // a piece of the debug line, or nullptr for none
    };
    const Row rows[] = {
        {L"Fine", 0x0000FF, nullptr},
        {L"BadHere", 0xFF0000, L"BadHere"},    // the default skin's $0000FF
        {L"BadBoth", 0, L"BadBoth"},           // the default's value is no colour either
        {L"OnlyHere", 0, L"OnlyHere"},         // the default has no such key
    };
    for (const Row& r : rows) {
        skintest::DebugLogCapture log;
        EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", r.key), r.expected) << r.key;
        if (r.logged) {
            EXPECT_TRUE(log.Contains(r.logged)) << r.key << ": " << log.Text();
            EXPECT_TRUE(log.Contains(L"ReadSkinColor")) << log.Text();
        } else {
            EXPECT_EQ(log.Text(), L"") << r.key;
        }
    }
}

TEST_F(SkinIniColor, NoColourInTheDefaultSkinItselfGivesZero) {
    skintest::DebugLogCapture log;
    EXPECT_EQ(pv::ReadSkinColor(pv::DefaultSkinIni(), L"Colors", L"BadBoth"), 0u);
    EXPECT_TRUE(log.Contains(L"BadBoth"));
    EXPECT_EQ(pv::ReadSkinColor(pv::DefaultSkinIni(), L"Colors", L"Fine"), 0x00FF00u);
}

TEST_F(SkinIniColor, TextsAndTheirPresence) {
    const std::wstring ini = WriteIni(L"texts", skintest::IniText({{"SkinInfo", {{"DisplayName", "Night Sky"},
                                                                                  {"Display2", ""}}},
                                                                     {"PV9", {{"ToolsPageHeaderFontColorHTML",
                                                                               "#123abc"}}}}));
    const std::wstring other = WriteIni(L"plain", skintest::IniText({{"SkinInfo", {{"Display1", "x"}}}}));
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"Night Sky");
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"Display1"), L"");
    EXPECT_TRUE(pv::SkinValueExists(ini, L"SkinInfo", L"Display2"));
    EXPECT_FALSE(pv::SkinValueExists(ini, L"SkinInfo", L"Display1"));
    EXPECT_FALSE(pv::SkinValueExists(program_.skins() + L"\\none\\skin.ini", L"SkinInfo", L"DisplayName"));
    EXPECT_EQ(pv::ReadSkinText(program_.skins() + L"\\none\\skin.ini", L"SkinInfo", L"DisplayName"), L"");
    EXPECT_EQ(pv::ToolsPageHeaderColorHtml(ini), L"#123abc");
    EXPECT_EQ(pv::ToolsPageHeaderColorHtml(other), L"#f0ac2b");
}

// ---- the skins the build ships --------------------------------------------------------------

TEST(ShippedSkinColors, EveryColourOfEveryShippedSkinIsValid) {
    const std::wstring skins = skintest::BuiltProgramFolder() + L"\\skins";
    const std::pair<const wchar_t*, std::vector<const wchar_t*>> colourKeys[] = {
        {L"BrioButtons",
         {L"FontColor", L"ActionButtonFontColor", L"BorderColor_Normal", L"BorderColor_Hover",
          L"BorderColor_Disabled"}},
        {L"Navi", {L"Font_Normal", L"Font_Normal_Shadow", L"Font_Down", L"Font_Down_Shadow"}},
        {L"HX14_MainMenuButton", {L"Color", L"ColorTo", L"ColorMirror", L"ColorMirrorTo"}},
        {L"PV9", {L"NaviFontColorDown", L"HeaderColor"}},
        {L"StartPage",
         {L"BackgroundColor", L"FontColorOnBackground", L"LastLogBoxFontColor", L"StatusFontColorSmall",
          L"IconBackgroundKacheln", L"IconBackgroundLastLoged", L"UninstallKachel_FontColor",
          L"UninstallButton_BorderColor", L"UninstallButton_FontColor", L"InfoBoxFontColor", L"InfoBoxFontColorBIG"}},
        {L"StartScreens", {L"FontColor_Logger_Normal"}},
        {L"Navi_resizeable", {L"Selector_ColorFrom", L"Selector_ColorTo", L"FontColor_Normal", L"FontColor_Down"}},
    };
    for (const wchar_t* skin : {L"default", L"dark"}) {
        const std::wstring ini = skins + L"\\" + skin + L"\\skin.ini";
        ASSERT_TRUE(::GetFileAttributesW(ini.c_str()) != INVALID_FILE_ATTRIBUTES) << ini;
        for (const auto& [section, keys] : colourKeys) {
            for (const wchar_t* key : keys) {
                ASSERT_TRUE(pv::SkinValueExists(ini, section, key)) << skin << " " << section << "." << key;
                SkinColor v = 0;
                EXPECT_TRUE(pv::ConvertSkinColorText(pv::ReadSkinText(ini, section, key), v))
                    << skin << " " << section << "." << key;
            }
        }
        // The category-button colours are drawn as brushes with alpha: they must not be invisible.
        for (const wchar_t* key : {L"Font_Normal", L"Font_Down"}) {
            SkinColor v = 0;
            ASSERT_TRUE(pv::ConvertSkinColorText(pv::ReadSkinText(ini, L"Navi", key), v));
            EXPECT_EQ(v >> 24, 0xFFu) << skin << " Navi." << key;
        }
        EXPECT_FALSE(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName").empty()) << skin;
        EXPECT_EQ(pv::ReadSkinText(ini, L"StartPage", L"HTML_TextColor_StatusOn").substr(0, 1), L"#") << skin;
    }
    // The two skins differ where it shows.
    EXPECT_NE(pv::ReadSkinColor(skins + L"\\default\\skin.ini", L"StartPage", L"BackgroundColor"),
              pv::ReadSkinColor(skins + L"\\dark\\skin.ini", L"StartPage", L"BackgroundColor"));
}

}  // namespace
