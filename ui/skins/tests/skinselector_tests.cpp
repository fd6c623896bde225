// The skin choice: which folder becomes the skin folder, which skins are listed, and how the
// choice is stored.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/registry.h"
#include "foundation/environment.h"
#include "ui/skins/skin_list.h"
#include "ui/skins/tests/skins_test_util.h"

namespace {

// A program folder with three skins ("default", "Dark", "plain"), a folder without skin.ini
// ("halfdone") and a stray file in the skins folder.
class SkinFolders : public ::testing::Test {
protected:
    // plain's skin.ini has only a BrioButtons section and so no DisplayName, which makes its
    // caption fall back to the folder name; halfdone holds a png but no skin.ini, and
    // skins\stripe.png is a file, so neither may be listed.
    void SetUp() override {
        program_.Write(L"skins\\default\\skin.ini", skintest::IniText({{"SkinInfo", {{"DisplayName", "Light"}}}}));
        program_.Write(L"skins\\Dark\\skin.ini",
                       skintest::IniText({{"SkinInfo", {{"DisplayName", "Night"}, {"Display1", "first line"},
                                                        {"Display2", "second line"}}}}));
        // Dark is the only skin given a preview_small.png, so it is the only entry expected to
        // carry a preview path.
        program_.WritePng(L"skins\\Dark\\preview_small.png", pv::SkinImage::Filled(8, 8, 0xFF102030));
        program_.Write(L"skins\\plain\\skin.ini", skintest::IniText({{"BrioButtons", {{"FontColor", "clRed"}}}}));
        program_.Write(L"skins\\halfdone\\stripe.png", "not a skin");
        program_.Write(L"skins\\stripe.png", "a file, not a folder");
    }
    std::wstring Skins() const { return program_.skins(); }
    skintest::FakeProgram program_;
};

TEST_F(SkinFolders, UseSkinValueChoosesTheFolder) {
    struct Row {
        const wchar_t* useSkin;
        const wchar_t* folder;  // below skins
    };
    // Each row maps a UseSkin value to the folder below skins it must resolve to: a listed folder
    // is chosen, any spelling of default gives the folder spelled default, and every other value
    // (empty, unknown, without skin.ini, relative with .., or absolute) falls back to default;
    // Dark\..\plain would lead to plain if resolved, yet still gives default.
    const Row rows[] = {
        {L"", L"default"},          {L"DEFAULT", L"default"},  {L"Default", L"default"},
        {L"default", L"default"},   {L"Dark", L"Dark"},        {L"plain", L"plain"},
        {L"halfdone", L"default"},  // no skin.ini
        {L"missing", L"default"},   {L"..", L"default"},       {L"..\\Dark", L"default"},
        {L"Dark\\..\\plain", L"default"}, {L"C:\\Windows", L"default"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(pv::SkinFolderFor(program_.folder(), r.useSkin), Skins() + L"\\" + r.folder) << r.useSkin;
}

TEST_F(SkinFolders, ChoiceIsReadFromTheOptionsKey) {
    pv::RegistryViewScope view(true);
    pvtest::ScratchKey key;
    // With no UseSkin value under the scratch key the default folder is returned; after writing
    // Dark it is Dark, and a stored folder without skin.ini falls back to default just as
    // SkinFolderFor does.
    EXPECT_EQ(pv::SkinFolderFromOptions(program_.folder(), HKEY_LOCAL_MACHINE, key.path()), Skins() + L"\\default")
        << "no UseSkin value";
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"UseSkin", L"Dark"));
    EXPECT_EQ(pv::SkinFolderFromOptions(program_.folder(), HKEY_LOCAL_MACHINE, key.path()), Skins() + L"\\Dark");
    ASSERT_TRUE(pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"UseSkin", L"halfdone"));
    EXPECT_EQ(pv::SkinFolderFromOptions(program_.folder(), HKEY_LOCAL_MACHINE, key.path()), Skins() + L"\\default");
}

TEST_F(SkinFolders, ListHoldsOnlyFoldersWithSkinIni) {
    // The running skin is given as skins\dark in lower case while the folder is named Dark, so
    // matching it to an entry must ignore letter case.
    const pv::SkinList list = pv::ListSkins(program_.folder(), Skins() + L"\\dark");
    std::vector<std::wstring> names;
    for (const auto& e : list.entries) names.push_back(e.folderName);
    // Sorting makes the check independent of listing order; the default wide-string comparison
    // puts upper case first, so Dark precedes default.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Dark", L"default", L"plain"}));
    ASSERT_GE(list.selected, 0) << "the running skin is selected, whatever its letter case";
    EXPECT_EQ(list.entries[static_cast<size_t>(list.selected)].folderName, L"Dark");
}

TEST_F(SkinFolders, EntriesCarryCaptionLinesAndPreview) {
    const pv::SkinList list = pv::ListSkins(program_.folder(), Skins() + L"\\default");
    struct Row {
        const wchar_t* folder;
        const wchar_t* caption;
        const wchar_t* display1;
        const wchar_t* display2;
        bool preview;
    };
    // Caption comes from DisplayName, else the folder name; Display1 and Display2 are empty when
    // absent; previewFile holds the full path of preview_small.png only when that file exists.
    const Row rows[] = {
        {L"default", L"Light", L"", L"", false},
        {L"Dark", L"Night", L"first line", L"second line", true},
        {L"plain", L"plain", L"", L"", false},  // no DisplayName: the folder name
    };
    for (const Row& r : rows) {
        const auto it = std::find_if(list.entries.begin(), list.entries.end(),
                                     [&](const pv::SkinListEntry& e) { return e.folderName == r.folder; });
        ASSERT_NE(it, list.entries.end()) << r.folder;
        EXPECT_EQ(it->caption, r.caption) << r.folder;
        EXPECT_EQ(it->display1, r.display1) << r.folder;
        EXPECT_EQ(it->display2, r.display2) << r.folder;
        EXPECT_EQ(!it->previewFile.empty(), r.preview) << r.folder;
        if (r.preview) {
            EXPECT_EQ(it->previewFile, Skins() + L"\\Dark\\preview_small.png");
        }
    }
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.entries[static_cast<size_t>(list.selected)].folderName, L"default");
}

TEST_F(SkinFolders, UnlistedRunningSkinSelectsNothing) {
    // halfdone is on disk but not listed, so no entry matches and selected is -1; a program folder
    // with no skins folder yields no entries at all.
    EXPECT_EQ(pv::ListSkins(program_.folder(), Skins() + L"\\halfdone").selected, -1);
    EXPECT_TRUE(pv::ListSkins(program_.folder() + L"\\nowhere", Skins() + L"\\default").entries.empty());
}

TEST_F(SkinFolders, SavingTheChoice) {
    pv::RegistryViewScope view(true);
    pvtest::ScratchKey key;
    const pv::SkinList list = pv::ListSkins(program_.folder(), Skins() + L"\\default");
    // Index of Dark in the list; should it be missing, find_if returns end and the index equals
    // the size, which ASSERT_LT stops.
    const int dark = static_cast<int>(std::find_if(list.entries.begin(), list.entries.end(),
                                                   [](const auto& e) { return e.folderName == L"Dark"; }) -
                                      list.entries.begin());
    ASSERT_LT(dark, static_cast<int>(list.entries.size()));

    struct Row {
        int selected;
        bool emptyList;
        const wchar_t* stored;  // nullptr: no value
    };
    // A valid index stores that entry's folder name; -1, an index past the end, or any index into
    // an empty list leave no UseSkin value, and SaveSkinChoice reports success in every row.
    const Row rows[] = {{dark, false, L"Dark"}, {-1, false, nullptr}, {99, false, nullptr}, {0, true, nullptr}};
    for (const Row& r : rows) {
        // The value is set to previous before each row, so a missing value afterwards shows
        // SaveSkinChoice removed it.
        pv::RegWriteString(HKEY_LOCAL_MACHINE, key.path(), L"UseSkin", L"previous");
        const pv::SkinList used = r.emptyList ? pv::SkinList{} : list;
        EXPECT_TRUE(pv::SaveSkinChoice(used, r.selected, HKEY_LOCAL_MACHINE, key.path()));
        if (r.stored) {
            EXPECT_EQ(pv::RegReadString(HKEY_LOCAL_MACHINE, key.path(), L"UseSkin"), r.stored);
        } else {
            EXPECT_FALSE(pv::RegValueExists(HKEY_LOCAL_MACHINE, key.path(), L"UseSkin")) << r.selected;
        }
    }
}

TEST(SkinListItem, PartsSitAtTheirOffsets) {
    struct Row {
        RECT item;
    };
    // Two item rectangles, one at the origin and one at (10,184), show the parts sit at fixed
    // offsets from the item's top-left: for the second, caption at (150,204), lines at y 220 and
    // 236, preview at (14,188).
    const Row rows[] = {{{0, 0, 300, 92}}, {{10, 184, 410, 276}}};
    for (const Row& r : rows) {
        pv::SkinListEntry with;
        with.previewFile = L"C:\\x\\preview_small.png";
        const pv::SkinListItemLayout l = pv::LayoutSkinListItem(with, r.item);
        EXPECT_EQ(l.fill.left, r.item.left);
        EXPECT_EQ(l.fill.bottom, r.item.bottom);
        EXPECT_EQ(l.caption.x, r.item.left + 140);
        EXPECT_EQ(l.caption.y, r.item.top + 20);
        EXPECT_EQ(l.display1.y, r.item.top + 36);
        EXPECT_EQ(l.display2.y, r.item.top + 52);
        EXPECT_EQ(l.display2.x, r.item.left + 140);
        EXPECT_TRUE(l.showPreview);
        EXPECT_EQ(l.preview.x, r.item.left + 4);
        EXPECT_EQ(l.preview.y, r.item.top + 4);
        // An entry with an empty previewFile gets no preview drawn.
        EXPECT_FALSE(pv::LayoutSkinListItem(pv::SkinListEntry{}, r.item).showPreview);
    }
    // Both rectangles are 92 high (276 minus 184 for the second), the list's item height.
    EXPECT_EQ(pv::kSkinListItemHeight, 92);
}

TEST(ShippedSkins, DefaultAndDarkAreListedAndChosen) {
    // Runs against the built program folder, whose shipped skin folders are lower-case dark and
    // default, each with a preview; SkinFolderFor keeps the folder's own spelling.
    const std::wstring program = skintest::BuiltProgramFolder();
    const pv::SkinList list = pv::ListSkins(program, program + L"\\skins\\default");
    std::vector<std::wstring> names;
    for (const auto& e : list.entries) names.push_back(e.folderName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"dark", L"default"}));
    ASSERT_GE(list.selected, 0);
    EXPECT_EQ(list.entries[static_cast<size_t>(list.selected)].folderName, L"default");
    for (const auto& e : list.entries) EXPECT_FALSE(e.previewFile.empty()) << e.folderName;
    EXPECT_EQ(pv::SkinFolderFor(program, L"dark"), program + L"\\skins\\dark");
}

}  // namespace
