#include "ui/skins/skin_ini.h"

#include <iterator>
#include <vector>

#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"

namespace pv {

namespace {

struct NamedColor {
    const wchar_t* name;
    SkinColor value;
};

constexpr SkinColor Sys(int index) { return kSkinSystemColor | static_cast<SkinColor>(index); }

// The standard colour table: fixed colours (red in the low byte) and system colours.
constexpr NamedColor kColorTable[] = {
    {L"clBlack", 0x000000},
    {L"clMaroon", 0x000080},
    {L"clGreen", 0x008000},
    {L"clOlive", 0x008080},
    {L"clNavy", 0x800000},
    {L"clPurple", 0x800080},
    {L"clTeal", 0x808000},
    {L"clGray", 0x808080},
    {L"clSilver", 0xC0C0C0},
    {L"clRed", 0x0000FF},
    {L"clLime", 0x00FF00},
    {L"clYellow", 0x00FFFF},
    {L"clBlue", 0xFF0000},
    {L"clFuchsia", 0xFF00FF},
    {L"clAqua", 0xFFFF00},
    {L"clWhite", 0xFFFFFF},
    {L"clMoneyGreen", 0xC0DCC0},
    {L"clSkyBlue", 0xF0CAA6},
    {L"clCream", 0xF0FBFF},
    {L"clMedGray", 0xA4A0A0},
    {L"clActiveBorder", Sys(COLOR_ACTIVEBORDER)},
    {L"clActiveCaption", Sys(COLOR_ACTIVECAPTION)},
    {L"clAppWorkSpace", Sys(COLOR_APPWORKSPACE)},
    {L"clBackground", Sys(COLOR_BACKGROUND)},
    {L"clBtnFace", Sys(COLOR_BTNFACE)},
    {L"clBtnHighlight", Sys(COLOR_BTNHIGHLIGHT)},
    {L"clBtnShadow", Sys(COLOR_BTNSHADOW)},
    {L"clBtnText", Sys(COLOR_BTNTEXT)},
    {L"clCaptionText", Sys(COLOR_CAPTIONTEXT)},
    {L"clDefault", kSkinColorDefault},
    {L"clGradientActiveCaption", Sys(COLOR_GRADIENTACTIVECAPTION)},
    {L"clGradientInactiveCaption", Sys(COLOR_GRADIENTINACTIVECAPTION)},
    {L"clGrayText", Sys(COLOR_GRAYTEXT)},
    {L"clHighlight", Sys(COLOR_HIGHLIGHT)},
    {L"clHighlightText", Sys(COLOR_HIGHLIGHTTEXT)},
    {L"clHotLight", Sys(COLOR_HOTLIGHT)},
    {L"clInactiveBorder", Sys(COLOR_INACTIVEBORDER)},
    {L"clInactiveCaption", Sys(COLOR_INACTIVECAPTION)},
    {L"clInactiveCaptionText", Sys(COLOR_INACTIVECAPTIONTEXT)},
    {L"clInfoBk", Sys(COLOR_INFOBK)},
    {L"clInfoText", Sys(COLOR_INFOTEXT)},
    {L"clMenu", Sys(COLOR_MENU)},
    {L"clMenuBar", Sys(COLOR_MENUBAR)},
    {L"clMenuHighlight", Sys(COLOR_MENUHILIGHT)},
    {L"clMenuText", Sys(COLOR_MENUTEXT)},
    {L"clNone", kSkinColorNone},
    {L"clScrollBar", Sys(COLOR_SCROLLBAR)},
    {L"cl3DDkShadow", Sys(COLOR_3DDKSHADOW)},
    {L"cl3DLight", Sys(COLOR_3DLIGHT)},
    {L"clWindow", Sys(COLOR_WINDOW)},
    {L"clWindowFrame", Sys(COLOR_WINDOWFRAME)},
    {L"clWindowText", Sys(COLOR_WINDOWTEXT)},
};

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A number in the standard conversion's forms: decimal with an optional sign, or "$" followed by
// hexadecimal digits (the 32-bit value itself, at most 8 significant digits).
bool ConvertNumber(std::wstring_view text, SkinColor& out) {
    if (text.empty()) return false;
    if (text[0] == L'$') {
        if (text.size() < 2) return false;
        uint64_t v = 0;
        for (size_t i = 1; i < text.size(); ++i) {
            const int d = HexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            if (v > 0xFFFFFFFFull) return false;
        }
        out = static_cast<SkinColor>(v);
        return true;
    }
    size_t i = 0;
    bool negative = false;
    if (text[0] == L'+' || text[0] == L'-') {
        negative = text[0] == L'-';
        i = 1;
    }
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        v = v * 10 + (text[i] - L'0');
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL || v < -0x80000000LL) return false;
    out = static_cast<SkinColor>(static_cast<int32_t>(v));
    return true;
}

// The colour name or number as the standard conversion reads it.
bool ConvertStandard(std::wstring_view text, SkinColor& out) {
    return SkinColorFromName(text, out) || ConvertNumber(text, out);
}

std::wstring Quoted(std::wstring_view s) { return L"\"" + std::wstring(s) + L"\""; }

}  // namespace

bool SkinColorFromName(std::wstring_view name, SkinColor& out) {
    for (const NamedColor& c : kColorTable) {
        if (EqualsI(name, c.name)) {
            out = c.value;
            return true;
        }
    }
    return false;
}

bool ConvertSkinColorText(std::wstring_view text, SkinColor& out) {
    out = 0;
    if (text.empty()) return true;
    std::wstring number(text);
    if (text[0] == L'$' && text.size() == 7) {
        // $RRGGBB -> $BBGGRR: red ends up in the low byte.
        number = std::wstring(L"$") + std::wstring(text.substr(5, 2)) + std::wstring(text.substr(3, 2)) +
                 std::wstring(text.substr(1, 2));
    } else if (text[0] == L'$' && text.size() == 9) {
        // $AARRGGBB -> $AABBGGRR: alpha stays on top, red ends up in the low byte.
        number = std::wstring(text.substr(0, 3)) + std::wstring(text.substr(7, 2)) + std::wstring(text.substr(5, 2)) +
                 std::wstring(text.substr(3, 2));
    }
    SkinColor value = 0;
    if (!ConvertStandard(number, value)) return false;
    out = value;
    return true;
}

COLORREF SkinColorToRGB(SkinColor color) {
    if ((color & 0xFF000000u) == kSkinSystemColor) return ::GetSysColor(static_cast<int>(color & 0xFF));
    return color & 0x00FFFFFFu;
}

std::wstring DefaultSkinFolder() { return ProgramFolder + L"\\skins\\default"; }
std::wstring DefaultSkinIni() { return DefaultSkinFolder() + L"\\skin.ini"; }
std::wstring ActiveSkinIni() { return SkinFolder + L"\\skin.ini"; }

namespace {

// The profile interface's text of a key; false when the key is absent.
bool ReadProfileText(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key,
                     std::wstring& text) {
    text.clear();
    if (iniFile.empty() || !FileExists(iniFile)) return false;
    static const wchar_t kAbsent[] = L"\x01\x02<absent>\x02\x01";
    std::vector<wchar_t> buf(512);
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(section.c_str(), key.c_str(), kAbsent, buf.data(),
                                                   static_cast<DWORD>(buf.size()), iniFile.c_str());
        if (n + 1 < buf.size() || buf.size() >= 65536) {
            text.assign(buf.data(), n);
            break;
        }
        buf.resize(buf.size() * 4);
    }
    if (text == kAbsent) {
        text.clear();
        return false;
    }
    return true;
}

}  // namespace

bool SkinValueExists(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key) {
    std::wstring text;
    return ReadProfileText(iniFile, section, key, text);
}

std::wstring ReadSkinText(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key) {
    std::wstring text;
    ReadProfileText(iniFile, section, key, text);
    return text;
}

SkinColor ReadSkinColor(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key,
                        const std::wstring& fallbackIni) {
    std::wstring text;
    if (!ReadProfileText(iniFile, section, key, text)) return 0;
    SkinColor value = 0;
    if (ConvertSkinColorText(text, value)) return value;

    const std::wstring where = L"[" + section + L"] " + key + L" = " + Quoted(text) + L" in " + iniFile;
    if (!fallbackIni.empty() && !EqualsI(fallbackIni, iniFile)) {
        std::wstring fallbackText;
        SkinColor fallback = 0;
        if (ReadProfileText(fallbackIni, section, key, fallbackText) && ConvertSkinColorText(fallbackText, fallback)) {
            DebugLine(L"*** ReadSkinColor: " + where + L" is no colour; using " + Quoted(fallbackText) + L" from " +
                      fallbackIni);
            return fallback;
        }
    }
    DebugLine(L"*** ReadSkinColor: " + where + L" is no colour; using 0");
    return 0;
}

SkinColor ReadSkinColor(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key) {
    return ReadSkinColor(iniFile, section, key, DefaultSkinIni());
}

std::wstring ToolsPageHeaderColorHtml(const std::wstring& iniFile) {
    std::wstring text = ReadSkinText(iniFile, L"PV9", L"ToolsPageHeaderFontColorHTML");
    return text.empty() ? std::wstring(L"#f0ac2b") : text;
}

SkinImage LoadSkinPicture(const std::wstring& skinFolder, const std::wstring& defaultFolder,
                          const std::wstring& name) {
    SkinImage image;
    const std::wstring file = skinFolder + L"\\" + name;
    if (LoadImageFile(file, image)) return image;
    const std::wstring fallback = defaultFolder + L"\\" + name;
    if (!EqualsI(file, fallback)) {
        if (LoadImageFile(fallback, image)) {
            DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; using " + fallback);
            return image;
        }
    }
    DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; nothing drawn");
    return SkinImage{};
}

SkinImage LoadSkinPicture(const std::wstring& name) { return LoadSkinPicture(SkinFolder, DefaultSkinFolder(), name); }

SkinImage LoadCommonSkinPicture(const std::wstring& programFolder, const std::wstring& name) {
    SkinImage image;
    const std::wstring file = programFolder + L"\\skins\\" + name;
    if (LoadImageFile(file, image)) return image;
    DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; nothing drawn");
    return SkinImage{};
}

SkinImage LoadCommonSkinPicture(const std::wstring& name) { return LoadCommonSkinPicture(ProgramFolder, name); }

}  // namespace pv
