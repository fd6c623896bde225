// Registry Defrag: which hives are offered, what a saved copy means, what the summary says, and
// the work on real hives that the system saves: a hive with many deleted values saves smaller,
// the copy loads, the replacement request names the right files; a failed save offers nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaners/registry_defrag.h"
#include "foundation/environment.h"
#include "foundation/files_processes.h"
#include "foundation/registry.h"
#include "foundation/textutil.h"
#include "tests/support/test_support.h"
#include "cleaners/tests/loaded_hive.h"

using namespace pv;

namespace {

bool WriteFileAtomicForTest(const std::wstring& file) {
    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

std::vector<std::wstring> Keys(const std::vector<THiveCandidate>& c) {
    std::vector<std::wstring> out;
    for (const auto& h : c) out.push_back(RootKeyName(h.root) + L"\\" + h.key + L"=" + h.hiveFile);
    return out;
}

TEST(RegDefrag, CandidatesTable) {
    TRegDefragSystem s;
    s.windowsFolder = L"C:\\Windows";
    s.profileFolder = L"C:\\Users\\Ann";
    s.localAppData = L"C:\\Docs\\Ann\\Local";
    s.userSid = L"S-1-5-21-1-2-3-1001";
    s.classesKeyExists = true;
    const std::wstring cfg = L"C:\\Windows\\system32\\config\\";
    // Windows 10: no USRCLASS.DAT; never the boot store.
    EXPECT_EQ(Keys(RegDefrag_Candidates(s)),
              (std::vector<std::wstring>{L"HKEY_LOCAL_MACHINE\\SAM=" + cfg + L"SAM",
                                         L"HKEY_LOCAL_MACHINE\\SECURITY=" + cfg + L"SECURITY",
                                         L"HKEY_USERS\\.DEFAULT=" + cfg + L"DEFAULT",
                                         L"HKEY_USERS\\S-1-5-21-1-2-3-1001=C:\\Users\\Ann\\NTUSER.DAT",
                                         L"HKEY_LOCAL_MACHINE\\System=" + cfg + L"SYSTEM",
                                         L"HKEY_LOCAL_MACHINE\\Software=" + cfg + L"SOFTWARE"}));
    s.isWindows10 = false;
    s.windowsMajor = 6;
    auto seven = Keys(RegDefrag_Candidates(s));
    ASSERT_EQ(seven.size(), 7u);
    EXPECT_EQ(seven[4], L"HKEY_USERS\\S-1-5-21-1-2-3-1001_Classes=C:\\Users\\Ann\\AppData\\Local\\Microsoft\\Windows\\USRCLASS.DAT");
    s.windowsMajor = 5;
    auto xp = Keys(RegDefrag_Candidates(s));
    ASSERT_EQ(xp.size(), 7u);
    EXPECT_EQ(xp[4], L"HKEY_USERS\\S-1-5-21-1-2-3-1001_Classes=C:\\Docs\\Ann\\Local\\Microsoft\\Windows\\USRCLASS.DAT");
    s.classesKeyExists = false;
    EXPECT_EQ(RegDefrag_Candidates(s).size(), 6u);
    // A profile folder of 4 characters or less offers no user hive.
    s.classesKeyExists = true;
    s.windowsMajor = 6;
    s.profileFolder = L"C:\\U";
    for (const auto& k : Keys(RegDefrag_Candidates(s))) EXPECT_EQ(k.find(L"S-1-5"), std::wstring::npos) << ToUtf8(k);
    for (const auto& k : xp) EXPECT_EQ(k.find(L"BCD"), std::wstring::npos);
}

TEST(RegDefrag, ListSkipsMissingAndEmptyHiveFiles) {
    const std::vector<THiveCandidate> c = {{HKEY_LOCAL_MACHINE, L"SAM", L"C:\\W\\config\\SAM"},
                                           {HKEY_LOCAL_MACHINE, L"SECURITY", L"C:\\W\\config\\SECURITY"},
                                           {HKEY_USERS, L".DEFAULT", L"C:\\W\\config\\DEFAULT"}};
    auto list = RegDefrag_MakeList(c, L"D:\\Prog", [](const std::wstring& f) -> int64_t {
        if (EndsWithI(f, L"SAM")) return 262144;
        if (EndsWithI(f, L"SECURITY")) return 0;
        return -1;
    });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].DisplayName, L"HKEY_LOCAL_MACHINE\\SAM");
    EXPECT_EQ(list[0].NewFile, L"D:\\Prog\\RegDefrag\\SAM");
    EXPECT_EQ(list[0].BackupFile, L"D:\\Prog\\RegDefrag\\SAM_HX9backup");
    EXPECT_EQ(list[0].OriginalSize, 262144);
    EXPECT_TRUE(list[0].Checked);
    EXPECT_FALSE(list[0].Analysed);
}

TEST(RegDefrag, SettleCopyTable) {
    struct Case {
        const wchar_t* key;
        int64_t original;
        LONG save;
        int64_t copy;
        bool loads;
        int64_t newSize;
        bool keep;
    } cases[] = {
        {L"SAM", 1000, ERROR_SUCCESS, 600, true, 600, true},
        {L"SAM", 1000, ERROR_SUCCESS, 400, true, 400, true},      // other hives: any smaller copy
        {L"Software", 1000, ERROR_SUCCESS, 501, true, 501, true},
        {L"SOFTWARE", 1000, ERROR_SUCCESS, 500, true, 1000, false},  // exactly half: discarded
        {L"system", 1001, ERROR_SUCCESS, 500, true, 1001, false},   // whole-number half of 1001 is 500
        {L"System", 1001, ERROR_SUCCESS, 501, true, 501, true},
        {L"SAM", 1000, ERROR_SUCCESS, 1000, true, 1000, false},   // no saving
        {L"SAM", 1000, ERROR_SUCCESS, 1200, true, 1000, false},
        {L"SAM", 1000, ERROR_SUCCESS, 0, true, 1000, false},      // an empty copy
        {L"SAM", 1000, ERROR_SUCCESS, 600, false, 1000, false},   // does not load
        {L"SAM", 1000, ERROR_ACCESS_DENIED, 600, true, -1, false},  // a failed save, even with a file
        {L"SAM", 1000, ERROR_SUCCESS, -1, false, -1, false},      // success but no file
    };
    for (const Case& c : cases) {
        const TCopyVerdict v = RegDefrag_SettleCopy(c.key, c.original, c.save, c.copy, c.loads);
        EXPECT_EQ(v.NewSize, c.newSize) << ToUtf8(c.key) << " " << c.copy;
        EXPECT_EQ(v.KeepCopy, c.keep) << ToUtf8(c.key) << " " << c.copy;
    }
}

TEST(RegDefrag, GeneralFormatTable) {
    struct Case {
        double v;
        wchar_t sep;
        const wchar_t* want;
    } cases[] = {
        {12.3456, L'.', L"12.35"}, {2.5, L',', L"2,5"},     {100, L'.', L"100"},     {33.333333, L'.', L"33.33"},
        {0.5, L'.', L"0.5"},       {9999.5, L'.', L"1E+04"}, {12345, L'.', L"1.235E+04"}, {0.000001234, L'.', L"1.234E-06"},
        {0, L'.', L"0"},           {2.4999, L'.', L"2.5"},  {-3.25, L'.', L"-3.25"}, {0.01234, L'.', L"0.01234"},
        {1000, L'.', L"1000"},     {99.9951, L'.', L"100"},  {0.00001, L'.', L"0.00001"},
    };
    for (const Case& c : cases) EXPECT_EQ(RegDefrag_FormatGeneral4(c.v, c.sep), c.want) << c.v;
}

TTreeData_RegDefrag Row(int64_t original, int64_t newSize, bool analysed = true, bool checked = true) {
    TTreeData_RegDefrag d;
    d.OriginalSize = original;
    d.NewSize = newSize;
    d.Analysed = analysed;
    d.Checked = checked;
    return d;
}

TEST(RegDefrag, SummaryTable) {
    const int64_t MiB = 1048576;
    // Exactly 2.5 percent: saving possible, no question before replacing.
    auto s = RegDefrag_Summary({Row(100 * MiB, 95 * MiB), Row(100 * MiB, 100 * MiB)}, L'.');
    EXPECT_DOUBLE_EQ(s.Percent, 2.5);
    EXPECT_TRUE(s.SavingPossible);
    EXPECT_TRUE(s.ReplaceEnabled);
    EXPECT_EQ(s.PercentText, L"2.5");
    EXPECT_EQ(s.MegabytesText, L"5");
    // 2.49 percent: not recommended (the text then names 2.5), replacing still possible.
    s = RegDefrag_Summary({Row(10000, 9751)}, L'.');
    EXPECT_NEAR(s.Percent, 2.49, 1e-9);
    EXPECT_FALSE(s.SavingPossible);
    EXPECT_TRUE(s.ReplaceEnabled);
    EXPECT_EQ(s.PercentText, L"2.5");
    // Megabytes rounded half to even: 2.5 MiB shows 2, 3.5 MiB shows 4.
    EXPECT_EQ(RegDefrag_Summary({Row(10 * MiB, 10 * MiB - 5 * MiB / 2)}, L'.').MegabytesText, L"2");
    EXPECT_EQ(RegDefrag_Summary({Row(10 * MiB, 10 * MiB - 7 * MiB / 2)}, L'.').MegabytesText, L"4");
    // Unchecking a row puts its original size back: the saving is gone, and so is Replace.
    s = RegDefrag_Summary({Row(100 * MiB, 50 * MiB, true, false), Row(100 * MiB, 100 * MiB)}, L'.');
    EXPECT_EQ(s.Predicted, s.Original);
    EXPECT_FALSE(s.ReplaceEnabled);
    // Rows not analysed, without a copy (-1) or with a bigger one count at their own size.
    s = RegDefrag_Summary({Row(1000, 500, false), Row(1000, -1), Row(1000, 2000), Row(1000, 0)}, L'.');
    EXPECT_EQ(s.Predicted, 4000);
    EXPECT_EQ(s.Percent, 0);
    // Nothing listed: no division by zero.
    s = RegDefrag_Summary({}, L'.');
    EXPECT_EQ(s.Percent, 0);
    EXPECT_FALSE(s.ReplaceEnabled);
    EXPECT_EQ(RegDefrag_SavingText(Row(3000, 1000), L','), L"66,67%");
    EXPECT_EQ(RegDefrag_SavingText(Row(3000, 1000, false), L'.'), L"");
    EXPECT_EQ(RegDefrag_SavingText(Row(3000, -1), L'.'), L"");
}

// The system's calls, with the replacement request recorded instead of made (the test system
// cannot carry it out) and a save that can be made to fail.
class RecordingOps : public IHiveOps {
public:
    std::unique_ptr<IHiveOps> system = MakeSystemHiveOps();
    LONG failSaveWith = ERROR_SUCCESS;
    std::vector<std::wstring> loads, replaces;
    LONG SaveKey(HKEY root, const std::wstring& key, const std::wstring& file) override {
        if (failSaveWith != ERROR_SUCCESS) {
            // What a save that breaks off may leave: a part of a file.
            HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            DWORD written = 0;
            ::WriteFile(h, "regf", 4, &written, nullptr);
            ::CloseHandle(h);
            return failSaveWith;
        }
        return system->SaveKey(root, key, file);
    }
    bool CopyLoads(const std::wstring& file) override {
        loads.push_back(file);
        return system->CopyLoads(file);
    }
    LONG ReplaceKey(HKEY root, const std::wstring& key, const std::wstring& newFile,
                    const std::wstring& backupFile) override {
        replaces.push_back(RootKeyName(root) + L"\\" + key + L"|" + newFile + L"|" + backupFile);
        return ERROR_SUCCESS;
    }
};

using pvtest::LoadedHive;

class RegDefragWork : public ::testing::Test {
protected:
    void SetUp() override {
        DetectEnvironment();
        ProgramFolder = program_.path();
    }
    pvtest::ScratchDir program_{L"defragprog"};
    pvtest::ScratchDir hives_{L"defraghives"};
    pvtest::ScopedEnvironment environment_;
};

TEST_F(RegDefragWork, AHiveWithDeletedValuesSavesSmallerTheCopyLoadsAndTheRequestNamesItsFiles) {
    LoadedHive hive(hives_.path());
    ASSERT_EQ(hive.saved, ERROR_SUCCESS);
    ASSERT_EQ(hive.loaded, ERROR_SUCCESS);
    auto ops = std::make_shared<RecordingOps>();
    TRegDefrag defrag(ops);
    // A second entry whose key does not open (its own file, so its copy's name is its own).
    const std::wstring other = hives_.path() + L"\\other.hive";
    ASSERT_TRUE(::CopyFileW(hive.file.c_str(), other.c_str(), FALSE));
    defrag.FillList({{HKEY_USERS, hive.Key(), hive.file}, {HKEY_USERS, pvtest::UniqueName(L"PvNoSuchHive"), other}});
    ASSERT_EQ(defrag.Hives.size(), 2u);
    const int64_t original = FileSize64(hive.file);
    pv::InlineProgress progress;
    ASSERT_TRUE(defrag.Analyse(progress));

    const TTreeData_RegDefrag& d = defrag.Hives[0];
    std::printf("hive in use %lld bytes, compacted copy %lld bytes\n", static_cast<long long>(original),
                static_cast<long long>(d.NewSize));
    EXPECT_TRUE(d.Analysed);
    EXPECT_GT(d.NewSize, 0);
    EXPECT_LT(d.NewSize, original / 2);
    EXPECT_EQ(d.NewFile, ProgramFolder + L"\\RegDefrag\\" + hive.Key() + L".hive");
    EXPECT_EQ(FileSize64(d.NewFile), d.NewSize);
    EXPECT_EQ(ops->loads, std::vector<std::wstring>{d.NewFile});
    // The copy holds what the hive holds now: the 100 values that were not deleted.
    ASSERT_EQ(::RegLoadKeyW(HKEY_USERS, L"PvDefragCopyCheck", d.NewFile.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegReadString(HKEY_USERS, L"PvDefragCopyCheck", L"v1499"), std::wstring(200, L'x'));
    EXPECT_FALSE(RegValueExists(HKEY_USERS, L"PvDefragCopyCheck", L"v0"));
    ::RegUnLoadKeyW(HKEY_USERS, L"PvDefragCopyCheck");
    // The key that does not open: analysed, no copy, no saving.
    EXPECT_TRUE(defrag.Hives[1].Analysed);
    EXPECT_EQ(defrag.Hives[1].NewSize, -1);
    EXPECT_FALSE(FileExists(defrag.Hives[1].NewFile));

    // A backup left from an earlier request is removed before the new request.
    ASSERT_TRUE(WriteFileAtomicForTest(d.BackupFile));
    EXPECT_EQ(defrag.Replace(), 1);
    ASSERT_EQ(ops->replaces.size(), 1u);
    EXPECT_EQ(ops->replaces[0], L"HKEY_USERS\\" + hive.Key() + L"|" + d.NewFile + L"|" + d.NewFile + L"_HX9backup");
    EXPECT_FALSE(FileExists(d.BackupFile));

    // Unchecked hives are not replaced.
    defrag.Hives[0].Checked = false;
    EXPECT_EQ(defrag.Replace(), 0);
    EXPECT_EQ(ops->replaces.size(), 1u);
}

TEST_F(RegDefragWork, AFailedSaveOffersNothing) {
    LoadedHive hive(hives_.path());
    ASSERT_EQ(hive.loaded, ERROR_SUCCESS);
    auto ops = std::make_shared<RecordingOps>();
    ops->failSaveWith = ERROR_ACCESS_DENIED;
    TRegDefrag defrag(ops);
    defrag.FillList({{HKEY_USERS, hive.Key(), hive.file}});
    pv::InlineProgress progress;
    ASSERT_TRUE(defrag.Analyse(progress));
    const TTreeData_RegDefrag& d = defrag.Hives[0];
    EXPECT_EQ(d.NewSize, -1);
    EXPECT_FALSE(FileExists(d.NewFile));  // the part of a file is gone
    EXPECT_TRUE(ops->loads.empty());
    EXPECT_EQ(defrag.Replace(), 0);
    EXPECT_TRUE(ops->replaces.empty());
    EXPECT_FALSE(RegDefrag_Summary(defrag.Hives, L'.').ReplaceEnabled);
}

TEST_F(RegDefragWork, AStoppedAnalysisLeavesTheRestUntouched) {
    LoadedHive hive(hives_.path());
    ASSERT_EQ(hive.loaded, ERROR_SUCCESS);
    auto ops = std::make_shared<RecordingOps>();
    TRegDefrag defrag(ops);
    defrag.FillList({{HKEY_USERS, hive.Key(), hive.file}, {HKEY_USERS, hive.Key(), hive.file}});
    pv::InlineProgress progress;
    progress.Token.Cancel();
    EXPECT_FALSE(defrag.Analyse(progress));
    for (const auto& d : defrag.Hives) EXPECT_FALSE(d.Analysed);
    EXPECT_TRUE(ops->loads.empty());
}

}  // namespace
