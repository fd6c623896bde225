// The File Associator's engine against file types planted under HKEY_CLASSES_ROOT: what each
// planted extension reads as, which are broken, that a repair, a removal and a new type are
// written only into a backup set first and that the set brings the old state back, and that
// nothing changes where no set can be made.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "associations/file_associator.h"
#include "backup/backup_sets.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "tests/support/raw_values.h"
#include "tests/support/test_support.h"

using namespace pv;
using pvtest::Raw;
using pvtest::ReadRaw;
using pvtest::ScratchDir;

namespace {

const HKEY kCR = HKEY_CLASSES_ROOT;

bool Put(const std::wstring& key, const std::wstring& value, DWORD type = REG_SZ, const std::wstring& name = L"") {
    return pvtest::WriteText(kCR, key, name, type, value);
}
bool KeyThere(const std::wstring& key) { return pvtest::KeyThere(kCR, key); }

// Keys planted for one test and removed, wherever the test left them, when it ends.
struct Planted {
    std::vector<std::wstring> keys;
    std::wstring Ext(const wchar_t* tag) {
        const std::wstring e = L"." + pvtest::UniqueName(std::wstring(L"pvfa") + tag);
        keys.push_back(e);
        return e;
    }
    std::wstring Key(const std::wstring& k) {
        keys.push_back(k);
        return k;
    }
    ~Planted() {
        for (const auto& k : keys) {
            ::RegDeleteTreeW(kCR, k.c_str());
            ::RegDeleteKeyW(kCR, k.c_str());
        }
    }
};

TTreeData_FA* Find(TFileAssociator& fa, const std::wstring& ext) {
    for (auto& d : fa.FTree)
        if (EqualsI(d.Key_Endung, ext)) return &d;
    return nullptr;
}

}  // namespace

TEST(FileAssociator, ReadsPlantedTypesAndFindsTheBrokenOnes) {
    Planted p;
    const std::wstring gone = p.Ext(L"gone"), empty = p.Ext(L"empty"), fine = p.Ext(L"fine"), progids = p.Ext(L"pid"),
                       described = p.Ext(L"desc");
    const std::wstring goneType = p.Key(gone.substr(1) + L"_type"), fineType = p.Key(fine.substr(1) + L"_type"),
                       pidType = p.Key(progids.substr(1) + L"_type");
    // A type whose named verb has no command: the "open" verb's missing program makes it broken.
    ASSERT_TRUE(Put(gone, goneType));
    ASSERT_TRUE(Put(goneType, L"Gone viewer document"));
    ASSERT_TRUE(Put(goneType + L"\\shell", L"edit"));
    ASSERT_TRUE(Put(goneType + L"\\shell\\edit", L"Edit"));
    ASSERT_TRUE(Put(goneType + L"\\shell\\open\\command", L"\"C:\\pvgone\\viewer.exe\" \"%1\"", REG_EXPAND_SZ));
    ASSERT_TRUE(Put(empty, L""));
    ASSERT_TRUE(Put(fine, fineType));
    ASSERT_TRUE(Put(fineType, L"Fine document"));
    ASSERT_TRUE(Put(fineType + L"\\shell\\view\\command", L"C:\\windows\\notepad.exe %1"));
    ASSERT_TRUE(Put(fineType + L"\\DefaultIcon", L"%SystemRoot%\\system32\\shell32.dll,-3", REG_EXPAND_SZ));
    // No default: the first value under OpenWithProgIDs names the type.
    ASSERT_TRUE(Put(progids + L"\\OpenWithProgIDs", L"", REG_SZ, pidType));
    ASSERT_TRUE(Put(pidType, L"By ProgID"));
    // A description of a type key that does not exist is no description.
    ASSERT_TRUE(Put(described, L"pvfa_no_such_type_key"));

    TFileAssociator fa(Is64BitWindows);
    ASSERT_GT(fa.Read(), 5);
    for (const auto& d : fa.FTree) {
        EXPECT_FALSE(EqualsI(d.Key_Endung, L".exe") || EqualsI(d.Key_Endung, L".lnk") || EqualsI(d.Key_Endung, L".bat"))
            << ToUtf8(d.Key_Endung);
        EXPECT_EQ(d.Display_Endung, d.Key_Endung.substr(1));
    }

    struct Expect {
        std::wstring ext, type, description, command, program, iconFile;
        int iconIndex;
        bool broken;
    } cases[] = {
        {gone, goneType, L"Gone viewer document", L"\"C:\\pvgone\\viewer.exe\" \"%1\"", L"C:\\pvgone\\viewer.exe", L"", -1, true},
        {empty, L"", L"", L"", L"", L"", -1, true},
        {fine, fineType, L"Fine document", L"C:\\windows\\notepad.exe %1", L"C:\\windows\\notepad.exe",
         ExpandEnvironment(L"%SystemRoot%\\system32\\shell32.dll"), -3, false},
        {progids, pidType, L"By ProgID", L"", L"", L"", -1, false},
        {described, L"", L"", L"", L"", L"", -1, true},
    };
    int broken = 0;
    for (const auto& d : fa.FTree) broken += d.defekt ? 1 : 0;
    EXPECT_EQ(fa.Defekt, broken);
    for (const auto& c : cases) {
        const TTreeData_FA* d = Find(fa, c.ext);
        ASSERT_NE(d, nullptr) << ToUtf8(c.ext);
        EXPECT_EQ(d->Key_Format, c.type) << ToUtf8(c.ext);
        EXPECT_EQ(d->Display_Format, c.description) << ToUtf8(c.ext);
        EXPECT_EQ(d->Command, c.command) << ToUtf8(c.ext);
        EXPECT_TRUE(EqualsI(d->Command_ForIcon, c.program)) << ToUtf8(c.ext) << " " << ToUtf8(d->Command_ForIcon);
        EXPECT_TRUE(EqualsI(d->IconFile_File, c.iconFile)) << ToUtf8(c.ext) << " " << ToUtf8(d->IconFile_File);
        EXPECT_EQ(d->IconFile_Index, c.iconIndex) << ToUtf8(c.ext);
        EXPECT_EQ(d->defekt, c.broken) << ToUtf8(c.ext);
        EXPECT_FALSE(TFileAssociator::is_Changed(*d));
    }
    EXPECT_EQ(Find(fa, gone)->Key_ToCommandLine, goneType + L"\\shell\\open\\command");
}

// A broken association repaired, another removed and a type-less extension given a command: each
// is saved into one set first, and restoring that set brings back every byte of the old state and
// removes the type key the change made.
TEST(FileAssociator, ApplySavesFirstAndTheSetRestoresTheOldState) {
    ScratchDir program(L"faprog");
    Planted p;
    const std::wstring gone = p.Ext(L"gone"), removed = p.Ext(L"rm"), bare = p.Ext(L"bare");
    const std::wstring goneType = p.Key(gone.substr(1) + L"_type");
    const std::wstring taken = p.Key(bare.substr(1) + L"file"), made = p.Key(bare.substr(1) + L"file_HX");
    const std::wstring command = goneType + L"\\shell\\open\\command";
    ASSERT_TRUE(Put(gone, goneType));
    ASSERT_TRUE(Put(goneType, L"Gone viewer document"));
    ASSERT_TRUE(Put(command, L"\"C:\\pvgone\\viewer.exe\" \"%1\"", REG_EXPAND_SZ));
    ASSERT_TRUE(Put(removed, L"", REG_SZ, L"Content Type"));
    ASSERT_TRUE(Put(removed + L"\\ShellNew", L"", REG_SZ, L"NullFile"));
    ASSERT_TRUE(Put(bare, L""));
    // The name the new type would get belongs to another type already: it stays untouched.
    ASSERT_TRUE(Put(taken, L"Someone else's type"));
    const Raw commandBefore = ReadRaw(kCR, command, L""), takenBefore = ReadRaw(kCR, taken, L"");
    const Raw bareBefore = ReadRaw(kCR, bare, L"");

    // The user chose another program for the repaired type: that choice still wins, and the
    // engine says so.
    const std::wstring choiceKey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + gone + L"\\UserChoice";
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring userKey = choiceKey;
    MapCurrentUserRoot(userRoot, userKey);
    struct Choice {
        HKEY root;
        std::wstring key;
        ~Choice() { ::RegDeleteTreeW(root, key.substr(0, key.rfind(L'\\')).c_str()); }
    } choice{userRoot, userKey};
    ASSERT_EQ(::RegSetKeyValueW(userRoot, userKey.c_str(), L"ProgId", REG_SZ, L"OtherViewer", 24), ERROR_SUCCESS);

    TFileAssociator fa(Is64BitWindows);
    fa.Read();
    TTreeData_FA* g = Find(fa, gone);
    TTreeData_FA* r = Find(fa, removed);
    TTreeData_FA* b = Find(fa, bare);
    ASSERT_TRUE(g && r && b);
    ASSERT_TRUE(g->defekt);
    const int brokenBefore = fa.Defekt;
    fa.SetEdited(*g, L"\"C:\\windows\\notepad.exe\" \"%1\"", L"C:\\windows\\notepad.exe,0");
    // The edited command is judged at once: its program exists.
    EXPECT_FALSE(g->defekt);
    EXPECT_EQ(fa.Defekt, brokenBefore - 1);
    fa.MarkRemove(*r);
    fa.SetEdited(*b, L"C:\\windows\\notepad.exe %1", L"");
    EXPECT_EQ(fa.Changed, 3);
    // Editing back to what was read is no change.
    const std::wstring gCommand = g->Command;
    fa.SetEdited(*g, g->Orginal_Command, g->Orginal_IconFile_FullString);
    EXPECT_EQ(fa.Changed, 2);
    fa.SetEdited(*g, gCommand, L"C:\\windows\\notepad.exe,0");
    EXPECT_EQ(fa.Changed, 3);

    const TFileAssociatorApply result = fa.Apply(program / L"Backups");
    ASSERT_TRUE(result.backupCreated);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(result.failures, 0);
    EXPECT_EQ(result.overriddenByUser, std::vector<std::wstring>{gone});

    // Written: the command in its value's type, the icon, the removal, the new type key.
    const Raw commandAfter = ReadRaw(kCR, command, L"");
    EXPECT_EQ(commandAfter.type, static_cast<DWORD>(REG_EXPAND_SZ)) << "the value's type was not kept";
    EXPECT_EQ(pvtest::StoredText(commandAfter), L"\"C:\\windows\\notepad.exe\" \"%1\"");
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, goneType + L"\\DefaultIcon", L"")), L"C:\\windows\\notepad.exe,0");
    EXPECT_FALSE(KeyThere(removed));
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, bare, L"")), made);
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, made + L"\\shell\\open\\command", L"")), L"C:\\windows\\notepad.exe %1");
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, made + L"\\shell", L"")), L"open");
    EXPECT_EQ(ReadRaw(kCR, taken, L""), takenBefore);

    TFileAssociator again(Is64BitWindows);
    again.Read();
    ASSERT_NE(Find(again, gone), nullptr);
    EXPECT_FALSE(Find(again, gone)->defekt) << "the repaired association is still broken";
    EXPECT_EQ(Find(again, bare)->Key_Format, made);

    TBackups sets(nullptr, program / L"Backups");
    sets.Read_Backups();
    ASSERT_EQ(sets.Tree().Count(), 1u) << "one set per Apply";
    EXPECT_EQ(sets.Tree().At(0).data.Modul, L"FA");
    EXPECT_EQ(sets.Tree().At(0).data.Action, L"FA_CHANGED");
    sets.Tree().At(0).selected = true;
    EXPECT_EQ(sets.Restore_SelectedChecked().outcome, RestoreOutcome::Restored);

    EXPECT_EQ(ReadRaw(kCR, command, L""), commandBefore) << pvtest::StoredText(ReadRaw(kCR, command, L""));
    EXPECT_FALSE(KeyThere(goneType + L"\\DefaultIcon")) << "the icon key the change made is still there";
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, removed, L"Content Type")), L"");
    EXPECT_TRUE(KeyThere(removed + L"\\ShellNew"));
    EXPECT_EQ(ReadRaw(kCR, bare, L""), bareBefore);
    EXPECT_FALSE(KeyThere(made)) << "the type key the change made is still there";
    EXPECT_EQ(ReadRaw(kCR, taken, L""), takenBefore);
    TFileAssociator restored(Is64BitWindows);
    restored.Read();
    ASSERT_NE(Find(restored, gone), nullptr);
    EXPECT_TRUE(Find(restored, gone)->defekt);
}

// Where the set cannot be made (a file stands where its folder belongs), Apply changes nothing.
TEST(FileAssociator, NoBackupSetNoChange) {
    ScratchDir program(L"faprog");
    ASSERT_TRUE(program.WriteFile(L"Backups", "a file where the folder of the sets belongs"));
    Planted p;
    const std::wstring ext = p.Ext(L"nob"), type = p.Key(ext.substr(1) + L"_type");
    ASSERT_TRUE(Put(ext, type));
    ASSERT_TRUE(Put(type + L"\\shell\\open\\command", L"C:\\pvgone\\viewer.exe %1"));
    TFileAssociator fa(Is64BitWindows);
    fa.Read();
    TTreeData_FA* d = Find(fa, ext);
    ASSERT_NE(d, nullptr);
    fa.SetEdited(*d, L"C:\\windows\\notepad.exe %1", L"");
    TTreeData_FA* other = &fa.FTree.front() == d ? &fa.FTree.back() : &fa.FTree.front();
    const std::wstring otherKey = other->Key_Endung;
    fa.MarkRemove(*other);
    const TFileAssociatorApply r = fa.Apply(program / L"Backups");
    EXPECT_FALSE(r.backupCreated);
    EXPECT_EQ(r.written, 0);
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, type + L"\\shell\\open\\command", L"")), L"C:\\pvgone\\viewer.exe %1");
    EXPECT_TRUE(KeyThere(otherKey)) << "a key was removed without a backup";
}

// A command kept in a value that is no string is not overwritten: the record counts as a failure,
// the other records of the same Apply are still written, and the set holds them all.
TEST(FileAssociator, ACommandOfAnotherTypeIsNotOverwritten) {
    ScratchDir program(L"faprog");
    Planted p;
    const std::wstring odd = p.Ext(L"odd"), fine = p.Ext(L"ok");
    const std::wstring oddType = p.Key(odd.substr(1) + L"_type"), fineType = p.Key(fine.substr(1) + L"_type");
    ASSERT_TRUE(Put(odd, oddType));
    ASSERT_TRUE(Put(oddType + L"\\shell\\open\\command", L"C:\\pvgone\\odd.exe %1", REG_MULTI_SZ));
    ASSERT_TRUE(Put(fine, fineType));
    ASSERT_TRUE(Put(fineType + L"\\shell\\open\\command", L"C:\\pvgone\\ok.exe %1"));
    const Raw oddBefore = ReadRaw(kCR, oddType + L"\\shell\\open\\command", L"");

    TFileAssociator fa(Is64BitWindows);
    fa.Read();
    TTreeData_FA* o = Find(fa, odd);
    TTreeData_FA* f = Find(fa, fine);
    ASSERT_TRUE(o && f);
    fa.SetEdited(*o, L"C:\\windows\\notepad.exe %1", L"");
    fa.SetEdited(*f, L"C:\\windows\\notepad.exe %1", L"");
    const TFileAssociatorApply r = fa.Apply(program / L"Backups");
    ASSERT_TRUE(r.backupCreated);
    EXPECT_EQ(r.written, 1);
    EXPECT_EQ(r.failures, 1);
    EXPECT_EQ(ReadRaw(kCR, oddType + L"\\shell\\open\\command", L""), oddBefore);
    EXPECT_EQ(pvtest::StoredText(ReadRaw(kCR, fineType + L"\\shell\\open\\command", L"")), L"C:\\windows\\notepad.exe %1");
}
