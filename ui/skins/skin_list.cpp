/*
 * Picks the active skin folder from the UseSkin registry value, lists the installed skins for the
 * settings dialog, stores the choice and lays out one owner-drawn list entry. SkinFolderFor is the
 * single rule that turns a UseSkin value into a folder; ChooseSkinFolder applies it at start-up by
 * writing the global SkinFolder, which FillSkinList then uses to mark the running skin.
 */
#include "ui/skins/skin_list.h"

#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "ui/skins/skin_ini.h"

namespace pv {

namespace {

// A name that stays inside the skins folder: no separators, no drive, not "." or "..".
bool IsPlainFolderName(const std::wstring& name) {
    // Blocks values such as "..\\other" or "C:\\x" from leading outside the skins folder;
    // SkinFolderFor sends them to the default skin.
    return !name.empty() && name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos && name != L"." &&
           name != L"..";
}

}  // namespace

std::wstring SkinFolderFor(const std::wstring& programFolder, const std::wstring& useSkin) {
    const std::wstring fallback = programFolder + L"\\skins\\default";
    if (useSkin.empty() || Upper(useSkin) == L"DEFAULT" || !IsPlainFolderName(useSkin)) return fallback;
    const std::wstring folder = programFolder + L"\\skins\\" + useSkin;
    // A folder without skin.ini is not a skin, so a stale UseSkin value falls back to the default.
    return FileExists(folder + L"\\skin.ini") ? folder : fallback;
}

std::wstring SkinFolderFromOptions(const std::wstring& programFolder, HKEY root, const std::wstring& optionsKey) {
    return SkinFolderFor(programFolder, RegReadString(root, optionsKey, L"UseSkin"));
}

std::wstring ChooseSkinFolder() {
    SkinFolder = SkinFolderFromOptions(ProgramFolder, HKEY_LOCAL_MACHINE, OptionsKey);
    return SkinFolder;
}

SkinList ListSkins(const std::wstring& programFolder, const std::wstring& currentSkinFolder) {
    SkinList list;
    const std::wstring current = TextAfterLast(ExcludeTrailingBackslash(currentSkinFolder), L"\\");
    const std::wstring skins = programFolder + L"\\skins";
    std::vector<std::wstring> names;
    ListSubfolderNames(skins, names);
    for (const std::wstring& name : names) {
        const std::wstring folder = skins + L"\\" + name;
        const std::wstring ini = folder + L"\\skin.ini";
        if (!FileExists(ini)) continue;
        SkinListEntry e;
        e.folderName = name;
        // SkinValueExists tells an absent DisplayName (use the folder name) from a present but
        // empty one (empty caption).
        e.caption = SkinValueExists(ini, L"SkinInfo", L"DisplayName") ? ReadSkinText(ini, L"SkinInfo", L"DisplayName")
                                                                      : name;
        e.display1 = ReadSkinText(ini, L"SkinInfo", L"Display1");
        e.display2 = ReadSkinText(ini, L"SkinInfo", L"Display2");
        if (FileExists(folder + L"\\preview_small.png")) e.previewFile = folder + L"\\preview_small.png";
        // Compared in upper case, so "dark" in the current folder selects the "Dark" entry.
        if (Upper(name) == Upper(current)) list.selected = static_cast<int>(list.entries.size());
        list.entries.push_back(std::move(e));
    }
    return list;
}

SkinList FillSkinList() { return ListSkins(ProgramFolder, SkinFolder); }

bool SaveSkinChoice(const SkinList& list, int selected, HKEY root, const std::wstring& optionsKey) {
    // Deleted first so an empty list or an invalid index leaves no value, which SkinFolderFor
    // reads as the default skin; that case returns true.
    RegDeleteValue(root, optionsKey, L"UseSkin");
    if (list.entries.empty() || selected < 0 || selected >= static_cast<int>(list.entries.size())) return true;
    return RegWriteString(root, optionsKey, L"UseSkin", list.entries[static_cast<size_t>(selected)].folderName);
}

bool SaveSkinChoice(const SkinList& list, int selected) {
    return SaveSkinChoice(list, selected, HKEY_LOCAL_MACHINE, OptionsKey);
}

SkinListItemLayout LayoutSkinListItem(const SkinListEntry& entry, const RECT& item) {
    SkinListItemLayout l;
    l.fill = item;
    // Text positions are fixed offsets from the item's top-left corner; the preview point is set
    // even when showPreview is false.
    l.caption = POINT{item.left + 140, item.top + 20};
    l.display1 = POINT{item.left + 140, item.top + 36};
    l.display2 = POINT{item.left + 140, item.top + 52};
    l.showPreview = !entry.previewFile.empty();
    l.preview = POINT{item.left + 4, item.top + 4};
    return l;
}

}  // namespace pv
