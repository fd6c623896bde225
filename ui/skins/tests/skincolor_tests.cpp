// Colour texts of skin.ini: every accepted form, the conversion's byte order, and what happens
// with texts that are no colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/environment.h"
#include "foundation/textutil.h"
#include "ui/skins/skin_ini.h"
#include "ui/skins/tests/skins_test_util.h"

namespace {

using pv::SkinColor;

// The tables of colour texts are in skin_color_parse_tests.cpp; here the reader reaches them.
TEST(SkinColorText, TheReaderUsesTheParser) {
    // v starts with a value no case produces, so each check sees what the call wrote. The
    // six-digit text $FF8000 comes back byte-reversed: FF lands in the low byte, 80 in the middle,
    // 00 on top, giving 0x0080FF.
    SkinColor v = 0x12345678;
    EXPECT_TRUE(pv::ConvertSkinColorText(L"$FF8000", v));
    EXPECT_EQ(v, 0x0080FFu);
    EXPECT_TRUE(pv::SkinColorFromName(L"CLBTNFACE", v));
    EXPECT_EQ(v, 0xFF000000u | COLOR_BTNFACE);
    // A rejected text returns false and still overwrites v with 0, dropping the button-face value
    // left there by the call before.
    EXPECT_FALSE(pv::ConvertSkinColorText(L"#FF0000", v));
    EXPECT_EQ(v, 0u);
}

TEST(SkinColorText, SystemColoursResolveThroughTheSystem) {
    // A value whose top byte is 0xFF is looked up as a system colour by its low byte: 0x0F is
    // COLOR_BTNFACE, 0x05 is COLOR_WINDOW. 0x80FF0000 has top byte 0x80, so it is taken as RGB.
    EXPECT_EQ(pv::SkinColorToRGB(0xFF00000F), ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(pv::SkinColorToRGB(0xFF000005), ::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pv::SkinColorToRGB(0x0080FF), 0x0080FFu);
    EXPECT_EQ(pv::SkinColorToRGB(0x80FF0000), 0xFF0000u);  // the alpha byte is dropped
}

// ---- through skin.ini ------------------------------------------------------------------------

class SkinIniColor : public ::testing::Test {
protected:
    void SetUp() override {
        // The default skin gives the fallback tests something to fall back on: BadHere is valid
        // here but broken in the skin a test writes, BadBoth is broken in both, and OnlyInDefault
        // shows that an absent key is not taken from here.
        program_.Write(L"skins\\default\\skin.ini",
                       skintest::IniText({{"Colors",
                                           {{"Fine", "$00FF00"},
                                            {"BadHere", "$0000FF"},
                                            {"BadBoth", "nonsense"},
                                            {"OnlyInDefault", "clRed"}}}}));
        // The default skin is found below the global program folder, so that folder is pointed at
        // the fake one; TearDown puts the saved value back so later tests see the folder they
        // started with.
        saved_ = pv::ProgramFolder;
        pv::ProgramFolder = program_.folder();
    }
    void TearDown() override { pv::ProgramFolder = saved_; }

    // Writes skins\<name>\skin.ini in the fake program folder and returns its full path, ready to
    // pass to the reader.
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
    // Worked values: decimal 65280 is 0x00FF00; -16777211 wraps to 0xFF000005 as an unsigned
    // 32-bit value, a system colour; $800000FF keeps its top byte 0x80 and reverses the other
    // three, so 0000FF becomes 0xFF0000; the short $FF is not reordered and stays 0x0000FF;
    // surrounding spaces are ignored; an empty value gives 0.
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
        // Widens the key one char at a time, which is enough because every key in the table is
        // plain ASCII.
        const std::wstring key(r.key, r.key + strlen(r.key));
        EXPECT_EQ(pv::ReadSkinColor(ini, L"Test", key), r.expected) << r.key;
    }
    // An empty value reads as 0 yet counts as no fault, so the whole table, Empty included, must
    // leave the log untouched.
    EXPECT_EQ(log.Text(), L"") << "valid colours write no debug line";
}

TEST_F(SkinIniColor, MissingFileSectionOrKeyGivesZero) {
    const std::wstring ini = WriteIni(L"sparse", skintest::IniText({{"Colors", {{"Fine", "$00FF00"}}}}));
    skintest::DebugLogCapture log;
    // Neither an absent key nor an absent section is a fault: both give 0 and no debug line.
    EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", L"Absent"), 0u);
    EXPECT_EQ(pv::ReadSkinColor(ini, L"NoSection", L"Fine"), 0u);
    // An absent key is no fault: the default skin's value is not used.
    EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", L"OnlyInDefault"), 0u);
    // This skin folder was never written, so the file itself is missing.
    EXPECT_EQ(pv::ReadSkinColor(program_.skins() + L"\\nothing\\skin.ini", L"Colors", L"Fine"), 0u);
    EXPECT_EQ(log.Text(), L"");
}

TEST_F(SkinIniColor, NoColourFallsBackToTheDefaultSkinWithADebugLine) {
    // Fine is valid, so the default skin is never consulted for it; the other three are no colour,
    // so the reader turns to the default's value for the same key.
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
        // A fresh capture per row, so one row's debug line cannot satisfy or spoil another row's
        // check.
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
    // Reading the default skin itself has nowhere further to fall back: the broken value gives 0,
    // still with a debug line, while a valid key reads normally.
    EXPECT_EQ(pv::ReadSkinColor(pv::DefaultSkinIni(), L"Colors", L"BadBoth"), 0u);
    EXPECT_TRUE(log.Contains(L"BadBoth"));
    EXPECT_EQ(pv::ReadSkinColor(pv::DefaultSkinIni(), L"Colors", L"Fine"), 0x00FF00u);
}

TEST_F(SkinIniColor, TextsAndTheirPresence) {
    // Display2 has an empty value so presence and emptiness can be told apart; the PV9 key holds
    // an HTML colour text that is returned as written, not converted.
    const std::wstring ini = WriteIni(L"texts", skintest::IniText({{"SkinInfo", {{"DisplayName", "Night Sky"},
                                                                                  {"Display2", ""}}},
                                                                     {"PV9", {{"ToolsPageHeaderFontColorHTML",
                                                                               "#123abc"}}}}));
    const std::wstring other = WriteIni(L"plain", skintest::IniText({{"SkinInfo", {{"Display1", "x"}}}}));
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"Night Sky");
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"Display1"), L"");
    EXPECT_TRUE(pv::SkinValueExists(ini, L"SkinInfo", L"Display2"));
    EXPECT_FALSE(pv::SkinValueExists(ini, L"SkinInfo", L"Display1"));
    // A missing file reports the key absent and its text empty, with no failure.
    EXPECT_FALSE(pv::SkinValueExists(program_.skins() + L"\\none\\skin.ini", L"SkinInfo", L"DisplayName"));
    EXPECT_EQ(pv::ReadSkinText(program_.skins() + L"\\none\\skin.ini", L"SkinInfo", L"DisplayName"), L"");
    EXPECT_EQ(pv::ToolsPageHeaderColorHtml(ini), L"#123abc");
    // The plain file has no PV9 section and neither has the fake default skin, so this text comes
    // from the function itself.
    EXPECT_EQ(pv::ToolsPageHeaderColorHtml(other), L"#f0ac2b");
}

// Sets a file's last write time; false when the file cannot be opened.
bool SetWriteTime(const std::wstring& file, const FILETIME& t) {
    // Opens with FILE_WRITE_ATTRIBUTES only, which is all SetFileTime needs; the share flags let
    // the open succeed while other handles to the file are open for reading or writing.
    const HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Null creation and access times leave those two untouched; only the last write time changes.
    const bool ok = ::SetFileTime(h, nullptr, nullptr, &t) != FALSE;
    ::CloseHandle(h);
    return ok;
}
FILETIME WriteTime(const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA a{};
    ::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &a);
    return a.ftLastWriteTime;
}
// FILETIME counts 100-nanosecond units in two 32-bit halves; joining them into one 64-bit number
// lets seconds be added with a carry between halves. Ten seconds add 100,000,000 units.
FILETIME Later(FILETIME t, uint64_t seconds) {
    ULARGE_INTEGER u{};
    u.LowPart = t.dwLowDateTime;
    u.HighPart = t.dwHighDateTime;
    u.QuadPart += seconds * 10000000ull;
    return {u.LowPart, u.HighPart};
}

// The reader keeps what it parsed; a file written again must be read again, whether only its
// time or only its size tells.
TEST_F(SkinIniColor, AFileWrittenAgainIsReadAgain) {
    // first is the baseline; both later versions are stamped relative to it so the write time can
    // be moved or held still at will.
    const std::wstring ini = WriteIni(L"edited", "[SkinInfo]\r\nDisplayName=One\r\n");
    const FILETIME first = WriteTime(ini);
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"One");

    // One and Two have the same length, so only the time, moved 10 seconds on, marks this version
    // as new.
    WriteIni(L"edited", "[SkinInfo]\r\nDisplayName=Two\r\n");  // the same size
    ASSERT_TRUE(SetWriteTime(ini, Later(first, 10)));
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"Two");

    // Three is longer than Two, and its time is set equal to the previous version's, so only the
    // size shows the change.
    WriteIni(L"edited", "[SkinInfo]\r\nDisplayName=Three\r\n");
    ASSERT_TRUE(SetWriteTime(ini, Later(first, 10)));  // the same time as the last version
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"Three");
    EXPECT_EQ(pv::ReadSkinColor(ini, L"SkinInfo", L"Absent"), 0u);

    // Once the file is deleted, what was parsed before must not answer: the key is absent and the
    // text empty.
    ASSERT_TRUE(::DeleteFileW(ini.c_str()));
    EXPECT_FALSE(pv::SkinValueExists(ini, L"SkinInfo", L"DisplayName"));
    EXPECT_EQ(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName"), L"");
}

// What a skin author may write: the reader follows the profile functions' rules in every
// encoding they read (the rules themselves are tested in foundation's ini tests).
TEST_F(SkinIniColor, FilesAreReadAsTheProfileFunctionsReadThem) {
    // Each line tests one rule: a ; comment line with a non-ASCII star; spaces around key and
    // value and the quotes are stripped; Display1 first appears without =, and the reader must
    // report it absent though Display1=hidden follows; Fine and fine are one key, so the first
    // wins; the later [skininfo] repeats the section in another case and its Display2 is not seen.
    const std::u16string text =
        u"; Night Sky \u2605\r\n[SkinInfo]\r\n DisplayName = \"Night Sky \u2605\" \r\nDisplay1\r\nDisplay1=hidden\r\n"
        u"[Colors]\r\nFine=$FF0000\r\nfine=$00FF00\r\n[skininfo]\r\nDisplay2=never read\r\n";
    // UTF-16 little-endian: the bytes FF FE as byte order mark, then each code unit low byte
    // first; the star is a single unit, so no surrogate pairs arise.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : text) {
        utf16.push_back(static_cast<char>(c & 0xFF));
        utf16.push_back(static_cast<char>(c >> 8));
    }
    const std::string utf8 = "\xEF\xBB\xBF" + pv::ToUtf8(pv::FromU16(text));
    for (const auto& [name, bytes] : {std::pair{L"utf16", utf16}, std::pair{L"utf8", utf8}}) {
        const std::wstring ini = WriteIni(name, bytes);
        // Section and key are asked for in another case, so the lookup must ignore case.
        EXPECT_EQ(pv::ReadSkinText(ini, L"SKININFO", L"displayname"), L"Night Sky \u2605") << name;
        EXPECT_FALSE(pv::SkinValueExists(ini, L"SkinInfo", L"Display1")) << name;
        EXPECT_FALSE(pv::SkinValueExists(ini, L"SkinInfo", L"Display2")) << name;
        EXPECT_EQ(pv::ReadSkinColor(ini, L"Colors", L"Fine"), 0x0000FFu) << name;
    }
}

// ---- the skins the build ships --------------------------------------------------------------

TEST(ShippedSkinColors, EveryColourOfEveryShippedSkinIsValid) {
    // Reads the skins in the built program folder, not the fake one, so this test needs a finished
    // build.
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
                // Presence is asserted first so an absent key is reported as missing rather than
                // as a bad colour.
                ASSERT_TRUE(pv::SkinValueExists(ini, section, key)) << skin << " " << section << "." << key;
                SkinColor v = 0;
                // The raw text is converted here rather than read with ReadSkinColor, whose
                // fallback to the default skin would hide a broken value in the dark skin.
                EXPECT_TRUE(pv::ConvertSkinColorText(pv::ReadSkinText(ini, section, key), v))
                    << skin << " " << section << "." << key;
            }
        }
        // The category-button colours are drawn as brushes with alpha: they must not be invisible.
        for (const wchar_t* key : {L"Font_Normal", L"Font_Down"}) {
            SkinColor v = 0;
            ASSERT_TRUE(pv::ConvertSkinColorText(pv::ReadSkinText(ini, L"Navi", key), v));
            // The top byte must be 0xFF; a six-digit text such as $FF8000 gives 0x0080FF, top byte
            // 0, and would fail, while an eight-digit text with FF in front or a system colour
            // name passes.
            EXPECT_EQ(v >> 24, 0xFFu) << skin << " Navi." << key;
        }
        EXPECT_FALSE(pv::ReadSkinText(ini, L"SkinInfo", L"DisplayName").empty()) << skin;
        // This value is HTML text, so only its leading # is checked.
        EXPECT_EQ(pv::ReadSkinText(ini, L"StartPage", L"HTML_TextColor_StatusOn").substr(0, 1), L"#") << skin;
    }
    // The two skins differ where it shows.
    EXPECT_NE(pv::ReadSkinColor(skins + L"\\default\\skin.ini", L"StartPage", L"BackgroundColor"),
              pv::ReadSkinColor(skins + L"\\dark\\skin.ini", L"StartPage", L"BackgroundColor"));
}

}  // namespace
