/*
 * Reads the colours, texts and pictures of a skin. Every key lookup goes through ReadProfileText,
 * which asks a process-wide SkinIniFiles cache for the parsed file and then searches section and
 * key, so a file is read and parsed once per version rather than once per key. Colour texts go to
 * the skincolor parser after conversion to UTF-16; ReadSkinColor adds a fallback to another file's
 * value when the text is not a colour. Picture loaders try the active skin folder, then the
 * default skin folder, with a debug line for each miss.
 */
#include "ui/skins/skin_ini.h"
#include "ui/skins/skin_color_parse.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/debuglog.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/ini_parse.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"

namespace pv {

namespace {

std::wstring Quoted(std::wstring_view s) { return L"\"" + std::wstring(s) + L"\""; }

}  // namespace

// The header's constants and skincolor's must stay equal, since colour values pass between the two
// unconverted.
static_assert(skincolor::kNone == kSkinColorNone && skincolor::kDefault == kSkinColorDefault &&
              skincolor::kSystem == kSkinSystemColor);

bool SkinColorFromName(std::wstring_view name, SkinColor& out) { return skincolor::FromName(ToU16(name), out); }

bool ConvertSkinColorText(std::wstring_view text, SkinColor& out) { return skincolor::FromText(ToU16(text), out); }

COLORREF SkinColorToRGB(SkinColor color) {
    // Top byte 0xFF marks a system colour with its index in the low byte: 0xFF00000F asks
    // GetSysColor for index 15, while 0x80112233 becomes 0x00112233.
    if ((color & 0xFF000000u) == kSkinSystemColor) return ::GetSysColor(static_cast<int>(color & 0xFF));
    return color & 0x00FFFFFFu;
}

std::wstring DefaultSkinFolder() { return ProgramFolder + L"\\skins\\default"; }
std::wstring DefaultSkinIni() { return DefaultSkinFolder() + L"\\skin.ini"; }
std::wstring ActiveSkinIni() { return SkinFolder + L"\\skin.ini"; }

namespace {

std::u16string AnsiText(std::string_view bytes) { return ToU16(FromAnsi(bytes)); }
std::u16string Utf8Text(std::string_view bytes) { return ToU16(FromUtf8(bytes)); }

// The skin.ini files read so far, each parsed once per version of the file: drawing a theme
// asks for dozens of keys of the same two files (the skin's and the default skin's), and the
// skin list for a few of every skin. A version is the file's last write time and size.
class SkinIniFiles {
public:
    // The file's text, or nullptr when it is missing or cannot be read.
    std::shared_ptr<const ini::ProfileText> Get(const std::wstring& path) noexcept {
        try {
            // The attributes alone give the version; the file is read only when no kept entry
            // matches it.
            WIN32_FILE_ATTRIBUTE_DATA a{};
            if (path.empty() || !::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a) ||
                (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                return nullptr;
            const uint64_t written = (uint64_t{a.ftLastWriteTime.dwHighDateTime} << 32) | a.ftLastWriteTime.dwLowDateTime;
            const uint64_t size = (uint64_t{a.nFileSizeHigh} << 32) | a.nFileSizeLow;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A hit needs the same path ignoring case plus the same write time and size; a
                // changed file misses and is read again.
                for (Kept& k : kept_)
                    if (k.written == written && k.size == size && EqualsI(k.path, path)) {
                        k.lastUse = ++uses_;
                        return k.text;
                    }
            }
            // Reading and parsing happen outside the lock, so two threads may parse the same file
            // at once; the later store wins and both return a valid text.
            std::string bytes;
            if (!ReadFileBytes(path, bytes)) return nullptr;
            auto parsed = ini::ProfileText::Parse(ini::DecodeIniBytes(bytes, AnsiText, Utf8Text));
            if (!parsed) return nullptr;
            auto text = std::make_shared<const ini::ProfileText>(std::move(*parsed));

            std::lock_guard<std::mutex> lock(mutex_);
            // Replaces the entry for the same path (an older version); else, with 16 kept, evicts
            // the least recently used; else appends.
            auto same = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return EqualsI(k.path, path); });
            if (same == kept_.end() && kept_.size() >= kMaxKept)
                same = std::min_element(kept_.begin(), kept_.end(),
                                        [](const Kept& x, const Kept& y) { return x.lastUse < y.lastUse; });
            if (same == kept_.end()) same = kept_.insert(kept_.end(), Kept{});
            *same = Kept{path, written, size, ++uses_, text};
            return text;
        } catch (...) {
            return nullptr;  // out of memory: as if the file could not be read
        }
    }

private:
    static constexpr size_t kMaxKept = 16;
    struct Kept {
        std::wstring path;
        uint64_t written = 0, size = 0;
        uint64_t lastUse = 0;
        std::shared_ptr<const ini::ProfileText> text;
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
    uint64_t uses_ = 0;
};

// The key's text as the profile functions would give it; false when the key is absent.
bool ReadProfileText(const std::wstring& iniFile, const std::wstring& section, const std::wstring& key,
                     std::wstring& text) {
    // A function-local static, created once on first use; its mutex serialises access to the kept
    // list across threads.
    static SkinIniFiles files;
    text.clear();
    const std::shared_ptr<const ini::ProfileText> profile = files.Get(iniFile);
    if (!profile) return false;
    try {
        const std::u16string* found = profile->Find(ToU16(section), ToU16(key));
        if (!found) return false;
        text = FromU16(*found);
        return true;
    } catch (...) {
        return false;
    }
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
    // A missing file or key gives 0 with no fallback and no debug line; only a present text that
    // is not a colour falls back. Empty text converts to 0 successfully.
    if (!ReadProfileText(iniFile, section, key, text)) return 0;
    SkinColor value = 0;
    if (ConvertSkinColorText(text, value)) return value;

    const std::wstring where = L"[" + section + L"] " + key + L" = " + Quoted(text) + L" in " + iniFile;
    // Skipped when the fallback is the same file, which would only repeat the failed conversion.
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
    // An empty value counts as absent.
    return text.empty() ? std::wstring(L"#f0ac2b") : text;
}

namespace {
// Reads the skin's file of that name, else the default skin's, with a debug line for each miss.
template <typename T>
bool LoadFromSkin(const std::wstring& skinFolder, const std::wstring& defaultFolder, const std::wstring& name, T& out,
                  bool (*load)(const std::wstring&, T&)) {
    const std::wstring file = skinFolder + L"\\" + name;
    if (load(file, out)) return true;
    const std::wstring fallback = defaultFolder + L"\\" + name;
    // When both folders give the same path the second attempt is skipped.
    if (!EqualsI(file, fallback) && load(fallback, out)) {
        DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; using " + fallback);
        return true;
    }
    DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; nothing drawn");
    // Clears whatever the failed load left, so the caller gets an empty picture.
    out = T{};
    return false;
}
}  // namespace

SkinImage LoadSkinPicture(const std::wstring& skinFolder, const std::wstring& defaultFolder,
                          const std::wstring& name) {
    SkinImage image;
    LoadFromSkin(skinFolder, defaultFolder, name, image, &LoadImageFile);
    return image;
}

std::wstring SkinPictureFile(const std::wstring& name) {
    const std::wstring file = SkinFolder + L"\\" + name;
    if (FileExists(file)) return file;
    const std::wstring fallback = DefaultSkinFolder() + L"\\" + name;
    if (FileExists(fallback)) {
        DebugLine(L"*** Skin picture missing: " + file + L"; using " + fallback);
        return fallback;
    }
    // When neither exists, the skin's own path comes back without a debug line, and the caller's
    // read of it fails.
    return file;
}

SkinImage LoadSkinPicture(const std::wstring& name) { return LoadSkinPicture(SkinFolder, DefaultSkinFolder(), name); }

SkinImage LoadCommonSkinPicture(const std::wstring& programFolder, const std::wstring& name) {
    SkinImage image;
    // No default-skin fallback here; common pictures sit directly in the skins folder.
    const std::wstring file = programFolder + L"\\skins\\" + name;
    if (LoadImageFile(file, image)) return image;
    DebugLine(L"*** Skin picture missing or unreadable: " + file + L"; nothing drawn");
    return SkinImage{};
}

SkinImage LoadCommonSkinPicture(const std::wstring& name) { return LoadCommonSkinPicture(ProgramFolder, name); }

}  // namespace pv
