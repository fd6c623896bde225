// The choice of the skin: which folder is active, which skins the settings dialog lists, and how
// the choice is stored. Every subfolder of ProgramFolder + "\skins" that holds a "skin.ini" is a
// skin; "default" is the default one. The choice is the Options value UseSkin and takes effect at
// the next start.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace pv {

// The skin folder for a UseSkin value: ProgramFolder + "\skins\" + value when the value is not
// empty, not "DEFAULT" in any letter case, a plain folder name, and that folder holds
// "skin.ini"; else ProgramFolder + "\skins\default".
std::wstring SkinFolderFor(const std::wstring& programFolder, const std::wstring& useSkin);
// Reads UseSkin from root\optionsKey and returns the folder (does not set SkinFolder).
std::wstring SkinFolderFromOptions(const std::wstring& programFolder, HKEY root, const std::wstring& optionsKey);
// Start-up: sets SkinFolder from the Options key and returns it.
std::wstring ChooseSkinFolder();

// One entry of the skin list.
struct SkinListEntry {
    std::wstring folderName;   // the skin's folder name: what UseSkin stores
    std::wstring caption;      // SkinInfo.DisplayName, or the folder name when absent
    std::wstring display1;     // SkinInfo.Display1
    std::wstring display2;     // SkinInfo.Display2
    std::wstring previewFile;  // the skin's "preview_small.png", empty when it has none
};

struct SkinList {
    std::vector<SkinListEntry> entries;  // in the order the folder listing returns them
    int selected = -1;                   // the running skin's entry, -1 when not listed
};

// The skins below programFolder + "\skins"; the entry whose folder name equals the last part of
// currentSkinFolder (ignoring case) is selected.
SkinList ListSkins(const std::wstring& programFolder, const std::wstring& currentSkinFolder);
SkinList FillSkinList();  // ProgramFolder and SkinFolder

// Stores the choice: deletes UseSkin, then writes the selected entry's folder name when the list
// has entries and one is selected. False when the registry refused.
bool SaveSkinChoice(const SkinList& list, int selected, HKEY root, const std::wstring& optionsKey);
bool SaveSkinChoice(const SkinList& list, int selected);  // HKEY_LOCAL_MACHINE, OptionsKey

// Where one owner-drawn entry of the skin list (fixed height 92 pixels) puts its parts.
constexpr int kSkinListItemHeight = 92;
struct SkinListItemLayout {
    RECT fill{};                       // filled with the list's brush
    POINT caption{}, display1{}, display2{};
    bool showPreview = false;
    POINT preview{};
};
SkinListItemLayout LayoutSkinListItem(const SkinListEntry& entry, const RECT& item);

}  // namespace pv
