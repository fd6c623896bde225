/*
 * Turns the text of a skin colour into a 32-bit value. FromText accepts an empty string as 0,
 * rewrites six- and eight-digit "$" hexadecimal so that red ends up in the low byte, and then
 * tries a colour name before a number. FromName searches the fixed table case-insensitively, and
 * ConvertNumber takes decimal or "$" hexadecimal. On failure FromText returns false with out left
 * at 0; FromName leaves out untouched when it finds no match.
 */
#include "ui/skins/skin_color_parse.h"

#include <string>

#include "foundation/text_parse.h"

namespace pv::skincolor {

namespace {

// One entry of the lookup table: the name compared against, and the value returned for it.
struct NamedColor {
    std::u16string_view name;
    uint32_t value;
};

// The system's colour indices, as the colour table of the system numbers them.
enum SystemIndex : uint32_t {
    ScrollBar = 0, Background = 1, ActiveCaption = 2, InactiveCaption = 3, Menu = 4, Window = 5,
    WindowFrame = 6, MenuText = 7, WindowText = 8, CaptionText = 9, ActiveBorder = 10, InactiveBorder = 11,
    AppWorkspace = 12, Highlight = 13, HighlightText = 14, BtnFace = 15, BtnShadow = 16, GrayText = 17,
    BtnText = 18, InactiveCaptionText = 19, BtnHighlight = 20, DkShadow3D = 21, Light3D = 22, InfoText = 23,
    InfoBk = 24, HotLight = 26, GradientActiveCaption = 27, GradientInactiveCaption = 28, MenuHilight = 29,
    MenuBar = 30,
};
// ORs kSystem into the index, so system entries carry the index in their low bits.
constexpr uint32_t Sys(uint32_t index) { return kSystem | index; }

// The standard colour table: fixed colours (red in the low byte) and system colours.
constexpr NamedColor kColorTable[] = {
    {u"clBlack", 0x000000},
    {u"clMaroon", 0x000080},
    {u"clGreen", 0x008000},
    {u"clOlive", 0x008080},
    {u"clNavy", 0x800000},
    {u"clPurple", 0x800080},
    {u"clTeal", 0x808000},
    {u"clGray", 0x808080},
    {u"clSilver", 0xC0C0C0},
    {u"clRed", 0x0000FF},
    {u"clLime", 0x00FF00},
    {u"clYellow", 0x00FFFF},
    {u"clBlue", 0xFF0000},
    {u"clFuchsia", 0xFF00FF},
    {u"clAqua", 0xFFFF00},
    {u"clWhite", 0xFFFFFF},
    {u"clMoneyGreen", 0xC0DCC0},
    {u"clSkyBlue", 0xF0CAA6},
    {u"clCream", 0xF0FBFF},
    {u"clMedGray", 0xA4A0A0},
    {u"clActiveBorder", Sys(ActiveBorder)},
    {u"clActiveCaption", Sys(ActiveCaption)},
    {u"clAppWorkSpace", Sys(AppWorkspace)},
    {u"clBackground", Sys(Background)},
    {u"clBtnFace", Sys(BtnFace)},
    {u"clBtnHighlight", Sys(BtnHighlight)},
    {u"clBtnShadow", Sys(BtnShadow)},
    {u"clBtnText", Sys(BtnText)},
    {u"clCaptionText", Sys(CaptionText)},
    {u"clDefault", kDefault},
    {u"clGradientActiveCaption", Sys(GradientActiveCaption)},
    {u"clGradientInactiveCaption", Sys(GradientInactiveCaption)},
    {u"clGrayText", Sys(GrayText)},
    {u"clHighlight", Sys(Highlight)},
    {u"clHighlightText", Sys(HighlightText)},
    {u"clHotLight", Sys(HotLight)},
    {u"clInactiveBorder", Sys(InactiveBorder)},
    {u"clInactiveCaption", Sys(InactiveCaption)},
    {u"clInactiveCaptionText", Sys(InactiveCaptionText)},
    {u"clInfoBk", Sys(InfoBk)},
    {u"clInfoText", Sys(InfoText)},
    {u"clMenu", Sys(Menu)},
    {u"clMenuBar", Sys(MenuBar)},
    {u"clMenuHighlight", Sys(MenuHilight)},
    {u"clMenuText", Sys(MenuText)},
    {u"clNone", kNone},
    {u"clScrollBar", Sys(ScrollBar)},
    {u"cl3DDkShadow", Sys(DkShadow3D)},
    {u"cl3DLight", Sys(Light3D)},
    {u"clWindow", Sys(Window)},
    {u"clWindowFrame", Sys(WindowFrame)},
    {u"clWindowText", Sys(WindowText)},
};

// Returns -1 for anything that is not a hexadecimal digit, which ConvertNumber treats as a
// failure.
int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A number in the standard conversion's forms: decimal with an optional sign, or "$" followed by
// hexadecimal digits (the 32-bit value itself, at most 8 significant digits).
bool ConvertNumber(std::u16string_view text, uint32_t& out) {
    if (text.empty()) return false;
    // Leading zeros are accepted because only the value is checked. "$FF" gives 255, and any value
    // above 0xFFFFFFFF fails at once.
    if (text[0] == u'$') {
        if (text.size() < 2) return false;
        uint64_t v = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return false;
        }
        out = static_cast<uint32_t>(v);
        return true;
    }
    size_t i = 0;
    bool negative = false;
    // One sign is allowed; "-" or "+" on its own fails below, since no digits follow.
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i] - u'0');
        // The magnitude may reach 0x80000000 here, so that -2147483648 passes.
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    // After the sign is applied, 2147483648 without a minus sign is rejected here.
    if (v > 0x7FFFFFFFLL || v < -0x80000000LL) return false;
    // Negative numbers wrap through int32_t, so "-1" gives 0xFFFFFFFF.
    out = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
}

}  // namespace

// A linear search that returns the first entry whose name matches in any letter case.
bool FromName(std::u16string_view name, uint32_t& out) {
    for (const NamedColor& c : kColorTable) {
        if (text::EqualsI(name, c.name)) {
            out = c.value;
            return true;
        }
    }
    return false;
}

bool FromText(std::u16string_view text, uint32_t& out) {
    out = 0;
    // Empty text is a valid colour of 0.
    if (text.empty()) return true;
    std::u16string number(text);
    // "$112233" becomes "$332211", and so 0x332211, with the red 0x11 in the low byte; other "$"
    // lengths are converted as they stand.
    if (text[0] == u'$' && text.size() == 7) {
        // $RRGGBB -> $BBGGRR: red ends up in the low byte.
        number = u"$" + std::u16string(text.substr(5, 2)) + std::u16string(text.substr(3, 2)) +
                 std::u16string(text.substr(1, 2));
    } else if (text[0] == u'$' && text.size() == 9) {
        // $AARRGGBB -> $AABBGGRR: alpha stays on top, red ends up in the low byte.
        number = std::u16string(text.substr(0, 3)) + std::u16string(text.substr(7, 2)) +
                 std::u16string(text.substr(5, 2)) + std::u16string(text.substr(3, 2));
    }
    uint32_t value = 0;
    // Names are tried before numbers. Text that is neither, such as a seven-character "$" with
    // non-hex digits, returns false with out still 0.
    if (!FromName(number, value) && !ConvertNumber(number, value)) return false;
    out = value;
    return true;
}

}  // namespace pv::skincolor
