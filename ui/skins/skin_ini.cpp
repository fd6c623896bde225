#include "ui/skins/skin_ini.h"
#include "ui/skins/skin_color_parse.h"

#include <iterator>
#include <vector>

#include "foundation/files_processes.h"
#include "foundation/debuglog.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"

namespace pv {

namespace {

std::wstring Quoted(std::wstring_view s) { return L"\"" + std::wstring(s) + L"\""; }

}  // namespace

static_assert(skincolor::kNone == kSkinColorNone && skincolor::kDefault == kSkinColorDefault &&
              skincolor::kSystem == kSkinSystemColor);

bool SkinColorFromName(std::wstring_view name, SkinColor& out) { return skincolor::FromName(ToU16(name), out); }

bool ConvertSkinColorText(std::wstring_view text, SkinColor& out) { return skincolor::FromText(ToU16(text), out); }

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
