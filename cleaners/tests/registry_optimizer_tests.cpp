// Registry Optimizer engine: per check, a broken entry planted in the test prefix's registry is
// found and a valid look-alike beside it is left alone; deletion backs up first (the set
// restores through "reg import") and keeps what could not be saved; exceptions; the search for
// references into one folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>

#include "cleaners/registry_optimizer.h"
#include "foundation/message_table.h"
#include "foundation/cancellation.h"
#include "foundation/job_runner.h"
#include "foundation/registry.h"
#include "foundation/files_processes.h"
#include "foundation/textfile.h"
#include "foundation/textutil.h"
#include "foundation/environment.h"
#include "tests/support/test_support.h"
#include "backup/registry_backup.h"

using namespace pv;

namespace {

// Fixed SID handed to SetConsoleUserSidForRegistry in SetUp, so every test maps the current-user
// root to the same user.
const std::wstring kConsoleSid = L"S-1-5-21-0-0-0-1000";
// Key path shared by many planted entries. It carries no root, so each use pairs it with
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
const std::wstring kCV = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// Registry paths are wide strings, and gtest failure messages take narrow text, so they are
// streamed as UTF-8.
std::string Narrow(const std::wstring& w) { return ToUtf8(w); }

// Registry entries made by a test, removed again at its end.
class Planted {
public:
    // Values are removed first, newest first, and whole key trees after them, newest first. Return
    // codes are ignored, so an entry that a test already deleted, such as one removed by
    // DeleteCheckedEntries, causes no failure at cleanup.
    ~Planted() {
        for (auto it = values_.rbegin(); it != values_.rend(); ++it) RegDeleteValue(it->root, it->key, it->name);
        for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) RegDeleteKeyTree(it->root, it->key);
    }
    // A key that is removed whole at the end.
    void Key(HKEY root, const std::wstring& key) { keys_.push_back({root, key, {}}); }
    // With ownKey the whole key is queued for tree removal. Otherwise only this one value is
    // queued, so shared keys such as SharedDLLs, Fonts or Layers keep their other values.
    // ASSERT_TRUE inside a void helper returns from this helper only: a failed write fails the
    // test, but the caller goes on.
    void Str(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& data, bool ownKey) {
        ASSERT_TRUE(RegWriteString(root, key, name, data)) << Narrow(key);
        if (ownKey) Key(root, key);
        else values_.push_back({root, key, name});
    }
    // Writing a throwaway value creates the key, and deleting that value again leaves the key with
    // no values and no subkeys. The key is then queued for tree removal.
    void EmptyKey(HKEY root, const std::wstring& key) {
        ASSERT_TRUE(RegWriteString(root, key, L"x", L"")) << Narrow(key);
        ASSERT_TRUE(RegDeleteValue(root, key, L"x"));
        Key(root, key);
    }

private:
    // One queued entry. The name is used only by value entries.
    struct Item {
        HKEY root;
        std::wstring key, name;
    };
    // Both lists keep the order of planting, and the destructor walks them backwards.
    std::vector<Item> keys_, values_;
};

// Where a result's fix points: root, key, value, and whether the key goes.
struct Place {
    // Compared by handle identity with a result's Delete_Root, so it must hold the mapped root
    // that KeyAt or ValueAt produce.
    HKEY root = nullptr;
    std::wstring key;
    std::wstring value;
    // True when the deletion removes the whole key. Matching then ignores the value.
    bool isKey = false;
};
// Root and key go through MapCurrentUserRoot before they are stored. It can rewrite both, which
// puts the place in the form the engine stores in its results, so Matching can compare the two
// directly.
Place KeyAt(HKEY root, std::wstring key) {
    MapCurrentUserRoot(root, key);
    return {root, key, {}, true};
}
// Like KeyAt, but for one value. The value name is not mapped, and an empty name stands for the
// key's default value.
Place ValueAt(HKEY root, std::wstring key, const std::wstring& value) {
    MapCurrentUserRoot(root, key);
    return {root, key, value, false};
}

// Returns every result whose deletion targets p: same root handle, key equal ignoring case, same
// key-or-value kind, and for values the same value name ignoring case. Returning all matches lets
// a test tell "reported once" from "reported twice" and from "not reported".
std::vector<TRegCleanerTree::Node*> Matching(TRegistryCleaner& rc, const Place& p) {
    std::vector<TRegCleanerTree::Node*> out;
    // Scans the whole tree by index. The pointers returned are used while the tree is not added
    // to.
    for (size_t i = 0; i < rc.Tree().Count(); ++i) {
        auto& n = rc.Tree().At(i);
        const auto& d = n.data;
        if (d.Delete_Root == p.root && EqualsI(d.Delete_Key, p.key) && d.DeleteKey == p.isKey &&
            (p.isKey || EqualsI(d.Delete_Value, p.value)))
            out.push_back(&n);
    }
    return out;
}

// Shared fixture. It provides a scratch folder of real files that valid entries point at and
// broken entries point next to, a second scratch folder set as the program folder, and a scoped
// environment.
class RegCleaner : public ::testing::Test {
protected:
    // Runs once per suite so that SystemFolder, WindowsFolder and the other folder globals the
    // tests read are filled before any test runs.
    static void SetUpTestSuite() { DetectEnvironment(); }
    void SetUp() override {
        // Several tests set AbortRequested to stop a search or a deletion. Clearing it in both
        // SetUp and TearDown keeps one test's stop from reaching the next.
        AbortRequested = false;
        SetConsoleUserSidForRegistry(kConsoleSid);
        // RC_ExceptionsFile is expected to sit below this folder, as the exceptions test checks.
        ProgramFolder = program_.path();
        // These files are the targets that valid entries point at. No "gone.*" file is ever
        // written in this folder, so such paths stay missing. zero.hlp is written with no content
        // for the zero-byte help check.
        files_.WriteFile(L"exists.exe", "MZ");
        files_.WriteFile(L"exists.dll", "MZ");
        files_.WriteFile(L"exists.ico", "ico");
        files_.WriteFile(L"exists.wav", "RIFF");
        files_.WriteFile(L"exists.ttf", "font");
        files_.WriteFile(L"exists.hlp", "help");
        files_.WriteFile(L"exists.chm", "help");
        files_.WriteFile(L"zero.hlp", "");
    }
    void TearDown() override {
        AbortRequested = false;
    }
    // Example: Exists(L"dll") gives the scratch path followed by "\exists.dll", a file written in
    // SetUp.
    std::wstring Exists(const std::wstring& ext) const { return files_.path() + L"\\exists." + ext; }
    // Same folder as Exists, so a broken entry differs from its valid look-alike only in the file
    // name.
    std::wstring Gone(const std::wstring& ext) const { return files_.path() + L"\\gone." + ext; }

    // rcfiles holds the referenced files; rcprog stands in as ProgramFolder.
    pvtest::ScratchDir files_{L"rcfiles"};
    pvtest::ScratchDir program_{L"rcprog"};
    // Restores any environment changes made during a test.
    pvtest::ScopedEnvironment environment_;
};

// ---- path rules --------------------------------------------------------------------------

TEST_F(RegCleaner, CommandLineToPathTable) {
    // The notepad.exe case has no folder, so its expected result is built from SystemFolder.
    const std::wstring sys = SystemFolder;
    struct Case {
        std::wstring in, want;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\app.exe\" -arg /x", L"C:\\Program Files\\App\\app.exe"},
        {L"C:\\Program Files\\App\\app.exe -silent", L"C:\\Program Files\\App\\app.exe"},
        {L"C:\\Tools\\setup.msi -q", L"C:\\Tools\\setup.msi"},
        {L"C:\\Tools\\tool.exe /S", L"C:\\Tools\\tool.exe"},
        {L"C:\\Tools\\tool.exe %1", L"C:\\Tools\\tool.exe"},
        {L"  C:\\Tools\\plain.txt  ", L"C:\\Tools\\plain.txt"},
        {L"%SystemRoot%\\notepad.exe", WindowsFolder + L"\\notepad.exe"},
        {L"notepad.exe", sys + L"\\notepad.exe"},              // found in the system folder
        {L"no_such_program_rc.exe", L"no_such_program_rc.exe"},  // stays relative
        {L"\"C:\\a b\\c.exe\"", L"C:\\a b\\c.exe"},
    };
    // Each case checks one rule. Quotes are stripped, arguments after the program path are
    // dropped, surrounding spaces are trimmed, %SystemRoot% is expanded, and a bare name found in
    // the system folder becomes absolute, while an unknown bare name is returned as given. The
    // comparison ignores case.
    for (const auto& c : cases) EXPECT_TRUE(EqualsI(CommandLineToPath(c.in), c.want)) << Narrow(c.in) << " -> " << Narrow(CommandLineToPath(c.in));
}

TEST_F(RegCleaner, NormalizeAndExistenceRules) {
    TRegistryCleaner rc;
    // Installer caches and paths through a module are never file references.
    EXPECT_EQ(rc.NormalizeReferencedPath(L"C:\\Windows\\Installer\\{1234}\\icon.exe"), L"");
    // A path that continues below a .dll, as with a resource index, also gives the empty string.
    EXPECT_EQ(rc.NormalizeReferencedPath(L"C:\\x\\res.dll\\2"), L"");
    // Empty input gives empty output.
    EXPECT_EQ(rc.NormalizeReferencedPath(L""), L"");
    // Short names are made long as far as the path exists.
    files_.MakeDir(L"Long Folder Name");
    // GetShortPathNameW writes the 8.3 form of the folder into the zeroed buffer. If it fails, the
    // buffer stays empty.
    wchar_t shortBuf[MAX_PATH] = {};
    ::GetShortPathNameW((files_.path() + L"\\Long Folder Name").c_str(), shortBuf, MAX_PATH);
    const std::wstring shortDir = shortBuf;
    // Short names exist only where the volume creates them. Without them the path holds no "~1",
    // and this expectation is skipped rather than failed.
    if (shortDir.find(L"~1") != std::wstring::npos) {
        // The existing folder part is expanded to its long name, while the missing file name
        // gone.exe stays as written.
        EXPECT_TRUE(EqualsI(rc.NormalizeReferencedPath(shortDir + L"\\gone.exe"),
                            files_.path() + L"\\Long Folder Name\\gone.exe"));
    }
    // Existence: files, folders, and drives that are not fixed disks.
    EXPECT_TRUE(rc.ReferencedFileExists(Exists(L"exe")));
    EXPECT_FALSE(rc.ReferencedFileExists(Gone(L"exe")));
    EXPECT_TRUE(rc.ReferencedFileExists(files_.path()));  // an existing folder is no missing file
    // HDDS is a string of drive letters. The default list is expected to include C.
    EXPECT_NE(rc.HDDS.find(L'C'), std::wstring::npos);
    // With HDDS narrowed to Q, the drive of the scratch folder is no longer listed.
    rc.HDDS = L"Q";
    EXPECT_TRUE(rc.ReferencedFileExists(Gone(L"exe")));  // C: is no fixed disk now: never reported
    // Turning FLAG_CHECK_ONLY_HDDS off makes paths on unlisted drives checked too, so the missing
    // file counts as missing again.
    rc.FLAG_CHECK_ONLY_HDDS = false;
    EXPECT_FALSE(rc.ReferencedFileExists(Gone(L"exe")));
    // Restricted-folder mode: decided by the text alone.
    TRegistryCleaner r2;
    // The folder prefix is upper case and ends in a backslash. FileExistsEx returning false marks
    // a path inside that folder.
    r2.FLAG_CHECK_ONLY_FOR_FILES_IN_THIS_UPPEDDIR = L"C:\\PROG\\";
    // The match ignores case, so the lower-case path is inside the folder.
    EXPECT_FALSE(r2.FileExistsEx(L"c:\\prog\\a.exe"));
    // PROGRAMS shares the letters but not the backslash that follows them, so this path is outside
    // and counts as existing.
    EXPECT_TRUE(r2.FileExistsEx(L"C:\\PROGRAMS\\a.exe"));
    // The folder path itself counts as existing.
    EXPECT_TRUE(r2.FileExistsEx(L"C:\\PROG\\"));
    // A file outside the restricted folder counts as existing.
    EXPECT_TRUE(r2.FileExistsEx(Exists(L"exe")));
    // Program-files macros of native data name the 64-bit folder.
    TRegistryCleaner r3;
    // The 64-bit program folder that the macro is expected to resolve to.
    r3.ProgramDir_W6432 = L"C:\\PF64";
    // Worked example: "@%ProgramFiles%\App\a.dll" becomes "C:\PF64\App\a.dll". The leading @ goes
    // along with the macro.
    EXPECT_EQ(r3.FixProgramFilesMacro(L"@%ProgramFiles%\\App\\a.dll"), L"C:\\PF64\\App\\a.dll");
    // Macros other than the program-files one pass through unchanged.
    EXPECT_EQ(r3.FixProgramFilesMacro(L"%windir%\\a.dll"), L"%windir%\\a.dll");
    r3.ProgramDir_W6432.clear();
    // With ProgramDir_W6432 empty, the program-files macro is left as written, in upper case here.
    EXPECT_EQ(r3.FixProgramFilesMacro(L"%PROGRAMFILES%\\a.dll"), L"%PROGRAMFILES%\\a.dll");
    // Excluded paths and the Rot13 of UserAssist names.
    EXPECT_TRUE(TRegistryCleaner::IsExcludedPath(L"C:\\Program Files\\IncrediMail\\x.exe"));
    EXPECT_TRUE(TRegistryCleaner::IsExcludedPath(L"C:\\Office\\VBE\\x.dll"));
    EXPECT_FALSE(TRegistryCleaner::IsExcludedPath(L"C:\\Office\\VBEX\\x.dll"));
    // A file in the system folder is excluded.
    EXPECT_TRUE(TRegistryCleaner::IsExcludedPath(L"C:\\Windows\\System32\\ole32.dll"));
    // A path holding a wildcard is excluded.
    EXPECT_TRUE(TRegistryCleaner::IsExcludedPath(L"C:\\a\\*.exe"));
    // Only letters are rotated; the colon, backslashes and dot come through unchanged.
    EXPECT_EQ(Rot13(L"HRZR_EHACNGU:P:\\tbar.rkr"), L"UEME_RUNPATH:C:\\gone.exe");
}

// ---- the catalogue ---------------------------------------------------------------------------

struct CheckCase {
    // Shown through SCOPED_TRACE, so a failure names the check it came from.
    const char* name;
    // The GroupIndex that every reported broken entry must carry. It equals the first argument the
    // check's search call receives.
    int group;
    // Plants the broken entry and its valid look-alike; returns where their fixes point.
    std::function<void(Planted&, const RegCleaner&, std::vector<Place>& broken, std::vector<Place>& valid)> plant;
    // One or more search calls, made on a fresh engine, that together form the check.
    std::function<void(TRegistryCleaner&)> run;
};

}  // namespace

// Catalogue is a free function and cannot reach the protected helpers of RegCleaner. This subclass
// republishes them under short public names.
class RegCleanerChecks : public RegCleaner {
public:
    // E, G and Dir forward to Exists, Gone and the rcfiles path.
    std::wstring E(const std::wstring& ext) const { return Exists(ext); }
    std::wstring G(const std::wstring& ext) const { return Gone(ext); }
    std::wstring Dir() const { return files_.path(); }
};

namespace {

// Every planted name goes through pvtest::UniqueName so that entries from other tests or runs do
// not collide. Checks that call U twice with the same seed rely on getting two different names.
std::wstring U(const std::wstring& p) { return pvtest::UniqueName(p); }

// Writes each wide character as two bytes, low byte first. No terminator is added.
std::string Utf16Bytes(const std::wstring& s) {
    std::string b;
    for (wchar_t c : s) {
        b.push_back(static_cast<char>(c & 0xFF));
        b.push_back(static_cast<char>(c >> 8));
    }
    return b;
}

// The lambdas capture t by reference, so the returned table must not outlive the fixture passed
// in. LM, CU and CR are the three roots planted into.
std::vector<CheckCase> Catalogue(const RegCleanerChecks& t) {
    using V = std::vector<Place>;
    const HKEY LM = HKEY_LOCAL_MACHINE, CU = HKEY_CURRENT_USER, CR = HKEY_CLASSES_ROOT;
    std::vector<CheckCase> c;
    c.push_back({"SharedDlls", 1,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = kCV + L"\\SharedDLLs";
                     const std::wstring gone = t.Dir() + L"\\" + U(L"shared") + L".dll";
                     // SharedDLLs value names are full file paths, and the data is a count. The
                     // key is a shared system key, so only the values are queued for removal.
                     p.Str(LM, k, gone, L"1", false), p.Str(LM, k, t.E(L"dll"), L"1", false);
                     // A folder with a trailing backslash exists on disk and is expected to stay
                     // unreported.
                     p.Str(LM, k, t.Dir() + L"\\", L"1", false);  // an existing folder
                     b.push_back(ValueAt(LM, k, gone));
                     v.push_back(ValueAt(LM, k, t.E(L"dll")));
                     v.push_back(ValueAt(LM, k, t.Dir() + L"\\"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_SHARED(1, 3, false); }});
    c.push_back({"SharedDlls32", 1,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
                     const std::wstring gone = t.Dir() + L"\\" + U(L"shared32") + L".dll";
                     p.Str(LM, k, gone, L"1", false), p.Str(LM, k, t.E(L"dll"), L"1", false);
                     b.push_back(ValueAt(LM, k, gone));
                     v.push_back(ValueAt(LM, k, t.E(L"dll")));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_SHARED(1, 3, true); }});
    c.push_back({"HelpFiles", 2,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"SOFTWARE\\Microsoft\\Windows\\Help";
                     // Help values are named by file name and hold the folder as data. gone.hlp
                     // never exists under the scratch folder.
                     const std::wstring gone = U(L"gone") + L".hlp";
                     // The valid entry's folder ends in a backslash and the broken one's does not,
                     // so both folder forms are exercised.
                     p.Str(LM, k, gone, t.Dir(), false), p.Str(LM, k, L"exists.hlp", t.Dir() + L"\\", false);
                     b.push_back(ValueAt(LM, k, gone));
                     v.push_back(ValueAt(LM, k, L"exists.hlp"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_HELPFILES(2, 6, L"Help", false); }});
    c.push_back({"HelpFilesZeroBytes", 13,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"SOFTWARE\\Microsoft\\Windows\\HTML Help";
                     // zero.hlp exists but holds no bytes, which makes it the broken entry.
                     // exists.chm has content.
                     p.Str(LM, k, L"zero.hlp", t.Dir(), false), p.Str(LM, k, L"exists.chm", t.Dir(), false);
                     b.push_back(ValueAt(LM, k, L"zero.hlp"));
                     v.push_back(ValueAt(LM, k, L"exists.chm"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_HELPFILES_ZEROBYTES(13, 6, L"HTML Help", false); }});
    c.push_back({"MmcSnapIn", 15,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"SOFTWARE\\Microsoft\\MMC\\SnapIns\\" + U(L"{snapbad}");
                     const std::wstring ok = L"SOFTWARE\\Microsoft\\MMC\\SnapIns\\" + U(L"{snapok}");
                     // Each snap-in has its own key. The result targets the HelpTopic value, not
                     // the snap-in key.
                     p.Str(LM, bad, L"HelpTopic", t.G(L"chm"), true), p.Str(LM, ok, L"HelpTopic", t.E(L"chm"), true);
                     b.push_back(ValueAt(LM, bad, L"HelpTopic"));
                     v.push_back(ValueAt(LM, ok, L"HelpTopic"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_MMC(15, 6); }});
    c.push_back({"AppPaths", 3,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = kCV + L"\\App Paths\\" + U(L"rcgone") + L".exe";
                     const std::wstring ok = kCV + L"\\App Paths\\" + U(L"rcok") + L".exe";
                     // The broken default value is quoted and the valid one is not, so the check
                     // must handle both. The result removes the whole App Paths key.
                     p.Str(LM, bad, L"", L"\"" + t.G(L"exe") + L"\"", true), p.Str(LM, ok, L"", t.E(L"exe"), true);
                     b.push_back(KeyAt(LM, bad));
                     v.push_back(KeyAt(LM, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_APPPATHS(3, 7); }});
    c.push_back({"AppPathsEmpty", 14,
                 [LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = kCV + L"\\App Paths\\" + U(L"rcempty") + L".exe";
                     const std::wstring ok = kCV + L"\\App Paths\\" + U(L"rcpath") + L".exe";
                     // The broken key has no values at all. The look-alike has only a Path value
                     // and no default, and must not be reported.
                     p.EmptyKey(LM, bad), p.Str(LM, ok, L"Path", L"C:\\", true);
                     b.push_back(KeyAt(LM, bad));
                     v.push_back(KeyAt(LM, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_APPPATHS_EMPTY(14, 7); }});
    c.push_back({"AppCompatLayers", 3,
                 [&t, CU, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
                     const std::wstring gone = t.Dir() + L"\\" + U(L"layer") + L".exe";
                     // Layers value names are program paths. Entries are planted under both
                     // HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, so both roots must be searched.
                     p.Str(CU, k, gone, L"WIN7RTM", false), p.Str(CU, k, t.E(L"exe"), L"WIN7RTM", false);
                     const std::wstring gone2 = t.Dir() + L"\\" + U(L"layerlm") + L".exe";
                     p.Str(LM, k, gone2, L"WIN7RTM", false);
                     // This file is missing too, but it is no program, so it must stay unreported.
                     p.Str(LM, k, t.Dir() + L"\\notanexe.txt", L"WIN7RTM", false);  // not a program
                     b.push_back(ValueAt(CU, k, gone));
                     b.push_back(ValueAt(LM, k, gone2));
                     v.push_back(ValueAt(CU, k, t.E(L"exe")));
                     v.push_back(ValueAt(LM, k, t.Dir() + L"\\notanexe.txt"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_APPPATHS_VALUES(3, 7); }});
    c.push_back({"Fonts", 4,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
                     const std::wstring bad = U(L"Gone Font") + L" (TrueType)", ok = U(L"Here Font") + L" (TrueType)";
                     p.Str(LM, k, bad, t.G(L"ttf"), false), p.Str(LM, k, ok, t.E(L"ttf"), false);
                     b.push_back(ValueAt(LM, k, bad));
                     v.push_back(ValueAt(LM, k, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FONTS(4, 4); }});
    c.push_back({"SystemSounds", 5,
                 [&t, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring app = L"AppEvents\\Schemes\\Apps\\" + U(L"rcapp");
                     // The .Current default value names a missing wav and .Default an existing
                     // one. The app key is queued whole so both subkeys go at cleanup.
                     p.Str(CU, app + L"\\Ding\\.Current", L"", t.G(L"wav"), false);
                     p.Str(CU, app + L"\\Ding\\.Default", L"", t.E(L"wav"), false);
                     p.Key(CU, app);
                     b.push_back(ValueAt(CU, app + L"\\Ding\\.Current", L""));
                     v.push_back(ValueAt(CU, app + L"\\Ding\\.Default", L""));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_MEDIA(5, 5); }});
    c.push_back({"UserAssist", 8,
                 [&t, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = kCV + L"\\Explorer\\UserAssist\\" + U(L"{ua}") + L"\\Count";
                     // UserAssist stores its value names Rot13-encoded, so the check has to decode
                     // them before it can test the path.
                     const std::wstring bad = Rot13(L"UEME_RUNPATH:" + t.G(L"exe"));
                     const std::wstring ok = Rot13(L"UEME_RUNPATH:" + t.E(L"exe"));
                     p.Str(CU, k, bad, L"", false), p.Str(CU, k, ok, L"", false);
                     // ExtractFolder drops the trailing Count, so the unique parent key is removed
                     // whole.
                     p.Key(CU, ExtractFolder(k));
                     b.push_back(ValueAt(CU, k, bad));
                     v.push_back(ValueAt(CU, k, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_WINDOWSHISTORY_USERASSIST(8, 10); }});
    c.push_back({"OpenSaveMru", 9,
                 [&t, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = kCV + L"\\Explorer\\ComDlg32\\OpenSaveMRU\\" + U(L"rcx");
                     // Values a and b point at a missing and an existing file. MRUList holds only
                     // the order letters and must never be taken for a file reference.
                     p.Str(CU, k, L"a", t.G(L"txt"), true), p.Str(CU, k, L"b", t.E(L"exe"), true);
                     p.Str(CU, k, L"MRUList", L"ab", true);
                     b.push_back(ValueAt(CU, k, L"a"));
                     v.push_back(ValueAt(CU, k, L"b"));
                     v.push_back(ValueAt(CU, k, L"MRUList"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_LOSTMRU(9, 10); }});
    c.push_back({"MuiCache", 10,
                 [&t, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
                     // MuiCache value names are an executable path followed by ".FriendlyAppName".
                     // The check tests the path without that suffix.
                     const std::wstring bad = t.Dir() + L"\\" + U(L"mui") + L".exe.FriendlyAppName";
                     const std::wstring ok = t.E(L"exe") + L".FriendlyAppName";
                     p.Str(CU, k, bad, L"App", false), p.Str(CU, k, ok, L"App", false);
                     b.push_back(ValueAt(CU, k, bad));
                     v.push_back(ValueAt(CU, k, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_MUI_CACHE(10, 10); }});
    c.push_back({"PaintRecentFiles", 17,
                 [&t, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = kCV + L"\\Applets\\Paint\\Recent File List";
                     // The valid entry points at the .ico file written in SetUp.
                     const std::wstring bad = U(L"File"), ok = U(L"File");
                     p.Str(CU, k, bad, t.G(L"bmp"), false), p.Str(CU, k, ok, t.E(L"ico"), false);
                     b.push_back(ValueAt(CU, k, bad));
                     v.push_back(ValueAt(CU, k, ok));
                 },
                 [](TRegistryCleaner& rc) {
                     // This search takes the key path and root as arguments instead of fixing them
                     // itself.
                     rc.SEARCH_MRU_APPLETS(17, 10, kCV + L"\\Applets\\Paint\\Recent File List", HKEY_CURRENT_USER);
                 }});
    c.push_back({"InstallerFolders", 20,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k = kCV + L"\\Installer\\Folders";
                     // Folder references end in a backslash. The broken one names a folder that
                     // was never created.
                     const std::wstring bad = t.Dir() + L"\\" + U(L"gonedir") + L"\\";
                     p.Str(LM, k, bad, L"", false), p.Str(LM, k, t.Dir() + L"\\", L"", false);
                     b.push_back(ValueAt(LM, k, bad));
                     v.push_back(ValueAt(LM, k, t.Dir() + L"\\"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_INSTALLERPATH(20, 9); }});
    c.push_back({"ArpCache", 21,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     // Layout of the planted binary value: 28 header bytes, zero except for the
                     // first one set as shown, then the path in UTF-16LE, then four zero bytes.
                     auto slow = [](const std::wstring& path) {
                         std::string d(28, '\0');
                         d[0] = 0x28;
                         d += Utf16Bytes(path);
                         d += std::string(4, '\0');
                         return d;
                     };
                     const std::wstring bad = kCV + L"\\App Management\\ARPCache\\" + U(L"rcarp");
                     // Both names come from U(L"rcarp") and are relied on to differ.
                     const std::wstring ok = kCV + L"\\App Management\\ARPCache\\" + U(L"rcarp");
                     const std::string db = slow(t.G(L"exe")), dok = slow(t.E(L"exe"));
                     // Written as REG_BINARY through RegWriteValue instead of Planted, so the keys
                     // are queued by hand afterwards.
                     ASSERT_TRUE(RegWriteValue(LM, bad, L"SlowInfoCache", db.data(), static_cast<DWORD>(db.size()), REG_BINARY));
                     ASSERT_TRUE(RegWriteValue(LM, ok, L"SlowInfoCache", dok.data(), static_cast<DWORD>(dok.size()), REG_BINARY));
                     p.Key(LM, bad), p.Key(LM, ok);
                     b.push_back(KeyAt(LM, bad));
                     v.push_back(KeyAt(LM, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_INSTALLERARP(21, 9); }});
    c.push_back({"UninstallInstallSource", 22,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = kCV + L"\\Uninstall\\" + U(L"rcsrc");
                     const std::wstring ok = kCV + L"\\Uninstall\\" + U(L"rcsrc");
                     // The broken source is a missing folder with a trailing backslash. The valid
                     // one is the scratch folder without one.
                     p.Str(LM, bad, L"InstallSource", t.Dir() + L"\\gonesource\\", true);
                     p.Str(LM, ok, L"InstallSource", t.Dir(), true);
                     b.push_back(ValueAt(LM, bad, L"InstallSource"));
                     v.push_back(ValueAt(LM, ok, L"InstallSource"));
                 },
                 [](TRegistryCleaner& rc) {
                     // Both registry views are searched, though the entries are planted only in
                     // the native key.
                     rc.SEARCH_UNINSTALLKEYS_INSTALLPATH(22, 9, false);
                     rc.SEARCH_UNINSTALLKEYS_INSTALLPATH(22, 9, true);
                 }});
    c.push_back({"EmptySoftwareKeys", 12,
                 [LM, CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"Software\\" + U(L"RcEmptyVendor");
                     const std::wstring ok = L"Software\\" + U(L"RcVendor");
                     // The same empty vendor key is planted under both roots, and each root's
                     // search call must report its own copy.
                     p.EmptyKey(LM, bad), p.EmptyKey(CU, bad);
                     p.Str(LM, ok, L"", L"kept", true);
                     // The look-alike vendor key has a default value and an empty subkey, so the
                     // vendor key itself is not empty and must not be reported.
                     p.EmptyKey(LM, ok + L"\\Sub");
                     b.push_back(KeyAt(LM, bad));
                     b.push_back(KeyAt(CU, bad));
                     v.push_back(KeyAt(LM, ok));
                     // Windows' own keys, even when empty.
                     for (const wchar_t* own : {L"Software\\Policies", L"Software\\RegisteredApplications"}) {
                         // These keys are created empty only if they are absent, and they are
                         // never queued with Planted, so they remain after the test. They must be
                         // kept even when empty.
                         if (!RegKeyExists(LM, own)) {
                             RegWriteString(LM, own, L"", L"");
                             RegDeleteValue(LM, own, L"");
                         }
                         v.push_back(KeyAt(LM, own));
                     }
                 },
                 [](TRegistryCleaner& rc) {
                     rc.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, false, HKEY_LOCAL_MACHINE);
                     rc.SEARCH_EMPTY_SOFTWAREKEYS(12, 9, false, HKEY_CURRENT_USER);
                 }});
    c.push_back({"EmptyUninstallKeys", 16,
                 [LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     // name is planted empty in both the native and the 32-bit Uninstall key.
                     // only32 is planted only in the 32-bit one.
                     const std::wstring name = U(L"rcemptyentry"), only32 = U(L"rcempty32");
                     p.EmptyKey(LM, kCV + L"\\Uninstall\\" + name);
                     // The same entry name empty in the 32-bit copy is reported once, for the native one.
                     p.EmptyKey(LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name);
                     p.EmptyKey(LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + only32);
                     p.Str(LM, kCV + L"\\Uninstall\\" + U(L"rcfull"), L"DisplayName", L"Full", true);
                     b.push_back(KeyAt(LM, kCV + L"\\Uninstall\\" + name));
                     // An empty entry that exists only in the 32-bit copy is reported there.
                     b.push_back(KeyAt(LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + only32));
                     v.push_back(KeyAt(LM, L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name));
                 },
                 [](TRegistryCleaner& rc) {
                     rc.SEARCH_EMPTY_UNINSTALLKEYS(16, 9, false);
                     rc.SEARCH_EMPTY_UNINSTALLKEYS(16, 9, true);
                 }});
    c.push_back({"FileTypeWrongExe", 30,
                 [&t, CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = U(L"RcGone.Document"), ok = U(L"RcOk.Document");
                     // The open command quotes a missing program and passes "%1". The result
                     // removes the whole type key.
                     p.Str(CR, bad + L"\\shell\\open\\command", L"", L"\"" + t.G(L"exe") + L"\" \"%1\"", false);
                     p.Key(CR, bad);
                     p.Str(CR, ok + L"\\shell\\edit\\command", L"", t.E(L"exe") + L" %1", false);
                     // The valid type names edit as its default verb, and its command line is
                     // unquoted.
                     p.Str(CR, ok + L"\\shell", L"", L"edit", false);
                     p.Key(CR, ok);
                     b.push_back(KeyAt(CR, bad));
                     v.push_back(KeyAt(CR, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FILEFORMAT_WRONGEXE(rc.ListClassesRootKeys(), 30, 1); }});
    c.push_back({"FileTypeEmpty", 31,
                 [CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = U(L"RcEmpty.Type"), ok = U(L"RcNamed.Type");
                     // A type key with no values or subkeys is reported as empty. One holding only
                     // FriendlyTypeName is kept.
                     p.EmptyKey(CR, bad);
                     p.Str(CR, ok, L"FriendlyTypeName", L"x", true);
                     b.push_back(KeyAt(CR, bad));
                     v.push_back(KeyAt(CR, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FILEFORMAT_EMPTY(rc.ListClassesRootKeys(), 31, 1); }});
    c.push_back({"FileTypeLinkMissing", 32,
                 [CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"." + U(L"rcmiss"), ok = L"." + U(L"rcok"), prog = U(L"RcThere.Type");
                     // The extension's default value names a ProgID that is never created. The
                     // valid extension names prog, which is planted just below.
                     p.Str(CR, bad, L"", U(L"RcNoSuch.Type"), true);
                     p.Str(CR, prog, L"", L"There", true);
                     p.Str(CR, ok, L"", prog, true);
                     b.push_back(KeyAt(CR, bad));
                     v.push_back(KeyAt(CR, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FILEFORMAT_LINKMISSING(rc.ListClassesRootKeys(), 32, 1); }});
    c.push_back({"FileTypeWrongIcon", 33,
                 [&t, CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = U(L"RcIcon.Bad"), ok = U(L"RcIcon.Ok");
                     // A DefaultIcon value is a file, a comma and an icon index. Only the
                     // DefaultIcon subkey is reported, and the valid one uses a negative index.
                     p.Str(CR, bad + L"\\DefaultIcon", L"", t.G(L"dll") + L",3", false);
                     p.Key(CR, bad);
                     p.Str(CR, ok + L"\\DefaultIcon", L"", t.E(L"dll") + L",-12", false);
                     p.Key(CR, ok);
                     b.push_back(KeyAt(CR, bad + L"\\DefaultIcon"));
                     v.push_back(KeyAt(CR, ok + L"\\DefaultIcon"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FILEFORMAT_WRONGICON(rc.ListClassesRootKeys(), 33, 1); }});
    c.push_back({"EmptyOpenWith", 7,
                 [CU](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring base = kCV + L"\\Explorer\\FileExts\\";
                     const std::wstring bad = L"." + U(L"rcow"), ok = L"." + U(L"rcow");
                     // An OpenWithList key with no entries makes its extension's FileExts key
                     // reported whole.
                     p.EmptyKey(CU, base + bad + L"\\OpenWithList");
                     p.Key(CU, base + bad);
                     p.Str(CU, base + ok + L"\\OpenWithList", L"a", L"notepad.exe", false);
                     p.Key(CU, base + ok);
                     b.push_back(KeyAt(CU, base + bad));
                     v.push_back(KeyAt(CU, base + ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_EMPTYOPENWITH(7, 1); }});
    c.push_back({"InvalidOpenWith", 11,
                 [CU, CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring base = kCV + L"\\Explorer\\FileExts\\";
                     const std::wstring bad = L"." + U(L"rcunknown"), ok = L"." + U(L"rcknown");
                     // Both extensions list notepad.exe. Only the one with its own classes-root
                     // key, planted below, counts as valid.
                     p.Str(CU, base + bad + L"\\OpenWithList", L"a", L"notepad.exe", false);
                     p.Key(CU, base + bad);
                     p.Str(CU, base + ok + L"\\OpenWithList", L"a", L"notepad.exe", false);
                     p.Key(CU, base + ok);
                     p.Str(CR, ok, L"", L"txtfile", true);
                     b.push_back(KeyAt(CU, base + bad));
                     v.push_back(KeyAt(CU, base + ok));
                 },
                 [](TRegistryCleaner& rc) {
                     // The empty-OpenWith search runs first in this check as well.
                     rc.SEARCH_EMPTYOPENWITH(7, 1);
                     rc.SEARCH_INVALID_OPENWITH(11, 1);
                 }});
    c.push_back({"Applications", 34,
                 [&t, CR](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"Applications\\" + U(L"rcgoneapp") + L".exe";
                     const std::wstring ok = L"Applications\\" + U(L"rcokapp") + L".exe";
                     // An Applications entry is reported whole when its open command names a
                     // missing program.
                     p.Str(CR, bad + L"\\shell\\open\\command", L"", L"\"" + t.G(L"exe") + L"\" \"%1\"", false);
                     p.Key(CR, bad);
                     p.Str(CR, ok + L"\\shell\\open\\command", L"", L"\"" + t.E(L"exe") + L"\" \"%1\"", false);
                     p.Key(CR, ok);
                     b.push_back(KeyAt(CR, bad));
                     v.push_back(KeyAt(CR, ok));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FILEFORMAT_APPLICATIONS(34, 1); }});
    // GUID-shaped text built from n, the low 16 bits of the process id, and the tick count XORed
    // with n. Each n gives a different key within a run, and runs seldom repeat one.
    auto guid = [](int n) {
        wchar_t b[64];
        swprintf(b, 64, L"{7E5C0A%02X-%04X-4C1D-9A1B-0000%08X}", n, ::GetCurrentProcessId() & 0xFFFF,
                 static_cast<unsigned>(::GetTickCount() ^ n));
        return std::wstring(b);
    };
    c.push_back({"ComInprocServer32", 40,
                 [&t, CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"CLSID\\" + guid(1), ok = L"CLSID\\" + guid(2);
                     // The CLSID key is queued whole with a default name. Its InprocServer32
                     // default is queued only as a value, because that key already goes with the
                     // CLSID tree.
                     p.Str(CR, bad, L"", L"Gone Component", true);
                     p.Str(CR, bad + L"\\InprocServer32", L"", t.G(L"dll"), false);
                     p.Str(CR, ok + L"\\InprocServer32", L"", t.E(L"dll"), true);
                     // Only the InprocServer32 subkey is reported, not the CLSID key.
                     b.push_back(KeyAt(CR, bad + L"\\InprocServer32"));
                     v.push_back(KeyAt(CR, ok + L"\\InprocServer32"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_COM_INPROCSERVER32(rc.ListClsidKeys(false), 40, 2, false); }});
    c.push_back({"ComInprocServer32Wow", 40,
                 [&t, CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"WOW6432Node\\CLSID\\" + guid(3), ok = L"WOW6432Node\\CLSID\\" + guid(4);
                     p.Str(CR, bad + L"\\InprocServer32", L"", t.G(L"dll"), true);
                     p.Str(CR, ok + L"\\InprocServer32", L"", t.E(L"dll"), true);
                     b.push_back(KeyAt(CR, bad + L"\\InprocServer32"));
                     v.push_back(KeyAt(CR, ok + L"\\InprocServer32"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_COM_INPROCSERVER32(rc.ListClsidKeys(true), 40, 2, true); }});
    c.push_back({"ComToolboxBitmap", 41,
                 [&t, CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"CLSID\\" + guid(5), ok = L"CLSID\\" + guid(6);
                     // Here the data is a file, a comma, a space and a resource number.
                     p.Str(CR, bad + L"\\ToolBoxBitmap32", L"", t.G(L"dll") + L", 1", true);
                     p.Str(CR, ok + L"\\ToolBoxBitmap32", L"", t.E(L"dll") + L", 1", true);
                     b.push_back(KeyAt(CR, bad + L"\\ToolBoxBitmap32"));
                     v.push_back(KeyAt(CR, ok + L"\\ToolBoxBitmap32"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_COM_TOOLBOXBITMAP(rc.ListClsidKeys(false), 41, 2, false); }});
    c.push_back({"ComEmptySubkeys", 42,
                 [CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"CLSID\\" + guid(7), ok = L"CLSID\\" + guid(8);
                     // Three empty subkeys under one CLSID. Each is a separate finding.
                     p.EmptyKey(CR, bad + L"\\InprocServer32");
                     p.EmptyKey(CR, bad + L"\\InprocServer");
                     p.EmptyKey(CR, bad + L"\\ToolBoxBitmap32");
                     p.Key(CR, bad);
                     // The valid InprocServer32 has a ThreadingModel value but no default, and
                     // must not count as empty.
                     p.Str(CR, ok + L"\\InprocServer32", L"ThreadingModel", L"Both", true);
                     b.push_back(KeyAt(CR, bad + L"\\InprocServer32"));
                     b.push_back(KeyAt(CR, bad + L"\\InprocServer"));
                     b.push_back(KeyAt(CR, bad + L"\\ToolBoxBitmap32"));
                     v.push_back(KeyAt(CR, ok + L"\\InprocServer32"));
                 },
                 [](TRegistryCleaner& rc) {
                     // One CLSID list feeds three searches with groups 42, 44 and 43. That is why
                     // the test accepts any of the three for this check.
                     const auto ids = rc.ListClsidKeys(false);
                     rc.SEARCH_COM_EMPTY_INPROCSERVER32(ids, 42, 2, false);
                     rc.SEARCH_COM_EMPTY_INPROCSERVER(ids, 44, 2, false);
                     rc.SEARCH_COM_EMPTY_TOOLBOXBITMAP(ids, 43, 2, false);
                 }});
    c.push_back({"ComTypeLibMissing", 46,
                 [CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"CLSID\\" + guid(9), ok = L"CLSID\\" + guid(10), lib = guid(11);
                     // The broken CLSID's TypeLib names a fresh GUID with no TypeLib key. The
                     // valid one names lib, planted with a version subkey.
                     p.Str(CR, bad + L"\\TypeLib", L"", guid(12), true);
                     p.Str(CR, L"TypeLib\\" + lib + L"\\1.0", L"", L"Lib", false);
                     p.Key(CR, L"TypeLib\\" + lib);
                     p.Str(CR, ok + L"\\TypeLib", L"", lib, true);
                     b.push_back(KeyAt(CR, bad + L"\\TypeLib"));
                     v.push_back(KeyAt(CR, ok + L"\\TypeLib"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_COM_TYPELIB_INVALID(rc.ListClsidKeys(false), 46, 2, false); }});
    c.push_back({"TypeLibEmptyHelpDir", 50,
                 [&t, CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"TypeLib\\" + guid(13), ok = L"TypeLib\\" + guid(14);
                     // An empty HELPDIR under a version key is reported. One holding the scratch
                     // folder is kept.
                     p.EmptyKey(CR, bad + L"\\2.0\\HELPDIR");
                     p.Key(CR, bad);
                     p.Str(CR, ok + L"\\2.0\\HELPDIR", L"", t.Dir(), true);
                     b.push_back(KeyAt(CR, bad + L"\\2.0\\HELPDIR"));
                     v.push_back(KeyAt(CR, ok + L"\\2.0\\HELPDIR"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_TYPELIB_EMPTY_HELPDIR(50, 2, false); }});
    c.push_back({"InterfaceTypeLibMissing", 51,
                 [CR, guid](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring bad = L"Interface\\" + guid(15), ok = L"Interface\\" + guid(16), lib = guid(17);
                     // Same setup as the CLSID TypeLib check, for Interface keys. This search
                     // lists its keys itself.
                     p.Str(CR, bad + L"\\TypeLib", L"", guid(18), true);
                     p.Str(CR, L"TypeLib\\" + lib + L"\\1.0", L"", L"Lib", false);
                     p.Key(CR, L"TypeLib\\" + lib);
                     p.Str(CR, ok + L"\\TypeLib", L"", lib, true);
                     b.push_back(KeyAt(CR, bad + L"\\TypeLib"));
                     v.push_back(KeyAt(CR, ok + L"\\TypeLib"));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_INTERFACE_TYPELIB_INVALID(51, 2, false); }});
    c.push_back({"FirewallRules", 60,
                 [&t, LM](Planted& p, const RegCleaner&, V& b, V& v) {
                     const std::wstring k =
                         L"SYSTEM\\ControlSet009\\services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
                     // Three rule names from U(L"{rule}"), relied on to differ.
                     const std::wstring bad = U(L"{rule}"), ok = U(L"{rule}"), noApp = U(L"{rule}");
                     // Rule data is a list of fields separated by pipes. App= names the program
                     // being checked.
                     p.Str(LM, k, bad, L"v2.10|Action=Allow|Dir=In|App=" + t.G(L"exe") + L"|Name=Gone|", false);
                     p.Str(LM, k, ok, L"v2.10|Action=Allow|Dir=In|App=" + t.E(L"exe") + L"|Name=Ok|", false);
                     // A rule without App= names no file and must not be reported.
                     p.Str(LM, k, noApp, L"v2.10|Action=Allow|Dir=In|Name=NoApp|", false);
                     // The whole control set key is queued, since everything below it was created
                     // here.
                     p.Key(LM, L"SYSTEM\\ControlSet009");
                     b.push_back(ValueAt(LM, k, bad));
                     v.push_back(ValueAt(LM, k, ok));
                     v.push_back(ValueAt(LM, k, noApp));
                 },
                 [](TRegistryCleaner& rc) { rc.SEARCH_FIREWALL_RULES(60, 11); }});
    return c;
}

}  // namespace

// Each check: every planted broken entry is reported once with its group, category and fix;
// no valid look-alike is reported.
TEST_F(RegCleanerChecks, PlantedBrokenEntriesFoundLookAlikesLeftAlone) {
    // Each pass plants into its own Planted, which cleans up at the end of the pass, so no check
    // sees another check's entries.
    for (auto& cc : Catalogue(*this)) {
        SCOPED_TRACE(cc.name);
        Planted planted;
        std::vector<Place> broken, valid;
        cc.plant(planted, *this, broken, valid);
        // With nothing broken planted, the checks below would pass without testing anything.
        ASSERT_FALSE(broken.empty());
        // A fresh engine per check, so the tree holds only that check's results.
        TRegistryCleaner rc;
        cc.run(rc);
        for (const auto& b : broken) {
            const auto found = Matching(rc, b);
            ASSERT_EQ(found.size(), 1u) << "broken entry " << Narrow(b.key) << " / " << Narrow(b.value);
            // New results are expected to start checked, that is, selected for deletion.
            EXPECT_TRUE(found[0]->checked);
            const auto& d = found[0]->data;
            std::wstring t1, t2;
            // The description text lands in t1. It must exist, and its %DisplayName placeholder
            // must be filled.
            Get_ItemDescription_and_Icon(d, t1, t2);
            EXPECT_FALSE(t1.empty()) << "group " << d.GroupIndex;
            EXPECT_EQ(t1.find(L"%DisplayName"), std::wstring::npos);
            EXPECT_FALSE(d.DisplayName.empty());
            // ComEmptySubkeys spans groups 42 to 44, so any of them is accepted.
            if (cc.group == 42) EXPECT_TRUE(d.GroupIndex == 42 || d.GroupIndex == 43 || d.GroupIndex == 44);
            else EXPECT_EQ(d.GroupIndex, cc.group);
            // ComboBoxIndex must name an entry of the category table.
            const TRCCategoryInfo* cat = RC_Category(d.ComboBoxIndex);
            EXPECT_NE(cat, nullptr);
        }
        for (const auto& v : valid) EXPECT_TRUE(Matching(rc, v).empty()) << "look-alike " << Narrow(v.key) << " / " << Narrow(v.value);
        // Nonzero counters show the check actually read the registry.
        EXPECT_GT(rc.Stat_KeysScanned + rc.Stat_ValuesScanned, 0u);
    }
}

// The whole search over all categories finds what the single checks find.
TEST_F(RegCleanerChecks, FullSearchFindsPlantedEntriesOfEveryCategory) {
    // Every Planted stays alive until the test ends, so all catalogue entries are present at once
    // during the full search.
    std::vector<std::unique_ptr<Planted>> plants;
    std::vector<std::pair<Place, int>> broken;
    for (auto& cc : Catalogue(*this)) {
        plants.push_back(std::make_unique<Planted>());
        std::vector<Place> b, v;
        cc.plant(*plants.back(), *this, b, v);
        for (auto& p : b) broken.emplace_back(p, cc.group);
    }
    TRegistryCleaner rc;
    std::vector<int> categories;
    int steps = 0;
    // The first callback receives each category number as it starts; the second counts steps.
    rc.Search(TRCCategories::All(), [&](int c) { categories.push_back(c); }, [&] { ++steps; });
    // The static step count, used for progress, must equal the steps actually taken.
    EXPECT_EQ(steps, TRegistryCleaner::SearchSteps(TRCCategories::All()));
    // The fixed order in which the eleven categories run.
    EXPECT_EQ(categories, (std::vector<int>{3, 6, 7, 4, 5, 8, 9, 10, 1, 2, 11}));
    // Each broken entry must be found exactly once, even though checks such as the empty-OpenWith
    // search appear twice in the catalogue.
    for (const auto& [p, g] : broken) EXPECT_EQ(Matching(rc, p).size(), 1u) << "group " << g << " " << Narrow(p.key);
    // Only the chosen categories run.
    TRegistryCleaner only;
    // Set returns the set itself, so a one-category search can be built inline.
    only.Search(TRCCategories().Set(RC_CAT_FONTS));
    for (size_t i = 0; i < only.Tree().Count(); ++i) EXPECT_EQ(only.Tree().At(i).data.ComboBoxIndex, RC_CAT_FONTS);
    EXPECT_GT(only.Count_ItemsWithThisComboBoxIndex(RC_CAT_FONTS), 0);
    // A category that was not chosen contributes no results.
    EXPECT_EQ(only.Count_ItemsWithThisComboBoxIndex(RC_CAT_COM), 0);
    // A search asked to stop before it starts finds nothing.
    AbortRequested = true;
    TRegistryCleaner stopped;
    stopped.Search(TRCCategories::All());
    EXPECT_EQ(stopped.Tree().Count(), 0u);
}

// The whole search run as a job finds what it finds on the calling thread; cancelled while it
// runs, it ends within 100 ms.
TEST_F(RegCleanerChecks, FullSearchAsAJobFindsTheSameAndEndsPromptlyWhenCancelled) {
    std::vector<std::unique_ptr<Planted>> plants;
    std::vector<std::pair<Place, int>> broken;
    for (auto& cc : Catalogue(*this)) {
        plants.push_back(std::make_unique<Planted>());
        std::vector<Place> b, v;
        cc.plant(*plants.back(), *this, b, v);
        for (auto& p : b) broken.emplace_back(p, cc.group);
    }
    // A reference run on the calling thread; the job's result count must equal it.
    TRegistryCleaner here;
    here.Search(TRCCategories::All());
    TRegistryCleaner rc;
    JobRunner job;
    const auto started = std::chrono::steady_clock::now();
    // SearchJob wraps the same search for JobRunner. Start takes no parent window here.
    ASSERT_TRUE(job.Start(nullptr, rc.SearchJob(TRCCategories::All())));
    // Wait returns false for a job that ran to its end and true after Cancel.
    EXPECT_FALSE(job.Wait());
    const double wholeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    // The engine's Job pointer must be null again once the job is over.
    EXPECT_EQ(rc.Job, nullptr) << "the engine is handed back";
    EXPECT_EQ(rc.Tree().Count(), here.Tree().Count());
    for (const auto& [p, g] : broken) EXPECT_EQ(Matching(rc, p).size(), 1u) << "group " << g << " " << Narrow(p.key);

    // Cancelled in the middle of the search.
    TRegistryCleaner part;
    ASSERT_TRUE(job.Start(nullptr, part.SearchJob(TRCCategories::All())));
    ::Sleep(static_cast<DWORD>(wholeMs / 3));
    // Read before Cancel. If the search had already returned, the timing checks are skipped.
    const bool stillRunning = !job.WorkReturned();
    job.Cancel();
    EXPECT_TRUE(job.Wait());
    // Prints the timings so runs can be compared; the assertions follow.
    std::printf("whole search as a job: %.0f ms, %zu results; cancelled after %.0f ms: ended %.3f ms after the cancel, %zu results\n",
                wholeMs, rc.Tree().Count(), wholeMs / 3, job.CancelToReturnUs().value_or(-1) / 1000.0, part.Tree().Count());
    if (stillRunning) {
        // CancelToReturnUs counts microseconds from Cancel to the work returning, so 100000 is the
        // 100 ms limit.
        ASSERT_TRUE(job.CancelToReturnUs().has_value());
        EXPECT_LT(*job.CancelToReturnUs(), 100000);
        // A cut search can find no more than the full one.
        EXPECT_LE(part.Tree().Count(), rc.Tree().Count());
    }

    // Whatever the timing: the checks test the cancellation per item, so a job that asks to stop
    // at its n-th item hears of no further item, and no message is pumped on the way.
    struct StopAt : IJobProgress {
        void Status(const std::wstring&) override {}
        void Position(uint64_t, uint64_t) override { ++positions; }
        // Cancelled turns true once positions reaches stopAt. Example: with stopAt 5, the fifth
        // Position call makes it true.
        bool Cancelled() const override { return positions >= stopAt; }
        uint64_t positions = 0, stopAt = 0;
    };
    for (uint64_t n : {1ull, 5ull, 25ull}) {
        StopAt stop;
        stop.stopAt = n;
        TRegistryCleaner cut;
        // Setting Job by hand makes a plain Search report to this object without any job runner.
        cut.Job = &stop;
        cut.Search(TRCCategories::All());
        // Exactly n Position calls means Cancelled is consulted after every item, and the search
        // stops at the first true answer.
        EXPECT_EQ(stop.positions, n) << "stop at item " << n;
        // Stopping that early leaves fewer results than the full run found.
        EXPECT_LT(cut.Tree().Count(), rc.Tree().Count()) << "stop at item " << n;
    }
}

// ---- deletion ----------------------------------------------------------------------------

namespace {
// reg.exe from the system folder, used to import the backup set.
std::wstring RegExe() { return SystemFolder + L"\\reg.exe"; }
}

TEST_F(RegCleaner, DeleteBacksUpEachEntryAndTheSetRestoresIt) {
    Planted planted;
    // One key with a default value, a Path value holding quotes, and a subkey. The import must
    // bring back all three, quotes and depth included.
    const std::wstring app = kCV + L"\\App Paths\\" + pvtest::UniqueName(L"rcdel") + L".exe";
    planted.Str(HKEY_LOCAL_MACHINE, app, L"", Gone(L"exe"), true);
    planted.Str(HKEY_LOCAL_MACHINE, app, L"Path", L"C:\\Old \"quoted\"", true);
    planted.Str(HKEY_LOCAL_MACHINE, app + L"\\Sub", L"Deep", L"1", true);
    const std::wstring layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const std::wstring layerName = files_.path() + L"\\" + pvtest::UniqueName(L"del") + L".exe";
    // Layers data starting with "~ " must also come back unchanged.
    planted.Str(HKEY_CURRENT_USER, layers, layerName, L"~ WIN7RTM", false);
    const std::wstring snd = L"AppEvents\\Schemes\\Apps\\" + pvtest::UniqueName(L"rcdelapp");
    planted.Str(HKEY_CURRENT_USER, snd + L"\\Ev\\.Current", L"", Gone(L"wav"), false);
    planted.Key(HKEY_CURRENT_USER, snd);

    const std::wstring type = pvtest::UniqueName(L"RcDel.Doc");
    planted.Str(HKEY_CLASSES_ROOT, type + L"\\shell\\open\\command", L"", L"\"" + Gone(L"exe") + L"\" \"%1\"", false);
    planted.Key(HKEY_CLASSES_ROOT, type);

    TRegistryCleaner rc;
    rc.SEARCH_APPPATHS(3, 7);
    rc.SEARCH_APPPATHS_VALUES(3, 7);
    rc.SEARCH_MEDIA(5, 5);
    rc.SEARCH_FILEFORMAT_WRONGEXE(rc.ListClassesRootKeys(), 30, 1);
    // Four targets: a key under HKEY_LOCAL_MACHINE, a value, a default value, and a classes-root
    // key.
    const Place pk = KeyAt(HKEY_LOCAL_MACHINE, app);
    const Place pv_ = ValueAt(HKEY_CURRENT_USER, layers, layerName);
    const Place pd = ValueAt(HKEY_CURRENT_USER, snd + L"\\Ev\\.Current", L"");
    const Place pt = KeyAt(HKEY_CLASSES_ROOT, type);
    // Only ours are checked.
    for (size_t i = 0; i < rc.Tree().Count(); ++i) rc.Tree().At(i).checked = false;
    for (const Place* p : {&pk, &pv_, &pd, &pt}) {
        auto found = Matching(rc, *p);
        ASSERT_EQ(found.size(), 1u) << Narrow(p->key);
        found[0]->checked = true;
    }
    // Backup_CreateFile creates a new set file in BackupsFolder. An empty name would mean failure.
    const std::wstring set = Backup_CreateFile(BackupsFolder(), L"RC");
    ASSERT_FALSE(set.empty());
    size_t progressCalls = 0;
    rc.Progress = [&](size_t, size_t) { ++progressCalls; };
    // 4 = 2 keys (App Paths and the file type) + 2 values (the Layers value and the sound
    // default).
    EXPECT_EQ(rc.DeleteCheckedEntries(set), 4);
    EXPECT_GT(progressCalls, 0u);
    EXPECT_EQ(rc.Stat_KeysDeleted, 2u);
    EXPECT_EQ(rc.Stat_ValuesDeleted, 2u);
    // This counter counts every deleted object, keys and values alike.
    EXPECT_EQ(rc.Stat_DeletedTreeObjects_forWartungsScan, 4u);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, app));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, type));
    EXPECT_FALSE(RegValueExists(pv_.root, pv_.key, layerName));
    // After deletion the default value reads back as empty text.
    EXPECT_EQ(RegReadString(pd.root, pd.key, L""), L"");
    // Records the deletion count in the set's info.
    EXPECT_TRUE(Backup_WriteInfo(set, L"RC", L"RC_DELETED", true, L"4"));
    const size_t before = rc.Tree().Count();
    // Nodes marked as deleted leave the tree: four here.
    rc.RemoveDeletedFilesFromTree();
    EXPECT_EQ(rc.Tree().Count(), before - 4);

    // The set brings everything back.
    ASSERT_EQ(pvtest::Run(L"\"" + RegExe() + L"\" import \"" + set + L"\""), 0);
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, app, L""), Gone(L"exe"));
    // The quotes in the data survive backup and import.
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, app, L"Path"), L"C:\\Old \"quoted\"");
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, app + L"\\Sub", L"Deep"), L"1");
    EXPECT_EQ(RegReadString(pv_.root, pv_.key, layerName), L"~ WIN7RTM");
    EXPECT_EQ(RegReadString(pd.root, pd.key, L""), Gone(L"wav"));
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, type + L"\\shell\\open\\command", L""),
              L"\"" + Gone(L"exe") + L"\" \"%1\"");

    // A second deletion of the same results: already gone counts as fixed without a save.
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, app);
    TRegistryCleaner again;
    // Add returns the data of a new node at index 0, whose checked flag is set through At(0).
    auto& d = again.Tree().Add();
    again.Tree().At(0).checked = true;
    d.DeleteKey = true;
    d.Delete_Root = HKEY_LOCAL_MACHINE;
    d.Delete_Key = app;
    // Worked case: with no set file a backup is impossible, yet the already-missing key counts as
    // deleted, so the result is 1 and the node is marked RemoveFromTree.
    EXPECT_EQ(again.DeleteCheckedEntries(L""), 1);
    EXPECT_TRUE(again.Tree().At(0).data.RemoveFromTree);
}

TEST_F(RegCleaner, FailedBackupKeepsTheEntry) {
    Planted planted;
    const std::wstring app = kCV + L"\\App Paths\\" + pvtest::UniqueName(L"rckeep") + L".exe";
    planted.Str(HKEY_LOCAL_MACHINE, app, L"", Gone(L"exe"), true);
    const std::wstring layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    const std::wstring layerName = files_.path() + L"\\" + pvtest::UniqueName(L"keep") + L".exe";
    // Planted under HKEY_LOCAL_MACHINE this time, so SEARCH_APPPATHS_VALUES must find it there.
    planted.Str(HKEY_LOCAL_MACHINE, layers, layerName, L"WIN7RTM", false);
    // A set file below a path that is a file cannot be written.
    files_.WriteFile(L"blocker", "x");
    // blocker is a file, so no folder can be created below it and the set cannot be written.
    const std::wstring badSet = files_.path() + L"\\blocker\\RC_set.reg";
    // Tries both an unwritable set path and an empty one.
    for (const std::wstring& set : {badSet, std::wstring()}) {
        TRegistryCleaner rc;
        rc.SEARCH_APPPATHS(3, 7);
        rc.SEARCH_APPPATHS_VALUES(3, 7);
        for (size_t i = 0; i < rc.Tree().Count(); ++i) {
            const auto& d = rc.Tree().At(i).data;
            // Only the two planted results stay checked.
            rc.Tree().At(i).checked = d.Delete_Key == app || d.Delete_Value == layerName;
        }
        size_t checked = 0;
        for (size_t i = 0; i < rc.Tree().Count(); ++i) checked += rc.Tree().At(i).checked ? 1 : 0;
        ASSERT_EQ(checked, 2u);
        // Unlike the already-missing case above, existing entries are not deleted when their
        // backup fails, so the count is 0.
        EXPECT_EQ(rc.DeleteCheckedEntries(set), 0);
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, app));
        EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, layers, layerName), L"WIN7RTM");
        rc.RemoveDeletedFilesFromTree();
        // The kept entry stays in the tree after the cleanup pass.
        EXPECT_EQ(Matching(rc, KeyAt(HKEY_LOCAL_MACHINE, app)).size(), 1u);
    }
}

// ---- exceptions ----------------------------------------------------------------------------

TEST_F(RegCleaner, ExceptionsHideEntriesAndSurviveTheFile) {
    Planted planted;
    const std::wstring mru = kCV + L"\\Explorer\\ComDlg32\\OpenSaveMRU\\" + pvtest::UniqueName(L"rcexc");
    planted.Str(HKEY_CURRENT_USER, mru, L"a", Gone(L"txt"), true);
    planted.Str(HKEY_CURRENT_USER, mru, L"b", Gone(L"doc"), true);
    const std::wstring app = kCV + L"\\App Paths\\" + pvtest::UniqueName(L"rcexc") + L".exe";
    planted.Str(HKEY_LOCAL_MACHINE, app, L"", Gone(L"exe"), true);
    // The same two searches build both the first and the second engine's results.
    auto run = [&](TRegistryCleaner& rc) {
        rc.SEARCH_LOSTMRU(9, 10);
        rc.SEARCH_APPPATHS(3, 7);
    };
    const Place va = ValueAt(HKEY_CURRENT_USER, mru, L"a"), vb = ValueAt(HKEY_CURRENT_USER, mru, L"b");
    const Place k = KeyAt(HKEY_LOCAL_MACHINE, app);
    TRegistryCleaner first;
    run(first);
    ASSERT_EQ(Matching(first, va).size(), 1u);
    ASSERT_EQ(Matching(first, k).size(), 1u);
    // The user excepts value a and the App Paths key; a key exception on the MRU key does not
    // hide its values.
    std::vector<TRCException> list = {RC_ExceptionFor(Matching(first, va)[0]->data), RC_ExceptionFor(Matching(first, k)[0]->data),
                                      {true, RootKeyName(vb.root), vb.key, {}}};
    // RC_ExceptionFor makes a value exception for a value result and a key exception for a key
    // result.
    EXPECT_FALSE(list[0].IsKey);
    EXPECT_TRUE(list[1].IsKey);
    // Through the file, with a name the ANSI code page cannot hold.
    list.push_back({false, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\\u4E2D\u6587", L"\u00E9\u4E2D"});
    const std::wstring file = RC_ExceptionsFile();
    // The file sits under ProgramFolder\data, and ProgramFolder was set to program_ in SetUp.
    EXPECT_TRUE(EqualsI(file, program_.path() + L"\\data\\rc_exceptions.txt"));
    ASSERT_TRUE(RC_SaveExceptions(file, list));
    std::vector<TRCException> loaded;
    ASSERT_TRUE(RC_LoadExceptions(file, loaded));
    // The loaded list compares equal to the saved one, the non-ANSI entry included.
    EXPECT_EQ(loaded, list);
    // Pure ANSI text keeps the ANSI form: four lines per exception.
    ASSERT_TRUE(RC_SaveExceptions(file, {list[0], list[1]}));
    std::vector<std::wstring> lines;
    ASSERT_TRUE(ReadAnsiLines(file, lines));
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], L"0");
    EXPECT_EQ(lines[3], L"a");
    EXPECT_EQ(lines[4], L"1");
    EXPECT_EQ(lines[6], app);

    // The Options dialog's list items carry the translated captions.
    auto item = RC_ExceptionFromListItem(Msg(MessageId::MESSAGE_RC_KEY), L"HKEY_LOCAL_MACHINE", app, L"");
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(item->IsKey);
    // Any other caption yields no exception.
    EXPECT_FALSE(RC_ExceptionFromListItem(L"something else", L"HKEY_LOCAL_MACHINE", app, L"").has_value());
    // RC_ExceptionCaption maps back to the same translated captions.
    EXPECT_EQ(RC_ExceptionCaption(list[0]), Msg(MessageId::MESSAGE_RC_VALUE));

    TRegistryCleaner second;
    run(second);
    // The registry ignores case, so do exceptions.
    loaded[1].Key = Upper(loaded[1].Key);
    // 2 results are hidden, value a and the App Paths key. The key exception on the MRU key leaves
    // its value b visible.
    EXPECT_EQ(second.Apply_Exceptions(loaded), 2);
    EXPECT_TRUE(Matching(second, va).empty());
    EXPECT_TRUE(Matching(second, k).empty());
    EXPECT_EQ(Matching(second, vb).size(), 1u);
    // A missing file is an empty list.
    EXPECT_TRUE(RC_LoadExceptions(files_.path() + L"\\none.txt", loaded));
    EXPECT_TRUE(loaded.empty());
}

// ---- restricted-folder mode (the leftover deep scan) ----------------------------------------

TEST_F(RegCleaner, ReferencesToOneFolderAndNothingElse) {
    Planted planted;
    // The program folder still exists with its program in it: the mode does not look at disks.
    pvtest::ScratchDir prog(L"RcDeep");
    prog.WriteFile(L"app.exe", "MZ");
    const std::wstring exe = prog.path() + L"\\app.exe";
    // The folder name followed by X shares the text prefix but is another folder.
    const std::wstring sibling = prog.path() + L"X\\app.exe";  // same prefix, other folder
    // Missing, but outside the folder, so it must not be reported.
    const std::wstring elsewhere = Gone(L"exe");                 // missing, but not in the folder
    const HKEY LM = HKEY_LOCAL_MACHINE, CU = HKEY_CURRENT_USER, CR = HKEY_CLASSES_ROOT;
    std::vector<Place> want, not_;
    const std::wstring mru = kCV + L"\\Explorer\\ComDlg32\\OpenSaveMRU\\" + pvtest::UniqueName(L"deep");
    // readme.txt was never written, and the reference is still reported because its path lies in
    // the folder.
    planted.Str(CU, mru, L"a", prog.path() + L"\\readme.txt", true);
    planted.Str(CU, mru, L"b", sibling, true);
    want.push_back(ValueAt(CU, mru, L"a"));
    not_.push_back(ValueAt(CU, mru, L"b"));
    const std::wstring ua = kCV + L"\\Explorer\\UserAssist\\" + pvtest::UniqueName(L"{deep}") + L"\\Count";
    planted.Str(CU, ua, Rot13(exe), L"", false);
    planted.Str(CU, ua, Rot13(elsewhere), L"", false);
    planted.Key(CU, ExtractFolder(ua));
    want.push_back(ValueAt(CU, ua, Rot13(exe)));
    not_.push_back(ValueAt(CU, ua, Rot13(elsewhere)));
    const std::wstring mui = L"Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";
    planted.Str(CU, mui, exe + L".FriendlyAppName", L"App", false);
    want.push_back(ValueAt(CU, mui, exe + L".FriendlyAppName"));
    const std::wstring type = pvtest::UniqueName(L"RcDeep.Doc"), other = pvtest::UniqueName(L"RcDeepOther.Doc");
    planted.Str(CR, type + L"\\shell\\open\\command", L"", L"\"" + exe + L"\" \"%1\"", false);
    planted.Key(CR, type);
    planted.Str(CR, other + L"\\shell\\open\\command", L"", L"\"" + sibling + L"\" \"%1\"", false);
    planted.Key(CR, other);
    want.push_back(KeyAt(CR, type));
    not_.push_back(KeyAt(CR, other));
    const std::wstring fw = L"SYSTEM\\ControlSet008\\services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";
    // Here the firewall rules are planted under ControlSet008, and the whole set is queued below.
    planted.Str(LM, fw, L"{deeprule}", L"v2.10|Action=Allow|App=" + exe + L"|", false);
    planted.Str(LM, fw, L"{elsewhere}", L"v2.10|Action=Allow|App=" + elsewhere + L"|", false);
    planted.Key(LM, L"SYSTEM\\ControlSet008");
    want.push_back(ValueAt(LM, fw, L"{deeprule}"));
    not_.push_back(ValueAt(LM, fw, L"{elsewhere}"));
    const std::wstring ap = kCV + L"\\App Paths\\" + pvtest::UniqueName(L"rcdeep") + L".exe";
    // An App Paths default pointing straight into the folder reports the whole key.
    planted.Str(LM, ap, L"", exe, true);
    want.push_back(KeyAt(LM, ap));
    const std::wstring layers = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    planted.Str(CU, layers, exe, L"WIN7RTM", false);
    planted.Str(LM, layers, elsewhere, L"WIN7RTM", false);
    want.push_back(ValueAt(CU, layers, exe));
    not_.push_back(ValueAt(LM, layers, elsewhere));

    uint32_t keys = 0, values = 0;
    // The folder is passed lower case with a trailing backslash. The two counters receive the
    // numbers of keys and values scanned.
    const auto found = RC_FindReferencesToFolder(Lower(prog.path()) + L"\\", &keys, &values);
    EXPECT_GT(keys + values, 0u);
    TRegistryCleaner view;  // to reuse Matching
    // Copies each found result into a new node, so Matching can search them.
    for (const auto& d : found) view.Tree().Add() = d;
    for (const auto& w : want) EXPECT_EQ(Matching(view, w).size(), 1u) << Narrow(w.key) << " / " << Narrow(w.value);
    for (const auto& n : not_) EXPECT_TRUE(Matching(view, n).empty()) << Narrow(n.key) << " / " << Narrow(n.value);
    // Nothing outside the folder at all, whatever the prefix holds.
    const std::wstring upperFolder = Upper(prog.path()) + L"\\";
    // rfind with position 0 tests for a prefix. Upper-casing both sides makes the test ignore
    // case.
    for (const auto& d : found) EXPECT_EQ(Upper(d.FullPath).rfind(upperFolder, 0), 0u) << Narrow(d.FullPath);
    // Run in a job, the search reports its position to the job and finds the same; a cancelled
    // job finds nothing.
    struct Job : IJobProgress {
        void Status(const std::wstring&) override {}
        void Position(uint64_t, uint64_t) override { ++positions; }
        bool Cancelled() const override { return cancelled; }
        size_t positions = 0;
        bool cancelled = false;
    } job, cancelled;
    // Marked cancelled before the call, so the search should stop at once.
    cancelled.cancelled = true;
    // Null counters are accepted. With a live job the same results come back, and positions are
    // reported.
    EXPECT_EQ(RC_FindReferencesToFolder(Lower(prog.path()) + L"\\", nullptr, nullptr, &job).size(), found.size());
    EXPECT_GT(job.positions, 0u);
    EXPECT_TRUE(RC_FindReferencesToFolder(Lower(prog.path()) + L"\\", nullptr, nullptr, &cancelled).empty());
    // An already-cancelled job receives no Position call at all.
    EXPECT_EQ(cancelled.positions, 0u);
    // A drive root or a relative folder is refused.
    EXPECT_TRUE(RC_FindReferencesToFolder(L"C:\\").empty());
    EXPECT_TRUE(RC_FindReferencesToFolder(L"C:").empty());
    EXPECT_TRUE(RC_FindReferencesToFolder(L"Program Files\\App").empty());
    EXPECT_TRUE(RC_FindReferencesToFolder(L"").empty());
}

// ---- statistics and descriptions -------------------------------------------------------------

TEST_F(RegCleaner, AddStatisticAddsToQwordCounter) {
    const std::wstring name = pvtest::UniqueName(L"RcStat");
    // AddStatistic adds to a counter value under StatsKey in HKEY_LOCAL_MACHINE, creating the
    // value if needed.
    EXPECT_TRUE(AddStatistic(name, 5));
    // Worked: 5 + 0x100000000 = 0x100000005, which needs more than 32 bits, so the value must be
    // stored as REG_QWORD.
    EXPECT_TRUE(AddStatistic(name, 0x100000000LL));
    DWORD size = 0, type = 0;
    ASSERT_TRUE(RegValueInfo(HKEY_LOCAL_MACHINE, StatsKey, name, size, type));
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(RegReadInt64(HKEY_LOCAL_MACHINE, StatsKey, name), 0x100000005LL);
    // Removes the unique counter again.
    RegDeleteValue(HKEY_LOCAL_MACHINE, StatsKey, name);
}

TEST_F(RegCleaner, DescriptionsFillPlaceholdersOnce) {
    TTreeData_RegCleaner d;
    d.GroupIndex = 2;
    // DisplayName looks like a placeholder but must appear in the text literally.
    d.DisplayName = L"%Folder%Value";  // outside text is never scanned again
    d.FullPath = L"C:\\Help\\a.hlp";
    d.Folder = L"C:\\Help";
    std::wstring t1, t2;
    // The return value is the icon index. For group 2 it is 2, and t2 receives the folder.
    EXPECT_EQ(Get_ItemDescription_and_Icon(d, t1, t2), 2);
    EXPECT_NE(t1.find(L"%Folder%Value"), std::wstring::npos);
    EXPECT_EQ(t2, L"C:\\Help");
    d.GroupIndex = 43;
    // Group 43 gives icon 17, and t2 names the subkey.
    EXPECT_EQ(Get_ItemDescription_and_Icon(d, t1, t2), 17);
    EXPECT_EQ(t2, L"ToolboxBitmap32");
    d.GroupIndex = 99;
    // An unknown group gives 0 and leaves both texts empty.
    EXPECT_EQ(Get_ItemDescription_and_Icon(d, t1, t2), 0);
    EXPECT_TRUE(t1.empty() && t2.empty());
    // The category table: names of the Options dialog's check boxes.
    ASSERT_NE(RC_Category(11), nullptr);
    EXPECT_STREQ(RC_Category(11)->SettingName, L"CheckBox_RC_WindowsFirewall_HX10");
    EXPECT_EQ(RC_Category(0), nullptr);
    EXPECT_EQ(RC_Category(13), nullptr);
    // The predicate says yes only to the Fonts check box, so the set holds category 4 alone.
    const auto cats = TRCCategories::FromSettings([](const std::wstring& n) { return n == L"CheckBox_RC_Fonts_HX8"; });
    EXPECT_TRUE(cats.Has(4));
    EXPECT_FALSE(cats.Has(1));
    // One chosen category gives one search step.
    EXPECT_EQ(TRegistryCleaner::SearchSteps(cats), 1);
}

// A deletion asked to stop leaves everything as it was.
TEST_F(RegCleaner, StoppedDeletionTouchesNothing) {
    Planted planted;
    const std::wstring app = kCV + L"\\App Paths\\" + pvtest::UniqueName(L"rcstop") + L".exe";
    planted.Str(HKEY_LOCAL_MACHINE, app, L"", Gone(L"exe"), true);
    TRegistryCleaner rc;
    rc.SEARCH_APPPATHS(3, 7);
    auto found = Matching(rc, KeyAt(HKEY_LOCAL_MACHINE, app));
    ASSERT_EQ(found.size(), 1u);
    const std::wstring set = Backup_CreateFile(BackupsFolder(), L"RC");
    // The found result is still checked from the search, so only the stop flag prevents the
    // deletion.
    AbortRequested = true;
    EXPECT_EQ(rc.DeleteCheckedEntries(set), 0);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, app));
    // A stopped deletion does not mark the node for removal.
    EXPECT_FALSE(found[0]->data.RemoveFromTree);
    AbortRequested = false;
    // Unchecked results are never touched either.
    for (size_t i = 0; i < rc.Tree().Count(); ++i) rc.Tree().At(i).checked = false;
    EXPECT_EQ(rc.DeleteCheckedEntries(set), 0);
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, app));
}
